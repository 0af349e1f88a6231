// A water surface over the picture: a turning bump map ripples the background along a
// flow direction, lit and tinted.
#pragma once

#include "effects/fx_constructor.h"

// Holds the settings together with values worked out from them: flowDirection follows flowAngle,
// bumpTexture follows bumpMap, and bumpTransform follows bumpAmount and the effect's time. Layout
// visits only the settings, so the derived members have to be rebuilt.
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
    // p1 and p2 depend on depth alone, direction1 on the flow and waveScale, direction2 on the
    // flow and drift. vhalf has unit length, and color is red, green, blue from 0 to 1.
    float p1[3], p2[3], time, direction1[2], direction2[2], shadows, vhalf[3], color[3];
  };
  // Touches neither the effect nor a device, so it gives its result without either.
  Parameters Compute() const;
  void ComputeFlowDirection();

  // A stored 10000 scales to 1, where the first and third values of p1 become 0 and z0 takes its
  // 1.0e4 limit.
  UINTSclaleTo<float> depth{20u, 0.0001f, 0.0f};
  UINTSclaleTo<float> bumpAmount{20u, 0.001f, 0.0f};
  UINTSclaleTo<float> drift{20u, 0.00025f, 0.0f};
  // Compute divides by this output, so it must not be zero.
  UINTSclaleTo<float> waveScale{20u, 0.0005f, 0.001f};
  MediaParamT<uint32_t> flowAngle{40u};  // degrees
  UINTSclaleTo<float> shadows{0u, 0.01f, 0.0f};
  UINTSclaleTo<float> highlight{0u, 0.1f, 0.0f};
  MediaColor tint{0x00FFFFFFu};  // 0x00BBGGRR
  DS_ImageFileLink bumpMap{u"common_res.dll", 89};
  // Null until AttachEffect finds a frame for bumpMap.
  ComPtr<IDirect3DTexture9> bumpTexture;
  // All zero until the first Advance, which fills it with a rotation scaled by bumpAmount.
  float bumpTransform[4] = {0, 0, 0, 0};  // 2 x 2, row by row
  // Compute reads only the first two values.
  float flowDirection[4] = {1, 0, 0, 1};
  ControlSet<DS_WaterFX> controls;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Notifying(&V::UInt, "depth", depth);
    v.About("depth", {"how deep the water looks: higher values calm the ripples, the far water (top of the "
                      "picture) most; 10000 stills them"});
    v.Notifying(&V::UInt, "bumpAmount", bumpAmount);
    v.About("bumpAmount", {"how strongly the ripples bend the picture; 0 not at all"});
    v.Notifying(&V::UInt, "drift", drift);
    v.About("drift", {"how fast the ripples drift along flowAngle; 0 holds them still"});
    v.Notifying(&V::UInt, "waveScale", waveScale);
    v.About("waveScale", {"length of the swell that runs along flowAngle: higher values make longer waves"});
    v.UInt("flowAngle", flowAngle.value);
    v.About("flowAngle", {"direction the water flows: 0 to the right, 90 down", "degrees"});
    v.Notifying(&V::UInt, "shadows", shadows);
    v.About("shadows",
            {"how dark the slopes of the ripples turn: 0 not at all, 100 the steepest turn black", "percent"});
    v.Notifying(&V::UInt, "highlight", highlight);
    v.About("highlight", {"how bright the glints on the ripples are; 0 none"});
    v.Colour("tint", tint.value, vellumine::ColourOrder::Xbgr);
    v.About("tint", {"colour the water is tinted with; white keeps the picture's colours"});
    v.Link("bumpMap", bumpMap);
    v.About("bumpMap", {"picture whose red and green give the ripples' slopes (128 flat); a path to a picture file "
                        "works"});
    vellumine::BaseLevel<DS_FX_Constructor>(v, *this);
  }
};
