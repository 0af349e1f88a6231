// Decoders that write a picture straight into the rows its texture is uploaded from: one level
// of A8R8G8B8 (bytes B, G, R, A in memory) when the file has alpha, else X8R8G8B8 with alpha
// bytes 255, with no decoder surface and no conversion pass after it.
//
// Each gives, for the files it takes, exactly the texels the general path gives (SDL_image's
// decode converted to A8R8G8B8, with a colour key read as alpha 0 and alpha bytes set to 255
// when the decoded surface has no alpha). For any file it does not take, and for any error or
// anything unusual in a file, it returns false and leaves the file to the general path, which
// decodes it with its own messages; `out` is then to be ignored. None reads outside
// [bytes, bytes + size) or allocates a level beyond the player's bounds (PictureWithinBounds).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3dx9/image.h"
#include "platform/d3dx9/picture.h"

namespace vellumine::d3dx {

// Texels are built as 0xAARRGGBB words and stored as they lie in memory: B, G, R, A.
static_assert(std::endian::native == std::endian::little);

struct StraightPicture {
  ImageLevel level;
  bool alpha = false;  // A8R8G8B8 when true, X8R8G8B8 (alpha bytes 255) when false
  std::string error;   // why a PNG, GIF, TIFF or WebP did not decode (they have no general path)
};

// The player's bounds on a picture's size, whatever its file says.
inline bool PictureWithinBounds(uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && width <= kPictureMaxSide && height <= kPictureMaxSide &&
         uint64_t{width} * height <= kPictureMaxPixels;
}

// Makes the level for a picture of `width` x `height`; false beyond the player's bounds.
inline bool StartLevel(StraightPicture& out, uint32_t width, uint32_t height) {
  if (!PictureWithinBounds(width, height)) return false;
  out.level.width = width;
  out.level.height = height;
  out.level.bytes.resize(size_t{width} * height * 4);
  return true;
}

// Numbers of a file's header, little- and big-endian.
inline uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
inline uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

// Through the formats' own libraries (picture_libraries.cpp). Every PNG, TIFF and WebP is the
// straight decoder's, and a file that fails here fails, with `error` saying why: SDL_image's
// PNG reader loops for ever on a PNG cut before its image data, and its TIFF and WebP loaders
// make the same library calls (libtiff printing its complaints on the way).
bool DecodeJpegStraight(const uint8_t* bytes, size_t size, StraightPicture& out);
bool DecodePngStraight(const uint8_t* bytes, size_t size, StraightPicture& out);
bool DecodeTiffStraight(const uint8_t* bytes, size_t size, StraightPicture& out);
bool DecodeWebPStraight(const uint8_t* bytes, size_t size, StraightPicture& out);

// Read by our own code (picture_readers.cpp). Every GIF is the straight reader's: SDL_image's
// decoder frees memory it never allocated on some damaged GIFs, so a GIF that fails here fails,
// with `error` saying why.
bool DecodeBmpStraight(const uint8_t* bytes, size_t size, StraightPicture& out);
bool DecodeTgaStraight(const uint8_t* bytes, size_t size, StraightPicture& out);
bool DecodeGifStraight(const uint8_t* bytes, size_t size, StraightPicture& out);

// The size of a GIF's first image, which is the picture's whatever the screen size in its header
// says, found as the GIF reader finds it. False when the reader finds no image.
bool GifImageSize(const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height);

// What the decoder of the same name gives for a file it takes, from the header alone: the size
// and whether it has alpha. False for the files it leaves to the general path, as far as the
// header shows; a file whose data then fails to decode is the caller's to deal with.
PixelFormat PngDecodedFormat(const uint8_t* bytes, size_t size);  // Unknown for palettes
bool PredictBmpStraight(const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height, bool& alpha);
bool PredictTgaStraight(const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height, bool& alpha);
bool PredictGifStraight(const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height, bool& alpha);
bool PredictTiffStraight(const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height, bool& alpha);
bool PredictWebPStraight(const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height, bool& alpha);

}  // namespace vellumine::d3dx
