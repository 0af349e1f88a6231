// The state block both device implementations keep: render, stage and sampler states,
// transforms, light, material, constants and the object bindings, with Direct3D's defaults.
// `StatefulDevice` implements the Set/Get calls over it once; each device adds what it does
// with the states (the GL device draws with them, the recording device writes them down).
#pragma once

#include <array>
#include <cstring>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/pending_fill.h"

namespace vellumine::d3d9 {

constexpr DWORD kMaxLights = 8;
// Counted in registers of four floats, so the vertex array below has 1024 floats and the pixel
// array 128.
constexpr UINT kVertexConstantCount = 256;
constexpr UINT kPixelConstantCount = 32;
constexpr UINT kMaxStreams = 4;

D3DMATRIX IdentityMatrix();

// One vertex stream's source, with offset and stride in bytes. The struct does no counting itself;
// the reference is taken and dropped by the code that sets the buffer.
struct StreamBinding {
  IDirect3DVertexBuffer9* buffer = nullptr;
  UINT offset = 0;
  UINT stride = 0;
};

// Version counters let a consumer notice what changed since it last looked.
struct StateVersions {
  // Raised by viewport changes as well as by matrices. All counters start at 1, so a consumer that
  // begins with 0 sees everything as changed on its first look.
  uint64_t transforms = 1;
  uint64_t lighting = 1;       // light, material, ambient
  uint64_t stageConstants = 1; // bump matrices, texture factor, alpha reference
  uint64_t vertexConstants = 1;
  uint64_t pixelConstants = 1;
};

// The initialisers only zero the fields; Direct3D's defaults are there after SetDefaults. The
// struct has no destructor or copy logic for its bindings, so the owner must call ReleaseBindings
// before it goes away, and a plain copy would share pointers without counting them.
struct DeviceState {
  std::array<DWORD, kRenderStateCount> renderStates{};
  std::array<std::array<DWORD, kTextureStageStateCount>, kMaxTextureStages> stageStates{};
  std::array<std::array<DWORD, kSamplerStateCount>, kMaxSamplers> samplerStates{};
  D3DMATRIX world{}, view{}, projection{};
  std::array<D3DMATRIX, kMaxTextureStages> textureTransforms{};
  D3DMATERIAL9 material{};
  std::array<D3DLIGHT9, kMaxLights> lights{};
  std::array<BOOL, kMaxLights> lightEnabled{};
  // Flat array with four floats per register: c5 begins at index 20.
  std::array<float, kVertexConstantCount * 4> vertexConstants{};
  std::array<float, kPixelConstantCount * 4> pixelConstants{};
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  // Excludes the declaration: SetFVF drops the declaration, and setting a non-null declaration
  // puts this back to 0.
  DWORD fvf = 0;
  // Bindings; each holds a reference.
  std::array<IDirect3DBaseTexture9*, kMaxSamplers> textures{};
  std::array<StreamBinding, kMaxStreams> streams{};
  IDirect3DIndexBuffer9* indices = nullptr;
  IDirect3DVertexDeclaration9* declaration = nullptr;
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  StateVersions versions;

  // Direct3D's defaults; `depthBuffer` says whether an automatic depth surface exists.
  void SetDefaults(bool depthBuffer, UINT targetWidth, UINT targetHeight);
  // Drops every binding's reference.
  void ReleaseBindings();

  // Reads a stage state that carries a float, such as a bump matrix entry, by copying its bits; a
  // numeric cast would turn 0x3F800000 into about a billion instead of 1.0. The indices are not
  // checked, so the caller must keep them in range.
  float StageFloat(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const {
    float f;
    std::memcpy(&f, &stageStates[stage][type], 4);
    return f;
  }
};

// Puts a counted pointer in a slot, where null just empties it. The new reference is added before
// the old one is dropped: if the slot holds the last reference and the same object is set again,
// the count goes 1, 2, 1 and never reaches 0, which would destroy the object about to be stored.
template <class T>
inline void ReplaceReference(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// Set/Get of the state block for a device interface `Base`.
template <class Base>
class StatefulDevice : public Base {
 public:
  // Indices are checked before anything changes, so a refused call leaves values and counters
  // alone. The counters rise even when the same value is set again; they mean "may have changed".
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    if (s >= kRenderStateCount) return D3DERR_INVALIDCALL;
    if (s == D3DRS_AMBIENT) ++state_.versions.lighting;
    if (s == D3DRS_TEXTUREFACTOR || s == D3DRS_ALPHAREF) ++state_.versions.stageConstants;
    state_.renderStates[s] = v;
    return D3D_OK;
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override {
    if (s >= kRenderStateCount || !v) return D3DERR_INVALIDCALL;
    *v = state_.renderStates[s];
    return D3D_OK;
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
    if (stage >= kMaxTextureStages || t >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
    // The four matrix entries have consecutive enum values, so one range test covers them. Other
    // stage states raise no counter, and a consumer has to look at their values itself.
    if ((t >= D3DTSS_BUMPENVMAT00 && t <= D3DTSS_BUMPENVMAT11) || t == D3DTSS_BUMPENVLSCALE ||
        t == D3DTSS_BUMPENVLOFFSET)
      ++state_.versions.stageConstants;
    state_.stageStates[stage][t] = v;
    return D3D_OK;
  }
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override {
    if (stage >= kMaxTextureStages || t >= kTextureStageStateCount || !v) return D3DERR_INVALIDCALL;
    *v = state_.stageStates[stage][t];
    return D3D_OK;
  }
  // No version counter covers sampler states, so a consumer cannot learn of this change from the
  // counters.
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE t, DWORD v) override {
    if (sampler >= kMaxSamplers || t >= kSamplerStateCount) return D3DERR_INVALIDCALL;
    state_.samplerStates[sampler][t] = v;
    return D3D_OK;
  }
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE t, DWORD* v) override {
    if (sampler >= kMaxSamplers || t >= kSamplerStateCount || !v) return D3DERR_INVALIDCALL;
    *v = state_.samplerStates[sampler][t];
    return D3D_OK;
  }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
    if (stage >= kMaxSamplers) return D3DERR_INVALIDCALL;
    // Runs before the binding changes and after the index check, so a refused stage leaves the
    // fill waiting. A null texture skips it and simply clears the stage.
    FinishPendingFill(texture);  // nothing draws with texels that are not there yet
    ReplaceReference(state_.textures[stage], texture);
    return D3D_OK;
  }
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override {
    if (stage >= kMaxSamplers || !texture) return D3DERR_INVALIDCALL;
    *texture = state_.textures[stage];
    // The caller gets its own reference and must release it, as with the other object getters
    // below. An empty stage gives null and still returns D3D_OK.
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override {
    // A null slot means a transform this layer does not keep, which is refused rather than
    // ignored.
    D3DMATRIX* slot = TransformSlot(s);
    if (!slot || !m) return D3DERR_INVALIDCALL;
    *slot = *m;
    ++state_.versions.transforms;
    return D3D_OK;
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override {
    D3DMATRIX* slot = TransformSlot(s);
    if (!slot || !m) return D3DERR_INVALIDCALL;
    *m = *slot;
    return D3D_OK;
  }
  HRESULT SetMaterial(const D3DMATERIAL9* m) override {
    if (!m) return D3DERR_INVALIDCALL;
    state_.material = *m;
    ++state_.versions.lighting;
    return D3D_OK;
  }
  HRESULT GetMaterial(D3DMATERIAL9* m) override {
    if (!m) return D3DERR_INVALIDCALL;
    *m = state_.material;
    return D3D_OK;
  }
  HRESULT SetLight(DWORD i, const D3DLIGHT9* l) override {
    if (i >= kMaxLights || !l) return D3DERR_INVALIDCALL;
    // Point, spot and directional are consecutive values, so a zeroed light, whose type is 0, is
    // refused and the slot keeps its earlier light.
    if (l->Type < D3DLIGHT_POINT || l->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    state_.lights[i] = *l;
    ++state_.versions.lighting;
    return D3D_OK;
  }
  HRESULT GetLight(DWORD i, D3DLIGHT9* l) override {
    if (i >= kMaxLights || !l) return D3DERR_INVALIDCALL;
    *l = state_.lights[i];
    return D3D_OK;
  }
  HRESULT LightEnable(DWORD i, BOOL enable) override {
    if (i >= kMaxLights) return D3DERR_INVALIDCALL;
    // Stored as exactly TRUE or FALSE, so enabling with 5 reads back as 1. A light may be enabled
    // without SetLight; it then uses the white directional default.
    state_.lightEnabled[i] = enable ? TRUE : FALSE;
    ++state_.versions.lighting;
    return D3D_OK;
  }
  HRESULT GetLightEnable(DWORD i, BOOL* enable) override {
    if (i >= kMaxLights || !enable) return D3DERR_INVALIDCALL;
    *enable = state_.lightEnabled[i];
    return D3D_OK;
  }
  HRESULT SetFVF(DWORD fvf) override {
    state_.fvf = fvf;
    // Setting an FVF replaces the declaration and, as setting a vertex format did in the
    // Direct3D generation the scene code follows, returns vertex processing to fixed
    // function: draws that only set their FVF after the flame's shader must not run it.
    ReplaceReference(state_.declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    ReplaceReference(state_.vertexShader, static_cast<IDirect3DVertexShader9*>(nullptr));
    return D3D_OK;
  }
  HRESULT GetFVF(DWORD* fvf) override {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
  }
  // Unlike SetFVF, this keeps the vertex shader, since a shader needs a declaration to describe
  // its inputs.
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* d) override {
    ReplaceReference(state_.declaration, d);
    // A null declaration leaves the FVF as it was; only a real one takes over from it.
    if (d) state_.fvf = 0;
    return D3D_OK;
  }
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** d) override {
    if (!d) return D3DERR_INVALIDCALL;
    *d = state_.declaration;
    if (*d) (*d)->AddRef();
    return D3D_OK;
  }
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* b, UINT offset, UINT stride) override {
    if (stream >= kMaxStreams) return D3DERR_INVALIDCALL;
    // A null buffer unbinds the stream, but offset and stride are still stored as given.
    ReplaceReference(state_.streams[stream].buffer, b);
    state_.streams[stream].offset = offset;
    state_.streams[stream].stride = stride;
    return D3D_OK;
  }
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** b, UINT* offset, UINT* stride) override {
    if (stream >= kMaxStreams || !b || !offset || !stride) return D3DERR_INVALIDCALL;
    *b = state_.streams[stream].buffer;
    if (*b) (*b)->AddRef();
    *offset = state_.streams[stream].offset;
    *stride = state_.streams[stream].stride;
    return D3D_OK;
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* b) override {
    ReplaceReference(state_.indices, b);
    return D3D_OK;
  }
  HRESULT GetIndices(IDirect3DIndexBuffer9** b) override {
    if (!b) return D3DERR_INVALIDCALL;
    *b = state_.indices;
    if (*b) (*b)->AddRef();
    return D3D_OK;
  }
  HRESULT SetVertexShader(IDirect3DVertexShader9* s) override {
    // Null returns vertex processing to fixed function. The declaration, FVF and constants stay,
    // so shaders can be switched without setting them again.
    ReplaceReference(state_.vertexShader, s);
    return D3D_OK;
  }
  HRESULT GetVertexShader(IDirect3DVertexShader9** s) override {
    if (!s) return D3DERR_INVALIDCALL;
    *s = state_.vertexShader;
    if (*s) (*s)->AddRef();
    return D3D_OK;
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9* s) override {
    ReplaceReference(state_.pixelShader, s);
    return D3D_OK;
  }
  HRESULT GetPixelShader(IDirect3DPixelShader9** s) override {
    if (!s) return D3DERR_INVALIDCALL;
    *s = state_.pixelShader;
    if (*s) (*s)->AddRef();
    return D3D_OK;
  }
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
    if (!data || start + count > kVertexConstantCount) return D3DERR_INVALIDCALL;
    // Start and count are in registers, while the array is in floats and the copy in bytes: start
    // 10 with count 4 fills floats 40 to 55, which is 64 bytes.
    std::memcpy(&state_.vertexConstants[start * 4], data, count * 16);
    ++state_.versions.vertexConstants;
    return D3D_OK;
  }
  HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override {
    if (!data || start + count > kVertexConstantCount) return D3DERR_INVALIDCALL;
    std::memcpy(data, &state_.vertexConstants[start * 4], count * 16);
    return D3D_OK;
  }
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
    if (!data || start + count > kPixelConstantCount) return D3DERR_INVALIDCALL;
    // Same layout as the vertex constants in a smaller array: start 30 with count 2 fills floats
    // 120 to 127, the last two registers.
    std::memcpy(&state_.pixelConstants[start * 4], data, count * 16);
    ++state_.versions.pixelConstants;
    return D3D_OK;
  }
  HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override {
    if (!data || start + count > kPixelConstantCount) return D3DERR_INVALIDCALL;
    std::memcpy(data, &state_.pixelConstants[start * 4], count * 16);
    return D3D_OK;
  }
  HRESULT SetViewport(const D3DVIEWPORT9* v) override {
    if (!v) return D3DERR_INVALIDCALL;
    state_.viewport = *v;
    // Counted with the transforms so that a consumer whose clip-space corrections depend on the
    // viewport's size works them out again.
    ++state_.versions.transforms;
    return D3D_OK;
  }
  HRESULT GetViewport(D3DVIEWPORT9* v) override {
    if (!v) return D3DERR_INVALIDCALL;
    *v = state_.viewport;
    return D3D_OK;
  }
  // Stored as given, without clamping to the render target and without raising a counter.
  HRESULT SetScissorRect(const RECT* r) override {
    if (!r) return D3DERR_INVALIDCALL;
    state_.scissor = *r;
    return D3D_OK;
  }
  HRESULT GetScissorRect(RECT* r) override {
    if (!r) return D3DERR_INVALIDCALL;
    *r = state_.scissor;
    return D3D_OK;
  }

 protected:
  // Maps a transform state to its matrix, or to null when there is none; D3DTS_TEXTURE2 gives
  // texture matrix 2. The pointer leads into the live state, so code that writes through it must
  // raise the transforms counter itself, as SetTransform does.
  D3DMATRIX* TransformSlot(D3DTRANSFORMSTATETYPE s) {
    switch (s) {
      case D3DTS_WORLD: return &state_.world;
      case D3DTS_VIEW: return &state_.view;
      case D3DTS_PROJECTION: return &state_.projection;
      default:
        if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7) return &state_.textureTransforms[s - D3DTS_TEXTURE0];
        return nullptr;
    }
  }

  // Derived devices can reach this directly. Writes that bypass the setters have to raise the
  // matching counter and swap bound objects through ReplaceReference, or consumers keep stale
  // values and reference counts drift.
  DeviceState state_;
};

}  // namespace vellumine::d3d9
