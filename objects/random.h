// The sprite classes' random numbers: a 15-bit linear congruential generator with one state
// per thread, never seeded by the player, so the same document always starts with the same
// layout on every run and every platform.
#pragma once

#include <cstdint>

namespace vellumine {

inline constexpr int kRandMax = 32767;
inline constexpr uint32_t kInitialRandomSeed = 1;

// The next draw, 0 to 32767: seed = seed × 214013 + 2531011, bits 16 to 30 of the seed.
int Rand();

// Sets this thread's state; tests use it to start again from kInitialRandomSeed.
void RandomSeed(uint32_t seed);

}  // namespace vellumine

// a + u × (b − a) with u = Rand() ÷ 32767 (both ends reachable); b − a, the product and the
// sum are each rounded to single precision.
float RandomRange(float a, float b);
