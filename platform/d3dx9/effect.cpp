// ID3DXEffect over the effect text format: shaders built per declaration with their own
// register maps, pass states, and state save and restore around Begin/End.
#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/effect_text.h"
#include "platform/d3dx9/internal.h"

namespace vellumine::d3dx {

using namespace vellumine::d3d9;

namespace {

// Tells whether word stands in text as a whole identifier, by checking that its neighbours are no
// letters, digits or underscores. "World" is found in "v * World" but not in "WorldView", so a
// name that begins another name takes no register by mistake. Comments in the text are searched
// too.
bool UsesWord(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    const bool before = at == 0 || !identifier(text[at - 1]);
    const bool after = at + word.size() >= text.size() || !identifier(text[at + word.size()]);
    if (before && after) return true;
  }
  return false;
}

// One shader of the effect, with the registers its parameters live in.
struct BuiltShader {
  bool pixel = true;
  ComPtr<IDirect3DPixelShader9> pixelShader;
  ComPtr<IDirect3DVertexShader9> vertexShader;
  std::vector<std::pair<size_t, UINT>> constants;  // parameter index, first register
  std::vector<size_t> samplers;                   // sampler indices
};

// What Save reads from the device before a pass changes it, and what Restore writes back. It
// covers what the current technique touches, not the whole device state.
struct SavedState {
  std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> renderStates;
  std::vector<std::tuple<DWORD, D3DSAMPLERSTATETYPE, DWORD>> samplerStates;
  std::vector<std::pair<DWORD, ComPtr<IDirect3DBaseTexture9>>> textures;
  // Tells whether shaders and constants were saved. A null shader pointer cannot show this,
  // because null is itself a valid saved value: no shader was bound.
  bool shaders = false;
  ComPtr<IDirect3DVertexShader9> vertexShader;
  ComPtr<IDirect3DPixelShader9> pixelShader;
  std::vector<std::pair<UINT, std::array<float, 4>>> pixelConstants, vertexConstants;
};

// Drives the device from a parsed description. The parameter setters change just values_ and
// textures_; the device gets them in CommitChanges, which BeginPass also calls. The order is Build
// once, then Begin, BeginPass and EndPass for the passes wanted, and End. inBegin_ and pass_ hold
// the place in that order, and calls out of turn get D3DERR_INVALIDCALL.
class Effect final : public RefCounted<ID3DXEffect> {
 public:
  // values_ and textures_ run parallel to description_.parameters, so one index serves the three.
  // Values start from the parsed parameter values, textures start as null.
  Effect(IDirect3DDevice9* device, EffectDescription description)
      : device_(device), description_(std::move(description)) {
    values_.resize(description_.parameters.size());
    textures_.resize(description_.parameters.size());
    for (size_t i = 0; i < values_.size(); ++i) values_[i] = description_.parameters[i].value;
  }

  // Makes a device shader from each parsed one. For a parameter or sampler that the body mentions
  // it puts a #define in front, so the GLSL uses the effect's names while the values live in
  // numbered registers. It stops at the first failure with a message in error; the caller must
  // then release the effect.
  bool Build(std::string& error) {
    for (const EffectShader& shader : description_.shaders) {
      BuiltShader built;
      built.pixel = shader.pixel;
      std::string prelude = "// effect shader " + shader.name + "\n";
      const char* bank = shader.pixel ? "ps_c" : "vs_c";
      // Registers are handed out afresh for each shader, in declaration order, to the parameters
      // it uses. With a float4x4 and then a float3 in use, the matrix gets registers 0 to 3, the
      // float3 gets 4, and next ends at 5.
      UINT next = 0;
      for (size_t p = 0; p < description_.parameters.size(); ++p) {
        const EffectParameter& parameter = description_.parameters[p];
        if (parameter.type == ParameterType::Texture || !UsesWord(shader.body, parameter.name)) continue;
        const UINT registers = parameter.type == ParameterType::Float4x4 ? 4 : 1;
        const std::string r = std::string(bank) + "[" + std::to_string(next) + "]";
        std::string value;
        switch (parameter.type) {
          case ParameterType::Float: value = r + ".x"; break;
          case ParameterType::Float2: value = r + ".xy"; break;
          case ParameterType::Float3: value = r + ".xyz"; break;
          case ParameterType::Float4: value = r; break;
          case ParameterType::Float4x4: {
            // rows in consecutive registers; `v * M` then multiplies as Direct3D does
            value = "transpose(mat4(";
            for (UINT k = 0; k < 4; ++k)
              value += std::string(k ? ", " : "") + bank + "[" + std::to_string(next + k) + "]";
            value += "))";
            break;
          }
          case ParameterType::Texture: break;
        }
        prelude += "#define " + parameter.name + " (" + value + ")\n";
        built.constants.emplace_back(p, next);
        next += registers;
      }
      // next is now the number of registers used, so exactly 32 for a pixel shader or 256 for a
      // vertex shader still fits.
      if (next > (shader.pixel ? 32u : 256u)) {
        error = "shader '" + shader.name + "' needs more constant registers than there are";
        return false;
      }
      for (size_t s = 0; s < description_.samplers.size(); ++s) {
        const EffectSampler& sampler = description_.samplers[s];
        if (!UsesWord(shader.body, sampler.name)) continue;
        // Because of this refusal only pixel shaders have entries in samplers. BeginPass relies on
        // it when it sets sampler states for ps alone.
        if (!shader.pixel) {
          error = "vertex shader '" + shader.name + "' samples '" + sampler.name + "'";
          return false;
        }
        // The name becomes s plus the stage, such as s2 for stage 2. The parser has already given
        // each sampler a stage of its own.
        prelude += "#define " + sampler.name + " s" + std::to_string(sampler.stage) + "\n";
        built.samplers.push_back(s);
      }
      ShaderCode code;
      code.stage = shader.pixel ? ShaderStage::Pixel : ShaderStage::Vertex;
      // #line keeps the driver's messages on the effect text's own line numbers.
      code.glsl = prelude + "#line " + std::to_string(shader.line) + "\n" + shader.body + "\n";
      code.name = shader.name;
      if (shader.pixel) {
        // Bit t is set when the body names v_texcoord followed by t. A body with v_texcoord0 and
        // v_texcoord2 gives 1 + 4 = 5.
        code.texcoordMask = 0;
        for (int t = 0; t < 8; ++t)
          if (UsesWord(shader.body, "v_texcoord" + std::to_string(t))) code.texcoordMask |= 1u << t;
      }
      const HRESULT hr = shader.pixel ? device_->CreatePixelShader(&code, built.pixelShader.Put())
                                      : device_->CreateVertexShader(&code, built.vertexShader.Put());
      if (FAILED(hr)) {
        error = "device refuses shader '" + shader.name + "'";
        return false;
      }
      shaders_[shader.name] = std::move(built);
    }
    return true;
  }

  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = device_.Get();
    device_->AddRef();
    return D3D_OK;
  }

  // The handle is the address of the stored name. description_ is not changed after construction,
  // so the address holds and Find can recognise it without comparing text. A non-null parent finds
  // nothing.
  D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) override {
    if (parent != nullptr || name == nullptr) return nullptr;
    for (const auto& p : description_.parameters)
      if (p.name == name) return p.name.c_str();
    return nullptr;
  }
  D3DXHANDLE GetTechniqueByName(const char* name) override {
    const int t = FindTechnique(name);
    return t < 0 ? nullptr : description_.techniques[t].name.c_str();
  }
  D3DXHANDLE GetTechnique(UINT index) override {
    return index < description_.techniques.size() ? description_.techniques[index].name.c_str() : nullptr;
  }
  // Refused between Begin and End, because the saved state and the pass numbers belong to the
  // technique that was current at Begin.
  HRESULT SetTechnique(D3DXHANDLE technique) override {
    const int t = FindTechnique(technique);
    if (t < 0 || inBegin_) return D3DERR_INVALIDCALL;
    technique_ = static_cast<size_t>(t);
    return D3D_OK;
  }
  D3DXHANDLE GetCurrentTechnique() override { return description_.techniques[technique_].name.c_str(); }

  HRESULT SetFloat(D3DXHANDLE h, float value) override { return SetFloatArray(h, &value, 1); }
  HRESULT GetFloat(D3DXHANDLE h, float* value) override { return GetFloatArray(h, value, 1); }
  // The other numeric setters end up here. The copy is cut to the parameter's own size, so setting
  // a float3 from a D3DXVECTOR4 takes x, y and z and ignores w. FindNumeric turns away textures
  // and unknown handles.
  HRESULT SetFloatArray(D3DXHANDLE h, const float* values, UINT count) override {
    const int p = FindNumeric(h);
    if (p < 0 || values == nullptr) return D3DERR_INVALIDCALL;
    const size_t n = std::min<size_t>(count, ParameterFloatCount(description_.parameters[p].type));
    std::copy(values, values + n, values_[p].begin());
    return D3D_OK;
  }
  // Answers from the stored values, not from the device, so it also works outside a pass. Floats
  // beyond the parameter's size stay untouched in the caller's array.
  HRESULT GetFloatArray(D3DXHANDLE h, float* values, UINT count) override {
    const int p = FindNumeric(h);
    if (p < 0 || values == nullptr) return D3DERR_INVALIDCALL;
    const size_t n = std::min<size_t>(count, ParameterFloatCount(description_.parameters[p].type));
    std::copy(values_[p].begin(), values_[p].begin() + static_cast<std::ptrdiff_t>(n), values);
    return D3D_OK;
  }
  HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override {
    if (v == nullptr) return D3DERR_INVALIDCALL;
    const float values[4] = {v->x, v->y, v->z, v->w};
    return SetFloatArray(h, values, 4);
  }
  HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* v) override {
    if (v == nullptr) return D3DERR_INVALIDCALL;
    // Zeroed because a smaller parameter fills just part of it: a float2 of (3, 4) reads back as
    // (3, 4, 0, 0).
    float values[4] = {};
    const HRESULT hr = GetFloatArray(h, values, 4);
    if (SUCCEEDED(hr)) *v = D3DXVECTOR4(values[0], values[1], values[2], values[3]);
    return hr;
  }
  HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override {
    if (m == nullptr) return D3DERR_INVALIDCALL;
    return SetFloatArray(h, &m->m[0][0], 16);
  }
  HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override {
    if (m == nullptr) return D3DERR_INVALIDCALL;
    return GetFloatArray(h, &m->m[0][0], 16);
  }
  HRESULT SetValue(D3DXHANDLE h, const void* data, UINT bytes) override {
    if (data == nullptr) return D3DERR_INVALIDCALL;
    const int p = Find(h);
    if (p >= 0 && description_.parameters[p].type == ParameterType::Texture) {
      // The data holds a pointer here, so the size must be exactly that of one. memcpy reads it
      // without assuming that data is aligned.
      if (bytes != sizeof(IDirect3DBaseTexture9*)) return D3DERR_INVALIDCALL;
      IDirect3DBaseTexture9* texture = nullptr;
      std::memcpy(&texture, data, sizeof texture);
      return SetTexture(h, texture);
    }
    // Bytes that do not make a whole float are dropped: 14 bytes give three floats. An unknown
    // handle also gets this far and is refused by SetFloatArray.
    std::vector<float> values(bytes / sizeof(float));
    std::memcpy(values.data(), data, values.size() * sizeof(float));
    return SetFloatArray(h, values.data(), static_cast<UINT>(values.size()));
  }
  HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) override {
    const int p = Find(h);
    if (p < 0 || description_.parameters[p].type != ParameterType::Texture) return D3DERR_INVALIDCALL;
    textures_[p] = ComPtr<IDirect3DBaseTexture9>(texture);
    return D3D_OK;
  }
  HRESULT GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** texture) override {
    const int p = Find(h);
    if (p < 0 || texture == nullptr || description_.parameters[p].type != ParameterType::Texture)
      return D3DERR_INVALIDCALL;
    *texture = textures_[p].Get();
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
  }

  // Opens the technique and reports its pass count. Saving has to happen here, before BeginPass
  // changes the device. With D3DXFX_DONOTSAVESTATE saved_ stays empty and End restores nothing.
  HRESULT Begin(UINT* passes, DWORD flags) override {
    if (inBegin_) return D3DERR_INVALIDCALL;
    inBegin_ = true;
    saved_.reset();
    if (!(flags & D3DXFX_DONOTSAVESTATE)) Save(flags);
    if (passes) *passes = static_cast<UINT>(description_.techniques[technique_].passes.size());
    return D3D_OK;
  }

  // Puts render states, shaders and sampler states on the device, then sends the parameters
  // through CommitChanges. The previous pass must have been ended. A render state that an earlier
  // pass set and this one does not mention stays in force, since nothing is restored between
  // passes.
  HRESULT BeginPass(UINT index) override {
    const EffectTechnique& technique = description_.techniques[technique_];
    if (!inBegin_ || pass_ >= 0 || index >= technique.passes.size()) return D3DERR_INVALIDCALL;
    // Must come before the commit below, which refuses to run while no pass is open.
    pass_ = static_cast<int>(index);
    const EffectPass& pass = technique.passes[index];
    for (const auto& [state, value] : pass.renderStates)
      device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
    // An empty name means no shader of that kind, and the null set below selects the fixed
    // pipeline. Other names are found by at() because the parser checked them and Build made the
    // shaders.
    const BuiltShader* vs = pass.vertexShader.empty() ? nullptr : &shaders_.at(pass.vertexShader);
    const BuiltShader* ps = pass.pixelShader.empty() ? nullptr : &shaders_.at(pass.pixelShader);
    device_->SetVertexShader(vs ? vs->vertexShader.Get() : nullptr);
    device_->SetPixelShader(ps ? ps->pixelShader.Get() : nullptr);
    if (ps) {
      for (size_t s : ps->samplers)
        for (const auto& [state, value] : description_.samplers[s].states)
          device_->SetSamplerState(description_.samplers[s].stage, static_cast<D3DSAMPLERSTATETYPE>(state), value);
    }
    return CommitChanges();
  }

  // Sends the values and textures for both shaders of the open pass. Nothing records what has
  // changed, so each call uploads them again, even if they are the same as before.
  HRESULT CommitChanges() override {
    if (pass_ < 0) return D3DERR_INVALIDCALL;
    const EffectPass& pass = description_.techniques[technique_].passes[pass_];
    for (const std::string* name : {&pass.vertexShader, &pass.pixelShader}) {
      if (name->empty()) continue;
      const BuiltShader& shader = shaders_.at(*name);
      for (const auto& [parameter, first] : shader.constants) {
        const bool matrix = description_.parameters[parameter].type == ParameterType::Float4x4;
        // Zero-filled because the device takes whole registers: a float2 of (3, 4) goes out as (3,
        // 4, 0, 0). A matrix fills the 16 floats and goes out as four registers.
        std::array<float, 16> registers{};
        std::copy(values_[parameter].begin(),
                  values_[parameter].begin() + static_cast<std::ptrdiff_t>(ParameterFloatCount(description_.parameters[parameter].type)),
                  registers.begin());
        if (shader.pixel) device_->SetPixelShaderConstantF(first, registers.data(), matrix ? 4 : 1);
        else device_->SetVertexShaderConstantF(first, registers.data(), matrix ? 4 : 1);
      }
      for (size_t s : shader.samplers) {
        const EffectSampler& sampler = description_.samplers[s];
        device_->SetTexture(sampler.stage, textures_[TextureParameter(sampler)].Get());
      }
    }
    return D3D_OK;
  }

  // Just closes the pass; the device keeps its states until another pass overwrites them or End
  // restores them.
  HRESULT EndPass() override {
    if (pass_ < 0) return D3DERR_INVALIDCALL;
    pass_ = -1;
    return D3D_OK;
  }

  HRESULT End() override {
    if (!inBegin_) return D3DERR_INVALIDCALL;
    pass_ = -1;
    inBegin_ = false;
    if (saved_) Restore(*saved_);
    saved_.reset();
    return D3D_OK;
  }

  // Nothing of ours lives in the default pool; the saved states are dropped so that no
  // reference to a released render target survives the reset.
  HRESULT OnLostDevice() override {
    saved_.reset();
    inBegin_ = false;
    pass_ = -1;
    return D3D_OK;
  }
  HRESULT OnResetDevice() override { return D3D_OK; }

 private:
  // Gives the parameter's index, or -1. Addresses are compared first, which settles handles from
  // GetParameterByName quickly; the second loop compares text, so a plain name works as well.
  int Find(D3DXHANDLE h) const {
    if (h == nullptr) return -1;
    for (size_t i = 0; i < description_.parameters.size(); ++i)
      if (description_.parameters[i].name.c_str() == h) return static_cast<int>(i);
    for (size_t i = 0; i < description_.parameters.size(); ++i)
      if (description_.parameters[i].name == h) return static_cast<int>(i);
    return -1;
  }
  int FindNumeric(D3DXHANDLE h) const {
    const int p = Find(h);
    return p >= 0 && description_.parameters[p].type != ParameterType::Texture ? p : -1;
  }
  int FindTechnique(D3DXHANDLE h) const {
    if (h == nullptr) return -1;
    for (size_t i = 0; i < description_.techniques.size(); ++i)
      if (description_.techniques[i].name.c_str() == h || description_.techniques[i].name == h)
        return static_cast<int>(i);
    return -1;
  }
  // The cast holds because the parser accepts a sampler only if it names a declared texture
  // parameter, so Find does not return -1 here.
  size_t TextureParameter(const EffectSampler& sampler) const {
    return static_cast<size_t>(Find(sampler.texture.c_str()));
  }

  // Works in two steps: collect what the technique's passes will overwrite, then read those items
  // from the device. The sets drop repeats, so a state used in three passes is read once, with its
  // value from before the first.
  void Save(DWORD flags) {
    auto state = std::make_unique<SavedState>();
    std::set<DWORD> renderStates, stages;
    std::set<std::pair<DWORD, DWORD>> samplerStates;
    std::set<UINT> pixelRegisters, vertexRegisters;
    for (const EffectPass& pass : description_.techniques[technique_].passes) {
      for (const auto& [s, v] : pass.renderStates) renderStates.insert(s);
      for (const std::string* name : {&pass.vertexShader, &pass.pixelShader}) {
        if (name->empty()) continue;
        const BuiltShader& shader = shaders_.at(*name);
        for (const auto& [parameter, first] : shader.constants) {
          const UINT count = description_.parameters[parameter].type == ParameterType::Float4x4 ? 4 : 1;
          // A matrix takes four registers in a row: one that starts at 4 adds 4, 5, 6 and 7.
          for (UINT k = 0; k < count; ++k) (shader.pixel ? pixelRegisters : vertexRegisters).insert(first + k);
        }
        for (size_t s : shader.samplers) {
          stages.insert(description_.samplers[s].stage);
          for (const auto& [st, v] : description_.samplers[s].states)
            samplerStates.insert({description_.samplers[s].stage, st});
        }
      }
    }
    for (DWORD s : renderStates) {
      DWORD value = 0;
      // A state the device cannot report is left out, so that Restore does not write the
      // placeholder 0 over it.
      if (SUCCEEDED(device_->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &value)))
        state->renderStates.emplace_back(static_cast<D3DRENDERSTATETYPE>(s), value);
    }
    for (DWORD stage : stages) {
      ComPtr<IDirect3DBaseTexture9> texture;
      device_->GetTexture(stage, texture.Put());
      // Textures are saved whatever the two narrower flags say. An empty stage is stored as null
      // and emptied again by Restore.
      state->textures.emplace_back(stage, texture);
    }
    if (!(flags & D3DXFX_DONOTSAVESAMPLERSTATE))
      for (const auto& [stage, s] : samplerStates) {
        DWORD value = 0;
        if (SUCCEEDED(device_->GetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(s), &value)))
          state->samplerStates.emplace_back(stage, static_cast<D3DSAMPLERSTATETYPE>(s), value);
      }
    if (!(flags & D3DXFX_DONOTSAVESHADERSTATE)) {
      state->shaders = true;
      device_->GetVertexShader(state->vertexShader.Put());
      device_->GetPixelShader(state->pixelShader.Put());
      for (UINT r : pixelRegisters) {
        std::array<float, 4> v{};
        device_->GetPixelShaderConstantF(r, v.data(), 1);
        state->pixelConstants.emplace_back(r, v);
      }
      for (UINT r : vertexRegisters) {
        std::array<float, 4> v{};
        device_->GetVertexShaderConstantF(r, v.data(), 1);
        state->vertexConstants.emplace_back(r, v);
      }
    }
    saved_ = std::move(state);
  }

  void Restore(const SavedState& state) {
    for (const auto& [s, v] : state.renderStates) device_->SetRenderState(s, v);
    for (const auto& [stage, s, v] : state.samplerStates) device_->SetSamplerState(stage, s, v);
    for (const auto& [stage, texture] : state.textures) device_->SetTexture(stage, texture.Get());
    if (state.shaders) {
      device_->SetVertexShader(state.vertexShader.Get());
      device_->SetPixelShader(state.pixelShader.Get());
      for (const auto& [r, v] : state.pixelConstants) device_->SetPixelShaderConstantF(r, v.data(), 1);
      for (const auto& [r, v] : state.vertexConstants) device_->SetVertexShaderConstantF(r, v.data(), 1);
    }
  }

  ComPtr<IDirect3DDevice9> device_;
  EffectDescription description_;
  std::map<std::string, BuiltShader> shaders_;
  std::vector<std::array<float, 16>> values_;
  std::vector<ComPtr<IDirect3DBaseTexture9>> textures_;
  size_t technique_ = 0;
  bool inBegin_ = false;
  // Index of the open pass, or -1 when none is open. It is 0 or more only while inBegin_ is true.
  int pass_ = -1;
  std::unique_ptr<SavedState> saved_;
};

}  // namespace

}  // namespace vellumine::d3dx

namespace vellumine::d3d9 {

using namespace vellumine::d3dx;

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const void* defines,
                         void* include, DWORD flags, void* pool, ID3DXEffect** effect, ID3DXBuffer** errors) {
  (void)flags;
  (void)pool;
  // Cleared before the arguments are checked, so the caller finds null here even when the call is
  // refused.
  if (errors) *errors = nullptr;
  if (effect == nullptr) return D3DERR_INVALIDCALL;
  *effect = nullptr;
  if (device == nullptr || data == nullptr || defines != nullptr || include != nullptr) return D3DERR_INVALIDCALL;
  EffectDescription description;
  std::string error;
  bool ok = ParseEffectText(std::string_view(static_cast<const char*>(data), size), description, &error);
  Effect* created = nullptr;
  if (ok) {
    created = new Effect(device, std::move(description));
    ok = created->Build(error);
  }
  if (!ok) {
    // created is set here when the text parsed but Build failed. Releasing it gives up the shaders
    // built before the failure.
    if (created) created->Release();
    LogFailure("effect not created: " + error);
    if (errors) {
      // One byte more than the message, so that the terminating zero goes along and the buffer
      // reads as a C string.
      D3DXCreateBuffer(static_cast<DWORD>(error.size() + 1), errors);
      std::memcpy((*errors)->GetBufferPointer(), error.c_str(), error.size() + 1);
    }
    return D3DXERR_INVALIDDATA;
  }
  *effect = created;
  return D3D_OK;
}

}  // namespace vellumine::d3d9
