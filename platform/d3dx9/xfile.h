// DirectX .x meshes, read by our own strict reader into plain arrays in Direct3D's conventions
// (left-handed, clockwise front faces, v down the picture). Text and binary files with 32- or
// 64-bit floats, plain or compressed ("tzip", "bzip": MSZIP blocks, inflated with zlib, then
// read as the plain file). Every mesh of the file is merged into one with its frames'
// transforms applied, polygons become fans of triangles, and a face's attribute is the number
// of its material among the materials the file defines.
//
// A file is outside input: every count is checked against what is left of the file before
// anything is allocated, every index against its array, nesting is capped, and anything
// malformed gives an error naming the line (text) or byte offset (binary, and the blocks of a
// compressed file). A compressed file inflates to at most kXFileMaxBytes; errors in what it
// inflates to name lines and offsets of the inflated file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellumine::d3dx {

// A file as stored, and a compressed file once inflated (its header included).
inline constexpr size_t kXFileMaxBytes = 16u << 20;
// Face corners of the whole file (references included), before equal vertices are merged.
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
