#include "app/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "app/dialogs.h"
#include "host/process_memory.h"
#include "host/strings.h"
#include "objects/geometry.h"
#include "platform/d3d9/gl_device.h"
#include "platform/gtk_dialogs/gtk_dialogs.h"

namespace vellumine {

CMoireScreensaver* TheApplication = nullptr;

void RunLog(const char* format, int a, int b) {
  static const bool enabled = std::getenv("VELLUMINE_LOG") != nullptr;
  if (!enabled) return;
  std::fprintf(stderr, "vellumine: ");
  std::fprintf(stderr, format, a, b);
  std::fprintf(stderr, "\n");
}

namespace {

// Runs the configuration mode's dialogs until the process is asked to terminate (SIGTERM,
// SIGINT): then every open dialog ends as Cancel ends it, so nothing is stored, and no
// further one opens. The signals reach the dialogs through GTK's main loop.
class EndOnTermination : public DialogRunner {
 public:
  explicit EndOnTermination(DialogRunner& runner) : runner_(runner) {
    for (int signal : {SIGTERM, SIGINT}) sources_.push_back(g_unix_signal_add(signal, &OnSignal, this));
  }
  ~EndOnTermination() override {
    for (guint source : sources_) g_source_remove(source);
  }
  EndOnTermination(const EndOnTermination&) = delete;
  EndOnTermination& operator=(const EndOnTermination&) = delete;

  int RunModal(Dialog& dialog, DialogProcedure& procedure) override {
    if (ended_) return IDCANCEL;
    open_.push_back(&dialog);
    int result = runner_.RunModal(dialog, procedure);
    open_.pop_back();
    return ended_ ? IDCANCEL : result;
  }
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override {
    if (!ended_) runner_.ShowMessage(text, caption, icon);
  }
  bool OpenWebAddress(std::string_view address) override { return !ended_ && runner_.OpenWebAddress(address); }

 private:
  static gboolean OnSignal(gpointer data) {
    auto* self = static_cast<EndOnTermination*>(data);
    self->ended_ = true;
    for (Dialog* dialog : self->open_) dialog->End(IDCANCEL);
    // A message box runs a loop of its own.
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
      if (GTK_IS_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
  }

  DialogRunner& runner_;
  std::vector<guint> sources_;
  std::vector<Dialog*> open_;
  bool ended_ = false;
};

}  // namespace

CMoireScreensaver::CMoireScreensaver() {
  TheApplication = this;
  registryPath = std::string(kSettingsKeyPath);
  title = LoadString(1000);
  useDepthBuffer = true;
}

CMoireScreensaver::~CMoireScreensaver() {
  if (TheApplication == this) TheApplication = nullptr;
  if (CurrentRenderCostMeter == &objectCosts_) CurrentRenderCostMeter = nullptr;
}

void CMoireScreensaver::ShowStatistics(bool on) {
  CD3DScreensaver::ShowStatistics(on);
  // Without the overlay nothing measures the render objects.
  CurrentRenderCostMeter = on ? &objectCosts_ : nullptr;
}

std::vector<ClassCost> CMoireScreensaver::MeasureClassCosts(uint64_t frames) { return objectCosts_.EndPeriod(frames); }

DisplaySettings CMoireScreensaver::CollectDisplaySettings() const {
  DisplaySettings settings;
  settings.reverseOrder = reverseOrder;
  settings.oneScreenOnly = oneScreenOnly;
  for (const MonitorEntry& monitor : monitors) {
    ScreenEntry screen;
    screen.name = monitor.adapterDescription;
    screen.attached = monitor.monitor != nullptr;
    if (monitor.adapterIndex >= 0 && size_t(monitor.adapterIndex) < adapters.size()) {
      const AdapterEntry& adapter = *adapters[monitor.adapterIndex];
      screen.hasAdapter = true;
      std::memcpy(screen.adapterId.data(), &adapter.identifier.DeviceIdentifier, 16);
      screen.hasHardware = adapter.hasHardware;
      screen.hardwareUsable = adapter.hardwareUsable;
      screen.hasSoftware = adapter.hasSoftware;
      screen.softwareUsable = adapter.softwareUsable;
      size_t kind = adapter.chosenKind < adapter.kinds.size() ? adapter.chosenKind : 0;
      if (kind < adapter.kinds.size())
        for (const ModeEntry& mode : adapter.kinds[kind].modes)
          screen.modes.push_back({mode.width, mode.height, uint32_t(mode.format)});
      screen.leaveBlack = adapter.leaveBlack;
      screen.disableHardware = adapter.disableHardware;
      screen.width = adapter.chosenWidth;
      screen.height = adapter.chosenHeight;
      screen.format = uint32_t(adapter.chosenFormat);
    }
    settings.screens.push_back(std::move(screen));
  }
  return settings;
}

void CMoireScreensaver::ApplyDisplaySettings(const DisplaySettings& settings) {
  reverseOrder = settings.reverseOrder;
  for (size_t m = 0; m < monitors.size() && m < settings.screens.size(); ++m) {
    int index = monitors[m].adapterIndex;
    if (index < 0 || size_t(index) >= adapters.size()) continue;
    AdapterEntry& adapter = *adapters[index];
    const ScreenEntry& screen = settings.screens[m];
    adapter.leaveBlack = screen.leaveBlack != 0;
    adapter.disableHardware = screen.disableHardware != 0;
    adapter.chosenWidth = screen.width;
    adapter.chosenHeight = screen.height;
    adapter.chosenFormat = D3DFORMAT(screen.format);
  }
}

void CMoireScreensaver::LoadSettings() {
  if (softwareRendererChosen) {
    // The stored choices made this process load the software renderer, which names itself
    // in place of the adapter's hardware. The adapters keep the identity the choices were
    // stored for, so they apply now and a run on the hardware driver still finds them.
    for (size_t m = 0; m < monitors.size() && m < storedChoices_.size(); ++m) {
      int index = monitors[m].adapterIndex;
      if (index < 0 || size_t(index) >= adapters.size() || storedChoices_[m].adapterId == std::array<uint8_t, 16>{})
        continue;
      std::memcpy(&adapters[index]->identifier.DeviceIdentifier, storedChoices_[m].adapterId.data(), 16);
    }
  }
  DisplaySettings settings = CollectDisplaySettings();
  ::LoadSettings(settings);
  ApplyDisplaySettings(settings);
}

bool CMoireScreensaver::WantsSoftwareRenderer() {
  storedChoices_ = ReadStoredScreenChoices(monitors.size());
  return RunDisablesHardware(storedChoices_, runMode == RunMode::FullScreen && !oneScreenOnly);
}

void CMoireScreensaver::ShowConfiguration() {
  if (!gtk_dialogs::GtkDialogRunner::Available()) {
    std::fprintf(stderr, "vellumine: the settings dialogs need a display\n");
    exitStatus = 1;
    return;
  }
  if (window::TerminationRequested()) return;
  gtk_dialogs::GtkDialogRunner gtkRunner;
  EndOnTermination runner(gtkRunner);
  DisplaySettings settings = CollectDisplaySettings();
  ::ShowConfiguration(runner, settings, title);
  ApplyDisplaySettings(settings);
}

void CMoireScreensaver::OnUnitActivated(int index) {
  currentSlot = &slots[size_t(index)];
  CurrentDevice = currentDevice;
  if (currentSlot->resourceManager) CurrentDocResManager = currentSlot->resourceManager.get();
}

HRESULT CMoireScreensaver::AcceptDevice(const D3DCAPS9& caps, DWORD, D3DFORMAT format) {
  if (!(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP)) return kEFail;
  if (FAILED(direct3D->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, format, 0, D3DRTYPE_TEXTURE,
                                         D3DFMT_V8U8)))
    return kEFail;
  return D3D_OK;
}

HRESULT CMoireScreensaver::RestoreDeviceResources() {
  SceneSlot& slot = *currentSlot;
  try {
    if (slot.root) {
      // A window that changed its size: the current slide and the fade are laid out for the
      // new back buffer (the others are when they start).
      const BackBufferSize bb = CurrentBackBufferSize();
      if (bb.width != slot.layoutWidth || bb.height != slot.layoutHeight) {
        if (DS_SlideContainer* slide = slot.root->currentSlide.Get(); slide && slide->light)
          slide->light->Resize(int(bb.width), int(bb.height));
        if (slot.root->fadeOverlay) {
          slot.root->fadeOverlay = std::make_unique<ColourQuad2D>();
          slot.root->fadeOverlay->BuildColourQuad2D(0x00000000, FullScreenQuad(float(bb.width), float(bb.height)));
          const float fade = slot.root->fade;
          slot.root->fadeOverlay->SetCornerAlphas2D(fade, fade, fade, fade);
        }
      }
      slot.layoutWidth = bb.width;
      slot.layoutHeight = bb.height;
      slot.root->RestoreDeviceObjects();
    } else {
      const BackBufferSize bb = CurrentBackBufferSize();
      slot.layoutWidth = bb.width;
      slot.layoutHeight = bb.height;
      SceneDocument document = LoadDocument(nullptr);
      // A scene followed while it is written may not build yet: its error shows until it does.
      if (!document.root) return D3D_OK;
      InstallDocument(slot, std::move(document), startSlide, startElapsed_);
      slot.music.Start(slot.root->musicItems);
    }
    PlayNextMusic(slot.music);
  } catch (const std::exception& error) {
    // The panel shows the load error's text; the reason, with its byte position, goes to
    // standard error once (every screen loads the same document).
    if (!loadFailureReported) {
      // A scene's errors name its file (and line) themselves.
      if (!scenePath.empty()) {
        std::fprintf(stderr, "vellumine: %s\n", error.what());
      } else {
        std::fprintf(stderr, "vellumine: %s: %s\n",
                     documentPath.empty() ? "the document the player carries" : documentPath.c_str(), error.what());
      }
      loadFailureReported = true;
    }
    RecordError(kErrMediaNotFound);
  } catch (...) {
    RecordError(kErrMediaNotFound);
  }
  return D3D_OK;
}

HRESULT CMoireScreensaver::DrawUnit() {
  SceneSlot& slot = *currentSlot;
  if (!currentDevice) return D3D_OK;
  if (!slot.root) {
    // A followed scene that has not built yet: its error on black.
    if (sceneError_.empty() || !drawFrames) return D3D_OK;
    if (SUCCEEDED(currentDevice->BeginScene())) {
      currentDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      slot.message.Draw(currentDevice, sceneError_);
    }
    currentDevice->EndScene();
    return D3D_OK;
  }
  // Camera2D and PicturePlacement are one record for all devices, and the layers of the
  // other devices wrote them last: this device's current layer lays its picture out again
  // before anything of its slide updates or draws. (A slide that becomes current in this
  // update is laid out when it starts.)
  if (photos_) photos_->BeforeFrame(size_t(currentSlot - slots.data()), *slot.root, *slot.resourceManager, SceneTime());
  if (DS_SlideContainer* slide = slot.root->currentSlide.Get(); slide && slide->light)
    slide->light->PublishLayout();
  const DS_SlideContainer* shown = slot.root->currentSlide.Get();
  slot.root->Update(SceneTime());
  // The slide that ended freed what it drew with.
  if (slot.root->currentSlide.Get() != shown) GiveFreeMemoryBack();
  // A still slide in its show phase draws the same frame again and again: skip it.
  auto still = slot.root->StillFrame();
  if (still && !currentMustDraw && slot.drawnStill == still) return S_FALSE;
  slot.drawnStill = still;
  // A frame nobody sees is drawn without its pixels: the states it leaves are what the next
  // frame starts from. A still frame stays on the screen, so it is drawn whole.
  d3d9::SetPixelsDropped(currentDevice, !drawFrames && !still);
  if (SUCCEEDED(currentDevice->BeginScene())) {
    slot.root->Draw();
    if (StatisticsShown()) slot.statistics.Draw(currentDevice, CurrentStatisticsLines());
    if (!sceneError_.empty()) slot.message.Draw(currentDevice, sceneError_);
  }
  currentDevice->EndScene();
  d3d9::SetPixelsDropped(currentDevice, false);
  if (slot.loadDrawn != loads && (drawFrames || still)) {
    slot.loadDrawn = loads;
    RunLog("first frame of load %d drawn on screen device %d", loads, int(currentSlot - slots.data()));
  }
  return D3D_OK;
}

HRESULT CMoireScreensaver::ReleaseDeviceResources() {
  StopMusicGraph();
  ReleaseMusicGraph();
  if (currentSlot->root) currentSlot->root->InvalidateDeviceObjects();
  return D3D_OK;
}

HRESULT CMoireScreensaver::DestroyDeviceResources() {
  // The scene's device objects go with their device.
  SceneSlot& slot = *currentSlot;
  slot.statistics.Release();
  slot.message.Release();
  slot.music = {};
  slot.root.reset();
  slot.resourceManager.reset();
  CurrentDevice = nullptr;
  return D3D_OK;
}

HRESULT CMoireScreensaver::Cleanup() {
  EndMusicRun();
  return D3D_OK;
}

void CMoireScreensaver::CreateMediaGraph(std::function<void()> notify) { ::CreateMusicGraph(std::move(notify)); }

long CMoireScreensaver::FetchMediaEvent() { return ::FetchMusicEvent(); }

void CMoireScreensaver::OnMediaEvent(long code) {
  if (currentSlot) ::OnMediaEvent(currentSlot->music, code);
}

}  // namespace vellumine
