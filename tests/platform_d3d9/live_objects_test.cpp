// The device's count of live GL objects: every kind goes up with what is made and back down
// with what is released, across draws that build programs and across resets.
#include "tests/platform_d3d9/device_fixture.h"

namespace vellumine::d3d9::testing {
namespace {

D3DPRESENT_PARAMETERS ResetParameters() {
  D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = kSize;
  pp.BackBufferHeight = kSize;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  return pp;
}

TEST_F(DeviceTest, LiveGLObjectsFollowCreationAndRelease) {
  const LiveGLObjects before = GetLiveGLObjects(dev());
  // The device's own objects: the back buffer and a 1x1 texture for empty stages, the depth
  // buffer, its two framebuffers, one vertex array and the buffer for drawing from memory.
  EXPECT_EQ(before.textures, 2);
  EXPECT_EQ(before.renderbuffers, 1);
  EXPECT_EQ(before.framebuffers, 2);
  EXPECT_EQ(before.vertexArrays, 1);
  EXPECT_EQ(before.buffers, 1);
  {
    auto managed = MakeTexture(2, 2, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000});
    ComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(dev()->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                   target.Put()), D3D_OK);
    ComPtr<IDirect3DVertexBuffer9> vertices;
    ASSERT_EQ(dev()->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, vertices.Put()), D3D_OK);
    ComPtr<IDirect3DIndexBuffer9> indices;
    ASSERT_EQ(dev()->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, indices.Put()), D3D_OK);
    // A surface of a texture level shares the texture's storage.
    ComPtr<IDirect3DSurface9> level;
    ASSERT_EQ(target->GetSurfaceLevel(0, level.Put()), D3D_OK);
    // System-memory surfaces have no GL storage.
    ComPtr<IDirect3DSurface9> system;
    ASSERT_EQ(dev()->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, system.Put(), nullptr),
              D3D_OK);

    const LiveGLObjects made = GetLiveGLObjects(dev());
    EXPECT_EQ(made.textures, before.textures + 2);
    EXPECT_EQ(made.buffers, before.buffers + 2);
    EXPECT_EQ(made.renderbuffers, before.renderbuffers);
    EXPECT_EQ(made.programs, before.programs);
  }
  EXPECT_EQ(GetLiveGLObjects(dev()), before);
}

TEST_F(DeviceTest, LiveProgramsAreTheCacheAndShadersGoAfterLinking) {
  const LiveGLObjects before = GetLiveGLObjects(dev());
  const uint64_t linkedBefore = GetDeviceStatistics(dev()).programsLinked;
  auto texture = MakeTexture(1, 1, {0xFFFFFFFF});
  auto frame = [&] {
    dev()->BeginScene();
    dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev()->SetTexture(0, texture.Get());
    for (DWORD op : {D3DTOP_SELECTARG1, D3DTOP_MODULATE}) {
      dev()->SetTextureStageState(0, D3DTSS_COLOROP, op);
      DrawScreenQuad(0, 0, 8, 8, 0x80FFFFFF);
    }
    dev()->EndScene();
  };
  frame();
  const LiveGLObjects first = GetLiveGLObjects(dev());
  EXPECT_EQ(first.programs - before.programs, int64_t(GetDeviceStatistics(dev()).programsLinked - linkedBefore));
  EXPECT_GE(first.programs - before.programs, 2);
  EXPECT_GE(first.samplers, before.samplers + 1);
  EXPECT_EQ(first.shaders, before.shaders);
  frame();
  EXPECT_EQ(GetLiveGLObjects(dev()), first);
}

TEST_F(DeviceTest, LiveGLObjectsComeBackAfterAResetAndStayWhileItFails) {
  auto managed = MakeTexture(1, 1, {0xFF3366CC});
  ComPtr<IDirect3DTexture9> target;
  ASSERT_EQ(dev()->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 target.Put()), D3D_OK);
  backBuffer_.Reset();
  const LiveGLObjects held = GetLiveGLObjects(dev());
  D3DPRESENT_PARAMETERS pp = ResetParameters();
  SimulateDeviceLoss(dev(), 1);
  EXPECT_EQ(dev()->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev()->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dev()->Reset(&pp), D3DERR_INVALIDCALL);  // the render target blocks it
  EXPECT_EQ(GetLiveGLObjects(dev()), held);

  target.Reset();
  LiveGLObjects released = held;
  --released.textures;
  EXPECT_EQ(GetLiveGLObjects(dev()), released);
  // The swap chain's back buffer and depth buffer are made again: as many as before.
  for (int reset = 0; reset < 3; ++reset) {
    pp = ResetParameters();
    ASSERT_EQ(dev()->Reset(&pp), D3D_OK);
    EXPECT_EQ(GetLiveGLObjects(dev()), released) << "reset " << reset;
  }
}

}  // namespace
}  // namespace vellumine::d3d9::testing
