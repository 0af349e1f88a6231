// The scene the maker edits: its JSON values as the file holds them, so that a scene saved
// unchanged builds to the same document, and every edit a command that can be undone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document/json.h"

namespace vellumine::maker {

// What a field belongs to: a slide, its picture layer, one of its objects, or a music item.
struct Target {
  enum class Part { Slide, Layer, Object, Music };
  Part part = Part::Slide;
  size_t slide = 0;  // the slide (not used for music)
  size_t index = 0;  // the object or the music item
  bool operator==(const Target&) const = default;
};

class SceneModel {
 public:
  SceneModel();  // a new, empty scene, "Untitled"

  // Reads a scene file; throws std::runtime_error (or json::ParseError, which names the line).
  void Load(const std::filesystem::path& file);
  // Reads a scene's text as if from file (nothing is read from disk).
  void LoadText(const std::string& text, const std::filesystem::path& file);
  // Writes the scene atomically to file (its paths rewritten when the folder changes) and
  // makes it the scene's file; the scene is then saved.
  void Save(const std::filesystem::path& file);
  std::string Text() const;

  const json::Value& Scene() const { return scene_; }
  const std::filesystem::path& File() const { return file_; }
  // The folder that the scene's paths are relative to: the file's, or the untitled folder.
  std::filesystem::path Folder() const;
  void SetUntitledFolder(std::filesystem::path folder) { untitledFolder_ = std::move(folder); }
  bool Dirty() const { return revision_ != savedRevision_; }
  // "holiday.json – Vellumine Maker", "*" before the name while unsaved.
  std::string Title() const;

  // ---- reading ----
  size_t SlideCount() const;
  const json::Value& Slide(size_t slide) const;
  std::string SlideName(size_t slide) const;
  // The slide's picture as the scene writes it (a path), empty for none or a sequence.
  std::string SlidePicture(size_t slide) const;
  // The picture resolved against the scene's folder, empty for none.
  std::filesystem::path SlidePictureFile(size_t slide) const;
  // fadeInTime, showTime, fadeOutTime in seconds (defaults where left out).
  std::vector<unsigned> SlideTimes(size_t slide) const;
  // The class of the slide, of its layer, or of an object; "" for a music item.
  std::string ClassOf(const Target& target) const;
  size_t ObjectCount(size_t slide) const;
  std::string ObjectName(size_t slide, size_t object) const;
  size_t MusicCount() const;
  std::string MusicName(size_t item) const;
  // The value the scene gives a field, null when it leaves it out (the default applies).
  const json::Value* Field(const Target& target, const std::string& key) const;

  // ---- commands (each one step of undo) ----
  // One slide per picture, at position at (the end when past it); photo style makes each a
  // photo show's slide.
  void AddPictures(const std::vector<std::filesystem::path>& pictures, size_t at, bool photoStyle);
  void MoveSlide(size_t from, size_t to);
  void DuplicateSlide(size_t slide);
  void DeleteSlide(size_t slide);
  // An object (with its "class") into the slide's list at position at (the end when past it).
  void AddObject(size_t slide, json::Value object, size_t at = SIZE_MAX);
  void RemoveObject(size_t slide, size_t object);
  void MoveObject(size_t slide, size_t from, size_t to);
  // Makes the slide's picture layer the one given (its "class" and fields), keeping its picture.
  void SetLayer(size_t slide, json::Value layer);
  // With merge, a change of the same field as the last command joins it (a spin button's
  // steps are one undo).
  void SetField(const Target& target, const std::string& key, json::Value value, bool merge = false);
  void ResetField(const Target& target, const std::string& key);
  void AddMusic(const std::vector<std::filesystem::path>& files);
  void RemoveMusic(size_t item);
  void MoveMusic(size_t from, size_t to);

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  std::string UndoName() const { return undo_.empty() ? "" : undo_.back().name; }
  std::string RedoName() const { return redo_.empty() ? "" : redo_.back().name; }
  void Undo();
  void Redo();
  // Heard after every change of the scene (commands, undo, redo, load).
  std::function<void()> changed;

  // ---- autosave ----
  // Where the scene's unsaved state is kept: ".NAME.autosave.json" beside it, or
  // "Untitled.autosave.json" in the untitled folder; the preview plays it.
  std::filesystem::path AutosaveFile() const;
  void WriteAutosave() const;
  void RemoveAutosave() const;
  // The autosave of file left by a maker that did not save, when it differs from the file.
  static std::optional<std::filesystem::path> Recoverable(const std::filesystem::path& autosave,
                                                          const std::filesystem::path& file);
  // Takes the autosave's scene as an unsaved edit of the scene.
  void Recover(const std::filesystem::path& autosave);

  // The path a path written in the scene names, and back.
  std::filesystem::path Resolve(const std::string& written) const;
  std::string Written(const std::filesystem::path& file) const;

 private:
  struct Step {
    std::string name;
    json::Value scene;
    unsigned revision;
    std::string mergeKey;
  };
  json::Value& Mutable(const Target& target);
  json::Value& SlideMutable(size_t slide);
  json::Value& Objects(size_t slide);
  json::Value& Music();
  // Runs edit as one command named name.
  void Command(const std::string& name, const std::function<void()>& edit, const std::string& mergeKey = {});
  void Changed();

  json::Value scene_;
  std::filesystem::path file_;
  std::filesystem::path untitledFolder_;
  std::vector<Step> undo_, redo_;
  unsigned revision_ = 0, savedRevision_ = 0, nextRevision_ = 1;
};

// Rewrites every relative path that the scene's file fields name from folder from to folder
// to, so that they name the same files.
void RebasePaths(json::Value& scene, const std::filesystem::path& from, const std::filesystem::path& to);

// The keys whose values name files by path.
const std::set<std::string>& PathKeys();

}  // namespace vellumine::maker
