/*
 * Supplies two effect layers that set their own shader parameters and then draw through
 * DrawCommon. The pattern brush takes its frames, times and size from the resource manager in
 * AttachEffect, steps through the frames in Advance, and sends the current one with its tiling
 * matrix in Draw. The background copy needs only an offset worked out from its anchor.
 * AttachEffect must come before drawing, since both layers skip Draw without an effect.
 */
#include "effects/pattern.h"

#include <cmath>

#include "document/current.h"
#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_PatternBrush)
DS_REGISTER_CLASS(DS_PatternBrush);
DS_DEFINE_STORED_CLASS(DS_PatternBrushC)
DS_REGISTER_CLASS(DS_PatternBrushC);
DS_DEFINE_STORED_CLASS(DS_BackgroundCopy)
DS_REGISTER_CLASS(DS_BackgroundCopy);

namespace {
constexpr float kPi = 3.1415927f;

// Ignores case for ASCII letters only. The length check keeps size() - 4 from wrapping round on
// short names.
bool EndsInDll(const ds_string& name) {
  if (name.size() < 4) return false;
  ds_string tail = name.substr(name.size() - 4);
  for (char16_t& c : tail)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return tail == u".dll";
}
}  // namespace

// ---- pattern brush ----

DS_PatternBrush::DS_PatternBrush() {
  effectFile = DS_HLSLEffectFile(u"common_res.dll", 78);
  speed.scale = 0.02f;
  speed = 50u;
  BindControls();
}

void DS_PatternBrush::AttachEffect(IDirect3DTexture9* maskTexture) {
  DS_FX_Constructor::AttachEffect(maskTexture);
  // Cleared before the lookup, so a brush without a pattern keeps height 0, which makes Draw skip
  // it.
  frames.clear();
  frameDurations.clear();
  patternWidth = patternHeight = 0;
  patternAspect = 1.0f;
  if (CurrentDocResManager && !pattern.name.empty()) {
    ImageEntry& entry = EndsInDll(pattern.name) ? CurrentDocResManager->GetImageSequence(pattern)
                                                : CurrentDocResManager->GetImage(pattern);
    frames = entry.frames;
    frameDurations = entry.frameTimes;
    patternWidth = entry.width;
    patternHeight = entry.height;
    patternAspect = entry.aspect;
  }
  frameIndex = 0;
}

void DS_PatternBrush::Advance(float time) {
  DS_FX_Constructor::Advance(time);
  const float now = EffectTime();
  // When the clock has gone back, the frame's start follows it; otherwise the elapsed time would
  // be negative and the frame would hold until the clock caught up.
  if (now < frameStart) frameStart = now;
  if (frameDurations.empty()) return;
  if (frameIndex >= frameDurations.size()) frameIndex = 0;
  // Moves at most one frame per call and times the next from now: a 0.1 frame with 0.25 elapsed
  // still steps once. Times are measured on the effect clock, so speed affects them.
  if (frameDurations[frameIndex] < now - frameStart) {
    frameStart = now;
    frameIndex = unsigned((frameIndex + 1) % frameDurations.size());
  }
}

IDirect3DTexture9* DS_PatternBrush::CurrentFrame() const {
  if (frames.empty()) return nullptr;
  // More frame times than frames: the times past the last frame keep showing the last one.
  return frames[std::min<size_t>(frameIndex, frames.size() - 1)].Get();
}

// kx and ky count the tiles across and down the picture, so pattern size and scale must not be
// zero. An 800 x 600 picture with a 200 x 100 pattern at scale 1 gives 4 and 6: {4, 0, 0, 6}
// unturned, about {0, 4, -6, 0} at 90 degrees. A flip negates both values of its pair.
std::array<float, 4> DS_PatternBrush::CoordTransform(unsigned width, unsigned height) const {
  const float s = patternScale.output;
  float kx = float(width) / (float(patternWidth) * s);
  float ky = float(height) / (float(patternHeight) * s);
  if (flipX.value != 0) kx = -kx;
  if (flipY.value != 0) ky = -ky;
  const float theta = float(angle.value) * kPi / 180.0f;
  const float c = std::cos(theta), sn = std::sin(theta);
  return {kx * c, kx * sn, -ky * sn, ky * c};
}

void DS_PatternBrush::Draw(DS_ABRender& layer) {
  if (patternHeight == 0 || !effect) return;
  if (!frames.empty()) SetTexture("Pattern", CurrentFrame());
  // Width over height, so 200 x 100 gives {2, 1}. The lower-case "scale" is a separate parameter
  // from the "Scale" that DrawCommon sets.
  const float scaleValue[2] = {float(patternWidth) / float(patternHeight), 1.0f};
  const float offset[2] = {offsetX.output, offsetY.output};
  const std::array<float, 4> transform = CoordTransform(layer.PictureWidth(), layer.PictureHeight());
  SetFloats("scale", scaleValue, 2);
  SetFloats("offset", offset, 2);
  SetFloats("coord_transf", transform.data(), 4);
  DrawCommon(layer);
}

// ---- background copy ----

DS_BackgroundCopy::DS_BackgroundCopy() {
  effectFile = DS_HLSLEffectFile(u"common_res.dll", 75);
  BindControls();
}

// With an 800 x 600 picture, an anchor at (200, 150) gives {0.25, 0.25}, and setting shiftX makes
// it {1.25, 0.25}.
std::array<float, 2> DS_BackgroundCopy::Offset(unsigned width, unsigned height) const {
  float ox = float(area.centerX.value) / float(width);
  float oy = float(area.centerY.value) / float(height);
  if (shiftY.value != 0) oy += 1.0f;
  if (shiftX.value != 0) ox += 1.0f;
  return {ox, oy};
}

void DS_BackgroundCopy::Draw(DS_ABRender& layer) {
  if (!effect) return;
  const std::array<float, 2> offset = Offset(layer.PictureWidth(), layer.PictureHeight());
  // Must be set before DrawCommon, which issues the draw.
  SetFloats("offset", offset.data(), 2);
  DrawCommon(layer);
}
