// The scene's 15-bit generator written out again for the tests' independent models, so that
// expected values share no code with what they check.
#pragma once

#include <cstdint>

namespace vellumine::test {

struct RandModel {
  uint32_t seed = 1;
  int Next() {
    seed = seed * 214013u + 2531011u;
    return int((seed >> 16) & 0x7FFF);
  }
  float Range(float a, float b) {
    const float u = float(Next()) / 32767.0f;
    const float range = b - a;
    const float product = u * range;
    return a + product;
  }
};

}  // namespace vellumine::test
