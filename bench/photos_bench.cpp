// photos-start: the time `vellumine --photos DIR --render` takes to its first frame for a folder
// of 10,000 photos (in folders of 100, hard links of one small JPEG) against a folder of one,
// the median of alternated runs. The folder is listed while the first photo decodes, so a
// ratio near 1 means the size of the collection costs nothing before the show starts.
//
// photos-memory: the peak resident memory of a photo show with a new photo every second, run to
// the 200th change against the same run to the 10th (each in its own process), over 24 different
// 1600 x 1067 photos. A ratio near 1 means the photos that went are freed: memory stays flat.
#include <SDL.h>
#include <SDL_image.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

namespace fs = std::filesystem;

bool WriteJpeg(const fs::path& path, int width, int height, int seed) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
  if (!surface) return false;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch;
    for (int x = 0; x < width; ++x) {
      const int grain = ((x * 7 + y * 13 + seed * 5) & 15) - 8;
      row[x * 3 + 0] = uint8_t((x * 255 / width + seed * 37) & 0xFF) ^ uint8_t(grain & 3);
      row[x * 3 + 1] = uint8_t((y * 255 / height + seed * 11 + grain) & 0xFF);
      row[x * 3 + 2] = uint8_t((128 + seed * 53 + grain) & 0xFF);
    }
  }
  const bool ok = IMG_SaveJPG(surface, path.c_str(), 88) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

fs::path Player() {
  std::error_code code;
  return fs::read_symlink("/proc/self/exe", code).parent_path() / "vellumine";
}

fs::path Scratch(const char* name) {
  const fs::path folder = fs::temp_directory_path() / ("vellumine-bench-" + std::string(name) + "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

vellumine::bench::Result PhotosStart() {
  const fs::path player = Player();
  if (!fs::exists(player)) return {0, "no vellumine next to vellumine-bench"};
  const fs::path scratch = Scratch("photos-start");
  const fs::path one = scratch / "one", many = scratch / "many";
  fs::create_directories(one);
  if (!WriteJpeg(one / "photo.jpg", 640, 427, 1)) return {0, "cannot write a JPEG"};
  constexpr int kMany = 10000;
  std::error_code code;
  for (int i = 0; i < kMany; ++i) {
    const fs::path folder = many / ("folder-" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(folder);
    fs::create_hard_link(one / "photo.jpg", folder / ("photo-" + std::to_string(i) + ".jpg"), code);
    if (code) {
      fs::remove_all(scratch, code);
      return {0, "cannot link the photos: " + code.message()};
    }
  }
  auto render = [&](const fs::path& folder) {
    return std::vector<std::string>{player.string(), "--photos", folder.string(), "--render",
                                    (scratch / "frame.png").string(), "--at", "0", "--size", "640x480"};
  };
  std::string failure;
  auto timed = [&](const fs::path& folder) {
    double seconds = 0;
    long peak = 0;
    if (vellumine::bench::RunQuietly(render(folder), &seconds, &peak) != 0 || !fs::exists(scratch / "frame.png")) failure = "the render failed";
    fs::remove(scratch / "frame.png", code);
    return seconds;
  };
  auto [ours, base] = vellumine::bench::AlternateMedians(
      21, [] {}, [&] { timed(many); }, [] {}, [&] { timed(one); });
  fs::remove_all(scratch, code);
  if (!failure.empty()) return {0, failure};
  char figures[160];
  std::snprintf(figures, sizeof figures, "photos_10000_ms=%.1f photos_1_ms=%.1f", ours * 1e3, base * 1e3);
  return {ours / base, figures};
}

vellumine::bench::Result PhotosMemory() {
  const fs::path player = Player();
  if (!fs::exists(player)) return {0, "no vellumine next to vellumine-bench"};
  const fs::path scratch = Scratch("photos-memory");
  const fs::path folder = scratch / "photos";
  fs::create_directories(folder);
  for (int i = 0; i < 24; ++i)
    if (!WriteJpeg(folder / ("photo-" + std::to_string(i) + ".jpg"), 1600, 1067, i)) return {0, "cannot write a JPEG"};
  // A photo a second: the change k happens at k seconds.
  long peak[2] = {0, 0};
  double seconds[2] = {0, 0};
  const int changes[2] = {10, 200};
  std::string failure;
  for (int i = 0; i < 2; ++i) {
    const std::string at = std::to_string(changes[i]) + ".5";
    if (vellumine::bench::RunQuietly({player.string(), "--photos", folder.string(), "--photos-time", "1", "--render",
                                      (scratch / "frame.png").string(), "--at", at, "--size", "1280x720"},
                                     &seconds[i], &peak[i]) != 0 ||
        !fs::exists(scratch / "frame.png"))
      failure = "the render failed";
  }
  std::error_code code;
  fs::remove_all(scratch, code);
  if (!failure.empty()) return {0, failure};
  char figures[200];
  std::snprintf(figures, sizeof figures, "peak_after_200_mb=%.1f peak_after_10_mb=%.1f run_200_s=%.1f run_10_s=%.1f",
                peak[1] / 1024.0, peak[0] / 1024.0, seconds[1], seconds[0]);
  return {double(peak[1]) / double(peak[0]), figures};
}

}  // namespace

VELLUMINE_BENCH("photos-start", PhotosStart);
VELLUMINE_BENCH("photos-memory", PhotosMemory);
