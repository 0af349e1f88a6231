// JPEG, PNG, TIFF and WebP decoded by their own libraries straight into the texture's rows, with
// the settings SDL_image uses, so the texels are those of the general path.
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "platform/d3dx9/picture_straight.h"

namespace vellumine::d3dx {

namespace {

// libjpeg reports a fatal error by jumping back to the decode; its warnings (a file that ends
// early, say) are not printed, and the decode goes on as the library decides.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr common) {
  std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
}

void JpegQuiet(j_common_ptr) {}

// Warnings counted, not printed: the one that says the data ended early decides.
void JpegCountEndOfData(j_common_ptr common, int level) {
  if (level < 0 && common->err->msg_code == JWRN_JPEG_EOF) ++common->err->num_warnings;
}

}  // namespace

bool PictureIsWhole(const uint8_t* bytes, size_t size, std::string* why) {
  if (SniffPictureFormat(bytes, size) != PictureFileFormat::Jpeg) return true;
  jpeg_decompress_struct decoder{};
  JpegErrors errors;
  decoder.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegErrorExit;
  errors.manager.output_message = JpegQuiet;
  errors.manager.emit_message = JpegCountEndOfData;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&decoder);
    return true;  // not decodable at all: DecodePicture says why
  }
  jpeg_create_decompress(&decoder);
  jpeg_mem_src(&decoder, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&decoder, TRUE);
  // Grey output is enough to reach the end of the data; the row lives in libjpeg's own pool,
  // so a jump back owns nothing of ours.
  decoder.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&decoder);
  JSAMPARRAY row = (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
                                                decoder.output_width * JDIMENSION(decoder.output_components), 1);
  const JDIMENSION height = decoder.output_height;
  JDIMENSION lastWhole = height;
  while (decoder.output_scanline < height) {
    const long before = errors.manager.num_warnings;
    const JDIMENSION at = decoder.output_scanline;
    jpeg_read_scanlines(&decoder, row, 1);
    if (errors.manager.num_warnings > before && lastWhole == height) lastWhole = at;
  }
  const bool whole = errors.manager.num_warnings == 0;
  jpeg_destroy_decompress(&decoder);
  if (!whole && why) {
    *why = "the file ends early: ";
    if (lastWhole < height) {
      *why += "its rows from ";
      *why += std::to_string(lastWhole);
      *why += " of ";
      *why += std::to_string(height);
      *why += " down show grey";
    } else {
      *why += "part of the picture shows grey";
    }
  }
  return whole;
}

// One or three components only: four (CMYK) need a conversion libjpeg does not offer.
bool DecodeJpegStraight(const uint8_t* bytes, size_t size, StraightPicture& out) {
  jpeg_decompress_struct decoder{};  // destroying it is safe before it is created
  JpegErrors errors;
  decoder.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegErrorExit;
  errors.manager.output_message = JpegQuiet;
  // Nothing between here and the jumps owns anything: `out` belongs to the caller.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&decoder);
    return false;
  }
  jpeg_create_decompress(&decoder);
  jpeg_mem_src(&decoder, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&decoder, TRUE);
  if (decoder.num_components != 1 && decoder.num_components != 3) {
    jpeg_destroy_decompress(&decoder);
    return false;
  }
  decoder.out_color_space = JCS_EXT_BGRA;
  decoder.quantize_colors = FALSE;
  jpeg_start_decompress(&decoder);
  const uint32_t width = decoder.output_width, height = decoder.output_height;
  if (decoder.output_components != 4 || !StartLevel(out, width, height)) {
    jpeg_destroy_decompress(&decoder);
    return false;
  }
  while (decoder.output_scanline < height) {
    JSAMPROW row = out.level.bytes.data() + size_t{decoder.output_scanline} * width * 4;
    jpeg_read_scanlines(&decoder, &row, 1);
  }
  jpeg_finish_decompress(&decoder);
  jpeg_destroy_decompress(&decoder);
  out.alpha = false;
  return true;
}

// The decoded format of a PNG from its header and the chunks before the image data: alpha when
// it has an alpha channel or a colour-key chunk (one libpng drops as broken still counts, so the
// decode and this agree). A palette's transparency entries decide only when read.
PixelFormat PngDecodedFormat(const uint8_t* b, size_t size) {
  if (size < 33 || std::memcmp(b + 12, "IHDR", 4) != 0) return PixelFormat::Unknown;
  const uint8_t colourType = b[25];
  if (colourType != 0 && colourType != 2 && colourType != 4 && colourType != 6) return PixelFormat::Unknown;
  bool keyed = false;
  for (size_t at = 8; size - at >= 12;) {
    const uint32_t length = Be32(b + at);
    if (std::memcmp(b + at + 4, "tRNS", 4) == 0) keyed = true;
    if (std::memcmp(b + at + 4, "IDAT", 4) == 0)
      return (colourType & 4) || keyed ? PixelFormat::A8R8G8B8 : PixelFormat::X8R8G8B8;
    if (length > size - at - 12) break;
    at += 12 + size_t(length);
  }
  return PixelFormat::Unknown;
}

namespace {

// libpng the same way: a fatal error jumps back, warnings are not printed, and the file is read
// from memory, never past its end.
struct PngSource {
  const uint8_t* bytes;
  size_t size;
  size_t at;
};

void PngRead(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->size - source->at) png_error(png, "the file ends early");
  std::memcpy(out, source->bytes + source->at, count);
  source->at += count;
}

[[noreturn]] void PngErrorExit(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void PngQuiet(png_structp, png_const_charp) {}

// Spreads the palette indices at the end of a row (the last `width` of its 4 x `width` bytes)
// over the whole row through `table`. Going forwards never overwrites an index not yet read.
void SpreadIndices(uint8_t* row, uint32_t width, const std::array<uint32_t, 256>& table) {
  const uint8_t* indices = row + size_t{width} * 3;
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t texel = table[indices[x]];
    std::memcpy(row + size_t{x} * 4, &texel, 4);
  }
}

// The transforms are SDL_image's (16 bits cut to their high byte, grey scaled to 0..255, no
// gamma applied, a palette with translucent entries expanded to RGBA), plus blue-first order and
// a filler byte. A palette with at most one transparent entry stays indices, which are spread
// through a table as SDL converts them: the transparent entry keeps its colour with alpha 0, an
// index beyond the palette reads as black, transparent when there is a transparent entry.
// A grey or RGB colour key becomes alpha 0 where it matches. `rows` is the caller's, so that
// nothing this frame owns is skipped by a jump.
bool ReadPng(const uint8_t* bytes, size_t size, StraightPicture& out, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &out.error, PngErrorExit, PngQuiet);
  if (!png) {
    out.error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    out.error = "out of memory";
    return false;
  }
  PngSource source{bytes, size, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, PngRead);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (!StartLevel(out, width, height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    out.error = "picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is beyond the player's bounds";
    return false;
  }
  png_set_strip_16(png);
  const int passes = png_set_interlace_handling(png);
  png_set_packing(png);
  png_set_bgr(png);

  bool indexed = false;  // palette indices spread through `table`
  std::array<uint32_t, 256> table{};
  const bool keyed = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_bytep trans = nullptr;
    int transCount = 0;
    if (keyed) png_get_tRNS(png, info, &trans, &transCount, nullptr);
    int key = -1, j = 0;
    for (; j < transCount; ++j) {
      if (trans[j] == 0 && key < 0) key = j;
      else if (trans[j] != 255) break;
    }
    if (j < transCount) {
      png_set_expand(png);  // translucent entries, or more than one transparent
      out.alpha = true;
    } else {
      png_colorp palette = nullptr;
      int entries = 0;
      png_get_PLTE(png, info, &palette, &entries);
      for (int i = 0; i < entries && i < 256; ++i)
        table[size_t(i)] = uint32_t(i == key ? 0 : 255) << 24 | uint32_t(palette[i].red) << 16 |
                           uint32_t(palette[i].green) << 8 | palette[i].blue;
      if (key < 0)
        for (uint32_t& texel : table) texel |= 0xFF000000u;
      indexed = true;
      out.alpha = key >= 0;
    }
  } else {
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
      png_set_expand(png);
      png_set_gray_to_rgb(png);
    }
    if (keyed) png_set_tRNS_to_alpha(png);
    const bool alphaBytes = keyed || (colour & PNG_COLOR_MASK_ALPHA) != 0;
    if (!alphaBytes) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // A colour-key chunk libpng found broken leaves alpha 255 everywhere, still alpha, as the
    // header promises.
    out.alpha = alphaBytes || PngDecodedFormat(bytes, size) == PixelFormat::A8R8G8B8;
  }
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{width} * (indexed ? 1 : 4)) {
    png_destroy_read_struct(&png, &info, nullptr);
    out.error = "unexpected row layout";
    return false;
  }
  uint8_t* level = out.level.bytes.data();
  const size_t stride = size_t{width} * 4, at = indexed ? size_t{width} * 3 : 0;
  if (indexed && passes == 1) {
    // Row by row, each spread while it is still in the cache.
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, level + y * stride + at, nullptr);
      SpreadIndices(level + y * stride, width, table);
    }
  } else {
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = level + y * stride + at;
    png_read_image(png, rows.data());
    if (indexed)
      for (png_uint_32 y = 0; y < height; ++y) SpreadIndices(level + y * stride, width, table);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool DecodePngStraight(const uint8_t* bytes, size_t size, StraightPicture& out) {
  std::vector<png_bytep> rows;
  return ReadPng(bytes, size, out, rows);
}

namespace {

// libtiff reads from memory through these; its messages are not printed.
struct TiffSource {
  const uint8_t* bytes;
  toff_t size;
  toff_t at;
};

tmsize_t TiffRead(thandle_t handle, void* out, tmsize_t count) {
  auto* source = static_cast<TiffSource*>(handle);
  if (count <= 0 || source->at >= source->size) return 0;
  const toff_t n = std::min<toff_t>(toff_t(count), source->size - source->at);
  std::memcpy(out, source->bytes + source->at, n);
  source->at += n;
  return tmsize_t(n);
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  const toff_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->size : 0;
  source->at = base + offset;  // reads past the end read nothing
  return source->at;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }

int TiffMap(thandle_t handle, void** base, toff_t* size) {
  auto* source = static_cast<TiffSource*>(handle);
  *base = const_cast<uint8_t*>(source->bytes);  // opened for reading only
  *size = source->size;
  return 1;
}

void TiffUnmap(thandle_t, void*, toff_t) {}

int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The first error libtiff reports, kept as the reason (when there is a place for it).
int TiffNoteError(TIFF*, void* reason, const char* module, const char* format, va_list arguments) {
  auto* kept = static_cast<std::string*>(reason);
  if (kept && kept->empty()) {
    char message[256];
    std::vsnprintf(message, sizeof message, format, arguments);
    *kept = module ? std::string(module) + ": " + message : std::string(message);
  }
  return 1;
}

// The file opened by libtiff from memory, quietly, with the first directory's size.
TIFF* OpenTiff(TiffSource& source, uint32_t& width, uint32_t& height, std::string* reason) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffNoteError, reason);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
  TIFF* tiff = TIFFClientOpenExt("picture", "r", &source, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                 TiffMap, TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!tiff) {
    if (reason && reason->empty()) *reason = "not a TIFF libtiff reads";
    return nullptr;
  }
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 ||
      !PictureWithinBounds(width, height)) {
    TIFFClose(tiff);
    if (reason) *reason = "the TIFF's image size is missing or beyond the player's bounds";
    return nullptr;
  }
  return tiff;
}

}  // namespace

bool PredictTiffStraight(const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height, bool& alpha) {
  TiffSource source{bytes, toff_t(size), 0};
  TIFF* tiff = OpenTiff(source, width, height, nullptr);
  if (!tiff) return false;
  TIFFClose(tiff);
  alpha = true;
  return true;
}

// The first directory through libtiff's RGBA reader, top row first, as SDL_image reads it: its
// surface always has alpha. The reader gives R, G, B, A in memory; red and blue swap in place.
bool DecodeTiffStraight(const uint8_t* bytes, size_t size, StraightPicture& out) {
  TiffSource source{bytes, toff_t(size), 0};
  uint32_t width = 0, height = 0;
  TIFF* tiff = OpenTiff(source, width, height, &out.error);
  if (!tiff) return false;
  const bool ok = StartLevel(out, width, height) &&
                  TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t*>(out.level.bytes.data()),
                                            ORIENTATION_TOPLEFT, 0) == 1;
  TIFFClose(tiff);
  if (!ok) {
    if (out.error.empty()) out.error = "libtiff cannot read the TIFF's image";
    return false;
  }
  uint8_t* texel = out.level.bytes.data();
  for (const uint8_t* end = texel + out.level.bytes.size(); texel != end; texel += 4) std::swap(texel[0], texel[2]);
  out.alpha = true;
  return true;
}

namespace {

// A WebP's features, for the chunks SDL_image recognises.
bool ReadWebPFeatures(const uint8_t* bytes, size_t size, WebPBitstreamFeatures& features) {
  return size >= 20 && std::memcmp(bytes + 12, "VP8", 3) == 0 &&
         (bytes[15] == ' ' || bytes[15] == 'X' || bytes[15] == 'L') &&
         WebPGetFeatures(bytes, size, &features) == VP8_STATUS_OK && features.width > 0 && features.height > 0 &&
         PictureWithinBounds(uint32_t(features.width), uint32_t(features.height));
}

}  // namespace

bool PredictWebPStraight(const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height, bool& alpha) {
  WebPBitstreamFeatures features;
  if (!ReadWebPFeatures(bytes, size, features)) return false;
  width = uint32_t(features.width);
  height = uint32_t(features.height);
  alpha = features.has_alpha != 0;
  return true;
}

// WebP through libwebp's own BGRA output; a picture without alpha comes with alpha bytes 255.
bool DecodeWebPStraight(const uint8_t* bytes, size_t size, StraightPicture& out) {
  WebPBitstreamFeatures features;
  if (!ReadWebPFeatures(bytes, size, features) ||
      !StartLevel(out, uint32_t(features.width), uint32_t(features.height))) {
    out.error = "not a WebP picture libwebp reads (an animation, or a damaged header)";
    return false;
  }
  if (!WebPDecodeBGRAInto(bytes, size, out.level.bytes.data(), out.level.bytes.size(), features.width * 4)) {
    out.error = "the WebP's image data is damaged";
    return false;
  }
  out.alpha = features.has_alpha != 0;
  return true;
}

}  // namespace vellumine::d3dx
