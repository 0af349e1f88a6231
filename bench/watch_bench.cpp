// watch-reload: with `vellumine /t --scene demo/scene.json --watch`, the time from a save that
// changes one number of the demo scene to the first frame drawn with it, against a cold start
// of the player on the same scene to its first frame, in the same run. Both as a user runs
// them (the test window, on an Xvfb of the bench's own); the player's log says when a load's
// first frame is drawn.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Player {
  pid_t pid = -1;
  int log = -1;
  std::string seen;

  Player(const fs::path& player, const fs::path& scene, bool watch, const std::string& display) {
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(pipe[1], 2);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      setenv("DISPLAY", display.c_str(), 1);
      unsetenv("SDL_VIDEODRIVER");
      setenv("VELLUMINE_LOG", "1", 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      if (watch) {
        execl(player.c_str(), player.c_str(), "/t", "--scene", scene.c_str(), "--watch", nullptr);
      } else {
        execl(player.c_str(), player.c_str(), "/t", "--scene", scene.c_str(), nullptr);
      }
      _exit(127);
    }
    close(pipe[1]);
    log = pipe[0];
  }
  ~Player() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (log >= 0) close(log);
  }

  // Waits for the log line that load `load`'s first frame is drawn; false after 120 s.
  bool FirstFrameOf(int load) {
    const std::string line = "first frame of load " + std::to_string(load) + " drawn";
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < end) {
      if (seen.find(line) != std::string::npos) return true;
      pollfd ready{log, POLLIN, 0};
      if (poll(&ready, 1, 100) > 0) {
        char buffer[4096];
        ssize_t n = read(log, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, size_t(n));
      }
    }
    return false;
  }
};

// The demo scene with one number changed: the first show time it gives.
void SaveWithShowTime(const fs::path& scene, const std::string& original, int seconds) {
  std::string changed = original;
  size_t at = changed.find("\"showTime\"");
  if (at != std::string::npos) {
    at = changed.find(':', at) + 1;
    while (at < changed.size() && changed[at] == ' ') ++at;
    size_t end = at;
    while (end < changed.size() && changed[end] >= '0' && changed[end] <= '9') ++end;
    std::string edited(changed, 0, at);
    edited += std::to_string(seconds);
    edited.append(changed, end, std::string::npos);
    changed = std::move(edited);
  }
  const fs::path temporary = scene.string() + ".new";
  std::ofstream(temporary) << changed;
  fs::rename(temporary, scene);
}

// An X server of its own for the test windows, gone with the object.
struct Server {
  pid_t pid = -1;
  std::string name;
  Server() {
    const int number = 70 + int(getpid() % 50);
    name = ":";
    name += std::to_string(number);
    pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr);
      _exit(127);
    }
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
    for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

vellumine::bench::Result WatchReload() {
  std::error_code code;
  const fs::path bin = fs::read_symlink("/proc/self/exe", code).parent_path();
  const fs::path player = bin / "vellumine";
  const fs::path demo = bin.parent_path() / "demo";
  if (!fs::exists(player) || !fs::exists(demo / "scene.json")) return {0, "no vellumine and demo scene beside the bench"};
  const fs::path folder = fs::temp_directory_path() / ("vellumine-bench-watch-" + std::to_string(getpid()));
  fs::remove_all(folder, code);
  fs::copy(demo, folder, fs::copy_options::recursive, code);
  if (code) return {0, "cannot copy the demo scene: " + code.message()};
  const fs::path scene = folder / "scene.json";
  std::string original((std::istreambuf_iterator<char>(std::ifstream(scene).rdbuf())), {});
  if (original.find("\"showTime\"") == std::string::npos) return {0, "the demo scene has no showTime to change"};

  Server server;
  // Cold: the player started on the scene to its first frame.
  std::vector<double> cold;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    Player run(player, scene, false, server.name);
    if (!run.FirstFrameOf(1)) return {0, "the player drew no frame"};
    cold.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }

  // Warm: one player following the scene, saved five times.
  std::vector<double> reload;
  {
    Player run(player, scene, true, server.name);
    if (!run.FirstFrameOf(1)) return {0, "the watching player drew no frame"};
    for (int i = 0; i < 5; ++i) {
      // Saves far enough apart that each is seen as one.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const auto start = Clock::now();
      SaveWithShowTime(scene, original, 20 + i);
      if (!run.FirstFrameOf(2 + i)) return {0, "a save was not shown"};
      reload.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  fs::remove_all(folder, code);
  std::sort(cold.begin(), cold.end());
  std::sort(reload.begin(), reload.end());
  const double coldSeconds = cold[cold.size() / 2], reloadSeconds = reload[reload.size() / 2];
  char figures[160];
  std::snprintf(figures, sizeof figures, "reload_s=%.3f cold_start_s=%.3f goal_ratio=0.2", reloadSeconds, coldSeconds);
  return {reloadSeconds / coldSeconds, figures};
}

}  // namespace

VELLUMINE_BENCH("watch-reload", WatchReload);
