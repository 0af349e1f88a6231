// X servers for the end-to-end tests: Xvfb with one screen, or Xorg's dummy driver with one
// RandR output per monitor (which SDL lists as separate displays), on software GL.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vellumine::e2e {

class XServer {
 public:
  // Xvfb of one width × height screen.
  static XServer Xvfb(int width, int height);
  // Xorg with the dummy driver and one output per size, side by side; an empty server when
  // Xorg cannot run here.
  static XServer MultiMonitor(const std::vector<std::pair<int, int>>& sizes);
  XServer(XServer&& other) noexcept;
  ~XServer();

  bool Running() const { return display_ != nullptr; }
  const std::string& Name() const { return name_; }
  ::Display* Connection() const { return display_; }

  // The pixel (0xRRGGBB) at root coordinates.
  uint32_t Pixel(int x, int y) const;
  // A top-level window whose name is title, or 0.
  unsigned long FindWindow(const std::string& title) const;
  // The same, looked for until it shows or seconds pass (a loaded machine starts a player
  // slowly): 0 when it never showed.
  unsigned long WaitForWindow(const std::string& title, double seconds) const;
  // Sends the window manager's close request (WM_DELETE_WINDOW) to a window.
  void RequestClose(unsigned long window) const;

 private:
  XServer() = default;
  int pid_ = 0;
  std::string name_;
  std::string directory_;
  ::Display* display_ = nullptr;
};

// Runs a command line in the background with DISPLAY set; returns the pid.
int Spawn(const std::vector<std::string>& argv, const std::string& display, const std::vector<std::string>& env = {});
// The same, with its standard input and output on pipes: write commands to `input`, read
// answers from `output` (both non-blocking on this side).
struct Piped {
  int pid = -1;
  int input = -1;
  int output = -1;
};
Piped SpawnPiped(const std::vector<std::string>& argv, const std::string& display, const std::vector<std::string>& env = {});
// Lines the process writes, gathered until one holds `part` or seconds pass; true when found.
bool ReadLineWith(int fd, const std::string& part, double seconds, std::string* all = nullptr);
// Waits up to seconds for the process to end; its exit status, or -1 if it is still running
// (it is then killed).
int WaitExit(int pid, double seconds);
bool StillRunning(int pid);
// Runs a command to completion (for xdotool); returns its exit status.
int RunCommand(const std::vector<std::string>& argv, const std::string& display);

std::string BinaryPath(const char* name);

}  // namespace vellumine::e2e
