// render-seek: `vellumine --render --at 60` of the demo at 1920 × 1080 against `--at 0` in the
// same run, both as a user runs them: what seeking into a show costs beyond one frame.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench.h"

namespace {

namespace fs = std::filesystem;

double RenderSeconds(const std::string& player, const fs::path& folder, const char* at) {
  std::string command = "SDL_VIDEODRIVER=offscreen ASAN_OPTIONS=detect_leaks=0 '" + player + "' --render '" +
                        (folder / "frame-%t.png").string() + "' --at " + at + " --size 1920x1080 >/dev/null 2>&1";
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status == 0 ? seconds : -1;
}

vellumine::bench::Result RenderSeek() {
  std::error_code code;
  const fs::path player = fs::read_symlink("/proc/self/exe", code).parent_path() / "vellumine";
  if (!fs::exists(player)) return {0, "no vellumine next to vellumine-bench"};
  const fs::path folder = fs::temp_directory_path() / ("vellumine-bench-render-" + std::to_string(getpid()));
  fs::create_directories(folder);
  RenderSeconds(player, folder, "0");  // caches warm
  double first = RenderSeconds(player, folder, "0");
  double seek = RenderSeconds(player, folder, "60");
  fs::remove_all(folder, code);
  if (first <= 0 || seek <= 0) return {0, "the player failed to render"};
  char figures[128];
  std::snprintf(figures, sizeof figures, "at60_s=%.2f at0_s=%.2f", seek, first);
  return {seek / first, figures};
}

}  // namespace

VELLUMINE_BENCH("render-seek", RenderSeek);
