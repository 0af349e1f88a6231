// default-picture OUTPUT.jpg: the picture a slide shows when its document names the shared
// module's default item without carrying its bytes: a quiet dawn sky over a calm horizon.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

float Mix(float a, float b, float t) { return a + (b - a) * t; }

// Gives each lattice point a fixed pseudo-random value from 0 to 1, both included. The arithmetic
// is unsigned so that overflow wraps, and with no seed every run paints the same picture.
float Hash(int x, int y) {
  unsigned h = unsigned(x) * 374761393u + unsigned(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Blends the Hash values of the four surrounding lattice points. The fade curve is flat at 0 and
// 1, so neighbouring cells meet without a crease.
float Noise(float x, float y) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  float fx = x - float(ix), fy = y - float(iy);
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  return Mix(Mix(Hash(ix, iy), Hash(ix + 1, iy), fx), Mix(Hash(ix, iy + 1), Hash(ix + 1, iy + 1), fx), fy);
}

// Five octaves, each about twice as fine and half as strong; the weights add up to 0.96875, so the
// sum stays below 1.
float Clouds(float x, float y) {
  float sum = 0, amplitude = 0.5f;
  for (int octave = 0; octave < 5; ++octave) {
    sum += amplitude * Noise(x, y);
    x *= 2.03f, y *= 2.03f, amplitude *= 0.5f;
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: default-picture OUTPUT.jpg\n");
    return 2;
  }
  const int width = 1024, height = 768;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
  if (!surface) return 1;
  const float horizon = 0.62f;
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch;
    float v = float(y) / float(height);
    for (int x = 0; x < width; ++x) {
      float u = float(x) / float(width);
      float r, g, b;
      // With 768 rows, rows 0 to 476 are sky and 477 onward water.
      if (v < horizon) {
        float t = v / horizon;  // zenith to horizon
        r = Mix(0.16f, 0.98f, t * t), g = Mix(0.24f, 0.72f, t * t), b = Mix(0.45f, 0.58f, t);
        float sun = std::exp(-((u - 0.7f) * (u - 0.7f) * 18 + (v - horizon) * (v - horizon) * 40));
        r += 0.4f * sun, g += 0.3f * sun, b += 0.1f * sun;
        // Noise sums up to 0.45 leave clear sky, and about 0.905 gives full cloud; cover thins to
        // 40% towards the horizon.
        float cloud = std::clamp((Clouds(u * 6, v * 14) - 0.45f) * 2.2f, 0.0f, 1.0f) * (1 - t * 0.6f);
        r = Mix(r, 1.0f, cloud * 0.45f), g = Mix(g, 0.85f, cloud * 0.45f), b = Mix(b, 0.8f, cloud * 0.4f);
      } else {
        float t = (v - horizon) / (1 - horizon);  // water: the sky's light mirrored and darkened
        // The u * 3 term slants the ripples, so they don't line up with the pixel rows.
        float ripple = Noise(u * 80, t * 30 + u * 3) * 0.08f;
        float glow = std::exp(-(u - 0.7f) * (u - 0.7f) * 30) * (1 - t);
        r = Mix(0.55f, 0.08f, t) + 0.35f * glow + ripple, g = Mix(0.42f, 0.12f, t) + 0.25f * glow + ripple;
        b = Mix(0.45f, 0.22f, t) + 0.08f * glow + ripple;
      }
      // Clamping comes before the cast because the sun can lift red to about 1.38, which a byte
      // can't hold.
      row[x * 3 + 0] = uint8_t(std::clamp(r, 0.0f, 1.0f) * 255);
      row[x * 3 + 1] = uint8_t(std::clamp(g, 0.0f, 1.0f) * 255);
      row[x * 3 + 2] = uint8_t(std::clamp(b, 0.0f, 1.0f) * 255);
    }
  }
  int result = IMG_SaveJPG(surface, argv[1], 90);
  SDL_FreeSurface(surface);
  if (result != 0) {
    std::fprintf(stderr, "default-picture: %s\n", IMG_GetError());
    return 1;
  }
  return 0;
}
