// The application: one scene slot per screen device, each with its own copy of the
// document, driven through the host's per-device hooks; settings, dialogs and music.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "app/music.h"
#include "app/render_costs.h"
#include "app/settings.h"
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

  // The screens of the display settings dialog, from the survey and the adapters' choices.
  DisplaySettings CollectDisplaySettings() const;
  void ApplyDisplaySettings(const DisplaySettings& settings);

  std::array<SceneSlot, 10> slots;
  SceneSlot* currentSlot = nullptr;
  // A document file to play instead of the one the executable carries.
  std::string documentPath;
  // Number of document loads so far, for the run's log.
  int loads = 0;
  bool loadFailureReported = false;
  // False: frames update the scene and draw nothing (a render's steps between the frames it
  // writes; no layer's frame depends on the one drawn before).
  bool drawFrames = true;

 private:
  // The per-screen choices as stored, read before the survey.
  std::vector<StoredScreenChoice> storedChoices_;
  RenderObjectCosts objectCosts_;
};

// The application of this process.
extern CMoireScreensaver* TheApplication;

}  // namespace vellumine
