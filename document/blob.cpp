/*
 * Refills a linked file's bytes from its module's resource, keeping the old ones when none is
 * found.
 */
#include "document/blob.h"

#include "document/resource_table.h"

bool ModuleFileBlob::LoadModuleData() {
  auto bytes = vellumine::FindModuleResource(moduleName, "DDS", resourceId);
  if (bytes.empty()) return false;
  data.assign(bytes.begin(), bytes.end());
  return true;
}
