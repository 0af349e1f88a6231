/*
 * Turns effect text into an EffectDescription, or into one error message with a line number.
 * ParseEffectText runs a Parser, which takes tokens from its Reader; the Reader alone tracks
 * position and line. State names and words go through lookup tables that give Direct3D numbers,
 * while shader bodies are cut out whole as GLSL text. References between declarations are checked
 * after the last one is read, so a name may be used before it is declared. Errors are thrown as
 * ParseError from any depth and caught in ParseEffectText.
 */
#include "platform/d3dx9/effect_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/d3d9/d3d9_types.h"

namespace vellumine::d3dx {

using namespace vellumine::d3d9;

// Tells how many floats of a parameter's value its type uses. Effect bounds its copies with this,
// and its arrays hold 16 floats, so a larger result would overrun them. A texture has no floats
// and gives 0.
size_t ParameterFloatCount(ParameterType type) {
  switch (type) {
    case ParameterType::Float: return 1;
    case ParameterType::Float2: return 2;
    case ParameterType::Float3: return 3;
    case ParameterType::Float4: return 4;
    case ParameterType::Float4x4: return 16;
    case ParameterType::Texture: return 0;
  }
  return 0;
}

namespace {

struct ParseError {
  int line;
  std::string what;
};

// Keywords, state names and state words are lowered before matching, which makes their letter case
// irrelevant; declared names keep their spelling. The cast matters because tolower is undefined
// for negative char values other than EOF.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---- state names and values ------------------------------------------------------------------

enum class ValueKind { Bool, Number, Blend, Cull, Compare, BlendOp, Filter, Address };

// state is the number handed to SetRenderState or SetSamplerState; kind picks the words that
// StateValue accepts for it.
struct StateName {
  uint32_t state;
  ValueKind kind;
};

// Keys must be in lower case, because the parser looks up the lowered name. A state added here is
// also covered by save and restore, since Effect::Save goes by the parsed passes.
const std::map<std::string, StateName>& RenderStates() {
  static const std::map<std::string, StateName> states = {
      {"zenable", {D3DRS_ZENABLE, ValueKind::Bool}},
      {"zwriteenable", {D3DRS_ZWRITEENABLE, ValueKind::Bool}},
      {"zfunc", {D3DRS_ZFUNC, ValueKind::Compare}},
      {"alphablendenable", {D3DRS_ALPHABLENDENABLE, ValueKind::Bool}},
      {"srcblend", {D3DRS_SRCBLEND, ValueKind::Blend}},
      {"destblend", {D3DRS_DESTBLEND, ValueKind::Blend}},
      {"blendop", {D3DRS_BLENDOP, ValueKind::BlendOp}},
      {"cullmode", {D3DRS_CULLMODE, ValueKind::Cull}},
      {"alphatestenable", {D3DRS_ALPHATESTENABLE, ValueKind::Bool}},
      {"alpharef", {D3DRS_ALPHAREF, ValueKind::Number}},
      {"alphafunc", {D3DRS_ALPHAFUNC, ValueKind::Compare}},
      {"lighting", {D3DRS_LIGHTING, ValueKind::Bool}},
      {"specularenable", {D3DRS_SPECULARENABLE, ValueKind::Bool}},
      {"colorwriteenable", {D3DRS_COLORWRITEENABLE, ValueKind::Number}},
  };
  return states;
}

const std::map<std::string, StateName>& SamplerStates() {
  static const std::map<std::string, StateName> states = {
      {"minfilter", {D3DSAMP_MINFILTER, ValueKind::Filter}},
      {"magfilter", {D3DSAMP_MAGFILTER, ValueKind::Filter}},
      {"mipfilter", {D3DSAMP_MIPFILTER, ValueKind::Filter}},
      {"addressu", {D3DSAMP_ADDRESSU, ValueKind::Address}},
      {"addressv", {D3DSAMP_ADDRESSV, ValueKind::Address}},
      {"addressw", {D3DSAMP_ADDRESSW, ValueKind::Address}},
      {"bordercolor", {D3DSAMP_BORDERCOLOR, ValueKind::Number}},
      {"maxanisotropy", {D3DSAMP_MAXANISOTROPY, ValueKind::Number}},
  };
  return states;
}

// Turns a word or number into value, or returns false and leaves value alone. Words are kept per
// kind because one word can have several meanings: none is D3DCULL_NONE for culling but
// D3DTEXF_NONE for a filter.
bool StateValue(ValueKind kind, const std::string& word, uint32_t& value) {
  static const std::map<ValueKind, std::map<std::string, uint32_t>> names = {
      {ValueKind::Bool, {{"true", 1}, {"false", 0}}},
      {ValueKind::Blend,
       {{"zero", D3DBLEND_ZERO}, {"one", D3DBLEND_ONE}, {"srccolor", D3DBLEND_SRCCOLOR},
        {"invsrccolor", D3DBLEND_INVSRCCOLOR}, {"srcalpha", D3DBLEND_SRCALPHA},
        {"invsrcalpha", D3DBLEND_INVSRCALPHA}, {"destalpha", D3DBLEND_DESTALPHA},
        {"invdestalpha", D3DBLEND_INVDESTALPHA}, {"destcolor", D3DBLEND_DESTCOLOR},
        {"invdestcolor", D3DBLEND_INVDESTCOLOR}, {"srcalphasat", D3DBLEND_SRCALPHASAT}}},
      {ValueKind::Cull, {{"none", D3DCULL_NONE}, {"cw", D3DCULL_CW}, {"ccw", D3DCULL_CCW}}},
      {ValueKind::Compare,
       {{"never", D3DCMP_NEVER}, {"less", D3DCMP_LESS}, {"equal", D3DCMP_EQUAL},
        {"lessequal", D3DCMP_LESSEQUAL}, {"greater", D3DCMP_GREATER}, {"notequal", D3DCMP_NOTEQUAL},
        {"greaterequal", D3DCMP_GREATEREQUAL}, {"always", D3DCMP_ALWAYS}}},
      {ValueKind::BlendOp,
       {{"add", D3DBLENDOP_ADD}, {"subtract", D3DBLENDOP_SUBTRACT}, {"revsubtract", D3DBLENDOP_REVSUBTRACT},
        {"min", D3DBLENDOP_MIN}, {"max", D3DBLENDOP_MAX}}},
      {ValueKind::Filter,
       {{"none", D3DTEXF_NONE}, {"point", D3DTEXF_POINT}, {"linear", D3DTEXF_LINEAR},
        {"anisotropic", D3DTEXF_ANISOTROPIC}}},
      {ValueKind::Address,
       {{"wrap", D3DTADDRESS_WRAP}, {"mirror", D3DTADDRESS_MIRROR}, {"clamp", D3DTADDRESS_CLAMP},
        {"border", D3DTADDRESS_BORDER}, {"mirroronce", D3DTADDRESS_MIRRORONCE}}},
  };
  const std::string lower = Lower(word);
  // ValueKind::Number has no word list, so that kind is left with the numeric form below.
  if (auto kindIt = names.find(kind); kindIt != names.end()) {
    if (auto it = kindIt->second.find(lower); it != kindIt->second.end()) {
      value = it->second;
      return true;
    }
  }
  // Any state also takes a plain number (0x... for colours and masks).
  if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
    char* end = nullptr;
    // Base 0 lets the prefix decide: 0x0F and 15 both give 15, and a leading zero means octal, so
    // 010 gives 8.
    const unsigned long v = std::strtoul(word.c_str(), &end, 0);
    // The whole word must be used up, so 12abc is refused. The number is not compared with the
    // values the kind has names for.
    if (end != nullptr && *end == '\0' && v <= 0xFFFFFFFFul) {
      value = static_cast<uint32_t>(v);
      return true;
    }
  }
  return false;
}

// ---- reader ---------------------------------------------------------------------------------

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  int Line() const { return line_; }
  bool AtEnd() {
    SkipSpace();
    return pos_ >= text_.size();
  }
  [[noreturn]] void Fail(const std::string& what) const { throw ParseError{line_, what}; }

  // Identifier, number or one punctuation character.
  std::string Next() {
    // Running out of text is an error here, so loops that wait for a closing brace end with a
    // message instead of running on.
    SkipSpace();
    if (pos_ >= text_.size()) Fail("unexpected end of text");
    const char c = text_[pos_];
    auto word = [&](auto accept) {
      const size_t start = pos_;
      while (pos_ < text_.size() && accept(text_[pos_])) ++pos_;
      return std::string(text_.substr(start, pos_ - start));
    };
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
      return word([](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; });
    // A sign or dot can start a number and signs may follow inside it, so -1.5e-3 and 0xFF00 are
    // single tokens. By the same rule 1-2 is one token, which Number then refuses.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      ++pos_;
      return c + word([](char ch) {
               return std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '+' || ch == '-';
             });
    }
    ++pos_;
    return std::string(1, c);
  }

  // Looks ahead by reading a token and putting back both position and line. With the position
  // alone, newlines skipped before the token would be counted twice.
  std::string Peek() {
    const size_t pos = pos_;
    const int line = line_;
    std::string token = Next();
    pos_ = pos;
    line_ = line;
    return token;
  }

  void Expect(const std::string& token) {
    const std::string got = Next();
    if (got != token) Fail("expected '" + token + "' but found '" + got + "'");
  }

  std::string Name() {
    const std::string token = Next();
    if (token.empty() || !(std::isalpha(static_cast<unsigned char>(token[0])) || token[0] == '_'))
      Fail("expected a name but found '" + token + "'");
    return token;
  }

  float Number() {
    const std::string token = Next();
    char* end = nullptr;
    const float v = std::strtof(token.c_str(), &end);
    // strtof must use up the whole token: 1.5 passes, but 1.5f stops at the f and is refused.
    if (token.empty() || end == nullptr || *end != '\0') Fail("expected a number but found '" + token + "'");
    return v;
  }

  // The text up to the brace matching an opening one just read, comments skipped for braces.
  std::string Block() {
    const size_t start = pos_;
    // The opening brace has been read already, so depth starts at 1. For "a { b } c }" it goes 1,
    // 2, 1, 0, and the text before the last brace is returned.
    int depth = 1;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') ++line_;
      if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        // The newline that ends the comment is left for the next round, which counts it. The
        // comment itself stays in the result, because the text is cut out in one piece from start.
        continue;
      }
      if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        const size_t close = text_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) Fail("comment never ends");
        // The jump past the comment bypasses the newline count above, so its newlines are added
        // here in one go.
        line_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                             text_.begin() + static_cast<std::ptrdiff_t>(close), '\n'));
        pos_ = close + 2;
        continue;
      }
      ++pos_;
      if (c == '{') ++depth;
      if (c == '}' && --depth == 0) return std::string(text_.substr(start, pos_ - 1 - start));
    }
    Fail("block never closes");
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        const size_t close = text_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) Fail("comment never ends");
        line_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                             text_.begin() + static_cast<std::ptrdiff_t>(close), '\n'));
        pos_ = close + 2;
      } else {
        break;
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  // Counted from 1. Code that moves pos_ over a newline must add to this too, or later error
  // messages and the #line given to shaders would be off.
  int line_ = 1;
};

// ---- grammar -------------------------------------------------------------------------------

class Parser {
 public:
  explicit Parser(std::string_view text) : in_(text) {}

  // Reads declarations until the text ends, choosing the method by keyword in any letter case.
  // Check comes last because it needs the complete set of declarations.
  EffectDescription Parse() {
    while (!in_.AtEnd()) {
      const std::string keyword = in_.Name();
      const std::string lower = Lower(keyword);
      if (lower == "float" || lower == "float2" || lower == "float3" || lower == "float4" ||
          lower == "float4x4" || lower == "texture")
        Parameter(lower);
      else if (lower == "sampler") Sampler();
      else if (lower == "pixelshader" || lower == "vertexshader") Shader(lower == "pixelshader");
      else if (lower == "technique") Technique();
      else in_.Fail("unknown declaration '" + keyword + "'");
    }
    Check();
    return std::move(out_);
  }

 private:
  // Parameters, samplers, shaders and techniques share one set of names. Parameters and samplers
  // must differ because both can become #defines in the same shader. Pass names are not entered.
  void Declare(const std::string& name) {
    if (!names_.insert(name).second) in_.Fail("'" + name + "' is declared twice");
  }

  void Parameter(const std::string& type) {
    EffectParameter p;
    p.type = type == "float"    ? ParameterType::Float
             : type == "float2" ? ParameterType::Float2
             : type == "float3" ? ParameterType::Float3
             : type == "float4" ? ParameterType::Float4
             : type == "float4x4" ? ParameterType::Float4x4
                                  : ParameterType::Texture;
    p.name = in_.Name();
    Declare(p.name);
    std::string token = in_.Next();
    if (token == "=") {
      if (p.type == ParameterType::Texture) in_.Fail("a texture has no default value");
      const size_t count = ParameterFloatCount(p.type);
      // A lone float may be written bare or in braces, as 0.5 or { 0.5 }. Larger types need braces
      // and exactly as many numbers as they have floats; a float3 with two fails at the missing
      // comma.
      if (count == 1 && in_.Peek() != "{") {
        p.value[0] = in_.Number();
      } else {
        in_.Expect("{");
        for (size_t i = 0; i < count; ++i) {
          if (i > 0) in_.Expect(",");
          // For a float4x4 the numbers run row by row: the first four later go to the matrix's
          // first register, which the shader reads as row 0.
          p.value[i] = in_.Number();
        }
        in_.Expect("}");
      }
      token = in_.Next();
    }
    if (token != ";") in_.Fail("expected ';' after parameter '" + p.name + "'");
    out_.parameters.push_back(p);
  }

  void Sampler() {
    EffectSampler s;
    s.name = in_.Name();
    Declare(s.name);
    in_.Expect("{");
    while (in_.Peek() != "}") {
      const std::string key = in_.Name();
      in_.Expect("=");
      const std::string value = in_.Next();
      in_.Expect(";");
      const std::string lower = Lower(key);
      if (lower == "texture") {
        s.texture = value;
      } else if (lower == "stage") {
        uint32_t stage = 0;
        if (!StateValue(ValueKind::Number, value, stage) || stage >= kMaxSamplers) in_.Fail("stage must be 0 to 7");
        s.stage = static_cast<int>(stage);
      } else if (auto it = SamplerStates().find(lower); it != SamplerStates().end()) {
        uint32_t v = 0;
        if (!StateValue(it->second.kind, value, v)) in_.Fail("bad value '" + value + "' for " + key);
        // Kept in text order. BeginPass applies them in that order, so if a state is given twice
        // the later value wins.
        s.states.emplace_back(it->second.state, v);
      } else {
        in_.Fail("unknown sampler state '" + key + "'");
      }
    }
    in_.Expect("}");
    // Tests just that a texture was named. Whether it is a texture parameter has to wait for
    // Check, as it may be declared further down.
    if (s.texture.empty()) in_.Fail("sampler '" + s.name + "' names no texture");
    out_.samplers.push_back(s);
  }

  void Shader(bool pixel) {
    EffectShader s;
    s.pixel = pixel;
    s.name = in_.Name();
    Declare(s.name);
    in_.Expect("{");
    // Taken right after the opening brace, where the body text begins, for the #line directive
    // that Build writes. Read after Block, it would be the line of the closing brace.
    s.line = in_.Line();
    s.body = in_.Block();
    const char* entry = pixel ? "ps_main" : "vs_main";
    if (s.body.find(entry) == std::string::npos) in_.Fail("shader '" + s.name + "' does not define " + entry);
    out_.shaders.push_back(s);
  }

  void Technique() {
    EffectTechnique t;
    t.name = in_.Name();
    Declare(t.name);
    in_.Expect("{");
    while (in_.Peek() != "}") {
      if (Lower(in_.Name()) != "pass") in_.Fail("a technique holds only passes");
      EffectPass p;
      // An unnamed pass is named by its position, so the second one gets P1. BeginPass goes by
      // index, not by this name.
      p.name = in_.Peek() == "{" ? "P" + std::to_string(t.passes.size()) : in_.Name();
      in_.Expect("{");
      while (in_.Peek() != "}") {
        const std::string key = in_.Name();
        in_.Expect("=");
        const std::string value = in_.Next();
        in_.Expect(";");
        const std::string lower = Lower(key);
        // Both words mean no shader of that kind, in any letter case. They are stored as an empty
        // name, for which BeginPass sets a null shader.
        const bool none = Lower(value) == "null" || Lower(value) == "fixed";
        if (lower == "pixelshader") {
          p.pixelShader = none ? "" : value;
        } else if (lower == "vertexshader") {
          p.vertexShader = none ? "" : value;
        } else if (auto it = RenderStates().find(lower); it != RenderStates().end()) {
          uint32_t v = 0;
          if (!StateValue(it->second.kind, value, v)) in_.Fail("bad value '" + value + "' for " + key);
          p.renderStates.emplace_back(it->second.state, v);
        } else {
          in_.Fail("unknown pass state '" + key + "'");
        }
      }
      in_.Expect("}");
      t.passes.push_back(p);
    }
    in_.Expect("}");
    if (t.passes.empty()) in_.Fail("technique '" + t.name + "' has no pass");
    out_.techniques.push_back(t);
  }

  // Checks references between declarations and gives stages to samplers that have none. Effect
  // relies on the result: there is a technique, samplers name texture parameters, and shaders
  // named by passes exist and are of the right kind. Errors found here carry the line where
  // reading ended, not that of the declaration.
  void Check() {
    if (out_.techniques.empty()) in_.Fail("the effect has no technique");
    std::map<std::string, const EffectParameter*> parameters;
    for (const auto& p : out_.parameters) parameters[p.name] = &p;
    std::map<std::string, const EffectShader*> shaders;
    for (const auto& s : out_.shaders) shaders[s.name] = &s;
    std::vector<bool> taken(kMaxSamplers, false);
    // Chosen stages are marked before free ones are given out; otherwise an automatic choice could
    // take a stage that a later sampler asks for. With A unset and B on stage 0, A gets stage 1,
    // the lowest one free.
    for (auto& s : out_.samplers)
      if (s.stage >= 0) {
        if (taken[s.stage]) in_.Fail("two samplers on stage " + std::to_string(s.stage));
        taken[s.stage] = true;
      }
    for (auto& s : out_.samplers) {
      auto it = parameters.find(s.texture);
      if (it == parameters.end() || it->second->type != ParameterType::Texture)
        in_.Fail("sampler '" + s.name + "' names '" + s.texture + "', which is no texture parameter");
      if (s.stage < 0) {
        auto free = std::find(taken.begin(), taken.end(), false);
        if (free == taken.end()) in_.Fail("more than 8 samplers");
        s.stage = static_cast<int>(free - taken.begin());
        *free = true;
      }
    }
    for (const auto& t : out_.techniques)
      for (const auto& p : t.passes) {
        // The bool beside each name is the kind the shader must have, so a vertex shader given as
        // pixelshader is refused although its name exists.
        for (const auto& [name, pixel] : {std::pair{p.pixelShader, true}, std::pair{p.vertexShader, false}}) {
          if (name.empty()) continue;
          auto it = shaders.find(name);
          if (it == shaders.end() || it->second->pixel != pixel)
            in_.Fail("pass '" + p.name + "' of '" + t.name + "' names no " + (pixel ? "pixel" : "vertex") +
                     " shader '" + name + "'");
        }
      }
  }

  Reader in_;
  EffectDescription out_;
  std::set<std::string> names_;
};

}  // namespace

// Writes out only on success; after a parse error it is as it was. Other exceptions, such as
// running out of memory, pass through to the caller.
bool ParseEffectText(std::string_view text, EffectDescription& out, std::string* error) {
  if (text.size() > kEffectMaxBytes) {
    if (error) *error = "effect text too large";
    return false;
  }
  // The text ends at its first zero byte, so a caller may pass a size that includes the
  // terminator.
  if (text.find('\0') != std::string_view::npos) text = text.substr(0, text.find('\0'));
  try {
    out = Parser(text).Parse();
    return true;
  } catch (const ParseError& e) {
    if (error) *error = "line " + std::to_string(e.line) + ": " + e.what;
    return false;
  }
}

}  // namespace vellumine::d3dx
