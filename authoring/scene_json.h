// Scenes in their JSON form, for every program that reads or writes them: the player plays a
// scene directly, vellumine-pack builds and dumps documents, the maker edits them.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "authoring/scene_import.h"
#include "document/layout_json.h"
#include "slideshow/document_load.h"

namespace vellumine::authoring {

// A file's bytes; throws std::runtime_error naming the file and the system's reason.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// The JSON form of a whole document: the header, the root's fields and "resources". By
// default an item lists only what differs from a new instance of its class.
std::string SceneToJson(SceneDocument& document, BlobSink* sink, JsonFields fields = JsonFields::Changed);
// Reads the JSON form. Files of the stored form come from source; files named by path
// (pictures, sequences, music, meshes) from importer, which may be null.
// With warnings, what builds but will not draw is said there (a sprite population without a
// texture).
SceneDocument SceneFromJson(const std::string& text, const std::string& fileName, BlobSource* source,
                            SceneImporter* importer = nullptr, std::vector<std::string>* warnings = nullptr);

// Reads SCENE.json (files relative to its folder) into a document.
SceneDocument LoadSceneFile(const std::filesystem::path& scene, std::vector<std::string>* warnings = nullptr);

// A scene read for the player: its document in the stored form, as `vellumine-pack build`
// writes it.
struct BuiltScene {
  std::vector<uint8_t> document;
  std::vector<std::string> warnings;
};
// Throws what LoadSceneFile throws. With cache, unchanged files are not read again. files,
// when given, receives the scene file and every file it names, also when it throws: what a
// change of must build it again. Pictures named by path are scaled down to fit limits.
BuiltScene BuildScene(const std::filesystem::path& scene, ImportCache* cache = nullptr,
                      std::set<std::filesystem::path>* files = nullptr, PictureLimits limits = {});

}  // namespace vellumine::authoring
