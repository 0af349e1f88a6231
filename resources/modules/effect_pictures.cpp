// effect-pictures DIR: the pictures the shared module gives the effects, painted here so the
// build needs no image files: the water's bump map, the flame haze's bump map and two
// default patterns (a still lace and a twinkling star field, stored as picture sequences,
// as a pattern named by module item is read).
//
// A bump map holds a surface slope per texel: red and green are x and y of the slope around
// 128 (no slope), blue and alpha are full. Both tile seamlessly, as the effects wrap them.
#include "resources/modules/painting.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vellumine::paint;

// A bump map from a tiling height field over [0, 1)²: the slope by central differences.
SDL_Surface* BumpMap(int size, float strength, const std::function<float(float, float)>& height) {
  std::vector<float> field(size_t(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) field[size_t(y) * size + x] = height(float(x) / size, float(y) / size);
  auto at = [&](int x, int y) { return field[size_t((y + size) % size) * size + size_t((x + size) % size)]; };
  return Paint(size, size, [&](int x, int y, float c[4]) {
    float dx = (at(x + 1, y) - at(x - 1, y)) * 0.5f * size;
    float dy = (at(x, y + 1) - at(x, y - 1)) * 0.5f * size;
    c[0] = 0.5f + 0.5f * std::clamp(-dx * strength, -1.0f, 1.0f);
    c[1] = 0.5f + 0.5f * std::clamp(-dy * strength, -1.0f, 1.0f);
    c[2] = 1.0f;
    c[3] = 1.0f;
  });
}

// Ripples: crossing wave trains of whole periods (so they tile) with noise between them.
float WaterHeight(float u, float v) {
  struct Wave {
    int kx, ky;
    float amplitude, phase;
  } waves[] = {{3, 1, 0.30f, 0.2f}, {-2, 3, 0.25f, 1.7f}, {5, -2, 0.16f, 3.1f}, {1, 6, 0.12f, 0.9f},
               {-7, -3, 0.08f, 2.4f}, {9, 4, 0.05f, 5.0f}};
  float h = 0;
  for (const Wave& w : waves) h += w.amplitude * std::sin(kTwoPi * (w.kx * u + w.ky * v) + w.phase);
  h += 0.35f * TiledNoise(u * 8, v * 8, 8, 1) + 0.15f * TiledNoise(u * 16, v * 16, 16, 2);
  return h * 0.05f;
}

// Heat shimmer: tall, turbulent cells.
float FlameHeight(float u, float v) {
  float h = 0, amplitude = 0.5f;
  int period = 4;
  for (int octave = 0; octave < 4; ++octave) {
    h += amplitude * TiledNoise(u * period * 2, v * period, period, 10 + octave);
    amplitude *= 0.5f;
    period *= 2;
  }
  return h * 0.04f;
}

// Lace: interlocking gold rings on a transparent ground, one ring at the centre and a
// quarter at each corner so the tiles join.
SDL_Surface* Lace(int size) {
  return Paint(size, size, [&](int x, int y, float c[4]) {
    float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
    float line = 0;
    for (auto [cx, cy] : {std::pair{0.5f, 0.5f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}) {
      float d = std::hypot(u - cx, v - cy);
      float ring = std::fabs(d - 0.36f) * size;  // distance to the ring, in texels
      line = std::max(line, std::clamp(2.2f - ring, 0.0f, 1.0f));
      float dot = std::clamp(3.5f - d * size, 0.0f, 1.0f);  // a bead at each centre
      line = std::max(line, dot);
    }
    c[0] = 0.95f, c[1] = 0.80f, c[2] = 0.45f, c[3] = line * 0.9f;
  });
}

// One frame of the star field: four-pointed sparkles whose brightness follows the frame.
SDL_Surface* Stars(int size, int frame, int frames) {
  struct Star {
    float x, y, r, phase;
  } stars[] = {{0.2f, 0.3f, 0.16f, 0.0f}, {0.7f, 0.15f, 0.10f, 0.4f}, {0.55f, 0.7f, 0.20f, 0.7f},
               {0.1f, 0.85f, 0.08f, 0.2f}, {0.88f, 0.55f, 0.12f, 0.9f}};
  return Paint(size, size, [&](int x, int y, float c[4]) {
    float u = (x + 0.5f) / size, v = (y + 0.5f) / size, a = 0;
    for (const Star& s : stars) {
      float bright = 0.55f + 0.45f * std::cos(kTwoPi * (float(frame) / frames + s.phase));
      float dx = std::fabs(u - s.x), dy = std::fabs(v - s.y);
      float arms = std::max(std::clamp(1 - dx / s.r, 0.0f, 1.0f) * std::clamp(1 - dy * 14 / s.r, 0.0f, 1.0f),
                            std::clamp(1 - dy / s.r, 0.0f, 1.0f) * std::clamp(1 - dx * 14 / s.r, 0.0f, 1.0f));
      float core = std::clamp(1 - std::hypot(dx, dy) / (s.r * 0.25f), 0.0f, 1.0f);
      a = std::max(a, std::max(arms * arms, core) * bright);
    }
    c[0] = 1.0f, c[1] = 0.97f, c[2] = 0.85f, c[3] = a;
  });
}

bool SavePng(SDL_Surface* s, const std::string& path) { return vellumine::paint::SavePng(s, path, "effect-pictures"); }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stored form of a picture sequence: the frame times, then the frames as linked files
// (no module, the bytes inline, a file name).
class Sequence {
 public:
  void U32(uint32_t v) { Bytes(&v, 4); }
  void String(const std::string& text) {
    const uint8_t marker[4] = {0xFF, 0xFE, 0xFF, uint8_t(text.size())};
    Bytes(marker, 4);
    for (char c : text) {
      const uint16_t unit = uint16_t(uint8_t(c));
      Bytes(&unit, 2);
    }
  }
  void Frame(const std::vector<uint8_t>& png, const std::string& name) {
    U32(0);      // no resource identifier
    String("");  // no module
    U32(uint32_t(png.size()));
    Bytes(png.data(), png.size());
    String(name);
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  std::vector<uint8_t> out;
};

bool WriteSequence(const std::string& dir, const std::string& name, const std::vector<float>& times,
                   const std::vector<SDL_Surface*>& frames) {
  Sequence seq;
  seq.U32(uint32_t(times.size()));
  for (float t : times) seq.Bytes(&t, 4);
  seq.U32(uint32_t(frames.size()));
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string frameName = name + "_" + std::to_string(i) + ".png";
    if (!SavePng(frames[i], dir + "/" + frameName)) return false;
    seq.Frame(ReadFile(dir + "/" + frameName), frameName);
  }
  std::ofstream out(dir + "/" + name + ".seq", std::ios::binary);
  out.write(reinterpret_cast<const char*>(seq.out.data()), std::streamsize(seq.out.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: effect-pictures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = SavePng(BumpMap(256, 1.6f, WaterHeight), dir + "/water_bump.png");
  ok = SavePng(BumpMap(256, 2.0f, FlameHeight), dir + "/flame_bump.png") && ok;
  ok = WriteSequence(dir, "pattern_lace", {}, {Lace(128)}) && ok;
  std::vector<SDL_Surface*> stars;
  for (int i = 0; i < 6; ++i) stars.push_back(Stars(96, i, 6));
  ok = WriteSequence(dir, "pattern_stars", std::vector<float>(6, 0.15f), stars) && ok;
  return ok ? 0 : 1;
}
