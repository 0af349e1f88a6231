// Blades standing on the bottom edge of the placement, swaying in a wind wave that travels
// across the picture.
#pragma once

#include "document/layout.h"
#include "objects/sprite_prop.h"

class DS_GrassConstructor : public DS_BaseSpriteProp {
  DS_STORED_CLASS(u"DS_GrassConstructor", 1)

 public:
  DS_GrassConstructor() { BindControls(); }
  DS_GrassConstructor(const DS_GrassConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  // A random x on the bottom edge (kept in motion[5]), a random phase in motion[4] and a
  // random mirroring.
  void InitSprite(SpriteState& s) override;
  // Shears the blade about the middle of its bottom edge.
  void UpdateSprite(SpriteState& s) override;

  float swayAngle = 3.0f;  // amplitude in degrees

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Float("swayAngle", swayAngle);
    v.About("swayAngle", {"how far each blade sways to either side about the middle of its foot", "degrees"});
    vellumine::BaseLevel<DS_BaseSpriteProp>(v, *this);
  }
};
