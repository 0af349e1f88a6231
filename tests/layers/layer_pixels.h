// A full-screen layer on the GL device: a slide with one layer over a test picture, run in
// 1/30 s steps and drawn once, the back buffer read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "document/doc_res_manager.h"
#include "layers/light_2d.h"
#include "platform/d3d9/gl_device.h"
#include "slideshow/slide_show.h"
#include "tests/platform_d3dx9/gl_fixture.h"

namespace layer_test {

using Pixels = std::vector<uint32_t>;

inline int Red(uint32_t c) { return int((c >> 16) & 0xFF); }
inline int Green(uint32_t c) { return int((c >> 8) & 0xFF); }
inline int Blue(uint32_t c) { return int(c & 0xFF); }

// R follows x (2 a pixel), G follows y (2 a pixel), blue 0x40.
inline uint32_t Gradient(UINT x, UINT y) { return 0xFF000040u | (x * 2) << 16 | (y * 2) << 8; }

class LayerPixels : public ::testing::Test {
 protected:
  // The back buffer's size.
  virtual UINT Width() const { return 64; }
  virtual UINT Height() const { return 100; }

  void SetUp() override {
    ASSERT_EQ(CreateOffscreenDevice(Width(), Height(), device.Put()), D3D_OK) << "no GL 3.3 device";
    CurrentDevice = device.Get();
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
    AddImage(u"gradient.png", Width(), Height(), Gradient);
    AddImage(u"grey.png", Width(), Height(), [](UINT, UINT) { return 0xFF808080u; });
  }
  void TearDown() override {
    root.reset();
    manager.reset();
    CurrentDocResManager = nullptr;
    CurrentDevice = nullptr;
  }

  void AddImage(const char16_t* name, UINT w, UINT h, const std::function<uint32_t(UINT, UINT)>& texel) {
    ComPtr<IDirect3DTexture9> texture = vellumine::d3d9::test::TextureOf(device.Get(), w, h, texel);
    ASSERT_TRUE(texture);
    ImageEntry& entry = manager->images[{name, 1}];
    entry.frames = {texture};
    entry.width = w;
    entry.height = h;
    entry.aspect = float(h) / float(w);
  }

  // Takes the layer; the picture stretched over the back buffer unless `stretch` is false.
  // `ready` runs once the layer has made its device objects.
  Pixels Render(DS_2D_Light* light, const char16_t* picture, int steps, bool stretch = true,
                const std::function<void()>& ready = {}) {
    root = std::make_unique<DS_SlideShow_Light>();
    auto* slide = new DS_SlideContainer;
    light->picture = DS_ImageFileLink(picture, 1);
    slide->light = CountedRef<DS_2D_Light>(light);
    root->slides.emplace_back(slide);
    slide->BuildRenderObjects();
    if (ready) ready();
    root->SetStretchAll(stretch);
    for (int k = 0; k <= steps; ++k) root->Update(float(double(k) / 30.0));
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    root->Draw();
    device->EndScene();
    return vellumine::d3d9::test::ReadBackBuffer(device.Get(), Width(), Height());
  }
  // The picture alone, drawn by the plain layer.
  Pixels Plain(const char16_t* picture) { return Render(new DS_2D_Light, picture, 2); }

  uint32_t At(const Pixels& p, UINT x, UINT y) const { return p[y * Width() + x]; }
  static bool Near(uint32_t a, uint32_t b, int tolerance) {
    return std::abs(Red(a) - Red(b)) <= tolerance && std::abs(Green(a) - Green(b)) <= tolerance &&
           std::abs(Blue(a) - Blue(b)) <= tolerance;
  }
  // How many pixels of rows [y0, y1) differ by more than tolerance in some channel.
  int CountDifferent(const Pixels& a, const Pixels& b, UINT y0, UINT y1, int tolerance) const {
    int n = 0;
    for (UINT y = y0; y < y1; ++y)
      for (UINT x = 0; x < Width(); ++x) n += Near(At(a, x, y), At(b, x, y), tolerance) ? 0 : 1;
    return n;
  }

  ComPtr<IDirect3DDevice9> device;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_SlideShow_Light> root;
};

}  // namespace layer_test
