/*
 * Stores typed values under backslash-separated key paths in one text file and offers them through
 * calls that return status codes. No contents stay in memory between calls: opening and querying
 * parse the whole file anew, and setting a value runs load, change, serialise and replace. A key
 * handle therefore carries only a path, and two handles to one path see the same values. Writers
 * hold FolderLock from before the load until after the save; readers take no lock and depend on
 * the rename in SaveStore for a complete file.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace vellumine::registry {

// Allocated by RegCreateKeyEx and RegOpenKeyEx and freed by RegCloseKey; a handle holds no lock,
// open file or values.
class RegistryKey {
 public:
  explicit RegistryKey(std::string path) : path(std::move(path)) {}
  std::string path;  // canonical: components joined by one backslash, no empty ones
};

namespace {

// A static object with the empty path, so RegCloseKey must leave it alone instead of deleting it.
RegistryKey currentUserRoot{""};

struct Value {
  uint32_t type = REG_NONE;
  std::vector<uint8_t> bytes;
};
// key path -> value name -> value
using Store = std::map<std::string, std::map<std::string, Value>>;

// One value takes one line of the file, so a newline in a key or name would break its entry in
// two. The loop variable is unsigned because bytes of UTF-8 text from 0x80 up could otherwise be
// negative and count as below 0x20.
bool HasControlCharacter(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Appends the non-empty components of subKey to parent, so differently spelled paths give one map
// key: parent "Software" with "\A\\B\" gives "Software\A\B". An empty subKey gives the parent
// unchanged.
std::string JoinKeyPath(std::string_view parent, std::string_view subKey) {
  std::string path(parent);
  size_t start = 0;
  while (start <= subKey.size()) {
    size_t end = subKey.find('\\', start);
    if (end == std::string_view::npos) end = subKey.size();
    if (end > start) {
      if (!path.empty()) path += '\\';
      path.append(subKey.substr(start, end - start));
    }
    start = end + 1;
  }
  return path;
}

// ---- file format ------------------------------------------------------------------------
//
//   [Software\Kestrove\Vellumine Maker\Screensaver]
//   "\"SoundVolume\""=dword:00000064
//   "Adapter ID"=hex:6b,a7,...
//   "Other"=hex(1):41,00
//
// Names are quoted with \" and \\ escaped. Only complete lines (ending in a newline) count.

std::string QuoteName(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

std::string Serialize(const Store& store) {
  std::ostringstream out;
  out << "; Vellumine settings. Each [key] holds \"name\"=dword:HEX or \"name\"=hex:BYTES.\n";
  static const char* digits = "0123456789abcdef";
  for (const auto& [key, values] : store) {
    if (values.empty()) continue;
    out << "\n[" << key << "]\n";
    for (const auto& [name, value] : values) {
      out << QuoteName(name) << '=';
      // A REG_DWORD of another size, which a line such as hex(4):01 can bring in, is written as
      // hex(4) below and so keeps its bytes.
      if (value.type == REG_DWORD && value.bytes.size() == 4) {
        uint32_t number;
        std::memcpy(&number, value.bytes.data(), 4);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", number);
        out << text;
      } else {
        if (value.type == REG_BINARY)
          out << "hex:";
        else
          out << "hex(" << value.type << "):";
        for (size_t i = 0; i < value.bytes.size(); ++i) {
          if (i) out << ',';
          out << digits[value.bytes[i] >> 4] << digits[value.bytes[i] & 15];
        }
      }
      out << '\n';
    }
  }
  return out.str();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// On success pos stands just past the closing quote, where ParseValue expects the equals sign. A
// backslash before anything but a quote or a backslash fails the line, as does a missing closing
// quote.
bool ParseName(std::string_view line, size_t& pos, std::string& name) {
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  name.clear();
  while (pos < line.size()) {
    char c = line[pos++];
    if (c == '"') return true;
    if (c == '\\') {
      if (pos >= line.size()) return false;
      c = line[pos++];
      if (c != '"' && c != '\\') return false;
    }
    name += c;
  }
  return false;
}

// Empty text is a valid value of no bytes. Otherwise it takes exactly two digits between single
// commas: "6b,a7" gives 107 and 167, while "6b," fails because two more digits must follow a
// comma.
bool ParseBytes(std::string_view text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (text.empty()) return true;
  size_t pos = 0;
  for (;;) {
    if (pos + 2 > text.size()) return false;
    int high = HexDigit(text[pos]), low = HexDigit(text[pos + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(uint8_t(high * 16 + low));
    pos += 2;
    if (pos == text.size()) return true;
    if (text[pos] != ',') return false;
    ++pos;
  }
}

bool ParseValue(std::string_view line, std::string& name, Value& value) {
  size_t pos = 0;
  if (!ParseName(line, pos, name) || pos >= line.size() || line[pos] != '=') return false;
  std::string_view data = line.substr(pos + 1);
  if (data.starts_with("dword:")) {
    data.remove_prefix(6);
    if (data.size() != 8) return false;
    uint32_t number = 0;
    for (char c : data) {
      int digit = HexDigit(c);
      if (digit < 0) return false;
      number = number * 16 + uint32_t(digit);
    }
    value.type = REG_DWORD;
    value.bytes.resize(4);
    std::memcpy(value.bytes.data(), &number, 4);
    return true;
  }
  if (data.starts_with("hex:")) {
    value.type = REG_BINARY;
    return ParseBytes(data.substr(4), value.bytes);
  }
  if (data.starts_with("hex(")) {
    size_t close = data.find("):");
    // The digits start at index 4, so a close below 5 means none and above 14 means more than ten.
    // Ten digits fit easily in 64 bits, which leaves the range check after the loop to refuse
    // 4294967296 and up.
    if (close == std::string_view::npos || close < 5 || close > 14) return false;
    uint64_t type = 0;
    for (char c : data.substr(4, close - 4)) {
      if (c < '0' || c > '9') return false;
      type = type * 10 + uint64_t(c - '0');
    }
    if (type > 0xFFFFFFFFu) return false;
    value.type = uint32_t(type);
    return ParseBytes(data.substr(close + 2), value.bytes);
  }
  return false;
}

Store Parse(std::string_view text) {
  Store store;
  // Points at the key inside the map; map nodes stay put as others are added, so it remains valid.
  const std::string* section = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;  // a truncated last line does not count
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Cleared first, so values under an unreadable heading are dropped instead of landing in the
      // previous key.
      section = nullptr;
      if (line.size() < 2 || line.back() != ']') continue;
      // Only the last character closes the heading, so a key that itself contains ] is read back
      // whole.
      std::string_view key = line.substr(1, line.size() - 2);
      if (HasControlCharacter(key)) continue;
      section = &store.try_emplace(JoinKeyPath("", key)).first->first;
      continue;
    }
    std::string name;
    Value value;
    if (section && !HasControlCharacter(line) && ParseValue(line, name, value))
      store[*section][name] = std::move(value);
  }
  return store;
}

Store LoadStore() {
  std::ifstream in(SettingsFilePath(), std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// Replaces the settings file in one rename, so a reader sees the old or the new file.
bool SaveStore(const Store& store) {
  std::filesystem::path file = SettingsFilePath();
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  // In the same folder because rename cannot cross file systems; mkstemp replaces the X's in
  // place, so pattern then holds the real name.
  std::string pattern = (file.parent_path() / ".settings.XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  // Flushed before the rename, so that a crash does not leave the settings name on a file whose
  // data never reached the disk.
  bool written = WriteAll(fd, Serialize(store)) && ::fsync(fd) == 0;
  written = (::close(fd) == 0) && written;
  if (!written || ::rename(pattern.c_str(), file.c_str()) != 0) {
    ::unlink(pattern.c_str());
    return false;
  }
  return true;
}

bool ValidKey(HKEY key) { return key != nullptr; }

// Serialises read-change-replace between processes (two screensaver runs storing a mode at
// once), by a lock on the settings folder itself.
class FolderLock {
 public:
  // Threads of one process queue on the mutex: flock on a folder does not exclude them on
  // every file system.
  FolderLock() : threads_(ThreadLock()) {
    std::filesystem::path folder = SettingsFilePath().parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The folder and not the file is locked: each save puts a new file under the settings name,
    // and a lock on the old one would not hold back a process opening the new one.
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  static std::mutex& ThreadLock() {
    static std::mutex mutex;
    return mutex;
  }
  std::lock_guard<std::mutex> threads_;
  int fd_ = -1;
};

}  // namespace

HKEY const HKEY_CURRENT_USER = &currentUserRoot;

std::filesystem::path SettingsFilePath() {
  std::filesystem::path base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over. With it unset and HOME=/home/u the result is
  // /home/u/.config/vellumine/settings.
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && home[0] ? home : "/tmp") / ".config";
  }
  return base / "vellumine" / "settings";
}

LSTATUS RegCreateKeyEx(HKEY parent, std::string_view subKey, HKEY* result) {
  if (!ValidKey(parent) || !result) return ERROR_INVALID_HANDLE;
  if (HasControlCharacter(subKey)) return ERROR_INVALID_PARAMETER;
  *result = new RegistryKey(JoinKeyPath(parent->path, subKey));
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyEx(HKEY parent, std::string_view subKey, HKEY* result) {
  if (!ValidKey(parent) || !result) return ERROR_INVALID_HANDLE;
  if (HasControlCharacter(subKey)) return ERROR_INVALID_PARAMETER;
  std::string path = JoinKeyPath(parent->path, subKey);
  Store store = LoadStore();
  // The root exists even in an empty file. Elsewhere the added backslash below keeps whole
  // components: "A" is found through "A\B" but not through "AB".
  bool exists = path.empty();
  for (const auto& [key, values] : store)
    if (!values.empty() && (key == path || key.starts_with(path + '\\'))) exists = true;
  if (!exists) return ERROR_FILE_NOT_FOUND;
  *result = new RegistryKey(std::move(path));
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY key, std::string_view valueName, uint32_t* type, void* data,
                        uint32_t* size) {
  if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Store store = LoadStore();
  auto section = store.find(key->path);
  if (section == store.end()) return ERROR_FILE_NOT_FOUND;
  auto found = section->second.find(std::string(valueName));
  if (found == section->second.end()) return ERROR_FILE_NOT_FOUND;
  const Value& value = found->second;
  if (type) *type = value.type;
  // Read before *size is overwritten. Type and size are set even when the buffer is too small, so
  // a caller can enlarge it and ask again.
  uint32_t offered = size ? *size : 0;
  if (size) *size = uint32_t(value.bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (value.bytes.size() > offered) return ERROR_MORE_DATA;
  if (!value.bytes.empty()) std::memcpy(data, value.bytes.data(), value.bytes.size());
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, std::string_view valueName, uint32_t type, const void* data,
                      uint32_t size) {
  if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
  // The root itself takes no values, and null data passes only with size 0.
  if (key->path.empty() || HasControlCharacter(valueName) || (size && !data) ||
      (type == REG_DWORD && size != 4))
    return ERROR_INVALID_PARAMETER;
  // Taken before the load: two writers that both loaded the old file would each save without the
  // other's change.
  FolderLock lock;
  Store store = LoadStore();
  Value& value = store[key->path][std::string(valueName)];
  value.type = type;
  const auto* bytes = static_cast<const uint8_t*>(data);
  value.bytes.assign(bytes, bytes + size);
  return SaveStore(store) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LSTATUS RegCloseKey(HKEY key) {
  if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
  if (key != HKEY_CURRENT_USER) delete key;
  return ERROR_SUCCESS;
}

}  // namespace vellumine::registry
