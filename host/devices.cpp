// Opening the screen devices (one per usable monitor in full screen, one windowed device
// for the preview and the test window), making one current, and closing them all.
#include <array>
#include <cstring>

#include "host/screen_settings.h"
#include "host/screensaver.h"

namespace vellumine {

namespace {

bool Is16Bit(D3DFORMAT f) {
  return f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4 ||
         f == D3DFMT_X4R4G4B4;
}

// The 32-bit formats with 8 bits per colour channel, which the mode searches below prefer or step
// down from.
bool IsWide(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

// An empty a returns b unchanged, so a union can be gathered from {} without stretching to the
// desktop's origin: {} joined with {1920, 0, 3840, 1080} stays {1920, 0, 3840, 1080}.
RECT UnionRect(const RECT& a, const RECT& b) {
  if (a.right <= a.left || a.bottom <= a.top) return b;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

// Works in two passes: first every device is opened, then each one gets its resources. If
// errorFlag is set after the first pass, the second is skipped and the devices already opened stay
// in screens until CloseDevices, which MoveMessagePanels calls.
void CD3DScreensaver::OpenDevices() {
  if (runMode == RunMode::FullScreen) {
    windowed = false;
    if (oneScreenOnly) {
      // Blacks out every adapter and then lifts the mark from the best one, so the loop below
      // opens a device only there.
      for (auto& adapter : adapters) adapter->leaveBlack = true;
      int best = BestAdapter();
      if (best < 0) {
        RecordError(kErrNoCompatibleDevice);
      } else {
        adapters[best]->leaveBlack = false;
      }
    }
    for (MonitorEntry& monitor : monitors) {
      // The sign is tested before the cast, because a monitor without an adapter would otherwise
      // turn into a huge index.
      if (monitor.adapterIndex < 0 || size_t(monitor.adapterIndex) >= adapters.size()) continue;
      AdapterEntry& adapter = *adapters[monitor.adapterIndex];
      // With hardware disabled, an adapter needs a usable software device or the permitted
      // reference kind to show anything.
      if (adapter.disableHardware && !adapter.softwareUsable && !allowReferenceKind) adapter.leaveBlack = true;
      // At most nine devices are opened.
      if (adapter.leaveBlack || adapter.kinds.empty() || screens.size() == 9) continue;
      adapter.window = monitor.window;
      // The entry is added first because the opening call fills it in place. On failure it is
      // taken out again, so screens holds only opened devices, and the loop goes on with the next
      // monitor.
      screens.emplace_back();
      screens.back().adapterIndex = UINT(monitor.adapterIndex);
      if (FAILED(OpenFullScreenDevice(screens.back()))) {
        screens.pop_back();
        RecordError(kErrCreateDevice);
      }
    }
  } else {
    windowed = true;
    // Both rectangles are the client area; ActivateUnit leaves currentDeviceRect alone while
    // windowed.
    totalRenderRect = currentDeviceRect = window::ClientRect(mainWindow);
    int best = BestAdapter();
    if (best < 0) {
      RecordError(kErrCreateDevice);
    } else {
      adapters[best]->window = mainWindow;
    }
    // best is a usable index only when no error was recorded above.
    if (!errorFlag) {
      screens.emplace_back();
      screens.back().adapterIndex = UINT(best);
      if (FAILED(OpenWindowedDevice(screens.back()))) {
        screens.pop_back();
        RecordError(runMode == RunMode::Preview && !hackWindow ? kErrNoPreview : kErrCreateDevice);
      }
    }
  }

  // The windows keep their monitors' rectangles as they are now.
  std::vector<window::Monitor> displays = window::Monitors();
  // The two lists are paired by position, up to the length of the shorter one.
  for (size_t m = 0; m < monitors.size() && m < displays.size(); ++m)
    if (monitors[m].monitor) monitors[m].rect = displays[m].rect;
  if (runMode == RunMode::FullScreen && !screens.empty()) {
    // Rebuilt from empty, so the total covers only monitors that have an open device.
    totalRenderRect = {};
    for (const ScreenDevice& screen : screens) totalRenderRect = UnionRect(totalRenderRect, monitors[screen.monitorIndex].rect);
  }
  if (errorFlag) {
    mouseMoveCount = 0;
    return;
  }
  for (size_t i = 0; i < screens.size(); ++i) {
    // The resource hooks take no device argument, so the unit has to be made current before they
    // run.
    ActivateUnit(i);
    ScreenDevice& screen = screens[i];
    // The two flags record how far each device got, so that CloseDevices undoes just those steps.
    // If creating succeeds and restoring fails, it destroys the resources without releasing them
    // first.
    if (SUCCEEDED(CreateDeviceResources())) {
      screen.resourcesCreated = true;
      if (SUCCEEDED(RestoreDeviceResources())) {
        screen.resourcesRestored = true;
      } else {
        RecordError(kErrDeviceResources);
      }
    } else {
      RecordError(kErrDeviceResources);
    }
  }
  // The texts are stored per screen and reach currentDescription at the next ActivateUnit.
  DescribeDevices();
  mouseMoveCount = 0;
}

// Picks a device kind, then a starting mode, then tries modes until one yields a device that
// OnDeviceCreated accepts. On failure the caller removes the screen entry.
HRESULT CD3DScreensaver::OpenFullScreenDevice(ScreenDevice& screen) {
  if (screen.adapterIndex >= adapters.size() || adapters[screen.adapterIndex]->kinds.empty()) return kEFail;
  AdapterEntry& adapter = *adapters[screen.adapterIndex];
  int chosen = -1;
  bool softwareTaken = false;
  // The first permitted hardware kind ends the search. Otherwise software wins over reference in
  // either order: a REF found first is replaced by a later SW, and a REF found after an SW is
  // ignored.
  for (size_t k = 0; k < adapter.kinds.size(); ++k) {
    D3DDEVTYPE type = adapter.kinds[k].deviceType;
    if (type == D3DDEVTYPE_HAL && !adapter.disableHardware) {
      chosen = int(k);
      break;
    }
    if (type == D3DDEVTYPE_SW) {
      chosen = int(k);
      softwareTaken = true;
    } else if (type == D3DDEVTYPE_REF && allowReferenceKind && !softwareTaken) {
      chosen = int(k);
    }
  }
  if (chosen < 0) return kErrNoHardwareDevice;
  adapter.chosenKind = uint32_t(chosen);
  DeviceKindEntry& kind = adapter.kinds[chosen];
  kind.currentMode = kNoChoice;
  // A width of 0 means no mode was chosen. A chosen mode counts only if width, height and format
  // all match; otherwise the defaults below apply.
  if (adapter.chosenWidth != 0) {
    for (size_t m = 0; m < kind.modes.size(); ++m)
      if (kind.modes[m].width == adapter.chosenWidth && kind.modes[m].height == adapter.chosenHeight &&
          kind.modes[m].format == adapter.chosenFormat) {
        kind.currentMode = uint32_t(m);
        break;
      }
  }
  if (kind.currentMode == kNoChoice) {
    // The first mode stays selected if neither search below finds a match.
    kind.currentMode = 0;
    // Software rendering takes the lowest height, leaving out 400-line modes. At equal height a
    // later mode replaces the held one unless that is 16-bit, so 480 lines in X8R8G8B8 gives way
    // to 480 lines in R5G6B5, which then stays.
    if (kind.deviceType == D3DDEVTYPE_SW) {
      UINT bestHeight = UINT32_MAX;
      for (size_t m = 0; m < kind.modes.size(); ++m) {
        const ModeEntry& mode = kind.modes[m];
        if (mode.height == 400) continue;
        bool lower = mode.height < bestHeight;
        bool same = mode.height == bestHeight && !Is16Bit(kind.modes[kind.currentMode].format);
        if (lower || same) {
          kind.currentMode = uint32_t(m);
          bestHeight = mode.height;
        }
      }
    } else {
      // Hardware keeps the desktop's size. The first mode of that size is held, and a later one in
      // a wide format replaces it and ends the search.
      bool found = false;
      for (size_t m = 0; m < kind.modes.size(); ++m) {
        const ModeEntry& mode = kind.modes[m];
        if (mode.width != adapter.desktopMode.Width || mode.height != adapter.desktopMode.Height) continue;
        if (!found) {
          kind.currentMode = uint32_t(m);
          found = true;
        } else if (IsWide(mode.format)) {
          kind.currentMode = uint32_t(m);
          break;
        }
      }
    }
  }

  bool changed = false;
  HRESULT status = kEFail;
  // Ends because each fallback either has a smaller area or keeps the size and leaves the wide
  // formats, and so no mode is tried twice.
  for (;;) {
    const ModeEntry& mode = kind.modes[kind.currentMode];
    screen.deviceType = kind.deviceType;
    screen.behaviour = mode.behaviour;
    screen.monitorIndex = adapter.monitorIndex;
    D3DPRESENT_PARAMETERS& p = screen.presentParameters;
    // Cleared for each attempt, so nothing from a refused mode carries over.
    p = {};
    p.BackBufferWidth = mode.width;
    p.BackBufferHeight = mode.height;
    p.BackBufferFormat = mode.format;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = adapter.window;
    p.Windowed = FALSE;
    p.EnableAutoDepthStencil = useDepthBuffer;
    p.AutoDepthStencilFormat = mode.depthStencilFormat;
    p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    status = direct3D->CreateDevice(screen.adapterIndex, screen.deviceType, mainWindow, screen.behaviour, &p,
                                    &screen.device);
    if (SUCCEEDED(status)) {
      // The hook may refuse a device that was created. It is then released before the next mode is
      // tried, and the refusal counts like a failed creation.
      status = OnDeviceCreated(screen.device);
      if (SUCCEEDED(status)) break;
      screen.device->Release();
      screen.device = nullptr;
    }
    changed = true;
    if (!FindFallbackMode(kind)) return status;
  }

  // Only a mode reached by falling back is remembered. Writing it to the adapter makes a later
  // opening start from it instead of repeating the failed attempts.
  if (changed && !registryPath.empty()) {
    const D3DPRESENT_PARAMETERS& p = screen.presentParameters;
    adapter.chosenWidth = p.BackBufferWidth;
    adapter.chosenHeight = p.BackBufferHeight;
    adapter.chosenFormat = p.BackBufferFormat;
    std::array<uint8_t, 16> adapterId;
    std::memcpy(adapterId.data(), &adapter.identifier.DeviceIdentifier, 16);
    StoreFallbackMode(registryPath, adapter.monitorIndex, adapterId,
                      {p.BackBufferWidth, p.BackBufferHeight, uint32_t(p.BackBufferFormat)});
  }
  return D3D_OK;
}

// Selects the next mode to try after the current one failed. A wide mode first gives way to a
// narrower format of the same size; otherwise the choice falls on a mode with less area. Returns
// false and leaves currentMode alone when nothing is left.
bool CD3DScreensaver::FindFallbackMode(DeviceKindEntry& kind) {
  const ModeEntry& current = kind.modes[kind.currentMode];
  uint32_t area = current.width * current.height;
  bool wide = IsWide(current.format);
  int best = -1;
  uint32_t bestArea = 0;
  bool bestWide = false;
  for (size_t m = 0; m < kind.modes.size(); ++m) {
    if (m == kind.currentMode) continue;
    const ModeEntry& mode = kind.modes[m];
    uint32_t a = mode.width * mode.height;
    bool w = IsWide(mode.format);
    if (wide && !w && mode.width == current.width && mode.height == current.height) {
      kind.currentMode = uint32_t(m);
      return true;
    }
    // Strictly smaller, so the search cannot return to a mode of the same area.
    if (a >= area) continue;
    if (best >= 0 && bestWide && a < bestArea) continue;
    // A larger area wins, but a wide format also replaces a larger narrow one. Coming from
    // 1024x768 R5G6B5, a held 800x600 R5G6B5 gives way to a later 640x480 X8R8G8B8.
    if (a > bestArea || (a <= bestArea && !bestWide && w)) {
      best = int(m);
      bestArea = a;
      bestWide = w;
    }
  }
  if (best < 0) return false;
  kind.currentMode = uint32_t(best);
  return true;
}

// The outputs count only on success: behaviour may already be written when no depth format is
// found.
HRESULT CD3DScreensaver::CheckWindowedFormat(UINT ordinal, AdapterEntry& adapter, DeviceKindEntry& kind, D3DFORMAT format,
                                             DWORD& behaviour, D3DFORMAT& depth) {
  if (HRESULT status = direct3D->CheckDeviceType(ordinal, kind.deviceType, adapter.desktopMode.Format, format, TRUE);
      FAILED(status))
    return status;
  // Ordered by preference, since the first accepted offer is used. Without hardware transform and
  // lighting, software vertex processing is the only one.
  std::vector<DWORD> offers;
  if (kind.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
    if (kind.caps.DevCaps & D3DDEVCAPS_PUREDEVICE) offers.push_back(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
    offers.push_back(D3DCREATE_HARDWARE_VERTEXPROCESSING);
    offers.push_back(D3DCREATE_MIXED_VERTEXPROCESSING);
  }
  offers.push_back(D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  bool accepted = false;
  for (DWORD offer : offers)
    if (SUCCEEDED(AcceptDevice(kind.caps, offer, format))) {
      behaviour = offer;
      accepted = true;
      break;
    }
  if (!accepted) return kEFail;
  // Added after the choice, so AcceptDevice judges the offer without this flag.
  if (multithreadedDevices) behaviour |= D3DCREATE_MULTITHREADED;
  depth = D3DFMT_UNKNOWN;
  if (useDepthBuffer) {
    depth = ChooseDepthFormat(ordinal, kind.deviceType, format);
    if (depth == D3DFMT_UNKNOWN) return kEFail;
  }
  return D3D_OK;
}

HRESULT CD3DScreensaver::OpenWindowedDevice(ScreenDevice& screen) {
  AdapterEntry& adapter = *adapters[screen.adapterIndex];
  // Cleared so that a choice from an earlier opening cannot pass the check after the loop.
  adapter.chosenKind = kNoChoice;
  bool softwareTaken = false;
  for (size_t k = 0; k < adapter.kinds.size(); ++k) {
    const DeviceKindEntry& kind = adapter.kinds[k];
    if (kind.deviceType == D3DDEVTYPE_HAL && !adapter.disableHardware && kind.canDrawWindowed) {
      adapter.chosenKind = uint32_t(k);
      break;
    }
    if (kind.deviceType == D3DDEVTYPE_SW && kind.canDrawWindowed) {
      adapter.chosenKind = uint32_t(k);
      softwareTaken = true;
    } else if (kind.deviceType == D3DDEVTYPE_REF && allowReferenceKind && !softwareTaken) {
      adapter.chosenKind = uint32_t(k);
    }
  }
  if (adapter.chosenKind == kNoChoice) return kErrNoHardwareDevice;
  DeviceKindEntry& kind = adapter.kinds[adapter.chosenKind];
  DWORD behaviour = 0;
  D3DFORMAT depth = D3DFMT_UNKNOWN, format = D3DFMT_UNKNOWN;
  // The desktop's own format is tried first, then the 32-bit and then the 16-bit ones; the first
  // that passes is used.
  for (D3DFORMAT candidate : {adapter.desktopMode.Format, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5})
    if (SUCCEEDED(CheckWindowedFormat(screen.adapterIndex, adapter, kind, candidate, behaviour, depth))) {
      format = candidate;
      break;
    }
  if (format == D3DFMT_UNKNOWN) return kEFail;
  screen.deviceType = kind.deviceType;
  screen.monitorIndex = adapter.monitorIndex;
  screen.behaviour = behaviour;
  D3DPRESENT_PARAMETERS& p = screen.presentParameters;
  // Width and height stay 0, which makes Direct3D take the window's client size. RenderFrame fills
  // them in when the window is resized.
  p = {};
  p.BackBufferFormat = format;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_COPY;
  p.hDeviceWindow = adapter.window;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = useDepthBuffer;
  p.AutoDepthStencilFormat = depth;
  p.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  return direct3D->CreateDevice(screen.adapterIndex, screen.deviceType, mainWindow, behaviour, &p, &screen.device);
}

// Copies one screen's state into the current members that the hooks and drawing work with. They
// are copies: a change to currentMustDraw does not reach the screen entry, which is why
// RenderFrame sets both.
void CD3DScreensaver::ActivateUnit(size_t index) {
  ScreenDevice& screen = screens[index];
  currentDevice = screen.device;
  if (!windowed && screen.monitorIndex >= 0) currentDeviceRect = monitors[screen.monitorIndex].rect;
  if (currentDevice) {
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(currentDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
      backBuffer->GetDesc(&currentBackBuffer);
      // GetBackBuffer adds a reference, and one left open would make a later Reset of the device
      // fail.
      backBuffer->Release();
    }
  }
  currentDescription = screen.description;
  currentFrameRateText = screen.frameRateText;
  currentMustDraw = screen.mustDraw;
  // Called last, so the hook sees all the current members already switched.
  OnUnitActivated(int(index));
}

// Undoes the opening in reverse: restored resources, created resources, device, and finally the
// Direct3D object. A second call finds no screens and a null direct3D and does nothing.
void CD3DScreensaver::CloseDevices() {
  for (size_t i = 0; i < screens.size(); ++i) {
    ActivateUnit(i);
    ScreenDevice& screen = screens[i];
    if (screen.resourcesRestored) {
      ReleaseDeviceResources();
      screen.resourcesRestored = false;
    }
    if (screen.resourcesCreated) {
      DestroyDeviceResources();
      screen.resourcesCreated = false;
    }
    // currentDevice is the screen's own pointer without an extra reference, so one Release serves
    // for both and both are then cleared.
    if (currentDevice) currentDevice->Release();
    screen.device = nullptr;
    currentDevice = nullptr;
  }
  screens.clear();
  if (direct3D) {
    direct3D->Release();
    direct3D = nullptr;
  }
}

}  // namespace vellumine
