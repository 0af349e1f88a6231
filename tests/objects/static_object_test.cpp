/*
 * Checks a static object first by arithmetic on a born sprite, then by pixels read back from a
 * rendered slide. The arithmetic tests fill a constructor object's fields, run the sprite birth
 * and compare edges, axes, clone and an old stored form with worked numbers. The pixel tests share
 * a fixture that publishes a device and a resource manager through globals, builds a show around
 * one object, steps it three times and samples the back buffer. The textures are plain colours, so
 * a sample tells which layer reached that pixel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "document/archive.h"
#include "document/doc_res_manager.h"
#include "objects/random.h"
#include "objects/sprite_array.h"
#include "objects/static_object.h"
#include "platform/d3d9/gl_device.h"
#include "tests/platform_d3dx9/gl_fixture.h"
#include "slideshow/slide_show.h"

namespace {

// ---- arithmetic ----

struct StaticSprite {
  // Births one sprite of a 100-pixel object over an image of the given aspect.
  static SpriteState Born(DS_StatObjConstructor& p, float aspect) {
    // Aspect is height over width and, like size and centre, must be set before birth, because the
    // edges are derived then. The longer side takes the full size: aspect 0.5 gives 100 by 50,
    // aspect 2 gives 50 by 100.
    p.imageAspect = aspect;
    p.spriteSize.value = 100;
    SpriteState s;
    p.InitSpriteBase(s);
    p.InitSprite(s);
    return s;
  }
};

TEST(StaticObject, AnchorSizeAndRotationGiveTheEdges) {
  struct Case {
    uint32_t rotation;
    float aspect;
    int left, right, top, bottom;
  } cases[] = {
      {0, 0.5f, 150, 250, 275, 325},    // 50 by 25 half extents
      {0, 2.0f, 175, 225, 250, 350},    // 25 by 50
      {90, 0.5f, 175, 225, 250, 350},   // a quarter turn swaps the box
      {180, 0.5f, 150, 250, 275, 325},
  };
  // A fresh object per case keeps edges written by one birth out of the next. At 90 degrees and
  // aspect 0.5, left is 200 - 25 = 175 and top is 300 - 50 = 250.
  for (const Case& c : cases) {
    DS_StatObjConstructor p;
    p.objectRect.centerX.value = 200;
    p.objectRect.centerY.value = 300;
    p.rotation.value = c.rotation;
    SpriteState s = StaticSprite::Born(p, c.aspect);
    const std::string where = std::to_string(c.rotation) + " " + std::to_string(c.aspect);
    EXPECT_EQ(s.x, 200.0f) << where;
    EXPECT_EQ(s.y, 300.0f) << where;
    EXPECT_EQ(p.objectRect.left.value, c.left) << where;
    EXPECT_EQ(p.objectRect.right.value, c.right) << where;
    EXPECT_EQ(p.objectRect.top.value, c.top) << where;
    EXPECT_EQ(p.objectRect.bottom.value, c.bottom) << where;
    // The edges are captured by their undo controllers, without notification.
    EXPECT_EQ(p.objectRect.left.undo.captured, c.left) << where;
  }
  // Positive rotation turns counter-clockwise on the picture (y down): right goes up.
  DS_StatObjConstructor p;
  p.rotation.value = 90;
  SpriteState s = StaticSprite::Born(p, 1.0f);
  // A tolerance is needed because the cosine of a quarter turn is not exactly zero in floating
  // point.
  EXPECT_NEAR(s.right.x, 0.0f, 1e-6f);
  EXPECT_NEAR(s.right.y, -1.0f, 1e-6f);
  EXPECT_NEAR(s.up.x, 1.0f, 1e-6f);
  EXPECT_NEAR(s.up.y, 0.0f, 1e-6f);
}

TEST(StaticObject, PlacementQuadCloneAndVersionOne) {
  DS_StatObjConstructor p;
  p.objectRect.left.value = 10;
  p.objectRect.right.value = 30;
  p.objectRect.top.value = 5;
  p.objectRect.bottom.value = 25;
  p.objectRect.centerX.value = 20;
  p.rotation.value = 45;
  // No birth runs here, so the quad comes from the stored edges as they are: corner 0 is left and
  // bottom, and the rotation of 45 does not turn it.
  QuadTemplate q = p.PlacementQuad();
  EXPECT_EQ(q[0].x, 10.0f);
  EXPECT_EQ(q[0].y, 25.0f);
  EXPECT_EQ(q[1].y, 5.0f);
  EXPECT_EQ(q[3].x, 30.0f);
  std::unique_ptr<DS_BaseSpriteProp> clone(p.Clone());
  auto* copy = dynamic_cast<DS_StatObjConstructor*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->objectRect.right.value, 30);
  EXPECT_EQ(copy->objectRect.centerX.value, 20);
  EXPECT_EQ(copy->rotation.value, 45u);

  // Version 1 keeps the mirror flags before the base part, which is then of version 4.
  std::vector<uint8_t> bytes;
  DS_IOF_W out(bytes);
  // Six different numbers expose a field read out of order; centerY is the sixth. The view part
  // further down has zeros in its own six integers, so it cannot supply that value.
  for (int32_t v : {1, 2, 3, 4, 5, 6}) out.WriteInt(v);
  out.WriteUInt(30);
  out.WriteInt(1);  // flipVertical
  out.WriteInt(1);  // flipHorizontal
  // Each base level opens with its class name and version, and the next base is nested inside it.
  out.WriteString(u"DS_BaseSpriteProp");
  out.WriteULong(4);
  out.WriteString(u"DS_ViewObjCtrl");
  out.WriteULong(2);
  for (int i = 0; i < 6; ++i) out.WriteInt(0);
  for (float f : {0.0f, 1.0f, 0.0f, 1.0f}) out.WriteFloat(f);
  out.WriteBool(false);
  out.WriteUInt(50);
  out.WriteString(u"DS_ABObj_Constructor");
  out.WriteULong(1);
  out.WriteString(u"");
  out.WriteUInt(1);
  out.WriteUInt(40);
  out.WriteUInt(0);
  out.WriteInt(0);
  out.WriteULong(0xFFFFFF);
  for (float f : {0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) out.WriteFloat(f);
  for (int i = 0; i < 2; ++i) {
    out.WriteString(u"");
    out.WriteInt64(0);
  }
  out.WriteUInt(1);
  out.WriteFloat(0);
  out.WriteUInt(1);
  out.WriteFloat(0);
  out.WriteBool(false);
  out.WriteInt(0);  // textureSource
  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> archive(&buffer);
  DS_StatObjConstructor read;
  // The version is passed by hand because the stream starts directly at the fields. Ending exactly
  // at the last byte shows that no field was left unread.
  read.ReadBody(archive, 1);
  EXPECT_FALSE(archive.Failed());
  EXPECT_EQ(archive.Position(), bytes.size());
  EXPECT_EQ(read.objectRect.centerY.value, 6);
  EXPECT_EQ(read.rotation.value, 30u);
  EXPECT_EQ(read.flipVertical.value, 1);
  EXPECT_EQ(read.flipHorizontal.value, 1);
  EXPECT_EQ(read.spriteSize.value, 40u);
}

// ---- pixels ----

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;
constexpr uint32_t kPicture = 0xFFC86432;  // (200, 100, 50)
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

struct StaticPixels : ::testing::Test {
  void SetUp() override {
    // A fatal failure here skips the test body, yet TearDown still runs, where resetting empty
    // pointers does nothing.
    ASSERT_EQ(CreateOffscreenDevice(kWidth, kHeight, device.Put()), D3D_OK) << "no GL 3.3 device";
    CurrentDevice = device.Get();
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
    Add(u"picture.png", kWidth, kHeight, kPicture);
    Add(u"red.png", 8, 8, kRed);
    Add(u"wide.png", 8, 4, kRed);
    Add(u"blue.png", 8, 8, kBlue);
    vellumine::RandomSeed(1);
  }
  void TearDown() override {
    root.reset();
    manager.reset();
    CurrentDevice = nullptr;
  }
  void Add(const char16_t* name, UINT w, UINT h, uint32_t colour) {
    // The key is the name with 1, the same pair that the links in Render use. Aspect is height
    // over width, so wide.png gets 4 / 8 = 0.5.
    ImageEntry& entry = manager->images[{name, 1}];
    entry.frames = {vellumine::d3d9::test::SolidTexture(device.Get(), w, h, colour)};
    entry.width = w;
    entry.height = h;
    entry.aspect = float(h) / float(w);
  }

  // A slide of the 64 x 48 picture, stretched over the 64 x 48 view (one picture pixel per
  // back-buffer pixel), with one static object of spriteSize 20 anchored at (32, 24).
  std::vector<uint32_t> Render(const char16_t* image, uint32_t rotation, int blendMode, const char16_t* mask) {
    root = std::make_unique<DS_SlideShow_Light>();
    auto* slide = new DS_SlideContainer;
    auto* light = new DS_2D_Light;
    light->picture = DS_ImageFileLink(u"picture.png", 1);
    slide->light = CountedRef<DS_2D_Light>(light);
    auto* object = new DS_StatObjConstructor;
    object->objectRect.centerX.value = 32;
    object->objectRect.centerY.value = 24;
    object->rotation.value = rotation;
    object->spriteSize.value = 20;
    object->blendMode.value = blendMode;
    object->texture = DS_ImageFileLink(image, 1);
    if (mask) object->maskTexture = DS_ImageFileLink(mask, 1);
    slide->constructors.emplace_back(object);
    root->slides.emplace_back(slide);
    slide->BuildRenderObjects();
    root->SetStretchAll(true);
    for (float t : {0.0f, 1.0f / 30, 2.0f / 30}) root->Update(t);
    // Green matches none of the expected colours, so a sampled pixel that nothing was drawn on
    // cannot pass.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    root->Draw();
    device->EndScene();
    return vellumine::d3d9::test::ReadBackBuffer(device.Get(), kWidth, kHeight);
  }

  ComPtr<IDirect3DDevice9> device;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_SlideShow_Light> root;
};

uint32_t Rgb(const std::vector<uint32_t>& p, UINT x, UINT y) { return p[y * kWidth + x] & 0xFFFFFFu; }

TEST_F(StaticPixels, ObjectLandsAtItsAnchorSizeAndRotation) {
  // Square, unturned: x 22..42, y 14..34 (pixel centres inside, one pixel in from each edge).
  auto p = Render(u"red.png", 0, 0, nullptr);
  for (UINT x : {23u, 32u, 41u})
    for (UINT y : {15u, 24u, 33u}) EXPECT_EQ(Rgb(p, x, y), 0xFF0000u) << x << "," << y;
  // The first four points lie within three pixels outside one edge each, so a box slightly too
  // large or shifted shows up.
  for (auto [x, y] : {std::pair{20u, 24u}, {44u, 24u}, {32u, 12u}, {32u, 36u}, {5u, 5u}})
    EXPECT_EQ(Rgb(p, x, y), 0xC86432u) << x << "," << y;

  // 20 by 10, turned a quarter: x 27..37, y 14..34.
  p = Render(u"wide.png", 90, 0, nullptr);
  // The points at y 15 and 33 would miss an unturned box, which spans y 19..29, while x 24 and 40
  // in the next list would fall inside it.
  for (auto [x, y] : {std::pair{32u, 15u}, {32u, 33u}, {28u, 24u}, {36u, 24u}})
    EXPECT_EQ(Rgb(p, x, y), 0xFF0000u) << x << "," << y;
  for (auto [x, y] : {std::pair{24u, 24u}, {40u, 24u}, {32u, 12u}})
    EXPECT_EQ(Rgb(p, x, y), 0xC86432u) << x << "," << y;
}

TEST_F(StaticPixels, AdditiveBrightensAndTheMaskDrawsOver) {
  // Opaque red added to (200, 100, 50): red saturates, the rest stays.
  auto p = Render(u"red.png", 0, 1, nullptr);
  EXPECT_EQ(Rgb(p, 32, 24), 0xFF6432u);
  EXPECT_EQ(Rgb(p, 5, 5), 0xC86432u);
  // The mask's colour over the sprites, blended by alpha.
  p = Render(u"red.png", 0, 0, u"blue.png");
  // Opaque blue hides the red completely, and the far corner shows that the mask stays off the
  // rest of the slide.
  EXPECT_EQ(Rgb(p, 32, 24), 0x0000FFu);
  EXPECT_EQ(Rgb(p, 5, 5), 0xC86432u);
}

}  // namespace
