// A small JSON document model for the scene files: numbers keep their text so that every
// float and 64-bit integer reads back exactly, strings are UTF-16 like the document's
// (unpaired surrogates survive as \u escapes), and every value knows its line.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumine::json {

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::string number;  // the literal text
  std::u16string text;
  std::vector<Value> array;
  struct Member;
  std::vector<Member> object;  // in file order
  int line = 0;

  static Value Make(Kind kind);
  static Value MakeObject();
  static Value MakeArray();
  static Value MakeNumber(std::string text);
  static Value MakeString(std::u16string s);
  static Value MakeBool(bool b);

  const Value* Find(std::string_view key) const;
};

struct Value::Member {
  std::string first;
  Value second;
};

inline Value Value::Make(Kind kind) {
  Value v;
  v.kind = kind;
  return v;
}
inline Value Value::MakeObject() { return Make(Kind::Object); }
inline Value Value::MakeArray() { return Make(Kind::Array); }
inline Value Value::MakeNumber(std::string text) {
  Value v = Make(Kind::Number);
  v.number = std::move(text);
  return v;
}
inline Value Value::MakeString(std::u16string s) {
  Value v = Make(Kind::String);
  v.text = std::move(s);
  return v;
}
inline Value Value::MakeBool(bool b) {
  Value v = Make(Kind::Bool);
  v.boolean = b;
  return v;
}

const char* KindName(Value::Kind kind);

// Same kind and content, members in the same order; lines are not compared.
bool Equal(const Value& a, const Value& b);

class ParseError : public std::runtime_error {
 public:
  ParseError(int line, const std::string& what) : std::runtime_error(what), line(line) {}
  int line;
};

Value Parse(std::string_view text);
// Two-space indentation; arrays of plain values stay on one line.
std::string Write(const Value& value);

}  // namespace vellumine::json
