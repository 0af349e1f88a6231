// The flame layer: its clocks and haze parameters, and on the GL device the band of flames
// from 0.35 h to h and the haze over the whole frame.
#include <cmath>
#include <limits>

#include "layers/flame.h"
#include "tests/layers/layer_pixels.h"

namespace {

using layer_test::LayerPixels;
using layer_test::Pixels;

float Parameter(ID3DXEffect* effect, const char* name, int index) {
  float values[2] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
  effect->GetFloatArray(effect->GetParameterByName(nullptr, name), values, 2);
  return values[index];
}

using FlamePixels = LayerPixels;

TEST_F(FlamePixels, ClocksAndHazeParametersFollowTheirSpeeds) {
  auto* flame = new DS_FlameLight;
  Render(flame, u"grey.png", 0);
  ASSERT_TRUE(flame->haze.effect) << "the shared module's haze effect";
  // Step 0 is at time 0. Then 0.1 s; then a stall of 2 s counts as 0.2 s.
  flame->Update(0.1f);
  EXPECT_NEAR(flame->FlameTime(), 0.1f, 1e-6f);
  EXPECT_NEAR(flame->haze.speed.phase, 0.005f, 1e-7f);
  flame->Update(2.1f);
  EXPECT_NEAR(flame->FlameTime(), 0.3f, 1e-6f);
  EXPECT_NEAR(flame->haze.speed.phase, 0.015f, 1e-7f);
  ID3DXEffect* haze = flame->haze.effect.Get();
  EXPECT_FLOAT_EQ(Parameter(haze, "stenght", 0), 0.0025f);
  EXPECT_FLOAT_EQ(Parameter(haze, "Offset", 0), 0.015f);
  EXPECT_FLOAT_EQ(Parameter(haze, "Offset", 1), -0.015f);
  // bump_scale: 1 - 0.009 × 88, and times the picture's aspect, 100 / 64.
  EXPECT_FLOAT_EQ(Parameter(haze, "bump_scale", 0), 0.208f);
  EXPECT_NEAR(Parameter(haze, "bump_scale", 1), 0.208f * 100.0f / 64.0f, 1e-6f);
}

TEST_F(FlamePixels, FlamesBurnFromThirtyFivePercentDownToTheFoot) {
  const Pixels plain = Plain(u"grey.png");
  auto make = [](uint32_t base) {
    auto* flame = new DS_FlameLight;
    flame->distortionOn = 0;  // the band alone
    flame->flameBase = base;
    return flame;
  };
  const Pixels early = Render(make(0), u"grey.png", 30);
  // Above 0.35 h (row 35 of 100) nothing is drawn over the picture.
  EXPECT_EQ(CountDifferent(plain, early, 0, 34, 0), 0);
  // The foot of the band burns: nearly every pixel of the lowest rows is fire, and fire is
  // warm, red over blue.
  EXPECT_GT(CountDifferent(plain, early, 85, 100, 8), 64 * 15 * 9 / 10);
  int warm = 0;
  for (UINT x = 0; x < 64; ++x) warm += layer_test::Red(At(early, x, 95)) > layer_test::Blue(At(early, x, 95)) + 40;
  EXPECT_GT(warm, 60);
  // The flames move.
  const Pixels later = Render(make(0), u"grey.png", 45);
  EXPECT_GT(CountDifferent(early, later, 35, 100, 8), 64 * 10);
  // flameBase 100 moves the band down by half the picture: it starts at 0.85 h.
  const Pixels low = Render(make(100), u"grey.png", 30);
  EXPECT_EQ(CountDifferent(plain, low, 0, 84, 0), 0);
  EXPECT_GT(CountDifferent(plain, low, 86, 100, 8), 0);
  // Switched off, the overlay draws nothing.
  auto* off = make(0);
  off->overlayOn = 0;
  EXPECT_EQ(CountDifferent(plain, Render(off, u"grey.png", 30), 0, 100, 0), 0);
}

TEST_F(FlamePixels, HazeShimmersOverTheWholeFrameAndNeedsItsEffect) {
  const Pixels plain = Plain(u"gradient.png");
  auto make = [] {
    auto* flame = new DS_FlameLight;
    flame->overlayOn = 0;  // the haze alone
    flame->haze.strength.Set(50);  // twice the default, to show on 64 pixels
    return flame;
  };
  auto* hazy = make();
  const Pixels a = Render(hazy, u"gradient.png", 30);
  EXPECT_TRUE(hazy->NeedsOffscreen());
  // The upper part too, where no flame burns.
  EXPECT_GT(CountDifferent(plain, a, 0, 30, 2), 64 * 30 / 4);
  const Pixels b = Render(make(), u"gradient.png", 90);
  EXPECT_GT(CountDifferent(a, b, 0, 100, 2), 64 * 100 / 10) << "the haze drifts";
  // The haze displaces, it does not repaint: each pixel keeps a colour of its neighbourhood.
  for (UINT y = 10; y < 90; y += 9)
    for (UINT x = 10; x < 54; x += 9) EXPECT_LE(std::abs(layer_test::Green(At(a, x, y)) - layer_test::Green(At(plain, x, y))), 2 * 10);

  // Without its effect the haze switches itself off and the picture shows unchanged.
  auto* missing = make();
  missing->haze.effectLink = DS_HLSLEffectFile(u"common_res.dll", 9999);
  const Pixels none = Render(missing, u"gradient.png", 30);
  EXPECT_EQ(missing->distortionOn.value, 0);
  EXPECT_FALSE(missing->NeedsOffscreen());
  EXPECT_EQ(CountDifferent(plain, none, 0, 100, 0), 0);
}

TEST_F(FlamePixels, HostileValuesDrawWithoutCrashing) {
  auto* flame = new DS_FlameLight;
  flame->flameBase = 0xFFFFFFFFu;
  flame->flameSpeed.Set(0xFFFFFFFFu);
  flame->haze.speed.Set(0xFFFFFFFFu);
  flame->haze.strength.Set(0xFFFFFFFFu);
  flame->haze.bumpScale.Set(0xFFFFFFFFu);
  flame->distortionOn = 7;  // on for the finish, but it asked for no off-screen frame
  Render(flame, u"grey.png", 20);
  // A picture that cannot be found has no size; flame gradient and noise missing too.
  auto* empty = new DS_FlameLight;
  empty->flameGradientLink = DS_ImageFileLink(u"nothing.png", 1);
  empty->noiseLink = DS_ImageFileLink(u"nothing.png", 2);
  Render(empty, u"missing.png", 5);
  EXPECT_TRUE(std::isfinite(empty->haze.aspect));
}

}  // namespace
