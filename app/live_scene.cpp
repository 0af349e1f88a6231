// Playing a JSON scene directly, and following its saves: the scene is built in memory as
// vellumine-pack builds it, every screen loads that document, and a save rebuilds it with the
// slide on screen kept. Commands come from standard input and, in the test window, from keys.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <random>

#include "app/application.h"
#include "authoring/scene_json.h"
#include "host/process_memory.h"
#include "objects/random.h"
#include "platform/window/messages.h"
#include "slideshow/missing_items.h"

namespace vellumine {


SceneDocument CMoireScreensaver::LoadDocument(DS_DocResManager* previous) {
  if (photoOptions) return LoadPhotos();
  if (scenePath.empty()) return documentPath.empty() ? LoadSceneDocument() : LoadSceneDocument(documentPath);
  // A host program hears of the first build too.
  if (watchScene && !commands_) commands_ = std::make_unique<authoring::LineReader>(STDIN_FILENO);
  if (!sceneSourceSet_) {
    // Modules are looked for beside the scene, as beside a document built from it.
    std::error_code code;
    std::filesystem::path folder = std::filesystem::absolute(scenePath, code).parent_path();
    SetDocumentSource(folder.empty() ? std::string(".") : folder.string(), nullptr);
    sceneSourceSet_ = true;
  }
  if (!sceneDocument_ && sceneError_.empty()) {
    // Every screen plays the same build; a run that does not follow saves fails as a
    // document that does not load.
    if (!BuildScene() && !watchScene) throw std::runtime_error(sceneError_);
    // What reading the scene drew of the random numbers is not the show's: it starts as a
    // built document's does.
    RandomSeed(kInitialRandomSeed);
  }
  if (!sceneDocument_) return {};
  return LoadSceneDocument(std::span<const uint8_t>(*sceneDocument_), previous);
}

SceneDocument CMoireScreensaver::LoadPhotos() {
  if (!photos_) {
    // Photos are kept no larger than the screen needs.
    const BackBufferSize bb = CurrentBackBufferSize();
    photos_ = std::make_unique<PhotoShow>(*photoOptions, bb.width ? bb.width : 1920, bb.height ? bb.height : 1080,
                                          std::random_device()());
  }
  SceneDocument document = photos_->MakeDocument(size_t(currentSlot - slots.data()));
  if (!document.root) {
    // Shown on every screen, said once.
    sceneError_ = photos_->Failure();
    if (!loadFailureReported) std::fprintf(stderr, "vellumine: %s\n", sceneError_.c_str());
    loadFailureReported = true;
  }
  return document;
}

void CMoireScreensaver::InstallDocument(SceneSlot& slot, SceneDocument document, size_t slide,
                                        std::optional<float> elapsed) {
  slot.resourceManager = std::move(document.manager);
  slot.root = std::move(document.root);
  ++loads;
  RunLog("document loaded for screen device %d (load %d)", int(&slot - slots.data()), loads);
  {
    // What the slides cannot draw is said once, with the object it belongs to.
    static MissingItemReporter reporter;
    ObservedLoad observed(CurrentLoadObserver ? CurrentLoadObserver : &reporter);
    reporter.BuildingSlides(&slot.root->slides);
    for (auto& built : slot.root->slides) built->BuildRenderObjects();
    reporter.BuildingSlides(nullptr);
  }
  CurrentDocResManager = slot.resourceManager.get();
  for (auto& item : slot.root->musicItems) PrepareMusicFile(*item);
  slot.root->SetStretchAll(ReadStretchSetting() != 0);
  if (slide >= slot.root->slides.size() && loads == 1 && reportStartSlide)
    std::fprintf(stderr, "vellumine: --slide %zu: the show has %zu slides; it starts at the first\n", slide + 1,
                 slot.root->slides.size());
  slot.root->StartFrom(slide, elapsed);
  slot.drawnStill.reset();
}

bool CMoireScreensaver::BuildScene() {
  if (!importCache_) importCache_ = std::make_unique<authoring::ImportCache>();
  std::set<std::filesystem::path> files;
  bool built = false;
  try {
    authoring::BuiltScene scene = authoring::BuildScene(scenePath, importCache_.get(), &files);
    for (const std::string& warning : scene.warnings) std::fprintf(stderr, "vellumine: warning: %s\n", warning.c_str());
    sceneDocument_ = std::make_shared<const std::vector<uint8_t>>(std::move(scene.document));
    sceneError_.clear();
    built = true;
  } catch (const std::exception& error) {
    sceneError_ = error.what();
    if (sceneError_.empty()) sceneError_ = "the scene does not build";
  }
  if (watchScene) {
    if (!watch_) {
      watch_ = std::make_unique<authoring::FileWatch>();
      std::string why;
      if (!watch_->Usable(&why)) std::fprintf(stderr, "vellumine: --watch: cannot follow saves: %s\n", why.c_str());
    }
    // Even a scene that does not build names the files whose next save may mend it.
    if (files.empty()) files.insert(std::filesystem::absolute(scenePath));
    watch_->Watch(files);
    if (!built) {
      std::fprintf(stderr, "vellumine: %s\n", sceneError_.c_str());
      Answer("error " + sceneError_);
    }
  }
  // The clock holds while the error shows; every screen draws again.
  SetPaused(paused_);
  for (ScreenDevice& screen : screens) screen.mustDraw = true;
  return built;
}

void CMoireScreensaver::ReloadSlots(size_t slide, std::optional<float> elapsed) {
  if (!scenePath.empty() && !sceneDocument_) return;
  startSlide = slide;
  startElapsed_ = elapsed;
  for (size_t i = 0; i < screens.size(); ++i) {
    if (!screens[i].device || !screens[i].resourcesRestored) continue;
    ActivateUnit(i);
    SceneSlot& slot = *currentSlot;
    if (!slot.root) {
      // Nothing loaded yet (the scene did not build until now): loaded as at the start.
      RestoreDeviceResources();
      screens[i].mustDraw = true;
      continue;
    }
    try {
      SceneDocument document = LoadDocument(slot.resourceManager.get());
      if (!document.root) continue;
      // The last load goes once the new one has taken what it could of it.
      std::unique_ptr<DS_SlideShow_Light> oldRoot = std::move(slot.root);
      std::unique_ptr<DS_DocResManager> oldManager = std::move(slot.resourceManager);
      const size_t nextMusic = slot.music.next;
      InstallDocument(slot, std::move(document), slide, elapsed);
      CurrentDocResManager = oldManager.get();
      oldRoot.reset();
      oldManager.reset();
      CurrentDocResManager = slot.resourceManager.get();
      // The music playing goes on; the list it continues with is the new one.
      slot.music.items = &slot.root->musicItems;
      slot.music.next = slot.root->musicItems.empty() ? 0 : nextMusic % slot.root->musicItems.size();
    } catch (const std::exception& error) {
      // A build that reads back never fails here but for the device; say it and keep the last.
      sceneError_ = error.what();
      std::fprintf(stderr, "vellumine: %s\n", sceneError_.c_str());
    }
    screens[i].mustDraw = true;
  }
  GiveFreeMemoryBack();
}

float CMoireScreensaver::SceneTime() const { return clockHeld_ ? pausedAt_ : applicationTime - clockOffset_; }

void CMoireScreensaver::SetPaused(bool paused) {
  paused_ = paused;
  const bool hold = paused_ || !sceneError_.empty();
  if (hold == clockHeld_) return;
  if (hold) {
    pausedAt_ = applicationTime - clockOffset_;
  } else {
    clockOffset_ = applicationTime - pausedAt_;
  }
  clockHeld_ = hold;
}

size_t CMoireScreensaver::SlideCount() const {
  size_t count = 0;
  for (const SceneSlot& slot : slots)
    if (slot.root) count = std::max(count, slot.root->slides.size());
  return count;
}

std::pair<size_t, float> CMoireScreensaver::ShownSlide() const {
  for (const SceneSlot& slot : slots) {
    if (!slot.root) continue;
    const auto& slides = slot.root->slides;
    if (!slot.root->currentSlide) {
      // Not started yet: where it will start.
      if (startSlide >= slides.size() || !slides[startSlide]) return {0, 0.0f};
      return {startSlide, startElapsed_ ? *startElapsed_ : float(slides[startSlide]->fadeInTime.value)};
    }
    for (size_t i = 0; i < slides.size(); ++i)
      if (slides[i].Get() == slot.root->currentSlide.Get()) return {i, SceneTime() - slot.root->slideStartTime};
  }
  return {startSlide, 0.0f};
}

void CMoireScreensaver::Answer(const std::string& line) {
  if (!commands_) return;
  // One line, whatever the text holds.
  std::string shown = line;
  for (char& c : shown)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stdout, "%s\n", shown.c_str());
  std::fflush(stdout);
}

void CMoireScreensaver::AnswerSlide() {
  const SceneSlot* shown = nullptr;
  for (const SceneSlot& slot : slots)
    if (slot.root && !slot.root->slides.empty()) {
      shown = &slot;
      break;
    }
  if (!shown) return;
  auto [index, elapsed] = ShownSlide();
  const auto& slides = shown->root->slides;
  if (index >= slides.size() || !slides[index]) return;
  answeredSlide_ = index;
  Answer(authoring::SlideStatusLine(index, slides.size(), ToUtf8(slides[index]->name.value), std::max(0.0f, elapsed),
                                    paused_));
}

void CMoireScreensaver::RunCommand(const authoring::PlayerCommand& command) {
  using Kind = authoring::PlayerCommand::Kind;
  auto [index, elapsed] = ShownSlide();
  const size_t count = SlideCount();
  switch (command.kind) {
    case Kind::Pause:
    case Kind::Play:
      SetPaused(command.kind == Kind::Pause);
      break;
    case Kind::Reload:
      if (!scenePath.empty() && BuildScene()) ReloadSlots(index, elapsed);
      break;
    case Kind::Slide: {
      const size_t wanted = size_t(command.number) - 1;
      if (count != 0 && wanted >= count) {
        std::string error = "error there is no slide ";
        error += std::to_string(wanted + 1);
        error += "; the show has ";
        error += std::to_string(count);
        Answer(error);
        return;
      }
      // A slide gone to starts as --slide starts it: at once, its objects new.
      if (sceneDocument_) ReloadSlots(wanted, std::nullopt);
      break;
    }
    case Kind::Time:
      if (sceneDocument_) ReloadSlots(index, float(command.number));
      break;
  }
  if (!sceneError_.empty() && command.kind == Kind::Reload) return;  // answered with the error
  AnswerSlide();
}

HRESULT CMoireScreensaver::AdvanceFrame() {
  if (!watchScene || scenePath.empty()) return D3D_OK;
  if (!commands_) commands_ = std::make_unique<authoring::LineReader>(STDIN_FILENO);
  for (const std::string& line : commands_->ReadLines()) {
    std::string error;
    if (auto command = authoring::ParsePlayerCommand(line, error)) {
      RunCommand(*command);
    } else if (!error.empty()) {
      Answer("error " + error);
    }
  }
  if (watch_ && watch_->Changed()) {
    auto [index, elapsed] = ShownSlide();
    const bool hadDocument = sceneDocument_ != nullptr;
    if (BuildScene()) {
      // The first good build starts the show as at the start.
      if (hadDocument) {
        ReloadSlots(index, elapsed);
      } else {
        ReloadSlots(startSlide, std::nullopt);
      }
      AnswerSlide();
    }
  }
  // The show went on to another slide by itself.
  if (commands_ && sceneError_.empty()) {
    auto [index, elapsed] = ShownSlide();
    if (index != answeredSlide_ && sceneDocument_) AnswerSlide();
  }
  return D3D_OK;
}

int64_t CMoireScreensaver::HandleMessage(HWND window, uint32_t message, uint64_t wParam, int64_t lParam) {
  // Following a scene in the test window, keys step through it; otherwise the test window
  // ignores them.
  if (message == WM_KEYDOWN && runMode == RunMode::TestWindow && watchScene && !scenePath.empty()) {
    auto [index, elapsed] = ShownSlide();
    const size_t count = SlideCount();
    switch (SDL_Keycode(wParam)) {
      case SDLK_LEFT:
        if (count) RunCommand({authoring::PlayerCommand::Kind::Slide, double((index + count - 1) % count + 1)});
        return 0;
      case SDLK_RIGHT:
        if (count) RunCommand({authoring::PlayerCommand::Kind::Slide, double((index + 1) % count + 1)});
        return 0;
      case SDLK_SPACE:
        RunCommand({paused_ ? authoring::PlayerCommand::Kind::Play : authoring::PlayerCommand::Kind::Pause, 0});
        return 0;
      case SDLK_r:
        if (count) RunCommand({authoring::PlayerCommand::Kind::Slide, double(index + 1)});
        return 0;
      default:
        break;
    }
  }
  return CD3DScreensaver::HandleMessage(window, message, wParam, lParam);
}

}  // namespace vellumine
