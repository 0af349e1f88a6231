#include "layers/pan_zoom.h"

#include <algorithm>
#include <cmath>

#include "document/layout_json.h"
#include "objects/random.h"

DS_DEFINE_STORED_CLASS(VL_PanZoomLight)
DS_REGISTER_CLASS(VL_PanZoomLight);

namespace {

// A slide without a known length moves over the default slide's twelve seconds.
constexpr float kDefaultLength = 12.0f;

// Outside input: a magnification that is not a number, or past the range, is held inside it.
float ZoomFactor(float percent) {
  if (!std::isfinite(percent)) return 1.0f;
  return std::clamp(percent, 100.0f, 1000.0f) / 100.0f;
}

// A centre along a picture side of `size` pixels at magnification `zoom`: the view shows
// size / zoom of it, so the centre keeps half of that from either edge. NaN: at random.
float Centre(float given, float size, float zoom) {
  const float half = size / (2 * zoom);
  const float low = half, high = size - half;
  if (!(high > low)) return size / 2;
  if (std::isnan(given)) return RandomRange(low, high);
  return std::clamp(given, low, high);
}

}  // namespace

VL_PanZoomLight::End VL_PanZoomLight::ResolveEnd(float percent, float x, float y) const {
  End end;
  end.zoom = ZoomFactor(percent);
  end.x = Centre(x, float(pictureQuad.width), end.zoom);
  end.y = Centre(y, float(pictureQuad.height), end.zoom);
  return end;
}

void VL_PanZoomLight::Resolve() {
  from_ = ResolveEnd(zoomFrom, panFromX, panFromY);
  to_ = ResolveEnd(zoomTo, panToX, panToY);
}

void VL_PanZoomLight::ShowStarted(float startTime, float length) {
  start_ = startTime;
  length_ = length;
  started_ = true;
  Resolve();
}

DS_2D_Light::PictureView VL_PanZoomLight::ViewAt(float progress) const {
  float p = std::clamp(std::isnan(progress) ? 0.0f : progress, 0.0f, 1.0f);
  if (easing == kSmooth) p = p * p * (3 - 2 * p);
  PictureView shown;
  shown.active = true;
  shown.zoom = from_.zoom + (to_.zoom - from_.zoom) * p;
  shown.centreX = from_.x + (to_.x - from_.x) * p;
  shown.centreY = from_.y + (to_.y - from_.y) * p;
  return shown;
}

void VL_PanZoomLight::Update(float time) {
  // Shown without a slide show around it (a test, a still): the showing starts now.
  if (!started_) ShowStarted(time, kDefaultLength);
  const float progress = length_ > 0 ? (time - start_) / length_ : 1.0f;
  view = ViewAt(progress);
  PublishLayout();
}

bool VL_PanZoomLight::MovesByItself() const {
  return from_.zoom != to_.zoom || from_.x != to_.x || from_.y != to_.y;
}
