// Resource tables: (type, id) -> bytes. The player carries one appended to its executable
// (the scene document as "DDS" 107, a few pictures); a resource module such as
// "common_res.dll" is a file holding only a table.
//
// Layout, at the end of a file:
//   entry bytes ... | directory | trailer
//   directory: per entry  u16 type length, type (ASCII), i32 id, u64 offset, u64 size
//              (offsets relative to the table's start)
//   trailer (32 bytes): u64 table start (absolute), u64 directory offset (relative),
//                       u32 entry count, u32 zero, "VLMNRES1"
// Everything is little-endian and every offset is checked against the file's size.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "document/ds_types.h"

namespace vellumine {

struct ResourceId {
  std::string type;  // "DDS", "RCDATA"
  int32_t id = 0;
  friend auto operator<=>(const ResourceId&, const ResourceId&) = default;
};

using ResourceEntries = std::map<ResourceId, std::vector<uint8_t>>;

// A read-only view of a file's table; the file stays mapped while the object lives.
class ResourceTable {
 public:
  ~ResourceTable();
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

  // Null when the file cannot be opened or carries no valid table.
  static std::unique_ptr<ResourceTable> Open(const std::string& path);
  // The bytes of the file before its table (the executable itself, for a player).
  std::span<const uint8_t> Prefix() const { return {base_, tableStart_}; }
  // Empty span when absent.
  std::span<const uint8_t> Find(const std::string& type, int32_t id) const;
  const std::map<ResourceId, std::span<const uint8_t>>& Entries() const { return entries_; }

 private:
  ResourceTable() = default;
  const uint8_t* base_ = nullptr;
  size_t size_ = 0;
  size_t tableStart_ = 0;
  std::map<ResourceId, std::span<const uint8_t>> entries_;
};

// prefix followed by a table of entries.
std::vector<uint8_t> BuildResourceFile(std::span<const uint8_t> prefix, const ResourceEntries& entries);

// The running executable's own table (null when it carries none). Mapped once.
const ResourceTable* ExecutableResources();
std::string ExecutableDirectory();

// A resource module by file name, searched next to the executable and then in the
// installed data directory; null when not found. Loaded modules stay for the process.
// Only a bare file name is looked up: a name with a path separator finds nothing.
const ResourceTable* LoadResourceModule(const ds_string& name);

// Module lookup falling back to the executable when the module cannot be loaded.
std::span<const uint8_t> FindModuleResource(const ds_string& module, const std::string& type, int32_t id);

}  // namespace vellumine
