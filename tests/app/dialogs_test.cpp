// The dialog procedures, driven through the control model as a user would.
#include "app/dialogs.h"

#include <map>

#include "platform/d3d9/d3d9_types.h"
#include "tests/app/test_environment.h"

using namespace vellumine::registry;
using vellumine::d3d9::D3DFMT_R5G6B5;
using vellumine::d3d9::D3DFMT_X8R8G8B8;

namespace {

// Runs each dialog through a script per template id, then presses Cancel if the script
// left it open. Records message boxes and web addresses.
class ScriptedRunner : public DialogRunner {
 public:
  using Script = std::function<void(Dialog&, DialogProcedure&)>;
  // Keyed by template id. A dialog without an entry is still initialised and then cancelled.
  std::map<int, Script> scripts;
  // Template ids in the order the dialogs opened; a dialog opened from within a script comes after
  // its parent.
  std::vector<int> shown;
  struct Message {
    std::string text, caption;
    MessageIcon icon;
  };
  std::vector<Message> messages;
  std::vector<std::string> addresses;

  // Stands in for the modal loop: initialise, run the script, return the result. A click in a
  // script may make the procedure open another dialog through this runner, so calls nest; a script
  // that opens no dialog simply returns here.
  int RunModal(Dialog& dialog, DialogProcedure& procedure) override {
    shown.push_back(dialog.resourceId);
    dialog.ended = false;
    procedure.OnInitDialog(dialog);
    // A running script may add scripts for other dialogs, because inserting into a std::map leaves
    // existing entries in place. It must not replace its own entry, which would destroy the
    // function being executed.
    if (auto script = scripts.find(dialog.resourceId); script != scripts.end())
      script->second(dialog, procedure);
    // Cancel goes through the procedure like a user's click, so whatever the procedure does on
    // cancelling happens here too.
    if (!dialog.ended) UserClick(dialog, procedure, IDCANCEL);
    EXPECT_TRUE(dialog.ended);
    return dialog.result;
  }
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override {
    messages.push_back({std::string(text), std::string(caption), icon});
  }
  bool OpenWebAddress(std::string_view address) override {
    addresses.emplace_back(address);
    return true;
  }
};

// Reads a 32-bit value straight from the settings key. A failed read gives nullopt, which lets the
// tests tell "never written" from "written as 0".
std::optional<uint32_t> Stored(const std::string& keyPath, std::string_view name) {
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_CURRENT_USER, keyPath, &key);
  uint32_t value = 0, size = 4;
  LSTATUS status = RegQueryValueEx(key, name, nullptr, &value, &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::optional(value) : std::nullopt;
}
// A std::string so that the tests can append a subkey, as in kKey + "Screen 1"; no separator is
// added there.
const std::string kKey(kSettingsKeyPath);

// An adapter with usable hardware and software rendering and three modes, so tests only switch off
// what they need. The dialog lists "Automatic" first, so mode i is list entry i + 1: 1024 by 768
// is modes[2] and entry 3. A different idByte gives each screen a distinct adapter id.
ScreenEntry HardwareScreen(const char* name, uint8_t idByte) {
  ScreenEntry screen;
  screen.name = name;
  screen.hasAdapter = true;
  screen.adapterId.fill(idByte);
  screen.hasHardware = screen.hardwareUsable = true;
  screen.hasSoftware = screen.softwareUsable = true;
  screen.modes = {{640, 480, D3DFMT_X8R8G8B8}, {800, 600, D3DFMT_R5G6B5}, {1024, 768, D3DFMT_X8R8G8B8}};
  return screen;
}

class DialogsTest : public SettingsTest {
 protected:
  // Forgotten both before and after each test, so that no stretch value passes from one test to
  // another.
  void SetUp() override { ForgetStretchSetting(); }
  void TearDown() override { ForgetStretchSetting(); }
  ScriptedRunner runner;
};

// ---- sound dialog ----------------------------------------------------------------------

struct SoundCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must differ between cases.
  const char* what;
  // nullopt leaves the value unwritten, so the case runs on the dialog's default.
  std::optional<uint32_t> storedVolume, storedMute;
  // The trackbar has its 0 at the top, so this is 100 minus the volume: volume 30 shows at 70.
  int shownPosition;
  bool shownMute;
  int movedTo;  // -1: left alone
  bool clickMute;
  uint32_t savedVolume, savedMute;
};

class SoundDialogCases : public DialogsTest, public ::testing::WithParamInterface<SoundCase> {};

// Follows one case from the stored values through the controls and back. The volume is turned over
// twice: 30 is shown at 70, and a trackbar moved to 0 is saved as 100.
TEST_P(SoundDialogCases, ShowsAndStoresTheVolumeUpsideDown) {
  const SoundCase& c = GetParam();
  if (c.storedVolume) WriteSetting(kSoundVolumeValue, *c.storedVolume);
  if (c.storedMute) WriteSetting(kMuteSoundValue, *c.storedMute);
  // Seeded with something other than 0, so that the 0 expected at the end proves OK writes the
  // balance and does not merely leave it alone.
  WriteSetting(kSoundBalanceValue, 80);  // the template has no balance control
  Dialog dialog = SoundDialogTemplate();
  SoundDialog procedure;
  // Called directly, without the runner, so the controls can be checked between initialising and
  // the first click.
  procedure.OnInitDialog(dialog);
  const Control* trackbar = dialog.Find(1021);
  ASSERT_NE(trackbar, nullptr);
  EXPECT_EQ(trackbar->position, c.shownPosition);
  EXPECT_EQ(trackbar->rangeMin, 0);
  EXPECT_EQ(trackbar->rangeMax, 100);
  EXPECT_EQ(trackbar->tickFrequency, 10);
  EXPECT_EQ(dialog.IsChecked(1022), c.shownMute);
  // The procedure isn't passed in and hears nothing of the move; it has to read the position from
  // the control when OK is pressed.
  if (c.movedTo >= 0) UserMoveTrackbar(dialog, 1021, c.movedTo);
  if (c.clickMute) UserClick(dialog, procedure, 1022);
  UserClick(dialog, procedure, IDOK);
  EXPECT_TRUE(dialog.ended);
  EXPECT_EQ(dialog.result, IDOK);
  EXPECT_EQ(Stored(kKey, kSoundVolumeValue), c.savedVolume);
  EXPECT_EQ(Stored(kKey, kMuteSoundValue), c.savedMute);
  EXPECT_EQ(Stored(kKey, kSoundBalanceValue), 0u);
}

// The edge cases: without stored values the volume is 100 and the sound on; a stored mute of 7
// counts as muted, as it isn't 0, and one click saves 0; a volume of 250 is clamped to 100, shows
// at position 0 and is saved as 100 even if nothing is touched.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoundDialogCases,
    ::testing::Values(
        SoundCase{"volume30_to_top", 30, std::nullopt, 70, false, 0, false, 100, 0},
        SoundCase{"volume30_untouched", 30, std::nullopt, 70, false, -1, false, 30, 0},
        SoundCase{"nothing_stored", std::nullopt, std::nullopt, 0, false, -1, false, 100, 0},
        SoundCase{"to_bottom_and_mute", 100, 0, 0, false, 100, true, 0, 1},
        SoundCase{"muted_unmute", 55, 7, 45, true, -1, true, 55, 0},
        SoundCase{"out_of_range_clamped", 250, std::nullopt, 0, false, -1, false, 100, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// Position 40 would be saved as 60. The check is that no settings file exists at all, so neither
// initialising nor cancelling may write even a default.
TEST_F(DialogsTest, CancellingTheSoundDialogStoresNothing) {
  Dialog dialog = SoundDialogTemplate();
  SoundDialog procedure;
  procedure.OnInitDialog(dialog);
  UserMoveTrackbar(dialog, 1021, 40);
  UserClick(dialog, procedure, IDCANCEL);
  EXPECT_EQ(dialog.result, IDCANCEL);
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

// ---- configuration dialog --------------------------------------------------------------

TEST_F(DialogsTest, FirstConfigurationWritesTheScreenValuesAtOnceAndTheQuotedOnesOnlyWhenConfirmed) {
  // Fresh settings with nothing stored: the values found inside the script below were written by
  // opening the dialog, before any button was pressed.
  DisplaySettings settings;
  settings.screens = {HardwareScreen("Display A", 0xAA)};
  runner.scripts[kConfigurationDialogId] = [&](Dialog& dialog, DialogProcedure&) {
    EXPECT_EQ(dialog.caption, "Vellumine Test");
    EXPECT_TRUE(dialog.IsChecked(1022));  // stretch defaults to on
    EXPECT_EQ(Stored(kKey, "AllScreensSame"), 0u);
    EXPECT_EQ(Stored(kKey + "Screen 1", "Leave Black"), 0u);
    EXPECT_EQ(Stored(kKey + "Screen 1", "Width"), 0u);
    // These must be absent, not 0: a stored 0 would mean silence or no stretching, whereas an
    // absent value leaves the default in force.
    for (auto name : {kSoundVolumeValue, kSoundBalanceValue, kMuteSoundValue, kStretchPictureValue})
      EXPECT_EQ(Stored(kKey, name), std::nullopt) << name;
  };
  // The script presses nothing, so the runner cancels the dialog.
  EXPECT_EQ(ShowConfiguration(runner, settings, "Vellumine Test"), IDCANCEL);
  EXPECT_EQ(Stored(kKey, kStretchPictureValue), std::nullopt);

  // Confirming stores the stretch flag; the sound values appear once the sound dialog is
  // confirmed.
  runner.scripts[kConfigurationDialogId] = [&](Dialog& dialog, DialogProcedure& procedure) {
    // In this template 1022 is the stretch box; in the sound dialog the same id is the mute box.
    // It starts checked, so one click clears it and OK stores 0.
    UserClick(dialog, procedure, 1022);
    // The sound dialog has no script yet, so the runner cancels it and nothing is stored.
    UserClick(dialog, procedure, 1007);
    EXPECT_EQ(Stored(kKey, kSoundVolumeValue), std::nullopt);  // sound dialog cancelled
    // Added while the configuration script is still running; the next click on 1007 finds it and
    // confirms the sound dialog.
    runner.scripts[kSoundDialogId] = [](Dialog& sound, DialogProcedure& soundProcedure) {
      UserClick(sound, soundProcedure, IDOK);
    };
    UserClick(dialog, procedure, 1007);
    // The untouched trackbar stands at the default, so confirming stores full volume while the
    // configuration dialog is still open.
    EXPECT_EQ(Stored(kKey, kSoundVolumeValue), 100u);
    UserClick(dialog, procedure, IDOK);
  };
  EXPECT_EQ(ShowConfiguration(runner, settings, "Vellumine"), IDOK);
  EXPECT_EQ(Stored(kKey, kStretchPictureValue), 0u);
  EXPECT_EQ(ReadStretchSetting(), 0u);
  // One configuration dialog for each call of ShowConfiguration, then the sound dialog twice from
  // the second one: first cancelled, then confirmed.
  EXPECT_EQ(runner.shown, (std::vector<int>{106, 106, 2214, 2214}));
}

// The inner display dialog is confirmed in both rounds; only the button of the outer dialog
// differs. An inner OK therefore changes the settings in memory, and the outer Cancel must still
// take that back.
TEST_F(DialogsTest, CancellingTheConfigurationDropsDisplayChangesAndConfirmingKeepsThem) {
  // The cancelled round runs first, before the other round has stored a width of 1024.
  for (int confirm : {IDCANCEL, IDOK}) {
    DisplaySettings settings;
    settings.screens = {HardwareScreen("Display A", 0xAA)};
    runner.scripts[kDisplaySettingsSingleId] = [](Dialog& dialog, DialogProcedure& procedure) {
      UserSelectListEntry(dialog, procedure, 2011, 3);  // 1024 by 768
      UserClick(dialog, procedure, IDOK);
    };
    runner.scripts[kConfigurationDialogId] = [&](Dialog& dialog, DialogProcedure& procedure) {
      UserClick(dialog, procedure, 1006);
      // Already changed here, before the outer dialog has ended.
      EXPECT_EQ(settings.screens[0].width, 1024u);
      UserClick(dialog, procedure, confirm);
    };
    ShowConfiguration(runner, settings, "Vellumine");
    // 0 is the width of "Automatic", which the screen started with.
    uint32_t expected = confirm == IDOK ? 1024 : 0;
    EXPECT_EQ(settings.screens[0].width, expected);
    EXPECT_EQ(Stored(kKey + "Screen 1", "Width"), expected);
  }
}

TEST_F(DialogsTest, WebsiteButtonOpensTheMakersPageWithTheCampaignQuery) {
  DisplaySettings settings;
  runner.scripts[kConfigurationDialogId] = [](Dialog& dialog, DialogProcedure& procedure) {
    UserClick(dialog, procedure, 1017);
    // Opening the page leaves the dialog open; the runner then cancels it.
    EXPECT_FALSE(dialog.ended);
  };
  ShowConfiguration(runner, settings, "Vellumine");
  ASSERT_EQ(runner.addresses.size(), 1u);
  // Only the end of the address is compared, so the page itself may change without breaking this
  // test.
  EXPECT_TRUE(runner.addresses[0].ends_with(
      "?utm_source=screensaver&utm_medium=website&utm_campaign=customer_content&utm_nooverride=1"));
}

// ---- display settings dialog -----------------------------------------------------------

struct DisplayDialog {
  // Members are initialised in this order, and the template and the procedure are built from the
  // two references, so these must stay first. The settings and the runner belong to the test and
  // must outlive this object.
  DisplaySettings& settings;
  ScriptedRunner& runner;
  Dialog dialog = DisplaySettingsTemplate(DisplaySettingsTemplateFor(settings));
  DisplaySettingsDialog procedure{settings, runner};
  DisplayDialog(DisplaySettings& s, ScriptedRunner& r) : settings(s), runner(r) {
    // Initialised on construction, so a test can check or click the page at once.
    procedure.OnInitDialog(dialog);
  }
  // An unknown id is reported as a failure and yields an empty control, so the test goes on to its
  // other checks. That control is static because a reference to it is returned.
  const Control& Get(int id) {
    const Control* control = dialog.Find(id);
    EXPECT_NE(control, nullptr) << id;
    static Control none;
    return control ? *control : none;
  }
};

TEST_F(DialogsTest, OneAdapterUsesTheSingleTemplateAndSeveralGetOneTabPerMonitor) {
  DisplaySettings one;
  one.screens = {HardwareScreen("Display A", 1)};
  EXPECT_EQ(DisplaySettingsTemplateFor(one), 200);
  DisplayDialog single(one, runner);
  EXPECT_EQ(single.dialog.Find(2000), nullptr);
  EXPECT_EQ(single.dialog.Text(2002), "Display A");

  DisplaySettings three;
  // A monitor that isn't attached still keeps its place in the list and gets a tab.
  ScreenEntry detached;
  detached.name = "Detached";
  detached.attached = false;
  three.screens = {HardwareScreen("Display A", 1), detached, HardwareScreen("Display B", 2)};
  EXPECT_EQ(DisplaySettingsTemplateFor(three), 201);
  // With this flag even three screens use the single template.
  three.oneScreenOnly = true;
  EXPECT_EQ(DisplaySettingsTemplateFor(three), 200);
  three.oneScreenOnly = false;

  DisplayDialog several(three, runner);
  EXPECT_EQ(several.Get(2000).tabs, (std::vector<std::string>{"Monitor 1", "Monitor 2", "Monitor 3"}));
  // Tabs count from 0, so tab 2 is "Monitor 3" and shows screens[2].
  UserSelectTab(several.dialog, several.procedure, 2000, 2);
  EXPECT_EQ(several.dialog.Text(2002), "Display B");
  // A monitor without an adapter: nothing on its page can change an adapter.
  UserSelectTab(several.dialog, several.procedure, 2000, 1);
  EXPECT_EQ(several.dialog.Text(2002), "Detached");
  EXPECT_EQ(several.dialog.Text(2003), "The screen saver cannot be displayed on this monitor.");
  for (int id : {2005, 2007, 2008, 2011}) EXPECT_FALSE(several.dialog.IsEnabled(id)) << id;
  EXPECT_TRUE(several.Get(2011).entries.empty());
  // The help button explains the state in a message: text 2206 under the name of the monitor whose
  // tab is selected.
  UserClick(several.dialog, several.procedure, 2004);
  ASSERT_EQ(runner.messages.size(), 1u);
  EXPECT_EQ(runner.messages[0].text, AdapterString(2206));
  EXPECT_EQ(runner.messages[0].caption, "Detached");
  EXPECT_EQ(runner.messages[0].icon, MessageIcon::Information);
}

// Each entry's item data holds the index into the screen's modes, with -1 for "Automatic". The
// stored 800 by 600 in 16 bit is modes[1], hence selection 2.
TEST_F(DialogsTest, ModeListFormatsEachModeAndSelectsTheChosenOne) {
  DisplaySettings settings;
  settings.screens = {HardwareScreen("Display A", 1)};
  settings.screens[0].width = 800;
  settings.screens[0].height = 600;
  settings.screens[0].format = D3DFMT_R5G6B5;
  DisplayDialog page(settings, runner);
  const Control& list = page.Get(2011);
  EXPECT_EQ(list.entries, (std::vector<std::string>{"Automatic", "640 by 480, 32 bit color",
                                                    "800 by 600, 16 bit color",
                                                    "1024 by 768, 32 bit color"}));
  EXPECT_EQ(list.itemData, (std::vector<intptr_t>{-1, 0, 1, 2}));
  EXPECT_EQ(list.selection, 2);

  // Entry 3 carries item data 2, so modes[2] is copied into the settings. Entry 0 carries -1 and
  // sets the width and format back to 0.
  UserSelectListEntry(page.dialog, page.procedure, 2011, 3);
  EXPECT_EQ(settings.screens[0].width, 1024u);
  EXPECT_EQ(settings.screens[0].height, 768u);
  EXPECT_EQ(settings.screens[0].format, uint32_t(D3DFMT_X8R8G8B8));
  UserSelectListEntry(page.dialog, page.procedure, 2011, 0);
  EXPECT_EQ(settings.screens[0].width, 0u);
  EXPECT_EQ(settings.screens[0].format, 0u);

  // A stored mode the device kind does not list shows "Automatic".
  settings.screens[0].width = 1280;
  settings.screens[0].height = 1024;
  settings.screens[0].format = D3DFMT_X8R8G8B8;
  // The settings were changed behind the dialog's back, so the page has to be refreshed by hand
  // before the selection is read.
  page.procedure.RefreshDisplayPage(page.dialog);
  EXPECT_EQ(page.Get(2011).selection, 0);
}

TEST_F(DialogsTest, DisplayNothingDisablesTheModeControls) {
  DisplaySettings settings;
  settings.screens = {HardwareScreen("Display A", 1), HardwareScreen("Display B", 2)};
  DisplayDialog page(settings, runner);
  const std::vector<int> modeControls = {2011, 2010, 2009, 2013};
  EXPECT_TRUE(page.dialog.IsChecked(2007));
  for (int id : modeControls) EXPECT_TRUE(page.dialog.IsEnabled(id)) << id;

  // 2007 and 2008 exclude each other: choosing "display nothing" unchecks the other and sets
  // leaveBlack for the selected monitor only.
  UserClick(page.dialog, page.procedure, 2008);
  EXPECT_FALSE(page.dialog.IsChecked(2007));
  EXPECT_EQ(settings.screens[0].leaveBlack, 1u);
  for (int id : modeControls) EXPECT_FALSE(page.dialog.IsEnabled(id)) << id;
  // The other monitor keeps its own choice; coming back shows this one's.
  UserSelectTab(page.dialog, page.procedure, 2000, 1);
  EXPECT_TRUE(page.dialog.IsChecked(2007));
  UserSelectTab(page.dialog, page.procedure, 2000, 0);
  EXPECT_TRUE(page.dialog.IsChecked(2008));
  for (int id : modeControls) EXPECT_FALSE(page.dialog.IsEnabled(id)) << id;

  UserClick(page.dialog, page.procedure, 2007);
  EXPECT_EQ(settings.screens[0].leaveBlack, 0u);
  for (int id : modeControls) EXPECT_TRUE(page.dialog.IsEnabled(id)) << id;
}

TEST_F(DialogsTest, DisablingHardwareOnAnAdapterWithoutSoftwareForcesDisplayNothing) {
  DisplaySettings settings;
  settings.screens = {HardwareScreen("Display A", 1), HardwareScreen("Display B", 2)};
  // Hardware is now the only way to draw on this screen, so disabling it leaves none.
  settings.screens[0].hasSoftware = settings.screens[0].softwareUsable = false;
  DisplayDialog page(settings, runner);
  EXPECT_EQ(page.dialog.Text(2003), AdapterString(2210));
  UserClick(page.dialog, page.procedure, 2005);
  EXPECT_EQ(settings.screens[0].disableHardware, 1u);
  EXPECT_TRUE(page.dialog.IsChecked(2005));
  EXPECT_EQ(page.dialog.Text(2003), AdapterString(2212));
  EXPECT_TRUE(page.dialog.IsChecked(2008));
  // Not only unchecked but disabled: the user can't choose to show pictures while nothing can draw
  // them.
  EXPECT_FALSE(page.dialog.IsEnabled(2007));
  EXPECT_FALSE(page.dialog.IsEnabled(2011));
}

// Edits every kind of choice on two monitors and then ends with each button. The procedure writes
// to the settings at once, so Cancel has to put back the earlier values of every screen, not just
// of the selected tab.
TEST_F(DialogsTest, CancelRestoresTheCopiesAndOkKeepsTheChanges) {
  for (int button : {IDCANCEL, IDOK}) {
    DisplaySettings settings;
    settings.screens = {HardwareScreen("Display A", 1), HardwareScreen("Display B", 2)};
    // Starts black, so that the click on 2007 below is a real change, from 1 to 0.
    settings.screens[1].leaveBlack = 1;
    // A copy by value, taken before the dialog can change anything.
    const DisplaySettings before = settings;
    DisplayDialog page(settings, runner);
    EXPECT_FALSE(page.dialog.IsChecked(2015));
    UserSelectListEntry(page.dialog, page.procedure, 2011, 1);
    UserClick(page.dialog, page.procedure, 2005);
    UserClick(page.dialog, page.procedure, 2015);
    UserSelectTab(page.dialog, page.procedure, 2000, 1);
    UserClick(page.dialog, page.procedure, 2007);
    EXPECT_EQ(settings.reverseOrder, 1u);
    UserClick(page.dialog, page.procedure, button);
    EXPECT_EQ(page.dialog.result, button);
    bool kept = button == IDOK;
    EXPECT_EQ(settings.reverseOrder, kept ? 1u : 0u);
    EXPECT_EQ(settings.screens[0].width, kept ? 640u : 0u);
    EXPECT_EQ(settings.screens[0].disableHardware, kept ? 1u : 0u);
    EXPECT_EQ(settings.screens[1].leaveBlack, kept ? 0u : 1u);
    // The condition on kept means the loop runs only after Cancel.
    for (size_t i = 0; i < settings.screens.size() && !kept; ++i) {
      EXPECT_TRUE(SameChoices(settings.screens[i], before.screens[i]));
    }
  }
}

// The Help text for each combination of the adapter's flags.
TEST(AdapterTexts, StatusTextFollowsTheAdapterFlags) {
  struct Row {
    bool hasHardware, disable, hardwareUsable, hasSoftware, softwareUsable;
    int status, summary;
  };
  // The summary is 2210 when hardware draws, 2211 when software does and 2212 when neither can.
  // With both usable but hardware disabled, the fifth row, software takes over: 2207 and 2211.
  const Row rows[] = {
      {true, false, true, false, false, 2200, 2210}, {true, false, false, true, true, 2201, 2211},
      {true, false, false, true, false, 2202, 2212}, {true, false, false, false, false, 2203, 2212},
      {true, true, true, true, true, 2207, 2211},    {true, true, false, true, false, 2208, 2212},
      {true, true, true, false, false, 2209, 2212},  {false, false, false, true, true, 2204, 2211},
      {false, true, false, true, false, 2205, 2212}, {false, false, false, false, false, 2206, 2212},
  };
  for (const Row& row : rows) {
    ScreenEntry screen;
    screen.hasAdapter = true;
    screen.hasHardware = row.hasHardware;
    screen.disableHardware = row.disable;
    screen.hardwareUsable = row.hardwareUsable;
    screen.hasSoftware = row.hasSoftware;
    screen.softwareUsable = row.softwareUsable;
    // Each row has its own status number, so printing it names the failing row.
    EXPECT_EQ(AdapterStatusText(screen), row.status) << row.status;
    EXPECT_EQ(RenderingSummaryText(screen), row.summary) << row.status;
    EXPECT_FALSE(AdapterString(row.status).empty());
    // Being detached outweighs every flag: even the first row, with usable hardware, now gives
    // 2206.
    screen.attached = false;  // no monitor handle
    EXPECT_EQ(AdapterStatusText(screen), 2206);
  }
}

}  // namespace
