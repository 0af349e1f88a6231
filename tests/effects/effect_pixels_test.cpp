// The effect layers on the GL device, with the shared module's effects and pictures: what a
// person sees change on the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/doc_res_manager.h"
#include "slideshow/missing_items.h"
#include "effects/pattern.h"
#include "effects/water.h"
#include "effects/waves_light.h"
#include "layers/light_2d.h"
#include "platform/d3d9/gl_device.h"
#include "platform/guid.h"
#include "slideshow/slide_show.h"
#include "tests/platform_d3dx9/gl_fixture.h"

namespace {

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;
constexpr uint32_t kGrey = 0xFF808080;

// R follows x (4 a pixel), G follows y (5 a pixel): where a pixel's colour came from. The
// picture is drawn with Direct3D's pixel centres, half a texel off the texel centres, so a
// column reads within 2 of 4 × its number (3 for green); the checks allow that.
uint32_t Gradient(UINT x, UINT y) { return 0xFF000040u | (x * 4) << 16 | (y * 5) << 8; }

int Red(uint32_t c) { return int((c >> 16) & 0xFF); }
int Green(uint32_t c) { return int((c >> 8) & 0xFF); }
int Blue(uint32_t c) { return int(c & 0xFF); }

using Pixels = std::vector<uint32_t>;

struct EffectPixels : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(CreateOffscreenDevice(kWidth, kHeight, device.Put()), D3D_OK) << "no GL 3.3 device";
    CurrentDevice = device.Get();
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
    AddImage(u"gradient.png", kWidth, kHeight, Gradient);
    AddImage(u"grey.png", kWidth, kHeight, [](UINT, UINT) { return kGrey; });
  }
  void TearDown() override {
    root.reset();
    manager.reset();
    CurrentDocResManager = nullptr;
    CurrentDevice = nullptr;
  }

  ComPtr<IDirect3DTexture9> Texture(UINT w, UINT h, const std::function<uint32_t(UINT, UINT)>& texel) {
    return vellumine::d3d9::test::TextureOf(device.Get(), w, h, texel);
  }
  void AddImage(const char16_t* name, UINT w, UINT h, const std::function<uint32_t(UINT, UINT)>& texel) {
    ImageEntry& entry = manager->images[{name, 1}];
    entry.frames = {Texture(w, h, texel)};
    entry.width = w;
    entry.height = h;
    entry.aspect = float(h) / float(w);
  }

  // The picture stretched one pixel per back-buffer pixel, the effects in slide order, the
  // clock run in 1/30 s steps up to step `steps`.
  Pixels Render(const char16_t* picture, std::vector<DS_FX_Constructor*> effects, int steps) {
    root = std::make_unique<DS_SlideShow_Light>();
    auto* slide = new DS_SlideContainer;
    auto* light = new DS_2D_Light;
    light->picture = DS_ImageFileLink(picture, 1);
    slide->light = CountedRef<DS_2D_Light>(light);
    for (DS_FX_Constructor* fx : effects) slide->constructors.emplace_back(fx);
    root->slides.emplace_back(slide);
    slide->BuildRenderObjects();
    root->SetStretchAll(true);
    for (int k = 0; k <= steps; ++k) root->Update(float(double(k) / 30.0));
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    root->Draw();
    device->EndScene();
    return vellumine::d3d9::test::ReadBackBuffer(device.Get(), kWidth, kHeight);
  }
  Pixels Plain(const char16_t* picture) { return Render(picture, {}, 2); }

  static uint32_t At(const Pixels& p, UINT x, UINT y) { return p[y * kWidth + x]; }
  static int CountDifferent(const Pixels& a, const Pixels& b, int tolerance) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::abs(Red(a[i]) - Red(b[i])) > tolerance || std::abs(Green(a[i]) - Green(b[i])) > tolerance ||
          std::abs(Blue(a[i]) - Blue(b[i])) > tolerance)
        ++n;
    return n;
  }

  ComPtr<IDirect3DDevice9> device;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_SlideShow_Light> root;
};

TEST_F(EffectPixels, WaterPerturbsThePictureAndMoves) {
  const Pixels plain = Plain(u"gradient.png");
  // Ripples strong enough to show on a 64-pixel picture: 0.06 of the picture at most.
  auto make = [] {
    auto* fx = new DS_WaterFX;
    fx->bumpAmount.Set(60);
    return fx;
  };
  const Pixels early = Render(u"gradient.png", {make()}, 30);
  const Pixels later = Render(u"gradient.png", {make()}, 45);
  const int total = int(kWidth * kHeight);
  EXPECT_GT(CountDifferent(plain, early, 3), total / 4) << "the ripples move the picture";
  EXPECT_GT(CountDifferent(early, later, 3), total / 4) << "and keep moving";
  // Ripples displace, they do not repaint: every pixel keeps a colour of the picture nearby.
  for (UINT y = 8; y < kHeight - 8; y += 7)
    for (UINT x = 8; x < kWidth - 8; x += 7) {
      EXPECT_NEAR(Red(At(early, x, y)), Red(At(plain, x, y)), 4 * 8) << x << "," << y;
      EXPECT_NEAR(Green(At(early, x, y)), Green(At(plain, x, y)), 5 * 8) << x << "," << y;
    }
  // The tint colours the water.
  auto* tinted = new DS_WaterFX;
  tinted->tint.Set(0x000000FF);  // red only
  const Pixels red = Render(u"grey.png", {tinted}, 30);
  EXPECT_GT(Red(At(red, 32, 24)), 100);
  EXPECT_LT(Green(At(red, 32, 24)), 10);
}

// The wave pattern along one line of the picture: how far each pixel was pushed.
std::vector<int> Profile(const Pixels& p, bool alongX, UINT line) {
  std::vector<int> out;
  const UINT n = alongX ? kWidth : kHeight;
  for (UINT i = 0; i < n; ++i) out.push_back(alongX ? Green(p[line * kWidth + i]) : Red(p[i * kWidth + line]));
  return out;
}

// The shift (pixels, -6..6) that best carries profile a onto profile b.
int BestShift(const std::vector<int>& a, const std::vector<int>& b) {
  int best = 0;
  double bestError = 1e300;
  for (int s = -6; s <= 6; ++s) {
    double error = 0;
    int n = 0;
    for (int i = 8; i < int(a.size()) - 8; ++i) {
      const double d = double(b[size_t(i)] - a[size_t(i - s)]);
      error += d * d;
      ++n;
    }
    if (error / n < bestError) bestError = error / n, best = s;
  }
  return best;
}

TEST_F(EffectPixels, WavesTravelInTheSetDirection) {
  // Crests 16 pixels apart (wave number 1 / 0.053 on a picture height of 48), pushing 3
  // pixels; in 4/30 s "time" grows by 0.08 × 25 × 4/30 and the crests run 3 × that × 0.053
  // heights, 2.0 pixels.
  struct Case {
    uint32_t angle;
    bool alongX;  // travel along x (the push is along y), or along y
    int sign;     // +1: towards larger x or y
  } cases[] = {{0, true, +1}, {180, true, -1}, {90, false, -1}, {270, false, +1}};
  for (const Case& c : cases) {
    auto make = [&] {
      auto* fx = new DS_WavesFX;
      fx->waveLength.Set(104);     // 0.053
      fx->waveAmplitude.Set(250);  // 0.0625: 3 pixels
      fx->waveAngle.Set(c.angle);
      return fx;
    };
    const Pixels plain = Plain(u"gradient.png");
    const Pixels a = Render(u"gradient.png", {make()}, 20);
    const Pixels b = Render(u"gradient.png", {make()}, 24);
    const UINT line = c.alongX ? kHeight / 2 : kWidth / 2;
    EXPECT_GT(CountDifferent(plain, a, 6), int(kWidth * kHeight) / 4) << c.angle;
    const int shift = BestShift(Profile(a, c.alongX, line), Profile(b, c.alongX, line));
    EXPECT_GE(shift * c.sign, 1) << "angle " << c.angle << " shift " << shift;
    EXPECT_LE(shift * c.sign, 3) << "angle " << c.angle << " shift " << shift;
  }
}

TEST_F(EffectPixels, UnderwaterWobbles) {
  const Pixels plain = Plain(u"gradient.png");
  auto make = [] {
    auto* fx = new DS_UnderwaterFX;
    fx->wobbleAmplitude.Set(400);  // 0.05
    return fx;
  };
  const Pixels a = Render(u"gradient.png", {make()}, 10);
  const Pixels b = Render(u"gradient.png", {make()}, 14);
  EXPECT_GT(CountDifferent(plain, a, 6), int(kWidth * kHeight) / 4);
  EXPECT_GT(CountDifferent(a, b, 6), int(kWidth * kHeight) / 4);
}

TEST_F(EffectPixels, LightTintsWhenOnAndLeavesThePictureWhenOff) {
  const Pixels plain = Plain(u"grey.png");
  // Blink at 40 units a second: on while sin(0.2 t) > 0, so for the first 11 steps of 4/3.
  auto blink = [] {
    auto* fx = new DS_LightFX;
    fx->pulseMode.Set(1);
    fx->intensity.Set(50);
    return fx;
  };
  const Pixels on = Render(u"grey.png", {blink()}, 5);
  const Pixels off = Render(u"grey.png", {blink()}, 15);
  const uint32_t lit = At(on, 32, 24);
  EXPECT_GT(Red(lit), 128 + 40) << "brighter";
  EXPECT_GT(Red(lit), Blue(lit) + 20) << "and warm";
  EXPECT_EQ(CountDifferent(plain, off, 1), 0) << "off: the picture as it is";
}

TEST_F(EffectPixels, PatternTilesWithTheComputedTransform) {
  // An 8 × 8 tile: the left half opaque red, the right half clear.
  AddImage(u"half.png", 8, 8, [](UINT x, UINT) { return x < 4 ? 0xFFFF0000u : 0x00000000u; });
  struct Case {
    uint32_t scale, angle;
    int flipX;
    std::function<bool(UINT, UINT)> red;  // where the red half lands
  } cases[] = {
      {100, 0, 0, [](UINT x, UINT) { return x % 8 < 4; }},         // 8 tiles across 64 pixels
      {200, 0, 0, [](UINT x, UINT) { return x % 16 < 8; }},        // tiles twice the size
      {100, 0, 1, [](UINT x, UINT) { return x % 8 >= 4; }},        // mirrored
      {100, 90, 0, [](UINT, UINT y) { return y % 8 >= 4; }},  // turned a quarter: 6 tiles down
  };
  for (const Case& c : cases) {
    auto* fx = new DS_PatternBrush;
    fx->pattern = DS_ImageFileLink(u"half.png", 1);
    fx->patternScale.Set(c.scale);
    fx->angle.Set(c.angle);
    fx->flipX.Set(c.flipX);
    const Pixels p = Render(u"grey.png", {fx}, 2);
    int wrong = 0;
    for (UINT y = 0; y < kHeight; ++y)
      for (UINT x = 0; x < kWidth; ++x) {
        // Pixels beside a tile edge blend the two halves.
        const bool edge = c.angle == 0 ? (x % 4 == 0 || x % 4 == 3) : (y % 4 == 0 || y % 4 == 3);
        if (edge) continue;
        const uint32_t expected = c.red(x, y) ? 0xFF0000u : 0x808080u;
        if ((At(p, x, y) & 0xFFFFFF) != expected) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "scale " << c.scale << " angle " << c.angle << " flip " << c.flipX;
  }
  // Without a pattern nothing is drawn, not even the background pass.
  auto* missing = new DS_PatternBrush;
  missing->pattern = DS_ImageFileLink(u"absent.png", 1);
  EXPECT_EQ(CountDifferent(Plain(u"grey.png"), Render(u"grey.png", {missing}, 2), 0), 0);
}

TEST_F(EffectPixels, DefaultPatternsOfTheSharedModule) {
  for (int item : {79, 80}) {
    auto* fx = new DS_PatternBrush;
    fx->pattern = DS_ImageFileLink(u"common_res.dll", item);
    const Pixels p = Render(u"grey.png", {fx}, 10);
    EXPECT_GT(CountDifferent(Plain(u"grey.png"), p, 8), 30) << item;
  }
}

TEST_F(EffectPixels, BackgroundCopyShiftsByTheAnchor) {
  struct Case {
    int anchorX, shiftX;
    UINT x;
    int source;  // the picture column the pixel shows
  } cases[] = {
      {16, 0, 40, 24},  // a quarter of the picture to the right
      {16, 0, 5, 10},   // mirrored in from the left edge
      {16, 1, 40, 8},   // shifted: mirrored about the anchor
      {32, 1, 10, 53},  // about the middle
  };
  for (const Case& c : cases) {
    auto* fx = new DS_BackgroundCopy;
    fx->area.centerX.value = c.anchorX;
    fx->shiftX.Set(c.shiftX);
    const Pixels p = Render(u"gradient.png", {fx}, 2);
    EXPECT_NEAR(Red(At(p, c.x, 20)), c.source * 4, 3) << c.anchorX << " " << c.shiftX << " at " << c.x;
    EXPECT_NEAR(Green(At(p, c.x, 20)), 20 * 5, 3);
  }
}

TEST_F(EffectPixels, FrameEffectsChainFromTheLastToTheFirst) {
  // The mirror (about the middle) is later in the list, so it is drawn first, over the
  // picture; the shift then samples the mirrored frame: x shows the picture's 63 - (x - 8).
  auto* shift = new DS_BackgroundCopy;
  shift->area.centerX.value = 8;
  shift->usesFrame.Set(1);
  auto* mirror = new DS_BackgroundCopy;
  mirror->area.centerX.value = 32;
  mirror->shiftX.Set(1);
  mirror->usesFrame.Set(1);
  const Pixels p = Render(u"gradient.png", {shift, mirror}, 2);
  EXPECT_NEAR(Red(At(p, 40, 20)), (71 - 40) * 4, 3);  // the other order would show column 15
  EXPECT_NEAR(Red(At(p, 20, 20)), (71 - 20) * 4, 3);
}

TEST_F(EffectPixels, MaskLimitsTheEffect) {
  // Left half white, right half black: the copy shows only on the left.
  GUID guid = vellumine::NewGuid();
  manager->guidTextures[guid] = Texture(8, 8, [](UINT x, UINT) { return x < 4 ? 0xFFFFFFFFu : 0xFF000000u; });
  auto* fx = new DS_BackgroundCopy;
  fx->maskId = vellumine::GuidToString(guid);
  fx->area.centerX.value = 32;
  fx->shiftX.Set(1);  // mirrored about the middle
  const Pixels p = Render(u"gradient.png", {fx}, 2);
  EXPECT_NEAR(Red(At(p, 10, 20)), (63 - 10) * 4, 3);
  EXPECT_NEAR(Red(At(p, 50, 20)), 50 * 4, 3);
}

TEST_F(EffectPixels, HostileValuesDrawOrSkipWithoutHarm) {
  const Pixels plain = Plain(u"gradient.png");
  // Garbage in every direction: zero and huge scales, a mask GUID the document lacks, mask
  // text that is no GUID, depth at both ends.
  std::vector<DS_FX_Constructor*> effects;
  for (uint32_t v : {0u, 10000u, 0xFFFFFFFFu}) {
    auto* water = new DS_WaterFX;
    water->depth.Set(v);
    water->scale.Set(v == 10000u ? 0u : v);
    water->bumpAmount.Set(v);
    water->speed.Set(v);
    water->maskId = vellumine::GuidToString(vellumine::NewGuid());
    effects.push_back(water);
    auto* waves = new DS_WavesFX;
    waves->waveLength.Set(v);
    waves->waveAmplitude.Set(v);
    waves->maskId = u"not a guid";
    effects.push_back(waves);
    auto* pattern = new DS_PatternBrush;
    pattern->pattern = DS_ImageFileLink(u"gradient.png", 1);
    pattern->patternScale.Set(v);
    pattern->angle.Set(v);
    effects.push_back(pattern);
    auto* copy = new DS_BackgroundCopy;
    copy->area.centerX.value = int(v);
    copy->usesFrame.Set(1);
    effects.push_back(copy);
  }
  const Pixels p = Render(u"gradient.png", effects, 40);
  EXPECT_EQ(p.size(), plain.size());
}

// The player's report: one line for the item, however many objects and documents use it,
// naming the first object that asked for it.
TEST_F(EffectPixels, MissingEffectDrawsNothingAndSaysSoOnce) {
  const Pixels plain = Plain(u"gradient.png");
  vellumine::MissingItemReporter reporter;
  vellumine::ObservedLoad observed(&reporter);
  testing::internal::CaptureStderr();
  auto make = [] {
    auto* fx = new DS_BackgroundCopy;
    fx->shiftX.Set(1);
    fx->effectFile = DS_HLSLEffectFile(u"common_res.dll", 31999);
    return fx;
  };
  const Pixels p = Render(u"gradient.png", {make(), make()}, 2);
  Render(u"gradient.png", {make()}, 2);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountDifferent(plain, p, 0), 0);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(said, "vellumine: slide object 1 (DS_BackgroundCopy): effect \"common_res.dll\" item 31999 is not drawn\n");
}

TEST_F(EffectPixels, StoredEffectBytesThatDoNotCompileGiveWayToTheModulesOwn) {
  const Pixels plain = Plain(u"gradient.png");
  // A document that carries bytes for the background copy's item, compiled elsewhere.
  ModuleFileBlob stored;
  stored.moduleName = u"common_res.dll";
  stored.resourceId = 75;
  stored.data = {0x01, 0x09, 0xFF, 0xFE, 0x00, 0x00, 0x42, 0x00};
  manager->fileData[FileKey{u"common_res.dll", 75}].push_back(stored);
  testing::internal::CaptureStderr();
  auto* fx = new DS_BackgroundCopy;
  fx->area.centerX.value = 16;
  const Pixels p = Render(u"gradient.png", {fx}, 2);
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(Red(At(p, 40, 20)), 24 * 4, 3);
  EXPECT_GT(CountDifferent(plain, p, 2), 1000);
  // The document's own bytes stay what it would write back.
  const FileKey key{u"common_res.dll", 75};
  EXPECT_EQ(manager->fileData[key].back().data, stored.data);
}

}  // namespace
