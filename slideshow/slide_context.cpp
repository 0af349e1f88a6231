/*
 * Copies a Direct3D 9 device's state and the two globals Camera2D and PicturePlacement into
 * members, and writes them back later. Apply sets what Capture read, so layers drawing in turn on
 * one device find their own settings again. A context must be captured again after its slide has
 * drawn, or the next Apply brings back older values.
 */
#include "slideshow/slide_context.h"

namespace vellumine {

namespace {

// Maps a dense array index to Direct3D's scattered transform numbers: 0 to 2 give world, view and
// projection, 5 gives D3DTS_TEXTURE0 + 2. Capture and Apply must both use it, so that a slot means
// the same matrix in each.
D3DTRANSFORMSTATETYPE TransformAt(DWORD i) {
  static constexpr D3DTRANSFORMSTATETYPE kFirst[3] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};
  return i < 3 ? kFirst[i] : D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + (i - 3));
}

}  // namespace

// With a null device the earlier capture stays as it was.
void SlideContext::Capture(IDirect3DDevice9* d) {
  if (!d) return;
  captured_ = true;
  camera_ = Camera2D;
  placement_ = PicturePlacement;
  // The array index is the state's own number, so no table of states is needed.
  for (DWORD s = 0; s < render_.size(); ++s) d->GetRenderState(D3DRENDERSTATETYPE(s), &render_[s]);
  for (DWORD stage = 0; stage < stages_.size(); ++stage)
    for (DWORD t = 0; t < stages_[stage].size(); ++t)
      d->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(t), &stages_[stage][t]);
  for (DWORD sampler = 0; sampler < samplers_.size(); ++sampler)
    for (DWORD t = 0; t < samplers_[sampler].size(); ++t)
      d->GetSamplerState(sampler, D3DSAMPLERSTATETYPE(t), &samplers_[sampler][t]);
  for (DWORD i = 0; i < kTransformCount; ++i) d->GetTransform(TransformAt(i), &transforms_[i]);
  d->GetMaterial(&material_);
  for (DWORD i = 0; i < kLights; ++i) {
    d->GetLight(i, &lights_[i]);
    d->GetLightEnable(i, &lightEnabled_[i]);
  }
  // GetTexture adds a reference, which the ComPtr takes over, so a captured texture outlives its
  // unbinding.
  for (DWORD stage = 0; stage < textures_.size(); ++stage) d->GetTexture(stage, textures_[stage].Put());
  // Counts are in registers of four floats: 256 registers fill 1024 floats.
  d->GetVertexShaderConstantF(0, vertexConstants_.data(), kVertexConstants);
  d->GetPixelShaderConstantF(0, pixelConstants_.data(), kPixelConstants);
  d->GetFVF(&fvf_);
  d->GetVertexDeclaration(declaration_.Put());
  d->GetVertexShader(vertexShader_.Put());
  d->GetPixelShader(pixelShader_.Put());
}

void SlideContext::Apply(IDirect3DDevice9* d) const {
  if (!d || !captured_) return;
  Camera2D = camera_;
  PicturePlacement = placement_;
  for (DWORD s = 0; s < render_.size(); ++s) d->SetRenderState(D3DRENDERSTATETYPE(s), render_[s]);
  for (DWORD stage = 0; stage < stages_.size(); ++stage)
    for (DWORD t = 0; t < stages_[stage].size(); ++t)
      d->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(t), stages_[stage][t]);
  for (DWORD sampler = 0; sampler < samplers_.size(); ++sampler)
    for (DWORD t = 0; t < samplers_[sampler].size(); ++t)
      d->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(t), samplers_[sampler][t]);
  for (DWORD i = 0; i < kTransformCount; ++i) d->SetTransform(TransformAt(i), &transforms_[i]);
  d->SetMaterial(&material_);
  for (DWORD i = 0; i < kLights; ++i) {
    // A light never set holds no valid type, and setting it back would be refused anyway.
    if (lights_[i].Type >= D3DLIGHT_POINT && lights_[i].Type <= D3DLIGHT_DIRECTIONAL) d->SetLight(i, &lights_[i]);
    d->LightEnable(i, lightEnabled_[i]);
  }
  // A null entry is set too, and unbinds what the other slide left there.
  for (DWORD stage = 0; stage < textures_.size(); ++stage) d->SetTexture(stage, textures_[stage].Get());
  d->SetVertexShaderConstantF(0, vertexConstants_.data(), kVertexConstants);
  d->SetPixelShaderConstantF(0, pixelConstants_.data(), kPixelConstants);
  // The FVF first: setting it drops the declaration and the vertex shader, set back after.
  d->SetFVF(fvf_);
  if (declaration_) d->SetVertexDeclaration(declaration_.Get());
  // Null is passed on purpose: it returns the device to fixed-function drawing.
  d->SetVertexShader(vertexShader_.Get());
  d->SetPixelShader(pixelShader_.Get());
}

}  // namespace vellumine
