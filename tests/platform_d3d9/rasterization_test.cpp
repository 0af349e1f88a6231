// Where geometry lands: Direct3D 9's pixel centres, clip-space z, culling and target orientation.
#include "tests/platform_d3d9/device_fixture.h"

namespace vellumine::d3d9::testing {
namespace {

struct XyzColor {
  float x, y, z;
  D3DCOLOR color;
};

TEST_F(DeviceTest, PretransformedQuadCoversExactlyItsPixels) {
  dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  SelectDiffuse(dev());
  ASSERT_EQ(dev()->BeginScene(), D3D_OK);
  DrawScreenQuad(10, 20, 30, 25, 0xFFFF8000);
  dev()->EndScene();
  auto px = ReadBack();
  EXPECT_EQ(CoveredBox(px, 0xFFFF8000), (Box{10, 20, 30, 25}));
  EXPECT_EQ(CountColor(px, 0xFFFF8000), 20 * 5);
}

TEST_F(DeviceTest, PretransformedTexelCentresAlign) {
  // A 64x64 texture drawn 1:1 with point sampling lands texel (x, y) on pixel (x, y).
  std::vector<uint32_t> texels(kSize * kSize);
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) texels[y * kSize + x] = 0xFF000000u | (x * 4) << 16 | (y * 4) << 8;
  auto t = MakeTexture(kSize, kSize, texels);
  dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev()->SetTexture(0, t.Get());
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev()->BeginScene();
  DrawScreenQuad(0, 0, kSize, kSize, 0xFFFFFFFF);
  dev()->EndScene();
  EXPECT_EQ(ReadBack(), texels);
  // Linear filtering at exact texel centres gives the same picture.
  dev()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev()->BeginScene();
  DrawScreenQuad(0, 0, kSize, kSize, 0xFFFFFFFF);
  dev()->EndScene();
  auto px = ReadBack();
  for (size_t i = 0; i < px.size(); ++i) ASSERT_TRUE(Near(px[i], Unpack(texels[i]), 1)) << i;
}

TEST_F(DeviceTest, TransformedQuadFollowsTheHalfPixelRule) {
  // Through Camera2D a vertex at (10, 20) sits on the centre of pixel (10, 20); the top-left
  // fill rule takes the left and top edges, not the right and bottom ones.
  dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  SelectDiffuse(dev());
  SetCamera2D(dev(), kSize, kSize);
  const D3DCOLOR c = 0xFF20C040;
  XyzColor q[4] = {{10, 20, 0, c}, {30, 20, 0, c}, {10, 25, 0, c}, {30, 25, 0, c}};
  dev()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  dev()->BeginScene();
  ASSERT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(XyzColor)), D3D_OK);
  dev()->EndScene();
  EXPECT_EQ(CoveredBox(ReadBack(), c), (Box{10, 20, 30, 25}));
}

// Winding as seen on screen (y down) against each cull mode.
struct CullCase {
  DWORD mode;
  bool clockwise;
  bool drawn;
};

class CullModes : public DeviceTest, public ::testing::WithParamInterface<CullCase> {};

TEST_P(CullModes, DrawOnlyTheFacesTheModeKeeps) {
  const CullCase& c = GetParam();
  dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  SelectDiffuse(dev());
  SetCamera2D(dev(), kSize, kSize);
  dev()->SetRenderState(D3DRS_CULLMODE, c.mode);
  const D3DCOLOR w = 0xFFFFFFFF;
  // Top-left, top-right, bottom-left: clockwise on a y-down screen.
  XyzColor tri[3] = {{8, 8, 0, w}, {56, 8, 0, w}, {8, 56, 0, w}};
  if (!c.clockwise) std::swap(tri[1], tri[2]);
  dev()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  dev()->BeginScene();
  dev()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(XyzColor));
  dev()->EndScene();
  EXPECT_EQ(ReadBack()[16 * kSize + 16] == w, c.drawn);
}

INSTANTIATE_TEST_SUITE_P(Table, CullModes,
                         ::testing::Values(CullCase{D3DCULL_CCW, true, true}, CullCase{D3DCULL_CCW, false, false},
                                           CullCase{D3DCULL_CW, true, false}, CullCase{D3DCULL_CW, false, true},
                                           CullCase{D3DCULL_NONE, true, true}, CullCase{D3DCULL_NONE, false, true}));

TEST_F(DeviceTest, PretransformedWindingIsCulledToo) {
  // The picture quad and bars rely on the default CULL_CCW keeping clockwise quads.
  DWORD cull = 0;
  dev()->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
  SelectDiffuse(dev());
  dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  XyzrhwColor tri[3] = {{8, 8, 0, 1, 0xFFFFFFFF}, {8, 56, 0, 1, 0xFFFFFFFF}, {56, 8, 0, 1, 0xFFFFFFFF}};
  dev()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  dev()->BeginScene();
  dev()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(XyzrhwColor));  // counter-clockwise
  dev()->EndScene();
  EXPECT_EQ(ReadBack()[16 * kSize + 16], 0xFF000000u);
}

TEST_F(DeviceTest, ClipSpaceDepthRunsFromZeroToOne) {
  // Identity transforms: clip z is the depth. z = -0.1 lies before the near plane and is
  // clipped; z = 0 and z = 0.999 are drawn; the depth test then orders by z in 0..1.
  SelectDiffuse(dev());
  dev()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  auto quad = [&](float x0, float x1, float z, D3DCOLOR c) {
    XyzColor q[4] = {{x0, 1, z, c}, {x1, 1, z, c}, {x0, -1, z, c}, {x1, -1, z, c}};
    dev()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(XyzColor));
  };
  dev()->BeginScene();
  quad(-1, -0.5f, -0.1f, 0xFFFF0000);  // left quarter: clipped
  quad(-0.5f, 0, 0.0f, 0xFF00FF00);    // second quarter: on the near plane, drawn
  quad(0, 0.5f, 0.999f, 0xFF0000FF);   // third quarter: at the far end, drawn
  quad(0.5f, 1, 0.5f, 0xFFFFFF00);     // fourth: z 0.5 ...
  quad(0.5f, 1, 0.6f, 0xFF00FFFF);     // ... hides the later z 0.6 (LESSEQUAL)
  dev()->EndScene();
  auto px = ReadBack();
  EXPECT_EQ(px[32 * kSize + 4], 0xFF000000u);
  EXPECT_EQ(px[32 * kSize + 20], 0xFF00FF00u);
  EXPECT_EQ(px[32 * kSize + 40], 0xFF0000FFu);
  EXPECT_EQ(px[32 * kSize + 56], 0xFFFFFF00u);
}

TEST_F(DeviceTest, RenderTargetPingPongKeepsRowsUpright) {
  // Draw a red top half into target A, sample A into target B, then B into the back buffer:
  // row 0 of each target is v = 0, so red stays on top all the way.
  ComPtr<IDirect3DTexture9> a, b;
  ASSERT_EQ(dev()->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, a.Put()), D3D_OK);
  ASSERT_EQ(dev()->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, b.Put()), D3D_OK);
  ComPtr<IDirect3DSurface9> sa, sb;
  a->GetSurfaceLevel(0, sa.Put());
  b->GetSurfaceLevel(0, sb.Put());
  dev()->BeginScene();
  ASSERT_EQ(dev()->SetRenderTarget(0, sa.Get()), D3D_OK);
  dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  SelectDiffuse(dev());
  DrawScreenQuad(0, 0, kSize, kSize / 2, 0xFFFF0000);
  dev()->SetRenderTarget(0, sb.Get());
  dev()->SetTexture(0, a.Get());
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  DrawScreenQuad(0, 0, kSize, kSize, 0xFFFFFFFF);
  dev()->SetRenderTarget(0, backBuffer_.Get());
  dev()->SetTexture(0, b.Get());
  DrawScreenQuad(0, 0, kSize, kSize, 0xFFFFFFFF);
  dev()->SetTexture(0, nullptr);
  dev()->EndScene();
  auto px = ReadBack();
  EXPECT_EQ(CoveredBox(px, 0xFFFF0000), (Box{0, 0, int(kSize), int(kSize / 2)}));
  EXPECT_EQ(CoveredBox(px, 0xFF0000FF), (Box{0, int(kSize / 2), int(kSize), int(kSize)}));
  // Reading target A directly gives the same orientation.
  EXPECT_EQ(Read(sa.Get())[0], 0xFFFF0000u);
}

TEST_F(DeviceTest, SetRenderTargetResetsTheViewport) {
  ComPtr<IDirect3DTexture9> small;
  ASSERT_EQ(dev()->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, small.Put()), D3D_OK);
  ComPtr<IDirect3DSurface9> s;
  small->GetSurfaceLevel(0, s.Put());
  D3DVIEWPORT9 vp{4, 4, 8, 8, 0, 1};
  ASSERT_EQ(dev()->SetViewport(&vp), D3D_OK);
  dev()->SetRenderTarget(0, s.Get());
  dev()->GetViewport(&vp);
  EXPECT_EQ(vp.X, 0u);
  EXPECT_EQ(vp.Width, 16u);
  EXPECT_EQ(vp.Height, 8u);
  dev()->SetRenderTarget(0, backBuffer_.Get());
  dev()->GetViewport(&vp);
  EXPECT_EQ(vp.Width, kSize);
}

TEST_F(DeviceTest, ClearOfDepthWithoutADepthSurfaceFailsWhole) {
  ComPtr<IDirect3DSurface9> depth;
  ASSERT_EQ(dev()->GetDepthStencilSurface(depth.Put()), D3D_OK);
  dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  dev()->SetDepthStencilSurface(nullptr);
  EXPECT_EQ(dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(ReadBack()[0], 0xFF00FF00u);  // the target part did not happen either
  EXPECT_EQ(dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  EXPECT_EQ(ReadBack()[0], 0xFFFF0000u);
  dev()->SetDepthStencilSurface(depth.Get());
}

TEST_F(DeviceTest, DrawsOutsideAScenePairFail) {
  SelectDiffuse(dev());
  XyzrhwColor tri[3] = {{0, 0, 0, 1, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 1, 0}};
  dev()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  EXPECT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(XyzrhwColor)), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev()->EndScene(), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace vellumine::d3d9::testing
