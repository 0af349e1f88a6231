/*
 * Drives a slide show through chosen times on a recording device and checks the current slide, the
 * overlay's darkness and the order of calls on layers and objects. Time enters through the
 * argument of Update, so nothing here waits. The fixture makes a device and a resource manager
 * current, and its spy layers and probes write to one shared log, which tests clear after their
 * set-up to see just the calls they are about. Probes have to be added to a slide before it is
 * built, because building uses the constructors up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "document/archive.h"
#include "document/doc_res_manager.h"
#include "platform/d3d9/recording_device.h"
#include "slideshow/slide_show.h"
#include "tests/slideshow/probes.h"

using namespace vellumine::test;
using ::testing::ElementsAre;

namespace {

struct SlideShow : ::testing::Test {
  void SetUp() override {
    device = CreateRecordingDevice(640, 480);
    CurrentDevice = device;
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
  }
  // The show is a member and would outlive this method, so its slides are let go here, while the
  // manager and the device still exist. The current slide holds a reference of its own and has to
  // be dropped as well.
  void TearDown() override {
    root.slides.clear();
    root.currentSlide = CountedRef<DS_SlideContainer>();
    manager.reset();
    CurrentDevice = nullptr;
    device->Release();
  }

  // A slide with the given durations whose layer logs as "slide<i>".
  DS_SlideContainer* AddSlide(unsigned fadeIn = 1, unsigned fadeOut = 1, unsigned show = 10) {
    auto* slide = new DS_SlideContainer;
    slide->fadeInTime = fadeIn;
    slide->fadeOutTime = fadeOut;
    slide->showTime = show;
    // The size is read before the slide is added, so the first layer is "slide0".
    slide->light = CountedRef<DS_2D_Light>(new SpyLayer(&log, "slide" + std::to_string(root.slides.size())));
    // The list takes the reference; the pointer returned is good for as long as the slide stays in
    // it.
    root.slides.emplace_back(slide);
    return slide;
  }

  // Compares by identity. The result is -1 before the first update, when no slide is current.
  int CurrentIndex() const {
    for (size_t i = 0; i < root.slides.size(); ++i)
      if (root.slides[i].Get() == root.currentSlide.Get()) return int(i);
    return -1;
  }

  // The overlay's alpha byte; the four corners always agree, and the colour stays black.
  int OverlayAlpha() {
    // EXPECT does not leave the function, so each null check is repeated as a return. -1 can never
    // equal an alpha byte, so the caller's comparison fails too.
    EXPECT_NE(root.fadeOverlay, nullptr);
    if (!root.fadeOverlay) return -1;
    ColourVertex2D* v = root.fadeOverlay->LockVertices();
    EXPECT_NE(v, nullptr);
    if (!v) return -1;
    uint32_t first = v[0].color;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].color, first) << "corner " << i;
    root.fadeOverlay->UnlockVertices();
    EXPECT_EQ(first & 0x00FFFFFFu, 0u);
    // The alpha is the top byte: 0x7F000000 gives 127.
    return int(first >> 24);
  }

  RecordingDevice* device = nullptr;
  std::unique_ptr<DS_DocResManager> manager;
  DS_SlideShow_Light root;
  CallLog log;
};

// One update and the state expected right after it. Steps share one show, so each builds on those
// before it.
struct Step {
  float time;
  int slide;        // index of the current slide after the update
  // Compared exactly: it is the time of the update that started the slide, or for the very first
  // slide that time less its fade-in.
  float start;      // slideStartTime
  int alpha;        // overlay alpha byte
  unsigned next;    // nextSlideIndex
};

void RunSteps(SlideShow& test, std::initializer_list<Step> steps) {
  for (const Step& s : steps) {
    test.root.Update(s.time);
    EXPECT_EQ(test.CurrentIndex(), s.slide) << "at " << s.time;
    EXPECT_EQ(test.root.slideStartTime, s.start) << "at " << s.time;
    EXPECT_EQ(test.OverlayAlpha(), s.alpha) << "at " << s.time;
    EXPECT_EQ(test.root.nextSlideIndex, s.next) << "at " << s.time;
  }
}

// A slide lasts 1 + 10 + 1 = 12 s. The first one starts at 100 but counts from 99, as if its
// fade-in were over, so its fade-out runs from 110 to 111. The switch needs more than 12 s: 111 -
// 99 is exactly 12 and stays, 111.2 goes over.
TEST_F(SlideShow, TwoSlidesWithDefaultsFadeOutSwitchStrictlyLaterAndFadeIn) {
  AddSlide();
  AddSlide();
  RunSteps(*this, {
                      {100.0f, 0, 99.0f, 0, 1},     // starts fully visible
                      {110.5f, 0, 99.0f, 127, 1},   // half way out: trunc(0.5 * 255)
                      {111.0f, 0, 99.0f, 255, 1},   // exactly the total: no switch yet
                      {111.2f, 1, 111.2f, 255, 0},  // switched, opaque at the start
                      {111.7f, 1, 111.2f, 127, 0},  // half way in
                      {112.2f, 1, 111.2f, 0, 0},    // fully visible
                  });
}

// Updates 12.5 s apart exceed the 12 s a slide lasts, so each one after the first switches. After
// index 2 the next index wraps to 0.
TEST_F(SlideShow, ThreeSlidesCycleInListOrderAndWrap) {
  for (int i = 0; i < 3; ++i) AddSlide();
  RunSteps(*this, {
                      {0.0f, 0, -1.0f, 0, 1},
                      {12.5f, 1, 12.5f, 255, 2},
                      {25.0f, 2, 25.0f, 255, 0},
                      {37.5f, 0, 37.5f, 255, 1},
                      {50.0f, 1, 50.0f, 255, 2},
                  });
  // Each switch laid out and restored the new slide's layer, in that order.
  std::vector<std::string> starts;
  // rfind with position 0 tests for a prefix. Updates and other calls are left out, so the five
  // starts leave two entries each.
  for (const std::string& entry : log)
    if (entry.rfind("Resize", 0) == 0 || entry.rfind("RestoreDeviceObjects", 0) == 0) starts.push_back(entry);
  EXPECT_THAT(starts, ElementsAre("Resize 640x480 slide0", "RestoreDeviceObjects slide0", "Resize 640x480 slide1",
                                  "RestoreDeviceObjects slide1", "Resize 640x480 slide2",
                                  "RestoreDeviceObjects slide2", "Resize 640x480 slide0",
                                  "RestoreDeviceObjects slide0", "Resize 640x480 slide1",
                                  "RestoreDeviceObjects slide1"));
}

// The first slide lasts 0 + 2 + 0 = 2 s. At 12.5 it is over and the second slide starts, but the
// alpha still comes from the old durations: with no fade-in that is 0, where the new slide's own 1
// s fade-in would give 255. At 13.0 the new durations hold, and half of that fade-in gives 127.
TEST_F(SlideShow, ZeroFadeInAndShowSwitchAfterTheFadeOutAndKeepTheOldDurationsForThatUpdate) {
  AddSlide(0, 2, 0);
  AddSlide();
  RunSteps(*this, {
                      {10.0f, 0, 10.0f, 0, 1},    // no fade-in: visible at once
                      {11.0f, 0, 10.0f, 127, 1},  // half of the 2 s fade-out
                      {12.0f, 0, 10.0f, 255, 1},
                      {12.5f, 1, 12.5f, 0, 0},    // the first slide's (0, 2, 0) still apply
                      {13.0f, 1, 12.5f, 127, 0},  // now the second slide's fade-in
                  });
}

TEST_F(SlideShow, OneSlideIsShownForeverWithoutFadeOrRestart) {
  AddSlide();
  // The times run far beyond the 12 s of the slide, where a second slide would have taken over.
  for (float t : {0.0f, 5.0f, 12.5f, 13.0f, 100.0f, 1000.0f}) {
    root.Update(t);
    EXPECT_EQ(CurrentIndex(), 0);
    EXPECT_EQ(OverlayAlpha(), 0) << t;
  }
  // One layout and one restore show that the slide was started once, while every update still
  // reached its layer.
  EXPECT_EQ(std::count(log.begin(), log.end(), "Resize 640x480 slide0"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "RestoreDeviceObjects slide0"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Update slide0"), 6);
}

TEST_F(SlideShow, OverlayCoversTheBackBufferTransparentBlack) {
  AddSlide();
  // The first slide counts from 3 - 1 = 2, so its fade-in is already complete and the overlay is
  // fully transparent.
  root.Update(3.0f);
  ASSERT_NE(root.fadeOverlay, nullptr);
  ColourVertex2D* v = root.fadeOverlay->LockVertices();
  ASSERT_NE(v, nullptr);
  // Screen coordinates with y downwards: bottom left, top left, bottom right, top right. The size
  // is that of the device made in SetUp.
  const float expected[4][2] = {{0, 480}, {0, 0}, {640, 480}, {640, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, expected[i][0]);
    EXPECT_EQ(v[i].y, expected[i][1]);
    EXPECT_EQ(v[i].z, 0.0f);
    EXPECT_EQ(v[i].rhw, 1.0f);
    EXPECT_EQ(v[i].color, 0x00000000u);
  }
  root.fadeOverlay->UnlockVertices();
}

TEST_F(SlideShow, NothingHappensWithoutSlidesOrBeforeTheFirstUpdate) {
  root.Draw();
  root.RestoreDeviceObjects();
  root.InvalidateDeviceObjects();
  root.Update(1.0f);
  root.Draw();
  // The overlay comes with the first slide's start, so an empty show must not create one even when
  // updated.
  EXPECT_EQ(root.fadeOverlay, nullptr);
  EXPECT_TRUE(device->Calls().empty());

  AddSlide();
  root.Draw();  // a slide, but no update yet
  root.RestoreDeviceObjects();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(device->Calls().empty());
}

// Slides that are not current need no restore here, since a switch restores the slide it starts.
// The third slide has not been started, so its layer is resized to 0x0, while the other two keep
// the back buffer's size.
TEST_F(SlideShow, DeviceResetInvalidatesEverySlideAndRestoresOnlyTheCurrentOne) {
  AddSlide();
  AddSlide();
  AddSlide();
  root.Update(0.0f);
  root.Update(12.5f);  // the second slide is current
  // Drops the calls made by the build-up to the second slide.
  log.clear();
  root.InvalidateDeviceObjects();
  root.RestoreDeviceObjects();
  root.SetStretchAll(true);
  EXPECT_THAT(log, ElementsAre("InvalidateDeviceObjects slide0", "InvalidateDeviceObjects slide1",
                               "InvalidateDeviceObjects slide2", "RestoreDeviceObjects slide1",
                               "SetStretch 1 slide0", "Resize 640x480 slide0", "SetStretch 1 slide1",
                               "Resize 640x480 slide1", "SetStretch 1 slide2", "Resize 0x0 slide2"));
}

// ---- Slides: build, update and drawing order ----

void AddProbes(DS_SlideContainer& slide, int count, bool needsFrame = false) {
  for (int i = 0; i < count; ++i) {
    auto constructor = std::make_unique<ProbeConstructor>();
    // Named by the position in the slide and not by i, so that repeated calls carry on: three
    // calls adding one probe each give pa, pb and pc, with values 100, 101 and 102.
    constructor->name = u"p" + std::u16string(1, char16_t(u'a' + slide.constructors.size()));
    constructor->value = int32_t(100 + slide.constructors.size());
    constructor->needsFrame = needsFrame;
    slide.constructors.push_back(std::move(constructor));
  }
}

TEST_F(SlideShow, BuildingASlideTurnsEveryConstructorIntoARenderObject) {
  DS_SlideContainer* slide = AddSlide();
  // The counter is shared by all tests, so only the difference from here counts.
  const int before = ProbeConstructor::live;
  AddProbes(*slide, 13);
  slide->BuildRenderObjects();
  EXPECT_TRUE(slide->constructors.empty());
  ASSERT_EQ(slide->renderObjects.size(), 13u);
  EXPECT_EQ(ProbeConstructor::live, before + 13);  // only the render objects' copies are left
  for (size_t i = 0; i < 13; ++i) {
    auto* owner = dynamic_cast<ProbeConstructor*>(slide->renderObjects[i]->owner);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->value, int32_t(100 + i));  // in constructor order
  }
  // Building gives the layer a 1x1 size; the back buffer's size follows when the slide starts.
  EXPECT_THAT(log, ElementsAre("CreateDeviceObjects slide0", "Resize 1x1 slide0"));
}

// The first write takes the constructors, the second the owners kept by the render objects. Equal
// bytes mean that a built slide can be saved without loss.
TEST_F(SlideShow, ABuiltSlideWritesItsRenderObjectsOwnersAsTheConstructorsItWasReadWith) {
  DS_SlideContainer* slide = AddSlide(2, 3, 4);
  slide->name.value = u"Slide 0";
  AddProbes(*slide, 3);
  std::vector<uint8_t> before, after;
  DS_IOF_W writeBefore(before);
  slide->Write(writeBefore);
  slide->BuildRenderObjects();
  DS_IOF_W writeAfter(after);
  slide->Write(writeAfter);
  EXPECT_EQ(after, before);

  ResourceBuffer buffer(after.data(), after.size());
  DS_IOF_R<ResourceBuffer> reader(&buffer);
  std::unique_ptr<DS_SlideContainer> read(ReadRegisteredItem(SlideRegistry(), reader));
  ASSERT_NE(read, nullptr);
  // Nothing left over means the reader consumed exactly what was written.
  EXPECT_EQ(buffer.Remaining(), 0u);
  ASSERT_EQ(read->constructors.size(), 3u);
  EXPECT_EQ(static_cast<ProbeConstructor*>(read->constructors[2].get())->value, 102);
}

TEST_F(SlideShow, UpdateReachesTheLayerThenTheRenderObjectsFrontToBack) {
  DS_SlideContainer* slide = AddSlide();
  AddProbes(*slide, 2);
  slide->BuildRenderObjects();
  // The render objects exist only after the build, so their log is attached here.
  for (auto& object : slide->renderObjects) static_cast<ProbeObject*>(object.Get())->log = &log;
  log.clear();
  root.Update(2.0f);
  EXPECT_THAT(log, ElementsAre("Resize 640x480 slide0", "RestoreDeviceObjects slide0", "Update slide0",
                               "Update pa 2.000000", "Update pb 2.000000"));
}

// Whether the objects or the layer need the frame offscreen, and the calls one draw must then
// make.
struct DrawCase {
  const char* what;
  std::vector<bool> needsFrame;  // per render object, in list order
  bool layerNeedsOffscreen;
  std::vector<std::string> expected;
};

class SlideDraw : public SlideShow, public ::testing::WithParamInterface<DrawCase> {};

// Objects draw in reverse list order. If one needs the frame, drawing starts offscreen and stays
// there until the last object that needs it is about to draw.
TEST_P(SlideDraw, CountsFrameUsersAndDrawsObjectsLastToFirst) {
  const DrawCase& c = GetParam();
  DS_SlideContainer* slide = AddSlide();
  static_cast<SpyLayer*>(slide->light.Get())->needsOffscreen = c.layerNeedsOffscreen;
  // Added one at a time so that each probe gets its own flag.
  for (bool needs : c.needsFrame) AddProbes(*slide, 1, needs);
  slide->BuildRenderObjects();
  for (auto& object : slide->renderObjects) static_cast<ProbeObject*>(object.Get())->log = &log;
  // Draw does nothing until an update has made a slide current.
  root.Update(0.0f);
  log.clear();
  root.Draw();
  EXPECT_EQ(log, c.expected);
}

// With {true, false, true}, pc and pb draw offscreen and the frame ends just before pa, the last
// of the two users. When the layer itself needs the frame, no EndOffscreen comes before
// FinishFrame.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlideDraw,
    ::testing::Values(
        DrawCase{"NoFrameUsers", {false, false}, false,
                 {"DrawBackground slide0", "Accept pb", "Accept pa", "FinishFrame slide0", "DrawColourQuad slide0"}},
        DrawCase{"OneFrameUser", {true}, false,
                 {"BeginOffscreen slide0", "DrawBackground slide0", "EndOffscreen 0 slide0", "Accept pa",
                  "FinishFrame slide0", "DrawColourQuad slide0"}},
        DrawCase{"TwoFrameUsers", {true, false, true}, false,
                 {"BeginOffscreen slide0", "DrawBackground slide0", "Accept pc", "Accept pb", "EndOffscreen 0 slide0",
                  "Accept pa", "FinishFrame slide0", "DrawColourQuad slide0"}},
        DrawCase{"LayerPostProcessesTheFrame", {true}, true,
                 {"BeginOffscreen slide0", "DrawBackground slide0", "Accept pa", "FinishFrame slide0",
                  "DrawColourQuad slide0"}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
