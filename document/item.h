// Items of the scene tree: the item base, its reference-counted holder, the class
// registries with their factories, and the base of every object constructor.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "document/archive.h"

namespace vellumine {
class JsonOut;
class JsonIn;

// The load error: a document that cannot be read. The host reports it as
// "Could not load required media.".
constexpr uint32_t kLoadErrorCode = 0x8200000B;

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
  explicit IOF_Virtual_ReaderT_II(ClassRegistry<Base>& (*registry)()) {
    if (!registered_) {
      registry()[T::kClassName] = this;
      registered_ = true;
    }
  }
  Base* Create(DS_IOF_Virtual& archive, uint32_t version) const override {
    auto item = std::make_unique<T>();  // released again if the read throws
    item->ReadBody(archive, version);
    return item.release();
  }
  Base* CreateDefault() const override { return new T(); }

 private:
  static inline bool registered_ = false;
};

using IOF_Virtual_Reader = IOF_Virtual_ReaderII<DS_ABObj_Constructor>;
template <class T>
using IOF_Virtual_ReaderT = IOF_Virtual_ReaderT_II<T, DS_ABObj_Constructor>;

// Registers class T (with its kClassName) in a registry at static initialisation.
#define DS_REGISTER_CLASS(T, Base, registry) \
  static const IOF_Virtual_ReaderT_II<T, Base> T##_factory_instance(registry)

// Reads a class record and the item it names; null for a name the registry does not hold
// (only the class record has then been consumed).
template <class Base>
Base* ReadRegisteredItem(ClassRegistry<Base>& registry, DS_IOF_Virtual& archive) {
  ds_string name;
  uint32_t version = 0;
  archive.ReadString(name);
  archive.ReadULong(version);
  auto found = registry.find(name);
  if (found == registry.end()) return nullptr;
  return found->second->Create(archive, version);
}

// ---- Object constructors ----

class DS_ABObj;

class DS_ABObj_Constructor : public DS_IOF_Item {
 public:
  static constexpr const char16_t* kBaseClassName = u"DS_ABObj_Constructor";
  static constexpr uint32_t kBaseVersion = 1;

  ds_string name;

  // Builds the render object that draws this item; it keeps its own copy of the constructor.
  virtual DS_ABObj* CreateRenderObject() = 0;
  // Effect layers take a new mask identity here.
  virtual void RenewIdentity() {}
  virtual void Hook1(void*) {}
  virtual void Hook2(void*) {}
  virtual int Hook3(void*) { return 0; }
  virtual int Hook4(void*) { return 0; }

  // The base part: class record "DS_ABObj_Constructor" version 1, then the name.
  template <class V>
  void ConstructorBaseLayout(V& v) {
    v.Record(kBaseClassName, kBaseVersion, [&](uint32_t) { v.String("name", name); });
  }
};
