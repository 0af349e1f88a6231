// Two back-buffer-sized render targets that the layer draws into in turn, so that an effect
// can sample the frame drawn so far while the next one is drawn.
#pragma once

#include <array>

#include "platform/scene_d3d.h"

class RenderTargetPair {
 public:
  RenderTargetPair() = default;
  RenderTargetPair(const RenderTargetPair&) = delete;
  RenderTargetPair& operator=(const RenderTargetPair&) = delete;
  ~RenderTargetPair();

  // Two width x height A8R8G8B8 render targets in the default pool (one level each); a
  // target that cannot be made stays empty. current := textures[index].
  void Create(int width, int height);
  // Saves render target 0 and the depth-stencil surface, then draws into level 0 of target
  // with no depth surface. The target keeps what it holds.
  void Begin(IDirect3DTexture9* target);
  // Back to the saved surfaces; the saved references are dropped.
  void End();
  // Draws into the other target from now on, cleared to opaque black, and returns the one
  // that holds the frame drawn so far.
  ComPtr<IDirect3DTexture9> Swap();
  // Drops current and both targets (default-pool objects block a device reset).
  void Release();

  ComPtr<IDirect3DTexture9> current;
  std::array<ComPtr<IDirect3DTexture9>, 2> textures;
  ComPtr<IDirect3DSurface9> savedTarget;
  ComPtr<IDirect3DSurface9> savedDepth;
  int width = 0;
  int height = 0;
  int index = 0;
};
