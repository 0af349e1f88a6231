// Plays arbitrary bytes as a scene document on the recording device (play_document.h).
#include "fuzz/play_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellumine::fuzz::PlayDocument(std::span<const uint8_t>(data, size));
  return 0;
}
