/*
 * Pictures are made on the CPU: a callback computes each texel, perhaps from the hash-based noise
 * here, and Paint stores the results in a surface that SavePng writes and frees. No state is kept
 * between calls, so equal arguments give equal noise.
 */
#include "resources/modules/painting.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vellumine::paint {

float Hash(int x, int y, int seed) {
  unsigned h = unsigned(x) * 374761393u + unsigned(y) * 668265263u + unsigned(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float TiledNoise(float x, float y, int period, int seed) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  float fx = x - float(ix), fy = y - float(iy);
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  // Adding period before the second modulo lifts negative remainders: with period 4, -1 becomes 3
  // and 4 becomes 0, so opposite edges share lattice values. The period must not be zero.
  auto h = [&](int a, int b) { return Hash(((a % period) + period) % period, ((b % period) + period) % period, seed); };
  float top = h(ix, iy) + (h(ix + 1, iy) - h(ix, iy)) * fx;
  float bottom = h(ix, iy + 1) + (h(ix + 1, iy + 1) - h(ix, iy + 1)) * fx;
  return top + (bottom - top) * fy;
}

SDL_Surface* Paint(int w, int h, const Texel& texel) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return nullptr;
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < w; ++x) {
      float c[4] = {0, 0, 0, 1};
      texel(x, y, c);
      // Clamping comes first because a value above 1 would wrap around in uint8_t.
      for (int i = 0; i < 4; ++i) row[x * 4 + i] = uint8_t(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
    }
  }
  return s;
}

bool SavePng(SDL_Surface* surface, const std::string& path, const char* program) {
  bool ok = surface && IMG_SavePNG(surface, path.c_str()) == 0;
  if (!ok) std::fprintf(stderr, "%s: cannot write %s: %s\n", program, path.c_str(), IMG_GetError());
  SDL_FreeSurface(surface);
  return ok;
}

}  // namespace vellumine::paint
