// Frames that would be the same as the one on the screen are neither drawn nor presented:
// a picture slide in its show phase draws once, then again only when exposed or reset; its
// fades and any slide with animated objects draw every frame.
#include <gtest/gtest.h>

#include "tests/common/bmp_writer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/application.h"
#include "platform/d3d9/recording_device.h"
#include "platform/window/messages.h"
#include "tests/host/fixed_clock.h"
#include "tools/pack.h"

using namespace vellumine;
namespace fs = std::filesystem;

namespace {

using test::FixedClock;

TEST(StillFrames, ShowPhaseDrawsOnceUntilSomethingChanges) {
  fs::path dir = fs::temp_directory_path() / ("vellumine-still-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  vellumine::test::WriteBmp24(dir / "still.bmp", 32, 24, [](int, int) { return 0x336699u; });
  // A still picture shown from 0 to 3 s and faded out to 4 s, then a slide with a static object.
  std::ofstream(dir / "scene.json") << R"({"slides": [
      {"fadeInTime": 1, "showTime": 3, "fadeOutTime": 1, "light": {"picture": "still.bmp"}},
      {"fadeInTime": 1, "showTime": 3, "fadeOutTime": 1, "light": {"picture": "still.bmp"},
       "constructors": [{"class": "DS_StatObjConstructor", "spriteSize": 8, "anchorX": 10, "anchorY": 10,
                         "texture": "still.bmp"}]}]})";
  ASSERT_EQ(pack::Build(dir / "scene.json", dir / "scene.vsd", false), 0);

  FixedClock app;
  auto* device = app.PlayOnRecordingDevice((dir / "scene.vsd").string());
  ASSERT_FALSE(app.errorFlag);

  // Frames drawn (and presented) over the steps from `from` to `to` seconds.
  auto framesBetween = [&](double from, double to) {
    device->ClearCalls();
    for (int step = int(from * 30 + 0.5); step <= int(to * 30 + 0.5); ++step) {
      app.now = step / 30.0;
      app.RenderFrame();
    }
    EXPECT_EQ(device->Count("BeginScene"), device->Count("Present"));
    return device->Count("Present");
  };
  EXPECT_EQ(framesBetween(0.0, 1.0), 1u) << "the first frame of the show phase, then nothing";
  EXPECT_EQ(framesBetween(1.1, 2.0), 0u);
  app.HandleMessage(nullptr, WM_PAINT, 0, 0);
  EXPECT_EQ(framesBetween(2.1, 2.5), 1u) << "an expose draws the frame again, once";
  device->SetCooperativeLevel(D3DERR_DEVICENOTRESET);
  EXPECT_EQ(framesBetween(2.6, 2.6), 1u) << "a reset device draws again";
  device->SetCooperativeLevel(D3D_OK);
  EXPECT_EQ(framesBetween(2.7, 2.9), 0u);
  EXPECT_EQ(framesBetween(3.1, 3.9), 25u) << "every frame of the fade";
  EXPECT_EQ(framesBetween(4.5, 6.0), 46u) << "a slide with an animated object draws every frame";
  app.CloseDevices();
  app.Cleanup();
  fs::remove_all(dir);
}

}  // namespace
