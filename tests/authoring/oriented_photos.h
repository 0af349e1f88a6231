// Photos as cameras store them: pixels in the sensor's order and an EXIF orientation saying
// which way is up, in JPEG, PNG, WebP and TIFF, made with the formats' own libraries and laid
// out from the EXIF definition; and the player's reading of what was stored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vellumine::test {

// 0xAARRGGBB pixels, top row first.
struct Pattern {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> argb;
  uint32_t At(uint32_t x, uint32_t y) const { return argb[size_t(y) * width + x]; }
};

// Four quadrants of different colours, so that every turn and flip shows: red at the top
// left, green at the top right, blue at the bottom left, light grey at the bottom right. With
// translucent, the bottom right is half transparent and its last pixel fully transparent (but
// not black).
Pattern Quadrants(uint32_t width, uint32_t height, bool translucent = false);

// The pixels in the order a camera stores them when its EXIF orientation is `orientation`
// for the picture `upright` (as the EXIF definition gives it: which side of the picture row 0
// and column 0 of the stored pixels are).
Pattern StoredAs(const Pattern& upright, int orientation);

// An EXIF block's TIFF structure: the camera's make ("Phone") and the orientation, in either
// byte order.
std::vector<uint8_t> ExifTiff(uint16_t orientation, bool bigEndian = false);
// The JPEG segment that carries an EXIF block.
std::vector<uint8_t> ExifSegment(const std::vector<uint8_t>& tiff);

// Files of the stored pixels carrying the EXIF block (none when empty). JPEG subsampling is
// libjpeg-turbo's TJSAMP_ number.
std::vector<uint8_t> JpegWithExif(const Pattern& stored, const std::vector<uint8_t>& exif, int quality = 90,
                                  int subsampling = 2 /* 4:2:0 */);
std::vector<uint8_t> PngWithExif(const Pattern& stored, const std::vector<uint8_t>& exif);
std::vector<uint8_t> WebPWithExif(const Pattern& stored, const std::vector<uint8_t>& exif);  // lossless
// An RGB TIFF with the orientation tag (libtiff writes it into scratch, which is removed).
std::vector<uint8_t> TiffWithOrientation(const Pattern& stored, uint16_t orientation, const std::filesystem::path& scratch);

// The file as the player's picture reader decodes it (empty when it does not).
Pattern Decoded(const std::vector<uint8_t>& file);

// Every channel within tolerance.
bool Near(uint32_t a, uint32_t b, int tolerance);
std::string Hex(uint32_t argb);

// Whether bytes holds needle somewhere.
bool Holds(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& needle);

}  // namespace vellumine::test
