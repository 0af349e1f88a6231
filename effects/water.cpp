/*
 * Feeds a shader that draws a moving water surface. Advance turns the bump matrix with the
 * effect's clock, and Draw uploads it with the values Compute derives from the fields, doing
 * nothing while effect is null. The flow direction is derived from flowAngle, so it is computed at
 * construction, on cloning and through the notification bound in BindControls. AttachEffect looks
 * up the bump texture before the base class takes over.
 */
#include "effects/water.h"

#include <cmath>

#include "document/current.h"
#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_WaterFX)
DS_REGISTER_CLASS(DS_WaterFX);

namespace {
constexpr float kPi = 3.1415927f;
}

DS_WaterFX::DS_WaterFX() {
  effectFile = DS_HLSLEffectFile(u"common_res.dll", 90);
  speed.scale = 0.02f;
  speed = 50u;
  scale = 30u;
  ComputeFlowDirection();
  BindControls();
}

DS_FX_Constructor* DS_WaterFX::Clone() const {
  DS_WaterFX* copy = CloneOf(*this);
  copy->ComputeFlowDirection();
  return copy;
}

void DS_WaterFX::BindControls() {
  DS_FX_Constructor::BindControls();
  controls.Rebind(this);
  BindNotify(flowAngle, controls, &DS_WaterFX::ComputeFlowDirection);
}

void DS_WaterFX::ComputeFlowDirection() {
  // An angle of 40 degrees gives about (0.766, 0.643); 90 gives (0, 1).
  const float theta = float(flowAngle.value) * kPi / 180.0f;
  D3DXMATRIX rotation;
  D3DXMatrixRotationZ(&rotation, theta);
  const D3DXVECTOR3 unit{1.0f, 0.0f, 0.0f};
  D3DXVECTOR3 turned;
  D3DXVec3TransformCoord(&turned, &unit, &rotation);
  flowDirection[0] = turned.x;
  flowDirection[1] = turned.y;
  flowDirection[2] = turned.z;
  flowDirection[3] = 1.0f;
}

void DS_WaterFX::AttachEffect(IDirect3DTexture9* maskTexture) {
  // Dropped first, so a texture from an earlier call does not survive a missing manager or an
  // image without frames.
  bumpTexture.Reset();
  if (CurrentDocResManager) {
    ImageEntry& entry = CurrentDocResManager->GetImage(bumpMap);
    if (!entry.frames.empty()) bumpTexture = entry.frames.front();
  }
  DS_FX_Constructor::AttachEffect(maskTexture);
}

void DS_WaterFX::Advance(float time) {
  DS_FX_Constructor::Advance(time);
  // The matrix turns 4.5 radians per unit of effect time, one full turn in about 1.4.
  const float phi = EffectTime() * 0.5f * 9.0f;
  const float b = bumpAmount.output;
  bumpTransform[0] = b * std::cos(phi);
  bumpTransform[1] = -b * std::sin(phi);
  bumpTransform[2] = b * std::sin(phi);
  bumpTransform[3] = b * std::cos(phi);
}

DS_WaterFX::Parameters DS_WaterFX::Compute() const {
  Parameters p{};
  const float a = depth.output, c = drift.output, d = waveScale.output;
  const float dx = flowDirection[0], dy = flowDirection[1], g = highlight.output;
  p.p1[0] = a - 1.0f;
  p.p1[1] = -1.0f;
  p.p1[2] = a - 1.0f;
  // With a = 0.002, q is 999 and z0 about 1.03. With a = 0, q is infinite and z0 NaN, which the
  // check below turns into 1.
  const float q = 2.0f / a - 1.0f;
  float z0 = (std::sqrt(q) + q) / (q - 1.0f);
  // Depth 0 (q infinite) tends to 1; depth 1 (q = 1) and beyond grow without bound: the
  // effect gets the limit, or a large finite stand-in.
  if (!std::isfinite(z0)) z0 = q > 1.0f ? 1.0f : 1.0e4f;
  p.p2[0] = 1.0f;
  p.p2[1] = z0;
  p.p2[2] = 1.0f;
  p.time = EffectTime() * 2.0f;
  p.direction1[0] = -dx * 0.5f / d;
  p.direction1[1] = -dy * 0.5f / d;
  p.direction2[0] = -dx * 0.5f * c;
  p.direction2[1] = -dy * 0.5f * c;
  p.shadows = shadows.output;
  // A highlight of 0 leaves (0.447, 0.894, 0); larger values tilt the unit vector towards z.
  D3DXVECTOR3 half{1.0f, 2.0f, g}, normal;
  D3DXVec3Normalize(&normal, &half);
  p.vhalf[0] = normal.x;
  p.vhalf[1] = normal.y;
  p.vhalf[2] = normal.z;
  // Red sits in the lowest byte, and the top byte is ignored.
  p.color[0] = float(tint.value & 0xFF) / 255.0f;
  p.color[1] = float((tint.value >> 8) & 0xFF) / 255.0f;
  p.color[2] = float((tint.value >> 16) & 0xFF) / 255.0f;
  return p;
}

void DS_WaterFX::Draw(DS_ABRender& layer) {
  if (!effect) return;
  const Parameters p = Compute();
  SetTexture("BumpMap", bumpTexture.Get());
  SetFloats("BampTrans", bumpTransform, 4);
  SetFloats("P1", p.p1, 3);
  SetFloats("P2", p.p2, 3);
  SetFloats("Time", &p.time, 1);
  SetFloats("Direction1", p.direction1, 2);
  SetFloats("Direction2", p.direction2, 2);
  SetFloats("Shadows", &p.shadows, 1);
  SetFloats("Vhalf", p.vhalf, 3);
  SetFloats("Color", p.color, 3);
  DrawCommon(layer);
}
