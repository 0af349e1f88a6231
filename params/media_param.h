// Parameters: the observable values every scene item keeps its adjustable properties in.
// A parameter notifies its controllers when Set changes its value; the values derived from
// it (a byte from a percentage, a speed from a slider, a phase from a speed) are computed by
// controllers the parameter carries inside itself.
//
// Parameters do not read or write themselves: the owning item stores each value with the
// archive operation of its type.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "document/ds_types.h"
#include "params/controllers.h"
#include "params/media_control.h"

// ---------------------------------------------------------------------------------------------
// >> editable values

// A value with its own undo controller, which has seen every value the parameter held.
template <class T>
class MediaParamT : public MediaParamTB<T> {
 public:
  MediaParamT() : undo(this) { AttachUndo(); }
  explicit MediaParamT(const T& initial) : MediaParamTB<T>(initial), undo(this) { AttachUndo(); }
  // The copy takes the value only; it starts with its own undo controller and nothing else.
  MediaParamT(const MediaParamT& other) : MediaParamTB<T>(other), undo(this) { AttachUndo(); }

  MediaParamT& operator=(const MediaParamT& other) { return *this = other.value; }
  // The way owners set defaults: stored and captured, no one else is told.
  MediaParamT& operator=(const T& v) {
    this->value = v;
    undo.OnChanged(nullptr);
    return *this;
  }

  UndoCtrlT<T> undo;

 private:
  void AttachUndo() {
    this->AttachControl(&undo);
    undo.OnChanged(nullptr);
  }
};

// A 32-bit colour; the Parts that read it say in which byte order.
class MediaColor : public MediaParamT<uint32_t> {
 public:
  using MediaParamT<uint32_t>::MediaParamT;
  using MediaParamT<uint32_t>::operator=;
};

// A placement rectangle in picture reference coordinates with an anchor point.
class MediaRectangle : public MediaParam {
 public:
  MediaRectangle() = default;
  MediaRectangle(int left, int right, int top, int bottom, int centerX = 0, int centerY = 0)
      : left(left), right(right), top(top), bottom(bottom), centerX(centerX), centerY(centerY) {}

  // Whether the view point (x, y) falls on the rectangle, edges included, mapped through the
  // picture's current screen placement (PicturePlacement).
  bool Contains(float x, float y) const;

  MediaParamT<int> left;
  MediaParamT<int> right;
  MediaParamT<int> top;
  MediaParamT<int> bottom;
  MediaParamTB<int> centerX;
  MediaParamTB<int> centerY;
};

// ---------------------------------------------------------------------------------------------
// >> scaled values

namespace vellumine {

// output = T(float(value) * scale + offset) in single precision. A byte keeps the low 8 bits
// of the truncated 32-bit integer (no clamping), as the processor's conversion gives them:
// NaN and values outside the int32 range convert to INT32_MIN.
template <class T>
T ScaledOutput(uint32_t value, float scale, float offset) {
  const float product = static_cast<float>(value) * scale;
  const float result = product + offset;
  if constexpr (std::is_same_v<T, float>) {
    return result;
  } else {
    static_assert(std::is_same_v<T, unsigned char>, "scaled outputs are bytes or floats");
    int32_t whole = std::numeric_limits<int32_t>::min();
    if (result >= -2147483648.0f && result < 2147483648.0f) whole = static_cast<int32_t>(result);
    return static_cast<unsigned char>(static_cast<uint32_t>(whole) & 0xFFu);
  }
}

}  // namespace vellumine

// An unsigned value with a scaled copy of it in `output`, kept current by the parameter itself
// (its second base observes it). An owner that changes scale or offset calls OnChanged to
// recompute.
template <class T>
class UINTSclaleTo : public MediaParamT<uint32_t>, public MediaControlT<MediaParamT<uint32_t>> {
 public:
  explicit UINTSclaleTo(uint32_t initial = 0, float scale = 1.0f, float offset = 0.0f)
      : MediaParamT<uint32_t>(initial),
        MediaControlT<MediaParamT<uint32_t>>(this),
        scale(scale),
        offset(offset) {
    Observe();
  }
  UINTSclaleTo(const UINTSclaleTo& other)
      : MediaParamT<uint32_t>(other),
        MediaControlT<MediaParamT<uint32_t>>(this),
        scale(other.scale),
        offset(other.offset) {
    Observe();
  }

  UINTSclaleTo& operator=(const UINTSclaleTo& other) {
    scale = other.scale;
    offset = other.offset;
    return *this = other.value;
  }
  // Stores and captures like MediaParamT; output follows so it never goes stale.
  UINTSclaleTo& operator=(uint32_t v) {
    MediaParamT<uint32_t>::operator=(v);
    OnChanged(nullptr);
    return *this;
  }

  void OnChanged(MediaControl*) override { output = vellumine::ScaledOutput<T>(value, scale, offset); }

  T output{};
  float scale;
  float offset;

 private:
  void Observe() {
    AttachControl(static_cast<MediaControlT<MediaParamT<uint32_t>>*>(this));
    OnChanged(nullptr);
  }
};

// A value of type T (unsigned int in the scene) with a float copy, output = float(value) *
// scale + offset; the same arithmetic as UINTSclaleTo<float>.
template <class T>
class MediaFloat : public MediaParamT<T>, public MediaControlT<MediaParamT<T>> {
 public:
  explicit MediaFloat(T initial = T{}, float scale = 1.0f, float offset = 0.0f)
      : MediaParamT<T>(initial), MediaControlT<MediaParamT<T>>(this), scale(scale), offset(offset) {
    Observe();
  }
  MediaFloat(const MediaFloat& other)
      : MediaParamT<T>(other), MediaControlT<MediaParamT<T>>(this), scale(other.scale), offset(other.offset) {
    Observe();
  }

  MediaFloat& operator=(const MediaFloat& other) {
    scale = other.scale;
    offset = other.offset;
    return *this = other.value;
  }
  MediaFloat& operator=(const T& v) {
    MediaParamT<T>::operator=(v);
    OnChanged(nullptr);
    return *this;
  }

  void OnChanged(MediaControl*) override {
    output = vellumine::ScaledOutput<float>(static_cast<uint32_t>(this->value), scale, offset);
  }

  float output = 0.0f;
  float scale;
  float offset;

 private:
  void Observe() {
    this->AttachControl(static_cast<MediaControlT<MediaParamT<T>>*>(this));
    OnChanged(nullptr);
  }
};

// A speed (output) and the phase it integrates over application time.
class MediaSpeedParam : public UINTSclaleTo<float> {
 public:
  using UINTSclaleTo<float>::UINTSclaleTo;
  using UINTSclaleTo<float>::operator=;

  // Advances phase by speed * (time - lastTime), a forward step limited to 0.2 s so that a
  // stall (or the first call) does not jump; a backward step is taken as it is.
  void Advance(float time);

  float step = 0.0f;
  float phase = 0.0f;
  float lastTime = 0.0f;
};

// The instances the scene uses are compiled once, in media_param.cpp.
extern template class MediaParamTB<uint32_t>;
extern template class MediaParamTB<int>;
extern template class MediaParamTB<POINT>;
extern template class MediaParamTB<ds_string>;
extern template class MediaParamT<uint32_t>;
extern template class MediaParamT<int>;
extern template class UndoCtrlT<uint32_t>;
extern template class UndoCtrlT<int>;
extern template class UINTSclaleTo<unsigned char>;
extern template class UINTSclaleTo<float>;
extern template class MediaFloat<uint32_t>;
