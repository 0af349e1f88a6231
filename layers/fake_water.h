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
      v.About("bumpTiling", {"how often the ripple picture repeats across the lake: 100 once, 200 twice", "percent"});
      v.Notifying(&V::UInt, "rippleSpeed", rippleSpeed);
      v.About("rippleSpeed", {"how fast the ripples turn: 50 is normal, 0 stops them"});
      v.Notifying(&V::UInt, "horizon", horizon);
      v.About("horizon", {"how much of the picture's foot becomes lake: 0 the lower half, 25 the lower 37.5 percent, "
                          "100 or more none"});
      v.Notifying(&V::UInt, "bumpShade", bumpShade);
      v.About("bumpShade", {"kept as stored; not used when drawing"});
      v.Notifying(&V::UInt, "tintAlpha", tintAlpha);
      v.About("tintAlpha", {"opacity of the tint at the lake's lower edge: 0 none, 125 opaque"});
      v.Notifying(&V::UInt, "tintFade", tintFade);
      v.About("tintFade", {"how much the tint fades from the lower edge up to the horizon: 0 not at all, 100 fully",
                           "percent"});
      v.UInt("bumpRelief", bumpRelief.value);
      v.About("bumpRelief", {"kept as stored; not used when drawing"});
      v.UInt("shoreBand", shoreBand.value);
      v.About("shoreBand", {"height of the soft band that blends the tint in above the horizon", "picture pixels"});
      v.Int("reflectionSize", reflectionSize.value);
      v.About("reflectionSize", {"detail of the mirror image: its texture is 128 pixels square, doubled this many "
                                 "times (4 gives 2048); values outside 0 to 4 are held to them", "", 0, 4});
      v.Colour("tint", tint.value, vellumine::ColourOrder::Xbgr);
      v.About("tint", {"colour of the lake's tint"});
    }
    v.String("bumpId", bumpId);
    v.About("bumpId", {"braced GUID of a ripple picture among the resources' storedGuidTextures; without one the "
                       "shared module's ripples are used"});
    v.String("bumpName", bumpName);
    v.About("bumpName", {"kept as stored; not used when drawing"});
    v.Bool("bumpFlag", bumpFlag);
    v.About("bumpFlag", {"kept as stored; not used when drawing"});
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
      v.About("speed", {"older documents: how fast the picture wobbles, on a scale twice as fine as the effect's"});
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
