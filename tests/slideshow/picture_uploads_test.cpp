// Pictures the load leaves to the frame loop: each slide still shows its own picture from its
// first frame, whether the frame loop filled its texture or the slide had to wait for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "document/doc_res_manager.h"
#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/pending_fill.h"
#include "slideshow/document_load.h"
#include "slideshow/slide_show.h"
#include "tests/platform_d3dx9/gl_fixture.h"
#include "tests/platform_d3dx9/test_pictures.h"

namespace {

using vellumine::SceneDocument;
using vellumine::WriteSceneDocument;
using vellumine::d3dx::test::PngRgba;

constexpr UINT kWidth = 64, kHeight = 48;
// Opaque, one a slide; a PNG with alpha becomes an A8R8G8B8 texture of exactly these texels.
const uint32_t kColours[] = {0xFFC83214, 0xFF1E9650, 0xFF2846D2, 0xFFF0C80A};
constexpr int kSlides = 4;

std::vector<uint8_t> MakeDocument() {
  SceneDocument document;
  document.root = std::make_unique<DS_SlideShow_Light>();
  document.manager = std::make_unique<DS_DocResManager>();
  for (int i = 0; i < kSlides; ++i) {
    ds_string name = u"slide" + ds_string(1, char16_t(u'0' + i)) + u".png";
    auto* slide = new DS_SlideContainer;
    slide->fadeInTime = 1;
    slide->showTime = 1;
    slide->fadeOutTime = 1;
    slide->light = CountedRef<DS_2D_Light>(new DS_2D_Light);
    slide->light->picture.name = name;
    slide->light->picture.timeStamp = 1;
    document.root->slides.emplace_back(slide);
    ModuleFileBlob blob;
    blob.name = name;
    blob.data = PngRgba(16, 12, std::vector<uint32_t>(16 * 12, kColours[i]));
    document.manager->storedImages.push_back({{name, 1}, {blob}});
  }
  return WriteSceneDocument(document);
}

struct Show {
  explicit Show(IDirect3DDevice9* device) : device(device) {
    CurrentDevice = device;
    document = LoadSceneDocument(MakeDocument());
    for (auto& slide : document.root->slides) slide->BuildRenderObjects();
    document.root->SetStretchAll(true);
  }
  ~Show() {
    CurrentDocResManager = document.manager.get();
    document = {};
  }
  IDirect3DTexture9* Texture(int slide) { return document.root->slides[size_t(slide)]->light->PictureQuad().texture.Get(); }
  // What the texture holds: its centre texel, read back.
  uint32_t Texel(int slide) {
    D3DLOCKED_RECT locked{};
    uint32_t texel = 0;
    if (Texture(slide)->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return 0;
    std::memcpy(&texel, static_cast<uint8_t*>(locked.pBits) + 6 * locked.Pitch + 8 * 4, 4);
    Texture(slide)->UnlockRect(0);
    return texel;
  }
  uint32_t DrawCentre(float time) {
    CurrentDevice = device;
    CurrentDocResManager = document.manager.get();
    document.root->Update(time);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    device->BeginScene();
    document.root->Draw();
    device->EndScene();
    return vellumine::d3d9::test::ReadBackBuffer(device, kWidth, kHeight)[(kHeight / 2) * kWidth + kWidth / 2];
  }
  IDirect3DDevice9* device;
  SceneDocument document;
};

struct PictureUploadsTest : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(CreateOffscreenDevice(kWidth, kHeight, device.Put()), D3D_OK) << "no GL 3.3 device";
  }
  void TearDown() override { CurrentDevice = nullptr; }
  ComPtr<IDirect3DDevice9> device;
};

// Nothing reaches the device before the frame loop or a draw asks for it; with the frame loop
// held, every slide fills its own texture when it first draws, and shows its picture.
TEST_F(PictureUploadsTest, ASlideWhosePictureIsLateWaitsForIt) {
  Show show(device.Get());
  show.document.manager->pictureUploadBudget = 0;  // the frame loop fills nothing
  ASSERT_EQ(show.document.manager->PendingPictures(), size_t(kSlides));
  for (int i = 0; i < kSlides; ++i) EXPECT_TRUE(vellumine::d3d9::HasPendingFill(show.Texture(i))) << i;

  // The first slide starts faded in (as if at -1); each runs 3 s, and the next starts with the
  // first update after that.
  EXPECT_EQ(show.DrawCentre(0.0f), kColours[0]);
  float start = -1.0f;
  for (int i = 1; i < kSlides; ++i) {
    SCOPED_TRACE(i);
    show.DrawCentre(start + 2.5f);  // the one before, fading out
    EXPECT_TRUE(vellumine::d3d9::HasPendingFill(show.Texture(i)));
    start += 3.01f;
    show.DrawCentre(start);  // its first frame: the fade's black, but the texture is filled
    EXPECT_FALSE(vellumine::d3d9::HasPendingFill(show.Texture(i)));
    EXPECT_EQ(show.Texel(i), kColours[i]);
    EXPECT_EQ(show.DrawCentre(start + 1.5f), kColours[i]);
  }
  EXPECT_EQ(show.document.manager->PendingPictures(), 0u);
}

// Without a draw, the frame loop fills the rest a bounded amount at a time, each texture
// with its own picture.
TEST_F(PictureUploadsTest, TheFrameLoopFillsTheRestAFewAFrame) {
  Show show(device.Get());
  DS_DocResManager& manager = *show.document.manager;
  EXPECT_EQ(show.DrawCentre(0.0f), kColours[0]);
  manager.pictureUploadBudget = 1;  // one picture a frame
  for (int frame = 0; frame < 5000 && manager.PendingPictures() > 0; ++frame) {
    const size_t before = manager.PendingPictures();
    show.document.root->Update(0.1f);
    EXPECT_LE(before - manager.PendingPictures(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(manager.PendingPictures(), 0u);
  for (int i = 0; i < kSlides; ++i) {
    EXPECT_FALSE(vellumine::d3d9::HasPendingFill(show.Texture(i)));
    EXPECT_EQ(show.Texel(i), kColours[i]) << i;
  }
}

// A reset in the middle of the uploads keeps the managed textures, pending or filled; a second
// document on a second device fills its own. Both end with every picture on its device.
TEST_F(PictureUploadsTest, AResetOrASecondDeviceDuringTheUploadsEndsComplete) {
  ComPtr<IDirect3DDevice9> second;
  ASSERT_EQ(CreateOffscreenDevice(kWidth, kHeight, second.Put()), D3D_OK);
  Show one(device.Get());
  Show two(second.Get());
  EXPECT_EQ(one.DrawCentre(0.0f), kColours[0]);
  EXPECT_EQ(two.DrawCentre(0.0f), kColours[0]);

  one.document.root->InvalidateDeviceObjects();
  D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = kWidth;
  pp.BackBufferHeight = kHeight;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  ASSERT_EQ(device->Reset(&pp), D3D_OK);
  CurrentDevice = device.Get();
  CurrentDocResManager = one.document.manager.get();
  one.document.root->RestoreDeviceObjects();

  CurrentDocResManager = two.document.manager.get();
  two.document.manager->FinishPendingPictures();
  CurrentDocResManager = one.document.manager.get();
  one.document.manager->FinishPendingPictures();
  for (Show* show : {&one, &two})
    for (int i = 0; i < kSlides; ++i) EXPECT_EQ(show->Texel(i), kColours[i]) << i;
  one.DrawCentre(2.5f);  // the next slide on the reset device starts (the first ran from -1)
  EXPECT_EQ(one.DrawCentre(4.0f), kColours[1]);
}

}  // namespace
