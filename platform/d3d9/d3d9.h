// The Direct3D 9-shaped device layer: the interfaces scene code draws through.
//
// Objects are reference counted the COM way: a Create*/Get* call hands out one reference,
// AddRef adds one, Release drops one and destroys the object at zero. Calls return an
// HRESULT (D3D_OK, D3DERR_INVALIDCALL, D3DERR_DEVICELOST, ...). Two implementations exist:
// the OpenGL 3.3 one (gl_device.h: Direct3DCreate9) and the recording one used by tests
// (recording_device.h).
//
// ---- Shader contract ---------------------------------------------------------------------
// A programmable shader reaches the device as a `ShaderCode` record: GLSL 3.30 source of one
// function, written against fixed names. The device adds the declarations below in front of
// it and its own `main` after it, so one vertex shader can be linked with any pixel shader or
// with the fixed-function pixel stages, and one pixel shader with any vertex shader or with
// fixed-function vertex processing.
//
// Vertex shader: defines `void vs_main()`. It may read
//   uniform vec4 vs_c[256];            constant registers c0..c255 (SetVertexShaderConstantF)
//   in vec4 in_position;               POSITION0 (or POSITIONT0)
//   in vec4 in_normal;                 NORMAL0
//   in vec4 in_color0, in_color1;      COLOR0, COLOR1 (D3DCOLOR arrives as r, g, b, a in 0..1)
//   in vec4 in_texcoord0 .. in_texcoord7;   TEXCOORD0..7
//   Inputs are filled the Direct3D way: FLOAT3 gives w = 1, FLOAT2 gives (u, v, 0, 1); an
//   input the declaration lacks reads (0, 0, 0, 1).
// and it writes the globals (pre-set as shown)
//   vec4 oPos;                         Direct3D clip space: row vectors, z in 0..w
//   vec4 oD0 = vec4(1), oD1 = vec4(0); diffuse and specular colours
//   vec4 oT0 .. oT7 = vec4(0, 0, 0, 1);    texture coordinates
// The device converts oPos to GL clip space (z range, render-target orientation, the
// Direct3D 9 half-pixel offset); the shader never does.
//
// Pixel shader: defines `vec4 ps_main()`, returning the output colour. It may read
//   uniform vec4 ps_c[32];             constant registers c0..c31 (SetPixelShaderConstantF)
//   uniform sampler2D s0 .. s7;        texture stages 0..7 with their sampler states
//   in vec4 v_diffuse, v_specular;     oD0, oD1 (or the fixed-function colours)
//   in vec4 v_texcoord0 .. v_texcoord7;    oT0..oT7 (or the fixed-function coordinates)
//   Samplers return Direct3D's values: X8 formats read alpha 1, A8 reads (0, 0, 0, a),
//   V8U8 and V16U16 read signed (du, dv, 1, 1), and a stage without a texture reads
//   (0, 0, 0, 1). Range rules of old shader models (clamps) are the shader's own business.
//
// Constants are per device and survive shader changes, as in Direct3D; effects set their
// named parameters through these registers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/d3d9/d3d9_types.h"

namespace vellumine::d3d9 {

enum class ShaderStage : uint8_t { Vertex, Pixel };

struct ShaderCode {
  ShaderStage stage = ShaderStage::Vertex;
  std::string glsl;          // defines vs_main() or ps_main() as described above
  uint32_t texcoordMask = 0xFF;  // pixel shader: the v_texcoordN it reads (bit N)
  std::string name;          // for logs and compile errors
};

// ---- base ---------------------------------------------------------------------------------------
class IUnknown {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IDirect3DDevice9;

class IDirect3DResource9 : public IUnknown {
 public:
  // The device that created the object (adds a reference), or D3DERR_INVALIDCALL when the
  // device is gone.
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual D3DRESOURCETYPE GetType() = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // Managed, system-memory and scratch surfaces lock for reading and writing; render targets
  // and the back buffer lock read-only (D3DLOCK_READONLY), which reads the pixels back.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  virtual DWORD GetLevelCount() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  // size 0 = to the end. Write-only buffers still return their previous contents.
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
 public:
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown {
 public:
  // elements == null: only the count (including the end marker) is returned.
  virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) = 0;
};

class IDirect3DVertexShader9 : public IUnknown {
 public:
  virtual const ShaderCode& GetCode() = 0;
};

class IDirect3DPixelShader9 : public IUnknown {
 public:
  virtual const ShaderCode& GetCode() = 0;
};

// ---- device -------------------------------------------------------------------------------------
class IDirect3DDevice9 : public IUnknown {
 public:
  // Lifecycle and presentation.
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) = 0;
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND override, const void* dirty) = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                IDirect3DSurface9** surface) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;

  // Render targets and clears.
  virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
  virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
  virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                        DWORD stencil) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT SetScissorRect(const RECT* rect) = 0;
  virtual HRESULT GetScissorRect(RECT* rect) = 0;
  // Copies a render target (or the back buffer) into a system-memory surface of its size.
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) = 0;

  // Resources.
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DTexture9** texture, void** shared = nullptr) = 0;
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, void** shared = nullptr) = 0;
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, void** shared = nullptr) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** surface, void** shared = nullptr) = 0;
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                          IDirect3DVertexDeclaration9** declaration) = 0;
  virtual HRESULT CreateVertexShader(const ShaderCode* code, IDirect3DVertexShader9** shader) = 0;
  virtual HRESULT CreatePixelShader(const ShaderCode* code, IDirect3DPixelShader9** shader) = 0;

  // States.
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
  virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;

  // Vertex input. SetFVF also drops the vertex shader (fixed-function vertex processing).
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  virtual HRESULT GetFVF(DWORD* fvf) = 0;
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
  virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) = 0;
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
  virtual HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) = 0;
  virtual HRESULT GetIndices(IDirect3DIndexBuffer9** buffer) = 0;

  // Shaders (null = fixed function).
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
  virtual HRESULT GetVertexShader(IDirect3DVertexShader9** shader) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  virtual HRESULT GetPixelShader(IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT vector4Count) = 0;
  virtual HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT vector4Count) = 0;
  virtual HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT vector4Count) = 0;
  virtual HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT vector4Count) = 0;

  // Draws.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minIndex,
                                       UINT numVertices, UINT startIndex, UINT primitiveCount) = 0;
  // Draws from user memory; stream 0 and its binding are left unset afterwards, as Direct3D does.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                  UINT stride) = 0;
};

// ---- the Direct3D object: adapters and the survey queries -------------------------------------
class IDirect3D9 : public IUnknown {
 public:
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
  virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
  virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) = 0;
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
  virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) = 0;
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;
};

// ---- counted pointer -------------------------------------------------------------------------------
// Holds one reference. `Assign` takes over a reference already counted (a Create* result);
// `operator&`-style output goes through `Put()`.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(T* p) : p_(p) { if (p_) p_->AddRef(); }  // NOLINT: adds a reference, like CComPtr
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(ComPtr o) noexcept { std::swap(p_, o.p_); return *this; }
  static ComPtr Adopt(T* p) { ComPtr c; c.p_ = p; return c; }
  void Reset() { if (T* p = std::exchange(p_, nullptr)) p->Release(); }
  T** Put() { Reset(); return &p_; }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* Detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

}  // namespace vellumine::d3d9
