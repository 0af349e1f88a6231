/*
 * Puts a pulsing opacity on top of the fish motion, which the base class still handles at birth
 * and on each update.
 */
#include "objects/ghost.h"

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_GhostConstructor)
DS_REGISTER_CLASS(DS_GhostConstructor);

DS_GhostConstructor::DS_GhostConstructor() {
  maxSpeedX = 50.0f;
  maxSpeedY = 50.0f;
  opacityRate = 0.66f;
  transparency.value = 50;
  transparency.OnChanged(nullptr);
  scaleMin = 1.0f;
  scaleMax = 1.0f;
}

void DS_GhostConstructor::InitSprite(SpriteState& s) {
  DS_FishConstructor::InitSprite(s);
  // Random starts keep the sprites from pulsing in step.
  s.opacity = RandomRange(0.0f, 1.0f);
}

void DS_GhostConstructor::UpdateSprite(SpriteState& s) {
  DS_FishConstructor::UpdateSprite(s);
  PulseOpacity(s);
}
