// The application driving two GL devices of different shapes at once, as on two monitors.
#include <gtest/gtest.h>

#include "tests/common/bmp_writer.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/application.h"
#include "app/settings.h"
#include "platform/d3d9/gl_device.h"
#include "tests/host/fixed_clock.h"
#include "tools/pack.h"

using namespace vellumine;
namespace fs = std::filesystem;

namespace {

// A 24-bit BMP of four horizontal stripes, top to bottom in the given colours.
void WriteStripes(const fs::path& path, int width, int height, const std::array<uint32_t, 4>& colours) {
  // The integer division maps rows to indices 0 to 3: with 36 rows, row 8 gives 32 / 36 = 0, row 9
  // gives 1 and the last row, 35, gives 140 / 36 = 3, so the index stays inside the array.
  vellumine::test::WriteBmp24(path, width, height, [&](int, int y) { return colours[size_t(y * 4 / height)]; });
}

using test::FixedClock;

// Reads the frame back through a system-memory surface, since a render target in video memory
// cannot be locked directly. Any failed call yields an empty vector, which the callers catch by
// asserting the pixel count before they index.
std::vector<uint32_t> BackBuffer(IDirect3DDevice9* device, UINT width, UINT height) {
  ComPtr<IDirect3DSurface9> back, copy;
  std::vector<uint32_t> pixels(size_t(width) * height);
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put())) ||
      FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, copy.Put(), nullptr)) ||
      FAILED(device->GetRenderTargetData(back.Get(), copy.Get())))
    return {};
  D3DLOCKED_RECT locked;
  if (FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return {};
  // Rows are copied one at a time because the surface's pitch may be larger than width * 4, while
  // the vector is tightly packed.
  for (UINT y = 0; y < height; ++y)
    std::memcpy(&pixels[size_t(y) * width], static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                width * 4);
  copy->UnlockRect();
  return pixels;
}

TEST(TwoDevices, EachDrawsWithItsOwnLayout) {
  // The process id keeps test processes running at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("vellumine-two-devices-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  const std::array<uint32_t, 4> stripes = {0xE01010, 0x10E010, 0x1010E0, 0xE0E010};
  WriteStripes(dir / "wide.bmp", 64, 36, stripes);  // 16:9
  std::ofstream(dir / "scene.json")
      << R"({"slides": [{"class": "DS_SlideContainer", "fadeInTime": 1, "showTime": 60, "fadeOutTime": 1,
             "light": {"class": "DS_2D_Light", "picture": {"name": "wide.bmp", "timeStamp": 1}}}],
            "resources": {"storedImages": [{"name": "wide.bmp", "timeStamp": 1,
              "blobs": [{"resourceId": 0, "module": "", "name": "wide.bmp", "file": "wide.bmp"}]}]}})";
  ASSERT_EQ(pack::Build(dir / "scene.json", dir / "scene.vsd", false), 0);
  // The expected bars on the 4:3 screen depend on this 0: a stretched picture would cover rows 40
  // and 730 too.
  WriteSetting(kStretchPictureValue, 0);
  ForgetStretchSetting();

  // A 16:9 monitor first, a 4:3 one second: the second lays out last in every frame.
  const UINT sizes[2][2] = {{1280, 720}, {1024, 768}};
  FixedClock app;
  app.runMode = RunMode::FullScreen;
  app.documentPath = (dir / "scene.vsd").string();
  for (auto& size : sizes) {
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(CreateOffscreenDevice(size[0], size[1], &device), D3D_OK);
    app.screens.emplace_back();
    app.screens.back().device = device;
  }
  // The resource calls take no screen argument, so each screen has to be made the active unit
  // before its resources are created and restored.
  for (size_t i = 0; i < 2; ++i) {
    app.ActivateUnit(i);
    app.screens[i].resourcesCreated = SUCCEEDED(app.CreateDeviceResources());
    app.RestoreDeviceResources();
    app.screens[i].resourcesRestored = true;
  }
  ASSERT_FALSE(app.errorFlag);
  app.StartTimer();
  for (int step = 0; step < 3; ++step) {
    // The clock is set by hand before each frame, giving 0, 1/30 and 2/30 s however fast the test
    // runs.
    app.now = step / 30.0;
    app.RenderFrame();
  }

  auto stripeAt = [&](const std::vector<uint32_t>& pixels, UINT width, UINT x, UINT y) {
    // The mask drops alpha, and the colour must then match a stripe exactly; a blended or filtered
    // pixel comes out as -2.
    uint32_t c = pixels[size_t(y) * width + x] & 0xFFFFFF;
    for (size_t k = 0; k < 4; ++k)
      if (c == stripes[k]) return int(k);
    return c == 0 ? -1 : -2;  // -1: a black bar, -2: anything else
  };
  // The 16:9 monitor shows the picture whole: stripe k from row 180 k to 180 k + 180.
  std::vector<uint32_t> first = BackBuffer(app.screens[0].device, 1280, 720);
  ASSERT_EQ(first.size(), 1280u * 720u);
  for (UINT y : {20u, 200u, 340u, 380u, 530u, 700u})
    for (UINT x : {2u, 640u, 1277u}) EXPECT_EQ(stripeAt(first, 1280, x, y), int(y / 180)) << x << "," << y;
  // The 4:3 monitor fits it between bars: 1024 x 576 from row 96, stripes of 144 rows.
  std::vector<uint32_t> second = BackBuffer(app.screens[1].device, 1024, 768);
  ASSERT_EQ(second.size(), 1024u * 768u);
  for (UINT x : {2u, 512u, 1021u}) {
    EXPECT_EQ(stripeAt(second, 1024, x, 40), -1) << x;
    EXPECT_EQ(stripeAt(second, 1024, x, 730), -1) << x;
    for (UINT y : {110u, 300u, 400u, 660u}) EXPECT_EQ(stripeAt(second, 1024, x, y), int((y - 96) / 144)) << x << "," << y;
  }
  app.CloseDevices();
  app.Cleanup();
  ForgetStretchSetting();
  fs::remove_all(dir);
}

}  // namespace
