/*
 * Checks the picture layer against a recording device, which keeps states and calls so that they
 * can be read back without comparing pixels. The fixture publishes a device and a resource manager
 * through globals, then builds a layer on a picture from that manager. From there a test calls
 * Resize for the layout, RestoreDeviceObjects for the states and render targets, and then the
 * drawing methods. Layout results are read from the bars' vertex buffers and from the shared
 * Camera2D and PicturePlacement, which hold the latest layout, so a test lays out before it reads
 * them. Probe objects note the source texture and target they see when drawn.
 */
#include <gtest/gtest.h>

#include <memory>

#include "document/doc_res_manager.h"
#include "layers/light_2d.h"
#include "platform/d3d9/recording_device.h"
#include "platform/d3dx9/effect.h"
#include "tests/slideshow/probes.h"

using namespace vellumine::test;

namespace {

struct Layer : ::testing::Test {
  // Closes what is open first, so a test can swap the 640 x 480 device from SetUp for one of
  // another size. Any layer made before the call is gone afterwards.
  void Open(UINT width, UINT height) {
    Close();
    device = CreateRecordingDevice(width, height);
    CurrentDevice = device;
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
  }
  void SetUp() override { Open(640, 480); }
  void TearDown() override { Close(); }
  // The layer and the manager hold textures, so they go before the device is released. Every
  // pointer is cleared, which lets Open call this when nothing is open yet.
  void Close() {
    layer.reset();
    manager.reset();
    CurrentDevice = nullptr;
    if (device) device->Release();
    device = nullptr;
  }

  // A picture of width x height in the document, under its own key.
  FileKey AddPicture(unsigned width, unsigned height) {
    // The pictures share one name and differ in the time stamp: the first gets 1, the second 2.
    // This stays unique as long as no test removes an entry from the manager.
    FileKey key{u"picture.png", int64_t(manager->images.size() + 1)};
    ImageEntry& entry = manager->images[key];
    ComPtr<IDirect3DTexture9> texture;
    // The texture is never filled, since these tests look only at its size and identity.
    device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put());
    entry.frames = {texture};
    entry.width = width;
    entry.height = height;
    // Height over width, so a 200 x 50 picture has 0.25. The layout cases use the same ratio.
    entry.aspect = float(height) / float(width);
    return key;
  }

  // A layer showing a width x height picture, with its device objects made.
  DS_2D_Light& MakeLayer(unsigned width, unsigned height) {
    FileKey key = AddPicture(width, height);
    layer = std::make_unique<DS_2D_Light>();
    layer->picture.name = key.name;
    layer->picture.timeStamp = key.timeStamp;
    // The picture link has to be filled in before this call, which loads the picture it names. No
    // layout happens here; a test that needs one calls Resize itself.
    layer->CreateDeviceObjects();
    return *layer;
  }

  // A plain owning pointer: Open stores the new device and Close releases it.
  RecordingDevice* device = nullptr;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_2D_Light> layer;
};

struct Rect4 {
  float x0, y0, x1, y1;
};

// Reads a quad back as a rectangle. Vertices 1 and 2, top-left and bottom-right, supply the four
// edges, and the checks on the shared coordinates prove that the other two corners agree with
// them.
template <class V>
Rect4 PositionsOf(DS_SimpleMesh<V>& mesh) {
  V* v = mesh.LockVertices();
  EXPECT_NE(v, nullptr);
  // A failed lock has already been reported, so an empty rectangle is returned instead of reading
  // through null.
  if (!v) return {};
  // bottom-left, top-left, bottom-right, top-right
  EXPECT_EQ(v[0].x, v[1].x);
  EXPECT_EQ(v[2].x, v[3].x);
  EXPECT_EQ(v[0].y, v[2].y);
  EXPECT_EQ(v[1].y, v[3].y);
  Rect4 r{v[1].x, v[1].y, v[2].x, v[2].y};
  mesh.UnlockVertices();
  return r;
}

void ExpectRect(const Rect4& actual, const Rect4& expected, const std::string& what) {
  // The tolerance is needed for sizes such as 640 / 3, which a float cannot hold exactly.
  EXPECT_NEAR(actual.x0, expected.x0, 1e-3) << what;
  EXPECT_NEAR(actual.y0, expected.y0, 1e-3) << what;
  EXPECT_NEAR(actual.x1, expected.x1, 1e-3) << what;
  EXPECT_NEAR(actual.y1, expected.y1, 1e-3) << what;
}

// ---- Layout ----

struct LayoutCase {
  const char* what;
  unsigned pictureWidth, pictureHeight;
  // The back buffer size is in pixels and may differ from the view size below. The picture
  // transform works in view units, while the bars and the fitted rectangle are in back-buffer
  // pixels.
  UINT bbWidth, bbHeight;
  int viewWidth, viewHeight;
  bool stretch;
  Rect4 fit;      // the fitted picture in back-buffer pixels
  // A bar that fills a gap is the truncated gap plus one pixel, so a fractional edge leaves no
  // open line: a top gap of 133.33 gives a bar 134 high. The opposite bar has the same size and
  // starts at the picture's far edge, 133.33 + 213.33 = 346.67.
  Rect4 bars[4];  // left, right, top, bottom
  // Takes picture pixels to view units. With a 320 x 240 view the right edge is 100 * 2.4 + 40 =
  // 280, which is pixel 560 on a back buffer twice as wide.
  float scaleX, scaleY, tx, ty;  // picture transform
};

class LayerLayout : public Layer, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayerLayout, FitsThePictureLaysOutBarsCameraAndPlacement) {
  const LayoutCase& c = GetParam();
  // Replaces the device from SetUp, because the bars and the placement depend on the back buffer
  // size of the case.
  Open(c.bbWidth, c.bbHeight);
  DS_2D_Light& light = MakeLayer(c.pictureWidth, c.pictureHeight);
  light.Resize(c.viewWidth, c.viewHeight);
  // Stretching is set after Resize so that the case also shows that SetStretch lays out by itself
  // and keeps the view size.
  light.SetStretch(c.stretch);  // lays out again with the same view
  EXPECT_EQ(light.viewWidth, c.viewWidth);
  EXPECT_EQ(light.viewHeight, c.viewHeight);

  const char* names[4] = {"left", "right", "top", "bottom"};
  for (int i = 0; i < 4; ++i) {
    ExpectRect(PositionsOf(light.borderQuads[i]), c.bars[i], names[i]);
    ColourVertex2D* v = light.borderQuads[i].LockVertices();
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(v[k].color, 0xFF000000u);
      EXPECT_EQ(v[k].z, 0.0f);
      // With rhw 1 the vertices are already in screen space, so the camera transforms do not move
      // the bars.
      EXPECT_EQ(v[k].rhw, 1.0f);
    }
    light.borderQuads[i].UnlockVertices();
  }

  const D3DXMATRIX& t = Camera2D.pictureTransform;
  // Direct3D multiplies row vectors from the left, so the translation stands in the fourth row.
  const float expected[4][4] = {{c.scaleX, 0, 0, 0}, {0, c.scaleY, 0, 0}, {0, 0, 1, 0}, {c.tx, c.ty, 0, 1}};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(t.m[r][k], expected[r][k], 1e-4) << r << "," << k;

  // The placement keeps the fitted rectangle even when the picture is stretched.
  EXPECT_EQ(PicturePlacement.scaleX, float(c.bbWidth) / float(c.viewWidth));
  // Pixels per view unit: 480 / 240 = 2 in the case with the half-size view, and 1 where the sizes
  // match.
  EXPECT_EQ(PicturePlacement.scaleY, float(c.bbHeight) / float(c.viewHeight));
  EXPECT_EQ(PicturePlacement.pictureWidth, c.pictureWidth);
  EXPECT_EQ(PicturePlacement.pictureHeight, c.pictureHeight);
  const auto& q = PicturePlacement.quad;
  ExpectRect({q[1].x, q[1].y, q[2].x, q[2].y}, c.fit, "placement");
  // The u and v of each corner in vertex order: bottom-left, top-left, bottom-right, top-right.
  const float corners[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(q[k].z, 1.0f);
    EXPECT_EQ(q[k].u, corners[k][0]);
    EXPECT_EQ(q[k].v, corners[k][1]);
  }
  EXPECT_EQ(q[0].x, q[1].x);
  EXPECT_EQ(q[0].y, q[2].y);
}

// Worked by hand: a = h / w; the view is wider than the picture when H / W < a.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerLayout,
    ::testing::Values(
        // 480 wide at x 80; side bars of trunc(80) + 1, the right one shifted by 80 + 480.
        LayoutCase{"SquareInLandscapeView", 100, 100, 640, 480, 640, 480, false, {80, 0, 560, 480},
                   {{0, 0, 81, 480}, {560, 0, 641, 480}, {0, 0, 480, 0}, {0, 480, 480, 480}}, 4.8f, 4.8f, 80, 0},
        // Same, in a view of half the back buffer: layout in view units, bars in pixels.
        LayoutCase{"ViewSmallerThanBackBuffer", 100, 100, 640, 480, 320, 240, false, {80, 0, 560, 480},
                   {{0, 0, 81, 480}, {560, 0, 641, 480}, {0, 0, 480, 0}, {0, 480, 480, 480}}, 2.4f, 2.4f, 40, 0},
        // 640 x 160 at y 160 in the view, doubled on the back buffer: bars above and below.
        LayoutCase{"WidePictureOnLargerBackBuffer", 200, 50, 1280, 960, 640, 480, false, {0, 320, 1280, 640},
                   {{0, 0, 0, 320}, {1280, 0, 1280, 320}, {0, 0, 1280, 321}, {0, 640, 1280, 961}}, 3.2f, 3.2f, 0,
                   160},
        // Height 640 / 3 = 213.33334, top 133.33333: the top bar is trunc + 1 = 134 high.
        LayoutCase{"FractionalTop", 3, 1, 640, 480, 640, 480, false, {0, 133.33333f, 640, 346.66667f},
                   {{0, 0, 0, 213}, {640, 0, 640, 213}, {0, 0, 640, 134}, {0, 346.66667f, 640, 480.66667f}},
                   213.33333f, 213.33333f, 0, 133.33333f},
        // Exactly the view's aspect: every bar is empty and W / w = H / h.
        LayoutCase{"SameAspect", 64, 48, 640, 480, 640, 480, false, {0, 0, 640, 480},
                   {{0, 0, 0, 480}, {640, 0, 640, 480}, {0, 0, 640, 0}, {0, 480, 640, 480}}, 10, 10, 0, 0},
        // Stretched: the picture spans the view (x scale 4.8 * 640 / 480), bars are empty.
        LayoutCase{"Stretched", 100, 100, 640, 480, 640, 480, true, {80, 0, 560, 480},
                   {{0, 0, 0, 480}, {640, 0, 640, 480}, {0, 0, 640, 0}, {0, 480, 640, 480}}, 6.4f, 4.8f, 0, 0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Layer, CameraSetsTheDeviceTransforms) {
  DS_2D_Light& light = MakeLayer(100, 100);
  light.Resize(640, 480);
  D3DXMATRIX world, view, projection;
  device->GetTransform(D3DTS_WORLD, &world);
  device->GetTransform(D3DTS_VIEW, &view);
  device->GetTransform(D3DTS_PROJECTION, &projection);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&world));
  // Eye at z -1 looking at the origin, y up: a move of +1 in z.
  const D3DXMATRIX expectedView(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1);
  EXPECT_TRUE(view == expectedView);
  // Off-centre orthographic 0..640, 480..0, z -5000..5000.
  const float p[4][4] = {{2.0f / 640, 0, 0, 0}, {0, -2.0f / 480, 0, 0}, {0, 0, 1.0f / 10000, 0}, {-1, 1, 0.5f, 1}};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(projection.m[r][k], p[r][k]) << r << "," << k;

  // The picture's bottom-right corner lands on the fitted rectangle's: view (560, 480).
  D3DXMATRIX full, toClip;
  // Row vectors pass through the matrices from left to right, so the picture transform must come
  // first, then the view, then the projection.
  D3DXMatrixMultiply(&full, &Camera2D.pictureTransform, &view);
  D3DXMatrixMultiply(&toClip, &full, &projection);
  D3DXVECTOR3 corner(100, 100, 0), clip;
  D3DXVec3TransformCoord(&clip, &corner, &toClip);
  // x is 560 * 2 / 640 - 1 = 0.75, and y is 1 - 480 * 2 / 480 = -1, the bottom edge of clip space.
  EXPECT_NEAR(clip.x, 0.75f, 1e-6);
  EXPECT_NEAR(clip.y, -1.0f, 1e-6);
}

TEST_F(Layer, CreateDeviceObjectsBuildsThePictureQuadAndFullBars) {
  DS_2D_Light& light = MakeLayer(200, 50);
  EXPECT_EQ(light.PictureWidth(), 200u);
  EXPECT_EQ(light.PictureHeight(), 50u);
  EXPECT_FLOAT_EQ(light.pictureQuad.aspect, 0.25f);
  EXPECT_EQ(light.pictureQuad.drawTexture.Get(), light.pictureQuad.texture.Get());
  // The manager holds just one picture here, so its first entry is the one the layer must share.
  EXPECT_EQ(light.pictureQuad.texture.Get(), manager->images.begin()->second.frames[0].Get());
  TexVertex3D* v = light.pictureQuad.mesh.LockVertices();
  ASSERT_NE(v, nullptr);
  // x, y, z, u, v for each vertex. Positions are in picture pixels, which is why the picture
  // transform can scale any picture the same way.
  const float expected[4][5] = {{0, 50, 0, 0, 1}, {0, 0, 0, 0, 0}, {200, 50, 0, 1, 1}, {200, 0, 0, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, expected[i][0]);
    EXPECT_EQ(v[i].y, expected[i][1]);
    EXPECT_EQ(v[i].z, expected[i][2]);
    EXPECT_EQ(v[i].u, expected[i][3]);
    EXPECT_EQ(v[i].v, expected[i][4]);
  }
  light.pictureQuad.mesh.UnlockVertices();
  EXPECT_EQ(light.pictureQuad.mesh.primitiveCount, 2);
  D3DVERTEXBUFFER_DESC desc{};
  light.pictureQuad.mesh.vertexBuffer->GetDesc(&desc);
  // Four vertices of five floats: 4 * 20 bytes.
  EXPECT_EQ(desc.Size, 80u);
  // Managed buffers survive a device reset, so the quad does not have to be released and rebuilt
  // around one.
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  // Until Resize is called, each bar covers the whole back buffer.
  for (auto& bar : light.borderQuads) ExpectRect(PositionsOf(bar), {0, 0, 640, 480}, "bar before layout");
}

TEST_F(Layer, AChangedPictureLinkReloadsAndLaysOutAgain) {
  DS_2D_Light& light = MakeLayer(100, 100);
  light.Resize(640, 480);
  // Gets a time stamp of its own, so the old picture stays in the manager and the two cannot be
  // mixed up.
  FileKey wide = AddPicture(200, 50);
  light.picture.name = wide.name;
  light.picture.timeStamp = wide.timeStamp;
  // Changing the name and time stamp fields alone is not what reloads the picture; this notice is.
  // No Resize follows, so the new layout has to use the view size the layer kept from before.
  light.picture.NotifyChanged(nullptr);
  EXPECT_EQ(light.PictureWidth(), 200u);
  EXPECT_EQ(light.pictureQuad.texture.Get(), manager->images[wide].frames[0].Get());
  // The quad itself must be rebuilt at the new width, not just given another texture.
  EXPECT_EQ(PositionsOf(light.pictureQuad.mesh).x1, 200.0f);
  // 640 x 160 at y 160 now, with bars above and below.
  const auto& q = PicturePlacement.quad;
  ExpectRect({q[1].x, q[1].y, q[2].x, q[2].y}, {0, 160, 640, 320}, "placement");
  // The gap of 160 plus the one pixel of overlap gives 161.
  ExpectRect(PositionsOf(light.borderQuads[2]), {0, 0, 640, 161}, "top bar");
}

// ---- Device states and the render targets ----

TEST_F(Layer, RestoreSetsTheLayerStatesAndMakesTheRenderTargets) {
  DS_2D_Light& light = MakeLayer(100, 100);
  struct RenderStateCase {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  const RenderStateCase renderStates[] = {{D3DRS_ZENABLE, FALSE},
                                          {D3DRS_ZWRITEENABLE, FALSE},
                                          {D3DRS_LIGHTING, FALSE},
                                          {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                          {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}};
  struct SamplerCase {
    D3DSAMPLERSTATETYPE state;
    DWORD value;
  };
  const SamplerCase samplers[] = {{D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
                                  {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
                                  {D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR},
                                  {D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR}};
  struct StageCase {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE state;
    DWORD value;
  };
  const StageCase stages[] = {{0, D3DTSS_TEXCOORDINDEX, 0},           {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                              {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},    {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                              {1, D3DTSS_TEXCOORDINDEX, 1},           {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
                              {1, D3DTSS_COLORARG1, D3DTA_TEXTURE}};
  // Other values first, so that a state left at its default is caught too.
  for (auto& c : renderStates) device->SetRenderState(c.state, c.value + 1);
  for (auto& c : samplers) device->SetSamplerState(0, c.state, c.value + 1);
  for (auto& c : stages) device->SetTextureStageState(c.stage, c.state, c.value + 3);
  // The picture's own texture came from CreateTexture too, so the log is emptied to leave only the
  // calls that RestoreDeviceObjects makes.
  device->ClearCalls();

  light.RestoreDeviceObjects();

  DWORD value = 0;
  for (auto& c : renderStates) {
    device->GetRenderState(c.state, &value);
    EXPECT_EQ(value, c.value) << RenderStateName(c.state);
  }
  for (auto& c : samplers) {
    device->GetSamplerState(0, c.state, &value);
    EXPECT_EQ(value, c.value) << SamplerStateName(c.state);
  }
  for (auto& c : stages) {
    device->GetTextureStageState(c.stage, c.state, &value);
    EXPECT_EQ(value, c.value) << c.stage << " " << TextureStageStateName(c.state);
  }
  auto created = device->CallsNamed("CreateTexture");
  ASSERT_EQ(created.size(), 2u);
  for (auto& call : created) {
    // Compares the first six arguments of the call, from the width to the pool, and ignores what
    // follows them.
    const std::vector<std::string> head(call.args.begin(), call.args.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{"640", "480", "1", "D3DUSAGE_RENDERTARGET", "D3DFMT_A8R8G8B8",
                                              "D3DPOOL_DEFAULT"}));
  }
  // Off-screen drawing starts with the first texture, which the drawing tests rely on when they
  // name the expected targets.
  EXPECT_EQ(light.renderTargets.current.Get(), light.renderTargets.textures[0].Get());
  // Just the two render targets: the picture and the vertex buffers are in the managed pool and
  // are not counted.
  EXPECT_EQ(device->LiveDefaultPoolObjects(), 2u);
}

// Direct3D 9 refuses a reset while any default-pool resource is alive, so a forgotten reference to
// a target shows up as a failed Reset. A whole frame is drawn first, because drawing is what could
// leave such references behind.
TEST_F(Layer, ResetSucceedsOnlyAfterTheLayerReleasedItsTargets) {
  DS_2D_Light& light = MakeLayer(100, 100);
  light.Resize(640, 480);
  light.RestoreDeviceObjects();
  // A frame that chains two frame users through both targets.
  CallLog log;
  std::vector<CountedRef<DS_ABObj>> objects;
  for (int i = 0; i < 2; ++i) {
    auto* probe = new ProbeObject;
    probe->needsFrame = true;
    objects.emplace_back(probe);
  }
  light.BeginOffscreen();
  light.DrawBackground();
  // The second argument is the number of objects in the list that sample the frame, here both of
  // them.
  light.DrawObjects(objects, 2);
  light.FinishFrame();

  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferWidth = 640;
  parameters.BackBufferHeight = 480;
  EXPECT_NE(device->Reset(&parameters), D3D_OK);  // the targets are still alive
  light.InvalidateDeviceObjects();
  // The source texture can refer to a render target during a frame, so it has to be let go along
  // with the pair.
  EXPECT_EQ(light.sourceTexture.Get(), nullptr);
  EXPECT_EQ(device->LiveDefaultPoolObjects(), 0u);
  EXPECT_EQ(device->Reset(&parameters), D3D_OK);
}

// ---- Drawing ----

TEST_F(Layer, FrameUsersSampleEverythingDrawnBeforeThemAndTheLastDrawsOnTheBackBuffer) {
  DS_2D_Light& light = MakeLayer(100, 100);
  light.Resize(640, 480);
  light.RestoreDeviceObjects();
  ComPtr<IDirect3DSurface9> backBuffer, depth, first, second;
  // The surfaces in use before off-screen drawing are noted here, so that the end of the test can
  // tell whether they came back.
  device->GetRenderTarget(0, backBuffer.Put());
  device->GetDepthStencilSurface(depth.Put());
  light.renderTargets.textures[0]->GetSurfaceLevel(0, first.Put());
  light.renderTargets.textures[1]->GetSurfaceLevel(0, second.Put());

  // List order a, b, c; drawn c, b, a. a and c sample the frame.
  std::vector<CountedRef<DS_ABObj>> objects;
  // Plain pointers for reading the results; the counted references in the list keep the probes
  // alive.
  ProbeObject* probes[3];
  for (int i = 0; i < 3; ++i) {
    probes[i] = new ProbeObject;
    // Probes 0 and 2 sample the frame and probe 1 does not, which matches the count of 2 given to
    // DrawObjects.
    probes[i]->needsFrame = i != 1;
    objects.emplace_back(probes[i]);
  }
  light.BeginOffscreen();
  ComPtr<IDirect3DSurface9> during;
  device->GetRenderTarget(0, during.Put());
  EXPECT_EQ(during.Get(), first.Get());  // the background goes into the current target
  light.DrawBackground();
  // The list is drawn from its end. c samples the background in the first target and draws into
  // the second, and b adds to the second. a is the last frame user, so it samples the second
  // target and draws on the back buffer.
  light.DrawObjects(objects, 2);

  IDirect3DTexture9* picture = light.pictureQuad.texture.Get();
  EXPECT_EQ(probes[2]->seenSource, light.renderTargets.textures[0].Get());  // the background
  EXPECT_EQ(probes[2]->seenTarget, second.Get());
  // An object that does not sample the frame is given the plain picture, even when it is drawn
  // between two that do.
  EXPECT_EQ(probes[1]->seenSource, picture);
  EXPECT_EQ(probes[1]->seenTarget, second.Get());
  EXPECT_EQ(probes[0]->seenSource, light.renderTargets.textures[1].Get());  // background and c
  EXPECT_EQ(probes[0]->seenTarget, backBuffer.Get());
  // The source goes back to the picture once the list is done, so nothing drawn later samples a
  // render target by mistake.
  EXPECT_EQ(light.SourceTexture().Get(), picture);
  ComPtr<IDirect3DSurface9> depthAfter;
  device->GetDepthStencilSurface(depthAfter.Put());
  // The depth surface is checked on its own, since Direct3D sets it separately from the colour
  // target.
  EXPECT_EQ(depthAfter.Get(), depth.Get());
  EXPECT_EQ(device->Count("Clear"), 1u);  // only the swap clears
}

TEST_F(Layer, WithoutFrameUsersTheTargetsAreNeverTouched) {
  DS_2D_Light& light = MakeLayer(100, 100);
  light.Resize(640, 480);
  light.RestoreDeviceObjects();
  ComPtr<IDirect3DSurface9> backBuffer;
  device->GetRenderTarget(0, backBuffer.Put());
  auto* probe = new ProbeObject;
  std::vector<CountedRef<DS_ABObj>> objects;
  objects.emplace_back(probe);
  device->ClearCalls();
  light.DrawBackground();
  // With a count of 0 the object is drawn straight on the current target. BeginOffscreen is not
  // called either, so the whole frame stays on the back buffer.
  light.DrawObjects(objects, 0);
  EXPECT_EQ(probe->seenSource, light.pictureQuad.texture.Get());
  EXPECT_EQ(probe->seenTarget, backBuffer.Get());
  EXPECT_EQ(device->Count("SetRenderTarget"), 0u);
  EXPECT_EQ(device->Count("SetDepthStencilSurface"), 0u);
  EXPECT_EQ(device->Count("Clear"), 0u);
}

TEST_F(Layer, BarsAreDrawnOnlyWhenThePictureIsFitted) {
  DS_2D_Light& light = MakeLayer(100, 100);
  light.Resize(640, 480);
  device->ClearCalls();
  light.FinishFrame();
  // All four bars are drawn, including the top and bottom ones, which have no height for a square
  // picture in this view.
  EXPECT_EQ(device->Count("DrawPrimitive"), 4u);
  DWORD arg = 0;
  device->GetTextureStageState(0, D3DTSS_COLORARG1, &arg);
  // The bars take their colour from their vertices, so the stage has to select the texture again
  // afterwards or the next textured quad would lose its picture.
  EXPECT_EQ(arg, D3DTA_TEXTURE);
  device->GetTextureStageState(0, D3DTSS_ALPHAARG1, &arg);
  EXPECT_EQ(arg, D3DTA_TEXTURE);
  light.SetStretch(true);
  device->ClearCalls();
  light.FinishFrame();
  // In a stretched layout the bars are skipped altogether, not drawn as empty quads.
  EXPECT_EQ(device->Count("DrawPrimitive"), 0u);
}

// An effect that notes its calls among the device's, so their order can be checked.
class NotingEffect : public ID3DXEffect {
 public:
  explicit NotingEffect(RecordingDevice* device, UINT passes) : device_(device), passes_(passes) {}
  // The effect lives on the test's stack, so the reference count is a fixed 1 and Release never
  // deletes it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
  D3DXHANDLE GetParameterByName(D3DXHANDLE, const char*) override { return nullptr; }
  D3DXHANDLE GetTechniqueByName(const char*) override { return nullptr; }
  D3DXHANDLE GetTechnique(UINT) override { return nullptr; }
  HRESULT SetTechnique(D3DXHANDLE) override { return D3D_OK; }
  D3DXHANDLE GetCurrentTechnique() override { return nullptr; }
  HRESULT SetFloat(D3DXHANDLE, float) override { return D3D_OK; }
  HRESULT GetFloat(D3DXHANDLE, float*) override { return D3D_OK; }
  HRESULT SetFloatArray(D3DXHANDLE, const float*, UINT) override { return D3D_OK; }
  HRESULT GetFloatArray(D3DXHANDLE, float*, UINT) override { return D3D_OK; }
  HRESULT SetVector(D3DXHANDLE, const D3DXVECTOR4*) override { return D3D_OK; }
  HRESULT GetVector(D3DXHANDLE, D3DXVECTOR4*) override { return D3D_OK; }
  HRESULT SetMatrix(D3DXHANDLE, const D3DXMATRIX*) override { return D3D_OK; }
  HRESULT GetMatrix(D3DXHANDLE, D3DXMATRIX*) override { return D3D_OK; }
  HRESULT SetValue(D3DXHANDLE, const void*, UINT) override { return D3D_OK; }
  HRESULT SetTexture(D3DXHANDLE, IDirect3DBaseTexture9*) override { return D3D_OK; }
  HRESULT GetTexture(D3DXHANDLE, IDirect3DBaseTexture9**) override { return D3D_OK; }
  // The number of passes reported here is what the layer has to loop over; the test chooses it
  // through the constructor.
  HRESULT Begin(UINT* passes, DWORD flags) override {
    Note("Begin(" + std::to_string(flags) + ")");
    *passes = passes_;
    return D3D_OK;
  }
  HRESULT BeginPass(UINT pass) override {
    Note("BeginPass(" + std::to_string(pass) + ")");
    return D3D_OK;
  }
  HRESULT CommitChanges() override { return D3D_OK; }
  HRESULT EndPass() override {
    Note("EndPass");
    return D3D_OK;
  }
  HRESULT End() override {
    Note("End");
    return D3D_OK;
  }
  HRESULT OnLostDevice() override { return D3D_OK; }
  HRESULT OnResetDevice() override { return D3D_OK; }

  std::vector<std::string> log;  // effect calls and the device calls between them

 private:
  // Copies the device calls recorded since the last note, then adds the effect's own call, which
  // puts both kinds in the order they happened. Device calls made after the last effect call are
  // never copied.
  void Note(const std::string& call) {
    auto texts = device_->Texts();
    for (size_t i = seen_; i < texts.size(); ++i) log.push_back(texts[i]);
    seen_ = texts.size();
    log.push_back(call);
  }
  RecordingDevice* device_;
  UINT passes_;
  // The number of device calls already copied. It starts at 0, so the device log has to be cleared
  // before the effect is first used, or older calls would come first.
  size_t seen_ = 0;
};

TEST_F(Layer, DrawWithEffectDrawsTheMeshOncePerPassInPictureSpace) {
  DS_2D_Light& light = MakeLayer(100, 100);
  light.Resize(640, 480);
  DS_SimpleMesh<TexVertex3D> mesh;
  mesh.CreateVertexBuffer(4);
  mesh.primitiveCount = 2;
  // A translation is used because it shows the order of the multiplication: the move is scaled
  // only if the mesh's matrix is applied first.
  D3DXMatrixTranslation(&mesh.world, 10, 20, 0);
  device->ClearCalls();
  NotingEffect effect(device, 2);
  light.DrawWithEffect(mesh, &effect);

  std::vector<std::string> effectCalls, draws;
  // Reduces the log to the calls whose order matters. A device draw becomes a plain word without
  // its arguments, effect calls are kept as they are, and other device calls with arguments are
  // dropped.
  for (const std::string& entry : effect.log) {
    if (entry.rfind("DrawPrimitive", 0) == 0) effectCalls.push_back("draw");
    else if (entry.find('(') == std::string::npos || entry.rfind("Begin", 0) == 0) effectCalls.push_back(entry);
  }
  // Each draw must lie inside its pass, and both passes inside one Begin and End pair.
  EXPECT_EQ(effectCalls, (std::vector<std::string>{"Begin(0)", "BeginPass(0)", "draw", "EndPass", "BeginPass(1)",
                                                   "draw", "EndPass", "End"}));
  EXPECT_EQ(device->Count("SetTexture"), 0u);  // the effect binds its own
  D3DXMATRIX world, expected;
  device->GetTransform(D3DTS_WORLD, &world);
  // Mesh matrix first, then picture transform: the move of 10 becomes 10 * 4.8 = 48 and is added
  // to the offset 80. The other order would give 80 + 10 = 90.
  D3DXMatrixMultiply(&expected, &mesh.world, &Camera2D.pictureTransform);
  EXPECT_TRUE(world == expected);
  // Picture point (0, 0) moved by (10, 20) lands at view (80 + 48, 96).
  EXPECT_FLOAT_EQ(world._41, 128.0f);
  EXPECT_FLOAT_EQ(world._42, 96.0f);
  DWORD fvf = 0;
  device->GetFVF(&fvf);
  // A position and one set of texture coordinates, which fits the x, y, z, u, v layout of
  // TexVertex3D.
  EXPECT_EQ(fvf, 0x102u);
}

}  // namespace
