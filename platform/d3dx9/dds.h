// DirectDraw Surface files: 2D textures with their mip levels, uncompressed, bump (V8U8,
// V16U16) and DXT1/3/5. Cube maps, volumes and DX10 headers are refused.
#pragma once

#include "platform/d3dx9/image.h"

namespace vellumine::d3dx {

inline constexpr size_t kDdsMaxSide = 16384;

bool LooksLikeDds(const uint8_t* bytes, size_t size);
// On failure returns false and says why in *error.
bool ReadDds(const uint8_t* bytes, size_t size, Image& out, std::string* error);
std::vector<uint8_t> WriteDds(const Image& image);

}  // namespace vellumine::d3dx
