// A slide of our own for photo shows: it can melt into view over the slide before it instead
// of fading through black, and it says how its picture meets the screen whatever the stretch
// setting is.
#pragma once

#include "slideshow/slide_show.h"

class VL_Slide : public DS_SlideContainer {
  DS_STORED_CLASS(u"VL_Slide", 1)

 public:
  static constexpr const char* kTransitionNames[] = {"fade", "crossfade"};
  enum Transition : uint32_t { kFade = 0, kCrossfade = 1 };
  static constexpr const char* kFitNames[] = {"setting", "fit", "stretch", "fill"};
  enum Fit : uint32_t { kSetting = 0, kFit = 1, kStretch = 2, kFill = 3 };

  void SetStretch(bool on) override;
  bool CrossfadesIn() const override { return transition == kCrossfade; }
  bool SkipsClearOverlay() const override { return true; }

  uint32_t transition = kFade;
  uint32_t fit = kSetting;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Choice("transition", transition, vellumine::ChoicesOf(kTransitionNames));
    v.About("transition", {"how the slide comes in: \"fade\" from black, or \"crossfade\" over the slide before it, "
                           "which keeps showing (fadeInTime is the crossfade's length)"});
    v.Choice("fit", fit, vellumine::ChoicesOf(kFitNames));
    v.About("fit", {"how the picture meets the screen: \"setting\" as the stretch setting says, \"fit\" whole with "
                    "black bars, \"stretch\" to the screen's shape, \"fill\" covering the screen with its shape kept "
                    "and what overflows cut off"});
    BaseLevel<DS_SlideContainer>(v, *this);
  }
};
