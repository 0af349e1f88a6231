// A water surface over the picture: a turning bump map ripples the background along a
// flow direction, lit and tinted.
#pragma once

#include "effects/fx_constructor.h"

class DS_WaterFX : public DS_FX_Constructor {
  DS_STORED_CLASS(u"DS_WaterFX", 1)

 public:
  DS_WaterFX();
  DS_WaterFX(const DS_WaterFX&) = default;

  DS_FX_Constructor* Clone() const override;
  void BindControls() override;
  // Takes the bump map's first frame, then the effect.
  void AttachEffect(IDirect3DTexture9* maskTexture) override;
  void Advance(float time) override;
  void Draw(DS_ABRender& layer) override;

  // The values Draw hands to the effect, from the current fields.
  struct Parameters {
    float p1[3], p2[3], time, direction1[2], direction2[2], shadows, vhalf[3], color[3];
  };
  Parameters Compute() const;
  void ComputeFlowDirection();

  UINTSclaleTo<float> depth{20u, 0.0001f, 0.0f};
  UINTSclaleTo<float> bumpAmount{20u, 0.001f, 0.0f};
  UINTSclaleTo<float> drift{20u, 0.00025f, 0.0f};
  UINTSclaleTo<float> waveScale{20u, 0.0005f, 0.001f};
  MediaParamT<uint32_t> flowAngle{40u};  // degrees
  UINTSclaleTo<float> shadows{0u, 0.01f, 0.0f};
  UINTSclaleTo<float> highlight{0u, 0.1f, 0.0f};
  MediaColor tint{0x00FFFFFFu};  // 0x00BBGGRR
  DS_ImageFileLink bumpMap{u"common_res.dll", 89};
  ComPtr<IDirect3DTexture9> bumpTexture;
  float bumpTransform[4] = {0, 0, 0, 0};  // 2 x 2, row by row
  float flowDirection[4] = {1, 0, 0, 1};
  ControlSet<DS_WaterFX> controls;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Notifying(&V::UInt, "depth", depth);
    v.Notifying(&V::UInt, "bumpAmount", bumpAmount);
    v.Notifying(&V::UInt, "drift", drift);
    v.Notifying(&V::UInt, "waveScale", waveScale);
    v.UInt("flowAngle", flowAngle.value);
    v.Notifying(&V::UInt, "shadows", shadows);
    v.Notifying(&V::UInt, "highlight", highlight);
    v.Colour("tint", tint.value, vellumine::ColourOrder::Xbgr);
    v.Link("bumpMap", bumpMap);
    vellumine::BaseLevel<DS_FX_Constructor>(v, *this);
  }
};
