/*
 * Keeps each sprite in one of two states told apart by opacity alone, dark at exactly 0 and lit
 * above it, with eventTime timing both.
 */
#include "objects/lightning.h"

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_LightingConstructor)
DS_REGISTER_CLASS(DS_LightingConstructor);

DS_LightingConstructor::DS_LightingConstructor() {
  blendMode.value = 1;
  reservedFlag = true;
  BindControls();
}

void DS_LightingConstructor::InitSprite(SpriteState& s) {
  SetHalfSizes(s);
  const D3DXVECTOR3 at = RandomPointInsetPlacement(s);
  s.x = at.x;
  s.y = at.y;
  s.z = at.z;
  const float angle = (float(vellumine::Rand()) / 32767.0f) * 0.7853982f - 0.3926991f;
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, angle);
  const D3DXVECTOR3 unitRight{vellumine::Rand() % 2 == 0 ? 1.0f : -1.0f, 0.0f, 0.0f};
  const D3DXVECTOR3 unitUp{0.0f, 1.0f, 0.0f};
  D3DXVec3TransformCoord(&s.right, &unitRight, &turn);
  D3DXVec3TransformCoord(&s.up, &unitUp, &turn);
  s.opacity = 0.0f;
}

void DS_LightingConstructor::UpdateSprite(SpriteState& s) {
  if (s.opacity == 0.0f) {
    if (clock - s.eventTime > 1.0f) {
      s.eventTime = clock;
      if (vellumine::Rand() % 2 == 1) {
        InitSprite(s);
        // InitSprite leaves the sprite dark, so the opacity is set after it.
        s.opacity = 1.0f;
      }
    }
  } else {
    // With small steps, 0.15 clock seconds take 0.9 off a full flash, so the flicker draw comes
    // just before it would go dark.
    s.opacity = s.opacity - step * 6.0f;
    if (clock - s.eventTime > 0.15f) {
      s.eventTime = clock;
      // A flicker: full again at the same place.
      if (vellumine::Rand() % 2 == 1) s.opacity = 1.0f;
    }
  }
  if (s.opacity < 0.0f) {
    // The dark test compares with exactly 0, so an overshoot must be clamped; the new eventTime
    // starts a fresh one-second wait.
    s.opacity = 0.0f;
    s.eventTime = clock;
  }
  SpriteColour(s);
}
