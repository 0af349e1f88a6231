// A tiled, turned, optionally mirrored and animated pattern over the picture, and a copy of
// the background moved by an anchor point.
#pragma once

#include <vector>

#include "effects/fx_constructor.h"

class DS_PatternBrush : public DS_FX_Constructor {
  DS_STORED_CLASS(u"DS_PatternBrush", 1)

 public:
  DS_PatternBrush();
  DS_PatternBrush(const DS_PatternBrush&) = default;

  // Always a DS_PatternBrush, which draws as the second name does.
  DS_FX_Constructor* Clone() const override { return CloneOf(static_cast<const DS_PatternBrush&>(*this)); }
  // The effect, then the pattern's frames.
  void AttachEffect(IDirect3DTexture9* maskTexture) override;
  void Advance(float time) override;
  void Draw(DS_ABRender& layer) override;

  // "coord_transf" for a picture of the given size.
  std::array<float, 4> CoordTransform(unsigned width, unsigned height) const;
  // The frame drawn now: the index held inside the frames there are.
  IDirect3DTexture9* CurrentFrame() const;

  DS_ImageFileLink pattern;
  MediaParamT<int> flipY{0};
  MediaParamT<int> flipX{0};
  MediaParamT<uint32_t> angle{0u};  // degrees
  UINTSclaleTo<float> patternScale{100u, 0.01f, 0.0f};
  UINTSclaleTo<float> offsetX{0u, -0.01f, 0.0f};
  UINTSclaleTo<float> offsetY{0u, 0.01f, 0.0f};
  std::vector<ComPtr<IDirect3DTexture9>> frames;
  std::vector<float> frameDurations;
  unsigned patternWidth = 0;
  unsigned patternHeight = 0;
  float patternAspect = 1.0f;
  unsigned frameIndex = 0;
  float frameStart = 0.0f;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Link("pattern", pattern);
    v.About("pattern", {"the picture tiled over the picture; a path to a picture file or a picture sequence works"});
    v.Int("flipY", flipY.value);
    v.About("flipY", {"non-zero mirrors the pattern top to bottom"});
    v.Int("flipX", flipX.value);
    v.About("flipX", {"non-zero mirrors the pattern left to right"});
    v.UInt("angle", angle.value);
    v.About("angle", {"turn of the pattern", "degrees"});
    v.Notifying(&V::UInt, "patternScale", patternScale);
    v.About("patternScale", {"size of one tile, in percent of the pattern picture's own size in picture pixels",
                             "percent"});
    v.Notifying(&V::UInt, "offsetX", offsetX);
    v.About("offsetX", {"moves the tiles along the pattern's own x axis (to the right when it is not turned), in "
                        "percent of a tile", "percent"});
    v.Notifying(&V::UInt, "offsetY", offsetY);
    v.About("offsetY", {"moves the tiles along the pattern's own y axis (up when it is not turned), in percent of "
                        "a tile", "percent"});
    vellumine::BaseLevel<DS_FX_Constructor>(v, *this);
  }
};

// The same brush under a second stored name.
class DS_PatternBrushC : public DS_PatternBrush {
  DS_STORED_CLASS(u"DS_PatternBrushC", 1)

 public:
  DS_PatternBrushC() = default;
  DS_PatternBrushC(const DS_PatternBrushC&) = default;

  template <class V>
  void Layout(V& v, uint32_t version) {
    DS_PatternBrush::Layout(v, version);
  }
};

class DS_BackgroundCopy : public DS_FX_Constructor {
  DS_STORED_CLASS(u"DS_BackgroundCopy", 1)

 public:
  DS_BackgroundCopy();
  DS_BackgroundCopy(const DS_BackgroundCopy&) = default;

  DS_FX_Constructor* Clone() const override { return CloneOf(*this); }
  void Draw(DS_ABRender& layer) override;
  // "offset": the anchor in picture units, plus a whole picture where a shift is set.
  std::array<float, 2> Offset(unsigned width, unsigned height) const;

  MediaRectangle area;
  MediaParamT<int> shiftY{0};
  MediaParamT<int> shiftX{0};

  template <class V>
  void Layout(V& v, uint32_t) {
    area.Layout(v, {"areaLeft", "areaRight", "areaTop", "areaBottom", "anchorX", "anchorY"},
                {{"kept as stored; not used when drawing", "picture pixels"},
                 {"kept as stored; not used when drawing", "picture pixels"},
                 {"kept as stored; not used when drawing", "picture pixels"},
                 {"kept as stored; not used when drawing", "picture pixels"},
                 {"how far the copy is moved to the right; with shiftX set, the column it is mirrored about",
                  "picture pixels"},
                 {"how far the copy is moved down; with shiftY set, the row it is mirrored about", "picture pixels"}});
    v.Int("shiftY", shiftY.value);
    v.About("shiftY", {"non-zero mirrors the copy top to bottom about anchorY instead of moving it"});
    v.Int("shiftX", shiftX.value);
    v.About("shiftX", {"non-zero mirrors the copy left to right about anchorX instead of moving it"});
    vellumine::BaseLevel<DS_FX_Constructor>(v, *this);
  }
};
