// Shared pieces of the vellumine-pack tests: a scratch folder per test, running the tools,
// and small picture, music and mesh files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vellumine::test {

struct CommandResult {
  int status;
  std::string output;  // stdout and stderr
};

// Runs a shell command line; environment settings may lead it ("SOURCE_DATE_EPOCH=5 ...").
CommandResult Execute(const std::string& command);
// A program of this build.
std::string Bin(const char* name);

std::vector<uint8_t> ReadAll(const std::filesystem::path& path);
void WriteAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::filesystem::path& path, const std::string& text);
std::string ReadText(const std::filesystem::path& path);
// Sets the modification time of a file or folder, in seconds since 1970.
void SetModificationTime(const std::filesystem::path& path, int64_t seconds);

// Small files of each kind the scene format imports, written from their format definitions
// (JPEG through SDL2_image's encoder).
std::vector<uint8_t> PngPicture(uint32_t colour = 0xFF336699);
std::vector<uint8_t> BmpPicture();
std::vector<uint8_t> TgaPicture();
std::vector<uint8_t> GifPicture();
std::vector<uint8_t> JpegPicture();
std::vector<uint8_t> WavSound();
std::string ObjTriangle();

// Sets an environment variable for the scope of the object, then restores it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The files in dir_ and below, as paths relative to it, sorted.
  std::vector<std::string> FilesInDir() const;

  std::filesystem::path dir_;
};

}  // namespace vellumine::test
