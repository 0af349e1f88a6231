#include "objects/grass.h"

#include <cmath>

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_GrassConstructor)
DS_REGISTER_CLASS(DS_GrassConstructor);

namespace {
constexpr float kPi = 3.1415927410125732f;
// A blade leans at most this far from upright: at 90 degrees it would lie flat with an
// infinite shear, and its x would carry the infinity into every later phase.
constexpr float kSteepestLean = 89.0f;
}  // namespace

void DS_GrassConstructor::InitSprite(SpriteState& s) {
  s.x = RandomRange(PixelLeft(), PixelRight());
  s.y = PixelBottom() - s.halfHeight;
  s.motion[5] = s.x;
  s.motion[4] = (float(vellumine::Rand()) / 32767.0f) * 1.5707964f;
  s.right = {vellumine::Rand() % 2 == 0 ? 1.0f : -1.0f, 0.0f, 0.0f};
}

void DS_GrassConstructor::UpdateSprite(SpriteState& s) {
  const float width = float(PicturePlacement.pictureWidth);
  // The blade's place in the picture delays its phase: the sway travels as a wave. Without a
  // picture there is nothing for it to travel across.
  const float wave = width > 0.0f ? s.x / width * 2.0f * kPi : 0.0f;
  const float a = std::sin(clock + s.motion[4] + wave);
  float lean = a * swayAngle;
  if (!(std::fabs(lean) <= kSteepestLean)) lean = std::isnan(lean) ? 0.0f : std::copysign(kSteepestLean, lean);
  const float e = 1.0f / std::tan((180.0f - (lean + 90.0f)) * 2.0f * kPi / 360.0f);
  s.up = {e, 1.0f, 0.0f};
  s.x = s.motion[5] - e * s.halfHeight;
}
