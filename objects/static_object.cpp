/*
 * Places a still picture on an anchor point. Creating the render object clones this object and
 * runs InitSprite on the clone, which turns the sprite's axes and derives the bounding rectangle
 * that the handles and the hit test then use.
 */
#include "objects/static_object.h"

#include <cmath>

#include "document/layout_json.h"
#include "objects/sprite_array.h"

DS_DEFINE_STORED_CLASS(DS_StatObjConstructor)
DS_REGISTER_CLASS(DS_StatObjConstructor);

namespace {
constexpr float kPi = 3.1415927410125732f;
}

DS_StatObjConstructor::DS_StatObjConstructor() {
  objectRect.centerX.value = int(PicturePlacement.pictureWidth / 2);
  objectRect.centerY.value = int(PicturePlacement.pictureHeight / 2);
  D3DXMatrixIdentity(&orientMatrix);
  BindControls();
}

void DS_StatObjConstructor::BindControls() { DS_BaseSpriteProp::BindControls(); }

DS_ABObj* DS_StatObjConstructor::CreateRenderObject() {
  auto* object = static_cast<DS_SpriteArrayObj*>(DS_BaseSpriteProp::CreateRenderObject());
  // The cast above relies on the base creating a DS_SpriteArrayObj.
  object->handleMode = 1;
  return object;
}

QuadTemplate DS_StatObjConstructor::PlacementQuad() const {
  const float l = float(objectRect.left.value), r = float(objectRect.right.value);
  const float t = float(objectRect.top.value), b = float(objectRect.bottom.value);
  return {{{l, b, 1, 0, 1}, {l, t, 1, 0, 0}, {r, b, 1, 1, 1}, {r, t, 1, 1, 0}}};
}

void DS_StatObjConstructor::InitSprite(SpriteState& s) {
  s.x = float(objectRect.centerX.value);
  s.y = float(objectRect.centerY.value);
  SetHalfSizes(s);
  SpriteColour(s);
  // Converted to float before the minus, since negating the unsigned value would wrap.
  D3DXMatrixRotationZ(&orientMatrix, -float(rotation.value) * kPi / 180.0f);
  const D3DXVECTOR3 unitRight{1.0f, 0.0f, 0.0f};
  const D3DXVECTOR3 unitUp{0.0f, 1.0f, 0.0f};
  D3DXVec3TransformCoord(&s.right, &unitRight, &orientMatrix);
  D3DXVec3TransformCoord(&s.up, &unitUp, &orientMatrix);
  // Each half extent of the box sums what both turned axes contribute. At 90 degrees with halves
  // 32 and 16, right is (0, -1) and up is (1, 0), so the box reaches 16 sideways and 32 up and
  // down.
  const float a = std::fabs(s.right.x * s.halfWidth);
  const float b = std::fabs(s.up.x * s.halfHeight);
  const float e = std::fabs(s.up.y * s.halfHeight);
  const float f = std::fabs(s.right.y * s.halfWidth);
  // Stored with their undo controllers, without telling anyone.
  objectRect.left = TruncToInt(s.x - a - b);
  objectRect.right = TruncToInt(s.x + a + b);
  objectRect.top = TruncToInt(s.y - e - f);
  objectRect.bottom = TruncToInt(s.y + e + f);
}
