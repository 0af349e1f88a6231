// Reads arbitrary bytes as a scene document: it loads or fails with the load error.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "slideshow/document_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    vellumine::SceneDocument document = vellumine::ReadSceneDocument(std::span<const uint8_t>(data, size));
  } catch (const vellumine::DocumentError& error) {
    if (error.code() != vellumine::kLoadErrorCode) std::abort();
  }
  return 0;
}
