// libFuzzer target: arbitrary bytes through the D3DX layer's X-file mesh loader.
#include "platform/d3dx9/fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vellumine::d3dx::VellumineFuzzXFile(data, size);
}
