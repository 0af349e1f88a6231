// The X reader: both encodings, plain and compressed, frames, polygons, materials and
// references, what it refuses, and the golden meshes of the test files.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/d3dx9/xfile.h"
#include "tests/platform_d3dx9/xfile_golden.h"

namespace vellumine::d3dx {
namespace {

namespace fs = std::filesystem;

// ---- the binary form of a text file ---------------------------------------------------------

class BinaryWriter {
 public:
  // The header is 16 bytes: "xof ", four characters of version, "bin " and the float size in bits.
  // The size written here and the width Flush gives each float both come from the same flag, so
  // they agree.
  explicit BinaryWriter(bool doubles, std::string version = "0303")
      : doubles_(doubles), out_("xof " + version + "bin " + (doubles ? "0064" : "0032")) {}

  // Waiting numbers go out first, so the token lands after them as in the call order. Raw16, Raw32
  // and Bytes do not flush, because Flush itself writes through them; a caller who adds raw bytes
  // after Int or Float must call Flush first.
  BinaryWriter& Token(uint16_t token) {
    Flush();
    Raw16(token);
    return *this;
  }
  BinaryWriter& Name(const std::string& name) { return Token(1).Raw32(uint32_t(name.size())).Bytes(name); }
  // Token 20 is the semicolon that ends a string, so callers need not add one of their own.
  BinaryWriter& String(const std::string& text) { return Token(2).Raw32(uint32_t(text.size())).Bytes(text).Token(20); }
  // At most one of the two lists holds numbers at a time: adding to one first writes out the
  // other. That keeps mixed sequences in order, so Int(3), Float(0), Float(1), Int(2) gives an
  // integer token, a list of two floats and an integer token.
  BinaryWriter& Int(uint32_t value) {
    if (!floats_.empty()) Flush();
    ints_.push_back(value);
    return *this;
  }
  BinaryWriter& Float(float value) {
    if (!ints_.empty()) Flush();
    floats_.push_back(value);
    return *this;
  }
  // Low byte first: 0x1234 is written as 34 12, and Raw32 writes the low half before the high
  // half.
  BinaryWriter& Raw16(uint16_t v) { return Bytes(std::string{char(v & 0xFF), char(v >> 8)}); }
  BinaryWriter& Raw32(uint32_t v) { return Raw16(uint16_t(v)).Raw16(uint16_t(v >> 16)); }
  BinaryWriter& Bytes(const std::string& bytes) {
    out_ += bytes;
    return *this;
  }
  // A run of whole numbers becomes an integer list (one number an integer token), a run of
  // decimals a float list.
  BinaryWriter& Flush() {
    if (ints_.size() == 1) {
      Raw16(3).Raw32(ints_[0]);
    } else if (!ints_.empty()) {
      Raw16(6).Raw32(uint32_t(ints_.size()));
      for (uint32_t v : ints_) Raw32(v);
    }
    // Floats have no single-number form here, so a lone float is a list of one. The length counts
    // numbers, not bytes: three floats take 6 bytes of token and length, then 12 bytes, or 24 as
    // doubles.
    if (!floats_.empty()) {
      Raw16(7).Raw32(uint32_t(floats_.size()));
      for (float f : floats_) {
        // A finite float fits a double exactly, so a reader that narrows it again gets the same
        // value, which lets the tests compare the two widths for equality.
        const double wide = f;
        out_.append(doubles_ ? reinterpret_cast<const char*>(&wide) : reinterpret_cast<const char*>(&f), doubles_ ? 8 : 4);
      }
    }
    ints_.clear(), floats_.clear();
    return *this;
  }
  std::string Done() {
    Flush();
    return out_;
  }

 private:
  bool doubles_;
  std::string out_;
  std::vector<uint32_t> ints_;
  std::vector<float> floats_;
};

// Tokens of the text form in the same order: separators go except in templates and after
// strings; numbers with a point or an exponent are floats.
std::string ToBinary(const std::string& text, bool doubles) {
  // Characters 4 to 7 of the header are the version, kept as they are; the rest of the 16-byte
  // header is replaced by the writer's own.
  BinaryWriter out(doubles, text.substr(4, 4));
  bool inTemplate = false;
  size_t i = 16;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '/' && text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
    } else if (c == ';' || c == ',') {
      // Outside templates separators vanish and do not flush, so numbers run on into one list: "1;
      // 3;0,1,2;;" becomes a single list of the five integers 1, 3, 0, 1, 2.
      if (inTemplate) out.Token(c == ';' ? 20 : 19);
      ++i;
    } else if (c == '{' || c == '}' || c == '[' || c == ']') {
      out.Token(c == '{' ? 10 : c == '}' ? 11 : c == '[' ? 14 : 15);
      if (c == '}') inTemplate = false;
      ++i;
    } else if (c == '<') {
      // A class id is 36 characters with its dashes and 32 hex digits without. The first three
      // groups are numbers written low byte first, while the last 8 bytes keep their order: an id
      // that begins 3D82AB46-62DA-11CF-AB39 starts with the bytes 46 AB 82 3D DA 62 CF 11 AB 39.
      const std::string guid = text.substr(i + 1, 36);
      std::string hex;
      for (char h : guid)
        if (h != '-') hex += h;
      auto number = [&](size_t at, size_t digits) { return uint32_t(std::stoul(hex.substr(at, digits), nullptr, 16)); };
      out.Token(5).Raw32(number(0, 8)).Raw16(uint16_t(number(8, 4))).Raw16(uint16_t(number(12, 4)));
      for (size_t b = 0; b < 8; ++b) out.Bytes(std::string(1, char(number(16 + b * 2, 2))));
      i = text.find('>', i) + 1;
    } else if (c == '"') {
      const size_t close = text.find('"', i + 1);
      out.String(text.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      size_t end = i;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
             std::strchr("{};,<>\"[]", text[end]) == nullptr)
        ++end;
      const std::string word = text.substr(i, end - i);
      i = end;
      if (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '.') {
        // The spelling decides the kind: 3 is an integer, 3.0 and 1e30 are floats. A count written
        // as 3.0 would reach the reader as a float list.
        if (word.find_first_of(".eE") != std::string::npos) {
          float value = 0;
          std::from_chars(word.data(), word.data() + word.size(), value);
          out.Float(value);
        } else {
          out.Int(uint32_t(std::stoul(word)));
        }
        if (inTemplate) out.Flush();
      } else if (word == "template") {
        out.Token(31);
        inTemplate = true;
      } else if (inTemplate && word == "...") {
        out.Token(18).Token(18).Token(18);
      } else if (inTemplate && (word == "array" || word == "DWORD" || word == "FLOAT" || word == "STRING")) {
        out.Token(word == "array" ? 52 : word == "DWORD" ? 41 : word == "FLOAT" ? 42 : 49);
      } else {
        out.Name(word);
      }
    }
  }
  return out.Done();
}

// ---- helpers --------------------------------------------------------------------------------

MeshData Load(const std::string& bytes) {
  // A refusal is recorded but does not stop the test, since ASSERT cannot be used in a function
  // that returns a value; the caller then goes on with the mesh as the reader left it.
  MeshData mesh;
  std::string error;
  EXPECT_TRUE(LoadXFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), mesh, &error)) << error;
  return mesh;
}

std::string Refusal(const std::string& bytes) {
  MeshData mesh;
  std::string error;
  EXPECT_FALSE(LoadXFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), mesh, &error));
  EXPECT_FALSE(error.empty());
  return error;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Floats are compared with ==, without the tolerance of ExpectSameMesh: both meshes come from the
// same reader and the same numbers, so a difference in the last place is a failure too.
void ExpectIdentical(const MeshData& a, const MeshData& b) {
  EXPECT_EQ(a.positions, b.positions);
  EXPECT_EQ(a.normals, b.normals);
  EXPECT_EQ(a.texcoords, b.texcoords);
  EXPECT_EQ(a.colours, b.colours);
  EXPECT_EQ(a.indices, b.indices);
  EXPECT_EQ(a.attributes, b.attributes);
}

std::vector<float> Position(const MeshData& mesh, uint32_t vertex) {
  return {mesh.positions[vertex * 3], mesh.positions[vertex * 3 + 1], mesh.positions[vertex * 3 + 2]};
}

// ---- encodings ------------------------------------------------------------------------------

TEST(XFile, BinaryFilesOf32And64BitFloatsGiveWhatTheTextGives) {
  size_t compared = 0;
  for (const auto& path : test::TestXFiles()) {
    SCOPED_TRACE(path.string());
    const std::string text = Text(test::ReadFile(path));
    MeshData fromText;
    // Files that are not plain text, or that the reader refuses as text, have nothing to compare
    // with and are skipped.
    if (text.compare(8, 4, "txt ") != 0 ||
        !LoadXFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), fromText, nullptr))
      continue;
    for (bool doubles : {false, true}) {
      const std::string binary = ToBinary(text, doubles);
      ExpectIdentical(Load(binary), fromText);
    }
    ++compared;
  }
  // Without a floor the test would pass if every file were skipped or the folders were empty.
  EXPECT_GE(compared, 9u);
}

// Each refused header differs from a good one in a single field: version at character 4, format at
// 8, float size at 12. In the last case the header says binary but the body is text, so " M" is
// read as the token 0x4D20, which is unknown.
TEST(XFile, TheHeaderChoosesTheEncoding) {
  const std::string body = " Mesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }";
  EXPECT_EQ(Load("xof 0302txt 0064" + body).FaceCount(), 1u);  // text files read floats as text at either size
  EXPECT_NE(Refusal("xof 0303json0032" + body).find("unknown X file format"), std::string::npos);
  EXPECT_NE(Refusal("xof 0303txt 0016" + body).find("float size"), std::string::npos);
  EXPECT_NE(Refusal("xof 03a3txt 0032" + body).find("version"), std::string::npos);
  EXPECT_NE(Refusal("xof 0303bin 0032" + body).find("unknown token"), std::string::npos);
}

// ---- what a file gives ----------------------------------------------------------------------

TEST(XFile, FramesMoveMeshesAndCarryNormalsByTheirInverseTranspose) {
  // Inner turns x into y and moves by (0, 0, 3); Outer doubles x and moves by (0, 1, 0);
  // row vectors, so a vertex goes through Inner first.
  const MeshData mesh = Load(R"(xof 0303txt 0032
Frame Outer {
 FrameTransformMatrix { 2.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,1.0,0.0,1.0;; }
 Frame Inner {
  FrameTransformMatrix { 0.0,1.0,0.0,0.0, -1.0,0.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,3.0,1.0;; }
  Mesh {
   3; 1.0;0.0;0.0;, 0.0;1.0;0.0;, 0.0;0.0;1.0;;
   1; 3;0,1,2;;
   MeshNormals { 1; 0.6;0.8;0.0;; 1; 3;0,0,0;; }
  }
 }
}
)");
  ASSERT_EQ(mesh.VertexCount(), 3u);
  // (1,0,0) -> (0,1,3) -> (0,2,3); (0,1,0) -> (-1,0,3) -> (-2,1,3); (0,0,1) -> (0,0,4) -> (0,1,4).
  EXPECT_EQ(Position(mesh, 0), (std::vector<float>{0, 2, 3}));
  EXPECT_EQ(Position(mesh, 1), (std::vector<float>{-2, 1, 3}));
  EXPECT_EQ(Position(mesh, 2), (std::vector<float>{0, 1, 4}));
  // The frames' 3 x 3 part W = [[0,1,0],[-2,0,0],[0,0,1]] has the inverse transpose
  // [[0,1,0],[-0.5,0,0],[0,0,1]]: (0.6, 0.8, 0) goes to (-0.4, 0.6, 0), unit length after.
  // It stays perpendicular to the moved surface: (0.8,-0.6,0) W = (1.2, 0.8, 0).
  const float length = std::sqrt(0.52f);
  // All three corners use the one normal. The length of (-0.4, 0.6, 0) is the square root of 0.16
  // + 0.36 = 0.52, about 0.7211, so the expected normal is near (-0.5547, 0.8321, 0).
  for (uint32_t v = 0; v < 3; ++v) {
    EXPECT_NEAR(mesh.normals[v * 3], -0.4f / length, 1e-6f);
    EXPECT_NEAR(mesh.normals[v * 3 + 1], 0.6f / length, 1e-6f);
    EXPECT_EQ(mesh.normals[v * 3 + 2], 0.0f);
  }
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2}));
}

// Three faces of 4, 5 and 3 corners share seven points. A face of n corners gives n - 2 triangles,
// so 2 + 3 + 1 = 6 come out. The material list sends the faces to entries 1, 0 and 1; entry 0 is a
// reference to Gold, entry 1 is written in place.
const char kStrip[] = R"(xof 0303txt 0032
Material Gold { 1.0;0.8;0.0;1.0;; 10.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;; }
Mesh Strip {
 7;
 0.0;0.0;0.0;, 1.0;0.0;0.0;, 2.0;0.0;0.0;, 2.0;1.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;, 1.0;2.0;0.0;;
 3;
 4;0,5,4,1;,
 5;1,4,6,3,2;,
 3;5,6,4;;
 MeshMaterialList {
  2; 3; 1,0,1;;
  {Gold}
  Material Silver { 0.7;0.7;0.7;1.0;; 20.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;; TextureFilename { "silver.png"; } }
 }
}
)";

TEST(XFile, PolygonsBecomeFansAndAMaterialsFacesStayTogether) {
  const MeshData mesh = Load(kStrip);
  // Gold (defined first: 0) has the pentagon, Silver (1) the quad and the triangle, which keep
  // their order. Vertices are numbered as the corners first use them: file vertices 1, 4, 6,
  // 3, 2 of the pentagon, then 0 and 5 of the quad.
  const uint32_t fileVertexOf[] = {1, 4, 6, 3, 2, 0, 5};
  // Positions in file order; fileVertexOf maps a vertex of the loaded mesh to its place here, so
  // loaded vertex 2 must be file vertex 6, at (1, 2, 0).
  const float filePositions[7][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}, {1, 2, 0}};
  ASSERT_EQ(mesh.VertexCount(), 7u);
  for (uint32_t v = 0; v < 7; ++v) {
    const float* p = filePositions[fileVertexOf[v]];
    EXPECT_EQ(Position(mesh, v), (std::vector<float>{p[0], p[1], p[2]})) << v;
  }
  // Each fan starts at the face's first corner. The quad's corners 0, 5, 4, 1 are loaded vertices
  // 5, 6, 1, 0, which gives (5, 6, 1) and (5, 1, 0); the last two were already numbered by the
  // pentagon and are used again.
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4,  // pentagon 1,4,6,3,2
                                                 5, 6, 1, 5, 1, 0,           // quad 0,5,4,1
                                                 6, 2, 1}));                 // triangle 5,6,4
  EXPECT_EQ(mesh.attributes, (std::vector<uint32_t>{0, 0, 0, 1, 1, 1}));
  // Parts that no mesh in the file has stay empty; defaults fill in only where another mesh has
  // the part.
  EXPECT_TRUE(mesh.normals.empty());
  EXPECT_TRUE(mesh.texcoords.empty());
  EXPECT_TRUE(mesh.colours.empty());
  ExpectIdentical(Load(ToBinary(kStrip, false)), mesh);
}

TEST(XFile, PartsOneMeshLacksTakeDefaultsAndEqualCornersAreOneVertex) {
  // The first mesh has coordinates and colours (one vertex left out of the list: opaque
  // black), the second neither (coordinates (0, 1), white). Its normals split vertex 0 of
  // the second mesh, which its two faces use with different normals.
  const MeshData mesh = Load(R"(xof 0303txt 0032
Mesh A {
 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;
 1; 3;0,1,2;;
 MeshTextureCoords { 3; 0.0;0.0;, 1.0;0.0;, 0.25;0.75;; }
 MeshVertexColors { 3; 0;1.0;0.0;0.0;1.0;;, 1;0.0;0.0;1.0;0.5;;, 1;0.0;1.0;0.0;1.0;;; }
}
Mesh B {
 4; 5.0;0.0;0.0;, 6.0;0.0;0.0;, 5.0;1.0;0.0;, 5.0;0.0;1.0;;
 2; 3;0,1,2;, 3;0,3,1;;
 MeshNormals { 2; 0.0;0.0;-2.0;, 0.0;1.0;0.0;; 2; 3;0,0,0;, 3;1,1,1;; }
}
)");
  // B has four points but six vertices: points 0 and 1 are corners of both faces, with normal 0 in
  // one and normal 1 in the other, so each is split in two.
  ASSERT_EQ(mesh.VertexCount(), 3u + 6u);
  EXPECT_EQ(mesh.texcoords, (std::vector<float>{0, 0, 1, 0, 0.25f, 0.75f, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
  // Colours are packed as alpha, red, green, blue. A's vertex 1 is listed twice and the later
  // entry wins: green, not half-transparent blue. Vertex 2 is the one the list leaves out.
  EXPECT_EQ(mesh.colours, (std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                  0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
  // Mesh A has no normals (zero); B's normals are made unit length.
  EXPECT_EQ(std::vector<float>(mesh.normals.begin(), mesh.normals.begin() + 9), std::vector<float>(9, 0.0f));
  EXPECT_EQ(std::vector<float>(mesh.normals.begin() + 9, mesh.normals.begin() + 12), (std::vector<float>{0, 0, -1}));
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Position(mesh, 6), (std::vector<float>{5, 0, 0}));  // vertex 0 of B again, other normal
}

TEST(XFile, ReferencesPlaceEarlierMeshesAndFramesOnceForEachUse) {
  // The top mesh is placed as it is, Left places it again at x - 5, and Right places all of
  // Left one up. Meshes outside frames come first, then the frames in order.
  const MeshData mesh = Load(R"(xof 0303txt 0032
Mesh Leaf { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }
Frame Left {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, -5.0,0.0,0.0,1.0;; }
 { Leaf }
}
Frame Right {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,1.0,0.0,1.0;; }
 { Left <3D82AB46-62DA-11CF-AB39-0020AF71E433> }
}
)");
  // One placement for the top mesh, one for Left and one for Right, which reaches the mesh through
  // Left.
  ASSERT_EQ(mesh.FaceCount(), 3u);
  // Right's copy goes through both frames: x - 5 from Left, then y + 1 from Right, so its first
  // corner is (-5, 1, 0).
  const float xs[] = {0, -5, -5}, ys[] = {0, 0, 1};
  for (uint32_t f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    // Vertices are found through the indices, so the check does not depend on how the reader
    // numbers them.
    EXPECT_EQ(Position(mesh, mesh.indices[f * 3]), (std::vector<float>{xs[f], ys[f], 0}));
    EXPECT_EQ(Position(mesh, mesh.indices[f * 3 + 1]), (std::vector<float>{xs[f] + 1, ys[f], 0}));
  }
}

// ---- refusals -------------------------------------------------------------------------------

TEST(XFile, MalformedTextFilesAreRefusedWithTheirLine) {
  const std::string header = "xof 0303txt 0032\n";
  // Line 1 is the header; a mesh opened on line 2 has this triangle on lines 3 to 6.
  const std::string triangle = "3;\n0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n1;\n3;0,1,2;;\n";
  const struct {
    const char* name;
    std::string body;  // after the header line
    const char* expected;
  } cases[] = {
      {"a count beyond the file", "Mesh {\n4000000000;\n0.0;0.0;0.0;;\n}\n",
       "line 3: a count of 4000000000 is more than the rest of the file holds"},
      {"a corner count beyond the file", "Mesh {\n3;\n0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n1;\n999;0,1,2;;\n}\n",
       "line 6: a count of 999"},
      {"a corner past the vertices", "Mesh {\n3;\n0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n1;\n3;0,1,3;;\n}\n",
       "line 6: index 3 into 3 vertices"},
      {"a normal past the normals", "Mesh {\n" + triangle + "MeshNormals { 1; 0.0;0.0;1.0;;\n1; 3;0,1,0;; }\n}\n",
       "line 8: index 1 into 1 normals"},
      {"normals for other faces", "Mesh {\n" + triangle + "MeshNormals { 1; 0.0;0.0;1.0;; 0;; }\n}\n",
       "a mesh of 1 faces with normals for 0"},
      {"a face with other normal corners", "Mesh {\n" + triangle + "MeshNormals { 1; 0.0;0.0;1.0;; 1; 4;0,0,0,0;; }\n}\n",
       "face 0 has another number of normals than corners"},
      {"coordinates for other vertices", "Mesh {\n" + triangle + "MeshTextureCoords { 2; 0.0;0.0;, 1.0;1.0;; }\n}\n",
       "line 8: a mesh of 3 vertices with 2 texture coordinates"},
      {"colours for other vertices", "Mesh {\n" + triangle + "MeshVertexColors { 1; 0;1.0;1.0;1.0;1.0;;; }\n}\n",
       "a mesh of 3 vertices with 1 colours"},
      {"a colour past the vertices",
       "Mesh {\n" + triangle + "MeshVertexColors { 3; 0;1.0;1.0;1.0;1.0;;, 1;1.0;1.0;1.0;1.0;;, 3;1.0;1.0;1.0;1.0;;; }\n}\n",
       "a colour for vertex 3 of 3"},
      {"a material past the list", "Mesh {\n" + triangle + "MeshMaterialList { 1; 1;\n1;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; } }\n}\n",
       "line 8: index 1 into 1 materials"},
      {"a list holding fewer materials", "Mesh {\n" + triangle + "MeshMaterialList { 2; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; } }\n}\n",
       "a material list of 2 materials that holds 1"},
      {"materials for other faces", "Mesh {\n3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n2; 3;0,1,2;, 3;0,2,1;;\nMeshMaterialList { 1; 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; } }\n}\n",
       "a mesh of 2 faces with materials for 0"},
      {"a count that is negative", "Mesh {\n-3;\n}\n", "line 3: expected a whole number"},
      {"a count with a fraction", "Mesh {\n3.0;\n}\n", "line 3: expected a whole number"},
      {"a count beyond 32 bits", "Mesh {\n4294967296;\n}\n", "line 3: a whole number too large"},
      {"a float that is not a number", "Mesh {\n3;\n0.0;1.#QNAN;0.0;,\n", "line 4: expected a number"},
      {"a float beyond the range of floats", "Mesh {\n3;\n0.0;1e39;0.0;,\n", "line 4: a number out of the range of floats"},
      {"a frame with two transforms",
       "Frame {\nFrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }\n"
       "FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }\n}\n",
       "line 4: a frame with two transforms"},
      {"a mesh with two normal lists",
       "Mesh {\n" + triangle + "MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,0;; }\nMeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,0;; }\n}\n",
       "line 8: a mesh with two normal lists"},
      {"a reference to nothing", "Mesh {\n" + triangle + "MeshMaterialList { 1; 1; 0;;\n{ Gold }\n}\n}\n",
       "line 8: a reference to \"Gold\", which is not defined before it"},
      {"a reference to a later object",
       "Mesh {\n" + triangle + "MeshMaterialList { 1; 1; 0;; { Gold } }\n}\nMaterial Gold { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }\n",
       "line 7: a reference to \"Gold\""},
      {"a frame referring to itself", "Frame Loop {\n{ Loop }\n}\n", "line 3: a reference to \"Loop\""},
      {"a string without its end", "Mesh {\n" + triangle + "MeshMaterialList { 1; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;\nTextureFilename { \"a.png; } } }\n}\n",
       "line 8: a string runs to the end of the file"},
      {"a malformed class id", "template Mesh {\n<3D82AB44-62DA-11CF-AB39>\n}\n", "line 3: malformed class id"},
      {"a control character", "Mesh {\n\x01\n}\n", "line 3: unexpected character"},
      {"data after the nested objects", "Mesh {\n" + triangle + "MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,0;; }\n7;\n}\n",
       "line 8: unexpected data after the members of an object"},
      {"the end inside an object", "Frame {\nMesh {\n" + triangle, "line 8: the file ends inside an object"},
      {"a number at the top", "3;\n", "line 2: expected a template or a data object"},
      {"a reference at the top", "{ Gold }\n", "line 2: expected a template or a data object"},
      {"no triangles", "Mesh {\n3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n2; 2;0,1;, 1;2;;\n}\n", "no triangles"},
      {"a vertex beyond floats after its frame",
       "Frame {\nFrameTransformMatrix { 1e30,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }\n"
       "Mesh {\n3; 1e10;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n1; 3;0,1,2;;\n}\n}\n",
       "line 4: a vertex beyond the range of floats"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = Refusal(header + c.body);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(XFile, MalformedBinaryFilesAreRefusedWithTheirOffset) {
  // Tokens start at byte 16, after the header: "Mesh" takes 10 bytes, '{' 2, an integer 6,
  // a list 6 and 4 or 8 for each number.
  auto mesh = [](BinaryWriter w) {
    // The writer is taken and returned by value, so each case continues its own copy. The first
    // token after the brace is at byte 16 + 10 + 2 = 28.
    w.Name("Mesh").Token(10);
    return w;
  };
  // Finite as a double but far beyond the largest float. Float takes a float, so these bytes have
  // to be written raw.
  double huge = 1e300;
  const std::string hugeBytes(reinterpret_cast<const char*>(&huge), 8);
  // Offsets name the token or the number at fault. For the corner 9: integer 3 is at 28, the float
  // list at 34 with its nine numbers from 40 to 76, then an integer list at 76 whose numbers 1, 3,
  // 0, 1, 9 start at 82, so the 9 is at 98. In the list of doubles cut short, three numbers need
  // 24 bytes and only 20 follow.
  const struct {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"an unknown token", BinaryWriter(false).Raw16(99).Done(), "byte 16: unknown token 99"},
      {"a lone byte at the end", BinaryWriter(false).Name("Mesh").Bytes("\x0A").Done(), "byte 26: the file ends inside a token"},
      {"a name past the end", BinaryWriter(false).Raw16(1).Raw32(1000).Bytes("Mesh").Done(),
       "byte 16: a name or string runs past the end"},
      {"a list past the end", mesh(BinaryWriter(false)).Raw16(6).Raw32(0x40000000).Raw32(3).Done(),
       "byte 28: a list runs past the end of the file"},
      {"a float list past the end in doubles", mesh(BinaryWriter(true)).Int(1).Flush().Raw16(7).Raw32(3).Done() + std::string(20, '\0'),
       "byte 34: a list runs past the end"},
      {"a count beyond the file", mesh(BinaryWriter(false)).Int(1000).Int(5).Done(),
       "a count of 1000 is more than the rest of the file holds"},
      {"floats where a count belongs", mesh(BinaryWriter(false)).Float(3.0f).Done(), "byte 34: expected a whole number"},
      {"whole numbers where floats belong", mesh(BinaryWriter(false)).Int(1).Int(0).Int(0).Int(0).Done(),
       "byte 38: expected a float"},
      {"a float that is not finite", mesh(BinaryWriter(false)).Int(1).Float(0).Float(NAN).Float(0).Done(),
       "byte 44: a float that is not a finite number"},
      {"a double beyond floats", mesh(BinaryWriter(true)).Int(1).Flush().Raw16(7).Raw32(3).Bytes(std::string(8, '\0'))
                                     .Bytes(hugeBytes).Bytes(std::string(8, '\0')).Done(),
       "byte 48: a float that is not a finite number"},
      {"a face corner past the vertices",
       mesh(BinaryWriter(false)).Int(3).Float(0).Float(0).Float(0).Float(1).Float(0).Float(0).Float(0).Float(1).Float(0)
           .Int(1).Int(3).Int(0).Int(1).Int(9).Token(11).Done(),
       "byte 98: index 9 into 3 vertices"},
      {"a class id cut short", BinaryWriter(false).Name("Mesh").Token(10).Token(5).Bytes("abcd").Done(),
       "byte 28: the file ends inside a class id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = Refusal(c.bytes);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(XFile, BinaryStringsEndWithASeparatorOfTwoOrFourBytes) {
  for (bool wide : {false, true}) {
    BinaryWriter w(false);
    w.Name("Mesh").Token(10).Int(3);
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) w.Float(f);
    w.Int(1).Int(3).Int(0).Int(1).Int(2);
    w.Name("MeshMaterialList").Token(10).Int(1).Int(1).Int(0).Name("Material").Token(10);
    // A material is eleven floats, in groups of four, one, three and three as in the materials of
    // the text files above.
    for (int i = 0; i < 11; ++i) w.Float(0.5f);
    // Written by hand instead of through String, which ends with a two-byte separator. With the
    // extra zero the separator becomes a 32-bit 20; a reader that took only two bytes of it would
    // meet 0 as the next token.
    w.Name("TextureFilename").Token(10).Token(2).Raw32(5).Bytes("a.png").Raw16(20);
    if (wide) w.Raw16(0);
    w.Token(11).Token(11).Token(11).Token(11);
    SCOPED_TRACE(wide);
    const MeshData mesh = Load(w.Done());
    EXPECT_EQ(mesh.FaceCount(), 1u);
    EXPECT_EQ(mesh.attributes, (std::vector<uint32_t>{0}));
  }
}

// A frame with a triangle, then frames that each refer to the one before twice.
std::string Doubling(int levels, bool withMesh) {
  std::string text = "xof 0303txt 0032\nFrame F0 {";
  if (withMesh) text += " Mesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }";
  text += " }\n";
  // Every level names the one before it twice, so F1 holds F0 two times, F2 four times and F40
  // 2^40 times, about 1.1e12, while the text grows by only one line a level.
  for (int i = 1; i <= levels; ++i) {
    std::string before = "F";
    before += std::to_string(i - 1);
    text += "Frame F" + std::to_string(i) + " { {" + before + "} {" + before + "} }\n";
  }
  return text;
}

std::string Nested(int depth, const std::string& type) {
  std::string text = "xof 0303txt 0032\n";
  for (int i = 0; i < depth; ++i) text += type + " {\n";
  text += "Mesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }\n";
  for (int i = 0; i < depth; ++i) text += "}\n";
  return text;
}

TEST(XFile, NestingAndCopiesThroughReferencesAreCapped) {
  // Sixty frames and the mesh inside them are 61 levels, which the reader accepts. Below, the file
  // with ten doublings has frames F0 to F10 all at the top, so its faces are 1 + 2 + 4 + ... +
  // 1024 = 2047.
  EXPECT_EQ(Load(Nested(60, "Frame")).FaceCount(), 1u);
  EXPECT_NE(Refusal(Nested(100, "Frame")).find("line 66: objects nested too deeply"), std::string::npos);
  // Objects of kinds passed over count as well.
  EXPECT_NE(Refusal(Nested(100, "AnimationSet")).find("nested too deeply"), std::string::npos);
  // Every face of a mesh placed 2^10 times is kept ...
  // (F10 places it 2^10 times, F9 2^9 times and so on.)
  EXPECT_EQ(Load(Doubling(10, true)).FaceCount(), (1u << 11) - 1);
  // ... but references that would place it, or empty frames, 2^40 times are refused at once.
  EXPECT_NE(Refusal(Doubling(40, true)).find("references place too many frames and meshes"), std::string::npos);
  // With no mesh at all nothing would be added to the result, so the frames themselves have to
  // count towards the limit.
  EXPECT_NE(Refusal(Doubling(40, false)).find("references place too many frames and meshes"), std::string::npos);
}

TEST(XFile, EveryCutOfAFileInEitherEncodingIsRefusedOrRead) {
  for (const char* name : {"frames_polygons.x", "pack_obj_two_groups.x"}) {
    const std::string text = Text(test::ReadFile(fs::path(VELLUMINE_SOURCE_DIR) / "tests/platform_d3dx9/xfiles" / name));
    for (const std::string& file : {text, ToBinary(text, false), ToBinary(text, true)}) {
      const size_t whole = Load(file).FaceCount();
      ASSERT_GT(whole, 0u);
      // The reader gets the whole buffer's address with a shorter size, from 0 up to one byte less
      // than the file, so it must stop by the size and not by what the bytes hold.
      for (size_t cut = 0; cut < file.size(); ++cut) {
        MeshData mesh;
        std::string error;
        // A cut between objects leaves a shorter file that still reads.
        if (LoadXFile(reinterpret_cast<const uint8_t*>(file.data()), cut, mesh, &error)) {
          EXPECT_LE(mesh.FaceCount(), whole) << cut;
        } else {
          EXPECT_FALSE(error.empty()) << cut;
        }
      }
    }
  }
}

// ---- compressed files -----------------------------------------------------------------------

uint16_t Get16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }
void Put16(std::string& s, size_t at, size_t v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(std::string& s, size_t at, size_t v) {
  Put16(s, at, v & 0xFFFF);
  Put16(s, at + 2, (v >> 16) & 0xFFFF);
}

// A compressed file with its block offsets, which let the damage cases below change one block by
// its place.
struct Compressed {
  std::string bytes;
  std::vector<size_t> blocks;  // where each block's header starts
};

// A plain file as a compressed one: its header with "tzip" or "bzip", the size of the plain
// file, then its body in blocks of `blockSize` bytes, each deflated with the block before it
// (its last 32 KiB) as the dictionary.
Compressed Compress(const std::string& plain, size_t blockSize) {
  Compressed file;
  file.bytes = plain.substr(0, 16);
  file.bytes.replace(8, 4, plain.compare(8, 4, "txt ") == 0 ? "tzip" : "bzip");
  // Four more bytes make room for the plain size, which counts the 16 header bytes as well; the
  // first block therefore starts at byte 20.
  file.bytes.resize(20);
  Put32(file.bytes, 16, plain.size());
  for (size_t at = 16; at < plain.size(); at += blockSize) {
    const std::string raw = plain.substr(at, blockSize);
    // The dictionary reaches back at most one block and never into the header. With blocks of 61,
    // the first at 16 has none and the second at 77 uses bytes 16 to 76; with blocks of 65535 only
    // the last 32768 bytes are used.
    const size_t from = at - std::min({at - 16, blockSize, size_t{32768}});
    const std::string dictionary = plain.substr(from, at - from);
    z_stream z{};
    // Negative window bits make zlib write bare deflate data, with no zlib header or checksum,
    // which is what follows "CK" in a block. The dictionary must be set after this call and before
    // the first deflate.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    if (!dictionary.empty())
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), uInt(dictionary.size()));
    // deflateBound gives room for the worst case, so a single call with Z_FINISH ends the stream;
    // the spare room is cut off afterwards.
    std::string data(deflateBound(&z, uLong(raw.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(data.data());
    z.avail_out = uInt(data.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    data.resize(z.total_out);
    deflateEnd(&z);
    file.blocks.push_back(file.bytes.size());
    file.bytes.resize(file.bytes.size() + 4);
    // A block header is two 16-bit sizes: what the block inflates to, and what is stored after the
    // header, "CK" included. A block size above 65535 would not fit the first.
    Put16(file.bytes, file.blocks.back(), raw.size());
    Put16(file.bytes, file.blocks.back() + 2, data.size() + 2);
    file.bytes += "CK" + data;
  }
  return file;
}

// A mesh of `count` triangles, in about 65 bytes of text each.
std::string ManyTriangles(int count) {
  std::string vertices, faces;
  for (int i = 0; i < count; ++i) {
    // Triangle 40 gets x = 3.5 (from 40 % 37 and 40 % 7) and y = 1.5 (from 40 / 37). The numbers
    // are put together as text with a decimal point, so ToBinary takes them as floats.
    const std::string x = std::to_string(i % 37) + "." + std::to_string(i % 7), y = std::to_string(i / 37) + ".5";
    vertices += x + ";" + y + ";0.0;, " + x + ";" + y + ";1.25;, 1.0;" + y + ";0.0;" + (i + 1 < count ? "," : ";") + "\n";
    faces += "3;" + std::to_string(i * 3) + "," + std::to_string(i * 3 + 1) + "," + std::to_string(i * 3 + 2) +
             (i + 1 < count ? ";,\n" : ";;\n");
  }
  return "xof 0303txt 0032\nMesh {\n" + std::to_string(count * 3) + ";\n" + vertices + std::to_string(count) + ";\n" +
         faces + "}\n";
}

TEST(XFileCompressed, GivesWhatThePlainFileGivesInEitherEncoding) {
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  for (const auto& path : test::TestXFiles()) {
    std::string text = Text(test::ReadFile(path));
    if (text.compare(8, 4, "txt ") == 0) files.emplace_back(path.filename().string(), std::move(text));
  }
  files.emplace_back("many triangles", ManyTriangles(2000));
  // More than three full blocks of 32 KiB, so the largest block sizes below are used with history
  // from earlier blocks too.
  ASSERT_GT(files.back().second.size(), 3u * 32768);
  size_t compared = 0;
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    MeshData plain;
    if (!LoadXFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), plain, nullptr)) continue;
    for (const std::string& file : {text, ToBinary(text, false), ToBinary(text, true)}) {
      // Blocks of a few bytes make many blocks that refer back into the ones before them;
      // 32 KiB is the most MSZIP blocks hold, 65535 the most a block can say.
      for (size_t blockSize : text.size() < 32768 ? std::vector<size_t>{61, 4096} : std::vector<size_t>{32768, 65535}) {
        SCOPED_TRACE(file.substr(8, 8) + " in blocks of " + std::to_string(blockSize));
        const Compressed compressed = Compress(file, blockSize);
        // The block count is rounded up: a body of 100 bytes in blocks of 61 makes (100 + 60) / 61
        // = 2.
        EXPECT_EQ(compressed.blocks.size(), (file.size() - 16 + blockSize - 1) / blockSize);
        ExpectIdentical(Load(compressed.bytes), plain);
      }
    }
    ++compared;
  }
  EXPECT_GE(compared, 10u);
}

TEST(XFileCompressed, ErrorsInWhatAFileInflatesToNameItsLinesAndOffsets) {
  const struct {
    std::string plain;
    const char* expected;
  } cases[] = {
      {"xof 0303txt 0032\nMesh {\n-3;\n}\n", "X file (inflated) line 3: expected a whole number"},
      {BinaryWriter(false).Name("Mesh").Token(10).Raw16(99).Done(), "X file (inflated) byte 28: unknown token 99"},
      {"xof 0303txt 0032\nMesh {\n3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n1; 2;0,1;;\n}\n",
       "X file (inflated): no triangles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Blocks of five bytes split words and tokens across blocks. The whole message is compared
    // here, with its "(inflated)" mark.
    EXPECT_EQ(Refusal(Compress(c.plain, 5).bytes), c.expected);
  }
}

TEST(XFileCompressed, DamagedFilesAreRefusedWithTheOffsetAtFault) {
  const std::string text = Text(test::ReadFile(fs::path(VELLUMINE_SOURCE_DIR) / "tests/platform_d3dx9/xfiles/frames_polygons.x"));
  const Compressed base = Compress(text, 61);
  // Ten blocks keep blocks 0, 1, 2 and the last apart, since the cases damage them separately.
  ASSERT_GE(base.blocks.size(), 10u);
  const std::string& bytes = base.bytes;
  const size_t total = text.size(), b1 = base.blocks[1], b2 = base.blocks[2], last = base.blocks.back();
  // n0 and n1 are sizes after inflating; lastStored is the size in the file, with its two bytes of
  // "CK".
  const size_t n0 = Get16(bytes, base.blocks[0]), n1 = Get16(bytes, b1), lastStored = Get16(bytes, last + 2);
  auto at = [](size_t offset) { return "X file byte " + std::to_string(offset) + ": "; };
  // A damage that changes a block's claimed size also changes the total, so that the sizes still
  // add up and the fault shows in the block itself. An error in a block is placed at its header,
  // or at the signature 4 bytes on when that is wrong. Deflate data starts 6 bytes after the
  // header's start, past two sizes and "CK"; the byte 0x07 there sets the low three bits, which
  // mean last block and type 3, the type deflate reserves.
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;
    std::string expected;
  } cases[] = {
      {"the end inside the inflated size", [](std::string& f) { f.resize(18); },
       at(16) + "the file ends inside its inflated size"},
      {"an inflated size beyond the reader's limit", [](std::string& f) { Put32(f, 16, kXFileMaxBytes + 1); },
       at(16) + "an inflated size of " + std::to_string(kXFileMaxBytes + 1) + " bytes, too large"},
      {"an inflated size one more than the blocks make", [&](std::string& f) { Put32(f, 16, total + 1); },
       at(16) + "an inflated size of " + std::to_string(total + 1) + " bytes where the header and blocks make " +
           std::to_string(total)},
      {"an inflated size without the header", [&](std::string& f) { Put32(f, 16, total - 16); },
       at(16) + "an inflated size of " + std::to_string(total - 16) + " bytes where the header and blocks make " +
           std::to_string(total)},
      {"a block that says a byte more than it inflates to",
       [&](std::string& f) { Put16(f, b1, n1 + 1), Put32(f, 16, total + 1); },
       at(b1) + "a block that says " + std::to_string(n1 + 1) + " bytes inflates to " + std::to_string(n1)},
      {"a block that says a byte less than it inflates to",
       [&](std::string& f) { Put16(f, b1, n1 - 1), Put32(f, 16, total - 1); },
       at(b1) + "a block that says " + std::to_string(n1 - 1) + " bytes inflates to more"},
      {"a block without its signature", [&](std::string& f) { f[b2 + 4] = 'c'; }, at(b2 + 4) + "a block without its \"CK\""},
      {"a block too short for its signature", [&](std::string& f) { Put16(f, b2 + 2, 1); },
       at(b2) + "a block of 1 bytes, too short for its \"CK\""},
      {"a block running past the end", [&](std::string& f) { Put16(f, last + 2, lastStored + 1); },
       at(last) + "a block of " + std::to_string(lastStored + 1) + " bytes runs past the end of the file"},
      {"a block whose deflate data is cut short",
       [&](std::string& f) { Put16(f, last + 2, lastStored / 2), f.resize(last + 4 + lastStored / 2); },
       at(last) + "a block whose deflate data ends early"},
      {"a block with bytes after its deflate data",
       [&](std::string& f) { Put16(f, last + 2, lastStored + 2), f += std::string(2, '\0'); },
       at(last) + "a block with 2 bytes after its deflate data"},
      {"a block of a reserved deflate type", [&](std::string& f) { f[b1 + 6] = 0x07; },
       at(b1) + "a block whose deflate data is damaged (invalid block type)"},
      {"the first block left out, so that the next refers to history it lacks",
       [&](std::string& f) { f.erase(base.blocks[0], b1 - base.blocks[0]), Put32(f, 16, total - n0); },
       at(20) + "a block whose deflate data is damaged (invalid distance too far back)"},
      {"the end inside a block's header", [](std::string& f) { f += "\x05"; }, at(bytes.size()) + "the file ends inside a block's header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy of the good file, so damages do not add up.
    std::string damaged = bytes;
    c.damage(damaged);
    EXPECT_EQ(Refusal(damaged), c.expected);
  }
  // Every cut of a compressed file, text or binary, falls inside a block or between blocks
  // whose sizes do not add up to what the file says: each is refused at an offset.
  for (const std::string& file : {bytes, Compress(ToBinary(text, true), 61).bytes}) {
    // The cuts start at 16, so the header stays whole and still says that the file is compressed.
    for (size_t cut = 16; cut < file.size(); ++cut) {
      SCOPED_TRACE(cut);
      // rfind with position 0 matches only at the start, so an error placed in the inflated data,
      // which begins "X file (inflated)", would fail here.
      EXPECT_EQ(Refusal(file.substr(0, cut)).rfind("X file byte ", 0), 0u);
    }
  }
}

// ---- golden data ----------------------------------------------------------------------------
// Written by the Assimp-based reader the player had before this one, from a test that ran both
// readers on these files while both existed. They agreed on every count, index and attribute;
// coordinates differ at most in the last place (Assimp flipped v twice, 1 - (1 - v)).

TEST(XFileGolden, EveryTestFileThatLoadsGivesItsGoldenMesh) {
  size_t compared = 0;
  for (const auto& path : test::TestXFiles()) {
    SCOPED_TRACE(path.string());
    const std::vector<uint8_t> bytes = test::ReadFile(path);
    MeshData loaded;
    const bool loads = LoadXFile(bytes.data(), bytes.size(), loaded, nullptr);
    // A compressed seed of the fuzz corpus, NAME_tzip.x or NAME_bzip.x, gives the golden mesh of NAME.
    const std::string stem = path.stem().string();
    const bool compressed = stem.ends_with("_tzip") || stem.ends_with("_bzip");
    // The 5 characters of "_tzip" or "_bzip" go, and ".x" is put back because GoldenPath drops an
    // extension: cube_tzip.x becomes cube.x and then golden/cube.txt.
    const fs::path golden = test::GoldenPath(compressed ? fs::path(stem.substr(0, stem.size() - 5) + ".x") : path);
    // The golden file also says whether an X file should load: one that loads must have it and one
    // that is refused must not. A new file in either folder therefore needs golden data, its own
    // or that of NAME, unless the reader is meant to refuse it.
    ASSERT_EQ(loads, fs::exists(golden));
    if (!loads) continue;
    test::BuiltMesh expected, actual;
    ASSERT_TRUE(test::ParseGolden(Text(test::ReadFile(golden)), expected));
    ASSERT_TRUE(test::Build(loaded, actual));
    test::ExpectSameMesh(actual, expected);
    ++compared;
  }
  EXPECT_GE(compared, 9u);
  // The demo's mesh among the test files is the one its generator writes.
  const fs::path demo = fs::path(VELLUMINE_BINARY_DIR) / "demo/meshes/crystal.x";
  // The file lies in the build tree and may not have been written yet; then the comparison is left
  // out. When it is there, both must match byte for byte.
  if (fs::exists(demo)) {
    EXPECT_EQ(test::ReadFile(demo), test::ReadFile(fs::path(VELLUMINE_SOURCE_DIR) / "tests/platform_d3dx9/xfiles/demo_crystal.x"));
  }
}

}  // namespace
}  // namespace vellumine::d3dx
