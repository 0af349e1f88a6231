#include "app/application.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "app/dialogs.h"
#include "host/strings.h"
#include "objects/geometry.h"
#include "platform/gtk_dialogs/gtk_dialogs.h"

namespace vellumine {

CMoireScreensaver* TheApplication = nullptr;

namespace {

// VELLUMINE_LOG=1 prints what the run does, one line each, for tests and curious users.
void Log(const char* format, int a, int b = 0) {
  static const bool enabled = std::getenv("VELLUMINE_LOG") != nullptr;
  if (!enabled) return;
  std::fprintf(stderr, "vellumine: ");
  std::fprintf(stderr, format, a, b);
  std::fprintf(stderr, "\n");
}

}  // namespace

CMoireScreensaver::CMoireScreensaver() {
  TheApplication = this;
  registryPath = std::string(kSettingsKeyPath);
  title = LoadString(1000);
  useDepthBuffer = true;
}

CMoireScreensaver::~CMoireScreensaver() {
  if (TheApplication == this) TheApplication = nullptr;
}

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
  DisplaySettings settings = CollectDisplaySettings();
  ::LoadSettings(settings);
  ApplyDisplaySettings(settings);
}

void CMoireScreensaver::ShowConfiguration() {
  if (!gtk_dialogs::GtkDialogRunner::Available()) {
    std::fprintf(stderr, "vellumine: the settings dialogs need a display\n");
    return;
  }
  gtk_dialogs::GtkDialogRunner runner;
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
      slot.root->RestoreDeviceObjects();
    } else {
      SceneDocument document = documentPath.empty() ? LoadSceneDocument() : LoadSceneDocument(documentPath);
      slot.resourceManager = std::move(document.manager);
      slot.root = std::move(document.root);
      ++loads;
      Log("document loaded for screen device %d (load %d)", int(currentSlot - slots.data()), loads);
      for (auto& slide : slot.root->slides) slide->BuildRenderObjects();
      CurrentDocResManager = slot.resourceManager.get();
      for (auto& item : slot.root->musicItems) PrepareMusicFile(*item);
      slot.root->SetStretchAll(ReadStretchSetting() != 0);
      slot.music.Start(slot.root->musicItems);
    }
    PlayNextMusic(slot.music);
  } catch (const std::exception& error) {
    // The panel shows the load error's text; the reason, with its byte position, goes to
    // standard error once (every screen loads the same document).
    if (!loadFailureReported) {
      std::fprintf(stderr, "vellumine: %s: %s\n",
                   documentPath.empty() ? "the document the player carries" : documentPath.c_str(), error.what());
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
  if (!slot.root || !currentDevice) return D3D_OK;
  slot.root->Update(applicationTime);
  if (SUCCEEDED(currentDevice->BeginScene())) slot.root->Draw();
  currentDevice->EndScene();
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
