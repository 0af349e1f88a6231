// Reads arbitrary bytes as a Windows executable's resources: read or refused with a reason,
// every item found lying inside the input.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>

#include "document/pe_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::map<vellumine::ResourceId, std::span<const uint8_t>> entries;
  std::string error;
  const std::span<const uint8_t> file(data, size);
  if (!vellumine::ReadPeResources(file, entries, error)) {
    if (error.empty() || !entries.empty()) std::abort();
    return 0;
  }
  for (const auto& [id, bytes] : entries)
    if (!bytes.empty() && (bytes.data() < data || bytes.data() + bytes.size() > data + size)) std::abort();
  return 0;
}
