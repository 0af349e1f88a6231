/*
 * Each update derives a blade's lean and centre afresh from the clock and the foot stored at
 * birth, so the shifts do not add up.
 */
#include "objects/grass.h"

#include <cmath>

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_GrassConstructor)
DS_REGISTER_CLASS(DS_GrassConstructor);

namespace {
constexpr float kPi = 3.1415927410125732f;
}

void DS_GrassConstructor::InitSprite(SpriteState& s) {
  s.x = RandomRange(PixelLeft(), PixelRight());
  s.y = PixelBottom() - s.halfHeight;
  s.motion[5] = s.x;
  s.motion[4] = (float(vellumine::Rand()) / 32767.0f) * 1.5707964f;
  s.right = {vellumine::Rand() % 2 == 0 ? 1.0f : -1.0f, 0.0f, 0.0f};
}

void DS_GrassConstructor::UpdateSprite(SpriteState& s) {
  const float width = float(PicturePlacement.pictureWidth);
  // The blade's place in the picture delays its phase: the sway travels as a wave.
  const float a = std::sin(clock + s.motion[4] + s.x / width * 2.0f * kPi);
  // At full sway of 3° the cotangent of 87° gives e = 0.052.
  const float e = 1.0f / std::tan((180.0f - (a * swayAngle + 90.0f)) * 2.0f * kPi / 360.0f);
  s.up = {e, 1.0f, 0.0f};
  // Moving the centre against the lean keeps the foot at motion[5]: with halfHeight 100 that is
  // 5.2 pixels.
  s.x = s.motion[5] - e * s.halfHeight;
}
