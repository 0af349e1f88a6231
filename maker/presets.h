// What "Add" offers: every class under a friendly name, in groups, each with a preset that
// looks right at once on a photo of any size.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "document/json.h"

namespace vellumine::maker {

struct Preset {
  std::string id;     // "fish"
  std::string group;  // "Animals and particles"
  std::string name;   // "Fish"
  std::string className;
  bool layer = false;  // a full-screen layer: it takes the slide's picture layer's place
};

const std::vector<Preset>& Presets();
const Preset* FindPreset(const std::string& id);
// The groups in the order the menu shows them.
std::vector<std::string> PresetGroups();

// What a preset needs from outside: the slide picture's size, the path the scene writes for
// one of the maker's sprite files ("koi.png", "leaf.x"), and a new GUID in braces (an
// effect's mask, fixed so that two builds give the same document).
struct PresetContext {
  int pictureWidth = 1920;
  int pictureHeight = 1080;
  std::function<std::string(const std::string& file)> sprite;
  std::function<std::u16string()> newGuid;
};

// The object (or, for a layer, the layer's fields beside its class) with sizes and places
// scaled from a 1920 × 1080 picture to the slide's. Throws std::invalid_argument for an
// unknown id.
json::Value MakePreset(const std::string& id, const PresetContext& context);

// The sprite files the presets use, installed with the maker.
const std::vector<std::string>& PresetFiles();

}  // namespace vellumine::maker
