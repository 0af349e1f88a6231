// libFuzzer target: arbitrary bytes through the D3DX layer's picture decoding.
#include "platform/d3dx9/fuzz_entry.h"

// SDL keeps its error message buffer for the life of the thread; that one block is not a leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vellumine::d3dx::VellumineFuzzPicture(data, size);
}
