// idle-cpu: CPU time per second of a 1920 × 1080 picture slide in its show phase, drawn through
// the application's frame loop every 30 ms for 10 s, against a plain GL loop that redraws the
// same textured quad every 30 ms.
#include <SDL.h>
#include <epoxy/gl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/application.h"
#include "bench/bench.h"
#include "bench/plain_gl.h"
#include "platform/d3d9/gl_device.h"
#include "tools/pack.h"

namespace {

using namespace vellumine;
namespace fs = std::filesystem;

// Measures how much CPU time a still picture slide costs while it is shown. It writes a BMP and a
// scene into a temporary directory, packs them into a document and sets the application up around
// an offscreen device, without its usual main loop. CpuPerSecond then drives the application's
// frame and afterwards a plain GL frame under the same pacing. The application's scope ends before
// the GL baseline starts, so neither adds to the other's figure.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kSeconds = 10;

// User plus system time of the whole process, so threads started by the application or the GL
// driver count as well.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds per second of `frame` called every 30 ms for kSeconds.
template <class Frame>
double CpuPerSecond(Frame frame) {
  double cpu = CpuSeconds();
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(kSeconds)) {
    frame();
    // Sleeping uses up wall time but hardly any CPU time, so the result reflects the work done in
    // frame().
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return (CpuSeconds() - cpu) / kSeconds;
}

bench::Result IdleCpu() {
  // The last argument 0 keeps a driver the user has chosen, while the 1 for XDG_CONFIG_HOME below
  // always replaces it, so the user's own configuration there has no effect on the figures.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  const fs::path dir = fs::temp_directory_path() / ("vellumine-bench-idle-" + std::to_string(getpid()));
  fs::create_directories(dir / "config");
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  // A 1920 × 1080 picture (a BMP: no decoder in the measured loop either way).
  {
    std::ofstream out(dir / "picture.bmp", std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("BM", 2);
    // The pixels start after 14 + 40 = 54 bytes of headers, and the whole file is 6220854 bytes.
    u32(54 + kWidth * kHeight * 3);
    u32(0);
    u32(54);
    u32(40);
    u32(kWidth);
    u32(kHeight);
    u16(1);
    u16(24);
    for (int i = 0; i < 6; ++i) u32(0);
    // BMP rows are padded to a multiple of 4 bytes; 1920 * 3 = 5760 already is one, so another
    // width could need padding here.
    std::vector<char> row(kWidth * 3);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        row[size_t(x) * 3] = char(x * 255 / kWidth);
        row[size_t(x) * 3 + 1] = char(y * 255 / kHeight);
        row[size_t(x) * 3 + 2] = char((x + y) & 0xFF);
      }
      out.write(row.data(), std::streamsize(row.size()));
    }
  }
  std::ofstream(dir / "scene.json")
      << R"({"slides": [{"showTime": 600, "light": {"picture": "picture.bmp"}}]})";
  if (pack::Build(dir / "scene.json", dir / "scene.vsd", false) != 0) return {0, "the scene did not build"};

  double ours = 0;
  {
    CMoireScreensaver app;
    app.runMode = RunMode::TestWindow;
    app.documentPath = (dir / "scene.vsd").string();
    IDirect3DDevice9* device = nullptr;
    if (FAILED(CreateOffscreenDevice(kWidth, kHeight, &device))) return {0, "no GL context"};
    app.windowed = true;
    app.screens.emplace_back();
    app.screens[0].device = device;
    app.totalRenderRect = app.currentDeviceRect = {0, 0, kWidth, kHeight};
    app.ActivateUnit(0);
    app.StartTimer();
    app.screens[0].resourcesCreated = SUCCEEDED(app.CreateDeviceResources());
    app.RestoreDeviceResources();
    app.screens[0].resourcesRestored = true;
    for (int i = 0; i < 10; ++i) app.RenderFrame();  // past the first frames
    ours = CpuPerSecond([&] {
      app.RenderFrame();
      glFinish();
    });
    app.CloseDevices();
    app.Cleanup();
  }

  double base = 0;
  {
    bench::DirectGl direct(kWidth, kHeight);
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight, 0xFF336699);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    base = CpuPerSecond([&] {
      direct.DrawPicture(texture);
      glFinish();
    });
    glDeleteTextures(1, &texture);
  }
  std::error_code code;
  // The overload with an error code does not throw, so a failed clean-up cannot lose the result.
  fs::remove_all(dir, code);
  char figures[128];
  std::snprintf(figures, sizeof figures, "ours_cpu_s_per_s=%.4f base_cpu_s_per_s=%.4f", ours, base);
  // Avoids a division by zero if the baseline used no measurable CPU time.
  return {base > 0 ? ours / base : 0, figures};
}

}  // namespace

VELLUMINE_BENCH("idle-cpu", IdleCpu);
