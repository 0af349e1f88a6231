/*
 * Checks the parameter types that hold a value and tell a list of controllers when it changes. Set
 * compares, stores and then calls the controllers in attachment order, while NotifyChanged leaves
 * out the one named as source. Undo capture and scaled outputs hang on that same list: the undo
 * controller comes first, then the parameter observing itself, then controllers attached later,
 * which therefore see a current output. The last part tests hit-testing of rectangles through the
 * global picture placement, which its fixture saves and restores. Destroying a parameter detaches
 * its controllers, so tests declare controllers before the parameters that list them.
 */
#include "params/media_param.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "document/current.h"

namespace {

// Records every notification it receives, in a log shared by several recorders so that the
// order across controllers is visible.
struct Notification {
  int recorder;
  MediaControl* source;
  // Lets whole logs be compared at once, so one expectation covers the number, order and source of
  // the notifications.
  friend bool operator==(const Notification&, const Notification&) = default;
};

class Recorder : public MediaControl {
 public:
  // The log is borrowed, not owned, and must outlive the recorder's last notification.
  Recorder(int id, std::vector<Notification>* log) : id(id), log(log) {}
  void OnChanged(MediaControl* source) override { log->push_back({id, source}); }
  // Sets a flag and nothing else, so a test can read it after the parameter is gone.
  void Detach() override { detached = true; }

  int id;
  std::vector<Notification>* log;
  bool detached = false;
};

// ---------------------------------------------------------------------------------------------
// Set and NotifyChanged

TEST(MediaParamTest, SetNotifiesOnlyOnChangeInAttachmentOrder) {
  std::vector<Notification> log;
  Recorder a(1, &log), b(2, &log), c(3, &log);  // outlive the parameter, which detaches them
  MediaParamTB<uint32_t> param(7);
  // Attached as b, a, c so that attachment order differs from both the ids and the declaration
  // order. The log must then read 2, 1, 3.
  param.AttachControl(&b);
  param.AttachControl(&a);
  param.AttachControl(&c);

  // Setting the value already held is not a change and reaches no controller.
  param.Set(7);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(param.value, 7u);

  param.Set(8);
  EXPECT_EQ(param.value, 8u);
  EXPECT_EQ(log, (std::vector<Notification>{{2, nullptr}, {1, nullptr}, {3, nullptr}}));
}

TEST(MediaParamTest, NotifyChangedSkipsTheSourceOnly) {
  std::vector<Notification> log;
  Recorder a(1, &log), b(2, &log), c(3, &log);
  MediaParamTB<int> param(0);
  for (Recorder* r : {&a, &b, &c}) param.AttachControl(r);
  // b is the source and is left out, while a and c are told that b caused the change. A controller
  // that changes the value itself can use this to avoid being called back.
  param.NotifyChanged(&b);
  EXPECT_EQ(log, (std::vector<Notification>{{1, &b}, {3, &b}}));
}

TEST(MediaParamTest, SetComparesWholeValuesOfEveryKind) {
  std::vector<Notification> log;
  Recorder r(1, &log);

  MediaParamTB<POINT> point(POINT{3, 4});
  point.AttachControl(&r);
  point.Set(POINT{3, 4});
  point.Set(POINT{3, 5});
  // The two effective changes differ from the previous point in one coordinate each, so a
  // comparison that looked at x or y alone would miss one.
  point.Set(POINT{4, 5});

  MediaParamTB<ds_string> text(u"Slide 0");
  text.AttachControl(&r);
  text.Set(u"Slide 0");
  text.Set(u"slide 0");

  // Two changes from the point and one from the text, whose new value differs in letter case
  // alone. Repeating an equal value added nothing.
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(point.value, (POINT{4, 5}));
  EXPECT_EQ(text.value, u"slide 0");
}

TEST(MediaParamTest, DetachControlRemovesEveryEntryAndAttachAllowsDuplicates) {
  std::vector<Notification> log;
  Recorder a(1, &log), b(2, &log);
  MediaParamTB<int> param(0);
  param.AttachControl(&a);
  param.AttachControl(&b);
  param.AttachControl(&a);
  param.Set(1);
  EXPECT_EQ(log, (std::vector<Notification>{{1, nullptr}, {2, nullptr}, {1, nullptr}}));

  // One call removes both entries of a, leaving b. A leftover duplicate would still be called
  // after its owner believed it detached.
  param.DetachControl(&a);
  EXPECT_EQ(param.controllers, std::vector<MediaControl*>{&b});
}

TEST(MediaParamTest, DestructorDetachesEveryControllerWithoutDestroyingIt) {
  std::vector<Notification> log;
  Recorder a(1, &log), b(2, &log);
  {
    MediaParamTB<int> param(0);
    param.AttachControl(&a);
    param.AttachControl(&b);
  }
  EXPECT_TRUE(a.detached);
  EXPECT_TRUE(b.detached);
  // Destruction goes through Detach and not through OnChanged, so controllers are not asked to
  // read a parameter that is going away.
  EXPECT_TRUE(log.empty());
}

// A callback that takes another controller off the list mid-round: the one taken off must not
// be called any more (it may already be gone).
TEST(MediaParamTest, ControllerDetachedByEarlierCallbackIsNotCalled) {
  std::vector<Notification> log;
  Recorder late(2, &log);
  struct Remover : MediaControl {
    MediaParamTB<int>* param;
    MediaControl* victim;
    // Changes the list while NotifyChanged is still working through it, so the notifying loop must
    // tolerate removal during a round.
    void OnChanged(MediaControl*) override { param->DetachControl(victim); }
  } remover;
  MediaParamTB<int> param(0);
  remover.param = &param;
  remover.victim = &late;

  // The remover has to come first. Set(1) calls it, it takes late off the list, and the round must
  // end without reaching late. Attached the other way round, late would be called before its
  // removal.
  param.AttachControl(&remover);
  param.AttachControl(&late);
  param.Set(1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(param.controllers, std::vector<MediaControl*>{&remover});
}

// ---------------------------------------------------------------------------------------------
// MediaParamT

TEST(MediaParamTTest, CarriesAnUndoControllerThatFollowsEveryValue) {
  MediaParamT<uint32_t> param(10);
  // Fatal because the remaining checks make sense only if the parameter's own undo controller is
  // the one entry in the list.
  ASSERT_EQ(param.controllers, std::vector<MediaControl*>{&param.undo});
  EXPECT_EQ(param.undo.parameter, &param);
  EXPECT_EQ(param.undo.captured, 10u);
  EXPECT_TRUE(param.undo.history.empty());

  // The undo controller sits in the ordinary list, so Set updates the captured value through the
  // same notification that others receive.
  param.Set(11);
  EXPECT_EQ(param.undo.captured, 11u);
}

TEST(MediaParamTTest, AssigningAValueCapturesWithoutNotifying) {
  std::vector<Notification> log;
  Recorder r(1, &log);
  MediaParamT<int> param(1);
  param.AttachControl(&r);

  // Assignment bypasses the list: value and captured both become -5, but r hears nothing. Code
  // that needs listeners to react must use Set.
  param = -5;
  EXPECT_EQ(param.value, -5);
  EXPECT_EQ(param.undo.captured, -5);
  EXPECT_TRUE(log.empty());
}

TEST(MediaParamTTest, CopyTakesTheValueAndAFreshControllerList) {
  std::vector<Notification> log;
  Recorder r(1, &log);
  MediaParamT<int> original(3);
  original.AttachControl(&r);

  MediaParamT<int> copy(original);
  EXPECT_EQ(copy.value, 3);
  ASSERT_EQ(copy.controllers, std::vector<MediaControl*>{&copy.undo});
  EXPECT_EQ(copy.undo.parameter, &copy);
  EXPECT_EQ(copy.undo.captured, 3);

  // The recorder stays silent because it belongs to the original's list, and the two undo
  // controllers now hold different values, 3 and 4.
  copy.Set(4);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(original.undo.captured, 3);
  EXPECT_EQ(copy.undo.captured, 4);

  original.Set(9);
  copy = original;  // value only: the copy keeps its own list
  EXPECT_EQ(copy.value, 9);
  EXPECT_EQ(copy.controllers, std::vector<MediaControl*>{&copy.undo});
  // The single entry comes from original.Set(9); the assignment to the copy added none.
  EXPECT_EQ(log.size(), 1u);
}

TEST(MediaParamTTest, ColourIsAnEditableThirtyTwoBitValue) {
  MediaColor colour(0x00FF8040u);
  EXPECT_EQ(colour.value, 0x00FF8040u);
  colour = 0xFFFFFFFFu;
  EXPECT_EQ(colour.undo.captured, 0xFFFFFFFFu);
  MediaColor copy(colour);
  EXPECT_EQ(copy.value, 0xFFFFFFFFu);
  EXPECT_EQ(copy.undo.parameter, &copy);
}

// ---------------------------------------------------------------------------------------------
// UINTSclaleTo, MediaFloat, MediaSpeedParam

struct ByteScaleCase {
  uint32_t value;
  float scale;
  float offset;
  unsigned char expected;
};

// GoogleTest finds this by argument lookup and uses it in failure messages. The cast to int prints
// the expected byte as a number instead of a character.
void PrintTo(const ByteScaleCase& c, std::ostream* os) {
  *os << c.value << " * " << c.scale << " + " << c.offset << " -> " << int(c.expected);
}

class ByteScaleTest : public testing::TestWithParam<ByteScaleCase> {};

TEST_P(ByteScaleTest, KeepsTheLowEightBitsOfTheTruncatedResult) {
  const ByteScaleCase& c = GetParam();
  // Built at 0, then set: both the constructor's and the notification's computation count.
  UINTSclaleTo<unsigned char> fresh(c.value, c.scale, c.offset);
  EXPECT_EQ(fresh.output, c.expected);

  // The starting value must differ from the case's value, or Set would see no change and skip the
  // recomputation. A case with value 0 therefore starts from 1.
  UINTSclaleTo<unsigned char> param(c.value == 0 ? 1 : 0, c.scale, c.offset);
  param.Set(c.value);
  EXPECT_EQ(param.output, c.expected);
}

// Worked by hand in single precision: -2.55f * 50 rounds to -127.5, + 255 = 127.5 -> 127;
// -2.55f * 100 rounds to -255 -> 0; 3 * 100 = 300 -> 300 & 0xFF = 44.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteScaleTest,
    testing::Values(ByteScaleCase{0, -2.55f, 255.0f, 255}, ByteScaleCase{100, -2.55f, 255.0f, 0},
                    ByteScaleCase{50, -2.55f, 255.0f, 127}, ByteScaleCase{100, 3.0f, 0.0f, 44},
                    ByteScaleCase{256, 1.0f, 0.0f, 0}, ByteScaleCase{0, 1.0f, -1.0f, 255},
                    ByteScaleCase{1, -1.5f, 0.0f, 255},       // -1.5 truncates toward zero: -1
                    ByteScaleCase{1, 0.9f, 0.0f, 0},          // 0.9 -> 0
                    ByteScaleCase{0x7FFFFF80u, 1.0f, 0.0f, 0x80},  // 2^31 - 128 is a float: kept
                    ByteScaleCase{0x7FFFFFC0u, 1.0f, 0.0f, 0},     // rounds to 2^31: INT32_MIN
                    ByteScaleCase{0xFFFFFFFFu, -1.0f, 0.0f, 0}),  // -2^32: INT32_MIN
    [](const testing::TestParamInfo<ByteScaleCase>& info) {
      // Parameter names must be unique within the suite. Values such as 0, 1 and 100 occur in more
      // than one case, so the index is part of the name.
      return "case" + std::to_string(info.index) + "_value" + std::to_string(info.param.value);
    });

TEST(ScaleTest, OwnerRecomputesAfterChangingScaleAndAssignmentKeepsOutputCurrent) {
  UINTSclaleTo<unsigned char> alpha(50);
  EXPECT_EQ(alpha.output, 50);
  alpha.scale = -2.55f;
  alpha.offset = 255.0f;
  EXPECT_EQ(alpha.output, 50);  // nothing watches scale and offset
  // Called by hand because writing scale or offset sends no notification; until then the output
  // still reflects the old factors.
  alpha.OnChanged(nullptr);
  EXPECT_EQ(alpha.output, 127);

  // Assignment does not notify, yet the output must follow: 100 * -2.55 + 255 gives 0, and the
  // undo controller captures 100.
  alpha = 100;
  EXPECT_EQ(alpha.output, 0);
  EXPECT_EQ(alpha.undo.captured, 100u);
}

TEST(ScaleTest, ObservesItselfAfterItsUndoControllerAndBeforeLaterControllers) {
  struct Reader : MediaControl {
    // Filled in later, because the reader has to be declared before the parameter in order to
    // outlive it.
    UINTSclaleTo<float>* param = nullptr;
    float seen = 0;
    void OnChanged(MediaControl*) override { seen = param->output; }
  } reader;
  UINTSclaleTo<float> param(4, 0.5f, 1.0f);
  ASSERT_EQ(param.controllers.size(), 2u);
  EXPECT_EQ(param.controllers[0], &param.undo);
  // The parameter is its own second controller. The cast selects its MediaControl base, the
  // pointer type the list holds.
  EXPECT_EQ(param.controllers[1], static_cast<MediaControl*>(&param));
  EXPECT_EQ(param.parameter, &param);
  EXPECT_EQ(param.output, 3.0f);

  // A controller attached later sees the output already recomputed.
  reader.param = &param;
  param.AttachControl(&reader);
  param.Set(10);
  // 10 * 0.5 + 1 = 6. Had the reader been called before the parameter's own recomputation, it
  // would have seen the old output, 3.
  EXPECT_EQ(reader.seen, 6.0f);
}

TEST(ScaleTest, FloatOutputIsTheSinglePrecisionResult) {
  const float scale = 0.1f, offset = 0.3f;
  // 16777217 is 2^24 + 1, which a float cannot hold, so it rounds to 16777216 before scaling;
  // 0xFFFFFFFF likewise rounds up to 2^32.
  for (uint32_t value : {0u, 1u, 7u, 1000u, 16777217u, 0xFFFFFFFFu}) {
    // The product is stored as a float before the offset is added, so the expected value is
    // rounded after each step. The comparison below is exact, and one wider calculation could
    // differ in the last bit.
    const float product = static_cast<float>(value) * scale;
    const float expected = product + offset;
    UINTSclaleTo<float> scaled(value, scale, offset);
    MediaFloat<uint32_t> floating(value, scale, offset);
    EXPECT_EQ(scaled.output, expected) << value;
    EXPECT_EQ(floating.output, expected) << value;
  }
}

TEST(ScaleTest, CopyObservesItselfNotTheOriginal) {
  UINTSclaleTo<unsigned char> original(10, 2.0f, 1.0f);
  UINTSclaleTo<unsigned char> copy(original);
  // A back pointer taken over from the original would tie the copy to the wrong object, so it must
  // point at the copy itself.
  EXPECT_EQ(copy.parameter, &copy);
  EXPECT_EQ(copy.output, 21);
  ASSERT_EQ(copy.controllers.size(), 2u);
  EXPECT_EQ(copy.controllers[1], static_cast<MediaControl*>(&copy));
  copy.Set(20);
  // 20 * 2 + 1 = 41, while the original keeps 10 * 2 + 1 = 21.
  EXPECT_EQ(copy.output, 41);
  EXPECT_EQ(original.output, 21);

  MediaFloat<uint32_t> floatOriginal(3, 2.0f, 0.0f);
  MediaFloat<uint32_t> floatCopy(floatOriginal);
  floatCopy.Set(5);
  EXPECT_EQ(floatCopy.output, 10.0f);
  EXPECT_EQ(floatOriginal.output, 6.0f);
}

TEST(SpeedTest, AdvanceLimitsForwardStepsToAFifthOfASecond) {
  MediaSpeedParam speed(2);
  ASSERT_EQ(speed.output, 2.0f);

  // Independent model: dt in single precision, forward dt capped at 0.2f.
  float lastTime = 0.0f, phase = 0.0f;
  // From 0.05 to 1.05 a full second passes, which is cut to 0.2 and gives a step of 0.4. Going
  // back from 1.0 to 0.0 is not cut and gives -2.0.
  const float times[] = {0.05f, 1.05f, 1.10f, 1.0f, 0.0f};
  const double roughSteps[] = {0.1, 0.4, 0.1, -0.2, -2.0};
  for (size_t i = 0; i < std::size(times); ++i) {
    float dt = times[i] - lastTime;
    if (dt > 0.2f) dt = 0.2f;
    const float step = 2.0f * dt;
    phase += step;
    // Takes the real time even when the step was cut, so the dropped part is not made up on the
    // next call.
    lastTime = times[i];

    speed.Advance(times[i]);
    // Exact equality works because the model performs the same float operations in the same order.
    // The rough steps below guard against the model and the code sharing a mistake.
    EXPECT_EQ(speed.step, step) << i;
    EXPECT_NEAR(speed.step, roughSteps[i], 1e-5) << i;
    EXPECT_EQ(speed.phase, phase) << i;
    EXPECT_EQ(speed.lastTime, times[i]) << i;
    if (i == 2) {
      // After three calls the phase is 0.1 + 0.4 + 0.1.
      EXPECT_NEAR(speed.phase, 0.6, 1e-5);
    }
  }
}

TEST(SpeedTest, FirstAdvanceIsLimitedAndSpeedFollowsTheValue) {
  MediaSpeedParam speed(3, 0.5f, 0.0f);
  EXPECT_EQ(speed.output, 1.5f);
  speed.Advance(100.0f);
  // The last time starts at 0, so a first call at 100 seconds counts as 0.2 and cannot make the
  // phase jump.
  EXPECT_EQ(speed.step, 1.5f * 0.2f);
  speed.Set(4);
  speed.Advance(100.1f);
  // Set(4) raised the speed to 4 * 0.5 = 2. The time difference is written as a subtraction
  // because 100.1f - 100.0f is not exactly 0.1f.
  EXPECT_EQ(speed.step, 2.0f * (100.1f - 100.0f));
}

// ---------------------------------------------------------------------------------------------
// MediaRectangle

class ContainsTest : public testing::Test {
 protected:
  // The placement is shared by the whole process. Restoring it keeps the test of its initial state
  // independent of the order in which tests run.
  void SetUp() override { saved = PicturePlacement; }
  void TearDown() override { PicturePlacement = saved; }

  // Places the picture on the back-buffer rectangle [x0, x1] x [y0, y1].
  static void Place(float scaleX, float scaleY, float x0, float y0, float x1, float y1, uint32_t width,
                    uint32_t height) {
    PicturePlacement.scaleX = scaleX;
    PicturePlacement.scaleY = scaleY;
    // Rows grow downwards, so the bottom corners take y1, the larger value.
    PicturePlacement.quad[0].x = x0, PicturePlacement.quad[0].y = y1;  // bottom-left
    PicturePlacement.quad[1].x = x0, PicturePlacement.quad[1].y = y0;  // top-left
    PicturePlacement.quad[2].x = x1, PicturePlacement.quad[2].y = y1;  // bottom-right
    PicturePlacement.quad[3].x = x1, PicturePlacement.quad[3].y = y0;  // top-right
    PicturePlacement.pictureWidth = width;
    PicturePlacement.pictureHeight = height;
  }

  PicturePlacementRecord saved;
};

TEST_F(ContainsTest, EdgesAreInside) {
  // Scale 1 and a quad as large as the picture make view and picture coordinates equal, which
  // leaves the edge comparison as the one thing under test.
  Place(1.0f, 1.0f, 0.0f, 0.0f, 800.0f, 600.0f, 800, 600);
  // The arguments run left, right, top, bottom, so this spans x 10 to 50 and y 20 to 60.
  const MediaRectangle rect(10, 50, 20, 60);
  struct Case {
    float x, y;
    bool inside;
  };
  for (const Case& c : {Case{10, 20, true}, Case{50, 60, true}, Case{30, 40, true}, Case{9, 20, false},
                        Case{51, 20, false}, Case{10, 19, false}, Case{50, 61, false}, Case{9.5f, 40, false},
                        Case{50.5f, 40, false}}) {
    // 9.5 and 50.5 must be outside. Rounding 9.5 up to 10 or truncating 50.5 to 50 before the
    // comparison would wrongly let them in.
    EXPECT_EQ(rect.Contains(c.x, c.y), c.inside) << c.x << ", " << c.y;
  }
}

// A picture of 800 x 600 fitted into back-buffer columns 100..500 and rows 50..350 of a back
// buffer twice the view's size: view x maps to picture X = 800 * (2x - 100) / 400.
TEST_F(ContainsTest, MapsThroughScaleAndFittedQuad) {
  Place(2.0f, 2.0f, 100.0f, 50.0f, 500.0f, 350.0f, 800, 600);
  const MediaRectangle rect(20, 40, 30, 90);
  struct Case {
    float x, y;
    bool inside;
  };
  // x 55 -> px 110 -> X 20; x 60 -> X 40; y 32.5 -> py 65 -> Y 30; y 47.5 -> Y 90.
  for (const Case& c : {Case{55, 32.5f, true}, Case{60, 47.5f, true}, Case{54.75f, 40, false},
                        Case{60.25f, 40, false}, Case{57, 32.25f, false}, Case{57, 47.75f, false}}) {
    // The outside cases miss by one picture pixel: x 54.75 -> px 109.5 -> X 19, x 60.25 -> X 41, y
    // 32.25 -> py 64.5 -> Y 29, y 47.75 -> Y 91.
    EXPECT_EQ(rect.Contains(c.x, c.y), c.inside) << c.x << ", " << c.y;
  }
}

TEST(PicturePlacementTest, StartsAsTheQuadTemplate) {
  const PicturePlacementRecord& initial = PicturePlacement;  // tests that move it restore it
  // Columns are x, y, z, u, v. Positions all start at the origin, while the texture coordinates
  // already name the corners in the order bottom-left, top-left, bottom-right, top-right.
  const float expected[4][5] = {{0, 0, 1, 0, 1}, {0, 0, 1, 0, 0}, {0, 0, 1, 1, 1}, {0, 0, 1, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    const PlacementVertex& v = initial.quad[i];
    EXPECT_EQ((std::vector<float>{v.x, v.y, v.z, v.u, v.v}),
              (std::vector<float>(expected[i], expected[i] + 5)))
        << i;
  }
  EXPECT_EQ(initial.pictureWidth, 0u);
  EXPECT_EQ(initial.pictureHeight, 0u);
}

TEST(MediaRectangleTest, CopyCarriesTheSixValues) {
  MediaRectangle rect(1, 2, 3, 4, 5, 6);
  MediaRectangle copy(rect);
  EXPECT_EQ((std::vector<int>{copy.left.value, copy.right.value, copy.top.value, copy.bottom.value,
                              copy.centerX.value, copy.centerY.value}),
            (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // The copied edge has an undo controller bound to the copy, whereas the centre value starts with
  // no controllers at all.
  EXPECT_EQ(copy.left.undo.parameter, &copy.left);
  EXPECT_TRUE(copy.centerX.controllers.empty());
}

}  // namespace
