// Buffers, textures and the device's lifecycle: lock contents, reference counts, Reset and
// device loss, and the program cache's steady state.
#include "tests/platform_d3d9/device_fixture.h"

namespace vellumine::d3d9::testing {
namespace {

TEST_F(DeviceTest, WriteOnlyManagedLockReturnsThePreviousContents) {
  // The quads of the scene rewrite only the alpha bytes of their vertices.
  XyzrhwColor q[4] = {{-0.5f, -0.5f, 0, 1, 0xFF102030}, {31.5f, -0.5f, 0, 1, 0xFF102030},
                      {-0.5f, 31.5f, 0, 1, 0xFF102030}, {31.5f, 31.5f, 0, 1, 0xFF102030}};
  auto vb = MakeBuffer(q, sizeof q, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  auto* v = static_cast<XyzrhwColor*>(p);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, q[i].x);
    EXPECT_EQ(v[i].color, 0xFF102030u);
    reinterpret_cast<uint8_t*>(&v[i].color)[3] = 0x80;  // alpha byte only
  }
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  // A partial lock sees the same bytes at its offset.
  ASSERT_EQ(vb->Lock(sizeof(XyzrhwColor), sizeof(XyzrhwColor), &p, 0), D3D_OK);
  EXPECT_EQ(static_cast<XyzrhwColor*>(p)->color, 0x80102030u);
  vb->Unlock();
  EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);

  SelectDiffuse(dev());
  dev()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  dev()->SetStreamSource(0, vb.Get(), 0, sizeof(XyzrhwColor));
  dev()->BeginScene();
  ASSERT_EQ(dev()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  dev()->EndScene();
  auto px = ReadBack();
  EXPECT_EQ(px[5 * kSize + 5], 0x80102030u);
  EXPECT_EQ(px[5 * kSize + 40], 0xFF000000u);
}

TEST_F(DeviceTest, IndexedDrawsUseBaseVertexAndStartIndex) {
  // Two quads in one buffer; the second is drawn through indices 6..11 and base vertex 4.
  XyzrhwColor v[8];
  auto quad = [&](int at, float x0, D3DCOLOR c) {
    v[at + 0] = {x0 - 0.5f, -0.5f, 0, 1, c};
    v[at + 1] = {x0 + 7.5f, -0.5f, 0, 1, c};
    v[at + 2] = {x0 - 0.5f, 7.5f, 0, 1, c};
    v[at + 3] = {x0 + 7.5f, 7.5f, 0, 1, c};
  };
  quad(0, 0, 0xFFFF0000);
  quad(4, 16, 0xFF00FF00);
  auto vb = MakeBuffer(v, sizeof v, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3};
  ComPtr<IDirect3DIndexBuffer9> ib;
  ASSERT_EQ(dev()->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib.Put()), D3D_OK);
  void* p;
  ib->Lock(0, 0, &p, 0);
  std::memcpy(p, indices, sizeof indices);
  ib->Unlock();
  SelectDiffuse(dev());
  dev()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  dev()->SetStreamSource(0, vb.Get(), 0, sizeof(XyzrhwColor));
  dev()->SetIndices(ib.Get());
  dev()->BeginScene();
  ASSERT_EQ(dev()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 6, 2), D3D_OK);
  EXPECT_EQ(dev()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 12, 2), D3DERR_INVALIDCALL);
  dev()->EndScene();
  auto px = ReadBack();
  EXPECT_EQ(CoveredBox(px, 0xFF00FF00), (Box{16, 0, 24, 8}));
  EXPECT_EQ(CountColor(px, 0xFFFF0000), 0);
}

TEST_F(DeviceTest, ReferencesFollowTheComRules) {
  ComPtr<IDirect3DTexture9> t;
  ASSERT_EQ(dev()->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.Put()), D3D_OK);
  EXPECT_EQ(t->GetLevelCount(), 4u);  // 0 levels = the full chain 8, 4, 2, 1
  D3DSURFACE_DESC desc;
  ASSERT_EQ(t->GetLevelDesc(2, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 2u);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(1, &level), D3D_OK);
  // A level surface counts on its texture.
  EXPECT_EQ(t->AddRef(), 3u);
  EXPECT_EQ(t->Release(), 2u);
  EXPECT_EQ(level->Release(), 1u);
  // The device holds a reference to what is bound.
  dev()->SetTexture(0, t.Get());
  EXPECT_EQ(t->AddRef(), 3u);
  t->Release();
  IDirect3DBaseTexture9* bound = nullptr;
  dev()->GetTexture(0, &bound);
  EXPECT_EQ(bound, t.Get());
  bound->Release();
  dev()->SetTexture(0, nullptr);
  EXPECT_EQ(t->AddRef(), 2u);
  t->Release();
  IDirect3DDevice9* owner = nullptr;
  ASSERT_EQ(t->GetDevice(&owner), D3D_OK);
  EXPECT_EQ(owner, dev());
  owner->Release();
}

TEST_F(DeviceTest, ResetFailsWhileDefaultPoolObjectsLiveAndKeepsManagedOnes) {
  auto managed = MakeTexture(1, 1, {0xFF3366CC});
  ComPtr<IDirect3DTexture9> target;
  ASSERT_EQ(dev()->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.Put()), D3D_OK);
  ComPtr<IDirect3DVertexBuffer9> dynamic;
  ASSERT_EQ(dev()->CreateVertexBuffer(36 * 4, D3DUSAGE_DYNAMIC, 0x152, D3DPOOL_DEFAULT, dynamic.Put()), D3D_OK);
  dev()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = kSize;
  pp.BackBufferHeight = kSize;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;

  backBuffer_.Reset();
  EXPECT_EQ(dev()->Reset(&pp), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev()->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  target.Reset();
  EXPECT_EQ(dev()->Reset(&pp), D3DERR_INVALIDCALL);  // the dynamic buffer is still alive
  dynamic.Reset();
  // A back buffer held by the application blocks it too.
  ASSERT_EQ(dev()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer_.Put()), D3D_OK);
  EXPECT_EQ(dev()->Reset(&pp), D3DERR_INVALIDCALL);
  backBuffer_.Reset();
  ASSERT_EQ(dev()->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev()->TestCooperativeLevel(), D3D_OK);

  // Every state is back at its default.
  DWORD cull = 0;
  dev()->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
  // The managed texture survived with its contents.
  ASSERT_EQ(dev()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer_.Put()), D3D_OK);
  dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev()->SetTexture(0, managed.Get());
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev()->BeginScene();
  DrawScreenQuad(0, 0, kSize, kSize, 0xFFFFFFFF);
  dev()->EndScene();
  EXPECT_EQ(ReadBack()[100], 0xFF3366CCu);
}

TEST_F(DeviceTest, SimulatedLossRunsThroughLostAndNotReset) {
  D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = kSize;
  pp.BackBufferHeight = kSize;
  pp.EnableAutoDepthStencil = TRUE;
  backBuffer_.Reset();
  EXPECT_EQ(dev()->TestCooperativeLevel(), D3D_OK);
  SimulateDeviceLoss(dev(), 2);
  EXPECT_EQ(dev()->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev()->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(dev()->Reset(&pp), D3DERR_DEVICELOST);
  EXPECT_EQ(dev()->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev()->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dev()->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev()->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(dev()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, SteadyStateFramesCompileNothing) {
  auto t = MakeTexture(1, 1, {0xFFFFFFFF});
  auto frame = [&] {
    dev()->BeginScene();
    dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev()->SetTexture(0, t.Get());
    for (DWORD op : {D3DTOP_SELECTARG1, D3DTOP_MODULATE}) {
      dev()->SetTextureStageState(0, D3DTSS_COLOROP, op);
      for (BOOL blend : {FALSE, TRUE}) {
        dev()->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
        DrawScreenQuad(0, 0, 8, 8, 0x80FFFFFF);
      }
    }
    SetCamera2D(dev(), kSize, kSize);
    XyzTex q[4] = {{0, 0, 0, 0, 0}, {8, 0, 0, 1, 0}, {0, 8, 0, 0, 1}, {8, 8, 0, 1, 1}};
    dev()->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(XyzTex));
    dev()->EndScene();
  };
  frame();
  uint64_t linked = GetDeviceStatistics(dev()).programsLinked;
  EXPECT_GE(linked, 2u);
  frame();
  frame();
  EXPECT_EQ(GetDeviceStatistics(dev()).programsLinked, linked);
}

TEST_F(DeviceTest, RenderTargetsAreReadableAndManagedLevelsWritable) {
  ComPtr<IDirect3DSurface9> copy;
  ASSERT_EQ(dev()->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, copy.Put()), D3D_OK);
  dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0);
  ASSERT_EQ(dev()->GetRenderTargetData(backBuffer_.Get(), copy.Get()), D3D_OK);
  EXPECT_EQ(Read(copy.Get())[kSize * kSize - 1], 0xFF112233u);
  // Writing a render target through a lock is refused.
  D3DLOCKED_RECT locked;
  EXPECT_EQ(backBuffer_->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
  // Rendering into a managed texture is refused.
  ComPtr<IDirect3DTexture9> t;
  EXPECT_EQ(dev()->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.Put()),
            D3DERR_INVALIDCALL);
  // A 24-bit request is not a texture format of this device.
  EXPECT_EQ(dev()->CreateTexture(4, 4, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, t.Put()), D3DERR_INVALIDCALL);
}

// The device keeps no CPU copy of a managed texture between locks: a later lock reads the
// level back, an unwritten level reads as zeros, and a partial rectangle keeps the rest.
TEST_F(DeviceTest, ManagedLevelsLockTheirLastContents) {
  struct Case {
    D3DFORMAT format;
    uint32_t bytes;  // of a 4 × 4 level
  };
  for (Case c : {Case{D3DFMT_A8R8G8B8, 64}, Case{D3DFMT_R5G6B5, 32}, Case{D3DFMT_A8, 16}, Case{D3DFMT_DXT1, 8},
                 Case{D3DFMT_DXT5, 16}}) {
    SCOPED_TRACE(c.format);
    ComPtr<IDirect3DTexture9> t;
    ASSERT_EQ(dev()->CreateTexture(4, 4, 2, 0, c.format, D3DPOOL_MANAGED, t.Put()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    std::vector<uint8_t> written(c.bytes);
    for (uint32_t i = 0; i < c.bytes; ++i) {
      EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[i], 0) << "a new level is zeros";
      written[i] = uint8_t(i * 37 + 11);
    }
    std::memcpy(locked.pBits, written.data(), c.bytes);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(locked.pBits), static_cast<uint8_t*>(locked.pBits) + c.bytes),
              written);
    t->UnlockRect(0);
  }
  // A rectangle lock of an A8R8G8B8 level writes one texel and keeps the others.
  auto t = MakeTexture(2, 2, {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004});
  D3DLOCKED_RECT locked{};
  RECT one{1, 1, 2, 2};
  ASSERT_EQ(t->LockRect(0, &locked, &one, 0), D3D_OK);
  *static_cast<uint32_t*>(locked.pBits) = 0xFF0000FF;
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  ASSERT_EQ(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto* texels = static_cast<const uint32_t*>(locked.pBits);
  EXPECT_EQ(texels[0], 0xFF000001u);
  EXPECT_EQ(texels[1], 0xFF000002u);
  EXPECT_EQ(texels[2], 0xFF000003u);
  EXPECT_EQ(texels[3], 0xFF0000FFu);
  t->UnlockRect(0);
}

// A texture is zeroed only when first sampled, and then only in the levels nothing wrote: a
// mip chain with a written top level draws that level up close and zeros far away, and a
// texture written after it was first drawn shows what was written.
TEST_F(DeviceTest, UnwrittenLevelsSampleAsZerosWrittenOnesAsWritten) {
  const auto draw = [&](IDirect3DTexture9* t, float size) {
    dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2040A0, 1, 0);
    dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev()->SetTexture(0, t);
    dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    dev()->BeginScene();
    DrawScreenQuad(0, 0, size, size, 0xFFFFFFFF);
    dev()->EndScene();
    dev()->SetTexture(0, nullptr);
    return ReadBack()[0] & 0xFFFFFF;
  };
  ComPtr<IDirect3DTexture9> chain;
  ASSERT_EQ(dev()->CreateTexture(8, 8, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, chain.Put()), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(chain->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFFC81E32;
  ASSERT_EQ(chain->UnlockRect(0), D3D_OK);
  EXPECT_EQ(draw(chain.Get(), 8), 0xC81E32u) << "the written level";
  EXPECT_EQ(draw(chain.Get(), 1), 0u) << "the 1 x 1 level nothing wrote";

  ComPtr<IDirect3DTexture9> late;
  ASSERT_EQ(dev()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, late.Put()), D3D_OK);
  EXPECT_EQ(draw(late.Get(), 4), 0u) << "drawn before any write";
  const std::vector<uint32_t> texels(16, 0xFF3CA064);
  ASSERT_TRUE(WriteTextureLevel(late.Get(), 0, texels.data(), 16));
  EXPECT_EQ(draw(late.Get(), 4), 0x3CA064u) << "written after its first draw";
}

}  // namespace
}  // namespace vellumine::d3d9::testing
