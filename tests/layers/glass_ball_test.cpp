// The glass ball: layout, procedural textures, the shared motion and the pass camera against
// hand-worked numbers, and on the GL device the scene inside the ball over the backdrop.
#include <cmath>

#include "layers/glass_ball.h"
#include "tests/layers/layer_pixels.h"

namespace {

using layer_test::Blue;
using layer_test::Green;
using layer_test::LayerPixels;
using layer_test::Pixels;
using layer_test::Red;

TEST(GlassBall, DefaultLayoutOnAnEqualView) {
  // No device: view units are back-buffer pixels.
  DS_GlassBallLight ball;
  ball.Resize(1024, 768);
  EXPECT_FLOAT_EQ(ball.heightFraction, 768.0f / 770.0f);
  EXPECT_FLOAT_EQ(ball.widthFraction, 1024.0f / 1026.0f);
  EXPECT_NEAR(ball.eyeZ, -601.5625f, 1e-3f);
  EXPECT_TRUE(ball.stretch) << "the scene always fills the view";
  EXPECT_FLOAT_EQ(ball.swayAmplitude, 0.125f);
  // bumpZoom = (1 × 768/770 × 1.105 + 0.385) × 1.05.
  EXPECT_NEAR(ball.bumpZoom, (768.0 / 770.0 * 1.105 + 0.385) * 1.05, 1e-5);
  ball.lensPower = 100;
  ball.ballSize = 50;
  ball.Resize(1024, 768);
  EXPECT_FLOAT_EQ(ball.swayAmplitude, 0.1875f);
  EXPECT_NEAR(ball.eyeZ, -600.0 / 0.625 * 770.0 / 768.0, 1e-2);
  EXPECT_NEAR(ball.bumpZoom, (0.5 * 768.0 / 770.0 * 1.105 + 0.385) * 1.05 * 1.5, 1e-5);
}

TEST(GlassBall, ProceduralTexels) {
  int16_t slope[2];
  for (auto [x, y] : {std::pair{0, 0}, {255, 128}, {255, 200}, {20, 20}, {5, 250}}) {
    DS_GlassBallLight::BumpTexel(x, y, slope);
    EXPECT_EQ(slope[0], 0) << x << "," << y;
    EXPECT_EQ(slope[1], 0) << x << "," << y;
  }
  // Inside the hemisphere, right of and below its top: the surface falls away, so both
  // differences H(x, y) - H(x + 1, y) and H(x, y) - H(x, y + 1) are positive.
  DS_GlassBallLight::BumpTexel(200, 200, slope);
  const float h = std::sqrt(16384.0f - 72.0f * 72.0f * 2);
  const float hx = std::sqrt(16384.0f - 73.0f * 73.0f - 72.0f * 72.0f);
  EXPECT_EQ(slope[0], int16_t(std::trunc(std::atan(h - hx) * 16297.466f)));
  EXPECT_EQ(slope[0], slope[1]);
  EXPECT_GT(slope[0], 0);
  // The mask: exactly 508 from the centre is still glass, one texel further is not.
  EXPECT_EQ(DS_GlassBallLight::MaskTexel(512, 4), 0);
  EXPECT_EQ(DS_GlassBallLight::MaskTexel(512, 3), 255);
  EXPECT_EQ(DS_GlassBallLight::MaskTexel(512, 512), 0);
  EXPECT_EQ(DS_GlassBallLight::MaskTexel(0, 0), 255);
  // The gradient: stored red-lowest colours, texels 0x00RRGGBB, ends exact.
  EXPECT_EQ(DS_GlassBallLight::GradientTexel(0x00332211u, 0x00CCBBAAu, 0), 0x00112233u);
  EXPECT_EQ(DS_GlassBallLight::GradientTexel(0x00332211u, 0x00CCBBAAu, 255), 0x00AABBCCu);
  EXPECT_EQ(DS_GlassBallLight::GradientTexel(0x00000000u, 0x00FFFFFFu, 51), 0x00333333u);
}

TEST(GlassBall, SharedMotionSwaysAndScrolls) {
  DS_GlassBallLight::ResetSharedMotion();
  DS_GlassBallLight a, b;
  a.Update(10.0f);  // only starts the clock
  EXPECT_FLOAT_EQ(DS_GlassBallLight::SharedMotionPhase(), 0.0f);
  EXPECT_FLOAT_EQ(a.sway, 1.0f);
  a.Update(18.0f);  // 8 s at 0.0625 a second: phase 0.5, a quarter of the sway period
  EXPECT_FLOAT_EQ(DS_GlassBallLight::SharedMotionPhase(), 0.5f);
  EXPECT_FLOAT_EQ(a.sway, 0.0f);
  a.Update(26.0f);
  EXPECT_FLOAT_EQ(a.sway, -1.0f);
  // Every ball advances the one phase by its own steps.
  b.Update(34.0f);  // b starts from the shared last time, 26
  EXPECT_FLOAT_EQ(DS_GlassBallLight::SharedMotionPhase(), 1.5f);
  EXPECT_FLOAT_EQ(b.sway, 0.0f);
  b.motionMode = 0;
  b.Update(99.0f);
  EXPECT_FLOAT_EQ(b.sway, 0.0f);
  EXPECT_FLOAT_EQ(DS_GlassBallLight::SharedMotionPhase(), 1.5f) << "a still ball moves nothing";
  DS_GlassBallLight::ResetSharedMotion();
}

TEST(GlassBall, PassCameraOffsets) {
  DS_GlassBallLight ball;
  ball.motionMode = 0;
  ball.pictureQuad.width = 640;
  ball.pictureQuad.height = 480;
  ball.Resize(640, 480);
  for (bool bumpPass : {true, false}) {
    const auto p = ball.ComputePass(bumpPass);
    EXPECT_EQ(p.tx, 0.0f);
    EXPECT_EQ(p.ty, 0.0f);
    EXPECT_EQ(p.uOffset, 0.0f);
    EXPECT_EQ(p.vOffset, 0.0f);
    EXPECT_FLOAT_EQ(p.texture._41, 0.5f);
    EXPECT_FLOAT_EQ(p.texture._42, 0.5f);
    EXPECT_EQ(p.world._41, 0.0f);
    // u = 0.5 P11 x / den + 0.5: the ball's rim at x = 256 maps inside the texture.
    EXPECT_GT(p.texture._11, 0.0f);
    EXPECT_LT(p.texture._22, 0.0f);
  }
  // Moved right by 60 units: tx = 60 × 601.5625... / 600, and the bump pass shifts u back.
  ball.ballPosition.value = POINT{60, 0};
  const auto p = ball.ComputePass(true);
  EXPECT_NEAR(p.tx, 60.0f * -ball.eyeZ / 600.0f, 1e-4f);
  // q = 640 / 480 = 1 in whole numbers; k = 1.5; bbW = 640 without a device.
  EXPECT_NEAR(p.uOffset, -1.5f * p.tx / 640.0f, 1e-6f);
  // A picture taller than wide divides by its width: 480 / 300 = 1, not by 300 / 480 = 0.
  ball.pictureQuad.width = 300;
  const auto tall = ball.ComputePass(true);
  EXPECT_TRUE(std::isfinite(tall.uOffset));
  EXPECT_NEAR(tall.uOffset, p.uOffset, 1e-6f);
  ball.pictureQuad.width = 0;
  ball.pictureQuad.height = 0;
  const auto empty = ball.ComputePass(true);
  EXPECT_TRUE(std::isfinite(empty.uOffset) && std::isfinite(empty.texture._11));
}

class GlassBallPixels : public LayerPixels {
 protected:
  UINT Width() const override { return 128; }
  UINT Height() const override { return 96; }
};

TEST_F(GlassBallPixels, TheSceneShowsInsideTheBallOverTheBackdrop) {
  DS_GlassBallLight::ResetSharedMotion();
  AddImage(u"red.png", 128, 96, [](UINT, UINT) { return 0xFFE00000u; });
  auto make = [](int stand) {
    auto* ball = new DS_GlassBallLight;
    ball->motionMode = 0;
    ball->showOverlay1 = 0;
    ball->showOverlay2 = 0;
    ball->showStand = stand;
    ball->gradientTop = 0x00FF0000u;     // blue, stored red-lowest
    ball->gradientBottom = 0x00FF0000u;
    return ball;
  };
  const Pixels p = Render(make(0), u"red.png", 3);
  // The ball is centred: its middle shows the red scene, the corners the blue backdrop.
  const uint32_t centre = At(p, 64, 48);
  EXPECT_GT(Red(centre), 180) << std::hex << centre;
  EXPECT_LT(Blue(centre), 40) << std::hex << centre;
  for (auto [x, y] : {std::pair{1u, 1u}, {126u, 1u}, {1u, 94u}, {126u, 94u}, {10u, 48u}, {117u, 48u}}) {
    const uint32_t c = At(p, x, y);
    EXPECT_GT(Blue(c), 240) << x << "," << y << " " << std::hex << c;
    EXPECT_LT(Red(c), 16) << x << "," << y << " " << std::hex << c;
  }
  // The ball is round and, at its default size, about as tall as the view: as much red
  // across its middle as down it.
  int redAcross = 0, redDown = 0;
  for (UINT x = 0; x < 128; ++x) redAcross += Red(At(p, x, 48)) > 128;
  for (UINT y = 0; y < 96; ++y) redDown += Red(At(p, 64, y)) > 128;
  EXPECT_NEAR(redAcross, redDown, 3);
  EXPECT_GT(redDown, 84);
  // The stand sits below the ball: brown wood where the backdrop showed.
  const Pixels withStand = Render(make(1), u"red.png", 3);
  int wood = 0;
  for (UINT x = 40; x < 88; ++x) {
    const uint32_t c = At(withStand, x, 92);
    wood += Red(c) > Blue(c) + 30 && Green(c) > Blue(c);
  }
  EXPECT_GT(wood, 30);
}

TEST_F(GlassBallPixels, TheSwayMovesTheScene) {
  DS_GlassBallLight::ResetSharedMotion();
  auto make = [] {
    DS_GlassBallLight::ResetSharedMotion();
    auto* ball = new DS_GlassBallLight;
    ball->rotationSpeed.Set(1000);  // 21 times the default rate
    return ball;
  };
  const Pixels a = Render(make(), u"gradient.png", 10);
  const Pixels b = Render(make(), u"gradient.png", 40);
  EXPECT_GT(CountDifferent(a, b, 30, 66, 4), 200);
  // Scrolling: the scene inside the ball moves sideways, either way.
  for (int mode : {1, 2}) {
    auto scroll = [&] {
      DS_GlassBallLight::ResetSharedMotion();
      auto* ball = new DS_GlassBallLight;
      ball->motionMode = mode;
      ball->rotationSpeed.Set(1000);
      return ball;
    };
    const Pixels c = Render(scroll(), u"gradient.png", 10);
    const Pixels d = Render(scroll(), u"gradient.png", 30);
    EXPECT_GT(CountDifferent(c, d, 30, 66, 4), 200) << mode;
  }
  DS_GlassBallLight::ResetSharedMotion();
}

TEST_F(GlassBallPixels, HostileValuesDrawWithoutCrashing) {
  DS_GlassBallLight::ResetSharedMotion();
  auto* ball = new DS_GlassBallLight;
  ball->ballSize = 0xFFFFFFFFu;
  ball->lensPower = 0xFFFFFFFFu;
  ball->ballPosition.value = POINT{INT32_MIN, INT32_MAX};
  ball->rotationSpeed.Set(0xFFFFFFFFu);
  ball->backdropMode = 1;
  ball->backdropImage = DS_ImageFileLink(u"missing.png", 1);
  ball->showStand = 1;
  Render(ball, u"gradient.png", 10, false);
  auto* tall = new DS_GlassBallLight;
  AddImage(u"tall.png", 20, 90, layer_test::Gradient);
  tall->motionMode = 1;
  Render(tall, u"tall.png", 10);
  auto* empty = new DS_GlassBallLight;
  empty->backdropMode = 1;
  Render(empty, u"missing.png", 3, false);
  DS_GlassBallLight::ResetSharedMotion();
}

}  // namespace
