// Effects: our own text format (docs/effects.md) over GLSL shaders, with the ID3DXEffect
// calls the scene makes. Named parameters are mapped onto each shader's constant registers
// and set through SetVertexShaderConstantF / SetPixelShaderConstantF when a pass begins or
// changes are committed, as D3DX does.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/math.h"

namespace vellumine::d3d9 {

class ID3DXBuffer;

// A parameter or technique: its name, or the handle a Get*ByName call returned.
using D3DXHANDLE = const char*;

// Begin flags.
constexpr DWORD D3DXFX_DONOTSAVESTATE = 0x1;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 0x2;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 0x4;

class ID3DXEffect : public IUnknown {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // Handles stay valid for the effect's life; null when there is no such name.
  virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) = 0;
  virtual D3DXHANDLE GetTechniqueByName(const char* name) = 0;
  virtual D3DXHANDLE GetTechnique(UINT index) = 0;
  virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
  virtual D3DXHANDLE GetCurrentTechnique() = 0;

  virtual HRESULT SetFloat(D3DXHANDLE parameter, float value) = 0;
  virtual HRESULT GetFloat(D3DXHANDLE parameter, float* value) = 0;
  // Up to the parameter's size; a shorter array leaves the remaining floats as they were.
  virtual HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count) = 0;
  virtual HRESULT GetFloatArray(D3DXHANDLE parameter, float* values, UINT count) = 0;
  virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) = 0;
  virtual HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) = 0;
  virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
  virtual HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) = 0;
  // Floats for numeric parameters (bytes / 4 of them); for a texture, the bytes of an
  // IDirect3DBaseTexture9 pointer.
  virtual HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) = 0;
  // A null texture is allowed: its stage then reads (0, 0, 0, 1).
  virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture) = 0;

  // Begin saves every state the technique's passes change (unless flags say otherwise) and
  // End restores them.
  virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
  virtual HRESULT BeginPass(UINT pass) = 0;
  // Sends parameters changed inside a pass to the device.
  virtual HRESULT CommitChanges() = 0;
  virtual HRESULT EndPass() = 0;
  virtual HRESULT End() = 0;

  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};

// Flags and pool are ignored; defines and include must be null. Bad text gives no effect,
// one line on stderr and, when asked for, the same line in *errors.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const void* defines,
                         void* include, DWORD flags, void* pool, ID3DXEffect** effect, ID3DXBuffer** errors);

}  // namespace vellumine::d3d9
