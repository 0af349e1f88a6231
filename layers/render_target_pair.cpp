/*
 * Redirects drawing into one of two off-screen textures and flips between them. Create makes the
 * pair, Begin remembers the device's surfaces and binds a texture, Swap can flip the pair in
 * mid-frame, and End puts the remembered surfaces back. The index survives Release and Create, so
 * drawing resumes with whichever slot was current.
 */
#include "layers/render_target_pair.h"

#include "objects/geometry.h"

namespace {

bool SetTargetLevel0(IDirect3DTexture9* texture) {
  if (!texture || !CurrentDevice) return false;
  ComPtr<IDirect3DSurface9> surface;
  if (FAILED(texture->GetSurfaceLevel(0, surface.Put())) || !surface) return false;
  return SUCCEEDED(CurrentDevice->SetRenderTarget(0, surface.Get()));
}

}  // namespace

RenderTargetPair::~RenderTargetPair() {
  Release();
  savedTarget.Reset();
  savedDepth.Reset();
}

void RenderTargetPair::Create(int targetWidth, int targetHeight) {
  Release();
  width = targetWidth;
  height = targetHeight;
  if (CurrentDevice && width > 0 && height > 0) {
    for (auto& texture : textures)
      CurrentDevice->CreateTexture(UINT(width), UINT(height), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_DEFAULT, texture.Put());
  }
  current = textures[index];
}

void RenderTargetPair::Begin(IDirect3DTexture9* target) {
  if (!CurrentDevice) return;
  CurrentDevice->GetRenderTarget(0, savedTarget.Put());
  CurrentDevice->GetDepthStencilSurface(savedDepth.Put());
  SetTargetLevel0(target);
  // Direct3D 9 does not allow a depth surface smaller than the render target, so none stays bound.
  CurrentDevice->SetDepthStencilSurface(nullptr);
}

void RenderTargetPair::End() {
  if (!CurrentDevice) return;
  // Without a Begin there is nothing to go back to.
  if (savedTarget) CurrentDevice->SetRenderTarget(0, savedTarget.Get());
  // A null savedDepth beside a saved target restores the state of having no depth surface.
  if (savedTarget || savedDepth) CurrentDevice->SetDepthStencilSurface(savedDepth.Get());
  savedTarget.Reset();
  savedDepth.Reset();
}

ComPtr<IDirect3DTexture9> RenderTargetPair::Swap() {
  // From index 0 this binds textures[1] and returns textures[0].
  index = (index + 1) % 2;
  current = textures[index];
  // A target that could not be made is not drawn into, and what is drawn stays uncleared.
  if (SetTargetLevel0(current.Get())) CurrentDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  return textures[1 - index];
}

void RenderTargetPair::Release() {
  current.Reset();
  for (auto& texture : textures) texture.Reset();
}
