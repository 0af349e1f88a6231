// Effects in our text format: a two-pass effect drawn on llvmpipe, state save and restore,
// parameter handles, and refused texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/platform_d3dx9/gl_fixture.h"

namespace vellumine::d3d9 {
namespace {

// Pass 0 copies the scene shifted by Offset and scaled by Strength; pass 1 blends a tint over
// it with the pass's own blend states.
const char kTwoPassEffect[] = R"(
// two passes over the picture quad
float2 Offset;
float Strength = 1.0;
float4 Tint = {0.0, 0.0, 1.0, 0.25};
float4x4 Unused;
texture SceneTex;

sampler Scene { Texture = SceneTex; MinFilter = Linear; MagFilter = Linear;
                AddressU = Clamp; AddressV = Clamp; }

pixelshader Copy {
  vec4 ps_main() {
    /* braces inside comments { do not end the block */
    return vec4(texture(Scene, v_texcoord0.xy + Offset).rgb * Strength, 1.0);
  }
}

pixelshader Overlay {
  vec4 ps_main() { return Tint; }
}

technique Main {
  pass Copy { PixelShader = Copy; VertexShader = null; AlphaBlendEnable = false; CullMode = None; }
  pass { PixelShader = Overlay; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
}
technique Other { pass { AlphaBlendEnable = false; } }
)";

// Drops the HRESULT: callers learn of a failure from the empty pointer. The text goes in by
// length, so it needs no terminator. errorText, when given, is overwritten even on success, with
// "" if the compiler left no message.
ComPtr<ID3DXEffect> MakeEffect(IDirect3DDevice9* device, const std::string& text, std::string* errorText = nullptr) {
  ComPtr<ID3DXEffect> effect;
  ComPtr<ID3DXBuffer> errors;
  D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, nullptr, effect.Put(),
                   errors.Put());
  if (errorText) *errorText = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
  return effect;
}

using EffectTest = test::GLDeviceTest;

// Runs technique Main from Begin to End over device states chosen beforehand to differ from those
// its passes set, so a missing restore shows up as a changed value. The picture is checked last,
// against a formula for both passes together.
TEST_F(EffectTest, TwoPassesDrawOverTheFixedFunctionQuadAndRestoreTheStates) {
  std::string error;
  ComPtr<ID3DXEffect> effect = MakeEffect(device_.Get(), kTwoPassEffect, &error);
  ASSERT_TRUE(effect) << error;

  // Red is 4x and green 4y, so the last texel holds 63 * 4 = 252 and neither channel overflows its
  // byte.
  ComPtr<IDirect3DTexture9> scene = MakeTexture(64, 64, [](UINT x, UINT y) { return 0xFF000000u | (x * 4) << 16 | (y * 4) << 8; });
  // Stands for whatever was bound before the effect; the check after End compares the pointer, not
  // the colour.
  ComPtr<IDirect3DTexture9> marker = MakeTexture(1, 1, [](UINT, UINT) { return 0xFF123456u; });
  // Camera2D: positions in pixels through world, view and projection.
  D3DXMATRIX identity, view, projection;
  const D3DXVECTOR3 eye(0, 0, -1), at(0, 0, 0), up(0, 1, 0);
  device_->SetTransform(D3DTS_WORLD, D3DXMatrixIdentity(&identity));
  device_->SetTransform(D3DTS_VIEW, D3DXMatrixLookAtLH(&view, &eye, &at, &up));
  device_->SetTransform(D3DTS_PROJECTION, D3DXMatrixOrthoOffCenterLH(&projection, 0, 64, 64, 0, -5000, 5000));
  // Both passes draw the same quad at the same depth, so the second must not depend on a depth
  // comparison.
  device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  // States the effect changes, to be found again after End.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  // The quad's first triangle runs clockwise on screen, so this mode would cull it. Pass 0
  // switches to None, and pass 1 names no cull mode, so its tint appears only if the state from
  // pass 0 carries over into it.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
  device_->SetTexture(0, marker.Get());
  // Any write to register c0 that is not undone by End would replace these nines.
  const float sentinel[4] = {9, 9, 9, 9};
  device_->SetPixelShaderConstantF(0, sentinel, 1);

  ASSERT_EQ(effect->SetTechnique("Main"), D3D_OK);
  const D3DXHANDLE offset = effect->GetParameterByName(nullptr, "Offset");
  ASSERT_NE(offset, nullptr);
  // An eighth of the texture, or 8 of its 64 texels, to the right.
  const float shift[2] = {0.125f, 0};
  EXPECT_EQ(effect->SetFloatArray(offset, shift, 2), D3D_OK);
  // Replaces the declared default of 1.0, so the halved gradient also proves that a set value
  // reaches the shader. This one goes by name, where Offset went by handle.
  EXPECT_EQ(effect->SetFloat("Strength", 0.5f), D3D_OK);
  EXPECT_EQ(effect->SetTexture("SceneTex", scene.Get()), D3D_OK);

  // Five floats a vertex, position then texture coordinate, which matches the vertex format below
  // and the stride of 20 bytes in the draw call.
  const float quad[4][5] = {{0, 0, 0, 0, 0}, {64, 0, 0, 1, 0}, {0, 64, 0, 0, 1}, {64, 64, 0, 1, 1}};
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  UINT passes = 0;
  // Flags of 0 ask Begin to save the device state that End puts back, which the checks below rely
  // on.
  ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(passes, 2u);
  for (UINT p = 0; p < passes; ++p) {
    ASSERT_EQ(effect->BeginPass(p), D3D_OK);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 20);
    effect->EndPass();
  }
  ASSERT_EQ(effect->End(), D3D_OK);
  device_->EndScene();

  DWORD value = 0;
  device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, DWORD{FALSE});
  device_->GetRenderState(D3DRS_SRCBLEND, &value);
  EXPECT_EQ(value, DWORD{D3DBLEND_ONE});
  device_->GetRenderState(D3DRS_DESTBLEND, &value);
  EXPECT_EQ(value, DWORD{D3DBLEND_ZERO});
  device_->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, DWORD{D3DCULL_CW});
  device_->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
  EXPECT_EQ(value, DWORD{D3DTADDRESS_MIRROR});
  ComPtr<IDirect3DBaseTexture9> bound;
  device_->GetTexture(0, bound.Put());
  // GetTexture hands out the base interface, so the marker is cast to the same type before the
  // pointers are compared.
  EXPECT_EQ(bound.Get(), static_cast<IDirect3DBaseTexture9*>(marker.Get()));
  ComPtr<IDirect3DPixelShader9> pixelShader;
  device_->GetPixelShader(pixelShader.Put());
  // No pixel shader was set before Begin, so null is the value to be restored.
  EXPECT_FALSE(pixelShader);
  float constant[4] = {};
  device_->GetPixelShaderConstantF(0, constant, 1);
  EXPECT_EQ(constant[0], 9);

  // Pixel (x, y) has its centre on (x, y): u = x / 64. Pass 0: the gradient (red 256u - 2,
  // green 256v - 2, clamped to 0..252) at u + 0.125, halved. Pass 1: 0.25 of blue over 0.75 of
  // it; alpha 0.25 * 0.25 + 0.75 * 1.
  const std::vector<uint32_t> pixels = ReadBackBuffer();
  // Steps of 3 still reach both edges, 0 and 63, and so cover the clamped ends of the gradient.
  for (int y = 0; y < 64; y += 3)
    for (int x = 0; x < 64; x += 3) {
      const uint32_t got = pixels[y * 64 + x];
      // At x = 0 this is (32 - 2) * 0.5 * 0.75 = 11.25. The unclamped value is 4x + 30, so from x
      // = 56 on it is held at 252 and the result stays at 94.5.
      const double red = std::clamp(256.0 * (x / 64.0 + 0.125) - 2, 0.0, 252.0) * 0.5 * 0.75;
      const double green = std::clamp(256.0 * (y / 64.0) - 2, 0.0, 252.0) * 0.5 * 0.75;
      EXPECT_NEAR(Channel(got, 16), red, 2.0) << x << "," << y;
      EXPECT_NEAR(Channel(got, 8), green, 2.0) << x << "," << y;
      // Pass 0 leaves blue at 0, so all of it comes from the tint: 63.75.
      EXPECT_NEAR(Channel(got, 0), 0.25 * 255, 2.0) << x << "," << y;
      EXPECT_NEAR(Channel(got, 24), (0.0625 + 0.75) * 255, 2.0) << x << "," << y;
    }
}

// Works on one effect from top to bottom, so later steps depend on earlier ones: the kept w comes
// from the declared default, and the pass counts come from the technique selected just before.
TEST_F(EffectTest, ParametersByHandleAndByName) {
  ComPtr<ID3DXEffect> effect = MakeEffect(device_.Get(), kTwoPassEffect);
  ASSERT_TRUE(effect);
  const D3DXHANDLE tint = effect->GetParameterByName(nullptr, "Tint");
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ(effect->GetParameterByName(nullptr, "tint"), nullptr);  // names keep their case
  EXPECT_EQ(effect->GetParameterByName(nullptr, "Missing"), nullptr);
  D3DXVECTOR4 v;
  ASSERT_EQ(effect->GetVector(tint, &v), D3D_OK);  // the declared default
  EXPECT_EQ(v.z, 1.0f);
  EXPECT_EQ(v.w, 0.25f);
  const float three[3] = {0.5f, 0.6f, 0.7f};
  // The size is in bytes: 12 of them cover x, y and z, and w keeps its 0.25.
  EXPECT_EQ(effect->SetValue("Tint", three, sizeof three), D3D_OK);  // a shorter value keeps w
  ASSERT_EQ(effect->GetVector("Tint", &v), D3D_OK);
  EXPECT_EQ(v.x, 0.5f);
  EXPECT_EQ(v.w, 0.25f);
  const float many[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(effect->SetFloatArray("Offset", many, 6), D3D_OK);  // extra values are ignored
  float offset[2] = {};
  EXPECT_EQ(effect->GetFloatArray("Offset", offset, 2), D3D_OK);
  EXPECT_EQ(offset[1], 2.0f);
  D3DXMATRIX m, back;
  // A translation is not symmetric, so a matrix that came back transposed would not compare equal.
  D3DXMatrixTranslation(&m, 1, 2, 3);
  EXPECT_EQ(effect->SetMatrix("Unused", &m), D3D_OK);
  EXPECT_EQ(effect->GetMatrix("Unused", &back), D3D_OK);
  EXPECT_EQ(back, m);
  EXPECT_EQ(effect->SetFloat("SceneTex", 1.0f), D3DERR_INVALIDCALL);  // not a number
  EXPECT_EQ(effect->SetTexture("Tint", nullptr), D3DERR_INVALIDCALL);  // not a texture
  // Null is a valid value for a texture parameter; it is the kind of parameter that decides the
  // refusal above.
  EXPECT_EQ(effect->SetTexture("SceneTex", nullptr), D3D_OK);
  EXPECT_EQ(effect->SetTechnique("Missing"), D3DERR_INVALIDCALL);
  const D3DXHANDLE other = effect->GetTechniqueByName("Other");
  ASSERT_EQ(effect->SetTechnique(other), D3D_OK);
  // The handle is compared as a C string, so it must point at the technique's name.
  EXPECT_STREQ(effect->GetCurrentTechnique(), "Other");
  // Pass 0 exists in this technique, so the refusal can only come from the missing Begin.
  EXPECT_EQ(effect->BeginPass(0), D3DERR_INVALIDCALL);  // outside Begin
  UINT passes = 0;
  ASSERT_EQ(effect->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
  EXPECT_EQ(passes, 1u);
  // Passes count from 0, so an index equal to the count is the first one out of range.
  EXPECT_EQ(effect->BeginPass(1), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->OnLostDevice(), D3D_OK);  // a lost device ends the Begin as well
  EXPECT_EQ(effect->OnResetDevice(), D3D_OK);
  // No End was called since the previous Begin, so success here shows that OnLostDevice closed it.
  EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
  EXPECT_EQ(effect->End(), D3D_OK);
}

// Compiles one faulty text after another and checks both the refusal and the message. Failures in
// the loop are non-fatal and carry the case's name, so one bad case does not hide the rest.
TEST_F(EffectTest, BadTextsGiveNoEffectAndOneLine) {
  const std::string shader = "pixelshader P { vec4 ps_main() { return vec4(1.0); } }\n";
  const struct {
    const char* name;
    std::string text;
    const char* expected;  // start of the message
  } cases[] = {
      {"empty", "", "line 1: the effect has no technique"},
      {"unknown declaration", "color Tint;\n", "line 1: unknown declaration"},
      {"no technique", shader, "line 2: the effect has no technique"},
      {"technique without pass", shader + "technique T { }\n", "line 2: technique 'T' has no pass"},
      {"unknown shader", "technique T { pass { PixelShader = Q; } }", "line 1: pass 'P0' of 'T' names no pixel shader"},
      {"vertex shader as pixel shader",
       "vertexshader V { void vs_main() {} }\ntechnique T { pass { PixelShader = V; } }", "line 2"},
      {"unknown state", shader + "technique T { pass { Fog = true; } }", "line 2: unknown pass state 'Fog'"},
      {"bad state value", shader + "technique T { pass { CullMode = Sideways; } }", "line 2: bad value 'Sideways'"},
      {"sampler on a float", "float F;\nsampler S { Texture = F; }\n" + shader + "technique T { pass { } }",
       "line 4: sampler 'S' names 'F'"},
      {"declared twice", "float A;\nfloat2 A;\n", "line 2: 'A' is declared twice"},
      {"shader never closes", "pixelshader P { vec4 ps_main() {\n", "line 2: block never closes"},
      {"shader without entry", "pixelshader P { void main() {} }\n", "line 1: shader 'P' does not define ps_main"},
      {"missing semicolon", "float A = 1.0\nfloat B;\n", "line 2: expected ';'"},
      {"too many values", "float2 A = {1, 2, 3};\n", "line 1: expected '}'"},
      {"comment never ends", "/* float A;\n", "line 1: comment never ends"},
  };
  for (const auto& c : cases) {
    std::string error;
    ComPtr<ID3DXEffect> effect = MakeEffect(device_.Get(), c.text, &error);
    EXPECT_FALSE(effect) << c.name;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; an empty message gives npos and fails.
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.name << ": " << error;
    // Even a trailing newline counts as a second line here.
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace vellumine::d3d9
