// Reading one stored item back from its bytes, as the document reader does: the class record,
// then the class's registry entry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "document/archive.h"
#include "document/item.h"

namespace vellumine::test {

// The item of class T that `bytes` hold; null unless one item of class T reads and uses every
// byte.
template <class T>
std::unique_ptr<T> ReadStoredItem(const std::vector<uint8_t>& bytes) {
  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> archive(&buffer);
  std::unique_ptr<RegistryBaseOf<T>> item(ReadRegisteredItem(RegistryOf<T>(), archive));
  if (!item || buffer.Failed() || buffer.Remaining() != 0) return nullptr;
  if (!dynamic_cast<T*>(item.get())) return nullptr;
  return std::unique_ptr<T>(static_cast<T*>(item.release()));
}

}  // namespace vellumine::test
