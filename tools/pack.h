// vellumine-pack: builds documents and player executables from JSON scenes, and turns
// documents back into scenes. It works on the stored form: every stored value is read and
// written back as it stands, never through the player's loaded model.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "authoring/new_scene.h"
#include "authoring/scene_json.h"
#include "document/layout_json.h"
#include "slideshow/document_load.h"

namespace vellumine::pack {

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
// Pictures named by path are stored within limits (authoring::PreparePicture).
int Build(const std::filesystem::path& scene, const std::filesystem::path& output, bool executable,
          const std::filesystem::path& player = {}, authoring::PictureLimits limits = {});
// Refuses a folder that holds a scene.json already unless force.
int Dump(const std::filesystem::path& input, const std::filesystem::path& directory,
         JsonFields fields = JsonFields::Changed, bool force = false);
int Info(const std::filesystem::path& input);
// A Linux player carrying the document that input holds (a Windows screensaver, a player, a
// document), byte for byte.
int Convert(const std::filesystem::path& input, const std::filesystem::path& output,
            const std::filesystem::path& player = {});

// Prints the scene format's JSON Schema, or writes it to output; with reference "markdown" or
// "man", the field reference instead.
int Schema(const std::filesystem::path& output, const std::string& reference = {});
// Writes a starting scene with one slide per picture (folders give their pictures); refuses
// an existing scene unless force.
int NewScene(const std::vector<std::string>& pictures, const std::filesystem::path& output, bool force,
             authoring::SceneStyle style = authoring::SceneStyle::Plain);

// A player executable: `player`'s code and table with `document` as its scene, every item of
// the shared module common_res.dll found beside `player` (or in the data folder), and `own`
// items where those leave room. Throws when the module cannot be found.
std::vector<uint8_t> MakePlayer(const std::filesystem::path& player, std::vector<uint8_t> document,
                                const ResourceEntries& own);

// The player executable that --exe copies: `given` when not empty, else the one beside this
// program, else the install's. Throws when there is none.
std::filesystem::path PlayerPath(const std::filesystem::path& given = {});

}  // namespace vellumine::pack
