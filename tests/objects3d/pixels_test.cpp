// The 3D objects drawn by the slide's layer on the GL device: where they land, with their
// textures, over the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "document/doc_res_manager.h"
#include "objects/random.h"
#include "objects3d/butterfly.h"
#include "objects3d/clock.h"
#include "objects3d/leaf_array.h"
#include "platform/d3d9/gl_device.h"
#include "slideshow/slide_show.h"
#include "tests/common/bmp_writer.h"
#include "tests/platform_d3dx9/gl_fixture.h"

namespace {

constexpr UINT kSize = 256;
constexpr uint32_t kPicture = 0xFFC86432;

// A flat square in the x-z plane, x from x0 to x0 + 2h, z from -h to h.
std::string SquareX(float h, float x0 = 0) {
  const std::string a = std::to_string(-h), b = std::to_string(h);
  const std::string l = std::to_string(x0 == 0 ? -h : x0), r = std::to_string(x0 == 0 ? h : x0 + 2 * h);
  return "xof 0303txt 0032\nMesh square {\n 4;\n " + l + ";0;" + a + ";,\n " + r + ";0;" + a + ";,\n " + l +
         ";0;" + b + ";,\n " + r + ";0;" + b + ";;\n 2;\n 3;0,2,1;,\n 3;1,2,3;;\n MeshTextureCoords {\n  4;\n"
         "  0;1;,\n  1;1;,\n  0;0;,\n  1;0;;\n }\n}\n";
}

// A closed cube of half side h: some of its faces cover its centre from any side.
std::string CubeX(float h) {
  std::string x = "xof 0303txt 0032\nMesh cube {\n 8;\n";
  for (int i = 0; i < 8; ++i) {
    // Appended piece by piece: GCC 12 misreads " " + std::string at -O2 (-Wrestrict).
    x += ' ';
    x += std::to_string(i & 1 ? h : -h);
    x += ';';
    x += std::to_string(i & 2 ? h : -h);
    x += ';';
    x += std::to_string(i & 4 ? h : -h);
    x += i < 7 ? ";,\n" : ";;\n";
  }
  x += " 12;\n 3;0,2,1;,\n 3;1,2,3;,\n 3;4,5,6;,\n 3;5,7,6;,\n 3;0,1,4;,\n 3;1,5,4;,\n 3;2,6,3;,\n 3;3,6,7;,\n"
       " 3;0,4,2;,\n 3;2,4,6;,\n 3;1,3,5;,\n 3;3,7,5;;\n MeshTextureCoords {\n  8;\n";
  for (int i = 0; i < 8; ++i) x += std::string("  0.5;0.5") + (i < 7 ? ";,\n" : ";;\n");
  return x + " }\n}\n";
}

// A square in the x-y plane (facing the viewer) for the leaves.
std::string FacingSquareX(float h) {
  const std::string a = std::to_string(-h), b = std::to_string(h);
  return "xof 0303txt 0032\nMesh leaf {\n 4;\n " + a + ";" + a + ";0;,\n " + b + ";" + a + ";0;,\n " + a + ";" + b +
         ";0;,\n " + b + ";" + b + ";0;;\n 2;\n 3;0,2,1;,\n 3;1,2,3;;\n MeshTextureCoords {\n  4;\n"
         "  0;0;,\n  1;0;,\n  0;1;,\n  1;1;;\n }\n}\n";
}

struct MeshPixels : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(CreateOffscreenDevice(kSize, kSize, device.Put()), D3D_OK) << "no GL 3.3 device";
    CurrentDevice = device.Get();
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
    CurrentTextureCache = &manager->Textures();
    AddImage(u"picture.png", kPicture, kSize, kSize);
    AddImage(u"red.png", 0xFFFF0000);
    AddImage(u"blue.png", 0xFF0000FF);
    AddImage(u"white.png", 0xFFFFFFFF);
    AddImage(u"black.png", 0xFF000000);
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
  }
  void TearDown() override {
    root.reset();
    CurrentTextureCache = nullptr;
    manager.reset();
    CurrentDevice = nullptr;
    SetLocalTimeSource(nullptr);
  }
  void AddImage(const char16_t* name, uint32_t colour, UINT w = 4, UINT h = 4) {
    ImageEntry& entry = manager->images[{name, 1}];
    entry.frames = {vellumine::d3d9::test::SolidTexture(device.Get(), w, h, colour)};
    entry.width = w;
    entry.height = h;
    entry.aspect = float(h) / float(w);
  }
  void AddMesh(const char16_t* name, const std::string& x) {
    ModuleFileBlob blob;
    blob.name = name;
    blob.data.assign(x.begin(), x.end());
    manager->fileData[{name, 1}] = {blob};
  }

  // One slide of the 256 × 256 picture over the 256 × 256 view with the object, updated
  // through `steps` frames of 1/30 s, then drawn.
  std::vector<uint32_t> Render(DS_ABObj_Constructor* object, int steps = 3) {
    PicturePlacement.pictureWidth = kSize;
    PicturePlacement.pictureHeight = kSize;
    root = std::make_unique<DS_SlideShow_Light>();
    slide = new DS_SlideContainer;
    auto* light = new DS_2D_Light;
    light->picture = DS_ImageFileLink(u"picture.png", 1);
    slide->light = CountedRef<DS_2D_Light>(light);
    slide->constructors.emplace_back(object);
    root->slides.emplace_back(slide);
    slide->BuildRenderObjects();
    root->SetStretchAll(true);
    for (int k = 0; k < steps; ++k) root->Update(float(k) / 30.0f);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    root->Draw();
    device->EndScene();
    return vellumine::d3d9::test::ReadBackBuffer(device.Get(), kSize, kSize);
  }

  DS_ABObj* Built() { return slide->renderObjects.front().Get(); }

  ComPtr<IDirect3DDevice9> device;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_SlideShow_Light> root;
  DS_SlideContainer* slide = nullptr;
};

uint32_t Rgb(const std::vector<uint32_t>& p, int x, int y) {
  if (x < 0 || y < 0 || x >= int(kSize) || y >= int(kSize)) return 0xDEAD;
  return p[size_t(y) * kSize + size_t(x)] & 0xFFFFFFu;
}

TEST_F(MeshPixels, ClockHandsPointAtTheLocalTime) {
  // 03:30:00: the hour hand at 105 degrees, the minute hand straight down.
  SetLocalTimeSource([](ClockTime& t) {
    t = {3, 30, 0};
    return true;
  });
  AddMesh(u"disc.x", SquareX(50));
  auto* clock = new DS_ClockConstructor;
  clock->mesh = DS_MeshFile(u"disc.x", 1);
  clock->texture = DS_ImageFileLink(u"white.png", 1);
  clock->handTexture = DS_ImageFileLink(u"black.png", 1);
  clock->clockRect.centerX.value = 128;
  clock->clockRect.centerY.value = 128;
  clock->sizePercent = 200u;  // the face 200 pixels across, the hands 2 wide
  auto p = Render(clock);
  // The face: a square of side 200 around the anchor, the picture outside it.
  EXPECT_EQ(Rgb(p, 128 - 80, 128 - 80), 0xFFFFFFu);
  EXPECT_EQ(Rgb(p, 128 + 90, 128 + 60), 0xFFFFFFu);
  EXPECT_EQ(Rgb(p, 10, 10), 0xC86432u);
  EXPECT_EQ(Rgb(p, 245, 128), 0xC86432u);
  // Minute hand: from 12 above the centre (the tail) to 64 below it (tip at 26 mesh units × 2
  // ... the squared disc reaches 0.38 × 50 + 13 = 32 units, 64 pixels).
  for (int along : {10, 30, 55}) EXPECT_EQ(Rgb(p, 128, 128 + along), 0u) << "minute " << along;
  EXPECT_EQ(Rgb(p, 128, 128 + 70), 0xFFFFFFu);
  EXPECT_EQ(Rgb(p, 128, 128 - 40), 0xFFFFFFu);  // nothing points up
  // Hour hand, 105 degrees clockwise from twelve: (sin, -cos) on the picture, up to 50 pixels.
  const double a = 105.0 * 3.14159265358979 / 180.0;
  for (int along : {15, 30, 45})
    EXPECT_EQ(Rgb(p, int(std::lround(128 + along * std::sin(a))), int(std::lround(128 - along * std::cos(a)))), 0u)
        << "hour " << along;
  EXPECT_EQ(Rgb(p, 128 - 40, 128), 0xFFFFFFu);  // nothing points left
}

TEST_F(MeshPixels, ButterflyBodyAndWingsLandAtItsPosition) {
  AddMesh(u"body.x", CubeX(8));
  AddMesh(u"wing.x", SquareX(10, 8));
  auto* butterfly = new DS_ButterflyConstructor;
  butterfly->bodyMesh = DS_MeshFile(u"body.x", 1);
  butterfly->bodyTexture = DS_ImageFileLink(u"red.png", 1);
  butterfly->mesh = DS_MeshFile(u"wing.x", 1);
  butterfly->texture = DS_ImageFileLink(u"blue.png", 1);
  butterfly->relLeft = butterfly->relTop = 0.4f;
  butterfly->relRight = butterfly->relBottom = 0.6f;
  auto p = Render(butterfly);
  auto& array = static_cast<DS_3DObjArray&>(*Built());
  const AC_Butterfly& f = *static_cast<AC_Butterfly*>(array.instanceRoots[0]->animation);
  ASSERT_GT(std::fabs(f.wingAngle), 20.0f);  // two steps of the beat turn the wings
  // The body cube, 4 pixels each side of the butterfly's position, is red there; the
  // turned wings reach out above or below it and the picture shows round about.
  const int cx = int(std::lround(f.position.x)), cy = int(std::lround(f.position.y));
  ASSERT_TRUE(cx > 30 && cy > 30 && cx < 226 && cy < 226) << cx << "," << cy;
  EXPECT_EQ(Rgb(p, cx, cy), 0xFF0000u);
  int blue = 0, picture = 0;
  for (int dy = -20; dy <= 20; ++dy)
    for (int dx = -20; dx <= 20; ++dx) {
      blue += Rgb(p, cx + dx, cy + dy) == 0x0000FFu;
      picture += Rgb(p, cx + dx, cy + dy) == 0xC86432u;
    }
  EXPECT_GT(blue, 10) << "the wings are drawn";
  EXPECT_GT(picture, 800) << "the butterfly is small";
  EXPECT_EQ(Rgb(p, (cx + 128) % 256, (cy + 128) % 256), 0xC86432u);
}

TEST_F(MeshPixels, LeavesTumbleOverThePictureWithTheirTexture) {
  const auto folder = std::filesystem::temp_directory_path() / "vellumine-leaf-test";
  std::filesystem::create_directories(folder);
  vellumine::test::WriteBmp24(folder / "green.bmp", 4, 4, [](int, int) { return 0x00FF00u; });
  auto* leaves = new DS_3D_in_2D_array_Constructor;
  const std::string x = FacingSquareX(10);
  leaves->meshBlob.name = u"leaf.x";
  leaves->meshBlob.data.assign(x.begin(), x.end());
  leaves->textureBlob.name = (folder / "green.bmp").u16string();
  leaves->count = 3u;
  leaves->params.leafSize = 30u;
  auto p = Render(leaves, 2);
  auto& array = static_cast<DS_3D_in_2D_array&>(*Built());
  ASSERT_EQ(array.group.children.size(), 3u);
  EXPECT_GT(array.group.bounds[0], 14.0f);  // the square's bounding radius, about 14.1
  int green = 0;
  for (DS_Frame* node : array.group.children) {
    // The centre of the leaf lands at its world translation; the leaf is about 21 across.
    const int cx = int(std::lround(node->world._41)), cy = int(std::lround(node->world._42));
    if (cx < 4 || cy < 4 || cx > 251 || cy > 251) continue;
    EXPECT_EQ(Rgb(p, cx, cy), 0x00FF00u) << cx << "," << cy;
    ++green;
  }
  EXPECT_GT(green, 0);
  // Three leaves of about 21 pixels cover only a small share of the picture.
  int covered = 0;
  for (uint32_t pixel : p) covered += (pixel & 0xFFFFFFu) == 0x00FF00u;
  EXPECT_GT(covered, 100 * green);
  EXPECT_LT(covered, 3 * 30 * 30);
  std::filesystem::remove_all(folder);
}

TEST_F(MeshPixels, NothingToDrawNeverFails) {
  // A mesh that does not load, a zero radius and no children: the picture alone.
  auto* leaves = new DS_3D_in_2D_array_Constructor;
  leaves->meshBlob.name = u"missing.x";
  leaves->meshBlob.data = {'x', 'o', 'f'};
  leaves->count = 2u;
  leaves->params.leafSize = 30u;
  auto p = Render(leaves);
  EXPECT_EQ(Rgb(p, 128, 128), 0xC86432u);
  auto* butterfly = new DS_ButterflyConstructor;  // module items that are not there
  butterfly->bodyMesh = DS_MeshFile(u"nothing.dll", 68);
  butterfly->mesh = DS_MeshFile(u"nothing.dll", 69);
  p = Render(butterfly);
  EXPECT_EQ(Rgb(p, 128, 128), 0xC86432u);
  auto* empty = new DS_3D_in_2D_array_Constructor;
  p = Render(empty);
  EXPECT_EQ(Rgb(p, 200, 30), 0xC86432u);
}

}  // namespace
