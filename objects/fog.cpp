/*
 * Moves, fades and turns each patch by values drawn once in InitSprite. UpdateSprite reads the
 * drift from motion and the rotation from classData, then refreshes the colour last, after the
 * opacity has changed.
 */
#include "objects/fog.h"

#include <cmath>

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_FogConstructor)
DS_REGISTER_CLASS(DS_FogConstructor);

// The matrix is copied bytewise into classData and back, so both must have the same size.
static_assert(sizeof(D3DXMATRIX) == sizeof(SpriteState::classData));

DS_FogConstructor::DS_FogConstructor() {
  opacityMin = 0.2f;
  opacityMax = 1.0f;
  transparency.value = 50;
  transparency.OnChanged(nullptr);
  BindControls();
}

void DS_FogConstructor::InitSprite(SpriteState& s) {
  const D3DXVECTOR3 at = RandomPointInPlacement();
  s.x = at.x;
  s.y = at.y;
  s.motion[3] = RandomRange(-driftSpeedX, driftSpeedX);
  s.motion[4] = RandomRange(-driftSpeedY, driftSpeedY);
  s.opacity = RandomRange(0.0f, 1.0f);
  D3DXMATRIX spin;
  // The angle lies between -0.004 and 0.004 radians per update.
  D3DXMatrixRotationZ(&spin, (float(vellumine::Rand()) / 32767.0f) * 0.008f - 0.004f);
  std::memcpy(s.classData, &spin, sizeof(spin));
}

void DS_FogConstructor::UpdateSprite(SpriteState& s) {
  float& vx = s.motion[3];
  float& vy = s.motion[4];
  s.x = s.x + step * vx;
  s.y = s.y + step * vy;
  s.opacity = s.opacity + step * s.opacityVelocity;
  if (s.opacity < opacityMin) {
    s.opacity = opacityMin;
    s.opacityVelocity = -s.opacityVelocity;
  } else if (s.opacity > opacityMax) {
    s.opacity = opacityMax;
    s.opacityVelocity = -s.opacityVelocity;
  }
  // Each test in turn: the centre point bounces.
  if (PixelBottom() < s.y) vy = -std::fabs(vy);
  // Setting the sign instead of flipping it keeps a centre that is still outside on the next
  // update heading inward.
  if (PixelTop() > s.y) vy = std::fabs(vy);
  if (PixelLeft() > s.x) vx = std::fabs(vx);
  if (PixelRight() < s.x) vx = -std::fabs(vx);
  // One turn an update, whatever the speed.
  const D3DXMATRIX spin = Spin(s);
  const D3DXVECTOR3 right = s.right, up = s.up;
  D3DXVec3TransformCoord(&s.right, &right, &spin);
  D3DXVec3TransformCoord(&s.up, &up, &spin);
  SpriteColour(s);
}
