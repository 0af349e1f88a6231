// vellumine-bench [NAME...]: runs every benchmark (or the named ones), each in a process
// of its own so that memory figures and warm caches of one never leak into another.
// vellumine-bench soak [--minutes N] ...: the long run, only when asked for (bench/soak.h).
#include "bench/bench.h"
#include "bench/soak.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vellumine::bench {

std::vector<Entry>& Registry() {
  // Being local to the function, the list is built on the first call. Registrars in other source
  // files run before main in no fixed order, so whichever comes first still finds a usable list.
  static std::vector<Entry> entries;
  return entries;
}

Registrar::Registrar(const char* name, BenchFunction function) {
  Registry().push_back({name, function});
}

// Sorts the samples and takes the one at index size / 2: the 11th smallest of 21, the upper of the
// middle two for an even count. At least one repetition is needed.
double MedianSeconds(int repetitions, const std::function<void()>& work) {
  std::vector<double> times;
  times.reserve(repetitions);
  for (int i = 0; i < repetitions; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::pair<double, double> AlternateMedians(int repetitions, const std::function<void()>& enterOurs,
                                           const std::function<void()>& ours,
                                           const std::function<void()>& enterBase,
                                           const std::function<void()>& base) {
  std::vector<double> oursTimes, baseTimes;
  // Only the work lies between the two clock readings, so the enter callbacks below stay out of
  // the figures.
  auto time = [](const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (int i = 0; i < repetitions; ++i) {
    enterOurs();
    oursTimes.push_back(time(ours));
    enterBase();
    baseTimes.push_back(time(base));
  }
  std::sort(oursTimes.begin(), oursTimes.end());
  std::sort(baseTimes.begin(), baseTimes.end());
  return {oursTimes[oursTimes.size() / 2], baseTimes[baseTimes.size() / 2]};
}

int RunQuietly(const std::vector<std::string>& args, double* seconds, long* peakKb) {
  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which the child has in its own copy of the memory
    // until execv replaces it.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    // execv does not search PATH, so the first argument must be a path to the program. It returns
    // only on failure, and the caller then sees exit status 127.
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage{};
  // wait4 rather than waitpid, because it also hands back the resource usage of this one child.
  // ru_maxrss is in kilobytes on Linux.
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return -1;
  if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (peakKb) *peakKb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  // glibc serves large blocks by mmap and counts them in hblkhd, apart from uordblks, so the sum
  // is needed to see both.
  return info.uordblks + info.hblkhd;
}

}  // namespace vellumine::bench

int main(int argc, char** argv) {
  using namespace vellumine::bench;
  // The soak is not in the registry, so a plain run never starts it. Bad arguments end with status
  // 2, apart from the 1 of a failed benchmark.
  if (argc > 1 && std::strcmp(argv[1], "soak") == 0) {
    vellumine::soak::SoakOptions options;
    std::string error;
    if (!vellumine::soak::ParseSoakArguments({argv + 2, argv + argc}, options, error)) {
      std::fprintf(stderr,
                   "vellumine-bench soak: %s\nusage: vellumine-bench soak [--minutes N | --seconds N] [--document FILE]"
                   " [--size WxH] [--sample-seconds S] [--loss-every FRAMES] [--lost-frames N]"
                   " [--count-every FRAMES] [--tolerance PERCENT]\n",
                   error.c_str());
      return 2;
    }
    return vellumine::soak::RunSoak(options, stdout);
  }
  // Sorts a copy by name, since registration order depends on how the program was linked.
  auto entries = Registry();
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
    for (const auto& e : entries) std::printf("%s\n", e.name.c_str());
    return 0;
  }
  int status = 0;
  for (const auto& e : entries) {
    // Names must match in full. The run keeps the sorted order, not that of the arguments.
    if (argc > 1 && std::find_if(argv + 1, argv + argc, [&](const char* a) { return e.name == a; }) == argv + argc)
      continue;
    // Text still buffered at the fork would be copied into the child and printed a second time by
    // its own flush.
    std::fflush(stdout);
    // VELLUMINE_BENCH_IN_PROCESS=1 runs the benches in this process, for profilers that do
    // not follow a fork.
    const char* inProcess = std::getenv("VELLUMINE_BENCH_IN_PROCESS");
    // In-process mode takes the child's branch with a zero pid and no fork.
    pid_t child = inProcess && *inProcess == '1' ? 0 : fork();
    if (child == 0) {
      Result r = e.function();
      std::printf("%s ratio=%.3f %s\n", e.name.c_str(), r.ratio, r.figures.c_str());
      // Only a failure text fails a benchmark. One that returns ratio 0 with a note in figures,
      // because a program it needs is absent, still passes.
      if (!r.failure.empty()) std::printf("%s error: %s\n", e.name.c_str(), r.failure.c_str());
      std::fflush(stdout);
      if (inProcess && *inProcess == '1') {
        if (!r.failure.empty()) status = 1;
        continue;
      }
      // _exit does not flush stdio, hence the explicit fflush above. It also skips the exit
      // handlers and static destructors inherited from the parent.
      _exit(r.failure.empty() ? 0 : 1);
    }
    int child_status = 0;
    waitpid(child, &child_status, 0);
    // A benchmark killed by a signal has not exited normally, so a crash counts as a failure too
    // and the remaining benchmarks still run.
    if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) {
      std::printf("%s failed\n", e.name.c_str());
      status = 1;
    }
  }
  return status;
}
