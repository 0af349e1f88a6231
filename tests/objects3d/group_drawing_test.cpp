// A mesh group drawn in one go against the same group drawn one object at a time (each
// object with the counter-clockwise cull, then the clockwise cull), on the GL device: the
// frames must be the same, pixel for pixel, over translucent objects that overlap each other,
// butterflies and the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "document/doc_res_manager.h"
#include "objects/random.h"
#include "objects3d/butterfly.h"
#include "objects3d/group_batch.h"
#include "objects3d/leaf_array.h"
#include "platform/d3d9/gl_device.h"
#include "slideshow/slide_show.h"
#include "tests/platform_d3dx9/gl_fixture.h"

namespace {

using vellumine::GroupDrawing;

constexpr UINT kSize = 256;

// A closed cube of half side 1: every object shows faces of both facings at once.
std::string CubeX() {
  std::string x = "xof 0303txt 0032\nMesh cube {\n 8;\n";
  for (int i = 0; i < 8; ++i) {
    x += ' ';
    x += i & 1 ? "1" : "-1";
    x += ';';
    x += i & 2 ? "1" : "-1";
    x += ';';
    x += i & 4 ? "1" : "-1";
    x += i < 7 ? ";,\n" : ";;\n";
  }
  x += " 12;\n 3;0,2,1;,\n 3;1,2,3;,\n 3;4,5,6;,\n 3;5,7,6;,\n 3;0,1,4;,\n 3;1,5,4;,\n 3;2,6,3;,\n 3;3,6,7;,\n"
       " 3;0,4,2;,\n 3;2,4,6;,\n 3;1,3,5;,\n 3;3,7,5;;\n MeshTextureCoords {\n  8;\n";
  for (int i = 0; i < 8; ++i) {
    x += "  ";
    x += std::to_string((i % 3) * 0.5);
    x += ';';
    x += std::to_string((i / 3) * 0.5);
    x += i < 7 ? ";,\n" : ";;\n";
  }
  return x + " }\n}\n";
}

// A pointed leaf folded along its midrib: as it tumbles, one half may face away while the
// other faces the viewer.
constexpr char kLeafX[] =
    "xof 0303txt 0032\nMesh leaf {\n 6;\n 0.0;0.5;0.0;, 0.3;0.1;0.15;, 0.2;-0.3;0.1;, 0.0;-0.5;0.0;,"
    " -0.2;-0.3;0.1;, -0.3;0.1;0.15;;\n 4;\n 3;0,1,5;, 3;1,2,5;, 3;2,4,5;, 3;2,3,4;;\n"
    " MeshTextureCoords {\n  6;\n  0.5;0.0;, 0.8;0.4;, 0.7;0.8;, 0.5;1.0;, 0.3;0.8;, 0.2;0.4;;\n }\n}\n";

struct GroupDrawingTest : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(CreateOffscreenDevice(kSize, kSize, device.Put()), D3D_OK) << "no GL 3.3 device";
    CurrentDevice = device.Get();
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
    CurrentTextureCache = &manager->Textures();
    // A picture of another shape than the view, so that picture space is scaled.
    AddImage(u"picture.png", vellumine::d3d9::test::TextureOf(device.Get(), 30, 20, [](UINT x, UINT y) {
               return 0xFF000000u | (x * 8) << 16 | (y * 12) << 8 | 0x40u;
             }), 300, 200);
    AddImage(u"wing.png", vellumine::d3d9::test::SolidTexture(device.Get(), 4, 4, 0x8040C0FFu), 4, 4);
    AddImage(u"body.png", vellumine::d3d9::test::SolidTexture(device.Get(), 4, 4, 0xFFFF2020u), 4, 4);
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
  }
  void TearDown() override {
    vellumine::MeshGroupDrawing = GroupDrawing::Batched;
    root.reset();
    CurrentTextureCache = nullptr;
    manager.reset();
    CurrentDevice = nullptr;
  }
  void AddImage(const char16_t* name, ComPtr<IDirect3DTexture9> texture, UINT w, UINT h) {
    ImageEntry& entry = manager->images[{name, 1}];
    entry.frames = {texture};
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

  // A group of `count` objects of the mesh, `size` pixels across, translucent in several
  // colours, tumbling as they travel.
  static DS_3D_in_2D_array_Constructor* Group(const std::string& x, uint32_t count, uint32_t size) {
    auto* group = new DS_3D_in_2D_array_Constructor;
    group->meshBlob.name = u"group.x";
    group->meshBlob.data.assign(x.begin(), x.end());
    group->count = count;
    group->params.leafSize = size;
    group->params.travelSpeed = 60u;
    group->params.sway = 40u;
    group->params.driftRate = 5u;
    group->params.spinSpeed = 400u;
    group->params.travel.SetTravelAngle(300);
    return group;
  }

  // One slide of the picture with the objects (the first drawn on top), built and laid out.
  void Build(std::initializer_list<DS_ABObj_Constructor*> objects) {
    PicturePlacement.pictureWidth = 300;
    PicturePlacement.pictureHeight = 200;
    root = std::make_unique<DS_SlideShow_Light>();
    slide = new DS_SlideContainer;
    auto* light = new DS_2D_Light;
    light->picture = DS_ImageFileLink(u"picture.png", 1);
    slide->light = CountedRef<DS_2D_Light>(light);
    for (DS_ABObj_Constructor* object : objects) slide->constructors.emplace_back(object);
    root->slides.emplace_back(slide);
    slide->BuildRenderObjects();
    root->SetStretchAll(true);
    // Translucent texels of four colours, so the order in which faces blend shows.
    for (auto& object : slide->renderObjects)
      if (auto* array = dynamic_cast<DS_3D_in_2D_array*>(object.Get()))
        array->group.partTexture = vellumine::d3d9::test::TextureOf(device.Get(), 2, 2, [](UINT x, UINT y) {
          static const uint32_t texels[4] = {0x90FF0000u, 0x6000FF00u, 0xB00000FFu, 0x70FFFF00u};
          return texels[y * 2 + x];
        });
  }

  std::vector<uint32_t> Draw(GroupDrawing way) {
    vellumine::MeshGroupDrawing = way;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    root->Draw();
    device->EndScene();
    return vellumine::d3d9::test::ReadBackBuffer(device.Get(), kSize, kSize);
  }

  DS_3D_in_2D_array& Array(size_t i) { return static_cast<DS_3D_in_2D_array&>(*slide->renderObjects[i].Get()); }

  // Frames 0 to steps - 1 of 1/30 s, each drawn both ways and compared pixel for pixel;
  // returns the batch's figures summed over the frames for array i.
  vellumine::GroupBatchFigures CompareFrames(int steps, size_t i = 0) {
    vellumine::GroupBatchFigures sum;
    for (int k = 0; k < steps; ++k) {
      root->Update(float(k) / 30.0f);
      const std::vector<uint32_t> batched = Draw(GroupDrawing::Batched);
      const vellumine::GroupBatchFigures figures = Array(i).group.batch.figures;
      const std::vector<uint32_t> reference = Draw(GroupDrawing::PerObject);
      size_t differing = 0, first = 0;
      for (size_t p = 0; p < batched.size(); ++p)
        if (batched[p] != reference[p] && differing++ == 0) first = p;
      EXPECT_EQ(differing, 0u) << "frame " << k << ": first at (" << first % kSize << ", " << first / kSize
                               << "), " << std::hex << batched[first] << " drawn in one go, " << reference[first]
                               << " one by one";
      sum.batchedObjects += figures.batchedObjects;
      sum.perObjectObjects += figures.perObjectObjects;
      sum.drawCalls += figures.drawCalls;
    }
    return sum;
  }

  ComPtr<IDirect3DDevice9> device;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_SlideShow_Light> root;
  DS_SlideContainer* slide = nullptr;
};

DS_ButterflyConstructor* Butterflies() {
  auto* butterflies = new DS_ButterflyConstructor;
  butterflies->bodyMesh = DS_MeshFile(u"cube.x", 1);
  butterflies->bodyTexture = DS_ImageFileLink(u"body.png", 1);
  butterflies->mesh = DS_MeshFile(u"cube.x", 1);
  butterflies->texture = DS_ImageFileLink(u"wing.png", 1);
  butterflies->count = 4u;
  butterflies->sizePercent = 900u;
  return butterflies;
}

TEST_F(GroupDrawingTest, OverlappingTranslucentObjectsDrawTheSameFramesInOneGo) {
  // Cubes and folded leaves crowding a small view, under and over butterflies.
  AddMesh(u"cube.x", CubeX());
  Build({Group(CubeX(), 40, 60), Butterflies(), Group(kLeafX, 60, 70)});
  const vellumine::GroupBatchFigures cubes = CompareFrames(45, 0);
  // The batch did the drawing: far fewer calls than two an object, and the objects it
  // could not tell the facing of went one by one in their places.
  EXPECT_GT(cubes.batchedObjects, 40u * 40);
  EXPECT_LT(cubes.drawCalls, 45u * 40 / 4);
  EXPECT_GT(cubes.perObjectObjects, 0u);
  const vellumine::GroupBatchFigures leaves = Array(2).group.batch.figures;
  EXPECT_GT(leaves.batchedObjects, 50u);
}

TEST_F(GroupDrawingTest, LitObjectsKeepTheirColoursInOneGo) {
  // The layers draw meshes unlit; a lit group must still come out as the one-by-one drawing
  // lights it, with its specular highlight.
  Build({Group(CubeX(), 30, 70)});
  root->Update(0.5f);
  const std::vector<uint32_t> unlit = Draw(GroupDrawing::Batched);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.9f, 0.7f, 0.5f, 1.0f};
  light.Specular = {1.0f, 1.0f, 1.0f, 0.0f};
  light.Direction = {0.3f, -0.5f, 0.8f};
  D3DMATERIAL9 material{};
  material.Diffuse = {0.8f, 0.8f, 0.8f, 0.7f};
  material.Ambient = {0.2f, 0.1f, 0.1f, 1.0f};
  material.Specular = {0.6f, 0.6f, 0.6f, 1.0f};
  material.Power = 12.0f;
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  device->SetMaterial(&material);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  device->SetRenderState(D3DRS_LOCALVIEWER, TRUE);
  // The group's stages take the texture alone; the light shows through the specular sum.
  const vellumine::GroupBatchFigures figures = CompareFrames(20);
  EXPECT_GT(figures.batchedObjects, 20u * 20);
  root->Update(0.5f);
  EXPECT_NE(Draw(GroupDrawing::Batched), unlit) << "the light changes the frame";
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
}

TEST_F(GroupDrawingTest, TheLargestGroupGoesInSeveralFillsInOrder) {
  // 16384 cubes of eight corners or more: more vertices than one fill of the buffer takes.
  Build({Group(CubeX(), DS_3D_in_2D_array::kMaxObjects, 6)});
  const vellumine::GroupBatchFigures figures = CompareFrames(2);
  EXPECT_GT(figures.batchedObjects, 2u * 15000);
  EXPECT_GE(figures.drawCalls, 2u * 2);
  EXPECT_LT(figures.drawCalls, 2u * 2000);
}

TEST_F(GroupDrawingTest, ObjectsOfNoSizeDrawNothingEitherWay) {
  // leafSize 0 scales every object to a point: no triangle has area, none is drawn.
  Build({Group(CubeX(), 10, 0)});
  const vellumine::GroupBatchFigures figures = CompareFrames(3);
  EXPECT_EQ(figures.batchedObjects, 3u * 10);
  EXPECT_EQ(figures.perObjectObjects, 0u);
  EXPECT_EQ(figures.drawCalls, 0u);
}

}  // namespace
