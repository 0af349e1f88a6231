// The layer's own effect files: each creates, offers the techniques and parameters its users
// set (with the kinds they set them as), and draws with a null mask.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/platform_d3dx9/gl_fixture.h"

namespace vellumine::d3d9 {
namespace {

// Reads effect texts from the source tree, compiles them on the off-screen device and holds each
// to its row in one table. A row drives two steps in a fixed order: its parameters are looked up,
// set and read back, then its techniques draw a quad over a fresh clear. The values set in the
// first step stay in the effect, so they are what the draws use. Camera, render states and vertex
// format are set once on the device, before the loop over the rows.
struct Parameter {
  const char* name;
  int floats;  // 0 for a texture
};

struct EffectFile {
  const char* file;
  std::vector<const char*> techniques;
  std::vector<Parameter> parameters;
};

const std::vector<Parameter> kBase = {{"Scale", 2}, {"Mask", 0}, {"Background", 0}};

// Takes the list by value, so the shared entries go onto the end of a private copy and kBase stays
// as it is. In the pattern.fx row both "Scale" and "scale" result, which are two parameters
// because lookup respects case.
std::vector<Parameter> WithBase(std::vector<Parameter> own) {
  own.insert(own.end(), kBase.begin(), kBase.end());
  return own;
}

using EffectFilesTest = test::GLDeviceTest;

TEST_F(EffectFilesTest, EachFileKeepsItsContractAndDraws) {
  const std::vector<const char*> mainPair = {"Main", "MainFX"};
  const EffectFile files[] = {
      {"haze.fx", {"BumpmapDistortLow2"}, {{"stenght", 1}, {"Offset", 2}, {"bump_scale", 2}, {"SceneTex", 0}, {"Bumpmap", 0}}},
      {"water.fx", mainPair, WithBase({{"BumpMap", 0}, {"BampTrans", 4}, {"P1", 3}, {"P2", 3}, {"Time", 1},
                                       {"Direction1", 2}, {"Direction2", 2}, {"Shadows", 1}, {"Vhalf", 3}, {"Color", 3}})},
      {"waves.fx", mainPair, WithBase({{"direction", 2}, {"direction_n", 2}, {"frequency", 1}, {"amplitude", 1}, {"time", 1}})},
      {"underwater.fx", mainPair, WithBase({{"frequency", 2}, {"amplitude", 1}, {"time", 1}})},
      {"light.fx", mainPair, WithBase({{"multiplier", 1}})},
      {"pattern.fx", mainPair, WithBase({{"Pattern", 0}, {"scale", 2}, {"offset", 2}, {"coord_transf", 4}})},
      {"background_copy.fx", mainPair, WithBase({{"offset", 2}})},
  };
  ComPtr<IDirect3DTexture9> grey = MakeTexture(4, 4, [](UINT, UINT) { return 0xFF808080u; });
  ComPtr<IDirect3DTexture9> white = MakeTexture(1, 1, [](UINT, UINT) { return 0xFFFFFFFFu; });
  D3DXMATRIX identity, view, projection;
  const D3DXVECTOR3 eye(0, 0, -1), at(0, 0, 0), up(0, 1, 0);
  device_->SetTransform(D3DTS_WORLD, D3DXMatrixIdentity(&identity));
  device_->SetTransform(D3DTS_VIEW, D3DXMatrixLookAtLH(&view, &eye, &at, &up));
  // With bottom 64 and top 0, y runs downwards and one unit is one pixel. The eye at z = -1 puts
  // the quad at view depth 1, well inside -5000 to 5000.
  device_->SetTransform(D3DTS_PROJECTION, D3DXMatrixOrthoOffCenterLH(&projection, 0, 64, 64, 0, -5000, 5000));
  device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  const float quad[4][5] = {{0, 0, 0, 0, 0}, {64, 0, 0, 1, 0}, {0, 64, 0, 0, 1}, {64, 64, 0, 1, 1}};

  for (const EffectFile& f : files) {
    SCOPED_TRACE(f.file);
    std::ifstream in(std::filesystem::path(VELLUMINE_SOURCE_DIR) / "resources/effects" / f.file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that did not open also gives an empty text, so this catches a wrong path before the
    // compiler sees it.
    ASSERT_FALSE(text.empty());
    ComPtr<ID3DXEffect> effect;
    ComPtr<ID3DXBuffer> errors;
    ASSERT_EQ(D3DXCreateEffect(device_.Get(), text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, nullptr,
                               effect.Put(), errors.Put()),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    for (const Parameter& p : f.parameters) {
      ASSERT_NE(effect->GetParameterByName(nullptr, p.name), nullptr) << p.name;
      if (p.floats == 0) {
        EXPECT_EQ(effect->SetTexture(p.name, grey.Get()), D3D_OK) << p.name;
      } else {
        // These are exact in binary floating point, so the comparison after the round trip can be
        // for equality.
        const float values[4] = {0.5f, 0.25f, 0.125f, 1.0f};
        EXPECT_EQ(effect->SetFloatArray(p.name, values, p.floats), D3D_OK) << p.name;
        float back[4] = {};
        effect->GetFloatArray(p.name, back, 4);
        // Success from SetFloatArray does not prove the size, since surplus values are ignored.
        // The last component does: for a 3-float entry back[2] must be 0.125, while a float2 would
        // leave it at the initial 0.
        EXPECT_EQ(back[p.floats - 1], values[p.floats - 1]) << p.name << " is smaller than it should be";
      }
    }
    // A white mask, as the effect layers hand one when the document has none: everywhere.
    if (effect->GetParameterByName(nullptr, "Mask")) effect->SetTexture("Mask", white.Get());
    for (const char* technique : f.techniques) {
      SCOPED_TRACE(technique);
      ASSERT_EQ(effect->SetTechnique(technique), D3D_OK);
      device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FF, 1.0f, 0);
      device_->BeginScene();
      UINT passes = 0;
      ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
      for (UINT p = 0; p < passes; ++p) {
        effect->BeginPass(p);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 20);
        effect->EndPass();
      }
      effect->End();
      device_->EndScene();
      // Whatever the effect does to a grey picture, the magenta clear colour is gone.
      const uint32_t centre = ReadBackBuffer()[32 * kSize + 32];
      // The mask drops alpha, so a draw that changed nothing but alpha still fails here.
      EXPECT_NE(centre & 0xFFFFFF, 0xFF00FFu) << std::hex << centre;
    }
  }
}

}  // namespace
}  // namespace vellumine::d3d9
