// A population moving in one common direction (dust, bubbles, snow): every sprite travels
// with the flow velocity scaled by its size, plus a sideways part set by its own phase, which
// is drawn again from time to time. Sprites wrap round a placement that spans the picture in
// a direction and bounce off its edges otherwise.
#pragma once

#include "document/layout.h"
#include "objects/sprite_prop.h"

class DS_FlowConstructor : public DS_BaseSpriteProp {
  DS_STORED_CLASS(u"DS_FlowConstructor", 3)

 public:
  DS_FlowConstructor();
  DS_FlowConstructor(const DS_FlowConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  // Binds the direction, which derives the flow vectors from the current flowSpeed.
  void BindControls() override;
  // Phase in motion[5], a random place, then the orientation step.
  void InitSprite(SpriteState& s) override;
  void UpdateSprite(SpriteState& s) override;

  // Half sizes, colour and the axes the alignment asks for.
  void Orient(SpriteState& s);

  MediaParamT<uint32_t> flowDirection{0};  // degrees, counter-clockwise, 0 pointing right
  MediaFloat<uint32_t> spread{0, 3.0f, 0.0f};
  MediaFloat<uint32_t> phaseRate{0, 0.25f, 0.0f};  // chances per clock second
  float flowSpeed = 0.0f;
  // 0 axis-aligned, 1 turned to the flow, 2 mirrored by horizontal, 3 by vertical motion.
  MediaParamT<int> alignMode{0};
  ControlSet<DS_FlowConstructor> controls;
  D3DXVECTOR4 flowVelocity{0, 0, 0, 0};
  D3DXVECTOR4 flowSide{0, 0, 0, 0};
  D3DXMATRIX flowRotation;

  // Version 2 kept a turned-or-not flag; version 1 had no alignment.
  template <class V>
  void Layout(V& v, uint32_t version) {
    v.UInt("flowDirection", flowDirection.value);
    v.About("flowDirection", {"direction of the flow, counter-clockwise: 0 to the right, 90 up, 270 down", "degrees"});
    v.Notifying(&V::UInt, "spread", spread);
    v.About("spread", {"strength of the sideways sway: a sprite drifts across the flow at up to 3 times this many "
                       "picture pixels per second at scale 1 and speed 50"});
    v.Notifying(&V::UInt, "phaseRate", phaseRate);
    v.About("phaseRate", {"how often a sprite may change its sideways drift: a chance every 4 / value seconds at "
                          "speed 50, taken half the time; 0 never"});
    v.Float("flowSpeed", flowSpeed);
    v.About("flowSpeed", {"speed along the flow, in picture pixels per second for a sprite at scale 1 and speed 50"});
    if (version == 2) {
      int32_t turned = alignMode.value;
      v.Int("turned", turned);
      v.About("turned", {"older documents: non-zero turns the sprites along the flow (alignMode 1)"});
      alignMode.value = turned != 0 ? 1 : 0;
    }
    if (version > 2) {
      v.Int("alignMode", alignMode.value);
      v.About("alignMode", {"how the sprites are turned: 0 upright, 1 along the flow, 2 mirrored left to right by "
                            "their horizontal motion, 3 mirrored top to bottom by their vertical motion"});
    }
    vellumine::BaseLevel<DS_BaseSpriteProp>(v, *this);
  }

 private:
  void SetDirection(uint32_t degrees);
};
