// The JSON directions of the layout descriptions (see document/layout.h): JsonOut turns
// stored values into a JSON object, JsonIn reads them back and names the file, line and
// key of anything it cannot use.
#pragma once

#include <charconv>
#include <optional>
#include <functional>
#include <map>
#include <set>
#include <type_traits>
#include <string>
#include <vector>

#include "document/file_link.h"
#include "document/json.h"
#include "document/layout.h"

namespace vellumine {

// Float text that reads back bit for bit: the shortest round-trip form, and tagged strings
// for what JSON numbers cannot hold ("NaN", "NaN:0x7FA00000", "Infinity", "-Infinity", "-0").
json::Value FloatToJson(float value);
// False when the value is neither such a number nor such a string.
bool FloatFromJson(const json::Value& value, float& out);

// Where JsonOut puts the bytes of embedded files: returns the path to write into the JSON.
class BlobSink {
 public:
  virtual ~BlobSink() = default;
  virtual std::string Save(const ds_string& name, const std::vector<uint8_t>& data) = 0;
};

// Where JsonIn gets them: the path as the JSON gives it; throws std::runtime_error with a
// message naming the file when it cannot be read.
class BlobSource {
 public:
  virtual ~BlobSource() = default;
  virtual std::vector<uint8_t> Load(const std::string& path) = 0;
};

// "#RRGGBB" when the top byte is 0, otherwise the plain number, so no bit is lost.
json::Value ColourToJson(uint32_t value, ColourOrder order);
// False when the value is neither such a string nor an unsigned 32-bit number.
bool ColourFromJson(const json::Value& value, ColourOrder order, uint32_t& out);

class SceneFormatError : public std::runtime_error {
 public:
  SceneFormatError(const std::string& file, int line, const std::string& what)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + what) {}
};

// What a link refers to, from the link's class.
template <class L>
constexpr StoredFileKind StoredFileKindOf() {
  if constexpr (std::is_base_of_v<DS_ImageFileLink, L>) return StoredFileKind::Picture;
  else if constexpr (std::is_base_of_v<DS_MeshFile, L>) return StoredFileKind::Mesh;
  else if constexpr (std::is_base_of_v<DS_HLSLEffectFile, L>) return StoredFileKind::Effect;
  else return StoredFileKind::File;
}

// A failure of an import, at a line of the scene (0: the line of the value being imported).
class ImportError : public std::runtime_error {
 public:
  explicit ImportError(const std::string& what, int line = 0) : std::runtime_error(what), line(line) {}
  int line;
};

// Files that the scene names by path instead of in the stored form. The importer reads and
// checks them, keys them, and keeps their bytes for the resource tables. Failures are thrown
// (ImportError or any std::exception) and reported by JsonIn with the file, line and key.
class FileImporter {
 public:
  virtual ~FileImporter() = default;
  // A link given as a path (a string) or as a picture sequence (an object with "frames" or
  // "folder"); returns the key the link takes.
  virtual FileKey ImportLink(StoredFileKind kind, const json::Value& spec) = 0;
  // A stored file of the given kind, given as a path: its name and bytes.
  virtual FileBlob ImportFile(StoredFileKind kind, const json::Value& path) = 0;
};

// Which values JsonOut writes.
enum class JsonFields {
  All,      // every stored value
  Changed,  // what differs from a new instance: of the item's class, or a new list element
};

class JsonOut {
 public:
  explicit JsonOut(BlobSink* sink, JsonFields fields = JsonFields::All) : sink_(sink), fields_(fields) {
    stack_.push_back(&root_);
  }
  json::Value& Root() { return root_; }

  // The fields of an item whose class the reader knows without a "class" field (the
  // document's root and its resource manager), into the current object. `fresh` is a new
  // instance of the same class, the reference for JsonFields::Changed.
  void ItemFields(DS_IOF_Item& item, DS_IOF_Item& fresh);

  void ULong(const char* key, uint32_t& value) { Put(key, json::Value::MakeNumber(std::to_string(value))); }
  void UInt(const char* key, uint32_t& value) { Put(key, json::Value::MakeNumber(std::to_string(value))); }
  void Int(const char* key, int32_t& value) { Put(key, json::Value::MakeNumber(std::to_string(value))); }
  void Int64(const char* key, int64_t& value) { Put(key, json::Value::MakeNumber(std::to_string(value))); }
  void Char(const char* key, char& value) { Put(key, json::Value::MakeNumber(std::to_string(int(value)))); }
  void Float(const char* key, float& value) { Put(key, FloatToJson(value)); }
  void Bool(const char* key, bool& value) { Put(key, json::Value::MakeBool(value)); }
  void String(const char* key, ds_string& value) { Put(key, json::Value::MakeString(value)); }
  void Point(const char* key, POINT& value);
  void Blob(const char* key, FileBlob& value, StoredFileKind kind);
  void LinkedBlob(const char* key, ModuleFileBlob& value, StoredFileKind kind = StoredFileKind::File);
  void Colour(const char* key, uint32_t& value, ColourOrder order) { Put(key, ColourToJson(value, order)); }
  void Choice(const char* key, uint32_t& value, Choices choices);
  void About(const char*, const FieldAbout&) {}

  template <class Field, class Param>
  void Notifying(Field field, const char* key, Param& param) {
    (this->*field)(key, param.value);
  }

  template <class L>
  void Link(const char* key, L& link) {
    Object(key, [&] {
      String("name", link.name);
      Int64("timeStamp", link.timeStamp);
    });
  }

  template <class Body>
  void Object(const char* key, Body&& body) {
    stack_.push_back(&Put(key, json::Value::MakeObject()));
    body();
    stack_.pop_back();
  }

  // A class level's fields join the object of the item they belong to.
  template <class Body>
  void Record(const char16_t*, uint32_t version, Body&& body) {
    body(version);
  }

  // With JsonFields::Changed an element that is an object lists only what differs from a
  // new element, which is what JsonIn starts each element from.
  template <class T, class Element>
  void List(const char* key, std::vector<T>& list, Element&& element) {
    json::Value& array = Put(key, json::Value::MakeArray());
    std::optional<json::Value> fresh;
    for (auto& e : list) {
      stack_.push_back(&array);
      element(e);
      stack_.pop_back();
      if (fields_ != JsonFields::Changed || array.array.empty() || array.array.back().kind != json::Value::Kind::Object)
        continue;
      if (!fresh) {
        T newElement{};
        fresh = Scratch(json::Value::MakeArray(), [&] { element(newElement); });
        fresh = fresh->array.empty() ? json::Value() : fresh->array.front();
      }
      OmitDefaults(array.array.back(), *fresh, 0);
    }
  }

  // An empty slot shows as null; a document never holds one, since it could not be written.
  template <class Base>
  void Item(const char* key, CountedRef<Base>& ref, ClassRegistry<Base>& registry) {
    if (ref) {
      WriteItem(key, ref.Get(), registry);
    } else {
      Put(key, json::Value());
    }
  }

  template <class Base>
  void ItemList(const char* key, std::vector<CountedRef<Base>>& list, ClassRegistry<Base>& registry) {
    json::Value& array = Put(key, json::Value::MakeArray());
    for (auto& ref : list) {
      stack_.push_back(&array);
      WriteItem(nullptr, ref.Get(), registry);
      stack_.pop_back();
    }
  }

  template <class Base>
  void ItemList(const char* key, std::vector<std::unique_ptr<Base>>& list, ClassRegistry<Base>& registry) {
    json::Value& array = Put(key, json::Value::MakeArray());
    for (auto& item : list) {
      stack_.push_back(&array);
      WriteItem(nullptr, item.get(), registry);
      stack_.pop_back();
    }
  }

  template <class Base, class Written>
  void ItemList(const char* key, std::vector<std::unique_ptr<Base>>& list, ClassRegistry<Base>& registry,
                Written&& written) {
    std::vector<Base*> items = written();
    if (items.empty()) return ItemList(key, list, registry);
    json::Value& array = Put(key, json::Value::MakeArray());
    for (Base* item : items) {
      stack_.push_back(&array);
      WriteItem(nullptr, item, registry);
      stack_.pop_back();
    }
  }

  // Removes from object the members at index `from` and later that equal those of fresh;
  // objects that are not items ("class") are compared member by member. "class" stays.
  static void OmitDefaults(json::Value& object, const json::Value& fresh, size_t from);

 private:
  json::Value& Put(const char* key, json::Value value);
  json::Value& WriteItem(const char* key, DS_IOF_Item* item);

  template <class Base>
  void WriteItem(const char* key, Base* item, ClassRegistry<Base>& registry) {
    if (!item) return;
    json::Value& object = WriteItem(key, static_cast<DS_IOF_Item*>(item));
    if (fields_ != JsonFields::Changed) return;
    ds_string name = item->StoredClassName();
    auto cached = defaults_.find(name);
    if (cached == defaults_.end()) {
      auto factory = registry.find(name);
      if (factory == registry.end()) return;  // an item the reader could not make anyway
      std::unique_ptr<Base> fresh(factory->second->CreateDefault());
      json::Value freshJson = Scratch(json::Value::MakeObject(), [&] { fresh->WriteJson(*this); });
      cached = defaults_.emplace(name, std::move(freshJson)).first;
    }
    OmitDefaults(object, cached->second, 0);
  }

  // The JSON that body writes into a container of its own.
  template <class Body>
  json::Value Scratch(json::Value container, Body&& body) {
    stack_.push_back(&container);
    body();
    stack_.pop_back();
    return container;
  }

  json::Value root_ = json::Value::MakeObject();
  std::vector<json::Value*> stack_;
  BlobSink* sink_;
  JsonFields fields_;
  std::map<ds_string, json::Value> defaults_;  // a new instance of each class, written once
};

class JsonIn {
 public:
  // importer may be null: then files given by path are refused.
  JsonIn(const json::Value& root, std::string file, BlobSource* source, FileImporter* importer = nullptr);

  void ULong(const char* key, uint32_t& value) { Unsigned32(key, value); }
  void UInt(const char* key, uint32_t& value) { Unsigned32(key, value); }
  void Int(const char* key, int32_t& value);
  void Int64(const char* key, int64_t& value);
  void Char(const char* key, char& value);
  void Float(const char* key, float& value);
  void Bool(const char* key, bool& value);
  void String(const char* key, ds_string& value);
  void Point(const char* key, POINT& value);
  // Also a plain path: the importer reads the file as the kind says.
  void Blob(const char* key, FileBlob& value, StoredFileKind kind);
  void LinkedBlob(const char* key, ModuleFileBlob& value, StoredFileKind kind = StoredFileKind::File);
  void Colour(const char* key, uint32_t& value, ColourOrder order);
  // One of the names, or an unsigned number.
  void Choice(const char* key, uint32_t& value, Choices choices);
  void About(const char*, const FieldAbout&) {}

  template <class Field, class Param>
  void Notifying(Field field, const char* key, Param& param) {
    decltype(param.value) value = param.value;
    (this->*field)(key, value);
    param.Set(value);
  }

  // The stored form {"name", "timeStamp"}, or a path or picture sequence that the importer
  // turns into a key; what it imports depends on the link's class.
  template <class L>
  void Link(const char* key, L& link) {
    const json::Value* given = Find(key);
    if (!given) return;
    if (IsImport(*given)) {
      FileKey imported = Import(key, *given, StoredFileKindOf<L>());
      link.name = std::move(imported.name);
      link.timeStamp = imported.timeStamp;
      return;
    }
    ds_string name = link.name;
    int64_t timeStamp = link.timeStamp;
    ReadObject(key, Expect(*given, json::Value::Kind::Object, key), [&] {
      String("name", name);
      Int64("timeStamp", timeStamp);
    });
    link.name = std::move(name);
    link.timeStamp = timeStamp;
  }

  template <class Body>
  void Object(const char* key, Body&& body) {
    if (const json::Value* value = Take(key, json::Value::Kind::Object)) ReadObject(key, *value, body);
  }

  template <class Body>
  void Record(const char16_t*, uint32_t version, Body&& body) {
    body(version);
  }

  template <class T, class Element>
  void List(const char* key, std::vector<T>& list, Element&& element) {
    const json::Value* value = Take(key, json::Value::Kind::Array);
    if (!value) return;
    list.clear();
    for (size_t i = 0; i < value->array.size(); ++i) {
      list.emplace_back();
      EnterElement(&value->array[i], key, i);
      element(list.back());
      LeaveElement();
    }
  }

  template <class Base>
  void Item(const char* key, CountedRef<Base>& ref, ClassRegistry<Base>& registry) {
    const json::Value* value = Find(key);
    if (!value) return;
    if (value->kind == json::Value::Kind::Null) {
      ref = CountedRef<Base>();
    } else {
      ref = CountedRef<Base>(ReadItem(Expect(*value, json::Value::Kind::Object, key), registry));
    }
  }

  template <class Base>
  void ItemList(const char* key, std::vector<CountedRef<Base>>& list, ClassRegistry<Base>& registry) {
    const json::Value* value = Take(key, json::Value::Kind::Array);
    if (!value) return;
    list.clear();
    for (const auto& e : value->array) list.emplace_back(ReadItem(Expect(e, json::Value::Kind::Object, key), registry));
  }

  template <class Base>
  void ItemList(const char* key, std::vector<std::unique_ptr<Base>>& list, ClassRegistry<Base>& registry) {
    const json::Value* value = Take(key, json::Value::Kind::Array);
    if (!value) return;
    list.clear();
    for (const auto& e : value->array) list.emplace_back(ReadItem(Expect(e, json::Value::Kind::Object, key), registry));
  }

  template <class Base, class Written>
  void ItemList(const char* key, std::vector<std::unique_ptr<Base>>& list, ClassRegistry<Base>& registry, Written&&) {
    ItemList(key, list, registry);
  }

  [[noreturn]] void Fail(int line, const std::string& what) const { throw SceneFormatError(file_, line, what); }
  const std::string& File() const { return file_; }

  // Checks that the object being read used every field it holds.
  void CheckAllUsed();
  // Makes a class of the registry from an object with a "class" field and reads it.
  template <class Base>
  Base* ReadItem(const json::Value& object, ClassRegistry<Base>& registry) {
    const json::Value* name = object.Find("class");
    if (!name || name->kind != json::Value::Kind::String) Fail(object.line, "an item needs a \"class\" field");
    auto found = registry.find(name->text);
    if (found == registry.end())
      Fail(name->line, "unknown class \"" + ToUtf8(name->text) + "\"" + KnownClasses(registry));
    std::unique_ptr<Base> item(found->second->CreateDefault());
    Enter(&object);
    frames_.back().used.insert("class");
    item->ReadJson(*this);
    Leave();
    return item.release();
  }

 private:
  struct Frame {
    const json::Value* value;
    std::set<std::string> used;
    bool element;
    const char* listKey = nullptr;  // of an element: its list and place in it
    size_t index = 0;
  };

  // How messages name the value of key: the field, or the list element being read.
  std::string Field(const char* key) const;

  // The value of key in the current object (or the current list element when key is null),
  // marked as used; null when absent.
  const json::Value* Find(const char* key);
  // The same, and a present value of another kind is an error.
  const json::Value* Take(const char* key, json::Value::Kind kind);
  const json::Value& Expect(const json::Value& value, json::Value::Kind kind, const char* key);
  template <class Body>
  void ReadObject(const char*, const json::Value& value, Body&& body) {
    Enter(&value);
    body();
    Leave();
  }
  void Unsigned32(const char* key, uint32_t& value);
  template <class T>
  void Integer(const char* key, T& value, const char* what);
  void Enter(const json::Value* object) { frames_.push_back({object, {}, false}); }
  void Leave();
  void EnterElement(const json::Value* element, const char* listKey, size_t index) {
    frames_.push_back({element, {}, true, listKey, index});
  }
  void LeaveElement() { frames_.pop_back(); }
  std::vector<uint8_t> LoadFile(const json::Value& path);
  static bool IsImport(const json::Value& value);
  FileKey Import(const char* key, const json::Value& spec, StoredFileKind kind);
  template <class Base>
  static std::string KnownClasses(ClassRegistry<Base>& registry) {
    std::string list;
    for (const auto& [name, factory] : registry) list += (list.empty() ? "; known: " : ", ") + ToUtf8(name);
    return list;
  }

  std::string file_;
  BlobSource* source_;
  FileImporter* importer_;
  std::vector<Frame> frames_;
};


// The JSON Schema (draft 2020-12) of an item's fields, from its Layout run over a new instance:
// each field's type as JsonIn reads it, its default (the instance's value), and its
// description, unit and range (About). The definitions it refers to ("#/$defs/float",
// "#/$defs/colour", links, blobs, and one per registry: "slide", "layer", "object") are
// authoring/schema.cpp's.
class JsonSchemaOut {
 public:
  // Fields go into objectSchema's "properties" (ObjectSchema() makes one); registryName
  // names the definition an item of each registry refers to. owner names the item in
  // Problems().
  JsonSchemaOut(json::Value& objectSchema, std::string owner, std::function<std::string(const void*)> registryName);
  // After the Layout: checks the last field's description.
  void Finish();

  void ULong(const char* key, uint32_t& value) { Integer(key, value, 0, 4294967295.0); }
  void UInt(const char* key, uint32_t& value) { Integer(key, value, 0, 4294967295.0); }
  void Int(const char* key, int32_t& value) { Integer(key, value, -2147483648.0, 2147483647.0); }
  void Int64(const char* key, int64_t& value);
  void Char(const char* key, char& value) { Integer(key, int(value), -128, 127); }
  void Float(const char* key, float& value);
  void Bool(const char* key, bool& value);
  void String(const char* key, ds_string& value);
  void Point(const char* key, POINT& value);
  void Blob(const char* key, FileBlob& value, StoredFileKind kind);
  void LinkedBlob(const char* key, ModuleFileBlob& value, StoredFileKind kind = StoredFileKind::File);
  void Colour(const char* key, uint32_t& value, ColourOrder order);
  void Choice(const char* key, uint32_t& value, Choices choices);
  void About(const char* key, const FieldAbout& about);

  template <class Field, class Param>
  void Notifying(Field field, const char* key, Param& param) {
    (this->*field)(key, param.value);
  }

  template <class L>
  void Link(const char* key, L&) {
    Put(key, Reference(StoredFileKindOf<L>() == StoredFileKind::Picture ? "pictureLink" : "fileLink"));
  }

  template <class Body>
  void Object(const char* key, Body&& body) {
    json::Value object = ObjectSchema();
    Enter(&object, key);
    body();
    Leave();
    Put(key, std::move(object));
  }

  template <class Body>
  void Record(const char16_t*, uint32_t version, Body&& body) {
    body(version);
  }

  template <class T, class Element>
  void List(const char* key, std::vector<T>& list, Element&& element) {
    json::Value items;
    T fresh{};
    slots_.push_back(&items);
    element(fresh);
    slots_.pop_back();
    json::Value array = Typed("array");
    if (items.kind != json::Value::Kind::Null) array.object.push_back({"items", std::move(items)});
    if (list.empty()) array.object.push_back({"default", json::Value::MakeArray()});
    Put(key, std::move(array));
  }

  template <class Base>
  void Item(const char* key, CountedRef<Base>&, ClassRegistry<Base>& registry) {
    json::Value either = json::Value::MakeObject();
    json::Value choices = json::Value::MakeArray();
    choices.array.push_back(Reference(registryName_(&registry)));
    choices.array.push_back(Typed("null"));
    either.object.push_back({"anyOf", std::move(choices)});
    Put(key, std::move(either));
  }

  template <class List, class Base>
  void ItemList(const char* key, List&, ClassRegistry<Base>& registry) {
    json::Value array = Typed("array");
    array.object.push_back({"items", Reference(registryName_(&registry))});
    Put(key, std::move(array));
  }

  template <class List, class Base, class Written>
  void ItemList(const char* key, List& list, ClassRegistry<Base>& registry, Written&&) {
    ItemList(key, list, registry);
  }

  // "Owner.field" of each field without a description, and of each description that does not
  // follow its field.
  const std::vector<std::string>& Problems() const { return problems_; }

  static json::Value Reference(const std::string& definition);
  static json::Value Typed(const char* type);
  static json::Value ObjectSchema();  // an object that takes only the properties it lists

 private:
  template <class T>
  void Integer(const char* key, T value, double minimum, double maximum) {
    json::Value schema = Typed("integer");
    schema.object.push_back({"minimum", json::Value::MakeNumber(Number(minimum))});
    schema.object.push_back({"maximum", json::Value::MakeNumber(Number(maximum))});
    schema.object.push_back({"default", json::Value::MakeNumber(std::to_string(value))});
    Put(key, std::move(schema));
  }
  static std::string Number(double value);
  // Adds a property (or, without a key, the schema of the list element being described).
  void Put(const char* key, json::Value schema);
  void Enter(json::Value* object, const char* key);
  void Leave();

  struct Frame {
    json::Value* object;   // an object schema, its "properties" first
    std::string path;      // "DS_Bird" or "DS_Bird.placement"
    std::string last;      // the key of the field visited last, until its About
  };
  std::vector<Frame> frames_;
  std::vector<json::Value*> slots_;  // list elements being described
  std::function<std::string(const void*)> registryName_;
  std::vector<std::string> problems_;
};

}  // namespace vellumine
