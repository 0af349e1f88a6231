// What a person sees: the slide show drawn on the GL device (Mesa llvmpipe, off-screen).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "document/doc_res_manager.h"
#include "platform/d3d9/gl_device.h"
#include "slideshow/slide_show.h"

namespace {

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;
constexpr uint32_t kPicture = 0xFFC86432;  // opaque (200, 100, 50)
constexpr uint32_t kGreen = 0xFF00FF00;

struct Rgb {
  int r, g, b;
};

Rgb RgbOf(uint32_t argb) { return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)}; }

struct SlidePixels : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(CreateOffscreenDevice(kWidth, kHeight, device.Put()), D3D_OK) << "no GL 3.3 device";
    CurrentDevice = device.Get();
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();

    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &kPicture, 4);
    texture->UnlockRect(0);
    ImageEntry& entry = manager->images[{u"square.png", 7}];
    entry.frames = {texture};
    entry.width = entry.height = 32;
  }
  void TearDown() override {
    root.reset();
    manager.reset();
    CurrentDevice = nullptr;
  }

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
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    root->Draw();
    device->EndScene();
    ComPtr<IDirect3DSurface9> back;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put()), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> pixels(kWidth * kHeight);
    for (UINT y = 0; y < kHeight; ++y)
      std::memcpy(&pixels[y * kWidth], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, kWidth * 4);
    back->UnlockRect();
    return pixels;
  }

  ComPtr<IDirect3DDevice9> device;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_SlideShow_Light> root;
};

void ExpectColumns(const std::vector<uint32_t>& pixels, UINT from, UINT to, uint32_t colour, const char* what) {
  const Rgb want = RgbOf(colour);
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = from; x <= to; ++x) {
      const Rgb got = RgbOf(pixels[y * kWidth + x]);
      ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
          << what << " at (" << x << ", " << y << "): " << got.r << "," << got.g << "," << got.b;
    }
}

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
  for (Case c : {Case{5.0f, 0.0f}, Case{10.25f, 0.25f}, Case{10.5f, 0.5f}, Case{10.75f, 0.75f}, Case{11.0f, 1.0f}}) {
    MakeShow(2, true);
    auto pixels = DrawAt({0.0f, c.time});
    const int alpha = int(c.fade * 255);  // the overlay's alpha byte
    const Rgb picture = RgbOf(kPicture);
    const Rgb want{picture.r * (255 - alpha) / 255, picture.g * (255 - alpha) / 255, picture.b * (255 - alpha) / 255};
    for (UINT i : {0u, kWidth * kHeight / 2 + kWidth / 2, kWidth * kHeight - 1}) {
      const Rgb got = RgbOf(pixels[i]);
      EXPECT_NEAR(got.r, want.r, 2) << "fade " << c.fade;
      EXPECT_NEAR(got.g, want.g, 2) << "fade " << c.fade;
      EXPECT_NEAR(got.b, want.b, 2) << "fade " << c.fade;
    }
  }
}

}  // namespace
