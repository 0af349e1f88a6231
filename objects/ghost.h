// Wandering sprites that fade in and out and reappear elsewhere after each fade-out.
#pragma once

#include "document/layout.h"
#include "objects/fish.h"

class DS_GhostConstructor : public DS_FishConstructor {
  DS_STORED_CLASS(u"DS_GhostConstructor", 1)

 public:
  // Slower, half transparent, fading at 0.66 a clock second.
  DS_GhostConstructor();
  DS_GhostConstructor(const DS_GhostConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  // The fish birth with a random starting opacity.
  void InitSprite(SpriteState& s) override;
  void UpdateSprite(SpriteState& s) override;

  template <class V>
  void Layout(V& v, uint32_t) {
    vellumine::BaseLevel<DS_FishConstructor>(v, *this);
  }
};
