// Texels that arrive later: a loader makes a texture with its final size and format, and
// registers how to fill it (a picture still decoding). Both devices run the fill before the
// texture is first set on a stage, locked or read through a surface, so nothing samples texels
// that are not there yet.
#pragma once

#include <functional>

#include "platform/d3d9/d3d9.h"

namespace vellumine::d3d9 {

// Replaces the texture's fill; an empty one removes it.
void SetPendingFill(IDirect3DBaseTexture9* texture, std::function<void()> fill);
bool HasPendingFill(IDirect3DBaseTexture9* texture);
// Runs the texture's fill once, if it has one (forgotten before it runs). Cheap when no
// texture has one.
void FinishPendingFill(IDirect3DBaseTexture9* texture);
// A texture that goes away takes its fill with it, unrun.
void ForgetPendingFill(IDirect3DBaseTexture9* texture);

}  // namespace vellumine::d3d9
