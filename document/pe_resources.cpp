/*
 * Turns the bytes of a Windows executable into a map from resource type and number to the bytes
 * inside it. ReadPeResources hands the file to a PeFile, whose Read gathers the section table,
 * finds the resource directory through it and lets Walk go down its levels. The section list must
 * be complete before addresses can be turned into file positions. Failed checks throw Damaged,
 * which ReadPeResources turns into false and a reason.
 */
#include "document/pe_resources.h"

#include <cstring>
#include <optional>
#include <vector>

namespace vellumine {

namespace {

// The walk visits at most this many directory entries: directories may share subdirectories,
// so a small hostile file could otherwise name the same large one again and again.
constexpr size_t kMaxEntriesVisited = 1u << 20;

struct Damaged {
  std::string why;
};

// The first test keeps the subtraction in the second from wrapping when the position lies past the
// end. The low byte comes first.
uint16_t U16(std::span<const uint8_t> bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) throw Damaged{"it ends inside its headers"};
  return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

uint32_t U32(std::span<const uint8_t> bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) throw Damaged{"it ends inside its headers"};
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

struct Section {
  uint32_t address = 0;  // relative virtual address
  uint32_t mapped = 0;   // bytes of the section that the file holds
  uint32_t fileOffset = 0;
};

class PeFile {
 public:
  explicit PeFile(std::span<const uint8_t> file) : file_(file) {}

  void Read(std::map<ResourceId, std::span<const uint8_t>>& entries) {
    if (!LooksLikePe(file_)) throw Damaged{"it is not a Windows executable (no \"MZ\" at its start)"};
    uint32_t header = U32(file_, 0x3C);
    // 24 bytes are the 4-byte signature and the 20-byte COFF header, so the reads of both below
    // stay inside the file.
    if (header > file_.size() || file_.size() - header < 24) throw Damaged{"it ends before its PE header"};
    if (std::memcmp(file_.data() + header, "PE\0\0", 4) != 0)
      throw Damaged{"it is an MS-DOS program, not a Windows one (no PE header)"};
    const size_t coff = header + 4;
    uint16_t sectionCount = U16(file_, coff + 2);
    uint16_t optionalSize = U16(file_, coff + 16);
    const size_t optional = coff + 20;
    if (optionalSize < 2 || optional + optionalSize > file_.size()) throw Damaged{"it ends inside its optional header"};
    std::span<const uint8_t> optionalHeader = file_.subspan(optional, optionalSize);
    uint16_t magic = U16(optionalHeader, 0);
    size_t countAt = 0;
    if (magic == 0x10B)
      countAt = 92;  // PE32
    else if (magic == 0x20B)
      countAt = 108;  // PE32+
    else
      throw Damaged{"its optional header is neither PE32 nor PE32+"};

    const size_t sectionTable = optional + optionalSize;
    if (size_t(sectionCount) * 40 > file_.size() - sectionTable) throw Damaged{"it ends inside its section table"};
    for (size_t i = 0; i < sectionCount; ++i) {
      const size_t at = sectionTable + i * 40;
      uint32_t virtualSize = U32(file_, at + 8), address = U32(file_, at + 12);
      uint32_t rawSize = U32(file_, at + 16), rawOffset = U32(file_, at + 20);
      Section section{address, 0, rawOffset};
      // Bytes past the raw data are zeros the loader adds, and the raw data may be padded
      // past what the section holds; a file cut short holds what is left.
      uint32_t size = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
      // A section whose raw data starts past the end of the file keeps a mapped size of 0, and
      // Mapped then never matches it. With 0x1800 virtual and 0x2000 raw bytes, at most 0x1800
      // count.
      if (rawOffset < file_.size()) section.mapped = uint32_t(std::min<uint64_t>(size, file_.size() - rawOffset));
      sections_.push_back(section);
    }

    // No resource directory entry, or an empty one: a file without resources.
    if (optionalHeader.size() < countAt + 4) return;
    uint32_t directories = U32(optionalHeader, countAt);
    // The directory entries follow the 4-byte count, 8 bytes each, and resources are the third: at
    // 112 for PE32 (92 + 4 + 16) and at 128 for PE32+.
    const size_t resourceEntry = countAt + 4 + 2 * 8;
    if (directories <= 2 || optionalHeader.size() < resourceEntry + 8) return;
    uint32_t resourceAddress = U32(optionalHeader, resourceEntry);
    uint32_t resourceSize = U32(optionalHeader, resourceEntry + 4);
    if (resourceAddress == 0 || resourceSize == 0) return;
    auto resources = Mapped(resourceAddress);
    if (!resources) throw Damaged{"its resource directory lies outside the data the file holds"};
    resources_ = *resources;
    Walk(entries);
  }

 private:
  // The file's bytes from a relative virtual address to the end of its section's data.
  std::optional<std::span<const uint8_t>> Mapped(uint32_t address) const {
    for (const Section& section : sections_)
      if (address >= section.address && address - section.address < section.mapped)
        return file_.subspan(section.fileOffset + (address - section.address), section.mapped - (address - section.address));
    return std::nullopt;
  }

  struct Entry {
    bool named = false;
    uint32_t id = 0;
    std::u16string name;
    bool directory = false;
    uint32_t offset = 0;
  };

  void NeedInResources(size_t at, size_t size, const char* why) const {
    if (at > resources_.size() || resources_.size() - at < size) throw Damaged{why};
  }

  // Reads one level of the tree: a 16-byte header with two counts at 12 and 14, then 8 bytes an
  // entry. visited_ adds up over the whole walk, so a directory reached twice counts twice.
  std::vector<Entry> Directory(uint32_t offset) {
    NeedInResources(offset, 16, "a resource directory runs past its section");
    uint16_t named = U16(resources_, offset + 12), numbered = U16(resources_, offset + 14);
    const size_t count = size_t(named) + numbered;
    if (count * 8 > resources_.size() - (offset + 16)) throw Damaged{"a resource directory runs past its section"};
    if (visited_ + count > kMaxEntriesVisited) throw Damaged{"its resource directory names too many entries"};
    visited_ += count;
    std::vector<Entry> entries;
    for (size_t i = 0; i < count; ++i) {
      const size_t at = offset + 16 + i * 8;
      uint32_t name = U32(resources_, at), data = U32(resources_, at + 4);
      Entry entry;
      // The top bit of the first word tells a name from a number, that of the second word a
      // subdirectory from data; the remaining bits are the offset or number. 0x80000010 is thus a
      // name at offset 16.
      entry.named = (name & 0x80000000u) != 0;
      if (entry.named) {
        uint32_t nameAt = name & 0x7FFFFFFFu;
        NeedInResources(nameAt, 2, "a resource name runs past its section");
        uint16_t length = U16(resources_, nameAt);
        NeedInResources(nameAt + 2, size_t(length) * 2, "a resource name runs past its section");
        for (size_t c = 0; c < length; ++c) entry.name.push_back(char16_t(U16(resources_, nameAt + 2 + c * 2)));
      } else {
        entry.id = name & 0xFFFFu;
      }
      entry.directory = (data & 0x80000000u) != 0;
      entry.offset = data & 0x7FFFFFFFu;
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  static std::string TypeName(const Entry& type) {
    if (!type.named) {
      // Appended, not summed: GCC 12 misreads a sum of a literal and a temporary string.
      std::string numbered = "#";
      numbered += std::to_string(type.id);
      return type.id == kPeTypeRcData ? "RCDATA" : numbered;
    }
    std::string name = ToUtf8(type.name);
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');  // names are found without regard to case
    return name;
  }

  std::vector<Entry> Subdirectory(const Entry& entry) {
    if (!entry.directory) throw Damaged{"its resource directory has data where a directory belongs"};
    return Directory(entry.offset);
  }

  // The tree has three fixed levels, type, id and language, taken by nested loops instead of
  // recursion, so directories that point back at each other cannot make it run without end.
  void Walk(std::map<ResourceId, std::span<const uint8_t>>& out) {
    for (const Entry& type : Directory(0)) {
      const std::string typeName = TypeName(type);
      for (const Entry& id : Subdirectory(type)) {
        std::vector<Entry> languages = Subdirectory(id);
        // Skipped only after its languages were read, so damage in a named resource's directory
        // still fails the file.
        if (id.named) continue;
        const Entry* chosen = nullptr;
        for (const Entry& language : languages) {
          if (language.named) continue;
          // Listed as 0x407, 0x409, 0, the first is taken, then US English replaces it, then
          // neutral replaces that and ends the loop.
          if (!chosen || language.id == 0 || (language.id == 0x409 && chosen->id != 0)) chosen = &language;
          if (chosen->id == 0) break;
        }
        if (!chosen) continue;
        if (chosen->directory) throw Damaged{"its resource directory has a directory where data belongs"};
        NeedInResources(chosen->offset, 16, "a resource's data entry runs past its section");
        uint32_t address = U32(resources_, chosen->offset), size = U32(resources_, chosen->offset + 4);
        std::span<const uint8_t> bytes;
        if (size != 0) {
          // Unlike the offsets in the directory, the address of the data is relative to the image,
          // so it goes through the sections and may lie in another one than the directory.
          auto mapped = Mapped(address);
          const std::string what = typeName + " " + std::to_string(id.id);
          if (!mapped) throw Damaged{"resource " + what + " lies outside the data the file holds"};
          if (mapped->size() < size) throw Damaged{"resource " + what + " runs past the end of the file's data"};
          bytes = mapped->first(size);
        }
        // The first entry keeps a key that comes up twice, as when type 10 and a type named RCDATA
        // hold the same id. An empty resource is entered with an empty span.
        out.emplace(ResourceId{typeName, int32_t(id.id)}, bytes);
      }
    }
  }

  std::span<const uint8_t> file_;
  std::vector<Section> sections_;
  std::span<const uint8_t> resources_;
  size_t visited_ = 0;
};

}  // namespace

bool LooksLikePe(std::span<const uint8_t> file) { return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z'; }

// The spans point into the file's bytes, which must outlive the map. The error is written only on
// failure.
bool ReadPeResources(std::span<const uint8_t> file, std::map<ResourceId, std::span<const uint8_t>>& entries,
                     std::string& error) {
  entries.clear();
  try {
    PeFile(file).Read(entries);
    return true;
  } catch (const Damaged& damaged) {
    // The walk may have added entries before it met the damage.
    entries.clear();
    error = damaged.why;
    return false;
  }
}

}  // namespace vellumine
