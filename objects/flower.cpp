#include "objects/flower.h"

#include <cmath>

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_FlowerConstructor)
DS_REGISTER_CLASS(DS_FlowerConstructor);

namespace {
constexpr float kPi = 3.1415927410125732f;
}

void DS_FlowerConstructor::UpdateSprite(SpriteState& s) {
  // motion[4] is 0 for every sprite: all sprites of one flower sway together.
  const float sway = std::sin(clock + s.motion[4]) * swayAngle;
  // 1 ÷ tan of the complement: tan of the sway angle.
  const float t = (180.0f - (sway + 90.0f)) * 2.0f * kPi / 360.0f;
  const float e = 1.0f / std::tan(t);
  const D3DXVECTOR3 sheared{e, 1.0f, 0.0f};
  D3DXVec3TransformCoord(&s.up, &sheared, &orientMatrix);
  s.x = float(objectRect.centerX.value) - s.right.x * s.halfHeight * e;
  s.y = float(objectRect.centerY.value) - s.right.y * s.halfHeight * e;
}
