// Items of the scene tree: the item base, its reference-counted holder, the class
// registries with their factories, and the base of every object constructor.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "document/archive.h"
#include "document/load_observer.h"
#include "platform/status.h"

namespace vellumine {
class JsonOut;
class JsonIn;
class JsonSchemaOut;

// The load error: a document that cannot be read (kLoadErrorCode, platform/status.h). The
// host shows "Could not load required media."; the message says what the reader found.
class DocumentError : public std::runtime_error {
 public:
  explicit DocumentError(const std::string& what) : std::runtime_error(what) {}
  uint32_t code() const { return kLoadErrorCode; }
};
}  // namespace vellumine

class DS_IOF_Item {
 public:
  virtual ~DS_IOF_Item() = default;
  // Writes the complete record: the class record, then the layout that ReadBody consumes.
  virtual void Write(DS_IOF_Virtual& archive) = 0;

  // Generated from each class's single layout description (see document/layout.h).
  virtual const char16_t* StoredClassName() const = 0;
  virtual void ReadBody(DS_IOF_Virtual& archive, uint32_t version) = 0;
  virtual void WriteJson(vellumine::JsonOut& out) = 0;
  virtual void ReadJson(vellumine::JsonIn& in) = 0;
  virtual void DescribeJson(vellumine::JsonSchemaOut& out) = 0;
};

// Owning pointer with a shared count; the block may hold no item.
template <class T>
class CountedRef {
 public:
  CountedRef() : block_(new Block{nullptr, 1}) {}
  explicit CountedRef(T* item) : block_(new Block{item, 1}) {}
  CountedRef(const CountedRef& other) : block_(other.block_) {
    if (block_) ++block_->count;
  }
  CountedRef(CountedRef&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  CountedRef& operator=(const CountedRef& other) {
    if (block_ != other.block_) {
      if (other.block_) ++other.block_->count;
      Release();
      block_ = other.block_;
    }
    return *this;
  }
  CountedRef& operator=(CountedRef&& other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~CountedRef() { Release(); }

  T* Get() const { return block_ ? block_->item : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  long Count() const { return block_ ? block_->count : 0; }

 private:
  struct Block {
    T* item;
    long count;
  };
  void Release() {
    if (block_ && --block_->count <= 0) {
      delete block_->item;
      delete block_;
    }
    block_ = nullptr;
  }
  Block* block_;
};

// ---- Registries and factories ----

template <class Base>
class IOF_Virtual_ReaderII {
 public:
  using ItemBase = Base;
  // A new item, fully read after its class record.
  virtual Base* Create(DS_IOF_Virtual& archive, uint32_t version) const = 0;
  // A new item with its constructor defaults, for the JSON form.
  virtual Base* CreateDefault() const = 0;

 protected:
  ~IOF_Virtual_ReaderII() = default;
};

template <class Base>
using ClassRegistry = std::map<ds_string, const IOF_Virtual_ReaderII<Base>*>;

class DS_SlideContainer;
class DS_2D_Light;
class DS_ABObj_Constructor;

ClassRegistry<DS_SlideContainer>& SlideRegistry();
ClassRegistry<DS_2D_Light>& LightRegistry();
ClassRegistry<DS_ABObj_Constructor>& ConstructorRegistry();

template <class T, class Base>
class IOF_Virtual_ReaderT_II final : public IOF_Virtual_ReaderII<Base> {
 public:
  explicit IOF_Virtual_ReaderT_II(ClassRegistry<Base>& registry) {
    if (!registered_) {
      registry[T::kClassName] = this;
      registered_ = true;
    }
  }
  Base* Create(DS_IOF_Virtual& archive, uint32_t version) const override {
    auto item = std::make_unique<T>();  // released again if the read throws
    vellumine::LoadObserver* observer = vellumine::CurrentLoadObserver;
    if (observer) observer->ItemStarted(*item);
    item->ReadBody(archive, version);
    if (observer) observer->ItemFinished(*item);
    return item.release();
  }
  Base* CreateDefault() const override { return new T(); }

 private:
  static inline bool registered_ = false;
};

using IOF_Virtual_Reader = IOF_Virtual_ReaderII<DS_ABObj_Constructor>;
template <class T>
using IOF_Virtual_ReaderT = IOF_Virtual_ReaderT_II<T, DS_ABObj_Constructor>;

// The registry a stored class belongs to, from the base it derives from: slides, layers, or
// object constructors.
template <class T>
auto& RegistryOf() {
  if constexpr (std::is_base_of_v<DS_SlideContainer, T>) return SlideRegistry();
  else if constexpr (std::is_base_of_v<DS_2D_Light, T>) return LightRegistry();
  else {
    static_assert(std::is_base_of_v<DS_ABObj_Constructor, T>, "a stored class derives from a registered base");
    return ConstructorRegistry();
  }
}

template <class T>
using RegistryBaseOf =
    typename std::remove_cv_t<std::remove_pointer_t<typename std::remove_reference_t<decltype(RegistryOf<T>())>::mapped_type>>::ItemBase;

// Registers concrete class T under its stored name, at static initialisation, in the registry
// of its base.
#define DS_REGISTER_CLASS(T) \
  static const IOF_Virtual_ReaderT_II<T, RegistryBaseOf<T>> T##_factory_instance(RegistryOf<T>())

// In the class body of a class level: its stored name and version, given once.
#define DS_CLASS_LEVEL(NAME, VERSION)                \
 public:                                             \
  static constexpr const char16_t* kClassName = NAME; \
  static constexpr uint32_t kVersion = VERSION;

// Reads a class record and the item it names; null for a name the registry does not hold
// (only the class record has then been consumed; className, when given, holds the name).
template <class Base>
Base* ReadRegisteredItem(ClassRegistry<Base>& registry, DS_IOF_Virtual& archive, ds_string* className = nullptr) {
  ds_string name;
  uint32_t version = 0;
  archive.ReadString(name);
  archive.ReadULong(version);
  auto found = registry.find(name);
  if (className) *className = name;
  if (found == registry.end()) return nullptr;
  return found->second->Create(archive, version);
}

// ---- Object constructors ----

// A concrete class's Clone: a copy of every field (a ControlSet copies as an empty set),
// then the copy binds its own controllers. A class writes code only for what it copies
// differently, in its copy constructor.
template <class T>
T* CloneOf(const T& original) {
  auto copy = std::make_unique<T>(original);
  copy->BindControls();
  return copy.release();
}

class DS_ABObj;

class DS_ABObj_Constructor : public DS_IOF_Item {
  DS_CLASS_LEVEL(u"DS_ABObj_Constructor", 1)

 public:
  ds_string name;

  // Builds the render object that draws this item; it keeps its own copy of the constructor.
  virtual DS_ABObj* CreateRenderObject() = 0;
  // Binds the controllers of every class level to this object: each level's override binds
  // its base's first (Base::BindControls()), then its own ControlSet after Rebind(this).
  // Constructors call it; so does CloneOf after copying.
  virtual void BindControls() {}
  // Effect layers take a new mask identity here.
  virtual void RenewIdentity() {}
  virtual void Hook1(void*) {}
  virtual void Hook2(void*) {}
  virtual int Hook3(void*) { return 0; }
  virtual int Hook4(void*) { return 0; }

  template <class V>
  void Layout(V& v, uint32_t) {
    v.String("name", name);
    v.About("name", {"the object's name, for the people who edit the scene; not drawn"});
  }
};
