// vellumine-pack: builds documents and player executables from JSON scenes, and turns
// documents back into scenes. It works on the stored form: every stored value is read and
// written back as it stands, never through the player's loaded model.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "slideshow/document_load.h"
#include "document/layout_json.h"
#include "tools/scene_import.h"

namespace vellumine::pack {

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

// A failure to write the output (not a fault of the input).
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes bytes to path through a temporary file in the same folder and a rename, so that
// a failure leaves no output behind.
void WriteFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, bool executable);

// Commands; each returns the process exit status and prints its errors to stderr.
// With executable, the player copied is `player`, or when empty the one PlayerPath finds.
int Build(const std::filesystem::path& scene, const std::filesystem::path& output, bool executable,
          const std::filesystem::path& player = {});
// Refuses a folder that holds a scene.json already unless force.
int Dump(const std::filesystem::path& input, const std::filesystem::path& directory,
         JsonFields fields = JsonFields::Changed, bool force = false);
int Info(const std::filesystem::path& input);
// A Linux player carrying the document that input holds (a Windows screensaver, a player, a
// document), byte for byte.
int Convert(const std::filesystem::path& input, const std::filesystem::path& output,
            const std::filesystem::path& player = {});

// A player executable: `player`'s code and table with `document` as its scene, every item of
// the shared module common_res.dll found beside `player` (or in the data folder), and `own`
// items where those leave room. Throws when the module cannot be found.
std::vector<uint8_t> MakePlayer(const std::filesystem::path& player, std::vector<uint8_t> document,
                                const ResourceEntries& own);

// The player executable that --exe copies: `given` when not empty, else the one beside this
// program, else the install's. Throws when there is none.
std::filesystem::path PlayerPath(const std::filesystem::path& given = {});

}  // namespace vellumine::pack
