/*
 * Gives a test its own temporary folder, named by an environment variable, and undoes both at the
 * end. The old value is saved before it is overwritten, and put back or unset before the folder
 * goes. The settings helpers read and write one file below that folder.
 */
#include "tests/app/test_environment.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

ScopedFolderVariable::ScopedFolderVariable(const char* variable) : variable_(variable) {
  if (const char* value = std::getenv(variable)) previous_ = value;
  // mkdtemp fills in the six X in place, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "vellumine-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::setenv(variable, pattern.c_str(), 1);
}

ScopedFolderVariable::~ScopedFolderVariable() {
  if (previous_)
    ::setenv(variable_.c_str(), previous_->c_str(), 1);
  else
    ::unsetenv(variable_.c_str());
  std::error_code error;
  // Owner rights come back first, since remove_all fails on a folder it cannot write to.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path_, error);
}

std::string SettingsTest::ReadSettingsFile() const {
  std::ifstream in(SettingsFile(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void SettingsTest::WriteSettingsFile(const std::string& text) const {
  std::filesystem::create_directories(SettingsFile().parent_path());
  std::ofstream(SettingsFile(), std::ios::binary) << text;
}
