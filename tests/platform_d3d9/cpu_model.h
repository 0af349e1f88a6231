// A CPU model of Direct3D 9's fixed-function colour path, written from its definitions:
// per-vertex lighting with directional lights, the texture stage equations and the blend
// equation. Tests compare the GL device's pixels with it.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/d3d9/d3d9.h"
#include "tests/platform_d3d9/device_fixture.h"

namespace vellumine::d3d9::model {

// Works out on the CPU the colour a fixed-function pixel should have, with a channel's 0..255 held
// as a float 0..1. Light turns a normal, a light and a material into diffuse and specular colours,
// which the caller hands to RunStages through StageInputs. Blend then combines the result with the
// colour already in the target, and ToRgba rounds it to the integers that Near compares. Nothing
// is kept between calls, so the caller does the wiring and supplies texels itself.
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};

// Dividing by 255 makes 0xFF exactly 1, so 0x80FF0000 gives r = 1 and a = 128/255, about 0.502.
inline Color FromArgb(D3DCOLOR c) {
  return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
          float(c >> 24) / 255.0f};
}
inline Color FromValue(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }
inline float Sat(float x) { return std::clamp(x, 0.0f, 1.0f); }
inline Color Sat(Color c) { return {Sat(c.r), Sat(c.g), Sat(c.b), Sat(c.a)}; }

struct Vec3 {
  float x = 0, y = 0, z = 0;
};
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 Normalize(Vec3 a) {
  float l = std::sqrt(Dot(a, a));
  // A zero-length vector stays zero instead of being divided by zero.
  return l > 0 ? Scale(a, 1.0f / l) : Vec3{};
}

// One directional light, camera space. `toLight` is the normalised opposite of the light's
// direction; `toEye` the normalised vector from the vertex to the camera (local viewer).
struct LightingInput {
  // Light uses these vectors as given, so the normal must already have unit length.
  Vec3 normal, toLight, toEye;
  Color lightDiffuse, lightSpecular, lightAmbient;
  Color materialDiffuse, materialAmbient, materialSpecular, materialEmissive;
  float power = 0;
  Color globalAmbient;
};

struct LitColors {
  Color diffuse, specular;
};

inline LitColors Light(const LightingInput& in) {
  float nl = Dot(in.normal, in.toLight);
  Color d, s;
  // Ambient light reaches the vertex whichever way it faces, so it is added outside the nl test.
  float dr = in.globalAmbient.r + in.lightAmbient.r, dg = in.globalAmbient.g + in.lightAmbient.g,
        db = in.globalAmbient.b + in.lightAmbient.b;
  d.r = in.materialEmissive.r + in.materialAmbient.r * dr;
  d.g = in.materialEmissive.g + in.materialAmbient.g * dg;
  d.b = in.materialEmissive.b + in.materialAmbient.b * db;
  // A surface turned away from the light gets neither diffuse nor specular; a negative nl would
  // otherwise subtract light.
  if (nl > 0) {
    d.r += in.materialDiffuse.r * in.lightDiffuse.r * nl;
    d.g += in.materialDiffuse.g * in.lightDiffuse.g * nl;
    d.b += in.materialDiffuse.b * in.lightDiffuse.b * nl;
    Vec3 h = Normalize(Add(in.toEye, in.toLight));
    // The max keeps the base from going negative, where pow with a fractional power gives NaN. A
    // dot of 0.9 with power 10 gives about 0.35.
    float f = std::pow(std::max(Dot(in.normal, h), 0.0f), in.power);
    s.r = in.materialSpecular.r * in.lightSpecular.r * f;
    s.g = in.materialSpecular.g * in.lightSpecular.g * f;
    s.b = in.materialSpecular.b * in.lightSpecular.b * f;
  }
  d.a = in.materialDiffuse.a;
  s.a = in.materialSpecular.a;
  // Clamping waits until all terms are summed: emissive 0.5 plus diffuse 0.8 ends as 1.
  return {Sat(d), Sat(s)};
}

struct Stage {
  DWORD colorOp = D3DTOP_DISABLE, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_CURRENT;
  DWORD alphaOp = D3DTOP_DISABLE, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;
  // Must be set along with texel, or RunStages skips the channels that read the texture.
  bool hasTexture = false;
  Color texel;
};

struct StageInputs {
  Color diffuse, specular, tfactor;
};

inline Color Arg(DWORD arg, const Color& current, const Stage& st, const StageInputs& in) {
  Color c;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: c = in.diffuse; break;
    case D3DTA_CURRENT: c = current; break;
    case D3DTA_TEXTURE: c = st.texel; break;
    case D3DTA_TFACTOR: c = in.tfactor; break;
    case D3DTA_SPECULAR: c = in.specular; break;
    default: c = {0, 0, 0, 0};
  }
  // Replication comes before the complement, so with both flags an alpha of 0.25 becomes 0.75 in
  // every channel.
  if (arg & D3DTA_ALPHAREPLICATE) c = {c.a, c.a, c.a, c.a};
  if (arg & D3DTA_COMPLEMENT) c = {1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
  return c;
}

// One channel of an operation.
inline float Op(DWORD op, float a1, float a2, float a1Alpha, const Color& current, const Stage& st,
                const StageInputs& in) {
  // Results may leave 0..1, and RunStages clamps them: SUBTRACT of 0.2 and 0.5 gives -0.3, stored
  // as 0.
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 * a2;
    case D3DTOP_MODULATE2X: return a1 * a2 * 2;
    case D3DTOP_MODULATE4X: return a1 * a2 * 4;
    case D3DTOP_ADD: return a1 + a2;
    case D3DTOP_ADDSIGNED: return a1 + a2 - 0.5f;
    case D3DTOP_ADDSIGNED2X: return (a1 + a2 - 0.5f) * 2;
    case D3DTOP_SUBTRACT: return a1 - a2;
    case D3DTOP_ADDSMOOTH: return a1 + a2 - a1 * a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return a1 * in.diffuse.a + a2 * (1 - in.diffuse.a);
    case D3DTOP_BLENDTEXTUREALPHA: return a1 * st.texel.a + a2 * (1 - st.texel.a);
    case D3DTOP_BLENDFACTORALPHA: return a1 * in.tfactor.a + a2 * (1 - in.tfactor.a);
    case D3DTOP_BLENDCURRENTALPHA: return a1 * current.a + a2 * (1 - current.a);
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + a1Alpha * a2;
    default: return 0;
  }
}

inline bool Reads(DWORD op, DWORD a1, DWORD a2, DWORD selector) {
  // An argument the operation ignores must not count, since both first arguments default to the
  // texture.
  bool uses1 = op != D3DTOP_SELECTARG2, uses2 = op != D3DTOP_SELECTARG1;
  return (uses1 && (a1 & D3DTA_SELECTMASK) == selector) || (uses2 && (a2 & D3DTA_SELECTMASK) == selector);
}

// Runs the stages (until the first DISABLE colour op) and adds the specular colour if asked.
inline Color RunStages(const Stage* stages, int count, const StageInputs& in, bool specularEnable) {
  // Stage 0 has no predecessor, so its CURRENT is the diffuse colour.
  Color cur = in.diffuse;
  for (int i = 0; i < count; ++i) {
    const Stage& st = stages[i];
    if (st.colorOp == D3DTOP_DISABLE) break;
    // Results go into a copy, so the alpha operation still reads the stage's input and skipped
    // channels keep their value.
    Color next = cur;
    bool colorNeedsTexture = Reads(st.colorOp, st.colorArg1, st.colorArg2, D3DTA_TEXTURE) ||
                             st.colorOp == D3DTOP_BLENDTEXTUREALPHA;
    // A stage that reads a missing texture passes its input through.
    if (!(colorNeedsTexture && !st.hasTexture)) {
      Color a1 = Arg(st.colorArg1, cur, st, in), a2 = Arg(st.colorArg2, cur, st, in);
      next.r = Sat(Op(st.colorOp, a1.r, a2.r, a1.a, cur, st, in));
      next.g = Sat(Op(st.colorOp, a1.g, a2.g, a1.a, cur, st, in));
      next.b = Sat(Op(st.colorOp, a1.b, a2.b, a1.a, cur, st, in));
    }
    // A disabled alpha operation leaves alpha as it was, while the colour operation still takes
    // effect.
    if (st.alphaOp != D3DTOP_DISABLE) {
      bool alphaNeedsTexture = Reads(st.alphaOp, st.alphaArg1, st.alphaArg2, D3DTA_TEXTURE) ||
                               st.alphaOp == D3DTOP_BLENDTEXTUREALPHA;
      if (!(alphaNeedsTexture && !st.hasTexture)) {
        Color a1 = Arg(st.alphaArg1, cur, st, in), a2 = Arg(st.alphaArg2, cur, st, in);
        next.a = Sat(Op(st.alphaOp, a1.a, a2.a, a1.a, cur, st, in));
      }
    }
    cur = next;
  }
  // Specular is added after the last stage that ran, and alpha is left alone.
  if (specularEnable) {
    cur.r = Sat(cur.r + in.specular.r);
    cur.g = Sat(cur.g + in.specular.g);
    cur.b = Sat(cur.b + in.specular.b);
  }
  return cur;
}

inline Color BlendFactor(DWORD f, const Color& src, const Color& dst) {
  switch (f) {
    case D3DBLEND_ZERO: return {0, 0, 0, 0};
    case D3DBLEND_ONE: return {1, 1, 1, 1};
    case D3DBLEND_SRCCOLOR: return src;
    case D3DBLEND_INVSRCCOLOR: return {1 - src.r, 1 - src.g, 1 - src.b, 1 - src.a};
    case D3DBLEND_SRCALPHA: return {src.a, src.a, src.a, src.a};
    case D3DBLEND_INVSRCALPHA: return {1 - src.a, 1 - src.a, 1 - src.a, 1 - src.a};
    case D3DBLEND_DESTALPHA: return {dst.a, dst.a, dst.a, dst.a};
    case D3DBLEND_INVDESTALPHA: return {1 - dst.a, 1 - dst.a, 1 - dst.a, 1 - dst.a};
    case D3DBLEND_DESTCOLOR: return dst;
    case D3DBLEND_INVDESTCOLOR: return {1 - dst.r, 1 - dst.g, 1 - dst.b, 1 - dst.a};
    // A factor not listed above counts as one.
    default: return {1, 1, 1, 1};
  }
}

inline Color Blend(DWORD srcFactor, DWORD dstFactor, const Color& src, const Color& dst) {
  // Both factors come from the unblended colours. With SRCALPHA and INVSRCALPHA, red 1 at alpha
  // 0.25 over red 0 gives 0.25.
  Color fs = BlendFactor(srcFactor, src, dst), fd = BlendFactor(dstFactor, src, dst);
  return Sat({src.r * fs.r + dst.r * fd.r, src.g * fs.g + dst.g * fd.g, src.b * fs.b + dst.b * fd.b,
              src.a * fs.a + dst.a * fd.a});
}

inline testing::Rgba ToRgba(const Color& c) {
  // Rounds to nearest, halves upward: 0.5 becomes 127.5 and then 128.
  return {int(std::lround(Sat(c.r) * 255)), int(std::lround(Sat(c.g) * 255)), int(std::lround(Sat(c.b) * 255)),
          int(std::lround(Sat(c.a) * 255))};
}

}  // namespace vellumine::d3d9::model
