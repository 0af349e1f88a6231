#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/grass.h"
#include "objects/random.h"
#include "tests/objects/sprite_model.h"

using namespace vellumine::test;

namespace {

// Single precision on purpose: shear and place are compared exactly, and a double would round
// differently.
constexpr float kPi = 3.1415927410125732f;
constexpr uint32_t kW = 800, kH = 600;

// Blades written out again from their rules, on their own generator.
struct GrassModel {
  struct Blade {
    float x, y, rest, phase, mirror, hw, hh, shear, wave;
  };
  float L, R, B, sway, size, aspect;
  RandModel rand;
  ModelClock clock;
  std::vector<Blade> blades;

  void Populate(int n) {
    for (int i = 0; i < n; ++i) {
      const ModelBase b = ModelBirth(rand, 0.5f, 1.5f, size, aspect, 0.0f);
      Blade blade{};
      blade.hw = b.hw, blade.hh = b.hh;
      blade.x = rand.Range(L, R);
      // y grows downwards, so this puts the bottom edge on B: with B 360 and a half height of 50
      // the centre is at 310.
      blade.y = B - b.hh;
      blade.rest = blade.x;
      // Up to a quarter of a wave, so neighbours do not move in lockstep; a draw of 0.5 gives
      // 0.785 radians.
      blade.phase = Unit(rand) * 1.5707964f;
      blade.mirror = rand.Next() % 2 == 0 ? 1.0f : -1.0f;
      blades.push_back(blade);
    }
  }
  void Update(float time) {
    clock.Advance(time);
    for (Blade& b : blades) {
      // Reads x as the last update left it, sway included, so this must come before x is
      // rewritten. Across the picture the place adds one full wave: x 200 adds π ÷ 2, x 400 adds
      // π.
      const float a = std::sin(clock.clock + b.phase + b.x / float(kW) * 2.0f * kPi);
      b.wave = a;
      // Equals the tangent of a × sway, as 1 ÷ tan(90° − d) = tan d. With a = 1 and sway 3 the
      // shear is 0.0524.
      b.shear = 1.0f / std::tan((180.0f - (a * sway + 90.0f)) * 2.0f * kPi / 360.0f);
      // Worked out from rest, not from the last x, so rounding does not pile up. With shear 0.0524
      // and half height 50 the centre moves 2.62 pixels left, which cancels the shear at the foot.
      b.x = b.rest - b.shear * b.hh;
    }
  }
};

TEST(Grass, BladesSwayInATravellingWave) {
  PictureOf picture(kW, kH);
  struct Case {
    float sway, relLeft, relRight, relBottom, aspect;
    uint32_t speed;
  } cases[] = {
      {3.0f, 0.0f, 1.0f, 1.0f, 4.0f, 50},
      {20.0f, 0.25f, 0.75f, 0.6f, 2.0f, 140},
      {0.0f, 0.0f, 1.0f, 0.9f, 4.0f, 80},
  };
  for (const Case& c : cases) {
    DS_GrassConstructor p;
    p.swayAngle = c.sway;
    p.relLeft = c.relLeft, p.relRight = c.relRight, p.relBottom = c.relBottom;
    p.spriteSize.value = 100;
    p.imageAspect = c.aspect;
    p.scaleMin = 0.5f, p.scaleMax = 1.5f;
    p.speed.value = c.speed;
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    const int n = 16;
    std::vector<SpriteState> blades(n);
    for (SpriteState& s : blades) {
      p.InitSpriteBase(s);
      p.InitSprite(s);
    }
    GrassModel m{};
    m.L = c.relLeft * kW, m.R = c.relRight * kW, m.B = c.relBottom * kH;
    m.sway = c.sway, m.size = 100, m.aspect = c.aspect;
    m.clock.speed = c.speed;
    m.Populate(n);
    int mirrored = 0;
    for (int i = 0; i < n; ++i) {
      const SpriteState& s = blades[size_t(i)];
      const GrassModel::Blade& e = m.blades[size_t(i)];
      EXPECT_EQ(s.x, e.x);
      EXPECT_EQ(s.y, e.y);
      // The next test writes these two motion slots directly, so it relies on this layout.
      EXPECT_EQ(s.motion[5], e.rest);
      EXPECT_EQ(s.motion[4], e.phase);
      EXPECT_EQ(s.right.x, e.mirror);
      mirrored += e.mirror < 0;
    }
    // Both orientations must occur among the 16 blades, or the mirror check would cover one sign
    // only.
    EXPECT_GT(mirrored, 0);
    EXPECT_LT(mirrored, n);
    float widest = 0;
    for (int k = 1; k <= 150; ++k) {
      const float time = float(k) * 0.08f + float(k / 30) * 0.5f;
      p.UpdateClock(time);
      for (SpriteState& s : blades) p.UpdateSprite(s);
      m.Update(time);
      for (int i = 0; i < n; ++i) {
        const SpriteState& s = blades[size_t(i)];
        const GrassModel::Blade& e = m.blades[size_t(i)];
        const std::string where = "sway " + std::to_string(c.sway) + " update " + std::to_string(k) + " blade " +
                                  std::to_string(i);
        ASSERT_EQ(s.x, e.x) << where;
        ASSERT_EQ(s.y, e.y) << where;
        ASSERT_EQ(s.up.x, e.shear) << where;
        ASSERT_EQ(s.up.y, 1.0f) << where;
        ASSERT_EQ(s.right.x, e.mirror) << where;
        // The shear is tan of the sway angle; the bottom edge's middle stays put.
        ASSERT_NEAR(s.up.x, std::tan(double(e.wave) * c.sway * M_PI / 180.0), 1e-5) << where;
        ASSERT_NEAR(s.x + s.halfHeight * s.up.x, e.rest, 1e-3f) << where;
        ASSERT_EQ(s.y + s.halfHeight, m.B) << where;
        widest = std::max(widest, std::fabs(s.up.x));
      }
    }
    // The top moves at most height × tan(swayAngle) to either side of the rest point.
    EXPECT_LE(widest, std::tan(double(c.sway) * M_PI / 180.0) + 1e-6);
    if (c.sway > 0) {
      // The lower bound shows that the wave comes near its peak; a motionless blade would pass the
      // upper bound alone.
      EXPECT_GT(widest, 0.9 * std::tan(double(c.sway) * M_PI / 180.0));
    } else {
      // Without sway the shear is just the rounding left over from 1 ÷ tan 90°, too small here to
      // change x.
      EXPECT_EQ(blades[0].x, m.blades[0].rest);
    }
    EXPECT_EQ(vellumine::Rand(), m.rand.Next());
  }
}

// One update of a blade 100 high (hh 50) worked by hand: clock 0.1 after one update at speed
// 50, so a = sin(0.1 + phase + x ÷ W × 2π), the shear e = tan(a × swayAngle degrees) and
// x = rest − e × 50. A lean of 90 degrees or more is held at 89 (e = tan 89° = 57.28996);
// without a picture (W = 0) the wave term is 0.
TEST(Grass, SingleUpdatesWorkedByHand) {
  constexpr float kHalfPi = 1.5707964f;
  struct Case {
    uint32_t width;
    float sway, rest, phase, shear, x;
  } cases[] = {
      // a = sin(π/2) = 1: e = tan 3° = 0.0524078, x = 0 − 2.620389.
      {800, 3.0f, 0.0f, kHalfPi - 0.1f, 0.0524078f, -2.620389f},
      // x ÷ W = 0.5 adds π: a = −sin 0.5 = −0.4794255, lean −1.438277°, e = −0.0251079,
      // x = 400 + 1.255397.
      {800, 3.0f, 400.0f, 0.4f, -0.0251079f, 401.255397f},
      // a = sin 0.5: lean 57.53106°, e = tan 57.53106° = 1.571565, x = −78.57826.
      {800, 120.0f, 0.0f, 0.4f, 1.571565f, -78.57826f},
      // a = 1, lean 90: held at 89°, x = −2864.498 (once an infinity, NaN ever after).
      {800, 90.0f, 0.0f, kHalfPi - 0.1f, 57.28996f, -2864.498f},
      {800, 200.0f, 0.0f, kHalfPi - 0.1f, 57.28996f, -2864.498f},
      {800, -90.0f, 0.0f, kHalfPi - 0.1f, -57.28996f, 2864.498f},
      // No picture: a = sin(0.1 + 0.4), e = 0.0251079, x = 10 − 1.255397.
      {0, 3.0f, 10.0f, 0.4f, 0.0251079f, 8.744603f},
      // swayAngle 0 stands still.
      {800, 0.0f, 250.0f, 0.4f, 0.0f, 250.0f},
  };
  for (const Case& c : cases) {
    PictureOf picture(c.width, kH);
    DS_GrassConstructor p;
    p.swayAngle = c.sway;
    p.spriteSize.value = 100;
    p.imageAspect = 4.0f;
    SpriteState s;
    p.InitSpriteBase(s);
    p.InitSprite(s);
    ASSERT_EQ(s.halfHeight, 50.0f);
    s.x = s.motion[5] = c.rest;
    s.motion[4] = c.phase;
    p.UpdateClock(0.1f);
    p.UpdateSprite(s);
    const std::string where = "width " + std::to_string(c.width) + " sway " + std::to_string(c.sway);
    EXPECT_NEAR(s.up.x, c.shear, 1e-5f * std::max(1.0f, std::fabs(c.shear))) << where;
    EXPECT_NEAR(s.x, c.x, 1e-5f * std::max(1.0f, std::fabs(c.x))) << where;
    // The blade keeps swaying: finite, within the held lean, and at times leaning less than 45°.
    float least = 100;
    for (int k = 2; k <= 200; ++k) {
      p.UpdateClock(0.1f * float(k));
      p.UpdateSprite(s);
      ASSERT_TRUE(std::isfinite(s.x)) << where << " update " << k;
      ASSERT_LE(std::fabs(s.up.x), 57.29f) << where << " update " << k;
      least = std::min(least, std::fabs(s.up.x));
    }
    EXPECT_LT(least, 1.0f) << where;
  }
}

TEST(Grass, BladesAPictureWidthApartSwayInStep) {
  PictureOf picture(kW, kH);
  DS_GrassConstructor p;
  p.spriteSize.value = 100;
  p.imageAspect = 4.0f;
  p.speed.value = 50;
  // Equal phases at x 100, 100 + W (in step) and 100 + W ÷ 2 (opposite).
  SpriteState blades[3];
  const float rests[3] = {100.0f, 100.0f + float(kW), 100.0f + float(kW) / 2};
  for (int i = 0; i < 3; ++i) {
    p.InitSpriteBase(blades[i]);
    p.InitSprite(blades[i]);
    // Sets both the current place, which the wave reads, and the rest point, which the sway starts
    // from. With the random place and phase overwritten, no reseeding is needed.
    blades[i].x = blades[i].motion[5] = rests[i];
    blades[i].motion[4] = 0.3f;
  }
  int opposite = 0;
  for (int k = 1; k <= 40; ++k) {
    p.UpdateClock(float(k) * 0.13f);
    for (SpriteState& s : blades) p.UpdateSprite(s);
    EXPECT_NEAR(blades[0].up.x, blades[1].up.x, 1e-4f) << k;
    // Half a width apart only while both stand upright: the sway moves them a little.
    EXPECT_NEAR(blades[0].up.x, -blades[2].up.x, 3e-3f) << k;
    // Counts updates where the signs differ. A few may fail near the upright position, hence more
    // than 30 of 40 rather than all.
    opposite += blades[0].up.x * blades[2].up.x < 0;
  }
  EXPECT_GT(opposite, 30);
}

}  // namespace
