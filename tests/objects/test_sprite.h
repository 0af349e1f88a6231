// A concrete sprite class that adds nothing to the base, registered in this executable only,
// so that the base's birth, clock, storage and drawing can be tested on their own.
#pragma once

#include "document/layout.h"
#include "objects/sprite_prop.h"

namespace vellumine::test {

class TestSprite : public DS_BaseSpriteProp {
  DS_STORED_CLASS(u"TestSprite", 1)

 public:
  TestSprite() { BindControls(); }
  TestSprite(const TestSprite&) = default;
  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }

  // Moves every sprite right by its step so tests see which sprites were updated.
  void UpdateSprite(SpriteState& s) override {
    if (moves) s.x += step;
  }

  bool moves = false;

  template <class V>
  void Layout(V& v, uint32_t) {
    vellumine::BaseLevel<DS_BaseSpriteProp>(v, *this);
  }
};

// The 15-bit generator written out again, for expected values.
struct RandModel {
  uint32_t seed = 1;
  int Next() {
    seed = seed * 214013u + 2531011u;
    return int((seed >> 16) & 0x7FFF);
  }
  float Range(float a, float b) {
    const double u = Next() / 32767.0;
    const float range = b - a;
    const float product = float(u * range);
    return a + product;
  }
};

}  // namespace vellumine::test
