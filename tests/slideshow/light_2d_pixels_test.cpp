// What a person sees: the slide show drawn on the GL device (Mesa llvmpipe, off-screen).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "document/doc_res_manager.h"
#include "platform/d3d9/gl_device.h"
#include "tests/platform_d3dx9/gl_fixture.h"
#include "slideshow/slide_show.h"

namespace {

// At 64 x 48 the view is 4:3, so a square picture can fill it only when stretched; a fitted one is
// limited by the height and leaves a gap at each side.
constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;
constexpr uint32_t kPicture = 0xFFC86432;  // opaque (200, 100, 50)
constexpr uint32_t kGreen = 0xFF00FF00;

struct Rgb {
  int r, g, b;
};

// Drops the alpha byte, so pixel comparisons built on this look at colour alone.
Rgb RgbOf(uint32_t argb) { return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)}; }

struct SlidePixels : ::testing::Test {
  // The picture goes into the manager under the key (square.png, 7). MakeShow gives its picture
  // links the same name and time stamp, so the two places must change together.
  void SetUp() override {
    ASSERT_EQ(CreateOffscreenDevice(kWidth, kHeight, device.Put()), D3D_OK) << "no GL 3.3 device";
    CurrentDevice = device.Get();
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();

    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are stepped by locked.Pitch because a driver may pad a row beyond 32 * 4 bytes.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &kPicture, 4);
    texture->UnlockRect(0);
    ImageEntry& entry = manager->images[{u"square.png", 7}];
    entry.frames = {texture};
    entry.width = entry.height = 32;
  }
  // The show is destroyed first and the manager second. The device reference is a fixture member,
  // so it is still held while both let go of their textures.
  void TearDown() override {
    root.reset();
    manager.reset();
    CurrentDevice = nullptr;
  }

  // May be called more than once in a test: assigning root destroys the earlier show. The stretch
  // setting is applied last, when all the slides are in the list.
  void MakeShow(int slideCount, bool stretch) {
    root = std::make_unique<DS_SlideShow_Light>();
    for (int i = 0; i < slideCount; ++i) {
      auto* slide = new DS_SlideContainer;
      auto* light = new DS_2D_Light;
      light->picture.name = u"square.png";
      light->picture.timeStamp = 7;
      slide->light = CountedRef<DS_2D_Light>(light);
      root->slides.emplace_back(slide);
      slide->BuildRenderObjects();
    }
    root->SetStretchAll(stretch);
  }

  // Updates to each time in turn, then draws one frame over a green back buffer.
  std::vector<uint32_t> DrawAt(std::initializer_list<float> times) {
    for (float t : times) root->Update(t);
    // Neither the picture nor the bars are green, so a pixel that nothing covered fails a
    // comparison instead of passing by chance.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    root->Draw();
    device->EndScene();
    return vellumine::d3d9::test::ReadBackBuffer(device.Get(), kWidth, kHeight);
  }

  // Declared first and therefore destroyed last, after the members that hold objects made from it.
  ComPtr<IDirect3DDevice9> device;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_SlideShow_Light> root;
};

// The pixels are packed row by row without padding: (8, 6) is index 6 * 64 + 8 = 392.
uint32_t PixelAt(const std::vector<uint32_t>& pixels, UINT x, UINT y) { return pixels[y * kWidth + x]; }

void ExpectRgb(uint32_t got, uint32_t want, const std::string& what) {
  const Rgb g = RgbOf(got), w = RgbOf(want);
  EXPECT_TRUE(g.r == w.r && g.g == w.g && g.b == w.b) << what << ": " << g.r << "," << g.g << "," << g.b;
}


// Draws an opaque colour over a rectangle of back-buffer pixels.
class PatchObject : public DS_ABObj {
 public:
  // The corners go bottom-left, top-left, bottom-right, top-right, the order the other quads here
  // use too; the last two numbers of each are u and v.
  PatchObject(uint32_t colour, float x0, float y0, float x1, float y1) {
    QuadTemplate rect{{{x0, y1, 1, 0, 1}, {x0, y0, 1, 0, 0}, {x1, y1, 1, 1, 1}, {x1, y0, 1, 1, 0}}};
    quad.BuildColourQuad2D(colour, rect);
  }
  void Accept(DS_ABRender& layer) override { layer.DrawColourQuad(quad); }
  void DrawPlacementHandles(DS_ABRender&, int) override {}
  void Update(float) override {}
  void RefreshPlacement() override {}

  ColourQuad2D quad;
};

// Samples the frame drawn so far and shows it mirrored left to right over the whole view.
class MirrorObject : public DS_ABObj {
 public:
  // Here u falls from 1 at the left edge to 0 at the right, so column x shows the source near
  // column 64 - x. The quad is rebuilt on each draw because the source texture is known only at
  // that moment.
  void Accept(DS_ABRender& layer) override {
    QuadTemplate mirrored{{{0, float(kHeight), 1, 1, 1}, {0, 0, 1, 1, 0}, {float(kWidth), float(kHeight), 1, 0, 1},
                           {float(kWidth), 0, 1, 0, 0}}};
    quad.BuildTexturedQuad2D(layer.SourceTexture().Get(), mirrored);
    layer.DrawScreenQuad(quad);
  }
  void DrawPlacementHandles(DS_ABRender&, int) override {}
  void Update(float) override {}
  void RefreshPlacement() override {}
  // Without this the layer would offer the plain picture as its source texture, not the frame with
  // the patch in it.
  bool NeedsFrame() override { return true; }

  TexturedQuad2D quad;
};

// Both column limits are inclusive. The ASSERT leaves this helper at the first wrong pixel, but
// the calling test carries on.
void ExpectColumns(const std::vector<uint32_t>& pixels, UINT from, UINT to, uint32_t colour, const char* what) {
  const Rgb want = RgbOf(colour);
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = from; x <= to; ++x) {
      const Rgb got = RgbOf(pixels[y * kWidth + x]);
      ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
          << what << " at (" << x << ", " << y << "): " << got.r << "," << got.g << "," << got.b;
    }
}

// The height decides the size: 48 / 32 = 1.5, so the picture is 48 x 48 and (64 - 48) / 2 = 8
// columns stay free on each side. The left bar is one pixel wider than its gap, which is why
// column 8 is black as well.
TEST_F(SlidePixels, AFittedSquarePictureShowsBlackBarsLeftAndRight) {
  MakeShow(1, false);
  auto pixels = DrawAt({0.0f});
  // 48 wide at x 8; the left bar covers 0..9 and overlaps pixel 8, the right one 56..65.
  ExpectColumns(pixels, 0, 8, 0xFF000000, "left bar");
  ExpectColumns(pixels, 9, 55, kPicture, "picture");
  ExpectColumns(pixels, 56, 63, 0xFF000000, "right bar");
}

TEST_F(SlidePixels, AStretchedPictureFillsTheView) {
  MakeShow(1, true);
  ExpectColumns(DrawAt({0.0f}), 0, kWidth - 1, kPicture, "picture");
}

TEST_F(SlidePixels, TheFadeOverlayDarkensThePictureByItsAlpha) {
  struct Case {
    float time;  // the second update; the first, at 0, starts the slide at -1
    float fade;
  };
  // From time 10 to 11 the expected fade is the time minus 10; at 5 it has not begun. Each case
  // builds a new show, so no slide time carries over.
  for (Case c : {Case{5.0f, 0.0f}, Case{10.25f, 0.25f}, Case{10.5f, 0.5f}, Case{10.75f, 0.75f}, Case{11.0f, 1.0f}}) {
    MakeShow(2, true);
    auto pixels = DrawAt({0.0f, c.time});
    const int alpha = int(c.fade * 255);  // the overlay's alpha byte
    const Rgb picture = RgbOf(kPicture);
    // A black overlay leaves (255 - alpha) / 255 of each channel. At fade 0.5 alpha is 127, and
    // (200, 100, 50) becomes (100, 50, 25).
    const Rgb want{picture.r * (255 - alpha) / 255, picture.g * (255 - alpha) / 255, picture.b * (255 - alpha) / 255};
    // Samples the first pixel, the centre (32, 24) and the last one, so an overlay that misses a
    // corner is noticed.
    for (UINT i : {0u, kWidth * kHeight / 2 + kWidth / 2, kWidth * kHeight - 1}) {
      const Rgb got = RgbOf(pixels[i]);
      // The tolerance of 2 absorbs the rounding of the blend and the truncation in the expected
      // value.
      EXPECT_NEAR(got.r, want.r, 2) << "fade " << c.fade;
      EXPECT_NEAR(got.g, want.g, 2) << "fade " << c.fade;
      EXPECT_NEAR(got.b, want.b, 2) << "fade " << c.fade;
    }
  }
}

TEST_F(SlidePixels, AFrameUserSamplesTheFrameDrawnOffScreen) {
  MakeShow(1, true);
  auto& objects = root->slides[0]->renderObjects;
  objects.emplace_back(new MirrorObject);                      // first in the list: drawn last
  // Covers columns 0 to 15 and rows 0 to 11, which the mirror moves to columns 48 to 63.
  objects.emplace_back(new PatchObject(kGreen, 0, 0, 16, 12));  // top-left, into the target
  auto pixels = DrawAt({0.0f});
  // The patch shows only through the mirror: top right, not top left, not at the bottom.
  ExpectRgb(PixelAt(pixels, 56, 6), kGreen, "mirrored patch");
  ExpectRgb(PixelAt(pixels, 8, 6), kPicture, "where the patch was drawn");
  // Row 42 is row 6 counted from the bottom, so this pixel would be green if the off-screen frame
  // were sampled upside down.
  ExpectRgb(PixelAt(pixels, 56, 42), kPicture, "below the mirrored patch");
  ExpectRgb(PixelAt(pixels, 32, 24), kPicture, "centre");
  // Back on the back buffer with its depth surface for the next frame.
  ComPtr<IDirect3DSurface9> target, back;
  device->GetRenderTarget(0, target.Put());
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put());
  EXPECT_EQ(target.Get(), back.Get());
}

TEST_F(SlidePixels, HandlesAreDrawnAtTheCornersOfAPlacedQuad) {
  MakeShow(1, true);
  root->Update(0.0f);
  DS_2D_Light& layer = *root->slides[0]->light;
  const uint32_t colours[5] = {0xFFFF0000, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  // One colour for each texture slot, so a pixel tells which slot was drawn there.
  for (int i = 0; i < 5; ++i) layer.handleTextures[i] = vellumine::d3d9::test::SolidTexture(device.Get(), 4, 4, colours[i]);
  // Picture pixels (8, 8) to (24, 24); stretched, a 32 x 32 picture maps x by 2 and y by 1.5.
  ColourQuad3D quad;
  quad.BuildColourQuad3D(0x88000000, {{{8, 24, 1, 0, 1}, {8, 8, 1, 0, 0}, {24, 24, 1, 1, 1}, {24, 8, 1, 1, 0}}});
  // The same order as the quad's vertices: (8, 24) maps to (8 * 2, 24 * 1.5) = (16, 36).
  const UINT corners[4][2] = {{16, 36}, {16, 12}, {48, 36}, {48, 12}};  // bottom-left, top-left, ...
  // With steady 0 corner i shows texture i; with steady 1 all four corners show texture 4.
  for (int steady : {0, 1}) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
    device->BeginScene();
    layer.DrawHandles(quad, 0, steady);
    device->EndScene();
    ComPtr<IDirect3DSurface9> back;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put());
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](UINT x, UINT y) {
      uint32_t p;
      std::memcpy(&p, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
      return p;
    };
    for (int i = 0; i < 4; ++i)
      ExpectRgb(at(corners[i][0], corners[i][1]), colours[steady ? 4 : i],
                "corner " + std::to_string(i) + " steady " + std::to_string(steady));
    // This is the centre of the quad, and it stays green because DrawHandles draws the handles
    // without the quad itself.
    ExpectRgb(at(32, 24), kGreen, "between the handles");
    back->UnlockRect();
  }
}

}  // namespace
