// The flame overlay's vs.1.1 / ps.1.4 pair, assembled, translated and drawn on llvmpipe, and
// compared with a CPU model of the two shaders worked out from the instruction definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "layers/flame.h"
#include "tests/platform_d3dx9/gl_fixture.h"

namespace vellumine::d3d9 {
namespace {

// The flame layer's own pair, so the translator is tested on the text the layer assembles.
using vellumine::kFlamePixelShader;
using vellumine::kFlameVertexShader;

ComPtr<ID3DXBuffer> Assemble(const char* text) {
  ComPtr<ID3DXBuffer> code, errors;
  const HRESULT hr = D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0,
                                        code.Put(), errors.Put());
  EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  return code;
}

using FlameShaderTest = test::GLDeviceTest;

TEST_F(FlameShaderTest, DrawsTheDisplacedGradientLookup) {
  ComPtr<ID3DXBuffer> vsCode = Assemble(kFlameVertexShader), psCode = Assemble(kFlamePixelShader);
  ASSERT_TRUE(vsCode && psCode);
  ComPtr<IDirect3DVertexShader9> vs;
  ComPtr<IDirect3DPixelShader9> ps;
  ASSERT_EQ(device_->CreateVertexShader(static_cast<const ShaderCode*>(vsCode->GetBufferPointer()), vs.Put()), D3D_OK);
  ASSERT_EQ(device_->CreatePixelShader(static_cast<const ShaderCode*>(psCode->GetBufferPointer()), ps.Put()), D3D_OK);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  ComPtr<IDirect3DVertexDeclaration9> declaration;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, declaration.Put()), D3D_OK);

  // Gradient: red = 4x, green = 4y over 64 x 64 texels, so a linear lookup at (u, v) gives
  // red 256u - 2 and green 256v - 2 inside the clamped range. Noise: one colour everywhere,
  // so every noise lookup is the same whatever its scrolled coordinates.
  ComPtr<IDirect3DTexture9> gradient = MakeTexture(64, 64, [](UINT x, UINT y) { return 0xFF000000u | (x * 4) << 16 | (y * 4) << 8; });
  ComPtr<IDirect3DTexture9> noise = MakeTexture(4, 4, [](UINT, UINT) { return 0xFFBF4080u; });

  // The quad is the whole clip square; c4..c7 = transpose(Scaling(0.5, 0.5, 1)) shrinks it to
  // the middle 32 x 32 pixels.
  const float quad[4][5] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 0.95f}, {1, -1, 0.5f, 1, 0.95f}};
  D3DXMATRIX scaling, transposed;
  D3DXMatrixTranspose(&transposed, D3DXMatrixScaling(&scaling, 0.5f, 0.5f, 1));
  const float scroll[12] = {0, 1.3f, 0, 0, 0, 2.1f, 0, 0, 0, 2.3f, 0, 0};
  const float tiling[12] = {1, 1, 0, 0, 2, 2, 0, 0, 3, 3, 0, 0};
  const float flameTime[4] = {0.75f, 0, 0, 0};
  const float weights[16] = {0.1f, 0.2f, 0, 0, 0.1f, 0.3f, 0, 0, 0.1f, 0.1f, 0, 0, 0.5f, 0.2f, 0, 0};
  device_->SetVertexShaderConstantF(4, &transposed.m[0][0], 4);
  device_->SetVertexShaderConstantF(11, scroll, 3);
  device_->SetVertexShaderConstantF(14, tiling, 3);
  device_->SetVertexShaderConstantF(24, flameTime, 1);
  device_->SetPixelShaderConstantF(1, weights, 4);
  device_->SetTexture(0, gradient.Get());
  for (DWORD s = 1; s <= 3; ++s) device_->SetTexture(s, noise.Get());
  for (DWORD s = 0; s <= 3; ++s) {
    device_->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  }
  device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  device_->SetVertexDeclaration(declaration.Get());
  device_->SetVertexShader(vs.Get());
  device_->SetPixelShader(ps.Get());
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 20), D3D_OK);
  device_->EndScene();
  device_->SetPixelShader(nullptr);
  const std::vector<uint32_t> pixels = ReadBackBuffer();

  // CPU model. Noise texel (0xBF, 0x40, 0x80) read _bx2: 2n - 1. r1.rgb = (c1 + c2 + c3) * n',
  // with the constants' sum (0.3, 0.6, 0). r0.a = (1 - v) * 0.5 + 0.2. The phase-2 lookup is at
  // (u + r1.r * r0.a, v + r1.g * r0.a).
  const float nr = 2 * 0xBF / 255.0f - 1, ng = 2 * 0x40 / 255.0f - 1;
  int checked = 0;
  for (int py = 0; py < 64; ++py)
    for (int px = 0; px < 64; ++px) {
      const uint32_t got = pixels[py * 64 + px];
      if (px < 16 || px >= 48 || py < 16 || py >= 48) {
        EXPECT_EQ(got, 0xFF0000FFu) << px << "," << py;  // outside the shrunk quad
        continue;
      }
      // Direct3D 9 puts pixel centres on whole screen coordinates: the quad's left edge,
      // x = 16, is the centre of pixel 16, where u = 0.
      const float u = (px - 16) / 32.0f, v = (py - 16) / 32.0f * 0.95f;
      const float falloff = (1 - v) * 0.5f + 0.2f;
      const float du = 0.3f * nr * falloff, dv = 0.6f * ng * falloff;
      const float red = std::clamp(256 * (u + du) - 2, 0.0f, 252.0f);
      const float green = std::clamp(256 * (v + dv) - 2, 0.0f, 252.0f);
      EXPECT_NEAR(Channel(got, 16), red, 3.0) << px << "," << py;
      EXPECT_NEAR(Channel(got, 8), green, 3.0) << px << "," << py;
      EXPECT_EQ(Channel(got, 0), 0) << px << "," << py;
      EXPECT_EQ(Channel(got, 24), 255) << px << "," << py;
      ++checked;
    }
  EXPECT_EQ(checked, 32 * 32);
}

TEST(ShaderAssembly, BadTextsAreRefusedWithTheirLine) {
  const struct {
    const char* name;
    const char* text;
    const char* line;
  } cases[] = {
      {"no version", "mov r0, c0\n", "line 1"},
      {"unknown version", "ps.2.0\nmov r0, c0\n", "line 1"},
      {"unknown instruction", "vs.1.1\ndcl_position0 v0\nnrm r0, v0\n", "line 3"},
      {"bad register", "vs.1.1\nmov oPos, q0\n", "line 2"},
      {"texld from r# before phase", "ps.1.4\ntexld r0, r1\n", "line 2"},
      {"two phases", "ps.1.4\nphase\nphase\n", "line 3"},
      {"bad swizzle", "vs.1.1\nmov oPos, c0.xq\n", "line 2"},
      {"relative addressing", "vs.1.1\nmov oPos, c[a0.x]\n", "line 2"},
      {"operand count", "vs.1.1\nmad r0, c0, c1\n", "line 2"},
      {"three co-issued", "ps.1.4\nmov r0.rgb, c0\n+mov r0.a, c0\n+mov r1.a, c0\n", "line 4"},
  };
  for (const auto& c : cases) {
    ComPtr<ID3DXBuffer> code, errors;
    EXPECT_NE(D3DXAssembleShader(c.text, static_cast<UINT>(std::strlen(c.text)), nullptr, nullptr, 0, code.Put(),
                                 errors.Put()),
              D3D_OK)
        << c.name;
    EXPECT_FALSE(code) << c.name;
    ASSERT_TRUE(errors) << c.name;
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())).rfind(c.line, 0), 0u)
        << c.name << ": " << static_cast<const char*>(errors->GetBufferPointer());
  }
}

}  // namespace
}  // namespace vellumine::d3d9
