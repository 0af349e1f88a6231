// The two records in which the document stores files.
#pragma once

#include <cstdint>
#include <vector>

#include "document/ds_types.h"

// An embedded file: its name as the authoring side knew it and its bytes.
struct FileBlob {
  ds_string name;
  std::vector<uint8_t> data;  // size() is the stored size

  friend bool operator==(const FileBlob&, const FileBlob&) = default;
};

// A file that may also be found as a "DDS" resource of a resource module.
struct ModuleFileBlob : FileBlob {
  int32_t resourceId = 0;
  ds_string moduleName;

  // Replaces data with the bytes of "DDS" resource resourceId of moduleName (or of the
  // executable when the module cannot be found); false, and data unchanged, when neither
  // has it.
  bool LoadModuleData();

  friend bool operator==(const ModuleFileBlob&, const ModuleFileBlob&) = default;
};
