// Pieces shared by the GL Direct3D object and the GL device.
#pragma once

#include <SDL.h>

#include "platform/d3d9/d3d9.h"

namespace vellumine::d3d9 {

// Creates the GL device on an SDL window (null: off-screen). `sdlWindow` must have been
// created with SDL_WINDOW_OPENGL.
HRESULT CreateGLDevice(UINT adapter, D3DDEVTYPE type, SDL_Window* sdlWindow, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9** device);

// Sets the GL context attributes of every context this layer creates (3.3 core).
void SetContextAttributes();

// Whether a GL renderer string names a software rasteriser.
bool IsSoftwareRenderer(const char* renderer);

}  // namespace vellumine::d3d9
