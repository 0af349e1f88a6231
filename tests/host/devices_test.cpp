/*
 * Runs the application's adapter survey, device creation, mode fallback and lost-device handling
 * against a fake Direct3D, so no graphics hardware or window is needed. The fixture puts the fake
 * and one 1920 × 1080 monitor into the application; a test then surveys the adapters, adjusts the
 * surveyed entries or the stored settings, and opens the devices. What was asked of Direct3D is
 * read back from the lists the fake keeps, and what happened to a device afterwards from the
 * recording device. The order matters: the survey fills the adapter entries that the opening step
 * chooses from, so changes to those entries come between the two.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "app/application.h"
#include "app/settings.h"
#include "platform/d3d9/recording_device.h"
#include "platform/registry/registry.h"

using namespace vellumine;

namespace {

// A Direct3D object with one adapter of the given modes whose device creation fails for the
// back-buffer sizes listed in `failing`; devices are recording devices.
class FakeDirect3D : public IDirect3D9 {
 public:
  std::vector<D3DDISPLAYMODE> modes;
  D3DDISPLAYMODE desktop{1920, 1080, 60, D3DFMT_X8R8G8B8};
  // Matched by width and height alone, so a listed size fails in whatever format it is requested.
  std::set<std::pair<UINT, UINT>> failing;
  // Successful creations only: a size in `failing` returns before it is stored. A test can
  // therefore expect one entry even when an earlier mode was tried and refused.
  std::vector<D3DPRESENT_PARAMETERS> created;
  std::vector<D3DDEVTYPE> createdTypes;
  bool hardware = true;

  // The fake is a plain member of the fixture and is not reference counted; a Release from the
  // application must not destroy it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    *id = D3DADAPTER_IDENTIFIER9{};
    // In little-endian memory this value starts with the bytes D4 C3 B2 A1, which the test of the
    // stored adapter ID relies on.
    id->DeviceIdentifier.Data1 = 0xA1B2C3D4;
    return D3D_OK;
  }
  // The format argument is ignored here and in the enumeration, so a survey that asks for several
  // formats is given the same list each time.
  UINT GetAdapterModeCount(UINT, D3DFORMAT) override { return UINT(modes.size()); }
  // The index is not checked; callers must stay below the count returned above.
  HRESULT EnumAdapterModes(UINT, D3DFORMAT, UINT i, D3DDISPLAYMODE* m) override {
    *m = modes[i];
    return D3D_OK;
  }
  HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* m) override {
    *m = desktop;
    return D3D_OK;
  }
  // The same handle that SetUp gives the application's only monitor, so the survey can pair
  // adapter 0 with monitor 0.
  HMONITOR GetAdapterMonitor(UINT) override { return reinterpret_cast<HMONITOR>(1); }
  HRESULT GetDeviceCaps(UINT, D3DDEVTYPE type, D3DCAPS9* caps) override {
    *caps = D3DCAPS9{};
    caps->DeviceType = type;
    // Only the hardware type offers hardware vertex processing, which is why the survey test
    // expects a different behaviour flag for each of the two kinds.
    caps->DevCaps = type == D3DDEVTYPE_HAL ? D3DDEVCAPS_HWTRANSFORMANDLIGHT : 0;
    // AcceptDevice refuses caps without bump mapping, so without this bit the survey would have no
    // usable kind to list.
    caps->TextureOpCaps = D3DTEXOPCAPS_BUMPENVMAP;
    return D3D_OK;
  }
  HRESULT CheckDeviceType(UINT, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT, BOOL) override {
    return type == D3DDEVTYPE_HAL && !hardware ? D3DERR_NOTAVAILABLE : D3D_OK;
  }
  HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT) override { return D3D_OK; }
  HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return D3D_OK; }
  // A windowed request may leave the back-buffer size at 0. The recording device then gets 600 ×
  // 400, so it still has real dimensions.
  HRESULT CreateDevice(UINT, D3DDEVTYPE type, HWND, DWORD, D3DPRESENT_PARAMETERS* p, IDirect3DDevice9** device) override {
    if (failing.count({p->BackBufferWidth, p->BackBufferHeight})) return D3DERR_NOTAVAILABLE;
    created.push_back(*p);
    createdTypes.push_back(type);
    *device = CreateRecordingDevice(p->BackBufferWidth ? p->BackBufferWidth : 600,
                                    p->BackBufferHeight ? p->BackBufferHeight : 400);
    return D3D_OK;
  }
};

// The application on a fake machine: one monitor, no real windows, no document work.
class Machine : public CMoireScreensaver {
 public:
  int restores = 0;
  // Makes no resources and just counts: one call is expected after opening a device and a second
  // after a reset.
  HRESULT RestoreDeviceResources() override {
    ++restores;
    return D3D_OK;
  }
};

struct Devices : ::testing::Test {
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's settings.
    home = std::filesystem::temp_directory_path() / ("vellumine-devices-" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    // The last argument replaces a value already in the environment, so the user's own
    // configuration directory is not used.
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    // Eight modes of which five should survive: 600 × 800 is too narrow, 640 × 399 is one line too
    // low, and 1920 × 1080 appears twice, differing only in refresh rate. 640 × 400 sits exactly
    // on the limit.
    fake.modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}, {1280, 720, 60, D3DFMT_X8R8G8B8},
                  {1920, 1080, 60, D3DFMT_X8R8G8B8}, {1920, 1080, 75, D3DFMT_X8R8G8B8}, {600, 800, 60, D3DFMT_X8R8G8B8},
                  {640, 399, 60, D3DFMT_X8R8G8B8}, {640, 400, 60, D3DFMT_X8R8G8B8}};
    app.direct3D = &fake;
    app.runMode = RunMode::FullScreen;
    app.monitors.resize(1);
    app.monitors[0].monitor = reinterpret_cast<HMONITOR>(1);
    app.monitors[0].rect = {0, 0, 1920, 1080};
    app.monitors[0].window = reinterpret_cast<HWND>(0x10);
    app.mainWindow = app.monitors[0].window;
  }
  void TearDown() override {
    // Devices are closed while the fake is still attached; only then is the pointer taken away,
    // because the fixture owns the object.
    app.CloseDevices();
    app.direct3D = nullptr;
    std::filesystem::remove_all(home);
  }
  std::filesystem::path home;
  FakeDirect3D fake;
  // Declared after the fake, so it is destroyed first and the object it points to outlives it.
  Machine app;
};

TEST_F(Devices, SurveyKeepsDistinctModesOf640By400AndUp) {
  ASSERT_EQ(app.SurveyAdapters(), D3D_OK);
  ASSERT_EQ(app.adapters.size(), 1u);
  const AdapterEntry& adapter = *app.adapters[0];
  EXPECT_EQ(adapter.monitorIndex, 0);
  EXPECT_EQ(app.monitors[0].adapterIndex, 0);
  ASSERT_EQ(adapter.kinds.size(), 2u);  // hardware and software; no reference kind
  EXPECT_STREQ(adapter.kinds[0].description, "HAL");
  std::vector<std::pair<UINT, UINT>> sizes;
  for (const ModeEntry& m : adapter.kinds[0].modes) sizes.push_back({m.width, m.height});
  EXPECT_EQ(sizes, (std::vector<std::pair<UINT, UINT>>{{640, 400}, {640, 480}, {1024, 768}, {1280, 720}, {1920, 1080}}));
  EXPECT_EQ(adapter.kinds[0].modes[0].behaviour, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
  EXPECT_EQ(adapter.kinds[0].modes[0].depthStencilFormat, D3DFMT_D16);
  EXPECT_EQ(adapter.kinds[1].modes[0].behaviour, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
  EXPECT_EQ(adapter.kinds[0].currentMode, 1u);  // 640 × 480
  EXPECT_TRUE(adapter.hardwareUsable && adapter.softwareUsable);
  // Both kinds are usable here. The same call gives 2204 when the hardware type is refused and
  // 2207 when it is present but disabled.
  EXPECT_EQ(app.AdapterStatusText(0), 2200);
  EXPECT_EQ(app.RenderingSummaryText(0), 2210);
}

// No choice is stored, so the automatic one applies: it takes the desktop's 1920 × 1080, not the
// 640 × 480 the survey left as current mode.
TEST_F(Devices, FullScreenDeviceAtTheDesktopSize) {
  ASSERT_EQ(app.SurveyAdapters(), D3D_OK);
  app.OpenDevices();
  ASSERT_FALSE(app.errorFlag);
  ASSERT_EQ(fake.created.size(), 1u);
  // The reference points into a growing vector and is valid only while no further device is
  // created.
  const D3DPRESENT_PARAMETERS& p = fake.created[0];
  EXPECT_EQ(p.BackBufferWidth, 1920u);
  EXPECT_EQ(p.BackBufferHeight, 1080u);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
  EXPECT_TRUE(p.EnableAutoDepthStencil);
  EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D16);
  EXPECT_EQ(app.restores, 1);
  EXPECT_TRUE(app.screens[0].resourcesRestored);
  EXPECT_EQ(app.screens[0].description, "HAL (hw vp): ");
}

TEST_F(Devices, StoredChoiceIsUsedWhenTheKindListsIt) {
  ASSERT_EQ(app.SurveyAdapters(), D3D_OK);
  app.adapters[0]->chosenWidth = 1024;
  app.adapters[0]->chosenHeight = 768;
  app.adapters[0]->chosenFormat = D3DFMT_X8R8G8B8;
  app.OpenDevices();
  ASSERT_EQ(fake.created.size(), 1u);
  EXPECT_EQ(fake.created[0].BackBufferWidth, 1024u);
  app.CloseDevices();
  // Emptied so that entry 0 is the device of the second opening.
  fake.created.clear();
  // Handed over again so that the second opening goes through the fake, whatever closing did with
  // the pointer.
  app.direct3D = &fake;
  app.adapters[0]->chosenWidth = 1600;  // not listed: the automatic choice
  app.adapters[0]->chosenHeight = 900;
  app.OpenDevices();
  ASSERT_EQ(fake.created.size(), 1u);
  EXPECT_EQ(fake.created[0].BackBufferWidth, 1920u);
}

TEST_F(Devices, FallbackModeIsRemembered) {
  // With the desktop size refused, the next choice is the largest smaller area: 1280 × 720 has
  // 921,600 pixels, 1024 × 768 only 786,432.
  fake.failing = {{1920, 1080}};
  ASSERT_EQ(app.SurveyAdapters(), D3D_OK);
  app.OpenDevices();
  ASSERT_FALSE(app.errorFlag);
  ASSERT_EQ(fake.created.size(), 1u);
  EXPECT_EQ(fake.created[0].BackBufferWidth, 1280u);
  using namespace vellumine::registry;
  HKEY key = nullptr;
  // Screen keys count from 1, so adapter 0 is stored under "Screen 1".
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, std::string(kSettingsKeyPath) + "Screen 1", &key), ERROR_SUCCESS);
  // The zeros make a failed query visible in the expectations below, since no query result is
  // checked.
  uint32_t width = 0, height = 0, format = 0, size = 4;
  RegQueryValueEx(key, "Width", nullptr, &width, &size);
  RegQueryValueEx(key, "Height", nullptr, &height, &size);
  RegQueryValueEx(key, "Format", nullptr, &format, &size);
  uint8_t id[16] = {};
  uint32_t idSize = 16;
  RegQueryValueEx(key, "Adapter ID", nullptr, id, &idSize);
  RegCloseKey(key);
  EXPECT_EQ(width, 1280u);
  EXPECT_EQ(height, 720u);
  EXPECT_EQ(format, uint32_t(D3DFMT_X8R8G8B8));
  EXPECT_EQ(id[0], 0xD4);  // the adapter's device identifier, in memory order
  EXPECT_EQ(id[3], 0xA1);
}

TEST_F(Devices, DisabledHardwareWithoutSoftwareLeavesTheMonitorBlack) {
  ASSERT_EQ(app.SurveyAdapters(), D3D_OK);
  app.adapters[0]->disableHardware = true;
  // The fake always accepts the software type, so its absence has to be set by hand after the
  // survey.
  app.adapters[0]->softwareUsable = false;
  app.OpenDevices();
  EXPECT_TRUE(app.adapters[0]->leaveBlack);
  EXPECT_TRUE(fake.created.empty());
  EXPECT_TRUE(app.screens.empty());
}

TEST_F(Devices, SoftwareKindPrefersTheSmallestHeight) {
  // Must precede the survey, which is when the device types are checked.
  fake.hardware = false;
  ASSERT_EQ(app.SurveyAdapters(), D3D_OK);
  EXPECT_EQ(app.AdapterStatusText(0), 2204);
  app.OpenDevices();
  ASSERT_EQ(fake.created.size(), 1u);
  // 640 × 400 is skipped by its height; 640 × 480 is the lowest of the rest.
  EXPECT_EQ(fake.created[0].BackBufferWidth, 640u);
  EXPECT_EQ(fake.created[0].BackBufferHeight, 480u);
  EXPECT_EQ(app.screens[0].description, "SW (sw vp)");
}

TEST_F(Devices, WindowedDeviceForTheTestWindow) {
  // Replaces the fixture's full-screen mode before the survey, so that survey and opening both see
  // the windowed case.
  app.runMode = RunMode::TestWindow;
  ASSERT_EQ(app.SurveyAdapters(), D3D_OK);
  app.OpenDevices();
  ASSERT_EQ(fake.created.size(), 1u);
  const D3DPRESENT_PARAMETERS& p = fake.created[0];
  EXPECT_TRUE(p.Windowed);
  // Zero lets Direct3D take the size from the window's client area.
  EXPECT_EQ(p.BackBufferWidth, 0u);
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_COPY);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
}

TEST_F(Devices, AcceptDeviceRequiresBumpMapping) {
  app.direct3D = &fake;
  D3DCAPS9 caps{};
  // Both calls pass the same arguments except for the bump-mapping bit, so that bit alone decides.
  EXPECT_TRUE(FAILED(app.AcceptDevice(caps, 0, D3DFMT_X8R8G8B8)));
  caps.TextureOpCaps = D3DTEXOPCAPS_BUMPENVMAP;
  EXPECT_EQ(app.AcceptDevice(caps, 0, D3DFMT_X8R8G8B8), D3D_OK);
}

}  // namespace

namespace {

TEST_F(Devices, LostDevicesWaitAndAreResetWithTheirParameters) {
  ASSERT_EQ(app.SurveyAdapters(), D3D_OK);
  app.OpenDevices();
  ASSERT_EQ(app.screens.size(), 1u);
  // The cast holds because the fake creates nothing but recording devices.
  auto* device = static_cast<RecordingDevice*>(app.screens[0].device);
  app.StartTimer();
  app.RenderFrame();
  EXPECT_EQ(device->Count("Present"), 1u);

  device->SetCooperativeLevel(D3DERR_DEVICELOST);
  device->ClearCalls();
  app.RenderFrame();
  EXPECT_EQ(device->Count("Present"), 0u);  // nothing is presented while the device is lost
  EXPECT_EQ(device->Count("Reset"), 0u);

  // The calls are not cleared again, so the single Reset counted below covers the lost frame and
  // this one together.
  device->SetCooperativeLevel(D3DERR_DEVICENOTRESET);
  app.RenderFrame();
  EXPECT_EQ(device->Count("Reset"), 1u);
  EXPECT_EQ(app.restores, 2);  // the release and restore hooks ran around the reset
  EXPECT_TRUE(app.screens[0].resourcesRestored);
  EXPECT_FALSE(app.errorFlag);
  EXPECT_EQ(app.screens[0].presentParameters.BackBufferWidth, 1920u);  // kept, not searched again
  EXPECT_EQ(fake.created.size(), 1u);
}

}  // namespace

namespace {

TEST_F(Devices, DisabledHardwareTakesTheSoftwareKind) {
  ASSERT_EQ(app.SurveyAdapters(), D3D_OK);
  // Set after the survey without repeating it: the kind is chosen from the entry's current flags.
  app.adapters[0]->disableHardware = true;
  EXPECT_EQ(app.AdapterStatusText(0), 2207);  // hardware there but disabled: software instead
  EXPECT_EQ(app.RenderingSummaryText(0), 2211);
  app.OpenDevices();
  ASSERT_EQ(fake.createdTypes, std::vector<D3DDEVTYPE>{D3DDEVTYPE_SW});
  EXPECT_EQ(app.screens[0].description, "SW (sw vp)");
  EXPECT_EQ(fake.created[0].BackBufferHeight, 480u);  // the software kind's lowest mode
}

// The choices that made the process load the software renderer were stored by a run on
// the hardware driver, whose adapter named itself differently.
TEST_F(Devices, ASoftwareRunKeepsTheChoicesOfTheAdapterTheyWereStoredFor) {
  const uint8_t hardwareId[16] = {0x11, 0x22, 0x33, 0x44, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  using namespace vellumine::registry;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kSettingsKeyPath) + "Screen 1", &key), ERROR_SUCCESS);
  RegSetValueEx(key, "Adapter ID", REG_BINARY, hardwareId, 16);
  for (auto [name, value] : {std::pair{"Disable Hardware", 1u}, {"Width", 1024u}, {"Height", 768u},
                             {"Format", uint32_t(D3DFMT_X8R8G8B8)}})
    RegSetValueEx(key, name, REG_DWORD, &value, 4);
  RegCloseKey(key);

  for (bool chosen : {false, true}) {
    app.softwareRendererChosen = chosen;
    // On the first pass no survey has run yet, so the answer comes from the stored values and not
    // from the adapter entries.
    EXPECT_TRUE(app.WantsSoftwareRenderer());
    fake.hardware = false;  // the process runs the software renderer
    ASSERT_EQ(app.SurveyAdapters(), D3D_OK);
    app.LoadSettings();
    // Fetched anew on each pass, because the survey has just run again.
    const AdapterEntry& adapter = *app.adapters[0];
    if (!chosen) {
      // Another adapter's values: only "Leave Black" would count.
      EXPECT_EQ(adapter.chosenWidth, 0u);
      EXPECT_FALSE(adapter.disableHardware);
      continue;
    }
    // The entry has taken over the stored identifier in place of the one the fake reports.
    EXPECT_EQ(std::memcmp(&adapter.identifier.DeviceIdentifier, hardwareId, 16), 0);
    EXPECT_TRUE(adapter.disableHardware);
    // Reached only on the second pass, so one creation is expected. The automatic software choice
    // would have been 640 × 480.
    app.OpenDevices();
    ASSERT_EQ(fake.created.size(), 1u);
    EXPECT_EQ(fake.createdTypes[0], D3DDEVTYPE_SW);
    EXPECT_EQ(fake.created[0].BackBufferWidth, 1024u);  // the stored choice, not the automatic one
    EXPECT_EQ(fake.created[0].BackBufferHeight, 768u);
  }
}

}  // namespace
