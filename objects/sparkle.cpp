/*
 * Ties a sprite's size to its opacity, so each update moves it, pulses it and only then works out
 * the size from the new opacity.
 */
#include "objects/sparkle.h"

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_SparkleConstructor)
DS_REGISTER_CLASS(DS_SparkleConstructor);

DS_SparkleConstructor::DS_SparkleConstructor() {
  reservedFlag = true;
  BindControls();
}

void DS_SparkleConstructor::InitSprite(SpriteState& s) {
  s.motion[3] = (float(vellumine::Rand()) / 32767.0f) * 50.0f - 25.0f;
  s.motion[4] = (float(vellumine::Rand()) / 32767.0f) * 50.0f - 25.0f;
  const D3DXVECTOR3 at = RandomPointInPlacement();
  s.x = at.x;
  s.y = at.y;
  s.opacity = RandomRange(0.0f, 1.0f);
}

void DS_SparkleConstructor::UpdateSprite(SpriteState& s) {
  s.x = s.x + step * s.motion[3];
  s.y = s.y + step * s.motion[4];
  PulseOpacity(s);
  // The image's aspect is not used: a square of side d when dark, 2d when full.
  const float o = s.opacity;
  const float d = s.scale * float(spriteSize.value) * 0.5f;
  s.halfWidth = 0.5f * d * (1.0f + o);
  // Reads the halfWidth just set, so the order matters: with d = 16 and opacity 0.5, halfWidth is
  // 12 and halfHeight is 8 + 0.25 × 12 = 11.
  s.halfHeight = 0.5f * d + 0.5f * o * s.halfWidth;
}
