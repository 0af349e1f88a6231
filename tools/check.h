// vellumine-pack check: everything in a document that the player cannot draw. The document
// goes through the player's own load and slide building on an off-screen device, and what
// that path meets is reported with the slide and object it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumine::pack {

struct CheckProblem {
  std::string kind;     // "unknown-class", "picture-undecodable", ... (docs/scene-format.md)
  int slide = 0;        // from 1; 0 when the problem is the document's as a whole
  std::string slideName;
  int object = -1;      // from 1 in the slide's constructors; 0 for the slide's layer; -1 none
  std::string className;  // the object's (or layer's) stored class name
  std::string use;      // "picture", "mesh", "effect", "mask"; empty for a document problem
  std::string file;     // the file's name: "pictures/a.png", "common_res.dll", a mask's GUID
  std::optional<int32_t> item;  // a module's item number
  std::string detail;   // the reason
  std::optional<size_t> byte;  // where in the document, when known
};

struct CheckReport {
  std::string document;
  std::vector<CheckProblem> problems;
  // A Windows screensaver: what draws here otherwise than on Windows ("effect-replaced",
  // "module-item-supplied"); these still draw and leave the exit status alone.
  bool windows = false;
  std::vector<CheckProblem> differences;
  bool complete = true;        // false: reading stopped, the rest was not checked
  bool effectsCompiled = true; // false: no GL context, effect shaders were not compiled
  size_t slides = 0, objects = 0, pictures = 0, meshes = 0, effects = 0;

  // 0 everything draws, 1 something does not (or the file is no document), 3 nothing found
  // but the effects could not be compiled.
  int ExitStatus() const;
  std::string Text() const;  // one line per problem and a summary line
  std::string Json() const;
};

CheckReport CheckDocument(const std::filesystem::path& input);

// The command: prints the report (as JSON with json) and returns the exit status.
int Check(const std::filesystem::path& input, bool json);

}  // namespace vellumine::pack
