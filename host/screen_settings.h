// The host's stored settings: the settings key of the current user (the registry stand-in,
// platform/registry), its plain 32-bit values, and the per-screen choices of the display
// settings dialog.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

// Key below the current user, with its trailing backslash.
inline constexpr std::string_view kSettingsKeyPath =
    "Software\\Kestrove\\Vellumine Maker\\Screensaver\\";

// Per-screen value names.
inline constexpr std::string_view kAllScreensSameValue = "AllScreensSame";
inline constexpr std::string_view kScreenKeyFormat = "Screen %d";
inline constexpr std::string_view kAdapterIdValue = "Adapter ID";
inline constexpr std::string_view kLeaveBlackValue = "Leave Black";
inline constexpr std::string_view kDisableHardwareValue = "Disable Hardware";
inline constexpr std::string_view kWidthValue = "Width";
inline constexpr std::string_view kHeightValue = "Height";
inline constexpr std::string_view kFormatValue = "Format";

// Reads a 32-bit value into variable; an absent value (or an unopenable key) leaves it as
// it was. The stored type is not checked.
void ReadSetting(uint32_t& variable, std::string_view valueName);
// Writes number as a 32-bit value; failures are silent.
void WriteSetting(std::string_view valueName, uint32_t number);

// ---- per-screen settings ---------------------------------------------------------------

// One full-screen display mode of a device kind. format is a D3DFORMAT value.
struct DisplayMode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// One monitor entry with what the display settings dialog needs of its adapter, in the
// survey's monitor order. The host fills it from its survey and copies the choices back.
struct ScreenEntry {
  std::string name;           // the display device's description, shown as the monitor's name
  bool attached = true;       // has a monitor handle (attached to the desktop)
  bool hasAdapter = false;    // an adapter drives this monitor; the fields below describe it
  std::array<uint8_t, 16> adapterId{};  // device identifier GUID, as stored in "Adapter ID"
  bool hasHardware = false;
  bool hardwareUsable = false;
  bool hasSoftware = false;
  bool softwareUsable = false;
  std::vector<DisplayMode> modes;  // the modes of the adapter's chosen device kind, in order

  // The user's choices; chosen width, height and format 0 mean "Automatic".
  uint32_t leaveBlack = 0;
  uint32_t disableHardware = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;

  // Only the choices; for Cancel.
  friend bool SameChoices(const ScreenEntry& a, const ScreenEntry& b) {
    return a.leaveBlack == b.leaveBlack && a.disableHardware == b.disableHardware &&
           a.width == b.width && a.height == b.height && a.format == b.format;
  }
};

struct DisplaySettings {
  std::vector<ScreenEntry> screens;  // every monitor entry, in order
  uint32_t reverseOrder = 0;         // "AllScreensSame"
  bool oneScreenOnly = false;        // the host's one-screen-only setting
};

// Into and out of an open settings key: "AllScreensSame" and, per monitor entry with an
// adapter, its "Screen %d" subkey.
void ReadScreenSettings(vellumine::registry::HKEY key, DisplaySettings& settings);
void WriteScreenSettings(vellumine::registry::HKEY key, const DisplaySettings& settings);

// Open the application's key, read or write the per-screen settings and the reverse-order
// choice, close it.
void LoadSettings(DisplaySettings& settings);
void SaveSettings(const DisplaySettings& settings);

// The "Screen %d" subkey name for monitor entry index.
std::string ScreenKeyName(int index);

// The adapter the one-screen-only setting uses: the first monitor whose adapter's hardware
// kind is usable, else the last one whose software kind is usable; -1 when none is.
int BestScreen(const DisplaySettings& settings);

// Remembers a full-screen mode that had to replace the chosen one when the device was
// opened: "Width", "Height", "Format" and "Adapter ID" in the monitor's "Screen %d" key
// below keyPath (the host's registry path). Nothing else of the key changes.
void StoreFallbackMode(std::string_view keyPath, int monitorIndex,
                       const std::array<uint8_t, 16>& adapterId, const DisplayMode& mode);
// What a monitor's "Screen %d" key holds before the survey knows the adapters: whether it
// is left black, whether it disables hardware rendering, and for which adapter ("Adapter ID",
// zero when absent) the values were stored.
struct StoredScreenChoice {
  uint32_t leaveBlack = 0;
  uint32_t disableHardware = 0;
  std::array<uint8_t, 16> adapterId{};
};
// The choices of monitor entries 0 to monitorCount - 1.
std::vector<StoredScreenChoice> ReadStoredScreenChoices(size_t monitorCount);
// Whether a run draws on a monitor whose stored choice disables hardware rendering. A run
// that draws on every monitor (full screen) draws on each one not left black; the others
// (the preview, the test window, one screen only) draw on the first monitor, the one whose
// adapter they take whenever it renders in hardware.
bool RunDisablesHardware(const std::vector<StoredScreenChoice>& choices, bool everyMonitor);


