/*
 * Drives three shader effects whose motion comes from the effect's clock: each Draw returns early
 * without an effect, works out a few floats, uploads them and ends in DrawCommon. The waves keep
 * two direction vectors that are recomputed when their angle or push mode changes, while the
 * wobble and the light derive everything at draw time. The light's flicker mode uses the value
 * noise defined here.
 */
#include "effects/waves_light.h"

#include <cmath>
#include <cstdint>

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_WavesFX)
DS_REGISTER_CLASS(DS_WavesFX);
DS_DEFINE_STORED_CLASS(DS_UnderwaterFX)
DS_DEFINE_STORED_CLASS(DS_LightFX)
DS_REGISTER_CLASS(DS_LightFX);

namespace {
constexpr float kPi = 3.1415927f;

// The integer hash of the noise, in 32-bit wrap-around arithmetic.
float Hash(int32_t i) {
  uint32_t n = uint32_t(i);
  n = n ^ (n << 13);
  // The mask keeps 31 bits, so dividing by 2^30 gives 0 to 2 and the result lies in -1 to 1. For i
  // = 0, v is 1376312589 and the hash about -0.28.
  const uint32_t v = (n * (n * n * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
  return 1.0f - float(v) / 1073741824.0f;
}
}  // namespace

namespace vellumine {

// The range test is written negated so that NaN takes the early return too.
float ValueNoise(float x) {
  // Truncation of a value outside the integers' range is undefined; such times give 0.
  if (!(std::fabs(x) < 2147483520.0f)) return 0.0f;
  const int32_t i = int32_t(x);
  const float f = x - float(i);
  // Cosine easing: f = 0.25 gives w of about 0.15 and f = 0.5 gives 0.5. The slope is flat at both
  // ends, so neighbouring cells join without a kink.
  const float w = (1.0f - std::cos(f * kPi)) * 0.5f;
  return Hash(i) * (1.0f - w) + Hash(int32_t(uint32_t(i) + 1u)) * w;
}

// The second octave runs twice as fast at half the strength.
float FlickerNoise(float x) { return ValueNoise(x / 75.0f) + 0.5f * ValueNoise(2.0f * x / 75.0f); }

}  // namespace vellumine

// ---- waves ----

DS_WavesFX::DS_WavesFX() {
  effectFile = DS_HLSLEffectFile(u"common_res.dll", 77);
  speed = 25u;
  ComputeDirections();
  BindControls();
}

DS_FX_Constructor* DS_WavesFX::Clone() const {
  DS_WavesFX* copy = CloneOf(*this);
  copy->ComputeDirections();
  return copy;
}

void DS_WavesFX::BindControls() {
  DS_FX_Constructor::BindControls();
  controls.Rebind(this);
  BindNotify(waveAngle, controls, &DS_WavesFX::ComputeDirections);
  BindNotify(crossWaves, controls, &DS_WavesFX::ComputeDirections);
}

void DS_WavesFX::ComputeDirections() {
  // Subtracting in double keeps angles above 360 from wrapping as unsigned. An angle of 90 becomes
  // 270 degrees and turns (1, 0) into (0, -1).
  const float theta = float(360.0 - double(waveAngle.value)) * kPi / 180.0f;
  D3DXMATRIX rotation;
  D3DXMatrixRotationZ(&rotation, theta);
  auto turn = [&](float x, float y, float* out) {
    const D3DXVECTOR3 v{x, y, 0.0f};
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &v, &rotation);
    out[0] = r.x;
    out[1] = r.y;
    out[2] = r.z;
    out[3] = 1.0f;
  };
  turn(1.0f, 0.0f, waveDirection);
  // In the other case the vector equals the negated travel direction that Draw sends.
  if (crossWaves.value == 0) turn(0.0f, 1.0f, waveNormal);
  else turn(-1.0f, 0.0f, waveNormal);
}

void DS_WavesFX::Draw(DS_ABRender& layer) {
  if (!effect) return;
  const float direction[2] = {-waveDirection[0], -waveDirection[1]};
  const float normal[2] = {waveNormal[0], waveNormal[1]};
  const float frequency = 1.0f / waveLength.output;
  const float amplitude = waveAmplitude.output;
  const float time = EffectTime() * 0.08f;
  SetFloats("direction", direction, 2);
  SetFloats("direction_n", normal, 2);
  SetFloats("frequency", &frequency, 1);
  SetFloats("amplitude", &amplitude, 1);
  SetFloats("time", &time, 1);
  DrawCommon(layer);
}

// ---- underwater ----

DS_UnderwaterFX::DS_UnderwaterFX() {
  effectFile = DS_HLSLEffectFile(u"common_res.dll", 88);
  speed = 25u;
  BindControls();
}

std::array<float, 2> DS_UnderwaterFX::Frequency(unsigned width, unsigned height) const {
  const float w = float(width), h = float(height), l = wobbleLength.output;
  // A 1600 x 800 picture with l = 0.1 gives {20, 10}, which is 80 pixels per wave on both axes.
  // The height must not be zero.
  return {w / h / l, 1.0f / l};
}

void DS_UnderwaterFX::Draw(DS_ABRender& layer) {
  if (!effect) return;
  const std::array<float, 2> frequency = Frequency(layer.PictureWidth(), layer.PictureHeight());
  const float amplitude = wobbleAmplitude.output;
  const float time = EffectTime() * 0.08f;
  SetFloats("frequency", frequency.data(), 2);
  SetFloats("amplitude", &amplitude, 1);
  SetFloats("time", &time, 1);
  DrawCommon(layer);
}

// ---- light ----

DS_LightFX::DS_LightFX() {
  effectFile = DS_HLSLEffectFile(u"common_res.dll", 76);
  speed = 40u;
  BindControls();
}

float DS_LightFX::PulseFactor(float t) const {
  if (pulseMode.value >= 2) return (vellumine::FlickerNoise(10.0f * t) + 1.0f) * 0.5f;
  // One pulse takes about 31.4 units of t.
  float m = (std::sin(0.2f * t) + 1.0f) * 0.5f;
  // Exactly 0.5 counts as off, so a blinking light is dark at t = 0.
  if (pulseMode.value == 1) m = m > 0.5f ? 1.0f : 0.0f;
  return m;
}

void DS_LightFX::Draw(DS_ABRender& layer) {
  if (!effect) return;
  const float multiplier = Multiplier();
  SetFloats("multiplier", &multiplier, 1);
  DrawCommon(layer);
}
