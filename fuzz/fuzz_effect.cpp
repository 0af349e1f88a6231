// Effect text as a document carries it: the reader, the shader assembler, and the effect on an
// off-screen GL device that compiles and links its shaders (SDL's offscreen video driver, no
// display). Without GL the effect is made on the recording device, which compiles nothing.
#include <cstdio>

#include <cstdlib>

#include "fuzz/outside_input.h"
#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/recording_device.h"

// SDL and the GL driver keep blocks for the life of the process; they are not the effect's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\nleak:_dri.so\nleak:libGLX\nleak:libEGL\n"; }

namespace {

vellumine::d3d9::IDirect3DDevice9* Device() {
  static vellumine::d3d9::IDirect3DDevice9* device = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    vellumine::d3d9::IDirect3DDevice9* made = nullptr;
    if (!std::getenv("VELLUMINE_FUZZ_NO_GL") && vellumine::d3d9::SUCCEEDED(vellumine::d3d9::CreateOffscreenDevice(64, 64, &made)))
      return made;
    std::fprintf(stderr, "fuzz_effect: no GL device; effects are made on the recording device\n");
    return static_cast<vellumine::d3d9::IDirect3DDevice9*>(vellumine::d3d9::CreateRecordingDevice(64, 64));
  }();
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellumine::fuzz::ReadEffect(Device(), std::span<const uint8_t>(data, size));
  return 0;
}
