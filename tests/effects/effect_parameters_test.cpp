// What each effect layer computes and hands to its effect, against the numbers worked out by
// hand from the effect layers' rules.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "document/archive.h"
#include "effects/pattern.h"
#include "effects/water.h"
#include "effects/waves_light.h"

namespace {

// Checks the numbers that effect layers derive from their stored settings, with expected values
// worked out by hand. A setting's Set converts the raw value into its output and, for angles, also
// refreshes the dependent direction fields, while writing value directly skips that and leaves the
// refresh to Clone. Advance feeds the clock, and functions such as Compute, CoordTransform and
// Offset turn outputs and time into effect parameters. Each test builds its own layers, so only
// this degree-to-radian factor is shared between them. Exact comparisons mark results that must
// come out without rounding; the others allow for float trigonometry.
constexpr float kDeg = 3.1415927f / 180.0f;

// The result is (w / h / output, 1 / output), where output is the raw value over 50. Raw 100 gives
// 2.0, so a square 800 × 800 picture yields 0.5 on both axes.
TEST(EffectBase, ScaleIsAspectOverTheScaleResult) {
  struct Case {
    unsigned scaleValue, w, h;
    float x, y;
  } cases[] = {
      {50, 1024, 768, 1.3333334f, 1.0f},            // result 1.0
      {30, 1024, 768, 1.3333334f / 0.6f, 1 / 0.6f},  // the water's default, 0.6
      {100, 800, 800, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    DS_LightFX fx;
    fx.scale.Set(c.scaleValue);
    auto s = fx.ScaleParameter(c.w, c.h);
    EXPECT_FLOAT_EQ(s[0], c.x) << c.scaleValue;
    EXPECT_FLOAT_EQ(s[1], c.y) << c.scaleValue;
  }
  EXPECT_EQ(DS_WaterFX().ScaleParameter(1024, 768)[0], 1024.0f / 768.0f / DS_WaterFX().scale.output);
}

TEST(EffectBase, ClockStepsAreLimitedForwardOnly) {
  // Water and pattern run at 1.0 per second, waves at 25, light at 40.
  DS_WaterFX water;
  // Advance takes an absolute time and adds the difference from the previous call, at most 0.2 s
  // forward. The time remembered is the 5.0 passed in, not the limited 0.2, which is why 5.1 then
  // adds only 0.1. Going back to 4.6 adds the full -0.5, so 0.3 becomes -0.2.
  water.Advance(5.0f);
  EXPECT_FLOAT_EQ(water.EffectTime(), 0.2f);  // the first step is limited, not 5
  water.Advance(5.1f);
  EXPECT_FLOAT_EQ(water.EffectTime(), 0.3f);
  water.Advance(4.6f);  // backwards: taken as it is
  EXPECT_NEAR(water.EffectTime(), -0.2f, 1e-6f);

  DS_LightFX light;
  light.Advance(0.1f);
  EXPECT_FLOAT_EQ(light.EffectTime(), 4.0f);
  DS_WavesFX waves;
  // The limit applies to the seconds, before the speed: 1.0 is cut to 0.2, and 0.2 × 25 gives 5.
  waves.Advance(1.0f);
  EXPECT_FLOAT_EQ(waves.EffectTime(), 5.0f);
}

TEST(EffectBase, DefaultsFilesAndIdentity) {
  struct Case {
    DS_FX_Constructor* fx;
    int64_t item;
    float speed;
  };
  DS_WaterFX water;
  DS_WavesFX waves;
  DS_LightFX light;
  DS_UnderwaterFX under;
  DS_PatternBrush pattern;
  DS_PatternBrushC patternC;
  DS_BackgroundCopy copy;
  // For effect files, timeStamp carries the item number within the module. Both pattern classes
  // name item 78, and the background copy has speed 0, so its effect time stands still.
  for (const Case& c : {Case{&water, 90, 1.0f}, Case{&waves, 77, 25.0f}, Case{&light, 76, 40.0f}, Case{&under, 88, 25.0f},
                        Case{&pattern, 78, 1.0f}, Case{&patternC, 78, 1.0f}, Case{&copy, 75, 0.0f}}) {
    EXPECT_EQ(c.fx->effectFile.name, u"common_res.dll");
    EXPECT_EQ(c.fx->effectFile.timeStamp, c.item);
    EXPECT_FLOAT_EQ(c.fx->speed.output, c.speed) << c.item;
    EXPECT_EQ(c.fx->usesFrame.value, 0);
    EXPECT_TRUE(c.fx->maskFlag);
  }
  // Every layer has a mask identity of its own; a clone keeps it, a renewed one does not.
  EXPECT_NE(water.maskId, waves.maskId);
  // Clone hands over a raw pointer that the caller must delete, hence the unique_ptr.
  std::unique_ptr<DS_FX_Constructor> clone(water.Clone());
  EXPECT_EQ(clone->maskId, water.maskId);
  ds_string before = water.maskId;
  // Both mask fields are moved off their defaults first, so the checks below show that
  // RenewIdentity resets the name and flag along with the id.
  water.maskName = u"lake";
  water.maskFlag = false;
  water.RenewIdentity();
  EXPECT_NE(water.maskId, before);
  // A GUID as text has 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(water.maskId.size(), 38u);
  EXPECT_TRUE(water.maskName.empty());
  EXPECT_TRUE(water.maskFlag);
  // The second pattern name clones to the first class, which draws the same.
  std::unique_ptr<DS_FX_Constructor> c2(patternC.Clone());
  EXPECT_TRUE(ds_string(c2->StoredClassName()) == u"DS_PatternBrush");
}

// ---- water ----

TEST(Water, DefaultParameters) {
  DS_WaterFX fx;
  auto p = fx.Compute();
  EXPECT_FLOAT_EQ(p.p1[0], -0.998f);
  EXPECT_EQ(p.p1[1], -1.0f);
  EXPECT_FLOAT_EQ(p.p1[2], -0.998f);
  EXPECT_EQ(p.p2[0], 1.0f);
  EXPECT_NEAR(p.p2[1], 1.03267f, 1e-5f);
  EXPECT_EQ(p.p2[2], 1.0f);
  // Both directions are the default 40° flow reversed and then scaled, one by 45.4545 and the
  // other by 0.0025.
  const float c = std::cos(40 * kDeg), s = std::sin(40 * kDeg);
  EXPECT_NEAR(p.direction1[0], -c * 45.4545f, 1e-3f);
  EXPECT_NEAR(p.direction1[1], -s * 45.4545f, 1e-3f);
  EXPECT_NEAR(p.direction2[0], -c * 0.0025f, 1e-8f);
  EXPECT_NEAR(p.direction2[1], -s * 0.0025f, 1e-8f);
  // vhalf is (1, 2, g) brought to unit length. With the default g of 0 the length is √5.
  EXPECT_FLOAT_EQ(p.vhalf[0], 1 / std::sqrt(5.0f));
  EXPECT_FLOAT_EQ(p.vhalf[1], 2 / std::sqrt(5.0f));
  EXPECT_EQ(p.vhalf[2], 0.0f);
  for (float channel : p.color) EXPECT_EQ(channel, 1.0f);
  EXPECT_EQ(p.shadows, 0.0f);
}

TEST(Water, TintHighlightTimeAndBumpTransform) {
  DS_WaterFX fx;
  fx.tint.Set(0x00C08040);  // 0x00BBGGRR
  fx.highlight.Set(20);     // g = 2
  fx.shadows.Set(50);
  // A step of 0.1 stays below the clock's limit, so the effect time is exactly what was passed.
  // The time parameter runs at twice that, 0.2.
  fx.Advance(0.1f);  // effect time 0.1
  auto p = fx.Compute();
  EXPECT_FLOAT_EQ(p.color[0], 64 / 255.0f);
  EXPECT_FLOAT_EQ(p.color[1], 128 / 255.0f);
  EXPECT_FLOAT_EQ(p.color[2], 192 / 255.0f);
  EXPECT_FLOAT_EQ(p.vhalf[2], 2 / 3.0f);  // (1, 2, 2) / 3
  EXPECT_FLOAT_EQ(p.shadows, 0.5f);
  EXPECT_FLOAT_EQ(p.time, 0.2f);
  // The bump map turns by 4.5 radians per unit of effect time, 0.45 here, and b is the default
  // bump amount. The four numbers form a 2 × 2 rotation scaled by b.
  const float phi = 0.1f * 4.5f, b = 0.02f;
  EXPECT_FLOAT_EQ(fx.bumpTransform[0], b * std::cos(phi));
  EXPECT_FLOAT_EQ(fx.bumpTransform[1], -b * std::sin(phi));
  EXPECT_FLOAT_EQ(fx.bumpTransform[2], b * std::sin(phi));
  EXPECT_FLOAT_EQ(fx.bumpTransform[3], b * std::cos(phi));
}

TEST(Water, DepthEndsAndHugeValuesStayFinite) {
  // Raw depth counts ten-thousandths, so 10000 is a depth of 1.0 and 15000 lies beyond it. The
  // last value is the largest the setting can hold.
  for (uint32_t depth : {0u, 10000u, 15000u, 0xFFFFFFFFu}) {
    DS_WaterFX fx;
    fx.depth.Set(depth);
    fx.waveScale.Set(0xFFFFFFFFu);
    fx.drift.Set(0xFFFFFFFFu);
    auto p = fx.Compute();
    for (float v : {p.p1[0], p.p2[0], p.p2[1], p.p2[2], p.direction1[0], p.direction1[1], p.direction2[0]})
      EXPECT_TRUE(std::isfinite(v)) << depth;
  }
  DS_WaterFX shallow;
  shallow.depth.Set(0);
  EXPECT_EQ(shallow.Compute().p2[1], 1.0f);  // the limit of z0 as the depth goes to 0
  // waveScale's offset keeps Direction1 finite at value 0.
  DS_WaterFX flat;
  flat.waveScale.Set(0);
  // The expected value is about -383, where a float cannot hold much finer detail, so the
  // tolerance is wider than elsewhere.
  EXPECT_NEAR(flat.Compute().direction1[0], -std::cos(40 * kDeg) * 500.0f, 1e-2f);
}

TEST(Water, FlowFollowsTheAngleThroughItsControllerAndTheClone) {
  struct Case {
    uint32_t angle;
    float x, y;
  } cases[] = {{0, 1, 0}, {90, 0, 1}, {180, -1, 0}, {270, 0, -1}};
  for (const Case& c : cases) {
    DS_WaterFX fx;
    // Set notifies the layer, which recomputes flowDirection as (cos, sin) of the angle.
    fx.flowAngle.Set(c.angle);
    EXPECT_NEAR(fx.flowDirection[0], c.x, 1e-6f) << c.angle;
    EXPECT_NEAR(fx.flowDirection[1], c.y, 1e-6f) << c.angle;
  }
  // A value stored without notification reaches the direction in the clone.
  DS_WaterFX read;
  // Writing value directly sends no notification, so the direction still shows the default 40°
  // until a clone is made.
  read.flowAngle.value = 90;
  EXPECT_NEAR(read.flowDirection[0], std::cos(40 * kDeg), 1e-6f);
  std::unique_ptr<DS_FX_Constructor> clone(read.Clone());
  auto* water = static_cast<DS_WaterFX*>(clone.get());
  EXPECT_NEAR(water->flowDirection[1], 1.0f, 1e-6f);
  // The clone's controller calls the clone.
  water->flowAngle.Set(180);
  EXPECT_NEAR(water->flowDirection[0], -1.0f, 1e-6f);
  // The original keeps its old direction. If the copied controller still pointed at the layer it
  // was copied from, this one would have turned instead.
  EXPECT_NEAR(read.flowDirection[0], std::cos(40 * kDeg), 1e-6f);
}

TEST(Water, StoredOrder) {
  // The format has no field tags, so position alone gives each value its meaning. The water's own
  // fields come first, then a class name and version for each base class, followed by that base's
  // fields. Moving one write shifts everything after it.
  std::vector<uint8_t> bytes;
  DS_IOF_W out(bytes);
  out.WriteUInt(30);   // depth
  out.WriteUInt(40);   // bumpAmount
  out.WriteUInt(8);    // drift
  out.WriteUInt(100);  // waveScale
  out.WriteUInt(90);   // flowAngle
  out.WriteUInt(10);   // shadows
  out.WriteUInt(5);    // highlight
  out.WriteULong(0x00102030);
  out.WriteString(u"bumps.png");
  out.WriteInt64(77);
  out.WriteString(u"DS_FX_Constructor");
  out.WriteULong(1);
  out.WriteUInt(100);  // speed
  out.WriteInt(1);     // usesFrame
  out.WriteString(u"{5B3B5265-F689-4252-AA4B-771CC422A034}");
  out.WriteString(u"mask");
  out.WriteBool(false);
  out.WriteString(u"fx.dll");
  out.WriteInt64(9);
  out.WriteString(u"DS_ABObj_Constructor");
  out.WriteULong(1);
  out.WriteString(u"lake");
  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> in(&buffer);
  DS_WaterFX fx;
  // ReadBody starts after the layer's own class name and version, so the version is passed in as 1
  // and the bytes above begin directly with the depth.
  fx.ReadBody(in, 1);
  EXPECT_FALSE(buffer.Failed());
  EXPECT_FLOAT_EQ(fx.depth.output, 0.003f);
  EXPECT_FLOAT_EQ(fx.bumpAmount.output, 0.04f);
  // One unit of drift is 0.00025, so 8 gives 0.002.
  EXPECT_FLOAT_EQ(fx.drift.output, 0.002f);
  EXPECT_FLOAT_EQ(fx.waveScale.output, 0.051f);
  EXPECT_EQ(fx.flowAngle.value, 90u);
  EXPECT_FLOAT_EQ(fx.shadows.output, 0.1f);
  EXPECT_FLOAT_EQ(fx.highlight.output, 0.5f);
  EXPECT_EQ(fx.tint.value, 0x00102030u);
  EXPECT_EQ(fx.bumpMap.name, u"bumps.png");
  EXPECT_EQ(fx.bumpMap.timeStamp, 77);
  EXPECT_FLOAT_EQ(fx.speed.output, 2.0f);  // the water's speed scale, 0.02
  EXPECT_EQ(fx.usesFrame.value, 1);
  EXPECT_EQ(fx.maskId, u"{5B3B5265-F689-4252-AA4B-771CC422A034}");
  EXPECT_EQ(fx.maskName, u"mask");
  EXPECT_FALSE(fx.maskFlag);
  EXPECT_EQ(fx.effectFile.name, u"fx.dll");
  EXPECT_EQ(fx.effectFile.timeStamp, 9);
  EXPECT_EQ(fx.name, u"lake");
  // Written back, the same bytes after the class record.
  std::vector<uint8_t> written, expected;
  DS_IOF_W again(written);
  fx.Write(again);
  DS_IOF_W record(expected);
  record.WriteString(u"DS_WaterFX");
  record.WriteULong(1);
  // Write puts the class name and version before the body, so the expected bytes are that record
  // followed by the input unchanged. A field lost or reordered on either side would show up here.
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(written, expected);
}

// ---- waves, underwater, light ----

TEST(Waves, DirectionsFromAngleAndCrossWaves) {
  // The angle runs the other way round, θ = 360° - angle, and waveDirection is (cos θ, sin θ). The
  // effect's direction is its negative, hence the minus signs in the checks. The normal is (-sin
  // θ, cos θ), a quarter turn from it; with cross waves on, it equals the effect's direction. For
  // 90, θ = 270° gives direction (0, 1) and normal (1, 0).
  struct Case {
    uint32_t angle;
    int cross;
    float dx, dy, nx, ny;  // "direction" and "direction_n"
  } cases[] = {
      {0, 0, -1, 0, 0, 1},
      {90, 0, 0, 1, 1, 0},  // θ = 270°
      {180, 0, 1, 0, 0, -1},
      {0, 1, -1, 0, -1, 0},
      {90, 1, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    DS_WavesFX fx;
    fx.waveAngle.Set(c.angle);
    fx.crossWaves.Set(c.cross);
    const std::string where = std::to_string(c.angle) + "/" + std::to_string(c.cross);
    EXPECT_NEAR(-fx.waveDirection[0], c.dx, 1e-6f) << where;
    EXPECT_NEAR(-fx.waveDirection[1], c.dy, 1e-6f) << where;
    EXPECT_NEAR(fx.waveNormal[0], c.nx, 1e-6f) << where;
    EXPECT_NEAR(fx.waveNormal[1], c.ny, 1e-6f) << where;
  }
  // Stored without notification, recomputed by the clone.
  DS_WavesFX read;
  read.waveAngle.value = 90;
  std::unique_ptr<DS_FX_Constructor> clone(read.Clone());
  EXPECT_NEAR(static_cast<DS_WavesFX*>(clone.get())->waveDirection[1], -1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(1.0f / read.waveLength.output, 1.0f / 0.026f);
  EXPECT_FLOAT_EQ(read.waveAmplitude.output, 0.0125f);
}

TEST(Underwater, FrequencyOfA1024By768Picture) {
  DS_UnderwaterFX fx;
  auto f = fx.Frequency(1024, 768);
  // The vertical frequency is 1 / 0.101 = 9.90099, and the horizontal one is that times the aspect
  // 1024 / 768.
  EXPECT_NEAR(f[0], 13.2013f, 1e-3f);
  EXPECT_NEAR(f[1], 9.90099f, 1e-4f);
  EXPECT_FLOAT_EQ(fx.wobbleAmplitude.output, 0.00625f);
}

TEST(Light, PulseBlinkAndFlicker) {
  // Mode 0 is (1 + sin(0.2 t)) / 2, so t = 0 gives 0.5. Mode 2 is (1 + F(10 t)) / 2: at t = 7.5
  // the two noise positions are 1 and 2, giving (1 - 0.22637 + 0.14682) / 2 = 0.46022. The
  // unlisted mode 7 behaves like mode 2.
  struct Case {
    int mode;
    float t, m;
  } cases[] = {
      {0, 0.0f, 0.5f},
      {0, 7.853982f, 1.0f},  // sin(0.2 t) = 1
      {0, 23.561945f, 0.0f},
      {1, 1.0f, 1.0f},  // sin(0.2) > 0
      {1, 20.0f, 0.0f},  // sin(4) < 0
      // F(10 t) = N(10 t / 75) + N(20 t / 75) / 2 with N(i) = H(i) at integers:
      // H(0) = -0.28179098, H(1) = -0.22637305, H(2) = 0.29363288.
      {2, 0.0f, (1.0f - 1.5f * 0.28179098f) * 0.5f},
      {2, 7.5f, (1.0f - 0.22637305f + 0.5f * 0.29363288f) * 0.5f},
      {2, 3.75f, (1.0f - 0.5f * (0.28179098f + 0.22637305f) - 0.5f * 0.22637305f) * 0.5f},  // N(0.5): w = 0.5
      {7, 0.0f, (1.0f - 1.5f * 0.28179098f) * 0.5f},
  };
  for (const Case& c : cases) {
    DS_LightFX fx;
    fx.pulseMode.Set(c.mode);
    EXPECT_NEAR(fx.PulseFactor(c.t), c.m, 2e-5f) << c.mode << " at " << c.t;
  }
  // Blink is exactly nothing or the intensity.
  DS_LightFX blink;
  blink.pulseMode.Set(1);
  // Writing the phase directly bypasses the clock's step limit. Sixty units cover nearly two
  // periods of sin(0.2 t), each about 31.4 long, so both states occur.
  for (float t = 0; t < 60; t += 0.37f) {
    blink.speed.phase = t;
    const float m = blink.Multiplier();
    EXPECT_TRUE(m == 0.0f || m == blink.intensity.output) << t;
  }
  // Times beyond the integers' range do not break the noise.
  DS_LightFX flicker;
  flicker.pulseMode.Set(2);
  // Converting a float this large to an integer is undefined in C++, so the noise must bound its
  // position before using it as an index.
  flicker.speed.phase = 1e30f;
  EXPECT_TRUE(std::isfinite(flicker.Multiplier()));
}

// ---- pattern brush, background copy ----

TEST(Pattern, ScaleOffsetAndTransform) {
  // The matrix repeats the tile picture size / pattern size times, 1024 / 128 = 8 across and 768 /
  // 64 = 12 down, divided by the scale, so 200 halves both. Flips negate their axis. The angle
  // turns the result: at 90 the 8 moves to the second entry and the 12 becomes -12 in the third.
  struct Case {
    int flipX, flipY;
    uint32_t angle, scale;
    float m[4];
  } cases[] = {
      {0, 0, 0, 100, {8, 0, 0, 12}},
      {1, 0, 0, 100, {-8, 0, 0, 12}},
      {0, 1, 0, 100, {8, 0, 0, -12}},
      {0, 0, 0, 200, {4, 0, 0, 6}},
      {0, 0, 90, 100, {0, 8, -12, 0}},
  };
  for (const Case& c : cases) {
    DS_PatternBrush fx;
    fx.patternWidth = 128;
    fx.patternHeight = 64;
    fx.flipX.Set(c.flipX);
    fx.flipY.Set(c.flipY);
    fx.angle.Set(c.angle);
    fx.patternScale.Set(c.scale);
    auto m = fx.CoordTransform(1024, 768);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(m[i], c.m[i], 1e-5f) << c.angle << " " << c.scale << " [" << i << "]";
  }
  DS_PatternBrush fx;
  fx.offsetX.Set(10);
  fx.offsetY.Set(10);
  // The horizontal offset has its sign reversed and the vertical one does not.
  EXPECT_FLOAT_EQ(fx.offsetX.output, -0.1f);
  EXPECT_FLOAT_EQ(fx.offsetY.output, 0.1f);
}

TEST(Pattern, FrameStepsOncePerAdvanceAndWraps) {
  DS_PatternBrush fx;
  fx.frameDurations.assign(30, 0.07f);
  fx.frames.resize(30);
  // 0.2 s steps (the clock's limit): each steps exactly one frame.
  float t = 0;
  // Each 0.2 s step spans almost three frame times of 0.07, yet only one frame passes and the
  // remainder is dropped, because frameStart becomes the current time. Step 30 wraps to index 0
  // and step 31 to 1.
  for (int i = 1; i <= 31; ++i) {
    t += 0.2f;
    fx.Advance(t);
    EXPECT_EQ(fx.frameIndex, unsigned(i % 30)) << i;
    EXPECT_EQ(fx.frameStart, fx.EffectTime());
  }
  // Less than the frame time since the frame began: no step.
  fx.Advance(t + 0.05f);
  EXPECT_EQ(fx.frameIndex, 1u);
  // A clock that runs back restarts the frame from the new time.
  fx.Advance(t - 1.0f);
  // Left at the old, later time, frameStart would hold the pattern still until the clock caught up
  // again.
  EXPECT_EQ(fx.frameStart, fx.EffectTime());
  EXPECT_EQ(fx.frameIndex, 1u);
}

TEST(Pattern, MoreFrameTimesThanFramesNeverPassTheLastFrame) {
  DS_PatternBrush fx;
  fx.frameDurations.assign(5, 0.01f);
  fx.frames.resize(2);  // empty references: only the index matters here
  float t = 0;
  for (int i = 0; i < 12; ++i) {
    fx.Advance(t += 0.1f);
    // The index wraps at the number of frame times, 5, not at the 2 frames, so it can lie beyond
    // the end of frames.
    EXPECT_LT(fx.frameIndex, 5u);
  }
  fx.frameIndex = 4;
  EXPECT_EQ(fx.CurrentFrame(), fx.frames[1].Get());
  // Times without frames, frames without times.
  DS_PatternBrush none;
  none.frameDurations.assign(3, 0.01f);
  none.Advance(0.1f);
  none.Advance(0.2f);
  EXPECT_EQ(none.CurrentFrame(), nullptr);
  DS_PatternBrush still;
  still.frames.resize(3);
  still.Advance(0.1f);
  still.Advance(0.2f);
  // Without frame times there is nothing to step by, so the index stays on the first frame.
  EXPECT_EQ(still.frameIndex, 0u);
}

TEST(BackgroundCopy, OffsetFromTheAnchor) {
  struct Case {
    int x, y, shiftX, shiftY;
    float ox, oy;
  } cases[] = {{512, 384, 0, 0, 0.5f, 0.5f}, {512, 384, 1, 0, 1.5f, 0.5f}, {512, 384, 0, 1, 0.5f, 1.5f},
               {-256, 0, 0, 0, -0.25f, 0.0f}};
  for (const Case& c : cases) {
    // Offset is the anchor over the picture size, plus 1 on a shifted axis: 512 / 1024 + 1 = 1.5.
    // The anchor is signed, so -256 must give -0.25.
    DS_BackgroundCopy fx;
    fx.area.centerX.value = c.x;
    fx.area.centerY.value = c.y;
    fx.shiftX.Set(c.shiftX);
    fx.shiftY.Set(c.shiftY);
    auto o = fx.Offset(1024, 768);
    EXPECT_FLOAT_EQ(o[0], c.ox);
    EXPECT_FLOAT_EQ(o[1], c.oy);
  }
}

}  // namespace
