// Photo shows on the GL device: slides that crossfade, fill the screen, and pan and zoom.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "document/doc_res_manager.h"
#include "layers/pan_zoom.h"
#include "objects/random.h"
#include "platform/d3d9/gl_device.h"
#include "slideshow/photo_slide.h"
#include "tests/platform_d3dx9/gl_fixture.h"

namespace {

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kWhite = 0xFFFFFFFF;
constexpr uint32_t kScreen = 0xFF808000;  // what was on the back buffer before the frame

struct Rgb {
  int r, g, b;
};
Rgb RgbOf(uint32_t argb) { return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)}; }

struct PhotoShow : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(CreateOffscreenDevice(kWidth, kHeight, device.Put()), D3D_OK) << "no GL 3.3 device";
    CurrentDevice = device.Get();
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    // 32 x 32 of one colour each; a 64 x 32 picture red on the left, blue on the right; a
    // 32 x 32 picture with red, green, blue and white quarters (top-left, top-right, ...).
    AddPicture(u"red", 32, 32, [](int, int) { return kRed; });
    AddPicture(u"blue", 32, 32, [](int, int) { return kBlue; });
    AddPicture(u"wide", 64, 32, [](int x, int) { return x < 32 ? kRed : kBlue; });
    AddPicture(u"quarters", 32, 32, [](int x, int y) { return y < 16 ? (x < 16 ? kRed : kGreen) : (x < 16 ? kBlue : kWhite); });
  }
  void TearDown() override {
    root.reset();
    manager.reset();
    CurrentDevice = nullptr;
  }

  template <class Texel>
  void AddPicture(const char16_t* name, UINT w, UINT h, Texel texel) {
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        const uint32_t colour = texel(int(x), int(y));
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &colour, 4);
      }
    texture->UnlockRect(0);
    ImageEntry& entry = manager->images[{name, 1}];
    entry.frames = {texture};
    entry.width = w;
    entry.height = h;
  }

  // A slide of the given class showing `picture` for in + show + out seconds.
  template <class Slide = VL_Slide>
  Slide& AddSlide(const char16_t* picture, DS_2D_Light* light, unsigned in, unsigned show, unsigned out) {
    if (!root) root = std::make_unique<DS_SlideShow_Light>();
    auto* slide = new Slide;
    light->picture.name = picture;
    light->picture.timeStamp = 1;
    slide->light = CountedRef<DS_2D_Light>(light);
    slide->fadeInTime = in;
    slide->showTime = show;
    slide->fadeOutTime = out;
    root->slides.emplace_back(slide);
    return *slide;
  }
  void Build(bool stretchSetting) {
    for (auto& slide : root->slides) slide->BuildRenderObjects();
    root->SetStretchAll(stretchSetting);
  }

  std::vector<uint32_t> Frame(float time) {
    root->Update(time);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kScreen, 1.0f, 0);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    root->Draw();
    device->EndScene();
    return vellumine::d3d9::test::ReadBackBuffer(device.Get(), kWidth, kHeight);
  }

  ComPtr<IDirect3DDevice9> device;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_SlideShow_Light> root;
};

uint32_t At(const std::vector<uint32_t>& pixels, UINT x, UINT y) { return pixels[y * kWidth + x]; }

void ExpectNear(uint32_t got, Rgb want, int tolerance, const std::string& what) {
  const Rgb g = RgbOf(got);
  EXPECT_TRUE(std::abs(g.r - want.r) <= tolerance && std::abs(g.g - want.g) <= tolerance &&
              std::abs(g.b - want.b) <= tolerance)
      << what << ": " << g.r << "," << g.g << "," << g.b << " where " << want.r << "," << want.g << "," << want.b
      << " was due";
}

TEST_F(PhotoShow, ACrossfadePassesThroughMixedColoursAndNeverThroughBlack) {
  // Red shows from -1 (its fade-in counts as over) for 1 + 2 + 1 s, so blue comes in at the
  // first update after 3 and crossfades over 2 s.
  AddSlide(u"red", new DS_2D_Light, 1, 2, 1);
  AddSlide(u"blue", new DS_2D_Light, 2, 10, 1).transition = VL_Slide::kCrossfade;
  Build(true);
  Frame(0.0f);
  for (int step = 1; step <= 6 * 30; ++step) {
    const float time = float(step) / 30;
    const Rgb centre = RgbOf(At(Frame(time), 32, 24));
    // Red's last second is not a fade to black: blue crossfades in after it. No colour but
    // the two pictures', and never darker than either.
    ASSERT_EQ(centre.g, 0) << "at " << time;
    ASSERT_GE(centre.r + centre.b, 254) << "at " << time;
  }
  // At 3 + 1/30 blue starts, fully under red; one second in, the alpha byte is trunc(0.5 x 255)
  // = 127: red 255 x 128/255, blue 255 x 127/255.
  root.reset();
  vellumine::RandomSeed(vellumine::kInitialRandomSeed);
  AddSlide(u"red", new DS_2D_Light, 1, 2, 1);
  AddSlide(u"blue", new DS_2D_Light, 2, 10, 1).transition = VL_Slide::kCrossfade;
  Build(true);
  Frame(0.0f);
  ExpectNear(At(Frame(2.9f), 5, 5), {255, 0, 0}, 0, "red's fade-out time, in full view");
  const float start = 3.0f + 1.0f / 30;
  ExpectNear(At(Frame(start), 5, 5), {255, 0, 0}, 0, "the switch");
  ExpectNear(At(Frame(start + 1.0f), 5, 5), {128, 0, 127}, 1, "halfway");
  ExpectNear(At(Frame(start + 2.1f), 5, 5), {0, 0, 255}, 0, "crossfaded");
  EXPECT_FALSE(root->previousSlide);
}

TEST_F(PhotoShow, APlainFadeStillGoesThroughBlackBetweenOurSlides) {
  AddSlide(u"red", new DS_2D_Light, 1, 2, 1);
  AddSlide(u"blue", new DS_2D_Light, 1, 2, 1);  // transition "fade"
  Build(true);
  Frame(0.0f);
  ExpectNear(At(Frame(1.5f), 5, 5), {255, 0, 0}, 0, "red, before its fade-out");
  ExpectNear(At(Frame(2.5f), 5, 5), {128, 0, 0}, 1, "red fading out, alpha trunc(0.5 x 255)");
  ExpectNear(At(Frame(3.0f + 1.0f / 30), 5, 5), {0, 0, 0}, 0, "the switch, opaque black");
}

TEST_F(PhotoShow, FitModesLayThePictureOutWhateverTheStretchSettingSays) {
  // The 64 x 32 picture on a 64 x 48 view. fit: 64 x 32 at top 8, bars above and below.
  // fill: 96 x 48 at left -16, red up to x 32, blue after it, nothing black.
  struct Case {
    uint32_t fit;
    bool setting;
    Rgb topLeft, middleLeft, middleRight;
  };
  const Case cases[] = {
      {VL_Slide::kFit, true, {0, 0, 0}, {255, 0, 0}, {0, 0, 255}},
      {VL_Slide::kStretch, false, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}},
      {VL_Slide::kFill, false, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}},
      {VL_Slide::kFill, true, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}},
      {VL_Slide::kSetting, false, {0, 0, 0}, {255, 0, 0}, {0, 0, 255}},
      {VL_Slide::kSetting, true, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    root.reset();
    AddSlide(u"wide", new DS_2D_Light, 1, 10, 1).fit = c.fit;
    Build(c.setting);
    auto pixels = Frame(0.0f);
    const std::string what = "fit " + std::to_string(c.fit) + ", stretch setting " + std::to_string(c.setting);
    ExpectNear(At(pixels, 1, 1), c.topLeft, 0, what + ", top left");
    ExpectNear(At(pixels, 20, 24), c.middleLeft, 0, what + ", left of the middle");
    ExpectNear(At(pixels, 44, 24), c.middleRight, 0, what + ", right of the middle");
    if (c.fit == VL_Slide::kFill) {
      // Cropped 16 view pixels a side: the picture's own halves meet at x 32, and a third
      // of its width from the left (x 21.3) is left of the view's 10.67 picture pixels.
      for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
          ASSERT_NE(RgbOf(At(pixels, x, y)).r + RgbOf(At(pixels, x, y)).b, 0) << what << ": black at " << x << "," << y;
      ExpectNear(At(pixels, 30, 47), {255, 0, 0}, 0, what + ", left of the seam");
      ExpectNear(At(pixels, 34, 0), {0, 0, 255}, 0, what + ", right of the seam");
    }
  }
}

TEST_F(PhotoShow, APanZoomSlideMovesItsViewAndIsMagnifiedAtItsEnd) {
  // Filled: the 32 x 32 quarters cover the view at 64 x 64, top -8, so picture point p is at
  // (2 px, 2 py - 8). From 100 % about the middle to 200 % about (8, 8), linearly, over 10 s.
  auto* light = new VL_PanZoomLight;
  light->zoomFrom = 100;
  light->zoomTo = 200;
  light->panFromX = light->panFromY = 16;
  light->panToX = light->panToY = 8;
  light->easing = VL_PanZoomLight::kLinear;
  AddSlide(u"quarters", light, 0, 10, 0).fit = VL_Slide::kFill;
  Build(false);
  auto start = Frame(0.0f);
  // All four quarters, meeting at the middle (32, 24).
  ExpectNear(At(start, 28, 20), {255, 0, 0}, 0, "start, top left");
  ExpectNear(At(start, 36, 20), {0, 255, 0}, 0, "start, top right");
  ExpectNear(At(start, 28, 28), {0, 0, 255}, 0, "start, bottom left");
  ExpectNear(At(start, 36, 28), {255, 255, 255}, 0, "start, bottom right");
  // At 5 s: 150 % about (12, 12), whose place (24, 16) moves to the middle: the quarters meet
  // at 32 + 1.5 (32 - 24) = 44 across and 24 + 1.5 (24 - 16) = 36 down.
  auto half = Frame(5.0f);
  ExpectNear(At(half, 41, 33), {255, 0, 0}, 0, "halfway, top left");
  ExpectNear(At(half, 47, 33), {0, 255, 0}, 0, "halfway, top right");
  ExpectNear(At(half, 41, 39), {0, 0, 255}, 0, "halfway, bottom left");
  ExpectNear(At(half, 47, 39), {255, 255, 255}, 0, "halfway, bottom right");
  // At the end: 200 % about (8, 8), the view shows picture x 0..16, y 2..14: all red (the
  // last columns blend with green texels).
  auto end = Frame(10.0f);
  for (UINT y = 0; y < kHeight; y += 3)
    for (UINT x = 0; x < 60; x += 3) ExpectNear(At(end, x, y), {255, 0, 0}, 0, "the end, magnified");
  EXPECT_NE(start, half);
}

TEST_F(PhotoShow, PanPointsOutsideThePictureOrNaNZoomsStayInsideIt) {
  // A centre given outside is held where the view still shows only picture; NaN zooms and
  // centres are the whole picture and a random point. Fitted: 48 x 48 at left 8, bars beside.
  auto* light = new VL_PanZoomLight;
  light->zoomFrom = std::numeric_limits<float>::quiet_NaN();
  light->zoomTo = 400;
  light->panToX = -1000;
  light->panToY = 1e30f;
  light->easing = VL_PanZoomLight::kLinear;
  AddSlide(u"quarters", light, 0, 10, 0).fit = VL_Slide::kFit;
  Build(false);
  Frame(0.0f);
  // 400 % with the centre held at (4, 28): picture x 0..8, y 24..32, the blue quarter.
  auto end = Frame(10.0f);
  for (UINT y = 0; y < kHeight; y += 3)
    for (UINT x = 10; x < 54; x += 3) ExpectNear(At(end, x, y), {0, 0, 255}, 0, "held inside the picture");
  ExpectNear(At(end, 2, 24), {0, 0, 0}, 0, "the fitted layout's bar");
}

TEST_F(PhotoShow, ShowsOfThePlainClassesAreUntouched) {
  // Two plain slides: the fade of the stored classes, no crossfade, no motion.
  AddSlide<DS_SlideContainer>(u"red", new DS_2D_Light, 1, 2, 1);
  AddSlide<DS_SlideContainer>(u"blue", new DS_2D_Light, 1, 2, 1);
  Build(true);
  Frame(0.0f);
  ExpectNear(At(Frame(2.5f), 5, 5), {128, 0, 0}, 1, "red fading out, alpha trunc(0.5 x 255)");
  ExpectNear(At(Frame(3.0f + 1.0f / 30), 5, 5), {0, 0, 0}, 0, "the switch");
  EXPECT_FALSE(root->previousSlide);
}

}  // namespace
