// Twinkling points that drift, grow and shrink with their opacity, and reappear elsewhere
// when they fade out.
#pragma once

#include "document/layout.h"
#include "objects/sprite_prop.h"

class DS_SparkleConstructor : public DS_BaseSpriteProp {
  DS_STORED_CLASS(u"DS_SparkleConstructor", 1)

 public:
  DS_SparkleConstructor();
  DS_SparkleConstructor(const DS_SparkleConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  // A random drift of up to 25 pixels a clock second (motion[3], motion[4]), place and
  // opacity.
  void InitSprite(SpriteState& s) override;
  // Drift, the fading of ghosts, and a size that follows the opacity.
  void UpdateSprite(SpriteState& s) override;

  template <class V>
  void Layout(V& v, uint32_t) {
    vellumine::BaseLevel<DS_BaseSpriteProp>(v, *this);
  }
};
