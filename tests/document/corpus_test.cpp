#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "slideshow/document_load.h"

namespace {

// Replays the fuzzer's corpus: every input loads or fails with the load error.
TEST(FuzzCorpus, DocumentsLoadOrFailWithTheLoadError) {
  std::filesystem::path corpus = std::filesystem::path(VELLUMINE_SOURCE_DIR) / "fuzz/corpus/document";
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bytes.shrink_to_fit();
    try {
      vellumine::ReadSceneDocument(bytes);
    } catch (const vellumine::DocumentError& e) {
      EXPECT_EQ(e.code(), vellumine::kLoadErrorCode);
    }
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
