// X files of the tests, and what the player builds from them: the reader's mesh, then the mesh
// the resource manager keeps (normals computed, faces in vertex-cache order, bounding sphere).
// Golden data holds both for each file, so that any change in what a file gives shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3dx9/xfile.h"

namespace vellumine::d3dx::test {

struct BuiltMesh {
  MeshData loaded;
  std::vector<float> vertices;  // x, y, z, nx, ny, nz, u, v per vertex
  std::vector<uint16_t> indices;
  float centre[3] = {0, 0, 0};
  float radius = 0;
};

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// The X files the tests use: tests/platform_d3dx9/xfiles and the fuzz corpus.
std::vector<std::filesystem::path> TestXFiles();
std::filesystem::path GoldenPath(const std::filesystem::path& xfile);

// The steps the resource manager takes after loading, on the reader's mesh. False when a
// step fails.
bool Build(const MeshData& loaded, BuiltMesh& out);

std::string GoldenText(const BuiltMesh& mesh);
bool ParseGolden(const std::string& text, BuiltMesh& mesh);

// Counts, indices, attributes and colours exactly; coordinates to a few units in the last place.
void ExpectSameMesh(const BuiltMesh& actual, const BuiltMesh& expected);

}  // namespace vellumine::d3dx::test
