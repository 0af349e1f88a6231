#include "app/photo_show.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "app/photo_folder.h"
#include "authoring/picture_orientation.h"
#include "authoring/picture_prepare.h"
#include "document/current.h"
#include "document/doc_res_manager.h"
#include "document/ds_types.h"
#include "document/file_read.h"
#include "document/resource_table.h"
#include "layers/pan_zoom.h"
#include "objects/flow.h"
#include "objects/ghost.h"
#include "objects/rain.h"
#include "objects3d/leaf_array.h"
#include "platform/d3dx9/picture.h"
#include "slideshow/photo_slide.h"

namespace vellumine {

namespace {

// Photos decoded beyond the latest one asked for.
constexpr size_t kDecodedAhead = 2;
// The first photo is picked from this many listed, or from what the listing found this soon.
constexpr size_t kFirstPickFrom = 500;
constexpr int kFirstPickWait = 100;  // milliseconds
// A slide about to come in waits for its photo this long before its end at the latest.
constexpr float kWaitBefore = 1.0f;

bool ParseOnOff(const std::string& option, const std::string& value, bool& out, std::string& error) {
  if (value != "on" && value != "off") {
    error = option + " " + value + ": on or off";
    return false;
  }
  out = value == "on";
  return true;
}

// The width of the picture space a photo is laid out in, whatever its own size: a screen of
// this width, in the screen's shape, shows it filled or fitted. Overlay populations are sized
// for it (as the demo's, for its pictures of this width).
constexpr float kReferenceWidth = 1920.0f;

// The photo at path, upright, in 32-bit texels, no larger than it needs to be to cover (fill)
// or fit into width x height; none, with the reason, when it cannot be shown.
std::shared_ptr<Photo> ReadPhoto(const std::string& path, uint32_t width, uint32_t height, bool fill,
                                 std::string& why) {
  std::vector<uint8_t> bytes;
  errno = 0;
  if (!ReadRegularFile(path, d3dx::kPictureMaxFileBytes, bytes)) {
    why = errno ? std::strerror(errno) : "it cannot be read";
    return nullptr;
  }
  d3dx::Image image;
  d3dx::PictureInfo info;
  std::string error;
  if (!d3dx::DecodePicture(bytes.data(), bytes.size(), image, info, &error) || image.Empty()) {
    why = error.empty() ? "it does not decode" : error;
    return nullptr;
  }
  if (!d3dx::PictureIsWhole(bytes.data(), bytes.size(), &why)) return nullptr;
  // Turned as its EXIF orientation says, the way the importer stores a photo upright.
  const std::optional<authoring::OrientationTag> tag = authoring::FileOrientation(bytes, info.fileFormat);
  if (tag && tag->value != 1) {
    std::vector<uint8_t> upright = authoring::PreparePicture(bytes, image, {});
    d3dx::Image turned;
    if (upright != bytes && d3dx::DecodePicture(upright.data(), upright.size(), turned, info, nullptr) &&
        !turned.Empty())
      image = std::move(turned);
  }
  if (image.format != d3dx::PixelFormat::A8R8G8B8 && image.format != d3dx::PixelFormat::X8R8G8B8) {
    d3dx::Image converted;
    if (!d3dx::ConvertToA8R8G8B8(image, converted) || converted.Empty()) {
      why = "its texels are not a picture's";
      return nullptr;
    }
    image = std::move(converted);
  }
  image.levels.resize(1);
  const double w = image.Width(), h = image.Height();
  const double scale = fill ? std::max(width / w, height / h) : std::min(width / w, height / h);
  uint32_t toWidth = image.Width(), toHeight = image.Height();
  if (scale < 1) {
    toWidth = uint32_t(std::max(1.0, std::round(w * scale)));
    toHeight = uint32_t(std::max(1.0, std::round(h * scale)));
  }
  // No side beyond what every device takes.
  std::tie(toWidth, toHeight) = authoring::FitInside(toWidth, toHeight, 8192, 8192);
  if (toWidth != image.Width() || toHeight != image.Height()) {
    const bool alpha = image.format == d3dx::PixelFormat::A8R8G8B8;
    authoring::Raster raster{image.Width(), image.Height(), 4, std::move(image.levels[0].bytes)};
    authoring::Raster scaled = authoring::ScaledDown(raster, toWidth, toHeight, alpha);
    image.levels[0] = {scaled.width, scaled.height, std::move(scaled.pixels)};
  }
  auto photo = std::make_shared<Photo>();
  photo->path = path;
  photo->image = std::move(image);
  return photo;
}

}  // namespace

bool ParsePhotoOption(const std::string& option, const std::string& value, PhotoOptions& options, std::string& error) {
  error.clear();
  if (option == "--photos-time") {
    char* end = nullptr;
    errno = 0;
    const long seconds = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || !std::isdigit(uint8_t(value[0])) || *end != '\0' || errno != 0 || seconds < 1 ||
        seconds > long(kLongestPhotoTime)) {
      error = "--photos-time " + value + ": give the seconds a photo shows, 1 to " + std::to_string(kLongestPhotoTime);
      return false;
    }
    options.seconds = unsigned(seconds);
    return true;
  }
  if (option == "--photos-fit") {
    if (value != "fill" && value != "fit") {
      error = "--photos-fit " + value + ": fill (cover the screen) or fit (the whole photo, with bars)";
      return false;
    }
    options.fill = value == "fill";
    return true;
  }
  if (option == "--photos-motion") return ParseOnOff(option, value, options.motion, error);
  if (option == "--photos-overlay") {
    using Overlay = PhotoOptions::Overlay;
    static const std::pair<const char*, Overlay> kOverlays[] = {{"none", Overlay::None},
                                                                {"snow", Overlay::Snow},
                                                                {"fireflies", Overlay::Fireflies},
                                                                {"rain", Overlay::Rain},
                                                                {"leaves", Overlay::Leaves}};
    for (const auto& [name, overlay] : kOverlays)
      if (value == name) {
        options.overlay = overlay;
        return true;
      }
    error = "--photos-overlay " + value + ": snow, fireflies, rain, leaves or none";
    return false;
  }
  return false;
}

// ---- PhotoFeed ----

PhotoFeed::PhotoFeed(std::string folder, uint32_t width, uint32_t height, bool fill, uint64_t seed)
    : folder_(std::move(folder)), width_(width), height_(height), fill_(fill), seed_(seed) {
  // The image library is set up once, before a thread decodes with it.
  d3dx::InitialiseImageLibrary();
  thread_ = SDL_CreateThread(
      [](void* feed) {
        static_cast<PhotoFeed*>(feed)->Run();
        return 0;
      },
      "photos", this);
  if (!thread_) {
    failure_ = std::string("--photos: cannot start reading photos: ") + SDL_GetError();
  }
}

PhotoFeed::~PhotoFeed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_) SDL_WaitThread(thread_, nullptr);
}

void PhotoFeed::Run() {
  PhotoOrder order(seed_);
  auto listing = std::make_unique<PhotoListing>(folder_);
  std::string folderFailure;
  size_t rounds = order.RoundsStarted();
  size_t produced = 0;
  std::vector<std::string> found;
  // The first photo is picked from more than the first file listed, so that a show does not
  // start with the same photo every time: from the whole folder, or from the first few hundred
  // of a large one, as long as that takes no time to speak of.
  const auto firstPick = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstPickWait);
  while (listing && order.Usable() < kFirstPickFrom && std::chrono::steady_clock::now() < firstPick) {
    const bool done = listing->Take(found);
    for (const std::string& path : found) order.Add(path);
    found.clear();
    if (done) break;
    listing->Wait(std::chrono::milliseconds(10));
  }
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || produced <= wanted_ + kDecodedAhead; });
      if (stopping_) return;
    }
    if (listing) {
      const bool done = listing->Take(found);
      for (const std::string& path : found) order.Add(path);
      found.clear();
      if (done) {
        folderFailure = listing->Failure();
        listing.reset();
      }
      order.SetListingDone(done);
    }
    std::optional<std::string> path = order.Next();
    if (order.RoundsStarted() != rounds) {
      // Each round lists the folder again, so photos added meanwhile join it.
      rounds = order.RoundsStarted();
      listing = std::make_unique<PhotoListing>(folder_);
      order.SetListingDone(false);
    }
    if (!path) {
      if (listing) {
        listing->Wait(std::chrono::milliseconds(100));
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      failure_ = !folderFailure.empty() ? "--photos: the folder " + folder_ + " cannot be shown: " + folderFailure
                                        : "--photos: the folder " + folder_ +
                                              " holds no picture that can be shown (JPEG, PNG, WebP, TIFF, GIF, "
                                              "BMP, TGA or DDS, in it or in a folder below)";
      changed_.notify_all();
      changed_.wait(lock, [&] { return stopping_; });
      return;
    }
    std::string why;
    std::shared_ptr<Photo> photo = ReadPhoto(*path, width_, height_, fill_, why);
    if (!photo) {
      std::fprintf(stderr, "vellumine: %s: skipped: %s\n", path->c_str(), why.c_str());
      order.Drop(*path);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(std::move(photo));
    ++produced;
    changed_.notify_all();
  }
}

std::shared_ptr<const Photo> PhotoFeed::At(size_t k, bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (k > wanted_) {
    wanted_ = k;
    changed_.notify_all();
  }
  // Nobody asks for a photo before k - 1 again: the screens show the same one.
  while (!ready_.empty() && first_ + 1 < k) {
    ready_.pop_front();
    ++first_;
  }
  auto held = [&] { return k >= first_ && k < first_ + ready_.size(); };
  if (wait) changed_.wait(lock, [&] { return held() || !failure_.empty() || stopping_; });
  return held() ? ready_[k - first_] : nullptr;
}

std::string PhotoFeed::Failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

// ---- PhotoShow ----

namespace {

// Photos are decoded this much larger than the screen when the view zooms into them.
constexpr double kZoomRoom = 1.15;

uint32_t Enlarged(uint32_t side, bool motion) {
  return uint32_t(std::clamp(double(side) * (motion ? kZoomRoom : 1.0), 64.0, 8192.0));
}

// The overlay's population in the demo document the player carries: the first of its kind, with
// the stored pictures it names. None when the player carries another document.
std::unique_ptr<DS_ABObj_Constructor> CarriedPopulation(PhotoOptions::Overlay kind, std::vector<StoredBlobsEntry>& pictures) {
  const ResourceTable* table = ExecutableResources();
  const auto bytes = table ? table->Find(kDocumentResourceType, kDocumentResourceId) : std::span<const uint8_t>();
  if (bytes.empty()) return nullptr;
  SceneDocument demo;
  try {
    demo = ReadSceneDocument(bytes);
  } catch (const std::exception&) {
    return nullptr;
  }
  auto wanted = [kind](DS_ABObj_Constructor* c) {
    using Overlay = PhotoOptions::Overlay;
    switch (kind) {
      case Overlay::Snow: return dynamic_cast<DS_FlowConstructor*>(c) && !dynamic_cast<DS_RainConstructor*>(c);
      case Overlay::Rain: return dynamic_cast<DS_RainConstructor*>(c) != nullptr;
      case Overlay::Fireflies: return dynamic_cast<DS_GhostConstructor*>(c) != nullptr;
      case Overlay::Leaves: return dynamic_cast<DS_3D_in_2D_array_Constructor*>(c) != nullptr;
      case Overlay::None: break;
    }
    return false;
  };
  for (auto& slide : demo.root->slides)
    for (auto& constructor : slide->constructors)
      if (constructor && wanted(constructor.get())) {
        if (auto* sprite = dynamic_cast<DS_BaseSpriteProp*>(constructor.get()))
          for (const StoredBlobsEntry& entry : demo.manager->storedImages)
            if (entry.key == sprite->texture.Key() || entry.key == sprite->maskTexture.Key()) pictures.push_back(entry);
        return std::move(constructor);
      }
  return nullptr;
}

const char* OverlayName(PhotoOptions::Overlay kind) {
  using Overlay = PhotoOptions::Overlay;
  return kind == Overlay::Snow ? "snow" : kind == Overlay::Rain ? "rain" : kind == Overlay::Fireflies ? "fireflies"
                                                                                                       : "leaves";
}

}  // namespace

PhotoShow::PhotoShow(PhotoOptions options, uint32_t width, uint32_t height, uint64_t seed)
    : options_(options),
      feed_(options.folder.empty() ? DefaultPhotoFolder() : options.folder, Enlarged(width, options.motion),
            Enlarged(height, options.motion), options.fill, seed) {
  if (options_.overlay == PhotoOptions::Overlay::None) return;
  overlay_ = CarriedPopulation(options_.overlay, overlayPictures_);
  if (!overlay_)
    std::fprintf(stderr, "vellumine: --photos-overlay %s: this player carries no such population; the photos show "
                         "without it\n", OverlayName(options_.overlay));
}

PhotoShow::~PhotoShow() = default;

DS_ABObj* PhotoShow::MakeOverlay(float width, float height, float referenceHeight) const {
  if (!overlay_ || width <= 0 || height <= 0) return nullptr;
  // Of a filled photo the screen shows the middle; of a fitted one all of it.
  const float shownWidth = std::min(width, kReferenceWidth), shownHeight = std::min(height, referenceHeight);
  const float shownArea = shownWidth * shownHeight, referenceArea = kReferenceWidth * referenceHeight;
  std::unique_ptr<DS_ABObj_Constructor> copy;
  if (auto* sprite = dynamic_cast<const DS_BaseSpriteProp*>(overlay_.get())) {
    std::unique_ptr<DS_BaseSpriteProp> population(sprite->Clone());
    // As many sprites over the part shown as the demo has over a whole picture of its own.
    population->count = uint32_t(std::max(1.0f, std::round(float(population->count.value) * shownArea / referenceArea)));
    population->relLeft = (1 - shownWidth / width) / 2;
    population->relRight = 1 - population->relLeft;
    population->relTop = (1 - shownHeight / height) / 2;
    population->relBottom = 1 - population->relTop;
    if (dynamic_cast<DS_GhostConstructor*>(population.get())) {
      // The demo's fireflies keep to a meadow; over a photo they roam all of it, a few more.
      population->count = uint32_t(std::round(float(population->count.value) * 1.5f));
    }
    copy = std::move(population);
  } else if (auto* leaves = dynamic_cast<const DS_3D_in_2D_array_Constructor*>(overlay_.get())) {
    std::unique_ptr<DS_3D_in_2D_array_Constructor> fall(CloneOf(*leaves));
    // The leaves travel over the whole picture: as many as keep the part shown as full.
    fall->count = uint32_t(std::max(1.0f, std::round(float(fall->count.value) * width * height / referenceArea)));
    copy = std::move(fall);
  }
  return copy ? copy->CreateRenderObject() : nullptr;
}

std::string PhotoShow::Failure() { return feed_.Failure(); }

SceneDocument PhotoShow::MakeDocument(size_t screen) {
  // A screen that comes (back) later starts at the photo the others show.
  size_t first = 0;
  for (const Screen& other : screens_) first = std::max(first, other.latest);
  std::shared_ptr<const Photo> photo = feed_.At(first, true);
  if (!photo) return {};

  SceneDocument document;
  document.manager = std::make_unique<DS_DocResManager>();
  document.manager->storedImages = overlayPictures_;
  document.manager->LoadStoredTables(DS_DocResManager::kVersion);
  CurrentDocResManager = document.manager.get();
  document.root = std::make_unique<DS_SlideShow_Light>();
  // A photo's time is its crossfade in and its showing; it fades out under the next one.
  const unsigned crossfade = options_.seconds >= 4 ? 2 : options_.seconds >= 2 ? 1 : 0;
  for (size_t i = 0; i < kRing; ++i) {
    auto* slide = new VL_Slide;
    slide->transition = VL_Slide::kCrossfade;
    slide->fit = options_.fill ? VL_Slide::kFill : VL_Slide::kFit;
    slide->fadeInTime = crossfade;
    slide->showTime = options_.seconds - crossfade;
    slide->fadeOutTime = 0;
    slide->name.value = u"photo";
    DS_2D_Light* light = options_.motion ? new VL_PanZoomLight : new DS_2D_Light;
    light->picture.name.clear();  // none until a photo is placed
    light->picture.timeStamp = 0;
    slide->light = CountedRef<DS_2D_Light>(light);
    document.root->slides.emplace_back(slide);
  }
  Screen& state = screens_[screen];
  state = {};
  Place(state, *document.root, *document.manager, 0, first, *photo, false);
  if (std::shared_ptr<const Photo> next = feed_.At(first + 1, false))
    Place(state, *document.root, *document.manager, 1, first + 1, *next, false);
  return document;
}

void PhotoShow::Place(Screen& screen, DS_SlideShow_Light& root, DS_DocResManager& manager, size_t slot, size_t k,
                      const Photo& photo, bool built) {
  DS_2D_Light* light = root.slides[slot] ? root.slides[slot]->light.Get() : nullptr;
  IDirect3DDevice9* device = CurrentDevice;
  if (!light || !device) return;
  const d3dx::ImageLevel& level = photo.image.levels[0];
  ComPtr<IDirect3DTexture9> texture;
  const D3DFORMAT format = photo.image.format == d3dx::PixelFormat::A8R8G8B8 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  D3DLOCKED_RECT locked;
  if (FAILED(device->CreateTexture(level.width, level.height, 1, 0, format, D3DPOOL_MANAGED, texture.Put())) ||
      !texture || FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
    std::fprintf(stderr, "vellumine: %s: skipped: the screen takes no picture of %u x %u\n", photo.path.c_str(),
                 level.width, level.height);
    screen.shows[slot] = k;  // the slide keeps what it showed
    return;
  }
  const size_t row = size_t(level.width) * 4;
  for (uint32_t y = 0; y < level.height; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), level.bytes.data() + y * row,
                row);
  texture->UnlockRect(0);

  // The picture's size in picture pixels is that of the reference screen it fills or fits,
  // whatever its texels: every photo looks the same to the objects over it.
  const float w = float(level.width), h = float(level.height);
  const float referenceHeight = ReferenceHeight();
  const float scale = options_.fill ? std::max(kReferenceWidth / w, referenceHeight / h)
                                    : std::min(kReferenceWidth / w, referenceHeight / h);
  const FileKey key{u"photo " + FromUtf8(std::to_string(slot)), int64_t(k)};
  ImageEntry& entry = manager.images[key];
  entry.frames = {texture};
  entry.width = unsigned(std::max(1.0f, std::round(w * scale)));
  entry.height = unsigned(std::max(1.0f, std::round(h * scale)));
  entry.aspect = h / w;
  const FileKey old = light->picture.Key();
  light->picture.name = key.name;
  light->picture.timeStamp = key.timeStamp;
  if (auto* moving = dynamic_cast<VL_PanZoomLight*>(light)) {
    // In on one photo, out on the next.
    moving->zoomFrom = k % 2 ? 115.0f : 100.0f;
    moving->zoomTo = k % 2 ? 100.0f : 115.0f;
  }
  if (built) light->OnPictureChanged();
  if (old != key) manager.images.erase(old);
  screen.shows[slot] = k;
  screen.overlaid[slot] = false;
}

float PhotoShow::ReferenceHeight() {
  const BackBufferSize bb = CurrentBackBufferSize();
  return bb.width && bb.height ? kReferenceWidth * float(bb.height) / float(bb.width) : kReferenceWidth * 9 / 16;
}

void PhotoShow::GiveOverlays(Screen& screen, DS_SlideShow_Light& root) {
  if (!overlay_) return;
  for (size_t slot = 0; slot < kRing; ++slot) {
    DS_SlideContainer* slide = root.slides[slot].Get();
    if (screen.overlaid[slot] || !screen.shows[slot] || !slide || !slide->light) continue;
    screen.overlaid[slot] = true;
    // The population is made again for each photo, over its picture as laid out for the screen.
    slide->light->PublishLayout();
    slide->renderObjects.clear();
    const PictureQuadRecord& picture = slide->light->PictureQuad();
    if (DS_ABObj* object = MakeOverlay(float(picture.width), float(picture.height), ReferenceHeight()))
      slide->renderObjects.emplace_back(object);
  }
}

void PhotoShow::BeforeFrame(size_t screenIndex, DS_SlideShow_Light& root, DS_DocResManager& manager, float time) {
  Screen& screen = screens_[screenIndex];
  size_t current = 0;
  for (size_t i = 0; i < root.slides.size() && root.currentSlide; ++i)
    if (root.slides[i].Get() == root.currentSlide.Get()) current = i;
  screen.current = current;
  if (!screen.shows[current]) return;
  GiveOverlays(screen, root);
  // A slide that came in before its photo did (a frame late by more than the wait) shows an
  // earlier photo again: the show still goes on after the latest one.
  screen.latest = std::max(screen.latest, *screen.shows[current]);
  const size_t next = (current + 1) % kRing, k = screen.latest + 1;
  if (screen.shows[next] == k) return;
  bool due = false;
  if (const DS_SlideContainer* shown = root.currentSlide.Get()) {
    const float total = float(shown->fadeInTime.value + shown->showTime.value + shown->fadeOutTime.value);
    due = time - root.slideStartTime > total - kWaitBefore;
  }
  if (std::shared_ptr<const Photo> photo = feed_.At(k, due)) Place(screen, root, manager, next, k, *photo, true);
  GiveOverlays(screen, root);
}

}  // namespace vellumine
