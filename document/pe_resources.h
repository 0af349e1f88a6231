// Resources of Windows executables and modules (PE32 and PE32+: .scr, .exe, .dll), read as
// data through the resource directory. Nothing of such a file is ever run or mapped as code.
//
// A file is outside input: every offset, size and count is checked against the file before
// it is used, the directory walk visits a bounded number of entries, and a file that cannot
// be read gives the reason, never a read outside its bytes.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "document/resource_table.h"

namespace vellumine {

// Resource type numbers of the Windows resource format that our tables name in words.
inline constexpr uint32_t kPeTypeRcData = 10;  // RT_RCDATA: "RCDATA"

// Whether bytes start like a Windows executable ("MZ" with a PE header behind it or not).
bool LooksLikePe(std::span<const uint8_t> file);

// The resources of a PE file by (type, integer id). A named type is its name in capitals
// ("DDS"); type 10 is "RCDATA"; other numbered types are "#N". Resources with a name
// instead of a number are left out. Where an id has several languages, the neutral one is
// taken, else US English, else the first listed. False with the reason for a file that is not a
// PE file or whose headers or resource directory are damaged; a file without resources is
// read as one with none.
bool ReadPeResources(std::span<const uint8_t> file, std::map<ResourceId, std::span<const uint8_t>>& entries,
                     std::string& error);

}  // namespace vellumine
