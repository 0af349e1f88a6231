// Assembly shaders (vs.1.1, ps.1.4) translated to the device's GLSL shader contract
// (platform/d3d9/d3d9.h): vs_main() writing oPos/oD#/oT#, ps_main() returning r0.
//
// Covered: vs.1.1 with dcl_* inputs, r/c/v registers, oPos, oD0-1, oT0-7, def, and mov add
// sub mul mad dp3 dp4 frc rcp rsq min max slt sge exp log m4x4 m4x3 m3x4 m3x3 m3x2; ps.1.4
// with texcrd, texld (from t# in the first phase, from r# or t# in the second, _dz/_dw),
// phase, def, co-issue `+`, the arithmetic above plus lrp cnd cmp nop, write masks, swizzles
// (.r .g .b .a replicate), source modifiers - 1-x _bias _bx2 _x2, destination modifiers _x2
// _x4 _x8 _d2 _d4 _d8 _sat. The 1.x range rules are kept: constants read clamped to [-1, 1],
// every result is held in [-8, 8], the output colour is saturated.
// Not covered: relative addressing (a0), texture instructions of ps.1.0-1.3, bem, loops.
#pragma once

#include <string>
#include <string_view>

#include "platform/d3d9/d3d9.h"

namespace vellumine::d3dx {

// On failure returns false with one line "line N: what" in *error.
bool AssembleShaderToGlsl(std::string_view text, d3d9::ShaderCode& out, std::string* error);

}  // namespace vellumine::d3dx
