#include "objects/god_ray.h"

#include <algorithm>
#include <cmath>

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_GodRayConstructor)
DS_REGISTER_CLASS(DS_GodRayConstructor);

namespace {
constexpr float kPi = 3.1415927410125732f;

// A ray spans the picture's height, so it cannot lie flat: at a multiple of 180 degrees the
// lean per pixel of height would be unbounded (infinite at 360). It is held at that of the
// flattest whole-degree ray, cot 1° ≈ 57.29, which every other angle stays within.
constexpr float kFlattestLean = 57.29f;

float Drift() { return (float(vellumine::Rand()) / 32767.0f) * 20.0f - 10.0f; }
}  // namespace

void DS_GodRayConstructor::InitSprite(SpriteState& s) {
  s.x = RandomRange(PixelLeft(), PixelRight());
  s.motion[3] = Drift();
  s.motion[0] = s.motion[1] = s.motion[2] = s.motion[4] = s.motion[5] = 0.0f;
  s.y = (PixelBottom() - PixelTop()) * 0.5f;
  s.z = 0.0f;
  s.halfWidth = float(spriteSize.value) * 0.5f;
  s.halfHeight = float(PicturePlacement.pictureHeight) * 0.5f;
  // The lean: cot of the angle's supplement, per pixel of height.
  const float angle = float(rayAngle.value);
  const float degrees = rayAngle.value <= 179 ? 180.0f - angle : 360.0f - angle;
  const float t = degrees * 2.0f * kPi / 360.0f;
  s.up = {std::clamp(1.0f / std::tan(t), -kFlattestLean, kFlattestLean), 1.0f, 0.0f};
  s.opacity = RandomRange(0.0f, 1.0f);
}

void DS_GodRayConstructor::UpdateSprite(SpriteState& s) {
  // eventTime restarts even when the draw fails, so each quarter second brings one even chance of
  // a new drift.
  if (clock - s.eventTime > 0.25f) {
    s.eventTime = clock;
    if (vellumine::Rand() % 2 == 1) {
      s.motion[3] = Drift();
      s.motion[4] = 0.0f;
      s.motion[5] = 0.0f;
    }
  }
  s.x = s.x + step * s.motion[3];
  s.y = s.y + step * s.motion[4];
  PulseOpacity(s);
}
