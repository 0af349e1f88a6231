/*
 * Takes a screensaver run from its command line to its exit status. Initialize picks the run mode,
 * opens the windows and surveys the adapters; Execute then shows the configuration or pumps
 * messages and draws until a quit message arrives. Initialize returns D3D_OK even when a step
 * fails: the failure is left in exitStatus or handed to RecordError, and Execute acts on it. Input
 * reaches HandleMessage, which ends the run through StopSaver, and the quit posted there breaks
 * the loop in PumpAndRender.
 */
#include "host/screensaver.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "host/strings.h"
#include "platform/d3d9/gl_device.h"
#include "platform/window/messages.h"

namespace vellumine {

// The instance constructed last, or null once that one is destroyed. It does not own the object.
CD3DScreensaver* TheScreensaver = nullptr;

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// Skips the program name, then takes the letter after the first slash or dash. "saver /p 1234"
// gives Preview with parentWindow 1234, and lower case counts as upper. Skipping the name first
// keeps a dash or slash inside it from being read as a switch.
RunMode ReadRunMode(const std::u16string& line, uintptr_t& parentWindow, std::u16string* given) {
  parentWindow = 0;
  if (given) given->clear();
  size_t i = 0;
  // Past the executable's name: a quoted name to its closing quote, a plain one to a blank.
  if (!line.empty() && line[0] == u'"') {
    // A quote that is never closed makes the whole line the name, which leaves no switch and gives
    // Configure.
    size_t close = line.find(u'"', 1);
    i = close == std::u16string::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !IsBlank(line[i])) ++i;
  }
  while (i < line.size() && line[i] != u'/' && line[i] != u'-') ++i;
  if (i >= line.size()) return RunMode::Configure;
  ++i;
  // A slash or dash at the very end has no letter; the zero used instead falls to the default
  // case, FullScreen.
  char16_t letter = i < line.size() ? line[i] : u'\0';
  if (letter >= u'a' && letter <= u'z') letter = char16_t(letter - u'a' + u'A');
  RunMode mode = RunMode::FullScreen;
  switch (letter) {
    case u'C': mode = RunMode::Configure; break;
    case u'P': mode = RunMode::Preview; break;
    case u'S': mode = RunMode::FullScreen; break;
    case u'T': mode = RunMode::TestWindow; break;
    case u'A': mode = RunMode::ChangePassword; break;
    case u'R': mode = RunMode::LetterR; break;
    case u'N': mode = RunMode::LetterN; break;
    default: return RunMode::FullScreen;
  }
  // Only these three letters may carry a window id; for the others parentWindow stays 0.
  if (letter == u'A' || letter == u'C' || letter == u'P') {
    ++i;
    // What follows the letter, as given, for a message about a window that is not there.
    size_t from = i;
    while (from < line.size() && (IsBlank(line[from]) || line[from] == u':')) ++from;
    size_t to = from;
    while (to < line.size() && !IsBlank(line[to])) ++to;
    // "/p:0x1A" hands back "0x1A". The number is searched for separately from the same place, so
    // text without a digit still reaches the message.
    if (given) *given = line.substr(from, to - from);
    while (i < line.size() && !(line[i] >= u'0' && line[i] <= u'9')) ++i;
    uintptr_t number = 0;
    bool found = false;
    // xwininfo and xprop print window ids in hex: "0x" and hex digits read as one.
    auto hexDigit = [](char16_t c) {
      return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    };
    // At least one hex digit must follow the "0x"; otherwise the decimal loop reads just the 0.
    // For "0x1A" number becomes 1, then 1 * 16 + 10 = 26, and the decimal loop finds nothing more
    // to add.
    if (i + 2 < line.size() && line[i] == u'0' && (line[i + 1] == u'x' || line[i + 1] == u'X') && hexDigit(line[i + 2]) >= 0) {
      for (i += 2; i < line.size() && hexDigit(line[i]) >= 0; ++i) number = number * 16 + uintptr_t(hexDigit(line[i]));
      found = true;
    }
    while (i < line.size() && line[i] >= u'0' && line[i] <= u'9') {
      number = number * 10 + uintptr_t(line[i] - u'0');
      found = true;
      ++i;
    }
    parentWindow = found ? number : 0;
  }
  return mode;
}

// Stricter than ReadRunMode: one character that is not a digit makes the whole text 0, where
// ReadRunMode skips ahead to the first digit. A bare "0x" is too short to count as hex and fails
// on its x.
uintptr_t ParseWindowId(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // The length limit keeps id far from overflowing its 64 bits.
  if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return 0;  // X ids have 29 bits
  uint64_t id = 0;
  for (char c : digits) {
    int digit = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return 0;
    id = id * (hex ? 16 : 10) + uint64_t(digit);
  }
  // Ten decimal digits can still exceed 32 bits: 4294967296 passes the length test and is turned
  // into 0 here.
  return id <= 0xFFFFFFFFu ? uintptr_t(id) : 0;
}

CD3DScreensaver::CD3DScreensaver() { TheScreensaver = this; }

// The global is cleared only if it still points here, since a later instance may have replaced it.
// Execute nulls direct3D after releasing it, so it is not released twice.
CD3DScreensaver::~CD3DScreensaver() {
  if (TheScreensaver == this) TheScreensaver = nullptr;
  if (direct3D) direct3D->Release();
}

HRESULT CD3DScreensaver::Initialize(const std::u16string& commandLine) {
  // The screensaver yields to any other work.
  setpriority(PRIO_PROCESS, 0, 19);
  std::u16string givenWindow;
  runMode = ReadRunMode(commandLine, parentWindow, &givenWindow);
  // A hack window overrides the mode and window read from the command line. For the root window
  // the id is filled in further down, after window::Start has run.
  if (hackWindow) {
    runMode = RunMode::Preview;
    parentWindow = hackWindow->root ? 0 : ParseWindowId(hackWindow->value);
  }
  bool drawing = runMode == RunMode::Preview || runMode == RunMode::FullScreen || runMode == RunMode::TestWindow;
  bool video = window::Start();
  if (drawing && !(video && window::HasDisplay())) {
    // Windows nobody can see would never get the input or the close that ends the run.
    std::string text;
    LookupErrorText(kErrInitFailed, text);
    std::fprintf(stderr, "%s: %s There is no display to draw on: %s.\n", title.c_str(), text.c_str(),
                 window::NoDisplayReason().c_str());
    // With exitStatus set, Execute does nothing but stop the window layer and return it, so the
    // message printed here is the whole report.
    exitStatus = 1;
    return D3D_OK;
  }
  ListMonitors();
  // Mesa loads one GL driver per process, when the first context is made; the first
  // OpenGL window makes one. So the stored choices decide it before any window exists.
  if (drawing && WantsSoftwareRenderer()) {
    UseSoftwareRenderer();
    softwareRendererChosen = true;
  }
  if (hackWindow && hackWindow->root) parentWindow = window::DefaultRoot();
  if (runMode == RunMode::Preview && !window::WindowExists(parentWindow)) {
    // Nothing to draw into, and nobody to show a message box to: say so and stop.
    if (hackWindow) {
      std::fprintf(stderr, "%s: %s needs the id of an existing window (a decimal or 0x hex number), not %s\n",
                   title.c_str(), hackWindow->option.c_str(),
                   hackWindow->value.empty() ? "nothing" : hackWindow->value.c_str());
    } else {
      std::string text;
      // Each UTF-16 unit outside printable ASCII becomes a question mark, so the argument can go
      // to stderr as plain bytes.
      for (char16_t c : givenWindow) text += c >= 0x20 && c < 0x7F ? char(c) : '?';
      std::fprintf(stderr, "%s: /p needs the id of an existing window (a decimal or 0x hex number), not %s\n",
                   title.c_str(), text.empty() ? "nothing" : text.c_str());
    }
    exitStatus = 1;
    return D3D_OK;
  }
  if (drawing) {
    HRESULT status = OpenWindows();
    // A failure here is recorded but does not stop the setup, which goes on to Direct3D and the
    // survey.
    if (FAILED(status)) RecordError(status);
  }
  // The settings page's preview box waits for its page; a hack's window is ready.
  if (runMode == RunMode::Preview && mainWindow && !hackWindow) PreviewPause();

  direct3D = video ? CreateDirect3D() : nullptr;
  if (!direct3D) {
    RecordError(kErrNoDirect3D);
    return D3D_OK;
  }
  if (HRESULT status = BeforeEnumeration(); FAILED(status)) {
    RecordError(status);
    return D3D_OK;
  }
  if (HRESULT status = SurveyAdapters(); FAILED(status)) {
    RecordError(status);
    return D3D_OK;
  }
  bool usable = false;
  // One adapter with either kind usable is enough to go on.
  for (const auto& adapter : adapters) usable = usable || adapter->hardwareUsable || adapter->softwareUsable;
  if (!usable) {
    RecordError(kErrNoCompatibleDevice);
    return D3D_OK;
  }
  LoadSettings();
  // A hack plays the music: under XScreenSaver it is the screensaver itself.
  if (runMode == RunMode::FullScreen || runMode == RunMode::TestWindow || hackWindow) {
    // The callback holds a copy of the window handle, so the windows must be open by now. It only
    // posts WM_APP; the event itself is fetched in HandleMessage, when the message loop gets to
    // it.
    HWND main = mainWindow;
    CreateMediaGraph([main] { window::PostMessage(main, WM_APP); });
  }
  return D3D_OK;
}

HRESULT CD3DScreensaver::OpenWindows() {
  switch (runMode) {
    case RunMode::Preview:
    case RunMode::TestWindow: {
      HWND w = runMode == RunMode::Preview ? window::CreatePreviewWindow(parentWindow)
                                            : window::CreateTestWindow(title, 600, 400);
      if (!w) break;
      mainWindow = w;
      // Preview and test runs draw through entry 0, so one is added when no monitor was listed.
      if (monitors.empty()) monitors.emplace_back();
      monitors[0].window = w;
      totalRenderRect = currentDeviceRect = window::ClientRect(w);
      break;
    }
    case RunMode::FullScreen:
      for (MonitorEntry& monitor : monitors) {
        if (!monitor.monitor) continue;
        HWND w = window::CreateFullScreenWindow(monitor.rect, title);
        if (!w) return kEFail;
        monitor.window = w;
        // The first full-screen window becomes the main one, which gets the posted messages and
        // owns the message boxes.
        if (!mainWindow) mainWindow = w;
      }
      window::ShowCursor(false);
      break;
    default:
      break;
  }
  // A preview or test window that could not be made, or a list with no attached monitor, ends up
  // here without a main window and counts as a failure.
  return mainWindow ? D3D_OK : kEFail;
}

// Holds Initialize for about half a second. The WM_USER posted here makes HandleMessage start a
// 500 ms timer, and its WM_TIMER clears previewWait. Other messages for the window are handled
// meanwhile, so it can still be painted or closed.
void CD3DScreensaver::PreviewPause() {
  previewWait = true;
  window::PostMessage(mainWindow, WM_USER);
  window::Message message;
  while (previewWait) {
    if (!window::GetMessageFor(mainWindow, message)) {
      // The wait ends without its timer, and the quit is posted so that the loop in PumpAndRender
      // finds it and ends too.
      window::PostQuitMessage(0);
      break;
    }
    HandleMessage(message.window, message.message, message.wParam, message.lParam);
  }
}

IDirect3D9* CD3DScreensaver::CreateDirect3D() { return Direct3DCreate9(32); }

int CD3DScreensaver::Execute() {
  if (exitStatus != 0) {
    window::Stop();
    return exitStatus;
  }
  switch (runMode) {
    case RunMode::Configure:
      if (errorFlag) {
        ReportError(errorCode);
      } else {
        ShowConfiguration();
      }
      break;
    case RunMode::Preview:
    case RunMode::FullScreen:
    case RunMode::TestWindow:
      if (HRESULT status = PumpAndRender(); FAILED(status)) ReportError(status);
      break;
    case RunMode::ChangePassword:  // no password libraries on this system
    case RunMode::LetterR:
    case RunMode::LetterN:
      break;
  }
  // The adapters are dropped before the Direct3D object, and the window layer is stopped last.
  adapters.clear();
  if (direct3D) {
    direct3D->Release();
    direct3D = nullptr;
  }
  window::Stop();
  return exitStatus;
}

// Scene first, then devices, then the loop. If PrepareScene fails, the loop is never entered and
// Execute reports the status. After a recorded error both steps are skipped, but the loop still
// runs to show the message until the user ends it.
HRESULT CD3DScreensaver::PumpAndRender() {
  StartTimer();
  // A run asked to end while it started opens nothing that it would only close again.
  if (!errorFlag && !window::TerminationRequested()) {
    if (HRESULT status = PrepareScene(); FAILED(status)) return status;
    OpenDevices();
  }
  // A preview or test window that could not be made has nothing to draw and nothing whose
  // closing would end the run.
  if (!mainWindow) return D3D_OK;
  for (;;) {
    window::Message message;
    if (window::PeekMessage(message)) {
      if (message.message == WM_QUIT) break;
      HandleMessage(message.window, message.message, message.wParam, message.lParam);
      // The queue is emptied before each frame. The 30 ms sleep is reached only when no message
      // waits, which caps drawing at about 33 frames a second.
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (errorFlag) {
      MoveMessagePanels();
    } else {
      RenderFrame();
    }
  }
  return D3D_OK;
}

// Called from both PumpAndRender and PreviewPause. The result is 0 except for a cursor message
// answered here and for an exception, which both give 1.
int64_t CD3DScreensaver::HandleMessage(HWND window, uint32_t message, uint64_t wParam, int64_t lParam) {
  try {
    switch (message) {
      case WM_DESTROY:
        // Losing its window ends a preview or test run; a full-screen run does not end on this
        // message.
        if (runMode == RunMode::Preview || runMode == RunMode::TestWindow) StopSaver();
        break;
      case WM_CLOSE:  // asked to end from outside (a termination signal)
        StopSaver();
        return 0;
      case WM_PAINT:
        for (ScreenDevice& screen : screens) screen.mustDraw = true;  // exposed: draw again
        if (!errorFlag && runMode == RunMode::Preview) {
          // A preview without an error gets an empty panel only until its devices exist; after
          // that, mustDraw brings the picture back.
          if (screens.empty()) window::PaintMessagePanel(window, window::ClientRect(window), nullptr, "");
        } else {
          PaintMessage(window);
        }
        return 0;
      case WM_ACTIVATEAPP:
        // A wParam of 0 means that the application is losing activation to another one.
        if (wParam == 0 && runMode != RunMode::TestWindow) EndOnInput();
        break;
      case WM_KEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
        if (runMode != RunMode::TestWindow) EndOnInput();
        break;
      case WM_MOUSEMOVE:
        if (runMode != RunMode::TestWindow) {
          // The position is packed as two signed 16-bit halves, x in the low one. The casts keep
          // the sign, so 0xFFFF reads as -1 and not 65535.
          int x = int16_t(lParam & 0xFFFF), y = int16_t((lParam >> 16) & 0xFFFF);
          // A move message that repeats the last position is not counted. Counted from 0, the
          // sixth real change of position ends the run.
          if (x != lastMouseX_ || y != lastMouseY_) {
            ++mouseMoveCount;
            lastMouseX_ = x;
            lastMouseY_ = y;
            if (mouseMoveCount > 5) EndOnInput();
          }
        }
        break;
      case WM_SETCURSOR:
        if (runMode == RunMode::FullScreen && !checkingPassword) {
          window::ShowCursor(false);
          // Returning 1 says that the cursor is dealt with, so it stays hidden.
          return 1;
        }
        break;
      case WM_SYSCOMMAND:
        // A full-screen run swallows these commands, so switching windows or starting a second
        // screensaver does not disturb it.
        if (runMode == RunMode::FullScreen &&
            (wParam == SC_NEXTWINDOW || wParam == SC_PREVWINDOW || wParam == SC_CLOSE || wParam == SC_SCREENSAVE))
          return 0;
        // Closing a preview or test window only destroys it; the WM_DESTROY case is what then
        // stops the run.
        if (wParam == SC_CLOSE) window::DestroyWindow(window);
        break;
      case WM_POWERBROADCAST:
        if (wParam == PBT_APMSUSPEND) EndOnInput();  // no password verifier exists here
        break;
      case WM_USER:
        window::SetTimer(window, 1, 500);
        break;
      case WM_TIMER:
        previewWait = false;
        window::KillTimer(window, 1);
        break;
      case WM_APP:
        OnMediaEvent(FetchMediaEvent());
        break;
      default:
        break;
    }
  } catch (...) {
    // An exception ends with its message, and the loop that called goes on with the next one.
    return 1;
  }
  return 0;
}

// A preview ignores input, and so does a full-screen run while a password is being checked.
// HandleMessage keeps keys, clicks and moves of a test window away from here, but a suspend does
// end it.
void CD3DScreensaver::EndOnInput() {
  if (!(runMode == RunMode::TestWindow || (runMode == RunMode::FullScreen && !checkingPassword))) return;
  StopSaver();
}

// Devices are closed before the cleanup. The quit is only posted, so the caller returns normally
// and the loop ends when it takes the message out.
void CD3DScreensaver::StopSaver() {
  CloseDevices();
  Cleanup();
  window::PostQuitMessage(0);
}

// text is filled in either case; false means that it holds only the general wording for a code
// without its own.
bool CD3DScreensaver::LookupErrorText(HRESULT code, std::string& text) {
  const int id = StatusStringId(code);
  text = LoadString(id);
  return id != kUnspecifiedProblemString;
}

HRESULT CD3DScreensaver::ReportError(HRESULT code) {
  std::string text;
  LookupErrorText(code, text);
  // A configuration run opens no main window, so its box has no owner.
  window::MessageBox(runMode == RunMode::Configure ? nullptr : mainWindow, text, title);
  return code;
}

}  // namespace vellumine
