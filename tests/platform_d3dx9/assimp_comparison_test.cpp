// Our X reader against the Assimp reader it replaces, on every X file of the tests: the same
// mesh from the reader and the same mesh after the resource manager's steps. With
// VELLUMINE_WRITE_GOLDEN=1 it writes the Assimp reader's results as the golden data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/platform_d3dx9/assimp_x_reference.h"
#include "tests/platform_d3dx9/xfile_golden.h"

namespace vellumine::d3dx::test {
namespace {

// The Assimp reader refused files that declare templates (its count check took the digits of
// their class ids for counts), so the authoring tool left the declarations out; so does this.
std::vector<uint8_t> WithoutTemplates(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  for (size_t at; (at = text.find("\ntemplate ")) != std::string::npos;) {
    const size_t close = text.find('}', at);
    if (close == std::string::npos) break;
    text.erase(at + 1, close + 1 - at);
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(XFileAgainstAssimp, EveryTestFileGivesTheSameMesh) {
  const bool writeGolden = std::getenv("VELLUMINE_WRITE_GOLDEN") != nullptr;
  size_t compared = 0;
  for (const auto& path : TestXFiles()) {
    SCOPED_TRACE(path.string());
    const std::vector<uint8_t> bytes = ReadFile(path);
    MeshData ours, theirs;
    std::string ourError, theirError;
    const bool oursLoads = LoadXFile(bytes.data(), bytes.size(), ours, &ourError);
    // The Assimp reader crashes on the input that made us replace it: not run there.
    if (path.filename() == "garbled_material_list.x") {
      EXPECT_FALSE(oursLoads);
      continue;
    }
    const std::vector<uint8_t> plain = WithoutTemplates(bytes);
    const bool theirsLoad = reference::LoadXFileWithAssimp(plain.data(), plain.size(), theirs, &theirError);
    EXPECT_EQ(oursLoads, theirsLoad) << "ours: " << ourError << "; Assimp: " << theirError;
    if (!oursLoads || !theirsLoad) continue;
    BuiltMesh ourMesh, theirMesh;
    ASSERT_TRUE(Build(ours, ourMesh));
    ASSERT_TRUE(Build(theirs, theirMesh));
    ExpectSameMesh(ourMesh, theirMesh);
    float largest = 0;
    auto differences = [&](const std::vector<float>& a, const std::vector<float>& b) {
      for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    };
    differences(ours.positions, theirs.positions);
    differences(ours.normals, theirs.normals);
    differences(ours.texcoords, theirs.texcoords);
    differences(ourMesh.vertices, theirMesh.vertices);
    std::printf("%s: %zu vertices, %zu faces, largest difference %g\n", path.filename().c_str(), ours.VertexCount(),
                ours.FaceCount(), double(largest));
    ++compared;
    if (writeGolden) std::ofstream(GoldenPath(path), std::ios::binary) << GoldenText(theirMesh);
  }
  EXPECT_GE(compared, 9u);
}

}  // namespace
}  // namespace vellumine::d3dx::test
