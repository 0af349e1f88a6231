#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "document/pe_resources.h"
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

// Replays the PE reader's corpus: every input is read or refused with a reason, and what is
// read lies inside the input.
TEST(FuzzCorpus, WindowsFilesAreReadOrRefusedWithAReason) {
  std::filesystem::path corpus = std::filesystem::path(VELLUMINE_SOURCE_DIR) / "fuzz/corpus/pe";
  int inputs = 0, read = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bytes.shrink_to_fit();
    std::map<vellumine::ResourceId, std::span<const uint8_t>> entries;
    std::string error;
    if (vellumine::ReadPeResources(bytes, entries, error)) {
      ++read;
      for (const auto& [id, span] : entries)
        EXPECT_TRUE(span.empty() || (span.data() >= bytes.data() && span.data() + span.size() <= bytes.data() + bytes.size()))
            << entry.path();
    } else {
      EXPECT_FALSE(error.empty()) << entry.path();
    }
    ++inputs;
  }
  EXPECT_GT(read, 0);  // the seeds, files a Windows toolchain wrote
  EXPECT_GT(inputs, read);
}

}  // namespace
