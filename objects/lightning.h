// Flashes that appear at random places, flicker and fade out fast; drawn additively.
#pragma once

#include "document/layout.h"
#include "objects/sprite_prop.h"

// The stored class name is spelt without the "n".
class DS_LightingConstructor : public DS_BaseSpriteProp {
  DS_STORED_CLASS(u"DS_LightingConstructor", 1)

 public:
  DS_LightingConstructor();
  DS_LightingConstructor(const DS_LightingConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  // A dark flash at a random place inside the placement, turned by up to 22.5° either way
  // and mirrored at random.
  void InitSprite(SpriteState& s) override;
  // A dark flash gets a chance to light up once a clock second; a lit one fades in 1 ÷ 6 of
  // a clock second unless it flickers back to full.
  void UpdateSprite(SpriteState& s) override;

  template <class V>
  void Layout(V& v, uint32_t) {
    vellumine::BaseLevel<DS_BaseSpriteProp>(v, *this);
  }
};
