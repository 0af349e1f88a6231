#include "app/photo_folder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace vellumine {

namespace fs = std::filesystem;

namespace {

std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(uint8_t(text[begin]))) ++begin;
  while (end > begin && std::isspace(uint8_t(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// imageDirectory: from XScreenSaver's settings file, "~" expanded; empty when it names none
// (or a web address, which only XScreenSaver's own grabber reads).
std::string XScreenSaverFolder(const std::string& home) {
  std::ifstream in(fs::path(home) / ".xscreensaver");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "imageDirectory:";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = Trimmed(line.substr(key.size()));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty() || value.find("://") != std::string::npos) return {};
    if (value == "~") return home;
    if (value.rfind("~/", 0) == 0) return (fs::path(home) / value.substr(2)).string();
    return value;
  }
  return {};
}

// XDG_PICTURES_DIR="$HOME/Pictures" from user-dirs.dirs; empty when it names none, or names
// the home folder itself (which is how the file says the folder is not wanted).
std::string XdgPicturesFolder(const std::string& home, const std::string& configHome) {
  const fs::path config = configHome.empty() ? fs::path(home) / ".config" : fs::path(configHome);
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    line = Trimmed(line);
    const std::string key = "XDG_PICTURES_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      value = home + value.substr(5);
    } else if (value.empty() || value.front() != '/') {
      return {};  // the file's only two forms
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    std::string ownHome = home;
    while (ownHome.size() > 1 && ownHome.back() == '/') ownHome.pop_back();
    return value == ownHome ? std::string() : value;
  }
  return {};
}

}  // namespace

std::string DefaultPhotoFolder(const std::string& home, const std::string& xdgConfigHome) {
  // A folder that is named but gone still counts: the show then says it is missing, which
  // tells the person more than another folder's photos would.
  if (std::string folder = XScreenSaverFolder(home); !folder.empty()) return folder;
  if (std::string folder = XdgPicturesFolder(home, xdgConfigHome); !folder.empty()) return folder;
  return (fs::path(home) / "Pictures").string();
}

std::string DefaultPhotoFolder() {
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return DefaultPhotoFolder(home ? home : "", config ? config : "");
}

bool IsPictureFileName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = char(std::tolower(uint8_t(c)));
  static const char* const kExtensions[] = {"jpg", "jpeg", "jpe", "jfif", "png", "bmp", "tga", "gif",
                                            "tif", "tiff", "webp", "dds"};
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](const char* known) { return extension == known; });
}

bool WalkPhotoFolder(const fs::path& folder, const std::function<bool(const std::string&)>& found, std::string* why) {
  std::error_code code;
  if (!fs::is_directory(folder, code)) {
    if (why) *why = fs::exists(folder, code) ? "it is not a folder" : "it does not exist";
    return false;
  }
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, code);
  if (code) {
    if (why) *why = code.message();
    return false;
  }
  // The entries' types come from the folder listing itself: nothing is statted but links.
  for (const fs::recursive_directory_iterator end; it != end; it.increment(code)) {
    if (code) {
      // A folder below that cannot be read is left out; the walk goes on after it.
      code.clear();
      continue;
    }
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name.front() == '.') {
      if (entry.is_directory(code)) it.disable_recursion_pending();
      continue;
    }
    if (!IsPictureFileName(name)) continue;
    if (!entry.is_regular_file(code)) continue;
    if (!found(entry.path().string())) return true;
  }
  return true;
}

PhotoListing::PhotoListing(fs::path folder) {
  thread_ = std::thread([this, folder = std::move(folder)] {
    std::string why;
    // Handed over in small batches: the first picture is wanted at once, the rest soon.
    const bool read = WalkPhotoFolder(folder, [this](const std::string& path) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return false;
      found_.push_back(path);
      changed_.notify_all();
      return true;
    }, &why);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read) failure_ = why;
    done_ = true;
    changed_.notify_all();
  });
}

PhotoListing::~PhotoListing() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  thread_.join();
}

bool PhotoListing::Take(std::vector<std::string>& found) {
  std::lock_guard<std::mutex> lock(mutex_);
  found.insert(found.end(), std::make_move_iterator(found_.begin()), std::make_move_iterator(found_.end()));
  found_.clear();
  return done_;
}

void PhotoListing::Wait(std::chrono::milliseconds longest) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, longest, [this] { return done_ || !found_.empty(); });
}

std::string PhotoListing::Failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

PhotoOrder::PhotoOrder(uint64_t seed) : random_(seed) {}

void PhotoOrder::Add(const std::string& path) {
  if (!known_.insert(path).second) return;
  usable_.push_back(path);
  pool_.push_back(path);
}

void PhotoOrder::Drop(const std::string& path) {
  known_.insert(path);
  usable_.erase(std::remove(usable_.begin(), usable_.end(), path), usable_.end());
  pool_.erase(std::remove(pool_.begin(), pool_.end(), path), pool_.end());
  // What showed last is the photo before it.
  if (last_ == path) last_ = beforeLast_;
}

std::optional<std::string> PhotoOrder::Next() {
  if (pool_.empty()) {
    if (!listingDone_ || usable_.empty()) return std::nullopt;
    pool_ = usable_;
    ++rounds_;
  }
  size_t pick = std::uniform_int_distribution<size_t>(0, pool_.size() - 1)(random_);
  // The same photo twice in a row only when it is the only one.
  if (pool_[pick] == last_ && pool_.size() > 1) pick = (pick + 1) % pool_.size();
  std::string path = std::move(pool_[pick]);
  pool_[pick] = std::move(pool_.back());
  pool_.pop_back();
  beforeLast_ = std::move(last_);
  last_ = path;
  return path;
}

}  // namespace vellumine
