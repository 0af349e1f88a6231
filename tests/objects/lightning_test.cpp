/*
 * Checks the lightning sprites in two ways: against a second implementation run in step with them,
 * and against single updates worked out by hand. The model has its own generator and clock, so the
 * two sides agree only while they take the same draws in the same order. Each sprite goes through
 * InitSpriteBase and then InitSprite; after that every frame calls UpdateClock once and
 * UpdateSprite per sprite, because the sprites share the prop's clock. The hand-worked test
 * reseeds after the births, so that the first draw of an update is known.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/lightning.h"
#include "objects/random.h"
#include "tests/objects/sprite_model.h"

using namespace vellumine::test;

namespace {

constexpr uint32_t kW = 800, kH = 600;

// Flashes written out again from their rules, on their own generator.
struct LightningModel {
  struct Flash {
    // An opacity of exactly 0 means dark. eventTime is the clock at the last check or fade-out,
    // and the opacity decides which wait it measures: one second when dark, 0.15 when lit.
    float x, y, hw, hh, scale, rx, ry, ux, uy, opacity, eventTime;
    uint32_t argb;
  };
  float L, R, T, B, size, aspect;
  uint32_t alphaByte, colour;
  RandModel rand;
  ModelClock clock;
  std::vector<Flash> flashes;
  int lights = 0, flickers = 0, fades = 0;

  // Takes four draws in the order x, y, angle, mirror. The half sizes must come first, as they
  // inset the range the centre is drawn from. The scale is not drawn again, so a reborn flash
  // keeps its size.
  void Birth(Flash& f) {
    ModelHalves(f.scale, size, aspect, f.hw, f.hh);
    f.x = rand.Range(L + f.hw, R - f.hw);
    f.y = rand.Range(T + f.hh, B - f.hh);
    // A unit draw of 0 to 1 becomes −π/8 to π/8, which is 22.5° to either side.
    const float angle = Unit(rand) * 0.7853982f - 0.3926991f;
    const float c = std::cos(angle), s = std::sin(angle);
    const float mirror = rand.Next() % 2 == 0 ? 1.0f : -1.0f;
    // The mirror negates right alone, so the picture flips while up keeps the drawn turn.
    f.rx = mirror * c, f.ry = mirror * s;
    f.ux = -s, f.uy = c;
    f.opacity = 0;
  }
  void Populate(int n) {
    for (int i = 0; i < n; ++i) {
      const ModelBase b = ModelBirth(rand, 0.6f, 1.4f, size, aspect, 0.0f);
      Flash f{};
      f.scale = b.scale;
      f.argb = ModelArgb(alphaByte, colour, 1.0f);  // the base birth's colour, until the first update
      Birth(f);
      flashes.push_back(f);
    }
  }
  void Update(float time) {
    clock.Advance(time);
    const float now = clock.clock;
    for (Flash& f : flashes) {
      if (f.opacity == 0) {
        if (now - f.eventTime > 1.0f) {
          f.eventTime = now;
          // Birth zeroes the opacity, so lighting has to follow it. eventTime was moved before the
          // draw: an even draw costs another full second of waiting, an odd one starts the 0.15
          // wait for a flicker.
          if (rand.Next() & 1) Birth(f), f.opacity = 1, ++lights;
        }
      } else {
        // From 1 the light is used up in 1 ÷ 6 of a clock second, slightly longer than the wait
        // for a flicker check.
        f.opacity = f.opacity - clock.step * 6.0f;
        if (now - f.eventTime > 0.15f) {
          f.eventTime = now;
          if (rand.Next() & 1) f.opacity = 1, ++flickers;
        }
      }
      // Placed after the flicker draw, so a flash relit in this update does not go dark. Resetting
      // eventTime makes the dark second count from the fade-out.
      if (f.opacity < 0) f.opacity = 0, f.eventTime = now, ++fades;
      f.argb = ModelArgb(alphaByte, colour, f.opacity);
    }
  }
};

// The axes go through this tolerance while the other fields are compared exactly. ASSERT_NEAR
// needs a void function and, on failure, leaves just this helper.
void ExpectClose(float actual, float expected, const std::string& where) {
  ASSERT_NEAR(actual, expected, 1e-5f) << where;
}

TEST(Lightning, FlashesLightFlickerAndFadeAsTheModel) {
  PictureOf picture(kW, kH);
  struct Case {
    uint32_t speed;
    float relLeft, relRight, relTop, relBottom;
  } cases[] = {{50, 0.0f, 1.0f, 0.0f, 1.0f}, {170, 0.1f, 0.6f, 0.2f, 0.5f}};
  for (const Case& c : cases) {
    DS_LightingConstructor p;
    EXPECT_EQ(p.blendMode.value, 1);
    EXPECT_TRUE(p.reservedFlag);
    p.speed.value = c.speed;
    p.relLeft = c.relLeft, p.relRight = c.relRight, p.relTop = c.relTop, p.relBottom = c.relBottom;
    p.spriteSize.value = 80;
    p.imageAspect = 1.5f;
    p.scaleMin = 0.6f, p.scaleMax = 1.4f;
    p.transparency = 20;
    p.colour.value = 0x00FFE0C0;
    // Puts the shared generator at the same start as a fresh RandModel.
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    const int n = 10;
    std::vector<SpriteState> flashes(n);
    for (SpriteState& s : flashes) {
      p.InitSpriteBase(s);
      p.InitSprite(s);
    }
    LightningModel m{};
    m.L = c.relLeft * kW, m.R = c.relRight * kW, m.T = c.relTop * kH, m.B = c.relBottom * kH;
    m.size = 80, m.aspect = 1.5f, m.alphaByte = p.transparency.output, m.colour = 0x00FFE0C0;
    m.clock.speed = c.speed;
    m.Populate(n);
    for (int k = 0; k <= 200; ++k) {
      if (k > 0) {
        // Integer division adds a jump at every fiftieth update: 1.96 at k = 49, then 2.0 + 0.7 =
        // 2.7.
        const float time = float(k) * 0.04f + float(k / 50) * 0.7f;
        p.UpdateClock(time);
        for (SpriteState& s : flashes) p.UpdateSprite(s);
        m.Update(time);
      }
      for (int i = 0; i < n; ++i) {
        const SpriteState& s = flashes[size_t(i)];
        const LightningModel::Flash& e = m.flashes[size_t(i)];
        const std::string where = "speed " + std::to_string(c.speed) + " update " + std::to_string(k) + " flash " +
                                  std::to_string(i);
        ASSERT_EQ(s.x, e.x) << where;
        ASSERT_EQ(s.y, e.y) << where;
        ASSERT_EQ(s.halfWidth, e.hw) << where;
        ASSERT_EQ(s.halfHeight, e.hh) << where;
        ExpectClose(s.right.x, e.rx, where);
        ExpectClose(s.right.y, e.ry, where);
        ExpectClose(s.up.x, e.ux, where);
        ExpectClose(s.up.y, e.uy, where);
        ASSERT_EQ(s.opacity, e.opacity) << where;
        ASSERT_EQ(s.eventTime, e.eventTime) << where;
        ASSERT_EQ(s.argb, e.argb) << where;
        // Inside the placement, turned by at most 22.5°.
        ASSERT_GE(s.x - e.hw, m.L - 1e-3f) << where;
        ASSERT_LE(s.y + e.hh, m.B + 1e-3f) << where;
        // up.y is the cosine of the turn, and cos 22.5° = 0.9238795.
        ASSERT_GE(std::fabs(s.up.y), 0.9238795f - 1e-6f) << where;
        // Born dark: nothing lights before the first check more than a clock second in.
        if (m.clock.clock <= 1.0f) {
          ASSERT_EQ(s.opacity, 0.0f) << where;
        }
      }
    }
    // Without these counts the comparison could pass on a run that never reached one of the
    // branches.
    EXPECT_GT(m.lights, 0);
    EXPECT_GT(m.flickers, 0);
    EXPECT_GT(m.fades, 0);
    // Equal next draws show that neither side took a draw more or less than the other.
    EXPECT_EQ(vellumine::Rand(), m.rand.Next());
  }
}

// One update of a flash set by hand on the full 800 × 600 picture: the first update at scene
// time 0.05 gives step = clock = 0.05, so a lit flash loses 0.05 × 6 = 0.3. The generator
// starts fresh (41 odd, 18467, 6334 even, 26500, 19169 odd, 15724), after `skip` draws.
TEST(Lightning, SingleUpdatesWorkedByHand) {
  PictureOf picture(kW, kH);
  struct Case {
    const char* what;
    float op0, event0;
    int skip;
    float op, event;
    uint32_t alpha;
    int nextDraw;
  } cases[] = {
      {"fading", 1.0f, 0.0f, 0, 0.7f, 0.0f, 178, 41},          // no check: 0.05 ≤ 0.15; 255 × 0.7 = 178.5
      {"flicker", 1.0f, -1.0f, 0, 1.0f, 0.05f, 255, 18467},    // 1.05 > 0.15, 41 is odd: lit again
      {"no flicker", 1.0f, -1.0f, 2, 0.7f, 0.05f, 178, 26500}, // 6334 is even
      {"fades out", 0.2f, 0.0f, 0, 0.0f, 0.05f, 0, 41},        // 0.2 − 0.3 < 0: dark from now
      {"dark waits", 0.0f, -0.5f, 0, 0.0f, -0.5f, 0, 41},      // 0.55 is not above 1
      {"dark stays", 0.0f, -2.0f, 2, 0.0f, 0.05f, 0, 26500},   // 2.05 > 1, 6334 is even
  };
  for (const Case& c : cases) {
    DS_LightingConstructor p;
    p.spriteSize.value = 64;
    SpriteState s;
    p.InitSpriteBase(s);
    p.InitSprite(s);
    // Overwrites what the births drew; they ran before the reseeding, so their draws do not shift
    // the sequence below.
    s.opacity = c.op0, s.eventTime = c.event0;
    s.x = 300, s.y = 200;
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    for (int i = 0; i < c.skip; ++i) vellumine::Rand();
    p.UpdateClock(0.05f);
    p.UpdateSprite(s);
    EXPECT_NEAR(s.opacity, c.op, 1e-6f) << c.what;
    EXPECT_NEAR(s.eventTime, c.event, 1e-7f) << c.what;
    EXPECT_EQ(s.argb >> 24, c.alpha) << c.what;
    // None of the cases lights a dark flash, so the position set by hand must survive.
    EXPECT_EQ(s.x, 300.0f) << c.what;
    EXPECT_EQ(vellumine::Rand(), c.nextDraw) << c.what;
  }

  // Dark for over a second and 41 odd: born again, lit. With half sizes 32 the inset point is
  // x = 32 + 18467 ÷ 32767 × 736 = 446.7988, y = 32 + 6334 ÷ 32767 × 536 = 135.6111; the
  // angle 26500 ÷ 32767 × 0.7853982 − 0.3926991 = 0.2424842 and 19169 odd mirrors it:
  // right = −(cos, sin) = (−0.9707445, −0.2401149), up = (−sin, cos) = (−0.2401149, 0.9707445).
  DS_LightingConstructor p;
  p.spriteSize.value = 64;
  SpriteState s;
  p.InitSpriteBase(s);
  p.InitSprite(s);
  s.opacity = 0, s.eventTime = -2;
  vellumine::RandomSeed(vellumine::kInitialRandomSeed);
  p.UpdateClock(0.05f);
  p.UpdateSprite(s);
  EXPECT_EQ(s.opacity, 1.0f);
  EXPECT_EQ(s.argb >> 24, 255u);
  EXPECT_NEAR(s.x, 446.7988f, 1e-3f);
  EXPECT_NEAR(s.y, 135.6111f, 1e-3f);
  EXPECT_NEAR(s.right.x, -0.9707445f, 1e-6f);
  EXPECT_NEAR(s.right.y, -0.2401149f, 1e-6f);
  EXPECT_NEAR(s.up.x, -0.2401149f, 1e-6f);
  EXPECT_NEAR(s.up.y, 0.9707445f, 1e-6f);
  // Five draws are gone: 41 decided the lighting and the next four made the birth.
  EXPECT_EQ(vellumine::Rand(), 15724);
}

}  // namespace
