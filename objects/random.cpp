/*
 * Advances one seed per thread and scales the 15-bit draws to a float range.
 */
#include "objects/random.h"

namespace vellumine {
namespace {
thread_local uint32_t seed = kInitialRandomSeed;
}

int Rand() {
  // Wraps modulo 2^32; from seed 1 it becomes 2745024, and the draw is 41.
  seed = seed * 214013u + 2531011u;
  return int((seed >> 16) & 0x7FFFu);
}

void RandomSeed(uint32_t value) { seed = value; }

}  // namespace vellumine

float RandomRange(float a, float b) {
  const double u = double(vellumine::Rand()) / double(vellumine::kRandMax);
  const float range = b - a;
  const float product = float(u * double(range));
  return a + product;
}
