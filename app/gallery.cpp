/*
 * Finds gallery documents by name in a short list of folders. Lookup and listing use the same name
 * test and folder list, and a program name counts only if the lookup finds its document. Nothing
 * is cached, so each call searches the disk again.
 */
#include "app/gallery.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "document/resource_table.h"

namespace fs = std::filesystem;

namespace vellumine {

namespace {

// With no dot or slash allowed, a name joined to a folder cannot lead out of it.
bool IsGalleryName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

std::vector<std::string> GalleryFolders() {
  const std::string here = ExecutableDirectory();
  return {here + "/../share/vellumine/gallery", here + "/../gallery", std::string(VELLUMINE_DATA_DIR) + "/gallery"};
}

std::string GalleryDocument(const std::string& name) {
  if (!IsGalleryName(name)) return {};
  for (const std::string& folder : GalleryFolders()) {
    std::error_code code;
    const fs::path file = fs::path(folder) / (name + ".vsd");
    // The first folder that has the file wins; with the error code, a missing folder is passed
    // over without throwing.
    if (fs::is_regular_file(file, code)) return file.lexically_normal().string();
  }
  return {};
}

std::vector<std::string> GalleryNames() {
  std::set<std::string> names;
  for (const std::string& folder : GalleryFolders()) {
    std::error_code code;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
      const fs::path& file = it->path();
      if (file.extension() == ".vsd" && IsGalleryName(file.stem().string()) && it->is_regular_file(code))
        names.insert(file.stem().string());
    }
  }
  return {names.begin(), names.end()};
}

std::string GalleryOfProgram(const std::string& programName) {
  const std::string prefix = "vellumine-";
  if (programName.rfind(prefix, 0) != 0) return {};
  // "vellumine-koi-pond" leaves "koi-pond"; a bare "vellumine-" leaves an empty name, which the
  // lookup refuses.
  const std::string name = programName.substr(prefix.size());
  return GalleryDocument(name).empty() ? std::string() : name;
}

}  // namespace vellumine
