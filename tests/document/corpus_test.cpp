#include <gtest/gtest.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "document/pe_resources.h"
#include "fuzz/outside_input.h"
#include "fuzz/play_document.h"
#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/recording_device.h"
#include "slideshow/document_load.h"

namespace {

// Every input of a corpus folder, for a replay that stops at the first broken rule (the
// fuzz targets' own checks abort).
std::vector<std::vector<uint8_t>> Inputs(const char* folder) {
  std::vector<std::vector<uint8_t>> inputs;
  const std::filesystem::path corpus = std::filesystem::path(VELLUMINE_SOURCE_DIR) / "fuzz/corpus" / folder;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    inputs.back().shrink_to_fit();  // so that a read past the end is caught
  }
  return inputs;
}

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

// Replays the playing fuzzer's corpus: each document loads and plays every slide on the
// recording device, or fails with the load error, and gives back every device object.
TEST(FuzzCorpus, DocumentsPlayEverySlideOrFailWithTheLoadError) {
  const auto inputs = Inputs("play");
  ASSERT_GT(inputs.size(), 0u);
  for (const auto& bytes : inputs) vellumine::fuzz::PlayDocument(bytes);
}

// Effect text: read, assembled, made into an effect on a GL device whose driver compiles it,
// every pass drawn; then on the recording device.
TEST(FuzzCorpus, EffectTextIsReadCompiledAndDrawnOrRefusedWithAReason) {
  using namespace vellumine::d3d9;
  const auto inputs = Inputs("effect");
  ASSERT_GT(inputs.size(), 0u);
  ComPtr<IDirect3DDevice9> gl;
  ASSERT_EQ(CreateOffscreenDevice(64, 64, gl.Put()), D3D_OK) << "no GL 3.3 device";
  // Mesa keeps a few blocks through its own module data; unloaded with the device, they would
  // read as leaks without a module name. Kept loaded, they stay reachable.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr)
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
  RecordingDevice* recording = CreateRecordingDevice(64, 64);
  size_t compiled = 0;
  for (const auto& bytes : inputs) {
    compiled += vellumine::fuzz::ReadEffect(gl.Get(), bytes) ? 1 : 0;
    vellumine::fuzz::ReadEffect(recording, bytes);
    recording->ClearCalls();
  }
  recording->Release();
  EXPECT_GE(compiled, 7u);  // the effects of the shared module are among the inputs
}

// Resource modules: every table read lies inside its file, and a module name from a document
// opens only a bare file name along the module folders.
TEST(FuzzCorpus, ModulesAreReadInsideTheirFilesAndLookedUpByBareNames) {
  const auto inputs = Inputs("module");
  ASSERT_GT(inputs.size(), 0u);
  for (const auto& bytes : inputs) vellumine::fuzz::OpenModule(bytes);
  std::filesystem::remove_all(vellumine::fuzz::ScratchFolder());
}

// Settings files, in a folder of the test's own: what the player reads reads, and a value
// written reads back beside the others, in a clean file.
TEST(FuzzCorpus, SettingsFilesReadAndTakeAWrittenValue) {
  const auto inputs = Inputs("settings");
  ASSERT_GT(inputs.size(), 0u);
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vellumine-corpus-settings-" + std::to_string(getpid()));
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  for (const auto& bytes : inputs) vellumine::fuzz::ReadSettingsFile(bytes);
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(home);
}

}  // namespace
