// Where geometry lands: Direct3D 9's pixel centres, clip-space z, culling and target orientation.
#include "tests/platform_d3d9/device_fixture.h"

namespace vellumine::d3d9::testing {
namespace {

TEST_F(DeviceTest, PretransformedQuadCoversExactlyItsPixels) {
  dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  ASSERT_EQ(dev()->BeginScene(), D3D_OK);
  DrawScreenQuad(10, 20, 30, 25, 0xFFFF8000);
  dev()->EndScene();
  auto px = ReadBack();
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) {
      bool inside = x >= 10 && x < 30 && y >= 20 && y < 25;
      ASSERT_TRUE(Near(px[y * kSize + x], inside ? Rgba{255, 128, 0, 255} : Rgba{0, 0, 0, 255}, 0))
          << "pixel " << x << "," << y;
    }
}

}  // namespace
}  // namespace vellumine::d3d9::testing
