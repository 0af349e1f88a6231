/*
 * Gives each test a scratch folder, runs command lines and captures what they print, and makes
 * small input files in memory. SetUp creates the folder that tests reach through dir_, and
 * TearDown removes it with its contents. The picture, sound and mesh functions only return bytes
 * or text; a test puts them on disk through WriteAll or WriteText, which create the folders
 * needed. ScopedEnvironment changes the environment of the whole process, so programs started
 * while it lives inherit the change.
 */
#include "tests/tools/tool_fixture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/platform_d3dx9/test_pictures.h"

namespace fs = std::filesystem;

namespace vellumine::test {

CommandResult Execute(const std::string& command) {
  // The redirection joins stderr to the pipe, so warnings and errors appear in output along with
  // normal text.
  std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  // pclose returns a wait status, not an exit code. -1 marks a shell that did not exit normally,
  // which no real exit code (0 to 255) can equal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string Bin(const char* name) { return std::string(VELLUMINE_BINARY_DIR) + "/bin/" + name; }

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text) { WriteAll(path, {text.begin(), text.end()}); }

std::string ReadText(const fs::path& path) {
  std::vector<uint8_t> bytes = ReadAll(path);
  return {bytes.begin(), bytes.end()};
}

void SetModificationTime(const fs::path& path, int64_t seconds) {
  struct utimbuf times {};
  times.actime = time_t(seconds);
  times.modtime = time_t(seconds);
  // A failed ASSERT returns from this function only; the calling test is marked as failed but runs
  // on.
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

std::vector<uint8_t> PngPicture(uint32_t colour) {
  return d3dx::test::PngRgba(2, 2, {colour, 0xFF000000, 0xFFFFFFFF, colour});
}
std::vector<uint8_t> BmpPicture() { return d3dx::test::Bmp24(2, 1, {0xFF0000, 0x00FF00}); }
std::vector<uint8_t> TgaPicture() { return d3dx::test::Tga32(1, 2, {0x80FF0000, 0xFF0000FF}); }

std::vector<uint8_t> GifPicture() {
  // One white pixel: header, logical screen with a two-colour table, image with LZW data.
  return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
          0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
}

std::vector<uint8_t> JpegPicture() {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 16, 8, 24, SDL_PIXELFORMAT_RGB24);
  if (!surface) return {};
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 200, 120, 40));
  std::vector<uint8_t> bytes(64 * 1024);
  // The memory stream cannot grow, so the buffer is made far larger than a 16 by 8 picture needs
  // and cut to size afterwards.
  SDL_RWops* memory = SDL_RWFromMem(bytes.data(), int(bytes.size()));
  bool ok = IMG_SaveJPG_RW(surface, memory, 0, 90) == 0;
  // The stream position is the number of bytes written, and it must be read before the stream is
  // closed. The 0 passed to the save call keeps the stream open for this. A failed save gives an
  // empty vector.
  bytes.resize(ok ? size_t(SDL_RWtell(memory)) : 0);
  SDL_RWclose(memory);
  SDL_FreeSurface(surface);
  return bytes;
}

std::vector<uint8_t> WavSound() {
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0,
                              'd', 'a', 't', 'a', 4, 0, 0, 0, 0, 0, 0x10, 0};
  return wav;
}

std::string ObjTriangle() { return "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n"; }

// A null value unsets the variable. The old value is copied into a string first, because setenv
// may invalidate the pointer from getenv; had_ tells an unset variable from an empty one.
ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

void ToolTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  // Names of parameterised tests contain slashes, as in "Classes/EveryClass", which would
  // otherwise make nested folders.
  std::replace(name.begin(), name.end(), '/', '_');
  dir_ = fs::temp_directory_path() / ("vellumine-tools-" + std::to_string(getpid()) + "-" + name);
  // A process id can be reused, so a folder left by an earlier run that was cut short is cleared
  // first.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
}

void ToolTest::TearDown() { fs::remove_all(dir_); }

std::vector<std::string> ToolTest::FilesInDir() const {
  std::vector<std::string> files;
  // The iterator also yields folders, so out/files/a gives "out", "out/files" and "out/files/a".
  // Its order is unspecified, hence the sort.
  for (const auto& entry : fs::recursive_directory_iterator(dir_))
    files.push_back(fs::relative(entry.path(), dir_).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vellumine::test
