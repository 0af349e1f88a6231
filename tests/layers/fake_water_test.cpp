// The fake lake and the fake underwater layer: the lake's layout and ripple arithmetic, the
// mirror below the horizon on the GL device, and the underwater wobble over the whole frame.
#include <cmath>

#include "document/archive.h"
#include "layers/fake_water.h"
#include "tests/layers/layer_pixels.h"

namespace {

using layer_test::Green;
using layer_test::LayerPixels;
using layer_test::Pixels;

TEST(FakeLake, HorizonAndMirrorSizes) {
  const struct {
    uint32_t horizon;
    float x;  // the share of the picture the lake covers; 0 or less: no lake
  } horizons[] = {{25, 0.375f}, {0, 0.5f}, {50, 0.25f}, {99, 0.005f}, {100, 0.0f}, {250, -0.75f}, {0xFFFFFFFFu, -2.1474836e7f}};
  for (const auto& c : horizons) {
    FakeLake2D lake;
    lake.horizon.Set(c.horizon);
    EXPECT_NEAR(lake.horizon.output, c.x, std::fabs(c.x) * 1e-6f + 1e-7f) << c.horizon;
  }
  const struct {
    int size;
    unsigned side;
  } sizes[] = {{0, 128}, {1, 256}, {2, 512}, {4, 2048}, {31, 2048}, {-3, 128}};
  for (const auto& c : sizes) {
    FakeLake2D lake;
    lake.reflectionSize = c.size;
    EXPECT_EQ(lake.MirrorSize(), c.side) << c.size;
  }
}

TEST(FakeLake, RippleMatrixTurnsFourAndAHalfRadiansPerUnit) {
  FakeLake2D lake;
  lake.Update(0.0f);
  lake.Update(0.1f);  // ripple time 0.1 at speed 1
  const float phi = 0.1f * 4.5f;
  EXPECT_NEAR(lake.bumpEnv[0], 0.04f * std::cos(phi), 1e-6f);
  EXPECT_NEAR(lake.bumpEnv[1], -0.04f * std::sin(phi), 1e-6f);
  EXPECT_NEAR(lake.bumpEnv[2], 0.04f * std::sin(phi), 1e-6f);
  EXPECT_NEAR(lake.bumpEnv[3], 0.04f * std::cos(phi), 1e-6f);
  for (int k = 0; k < 50; ++k) {
    lake.Update(0.1f + 0.13f * float(k));
    EXPECT_NEAR(std::hypot(lake.bumpEnv[0], lake.bumpEnv[2]), 0.04f, 1e-6f);
  }
}

TEST(FakeUndervater, VersionOneHalvesItsStoredSpeed) {
  for (const auto& [stored, speed] : {std::pair{51u, 25u}, {50u, 25u}, {1u, 0u}, {0u, 0u}}) {
    std::vector<uint8_t> bytes;
    DS_IOF_W out(bytes);
    out.WriteUInt(stored);
    out.WriteString(u"DS_2D_Light");
    out.WriteULong(2);
    out.WriteString(u"sea.png");
    out.WriteInt64(3);
    ResourceBuffer buffer(bytes.data(), bytes.size());
    DS_IOF_R<ResourceBuffer> in(&buffer);
    FakeUndervater layer;
    layer.ReadBody(in, 1);
    EXPECT_FALSE(buffer.Failed());
    EXPECT_EQ(layer.effect.speed.value, speed) << stored;
    EXPECT_EQ(layer.picture.name, u"sea.png");
  }
}

using WaterPixels = LayerPixels;

TEST_F(WaterPixels, TheLakeMirrorsTheBandAboveTheHorizon) {
  const Pixels plain = Plain(u"gradient.png");
  auto make = [](uint32_t horizon) {
    auto* lake = new FakeLake2D;
    lake->horizon.Set(horizon);
    lake->tintAlpha.Set(0);  // the mirror alone
    lake->reflectionSize = 2;
    return lake;
  };
  FakeLake2D* lake = make(25);
  // Without ripples first: the mirror image exactly.
  const Pixels still = Render(lake, u"gradient.png", 10, true, [&] { lake->bump.Reset(); });
  // The horizon is at 62.5 of 100 rows: everything above is the picture.
  EXPECT_EQ(CountDifferent(plain, still, 0, 62, 0), 0);
  // Lake row y shows picture row 2 × 62.5 - y: green runs upward below the horizon.
  for (UINT y = 66; y < 100; y += 6)
    for (UINT x = 4; x < 64; x += 12) {
      const int mirrored = Green(At(plain, x, UINT(125 - int(y))));
      EXPECT_NEAR(Green(At(still, x, y)), mirrored, 6) << x << "," << y;
      EXPECT_NEAR(layer_test::Red(At(still, x, y)), layer_test::Red(At(plain, x, y)), 6) << x << "," << y;
    }
  // The module's ripples perturb the mirror, and they move.
  const Pixels a = Render(make(25), u"gradient.png", 30);
  const Pixels b = Render(make(25), u"gradient.png", 40);
  EXPECT_EQ(CountDifferent(plain, a, 0, 62, 0), 0);
  EXPECT_GT(CountDifferent(still, a, 63, 100, 1), 64 * 37 / 8);
  EXPECT_GT(CountDifferent(a, b, 63, 100, 1), 64 * 37 / 8);
  // Horizon value 0: the upper half mirrored into the lower half.
  const Pixels half = Render(make(0), u"gradient.png", 10);
  EXPECT_EQ(CountDifferent(plain, half, 0, 50, 0), 0);
  EXPECT_GT(CountDifferent(plain, half, 51, 100, 8), 64 * 49 / 2);
  // Horizon 100 or more: no lake at all.
  for (uint32_t h : {100u, 101u, 0xFFFFFFFFu}) {
    FakeLake2D* none = make(h);
    EXPECT_EQ(CountDifferent(plain, Render(none, u"gradient.png", 10), 0, 100, 0), 0) << h;
    EXPECT_FALSE(none->HasLake());
  }
}

TEST_F(WaterPixels, TintColoursTheLakeAndFadesTowardTheHorizon) {
  auto* lake = new FakeLake2D;
  lake->tint.Set(0x000000FFu);  // red, stored blue-green-red
  lake->tintAlpha.Set(125);     // opaque at the foot
  lake->tintFade.Set(100);      // clear at the horizon
  const Pixels p = Render(lake, u"grey.png", 5);
  EXPECT_GT(layer_test::Red(At(p, 32, 99)), 240);
  EXPECT_LT(Green(At(p, 32, 99)), 15);
  // Halfway down the lake the tint is about half.
  const int mid = layer_test::Red(At(p, 32, 81));
  EXPECT_GT(mid, 150);
  EXPECT_LT(mid, 230);
}

TEST_F(WaterPixels, UnderwaterWobblesTheWholeFrameAndKeepsMoving) {
  const Pixels plain = Plain(u"gradient.png");
  auto make = [] {
    auto* layer = new FakeUndervater;
    layer->effect.wobbleAmplitude.Set(200);  // 0.025 of the picture, to show on 64 pixels
    return layer;
  };
  auto* first = make();
  const Pixels a = Render(first, u"gradient.png", 30);
  EXPECT_TRUE(first->NeedsOffscreen());
  const Pixels b = Render(make(), u"gradient.png", 45);
  EXPECT_GT(CountDifferent(plain, a, 0, 100, 2), 64 * 100 / 4);
  EXPECT_GT(CountDifferent(a, b, 0, 100, 2), 64 * 100 / 4);
  for (UINT y = 10; y < 90; y += 9)
    for (UINT x = 10; x < 54; x += 9) EXPECT_NEAR(Green(At(a, x, y)), Green(At(plain, x, y)), 2 * 6) << x << "," << y;
}

TEST_F(WaterPixels, HostileValuesDrawWithoutCrashing) {
  auto* lake = new FakeLake2D;
  lake->bumpTiling.Set(0xFFFFFFFFu);
  lake->tintAlpha.Set(0xFFFFFFFFu);
  lake->tintFade.Set(0xFFFFFFFFu);
  lake->shoreBand = 0xFFFFFFFFu;
  lake->reflectionSize = -40;
  lake->rippleSpeed.Set(0xFFFFFFFFu);
  lake->bumpId = u"not a guid";
  Render(lake, u"gradient.png", 10);
  auto* nothing = new FakeLake2D;
  Render(nothing, u"missing.png", 3);
  EXPECT_FALSE(nothing->HasLake());
  auto* water = new FakeUndervater;
  water->effect.wobbleLength.Set(0xFFFFFFFFu);
  water->effect.speed.Set(0xFFFFFFFFu);
  Render(water, u"missing.png", 3);
}

}  // namespace
