/*
 * Lays out three modal dialogs in code and handles their events: the configuration dialog, and the
 * sound and display settings dialogs it opens. ShowConfiguration runs the first through a
 * DialogRunner, and its procedure passes the same runner on, so a wrapping runner sees the nested
 * dialogs too. The display dialog edits the caller's DisplaySettings in place while its controls
 * change, keeping a snapshot for its own Cancel. Those edits reach storage only when the
 * configuration dialog is confirmed, whereas the sound dialog writes its values at its own OK.
 */
#include "app/dialogs.h"

#include <algorithm>

#include "host/strings.h"
#include "platform/d3d9/d3d9_types.h"

// ---- templates -------------------------------------------------------------------------

namespace {

// Arguments after the text are position and size. An entry made with visible false still holds a
// text that the procedures can read, which is how the display templates carry their patterns.
Control Make(int id, ControlKind kind, std::string_view text, int x, int y, int width,
             int height, bool visible = true) {
  Control control;
  control.id = id;
  control.kind = kind;
  control.text = text;
  control.x = x;
  control.y = y;
  control.width = width;
  control.height = height;
  control.visible = visible;
  return control;
}

using K = ControlKind;

constexpr std::string_view kModeNote =
    "Note: The Automatic display mode finds a mode that works well with your current screen "
    "saver settings and video adapter.";

}  // namespace

// The ids have to agree with the constants used by ConfigurationDialog. They need to be unique
// only within one dialog: 1022 is the stretch box here and the mute box in the sound dialog.
Dialog ConfigurationDialogTemplate() {
  Dialog dialog;
  dialog.resourceId = kConfigurationDialogId;
  dialog.caption = "Vellumine";
  dialog.width = 240;
  dialog.height = 186;
  dialog.controls = {
      Make(IDOK, K::DefaultPushButton, "OK", 184, 9, 50, 14),
      Make(IDCANCEL, K::PushButton, "Cancel", 184, 32, 50, 14),
      Make(1017, K::PushButton, "Website", 184, 55, 50, 14),
      Make(kNoId, K::GroupBox, "Image Settings", 6, 6, 168, 36),
      Make(1022, K::CheckBox, "Stretch background image", 24, 24, 96, 8),
      Make(kNoId, K::GroupBox, "Display Settings", 6, 48, 168, 36),
      Make(1006, K::PushButton, "&Display Settings...", 42, 60, 102, 14),
      Make(kNoId, K::GroupBox, "Sound Settings", 6, 90, 168, 36),
      Make(1007, K::PushButton, "&Sound Settings...", 42, 102, 102, 14),
      Make(kNoId, K::GroupBox, "Information", 6, 132, 228, 48),
      Make(kNoId, K::CentredStatic,
           "This screen saver was made with Vellumine Maker.\n"
           "Vellumine Maker is made by Kestrove.",
           15, 145, 208, 30),
  };
  return dialog;
}

Dialog SoundDialogTemplate() {
  Dialog dialog;
  dialog.resourceId = kSoundDialogId;
  dialog.caption = "Sound Settings";
  dialog.width = 133;
  dialog.height = 106;
  dialog.controls = {
      Make(IDOK, K::DefaultPushButton, "OK", 77, 9, 50, 14),
      Make(IDCANCEL, K::PushButton, "Cancel", 77, 32, 50, 14),
      Make(kNoId, K::GroupBox, "Volume", 9, 5, 58, 94),
      Make(1021, K::Trackbar, "", 25, 12, 29, 82),
      Make(1022, K::CheckBox, "Mute", 87, 87, 36, 13),
  };
  return dialog;
}

// Any id other than kDisplaySettingsSingleId gives the layout with tabs. The single layout has no
// tabs, monitor usage buttons or reverse order box, yet one procedure serves both, so a shared
// control must keep the same id in each.
Dialog DisplaySettingsTemplate(int resourceId) {
  Dialog dialog;
  dialog.resourceId = resourceId;
  dialog.caption = "Display Settings";
  if (resourceId == kDisplaySettingsSingleId) {
    dialog.width = 255;
    dialog.height = 170;
    dialog.controls = {
        Make(kNoId, K::GroupBox, "Video Adapter", 7, 7, 241, 69),
        Make(kNoId, K::Static, "Name:", 13, 18, 33, 8),
        Make(2002, K::Static, "", 57, 18, 159, 8),
        Make(kNoId, K::Static, "Rendering:", 13, 31, 36, 8),
        Make(2003, K::Static, "", 57, 31, 130, 17),
        Make(2004, K::PushButton, "&Help", 194, 33, 50, 14),
        Make(2005, K::CheckBox, "&Disable hardware 3D rendering", 14, 54, 215, 10),
        Make(2009, K::GroupBox, "Display Mode", 7, 84, 241, 55),
        Make(2010, K::Static, "Display &mode for this video adapter:", 13, 95, 126, 8),
        Make(2011, K::DropDownList, "", 144, 93, 100, 133),
        Make(2013, K::Static, kModeNote, 13, 109, 227, 27),
        Make(2012, K::Static, "Automatic", 184, 126, 32, 8, false),
        Make(2016, K::Static, "%d by %d, %d bit color", 13, 152, 71, 8, false),
        Make(IDOK, K::DefaultPushButton, "OK", 143, 148, 50, 14),
        Make(IDCANCEL, K::PushButton, "Cancel", 197, 148, 50, 14),
    };
  } else {
    dialog.width = 270;
    dialog.height = 281;
    dialog.controls = {
        Make(2000, K::TabControl, "Tab1", 7, 7, 256, 201),
        Make(2001, K::Static, "Monitor %d", 214, 8, 32, 8, false),
        Make(kNoId, K::GroupBox, "Video adapter", 13, 23, 244, 65),
        Make(kNoId, K::Static, "Name:", 19, 35, 40, 8),
        Make(2002, K::Static, "", 65, 35, 168, 8),
        Make(kNoId, K::Static, "Rendering:", 19, 48, 40, 8),
        Make(2003, K::Static, "", 65, 48, 132, 17),
        Make(2004, K::PushButton, "&Help", 202, 49, 50, 14),
        Make(2005, K::CheckBox, "&Disable hardware 3D rendering on this monitor", 19, 71, 215, 10),
        Make(2006, K::GroupBox, "Monitor usage", 13, 94, 244, 44),
        Make(2007, K::RadioButton, "Display &screen saver on this monitor", 19, 107, 200, 10),
        Make(2008, K::RadioButton, "Display &nothing on this monitor", 19, 120, 200, 10),
        Make(2009, K::GroupBox, "Display mode", 13, 146, 244, 55),
        Make(2010, K::Static, "Display &mode for this video adapter:", 19, 158, 126, 8),
        Make(2011, K::DropDownList, "", 152, 156, 100, 133),
        Make(2013, K::Static, kModeNote, 19, 173, 232, 22),
        Make(2012, K::Static, "Automatic", 193, 182, 32, 8, false),
        Make(2014, K::GroupBox, "Dual Monitor Settings", 7, 214, 256, 32),
        Make(2015, K::CheckBox, "Show &images in reverse order", 22, 227, 210, 10),
        Make(2016, K::Static, "%d by %d, %d bit color", 7, 265, 71, 8, false),
        Make(IDOK, K::DefaultPushButton, "OK", 159, 259, 50, 14),
        Make(IDCANCEL, K::PushButton, "Cancel", 213, 259, 50, 14),
    };
  }
  return dialog;
}

// ---- adapter texts ---------------------------------------------------------------------

int AdapterStatusText(const ScreenEntry& screen) {
  // The attached test comes first, so a detached screen gets 2206 whatever its adapter can do.
  if (!screen.attached || !screen.hasAdapter) return 2206;
  // Hardware is present and not switched off. If it is unusable, the text depends on the software
  // renderer: present and usable gives 2201, present but unusable 2202, absent 2203.
  if (screen.hasHardware && !screen.disableHardware) {
    if (screen.hardwareUsable) return 2200;
    if (screen.hasSoftware) return screen.softwareUsable ? 2201 : 2202;
    return 2203;
  }
  // Every path of the branch above returns, so hardware found here is hardware the user has
  // disabled.
  if (screen.hasHardware) {
    if (screen.hasSoftware) return screen.softwareUsable ? 2207 : 2208;
    return 2209;
  }
  if (screen.hasSoftware) return screen.softwareUsable ? 2204 : 2205;
  return 2206;
}

// Reduces the same flags to three results: 2210 when hardware will draw, 2211 when software will,
// 2212 when neither can. Disabled hardware with usable software, for example, gives 2211.
int RenderingSummaryText(const ScreenEntry& screen) {
  if (!screen.hasAdapter) return 2212;
  if (screen.hasHardware && !screen.disableHardware && screen.hardwareUsable) return 2210;
  if (screen.hasSoftware && screen.softwareUsable) return 2211;
  return 2212;
}

std::string_view AdapterString(int id) { return vellumine::StringResource(id); }

// ---- sound dialog ----------------------------------------------------------------------

namespace {
constexpr int kVolumeTrackbar = 1021;
constexpr int kBalanceControl = 1002;  // not in the template: reads as 0
constexpr int kMuteCheck = 1022;
}  // namespace

bool SoundDialog::OnInitDialog(Dialog& dialog) {
  ReadSetting(volume, kSoundVolumeValue);
  ReadSetting(balance, kSoundBalanceValue);
  ReadSetting(mute, kMuteSoundValue);
  // The top of the vertical bar is position 0 and means full volume.
  dialog.SetTrackbarTicks(kVolumeTrackbar, 10);
  dialog.SetTrackbarRange(kVolumeTrackbar, 0, 100);
  // The bar runs opposite to the volume: a volume of 30 puts it at 70. Widening to 64 bits before
  // subtracting keeps a stored value above 100 from wrapping around; 250 gives -150, which is then
  // raised to -1.
  dialog.SetTrackbarPosition(kVolumeTrackbar, int(std::max<int64_t>(-1, 100 - int64_t(volume))));
  dialog.SetTrackbarRange(kBalanceControl, 0, 100);
  // The limit is applied before the conversion to int, so a huge stored number cannot turn
  // negative; anything above 101 becomes 101.
  dialog.SetTrackbarPosition(kBalanceControl, int(std::min<uint32_t>(balance, 101)));
  dialog.Check(kMuteCheck, mute != 0);
  return true;
}

bool SoundDialog::OnCommand(Dialog& dialog, int id, int) {
  if (id == IDOK) {
    // Undoes the inversion made in OnInitDialog: position 70 is stored as volume 30. Cancel writes
    // nothing, so the stored sound settings stay as they were.
    WriteSetting(kSoundVolumeValue, uint32_t(100 - dialog.TrackbarPosition(kVolumeTrackbar)));
    WriteSetting(kSoundBalanceValue, uint32_t(dialog.TrackbarPosition(kBalanceControl)));
    WriteSetting(kMuteSoundValue, dialog.IsChecked(kMuteCheck) ? 1 : 0);
    dialog.End(IDOK);
  } else if (id == IDCANCEL) {
    dialog.End(IDCANCEL);
  }
  return true;
}

// ---- display settings dialog -----------------------------------------------------------

namespace {

// These ids must match the numbers in DisplaySettingsTemplate, for both of its layouts.
constexpr int kTabs = 2000;
constexpr int kTabLabel = 2001;
constexpr int kMonitorName = 2002;
constexpr int kRendering = 2003;
constexpr int kHelp = 2004;
constexpr int kDisableHardware = 2005;
constexpr int kUsageGroup = 2006;
constexpr int kDisplayHere = 2007;
constexpr int kDisplayNothing = 2008;
constexpr int kModeGroup = 2009;
constexpr int kModeLabel = 2010;
constexpr int kModeList = 2011;
constexpr int kAutomaticText = 2012;
constexpr int kModeNoteText = 2013;
constexpr int kReverseOrder = 2015;
constexpr int kModeText = 2016;

// Fills each "%d" of pattern with the next number, at most 100 characters as the dialog
// reads them. The pattern is the template's own text, never outside input.
std::string FormatNumbers(std::string pattern, std::initializer_list<long long> numbers) {
  // The limit applies to the pattern, not the result, so the filled text can be longer. As an
  // example, "%d by %d, %d bit color" with 1024, 768 and 32 becomes "1024 by 768, 32 bit color". A
  // "%d" left over when the numbers run out is copied unchanged.
  if (pattern.size() > 100) pattern.resize(100);
  std::string text;
  auto next = numbers.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd' &&
        next != numbers.end()) {
      text += std::to_string(*next++);
      // Steps over the 'd'; the loop's own increment then moves past the pair.
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

// Gives the depth shown in the mode list. The 24-bit R8G8B8 counts as 32, and any format outside
// these three counts as 16.
int BitDepth(uint32_t format) {
  using namespace vellumine::d3d9;
  return (format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8)
             ? 32
             : 16;
}

// Reads the radio button's current state, so it has to run after the buttons are set.
void EnableModeControls(Dialog& dialog) {
  bool enable = !dialog.IsChecked(kDisplayNothing);
  for (int id : {kModeList, kModeLabel, kModeGroup, kModeNoteText}) dialog.Enable(id, enable);
}

}  // namespace

// With one screen only, the page shows the screen BestScreen picks, and the tab counts only if it
// finds none. The result may lie outside the list of screens, so callers check the range before
// indexing.
int DisplaySettingsDialog::SelectedMonitor(const Dialog& dialog) const {
  if (settings_.oneScreenOnly) {
    int best = BestScreen(settings_);
    if (best >= 0) return best;
  }
  return dialog.SelectedTab(kTabs);
}

bool DisplaySettingsDialog::OnInitDialog(Dialog& dialog) {
  // The label control holds the pattern for the tab names, and tabs count from 1: screen 0 becomes
  // "Monitor 1".
  std::string label = dialog.Text(kTabLabel);
  for (size_t i = 0; i < settings_.screens.size(); ++i)
    dialog.InsertTab(kTabs, int(i), FormatNumbers(label, {(long long)i + 1}));
  // Taken before any control can change the settings, as OnCommand edits them directly and Cancel
  // needs the earlier state.
  savedScreens_ = settings_.screens;
  savedReverseOrder_ = settings_.reverseOrder;
  RefreshDisplayPage(dialog);
  dialog.Check(kReverseOrder, settings_.reverseOrder != 0);
  return true;
}

// Rewrites the whole page from settings_, without changing settings_ itself. It runs at the start,
// on a change of tab, and when the hardware box is toggled, since that decides which other
// controls are available.
void DisplaySettingsDialog::RefreshDisplayPage(Dialog& dialog) {
  int monitor = SelectedMonitor(dialog);
  // Stands in when no screen is selected, so the texts and flags below can be read without a null
  // check.
  ScreenEntry none;
  ScreenEntry* screen = (monitor >= 0 && monitor < int(settings_.screens.size()))
                            ? &settings_.screens[size_t(monitor)]
                            : nullptr;
  const ScreenEntry& shown = screen ? *screen : none;
  bool adapter = screen && screen->hasAdapter;

  dialog.SetText(kMonitorName, shown.name);
  dialog.SetText(kRendering, AdapterString(RenderingSummaryText(shown)).substr(0, 200));

  // The box can be used only where there is working hardware to disable. Otherwise it shows
  // unchecked while the screen's disableHardware value stays as it is.
  if (adapter && shown.hasHardware && shown.hardwareUsable) {
    dialog.Enable(kDisableHardware, true);
    dialog.Check(kDisableHardware, shown.disableHardware != 0);
  } else {
    dialog.Enable(kDisableHardware, false);
    dialog.Check(kDisableHardware, false);
  }

  // Something must be able to draw here: hardware that is usable and not disabled, or usable
  // software. Disabling the hardware of a screen without usable software therefore greys out the
  // usage buttons.
  bool drawable = adapter && ((shown.hardwareUsable && !shown.disableHardware) || shown.softwareUsable);
  if (drawable) {
    dialog.CheckRadio(shown.leaveBlack == 0 ? kDisplayHere : kDisplayNothing);
  } else {
    // Only the button changes. The screen's leaveBlack is kept, so the user's choice shows again
    // once the screen becomes drawable.
    dialog.CheckRadio(kDisplayNothing);
  }
  for (int id : {kDisplayHere, kDisplayNothing, kUsageGroup}) dialog.Enable(id, drawable);
  EnableModeControls(dialog);

  dialog.ResetList(kModeList);
  if (!adapter) {
    // Nothing here can change an adapter.
    dialog.Enable(kModeList, false);
    return;
  }
  // The automatic entry goes in first, because OnCommand takes list position 0 to mean automatic.
  // Each later entry carries its index in the screen's modes as item data.
  dialog.AddListEntry(kModeList, dialog.Text(kAutomaticText).substr(0, 100), -1);
  int selected = 0;
  std::string modeText = dialog.Text(kModeText);
  for (size_t i = 0; i < shown.modes.size(); ++i) {
    const DisplayMode& mode = shown.modes[i];
    int entry = dialog.AddListEntry(
        kModeList, FormatNumbers(modeText, {mode.width, mode.height, BitDepth(mode.format)}),
        intptr_t(i));
    // Size and format must all match, and the first match wins. A chosen mode that the adapter
    // does not list leaves the automatic entry selected.
    if (selected == 0 && mode == DisplayMode{shown.width, shown.height, shown.format})
      selected = entry;
  }
  dialog.SelectListEntry(kModeList, selected);
}

bool DisplaySettingsDialog::OnCommand(Dialog& dialog, int id, int notification) {
  int monitor = SelectedMonitor(dialog);
  // Null for a screen without an adapter, so the cases below drop changes to it.
  ScreenEntry* screen = (monitor >= 0 && monitor < int(settings_.screens.size()) &&
                         settings_.screens[size_t(monitor)].hasAdapter)
                            ? &settings_.screens[size_t(monitor)]
                            : nullptr;
  switch (id) {
    case IDOK:
      // The edits are already in settings_, so OK only discards the snapshot. Saving them is left
      // to the configuration dialog.
      savedScreens_.clear();
      dialog.End(IDOK);
      break;
    case IDCANCEL:
      // The size check keeps a snapshot that has already been cleared from replacing a list that
      // has screens.
      if (savedScreens_.size() == settings_.screens.size()) settings_.screens = savedScreens_;
      settings_.reverseOrder = savedReverseOrder_;
      savedScreens_.clear();
      dialog.End(IDCANCEL);
      break;
    case kHelp: {
      // Looks the screen up again instead of using the pointer above, because a screen without an
      // adapter also has a name and a status text to show.
      ScreenEntry none;
      const ScreenEntry& shown = (monitor >= 0 && monitor < int(settings_.screens.size()))
                                     ? settings_.screens[size_t(monitor)]
                                     : none;
      runner_.ShowMessage(AdapterString(AdapterStatusText(shown)).substr(0, 500), shown.name,
                          MessageIcon::Information);
      break;
    }
    case kDisableHardware:
      if (screen) screen->disableHardware = dialog.IsChecked(kDisableHardware) ? 1 : 0;
      // Whether the screen can be drawn on depends on this box, so the rendering text, usage
      // buttons and mode controls are all worked out again.
      RefreshDisplayPage(dialog);
      break;
    case kDisplayHere:
    case kDisplayNothing:
      if (screen) screen->leaveBlack = dialog.IsChecked(kDisplayNothing) ? 1 : 0;
      EnableModeControls(dialog);
      break;
    case kModeList: {
      if (notification != CBN_SELCHANGE || !screen) break;
      int selection = dialog.ListSelection(kModeList);
      if (selection == 0) {
        // Zero in all three fields stands for the automatic mode.
        screen->width = screen->height = screen->format = 0;
      } else if (selection > 0) {
        // The item data is the index into modes; the list position is not, as the automatic entry
        // comes before them. A negative selection, meaning none, changes nothing.
        intptr_t mode = dialog.ListItemData(kModeList, selection);
        if (mode >= 0 && size_t(mode) < screen->modes.size()) {
          screen->width = screen->modes[size_t(mode)].width;
          screen->height = screen->modes[size_t(mode)].height;
          screen->format = screen->modes[size_t(mode)].format;
        }
      }
      break;
    }
    case kReverseOrder:
      settings_.reverseOrder = dialog.IsChecked(kReverseOrder) ? 1 : 0;
      break;
    default:
      break;
  }
  return true;
}

bool DisplaySettingsDialog::OnNotify(Dialog& dialog, int id, int code) {
  // The page being left needs no saving, since each change was put into settings_ when it was
  // made.
  if (id == kTabs && code == TCN_SELCHANGE) RefreshDisplayPage(dialog);
  return true;
}

int DisplaySettingsTemplateFor(const DisplaySettings& settings) {
  // Counts adapters, not screens: two screens of which one has an adapter still get the single
  // layout.
  int adapters = int(std::count_if(settings.screens.begin(), settings.screens.end(),
                                   [](const ScreenEntry& screen) { return screen.hasAdapter; }));
  return (adapters >= 2 && !settings.oneScreenOnly) ? kDisplaySettingsSeveralId
                                                    : kDisplaySettingsSingleId;
}

int ShowDisplaySettings(DialogRunner& runner, DisplaySettings& settings) {
  // The layout is chosen once, from the settings as they are on opening. On return the settings
  // hold the edits after OK, or their earlier state after the dialog's Cancel command.
  Dialog dialog = DisplaySettingsTemplate(DisplaySettingsTemplateFor(settings));
  DisplaySettingsDialog procedure(settings, runner);
  return runner.RunModal(dialog, procedure);
}

// ---- configuration dialog --------------------------------------------------------------

namespace {
constexpr int kStretchCheck = 1022;
constexpr int kDisplaySettingsButton = 1006;
constexpr int kSoundSettingsButton = 1007;
constexpr int kWebsiteButton = 1017;
}  // namespace

bool ConfigurationDialog::OnInitDialog(Dialog& dialog) {
  dialog.caption = title_;
  // Written at once, so the per-screen values exist even before anything is confirmed.
  SaveSettings(settings_);
  // The stretch choice is not part of DisplaySettings, so it is read here and stored on OK by
  // calls of its own.
  dialog.Check(kStretchCheck, ReadStretchSetting() != 0);
  return true;
}

bool ConfigurationDialog::OnCommand(Dialog& dialog, int id, int) {
  switch (id) {
    case IDOK:
      StoreStretchSetting(dialog.IsChecked(kStretchCheck) ? 1 : 0);
      SaveSettings(settings_);
      dialog.End(IDOK);
      break;
    case IDCANCEL:
      // Reading back what is stored drops the display settings dialog's unsaved changes.
      LoadSettings(settings_);
      dialog.End(IDCANCEL);
      break;
    case kDisplaySettingsButton:
      // The result can be ignored: after OK the edits wait in settings_ for this dialog's own OK,
      // and Cancel has already put the old values back.
      ShowDisplaySettings(runner_, settings_);
      break;
    case kSoundSettingsButton: {
      static SoundDialog soundDialog;  // its copies live as long as the process
      // The controls are built afresh for each opening, while the procedure object is reused and
      // reads the stored values again in OnInitDialog.
      Dialog sound = SoundDialogTemplate();
      runner_.RunModal(sound, soundDialog);
      break;
    }
    case kWebsiteButton:
      runner_.OpenWebAddress(kWebsiteAddress);
      break;
    default:
      break;
  }
  return true;
}

int ShowConfiguration(DialogRunner& runner, DisplaySettings& settings, std::string_view title) {
  Dialog dialog = ConfigurationDialogTemplate();
  // The procedure works on the caller's settings, so the caller sees the outcome there: the
  // confirmed edits after OK, or the values read back from storage after Cancel.
  ConfigurationDialog procedure(settings, runner, std::string(title));
  return runner.RunModal(dialog, procedure);
}
