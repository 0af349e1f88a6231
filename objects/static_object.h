// A picture placed at a fixed anchor of the slide picture, at a fixed size and rotation: an
// overlay such as a cage, a vase or a signature. Its own rectangle, not the placement,
// says where it is; its sprites do not move.
#pragma once

#include "document/layout.h"
#include "objects/sprite_prop.h"

class DS_StatObjConstructor : public DS_BaseSpriteProp {
  DS_STORED_CLASS(u"DS_StatObjConstructor", 2)

 public:
  // The anchor starts at the middle of the current picture.
  DS_StatObjConstructor();
  DS_StatObjConstructor(const DS_StatObjConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  void BindControls() override;
  // As the base, with corner handles of mode 1.
  DS_ABObj* CreateRenderObject() override;
  // The object's rectangle: (left, bottom), (left, top), (right, bottom), (right, top).
  QuadTemplate PlacementQuad() const override;
  bool HitTest(float x, float y) override { return objectRect.Contains(x, y); }
  // Centred on the anchor, turned by the rotation; the rotated bounding box becomes the
  // object's rectangle.
  void InitSprite(SpriteState& s) override;

  MediaRectangle objectRect;
  MediaParamT<uint32_t> rotation{0};  // degrees, counter-clockwise on the picture
  D3DXMATRIX orientMatrix;           // about z by −rotation, set at every birth

  // Version 1 kept the mirror flags here rather than in the base part.
  template <class V>
  void Layout(V& v, uint32_t version) {
    objectRect.Layout(v, {"objectLeft", "objectRight", "objectTop", "objectBottom", "anchorX", "anchorY"});
    v.UInt("rotation", rotation.value);
    if (version < 2) {
      v.Int("flipVertical", flipVertical.value);
      v.Int("flipHorizontal", flipHorizontal.value);
    }
    vellumine::BaseLevel<DS_BaseSpriteProp>(v, *this);
  }
};
