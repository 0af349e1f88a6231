// One description per stored class drives every direction: reading the archive, writing it,
// the JSON form of vellumine-pack, and that form's schema (with each field's About).
//
// A class writes
//     template <class V> void Layout(V& v, uint32_t version);
// calling the visitor once per stored value, in stored order, with the value's JSON key:
//     v.UInt("fadeInTime", fadeInTime.value);          // straight into the value
//     v.Notifying(&V::UInt, "count", count);           // through Set(), so observers hear it
//     BaseLevel<DS_ABObj_Constructor>(v, *this);        // a base level's record and fields
//     v.List("slides", slides, [&](auto& e) { ... });  // count, then the elements
//     v.Item("light", light, LightRegistry());         // a class record and the item it names
//     v.Colour("tint", tint.value, ColourOrder::Xrgb); // a colour word (4 bytes, as ULong)
//     v.Blob("file", file, StoredFileKind::Music);       // an embedded file and what it holds
//     v.Choice("fit", fit, ChoicesOf(kFitNames));       // a number stored, a name in JSON
// `version` is the stored version when reading and the current one otherwise, so version
// branches read older layouts and always write the current one.
//
// Every class level says its stored name and version once: DS_CLASS_LEVEL in an abstract
// level, DS_STORED_CLASS in a concrete class (which also declares the item's Write, ReadBody
// and JSON operations; DS_DEFINE_STORED_CLASS in the .cpp generates them from Layout).
// DS_REGISTER_CLASS(T) puts a concrete class into the registry of its base
// (docs/architecture.md has the whole recipe).
#pragma once

#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "document/item.h"

namespace vellumine {

// Where a stored colour word keeps its channels, as the class that uses it reads them. The
// JSON form shows "#RRGGBB" in either order; the top byte (alpha, or unused) must then be 0.
enum class ColourOrder {
  Xrgb,  // 0x??RRGGBB, Direct3D colours
  Xbgr,  // 0x??BBGGRR, COLORREF
};

// What an embedded file holds, as the class that stores it uses it; vellumine-pack imports
// and checks a file given by path by its kind.
enum class StoredFileKind { Picture, PictureSequence, Mesh, Effect, Music, File };

// What a stored value means to the person who writes it, for the schema of the JSON form and
// the field reference: said once, in the class's Layout, right after the value it describes
//     v.UInt("count", count.value);
//     v.About("count", {"how many sprites are alive at once", "sprites", 0, 5000});
// A value's default is what a new instance holds, so it is not repeated here.
struct FieldAbout {
  const char* text = "";
  // "picture pixels", "percent", "degrees", "seconds", "0..255", ...; empty for none.
  const char* unit = "";
  double minimum = std::numeric_limits<double>::quiet_NaN();  // NaN: no bound
  double maximum = std::numeric_limits<double>::quiet_NaN();
};

// The names of a stored number that picks one of a few behaviours, in the order of their
// values: the JSON form writes and reads the name (a plain number still reads), the stored form
// the number. A value past the names keeps its number in JSON, so no document loses bits.
struct Choices {
  const char* const* names;
  uint32_t count;
  const char* Name(uint32_t value) const { return value < count ? names[value] : nullptr; }
};
template <size_t N>
constexpr Choices ChoicesOf(const char* const (&names)[N]) {
  return {names, uint32_t(N)};
}

// Visits class level B of item: B's class record, then B's fields at the stored version.
template <class B, class V, class T>
void BaseLevel(V& v, T& item) {
  static_assert(std::is_base_of_v<B, T>);
  v.Record(B::kClassName, B::kVersion, [&](uint32_t version) { item.B::Layout(v, version); });
}

class ArchiveVisitor {
 public:
  explicit ArchiveVisitor(DS_IOF_Virtual& archive) : archive_(archive) {}
  DS_IOF_Virtual& Archive() { return archive_; }
  void About(const char*, const FieldAbout&) {}

 protected:
  DS_IOF_Virtual& archive_;
};

// Reads values from an archive. Every list element and every item is followed by a check
// of the archive's failure flag, so a corrupt count stops at the end of the bytes.
class ArchiveReader : public ArchiveVisitor {
 public:
  using ArchiveVisitor::ArchiveVisitor;

  void ULong(const char*, uint32_t& value) { archive_.ReadULong(value); }
  void UInt(const char*, uint32_t& value) { archive_.ReadUInt(value); }
  void Int(const char*, int32_t& value) { archive_.ReadInt(value); }
  void Float(const char*, float& value) { archive_.ReadFloat(value); }
  void Bool(const char*, bool& value) { archive_.ReadBool(value); }
  void Char(const char*, char& value) { archive_.ReadChar(value); }
  void Int64(const char*, int64_t& value) { archive_.ReadInt64(value); }
  void Point(const char*, POINT& value) { archive_.ReadPoint(value); }
  void String(const char*, ds_string& value) { archive_.ReadString(value); }
  void Blob(const char*, FileBlob& value, StoredFileKind) { archive_.ReadBlob(value); }
  void LinkedBlob(const char*, ModuleFileBlob& value) { archive_.ReadLinkedBlob(value); }
  void Colour(const char*, uint32_t& value, ColourOrder) { archive_.ReadULong(value); }
  void Choice(const char*, uint32_t& value, Choices) { archive_.ReadULong(value); }

  // Reads into a fresh value and hands it to the parameter's Set, which notifies.
  template <class Field, class Param>
  void Notifying(Field field, const char* key, Param& param) {
    decltype(param.value) value{};
    (this->*field)(key, value);
    param.Set(value);
  }

  // A link reads its name and time stamp into fresh values and copies both, unnotified.
  template <class L>
  void Link(const char*, L& link) {
    ds_string name;
    int64_t timeStamp = 0;
    archive_.ReadString(name);
    archive_.ReadInt64(timeStamp);
    link.name = std::move(name);
    link.timeStamp = timeStamp;
  }

  template <class Body>
  void Object(const char*, Body&& body) {
    body();
  }

  // A nested class record: the name is not compared, the version selects the layout.
  template <class Body>
  void Record(const char16_t*, uint32_t, Body&& body) {
    ds_string name;
    uint32_t version = 0;
    archive_.ReadString(name);
    archive_.ReadULong(version);
    Check();
    body(version);
  }

  template <class T, class Element>
  void List(const char*, std::vector<T>& list, Element&& element) {
    uint32_t count = 0;
    archive_.ReadULong(count);
    Check();
    for (uint32_t i = 0; i < count; ++i) {
      list.emplace_back();
      element(list.back());
      Check();
    }
  }

  template <class Base>
  void Item(const char* key, CountedRef<Base>& ref, ClassRegistry<Base>& registry) {
    ref = CountedRef<Base>(ReadItem(key, registry));
  }

  template <class Base>
  void ItemList(const char* key, std::vector<CountedRef<Base>>& list, ClassRegistry<Base>& registry) {
    List(key, list, [&](CountedRef<Base>& ref) { Item(key, ref, registry); });
  }

  template <class Base>
  void ItemList(const char* key, std::vector<std::unique_ptr<Base>>& list, ClassRegistry<Base>& registry) {
    List(key, list, [&](std::unique_ptr<Base>& item) { item.reset(ReadItem(key, registry)); });
  }

  // Items that a built owner writes from elsewhere are read into the list like any other.
  template <class Base, class Written>
  void ItemList(const char* key, std::vector<std::unique_ptr<Base>>& list, ClassRegistry<Base>& registry, Written&&) {
    ItemList(key, list, registry);
  }

  // Throws the load error once the archive has run past its bytes.
  void Check() {
    if (archive_.Failed()) throw DocumentError("the document ends early at byte " + std::to_string(archive_.Position()));
  }

 private:
  template <class Base>
  Base* ReadItem(const char* key, ClassRegistry<Base>& registry) {
    size_t at = archive_.Position();
    ds_string name;
    std::unique_ptr<Base> item(ReadRegisteredItem(registry, archive_, &name));
    Check();
    if (!item) {
      if (LoadObserver* observer = CurrentLoadObserver) observer->UnknownClass(key, name, at);
      // The name is outside input: printable ASCII only, and not all of a corrupt length.
      std::string shown;
      for (char16_t c : name.substr(0, 64)) shown += c >= 0x20 && c < 0x7F ? char(c) : '?';
      if (name.size() > 64) shown += "...";
      throw DocumentError("unknown class name \"" + shown + "\" for \"" + key + "\" at byte " + std::to_string(at));
    }
    return item.release();
  }
};

// Writes values to an archive, always at the current version.
class ArchiveWriter : public ArchiveVisitor {
 public:
  using ArchiveVisitor::ArchiveVisitor;

  void ULong(const char*, uint32_t& value) { archive_.WriteULong(value); }
  void UInt(const char*, uint32_t& value) { archive_.WriteUInt(value); }
  void Int(const char*, int32_t& value) { archive_.WriteInt(value); }
  void Float(const char*, float& value) { archive_.WriteFloat(value); }
  void Bool(const char*, bool& value) { archive_.WriteBool(value); }
  void Char(const char*, char& value) { archive_.WriteChar(value); }
  void Int64(const char*, int64_t& value) { archive_.WriteInt64(value); }
  void Point(const char*, POINT& value) { archive_.WritePoint(value); }
  void String(const char*, ds_string& value) { archive_.WriteString(value); }
  void Blob(const char*, FileBlob& value, StoredFileKind) { archive_.WriteBlob(value); }
  void LinkedBlob(const char*, ModuleFileBlob& value) { archive_.WriteLinkedBlob(value); }
  void Colour(const char*, uint32_t& value, ColourOrder) { archive_.WriteULong(value); }
  void Choice(const char*, uint32_t& value, Choices) { archive_.WriteULong(value); }

  template <class Field, class Param>
  void Notifying(Field field, const char* key, Param& param) {
    (this->*field)(key, param.value);
  }

  template <class L>
  void Link(const char*, L& link) {
    archive_.WriteString(link.name);
    archive_.WriteInt64(link.timeStamp);
  }

  template <class Body>
  void Object(const char*, Body&& body) {
    body();
  }

  template <class Body>
  void Record(const char16_t* name, uint32_t version, Body&& body) {
    WriteRecord(name, version);
    body(version);
  }

  void WriteRecord(const char16_t* name, uint32_t version) {
    archive_.WriteString(name);
    archive_.WriteULong(version);
  }

  template <class T, class Element>
  void List(const char*, std::vector<T>& list, Element&& element) {
    archive_.WriteULong(uint32_t(list.size()));
    for (auto& e : list) element(e);
  }

  template <class Base>
  void Item(const char* key, CountedRef<Base>& ref, ClassRegistry<Base>&) {
    WriteItem(key, ref.Get());
  }

  template <class Base>
  void ItemList(const char* key, std::vector<CountedRef<Base>>& list, ClassRegistry<Base>&) {
    archive_.WriteULong(uint32_t(list.size()));
    for (auto& ref : list) WriteItem(key, ref.Get());
  }

  template <class Base>
  void ItemList(const char* key, std::vector<std::unique_ptr<Base>>& list, ClassRegistry<Base>&) {
    archive_.WriteULong(uint32_t(list.size()));
    for (auto& item : list) WriteItem(key, item.get());
  }

  // written() gives the items to write in place of the list when it gives any: a built
  // slide's constructors live in its render objects.
  template <class Base, class Written>
  void ItemList(const char* key, std::vector<std::unique_ptr<Base>>& list, ClassRegistry<Base>& registry,
                Written&& written) {
    std::vector<Base*> items = written();
    if (items.empty()) return ItemList(key, list, registry);
    archive_.WriteULong(uint32_t(items.size()));
    for (Base* item : items) WriteItem(key, item);
  }

 private:
  void WriteItem(const char* key, DS_IOF_Item* item) {
    // An empty slot has no class record to write, and a reader could not skip one.
    if (!item) throw DocumentError(std::string("nothing to write for \"") + key + "\"");
    item->Write(archive_);
  }
};

}  // namespace vellumine

// In the class body of a concrete stored class.
#define DS_STORED_CLASS(NAME, VERSION)                                      \
  DS_CLASS_LEVEL(NAME, VERSION)                                             \
  const char16_t* StoredClassName() const override { return kClassName; }  \
  void Write(DS_IOF_Virtual& archive) override;                             \
  void ReadBody(DS_IOF_Virtual& archive, uint32_t version) override;        \
  void WriteJson(vellumine::JsonOut& out) override;                         \
  void ReadJson(vellumine::JsonIn& in) override;                           \
  void DescribeJson(vellumine::JsonSchemaOut& out) override;

// In the class's .cpp, after including document/layout_json.h.
#define DS_DEFINE_STORED_CLASS(T)                                  \
  void T::Write(DS_IOF_Virtual& archive) {                         \
    vellumine::ArchiveWriter visitor(archive);                     \
    visitor.WriteRecord(kClassName, kVersion);                     \
    Layout(visitor, kVersion);                                     \
  }                                                                \
  void T::ReadBody(DS_IOF_Virtual& archive, uint32_t version) {    \
    vellumine::ArchiveReader visitor(archive);                     \
    Layout(visitor, version);                                      \
  }                                                                \
  void T::WriteJson(vellumine::JsonOut& out) { Layout(out, kVersion); } \
  void T::ReadJson(vellumine::JsonIn& in) { Layout(in, kVersion); }      \
  void T::DescribeJson(vellumine::JsonSchemaOut& out) { Layout(out, kVersion); }
