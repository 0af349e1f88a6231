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
    objectRect.Layout(v, {"objectLeft", "objectRight", "objectTop", "objectBottom", "anchorX", "anchorY"},
                      {{"left edge of the picture's bounding box; worked out when it is drawn", "picture pixels"},
                       {"right edge of the picture's bounding box; worked out when it is drawn", "picture pixels"},
                       {"top edge of the picture's bounding box; worked out when it is drawn", "picture pixels"},
                       {"bottom edge of the picture's bounding box; worked out when it is drawn", "picture pixels"},
                       {"x of the point the picture is centred on", "picture pixels"},
                       {"y of the point the picture is centred on", "picture pixels"}});
    v.UInt("rotation", rotation.value);
    v.About("rotation", {"turn of the picture, counter-clockwise", "degrees"});
    if (version < 2) {
      v.Int("flipVertical", flipVertical.value);
      v.About("flipVertical", {"non-zero mirrors every sprite top to bottom"});
      v.Int("flipHorizontal", flipHorizontal.value);
      v.About("flipHorizontal", {"non-zero mirrors every sprite left to right"});
    }
    vellumine::BaseLevel<DS_BaseSpriteProp>(v, *this);
  }
};
