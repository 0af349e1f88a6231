// The state combinations of the water-ring and glass-ball layers, drawn as those layers set
// them up, with a directional light's specular highlight checked against the CPU model.
#include <cmath>

#include "tests/platform_d3d9/cpu_model.h"
#include "tests/platform_d3d9/device_fixture.h"

namespace vellumine::d3d9::testing {
namespace {

DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

// ---- water ring ---------------------------------------------------------------------------------------

struct WaterVertex {
  float x, y, z, nx, ny, nz;
  D3DCOLOR color;
  float u, v;
};

class WaterRing : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // view = inverse(eyeFrame), eyeFrame = RotationX(-pi/2) with translation (0, 120, 0):
    // world (x, 0, z) goes to camera (x, -z, -120).
    D3DMATRIX view{};
    view._11 = 1;
    view._23 = 1;
    view._32 = -1;
    view._43 = -120;
    view._44 = 1;
    // OrthoOffCenterRH(-32, 32, -32, 32, -1, 2000): world (x, 0, z) lands on pixel (32 + x, 32 + z).
    D3DMATRIX projection{};
    projection._11 = 2.0f / 64;
    projection._22 = 2.0f / 64;
    projection._33 = 1.0f / (-1.0f - 2000.0f);
    projection._43 = -1.0f / (-1.0f - 2000.0f);
    projection._44 = 1;
    D3DMATRIX world = Identity();
    dev()->SetTransform(D3DTS_WORLD, &world);
    dev()->SetTransform(D3DTS_VIEW, &view);
    dev()->SetTransform(D3DTS_PROJECTION, &projection);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {1, 1, 1, 0};
    light.Direction = {0.5f, -1, 1};
    dev()->SetLight(0, &light);
    dev()->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {0, 0, 0, 1};
    material.Specular = {0.9f, 0.9f, 0.9f, 0};
    material.Power = 40 * 0.79999995f;
    dev()->SetMaterial(&material);
    dev()->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev()->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev()->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    dev()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev()->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    dev()->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    // The picture the surface shows: an off-screen target of one colour.
    ASSERT_EQ(dev()->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                   picture_.Put()), D3D_OK);
    ComPtr<IDirect3DSurface9> s;
    picture_->GetSurfaceLevel(0, s.Put());
    dev()->SetRenderTarget(0, s.Get());
    dev()->Clear(0, nullptr, D3DCLEAR_TARGET, kPicture, 1.0f, 0);
    dev()->SetRenderTarget(0, backBuffer_.Get());
  }

  // World normal of patch k: from straight up towards the highlight direction H.
  static model::Vec3 PatchNormal(int k) {
    model::Vec3 up{0, 1, 0}, h = model::Normalize({-1.0f / 3, 5.0f / 3, -2.0f / 3});
    float t = 0.3f * float(k);
    return model::Normalize(model::Add(model::Scale(up, 1 - t), model::Scale(h, t)));
  }

  // Specular of the model at world point (x, 0, z) for world normal n.
  static model::Color Specular(model::Vec3 n, float x, float z) {
    model::LightingInput in;
    in.normal = {n.x, -n.z, n.y};  // world to camera: (x, y, z) -> (x, -z, y)
    in.toLight = model::Normalize({-0.5f, 1, 1});
    in.toEye = model::Normalize({-x, z, 120});
    in.lightDiffuse = {1, 1, 1, 1};
    in.lightSpecular = {1, 1, 1, 0};
    in.materialDiffuse = {0, 0, 0, 0.5f};
    in.materialSpecular = {0.9f, 0.9f, 0.9f, 0};
    in.power = 40 * 0.79999995f;
    return model::Light(in).specular;
  }

  // 5x5-pixel patches centred on pixels (8 + 8k, 32), one normal each.
  void DrawPatches() {
    dev()->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    for (int k = 0; k < kPatches; ++k) {
      model::Vec3 n = PatchNormal(k);
      float cx = float(8 + 8 * k) - 32, cz = 0;
      WaterVertex q[4];
      float corners[4][2] = {{-2.5f, -2.5f}, {2.5f, -2.5f}, {-2.5f, 2.5f}, {2.5f, 2.5f}};
      for (int i = 0; i < 4; ++i) {
        float x = cx + corners[i][0], z = cz + corners[i][1];
        q[i] = {x, 0, z, n.x, n.y, n.z, 0x80000000, (x + 32) / 64, (z + 32) / 64};
      }
      ASSERT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(WaterVertex)), D3D_OK);
    }
  }

  // The centre of a strip quad lies on its shared edge (vertices 1 and 2): the average there.
  static model::Color CentreSpecular(int k) {
    model::Vec3 n = PatchNormal(k);
    float cx = float(8 + 8 * k) - 32;
    model::Color a = Specular(n, cx + 2.5f, -2.5f), b = Specular(n, cx - 2.5f, 2.5f);
    return {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 0};
  }

  static constexpr int kPatches = 7;
  static constexpr D3DCOLOR kPicture = 0xC8283C50;  // a 200, r 40, g 60, b 80
  ComPtr<IDirect3DTexture9> picture_;
};

TEST_F(WaterRing, SurfaceAddsTheSpecularHighlightAfterTheStages) {
  dev()->SetTexture(0, picture_.Get());
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  dev()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev()->BeginScene();
  DrawPatches();
  dev()->EndScene();
  auto px = ReadBack();
  model::Color picture = model::FromArgb(kPicture);
  float brightest = 0;
  for (int k = 0; k < kPatches; ++k) {
    model::Color s = CentreSpecular(k);
    brightest = std::max(brightest, s.r);
    model::Color expected{model::Sat(picture.r + s.r), model::Sat(picture.g + s.g), model::Sat(picture.b + s.b), picture.a};
    EXPECT_TRUE(Near(px[32 * kSize + 8 + 8 * k], model::ToRgba(expected), 2)) << "patch " << k;
  }
  EXPECT_GT(brightest, 0.8f);  // one patch faces the half vector: a real highlight
}

TEST_F(WaterRing, DisabledStageShowsTheLitVertexColourAndSpecular) {
  // Between frames the layer leaves stage 0 disabled: the output is the lit diffuse colour
  // (vertex colour as material: RGB 0, alpha from the vertex) plus the highlight.
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  dev()->BeginScene();
  DrawPatches();
  dev()->EndScene();
  auto px = ReadBack();
  for (int k = 0; k < kPatches; ++k) {
    model::Color s = CentreSpecular(k);
    EXPECT_TRUE(Near(px[32 * kSize + 8 + 8 * k], model::ToRgba({s.r, s.g, s.b, 128.0f / 255}), 2)) << "patch " << k;
  }
}

TEST_F(WaterRing, LitQuadWithoutNormalOrColourShowsThePicture) {
  // The picture quad (FVF XYZ|TEX1) is drawn lit in this layer: no normal means no light,
  // no colour means the material's diffuse (0, 0, 0, 1); the stage selects the texture.
  dev()->SetTexture(0, picture_.Get());
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  XyzTex q[4] = {{-20, 0, -20, 0, 0}, {20, 0, -20, 1, 0}, {-20, 0, 20, 0, 1}, {20, 0, 20, 1, 1}};
  dev()->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  dev()->BeginScene();
  ASSERT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(XyzTex)), D3D_OK);
  dev()->EndScene();
  EXPECT_TRUE(Near(ReadBack()[32 * kSize + 32], {40, 60, 80, 255}, 1));
}

// ---- glass ball -------------------------------------------------------------------------------------------

struct BallVertex {
  float x, y, z, u0, v0, u1, v1;
};

TEST_F(DeviceTest, GlassBallBumpsCameraSpaceCoordinatesIntoTheFrame) {
  const double yScale = 1.0 / std::tan(0.7853982 / 2);  // PerspectiveFovLH(pi/4, 1, 1, 3000)
  const float eyeZ = -100, tx = 3, ty = -2, uOffset = 1.3f, vOffset = 0.1f;

  // The frame drawn so far: an off-screen target holding the gradient red 4x, green 4y.
  std::vector<uint32_t> gradient(kSize * kSize);
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) gradient[y * kSize + x] = 0xFF000000u | (x * 4) << 16 | (y * 4) << 8;
  auto source = MakeTexture(kSize, kSize, gradient);
  ComPtr<IDirect3DTexture9> frame;
  ASSERT_EQ(dev()->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, frame.Put()), D3D_OK);
  ComPtr<IDirect3DSurface9> frameSurface;
  frame->GetSurfaceLevel(0, frameSurface.Put());
  dev()->BeginScene();
  // The 2D layers draw with z test and z writes off, as the light-layer base sets them up.
  dev()->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev()->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev()->SetRenderTarget(0, frameSurface.Get());
  dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev()->SetTexture(0, source.Get());
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  DrawScreenQuad(0, 0, kSize, kSize, 0xFFFFFFFF);
  dev()->SetRenderTarget(0, backBuffer_.Get());

  // Restore of the layer.
  ComPtr<IDirect3DTexture9> bump;
  ASSERT_EQ(dev()->CreateTexture(256, 256, 1, 0, D3DFMT_V16U16, D3DPOOL_MANAGED, bump.Put()), D3D_OK);
  D3DLOCKED_RECT locked;
  bump->LockRect(0, &locked, nullptr, 0);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      auto* p = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch) + 2 * x;
      p[0] = 8192;    // du 0.25
      p[1] = -16384;  // dv -0.5
    }
  bump->UnlockRect(0);
  dev()->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, FloatBits(0.2f));
  dev()->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, FloatBits(0));
  dev()->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, FloatBits(0));
  dev()->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, FloatBits(0.25f));
  dev()->SetTextureStageState(0, D3DTSS_BUMPENVLSCALE, FloatBits(1.0f));
  dev()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev()->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev()->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  dev()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  dev()->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev()->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev()->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  dev()->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);

  // Pass camera: perspective camera, the ball's world, and TEXTURE1 from P = the projection.
  D3DMATRIX world = Identity();
  world._41 = tx;
  world._42 = ty;
  D3DMATRIX view = Identity();  // LookAtLH((0, 0, eyeZ), 0, +y)
  view._43 = -eyeZ;
  D3DMATRIX projection{};
  projection._11 = projection._22 = float(yScale);
  projection._33 = 3000.0f / (3000 - 1);
  projection._34 = 1;
  projection._43 = -1 * 3000.0f / (3000 - 1);
  const float distance = std::fabs(eyeZ) * 1.0f;
  const float den = projection._33 * distance + projection._34;
  D3DMATRIX texture1{};
  texture1._11 = 0.5f * projection._11 / den;
  texture1._22 = -0.5f * projection._22 / den;
  texture1._41 = uOffset - std::floor(uOffset) + 0.5f;
  texture1._42 = vOffset + 0.5f;
  dev()->SetTransform(D3DTS_WORLD, &world);
  dev()->SetTransform(D3DTS_VIEW, &view);
  dev()->SetTransform(D3DTS_PROJECTION, &projection);
  dev()->SetTransform(D3DTS_TEXTURE1, &texture1);
  dev()->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | 1);
  dev()->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);

  // Ball: stage 0 bumps, stage 1 samples the frame; alpha disabled on both stages.
  dev()->SetTexture(0, bump.Get());
  dev()->SetTexture(1, frame.Get());
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  BallVertex ball[4] = {{-20, 20, 0, 0, 0, 0, 0}, {20, 20, 0, 1, 0, 1, 0}, {-20, -20, 0, 0, 1, 0, 1}, {20, -20, 0, 1, 1, 1, 1}};
  dev()->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2);
  ASSERT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ball, sizeof(BallVertex)), D3D_OK);
  auto afterBall = ReadBack();

  // Then the mask with texture 1 gone: stage 1 (still SELECTARG1 TEXTURE) passes stage 0 on,
  // and stage 1's disabled alpha passes the mask's alpha.
  ComPtr<IDirect3DTexture9> mask;
  ASSERT_EQ(dev()->CreateTexture(1, 1, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, mask.Put()), D3D_OK);
  mask->LockRect(0, &locked, nullptr, 0);
  *static_cast<uint8_t*>(locked.pBits) = 192;
  mask->UnlockRect(0);
  dev()->SetTexture(0, mask.Get());
  dev()->SetTexture(1, nullptr);
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  DrawScreenQuad(0, 0, kSize, kSize / 2, 0xFFFFFFFF);  // FVF XYZRHW|DIFFUSE|TEX1, the top half
  dev()->EndScene();
  auto afterMask = ReadBack();

  int checked = 0;
  for (UINT py = 0; py < kSize; ++py)
    for (UINT px = 0; px < kSize; ++px) {
      // Camera-space point of the ball under this pixel centre (camera z = 100).
      double camX = (px / 32.0 - 1) * 100 / yScale, camY = (1 - py / 32.0) * 100 / yScale;
      double worldX = camX - tx, worldY = camY - ty;
      if (std::fabs(worldX) > 19.5 || std::fabs(worldY) > 19.5) continue;
      double u = texture1._11 * camX + texture1._41 + 0.2 * 0.25;
      double v = texture1._22 * camY + texture1._42 + 0.25 * -0.5;
      // Linear filtering of a linear gradient is the gradient at the point; stay clear of the wrap.
      double tu = (u - std::floor(u)) * 64 - 0.5, tv = (v - std::floor(v)) * 64 - 0.5;
      if (tu < 0.5 || tu > 62.5 || tv < 0.5 || tv > 62.5) continue;
      Rgba ball{int(std::lround(4 * tu)), int(std::lround(4 * tv)), 0, 255};
      ASSERT_TRUE(Near(afterBall[py * kSize + px], ball, 2)) << "pixel " << px << "," << py;
      // The mask: black at alpha 192/255 over the ball in the top half.
      if (py < kSize / 2) {
        double keep = 1 - 192.0 / 255;
        Rgba masked{int(std::lround(ball.r * keep)), int(std::lround(ball.g * keep)), 0,
                    int(std::lround(192 * 192.0 / 255 + 255 * keep))};
        ASSERT_TRUE(Near(afterMask[py * kSize + px], masked, 2)) << "masked pixel " << px << "," << py;
      }
      ++checked;
    }
  EXPECT_GT(checked, 300);
}

}  // namespace
}  // namespace vellumine::d3d9::testing
