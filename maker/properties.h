// The property editor's fields, made from the scene format's schema: each class's fields
// with their kind, unit, range, default and description, as the classes declare them.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document/json.h"

namespace vellumine::maker {

enum class FieldKind { Integer, Number, Bool, Text, Colour, Choice, Picture, File, Other };

struct FieldInfo {
  std::string key;
  FieldKind kind = FieldKind::Other;
  std::string description;
  std::string unit;
  std::optional<double> minimum, maximum;
  json::Value defaultValue;  // null when the class has none
  std::vector<std::string> choices;  // for Choice, the names
  // Kept as stored or worked out by the player: not offered unless asked for.
  bool advanced = false;
};

struct ClassInfo {
  std::string name;
  std::string description;
  std::vector<FieldInfo> fields;  // in the class's order, "class" left out
  const FieldInfo* Find(const std::string& key) const;
};

class PropertyModel {
 public:
  // The model of the schema given (for tests), or of the scene format.
  explicit PropertyModel(const json::Value& schema);
  static const PropertyModel& Scene();

  const ClassInfo* Find(const std::string& className) const;
  const std::vector<ClassInfo>& Classes() const { return classes_; }
  // Every key of a picture or file field of any class.
  std::set<std::string> FileKeys() const;

 private:
  std::vector<ClassInfo> classes_;
};

// Whether value is the field's default (a value that is left out is).
bool IsDefault(const FieldInfo& field, const json::Value* value);

// A number field's value as a double (NaN for the tagged strings "NaN..."), or nullopt.
std::optional<double> NumberOf(const json::Value& value);
// The shortest text of a number that reads back as the same double.
json::Value NumberValue(double number, bool integer);

}  // namespace vellumine::maker
