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
  // Every step in float, the unit draw too: a draw kept in double rounds the product
  // differently for about a quarter of the draws.
  const float u = float(vellumine::Rand()) / float(vellumine::kRandMax);
  const float range = b - a;
  const float product = u * range;
  return a + product;
}
