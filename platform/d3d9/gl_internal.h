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

// The device kinds a process whose probe context reports renderer and version can offer.
struct KindAvailability {
  bool hardware = false;         // HAL: listed and creatable
  bool software = false;         // SW: creatable (the process runs the software rasteriser)
  bool softwareOffered = false;  // SW: listed, because a run that disables hardware gets it
};
KindAvailability AvailableKinds(const char* renderer, const char* version);

// The rectangle of a window of width x height that shows a back buffer of backWidth x
// backHeight whole, with its shape kept and centred: the rest of the window shows black.
struct PresentRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PresentRect&, const PresentRect&) = default;
};
PresentRect FitBackBuffer(unsigned backWidth, unsigned backHeight, int width, int height);

}  // namespace vellumine::d3d9
