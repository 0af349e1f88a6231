/*
 * Turns JSON text into a tree of Values and a tree back into indented text. Parse hands the text
 * to a Parser, which descends recursively from ParseValue while its position and line counter move
 * forward together; the first malformed piece throws ParseError, so a caller gets a whole tree or
 * none. Write recurses in the same way, appending to one string and choosing line breaks from what
 * a container holds. Number text passes through in both directions unconverted, so range checks
 * fall to whoever reads the value.
 */
#include "document/json.h"

#include <cstdio>

#include "document/ds_types.h"

namespace vellumine::json {

// Scans the members in order and gives null when the key is missing. The pointer leads into this
// value's own member list, so adding or erasing members can leave it dangling.
const Value* Value::Find(std::string_view key) const {
  for (const auto& [k, v] : object)
    if (k == key) return &v;
  return nullptr;
}

// The article is part of the text because JsonIn::Expect pastes it into messages such as "expected
// a number, found a string".
const char* KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "a boolean";
    case Value::Kind::Number: return "a number";
    case Value::Kind::String: return "a string";
    case Value::Kind::Array: return "an array";
    case Value::Kind::Object: return "an object";
  }
  return "?";
}

bool Equal(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.boolean == b.boolean;
    // Numbers are compared as text, so 1 and 1.0 count as different although their values agree.
    case Value::Kind::Number: return a.number == b.number;
    case Value::Kind::String: return a.text == b.text;
    case Value::Kind::Array:
      if (a.array.size() != b.array.size()) return false;
      for (size_t i = 0; i < a.array.size(); ++i)
        if (!Equal(a.array[i], b.array[i])) return false;
      return true;
    case Value::Kind::Object:
      if (a.object.size() != b.object.size()) return false;
      for (size_t i = 0; i < a.object.size(); ++i)
        if (a.object[i].first != b.object[i].first || !Equal(a.object[i].second, b.object[i].second)) return false;
      return true;
  }
  return false;
}

// ---- Parser ----

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Empty text fails in Peek, and the space skip at the end lets a final newline through while a
  // second value is refused.
  Value Document() {
    Value v = ParseValue(0);
    SkipSpace();
    if (pos_ != text_.size()) Fail("unexpected text after the end of the document");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) { throw ParseError(line_, what); }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
      ++pos_;
    }
  }

  // Skips white space first, so on return pos_ stands on the returned character and callers may
  // step over it with ++pos_. Strings and numbers index text_ directly instead, because a space
  // matters there.
  char Peek() {
    SkipSpace();
    if (pos_ >= text_.size()) Fail("unexpected end of the document");
    return text_[pos_];
  }

  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  Value ParseValue(int depth) {
    // The root is depth 0 and each container adds one, so depth 200 still parses and 201 fails.
    // This bounds the recursion and with it the stack used.
    if (depth > 200) Fail("nesting too deep");
    char c = Peek();
    // Taken after Peek has skipped the space and before nested values move line_ on, so a
    // container reports the line of its opening bracket.
    int line = line_;
    Value v;
    if (c == '{') {
      v = ParseObject(depth);
    } else if (c == '[') {
      v = ParseArray(depth);
    } else if (c == '"') {
      v = Value::MakeString(ParseString());
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      v = Value::MakeNumber(ParseNumber());
    } else if (text_.substr(pos_, 4) == "true") {
      // substr shortens itself near the end of the text, so a cut-off word just fails the
      // comparison. Letters right after the word are left to the caller: in [truex] the array
      // finds x where it wants a comma.
      pos_ += 4;
      v = Value::MakeBool(true);
    } else if (text_.substr(pos_, 5) == "false") {
      pos_ += 5;
      v = Value::MakeBool(false);
    } else if (text_.substr(pos_, 4) == "null") {
      pos_ += 4;
    } else {
      Fail(std::string("unexpected character '") + c + "'");
    }
    v.line = line;
    return v;
  }

  Value ParseObject(int depth) {
    Value v = Value::MakeObject();
    Expect('{');
    if (Peek() == '}') {
      ++pos_;
      return v;
    }
    for (;;) {
      // Checked again after each comma, so {"a":1,} fails here on the closing brace.
      if (Peek() != '"') Fail("expected a field name in quotes");
      int keyLine = line_;
      std::u16string key16 = ParseString();
      std::string key;
      // Keys are kept as ASCII: a code unit from 0x80 up turns into '?', and the duplicate check
      // compares the result.
      for (char16_t ch : key16) key += ch < 0x80 ? char(ch) : '?';
      for (const auto& entry : v.object)
        if (entry.first == key) throw ParseError(keyLine, "field \"" + key + "\" appears twice");
      Expect(':');
      v.object.push_back({std::move(key), ParseValue(depth + 1)});
      char c = Peek();
      ++pos_;
      if (c == '}') return v;
      if (c != ',') Fail("expected ',' or '}'");
    }
  }

  Value ParseArray(int depth) {
    Value v = Value::MakeArray();
    Expect('[');
    if (Peek() == ']') {
      ++pos_;
      return v;
    }
    for (;;) {
      // The empty array is dealt with above, so a value is required here: [1,] fails in ParseValue
      // on the bracket.
      v.array.push_back(ParseValue(depth + 1));
      char c = Peek();
      ++pos_;
      if (c == ']') return v;
      if (c != ',') Fail("expected ',' or ']'");
    }
  }

  // Checks the form and returns the slice of text, converting nothing. For -1.5e+3 it steps over
  // the sign, 1, the point, 5, the e, the plus and 3.
  std::string ParseNumber() {
    size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    // Demands at least one digit wherever it is called, which is what refuses "-", "1." and "1e".
    auto digits = [&] {
      size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      if (pos_ == from) Fail("malformed number");
    };
    digits();
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      digits();
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      digits();
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  unsigned Hex4() {
    // Checking the length once here lets the loop below index without testing for the end.
    if (pos_ + 4 > text_.size()) Fail("incomplete \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
      else Fail("malformed \\u escape");
    }
    return v;
  }

  // Expects pos_ on the opening quote and leaves it after the closing one. A raw newline is
  // refused as a control character, so line_ needs no update in here.
  std::u16string ParseString() {
    ++pos_;  // opening quote
    std::u16string out;
    for (;;) {
      if (pos_ >= text_.size()) Fail("unterminated string");
      // Unsigned, so that bytes from 0x80 up do not turn negative and fall under the control
      // character test.
      unsigned char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) Fail("control character in a string");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= text_.size()) Fail("unterminated string");
        char e = text_[pos_++];
        switch (e) {
          case '"': out += u'"'; break;
          case '\\': out += u'\\'; break;
          case '/': out += u'/'; break;
          case 'b': out += u'\b'; break;
          case 'f': out += u'\f'; break;
          case 'n': out += u'\n'; break;
          case 'r': out += u'\r'; break;
          case 't': out += u'\t'; break;
          case 'u': out += char16_t(Hex4()); break;  // code units as written, paired or not
          default: Fail(std::string("unknown escape \\") + e);
        }
        continue;
      }
      // UTF-8 sequence
      uint32_t cp = c;
      // The high bits of the lead byte give the number of continuation bytes; -1 marks a byte that
      // cannot start a sequence, such as 0x80.
      int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
      if (extra < 0) Fail("invalid UTF-8 in a string");
      // Keeps the payload bits of the lead byte. For C3 A9 that is 3, and the loop makes (3 << 6)
      // | 0x29 = 0xE9.
      cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
      ++pos_;
      for (int i = 0; i < extra; ++i) {
        if (pos_ >= text_.size() || (static_cast<unsigned char>(text_[pos_]) & 0xC0) != 0x80)
          Fail("invalid UTF-8 in a string");
        cp = (cp << 6) | (static_cast<unsigned char>(text_[pos_++]) & 0x3F);
      }
      if (cp >= 0x10000) {
        // Splits the code point into a surrogate pair: 0x1F600 leaves 0xF600, which gives 0xD83D
        // and 0xDE00.
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
      } else {
        out += char16_t(cp);
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

// ---- Writer ----

void WriteString(std::string& out, const std::u16string& s) {
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    bool high = c >= 0xD800 && c <= 0xDBFF;
    if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a pair again so that it is written as one UTF-8 sequence: 0xD83D and 0xDE00 give
      // 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form; as an escape it comes back
      // unchanged through Hex4.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
      continue;
    }
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      AppendUtf8(out, c);
    }
  }
  out += '"';
}

bool IsPlain(const Value& v) { return v.kind != Value::Kind::Array && v.kind != Value::Kind::Object; }

// indent is the level of the value itself, so its children go one deeper and its closing bracket
// returns to indent.
void WriteValue(std::string& out, const Value& v, int indent) {
  auto newline = [&](int level) {
    out += '\n';
    out.append(size_t(level) * 2, ' ');
  };
  switch (v.kind) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += v.boolean ? "true" : "false"; break;
    case Value::Kind::Number: out += v.number; break;
    case Value::Kind::String: WriteString(out, v.text); break;
    case Value::Kind::Array: {
      bool plain = true;
      // One nested container, even an empty one, puts the elements on separate lines. An empty
      // array stays plain and prints as [].
      for (const auto& e : v.array) plain = plain && IsPlain(e);
      out += '[';
      for (size_t i = 0; i < v.array.size(); ++i) {
        if (i) out += plain ? ", " : ",";
        if (!plain) newline(indent + 1);
        WriteValue(out, v.array[i], indent + 1);
      }
      if (!plain && !v.array.empty()) newline(indent);
      out += ']';
      break;
    }
    case Value::Kind::Object: {
      // A small object of plain values (a link, a point) reads best on one line.
      bool plain = !v.object.empty() && v.object.size() <= 4;
      for (const auto& member : v.object) plain = plain && IsPlain(member.second);
      if (plain) {
        // Built apart from out so that it can be thrown away when it turns out too long. The limit
        // of 100 counts neither the indentation nor the key in front.
        std::string line = "{";
        for (size_t i = 0; i < v.object.size(); ++i) {
          if (i) line += ", ";
          WriteString(line, std::u16string(v.object[i].first.begin(), v.object[i].first.end()));
          line += ": ";
          WriteValue(line, v.object[i].second, indent + 1);
        }
        line += '}';
        if (line.size() <= 100) {
          out += line;
          break;
        }
      }
      out += '{';
      for (size_t i = 0; i < v.object.size(); ++i) {
        if (i) out += ',';
        newline(indent + 1);
        // Widening byte by byte suits the ASCII keys that ParseObject makes.
        WriteString(out, std::u16string(v.object[i].first.begin(), v.object[i].first.end()));
        out += ": ";
        WriteValue(out, v.object[i].second, indent + 1);
      }
      if (!v.object.empty()) newline(indent);
      out += '}';
      break;
    }
  }
}

}  // namespace

// The Parser only views the text, but the tree owns its strings, so the text may go once this
// returns.
Value Parse(std::string_view text) { return Parser(text).Document(); }

std::string Write(const Value& value) {
  std::string out;
  WriteValue(out, value, 0);
  out += '\n';
  return out;
}

}  // namespace vellumine::json
