// vellumine-pack install-saver: registers a player made by `build --exe` with the screensaver
// programs, the way the install registers vellumine itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vellumine::pack {

// A name that can stand as a file name and as the first word of a screensaver's command:
// letters, digits, '.', '_', '+' and '-', not starting with '.' or '-'.
bool IsSaverName(const std::string& name);

// The XScreenSaver options page and the Xfce/MATE desktop entry of a saver. `command` is the
// program the desktop entry runs (a path or a name found on PATH).
std::string SaverXml(const std::string& name, const std::string& label);
std::string SaverDesktopEntry(const std::string& label, const std::string& command);

// The files install-saver writes under prefix.
struct SaverFiles {
  std::filesystem::path executable;  // bin/NAME, the copy
  std::filesystem::path hack;        // libexec/xscreensaver/NAME, a link to the copy
  std::filesystem::path xml;         // share/xscreensaver/config/name.xml
  std::filesystem::path desktop;     // share/applications/screensavers/NAME.desktop
};
SaverFiles SaverFilesUnder(const std::filesystem::path& prefix, const std::string& name);

// `install-saver NAME [--from FILE] [--label TEXT] [--prefix DIR]`, given the words after the
// command; returns the exit status.
int InstallSaverCommand(const std::vector<std::string>& args);

extern const char kInstallSaverUsage[];
extern const char kInstallSaverHelp[];

}  // namespace vellumine::pack
