/*
 * Carries each sprite along one shared flow and adds a sideways drift of its own. SetDirection
 * turns the angle into flowVelocity and the unit vector flowSide, which UpdateSprite blends by the
 * phase in motion[5]. motion[0] and motion[1] hold corrections that reverse a velocity component
 * after a bounce. The direction must be bound before sprites move, and InitSprite must run before
 * a sprite's first update.
 */
#include "objects/flow.h"

#include <cmath>

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_FlowConstructor)
DS_REGISTER_CLASS(DS_FlowConstructor);

namespace {
constexpr float kPi = 3.1415927410125732f;
}

DS_FlowConstructor::DS_FlowConstructor() {
  D3DXMatrixIdentity(&flowRotation);
  BindControls();
}

void DS_FlowConstructor::BindControls() {
  DS_BaseSpriteProp::BindControls();
  controls.Rebind(this);
  BindValue(flowDirection, controls, &DS_FlowConstructor::SetDirection);
}

// At 90 degrees and flowSpeed 40 the matrix turns by 270, giving velocity (0, -40), which is up,
// and side (1, 0). The speed is baked into flowVelocity here, so a new flowSpeed needs another
// call.
void DS_FlowConstructor::SetDirection(uint32_t degrees) {
  // Counter-clockwise on a picture whose y runs down is clockwise about z.
  D3DXMatrixRotationZ(&flowRotation, (360.0f - float(degrees)) * kPi / 180.0f);
  const D3DXVECTOR4 along{flowSpeed, 0.0f, 0.0f, 0.0f};
  const D3DXVECTOR4 side{0.0f, 1.0f, 0.0f, 0.0f};
  D3DXVec4Transform(&flowVelocity, &along, &flowRotation);
  D3DXVec4Transform(&flowSide, &side, &flowRotation);
}

void DS_FlowConstructor::Orient(SpriteState& s) {
  SetHalfSizes(s);
  SpriteColour(s);
  const D3DXVECTOR3 unitRight{1.0f, 0.0f, 0.0f};
  const D3DXVECTOR3 unitUp{0.0f, 1.0f, 0.0f};
  // Modes 2 and 3 get their axes in UpdateSprite, where the velocity is known.
  if (alignMode.value == 1) {
    D3DXVec3TransformCoord(&s.right, &unitRight, &flowRotation);
    D3DXVec3TransformCoord(&s.up, &unitUp, &flowRotation);
  } else if (alignMode.value == 0) {
    s.right = unitRight;
    s.up = unitUp;
  }
}

void DS_FlowConstructor::InitSprite(SpriteState& s) {
  s.motion[5] = 2.0f * (float(vellumine::Rand()) / 32767.0f) - 1.0f;
  for (int i = 0; i < 5; ++i) s.motion[i] = 0.0f;
  const D3DXVECTOR3 at = RandomPointInPlacement();
  s.x = at.x;
  s.y = at.y;
  s.z = at.z;
  Orient(s);
}

void DS_FlowConstructor::UpdateSprite(SpriteState& s) {
  const float phase = s.motion[5];
  const float ax = (flowSide.x * phase * spread.output + flowVelocity.x) * s.scale + s.motion[0];
  const float ay = (flowSide.y * phase * spread.output + flowVelocity.y) * s.scale + s.motion[1];
  s.x = s.x + step * ax;
  s.y = s.y + step * ay;
  const float L = PixelLeft(), R = PixelRight(), T = PixelTop(), B = PixelBottom();
  const float hw = s.halfWidth, hh = s.halfHeight;

  // Each axis decides for itself between wrapping and bouncing.
  if (relTop <= 0.0f && relBottom >= 1.0f) {
    if (IsBelowPlacement(s)) {
      // Shifting by the placement's height plus the sprite's keeps the overshoot: with T 0, B 600
      // and hh 10, y 612 becomes -8.
      s.y = s.y + (T - B) - 2.0f * hh;
      s.x = RandomRange(L, R);
    } else if (IsAbovePlacement(s)) {
      s.y = s.y + (B - T) + 2.0f * hh;
      s.x = RandomRange(L, R);
    }
  } else {
    // A reflection lasts only while the velocity it reversed stays the same.
    if (s.motion[1] != 2.0f * ay && s.motion[1] != 0.0f) s.motion[1] = 0.0f;
    if (CrossesBottom(s)) {
      // With ay 30 this stores -60, so the next ay is -30 and the check above finds -60 equal to 2
      // × -30 and keeps it. A bounce at the top adds 60 and restores 30.
      s.motion[1] = s.motion[1] - 2.0f * ay;
      s.y = B - hh - 1.0f;
    } else if (CrossesTop(s)) {
      s.motion[1] = s.motion[1] - 2.0f * ay;
      s.y = T + hh + 1.0f;
    }
  }

  if (relLeft <= 0.0f && relRight >= 1.0f) {
    if (IsLeftOfPlacement(s)) {
      s.x = s.x + (R - L) + 2.0f * hw;
      s.y = RandomRange(T, B);
    } else if (IsRightOfPlacement(s)) {
      s.x = s.x + (L - R) - 2.0f * hw;
      s.y = RandomRange(T, B);
    }
  } else {
    if (s.motion[0] != 2.0f * ax && s.motion[0] != 0.0f) s.motion[0] = 0.0f;
    if (L > s.x - hw) {
      s.motion[0] = s.motion[0] - 2.0f * ax;
      s.x = L + hw + 1.0f;
    } else if (CrossesRight(s)) {
      s.motion[0] = s.motion[0] - 2.0f * ax;
      s.x = R - hw - 1.0f;
    }
  }

  // ax and ay predate this update's bounce, so the mirroring follows one update later.
  if (alignMode.value == 2) {
    s.right = {std::copysign(1.0f, ax), 0.0f, 0.0f};
    s.up = {0.0f, 1.0f, 0.0f};
  } else if (alignMode.value == 3) {
    s.right = {1.0f, 0.0f, 0.0f};
    s.up = {0.0f, std::copysign(1.0f, ay), 0.0f};
  }

  // A rate of 0 gives an infinite period: the phase never changes.
  if (clock - s.eventTime > 1.0f / phaseRate.output) {
    // The time is stored even when the draw fails, so the next chance comes a full period later.
    s.eventTime = clock;
    if (vellumine::Rand() % 2 == 1) s.motion[5] = 2.0f * (float(vellumine::Rand()) / 32767.0f) - 1.0f;
  }
}
