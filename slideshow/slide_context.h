// What a slide's layer leaves set, kept aside while another slide's layer draws: a layer sets
// most of its device states and its picture space (Camera2D, PicturePlacement) when its slide
// becomes current, and counts on them from frame to frame. Two slides drawn in one frame (a
// crossfade) each get theirs back.
#pragma once

#include <array>

#include "document/current.h"
#include "platform/d3d9/d3d9.h"

namespace vellumine {

class SlideContext {
 public:
  void Capture(IDirect3DDevice9* device);
  // Nothing before the first Capture.
  void Apply(IDirect3DDevice9* device) const;

 private:
  static constexpr DWORD kTransformCount = 3 + d3d9::kMaxTextureStages;
  static constexpr DWORD kLights = 8;
  static constexpr UINT kVertexConstants = 256;
  static constexpr UINT kPixelConstants = 32;

  bool captured_ = false;
  Camera2DRecord camera_;
  PicturePlacementRecord placement_;
  std::array<DWORD, d3d9::kRenderStateCount> render_{};
  std::array<std::array<DWORD, d3d9::kTextureStageStateCount>, d3d9::kMaxTextureStages> stages_{};
  std::array<std::array<DWORD, d3d9::kSamplerStateCount>, d3d9::kMaxSamplers> samplers_{};
  std::array<D3DMATRIX, kTransformCount> transforms_{};
  D3DMATERIAL9 material_{};
  std::array<D3DLIGHT9, kLights> lights_{};
  std::array<BOOL, kLights> lightEnabled_{};
  std::array<ComPtr<IDirect3DBaseTexture9>, d3d9::kMaxSamplers> textures_;
  std::array<float, kVertexConstants * 4> vertexConstants_{};
  std::array<float, kPixelConstants * 4> pixelConstants_{};
  DWORD fvf_ = 0;
  ComPtr<IDirect3DVertexDeclaration9> declaration_;
  ComPtr<IDirect3DVertexShader9> vertexShader_;
  ComPtr<IDirect3DPixelShader9> pixelShader_;
};

}  // namespace vellumine
