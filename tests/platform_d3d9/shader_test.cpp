// Programmable shaders through the ShaderCode contract, alone and paired with the
// fixed-function half of the pipeline.
#include "tests/platform_d3d9/device_fixture.h"

namespace vellumine::d3d9::testing {
namespace {

// m4x4 oPos, v0, c0 (c0..c3 hold the transposed matrix), texture set 0 through, colour c8.
const char* kVertexBody = R"(
void vs_main() {
  oPos = vec4(dot(in_position, vs_c[0]), dot(in_position, vs_c[1]), dot(in_position, vs_c[2]), dot(in_position, vs_c[3]));
  oT0 = in_texcoord0;
  oD0 = vs_c[8];
}
)";

// A test picks the mix through the constants alone: c1 = 1 with c2 = 0 leaves the plain texel.
const char* kPixelBody = R"(
vec4 ps_main() {
  return texture(s0, v_texcoord0.xy) * ps_c[1] + v_diffuse * ps_c[2];
}
)";

// SetUp creates the declaration, both shaders and the texture and fills the vertex constants, but
// binds none of the objects. Each test has to bind the ones it draws with.
class ShaderTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The texcoord offset of 12 is three position floats of 4 bytes, matching the x, y, z, u, v
    // order of the XyzTex quads drawn below.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    ASSERT_EQ(dev()->CreateVertexDeclaration(elements, declaration_.Put()), D3D_OK);
    // Both structs are locals that end with SetUp, while the tests draw with the shaders later, so
    // a shader must not depend on its ShaderCode staying alive.
    ShaderCode vs{ShaderStage::Vertex, kVertexBody, 0xFF, "test vs"};
    ShaderCode ps{ShaderStage::Pixel, kPixelBody, 0x1, "test ps"};
    ASSERT_EQ(dev()->CreateVertexShader(&vs, vertexShader_.Put()), D3D_OK);
    ASSERT_EQ(dev()->CreatePixelShader(&ps, pixelShader_.Put()), D3D_OK);
    // Clip space straight from the quad's x, y in -1..1: the identity, transposed.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The position reads w = 1, so the four dot products give oPos = (x, y, 0.5, 1) for the quad
    // and the divide by w changes nothing.
    dev()->SetVertexShaderConstantF(0, identity, 4);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    dev()->SetVertexShaderConstantF(8, colour, 1);
    // With a single texel, any uv inside the quad gives the same colour, so the expected values do
    // not depend on filtering.
    texture_ = MakeTexture(1, 1, {0xFF804020});  // r 128, g 64, b 32
  }

  // A full-target quad in clip space, with uv 0..1.
  void DrawClipQuad() {
    // Top-left, top-right, bottom-left runs clockwise on screen, the winding Direct3D keeps under
    // its default culling. Depth 0.5 is midway in the 0..1 range, so nothing is clipped.
    XyzTex q[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    // A failed ASSERT here returns from this helper only; the calling test is marked failed but
    // carries on.
    ASSERT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(XyzTex)), D3D_OK);
  }

  ComPtr<IDirect3DVertexDeclaration9> declaration_;
  ComPtr<IDirect3DVertexShader9> vertexShader_;
  ComPtr<IDirect3DPixelShader9> pixelShader_;
  ComPtr<IDirect3DTexture9> texture_;
};

TEST_F(ShaderTest, VertexAndPixelShaderPairReadTheirRegisters) {
  // Red and alpha mix both terms, while c2 is zero in green and blue, which therefore show the
  // texel alone. Swapped registers would change the result.
  const float c1[4] = {1, 1, 1, 0.5f}, c2[4] = {0.5f, 0, 0, 0.5f};
  dev()->SetPixelShaderConstantF(1, c1, 1);
  dev()->SetPixelShaderConstantF(2, c2, 1);
  dev()->SetVertexDeclaration(declaration_.Get());
  dev()->SetVertexShader(vertexShader_.Get());
  dev()->SetPixelShader(pixelShader_.Get());
  dev()->SetTexture(0, texture_.Get());
  dev()->BeginScene();
  DrawClipQuad();
  dev()->EndScene();
  // texel * c1 + diffuse(c8) * c2: r 128 + 0.25*0.5*255, g 64, b 32, a 0.5*255 + 0.5*255.
  EXPECT_TRUE(Near(ReadBack()[20 * kSize + 20], {160, 64, 32, 255}, 1));
  // Constants persist across shader changes and can be read back.
  float back[4];
  // The count is in registers of four floats, so one register fills the whole array.
  dev()->GetPixelShaderConstantF(2, back, 1);
  EXPECT_EQ(back[0], 0.5f);
}

TEST_F(ShaderTest, ShadersMadeAgainFromTheSameCodeUseTheProgramLinkedBefore) {
  const float c1[4] = {1, 1, 1, 1}, c2[4] = {0, 0, 0, 0};
  dev()->SetPixelShaderConstantF(1, c1, 1);
  dev()->SetPixelShaderConstantF(2, c2, 1);
  dev()->SetVertexDeclaration(declaration_.Get());
  dev()->SetTexture(0, texture_.Get());
  // Only the two shaders change between draws. The constants, declaration and texture set above
  // are device state and stay in force for every call.
  auto draw = [&](IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps) {
    dev()->SetVertexShader(vs);
    dev()->SetPixelShader(ps);
    dev()->BeginScene();
    DrawClipQuad();
    dev()->EndScene();
  };
  draw(vertexShader_.Get(), pixelShader_.Get());
  // The counter is read after the first draw, so links made up to then are part of the baseline
  // and only later ones show as a difference.
  const uint64_t linked = GetDeviceStatistics(dev()).programsLinked;
  // A scene loaded again makes its shaders again, from the same code.
  ShaderCode vs{ShaderStage::Vertex, kVertexBody, 0xFF, "test vs"};
  // The body is the same but the last string differs from SetUp's, so that string must not decide
  // whether a linked program is reused.
  ShaderCode ps{ShaderStage::Pixel, kPixelBody, 0x1, "test ps, again"};
  ComPtr<IDirect3DVertexShader9> vertexAgain;
  ComPtr<IDirect3DPixelShader9> pixelAgain;
  ASSERT_EQ(dev()->CreateVertexShader(&vs, vertexAgain.Put()), D3D_OK);
  ASSERT_EQ(dev()->CreatePixelShader(&ps, pixelAgain.Put()), D3D_OK);
  // The fixture gives up its references to the first pair before the second draw, so reuse must
  // not rely on the fixture keeping those objects.
  vertexShader_.Reset();
  pixelShader_.Reset();
  draw(vertexAgain.Get(), pixelAgain.Get());
  EXPECT_EQ(GetDeviceStatistics(dev()).programsLinked, linked);
  EXPECT_TRUE(Near(ReadBack()[20 * kSize + 20], {128, 64, 32, 255}, 1));
  // Other code links a program of its own.
  ShaderCode other{ShaderStage::Pixel, "vec4 ps_main() { return vec4(0.0, 1.0, 0.0, 1.0); }\n", 0x1, "green"};
  ComPtr<IDirect3DPixelShader9> green;
  ASSERT_EQ(dev()->CreatePixelShader(&other, green.Put()), D3D_OK);
  draw(vertexAgain.Get(), green.Get());
  // The vertex shader is unchanged and only the pixel shader is new, yet a program is added: reuse
  // depends on the pair, not on one half.
  EXPECT_EQ(GetDeviceStatistics(dev()).programsLinked, linked + 1);
  EXPECT_TRUE(Near(ReadBack()[20 * kSize + 20], {0, 255, 0, 255}, 1));
}

TEST_F(ShaderTest, DeclarationInputsAreFilledTheDirect3DWay) {
  // FLOAT3 position reads w = 1, FLOAT2 texcoord reads (u, v, 0, 1), a missing normal (0,0,0,1).
  ShaderCode vs{ShaderStage::Vertex, R"(
void vs_main() {
  oPos = vec4(in_position.xy, 0.5, 1.0);
  oD0 = vec4(in_texcoord0.z, in_texcoord0.w, in_position.w, in_normal.w);
}
)", 0xFF, "inputs"};
  ComPtr<IDirect3DVertexShader9> shader;
  ASSERT_EQ(dev()->CreateVertexShader(&vs, shader.Put()), D3D_OK);
  dev()->SetVertexDeclaration(declaration_.Get());
  dev()->SetVertexShader(shader.Get());
  SelectDiffuse(dev());
  dev()->BeginScene();
  DrawClipQuad();
  dev()->EndScene();
  // Red is texcoord z = 0, green texcoord w = 1, blue position w = 1, alpha normal w = 1. These
  // land exactly on 0 or 255, so no tolerance is needed.
  EXPECT_TRUE(Near(ReadBack()[30 * kSize + 30], {0, 255, 255, 255}, 0));
}

TEST_F(ShaderTest, VertexShaderFeedsTheFixedFunctionStages) {
  dev()->SetVertexDeclaration(declaration_.Get());
  dev()->SetVertexShader(vertexShader_.Get());
  dev()->SetTexture(0, texture_.Get());
  // No pixel shader is bound, so oT0 supplies the coordinates for stage 0 and oD0 arrives as its
  // diffuse argument.
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev()->BeginScene();
  DrawClipQuad();
  dev()->EndScene();
  // texel * (0.25, 0.5, 0.75, 1)
  EXPECT_TRUE(Near(ReadBack()[10 * kSize + 50], {32, 32, 24, 255}, 1));
}

TEST_F(ShaderTest, FixedVertexProcessingFeedsAPixelShader) {
  // The effect path: Camera2D world-view-projection by the device, colour from the shader.
  ShaderCode ps{ShaderStage::Pixel, R"(
vec4 ps_main() {
  return ps_c[0] + texture(s3, v_texcoord0.xy);  // nothing on stage 3: reads (0, 0, 0, 1)
}
)", 0x1, "effect ps"};
  ComPtr<IDirect3DPixelShader9> shader;
  ASSERT_EQ(dev()->CreatePixelShader(&ps, shader.Put()), D3D_OK);
  // The negative alpha makes the unbound sampler visible: -0.5 + 1 gives 0.5, or 128, whereas a
  // sampled alpha of 0 would clamp to 0.
  const float c0[4] = {0.2f, 0.4f, 0.6f, -0.5f};
  dev()->SetPixelShaderConstantF(0, c0, 1);
  dev()->SetPixelShader(shader.Get());
  dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
  SetCamera2D(dev(), kSize, kSize);
  // Corners run from 8 to 24 in pixels. Pixel (16, 16) lies inside and (30, 30) outside, so the
  // two checks below test the transform as well as the colour.
  XyzTex q[4] = {{8, 8, 0, 0, 0}, {24, 8, 0, 1, 0}, {8, 24, 0, 0, 1}, {24, 24, 0, 1, 1}};
  dev()->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  dev()->BeginScene();
  ASSERT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(XyzTex)), D3D_OK);
  dev()->EndScene();
  auto px = ReadBack();
  EXPECT_TRUE(Near(px[16 * kSize + 16], {51, 102, 153, 128}, 1));
  EXPECT_EQ(px[30 * kSize + 30], 0xFF000000u);
}

TEST_F(ShaderTest, SettingAnFvfReturnsToFixedFunctionVertexProcessing) {
  // The flame leaves its vertex shader bound; the next layer only sets its FVF.
  dev()->SetVertexDeclaration(declaration_.Get());
  dev()->SetVertexShader(vertexShader_.Get());
  SelectDiffuse(dev());
  dev()->BeginScene();
  // If the vertex shader still ran, these pixel positions would be taken as clip space and the
  // quad would land elsewhere.
  DrawScreenQuad(8, 8, 16, 16, 0xFF00FF00);  // sets XYZRHW|DIFFUSE|TEX1
  dev()->EndScene();
  ComPtr<IDirect3DVertexShader9> bound;
  dev()->GetVertexShader(bound.Put());
  EXPECT_FALSE(bound);
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(CoveredBox(ReadBack(), 0xFF00FF00), (Box{8, 8, 16, 16}));
}

TEST_F(ShaderTest, ShaderObjectsRejectTheWrongStageAndBrokenCodeDrawsNothing) {
  ShaderCode ps{ShaderStage::Pixel, kPixelBody, 0x1, "ps"};
  ComPtr<IDirect3DVertexShader9> wrong;
  EXPECT_EQ(dev()->CreateVertexShader(&ps, wrong.Put()), D3DERR_INVALIDCALL);
  ShaderCode broken{ShaderStage::Vertex, "void vs_main() { this is not glsl }", 0xFF, "broken"};
  ComPtr<IDirect3DVertexShader9> shader;
  // Creation succeeds even though the body cannot compile; the failure is reported by the draw
  // call instead.
  ASSERT_EQ(dev()->CreateVertexShader(&broken, shader.Put()), D3D_OK);
  dev()->SetVertexDeclaration(declaration_.Get());
  dev()->SetVertexShader(shader.Get());
  dev()->BeginScene();
  // The quad is spelled out because DrawClipQuad asserts D3D_OK, and this draw is expected to
  // fail.
  XyzTex q[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
  EXPECT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(XyzTex)), D3DERR_INVALIDCALL);
  dev()->EndScene();
  // A full-target quad would have covered this pixel, so the untouched background shows that the
  // failed draw left no output.
  EXPECT_EQ(ReadBack()[100], 0xFF000000u);
}

}  // namespace
}  // namespace vellumine::d3d9::testing
