// Fish that keep flying fast: at least 70 % of the largest horizontal speed and a strong
// vertical component.
#pragma once

#include "document/layout.h"
#include "objects/fish.h"

class DS_BirdConstructor : public DS_FishConstructor {
  DS_STORED_CLASS(u"DS_BirdConstructor", 1)

 public:
  DS_BirdConstructor() = default;
  DS_BirdConstructor(const DS_BirdConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  void UpdateSprite(SpriteState& s) override;

  template <class V>
  void Layout(V& v, uint32_t) {
    vellumine::BaseLevel<DS_FishConstructor>(v, *this);
  }
};
