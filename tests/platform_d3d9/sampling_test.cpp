// Sampler address modes, blending, bump-env-map and camera-space texture coordinates.
#include <cmath>

#include "tests/platform_d3d9/device_fixture.h"

namespace vellumine::d3d9::testing {
namespace {

// ---- address modes ---------------------------------------------------------------------------------

// A 4x4 texture whose texel (i, j) is red 40 i + 20, green 40 j + 20.
uint32_t AddressTexel(int i, int j) { return 0xFF000000u | uint32_t(40 * i + 20) << 16 | uint32_t(40 * j + 20) << 8; }

// Texel index along one axis for the texel coordinate t (in texels) under an address mode;
// -1 means the border colour.
int AddressIndex(DWORD mode, double t) {
  // floor, not truncation: t = -0.5 belongs to texel -1, while a plain cast would give 0.
  int n = 4, i = int(std::floor(t));
  switch (mode) {
    // In C++ the remainder of a negative number is negative or zero, hence the added n: i = -1
    // gives (-1 + 4) % 4 = 3.
    case D3DTADDRESS_WRAP: return ((i % n) + n) % n;
    case D3DTADDRESS_MIRROR: {
      // The pattern repeats every 2n = 8 texels, its second half reversed: i = 4 gives m = 4 and
      // texel 3, and i = -1 gives m = 7 and texel 0, so the edge texel appears twice in a row.
      int m = ((i % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
    case D3DTADDRESS_CLAMP: return std::clamp(i, 0, n - 1);
    case D3DTADDRESS_BORDER: return i < 0 || i >= n ? -1 : i;
    default: return -2;
  }
}

// The parameter is one address mode, applied to both axes.
class AddressModes : public DeviceTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(AddressModes, CoordinatesOutsideZeroToOneFollowTheMode) {
  DWORD mode = GetParam();
  std::vector<uint32_t> texels(16);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) texels[j * 4 + i] = AddressTexel(i, j);
  auto t = MakeTexture(4, 4, texels);
  dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev()->SetTexture(0, t.Get());
  // SELECTARG1 passes the texel through unchanged, so the pixels can be compared exactly with the
  // texture's colours.
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev()->SetSamplerState(0, D3DSAMP_ADDRESSU, mode);
  dev()->SetSamplerState(0, D3DSAMP_ADDRESSV, mode);
  // The texels have no blue, so this border colour can't be mistaken for one of them.
  dev()->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF0000FF);
  // uv runs from -1 to 2 over 48 pixels.
  XyzrhwColorTex q[4];
  ScreenQuad(q, 0, 0, 48, 48, 0xFFFFFFFF);
  // Maps 0 to -1 and 1 to 2. That is 12 texels over 48 pixels, or 4 pixels a texel, with a full
  // texture's width outside the 0 to 1 range on either side.
  for (auto& v : q) {
    v.u = v.u * 3 - 1;
    v.v = v.v * 3 - 1;
  }
  dev()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  dev()->BeginScene();
  dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(XyzrhwColorTex));
  dev()->EndScene();
  auto px = ReadBack();
  // With 4 pixels a texel, a step of 3 still lands in every one of the 12 texel columns and rows.
  for (int y = 0; y < 48; y += 3)
    for (int x = 0; x < 48; x += 3) {
      // Pixel x samples at its centre: x = 3 gives -4 + 3.5 / 4 = -3.125, which is texel -4. The
      // fractions are 1/8, 3/8, 5/8 or 7/8, so small rounding errors can't move a sample into the
      // neighbouring texel.
      double tu = -4 + (x + 0.5) / 4, tv = -4 + (y + 0.5) / 4;
      int i = AddressIndex(mode, tu), j = AddressIndex(mode, tv);
      // One axis outside the texture is enough to give the border colour.
      uint32_t expected = (i < 0 || j < 0) ? 0xFF0000FFu : AddressTexel(i, j);
      ASSERT_EQ(px[size_t(y) * kSize + x], expected) << "pixel " << x << "," << y;
    }
}

// A mode added here needs its own case in AddressIndex: the default's -2 is negative, so the test
// would expect the border colour.
INSTANTIATE_TEST_SUITE_P(Table, AddressModes,
                         ::testing::Values(D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER));

// ---- blending -------------------------------------------------------------------------------------------

constexpr D3DCOLOR kSource = 0x40C86432;       // a 64, r 200, g 100, b 50
// Against kSource, the differences have both signs: red 200 - 40 is positive, blue 50 - 160 is
// negative. Both subtract operations therefore have channels that clamp at 0.
constexpr D3DCOLOR kDestination = 0xFF2850A0;  // a 255, r 40, g 80, b 160

struct BlendCase {
  // Becomes the test's name suffix, so it must be unique and made of letters and digits.
  const char* name;
  bool enable;
  DWORD src, dst, op;
  // Order r, g, b, a, unlike the ARGB colours above. The factors apply to alpha too:
  // SrcAlphaInvSrcAlpha gives red 200 * 64/255 + 40 * 191/255 = 80 and alpha 64 * 64/255 + 191 =
  // 207.
  Rgba expected;  // worked out from the blend equation with the colours above
};

class Blending : public DeviceTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(Blending, MatchesTheBlendEquation) {
  const BlendCase& c = GetParam();
  dev()->Clear(0, nullptr, D3DCLEAR_TARGET, kDestination, 1.0f, 0);
  SelectDiffuse(dev());
  dev()->SetRenderState(D3DRS_ALPHABLENDENABLE, c.enable);
  dev()->SetRenderState(D3DRS_SRCBLEND, c.src);
  dev()->SetRenderState(D3DRS_DESTBLEND, c.dst);
  dev()->SetRenderState(D3DRS_BLENDOP, c.op);
  dev()->BeginScene();
  DrawScreenQuad(0, 0, kSize, kSize, kSource);
  dev()->EndScene();
  // The tolerance of 1 covers rounding: InvSrcColorSrcColor has a red of about 74.5, which may
  // come out as 74 or 75.
  EXPECT_TRUE(Near(ReadBack()[10 * kSize + 10], c.expected, 1));
}

// Off keeps blend factors that would change the result if they were applied, yet expects the
// source colour. ReverseSubtract is destination minus source: blue 160 - 50 = 110, alpha 255 - 64
// = 191.
INSTANTIATE_TEST_SUITE_P(
    Table, Blending,
    ::testing::Values(
        BlendCase{"Off", false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, {200, 100, 50, 64}},
        BlendCase{"SrcAlphaInvSrcAlpha", true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, {80, 85, 132, 207}},
        BlendCase{"Additive", true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, {90, 105, 173, 255}},
        BlendCase{"OneZero", true, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, {200, 100, 50, 64}},
        BlendCase{"ZeroOne", true, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD, {40, 80, 160, 255}},
        BlendCase{"DestColorZero", true, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, {31, 31, 31, 64}},
        BlendCase{"InvSrcColorSrcColor", true, D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, {75, 92, 72, 112}},
        BlendCase{"Subtract", true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, {160, 20, 0, 0}},
        BlendCase{"ReverseSubtract", true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, {0, 0, 110, 191}},
        BlendCase{"Min", true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, {40, 80, 50, 64}},
        BlendCase{"Max", true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, {200, 100, 160, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- bump-env-map ---------------------------------------------------------------------------------------

struct XyzrhwTex2 {
  // Must match D3DFVF_XYZRHW | D3DFVF_TEX2: four position floats, then two coordinate sets of two
  // floats.
  float x, y, z, rhw, u0, v0, u1, v1;
};

// Stage 1's texture: texel (x, y) = red 4x, green 4y.
std::vector<uint32_t> Gradient() {
  // The factor 4 relies on kSize being at most 64: 4 * 63 = 252 still fits in a channel, while 4 *
  // 64 would spill into the next one.
  std::vector<uint32_t> t(kSize * kSize);
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) t[y * kSize + x] = 0xFF000000u | (x * 4) << 16 | (y * 4) << 8;
  return t;
}

float Bits(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}
// Stage states are DWORDs, so a float travels as its bit pattern. A numeric conversion would turn
// 0.125f into 0.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

TEST_F(DeviceTest, BumpEnvMapOffsetsTheNextStageThroughItsMatrix) {
  // du = 0.5, dv = 0.25 everywhere (V16U16: 16384, 8192 of 32767).
  ComPtr<IDirect3DTexture9> bump;
  ASSERT_EQ(dev()->CreateTexture(4, 4, 1, 0, D3DFMT_V16U16, D3DPOOL_MANAGED, bump.Put()), D3D_OK);
  D3DLOCKED_RECT locked;
  bump->LockRect(0, &locked, nullptr, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Pitch is in bytes, so the row is added to a byte pointer before the cast; x * 2 then steps
      // over two 16-bit components a texel.
      int16_t* p = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch) + x * 2;
      p[0] = 16384;
      p[1] = 8192;
    }
  bump->UnlockRect(0);
  auto picture = MakeTexture(kSize, kSize, Gradient());
  // u' = u + M00 du + M10 dv = u + 2/64;  v' = v + M01 du + M11 dv = v + 6/64.
  const float m00 = 0.125f, m01 = 0.0625f, m10 = -0.125f, m11 = 0.25f;
  dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev()->SetTexture(0, bump.Get());
  dev()->SetTexture(1, picture.Get());
  // This stage adds no colour of its own: it turns its texel into an offset for stage 1's
  // coordinates.
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  dev()->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, FloatBits(m00));
  // The order of the indices matters: du = 0.5 and dv = 0.25 through a transposed matrix would
  // shift by 5 and 0 texels instead of 2 and 6.
  dev()->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, FloatBits(m01));
  dev()->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, FloatBits(m10));
  dev()->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, FloatBits(m11));
  dev()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev()->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // Direct3D 9 puts pixel centres at whole coordinates. Starting at -0.5 gives pixel x the
  // coordinate (x + 0.5) / 64, the centre of texel x.
  XyzrhwTex2 q[4] = {{-0.5f, -0.5f, 0, 1, 0, 0, 0, 0},
                     {63.5f, -0.5f, 0, 1, 1, 0, 1, 0},
                     {-0.5f, 63.5f, 0, 1, 0, 1, 0, 1},
                     {63.5f, 63.5f, 0, 1, 1, 1, 1, 1}};
  dev()->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2);
  dev()->BeginScene();
  dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(XyzrhwTex2));
  dev()->EndScene();
  auto px = ReadBack();
  EXPECT_EQ(Bits(FloatBits(m10)), m10);
  for (UINT y = 0; y < kSize; y += 5)
    for (UINT x = 0; x < kSize; x += 5) {
      // The modulo follows the default wrap addressing: in the row y = 60 the sample is texel row
      // 66 - 64 = 2.
      UINT tx = (x + 2) % kSize, ty = (y + 6) % kSize;
      // Alpha is disabled on both stages: the diffuse alpha (white without a colour) passes.
      ASSERT_EQ(px[y * kSize + x], 0xFF000000u | (tx * 4) << 16 | (ty * 4) << 8) << "pixel " << x << "," << y;
    }
}

// ---- camera-space texture coordinates ---------------------------------------------------------------

TEST_F(DeviceTest, CameraSpacePositionThroughTheTextureOneTransform) {
  // Camera x and y equal pixel coordinates (ortho projection), camera z = 5 (world z 0 plus
  // the view's translation). TEXTURE1 (COUNT2) maps u = x/64 + z/64 + 0.5/64 and
  // v = y/64 + 3.5/64, so pixel (x, y) samples texel (x + 5, y + 3).
  auto picture = MakeTexture(kSize, kSize, Gradient());
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1;
  D3DMATRIX view = identity;
  // Vectors are rows here, so translation sits in the fourth row; this one moves the quad to
  // camera z = 5.
  view._43 = 5;
  D3DMATRIX projection{};
  // Clip x is 2x/64 - 1, which the viewport maps back to pixel x; y is negated because pixel rows
  // run downwards. Depth becomes 5/100, inside the 0 to 1 range.
  projection._11 = 2.0f / kSize;
  projection._22 = -2.0f / kSize;
  projection._33 = 1.0f / 100;
  projection._41 = -1;
  projection._42 = 1;
  projection._44 = 1;
  D3DMATRIX tex{};
  tex._11 = 1.0f / kSize;
  // Feeds camera z into u: 5/64 is the shift of five texels, which would vanish if z were dropped.
  tex._31 = 1.0f / kSize;
  tex._41 = 0.5f / kSize;
  tex._22 = 1.0f / kSize;
  tex._42 = 3.5f / kSize;
  dev()->SetTransform(D3DTS_WORLD, &identity);
  dev()->SetTransform(D3DTS_VIEW, &view);
  dev()->SetTransform(D3DTS_PROJECTION, &projection);
  dev()->SetTransform(D3DTS_TEXTURE1, &tex);
  dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Stage 0 must stay enabled, because a disabled stage also ends the ones after it. Stage 1
  // replaces its colour.
  dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev()->SetTexture(1, picture.Get());
  dev()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev()->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev()->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | 1);
  // Without this flag the stage would ignore the TEXTURE1 matrix.
  dev()->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  // The vertices' own texture sets are nonsense: the stage must not read them.
  struct V {
    // With 9 at every vertex, a stage that read these sets would paint the whole quad in one
    // texel's colour.
    float x, y, z, u0, v0, u1, v1;
  } q[4] = {{-0.5f, -0.5f, 0, 9, 9, 9, 9}, {63.5f, -0.5f, 0, 9, 9, 9, 9},
            {-0.5f, 63.5f, 0, 9, 9, 9, 9}, {63.5f, 63.5f, 0, 9, 9, 9, 9}};
  dev()->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2);
  dev()->BeginScene();
  dev()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  dev()->EndScene();
  auto px = ReadBack();
  for (UINT y = 0; y < kSize; y += 3)
    for (UINT x = 0; x < kSize; x += 3) {
      // The gradient wraps here as well: x = 63 samples column 68 - 64 = 4.
      UINT tx = (x + 5) % kSize, ty = (y + 3) % kSize;
      ASSERT_EQ(px[y * kSize + x], 0xFF000000u | (tx * 4) << 16 | (ty * 4) << 8) << "pixel " << x << "," << y;
    }
}

}  // namespace
}  // namespace vellumine::d3d9::testing
