// Replays the fuzz corpora through the fuzz targets' entry functions, so every build checks
// the inputs the fuzzers found interesting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/d3dx9/fuzz_entry.h"

namespace vellumine::d3dx {
namespace {

TEST(FuzzCorpora, ReplayThroughTheirTargets) {
  const struct {
    const char* folder;
    int (*target)(const uint8_t*, size_t);
  } corpora[] = {
      {"picture", VellumineFuzzPicture},
      {"dds", VellumineFuzzDds},
      {"xfile", VellumineFuzzXFile},
  };
  for (const auto& corpus : corpora) {
    const std::filesystem::path folder = std::filesystem::path(VELLUMINE_SOURCE_DIR) / "fuzz" / "corpus" / corpus.folder;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(corpus.target(bytes.data(), bytes.size()), 0);
      // Every prefix of a valid file is a truncated file the readers must refuse cleanly.
      for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 16) corpus.target(bytes.data(), cut);
      ++files;
    }
    EXPECT_GT(files, 0u) << corpus.folder;
  }
}

}  // namespace
}  // namespace vellumine::d3dx
