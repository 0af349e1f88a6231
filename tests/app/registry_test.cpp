// The registry stand-in over the settings file.
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "tests/app/test_environment.h"

using namespace vellumine::registry;

namespace {

// Ends in a backslash so that subkey names can be appended directly; the store drops it when it
// names the key.
constexpr std::string_view kKey = "Software\\Kestrove\\Vellumine Maker\\Screensaver\\";

class RegistryTest : public SettingsTest {
 protected:
  // Returns the status of the write alone. Opening the key must succeed even where writing cannot,
  // since it does not touch the file.
  static LSTATUS SetDword(std::string_view keyPath, std::string_view name, uint32_t value) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, keyPath, &key), ERROR_SUCCESS);
    LSTATUS status = RegSetValueEx(key, name, REG_DWORD, &value, 4);
    RegCloseKey(key);
    return status;
  }
  // The value, or nullopt when it reads as absent.
  static std::optional<uint32_t> GetDword(std::string_view keyPath, std::string_view name) {
    // Creating instead of opening lets a missing key read as a missing value, and it leaves the
    // file as it was.
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, keyPath, &key), ERROR_SUCCESS);
    // On input the size is the room in the buffer. The odd start value would show up in a
    // comparison if a query reported success without filling it in.
    uint32_t value = 0xDEADBEEF, size = 4, type = 0;
    LSTATUS status = RegQueryValueEx(key, name, &type, &value, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    EXPECT_EQ(type, REG_DWORD);
    return value;
  }
};

TEST_F(RegistryTest, ValuesRoundTripWithTheirExactNamesAndTypes) {
  ASSERT_EQ(SetDword(kKey, "\"SoundVolume\"", 100), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(kKey, "AllScreensSame", 0), ERROR_SUCCESS);
  HKEY key = nullptr, screen = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, &key), ERROR_SUCCESS);
  // Opened relative to the first handle, so the name is appended to that key's path.
  ASSERT_EQ(RegCreateKeyEx(key, "Screen 1", &screen), ERROR_SUCCESS);
  uint8_t id[16];
  for (int i = 0; i < 16; ++i) id[i] = uint8_t(0xF0 + i);
  ASSERT_EQ(RegSetValueEx(screen, "Adapter ID", REG_BINARY, id, 16), ERROR_SUCCESS);

  uint8_t read[16] = {};
  uint32_t size = 16, type = 0;
  EXPECT_EQ(RegQueryValueEx(screen, "Adapter ID", &type, read, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(std::memcmp(read, id, 16), 0);
  RegCloseKey(screen);
  RegCloseKey(key);

  EXPECT_EQ(GetDword(kKey, "\"SoundVolume\""), 100u);
  // The quote characters are part of the name; the bare word is another value.
  EXPECT_EQ(GetDword(kKey, "SoundVolume"), std::nullopt);
  // The trailing backslash does not make another key.
  EXPECT_EQ(GetDword("Software\\Kestrove\\Vellumine Maker\\Screensaver", "AllScreensSame"), 0u);

  std::string text = ReadSettingsFile();
  EXPECT_NE(text.find("[Software\\Kestrove\\Vellumine Maker\\Screensaver]\n"), std::string::npos);
  // The file puts names in quotes, so quotes inside a name are escaped with a backslash. 100 is
  // written as eight hex digits, 00000064.
  EXPECT_NE(text.find("\"\\\"SoundVolume\\\"\"=dword:00000064\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Software\\Kestrove\\Vellumine Maker\\Screensaver\\Screen 1]\n"
                      "\"Adapter ID\"=hex:f0,f1,f2,f3,f4,f5,f6,f7,f8,f9,fa,fb,fc,fd,fe,ff\n"),
            std::string::npos)
      << text;
}

TEST_F(RegistryTest, OpeningKeysWritesNothing) {
  HKEY key = nullptr, sub = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyEx(key, "Screen 1", &sub), ERROR_SUCCESS);
  uint32_t value = 7, size = 4;
  // A failed query leaves the caller's variable alone. ReadSetting's callers depend on that to
  // keep their defaults.
  EXPECT_EQ(RegQueryValueEx(sub, "Width", nullptr, &value, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value, 7u);
  RegCloseKey(sub);
  RegCloseKey(key);
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  // Not even the folder is made until a value is stored.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile().parent_path()));

  // A key with no values cannot be opened without creating it.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, &key), ERROR_FILE_NOT_FOUND);
  // A value in a subkey is enough for its parent to exist, though the parent has no values of its
  // own.
  SetDword(std::string(kKey) + "Screen 2", "Width", 1);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, QueryReportsSizesAndRefusesSmallBuffers) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, &key), ERROR_SUCCESS);
  uint8_t id[16] = {1, 2, 3};
  ASSERT_EQ(RegSetValueEx(key, "Adapter ID", REG_BINARY, id, 16), ERROR_SUCCESS);
  uint32_t size = 0;
  // Without a buffer the query succeeds and just reports the size, so a caller can allocate and
  // ask again.
  EXPECT_EQ(RegQueryValueEx(key, "Adapter ID", nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 16u);
  uint32_t small = 0x12345678;
  size = 4;
  // Four bytes are too few for sixteen: the call fails as a whole and copies no part of the value.
  EXPECT_EQ(RegQueryValueEx(key, "Adapter ID", nullptr, &small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(small, 0x12345678u);
  // A 32-bit value needs exactly four bytes.
  EXPECT_EQ(RegSetValueEx(key, "Width", REG_DWORD, id, 3), ERROR_INVALID_PARAMETER);
  // The file holds one value per line, so a line break in a name would split its entry.
  EXPECT_EQ(RegSetValueEx(key, "bad\nname", REG_DWORD, &small, 4), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

// Cutting the file anywhere never yields a wrong value: each reads as written or as absent,
// and the next write leaves a file in which every value reads back.
TEST_F(RegistryTest, TruncatedFileReadsAsAbsentValuesAndTheNextWriteRepairsIt) {
  // The digits of 0x01020304 differ along its length, so a value read from a shortened number
  // would not pass for the real one.
  const std::vector<std::pair<std::string, uint32_t>> values = {
      {"\"SoundVolume\"", 30}, {"\"MuteSound\"", 1}, {"AllScreensSame", 0x01020304}};
  for (const auto& [name, value] : values) SetDword(kKey, name, value);
  const std::string full = ReadSettingsFile();
  ASSERT_FALSE(full.empty());

  // Starts with an empty file and ends with the complete one, so each byte boundary is tried.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    WriteSettingsFile(full.substr(0, cut));
    for (const auto& [name, value] : values) {
      std::optional<uint32_t> read = GetDword(kKey, name);
      // Absent is accepted at any cut; a wrong number is not. For example, 0000001 left over from
      // 0000001e must not be read as 1.
      if (read) {
        EXPECT_EQ(*read, value) << "cut at " << cut << ", " << name;
      }
    }
  }
  // The last line is incomplete: the last value is lost, the others remain.
  WriteSettingsFile(full.substr(0, full.size() - 1));
  EXPECT_EQ(GetDword(kKey, "AllScreensSame"), std::nullopt);  // names sort '"' first
  EXPECT_EQ(GetDword(kKey, "\"SoundVolume\""), 30u);
  // A write reads what is still valid, adds its value and writes the file anew, so the broken line
  // disappears and the intact ones stay.
  ASSERT_EQ(SetDword(kKey, "Width", 5), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(kKey, "Width"), 5u);
  EXPECT_EQ(GetDword(kKey, "\"MuteSound\""), 1u);
  EXPECT_EQ(GetDword(kKey, "AllScreensSame"), std::nullopt);
  EXPECT_EQ(ReadSettingsFile().back(), '\n');
}

TEST_F(RegistryTest, GarbageReadsAsAbsentAndIsReplacedByTheNextWrite) {
  // The fixed seed gives the same garbage on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string garbage(4096, '\0');
  for (char& c : garbage) c = char(random());
  // The second file breaks one rule per line: too few digits, a digit that is not hex, bytes of
  // one digit, no type, and nine digits where eight are due.
  const std::vector<std::string> files = {
      garbage,
      "[Software\\Kestrove\\Vellumine Maker\\Screensaver]\n\"Width\"=dword:12\n"
      "\"Height\"=dword:0000000g\n\"Format\"=hex:1,2\n\"Leave Black\"=text\n"
      "\"Disable Hardware\"=dword:000000011\n",
      "\"Width\"=dword:00000001\n",  // a value outside any key
  };
  for (const std::string& file : files) {
    WriteSettingsFile(file);
    for (const char* name : {"Width", "Height", "Format", "Leave Black", "Disable Hardware"})
      EXPECT_EQ(GetDword(kKey, name), std::nullopt) << name;
    // Damaged content must not block a write.
    ASSERT_EQ(SetDword(kKey, "\"SoundVolume\"", 55), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(kKey, "\"SoundVolume\""), 55u);
    // Only what the store wrote is left.
    std::string repaired = ReadSettingsFile();
    EXPECT_EQ(repaired.find('\0'), std::string::npos);
    EXPECT_EQ(repaired.find("Width"), std::string::npos) << repaired;
  }
}

// The file is replaced, never rewritten in place: a reader holding the old file sees it
// whole, and no temporary file stays behind.
TEST_F(RegistryTest, WritesReplaceTheFileAtomically) {
  SetDword(kKey, "Width", 1);
  const std::string before = ReadSettingsFile();
  // The open descriptor keeps the old file readable after another has taken its name. If the file
  // were changed in place, this reader would see the change.
  int old = ::open(SettingsFile().c_str(), O_RDONLY);
  ASSERT_GE(old, 0);
  SetDword(kKey, "Height", 2);
  // The extra 100 bytes leave room to notice a file that grew; the string is then cut to what was
  // read.
  std::string seen(before.size() + 100, '\0');
  ssize_t n = ::pread(old, seen.data(), seen.size(), 0);
  ::close(old);
  ASSERT_GE(n, 0);
  seen.resize(size_t(n));
  EXPECT_EQ(seen, before);
  EXPECT_NE(ReadSettingsFile(), before);
  int files = 0;
  // The folder may hold just the settings file, so a leftover temporary or lock file fails here.
  for (const auto& entry : std::filesystem::directory_iterator(SettingsFile().parent_path())) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "settings");
  }
  EXPECT_EQ(files, 1);
}

// Writers that each change the file at the same time lose none of each other's values.
TEST_F(RegistryTest, SimultaneousWritersKeepEveryValue) {
  // Each write reads the file, changes it and replaces it. If two writers overlapped in this, the
  // later one would put back a file without the other's value. The 40 names are distinct, so any
  // loss shows.
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 4; ++writer)
    writers.emplace_back([writer] {
      for (int i = 0; i < 10; ++i)
        SetDword(kKey, "Value " + std::to_string(writer * 10 + i), uint32_t(writer * 10 + i));
    });
  for (std::thread& writer : writers) writer.join();
  for (int i = 0; i < 40; ++i) EXPECT_EQ(GetDword(kKey, "Value " + std::to_string(i)), uint32_t(i)) << i;
}

// A plain file where the settings folder's parent should be: no one, root included, can make
// the folder, so the write fails, says so, and leaves nothing behind.
TEST_F(RegistryTest, AFolderThatCannotBeMadeFailsQuietly) {
  const std::filesystem::path file = config_.path() / "not a folder";
  std::ofstream(file) << "x";
  ::setenv("XDG_CONFIG_HOME", file.c_str(), 1);
  const LSTATUS status = SetDword(kKey, "Width", 2);
  const std::optional<uint32_t> read = GetDword(kKey, "Width");
  ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  EXPECT_EQ(status, ERROR_WRITE_FAULT);
  EXPECT_EQ(read, std::nullopt);
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  // The settings where they can be written are untouched by the failed write, and still work.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  EXPECT_EQ(SetDword(kKey, "Width", 3), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(kKey, "Width"), 3u);
}

}  // namespace
