// The --fps overlay without pixels: the per-class accounting over a model frame whose render
// objects take known times, the overlay's lines, the bitmap font and the box it makes; and a
// still slide that draws again once a second while the overlay is shown.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/application.h"
#include "app/render_costs.h"
#include "layers/light_2d.h"
#include "objects/flow.h"
#include "objects/static_object.h"
#include "platform/d3d9/recording_device.h"
#include "slideshow/slide_show.h"
#include "tests/common/bmp_writer.h"
#include "tests/host/fixed_clock.h"
#include "tools/pack.h"

using namespace vellumine;
namespace fs = std::filesystem;

namespace {

// A clock that only the model's render objects move: each call takes the time it is told to.
class ModelClockCosts : public RenderObjectCosts {
 public:
  double Now() override {
    ++reads;
    return now;
  }
  double now = 0;
  int reads = 0;
};

class TimedObject : public DS_ABObj {
 public:
  TimedObject(DS_ABObj_Constructor* constructor, ModelClockCosts& clock, double update, double draw)
      : clock_(clock), update_(update), draw_(draw) {
    owner = constructor;
  }
  void Accept(DS_ABRender&) override { clock_.now += draw_; }
  void DrawPlacementHandles(DS_ABRender&, int) override {}
  void Update(float) override { clock_.now += update_; }
  void RefreshPlacement() override {}

 private:
  ModelClockCosts& clock_;
  double update_, draw_;
};

TEST(Statistics, EachClassIsChargedItsUpdateAndDrawTimePerFrame) {
  ModelClockCosts costs;
  DS_StatObjConstructor statics;
  DS_FlowConstructor flows;
  DS_SlideContainer slide;
  // Two static objects of 1 + 2 ms and one flow of 4 + 0.5 ms a frame.
  slide.renderObjects.emplace_back(new TimedObject(&statics, costs, 0.001, 0.002));
  slide.renderObjects.emplace_back(new TimedObject(&flows, costs, 0.004, 0.0005));
  slide.renderObjects.emplace_back(new TimedObject(&statics, costs, 0.001, 0.002));
  DS_2D_Light layer;

  // Without the meter installed nothing reads a clock.
  slide.Update(0);
  layer.DrawObjects(slide.renderObjects, 0);
  EXPECT_EQ(costs.reads, 0);

  CurrentRenderCostMeter = &costs;
  for (int frame = 0; frame < 4; ++frame) {
    slide.Update(float(frame));
    layer.DrawObjects(slide.renderObjects, 0);
  }
  CurrentRenderCostMeter = nullptr;
  const std::vector<ClassCost> period = costs.EndPeriod(4);
  ASSERT_EQ(period.size(), 2u);
  EXPECT_EQ(period[0].name, "DS_StatObjConstructor");
  EXPECT_NEAR(period[0].millisecondsPerFrame, 6.0, 1e-9);
  EXPECT_EQ(period[1].name, "DS_FlowConstructor");
  EXPECT_NEAR(period[1].millisecondsPerFrame, 4.5, 1e-9);
  EXPECT_TRUE(costs.EndPeriod(4).empty()) << "each period starts empty";

  EXPECT_EQ(StatisticsLines("33.33 fps (640x480x32) (D24S8)", 41.25f, period, 10, 60),
            (std::vector<std::string>{"33.33 fps (640x480x32) (D24S8)", "CPU 41.2 %",
                                      "DS_StatObjConstructor    6.00 ms", "DS_FlowConstructor       4.50 ms"}));
}

TEST(Statistics, LinesFitTheRoomTheyAreGiven) {
  const std::vector<ClassCost> costs = {{"DS_GrassConstructor", 12.345}, {"DS_FogConstructor", 0.5}, {"DS_Rain", 0}};
  struct Case {
    size_t lines, columns;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {1, 40, {"9.50 fps (800x600x32)"}},
      {3, 40, {"9.50 fps (800x600x32)", "CPU 100.0 %", "DS_GrassConstructor   12.35 ms"}},
      // A narrow frame: names lose their ends, costs stay whole.
      {5, 16, {"9.50 fps (800x60", "CPU 100.0 %", "DS_Gr   12.35 ms", "DS_Fo    0.50 ms", "DS_Ra    0.00 ms"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StatisticsLines("9.50 fps (800x600x32)", 100.0f, costs, c.lines, c.columns), c.expected)
        << c.lines << " lines of " << c.columns;
}

TEST(Statistics, TheFontHasADistinctGlyphForEveryPrintableCharacter) {
  std::set<std::vector<uint8_t>> seen;
  for (char c = 0x21; c < 0x7F; ++c) {
    std::vector<uint8_t> rows;
    for (int r = 0; r < kGlyphHeight; ++r) rows.push_back(GlyphRow(c, r));
    EXPECT_NE(rows, std::vector<uint8_t>(kGlyphHeight, 0)) << c;
    for (uint8_t row : rows) EXPECT_EQ(row & ~0x1F, 0) << c;
    EXPECT_TRUE(seen.insert(rows).second) << "'" << c << "' looks like another glyph";
  }
  for (int r = 0; r < kGlyphHeight; ++r) {
    EXPECT_EQ(GlyphRow(' ', r), 0);
    EXPECT_EQ(GlyphRow('\t', r), GlyphRow('?', r)) << "unprintable characters show as '?'";
  }
}

TEST(Statistics, TheBoxHoldsTheTextOnTranslucentBlack) {
  const OverlayImage image = RasteriseOverlay({"1.", "-"});
  // Two columns of 6 texels less the last gap, two lines of 9 less the last gap, and padding.
  ASSERT_EQ(image.width, 2 * 6 - 1 + 8);
  ASSERT_EQ(image.height, 2 * 9 - 2 + 8);
  auto at = [&](int x, int y) { return image.texels[size_t(y * image.width + x)]; };
  // '1': its stem down the middle column; '.': the two-by-two dot at the foot; '-': a bar.
  for (int row = 0; row < 7; ++row) EXPECT_EQ(at(4 + 2, 4 + row), kOverlayText) << row;
  EXPECT_EQ(at(4 + 6 + 1, 4 + 5), kOverlayText);
  EXPECT_EQ(at(4 + 6 + 2, 4 + 6), kOverlayText);
  EXPECT_EQ(at(4 + 6 + 3, 4 + 6), kOverlayBackground);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(at(4 + x, 4 + 9 + 3), kOverlayText) << x;
  int lit = 0;
  for (uint32_t texel : image.texels) {
    EXPECT_TRUE(texel == kOverlayText || texel == kOverlayBackground);
    lit += texel == kOverlayText;
  }
  EXPECT_EQ(lit, 10 + 4 + 5);  // the stem, flag and foot of the 1, the dot, the bar
  EXPECT_EQ(OverlayScale(640, 480), 1);
  EXPECT_EQ(OverlayScale(1920, 1080), 2);
}

using test::FixedClock;

TEST(Statistics, AStillSlideDrawsOnceASecondWhileTheOverlayShows) {
  fs::path dir = fs::temp_directory_path() / ("vellumine-statistics-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  test::WriteBmp24(dir / "still.bmp", 32, 24, [](int, int) { return 0x336699u; });
  std::ofstream(dir / "scene.json") << R"({"slides": [{"showTime": 30, "light": {"picture": "still.bmp"}}]})";
  ASSERT_EQ(pack::Build(dir / "scene.json", dir / "scene.vsd", false), 0);

  FixedClock app;
  app.ShowStatistics(true);
  auto* device = app.PlayOnRecordingDevice((dir / "scene.vsd").string());
  ASSERT_FALSE(app.errorFlag);
  for (int step = 0; step <= 32; ++step) {
    app.now = step / 30.0;
    app.RenderFrame();
  }
  // After the one at step 31 the measurements fall on steps 62, 93 and 124, each more than a
  // second after the one before: those frames, and only those, are drawn, with the overlay.
  device->ClearCalls();
  for (int step = 33; step <= 150; ++step) {
    app.now = step / 30.0;
    app.RenderFrame();
  }
  EXPECT_EQ(device->Count("Present"), 3u);
  EXPECT_EQ(device->Count("DrawPrimitiveUP"), 3u);
  EXPECT_NE(app.CurrentStatisticsLines().front().find(" fps (320x240x32)"), std::string::npos)
      << app.CurrentStatisticsLines().front();
  app.ShowStatistics(false);
  EXPECT_EQ(CurrentRenderCostMeter, nullptr);
  app.CloseDevices();
  app.Cleanup();
  fs::remove_all(dir);
}

}  // namespace
