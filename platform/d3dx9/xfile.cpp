#include "platform/d3dx9/xfile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <string_view>
#include <variant>

#include <zlib.h>

namespace vellumine::d3dx {

namespace {

// Objects inside objects, and frames inside frames through references.
constexpr int kMaxDepth = 64;
// Frames and meshes placed by one file, counting each reference: references to frames that
// refer to frames would otherwise multiply into billions of copies.
constexpr size_t kMaxInstances = 1u << 16;
// Faces of all the meshes placed, those without corners included.
constexpr size_t kMaxFaces = 4 * kXFileMaxVertices;

struct ParseError {
  std::string message;
};

// `where` is the line or byte offset of the object at fault; empty for the file as a whole.
[[noreturn]] void Fail(const std::string& where, const std::string& why) {
  throw ParseError{"X file" + (where.empty() ? std::string() : " " + where) + ": " + why};
}

// ---------------------------------------------------------------------------------------
// Tokens of the two encodings behind one interface. Separators (';' and ',') carry no
// meaning for the objects read here and are passed over.

enum class Kind { End, Name, Number, String, OpenBrace, CloseBrace, Guid, Template, Other };

struct Token {
  Kind kind = Kind::End;
  std::string text;  // names and strings; the word of a number in text files
};

class TokenSource {
 public:
  virtual ~TokenSource() = default;
  // The kind of the next token.
  virtual Kind Peek() = 0;
  // Takes the next token; a number only in text files, where it can serve as a name.
  virtual Token Next() = 0;
  virtual uint32_t ReadDword() = 0;
  virtual float ReadFloat() = 0;
  // Passes over the next number (a whole list of them in binary files).
  virtual void SkipNumbers() = 0;
  // No more numbers than this can follow: counts are checked against it before anything is
  // allocated for them.
  virtual uint64_t NumbersLeftAtMost() const = 0;
  // Where the token last taken or looked at starts, for messages.
  virtual std::string Where() const = 0;

  [[noreturn]] void Fail(const std::string& why) const { vellumine::d3dx::Fail(Where(), why); }
};

class TextSource final : public TokenSource {
 public:
  TextSource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  Kind Peek() override {
    SkipFill();
    if (pos_ == size_) return Kind::End;
    switch (bytes_[pos_]) {
      case '{': return Kind::OpenBrace;
      case '}': return Kind::CloseBrace;
      case '<': return Kind::Guid;
      case '"': return Kind::String;
      case '(': case ')': case '[': case ']': case '>': return Kind::Other;
      default: break;
    }
    const std::string_view word = WordAt(pos_);
    if (word.empty()) Fail("unexpected character");
    if (IsNumber(word)) return Kind::Number;
    return word == "template" ? Kind::Template : Kind::Name;
  }

  Token Next() override {
    const Kind kind = Peek();
    Token token{kind, {}};
    switch (kind) {
      case Kind::End: return token;
      case Kind::OpenBrace: case Kind::CloseBrace: case Kind::Other: ++pos_; return token;
      case Kind::Guid: {
        const size_t close = Find('>');
        if (close == size_ || !IsGuid(std::string_view(Chars() + pos_ + 1, close - pos_ - 1)))
          Fail("malformed class id");
        pos_ = close + 1;
        return token;
      }
      case Kind::String: {
        const size_t close = Find('"');
        if (close == size_) Fail("a string runs to the end of the file");
        token.text.assign(Chars() + pos_ + 1, close - pos_ - 1);
        line_ += static_cast<size_t>(std::count(token.text.begin(), token.text.end(), '\n'));
        pos_ = close + 1;
        return token;
      }
      default: {
        const std::string_view word = WordAt(pos_);
        token.text = word;
        pos_ += word.size();
        return token;
      }
    }
  }

  uint32_t ReadDword() override {
    const std::string_view word = NumberWord("a whole number");
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec == std::errc::result_out_of_range) Fail("a whole number too large");
    if (ec != std::errc() || end != word.data() + word.size()) Fail("expected a whole number");
    return value;
  }

  float ReadFloat() override {
    std::string_view word = NumberWord("a number");
    if (word[0] == '+') word.remove_prefix(1);
    float value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec == std::errc::result_out_of_range) Fail("a number out of the range of floats");
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) Fail("not a number");
    return value;
  }

  void SkipNumbers() override { Next(); }

  // Two numbers are at least one separating character apart.
  uint64_t NumbersLeftAtMost() const override { return (size_ - pos_ + 1) / 2; }

  std::string Where() const override { return "line " + std::to_string(line_); }

 private:
  const char* Chars() const { return reinterpret_cast<const char*>(bytes_); }

  // Passes over white space, comments and separators.
  void SkipFill() {
    while (pos_ < size_) {
      const uint8_t c = bytes_[pos_];
      if (c == '\n') {
        ++line_, ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == ';' || c == ',') {
        ++pos_;
      } else if (c == '#' || (c == '/' && pos_ + 1 < size_ && bytes_[pos_ + 1] == '/')) {
        while (pos_ < size_ && bytes_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  static bool EndsWord(uint8_t c) {
    return c <= ' ' || c == 0x7F || std::strchr("{};,<>\"()[]", c) != nullptr;
  }

  std::string_view WordAt(size_t at) const {
    size_t end = at;
    while (end < size_ && !EndsWord(bytes_[end])) ++end;
    return std::string_view(Chars() + at, end - at);
  }

  size_t Find(char c) const {
    const void* found = std::memchr(bytes_ + pos_ + 1, c, size_ - pos_ - 1);
    return found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes_) : size_;
  }

  // [+-] digits [. digits] [e [+-] digits], or with the digits after the point only.
  static bool IsNumber(std::string_view w) {
    size_t i = 0;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
    size_t digits = 0;
    while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) ++i, ++digits;
    if (i < w.size() && w[i] == '.') {
      ++i;
      while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
      ++i;
      if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
      size_t exponent = 0;
      while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) ++i, ++exponent;
      if (exponent == 0) return false;
    }
    return i == w.size();
  }

  static bool IsGuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
  }

  std::string_view NumberWord(const char* expected) {
    if (Peek() != Kind::Number) Fail(std::string("expected ") + expected);
    const std::string_view word = WordAt(pos_);
    pos_ += word.size();
    return word;
  }

  const uint8_t* bytes_;
  size_t size_;
  size_t pos_ = 16;  // after the header
  size_t line_ = 1;
};

class BinarySource final : public TokenSource {
 public:
  BinarySource(const uint8_t* bytes, size_t size, size_t floatBytes)
      : bytes_(bytes), size_(size), floatBytes_(floatBytes) {}

  Kind Peek() override {
    if (listLeft_ > 0) {
      at_ = pos_;
      return Kind::Number;
    }
    SkipFill();
    at_ = pos_;
    if (pos_ == size_) return Kind::End;
    if (size_ - pos_ < 2) Fail("the file ends inside a token");
    switch (const uint16_t token = Word(pos_)) {
      case kName: return Kind::Name;
      case kString: return Kind::String;
      case kInteger: case kIntegerList: case kFloatList: return Kind::Number;
      case kGuid: return Kind::Guid;
      case kOpenBrace: return Kind::OpenBrace;
      case kCloseBrace: return Kind::CloseBrace;
      case kTemplate: return Kind::Template;
      default:
        if ((token >= 12 && token <= 18) || (token >= 40 && token <= 52)) return Kind::Other;
        Fail("unknown token " + std::to_string(token));
    }
  }

  Token Next() override {
    const Kind kind = Peek();
    Token token{kind, {}};
    switch (kind) {
      case Kind::End: return token;
      case Kind::Number: Fail("unexpected number");
      case Kind::Name:
      case Kind::String: {
        const uint32_t count = Dword(pos_ + 2, "a name");
        if (count > size_ - pos_ - 6) Fail("a name or string runs past the end of the file");
        token.text.assign(reinterpret_cast<const char*>(bytes_) + pos_ + 6, count);
        pos_ += 6 + size_t{count};
        // A string's terminator: a separator token, which some writers widen to four bytes.
        if (kind == Kind::String && size_ - pos_ >= 2 && (Word(pos_) == kComma || Word(pos_) == kSemicolon)) {
          pos_ += 2;
          if (size_ - pos_ >= 2 && Word(pos_) == 0) pos_ += 2;
        }
        return token;
      }
      case Kind::Guid:
        if (size_ - pos_ < 18) Fail("the file ends inside a class id");
        pos_ += 18;
        return token;
      default: pos_ += 2; return token;
    }
  }

  uint32_t ReadDword() override {
    if (!EnterNumber(kIntegerList)) Fail("expected a whole number");
    uint32_t value;
    std::memcpy(&value, bytes_ + pos_, 4);
    pos_ += 4, --listLeft_;
    return value;
  }

  float ReadFloat() override {
    if (!EnterNumber(kFloatList)) Fail("expected a float");
    float value;
    if (floatBytes_ == 8) {
      double wide;
      std::memcpy(&wide, bytes_ + pos_, 8);
      value = static_cast<float>(wide);
    } else {
      std::memcpy(&value, bytes_ + pos_, 4);
    }
    if (!std::isfinite(value)) Fail("a float that is not a finite number");
    pos_ += floatBytes_, --listLeft_;
    return value;
  }

  void SkipNumbers() override {
    if (listLeft_ == 0) {
      if (Peek() != Kind::Number) Fail("expected a number");
      EnterList();
    }
    pos_ += size_t{listLeft_} * (listKind_ == kFloatList ? floatBytes_ : 4);
    listLeft_ = 0;
  }

  // Every number takes at least four bytes.
  uint64_t NumbersLeftAtMost() const override { return (size_ - pos_) / 4; }

  std::string Where() const override { return "byte " + std::to_string(at_); }

 private:
  static constexpr uint16_t kName = 1, kString = 2, kInteger = 3, kGuid = 5, kIntegerList = 6, kFloatList = 7,
                            kOpenBrace = 10, kCloseBrace = 11, kComma = 19, kSemicolon = 20, kTemplate = 31;

  uint16_t Word(size_t at) const { return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8); }
  uint32_t Dword(size_t at, const char* what) const {
    if (size_ < 4 || at > size_ - 4) Fail(std::string("the file ends inside ") + what);
    uint32_t v;
    std::memcpy(&v, bytes_ + at, 4);
    return v;
  }

  // Separators, and lists of no numbers.
  void SkipFill() {
    while (size_ - pos_ >= 2) {
      const uint16_t token = Word(pos_);
      if (token == kComma || token == kSemicolon) {
        pos_ += 2;
      } else if ((token == kIntegerList || token == kFloatList) && size_ - pos_ >= 6 && Dword(pos_ + 2, "") == 0) {
        pos_ += 6;
      } else {
        break;
      }
    }
  }

  // Enters the list (or single integer) that starts at the current token.
  void EnterList() {
    const uint16_t token = Word(pos_);
    if (token == kInteger) {
      if (size_ - pos_ < 6) Fail("the file ends inside a number");
      listKind_ = kIntegerList, listLeft_ = 1, pos_ += 2;
      return;
    }
    const uint32_t count = Dword(pos_ + 2, "a list");
    const size_t width = token == kFloatList ? floatBytes_ : 4;
    if (uint64_t{count} * width > size_ - pos_ - 6) Fail("a list runs past the end of the file");
    listKind_ = token, listLeft_ = count, pos_ += 6;
  }

  // Positions at the next number, which must come from a list of kind `wanted`.
  bool EnterNumber(uint16_t wanted) {
    if (listLeft_ == 0) {
      if (Peek() != Kind::Number) return false;
      EnterList();
    }
    at_ = pos_;
    return listKind_ == wanted;
  }

  const uint8_t* bytes_;
  size_t size_;
  size_t floatBytes_;
  size_t pos_ = 16;  // after the header
  size_t at_ = 16;
  uint16_t listKind_ = 0;
  uint32_t listLeft_ = 0;
};

// ---------------------------------------------------------------------------------------
// The objects read, as the file states them

using Matrix = std::array<float, 16>;  // row vectors: p' = p * M
constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Polygons as corner lists: face f has the corners index[start[f]] .. index[start[f + 1] - 1].
struct Faces {
  std::vector<uint32_t> start{0};
  std::vector<uint32_t> index;
  size_t Count() const { return start.size() - 1; }
  uint32_t Corners(size_t f) const { return start[f + 1] - start[f]; }
};

struct Material {
  uint32_t number = 0;  // among the materials of the file, in the order they are defined
  std::string texture;
};

struct Normals {
  std::vector<float> vectors;
  Faces faces;
};

struct TextureCoords {
  std::vector<float> uv;
};

struct VertexColours {
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // vertex, 0xAARRGGBB
};

struct MaterialList {
  uint32_t declared = 0;
  std::vector<uint32_t> faceMaterial;  // one per face, or one for every face
  std::vector<std::shared_ptr<const Material>> materials;
};

struct TextureName {
  std::string name;
};

struct Transform {
  Matrix matrix;
};

struct Mesh {
  std::string where;
  std::vector<float> positions;
  Faces faces;
  std::shared_ptr<const Normals> normals;
  std::shared_ptr<const TextureCoords> texcoords;
  std::shared_ptr<const VertexColours> colours;
  std::shared_ptr<const MaterialList> materials;
  std::vector<uint32_t> colourOf;  // per vertex, from `colours`
};

struct Frame {
  std::string where;
  Matrix transform = kIdentity;
  bool hasTransform = false;
  std::vector<std::shared_ptr<const Mesh>> meshes;
  std::vector<std::shared_ptr<const Frame>> frames;
};

// A data object of a kind this reader uses; monostate for the kinds it passes over.
using Object = std::variant<std::monostate, std::shared_ptr<const Frame>, std::shared_ptr<const Mesh>,
                            std::shared_ptr<const Material>, std::shared_ptr<const Normals>,
                            std::shared_ptr<const TextureCoords>, std::shared_ptr<const VertexColours>,
                            std::shared_ptr<const MaterialList>, std::shared_ptr<const TextureName>,
                            std::shared_ptr<const Transform>>;

template <class T>
const std::shared_ptr<const T>* As(const Object& object) {
  return std::get_if<std::shared_ptr<const T>>(&object);
}

uint32_t PackColour(const float rgba[4]) {
  auto channel = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return channel(rgba[3]) << 24 | channel(rgba[0]) << 16 | channel(rgba[1]) << 8 | channel(rgba[2]);
}

// ---------------------------------------------------------------------------------------
// The grammar: templates, data objects with their members, nested objects and references

class Parser {
 public:
  explicit Parser(TokenSource& source) : in_(source) {}

  // Meshes outside any frame, and the top frames, in file order.
  std::vector<std::shared_ptr<const Mesh>> meshes;
  std::vector<std::shared_ptr<const Frame>> frames;

  void ParseFile() {
    for (;;) {
      switch (in_.Peek()) {
        case Kind::End: return;
        case Kind::Template: SkipTemplate(); break;
        case Kind::Name: {
          const Object object = ParseObject(in_.Next().text, 1);
          if (auto* mesh = As<Mesh>(object)) meshes.push_back(*mesh);
          if (auto* frame = As<Frame>(object)) frames.push_back(*frame);
          break;
        }
        default: in_.Fail("expected a template or a data object");
      }
    }
  }

 private:
  // After the type: the optional name, the opening brace and the optional class id.
  std::string Head() {
    std::string name;
    if (in_.Peek() == Kind::Name || in_.Peek() == Kind::Number) name = in_.Next().text;
    Expect(Kind::OpenBrace, "'{'");
    if (in_.Peek() == Kind::Guid) in_.Next();
    return name;
  }

  void Expect(Kind kind, const char* what) {
    if (in_.Peek() != kind) in_.Fail(std::string("expected ") + what);
    in_.Next();
  }

  // Count elements of `perElement` numbers each must fit in what is left of the file.
  uint32_t ReadCount(uint64_t perElement) {
    const uint32_t count = in_.ReadDword();
    if (uint64_t{count} * perElement > in_.NumbersLeftAtMost())
      in_.Fail("a count of " + std::to_string(count) + " is more than the rest of the file holds");
    return count;
  }

  // Reads an index and checks it against the size of the array it points into.
  uint32_t ReadIndex(uint64_t size, const char* array) {
    const uint32_t index = in_.ReadDword();
    if (index >= size)
      in_.Fail("index " + std::to_string(index) + " into " + std::to_string(size) + " " + array);
    return index;
  }

  Faces ReadFaces(uint64_t vertexCount, const char* array) {
    Faces faces;
    const uint32_t count = ReadCount(1);
    faces.start.reserve(size_t{count} + 1);
    for (uint32_t f = 0; f < count; ++f) {
      const uint32_t corners = ReadCount(1);
      if (faces.index.size() + corners > kXFileMaxVertices) in_.Fail("too many face corners");
      for (uint32_t k = 0; k < corners; ++k) faces.index.push_back(ReadIndex(vertexCount, array));
      faces.start.push_back(static_cast<uint32_t>(faces.index.size()));
    }
    return faces;
  }

  void ReadFloats(std::vector<float>& into, uint32_t count) {
    into.reserve(into.size() + count);
    for (uint32_t i = 0; i < count; ++i) into.push_back(in_.ReadFloat());
  }

  // The nested objects and references up to the closing brace.
  template <class Use>
  void Children(int depth, Use use) {
    for (;;) {
      switch (in_.Peek()) {
        case Kind::CloseBrace: in_.Next(); return;
        case Kind::Name: use(ParseObject(in_.Next().text, depth + 1)); break;
        case Kind::OpenBrace: in_.Next(); use(Reference()); break;
        case Kind::End: in_.Fail("the file ends inside an object");
        default: in_.Fail("unexpected data after the members of an object");
      }
    }
  }

  // { name [class id] }, naming an object defined earlier.
  Object Reference() {
    if (in_.Peek() != Kind::Name && in_.Peek() != Kind::Number) in_.Fail("a reference without a name");
    const std::string name = in_.Next().text;
    if (in_.Peek() == Kind::Guid) in_.Next();
    Expect(Kind::CloseBrace, "'}' closing a reference");
    const auto found = named_.find(name);
    if (found == named_.end()) in_.Fail("a reference to \"" + name + "\", which is not defined before it");
    return found->second;
  }

  Object ParseObject(const std::string& type, int depth) {
    if (depth > kMaxDepth) in_.Fail("objects nested too deeply");
    Object object;
    std::string name;
    if (type == "Frame") object = ParseFrame(name, depth);
    else if (type == "Mesh") object = ParseMesh(name, depth);
    else if (type == "Material") object = ParseMaterial(name, depth);
    else if (type == "MeshNormals") object = ParseNormals(name, depth);
    else if (type == "MeshTextureCoords") object = ParseTextureCoords(name, depth);
    else if (type == "MeshVertexColors") object = ParseVertexColours(name, depth);
    else if (type == "MeshMaterialList") object = ParseMaterialList(name, depth);
    else if (type == "TextureFilename") object = ParseTextureName(name, depth);
    else if (type == "FrameTransformMatrix") object = ParseTransform(name, depth);
    else SkipBody(depth);
    if (!name.empty() && object.index() != 0) named_[name] = object;
    return object;
  }

  // An object of another kind, with everything in it.
  void SkipBody(int depth) {
    Head();
    for (int open = 1; open > 0;) {
      switch (in_.Peek()) {
        case Kind::End: in_.Fail("the file ends inside an object");
        case Kind::OpenBrace:
          in_.Next();
          if (depth + open++ > kMaxDepth) in_.Fail("objects nested too deeply");
          break;
        case Kind::CloseBrace: in_.Next(), --open; break;
        case Kind::Number: in_.SkipNumbers(); break;
        default: in_.Next(); break;
      }
    }
  }

  // template Name { <class id> members [restrictions] }: the members of the kinds read here
  // are known, so a declaration is checked for its shape and passed over.
  void SkipTemplate() {
    in_.Next();
    if (in_.Peek() != Kind::Name) in_.Fail("a template without a name");
    in_.Next();
    Expect(Kind::OpenBrace, "'{' opening a template");
    for (;;) {
      switch (in_.Peek()) {
        case Kind::End: in_.Fail("the file ends inside a template");
        case Kind::CloseBrace: in_.Next(); return;
        case Kind::OpenBrace: case Kind::Template: in_.Fail("unexpected token in a template");
        case Kind::Number: in_.SkipNumbers(); break;
        default: in_.Next(); break;
      }
    }
  }

  std::shared_ptr<const Frame> ParseFrame(std::string& name, int depth) {
    auto frame = std::make_shared<Frame>();
    frame->where = in_.Where();
    name = Head();
    Children(depth, [&](const Object& child) {
      if (auto* transform = As<Transform>(child)) {
        if (frame->hasTransform) in_.Fail("a frame with two transforms");
        frame->transform = (*transform)->matrix;
        frame->hasTransform = true;
      } else if (auto* mesh = As<Mesh>(child)) {
        frame->meshes.push_back(*mesh);
      } else if (auto* inner = As<Frame>(child)) {
        frame->frames.push_back(*inner);
      }
    });
    return frame;
  }

  std::shared_ptr<const Transform> ParseTransform(std::string& name, int depth) {
    auto transform = std::make_shared<Transform>();
    name = Head();
    for (float& m : transform->matrix) m = in_.ReadFloat();
    Children(depth, [](const Object&) {});
    return transform;
  }

  std::shared_ptr<const Mesh> ParseMesh(std::string& name, int depth) {
    auto mesh = std::make_shared<Mesh>();
    mesh->where = in_.Where();
    name = Head();
    const uint32_t vertexCount = ReadCount(3);
    ReadFloats(mesh->positions, vertexCount * 3);
    mesh->faces = ReadFaces(vertexCount, "vertices");
    auto once = [&](auto& slot, const auto& value, const char* what) {
      if (slot) in_.Fail(std::string("a mesh with two ") + what);
      slot = value;
    };
    Children(depth, [&](const Object& child) {
      if (auto* normals = As<Normals>(child)) once(mesh->normals, *normals, "normal lists");
      else if (auto* materials = As<MaterialList>(child)) once(mesh->materials, *materials, "material lists");
      // Further sets of coordinates and colours are for other uses: the first set counts.
      else if (auto* texcoords = As<TextureCoords>(child)) { if (!mesh->texcoords) mesh->texcoords = *texcoords; }
      else if (auto* colours = As<VertexColours>(child)) { if (!mesh->colours) mesh->colours = *colours; }
    });
    CheckParts(*mesh);
    return mesh;
  }

  // The lists that come with a mesh must fit its vertices and faces.
  void CheckParts(Mesh& mesh) {
    const size_t vertexCount = mesh.positions.size() / 3, faceCount = mesh.faces.Count();
    if (mesh.normals) {
      const Faces& normalFaces = mesh.normals->faces;
      if (normalFaces.Count() != faceCount)
        in_.Fail("a mesh of " + std::to_string(faceCount) + " faces with normals for " +
                 std::to_string(normalFaces.Count()));
      for (size_t f = 0; f < faceCount; ++f)
        if (normalFaces.Corners(f) != mesh.faces.Corners(f))
          in_.Fail("face " + std::to_string(f) + " has another number of normals than corners");
    }
    if (mesh.texcoords && mesh.texcoords->uv.size() / 2 != vertexCount)
      in_.Fail("a mesh of " + std::to_string(vertexCount) + " vertices with " +
               std::to_string(mesh.texcoords->uv.size() / 2) + " texture coordinates");
    if (mesh.colours) {
      if (mesh.colours->entries.size() != vertexCount)
        in_.Fail("a mesh of " + std::to_string(vertexCount) + " vertices with " +
                 std::to_string(mesh.colours->entries.size()) + " colours");
      mesh.colourOf.assign(vertexCount, 0xFF000000u);  // opaque black where the list leaves a vertex out
      for (const auto& [vertex, colour] : mesh.colours->entries) {
        if (vertex >= vertexCount)
          in_.Fail("a colour for vertex " + std::to_string(vertex) + " of " + std::to_string(vertexCount));
        mesh.colourOf[vertex] = colour;
      }
    }
    if (mesh.materials && mesh.materials->faceMaterial.size() != faceCount && mesh.materials->faceMaterial.size() != 1)
      in_.Fail("a mesh of " + std::to_string(faceCount) + " faces with materials for " +
               std::to_string(mesh.materials->faceMaterial.size()));
  }

  std::shared_ptr<const Normals> ParseNormals(std::string& name, int depth) {
    auto normals = std::make_shared<Normals>();
    name = Head();
    const uint32_t count = ReadCount(3);
    ReadFloats(normals->vectors, count * 3);
    normals->faces = ReadFaces(count, "normals");
    Children(depth, [](const Object&) {});
    return normals;
  }

  std::shared_ptr<const TextureCoords> ParseTextureCoords(std::string& name, int depth) {
    auto coords = std::make_shared<TextureCoords>();
    name = Head();
    ReadFloats(coords->uv, ReadCount(2) * 2);
    Children(depth, [](const Object&) {});
    return coords;
  }

  std::shared_ptr<const VertexColours> ParseVertexColours(std::string& name, int depth) {
    auto colours = std::make_shared<VertexColours>();
    name = Head();
    const uint32_t count = ReadCount(5);
    colours->entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t vertex = in_.ReadDword();
      float rgba[4];
      for (float& c : rgba) c = in_.ReadFloat();
      colours->entries.emplace_back(vertex, PackColour(rgba));
    }
    Children(depth, [](const Object&) {});
    return colours;
  }

  std::shared_ptr<const MaterialList> ParseMaterialList(std::string& name, int depth) {
    auto list = std::make_shared<MaterialList>();
    name = Head();
    list->declared = in_.ReadDword();
    const uint32_t count = ReadCount(1);
    list->faceMaterial.reserve(count);
    for (uint32_t i = 0; i < count; ++i) list->faceMaterial.push_back(ReadIndex(list->declared, "materials"));
    Children(depth, [&](const Object& child) {
      if (auto* material = As<Material>(child)) list->materials.push_back(*material);
    });
    if (list->materials.size() != list->declared)
      in_.Fail("a material list of " + std::to_string(list->declared) + " materials that holds " +
               std::to_string(list->materials.size()));
    return list;
  }

  std::shared_ptr<const Material> ParseMaterial(std::string& name, int depth) {
    auto material = std::make_shared<Material>();
    material->number = materialCount_++;
    name = Head();
    // Face colour (RGBA), power, specular and emissive colours (RGB): not drawn from here.
    for (int i = 0; i < 11; ++i) in_.ReadFloat();
    Children(depth, [&](const Object& child) {
      if (auto* texture = As<TextureName>(child)) material->texture = (*texture)->name;
    });
    return material;
  }

  std::shared_ptr<const TextureName> ParseTextureName(std::string& name, int depth) {
    auto texture = std::make_shared<TextureName>();
    name = Head();
    if (in_.Peek() != Kind::String) in_.Fail("expected the texture's file name");
    texture->name = in_.Next().text;
    Children(depth, [](const Object&) {});
    return texture;
  }

  TokenSource& in_;
  std::map<std::string, Object> named_;
  uint32_t materialCount_ = 0;
};

// ---------------------------------------------------------------------------------------
// Merging: every mesh placed by its frames, as corners, then equal corners made one vertex

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col)
      r[row * 4 + col] = a[row * 4] * b[col] + a[row * 4 + 1] * b[4 + col] + a[row * 4 + 2] * b[8 + col] +
                         a[row * 4 + 3] * b[12 + col];
  return r;
}

// The matrix that carries normals: the inverse transpose of the upper 3 x 3, which is its
// cofactor matrix over its determinant. None (all zero) for a flattening transform.
std::array<float, 9> NormalMatrix(const Matrix& m) {
  auto at = [&](int r, int c) { return static_cast<double>(m[r * 4 + c]); };
  double cof[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r * 3 + c] = at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1);
    }
  const double det = at(0, 0) * cof[0] + at(0, 1) * cof[1] + at(0, 2) * cof[2];
  std::array<float, 9> n{};
  if (det == 0 || !std::isfinite(det)) return n;
  for (int i = 0; i < 9; ++i) n[i] = static_cast<float>(cof[i] / det);
  for (float v : n)
    if (!std::isfinite(v)) return {};
  return n;
}

// Negative zero reads as zero, so that vertices differing only there are one vertex.
float Plain(float v) { return v == 0.0f ? 0.0f : v; }

class Merger {
 public:
  void AddFrame(const Frame& frame, const Matrix& parent, int depth) {
    if (depth > kMaxDepth) Fail(frame.where, "frames nested too deeply through references");
    Count(frame.where);
    const Matrix world = Multiply(frame.transform, parent);
    for (float v : world)
      if (!std::isfinite(v)) Fail(frame.where, "frame transforms beyond the range of floats");
    for (const auto& mesh : frame.meshes) AddMesh(*mesh, world);
    for (const auto& inner : frame.frames) AddFrame(*inner, world, depth + 1);
  }

  void AddMesh(const Mesh& mesh, const Matrix& world) {
    Count(mesh.where);
    const size_t faceCount = mesh.faces.Count();
    if (mesh.faces.index.size() > kXFileMaxVertices - corners_.size()) Fail(mesh.where, "too many vertices");
    // Faces without corners cost time too.
    faces_ += faceCount;
    if (faces_ > kMaxFaces) Fail(mesh.where, "too many faces");
    const std::array<float, 9> normalMatrix = NormalMatrix(world);
    anyNormals_ |= bool(mesh.normals);
    anyTexcoords_ |= bool(mesh.texcoords);
    anyColours_ |= bool(mesh.colours);

    // A material's faces stay together, in file order.
    std::vector<uint32_t> order(faceCount);
    std::iota(order.begin(), order.end(), 0u);
    auto materialOf = [&](uint32_t f) {
      const auto& list = mesh.materials->faceMaterial;
      return list.size() == 1 ? list[0] : list[f];
    };
    if (mesh.materials)
      std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return materialOf(a) < materialOf(b); });

    for (uint32_t f : order) {
      const uint32_t first = mesh.faces.start[f], count = mesh.faces.Corners(f);
      const uint32_t base = static_cast<uint32_t>(corners_.size());
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t v = mesh.faces.index[first + k];
        Corner c;
        const float* p = &mesh.positions[size_t{v} * 3];
        for (int j = 0; j < 3; ++j) {
          c.position[j] = Plain(p[0] * world[j] + p[1] * world[4 + j] + p[2] * world[8 + j] + world[12 + j]);
          if (!std::isfinite(c.position[j])) Fail(mesh.where, "a vertex beyond the range of floats");
        }
        if (mesh.normals) {
          const float* n = &mesh.normals->vectors[size_t{mesh.normals->faces.index[first + k]} * 3];
          float t[3];
          for (int j = 0; j < 3; ++j) t[j] = n[0] * normalMatrix[j] + n[1] * normalMatrix[3 + j] + n[2] * normalMatrix[6 + j];
          const float squared = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
          if (squared > 0) {
            const float scale = 1.0f / std::sqrt(squared);
            for (float& x : t) x *= scale;
          }
          for (int j = 0; j < 3; ++j) c.normal[j] = std::isfinite(t[j]) ? Plain(t[j]) : 0.0f;
        }
        if (mesh.texcoords) {
          c.uv[0] = mesh.texcoords->uv[size_t{v} * 2];
          c.uv[1] = mesh.texcoords->uv[size_t{v} * 2 + 1];
        }
        if (mesh.colours) c.colour = mesh.colourOf[v];
        corners_.push_back(c);
      }
      // Points and lines draw nothing; a polygon is a fan from its first corner.
      const uint32_t attribute = mesh.materials ? mesh.materials->materials[materialOf(f)]->number : 0;
      for (uint32_t k = 1; k + 1 < count; ++k) {
        triangles_.insert(triangles_.end(), {base, base + k, base + k + 1});
        attributes_.push_back(attribute);
      }
    }
  }

  void Finish(MeshData& out) {
    if (attributes_.empty()) Fail({}, "no triangles");
    // Corners with the same bits are one vertex, numbered in the order the corners first use
    // them. Sorting groups them in n log n whatever the values.
    const size_t n = corners_.size();
    std::vector<uint32_t> sorted(n);
    std::iota(sorted.begin(), sorted.end(), 0u);
    std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
      return std::memcmp(&corners_[a], &corners_[b], sizeof(Corner)) < 0;
    });
    std::vector<uint32_t> firstOf(n);  // the first corner with the same bits
    for (size_t i = 0; i < n; ++i)
      firstOf[sorted[i]] = i > 0 && std::memcmp(&corners_[sorted[i]], &corners_[sorted[i - 1]], sizeof(Corner)) == 0
                               ? firstOf[sorted[i - 1]]
                               : sorted[i];
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    std::vector<uint32_t> vertexOf(n, kNone);
    MeshData mesh;
    uint32_t vertices = 0;
    for (size_t i = 0; i < n; ++i) {
      uint32_t& vertex = vertexOf[firstOf[i]];
      if (vertex == kNone) {
        vertex = vertices++;
        const Corner& c = corners_[i];
        mesh.positions.insert(mesh.positions.end(), c.position, c.position + 3);
        if (anyNormals_) mesh.normals.insert(mesh.normals.end(), c.normal, c.normal + 3);
        if (anyTexcoords_) mesh.texcoords.insert(mesh.texcoords.end(), c.uv, c.uv + 2);
        if (anyColours_) mesh.colours.push_back(c.colour);
      }
    }
    mesh.indices.reserve(triangles_.size());
    for (uint32_t corner : triangles_) mesh.indices.push_back(vertexOf[firstOf[corner]]);
    mesh.attributes = std::move(attributes_);
    out = std::move(mesh);
  }

 private:
  // A corner's vertex, with the defaults of a mesh that lacks a part: no normal, the
  // coordinates (0, 1) and white. Compared by its bytes (no padding; no negative zeros).
  struct Corner {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float uv[2] = {0, 1};
    uint32_t colour = 0xFFFFFFFFu;
  };
  static_assert(sizeof(Corner) == 36);

  void Count(const std::string& where) {
    if (++instances_ > kMaxInstances) Fail(where, "references place too many frames and meshes");
  }

  std::vector<Corner> corners_;
  std::vector<uint32_t> triangles_;  // corner numbers, three per triangle
  std::vector<uint32_t> attributes_;
  bool anyNormals_ = false, anyTexcoords_ = false, anyColours_ = false;
  size_t instances_ = 0;
  size_t faces_ = 0;
};

// ---------------------------------------------------------------------------------------
// Compressed files: after the header, the size of the whole file once inflated (its header
// included), then MSZIP blocks to the end of the file. A block holds the size it inflates
// to, the size it takes (counting the "CK" that opens it) and raw deflate data, whose
// back references reach into what the block before it inflated to (its last 32 KiB).
// In blocks of 32 KiB that is all the history there is; following a longer one would cost a
// copy of 32 KiB for each block, however small, of a hostile file.

constexpr size_t kBlockHeader = 4;  // inflated size, stored size
constexpr size_t kHistory = 32768;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string At(size_t offset) { return "byte " + std::to_string(offset); }

// The whole file inflated, under the header of the same file uncompressed ("txt " or
// "bin "), so that offsets in it are those of the inflated file.
std::vector<uint8_t> Inflate(const uint8_t* bytes, size_t size, std::string_view plainFormat) {
  constexpr size_t kFirstBlock = 20;
  if (size < kFirstBlock) Fail(At(16), "the file ends inside its inflated size");
  const uint32_t total = Le16(bytes + 16) | uint32_t{Le16(bytes + 18)} << 16;
  if (total > kXFileMaxBytes) Fail(At(16), "an inflated size of " + std::to_string(total) + " bytes, too large");
  // Every block's header first, so that nothing is allocated for sizes the file does not hold.
  uint64_t blocksHold = 0;
  for (size_t pos = kFirstBlock; pos < size;) {
    if (size - pos < kBlockHeader) Fail(At(pos), "the file ends inside a block's header");
    const uint16_t stored = Le16(bytes + pos + 2);
    if (stored < 2) Fail(At(pos), "a block of " + std::to_string(stored) + " bytes, too short for its \"CK\"");
    if (stored > size - pos - kBlockHeader)
      Fail(At(pos), "a block of " + std::to_string(stored) + " bytes runs past the end of the file");
    if (bytes[pos + 4] != 'C' || bytes[pos + 5] != 'K') Fail(At(pos + 4), "a block without its \"CK\"");
    blocksHold += Le16(bytes + pos);
    pos += kBlockHeader + stored;
  }
  if (total != 16 + blocksHold)
    Fail(At(16), "an inflated size of " + std::to_string(total) + " bytes where the header and blocks make " +
                     std::to_string(16 + blocksHold));

  std::vector<uint8_t> file(total);
  std::memcpy(file.data(), bytes, 16);
  std::memcpy(file.data() + 8, plainFormat.data(), 4);
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
  size_t out = 16, history = 0;
  for (size_t pos = kFirstBlock; pos < size;) {
    const uint16_t inflated = Le16(bytes + pos), stored = Le16(bytes + pos + 2);
    if (inflateReset(&z) != Z_OK || (history > 0 && inflateSetDictionary(&z, file.data() + out - history,
                                                                         static_cast<uInt>(history)) != Z_OK))
      Fail(At(pos), "the block's history cannot be set");
    z.next_in = const_cast<Bytef*>(bytes + pos + kBlockHeader + 2);
    z.avail_in = stored - 2u;
    z.next_out = file.data() + out;
    z.avail_out = inflated;
    const int result = inflate(&z, Z_NO_FLUSH);
    const std::string block = "a block that says " + std::to_string(inflated) + " bytes";
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR)
      Fail(At(pos), "a block whose deflate data is damaged" + (z.msg ? " (" + std::string(z.msg) + ")" : std::string()));
    if (result != Z_STREAM_END) {
      if (z.avail_out == 0) Fail(At(pos), block + " inflates to more");
      Fail(At(pos), "a block whose deflate data ends early");
    }
    if (z.avail_out > 0) Fail(At(pos), block + " inflates to " + std::to_string(inflated - z.avail_out));
    if (z.avail_in > 0) Fail(At(pos), "a block with " + std::to_string(z.avail_in) + " bytes after its deflate data");
    out += inflated;
    history = std::min<size_t>(kHistory, inflated);
    pos += kBlockHeader + stored;
  }
  return file;
}

}  // namespace

bool LooksLikeXFile(const uint8_t* bytes, size_t size) {
  return size >= 16 && std::memcmp(bytes, "xof ", 4) == 0;
}

bool LoadXFile(const uint8_t* bytes, size_t size, MeshData& out, std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (bytes == nullptr || !LooksLikeXFile(bytes, size)) return refuse("not an X file");
  if (size > kXFileMaxBytes) return refuse("X file too large");
  // "xof " version (4 digits) format ("txt ", "bin ", "tzip", "bzip") float size ("0032", "0064")
  const std::string_view header(reinterpret_cast<const char*>(bytes), 16);
  if (!std::all_of(header.begin() + 4, header.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }))
    return refuse("X file with a malformed version");
  const std::string_view format = header.substr(8, 4), floatSize = header.substr(12, 4);
  const bool compressed = format == "tzip" || format == "bzip";
  if (!compressed && format != "txt " && format != "bin ") return refuse("unknown X file format");
  if (floatSize != "0032" && floatSize != "0064") return refuse("X file with an unknown float size");
  const bool text = format[0] == 't';
  bool inflatedWhole = false;
  try {
    std::vector<uint8_t> inflated;
    if (compressed) {
      inflated = Inflate(bytes, size, text ? "txt " : "bin ");
      bytes = inflated.data(), size = inflated.size();
      inflatedWhole = true;
    }
    TextSource textSource(bytes, size);
    BinarySource binarySource(bytes, size, floatSize == "0064" ? 8 : 4);
    Parser parser(text ? static_cast<TokenSource&>(textSource) : binarySource);
    parser.ParseFile();
    // Meshes outside any frame first, then the frames in order, each frame's own meshes
    // before its inner frames.
    Merger merger;
    for (const auto& mesh : parser.meshes) merger.AddMesh(*mesh, kIdentity);
    for (const auto& frame : parser.frames) merger.AddFrame(*frame, kIdentity, 1);
    merger.Finish(out);
    return true;
  } catch (const ParseError& e) {
    // Lines and offsets past the blocks are those of the inflated file.
    if (inflatedWhole) return refuse("X file (inflated)" + e.message.substr(std::strlen("X file")));
    return refuse(e.message);
  } catch (const std::bad_alloc&) {
    return refuse("X file too large to load");
  }
}

}  // namespace vellumine::d3dx
