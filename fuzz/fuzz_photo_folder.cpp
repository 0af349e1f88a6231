// Arbitrary bytes as the two files that name a person's picture folder: up to the first NUL
// byte ~/.xscreensaver (imageDirectory), after it user-dirs.dirs (XDG_PICTURES_DIR). Whatever
// they hold, the photo show gets a folder's name, never an empty one.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/photo_folder.h"

namespace fs = std::filesystem;

namespace {

fs::path home;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  home = fs::path("/dev/shm") / ("vellumine-fuzz-photo-folder-" + std::to_string(getpid()));
  fs::create_directories(home / "config");
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t split = bytes.find('\0');
  std::ofstream(home / ".xscreensaver", std::ios::binary | std::ios::trunc) << bytes.substr(0, split);
  std::ofstream(home / "config/user-dirs.dirs", std::ios::binary | std::ios::trunc)
      << (split == std::string::npos ? std::string() : bytes.substr(split + 1));
  if (vellumine::DefaultPhotoFolder(home.string(), (home / "config").string()).empty()) std::abort();
  return 0;
}
