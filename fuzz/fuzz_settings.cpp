// Arbitrary bytes as the settings file, in a folder of the fuzzer's own (outside_input.h).
#include <cstdlib>

#include "fuzz/outside_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory, not disk: every write of a value replaces the file and syncs it.
  const std::filesystem::path home = std::filesystem::path("/dev/shm") / ("vellumine-fuzz-settings-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  static std::filesystem::path folder = home;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellumine::fuzz::ReadSettingsFile(std::span<const uint8_t>(data, size));
  return 0;
}
