/*
 * Checks how parameters, the controllers attached to them and the sets that own those controllers
 * work together. Binding puts a controller both into a set, which owns it, and into the
 * parameter's list, through which changes reach the target's method. Either side may be destroyed
 * first, and each must then let go of the other. The later tests follow undo and redo through the
 * same notifications, and finally copy whole items, whose sets start empty and have to be bound
 * again to the copy.
 */
#include "params/controllers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "document/item.h"
#include "params/media_param.h"

namespace {

// An item that records what its callbacks received.
struct Target {
  void TakeCount(uint32_t v) { counts.push_back(v); }
  void TakeOffset(int v) { offsets.push_back(v); }
  void Rebuild() { ++rebuilds; }

  std::vector<uint32_t> counts;
  std::vector<int> offsets;
  int rebuilds = 0;
};

// ---------------------------------------------------------------------------------------------
// Binding

TEST(BindTest, BindValueCallsAtOnceThenOnEveryChange) {
  Target target;
  ControlSet<Target> set(&target);
  MediaParamT<uint32_t> count(5);

  // The returned pointer is only a view; the set holds the controller and destroys it.
  auto* bound = BindValue(count, set, &Target::TakeCount);
  EXPECT_EQ(target.counts, std::vector<uint32_t>{5});
  ASSERT_EQ(set.controllers.size(), 1u);
  EXPECT_EQ(set.controllers[0].get(), bound);
  // The parameter's own undo controller is attached when the parameter is made, so it stands ahead
  // of anything bound later.
  EXPECT_EQ(count.controllers, (std::vector<MediaControl*>{&count.undo, bound}));
  EXPECT_EQ(bound->target, &target);

  // Setting the value it already has notifies nobody, which is why the 5 is not recorded twice.
  count.Set(5);
  EXPECT_EQ(target.counts, std::vector<uint32_t>{5});
  count.Set(6);
  count.Set(6);
  count.Set(0);
  EXPECT_EQ(target.counts, (std::vector<uint32_t>{5, 6, 0}));

  // Whoever caused the change, the callback runs.
  count.NotifyChanged(&count.undo);
  // The value is still 0, so the second 0 comes from the notification itself and not from a
  // change.
  EXPECT_EQ(target.counts, (std::vector<uint32_t>{5, 6, 0, 0}));
}

TEST(BindTest, BindNotifyCallsNothingAtOnceThenOncePerChange) {
  Target target;
  ControlSet<Target> set(&target);
  MediaParamT<int> side(10);
  MediaRectangle rect;

  auto* bound = BindNotify(side, set, &Target::Rebuild);
  BindNotify(rect, set, &Target::Rebuild);
  EXPECT_EQ(target.rebuilds, 0);
  EXPECT_EQ(set.controllers.size(), 2u);
  EXPECT_EQ(bound->parameter, &side);

  side.Set(10);
  EXPECT_EQ(target.rebuilds, 0);
  side.Set(11);
  EXPECT_EQ(target.rebuilds, 1);
  // One method is bound to two parameters here, so the count goes on from 1 to 2. A null source
  // means that no controller is named as the cause.
  rect.NotifyChanged(nullptr);
  EXPECT_EQ(target.rebuilds, 2);
}

TEST(BindTest, SignedAndScaledParametersBindByTheirValueType) {
  Target target;
  ControlSet<Target> set(&target);
  MediaParamTB<int> offset(-3);
  UINTSclaleTo<unsigned char> alpha(100, -2.55f, 255.0f);

  BindValue(offset, set, &Target::TakeOffset);
  BindValue(alpha, set, &Target::TakeCount);
  offset.Set(-4);
  alpha.Set(50);
  EXPECT_EQ(target.offsets, (std::vector<int>{-3, -4}));
  EXPECT_EQ(target.counts, (std::vector<uint32_t>{100, 50}));
  // The output is 50 × -2.55 + 255 = 127.5, cut to 127 as an unsigned char. The callback received
  // the plain 50, not this output.
  EXPECT_EQ(alpha.output, 127);
}

// A callback that sets another parameter notifies that one's controllers before it returns.
struct Chain {
  // Records 1 before and 3 after the nested Set, so whatever Second records shows whether it ran
  // inside that call.
  void First(uint32_t v) {
    order.push_back(1);
    next->Set(v * 2);
    order.push_back(3);
  }
  // Records 0 for a zero value, to tell the call made on binding from the one caused by First.
  void Second(uint32_t v) { order.push_back(v == 0 ? 0 : 2); }

  MediaParamT<uint32_t>* next = nullptr;
  std::vector<int> order;
};

TEST(BindTest, CallbackMaySetAnotherParameter) {
  Chain chain;
  MediaParamT<uint32_t> first(0), second(0);
  chain.next = &second;
  ControlSet<Chain> set(&chain);
  BindValue(second, set, &Chain::Second);
  BindValue(first, set, &Chain::First);
  // Binding has already called both methods with 0, so the record is emptied before the change
  // under test.
  chain.order.clear();

  first.Set(4);
  // Setting 4 records 1, sets the second parameter to 8, whose callback records 2 at once, and
  // only then records 3.
  EXPECT_EQ(chain.order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(second.value, 8u);
}

// The 2D light binds one of its own virtual operations; the sprite object binds a member of a
// base that does not start at the object's address.
struct Padding {
  virtual ~Padding() = default;
  double filler[3] = {1, 2, 3};
};
struct LayerBase {
  virtual ~LayerBase() = default;
  virtual void Relayout() { ++baseRelayouts; }
  void TakeCount(uint32_t v) { counts.push_back(v); }
  int baseRelayouts = 0;
  std::vector<uint32_t> counts;
};
// Padding comes first, so the LayerBase part lies at an offset within the object. A callback that
// used the object's address without adjusting it would write into filler instead of counts.
struct Layer : Padding, LayerBase {
  void Relayout() override { ++relayouts; }
  int relayouts = 0;
};

TEST(BindTest, VirtualAndBaseClassMethodsReachTheRightObject) {
  Layer layer;
  ControlSet<Layer> set(&layer);
  MediaParamT<uint32_t> count(3);

  BindValue(count, set, &LayerBase::TakeCount);
  BindNotify(count, set, &LayerBase::Relayout);
  count.Set(4);

  // The 3 comes from binding and the 4 from the change, whereas the notify binding runs only for
  // the change.
  EXPECT_EQ(layer.counts, (std::vector<uint32_t>{3, 4}));
  // A pointer to a virtual method still dispatches by the object's real type, so the override runs
  // although the base method was named.
  EXPECT_EQ(layer.relayouts, 1);
  EXPECT_EQ(layer.baseRelayouts, 0);
  EXPECT_EQ(layer.filler[0], 1.0);
  EXPECT_EQ(layer.filler[2], 3.0);
}

// ---------------------------------------------------------------------------------------------
// Lifetimes (run these under AddressSanitizer: a stale pointer shows as a use after free)

TEST(LifetimeTest, ParameterDyingFirstLeavesItsControllersAliveAndDetached) {
  Target target;
  // Kept on the heap so that the test can destroy the set at a chosen moment, after the parameters
  // are gone.
  auto set = std::make_unique<ControlSet<Target>>(&target);
  DS_FunLightCtrl<uint32_t, Target>* byValue = nullptr;
  DS_FunLightCtrl2<Target>* byNotify = nullptr;
  DS_FunLightCtrl<uint32_t, Target>* onScaled = nullptr;
  {
    auto count = std::make_unique<MediaParamT<uint32_t>>(1);
    auto alpha = std::make_unique<UINTSclaleTo<unsigned char>>(2);
    byValue = BindValue(*count, *set, &Target::TakeCount);
    byNotify = BindNotify(*count, *set, &Target::Rebuild);
    onScaled = BindValue(*alpha, *set, &Target::TakeCount);
  }
  // A dying parameter clears the back pointer of each attached controller but does not delete it,
  // since the set owns it.
  EXPECT_EQ(byValue->parameter, nullptr);
  EXPECT_EQ(byNotify->parameter, nullptr);
  EXPECT_EQ(onScaled->parameter, nullptr);
  byValue->OnChanged(nullptr);  // a detached callback has no value to pass on
  EXPECT_EQ(target.counts, (std::vector<uint32_t>{1, 2}));
  // The controllers go last here and must not try to leave the list of a parameter that no longer
  // exists.
  set.reset();
}

TEST(LifetimeTest, ControllerDyingFirstLeavesTheParameterList) {
  MediaParamT<uint32_t> count(1);
  UINTSclaleTo<float> speed(2);
  {
    // The set owns its target here, so a stale call after this block would touch freed memory.
    ControlSet<Target> set(new Target, true);
    BindValue(count, set, &Target::TakeCount);
    BindNotify(count, set, &Target::Rebuild);
    BindValue(speed, set, &Target::TakeCount);
    // The parameter's own undo controller and the two bound ones.
    EXPECT_EQ(count.controllers.size(), 3u);
  }
  EXPECT_EQ(count.controllers, std::vector<MediaControl*>{&count.undo});
  // A scaled parameter keeps two controllers of its own once the set has gone, and its output
  // still follows the value.
  EXPECT_EQ(speed.controllers.size(), 2u);
  count.Set(2);
  speed.Set(3);
  EXPECT_EQ(speed.output, 3.0f);
}

TEST(LifetimeTest, SetThatOwnsItsTargetDestroysIt) {
  struct Owned {
    explicit Owned(bool* destroyed) : destroyed(destroyed) {}
    ~Owned() { *destroyed = true; }
    void Take(uint32_t) {}
    bool* destroyed;
  };
  bool ownedDestroyed = false, keptDestroyed = false;
  Owned kept(&keptDestroyed);
  {
    // The second argument decides ownership: with true the set deletes the target when it is
    // destroyed, so such a target must come from new and have no other owner.
    ControlSet<Owned> owning(new Owned(&ownedDestroyed), true);
    ControlSet<Owned> borrowing(&kept, false);
  }
  EXPECT_TRUE(ownedDestroyed);
  EXPECT_FALSE(keptDestroyed);
}

// Items bind their own parameters and those of other items; members die in reverse order, so
// both orders of set and parameter occur inside one item.
struct SetAfterParams {
  SetAfterParams() {
    BindValue(count, callbacks, &SetAfterParams::Take);
    BindNotify(rect, callbacks, &SetAfterParams::Rebuild);
  }
  void Take(uint32_t) { ++calls; }
  void Rebuild() { ++calls; }
  MediaParamT<uint32_t> count{1};
  MediaRectangle rect;
  // Declared after the parameters, so it is destroyed before them and its controllers have to
  // leave lists that are still alive.
  ControlSet<SetAfterParams> callbacks{this};
  int calls = 0;
};

struct SetBeforeParams {
  explicit SetBeforeParams(MediaParamT<uint32_t>& foreign) {
    BindValue(count, callbacks, &SetBeforeParams::Take);
    BindValue(foreign, callbacks, &SetBeforeParams::Take);
    BindNotify(foreign, callbacks, &SetBeforeParams::Rebuild);
  }
  void Take(uint32_t) { ++calls; }
  void Rebuild() { ++calls; }
  int calls = 0;
  // Declared ahead of count, so the item's own parameter dies first and detaches its controller.
  // The foreign parameter outlives the whole item, which leaves the removal from its list to the
  // set.
  ControlSet<SetBeforeParams> callbacks{this};
  MediaParamT<uint32_t> count{1};
};

TEST(LifetimeTest, DestroyingAnItemTakesItsCallbacksOffOtherItemsParameters) {
  MediaParamT<uint32_t> foreign(7);
  {
    SetAfterParams a;
    SetBeforeParams b(foreign);
    // Only a value binding calls at once: one of them in a, two in b.
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 2);
    EXPECT_EQ(foreign.controllers.size(), 3u);
    foreign.Set(8);
    // Setting the foreign parameter runs both callbacks b has on it, 2 + 2 = 4.
    EXPECT_EQ(b.calls, 4);
  }
  EXPECT_EQ(foreign.controllers, std::vector<MediaControl*>{&foreign.undo});
  foreign.Set(9);
  EXPECT_EQ(foreign.undo.captured, 9u);
}

// ---------------------------------------------------------------------------------------------
// Undo

// An extra undo controller on a parameter that counts its own notifications.
class CountingUndo : public UndoCtrlT<int> {
 public:
  explicit CountingUndo(MediaParamT<int>* observed) : UndoCtrlT<int>(observed) {
    observed->AttachControl(this);
    // The qualified call takes over the starting value without passing through the override, so
    // notified stays at 0.
    UndoCtrlT<int>::OnChanged(nullptr);
  }
  void OnChanged(MediaControl* source) override {
    ++notified;
    UndoCtrlT<int>::OnChanged(source);
  }
  int notified = 0;
};

// Keeps the source of each notification in order, which shows both how many arrived and who caused
// them.
class Recorder : public MediaControl {
 public:
  void OnChanged(MediaControl* source) override { sources.push_back(source); }
  std::vector<MediaControl*> sources;
};

TEST(UndoTest, HistoryKeepsTheTwentyMostRecentValues) {
  MediaParamT<int> param(0);
  for (int i = 1; i <= 25; ++i) {
    param.Set(i);
    param.undo.PushHistory();
  }
  std::list<int> expected;
  // Of 25 pushes the values 25 down to 6 remain, newest first; pushing a twenty-first value drops
  // the oldest.
  for (int i = 25; i >= 6; --i) expected.push_back(i);
  EXPECT_EQ(param.undo.history, expected);
  EXPECT_EQ(param.undo.position, param.undo.history.begin());
}

TEST(UndoTest, UndoAndRedoNotifyEveryOtherControllerButNotThemselves) {
  Recorder recorder;  // outlives the parameter, which detaches it
  MediaParamT<int> param(0);
  param.AttachControl(&recorder);
  CountingUndo extra(&param);

  param.Set(1);
  // A value enters the history only when pushed. Set alone merely updates the captured value, so
  // the 3 set below is captured but not in the list.
  extra.PushHistory();
  param.Set(2);
  extra.PushHistory();
  param.Set(3);
  ASSERT_EQ(extra.notified, 3);
  recorder.sources.clear();

  // Hand trace: history (newest first) [2, 1], position at 2, captured 3.
  extra.Undo();
  EXPECT_EQ(param.value, 2);
  // Undo exchanges the captured value with the entry at the position and moves on to the next
  // older one: 3 goes in where 2 was, and the position is now at 1.
  EXPECT_EQ(extra.history, (std::list<int>{3, 1}));
  extra.Undo();
  EXPECT_EQ(param.value, 1);
  EXPECT_EQ(extra.history, (std::list<int>{3, 2}));
  EXPECT_EQ(extra.position, extra.history.end());
  extra.Undo();  // nothing older
  EXPECT_EQ(param.value, 1);

  // Two entries for three calls: the last Undo found the position at the end and changed nothing.
  // The source is the undo controller itself, which lets the parameter skip it when it tells the
  // others.
  EXPECT_EQ(recorder.sources, (std::vector<MediaControl*>{&extra, &extra}));
  EXPECT_EQ(param.undo.captured, 1);  // the parameter's own undo controller was told
  EXPECT_EQ(extra.notified, 3);

  extra.Redo();
  EXPECT_EQ(param.value, 2);
  extra.Redo();
  EXPECT_EQ(param.value, 3);
  // Redo steps back towards the newest entry and exchanges again, so after as many redos as undos
  // the history is [2, 1] as at the start.
  EXPECT_EQ(extra.history, (std::list<int>{2, 1}));
  extra.Redo();  // nothing newer
  EXPECT_EQ(param.value, 3);
  EXPECT_EQ(recorder.sources.size(), 4u);
  EXPECT_EQ(extra.notified, 3);
}

TEST(UndoTest, PushAfterUndoDropsWhatRedoCouldReach) {
  MediaParamT<int> param(0);
  param.Set(1);
  param.undo.PushHistory();
  param.Set(2);
  param.undo.PushHistory();
  param.Set(3);
  param.undo.Undo();  // value 2, history [3, 1], position at 1
  param.Set(7);
  param.undo.PushHistory();
  // Pushing first drops the entries newer than the position, here the 3, then puts 7 in front of
  // the remaining 1.
  EXPECT_EQ(param.undo.history, (std::list<int>{7, 1}));
  EXPECT_EQ(param.undo.position, param.undo.history.begin());
}

TEST(UndoTest, UndoToTheSameValueTellsNobody) {
  Recorder recorder;
  MediaParamT<int> param(5);
  param.AttachControl(&recorder);
  param.undo.PushHistory();  // history [5]
  param.undo.Undo();         // swaps 5 for 5
  EXPECT_TRUE(recorder.sources.empty());
  // The position moves on even though the exchange changed nothing and nobody was told.
  EXPECT_EQ(param.undo.position, param.undo.history.end());

  MediaParamT<int> empty(1);
  // With an empty history both directions leave the value alone.
  empty.undo.Undo();
  empty.undo.Redo();
  EXPECT_EQ(empty.value, 1);
}

TEST(UndoTest, UndoOfAScaledParameterRecomputesItsOutput) {
  UINTSclaleTo<unsigned char> alpha(0, -2.55f, 255.0f);
  // Stores the 0 before the change, so that Undo has something to return to.
  alpha.undo.PushHistory();
  alpha.Set(100);
  EXPECT_EQ(alpha.output, 0);
  alpha.undo.Undo();
  EXPECT_EQ(alpha.value, 0u);
  // At 100 the formula gives 0 and at 0 it gives 255, so an output that Undo had not refreshed
  // would still read 0.
  EXPECT_EQ(alpha.output, 255);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Copies: a copied ControlSet is empty, and CloneOf binds the copy to itself

namespace {

// Two class levels, each with its own controllers, as a sprite constructor has.
class LevelOne : public DS_ABObj_Constructor {
 public:
  void BindControls() override {
    // The set of a copied item has no target, so it must be pointed at this object before anything
    // is bound through it.
    levelOneControls.Rebind(this);
    BindValue(size, levelOneControls, &LevelOne::TakeSize);
  }
  void TakeSize(uint32_t v) { sizes.push_back(v); }

  MediaParamT<uint32_t> size{3};
  std::vector<uint32_t> sizes;
  ControlSet<LevelOne> levelOneControls;
};

class LevelTwo final : public LevelOne {
 public:
  // Binding is left to the most derived constructor, where the call reaches this class's override.
  // Calling it from LevelOne's constructor as well would bind the first level twice.
  LevelTwo() { BindControls(); }
  void BindControls() override {
    // Each level binds only its own set and passes the call down, so leaving this out would leave
    // size without its callback in every LevelTwo.
    LevelOne::BindControls();
    levelTwoControls.Rebind(this);
    BindNotify(angle, levelTwoControls, &LevelTwo::AngleChanged);
  }
  void AngleChanged() { ++angleChanges; }

  // The base class's operations get empty bodies only so that the class can be instantiated;
  // binding and copying use none of them.
  DS_ABObj* CreateRenderObject() override { return nullptr; }
  const char16_t* StoredClassName() const override { return u"LevelTwo"; }
  void Write(DS_IOF_Virtual&) override {}
  void ReadBody(DS_IOF_Virtual&, uint32_t) override {}
  void WriteJson(vellumine::JsonOut&) override {}
  void ReadJson(vellumine::JsonIn&) override {}
  void DescribeJson(vellumine::JsonSchemaOut&) override {}

  MediaParamT<int> angle{0};
  int angleChanges = 0;
  ControlSet<LevelTwo> levelTwoControls;
};

}  // namespace

TEST(CloneTest, ACopiedControlSetIsEmptyAndUnbound) {
  Target target;
  ControlSet<Target> set(&target);
  MediaParamT<uint32_t> count{1};
  BindValue(count, set, &Target::TakeCount);
  ControlSet<Target> copy(set);
  EXPECT_TRUE(copy.controllers.empty());
  EXPECT_EQ(copy.target, nullptr);
  // Two sets owning one target would delete it twice, so ownership does not pass to the copy.
  EXPECT_FALSE(copy.ownsTarget);
}

TEST(CloneTest, CloneOfCopiesValuesAndBindsEveryLevelToTheCopy) {
  LevelTwo original;
  original.size.Set(5);
  original.angle.Set(30);
  std::unique_ptr<LevelTwo> clone(CloneOf(original));

  EXPECT_EQ(clone->size.value, 5u);
  EXPECT_EQ(clone->angle.value, 30);
  // Binding a value calls its setter at once, on the copy.
  EXPECT_EQ(clone->sizes.back(), 5u);

  const size_t originalSizes = original.sizes.size();
  const int originalAngles = original.angleChanges;
  clone->size.Set(7);
  clone->angle.Set(45);
  EXPECT_EQ(clone->sizes.back(), 7u);
  // The counter was copied with the item at 1, and a notify binding does not call at once, so the
  // copy's change to 45 brings it to 2 while the original stays at 1.
  EXPECT_EQ(clone->angleChanges, original.angleChanges + 1);
  EXPECT_EQ(original.sizes.size(), originalSizes);  // the original hears nothing of the copy
  EXPECT_EQ(original.angleChanges, originalAngles);

  // The same independence in the other direction: the copy must not hear the original.
  original.size.Set(9);
  EXPECT_EQ(original.sizes.back(), 9u);
  EXPECT_EQ(clone->sizes.back(), 7u);
}

TEST(CloneTest, ACopyOutlivesItsOriginal) {
  auto original = std::make_unique<LevelTwo>();
  std::unique_ptr<LevelTwo> clone(CloneOf(*original));
  original.reset();
  clone->size.Set(11);  // would reach the destroyed original if a controller had been copied
  EXPECT_EQ(clone->sizes.back(), 11u);
}
