// The gallery: scenes of the demo installed as screensavers of their own, each a document in
// share/vellumine/gallery that the player plays by name (`vellumine --gallery koi-pond`), or
// when it is started as `vellumine-koi-pond`, the hack's name that links to it.
#pragma once

#include <string>
#include <vector>

namespace vellumine {

// The folders the gallery's documents are looked for in, first first: beside the player's
// install (a staged or moved one too), the build tree's, the configured prefix's.
std::vector<std::string> GalleryFolders();

// The document of the gallery scene `name`, or empty when there is none. A name is the file's
// name without ".vsd": letters, digits and dashes.
std::string GalleryDocument(const std::string& name);

// The names of the gallery's scenes, sorted, each once.
std::vector<std::string> GalleryNames();

// The gallery scene a program named "vellumine-NAME" plays: NAME when such a scene exists.
std::string GalleryOfProgram(const std::string& programName);

}  // namespace vellumine
