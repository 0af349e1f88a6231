// What the shared module's picture generators have in common: tiling value noise and painting a
// picture texel by texel into an RGBA surface.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>

namespace vellumine::paint {

constexpr float kTwoPi = 6.2831853f;

// 0..1 from a lattice point and a seed.
float Hash(int x, int y, int seed);
// Value noise on a lattice of `period` cells that wraps, so the picture tiles.
float TiledNoise(float x, float y, int period, int seed);

// Fills rgba (red, green, blue, alpha in 0..1; it starts as opaque black) for texel (x, y).
using Texel = std::function<void(int x, int y, float rgba[4])>;

// A w × h RGBA surface painted texel by texel; null when SDL cannot make one.
SDL_Surface* Paint(int w, int h, const Texel& texel);
// Writes the surface as PNG and frees it; false (and a line on stderr naming `program`) on failure.
bool SavePng(SDL_Surface* surface, const std::string& path, const char* program);

}  // namespace vellumine::paint
