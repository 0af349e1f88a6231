// Starting the user's browser.
#pragma once

#include <string_view>

namespace vellumine::gtk_dialogs {

// Runs `xdg-open address` as a separate process, found on PATH, with an argument vector and
// no shell, so nothing in the address is interpreted. Returns whether the process started;
// it is reaped in the background.
bool StartBrowser(std::string_view address);

}  // namespace vellumine::gtk_dialogs
