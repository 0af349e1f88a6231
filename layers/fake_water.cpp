/*
 * Draws two water effects over a picture without simulating water. The lake covers the foot of the
 * picture with a quad that shows the band above the horizon upside down, shifted by a bump map
 * whose matrix Update turns a little each frame; two tinted quads then colour the water and soften
 * its upper edge. LayOutLake and BuildMirror depend on the loaded picture, so they run when device
 * objects are created and again when the picture changes. The underwater layer lets the whole
 * frame be drawn off-screen and shows it through its effect when the frame is finished.
 */
#include "layers/fake_water.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/doc_res_manager.h"
#include "document/layout_json.h"
#include "platform/guid.h"

DS_DEFINE_STORED_CLASS(FakeLake2D)
DS_REGISTER_CLASS(FakeLake2D);
DS_DEFINE_STORED_CLASS(FakeUndervater)
DS_REGISTER_CLASS(FakeUndervater);

namespace {

// Swaps red and blue and puts the alpha on top: the tint 0x00408000 has red 0, green 0x80 and blue
// 0x40, so the lower 24 bits become 0x008040.
D3DCOLOR TintVertexColour(uint32_t tint, float alpha) {
  // The tint is stored blue, green, red from the top; the vertices take red on top.
  const uint32_t r = tint & 0xFF, g = (tint >> 8) & 0xFF, b = (tint >> 16) & 0xFF;
  return uint32_t(AlphaByte(alpha)) << 24 | r << 16 | g << 8 | b;
}

// Bottom-left, top-left, bottom-right, top-right, z 0.
void WriteColourQuad(DS_SimpleMesh<ColourVertex3D>& mesh, float left, float top, float right, float bottom,
                     D3DCOLOR lower, D3DCOLOR upper) {
  // A buffer that cannot be locked leaves the quad as it was.
  if (ColourVertex3D* v = mesh.LockVertices()) {
    v[0] = {left, bottom, 0, lower};
    v[1] = {left, top, 0, upper};
    v[2] = {right, bottom, 0, lower};
    v[3] = {right, top, 0, upper};
    mesh.UnlockVertices();
  }
}

// A picture bump map (slope around 128 in red and green) as the signed texture the bump
// stage reads; none when the picture cannot be read.
ComPtr<IDirect3DTexture9> SignedBumpMap(IDirect3DTexture9* picture) {
  IDirect3DDevice9* d = CurrentDevice;
  D3DSURFACE_DESC desc{};
  if (!d || !picture || FAILED(picture->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) return {};
  // The loop below reads four bytes per pixel with red in bits 16 to 23, so other layouts are
  // turned away.
  if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) return {};
  ComPtr<IDirect3DTexture9> out;
  // One level in the managed pool, which Direct3D restores by itself after a device reset.
  if (FAILED(d->CreateTexture(desc.Width, desc.Height, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, out.Put())) || !out)
    return {};
  D3DLOCKED_RECT from{}, to{};
  if (FAILED(picture->LockRect(0, &from, nullptr, D3DLOCK_READONLY))) return {};
  // The picture is already locked at this point and has to be released before leaving.
  if (FAILED(out->LockRect(0, &to, nullptr, 0))) {
    picture->UnlockRect(0);
    return {};
  }
  for (UINT y = 0; y < desc.Height; ++y) {
    // Rows are stepped by each texture's own pitch, which may be larger than width times pixel
    // size.
    const auto* src = static_cast<const uint8_t*>(from.pBits) + size_t(y) * size_t(from.Pitch);
    auto* dst = static_cast<int8_t*>(to.pBits) + size_t(y) * size_t(to.Pitch);
    for (UINT x = 0; x < desc.Width; ++x) {
      uint32_t c;
      std::memcpy(&c, src + x * 4, 4);
      // Red becomes the U slope and green the V slope, in the byte order of V8U8. 128 turns into 0
      // and 255 into 127; 0 would give -128 and is held to -127, so both directions reach equally
      // far.
      dst[x * 2] = int8_t(std::clamp(int((c >> 16) & 0xFF) - 128, -127, 127));
      dst[x * 2 + 1] = int8_t(std::clamp(int((c >> 8) & 0xFF) - 128, -127, 127));
    }
  }
  out->UnlockRect(0);
  picture->UnlockRect(0);
  return out;
}

}  // namespace

// ---- lake ----

FakeLake2D::FakeLake2D() : bumpId(vellumine::GuidToString(vellumine::NewGuid())) {}
FakeLake2D::~FakeLake2D() = default;

// Clamping before the shift keeps odd stored values harmless: the default 1 gives 256, 7 gives
// 2048 and -1 gives 128.
unsigned FakeLake2D::MirrorSize() const { return 128u << std::clamp(reflectionSize.value, 0, 4); }

// Works in picture pixels. The horizon output is the share of the picture's height that becomes
// lake, from the foot upwards.
void FakeLake2D::LayOutLake() {
  const float w = float(PictureWidth()), h = float(PictureHeight());
  const float x = horizon.output;
  // No picture, or a horizon at the picture's foot or below it: no lake, and no division by
  // its height.
  lakeVisible = w > 0 && h > 0 && x > 0;
  if (!lakeVisible) return;
  // With a height of 600 and the default horizon output of 0.375, the lake runs from row 375 to
  // row 600.
  const float top = h * (1 - x), bottom = h;
  // Mirror coordinates run backwards: the lake's top shows the row at the horizon and its foot a
  // row one lake height above it. For 0.375 that is 0.625 down to 0.25, which is row 375 up to row
  // 150 of 600. The output is at most 0.5, so vBottom does not fall below 0.
  const float vTop = 1 - x, vBottom = 1 - 2 * x;
  const float t = bumpTiling.output;
  if (LakeVertex* v = lakeMesh.LockVertices()) {
    const LakeVertex topLeft{0, top, 0, 0.01f, 0.01f, 0, vTop};
    const LakeVertex bottomLeft{0, bottom, 0, 0.01f, t, 0, vBottom};
    const LakeVertex bottomRight{w, bottom, 0, t, t, 1, vBottom};
    const LakeVertex topRight{w, top, 0, t, 0.01f, 1, vTop};
    // Two triangles that share the diagonal from top left to bottom right, as the triangle list
    // needs.
    const LakeVertex vertices[6] = {topLeft, bottomLeft, bottomRight, topLeft, bottomRight, topRight};
    std::copy(vertices, vertices + 6, v);
    lakeMesh.UnlockVertices();
  }
  const float lower = tintAlpha.output;
  // Alpha at the horizon. The defaults give 0.248 at the foot and 0.248 × 0.42, about 0.104, at
  // the top.
  const float upper = tintAlpha.output * (1 - tintFade.output);
  WriteColourQuad(tintQuad, 0, top, w, bottom, TintVertexColour(tint.value, lower), TintVertexColour(tint.value, upper));
  // The lake's share of the height divided by the horizon output is 1 apart from rounding, so the
  // band stays close to shoreBand pixels however high the lake is.
  const float band = std::trunc(float(shoreBand.value) * ((bottom - top) / h) / x);
  // Starts with the alpha the tint quad ends with and fades to 0, so no edge shows at the horizon.
  WriteColourQuad(shoreQuad, 0, top - band, w, top, TintVertexColour(tint.value, upper), TintVertexColour(tint.value, 0));
}

// Makes a square copy of the picture's top level, scaled to MirrorSize. The old mirror is dropped
// first, so a failure leaves none rather than one of an earlier picture.
void FakeLake2D::BuildMirror() {
  mirror.Reset();
  IDirect3DDevice9* d = CurrentDevice;
  IDirect3DTexture9* picture = pictureQuad.texture.Get();
  if (!d || !picture) return;
  const unsigned size = MirrorSize();
  if (FAILED(D3DXCreateTexture(d, size, size, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, mirror.Put())) || !mirror) {
    mirror.Reset();
    return;
  }
  ComPtr<IDirect3DSurface9> from, to;
  if (FAILED(picture->GetSurfaceLevel(0, from.Put())) || FAILED(mirror->GetSurfaceLevel(0, to.Put())) ||
      FAILED(D3DXLoadSurfaceFromSurface(to.Get(), nullptr, nullptr, from.Get(), nullptr, nullptr, D3DX_DEFAULT, 0)))
    mirror.Reset();
}

// The vertex buffers must exist before LayOutLake fills them, and the base call comes first
// because the layout and the mirror both read the picture.
void FakeLake2D::CreateDeviceObjects() {
  DS_2D_Light::CreateDeviceObjects();
  lakeMesh.CreateVertexBuffer(6);
  lakeMesh.primitiveType = D3DPT_TRIANGLELIST;
  lakeMesh.primitiveCount = 2;
  tintQuad.CreateStrip();
  shoreQuad.CreateStrip();
  LayOutLake();
  BuildMirror();

  bump.Reset();
  GUID guid;
  // The constructor gives a new lake a fresh GUID, which matches no stored texture, so such a lake
  // goes on to the shared ripples. An id that cannot be parsed ends there too.
  if (CurrentDocResManager && vellumine::GuidFromString(bumpId, guid)) {
    auto& table = CurrentDocResManager->guidTextures;
    auto found = table.find(guid);
    if (found != table.end()) bump = found->second;
  }
  // A document without a bump map of its own ripples with the shared module's.
  if (!bump && CurrentDocResManager) {
    ImageEntry& entry = CurrentDocResManager->GetImage(DS_ImageFileLink(u"common_res.dll", vellumine::kLakeBumpItem));
    if (!entry.frames.empty()) bump = SignedBumpMap(entry.frames.front().Get());
  }
}

// The new picture has to be loaded before the mirror copies it and before the lake is laid out to
// its size.
void FakeLake2D::OnPictureChanged() {
  LoadPicture();
  Resize(viewWidth, viewHeight);
  BuildMirror();
  Resize(viewWidth, viewHeight);
  LayOutLake();
}

// Builds a rotation matrix scaled by 0.04. As the phase grows, the direction in which the bump
// slopes push the mirror image goes round in a circle, while the push stays within about 4 percent
// of the texture. A phase of 0 gives 0.04, 0, 0, 0.04.
void FakeLake2D::Update(float time) {
  rippleSpeed.Advance(time);
  const float phi = rippleSpeed.phase * 0.5f * 9.0f;
  const float c = 0.04f * std::cos(phi), s = 0.04f * std::sin(phi);
  bumpEnv[0] = c;
  bumpEnv[1] = -s;
  bumpEnv[2] = s;
  bumpEnv[3] = c;
}

// Stage 0 reads the bump map and shifts the coordinates with which stage 1 samples the mirror;
// stage 1 then shows the mirror alone. DrawBackground calls this per frame, which also carries the
// new matrix to the device.
void FakeLake2D::SetLakeStages() {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  d->SetTexture(0, bump.Get());
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  const D3DTEXTURESTAGESTATETYPE elements[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                                D3DTSS_BUMPENVMAT11};
  for (int i = 0; i < 4; ++i) {
    DWORD bits;
    // Direct3D takes these floats as their raw bits in a DWORD; a numeric conversion would turn
    // 0.04 into 0.
    std::memcpy(&bits, &bumpEnv[i], 4);
    d->SetTextureStageState(0, elements[i], bits);
  }
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTexture(1, mirror.Get());
  d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
}

// The base draws the picture first, then the lake covers its foot, and the tint goes on last.
void FakeLake2D::DrawBackground() {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  DS_2D_Light::DrawBackground();
  if (!lakeVisible) return;
  SetLakeStages();
  SetPictureSpaceTransforms(d, lakeMesh.world);
  lakeMesh.SelectFormat(d);
  // Stage 1 must take the second coordinate set, which holds the mirror coordinates; the first set
  // belongs to the bump map.
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  lakeMesh.DrawStream(d);
  d->SetTexture(1, nullptr);
  // Ends the bump operation, which would otherwise still be active for the tint quads and for what
  // is drawn next.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // The two quads meet at the horizon without overlapping. They have no texture, so colour and
  // alpha come from the vertices; both arguments go back to the texture after each quad.
  for (auto* quad : {&tintQuad, &shoreQuad}) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    quad->Draw(d);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  }
}

void FakeLake2D::RestoreDeviceObjects() {
  // The base restores the resource manager and makes the off-screen targets.
  DS_2D_Light::RestoreDeviceObjects();
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  // The quads all lie at z 0 and cover each other by drawing order, so depth testing is off.
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  d->SetTransform(D3DTS_WORLD, &identity);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  d->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  // Ripples can push mirror coordinates past the edge, for example when the lake takes the lower
  // half and vBottom is 0. Mirrored addressing then continues the image without a seam. For stage
  // 0 SetLakeStages changes this to clamping.
  for (DWORD s = 0; s < 2; ++s) {
    d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
  }
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  SetLakeStages();
  // Takes stage 0 out of the bump operation that SetLakeStages has just set, so the picture is
  // drawn as texture times vertex colour.
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  // As after every lake: the picture that is drawn first must not go through the mirror stage.
  d->SetTexture(1, nullptr);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

// ---- underwater ----

FakeUndervater::FakeUndervater() = default;
FakeUndervater::~FakeUndervater() = default;

void FakeUndervater::CreateDeviceObjects() {
  DS_2D_Light::CreateDeviceObjects();
  effect.AttachEffect(nullptr);
}

void FakeUndervater::Update(float time) { effect.Advance(time); }

// NeedsOffscreen is true, so the frame has gone into a texture. It is taken over into
// sourceTexture before the effect draws, because the effect is handed the layer and not the
// texture. The base finishes the frame last.
void FakeUndervater::FinishFrame() {
  sourceTexture = EndOffscreen(false);
  effect.Draw(*this);
  DS_2D_Light::FinishFrame();
}
