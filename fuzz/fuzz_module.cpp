// Arbitrary bytes as a resource module the player opens, and as the module name a document
// gives (outside_input.h).
#include "fuzz/outside_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellumine::fuzz::OpenModule(std::span<const uint8_t>(data, size));
  return 0;
}
