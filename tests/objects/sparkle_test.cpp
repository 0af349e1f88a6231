/*
 * Checks the sparkle sprites against a model updated side by side, against a birth and updates
 * worked by hand, and against a small table of sizes. An update moves the sparkle, changes its
 * opacity, handles the two opacity limits and only then derives colour and size, so both follow
 * the limited opacity. Model and prop must visit their sparkles in the same order, because every
 * rebirth takes draws from a sequence the whole population shares.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/random.h"
#include "objects/sparkle.h"
#include "tests/objects/sprite_model.h"

using namespace vellumine::test;

namespace {

constexpr uint32_t kW = 800, kH = 600;

// Sparkles written out again from their rules, on their own generator.
struct SparkleModel {
  struct Sparkle {
    float x, y, vx, vy, scale, opacity, ov, hw, hh;
    uint32_t argb;
  };
  float L, R, T, B, size, aspect, rate, opMin, opMax;
  uint32_t alphaByte, colour;
  RandModel rand;
  ModelClock clock;
  std::vector<Sparkle> sparkles;
  int rebirths = 0, clamps = 0;

  // Five draws: vx, vy, x, y, opacity. Scale and opacity velocity come from the base birth and are
  // left alone, so a sparkle keeps them when it is reborn.
  void Birth(Sparkle& s) {
    s.vx = Unit(rand) * 50.0f - 25.0f;
    s.vy = Unit(rand) * 50.0f - 25.0f;
    s.x = rand.Range(L, R);
    s.y = rand.Range(T, B);
    s.opacity = rand.Range(0, 1);
  }
  void Populate(int n) {
    for (int i = 0; i < n; ++i) {
      const ModelBase b = ModelBirth(rand, 0.5f, 2.0f, size, aspect, rate);
      Sparkle s{};
      // These half sizes include the image's aspect and hold until the first update, which
      // replaces them with sizes that ignore it.
      s.scale = b.scale, s.hw = b.hw, s.hh = b.hh, s.ov = b.ov;
      s.argb = ModelArgb(alphaByte, colour, 1.0f);
      Birth(s);
      sparkles.push_back(s);
    }
  }
  void Update(float time) {
    clock.Advance(time);
    for (Sparkle& s : sparkles) {
      s.x = s.x + clock.step * s.vx;
      s.y = s.y + clock.step * s.vy;
      s.opacity = s.opacity + clock.step * s.ov;
      if (s.opacity < opMin) {
        Birth(s);
        // Replaces the opacity Birth has just drawn, though that draw still has to be taken to
        // keep the sequence aligned. Turning the velocity makes a fading sparkle rise from its new
        // place.
        s.opacity = opMin, s.ov = -s.ov, ++rebirths;
      } else if (s.opacity > opMax) {
        // At the upper limit the sparkle turns without a rebirth and so stays where it is.
        s.opacity = opMax, s.ov = -s.ov, ++clamps;
      }
      s.argb = ModelArgb(alphaByte, colour, s.opacity);
      // The height uses the width computed just before it, so the order matters. Both half sizes
      // are d ÷ 2 at opacity 0 and d at opacity 1; in between the sparkle is a little wider than
      // high.
      const float d = s.scale * size * 0.5f;
      s.hw = 0.5f * d * (1.0f + s.opacity);
      s.hh = 0.5f * d + 0.5f * s.opacity * s.hw;
    }
  }
};

TEST(Sparkle, SparklesDriftTwinkleAndReappearAsTheModel) {
  PictureOf picture(kW, kH);
  struct Case {
    // The second case covers x 400 to 600 and y 60 to 180, and its opacity limits are the full
    // range 0 to 1.
    uint32_t speed;
    float relLeft, relRight, relTop, relBottom, opMin, opMax;
  } cases[] = {{100, 0.0f, 1.0f, 0.0f, 1.0f, 0.1f, 0.9f}, {220, 0.5f, 0.75f, 0.1f, 0.3f, 0.0f, 1.0f}};
  for (const Case& c : cases) {
    DS_SparkleConstructor p;
    EXPECT_TRUE(p.reservedFlag);
    p.speed.value = c.speed;
    p.relLeft = c.relLeft, p.relRight = c.relRight, p.relTop = c.relTop, p.relBottom = c.relBottom;
    p.spriteSize.value = 24;
    p.imageAspect = 0.5f;  // not used by the sparkle's size
    p.scaleMin = 0.5f, p.scaleMax = 2.0f;
    p.opacityRate = 1.3f, p.opacityMin = c.opMin, p.opacityMax = c.opMax;
    p.colour.value = 0x0080FFFF;
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    const int n = 12;
    std::vector<SpriteState> sparkles(n);
    for (SpriteState& s : sparkles) {
      p.InitSpriteBase(s);
      p.InitSprite(s);
    }
    SparkleModel m{};
    m.L = c.relLeft * kW, m.R = c.relRight * kW, m.T = c.relTop * kH, m.B = c.relBottom * kH;
    m.size = 24, m.aspect = 0.5f, m.rate = 1.3f, m.opMin = c.opMin, m.opMax = c.opMax;
    // The prop's transparency is left at its default here, for which the model expects a full
    // alpha byte.
    m.alphaByte = 255, m.colour = 0x0080FFFF;
    m.clock.speed = c.speed;
    m.Populate(n);
    for (int k = 0; k <= 200; ++k) {
      if (k > 0) {
        // Every 45th update jumps by 0.36 instead of 0.06.
        const float time = float(k) * 0.06f + float(k / 45) * 0.3f;
        p.UpdateClock(time);
        for (SpriteState& s : sparkles) p.UpdateSprite(s);
        m.Update(time);
      }
      // The pass with k = 0 compares the births themselves, before any update.
      for (int i = 0; i < n; ++i) {
        const SpriteState& s = sparkles[size_t(i)];
        const SparkleModel::Sparkle& e = m.sparkles[size_t(i)];
        const std::string where = "speed " + std::to_string(c.speed) + " update " + std::to_string(k) + " sparkle " +
                                  std::to_string(i);
        ASSERT_EQ(s.x, e.x) << where;
        ASSERT_EQ(s.y, e.y) << where;
        ASSERT_EQ(s.motion[3], e.vx) << where;
        ASSERT_EQ(s.motion[4], e.vy) << where;
        ASSERT_EQ(s.scale, e.scale) << where;
        ASSERT_EQ(s.opacity, e.opacity) << where;
        ASSERT_EQ(s.opacityVelocity, e.ov) << where;
        ASSERT_EQ(s.halfWidth, e.hw) << where;
        ASSERT_EQ(s.halfHeight, e.hh) << where;
        ASSERT_EQ(s.argb, e.argb) << where;
      }
    }
    // Both limits must have been met, or the turning rules would have gone unchecked.
    EXPECT_GT(m.rebirths, 0);
    EXPECT_GT(m.clamps, 0);
    EXPECT_EQ(vellumine::Rand(), m.rand.Next());
  }
}

// Birth and one update worked by hand on the full 800 × 600 picture, the generator fresh: the
// base birth takes 41 and 18467, then vx = 6334 ÷ 32767 × 50 − 25 = −15.33479 and
// vy = 26500 ÷ 32767 × 50 − 25 = 15.43703. The first update at scene time 0.1 gives step 0.1.
TEST(Sparkle, SingleUpdatesWorkedByHand) {
  PictureOf picture(800, 600);
  // Seeded before the births, as their velocities are part of what is checked.
  vellumine::RandomSeed(vellumine::kInitialRandomSeed);
  DS_SparkleConstructor p;
  p.spriteSize.value = 20;
  p.opacityMin = 0.1f;
  SpriteState s;
  p.InitSpriteBase(s);
  p.InitSprite(s);
  EXPECT_NEAR(s.motion[3], -15.33479f, 1e-4f);
  EXPECT_NEAR(s.motion[4], 15.43703f, 1e-4f);
  // Opacity 0.5 rising at 0.3 becomes 0.53: d = 20 × 0.5 = 10, halfWidth = 0.5 × 10 × 1.53 =
  // 7.65, halfHeight = 5 + 0.5 × 0.53 × 7.65 = 7.02725.
  s.x = 300, s.y = 200, s.opacity = 0.5f, s.opacityVelocity = 0.3f;
  p.UpdateClock(0.1f);
  p.UpdateSprite(s);
  EXPECT_NEAR(s.x, 300.0f - 1.533479f, 1e-4f);
  EXPECT_NEAR(s.y, 200.0f + 1.543703f, 1e-4f);
  EXPECT_NEAR(s.opacity, 0.53f, 1e-6f);
  EXPECT_NEAR(s.halfWidth, 7.65f, 1e-5f);
  EXPECT_NEAR(s.halfHeight, 7.02725f, 1e-5f);
  // Fading below 0.1 (0.15 − 0.1 × 1): born again with the next draws, the eighth of the
  // generator giving vx = 29358 ÷ 32767 × 50 − 25 = 19.79812; opacity 0.1, velocity turned.
  s.opacity = 0.15f, s.opacityVelocity = -1.0f;
  // The step is the difference from the last scene time, 0.2 − 0.1, so it is 0.1 again.
  p.UpdateClock(0.2f);
  p.UpdateSprite(s);
  EXPECT_EQ(s.opacity, 0.1f);
  EXPECT_EQ(s.opacityVelocity, 1.0f);
  EXPECT_NEAR(s.motion[3] , 19.79812f, 1e-4f);
}

// Sets the sprite's fields directly instead of through a birth, so no picture or seed is needed.
TEST(Sparkle, SizeFollowsOpacity) {
  DS_SparkleConstructor p;
  p.spriteSize.value = 20;
  // With the minimum at 0, the case of opacity 0 is not below it and causes no rebirth.
  p.opacityMin = 0.0f;
  p.UpdateClock(0.0f);  // step 0: the opacity stays
  struct Case {
    float opacity, halfWidth, halfHeight;
  } cases[] = {{0.5f, 7.5f, 6.875f}, {1.0f, 10.0f, 10.0f}, {0.0f, 5.0f, 5.0f}};
  for (const Case& c : cases) {
    SpriteState s;
    s.scale = 1.0f;
    s.opacity = c.opacity;
    s.opacityVelocity = 0.0f;
    p.UpdateSprite(s);
    EXPECT_EQ(s.halfWidth, c.halfWidth) << c.opacity;
    EXPECT_EQ(s.halfHeight, c.halfHeight) << c.opacity;
  }
}

}  // namespace
