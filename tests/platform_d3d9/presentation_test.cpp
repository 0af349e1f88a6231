// What a device shows in its window, and which device kinds a process's GL driver offers.
#include <gtest/gtest.h>
#include <epoxy/gl.h>
#include <SDL.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/gl_internal.h"

namespace vellumine::d3d9 {
namespace {

TEST(Presentation, FullScreenKeepsTheBackBuffersShape) {
  struct Case {
    unsigned backWidth, backHeight;
    int width, height;
    PresentRect expected;
  };
  const Case cases[] = {
      {640, 480, 1280, 720, {160, 0, 960, 720}},   // 4:3 on 16:9: bars left and right
      {1280, 720, 1024, 768, {0, 96, 1024, 576}},  // 16:9 on 4:3: bars above and below
      {1024, 768, 1024, 768, {0, 0, 1024, 768}},   // same shape: the whole window
      {800, 600, 1600, 1200, {0, 0, 1600, 1200}},
      {640, 400, 1280, 1024, {0, 112, 1280, 800}},
      {3, 1, 100, 100, {0, 33, 100, 33}},  // rounded to whole pixels, centred
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitBackBuffer(c.backWidth, c.backHeight, c.width, c.height), c.expected)
        << c.backWidth << "x" << c.backHeight << " on " << c.width << "x" << c.height;
}

// One presented frame of a full-screen device whose back buffer (bw x bh) is cleared to
// red, in a window of ww x wh, read back from the window. The off-screen video driver's
// window surface keeps what was presented.
std::vector<uint32_t> PresentRed(UINT bw, UINT bh, int ww, int wh, BOOL windowed) {
  SDL_Window* window = SDL_CreateWindow("present", 0, 0, ww, wh, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  EXPECT_NE(window, nullptr) << SDL_GetError();
  if (!window) return {};
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = bw;
  pp.BackBufferHeight = bh;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = windowed ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window;
  pp.Windowed = windowed;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* device = nullptr;
  std::vector<uint32_t> pixels;
  if (CreateGLDevice(0, D3DDEVTYPE_SW, window, &pp, &device) == D3D_OK) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    pixels.resize(size_t(ww) * size_t(wh));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, ww, wh, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());  // rows bottom-up
    device->Release();
  } else {
    ADD_FAILURE() << "no GL device on the window";
  }
  SDL_DestroyWindow(window);
  return pixels;
}

TEST(Presentation, FullScreenFrameHasBlackBarsWindowedFrameIsStretched) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // A 4:3 back buffer on a 16:9 window: 120 x 90 in the middle of 160 x 90.
  std::vector<uint32_t> shown = PresentRed(64, 48, 160, 90, FALSE);
  ASSERT_EQ(shown.size(), 160u * 90u);
  auto at = [&](int x, int y) { return shown[size_t(89 - y) * 160 + size_t(x)] & 0xFFFFFF; };
  for (int y : {0, 45, 89}) {
    EXPECT_EQ(at(0, y), 0x000000u) << y;
    EXPECT_EQ(at(18, y), 0x000000u) << y;
    EXPECT_EQ(at(21, y), 0xFF0000u) << y;
    EXPECT_EQ(at(80, y), 0xFF0000u) << y;
    EXPECT_EQ(at(138, y), 0xFF0000u) << y;
    EXPECT_EQ(at(141, y), 0x000000u) << y;
    EXPECT_EQ(at(159, y), 0x000000u) << y;
  }
  // A windowed device's back buffer fills the client area, as a window's Present does.
  shown = PresentRed(64, 48, 160, 90, TRUE);
  ASSERT_EQ(shown.size(), 160u * 90u);
  for (int x : {0, 80, 159}) EXPECT_EQ(at(x, 45), 0xFF0000u) << x;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(DeviceKinds, TheProcesssDriverDecidesWhichKindsExist) {
  struct Case {
    const char* renderer;
    const char* version;
    KindAvailability expected;
  };
  const Case cases[] = {
      // Software only: the hardware kind is missing, the software kind is the process's.
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6", {false, true, true}},
      {"softpipe", "3.3 (Core Profile) Mesa 22.3.6", {false, true, true}},
      // Mesa's hardware driver: software is offered (a run that disables hardware loads it),
      // but this process cannot make a software device.
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", "4.6 (Core Profile) Mesa 22.3.6",
       {true, false, true}},
      // A vendor's driver carries no software rasteriser to switch to.
      {"NVIDIA GeForce GTX 1080/PCIe/SSE2", "4.6.0 NVIDIA 525.147.05", {true, false, false}},
      {nullptr, nullptr, {false, true, true}},  // no renderer string: taken as software
  };
  for (const Case& c : cases) {
    KindAvailability kinds = AvailableKinds(c.renderer, c.version);
    std::string name = c.renderer ? c.renderer : "(none)";
    EXPECT_EQ(kinds.hardware, c.expected.hardware) << name;
    EXPECT_EQ(kinds.software, c.expected.software) << name;
    EXPECT_EQ(kinds.softwareOffered, c.expected.softwareOffered) << name;
  }
}

}  // namespace
}  // namespace vellumine::d3d9
