// Arbitrary bytes as a resource module the player opens, and as the module name a document
// gives (outside_input.h).
#include <cstdlib>

#include "fuzz/outside_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Made first, so that it is still there when the handler runs at exit.
  vellumine::fuzz::ScratchFolder();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(vellumine::fuzz::ScratchFolder(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellumine::fuzz::OpenModule(std::span<const uint8_t>(data, size));
  return 0;
}
