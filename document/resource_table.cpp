/*
 * Finds resources by type and number in mapped files: a table appended to a file, which
 * BuildResourceFile writes and ResourceTable::Open reads back, or the resources of a Windows
 * executable. SetDocumentSource records where the document lies, and that shared state decides
 * which folders ModuleDirectories lists and which tables stand for the executable. A lookup by
 * module name goes through those folders, opens and caches the files, and asks their tables. The
 * results are spans into the mappings, so they last only as long as their table.
 */
#include "document/resource_table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "document/pe_resources.h"

#ifndef VELLUMINE_DATA_DIR
#define VELLUMINE_DATA_DIR "/usr/local/share/vellumine"
#endif

namespace vellumine {

namespace {

constexpr char kMagic[8] = {'V', 'L', 'M', 'N', 'R', 'E', 'S', '1'};
// From the trailer's start: table start at 0, directory offset at 8, entry count at 16, zero at 20
// and the magic at 24.
constexpr size_t kTrailerSize = 32;

template <class T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Put(std::vector<uint8_t>& out, T v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

}  // namespace

ResourceTable::~ResourceTable() {
  if (base_) munmap(const_cast<uint8_t*>(base_), size_);
}

// Null with an empty reason means that the file simply carries no resources; null with a reason
// means that it could not be opened or read, or is damaged.
std::unique_ptr<ResourceTable> ResourceTable::Open(const std::string& path, std::string* why) {
  auto fail = [&](std::string reason) -> std::unique_ptr<ResourceTable> {
    if (why) *why = std::move(reason);
    return nullptr;
  };
  if (why) why->clear();
  // A module's name comes from a document: a FIFO or a device of that name must not block.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot open it: ") + std::strerror(errno));
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return fail("it is not a file");
  }
  if (info.st_size < 2) {
    close(fd);
    return nullptr;  // too short to carry anything
  }
  size_t size = size_t(info.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return fail(std::string("cannot read it: ") + std::strerror(errno));
  std::unique_ptr<ResourceTable> table(new ResourceTable);
  table->base_ = static_cast<const uint8_t*>(map);
  table->size_ = size;
  table->path_ = path;
  const std::span<const uint8_t> file(table->base_, size);

  // The appended table is looked for first, so an executable that carries one is read through it
  // and its own resources are ignored.
  if (size < kTrailerSize || std::memcmp(table->base_ + size - kTrailerSize + 24, kMagic, 8) != 0) {
    if (!LooksLikePe(file)) return nullptr;
    std::string error;
    if (!ReadPeResources(file, table->entries_, error)) return fail("it is a Windows executable that cannot be read: " + error);
    table->kind_ = Kind::Windows;
    return table;
  }
  const uint8_t* trailer = table->base_ + size - kTrailerSize;
  uint64_t start = Get<uint64_t>(trailer);
  uint64_t directory = Get<uint64_t>(trailer + 8);
  uint32_t count = Get<uint32_t>(trailer + 16);
  uint64_t tableEnd = size - kTrailerSize;
  const char* damaged = "its resource table is damaged";
  // The directory is compared with what is left after the start, since the sum of two 64-bit
  // numbers from the file could wrap.
  if (start > tableEnd || directory > tableEnd - start) return fail(damaged);
  table->tableStart_ = size_t(start);
  const uint8_t* p = table->base_ + start + directory;
  const uint8_t* end = table->base_ + tableEnd;
  uint64_t dataLimit = directory;  // entry bytes lie before the directory
  for (uint32_t i = 0; i < count; ++i) {
    if (end - p < 2) return fail(damaged);
    uint16_t typeLength = Get<uint16_t>(p);
    p += 2;
    if (size_t(end - p) < size_t(typeLength) + 4 + 8 + 8) return fail(damaged);
    ResourceId id{std::string(reinterpret_cast<const char*>(p), typeLength), 0};
    p += typeLength;
    id.id = Get<int32_t>(p);
    uint64_t offset = Get<uint64_t>(p + 4);
    uint64_t length = Get<uint64_t>(p + 12);
    p += 20;
    if (offset > dataLimit || length > dataLimit - offset) return fail(damaged);
    table->entries_[id] = std::span<const uint8_t>(table->base_ + start + offset, size_t(length));
  }
  return table;
}

std::span<const uint8_t> ResourceTable::Find(const std::string& type, int32_t id) const {
  auto found = entries_.find({type, id});
  return found == entries_.end() ? std::span<const uint8_t>() : found->second;
}

// Lays out prefix, data, directory and trailer. Two DDS entries of 10 and 5 bytes after a 100-byte
// prefix get the offsets 0 and 10, with start 100 and directory 15; each directory record takes 25
// bytes (2 + 3 + 4 + 8 + 8), and the file 197.
std::vector<uint8_t> BuildResourceFile(std::span<const uint8_t> prefix, const ResourceEntries& entries) {
  std::vector<uint8_t> out(prefix.begin(), prefix.end());
  uint64_t start = out.size();
  // Offsets count from the end of the prefix. The second loop takes them by position, so it must
  // go through the entries in the same order as the first.
  std::vector<std::pair<const ResourceId*, uint64_t>> offsets;
  for (const auto& [id, bytes] : entries) {
    offsets.emplace_back(&id, out.size() - start);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  uint64_t directory = out.size() - start;
  size_t i = 0;
  for (const auto& [id, bytes] : entries) {
    Put<uint16_t>(out, uint16_t(id.type.size()));
    out.insert(out.end(), id.type.begin(), id.type.end());
    Put<int32_t>(out, id.id);
    Put<uint64_t>(out, offsets[i++].second);
    Put<uint64_t>(out, bytes.size());
  }
  Put<uint64_t>(out, start);
  Put<uint64_t>(out, directory);
  Put<uint32_t>(out, uint32_t(entries.size()));
  Put<uint32_t>(out, 0);
  out.insert(out.end(), kMagic, kMagic + 8);
  return out;
}

std::string ExecutableDirectory() {
  // Asked on every module lookup; the executable does not move while it runs.
  static const std::string directory = [] {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : path.parent_path().string();
  }();
  return directory;
}

// The first call settles the answer for the process, even a null one.
const ResourceTable* ExecutableResources() {
  static std::unique_ptr<ResourceTable> table = ResourceTable::Open("/proc/self/exe");
  return table.get();
}

namespace {

struct DocumentSource {
  std::string directory;
  std::shared_ptr<const ResourceTable> table;
  bool isExecutable = false;
};

DocumentSource& Source() {
  static DocumentSource source;
  return source;
}

// Every module file opened, by path, for the process; a file that failed is asked again.
const ResourceTable* OpenModuleFile(const std::string& path, std::string& why) {
  // Tables are never removed, so the pointers handed out stay good for the life of the process,
  // and a file changed on disk under the same path is not opened again.
  static std::map<std::string, std::unique_ptr<ResourceTable>> opened;
  auto found = opened.find(path);
  if (found != opened.end()) return found->second.get();
  auto table = ResourceTable::Open(path, &why);
  if (!table) {
    struct stat info;
    // A plain file of that name that carries nothing is as good as none, but worth saying.
    if (why.empty() && stat(path.c_str(), &info) == 0) why = "it carries no resources";
    if (!why.empty()) why = path + ": " + why;
    return nullptr;
  }
  return (opened[path] = std::move(table)).get();
}

bool IsBareFileName(const ds_string& name) {
  return !(name.empty() || name == u"." || name == u".." || name.find_first_of(u"/\\") != ds_string::npos ||
           name.find(u'\0') != ds_string::npos);
}

// The module files of that name along the search path, in order.
std::vector<const ResourceTable*> ModuleFiles(const ds_string& name, std::string* why) {
  std::vector<const ResourceTable*> files;
  // The name comes from a document: only a bare file name is searched for.
  if (!IsBareFileName(name)) {
    if (why) *why = "a module is named by a bare file name, not a path";
    return files;
  }
  const std::string file = ToUtf8(name);
  std::string problems;
  std::vector<std::string> searched;
  for (const std::string& directory : ModuleDirectories()) {
    const std::string path = directory + "/" + file;
    // The same path comes up twice when the document is itself the executable, as its folder then
    // also takes the place of the program's.
    if (std::find(searched.begin(), searched.end(), path) != searched.end()) continue;
    searched.push_back(path);
    std::string problem;
    // A folder without the file is normal in a search, so that failure, known by its error text,
    // is dropped; others are kept for the reason.
    if (const ResourceTable* table = OpenModuleFile(path, problem))
      files.push_back(table);
    else if (!problem.empty() && problem.find(std::strerror(ENOENT)) == std::string::npos)
      problems += (problems.empty() ? "" : "; ") + problem;
  }
  if (why && files.empty()) {
    std::string folders;
    for (const std::string& directory : ModuleDirectories()) folders += (folders.empty() ? "" : ", ") + directory;
    *why = "\"" + file + "\" is not in " + folders + (problems.empty() ? "" : " (" + problems + ")");
  }
  return files;
}

}  // namespace

void SetDocumentSource(const std::string& directory, std::shared_ptr<const ResourceTable> table, bool isExecutable) {
  // Worked out before the move below empties the pointer. An executable without a table does not
  // stand in for the program.
  const bool standsIn = isExecutable && table;
  Source() = {directory, std::move(table), standsIn};
}

const ResourceTable* DocumentResources() { return Source().table.get(); }

// The document's table comes before the program's own, which is left out when the document is an
// executable that stands in for it.
std::vector<const ResourceTable*> ExecutableTables() {
  std::vector<const ResourceTable*> tables;
  if (const ResourceTable* document = DocumentResources()) tables.push_back(document);
  if (Source().isExecutable) return tables;
  if (const ResourceTable* executable = ExecutableResources()) tables.push_back(executable);
  return tables;
}

std::span<const uint8_t> FindExecutableResource(const std::string& type, int32_t id) {
  for (const ResourceTable* table : ExecutableTables()) {
    auto bytes = table->Find(type, id);
    if (!bytes.empty()) return bytes;
  }
  return {};
}

// Only absolute paths are taken. With XDG_DATA_HOME unset and HOME=/root this gives
// /root/.local/share/vellumine/modules; with neither usable it is empty and ModuleDirectories
// leaves it out.
std::string UserModuleDirectory() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data && data[0] == '/') return std::string(data) + "/vellumine/modules";
  if (home && home[0] == '/') return std::string(home) + "/.local/share/vellumine/modules";
  return {};
}

// Built anew on each call, since SetDocumentSource can change the folders. Earlier folders win,
// and none is checked to exist.
std::vector<std::string> ModuleDirectories() {
  std::vector<std::string> directories;
  if (!Source().directory.empty()) directories.push_back(Source().directory);
  if (std::string user = UserModuleDirectory(); !user.empty()) directories.push_back(user);
  // Beside the executable (a build tree), then the data folder of the install the executable
  // sits in (a staged or moved install), then the data folder of the configured prefix.
  const std::string executableDirectory = Source().isExecutable ? Source().directory : ExecutableDirectory();
  directories.push_back(executableDirectory);
  directories.push_back(executableDirectory + "/../share/vellumine");
  directories.push_back(VELLUMINE_DATA_DIR);
  return directories;
}

const ResourceTable* LoadResourceModule(const ds_string& name, std::string* why) {
  auto files = ModuleFiles(name, why);
  return files.empty() ? nullptr : files.front();
}

// A module that is found settles the answer, even when it lacks the resource; the executable
// tables are asked only when no file of that name opens.
std::span<const uint8_t> FindModuleResource(const ds_string& module, const std::string& type, int32_t id) {
  if (const ResourceTable* table = LoadResourceModule(module)) return table->Find(type, id);
  return FindExecutableResource(type, id);
}

// Unlike FindModuleResource it goes on past the first module file and gathers every non-empty
// match, modules first, then the executable tables.
std::vector<std::span<const uint8_t>> ModuleResourceCandidates(const ds_string& module, const std::string& type,
                                                               int32_t id) {
  std::vector<std::span<const uint8_t>> candidates;
  auto add = [&](const ResourceTable* table) {
    auto bytes = table->Find(type, id);
    if (!bytes.empty()) candidates.push_back(bytes);
  };
  for (const ResourceTable* table : ModuleFiles(module, nullptr)) add(table);
  for (const ResourceTable* table : ExecutableTables()) add(table);
  return candidates;
}

}  // namespace vellumine
