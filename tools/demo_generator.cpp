// vellumine-demo-generator OUTDIR: makes every file of the demo scene, so that the project
// ships no downloaded asset. The same program always writes the same bytes.
//
//   pictures/alpine-dawn.jpg, pictures/rolling-hills.jpg, pictures/sunset-sea.jpg
//   pictures/aurora/frame-1.jpg .. frame-3.jpg   a night sky whose lights move
//   music/evening-song.wav                        48 s, 16 bars in D major
//   meshes/crystal.x                              a small mesh for the resource tables
//   meshes/leaf.x                                 the falling leaves' mesh (sprites/leaf.png)
//   textures/glow.dds                             a soft round glow (a GUID texture)
//   pictures/storm-hills.jpg, pictures/koi-pond.jpg
//   sprites/*.png                                 the sprites' pictures and strips
//   masks/*.jpg                                   where the effect layers show
//
// Pictures are painted per pixel from value noise: a sky gradient with a sun glow, clouds on
// a plane seen in perspective, ridges in layers that fade into the haze with distance, and
// water that mirrors all of it with ripples and a glitter path under the sun.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3dx9/dds.h"
#include "tools/demo_sprites.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// ---------------------------------------------------------------------------------------------
// >> colours and noise

struct Rgb {
  float r = 0, g = 0, b = 0;
};
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }
Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
Rgb Mix(Rgb a, Rgb b, float t) { return a * (1 - t) + b * t; }
Rgb Hex(uint32_t rgb) { return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f}; }

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
float Smooth(float edge0, float edge1, float x) {
  float t = Clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}
float Random01(int32_t x, int32_t y, uint32_t seed) { return (Hash(x, y, seed) & 0xFFFFFF) / float(0x1000000); }

float Noise2(float x, float y, uint32_t seed) {
  float fx = std::floor(x), fy = std::floor(y);
  int32_t ix = int32_t(fx), iy = int32_t(fy);
  float tx = x - fx, ty = y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  float a = Random01(ix, iy, seed), b = Random01(ix + 1, iy, seed);
  float c = Random01(ix, iy + 1, seed), d = Random01(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

// Fractal sum of octaves, 0..1.
float Fbm2(float x, float y, uint32_t seed, int octaves, float gain = 0.5f) {
  float sum = 0, amplitude = 0.5f, total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += Noise2(x, y, seed + uint32_t(i) * 101) * amplitude;
    total += amplitude;
    x = x * 2.03f + 17.1f;
    y = y * 2.03f - 9.7f;
    amplitude *= gain;
  }
  return sum / total;
}

// Sharp crests: folded noise, for mountain ridges.
float Ridged(float x, uint32_t seed, int octaves) {
  float sum = 0, amplitude = 0.5f, total = 0;
  for (int i = 0; i < octaves; ++i) {
    float n = 1 - std::fabs(Noise2(x, 0.5f, seed + uint32_t(i) * 31) * 2 - 1);
    sum += n * n * amplitude;
    total += amplitude;
    x *= 2.1f;
    amplitude *= 0.5f;
  }
  return sum / total;
}

// ---------------------------------------------------------------------------------------------
// >> landscapes

struct Layer {
  float base;        // ridge line as a fraction of the height, at the layer's mean
  float amplitude;   // fraction of the height
  float frequency;   // features across the width
  bool ridged;       // mountains rather than hills
  Rgb colour;        // in full light, before haze
  float haze;        // 0 near, 1 lost in the haze
  uint32_t seed;
  float snow = 0;    // depth of the snow caps, 0 for none
  float trees = 0;   // height of tree clumps along the crest, in pixels
  float from = -1;   // the part of the width the layer rises in, as fractions
  float to = 2;
};

struct Landscape {
  Rgb zenith, upper, horizon;   // sky gradient from top to horizon
  float horizonY;               // fraction of the height where sky meets land or water
  float sunX, sunY;             // fraction of width and height
  Rgb sun;                      // colour of the disc and its glow
  float sunRadius;              // pixels
  float glow;                   // strength of the wide glow
  float cloudCover;             // 0 clear .. 1 overcast
  Rgb cloudLit, cloudShade;
  float cloudScale;
  std::vector<Layer> layers;    // back to front
  Rgb haze;                     // colour the distance fades into
  float waterY;                 // fraction of the height, > 1 for no water
  Rgb waterTint;
  bool stars = false;
  float aurora = 0;             // strength, 0 for none
  float auroraPhase = 0;        // moves the curtains from frame to frame
  uint32_t seed = 1;
};

class Painter {
 public:
  explicit Painter(const Landscape& scene) : s_(scene) {
    size_t n = s_.layers.size();
    ground_.assign(n, std::vector<float>(kWidth));
    top_.assign(n, std::vector<float>(kWidth));
    smooth_.assign(n, std::vector<float>(kWidth));
    float hidden = std::min(s_.waterY, 1.0f) * kHeight + 4;
    for (size_t i = 0; i < n; ++i) {
      const Layer& layer = s_.layers[i];
      for (int x = 0; x < kWidth; ++x) {
        float fraction = float(x) / kWidth;
        float u = fraction * layer.frequency;
        float inside = Smooth(layer.from, layer.from + 0.1f, fraction) * Smooth(layer.to, layer.to - 0.1f, fraction);
        auto height = [&](int octaves) {
          float v = layer.ridged ? Ridged(u, layer.seed, octaves) : Fbm2(u, 0.37f, layer.seed, octaves);
          float ridge = (layer.base - layer.amplitude * (v - 0.5f) * 2) * kHeight;
          return hidden + (ridge - hidden) * inside;
        };
        ground_[i][x] = height(7);
        smooth_[i][x] = height(3);
        float clumps = std::sqrt(Smooth(0.42f, 0.58f, Fbm2(fraction * 18, 1.5f, layer.seed + 5, 3)));
        float crowns = 0.35f + 0.65f * Fbm2(fraction * 240, 2.5f, layer.seed + 6, 3);
        top_[i][x] = ground_[i][x] - layer.trees * clumps * crowns * Smooth(0.3f, 0.6f, inside);
      }
    }
  }

  Rgb Pixel(int x, int y) const {
    float waterLine = s_.waterY * kHeight;
    if (y < waterLine) return Land(float(x), float(y));
    // Water: the mirrored scene, displaced by ripples that grow toward the viewer.
    float depth = (y - waterLine) / (kHeight - waterLine + 1);
    float ripple = (Fbm2(x * 0.004f, y * 0.09f / (0.15f + depth), s_.seed + 7, 3) - 0.5f);
    float mirroredY = 2 * waterLine - y + ripple * (4 + 40 * depth);
    float mirroredX = x + ripple * (10 + 60 * depth);
    Rgb reflected = Land(std::clamp(mirroredX, 0.0f, kWidth - 1.0f), std::min(mirroredY, waterLine - 1));
    float fresnel = 0.85f - 0.45f * depth;
    Rgb colour = Mix(s_.waterTint, reflected * Rgb{0.92f, 0.95f, 1.0f}, fresnel);
    // Glitter under the sun: sparkles in a band that widens toward the viewer.
    float sunX = s_.sunX * kWidth;
    if (s_.sunY < s_.waterY) {
      float band = std::exp(-std::pow((x - sunX) / (30 + 260 * depth), 2.0f));
      float sparkle = Fbm2(x * 0.08f, y * 0.6f, s_.seed + 11, 2);
      colour = colour + s_.sun * (band * Smooth(0.55f, 0.8f, sparkle) * 1.1f + band * 0.1f);
    }
    return colour;
  }

 private:
  // The scene above the water line: land layers over the sky.
  Rgb Land(float x, float y) const {
    int column = std::clamp(int(x), 0, kWidth - 1);
    for (size_t i = s_.layers.size(); i-- > 0;)
      if (y >= top_[i][column]) return Ground(i, x, y);
    return Sky(x, y);
  }

  Rgb Ground(size_t i, float x, float y) const {
    const Layer& layer = s_.layers[i];
    int column = std::clamp(int(x), 6, kWidth - 7);
    float below = y - ground_[i][column];
    Rgb colour;
    if (below < 0) {
      // Tree crowns: dark, a little lighter where the sun catches them.
      float leaves = Fbm2(x * 0.15f, y * 0.15f, layer.seed + 8, 3);
      float brightness = Clamp01((layer.colour.r + layer.colour.g + layer.colour.b) * 0.8f);
      colour = Mix(layer.colour, Hex(0x3A5E2C), 0.7f * brightness) * (0.55f + 0.35f * leaves) +
               s_.sun * (0.06f * Smooth(-4, -10, below));
    } else {
      // Slopes that face the sun are lit. Deeper down the slope is averaged over a wider
      // span, so the light and shadow sides part along a soft V under each peak.
      int span = std::clamp(int(4 + below * 0.8f), 4, 400);
      int left = std::max(0, int(x) - span), right = std::min(kWidth - 1, int(x) + span);
      float slope = (smooth_[i][right] - smooth_[i][left]) / float(right - left);
      float towardSun = slope * std::tanh((s_.sunX * kWidth - x) / 150);
      float light = 0.82f + std::clamp(towardSun * 1.4f, -0.32f, 0.32f);
      float strata = Fbm2(x * 0.006f + y * 0.004f, y * 0.02f, layer.seed + 3, 4);
      float grain = Fbm2(x * 0.05f, y * 0.08f, layer.seed + 4, 2);
      light *= (0.78f + 0.4f * strata) * (0.92f + 0.16f * grain);
      light *= 1 - 0.22f * Smooth(0, 260, below);  // the foot of a slope lies in shadow
      colour = layer.colour * light;
      if (layer.snow > 0) {
        float line = layer.snow * kHeight * (0.03f + 0.07f * Fbm2(x * 0.008f, 3.5f, layer.seed + 9, 3));
        float gullies = Fbm2(x * 0.035f, y * 0.008f, layer.seed + 10, 3);
        float snow = Smooth(line * (0.6f + gullies), line * (0.3f + gullies * 0.5f), below);
        colour = Mix(colour, Mix(Rgb{0.95f, 0.96f, 1.0f}, s_.sun, 0.35f) * (light * 1.15f), snow);
      }
      // A rim of light along the crest.
      colour = colour + s_.sun * (0.18f * std::exp(-below / 3.0f) * (1 - layer.haze));
    }
    // Haze: more of it the further the layer, and mist in the valleys.
    float valley = Smooth(0, 0.3f * kHeight, below);
    float haze = Clamp01(layer.haze + (1 - layer.haze) * 0.5f * valley * layer.haze);
    return Mix(colour, HazeAt(x, y), haze);
  }

  Rgb HazeAt(float x, float y) const {
    float d = std::hypot(x - s_.sunX * kWidth, (y - s_.sunY * kHeight) * 1.6f) / kWidth;
    return s_.haze + s_.sun * (0.3f * std::exp(-d * 4));
  }

  Rgb Sky(float x, float y) const {
    float horizon = s_.horizonY * kHeight;
    float t = Clamp01(y / horizon);
    Rgb colour = t < 0.55f ? Mix(s_.zenith, s_.upper, Smooth(0, 0.55f, t)) : Mix(s_.upper, s_.horizon, Smooth(0.55f, 1, t));

    if (s_.stars) {
      int ix = int(x), iy = int(y);
      float star = Random01(ix, iy, s_.seed + 99);
      if (star > 0.9985f) {
        float twinkle = 0.6f + 0.4f * Random01(ix, iy, s_.seed + uint32_t(s_.auroraPhase * 10) + 5);
        colour = colour + Rgb{0.9f, 0.92f, 1.0f} * ((star - 0.9985f) / 0.0015f * twinkle * (1 - t * 0.8f));
      }
    }
    if (s_.aurora > 0) colour = colour + Aurora(x, y, t);

    // The sun behind the clouds: a wide warm glow and a tight halo.
    float dx = x - s_.sunX * kWidth, dy = y - s_.sunY * kHeight;
    float distance = std::sqrt(dx * dx + dy * dy);
    colour = colour + s_.sun * (s_.glow * 0.45f * std::exp(-distance / (kWidth * 0.16f)));
    colour = colour + s_.sun * (s_.glow * 0.5f * std::exp(-distance / (s_.sunRadius * 2.5f)));
    float disc = Smooth(s_.sunRadius + 1.5f, s_.sunRadius - 1.5f, distance);
    colour = Mix(colour, s_.sun * 1.6f + Rgb{0.3f, 0.3f, 0.3f}, disc);

    // Clouds on a plane above: perspective makes them small and flat toward the horizon.
    if (s_.cloudCover > 0 && y < horizon) {
      float above = (horizon - y) / kHeight + 0.02f;
      float depth = 0.12f / above;
      float u = (x - kWidth * 0.5f) / kWidth * depth * s_.cloudScale;
      float v = depth * s_.cloudScale * 1.7f;
      float n = Fbm2(u, v, s_.seed + 21, 6);
      float threshold = 0.68f - 0.3f * s_.cloudCover;
      float density = Smooth(threshold, threshold + 0.14f, n);
      if (density > 0) {
        // Brighter on the side facing the sun: sample toward it.
        float toward = Fbm2(u + (s_.sunX - x / kWidth) * 0.2f, v + (s_.sunY - y / kHeight) * 0.2f, s_.seed + 21, 6);
        float lit = Clamp01(0.6f + (n - toward) * 5);
        float fade = Smooth(0, 0.06f, above - 0.02f);
        float sunNear = std::exp(-distance / (kWidth * 0.12f));
        Rgb cloud = Mix(s_.cloudShade, s_.cloudLit, lit) + s_.sun * (0.6f * sunNear * (1.2f - density));
        colour = Mix(colour, cloud, density * fade * 0.92f);
      }
    }
    return colour;
  }

  // Curtains of green light with a violet fringe above, rippling along their length.
  Rgb Aurora(float x, float y, float t) const {
    Rgb sum;
    for (int band = 0; band < 2; ++band) {
      float u = x / kWidth;
      float centre = (0.28f + band * 0.12f) * kHeight +
                     (Fbm2(u * 2.2f + s_.auroraPhase * 0.35f, band * 3.1f, s_.seed + 40 + band, 4) - 0.5f) * kHeight * 0.45f;
      float below = y - centre;
      float curtain = below > 0 ? std::exp(-below / 60.0f) : std::exp(-below * below / (2 * 160.0f * 160.0f));
      float rays = 0.35f + 0.65f * Fbm2(u * 90 + s_.auroraPhase * 2 + band * 7, y * 0.002f, s_.seed + 50 + band, 3);
      float along = Smooth(0.25f, 0.7f, Fbm2(u * 3 - s_.auroraPhase * 0.2f, band + 0.5f, s_.seed + 60 + band, 3));
      float strength = curtain * rays * along * s_.aurora * (1 - t * 0.3f);
      float violet = Smooth(-40, -220, below);
      sum = sum + Mix(Rgb{0.15f, 0.95f, 0.55f}, Rgb{0.55f, 0.25f, 0.85f}, violet) * strength;
    }
    return sum;
  }

  const Landscape& s_;
  std::vector<std::vector<float>> ground_;  // per layer and column: where the ground starts
  std::vector<std::vector<float>> top_;     // the same with the tree crowns on it
  std::vector<std::vector<float>> smooth_;  // the ground with fewer octaves, for light
};

template <class PixelOf>
bool SavePixels(const PixelOf& pixelOf, const fs::path& path) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 24, SDL_PIXELFORMAT_RGB24);
  if (!surface) return false;
  for (int y = 0; y < kHeight; ++y) {
    auto* row = static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch;
    for (int x = 0; x < kWidth; ++x) {
      Rgb c = pixelOf(x, y);
      // A soft shoulder instead of clipping, a touch of gamma, and dither against banding.
      float dither = (Random01(x, y, 777) - 0.5f) / 255.0f * 1.5f;
      auto channel = [&](float v) {
        if (v > 0.8f) v = 0.8f + 0.2f * (1 - std::exp(-(v - 0.8f) / 0.2f));
        v = std::pow(Clamp01(v), 0.95f) + dither;
        return uint8_t(std::lround(Clamp01(v) * 255));
      };
      row[x * 3 + 0] = channel(c.r);
      row[x * 3 + 1] = channel(c.g);
      row[x * 3 + 2] = channel(c.b);
    }
  }
  bool ok = IMG_SaveJPG(surface, path.string().c_str(), 90) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

bool SavePicture(const Landscape& scene, const fs::path& path) {
  Painter painter(scene);
  return SavePixels([&](int x, int y) { return painter.Pixel(x, y); }, path);
}

Landscape AlpineDawn() {
  Landscape s;
  s.zenith = Hex(0x1B3A6B);
  s.upper = Hex(0x5E7FB0);
  s.horizon = Hex(0xF2B27A);
  s.horizonY = 0.62f;
  s.sunX = 0.68f;
  s.sunY = 0.50f;
  s.sun = Hex(0xFFD2A0);
  s.sunRadius = 26;
  s.glow = 0.8f;
  s.cloudCover = 0.45f;
  s.cloudLit = Hex(0xFFD8C0);
  s.cloudShade = Hex(0x6E6A8C);
  s.cloudScale = 3.0f;
  s.haze = Hex(0xC4AEB8);
  s.layers = {
      {.base = 0.47f, .amplitude = 0.17f, .frequency = 3.0f, .ridged = true, .colour = Hex(0x9A9CC0), .haze = 0.62f, .seed = 11, .snow = 1.0f},
      {.base = 0.55f, .amplitude = 0.13f, .frequency = 4.0f, .ridged = true, .colour = Hex(0x66709A), .haze = 0.42f, .seed = 12, .snow = 0.7f},
      {.base = 0.63f, .amplitude = 0.09f, .frequency = 5.0f, .ridged = true, .colour = Hex(0x3E4C6A), .haze = 0.25f, .seed = 13},
      {.base = 0.71f, .amplitude = 0.04f, .frequency = 5.0f, .ridged = false, .colour = Hex(0x2E4A36), .haze = 0.1f, .seed = 14, .trees = 26},
  };
  s.waterY = 0.76f;
  s.waterTint = Hex(0x1E3346);
  s.seed = 3;
  return s;
}

Landscape RollingHills() {
  Landscape s;
  s.zenith = Hex(0x2F65AD);
  s.upper = Hex(0x6C9FD6);
  s.horizon = Hex(0xE4E6DC);
  s.horizonY = 0.58f;
  s.sunX = 0.78f;
  s.sunY = 0.2f;
  s.sun = Hex(0xFFE2B0);
  s.sunRadius = 28;
  s.glow = 0.45f;
  s.cloudCover = 0.55f;
  s.cloudLit = Hex(0xFFFFFF);
  s.cloudShade = Hex(0x98A6BE);
  s.cloudScale = 2.2f;
  s.haze = Hex(0xC4D4DC);
  s.layers = {
      {.base = 0.53f, .amplitude = 0.06f, .frequency = 2.0f, .ridged = true, .colour = Hex(0x7890A8), .haze = 0.6f, .seed = 21, .snow = 0.5f},
      {.base = 0.60f, .amplitude = 0.07f, .frequency = 3.5f, .ridged = false, .colour = Hex(0x5F8A50), .haze = 0.42f, .seed = 22, .trees = 10},
      {.base = 0.69f, .amplitude = 0.10f, .frequency = 3.0f, .ridged = false, .colour = Hex(0x86A84A), .haze = 0.22f, .seed = 23, .trees = 18},
      {.base = 0.81f, .amplitude = 0.11f, .frequency = 2.4f, .ridged = false, .colour = Hex(0xBDB452), .haze = 0.08f, .seed = 24, .trees = 30},
      {.base = 0.97f, .amplitude = 0.08f, .frequency = 2.0f, .ridged = false, .colour = Hex(0x5E8A30), .haze = 0.0f, .seed = 25, .trees = 70},
  };
  s.waterY = 2;  // no water
  s.waterTint = Hex(0);
  s.seed = 5;
  return s;
}

Landscape SunsetSea() {
  Landscape s;
  s.zenith = Hex(0x2A1E4F);
  s.upper = Hex(0x8E4A78);
  s.horizon = Hex(0xFF9A55);
  s.horizonY = 0.6f;
  s.sunX = 0.5f;
  s.sunY = 0.565f;
  s.sun = Hex(0xFFB060);
  s.sunRadius = 34;
  s.glow = 1.0f;
  s.cloudCover = 0.4f;
  s.cloudLit = Hex(0xFFB088);
  s.cloudShade = Hex(0x5B3A66);
  s.cloudScale = 2.6f;
  s.haze = Hex(0xD88468);
  // A cliff on the left that runs down into the sea.
  s.layers = {{.base = 0.5f, .amplitude = 0.1f, .frequency = 5.0f, .ridged = true, .colour = Hex(0x3A2440),
               .haze = 0.35f, .seed = 31, .trees = 14, .from = -1, .to = 0.3f}};
  s.waterY = 0.6f;
  s.waterTint = Hex(0x2B1D3A);
  s.seed = 7;
  return s;
}

// The hills under a storm: low, heavy clouds and the light of the sun lost behind them.
Landscape StormHills() {
  Landscape s = RollingHills();
  s.zenith = Hex(0x1C2129);
  s.upper = Hex(0x39414E);
  s.horizon = Hex(0x6D7680);
  s.sunX = 0.3f;
  s.sunY = 0.3f;
  s.sun = Hex(0x7E858C);
  s.sunRadius = 0;
  s.glow = 0.15f;
  s.cloudCover = 0.95f;
  s.cloudLit = Hex(0x7A828E);
  s.cloudShade = Hex(0x23272F);
  s.haze = Hex(0x59616A);
  for (Layer& layer : s.layers) {
    layer.colour = layer.colour * 0.45f;
    layer.snow = 0;
  }
  s.seed = 6;
  return s;
}

// Where (u, v), in picture heights, lies in the pond: below 1 inside, 1 on the bank.
float PondInside(float u, float v) {
  float cx = kWidth * 0.5f / kHeight, cy = 0.5f;
  float angle = std::atan2(v - cy, u - cx);
  float radius = 1 + 0.06f * (Fbm2(std::cos(angle) * 3 + 5, std::sin(angle) * 3 + 5, 71, 3) - 0.5f) * 4;
  return std::hypot((u - cx) / (0.82f * radius), (v - cy) / (0.44f * radius));
}

// Masks for the effect layers: white where the effect shows, black elsewhere, soft edges.
Rgb PondMask(int x, int y) {
  float inside = PondInside(float(x) / kHeight, float(y) / kHeight);
  return Rgb{1, 1, 1} * Smooth(1.0f, 0.96f, inside);
}
Rgb LakeMask(int, int y) { return Rgb{1, 1, 1} * Smooth(0.765f, 0.79f, float(y) / kHeight); }
Rgb NightSkyMask(int, int y) { return Rgb{1, 1, 1} * Smooth(0.5f, 0.3f, float(y) / kHeight); }

// A garden pond seen from above: deep water with moving light on the bottom, lily pads,
// and stones along its bank.
Rgb KoiPond(int px, int py) {
  float x = float(px), y = float(py);
  float u = x / kHeight, v = y / kHeight;
  // The bank: an irregular ellipse; stones and moss outside it.
  float inside = PondInside(u, v);
  if (inside > 1) {
    float stones = Fbm2(u * 14, v * 14, 72, 4);
    float cell = Smooth(0.45f, 0.55f, Fbm2(u * 9, v * 9, 73, 2));
    Rgb moss = Mix(Hex(0x3F5A2A), Hex(0x6B7F3A), Fbm2(u * 30, v * 30, 74, 3));
    Rgb stone = Mix(Hex(0x6E6A64), Hex(0xA8A196), stones);
    Rgb c = Mix(moss, stone, cell);
    return c * (0.7f + 0.3f * Smooth(1.0f, 1.08f, inside));  // the rim lies in shade
  }
  float depth = Smooth(1.0f, 0.6f, inside);
  Rgb water = Mix(Hex(0x2D5A52), Hex(0x0E2A2E), depth);
  // Caustics: bright lines where two noise fields cross their middle value.
  float a = Fbm2(u * 7, v * 7, 75, 3), b = Fbm2(u * 7 + 3.1f, v * 7 - 1.7f, 76, 3);
  float caustic = std::exp(-std::fabs(a - b) * 40) * 0.12f * (1 - depth * 0.6f);
  water = water + Rgb{0.6f, 0.8f, 0.7f} * caustic;
  // Lily pads: discs with a notch, and a pink flower on a few.
  const float pads[][3] = {{0.35f, 0.3f, 0.07f}, {0.5f, 0.72f, 0.06f}, {1.2f, 0.25f, 0.08f}, {1.38f, 0.62f, 0.065f},
                           {0.92f, 0.8f, 0.05f}, {1.05f, 0.42f, 0.045f}, {0.62f, 0.42f, 0.04f}};
  for (size_t i = 0; i < std::size(pads); ++i) {
    float dx = u - pads[i][0], dy = v - pads[i][1];
    float r = std::hypot(dx, dy);
    float notch = std::fabs(std::remainder(std::atan2(dy, dx) - float(i), 2 * float(M_PI)));
    if (r < pads[i][2] && notch > 0.25f) {
      float veins = 0.96f + 0.04f * std::cos(std::atan2(dy, dx) * 14);
      Rgb pad = Mix(Hex(0x3E7A2E), Hex(0x6FA04A), r / pads[i][2]) * veins;
      if (i % 3 == 0 && r < pads[i][2] * 0.35f) {
        float petals = 0.6f + 0.4f * std::fabs(std::cos(std::atan2(dy, dx) * 4));
        return Mix(Hex(0xF2A6C4), Hex(0xFFF0F4), petals) * (r < pads[i][2] * 0.08f ? 0.0f : 1.0f) +
               (r < pads[i][2] * 0.08f ? Hex(0xF7D34A) : Rgb{});
      }
      return pad;
    }
    // The pad's shadow on the water, a little offset.
    if (std::hypot(dx - 0.008f, dy - 0.012f) < pads[i][2]) water = water * 0.7f;
  }
  return water;
}

Landscape AuroraNight(int frame) {
  Landscape s;
  s.zenith = Hex(0x040814);
  s.upper = Hex(0x0B1A33);
  s.horizon = Hex(0x1B3A4A);
  s.horizonY = 0.66f;
  s.sunX = 0.8f;  // the moon
  s.sunY = 0.14f;
  s.sun = Hex(0xB8C6E0);
  s.sunRadius = 18;
  s.glow = 0.25f;
  s.cloudCover = 0;
  s.haze = Hex(0x142838);
  s.layers = {
      {.base = 0.55f, .amplitude = 0.14f, .frequency = 3.5f, .ridged = true, .colour = Hex(0x3C4E6A), .haze = 0.5f, .seed = 41, .snow = 0.8f},
      {.base = 0.64f, .amplitude = 0.07f, .frequency = 5.0f, .ridged = true, .colour = Hex(0x1A2436), .haze = 0.2f, .seed = 42, .trees = 20},
  };
  s.waterY = 0.72f;
  s.waterTint = Hex(0x050B14);
  s.stars = true;
  s.aurora = 0.9f;
  s.auroraPhase = float(frame) * 0.6f;
  s.seed = 9;
  return s;
}

// ---------------------------------------------------------------------------------------------
// >> music

constexpr int kRate = 22050;

float MidiToHz(float note) { return 440.0f * std::pow(2.0f, (note - 69) / 12.0f); }

struct Note {
  float beat;
  float length;
  int midi;
};

class Mixer {
 public:
  explicit Mixer(float seconds) : samples_(size_t(seconds * kRate), 0.0f) {}

  // A soft electric-piano tone: a sine with a decaying touch of frequency modulation.
  void Bell(float start, float length, float hz, float volume) {
    Voice(start, length + 1.5f, [&](float t) {
      float envelope = std::min(1.0f, t / 0.01f) * std::exp(-t * 1.6f) * Release(t, length, 1.2f);
      float index = 1.2f * std::exp(-t * 4);
      return volume * envelope * std::sin(2 * float(M_PI) * hz * t + index * std::sin(2 * float(M_PI) * hz * 2 * t));
    });
  }

  // A warm pad: two detuned sines and an octave, slowly swelling.
  void Pad(float start, float length, float hz, float volume) {
    Voice(start, length + 2.0f, [&](float t) {
      float envelope = Smooth(0, 0.9f, t) * Release(t, length, 1.6f);
      float wave = std::sin(2 * float(M_PI) * hz * 0.998f * t) + std::sin(2 * float(M_PI) * hz * 1.002f * t) +
                   0.3f * std::sin(2 * float(M_PI) * hz * 2 * t);
      return volume * envelope * wave * 0.4f;
    });
  }

  void Bass(float start, float length, float hz, float volume) {
    Voice(start, length + 0.5f, [&](float t) {
      float envelope = std::min(1.0f, t / 0.02f) * std::exp(-t * 0.9f) * Release(t, length, 0.3f);
      return volume * envelope * (std::sin(2 * float(M_PI) * hz * t) + 0.25f * std::sin(4 * float(M_PI) * hz * t));
    });
  }

  // A dotted-eighth echo, then fades at both ends and a peak of 0.8.
  std::vector<int16_t> Finish(float beatSeconds) {
    size_t delay = size_t(beatSeconds * 0.75f * kRate);
    for (size_t i = delay; i < samples_.size(); ++i) samples_[i] += samples_[i - delay] * 0.28f;
    float peak = 1e-6f;
    for (float v : samples_) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> out(samples_.size());
    for (size_t i = 0; i < samples_.size(); ++i) {
      float t = float(i) / kRate, end = float(samples_.size()) / kRate;
      float fade = Smooth(0, 0.5f, t) * Smooth(end, end - 4, t);
      out[i] = int16_t(std::lround(samples_[i] / peak * 0.8f * fade * 32767));
    }
    return out;
  }

 private:
  static float Release(float t, float length, float release) { return t < length ? 1 : std::exp(-(t - length) / release * 3); }

  template <class Wave>
  void Voice(float start, float seconds, Wave wave) {
    size_t first = size_t(start * kRate);
    size_t count = size_t(seconds * kRate);
    for (size_t i = 0; i < count && first + i < samples_.size(); ++i) samples_[first + i] += wave(float(i) / kRate);
  }

  std::vector<float> samples_;
};

std::vector<int16_t> EveningSong() {
  constexpr float kBeat = 0.75f;  // 80 beats a minute
  // One chord per bar: its notes for the pad and its root for the bass.
  const std::array<std::array<int, 3>, 16> chords = {{
      {62, 66, 69}, {61, 64, 69}, {62, 66, 71}, {62, 67, 71},  // D A Bm G
      {62, 66, 69}, {61, 64, 69}, {62, 67, 71}, {61, 64, 69},  // D A G A
      {62, 66, 71}, {62, 67, 71}, {62, 66, 69}, {64, 67, 71},  // Bm G D Em
      {62, 67, 71}, {61, 64, 69}, {62, 66, 69}, {62, 66, 69},  // G A D D
  }};
  const std::array<int, 16> roots = {38, 45, 47, 43, 38, 45, 43, 45, 47, 43, 38, 40, 43, 45, 38, 38};
  const std::array<std::vector<Note>, 16> melody = {{
      {{0, 1.5f, 66}, {1.5f, 0.5f, 69}, {2, 2, 74}},
      {{0, 1.5f, 76}, {1.5f, 0.5f, 74}, {2, 1, 73}, {3, 1, 69}},
      {{0, 1.5f, 74}, {1.5f, 0.5f, 73}, {2, 1, 71}, {3, 1, 66}},
      {{0, 2, 67}, {2, 1, 71}, {3, 1, 69}},
      {{0, 1, 66}, {1, 1, 69}, {2, 1, 74}, {3, 1, 78}},
      {{0, 2, 76}, {2, 1, 73}, {3, 1, 76}},
      {{0, 1.5f, 74}, {1.5f, 0.5f, 71}, {2, 1, 71}, {3, 1, 74}},
      {{0, 3, 73}, {3, 1, 69}},
      {{0, 1, 71}, {1, 1, 74}, {2, 1, 78}, {3, 1, 76}},
      {{0, 2, 74}, {2, 1, 71}, {3, 1, 67}},
      {{0, 1.5f, 69}, {1.5f, 0.5f, 66}, {2, 2, 69}},
      {{0, 1, 67}, {1, 1, 71}, {2, 1, 76}, {3, 1, 74}},
      {{0, 1.5f, 71}, {1.5f, 0.5f, 74}, {2, 2, 76}},
      {{0, 1, 76}, {1, 1, 73}, {2, 1, 69}, {3, 1, 76}},
      {{0, 2, 78}, {2, 2, 74}},
      {{0, 4, 74}},
  }};
  const float bar = 4 * kBeat;
  Mixer mixer(16 * bar + 4);
  for (int i = 0; i < 16; ++i) {
    float start = i * bar;
    for (int note : chords[i]) mixer.Pad(start, bar, MidiToHz(float(note - 12)), 0.11f);
    mixer.Bass(start, 2 * kBeat, MidiToHz(float(roots[i])), 0.32f);
    mixer.Bass(start + 2 * kBeat, 2 * kBeat, MidiToHz(float(roots[i])), 0.22f);
    // A quiet arpeggio of the chord in eighths, from the second pass on.
    if (i >= 4)
      for (int step = 0; step < 8; ++step)
        mixer.Bell(start + step * kBeat / 2, kBeat / 2, MidiToHz(float(chords[i][step % 3] + (step >= 4 ? 12 : 0))), 0.05f);
    for (const Note& n : melody[i]) mixer.Bell(start + n.beat * kBeat, n.length * kBeat, MidiToHz(float(n.midi)), 0.3f);
  }
  return mixer.Finish(kBeat);
}

bool SaveWav(const std::vector<int16_t>& samples, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  uint32_t data = uint32_t(samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + data);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(data);
  out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(data));
  return bool(out);
}

// ---------------------------------------------------------------------------------------------
// >> mesh and texture

// A double pyramid, in the X format's text form.
std::string CrystalX() {
  return "xof 0303txt 0032\n"
         "Mesh crystal {\n"
         " 6;\n"
         " 0.0;1.5;0.0;, 1.0;0.0;0.0;, 0.0;0.0;1.0;, -1.0;0.0;0.0;, 0.0;0.0;-1.0;, 0.0;-1.5;0.0;;\n"
         " 8;\n"
         " 3;0,1,2;, 3;0,2,3;, 3;0,3,4;, 3;0,4,1;, 3;5,2,1;, 3;5,3,2;, 3;5,4,3;, 3;5,1,4;;\n"
         " MeshTextureCoords {\n"
         "  6;\n"
         "  0.5;0.0;, 0.0;0.5;, 0.5;0.5;, 1.0;0.5;, 0.5;1.0;, 0.5;1.0;;\n"
         " }\n"
         "}\n";
}

// A leaf for the falling leaves: a fan of triangles round the middle of a pointed oval, its two
// halves folded up a little along the midrib, texture coordinates across the leaf picture.
std::string LeafX() {
  constexpr int kSide = 8;  // outline points on each side
  std::vector<std::array<float, 2>> outline;  // (x, y) in -0.5..0.5, y up; tip first
  for (int i = 0; i <= kSide; ++i) {
    float v = float(i) / kSide;
    outline.push_back({0.36f * std::sin(v * float(M_PI)), 0.5f - v});
  }
  for (int i = kSide - 1; i > 0; --i) outline.push_back({-outline[size_t(i)][0], outline[size_t(i)][1]});
  std::string vertices, faces, uvs;
  auto vertex = [&](float x, float y) {
    char text[96];
    std::snprintf(text, sizeof text, " %.4f;%.4f;%.4f;", x, y, 0.15f * std::fabs(x));
    vertices += std::string(vertices.empty() ? "" : ",\n") + text;
    std::snprintf(text, sizeof text, " %.4f;%.4f;", x + 0.5f, 0.5f - y);
    uvs += std::string(uvs.empty() ? "" : ",\n") + text;
  };
  vertex(0, 0);
  for (const auto& p : outline) vertex(p[0], p[1]);
  const size_t n = outline.size();
  for (size_t i = 0; i < n; ++i) {
    faces += std::string(faces.empty() ? "" : ",\n") + " 3;0," + std::to_string(1 + i) + "," +
             std::to_string(1 + (i + 1) % n) + ";";
  }
  return "xof 0303txt 0032\nMesh leaf {\n " + std::to_string(n + 1) + ";\n" + vertices + ";\n " +
         std::to_string(n) + ";\n" + faces + ";\n MeshTextureCoords {\n  " + std::to_string(n + 1) + ";\n" + uvs +
         ";\n }\n}\n";
}

std::vector<uint8_t> GlowDds() {
  using namespace vellumine::d3dx;
  Image image;
  image.format = PixelFormat::A8R8G8B8;
  ImageLevel level;
  level.width = level.height = 64;
  level.bytes.resize(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      float d = std::hypot(x - 31.5f, y - 31.5f) / 32;
      uint8_t alpha = uint8_t(std::lround(Clamp01(1 - d) * Clamp01(1 - d) * 255));
      uint8_t* texel = &level.bytes[size_t(y * 64 + x) * 4];
      texel[0] = 0xE0;  // B, G, R, A
      texel[1] = 0xF0;
      texel[2] = 0xFF;
      texel[3] = alpha;
    }
  image.levels.push_back(std::move(level));
  return WriteDds(image);
}

bool WriteBytes(const fs::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vellumine-demo-generator OUTDIR\n");
    return 2;
  }
  fs::path out = argv[1];
  std::error_code code;
  for (const char* folder : {"pictures/aurora", "music", "meshes", "textures", "masks"}) fs::create_directories(out / folder, code);

  bool ok = SavePicture(AlpineDawn(), out / "pictures/alpine-dawn.jpg") &&
            SavePicture(RollingHills(), out / "pictures/rolling-hills.jpg") &&
            SavePicture(SunsetSea(), out / "pictures/sunset-sea.jpg") &&
            SavePicture(StormHills(), out / "pictures/storm-hills.jpg") && SavePixels(KoiPond, out / "pictures/koi-pond.jpg") &&
            vellumine::demo::SaveSprites(out / "sprites") && SavePixels(PondMask, out / "masks/koi-pond.jpg") &&
            SavePixels(LakeMask, out / "masks/alpine-lake.jpg") && SavePixels(NightSkyMask, out / "masks/night-sky.jpg");
  for (int frame = 1; ok && frame <= 3; ++frame)
    ok = SavePicture(AuroraNight(frame), out / ("pictures/aurora/frame-" + std::to_string(frame) + ".jpg"));
  if (!ok) {
    std::fprintf(stderr, "vellumine-demo-generator: cannot write the pictures: %s\n", IMG_GetError());
    return 1;
  }
  std::vector<int16_t> song = EveningSong();
  std::string crystal = CrystalX(), leaf = LeafX();
  std::vector<uint8_t> glow = GlowDds();
  if (!SaveWav(song, out / "music/evening-song.wav") ||
      !WriteBytes(out / "meshes/crystal.x", crystal.data(), crystal.size()) ||
      !WriteBytes(out / "meshes/leaf.x", leaf.data(), leaf.size()) ||
      !WriteBytes(out / "textures/glow.dds", glow.data(), glow.size())) {
    std::fprintf(stderr, "vellumine-demo-generator: cannot write into %s\n", out.string().c_str());
    return 1;
  }
  return 0;
}
