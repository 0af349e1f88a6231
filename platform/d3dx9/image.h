// Pictures as plain pixel levels, before any device is involved: what the DDS codec and the
// picture decoders produce and what the texture loader uploads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellumine::d3dx {

// Texel layouts in memory order of Direct3D's formats of the same names (A8R8G8B8 is bytes
// B, G, R, A; V16U16 is two signed 16-bit values, U first).
enum class PixelFormat {
  Unknown,
  A8R8G8B8,
  X8R8G8B8,
  R8G8B8,
  A8B8G8R8,
  X8B8G8R8,
  R5G6B5,
  X1R5G5B5,
  A1R5G5B5,
  A4R4G4B4,
  A8,
  L8,
  A8L8,
  V8U8,
  V16U16,
  DXT1,
  DXT3,
  DXT5,
};

bool IsBlockCompressed(PixelFormat format);
// Bytes per texel of an uncompressed format, bytes per 4x4 block of a compressed one.
uint32_t FormatUnitBytes(PixelFormat format);
// Tightly packed bytes of one row (of texels, or of 4x4 blocks) and of a whole level.
uint32_t RowBytes(PixelFormat format, uint32_t width);
size_t LevelBytes(PixelFormat format, uint32_t width, uint32_t height);
const char* FormatName(PixelFormat format);

struct ImageLevel {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bytes;  // rows tightly packed (RowBytes)
};

struct Image {
  PixelFormat format = PixelFormat::Unknown;
  std::vector<ImageLevel> levels;
  bool Empty() const { return levels.empty(); }
  uint32_t Width() const { return levels.empty() ? 0 : levels[0].width; }
  uint32_t Height() const { return levels.empty() ? 0 : levels[0].height; }
};

// Expands one 4x4 block to 16 texels of A8R8G8B8 (as 0xAARRGGBB words, row by row).
void DecodeDxt1Block(const uint8_t* block, uint32_t out[16]);
void DecodeDxt3Block(const uint8_t* block, uint32_t out[16]);
void DecodeDxt5Block(const uint8_t* block, uint32_t out[16]);

// Reads a texel of any unsigned format as 0xAARRGGBB (formats without alpha read alpha 255,
// A8 reads as black with its alpha, luminance as grey). Signed formats are not colours and
// return false.
bool ConvertToA8R8G8B8(const Image& in, Image& out);

// Box-filtered halving of an A8R8G8B8 level, for mip chains the file does not carry.
ImageLevel HalveA8R8G8B8(const ImageLevel& level);

// Triangle (tent) filtered resampling of an A8R8G8B8 level to any size.
ImageLevel ResampleA8R8G8B8(const ImageLevel& level, uint32_t width, uint32_t height);

}  // namespace vellumine::d3dx
