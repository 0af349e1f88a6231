#include "app/render_to_files.h"

#include <SDL.h>
#include <SDL_image.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "app/application.h"
#include "host/strings.h"
#include "objects/random.h"
#include "objects3d/clock.h"
#include "platform/d3d9/gl_device.h"

namespace vellumine {

namespace {

// The latest time a frame of --each-slide is drawn at.
constexpr double kLatestTime = 3600.0;

// Step k of the fixed clock is at k / 30 s, computed in double and rounded to float.
class FixedClockScreensaver : public CMoireScreensaver {
 public:
  double now = 0;

 protected:
  double ClockSeconds() const override { return now; }
};

void ReplaceAll(std::string& text, const char* field, const std::string& value) {
  for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
    text.replace(at, 2, value);
}

std::string FileName(const std::string& pattern, double time, size_t slide) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.3f", time);
  std::string name = pattern;
  ReplaceAll(name, "%t", stamp);
  ReplaceAll(name, "%s", std::to_string(slide + 1));
  return name;
}

// The slide on the first screen, 0-based.
size_t ShownSlide(const CMoireScreensaver& app) {
  const SceneSlot& slot = app.slots[0];
  if (!slot.root) return 0;
  for (size_t i = 0; i < slot.root->slides.size(); ++i)
    if (slot.root->slides[i].Get() == slot.root->currentSlide.Get()) return i;
  return 0;
}

bool SaveBackBuffer(IDirect3DDevice9* device, int width, int height, const std::string& path) {
  ComPtr<IDirect3DSurface9> backBuffer, copy;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put())) ||
      FAILED(device->CreateOffscreenPlainSurface(UINT(width), UINT(height), D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                 copy.Put(), nullptr)) ||
      FAILED(device->GetRenderTargetData(backBuffer.Get(), copy.Get())))
    return false;
  D3DLOCKED_RECT locked;
  if (FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return false;
  SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
  for (int y = 0; y < height; ++y) {
    const auto* source = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
    auto* target = static_cast<uint8_t*>(image->pixels) + size_t(y) * size_t(image->pitch);
    for (int x = 0; x < width; ++x) {
      target[x * 3 + 0] = source[x * 4 + 2];
      target[x * 3 + 1] = source[x * 4 + 1];
      target[x * 3 + 2] = source[x * 4 + 0];
    }
  }
  copy->UnlockRect();
  bool saved = IMG_SavePNG(image, path.c_str()) == 0;
  SDL_FreeSurface(image);
  return saved;
}

}  // namespace

int RenderToFiles(const RenderRequest& request) {
  // Rendering for files needs no display.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  // Without a window system nothing else hears SIGTERM or SIGINT; the steps ask.
  window::WatchTermination();
  FixedClockScreensaver app;
  if (request.localTime >= 0) {
    // The clock's local time starts where asked and runs with the fixed clock.
    SetLocalTimeSource([&app, start = request.localTime](ClockTime& t) {
      const long seconds = (start + long(std::floor(app.now))) % 86400;
      t = {int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60)};
      return true;
    });
  }
  app.runMode = RunMode::TestWindow;
  app.ShowStatistics(request.statistics);
  app.documentPath = request.document;
  app.scenePath = request.scene;
  app.photoOptions = request.photos;
  app.startSlide = request.startSlide;
  app.reportStartSlide = false;  // refused below instead
  IDirect3DDevice9* device = nullptr;
  // The device and the show on it, as the run starts them.
  auto open = [&]() {
    if (FAILED(CreateOffscreenDevice(UINT(request.width), UINT(request.height), &device))) return false;
    app.windowed = true;
    app.screens.emplace_back();
    app.screens[0].device = device;
    app.totalRenderRect = app.currentDeviceRect = {0, 0, request.width, request.height};
    app.ActivateUnit(0);
    app.StartTimer();
    if (SUCCEEDED(app.CreateDeviceResources())) app.screens[0].resourcesCreated = true;
    app.RestoreDeviceResources();
    return true;
  };
  if (!open()) {
    std::fprintf(stderr, "vellumine: %s\n", LoadString(2103).c_str());
    return 1;
  }
  if (request.photos && !app.slots[0].root) {
    // A folder with nothing to show: said on standard error already.
    app.CloseDevices();
    return 1;
  }
  if (app.errorFlag) {
    std::string text;
    app.LookupErrorText(app.errorCode, text);
    std::fprintf(stderr, "%s\n", text.c_str());
    app.CloseDevices();
    return 1;
  }
  app.screens[0].resourcesRestored = true;

  // The runs: one over request.times, or with eachSlide one per slide, each from the
  // slide's start, at the middle of its show time.
  struct Run {
    size_t slide;
    std::vector<double> times;
  };
  std::vector<Run> runs;
  static const std::vector<CountedRef<DS_SlideContainer>> kNoSlides;
  const auto& slides = app.slots[0].root ? app.slots[0].root->slides : kNoSlides;
  if (request.startSlideGiven && request.startSlide >= slides.size()) {
    std::fprintf(stderr, "vellumine: --slide %zu: the show has %zu slide%s\n", request.startSlide + 1, slides.size(),
                 slides.size() == 1 ? "" : "s");
    app.CloseDevices();
    return 1;
  }
  if (request.eachSlide) {
    for (size_t i = 0; i < slides.size(); ++i)
      if (slides[i]) runs.push_back({i, {std::min(double(slides[i]->showTime.value) / 2.0, kLatestTime)}});
  } else {
    runs.push_back({request.startSlide, request.times});
  }

  int status = 0;
  // A long render says how far it is, at most twice a second, when someone is watching.
  const auto started = std::chrono::steady_clock::now();
  auto shown = started;
  for (size_t r = 0; r < runs.size() && !app.errorFlag; ++r) {
    const Run& run = runs[r];
    if (r > 0) {
      // Each slide's frames as `--slide N` draws them: the clock and the random numbers from
      // their start, and the show loaded again on a new device, as the slides before left
      // their states on the last one.
      app.CloseDevices();
      RandomSeed(kInitialRandomSeed);
      app.now = 0;
      app.startSlide = run.slide;
      if (!open()) {
        std::fprintf(stderr, "vellumine: %s\n", LoadString(2103).c_str());
        return 1;
      }
      if (app.errorFlag) break;
      app.screens[0].resourcesRestored = true;
    }
    std::set<long> wanted;
    long last = 0;
    for (double t : run.times) {
      long step = std::lround(30.0 * t);
      wanted.insert(step);
      last = std::max(last, step);
    }
    for (long step = 0; step <= last; ++step) {
      // Asked to end: the files written so far stay, complete; the run ends as a finished one.
      if (window::TerminationRequested()) break;
      if (request.showProgress && last > 90) {
        auto now = std::chrono::steady_clock::now();
        if (now - shown > std::chrono::milliseconds(500)) {
          shown = now;
          std::fprintf(stderr, "\rvellumine: rendering %.1f of %.1f s", double(step) / 30.0, double(last) / 30.0);
        }
      }
      app.now = double(float(double(step) / 30.0));
      // Only the frames it writes are drawn; the others still move the scene on.
      app.drawFrames = wanted.count(step) != 0;
      app.RenderFrame();
      if (app.errorFlag) break;
      if (!wanted.count(step)) continue;
      for (double t : run.times)
        if (std::lround(30.0 * t) == step) {
          std::string path = FileName(request.pattern, t, ShownSlide(app));
          if (!SaveBackBuffer(device, request.width, request.height, path)) {
            std::fprintf(stderr, "vellumine: cannot write %s\n", path.c_str());
            status = 1;
          }
        }
    }
    if (window::TerminationRequested()) break;
  }
  if (request.showProgress && shown != started) std::fprintf(stderr, "\n");
  if (app.errorFlag) {
    std::string text;
    app.LookupErrorText(app.errorCode, text);
    std::fprintf(stderr, "%s\n", text.c_str());
    status = 1;
  }
  app.CloseDevices();
  return status;
}

}  // namespace vellumine
