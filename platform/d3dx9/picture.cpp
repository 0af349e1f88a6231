/*
 * Turns a picture file held in memory into pixel levels, or tells its size and layout from the
 * header alone. Both paths first recognise the format from the leading bytes. For anything but
 * DDS, decoding then checks the claimed size, tries a decoder that writes the texture's rows
 * directly and, for JPEG, BMP and TGA alone, falls back to SDL_image. The header-only path must
 * agree with what decoding would give, so it asks the direct decoders' own predictors where it
 * can. The end of the file keeps a per-thread chain of subject names, which shares nothing with
 * the decoding.
 */
#include "platform/d3dx9/picture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/d3dx9/dds.h"
#include "platform/d3dx9/picture_straight.h"

namespace vellumine::d3dx {

namespace {

// Returns false so that a caller can fail in one statement; a null `error` just drops the reason.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The shift turns the pixel limit into units of 1048576, so 64 << 20 prints as 64. Both limits are
// named because a picture can keep to one and break the other: 16384 x 16384 is within the side
// limit but has 256 megapixels.
bool FailTooLarge(std::string* error, uint32_t width, uint32_t height) {
  return Fail(error, "picture of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels is larger than the player takes (at most " + std::to_string(kPictureMaxSide) +
                         " pixels a side and " + std::to_string(kPictureMaxPixels >> 20) + " megapixels)");
}

// With no signature to look for, every field tested must hold a value TGA allows: types 1 to 3 are
// uncompressed, 9 to 11 their run-length forms. The 18-byte minimum also covers the size fields
// PeekPictureSize reads later without a check of its own.
bool TgaHeaderPlausible(const uint8_t* b, size_t size) {
  if (size < 18) return false;
  const uint8_t colourMapType = b[1], imageType = b[2], depth = b[16];
  const bool typeOk = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 ||
                      imageType == 10 || imageType == 11;
  const bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  return colourMapType <= 1 && typeOk && depthOk && Le16(b + 12) > 0 && Le16(b + 14) > 0;
}

// TIFF: the first directory's ImageWidth (256) and ImageLength (257) tags.
bool PeekTiff(const uint8_t* b, size_t size, uint32_t& width, uint32_t& height) {
  // The first letter gives the byte order for every later read: 'I' is little-endian, otherwise
  // big-endian. Reading the offset at byte 4 relies on the sniffer having asked for 8 bytes.
  const bool little = b[0] == 'I';
  auto u16 = [&](size_t at) { return little ? Le16(b + at) : Be16(b + at); };
  auto u32 = [&](size_t at) { return little ? Le32(b + at) : Be32(b + at); };
  const size_t ifd = u32(4);
  // Comparing by subtraction, after the offset is known to lie inside the file, keeps a huge
  // offset from wrapping round the test.
  if (ifd > size || size - ifd < 2) return false;
  const size_t count = u16(ifd);
  width = height = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + i * 12;
    // A directory cut short fails here even when both tags have already been seen.
    if (entry > size || size - entry < 12) return false;
    const uint32_t tag = u16(entry), type = u16(entry + 2);
    // Type 3 is a 16-bit value held in the first two bytes of the four-byte field. In a big-endian
    // file 640 is stored as 02 80 00 00, which read as 32 bits would give 41943040.
    const uint32_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
    if (tag == 256) width = value;
    if (tag == 257) height = value;
  }
  return width != 0 && height != 0;
}

// JPEG: walks the markers to the first start-of-frame; its offset, or 0 when there is none.
size_t JpegStartOfFrame(const uint8_t* b, size_t size) {
  // Skips the two-byte start-of-image marker. Since the search begins at 2, no real offset can be
  // 0, which leaves 0 free to mean "none".
  size_t at = 2;
  while (at + 4 <= size) {
    if (b[at] != 0xFF) return 0;
    const uint8_t marker = b[at + 1];
    // Extra 0xFF bytes may pad the space before a marker, so step one byte and look again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // These markers stand alone with no length after them; reading one would take the next marker
    // for a length.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    // C4, C8 and CC lie within the frame range but do not start a frame, so their segments are
    // skipped like the others.
    const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                              marker != 0xC8 && marker != 0xCC;
    if (startOfFrame) return at;
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
    // leads to 20. Each step moves at least two bytes forward, so the loop ends even on a zero
    // length.
    at += 2 + Be16(b + at + 2);
  }
  return 0;
}

bool PeekJpeg(const uint8_t* b, size_t size, uint32_t& width, uint32_t& height) {
  const size_t at = JpegStartOfFrame(b, size);
  // The frame header holds marker (2), length (2), precision (1), height (2) and width (2), so
  // nine bytes must be present, and height comes before width.
  if (at == 0 || at + 9 > size) return false;
  height = Be16(b + at + 5);
  width = Be16(b + at + 7);
  return true;
}

bool PeekWebP(const uint8_t* b, size_t size, uint32_t& width, uint32_t& height) {
  // Thirty bytes reach the last one any branch reads, b[29] in the extended header.
  if (size < 30) return false;
  if (std::memcmp(b + 12, "VP8 ", 4) == 0) {
    // The low 14 bits are the size and the top two a scaling hint: 0x4280 masks to 640.
    width = Le16(b + 26) & 0x3FFF;
    height = Le16(b + 28) & 0x3FFF;
    return true;
  }
  if (std::memcmp(b + 12, "VP8L", 4) == 0) {
    // Two 14-bit fields, each one less than the size, packed from the low bit up: 0x77C27F gives
    // 639 + 1 = 640 wide and 479 + 1 = 480 high.
    const uint32_t bits = Le32(b + 21);
    width = (bits & 0x3FFF) + 1;
    height = ((bits >> 14) & 0x3FFF) + 1;
    return true;
  }
  if (std::memcmp(b + 12, "VP8X", 4) == 0) {
    // The canvas size is stored as 24-bit little-endian values less one: 7F 02 00 is 639, so 640.
    width = (b[24] | b[25] << 8 | b[26] << 16) + 1;
    height = (b[27] | b[28] << 8 | b[29] << 16) + 1;
    return true;
  }
  return false;
}

}  // namespace

void InitialiseImageLibrary() {
  static std::once_flag once;
  // Threads that arrive during the first call wait for it to finish, so none goes on with the
  // library half set up.
  std::call_once(once, [] { IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_TIF | IMG_INIT_WEBP); });
}

PictureFileFormat SniffPictureFormat(const uint8_t* b, size_t size) {
  // Each test checks the size before it touches the bytes, so short input falls through to
  // Unknown.
  if (size >= 4 && std::memcmp(b, "DDS ", 4) == 0) return PictureFileFormat::Dds;
  if (size >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return PictureFileFormat::Png;
  if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PictureFileFormat::Jpeg;
  if (size >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
    return PictureFileFormat::Gif;
  if (size >= 2 && b[0] == 'B' && b[1] == 'M') return PictureFileFormat::Bmp;
  // The signature takes four bytes, but eight are asked for because PeekTiff reads the directory
  // offset that follows it.
  if (size >= 8 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0))
    return PictureFileFormat::Tiff;
  if (size >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0)
    return PictureFileFormat::WebP;
  if (TgaHeaderPlausible(b, size)) return PictureFileFormat::Tga;
  return PictureFileFormat::Unknown;
}

bool PeekPictureSize(const uint8_t* b, size_t size, uint32_t& width, uint32_t& height) {
  // The sizes are only what the file claims: nothing here compares them with the limits, so
  // callers must. The outputs may have been changed even when the result is false.
  switch (SniffPictureFormat(b, size)) {
    case PictureFileFormat::Dds:
      if (size < 20) return false;
      height = Le32(b + 12);
      width = Le32(b + 16);
      return true;
    case PictureFileFormat::Png:
      if (size < 24) return false;
      width = Be32(b + 16);
      height = Be32(b + 20);
      return true;
    case PictureFileFormat::Gif:
      if (size < 10) return false;
      width = Le16(b + 6);
      height = Le16(b + 8);
      return true;
    case PictureFileFormat::Bmp: {
      if (size < 26) return false;
      if (Le32(b + 14) == 12) {  // OS/2 core header
        width = Le16(b + 18);
        height = Le16(b + 20);
      } else {
        const int32_t w = static_cast<int32_t>(Le32(b + 18)), h = static_cast<int32_t>(Le32(b + 22));
        // A negative height marks rows stored top first, so the size is the magnitude. Negating as
        // unsigned turns -480 into 480 and also copes with the lowest 32-bit value, whose signed
        // negation would overflow.
        width = w < 0 ? 0u - static_cast<uint32_t>(w) : static_cast<uint32_t>(w);
        height = h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h);
      }
      return true;
    }
    case PictureFileFormat::Tga:
      width = Le16(b + 12);
      height = Le16(b + 14);
      return true;
    case PictureFileFormat::Jpeg: return PeekJpeg(b, size, width, height);
    case PictureFileFormat::Tiff: return PeekTiff(b, size, width, height);
    case PictureFileFormat::WebP: return PeekWebP(b, size, width, height);
    case PictureFileFormat::Unknown: break;
  }
  return false;
}

namespace {

// Components of the first start-of-frame: 0 when the markers do not lead to one.
uint32_t JpegComponents(const uint8_t* b, size_t size) {
  const size_t at = JpegStartOfFrame(b, size);
  // The component count is the byte right after the width, hence ten bytes where the size alone
  // needs nine.
  return at != 0 && at + 10 <= size ? b[at + 9] : 0;
}

// A decoded picture of one level: A8R8G8B8 with alpha, X8R8G8B8 (alpha bytes 255) without, as
// the texture holds it.
bool OneLevel(ImageLevel level, bool alpha, PictureFileFormat fileFormat, Image& out, PictureInfo& info) {
  Image image;
  image.format = alpha ? PixelFormat::A8R8G8B8 : PixelFormat::X8R8G8B8;
  // `info` is filled while `level` is still whole; the next line moves it away.
  info = {level.width, level.height, 1, image.format, fileFormat};
  image.levels.push_back(std::move(level));
  out = std::move(image);
  return true;
}

// Every file format but DDS has a decoder that writes the texture's layout directly.
bool DecodeStraight(PictureFileFormat format, const uint8_t* bytes, size_t size, StraightPicture& out) {
  // False means either that the format has no direct decoder or that the decoder declined the
  // file; DecodePicture tells what follows by the format.
  switch (format) {
    case PictureFileFormat::Jpeg: return DecodeJpegStraight(bytes, size, out);
    case PictureFileFormat::Png: return DecodePngStraight(bytes, size, out);
    case PictureFileFormat::Bmp: return DecodeBmpStraight(bytes, size, out);
    case PictureFileFormat::Tga: return DecodeTgaStraight(bytes, size, out);
    case PictureFileFormat::Gif: return DecodeGifStraight(bytes, size, out);
    case PictureFileFormat::Tiff: return DecodeTiffStraight(bytes, size, out);
    case PictureFileFormat::WebP: return DecodeWebPStraight(bytes, size, out);
    case PictureFileFormat::Dds:
    case PictureFileFormat::Unknown: break;
  }
  return false;
}

}  // namespace

bool PredictDecodedInfo(const uint8_t* bytes, size_t size, PictureInfo& info) {
  if (bytes == nullptr || size == 0 || size > kPictureMaxFileBytes) return false;
  const PictureFileFormat fileFormat = SniffPictureFormat(bytes, size);
  PixelFormat format = PixelFormat::Unknown;
  uint32_t width = 0, height = 0;
  // Two routes meet below: a predictor that sets `straight` gives size and alpha together, while
  // JPEG and PNG settle only `format` and take their size from PeekPictureSize.
  bool alpha = false, straight = false;
  switch (fileFormat) {
    case PictureFileFormat::Jpeg: {
      const uint32_t components = JpegComponents(bytes, size);
      // Four-component files are left unpredicted, as the direct JPEG decoder declines them too.
      if (components == 1 || components == 3) format = PixelFormat::X8R8G8B8;
      break;
    }
    case PictureFileFormat::Png: format = PngDecodedFormat(bytes, size); break;
    case PictureFileFormat::Bmp: straight = PredictBmpStraight(bytes, size, width, height, alpha); break;
    case PictureFileFormat::Tga: straight = PredictTgaStraight(bytes, size, width, height, alpha); break;
    case PictureFileFormat::Gif: straight = PredictGifStraight(bytes, size, width, height, alpha); break;
    case PictureFileFormat::Tiff: straight = PredictTiffStraight(bytes, size, width, height, alpha); break;
    case PictureFileFormat::WebP: straight = PredictWebPStraight(bytes, size, width, height, alpha); break;
    case PictureFileFormat::Dds:
    case PictureFileFormat::Unknown: break;
  }
  if (straight) format = alpha ? PixelFormat::A8R8G8B8 : PixelFormat::X8R8G8B8;
  else if (format == PixelFormat::Unknown || !PeekPictureSize(bytes, size, width, height)) return false;
  // Keeps the prediction from promising a size that decoding refuses. True still says nothing
  // about whether the image data itself is sound.
  if (!PictureWithinBounds(width, height)) return false;
  info = {width, height, 1, format, fileFormat};
  return true;
}

bool DecodePicture(const uint8_t* bytes, size_t size, Image& out, PictureInfo& info,
                   std::string* error) {
  // `out` and `info` are written only on success; every failure leaves the caller's values as they
  // were.
  if (bytes == nullptr || size == 0) return Fail(error, "empty picture file");
  if (size > kPictureMaxFileBytes) return Fail(error, "picture file too large");
  const PictureFileFormat fileFormat = SniffPictureFormat(bytes, size);
  if (fileFormat == PictureFileFormat::Unknown) return Fail(error, "unrecognised picture file");
  if (fileFormat == PictureFileFormat::Dds) {
    Image image;
    if (!ReadDds(bytes, size, image, error)) return false;
    info = {image.Width(), image.Height(), static_cast<uint32_t>(image.levels.size()),
            image.format, fileFormat};
    out = std::move(image);
    return true;
  }
  uint32_t width = 0, height = 0;
  // A header that yields no size is not refused here; the decoders then check what they find.
  if (PeekPictureSize(bytes, size, width, height) && !PictureWithinBounds(width, height))
    return FailTooLarge(error, width, height);
  // A GIF is the size of its first image, which its screen size does not bound.
  if (fileFormat == PictureFileFormat::Gif && GifImageSize(bytes, size, width, height) &&
      !PictureWithinBounds(width, height))
    return FailTooLarge(error, width, height);

  StraightPicture straight;
  if (DecodeStraight(fileFormat, bytes, size, straight))
    return OneLevel(std::move(straight.level), straight.alpha, fileFormat, out, info);
  // For these four the direct decoder has the last word and its reason is passed on. JPEG, BMP and
  // TGA go on instead: a four-component JPEG, for example, reaches SDL_image this way.
  if (fileFormat == PictureFileFormat::Png || fileFormat == PictureFileFormat::Gif ||
      fileFormat == PictureFileFormat::Tiff || fileFormat == PictureFileFormat::WebP)
    return Fail(error, "picture does not decode: " + straight.error);

  // What the straight decoders leave (and any file they find fault with) goes through SDL_image,
  // converted once into the level.
  InitialiseImageLibrary();
  // The cast cannot lose anything, as the file limit of 268435456 bytes fits an int. The stream
  // reads the caller's bytes in place, and the 1 passed to the loaders makes them close it whether
  // or not they succeed.
  SDL_RWops* stream = SDL_RWFromConstMem(bytes, static_cast<int>(size));
  if (stream == nullptr) return Fail(error, SDL_GetError());
  // TGA has no signature, so SDL_image recognises it only when told.
  SDL_Surface* decoded = fileFormat == PictureFileFormat::Tga ? IMG_LoadTyped_RW(stream, 1, "TGA")
                                                              : IMG_Load_RW(stream, 1);
  if (decoded == nullptr) return Fail(error, std::string("picture does not decode: ") + IMG_GetError());
  // Worked out now because it needs the surface, which is freed before the answer is used. A
  // palette picture counts as having alpha only when it has a colour key.
  const bool hasAlpha = SDL_ISPIXELFORMAT_ALPHA(decoded->format->format) ||
                        (decoded->format->palette != nullptr &&
                         SDL_GetColorKey(decoded, nullptr) == 0);
  // The decoded size is checked again, since the header may have given none or a different one.
  if (decoded->w <= 0 || decoded->h <= 0 || !PictureWithinBounds(uint32_t(decoded->w), uint32_t(decoded->h))) {
    // Copied out before the surface goes; negative values are reported as 0 rather than as huge
    // unsigned numbers.
    const int decodedWidth = decoded->w, decodedHeight = decoded->h;
    SDL_FreeSurface(decoded);
    return FailTooLarge(error, uint32_t(std::max(decodedWidth, 0)), uint32_t(std::max(decodedHeight, 0)));
  }
  ImageLevel level;
  level.width = static_cast<uint32_t>(decoded->w);
  level.height = static_cast<uint32_t>(decoded->h);
  // Starting from size_t makes the whole product that wide instead of 32-bit. Rows are packed,
  // four bytes a texel, with no padding.
  level.bytes.resize(size_t{level.width} * level.height * 4);
  bool converted = false;
  // The direct conversion handles pitch itself. The palette branch copies row by row because the
  // converted surface's pitch may exceed width times four, and a failed conversion there leaves
  // `converted` false.
  if (decoded->format->palette == nullptr) {
    converted = SDL_ConvertPixels(decoded->w, decoded->h, decoded->format->format, decoded->pixels, decoded->pitch,
                                  SDL_PIXELFORMAT_ARGB8888, level.bytes.data(), decoded->w * 4) == 0;
  } else if (SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0)) {
    // Palettes (and their colour keys, which become alpha 0) go through SDL's own conversion.
    for (int y = 0; y < argb->h; ++y)
      std::memcpy(level.bytes.data() + size_t(y) * level.width * 4,
                  static_cast<const uint8_t*>(argb->pixels) + size_t(y) * argb->pitch, size_t(level.width) * 4);
    SDL_FreeSurface(argb);
    converted = true;
  }
  SDL_FreeSurface(decoded);
  if (!converted) return Fail(error, SDL_GetError());
  // Texels lie in memory as blue, green, red, alpha, so alpha is every fourth byte from index 3.
  if (!hasAlpha)
    for (size_t i = 3; i < level.bytes.size(); i += 4) level.bytes[i] = 255;
  return OneLevel(std::move(level), hasAlpha, fileFormat, out, info);
}

bool ReadPictureInfo(const uint8_t* bytes, size_t size, PictureInfo& info, std::string* error) {
  Image image;
  // Runs the whole decode and drops the pixels, so it costs as much as DecodePicture and fails on
  // the same files.
  return DecodePicture(bytes, size, image, info, error);
}

}  // namespace vellumine::d3dx

namespace vellumine::d3dx {

namespace {
// Points to the innermost living subject; being per thread, it needs no lock.
thread_local const PictureSubject* currentSubject = nullptr;
}  // namespace

// `previous_` takes the old subject before the body replaces it, which links the scopes into a
// chain.
PictureSubject::PictureSubject(std::string name) : name_(std::move(name)), previous_(currentSubject) {
  currentSubject = this;
}

// Subjects must end in reverse order on the thread that made them, as scoped locals do: with B
// made inside A, Current gives B's name, then A's, then null.
PictureSubject::~PictureSubject() { currentSubject = previous_; }

// The pointer leads into the subject itself, so it must not be kept beyond that subject's scope.
const std::string* PictureSubject::Current() { return currentSubject ? &currentSubject->name_ : nullptr; }

}  // namespace vellumine::d3dx
