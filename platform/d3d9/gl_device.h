// The OpenGL 3.3 core implementation of the device layer (SDL2 contexts, libepoxy).
//
// Adapters are SDL video displays. "HAL" is a GL renderer that is not a software rasteriser,
// "SW" is Mesa's software rasteriser (llvmpipe). Mesa decides once per process, at the first
// context, which driver it loads (UseSoftwareRenderer before that forces the software one),
// and only a device of that kind can be created. A full-screen device shows its back buffer
// scaled to the window with its shape kept, black around it. A device created with a null
// focus window and no hDeviceWindow is off-screen: its back buffer is an off-screen target of
// BackBufferWidth x BackBufferHeight.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

namespace vellumine::d3d9 {

// Null when SDL's video subsystem or a GL 3.3 core context cannot be had.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// Makes the process load Mesa's software rasteriser. Effective only before the process's
// first GL context (the first OpenGL window of SDL makes one).
void UseSoftwareRenderer();

// Convenience for tests, benchmarks and off-screen rendering: an off-screen device of the
// given back-buffer size with an automatic D16 depth buffer, on adapter 0.
HRESULT CreateOffscreenDevice(UINT width, UINT height, IDirect3DDevice9** device);

// Counters of the GL device, for tests and benchmarks.
struct DeviceStatistics {
  uint64_t programsLinked = 0;   // generated or shader-pair programs built so far
  uint64_t draws = 0;
  uint64_t glStateChanges = 0;   // GL calls the state cache let through
};
DeviceStatistics GetDeviceStatistics(IDirect3DDevice9* device);

// The GL objects a device holds now, by kind: creations minus deletions, always counted, so
// a long run can tell objects that come and go from objects that pile up.
struct LiveGLObjects {
  int64_t textures = 0;
  int64_t buffers = 0;
  int64_t renderbuffers = 0;
  int64_t framebuffers = 0;
  int64_t vertexArrays = 0;
  int64_t samplers = 0;
  int64_t shaders = 0;
  int64_t programs = 0;
  friend bool operator==(const LiveGLObjects&, const LiveGLObjects&) = default;
};
LiveGLObjects GetLiveGLObjects(IDirect3DDevice9* device);

// Writes a whole texture level from the caller's texels (rows `pitch` bytes apart) straight to
// GL, without the lock's CPU copy: a large picture is then not held twice while it goes up.
// False when this texture cannot take it (another device, a render target, a level locked or
// one whose CPU copy a dynamic texture keeps, a pitch other than the level's): lock instead.
bool WriteTextureLevel(IDirect3DTexture9* texture, UINT level, const void* texels, UINT pitch);

// Device loss is rare on GL; this makes it happen. After the call TestCooperativeLevel
// reports D3DERR_DEVICELOST `lostFrames` times, then D3DERR_DEVICENOTRESET until Reset.
void SimulateDeviceLoss(IDirect3DDevice9* device, int lostFrames = 1);

// While dropped, draws and clears write no pixel and are not counted, and everything else
// (states, bindings, locks, targets) works as ever: a frame drawn so leaves the device as the
// frame drawn whole would, for the frames after it, at a fraction of the cost.
void SetPixelsDropped(IDirect3DDevice9* device, bool dropped);

}  // namespace vellumine::d3d9
