#include "document/layout_json.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vellumine {

// ---- Floats ----

json::Value FloatToJson(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  if (std::isnan(value)) {
    if (bits == 0x7FC00000u) return json::Value::MakeString(u"NaN");
    char text[24];
    std::snprintf(text, sizeof text, "NaN:0x%08X", bits);
    return json::Value::MakeString(FromUtf8(text));
  }
  if (std::isinf(value)) return json::Value::MakeString(value > 0 ? u"Infinity" : u"-Infinity");
  if (bits == 0x80000000u) return json::Value::MakeString(u"-0");
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, value);
  return json::Value::MakeNumber(std::string(text, result.ptr));
}

bool FloatFromJson(const json::Value& value, float& out) {
  if (value.kind == json::Value::Kind::Number) {
    const char* first = value.number.data();
    const char* last = first + value.number.size();
    float parsed = 0;
    auto result = std::from_chars(first, last, parsed);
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
    out = -0.0f;
  } else if (text.rfind("NaN:0x", 0) == 0 && text.size() == 14) {
    uint32_t bits = 0;
    auto result = std::from_chars(text.data() + 6, text.data() + 14, bits, 16);
    if (result.ec != std::errc() || result.ptr != text.data() + 14) return false;
    float f = std::bit_cast<float>(bits);
    if (!std::isnan(f)) return false;
    out = f;
  } else {
    return false;
  }
  return true;
}

// ---- JsonOut ----

json::Value& JsonOut::Put(const char* key, json::Value value) {
  json::Value& container = *stack_.back();
  if (container.kind == json::Value::Kind::Array) {
    container.array.push_back(std::move(value));
    return container.array.back();
  }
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

void JsonOut::Blob(const char* key, FileBlob& value) {
  Object(key, [&] {
    String("name", value.name);
    if (!value.data.empty()) {
      std::string path = sink_ ? sink_->Save(value.name, value.data) : std::string();
      Put("file", json::Value::MakeString(FromUtf8(path)));
    }
  });
}

void JsonOut::LinkedBlob(const char* key, ModuleFileBlob& value) {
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

void JsonOut::WriteItem(const char* key, DS_IOF_Item* item) {
  if (!item) return;
  stack_.push_back(&Put(key, json::Value::MakeObject()));
  Put("class", json::Value::MakeString(item->StoredClassName()));
  item->WriteJson(*this);
  stack_.pop_back();
}

// ---- JsonIn ----

JsonIn::JsonIn(const json::Value& root, std::string file, BlobSource* source)
    : file_(std::move(file)), source_(source) {
  frames_.push_back({&root, {}, false});
}

const json::Value* JsonIn::Take(const char* key, json::Value::Kind kind) {
  Frame& frame = frames_.back();
  const json::Value* value = nullptr;
  if (frame.element && key == nullptr) {
    value = frame.value;
  } else {
    if (frame.value->kind != json::Value::Kind::Object)
      Fail(frame.value->line, std::string("expected an object holding \"") + (key ? key : "") + "\"");
    value = frame.value->Find(key);
    if (!value) return nullptr;
    frame.used.insert(key);
  }
  return &Expect(*value, kind, key);
}

const json::Value& JsonIn::Expect(const json::Value& value, json::Value::Kind kind, const char* key) {
  if (value.kind != kind)
    Fail(value.line, std::string("field \"") + (key ? key : "(list element)") + "\": expected " + json::KindName(kind) +
                         ", found " + json::KindName(value.kind));
  return value;
}

void JsonIn::Leave() {
  CheckAllUsed();
  frames_.pop_back();
}

void JsonIn::CheckAllUsed() {
  const Frame& frame = frames_.back();
  if (frame.value->kind != json::Value::Kind::Object) return;
  for (const auto& [key, value] : frame.value->object)
    if (!frame.used.count(key)) Fail(value.line, "unknown field \"" + key + "\"");
}

template <class T>
void JsonIn::Integer(const char* key, T& value, const char* what) {
  const json::Value* v = Take(key, json::Value::Kind::Number);
  if (!v) return;
  T parsed{};
  const char* first = v->number.data();
  const char* last = first + v->number.size();
  auto result = std::from_chars(first, last, parsed);
  if (result.ec != std::errc() || result.ptr != last)
    Fail(v->line, std::string("field \"") + (key ? key : "(list element)") + "\": " + v->number + " is not " + what);
  value = parsed;
}

void JsonIn::Unsigned32(const char* key, uint32_t& value) { Integer(key, value, "an unsigned 32-bit integer"); }
void JsonIn::Int(const char* key, int32_t& value) { Integer(key, value, "a 32-bit integer"); }
void JsonIn::Int64(const char* key, int64_t& value) { Integer(key, value, "a 64-bit integer"); }

void JsonIn::Char(const char* key, char& value) {
  int32_t wide = value;
  Int(key, wide);
  if (wide < -128 || wide > 127) Fail(frames_.back().value->line, std::string("field \"") + key + "\": out of range");
  value = char(wide);
}

void JsonIn::Float(const char* key, float& value) {
  Frame& frame = frames_.back();
  const json::Value* v = nullptr;
  if (frame.element && key == nullptr) {
    v = frame.value;
  } else {
    v = frame.value->Find(key);
    if (!v) return;
    frame.used.insert(key);
  }
  if (!FloatFromJson(*v, value))
    Fail(v->line, std::string("field \"") + (key ? key : "(list element)") +
                      "\": expected a number or one of \"NaN\", \"Infinity\", \"-Infinity\", \"-0\"");
}

void JsonIn::Bool(const char* key, bool& value) {
  if (const json::Value* v = Take(key, json::Value::Kind::Bool)) value = v->boolean;
}

void JsonIn::String(const char* key, ds_string& value) {
  if (const json::Value* v = Take(key, json::Value::Kind::String)) value = v->text;
}

void JsonIn::Point(const char* key, POINT& value) {
  Object(key, [&] {
    Int("x", value.x);
    Int("y", value.y);
  });
}

std::vector<uint8_t> JsonIn::LoadFile(const json::Value& path) {
  if (!source_) Fail(path.line, "embedded files cannot be read here");
  try {
    return source_->Load(ToUtf8(path.text));
  } catch (const SceneFormatError&) {
    throw;
  } catch (const std::exception& e) {
    Fail(path.line, std::string("field \"file\": ") + e.what());
  }
}

void JsonIn::Blob(const char* key, FileBlob& value) {
  Object(key, [&] {
    String("name", value.name);
    if (const json::Value* file = Take("file", json::Value::Kind::String)) value.data = LoadFile(*file);
  });
}

void JsonIn::LinkedBlob(const char* key, ModuleFileBlob& value) {
  Object(key, [&] {
    Int("resourceId", value.resourceId);
    String("module", value.moduleName);
    String("name", value.name);
    if (const json::Value* file = Take("file", json::Value::Kind::String)) value.data = LoadFile(*file);
  });
}

}  // namespace vellumine
