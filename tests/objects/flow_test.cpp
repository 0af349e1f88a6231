/*
 * Checks how flow and rain sprites move, in long runs against a separate model, in single updates
 * worked by hand, and in records read back from bytes. In a long run the shared generator is
 * seeded, the sprites are born, and FlowModel repeats births and updates on its own generator
 * before positions and motion are compared with exact float equality. That holds only while both
 * sides make the same draws in the same order and round alike, so regrouping a sum in the model
 * can fail a test though the rule is unchanged. The hand-worked cases tie the same rules to
 * literal numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/archive.h"
#include "objects/flow.h"
#include "objects/rain.h"
#include "objects/random.h"
#include "tests/objects/sprite_model.h"
#include "tests/objects/test_sprite.h"

using namespace vellumine::test;

namespace {

// Relative placements are fractions of this size: relLeft 0.25 and relRight 0.75 give edges at 200
// and 600.
constexpr uint32_t kW = 800, kH = 600;

// Only a change of direction derives the vectors again: turn away first.
void Point(DS_FlowConstructor& f, uint32_t degrees) {
  // The vectors take in the speed at this moment, so flowSpeed has to be set before the call.
  f.flowDirection.Set(degrees + 1);
  f.flowDirection.Set(degrees);
}

struct PictureSize : PictureOf {
  PictureSize() : PictureOf(kW, kH) {}
};

// The flow's motion written out again from its rules, on its own generator. Directions are
// given as the picture vectors of the rule: velocity speed × (cos d, −sin d), side (sin d, cos d).
struct FlowModel {
  // m0 and m1 are the bounce corrections across and down, added to the motion after scaling.
  // eventTime is the clock reading of the last chance to change phase and starts at 0.
  struct Sprite {
    float x, y, m0, m1, phase, hw, hh, scale, opacity, ov, eventTime;
  };
  bool rain;
  float L, R, T, B;
  bool wrapY, wrapX;
  float vx, vy, sx, sy, spread, rate;
  float size, aspect, scaleMin, scaleMax, opRate, opMin, opMax;
  RandModel rand;
  ModelClock time;
  std::vector<Sprite> sprites;
  int wraps = 0, bounces = 0, phases = 0, rebirths = 0;

  float Phase() { return 2.0f * Unit(rand) - 1.0f; }
  // The order of draws matters: phase, x, y, then opacity for rain. The scale is not drawn again,
  // so a reborn drop keeps its size, while its bounce corrections return to 0.
  void Birth(Sprite& s) {
    s.phase = Phase();
    s.m0 = s.m1 = 0;
    s.x = rand.Range(L, R);
    s.y = rand.Range(T, B);
    ModelHalves(s.scale, size, aspect, s.hw, s.hh);
    if (rain) s.opacity = rand.Range(0, 1);
  }
  void Populate(int n) {
    for (int i = 0; i < n; ++i) {
      Sprite s{};
      // The base draws come before those of Birth, sprite by sprite, matching InitSpriteBase
      // followed by InitSprite in the tests.
      const ModelBase base = ModelBirth(rand, scaleMin, scaleMax, size, aspect, opRate);
      s.scale = base.scale;
      s.opacity = 1;
      s.ov = base.ov;
      Birth(s);
      sprites.push_back(s);
    }
  }
  void Update(float sceneTime) {
    time.Advance(sceneTime);
    const float step = time.step, clock = time.clock;
    for (Sprite& s : sprites) {
      // The correction stays outside the scaling so that −2 × ax reverses the motion exactly. At
      // scale 0.5 and velocity 100 the motion is 50, the correction −100 and the next motion −50;
      // scaled as well, the correction would only stop the sprite.
      const float ax = (sx * s.phase * spread + vx) * s.scale + s.m0;
      const float ay = (sy * s.phase * spread + vy) * s.scale + s.m1;
      s.x += step * ax;
      s.y += step * ay;
      // A sprite wraps once it is wholly outside, and lands just beyond the opposite edge. The
      // other coordinate is drawn afresh within the placement, so when both axes wrap, a vertical
      // wrap cannot set off a horizontal one in the same update.
      if (wrapY) {
        if (B < s.y - s.hh) {
          s.y = s.y + (T - B) - 2 * s.hh, s.x = rand.Range(L, R), ++wraps;
        } else if (T > s.y + s.hh) {
          s.y = s.y + (B - T) + 2 * s.hh, s.x = rand.Range(L, R), ++wraps;
        }
      } else {
        // A correction lasts only while it equals twice the current motion. After a bottom bounce
        // at motion 100 it is −200, the next motion is −100, and twice that is −200, so it stays.
        // Once a new phase alters the motion the two differ and it drops to 0, which takes effect
        // from the next update because ay is already computed.
        if (s.m1 != 2 * ay && s.m1 != 0) s.m1 = 0;
        if (B < s.y + s.hh) {
          // Placing the sprite one pixel inside keeps it from counting as crossed again at once. A
          // later bounce at the top, with motion −100, subtracts −200 from −200 and brings the
          // correction back to 0.
          s.m1 -= 2 * ay, s.y = B - s.hh - 1, ++bounces;
        } else if (T > s.y - s.hh) {
          s.m1 -= 2 * ay, s.y = T + s.hh + 1, ++bounces;
        }
      }
      if (wrapX) {
        if (L > s.x + s.hw) {
          s.x = s.x + (R - L) + 2 * s.hw, s.y = rand.Range(T, B), ++wraps;
        } else if (R < s.x - s.hw) {
          s.x = s.x + (L - R) - 2 * s.hw, s.y = rand.Range(T, B), ++wraps;
        }
      } else {
        if (s.m0 != 2 * ax && s.m0 != 0) s.m0 = 0;
        if (L > s.x - s.hw) {
          s.m0 -= 2 * ax, s.x = L + s.hw + 1, ++bounces;
        } else if (R < s.x + s.hw) {
          s.m0 -= 2 * ax, s.x = R - s.hw - 1, ++bounces;
        }
      }
      // Testing rate first keeps a phaseRate of 0 from dividing by zero. A rate of 2 gives a
      // chance after more than 0.5 on the clock.
      if (rate > 0 && clock - s.eventTime > 1.0f / rate) {
        s.eventTime = clock;
        // The interval restarts whichever way this draw falls; an odd number then costs a second
        // draw for the new phase. Both draws have to be made here to keep the generators in step.
        if (rand.Next() & 1) s.phase = Phase(), ++phases;
      }
      if (rain) {
        s.opacity += step * s.ov;
        // Fading comes after moving and wrapping, so a reborn drop stays where Birth put it until
        // the next update.
        if (s.opacity < opMin) {
          Birth(s);
          // Birth has just drawn an opacity that is overwritten here. The draw still counts, since
          // leaving it out would shift all later numbers.
          s.opacity = opMin;
          s.ov = -s.ov;
          ++rebirths;
        } else if (s.opacity > opMax) {
          s.opacity = opMax;
          s.ov = -s.ov;
        }
      }
    }
  }
};

TEST(Flow, DirectionRuleGivesThePictureVectors) {
  struct Case {
    uint32_t degrees;
    // The y component is negated because picture y grows downwards: 90 degrees gives (0, −100),
    // which is up.
    float vx, vy, sx, sy;
  } cases[] = {
      {0, 100, 0, 0, 1}, {90, 0, -100, 1, 0}, {270, 0, 100, -1, 0}, {180, -100, 0, 0, -1}, {45, 70.71068f, -70.71068f, 0.7071068f, 0.7071068f},
  };
  for (const Case& c : cases) {
    DS_FlowConstructor f;
    f.flowSpeed = 100;
    Point(f, c.degrees);
    EXPECT_NEAR(f.flowVelocity.x, c.vx, 1e-3f) << c.degrees;
    EXPECT_NEAR(f.flowVelocity.y, c.vy, 1e-3f) << c.degrees;
    EXPECT_NEAR(f.flowSide.x, c.sx, 1e-6f) << c.degrees;
    EXPECT_NEAR(f.flowSide.y, c.sy, 1e-6f) << c.degrees;
  }
  // Changing the speed alone keeps the vectors; a clone derives them again.
  DS_FlowConstructor f;
  f.flowSpeed = 100;
  Point(f, 0);
  // A plain assignment to the speed leaves velocity 100 in place, while the clone works its own
  // out from speed 40 at direction 0.
  f.flowSpeed = 40;
  EXPECT_EQ(f.flowVelocity.x, 100.0f);
  std::unique_ptr<DS_BaseSpriteProp> clone(f.Clone());
  EXPECT_NEAR(static_cast<DS_FlowConstructor*>(clone.get())->flowVelocity.x, 40.0f, 1e-4f);
  DS_RainConstructor rain;
  EXPECT_NEAR(rain.flowVelocity.y, 2000.0f, 1e-2f);
  EXPECT_EQ(rain.alignMode.value, 1);
}

TEST(Flow, PopulationsFollowTheModelOverManyUpdates) {
  PictureSize picture;
  // The first and last cases wrap on both axes and the second bounces on both. The third wraps
  // across but bounces up and down, as its placement covers the full width and only half the
  // height.
  struct Case {
    bool rain;
    uint32_t direction, spread, phaseRate;
    float flowSpeed;
    float relLeft, relRight, relTop, relBottom;
    const char* name;
  } cases[] = {
      {false, 30, 20, 4, 120, 0.0f, 1.0f, 0.0f, 1.0f, "wrapping flow"},
      {false, 200, 10, 8, 90, 0.25f, 0.75f, 0.25f, 0.5f, "bouncing flow"},
      {false, 0, 0, 0, 100, 0.0f, 1.0f, 0.25f, 0.75f, "no phase changes"},
      {true, 270, 0, 2, 400, 0.0f, 1.0f, 0.0f, 1.0f, "rain"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<DS_FlowConstructor> p;
    if (c.rain) {
      p = std::make_unique<DS_RainConstructor>();
    } else {
      p = std::make_unique<DS_FlowConstructor>();
    }
    p->flowSpeed = c.flowSpeed;
    Point(*p, c.direction);
    p->spread = c.spread;
    p->phaseRate = c.phaseRate;
    p->relLeft = c.relLeft, p->relRight = c.relRight, p->relTop = c.relTop, p->relBottom = c.relBottom;
    p->speed.value = 100;
    p->spriteSize.value = 30;
    p->imageAspect = 2.0f;
    p->opacityRate = 0.8f;
    p->opacityMin = 0.1f;
    if (!c.rain) p->scaleMin = 0.5f;
    // Seeding directly before the births starts the flow at the same point as the model's fresh
    // generator.
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    const int n = 10;
    std::vector<SpriteState> sprites(n);
    for (SpriteState& s : sprites) {
      p->InitSpriteBase(s);
      p->InitSprite(s);
    }
    const float rad = float(c.direction) * 3.14159265f / 180.0f;
    FlowModel m{};
    m.rain = c.rain;
    m.L = c.relLeft * kW, m.R = c.relRight * kW, m.T = c.relTop * kH, m.B = c.relBottom * kH;
    m.wrapY = c.relTop <= 0 && c.relBottom >= 1;
    m.wrapX = c.relLeft <= 0 && c.relRight >= 1;
    // Taking the flow's own vectors keeps rounding in the sine and cosine out of the exact
    // comparisons below.
    m.vx = p->flowVelocity.x, m.vy = p->flowVelocity.y, m.sx = p->flowSide.x, m.sy = p->flowSide.y;
    // These are the derived values: a spread of 20 becomes 60, and a phaseRate of 4 becomes one
    // chance per unit of clock time.
    m.spread = float(c.spread) * 3.0f, m.rate = float(c.phaseRate) * 0.25f;
    m.size = 30, m.aspect = 2.0f, m.scaleMin = p->scaleMin, m.scaleMax = p->scaleMax;
    m.opRate = 0.8f, m.opMin = 0.1f, m.opMax = 1.0f, m.time.speed = 100;
    // The vectors the model uses are the rule's, within rounding.
    EXPECT_NEAR(m.vx, c.flowSpeed * std::cos(rad), 1e-3f) << c.name;
    EXPECT_NEAR(m.vy, -c.flowSpeed * std::sin(rad), 1e-3f) << c.name;
    m.Populate(n);
    for (int k = 1; k <= 150; ++k) {
      // The integer division adds a jump at each ninth update: from k = 8 to k = 9 the time grows
      // by 0.4 instead of 0.1, so uneven steps are covered too.
      const float time = float(k) * 0.1f + float(k / 9) * 0.3f;
      p->UpdateClock(time);
      // The whole population is updated before the comparison, in the model's order, because the
      // sprites share one generator.
      for (SpriteState& s : sprites) p->UpdateSprite(s);
      m.Update(time);
      for (int i = 0; i < n; ++i) {
        const SpriteState& s = sprites[size_t(i)];
        const FlowModel::Sprite& e = m.sprites[size_t(i)];
        const std::string where = std::string(c.name) + " update " + std::to_string(k) + " sprite " + std::to_string(i);
        ASSERT_EQ(s.x, e.x) << where;
        ASSERT_EQ(s.y, e.y) << where;
        ASSERT_EQ(s.motion[0], e.m0) << where;
        ASSERT_EQ(s.motion[1], e.m1) << where;
        ASSERT_EQ(s.motion[5], e.phase) << where;
        ASSERT_EQ(s.scale, e.scale) << where;
        ASSERT_EQ(s.halfWidth, e.hw) << where;
        if (c.rain) {
          ASSERT_EQ(s.opacity, e.opacity) << where;
          // The alpha byte is truncated, not rounded: opacity 0.1 gives 25.5 and so 25.
          ASSERT_EQ(s.argb >> 24, uint32_t(int32_t(255.0f * e.opacity))) << where;
        }
      }
    }
    // These counts show that the run reached the branches it is meant to compare; without them a
    // run with no event would pass unnoticed.
    if (c.phaseRate) {
      EXPECT_GT(m.phases, 0) << c.name;
    } else {
      EXPECT_EQ(m.phases, 0) << c.name;
    }
    if (m.wrapY && m.wrapX) {
      EXPECT_GT(m.wraps, 0) << c.name;
    } else {
      EXPECT_GT(m.bounces, 0) << c.name;
    }
    if (c.rain) {
      EXPECT_GT(m.rebirths, 0);
    }
    // Equal next numbers mean that both sides used up equally many draws, including those whose
    // result was dropped.
    EXPECT_EQ(vellumine::Rand(), m.rand.Next()) << c.name;
  }
}

// One update of a sprite 20 pixels square (hh 10) set by hand on the 800 × 600 picture, the
// generator fresh: the first update at scene time 0.1 gives step 0.1 at speed 50, and the
// motion is step × (side × phase × spread × 3 + velocity) × scale + the correction.
TEST(Flow, SingleUpdatesWorkedByHand) {
  PictureSize picture;
  struct Case {
    const char* what;
    uint32_t direction, spread;
    float relTop, scale, phase, x0, y0;
    float x, y, m1;
  } cases[] = {
      // Velocity 100 × (cos 0, −sin 0): scale 0.5 moves 5, scale 1 moves 10.
      {"right, half size", 0, 0, 0.0f, 0.5f, 0.5f, 300, 200, 305, 200, 0},
      {"right", 0, 0, 0.0f, 1.0f, 0.5f, 300, 200, 310, 200, 0},
      // 100 × (cos 270°, −sin 270°) = (0, 100): down.
      {"down", 270, 0, 0.0f, 1.0f, 0.5f, 300, 200, 300, 210, 0},
      // Side (sin 0, cos 0) = (0, 1) × phase 0.5 × spread 10 × 3 = 15 across.
      {"sideways", 0, 10, 0.0f, 1.0f, 0.5f, 300, 200, 310, 201.5f, 0},
      // Full height: 615 + 10 = 625, whose top 615 is below 600: up by the placement and the
      // sprite, 625 − 600 − 20 = 5, at x = RandomRange(0, 800) of 41 = 41 ÷ 32767 × 800.
      {"wraps", 270, 0, 0.0f, 1.0f, 0.5f, 300, 615, 1.0010071f, 5, 0},
      // Lower half only: 590 + 10 = 600 crosses the bottom (600 < 600 + 10): 1 pixel inside,
      // at 600 − 10 − 1, with the correction −2 × 100.
      {"bounces", 270, 0, 0.5f, 1.0f, 0.5f, 300, 590, 300, 589, -200},
  };
  for (const Case& c : cases) {
    DS_FlowConstructor f;
    f.spriteSize.value = 20;
    f.flowSpeed = 100;
    f.spread.Set(c.spread);
    Point(f, c.direction);
    f.relTop = c.relTop;
    SpriteState s;
    f.InitSpriteBase(s);
    f.InitSprite(s);
    ASSERT_EQ(s.halfHeight, 10.0f);
    // Scale, phase and position are set after the births, which would otherwise overwrite them
    // with drawn values.
    s.scale = c.scale, s.motion[5] = c.phase;
    s.x = c.x0, s.y = c.y0;
    // Seeding after the births makes the wrap's x the first number of the sequence, 41.
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    f.UpdateClock(0.1f);
    f.UpdateSprite(s);
    EXPECT_NEAR(s.x, c.x, 1e-4f) << c.what;
    EXPECT_NEAR(s.y, c.y, 1e-4f) << c.what;
    EXPECT_NEAR(s.motion[1], c.m1, 1e-3f) << c.what;
  }
  // After the bounce the sprite keeps going up at 100 − 200 while the flow stays: 589 − 10.
  DS_FlowConstructor f;
  f.spriteSize.value = 20;
  f.flowSpeed = 100;
  Point(f, 270);
  f.relTop = 0.5f;
  SpriteState s;
  f.InitSpriteBase(s);
  f.InitSprite(s);
  s.x = 300, s.y = 590;
  f.UpdateClock(0.1f);
  f.UpdateSprite(s);
  // The second step is again 0.1. The motion is now −100, and twice that equals the stored
  // correction, so −200 survives this update.
  f.UpdateClock(0.2f);
  f.UpdateSprite(s);
  EXPECT_NEAR(s.y, 579.0f, 1e-3f);
  EXPECT_NEAR(s.motion[1], -200.0f, 1e-3f);

  // A drop fading below opacityMin 0.2 (0.25 − 0.1 × 1) is born again in the same update, on
  // the fresh generator: phase 2 × 41 ÷ 32767 − 1 = −0.9974975, x = 18467 ÷ 32767 × 800 =
  // 450.8683, y = 6334 ÷ 32767 × 600 = 115.9825; then opacity 0.2, its velocity turned.
  DS_RainConstructor rain;
  rain.opacityMin = 0.2f;
  SpriteState drop;
  rain.InitSpriteBase(drop);
  rain.InitSprite(drop);
  drop.x = 300, drop.y = 100, drop.opacity = 0.25f, drop.opacityVelocity = -1.0f;
  vellumine::RandomSeed(vellumine::kInitialRandomSeed);
  rain.UpdateClock(0.1f);
  rain.UpdateSprite(drop);
  // This phase comes from the generator's first number, so the check also fails if a wrap or a
  // phase change draws before the rebirth.
  EXPECT_NEAR(drop.motion[5], -0.9974975f, 1e-6f);
  EXPECT_NEAR(drop.x, 450.8683f, 1e-3f);
  EXPECT_NEAR(drop.y, 115.9825f, 1e-3f);
  EXPECT_EQ(drop.opacity, 0.2f);
  EXPECT_EQ(drop.opacityVelocity, 1.0f);
}

TEST(Flow, AlignmentAndRainTurn) {
  PictureSize picture;
  vellumine::RandomSeed(1);
  // Rain turned to a downward fall and back again: upright.
  DS_RainConstructor rain;
  SpriteState s;
  rain.InitSpriteBase(s);
  rain.InitSprite(s);
  EXPECT_NEAR(s.right.x, 1.0f, 1e-5f);
  EXPECT_NEAR(s.right.y, 0.0f, 1e-5f);
  EXPECT_NEAR(s.up.y, 1.0f, 1e-5f);
  // Mirroring by the sign of the motion.
  DS_FlowConstructor flow;
  flow.flowSpeed = 50;
  flow.flowDirection.Set(180);  // left
  flow.alignMode.value = 2;
  SpriteState f;
  flow.InitSpriteBase(f);
  flow.InitSprite(f);
  flow.UpdateClock(0.1f);
  flow.UpdateSprite(f);
  // Velocity x is −50, so mode 2 mirrors the sprite across.
  EXPECT_EQ(f.right.x, -1.0f);
  flow.alignMode.value = 3;
  // The direction changes after the birth and without a new clock update; UpdateSprite has to pick
  // up the new vectors by itself.
  flow.flowDirection.Set(90);  // up
  flow.UpdateSprite(f);
  // Mode 3 mirrors up and down instead, and right.x back at 1 shows that the earlier mirroring is
  // not carried over.
  EXPECT_EQ(f.right.x, 1.0f);
  EXPECT_EQ(f.up.y, -1.0f);
}

TEST(Flow, StoredVersionsAndRainRecord) {
  // A version-2 flow's turned flag of 5 means turned to the flow.
  std::vector<uint8_t> bytes;
  {
    DS_FlowConstructor source;
    source.alignMode.value = 1;
    source.spread = 7;
    DS_IOF_W out(bytes);
    source.Write(out);
  }
  // Record name and version, four fields, then the align mode to rewrite.
  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> in(&buffer);
  ds_string name;
  uint32_t version = 0;
  in.ReadString(name);
  in.ReadULong(version);
  EXPECT_EQ(name, u"DS_FlowConstructor");
  EXPECT_EQ(version, 3u);
  // The position is just past the record's name and version; four fields of 4 bytes make the 16.
  const size_t alignAt = in.Position() + 16;
  std::vector<uint8_t> patched(bytes.begin(), bytes.end());
  const int32_t five = 5;
  // Copying bytes works at whatever offset the length of the record name leads to, with no need
  // for alignment.
  std::memcpy(patched.data() + alignAt, &five, 4);
  ResourceBuffer again(patched.data() + (alignAt - 16), patched.size() - (alignAt - 16));
  DS_IOF_R<ResourceBuffer> body(&again);
  DS_FlowConstructor read;
  // ReadBody takes the version as an argument, so the buffer starts after the header and the same
  // bytes can be read as version 2.
  read.ReadBody(body, 2);
  EXPECT_FALSE(body.Failed());
  EXPECT_EQ(read.alignMode.value, 1);
  // The derived output has to be filled in after reading as well: 7 × 3 = 21.
  EXPECT_EQ(read.spread.output, 21.0f);

  DS_RainConstructor rain;
  std::vector<uint8_t> rainBytes;
  DS_IOF_W out(rainBytes);
  rain.Write(out);
  ResourceBuffer rb(rainBytes.data(), rainBytes.size());
  DS_IOF_R<ResourceBuffer> rin(&rb);
  rin.ReadString(name);
  rin.ReadULong(version);
  EXPECT_EQ(name, u"DS_RainConstructor");
  EXPECT_EQ(version, 1u);
  // The flow's record follows the rain's header directly, with a version of its own, so the two
  // can change independently.
  rin.ReadString(name);
  rin.ReadULong(version);
  EXPECT_EQ(name, u"DS_FlowConstructor");
  EXPECT_EQ(version, 3u);
  uint32_t direction = 0;
  rin.ReadUInt(direction);
  EXPECT_EQ(direction, 270u);
}

}  // namespace
