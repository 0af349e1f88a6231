// Three small effect layers: directional waves, the all-over underwater wobble and a
// pulsing, blinking or flickering light.
#pragma once

#include "effects/fx_constructor.h"

class DS_WavesFX : public DS_FX_Constructor {
  DS_STORED_CLASS(u"DS_WavesFX", 1)

 public:
  DS_WavesFX();
  DS_WavesFX(const DS_WavesFX&) = default;

  DS_FX_Constructor* Clone() const override;
  void BindControls() override;
  void Draw(DS_ABRender& layer) override;
  // Travel direction and the direction the picture is pushed, from the angle.
  void ComputeDirections();

  UINTSclaleTo<float> waveAmplitude{50u, 0.00025f, 0.0f};
  UINTSclaleTo<float> waveLength{50u, 0.0005f, 0.001f};
  MediaParamT<uint32_t> waveAngle{0u};  // degrees
  MediaParamT<int> crossWaves{0};
  ControlSet<DS_WavesFX> controls;
  float waveDirection[4] = {1, 0, 0, 1};
  float waveNormal[4] = {0, 1, 0, 1};

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Notifying(&V::UInt, "waveAmplitude", waveAmplitude);
    v.About("waveAmplitude", {"how far the waves push the picture; 0 not at all"});
    v.Notifying(&V::UInt, "waveLength", waveLength);
    v.About("waveLength", {"length of the waves: higher values make longer waves"});
    v.UInt("waveAngle", waveAngle.value);
    v.About("waveAngle", {"direction the waves travel, counter-clockwise: 0 to the right, 90 up", "degrees"});
    v.Int("crossWaves", crossWaves.value);
    v.About("crossWaves", {"0 pushes the picture across the waves' direction of travel, any other value along it"});
    vellumine::BaseLevel<DS_FX_Constructor>(v, *this);
  }
};

// Not registered: only the fake underwater layer holds one, inside its own record.
class DS_UnderwaterFX : public DS_FX_Constructor {
  DS_STORED_CLASS(u"DS_UnderwaterFX", 1)

 public:
  DS_UnderwaterFX();
  DS_UnderwaterFX(const DS_UnderwaterFX&) = default;

  DS_FX_Constructor* Clone() const override { return CloneOf(*this); }
  void Draw(DS_ABRender& layer) override;
  // "frequency" for a picture of the given size.
  std::array<float, 2> Frequency(unsigned width, unsigned height) const;

  UINTSclaleTo<float> wobbleAmplitude{50u, 0.000125f, 0.0f};
  UINTSclaleTo<float> wobbleLength{50u, 0.002f, 0.001f};

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Notifying(&V::UInt, "wobbleAmplitude", wobbleAmplitude);
    v.About("wobbleAmplitude", {"how far the picture wobbles; 0 not at all"});
    v.Notifying(&V::UInt, "wobbleLength", wobbleLength);
    v.About("wobbleLength", {"length of the wobble's waves: higher values make longer, fewer waves"});
    vellumine::BaseLevel<DS_FX_Constructor>(v, *this);
  }
};

class DS_LightFX : public DS_FX_Constructor {
  DS_STORED_CLASS(u"DS_LightFX", 1)

 public:
  DS_LightFX();
  DS_LightFX(const DS_LightFX&) = default;

  DS_FX_Constructor* Clone() const override { return CloneOf(*this); }
  void Draw(DS_ABRender& layer) override;
  // The pulse factor m at effect time t, 0 to 1.
  float PulseFactor(float t) const;
  float Multiplier() const { return intensity.output * PulseFactor(EffectTime()); }

  UINTSclaleTo<float> intensity{40u, 0.01f, 0.0f};
  MediaParamT<int> pulseMode{0};  // 0 pulse, 1 blink, 2 or more flicker

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Notifying(&V::UInt, "intensity", intensity);
    v.About("intensity", {"how strongly the light brightens and warms the picture at its brightest", "percent"});
    v.Int("pulseMode", pulseMode.value);
    v.About("pulseMode", {"how the light changes: 0 pulses smoothly, 1 blinks on and off, 2 or more flickers"});
    vellumine::BaseLevel<DS_FX_Constructor>(v, *this);
  }
};

namespace vellumine {
// Smooth value noise over the integers' hash, and its two octaves.
float ValueNoise(float x);
float FlickerNoise(float x);
}  // namespace vellumine
