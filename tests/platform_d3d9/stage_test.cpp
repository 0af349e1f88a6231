// Texture stage operations and arguments, texture formats as samplers read them, and the
// generated shaders against the CPU model over random state combinations.
#include <random>

#include "tests/platform_d3d9/cpu_model.h"
#include "tests/platform_d3d9/device_fixture.h"

namespace vellumine::d3d9::testing {
namespace {

// Texel T, diffuse D and texture factor F of the table below.
constexpr D3DCOLOR kTexel = 0x804080C0;    // a 128, r 64, g 128, b 192
// Full blue makes one channel test two things: modulating leaves the texel's 192 unchanged, while
// adding overflows and must saturate at 255.
constexpr D3DCOLOR kDiffuse = 0x608020FF;  // a 96, r 128, g 32, b 255
constexpr D3DCOLOR kFactor = 0x40102030;   // a 64, r 16, g 32, b 48

// One table row. The defaulted fields at the end let most rows stop after the expected colour,
// with a texture bound, a vertex colour present and stage 1 off.
struct StageCase {
  const char* name;
  // Rows put 0 in an argument that the chosen operation does not read, such as argument 2 of
  // SELECTARG1.
  DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
  Rgba expected;  // worked out from the stage equations with T, D and F
  bool bindTexture = true;
  bool vertexDiffuse = true;
  // The default arguments are already CURRENT and TFACTOR, so a row turns on the second stage by
  // naming its operation alone. Stage 1 has no alpha fields because its alpha operation is left at
  // the Direct3D default, disabled.
  DWORD stage1ColorOp = D3DTOP_DISABLE, stage1Arg1 = D3DTA_CURRENT, stage1Arg2 = D3DTA_TFACTOR;
};

// Results are clamped after the whole operation. Modulate2x gives red 2*64*128/255 = 64, while
// blue 2*192 = 384 becomes 255. BlendDiffuseAlpha gives red 64*96/255 + 16*159/255 = 24.1 + 10.0 =
// 34. A missing texture makes the stage pass its current colour, which at stage 0 is the diffuse.
const StageCase kStageCases[] = {
    {"SelectTexture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, {64, 128, 192, 128}},
    {"SelectDiffuse", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, {128, 32, 255, 96}},
    // 64*128/255, 128*32/255, 192*255/255; 128*96/255
    {"Modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, {32, 16, 192, 48}},
    {"Modulate2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, {64, 32, 255, 96}},
    {"AddSaturates", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, {192, 160, 255, 224}},
    {"SubtractClampsAtZero", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, {0, 96, 0, 32}},
    // 64 + 128 - 127.5 ...
    {"AddSigned", D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, {65, 33, 255, 97}},
    {"SelectFactor", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, {16, 32, 48, 64}},
    {"Complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, 0, {191, 127, 63, 127}},
    {"AlphaReplicate", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, {128, 128, 128, 96}},
    // T * 96/255 + F * (1 - 96/255)
    {"BlendDiffuseAlpha", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, {34, 68, 102, 64}},
    // D * 128/255 + F * (1 - 128/255); alpha 96*64/255
    {"BlendTextureAlpha", D3DTOP_BLENDTEXTUREALPHA, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, {72, 32, 152, 24}},
    {"DisabledStageZeroGivesDiffuse", D3DTOP_DISABLE, D3DTA_TEXTURE, 0, D3DTOP_DISABLE, D3DTA_TEXTURE, 0, {128, 32, 255, 96}},
    {"AlphaDisablePassesDiffuseAlpha", D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_DISABLE, D3DTA_TEXTURE, 0, {64, 128, 192, 96}},
    {"MissingTexturePassesCurrent", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, {128, 32, 255, 96}, false},
    {"MissingDiffuseIsWhite", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, {64, 128, 192, 128}, true, false},
    // Stage 1 multiplies stage 0's texture by F; alpha stays stage 0's: 64*16/255, 128*32/255, 192*48/255
    {"SecondStageModulatesCurrent", D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, {4, 16, 36, 128}, true, true, D3DTOP_MODULATE},
};

class StageOps : public DeviceTest, public ::testing::WithParamInterface<StageCase> {};

// Sets every stage value from the row, draws one quad over the target and compares two pixels. The
// stage equations use constant inputs, so all covered pixels should agree.
TEST_P(StageOps, FullScreenQuadMatchesTheStageEquation) {
  const StageCase& c = GetParam();
  auto texture = MakeTexture(1, 1, {kTexel});
  dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev()->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
  // Null has to be set explicitly for the missing-texture row, which still names D3DTA_TEXTURE as
  // an argument.
  dev()->SetTexture(0, c.bindTexture ? texture.Get() : nullptr);
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG1, c.colorArg1);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG2, c.colorArg2);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg1);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.alphaArg2);
  // A disabled colour operation here ends the cascade, so stage 0's result is final in all rows
  // but the last.
  dev()->SetTextureStageState(1, D3DTSS_COLOROP, c.stage1ColorOp);
  dev()->SetTextureStageState(1, D3DTSS_COLORARG1, c.stage1Arg1);
  dev()->SetTextureStageState(1, D3DTSS_COLORARG2, c.stage1Arg2);
  ASSERT_EQ(dev()->BeginScene(), D3D_OK);
  if (c.vertexDiffuse) {
    DrawScreenQuad(0, 0, kSize, kSize, kDiffuse);
  } else {
    // Direct3D 9 puts pixel centres at whole coordinates, so edges at -0.5 and 63.5 cover exactly
    // pixels 0 to 63. The struct has no colour member, which is what makes the device supply the
    // default diffuse.
    struct V {
      float x, y, z, rhw, u, v;
    } q[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {63.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 63.5f, 0, 1, 0, 1}, {63.5f, 63.5f, 0, 1, 1, 1}};
    dev()->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
  }
  dev()->EndScene();
  auto px = ReadBack();
  // The corner pixel would be the first to go missing if the half-pixel offset were lost; the
  // second one lies well inside the quad.
  EXPECT_TRUE(Near(px[0], c.expected, 1));
  EXPECT_TRUE(Near(px[33 * kSize + 40], c.expected, 1));
}

// The row name becomes the test name, so it must be unique in the table and use only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, StageOps, ::testing::ValuesIn(kStageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a sampler returns for each texture format.
struct FormatCase {
  const char* name;
  D3DFORMAT format;
  std::vector<uint8_t> bytes;  // one texel as stored
  Rgba expected;
};

class TextureFormats : public DeviceTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(TextureFormats, SampleAsDirect3DReadsThem) {
  const FormatCase& c = GetParam();
  ComPtr<IDirect3DTexture9> t;
  ASSERT_EQ(dev()->CreateTexture(1, 1, 1, 0, c.format, D3DPOOL_MANAGED, t.Put()), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // The texture has a single row of texels or blocks, so the bytes can be copied in one go without
  // using the pitch. For DXT1 this is a full 8-byte block, although the texture measures 1 by 1.
  std::memcpy(locked.pBits, c.bytes.data(), c.bytes.size());
  t->UnlockRect(0);
  dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev()->SetTexture(0, t.Get());
  // Only the operations are set, because argument 1 defaults to the texture for both colour and
  // alpha in stage 0. The sampled value then reaches the target unchanged.
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev()->BeginScene();
  DrawScreenQuad(0, 0, kSize, kSize, 0xFFFFFFFF);
  dev()->EndScene();
  EXPECT_TRUE(Near(ReadBack()[5 * kSize + 7], c.expected, 1));
}

// Bytes are in memory order, lowest first: 0x30, 0x20, 0x10, 0x40 reads as 0x40102030, so red is
// 16 and alpha 64. For V16U16, 0x4000 is 16384/32767 = 0.5, or 128, and 0x8001 is -32767, or -1,
// which the target clamps to 0. In the DXT1 block colour 0 is greater than colour 1, which selects
// the opaque four-colour mode.
INSTANTIATE_TEST_SUITE_P(
    Table, TextureFormats,
    ::testing::Values(FormatCase{"A8R8G8B8", D3DFMT_A8R8G8B8, {0x30, 0x20, 0x10, 0x40}, {16, 32, 48, 64}},
                      FormatCase{"X8R8G8B8ReadsOpaque", D3DFMT_X8R8G8B8, {0x30, 0x20, 0x10, 0x00}, {16, 32, 48, 255}},
                      FormatCase{"A8ReadsBlackWithAlpha", D3DFMT_A8, {0x80}, {0, 0, 0, 128}},
                      // 0xF800 = pure red in 5:6:5
                      FormatCase{"R5G6B5", D3DFMT_R5G6B5, {0x00, 0xF8}, {255, 0, 0, 255}},
                      // du = +0.5 (16384), dv = -1 (-32767): signed, blue and alpha 1
                      FormatCase{"V16U16IsSigned", D3DFMT_V16U16, {0x00, 0x40, 0x01, 0x80}, {128, 0, 255, 255}},
                      FormatCase{"L8", D3DFMT_L8, {0x33}, {51, 51, 51, 255}},
                      // One DXT1 block: colour 0 pure red, every texel index 0.
                      FormatCase{"Dxt1", D3DFMT_DXT1, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, {255, 0, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- random state combinations against the CPU model -------------------------------------------

struct LitVertex {
  float x, y, z, nx, ny, nz;
  D3DCOLOR color;
  float u, v;
};
// Position and normal take 24 bytes, the colour 4 and the uv 8. The FVF used for drawing implies
// this exact packed order, so padding or a reordered member would feed wrong data to the device.
static_assert(sizeof(LitVertex) == 36);

// Everything that both the device and the CPU model need for one cell. It is kept until the frame
// is read back, because the comparison happens after all cells are drawn.
struct Combination {
  model::Stage stages[2];
  D3DCOLOR diffuse, tfactor, destination;
  bool lighting, specularEnable, blend;
  DWORD srcBlend, destBlend;
  model::Vec3 normal, lightDirection;
  D3DLIGHT9 light;
  D3DMATERIAL9 material;
};

class RandomCombinations : public DeviceTest {
 protected:
  // The fixed seed repeats the same sequence on each run with a given standard library, so a
  // reported combination number can be found again. Adding, removing or reordering random calls
  // changes every combination that follows.
  std::mt19937 rng{20260613};
  // Repeating a value in the list raises its odds. The list must not be empty, since size() - 1
  // would wrap around.
  template <class T>
  T Pick(std::initializer_list<T> values) {
    return *(values.begin() + std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng));
  }
  float Unit() { return std::uniform_real_distribution<float>(0, 1)(rng); }
  D3DCOLOR Argb() { return std::uniform_int_distribution<uint32_t>()(rng); }
  // The texture and the diffuse each have 2 chances in 7. Three of the five modifier choices are
  // zero, so about 60% of arguments are plain. The modifier bits lie above the source selector, so
  // OR combines them without disturbing it.
  DWORD RandomArg() {
    DWORD a = Pick<DWORD>({D3DTA_TEXTURE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTA_TFACTOR,
                           D3DTA_SPECULAR});
    return a | Pick<DWORD>({0, 0, 0, D3DTA_COMPLEMENT, D3DTA_ALPHAREPLICATE});
  }
  // Z is zero or negative, so the normal leans back towards the eye at the origin while the quads
  // lie at positive z.
  model::Vec3 Direction() {
    return model::Normalize({Unit() * 2 - 1, Unit() * 2 - 1, -Unit()});
  }
  model::Color Value(D3DCOLORVALUE v) { return {v.r, v.g, v.b, v.a}; }
  D3DCOLORVALUE RandomValue() { return {Unit(), Unit(), Unit(), Unit()}; }

  // Fills everything but the two texels, which the test adds once it knows the cell.
  Combination Make() {
    Combination c{};
    for (int s = 0; s < 2; ++s) {
      auto& st = c.stages[s];
      // Stage 1 draws from a shorter list in which DISABLE has 2 chances in 7, so a fair share of
      // the combinations tests stage 0 on its own.
      st.colorOp = s == 1 ? Pick<DWORD>({D3DTOP_DISABLE, D3DTOP_DISABLE, D3DTOP_SELECTARG1, D3DTOP_MODULATE,
                                         D3DTOP_ADD, D3DTOP_SUBTRACT, D3DTOP_BLENDCURRENTALPHA})
                          : Pick<DWORD>({D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE,
                                         D3DTOP_MODULATE, D3DTOP_MODULATE2X, D3DTOP_MODULATE4X, D3DTOP_ADD,
                                         D3DTOP_ADDSIGNED, D3DTOP_ADDSIGNED2X, D3DTOP_SUBTRACT, D3DTOP_ADDSMOOTH,
                                         D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_BLENDTEXTUREALPHA,
                                         D3DTOP_BLENDFACTORALPHA, D3DTOP_MODULATEALPHA_ADDCOLOR});
      st.colorArg1 = RandomArg();
      st.colorArg2 = RandomArg();
      st.alphaOp = Pick<DWORD>({D3DTOP_DISABLE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2,
                                D3DTOP_MODULATE, D3DTOP_ADD, D3DTOP_SUBTRACT});
      // Replicating alpha has no effect on an argument that is already alpha, so the flag is
      // masked off; the source and any complement bit survive.
      st.alphaArg1 = RandomArg() & ~D3DTA_ALPHAREPLICATE;
      st.alphaArg2 = RandomArg() & ~D3DTA_ALPHAREPLICATE;
      // About one stage in five has no texture, which also exercises texture arguments with
      // nothing bound.
      st.hasTexture = Unit() < 0.8f;
    }
    c.diffuse = Argb();
    c.tfactor = Argb();
    c.destination = Argb();
    c.lighting = Unit() < 0.4f;
    c.specularEnable = Unit() < 0.5f;
    c.blend = Unit() < 0.6f;
    c.srcBlend = Pick<DWORD>({D3DBLEND_SRCALPHA, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_DESTCOLOR,
                              D3DBLEND_INVDESTALPHA, D3DBLEND_SRCCOLOR});
    c.destBlend = Pick<DWORD>({D3DBLEND_INVSRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ZERO,
                               D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLEND_DESTALPHA});
    c.normal = Direction();
    // Unlike the normal, the light may point either way along z, so some surfaces are lit from
    // behind.
    c.lightDirection = model::Normalize({Unit() * 2 - 1, Unit() * 2 - 1, Unit() * 2 - 1});
    c.light = D3DLIGHT9{};
    c.light.Type = D3DLIGHT_DIRECTIONAL;
    c.light.Diffuse = RandomValue();
    c.light.Specular = RandomValue();
    c.light.Ambient = {Unit() * 0.3f, Unit() * 0.3f, Unit() * 0.3f, 0};
    // Unnormalised, as the scene code passes it.
    float scale = 0.5f + Unit() * 2;
    // The length lies between 0.5 and 2.5. The model receives the unit vector instead, so the two
    // agree only if the device normalises the direction.
    c.light.Direction = {c.lightDirection.x * scale, c.lightDirection.y * scale, c.lightDirection.z * scale};
    c.material.Diffuse = RandomValue();  // unused: the vertex colour is the diffuse material
    c.material.Ambient = RandomValue();
    c.material.Specular = RandomValue();
    c.material.Emissive = {Unit() * 0.2f, Unit() * 0.2f, Unit() * 0.2f, 0};
    c.material.Power = Pick<float>({1.0f, 4.0f, 10.0f, 40.0f});
    return c;
  }
};

// A 4-unit cell spans 0.0004 of this distance, so the model can use the eye vector of one pixel
// for the whole quad. It must stay below the projection's far limit of 20000.
constexpr float kDistance = 10000;  // quads lie far away, so the eye vector is constant across each

// Gives each random combination its own small cell, draws a frame of them, then recomputes each
// cell with the CPU model and compares one pixel.
TEST_F(RandomCombinations, GeneratedShadersAgreeWithTheModel) {
  // With a 64-pixel target this gives 16 cells per row, 256 per frame and 1024 in all. The 256
  // also has to match the 16 by 16 texels made for each texture.
  constexpr int kCell = 4, kPerRow = kSize / kCell, kPerFrame = kPerRow * kPerRow, kFrames = 4;
  int checked = 0, mismatches = 0;
  // Depth testing and culling are off, so a missing cell cannot be blamed on either.
  dev()->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // OrthoOffCenterLH(0, 64, 64, 0, 0, 20000): camera x, y are pixel coordinates.
  D3DMATRIX projection{};
  // X 0 maps to -1 and 64 to 1, y is flipped so that 0 is the top, and z 10000 becomes depth 0.5.
  projection._11 = 2.0f / kSize;
  projection._22 = -2.0f / kSize;
  projection._33 = 1.0f / 20000;
  projection._41 = -1;
  projection._42 = 1;
  projection._44 = 1;
  dev()->SetTransform(D3DTS_PROJECTION, &projection);
  // Stage 1 would by default read texture set 1, but these vertices carry a single set.
  dev()->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  for (int frame = 0; frame < kFrames; ++frame) {
    // Two textures with one random texel per cell; each cell's uv hits its own texel centre.
    std::vector<uint32_t> texels[2];
    for (auto& t : texels) {
      t.resize(16 * 16);
      for (auto& p : t) p = Argb();
    }
    auto tex0 = MakeTexture(16, 16, texels[0]), tex1 = MakeTexture(16, 16, texels[1]);
    std::vector<Combination> combos;
    // All cells share one scene with state changes between draws, so state left over from the
    // previous cell would show up as a mismatch.
    dev()->BeginScene();
    for (int i = 0; i < kPerFrame; ++i) {
      Combination c = Make();
      int cx = i % kPerRow, cy = i / kPerRow;
      for (int s = 0; s < 2; ++s) {
        // The texel is recorded even when no texture is bound; hasTexture tells the model whether
        // one was.
        c.stages[s].texel = model::FromArgb(texels[s][i]);
        dev()->SetTexture(DWORD(s), c.stages[s].hasTexture ? (s ? tex1.Get() : tex0.Get()) : nullptr);
        dev()->SetTextureStageState(s, D3DTSS_COLOROP, c.stages[s].colorOp);
        dev()->SetTextureStageState(s, D3DTSS_COLORARG1, c.stages[s].colorArg1);
        dev()->SetTextureStageState(s, D3DTSS_COLORARG2, c.stages[s].colorArg2);
        dev()->SetTextureStageState(s, D3DTSS_ALPHAOP, c.stages[s].alphaOp);
        dev()->SetTextureStageState(s, D3DTSS_ALPHAARG1, c.stages[s].alphaArg1);
        dev()->SetTextureStageState(s, D3DTSS_ALPHAARG2, c.stages[s].alphaArg2);
      }
      dev()->SetRenderState(D3DRS_TEXTUREFACTOR, c.tfactor);
      dev()->SetRenderState(D3DRS_LIGHTING, c.lighting);
      dev()->SetRenderState(D3DRS_SPECULARENABLE, c.specularEnable);
      dev()->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
      dev()->SetRenderState(D3DRS_SRCBLEND, c.srcBlend);
      dev()->SetRenderState(D3DRS_DESTBLEND, c.destBlend);
      dev()->SetLight(0, &c.light);
      dev()->LightEnable(0, TRUE);
      dev()->SetMaterial(&c.material);
      D3DRECT cell{cx * kCell, cy * kCell, cx * kCell + kCell, cy * kCell + kCell};
      // Clearing just this cell gives blending a known destination colour and leaves the
      // neighbouring cells intact.
      dev()->Clear(1, &cell, D3DCLEAR_TARGET, c.destination, 1.0f, 0);
      // All four corners share this uv. Cell 17 gets u = v = 1.5/16, the centre of texel (1, 1),
      // so filtering cannot mix in a neighbour.
      float u = (float(i % 16) + 0.5f) / 16, v = (float(i / 16) + 0.5f) / 16;
      // The half-pixel shift puts pixel centres inside the edges: cell column 1 runs from 3.5 to
      // 7.5 and covers pixels 4 to 7.
      float x0 = float(cx * kCell) - 0.5f, y0 = float(cy * kCell) - 0.5f, x1 = x0 + kCell, y1 = y0 + kCell;
      LitVertex q[4];
      float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
      for (int k = 0; k < 4; ++k)
        q[k] = {corners[k][0], corners[k][1], kDistance, c.normal.x, c.normal.y, c.normal.z, c.diffuse, u, v};
      dev()->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);
      ASSERT_EQ(dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(LitVertex)), D3D_OK);
      // Copied after the texels are filled in, so index i here matches cell i when the frame is
      // checked.
      combos.push_back(c);
    }
    dev()->EndScene();
    auto px = ReadBack();
    for (int i = 0; i < kPerFrame; ++i) {
      const Combination& c = combos[i];
      int cx = i % kPerRow, cy = i / kPerRow;
      // Two pixels in from the top-left corner keeps the sample off the cell's outer edges. Cell
      // 17 is read at (6, 6).
      int x = cx * kCell + 2, y = cy * kCell + 2;
      model::StageInputs in;
      in.tfactor = model::FromArgb(c.tfactor);
      if (c.lighting) {
        model::LightingInput li;
        li.normal = c.normal;
        // The light direction points away from the light, so it is negated to get the vector
        // towards it.
        li.toLight = model::Scale(c.lightDirection, -1);
        // The eye sits at the origin and the surface point is (x, y, kDistance), so the vector
        // back to the eye is that point negated.
        li.toEye = model::Normalize({-float(x), -float(y), -kDistance});
        li.lightDiffuse = Value(c.light.Diffuse);
        li.lightSpecular = Value(c.light.Specular);
        li.lightAmbient = Value(c.light.Ambient);
        li.materialDiffuse = model::FromArgb(c.diffuse);  // COLORVERTEX with DIFFUSEMATERIALSOURCE COLOR1
        li.materialAmbient = Value(c.material.Ambient);
        li.materialSpecular = Value(c.material.Specular);  // no specular colour in the vertex
        li.materialEmissive = Value(c.material.Emissive);
        li.power = c.material.Power;
        auto lit = model::Light(li);
        in.diffuse = lit.diffuse;
        in.specular = lit.specular;
      } else {
        in.diffuse = model::FromArgb(c.diffuse);
        // The vertices have no specular colour, so without lighting the specular input is zero
        // even when a stage argument asks for it.
        in.specular = {0, 0, 0, 0};
      }
      model::Color out = model::RunStages(c.stages, 2, in, c.specularEnable);
      // Blending comes last, against the colour the cell was cleared to, just as the device blends
      // after the stages have run.
      if (c.blend) out = model::Blend(c.srcBlend, c.destBlend, out, model::FromArgb(c.destination));
      auto result = Near(px[size_t(y) * kSize + x], model::ToRgba(out), 2);
      ++checked;
      if (!result) {
        ++mismatches;
        // The number counts across frames: frame 2, cell 5 is 2*256 + 5 = 517.
        ADD_FAILURE() << "combination " << frame * kPerFrame + i << ": " << result.message()
                      << " stage0 op " << c.stages[0].colorOp << " args " << c.stages[0].colorArg1 << ","
                      << c.stages[0].colorArg2 << " aop " << c.stages[0].alphaOp << " tex " << c.stages[0].hasTexture
                      << " stage1 op " << c.stages[1].colorOp << " lit " << c.lighting << " blend " << c.blend;
        // Stops at the eleventh mismatch, so a general fault does not flood the log.
        if (mismatches > 10) return;
      }
    }
  }
  // Guards against the loops being cut down so far that the test passes with few comparisons; the
  // present sizes give 1024.
  EXPECT_GE(checked, 1000);
}

}  // namespace
}  // namespace vellumine::d3d9::testing
