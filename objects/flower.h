// A static picture that sways about the middle of its bottom edge, like a flower in the wind.
#pragma once

#include "document/layout.h"
#include "objects/static_object.h"

class DS_FlowerConstructor : public DS_StatObjConstructor {
  DS_STORED_CLASS(u"DS_FlowerConstructor", 1)

 public:
  DS_FlowerConstructor() = default;
  DS_FlowerConstructor(const DS_FlowerConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  // Shears the picture sideways by the sway and moves its centre so that the bottom edge's
  // middle stays put.
  void UpdateSprite(SpriteState& s) override;

  float swayAngle = 1.5f;  // amplitude in degrees

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Float("swayAngle", swayAngle);
    v.About("swayAngle", {"how far the picture sways to either side about the middle of its bottom edge", "degrees"});
    vellumine::BaseLevel<DS_StatObjConstructor>(v, *this);
  }
};
