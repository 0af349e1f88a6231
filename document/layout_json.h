// The JSON directions of the layout descriptions (see document/layout.h): JsonOut turns
// stored values into a JSON object, JsonIn reads them back and names the file, line and
// key of anything it cannot use.
#pragma once

#include <charconv>
#include <functional>
#include <set>
#include <string>
#include <vector>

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

class SceneFormatError : public std::runtime_error {
 public:
  SceneFormatError(const std::string& file, int line, const std::string& what)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + what) {}
};

class JsonOut {
 public:
  static constexpr bool kReading = false;
  explicit JsonOut(BlobSink* sink) : sink_(sink) { stack_.push_back(&root_); }
  json::Value& Root() { return root_; }

  void ULong(const char* key, uint32_t& value) { Put(key, json::Value::MakeNumber(std::to_string(value))); }
  void UInt(const char* key, uint32_t& value) { Put(key, json::Value::MakeNumber(std::to_string(value))); }
  void Int(const char* key, int32_t& value) { Put(key, json::Value::MakeNumber(std::to_string(value))); }
  void Int64(const char* key, int64_t& value) { Put(key, json::Value::MakeNumber(std::to_string(value))); }
  void Char(const char* key, char& value) { Put(key, json::Value::MakeNumber(std::to_string(int(value)))); }
  void Float(const char* key, float& value) { Put(key, FloatToJson(value)); }
  void Bool(const char* key, bool& value) { Put(key, json::Value::MakeBool(value)); }
  void String(const char* key, ds_string& value) { Put(key, json::Value::MakeString(value)); }
  void Point(const char* key, POINT& value);
  void Blob(const char* key, FileBlob& value);
  void LinkedBlob(const char* key, ModuleFileBlob& value);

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

  template <class T, class Element>
  void List(const char* key, std::vector<T>& list, Element&& element) {
    stack_.push_back(&Put(key, json::Value::MakeArray()));
    for (auto& e : list) element(e);
    stack_.pop_back();
  }

  template <class Base>
  void Item(const char* key, CountedRef<Base>& ref, ClassRegistry<Base>&) {
    if (ref) WriteItem(key, ref.Get());
  }

  template <class Base>
  void ItemList(const char* key, std::vector<CountedRef<Base>>& list, ClassRegistry<Base>&) {
    stack_.push_back(&Put(key, json::Value::MakeArray()));
    for (auto& ref : list) WriteItem(nullptr, ref.Get());
    stack_.pop_back();
  }

  template <class Base>
  void ItemList(const char* key, std::vector<std::unique_ptr<Base>>& list, ClassRegistry<Base>&) {
    stack_.push_back(&Put(key, json::Value::MakeArray()));
    for (auto& item : list) WriteItem(nullptr, item.get());
    stack_.pop_back();
  }

 private:
  json::Value& Put(const char* key, json::Value value);
  void WriteItem(const char* key, DS_IOF_Item* item);

  json::Value root_ = json::Value::MakeObject();
  std::vector<json::Value*> stack_;
  BlobSink* sink_;
};

class JsonIn {
 public:
  static constexpr bool kReading = false;
  JsonIn(const json::Value& root, std::string file, BlobSource* source);

  void ULong(const char* key, uint32_t& value) { Unsigned32(key, value); }
  void UInt(const char* key, uint32_t& value) { Unsigned32(key, value); }
  void Int(const char* key, int32_t& value);
  void Int64(const char* key, int64_t& value);
  void Char(const char* key, char& value);
  void Float(const char* key, float& value);
  void Bool(const char* key, bool& value);
  void String(const char* key, ds_string& value);
  void Point(const char* key, POINT& value);
  void Blob(const char* key, FileBlob& value);
  void LinkedBlob(const char* key, ModuleFileBlob& value);

  template <class Field, class Param>
  void Notifying(Field field, const char* key, Param& param) {
    decltype(param.value) value = param.value;
    (this->*field)(key, value);
    param.Set(value);
  }

  template <class L>
  void Link(const char* key, L& link) {
    ds_string name = link.name;
    int64_t timeStamp = link.timeStamp;
    Object(key, [&] {
      String("name", name);
      Int64("timeStamp", timeStamp);
    });
    link.name = std::move(name);
    link.timeStamp = timeStamp;
  }

  template <class Body>
  void Object(const char* key, Body&& body) {
    const json::Value* value = Take(key, json::Value::Kind::Object);
    if (!value) return;
    Enter(value);
    body();
    Leave();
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
    for (const auto& e : value->array) {
      list.emplace_back();
      EnterElement(&e);
      element(list.back());
      LeaveElement();
    }
  }

  template <class Base>
  void Item(const char* key, CountedRef<Base>& ref, ClassRegistry<Base>& registry) {
    const json::Value* value = Take(key, json::Value::Kind::Object);
    if (value) ref = CountedRef<Base>(ReadItem(*value, registry));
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

  [[noreturn]] void Fail(int line, const std::string& what) const { throw SceneFormatError(file_, line, what); }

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
  };

  // The value of key in the current object (or the current list element when key is null);
  // null when absent. A present value of another kind is an error.
  const json::Value* Take(const char* key, json::Value::Kind kind);
  const json::Value& Expect(const json::Value& value, json::Value::Kind kind, const char* key);
  void Unsigned32(const char* key, uint32_t& value);
  template <class T>
  void Integer(const char* key, T& value, const char* what);
  void Enter(const json::Value* object) { frames_.push_back({object, {}, false}); }
  void Leave();
  void EnterElement(const json::Value* element) { frames_.push_back({element, {}, true}); }
  void LeaveElement() { frames_.pop_back(); }
  std::vector<uint8_t> LoadFile(const json::Value& path);
  template <class Base>
  static std::string KnownClasses(ClassRegistry<Base>& registry) {
    std::string list;
    for (const auto& [name, factory] : registry) list += (list.empty() ? "; known: " : ", ") + ToUtf8(name);
    return list;
  }

  std::string file_;
  BlobSource* source_;
  std::vector<Frame> frames_;
};

}  // namespace vellumine
