// A population that wanders: sprites drift with random velocities, turn round once they have
// swum out at the left or right, bounce off the top and bottom, and now and then pick a new
// velocity. The image faces right and is mirrored while a sprite moves left.
#pragma once

#include "document/layout.h"
#include "objects/sprite_prop.h"

class DS_FishConstructor : public DS_BaseSpriteProp {
  DS_STORED_CLASS(u"DS_FishConstructor", 1)

 public:
  DS_FishConstructor() { BindControls(); }
  DS_FishConstructor(const DS_FishConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  // Velocity in motion[3] and motion[4], a random place, facing by the sign of halfWidth.
  void InitSprite(SpriteState& s) override;
  void UpdateSprite(SpriteState& s) override;

  float maxSpeedX = 80.0f;  // picture pixels per clock second
  float maxSpeedY = 50.0f;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Float("maxSpeedX", maxSpeedX);
    v.About("maxSpeedX", {"largest horizontal speed of a sprite, in picture pixels per second at speed 50"});
    v.Float("maxSpeedY", maxSpeedY);
    v.About("maxSpeedY", {"largest vertical speed of a sprite, in picture pixels per second at speed 50"});
    vellumine::BaseLevel<DS_BaseSpriteProp>(v, *this);
  }
};
