/*
 * Turns a placement stored as fractions of the picture into pixels and back, advances an animation
 * clock, and supplies the birth, colour, fading and edge tests of a sprite population. UpdateClock
 * has to run before the sprites of an update, because PulseOpacity reads the step it leaves
 * behind. The pixel getters recompute from the fractions and PicturePlacement at each call, so the
 * edge tests follow a change of picture size without a refresh. Drawing works on a clone, made
 * after old inline images have become links.
 */
#include "objects/sprite_prop.h"

#include <cmath>
#include <memory>

#include "objects/sprite_array.h"

// Both bounds are exact floats: -2^31 itself converts, 2^31 does not. NaN fails both comparisons
// and so reaches INT32_MIN.
int32_t TruncToInt(float value) {
  if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<int32_t>(value);
  return INT32_MIN;
}

namespace {
float PictureWidth() { return static_cast<float>(PicturePlacement.pictureWidth); }
float PictureHeight() { return static_cast<float>(PicturePlacement.pictureHeight); }
}  // namespace

// ---- DS_ViewObjCtrl ----

DS_ViewObjCtrl::DS_ViewObjCtrl(const DS_ViewObjCtrl& other)
    : DS_ABObj_Constructor(other),
      placement(other.placement),
      speed(other.speed),
      reservedFlag(other.reservedFlag),
      relLeft(other.relLeft),
      relRight(other.relRight),
      relTop(other.relTop),
      relBottom(other.relBottom) {}

// The refresh must come before the bindings. Each binding calls its setter with the current pixel
// value, so stale pixels would overwrite the stored fractions.
void DS_ViewObjCtrl::BindControls() {
  DS_ABObj_Constructor::BindControls();
  controllers.Rebind(this);
  RefreshPixelPlacement();
  BindValue(placement.left, controllers, &DS_ViewObjCtrl::SetLeft);
  BindValue(placement.right, controllers, &DS_ViewObjCtrl::SetRight);
  BindValue(placement.top, controllers, &DS_ViewObjCtrl::SetTop);
  BindValue(placement.bottom, controllers, &DS_ViewObjCtrl::SetBottom);
}

// The guard also matters during a refresh without a picture: the pixels become 0, but the fraction
// survives for the next picture.
void DS_ViewObjCtrl::SetLeft(int v) {
  if (PicturePlacement.pictureWidth) relLeft = static_cast<float>(v) / PictureWidth();
}
void DS_ViewObjCtrl::SetRight(int v) {
  if (PicturePlacement.pictureWidth) relRight = static_cast<float>(v) / PictureWidth();
}
void DS_ViewObjCtrl::SetTop(int v) {
  if (PicturePlacement.pictureHeight) relTop = static_cast<float>(v) / PictureHeight();
}
void DS_ViewObjCtrl::SetBottom(int v) {
  if (PicturePlacement.pictureHeight) relBottom = static_cast<float>(v) / PictureHeight();
}

// Once the sides are bound, a changed pixel value feeds back through its setter and rounds the
// fraction: relLeft 0.5 at width 101 gives 50.5, stored as 50, and relLeft becomes 50/101, about
// 0.495.
void DS_ViewObjCtrl::RefreshPixelPlacement() {
  placement.left.Set(TruncToInt(PixelLeft()));
  placement.right.Set(TruncToInt(PixelRight()));
  placement.top.Set(TruncToInt(PixelTop()));
  placement.bottom.Set(TruncToInt(PixelBottom()));
}

float DS_ViewObjCtrl::PixelLeft() const { return relLeft * PictureWidth(); }
float DS_ViewObjCtrl::PixelRight() const { return relRight * PictureWidth(); }
float DS_ViewObjCtrl::PixelTop() const { return relTop * PictureHeight(); }
float DS_ViewObjCtrl::PixelBottom() const { return relBottom * PictureHeight(); }

QuadTemplate DS_ViewObjCtrl::PlacementQuad() const {
  const float l = PixelLeft(), r = PixelRight(), t = PixelTop(), b = PixelBottom();
  return {{{l, b, 1, 0, 1}, {l, t, 1, 0, 0}, {r, b, 1, 1, 1}, {r, t, 1, 1, 0}}};
}

// At speed 100 a gap of 0.5 s is cut to 0.2, giving a step of 100 × 0.02 × 0.2 = 0.4.
void DS_ViewObjCtrl::UpdateClock(float time) {
  float dt = std::fabs(time - lastTime);
  // A pause, a slide change or the first update moves the clock by at most 0.2 s.
  if (dt > 0.2f) dt = 0.2f;
  step = static_cast<float>(speed.value) * 0.02f * dt;
  clock = clock + step;
  lastTime = time;
}

// ---- DS_BaseSpriteProp ----

uint32_t DS_BaseSpriteProp::NextFrame(uint32_t current) { return (current + 1) % StripFrameCount(); }

// With size 64, aspect 0.5 gives half extents 32 by 16 and aspect 2 gives 16 by 32. An aspect of 0
// takes the first branch, so it is never a divisor.
void DS_BaseSpriteProp::SetHalfSizes(SpriteState& s) const {
  const float size = s.scale * static_cast<float>(spriteSize.value);
  const float half = size * 0.5f;
  if (s.aspect < 1.0f) {
    s.halfWidth = half;
    s.halfHeight = half * s.aspect;
  } else {
    s.halfHeight = half;
    s.halfWidth = half / s.aspect;
  }
}

void DS_BaseSpriteProp::InitSpriteBase(SpriteState& s) {
  for (float& m : s.motion) m = 0.0f;
  s.aspect = imageAspect;
  // imageAspect covers the whole strip: a 256 × 64 image of 4 frames has 0.25, and each frame 0.25
  // × 4 = 1.
  if (stripAnimated) s.aspect = s.aspect * static_cast<float>(StripFrameCount());
  s.right = {1.0f, 0.0f, 0.0f};
  s.up = {0.0f, 1.0f, 0.0f};
  s.x = 100.0f;
  s.y = 100.0f;
  s.z = 0.0f;
  s.scale = RandomRange(scaleMin, scaleMax);
  // Needs the aspect and scale set above.
  SetHalfSizes(s);
  s.eventTime = 0.0f;
  s.opacity = 1.0f;
  s.opacityVelocity = (vellumine::Rand() % 2 == 0) ? opacityRate : -opacityRate;
  SpriteColour(s);
}

// Swaps red and blue for Direct3D: colour 0x000080FF with output 200 and opacity 0.5 gives alpha
// 100 and argb 0x64FF8000.
void DS_BaseSpriteProp::SpriteColour(SpriteState& s) {
  const float alpha = static_cast<float>(transparency.output) * s.opacity;
  const uint32_t a = static_cast<uint32_t>(TruncToInt(alpha)) & 0xFFu;
  const uint32_t c = colour.value;
  const uint32_t r = c & 0xFFu, g = (c >> 8) & 0xFFu, b = (c >> 16) & 0xFFu;
  s.argb = (a << 24) | (r << 16) | (g << 8) | b;
}

void DS_BaseSpriteProp::PulseOpacity(SpriteState& s) {
  s.opacity = s.opacity + step * s.opacityVelocity;
  if (s.opacity < opacityMin) {
    // Opacity is set after InitSprite, so the rebirth starts at opacityMin whatever the override
    // does to it. Scale and half sizes stay unless the override changes them.
    InitSprite(s);
    s.opacity = opacityMin;
    s.opacityVelocity = -s.opacityVelocity;
  } else if (s.opacity > opacityMax) {
    s.opacity = opacityMax;
    s.opacityVelocity = -s.opacityVelocity;
  }
  SpriteColour(s);
}

D3DXVECTOR3 DS_BaseSpriteProp::RandomPointInPlacement() {
  const float x = RandomRange(PixelLeft(), PixelRight());
  const float y = RandomRange(PixelTop(), PixelBottom());
  return {x, y, 0.0f};
}

// Half sizes must be current. With sides at 100 and 500 and halfWidth 32, x is drawn between 132
// and 468.
D3DXVECTOR3 DS_BaseSpriteProp::RandomPointInsetPlacement(const SpriteState& s) {
  const float x = RandomRange(PixelLeft() + s.halfWidth, PixelRight() - s.halfWidth);
  const float y = RandomRange(PixelTop() + s.halfHeight, PixelBottom() - s.halfHeight);
  return {x, y, 0.0f};
}

bool DS_BaseSpriteProp::IsLeftOfPlacement(const SpriteState& s) const {
  return PixelLeft() > s.x + std::fabs(s.halfWidth);
}
bool DS_BaseSpriteProp::IsRightOfPlacement(const SpriteState& s) const {
  return PixelRight() < s.x - std::fabs(s.halfWidth);
}
bool DS_BaseSpriteProp::IsAbovePlacement(const SpriteState& s) const {
  return PixelTop() > s.y + std::fabs(s.halfHeight);
}
bool DS_BaseSpriteProp::IsBelowPlacement(const SpriteState& s) const {
  return PixelBottom() < s.y - std::fabs(s.halfHeight);
}
// Triggers while part of the sprite is still inside: with the top at 100 and halfHeight 16, from y
// below 116, whereas IsAbovePlacement waits for y below 84.
bool DS_BaseSpriteProp::CrossesTop(const SpriteState& s) const { return PixelTop() > s.y - s.halfHeight; }
bool DS_BaseSpriteProp::CrossesBottom(const SpriteState& s) const { return PixelBottom() < s.y + s.halfHeight; }
bool DS_BaseSpriteProp::CrossesRight(const SpriteState& s) const { return PixelRight() < s.x + s.halfWidth; }

void DS_BaseSpriteProp::ConvertLegacyImages() {
  if (!texture.name.empty()) return;
  if (DS_DocResManager* manager = CurrentDocResManager) {
    if (!legacyFrames.empty()) {
      DS_ImageFileLink link = manager->ImportImageSequence(legacyFrames, legacyDurations);
      texture.name = link.name;
      texture.timeStamp = link.timeStamp;
    }
    if (!legacyMask.data.empty()) {
      DS_ImageFileLink link = manager->ImportImage(legacyMask);
      maskTexture.name = link.name;
      maskTexture.timeStamp = link.timeStamp;
    }
  }
  legacyDurations.clear();
}

DS_ABObj* DS_BaseSpriteProp::CreateRenderObject() {
  // Must precede Clone, so that the copy carries the new links.
  ConvertLegacyImages();
  return new DS_SpriteArrayObj(Clone());
}
