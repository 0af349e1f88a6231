// The configuration dialog, the sound dialog and the display settings dialog, as
// toolkit-free procedures over the control model of platform/dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"

#include "platform/dialogs/control_model.h"

// ---- templates -------------------------------------------------------------------------

inline constexpr int kConfigurationDialogId = 106;
inline constexpr int kSoundDialogId = 2214;
inline constexpr int kDisplaySettingsSingleId = 200;
inline constexpr int kDisplaySettingsSeveralId = 201;

Dialog ConfigurationDialogTemplate();
Dialog SoundDialogTemplate();
Dialog DisplaySettingsTemplate(int resourceId);

// ---- adapter texts ---------------------------------------------------------------------

// The string ids of the Help text and of the "Rendering:" summary for a monitor entry.
int AdapterStatusText(const ScreenEntry& screen);
int RenderingSummaryText(const ScreenEntry& screen);
// The text of one of these strings, empty for an unknown id.
std::string_view AdapterString(int id);

// ---- procedures ------------------------------------------------------------------------

// The sound dialog (2214): volume trackbar and mute, stored when confirmed.
class SoundDialog : public DialogProcedure {
 public:
  bool OnInitDialog(Dialog& dialog) override;
  bool OnCommand(Dialog& dialog, int id, int notification) override;

  // The dialog's copies, refreshed from the settings each time it opens.
  uint32_t volume = kDefaultSoundVolume;
  uint32_t balance = kDefaultSoundBalance;
  uint32_t mute = kDefaultMuteSound;
};

// The display settings dialog (200 or 201) over the host's per-screen entries. Changes stay
// in settings when confirmed; Cancel puts back the copies taken at the start.
class DisplaySettingsDialog : public DialogProcedure {
 public:
  DisplaySettingsDialog(DisplaySettings& settings, DialogRunner& runner)
      : settings_(settings), runner_(runner) {}
  bool OnInitDialog(Dialog& dialog) override;
  bool OnCommand(Dialog& dialog, int id, int notification) override;
  bool OnNotify(Dialog& dialog, int id, int code) override;

  void RefreshDisplayPage(Dialog& dialog);
  int SelectedMonitor(const Dialog& dialog) const;

 private:
  DisplaySettings& settings_;
  DialogRunner& runner_;
  std::vector<ScreenEntry> savedScreens_;
  uint32_t savedReverseOrder_ = 0;
};

// Template 201 when at least two monitors have an adapter and one-screen-only is off.
int DisplaySettingsTemplateFor(const DisplaySettings& settings);
int ShowDisplaySettings(DialogRunner& runner, DisplaySettings& settings);

inline constexpr std::string_view kWebsiteAddress =
    "https://www.kestrove.com/"
    "?utm_source=screensaver&utm_medium=website&utm_campaign=customer_content&utm_nooverride=1";

// The configuration dialog (106).
class ConfigurationDialog : public DialogProcedure {
 public:
  ConfigurationDialog(DisplaySettings& settings, DialogRunner& runner, std::string title)
      : settings_(settings), runner_(runner), title_(std::move(title)) {}
  bool OnInitDialog(Dialog& dialog) override;
  bool OnCommand(Dialog& dialog, int id, int notification) override;

 private:
  DisplaySettings& settings_;
  DialogRunner& runner_;
  std::string title_;
};

// The Configure run mode: the configuration dialog, modal. title is the host's title.
int ShowConfiguration(DialogRunner& runner, DisplaySettings& settings, std::string_view title);
