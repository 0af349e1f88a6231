/*
 * Drives the player's application off-screen, frame after frame on a synthetic clock, and judges
 * from samples of resident memory and live GL objects whether either keeps growing. RunSoak builds
 * the device and the application by hand. Its loop then injects device losses and population
 * changes, renders a frame, and records a cycle point once the first slide has come round again.
 * JudgeSoak works on those stored points alone, after the application is closed. The frame counter
 * ties the parts together: the clock, the losses, the count changes, the cycle points and the end
 * of the warm-up are all expressed in it.
 */
#include "bench/soak.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/application.h"
#include "host/process_memory.h"
#include "objects/sprite_array.h"
#include "objects3d/object_3d.h"

namespace vellumine::soak {

namespace {

namespace fs = std::filesystem;

// The player's application on a clock the soak sets: step k is at k / 30 s, as --render has it.
class SoakScreensaver : public CMoireScreensaver {
 public:
  // Written by RunSoak before each RenderFrame, so show time depends on the frame number and not
  // on how fast the machine draws.
  double now = 0;

 protected:
  double ClockSeconds() const override { return now; }
};

// A population's count parameter and the count the document gave it.
struct Population {
  // Borrowed pointer into an object of the loaded show; it is written to during the whole run, so
  // that object has to outlive the loop.
  MediaParamT<uint32_t>* count = nullptr;
  uint32_t stored = 0;
};

// Every population whose count makes or frees objects: sprite arrays and 3D object arrays.
// (A 3D-in-2D array builds its population once; its count means nothing later.)
std::vector<Population> FindPopulations(DS_SlideShow_Light& root) {
  std::vector<Population> found;
  for (const auto& slide : root.slides) {
    if (!slide) continue;
    for (const auto& object : slide->renderObjects) {
      MediaParamT<uint32_t>* count = nullptr;
      if (auto* sprites = dynamic_cast<DS_SpriteArrayObj*>(object.Get()))
        count = &sprites->prop->count;
      else if (auto* meshes = dynamic_cast<DS_3DObjArray*>(object.Get()))
        count = &meshes->ctrl->count;
      // A count of zero is left out, since doubling it would still give zero. The stored value is
      // read here, so this must run before the first count change or a doubled count would pass
      // for the document's.
      if (count && count->value > 0) found.push_back({count, count->value});
    }
  }
  return found;
}

// Takes the first candidate that exists: demo.vsd in the directory above the executable's, then
// the player binary beside the executable. An empty result makes RunSoak stop with status 2.
std::string DefaultDocument() {
  std::error_code code;
  const fs::path bin = fs::read_symlink("/proc/self/exe", code).parent_path();
  for (const fs::path& candidate : {bin.parent_path() / "demo.vsd", bin / "vellumine"})
    if (fs::exists(candidate, code)) return candidate.string();
  return {};
}

std::string GLFigures(const d3d9::LiveGLObjects& live) {
  std::string text;
  for (size_t kind = 0; kind < kGLKinds; ++kind)
    text += std::string(" gl_") + kGLKindNames[kind] + "=" + std::to_string(GLKindCount(live, kind));
  return text;
}

// Accepts a whole string that strtod consumes to its end, so "1e3" gives 1000 while "5s", an empty
// string, negatives, infinities and NaN are refused. The value is overwritten even on failure, so
// callers must check the result first.
bool ParseNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0' && std::isfinite(value) && value >= 0;
}

}  // namespace

// The case numbers are positions in kGLKindNames and must follow its order. A name added there
// without a case here would be reported as a constant 0 and could not show growth.
int64_t GLKindCount(const d3d9::LiveGLObjects& live, size_t kind) {
  switch (kind) {
    case 0: return live.textures;
    case 1: return live.buffers;
    case 2: return live.renderbuffers;
    case 3: return live.framebuffers;
    case 4: return live.vertexArrays;
    case 5: return live.samplers;
    case 6: return live.shaders;
    case 7: return live.programs;
    default: return 0;
  }
}

int64_t ResidentKb() {
  std::ifstream status("/proc/self/status");
  // Skips the six characters of the label; strtoll then passes over the padding and stops before
  // the unit. If the line is not found the result is 0, which JudgeSoak refuses as a reference.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoll(line.c_str() + 6, nullptr, 10);
  return 0;
}

int64_t HeapKb() {
  struct mallinfo2 info = mallinfo2();
  // Large blocks that malloc maps on their own are counted in hblkhd, not in uordblks, so both are
  // needed for the heap in use.
  return int64_t((info.uordblks + info.hblkhd) / 1024);
}

int64_t HeapFreeKb() {
  struct mallinfo2 info = mallinfo2();
  return int64_t(info.fordblks / 1024);
}

// Arguments are read strictly as name and value pairs, and a repeated option overwrites the
// earlier one. On failure, options parsed before the bad one have already been stored.
bool ParseSoakArguments(const std::vector<std::string>& arguments, SoakOptions& options, std::string& error) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (i + 1 >= arguments.size()) {
      error = "missing value after " + name;
      return false;
    }
    const std::string& text = arguments[++i];
    if (name == "--document") {
      options.document = text;
      continue;
    }
    if (name == "--size") {
      int w = 0, h = 0;
      char tail = 0;
      // The extra %c catches trailing text: "1280x720" converts two items and passes, "1280x720p"
      // converts three and is refused.
      if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        error = "--size wants WIDTHxHEIGHT, not " + text;
        return false;
      }
      options.width = w;
      options.height = h;
      continue;
    }
    double value = 0;
    if (!ParseNumber(text, value)) {
      error = name + " wants a number, not " + text;
      return false;
    }
    // The cap keeps the conversion within uint64_t, where an out-of-range double would be
    // undefined, and leaves room for RunSoak to double the count interval. Fractions are cut off,
    // so 2.9 becomes 2.
    const auto frames = uint64_t(std::min(value, 1e15));
    if (name == "--minutes") {
      options.seconds = value * 60;
    } else if (name == "--seconds") {
      options.seconds = value;
    } else if (name == "--frames") {
      options.frameLimit = frames;
    } else if (name == "--sample-seconds" && value > 0) {
      // Reached only for values above zero: with an interval of 0 a sample would be due before
      // every frame.
      options.sampleSeconds = value;
    } else if (name == "--sample-frames") {
      options.sampleFrames = frames;
    } else if (name == "--warmup-seconds") {
      options.warmupSeconds = value;
    } else if (name == "--warmup-frames") {
      options.warmupFrames = frames;
    } else if (name == "--loss-every") {
      options.lossEvery = frames;
    } else if (name == "--lost-frames") {
      options.lostFrames = int(std::min(value, 1000.0));
    } else if (name == "--count-every") {
      options.countEvery = frames;
    } else if (name == "--tolerance") {
      options.tolerancePercent = value;
    } else {
      error = "unknown option " + name;
      return false;
    }
  }
  return true;
}

// Skips the points before fromFrame, takes the next one as the reference and compares the later
// ones with it. The points must be in frame order. Memory is judged by its highest later point, GL
// objects by the last point only, so a passing GL peak does not count as growth.
SoakVerdict JudgeSoak(const std::vector<SoakSample>& points, uint64_t fromFrame, double tolerancePercent) {
  SoakVerdict verdict;
  size_t first = 0;
  while (first < points.size() && points[first].frames < fromFrame) ++first;
  // Written as an addition because size() - 2 would wrap around on a short list. The check on
  // rssKb also protects the division in growth.
  if (points.size() < first + 2 || points[first].rssKb <= 0) return verdict;
  verdict.measured = true;
  verdict.reference = first;
  const SoakSample& reference = points[first];
  // Percent relative to the reference: 200000 kB against a later 201000 kB gives 0.5, which passes
  // a tolerance of 1.
  const auto growth = [&](const SoakSample& p) {
    return (double(p.rssKb) - double(reference.rssKb)) / double(reference.rssKb) * 100;
  };
  verdict.growthPercent = growth(points.back());
  // The maximum starts at 0, so a run whose memory only shrinks reports 0 here while growthPercent
  // is negative.
  for (size_t i = first + 1; i < points.size(); ++i)
    verdict.maxGrowthPercent = std::max(verdict.maxGrowthPercent, growth(points[i]));
  verdict.memoryFlat = verdict.maxGrowthPercent <= tolerancePercent;
  std::string more;
  for (size_t kind = 0; kind < kGLKinds; ++kind) {
    const int64_t added = GLKindCount(points.back().gl, kind) - GLKindCount(reference.gl, kind);
    if (added <= 0) continue;
    verdict.glFlat = false;
    if (!more.empty()) more += ',';
    more += kGLKindNames[kind];
    more += '+';
    more += std::to_string(added);
  }
  verdict.glGrowth = more.empty() ? "none" : more;
  return verdict;
}

int RunSoak(const SoakOptions& options, std::FILE* out) {
  // The final 0 keeps a driver the user has already set. This has to come before the device is
  // created, as SDL picks its video driver on initialisation.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  KeepLargeBlocksApart();  // as the player does
  const std::string document = options.document.empty() ? DefaultDocument() : options.document;
  if (document.empty()) {
    std::fprintf(stderr, "soak: no demo.vsd or vellumine next to the bench; give --document FILE\n");
    return 2;
  }
  SoakScreensaver app;
  app.runMode = RunMode::TestWindow;
  app.documentPath = document;
  IDirect3DDevice9* device = nullptr;
  if (FAILED(CreateOffscreenDevice(UINT(options.width), UINT(options.height), &device))) {
    std::fprintf(stderr, "soak: no GL device\n");
    return 2;
  }
  app.windowed = true;
  // A windowed reset reads the adapter's desktop mode again: the Direct3D object and one
  // adapter, as the survey would have left them.
  app.direct3D = d3d9::Direct3DCreate9(D3D_SDK_VERSION);
  if (!app.direct3D) {
    std::fprintf(stderr, "soak: no Direct3D object\n");
    // The application does not hold the device yet, so it is released directly; once it is
    // assigned to the screen, the exits go through CloseDevices and Cleanup.
    device->Release();
    return 2;
  }
  app.adapters.push_back(std::make_unique<AdapterEntry>());
  app.direct3D->GetAdapterDisplayMode(0, &app.adapters[0]->desktopMode);
  app.screens.emplace_back();
  ScreenDevice& screen = app.screens[0];
  screen.device = device;
  // What a reset is given: the parameters the off-screen device was made with.
  screen.presentParameters.BackBufferWidth = UINT(options.width);
  screen.presentParameters.BackBufferHeight = UINT(options.height);
  screen.presentParameters.BackBufferFormat = D3DFMT_A8R8G8B8;
  screen.presentParameters.EnableAutoDepthStencil = TRUE;
  screen.presentParameters.AutoDepthStencilFormat = D3DFMT_D16;
  // Presenting without waiting for the display's refresh lets the frames run at full speed.
  screen.presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  app.totalRenderRect = app.currentDeviceRect = {0, 0, options.width, options.height};
  app.ActivateUnit(0);
  app.StartTimer();
  screen.resourcesCreated = SUCCEEDED(app.CreateDeviceResources());
  app.RestoreDeviceResources();
  if (app.errorFlag || !app.slots[0].root) {
    std::string text;
    app.LookupErrorText(app.errorCode, text);
    std::fprintf(stderr, "soak: %s\n", text.c_str());
    app.CloseDevices();
    app.Cleanup();
    return 2;
  }
  screen.resourcesRestored = true;
  DS_SlideShow_Light& root = *app.slots[0].root;
  const std::vector<Population> populations = FindPopulations(root);
  // A show of one slide never starts over: each reset begins a cycle of its own.
  const bool cycling = root.slides.size() >= 2;
  std::fprintf(out,
               "soak document=%s size=%dx%d slides=%zu populations=%zu loss_every=%llu count_every=%llu "
               "compare=cycle_start_after_reset\n",
               document.c_str(), options.width, options.height, root.slides.size(), populations.size(),
               static_cast<unsigned long long>(options.lossEvery),
               static_cast<unsigned long long>(options.countEvery));
  std::fflush(out);

  std::vector<SoakSample> samples, points;
  // UINT64_MAX in warmupEnd means the warm-up is not over. If it stays so, no point qualifies in
  // JudgeSoak and the run ends unmeasured.
  uint64_t frames = 0, resets = 0, countChanges = 0, cycleStart = 0, warmupEnd = UINT64_MAX;
  uint64_t pointAt = UINT64_MAX;  // the frame after which the next cycle point is taken
  const DS_SlideContainer* shown = nullptr;
  // A one-slide show borrows the loss interval as its cycle length, so the loss and the new cycle
  // fall on the same frame and cause one reset, not two.
  const uint64_t singleSlideCycle = options.lossEvery ? options.lossEvery : 1000;
  const auto start = std::chrono::steady_clock::now();
  const auto minutes = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
  };
  const auto take = [&] {
    // Filled by position, so the order here must match the fields of SoakSample, where heapFreeKb
    // comes after gl.
    return SoakSample{frames, ResidentKb(), HeapKb(), d3d9::GetLiveGLObjects(device), HeapFreeKb()};
  };
  const auto print = [&](const char* label, double number, const SoakSample& s) {
    std::fprintf(out, "soak %s=%.4g frames=%llu rss_kb=%lld heap_kb=%lld heap_free_kb=%lld%s resets=%llu count_changes=%llu\n", label,
                 number, static_cast<unsigned long long>(s.frames), static_cast<long long>(s.rssKb),
                 static_cast<long long>(s.heapKb), static_cast<long long>(s.heapFreeKb), GLFigures(s.gl).c_str(), static_cast<unsigned long long>(resets),
                 static_cast<unsigned long long>(countChanges));
    std::fflush(out);
  };

  bool failed = false;
  for (;;) {
    const double elapsed = minutes() * 60;
    // The warm-up also sees every count go up and back once: the first births stay (a sprite
    // list never shrinks), so memory is compared from there on.
    if (warmupEnd == UINT64_MAX && frames >= 2 * options.countEvery &&
        (options.warmupFrames ? frames >= options.warmupFrames : elapsed >= options.warmupSeconds))
      warmupEnd = frames;
    const bool end = elapsed >= options.seconds || (options.frameLimit && frames >= options.frameLimit);
    // The time of the next sample is counted from the start of the run: with 60 s they are due at
    // 60, 120 and 180, and a late one does not push back the rest.
    const bool due = options.sampleFrames ? frames > 0 && frames % options.sampleFrames == 0
                                          : elapsed >= options.sampleSeconds * double(samples.size() + 1);
    if (end || due) {
      samples.push_back(take());
      print("minute", minutes(), samples.back());
    }
    // Leaves after the closing sample but before another loss, count change or frame, so the last
    // sample line describes the state as the run ended.
    if (end) break;
    if (options.lossEvery && (frames - cycleStart) % options.lossEvery == 0 && frames > 0) {
      // A cycle noted at frame 900 with 3 lost frames loses the device here, spends frames 901 to
      // 903 lost, resets in 904 and gets its point after that frame. Further losses within a long
      // cycle add resets but no points.
      d3d9::SimulateDeviceLoss(device, options.lostFrames);
      ++resets;
      // The reset itself happens in the frame after the lost ones.
      if (frames == cycleStart) pointAt = frames + uint64_t(options.lostFrames) + 1;
    }
    if (options.countEvery && frames > 0 && frames % options.countEvery == 0) {
      // Odd changes double every count (births), even ones give the document's back (frees).
      ++countChanges;
      // Computed from the stored count, not the current one, so the changes do not compound: 100
      // goes to 200, back to 100, then to 200 again.
      for (const Population& p : populations) p.count->Set(countChanges % 2 ? p.stored * 2 : p.stored);
    }
    // The time is rounded to single precision before it is widened again; frame 90 is at exactly 3
    // s, while frame 1 is at the float nearest to 1/30.
    app.now = double(float(double(frames) / 30.0));
    app.RenderFrame();
    ++frames;
    if (app.errorFlag) {
      std::string text;
      app.LookupErrorText(app.errorCode, text);
      std::fprintf(out, "soak error at frame %llu: %s\n", static_cast<unsigned long long>(frames), text.c_str());
      // A recorded error makes the exit status 1 whatever the verdict over the points says.
      failed = true;
      break;
    }
    const DS_SlideContainer* current = root.currentSlide.Get();
    // Comparing with the slide shown before makes only the arrival of the first slide count, not
    // each frame it stays up. As shown starts out null, the very first frame can open a cycle too.
    const bool newCycle = cycling ? current != shown && current == root.slides.front().Get()
                                  : frames - cycleStart >= singleSlideCycle;
    shown = current;
    if (newCycle) {
      cycleStart = frames;
      // Without losses there is no reset to wait for, so the point is taken by the check just
      // below, in this same pass.
      if (!options.lossEvery) pointAt = frames;
    }
    if (frames == pointAt) {
      points.push_back(take());
      print("cycle", double(points.size()), points.back());
      pointAt = UINT64_MAX;
    }
  }
  app.CloseDevices();
  app.Cleanup();

  const SoakVerdict verdict = JudgeSoak(points, warmupEnd, options.tolerancePercent);
  const bool judged = verdict.measured;
  std::fprintf(out,
               "soak frames=%llu rss1_kb=%lld rssN_kb=%lld growth=%.2f%% max_growth=%.2f%% gl_growth=%s "
               "cycles_judged=%zu warmup_frames=%llu verdict=%s\n",
               static_cast<unsigned long long>(frames),
               static_cast<long long>(judged ? points[verdict.reference].rssKb : 0),
               static_cast<long long>(judged ? points.back().rssKb : 0), verdict.growthPercent,
               verdict.maxGrowthPercent, verdict.glGrowth.c_str(), judged ? points.size() - verdict.reference : 0,
               static_cast<unsigned long long>(warmupEnd == UINT64_MAX ? frames : warmupEnd), failed ? "error" : !judged ? "unmeasured" : verdict.Passed() ? "pass" : "fail");
  std::fflush(out);
  // An unmeasured verdict keeps both flat flags at their default of true, so too few points give 0
  // unless a frame failed.
  return failed || !verdict.Passed() ? 1 : 0;
}

}  // namespace vellumine::soak
