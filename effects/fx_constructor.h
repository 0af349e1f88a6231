// The effect layers: slide objects that draw the picture area once more through an effect
// file (water, waves, light, underwater, pattern brush, background copy), and the render
// object that carries one through the frame.
#pragma once

#include "document/layout.h"
#include "objects/geometry.h"

class DS_FX_Constructor : public DS_ABObj_Constructor {
  DS_CLASS_LEVEL(u"DS_FX_Constructor", 1)

 public:
  // A fresh mask identity; the subclass sets its effect file and clock.
  DS_FX_Constructor();
  DS_FX_Constructor(const DS_FX_Constructor&) = default;
  ~DS_FX_Constructor() override = default;

  DS_ABObj* CreateRenderObject() override;
  // A copied effect layer must not share the original's mask.
  void RenewIdentity() override;

  // Binds the compiled effect of effectFile and the mask. Without an effect the object
  // draws nothing.
  virtual void AttachEffect(IDirect3DTexture9* maskTexture);
  virtual void DrawEffectHandles(int) {}
  ComPtr<IDirect3DTexture9>& MaskSlot() { return mask; }
  // Steps the effect clock by the scene time (a forward step of at most 0.2 s).
  virtual void Advance(float time);
  virtual void Draw(DS_ABRender& layer) = 0;
  virtual void SetMask(IDirect3DTexture9* texture) { mask = ComPtr<IDirect3DTexture9>(texture); }
  virtual DS_FX_Constructor* Clone() const = 0;

  float EffectTime() const { return speed.phase; }
  // "Scale": picture aspect over the scale result, and its inverse.
  std::array<float, 2> ScaleParameter(unsigned width, unsigned height) const;
  // Sets "Scale", "Mask", "Background" and the technique, then draws every pass over the
  // picture quad.
  void DrawCommon(DS_ABRender& layer);

  MediaSpeedParam speed{0u, 1.0f, 0.0f};
  MediaParamT<int> usesFrame{0};
  DS_HLSLEffectFile effectFile;
  UINTSclaleTo<float> scale{50u, 0.02f, 0.0f};
  ds_string maskId;  // braced GUID text, kept as stored
  ds_string maskName;
  bool maskFlag = true;
  ComPtr<IDirect3DTexture9> mask;
  ComPtr<ID3DXEffect> effect;
  // What "Mask" reads when there is no mask: opaque white, the effect applies everywhere.
  ComPtr<IDirect3DTexture9> noMask;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Notifying(&V::UInt, "speed", speed);
    v.About("speed", {"how fast the effect animates: 0 stops it, larger values run it faster"});
    v.Int("usesFrame", usesFrame.value);
    v.About("usesFrame", {"0: the effect works on the picture alone; any other value: on the frame drawn so far, "
                          "with the objects under it"});
    v.String("maskId", maskId);
    v.About("maskId", {"braced GUID of a picture among the resources' storedGuidTextures that says where the effect "
                       "shows (white fully, black not at all); without one the effect covers the whole picture"});
    v.String("maskName", maskName);
    v.About("maskName", {"kept as stored; not used when drawing"});
    v.Bool("maskFlag", maskFlag);
    v.About("maskFlag", {"kept as stored; not used when drawing"});
    v.Link("effectFile", effectFile);
    v.About("effectFile", {"the effect file the picture is drawn through; a path to an effect file works"});
    vellumine::BaseLevel<DS_ABObj_Constructor>(v, *this);
  }

 protected:
  // Sets a float array parameter; nothing without an effect.
  void SetFloats(const char* name, const float* values, UINT count);
  void SetTexture(const char* name, IDirect3DTexture9* texture);
};

// The render object of an effect layer: owns the clone and forwards the frame to it.
class DS_BrushObj : public DS_ABObj {
 public:
  // Looks up the clone's mask in the document's mask table and attaches effect and mask.
  explicit DS_BrushObj(DS_FX_Constructor* effect);
  ~DS_BrushObj() override;
  DS_BrushObj(const DS_BrushObj&) = delete;
  DS_BrushObj& operator=(const DS_BrushObj&) = delete;

  void Accept(DS_ABRender& layer) override { effect->Draw(layer); }
  void DrawPlacementHandles(DS_ABRender&, int argument) override { effect->DrawEffectHandles(argument); }
  void Update(float time) override { effect->Advance(time); }
  void RefreshPlacement() override {}
  bool NeedsFrame() override { return effect->usesFrame.value != 0; }

  DS_FX_Constructor* effect;
};

// The mask texture stored under a braced GUID text; none for text that is not a GUID or a
// GUID the document has no mask for.
ComPtr<IDirect3DTexture9> FindMask(const ds_string& maskId);
