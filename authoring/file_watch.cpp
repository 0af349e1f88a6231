#include "authoring/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace vellumine::authoring {

namespace {

constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                             IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

fs::path Normal(const fs::path& path) {
  std::error_code code;
  fs::path absolute = fs::absolute(path, code);
  return (code ? path : absolute).lexically_normal();
}

}  // namespace

FileWatch::FileWatch() {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) error_ = errno;
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileWatch::Usable(std::string* why) const {
  if (fd_ >= 0) return true;
  if (why) *why = std::strerror(error_);
  return false;
}

void FileWatch::Watch(const std::set<fs::path>& files) {
  if (fd_ < 0) return;
  for (const auto& [descriptor, folder] : watchedFolders_) inotify_rm_watch(fd_, descriptor);
  watchedFolders_.clear();
  files_.clear();
  folders_.clear();
  std::set<fs::path> watched;
  for (const fs::path& given : files) {
    const fs::path file = Normal(given);
    std::error_code code;
    if (fs::is_directory(file, code)) {
      folders_.insert(file);
      watched.insert(file);
    } else {
      files_.insert(file);
    }
    // The file's own folder: a save by rename replaces the file, and a watch on the file
    // itself would follow the old one.
    if (file.has_parent_path()) watched.insert(file.parent_path());
  }
  for (const fs::path& folder : watched) {
    int descriptor = inotify_add_watch(fd_, folder.c_str(), kEvents | IN_ONLYDIR);
    // A folder that is not there (yet) is not watched; the files the scene names in it
    // cannot be read either, and a save of the scene itself reads them again.
    if (descriptor >= 0) watchedFolders_[descriptor] = folder;
  }
  Drain();
  pending_ = false;
}

void FileWatch::Drain() {
  if (fd_ < 0) return;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length <= 0) break;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: take it as a change.
        pending_ = true;
        lastEvent_ = Clock::now();
        continue;
      }
      auto folder = watchedFolders_.find(event->wd);
      if (folder == watchedFolders_.end()) continue;
      bool relevant = folders_.count(folder->second) != 0;
      if (!relevant && event->len > 0) {
        const fs::path changed = folder->second / fs::path(std::string(event->name));
        relevant = files_.count(changed) != 0 || folders_.count(changed) != 0;
      }
      if (relevant) {
        pending_ = true;
        lastEvent_ = Clock::now();
      }
    }
  }
}

bool FileWatch::Changed(std::chrono::milliseconds settle) {
  Drain();
  if (!pending_ || Clock::now() - lastEvent_ < settle) return false;
  pending_ = false;
  return true;
}

}  // namespace vellumine::authoring
