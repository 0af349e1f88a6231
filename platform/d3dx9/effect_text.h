// Our effect text format (docs/effects.md): named parameters, samplers, GLSL shaders written
// against the device's shader contract, and techniques of passes with their states.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumine::d3dx {

enum class ParameterType { Float, Float2, Float3, Float4, Float4x4, Texture };

struct EffectParameter {
  std::string name;
  ParameterType type = ParameterType::Float;
  std::array<float, 16> value{};  // the default; rows of a matrix one after the other
};

// (state, value) pairs with the device's numbering.
using StateList = std::vector<std::pair<uint32_t, uint32_t>>;

struct EffectSampler {
  std::string name;
  std::string texture;  // a texture parameter
  int stage = -1;       // -1: the next free stage, in declaration order
  StateList states;     // sampler states
};

struct EffectShader {
  std::string name;
  bool pixel = true;
  std::string body;  // GLSL defining ps_main() or vs_main()
  int line = 0;
};

struct EffectPass {
  std::string name;
  std::string pixelShader;   // empty: fixed-function pixel stages
  std::string vertexShader;  // empty: fixed-function vertex processing
  StateList renderStates;
};

struct EffectTechnique {
  std::string name;
  std::vector<EffectPass> passes;
};

struct EffectDescription {
  std::vector<EffectParameter> parameters;
  std::vector<EffectSampler> samplers;
  std::vector<EffectShader> shaders;
  std::vector<EffectTechnique> techniques;
};

inline constexpr size_t kEffectMaxBytes = 1u << 20;

// Checks names and references too; on failure one line "line N: what" in *error.
bool ParseEffectText(std::string_view text, EffectDescription& out, std::string* error);

size_t ParameterFloatCount(ParameterType type);

}  // namespace vellumine::d3dx
