// Patches that drift slowly, turn slowly, pulse in opacity and bounce inside the placement.
#pragma once

#include <cstring>

#include "document/layout.h"
#include "objects/sprite_prop.h"

class DS_FogConstructor : public DS_BaseSpriteProp {
  DS_STORED_CLASS(u"DS_FogConstructor", 1)

 public:
  // Half transparent, pulsing between 0.2 and 1.
  DS_FogConstructor();
  DS_FogConstructor(const DS_FogConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  // A random place, drift velocity (motion[3], motion[4]), opacity and spin; the spin's
  // matrix is kept in classData.
  void InitSprite(SpriteState& s) override;
  // Drift, opacity pulse (never reborn), bounce of the centre, one spin step.
  void UpdateSprite(SpriteState& s) override;

  static D3DXMATRIX Spin(const SpriteState& s) {
    D3DXMATRIX m;
    std::memcpy(&m, s.classData, sizeof(m));
    return m;
  }

  float driftSpeedX = 40.0f;  // largest drift speeds, picture pixels per clock second
  float driftSpeedY = 40.0f;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Float("driftSpeedX", driftSpeedX);
    v.About("driftSpeedX", {"largest horizontal drift of a patch, in picture pixels per second at speed 50"});
    v.Float("driftSpeedY", driftSpeedY);
    v.About("driftSpeedY", {"largest vertical drift of a patch, in picture pixels per second at speed 50"});
    vellumine::BaseLevel<DS_BaseSpriteProp>(v, *this);
  }
};
