#include "authoring/scene_json.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "authoring/scene_import.h"
#include "document/json.h"
#include "effects/fx_constructor.h"
#include "objects/sprite_prop.h"
#include "platform/guid.h"

namespace fs = std::filesystem;

namespace vellumine::authoring {

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // bad means that the read itself failed part-way; reaching the end of the file does not set it.
  if (file.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

namespace {

json::Value::Member Member(std::string key, json::Value value, int line) {
  // Fields put in by the program get the line of what they belong to, so that an error about them
  // still points into the scene.
  value.line = line;
  return {std::move(key), std::move(value)};
}

// The short forms of a slide: "class" may be left out (a DS_SlideContainer, or a VL_Slide when
// it says how it comes in or fits; its light a DS_2D_Light), and "picture" stands for a light
// that shows that picture.
void ExpandSlideShortForms(json::Value& root, const std::string& fileName) {
  json::Value* slides = nullptr;
  for (auto& [key, value] : root.object)
    if (key == "slides") slides = &value;
  if (!slides || slides->kind != json::Value::Kind::Array) return;
  for (json::Value& slide : slides->array) {
    if (slide.kind != json::Value::Kind::Object) continue;
    auto& members = slide.object;
    if (!slide.Find("class")) {
      const bool photo = slide.Find("transition") || slide.Find("fit");
      members.insert(members.begin(),
                     Member("class", json::Value::MakeString(photo ? u"VL_Slide" : u"DS_SlideContainer"), slide.line));
    }
    for (auto& member : members) {
      if (member.first != "picture") continue;
      if (slide.Find("light"))
        throw SceneFormatError(fileName, member.second.line,
                               "a slide gives its picture either as \"picture\" or inside \"light\", not both");
      json::Value light = json::Value::MakeObject();
      light.line = member.second.line;
      light.object.push_back(Member("class", json::Value::MakeString(u"DS_2D_Light"), light.line));
      light.object.push_back({"picture", std::move(member.second)});
      member = {"light", std::move(light)};
      break;
    }
    for (auto& member : members) {
      json::Value& light = member.second;
      if (member.first == "light" && light.kind == json::Value::Kind::Object && !light.Find("class"))
        light.object.insert(light.object.begin(), Member("class", json::Value::MakeString(u"DS_2D_Light"), light.line));
    }
  }
}

// A slide without a layer could not be written: say which, once its other fields are known
// to be right.
void CheckSlidesHaveLayers(const json::Value& root, const DS_SlideShow_Light& show, const std::string& fileName) {
  const json::Value* slides = root.Find("slides");
  if (!slides || slides->kind != json::Value::Kind::Array) return;
  // Slides of the show and of the tree are paired by index, which leads from an object to its line
  // in the text. Both lengths bound the loop.
  for (size_t i = 0; i < show.slides.size() && i < slides->array.size(); ++i) {
    if (!show.slides[i] || show.slides[i]->light) continue;
    const json::Value* light = slides->array[i].Find("light");
    throw SceneFormatError(fileName, light ? light->line : slides->array[i].line,
                           "field \"light\": a slide needs its picture layer: give \"picture\": \"FILE\" or "
                           "\"light\": {\"picture\": \"FILE\"}");
  }
}

// A sprite population without a picture builds, and draws nothing: worth a word.
void ListSpritesWithoutTexture(const json::Value& root, const DS_SlideShow_Light& show, const std::string& fileName,
                               std::vector<std::string>& warnings) {
  const json::Value* slides = root.Find("slides");
  if (!slides || slides->kind != json::Value::Kind::Array) return;
  for (size_t i = 0; i < show.slides.size() && i < slides->array.size(); ++i) {
    const json::Value* objects = slides->array[i].Find("constructors");
    // A slide's objects are paired with "constructors" by index too; a slide without that list has
    // no lines to point at and is passed over.
    if (!show.slides[i] || !objects || objects->kind != json::Value::Kind::Array) continue;
    const auto& constructors = show.slides[i]->constructors;
    for (size_t j = 0; j < constructors.size() && j < objects->array.size(); ++j) {
      const auto* sprites = dynamic_cast<const DS_BaseSpriteProp*>(constructors[j].get());
      if (!sprites || !sprites->texture.name.empty()) continue;
      warnings.push_back(fileName + ":" + std::to_string(objects->array[j].line) + ": a " +
                         ToUtf8(constructors[j]->StoredClassName()) +
                         " without \"texture\": its sprites have no picture and draw nothing");
    }
  }
}

// An effect's maskId that is not a GUID, or that names none of the scene's masks (worth a word
// only when the scene has masks at all: a document's effects without masks hold GUIDs of their
// own that name nothing), draws the effect unmasked. Warnings, not errors: a document may
// store any text there, and the dump of every document builds.
void CheckEffectMasks(const json::Value& root, const SceneDocument& document, const std::string& fileName,
                      std::vector<std::string>* warnings) {
  const json::Value* slides = root.Find("slides");
  if (!slides || slides->kind != json::Value::Kind::Array) return;
  // Kept as parsed GUIDs, not as text, so two spellings that parse to the same GUID match. A
  // stored text that does not parse adds no mask.
  std::set<GUID> masks;
  for (const auto& stored : document.manager->storedGuidTextures) {
    GUID guid;
    if (GuidFromString(stored.guid, guid)) masks.insert(guid);
  }
  for (size_t i = 0; i < document.root->slides.size() && i < slides->array.size(); ++i) {
    const json::Value* objects = slides->array[i].Find("constructors");
    if (!document.root->slides[i] || !objects || objects->kind != json::Value::Kind::Array) continue;
    const auto& constructors = document.root->slides[i]->constructors;
    for (size_t j = 0; j < constructors.size() && j < objects->array.size(); ++j) {
      const auto* effect = dynamic_cast<const DS_FX_Constructor*>(constructors[j].get());
      const json::Value* given = objects->array[j].Find("maskId");
      // An effect whose maskId the scene leaves out gets no warning, even if its default names no
      // mask.
      if (!effect || !given) continue;
      GUID guid;
      if (!GuidFromString(effect->maskId, guid)) {
        if (warnings)
          warnings->push_back(fileName + ":" + std::to_string(given->line) + ": field \"maskId\": \"" +
                              ToUtf8(effect->maskId) +
                              "\" is not a GUID in braces, such as {5A3E1C20-7B44-4C1D-9E2F-1A2B3C4D5E60} (uuidgen "
                              "makes one): the effect draws unmasked");
        // Outside the test for warnings: guid holds no parsed value here, so the lookup below must
        // not be reached either way.
        continue;
      }
      if (warnings && !masks.empty() && !masks.count(guid))
        warnings->push_back(fileName + ":" + std::to_string(given->line) + ": field \"maskId\": " +
                            ToUtf8(effect->maskId) +
                            " names no mask of the resources' storedGuidTextures: the effect draws unmasked");
    }
  }
}

}  // namespace

std::string SceneToJson(SceneDocument& document, BlobSink* sink, JsonFields fields) {
  JsonOut out(sink, fields);
  out.String("header", document.header);
  DS_SlideShow_Light freshRoot;
  out.ItemFields(*document.root, freshRoot);
  out.Object("resources", [&] {
    DS_DocResManager freshManager;
    out.ItemFields(*document.manager, freshManager);
  });
  json::Value& root = out.Root();
  // Relies on "resources" being the last member written: a field written after it would be the one
  // tested and removed instead.
  if (fields == JsonFields::Changed && root.object.back().second.object.empty()) root.object.pop_back();  // no resources
  return json::Write(root);
}

SceneDocument SceneFromJson(const std::string& text, const std::string& fileName, BlobSource* source,
                            SceneImporter* importer, std::vector<std::string>* warnings) {
  json::Value root;
  try {
    root = json::Parse(text);
  } catch (const json::ParseError& e) {
    throw SceneFormatError(fileName, e.line, e.what());
  }
  if (root.kind != json::Value::Kind::Object) throw SceneFormatError(fileName, root.line, "a scene is a JSON object");
  // "$schema" is for editors: it names the schema a scene follows.
  if (const json::Value* schema = root.Find("$schema")) {
    // Tested before the removal below, because erase_if leaves schema dangling. With the field
    // gone, no reader has to know it.
    if (schema->kind != json::Value::Kind::String)
      throw SceneFormatError(fileName, schema->line, "field \"$schema\": expected the schema's address as a string");
    std::erase_if(root.object, [](const json::Value::Member& member) { return member.first == "$schema"; });
  }
  // Must come before JsonIn, so that the objects only have to read the long form.
  ExpandSlideShortForms(root, fileName);
  SceneDocument document;
  document.root = std::make_unique<DS_SlideShow_Light>();
  document.manager = std::make_unique<DS_DocResManager>();
  JsonIn in(root, fileName, source, importer);
  in.String("header", document.header);
  document.root->ReadJson(in);
  CheckSlidesHaveLayers(root, *document.root, fileName);
  in.Object("resources", [&] { document.manager->ReadJson(in); });
  // Comes after the resources, because the masks are looked up in the manager.
  CheckEffectMasks(root, document, fileName, warnings);
  if (warnings) ListSpritesWithoutTexture(root, *document.root, fileName, *warnings);
  in.CheckAllUsed();
  // By now the manager holds the entries that the scene lists itself, which AddTo needs to spot a
  // key given twice with different content.
  if (importer) importer->AddTo(*document.manager, fileName);
  return document;
}

namespace {

SceneDocument ReadScene(const fs::path& scene, ImportCache* cache, std::vector<std::string>* warnings,
                        std::set<fs::path>* files, PictureLimits limits = {}) {
  std::error_code code;
  if (files) files->insert(fs::absolute(scene, code));
  if (fs::is_directory(scene, code)) throw std::runtime_error(scene.string() + " is a folder, not a scene file");
  if (fs::exists(scene, code) && !fs::is_regular_file(scene, code))
    throw std::runtime_error(scene.string() + " is not a file");
  std::vector<uint8_t> bytes = ReadFile(scene);
  // Editors on some systems start UTF-8 files with a byte-order mark.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes.erase(bytes.begin(), bytes.begin() + 3);
  // A reproducible build gives the GUIDs that new items make for themselves (an effect's mask,
  // a lake's bump) from the scene's text and the time it is built as, not at random.
  std::optional<SeededGuids> guids;
  if (std::optional<int64_t> epoch = SourceDateEpoch()) {
    uint64_t seed = 0xCBF29CE484222325ull ^ uint64_t(*epoch);
    for (uint8_t byte : bytes) seed = (seed ^ byte) * 0x100000001B3ull;  // FNV-1a
    guids.emplace(seed);
  }
  SceneImporter importer(scene.parent_path().empty() ? fs::path(".") : scene.parent_path(), cache, limits);
  try {
    SceneDocument document =
        SceneFromJson(std::string(bytes.begin(), bytes.end()), scene.string(), &importer, &importer, warnings);
    if (warnings) warnings->insert(warnings->end(), importer.Warnings().begin(), importer.Warnings().end());
    if (files) files->insert(importer.FilesRead().begin(), importer.FilesRead().end());
    return document;
  } catch (...) {
    // A scene that does not build still names the files whose next save may mend it.
    if (files) files->insert(importer.FilesRead().begin(), importer.FilesRead().end());
    throw;
  }
}

}  // namespace

// Reads the scene's files afresh, since there is no cache, and reports no list of them.
SceneDocument LoadSceneFile(const fs::path& scene, std::vector<std::string>* warnings) {
  return ReadScene(scene, nullptr, warnings, nullptr);
}

BuiltScene BuildScene(const fs::path& scene, ImportCache* cache, std::set<fs::path>* files, PictureLimits limits) {
  BuiltScene built;
  std::set<fs::path> read;
  SceneDocument document;
  try {
    document = ReadScene(scene, cache, &built.warnings, &read, limits);
  } catch (...) {
    if (files) *files = read;
    throw;
  }
  if (files) *files = read;
  if (document.root->slides.empty()) built.warnings.push_back(scene.string() + " has no slides; the player will show nothing");
  built.document = WriteSceneDocument(document);
  if (cache) {
    std::set<fs::path> used;
    for (const fs::path& file : read) used.insert(fs::absolute(file));
    cache->KeepOnly(used);
  }
  return built;
}

}  // namespace vellumine::authoring
