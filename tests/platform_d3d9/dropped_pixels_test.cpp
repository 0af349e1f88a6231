// Frames drawn with their pixels dropped (a render's frames that nobody sees): no target or
// depth buffer changes, and every state they set is there for the next frame drawn whole.
#include "tests/platform_d3d9/device_fixture.h"

namespace vellumine::d3d9::testing {
namespace {

TEST_F(DeviceTest, DroppedPixelsLeaveTheTargetsAsTheyWere) {
  SelectDiffuse(dev());
  XyzrhwColorTex quad[4];
  ScreenQuad(quad, 0, 0, kSize, kSize, 0xFFFF0000);
  auto vertices = MakeBuffer(quad, sizeof quad, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const uint16_t triangles[6] = {0, 1, 2, 2, 1, 3};
  ComPtr<IDirect3DIndexBuffer9> indices;
  ASSERT_EQ(dev()->CreateIndexBuffer(sizeof triangles, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, indices.Put()), D3D_OK);
  void* p = nullptr;
  ASSERT_EQ(indices->Lock(0, 0, &p, 0), D3D_OK);
  std::memcpy(p, triangles, sizeof triangles);
  indices->Unlock();
  dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
  const std::vector<uint32_t> before = ReadBack();
  const uint64_t draws = GetDeviceStatistics(dev()).draws;

  SetPixelsDropped(dev(), true);
  // What would fail drawn whole fails as ever.
  EXPECT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev()->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 0.0f, 0), D3D_OK);
  ASSERT_EQ(dev()->BeginScene(), D3D_OK);
  DrawScreenQuad(0, 0, kSize, kSize, 0xFF00FF00);
  dev()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  dev()->SetStreamSource(0, vertices.Get(), 0, sizeof quad[0]);
  EXPECT_EQ(dev()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  dev()->SetIndices(indices.Get());
  EXPECT_EQ(dev()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  EXPECT_EQ(dev()->EndScene(), D3D_OK);
  EXPECT_EQ(ReadBack(), before);
  EXPECT_EQ(GetDeviceStatistics(dev()).draws, draws);

  // Drawn whole again: the depth buffer still holds 1 (the clear to 0 was dropped), so a quad
  // at depth 0.5 passes the test.
  SetPixelsDropped(dev(), false);
  dev()->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  dev()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  ScreenQuad(quad, 0, 0, kSize, kSize, 0xFF0000FF);
  for (auto& v : quad) v.z = 0.5f;
  ASSERT_EQ(dev()->BeginScene(), D3D_OK);
  dev()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  EXPECT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
  dev()->EndScene();
  EXPECT_EQ(ReadBack()[size_t(kSize) * kSize / 2], 0xFF0000FFu);
}

TEST_F(DeviceTest, AFrameWithDroppedPixelsLeavesTheStatesOfOneDrawnWhole) {
  // The first frame sets a green texture under half-opaque white and blending, and draws; the
  // second sets nothing and draws over opaque black by the states the first left: alpha
  // a = 128/255, green 255 a = 128, alpha a a + (1 - a) = 0.75, 191.
  auto green = MakeTexture(1, 1, {0xFF00FF00});
  XyzrhwColorTex quad[4];
  ScreenQuad(quad, 0, 0, 8, 8, 0x80FFFFFF);
  auto vertices = MakeBuffer(quad, sizeof quad, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  for (bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "first frame dropped" : "first frame drawn");
    dev()->SetStreamSource(0, vertices.Get(), 0, sizeof quad[0]);
    SetPixelsDropped(dev(), dropped);
    ASSERT_EQ(dev()->BeginScene(), D3D_OK);
    dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev()->SetTexture(0, green.Get());
    dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawScreenQuad(0, 0, 8, 8, 0x80FFFFFF);
    dev()->EndScene();
    // Drawing from memory lets go of stream 0, dropped or not.
    ComPtr<IDirect3DVertexBuffer9> stream;
    UINT offset = 0, stride = 0;
    dev()->GetStreamSource(0, stream.Put(), &offset, &stride);
    EXPECT_EQ(stream.Get(), nullptr);

    SetPixelsDropped(dev(), false);
    dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev()->BeginScene(), D3D_OK);
    DrawScreenQuad(16, 16, 32, 32, 0x80FFFFFF);
    dev()->EndScene();
    const std::vector<uint32_t> pixels = ReadBack();
    EXPECT_TRUE(Near(pixels[size_t(24) * kSize + 24], {0, 128, 0, 191}));
    EXPECT_EQ(pixels[size_t(4) * kSize + 4], 0xFF000000u);

    // Without the texture and blending for the next round: its first frame sets them again.
    dev()->SetTexture(0, nullptr);
    dev()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  }
}

}  // namespace
}  // namespace vellumine::d3d9::testing
