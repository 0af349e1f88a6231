// A flow preset for rain: it falls fast, its drops are turned along the fall and fade in and
// out, reappearing elsewhere after each fade-out.
#pragma once

#include "document/layout.h"
#include "objects/flow.h"

class DS_RainConstructor : public DS_FlowConstructor {
  DS_STORED_CLASS(u"DS_RainConstructor", 1)

 public:
  DS_RainConstructor();
  DS_RainConstructor(const DS_RainConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  // The flow birth, a random opacity, the orientation again and, when turned to the flow,
  // a quarter turn back so a downward drop stays upright.
  void InitSprite(SpriteState& s) override;
  void UpdateSprite(SpriteState& s) override;

  D3DXMATRIX rainTurn;

  template <class V>
  void Layout(V& v, uint32_t) {
    vellumine::BaseLevel<DS_FlowConstructor>(v, *this);
  }
};
