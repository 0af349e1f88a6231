/*
 * Implements a Direct3D 9 device that draws nothing and writes calls down as text: a name and a
 * list of printed arguments. The helpers at the top turn enum values, flag sets, floats and
 * matrices into that text. The device usually records a call first and then checks it or passes it
 * on to StatefulDevice, which keeps the state, so many refused calls are in the list too.
 * Textures, buffers and surfaces are plain CPU memory; those that the device adopts point back to
 * it, log their locks through it and leave its list of live objects when they die. The device
 * clears these back pointers in its destructor, so a resource may outlive it.
 */
#include "platform/d3d9/recording_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/d3d9/device_state.h"
#include "platform/d3d9/resource_descriptions.h"

namespace vellumine::d3d9 {

// >>names --------------------------------------------------------------------------------------------

#define NAME(x) \
  case x: return #x

// NAME turns the case label itself into the text, so name and value cannot drift apart. A state
// without a case still shows: 9999 prints as D3DRS_9999. The name functions below work the same
// way.
std::string RenderStateName(DWORD s) {
  switch (s) {
    NAME(D3DRS_ZENABLE); NAME(D3DRS_FILLMODE); NAME(D3DRS_SHADEMODE); NAME(D3DRS_ZWRITEENABLE);
    NAME(D3DRS_ALPHATESTENABLE); NAME(D3DRS_LASTPIXEL); NAME(D3DRS_SRCBLEND); NAME(D3DRS_DESTBLEND);
    NAME(D3DRS_CULLMODE); NAME(D3DRS_ZFUNC); NAME(D3DRS_ALPHAREF); NAME(D3DRS_ALPHAFUNC);
    NAME(D3DRS_DITHERENABLE); NAME(D3DRS_ALPHABLENDENABLE); NAME(D3DRS_FOGENABLE); NAME(D3DRS_SPECULARENABLE);
    NAME(D3DRS_FOGCOLOR); NAME(D3DRS_FOGTABLEMODE); NAME(D3DRS_FOGSTART); NAME(D3DRS_FOGEND);
    NAME(D3DRS_FOGDENSITY); NAME(D3DRS_RANGEFOGENABLE); NAME(D3DRS_STENCILENABLE); NAME(D3DRS_STENCILFAIL);
    NAME(D3DRS_STENCILZFAIL); NAME(D3DRS_STENCILPASS); NAME(D3DRS_STENCILFUNC); NAME(D3DRS_STENCILREF);
    NAME(D3DRS_STENCILMASK); NAME(D3DRS_STENCILWRITEMASK); NAME(D3DRS_TEXTUREFACTOR); NAME(D3DRS_WRAP0);
    NAME(D3DRS_WRAP7); NAME(D3DRS_CLIPPING); NAME(D3DRS_LIGHTING); NAME(D3DRS_AMBIENT);
    NAME(D3DRS_FOGVERTEXMODE); NAME(D3DRS_COLORVERTEX); NAME(D3DRS_LOCALVIEWER); NAME(D3DRS_NORMALIZENORMALS);
    NAME(D3DRS_DIFFUSEMATERIALSOURCE); NAME(D3DRS_SPECULARMATERIALSOURCE); NAME(D3DRS_AMBIENTMATERIALSOURCE);
    NAME(D3DRS_EMISSIVEMATERIALSOURCE); NAME(D3DRS_VERTEXBLEND); NAME(D3DRS_CLIPPLANEENABLE);
    NAME(D3DRS_POINTSIZE); NAME(D3DRS_POINTSIZE_MIN); NAME(D3DRS_POINTSPRITEENABLE);
    NAME(D3DRS_MULTISAMPLEANTIALIAS); NAME(D3DRS_MULTISAMPLEMASK); NAME(D3DRS_COLORWRITEENABLE);
    NAME(D3DRS_BLENDOP); NAME(D3DRS_SCISSORTESTENABLE); NAME(D3DRS_SLOPESCALEDEPTHBIAS); NAME(D3DRS_DEPTHBIAS);
    NAME(D3DRS_SEPARATEALPHABLENDENABLE); NAME(D3DRS_SRCBLENDALPHA); NAME(D3DRS_DESTBLENDALPHA);
    NAME(D3DRS_BLENDOPALPHA);
    default: return "D3DRS_" + std::to_string(s);
  }
}

std::string TextureStageStateName(DWORD t) {
  switch (t) {
    NAME(D3DTSS_COLOROP); NAME(D3DTSS_COLORARG1); NAME(D3DTSS_COLORARG2); NAME(D3DTSS_ALPHAOP);
    NAME(D3DTSS_ALPHAARG1); NAME(D3DTSS_ALPHAARG2); NAME(D3DTSS_BUMPENVMAT00); NAME(D3DTSS_BUMPENVMAT01);
    NAME(D3DTSS_BUMPENVMAT10); NAME(D3DTSS_BUMPENVMAT11); NAME(D3DTSS_TEXCOORDINDEX); NAME(D3DTSS_BUMPENVLSCALE);
    NAME(D3DTSS_BUMPENVLOFFSET); NAME(D3DTSS_TEXTURETRANSFORMFLAGS); NAME(D3DTSS_COLORARG0);
    NAME(D3DTSS_ALPHAARG0); NAME(D3DTSS_RESULTARG); NAME(D3DTSS_CONSTANT);
    default: return "D3DTSS_" + std::to_string(t);
  }
}

std::string SamplerStateName(DWORD t) {
  switch (t) {
    NAME(D3DSAMP_ADDRESSU); NAME(D3DSAMP_ADDRESSV); NAME(D3DSAMP_ADDRESSW); NAME(D3DSAMP_BORDERCOLOR);
    NAME(D3DSAMP_MAGFILTER); NAME(D3DSAMP_MINFILTER); NAME(D3DSAMP_MIPFILTER); NAME(D3DSAMP_MIPMAPLODBIAS);
    NAME(D3DSAMP_MAXMIPLEVEL); NAME(D3DSAMP_MAXANISOTROPY); NAME(D3DSAMP_SRGBTEXTURE);
    default: return "D3DSAMP_" + std::to_string(t);
  }
}

// Only the first world matrix has a name here; further ones print as their number.
std::string TransformName(DWORD s) {
  switch (s) {
    NAME(D3DTS_WORLD); NAME(D3DTS_VIEW); NAME(D3DTS_PROJECTION); NAME(D3DTS_TEXTURE0); NAME(D3DTS_TEXTURE1);
    NAME(D3DTS_TEXTURE2); NAME(D3DTS_TEXTURE3); NAME(D3DTS_TEXTURE4); NAME(D3DTS_TEXTURE5); NAME(D3DTS_TEXTURE6);
    NAME(D3DTS_TEXTURE7);
    default: return "D3DTS_" + std::to_string(s);
  }
}

// A four-character-code format that has no case prints as the decimal value of the code.
std::string FormatName(DWORD f) {
  switch (f) {
    NAME(D3DFMT_UNKNOWN); NAME(D3DFMT_R8G8B8); NAME(D3DFMT_A8R8G8B8); NAME(D3DFMT_X8R8G8B8);
    NAME(D3DFMT_R5G6B5); NAME(D3DFMT_X1R5G5B5); NAME(D3DFMT_A1R5G5B5); NAME(D3DFMT_A4R4G4B4);
    NAME(D3DFMT_R3G3B2); NAME(D3DFMT_A8); NAME(D3DFMT_X4R4G4B4); NAME(D3DFMT_A8B8G8R8); NAME(D3DFMT_X8B8G8R8);
    NAME(D3DFMT_L8); NAME(D3DFMT_A8L8); NAME(D3DFMT_V8U8); NAME(D3DFMT_Q8W8V8U8); NAME(D3DFMT_V16U16);
    NAME(D3DFMT_D16_LOCKABLE); NAME(D3DFMT_D32); NAME(D3DFMT_D15S1); NAME(D3DFMT_D24S8); NAME(D3DFMT_D24X8);
    NAME(D3DFMT_D24X4S4); NAME(D3DFMT_D16); NAME(D3DFMT_VERTEXDATA); NAME(D3DFMT_INDEX16); NAME(D3DFMT_INDEX32);
    NAME(D3DFMT_DXT1); NAME(D3DFMT_DXT2); NAME(D3DFMT_DXT3); NAME(D3DFMT_DXT4); NAME(D3DFMT_DXT5);
    default: return "D3DFMT_" + std::to_string(f);
  }
}

std::string PrimitiveTypeName(DWORD t) {
  switch (t) {
    NAME(D3DPT_POINTLIST); NAME(D3DPT_LINELIST); NAME(D3DPT_LINESTRIP); NAME(D3DPT_TRIANGLELIST);
    NAME(D3DPT_TRIANGLESTRIP); NAME(D3DPT_TRIANGLEFAN);
    default: return "D3DPT_" + std::to_string(t);
  }
}

static std::string PoolName(DWORD p) {
  switch (p) {
    NAME(D3DPOOL_DEFAULT); NAME(D3DPOOL_MANAGED); NAME(D3DPOOL_SYSTEMMEM); NAME(D3DPOOL_SCRATCH);
    default: return "D3DPOOL_" + std::to_string(p);
  }
}

#undef NAME

// No padding, so 255 prints as 0xFF. The longest text is ten characters and fits the buffer.
static std::string Hex(DWORD v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// Nine significant digits tell any two different finite floats apart, so an equal text means an
// equal value: 1.0f prints as 1, and 0.1f as 0.100000001.
static std::string Float(float f) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", double(f));
  return b;
}

// Names the bits it knows in the order of the table, not of the bits, and adds the rest as one hex
// number. For Clear, flags 0x13 give D3DCLEAR_TARGET|D3DCLEAR_ZBUFFER|0x10.
static std::string Bits(DWORD v, const std::vector<std::pair<DWORD, const char*>>& names) {
  if (v == 0) return "0";
  std::string s;
  for (auto& [bit, name] : names) {
    if (v & bit) {
      if (!s.empty()) s += "|";
      s += name;
      // Each named bit is taken out of v, so what is left after the loop is exactly what the table
      // does not know.
      v &= ~bit;
    }
  }
  if (v) s += (s.empty() ? "" : "|") + Hex(v);
  return s;
}

// Prints a vertex format as its flags joined with a bar. 0x142, for example, gives
// D3DFVF_XYZ|D3DFVF_DIFFUSE|D3DFVF_TEX1, and zero gives "0".
std::string FvfText(DWORD fvf) {
  std::string s;
  auto add = [&](const std::string& part) { s += (s.empty() ? "" : "|") + part; };
  // The position type is a field of several bits, not a set of flags, so it is compared as a
  // whole. D3DFVF_XYZW contains the bit of D3DFVF_XYZ and would be taken for it in a single-bit
  // test.
  DWORD position = fvf & D3DFVF_POSITION_MASK;
  if (position == D3DFVF_XYZ) add("D3DFVF_XYZ");
  else if (position == D3DFVF_XYZRHW) add("D3DFVF_XYZRHW");
  else if (position == D3DFVF_XYZW) add("D3DFVF_XYZW");
  else if (position) add(Hex(position));
  if (fvf & D3DFVF_NORMAL) add("D3DFVF_NORMAL");
  if (fvf & D3DFVF_PSIZE) add("D3DFVF_PSIZE");
  if (fvf & D3DFVF_DIFFUSE) add("D3DFVF_DIFFUSE");
  if (fvf & D3DFVF_SPECULAR) add("D3DFVF_SPECULAR");
  // The number of texture coordinate sets is a small integer inside the format and has to be
  // shifted down before printing.
  DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (sets) add("D3DFVF_TEX" + std::to_string(sets));
  // The upper half holds the size codes of the coordinate sets. They are printed together as one
  // hex number, without names.
  if (fvf >> 16) add(Hex(fvf & 0xFFFF0000u));
  return s.empty() ? "0" : s;
}

// Values of a render state as their enum names where the state has names.
static std::string RenderStateValue(DWORD state, DWORD v) {
  // Finds the name by counting up from first, so each list must follow the enum values without a
  // gap. For D3DRS_CULLMODE with v = 3 the count goes 1, 2, 3 and ends on D3DCULL_CCW; a value
  // outside the list prints as a decimal number.
  auto pick = [&](std::initializer_list<const char*> names, DWORD first) -> std::string {
    DWORD i = first;
    for (const char* n : names) {
      if (i == v) return n;
      ++i;
    }
    return std::to_string(v);
  };
  switch (state) {
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
      // Covers the values 1 to 11; a blend value above that prints as its number.
      return pick({"D3DBLEND_ZERO", "D3DBLEND_ONE", "D3DBLEND_SRCCOLOR", "D3DBLEND_INVSRCCOLOR", "D3DBLEND_SRCALPHA",
                   "D3DBLEND_INVSRCALPHA", "D3DBLEND_DESTALPHA", "D3DBLEND_INVDESTALPHA", "D3DBLEND_DESTCOLOR",
                   "D3DBLEND_INVDESTCOLOR", "D3DBLEND_SRCALPHASAT"},
                  1);
    case D3DRS_CULLMODE: return pick({"D3DCULL_NONE", "D3DCULL_CW", "D3DCULL_CCW"}, 1);
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFUNC:
      return pick({"D3DCMP_NEVER", "D3DCMP_LESS", "D3DCMP_EQUAL", "D3DCMP_LESSEQUAL", "D3DCMP_GREATER",
                   "D3DCMP_NOTEQUAL", "D3DCMP_GREATEREQUAL", "D3DCMP_ALWAYS"},
                  1);
    case D3DRS_BLENDOP:
    case D3DRS_BLENDOPALPHA:
      return pick({"D3DBLENDOP_ADD", "D3DBLENDOP_SUBTRACT", "D3DBLENDOP_REVSUBTRACT", "D3DBLENDOP_MIN",
                   "D3DBLENDOP_MAX"},
                  1);
    case D3DRS_SHADEMODE: return pick({"D3DSHADE_FLAT", "D3DSHADE_GOURAUD"}, 1);
    case D3DRS_FILLMODE: return pick({"D3DFILL_POINT", "D3DFILL_WIREFRAME", "D3DFILL_SOLID"}, 1);
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
      // This enum starts at 0, unlike the others in this switch, hence the different first value.
      return pick({"D3DMCS_MATERIAL", "D3DMCS_COLOR1", "D3DMCS_COLOR2"}, 0);
    case D3DRS_AMBIENT:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_FOGCOLOR:
    case D3DRS_COLORWRITEENABLE:
      // Colours and channel masks are easier to read in hex, where each pair of digits is one
      // colour channel.
      return Hex(v);
    // States that carry a float, such as D3DRS_FOGSTART, end here too and print as the integer of
    // their bits: 1.0f shows as 1065353216.
    default: return std::to_string(v);
  }
}

// The low bits choose the source and the higher ones modify it: 0x12 gives
// D3DTA_TEXTURE|D3DTA_COMPLEMENT. A selector past the table prints as its number.
static std::string StageArg(DWORD v) {
  static const char* const selectors[] = {"D3DTA_DIFFUSE", "D3DTA_CURRENT", "D3DTA_TEXTURE", "D3DTA_TFACTOR",
                                          "D3DTA_SPECULAR", "D3DTA_TEMP", "D3DTA_CONSTANT"};
  DWORD sel = v & D3DTA_SELECTMASK;
  std::string s = sel < 7 ? selectors[sel] : std::to_string(sel);
  if (v & D3DTA_COMPLEMENT) s += "|D3DTA_COMPLEMENT";
  if (v & D3DTA_ALPHAREPLICATE) s += "|D3DTA_ALPHAREPLICATE";
  return s;
}

static std::string StageValue(DWORD type, DWORD v) {
  // Indexed directly by the D3DTOP value. The empty first entry only fills slot 0, which is no
  // operation, and the table has to reach D3DTOP_LERP because that is the upper bound tested
  // below.
  static const char* const ops[] = {"",
                                    "D3DTOP_DISABLE",
                                    "D3DTOP_SELECTARG1",
                                    "D3DTOP_SELECTARG2",
                                    "D3DTOP_MODULATE",
                                    "D3DTOP_MODULATE2X",
                                    "D3DTOP_MODULATE4X",
                                    "D3DTOP_ADD",
                                    "D3DTOP_ADDSIGNED",
                                    "D3DTOP_ADDSIGNED2X",
                                    "D3DTOP_SUBTRACT",
                                    "D3DTOP_ADDSMOOTH",
                                    "D3DTOP_BLENDDIFFUSEALPHA",
                                    "D3DTOP_BLENDTEXTUREALPHA",
                                    "D3DTOP_BLENDFACTORALPHA",
                                    "D3DTOP_BLENDTEXTUREALPHAPM",
                                    "D3DTOP_BLENDCURRENTALPHA",
                                    "D3DTOP_PREMODULATE",
                                    "D3DTOP_MODULATEALPHA_ADDCOLOR",
                                    "D3DTOP_MODULATECOLOR_ADDALPHA",
                                    "D3DTOP_MODULATEINVALPHA_ADDCOLOR",
                                    "D3DTOP_MODULATEINVCOLOR_ADDALPHA",
                                    "D3DTOP_BUMPENVMAP",
                                    "D3DTOP_BUMPENVMAPLUMINANCE",
                                    "D3DTOP_DOTPRODUCT3",
                                    "D3DTOP_MULTIPLYADD",
                                    "D3DTOP_LERP"};
  switch (type) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
      return v >= 1 && v <= D3DTOP_LERP ? ops[v] : std::to_string(v);
    case D3DTSS_COLORARG0:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_RESULTARG:
      return StageArg(v);
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET: {
      float f;
      // These states carry a float in the bits of a DWORD. Copying the bytes reads it without a
      // value conversion or an aliasing violation: 0x3F800000 prints as 1.
      std::memcpy(&f, &v, 4);
      return Float(f);
    }
    case D3DTSS_TEXCOORDINDEX: {
      static const char* const modes[] = {"", "D3DTSS_TCI_CAMERASPACENORMAL|", "D3DTSS_TCI_CAMERASPACEPOSITION|",
                                          "D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR|", "D3DTSS_TCI_SPHEREMAP|"};
      // The upper half selects how coordinates are generated and the lower half is the coordinate
      // set: 0x20001 gives D3DTSS_TCI_CAMERASPACEPOSITION|1. With mode 0 the prefix is empty, so a
      // plain 1 prints as 1.
      DWORD mode = v >> 16;
      return (mode < 5 ? std::string(modes[mode]) : Hex(v & 0xFFFF0000u) + "|") + std::to_string(v & 0xFFFF);
    }
    case D3DTSS_TEXTURETRANSFORMFLAGS: {
      static const char* const counts[] = {"D3DTTFF_DISABLE", "D3DTTFF_COUNT1", "D3DTTFF_COUNT2", "D3DTTFF_COUNT3",
                                           "D3DTTFF_COUNT4"};
      // The count sits in the low byte and the projection flag above it, so they are read
      // separately: 0x102 gives D3DTTFF_COUNT2|D3DTTFF_PROJECTED.
      DWORD c = v & 0xFF;
      std::string s = c < 5 ? counts[c] : std::to_string(c);
      if (v & D3DTTFF_PROJECTED) s += "|D3DTTFF_PROJECTED";
      return s;
    }
    default: return std::to_string(v);
  }
}

static std::string SamplerValue(DWORD type, DWORD v) {
  switch (type) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW: {
      static const char* const a[] = {"", "D3DTADDRESS_WRAP", "D3DTADDRESS_MIRROR", "D3DTADDRESS_CLAMP",
                                      "D3DTADDRESS_BORDER", "D3DTADDRESS_MIRRORONCE"};
      // Address modes start at 1, so 0 is left to the number branch; the filters below start at 0
      // and need only an upper bound.
      return v >= 1 && v <= 5 ? a[v] : std::to_string(v);
    }
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MIPFILTER: {
      static const char* const f[] = {"D3DTEXF_NONE", "D3DTEXF_POINT", "D3DTEXF_LINEAR", "D3DTEXF_ANISOTROPIC"};
      return v <= 3 ? f[v] : std::to_string(v);
    }
    case D3DSAMP_BORDERCOLOR: return Hex(v);
    // The mip level bias is a float but prints as the integer of its bits, as float render states
    // do.
    default: return std::to_string(v);
  }
}

static std::string UsageText(DWORD usage) {
  return Bits(usage, {{D3DUSAGE_RENDERTARGET, "D3DUSAGE_RENDERTARGET"},
                      {D3DUSAGE_DEPTHSTENCIL, "D3DUSAGE_DEPTHSTENCIL"},
                      {D3DUSAGE_WRITEONLY, "D3DUSAGE_WRITEONLY"},
                      {D3DUSAGE_SOFTWAREPROCESSING, "D3DUSAGE_SOFTWAREPROCESSING"},
                      {D3DUSAGE_DONOTCLIP, "D3DUSAGE_DONOTCLIP"},
                      {D3DUSAGE_DYNAMIC, "D3DUSAGE_DYNAMIC"},
                      {D3DUSAGE_AUTOGENMIPMAP, "D3DUSAGE_AUTOGENMIPMAP"}});
}

// Flags of 0, an ordinary lock, print as "0".
static std::string LockText(DWORD flags) {
  return Bits(flags, {{D3DLOCK_READONLY, "D3DLOCK_READONLY"},
                      {D3DLOCK_NOSYSLOCK, "D3DLOCK_NOSYSLOCK"},
                      {D3DLOCK_NOOVERWRITE, "D3DLOCK_NOOVERWRITE"},
                      {D3DLOCK_DISCARD, "D3DLOCK_DISCARD"}});
}

static std::string ColorValue(const D3DCOLORVALUE& c) {
  return "(" + Float(c.r) + ", " + Float(c.g) + ", " + Float(c.b) + ", " + Float(c.a) + ")";
}

static std::string MatrixText(const D3DMATRIX& m) {
  std::string s = "[";
  // Reads the matrix as 16 floats in a row starting at _11, so the members must lie row by row
  // without gaps. A semicolon starts each new row: an identity begins [1, 0, 0, 0; 0, 1, 0, 0.
  for (int i = 0; i < 16; ++i) s += (i ? (i % 4 ? ", " : "; ") : "") + Float((&m._11)[i]);
  return s + "]";
}

// Joins a call into one line, for example SetTexture(0, texture#1).
std::string RecordedCall::Text() const {
  std::string s = name + "(";
  for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i];
  return s + ")";
}

// >>recording objects ----------------------------------------------------------------------------------

namespace {

class Recorder;

// The part of a resource that the device keeps track of. The template and the concrete classes
// below add the interface and the reference count.
class RecordedObject {
 public:
  // Not a counted reference, so a resource does not keep the device alive. It is null for objects
  // that were never adopted, such as the back buffer and texture level surfaces, and after the
  // device has died, so check it before each use.
  Recorder* recorder = nullptr;
  // Marks objects that make Reset fail for as long as they live.
  bool defaultPool = false;

 protected:
  // Protected, so nothing can be deleted through this base. The body has to wait until Recorder is
  // complete, since it calls into it.
  ~RecordedObject();
};

// Reference counting for all recorded resources. A new object starts at 1, and that reference
// belongs to whoever asked for its creation.
template <class I>
class RecCounted : public I, public RecordedObject {
 public:
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override {
    uint32_t r = --refs;
    if (r == 0) delete this;
    return r;
  }
  uint32_t refs = 1;
};

class RecSurface;

// A texture whose levels are byte arrays. memory, surfaces and locked have one entry per level,
// sized once in CreateTexture; the methods index them after testing the level against levels.
class RecTexture final : public RecCounted<IDirect3DTexture9> {
 public:
  UINT width = 0, height = 0, levels = 1;
  DWORD usage = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  D3DPOOL pool = D3DPOOL_MANAGED;
  // Zero marks a block-compressed format, for which Pitch and Rows count blocks of 4 x 4 texels.
  UINT bytesPerPixel = 4;
  std::vector<std::vector<uint8_t>> memory;
  // Filled on the first GetSurfaceLevel of a level. The texture owns these surfaces, and their
  // reference counting is passed on to it.
  std::vector<std::unique_ptr<RecSurface>> surfaces;
  std::vector<bool> locked;

  HRESULT GetDevice(IDirect3DDevice9** d) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return levels; }
  // Each level halves the size but never goes below 1: a width of 8 at level 5 is still 1, so the
  // small end of a long chain keeps at least one texel.
  UINT W(UINT l) const { return std::max(1u, width >> l); }
  UINT H(UINT l) const { return std::max(1u, height >> l); }
  UINT Pitch(UINT l) const;
  UINT Rows(UINT l) const;
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* d) override {
    if (level >= levels || !d) return D3DERR_INVALIDCALL;
    *d = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, W(level), H(level)};
    return D3D_OK;
  }
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  ~RecTexture() override { ForgetPendingFill(this); }
};

// Serves two uses. With an owner it is a view of one texture level and passes counting and locking
// on to the texture; without one it stands alone with its own count, memory and lock flag.
class RecSurface final : public RecCounted<IDirect3DSurface9> {
 public:
  // A plain pointer, because the texture owns the surface; a counted reference here would keep
  // both alive forever.
  RecTexture* owner = nullptr;
  UINT level = 0;
  D3DSURFACE_DESC desc{};
  std::vector<uint8_t> memory;
  bool locked = false;

  // Holding a level surface holds its texture: a texture with one reference has two after
  // GetSurfaceLevel and is back at one when the surface is released.
  uint32_t AddRef() override { return owner ? owner->AddRef() : ++refs; }
  uint32_t Release() override {
    if (owner) return owner->Release();
    uint32_t r = --refs;
    if (r == 0) delete this;
    return r;
  }
  HRESULT GetDevice(IDirect3DDevice9** d) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* d) override {
    if (!d) return D3DERR_INVALIDCALL;
    *d = desc;
    return D3D_OK;
  }
  HRESULT LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) override {
    // The level's lock flag lives in the texture, so a lock through the surface and one through
    // the texture exclude each other. It is logged as a LockRect of the texture; the lock of a
    // standalone surface is not logged.
    if (owner) return owner->LockRect(level, out, rect, flags);
    if (!out || locked) return D3DERR_INVALIDCALL;
    // Standalone surfaces use four bytes per pixel whatever their format, and the allocations in
    // CreateOffscreenPlainSurface and MakeSurface must agree with that. At a width of 100 the
    // pitch is 400, and a rectangle at left 10, top 2 starts at byte 840.
    UINT pitch = desc.Width * 4;
    out->Pitch = INT(pitch);
    out->pBits = memory.data() + (rect ? size_t(rect->top) * pitch + size_t(rect->left) * 4 : 0);
    locked = true;
    return D3D_OK;
  }
  HRESULT UnlockRect() override {
    if (owner) return owner->UnlockRect(level);
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    return D3D_OK;
  }
};

// The common body of vertex and index buffers. Its size is the size of memory, which is set once
// at creation.
template <class I>
class RecBuffer : public RecCounted<I> {
 public:
  std::vector<uint8_t> memory;
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_MANAGED;
  // One lock at a time: a second Lock before Unlock is refused, even for another range.
  bool locked = false;
  UINT ByteSize() const { return UINT(memory.size()); }
  HRESULT GetDevice(IDirect3DDevice9** d) override;
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
};

using RecVertexBuffer = VertexBufferOf<RecBuffer<IDirect3DVertexBuffer9>>;
using RecIndexBuffer = IndexBufferOf<RecBuffer<IDirect3DIndexBuffer9>>;
using RecDeclaration = DeclarationOf<RecCounted<IDirect3DVertexDeclaration9>>;
template <class I>
using RecShader = ShaderOf<RecCounted<I>>;

// >>the device ----------------------------------------------------------------------------------------

class Recorder final : public StatefulDevice<RecordingDevice> {
 public:
  // After this each of the two surfaces has two references, the one from its creation and the one
  // of the binding. Reset and the destructor count on this.
  Recorder(UINT width, UINT height) : width_(width), height_(height) {
    backBuffer_ = MakeSurface(width, height, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, "backbuffer");
    depth_ = MakeSurface(width, height, D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, "depthstencil");
    ReplaceReference(renderTarget_, static_cast<IDirect3DSurface9*>(backBuffer_));
    ReplaceReference(depthSurface_, static_cast<IDirect3DSurface9*>(depth_));
    state_.SetDefaults(true, width, height);
  }

  // Counting.
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  // Queries.
  const std::vector<RecordedCall>& Calls() const override { return calls_; }
  // Returns copies, so the result stays valid after ClearCalls, whereas the reference from Calls()
  // follows the running list.
  std::vector<RecordedCall> CallsNamed(std::string_view name) const override {
    std::vector<RecordedCall> out;
    for (const auto& c : calls_)
      if (c.name == name) out.push_back(c);
    return out;
  }
  std::vector<std::string> Texts() const override {
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.Text());
    return out;
  }
  size_t Count(std::string_view name) const override {
    return size_t(std::count_if(calls_.begin(), calls_.end(), [&](const RecordedCall& c) { return c.name == name; }));
  }
  // Empties only the list. Names and counters stay, so the texture after texture#2 is texture#3
  // even across a clear.
  void ClearCalls() override { calls_.clear(); }
  // Looks the object up by address, which works through an interface pointer because that base
  // sits at the object's start. An address without an entry gives "unknown".
  std::string NameOf(const void* object) const override {
    if (!object) return "null";
    auto it = names_.find(object);
    return it != names_.end() ? it->second : "unknown";
  }
  // Makes TestCooperativeLevel return the given result and, for anything but D3D_OK, Present fail,
  // until a successful Reset restores D3D_OK.
  void SetCooperativeLevel(HRESULT r) override { cooperative_ = r; }
  // Counts adopted objects only: the back buffer, the depth surface and texture level surfaces are
  // not among them.
  size_t LiveObjects() const override { return live_.size(); }
  size_t LiveDefaultPoolObjects() const override {
    return size_t(std::count_if(live_.begin(), live_.end(), [](const RecordedObject* o) { return o->defaultPool; }));
  }

  // Called from the resource's destructor, so o is only compared as an address here and not used.
  void Forget(RecordedObject* o) {
    live_.erase(std::remove(live_.begin(), live_.end(), o), live_.end());
  }
  // Numbers start at 1 and run separately per kind: texture#1, texture#2, vertexbuffer#1. An
  // object created at a reused address replaces the old entry.
  std::string Name(const void* object, const char* kind) {
    std::string n = std::string(kind) + "#" + std::to_string(++counters_[kind]);
    names_[object] = n;
    return n;
  }

  // Lifecycle.
  HRESULT TestCooperativeLevel() override {
    Record("TestCooperativeLevel", {});
    return cooperative_;
  }
  // Succeeds only when nothing outside the device still holds a default-pool object or one of the
  // device's own surfaces. The size in pp is recorded, while the surfaces keep the size from
  // construction.
  HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override {
    Record("Reset", {pp ? std::to_string(pp->BackBufferWidth) + "x" + std::to_string(pp->BackBufferHeight) : "null"});
    if (!pp) return D3DERR_INVALIDCALL;
    // The device's own references go first, so that the test below sees only those the caller has
    // kept. A Reset that fails has therefore dropped the bindings all the same.
    state_.ReleaseBindings();
    ReplaceReference(renderTarget_, static_cast<IDirect3DSurface9*>(nullptr));
    ReplaceReference(depthSurface_, static_cast<IDirect3DSurface9*>(nullptr));
    // With the bindings gone, one reference from creation is left on each surface. A count above 1
    // means the caller has not released what GetBackBuffer or a similar call gave out.
    bool blocked = LiveDefaultPoolObjects() > 0 || backBuffer_->refs > 1 || depth_->refs > 1;
    // The targets are bound again before the result is returned, so a device that refused to reset
    // still has both.
    ReplaceReference(renderTarget_, static_cast<IDirect3DSurface9*>(backBuffer_));
    ReplaceReference(depthSurface_, static_cast<IDirect3DSurface9*>(depth_));
    if (blocked) return D3DERR_INVALIDCALL;
    state_.SetDefaults(true, width_, height_);
    cooperative_ = D3D_OK;
    return D3D_OK;
  }
  HRESULT Present(const RECT*, const RECT*, HWND, const void*) override {
    Record("Present", {});
    // Any stored result other than D3D_OK becomes D3DERR_DEVICELOST here, even when
    // TestCooperativeLevel reports a different code.
    return cooperative_ == D3D_OK ? D3D_OK : D3DERR_DEVICELOST;
  }
  // Answers with fixed capabilities of a hardware device and leaves no entry in the list.
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = D3DCAPS9{};
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    caps->TextureOpCaps = D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_SELECTARG1;
    caps->MaxTextureBlendStages = caps->MaxSimultaneousTextures = 8;
    caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps->PixelShaderVersion = D3DPS_VERSION(1, 4);
    return D3D_OK;
  }
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** s) override {
    Record("GetBackBuffer", {std::to_string(swapChain), std::to_string(index), std::to_string(type)});
    if (!s || swapChain || index) return D3DERR_INVALIDCALL;
    // The caller gets a reference of its own and has to release it, or the next Reset fails.
    backBuffer_->AddRef();
    *s = backBuffer_;
    return D3D_OK;
  }
  HRESULT BeginScene() override {
    Record("BeginScene", {});
    // Scenes do not nest. inScene_ is also what the draw calls below test.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
  }
  HRESULT EndScene() override {
    Record("EndScene", {});
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
  }

  // Targets.
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* s) override {
    Record("SetRenderTarget", {std::to_string(index), NameOf(s)});
    // Only target 0 exists, and it cannot be unbound with null.
    if (index != 0 || !s) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d;
    s->GetDesc(&d);
    // The usage flag decides, so a surface from CreateOffscreenPlainSurface, whose usage is 0, is
    // refused.
    if (!(d.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    ReplaceReference(renderTarget_, s);
    // The viewport becomes the whole new target, so a SetViewport made before this call is lost.
    // Level 1 of a 256 x 128 texture gives a viewport of 128 x 64.
    state_.viewport = {0, 0, d.Width, d.Height, 0, 1};
    return D3D_OK;
  }
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** s) override {
    Record("GetRenderTarget", {std::to_string(index)});
    if (index != 0 || !s) return D3DERR_INVALIDCALL;
    *s = renderTarget_;
    if (!*s) return D3DERR_NOTFOUND;
    (*s)->AddRef();
    return D3D_OK;
  }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* s) override {
    Record("SetDepthStencilSurface", {NameOf(s)});
    // Null is accepted and unbinds the depth surface; Clear then refuses depth and stencil flags.
    ReplaceReference(depthSurface_, s);
    return D3D_OK;
  }
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** s) override {
    Record("GetDepthStencilSurface", {});
    if (!s) return D3DERR_INVALIDCALL;
    *s = depthSurface_;
    if (!*s) return D3DERR_NOTFOUND;
    (*s)->AddRef();
    return D3D_OK;
  }
  // No pixel changes: the call is only recorded and checked. Of the rectangles just the count is
  // written down.
  HRESULT Clear(DWORD count, const D3DRECT*, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
    Record("Clear", {std::to_string(count),
                     Bits(flags, {{D3DCLEAR_TARGET, "D3DCLEAR_TARGET"},
                                  {D3DCLEAR_ZBUFFER, "D3DCLEAR_ZBUFFER"},
                                  {D3DCLEAR_STENCIL, "D3DCLEAR_STENCIL"}}),
                     Hex(color), Float(z), std::to_string(stencil)});
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthSurface_) return D3DERR_INVALIDCALL;
    return D3D_OK;
  }
  HRESULT SetViewport(const D3DVIEWPORT9* v) override {
    Record("SetViewport", {v ? std::to_string(v->X) + "," + std::to_string(v->Y) + "," + std::to_string(v->Width) +
                                   "," + std::to_string(v->Height)
                             : "null"});
    // The entry is made before the base class sees the value, so the list also shows a viewport
    // that it may refuse.
    return StatefulDevice::SetViewport(v);
  }
  HRESULT SetScissorRect(const RECT* r) override {
    Record("SetScissorRect", {r ? std::to_string(r->left) + "," + std::to_string(r->top) + "," +
                                      std::to_string(r->right) + "," + std::to_string(r->bottom)
                                : "null"});
    return StatefulDevice::SetScissorRect(r);
  }
  HRESULT GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dest) override {
    Record("GetRenderTargetData", {NameOf(rt), NameOf(dest)});
    // Nothing is copied, so the destination keeps the bytes it had.
    return rt && dest ? D3D_OK : D3DERR_INVALIDCALL;
  }

  // Creation.
  HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** out, void**) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                             void**) override {
    // A refused creation is recorded as well, with "null" where the object's name would be.
    if (!out || length == 0) {
      Record("CreateVertexBuffer", {std::to_string(length), UsageText(usage), FvfText(fvf), PoolName(pool), "null"});
      return D3DERR_INVALIDCALL;
    }
    // Adopt comes before Record, and Name runs while the argument list is built, so the object
    // already has the name under which later calls will print it.
    auto* b = Adopt(new RecVertexBuffer(), pool == D3DPOOL_DEFAULT);
    b->memory.assign(length, 0);
    b->usage = usage;
    b->pool = pool;
    b->fvf = fvf;
    Record("CreateVertexBuffer",
           {std::to_string(length), UsageText(usage), FvfText(fvf), PoolName(pool), Name(b, "vertexbuffer")});
    *out = b;
    return D3D_OK;
  }
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out,
                            void**) override {
    // Only the two index formats are accepted; anything else is recorded with "null" and refused.
    if (!out || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) {
      Record("CreateIndexBuffer", {std::to_string(length), UsageText(usage), FormatName(format), PoolName(pool), "null"});
      return D3DERR_INVALIDCALL;
    }
    auto* b = Adopt(new RecIndexBuffer(), pool == D3DPOOL_DEFAULT);
    b->memory.assign(length, 0);
    b->usage = usage;
    b->pool = pool;
    b->format = format;
    Record("CreateIndexBuffer",
           {std::to_string(length), UsageText(usage), FormatName(format), PoolName(pool), Name(b, "indexbuffer")});
    *out = b;
    return D3D_OK;
  }
  HRESULT CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out,
                                      void**) override {
    // Unlike the buffer and texture creations, a refused call leaves no entry here.
    if (!out || !w || !h) return D3DERR_INVALIDCALL;
    auto* s = Adopt(new RecSurface(), pool == D3DPOOL_DEFAULT);
    s->desc = {format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, w, h};
    // Four bytes per pixel for every format, to match the pitch that RecSurface::LockRect reports.
    s->memory.assign(size_t(w) * h * 4, 0);
    Record("CreateOffscreenPlainSurface",
           {std::to_string(w), std::to_string(h), FormatName(format), PoolName(pool), Name(s, "surface")});
    *out = s;
    return D3D_OK;
  }
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) override {
    if (!elements || !out) return D3DERR_INVALIDCALL;
    auto* d = Adopt(new RecDeclaration(), false);
    std::string text;
    for (UINT i = 0; i < MAXD3DDECLLENGTH; ++i) {
      d->elements.push_back(elements[i]);
      // The end marker is stored but not printed. Stopping right after it matters because the
      // caller's array may end there; the loop bound is for an array that has no marker.
      if (elements[i].Stream == 0xFF) break;
      const auto& e = elements[i];
      text += "{" + std::to_string(e.Stream) + "," + std::to_string(e.Offset) + "," + std::to_string(e.Type) + "," +
              std::to_string(e.Method) + "," + std::to_string(e.Usage) + "," + std::to_string(e.UsageIndex) + "}";
    }
    Record("CreateVertexDeclaration", {text, Name(d, "declaration")});
    *out = d;
    return D3D_OK;
  }
  HRESULT CreateVertexShader(const ShaderCode* code, IDirect3DVertexShader9** out) override {
    // Code for the other shader stage is refused, and no entry is made.
    if (!code || !out || code->stage != ShaderStage::Vertex) return D3DERR_INVALIDCALL;
    auto* s = Adopt(new RecShader<IDirect3DVertexShader9>(), false);
    s->code = *code;
    Record("CreateVertexShader", {code->name, Name(s, "vertexshader")});
    *out = s;
    return D3D_OK;
  }
  HRESULT CreatePixelShader(const ShaderCode* code, IDirect3DPixelShader9** out) override {
    if (!code || !out || code->stage != ShaderStage::Pixel) return D3DERR_INVALIDCALL;
    auto* s = Adopt(new RecShader<IDirect3DPixelShader9>(), false);
    s->code = *code;
    Record("CreatePixelShader", {code->name, Name(s, "pixelshader")});
    *out = s;
    return D3D_OK;
  }

  // States, recorded and then kept.
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    Record("SetRenderState", {RenderStateName(s), RenderStateValue(s, v)});
    return StatefulDevice::SetRenderState(s, v);
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
    Record("SetTextureStageState", {std::to_string(stage), TextureStageStateName(t), StageValue(t, v)});
    return StatefulDevice::SetTextureStageState(stage, t, v);
  }
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE t, DWORD v) override {
    Record("SetSamplerState", {std::to_string(sampler), SamplerStateName(t), SamplerValue(t, v)});
    return StatefulDevice::SetSamplerState(sampler, t, v);
  }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* t) override {
    Record("SetTexture", {std::to_string(stage), NameOf(t)});
    return StatefulDevice::SetTexture(stage, t);
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override {
    Record("SetTransform", {TransformName(s), m ? MatrixText(*m) : "null"});
    return StatefulDevice::SetTransform(s, m);
  }
  HRESULT SetMaterial(const D3DMATERIAL9* m) override {
    // Both branches spell out the vector type because a braced list cannot be an operand of the
    // conditional operator.
    Record("SetMaterial", m ? std::vector<std::string>{ColorValue(m->Diffuse), ColorValue(m->Ambient),
                                                         ColorValue(m->Specular), ColorValue(m->Emissive), Float(m->Power)}
                            : std::vector<std::string>{"null"});
    return StatefulDevice::SetMaterial(m);
  }
  HRESULT SetLight(DWORD i, const D3DLIGHT9* l) override {
    if (l) {
      // Type, colours and direction are all that is written down: two lights that differ only in
      // position or range give the same entry.
      Record("SetLight", {std::to_string(i), std::to_string(l->Type), ColorValue(l->Diffuse), ColorValue(l->Specular),
                          ColorValue(l->Ambient),
                          "(" + Float(l->Direction.x) + ", " + Float(l->Direction.y) + ", " + Float(l->Direction.z) + ")"});
    } else {
      Record("SetLight", {std::to_string(i), "null"});
    }
    return StatefulDevice::SetLight(i, l);
  }
  HRESULT LightEnable(DWORD i, BOOL enable) override {
    Record("LightEnable", {std::to_string(i), std::to_string(enable)});
    return StatefulDevice::LightEnable(i, enable);
  }
  HRESULT SetFVF(DWORD fvf) override {
    Record("SetFVF", {FvfText(fvf)});
    return StatefulDevice::SetFVF(fvf);
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* d) override {
    Record("SetVertexDeclaration", {NameOf(d)});
    return StatefulDevice::SetVertexDeclaration(d);
  }
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* b, UINT offset, UINT stride) override {
    Record("SetStreamSource", {std::to_string(stream), NameOf(b), std::to_string(offset), std::to_string(stride)});
    return StatefulDevice::SetStreamSource(stream, b, offset, stride);
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* b) override {
    Record("SetIndices", {NameOf(b)});
    return StatefulDevice::SetIndices(b);
  }
  HRESULT SetVertexShader(IDirect3DVertexShader9* s) override {
    Record("SetVertexShader", {NameOf(s)});
    return StatefulDevice::SetVertexShader(s);
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9* s) override {
    Record("SetPixelShader", {NameOf(s)});
    return StatefulDevice::SetPixelShader(s);
  }
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
    // Start and count are in registers of four floats, so a count of 2 prints eight values.
    Record("SetVertexShaderConstantF", {std::to_string(start), Floats(data, count), std::to_string(count)});
    return StatefulDevice::SetVertexShaderConstantF(start, data, count);
  }
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
    Record("SetPixelShaderConstantF", {std::to_string(start), Floats(data, count), std::to_string(count)});
    return StatefulDevice::SetPixelShaderConstantF(start, data, count);
  }

  // Draws.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
    Record("DrawPrimitive", {PrimitiveTypeName(type), std::to_string(start), std::to_string(count)});
    // A draw succeeds only between BeginScene and EndScene. Since it is recorded either way, a
    // draw in the list is no proof that it was accepted.
    return inScene_ ? D3D_OK : D3DERR_INVALIDCALL;
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT numVertices, UINT startIndex,
                               UINT count) override {
    Record("DrawIndexedPrimitive", {PrimitiveTypeName(type), std::to_string(base), std::to_string(minIndex),
                                    std::to_string(numVertices), std::to_string(startIndex), std::to_string(count)});
    // An indexed draw also needs an index buffer bound through SetIndices.
    return inScene_ && state_.indices ? D3D_OK : D3DERR_INVALIDCALL;
  }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) override {
    Record("DrawPrimitiveUP", {PrimitiveTypeName(type), std::to_string(count), std::to_string(stride)});
    if (!vertices || !inScene_) return D3DERR_INVALIDCALL;
    // Direct3D 9 leaves stream 0 unbound after this call, and the kept state has to follow.
    // Calling the base class directly keeps a SetStreamSource that the caller never made out of
    // the list.
    StatefulDevice::SetStreamSource(0, nullptr, 0, 0);
    return D3D_OK;
  }

  // Public because buffers and textures log their locks through it.
  void Record(const char* name, std::vector<std::string> args) { calls_.push_back({name, std::move(args)}); }

 private:
  // The references are released while live_ still exists, because a resource that dies here calls
  // Forget. Each of the two surfaces gives up its binding first and then its creation reference.
  ~Recorder() override {
    state_.ReleaseBindings();
    if (renderTarget_) renderTarget_->Release();
    if (depthSurface_) depthSurface_->Release();
    backBuffer_->Release();
    depth_->Release();
    // What is left in live_ is still held by the caller. Without clearing the pointer, its next
    // Lock or its destructor would reach into a device that no longer exists.
    for (RecordedObject* o : live_) o->recorder = nullptr;
  }

  // Registers the object without taking a reference: the one it starts with goes to the caller,
  // and live_ only observes.
  template <class T>
  T* Adopt(T* object, bool defaultPool) {
    object->recorder = this;
    object->defaultPool = defaultPool;
    live_.push_back(object);
    return object;
  }

  // These surfaces are not adopted. They are in the default pool, so counting them in live_ would
  // make every Reset fail. Their names are fixed and carry no number.
  RecSurface* MakeSurface(UINT w, UINT h, D3DFORMAT format, DWORD usage, const char* name) {
    auto* s = new RecSurface();
    s->desc = {format, D3DRTYPE_SURFACE, usage, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, w, h};
    s->memory.assign(size_t(w) * h * 4, 0);
    names_[s] = name;
    return s;
  }

  static std::string Floats(const float* data, UINT count) {
    if (!data) return "null";
    std::string s = "{";
    for (UINT i = 0; i < count * 4; ++i) s += (i ? ", " : "") + Float(data[i]);
    return s + "}";
  }

  uint32_t refs_ = 1;
  UINT width_, height_;
  // The device's creation references to its own two surfaces, kept until the destructor and
  // separate from the bindings below.
  RecSurface* backBuffer_ = nullptr;
  RecSurface* depth_ = nullptr;
  // The current bindings, each a counted reference. They may be the device's own surfaces or ones
  // that the caller set.
  IDirect3DSurface9* renderTarget_ = nullptr;
  IDirect3DSurface9* depthSurface_ = nullptr;
  bool inScene_ = false;
  HRESULT cooperative_ = D3D_OK;
  std::vector<RecordedCall> calls_;
  std::unordered_map<const void*, std::string> names_;
  std::map<std::string, int> counters_;
  // Adopted objects that are still alive, not owned. Entries are added by Adopt and removed by
  // Forget.
  std::vector<RecordedObject*> live_;
};

RecordedObject::~RecordedObject() {
  // The pointer is null for an object that was not adopted or that outlived the device, and there
  // is no list to leave then.
  if (recorder) recorder->Forget(this);
}

static HRESULT RecorderDevice(Recorder* r, IDirect3DDevice9** d) {
  if (!d || !r) return D3DERR_INVALIDCALL;
  // The caller receives a counted reference to the device and has to release it.
  r->AddRef();
  *d = r;
  return D3D_OK;
}

HRESULT RecTexture::GetDevice(IDirect3DDevice9** d) { return RecorderDevice(recorder, d); }
// A level surface has no device pointer of its own, so it uses its texture's.
HRESULT RecSurface::GetDevice(IDirect3DDevice9** d) { return RecorderDevice(owner ? owner->recorder : recorder, d); }
template <class I>
HRESULT RecBuffer<I>::GetDevice(IDirect3DDevice9** d) { return RecorderDevice(this->recorder, d); }

template <class I>
HRESULT RecBuffer<I>::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  // Logged before the checks, so refused locks are in the list as well.
  if (this->recorder)
    this->recorder->Record("Lock", {this->recorder->NameOf(this), std::to_string(offset), std::to_string(size), LockText(flags)});
  if (!data || locked || offset > memory.size()) return D3DERR_INVALIDCALL;
  // A size of 0 means everything from the offset on: with 100 bytes and an offset of 40 that is
  // 60.
  if (size == 0) size = UINT(memory.size()) - offset;
  // With the same 100 bytes and offset 40, a size of 61 would end at 101 and is refused.
  if (offset + size > memory.size()) return D3DERR_INVALIDCALL;
  locked = true;
  *data = memory.data() + offset;
  return D3D_OK;
}

template <class I>
HRESULT RecBuffer<I>::Unlock() {
  if (this->recorder) this->recorder->Record("Unlock", {this->recorder->NameOf(this)});
  if (!locked) return D3DERR_INVALIDCALL;
  locked = false;
  return D3D_OK;
}

static UINT BytesPerPixel(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8: case D3DFMT_L8: return 1;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8: case D3DFMT_V8U8:
      return 2;
    // Block-compressed formats have no whole number of bytes per texel; 0 tells Pitch and Rows to
    // count blocks.
    case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5: return 0;
    default: return 4;
  }
}

UINT RecTexture::Pitch(UINT l) const {
  if (bytesPerPixel) return W(l) * bytesPerPixel;
  // Rounds up to whole blocks, of 8 bytes for DXT1 and 16 for the others. A DXT1 level 10 texels
  // wide has 3 blocks and a pitch of 24, and even a level of one texel takes a full block.
  return ((W(l) + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
}
// Rows of memory, not of texels: a compressed level 5 texels high has 2 rows of blocks.
UINT RecTexture::Rows(UINT l) const { return bytesPerPixel ? H(l) : (H(l) + 3) / 4; }

HRESULT RecTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** out) {
  if (level >= levels || !out) return D3DERR_INVALIDCALL;
  // The texels have to be there before a surface that can read them is handed out.
  FinishPendingFill(this);
  // Made once per level, so repeated calls return the same pointer under the same name.
  if (!surfaces[level]) {
    auto s = std::make_unique<RecSurface>();
    s->owner = this;
    s->level = level;
    GetLevelDesc(level, &s->desc);
    if (recorder) recorder->Name(s.get(), "surface");
    surfaces[level] = std::move(s);
  }
  // The reference is taken on the texture, which is where the surface's Release gives it back.
  AddRef();
  *out = surfaces[level].get();
  return D3D_OK;
}

HRESULT RecTexture::LockRect(UINT level, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
  // Has to run before the lock flag is tested and set: a fill may lock this same level to write
  // its texels. Calls the fill makes on recorded objects therefore stand in the list ahead of this
  // LockRect.
  FinishPendingFill(this);
  if (recorder)
    recorder->Record("LockRect", {recorder->NameOf(this), std::to_string(level), rect ? "rect" : "null", LockText(flags)});
  // The level is tested before it is used as an index. Levels lock independently of each other.
  if (level >= levels || !out || locked[level]) return D3DERR_INVALIDCALL;
  UINT pitch = Pitch(level);
  uint8_t* bits = memory[level].data();
  // Moves to the rectangle's first texel: at 256 texels of 4 bytes the pitch is 1024, and left 3,
  // top 2 gives an offset of 2060.
  if (rect && bytesPerPixel) bits += size_t(rect->top) * pitch + size_t(rect->left) * bytesPerPixel;
  out->Pitch = INT(pitch);
  out->pBits = bits;
  locked[level] = true;
  return D3D_OK;
}

HRESULT RecTexture::UnlockRect(UINT level) {
  if (recorder) recorder->Record("UnlockRect", {recorder->NameOf(this), std::to_string(level)});
  if (level >= levels || !locked[level]) return D3DERR_INVALIDCALL;
  locked[level] = false;
  return D3D_OK;
}

HRESULT Recorder::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** out, void**) {
  // A render target must be in the default pool, and 24-bit R8G8B8 is refused as a texture format.
  bool valid = out && w && h && format != D3DFMT_UNKNOWN && format != D3DFMT_R8G8B8 &&
               (!(usage & D3DUSAGE_RENDERTARGET) || pool == D3DPOOL_DEFAULT);
  if (!valid) {
    Record("CreateTexture", {std::to_string(w), std::to_string(h), std::to_string(levels), UsageText(usage),
                             FormatName(format), PoolName(pool), "null"});
    return D3DERR_INVALIDCALL;
  }
  // Counts the levels of a full chain, down to 1 x 1, from the larger side: 256 x 64 gives 9,
  // since 256 >> 8 is still 1 and 256 >> 9 is 0.
  UINT full = 1;
  while ((w >> full) || (h >> full)) ++full;
  auto* t = Adopt(new RecTexture(), pool == D3DPOOL_DEFAULT);
  t->width = w;
  t->height = h;
  // Zero asks for the full chain, and a number beyond it is cut to it. The recorded call keeps the
  // number that was asked for.
  t->levels = (levels == 0 || levels > full) ? full : levels;
  t->usage = usage;
  t->format = format;
  t->pool = pool;
  // Must be set, together with size and format, before the loop below, which sizes the memory
  // through Pitch and Rows.
  t->bytesPerPixel = BytesPerPixel(format);
  t->memory.resize(t->levels);
  // A 4 x 4 texture with 4 bytes per texel and 3 levels gets arrays of 64, 16 and 4 bytes, all
  // zero.
  for (UINT l = 0; l < t->levels; ++l) t->memory[l].assign(size_t(t->Pitch(l)) * t->Rows(l), 0);
  t->surfaces.resize(t->levels);
  t->locked.assign(t->levels, false);
  Record("CreateTexture", {std::to_string(w), std::to_string(h), std::to_string(levels), UsageText(usage),
                           FormatName(format), PoolName(pool), Name(t, "texture")});
  *out = t;
  return D3D_OK;
}

}  // namespace

// The device starts with one reference, which the caller gives back with Release.
RecordingDevice* CreateRecordingDevice(UINT width, UINT height) { return new Recorder(width, height); }

}  // namespace vellumine::d3d9
