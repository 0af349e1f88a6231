// The tests' own copy of the scene generator, so the models below do not share code with
// what they check.
#pragma once

#include <cstdint>

namespace model {

struct Random {
  uint32_t seed = 1;
  int Next() {
    seed = seed * 214013u + 2531011u;
    return int((seed >> 16) & 0x7FFF);
  }
  float Range(float a, float b) {
    const double u = double(Next()) / 32767.0;
    return a + float(u * double(b - a));
  }
};

}  // namespace model
