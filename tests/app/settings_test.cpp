// The application's settings routines and the per-screen values.
#include "app/settings.h"

#include "tests/app/test_environment.h"

using namespace vellumine::registry;

namespace {

using Id = std::array<uint8_t, 16>;
// Neither identifier is all zero, because a stored zero identifier counts as a match for any
// adapter.
const Id kThisAdapter = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const Id kOtherAdapter = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

// An entry as the survey leaves it: the adapter is known and the choices still have their
// defaults.
ScreenEntry Screen(Id id) {
  ScreenEntry screen;
  screen.name = "Monitor";
  screen.hasAdapter = true;
  screen.adapterId = id;
  return screen;
}

// Writes a "Screen %d" key as another copy of the program would have.
void StoreScreen(int number, const std::optional<Id>& id, uint32_t leaveBlack, uint32_t disable,
                 uint32_t width, uint32_t height, uint32_t format) {
  // The number is the one in the key's name and starts at 1, so entry 0 of the screens belongs to
  // "Screen 1".
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER,
                           std::string(kSettingsKeyPath) + "Screen " + std::to_string(number), &key),
            ERROR_SUCCESS);
  // Without an identifier no such value is written, which gives the "absent" case.
  if (id) RegSetValueEx(key, "Adapter ID", REG_BINARY, id->data(), 16);
  for (auto [name, value] : {std::pair{"Leave Black", leaveBlack}, {"Disable Hardware", disable},
                             {"Width", width}, {"Height", height}, {"Format", format}})
    RegSetValueEx(key, name, REG_DWORD, &value, 4);
  RegCloseKey(key);
}

// Reads the registry directly, so a test can check what SaveSettings wrote without relying on
// LoadSettings.
std::optional<uint32_t> Stored(const std::string& keyPath, std::string_view name) {
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_CURRENT_USER, keyPath, &key);
  uint32_t value = 0, size = 4;
  LSTATUS status = RegQueryValueEx(key, name, nullptr, &value, &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::optional(value) : std::nullopt;
}

// The stretch flag is remembered for the whole process. It is forgotten before and after each
// test, so that none sees a flag from another.
class AppSettingsTest : public SettingsTest {
 protected:
  void SetUp() override { ForgetStretchSetting(); }
  void TearDown() override { ForgetStretchSetting(); }
};

TEST_F(AppSettingsTest, ReadSettingLeavesTheVariableWhenAbsent) {
  uint32_t volume = kDefaultSoundVolume;
  ReadSetting(volume, kSoundVolumeValue);
  // The caller puts the default in the variable first, and a missing value leaves it there.
  EXPECT_EQ(volume, 100u);
  WriteSetting(kSoundVolumeValue, 30);
  ReadSetting(volume, kSoundVolumeValue);
  EXPECT_EQ(volume, 30u);
  EXPECT_NE(ReadSettingsFile().find("\"\\\"SoundVolume\\\"\"=dword:0000001e"), std::string::npos);
}

TEST_F(AppSettingsTest, StretchValueIsReadOncePerProcess) {
  EXPECT_EQ(ReadStretchSetting(), 1u);  // absent: the default
  WriteSetting(kStretchPictureValue, 0);
  EXPECT_EQ(ReadStretchSetting(), 1u);  // remembered, not read again
  // Dropping the remembered flag makes the next read go to the registry, where the 0 written above
  // is found.
  ForgetStretchSetting();
  EXPECT_EQ(ReadStretchSetting(), 0u);

  // Storing first performs the one-time read, then keeps and writes the new flag.
  ForgetStretchSetting();
  StoreStretchSetting(1);
  EXPECT_EQ(ReadStretchSetting(), 1u);
  EXPECT_EQ(Stored(std::string(kSettingsKeyPath), kStretchPictureValue), 1u);
}

struct ScreenCase {
  const char* what;
  std::optional<Id> storedId;
  // When false, the mode and the hardware flag stay at 0 because they belong to another adapter.
  bool readsAll;  // otherwise only "Leave Black"
};

class ScreenSettingsRead : public AppSettingsTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenSettingsRead, TakesTheModeAndHardwareFlagOnlyFromTheSameAdapter) {
  // All stored values are nonzero, so a 0 in the loaded entry means that the value was not taken.
  StoreScreen(1, GetParam().storedId, 1, 1, 1024, 768, 22);
  WriteSetting(kAllScreensSameValue, 1);
  DisplaySettings settings;
  settings.screens = {Screen(kThisAdapter)};
  LoadSettings(settings);
  const ScreenEntry& screen = settings.screens[0];
  EXPECT_EQ(settings.reverseOrder, 1u);
  EXPECT_EQ(screen.leaveBlack, 1u);
  // As a factor this gives both outcomes: 1 * 1024 is the stored width, and 0 * 1024 is the
  // untouched default.
  uint32_t expected = GetParam().readsAll;
  EXPECT_EQ(screen.disableHardware, expected);
  EXPECT_EQ(screen.width, expected * 1024);
  EXPECT_EQ(screen.height, expected * 768);
  EXPECT_EQ(screen.format, expected * 22);
}

// A zero or missing identifier matches any adapter, so just the "other" case withholds values. The
// first field becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenSettingsRead,
    ::testing::Values(ScreenCase{"same", kThisAdapter, true}, ScreenCase{"other", kOtherAdapter, false},
                      ScreenCase{"zero", Id{}, true}, ScreenCase{"absent", std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(AppSettingsTest, ScreenKeysFollowTheMonitorIndexAndSkipMonitorsWithoutAdapter) {
  DisplaySettings settings;
  ScreenEntry first = Screen(kThisAdapter), third = Screen(kOtherAdapter);
  first.width = 800;
  first.height = 600;
  first.format = 22;
  third.leaveBlack = 1;
  // A monitor without an adapter keeps its place in the list. It gets no key of its own, but the
  // next monitor is still number 3.
  ScreenEntry detached;
  detached.attached = false;
  settings.screens = {first, detached, third};
  settings.reverseOrder = 1;
  SaveSettings(settings);

  const std::string key(kSettingsKeyPath);
  EXPECT_EQ(Stored(key, "AllScreensSame"), 1u);
  EXPECT_EQ(Stored(key + "Screen 1", "Width"), 800u);
  EXPECT_EQ(Stored(key + "Screen 1", "Height"), 600u);
  EXPECT_EQ(Stored(key + "Screen 1", "Format"), 22u);
  EXPECT_EQ(Stored(key + "Screen 2", "Leave Black"), std::nullopt);
  EXPECT_EQ(Stored(key + "Screen 3", "Leave Black"), 1u);
  // A choice of 0 is written out too, so an older 1 in the key cannot survive a save.
  EXPECT_EQ(Stored(key + "Screen 3", "Disable Hardware"), 0u);

  // Read back into freshly surveyed entries (all choices 0).
  DisplaySettings fresh;
  // The same monitors in the same order, because the position selects the key and the identifier
  // must match for the mode to be read.
  fresh.screens = {Screen(kThisAdapter), detached, Screen(kOtherAdapter)};
  LoadSettings(fresh);
  EXPECT_TRUE(SameChoices(fresh.screens[0], first));
  EXPECT_TRUE(SameChoices(fresh.screens[2], third));
  EXPECT_EQ(fresh.reverseOrder, 1u);
}

TEST_F(AppSettingsTest, FallbackModeIsStoredForTheMonitorWithoutTouchingItsOtherValues) {
  StoreScreen(2, kOtherAdapter, 1, 1, 1920, 1080, 22);
  // This index starts at 0, so 1 means the key "Screen 2" stored above. The adapter's identifier
  // is replaced together with the mode.
  StoreFallbackMode(kSettingsKeyPath, 1, kThisAdapter, {1024, 768, 23});
  DisplaySettings settings;
  settings.screens = {Screen(kOtherAdapter), Screen(kThisAdapter)};
  // LoadSettings takes the mode only for a matching identifier, so these values also show that the
  // key now belongs to kThisAdapter.
  LoadSettings(settings);
  const ScreenEntry& screen = settings.screens[1];
  EXPECT_EQ(screen.leaveBlack, 1u);
  EXPECT_EQ(screen.disableHardware, 1u);  // kept, and now this adapter's
  EXPECT_EQ(screen.width, 1024u);
  EXPECT_EQ(screen.height, 768u);
  EXPECT_EQ(screen.format, 23u);
}

TEST_F(AppSettingsTest, BestScreenPrefersTheFirstHardwareAdapter) {
  DisplaySettings settings;
  ScreenEntry software = Screen(kThisAdapter), hardware = Screen(kThisAdapter), none;
  software.softwareUsable = true;
  hardware.hardwareUsable = true;
  settings.screens = {none, software, software, hardware};
  // Hardware at index 3 wins although software adapters come before it.
  EXPECT_EQ(BestScreen(settings), 3);
  settings.screens = {none, software, software};
  // With software adapters alone the last one is chosen: index 2, not 1.
  EXPECT_EQ(BestScreen(settings), 2);
  settings.screens = {none};
  // -1 tells the caller that no screen can be used.
  EXPECT_EQ(BestScreen(settings), -1);
}

TEST_F(AppSettingsTest, StoredChoicesBeforeTheSurveyIgnoreTheAdapter) {
  // Before the survey the adapters are unknown: a choice is read whoever stored it.
  StoreScreen(1, kOtherAdapter, 0, 1, 1024, 768, 22);
  StoreScreen(3, std::nullopt, 1, 1, 0, 0, 0);
  // The argument is the number of monitors. The result has one entry for each, with or without a
  // key, so its indices match the monitors.
  std::vector<StoredScreenChoice> choices = ReadStoredScreenChoices(3);
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0].disableHardware, 1u);
  EXPECT_EQ(choices[0].leaveBlack, 0u);
  EXPECT_EQ(choices[0].adapterId, kOtherAdapter);
  EXPECT_EQ(choices[1].disableHardware, 0u);  // no key: the defaults
  EXPECT_EQ(choices[2].leaveBlack, 1u);
  // With no stored identifier the field is all zero.
  EXPECT_EQ(choices[2].adapterId, Id{});
}

TEST_F(AppSettingsTest, OnlyADrawnMonitorThatDisablesHardwareAsksForTheSoftwareRenderer) {
  auto choice = [](uint32_t leaveBlack, uint32_t disable) { return StoredScreenChoice{leaveBlack, disable, {}}; };
  struct Case {
    std::vector<StoredScreenChoice> choices;
    // True for a run that draws on each monitor not left black; false for one that draws on the
    // first alone.
    bool everyMonitor;
    bool software;
  };
  const Case cases[] = {
      {{choice(0, 0), choice(0, 0)}, true, false},
      {{choice(0, 0), choice(0, 1)}, true, true},   // the second monitor is drawn
      {{choice(0, 0), choice(1, 1)}, true, false},  // left black: nothing drawn there
      {{choice(1, 1), choice(0, 0)}, true, false},
      {{choice(0, 1), choice(0, 0)}, false, true},  // the test window takes the first monitor
      {{choice(1, 1), choice(0, 0)}, false, true},  // which it draws on even when left black
      {{choice(0, 0), choice(0, 1)}, false, false},
      {{}, true, false},
      {{}, false, false},
  };
  // With everyMonitor, one monitor that is drawn on and disables hardware decides for the whole
  // run. Without it only the first choice counts, even when left black. An empty list gives false
  // both ways, so the first element may not be read unchecked.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(RunDisablesHardware(cases[i].choices, cases[i].everyMonitor), cases[i].software) << "case " << i;
}

}  // namespace
