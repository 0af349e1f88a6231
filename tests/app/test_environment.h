// Test helpers: a private settings folder and a private temporary folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

// Makes a fresh folder and points an environment variable at it for the test's lifetime.
class ScopedFolderVariable {
 public:
  explicit ScopedFolderVariable(const char* variable);
  ~ScopedFolderVariable();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::string variable_;
  std::optional<std::string> previous_;
  std::filesystem::path path_;
};

// Each test gets its own XDG_CONFIG_HOME, so settings start absent.
class SettingsTest : public ::testing::Test {
 protected:
  ScopedFolderVariable config_{"XDG_CONFIG_HOME"};
  std::filesystem::path SettingsFile() const { return config_.path() / "vellumine" / "settings"; }
  std::string ReadSettingsFile() const;
  void WriteSettingsFile(const std::string& text) const;
};
