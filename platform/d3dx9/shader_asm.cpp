/*
 * Turns assembly text into the source of one GLSL function, a line at a time. AssembleShaderToGlsl
 * takes the first line that is not blank as the version and makes a Translator for it; later lines
 * go through ParseInstruction and are then declared, defined, counted as the phase marker or
 * queued. GLSL for the queued instructions is written only in Finish, so a def or dcl holds for
 * the whole shader wherever it stands, while the phase is stamped on each instruction as it is
 * queued. Errors found on the way are thrown as AssemblyError and become `false` and one line of
 * text in a single catch.
 */
#include "platform/d3dx9/shader_asm.h"

#include <array>
#include <cctype>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace vellumine::d3dx {

namespace {

// prefix + number, built by appending: GCC 12 misreads "literal" + std::string at -O2 (-Wrestrict).
std::string Numbered(const char* prefix, long long n) {
  // The text is grown in a named string on purpose; joining it in one expression would bring the
  // compiler warning back.
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}


// ---------------------------------------------------------------------------------------
// Tokens

struct Source {
  char file = 0;  // 'r' temp, 'c' constant, 'v' input, 't' texture coordinate
  int index = 0;
  // The full swizzle stands for "none written": SourceExpression leaves it out of the GLSL.
  std::string swizzle = "xyzw";
  bool negate = false, complement = false, bias = false, bx2 = false, x2 = false;
  bool divideByZ = false, divideByW = false;
};

// `name` is the spelling the GLSL uses, whatever case the assembly had, and `mask` is held in x,
// y, z, w letters even when the source wrote r, g, b, a.
struct Destination {
  std::string name;  // "r1", "oPos", "oT2", ...
  char file = 0;     // 'r' or 'o'
  int index = 0;
  std::string mask = "xyzw";
};

struct Instruction {
  int line = 0;
  int phase = 1;  // ps.1.4: before or after the phase marker
  // Set by a leading `+`: the instruction joins the group of the one before it.
  bool coIssue = false;
  std::string opcode;
  // The product of the _x and _d modifiers, applied before saturation.
  float scale = 1.0f;
  bool saturate = false;
  std::vector<std::string> operands;
};

// Not derived from std::exception, so a handler for library errors does not catch it;
// AssembleShaderToGlsl catches it by its own type.
class AssemblyError {
 public:
  AssemblyError(int line, std::string what) : line_(line), what_(std::move(what)) {}
  std::string Text() const { return Numbered("line ", line_) + ": " + what_; }

 private:
  int line_;
  std::string what_;
};

std::string Lower(std::string s) {
  // The cast to unsigned char matters for bytes above 127: a negative value given to tolower is
  // undefined.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string StripComment(std::string_view line) {
  size_t cut = line.size();
  const size_t semicolon = line.find(';');
  const size_t slashes = line.find("//");
  // Whichever marker comes first ends the line: in "mov r0, c0 ; a // b" the cut is at the
  // semicolon.
  if (semicolon != std::string_view::npos) cut = std::min(cut, semicolon);
  if (slashes != std::string_view::npos) cut = std::min(cut, slashes);
  return Trim(line.substr(0, cut));
}

std::vector<std::string> SplitOperands(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == ',') {
      out.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // Blank text gives no operands at all, but text after a comma counts even when blank: "r0,"
  // gives "r0" and "", so a stray comma is caught as a wrong count or a bad register instead of
  // passing unseen.
  if (!Trim(current).empty() || !out.empty()) out.push_back(Trim(current));
  return out;
}

// Swizzle or mask letters (xyzw or rgba) as xyzw; a swizzle shorter than 4 repeats its last
// letter, as Direct3D does.
bool NormaliseComponents(const std::string& text, bool isMask, std::string& out) {
  // One to four letters are taken, and the two alphabets may be mixed: "a" becomes "wwww" as a
  // swizzle and "xy" becomes "xyyy".
  if (text.empty() || text.size() > 4) return false;
  std::string letters;
  for (char c : text) {
    switch (std::tolower(static_cast<unsigned char>(c))) {
      case 'x': case 'r': letters += 'x'; break;
      case 'y': case 'g': letters += 'y'; break;
      case 'z': case 'b': letters += 'z'; break;
      case 'w': case 'a': letters += 'w'; break;
      default: return false;
    }
  }
  if (isMask) {
    const std::string order = "xyzw";
    size_t last = 0;
    for (size_t i = 0; i < letters.size(); ++i) {
      const size_t at = order.find(letters[i]);
      // Positions must rise strictly, which also refuses repeats: "xz" is 0 then 2 and passes,
      // "zx" is 2 then 0 and "xx" is 0 then 0, and both fail.
      if (i > 0 && at <= last) return false;  // masks keep xyzw order
      last = at;
    }
    out = letters;
    return true;
  }
  while (letters.size() < 4) letters += letters.back();
  out = letters;
  return true;
}

// "r12" -> ('r', 12)
bool SplitRegister(const std::string& text, char& file, int& index) {
  if (text.size() < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  // At most three digits remain, so stoi below cannot overflow. Whether the index exists in its
  // register file is for the caller to check.
  if (text.size() > 4) return false;
  file = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  index = std::stoi(text.substr(1));
  return true;
}

// ---------------------------------------------------------------------------------------
// Translator

class Translator {
 public:
  explicit Translator(bool pixel) : pixel_(pixel) {}

  void Add(Instruction in) {
    // The phase has to be recorded now, because by the time Finish writes the code phase_ holds
    // only its last value.
    in.phase = phase_;
    instructions_.push_back(std::move(in));
  }

  d3d9::ShaderCode Finish() {
    // A group is one instruction and the `+` instructions right after it: mul, +add, mov gives [0,
    // 2) and then [2, 3). The groups are emitted before the function's text is put together
    // because emitting fills body_ and texcoordMask_, both read below.
    for (size_t i = 0; i < instructions_.size();) {
      size_t end = i + 1;
      while (end < instructions_.size() && instructions_[end].coIssue) ++end;
      EmitGroup(i, end);
      i = end;
    }
    std::ostringstream glsl;
    glsl << "// translated from " << (pixel_ ? "ps.1.4" : "vs.1.1") << " assembly\n";
    if (pixel_) {
      glsl << "vec4 ps_main() {\n";
      // GLSL locals start undefined, so the temporaries are set to zero. Their number must match
      // MaxTemp, or a register that ParseSource accepts would have no declaration.
      for (int r = 0; r < 6; ++r) glsl << "  vec4 r" << r << " = vec4(0.0);\n";
    } else {
      glsl << "void vs_main() {\n";
      for (int r = 0; r < 12; ++r) glsl << "  vec4 r" << r << " = vec4(0.0);\n";
      // These two are locals of the function, declared so that code writing them compiles; the
      // other outputs are not declared in this text.
      glsl << "  vec4 oFog = vec4(0.0), oPts = vec4(0.0);\n";
      // All sixteen inputs get a variable, so reading a register without a dcl still compiles and
      // gives (0, 0, 0, 1).
      for (int v = 0; v < 16; ++v)
        glsl << "  vec4 v" << v << " = " << (inputs_.count(v) ? inputs_[v] : "vec4(0.0, 0.0, 0.0, 1.0)")
             << ";\n";
    }
    glsl << body_.str();
    // The colour is saturated only here, on return; until then r0 keeps the wider range that
    // EmitGroup allows.
    if (pixel_) glsl << "  return clamp(r0, 0.0, 1.0);\n";
    glsl << "}\n";
    d3d9::ShaderCode code;
    code.stage = pixel_ ? d3d9::ShaderStage::Pixel : d3d9::ShaderStage::Vertex;
    code.glsl = glsl.str();
    // A pixel shader reports one bit for each coordinate it reads, so t0 and t2 give 0x05; a
    // vertex shader reports all eight.
    code.texcoordMask = pixel_ ? texcoordMask_ : 0xFF;
    code.name = pixel_ ? "ps.1.4 assembly" : "vs.1.1 assembly";
    return code;
  }

  // Ties an input register to the vertex attribute it reads. A second dcl for the same register
  // replaces the first.
  void Declare(int line, const std::string& usage, const std::string& reg) {
    char file;
    int index;
    if (pixel_) return;  // ps.1.4 has no declarations; accept and ignore
    if (!SplitRegister(reg, file, index) || file != 'v' || index > 15)
      throw AssemblyError(line, "dcl needs an input register v0..v15");
    std::string name = Lower(usage);
    int usageIndex = 0;
    // The digit at the end of the usage is its index, and no digit means 0: "position" and
    // "position0" are the same, and "color1" leads to in_color1.
    while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) {
      usageIndex = name.back() - '0';
      name.pop_back();
    }
    std::string input;
    if (name == "position" && usageIndex == 0) input = "in_position";
    else if (name == "normal" && usageIndex == 0) input = "in_normal";
    else if (name == "color" && usageIndex <= 1) input = Numbered("in_color", usageIndex);
    else if (name == "texcoord" && usageIndex <= 7) input = Numbered("in_texcoord", usageIndex);
    else throw AssemblyError(line, "input usage not supported: dcl_" + usage);
    inputs_[index] = input;
  }

  void Define(int line, const std::vector<std::string>& operands) {
    char file;
    int index;
    // Five operands: the register and its four values.
    if (operands.size() != 5 || !SplitRegister(operands[0], file, index) || file != 'c')
      throw AssemblyError(line, "def needs a constant register and four numbers");
    std::array<float, 4> values{};
    for (int i = 0; i < 4; ++i) {
      try {
        size_t used = 0;
        values[i] = std::stof(operands[1 + i], &used);
        // stof stops quietly at the first character it cannot use, so "1.0f" would pass as 1.0;
        // comparing the length used (3 of 4) turns it into an error. The handler below takes this
        // throw together with stof's own for bad or out-of-range numbers.
        if (used != operands[1 + i].size()) throw std::invalid_argument("trailing");
      } catch (const std::exception&) {
        throw AssemblyError(line, "def value is not a number: " + operands[1 + i]);
      }
    }
    // A later def of the same register wins, for instructions before it too, since the values are
    // read in Finish.
    defined_[index] = values;
  }

  void Phase(int line) {
    if (!pixel_ || phase_ != 1) throw AssemblyError(line, "phase is allowed once, in ps.1.4");
    phase_ = 2;
  }

 private:
  // The highest temporary index, in step with the declarations Finish writes: r0 to r5 for pixel
  // shaders, r0 to r11 for vertex shaders.
  int MaxTemp() const { return pixel_ ? 5 : 11; }

  // Reads an operand from the left: "-", then "1-", then the register, then its suffixes.
  // "-1-r0.a_bx2" sets negate and complement, register r0, swizzle "wwww" and bx2. Only the
  // operand's form and register range are checked here; which modifiers an instruction allows is
  // its own affair.
  Source ParseSource(int line, const std::string& text) const {
    Source s;
    std::string rest = text;
    if (!rest.empty() && rest[0] == '-') {
      s.negate = true;
      rest = Trim(rest.substr(1));
    }
    if (rest.size() > 2 && rest[0] == '1' && rest[1] == '-') {
      s.complement = true;
      rest = Trim(rest.substr(2));
    }
    // register, then any of ".swizzle" and "_modifier" in either order
    size_t end = 0;
    while (end < rest.size() && std::isalnum(static_cast<unsigned char>(rest[end]))) ++end;
    if (!SplitRegister(rest.substr(0, end), s.file, s.index))
      throw AssemblyError(line, "bad source register: " + text);
    while (end < rest.size()) {
      // Each pass takes the mark, '.' or '_', and the word after it, which ends at the next mark.
      // An empty word, as in "r0.", fails as a bad swizzle or modifier.
      const char kind = rest[end++];
      size_t stop = end;
      while (stop < rest.size() && std::isalnum(static_cast<unsigned char>(rest[stop]))) ++stop;
      const std::string word = Lower(rest.substr(end, stop - end));
      end = stop;
      if (kind == '.') {
        if (!NormaliseComponents(word, false, s.swizzle))
          throw AssemblyError(line, "bad swizzle: " + text);
      } else if (kind == '_') {
        if (word == "bx2") s.bx2 = true;
        else if (word == "bias") s.bias = true;
        else if (word == "x2") s.x2 = true;
        else if (word == "dz" || word == "db") s.divideByZ = true;
        else if (word == "dw" || word == "da") s.divideByW = true;
        else throw AssemblyError(line, "source modifier not supported: _" + word);
      } else {
        throw AssemblyError(line, "bad source operand: " + text);
      }
    }
    // Texture coordinates are readable in pixel shaders only. The limits below keep the names that
    // RegisterExpression writes to registers the shader model has.
    const bool fileOk = s.file == 'r' || s.file == 'c' || s.file == 'v' || (pixel_ && s.file == 't');
    if (!fileOk) throw AssemblyError(line, "register not readable here: " + text);
    if (s.file == 'r' && s.index > MaxTemp()) throw AssemblyError(line, "no such temporary: " + text);
    if (s.file == 'c' && s.index >= (pixel_ ? 8 : 96)) throw AssemblyError(line, "no such constant: " + text);
    if (s.file == 'v' && s.index > (pixel_ ? 1 : 15)) throw AssemblyError(line, "no such input: " + text);
    // The limit also keeps the bit set in texcoordMask_ within its low eight.
    if (s.file == 't' && s.index > 7) throw AssemblyError(line, "no such texture coordinate: " + text);
    return s;
  }

  Destination ParseDestination(int line, const std::string& text) const {
    Destination d;
    const size_t dot = text.find('.');
    // Without a dot this is the whole text, as substr to npos runs to the end, and the mask stays
    // at all four components.
    std::string reg = text.substr(0, dot);
    if (dot != std::string::npos && !NormaliseComponents(text.substr(dot + 1), true, d.mask))
      throw AssemblyError(line, "bad write mask: " + text);
    const std::string lower = Lower(reg);
    // Output registers exist for vertex shaders only; in a pixel shader these names fall through
    // to the last branch and are refused there, since it accepts temporaries alone.
    if (!pixel_ && lower == "opos") d = {"oPos", 'o', 0, d.mask};
    else if (!pixel_ && lower == "ofog") d = {"oFog", 'o', 0, d.mask};
    else if (!pixel_ && lower == "opts") d = {"oPts", 'o', 0, d.mask};
    else if (!pixel_ && lower.size() == 3 && lower[0] == 'o' && (lower[1] == 't' || lower[1] == 'd') &&
             std::isdigit(static_cast<unsigned char>(lower[2]))) {
      const int index = lower[2] - '0';
      if ((lower[1] == 't' && index > 7) || (lower[1] == 'd' && index > 1))
        throw AssemblyError(line, "no such output: " + text);
      d = {std::string(lower[1] == 't' ? "oT" : "oD") + lower[2], 'o', index, d.mask};
    } else {
      char file;
      int index;
      if (!SplitRegister(lower, file, index) || file != 'r' || index > MaxTemp())
        throw AssemblyError(line, "bad destination register: " + text);
      d.name = Numbered("r", index);
      d.file = 'r';
      d.index = index;
    }
    return d;
  }

  std::string RegisterExpression(char file, int index) {
    switch (file) {
      case 'r': return Numbered("r", index);
      case 'v':
        if (pixel_) return index == 0 ? "v_diffuse" : "v_specular";
        return Numbered("v", index);
      case 't':
        // Writing the name of a coordinate is also what marks it as used, so texture coordinates
        // should be named through this function.
        texcoordMask_ |= 1u << index;
        return Numbered("v_texcoord", index);
      case 'c': {
        std::string value;
        // A constant set by def is written into the code as a literal and no longer reads the
        // device's array, so values set by the program do not reach it.
        if (auto it = defined_.find(index); it != defined_.end()) {
          std::ostringstream s;
          // Nine significant digits bring a float back exactly, and showpoint keeps a decimal
          // point in whole numbers, so that GLSL reads them as floats.
          s.precision(9);
          s << "vec4(" << std::showpoint << it->second[0] << ", " << it->second[1] << ", "
            << it->second[2] << ", " << it->second[3] << ")";
          value = s.str();
        } else {
          value = std::string(pixel_ ? "ps_c[" : "vs_c[") + std::to_string(index) + "]";
        }
        // ps.1.x constants are read in [-1, 1]
        return pixel_ ? "clamp(" + value + ", -1.0, 1.0)" : value;
      }
    }
    // Not reached for operands from ParseSource, which lets only the four letters above through.
    return "vec4(0.0)";
  }

  // Modifiers are applied from the inside out: swizzle, complement, bias, bx2, x2, and the sign
  // last. "-1-r0.a_bx2" becomes "(-(2.0 * (1.0 - r0.wwww) - 1.0))". The brackets keep the result
  // whole when Compute adds an operator or a component to it.
  std::string SourceExpression(const Source& s) {
    std::string e = RegisterExpression(s.file, s.index);
    if (s.swizzle != "xyzw") e += "." + s.swizzle;
    if (s.complement) e = "(1.0 - " + e + ")";
    if (s.bias) e = "(" + e + " - 0.5)";
    if (s.bx2) e = "(2.0 * " + e + " - 1.0)";
    if (s.x2) e = "(2.0 * " + e + ")";
    if (s.negate) e = "(-" + e + ")";
    return e;
  }

  std::string Operand(const Instruction& in, size_t i) {
    return SourceExpression(ParseSource(in.line, in.operands[i]));
  }

  // Rows of a matrix operand: the register and the ones after it.
  std::string MatrixRow(const Instruction& in, int row) {
    Source s = ParseSource(in.line, in.operands[2]);
    if (s.negate || s.complement || s.bias || s.bx2 || s.x2 || s.swizzle != "xyzw")
      throw AssemblyError(in.line, "matrix operand takes no modifiers");
    // The row moves the register: "m4x4 r0, v0, c4" reads c4, c5, c6 and c7, and each may be a def
    // literal or a device constant.
    s.index += row;
    return SourceExpression(s);
  }

  // `count` includes the destination. Compute calls this before it reads any operand, because
  // Operand indexes the list without a check of its own.
  void NeedOperands(const Instruction& in, size_t count) {
    if (in.operands.size() != count)
      throw AssemblyError(in.line, in.opcode + Numbered(" takes ", count) + " operands");
  }

  // The value an instruction computes, as a vec4 expression.
  std::string Compute(const Instruction& in) {
    const std::string& op = in.opcode;
    // These are lambdas so that an operand is parsed only by an opcode that uses it, after the
    // comma expression below has checked the count.
    auto a = [&] { return Operand(in, 1); };
    auto b = [&] { return Operand(in, 2); };
    auto c = [&] { return Operand(in, 3); };
    if (op == "mov") return NeedOperands(in, 2), "vec4(" + a() + ")";
    if (op == "add") return NeedOperands(in, 3), "(" + a() + " + " + b() + ")";
    if (op == "sub") return NeedOperands(in, 3), "(" + a() + " - " + b() + ")";
    if (op == "mul") return NeedOperands(in, 3), "(" + a() + " * " + b() + ")";
    if (op == "mad") return NeedOperands(in, 4), "(" + a() + " * " + b() + " + " + c() + ")";
    // The dot product is one number spread over four components, so any write mask finds it.
    if (op == "dp3") return NeedOperands(in, 3), "vec4(dot((" + a() + ").xyz, (" + b() + ").xyz))";
    if (op == "dp4") return NeedOperands(in, 3), "vec4(dot(" + a() + ", " + b() + "))";
    if (op == "min") return NeedOperands(in, 3), "min(" + a() + ", " + b() + ")";
    if (op == "max") return NeedOperands(in, 3), "max(" + a() + ", " + b() + ")";
    // lessThan gives four booleans, which vec4 turns into 1.0 or 0.0 for each component.
    if (op == "slt") return NeedOperands(in, 3), "vec4(lessThan(" + a() + ", " + b() + "))";
    if (op == "sge") return NeedOperands(in, 3), "vec4(greaterThanEqual(" + a() + ", " + b() + "))";
    if (op == "frc") return NeedOperands(in, 2), "fract(" + a() + ")";
    // Scalar instructions read the last component of the swizzle (.w without one).
    if (op == "rcp") return NeedOperands(in, 2), "vec4(1.0 / (" + a() + ").w)";
    if (op == "rsq") return NeedOperands(in, 2), "vec4(inversesqrt(abs((" + a() + ").w)))";
    if (op == "exp" || op == "expp") return NeedOperands(in, 2), "vec4(exp2((" + a() + ").w))";
    if (op == "log" || op == "logp") return NeedOperands(in, 2), "vec4(log2(abs((" + a() + ").w)))";
    // mix takes the weight last, so the operands are turned round: weight 0.25 with b = 8 and c =
    // 4 gives 4 * 0.75 + 8 * 0.25 = 5.
    if (op == "lrp")
      return NeedOperands(in, 4), "mix(" + c() + ", " + b() + ", " + a() + ")";
    // The comparison gives a weight of 0 or 1 for each component, so mix picks c or b whole. It is
    // strict: exactly 0.5 picks c.
    if (op == "cnd")
      return NeedOperands(in, 4),
             "mix(" + c() + ", " + b() + ", vec4(greaterThan(" + a() + ", vec4(0.5))))";
    // Zero counts as passing here, so a component of 0.0 picks b.
    if (op == "cmp")
      return NeedOperands(in, 4),
             "mix(" + c() + ", " + b() + ", vec4(greaterThanEqual(" + a() + ", vec4(0.0))))";
    if (op == "m4x4" || op == "m4x3" || op == "m3x4" || op == "m3x3" || op == "m3x2") {
      NeedOperands(in, 3);
      const bool three = op[1] == '3';
      // The name carries the shape: m4x3 uses four components of the vector and three rows. Rows
      // it does not have are filled with 0.0, and EmitGroup narrows a full mask so that these
      // zeros are not written.
      const int rows = op[3] - '0';
      const std::string v = three ? "(" + a() + ").xyz" : a();
      std::string e = "vec4(";
      for (int r = 0; r < 4; ++r) {
        if (r > 0) e += ", ";
        if (r < rows) e += "dot(" + v + ", (" + MatrixRow(in, r) + ")" + (three ? ".xyz" : "") + ")";
        else e += "0.0";
      }
      return e + ")";
    }
    if (op == "texcrd") {
      NeedOperands(in, 2);
      // Only three components come from the coordinate; w is set to 1.
      return "vec4((" + TextureCoordinate(in) + ").xyz, 1.0)";
    }
    if (op == "texld") {
      NeedOperands(in, 2);
      const Destination d = ParseDestination(in.line, in.operands[0]);
      // The destination's number chooses the sampler: "texld r2, t0" samples s2 at t0.xy.
      return Numbered("texture(s", d.index) + ", (" + TextureCoordinate(in) + ").xy)";
    }
    throw AssemblyError(in.line, "instruction not supported: " + op);
  }

  // Source of texcrd / texld: t# in the first phase, r# or t# in the second.
  std::string TextureCoordinate(const Instruction& in) {
    if (!pixel_) throw AssemblyError(in.line, in.opcode + " is a pixel shader instruction");
    Source s = ParseSource(in.line, in.operands[1]);
    if (s.file != 't' && !(s.file == 'r' && in.phase == 2))
      throw AssemblyError(in.line, in.opcode + " reads t# (or r# after phase): " + in.operands[1]);
    if (s.negate || s.complement || s.bias || s.bx2 || s.x2)
      throw AssemblyError(in.line, in.opcode + " takes no arithmetic modifiers");
    // RegisterExpression is called directly, as the arithmetic modifiers have just been refused
    // and the divisions are written here.
    std::string e = RegisterExpression(s.file, s.index);
    if (s.swizzle != "xyzw") e += "." + s.swizzle;
    // The division works on the swizzled value: "t0.xyw_dz" has the swizzle xyww, whose z is the
    // register's w, so x and y are divided by w.
    if (s.divideByZ) e = "vec4(" + e + ".xy / " + e + ".z, 0.0, 1.0)";
    if (s.divideByW) e = "vec4(" + e + ".xy / " + e + ".w, 0.0, 1.0)";
    return e;
  }

  // Writes one group as a GLSL block: first every value into a temporary, then the temporaries
  // into their registers.
  void EmitGroup(size_t begin, size_t end) {
    if (end - begin > 2) throw AssemblyError(instructions_[begin + 2].line, "only pairs co-issue");
    struct Pending {
      Destination dest;
      std::string temp;
    };
    std::vector<Pending> writes;
    // The block gives the temporaries their own scope, so each group can use the names t0 and t1
    // again.
    body_ << "  {\n";
    for (size_t i = begin; i < end; ++i) {
      const Instruction& in = instructions_[i];
      if (in.opcode == "nop") continue;
      if (in.operands.empty()) throw AssemblyError(in.line, in.opcode + " needs operands");
      Destination dest = ParseDestination(in.line, in.operands[0]);
      // The matrix macros with fewer rows leave the other components alone.
      if (dest.mask == "xyzw" && (in.opcode == "m4x3" || in.opcode == "m3x3")) dest.mask = "xyz";
      if (dest.mask == "xyzw" && in.opcode == "m3x2") dest.mask = "xy";
      std::string value = Compute(in);
      // Scale comes first and saturation second: add_x2_sat on 0.3 + 0.4 gives 1.4 and then 1.0,
      // where the other order would leave 1.4.
      if (in.scale != 1.0f) {
        std::ostringstream s;
        s << std::showpoint << in.scale;
        value = "(" + value + " * " + s.str() + ")";
      }
      if (in.saturate) value = "clamp(" + value + ", 0.0, 1.0)";
      if (pixel_) value = "clamp(" + value + ", -8.0, 8.0)";  // the 1.x register range
      const std::string temp = Numbered("t", i - begin);
      body_ << "    vec4 " << temp << " = " << value << ";\n";
      writes.push_back({dest, temp});
    }
    // Co-issued instructions read their operands before either writes.
    for (const Pending& w : writes) {
      // A masked write takes each component from the same place in the value: mask "yz" copies y
      // to y and z to z and leaves x and w as they were.
      if (w.dest.mask == "xyzw")
        body_ << "    " << w.dest.name << " = " << w.temp << ";\n";
      else
        body_ << "    " << w.dest.name << "." << w.dest.mask << " = " << w.temp << "." << w.dest.mask << ";\n";
    }
    body_ << "  }\n";
  }

  bool pixel_;
  int phase_ = 1;
  // Bit n is set when the code names coordinate n; complete only once every group is emitted.
  uint32_t texcoordMask_ = 0;
  std::map<int, std::string> inputs_;
  std::map<int, std::array<float, 4>> defined_;
  std::vector<Instruction> instructions_;
  // Only ever appended to, so Finish is good for one call; a second would write the instructions
  // twice.
  std::ostringstream body_;
};

Instruction ParseInstruction(int line, const std::string& text) {
  Instruction in;
  in.line = line;
  std::string rest = text;
  // The text must not be empty; AssembleShaderToGlsl skips blank lines before calling.
  if (rest[0] == '+') {
    in.coIssue = true;
    rest = Trim(rest.substr(1));
  }
  size_t space = 0;
  while (space < rest.size() && !std::isspace(static_cast<unsigned char>(rest[space]))) ++space;
  std::string opcode = Lower(rest.substr(0, space));
  in.operands = SplitOperands(Trim(rest.substr(space)));
  // Instruction modifiers: mul_x2_sat
  size_t underscore = opcode.find('_');
  // A dcl keeps its suffix, which is the usage and not a modifier; it goes to Declare as it
  // stands.
  if (underscore != std::string::npos && opcode.rfind("dcl_", 0) != 0) {
    std::string mods = opcode.substr(underscore);
    opcode = opcode.substr(0, underscore);
    std::istringstream parts(mods);
    std::string mod;
    // "mul_x4_sat" leaves "_x4_sat" here, which splits into "", "x4" and "sat"; the empty first
    // part is skipped.
    while (std::getline(parts, mod, '_')) {
      if (mod.empty()) continue;
      if (mod == "x2") in.scale *= 2;
      else if (mod == "x4") in.scale *= 4;
      else if (mod == "x8") in.scale *= 8;
      else if (mod == "d2") in.scale /= 2;
      else if (mod == "d4") in.scale /= 4;
      else if (mod == "d8") in.scale /= 8;
      else if (mod == "sat") in.saturate = true;
      else throw AssemblyError(line, "instruction modifier not supported: _" + mod);
    }
  }
  in.opcode = opcode;
  return in;
}

}  // namespace

bool AssembleShaderToGlsl(std::string_view text, d3d9::ShaderCode& out, std::string* error) {
  try {
    std::istringstream lines{std::string(text)};
    std::string raw;
    int lineNumber = 0;
    std::unique_ptr<Translator> translator;
    while (std::getline(lines, raw)) {
      // Blank and comment lines are counted too, so the number in an error is the line's place in
      // the source.
      ++lineNumber;
      const std::string line = StripComment(raw);
      if (line.empty()) continue;
      // The version must come before everything else, since it decides which registers and
      // instructions are valid.
      if (!translator) {
        const std::string version = Lower(line);
        if (version == "vs.1.1" || version == "vs_1_1") translator = std::make_unique<Translator>(false);
        else if (version == "ps.1.4" || version == "ps_1_4") translator = std::make_unique<Translator>(true);
        else throw AssemblyError(lineNumber, "shader version not supported: " + line);
        continue;
      }
      const Instruction in = ParseInstruction(lineNumber, line);
      if (in.opcode.rfind("dcl_", 0) == 0) {
        if (in.operands.size() != 1) throw AssemblyError(lineNumber, "dcl takes one register");
        translator->Declare(lineNumber, in.opcode.substr(4), in.operands[0]);
      } else if (in.opcode == "def") {
        translator->Define(lineNumber, in.operands);
      } else if (in.opcode == "phase") {
        translator->Phase(lineNumber);
      } else {
        translator->Add(in);
      }
    }
    if (!translator) throw AssemblyError(lineNumber, "no shader version line");
    // Finish can still throw, and `out` is assigned only after it returns, so a failed shader
    // leaves it as it was.
    out = translator->Finish();
    return true;
  } catch (const AssemblyError& e) {
    if (error) *error = e.Text();
    return false;
  }
}

}  // namespace vellumine::d3dx
