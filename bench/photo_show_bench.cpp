// photo-show: CPU seconds per second of a photo show at 1920 × 1080, ours against XScreenSaver's
// glslideshow showing the same six photos with the same pan, zoom and crossfade, in the same
// run: both on the root window of an Xvfb of the bench's own (Mesa's llvmpipe draws for both),
// each process's CPU with the X server's, after a warm-up, over the same stretch of show.
// glslideshow comes with Debian's xscreensaver-gl; without it the bench says so.
#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kPhotos = 6;
constexpr double kWarmUp = 4, kMeasured = 20;
const char kGlslideshow[] = "/usr/libexec/xscreensaver/glslideshow";

// 3:2 photos of 2400 × 1600, smooth colour with grain, as a camera's JPEG.
bool WritePhotos(const fs::path& folder) {
  std::mt19937 generator(7);
  for (int i = 0; i < kPhotos; ++i) {
    const int w = 2400, h = 1600;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
    if (!s) return false;
    for (int y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
      for (int x = 0; x < w; ++x) {
        const int n = int(generator() % 24);
        row[x * 3 + 0] = uint8_t((x * 200 / w + i * 40 + n) & 0xFF);
        row[x * 3 + 1] = uint8_t((y * 200 / h + n) & 0xFF);
        row[x * 3 + 2] = uint8_t((128 + int(90 * std::sin((x + 2 * y + i * 300) * 0.004)) + n) & 0xFF);
      }
    }
    std::string file = "photo-";
    file.append(std::to_string(i)).append(".jpg");
    const std::string name = (folder / file).string();
    const int saved = IMG_SaveJPG(s, name.c_str(), 90);
    SDL_FreeSurface(s);
    if (saved != 0) return false;
  }
  return true;
}

pid_t Start(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// utime + stime + cutime + cstime of a process, in seconds; negative once it is gone.
double CpuOf(pid_t pid) {
  std::string path = "/proc/";
  path.append(std::to_string(pid)).append("/stat");
  std::ifstream stat(path);
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Fields 14 to 17 of the line; the first after the name is field 3.
  if (fields.size() < 15 || fields[0] == "Z") return -1;
  double ticks = 0;
  for (int i = 11; i <= 14; ++i) ticks += std::stod(fields[size_t(i)]);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// An Xvfb of 1920 × 1080 and a show on its root window; CPU seconds per second of both
// together over the measured stretch, or negative when the show died.
double CpuPerSecondOfShow(const std::vector<std::string>& show, std::vector<std::pair<std::string, std::string>> env,
                          int display) {
  // Appended, not summed from a literal: GCC 12 misreads such sums (-Wrestrict).
  std::string name = ":";
  name.append(std::to_string(display));
  std::string geometry = std::to_string(kWidth);
  geometry.append("x").append(std::to_string(kHeight)).append("x24");
  pid_t server = Start({"Xvfb", name, "-screen", "0", geometry, "-nolisten", "tcp", "+extension", "GLX"}, {});
  std::string socketName = "X";
  socketName.append(std::to_string(display));
  const fs::path socket = fs::path("/tmp/.X11-unix") / socketName;
  for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  env.push_back({"DISPLAY", name});
  pid_t player = Start(show, env);
  std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUp));
  const double start = CpuOf(player) + CpuOf(server);
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kMeasured));
  const double playerCpu = CpuOf(player), serverCpu = CpuOf(server);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  Stop(player);
  Stop(server);
  if (playerCpu < 0 || serverCpu < 0) return -1;
  return (playerCpu + serverCpu - start) / seconds;
}

std::string SearchPath() {
  std::string path = "/usr/libexec/xscreensaver:";
  path.append(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  return path;
}

vellumine::bench::Result PhotoShow() {
  std::error_code code;
  const fs::path bin = fs::read_symlink("/proc/self/exe", code).parent_path();
  const fs::path player = bin / "vellumine", pack = bin / "vellumine-pack";
  if (!fs::exists(player) || !fs::exists(pack)) return {0, "no vellumine and vellumine-pack beside the bench"};
  if (!fs::exists(kGlslideshow)) return {0, "no glslideshow to compare with (Debian's xscreensaver-gl)"};
  std::string folder = "vellumine-bench-photos-";
  folder.append(std::to_string(getpid()));
  const fs::path dir = fs::temp_directory_path() / folder;
  fs::remove_all(dir, code);
  fs::create_directories(dir / "photos");
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "config");
  if (!WritePhotos(dir / "photos")) return {0, "could not write the photos"};
  // Ours: a photo-style scene, each photo 10 s with a 2 s crossfade, filling the screen,
  // zooming 100 to 115 % about random points.
  const fs::path scene = dir / "scene.json";
  pid_t made = Start({pack.string(), "new", "--style", "photos", (dir / "photos").string(), "-o", scene.string()},
                     {{"ASAN_OPTIONS", "detect_leaks=0"}});
  int status = 0;
  waitpid(made, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {0, "vellumine-pack new failed"};
  // Theirs: the same photos from the picture folder of its settings, 10 s a photo with a 2 s
  // crossfade, cropped to fill the screen, at most 1 / 0.87 magnified (about 115 %).
  std::ofstream(dir / "home" / ".xscreensaver") << "imageDirectory: " << (dir / "photos").string()
                                                 << "\ngrabDesktopImages: False\nchooseRandomImages: True\n";
  const int display = 90 + int(getpid() % 40);
  const double ours = CpuPerSecondOfShow(
      {player.string(), "--root", "--scene", scene.string()},
      {{"XDG_CONFIG_HOME", (dir / "config").string()}, {"ASAN_OPTIONS", "detect_leaks=0"}, {"SDL_VIDEODRIVER", "x11"}},
      display);
  const double theirs = CpuPerSecondOfShow(
      {kGlslideshow, "--root", "--duration", "10", "--pan", "10", "--fade", "2", "--zoom", "87", "--clip"},
      {{"HOME", (dir / "home").string()},
       // Its image loaders live beside it, where XScreenSaver puts them on the path of its hacks.
       {"PATH", SearchPath()}},
      display);
  fs::remove_all(dir, code);
  if (ours < 0) return {0, "our show died"};
  if (theirs < 0) return {0, "glslideshow died"};
  char figures[160];
  std::snprintf(figures, sizeof figures, "ours_cpu_s_per_s=%.3f glslideshow_cpu_s_per_s=%.3f goal_ratio=1.0", ours,
                theirs);
  return {theirs > 0 ? ours / theirs : 0, figures};
}

}  // namespace

VELLUMINE_BENCH("photo-show", PhotoShow);
