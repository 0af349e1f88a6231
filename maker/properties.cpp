/*
 * Reads a JSON schema into a list of classes and their fields, and converts between JSON values
 * and plain numbers. The PropertyModel constructor walks the schema once and has Describe reduce
 * each property to a kind, bounds, a default and choices; Find and FileKeys then answer from that
 * list. NumberOf and NumberValue work as a pair, with NaN and negative zero carried as strings,
 * and IsDefault builds on NumberOf to compare a stored value with the schema's default.
 */
#include "maker/properties.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "authoring/schema.h"
#include "document/layout_json.h"

namespace vellumine::maker {

namespace {

// Takes the result of Find directly: a missing entry or one that isn't a string gives an empty
// string, so callers need no null check.
std::string Text(const json::Value* value) {
  return value && value->kind == json::Value::Kind::String ? ToUtf8(value->text) : std::string();
}

// An empty result means that the schema sets no limit, which is different from a limit of 0.
std::optional<double> Bound(const json::Value* value) {
  if (!value || value->kind != json::Value::Kind::Number) return std::nullopt;
  return std::strtod(value->number.c_str(), nullptr);
}

std::string Ref(const json::Value& field) { return Text(field.Find("$ref")); }

FieldInfo Describe(const std::string& key, const json::Value& field) {
  FieldInfo info;
  info.key = key;
  info.description = Text(field.Find("description"));
  info.unit = Text(field.Find("unit"));
  info.minimum = Bound(field.Find("minimum"));
  info.maximum = Bound(field.Find("maximum"));
  if (const json::Value* value = field.Find("default")) info.defaultValue = *value;
  const std::string ref = Ref(field);
  const std::string type = Text(field.Find("type"));
  // The first match wins, with the shared definitions tested before the plain types. The
  // references are compared as whole strings, so renaming a definition in the schema needs the
  // same change here. A field that fits no case keeps the kind FieldInfo starts with.
  if (ref == "#/$defs/float") info.kind = FieldKind::Number;
  else if (ref == "#/$defs/colour") info.kind = FieldKind::Colour;
  else if (ref == "#/$defs/pictureLink") info.kind = FieldKind::Picture;
  else if (ref == "#/$defs/fileLink" || ref == "#/$defs/blob" || ref == "#/$defs/moduleBlob") info.kind = FieldKind::File;
  else if (type == "integer") info.kind = FieldKind::Integer;
  else if (type == "boolean") info.kind = FieldKind::Bool;
  else if (type == "string") info.kind = FieldKind::Text;
  else if (const json::Value* any = field.Find("anyOf")) {
    // A choice is recognised by an option that is a string with an "enum" list; other options
    // beside it are passed over. If several options have such lists, their names are joined in
    // schema order.
    for (const json::Value& option : any->array)
      if (const json::Value* names = option.Find("enum"); names && Text(option.Find("type")) == "string") {
        info.kind = FieldKind::Choice;
        for (const json::Value& name : names->array) info.choices.push_back(ToUtf8(name.text));
      }
  }
  // Depends on the wording of the schema's descriptions, so rephrasing one there can move a field
  // in or out of the advanced ones.
  info.advanced = info.description.starts_with("kept as stored") || info.description.find("worked out") != std::string::npos;
  return info;
}

}  // namespace

const FieldInfo* ClassInfo::Find(const std::string& key) const {
  for (const FieldInfo& field : fields)
    if (field.key == key) return &field;
  return nullptr;
}

PropertyModel::PropertyModel(const json::Value& schema) {
  const json::Value* definitions = schema.Find("$defs");
  if (!definitions) return;
  for (const auto& [name, definition] : definitions->object) {
    const json::Value* properties = definition.Find("properties");
    const json::Value* classField = properties ? properties->Find("class") : nullptr;
    // A class is a definition whose "class" property has a fixed "const" value. Helper definitions
    // such as a colour or a link lack it and are skipped.
    if (!classField || !classField->Find("const")) continue;  // not a class
    ClassInfo info;
    info.name = name;
    info.description = Text(definition.Find("description"));
    for (const auto& [key, field] : properties->object)
      if (key != "class") info.fields.push_back(Describe(key, field));
    classes_.push_back(std::move(info));
  }
  // The music items are described in place, as a class of their own name.
  if (const json::Value* top = schema.Find("properties"))
    if (const json::Value* music = top->Find("musicItems"))
      if (const json::Value* items = music->Find("items"))
        if (const json::Value* properties = items->Find("properties")) {
          ClassInfo info;
          info.name = "music";
          for (const auto& [key, field] : properties->object) info.fields.push_back(Describe(key, field));
          classes_.push_back(std::move(info));
        }
}

// The schema is read on the first call only, and everyone shares the one constant model.
const PropertyModel& PropertyModel::Scene() {
  static const PropertyModel model(authoring::SceneSchema());
  return model;
}

// The pointer leads into classes_, so it is valid only as long as the model is. Null means an
// unknown name.
const ClassInfo* PropertyModel::Find(const std::string& className) const {
  for (const ClassInfo& info : classes_)
    if (info.name == className) return &info;
  return nullptr;
}

// Collects bare keys without their class: a key that holds a file in one class is in the set even
// if another class uses the same key for something else.
std::set<std::string> PropertyModel::FileKeys() const {
  std::set<std::string> keys;
  for (const ClassInfo& info : classes_)
    for (const FieldInfo& field : info.fields)
      if (field.kind == FieldKind::Picture || field.kind == FieldKind::File) keys.insert(field.key);
  return keys;
}

// The inverse of NumberValue, with a few more forms. Text beginning with "NaN" gives a plain NaN
// whatever follows, booleans count as 1 or 0, and other text, objects and null give nothing.
std::optional<double> NumberOf(const json::Value& value) {
  if (value.kind == json::Value::Kind::Number) return std::strtod(value.number.c_str(), nullptr);
  if (value.kind == json::Value::Kind::String) {
    const std::string text = ToUtf8(value.text);
    if (text.starts_with("NaN")) return std::nan("");
    if (text == "Infinity") return HUGE_VAL;
    if (text == "-Infinity") return -HUGE_VAL;
    if (text == "-0") return -0.0;
  }
  if (value.kind == json::Value::Kind::Bool) return value.boolean ? 1 : 0;
  return std::nullopt;
}

json::Value NumberValue(double number, bool integer) {
  // Tested before the rounding, because llround has no defined result for NaN.
  if (std::isnan(number)) return json::Value::MakeString(u"NaN");
  if (integer) return json::Value::MakeNumber(std::to_string(static_cast<long long>(std::llround(number))));
  // Single precision is what the fields store: the shortest text of the float.
  char buffer[64];
  // Narrowing first keeps the text short: 0.1 prints as 0.1, while the same float widened to
  // double would print as 0.10000000149011612.
  const float single = static_cast<float>(number);
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, single);
  (void)error;
  std::string text(buffer, end);
  // Written as a string so that the sign is kept; NumberOf reads this exact text back as -0.0.
  if (text == "-0") return json::Value::MakeString(u"-0");
  return json::Value::MakeNumber(text);
}

// An absent value counts as the default, while a field whose schema gives no default never matches
// a value that is present.
bool IsDefault(const FieldInfo& field, const json::Value* value) {
  if (!value) return true;
  if (field.defaultValue.kind == json::Value::Kind::Null) return false;
  if (json::Equal(*value, field.defaultValue)) return true;
  const auto a = NumberOf(*value), b = NumberOf(field.defaultValue);
  // Compares by value, so 1 and 1.0 are equal though their texts differ. Strings are kept out
  // because the text "-0" would otherwise equal the number 0 and its sign would be lost.
  if (a && b && value->kind != json::Value::Kind::String && field.defaultValue.kind != json::Value::Kind::String)
    return *a == *b;
  // Hex digits may be in either case, so "#40ff60" matches a default of "#40FF60".
  if (field.kind == FieldKind::Colour && value->kind == json::Value::Kind::String)
    return strcasecmp(ToUtf8(value->text).c_str(), ToUtf8(field.defaultValue.text).c_str()) == 0;
  return false;
}

}  // namespace vellumine::maker
