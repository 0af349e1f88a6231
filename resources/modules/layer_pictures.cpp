// layer-pictures DIR: the pictures the shared module gives the full-screen layers, painted
// here so the build needs no image files: the flame's colour gradient and noise, the glass
// ball's two overlays and its stand, and the lake's ripple bump map.
#include "resources/modules/painting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace vellumine::paint;

// Octaves of tiled noise over [0, 1)², around 0.5.
float Fractal(float u, float v, int period, int seed) {
  float sum = 0, weight = 0, amplitude = 1;
  for (int octave = 0; octave < 4; ++octave) {
    const int p = period << octave;
    sum += amplitude * TiledNoise(u * float(p), v * float(p), p, seed + octave);
    weight += amplitude;
    amplitude *= 0.5f;
  }
  return sum / weight;
}

float Smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

bool Save(int w, int h, const Texel& texel, const std::string& path) {
  return SavePng(Paint(w, h, texel), path, "layer-pictures");
}

// Flame colours down the band: v = 0 at its top (clear air) to 0.95 at its foot (the white
// heart of the fire). The overlay displaces the lookup, so the edges become tongues.
void FlameGradient(int, int y, float c[4]) {
  const float v = (float(y) + 0.5f) / 256.0f;
  const float heat = Smooth(0.3f, 1.0f, v);
  c[0] = Smooth(0.0f, 0.35f, heat) * 0.95f + 0.05f * heat;
  c[1] = Smooth(0.3f, 0.95f, heat) * 0.85f;
  c[2] = Smooth(0.85f, 1.0f, heat) * 0.5f;
  c[3] = Smooth(0.38f, 0.75f, v) * (0.75f + 0.25f * Smooth(0.75f, 0.95f, v));
}

// Three independent tiling noises in red, green and blue, centred on 0.5 (no displacement);
// tall cells, as flames rise.
void FlameNoise(int x, int y, float c[4]) {
  const float u = float(x) / 128.0f, v = float(y) / 128.0f;
  for (int i = 0; i < 3; ++i) {
    const float n = Fractal(u, v, 4, 11 + 7 * i);
    c[i] = std::clamp(0.5f + (n - 0.5f) * 2.2f, 0.0f, 1.0f);
  }
  c[3] = 1.0f;
}

// The ball's quad maps the texture's full square; the glass ends at radius 0.496.
constexpr float kGlassRadius = 0.496f;

// Overlay 1: the window's reflection high on the left and a faint glint low on the right.
void GlassHighlight(int x, int y, float c[4]) {
  const float u = (float(x) + 0.5f) / 512.0f - 0.5f, v = (float(y) + 0.5f) / 512.0f - 0.5f;
  const float r = std::sqrt(u * u + v * v);
  // A soft, tilted ellipse centred up and to the left.
  const float a = 0.6f, ca = std::cos(a), sa = std::sin(a);
  const float eu = ((u + 0.19f) * ca + (v + 0.22f) * sa) / 0.13f, ev = (-(u + 0.19f) * sa + (v + 0.22f) * ca) / 0.07f;
  const float spot = 1.0f - Smooth(0.3f, 1.0f, std::sqrt(eu * eu + ev * ev));
  const float gu = (u - 0.24f) / 0.05f, gv = (v - 0.25f) / 0.03f;
  const float glint = 0.5f * (1.0f - Smooth(0.2f, 1.0f, std::sqrt(gu * gu + gv * gv)));
  // A thin bright crescent along the upper rim.
  const float rim = Smooth(kGlassRadius - 0.03f, kGlassRadius - 0.008f, r) * (1.0f - Smooth(kGlassRadius - 0.006f, kGlassRadius, r));
  const float upper = Smooth(0.1f, -0.35f, v);
  const float alpha = std::max({spot * 0.85f, glint, rim * upper * 0.6f});
  c[0] = c[1] = c[2] = 1.0f;
  c[3] = r < kGlassRadius ? alpha : 0.0f;
}

// Overlay 2: the glass's thickness: the edge darkens and takes a blue-green tint.
void GlassShade(int x, int y, float c[4]) {
  const float u = (float(x) + 0.5f) / 512.0f - 0.5f, v = (float(y) + 0.5f) / 512.0f - 0.5f;
  const float r = std::sqrt(u * u + v * v) / kGlassRadius;
  const float edge = std::pow(std::clamp(r, 0.0f, 1.0f), 6.0f);
  c[0] = 0.05f;
  c[1] = 0.12f;
  c[2] = 0.16f;
  c[3] = r < 1.0f ? 0.7f * edge : 0.0f;
}

// The stand: a turned wooden base, its top rim an ellipse in front of the ball's foot.
void Stand(int x, int y, float c[4]) {
  constexpr int W = 512, H = 206;
  const float u = (float(x) + 0.5f) / float(W) - 0.5f, v = (float(y) + 0.5f) / float(H);
  // Half width grows from the rim (0.34) to the foot (0.49); the rim's ellipse sits at v 0.18.
  const float half = 0.34f + 0.15f * Smooth(0.15f, 0.95f, v);
  const float rimV = 0.18f, rimHalfHeight = 0.1f;
  const float du = u / 0.34f;
  const float rimTop = rimV - rimHalfHeight * std::sqrt(std::max(0.0f, 1.0f - du * du));
  const bool inside = std::fabs(u) < half && v > rimTop && v < 0.97f;
  if (!inside) {
    c[0] = c[1] = c[2] = c[3] = 0.0f;
    return;
  }
  // Wood: rings across, shaded round at the sides, a dark groove and a lighter foot.
  const float grain = 0.5f + 0.5f * std::sin(v * 60.0f + 6.0f * Fractal(u * 0.5f + 0.5f, v, 4, 3));
  const float round = 1.0f - 0.7f * std::pow(std::fabs(u) / half, 3.0f);
  float shade = (0.55f + 0.15f * grain) * round;
  if (std::fabs(v - 0.62f) < 0.03f) shade *= 0.45f;
  if (v < rimV + rimHalfHeight * std::sqrt(std::max(0.0f, 1.0f - du * du)) && std::fabs(u) < 0.34f) shade *= 0.6f;
  c[0] = 0.62f * shade + 0.08f;
  c[1] = 0.36f * shade + 0.04f;
  c[2] = 0.18f * shade + 0.02f;
  c[3] = 1.0f - Smooth(0.95f, 0.97f, v);
}

// The lake's ripples as a bump map: red and green are the slope in x and y around 128.
void LakeBump(int x, int y, float c[4]) {
  constexpr int N = 256;
  auto height = [](int px, int py) {
    const float u = float((px + N) % N) / N, v = float((py + N) % N) / N;
    float h = 0.6f * Fractal(u, v, 8, 21);
    h += 0.12f * std::sin(kTwoPi * (3 * u + 5 * v)) + 0.08f * std::sin(kTwoPi * (-4 * u + 7 * v));
    return h;
  };
  const float dx = (height(x + 1, y) - height(x - 1, y)) * 0.5f * N;
  const float dy = (height(x, y + 1) - height(x, y - 1)) * 0.5f * N;
  // Gentle: at most half the slope range, so the mirror image stays readable.
  c[0] = 0.5f + 0.25f * std::clamp(-dx * 0.1f, -1.0f, 1.0f);
  c[1] = 0.5f + 0.25f * std::clamp(-dy * 0.1f, -1.0f, 1.0f);
  c[2] = 1.0f;
  c[3] = 1.0f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: layer-pictures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = Save(64, 256, FlameGradient, dir + "/flame_gradient.png");
  ok = Save(128, 128, FlameNoise, dir + "/flame_noise.png") && ok;
  ok = Save(512, 512, GlassHighlight, dir + "/glass_highlight.png") && ok;
  ok = Save(512, 512, GlassShade, dir + "/glass_shade.png") && ok;
  ok = Save(512, 206, Stand, dir + "/glass_stand.png") && ok;
  ok = Save(256, 256, LakeBump, dir + "/lake_bump.png") && ok;
  return ok ? 0 : 1;
}
