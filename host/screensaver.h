// The screensaver host: run modes, windows, the monitor and adapter survey, the screen
// devices, the frame loop and its clock, the message panels. The application derives from
// it and fills in the hooks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/statistics_overlay.h"
#include "platform/d3d9/d3d9.h"
#include "platform/status.h"
#include "platform/window/window_system.h"

namespace vellumine {

using namespace vellumine::d3d9;

enum class RunMode { Configure = 0, Preview = 1, FullScreen = 2, TestWindow = 3, ChangePassword = 4, LetterR = 5, LetterN = 6 };

// Recorded error codes: platform/status.h.

// The run mode and the parent window of a command line (executable name first); given, when
// asked for, is the window's text as the command line wrote it.
RunMode ReadRunMode(const std::u16string& commandLine, uintptr_t& parentWindow, std::u16string* given = nullptr);

// XScreenSaver's way of running a hack (--window-id, --root, XSCREENSAVER_WINDOW): the
// preview's drawing into a window it is given, for a whole run, with the music.
struct HackWindow {
  std::string option;  // how the window was named, for messages
  std::string value;   // the id as given; empty for the root window
  bool root = false;
};

// The window id of a hack's command line or environment: decimal or 0x hex; 0 when the text
// is not such a number.
uintptr_t ParseWindowId(const std::string& text);

struct MessagePanel {
  float x = 0, y = 0, width = 0, height = 0, velocityX = 0, velocityY = 0;
};

struct MonitorEntry {
  std::string adapterDescription;
  HMONITOR monitor = nullptr;
  RECT rect{};
  int adapterIndex = -1;
  HWND window = nullptr;
  MessagePanel panel;
};

struct ModeEntry {
  UINT width = 0, height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  DWORD behaviour = 0;
  D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
};

struct DeviceKindEntry {
  D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
  D3DCAPS9 caps{};
  const char* description = "";
  bool canDrawWindowed = false;
  std::vector<ModeEntry> modes;  // at most 150
  uint32_t currentMode = 0;
  bool windowed = false;
};

constexpr uint32_t kNoChoice = 0xFFFF;

struct AdapterEntry {
  int monitorIndex = -1;
  D3DADAPTER_IDENTIFIER9 identifier{};
  D3DDISPLAYMODE desktopMode{};
  std::vector<DeviceKindEntry> kinds;  // hardware, software, reference, the usable ones
  bool hasHardware = false, hardwareUsable = false, hasSoftware = false, softwareUsable = false;
  UINT chosenWidth = 0, chosenHeight = 0;
  D3DFORMAT chosenFormat = D3DFMT_UNKNOWN;
  bool leaveBlack = false, disableHardware = false;
  uint32_t chosenKind = 0;
  HWND window = nullptr;
};

struct ScreenDevice {
  UINT adapterIndex = 0;
  int monitorIndex = -1;
  D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
  DWORD behaviour = 0;
  IDirect3DDevice9* device = nullptr;
  D3DPRESENT_PARAMETERS presentParameters{};
  bool resourcesCreated = false;
  bool resourcesRestored = false;
  std::string description;  // 90 characters at most
  std::string frameRateText;  // 40 characters at most
  // The next frame must be drawn and presented even if the scene says nothing changed: a new
  // or reset device, an exposed window.
  bool mustDraw = true;
  bool presents = true;  // the last frame drew something to present
};

class CD3DScreensaver {
 public:
  CD3DScreensaver();
  virtual ~CD3DScreensaver();

  virtual HRESULT Initialize(const std::u16string& commandLine);
  virtual int Execute();
  virtual void ShowConfiguration() {}
  virtual void LoadSettings() {}
  virtual void PaintMessage(HWND window);
  virtual int64_t HandleMessage(HWND window, uint32_t message, uint64_t wParam, int64_t lParam);
  virtual int64_t HandleAuxDialog() { return 0; }
  virtual void DescribeDevices();
  virtual void UpdateFrameRate();
  virtual bool LookupErrorText(HRESULT code, std::string& text);
  virtual void OnUnitActivated(int) {}
  virtual HRESULT BeforeEnumeration() { return D3D_OK; }
  virtual HRESULT AcceptDevice(const D3DCAPS9&, DWORD, D3DFORMAT) { return D3D_OK; }
  virtual HRESULT OnDeviceCreated(IDirect3DDevice9*) { return D3D_OK; }
  virtual HRESULT PrepareScene() { return D3D_OK; }
  virtual HRESULT CreateDeviceResources() { return D3D_OK; }
  virtual HRESULT RestoreDeviceResources() { return D3D_OK; }
  virtual HRESULT AdvanceFrame() { return D3D_OK; }
  virtual HRESULT DrawUnit() { return D3D_OK; }
  virtual HRESULT ReleaseDeviceResources() { return D3D_OK; }
  virtual HRESULT DestroyDeviceResources() { return D3D_OK; }
  virtual HRESULT Cleanup() { return D3D_OK; }
  // The music graph of the full-screen and test-window runs: made once at start; notify is
  // called on the audio thread whenever an event waits, and posts WM_APP, on which the
  // waiting event's code (-1 for none) goes to OnMediaEvent.
  virtual void CreateMediaGraph(std::function<void()> /*notify*/) {}
  virtual long FetchMediaEvent() { return -1; }
  virtual void OnMediaEvent(long) {}
  // Hook, asked before any window or GL context exists in the drawing modes: whether a
  // monitor this run draws on is to use the software renderer. The process then loads only
  // that driver, for every monitor.
  virtual bool WantsSoftwareRenderer() { return false; }
  // The Direct3D object of the run; tests put a fake in its place.
  virtual IDirect3D9* CreateDirect3D();

  HRESULT ReportError(HRESULT code);
  void RecordError(HRESULT code) {
    errorFlag = true;
    errorCode = code;
  }

  // ---- survey ----
  void ListMonitors();
  HRESULT SurveyAdapters();
  D3DFORMAT ChooseDepthFormat(UINT ordinal, D3DDEVTYPE type, D3DFORMAT format);
  int BestAdapter();
  int AdapterStatusText(int monitor);
  int RenderingSummaryText(int adapter);

  // ---- devices ----
  void OpenDevices();
  HRESULT OpenFullScreenDevice(ScreenDevice& screen);
  bool FindFallbackMode(DeviceKindEntry& kind);
  HRESULT OpenWindowedDevice(ScreenDevice& screen);
  HRESULT CheckWindowedFormat(UINT ordinal, AdapterEntry& adapter, DeviceKindEntry& kind, D3DFORMAT format, DWORD& behaviour,
                              D3DFORMAT& depth);
  void ActivateUnit(size_t index);
  void CloseDevices();

  // ---- frame loop ----
  void StartTimer();
  double TimerNow() const;
  void RenderFrame();
  void MoveMessagePanels();
  void MeasureStatistics(uint64_t frames);
  // The --fps overlay: the statistics then also measure the process's CPU load and the
  // render objects' costs, and each frame shows them.
  virtual void ShowStatistics(bool on) { statisticsShown_ = on; }
  // Hook, at the end of each measuring period with the overlay: the render object classes'
  // costs over the period's frames.
  virtual std::vector<ClassCost> MeasureClassCosts(uint64_t /*frames*/) { return {}; }
  bool StatisticsShown() const { return statisticsShown_; }
  // The overlay's lines for the current screen device, fitted to its back buffer.
  std::vector<std::string> CurrentStatisticsLines() const;

  // ---- run ----
  HRESULT OpenWindows();
  void PreviewPause();
  HRESULT PumpAndRender();
  void EndOnInput();
  void StopSaver();

  // Host state.
  RunMode runMode = RunMode::Configure;
  // Set before Initialize: draw into this window as XScreenSaver's hacks do; the run mode is
  // then Preview, whatever the command line says.
  std::optional<HackWindow> hackWindow;
  uint32_t reverseOrder = 0;
  HWND mainWindow = nullptr;
  uintptr_t parentWindow = 0;
  bool previewWait = false;
  uint32_t mouseMoveCount = 0;
  bool checkingPassword = false;
  bool windowed = false;
  bool errorFlag = false;
  HRESULT errorCode = 0;
  std::string errorText;
  std::string title = "Screen Saver";
  std::string registryPath;
  // Non-zero when the run cannot take place at all (no display): Execute returns it.
  int exitStatus = 0;
  // The stored choices made this process load the software renderer.
  bool softwareRendererChosen = false;

  // Survey.
  std::vector<MonitorEntry> monitors;  // at most 9
  std::vector<std::unique_ptr<AdapterEntry>> adapters;  // at most 9
  bool useDepthBuffer = false;
  bool allowReferenceKind = false;
  bool multithreadedDevices = false;
  bool oneScreenOnly = false;
  uint32_t minimumDepthBits = 16;
  uint32_t minimumStencilBits = 0;
  IDirect3D9* direct3D = nullptr;

  // Devices.
  std::vector<ScreenDevice> screens;  // at most 9
  IDirect3DDevice9* currentDevice = nullptr;
  bool currentMustDraw = true;  // the active unit's mustDraw
  RECT totalRenderRect{};
  RECT currentDeviceRect{};
  D3DSURFACE_DESC currentBackBuffer{};
  std::string currentDescription;
  std::string currentFrameRateText;

  // Clock and statistics.
  float applicationTime = 0.0f;
  float elapsedTime = 0.0f;
  float frameRate = 0.0f;
  // With the overlay: the process's CPU time per wall second over the last measuring period,
  // in percent, and the render object classes' costs over it.
  float cpuLoad = 0.0f;
  std::vector<ClassCost> classCosts;

 protected:
  // The run's clock; the fixed clock of --render replaces it.
  virtual double ClockSeconds() const;

 private:
  double timerBase_ = 0, timerLast_ = 0, timerStop_ = 0;
  bool timerStopped_ = true;
  uint64_t frameCounter_ = 0;
  double lastMeasurement_ = 0;
  bool statisticsShown_ = false;
  double lastCpuSeconds_ = -1, lastWallSeconds_ = 0;
  uint32_t panelTick_ = 0;
  bool panelTickStarted_ = false;
  int lastMouseX_ = -1, lastMouseY_ = -1;
};

// The host of this process; the window procedure reaches it through this pointer.
extern CD3DScreensaver* TheScreensaver;

}  // namespace vellumine
