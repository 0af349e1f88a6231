// vellumine-bench soak: the player's frame code run for minutes at full speed on a fixed clock,
// with device resets and population changes, watching resident memory and live GL objects.
//
// What "grows" means. A slide keeps the device objects it restored when it started until the
// next reset releases them, so how much a frame holds depends on which slides started since
// the last reset; sampled at arbitrary moments, memory and GL counts swing by several render
// targets without anything leaking. The soak therefore compares like with like: every slide
// cycle starts with a device reset, and right after it (the first slide current, restored
// alone) it records a cycle point. The warm-up lasts the first minute and at least until every
// count has been doubled and given back once. Resident memory grows when a cycle point after
// the warm-up stands more than the tolerance above the first such point; a GL object kind grows
// when the last cycle point holds more of it than the first one after the warm-up.
// Caches (programs, samplers) have filled by then, after a whole cycle; a leak adds to every
// later point.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/d3d9/gl_device.h"

namespace vellumine::soak {

struct SoakOptions {
  double seconds = 60;        // wall time of the run
  uint64_t frameLimit = 0;    // if not 0, the run also ends after this many frames
  double sampleSeconds = 60;  // a sample line every this many seconds...
  uint64_t sampleFrames = 0;  // ...or, if not 0, every this many frames
  double warmupSeconds = 60;  // cycle points before this (and before 2 count changes) are not judged...
  uint64_t warmupFrames = 0;  // ...or, if not 0, before this many frames
  std::string document;       // empty: the demo next to the bench, or the one the player carries
  int width = 1280, height = 720;
  uint64_t lossEvery = 1000;  // frames between device losses, counted from each cycle start (0: never)
  int lostFrames = 3;         // frames the device reports lost before it can be reset
  uint64_t countEvery = 5000; // frames between population count changes (0: never)
  double tolerancePercent = 1.0;
};

// Parses the arguments after "soak". False with a message on a bad one.
bool ParseSoakArguments(const std::vector<std::string>& arguments, SoakOptions& options, std::string& error);

// The kinds of GL object, in output order, with their names in the output.
inline constexpr const char* kGLKindNames[] = {"textures", "buffers", "renderbuffers", "framebuffers",
                                               "vertex_arrays", "samplers", "shaders", "programs"};
constexpr size_t kGLKinds = std::size(kGLKindNames);
int64_t GLKindCount(const d3d9::LiveGLObjects& live, size_t kind);

struct SoakSample {
  uint64_t frames = 0;  // frames run when it was taken
  int64_t rssKb = 0;
  int64_t heapKb = 0;
  d3d9::LiveGLObjects gl;
  int64_t heapFreeKb = 0;  // free memory the allocator still holds (fragmentation, not use)
};

struct SoakVerdict {
  bool measured = false;        // two cycle points at least after the warm-up
  size_t reference = 0;         // index of the first judged cycle point
  double growthPercent = 0;     // resident memory, last judged point against the reference
  double maxGrowthPercent = 0;  // the highest judged point against the reference
  bool memoryFlat = true;
  bool glFlat = true;
  std::string glGrowth = "unmeasured";  // "none" or "textures+2,programs+5" when measured
  bool Passed() const { return memoryFlat && glFlat; }
};

// The verdict over the cycle points taken at or after frame `fromFrame` (see the top).
SoakVerdict JudgeSoak(const std::vector<SoakSample>& cyclePoints, uint64_t fromFrame, double tolerancePercent);

// Runs the soak, printing its lines to `out`. Returns the exit status: 0 when the verdict
// holds (or there were too few cycle points to judge), 1 when it fails or the frames record
// an error, 2 when the run could not start.
int RunSoak(const SoakOptions& options, std::FILE* out);

// Resident memory of this process in kB (VmRSS), the heap in use in kB, and the free memory the
// heap keeps from the system in kB.
int64_t ResidentKb();
int64_t HeapKb();
int64_t HeapFreeKb();

}  // namespace vellumine::soak
