#include "slideshow/photo_slide.h"

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(VL_Slide)
DS_REGISTER_CLASS(VL_Slide);

void VL_Slide::SetStretch(bool on) {
  if (!light) return;
  // A value past the names (a newer or damaged document) follows the setting.
  light->SetFill(fit == kFill);
  light->SetStretch(fit == kStretch || (fit != kFit && fit != kFill && on));
}
