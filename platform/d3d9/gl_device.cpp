// The device on OpenGL 3.3 core.
//
// Every render target, the back buffer included, is a GL texture drawn through one
// framebuffer object, with rows running top-down: Direct3D's row 0 is GL's row 0. Sampling a
// target therefore needs no flip, and Present flips once while copying the back buffer to
// the window. Clip-space conversion lives in the vertex wrapper (fixed_function.cpp).
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/d3d9/device_state.h"
#include "platform/d3d9/fixed_function.h"
#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/gl_internal.h"
#include "platform/d3d9/resource_descriptions.h"

namespace vellumine::d3d9 {

class GLDevice;

// >>formats ----------------------------------------------------------------------------------------

struct FormatInfo {
  // Each row pairs a Direct3D format with the GL storage, upload format and swizzle that reproduce
  // what a shader would read from it. The swizzle carries the part GL has no format for: X8
  // formats read alpha as GL_ONE whatever the fourth byte holds, and L8 spreads its red channel
  // over RGB.
  D3DFORMAT format;
  GLenum internalFormat, glFormat, type;
  GLint swizzle[4];
  // Exactly one of bytesPerPixel and blockBytes is non-zero in each row, and the code picks the
  // compressed or plain GL path by testing blockBytes. A new row has to keep this, because
  // LevelPitch and LevelRows rely on it too.
  UINT bytesPerPixel;  // 0 for block-compressed
  UINT blockBytes;     // bytes per 4x4 block
  // CreateTexture refuses D3DUSAGE_RENDERTARGET for a format without this flag, and the swap chain
  // falls back to X8R8G8B8 when the requested back buffer format lacks it.
  bool renderable;
};

// Linear search of a static table. The returned pointer stays valid for the whole program, so
// textures and surfaces store it without owning it. Callers that take a format from the
// application must handle nullptr, which is how CreateTexture and CreateOffscreenPlainSurface
// reject formats not listed here.
static const FormatInfo* FindFormat(D3DFORMAT f) {
  static const FormatInfo table[] = {
      {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 4, 0, true},
      {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, 4, 0, true},
      {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 4, 0, false},
      {D3DFMT_X8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, 4, 0, false},
      {D3DFMT_R5G6B5, GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, 2, 0, false},
      {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 2, 0, false},
      {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, 2, 0, false},
      {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 2, 0, false},
      {D3DFMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, 2, 0, false},
      {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}, 1, 0, false},
      {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}, 1, 0, false},
      {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_GREEN}, 2, 0, false},
      {D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}, 2, 0, false},
      {D3DFMT_V16U16, GL_RG16_SNORM, GL_RG, GL_SHORT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}, 4, 0, false},
      {D3DFMT_Q8W8V8U8, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 4, 0, false},
      {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 0, 8, false},
      {D3DFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 0, 16, false},
      {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 0, 16, false},
      {D3DFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 0, 16, false},
      {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 0, 16, false},
  };
  for (const auto& info : table)
    if (info.format == f) return &info;
  return nullptr;
}

// Bytes in one row of texels, or in one row of 4x4 blocks for compressed formats, rounding up to
// whole blocks. DXT1 at width 10 takes (10 + 3) / 4 = 3 blocks of 8 bytes, so 24; A8R8G8B8 at the
// same width takes 40. A 1-texel-wide DXT1 mip level still needs a full block of 8 bytes.
static UINT LevelPitch(const FormatInfo& f, UINT width) {
  return f.blockBytes ? ((width + 3) / 4) * f.blockBytes : width * f.bytesPerPixel;
}
// Counts block rows for compressed formats, so pitch times rows is the size of a level in both
// cases. A DXT level 6 texels high has (6 + 3) / 4 = 2 rows.
static UINT LevelRows(const FormatInfo& f, UINT height) { return f.blockBytes ? (height + 3) / 4 : height; }

// >>object bases -----------------------------------------------------------------------------------

// Objects the device must know about: they hold GL names that die with the context.
class Tracked {
 public:
  // Called from the device destructor just before the object's device pointer is cleared. An
  // implementation must not call GL or release anything here; zeroed names make the later
  // destructor skip its glDelete calls.
  virtual void DropGL() = 0;  // the device is going away: forget GL names, keep CPU data
  // Not a counted reference: the device does not stay alive because a resource points to it. It
  // becomes null when the device is destroyed first, and for a texture's level surfaces it is null
  // from the start, so methods test it before use.
  GLDevice* device = nullptr;
  bool defaultPool = false;   // blocks Reset while alive

 protected:
  // Protected and non-virtual, so nothing can be deleted through a Tracked pointer. The device's
  // set of live objects only observes them; their lifetime belongs to the reference counts.
  ~Tracked() = default;
};

// Joins a COM-style interface with the bookkeeping the device needs. An object starts with one
// reference, owned by whoever created it, and deletes itself when the count reaches zero; the
// virtual destructor makes that delete run the derived class's cleanup. The count is a plain
// integer, so AddRef and Release on one object must not run on two threads at once.
template <class I>
class Counted : public I, public Tracked {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  uint32_t refs_ = 1;

 protected:
  ~Counted() override = default;
};

// >>device declaration -----------------------------------------------------------------------------

class GLTexture;
class GLSurface;
template <class I, class Desc>
class GLBufferBase;
using GLVertexBuffer = VertexBufferOf<GLBufferBase<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>>;
using GLIndexBuffer = IndexBufferOf<GLBufferBase<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>>;

// One vertex attribute in the terms glVertexAttribPointer wants. The offset is relative to the
// start of a vertex within its stream; ApplyAttributes adds the stream's own offset.
struct AttributeSource {
  int location = -1;
  UINT stream = 0;
  UINT offset = 0;
  // Usually a component count, but GL_BGRA for D3DCOLOR, which tells GL to swap red and blue while
  // fetching. Code that needs a count has to translate it, as CreateVertexDeclaration does when it
  // records a texture set's size.
  GLint size = 4;
  GLenum type = GL_FLOAT;
  GLboolean normalized = GL_FALSE;
  bool integer = false;
};

// Built once per declaration or FVF code and then shared by draws. ApplyAttributes recognises a
// layout by its address, so an instance must stay put while in use and the cache must be told when
// one dies.
struct VertexLayout {
  std::vector<AttributeSource> attributes;
  VertexLayoutInfo info;
  // False for an FVF whose position type is not XYZ, XYZRHW or XYZW. PrepareDraw then fails the
  // draw before any program is looked up.
  bool valid = false;
};

// A linked GL program with its uniform locations. GL keeps uniform values inside each program
// object, so every Program remembers the state versions it last received, and UploadUniforms sends
// only groups whose version has moved. A location of -1 means the linked program does not use that
// uniform. An id of 0 marks a pair of shaders that failed to compile or link.
struct Program {
  GLuint id = 0;
  bool fixedVertex = false, fixedPixel = false;
  uint64_t seenTransforms = 0, seenLighting = 0, seenStage = 0, seenVertexConstants = 0, seenPixelConstants = 0;
  // Holds the sum of the device's target version and the transform version. The target version
  // starts at 1, so a new program, which has 0 here, gets its viewport uniforms on the first draw.
  uint64_t seenTarget = 0;
  GLint adjust = -1, viewport = -1, alphaRef = -1, vsC = -1, psC = -1;
  GLint worldView = -1, projection = -1, normalMatrix = -1, texMatrix = -1;
  GLint lightDir = -1, lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1;
  GLint matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1, globalAmbient = -1;
  GLint tfactor = -1, bump = -1;
};

// Everything that selects a linked program. A shader serial of 0 stands for fixed function, and
// only then is the matching fixed key filled in; otherwise it stays zeroed, so render state that a
// custom shader ignores does not create more programs.
struct ProgramKey {
  uint64_t vertexShader;
  uint64_t pixelShader;
  uint32_t alphaFunc;
  FixedVertexKey vertex;
  FixedPixelKey pixel;
};

// Hashes the raw bytes of the key, tail padding included: the members take 156 bytes, which rounds
// up to 160 where uint64_t is aligned to 8. A key must therefore be zeroed with memset before it
// is filled, as GetProgram does, or two equal keys could hash and compare as different.
struct ProgramKeyHash {
  size_t operator()(const ProgramKey& k) const {
    const auto* p = reinterpret_cast<const unsigned char*>(&k);
    size_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof k; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
  }
};
struct ProgramKeyEqual {
  bool operator()(const ProgramKey& a, const ProgramKey& b) const { return std::memcmp(&a, &b, sizeof a) == 0; }
};

class GLDevice final : public StatefulDevice<IDirect3DDevice9> {
 public:
  GLDevice() = default;
  HRESULT Initialize(SDL_Window* window, D3DPRESENT_PARAMETERS* pp);

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  HRESULT TestCooperativeLevel() override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override;
  HRESULT Present(const RECT*, const RECT*, HWND, const void*) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void** shared) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             void** shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                            void** shared) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void** shared) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) override;
  HRESULT CreateVertexShader(const ShaderCode* code, IDirect3DVertexShader9** shader) override;
  HRESULT CreatePixelShader(const ShaderCode* code, IDirect3DPixelShader9** shader) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minIndex, UINT numVertices,
                               UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;

  // For resources.
  void MakeCurrent();
  void Track(Tracked* t) { live_.insert(t); }
  void Untrack(Tracked* t) { live_.erase(t); }
  // Resources call this, and ForgetBuffer, right before deleting a GL name. GL may hand the same
  // number out again, and a cache that still held it would skip a bind that is needed.
  void ForgetTexture(GLuint id);
  void ForgetBuffer(GLuint id);
  void BindTextureForUpload(GLuint id);
  void BindCopyBuffer(GLuint id);
  // Reads a texture level back into `out` (rows top-down, Direct3D byte order).
  void ReadTexture(GLuint texture, GLint level, UINT width, UINT height, const FormatInfo& f, uint8_t* out, UINT pitch);
  GLuint CreateGLTexture(const FormatInfo& f, UINT width, UINT height, UINT levels, bool allocate = true);
  // The storage of every level of the texture bound for upload, its contents undefined.
  void AllocateGLTextureLevels(const FormatInfo& f, UINT width, UINT height, UINT levels);
  // From here draws and clears do nothing but report success, and Present reports the loss.
  // `frames` is how many TestCooperativeLevel calls still answer D3DERR_DEVICELOST before a Reset
  // is allowed.
  void Lose(int frames) { lostFrames_ = frames; lost_ = true; }
  // See SetPixelsDropped.
  bool pixelsDropped = false;
  DeviceStatistics statistics;
  LiveGLObjects liveGL;
  D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;  // the kind it was created as
  void ForgetLayout() { cache_.layout = nullptr; }
  uint32_t refs_ = 1;

 private:
  ~GLDevice() override;
  HRESULT CreateSwapChainSurfaces();
  void DestroySwapChainSurfaces();
  void ResetStates();
  HRESULT PrepareDraw(const VertexLayout*& layout);
  Program* GetProgram(const VertexLayout& layout);
  Program* LinkProgram(const std::string& vs, const std::string& ps, bool fixedVertex, bool fixedPixel,
                       const std::string& vsName, const std::string& psName);
  void UploadUniforms(Program& p, const VertexLayout& layout);
  void ApplyFixedState();
  void ApplyTextures(bool fixedPixel);
  void ApplyAttributes(const VertexLayout& layout, GLuint upBuffer, UINT upStride);
  void ApplyTarget();
  const VertexLayout* FvfLayout(DWORD fvf);
  GLuint Sampler(DWORD sampler);
  // State cache: compare before setting.
  void UseProgram(GLuint id);
  void Enable(GLenum cap, bool on, int slot);

  SDL_Window* window_ = nullptr;
  // True when Initialize made the hidden window itself. The destructor then destroys it, and
  // Present has nothing to show and only flushes.
  bool ownsWindow_ = false;
  SDL_GLContext context_ = nullptr;
  D3DPRESENT_PARAMETERS params_{};
  UINT backWidth_ = 0, backHeight_ = 0;
  // backBuffer_ and autoDepth_ each own one reference. While one of them is also the current
  // target, renderTarget_ or depthSurface_ owns a second, which Reset counts on when it looks for
  // outside holders.
  GLSurface* backBuffer_ = nullptr;
  GLSurface* autoDepth_ = nullptr;
  GLSurface* renderTarget_ = nullptr;  // holds a reference
  GLSurface* depthSurface_ = nullptr;  // holds a reference
  bool inScene_ = false;
  bool lost_ = false;
  int lostFrames_ = 0;
  std::unordered_set<Tracked*> live_;

  GLuint vao_ = 0, fbo_ = 0, readFbo_ = 0, upBuffer_ = 0, nullTexture_ = 0;
  size_t upBufferSize_ = 0;
  std::unordered_map<ProgramKey, std::unique_ptr<Program>, ProgramKeyHash, ProgramKeyEqual> programs_;
  // One serial per shader text: shaders made again from the same code (a scene loaded again)
  // find the programs linked for the first.
  std::unordered_map<std::string, uint64_t> shaderSerials_;
  uint64_t SerialOf(const ShaderCode& code);
  std::unordered_map<DWORD, std::unique_ptr<VertexLayout>> fvfLayouts_;
  std::unordered_map<uint64_t, GLuint> samplers_;

  // Mirror of the GL state this device last set, used to skip calls that would change nothing. The
  // initial values (~0, -1, 0) are ones a real setting does not equal, so the first use of each
  // reaches GL. Code that changes GL state directly must either update the matching field or set
  // it back to its unknown value.
  struct Cache {
    GLuint program = ~0u, arrayBuffer = ~0u, elementBuffer = ~0u, copyBuffer = ~0u;
    GLuint fboColor = ~0u, fboDepth = ~0u;
    GLint fboLevel = -1;
    int activeUnit = -1;
    // Units above the samplers used for drawing are free for other work; unit 15 serves for
    // texture creation, upload and lock reads, so these do not disturb the bindings a draw relies
    // on.
    GLuint textures[16];
    GLuint samplers[16];
    int enabled[8];  // blend, cull, depth test, scissor: -1 unknown
    GLenum blendSrc = 0, blendDst = 0, blendSrcA = 0, blendDstA = 0, blendEq = 0, blendEqA = 0;
    GLenum cullFace = 0, depthFunc = 0;
    int depthMask = -1;
    int colorMask = -1;
    GLint viewport[4] = {-1, -1, -1, -1};
    GLint scissor[4] = {-1, -1, -1, -1};
    float depthRange[2] = {-1, -1};
    // Attribute setup last made.
    const VertexLayout* layout = nullptr;
    GLuint streamBuffers[kMaxStreams] = {};
    UINT streamOffsets[kMaxStreams] = {};
    UINT streamStrides[kMaxStreams] = {};
    uint32_t enabledAttributes = ~0u;
    Cache() {
      std::fill(std::begin(textures), std::end(textures), ~0u);
      std::fill(std::begin(samplers), std::end(samplers), ~0u);
      std::fill(std::begin(enabled), std::end(enabled), -1);
    }
  } cache_;
  // Raised whenever the render target or the swap chain changes, so that programs refresh the
  // viewport uniforms which depend on the target.
  uint64_t targetVersion_ = 1;
};

// >>resources ---------------------------------------------------------------------------------------

class GLSurface final : public Counted<IDirect3DSurface9> {
 public:
  enum class Kind { TextureLevel, Color, Depth, System };
  Kind kind = Kind::System;
  // Not a counted pointer. A level surface is owned by its texture, and AddRef and Release on the
  // surface act on the texture's count, so a caller holding only the surface still keeps the
  // texture alive.
  GLTexture* owner = nullptr;  // TextureLevel: counts go to the texture
  UINT level = 0;
  D3DSURFACE_DESC desc{};
  const FormatInfo* format = nullptr;
  GLuint texture = 0;       // Color: its own texture
  // Depth surfaces use a renderbuffer and no texture, so ColorTexture returns 0 for them and
  // SetRenderTarget turns them away.
  GLuint renderbuffer = 0;  // Depth
  std::vector<uint8_t> memory;  // System; locked reads of targets
  bool locked = false;

  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT GetDevice(IDirect3DDevice9** d) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* d) override {
    if (!d) return D3DERR_INVALIDCALL;
    *d = desc;
    return D3D_OK;
  }
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;
  void DropGL() override { texture = renderbuffer = 0; }
  // The texture to attach or read for this surface, or 0 when it has no colour storage in GL. It
  // is looked up through the owner each time, so a level surface never holds a stale copy of the
  // texture's name.
  GLuint ColorTexture() const;
  GLint ColorLevel() const { return kind == Kind::TextureLevel ? GLint(level) : 0; }
  ~GLSurface() override;
};

class GLTexture final : public Counted<IDirect3DTexture9> {
 public:
  GLuint id = 0;
  UINT width = 0, height = 0, levels = 1;
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_MANAGED;
  const FormatInfo* format = nullptr;
  // CPU contents of a level, only while it is locked: GL keeps the texels, across a reset too.
  // Dynamic textures, rewritten all the time, keep theirs.
  std::vector<std::vector<uint8_t>> shadow;
  std::vector<bool> filled;  // a level written by an unlock; the others are zeros
  // Levels are zeroed when first sampled, not when made: a picture's texture is written whole
  // before it is drawn, and zeroing it first would write its size twice.
  bool levelsZeroed = false;
  // The GL storage is made at the first write or use, not with the texture: a document's
  // pictures do not all take their memory (and the time to make it) while it loads.
  bool storageMade = true;
  void MakeStorage();
  std::vector<std::unique_ptr<GLSurface>> surfaces;
  std::vector<bool> lockedLevels;
  bool readOnlyLock = false;
  std::vector<std::vector<uint8_t>> readback;  // locked reads of render-target levels

  HRESULT GetDevice(IDirect3DDevice9** d) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return levels; }
  UINT LevelWidth(UINT l) const { return std::max(1u, width >> l); }
  UINT LevelHeight(UINT l) const { return std::max(1u, height >> l); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* d) override {
    if (level >= levels || !d) return D3DERR_INVALIDCALL;
    *d = {format->format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, LevelWidth(level), LevelHeight(level)};
    return D3D_OK;
  }
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override {
    if (level >= levels || !surface) return D3DERR_INVALIDCALL;
    FinishPendingFill(this);
    // Level surfaces are made on first request and then kept, so asking twice for a level gives
    // the same pointer. Each call still adds a reference, which lands on the texture and is given
    // back by releasing the surface.
    if (!surfaces[level]) {
      auto s = std::make_unique<GLSurface>();
      s->kind = GLSurface::Kind::TextureLevel;
      s->owner = this;
      s->level = level;
      s->device = nullptr;  // counted through the texture
      GetLevelDesc(level, &s->desc);
      s->format = format;
      surfaces[level] = std::move(s);
    }
    AddRef();
    *surface = surfaces[level].get();
    return D3D_OK;
  }
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  void Upload(UINT level, const uint8_t* texels);
  void Clear(UINT level);
  // Zeros the levels nothing wrote yet, once: before the texture is sampled or read.
  void ZeroUnwrittenLevels() {
    // Render targets are created with this flag already set, which matters because their `filled`
    // list is empty and must not be indexed. Levels zeroed here stay marked as unfilled, so a
    // later lock hands out zeros from the CPU without reading GL.
    if (levelsZeroed) return;
    levelsZeroed = true;
    for (UINT l = 0; l < levels; ++l)
      if (!filled[l]) Clear(l);
  }
  size_t LevelBytes(UINT l) const { return size_t(LevelPitch(*format, LevelWidth(l))) * LevelRows(*format, LevelHeight(l)); }
  void DropGL() override { id = 0; }
  ~GLTexture() override {
    // Cleanup order matters: GL work needs the context current, and the name has to leave the
    // cache before it is deleted. After the device is gone, id is 0 and device is null, so all of
    // it is skipped.
    ForgetPendingFill(this);
    if (device && id) {
      device->MakeCurrent();
      device->ForgetTexture(id);
      glDeleteTextures(1, &id);
      --device->liveGL.textures;
    }
    if (device) device->Untrack(this);
  }
};

// A buffer whose full contents live in `shadow`, with the GL buffer as a copy of it. Lock hands
// out a pointer into the shadow and Unlock sends the locked range to GL, so locking never waits
// for the GPU. `this->` is needed to reach the base members because the base class depends on a
// template parameter.
template <class I, class Desc>
class GLBufferBase : public Counted<I> {
 public:
  GLuint id = 0;
  std::vector<uint8_t> shadow;
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_MANAGED;
  bool locked = false;
  UINT lockBegin = 0, lockEnd = 0;
  bool discard = false;

  UINT ByteSize() const { return UINT(shadow.size()); }
  HRESULT GetDevice(IDirect3DDevice9** d) override;
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    if (!data || locked || offset > shadow.size()) return D3DERR_INVALIDCALL;
    // Size 0 means everything from the offset to the end: on a 100-byte buffer, Lock(40, 0) covers
    // bytes 40 to 100. An offset equal to the buffer size gives an empty range, for which Unlock
    // uploads nothing.
    if (size == 0) size = UINT(shadow.size()) - offset;
    if (offset + size > shadow.size()) return D3DERR_INVALIDCALL;
    locked = true;
    lockBegin = offset;
    lockEnd = offset + size;
    // The shadow copy keeps the previous contents, write-only or not: writers that keep part of
    // a vertex rely on reading it back.
    discard = (flags & D3DLOCK_DISCARD) && offset == 0 && size == shadow.size();
    *data = shadow.data() + offset;
    return D3D_OK;
  }
  HRESULT Unlock() override {
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    if (this->device && id && lockEnd > lockBegin) {
      this->device->MakeCurrent();
      this->device->BindCopyBuffer(id);
      if (discard || (lockBegin == 0 && lockEnd == shadow.size())) {
        // Orphan the old storage so the driver need not wait for draws that still read it.
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(shadow.size()), nullptr, GL_DYNAMIC_DRAW);
        glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(shadow.size()), shadow.data());
      } else {
        // Only the locked bytes are sent, and the rest of the GL buffer keeps its contents.
        // Locking bytes 40 to 60 uploads 20 bytes at offset 40.
        glBufferSubData(GL_COPY_WRITE_BUFFER, lockBegin, lockEnd - lockBegin, shadow.data() + lockBegin);
      }
    }
    return D3D_OK;
  }
  void DropGL() override { id = 0; }

 protected:
  ~GLBufferBase() override {
    if (this->device && id) {
      this->device->MakeCurrent();
      this->device->ForgetBuffer(id);
      glDeleteBuffers(1, &id);
      --this->device->liveGL.buffers;
    }
    if (this->device) this->device->Untrack(this);
  }
};

class GLDeclaration final : public DeclarationOf<Counted<IDirect3DVertexDeclaration9>> {
 public:
  VertexLayout layout;
  void DropGL() override {}
  ~GLDeclaration() override {
    if (device) {
      // The attribute cache identifies a layout by address. Without this, a declaration allocated
      // later at the same address could look like the one already set up, and its attributes would
      // not be applied.
      device->ForgetLayout();
      device->Untrack(this);
    }
  }
};

// Starts at 1 because 0 in a program key means that no shader is set. The counter is shared by all
// devices, while the map from text to serial belongs to each device.
static uint64_t nextShaderSerial = 1;

template <class I>
class GLShader final : public ShaderOf<Counted<I>> {
 public:
  uint64_t serial = 0;  // program keys use this, never an address that may be reused: the device's
                        // serial of the shader's text
  void DropGL() override {}
  ~GLShader() override {
    if (this->device) this->device->Untrack(this);
  }
};

// >>resource methods --------------------------------------------------------------------------------

template <class T>
static HRESULT DeviceOf(GLDevice* device, IDirect3DDevice9** out) {
  if (!out || !device) return D3DERR_INVALIDCALL;
  // As COM getters do, this gives the caller a reference of its own, to be released when done. It
  // fails once the device has been destroyed, since the resource's device pointer is null by then.
  device->AddRef();
  *out = device;
  return D3D_OK;
}

HRESULT GLTexture::GetDevice(IDirect3DDevice9** d) { return DeviceOf<GLTexture>(device, d); }
template <class I, class D>
HRESULT GLBufferBase<I, D>::GetDevice(IDirect3DDevice9** d) { return DeviceOf<I>(this->device, d); }

uint32_t GLSurface::AddRef() { return owner ? owner->AddRef() : ++refs_; }
uint32_t GLSurface::Release() {
  if (owner) return owner->Release();
  uint32_t r = --refs_;
  if (r == 0) delete this;
  return r;
}
HRESULT GLSurface::GetDevice(IDirect3DDevice9** d) { return DeviceOf<GLSurface>(owner ? owner->device : device, d); }

GLuint GLSurface::ColorTexture() const {
  if (kind == Kind::TextureLevel) return owner->id;
  if (kind == Kind::Color) return texture;
  return 0;
}

GLSurface::~GLSurface() {
  // A level surface must not touch GL or the device: it was never tracked and it is destroyed as
  // part of its texture.
  if (owner) return;  // the texture owns the GL storage
  if (device) {
    if (texture || renderbuffer) {
      device->MakeCurrent();
      if (texture) {
        device->ForgetTexture(texture);
        glDeleteTextures(1, &texture);
        --device->liveGL.textures;
      }
      if (renderbuffer) {
        glDeleteRenderbuffers(1, &renderbuffer);
        --device->liveGL.renderbuffers;
      }
    }
    device->Untrack(this);
  }
}

// Three kinds of surface reach this. A texture level passes the call on to its texture; a system
// surface exposes its own memory; the back buffer is copied from GL into memory first and can only
// be locked for reading, because UnlockRect writes nothing back. Depth surfaces cannot be locked.
HRESULT GLSurface::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
  if (owner) return owner->LockRect(level, out, rect, flags);
  if (!out || locked || !format) return D3DERR_INVALIDCALL;
  UINT pitch = LevelPitch(*format, desc.Width);
  if (kind == Kind::Color) {
    if (!(flags & D3DLOCK_READONLY) || !device) return D3DERR_INVALIDCALL;
    memory.resize(size_t(pitch) * desc.Height);
    device->MakeCurrent();
    device->ReadTexture(texture, 0, desc.Width, desc.Height, *format, memory.data(), pitch);
  } else if (kind != Kind::System) {
    return D3DERR_INVALIDCALL;
  }
  uint8_t* bits = memory.data();
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(desc.Width) || rect->bottom > int32_t(desc.Height))
      return D3DERR_INVALIDCALL;
    // Plain per-pixel addressing is enough here, because surfaces that are not texture levels
    // never have a block-compressed format. A rectangle starting at (10, 2) on a surface 100
    // pixels wide with 4 bytes per pixel begins at 2 * 400 + 40 = 840.
    bits += size_t(rect->top) * pitch + size_t(rect->left) * format->bytesPerPixel;
  }
  out->Pitch = INT(pitch);
  out->pBits = bits;
  locked = true;
  return D3D_OK;
}

HRESULT GLSurface::UnlockRect() {
  if (owner) return owner->UnlockRect(level);
  if (!locked) return D3DERR_INVALIDCALL;
  locked = false;
  return D3D_OK;
}

// Gives the caller CPU memory for a level. A render target is read back into a separate buffer and
// accepts only read-only locks. Other textures use the level's shadow, which is filled from GL if
// it is not already present. Each level can be locked once at a time, and UnlockRect is what sends
// the texels to GL.
HRESULT GLTexture::LockRect(UINT level, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
  if (level >= levels || !out || lockedLevels[level]) return D3DERR_INVALIDCALL;
  FinishPendingFill(this);
  UINT w = LevelWidth(level), h = LevelHeight(level);
  UINT pitch = LevelPitch(*format, w);
  uint8_t* bits;
  if (usage & D3DUSAGE_RENDERTARGET) {
    // Render targets only read back.
    if (!(flags & D3DLOCK_READONLY) || !device) return D3DERR_INVALIDCALL;
    // glReadPixels fills this buffer, and it is not sent back on unlock. It stays allocated
    // afterwards, so repeated reads of one level reuse the memory.
    readback[level].resize(size_t(pitch) * h);
    device->MakeCurrent();
    device->ReadTexture(id, GLint(level), w, h, *format, readback[level].data(), pitch);
    bits = readback[level].data();
  } else {
    std::vector<uint8_t>& cpu = shadow[level];
    if (cpu.empty()) {
      cpu.assign(LevelBytes(level), 0);
      // Reading back is needed only when the level has real contents that the caller may want to
      // keep. A level nobody wrote is known to be zeros, and D3DLOCK_DISCARD gives up the old
      // texels, so both cases skip a GL read that would stall until the GPU is done.
      if (filled[level] && !(flags & D3DLOCK_DISCARD) && device && id) {
        device->MakeCurrent();
        device->BindTextureForUpload(id);
        if (format->blockBytes)
          glGetCompressedTexImage(GL_TEXTURE_2D, GLint(level), cpu.data());
        else
          glGetTexImage(GL_TEXTURE_2D, GLint(level), format->glFormat, format->type, cpu.data());
      }
    }
    bits = cpu.data();
  }
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(w) || rect->bottom > int32_t(h) ||
        rect->left > rect->right || rect->top > rect->bottom)
      return D3DERR_INVALIDCALL;
    // Compressed formats are addressed by block, so the corner rounds down to a multiple of 4. In
    // a DXT1 level 64 texels wide the pitch is 128; a rectangle starting at (8, 4) begins at 1 *
    // 128 + 2 * 8 = 144 bytes.
    if (format->blockBytes)
      bits += size_t(rect->top / 4) * pitch + size_t(rect->left / 4) * format->blockBytes;
    else
      bits += size_t(rect->top) * pitch + size_t(rect->left) * format->bytesPerPixel;
  }
  out->Pitch = INT(pitch);
  out->pBits = bits;
  // Set only after the rectangle has been checked, so a refused lock leaves the level unlocked.
  lockedLevels[level] = true;
  readOnlyLock = (flags & D3DLOCK_READONLY) != 0;
  return D3D_OK;
}

// Sends the whole level to GL even if only a rectangle was locked; the shadow holds the complete
// level, so texels outside the rectangle go back unchanged. A read-only lock uploads nothing and
// leaves the level marked as it was.
HRESULT GLTexture::UnlockRect(UINT level) {
  if (level >= levels || !lockedLevels[level]) return D3DERR_INVALIDCALL;
  lockedLevels[level] = false;
  if (usage & D3DUSAGE_RENDERTARGET) return D3D_OK;
  if (!readOnlyLock) {
    Upload(level, shadow[level].data());
    filled[level] = true;
  }
  // Swapping with an empty vector really frees the memory, which clear() would not do. Dynamic
  // textures keep the shadow, so their next lock needs no GL read.
  if (!(usage & D3DUSAGE_DYNAMIC)) std::vector<uint8_t>().swap(shadow[level]);
  return D3D_OK;
}

// Runs at most once per texture, from the first Upload or Clear. Every level is allocated
// together, since GL samples a mipmapped texture correctly only when all levels up to its maximum
// exist.
void GLTexture::MakeStorage() {
  if (storageMade || !device || !id) return;
  storageMade = true;
  device->MakeCurrent();
  device->BindTextureForUpload(id);
  device->AllocateGLTextureLevels(*format, width, height, levels);
}

// Replaces a complete level. The texels must be packed at LevelPitch with rows top-down, and
// LevelBytes of them are read. Without a device or a GL name it does nothing, so a texture that
// outlived its device can still be unlocked.
void GLTexture::Upload(UINT level, const uint8_t* texels) {
  if (!device || !id) return;
  MakeStorage();
  device->MakeCurrent();
  device->BindTextureForUpload(id);
  UINT w = LevelWidth(level), h = LevelHeight(level);
  if (format->blockBytes)
    glCompressedTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(w), GLsizei(h), format->internalFormat,
                              GLsizei(LevelBytes(level)), texels);
  else
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(w), GLsizei(h), format->glFormat, format->type,
                    texels);
}

// Zeros a level a strip of rows at a time: a picture-sized texture is not first made as a
// picture-sized buffer of zeros.
void GLTexture::Clear(UINT level) {
  if (!device || !id) return;
  MakeStorage();
  const UINT w = LevelWidth(level), h = LevelHeight(level);
  if (format->blockBytes) {
    const std::vector<uint8_t> zeros(LevelBytes(level), 0);
    Upload(level, zeros.data());
    return;
  }
  const size_t rowBytes = LevelPitch(*format, w);
  // Strips hold about 1 MiB and at least one row. A level 2048 wide at 4 bytes per texel has rows
  // of 8192 bytes, so 2^20 / 8192 = 128 rows per strip and eight strips for a height of 1024; the
  // last strip is cut to the rows that remain. A tiny level is limited to its own height.
  const UINT stripRows = UINT(std::clamp<size_t>((size_t{1} << 20) / rowBytes, 1, h));
  const std::vector<uint8_t> zeros(rowBytes * stripRows, 0);
  device->MakeCurrent();
  device->BindTextureForUpload(id);
  for (UINT y = 0; y < h; y += stripRows)
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, GLint(y), GLsizei(w), GLsizei(std::min(stripRows, h - y)),
                    format->glFormat, format->type, zeros.data());
}

// >>device: lifecycle -------------------------------------------------------------------------------

void GLDevice::MakeCurrent() {
  // Asked of SDL every time: other code of the process (several devices, a benchmark's own
  // context) may have switched contexts since.
  if (SDL_GL_GetCurrentContext() != context_) SDL_GL_MakeCurrent(window_, context_);
}

// Brings up the video subsystem, window, context, the GL objects every draw shares, and finally
// the swap chain and default state. On failure it returns at once without undoing anything;
// CreateGLDevice then releases the device, and the destructor copes with whichever steps were
// reached.
HRESULT GLDevice::Initialize(SDL_Window* window, D3DPRESENT_PARAMETERS* pp) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return D3DERR_NOTAVAILABLE;
  params_ = *pp;
  // SDL applies GL attributes while it creates the window and the context, so they have to be set
  // before either exists.
  SetContextAttributes();
  if (window) {
    window_ = window;
  } else {
    UINT w = std::max(1u, pp->BackBufferWidth), h = std::max(1u, pp->BackBufferHeight);
    window_ = SDL_CreateWindow("vellumine", 0, 0, int(w), int(h), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ownsWindow_ = true;
    if (!window_) return D3DERR_NOTAVAILABLE;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    std::fprintf(stderr, "d3d9: no GL 3.3 core context: %s\n", SDL_GetError());
    return D3DERR_NOTAVAILABLE;
  }
  MakeCurrent();
  glGenVertexArrays(1, &vao_);
  // Core profile GL refuses to draw without a vertex array object. This one stays bound for the
  // life of the device, so attribute pointers and the element buffer binding are effectively
  // device-wide state and can be cached as such.
  glBindVertexArray(vao_);
  glGenFramebuffers(1, &fbo_);
  glGenFramebuffers(1, &readFbo_);
  glGenBuffers(1, &upBuffer_);
  liveGL.vertexArrays += 1;
  liveGL.framebuffers += 2;
  liveGL.buffers += 1;
  // Drawing always goes to fbo_. ApplyTarget changes attachments on whatever framebuffer is bound,
  // so code that binds another one must bind fbo_ again before it returns.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // Rows are handed over without padding. With GL's default alignment of 4, an R5G6B5 row of 3
  // texels would be expected to take 8 bytes instead of 6, and later rows would be read from the
  // wrong place.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // A stage without a texture samples (0, 0, 0, 1).
  const FormatInfo* argb = FindFormat(D3DFMT_A8R8G8B8);
  nullTexture_ = CreateGLTexture(*argb, 1, 1, 1);
  const uint8_t black[4] = {0, 0, 0, 255};
  // Writes into the texture made on the line before, which CreateGLTexture leaves bound on the
  // active unit.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, black);
  // Inputs a declaration lacks read (0, 0, 0, 1).
  for (int i = 0; i < kAttribCount; ++i) glVertexAttrib4f(GLuint(i), 0, 0, 0, 1);
  SDL_GL_SetSwapInterval(pp->PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  HRESULT hr = CreateSwapChainSurfaces();
  if (FAILED(hr)) return hr;
  ResetStates();
  return D3D_OK;
}

// Teardown runs from users to providers. Bindings and targets are released first, while the
// context can still delete their GL objects and live_ can still shrink. What is left in live_
// belongs to the application and is detached. Then the device's own GL objects go, then the
// context and the window.
GLDevice::~GLDevice() {
  if (!context_) {
    if (ownsWindow_ && window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return;
  }
  MakeCurrent();
  state_.ReleaseBindings();
  if (renderTarget_) renderTarget_->Release();
  if (depthSurface_) depthSurface_->Release();
  renderTarget_ = depthSurface_ = nullptr;
  DestroySwapChainSurfaces();
  // Objects the application still holds outlive the context: they keep their CPU data only.
  for (Tracked* t : live_) {
    // Both steps are needed: a zero name keeps the object's destructor away from GL, and a null
    // device keeps it from calling Untrack on a device that no longer exists.
    t->DropGL();
    t->device = nullptr;
  }
  live_.clear();
  for (auto& [key, p] : programs_) glDeleteProgram(p->id);
  for (auto& [key, s] : samplers_) glDeleteSamplers(1, &s);
  glDeleteTextures(1, &nullTexture_);
  glDeleteBuffers(1, &upBuffer_);
  glDeleteFramebuffers(1, &fbo_);
  glDeleteFramebuffers(1, &readFbo_);
  glDeleteVertexArrays(1, &vao_);
  SDL_GL_MakeCurrent(window_, nullptr);
  SDL_GL_DeleteContext(context_);
  if (ownsWindow_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

GLuint GLDevice::CreateGLTexture(const FormatInfo& f, UINT width, UINT height, UINT levels, bool allocate) {
  GLuint id = 0;
  glGenTextures(1, &id);
  ++liveGL.textures;
  BindTextureForUpload(id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // Tells GL how many levels there are. Its default maximum is far higher, and a texture without a
  // complete mip chain would count as incomplete and not sample properly with a mipmap filter.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels) - 1);
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
  if (allocate) AllocateGLTextureLevels(f, width, height, levels);
  return id;
}

void GLDevice::AllocateGLTextureLevels(const FormatInfo& f, UINT width, UINT height, UINT levels) {
  for (UINT l = 0; l < levels; ++l) {
    UINT w = std::max(1u, width >> l), h = std::max(1u, height >> l);
    if (f.blockBytes) {
      std::vector<uint8_t> zero(size_t(LevelPitch(f, w)) * LevelRows(f, h));
      // Compressed levels are given zeros for data; plain levels pass no data, and their texels
      // stay undefined until something writes them. Sizes halve per level and stop at 1: a 256x64
      // texture has a 2x1 level at l = 7.
      glCompressedTexImage2D(GL_TEXTURE_2D, GLint(l), f.internalFormat, GLsizei(w), GLsizei(h), 0,
                             GLsizei(zero.size()), zero.data());
    } else {
      glTexImage2D(GL_TEXTURE_2D, GLint(l), GLint(f.internalFormat), GLsizei(w), GLsizei(h), 0, f.glFormat, f.type,
                   nullptr);
    }
  }
}

// Builds the back buffer and, if asked for, the depth buffer, and makes them the current targets.
// Sizes of 0 are taken from the window's drawable area, and the values chosen are stored in
// params_ so that Reset can report them. The old surfaces must already be destroyed.
HRESULT GLDevice::CreateSwapChainSurfaces() {
  if (params_.BackBufferWidth == 0 || params_.BackBufferHeight == 0) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (params_.BackBufferWidth == 0) params_.BackBufferWidth = UINT(std::max(1, w));
    if (params_.BackBufferHeight == 0) params_.BackBufferHeight = UINT(std::max(1, h));
  }
  if (params_.BackBufferFormat == D3DFMT_UNKNOWN) params_.BackBufferFormat = D3DFMT_X8R8G8B8;
  backWidth_ = params_.BackBufferWidth;
  backHeight_ = params_.BackBufferHeight;
  const FormatInfo* f = FindFormat(params_.BackBufferFormat);
  if (!f || !f->renderable) f = FindFormat(D3DFMT_X8R8G8B8);
  backBuffer_ = new GLSurface();
  backBuffer_->kind = GLSurface::Kind::Color;
  backBuffer_->device = this;
  backBuffer_->format = f;
  backBuffer_->desc = {params_.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                       D3DMULTISAMPLE_NONE, 0, backWidth_, backHeight_};
  // The storage has an alpha channel whatever the application asked for, while the surface
  // description still reports the requested format.
  backBuffer_->texture = CreateGLTexture(*FindFormat(D3DFMT_A8R8G8B8), backWidth_, backHeight_, 1);
  Track(backBuffer_);
  if (params_.EnableAutoDepthStencil) {
    autoDepth_ = new GLSurface();
    autoDepth_->kind = GLSurface::Kind::Depth;
    autoDepth_->device = this;
    D3DFORMAT df = params_.AutoDepthStencilFormat == D3DFMT_UNKNOWN ? D3DFMT_D16 : params_.AutoDepthStencilFormat;
    autoDepth_->desc = {df, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0,
                        backWidth_, backHeight_};
    glGenRenderbuffers(1, &autoDepth_->renderbuffer);
    ++liveGL.renderbuffers;
    glBindRenderbuffer(GL_RENDERBUFFER, autoDepth_->renderbuffer);
    GLenum internal = GL_DEPTH24_STENCIL8;
    // The same division as in ApplyTarget: D16 and D32 formats get storage without stencil, all
    // others get 24-bit depth with 8-bit stencil. The two places must agree, or the buffer would
    // be attached at a point its storage does not support.
    if (df == D3DFMT_D16 || df == D3DFMT_D16_LOCKABLE) internal = GL_DEPTH_COMPONENT16;
    else if (df == D3DFMT_D32) internal = GL_DEPTH_COMPONENT32;
    glRenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(backWidth_), GLsizei(backHeight_));
    Track(autoDepth_);
  }
  // The creation reference stays with backBuffer_; this one belongs to renderTarget_. They are
  // released separately, which lets the application switch targets without destroying the back
  // buffer.
  backBuffer_->AddRef();
  renderTarget_ = backBuffer_;
  if (autoDepth_) autoDepth_->AddRef();
  depthSurface_ = autoDepth_;
  ++targetVersion_;
  return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

void GLDevice::DestroySwapChainSurfaces() {
  if (backBuffer_) backBuffer_->Release();
  if (autoDepth_) autoDepth_->Release();
  backBuffer_ = autoDepth_ = nullptr;
}

void GLDevice::ResetStates() {
  state_.SetDefaults(autoDepth_ != nullptr, backWidth_, backHeight_);
}

// Each call while the loss lasts uses up one frame of it. After a simulated loss of 2 the answers
// are DEVICELOST, DEVICELOST, then DEVICENOTRESET until a Reset succeeds.
HRESULT GLDevice::TestCooperativeLevel() {
  if (!lost_) return D3D_OK;
  if (lostFrames_ > 0) {
    --lostFrames_;
    return D3DERR_DEVICELOST;
  }
  return D3DERR_DEVICENOTRESET;
}

// Replaces the swap chain and returns all state to defaults. The device first lets go of its own
// bindings and targets, so whatever references remain belong to the application. If any of those
// hold default-pool objects or swap chain surfaces, the call fails, and the old surfaces are kept
// as current targets. Managed textures and buffers keep their GL objects, since the context is not
// recreated.
HRESULT GLDevice::Reset(D3DPRESENT_PARAMETERS* pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  if (lost_ && lostFrames_ > 0) return D3DERR_DEVICELOST;
  MakeCurrent();
  state_.ReleaseBindings();
  if (renderTarget_) renderTarget_->Release();
  if (depthSurface_) depthSurface_->Release();
  renderTarget_ = depthSurface_ = nullptr;
  // Every default-pool object must be gone, and the swap chain's surfaces held by nobody else.
  size_t blocking = 0;
  for (Tracked* t : live_)
    if (t->defaultPool) ++blocking;
  // Only the device's own creation reference should be left at this point, so a count above 1
  // means someone else still holds the surface.
  if ((backBuffer_ && backBuffer_->refs_ > 1) || (autoDepth_ && autoDepth_->refs_ > 1)) ++blocking;
  if (blocking > 0) {
    // The device stays unusable until a Reset succeeds.
    lost_ = true;
    lostFrames_ = 0;
    backBuffer_->AddRef();
    renderTarget_ = backBuffer_;
    if (autoDepth_) autoDepth_->AddRef();
    depthSurface_ = autoDepth_;
    return D3DERR_INVALIDCALL;
  }
  DestroySwapChainSurfaces();
  params_ = *pp;
  SDL_GL_SetSwapInterval(pp->PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  HRESULT hr = CreateSwapChainSurfaces();
  *pp = params_;
  if (FAILED(hr)) return hr;
  ResetStates();
  // GL may reuse the names of the surfaces just deleted. A cached match would leave the new ones
  // unattached.
  cache_.fboColor = cache_.fboDepth = ~0u;
  lost_ = false;
  inScene_ = false;
  return D3D_OK;
}

// Copies the back buffer to the window and swaps. It ignores the source, destination and window
// arguments and always shows the whole back buffer. A device that made its own hidden window has
// nothing to show, so it only flushes the queued commands.
HRESULT GLDevice::Present(const RECT*, const RECT*, HWND, const void*) {
  if (lost_) return D3DERR_DEVICELOST;
  MakeCurrent();
  if (!ownsWindow_) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer_->texture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A blit obeys the scissor test, so a rectangle left over from drawing would cut the picture.
    // Going through Enable keeps the cache right, and the next draw turns the test on again if its
    // state asks for it.
    Enable(GL_SCISSOR_TEST, false, 3);
    PresentRect to{0, 0, w, h};
    if (!params_.Windowed) {
      // Full screen never changes the monitor's mode: a back buffer of another shape is
      // scaled whole, undistorted, with black bars where the shapes differ.
      to = FitBackBuffer(backWidth_, backHeight_, w, h);
      if (to.width != w || to.height != h) {
        // glClear obeys the colour mask, so channels switched off by the last draw would keep old
        // pixels in the bars.
        if (cache_.colorMask != 0xF) {
          glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
          cache_.colorMask = 0xF;
        }
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
      }
    }
    // Rows are stored top-down; the window's rows run bottom-up.
    glBlitFramebuffer(0, 0, GLint(backWidth_), GLint(backHeight_), to.x, h - to.y, to.x + to.width,
                      h - to.y - to.height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(window_);
    // Binds fbo_ for reading and drawing again, which every later draw and ApplyTarget assumes.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  } else {
    glFlush();
  }
  return D3D_OK;
}

HRESULT GLDevice::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = D3DCAPS9{};
  caps->DeviceType = deviceType;
  caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
  caps->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                        D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_BUMPENVMAP;
  // The same limit that CreateTexture enforces; the two have to change together.
  caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
  caps->MaxTextureBlendStages = caps->MaxSimultaneousTextures = 8;
  caps->MaxActiveLights = kMaxLights;
  caps->MaxStreams = kMaxStreams;
  caps->MaxPrimitiveCount = 0xFFFFF;
  caps->MaxVertexIndex = 0xFFFFFF;
  caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
  caps->MaxVertexShaderConst = kVertexConstantCount;
  caps->PixelShaderVersion = D3DPS_VERSION(1, 4);
  caps->PixelShader1xMaxValue = 8.0f;
  return D3D_OK;
}

HRESULT GLDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
  if (swapChain != 0 || index != 0 || !surface || !backBuffer_) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return D3D_OK;
}

HRESULT GLDevice::BeginScene() {
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT GLDevice::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

// >>device: targets -----------------------------------------------------------------------------------

HRESULT GLDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  if (index != 0 || !surface) return D3DERR_INVALIDCALL;
  auto* s = static_cast<GLSurface*>(surface);
  // Offscreen plain surfaces lack the usage flag and depth surfaces have no colour texture, so
  // both are rejected and the target can always be attached as colour.
  if (!(s->desc.Usage & D3DUSAGE_RENDERTARGET) || !s->ColorTexture()) return D3DERR_INVALIDCALL;
  ReplaceReference(renderTarget_, s);
  // Setting a target resets the viewport to the whole target.
  state_.viewport = {0, 0, s->desc.Width, s->desc.Height, 0.0f, 1.0f};
  // The new viewport feeds shader uniforms as well as glViewport, so the version has to move for
  // programs to receive it.
  ++state_.versions.transforms;
  ++targetVersion_;
  return D3D_OK;
}

HRESULT GLDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (index != 0 || !surface) return D3DERR_INVALIDCALL;
  *surface = renderTarget_;
  if (!renderTarget_) return D3DERR_NOTFOUND;
  renderTarget_->AddRef();
  return D3D_OK;
}

HRESULT GLDevice::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  auto* s = static_cast<GLSurface*>(surface);
  if (s && s->kind != GLSurface::Kind::Depth) return D3DERR_INVALIDCALL;
  ReplaceReference(depthSurface_, s);
  return D3D_OK;
}

HRESULT GLDevice::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = depthSurface_;
  if (!depthSurface_) return D3DERR_NOTFOUND;
  depthSurface_->AddRef();
  return D3D_OK;
}

// Brings the framebuffer's attachments, the viewport and the depth range in line with the current
// targets, touching GL only where the cache differs. It expects fbo_ to be bound. The viewport
// goes to GL without flipping y, because rows in every target run top-down.
void GLDevice::ApplyTarget() {
  GLuint color = renderTarget_ ? renderTarget_->ColorTexture() : 0;
  GLint level = renderTarget_ ? renderTarget_->ColorLevel() : 0;
  GLuint depth = depthSurface_ ? depthSurface_->renderbuffer : 0;
  if (color != cache_.fboColor || level != cache_.fboLevel) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, level);
    cache_.fboColor = color;
    cache_.fboLevel = level;
    ++statistics.glStateChanges;
  }
  if (depth != cache_.fboDepth) {
    bool stencil = depthSurface_ && depthSurface_->desc.Format != D3DFMT_D16 &&
                   depthSurface_->desc.Format != D3DFMT_D32 && depthSurface_->desc.Format != D3DFMT_D16_LOCKABLE;
    // Both points are emptied before the new buffer is attached. Otherwise going from a
    // depth-stencil buffer to a depth-only one would leave the old stencil attached beside the new
    // depth.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (depth)
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                GL_RENDERBUFFER, depth);
    cache_.fboDepth = depth;
    ++statistics.glStateChanges;
  }
  const D3DVIEWPORT9& v = state_.viewport;
  GLint vp[4] = {GLint(v.X), GLint(v.Y), GLint(v.Width), GLint(v.Height)};
  if (!std::equal(vp, vp + 4, cache_.viewport)) {
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    std::copy(vp, vp + 4, cache_.viewport);
    ++statistics.glStateChanges;
  }
  if (cache_.depthRange[0] != v.MinZ || cache_.depthRange[1] != v.MaxZ) {
    glDepthRange(v.MinZ, v.MaxZ);
    cache_.depthRange[0] = v.MinZ;
    cache_.depthRange[1] = v.MaxZ;
  }
}

// The viewport must lie inside the current render target; the base class then stores it.
// ApplyTarget hands it to GL at the next draw or clear.
HRESULT GLDevice::SetViewport(const D3DVIEWPORT9* v) {
  if (!v || !renderTarget_) return D3DERR_INVALIDCALL;
  if (v->X + v->Width > renderTarget_->desc.Width || v->Y + v->Height > renderTarget_->desc.Height)
    return D3DERR_INVALIDCALL;
  return StatefulDevice::SetViewport(v);
}

// Clears the viewport, or the parts of the given rectangles inside it. glClear ignores the GL
// viewport but obeys the scissor box and the write masks, so the box limits the area and each mask
// is opened for the buffers being cleared. The arguments are still checked when pixels are
// dropped, so wrong calls fail in the same way.
HRESULT GLDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (lost_) return D3D_OK;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthSurface_) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_TARGET) && !renderTarget_) return D3DERR_INVALIDCALL;
  if (count > 0 && !rects) return D3DERR_INVALIDCALL;
  if (pixelsDropped) return D3D_OK;
  MakeCurrent();
  ApplyTarget();
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    mask |= GL_COLOR_BUFFER_BIT;
    // A D3DCOLOR holds alpha in the top byte, then red, green and blue. 0x80FF0000 becomes red 1,
    // green 0, blue 0 and alpha 128 / 255, about 0.5.
    glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                 float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
    if (cache_.colorMask != 0xF) {
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      cache_.colorMask = 0xF;
    }
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    mask |= GL_DEPTH_BUFFER_BIT;
    glClearDepth(z);
    if (cache_.depthMask != 1) {
      glDepthMask(GL_TRUE);
      cache_.depthMask = 1;
    }
  }
  if (flags & D3DCLEAR_STENCIL) {
    mask |= GL_STENCIL_BUFFER_BIT;
    glClearStencil(GLint(stencil));
    glStencilMask(0xFF);
  }
  // Clears cover the viewport (and the given rectangles within it).
  const D3DVIEWPORT9& v = state_.viewport;
  Enable(GL_SCISSOR_TEST, true, 3);
  // Cuts a rectangle to the viewport and skips it when nothing is left. With a viewport covering
  // 100 to 300 on both axes, a rectangle from 50 to 150 clears the 50x50 area starting at (100,
  // 100).
  auto clearBox = [&](GLint x1, GLint y1, GLint x2, GLint y2) {
    x1 = std::max(x1, GLint(v.X));
    y1 = std::max(y1, GLint(v.Y));
    x2 = std::min(x2, GLint(v.X + v.Width));
    y2 = std::min(y2, GLint(v.Y + v.Height));
    if (x2 <= x1 || y2 <= y1) return;
    glScissor(x1, y1, x2 - x1, y2 - y1);
    glClear(mask);
  };
  if (count == 0) {
    clearBox(GLint(v.X), GLint(v.Y), GLint(v.X + v.Width), GLint(v.Y + v.Height));
  } else {
    for (DWORD i = 0; i < count; ++i) clearBox(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  // clearBox moves the GL scissor box without recording it. Marking it unknown makes the next
  // scissored draw set its own box.
  std::fill(std::begin(cache_.scissor), std::end(cache_.scissor), -1);
  return D3D_OK;
}

// Uses a second framebuffer, so the attachments of the drawing one, and the cache that describes
// them, stay as they are. The read binding is set back to fbo_ at the end. GL's row 0 is
// Direct3D's row 0 here, so the rows come out in the right order without a flip.
void GLDevice::ReadTexture(GLuint texture, GLint level, UINT width, UINT height, const FormatInfo& f, uint8_t* out,
                           UINT pitch) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, level);
  // GL takes the row length in pixels, not bytes: a pitch of 4096 at 4 bytes per pixel becomes
  // 1024. The max keeps the division defined for formats that have no bytes per pixel.
  glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / std::max(1u, f.bytesPerPixel)));
  glReadPixels(0, 0, GLsizei(width), GLsizei(height), f.glFormat, f.type, out);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
}

// Copies a target into system memory of the same size. glReadPixels converts to the destination's
// format, so the two formats may differ, but only destinations with 4 bytes per pixel are accepted
// because the pitch passed on is width * 4.
HRESULT GLDevice::GetRenderTargetData(IDirect3DSurface9* source, IDirect3DSurface9* dest) {
  auto* s = static_cast<GLSurface*>(source);
  auto* d = static_cast<GLSurface*>(dest);
  if (!s || !d || d->kind != GLSurface::Kind::System || !s->ColorTexture()) return D3DERR_INVALIDCALL;
  if (s->desc.Width != d->desc.Width || s->desc.Height != d->desc.Height) return D3DERR_INVALIDCALL;
  if (d->format->bytesPerPixel != 4) return D3DERR_INVALIDCALL;
  if (s->owner) s->owner->ZeroUnwrittenLevels();
  MakeCurrent();
  ReadTexture(s->ColorTexture(), s->ColorLevel(), s->desc.Width, s->desc.Height, *d->format, d->memory.data(),
              d->desc.Width * 4);
  return D3D_OK;
}

// >>device: creation ------------------------------------------------------------------------------------

HRESULT GLDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** out, void**) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const FormatInfo* f = FindFormat(format);
  if (!f || width == 0 || height == 0 || width > 8192 || height > 8192) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !f->renderable)) return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  UINT full = 1;
  while ((width >> full) || (height >> full)) ++full;
  // `full` counts the levels down to 1x1. For 256x64 the loop stops at 9, since 256 >> 9 is 0,
  // giving widths 256, 128 and so on to 1. A request for 0 or for too many levels gets the full
  // chain, and render targets always get one.
  if (levels == 0 || levels > full) levels = full;
  if (usage & D3DUSAGE_RENDERTARGET) levels = 1;
  MakeCurrent();
  auto* t = new GLTexture();
  t->device = this;
  t->defaultPool = pool == D3DPOOL_DEFAULT;
  t->width = width;
  t->height = height;
  t->levels = levels;
  t->usage = usage;
  t->pool = pool;
  t->format = f;
  t->surfaces.resize(levels);
  t->lockedLevels.assign(levels, false);
  t->readback.resize(levels);
  // Render targets are drawn into from the start; other textures get their storage when first
  // written or sampled.
  const bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
  t->id = CreateGLTexture(*f, width, height, levels, renderTarget);
  t->storageMade = renderTarget;
  if (!renderTarget) {
    // Only textures that are not render targets have these two lists. Code that indexes them has
    // to rule out D3DUSAGE_RENDERTARGET first, or rely on levelsZeroed as ZeroUnwrittenLevels
    // does.
    t->shadow.resize(levels);
    t->filled.assign(levels, false);
    // Levels read as zeros, not as whatever GL leaves (unfilled mip levels get sampled), but
    // are zeroed only if something samples them before they are written.
  } else {
    t->levelsZeroed = true;
  }
  // Only a render target has allocated its texels by now, so running out of video memory shows up
  // here for those. The texture is not tracked yet, and its destructor's Untrack then simply finds
  // nothing to remove.
  if (glGetError() != GL_NO_ERROR) {
    delete t;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  Track(t);
  *out = t;
  return D3D_OK;
}

template <class B>
static B* MakeBuffer(GLDevice* device, UINT length, DWORD usage, D3DPOOL pool) {
  auto* b = new B();
  b->device = device;
  b->defaultPool = pool == D3DPOOL_DEFAULT;
  b->usage = usage;
  b->pool = pool;
  b->shadow.assign(length, 0);
  device->MakeCurrent();
  glGenBuffers(1, &b->id);
  ++device->liveGL.buffers;
  // GL_COPY_WRITE_BUFFER is used for all buffer uploads because it plays no part in drawing.
  // Binding to GL_ELEMENT_ARRAY_BUFFER instead would change the vertex array object and with it
  // the index buffer of the next draw.
  device->BindCopyBuffer(b->id);
  glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(length), b->shadow.data(),
               (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  device->Track(b);
  return b;
}

HRESULT GLDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                     void**) {
  if (!out || length == 0 || pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  auto* b = MakeBuffer<GLVertexBuffer>(this, length, usage, pool);
  b->fvf = fvf;
  *out = b;
  return D3D_OK;
}

HRESULT GLDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** out, void**) {
  if (!out || length == 0 || pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  auto* b = MakeBuffer<GLIndexBuffer>(this, length, usage, pool);
  b->format = format;
  *out = b;
  return D3D_OK;
}

HRESULT GLDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** out, void**) {
  const FormatInfo* f = FindFormat(format);
  if (!out || !f || f->blockBytes || width == 0 || height == 0 || pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  // Lives in CPU memory only and has no GL object, so locks return its memory directly.
  // Block-compressed formats were refused above, which is why the size is simply width * height *
  // bytes per pixel.
  auto* s = new GLSurface();
  s->kind = GLSurface::Kind::System;
  s->device = this;
  s->defaultPool = pool == D3DPOOL_DEFAULT;
  s->format = f;
  s->desc = {format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
  s->memory.assign(size_t(width) * height * f->bytesPerPixel, 0);
  Track(s);
  *out = s;
  return D3D_OK;
}

// Translates a declaration type into attribute terms. The N types and D3DCOLOR are normalised, so
// a byte of 255 reads as 1.0, while UBYTE4 reads as 255.0. A type not listed returns false, which
// makes the whole declaration fail.
static bool DeclTypeFormat(BYTE type, AttributeSource& a) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: a.size = 1; a.type = GL_FLOAT; return true;
    case D3DDECLTYPE_FLOAT2: a.size = 2; a.type = GL_FLOAT; return true;
    case D3DDECLTYPE_FLOAT3: a.size = 3; a.type = GL_FLOAT; return true;
    case D3DDECLTYPE_FLOAT4: a.size = 4; a.type = GL_FLOAT; return true;
    case D3DDECLTYPE_D3DCOLOR: a.size = GL_BGRA; a.type = GL_UNSIGNED_BYTE; a.normalized = GL_TRUE; return true;
    case D3DDECLTYPE_UBYTE4: a.size = 4; a.type = GL_UNSIGNED_BYTE; return true;
    case D3DDECLTYPE_UBYTE4N: a.size = 4; a.type = GL_UNSIGNED_BYTE; a.normalized = GL_TRUE; return true;
    case D3DDECLTYPE_SHORT2: a.size = 2; a.type = GL_SHORT; return true;
    case D3DDECLTYPE_SHORT4: a.size = 4; a.type = GL_SHORT; return true;
    case D3DDECLTYPE_SHORT2N: a.size = 2; a.type = GL_SHORT; a.normalized = GL_TRUE; return true;
    case D3DDECLTYPE_SHORT4N: a.size = 4; a.type = GL_SHORT; a.normalized = GL_TRUE; return true;
    case D3DDECLTYPE_USHORT2N: a.size = 2; a.type = GL_UNSIGNED_SHORT; a.normalized = GL_TRUE; return true;
    case D3DDECLTYPE_USHORT4N: a.size = 4; a.type = GL_UNSIGNED_SHORT; a.normalized = GL_TRUE; return true;
    default: return false;
  }
}

// Reads elements up to the end marker, whose stream is 0xFF, and turns those with a supported
// usage into attributes. Other usages and indices are stored in `elements` but feed no shader
// input. An unsupported type or stream fails the call even on such an element, because it is
// checked first.
HRESULT GLDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
  if (!elements || !out) return D3DERR_INVALIDCALL;
  auto* d = new GLDeclaration();
  d->device = this;
  VertexLayout& layout = d->layout;
  for (UINT i = 0;; ++i) {
    // Stops at the longest legal declaration, so an array without an end marker is refused instead
    // of being read without limit.
    if (i >= MAXD3DDECLLENGTH) {
      delete d;
      return D3DERR_INVALIDCALL;
    }
    const D3DVERTEXELEMENT9& e = elements[i];
    d->elements.push_back(e);
    if (e.Stream == 0xFF) break;
    AttributeSource a;
    a.stream = e.Stream;
    a.offset = e.Offset;
    if (e.Stream >= kMaxStreams || !DeclTypeFormat(e.Type, a)) {
      delete d;
      return D3DERR_INVALIDCALL;
    }
    switch (e.Usage) {
      case D3DDECLUSAGE_POSITION:
      case D3DDECLUSAGE_POSITIONT:
        // `continue` applies to the for loop, not the switch, so the element is left out of the
        // layout's attributes.
        if (e.UsageIndex != 0) continue;
        a.location = kAttribPosition;
        layout.info.pretransformed = e.Usage == D3DDECLUSAGE_POSITIONT;
        break;
      case D3DDECLUSAGE_NORMAL:
        if (e.UsageIndex != 0) continue;
        a.location = kAttribNormal;
        layout.info.hasNormal = true;
        break;
      case D3DDECLUSAGE_COLOR:
        if (e.UsageIndex > 1) continue;
        a.location = kAttribColor0 + e.UsageIndex;
        (e.UsageIndex ? layout.info.hasSpecular : layout.info.hasDiffuse) = true;
        break;
      case D3DDECLUSAGE_TEXCOORD:
        if (e.UsageIndex > 7) continue;
        a.location = kAttribTexcoord0 + e.UsageIndex;
        // The highest index plus one, not the number of sets present: a declaration with sets 0
        // and 3 has a count of 4, and sets 1 and 2 keep size 0.
        layout.info.texSetCount = std::max<uint8_t>(layout.info.texSetCount, uint8_t(e.UsageIndex + 1));
        layout.info.texSetSize[e.UsageIndex] = uint8_t(a.size == GL_BGRA ? 4 : a.size);
        break;
      default:
        continue;
    }
    layout.attributes.push_back(a);
  }
  layout.valid = true;
  Track(d);
  *out = d;
  return D3D_OK;
}

// The same GLSL text for the same stage always gets the same serial on this device, even after the
// first shader object is gone. The prefix keeps a vertex and a pixel shader with identical text
// apart.
uint64_t GLDevice::SerialOf(const ShaderCode& code) {
  const std::string key = (code.stage == ShaderStage::Vertex ? "v:" : "p:") + code.glsl;
  auto [found, added] = shaderSerials_.emplace(key, 0);
  if (added) found->second = nextShaderSerial++;
  return found->second;
}

HRESULT GLDevice::CreateVertexShader(const ShaderCode* code, IDirect3DVertexShader9** out) {
  if (!code || !out || code->stage != ShaderStage::Vertex || code->glsl.empty()) return D3DERR_INVALIDCALL;
  auto* s = new GLShader<IDirect3DVertexShader9>();
  s->device = this;
  s->code = *code;
  s->serial = SerialOf(*code);
  Track(s);
  *out = s;
  return D3D_OK;
}

HRESULT GLDevice::CreatePixelShader(const ShaderCode* code, IDirect3DPixelShader9** out) {
  if (!code || !out || code->stage != ShaderStage::Pixel || code->glsl.empty()) return D3DERR_INVALIDCALL;
  auto* s = new GLShader<IDirect3DPixelShader9>();
  s->device = this;
  s->code = *code;
  s->serial = SerialOf(*code);
  Track(s);
  *out = s;
  return D3D_OK;
}

// >>state cache ---------------------------------------------------------------------------------------

void GLDevice::UseProgram(GLuint id) {
  if (cache_.program != id) {
    glUseProgram(id);
    cache_.program = id;
    ++statistics.glStateChanges;
  }
}

// `slot` is the position in cache_.enabled and must always go with the same capability: 0 blend, 1
// cull, 2 depth test, 3 scissor. Present and Clear use slot 3 as well, so they share its cached
// value with ApplyFixedState.
void GLDevice::Enable(GLenum cap, bool on, int slot) {
  if (cache_.enabled[slot] != int(on)) {
    on ? glEnable(cap) : glDisable(cap);
    cache_.enabled[slot] = on;
    ++statistics.glStateChanges;
  }
}

// Everything that works on a texture through GL_TEXTURE_2D calls this first, then relies on unit
// 15 staying active. ApplyTextures checks the active unit itself, so an upload between draws does
// no harm.
void GLDevice::BindTextureForUpload(GLuint id) {
  if (cache_.activeUnit != 15) {
    glActiveTexture(GL_TEXTURE0 + 15);
    cache_.activeUnit = 15;
  }
  if (cache_.textures[15] != id) {
    glBindTexture(GL_TEXTURE_2D, id);
    cache_.textures[15] = id;
  }
}

void GLDevice::BindCopyBuffer(GLuint id) {
  if (cache_.copyBuffer != id) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, id);
    cache_.copyBuffer = id;
  }
}

void GLDevice::ForgetTexture(GLuint id) {
  for (auto& t : cache_.textures)
    if (t == id) t = ~0u;
  // The framebuffer attachment is cached by name as well. A new texture given the same number
  // would otherwise be taken for one already attached.
  if (cache_.fboColor == id) cache_.fboColor = ~0u;
}

void GLDevice::ForgetBuffer(GLuint id) {
  if (cache_.arrayBuffer == id) cache_.arrayBuffer = ~0u;
  if (cache_.elementBuffer == id) cache_.elementBuffer = ~0u;
  if (cache_.copyBuffer == id) cache_.copyBuffer = ~0u;
  cache_.layout = nullptr;  // attribute pointers may name the buffer
}

static GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

static GLenum BlendEquation(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

static GLenum CompareFunc(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// Carries the render states for blending, culling, depth, colour writes and scissor to GL. When a
// feature is off, only its switch is touched; its details keep their cached values and are
// compared again the next time it is on.
void GLDevice::ApplyFixedState() {
  const auto& rs = state_.renderStates;
  bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  Enable(GL_BLEND, blend, 0);
  if (blend) {
    GLenum src = BlendFactor(rs[D3DRS_SRCBLEND]), dst = BlendFactor(rs[D3DRS_DESTBLEND]);
    // Alpha uses the colour factors and equation unless D3DRS_SEPARATEALPHABLENDENABLE is set, so
    // GL always receives both halves.
    GLenum srcA = src, dstA = dst;
    GLenum eq = BlendEquation(rs[D3DRS_BLENDOP]), eqA = eq;
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
      srcA = BlendFactor(rs[D3DRS_SRCBLENDALPHA]);
      dstA = BlendFactor(rs[D3DRS_DESTBLENDALPHA]);
      eqA = BlendEquation(rs[D3DRS_BLENDOPALPHA]);
    }
    if (src != cache_.blendSrc || dst != cache_.blendDst || srcA != cache_.blendSrcA || dstA != cache_.blendDstA) {
      glBlendFuncSeparate(src, dst, srcA, dstA);
      cache_.blendSrc = src;
      cache_.blendDst = dst;
      cache_.blendSrcA = srcA;
      cache_.blendDstA = dstA;
      ++statistics.glStateChanges;
    }
    if (eq != cache_.blendEq || eqA != cache_.blendEqA) {
      glBlendEquationSeparate(eq, eqA);
      cache_.blendEq = eq;
      cache_.blendEqA = eqA;
      ++statistics.glStateChanges;
    }
  }
  // Rows run top-down in every target, which turns Direct3D's clockwise into GL's
  // counter-clockwise: front faces are GL_CCW (the GL default), and D3DCULL_CCW culls GL's
  // clockwise (back) faces.
  DWORD cull = rs[D3DRS_CULLMODE];
  Enable(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW, 1);
  if (cull == D3DCULL_CW || cull == D3DCULL_CCW) {
    GLenum face = cull == D3DCULL_CCW ? GL_BACK : GL_FRONT;
    if (face != cache_.cullFace) {
      glCullFace(face);
      cache_.cullFace = face;
      ++statistics.glStateChanges;
    }
  }
  // Without a depth surface the test stays off whatever the render state says. GL writes no depth
  // while the test is disabled, so the write mask set below has no effect then.
  bool depthTest = rs[D3DRS_ZENABLE] != D3DZB_FALSE && depthSurface_;
  Enable(GL_DEPTH_TEST, depthTest, 2);
  if (depthTest) {
    GLenum f = CompareFunc(rs[D3DRS_ZFUNC]);
    if (f != cache_.depthFunc) {
      glDepthFunc(f);
      cache_.depthFunc = f;
      ++statistics.glStateChanges;
    }
  }
  int depthMask = rs[D3DRS_ZWRITEENABLE] ? 1 : 0;
  if (depthMask != cache_.depthMask) {
    glDepthMask(depthMask ? GL_TRUE : GL_FALSE);
    cache_.depthMask = depthMask;
    ++statistics.glStateChanges;
  }
  int colorMask = int(rs[D3DRS_COLORWRITEENABLE] & 0xF);
  if (colorMask != cache_.colorMask) {
    // Bits 0 to 3 of the state are red, green, blue and alpha, in the order glColorMask takes
    // them. A value of 7 writes colour and leaves alpha alone.
    glColorMask(colorMask & 1, (colorMask >> 1) & 1, (colorMask >> 2) & 1, (colorMask >> 3) & 1);
    cache_.colorMask = colorMask;
    ++statistics.glStateChanges;
  }
  bool scissor = rs[D3DRS_SCISSORTESTENABLE] != 0;
  Enable(GL_SCISSOR_TEST, scissor, 3);
  if (scissor) {
    const RECT& r = state_.scissor;
    // Direct3D gives edges and GL wants a size, with no flip since rows run top-down. The edges
    // 10, 20, 110, 70 become x 10, y 20, width 100 and height 50. A rectangle turned inside out
    // becomes empty, because GL rejects negative sizes.
    GLint box[4] = {r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)};
    if (!std::equal(box, box + 4, cache_.scissor)) {
      glScissor(box[0], box[1], box[2], box[3]);
      std::copy(box, box + 4, cache_.scissor);
    }
  }
}

// Finds or makes the GL sampler object for a stage's sampler states. Samplers are shared by all
// stages with the same states and are kept until the device dies, so repeated combinations cost
// only a lookup.
GLuint GLDevice::Sampler(DWORD i) {
  const auto& ss = state_.samplerStates[i];
  // Packs the states into separate bit fields: addressing for U in bits 0 to 2 and V in 3 to 5,
  // the mag, min and mip filters in two bits each from bit 6, and the border colour in the upper
  // half. Wrap (1) on U and clamp (3) on V contribute 1 + 24 = 25, and a linear (2) mag filter
  // adds 128.
  uint64_t key = uint64_t(ss[D3DSAMP_ADDRESSU] & 7) | (uint64_t(ss[D3DSAMP_ADDRESSV] & 7) << 3) |
                 (uint64_t(ss[D3DSAMP_MAGFILTER] & 3) << 6) | (uint64_t(ss[D3DSAMP_MINFILTER] & 3) << 8) |
                 (uint64_t(ss[D3DSAMP_MIPFILTER] & 3) << 10) | (uint64_t(std::min<DWORD>(ss[D3DSAMP_MAXANISOTROPY], 16)) << 12) |
                 (uint64_t(ss[D3DSAMP_BORDERCOLOR]) << 32);
  auto it = samplers_.find(key);
  if (it != samplers_.end()) return it->second;
  GLuint s = 0;
  glGenSamplers(1, &s);
  ++liveGL.samplers;
  auto address = [](DWORD a) -> GLint {
    switch (a) {
      case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
      case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
      case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
      // GL_MIRROR_CLAMP_TO_EDGE is core only from GL 4.4 on. Older contexts get plain mirroring,
      // which matches it within the first mirrored repeat.
      case D3DTADDRESS_MIRRORONCE: return epoxy_gl_version() >= 44 ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
      default: return GL_REPEAT;
    }
  };
  glSamplerParameteri(s, GL_TEXTURE_WRAP_S, address(ss[D3DSAMP_ADDRESSU]));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_T, address(ss[D3DSAMP_ADDRESSV]));
  bool magLinear = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
  bool minLinear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
  glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  GLint minFilter;
  // GL joins Direct3D's separate min and mip filters into one setting. Linear min with point mip
  // becomes GL_LINEAR_MIPMAP_NEAREST, and with no mip filter GL samples level 0 alone.
  switch (ss[D3DSAMP_MIPFILTER]) {
    case D3DTEXF_POINT: minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
    case D3DTEXF_LINEAR:
    case D3DTEXF_ANISOTROPIC: minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
    default: minFilter = minLinear ? GL_LINEAR : GL_NEAREST;  // only level 0
  }
  glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minFilter);
  DWORD b = ss[D3DSAMP_BORDERCOLOR];
  float border[4] = {float((b >> 16) & 0xFF) / 255.0f, float((b >> 8) & 0xFF) / 255.0f, float(b & 0xFF) / 255.0f,
                     float(b >> 24) / 255.0f};
  glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
  samplers_[key] = s;
  return s;
}

void GLDevice::ApplyTextures(bool) {
  for (DWORD i = 0; i < kMaxSamplers; ++i) {
    auto* t = static_cast<GLTexture*>(state_.textures[i]);
    // Comes before the binding below, because zeroing uploads through unit 15 and may change the
    // active unit. It also gives a texture nobody has written its storage, which it needs before
    // it can be sampled.
    if (t) t->ZeroUnwrittenLevels();
    GLuint id = t && t->id ? t->id : nullTexture_;
    if (cache_.textures[i] != id) {
      if (cache_.activeUnit != int(i)) {
        glActiveTexture(GL_TEXTURE0 + i);
        cache_.activeUnit = int(i);
      }
      glBindTexture(GL_TEXTURE_2D, id);
      cache_.textures[i] = id;
      ++statistics.glStateChanges;
    }
    // The sampler is set even for a stage without a texture. A bound sampler object takes the
    // place of the texture's own filter and wrap settings, so the same texture can be read
    // differently by two stages.
    GLuint s = Sampler(i);
    if (cache_.samplers[i] != s) {
      glBindSampler(i, s);
      cache_.samplers[i] = s;
      ++statistics.glStateChanges;
    }
  }
}

// Lays out the vertex an FVF code describes, in Direct3D's fixed order: position, normal, point
// size, diffuse, specular, texture sets. XYZ with normal and one 2-float set has offsets 0, 12 and
// 24. Results are cached by code, unsupported ones too; the unique_ptr keeps each address stable
// when the map grows, which the attribute cache needs.
const VertexLayout* GLDevice::FvfLayout(DWORD fvf) {
  auto it = fvfLayouts_.find(fvf);
  if (it != fvfLayouts_.end()) return it->second.get();
  auto layout = std::make_unique<VertexLayout>();
  UINT offset = 0;
  layout->attributes.reserve(16);  // an FVF has at most 12 attributes
  auto add = [&](int location, GLint size, GLenum type, GLboolean normalized, UINT bytes) {
    AttributeSource& a = layout->attributes.emplace_back();
    a.location = location;
    a.offset = offset;
    a.size = size;
    a.type = type;
    a.normalized = normalized;
    offset += bytes;
  };
  DWORD position = fvf & D3DFVF_POSITION_MASK;
  if (position == D3DFVF_XYZ) add(kAttribPosition, 3, GL_FLOAT, GL_FALSE, 12);
  else if (position == D3DFVF_XYZRHW) add(kAttribPosition, 4, GL_FLOAT, GL_FALSE, 16);
  else if (position == D3DFVF_XYZW) add(kAttribPosition, 4, GL_FLOAT, GL_FALSE, 16);
  layout->info.pretransformed = position == D3DFVF_XYZRHW;
  if (fvf & D3DFVF_NORMAL) add(kAttribNormal, 3, GL_FLOAT, GL_FALSE, 12);
  // The point size feeds no attribute, but its 4 bytes must be stepped over or every later field
  // would be read from the wrong offset.
  if (fvf & D3DFVF_PSIZE) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) add(kAttribColor0, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
  if (fvf & D3DFVF_SPECULAR) add(kAttribColor1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
  layout->info.hasNormal = fvf & D3DFVF_NORMAL;
  layout->info.hasDiffuse = fvf & D3DFVF_DIFFUSE;
  layout->info.hasSpecular = fvf & D3DFVF_SPECULAR;
  UINT sets = std::min<UINT>(8, (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  layout->info.texSetCount = uint8_t(sets);
  for (UINT i = 0; i < sets; ++i) {
    GLint size = 2;
    // Two bits per texture set, starting at bit 16. The value 0 means two floats, the default
    // above, which is why that case does not appear here.
    switch ((fvf >> (i * 2 + 16)) & 3) {
      case D3DFVF_TEXTUREFORMAT1: size = 1; break;
      case D3DFVF_TEXTUREFORMAT3: size = 3; break;
      case D3DFVF_TEXTUREFORMAT4: size = 4; break;
    }
    layout->info.texSetSize[i] = uint8_t(size);
    add(kAttribTexcoord0 + int(i), size, GL_FLOAT, GL_FALSE, UINT(size) * 4);
  }
  layout->valid = position == D3DFVF_XYZ || position == D3DFVF_XYZRHW || position == D3DFVF_XYZW;
  VertexLayout* result = layout.get();
  fvfLayouts_[fvf] = std::move(layout);
  return result;
}

// Points the vertex array object at the buffers of the current streams. `upBuffer` is non-zero
// only for DrawPrimitiveUP and then stands in for stream 0. If layout, buffers, offsets and
// strides all match the last call, nothing is done.
void GLDevice::ApplyAttributes(const VertexLayout& layout, GLuint upBuffer, UINT upStride) {
  GLuint buffers[kMaxStreams];
  UINT offsets[kMaxStreams], strides[kMaxStreams];
  for (UINT s = 0; s < kMaxStreams; ++s) {
    auto* b = static_cast<GLVertexBuffer*>(state_.streams[s].buffer);
    buffers[s] = b ? b->id : 0;
    offsets[s] = state_.streams[s].offset;
    strides[s] = state_.streams[s].stride;
  }
  if (upBuffer) {
    buffers[0] = upBuffer;
    offsets[0] = 0;
    strides[0] = upStride;
  }
  if (cache_.layout == &layout && std::equal(buffers, buffers + kMaxStreams, cache_.streamBuffers) &&
      std::equal(offsets, offsets + kMaxStreams, cache_.streamOffsets) &&
      std::equal(strides, strides + kMaxStreams, cache_.streamStrides))
    return;
  uint32_t enabled = 0;
  for (const AttributeSource& a : layout.attributes) {
    GLuint b = buffers[a.stream];
    // An attribute whose stream has no buffer stays disabled and reads the constant (0, 0, 0, 1)
    // set up in Initialize.
    if (!b) continue;
    if (cache_.arrayBuffer != b) {
      glBindBuffer(GL_ARRAY_BUFFER, b);
      cache_.arrayBuffer = b;
    }
    // GL records the currently bound array buffer together with the pointer, so the bind above has
    // to come first. The last argument is a byte offset into that buffer: a stream offset of 64
    // and an element offset of 12 give 76.
    glVertexAttribPointer(GLuint(a.location), a.size, a.type, a.normalized, GLsizei(strides[a.stream]),
                          reinterpret_cast<const void*>(uintptr_t(offsets[a.stream] + a.offset)));
    enabled |= 1u << a.location;
  }
  for (int i = 0; i < kAttribCount; ++i) {
    bool on = enabled & (1u << i), was = cache_.enabledAttributes & (1u << i);
    // ~0 means nothing is known yet, so the first call sets all 12 arrays explicitly. Later calls
    // switch only those that differ. A real mask uses just 12 bits and can never equal ~0.
    if (on != was || cache_.enabledAttributes == ~0u) on ? glEnableVertexAttribArray(GLuint(i)) : glDisableVertexAttribArray(GLuint(i));
  }
  cache_.enabledAttributes = enabled;
  cache_.layout = &layout;
  std::copy(buffers, buffers + kMaxStreams, cache_.streamBuffers);
  std::copy(offsets, offsets + kMaxStreams, cache_.streamOffsets);
  std::copy(strides, strides + kMaxStreams, cache_.streamStrides);
  ++statistics.glStateChanges;
}

// >>programs -------------------------------------------------------------------------------------------

static GLuint CompileShader(GLenum type, const std::string& source, const std::string& name, LiveGLObjects& live) {
  GLuint s = glCreateShader(type);
  ++live.shaders;
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "d3d9: %s shader \"%s\" does not compile: %s\n", type == GL_VERTEX_SHADER ? "vertex" : "pixel",
                 name.c_str(), log);
    glDeleteShader(s);
    --live.shaders;
    return 0;
  }
  return s;
}

// Compiles both bodies and links them, then looks up the uniforms. It always returns an object,
// which the caller owns: GetProgram stores failures as well, so a broken shader is reported once
// and not compiled again at every draw. The alpha test comes from the current state, which must be
// the same state the key was built from.
Program* GLDevice::LinkProgram(const std::string& vsBody, const std::string& psBody, bool fixedVertex,
                               bool fixedPixel, const std::string& vsName, const std::string& psName) {
  auto program = std::make_unique<Program>();
  program->fixedVertex = fixedVertex;
  program->fixedPixel = fixedPixel;
  DWORD alphaFunc = state_.renderStates[D3DRS_ALPHATESTENABLE] ? state_.renderStates[D3DRS_ALPHAFUNC] : 0;
  GLuint vs = CompileShader(GL_VERTEX_SHADER, VertexShaderSource(vsBody), vsName, liveGL);
  GLuint ps = CompileShader(GL_FRAGMENT_SHADER, PixelShaderSource(psBody, alphaFunc), psName, liveGL);
  ++statistics.programsLinked;
  if (vs && ps) {
    GLuint id = glCreateProgram();
    ++liveGL.programs;
    glAttachShader(id, vs);
    glAttachShader(id, ps);
    // Fixed locations let one attribute setup serve every program, so changing the program does
    // not mean setting up the vertex arrays again. They take effect only at linking, hence the
    // order.
    for (int i = 0; i < kAttribCount; ++i) glBindAttribLocation(id, GLuint(i), AttributeName(i));
    glBindFragDataLocation(id, 0, "frag_color");
    glLinkProgram(id);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048];
      glGetProgramInfoLog(id, sizeof log, nullptr, log);
      std::fprintf(stderr, "d3d9: program does not link: %s\n", log);
      glDeleteProgram(id);
      --liveGL.programs;
    } else {
      program->id = id;
    }
  }
  // The program no longer needs the shader objects once it is linked. GL only marks an attached
  // shader for deletion and frees it together with the program.
  if (vs) glDeleteShader(vs);
  if (ps) glDeleteShader(ps);
  liveGL.shaders -= (vs != 0) + (ps != 0);
  if (!program->id) return program.release();  // kept (empty) in the cache so it is not retried
  GLuint id = program->id;
  // glUniform1i writes to the program in use, so it has to be current before the samplers s0 to s7
  // are tied to units 0 to 7. This is done once, since the program keeps the values.
  UseProgram(id);
  auto loc = [id](const char* name) { return glGetUniformLocation(id, name); };
  for (int i = 0; i < 8; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "s%d", i);
    GLint l = loc(name);
    if (l >= 0) glUniform1i(l, i);
  }
  Program& p = *program;
  p.adjust = loc("dev_adjust");
  p.viewport = loc("dev_viewport");
  p.alphaRef = loc("dev_alpha_ref");
  p.vsC = loc("vs_c");
  p.psC = loc("ps_c");
  p.worldView = loc("ff_world_view");
  p.projection = loc("ff_projection");
  p.normalMatrix = loc("ff_normal_matrix");
  p.texMatrix = loc("ff_tex_matrix");
  p.lightDir = loc("ff_light_dir");
  p.lightDiffuse = loc("ff_light_diffuse");
  p.lightSpecular = loc("ff_light_specular");
  p.lightAmbient = loc("ff_light_ambient");
  p.matDiffuse = loc("ff_mat_diffuse");
  p.matAmbient = loc("ff_mat_ambient");
  p.matSpecular = loc("ff_mat_specular");
  p.matEmissive = loc("ff_mat_emissive");
  p.matPower = loc("ff_mat_power");
  p.globalAmbient = loc("ff_global_ambient");
  p.tfactor = loc("ff_tfactor");
  p.bump = loc("ff_bump");
  return program.release();
}

// Finds the program for the current shaders, alpha test and, where no shader is set,
// fixed-function state, and links it on first use. The pixel side is worked out first because it
// decides which texture coordinates the vertex side must write.
Program* GLDevice::GetProgram(const VertexLayout& layout) {
  ProgramKey key;
  // Clears the padding as well as the members, since the key is hashed and compared as raw bytes.
  std::memset(&key, 0, sizeof key);
  auto* vs = static_cast<GLShader<IDirect3DVertexShader9>*>(state_.vertexShader);
  auto* ps = static_cast<GLShader<IDirect3DPixelShader9>*>(state_.pixelShader);
  key.vertexShader = vs ? vs->serial : 0;
  key.pixelShader = ps ? ps->serial : 0;
  key.alphaFunc = state_.renderStates[D3DRS_ALPHATESTENABLE] ? state_.renderStates[D3DRS_ALPHAFUNC] : 0;
  uint8_t bound = 0;
  for (DWORD i = 0; i < kMaxSamplers; ++i)
    if (state_.textures[i]) bound |= uint8_t(1u << i);
  uint8_t outputs;
  if (ps) {
    outputs = uint8_t(ps->code.texcoordMask);
  } else {
    key.pixel = MakeFixedPixelKey(state_, bound, vs == nullptr);
    outputs = FixedPixelTexcoordMask(key.pixel);
  }
  // The layout is part of the key only for fixed-function vertices: there the generated code
  // depends on which fields a vertex carries, while a custom shader takes the default input for
  // whatever is missing.
  if (!vs) key.vertex = MakeFixedVertexKey(state_, layout.info, outputs);
  auto it = programs_.find(key);
  if (it != programs_.end()) return it->second.get();
  Program* p = LinkProgram(vs ? vs->code.glsl : GenerateFixedVertexShader(key.vertex),
                           ps ? ps->code.glsl : GenerateFixedPixelShader(key.pixel), vs == nullptr, ps == nullptr,
                           vs ? vs->code.name : "fixed-function", ps ? ps->code.name : "fixed-function");
  programs_[key].reset(p);
  return p;
}

// Row-vector product: applying the result equals applying `a` first and then `b`. World times view
// therefore takes a point from model space to camera space.
static D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// Sends the uniform groups whose state version differs from what this program last received, and
// records the versions at the end. Because each program keeps its own record, one that has not
// been used for a while catches up on its next draw. The program must already be in use.
void GLDevice::UploadUniforms(Program& p, const VertexLayout&) {
  const auto& v = state_.versions;
  // A row-major Direct3D matrix handed to GL untransposed is the column-major transpose, so
  // `M * v` in GLSL is Direct3D's v * M.
  if (p.seenTarget != targetVersion_ + v.transforms) {
    const D3DVIEWPORT9& vp = state_.viewport;
    if (p.adjust >= 0) glUniform4f(p.adjust, 1.0f / float(vp.Width), 1.0f / float(vp.Height), 0, 0);
    if (p.viewport >= 0) glUniform4f(p.viewport, float(vp.X), float(vp.Y), float(vp.Width), float(vp.Height));
  }
  if (p.fixedVertex && (p.seenTransforms != v.transforms || p.seenLighting != v.lighting)) {
    D3DMATRIX worldView = Multiply(state_.world, state_.view);
    if (p.worldView >= 0) glUniformMatrix4fv(p.worldView, 1, GL_FALSE, &worldView._11);
    if (p.projection >= 0) glUniformMatrix4fv(p.projection, 1, GL_FALSE, &state_.projection._11);
    if (p.normalMatrix >= 0) {
      // Normals go through the inverse transpose of the world-view 3x3.
      const auto& m = worldView.m;
      float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1], c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2],
            c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
      float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
      // A world-view matrix that flattens space has determinant 0 and no inverse; the normals then
      // become zero instead of infinite.
      float inv = det != 0 ? 1.0f / det : 0.0f;
      // Cofactor matrix / det = inverse transpose; for row vectors n' = n * (M^-1)^T, uploaded
      // row-major like the other matrices.
      float cof[3][3] = {
          {c00, c01, c02},
          {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
           m[0][1] * m[2][0] - m[0][0] * m[2][1]},
          {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
           m[0][0] * m[1][1] - m[0][1] * m[1][0]},
      };
      float n[9];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) n[i * 3 + j] = cof[i][j] * inv;
      glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, n);
    }
    if (p.texMatrix >= 0) glUniformMatrix4fv(p.texMatrix, 8, GL_FALSE, &state_.textureTransforms[0]._11);
    // Lights: enabled directional ones in index order, directions into camera space.
    float dir[8 * 3] = {}, diffuse[8 * 4] = {}, specular[8 * 4] = {}, ambient[8 * 4] = {};
    int n = 0;
    for (DWORD i = 0; i < kMaxLights; ++i) {
      const D3DLIGHT9& l = state_.lights[i];
      // Skipped lights leave no gap: if lights 0 and 3 are enabled and directional, they fill
      // slots 0 and 1. Unused slots stay zero, and all eight are uploaded each time so that values
      // of an earlier light do not remain.
      if (!state_.lightEnabled[i] || l.Type != D3DLIGHT_DIRECTIONAL) continue;
      const auto& vm = state_.view.m;
      float d[3];
      for (int c = 0; c < 3; ++c) d[c] = l.Direction.x * vm[0][c] + l.Direction.y * vm[1][c] + l.Direction.z * vm[2][c];
      float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // Direct3D gives the direction the light travels; the uniform holds the unit vector towards
      // the light. With an identity view, a direction of (0, 0, 2) becomes (0, 0, -1). A zero
      // direction stays zero, which avoids dividing by 0.
      for (int c = 0; c < 3; ++c) dir[n * 3 + c] = len > 0 ? -d[c] / len : 0.0f;
      std::memcpy(&diffuse[n * 4], &l.Diffuse, 16);
      std::memcpy(&specular[n * 4], &l.Specular, 16);
      std::memcpy(&ambient[n * 4], &l.Ambient, 16);
      ++n;
    }
    if (p.lightDir >= 0) glUniform3fv(p.lightDir, 8, dir);
    if (p.lightDiffuse >= 0) glUniform4fv(p.lightDiffuse, 8, diffuse);
    if (p.lightSpecular >= 0) glUniform4fv(p.lightSpecular, 8, specular);
    if (p.lightAmbient >= 0) glUniform4fv(p.lightAmbient, 8, ambient);
    const D3DMATERIAL9& m = state_.material;
    if (p.matDiffuse >= 0) glUniform4fv(p.matDiffuse, 1, &m.Diffuse.r);
    if (p.matAmbient >= 0) glUniform4fv(p.matAmbient, 1, &m.Ambient.r);
    if (p.matSpecular >= 0) glUniform4fv(p.matSpecular, 1, &m.Specular.r);
    if (p.matEmissive >= 0) glUniform4fv(p.matEmissive, 1, &m.Emissive.r);
    if (p.matPower >= 0) glUniform1f(p.matPower, m.Power);
    DWORD a = state_.renderStates[D3DRS_AMBIENT];
    if (p.globalAmbient >= 0)
      glUniform4f(p.globalAmbient, float((a >> 16) & 0xFF) / 255.0f, float((a >> 8) & 0xFF) / 255.0f,
                  float(a & 0xFF) / 255.0f, float(a >> 24) / 255.0f);
  }
  if (p.seenStage != v.stageConstants) {
    DWORD f = state_.renderStates[D3DRS_TEXTUREFACTOR];
    if (p.tfactor >= 0)
      glUniform4f(p.tfactor, float((f >> 16) & 0xFF) / 255.0f, float((f >> 8) & 0xFF) / 255.0f,
                  float(f & 0xFF) / 255.0f, float(f >> 24) / 255.0f);
    if (p.bump >= 0) {
      float bump[8 * 4];
      for (DWORD i = 0; i < 8; ++i) {
        bump[i * 4 + 0] = state_.StageFloat(i, D3DTSS_BUMPENVMAT00);
        bump[i * 4 + 1] = state_.StageFloat(i, D3DTSS_BUMPENVMAT01);
        bump[i * 4 + 2] = state_.StageFloat(i, D3DTSS_BUMPENVMAT10);
        bump[i * 4 + 3] = state_.StageFloat(i, D3DTSS_BUMPENVMAT11);
      }
      glUniform4fv(p.bump, 8, bump);
    }
    // Uploaded as a number from 0 to 255, not scaled to 0..1 as the colours are.
    if (p.alphaRef >= 0) glUniform1f(p.alphaRef, float(state_.renderStates[D3DRS_ALPHAREF] & 0xFF));
  }
  if (!p.fixedVertex && p.vsC >= 0 && p.seenVertexConstants != v.vertexConstants)
    glUniform4fv(p.vsC, kVertexConstantCount, state_.vertexConstants.data());
  if (!p.fixedPixel && p.psC >= 0 && p.seenPixelConstants != v.pixelConstants)
    glUniform4fv(p.psC, kPixelConstantCount, state_.pixelConstants.data());
  p.seenTarget = targetVersion_ + v.transforms;
  p.seenTransforms = v.transforms;
  p.seenLighting = v.lighting;
  p.seenStage = v.stageConstants;
  p.seenVertexConstants = v.vertexConstants;
  p.seenPixelConstants = v.pixelConstants;
}

// >>draws ----------------------------------------------------------------------------------------------

HRESULT GLDevice::PrepareDraw(const VertexLayout*& layout) {
  if (!inScene_) return D3DERR_INVALIDCALL;
  if (state_.declaration)
    layout = &static_cast<GLDeclaration*>(state_.declaration)->layout;
  else
    layout = FvfLayout(state_.fvf);
  if (!layout->valid) return D3DERR_INVALIDCALL;
  MakeCurrent();
  Program* p = GetProgram(*layout);
  if (!p->id) return D3DERR_INVALIDCALL;
  // Placed after GetProgram on purpose of order: programs are still compiled and cached while
  // pixels are dropped, and shader errors still make the draw fail.
  if (pixelsDropped) return S_FALSE;
  UseProgram(p->id);
  UploadUniforms(*p, *layout);
  ApplyTarget();
  ApplyFixedState();
  ApplyTextures(p->fixedPixel);
  ++statistics.draws;
  return D3D_OK;
}

// Converts a primitive count to a vertex count. Two triangles take 6 vertices as a list but 4 as a
// strip or a fan. A strip or fan of 0 primitives still yields 2, so callers cannot use the vertex
// count to detect an empty draw. Unknown types return false.
static bool PrimitiveMode(D3DPRIMITIVETYPE type, UINT count, GLenum& mode, GLsizei& vertices) {
  switch (type) {
    case D3DPT_POINTLIST: mode = GL_POINTS; vertices = GLsizei(count); return true;
    case D3DPT_LINELIST: mode = GL_LINES; vertices = GLsizei(count * 2); return true;
    case D3DPT_LINESTRIP: mode = GL_LINE_STRIP; vertices = GLsizei(count + 1); return true;
    case D3DPT_TRIANGLELIST: mode = GL_TRIANGLES; vertices = GLsizei(count * 3); return true;
    case D3DPT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; vertices = GLsizei(count + 2); return true;
    case D3DPT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN; vertices = GLsizei(count + 2); return true;
  }
  return false;
}

HRESULT GLDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  if (lost_) return D3D_OK;
  GLenum mode;
  GLsizei count;
  if (!PrimitiveMode(type, primitiveCount, mode, count)) return D3DERR_INVALIDCALL;
  const VertexLayout* layout = nullptr;
  HRESULT hr = PrepareDraw(layout);
  if (FAILED(hr)) return hr;
  if (!state_.streams[0].buffer) return D3DERR_INVALIDCALL;
  if (hr == S_FALSE) return D3D_OK;
  ApplyAttributes(*layout, 0, 0);
  // A draw of zero primitives succeeds without drawing, though it has set up state like any other.
  if (primitiveCount) glDrawArrays(mode, GLint(startVertex), count);
  return D3D_OK;
}

HRESULT GLDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT, UINT, UINT startIndex,
                                       UINT primitiveCount) {
  if (lost_) return D3D_OK;
  GLenum mode;
  GLsizei count;
  if (!PrimitiveMode(type, primitiveCount, mode, count)) return D3DERR_INVALIDCALL;
  auto* ib = static_cast<GLIndexBuffer*>(state_.indices);
  if (!ib || !state_.streams[0].buffer) return D3DERR_INVALIDCALL;
  UINT indexSize = ib->format == D3DFMT_INDEX32 ? 4 : 2;
  // Checks that the indices lie inside the buffer, in size_t so the sum cannot wrap on a 64-bit
  // build. Starting at index 6 with two listed triangles of 16-bit indices needs (6 + 6) * 2 = 24
  // bytes. The index values themselves are not checked against the vertex buffer.
  if ((size_t(startIndex) + size_t(count)) * indexSize > ib->shadow.size()) return D3DERR_INVALIDCALL;
  const VertexLayout* layout = nullptr;
  HRESULT hr = PrepareDraw(layout);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return D3D_OK;
  ApplyAttributes(*layout, 0, 0);
  // The element buffer binding belongs to the vertex array object. One such object stays bound
  // throughout, so a single cached name is enough.
  if (cache_.elementBuffer != ib->id) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->id);
    cache_.elementBuffer = ib->id;
  }
  // The start is passed in bytes, so index 6 of a 16-bit buffer is offset 12. GL adds
  // baseVertexIndex, which may be negative, to each index after fetching it.
  if (primitiveCount)
    glDrawElementsBaseVertex(mode, count, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(uintptr_t(startIndex) * indexSize), baseVertexIndex);
  return D3D_OK;
}

// Draws from application memory by copying the vertices into a stream buffer that stands in for
// stream 0. On success stream 0 is left unset, as Direct3D specifies for this call, also when
// pixels are dropped, so the application sees the same state either way.
HRESULT GLDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
  if (lost_) return D3D_OK;
  GLenum mode;
  GLsizei count;
  if (!vertices || !stride || !PrimitiveMode(type, primitiveCount, mode, count)) return D3DERR_INVALIDCALL;
  const VertexLayout* layout = nullptr;
  HRESULT hr = PrepareDraw(layout);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) {
    SetStreamSource(0, nullptr, 0, 0);
    return D3D_OK;
  }
  size_t bytes = size_t(count) * stride;
  if (cache_.arrayBuffer != upBuffer_) {
    glBindBuffer(GL_ARRAY_BUFFER, upBuffer_);
    cache_.arrayBuffer = upBuffer_;
  }
  // Grows by at least doubling, so a run of slightly larger draws does not enlarge it each time:
  // after 100 KB, a draw of 120 KB makes it 200 KB. The buffer never shrinks.
  if (bytes > upBufferSize_) upBufferSize_ = std::max(bytes, upBufferSize_ * 2);
  // Fresh storage for each draw lets the driver keep the old one for draws still in flight, so the
  // copy below need not wait for them.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(upBufferSize_), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), vertices);
  cache_.layout = nullptr;
  ApplyAttributes(*layout, upBuffer_, stride);
  // The attribute pointers now name the stream buffer with this call's stride. Forgetting the
  // layout makes the next draw set its own.
  cache_.layout = nullptr;
  glDrawArrays(mode, 0, count);
  SetStreamSource(0, nullptr, 0, 0);
  return D3D_OK;
}

// >>entry points -------------------------------------------------------------------------------------

PresentRect FitBackBuffer(unsigned backWidth, unsigned backHeight, int width, int height) {
  if (backWidth == 0 || backHeight == 0 || width <= 0 || height <= 0) return {0, 0, std::max(width, 0), std::max(height, 0)};
  // Compared as integers, so equal shapes give the whole window exactly.
  PresentRect r;
  // Cross-multiplying compares the shapes without rounding. A 1024x768 back buffer in a 1920x1080
  // window compares 1474560 with 1105920, so the bars go left and right: height 1080, width 1440,
  // x = 240. For 1920x1080 in 1280x1024 they go above and below: height 720, y = 152.
  if (uint64_t(width) * backHeight <= uint64_t(height) * backWidth) {  // bars above and below
    r.width = width;
    r.height = int(std::lround(double(width) * backHeight / backWidth));
  } else {  // bars left and right
    r.height = height;
    r.width = int(std::lround(double(height) * backWidth / backHeight));
  }
  r.x = (width - r.width) / 2;
  r.y = (height - r.height) / 2;
  return r;
}

HRESULT CreateGLDevice(UINT, D3DDEVTYPE type, SDL_Window* window, D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** out) {
  if (!pp || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  auto* device = new GLDevice();
  device->deviceType = type;
  HRESULT hr = device->Initialize(window, pp);
  if (FAILED(hr)) {
    // Drops the only reference, so the destructor frees what Initialize had created before it
    // failed. The caller's pointer stays null.
    device->Release();
    return hr;
  }
  *out = device;
  return D3D_OK;
}

HRESULT CreateOffscreenDevice(UINT width, UINT height, IDirect3DDevice9** out) {
  D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  // Passing no window makes the device create a hidden one of this size, and Present then flushes
  // without swapping. The results are read back through surfaces.
  return CreateGLDevice(0, D3DDEVTYPE_HAL, nullptr, &pp, out);
}

DeviceStatistics GetDeviceStatistics(IDirect3DDevice9* device) {
  // Anything that is not a GLDevice, a null pointer included, gives empty statistics instead of an
  // error.
  auto* d = dynamic_cast<GLDevice*>(device);
  return d ? d->statistics : DeviceStatistics{};
}

LiveGLObjects GetLiveGLObjects(IDirect3DDevice9* device) {
  auto* d = dynamic_cast<GLDevice*>(device);
  return d ? d->liveGL : LiveGLObjects{};
}

// Writes a whole level straight to GL without making a CPU copy first, as a lock would. It returns
// false when it cannot do so, and the caller then has to use LockRect. The pitch must match
// exactly, because Upload reads the rows as tightly packed.
bool WriteTextureLevel(IDirect3DTexture9* texture, UINT level, const void* texels, UINT pitch) {
  auto* t = dynamic_cast<GLTexture*>(texture);
  // The order of these tests counts: render targets have no shadow list, so they must be ruled out
  // before it is indexed. A level that still has a shadow, such as a dynamic texture after its
  // first lock, is refused because the shadow would no longer match GL.
  if (!t || !texels || level >= t->levels || (t->usage & D3DUSAGE_RENDERTARGET) || t->lockedLevels[level] ||
      !t->shadow[level].empty() || !t->device || !t->id || pitch != LevelPitch(*t->format, t->LevelWidth(level)))
    return false;
  t->Upload(level, static_cast<const uint8_t*>(texels));
  // Without this mark the level would be taken as unwritten, and the first draw would overwrite
  // the new texels with zeros.
  t->filled[level] = true;
  return true;
}

void SimulateDeviceLoss(IDirect3DDevice9* device, int lostFrames) {
  if (auto* d = dynamic_cast<GLDevice*>(device)) d->Lose(lostFrames);
}

void SetPixelsDropped(IDirect3DDevice9* device, bool dropped) {
  if (auto* d = dynamic_cast<GLDevice*>(device)) d->pixelsDropped = dropped;
}

}  // namespace vellumine::d3d9
