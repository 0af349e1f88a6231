// The observer pair at the root of every parameter: MediaControl watches, MediaParam is
// watched. Split out of media_param.h because the undo controller that every MediaParamT
// carries (params/controllers.h) needs this much and MediaParamT needs the undo controller.
// Include params/media_param.h or params/controllers.h rather than this file.
#pragma once

#include <vector>

class MediaParam;

// Observer of one parameter. Controllers are owned by whoever created them (a ControlSet, or
// the parameter they are a member of); a parameter only lists them.
class MediaControl {
 public:
  MediaControl() = default;
  MediaControl(const MediaControl&) = delete;
  MediaControl& operator=(const MediaControl&) = delete;
  virtual ~MediaControl() = default;

  // The observed parameter is being destroyed: forget it.
  virtual void Detach() {}
  // Whether an interactive edit is in progress; nothing in the player edits.
  virtual bool IsEditing() const { return false; }
  // The observed parameter changed; source is the controller that caused it, or null.
  virtual void OnChanged(MediaControl* source) = 0;
};

// A controller of exactly one parameter of type P.
template <class P>
class MediaControlT : public MediaControl {
 public:
  explicit MediaControlT(P* observed = nullptr) : parameter(observed) {}
  ~MediaControlT() override {
    if (parameter) parameter->DetachControl(this);
  }

  void Detach() override { parameter = nullptr; }

  P* parameter;  // null once detached
};

class MediaParam {
 public:
  MediaParam() = default;
  // A copy observes nothing: controllers belong to the original.
  MediaParam(const MediaParam&) {}
  MediaParam& operator=(const MediaParam&) { return *this; }
  virtual ~MediaParam();

  // Interactive editing hook; only the image link does anything here.
  virtual void Edit(MediaControl* source);

  void AttachControl(MediaControl* control);  // appends; no duplicate check
  void DetachControl(MediaControl* control);  // removes every entry equal to control
  // Calls OnChanged(source) on every listed controller other than source, in attachment
  // order. A controller detached by an earlier callback of the same round is not called.
  void NotifyChanged(MediaControl* source);

  std::vector<MediaControl*> controllers;  // not owned, attachment order
};

template <class T>
class MediaParamT;

// A parameter holding one value. The document's `unsigned int` and `unsigned long` are both
// uint32_t here (they are 4 bytes in the stored form).
template <class T>
class MediaParamTB : public MediaParam {
 public:
  MediaParamTB() : value{} {}
  explicit MediaParamTB(const T& initial) : value(initial) {}

  // Stores v and tells every controller, unless v is what the parameter already holds.
  void Set(const T& v) {
    if (v == value) return;
    value = v;
    NotifyChanged(nullptr);
  }

  T value;
};
