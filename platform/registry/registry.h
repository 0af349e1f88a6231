// The registry stand-in: keys and typed values of the current user, kept in one settings
// file, $XDG_CONFIG_HOME/vellumine/settings (~/.config/vellumine/settings by default).
//
// The calls are shaped like the registry calls the settings code makes: create or open a
// key, query a value into a caller's buffer, set a value, close the key. Key paths use
// backslashes; empty components (a trailing backslash) do not count. Value names are kept
// exactly, quote characters included.
//
// Opening or creating a key writes nothing: a key exists in the file once a value is
// written under it. Every write reads the file, changes the one value and replaces the
// file atomically (temporary file in the same folder, then rename). Lines that cannot be
// read (garbage, a truncated last line) are skipped, so their values read as absent and
// the next write leaves a clean file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vellumine::registry {

using LSTATUS = int32_t;
constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_WRITE_FAULT = 29;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_MORE_DATA = 234;

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

class RegistryKey;
using HKEY = RegistryKey*;
// The root of the settings file; never closed.
extern HKEY const HKEY_CURRENT_USER;

// Opens subKey below parent, whether or not it holds values yet.
LSTATUS RegCreateKeyEx(HKEY parent, std::string_view subKey, HKEY* result);
// Opens subKey below parent when it or a key below it holds a value.
LSTATUS RegOpenKeyEx(HKEY parent, std::string_view subKey, HKEY* result);
// Copies the value into data (*size bytes offered; set to the value's size). A value larger
// than the buffer gives ERROR_MORE_DATA and leaves data alone; data may be null to ask
// for the size. type may be null.
LSTATUS RegQueryValueEx(HKEY key, std::string_view valueName, uint32_t* type, void* data,
                        uint32_t* size);
LSTATUS RegSetValueEx(HKEY key, std::string_view valueName, uint32_t type, const void* data,
                      uint32_t size);
LSTATUS RegCloseKey(HKEY key);

// The settings file as the environment names it now.
std::filesystem::path SettingsFilePath();

}  // namespace vellumine::registry
