// The run's clock, one frame over every screen device with lost-device handling, the
// frame-rate and description texts, and the message panels that show a recorded error.
#include <SDL.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "host/process_memory.h"
#include "host/screensaver.h"

namespace vellumine {

double CD3DScreensaver::ClockSeconds() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void CD3DScreensaver::StartTimer() {
  double now = ClockSeconds();
  if (timerStopped_) timerBase_ += now - timerStop_;
  timerStop_ = 0;
  timerLast_ = now;
  timerStopped_ = false;
}

double CD3DScreensaver::TimerNow() const { return ClockSeconds(); }

void CD3DScreensaver::RenderFrame() {
  double now = ClockSeconds();
  applicationTime = float((timerStopped_ ? timerStop_ : now) - timerBase_);
  elapsedTime = float(now - timerLast_);
  timerLast_ = now;
  AdvanceFrame();
  UpdateFrameRate();
  for (size_t i = 0; i < screens.size(); ++i) {
    ActivateUnit(i);
    ScreenDevice& screen = screens[i];
    if (!screen.device) continue;
    HRESULT level = screen.device->TestCooperativeLevel();
    if (level == D3DERR_DEVICELOST) return;  // nothing is presented this frame
    // A window that changed its size gets a back buffer of the new size: the device is reset
    // as after a loss, with the window's size in its presentation parameters.
    RECT client{};
    const bool resized = windowed && mainWindow && level == D3D_OK &&
                         (client = window::ClientRect(mainWindow), client.right > 0 && client.bottom > 0) &&
                         (UINT(client.right) != currentBackBuffer.Width || UINT(client.bottom) != currentBackBuffer.Height);
    if (resized) {
      screen.presentParameters.BackBufferWidth = UINT(client.right);
      screen.presentParameters.BackBufferHeight = UINT(client.bottom);
      totalRenderRect = currentDeviceRect = client;
    }
    if (level == D3DERR_DEVICENOTRESET || resized) {
      if (windowed && direct3D)
        direct3D->GetAdapterDisplayMode(screen.adapterIndex, &adapters[screen.adapterIndex]->desktopMode);
      if (screen.resourcesRestored) {
        ReleaseDeviceResources();
        screen.resourcesRestored = false;
      }
      screen.mustDraw = true;
      if (FAILED(screen.device->Reset(&screen.presentParameters))) {
        errorFlag = true;
      } else {
        ActivateUnit(i);  // the hooks see the back buffer as reset
        if (FAILED(RestoreDeviceResources())) {
          errorFlag = true;
        } else {
          screen.resourcesRestored = true;
          GiveFreeMemoryBack();  // what the reset released
        }
      }
      currentMustDraw = true;
    }
    // S_FALSE: the frame would be the one on the screen already; nothing is drawn or presented.
    screen.presents = DrawUnit() != S_FALSE;
    if (screen.presents) screen.mustDraw = false;
  }
  for (size_t i = 0; i < screens.size(); ++i) {
    if (!screens[i].presents) continue;
    ActivateUnit(i);
    if (screens[i].device) screens[i].device->Present(nullptr, nullptr, nullptr, nullptr);
  }
}

void CD3DScreensaver::UpdateFrameRate() {
  double t = TimerNow();
  ++frameCounter_;
  if (t - lastMeasurement_ <= 1.0) return;
  frameRate = float(double(frameCounter_) / (t - lastMeasurement_));
  if (statisticsShown_) MeasureStatistics(frameCounter_);
  frameCounter_ = 0;
  lastMeasurement_ = t;
  for (ScreenDevice& screen : screens) {
    D3DDISPLAYMODE mode{};
    if (direct3D) {
      direct3D->GetAdapterDisplayMode(screen.adapterIndex, &mode);
    } else if (screen.device) {
      // An off-screen device (--render) has no display: its back buffer is its mode.
      mode = {currentBackBuffer.Width, currentBackBuffer.Height, 0, D3DFMT_X8R8G8B8};
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.02f fps (%dx%dx%d)", double(frameRate), int(mode.Width), int(mode.Height),
                  mode.Format == D3DFMT_X8R8G8B8 ? 32 : 16);
    std::string rate = text;
    if (useDepthBuffer && screen.adapterIndex < adapters.size()) {
      const AdapterEntry& adapter = *adapters[screen.adapterIndex];
      if (adapter.chosenKind < adapter.kinds.size()) {
        const DeviceKindEntry& kind = adapter.kinds[adapter.chosenKind];
        if (kind.currentMode < kind.modes.size()) {
          switch (kind.modes[kind.currentMode].depthStencilFormat) {
            case D3DFMT_D32: rate += " (D32)"; break;
            case D3DFMT_D15S1: rate += " (D15S1)"; break;
            case D3DFMT_D24S8: rate += " (D24S8)"; break;
            case D3DFMT_D24X8: rate += " (D24X8)"; break;
            case D3DFMT_D24X4S4: rate += " (D24X4S4)"; break;
            case D3DFMT_D16: rate += " (D16)"; break;
            default: break;
          }
        }
      }
    }
    screen.frameRateText = rate.substr(0, 39);
  }
}

void CD3DScreensaver::MeasureStatistics(uint64_t frames) {
  // CPU time of every thread of the process (the GL driver's included) per second of the
  // wall clock, which the fixed clock of --render does not replace.
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  const double cpuSeconds = double(cpu.tv_sec) + double(cpu.tv_nsec) * 1e-9;
  const double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (lastCpuSeconds_ >= 0 && wallSeconds > lastWallSeconds_)
    cpuLoad = float(100.0 * (cpuSeconds - lastCpuSeconds_) / (wallSeconds - lastWallSeconds_));
  lastCpuSeconds_ = cpuSeconds;
  lastWallSeconds_ = wallSeconds;
  classCosts = MeasureClassCosts(frames);
  // The overlay's text changed: even a still frame is drawn again.
  for (ScreenDevice& screen : screens) screen.mustDraw = true;
}

std::vector<std::string> CD3DScreensaver::CurrentStatisticsLines() const {
  const UINT width = currentBackBuffer.Width, height = currentBackBuffer.Height;
  const int scale = OverlayScale(width, height);
  // At most half the frame's height, and its width less the margins.
  const int lineRoom = int(height) / 2 / scale - 2 * (kOverlayMargin + kOverlayPadding);
  const int columnRoom = (int(width) / scale - 2 * (kOverlayMargin + kOverlayPadding) + (kCellWidth - kGlyphWidth)) /
                         kCellWidth;
  if (lineRoom < kGlyphHeight || columnRoom < 1) return {};
  const size_t lines = size_t((lineRoom + (kCellHeight - kGlyphHeight)) / kCellHeight);
  return StatisticsLines(currentFrameRateText, cpuLoad, classCosts, lines, size_t(columnRoom));
}

void CD3DScreensaver::DescribeDevices() {
  for (ScreenDevice& screen : screens) {
    bool hardware = screen.deviceType == D3DDEVTYPE_HAL;
    std::string text = hardware ? "HAL" : screen.deviceType == D3DDEVTYPE_REF ? "REF" : "SW";
    DWORD b = screen.behaviour;
    if ((b & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (b & D3DCREATE_PUREDEVICE)) {
      text += hardware ? " (pure hw vp)" : " (simulated pure hw vp)";
    } else if (b & D3DCREATE_HARDWARE_VERTEXPROCESSING) {
      text += hardware ? " (hw vp)" : " (simulated hw vp)";
    } else if (b & D3DCREATE_MIXED_VERTEXPROCESSING) {
      text += hardware ? " (mixed vp)" : " (simulated mixed vp)";
    } else if (b & D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
      text += " (sw vp)";
    }
    if (hardware && screen.adapterIndex < adapters.size())
      text += ": " + std::string(adapters[screen.adapterIndex]->identifier.Description).substr(0, 299);
    screen.description = text.substr(0, 89);
  }
}

namespace {

RECT ToClient(HWND window, const RECT& desktop) {
  int x = 0, y = 0;
  window::ClientOrigin(window, x, y);
  return {desktop.left - x, desktop.top - y, desktop.right - x, desktop.bottom - y};
}

}  // namespace

void CD3DScreensaver::MoveMessagePanels() {
  if (!screens.empty()) CloseDevices();
  uint32_t now = SDL_GetTicks();
  if (!panelTickStarted_) {
    panelTick_ = now;
    panelTickStarted_ = true;
  }
  float dt = float(uint32_t(now - panelTick_)) / 1000.0f;
  panelTick_ = now;
  if (errorText.empty()) LookupErrorText(errorCode, errorText);
  for (MonitorEntry& monitor : monitors) {
    if (!monitor.window) continue;
    RECT bounds = runMode == RunMode::FullScreen ? ToClient(monitor.window, monitor.rect) : totalRenderRect;
    MessagePanel& p = monitor.panel;
    if (p.width == 0) {
      if (runMode == RunMode::Preview) {
        p = {0, 0, float(bounds.right - bounds.left), float(bounds.bottom - bounds.top), 0, 0};
      } else {
        p.width = 300;
        p.height = 150;
        p.x = float(bounds.left + bounds.right - 300) * 0.5f;
        p.y = float(bounds.top + bounds.bottom - 150) * 0.5f;
        p.velocityX = float(bounds.right - bounds.left) / 10.0f;
        p.velocityY = float(bounds.bottom - bounds.top) / 20.0f;
      }
      PaintMessage(monitor.window);
      continue;
    }
    if (runMode == RunMode::Preview) continue;
    int oldLeft = int(p.x), oldTop = int(p.y);
    if ((p.x + p.velocityX * dt + p.width > float(bounds.right) && p.velocityX > 0) ||
        (p.x + p.velocityX * dt < float(bounds.left) && p.velocityX < 0))
      p.velocityX = -p.velocityX;
    if ((p.y + p.velocityY * dt + p.height > float(bounds.bottom) && p.velocityY > 0) ||
        (p.y + p.velocityY * dt < float(bounds.top) && p.velocityY < 0))
      p.velocityY = -p.velocityY;
    p.x += p.velocityX * dt;
    p.y += p.velocityY * dt;
    if (int(p.x) != oldLeft || int(p.y) != oldTop) PaintMessage(monitor.window);
  }
}

void CD3DScreensaver::PaintMessage(HWND window) {
  // A window a device draws into shows the device's frames. Every other window is black
  // (a monitor left black, one without a usable device kind) or shows the message panel.
  for (const ScreenDevice& screen : screens)
    if (screen.device && screen.adapterIndex < adapters.size() && adapters[screen.adapterIndex]->window == window) return;
  MonitorEntry* entry = nullptr;
  for (MonitorEntry& monitor : monitors)
    if (monitor.window == window) entry = &monitor;
  if (!entry) return;
  RECT area = runMode == RunMode::FullScreen ? ToClient(window, entry->rect) : window::ClientRect(window);
  const MessagePanel& p = entry->panel;
  RECT panel{int(p.x), int(p.y), int(p.x + p.width), int(p.y + p.height)};
  window::PaintMessagePanel(window, area, p.width > 0 ? &panel : nullptr, errorText);
}

}  // namespace vellumine
