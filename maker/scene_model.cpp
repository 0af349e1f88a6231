/*
 * Keeps a slide scene as a tree of JSON values and edits it in place, with undo, saving and
 * autosave. The editing methods change the tree inside Command, which copies the whole scene
 * first, puts the copy back if the edit throws, and otherwise files it as an undo step. Undo and
 * Redo swap whole scenes between two stacks. Each state carries a revision number, and the scene
 * counts as unsaved while its number differs from the saved one. Relative paths in the tree hang
 * on Folder(), so saving into another folder rewrites them in the scene and in the stored steps
 * alike.
 */
#include "maker/scene_model.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "authoring/new_scene.h"
#include "authoring/scene_json.h"
#include "document/ds_types.h"
#include "maker/properties.h"
#include "tools/pack.h"

namespace fs = std::filesystem;

namespace vellumine::maker {

using json::Value;

namespace {

// Finds a member for writing, or gives null. With a duplicate key the first one counts. The
// pointer leads into the object's own list, so it must not be kept across a Put or Erase on the
// same object.
Value* Member(Value& object, const std::string& key) {
  for (auto& member : object.object)
    if (member.first == key) return &member.second;
  return nullptr;
}

// An existing key keeps its place in the object and a new one goes to the end, so an edit does not
// reorder the members of the saved file.
void Put(Value& object, const std::string& key, Value value) {
  if (Value* existing = Member(object, key)) *existing = std::move(value);
  else object.object.push_back({key, std::move(value)});
}

void Erase(Value& object, const std::string& key) {
  std::erase_if(object.object, [&](const Value::Member& m) { return m.first == key; });
}

// Null and values of another kind give an empty string, so callers can pass the result of Find
// straight in and test only for empty.
std::string String(const Value* value) {
  return value && value->kind == Value::Kind::String ? ToUtf8(value->text) : std::string();
}

// Gives the list under key, creating it when it is missing and replacing a value of another kind.
// This changes the scene, so it belongs inside an edit.
Value& ArrayAt(Value& object, const std::string& key) {
  Value* array = Member(object, key);
  if (!array || array->kind != Value::Kind::Array) {
    Put(object, key, Value::MakeArray());
    // Looked up again because Put may have appended the member, and the earlier pointer was null
    // in that case.
    array = Member(object, key);
  }
  return *array;
}

// The target index is the item's place in the finished list, counted after it has been taken out.
// Moving 0 to 2 in A B C D leaves B C D, then inserts at 2 and gives B C A D. A target past the
// end means the last place.
void Move(std::vector<Value>& list, size_t from, size_t to) {
  if (from >= list.size()) throw std::out_of_range("no such item to move");
  // The subtraction cannot wrap: the check above has shown that the list holds at least one item.
  to = std::min(to, list.size() - 1);
  Value item = std::move(list[from]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, std::move(item));
}

// Names a target for the merge key of SetField. Part and indexes (from 0) both go in, so equal
// fields of different items stay apart: object 0 of slide 2 gives "object 2.0".
std::string Words(const Target& target) {
  switch (target.part) {
    case Target::Part::Slide: return "slide " + std::to_string(target.slide);
    case Target::Part::Layer: return "layer " + std::to_string(target.slide);
    case Target::Part::Object: return "object " + std::to_string(target.slide) + "." + std::to_string(target.index);
    case Target::Part::Music: return "music " + std::to_string(target.index);
  }
  return {};
}

}  // namespace

// Joins the schema's picture and file fields with four fixed keys. The set is built on the first
// call and then shared, so later calls cost only the lookup.
const std::set<std::string>& PathKeys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> found = PropertyModel::Scene().FileKeys();
    found.insert({"picture", "file", "folder", "frames"});
    return found;
  }();
  return keys;
}

// Works on the text of the paths alone and does not touch the disk. With from /a/b and to /a/c,
// "x.jpg" becomes /a/b/x.jpg and then "../b/x.jpg".
void RebasePaths(Value& scene, const fs::path& from, const fs::path& to) {
  if (from == to) return;
  auto rebase = [&](Value& value) {
    if (value.kind != Value::Kind::String) return;
    fs::path written(ToUtf8(value.text));
    // An empty string means no file; joined to the folder it would turn into a path to the folder
    // itself. An absolute path holds from anywhere.
    if (written.empty() || written.is_absolute()) return;
    fs::path full = (from / written).lexically_normal();
    fs::path relative = full.lexically_relative(to);
    // There is no relative form between different roots, such as two drives, so the full path is
    // written then. The generic form uses forward slashes on every platform.
    value.text = FromUtf8((relative.empty() ? full : relative).generic_string());
  };
  // Carries down whether the value sits under a path key. A list passes the flag on to its items,
  // so a list of file names is rewritten throughout, while in an object each member is judged by
  // its own key.
  std::function<void(Value&, bool)> walk = [&](Value& value, bool pathValue) {
    if (pathValue) rebase(value);
    if (value.kind == Value::Kind::Array)
      for (Value& item : value.array) walk(item, pathValue);
    if (value.kind == Value::Kind::Object)
      for (auto& [key, member] : value.object) walk(member, PathKeys().contains(key));
  };
  walk(scene, false);
}

SceneModel::SceneModel() {
  scene_ = Value::MakeObject();
  scene_.object.push_back({"slides", Value::MakeArray()});
}

// Both checks come before the first assignment, so a text that is refused leaves the current
// scene, its file and its undo steps as they were. A scene without "slides" is accepted and reads
// as having none.
void SceneModel::LoadText(const std::string& text, const fs::path& file) {
  Value scene = json::Parse(text);
  if (scene.kind != Value::Kind::Object) throw std::runtime_error(file.string() + ": a scene is a JSON object");
  if (const Value* slides = scene.Find("slides"); slides && slides->kind != Value::Kind::Array)
    throw std::runtime_error(file.string() + ": \"slides\" is not a list");
  scene_ = std::move(scene);
  file_ = file.empty() ? fs::path() : fs::absolute(file);
  undo_.clear();
  redo_.clear();
  // The loaded state gets a number of its own and counts as saved. Numbers are not restarted on
  // load, so no earlier state shares it.
  revision_ = savedRevision_ = nextRevision_++;
  Changed();
}

void SceneModel::Load(const fs::path& file) {
  const std::vector<uint8_t> bytes = authoring::ReadFile(file);
  LoadText(std::string(bytes.begin(), bytes.end()), file);
}

std::string SceneModel::Text() const { return json::Write(scene_); }

// Rewrites the paths in a copy and writes that first; the model takes over the new scene, file and
// saved mark only afterwards, so an exception while writing leaves it unchanged.
void SceneModel::Save(const fs::path& file) {
  const fs::path target = fs::absolute(file);
  Value scene = scene_;
  RebasePaths(scene, Folder(), target.parent_path());
  std::string text = json::Write(scene);
  if (text.empty() || text.back() != '\n') text += '\n';
  pack::WriteFileAtomically(target, std::vector<uint8_t>(text.begin(), text.end()), false);
  // Taken before file_ changes, since the name is derived from it. The same holds for Folder() in
  // the loops below, which must still give the old folder.
  const fs::path oldAutosave = AutosaveFile();
  if (target.parent_path() != Folder()) {
    // The undo steps keep paths from the old folder; they follow the scene.
    for (Step& step : undo_) RebasePaths(step.scene, Folder(), target.parent_path());
    for (Step& step : redo_) RebasePaths(step.scene, Folder(), target.parent_path());
  }
  scene_ = std::move(scene);
  file_ = target;
  savedRevision_ = revision_;
  std::error_code code;
  // Under a new name or folder the old autosave would be left behind with nothing pointing to it.
  // The error code keeps a failed removal from failing a save that is already done.
  if (oldAutosave != AutosaveFile()) fs::remove(oldAutosave, code);
  Changed();
}

// An untitled scene uses the folder set for it, or the current directory when none was set.
fs::path SceneModel::Folder() const {
  if (!file_.empty()) return file_.parent_path();
  return untitledFolder_.empty() ? fs::current_path() : untitledFolder_;
}

std::string SceneModel::Title() const {
  std::string name = file_.empty() ? "Untitled" : file_.filename().string();
  return (Dirty() ? "*" : "") + name + " \u2013 Vellumine Maker";
}

// ---- reading ----

size_t SceneModel::SlideCount() const {
  const Value* slides = scene_.Find("slides");
  return slides ? slides->array.size() : 0;
}

// Throws for a missing slide. Indexes count from 0, but the message counts from 1 as the user sees
// the slides.
const Value& SceneModel::Slide(size_t slide) const {
  const Value* slides = scene_.Find("slides");
  if (!slides || slide >= slides->array.size()) throw std::out_of_range("no slide " + std::to_string(slide + 1));
  return slides->array[slide];
}

std::string SceneModel::SlideName(size_t slide) const {
  std::string name = String(Slide(slide).Find("name"));
  return name.empty() ? "Slide " + std::to_string(slide + 1) : name;
}

// The slide's own "picture", the short form, wins over the one in its layer. If it is there but is
// not a string, the result is empty and the layer is not asked.
std::string SceneModel::SlidePicture(size_t slide) const {
  const Value& s = Slide(slide);
  if (const Value* picture = s.Find("picture")) return String(picture);
  if (const Value* light = s.Find("light"))
    if (const Value* picture = light->Find("picture")) return String(picture);
  return {};
}

// A path is resolved directly. Otherwise the layer's picture may be an object that identifies an
// entry in "storedImages"; name and time stamp must both match, and the file of the entry's first
// blob is taken. An entry without a file name is passed over.
fs::path SceneModel::SlidePictureFile(size_t slide) const {
  const std::string written = SlidePicture(slide);
  if (!written.empty()) return Resolve(written);
  // A key of a stored picture (a dumped document's): the file of its first frame.
  const Value& s = Slide(slide);
  const Value* light = s.Find("light");
  const Value* key = light ? light->Find("picture") : nullptr;
  const Value* resources = scene_.Find("resources");
  const Value* images = resources ? resources->Find("storedImages") : nullptr;
  if (!key || key->kind != Value::Kind::Object || !images) return {};
  for (const Value& image : images->array) {
    const Value* name = image.Find("name");
    const Value* stamp = image.Find("timeStamp");
    const Value* blobs = image.Find("blobs");
    if (name && key->Find("name") && json::Equal(*name, *key->Find("name")) && stamp && key->Find("timeStamp") &&
        json::Equal(*stamp, *key->Find("timeStamp")) && blobs && !blobs->array.empty())
      if (const std::string file = String(blobs->array[0].Find("file")); !file.empty()) return Resolve(file);
  }
  return {};
}

// Gives three values in a fixed order: fade in, show, fade out. A field that is missing or is not
// a number takes its fallback, so a slide with only a showTime of 5 gives 1, 5, 1.
std::vector<unsigned> SceneModel::SlideTimes(size_t slide) const {
  const Value& s = Slide(slide);
  std::vector<unsigned> times;
  const std::pair<const char*, unsigned> fields[] = {{"fadeInTime", 1}, {"showTime", 10}, {"fadeOutTime", 1}};
  for (const auto& [key, fallback] : fields) {
    const Value* value = s.Find(key);
    times.push_back(value && value->kind == Value::Kind::Number ? unsigned(std::stoul(value->number)) : fallback);
  }
  return times;
}

std::string SceneModel::ClassOf(const Target& target) const {
  switch (target.part) {
    case Target::Part::Slide: {
      const Value& s = Slide(target.slide);
      std::string name = String(s.Find("class"));
      if (!name.empty()) return name;
      // Without a class, a slide is judged by its fields: either of these two makes it a photo
      // slide. SetField relies on this and rewrites the class only where one is written out.
      return s.Find("transition") || s.Find("fit") ? "VL_Slide" : "DS_SlideContainer";
    }
    case Target::Part::Layer: {
      const Value* light = Slide(target.slide).Find("light");
      std::string name = light ? String(light->Find("class")) : std::string();
      return name.empty() ? "DS_2D_Light" : name;
    }
    case Target::Part::Object: {
      const Value* list = Slide(target.slide).Find("constructors");
      if (!list || target.index >= list->array.size()) throw std::out_of_range("no such object");
      return String(list->array[target.index].Find("class"));
    }
    case Target::Part::Music: return "music";
  }
  return {};
}

size_t SceneModel::ObjectCount(size_t slide) const {
  const Value* list = Slide(slide).Find("constructors");
  return list ? list->array.size() : 0;
}

std::string SceneModel::ObjectName(size_t slide, size_t object) const {
  const Value* list = Slide(slide).Find("constructors");
  if (!list || object >= list->array.size()) throw std::out_of_range("no such object");
  std::string name = String(list->array[object].Find("name"));
  return name.empty() ? String(list->array[object].Find("class")) : name;
}

size_t SceneModel::MusicCount() const {
  const Value* music = scene_.Find("musicItems");
  return music ? music->array.size() : 0;
}

std::string SceneModel::MusicName(size_t item) const {
  const Value* music = scene_.Find("musicItems");
  if (!music || item >= music->array.size()) throw std::out_of_range("no such music");
  std::string name = String(music->array[item].Find("name"));
  return name.empty() ? fs::path(String(music->array[item].Find("file"))).filename().string() : name;
}

// Returns null when the field is left out. The pointer leads into the scene and does not outlive
// the next change.
const Value* SceneModel::Field(const Target& target, const std::string& key) const {
  // The layer is read by hand because Mutable would create a missing "light" and move the picture
  // into it, and a mere read must not alter the scene.
  if (target.part == Target::Part::Layer) {
    const Value& s = Slide(target.slide);
    if (key == "picture" && s.Find("picture")) return s.Find("picture");
    const Value* light = s.Find("light");
    return light && light->kind == Value::Kind::Object ? light->Find(key) : nullptr;
  }
  return const_cast<SceneModel*>(this)->Mutable(target).Find(key);
}

// ---- editing ----

Value& SceneModel::SlideMutable(size_t slide) {
  Value& slides = ArrayAt(scene_, "slides");
  if (slide >= slides.array.size()) throw std::out_of_range("no slide " + std::to_string(slide + 1));
  return slides.array[slide];
}

Value& SceneModel::Objects(size_t slide) { return ArrayAt(SlideMutable(slide), "constructors"); }

Value& SceneModel::Music() { return ArrayAt(scene_, "musicItems"); }

// Gives the JSON object behind a target for editing, or throws when there is none. Objects and
// music are looked up with Member rather than ArrayAt, so a wrong index does not leave an empty
// list behind.
Value& SceneModel::Mutable(const Target& target) {
  switch (target.part) {
    case Target::Part::Slide: return SlideMutable(target.slide);
    case Target::Part::Layer: {
      Value& s = SlideMutable(target.slide);
      Value* light = Member(s, "light");
      if (!light || light->kind != Value::Kind::Object) {
        // The short form's picture becomes the layer's, which it stands for.
        Value layer = Value::MakeObject();
        if (Value* picture = Member(s, "picture")) {
          // The value is moved out before the erase, which ends the life of what the pointer leads
          // to.
          layer.object.push_back({"picture", std::move(*picture)});
          Erase(s, "picture");
        }
        Put(s, "light", std::move(layer));
        light = Member(s, "light");
      }
      return *light;
    }
    case Target::Part::Object: {
      Value* list = Member(SlideMutable(target.slide), "constructors");
      if (!list || target.index >= list->array.size()) throw std::out_of_range("no such object");
      return list->array[target.index];
    }
    case Target::Part::Music: {
      Value* music = Member(scene_, "musicItems");
      if (!music || target.index >= music->array.size()) throw std::out_of_range("no such music");
      return music->array[target.index];
    }
  }
  throw std::logic_error("no such part");
}

// Takes a full copy, runs the edit and files the copy under the command's name. If the edit
// throws, the copy goes back and no step, revision or notification results, so edits may check
// their indexes halfway through.
void SceneModel::Command(const std::string& name, const std::function<void()>& edit, const std::string& mergeKey) {
  Value before = scene_;
  try {
    edit();
  } catch (...) {
    scene_ = std::move(before);
    throw;
  }
  // A merged command files no step, so the earlier step still holds the scene from before the
  // whole run: 10 to 11 to 12 to 13 is undone to 10 at once. After a save a new step is started,
  // so that undo can stop at the saved state.
  const bool merge = !mergeKey.empty() && !undo_.empty() && undo_.back().mergeKey == mergeKey && redo_.empty() &&
                     revision_ != savedRevision_;
  if (!merge) undo_.push_back({name, std::move(before), revision_, mergeKey});
  redo_.clear();
  // Numbers are not reused. Load gives 1, an edit 2, undo goes back to 1 and the scene is saved
  // again; the next edit gets 3, so it cannot be mistaken for state 2.
  revision_ = nextRevision_++;
  Changed();
}

// Called once scene, stacks and revision agree, so a listener can read any of them. Without a
// listener nothing happens.
void SceneModel::Changed() {
  if (changed) changed();
}

// Takes the slides from the text that a new scene of these pictures would have and inserts them
// together, as one undo step. An empty list returns early and leaves no step.
void SceneModel::AddPictures(const std::vector<fs::path>& pictures, size_t at, bool photoStyle) {
  if (pictures.empty()) return;
  // The starting scene's slides are what a new scene of these pictures holds.
  const Value made = json::Parse(authoring::StartingScene(
      pictures, Folder() / "scene.json", photoStyle ? authoring::SceneStyle::Photos : authoring::SceneStyle::Plain));
  const std::vector<Value>& slides = made.Find("slides")->array;
  Command(pictures.size() == 1 ? "Add picture" : "Add pictures", [&] {
    Value& list = ArrayAt(scene_, "slides");
    at = std::min(at, list.array.size());
    list.array.insert(list.array.begin() + at, slides.begin(), slides.end());
  });
}

void SceneModel::MoveSlide(size_t from, size_t to) {
  Command("Move slide", [&] { Move(ArrayAt(scene_, "slides").array, from, to); });
}

// The copy is taken before the insert because inserting may move the list's storage and leave a
// reference to the slide dangling. SlideMutable also checks the index.
void SceneModel::DuplicateSlide(size_t slide) {
  Command("Duplicate slide", [&] {
    Value copy = SlideMutable(slide);
    auto& list = ArrayAt(scene_, "slides").array;
    list.insert(list.begin() + slide + 1, std::move(copy));
  });
}

void SceneModel::DeleteSlide(size_t slide) {
  Command("Delete slide", [&] {
    // Called for its range check alone: it throws before the erase would go past the end.
    SlideMutable(slide);
    auto& list = ArrayAt(scene_, "slides").array;
    list.erase(list.begin() + slide);
  });
}

// The class is checked before the command starts. The default position is the largest size_t,
// which the minimum below turns into the end of the list.
void SceneModel::AddObject(size_t slide, Value object, size_t at) {
  if (object.kind != Value::Kind::Object || String(object.Find("class")).empty())
    throw std::invalid_argument("an object names its class");
  Command("Add " + ToUtf8(object.Find("name") ? object.Find("name")->text : object.Find("class")->text), [&] {
    auto& list = Objects(slide).array;
    list.insert(list.begin() + std::min(at, list.size()), std::move(object));
  });
}

void SceneModel::RemoveObject(size_t slide, size_t object) {
  Command("Remove object", [&] {
    auto& list = Objects(slide).array;
    // Objects may just have created the list; throwing here makes Command put the scene back
    // without it.
    if (object >= list.size()) throw std::out_of_range("no such object");
    list.erase(list.begin() + object);
    // The key goes with the last object, so adding an object to a slide that had none and removing
    // it again leaves the slide as it was.
    if (list.empty()) Erase(SlideMutable(slide), "constructors");
  });
}

void SceneModel::MoveObject(size_t slide, size_t from, size_t to) {
  Command("Move object", [&] { Move(Objects(slide).array, from, to); });
}

// Mutable first turns a short-form picture into a layer, so the picture is found in either form.
// It replaces one in the new layer; if the old layer has none, the new layer keeps its own.
void SceneModel::SetLayer(size_t slide, Value layer) {
  if (layer.kind != Value::Kind::Object || String(layer.Find("class")).empty())
    throw std::invalid_argument("a layer names its class");
  Command("Change the picture layer", [&] {
    Value& old = Mutable({Target::Part::Layer, slide, 0});
    if (Value* picture = Member(old, "picture")) Put(layer, "picture", std::move(*picture));
    old = std::move(layer);
  });
}

// A layer picture in the short form is changed where it stands, so the slide is not rewritten into
// the long form for it. The merge key joins target and field, such as "layer 1/picture"; without
// merge it is empty and the change gets its own step.
void SceneModel::SetField(const Target& target, const std::string& key, Value value, bool merge) {
  if (key == "class") throw std::invalid_argument("the class is not a field");
  Command("Change " + key, [&] {
    if (target.part == Target::Part::Layer && key == "picture") {
      Value& s = SlideMutable(target.slide);
      if (Member(s, "picture")) {
        Put(s, "picture", std::move(value));
        return;
      }
    }
    Value& item = Mutable(target);
    Put(item, key, std::move(value));
    // A slide that says how it comes in or fits is a photo slide.
    if (target.part == Target::Part::Slide && (key == "transition" || key == "fit") &&
        String(item.Find("class")) == "DS_SlideContainer")
      Put(item, "class", Value::MakeString(u"VL_Slide"));
  }, merge ? Words(target) + "/" + key : std::string());
}

void SceneModel::ResetField(const Target& target, const std::string& key) {
  // A field that is already left out would otherwise cost an undo step that changes nothing.
  if (!Field(target, key)) return;
  Command("Reset " + key, [&] { Erase(Mutable(target), key); });
}

// Each item is named after the file without its extension, and its path is written relative to the
// scene's folder where that is possible.
void SceneModel::AddMusic(const std::vector<fs::path>& files) {
  if (files.empty()) return;
  Command(files.size() == 1 ? "Add music" : "Add music files", [&] {
    Value& list = Music();
    for (const fs::path& file : files) {
      Value item = Value::MakeObject();
      item.object.push_back({"name", Value::MakeString(FromUtf8(file.stem().string()))});
      item.object.push_back({"file", Value::MakeString(FromUtf8(Written(file)))});
      list.array.push_back(std::move(item));
    }
  });
}

void SceneModel::RemoveMusic(size_t item) {
  Command("Remove music", [&] {
    auto& list = Music().array;
    if (item >= list.size()) throw std::out_of_range("no such music");
    list.erase(list.begin() + item);
    // As with objects, an emptied list leaves no key behind.
    if (list.empty()) Erase(scene_, "musicItems");
  });
}

void SceneModel::MoveMusic(size_t from, size_t to) {
  Command("Move music", [&] { Move(Music().array, from, to); });
}

// The current scene goes to the redo stack under the undone command's name, with its own revision,
// so Redo can bring back both. Going back to the saved state's number makes the scene count as
// saved again.
void SceneModel::Undo() {
  if (undo_.empty()) return;
  Step step = std::move(undo_.back());
  undo_.pop_back();
  redo_.push_back({step.name, std::move(scene_), revision_, {}});
  scene_ = std::move(step.scene);
  revision_ = step.revision;
  Changed();
}

void SceneModel::Redo() {
  if (redo_.empty()) return;
  Step step = std::move(redo_.back());
  redo_.pop_back();
  // The merge key is left empty, so a change made after a redo starts a step of its own instead of
  // joining the redone one.
  undo_.push_back({step.name, std::move(scene_), revision_, {}});
  scene_ = std::move(step.scene);
  revision_ = step.revision;
  Changed();
}

// ---- paths ----

fs::path SceneModel::Resolve(const std::string& written) const {
  fs::path path(written);
  return path.is_absolute() ? path : (Folder() / path).lexically_normal();
}

// The reverse of Resolve: with the scene in /show, /show/pics/a.jpg is written "pics/a.jpg". Where
// no relative form exists, the full path is kept.
std::string SceneModel::Written(const fs::path& file) const {
  std::error_code code;
  fs::path full = fs::absolute(file, code).lexically_normal();
  fs::path relative = full.lexically_relative(Folder());
  return (relative.empty() ? full : relative).generic_string();
}

// ---- autosave ----

fs::path SceneModel::AutosaveFile() const {
  if (file_.empty()) return Folder() / "Untitled.autosave.json";
  std::string name = ".";  // appended, not summed: GCC 12 warns falsely of the sum
  name += file_.stem().string();
  name += ".autosave.json";
  return file_.parent_path() / name;
}

// The scene is written without rewriting its paths, which works because the autosave lies in
// Folder(), the folder they are relative to. That folder may not exist yet for an untitled scene,
// so it is created first.
void SceneModel::WriteAutosave() const {
  std::error_code code;
  fs::create_directories(AutosaveFile().parent_path(), code);
  std::string text = Text() + "\n";
  pack::WriteFileAtomically(AutosaveFile(), std::vector<uint8_t>(text.begin(), text.end()), false);
}

// With the error code, an autosave that does not exist is no failure.
void SceneModel::RemoveAutosave() const {
  std::error_code code;
  fs::remove(AutosaveFile(), code);
}

// Compares the parsed values, so a difference in layout alone does not offer a recovery. When
// there is no file to compare with, the autosave counts only if it has at least one slide.
std::optional<fs::path> SceneModel::Recoverable(const fs::path& autosave, const fs::path& file) {
  std::error_code code;
  if (!fs::is_regular_file(autosave, code)) return std::nullopt;
  try {
    const std::vector<uint8_t> saved = authoring::ReadFile(autosave);
    const Value left = json::Parse(std::string(saved.begin(), saved.end()));
    if (!file.empty() && fs::is_regular_file(file, code)) {
      const std::vector<uint8_t> bytes = authoring::ReadFile(file);
      if (json::Equal(left, json::Parse(std::string(bytes.begin(), bytes.end())))) return std::nullopt;
    } else if (const Value* slides = left.Find("slides"); !slides || slides->array.empty()) {
      return std::nullopt;  // an untitled scene with nothing in it
    }
  } catch (const std::exception&) {
    return std::nullopt;  // an autosave cut short by the crash is of no use
  }
  return autosave;
}

// Runs as a command, so the scene counts as unsaved and undo brings back the one before. The
// scene's file stays the same, and the recovered paths are read against its folder, so the scene
// that the autosave belongs to has to be loaded first.
void SceneModel::Recover(const fs::path& autosave) {
  const std::vector<uint8_t> bytes = authoring::ReadFile(autosave);
  Value scene = json::Parse(std::string(bytes.begin(), bytes.end()));
  if (scene.kind != Value::Kind::Object) throw std::runtime_error(autosave.string() + ": not a scene");
  Command("Recover", [&] { scene_ = std::move(scene); });
}

}  // namespace vellumine::maker
