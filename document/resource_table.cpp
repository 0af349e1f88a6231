#include "document/resource_table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>

#ifndef VELLUMINE_DATA_DIR
#define VELLUMINE_DATA_DIR "/usr/local/share/vellumine"
#endif

namespace vellumine {

namespace {

constexpr char kMagic[8] = {'V', 'L', 'M', 'N', 'R', 'E', 'S', '1'};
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

std::unique_ptr<ResourceTable> ResourceTable::Open(const std::string& path) {
  // A module's name comes from a document: a FIFO or a device of that name must not block.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || size_t(info.st_size) < kTrailerSize) {
    close(fd);
    return nullptr;
  }
  size_t size = size_t(info.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return nullptr;
  std::unique_ptr<ResourceTable> table(new ResourceTable);
  table->base_ = static_cast<const uint8_t*>(map);
  table->size_ = size;

  const uint8_t* trailer = table->base_ + size - kTrailerSize;
  if (std::memcmp(trailer + 24, kMagic, 8) != 0) return nullptr;
  uint64_t start = Get<uint64_t>(trailer);
  uint64_t directory = Get<uint64_t>(trailer + 8);
  uint32_t count = Get<uint32_t>(trailer + 16);
  uint64_t tableEnd = size - kTrailerSize;
  if (start > tableEnd || directory > tableEnd - start) return nullptr;
  table->tableStart_ = size_t(start);
  const uint8_t* p = table->base_ + start + directory;
  const uint8_t* end = table->base_ + tableEnd;
  uint64_t dataLimit = directory;  // entry bytes lie before the directory
  for (uint32_t i = 0; i < count; ++i) {
    if (end - p < 2) return nullptr;
    uint16_t typeLength = Get<uint16_t>(p);
    p += 2;
    if (size_t(end - p) < size_t(typeLength) + 4 + 8 + 8) return nullptr;
    ResourceId id{std::string(reinterpret_cast<const char*>(p), typeLength), 0};
    p += typeLength;
    id.id = Get<int32_t>(p);
    uint64_t offset = Get<uint64_t>(p + 4);
    uint64_t length = Get<uint64_t>(p + 12);
    p += 20;
    if (offset > dataLimit || length > dataLimit - offset) return nullptr;
    table->entries_[id] = std::span<const uint8_t>(table->base_ + start + offset, size_t(length));
  }
  return table;
}

std::span<const uint8_t> ResourceTable::Find(const std::string& type, int32_t id) const {
  auto found = entries_.find({type, id});
  return found == entries_.end() ? std::span<const uint8_t>() : found->second;
}

std::vector<uint8_t> BuildResourceFile(std::span<const uint8_t> prefix, const ResourceEntries& entries) {
  std::vector<uint8_t> out(prefix.begin(), prefix.end());
  uint64_t start = out.size();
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
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : path.parent_path().string();
}

const ResourceTable* ExecutableResources() {
  static std::unique_ptr<ResourceTable> table = ResourceTable::Open("/proc/self/exe");
  return table.get();
}

const ResourceTable* LoadResourceModule(const ds_string& name) {
  static std::map<ds_string, std::unique_ptr<ResourceTable>> loaded;
  auto found = loaded.find(name);
  if (found != loaded.end()) return found->second.get();
  // The name comes from a document: only a bare file name is searched for.
  if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"/\\") != ds_string::npos ||
      name.find(u'\0') != ds_string::npos)
    return nullptr;
  std::string file = ToUtf8(name);
  // Beside the executable (a build tree), then the data folder of the install the executable
  // sits in (a staged or moved install), then the data folder of the configured prefix.
  const std::string executableDirectory = ExecutableDirectory();
  for (const std::string& directory :
       {executableDirectory, executableDirectory + "/../share/vellumine", std::string(VELLUMINE_DATA_DIR)}) {
    if (auto table = ResourceTable::Open(directory + "/" + file)) {
      const ResourceTable* result = table.get();
      loaded[name] = std::move(table);
      return result;
    }
  }
  return nullptr;  // not remembered: a later call tries again
}

std::span<const uint8_t> FindModuleResource(const ds_string& module, const std::string& type, int32_t id) {
  const ResourceTable* table = LoadResourceModule(module);
  if (!table) table = ExecutableResources();
  return table ? table->Find(type, id) : std::span<const uint8_t>();
}

}  // namespace vellumine
