// The flame layer: a band of flames over the lower part of the picture, drawn by an assembly
// shader pair that distorts a flame gradient by three scrolling noise layers, and a heat haze
// that shows the whole finished frame once more through a scrolling bump map.
#pragma once

#include "layers/light_2d.h"

// The haze pass: the finished frame on a picture-sized quad through effect 63.
struct HazeDistortion {
  HazeDistortion();
  // Picture-sized quad for a picture of w x h; aspect := h / w.
  void Layout(float w, float h);

  DS_SimpleMesh<TexVertex3D> quad;
  DS_ImageFileLink bumpLink{u"common_res.dll", 62};
  DS_HLSLEffectFile effectLink{u"common_res.dll", 63};
  MediaSpeedParam speed{50u, 0.001f, 0.0f};
  UINTSclaleTo<float> strength{25u, 0.002f, 0.0f};
  UINTSclaleTo<float> bumpScale{88u, -0.009f, 1.0f};
  ComPtr<ID3DXEffect> effect;
  ComPtr<IDirect3DTexture9> bump;
  float aspect = 1.0f;
};

class DS_FlameLight : public DS_2D_Light {
  DS_STORED_CLASS(u"DS_FlameLight", 1)

 public:
  DS_FlameLight();
  ~DS_FlameLight() override;

  void CreateDeviceObjects() override;
  void RestoreDeviceObjects() override;
  void FinishFrame() override;
  void DrawBackground() override;
  void Update(float time) override;
  bool NeedsOffscreen() override { return distortionOn.value == 1; }
  bool MovesByItself() const override { return true; }
  void OnPictureChanged() override;

  // The band for a picture of w x h: bottom h (1 + 0.005 flameBase), top 0.65 h above it.
  void LayOutFlameQuad(float w, float h);
  float FlameTime() const { return flameSpeed.phase; }

  MediaParamT<int> overlayOn{1};
  MediaParamT<int> distortionOn{1};
  MediaParamT<uint32_t> flameBase{0u};
  MediaSpeedParam flameSpeed{50u, 0.02f, 0.0f};
  DS_SimpleMesh<TexVertex3D> flameQuad;
  ComPtr<IDirect3DTexture9> flameGradient;
  DS_ImageFileLink flameGradientLink{u"common_res.dll", 7};
  DS_ImageFileLink noiseLink{u"common_res.dll", 8};
  ComPtr<IDirect3DTexture9> noise;
  HazeDistortion haze;
  ComPtr<IDirect3DVertexShader9> vertexShader;
  ComPtr<IDirect3DVertexDeclaration9> vertexDeclaration;
  ComPtr<IDirect3DPixelShader9> pixelShader;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Int("overlayOn", overlayOn.value);
    v.About("overlayOn", {"non-zero draws the flames over the picture's foot"});
    v.Int("distortionOn", distortionOn.value);
    v.About("distortionOn", {"1 shows the finished frame through a heat haze, 0 leaves it out"});
    v.UInt("flameBase", flameBase.value);
    v.About("flameBase", {"moves the flames down: 0 puts their foot on the picture's foot, each unit lowers them by "
                          "0.5 percent of the picture's height"});
    v.Notifying(&V::UInt, "flameSpeed", flameSpeed);
    v.About("flameSpeed", {"how fast the flames move: 50 is normal, 0 stops them"});
    v.Link("hazeBump", haze.bumpLink);
    v.About("hazeBump", {"picture whose red and green bend the haze (128 flat); a path to a picture file works"});
    v.Link("hazeEffect", haze.effectLink);
    v.About("hazeEffect", {"the effect file that draws the haze; a path to an effect file works"});
    v.Notifying(&V::UInt, "hazeSpeed", haze.speed);
    v.About("hazeSpeed", {"how fast the haze drifts: 50 is normal, 0 stops it"});
    v.Notifying(&V::UInt, "hazeStrength", haze.strength);
    v.About("hazeStrength", {"how strongly the haze bends the frame; 0 not at all"});
    v.Notifying(&V::UInt, "hazeBumpScale", haze.bumpScale);
    v.About("hazeBumpScale", {"size of the haze's ripples: higher values make them larger"});
    v.Link("flameGradient", flameGradientLink);
    v.About("flameGradient", {"picture the flames take their colours from; a path to a picture file works"});
    v.Link("noise", noiseLink);
    v.About("noise", {"noise picture that makes the flames flicker; a path to a picture file works"});
    vellumine::BaseLevel<DS_2D_Light>(v, *this);
  }

 private:
  void SetShaderConstants();
};

namespace vellumine {
// The overlay's shader texts, as they are assembled.
extern const char kFlameVertexShader[];
extern const char kFlamePixelShader[];
}  // namespace vellumine
