// The X reader the player used before its own: Assimp's importer with our conversion to Direct3D's
// conventions, kept only to compare the two readers on the same files.
#include "tests/platform_d3dx9/assimp_x_reference.h"

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace vellumine::d3dx::reference {

namespace {

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// An importer that knows only the X format, so hostile bytes never reach another parser.
void KeepOnlyXImporter(Assimp::Importer& importer) {
  for (size_t i = importer.GetImporterCount(); i-- > 0;) {
    const aiImporterDesc* desc = importer.GetImporterInfo(i);
    if (desc != nullptr && desc->mFileExtensions != nullptr && std::strcmp(desc->mFileExtensions, "x") == 0)
      continue;
    Assimp::BaseImporter* other = importer.GetImporter(i);
    if (importer.UnregisterLoader(other) == aiReturn_SUCCESS) delete other;
  }
}

uint32_t PackColour(const aiColor4D& c) {
  auto channel = [](float v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  return channel(c.a) << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// The importer splits a mesh by material and copies the shared vertices into each part;
// Direct3D keeps them shared, so equal vertices are made one again.
MeshData Weld(const MeshData& in) {
  MeshData out;
  out.attributes = in.attributes;
  std::map<std::vector<uint32_t>, uint32_t> seen;
  std::vector<uint32_t> renumber(in.VertexCount());
  for (size_t v = 0; v < in.VertexCount(); ++v) {
    std::vector<uint32_t> key;
    auto add = [&](const std::vector<float>& values, size_t width) {
      for (size_t k = 0; k < width && !values.empty(); ++k) {
        uint32_t bits;
        std::memcpy(&bits, &values[v * width + k], 4);
        key.push_back(bits);
      }
    };
    add(in.positions, 3);
    add(in.normals, 3);
    add(in.texcoords, 2);
    if (!in.colours.empty()) key.push_back(in.colours[v]);
    const auto [it, added] = seen.emplace(std::move(key), static_cast<uint32_t>(out.VertexCount()));
    renumber[v] = it->second;
    if (!added) continue;
    out.positions.insert(out.positions.end(), in.positions.begin() + v * 3, in.positions.begin() + v * 3 + 3);
    if (!in.normals.empty()) out.normals.insert(out.normals.end(), in.normals.begin() + v * 3, in.normals.begin() + v * 3 + 3);
    if (!in.texcoords.empty())
      out.texcoords.insert(out.texcoords.end(), in.texcoords.begin() + v * 2, in.texcoords.begin() + v * 2 + 2);
    if (!in.colours.empty()) out.colours.push_back(in.colours[v]);
  }
  out.indices.reserve(in.indices.size());
  for (uint32_t i : in.indices) out.indices.push_back(renumber[i]);
  return out;
}

// Assimp sizes its arrays by the counts a file declares before it reads the elements, so a
// small file declaring billions of faces exhausts memory. No count in a genuine file can
// exceed the file's size in bytes (every element takes at least one byte), which is checked
// here on the text and binary token streams before Assimp sees the bytes.
bool DeclaredCountsFit(const uint8_t* bytes, size_t size, std::string& why) {
  const std::string_view format(reinterpret_cast<const char*>(bytes) + 8, 4);
  if (format == "txt ") {
    // Whole numbers only; a negative one counts as huge, since the importer reads a count
    // of -1 as four billion (exporters write negative coordinates with a fraction).
    auto partOfWord = [](uint8_t c) { return std::isalnum(c) || c == '.' || c == '_'; };
    for (size_t at = 16; at < size;) {
      if (!std::isdigit(bytes[at]) || partOfWord(bytes[at - 1]) || std::isdigit(bytes[at - 1])) {
        ++at;
        continue;
      }
      const bool negative = bytes[at - 1] == '-' && !partOfWord(bytes[at - 2]);
      size_t end = at;
      uint64_t value = negative ? uint64_t{1} << 40 : 0;
      while (end < size && std::isdigit(bytes[end])) {
        if (!negative) value = std::min<uint64_t>(value * 10 + (bytes[end] - '0'), uint64_t{1} << 40);
        ++end;
      }
      const bool wholeNumber = end == size || (!partOfWord(bytes[end]) && bytes[end] != 'e' && bytes[end] != 'E');
      if (wholeNumber && value > size) {
        why = "X file declares more elements than it can hold";
        return false;
      }
      at = end;
    }
    return true;
  }
  if (format == "bin ") {
    const size_t floatBytes = std::memcmp(bytes + 12, "0064", 4) == 0 ? 8 : 4;
    auto dword = [&](size_t at) {
      uint32_t v;
      std::memcpy(&v, bytes + at, 4);
      return v;
    };
    for (size_t at = 16; at + 2 <= size;) {
      const uint16_t token = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
      at += 2;
      size_t skip = 0;
      switch (token) {
        case 1:  // name: count, characters
        case 2:  // string: count, characters, terminator token
          if (at + 4 > size) return true;
          skip = 4 + size_t{dword(at)} + (token == 2 ? 2 : 0);
          break;
        case 3:  // integer
          if (at + 4 > size) return true;
          if (dword(at) > size) return why = "X file declares more elements than it can hold", false;
          skip = 4;
          break;
        case 5: skip = 16; break;  // GUID
        case 6:                    // integer list
        case 7: {                  // float list
          if (at + 4 > size) return true;
          const uint64_t count = dword(at);
          const uint64_t bytesNeeded = count * (token == 6 ? 4 : floatBytes);
          if (bytesNeeded > size - at - 4) return why = "X file list runs past its end", false;
          if (token == 6)
            for (uint64_t i = 0; i < count; ++i)
              if (dword(at + 4 + i * 4) > size) return why = "X file declares more elements than it can hold", false;
          skip = 4 + static_cast<size_t>(bytesNeeded);
          break;
        }
        default: break;  // punctuation and keywords carry no data
      }
      if (skip > size - at) return true;  // cut short: Assimp reports it
      at += skip;
    }
    return true;
  }
  why = "compressed or unknown X file format";
  return false;
}

// The importer dereferences a material reference ("{Red}") without checking that such a
// material exists, so a text file's references must all name objects it declares.
bool ReferencesResolve(const uint8_t* bytes, size_t size, std::string& why) {
  if (std::string_view(reinterpret_cast<const char*>(bytes) + 8, 4) != "txt ") return true;
  std::vector<std::string> tokens;
  for (size_t at = 16; at < size;) {
    const uint8_t c = bytes[at];
    if (std::isalpha(c) || c == '_') {
      size_t end = at;
      while (end < size && (std::isalnum(bytes[end]) || bytes[end] == '_' || bytes[end] == '-' || bytes[end] == '.')) ++end;
      tokens.emplace_back(reinterpret_cast<const char*>(bytes) + at, end - at);
      at = end;
    } else if (c == '{' || c == '}' || c == ';' || c == ',') {
      tokens.emplace_back(1, static_cast<char>(c));
      ++at;
    } else {
      if (!std::isspace(c) && !tokens.empty() && tokens.back() != "#") tokens.emplace_back("#");
      ++at;
    }
  }
  auto identifier = [](const std::string& t) { return std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_'; };
  std::set<std::string> declared, referenced;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] != "{") continue;
    if (i >= 2 && identifier(tokens[i - 1]) && identifier(tokens[i - 2])) declared.insert(tokens[i - 1]);
    if (i + 2 < tokens.size() && identifier(tokens[i + 1]) && tokens[i + 2] == "}") referenced.insert(tokens[i + 1]);
  }
  for (const std::string& name : referenced)
    if (!declared.count(name)) return why = "X file refers to an object it does not declare", false;
  return true;
}

}  // namespace

static bool LooksLikeXFile(const uint8_t* bytes, size_t size) {
  return size >= 16 && std::memcmp(bytes, "xof ", 4) == 0;
}

bool LoadXFileWithAssimp(const uint8_t* bytes, size_t size, MeshData& out, std::string* error) {
  if (bytes == nullptr || !LooksLikeXFile(bytes, size)) return Fail(error, "not an X file");
  if (size > kXFileMaxBytes) return Fail(error, "X file too large");
  std::string why;
  if (!DeclaredCountsFit(bytes, size, why) || !ReferencesResolve(bytes, size, why)) return Fail(error, why);
  Assimp::Importer importer;
  KeepOnlyXImporter(importer);
  // Only validation runs inside Assimp: its other post-processing steps stop the process on
  // some malformed files (their internal asserts are on in the distribution's build), so
  // triangulation, welding and the return to Direct3D's conventions are done here.
  const aiScene* scene = importer.ReadFileFromMemory(bytes, size, aiProcess_ValidateDataStructure, "x");
  if (scene == nullptr || scene->mRootNode == nullptr)
    return Fail(error, std::string("X file does not load: ") + importer.GetErrorString());
  if (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) return Fail(error, "X file is incomplete");

  MeshData mesh;
  bool anyNormals = false, anyTexcoords = false, anyColours = false;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* am = scene->mMeshes[m];
    anyNormals |= am->HasNormals();
    anyTexcoords |= am->HasTextureCoords(0);
    anyColours |= am->HasVertexColors(0);
  }
  std::string failure;
  std::function<void(const aiNode*, const aiMatrix4x4&)> visit = [&](const aiNode* node,
                                                                       const aiMatrix4x4& parent) {
    if (!failure.empty()) return;
    const aiMatrix4x4 world = parent * node->mTransformation;
    aiMatrix3x3 normalMatrix(world);
    normalMatrix.Inverse().Transpose();
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
      if (node->mMeshes[i] >= scene->mNumMeshes) return void(failure = "mesh reference out of range");
      const aiMesh* am = scene->mMeshes[node->mMeshes[i]];
      const size_t base = mesh.VertexCount();
      if (base + am->mNumVertices > kXFileMaxVertices) return void(failure = "X file has too many vertices");
      // The importer mirrored z (and the frame matrices with it) and reversed the faces to
      // make the file right-handed; mirroring the transformed result gives the file's space.
      for (unsigned v = 0; v < am->mNumVertices; ++v) {
        const aiVector3D p = world * am->mVertices[v];
        mesh.positions.insert(mesh.positions.end(), {p.x, p.y, 0.0f - p.z});
        if (anyNormals) {
          aiVector3D n = am->HasNormals() ? normalMatrix * am->mNormals[v] : aiVector3D();
          if (n.SquareLength() > 0) n.Normalize();
          mesh.normals.insert(mesh.normals.end(), {n.x, n.y, 0.0f - n.z});
        }
        if (anyTexcoords) {
          const aiVector3D t = am->HasTextureCoords(0) ? am->mTextureCoords[0][v] : aiVector3D();
          // Assimp keeps v upwards; Direct3D's v runs down the picture.
          mesh.texcoords.insert(mesh.texcoords.end(), {t.x, 1.0f - t.y});
        }
        if (anyColours)
          mesh.colours.push_back(am->HasVertexColors(0) ? PackColour(am->mColors[0][v]) : 0xFFFFFFFFu);
      }
      for (unsigned f = 0; f < am->mNumFaces; ++f) {
        const aiFace& face = am->mFaces[f];
        if (face.mNumIndices < 3 || face.mIndices == nullptr) continue;  // points and lines
        for (unsigned k = 0; k < face.mNumIndices; ++k)
          if (face.mIndices[k] >= am->mNumVertices) return void(failure = "face index out of range");
        // Back in file order the polygon is (last, ..., first); a fan from its first corner.
        const unsigned last = face.mNumIndices - 1;
        for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) {
          for (unsigned corner : {last, last - k, last - k - 1})
            mesh.indices.push_back(static_cast<uint32_t>(base + face.mIndices[corner]));
          mesh.attributes.push_back(am->mMaterialIndex);
        }
      }
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c) visit(node->mChildren[c], world);
  };
  visit(scene->mRootNode, aiMatrix4x4());
  if (!failure.empty()) return Fail(error, failure);
  if (mesh.FaceCount() == 0) return Fail(error, "X file holds no triangles");
  out = Weld(mesh);
  return true;
}

}  // namespace vellumine::d3dx::reference
