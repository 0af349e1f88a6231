// Benchmarks of vellumine-bench. Each prints one line, "NAME ratio=X" followed by the
// figures behind the ratio; the ratio compares our code with a baseline doing the same
// work in plain code, measured in the same run.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vellumine::bench {

struct Result {
  double ratio = 0;
  std::string figures;  // "ours_ms=... base_ms=..." and whatever else explains the ratio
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

// Bytes of heap in use now (mallinfo2), for memory benchmarks that run in their own process.
size_t HeapInUse();

}  // namespace vellumine::bench

#define VELLUMINE_BENCH(name, function) \
  static ::vellumine::bench::Registrar bench_registrar_##function(name, function)
