// Tilted rays of light spanning the picture's height that drift sideways and pulse.
#pragma once

#include "document/layout.h"
#include "objects/sprite_prop.h"

class DS_GodRayConstructor : public DS_BaseSpriteProp {
  DS_STORED_CLASS(u"DS_GodRayConstructor", 1)

 public:
  DS_GodRayConstructor() { BindControls(); }
  DS_GodRayConstructor(const DS_GodRayConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  // A ray at a random x, a picture high, leaning by the ray angle, with a random sideways
  // drift (motion[3]) and opacity.
  void InitSprite(SpriteState& s) override;
  // A new drift now and then, the drift, and the fading of ghosts.
  void UpdateSprite(SpriteState& s) override;

  MediaParamT<uint32_t> rayAngle{80};  // degrees, 90 vertical

  template <class V>
  void Layout(V& v, uint32_t) {
    v.UInt("rayAngle", rayAngle.value);
    v.About("rayAngle", {"how the rays lean: 90 upright", "degrees"});
    vellumine::BaseLevel<DS_BaseSpriteProp>(v, *this);
  }
};
