/*
 * Turns Direct3D 9 fixed-function state into GLSL text in two steps. The key makers reduce device
 * state to small byte keys, and the generators read only the key, so equal keys give equal source.
 * The pixel key has to be made first: the mask of texture coordinates it samples becomes the
 * vertex key's outputMask. Each generated body, or an application's own shader text, then goes
 * through a wrapper that declares the shared names and supplies main. The parts meet only through
 * names in the text, so a uniform, oTn or v_texcoordN renamed in one place must be renamed in the
 * others.
 */
#include "platform/d3d9/fixed_function.h"

#include <cstring>
#include <string>

namespace vellumine::d3d9 {

namespace {

// prefix + number, built by appending: GCC 12 misreads "literal" + std::string at -O2 (-Wrestrict).
std::string N(const char* prefix, int i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}

// Argument 0 is read only by MULTIPLYADD and LERP. BUMPENVMAP reports no arguments because its
// code is written directly by the pixel generator, and ReadsTexture counts its texture read
// separately. The key maker relies on this answer to leave unread arguments at 0.
bool OpUsesArg(DWORD op, int arg) {
  switch (op) {
    case D3DTOP_DISABLE: return false;
    case D3DTOP_SELECTARG1: return arg == 1;
    case D3DTOP_SELECTARG2: return arg == 2;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP: return true;
    case D3DTOP_BUMPENVMAP: return false;
    default: return arg == 1 || arg == 2;
  }
}

// Op value 0 fails the range test. A colour op rejected here ends the stage chain, while a
// rejected alpha op only turns into DISABLE.
bool SupportedOp(DWORD op) {
  return op >= D3DTOP_DISABLE && op <= D3DTOP_LERP && op != D3DTOP_PREMODULATE &&
         op != D3DTOP_BUMPENVMAPLUMINANCE;
}

// Whether the operation (with its used arguments) reads the stage's texture.
bool ReadsTexture(DWORD op, DWORD a0, DWORD a1, DWORD a2) {
  // These three read the stage's texture whatever their arguments say: the two blends take its
  // alpha as a factor, and the bump op takes its xy as an offset.
  if (op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM || op == D3DTOP_BUMPENVMAP) return true;
  const DWORD args[3] = {a0, a1, a2};
  for (int i = 0; i < 3; ++i)
    if (OpUsesArg(op, i) && (args[i] & D3DTA_SELECTMASK) == D3DTA_TEXTURE) return true;
  return false;
}

// Decides both whether a bound texture enters the pixel key and whether the generated stage
// samples, so the key and the code agree.
bool StageReadsTexture(const FixedStageKey& s) {
  return ReadsTexture(s.colorOp, s.colorArg0, s.colorArg1, s.colorArg2) ||
         (s.alphaOp != D3DTOP_DISABLE && ReadsTexture(s.alphaOp, s.alphaArg0, s.alphaArg1, s.alphaArg2));
}

}  // namespace

// The order of the names must follow AttributeLocation: the wrapper declares inputs with these
// names and the program linker binds each name to its index.
const char* AttributeName(int location) {
  static const char* const names[kAttribCount] = {
      "in_position", "in_normal", "in_color0", "in_color1", "in_texcoord0", "in_texcoord1",
      "in_texcoord2", "in_texcoord3", "in_texcoord4", "in_texcoord5", "in_texcoord6", "in_texcoord7"};
  return location >= 0 && location < kAttribCount ? names[location] : "";
}

uint8_t FixedPixelTexcoordMask(const FixedPixelKey& key) {
  uint8_t mask = 0;
  for (int i = 0; i < key.stageCount; ++i) {
    const FixedStageKey& s = key.stages[i];
    // Bits follow the stage number, not the texture set: stages 0 and 2 sampling gives 1 | 4 = 5.
    // Which vertex set feeds output n is decided later from that stage's TEXCOORDINDEX.
    if (s.textureBound && StageReadsTexture(s)) mask |= uint8_t(1u << i);
  }
  return mask;
}

// ---- keys ---------------------------------------------------------------------------------------

FixedVertexKey MakeFixedVertexKey(const DeviceState& st, const VertexLayoutInfo& layout, uint8_t outputMask) {
  FixedVertexKey k;
  // Fields skipped below, such as the material sources when lighting is off, keep this 0, so
  // states that cannot affect the code do not produce different keys.
  std::memset(&k, 0, sizeof k);
  k.pretransformed = layout.pretransformed;
  k.hasNormal = layout.hasNormal;
  k.hasDiffuse = layout.hasDiffuse;
  k.hasSpecular = layout.hasSpecular;
  k.texSetCount = layout.texSetCount;
  for (int i = 0; i < 8; ++i) k.texSetSize[i] = i < layout.texSetCount ? layout.texSetSize[i] : 0;
  const auto& rs = st.renderStates;
  // Pre-transformed vertices are not lit, whatever the LIGHTING state says.
  k.lighting = !layout.pretransformed && rs[D3DRS_LIGHTING];
  if (k.lighting) {
    // The filter must match the one in UploadUniforms, which packs the same lights into
    // consecutive slots. With directional lights 0 and 3 and a point light 1 enabled, lightCount
    // is 2 and the shader loops over slots 0 and 1.
    for (DWORD i = 0; i < kMaxLights; ++i)
      if (st.lightEnabled[i] && st.lights[i].Type == D3DLIGHT_DIRECTIONAL) ++k.lightCount;
    // A vertex colour is used only if COLORVERTEX is on and the vertex carries that colour;
    // otherwise the material is. The generator can then name in_color0 or in_color1 without
    // checking again.
    auto source = [&](DWORD value) -> uint8_t {
      if (!rs[D3DRS_COLORVERTEX]) return D3DMCS_MATERIAL;
      if (value == D3DMCS_COLOR1 && layout.hasDiffuse) return D3DMCS_COLOR1;
      if (value == D3DMCS_COLOR2 && layout.hasSpecular) return D3DMCS_COLOR2;
      return D3DMCS_MATERIAL;
    };
    k.diffuseSource = source(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
    k.ambientSource = source(rs[D3DRS_AMBIENTMATERIALSOURCE]);
    k.specularSource = source(rs[D3DRS_SPECULARMATERIALSOURCE]);
    k.emissiveSource = source(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
    k.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
    k.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
  }
  k.outputMask = outputMask;
  for (int n = 0; n < 8; ++n) {
    // A coordinate the pixel side does not read leaves its entries at 0, so texture states of idle
    // stages do not create extra programs.
    if (!(outputMask & (1u << n))) continue;
    DWORD tci = st.stageStates[n][D3DTSS_TEXCOORDINDEX];
    // The high word holds the generation mode and the low bits the set: 0x20001 gives mode 2
    // (camera-space position) and set 1. Modes above 2, and generated modes on pre-transformed
    // vertices, fall back to the plain set.
    DWORD mode = tci >> 16;
    k.texGen[n] = uint8_t(mode <= 2 && !layout.pretransformed ? mode : 0);
    k.texSet[n] = uint8_t(tci & 7);
    DWORD flags = st.stageStates[n][D3DTSS_TEXTURETRANSFORMFLAGS];
    DWORD count = flags & 0xFF;
    // The low byte is the component count and PROJECTED is a separate higher bit: COUNT3 with
    // PROJECTED is 0x103, giving count 3 and projected. A count above 4 means no transform, and
    // projection needs at least two components.
    k.transformCount[n] = uint8_t(count <= 4 ? count : 0);
    k.projected[n] = k.transformCount[n] > 1 && (flags & D3DTTFF_PROJECTED);
  }
  return k;
}

FixedPixelKey MakeFixedPixelKey(const DeviceState& st, uint8_t boundMask, bool fixedVertex) {
  FixedPixelKey k;
  std::memset(&k, 0, sizeof k);
  k.specularEnable = st.renderStates[D3DRS_SPECULARENABLE] != 0;
  for (int i = 0; i < 8; ++i) {
    const auto& ts = st.stageStates[i];
    DWORD op = ts[D3DTSS_COLOROP];
    // The chain ends at the first disabled or unsupported colour op. Later stages stay zero in the
    // key even if their states are set.
    if (op == D3DTOP_DISABLE || !SupportedOp(op)) break;
    FixedStageKey& s = k.stages[i];
    s.colorOp = uint8_t(op);
    // Unused arguments stay 0 so that equivalent states share one program.
    if (OpUsesArg(op, 0)) s.colorArg0 = uint8_t(ts[D3DTSS_COLORARG0]);
    if (OpUsesArg(op, 1)) s.colorArg1 = uint8_t(ts[D3DTSS_COLORARG1]);
    if (OpUsesArg(op, 2)) s.colorArg2 = uint8_t(ts[D3DTSS_COLORARG2]);
    DWORD aop = ts[D3DTSS_ALPHAOP];
    // Bump mapping exists here only as a colour op; as an alpha op it becomes DISABLE, which
    // passes the alpha through.
    if (!SupportedOp(aop) || aop == D3DTOP_BUMPENVMAP) aop = D3DTOP_DISABLE;
    s.alphaOp = uint8_t(aop);
    if (OpUsesArg(aop, 0)) s.alphaArg0 = uint8_t(ts[D3DTSS_ALPHAARG0]);
    if (OpUsesArg(aop, 1)) s.alphaArg1 = uint8_t(ts[D3DTSS_ALPHAARG1]);
    if (OpUsesArg(aop, 2)) s.alphaArg2 = uint8_t(ts[D3DTSS_ALPHAARG2]);
    s.textureBound = (boundMask >> i) & 1;
    // A texture that is bound but not read is dropped from the key, so binding it neither requests
    // a coordinate nor changes the program.
    if (!StageReadsTexture(s)) s.textureBound = 0;
    DWORD flags = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
    // The division by w is emitted only with the fixed vertex stage, because that generator is
    // what moves the divisor into w. Coordinates from an application's vertex shader are sampled
    // as they are.
    s.projected = fixedVertex && s.textureBound && (flags & 0xFF) > 1 && (flags & 0xFF) <= 4 &&
                  (flags & D3DTTFF_PROJECTED);
    k.stageCount = uint8_t(i + 1);
  }
  return k;
}

// ---- vertex generator -----------------------------------------------------------------------------

static std::string ExpandSet(int set, int size) {
  // The component after the last given one becomes 1, so the matrix row at that place acts as a
  // translation: for two floats, (x, y, 1, 0) adds the third row, _31 and _32, to u and v. The
  // default also takes size 0, left by gaps in a declaration's sets.
  std::string in = N("in_texcoord", set);
  switch (size) {
    case 1: return "vec4(" + in + ".x, 1.0, 0.0, 0.0)";
    case 3: return "vec4(" + in + ".xyz, 1.0)";
    case 4: return in;
    default: return "vec4(" + in + ".xy, 1.0, 0.0)";
  }
}

static std::string MaterialColor(uint8_t source, const char* material) {
  if (source == D3DMCS_COLOR1) return "in_color0";
  if (source == D3DMCS_COLOR2) return "in_color1";
  return material;
}

std::string GenerateFixedVertexShader(const FixedVertexKey& k) {
  std::string s;
  s += "uniform mat4 ff_world_view;\nuniform mat4 ff_projection;\nuniform mat3 ff_normal_matrix;\n";
  s += "uniform mat4 ff_tex_matrix[8];\n";
  s += "uniform vec3 ff_light_dir[8];\nuniform vec4 ff_light_diffuse[8];\nuniform vec4 ff_light_specular[8];\n";
  s += "uniform vec4 ff_light_ambient[8];\n";
  s += "uniform vec4 ff_mat_diffuse;\nuniform vec4 ff_mat_ambient;\nuniform vec4 ff_mat_specular;\n";
  s += "uniform vec4 ff_mat_emissive;\nuniform float ff_mat_power;\nuniform vec4 ff_global_ambient;\n";
  s += "void vs_main() {\n";
  // Both start at zero so that later code can use them when the vertex is pre-transformed or has
  // no normal. A zero normal makes every nl 0, leaving ambient and emissive light only.
  s += "  vec4 pc = vec4(0.0);\n  vec3 nc = vec3(0.0);\n";
  if (k.pretransformed) {
    // The input w is 1/w, so it is inverted and multiplied back in; GL's divide then returns the
    // screen position. In a viewport at 0 and 640 wide, x = 320 gives 320 * 2 / 640 - 1 = 0, the
    // centre. A w of 0 counts as 1.
    s += "  float w = in_position.w != 0.0 ? 1.0 / in_position.w : 1.0;\n";
    s += "  vec2 ndc = vec2((in_position.x - dev_viewport.x) * 2.0 / dev_viewport.z - 1.0,\n";
    s += "                  1.0 - (in_position.y - dev_viewport.y) * 2.0 / dev_viewport.w);\n";
    s += "  oPos = vec4(ndc * w, in_position.z * w, w);\n";
  } else {
    s += "  pc = ff_world_view * vec4(in_position.xyz, 1.0);\n";
    s += "  oPos = ff_projection * pc;\n";
    if (k.hasNormal) {
      s += "  nc = ff_normal_matrix * in_normal.xyz;\n";
      // The guard keeps a zero normal at zero, since normalize of a zero vector is undefined in
      // GLSL.
      if (k.normalizeNormals) s += "  if (dot(nc, nc) > 0.0) nc = normalize(nc);\n";
    }
  }
  if (k.lighting) {
    s += "  vec4 md = " + MaterialColor(k.diffuseSource, "ff_mat_diffuse") + ";\n";
    s += "  vec4 ma = " + MaterialColor(k.ambientSource, "ff_mat_ambient") + ";\n";
    s += "  vec4 ms = " + MaterialColor(k.specularSource, "ff_mat_specular") + ";\n";
    s += "  vec4 me = " + MaterialColor(k.emissiveSource, "ff_mat_emissive") + ";\n";
    s += "  vec3 amb = ff_global_ambient.rgb;\n  vec3 dif = vec3(0.0);\n  vec3 spc = vec3(0.0);\n";
    if (k.lightCount > 0) {
      // With the local viewer the eye direction runs from the vertex to the camera at the origin.
      // Without it one constant direction serves all vertices, along -z because the camera looks
      // along +z.
      s += k.localViewer ? "  vec3 toEye = dot(pc.xyz, pc.xyz) > 0.0 ? normalize(-pc.xyz) : vec3(0.0);\n"
                         : "  vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
      s += N("  for (int i = 0; i < ", k.lightCount) + "; ++i) {\n";
      s += "    amb += ff_light_ambient[i].rgb;\n";
      s += "    float nl = dot(nc, ff_light_dir[i]);\n";
      s += "    if (nl > 0.0) {\n";
      s += "      dif += ff_light_diffuse[i].rgb * nl;\n";
      s += "      vec3 h = normalize(toEye + ff_light_dir[i]);\n";
      s += "      float nh = max(dot(nc, h), 0.0);\n";
      // pow is undefined for base 0 with exponent 0, so a power of 0 or less uses 1.0, which is
      // full specular wherever the light faces the normal.
      s += "      spc += ff_light_specular[i].rgb * (ff_mat_power > 0.0 ? pow(nh, ff_mat_power) : 1.0);\n";
      s += "    }\n  }\n";
    }
    s += "  oD0 = clamp(vec4(me.rgb + ma.rgb * amb + md.rgb * dif, md.a), 0.0, 1.0);\n";
    s += "  oD1 = clamp(vec4(ms.rgb * spc, ms.a), 0.0, 1.0);\n";
  } else {
    s += k.hasDiffuse ? "  oD0 = in_color0;\n" : "  oD0 = vec4(1.0);\n";
    s += k.hasSpecular ? "  oD1 = in_color1;\n" : "  oD1 = vec4(0.0);\n";
  }
  for (int n = 0; n < 8; ++n) {
    if (!(k.outputMask & (1u << n))) continue;
    std::string src;
    switch (k.texGen[n]) {
      case 1: src = "vec4(nc, 1.0)"; break;
      case 2: src = "vec4(pc.xyz, 1.0)"; break;
      default:
        src = k.texSet[n] < k.texSetCount ? ExpandSet(k.texSet[n], k.texSetSize[k.texSet[n]]) : "vec4(0.0, 0.0, 0.0, 1.0)";
    }
    std::string o = N("oT", n);
    if (k.transformCount[n]) {
      s += N("  {\n    vec4 t = ff_tex_matrix[", n) + "] * " + src + ";\n";
      if (k.projected[n]) {
        // Projection divides by the last counted component, which is moved to w for the pixel
        // stage's xy / w. A count of 3 picks comp[2], so w = t.z; a count of 2 gives w = t.y.
        static const char* comp[] = {"x", "y", "z", "w"};
        s += "    " + o + " = vec4(t.xy, 0.0, t." + comp[k.transformCount[n] - 1] + ");\n";
      } else {
        s += "    " + o + " = t;\n";
      }
      s += "  }\n";
    } else {
      s += "  " + o + " = " + src + ";\n";
    }
  }
  s += "}\n";
  return s;
}

// ---- pixel generator -------------------------------------------------------------------------------

static std::string Arg(DWORD arg, int stage) {
  std::string base;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "v_diffuse"; break;
    case D3DTA_CURRENT: base = "cur"; break;
    case D3DTA_TEXTURE: base = N("t", stage); break;
    case D3DTA_TFACTOR: base = "ff_tfactor"; break;
    case D3DTA_SPECULAR: base = "v_specular"; break;
    case D3DTA_CONSTANT: base = "vec4(1.0)"; break;
    default: base = "vec4(0.0)"; break;  // TEMP
  }
  // Modifiers wrap the text from the inside out: TEXTURE with both flags at stage 1 becomes
  // (vec4(1.0) - vec4(t1.a)).
  if (arg & D3DTA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
  if (arg & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
  return base;
}

// The value of `op` as a vec4 expression; the caller takes .rgb or .a.
static std::string OpExpression(DWORD op, const std::string& a0, const std::string& a1, const std::string& a2,
                                int stage) {
  // Each result is a name, a call or a parenthesised expression, because the caller appends .rgb
  // or .a to it. For the blends, mix(a2, a1, f) is a1 * f + a2 * (1 - f), so argument 1 wins at
  // factor 1.
  std::string t = N("t", stage);
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return "(" + a1 + " * " + a2 + ")";
    case D3DTOP_MODULATE2X: return "(" + a1 + " * " + a2 + " * 2.0)";
    case D3DTOP_MODULATE4X: return "(" + a1 + " * " + a2 + " * 4.0)";
    case D3DTOP_ADD: return "(" + a1 + " + " + a2 + ")";
    case D3DTOP_ADDSIGNED: return "(" + a1 + " + " + a2 + " - 0.5)";
    case D3DTOP_ADDSIGNED2X: return "((" + a1 + " + " + a2 + " - 0.5) * 2.0)";
    case D3DTOP_SUBTRACT: return "(" + a1 + " - " + a2 + ")";
    case D3DTOP_ADDSMOOTH: return "(" + a1 + " + " + a2 + " - " + a1 + " * " + a2 + ")";
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", v_diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + t + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", ff_tfactor.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return "(" + a1 + " + " + a2 + " * (1.0 - " + t + ".a))";
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return "(" + a1 + " + " + a1 + ".a * " + a2 + ")";
    case D3DTOP_MODULATECOLOR_ADDALPHA: return "(" + a1 + " * " + a2 + " + " + a1 + ".a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "((1.0 - " + a1 + ".a) * " + a2 + " + " + a1 + ")";
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "((vec4(1.0) - " + a1 + ") * " + a2 + " + " + a1 + ".a)";
    case D3DTOP_DOTPRODUCT3:
      // Subtracting 0.5 and scaling by 2 on both sides maps 0..1 to -1..1, which combines to the
      // factor 4: two inputs of (1.0, 0.5, 0.5) give 4 * 0.25 = 1.
      return "vec4(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5))";
    case D3DTOP_MULTIPLYADD: return "(" + a0 + " + " + a1 + " * " + a2 + ")";
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return "cur";
  }
}

std::string GenerateFixedPixelShader(const FixedPixelKey& k) {
  std::string s;
  s += "uniform vec4 ff_tfactor;\nuniform vec4 ff_bump[8];\n";
  // Stage 0 sees the diffuse colour as CURRENT, and with no stages at all the result is the
  // diffuse colour. bump carries an offset from one stage to the next.
  s += "vec4 ps_main() {\n  vec4 cur = v_diffuse;\n  vec2 bump = vec2(0.0);\n";
  for (int i = 0; i < k.stageCount; ++i) {
    const FixedStageKey& st = k.stages[i];
    std::string ti = N("t", i);
    bool reads = StageReadsTexture(st);
    s += "  {\n";
    if (reads && st.textureBound) {
      std::string tc = N("v_texcoord", i);
      std::string uv = st.projected ? "(" + tc + ".xy / " + tc + ".w)" : tc + ".xy";
      s += "    vec4 " + ti + N(" = texture(s", i) + ", " + uv + " + bump);\n";
    } else {
      s += "    vec4 " + ti + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    }
    // Cleared after this stage's sample has used it, so an offset reaches only the stage right
    // after the BUMPENVMAP stage that wrote it.
    s += "    bump = vec2(0.0);\n";
    // Colour.
    bool colorReads = ReadsTexture(st.colorOp, st.colorArg0, st.colorArg1, st.colorArg2);
    // ff_bump holds the matrix as (00, 01, 10, 11), so .xz and .yw are its columns: u' = u * m00 +
    // v * m10 and v' = u * m01 + v * m11. The stage's own colour passes through.
    if (st.colorOp == D3DTOP_BUMPENVMAP) {
      if (st.textureBound)
        s += N("    bump = vec2(dot(ff_bump[", i) + "].xz, " + ti + N(".xy), dot(ff_bump[", i) + "].yw, " + ti +
             ".xy));\n";
      s += "    vec3 rgb = cur.rgb;\n";
    } else if (colorReads && !st.textureBound) {
      s += "    vec3 rgb = cur.rgb;\n";
    } else {
      s += "    vec3 rgb = clamp(" +
           OpExpression(st.colorOp, Arg(st.colorArg0, i), Arg(st.colorArg1, i), Arg(st.colorArg2, i), i) +
           ".rgb, 0.0, 1.0);\n";
    }
    // Alpha.
    bool alphaReads = st.alphaOp != D3DTOP_DISABLE && ReadsTexture(st.alphaOp, st.alphaArg0, st.alphaArg1, st.alphaArg2);
    if (st.alphaOp == D3DTOP_DISABLE || (alphaReads && !st.textureBound)) {
      s += "    float a = cur.a;\n";
    } else {
      s += "    float a = clamp(" +
           OpExpression(st.alphaOp, Arg(st.alphaArg0, i), Arg(st.alphaArg1, i), Arg(st.alphaArg2, i), i) +
           ".a, 0.0, 1.0);\n";
    }
    // cur is replaced only after both halves are computed, so the alpha expression still sees the
    // previous stage's colour and alpha. The braces let each stage declare rgb and a again.
    s += "    cur = vec4(rgb, a);\n  }\n";
  }
  if (k.specularEnable) s += "  cur.rgb = clamp(cur.rgb + v_specular.rgb, 0.0, 1.0);\n";
  s += "  return cur;\n}\n";
  return s;
}

// ---- program wrapping -------------------------------------------------------------------------------

std::string VertexShaderSource(const std::string& body) {
  std::string s = "#version 330 core\n";
  s += "uniform vec4 vs_c[256];\nuniform vec4 dev_adjust;\nuniform vec4 dev_viewport;\n";
  for (int i = 0; i < kAttribCount; ++i) s += std::string("in vec4 ") + AttributeName(i) + ";\n";
  s += "vec4 oPos;\nvec4 oD0;\nvec4 oD1;\n";
  for (int i = 0; i < 8; ++i) s += N("vec4 oT", i) + ";\n";
  s += "out vec4 v_diffuse;\nout vec4 v_specular;\n";
  for (int i = 0; i < 8; ++i) s += N("out vec4 v_texcoord", i) + ";\n";
  // Restarts the numbering, so compiler messages count from the first line of the body instead of
  // the wrapper.
  s += "#line 1\n";
  s += body;
  // Defaults are set before the body runs, so an output the body does not write still has a
  // defined value.
  s += "\nvoid main() {\n  oPos = vec4(0.0, 0.0, 0.0, 1.0);\n  oD0 = vec4(1.0);\n  oD1 = vec4(0.0);\n";
  for (int i = 0; i < 8; ++i) s += N("  oT", i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
  s += "  vs_main();\n";
  // Direct3D clip space to GL: rows run top-down in every target, pixel centres sit at integer
  // coordinates (half a pixel from GL's), and z runs 0..w.
  s += "  gl_Position = vec4(oPos.x + oPos.w * dev_adjust.x, -oPos.y + oPos.w * dev_adjust.y,\n";
  // Maps depth 0..w to GL's -w..w: z = 0 gives -w and z = w gives w.
  s += "                     2.0 * oPos.z - oPos.w, oPos.w);\n";
  s += "  v_diffuse = clamp(oD0, 0.0, 1.0);\n  v_specular = clamp(oD1, 0.0, 1.0);\n";
  for (int i = 0; i < 8; ++i) s += N("  v_texcoord", i) + N(" = oT", i) + ";\n";
  s += "}\n";
  return s;
}

std::string PixelShaderSource(const std::string& body, DWORD alphaFunc) {
  std::string s = "#version 330 core\n";
  s += "uniform vec4 ps_c[32];\nuniform float dev_alpha_ref;\n";
  for (int i = 0; i < 8; ++i) s += N("uniform sampler2D s", i) + ";\n";
  s += "in vec4 v_diffuse;\nin vec4 v_specular;\n";
  for (int i = 0; i < 8; ++i) s += N("in vec4 v_texcoord", i) + ";\n";
  s += "out vec4 frag_color;\n";
  s += "#line 1\n";
  s += body;
  s += "\nvoid main() {\n  vec4 c = ps_main();\n";
  // Values 0 and ALWAYS add no code. The table below is indexed by the D3DCMP value, so its first
  // two entries only hold places; NEVER is written as a plain discard.
  if (alphaFunc >= D3DCMP_NEVER && alphaFunc < D3DCMP_ALWAYS) {
    static const char* const ops[] = {"", "false", "<", "==", "<=", ">", "!=", ">="};
    // Alpha is rounded to a whole number from 0 to 255, the scale dev_alpha_ref is uploaded in, so
    // that == and != compare exactly: 0.5 becomes floor(128.0) = 128.
    s += "  float a = floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5);\n";
    if (alphaFunc == D3DCMP_NEVER)
      s += "  discard;\n";
    else
      s += std::string("  if (!(a ") + ops[alphaFunc] + " dev_alpha_ref)) discard;\n";
  }
  s += "  frag_color = c;\n}\n";
  return s;
}

}  // namespace vellumine::d3d9
