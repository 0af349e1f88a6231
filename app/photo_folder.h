// The pictures of a photo folder: where the folder is by default, the walk that finds its
// pictures (lazily, on a thread of its own, so that a folder of thousands shows its first
// photo at once), and the order they show in.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vellumine {

// The picture folder a person has named: XScreenSaver's (imageDirectory in ~/.xscreensaver,
// "~" expanded), else the XDG pictures folder (XDG_PICTURES_DIR in user-dirs.dirs under
// xdgConfigHome, or home/.config when that is empty), else home/Pictures.
std::string DefaultPhotoFolder(const std::string& home, const std::string& xdgConfigHome);
// The same for this process's HOME and XDG_CONFIG_HOME.
std::string DefaultPhotoFolder();

// Whether a file name ends as a picture the player reads (JPEG, PNG, BMP, TGA, GIF, TIFF,
// WebP, DDS; in either case).
bool IsPictureFileName(const std::string& name);

// Walks the folder and every folder below it, calling found for each picture file by its name
// (hidden files and folders, those whose names start with a dot, are left out; links to folders
// are not followed). found returns false to stop the walk. Returns false, with the reason, when
// the folder itself cannot be read.
bool WalkPhotoFolder(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& found,
                     std::string* why = nullptr);

// WalkPhotoFolder on a thread of its own, handing over what it found so far.
class PhotoListing {
 public:
  explicit PhotoListing(std::filesystem::path folder);
  ~PhotoListing();
  PhotoListing(const PhotoListing&) = delete;
  PhotoListing& operator=(const PhotoListing&) = delete;

  // Moves the paths found since the last call into found; true once the walk is over and
  // everything it found was handed over.
  bool Take(std::vector<std::string>& found);
  // Waits until there is something to take or the walk is over (or the time is up).
  void Wait(std::chrono::milliseconds longest);
  // The reason the folder could not be read, once the walk is over; empty when it could.
  std::string Failure();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> found_;
  bool done_ = false;
  bool stopping_ = false;
  std::string failure_;
  std::thread thread_;
};

// The order photos show in: at random, none again until every one known has shown (a round),
// then a new round over all of them. Paths that join during a round (the folder is still being
// listed) show in it.
class PhotoOrder {
 public:
  explicit PhotoOrder(uint64_t seed);

  // A path not known before; it shows in the current round.
  void Add(const std::string& path);
  // The listing of this round is over: once its paths have shown, a new round begins.
  void SetListingDone(bool done) { listingDone_ = done; }
  // A path that cannot be shown (gone, unreadable, broken): never picked again.
  void Drop(const std::string& path);

  // The next path; none while the round's paths have all shown and its listing goes on, or
  // when no usable path is known. A new round starts here when the last one is over, and then
  // RoundsStarted() counts it; its first path is not the one shown last, when there are others.
  std::optional<std::string> Next();
  size_t RoundsStarted() const { return rounds_; }
  size_t Usable() const { return usable_.size(); }

 private:
  std::mt19937_64 random_;
  std::set<std::string> known_;     // every path met, dropped ones too
  std::vector<std::string> usable_;  // known and not dropped
  std::vector<std::string> pool_;    // still to show in this round
  std::string last_, beforeLast_;  // the paths given last
  bool listingDone_ = false;
  size_t rounds_ = 1;
};

}  // namespace vellumine
