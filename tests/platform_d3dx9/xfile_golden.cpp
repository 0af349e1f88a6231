/*
 * Turns the reader's mesh into the mesh the player keeps, and writes, reads and compares both as
 * plain text. Build copies the loaded data into a D3DX mesh, optimises it and stores the result
 * beside its input in one BuiltMesh. GoldenText and ParseGolden are a pair: fields are written and
 * read in the same order, so a change to one needs the same change in the other and new golden
 * files. ExpectSameMesh compares two such meshes, exactly for whole numbers and within a tolerance
 * for floats.
 */
#include "tests/platform_d3dx9/xfile_golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/d3dx9/d3dx9.h"

namespace vellumine::d3dx::test {

namespace fs = std::filesystem;
using namespace vellumine::d3d9;

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers notice
// it only when they parse the bytes.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> TestXFiles() {
  const fs::path source(VELLUMINE_SOURCE_DIR);
  std::vector<fs::path> files;
  for (const fs::path& folder : {source / "tests/platform_d3dx9/xfiles", source / "fuzz/corpus/xfile"})
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
  // The directory iterator gives entries in no fixed order; sorting makes the order the same on
  // each run.
  std::sort(files.begin(), files.end());
  return files;
}

// Only the stem counts, so the folder and extension are dropped: a cube.x in either test folder
// would map to golden/cube.txt.
fs::path GoldenPath(const fs::path& xfile) {
  return fs::path(VELLUMINE_SOURCE_DIR) / "tests/platform_d3dx9/golden" / (xfile.stem().string() + ".txt");
}

bool Build(const MeshData& loaded, BuiltMesh& out) {
  out = BuiltMesh{};
  out.loaded = loaded;
  // The loader's vertex format: what the file has of normals, colours and coordinates.
  DWORD fvf = D3DFVF_XYZ;
  if (!loaded.normals.empty()) fvf |= D3DFVF_NORMAL;
  if (!loaded.colours.empty()) fvf |= D3DFVF_DIFFUSE;
  if (!loaded.texcoords.empty()) fvf |= D3DFVF_TEX1;
  ComPtr<ID3DXMesh> mesh, built;
  if (FAILED(D3DXCreateMeshFVF(DWORD(loaded.FaceCount()), DWORD(loaded.VertexCount()), D3DXMESH_SYSTEMMEM, fvf,
                               nullptr, mesh.Put())))
    return false;
  uint8_t* vertices = nullptr;
  uint16_t* indices = nullptr;
  DWORD* attributes = nullptr;
  mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&vertices));
  mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&indices));
  mesh->LockAttributeBuffer(0, &attributes);
  const DWORD stride = mesh->GetNumBytesPerVertex();
  // Fields follow the fixed order of a flexible vertex format: position 12 bytes, normal 12,
  // colour 4, coordinates 8. With all of them the stride is 36; with positions and coordinates
  // only it is 20, and d moves past just the fields that are there.
  for (size_t v = 0; v < loaded.VertexCount(); ++v) {
    uint8_t* d = vertices + v * stride;
    std::memcpy(d, &loaded.positions[v * 3], 12), d += 12;
    if (!loaded.normals.empty()) std::memcpy(d, &loaded.normals[v * 3], 12), d += 12;
    if (!loaded.colours.empty()) std::memcpy(d, &loaded.colours[v], 4), d += 4;
    if (!loaded.texcoords.empty()) std::memcpy(d, &loaded.texcoords[v * 2], 8);
  }
  // The mesh is created without D3DXMESH_32BIT, so its index buffer holds 16-bit values and the
  // reader's 32-bit indices are narrowed.
  std::transform(loaded.indices.begin(), loaded.indices.end(), indices, [](uint32_t i) { return uint16_t(i); });
  std::copy(loaded.attributes.begin(), loaded.attributes.end(), attributes);

  // Order matters: the clone to a fixed 32-byte layout makes room for normals where the file had
  // none, the normals are then computed from the faces, and only after that are vertices compacted
  // and faces sorted by attribute and for the vertex cache.
  if (FAILED(mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, nullptr, built.Put())) ||
      FAILED(D3DXComputeNormals(built.Get(), nullptr)) ||
      FAILED(built->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, nullptr,
                                    nullptr, nullptr, nullptr)))
    return false;
  float* v = nullptr;
  built->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
  built->LockIndexBuffer(0, reinterpret_cast<void**>(&indices));
  // Eight floats a vertex match the cloned format: 3 for the position, 3 for the normal, 2 for the
  // coordinates. The count is asked for after optimising, since compaction can drop unused
  // vertices.
  out.vertices.assign(v, v + built->GetNumVertices() * 8);
  out.indices.assign(indices, indices + built->GetNumFaces() * 3);
  D3DXVECTOR3 centre;
  // Positions come first in each vertex, so the vertex pointer serves as the first position and a
  // step of 32 bytes leads to the next.
  if (FAILED(D3DXComputeBoundingSphere(reinterpret_cast<D3DXVECTOR3*>(v), built->GetNumVertices(), 32, &centre,
                                       &out.radius)))
    return false;
  out.centre[0] = centre.x, out.centre[1] = centre.y, out.centre[2] = centre.z;
  return true;
}

namespace {

std::string Number(float v) {
  char text[32];
  // Nine significant digits are enough to get the same float back when the text is read.
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

}  // namespace

std::string GoldenText(const BuiltMesh& mesh) {
  const MeshData& m = mesh.loaded;
  std::ostringstream out;
  // The first line names the optional parts the mesh has, for example "loaded 3 vertices 1 faces
  // normals"; ParseGolden learns from it how many numbers to expect on a vertex line.
  out << "loaded " << m.VertexCount() << " vertices " << m.FaceCount() << " faces" << (m.normals.empty() ? "" : " normals")
      << (m.texcoords.empty() ? "" : " texcoords") << (m.colours.empty() ? "" : " colours") << "\n";
  for (size_t v = 0; v < m.VertexCount(); ++v) {
    out << "v";
    for (int k = 0; k < 3; ++k) out << ' ' << Number(m.positions[v * 3 + k]);
    if (!m.normals.empty())
      for (int k = 0; k < 3; ++k) out << ' ' << Number(m.normals[v * 3 + k]);
    if (!m.texcoords.empty())
      for (int k = 0; k < 2; ++k) out << ' ' << Number(m.texcoords[v * 2 + k]);
    if (!m.colours.empty()) {
      char colour[16];
      std::snprintf(colour, sizeof colour, " %08X", m.colours[v]);
      out << colour;
    }
    out << "\n";
  }
  for (size_t f = 0; f < m.FaceCount(); ++f)
    out << "f " << m.indices[f * 3] << ' ' << m.indices[f * 3 + 1] << ' ' << m.indices[f * 3 + 2] << ' '
        << m.attributes[f] << "\n";
  out << "built " << mesh.vertices.size() / 8 << " vertices " << mesh.indices.size() / 3 << " faces\n";
  for (size_t v = 0; v < mesh.vertices.size() / 8; ++v) {
    out << "v";
    for (int k = 0; k < 8; ++k) out << ' ' << Number(mesh.vertices[v * 8 + k]);
    out << "\n";
  }
  for (size_t f = 0; f < mesh.indices.size() / 3; ++f)
    out << "f " << mesh.indices[f * 3] << ' ' << mesh.indices[f * 3 + 1] << ' ' << mesh.indices[f * 3 + 2] << "\n";
  out << "sphere " << Number(mesh.centre[0]) << ' ' << Number(mesh.centre[1]) << ' ' << Number(mesh.centre[2]) << ' '
      << Number(mesh.radius) << "\n";
  return out.str();
}

bool ParseGolden(const std::string& text, BuiltMesh& mesh) {
  mesh = BuiltMesh{};
  MeshData& m = mesh.loaded;
  std::istringstream in(text);
  std::string word, line;
  size_t vertices = 0, faces = 0;
  if (!(in >> word >> vertices >> word >> faces >> word) || !std::getline(in, line)) return false;
  const bool normals = line.find("normals") != std::string::npos, texcoords = line.find("texcoords") != std::string::npos,
             colours = line.find("colours") != std::string::npos;
  auto floats = [&](std::vector<float>& into, int n) {
    for (int k = 0; k < n; ++k) {
      float value;
      if (!(in >> value)) return false;
      into.push_back(value);
    }
    return true;
  };
  for (size_t v = 0; v < vertices; ++v) {
    if (!(in >> word) || word != "v" || !floats(m.positions, 3) || (normals && !floats(m.normals, 3)) ||
        (texcoords && !floats(m.texcoords, 2)))
      return false;
    // Colours are eight hex digits without a prefix, so they are read as a word and converted in
    // base 16; reading a number directly would take them as decimal.
    if (colours) {
      std::string hex;
      if (!(in >> hex)) return false;
      m.colours.push_back(uint32_t(std::stoul(hex, nullptr, 16)));
    }
  }
  for (size_t f = 0; f < faces; ++f) {
    uint32_t a, b, c, attribute;
    if (!(in >> word >> a >> b >> c >> attribute) || word != "f") return false;
    m.indices.insert(m.indices.end(), {a, b, c});
    m.attributes.push_back(attribute);
  }
  if (!(in >> word >> vertices >> word >> faces >> word) || word != "faces") return false;
  for (size_t v = 0; v < vertices; ++v)
    if (!(in >> word) || word != "v" || !floats(mesh.vertices, 8)) return false;
  for (size_t f = 0; f < faces; ++f) {
    uint32_t a, b, c;
    if (!(in >> word >> a >> b >> c) || word != "f") return false;
    mesh.indices.insert(mesh.indices.end(), {uint16_t(a), uint16_t(b), uint16_t(c)});
  }
  return bool(in >> word >> mesh.centre[0] >> mesh.centre[1] >> mesh.centre[2] >> mesh.radius) && word == "sphere";
}

namespace {

// The tolerance is 1e-6 for expected values up to 1 in size and grows with them beyond that: 1e-4
// for 100. A size mismatch ends only this helper, so the caller still compares the other lists.
void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], 1e-6f * std::max(1.0f, std::fabs(expected[i]))) << what << " [" << i << "]";
}

}  // namespace

void ExpectSameMesh(const BuiltMesh& actual, const BuiltMesh& expected) {
  const MeshData &a = actual.loaded, &e = expected.loaded;
  ExpectNear(a.positions, e.positions, "loaded positions");
  ExpectNear(a.normals, e.normals, "loaded normals");
  ExpectNear(a.texcoords, e.texcoords, "loaded texture coordinates");
  EXPECT_EQ(a.colours, e.colours);
  EXPECT_EQ(a.indices, e.indices);
  EXPECT_EQ(a.attributes, e.attributes);
  ExpectNear(actual.vertices, expected.vertices, "built vertices");
  EXPECT_EQ(actual.indices, expected.indices);
  ExpectNear({actual.centre[0], actual.centre[1], actual.centre[2], actual.radius},
             {expected.centre[0], expected.centre[1], expected.centre[2], expected.radius}, "bounding sphere");
}

}  // namespace vellumine::d3dx::test
