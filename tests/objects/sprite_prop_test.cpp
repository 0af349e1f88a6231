/*
 * Tests the sprite base class through TestSprite: random draws, clock, placement, birth, colour,
 * edge tests and storage. Expected values are worked by hand or taken from RandModel, which runs
 * beside the real generator and must draw in the same order to stay in step. The generator and
 * PicturePlacement are globals, so a test that draws reseeds first, and one that needs a picture
 * size installs it with PictureSize. The storage tests assemble a document level by level with
 * Stored, read it into a TestSprite and compare the fields, or write it back and compare the
 * bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "document/archive.h"
#include "objects/random.h"
#include "tests/objects/test_sprite.h"

using namespace vellumine::test;

namespace {

// Publishes a picture size for the test's duration.
struct PictureSize {
  PictureSize(uint32_t w, uint32_t h) : saved(PicturePlacement) {
    PicturePlacement.pictureWidth = w;
    PicturePlacement.pictureHeight = h;
  }
  // Puts back the whole record, so the direct writes some tests make to pictureWidth and
  // pictureHeight later on are undone too. As a destructor it also runs when a fatal assertion
  // leaves the test early.
  ~PictureSize() { PicturePlacement = saved; }
  PicturePlacementRecord saved;
};

TEST(Random, FirstDrawsFromTheInitialStateAndRange) {
  vellumine::RandomSeed(vellumine::kInitialRandomSeed);
  // The first draws of the C library's generator of this family.
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int e : expected) EXPECT_EQ(vellumine::Rand(), e);
  // Seed 1 is where a fresh RandModel starts, so the generator and the model now step together,
  // one draw per range.
  vellumine::RandomSeed(1);
  RandModel model;
  for (int i = 0; i < 1000; ++i) {
    // b − a is 1.54 × i + 100, so a stays below b throughout: from (−100, 0) at i = 0 to about
    // (269.63, 1908.09) at i = 999.
    const float a = float(i) * 0.37f - 100.0f, b = float(i) * 1.91f;
    const float got = RandomRange(a, b);
    const float want = model.Range(a, b);
    ASSERT_EQ(got, want) << i;
    ASSERT_GE(got, std::min(a, b) - 1e-3f);
  }
}

// RandomRange(-80, 80) on the fifth and seventh draws, every step rounded to float. A unit
// draw kept in double would round the product to its neighbour one unit lower in both.
TEST(Random, RangeRoundsEveryStepToFloat) {
  vellumine::RandomSeed(vellumine::kInitialRandomSeed);
  // Discards 41, 18467, 6334 and 26500, so that the next draw is the fifth, 19169.
  for (int i = 0; i < 4; ++i) vellumine::Rand();
  // r = 19169: u = 19169 ÷ 32767 = 0.585009308 → 9814828 × 2^-24 (float, in [0.5, 1));
  // b − a = 160; u × 160 = 12268535 × 2^-17 = 93.60149383544922, exact in float;
  // − 80 = 13.60149383544922, exact. (In double: 19169 × 160 ÷ 32767 = 93.6014893 →
  // 12268534 × 2^-17.)
  EXPECT_EQ(RandomRange(-80.0f, 80.0f), 13.601493835449219f);
  vellumine::Rand();  // 15724
  // r = 11478: u = 0.350291452 → 11753831 × 2^-25 (in [0.25, 0.5)); u × 160 =
  // 58769155 × 2^-20 = 14692288.75 × 2^-18 → 14692289 × 2^-18 = 56.046634674072266 (float,
  // in [32, 64)); − 80 = −23.953365325927734, exact. (In double: 56.0466323 → 14692288 × 2^-18.)
  EXPECT_EQ(RandomRange(-80.0f, 80.0f), -23.953365325927734f);
  // Both ends are reachable. State 0xA170F641 steps to 0 (draw 0): u = 0 gives a.
  vellumine::RandomSeed(0xA170F641u);
  EXPECT_EQ(RandomRange(0.1f, 0.7f), 0.1f);
  // State 0xF01BF641 steps to 0x7FFF0000 (draw 32767): u = 1. With 0.1f = 13421773 × 2^-27
  // and 0.7f = 11744051 × 2^-24, b − a = 80530635 × 2^-27 → 10066329 × 2^-24 (rounded down);
  // a + that = 93952405 × 2^-27 = 11744050.625 × 2^-24 → 11744051 × 2^-24 = 0.7f.
  vellumine::RandomSeed(0xF01BF641u);
  EXPECT_EQ(RandomRange(0.1f, 0.7f), 0.7f);
}

TEST(ViewObjCtrl, ClockIsClampedScaledAndAbsolute) {
  TestSprite s;
  struct Case {
    uint32_t speed;
    float time;
    float step;
  } cases[] = {
      {50, 5.0f, 0.2f},     // first update: clamped to 0.2
      {50, 5.1f, 50 * 0.02f * std::fabs(5.1f - 5.0f)},
      {100, 5.2f, 100 * 0.02f * std::fabs(5.2f - 5.1f)},
      {100, 1.0f, 100 * 0.02f * 0.2f},  // backwards jump of 4.2 s: clamped, forwards
      {0, 1.1f, 0.0f},                  // speed 0 freezes
      {50, 1.0f, 50 * 0.02f * std::fabs(1.0f - 1.1f)},  // backwards counts forwards
  };
  // The cases share one sprite and run in order, each measuring time from the one before. The
  // running clock goes 0.2, 0.3, 0.5, 0.9, 0.9, 1.0.
  float clock = 0.0f;
  for (const Case& c : cases) {
    s.speed.value = c.speed;
    s.UpdateClock(c.time);
    clock += c.step;
    EXPECT_FLOAT_EQ(s.step, c.step) << c.time;
    EXPECT_FLOAT_EQ(s.clock, clock) << c.time;
    // The time is recorded unchanged even when the step was clamped or the speed is 0. The last
    // case needs this: its 0.1 s is measured from the 1.1 of the frozen update.
    EXPECT_EQ(s.lastTime, c.time);
  }
}

TEST(ViewObjCtrl, PlacementFollowsThePictureAndTruncates) {
  PictureSize size(1427, 984);
  TestSprite s;
  // Setting a pixel edge also updates its relative value by dividing by the picture size: 1427 ÷
  // 1427 = 1.
  s.placement.right.Set(1427);
  s.placement.bottom.Set(984);
  EXPECT_EQ(s.relLeft, 0.0f);
  EXPECT_EQ(s.relRight, 1.0f);
  EXPECT_EQ(s.relBottom, 1.0f);
  PicturePlacement.pictureWidth = 713;
  PicturePlacement.pictureHeight = 492;
  // A new picture size does not reach the pixel edges by itself. This call recomputes them from
  // the relative values, here 1.0 × 713 and 1.0 × 492.
  s.RefreshPixelPlacement();
  EXPECT_EQ(s.placement.right.value, 713);
  EXPECT_EQ(s.placement.bottom.value, 492);
  EXPECT_EQ(s.PixelRight(), 713.0f);

  // A clone derives pixels from the relative values and takes the truncated ones back.
  PicturePlacement.pictureWidth = 1427;
  // 0.6433 × 1427 is about 917.99, which truncates to 917. Rounding to nearest would give 918, so
  // the value tells the two apart.
  s.relLeft = 0.6433f;
  // Writing value directly goes past the setter, so relLeft keeps 0.6433 while the pixel edge
  // disagrees with it.
  s.placement.left.value = 5;  // pixels are not copied
  std::unique_ptr<DS_BaseSpriteProp> clone(s.Clone());
  EXPECT_EQ(clone->placement.left.value, 917);
  EXPECT_EQ(clone->relLeft, 917.0f / 1427.0f);
  EXPECT_NEAR(clone->relLeft, 0.64261f, 1e-5f);
  // The clone's setters are its own.
  clone->placement.left.Set(0);
  EXPECT_EQ(clone->relLeft, 0.0f);
  EXPECT_EQ(s.relLeft, 0.6433f);

  // The quad is built from the relative values without truncation: its left edge is about 917.99,
  // neither the 917 of the clone nor the 5 stored as the pixel edge. The height is still 492 from
  // the earlier change.
  const QuadTemplate q = s.PlacementQuad();
  const float l = 0.6433f * 1427.0f, r = 1427.0f, t = 0.0f, b = 492.0f;
  EXPECT_EQ(q[0].x, l); EXPECT_EQ(q[0].y, b); EXPECT_EQ(q[1].y, t); EXPECT_EQ(q[2].x, r);
  EXPECT_EQ(q[3].u, 1.0f); EXPECT_EQ(q[3].v, 0.0f); EXPECT_EQ(q[0].z, 1.0f);
  // The point lies inside the placement, about (918.99, 1), and the base still reports no hit.
  EXPECT_FALSE(s.HitTest(l + 1, 1));
}

TEST(ViewObjCtrl, NoPictureAndHostileRelativeValuesStayDefined) {
  PictureSize size(0, 0);
  TestSprite s;
  s.placement.left.Set(30);  // nothing to divide by: the relative value stays
  EXPECT_EQ(s.relLeft, 0.0f);
  // The width is set directly so that the refresh below has a real size to multiply by; NaN and
  // infinity stay what they are. Neither fits an int32, and a plain C++ cast of them is undefined,
  // so the test pins the result to INT32_MIN.
  PicturePlacement.pictureWidth = 100;
  s.relRight = std::numeric_limits<float>::quiet_NaN();
  s.relLeft = std::numeric_limits<float>::infinity();
  s.RefreshPixelPlacement();
  EXPECT_EQ(s.placement.right.value, INT32_MIN);
  EXPECT_EQ(s.placement.left.value, INT32_MIN);
}

TEST(BaseSpriteProp, BirthDrawsInOrder) {
  PictureSize size(640, 480);
  struct Case {
    float imageAspect;
    bool strip;
    uint32_t frames;
    float opacityRate;
  } cases[] = {{0.5f, false, 1, 0.3f}, {2.0f, false, 1, 0.3f}, {0.25f, true, 4, 0.0f}, {1.0f, false, 1, 1.5f}};
  for (const Case& c : cases) {
    TestSprite p;
    p.imageAspect = c.imageAspect;
    p.stripAnimated = c.strip;
    p.stripFrames = c.frames;
    p.opacityRate = c.opacityRate;
    p.scaleMin = 0.5f;
    p.scaleMax = 1.5f;
    p.spriteSize.value = 100;
    p.transparency.Set(40);
    p.colour.value = 0x00332211;
    // Reseeding for each case restarts the generator together with the new model. The three births
    // that follow share one sequence, so a birth that took one draw too many or too few would
    // upset the next.
    vellumine::RandomSeed(1);
    RandModel model;
    for (int i = 0; i < 3; ++i) {
      SpriteState s;
      // A leftover value, to show that a birth clears the motion slots of a reused state.
      s.motion[2] = 9.0f;
      p.InitSpriteBase(s);
      const float scale = model.Range(0.5f, 1.5f);
      // The image aspect is height over width of the whole strip. Multiplying by the frame count
      // gives that of one frame: 0.25 × 4 = 1, a square.
      const float aspect = c.strip ? c.imageAspect * float(c.frames) : c.imageAspect;
      const float half = scale * 100.0f * 0.5f;
      // The longer side gets the full half size and the shorter one is scaled down. At scale 1 the
      // half is 50, so aspect 2 gives 25 by 50. Aspect 1 takes the second branch, with both sides
      // equal.
      const float hw = aspect < 1 ? half : half / aspect, hh = aspect < 1 ? half * aspect : half;
      // The sign is the second draw of a birth, after the scale. Evaluating it before the scale
      // would pair both with the wrong numbers.
      const float velocity = model.Next() % 2 == 0 ? c.opacityRate : -c.opacityRate;
      EXPECT_EQ(s.scale, scale);
      EXPECT_EQ(s.aspect, aspect);
      EXPECT_EQ(s.halfWidth, hw);
      EXPECT_EQ(s.halfHeight, hh);
      EXPECT_EQ(s.opacityVelocity, velocity);
      EXPECT_EQ(s.motion[2], 0.0f);
      EXPECT_EQ(s.x, 100.0f);
      EXPECT_EQ(s.y, 100.0f);
      EXPECT_EQ(s.opacity, 1.0f);
      // alpha trunc(40 × −2.55 + 255) = 153, red from the low byte
      EXPECT_EQ(s.argb, 0x99112233u);
    }
  }
  // With aspect 0.5 and spriteSize 100 at scale 1: 50 by 25; the strip case is square.
  TestSprite p;
  p.spriteSize.value = 100;
  SpriteState s;
  s.scale = 1.0f;
  s.aspect = 0.5f;
  p.SetHalfSizes(s);
  EXPECT_EQ(s.halfWidth, 50.0f);
  EXPECT_EQ(s.halfHeight, 25.0f);
  s.aspect = 2.0f;
  p.SetHalfSizes(s);
  EXPECT_EQ(s.halfWidth, 25.0f);
  EXPECT_EQ(s.halfHeight, 50.0f);
}

TEST(BaseSpriteProp, ColourFromTransparencyAndOpacity) {
  TestSprite p;
  p.colour.value = 0xFF0080FF;  // top byte ignored
  SpriteState s;
  struct Case {
    uint32_t transparency;
    float opacity;
    uint32_t argb;
  } cases[] = {{0, 1.0f, 0xFFFF8000u}, {100, 1.0f, 0x00FF8000u}, {0, 0.5f, 0x7FFF8000u}, {50, 0.5f, 0x3FFF8000u}};
  for (const Case& c : cases) {
    // Transparency goes through Set so that the alpha derived from it follows. Alpha is truncated:
    // 255 × 0.5 = 127.5 gives 0x7F, and 50 % at opacity 0.5 gives about 63.75, so 0x3F. The low
    // colour byte 0xFF becomes red, 0x80 stays green and 0x00 becomes blue.
    p.transparency.Set(c.transparency);
    s.opacity = c.opacity;
    p.SpriteColour(s);
    EXPECT_EQ(s.argb, c.argb) << c.transparency << " " << c.opacity;
  }
  s.opacity = std::numeric_limits<float>::quiet_NaN();
  p.SpriteColour(s);  // the low byte of the processor's INT32_MIN
  EXPECT_EQ(s.argb >> 24, 0u);
}

TEST(BaseSpriteProp, EdgeTestsAndRandomPoints) {
  PictureSize size(1000, 1000);
  TestSprite p;
  p.relLeft = 0.1f;   // 100
  p.relRight = 0.5f;  // 500
  p.relTop = 0.2f;    // 200
  p.relBottom = 0.6f; // 600
  SpriteState s;
  s.halfWidth = -10.0f;  // mirrored sprites keep their extent in the "entirely" tests
  s.halfHeight = 10.0f;
  struct Case {
    float x, y;
    bool left, right, above, below, top, bottom, crossesRight;
  } cases[] = {
      {300, 400, false, false, false, false, false, false, false},
      {89, 400, true, false, false, false, false, false, false},
      {511, 400, false, true, false, false, false, false, true},
      {300, 189, false, false, true, false, true, false, false},
      {300, 205, false, false, false, false, true, false, false},
      {300, 595, false, false, false, false, false, true, false},
      {300, 611, false, false, false, true, false, true, false},
  };
  // The outside cases miss the placement by one pixel: x = 89 reaches 99 against the left edge at
  // 100, and x = 511 starts at 501 against 500. At y = 205 the sprite spans 195 to 215, over the
  // top edge at 200 but not above it. A sprite wholly above still counts as crossing the top, and
  // likewise below and to the right.
  for (const Case& c : cases) {
    s.x = c.x;
    s.y = c.y;
    EXPECT_EQ(p.IsLeftOfPlacement(s), c.left) << c.x << "," << c.y;
    EXPECT_EQ(p.IsRightOfPlacement(s), c.right) << c.x << "," << c.y;
    EXPECT_EQ(p.IsAbovePlacement(s), c.above) << c.x << "," << c.y;
    EXPECT_EQ(p.IsBelowPlacement(s), c.below) << c.x << "," << c.y;
    EXPECT_EQ(p.CrossesTop(s), c.top) << c.x << "," << c.y;
    EXPECT_EQ(p.CrossesBottom(s), c.bottom) << c.x << "," << c.y;
    EXPECT_EQ(p.CrossesRight(s), c.crossesRight) << c.x << "," << c.y;
  }
  // The inset ranges below are written for a positive half width: x from 110 to 490, y from 210 to
  // 590.
  s.halfWidth = 10.0f;
  vellumine::RandomSeed(1);
  RandModel model;
  // Each point takes two draws, x before y, and the second point carries on from the first in the
  // same sequence.
  D3DXVECTOR3 a = p.RandomPointInPlacement();
  EXPECT_EQ(a.x, model.Range(0.1f * 1000.0f, 0.5f * 1000.0f));
  EXPECT_EQ(a.y, model.Range(0.2f * 1000.0f, 0.6f * 1000.0f));
  D3DXVECTOR3 b = p.RandomPointInsetPlacement(s);
  EXPECT_EQ(b.x, model.Range(100.0f + 10.0f, 500.0f - 10.0f));
  EXPECT_EQ(b.y, model.Range(200.0f + 10.0f, 600.0f - 10.0f));
  EXPECT_EQ(b.z, 0.0f);
}

TEST(BaseSpriteProp, NextFrameWrapsAndNeverDividesByZero) {
  TestSprite p;
  p.stripFrames = 4;
  EXPECT_EQ(p.NextFrame(0), 1u);
  EXPECT_EQ(p.NextFrame(3), 0u);
  // A strip of 0 frames is a legal stored value, so the step to the next frame has to cope with it
  // and stay at 0.
  p.stripFrames = 0;
  EXPECT_EQ(p.NextFrame(0), 0u);
}

// ---- stored versions ----

struct Stored {
  // bytes must stay declared before out, because members are initialised in that order and out is
  // built on it.
  std::vector<uint8_t> bytes;
  DS_IOF_W out{bytes};
  // Every class level in a document opens with its name and version, followed by that level's own
  // data.
  void Record(const char16_t* name, uint32_t version) {
    out.WriteString(name);
    out.WriteULong(version);
  }
  // The view part of version w with placement (10, 20, 30, 40) anchored at (15, 35).
  void View(uint32_t w) {
    Record(u"DS_ViewObjCtrl", w);
    for (int32_t v : {10, 20, 30, 40, 15, 35}) out.WriteInt(v);
    for (float f : {0.1f, 0.2f, 0.3f, 0.4f}) out.WriteFloat(f);
    out.WriteBool(true);
    // Speed is stored in the view part only from version 2 on.
    if (w > 1) out.WriteUInt(70);
    Record(u"DS_ABObj_Constructor", 1);
    out.WriteString(u"sprites");
  }
  // The base part of version v up to the images.
  void Head(uint32_t v, uint32_t w) {
    Record(u"DS_BaseSpriteProp", v);
    View(w);
    out.WriteUInt(12);              // count
    // Base parts before version 3 carry the speed themselves. A base of version 3 with a view of
    // version 1 therefore stores none at all.
    if (v < 3) out.WriteUInt(80);   // speed
    out.WriteUInt(32);              // spriteSize
    out.WriteUInt(100);             // transparency
    out.WriteInt(1);                // blendMode
    out.WriteULong(0x00010203);     // colour
    for (float f : {0.5f, 0.25f, 0.75f, 0.8f, 1.2f}) out.WriteFloat(f);
  }
  void Tail(uint32_t stripFrames) {
    out.WriteUInt(7);
    out.WriteFloat(2.5f);
    out.WriteUInt(stripFrames);
    out.WriteFloat(3.0f);
    out.WriteBool(true);
  }
  // Texture and mask as references, a name and a time stamp each. They stand between Head and
  // Tail, where version 1 holds the image data itself.
  void Links() {
    out.WriteString(u"sprite.png");
    out.WriteInt64(11);
    out.WriteString(u"mask.png");
    out.WriteInt64(12);
  }
  std::unique_ptr<TestSprite> Read(size_t* consumed = nullptr) {
    ResourceBuffer buffer(bytes.data(), bytes.size());
    DS_IOF_R<ResourceBuffer> archive(&buffer);
    auto item = std::make_unique<TestSprite>();
    // The bytes start at the base level without a TestSprite record, so its version 1 is passed in
    // by hand.
    item->ReadBody(archive, 1);
    EXPECT_FALSE(archive.Failed());
    if (consumed) *consumed = size_t(archive.Position());
    return item;
  }
};

// Checks what the stored versions have in common. Speed, images, frame count and flips depend on
// the version, so each test checks those itself.
void ExpectCommon(const TestSprite& s) {
  EXPECT_EQ(s.placement.left.value, 10);
  EXPECT_EQ(s.placement.bottom.value, 40);
  EXPECT_EQ(s.placement.centerY.value, 35);
  EXPECT_EQ(s.relLeft, 0.1f);
  EXPECT_EQ(s.relBottom, 0.4f);
  EXPECT_TRUE(s.reservedFlag);
  EXPECT_EQ(s.name, u"sprites");
  EXPECT_EQ(s.count.value, 12u);
  EXPECT_EQ(s.spriteSize.value, 32u);
  EXPECT_EQ(s.transparency.output, 0);  // told: 100 % is alpha 0
  EXPECT_EQ(s.blendMode.value, 1);
  EXPECT_EQ(s.colour.value, 0x00010203u);
  EXPECT_EQ(s.opacityRate, 0.5f);
  EXPECT_EQ(s.scaleMax, 1.2f);
  EXPECT_EQ(s.reservedA, 7u);
  EXPECT_EQ(s.reservedB, 2.5f);
  EXPECT_EQ(s.stripFrameRate, 3.0f);
  EXPECT_TRUE(s.stripAnimated);
}

TEST(BaseSpriteProp, ReadsVersionOneWithInlineImages) {
  Stored doc;
  doc.Head(1, 1);
  // The number of frame images. The mask follows them as one more blob and is not included in the
  // count.
  doc.out.WriteULong(2);
  ModuleFileBlob a, b, mask;
  a.name = u"a.bmp";
  a.data = {1, 2, 3};
  b.name = u"b.bmp";
  b.data = {4};
  mask.name = u"m.bmp";
  mask.data = {5, 6};
  doc.out.WriteLinkedBlob(a);
  doc.out.WriteLinkedBlob(b);
  doc.out.WriteLinkedBlob(mask);
  doc.Tail(0);  // no frames: kept, counted as one
  // The frame durations bring their own count, separate from that of the images.
  doc.out.WriteULong(2);
  doc.out.WriteFloat(0.1f);
  doc.out.WriteFloat(0.2f);
  size_t consumed = 0;
  auto s = doc.Read(&consumed);
  EXPECT_EQ(consumed, doc.bytes.size());
  ExpectCommon(*s);
  EXPECT_EQ(s->speed.value, 80u);  // a view part of version 1 has none; the old base part does
  ASSERT_EQ(s->legacyFrames.size(), 2u);
  EXPECT_EQ(s->legacyFrames[1].data, std::vector<uint8_t>{4});
  EXPECT_EQ(s->legacyMask.data, (std::vector<uint8_t>{5, 6}));
  EXPECT_EQ(s->legacyDurations, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(s->stripFrames, 0u);
  EXPECT_EQ(s->StripFrameCount(), 1u);
  EXPECT_TRUE(s->texture.name.empty());
  EXPECT_EQ(s->textureSource, 0);
}

TEST(BaseSpriteProp, ReadsVersionsThreeAndFive) {
  {
    Stored doc;
    doc.Head(3, 1);
    doc.Links();
    doc.Tail(4);
    auto s = doc.Read();
    ExpectCommon(*s);
    EXPECT_EQ(s->speed.value, 50u);  // neither part stores it
    EXPECT_EQ(s->texture.name, u"sprite.png");
    EXPECT_EQ(s->maskTexture.timeStamp, 12);
    EXPECT_EQ(s->stripFrames, 4u);
    EXPECT_EQ(s->flipHorizontal.value, 0);
  }
  {
    Stored doc;
    doc.Head(5, 2);
    doc.Links();
    doc.Tail(4);
    // Version 5 ends with these three values. The sync flag comes as a fourth in version 6, so
    // here it keeps its default 0.
    doc.out.WriteInt(1);  // textureSource
    doc.out.WriteInt(1);  // flipVertical
    doc.out.WriteInt(-3); // flipHorizontal
    size_t consumed = 0;
    auto s = doc.Read(&consumed);
    EXPECT_EQ(consumed, doc.bytes.size());
    ExpectCommon(*s);
    EXPECT_EQ(s->speed.value, 70u);
    EXPECT_EQ(s->textureSource, 1);
    EXPECT_EQ(s->flipVertical.value, 1);
    EXPECT_EQ(s->flipHorizontal.value, -3);
    EXPECT_EQ(s->syncToImageFrames.value, 0);

    // Written back at the current version and read again.
    std::vector<uint8_t> written;
    DS_IOF_W out(written);
    s->Write(out);
    ResourceBuffer buffer(written.data(), written.size());
    DS_IOF_R<ResourceBuffer> archive(&buffer);
    ds_string name;
    uint32_t version = 0;
    // Write puts the TestSprite record first, and ReadBody expects it already consumed, so name
    // and version are read here and the version is passed on.
    archive.ReadString(name);
    archive.ReadULong(version);
    TestSprite again;
    again.ReadBody(archive, version);
    EXPECT_FALSE(archive.Failed());
    EXPECT_EQ(archive.Position(), written.size());
    ExpectCommon(again);
    EXPECT_EQ(again.flipHorizontal.value, -3);
    EXPECT_EQ(again.speed.value, 70u);
  }
}

// A document of the current version writes back byte for byte, a strip of 0 frames too.
TEST(BaseSpriteProp, CurrentVersionWritesBackAsRead) {
  // 0 frames must be stored as 0 and not as the 1 it counts as, or the bytes would differ.
  for (uint32_t frames : {0u, 1u, 5u}) {
    Stored doc;
    doc.Head(6, 2);
    doc.Links();
    doc.Tail(frames);
    for (int32_t v : {1, 0, 1, 1}) doc.out.WriteInt(v);  // textureSource, flips, sync
    auto s = doc.Read();
    EXPECT_EQ(s->stripFrames, frames);
    std::vector<uint8_t> written;
    DS_IOF_W out(written);
    s->Write(out);
    Stored expected;
    // Head leaves out the outermost record, while Write emits it, so it is put in front of the
    // document's bytes before comparing.
    expected.Record(u"TestSprite", 1);
    expected.bytes.insert(expected.bytes.end(), doc.bytes.begin(), doc.bytes.end());
    EXPECT_EQ(written, expected.bytes) << frames;
  }
}

TEST(BaseSpriteProp, TruncatedDocumentFailsTheArchive) {
  Stored doc;
  doc.Head(6, 2);
  doc.Links();
  doc.Tail(1);
  // Cuts every seventh byte, from an empty buffer on, so that the ends fall in different fields.
  // The four closing values of version 6 are left out, and each cut is shorter still, so no prefix
  // is a complete document.
  for (size_t cut = 0; cut < doc.bytes.size(); cut += 7) {
    ResourceBuffer buffer(doc.bytes.data(), cut);
    DS_IOF_R<ResourceBuffer> archive(&buffer);
    TestSprite s;
    try {
      s.ReadBody(archive, 1);
    } catch (const vellumine::DocumentError&) {
      // Throwing is an accepted way to report the short document; if nothing is thrown, the
      // archive must be marked as failed.
      continue;
    }
    EXPECT_TRUE(archive.Failed()) << cut;
  }
}

}  // namespace
