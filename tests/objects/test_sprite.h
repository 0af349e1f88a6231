// A concrete sprite class that adds nothing to the base, registered in this executable only,
// so that the base's birth, clock, storage and drawing can be tested on their own.
#pragma once

#include "tests/common/rand_model.h"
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

}  // namespace vellumine::test
