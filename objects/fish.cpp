#include "objects/fish.h"

#include <cmath>

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_FishConstructor)
DS_REGISTER_CLASS(DS_FishConstructor);

void DS_FishConstructor::InitSprite(SpriteState& s) {
  s.motion[3] = RandomRange(-maxSpeedX, maxSpeedX);
  s.motion[4] = RandomRange(-maxSpeedY, maxSpeedY);
  s.motion[0] = s.motion[1] = s.motion[2] = s.motion[5] = 0.0f;
  const D3DXVECTOR3 at = RandomPointInPlacement();
  s.x = at.x;
  s.y = at.y;
  s.z = at.z;
  SetHalfSizes(s);
  SpriteColour(s);
  if (s.motion[3] < 0.0f) s.halfWidth = -s.halfWidth;
}

void DS_FishConstructor::UpdateSprite(SpriteState& s) {
  float& vx = s.motion[3];
  float& vy = s.motion[4];
  s.x = s.x + step * vx;
  s.y = s.y + step * vy;
  // Turning only once the sprite is wholly outside keeps it from flickering at the edge.
  if (IsLeftOfPlacement(s)) {
    vx = std::fabs(vx);
    s.halfWidth = std::fabs(s.halfWidth);
  } else if (IsRightOfPlacement(s)) {
    vx = -std::fabs(vx);
    s.halfWidth = -std::fabs(s.halfWidth);
  }
  if (CrossesTop(s)) {
    vy = std::fabs(vy);
  } else if (CrossesBottom(s)) {
    vy = -std::fabs(vy);
  }
  // Checked by scene time, so a slow population still changes its mind every second.
  if (lastTime - s.eventTime > 1.0f) {
    s.eventTime = lastTime;
    if (vellumine::Rand() % 2 == 1) {
      // The old sign keeps the facing, so halfWidth stays as it is.
      vx = std::copysign(RandomRange(-maxSpeedX, maxSpeedX), vx);
      vy = RandomRange(-maxSpeedY, maxSpeedY);
      s.motion[5] = 0.0f;
    }
  }
}
