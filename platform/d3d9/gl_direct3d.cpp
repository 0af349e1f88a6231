// The Direct3D object on SDL2: adapters are video displays, modes are SDL display modes, and
// the renderer string of a probe context tells HAL (hardware) from software. The process has
// one GL driver: it serves every adapter, and only the device kind it is can be created.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/gl_internal.h"

namespace vellumine::d3d9 {

// SDL keeps these attributes as global state and applies them when a window or context is created,
// so this has to run before SDL_CreateWindow with the OpenGL flag, as Initialize does.
void SetContextAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // No depth or stencil bits are asked for in the window's own framebuffer; SDL takes the sizes as
  // minimums, so a driver may still give more.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

// The match is by substring because the renderer string carries more than the rasteriser's name. A
// null string counts as software, so a context that cannot name its renderer is not offered as
// HAL.
bool IsSoftwareRenderer(const char* renderer) {
  if (!renderer) return true;
  std::string r = renderer;
  return r.find("llvmpipe") != std::string::npos || r.find("softpipe") != std::string::npos ||
         r.find("swrast") != std::string::npos;
}

// With a hardware renderer and a version text containing "Mesa", the result is hardware = true,
// software = false, softwareOffered = true: GetDeviceCaps then answers for SW while CreateDevice
// refuses it. A null version leaves softwareOffered equal to software.
KindAvailability AvailableKinds(const char* renderer, const char* version) {
  KindAvailability kinds;
  kinds.software = IsSoftwareRenderer(renderer);
  kinds.hardware = !kinds.software;
  // Mesa always carries its software rasteriser: a process on Mesa's hardware driver can
  // name it, and the next run that disables hardware loads it. Other drivers (a vendor's
  // own) have none to offer.
  kinds.softwareOffered = kinds.software || (version && std::strstr(version, "Mesa") != nullptr);
  return kinds;
}

// The last argument makes setenv replace a value the environment already has.
void UseSoftwareRenderer() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }

namespace {

// Name-based (version 5 style) identifier from a text: FNV-1a over two seeds, not
// cryptographic, but stable across runs, which is all the stored "Adapter ID" needs.
GUID NameGuid(const std::string& text) {
  // Two 64-bit lanes run over the same text. They multiply by the same prime, so the different
  // seeds and the constant added to b in each step are what make the two halves differ.
  uint64_t a = 1469598103934665603ull, b = 0x9E3779B97F4A7C15ull;
  // The bytes are read as unsigned so that characters above 0x7F are not sign-extended into the
  // upper bits, which would make the result depend on the platform's char type.
  for (unsigned char c : text) {
    a = (a ^ c) * 1099511628211ull;
    b = (b ^ c) * 0x100000001B3ull + 0x7F4A7C15ull;
  }
  // Shifts, not a memory copy, put the low byte of each lane first, so the identifier is the same
  // on either byte order.
  uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = uint8_t(a >> (i * 8));
    bytes[8 + i] = uint8_t(b >> (i * 8));
  }
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x50);
  // Forces the top two bits of this byte to binary 10 and keeps the other six: 0xFF becomes 0xBF.
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
  GUID g;
  g.Data1 = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  g.Data2 = uint16_t(bytes[4] | bytes[5] << 8);
  g.Data3 = uint16_t(bytes[6] | bytes[7] << 8);
  std::memcpy(g.Data4, bytes + 8, 8);
  return g;
}

// Display modes are reported in just two formats. A 15-bit mode counts as D3DFMT_R5G6B5, and a
// 24-bit one as D3DFMT_X8R8G8B8.
D3DFORMAT ModeFormat(Uint32 sdlFormat) {
  return SDL_BITSPERPIXEL(sdlFormat) <= 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
}

bool IsDepthFormat(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_D16: case D3DFMT_D16_LOCKABLE: case D3DFMT_D15S1: case D3DFMT_D24X8:
    case D3DFMT_D24S8: case D3DFMT_D24X4S4: case D3DFMT_D32:
      return true;
    default:
      return false;
  }
}

bool IsTextureFormat(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8:
    case D3DFMT_R5G6B5: case D3DFMT_A1R5G5B5: case D3DFMT_X1R5G5B5: case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: case D3DFMT_A8: case D3DFMT_L8: case D3DFMT_A8L8: case D3DFMT_V8U8:
    case D3DFMT_V16U16: case D3DFMT_Q8W8V8U8: case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3:
    case D3DFMT_DXT4: case D3DFMT_DXT5:
      return true;
    default:
      return false;
  }
}

// Wider than what ModeFormat reports: a format can pass here although Modes finds no mode for it.
bool IsDisplayFormat(D3DFORMAT f) {
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 ||
         f == D3DFMT_A1R5G5B5;
}

// Everything the adapter queries say about the driver comes from the strings Initialize reads
// once; the display data is asked of SDL at each call. Initialize must have succeeded before the
// object is handed out.
class GLDirect3D final : public IDirect3D9 {
 public:
  bool Initialize() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Set right after SDL's initialisation succeeds, so that the failure returns below still
    // balance it through the destructor.
    initialized_ = true;
    // One probe context names the renderer; Mesa keeps that driver for the whole process.
    SetContextAttributes();
    SDL_Window* w = SDL_CreateWindow("vellumine", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) return false;
    // Creating a context makes it current, so the caller's context and window have to be
    // remembered before that.
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) {
      SDL_DestroyWindow(w);
      return false;
    }
    // GL owns these strings and they go with the context, so they are copied and classified before
    // the context is deleted. Without a renderer string the name is "unknown" and the kind is
    // software.
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    renderer_ = r ? r : "unknown";
    version_ = v ? v : "";
    kinds_ = AvailableKinds(r, v);
    // Puts the caller's context back before the probe is deleted. If there was none, both values
    // are null and the probe is just detached.
    SDL_GL_MakeCurrent(previousWindow, previousContext);
    SDL_GL_DeleteContext(c);
    SDL_DestroyWindow(w);
    return true;
  }

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The count is copied because refs_ no longer exists after delete this.
    uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  UINT GetAdapterCount() override {
    // SDL reports failure as a negative number; that becomes zero adapters, and every adapter
    // index is then refused.
    int n = SDL_GetNumVideoDisplays();
    return n > 0 ? UINT(n) : 0;
  }

  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    if (adapter >= GetAdapterCount() || !id) return D3DERR_INVALIDCALL;
    *id = D3DADAPTER_IDENTIFIER9{};
    std::snprintf(id->Driver, sizeof id->Driver, "OpenGL %s", version_.c_str());
    std::snprintf(id->Description, sizeof id->Description, "%s", renderer_.c_str());
    const char* name = SDL_GetDisplayName(int(adapter));
    std::snprintf(id->DeviceName, sizeof id->DeviceName, "%s", name ? name : "display");
    // The line break keeps the two names apart, so "ab" + "c" and "a" + "bc" give different
    // identifiers. Displays of the same name under the same renderer share one.
    id->DeviceIdentifier = NameGuid(renderer_ + "\n" + (name ? name : ""));
    return D3D_OK;
  }

  // The list is built anew at each call and holds only the modes of the asked format, so a mode
  // index refers to this filtered list and not to SDL's numbering.
  std::vector<D3DDISPLAYMODE> Modes(UINT adapter, D3DFORMAT format) {
    std::vector<D3DDISPLAYMODE> modes;
    int n = SDL_GetNumDisplayModes(int(adapter));
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(int(adapter), i, &m) != 0) continue;
      D3DDISPLAYMODE d{UINT(m.w), UINT(m.h), UINT(m.refresh_rate), ModeFormat(m.format)};
      if (d.Format == format) modes.push_back(d);
    }
    // The desktop mode is always offered, even by drivers that list none.
    if (modes.empty()) {
      D3DDISPLAYMODE desktop;
      // The desktop mode is added only if its format is the one asked for: a 32-bit desktop
      // without 16-bit modes gives an empty list for D3DFMT_R5G6B5.
      if (SUCCEEDED(GetAdapterDisplayMode(adapter, &desktop)) && desktop.Format == format) modes.push_back(desktop);
    }
    return modes;
  }

  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (adapter >= GetAdapterCount()) return 0;
    return UINT(Modes(adapter, format).size());
  }

  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override {
    if (adapter >= GetAdapterCount() || !out) return D3DERR_INVALIDCALL;
    auto modes = Modes(adapter, format);
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *out = modes[mode];
    return D3D_OK;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override {
    if (adapter >= GetAdapterCount() || !out) return D3DERR_INVALIDCALL;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(int(adapter), &m) != 0) return D3DERR_NOTAVAILABLE;
    *out = {UINT(m.w), UINT(m.h), UINT(m.refresh_rate), ModeFormat(m.format)};
    return D3D_OK;
  }

  HMONITOR GetAdapterMonitor(UINT adapter) override {
    if (adapter >= GetAdapterCount()) return nullptr;
    // A token, not a pointer to follow. One is added so that adapter 0 does not yield null, which
    // stands for an invalid adapter.
    return reinterpret_cast<HMONITOR>(uintptr_t(adapter) + 1);
  }

  // Whether the survey may list the kind (its capabilities, formats, modes).
  bool TypeAvailable(D3DDEVTYPE type) const {
    if (type == D3DDEVTYPE_HAL) return kinds_.hardware;
    return (type == D3DDEVTYPE_SW || type == D3DDEVTYPE_REF) && kinds_.softwareOffered;
  }
  // Whether a device of the kind can be made in this process: the driver it loaded.
  bool TypeCreatable(D3DDEVTYPE type) const {
    // Uses software where TypeAvailable uses softwareOffered, so the two differ just when Mesa
    // runs its hardware driver. D3DDEVTYPE_REF is treated as SW in both.
    if (type == D3DDEVTYPE_HAL) return kinds_.hardware;
    return (type == D3DDEVTYPE_SW || type == D3DDEVTYPE_REF) && kinds_.software;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    if (adapter >= GetAdapterCount() || !caps) return D3DERR_INVALIDCALL;
    if (!TypeAvailable(type)) return D3DERR_NOTAVAILABLE;
    *caps = D3DCAPS9{};
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    // The software kind reports neither hardware transform nor pure device; the limits below are
    // the same for all kinds and are constants, not values read from GL.
    caps->DevCaps = type == D3DDEVTYPE_HAL ? (D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE) : 0;
    caps->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                          D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_BUMPENVMAP;
    caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
    caps->MaxTextureBlendStages = caps->MaxSimultaneousTextures = 8;
    caps->MaxActiveLights = 8;
    caps->MaxStreams = 4;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps->MaxVertexShaderConst = 256;
    caps->PixelShaderVersion = D3DPS_VERSION(1, 4);
    caps->PixelShader1xMaxValue = 8.0f;
    return D3D_OK;
  }

  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                          BOOL) override {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (!TypeAvailable(type)) return D3DERR_NOTAVAILABLE;
    // The two formats are tested one by one and need not match: an X8R8G8B8 display with an R5G6B5
    // back buffer passes. The windowed flag plays no part.
    if (!IsDisplayFormat(adapterFormat) || !IsDisplayFormat(backBufferFormat)) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT check) override {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (!TypeAvailable(type) || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // Depth usage is tested first, so a query with both usage bits set is judged as a depth query
    // alone.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
      return IsDepthFormat(check) && resourceType == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET)
      return check == D3DFMT_A8R8G8B8 || check == D3DFMT_X8R8G8B8 ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (resourceType == D3DRTYPE_TEXTURE || resourceType == D3DRTYPE_SURFACE)
      return IsTextureFormat(check) ? D3D_OK : D3DERR_NOTAVAILABLE;
    return D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTarget,
                                 D3DFORMAT depth) override {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (!TypeAvailable(type) || !IsDisplayFormat(adapterFormat) || !IsDisplayFormat(renderTarget) ||
        !IsDepthFormat(depth))
      return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }

  // The behaviour flags are ignored. An invalid argument leaves *device untouched; after that
  // check it is null unless creation succeeds.
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD, D3DPRESENT_PARAMETERS* pp,
                       IDirect3DDevice9** device) override {
    if (!device || !pp || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!TypeCreatable(type)) return D3DERR_NOTAVAILABLE;
    // hDeviceWindow wins over the focus window. An HWND in this layer carries an SDL_Window
    // pointer, and when both are null the device is off-screen.
    HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focus;
    return CreateGLDevice(adapter, type, static_cast<SDL_Window*>(window), pp, device);
  }

 private:
  // Private, so the object can end only through Release. SDL counts initialisations per subsystem,
  // so this gives back just the one made here.
  ~GLDirect3D() {
    if (initialized_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  uint32_t refs_ = 1;
  bool initialized_ = false;
  KindAvailability kinds_;
  std::string renderer_, version_;
};

}  // namespace

// The object comes back with one reference, which the caller must release. A wrong SDK version is
// refused before SDL is touched.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  auto* d3d = new GLDirect3D();
  if (!d3d->Initialize()) {
    // The message is printed before Release, because shutting the video subsystem down could
    // replace SDL's last error.
    std::fprintf(stderr, "d3d9: no OpenGL 3.3 core context: %s\n", SDL_GetError());
    d3d->Release();
    return nullptr;
  }
  return d3d;
}

}  // namespace vellumine::d3d9
