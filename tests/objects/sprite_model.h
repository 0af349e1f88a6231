// Pieces shared by the independent models of the sprite classes' motion: the picture size,
// the clock, the two draws of a birth, the colour word.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "document/current.h"
#include "tests/objects/test_sprite.h"

namespace vellumine::test {

// Sets the picture size for a test and puts the old one back.
struct PictureOf {
  PictureOf(uint32_t w, uint32_t h) : saved(PicturePlacement) {
    PicturePlacement.pictureWidth = w;
    PicturePlacement.pictureHeight = h;
  }
  ~PictureOf() { PicturePlacement = saved; }
  PicturePlacementRecord saved;
};

// The constructor's clock: speed ÷ 50 of the scene time since the last call, at most 0.2 s.
struct ModelClock {
  uint32_t speed = 50;
  float lastTime = 0, clock = 0, step = 0;
  void Advance(float time) {
    step = float(speed) * 0.02f * std::min(std::fabs(time - lastTime), 0.2f);
    clock += step;
    lastTime = time;
  }
};

// A sprite as the base birth leaves it.
struct ModelBase {
  float scale, hw, hh, ov;
};

inline float Unit(RandModel& r) { return float(r.Next()) / 32767.0f; }

inline void ModelHalves(float scale, float size, float aspect, float& hw, float& hh) {
  const float half = scale * size * 0.5f;
  if (aspect < 1) {
    hw = half;
    hh = half * aspect;
  } else {
    hh = half;
    hw = half / aspect;
  }
}

// The base birth's two draws: scale, then the sign of the opacity velocity.
inline ModelBase ModelBirth(RandModel& r, float scaleMin, float scaleMax, float size, float aspect, float rate) {
  ModelBase b{};
  b.scale = r.Range(scaleMin, scaleMax);
  ModelHalves(b.scale, size, aspect, b.hw, b.hh);
  b.ov = r.Next() % 2 == 0 ? rate : -rate;
  return b;
}

// Alpha = trunc(transparency byte × opacity), colour bytes swapped into ARGB.
inline uint32_t ModelArgb(uint32_t alphaByte, uint32_t colour, float opacity) {
  const uint32_t a = uint32_t(int32_t(float(alphaByte) * opacity)) & 0xFF;
  return (a << 24) | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

}  // namespace vellumine::test
