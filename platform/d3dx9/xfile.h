// DirectX .x meshes read through Assimp with only its X importer, into plain arrays in
// Direct3D's conventions (left-handed, clockwise front faces, v down the picture). All meshes
// of the file's frame tree are merged with their frame transforms applied, as D3DX does; a
// face's attribute is its material number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellumine::d3dx {

inline constexpr size_t kXFileMaxBytes = 16u << 20;
inline constexpr size_t kXFileMaxVertices = 1u << 20;

struct MeshData {
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<float> normals;    // empty, or x, y, z per vertex
  std::vector<float> texcoords;  // empty, or u, v per vertex
  std::vector<uint32_t> colours; // empty, or 0xAARRGGBB per vertex
  std::vector<uint32_t> indices; // three per face
  std::vector<uint32_t> attributes;  // one per face
  size_t VertexCount() const { return positions.size() / 3; }
  size_t FaceCount() const { return indices.size() / 3; }
};

bool LooksLikeXFile(const uint8_t* bytes, size_t size);
bool LoadXFile(const uint8_t* bytes, size_t size, MeshData& out, std::string* error);

}  // namespace vellumine::d3dx
