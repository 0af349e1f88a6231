// The recording device: what later scene tests read from it.
#include <gtest/gtest.h>

#include "platform/d3d9/recording_device.h"

namespace vellumine::d3d9 {
namespace {

// The recorded calls are read back as full texts, as a count by name and as split arguments. The
// text comparison also fails on an extra or reordered call.
TEST(RecordingDevice, RecordsCallsWithReadableArguments) {
  ComPtr<RecordingDevice> device = ComPtr<RecordingDevice>::Adopt(CreateRecordingDevice(320, 200));
  ComPtr<IDirect3DVertexBuffer9> vb;
  // 0x142 is D3DFVF_XYZ (0x002) | D3DFVF_DIFFUSE (0x040) | D3DFVF_TEX1 (0x100), or 12 + 4 + 8 = 24
  // bytes a vertex, so 96 bytes hold the four vertices of the two-triangle strip drawn below.
  ASSERT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_MANAGED, vb.Put()), D3D_OK);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // The value joins a flag in the high bits with an index in the low ones; the text must show both
  // parts.
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | 1);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
  device->SetFVF(0x142);
  device->SetStreamSource(0, vb.Get(), 0, 24);
  device->BeginScene();
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  device->EndScene();

  std::vector<std::string> texts = device->Texts();
  std::vector<std::string> expected = {
      "CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, D3DFVF_XYZ|D3DFVF_DIFFUSE|D3DFVF_TEX1, D3DPOOL_MANAGED, vertexbuffer#1)",
      "SetRenderState(D3DRS_ALPHABLENDENABLE, 1)",
      "SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE)",
      "SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION|1)",
      "SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR)",
      "SetFVF(D3DFVF_XYZ|D3DFVF_DIFFUSE|D3DFVF_TEX1)",
      "SetStreamSource(0, vertexbuffer#1, 0, 24)",
      "BeginScene()",
      "DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2)",
      "EndScene()",
  };
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(device->Count("SetRenderState"), 2u);
  auto draws = device->CallsNamed("DrawPrimitive");
  // ASSERT ends the test on an empty list, because the next line indexes element 0.
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].args[2], "2");
  EXPECT_EQ(device->NameOf(vb.Get()), "vertexbuffer#1");
  device->ClearCalls();
  EXPECT_TRUE(device->Calls().empty());
}

TEST(RecordingDevice, KeepsStatesAndDefaultsLikeADevice) {
  ComPtr<RecordingDevice> device = ComPtr<RecordingDevice>::Adopt(CreateRecordingDevice());
  DWORD value = 0;
  device->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, DWORD(D3DCULL_CCW));
  device->GetRenderState(D3DRS_ZENABLE, &value);
  EXPECT_EQ(value, DWORD(D3DZB_TRUE));
  device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, DWORD(D3DTOP_MODULATE));
  // The default coordinate set is the stage's own number, so stage 1 starts at 1, not 0.
  device->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &value);
  EXPECT_EQ(value, 1u);
  // Moves the state off its default, so the check after Reset can tell a restored value from an
  // untouched one.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, DWORD(D3DCULL_NONE));

  // Locks hand out real memory that keeps its contents.
  ComPtr<IDirect3DTexture9> texture;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, texture.Put()), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // D3DFMT_A8 takes one byte a texel: a row of four is 4 bytes, and byte 5 is column 1 of row 1.
  EXPECT_EQ(locked.Pitch, 4);
  static_cast<uint8_t*>(locked.pBits)[5] = 7;
  texture->UnlockRect(0);
  texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
  EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[5], 7);
  texture->UnlockRect(0);

  // Reset: refused while a default-pool object lives, then states return to their defaults.
  ComPtr<IDirect3DTexture9> target;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.Put()), D3D_OK);
  EXPECT_EQ(device->LiveDefaultPoolObjects(), 1u);
  D3DPRESENT_PARAMETERS pp;
  EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
  // ComPtr's Reset, not the device's: it drops the reference that kept the default-pool count at
  // 1.
  target.Reset();
  EXPECT_EQ(device->LiveDefaultPoolObjects(), 0u);
  EXPECT_EQ(device->Reset(&pp), D3D_OK);
  device->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, DWORD(D3DCULL_CCW));
  EXPECT_EQ(device->LiveObjects(), 1u);  // the managed texture

  // The value set here is what TestCooperativeLevel then reports, so a test can stage a lost
  // device.
  device->SetCooperativeLevel(D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
}

}  // namespace
}  // namespace vellumine::d3d9
