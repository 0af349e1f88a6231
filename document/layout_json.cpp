/*
 * Turns stored values into JSON, reads them back, and builds a JSON schema for them, through three
 * visitors that a class's Layout runs with. JsonOut adds each value to the container on top of
 * stack_. JsonIn looks keys up in the top frame and records them there, so that leaving an object
 * can report the keys nobody asked for; an absent key leaves the C++ value as it was.
 * JsonSchemaOut writes one property per field and collects a problem for a field whose About does
 * not come right after it. The float and colour helpers are shared, so schema defaults are spelled
 * exactly like written values.
 */
#include "document/layout_json.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vellumine {

// ---- Floats ----

json::Value FloatToJson(float value) {
  // The bits are needed because comparing floats cannot tell -0 from 0, or one NaN from another.
  uint32_t bits = std::bit_cast<uint32_t>(value);
  if (std::isnan(value)) {
    // The common quiet NaN gets the short name; another keeps its bits, so 0x7FC00001 becomes
    // "NaN:0x7FC00001", the 14-character form that FloatFromJson checks for.
    if (bits == 0x7FC00000u) return json::Value::MakeString(u"NaN");
    char text[24];
    std::snprintf(text, sizeof text, "NaN:0x%08X", bits);
    return json::Value::MakeString(FromUtf8(text));
  }
  // JSON numbers have no spelling for infinity, so a string stands in.
  if (std::isinf(value)) return json::Value::MakeString(value > 0 ? u"Infinity" : u"-Infinity");
  if (bits == 0x80000000u) return json::Value::MakeString(u"-0");
  char text[32];
  // Without a precision, to_chars gives the shortest text that from_chars reads back to the same
  // float: 0.1f becomes 0.1, not 0.100000001. It writes no terminator, so the string ends at
  // result.ptr.
  auto result = std::to_chars(text, text + sizeof text, value);
  return json::Value::MakeNumber(std::string(text, result.ptr));
}

// Accepts what FloatToJson writes, a number or one of its strings. On failure it returns false and
// leaves out untouched, so the caller can report the error with its own line and field name.
bool FloatFromJson(const json::Value& value, float& out) {
  if (value.kind == json::Value::Kind::Number) {
    const char* first = value.number.data();
    const char* last = first + value.number.size();
    float parsed = 0;
    auto result = std::from_chars(first, last, parsed);
    // Both tests are needed: ec catches a value out of range such as 1e99, ptr catches text left
    // over after a valid start.
    if (result.ec != std::errc() || result.ptr != last) return false;
    out = parsed;
    return true;
  }
  if (value.kind != json::Value::Kind::String) return false;
  std::string text = ToUtf8(value.text);
  if (text == "NaN") {
    out = std::bit_cast<float>(0x7FC00000u);
  } else if (text == "Infinity") {
    out = INFINITY;
  } else if (text == "-Infinity") {
    out = -INFINITY;
  } else if (text == "-0") {
    // The length is 4 for "NaN:", 2 for "0x" and 8 digits, which puts the digits at 6 to 14.
    out = -0.0f;
  } else if (text.rfind("NaN:0x", 0) == 0 && text.size() == 14) {
    uint32_t bits = 0;
    auto result = std::from_chars(text.data() + 6, text.data() + 14, bits, 16);
    if (result.ec != std::errc() || result.ptr != text.data() + 14) return false;
    float f = std::bit_cast<float>(bits);
    // Refuses patterns that are ordinary numbers, such as NaN:0x3F800000, which is 1.0, so this
    // form stays limited to NaNs.
    if (!std::isnan(f)) return false;
    out = f;
  } else {
    return false;
  }
  return true;
}

// A value past the names is written as a plain number: with three names, 1 gives the second name
// and 7 gives 7. JsonIn::Choice reads both forms back.
void JsonOut::Choice(const char* key, uint32_t& value, Choices choices) {
  const char* name = choices.Name(value);
  Put(key, name ? json::Value::MakeString(FromUtf8(name)) : json::Value::MakeNumber(std::to_string(value)));
}

// ---- Colours ----

json::Value ColourToJson(uint32_t value, ColourOrder order) {
  // "#RRGGBB" has no room for the top byte, so a word that uses it is written whole as a decimal
  // number: 0xFF102030 becomes 4279246896.
  if (value >> 24) return json::Value::MakeNumber(std::to_string(value));
  // The word 0x00102030 gives "#102030" as Xrgb and "#302010" as Xbgr; green sits in the middle in
  // both orders.
  uint32_t r = order == ColourOrder::Xrgb ? (value >> 16) & 0xFF : value & 0xFF;
  uint32_t g = (value >> 8) & 0xFF;
  uint32_t b = order == ColourOrder::Xrgb ? value & 0xFF : (value >> 16) & 0xFF;
  // Exactly '#', six digits and the terminator; the masks above keep each channel to two digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", r, g, b);
  return json::Value::MakeString(FromUtf8(text));
}

// The reverse of ColourToJson. A number is taken as the whole stored word, top byte included, with
// no regard to order; a "#RRGGBB" string is rearranged by order and leaves the top byte 0. On
// failure out is untouched.
bool ColourFromJson(const json::Value& value, ColourOrder order, uint32_t& out) {
  if (value.kind == json::Value::Kind::Number) {
    const char* first = value.number.data();
    const char* last = first + value.number.size();
    uint32_t parsed = 0;
    auto result = std::from_chars(first, last, parsed);
    if (result.ec != std::errc() || result.ptr != last) return false;
    out = parsed;
    return true;
  }
  if (value.kind != json::Value::Kind::String || value.text.size() != 7 || value.text[0] != u'#') return false;
  std::string text = ToUtf8(value.text);
  uint32_t rgb = 0;
  auto result = std::from_chars(text.data() + 1, text.data() + 7, rgb, 16);
  // Requires all six characters to be hex digits: "#12GG00" stops after two and fails.
  if (result.ec != std::errc() || result.ptr != text.data() + 7) return false;
  uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  out = order == ColourOrder::Xrgb ? (r << 16 | g << 8 | b) : (b << 16 | g << 8 | r);
  return true;
}

// ---- JsonOut ----

json::Value& JsonOut::Put(const char* key, json::Value value) {
  // In an array the key is ignored and the value appended. The returned reference points into a
  // vector, so it holds only until the same container gets another entry.
  json::Value& container = *stack_.back();
  if (container.kind == json::Value::Kind::Array) {
    container.array.push_back(std::move(value));
    return container.array.back();
  }
  // A repeated key would make two stored values indistinguishable when read by name, so it is
  // treated as a programming error in the Layout rather than as bad input.
  for (const auto& entry : container.object)
    if (entry.first == key) throw std::logic_error(std::string("two stored values share the JSON key ") + key);
  container.object.push_back({key, std::move(value)});
  return container.object.back().second;
}

void JsonOut::Point(const char* key, POINT& value) {
  Object(key, [&] {
    Int("x", value.x);
    Int("y", value.y);
  });
}

void JsonOut::Blob(const char* key, FileBlob& value, StoredFileKind) {
  Object(key, [&] {
    String("name", value.name);
    // The bytes do not go into the JSON: the sink saves them and the path it returns is stored. An
    // empty file gets no "file" key, and JsonIn::Blob then leaves the data as it is.
    if (!value.data.empty()) {
      std::string path = sink_ ? sink_->Save(value.name, value.data) : std::string();
      Put("file", json::Value::MakeString(FromUtf8(path)));
    }
  });
}

void JsonOut::LinkedBlob(const char* key, ModuleFileBlob& value, StoredFileKind) {
  Object(key, [&] {
    Int("resourceId", value.resourceId);
    String("module", value.moduleName);
    String("name", value.name);
    if (!value.data.empty()) {
      std::string path = sink_ ? sink_->Save(value.name, value.data) : std::string();
      Put("file", json::Value::MakeString(FromUtf8(path)));
    }
  });
}

// Writes an item as an object with its stored class name first, then its fields. The item must not
// be null, since it is used directly.
json::Value& JsonOut::WriteItem(const char* key, DS_IOF_Item* item) {
  json::Value& object = Put(key, json::Value::MakeObject());
  // The pointer stays valid while it is on the stack, because new entries go into this object and
  // not into the container that holds it.
  stack_.push_back(&object);
  Put("class", json::Value::MakeString(item->StoredClassName()));
  item->WriteJson(*this);
  stack_.pop_back();
  return object;
}

// Writes the item's fields into the open object and, in Changed mode, removes those that equal the
// fields of fresh, which is written to a separate scratch object for the comparison.
void JsonOut::ItemFields(DS_IOF_Item& item, DS_IOF_Item& fresh) {
  json::Value& object = *stack_.back();
  // Members already present, such as "class" from WriteItem, lie before this index and are exempt
  // from the trimming.
  size_t from = object.object.size();
  item.WriteJson(*this);
  if (fields_ != JsonFields::Changed) return;
  json::Value freshJson = Scratch(json::Value::MakeObject(), [&] { fresh.WriteJson(*this); });
  OmitDefaults(object, freshJson, from);
}

// Removes members from index from onwards that match the reference, going down into plain objects:
// {x: 5, y: 0} against {x: 0, y: 0} leaves {x: 5}. Arrays and objects with a "class" are dropped
// whole or kept whole, not trimmed inside.
void JsonOut::OmitDefaults(json::Value& object, const json::Value& fresh, size_t from) {
  if (object.kind != json::Value::Kind::Object || fresh.kind != json::Value::Kind::Object) return;
  auto isPlainObject = [](const json::Value& v) { return v.kind == json::Value::Kind::Object && !v.Find("class"); };
  auto& members = object.object;
  // The index moves on only when a member is kept, since erasing shifts the next one into its
  // place.
  for (size_t i = from; i < members.size();) {
    auto& [key, value] = members[i];
    const json::Value* reference = key == "class" ? nullptr : fresh.Find(key);
    bool drop = false;
    if (reference && json::Equal(value, *reference)) {
      drop = true;
    } else if (reference && isPlainObject(value) && isPlainObject(*reference)) {
      OmitDefaults(value, *reference, 0);
      // Equal also compares member order and count, so an object can differ from its reference and
      // still lose every member here; it is then dropped as well.
      drop = value.object.empty();
    }
    if (drop) {
      members.erase(members.begin() + std::ptrdiff_t(i));
    } else {
      ++i;
    }
  }
}

// ---- JsonIn ----

JsonIn::JsonIn(const json::Value& root, std::string file, BlobSource* source, FileImporter* importer)
    : file_(std::move(file)), source_(source), importer_(importer) {
  // The outermost frame: the root object, no keys asked for yet, not a list element. The root is
  // held by pointer and must outlive the reader.
  frames_.push_back({&root, {}, false});
}

// Names the current place for error messages. List positions are shown from 1, so index 2 of
// "slides" reads: element 3 of "slides".
std::string JsonIn::Field(const char* key) const {
  const Frame& frame = frames_.back();
  if (key || !frame.element) return std::string("field \"") + (key ? key : "") + "\"";
  return "element " + std::to_string(frame.index + 1) + " of \"" + (frame.listKey ? frame.listKey : "") + "\"";
}

// A null key inside a list element means the element itself. Otherwise the frame must hold an
// object, and null is returned for a missing key, which callers take as "keep the current value".
const json::Value* JsonIn::Find(const char* key) {
  Frame& frame = frames_.back();
  if (frame.element && key == nullptr) return frame.value;
  if (frame.value->kind != json::Value::Kind::Object)
    Fail(frame.value->line, std::string("expected an object holding \"") + (key ? key : "") + "\"");
  const json::Value* value = frame.value->Find(key ? key : "");
  // Every field asked for counts, present or not: they are the fields a mistyped one is
  // compared with.
  frame.used.insert(key ? key : "");
  return value;
}

// Null means the key is absent, which is allowed; a key that is present with the wrong kind, an
// explicit JSON null included, goes to Fail.
const json::Value* JsonIn::Take(const char* key, json::Value::Kind kind) {
  const json::Value* value = Find(key);
  return value ? &Expect(*value, kind, key) : nullptr;
}

const json::Value& JsonIn::Expect(const json::Value& value, json::Value::Kind kind, const char* key) {
  if (value.kind != kind)
    Fail(value.line, Field(key) + ": expected " + json::KindName(kind) +
                         ", found " + json::KindName(value.kind));
  return value;
}

void JsonIn::Leave() {
  // Must come before the pop, as it reads the keys recorded in the top frame.
  CheckAllUsed();
  frames_.pop_back();
}

namespace {

// Edits (insertions, deletions, changes) from a to b, letters compared without regard to case.
size_t EditDistance(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  // One row of the edit table is enough: row[j] is the distance from the letters of a handled so
  // far to the first j letters of b, and diagonal keeps the entry just overwritten from the
  // previous row.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The cheapest of dropping a letter of a, inserting one of b, or matching or changing a
      // letter. Two swapped letters cost 2, as in "widht" against "width".
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "; did you mean ..." with the known field nearest a mistyped one, when one is near enough to
// be what was meant: a difference of case, or one or two letters in a longer name.
std::string NearestField(const std::string& key, const std::set<std::string>& known) {
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const std::string& field : known) {
    // Find records a null key as an empty name, which is no field to suggest.
    if (field.empty() || field == "class") continue;
    const size_t distance = EditDistance(key, field);
    // On a tie the first name in the set's sorted order wins.
    if (distance < bestDistance) best = field, bestDistance = distance;
  }
  // "fadeInTme" has 9 letters, so 2 edits are allowed and "fadeInTime" at distance 1 is suggested.
  // Keys under 4 letters match only when they differ by case alone.
  const size_t allowed = key.size() >= 8 ? 2 : key.size() >= 4 ? 1 : 0;
  if (best.empty() || bestDistance > allowed) return {};
  std::string suggestion = "; did you mean \"";
  suggestion += best;
  suggestion += "\"?";
  return suggestion;
}

}  // namespace

// Call it after the Layout has asked for its fields, because a key not yet asked for counts as
// unknown. The first such key in file order is reported.
void JsonIn::CheckAllUsed() {
  const Frame& frame = frames_.back();
  if (frame.value->kind != json::Value::Kind::Object) return;
  for (const auto& [key, value] : frame.value->object)
    if (!frame.used.count(key)) Fail(value.line, "unknown field \"" + key + "\"" + NearestField(key, frame.used));
}

// Parses the number's text directly into T, without a detour through double, so 64-bit integers
// keep all their digits. An absent key leaves value alone.
template <class T>
void JsonIn::Integer(const char* key, T& value, const char* what) {
  const json::Value* v = Take(key, json::Value::Kind::Number);
  if (!v) return;
  T parsed{};
  const char* first = v->number.data();
  const char* last = first + v->number.size();
  auto result = std::from_chars(first, last, parsed);
  // 1.5 and 1e3 leave text unread, and 4294967296 is out of range for uint32_t; all are refused.
  if (result.ec != std::errc() || result.ptr != last)
    Fail(v->line, Field(key) + ": " + v->number + " is not " + what);
  value = parsed;
}

void JsonIn::Unsigned32(const char* key, uint32_t& value) { Integer(key, value, "an unsigned 32-bit integer"); }
void JsonIn::Int(const char* key, int32_t& value) { Integer(key, value, "a 32-bit integer"); }
void JsonIn::Int64(const char* key, int64_t& value) { Integer(key, value, "a 64-bit integer"); }

void JsonIn::Char(const char* key, char& value) {
  // Starts from the current value, so an absent key passes the range check and is written back
  // unchanged.
  int32_t wide = value;
  Int(key, wide);
  if (wide < -128 || wide > 127) {
    const json::Value* v = Find(key);
    Fail(v ? v->line : frames_.back().value->line, Field(key) + ": " + std::to_string(wide) + " is not from -128 to 127");
  }
  value = char(wide);
}

// Uses Find rather than Take because two kinds are valid here: a number, or a string for the
// special values.
void JsonIn::Float(const char* key, float& value) {
  const json::Value* v = Find(key);
  if (!v) return;
  if (!FloatFromJson(*v, value))
    Fail(v->line, Field(key) + ": expected a number or one of \"NaN\", \"Infinity\", \"-Infinity\", \"-0\"");
}

void JsonIn::Bool(const char* key, bool& value) {
  if (const json::Value* v = Take(key, json::Value::Kind::Bool)) value = v->boolean;
}

void JsonIn::String(const char* key, ds_string& value) {
  if (const json::Value* v = Take(key, json::Value::Kind::String)) value = v->text;
}

// A coordinate that is missing keeps its current value, which is what lets OmitDefaults drop just
// one of the two.
void JsonIn::Point(const char* key, POINT& value) {
  Object(key, [&] {
    Int("x", value.x);
    Int("y", value.y);
  });
}

std::vector<uint8_t> JsonIn::LoadFile(const json::Value& path) {
  if (!source_) Fail(path.line, "embedded files cannot be read here");
  // A SceneFormatError passes through unchanged; other standard exceptions are reported at the
  // line of the path.
  try {
    return source_->Load(ToUtf8(path.text));
  } catch (const SceneFormatError&) {
    throw;
  } catch (const std::exception& e) {
    Fail(path.line, std::string("field \"file\": ") + e.what());
  }
}

void JsonIn::Colour(const char* key, uint32_t& value, ColourOrder order) {
  const json::Value* v = Find(key);
  if (v && !ColourFromJson(*v, order, value))
    Fail(v->line, Field(key) + ": expected a colour \"#RRGGBB\" or an unsigned 32-bit number");
}

void JsonIn::Choice(const char* key, uint32_t& value, Choices choices) {
  const json::Value* v = Find(key);
  if (!v) return;
  // A number is not checked against the count of names, so a value past them survives a round
  // trip.
  if (v->kind == json::Value::Kind::Number) return Unsigned32(key, value);
  if (v->kind == json::Value::Kind::String) {
    // Names must match exactly, case included.
    for (uint32_t i = 0; i < choices.count; ++i)
      if (v->text == FromUtf8(choices.names[i])) {
        value = i;
        return;
      }
  }
  std::string names;
  // Builds a readable list: three names come out as "a", "b" or "c".
  for (uint32_t i = 0; i < choices.count; ++i)
    names += std::string(i == 0 ? "" : i + 1 == choices.count ? " or " : ", ") + "\"" + choices.names[i] + "\"";
  Fail(v->line, Field(key) + ": expected " + names);
}

// Tells a file to import by its shape: a path string, or an object with "frames" or "folder".
bool JsonIn::IsImport(const json::Value& value) {
  return value.kind == json::Value::Kind::String ||
         (value.kind == json::Value::Kind::Object && (value.Find("frames") || value.Find("folder")));
}

FileKey JsonIn::Import(const char* key, const json::Value& spec, StoredFileKind kind) {
  std::string field = Field(key) + ": ";
  if (!importer_) Fail(spec.line, field + "files given by path cannot be imported here");
  try {
    return importer_->ImportLink(kind, spec);
  } catch (const SceneFormatError&) {
    throw;
  } catch (const ImportError& e) {
    // An ImportError may carry its own line; 0 means it has none, and the line of the spec is
    // used.
    Fail(e.line ? e.line : spec.line, field + e.what());
  } catch (const std::exception& e) {
    Fail(spec.line, field + e.what());
  }
}

// Takes two forms: a string is a path handed to the importer, which supplies the whole blob; an
// object is the form JsonOut::Blob writes, with a name and an optional saved file.
void JsonIn::Blob(const char* key, FileBlob& value, StoredFileKind kind) {
  if (const json::Value* given = Find(key); given && given->kind == json::Value::Kind::String) {
    std::string field = Field(key) + ": ";
    if (!importer_) Fail(given->line, field + "files given by path cannot be imported here");
    try {
      value = importer_->ImportFile(kind, *given);
    } catch (const ImportError& e) {
      Fail(e.line ? e.line : given->line, field + e.what());
    } catch (const std::exception& e) {
      Fail(given->line, field + e.what());
    }
    return;
  }
  Object(key, [&] {
    String("name", value.name);
    if (const json::Value* file = Take("file", json::Value::Kind::String)) value.data = LoadFile(*file);
  });
}

void JsonIn::LinkedBlob(const char* key, ModuleFileBlob& value, StoredFileKind kind) {
  // A file given by path is imported like a stored file of its kind (a mesh converted to X).
  if (const json::Value* given = Find(key); given && given->kind == json::Value::Kind::String) {
    FileBlob file;
    Blob(key, file, kind);
    // Starts afresh so that no resource id or module name from before stays attached to the
    // imported file.
    value = ModuleFileBlob{};
    value.name = std::move(file.name);
    value.data = std::move(file.data);
    return;
  }
  Object(key, [&] {
    Int("resourceId", value.resourceId);
    String("module", value.moduleName);
    String("name", value.name);
    if (const json::Value* file = Take("file", json::Value::Kind::String)) value.data = LoadFile(*file);
  });
}

}  // namespace vellumine

namespace vellumine {

// ---- JsonSchemaOut ----

JsonSchemaOut::JsonSchemaOut(json::Value& objectSchema, std::string owner,
                             std::function<std::string(const void*)> registryName)
    : registryName_(std::move(registryName)) {
  // The caller owns the schema object and must keep it alive; owner begins the path shown in
  // problems.
  frames_.push_back({&objectSchema, std::move(owner), {}});
}

json::Value JsonSchemaOut::Typed(const char* type) {
  json::Value schema = json::Value::MakeObject();
  schema.object.push_back({"type", json::Value::MakeString(FromUtf8(type))});
  return schema;
}

// Points into "$defs" of the finished schema, which must therefore define the names used below:
// float, colour, blob and moduleBlob.
json::Value JsonSchemaOut::Reference(const std::string& definition) {
  json::Value schema = json::Value::MakeObject();
  schema.object.push_back({"$ref", json::Value::MakeString(FromUtf8("#/$defs/" + definition))});
  return schema;
}

// Put and About look for "properties", so it is created here even when empty. Forbidding
// additional properties matches JsonIn, which rejects unknown fields.
json::Value JsonSchemaOut::ObjectSchema() {
  json::Value schema = Typed("object");
  schema.object.push_back({"properties", json::Value::MakeObject()});
  schema.object.push_back({"additionalProperties", json::Value::MakeBool(false)});
  return schema;
}

// 17 significant digits identify a double exactly; 5000 still prints as 5000.
std::string JsonSchemaOut::Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

void JsonSchemaOut::Put(const char* key, json::Value schema) {
  // A null key means a list element, whose schema goes to the slot opened for it instead of
  // becoming a property.
  if (!key) {
    if (!slots_.empty()) *slots_.back() = std::move(schema);
    return;
  }
  Frame& frame = frames_.back();
  // The previous field is still waiting for its About when the next arrives, so it is noted as
  // undescribed. Problems are collected, not thrown, so one run can show several.
  if (!frame.last.empty()) problems_.push_back(frame.path + "." + frame.last + ": no description");
  frame.last = key;
  for (auto& member : frame.object->object)
    if (member.first == "properties") {
      for (auto& property : member.second.object)
        if (property.first == key) {
          // Replaced in place, keeping its position; the new schema has no description yet, so
          // About does not add a second one.
          property.second = std::move(schema);  // a later version's branch of the same field
          return;
        }
      member.second.object.push_back({key, std::move(schema)});
      return;
    }
}

void JsonSchemaOut::Enter(json::Value* object, const char* key) {
  frames_.push_back({object, frames_.back().path + "." + (key ? key : "*"), {}});
}

void JsonSchemaOut::Leave() {
  Finish();
  frames_.pop_back();
}

// Put notices a missing description only when another field follows, so the last field of an
// object is checked here.
void JsonSchemaOut::Finish() {
  Frame& frame = frames_.back();
  if (!frame.last.empty()) problems_.push_back(frame.path + "." + frame.last + ": no description");
  frame.last.clear();
}

void JsonSchemaOut::About(const char* key, const FieldAbout& about) {
  Frame& frame = frames_.back();
  // A description must come directly after its field. A second About for the same field is
  // reported too, since the first clears last.
  if (!key || frame.last != key) {
    problems_.push_back(frame.path + "." + (key ? key : "(null)") + ": a description that does not follow its field");
    return;
  }
  frame.last.clear();
  std::string text = about.text;
  if (about.unit && *about.unit) text += std::string(" (") + about.unit + ")";
  for (auto& member : frame.object->object) {
    if (member.first != "properties") continue;
    for (auto& property : member.second.object) {
      if (property.first != key) continue;
      auto& fields = property.second.object;
      // The description goes first in the property, ahead of its type; the unit is both part of
      // that text and a keyword of its own.
      fields.insert(fields.begin(), {"description", json::Value::MakeString(FromUtf8(text))});
      if (about.unit && *about.unit) fields.push_back({"unit", json::Value::MakeString(FromUtf8(about.unit))});
      // A bound replaces the type's own.
      auto bound = [&](const char* name, double value) {
        if (std::isnan(value)) return;
        std::erase_if(fields, [&](const auto& f) { return f.first == name; });
        fields.push_back({name, json::Value::MakeNumber(Number(value))});
      };
      bound("minimum", about.minimum);
      bound("maximum", about.maximum);
    }
  }
}

// The default is what the visited instance holds, so the Layout should run on a newly made one.
void JsonSchemaOut::Int64(const char* key, int64_t& value) {
  json::Value schema = Typed("integer");
  schema.object.push_back({"default", json::Value::MakeNumber(std::to_string(value))});
  Put(key, std::move(schema));
}

// Refers to a shared definition because a float may be a number or a string; FloatToJson gives the
// default the same spelling, such as "Infinity".
void JsonSchemaOut::Float(const char* key, float& value) {
  json::Value schema = Reference("float");
  schema.object.push_back({"default", FloatToJson(value)});
  Put(key, std::move(schema));
}

void JsonSchemaOut::Bool(const char* key, bool& value) {
  json::Value schema = Typed("boolean");
  schema.object.push_back({"default", json::Value::MakeBool(value)});
  Put(key, std::move(schema));
}

void JsonSchemaOut::String(const char* key, ds_string& value) {
  json::Value schema = Typed("string");
  schema.object.push_back({"default", json::Value::MakeString(value)});
  Put(key, std::move(schema));
}

void JsonSchemaOut::Point(const char* key, POINT& value) {
  json::Value object = ObjectSchema();
  // The frame points at the local object, so Leave has to come before it is moved into the outer
  // schema.
  Enter(&object, key);
  Int("x", value.x);
  About("x", {"across"});
  Int("y", value.y);
  About("y", {"down"});
  Leave();
  Put(key, std::move(object));
}

void JsonSchemaOut::Blob(const char* key, FileBlob&, StoredFileKind) { Put(key, Reference("blob")); }

void JsonSchemaOut::LinkedBlob(const char* key, ModuleFileBlob&, StoredFileKind) { Put(key, Reference("moduleBlob")); }

// Offers the names or a plain integer, as JsonIn::Choice accepts. The integer covers the full
// 32-bit range, not just the named values.
void JsonSchemaOut::Choice(const char* key, uint32_t& value, Choices choices) {
  json::Value names = Typed("string");
  json::Value list = json::Value::MakeArray();
  for (uint32_t i = 0; i < choices.count; ++i) list.array.push_back(json::Value::MakeString(FromUtf8(choices.names[i])));
  names.object.push_back({"enum", std::move(list)});
  json::Value number = Typed("integer");
  number.object.push_back({"minimum", json::Value::MakeNumber("0")});
  number.object.push_back({"maximum", json::Value::MakeNumber("4294967295")});
  json::Value schema = json::Value::MakeObject();
  json::Value either = json::Value::MakeArray();
  either.array.push_back(std::move(names));
  either.array.push_back(std::move(number));
  schema.object.push_back({"anyOf", std::move(either)});
  // Follows JsonOut::Choice: the name when there is one, otherwise the number.
  const char* name = choices.Name(value);
  schema.object.push_back({"default", name ? json::Value::MakeString(FromUtf8(name))
                                           : json::Value::MakeNumber(std::to_string(value))});
  Put(key, std::move(schema));
}

// The default goes through ColourToJson, so it too turns into a plain number when the top byte is
// in use.
void JsonSchemaOut::Colour(const char* key, uint32_t& value, ColourOrder order) {
  json::Value schema = Reference("colour");
  schema.object.push_back({"default", ColourToJson(value, order)});
  Put(key, std::move(schema));
}

}  // namespace vellumine
