// A 64x64 off-screen GL device on Mesa llvmpipe, with helpers to draw and read pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl_device.h"

namespace vellumine::d3d9::testing {

constexpr UINT kSize = 64;

struct Rgba {
  int r, g, b, a;
};

inline Rgba Unpack(uint32_t argb) {
  return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int(argb >> 24)};
}

struct XyzrhwColorTex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
static_assert(sizeof(XyzrhwColorTex) == 28);

struct XyzrhwColor {
  float x, y, z, rhw;
  D3DCOLOR color;
};

struct XyzTex {
  float x, y, z, u, v;
};

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateOffscreenDevice(kSize, kSize, device_.Put()), D3D_OK) << "no GL 3.3 core context";
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer_.Put()), D3D_OK);
    // Like Direct3D's, a new depth buffer holds no defined values.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  }

  IDirect3DDevice9* dev() { return device_.Get(); }

  // Pixels of a render-target surface as 0xAARRGGBB, rows top-down.
  std::vector<uint32_t> Read(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    std::vector<uint32_t> pixels(size_t(desc.Width) * desc.Height);
    D3DLOCKED_RECT locked;
    if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
      ADD_FAILURE() << "LockRect of the target failed";
      return pixels;
    }
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(&pixels[size_t(y) * desc.Width], static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                  desc.Width * 4);
    surface->UnlockRect();
    return pixels;
  }
  std::vector<uint32_t> ReadBack() { return Read(backBuffer_.Get()); }

  // A texture of the given pixels (0xAARRGGBB), managed pool.
  ComPtr<IDirect3DTexture9> MakeTexture(UINT w, UINT h, const std::vector<uint32_t>& pixels,
                                        D3DFORMAT format = D3DFMT_A8R8G8B8) {
    ComPtr<IDirect3DTexture9> t;
    EXPECT_EQ(dev()->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, t.Put()), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, &pixels[size_t(y) * w], w * 4);
    t->UnlockRect(0);
    return t;
  }

  ComPtr<IDirect3DVertexBuffer9> MakeBuffer(const void* data, UINT bytes, DWORD fvf) {
    ComPtr<IDirect3DVertexBuffer9> vb;
    EXPECT_EQ(dev()->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, vb.Put()), D3D_OK);
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, data, bytes);
    vb->Unlock();
    return vb;
  }

  // A pre-transformed quad over [x0, x1) x [y0, y1) pixels, uv 0..1, one colour.
  static void ScreenQuad(XyzrhwColorTex out[4], float x0, float y0, float x1, float y1, D3DCOLOR color) {
    // Pixel centres sit at integer coordinates, so the edges are half a pixel before them.
    out[0] = {x0 - 0.5f, y0 - 0.5f, 0, 1, color, 0, 0};
    out[1] = {x1 - 0.5f, y0 - 0.5f, 0, 1, color, 1, 0};
    out[2] = {x0 - 0.5f, y1 - 0.5f, 0, 1, color, 0, 1};
    out[3] = {x1 - 0.5f, y1 - 0.5f, 0, 1, color, 1, 1};
  }

  void DrawScreenQuad(float x0, float y0, float x1, float y1, D3DCOLOR color) {
    XyzrhwColorTex q[4];
    ScreenQuad(q, x0, y0, x1, y1, color);
    dev()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(XyzrhwColorTex)), D3D_OK);
  }

  ComPtr<IDirect3DDevice9> device_;
  ComPtr<IDirect3DSurface9> backBuffer_;
};

// |a - b| per channel within `tolerance`.
inline ::testing::AssertionResult Near(uint32_t actual, Rgba expected, int tolerance = 2) {
  Rgba a = Unpack(actual);
  if (std::abs(a.r - expected.r) <= tolerance && std::abs(a.g - expected.g) <= tolerance &&
      std::abs(a.b - expected.b) <= tolerance && std::abs(a.a - expected.a) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << a.r << ", " << a.g << ", " << a.b << ", " << a.a
                                       << ") expected (" << expected.r << ", " << expected.g << ", " << expected.b
                                       << ", " << expected.a << ")";
}

}  // namespace vellumine::d3d9::testing

namespace vellumine::d3d9::testing {

// Camera2D of the scene code: identity world, the view LookAtLH((0,0,-1), 0, +y) and the
// projection OrthoOffCenterLH(0, w, h, 0, -5000, 5000), worked out by hand.
inline void SetCamera2D(IDirect3DDevice9* device, float w, float h) {
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1;
  D3DMATRIX view = identity;
  view._43 = 1;
  D3DMATRIX projection{};
  projection._11 = 2 / w;
  projection._22 = 2 / (0 - h);
  projection._33 = 1.0f / 10000;
  projection._41 = (0 + w) / (0 - w);
  projection._42 = (h + 0) / (h - 0);
  projection._43 = -5000.0f / (-5000 - 5000);
  projection._44 = 1;
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
}

inline void SelectDiffuse(IDirect3DDevice9* device) {
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

// Which pixels of a frame equal `color` exactly, as the bounding box [x0, x1) x [y0, y1).
struct Box {
  int x0, y0, x1, y1;
  bool operator==(const Box&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "[" << b.x0 << "," << b.x1 << ")x[" << b.y0 << "," << b.y1 << ")";
}
inline Box CoveredBox(const std::vector<uint32_t>& px, uint32_t color, int size = int(kSize)) {
  Box b{size, size, 0, 0};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (px[size_t(y) * size + x] == color) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = std::max(b.y1, y + 1);
      }
  return b;
}
inline int CountColor(const std::vector<uint32_t>& px, uint32_t color) {
  return int(std::count(px.begin(), px.end(), color));
}

}  // namespace vellumine::d3d9::testing
