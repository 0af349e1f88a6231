// The constructor bases of every placed object: DS_ViewObjCtrl (placement rectangle, speed and
// the animation clock it drives) and DS_BaseSpriteProp (a population of textured sprites:
// size, transparency, colour, blending, images, texture strip, mirrors, and the steps of a
// sprite's birth). A concrete sprite class derives from DS_BaseSpriteProp, overrides
// InitSprite / UpdateSprite (and NextFrame when its strip runs differently), and implements
// Clone with CloneOf(*this). Its render object is a DS_SpriteArrayObj (objects/sprite_array.h).
//
// Positions are in picture pixels (x right, y down); W and H are the current picture's size
// as the slide's layer publishes it in PicturePlacement.
#pragma once

#include <cstdint>
#include <vector>

#include "document/blob.h"
#include "document/file_link.h"
#include "document/layout.h"
#include "objects/geometry.h"
#include "objects/random.h"
#include "params/controllers.h"
#include "params/media_param.h"

// The processor's float-to-int conversion: truncation toward zero, and INT32_MIN for NaN and
// for values outside the int32 range (a hostile document must not reach undefined behaviour).
int32_t TruncToInt(float value);

// ---- Placement, speed and clock ----

class DS_ViewObjCtrl : public DS_ABObj_Constructor {
  DS_CLASS_LEVEL(u"DS_ViewObjCtrl", 2)

 public:
  DS_ViewObjCtrl() = default;
  // A copy takes the relative placement, the reserved flag and the speed; its clock starts
  // at 0. Its pixel placement is derived again when it binds its controls.
  DS_ViewObjCtrl(const DS_ViewObjCtrl& other);

  // Derives the pixel placement from the relative values, then binds the four side setters
  // (binding calls each once, so the relative values become those of the truncated pixels).
  void BindControls() override;

  // The placement as a strip: (L, B), (L, T), (R, B), (R, T) with z 1 and the picture
  // quad's texture corners.
  virtual QuadTemplate PlacementQuad() const;
  virtual bool HitTest(float, float) { return false; }

  // Advances the clock by speed ÷ 50 of the scene time since the last call, at most 0.2 s
  // of scene time per call; time running backwards counts forwards.
  void UpdateClock(float time);
  // left = trunc(relLeft × W) and so on; only the sides that change are told.
  void RefreshPixelPlacement();

  // The untruncated pixel placement.
  float PixelLeft() const;
  float PixelRight() const;
  float PixelTop() const;
  float PixelBottom() const;

  MediaRectangle placement;
  MediaParamT<uint32_t> speed{50};
  bool reservedFlag = false;
  float relLeft = 0.0f;
  float relRight = 1.0f;
  float relTop = 0.0f;
  float relBottom = 1.0f;
  float step = 0.0f;
  float clock = 0.0f;
  ControlSet<DS_ViewObjCtrl> controllers;
  float lastTime = 0.0f;

  // Version 1 has no speed. Pixel and relative values are stored as they are, untold.
  template <class V>
  void Layout(V& v, uint32_t version) {
    placement.Layout(v, {"left", "right", "top", "bottom", "centerX", "centerY"},
                     {{"left edge of the object's area; worked out from relLeft once the picture is known",
                       "picture pixels"},
                      {"right edge of the object's area; worked out from relRight once the picture is known",
                       "picture pixels"},
                      {"top edge of the object's area; worked out from relTop once the picture is known",
                       "picture pixels"},
                      {"bottom edge of the object's area; worked out from relBottom once the picture is known",
                       "picture pixels"},
                      {"kept as stored; not used when drawing (objects with an anchor keep their own)",
                       "picture pixels"},
                      {"kept as stored; not used when drawing (objects with an anchor keep their own)",
                       "picture pixels"}});
    v.Float("relLeft", relLeft);
    v.About("relLeft", {"left edge of the object's area, as a share of the picture's width (0 its left edge)",
                        "fraction"});
    v.Float("relRight", relRight);
    v.About("relRight", {"right edge of the object's area, as a share of the picture's width (1 its right edge)",
                         "fraction"});
    v.Float("relTop", relTop);
    v.About("relTop", {"top edge of the object's area, as a share of the picture's height (0 its top edge)",
                       "fraction"});
    v.Float("relBottom", relBottom);
    v.About("relBottom",
            {"bottom edge of the object's area, as a share of the picture's height (1 its bottom edge)", "fraction"});
    v.Bool("reservedFlag", reservedFlag);
    v.About("reservedFlag", {"kept as stored; not used when drawing"});
    if (version > 1) {
      v.UInt("speed", speed.value);
      v.About("speed", {"how fast the object animates: 50 is normal, 100 twice as fast, 0 stops it"});
    }
    vellumine::BaseLevel<DS_ABObj_Constructor>(v, *this);
  }

 private:
  // A side set to v becomes v ÷ W (or ÷ H) of the picture; without a picture size the
  // relative value is kept.
  void SetLeft(int v);
  void SetRight(int v);
  void SetTop(int v);
  void SetBottom(int v);
};

// ---- Sprite populations ----

// One sprite of a population; the render object owns it.
struct SpriteState {
  float motion[6] = {0, 0, 0, 0, 0, 0};  // class-specific motion state
  float x = 100.0f;
  float y = 100.0f;
  float z = 0.0f;
  float scale = 1.0f;
  float classData[16] = {};  // further class-specific storage
  float halfWidth = 0.0f;
  float halfHeight = 0.0f;
  float aspect = 1.0f;  // height ÷ width of one texture frame
  D3DXVECTOR3 right{1.0f, 0.0f, 0.0f};
  D3DXVECTOR3 up{0.0f, 1.0f, 0.0f};  // picture y, downwards
  float opacity = 1.0f;
  float eventTime = 0.0f;  // clock value of the last class-specific event
  D3DCOLOR argb = 0;
  float opacityVelocity = 0.0f;
};

class DS_SpriteArrayObj;

class DS_BaseSpriteProp : public DS_ViewObjCtrl {
  DS_CLASS_LEVEL(u"DS_BaseSpriteProp", 6)

 public:
  DS_BaseSpriteProp() = default;
  DS_BaseSpriteProp(const DS_BaseSpriteProp&) = default;

  // Converts the inline images of version-1 documents, then draws a clone of this object.
  DS_ABObj* CreateRenderObject() override;

  // A newly born (or reborn) sprite's class-specific start values; its draws follow the
  // base birth's.
  virtual void InitSprite(SpriteState&) {}
  // One update of one sprite, after the clock has advanced.
  virtual void UpdateSprite(SpriteState&) {}
  // The strip frame after `current`.
  virtual uint32_t NextFrame(uint32_t current);
  // A copy of the concrete object with its own controls bound: CloneOf(*this).
  virtual DS_BaseSpriteProp* Clone() const = 0;

  // The class-independent steps of a birth: state cleared, aspect, axes, centre (100, 100),
  // scale (first draw), half sizes, opacity 1, opacity velocity sign (second draw), colour.
  void InitSpriteBase(SpriteState& s);
  // argb from the colour and the transparency byte scaled by the sprite's opacity.
  void SpriteColour(SpriteState& s);
  // The fading of ghosts and rain: opacity moves by step × opacityVelocity and turns at the
  // limits; a sprite that has faded out is born again (InitSprite alone) at opacityMin.
  // Ends with SpriteColour.
  void PulseOpacity(SpriteState& s);
  // Half extents for a sprite of the given scale and aspect: the longer side is
  // scale × spriteSize.
  void SetHalfSizes(SpriteState& s) const;

  // Random points in the placement; the x draw comes before the y draw.
  D3DXVECTOR3 RandomPointInPlacement();
  // ... keeping the whole sprite inside it.
  D3DXVECTOR3 RandomPointInsetPlacement(const SpriteState& s);

  // The sprite has left the placement entirely on that side.
  bool IsLeftOfPlacement(const SpriteState& s) const;
  bool IsRightOfPlacement(const SpriteState& s) const;
  bool IsAbovePlacement(const SpriteState& s) const;
  bool IsBelowPlacement(const SpriteState& s) const;
  // The sprite's edge has passed the placement's edge.
  bool CrossesTop(const SpriteState& s) const;
  bool CrossesBottom(const SpriteState& s) const;
  bool CrossesRight(const SpriteState& s) const;

  // The strip's frame count wherever one is used: a stored 0 is kept (so the document writes
  // back as it was read) and counts as one frame, which also never divides by zero.
  uint32_t StripFrameCount() const { return stripFrames ? stripFrames : 1; }

  MediaParamT<uint32_t> count{1};
  MediaParamT<uint32_t> spriteSize{64};
  // Percent; output is the alpha byte trunc(value × −2.55 + 255).
  UINTSclaleTo<unsigned char> transparency{0, -2.55f, 255.0f};
  MediaParamT<int> blendMode{0};  // 0 alpha blending, otherwise additive
  MediaColor colour{0x00FFFFFFu};  // red in the low byte
  float opacityRate = 0.0f;
  float opacityMin = 0.0f;
  float opacityMax = 1.0f;
  float scaleMin = 1.0f;
  float scaleMax = 1.0f;
  DS_ImageFileLink texture;
  DS_ImageFileLink maskTexture;
  uint32_t reservedA = 1;
  float reservedB = 0.0f;
  uint32_t stripFrames = 1;
  float stripFrameRate = 0.0f;
  bool stripAnimated = false;
  int32_t textureSource = 0;  // 1: the texture link names a module's picture sequence
  MediaParamT<int> flipVertical{0};
  MediaParamT<int> flipHorizontal{0};
  MediaParamT<int> syncToImageFrames{0};
  // Version-1 documents keep their sprite frames, mask and frame times inline.
  std::vector<ModuleFileBlob> legacyFrames;
  ModuleFileBlob legacyMask;
  std::vector<float> legacyDurations;

  // Height ÷ width of the sprite image; the render object sets it before any birth.
  float imageAspect = 1.0f;

  template <class V>
  void Layout(V& v, uint32_t version) {
    vellumine::BaseLevel<DS_ViewObjCtrl>(v, *this);
    v.UInt("count", count.value);
    v.About("count", {"how many sprites the population has; a larger count is kept, but only 16384 are drawn",
                      "sprites", 0, 16384});
    if (version < 3) {
      v.UInt("speed", speed.value);
      v.About("speed", {"how fast the object animates: 50 is normal, 100 twice as fast, 0 stops it"});
    }
    v.UInt("spriteSize", spriteSize.value);
    v.About("spriteSize", {"the longer side of a sprite at scale 1", "picture pixels"});
    v.Notifying(&V::UInt, "transparency", transparency);
    v.About("transparency", {"transparency of the sprites: 0 opaque, 100 invisible", "percent", 0, 100});
    v.Int("blendMode", blendMode.value);
    v.About("blendMode",
            {"how sprites mix with the picture: 0 by their transparency, any other value adds their light"});
    v.Colour("colour", colour.value, vellumine::ColourOrder::Xbgr);
    v.About("colour", {"tint multiplied into the sprites' picture; white keeps its own colours"});
    v.Float("opacityRate", opacityRate);
    v.About("opacityRate",
            {"how fast the sprites of the pulsing classes fade in and out, in opacity per second at speed 50 "
             "(1 fades fully in a second)"});
    v.Float("opacityMin", opacityMin);
    v.About("opacityMin", {"lowest opacity of a pulsing sprite (0 invisible, 1 as set by transparency)", "fraction"});
    v.Float("opacityMax", opacityMax);
    v.About("opacityMax", {"highest opacity of a pulsing sprite (0 invisible, 1 as set by transparency)", "fraction"});
    v.Float("scaleMin", scaleMin);
    v.About("scaleMin", {"smallest random scale of a sprite, times spriteSize"});
    v.Float("scaleMax", scaleMax);
    v.About("scaleMax", {"largest random scale of a sprite, times spriteSize"});
    if (version == 1) {
      v.List("legacyFrames", legacyFrames, [&](ModuleFileBlob& blob) { v.LinkedBlob(nullptr, blob); });
      v.About("legacyFrames", {"the sprite's frames, kept inline by the oldest documents; they become texture"});
      v.LinkedBlob("legacyMask", legacyMask);
      v.About("legacyMask", {"the mask picture, kept inline by the oldest documents; it becomes maskTexture"});
    } else {
      v.Link("texture", texture);
      v.About("texture", {"the sprites' picture; a path to a picture file or a picture sequence works"});
      v.Link("maskTexture", maskTexture);
      v.About("maskTexture",
              {"a second picture drawn over the sprites in a second pass, or none; a path to a picture file works"});
    }
    v.UInt("reservedA", reservedA);
    v.About("reservedA", {"kept as stored; not used when drawing"});
    v.Float("reservedB", reservedB);
    v.About("reservedB", {"kept as stored; not used when drawing"});
    v.UInt("stripFrames", stripFrames);
    v.About("stripFrames", {"how many frames lie side by side in the sprites' picture (a strip); 0 is read as 1",
                            "count", 1});
    v.Float("stripFrameRate", stripFrameRate);
    v.About("stripFrameRate", {"how fast the strip plays, at speed 50", "frames per second"});
    v.Bool("stripAnimated", stripAnimated);
    v.About("stripAnimated", {"whether the strip's frames play one after another"});
    if (version == 1) {
      v.List("legacyDurations", legacyDurations, [&](float& time) { v.Float(nullptr, time); });
      v.About("legacyDurations", {"how long each inline frame shows, kept by the oldest documents", "seconds"});
      return;
    }
    if (version >= 4) {
      v.Int("textureSource", textureSource);
      v.About("textureSource", {"where texture is looked up: 1 a picture sequence inside a resource module, "
                                "any other value the document's own pictures"});
    }
    if (version >= 5) {
      v.Int("flipVertical", flipVertical.value);
      v.About("flipVertical", {"non-zero mirrors every sprite top to bottom"});
      v.Int("flipHorizontal", flipHorizontal.value);
      v.About("flipHorizontal", {"non-zero mirrors every sprite left to right"});
    }
    if (version >= 6) {
      v.Int("syncToImageFrames", syncToImageFrames.value);
      v.About("syncToImageFrames", {"non-zero: the sprites move only when their animated picture changes frame"});
    }
  }

 protected:
  // Registers the version-1 inline frames and mask with the document's resource manager
  // and points the links at them; a texture that already has a name skips the step.
  void ConvertLegacyImages();
};
