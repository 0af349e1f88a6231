/*
 * Starts throwaway X servers and client programs for the tests and talks to them through pipes,
 * exit statuses and Xlib. Both server factories take an unused display number, fork the server and
 * poll until a connection opens; a server that never answers leaves a null connection, so callers
 * check Running() before using the window and pixel methods. Programs are forked with DISPLAY
 * pointing at such a server, and the pid they yield is what WaitExit and StillRunning work on. An
 * XServer owns its process, its connection and any temporary directory, and its destructor
 * releases them in that order of dependence.
 */
#include "tests/e2e/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vellumine::e2e {

namespace {

// The search starts between 70 and 269 depending on the pid, so test processes running side by
// side tend to begin at different numbers: pid 1234 starts at 70 + 34 = 104. A number counts as
// free only when neither its lock file nor its socket exists.
int FreeDisplayNumber() {
  for (int n = 70 + getpid() % 200;; ++n) {
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (access(lock.c_str(), F_OK) != 0 && access(socket.c_str(), F_OK) != 0) return n;
  }
}

// The server's connection once it answers; nullptr when it ended or never answered within a
// minute, as long as the tests wait for a player.
::Display* WaitForServer(const std::string& name, int pid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    // Connecting is tried before the process is checked, and each round sleeps 100 ms, so a server
    // that fails at startup ends the wait early instead of using up the minute.
    if (::Display* d = XOpenDisplay(name.c_str())) return d;
    if (!StillRunning(pid)) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

int SpawnQuiet(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // putenv keeps the pointer it is given rather than copying; the strings live in the child's
    // own memory until execvp replaces it.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process, and WaitExit then reports 127.
    _exit(127);
  }
  return pid;
}

}  // namespace

std::string BinaryPath(const char* name) { return std::string(VELLUMINE_BINARY_DIR) + "/bin/" + name; }

namespace {

// In a forked child: the environment with DISPLAY, then the program.
[[noreturn]] void RunOnDisplay(const std::vector<std::string>& argv, const std::string& display,
                               const std::vector<std::string>& env) {
  std::vector<std::string> all = env;
  // DISPLAY goes last so that it replaces a value given in env.
  all.push_back("DISPLAY=" + display);
  for (const std::string& e : all) putenv(strdup(e.c_str()));
  // Cleared after env is applied, so SDL chooses its video driver from the display even if the
  // caller's environment named one.
  unsetenv("SDL_VIDEODRIVER");
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

}  // namespace

int Spawn(const std::vector<std::string>& argv, const std::string& display, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) RunOnDisplay(argv, display, env);
  return pid;
}

Piped SpawnPiped(const std::vector<std::string>& argv, const std::string& display, const std::vector<std::string>& env) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The child must drop its copies of the parent's ends: while it held the write end of its own
    // input, it would never see end of file there.
    close(in[1]);
    close(out[0]);
    RunOnDisplay(argv, display, env);
  }
  close(in[0]);
  close(out[1]);
  // Non-blocking ends let ReadLineWith come back from an empty pipe and check its deadline.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  return {pid, in[1], out[0]};
}

// Only lines ended by a newline are searched: after "ok\nrea", looking for "rea" waits for the
// rest of that line. Everything read is consumed, including text behind the match, so pass `all`
// to keep it for later checks. At least one read happens even when seconds is 0.
bool ReadLineWith(int fd, const std::string& part, double seconds, std::string* all) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string text;
  for (;;) {
    char buffer[1024];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, size_t(n));
    size_t line = 0;
    bool found = false;
    for (size_t at = text.find('\n'); at != std::string::npos; line = at + 1, at = text.find('\n', line))
      if (text.substr(line, at - line).find(part) != std::string::npos) found = true;
    if (found || std::chrono::steady_clock::now() > end) {
      if (all) *all += text;
      return found;
    }
    // Zero or less covers an empty pipe, end of file and errors alike; all of them are polled
    // until the deadline.
    if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int WaitExit(int pid, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // A signal's death is reported the way shells do: SIGTERM, 15, gives 143.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  // The blocking wait after SIGKILL collects the child, so no zombie stays behind.
  waitpid(pid, nullptr, 0);
  return -1;
}

bool StillRunning(int pid) {
  int status = 0;
  // Zero means the child has not changed state. Once it has ended, this call reaps it and drops
  // its status, so use WaitExit where the status matters.
  return waitpid(pid, &status, WNOHANG) == 0;
}

int RunCommand(const std::vector<std::string>& argv, const std::string& display) {
  int pid = Spawn(argv, display);
  // A command still going after 20 seconds is killed and gives -1.
  return WaitExit(pid, 20);
}

XServer XServer::Xvfb(int width, int height) {
  XServer server;
  int n = FreeDisplayNumber();
  server.name_ = ':';
  server.name_ += std::to_string(n);
  // With -noreset the server keeps its state when its last client disconnects.
  server.pid_ = SpawnQuiet({"Xvfb", server.name_, "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
                            "-nolisten", "tcp", "-noreset"},
                           {});
  server.display_ = WaitForServer(server.name_, server.pid_);
  return server;
}

XServer XServer::MultiMonitor(const std::vector<std::pair<int, int>>& sizes) {
  XServer server;
  int n = FreeDisplayNumber();
  server.name_ = ":" + std::to_string(n);
  char pattern[] = "/tmp/vellumine-xorg-XXXXXX";
  if (!mkdtemp(pattern)) return server;
  server.directory_ = pattern;
  // The stream is a temporary, so the file is flushed and closed before Xorg is started to read
  // it.
  std::ofstream(server.directory_ + "/xorg.conf") << "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n"
                                                      "  VideoRam 256000\nEndSection\n"
                                                      "Section \"Monitor\"\n  Identifier \"monitor\"\n"
                                                      "  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\nEndSection\n"
                                                      "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n"
                                                      "  Monitor \"monitor\"\n  DefaultDepth 24\n  SubSection \"Display\"\n"
                                                      "    Depth 24\n    Virtual 8192 4096\n  EndSubSection\nEndSection\n";
  server.pid_ = SpawnQuiet({"Xorg", server.name_, "-noreset", "-nolisten", "tcp", "-config",
                            server.directory_ + "/xorg.conf", "-logfile", server.directory_ + "/xorg.log"},
                           {});
  server.display_ = WaitForServer(server.name_, server.pid_);
  if (!server.display_) return server;
  int x = 0;
  // One xrandr call places every output, so the screen grows to hold them all.
  std::vector<std::string> layout = {"xrandr"};
  for (size_t i = 0; i < sizes.size(); ++i) {
    auto [w, h] = sizes[i];
    std::string output = "DUMMY" + std::to_string(i);
    // The server's own mode of that size when it has one, else a mode line of our own.
    std::string mode = std::to_string(w) + "x" + std::to_string(h);
    if (RunCommand({"xrandr", "--addmode", output, mode}, server.name_) != 0) {
      mode += "_test";
      // The pixel clock in MHz for 60 frames a second, blanking included: 1920 x 1080 gives 2080 x
      // 1110 x 60 / 1e6 = 138.528.
      double clock = double(w + 160) * double(h + 30) * 60 / 1e6;
      RunCommand({"xrandr", "--newmode", mode, std::to_string(clock), std::to_string(w), std::to_string(w + 48),
                  std::to_string(w + 80), std::to_string(w + 160), std::to_string(h), std::to_string(h + 3),
                  std::to_string(h + 10), std::to_string(h + 30)},
                 server.name_);
    }
    // The mode must belong to the output before the layout can select it. Two outputs of one size
    // share the "_test" mode: the second --newmode fails on the duplicate name, its status is
    // ignored, and this call attaches the existing mode.
    RunCommand({"xrandr", "--addmode", output, mode}, server.name_);
    for (const char* part : {"--output", output.c_str(), "--mode", mode.c_str(), "--pos"}) layout.push_back(part);
    layout.push_back(std::to_string(x) + "x0");
    // Widths add up to the next position: 1024 then 800 wide gives "0x0" and "1024x0".
    x += w;
  }
  RunCommand(layout, server.name_);
  // A query makes the dummy driver publish the new layout to every client.
  RunCommand({"sh", "-c", "xrandr >/dev/null"}, server.name_);
  return server;
}

XServer::XServer(XServer&& other) noexcept
    : pid_(other.pid_), name_(std::move(other.name_)), directory_(std::move(other.directory_)), display_(other.display_) {
  // Cleared so that the moved-from object's destructor neither closes the connection nor stops the
  // server now owned here.
  other.pid_ = 0;
  other.display_ = nullptr;
}

XServer::~XServer() {
  // The connection closes while the server still runs, because Xlib ends the whole process when it
  // finds a connection broken. The directory goes last, once the server writing its log there has
  // been stopped.
  if (display_) XCloseDisplay(display_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    WaitExit(pid_, 5);
  }
  if (!directory_.empty()) std::filesystem::remove_all(directory_);
}

uint32_t XServer::Pixel(int x, int y) const {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  // Cannot be mistaken for a colour, since real pixels are masked to 24 bits.
  if (!image) return 0xFFFFFFFF;
  uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

unsigned long XServer::FindWindow(const std::string& title) const {
  ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
  unsigned count = 0;
  unsigned long found = 0;
  // Lists only direct children of the root, so a window that a window manager has put inside a
  // frame is not found. The title must match exactly.
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display_, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

unsigned long XServer::WaitForWindow(const std::string& title, double seconds) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (unsigned long window = FindWindow(title)) return window;
    if (std::chrono::steady_clock::now() > end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void XServer::RequestClose(unsigned long window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // The protocol's atom travels as data of a WM_PROTOCOLS message. With an empty event mask the
  // server delivers it to the client that created the window.
  event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  // No reply is awaited, so without the flush the request could stay in Xlib's output buffer.
  XFlush(display_);
}

}  // namespace vellumine::e2e
