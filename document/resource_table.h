// Resource tables: (type, id) -> bytes. The player carries one appended to its executable
// (the scene document as "DDS" 107, a few pictures); a resource module such as
// "common_res.dll" is a file holding only a table. A Windows executable or DLL (PE32 or
// PE32+, pe_resources.h) opens as a table too, read from its resource directory.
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
  enum class Kind { Ours, Windows };

  ~ResourceTable();
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

  // Null when the file cannot be opened or carries no valid table; then why, when given,
  // says why, without the path ("cannot open it: No such file or directory", a Windows
  // file's damage), or is empty for a file that simply carries no resources.
  static std::unique_ptr<ResourceTable> Open(const std::string& path, std::string* why = nullptr);
  Kind FileKind() const { return kind_; }
  const std::string& Path() const { return path_; }
  // The bytes of the file before our table (the executable itself, for a player); empty for
  // a Windows file.
  std::span<const uint8_t> Prefix() const { return {base_, tableStart_}; }
  // Empty span when absent.
  std::span<const uint8_t> Find(const std::string& type, int32_t id) const;
  const std::map<ResourceId, std::span<const uint8_t>>& Entries() const { return entries_; }

 private:
  ResourceTable() = default;
  Kind kind_ = Kind::Ours;
  std::string path_;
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

// The file the document being played came from, when it is not the executable: modules are
// looked for beside it first, and when it carries resources (a player, a Windows screensaver)
// its table stands before the executable's wherever the executable's resources are asked for.
// With isExecutable, the file is taken as the running player itself (a tool that checks a
// player as it would run from where it lies): its folder and table replace the executable's.
void SetDocumentSource(const std::string& directory, std::shared_ptr<const ResourceTable> table,
                       bool isExecutable = false);
const ResourceTable* DocumentResources();
// Where the resources of the executable are asked for, in order: the document file's table,
// then the running executable's own.
std::vector<const ResourceTable*> ExecutableTables();
std::span<const uint8_t> FindExecutableResource(const std::string& type, int32_t id);

// The folders searched for resource modules, in order: beside the document's file (when one
// was set), $XDG_DATA_HOME/vellumine/modules, beside the executable, the data folder of the
// install the executable sits in, the data folder of the configured prefix.
std::vector<std::string> ModuleDirectories();
// $XDG_DATA_HOME/vellumine/modules (~/.local/share/...), where a person puts modules; empty
// without a home.
std::string UserModuleDirectory();

// A resource module by file name (ours or a Windows DLL), the first found in
// ModuleDirectories(); null when not found. Loaded modules stay for the process. Only a bare
// file name is looked up: a name with a path separator finds nothing. why, when given and
// nothing is found, says where it looked and what was wrong with a file that is there.
const ResourceTable* LoadResourceModule(const ds_string& name, std::string* why = nullptr);

// Module lookup falling back to the executable when the module cannot be loaded.
std::span<const uint8_t> FindModuleResource(const ds_string& module, const std::string& type, int32_t id);

// Every place that holds the item, in the order they are tried: each module file of that
// name along ModuleDirectories() that has it, then the executable's tables. For an item whose
// first bytes are of no use here (an effect compiled for Windows) the next may be.
std::vector<std::span<const uint8_t>> ModuleResourceCandidates(const ds_string& module, const std::string& type,
                                                               int32_t id);

}  // namespace vellumine
