/*
 * Implements change notification for parameters, the hit test of a placement rectangle and the
 * integration of a speed into a phase. Parameters and controllers point at each other without
 * owning, so a dying parameter tells its controllers to let go, and a controller leaves the list
 * in its destructor.
 */
#include "params/media_param.h"

#include <algorithm>

#include "document/current.h"

// ---------------------------------------------------------------------------------------------
// >> MediaParam

MediaParam::~MediaParam() {
  // Controllers outlive the parameter only as their owners decide; tell each to let go.
  std::vector<MediaControl*> listed = std::move(controllers);
  controllers.clear();
  // Without this, a callback destroyed later would call DetachControl on a dead parameter. A
  // MediaParamT's own undo controller is destroyed earlier and has already left the list.
  for (MediaControl* control : listed) control->Detach();
}

void MediaParam::Edit(MediaControl*) {}

void MediaParam::AttachControl(MediaControl* control) { controllers.push_back(control); }

void MediaParam::DetachControl(MediaControl* control) { std::erase(controllers, control); }

void MediaParam::NotifyChanged(MediaControl* source) {
  // A callback may detach (and destroy) controllers of this very parameter, or attach new
  // ones: walk a snapshot and skip whatever has left the live list meanwhile.
  const std::vector<MediaControl*> round = controllers;
  for (MediaControl* control : round) {
    if (control == source) continue;
    // A lone controller cannot have been removed by an earlier callback, so the search is spared.
    if (round.size() > 1 && std::find(controllers.begin(), controllers.end(), control) == controllers.end())
      continue;
    control->OnChanged(source);
  }
}

// ---------------------------------------------------------------------------------------------
// >> MediaRectangle

bool MediaRectangle::Contains(float x, float y) const {
  const PicturePlacementRecord& placement = PicturePlacement;
  const float px = x * placement.scaleX;
  const float py = y * placement.scaleY;
  const float width = static_cast<float>(placement.pictureWidth);
  const float height = static_cast<float>(placement.pictureHeight);
  // Example: for a width of 800 and corners at x 100 and 500, px 300 gives 800 * 200 / 400 = 400.
  // A mirrored quad works too, as both differences change sign.
  const float pictureX = width * (px - placement.quad[0].x) / (placement.quad[3].x - placement.quad[0].x);
  const float pictureY = height * (py - placement.quad[1].y) / (placement.quad[2].y - placement.quad[1].y);
  return static_cast<float>(left.value) <= pictureX && pictureX <= static_cast<float>(right.value) &&
         static_cast<float>(top.value) <= pictureY && pictureY <= static_cast<float>(bottom.value);
}

// ---------------------------------------------------------------------------------------------
// >> MediaSpeedParam

void MediaSpeedParam::Advance(float time) {
  float dt = time - lastTime;
  // From lastTime 1 to time 3 at output 50, dt becomes 0.2 and phase grows by 10; lastTime still
  // becomes 3, so the other 1.8 s are dropped.
  if (dt > 0.2f) dt = 0.2f;
  step = output * dt;
  phase += step;
  lastTime = time;
}

// These match the header's extern declarations, which stop other units from instantiating the
// classes implicitly; change both lists together.
template class MediaParamTB<uint32_t>;
template class MediaParamTB<int>;
template class MediaParamTB<POINT>;
template class MediaParamTB<ds_string>;
template class MediaParamT<uint32_t>;
template class MediaParamT<int>;
template class UndoCtrlT<uint32_t>;
template class UndoCtrlT<int>;
template class ScaledParam<uint32_t, unsigned char>;
template class ScaledParam<uint32_t, float>;  // UINTSclaleTo<float> and MediaFloat<uint32_t>
