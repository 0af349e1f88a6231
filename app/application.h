// The application: one scene slot per screen device, each with its own copy of the
// document, driven through the host's per-device hooks; settings, dialogs and music.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/music.h"
#include "app/photo_show.h"
#include "app/render_costs.h"
#include "app/settings.h"
#include "authoring/file_watch.h"
#include "authoring/player_commands.h"
#include "authoring/scene_import.h"
#include "host/statistics_overlay.h"
#include "slideshow/document_load.h"
#include "host/screensaver.h"

namespace vellumine {

struct SceneSlot {
  std::unique_ptr<DS_SlideShow_Light> root;
  std::unique_ptr<DS_DocResManager> resourceManager;
  MusicCursor music;
  // The still frame last drawn on this slot's screen, if it was one.
  std::optional<DS_SlideShow_Light::StillFrameKey> drawnStill;
  // The back buffer the current slide was laid out for.
  UINT layoutWidth = 0, layoutHeight = 0;
  StatisticsOverlay statistics;
  MessageOverlay message;
  int loadDrawn = 0;  // the load whose first frame was drawn last
};

class CMoireScreensaver : public CD3DScreensaver {
 public:
  CMoireScreensaver();
  ~CMoireScreensaver() override;

  void ShowConfiguration() override;
  void LoadSettings() override;
  bool WantsSoftwareRenderer() override;
  void OnUnitActivated(int index) override;
  HRESULT AcceptDevice(const D3DCAPS9& caps, DWORD behaviour, D3DFORMAT format) override;
  HRESULT RestoreDeviceResources() override;
  HRESULT DrawUnit() override;
  HRESULT ReleaseDeviceResources() override;
  HRESULT DestroyDeviceResources() override;
  HRESULT Cleanup() override;
  void CreateMediaGraph(std::function<void()> notify) override;
  long FetchMediaEvent() override;
  void OnMediaEvent(long code) override;
  void ShowStatistics(bool on) override;
  std::vector<ClassCost> MeasureClassCosts(uint64_t frames) override;
  HRESULT AdvanceFrame() override;
  // Every screen's scene loaded again (a scene from its last build) to start at `slide`,
  // `elapsed` seconds in (by default shown at once), pictures on the device kept.
  void ReloadSlots(size_t slide, std::optional<float> elapsed);
  int64_t HandleMessage(HWND window, uint32_t message, uint64_t wParam, int64_t lParam) override;

  // The screens of the display settings dialog, from the survey and the adapters' choices.
  DisplaySettings CollectDisplaySettings() const;
  void ApplyDisplaySettings(const DisplaySettings& settings);

  std::array<SceneSlot, 10> slots;
  SceneSlot* currentSlot = nullptr;
  // A document file to play instead of the one the executable carries.
  std::string documentPath;
  // A scene in JSON to play instead, built in memory as vellumine-pack builds it.
  std::string scenePath;
  // With scenePath: follow its saves and take commands on standard input (keys in the test
  // window); a save that does not build is shown over the last good frame.
  bool watchScene = false;
  // Set: the show is the photos of a folder (photo_show.h), in place of a document.
  std::optional<PhotoOptions> photoOptions;
  // The slide the show starts at (0-based); one past the last is said once (reportStartSlide)
  // and starts at the first.
  size_t startSlide = 0;
  bool reportStartSlide = true;
  // Number of document loads so far, for the run's log.
  int loads = 0;
  bool loadFailureReported = false;
  // False: frames update the scene and draw without pixels (a render's steps between the
  // frames it writes), leaving the device's states as a drawn frame does.
  bool drawFrames = true;

 private:
  // The document of a slot: the scene as last built, the file given, or the one carried.
  SceneDocument LoadDocument(DS_DocResManager* previous);
  // The photo show of the current slot; none, with the reason kept to be shown, when the folder
  // has nothing to show.
  SceneDocument LoadPhotos();
  // Makes a loaded document the slot's, its slides built and the show set to start at
  // `slide`, `elapsed` seconds in (by default shown at once).
  void InstallDocument(SceneSlot& slot, SceneDocument document, size_t slide, std::optional<float> elapsed);
  // Builds the scene again; false, with the error kept to be shown, when it does not build.
  bool BuildScene();
  // The show's clock: the application's, less the time spent paused.
  float SceneTime() const;
  void SetPaused(bool paused);
  // How many slides the show has (0 before a load).
  size_t SlideCount() const;
  // The slide on the first screen and how far into it the show is.
  std::pair<size_t, float> ShownSlide() const;
  void RunCommand(const authoring::PlayerCommand& command);
  // One line on standard output for a host program (with --watch).
  void Answer(const std::string& line);
  void AnswerSlide();

  // The per-screen choices as stored, read before the survey.
  std::vector<StoredScreenChoice> storedChoices_;
  RenderObjectCosts objectCosts_;

  // The scene given with scenePath: its last good build, the error of a later one.
  std::shared_ptr<const std::vector<uint8_t>> sceneDocument_;
  std::string sceneError_;
  bool sceneSourceSet_ = false;
  std::unique_ptr<authoring::ImportCache> importCache_;
  std::unique_ptr<authoring::FileWatch> watch_;
  std::unique_ptr<authoring::LineReader> commands_;
  std::unique_ptr<PhotoShow> photos_;
  bool paused_ = false;       // by the person (Space, pause)
  float pausedAt_ = 0;        // the scene time the clock holds while paused or failed
  float clockOffset_ = 0;     // application time not counted
  bool clockHeld_ = false;
  size_t answeredSlide_ = size_t(-1);
  std::optional<float> startElapsed_;  // where in startSlide the show starts
};

// The application of this process.
extern CMoireScreensaver* TheApplication;

// VELLUMINE_LOG=1 prints what the run does, one line each, for tests, benchmarks and curious
// users.
void RunLog(const char* format, int a, int b = 0);

}  // namespace vellumine
