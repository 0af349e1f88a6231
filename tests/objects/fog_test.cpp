/*
 * Checks fog patches that drift, pulse in opacity, bounce at the placement's edges and turn
 * slowly. One test runs FogModel beside the constructor on equal random sequences and compares
 * them after each update; another sets single patches by hand and checks literal results; the last
 * covers defaults and cloning. Drift and opacity advance by the clock's step, while the turn is
 * one fixed angle per update, so a fog at speed 0 still turns. Births have to draw in the same
 * order on both sides, or all later values differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "objects/fog.h"
#include "objects/random.h"
#include "tests/objects/sprite_model.h"

using namespace vellumine::test;

namespace {

constexpr uint32_t kW = 800, kH = 600;

// Fog patches written out again from their rules, on their own generator. The spin is kept
// as its angle; the model turns the axes by it once an update.
struct FogModel {
  // ov is the opacity's velocity and spin the angle in radians added at each update; (rx, ry) and
  // (ux, uy) are the patch's right and up axes.
  struct Patch {
    float x, y, vx, vy, opacity, ov, spin, rx, ry, ux, uy;
    uint32_t argb;
  };
  float L, R, T, B, driftX, driftY, rate, opMin, opMax;
  uint32_t alphaByte, colour;
  RandModel rand;
  ModelClock clock;
  std::vector<Patch> patches;
  // bounces goes up on each update that finds the centre beyond an edge, even if the velocity
  // already points back inside.
  int pulses = 0, bounces = 0;

  void Populate(int n) {
    for (int i = 0; i < n; ++i) {
      // Only ov is used from the base, but the call also advances the generator. Its two draws and
      // the five for place, drift and opacity make the spin the eighth.
      const ModelBase b = ModelBirth(rand, 1.0f, 1.0f, 64, 1, rate);
      Patch p{};
      p.ov = b.ov;
      p.x = rand.Range(L, R);
      p.y = rand.Range(T, B);
      p.vx = rand.Range(-driftX, driftX);
      p.vy = rand.Range(-driftY, driftY);
      p.opacity = rand.Range(0, 1);
      // A draw from 0 to 1 becomes an angle between −0.004 and 0.004, so patches turn either way.
      p.spin = Unit(rand) * 0.008f - 0.004f;
      p.rx = 1, p.ry = 0, p.ux = 0, p.uy = 1;
      patches.push_back(p);
    }
  }
  void Update(float time) {
    clock.Advance(time);
    const float step = clock.step;
    for (Patch& p : patches) {
      p.x = p.x + step * p.vx;
      p.y = p.y + step * p.vy;
      p.opacity = p.opacity + step * p.ov;
      // Opacity is set to the bound it passed and its velocity is turned, so the next step leads
      // back into the range.
      if (p.opacity < opMin) {
        p.opacity = opMin, p.ov = -p.ov, ++pulses;
      } else if (p.opacity > opMax) {
        p.opacity = opMax, p.ov = -p.ov, ++pulses;
      }
      // The position is not pulled back, so a centre may stay outside for several updates. Setting
      // the sign instead of flipping it keeps such a patch heading inwards; a flip on each update
      // could hold it at the edge.
      if (B < p.y) p.vy = -std::fabs(p.vy), ++bounces;
      if (T > p.y) p.vy = std::fabs(p.vy), ++bounces;
      if (L > p.x) p.vx = std::fabs(p.vx), ++bounces;
      if (R < p.x) p.vx = -std::fabs(p.vx), ++bounces;
      const float c = std::cos(p.spin), s = std::sin(p.spin);
      // Both new components are computed from the old ones before any is stored; writing p.rx
      // first would spoil ry.
      const float rx = p.rx * c - p.ry * s, ry = p.rx * s + p.ry * c;
      const float ux = p.ux * c - p.uy * s, uy = p.ux * s + p.uy * c;
      p.rx = rx, p.ry = ry, p.ux = ux, p.uy = uy;
      p.argb = ModelArgb(alphaByte, colour, p.opacity);
    }
  }
};

TEST(Fog, PatchesDriftPulseBounceAndTurnAsTheModel) {
  PictureOf picture(kW, kH);
  struct Case {
    uint32_t speed;
    float relLeft, relRight, relTop, relBottom, rate;
  } cases[] = {
      {300, 0.2f, 0.5f, 0.3f, 0.6f, 0.9f},
      {50, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},  // the default rate: no pulse
      {0, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f},   // stopped: turns all the same
  };
  for (const Case& c : cases) {
    DS_FogConstructor p;
    p.speed.value = c.speed;
    p.relLeft = c.relLeft, p.relRight = c.relRight, p.relTop = c.relTop, p.relBottom = c.relBottom;
    p.opacityRate = c.rate;
    p.colour.value = 0x00D0D0E0;
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    const int n = 8;
    std::vector<SpriteState> patches(n);
    for (SpriteState& s : patches) {
      p.InitSpriteBase(s);
      p.InitSprite(s);
    }
    FogModel m{};
    m.L = c.relLeft * kW, m.R = c.relRight * kW, m.T = c.relTop * kH, m.B = c.relBottom * kH;
    // Drift and opacity bounds repeat the constructor's defaults, which this test leaves unset, so
    // a changed default has to be changed here too.
    m.driftX = 40, m.driftY = 40, m.rate = c.rate, m.opMin = 0.2f, m.opMax = 1.0f;
    m.alphaByte = 127, m.colour = 0x00D0D0E0;  // transparency 50: trunc(50 × −2.55 + 255)
    m.clock.speed = c.speed;
    m.Populate(n);
    const float startX = patches[0].x;
    const int updates = 300;
    for (int k = 1; k <= updates; ++k) {
      // At each sixtieth update the time grows by 0.45 instead of 0.05, which lets patches
      // overshoot the edges by more.
      const float time = float(k) * 0.05f + float(k / 60) * 0.4f;
      p.UpdateClock(time);
      for (SpriteState& s : patches) p.UpdateSprite(s);
      m.Update(time);
      for (int i = 0; i < n; ++i) {
        const SpriteState& s = patches[size_t(i)];
        const FogModel::Patch& e = m.patches[size_t(i)];
        const std::string where = "speed " + std::to_string(c.speed) + " update " + std::to_string(k) + " patch " +
                                  std::to_string(i);
        ASSERT_EQ(s.x, e.x) << where;
        ASSERT_EQ(s.y, e.y) << where;
        ASSERT_EQ(s.motion[3], e.vx) << where;
        ASSERT_EQ(s.motion[4], e.vy) << where;
        ASSERT_EQ(s.opacity, e.opacity) << where;
        ASSERT_EQ(s.argb, e.argb) << where;
        // The axes get a tolerance because rounding builds up over 300 turns, while the other
        // values are expected to match exactly.
        ASSERT_NEAR(s.right.x, e.rx, 1e-4f) << where;
        ASSERT_NEAR(s.right.y, e.ry, 1e-4f) << where;
        ASSERT_NEAR(s.up.x, e.ux, 1e-4f) << where;
        ASSERT_NEAR(s.up.y, e.uy, 1e-4f) << where;
      }
    }
    // The turn is one spin angle an update, whatever the speed.
    const FogModel::Patch& first = m.patches[0];
    // The remainder brings the total angle into the range that atan2 returns. At most 0.004 × 300
    // = 1.2 radians accumulate here, so it matters only if the number of updates grows.
    EXPECT_NEAR(std::atan2(patches[0].right.y, patches[0].right.x), std::remainder(double(first.spin) * updates, 2 * M_PI),
                1e-3);
    // With a spin of 0 the angle check above would pass without any turning.
    EXPECT_NE(first.spin, 0.0f);
    // At speed 0 the step is 0, so x has to stay exactly the same.
    if (c.speed == 0) {
      EXPECT_EQ(patches[0].x, startX);
    } else {
      EXPECT_GT(m.bounces, 0);
    }
    if (c.rate > 0 && c.speed > 0) {
      EXPECT_GT(m.pulses, 0);
    }
    EXPECT_EQ(vellumine::Rand(), m.rand.Next());
  }
}

// One update of a patch set by hand on the full 800 × 600 picture: the first update at scene
// time 0.1 gives step 0.1 at speed 50 (0 at speed 0). Opacity stays in 0.2..1 with the
// velocity turned at either bound, the centre bounces at the edges, and the alpha byte is
// trunc(127 × opacity). The spin comes from the eighth draw of the fresh generator, 29358:
// 29358 ÷ 32767 × 0.008 − 0.004 = 0.0031677 radians, so right (1, 0) turns to
// (cos, sin) = (0.9999950, 0.0031677) whatever the speed.
TEST(Fog, SingleUpdatesWorkedByHand) {
  PictureOf picture(kW, kH);
  struct Case {
    const char* what;
    uint32_t speed;
    float x0, y0, vx0, vy0, op0, ov0;
    float x, y, vx, vy, op, ov;
    uint32_t alpha;
  } cases[] = {
      {"inside", 50, 100, 200, 30, -20, 0.5f, 0.4f, 103, 198, 30, -20, 0.54f, 0.4f, 68},  // 127 × 0.54 = 68.58
      {"bottom", 50, 100, 599, 30, 20, 0.5f, 0.4f, 103, 601, 30, -20, 0.54f, 0.4f, 68},
      {"top", 50, 100, 1, 30, -20, 0.5f, 0.4f, 103, -1, 30, 20, 0.54f, 0.4f, 68},
      {"left", 50, 1, 200, -30, 0, 0.5f, 0.4f, -2, 200, 30, 0, 0.54f, 0.4f, 68},
      {"right", 50, 799, 200, 30, 0, 0.5f, 0.4f, 802, 200, -30, 0, 0.54f, 0.4f, 68},
      {"faded", 50, 100, 200, 0, 0, 0.21f, -0.4f, 100, 200, 0, 0, 0.2f, 0.4f, 25},  // 0.17 → 0.2; 25.4
      {"full", 50, 100, 200, 0, 0, 0.99f, 0.4f, 100, 200, 0, 0, 1.0f, -0.4f, 127},   // 1.03 → 1
      {"speed 0", 0, 100, 200, 30, -20, 0.5f, 0.4f, 100, 200, 30, -20, 0.5f, 0.4f, 63},  // 63.5
  };
  for (const Case& c : cases) {
    // The seed is set before the births here, since the spin they draw is kept and checked below.
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    DS_FogConstructor p;
    p.speed.value = c.speed;
    SpriteState s;
    p.InitSpriteBase(s);
    p.InitSprite(s);
    // Place, drift and opacity replace the drawn values, while the spin is left as born.
    s.x = c.x0, s.y = c.y0, s.motion[3] = c.vx0, s.motion[4] = c.vy0;
    s.opacity = c.op0, s.opacityVelocity = c.ov0;
    p.UpdateClock(0.1f);
    p.UpdateSprite(s);
    EXPECT_NEAR(s.x, c.x, 1e-4f) << c.what;
    EXPECT_NEAR(s.y, c.y, 1e-4f) << c.what;
    // Exact equality is possible because a bounce changes only the sign of the drift.
    EXPECT_EQ(s.motion[3], c.vx) << c.what;
    EXPECT_EQ(s.motion[4], c.vy) << c.what;
    EXPECT_NEAR(s.opacity, c.op, 1e-6f) << c.what;
    EXPECT_EQ(s.opacityVelocity, c.ov) << c.what;
    EXPECT_EQ(s.argb >> 24, c.alpha) << c.what;
    EXPECT_NEAR(s.right.x, 0.9999950f, 1e-6f) << c.what;
    EXPECT_NEAR(s.right.y, 0.0031677f, 1e-6f) << c.what;
    EXPECT_NEAR(s.up.x, -0.0031677f, 1e-6f) << c.what;
  }
}

TEST(Fog, DefaultsAndClone) {
  DS_FogConstructor p;
  EXPECT_EQ(p.driftSpeedX, 40.0f);
  EXPECT_EQ(p.driftSpeedY, 40.0f);
  EXPECT_EQ(p.opacityMin, 0.2f);
  EXPECT_EQ(p.opacityMax, 1.0f);
  EXPECT_EQ(p.transparency.value, 50u);
  EXPECT_EQ(p.transparency.output, 127);
  // Values other than the default 40 tell a real copy from a newly made object.
  p.driftSpeedX = 3, p.driftSpeedY = 4;
  std::unique_ptr<DS_BaseSpriteProp> clone(p.Clone());
  auto* copy = dynamic_cast<DS_FogConstructor*>(clone.get());
  // The cast gives null if the clone is of another type, and the test stops here before using it.
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->driftSpeedX, 3.0f);
  EXPECT_EQ(copy->driftSpeedY, 4.0f);
  EXPECT_EQ(copy->transparency.output, 127);
}

}  // namespace
