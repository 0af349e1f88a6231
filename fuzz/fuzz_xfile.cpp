// libFuzzer target: arbitrary bytes through the D3DX layer's X-file mesh loader.
#include "platform/d3dx9/fuzz_entry.h"

// Assimp's X parser loses the objects it was building when a malformed file makes it throw
// (seen with Assimp 5.2); only allocations made by libassimp itself are suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vellumine::d3dx::VellumineFuzzXFile(data, size);
}
