/*
 * Keeps the screen choices in the registry below the current user and moves them between there and
 * plain structs. ReadDword and WriteDword carry the 32-bit values, and each monitor entry has its
 * own subkey, found by the entry's position in the list. Keys are opened with the creating call,
 * so a reader does not need them to exist beforehand. A key that cannot be opened ends the work,
 * or skips that one monitor, without a report. BestScreen and RunDisablesHardware touch no
 * registry and decide from structs that were filled earlier.
 */
#include "host/screen_settings.h"

#include <cstdio>

using namespace vellumine::registry;

namespace {

// The query's status is not passed on, so callers put the default into field first. size goes in
// as the room in field, which limits what is copied to four bytes.
void ReadDword(HKEY key, std::string_view name, uint32_t& field) {
  uint32_t size = sizeof field;
  RegQueryValueEx(key, name, nullptr, &field, &size);
}

void WriteDword(HKEY key, std::string_view name, uint32_t value) {
  RegSetValueEx(key, name, REG_DWORD, &value, sizeof value);
}

}  // namespace

void ReadSetting(uint32_t& variable, std::string_view valueName) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKeyPath, &key) != ERROR_SUCCESS) return;
  ReadDword(key, valueName, variable);
  RegCloseKey(key);
}

void WriteSetting(std::string_view valueName, uint32_t number) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKeyPath, &key) != ERROR_SUCCESS) return;
  WriteDword(key, valueName, number);
  RegCloseKey(key);
}

// Keys count from 1 while entries count from 0: index 0 gives "Screen 1", index 2 gives "Screen
// 3".
std::string ScreenKeyName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "Screen %d", index + 1);
  return name;
}

// The survey's hasAdapter and adapterId must be in place before this runs, because they decide
// which entries are read and which stored values count.
void ReadScreenSettings(HKEY key, DisplaySettings& settings) {
  ReadDword(key, kAllScreensSameValue, settings.reverseOrder);
  for (size_t i = 0; i < settings.screens.size(); ++i) {
    ScreenEntry& screen = settings.screens[i];
    if (!screen.hasAdapter) continue;
    HKEY subkey = nullptr;
    if (RegCreateKeyEx(key, ScreenKeyName(int(i)), &subkey) != ERROR_SUCCESS) continue;
    std::array<uint8_t, 16> storedId{};
    uint32_t size = uint32_t(storedId.size());
    // A failed query counts as no stored id, and the test below accepts an all-zero id for
    // whatever adapter is present.
    if (RegQueryValueEx(subkey, kAdapterIdValue, nullptr, storedId.data(), &size) != ERROR_SUCCESS)
      storedId = {};
    ReadDword(subkey, kLeaveBlackValue, screen.leaveBlack);
    // Values stored for another video adapter say nothing about this one, except whether
    // the monitor is to stay black.
    if (storedId == screen.adapterId || storedId == std::array<uint8_t, 16>{}) {
      ReadDword(subkey, kDisableHardwareValue, screen.disableHardware);
      ReadDword(subkey, kWidthValue, screen.width);
      ReadDword(subkey, kHeightValue, screen.height);
      ReadDword(subkey, kFormatValue, screen.format);
    }
    RegCloseKey(subkey);
  }
}

// Entries without an adapter are skipped, so what is stored for them stays as it was.
void WriteScreenSettings(HKEY key, const DisplaySettings& settings) {
  WriteDword(key, kAllScreensSameValue, settings.reverseOrder);
  for (size_t i = 0; i < settings.screens.size(); ++i) {
    const ScreenEntry& screen = settings.screens[i];
    if (!screen.hasAdapter) continue;
    HKEY subkey = nullptr;
    if (RegCreateKeyEx(key, ScreenKeyName(int(i)), &subkey) != ERROR_SUCCESS) continue;
    WriteDword(subkey, kLeaveBlackValue, screen.leaveBlack);
    WriteDword(subkey, kDisableHardwareValue, screen.disableHardware);
    WriteDword(subkey, kWidthValue, screen.width);
    WriteDword(subkey, kHeightValue, screen.height);
    WriteDword(subkey, kFormatValue, screen.format);
    // The id goes in beside the mode because ReadScreenSettings compares it before it takes the
    // mode back.
    RegSetValueEx(subkey, kAdapterIdValue, REG_BINARY, screen.adapterId.data(),
                  uint32_t(screen.adapterId.size()));
    RegCloseKey(subkey);
  }
}

void LoadSettings(DisplaySettings& settings) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKeyPath, &key) != ERROR_SUCCESS) return;
  ReadScreenSettings(key, settings);
  RegCloseKey(key);
}

void SaveSettings(const DisplaySettings& settings) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKeyPath, &key) != ERROR_SUCCESS) return;
  WriteScreenSettings(key, settings);
  RegCloseKey(key);
}

// A usable hardware kind returns at once, while a software one is only noted and overwritten by
// later ones. With software on 0 and 1 and hardware on 2 the result is 2; without the last it is
// 1.
int BestScreen(const DisplaySettings& settings) {
  int remembered = -1;
  for (size_t i = 0; i < settings.screens.size(); ++i) {
    const ScreenEntry& screen = settings.screens[i];
    if (!screen.hasAdapter) continue;
    if (screen.hardwareUsable) return int(i);
    if (screen.softwareUsable) remembered = int(i);
  }
  return remembered;
}

// The adapter id is written with the mode, or the next read could take the mode for another
// adapter's and ignore it.
void StoreFallbackMode(std::string_view keyPath, int monitorIndex,
                       const std::array<uint8_t, 16>& adapterId, const DisplayMode& mode) {
  HKEY key = nullptr, subkey = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, keyPath, &key) != ERROR_SUCCESS) return;
  if (RegCreateKeyEx(key, ScreenKeyName(monitorIndex), &subkey) == ERROR_SUCCESS) {
    WriteDword(subkey, kWidthValue, mode.width);
    WriteDword(subkey, kHeightValue, mode.height);
    WriteDword(subkey, kFormatValue, mode.format);
    RegSetValueEx(subkey, kAdapterIdValue, REG_BINARY, adapterId.data(), uint32_t(adapterId.size()));
    RegCloseKey(subkey);
  }
  RegCloseKey(key);
}

// The result has monitorCount elements even when a key cannot be opened; such entries keep their
// zero defaults.
std::vector<StoredScreenChoice> ReadStoredScreenChoices(size_t monitorCount) {
  std::vector<StoredScreenChoice> choices(monitorCount);
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKeyPath, &key) != ERROR_SUCCESS) return choices;
  for (size_t i = 0; i < monitorCount; ++i) {
    HKEY subkey = nullptr;
    if (RegCreateKeyEx(key, ScreenKeyName(int(i)), &subkey) != ERROR_SUCCESS) continue;
    StoredScreenChoice& choice = choices[i];
    uint32_t size = uint32_t(choice.adapterId.size());
    if (RegQueryValueEx(subkey, kAdapterIdValue, nullptr, choice.adapterId.data(), &size) != ERROR_SUCCESS)
      choice.adapterId = {};
    // Both choices are taken whatever adapter they were stored for; the id is handed back for the
    // caller to compare.
    ReadDword(subkey, kLeaveBlackValue, choice.leaveBlack);
    ReadDword(subkey, kDisableHardwareValue, choice.disableHardware);
    RegCloseKey(subkey);
  }
  RegCloseKey(key);
  return choices;
}

// Without everyMonitor only entry 0 counts, even if it is marked to stay black. With it, a black
// monitor that disables hardware does not make the result true, but one that is drawn on does.
bool RunDisablesHardware(const std::vector<StoredScreenChoice>& choices, bool everyMonitor) {
  if (!everyMonitor) return !choices.empty() && choices[0].disableHardware != 0;
  for (const StoredScreenChoice& choice : choices)
    if (choice.leaveBlack == 0 && choice.disableHardware != 0) return true;
  return false;
}
