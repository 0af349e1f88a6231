// Benchmarks of vellumine-bench. Each prints one line, "NAME ratio=X" followed by the
// figures behind the ratio; the ratio compares our code with a baseline doing the same
// work in plain code, measured in the same run.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vellumine::bench {

struct Result {
  Result(double r = 0, std::string f = {}) : ratio(r), figures(std::move(f)) {}

  double ratio = 0;
  std::string figures;  // "ours_ms=... base_ms=..." and whatever else explains the ratio
  // Set when our result is wrong (not the same bytes as the baseline's, say): the bench then
  // fails, whatever its ratio.
  std::string failure;
};

using BenchFunction = Result (*)();

struct Registrar {
  Registrar(const char* name, BenchFunction function);
};

struct Entry {
  std::string name;
  BenchFunction function;
};
std::vector<Entry>& Registry();

// Median wall time in seconds of `repetitions` calls of `work`.
double MedianSeconds(int repetitions, const std::function<void()>& work);

// Median wall times in seconds of `repetitions` calls of `ours` and of `base`, taken in turn
// (ours, base, ours, ...) so that both meet the same load of a busy machine; `enterOurs` and
// `enterBase` run untimed before each call (making a GL context current, say).
std::pair<double, double> AlternateMedians(int repetitions, const std::function<void()>& enterOurs,
                                           const std::function<void()>& ours,
                                           const std::function<void()>& enterBase,
                                           const std::function<void()>& base);

// Bytes of heap in use now (mallinfo2), for memory benchmarks that run in their own process.
size_t HeapInUse();

// Runs a program (the player or vellumine-pack, off-screen, without leak checks), its output
// dropped; its exit status (-1 when it did not end by itself), and optionally its wall seconds
// and its peak resident kilobytes.
int RunQuietly(const std::vector<std::string>& args, double* seconds = nullptr, long* peakKb = nullptr);

}  // namespace vellumine::bench

#define VELLUMINE_BENCH(name, function) \
  static ::vellumine::bench::Registrar bench_registrar_##function(name, function)
