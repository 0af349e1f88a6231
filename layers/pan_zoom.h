// A picture layer whose view of the picture moves over the showing: it zooms from one
// magnification to another while its centre travels between two picture points, as photo
// shows do. The slide's objects live in picture space, so they move with the picture.
#pragma once

#include <limits>

#include "layers/light_2d.h"

class VL_PanZoomLight : public DS_2D_Light {
  DS_STORED_CLASS(u"VL_PanZoomLight", 1)

 public:
  static constexpr const char* kEasingNames[] = {"linear", "smooth"};
  enum Easing : uint32_t { kLinear = 0, kSmooth = 1 };

  void ShowStarted(float startTime, float length) override;
  void Update(float time) override;
  bool MovesByItself() const override;

  // Percent of the picture as the slide lays it out; 100 shows all of it.
  float zoomFrom = 100.0f;
  float zoomTo = 115.0f;
  // The picture point at the middle of the view, in picture pixels; NaN: chosen at random
  // for each showing, where the zoomed view stays inside the picture.
  float panFromX = std::numeric_limits<float>::quiet_NaN();
  float panFromY = std::numeric_limits<float>::quiet_NaN();
  float panToX = std::numeric_limits<float>::quiet_NaN();
  float panToY = std::numeric_limits<float>::quiet_NaN();
  uint32_t easing = kSmooth;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Float("zoomFrom", zoomFrom);
    v.About("zoomFrom", {"magnification when the slide starts; 100 shows the whole picture as the slide lays it out",
                         "percent", 100, 1000});
    v.Float("zoomTo", zoomTo);
    v.About("zoomTo", {"magnification when the slide ends", "percent", 100, 1000});
    v.Float("panFromX", panFromX);
    v.About("panFromX", {"picture point at the middle of the view when the slide starts, across; \"NaN\" (the "
                         "default): chosen at random each time the slide shows",
                         "picture pixels"});
    v.Float("panFromY", panFromY);
    v.About("panFromY", {"the same point, down", "picture pixels"});
    v.Float("panToX", panToX);
    v.About("panToX", {"picture point at the middle of the view when the slide ends, across; \"NaN\": at random",
                       "picture pixels"});
    v.Float("panToY", panToY);
    v.About("panToY", {"the same point, down", "picture pixels"});
    v.Choice("easing", easing, vellumine::ChoicesOf(kEasingNames));
    v.About("easing", {"how the motion runs: \"linear\" at one pace, \"smooth\" starting and ending gently"});
    BaseLevel<DS_2D_Light>(v, *this);
  }

  // The view at a fraction 0..1 of the showing (after easing), from the resolved ends.
  PictureView ViewAt(float progress) const;

 private:
  // The ends of this showing, inside the picture: zoom as a factor, centres in picture pixels.
  struct End {
    float zoom = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
  };
  End ResolveEnd(float percent, float x, float y) const;
  void Resolve();

  float start_ = 0.0f;
  float length_ = 0.0f;
  bool started_ = false;
  End from_, to_;
};
