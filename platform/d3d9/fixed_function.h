// Fixed-function emulation: the state combination that decides the shader code is reduced
// to a key, and a generator turns any key into GLSL following the shader contract of d3d9.h
// (a vs_main() / ps_main() body). The device caches one program per key, so a frame whose
// state combinations were seen before compiles nothing.
//
// Covered:
//   vertex input     every FVF of position (XYZ or pre-transformed XYZRHW), normal, diffuse,
//                    specular and up to 8 texture sets of 1-4 floats; vertex declarations of
//                    the same usages
//   transforms       WORLD x VIEW x PROJECTION with row vectors; XYZRHW on Direct3D 9's pixel
//                    centres (integer coordinates), z 0..1 and w = 1/rhw
//   lighting         up to 8 directional lights (diffuse, specular with the local viewer,
//                    ambient), material colour sources (COLORVERTEX and the four
//                    *MATERIALSOURCE states), global ambient, NORMALIZENORMALS; a missing
//                    normal lights as N = 0, a missing colour uses the material
//   texture coords   TEXCOORDINDEX with PASSTHRU, CAMERASPACEPOSITION and CAMERASPACENORMAL;
//                    texture transforms COUNT1-4 with PROJECTED; a set the vertex lacks reads 0
//   stages           8 stages; ops DISABLE, SELECTARG1/2, MODULATE/2X/4X, ADD, ADDSIGNED/2X,
//                    SUBTRACT, ADDSMOOTH, BLEND{DIFFUSE,TEXTURE,FACTOR,CURRENT}ALPHA,
//                    BLENDTEXTUREALPHAPM, MODULATEALPHA_ADDCOLOR, MODULATECOLOR_ADDALPHA,
//                    MODULATEINV{ALPHA_ADDCOLOR,COLOR_ADDALPHA}, DOTPRODUCT3 (colour only),
//                    MULTIPLYADD, LERP, BUMPENVMAP with its 2x2 matrix; args DIFFUSE, CURRENT,
//                    TEXTURE, TFACTOR, SPECULAR with COMPLEMENT and ALPHAREPLICATE; a stage
//                    that reads its texture while none is set passes CURRENT through; ALPHAOP
//                    DISABLE with an enabled COLOROP passes the alpha through
//   after stages     SPECULARENABLE adds the specular colour; alpha test (ALPHAFUNC, ALPHAREF)
// Not covered (ignored): point and spot lights, fog, flat shading, TCI reflection vector and
//   sphere map, BUMPENVMAPLUMINANCE, PREMODULATE, RESULTARG/TEMP (TEMP reads 0), the
//   per-stage CONSTANT (reads 1), vertex blending, point sprites, clip planes, wrap states.
// Blending, depth, culling and colour masks are GL state, not shader code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3d9/device_state.h"

namespace vellumine::d3d9 {

// What one vertex carries, from an FVF or a declaration.
struct VertexLayoutInfo {
  bool pretransformed = false;
  bool hasNormal = false;
  bool hasDiffuse = false;
  bool hasSpecular = false;
  uint8_t texSetCount = 0;
  uint8_t texSetSize[8] = {};
};

// Keys are plain bytes (zero-initialised), compared and hashed as such.
struct FixedVertexKey {
  uint8_t pretransformed;
  uint8_t hasNormal;
  uint8_t hasDiffuse;
  uint8_t hasSpecular;
  uint8_t texSetCount;
  uint8_t texSetSize[8];
  uint8_t lighting;
  uint8_t lightCount;
  uint8_t diffuseSource, ambientSource, specularSource, emissiveSource;
  uint8_t normalizeNormals;
  uint8_t localViewer;
  uint8_t outputMask;  // oTn written
  uint8_t texGen[8];   // TCI mode >> 16
  uint8_t texSet[8];
  uint8_t transformCount[8];  // 0 = no texture transform
  uint8_t projected[8];
};

struct FixedStageKey {
  uint8_t colorOp, colorArg0, colorArg1, colorArg2;
  uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
  uint8_t textureBound;
  uint8_t projected;
};

struct FixedPixelKey {
  uint8_t stageCount;
  uint8_t specularEnable;
  FixedStageKey stages[8];
};

// The texture sets a fixed-function pixel key samples (bit n = v_texcoordN).
uint8_t FixedPixelTexcoordMask(const FixedPixelKey& key);

FixedVertexKey MakeFixedVertexKey(const DeviceState& state, const VertexLayoutInfo& layout, uint8_t outputMask);
// `boundMask`: bit n set when stage n has a texture.
FixedPixelKey MakeFixedPixelKey(const DeviceState& state, uint8_t boundMask, bool fixedVertex);

std::string GenerateFixedVertexShader(const FixedVertexKey& key);
std::string GenerateFixedPixelShader(const FixedPixelKey& key);

// The declarations and `main` wrapped around every vertex and pixel body.
std::string VertexShaderSource(const std::string& body);
// alphaFunc: 0 = no alpha test, else a D3DCMPFUNC.
std::string PixelShaderSource(const std::string& body, DWORD alphaFunc);

// Attribute locations of the contract's inputs.
enum AttributeLocation : int {
  kAttribPosition = 0,
  kAttribNormal = 1,
  kAttribColor0 = 2,
  kAttribColor1 = 3,
  kAttribTexcoord0 = 4,  // .. 11
  kAttribCount = 12,
};
const char* AttributeName(int location);

}  // namespace vellumine::d3d9
