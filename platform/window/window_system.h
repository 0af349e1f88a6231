// Windows, events, timers, message boxes and the painting of message panels, over SDL2 and
// (for the preview) Xlib. Events come out as the host's messages (host/messages.h), so the
// host's window procedure makes every decision itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_types.h"

namespace vellumine::window {

using vellumine::d3d9::HWND;
using vellumine::d3d9::RECT;

struct Message {
  HWND window = nullptr;
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

struct Monitor {
  std::string name;
  RECT rect{};  // desktop coordinates
};

// Starts the video subsystem (and WatchTermination); false when SDL's video cannot start.
bool Start();
void Stop();
// Whether windows of the started video driver reach a user's screen (an off-screen or dummy
// driver's do not).
bool HasDisplay();
// Why HasDisplay is false, in words for the user.
std::string NoDisplayReason();

// SIGTERM and SIGINT become a request to end the run: PeekMessage then hands out WM_CLOSE
// once. Code without a message loop asks TerminationRequested. Start calls this; off-screen
// rendering, which starts no window system, calls it itself.
void WatchTermination();
bool TerminationRequested();
std::vector<Monitor> Monitors();

// A borderless top-most window covering rect.
HWND CreateFullScreenWindow(const RECT& rect, const std::string& title);
// A captioned window whose client area is width × height.
HWND CreateTestWindow(const std::string& title, int width, int height);
// A child window filling the client area of the foreign X11 window parent; null when the
// parent does not exist. The child follows the parent's size; each change is a WM_SIZE.
HWND CreatePreviewWindow(unsigned long parent);
// Whether the X11 window with that id exists (false without an X11 display).
bool WindowExists(unsigned long id);
// The root window of the default screen; 0 without an X11 display.
unsigned long DefaultRoot();
void DestroyWindow(HWND window);
bool IsWindow(HWND window);
RECT ClientRect(HWND window);
// The window's client origin in desktop coordinates.
void ClientOrigin(HWND window, int& x, int& y);

// Removes and returns the next message of any window, or false when none is waiting.
bool PeekMessage(Message& message);
void PostMessage(HWND window, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
void PostQuitMessage(int code);
// Waits for a message for this window only (the preview pause); false on the quit message.
bool GetMessageFor(HWND window, Message& message);

void SetTimer(HWND window, uint32_t id, uint32_t milliseconds);
void KillTimer(HWND window, uint32_t id);

void ShowCursor(bool show);
void MessageBox(HWND owner, const std::string& text, const std::string& caption);

// Paints what a window shows while no device draws into it: black, and where a panel is
// given, a white framed panel with the text word-wrapped and centred. Rectangles are in
// client coordinates.
void PaintMessagePanel(HWND window, const RECT& blackArea, const RECT* panel, const std::string& text);
// The same panel, width x height, as A8R8G8B8 words row after row (opaque), to draw over a
// frame through the device.
std::vector<uint32_t> MessagePanelPixels(int width, int height, const std::string& text);
// Asks for a WM_PAINT of the window.
void InvalidateWindow(HWND window);

}  // namespace vellumine::window
