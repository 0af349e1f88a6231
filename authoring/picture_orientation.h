// Which way up a photo is meant to be seen, as the EXIF orientation in its file says, and the
// pixel work that stores it that way: turning, flipping and scaling down.
//
// A photo is the author's file from anywhere: the EXIF reader never reads outside the bytes it
// is given, and a block it does not fully understand says nothing (the photo is then taken as
// it is stored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/d3dx9/picture.h"

namespace vellumine::authoring {

// The EXIF orientation values (1 to 8): where the stored rows and columns lie on the picture as
// it is meant to be seen. 1 is upright; 2 flips left and right, 3 turns half round, 4 flips top
// and bottom, 5 mirrors across the main diagonal, 6 turns a quarter clockwise, 7 mirrors across
// the other diagonal, 8 turns a quarter anticlockwise (what is done to the stored pixels to
// show them).
struct OrientationTag {
  uint16_t value = 1;
  size_t offset = 0;  // of the tag's two-byte value, in the bytes searched
  bool bigEndian = false;
};

// The orientation tag of the first directory of a TIFF structure (the body of an EXIF block,
// or a whole TIFF file): tag 274, one SHORT, 1 to 8. Nothing when any step to it is broken.
// Directory chains are not followed: only the first directory carries the photo's own tags.
std::optional<OrientationTag> TiffOrientation(std::span<const uint8_t> tiff);

// Where a file's EXIF block (its TIFF structure) lies: a JPEG's first APP1 "Exif" segment
// before the image data, a PNG's eXIf chunk, a still WebP's EXIF chunk, or a TIFF file itself.
struct ByteRange {
  size_t offset = 0;
  size_t size = 0;
};
std::optional<ByteRange> FindExifBlock(std::span<const uint8_t> file, d3dx::PictureFileFormat format);

// The file's orientation tag, its offset counted in the file.
std::optional<OrientationTag> FileOrientation(std::span<const uint8_t> file, d3dx::PictureFileFormat format);

// Writes value at the tag's place, in its byte order.
void WriteOrientation(std::span<uint8_t> bytes, const OrientationTag& tag, uint16_t value);

// Pixels of any layout with `channels` bytes each, rows top first, tightly packed.
struct Raster {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
  std::vector<uint8_t> pixels;
};

// The stored pixels as they are meant to be seen (orientation 5 to 8 swap width and height).
Raster Oriented(Raster stored, uint16_t orientation);

// The size of a width x height picture fitted inside maxWidth x maxHeight keeping its shape,
// or its own size when it fits already (or when the box is 0 x 0: no limit).
std::pair<uint32_t, uint32_t> FitInside(uint32_t width, uint32_t height, uint32_t maxWidth, uint32_t maxHeight);

// Scaled down by averaging the area each new pixel covers. With alpha, the last channel is
// alpha and colours are weighted by it, so that invisible pixels lend no colour to their
// neighbours.
Raster ScaledDown(const Raster& raster, uint32_t width, uint32_t height, bool alpha);

}  // namespace vellumine::authoring
