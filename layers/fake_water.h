// Water without a simulation: a lake that mirrors the band above the horizon through a
// rotating bump map, and the underwater layer that shows the finished frame through the
// underwater wobble.
#pragma once

#include "effects/waves_light.h"
#include "layers/light_2d.h"
#include "layers/two_set_mesh.h"

// Position, bump-map coordinates, mirror coordinates.
using LakeVertex = TwoSetVertex3D;

class FakeLake2D : public DS_2D_Light {
  DS_STORED_CLASS(u"FakeLake2D", 2)

 public:
  FakeLake2D();
  ~FakeLake2D() override;

  void CreateDeviceObjects() override;
  void RestoreDeviceObjects() override;
  void DrawBackground() override;
  void Update(float time) override;
  bool MovesByItself() const override { return true; }
  void OnPictureChanged() override;

  // Lake, tint and shore quads from the picture size and the horizon. A horizon at or below
  // the picture's foot (value 100 and more) leaves no lake.
  void LayOutLake();
  bool HasLake() const { return lakeVisible; }
  // Side of the mirror texture: 128 << reflectionSize, the size kept within 0 to 4.
  unsigned MirrorSize() const;
  // The mirror texture resampled from the picture.
  void BuildMirror();

  MediaSpeedParam rippleSpeed{50u, 0.02f, 0.0f};
  UINTSclaleTo<float> bumpTiling{100u, 0.01f, 0.0f};
  UINTSclaleTo<float> horizon{25u, -0.005f, 0.5f};
  UINTSclaleTo<float> bumpShade{100u, 0.01f, 0.0f};
  UINTSclaleTo<float> tintAlpha{31u, 0.008f, 0.0f};
  UINTSclaleTo<float> tintFade{58u, 0.01f, 0.0f};
  MediaParamT<uint32_t> bumpRelief{25u};
  MediaParamT<uint32_t> shoreBand{7u};
  MediaParamT<int> reflectionSize{1};
  MediaColor tint{0x00408000u};
  ComPtr<IDirect3DTexture9> mirror;
  DS_SimpleMesh<ColourVertex3D> tintQuad;
  DS_SimpleMesh<ColourVertex3D> shoreQuad;
  float bumpEnv[4] = {0, 0, 0, 0};
  DS_SimpleMesh<LakeVertex> lakeMesh;
  ds_string bumpId;  // braced GUID text, kept as stored
  ds_string bumpName;
  bool bumpFlag = true;
  ComPtr<IDirect3DTexture9> bump;
  bool lakeVisible = false;

  template <class V>
  void Layout(V& v, uint32_t version) {
    if (version > 1) {
      v.Notifying(&V::UInt, "bumpTiling", bumpTiling);
      v.Notifying(&V::UInt, "rippleSpeed", rippleSpeed);
      v.Notifying(&V::UInt, "horizon", horizon);
      v.Notifying(&V::UInt, "bumpShade", bumpShade);
      v.Notifying(&V::UInt, "tintAlpha", tintAlpha);
      v.Notifying(&V::UInt, "tintFade", tintFade);
      v.UInt("bumpRelief", bumpRelief.value);
      v.UInt("shoreBand", shoreBand.value);
      v.Int("reflectionSize", reflectionSize.value);
      v.Colour("tint", tint.value, vellumine::ColourOrder::Xbgr);
    }
    v.String("bumpId", bumpId);
    v.String("bumpName", bumpName);
    v.Bool("bumpFlag", bumpFlag);
    vellumine::BaseLevel<DS_2D_Light>(v, *this);
  }

 private:
  void SetLakeStages();
};

class FakeUndervater : public DS_2D_Light {
  DS_STORED_CLASS(u"FakeUndervater", 2)

 public:
  FakeUndervater();
  ~FakeUndervater() override;

  void CreateDeviceObjects() override;
  void FinishFrame() override;
  void Update(float time) override;
  bool NeedsOffscreen() override { return true; }
  bool MovesByItself() const override { return true; }

  DS_UnderwaterFX effect;

  template <class V>
  void Layout(V& v, uint32_t version) {
    if (version == 1) {
      // The first version stored only a speed, on a scale twice as fine.
      v.Notifying(&V::UInt, "speed", effect.speed);
      const uint32_t half = effect.speed.value / 2;
      if (half != effect.speed.value) effect.speed.Set(half);
    } else {
      vellumine::BaseLevel<DS_UnderwaterFX>(v, effect);
    }
    vellumine::BaseLevel<DS_2D_Light>(v, *this);
  }
};

namespace vellumine {
// The lake's default ripples: item 91 of the shared module, read as a signed bump map.
inline constexpr int kLakeBumpItem = 91;
}  // namespace vellumine
