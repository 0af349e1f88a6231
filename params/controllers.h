// Controllers that act on parameter changes: callbacks into an item's member functions, the
// set that owns an item's callbacks, and the undo controllers that follow each editable value.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "params/media_control.h"

// ---------------------------------------------------------------------------------------------
// >> callbacks

// Calls target->*method with the parameter's value on every change, whoever caused it.
// The method may be virtual or belong to a base class of X. The call goes through the class
// that declares the method (`call`): calling a converted member pointer on X itself is correct
// C++, but GCC's vptr sanitizer rejects it when the base does not start at X's address.
template <class T, class X>
class DS_FunLightCtrl : public MediaControlT<MediaParamTB<T>> {
 public:
  using Method = void (X::*)(T);

  template <class Declaring>
    requires std::is_base_of_v<Declaring, X>
  DS_FunLightCtrl(MediaParamTB<T>* observed, X* target, void (Declaring::*declared)(T))
      : MediaControlT<MediaParamTB<T>>(observed),
        method(declared),
        target(target),
        call(&CallAs<Declaring>) {}

  void OnChanged(MediaControl*) override {
    if (this->parameter && target) call(target, method, this->parameter->value);
  }

  Method method;
  X* target;

 private:
  template <class Declaring>
  static void CallAs(X* target, Method method, T value) {
    (static_cast<Declaring*>(target)->*static_cast<void (Declaring::*)(T)>(method))(value);
  }

  void (*call)(X*, Method, T);
};

// Calls target->*method() on every change of any kind of parameter; called as above.
template <class X>
class DS_FunLightCtrl2 : public MediaControl {
 public:
  using Method = void (X::*)();

  template <class Declaring>
    requires std::is_base_of_v<Declaring, X>
  DS_FunLightCtrl2(MediaParam* observed, X* target, void (Declaring::*declared)())
      : method(declared), target(target), parameter(observed), call(&CallAs<Declaring>) {}
  ~DS_FunLightCtrl2() override {
    if (parameter) parameter->DetachControl(this);
  }

  void Detach() override { parameter = nullptr; }
  void OnChanged(MediaControl*) override {
    if (target) call(target, method);
  }

  Method method;
  X* target;
  MediaParam* parameter;  // null once detached

 private:
  template <class Declaring>
  static void CallAs(X* target, Method method) {
    (static_cast<Declaring*>(target)->*static_cast<void (Declaring::*)()>(method))();
  }

  void (*call)(X*, Method);
};

// The callbacks an item binds to parameters (its own or other items'). Destroying the set
// destroys them, front to back, which takes each off its parameter's list; then the target,
// when the set owns it.
template <class X>
class ControlSet {
 public:
  ControlSet() = default;
  explicit ControlSet(X* target, bool ownsTarget = false) : target(target), ownsTarget(ownsTarget) {}
  // A copy is empty and bound to nothing: the controllers of the original call the original.
  // The copy's owner binds its own (BindControls) once the copy is complete.
  ControlSet(const ControlSet&) {}
  // Assignment keeps this set's controllers: they already call this set's owner.
  ControlSet& operator=(const ControlSet&) { return *this; }
  ~ControlSet() { Clear(); }

  // Drops every controller and binds the set to target, before binding afresh.
  void Rebind(X* newTarget) {
    Clear();
    target = newTarget;
  }

  X* target = nullptr;
  bool ownsTarget = false;
  std::vector<std::unique_ptr<MediaControl>> controllers;

 private:
  void Clear() {
    for (auto& controller : controllers) controller.reset();
    controllers.clear();
    if (ownsTarget) delete target;
    ownsTarget = false;
  }
};

template <class T, class X, class Declaring>
  requires std::is_base_of_v<Declaring, X>
DS_FunLightCtrl<T, X>* BindValue(MediaParamTB<T>& parameter, ControlSet<X>& set,
                                 void (Declaring::*method)(std::type_identity_t<T>)) {
  auto controller = std::make_unique<DS_FunLightCtrl<T, X>>(&parameter, set.target, method);
  parameter.AttachControl(controller.get());
  controller->OnChanged(nullptr);
  auto* bound = controller.get();
  set.controllers.push_back(std::move(controller));
  return bound;
}

// Binds method to changes of the parameter; it is not called now.
template <class X, class Declaring>
  requires std::is_base_of_v<Declaring, X>
DS_FunLightCtrl2<X>* BindNotify(MediaParam& parameter, ControlSet<X>& set, void (Declaring::*method)()) {
  auto controller = std::make_unique<DS_FunLightCtrl2<X>>(&parameter, set.target, method);
  parameter.AttachControl(controller.get());
  auto* bound = controller.get();
  set.controllers.push_back(std::move(controller));
  return bound;
}

// ---------------------------------------------------------------------------------------------
// >> undo

// Undo and redo for an interactive editor. Every editable value carries one so that the value
// it last saw is always known; the player itself never steps back or forward.
class UndoCtrl : public MediaControl {
 public:
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  virtual void PushHistory() = 0;
};

namespace vellumine {

// The history shared by the undo controllers: `captured` is the value last seen, `history`
// the saved values newest first, `position` the entry the next Undo swaps in (end when there
// is none older).
template <class V>
class UndoHistory : public UndoCtrl {
 public:
  static constexpr std::size_t kMaxHistory = 20;

  void PushHistory() override {
    if (!history.empty()) history.erase(history.begin(), position);  // drop what Redo could reach
    history.push_front(captured);
    if (history.size() > kMaxHistory) history.pop_back();
    position = history.begin();
  }

  V captured{};
  std::list<V> history;
  typename std::list<V>::iterator position = history.end();

 protected:
  // Swaps captured with the next older entry; false when there is none.
  bool StepOlder() {
    if (history.empty() || position == history.end()) return false;
    std::swap(captured, *position);
    ++position;
    return true;
  }
  // Swaps captured with the next newer entry; false when there is none.
  bool StepNewer() {
    if (history.empty() || position == history.begin()) return false;
    --position;
    std::swap(captured, *position);
    return true;
  }
};

}  // namespace vellumine

// The undo controller that every MediaParamT<T> carries as a member.
template <class T>
class UndoCtrlT : public vellumine::UndoHistory<T> {
 public:
  explicit UndoCtrlT(MediaParamT<T>* observed) : parameter(observed) {}
  ~UndoCtrlT() override {
    if (parameter) parameter->DetachControl(this);
  }

  void Detach() override { parameter = nullptr; }
  void OnChanged(MediaControl*) override {
    if (parameter) this->captured = parameter->value;
  }
  void Undo() override {
    if (this->StepOlder()) Restore();
  }
  void Redo() override {
    if (this->StepNewer()) Restore();
  }

  MediaParamT<T>* parameter;  // null once detached

 private:
  void Restore() {
    if (!parameter || this->captured == parameter->value) return;
    parameter->value = this->captured;
    parameter->NotifyChanged(this);
  }
};

// Completes MediaParamT for code that starts here.
#include "params/media_param.h"
