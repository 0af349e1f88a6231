// Photos from a folder, shown without a scene: every screen plays a small in-memory show of a
// few photo slides whose pictures are replaced as the show moves on, so memory stays the same
// however many photos the folder holds. A thread of its own lists the folder, reads the next
// few photos, turns them upright and decodes them; the screens only make their textures.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/d3dx9/image.h"
#include "slideshow/document_load.h"

namespace vellumine {

struct PhotoOptions {
  enum class Overlay { None, Snow, Fireflies, Rain, Leaves };
  std::string folder;         // empty: DefaultPhotoFolder()
  unsigned seconds = 10;      // a photo shows this long, its crossfade in included
  bool fill = true;           // cover the screen (cropping) rather than fit with bars
  bool motion = true;         // slow pan and zoom
  Overlay overlay = Overlay::None;
};

inline constexpr unsigned kLongestPhotoTime = 3600;

// One long option of --photos (--photos-time, --photos-fit, --photos-motion, --photos-overlay)
// and its value: false, with the message, for a value it does not take. An option it does not
// know is not its business (false, error left empty).
bool ParsePhotoOption(const std::string& option, const std::string& value, PhotoOptions& options,
                      std::string& error);

// A photo as the screens take it: upright, no larger than they need, 32-bit texels.
struct Photo {
  std::string path;
  d3dx::Image image;  // A8R8G8B8 or X8R8G8B8, one level
};

// Lists the folder, picks the order and decodes ahead, on a thread of its own. Photo k of the
// show is the same for every screen.
class PhotoFeed {
 public:
  // Photos larger than they need to be to cover (fill) or fit into width x height are scaled
  // down to that, their shape kept.
  PhotoFeed(std::string folder, uint32_t width, uint32_t height, bool fill, uint64_t seed);
  ~PhotoFeed();
  PhotoFeed(const PhotoFeed&) = delete;
  PhotoFeed& operator=(const PhotoFeed&) = delete;

  // Photo k of the show (from 0). With wait, waits for it to be decoded; without, none when
  // it is not yet. None, too, once the folder proved to hold no photo that decodes (Failure()).
  // Asking for k lets the photos before k - 1 go and the ones after it be decoded.
  std::shared_ptr<const Photo> At(size_t k, bool wait);
  // Why there is nothing to show (the folder is missing, or holds no picture that decodes);
  // empty while there is, or may yet be.
  std::string Failure();

 private:
  void Run();

  std::string folder_;
  uint32_t width_, height_;
  bool fill_;
  uint64_t seed_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<const Photo>> ready_;  // photos first_ .. first_ + size - 1
  size_t first_ = 0;
  size_t wanted_ = 0;  // the latest photo asked for
  std::string failure_;
  bool stopping_ = false;
  // An SDL thread: SDL frees the error text a failed decode leaves only for its own threads.
  SDL_Thread* thread_ = nullptr;
};

// The photo show of every screen: its documents and the pictures of their slides.
class PhotoShow {
 public:
  // width x height: the screen the photos are decoded for (the first one).
  PhotoShow(PhotoOptions options, uint32_t width, uint32_t height, uint64_t seed);
  ~PhotoShow();

  // A screen's show, made on its device (current): the first photo on its first slide.
  // No root when there is nothing to show (Failure()).
  SceneDocument MakeDocument(size_t screen);
  // Before a screen's frame: the slide that comes next gets the photo after the one on screen.
  // It is waited for only when the slide is about to come in.
  void BeforeFrame(size_t screen, DS_SlideShow_Light& root, DS_DocResManager& manager, float time);
  std::string Failure();
  const PhotoOptions& Options() const { return options_; }

  // The slides of a show; three, so the slide that gets the next photo is never on screen.
  static constexpr size_t kRing = 3;

 private:
  struct Screen {
    std::array<std::optional<size_t>, kRing> shows{};  // the photo each slide holds
    size_t current = 0;                                // the slide on screen
    size_t latest = 0;                                 // the latest photo it has shown
    std::array<bool, kRing> overlaid{};                // its overlay made for its photo
  };
  // Puts photo k on slide `slot` of the screen's show; `built`: the slide's layer has its
  // device objects and takes the new picture at once.
  void Place(Screen& screen, DS_SlideShow_Light& root, DS_DocResManager& manager, size_t slot, size_t k,
             const Photo& photo, bool built);

  // Every slide of the screen with a photo and no overlay for it gets its overlay.
  void GiveOverlays(Screen& screen, DS_SlideShow_Light& root);
  // The height of the reference screen, in the current screen's shape.
  static float ReferenceHeight();
  // A new render object of the overlay for a picture of width x height picture pixels, shown
  // on a screen whose shape is the reference's.
  DS_ABObj* MakeOverlay(float width, float height, float referenceHeight) const;

  PhotoOptions options_;
  PhotoFeed feed_;
  // The overlay's population, as the demo the player carries has it, and the pictures it names.
  std::unique_ptr<DS_ABObj_Constructor> overlay_;
  std::vector<StoredBlobsEntry> overlayPictures_;
  std::array<Screen, 10> screens_{};
};

}  // namespace vellumine
