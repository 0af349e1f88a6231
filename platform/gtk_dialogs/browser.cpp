/*
 * Launches xdg-open through posix_spawnp with this process's environment and leaves a detached
 * thread to wait for it.
 */
#include "platform/gtk_dialogs/browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

extern char** environ;

namespace vellumine::gtk_dialogs {

bool StartBrowser(std::string_view address) {
  std::string program = "xdg-open";
  std::string argument(address);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // glibc's posix_spawn reports a failed exec as its result.
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // Without the wait a finished child would stay a zombie; an interrupted wait is repeated.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace vellumine::gtk_dialogs
