/*
 * Runs the host's windows on SDL and merges SDL events, X notifications, timers, posted messages
 * and termination signals into one stream of messages. Start comes first; after that PeekMessage
 * hands out at most one message per call, and GetMessageFor waits on top of it for a single
 * window. The windows map tells which handles are live. Closing takes two steps: DestroyWindow
 * queues WM_DESTROY, and a later PeekMessage destroys the SDL window once the queue is empty. A
 * mutex guards the posted queue but not the windows, timers or pending destructions, so those
 * belong to the thread that runs the loop.
 */
#include "platform/window/window_system.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>
#include <X11/Xlib.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/window/messages.h"

namespace vellumine::window {

namespace {

enum class Kind { FullScreen, Test, Preview };

struct WindowRecord {
  Kind kind;
  unsigned long xid = 0;  // the preview's own child window
  bool closing = false;
  unsigned long parent = 0;  // the foreign window the preview fills
};

struct Timer {
  HWND window;
  uint32_t id;
  uint32_t period;
  std::chrono::steady_clock::time_point due;
};

// Ordered by pointer, so windows.begin() is some live window and not the first one created;
// messages without a window of their own go there.
std::map<SDL_Window*, WindowRecord> windows;
std::mutex queueMutex;  // messages may be posted from the audio thread
std::deque<Message> posted;
std::deque<Message> deferred;  // held back while the preview pause waits for its window
std::vector<Timer> timers;
// Windows whose WM_DESTROY is queued or handed out; they stay in the map, and IsWindow stays true,
// until FinishDestructions.
std::vector<SDL_Window*> toDestroy;
// A flag and not a queued message, so that WM_QUIT comes only when nothing else waits.
bool quitPosted = false;
bool checkActivation = false;
Display* previewDisplay = nullptr;  // our own connection, to see the preview's parent go
TTF_Font* panelFont = nullptr;
// The handler does nothing but store into this, since little else is allowed inside a signal
// handler; PeekMessage and TerminationRequested read it later.
volatile std::sig_atomic_t terminationSignal = 0;
bool terminationDelivered = false;

void OnTerminationSignal(int signal) { terminationSignal = signal; }

// A window shows black wherever nothing has drawn yet: before its device's first frame, on a
// monitor left black, after an exposure. X paints the background; SDL's windows have none,
// so they would keep whatever the screen showed below them.
void PaintBackgroundBlack(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* display = info.info.x11.display;
  ::Window xid = info.info.x11.window;
  XWindowAttributes attributes;
  // On a visual with alpha, pixel 0 would be transparent.
  unsigned long black = XGetWindowAttributes(display, xid, &attributes) && attributes.depth == 32 ? 0xFF000000ul : 0ul;
  XSetWindowBackground(display, xid, black);
  // A new background shows only on the next clear or exposure, so the window is cleared at once.
  XClearWindow(display, xid);
  XFlush(display);
}

int IgnoreXErrors(Display*, XErrorEvent*) {
  // A preview whose parent went away leaves drawing calls aimed at a window that no longer
  // exists; the run ends on the DestroyNotify, not on the error.
  return 0;
}

SDL_Window* AsSdl(HWND window) { return static_cast<SDL_Window*>(window); }

// Runs only when the posted queue is empty, so messages queued before or along with WM_DESTROY
// still find their window.
void FinishDestructions() {
  for (SDL_Window* w : toDestroy) {
    windows.erase(w);
    SDL_DestroyWindow(w);
  }
  toDestroy.clear();
}

// False means the event yields no message by itself: it may be ignored, but it may also have
// queued WM_DESTROY or set checkActivation.
bool Translate(const SDL_Event& event, Message& out) {
  auto windowOf = [](uint32_t id) -> SDL_Window* {
    SDL_Window* w = SDL_GetWindowFromID(id);
    return w && windows.count(w) ? w : nullptr;
  };
  switch (event.type) {
    case SDL_WINDOWEVENT: {
      SDL_Window* w = windowOf(event.window.windowID);
      if (!w) return false;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
          out = {w, WM_PAINT, 0, 0};
          return true;
        case SDL_WINDOWEVENT_CLOSE:
          // A full-screen window only reports the wish to close and leaves the decision to the
          // host; the other kinds are closed right away.
          if (windows[w].kind == Kind::FullScreen) {
            out = {w, WM_SYSCOMMAND, SC_CLOSE, 0};
          } else {
            DestroyWindow(w);
            return false;  // WM_DESTROY is queued
          }
          return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Focus may be moving to another of our windows, so PeekMessage decides after the SDL
          // events are drained.
          checkActivation = true;
          return false;
        default:
          return false;
      }
    }
    case SDL_KEYDOWN: {
      SDL_Window* w = windowOf(event.key.windowID);
      if (!w) w = windows.empty() ? nullptr : windows.begin()->first;
      out = {w, WM_KEYDOWN, uint64_t(event.key.keysym.sym), 0};
      return w != nullptr;
    }
    case SDL_MOUSEBUTTONDOWN: {
      SDL_Window* w = windowOf(event.button.windowID);
      if (!w) return false;
      uint32_t message = event.button.button == SDL_BUTTON_RIGHT    ? WM_RBUTTONDOWN
                         : event.button.button == SDL_BUTTON_MIDDLE ? WM_MBUTTONDOWN
                                                                    : WM_LBUTTONDOWN;
      out = {w, message, 0, MakePointParameter(event.button.x, event.button.y)};
      return true;
    }
    case SDL_MOUSEMOTION: {
      SDL_Window* w = windowOf(event.motion.windowID);
      if (!w) return false;
      out = {w, WM_MOUSEMOVE, 0, MakePointParameter(event.motion.x, event.motion.y)};
      return true;
    }
    case SDL_QUIT:
      // The window system asks the application to end: the run ends in every mode.
      out = {windows.empty() ? nullptr : windows.begin()->first, WM_CLOSE, 0, 0};
      return true;
    default:
      return false;
  }
}

// Reads our own X connection, not SDL's. It returns at the first event that makes a message and
// leaves the rest for the next call.
bool PreviewEvent(Message& out) {
  if (!previewDisplay) return false;
  while (XPending(previewDisplay) > 0) {
    XEvent event;
    XNextEvent(previewDisplay, &event);
    if (event.type == ConfigureNotify) {
      // The parent changed its size: the preview keeps filling it.
      for (auto& [w, record] : windows) {
        // The child reports its own ConfigureNotify too; only the parent's window id matches here.
        if (record.kind != Kind::Preview || record.parent != event.xconfigure.window || record.closing) continue;
        int width = 0, height = 0;
        SDL_GetWindowSize(w, &width, &height);
        const int newWidth = std::max(event.xconfigure.width, 1), newHeight = std::max(event.xconfigure.height, 1);
        // A move also sends ConfigureNotify, with the size unchanged.
        if (newWidth == width && newHeight == height) continue;
        // Through SDL, which resizes the X window and keeps its own record of the size.
        SDL_SetWindowSize(w, newWidth, newHeight);
        // The size is packed like a mouse point: 640 by 480 gives 0x01E00280.
        out = {w, WM_SIZE, 0, MakePointParameter(newWidth, newHeight)};
        return true;
      }
      continue;
    }
    // When the parent is destroyed the server destroys the child with it and reports that here.
    // The window is already gone in X, so WM_DESTROY is returned directly and only SDL's side
    // remains to be cleaned up.
    if (event.type != DestroyNotify) continue;
    for (auto& [w, record] : windows)
      if (record.kind == Kind::Preview && record.xid == event.xdestroywindow.window && !record.closing) {
        record.closing = true;
        toDestroy.push_back(w);
        out = {w, WM_DESTROY, 0, 0};
        return true;
      }
  }
  return false;
}

}  // namespace

// Has to run before SDL starts, as the hint is read when SDL sets up its events; Start calls it,
// and a mode without SDL windows can call it alone.
void WatchTermination() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // SDL would turn the signals into SDL_QUIT, which a mode without an SDL event loop (the
  // dialogs, --render) never reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// Stays true once a signal came, also after PeekMessage has delivered its WM_CLOSE.
bool TerminationRequested() { return terminationSignal != 0; }

bool Start() {
  WatchTermination();
  // Hints take effect when the driver starts or a window is made, so they are set before the init
  // call. This one lets SDL_CreateWindowFrom prepare the preview's X window for OpenGL.
  SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Without a Wayland display there is only X to ask: SDL's Wayland driver would print
  // complaints about XDG_RUNTIME_DIR on the way to the same failure.
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(chosen && *chosen) && !(wayland && *wayland)) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
  // Xlib's default handler ends the process on an error such as a bad window id. Set after the
  // init, when the driver is known; it covers every X connection in the process.
  if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) XSetErrorHandler(IgnoreXErrors);
  return true;
}

bool HasDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  for (const char* hidden : {"offscreen", "dummy", "evdev"})
    if (SDL_strcmp(driver, hidden) == 0) return false;
  return true;
}

// Goes from the plainest cause to the vaguest. With DISPLAY=:9 alone and no driver the answer is
// "cannot open display :9"; with DISPLAY set but the offscreen driver running it names that
// driver; otherwise SDL's own error is quoted.
std::string NoDisplayReason() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string reason;
  if (!(display && *display) && !(wayland && *wayland)) return "DISPLAY is not set";
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver && display && *display && !(wayland && *wayland)) return std::string("cannot open display ") + display;
  if (driver) return reason + "the video driver \"" + driver + "\" shows no windows";
  const char* error = SDL_GetError();
  return reason + "no video driver starts" + (error && *error ? std::string(" (") + error + ")" : std::string());
}

void Stop() {
  for (auto& [w, record] : windows) SDL_DestroyWindow(w);
  windows.clear();
  if (panelFont) TTF_CloseFont(panelFont);
  panelFont = nullptr;
  if (TTF_WasInit()) TTF_Quit();
  // Closing the connection also removes the child window created on it for the preview.
  if (previewDisplay) XCloseDisplay(previewDisplay);
  previewDisplay = nullptr;
}

std::vector<Monitor> Monitors() {
  std::vector<Monitor> list;
  int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
    const char* name = SDL_GetDisplayName(i);
    // right and bottom lie just past the monitor: a 1920 by 1080 screen placed at x 1920 gives
    // 1920, 0, 3840, 1080.
    list.push_back({name ? name : "Display", {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h}});
  }
  return list;
}

HWND CreateFullScreenWindow(const RECT& rect, const std::string& title) {
  // Borderless at the given rectangle instead of SDL's full-screen mode, so the monitor's video
  // mode stays as it is.
  SDL_Window* w = SDL_CreateWindow(title.c_str(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                       SDL_WINDOW_SHOWN);
  if (!w) return nullptr;
  windows[w] = {Kind::FullScreen};
  PaintBackgroundBlack(w);
  return w;
}

HWND CreateTestWindow(const std::string& title, int width, int height) {
  SDL_Window* w = SDL_CreateWindow(title.c_str(), 50, 50, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!w) return nullptr;
  windows[w] = {Kind::Test};
  PaintBackgroundBlack(w);
  return w;
}

bool WindowExists(unsigned long id) {
  if (id == 0 || SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return false;
  if (!previewDisplay) previewDisplay = XOpenDisplay(nullptr);
  if (!previewDisplay) return false;
  XWindowAttributes attributes;
  // A window id that names nothing is an X error, which the handler set at start ignores.
  return XGetWindowAttributes(previewDisplay, Window(id), &attributes) != 0;
}

unsigned long DefaultRoot() {
  if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return 0;
  if (!previewDisplay) previewDisplay = XOpenDisplay(nullptr);
  return previewDisplay ? DefaultRootWindow(previewDisplay) : 0;
}

HWND CreatePreviewWindow(unsigned long parent) {
  if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return nullptr;
  if (!previewDisplay) previewDisplay = XOpenDisplay(nullptr);
  if (!previewDisplay) return nullptr;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(previewDisplay, Window(parent), &attributes)) return nullptr;
  Window child = XCreateSimpleWindow(previewDisplay, Window(parent), 0, 0, unsigned(std::max(attributes.width, 1)),
                                     unsigned(std::max(attributes.height, 1)), 0, 0, 0);
  // Asked for so that PreviewEvent hears the child's DestroyNotify.
  XSelectInput(previewDisplay, child, StructureNotifyMask);
  // Only this connection's interest in the parent's size: its owner's own mask is untouched.
  XSelectInput(previewDisplay, Window(parent), StructureNotifyMask);
  XMapWindow(previewDisplay, child);
  // SDL looks the child up over a different connection, so the server must have processed its
  // creation first.
  XSync(previewDisplay, False);
  SDL_Window* w = SDL_CreateWindowFrom(reinterpret_cast<void*>(child));
  if (!w) {
    XDestroyWindow(previewDisplay, child);
    XSync(previewDisplay, False);
    return nullptr;
  }
  windows[w] = {Kind::Preview, child, false, parent};
  return w;
}

void DestroyWindow(HWND window) {
  SDL_Window* w = AsSdl(window);
  auto found = windows.find(w);
  // A second call, or a handle that is not ours, does nothing; without the closing test the window
  // would be destroyed twice.
  if (found == windows.end() || found->second.closing) return;
  found->second.closing = true;
  // The host hears WM_DESTROY while the window still exists; it goes after that.
  toDestroy.push_back(w);
  std::lock_guard lock(queueMutex);
  posted.push_back({w, WM_DESTROY, 0, 0});
}

bool IsWindow(HWND window) { return windows.count(AsSdl(window)) != 0; }

RECT ClientRect(HWND window) {
  int w = 0, h = 0;
  if (IsWindow(window)) SDL_GetWindowSize(AsSdl(window), &w, &h);
  return {0, 0, w, h};
}

void ClientOrigin(HWND window, int& x, int& y) {
  x = y = 0;
  if (IsWindow(window)) SDL_GetWindowPosition(AsSdl(window), &x, &y);
}

// Takes its sources in a fixed order: termination, posted messages, timers, the preview's X
// events, SDL events, loss of activation, and WM_QUIT last. False means nothing is waiting at the
// moment.
bool PeekMessage(Message& message) {
  if (terminationSignal && !terminationDelivered) {
    // Asked to end from outside: the host hears it as a close request, once.
    terminationDelivered = true;
    message = {windows.empty() ? nullptr : windows.begin()->first, WM_CLOSE, 0, 0};
    return true;
  }
  {
    std::lock_guard lock(queueMutex);
    if (!posted.empty()) {
      message = posted.front();
      posted.pop_front();
      return true;
    }
  }
  FinishDestructions();
  auto now = std::chrono::steady_clock::now();
  for (Timer& timer : timers)
    if (timer.due <= now) {
      // Counted from now and not from the old due time, so a late timer does not catch up: with a
      // 100 ms period, being 350 ms late still gives one message.
      timer.due = now + std::chrono::milliseconds(timer.period);
      message = {timer.window, WM_TIMER, timer.id, 0};
      return true;
    }
  if (PreviewEvent(message)) return true;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (Translate(event, message)) return true;
    // Translate may have queued WM_DESTROY through DestroyWindow, which must come before later SDL
    // events. The lock is taken only now because DestroyWindow locks the same mutex, which is not
    // recursive.
    std::lock_guard lock(queueMutex);
    if (!posted.empty()) {
      message = posted.front();
      posted.pop_front();
      return true;
    }
  }
  if (checkActivation) {
    checkActivation = false;
    SDL_Window* focus = SDL_GetKeyboardFocus();
    // Focus on another of our windows is no loss; anything else, no focus included, tells the host
    // that the application went inactive.
    if (!focus || !windows.count(focus)) {
      message = {windows.empty() ? nullptr : windows.begin()->first, WM_ACTIVATEAPP, 0, 0};
      return true;
    }
  }
  if (quitPosted) {
    quitPosted = false;
    message = {nullptr, WM_QUIT, 0, 0};
    return true;
  }
  return false;
}

void PostMessage(HWND window, uint32_t message, uint64_t wParam, int64_t lParam) {
  std::lock_guard lock(queueMutex);
  posted.push_back({window, message, wParam, lParam});
}

void PostQuitMessage(int) { quitPosted = true; }

// WM_QUIT is used up by this call, so false is the only sign the caller gets of it.
bool GetMessageFor(HWND window, Message& message) {
  for (;;) {
    if (!deferred.empty()) {
      // Messages for other windows wait until the pause is over.
      for (auto it = deferred.begin(); it != deferred.end(); ++it)
        if (it->window == window) {
          message = *it;
          deferred.erase(it);
          return true;
        }
    }
    Message next;
    if (PeekMessage(next)) {
      if (next.message == WM_QUIT) return false;
      if (next.window == window) {
        message = next;
        return true;
      }
      deferred.push_back(next);
      continue;
    }
    // PeekMessage returns at once, so the short sleep keeps the wait from using a whole processor
    // core.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void SetTimer(HWND window, uint32_t id, uint32_t milliseconds) {
  // Setting a timer again replaces it and starts its period afresh.
  KillTimer(window, id);
  timers.push_back({window, id, milliseconds, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds)});
}

void KillTimer(HWND window, uint32_t id) {
  std::erase_if(timers, [&](const Timer& t) { return t.window == window && t.id == id; });
}

void ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void MessageBox(HWND owner, const std::string& text, const std::string& caption) {
  SDL_Window* parent = IsWindow(owner) ? AsSdl(owner) : nullptr;
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), parent) != 0)
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void InvalidateWindow(HWND window) { PostMessage(window, WM_PAINT); }

namespace {

// The panel: a black frame, white inside, the text centred in it and wrapped to its width.
void DrawPanel(SDL_Surface* surface, const RECT& panel, const std::string& text) {
  auto fill = [&](const RECT& r, uint8_t grey) {
    SDL_Rect area{r.left, r.top, r.right - r.left, r.bottom - r.top};
    SDL_FillRect(surface, &area, SDL_MapRGBA(surface->format, grey, grey, grey, 255));
  };
  fill(panel, 0);
  RECT inner{panel.left + 1, panel.top + 1, panel.right - 1, panel.bottom - 1};
  fill(inner, 255);
  if (!TTF_WasInit()) TTF_Init();
  // Kept open for later panels until Stop. If the font is missing the panel is drawn without text
  // and the next call tries again.
  if (!panelFont) panelFont = TTF_OpenFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13);
  if (!panelFont || text.empty()) return;
  TTF_SetFontWrappedAlign(panelFont, TTF_WRAPPED_ALIGN_CENTER);
  // Leaves 4 pixels free on each side: a panel 300 wide wraps at 292.
  int width = std::max(1, int(panel.right - panel.left) - 8);
  SDL_Surface* lines = TTF_RenderUTF8_Blended_Wrapped(panelFont, text.c_str(), SDL_Color{0, 0, 0, 255}, uint32_t(width));
  if (!lines) return;
  // Centred horizontally and vertically in the panel, clipped to it.
  SDL_Rect clip{inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top};
  SDL_SetClipRect(surface, &clip);
  SDL_Rect at{(panel.left + panel.right - lines->w) / 2, (panel.bottom + panel.top - lines->h) / 2, lines->w, lines->h};
  SDL_BlitSurface(lines, nullptr, surface, &at);
  // The surface outlives this call, and a clip left on it would limit later drawing.
  SDL_SetClipRect(surface, nullptr);
  SDL_FreeSurface(lines);
}

}  // namespace

void PaintMessagePanel(HWND window, const RECT& blackArea, const RECT* panel, const std::string& text) {
  if (!IsWindow(window)) return;
  SDL_Surface* surface = SDL_GetWindowSurface(AsSdl(window));
  if (!surface) return;
  SDL_Rect black{blackArea.left, blackArea.top, blackArea.right - blackArea.left, blackArea.bottom - blackArea.top};
  SDL_FillRect(surface, &black, SDL_MapRGB(surface->format, 0, 0, 0));
  if (panel && panel->right > panel->left && panel->bottom > panel->top) DrawPanel(surface, *panel, text);
  SDL_UpdateWindowSurface(AsSdl(window));
}

std::vector<uint32_t> MessagePanelPixels(int width, int height, const std::string& text) {
  std::vector<uint32_t> pixels;
  if (width <= 0 || height <= 0) return pixels;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return pixels;
  DrawPanel(surface, RECT{0, 0, width, height}, text);
  pixels.resize(size_t(width) * size_t(height));
  // Row by row, because the surface's pitch may exceed width times four bytes while the result is
  // packed.
  for (int y = 0; y < height; ++y)
    std::memcpy(pixels.data() + size_t(y) * size_t(width), static_cast<const uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch),
                size_t(width) * 4);
  SDL_FreeSurface(surface);
  return pixels;
}

}  // namespace vellumine::window
