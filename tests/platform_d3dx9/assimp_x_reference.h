// The X reader the player used before its own (Assimp's importer), for comparisons.
#pragma once

#include "platform/d3dx9/xfile.h"

namespace vellumine::d3dx::reference {

bool LoadXFileWithAssimp(const uint8_t* bytes, size_t size, MeshData& out, std::string* error);

}  // namespace vellumine::d3dx::reference
