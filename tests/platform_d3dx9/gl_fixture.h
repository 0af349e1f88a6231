// An off-screen GL device on Mesa llvmpipe for pixel tests of the D3DX layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d9/gl_device.h"
#include "platform/d3dx9/d3dx9.h"

namespace vellumine::d3d9::test {

// Keeps the GL driver loaded for the rest of the run (see leak_suppressions.cpp).
void PinGLDriver();

// Back buffer 0 of a width × height device as 0xAARRGGBB, top row first.
inline std::vector<uint32_t> ReadBackBuffer(IDirect3DDevice9* device, UINT width, UINT height) {
  ComPtr<IDirect3DSurface9> back;
  EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put()), D3D_OK);
  D3DLOCKED_RECT locked{};
  std::vector<uint32_t> pixels(size_t(width) * height);
  if (!back || back->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
    ADD_FAILURE() << "the back buffer does not lock";
    return pixels;
  }
  for (UINT y = 0; y < height; ++y)
    std::memcpy(&pixels[size_t(y) * width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, width * 4);
  back->UnlockRect();
  return pixels;
}

// A managed width × height A8R8G8B8 texture whose texel (x, y) is texel(x, y) (0xAARRGGBB).
template <class Texel>
ComPtr<IDirect3DTexture9> TextureOf(IDirect3DDevice9* device, UINT width, UINT height, Texel texel) {
  ComPtr<IDirect3DTexture9> texture;
  EXPECT_EQ(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put()), D3D_OK);
  D3DLOCKED_RECT locked{};
  if (!texture || texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) {
    ADD_FAILURE() << "the texture does not lock";
    return texture;
  }
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) {
      const uint32_t value = texel(x, y);
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &value, 4);
    }
  texture->UnlockRect(0);
  return texture;
}

// The same, of one colour.
inline ComPtr<IDirect3DTexture9> SolidTexture(IDirect3DDevice9* device, UINT width, UINT height, uint32_t colour) {
  return TextureOf(device, width, height, [colour](UINT, UINT) { return colour; });
}

class GLDeviceTest : public ::testing::Test {
 protected:
  static constexpr UINT kSize = 64;

  void SetUp() override {
    ASSERT_EQ(CreateOffscreenDevice(kSize, kSize, device_.Put()), D3D_OK) << "no GL 3.3 device";
    PinGLDriver();
  }

  // The back buffer as 0xAARRGGBB, top row first.
  std::vector<uint32_t> ReadBackBuffer() { return test::ReadBackBuffer(device_.Get(), kSize, kSize); }

  // A texture of A8R8G8B8 texels from a function of (x, y).
  template <class Texel>
  ComPtr<IDirect3DTexture9> MakeTexture(UINT width, UINT height, Texel texel) {
    return TextureOf(device_.Get(), width, height, texel);
  }

  static int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

  ComPtr<IDirect3DDevice9> device_;
};

}  // namespace vellumine::d3d9::test
