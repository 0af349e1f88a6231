#include "objects/bird.h"

#include <cmath>

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_BirdConstructor)
DS_REGISTER_CLASS(DS_BirdConstructor);

void DS_BirdConstructor::UpdateSprite(SpriteState& s) {
  DS_FishConstructor::UpdateSprite(s);
  float& vx = s.motion[3];
  float& vy = s.motion[4];
  // A slow climb or dive becomes a fast dive: the result is positive for either sign.
  if (std::fabs(vy) < 0.7f * maxSpeedY) vy = 0.7f * maxSpeedY + vy * 0.3f / 0.7f;
  if (std::fabs(vx) < 0.7f * maxSpeedX) vx = std::copysign(RandomRange(0.7f * maxSpeedX, maxSpeedX), vx);
}
