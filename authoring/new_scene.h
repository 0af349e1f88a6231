// A starting scene made from pictures: what `vellumine-pack new` writes and the maker starts
// from.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vellumine::authoring {

// The pictures that `given` names, in order: a picture file as it is, a folder as the
// picture files in it sorted by name (hidden ones left out). Throws std::runtime_error for
// a path that is neither, or a folder without pictures.
std::vector<std::filesystem::path> PicturesOf(const std::vector<std::filesystem::path>& given);

// How a starting scene shows its pictures.
enum class SceneStyle {
  Plain,   // each picture still, fading through black, as a new slide does
  Photos,  // a photo show: each picture covers the screen, slowly pans and zooms, and
           // crossfades into the next
};

// Throws std::invalid_argument for a name that is not "plain" or "photos".
SceneStyle ParseSceneStyle(const std::string& name);

// The JSON of a scene with one slide per picture, named after its file, with a new slide's
// times; each picture's path is written relative to the folder of sceneFile.
std::string StartingScene(const std::vector<std::filesystem::path>& pictures, const std::filesystem::path& sceneFile,
                          SceneStyle style = SceneStyle::Plain);

}  // namespace vellumine::authoring
