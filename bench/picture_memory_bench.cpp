// huge-picture-memory: the peak resident memory that `vellumine --render` of a document with one
// 9000 × 6000 JPEG adds over the same render of a document with a small picture, against what
// the picture needs at the least: its pixels decoded once (four bytes each) plus its texture
// (scaled down to the device's largest texture, one level). A ratio of 1 or less holds the
// picture no more than that.
#include <SDL.h>
#include <SDL_image.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 9000, kHeight = 6000;
constexpr int kLargestTexture = 8192;  // the largest texture of Mesa's software renderer

// Two halves of different colours, with a little texture so the JPEG is not trivially small.
bool WriteJpeg(const fs::path& path, int width, int height) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
  if (!surface) return false;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch;
    for (int x = 0; x < width; ++x) {
      const int grain = ((x * 7 + y * 13) & 15) - 8;
      const bool left = x < width / 2;
      row[x * 3 + 0] = uint8_t((left ? 200 : 30) + grain);
      row[x * 3 + 1] = uint8_t((left ? 60 : 90) + grain);
      row[x * 3 + 2] = uint8_t((left ? 40 : 220) + grain);
    }
  }
  const bool ok = IMG_SaveJPG(surface, path.c_str(), 90) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

bool LeftHalfShows(const fs::path& png) {
  SDL_Surface* image = IMG_Load(png.c_str());
  if (!image) return false;
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(image);
  if (!rgb) return false;
  const uint8_t* p = static_cast<const uint8_t*>(rgb->pixels) + (rgb->h / 2) * rgb->pitch + (rgb->w / 4) * 3;
  const bool shows = std::abs(p[0] - 200) < 24 && std::abs(p[1] - 60) < 24 && std::abs(p[2] - 40) < 24;
  SDL_FreeSurface(rgb);
  return shows;
}

vellumine::bench::Result HugePictureMemory() {
  std::error_code code;
  const fs::path bin = fs::read_symlink("/proc/self/exe", code).parent_path();
  const fs::path player = bin / "vellumine", pack = bin / "vellumine-pack";
  if (!fs::exists(player) || !fs::exists(pack)) return {0, "no vellumine or vellumine-pack next to vellumine-bench"};
  const fs::path folder = fs::temp_directory_path() / ("vellumine-bench-huge-" + std::to_string(getpid()));
  fs::create_directories(folder);
  struct Case {
    const char* name;
    int width, height;
    long peakKb = 0;
  } cases[] = {{"small", 64, 48}, {"huge", kWidth, kHeight}};
  std::string failure;
  for (Case& c : cases) {
    const fs::path jpeg = folder / (std::string(c.name) + ".jpg");
    const fs::path scene = folder / (std::string(c.name) + ".json");
    const fs::path document = folder / (std::string(c.name) + ".vsd");
    if (!WriteJpeg(jpeg, c.width, c.height)) {
      failure = "cannot write a JPEG";
      break;
    }
    std::ofstream(scene) << "{\"slides\": [{\"class\": \"DS_SlideContainer\", \"showTime\": 30, \"light\": "
                            "{\"class\": \"DS_2D_Light\", \"picture\": \""
                         << jpeg.filename().string() << "\"}}]}";
    if (vellumine::bench::RunQuietly({pack.string(), "build", scene.string(), "-o", document.string()}) != 0) {
      failure = "vellumine-pack failed";
      break;
    }
    const fs::path frame = folder / (std::string(c.name) + ".png");
    if (vellumine::bench::RunQuietly({player.string(), "--render", frame.string(), "--at", "5", "--size", "640x480",
                                      "--document", document.string()},
                                     nullptr, &c.peakKb) != 0) {
      failure = "the player failed to render";
      break;
    }
    if (!LeftHalfShows(frame)) {
      failure = std::string("the ") + c.name + " picture does not show";
      break;
    }
  }
  fs::remove_all(folder, code);
  if (!failure.empty()) return {0, failure};

  const double scale = std::min(1.0, std::min(double(kLargestTexture) / kWidth, double(kLargestTexture) / kHeight));
  const double decoded = double(kWidth) * kHeight * 4;
  const double texture = double(int(kWidth * scale)) * int(kHeight * scale) * 4;
  const double added = double(cases[1].peakKb - cases[0].peakKb) * 1024;
  char figures[200];
  std::snprintf(figures, sizeof figures, "added_mb=%.0f decoded_mb=%.0f texture_mb=%.0f small_peak_mb=%.0f",
                added / 1e6, decoded / 1e6, texture / 1e6, cases[0].peakKb * 1024 / 1e6);
  return {added / (decoded + texture), figures};
}

}  // namespace

VELLUMINE_BENCH("huge-picture-memory", HugePictureMemory);
