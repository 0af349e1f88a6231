/*
 * The flow base handles the fall; this adds the opacity pulse and, at birth, the turn of the
 * drops.
 */
#include "objects/rain.h"

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_RainConstructor)
DS_REGISTER_CLASS(DS_RainConstructor);

DS_RainConstructor::DS_RainConstructor() {
  D3DXMatrixRotationZ(&rainTurn, 4.712389f);
  flowSpeed = 2000.0f;
  scaleMin = 0.5f;
  scaleMax = 1.0f;
  alignMode.value = 1;
  // Set last, so the derived vectors use the rain's speed.
  flowDirection.Set(270);
}

void DS_RainConstructor::InitSprite(SpriteState& s) {
  DS_FlowConstructor::InitSprite(s);
  s.opacity = RandomRange(0.0f, 1.0f);
  Orient(s);
  // Orient runs first, so the turn starts from its result. rainTurn is 270° and maps (x, y) to (y,
  // −x): a right of (0, 1) becomes (1, 0).
  if (alignMode.value == 1) {
    const D3DXVECTOR3 right = s.right, up = s.up;
    D3DXVec3TransformCoord(&s.right, &right, &rainTurn);
    D3DXVec3TransformCoord(&s.up, &up, &rainTurn);
  }
}

void DS_RainConstructor::UpdateSprite(SpriteState& s) {
  DS_FlowConstructor::UpdateSprite(s);
  PulseOpacity(s);
}
