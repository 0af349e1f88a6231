#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "objects/god_ray.h"
#include "objects/random.h"
#include "tests/objects/sprite_model.h"

using namespace vellumine::test;

namespace {

constexpr uint32_t kW = 800, kH = 600;

// Rays written out again from their rules, on their own generator.
struct RayModel {
  struct Ray {
    float x, y, vx, opacity, ov, hw, hh, lean, eventTime;
    uint32_t argb;
  };
  float L, R, T, B, size, rate, opMin, opMax;
  double lean;  // cot of the ray angle's supplement
  uint32_t alphaByte, colour;
  RandModel rand;
  ModelClock clock;
  std::vector<Ray> rays;
  int rebirths = 0, drifts = 0;

  // Pixels per clock unit, to either side: a draw of 0.25 gives 0.25 × 20 − 10 = −5, a drift to
  // the left.
  float Drift() { return Unit(rand) * 20.0f - 10.0f; }
  // Serves first births and rebirths alike. It leaves ov and eventTime alone, so the pulse rate
  // and the timing of drift checks carry on through a rebirth.
  void Birth(Ray& r) {
    r.x = rand.Range(L, R);
    r.vx = Drift();
    r.y = (B - T) * 0.5f;
    r.hw = size * 0.5f;
    r.hh = float(kH) * 0.5f;
    r.opacity = rand.Range(0, 1);
  }
  void Populate(int n) {
    for (int i = 0; i < n; ++i) {
      const ModelBase b = ModelBirth(rand, 0.5f, 1.5f, size, 1, rate);
      Ray r{};
      // Only the opacity rate is kept from the base birth. Its halves are dropped: a ray of size
      // 40 is 20 to either side whatever its scale.
      r.ov = b.ov;
      Birth(r);
      rays.push_back(r);
    }
  }
  void Update(float time) {
    clock.Advance(time);
    for (Ray& r : rays) {
      // The wait restarts before the toss, so a ray that loses it keeps its drift for more than
      // another 0.25 clock units. A check costs one draw, and a won toss draws again for the new
      // drift.
      if (clock.clock - r.eventTime > 0.25f) {
        r.eventTime = clock.clock;
        if (rand.Next() & 1) r.vx = Drift(), ++drifts;
      }
      r.x = r.x + clock.step * r.vx;
      r.opacity = r.opacity + clock.step * r.ov;
      if (r.opacity < opMin) {
        // Birth draws a random opacity, so opMin has to be set after it; the ray then starts dim
        // at its new place. The upper limit only turns the pulse.
        Birth(r);
        r.opacity = opMin, r.ov = -r.ov, ++rebirths;
      } else if (r.opacity > opMax) {
        r.opacity = opMax, r.ov = -r.ov;
      }
      r.argb = ModelArgb(alphaByte, colour, r.opacity);
    }
  }
};

TEST(GodRay, RaysDriftAndPulseAsTheModel) {
  PictureOf picture(kW, kH);
  struct Case {
    uint32_t rayAngle, speed;
    float relLeft, relRight, relTop, relBottom;
    // Constants independent of the model: for 120 the supplement is 60 and cot 60° = 0.57735, for
    // 200 it is −20 and cot −20° = −2.74748.
    double lean;
  } cases[] = {
      {80, 100, 0.0f, 1.0f, 0.0f, 1.0f, -0.17632698},
      {90, 60, 0.2f, 0.8f, 0.5f, 1.0f, 0.0},  // vertical, over the lower half
      {200, 150, 0.0f, 0.5f, 0.0f, 1.0f, -2.74747742},
      {120, 100, 0.0f, 1.0f, 0.0f, 1.0f, 0.57735027},
  };
  for (const Case& c : cases) {
    DS_GodRayConstructor p;
    p.rayAngle.value = c.rayAngle;
    p.speed.value = c.speed;
    p.relLeft = c.relLeft, p.relRight = c.relRight, p.relTop = c.relTop, p.relBottom = c.relBottom;
    p.spriteSize.value = 40;
    p.scaleMin = 0.5f, p.scaleMax = 1.5f;
    p.opacityRate = 0.8f, p.opacityMin = 0.15f;
    p.transparency = 30;
    p.colour.value = 0x0060E0FF;
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    const int n = 9;
    std::vector<SpriteState> rays(n);
    for (SpriteState& s : rays) {
      p.InitSpriteBase(s);
      p.InitSprite(s);
    }
    RayModel m{};
    m.L = c.relLeft * kW, m.R = c.relRight * kW, m.T = c.relTop * kH, m.B = c.relBottom * kH;
    m.size = 40, m.rate = 0.8f, m.opMin = 0.15f, m.opMax = 1.0f;
    // Read back from the constructor, so it must follow the assignment of transparency; the
    // conversion itself is not tested here.
    m.alphaByte = p.transparency.output, m.colour = 0x0060E0FF;
    m.clock.speed = c.speed;
    m.Populate(n);
    for (int k = 0; k <= 200; ++k) {
      if (k > 0) {
        const float time = float(k) * 0.05f + float(k / 40) * 0.5f;
        p.UpdateClock(time);
        for (SpriteState& s : rays) p.UpdateSprite(s);
        m.Update(time);
      }
      for (int i = 0; i < n; ++i) {
        const SpriteState& s = rays[size_t(i)];
        const RayModel::Ray& e = m.rays[size_t(i)];
        const std::string where = "angle " + std::to_string(c.rayAngle) + " update " + std::to_string(k) + " ray " +
                                  std::to_string(i);
        ASSERT_EQ(s.x, e.x) << where;
        ASSERT_EQ(s.y, e.y) << where;
        ASSERT_EQ(s.motion[3], e.vx) << where;
        ASSERT_EQ(s.opacity, e.opacity) << where;
        ASSERT_EQ(s.halfWidth, e.hw) << where;
        ASSERT_EQ(s.halfHeight, e.hh) << where;
        // The up axis is sheared, not turned: up.y stays 1, and at angle 80 the ends shift
        // sideways by 300 × 0.176 ≈ 53 pixels.
        ASSERT_NEAR(s.up.x, c.lean, 1e-5) << where;
        ASSERT_EQ(s.up.y, 1.0f) << where;
        // The model has no colour before its first update.
        if (k > 0) {
          ASSERT_EQ(s.argb, e.argb) << where;
        }
      }
    }
    // The rays' centres sit at half the placement's height from the picture's top, and
    // each spans the picture's full height.
    EXPECT_EQ(rays[0].y, (c.relBottom - c.relTop) * float(kH) * 0.5f);
    EXPECT_EQ(rays[0].halfHeight, 300.0f);
    EXPECT_GT(m.rebirths, 0);
    EXPECT_GT(m.drifts, 0);
    EXPECT_EQ(vellumine::Rand(), m.rand.Next());
  }
}

// The lean per pixel of height is cot(180° − rayAngle) for angles up to 179 and
// cot(360° − rayAngle) above. A ray a picture high cannot lie flat: at a multiple of 180
// degrees (cot 0 or cot 180°) it is held at the lean of the flattest whole-degree ray,
// cot 1° = 57.28996.
TEST(GodRay, LeanOfTheRayAngle) {
  PictureOf picture(kW, kH);
  struct Case {
    uint32_t angle;
    float lean;
  } cases[] = {
      {90, 0.0f},           // cot 90°
      {80, -0.1763270f},    // cot 100° = −tan 10°
      {120, 0.5773503f},    // cot 60° = 1 ÷ √3
      {200, -2.7474774f},   // cot 160° = −1 ÷ tan 20°
      {1, -57.28996f},      // cot 179°
      {179, 57.28996f},     // cot 1°
      {359, 57.28996f},     // cot 1°
      {0, 57.29f},          // cot 180°: held
      {180, 57.29f},        // cot 180°: held
      {360, 57.29f},        // cot 0 (infinite): held
  };
  for (const Case& c : cases) {
    DS_GodRayConstructor p;
    p.rayAngle.value = c.angle;
    p.spriteSize.value = 40;
    SpriteState s;
    p.InitSpriteBase(s);
    p.InitSprite(s);
    EXPECT_NEAR(s.up.x, c.lean, 1e-5f * std::max(1.0f, std::fabs(c.lean))) << c.angle;
    EXPECT_EQ(s.up.y, 1.0f) << c.angle;
    EXPECT_EQ(s.halfHeight, 300.0f) << c.angle;
  }
}

// Drift and pulse of one ray set by hand: the first update at scene time 0.1 gives step =
// clock = 0.1 at speed 50. A drift check is due once more than 0.25 has passed since the last;
// on a fresh generator its draw 41 is odd, and the new drift is 18467 ÷ 32767 × 20 − 10 =
// 1.271706; 6334 (two draws on) is even and keeps the drift.
TEST(GodRay, SingleUpdatesWorkedByHand) {
  PictureOf picture(kW, kH);
  struct Case {
    const char* what;
    float event0;
    int skip;
    float vx, x, event;
  } cases[] = {
      {"no check", 0.0f, 0, 5.0f, 300.5f, 0.0f},  // 0.1 ≤ 0.25: x + 0.1 × 5
      {"new drift", -1.0f, 0, 1.271706f, 300.1271706f, 0.1f},
      {"same drift", -1.0f, 2, 5.0f, 300.5f, 0.1f},
  };
  for (const Case& c : cases) {
    DS_GodRayConstructor p;
    p.spriteSize.value = 40;
    p.transparency = 0;
    SpriteState s;
    p.InitSpriteBase(s);
    p.InitSprite(s);
    s.x = 300, s.motion[3] = 5, s.eventTime = c.event0;
    s.opacity = 0.5f, s.opacityVelocity = 0.4f;
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    for (int i = 0; i < c.skip; ++i) vellumine::Rand();
    p.UpdateClock(0.1f);
    p.UpdateSprite(s);
    EXPECT_NEAR(s.motion[3], c.vx, 1e-5f) << c.what;
    EXPECT_NEAR(s.x, c.x, 1e-4f) << c.what;
    EXPECT_NEAR(s.eventTime, c.event, 1e-7f) << c.what;
    // Opacity 0.5 + 0.1 × 0.4 = 0.54: alpha trunc(255 × 0.54) = 137.
    EXPECT_NEAR(s.opacity, 0.54f, 1e-6f) << c.what;
    EXPECT_EQ(s.argb >> 24, 137u) << c.what;
  }
}

TEST(GodRay, DefaultsAndClone) {
  DS_GodRayConstructor p;
  EXPECT_EQ(p.rayAngle.value, 80u);
  // Differs from the default of 80, so a clone that lost the field would show.
  p.rayAngle.value = 95;
  std::unique_ptr<DS_BaseSpriteProp> clone(p.Clone());
  auto* copy = dynamic_cast<DS_GodRayConstructor*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->rayAngle.value, 95u);
}

}  // namespace
