// Single instructions and modifiers of the vs.1.1 and ps.1.4 translation, each drawn over
// the whole target and read back at its centre; expected colours worked out by hand from the
// instruction definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "tests/platform_d3dx9/gl_fixture.h"

namespace vellumine::d3d9 {
namespace {

// c0 = (0.2, 0.4, 0.6, 0.8), c1 = (1, 0.5, 0, 0.25), c2 = (2, -3, 0.5, 1) in both banks; the
// vertex bank also has c3..c5 (a 3 x 3 permutation) and c6 = (-0.25, 1.75, 0, 0).
const float kConstants[7][4] = {{0.2f, 0.4f, 0.6f, 0.8f}, {1, 0.5f, 0, 0.25f}, {2, -3, 0.5f, 1}, {1, 0, 0, 0},
                                {0, 0, 1, 0},             {0, 1, 0, 0},        {-0.25f, 1.75f, 0, 0}};

struct Case {
  const char* name;
  const char* text;   // the body after the version line
  float expected[4];  // r, g, b, a in 0..255
};

// Google Test builds a new fixture for each TEST_F, so the constants and render states from SetUp
// hold for every row of one table, while shaders are created and bound per draw.
class AsmInstructionTest : public test::GLDeviceTest {
 protected:
  void SetUp() override {
    test::GLDeviceTest::SetUp();
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, declaration_.Put()), D3D_OK);
    device_->SetVertexShaderConstantF(0, &kConstants[0][0], 7);
    // The pixel bank receives only c0..c2, so the def row supplies its own c6. ps.1.4 clamps
    // constants to -1..1: c2 reads as (1, -1, 0.5, 1) here, but keeps its 2 and -3 in the vertex
    // bank.
    device_->SetPixelShaderConstantF(0, &kConstants[0][0], 3);
    // DrawCentre clears only the colour target, so a depth test could reject later draws against
    // depths left by earlier ones.
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  }

  // The shader type picks the device call at compile time; the other branch is discarded, as its
  // pointer type would not fit. A failed assembly is recorded and yields a null pointer, which
  // callers must check before drawing.
  template <class Shader>
  ComPtr<Shader> Create(const std::string& text) {
    ComPtr<ID3DXBuffer> code, errors;
    EXPECT_EQ(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, code.Put(),
                                 errors.Put()),
              D3D_OK)
        << text << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    ComPtr<Shader> shader;
    if (!code) return shader;
    const auto* shaderCode = static_cast<const ShaderCode*>(code->GetBufferPointer());
    if constexpr (std::is_same_v<Shader, IDirect3DVertexShader9>)
      EXPECT_EQ(device_->CreateVertexShader(shaderCode, shader.Put()), D3D_OK);
    else
      EXPECT_EQ(device_->CreatePixelShader(shaderCode, shader.Put()), D3D_OK);
    return shader;
  }

  // Corners are already in clip space because the vertex shaders copy v0 to oPos, with w filled in
  // as 1 for a FLOAT3 element. The stride of 12 is three floats. A null ps selects the
  // fixed-function stages.
  uint32_t DrawCentre(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps) {
    const float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    // Every row expects at least one channel well above 0, so a draw that paints nothing cannot
    // pass against this clear value.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    device_->SetVertexDeclaration(declaration_.Get());
    device_->SetVertexShader(vs);
    device_->SetPixelShader(ps);
    device_->BeginScene();
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 12);
    device_->EndScene();
    return ReadBackBuffer()[32 * kSize + 32];
  }

  // The pixel is packed as A8R8G8B8, hence the shifts 16, 8, 0, 24 for r, g, b, a. The tolerance
  // of 1 accepts either rounding of a value such as 127.5.
  void Expect(const Case& c, uint32_t got) {
    EXPECT_NEAR(Channel(got, 16), c.expected[0], 1.0) << c.name;
    EXPECT_NEAR(Channel(got, 8), c.expected[1], 1.0) << c.name;
    EXPECT_NEAR(Channel(got, 0), c.expected[2], 1.0) << c.name;
    EXPECT_NEAR(Channel(got, 24), c.expected[3], 1.0) << c.name;
  }

  ComPtr<IDirect3DVertexDeclaration9> declaration_;
};

TEST_F(AsmInstructionTest, PixelShaderInstructionsAndModifiers) {
  // In the last row r1 becomes 8, then 512 clamped to 8; r0 = 8 * c0 goes up to 6.4, and
  // multiplying by c0 / 8 leaves c0 squared, so red is 0.04 * 255 = 10.2. A register limit of 1
  // would give a darker result. In the co-issue row, alpha takes the old r0.r, 0.2 or 51, not the
  // 1 written beside it.
  const Case cases[] = {
      {"mov", "mov r0, c0", {51, 102, 153, 204}},
      {"mul_x2", "mul_x2 r0, c0, c1", {102, 102, 0, 102}},
      {"add_sat", "add_sat r0, c0, c1", {255, 229.5f, 153, 255}},
      {"_bias, output saturated", "sub r0, c1, c0_bias", {255, 153, 0, 0}},
      {"lrp", "lrp r0, c0.a, c1, c0", {214.2f, 122.4f, 30.6f, 91.8f}},
      {"cnd (> 0.5)", "cnd r0, c0, c1, c0", {51, 102, 0, 63.75f}},
      {"cmp (>= 0), constants read in -1..1", "cmp r0, c2, c1, c0", {255, 102, 0, 63.75f}},
      {"constants clamped", "mul r0, c2, c0", {51, 0, 76.5f, 204}},
      {"dp3", "dp3 r0, c0, c1", {102, 102, 102, 102}},
      {"replicate swizzle, masks", "mov r0, c1.b\nmov r0.rg, c0.a", {204, 204, 0, 0}},
      {"1-x, negate, _bx2", "mov r0, c0\nmov r0.rgb, 1-c0\n+mov r0.a, -c1_bx2", {204, 153, 102, 127.5f}},
      {"co-issue reads before writing", "mov r0, c0\nmov r0.rgb, c1\n+mov r0.a, r0.r", {255, 127.5f, 0, 51}},
      {"def", "def c6, 0.1, 0.3, 0.5, 0.7\nmov r0, c6", {25.5f, 76.5f, 127.5f, 178.5f}},
      {"_d2 and _x2 source", "mul_d2 r0, c0, c1_x2", {51, 51, 0, 51}},
      {"registers hold -8..8", "mul_x8 r1, c1.r, c1.r\nmul_x8 r1, r1, r1\nmul r0, r1, c0\nmul_d8 r0, r0, c0",
       {10.2f, 40.8f, 91.8f, 163.2f}},
  };
  ComPtr<IDirect3DVertexShader9> vs = Create<IDirect3DVertexShader9>("vs.1.1\ndcl_position0 v0\nmov oPos, v0\n");
  for (const Case& c : cases) {
    ComPtr<IDirect3DPixelShader9> ps = Create<IDirect3DPixelShader9>(std::string("ps.1.4\n") + c.text + "\n");
    ASSERT_TRUE(ps) << c.name;
    Expect(c, DrawCentre(vs.Get(), ps.Get()));
  }
}

TEST_F(AsmInstructionTest, VertexShaderInstructionsThroughTheDiffuseColour) {
  // For m3x3, rows c3..c5 pick x, z, y of c0, giving (0.2, 0.6, 0.4), while w keeps the 0.25 moved
  // from c1.
  const Case cases[] = {
      {"rcp of the replicated component", "rcp r0, c2.x\nmov oD0, r0", {127.5f, 127.5f, 127.5f, 127.5f}},
      {"rsq", "rsq oD0, c2.z", {255, 255, 255, 255}},  // 1 / sqrt(0.5) = 1.41, saturated
      {"dp4", "dp4 oD0, c0, c1", {153, 153, 153, 153}},
      {"min", "min oD0, c0, c1", {51, 102, 0, 63.75f}},
      {"max", "max oD0, c0, c1", {255, 127.5f, 153, 204}},
      {"slt", "slt oD0, c0, c1", {255, 255, 0, 0}},
      {"sge", "sge oD0, c0, c1", {0, 0, 255, 255}},
      {"m3x3 keeps w", "mov r0, c1\nm3x3 r0, c0, c3\nmov oD0, r0", {51, 153, 102, 63.75f}},
      {"frc of negatives, .xy only", "frc r0.xy, c6\nmov oD0, r0", {191.25f, 191.25f, 0, 0}},
      {"mad with swizzles", "mad oD0, c0.wzyx, c1.x, c1.zzzz", {204, 153, 102, 51}},
      {"exp", "exp oD0, c1.z", {255, 255, 255, 255}},  // 2^0
  };
  for (const Case& c : cases) {
    ComPtr<IDirect3DVertexShader9> vs =
        Create<IDirect3DVertexShader9>(std::string("vs.1.1\ndcl_position0 v0\nmov oPos, v0\n") + c.text + "\n");
    ASSERT_TRUE(vs) << c.name;
    // No pixel shader: the fixed-function stages pass the diffuse colour through.
    device_->SetTexture(0, nullptr);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Alpha has its own operation and argument, and Expect checks it too, so setting the colour
    // stage alone would not be enough.
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    Expect(c, DrawCentre(vs.Get(), nullptr));
  }
}

}  // namespace
}  // namespace vellumine::d3d9
