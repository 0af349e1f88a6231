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
#include "document/layout.h"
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

  // The stored form: six ints, left, right, top, bottom, centre x, centre y, straight into
  // the values, under the keys and with the descriptions the owning class gives them.
  template <class V>
  void Layout(V& v, const char* const (&keys)[6], const vellumine::FieldAbout (&about)[6]) {
    v.Int(keys[0], left.value);
    v.About(keys[0], about[0]);
    v.Int(keys[1], right.value);
    v.About(keys[1], about[1]);
    v.Int(keys[2], top.value);
    v.About(keys[2], about[2]);
    v.Int(keys[3], bottom.value);
    v.About(keys[3], about[3]);
    v.Int(keys[4], centerX.value);
    v.About(keys[4], about[4]);
    v.Int(keys[5], centerY.value);
    v.About(keys[5], about[5]);
  }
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

// A stored value with a scaled copy of it in `output` = float(value) * scale + offset,
// converted to Output; kept current by the parameter itself (its second base observes it).
// An owner that changes scale or offset calls OnChanged to recompute.
template <class Stored, class Output>
class ScaledParam : public MediaParamT<Stored>, public MediaControlT<MediaParamT<Stored>> {
 public:
  explicit ScaledParam(Stored initial = Stored{}, float scale = 1.0f, float offset = 0.0f)
      : MediaParamT<Stored>(initial), MediaControlT<MediaParamT<Stored>>(this), scale(scale), offset(offset) {
    Observe();
  }
  ScaledParam(const ScaledParam& other)
      : MediaParamT<Stored>(other),
        MediaControlT<MediaParamT<Stored>>(this),
        scale(other.scale),
        offset(other.offset) {
    Observe();
  }

  ScaledParam& operator=(const ScaledParam& other) {
    scale = other.scale;
    offset = other.offset;
    return *this = other.value;
  }
  // Stores and captures like MediaParamT; output follows so it never goes stale.
  ScaledParam& operator=(const Stored& v) {
    MediaParamT<Stored>::operator=(v);
    OnChanged(nullptr);
    return *this;
  }

  void OnChanged(MediaControl*) override {
    output = vellumine::ScaledOutput<Output>(static_cast<uint32_t>(this->value), scale, offset);
  }

  Output output{};
  float scale;
  float offset;

 private:
  void Observe() {
    this->AttachControl(static_cast<MediaControlT<MediaParamT<Stored>>*>(this));
    OnChanged(nullptr);
  }
};

// An unsigned value with an output of type T.
template <class T>
using UINTSclaleTo = ScaledParam<uint32_t, T>;

// A value of type T (unsigned int in the scene) with a float output; the same arithmetic as
// UINTSclaleTo<float>.
template <class T>
using MediaFloat = ScaledParam<T, float>;

// A speed (output) and the phase it integrates over application time.
class MediaSpeedParam : public ScaledParam<uint32_t, float> {
 public:
  using ScaledParam<uint32_t, float>::ScaledParam;
  using ScaledParam<uint32_t, float>::operator=;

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
extern template class ScaledParam<uint32_t, unsigned char>;
extern template class ScaledParam<uint32_t, float>;  // UINTSclaleTo<float> and MediaFloat<uint32_t>
