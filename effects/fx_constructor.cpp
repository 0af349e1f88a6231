/*
 * Runs the effect layers, which draw the picture area again through an effect file.
 * CreateRenderObject clones the layer into a DS_BrushObj, which finds the mask, attaches the
 * effect and from then on passes Update to Advance and Accept to Draw. A subclass sets its own
 * parameters in Draw and leaves the shared ones and the drawing itself to DrawCommon. Effect and
 * mask both come from CurrentDocResManager, so it must be set before the render object is made.
 */
#include "effects/fx_constructor.h"

#include <string>

#include "document/current.h"
#include "document/layout_json.h"

namespace {

ComPtr<IDirect3DTexture9> WhiteTexture() {
  ComPtr<IDirect3DTexture9> texture;
  IDirect3DDevice9* d = CurrentDevice;
  if (!d || FAILED(d->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put())) || !texture)
    return {};
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
    *static_cast<uint32_t*>(locked.pBits) = 0xFFFFFFFFu;
    texture->UnlockRect(0);
  }
  return texture;
}

}  // namespace

ComPtr<IDirect3DTexture9> FindMask(const ds_string& maskId) {
  GUID guid;
  if (!CurrentDocResManager || !vellumine::GuidFromString(maskId, guid)) return {};
  auto& table = CurrentDocResManager->guidTextures;
  auto found = table.find(guid);
  if (found == table.end()) return {};  // no mask: the effect applies everywhere
  // The observer hears only of GUIDs that are in the table; the flag tells whether the entry
  // really holds a texture.
  if (vellumine::LoadObserver* observer = vellumine::CurrentLoadObserver)
    observer->Resolved(vellumine::FileUse::Mask, FileKey{maskId, 0}, bool(found->second));
  return found->second;
}

// Copying does not run this: a clone keeps the layer's maskId, which is how DS_BrushObj finds the
// same mask.
DS_FX_Constructor::DS_FX_Constructor() : maskId(vellumine::GuidToString(vellumine::NewGuid())) {}

DS_ABObj* DS_FX_Constructor::CreateRenderObject() { return new DS_BrushObj(Clone()); }

// A plain copy still refers to the original's mask texture and GUID, so both are replaced.
void DS_FX_Constructor::RenewIdentity() {
  mask.Reset();
  maskId = vellumine::GuidToString(vellumine::NewGuid());
  maskName.clear();
  maskFlag = true;
}

void DS_FX_Constructor::AttachEffect(IDirect3DTexture9* maskTexture) {
  effect.Reset();
  if (CurrentDocResManager) effect = CurrentDocResManager->GetEffect(effectFile);
  SetMask(maskTexture);
  if (!noMask) noMask = WhiteTexture();
}

void DS_FX_Constructor::Advance(float time) { speed.Advance(time); }

// Height and scale.output are divisors and must not be zero. An 800 x 600 picture with output 2
// gives {0.667, 0.5}.
std::array<float, 2> DS_FX_Constructor::ScaleParameter(unsigned width, unsigned height) const {
  const float w = float(width), h = float(height), s = scale.output;
  return {w / h / s, 1.0f / s};
}

void DS_FX_Constructor::SetFloats(const char* name, const float* values, UINT count) {
  if (effect) effect->SetFloatArray(name, values, count);
}

void DS_FX_Constructor::SetTexture(const char* name, IDirect3DTexture9* texture) {
  if (effect) effect->SetTexture(name, texture);
}

void DS_FX_Constructor::DrawCommon(DS_ABRender& layer) {
  if (!effect) return;
  const std::array<float, 2> scaleValue = ScaleParameter(layer.PictureWidth(), layer.PictureHeight());
  SetFloats("Scale", scaleValue.data(), 2);
  SetTexture("Mask", mask ? mask.Get() : noMask.Get());
  SetTexture("Background", layer.SourceTexture().Get());
  // NeedsFrame reads the same field, so the technique and the request for the frame agree.
  effect->SetTechnique(usesFrame.value != 0 ? "MainFX" : "Main");
  layer.DrawWithEffect(layer.PictureQuad().mesh, effect.Get());
  // The frame so far is a default-pool target: an effect still holding it would block a reset.
  SetTexture("Background", nullptr);
}

DS_BrushObj::DS_BrushObj(DS_FX_Constructor* effect) : effect(effect) {
  owner = effect;
  ComPtr<IDirect3DTexture9> mask = FindMask(effect->maskId);
  effect->AttachEffect(mask.Get());
}

DS_BrushObj::~DS_BrushObj() { delete effect; }
