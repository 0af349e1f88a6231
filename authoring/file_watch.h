// Following a scene's saves: the folders of the scene and of every file it names are watched
// through inotify, so a save that replaces a file by a rename (as most editors save) is seen
// as well as one that writes it in place.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace vellumine::authoring {

class FileWatch {
 public:
  using Clock = std::chrono::steady_clock;

  FileWatch();
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // False, with the system's reason, when inotify is not available.
  bool Usable(std::string* why = nullptr) const;
  // Watches these files (and folders: a change of anything inside one counts) from now on,
  // in place of what was watched before.
  void Watch(const std::set<std::filesystem::path>& files);
  // Without waiting: true once the watched files changed and then were left alone for
  // `settle` (an editor's save is several writes and renames); reading it clears it.
  bool Changed(std::chrono::milliseconds settle = std::chrono::milliseconds(60));
  // The descriptor to wait on with poll(2); -1 when not usable.
  int Descriptor() const { return fd_; }

 private:
  void Drain();

  int fd_ = -1;
  int error_ = 0;
  std::set<std::filesystem::path> files_;    // absolute, lexically normal
  std::set<std::filesystem::path> folders_;  // watched as a whole
  std::map<int, std::filesystem::path> watchedFolders_;  // by watch descriptor
  bool pending_ = false;
  Clock::time_point lastEvent_{};
};

}  // namespace vellumine::authoring
