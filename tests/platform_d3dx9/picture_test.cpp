// Picture decoding of small files written byte by byte in the test.
#include "platform/d3dx9/picture.h"

#include <gtest/gtest.h>

#include "platform/d3dx9/decode_ahead.h"
#include "platform/d3dx9/picture_straight.h"

#include <SDL_image.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/platform_d3dx9/test_pictures.h"

namespace vellumine::d3dx {
namespace {

using test::Bmp24;
using test::PngRgba;
using test::PngGrey;
using test::Tga32;

// Texel (x, y) of an A8R8G8B8 level as 0xAARRGGBB.
uint32_t Texel(const Image& image, uint32_t x, uint32_t y) {
  // Rows follow one another with no padding, so row y starts at y * Width() * 4. In a picture 2
  // texels wide, texel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12. The size_t widens the product
  // before it can overflow 32 bits.
  const uint8_t* p = image.levels[0].bytes.data() + (size_t{y} * image.Width() + x) * 4;
  // The bytes lie in the order blue, green, red, alpha. Building the value by shifts gives
  // 0xAARRGGBB whatever the byte order of the machine.
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The three files hold the same colours, so one set of expected texels serves them; just the
// bottom-right one depends on whether the format keeps alpha.
TEST(PictureDecode, SmallFilesGiveTheirTexelsTopRowFirst) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    PictureFileFormat fileFormat;
    PixelFormat format;
  } cases[] = {
      // Pixels top-left, top-right, bottom-left, bottom-right in every file below.
      {"bmp", Bmp24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080}), PictureFileFormat::Bmp,
       PixelFormat::X8R8G8B8},
      {"tga", Tga32(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80808080}), PictureFileFormat::Tga,
       PixelFormat::A8R8G8B8},
      {"png", PngRgba(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80808080}),
       PictureFileFormat::Png, PixelFormat::A8R8G8B8},
  };
  for (const Case& c : cases) {
    Image image;
    PictureInfo info;
    std::string error;
    // ASSERT rather than EXPECT, because the lines below read levels[0], and a refused picture
    // leaves the image empty.
    ASSERT_TRUE(DecodePicture(c.file.data(), c.file.size(), image, info, &error)) << c.name << error;
    EXPECT_EQ(info.fileFormat, c.fileFormat) << c.name;
    EXPECT_EQ(info.format, c.format) << c.name;
    EXPECT_EQ(info.width, 2u);
    EXPECT_EQ(info.height, 2u);
    ASSERT_EQ(image.format, c.format);
    // The one pixel that is not opaque shows what becomes of alpha. The X8R8G8B8 picture must
    // store 255 there, while the others keep 0x80 with the colour not multiplied by it.
    const uint32_t bottomRight = c.format == PixelFormat::X8R8G8B8 ? 0xFF808080 : 0x80808080;
    EXPECT_EQ(Texel(image, 0, 0), 0xFFFF0000u) << c.name;
    EXPECT_EQ(Texel(image, 1, 0), 0xFF00FF00u) << c.name;
    EXPECT_EQ(Texel(image, 0, 1), 0xFF0000FFu) << c.name;
    EXPECT_EQ(Texel(image, 1, 1), bottomRight) << c.name;
  }
}

// Each grey sample goes into red, green and blue alike, 0x7F becoming 0x7F7F7F, and the unused
// byte of X8R8G8B8 must hold 255 rather than 0.
TEST(PictureDecode, PictureWithoutAlphaReadsOpaque) {
  const std::vector<uint8_t> file = PngGrey(3, 1, {0, 0x7F, 0xFF});
  Image image;
  PictureInfo info;
  ASSERT_TRUE(DecodePicture(file.data(), file.size(), image, info, nullptr));
  EXPECT_EQ(info.format, PixelFormat::X8R8G8B8);
  EXPECT_EQ(Texel(image, 0, 0), 0xFF000000u);
  EXPECT_EQ(Texel(image, 1, 0), 0xFF7F7F7Fu);
  EXPECT_EQ(Texel(image, 2, 0), 0xFFFFFFFFu);
}

TEST(PictureDecode, BadFilesAreRefusedWithAReason) {
  std::vector<uint8_t> truncated = PngRgba(4, 4, std::vector<uint32_t>(16, 0xFF123456));
  // The front half still starts with the PNG signature, so this tests a PNG that ends too soon and
  // not an unknown kind of file.
  truncated.resize(truncated.size() / 2);
  // 100000 is 0x000186A0, hence the bytes 00 01 86 A0 written at both offsets below. The chunk's
  // checksum is not brought up to date with them.
  std::vector<uint8_t> huge = PngRgba(1, 1, {0xFFFFFFFF});
  // IHDR width and height (big-endian at 16 and 20) claim 100000 x 100000.
  for (int at : {16, 20}) huge[at] = 0, huge[at + 1] = 0x01, huge[at + 2] = 0x86, huge[at + 3] = 0xA0;
  std::vector<uint8_t> wideBmp = Bmp24(1, 1, {0});
  // A BMP keeps its width as a little-endian signed 32-bit number at byte 18. FF FF FF 7F is
  // 0x7FFFFFFF, the largest positive one, so a row size in bytes worked out in 32 bits would
  // overflow.
  wideBmp[18] = 0xFF, wideBmp[19] = 0xFF, wideBmp[20] = 0xFF, wideBmp[21] = 0x7F;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!', '!', '!'}},
      {"truncated png", truncated},
      {"huge png", huge},
      {"huge bmp", wideBmp},
      {"bmp header only", {'B', 'M', 0, 0, 0, 0}},
      // A 16 x 16 screen whose first image, after a graphic control extension, claims
      // 65535 x 65535: its decoder would allocate 4 GB for it.
      {"gif image beyond its screen",
       {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0, 0, 0, 0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 0xFF,
        0xFF, 0xFF, 0xFF, 0, 2, 2, 0x4C, 0x01, 0, 0x3B}},
      // Stray bytes before the image, which the decoder skips, and the same claim.
      {"gif image after stray bytes",
       {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0, 0, 0, 'x', 'y', 0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2,
        2, 0x4C, 0x01, 0, 0x3B}},
  };
  // A refusal has three parts: a false result, a reason on a single line, and an image left empty
  // so that a caller cannot pick up half a picture.
  for (const auto& c : cases) {
    Image image;
    PictureInfo info;
    std::string error;
    EXPECT_FALSE(DecodePicture(c.bytes.data(), c.bytes.size(), image, info, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    EXPECT_TRUE(image.Empty()) << c.name;
    // rfind with position 0 matches at the very start, so this means "the name begins with gif".
    // For those two files it matters that the claimed size is the reason, since another error
    // could come after the decoder had already asked for the memory.
    if (std::string(c.name).rfind("gif", 0) == 0) {
      EXPECT_NE(error.find("65535 x 65535 pixels is larger than the player takes"), std::string::npos) << error;
    }
  }
}

// A JPEG of `components` (1 or 3) made by libjpeg: a colour ramp with a little noise, so every
// sampling and upsampling step shows in the texels.
std::vector<uint8_t> Jpeg(int width, int height, int components, bool progressive, int horizontalSampling) {
  jpeg_compress_struct encoder;
  jpeg_error_mgr errors;
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it. The standard one ends the process on a fatal error, so the encoder calls below
  // need no checks.
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* buffer = nullptr;
  unsigned long bytes = 0;
  // With a null buffer libjpeg allocates the memory and enlarges it as needed. `buffer` and
  // `bytes` hold their final values after jpeg_finish_compress, so neither is read before that.
  jpeg_mem_dest(&encoder, &buffer, &bytes);
  encoder.image_width = JDIMENSION(width);
  encoder.image_height = JDIMENSION(height);
  encoder.input_components = components;
  // jpeg_set_defaults picks the file's colour space from this field, so it must be set first.
  encoder.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 85, TRUE);
  // This comes after jpeg_set_defaults, which sets the sampling factors itself and would overwrite
  // it. Component 0 is luma: giving it 2 samples across against chroma's 1 halves the chroma
  // horizontally.
  if (components == 3) encoder.comp_info[0].h_samp_factor = horizontalSampling;
  if (progressive) jpeg_simple_progression(&encoder);
  // TRUE writes the quantisation and Huffman tables into the file, so that it decodes on its own.
  jpeg_start_compress(&encoder, TRUE);
  std::vector<uint8_t> row(size_t(width) * components);
  // Exactly `height` rows must go in, or jpeg_finish_compress reports an error. The sample at x =
  // 2, y = 1, channel 1 is 14 + 3 + 80 + 26 % 17 = 106; sums above 255 wrap.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        row[size_t(x) * components + c] = uint8_t((x * 7 + y * 3 + c * 80 + (x * y * 13) % 17) & 0xFF);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&encoder, rows, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  std::vector<uint8_t> file(buffer, buffer + bytes);
  // jpeg_destroy_compress leaves the memory of jpeg_mem_dest to the caller. It came from malloc,
  // hence free.
  std::free(buffer);
  return file;
}

// What SDL_image makes of a file, as X8R8G8B8 bytes (or A8R8G8B8 keeping its alpha): the decode
// the player's straight paths must equal.
std::vector<uint8_t> SdlImageTexels(const std::vector<uint8_t>& file, bool keepAlpha = false) {
  // The stream reads `file` in place without a copy, and the final 1 makes SDL_image close it,
  // whether or not the load succeeds.
  SDL_Surface* decoded = IMG_Load_RW(SDL_RWFromConstMem(file.data(), int(file.size())), 1);
  // An empty result stands for "SDL_image does not decode this". Callers check the size or
  // emptiness before comparing, so that case shows up as its own failure.
  if (!decoded) return {};
  // ARGB8888 is a 32-bit value with alpha on top, which on a little-endian machine gives the bytes
  // blue, green, red, alpha: the layout of the levels it is compared with.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(decoded);
  std::vector<uint8_t> texels;
  // Copied row by row because a surface's pitch may be larger than its width times 4, whereas the
  // player's levels have no gap between rows.
  for (int y = 0; y < argb->h; ++y) {
    const auto* p = static_cast<const uint8_t*>(argb->pixels) + size_t(y) * argb->pitch;
    texels.insert(texels.end(), p, p + size_t(argb->w) * 4);
  }
  SDL_FreeSurface(argb);
  // A picture without alpha is stored by the player with 255 in the fourth byte, so the reference
  // gets the same value there before the comparison.
  if (!keepAlpha)
    for (size_t i = 3; i < texels.size(); i += 4) texels[i] = 255;
  return texels;
}

// `decode` takes the file straight, with `alpha`, and gives the texels SDL_image gives.
void ExpectStraightAsSdlImage(bool (*decode)(const uint8_t*, size_t, StraightPicture&), const std::vector<uint8_t>& file,
                              bool alpha, uint32_t width, uint32_t height) {
  StraightPicture straight;
  // An ASSERT in this helper leaves the helper alone; the caller's loop goes on to its next case.
  // SCOPED_TRACE in the caller tells which case failed.
  ASSERT_TRUE(decode(file.data(), file.size(), straight)) << straight.error;
  EXPECT_EQ(straight.alpha, alpha);
  // `alpha` does double duty: it is the flag the decoder must report, and it decides whether the
  // reference keeps its alpha or is made opaque.
  const std::vector<uint8_t> expected = SdlImageTexels(file, alpha);
  ASSERT_EQ(expected.size(), size_t{width} * height * 4);
  // Comparing with == inside EXPECT_TRUE keeps a mismatch to one short message; EXPECT_EQ would
  // print both byte arrays.
  EXPECT_TRUE(straight.level.bytes == expected) << "texels differ";
}

TEST(PictureDecode, JpegTexelsAreThoseSdlImageGives) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  // Half the file still has its headers, so the size is known and libjpeg can fill in the rest.
  // That makes it a success case, unlike the 40-byte file at the end of this test.
  std::vector<uint8_t> truncated = Jpeg(64, 48, 3, false, 2);
  truncated.resize(truncated.size() / 2);  // the rest reads as grey, with a warning nobody prints
  // 4:2:0 works in blocks of 16 x 16 pixels. 37 x 23 is 2 * 16 + 5 by 16 + 7, so the last blocks
  // of both directions are cut, which is where edge handling would go wrong.
  const Case cases[] = {
      {"colour 4:2:0, odd size", Jpeg(37, 23, 3, false, 2)},
      {"colour 4:4:4", Jpeg(40, 16, 3, false, 1)},
      {"progressive", Jpeg(33, 35, 3, true, 2)},
      {"grey", Jpeg(19, 21, 1, false, 1)},
      {"ends early", truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    PictureInfo info;
    std::string error;
    ASSERT_TRUE(DecodePicture(c.file.data(), c.file.size(), image, info, &error)) << error;
    EXPECT_EQ(info.format, PixelFormat::X8R8G8B8);
    EXPECT_EQ(info.fileFormat, PictureFileFormat::Jpeg);
    const std::vector<uint8_t> expected = SdlImageTexels(c.file);
    // Without this a file that SDL_image refuses would be reported as differing texels.
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(image.levels[0].bytes == expected) << "texels differ";
  }
  // A damaged header fails, as before, with the decoder's reason.
  std::vector<uint8_t> damaged = Jpeg(16, 16, 3, false, 2);
  // The start marker and the JFIF segment take 2 + 18 bytes, so byte 40 lies inside the first
  // quantisation table. No frame header has come yet, hence no size, and nothing can be filled in.
  damaged.resize(40);
  Image image;
  PictureInfo info;
  std::string error;
  EXPECT_FALSE(DecodePicture(damaged.data(), damaged.size(), image, info, &error));
  EXPECT_NE(error.find("picture does not decode"), std::string::npos) << error;
}

// A PNG made by libpng of any colour type and depth. Samples follow a pattern of bytes, so
// palette indices run beyond a short palette; a colour key (grey or RGB) is the first pixel's.
struct PngKind {
  // One of libpng's colour type constants. A default-made PngKind is a plain 8-bit RGB file.
  int colour = PNG_COLOR_TYPE_RGB;
  // Bits per sample, not per pixel: RGBA at depth 16 takes 8 bytes a pixel.
  int depth = 8;
  bool interlaced = false;
  bool gamma = false;
  // Used for palette files alone. It may not exceed 2 to the power of `depth`, so the 4-bit case
  // gives 16 and the 1-bit case 2.
  int paletteEntries = 256;
  std::vector<uint8_t> paletteAlpha = {};  // a palette's tRNS entries
  bool colourKey = false;             // a grey or RGB tRNS colour
};

// Depends on nothing but the byte's index in its row and the row, so a test can work out any
// sample again without decoding. Byte 2 of row 1 is 58 + 53 + 2 = 113.
uint8_t PngPatternByte(size_t i, size_t y) { return uint8_t((i * 29 + y * 53 + (i * y) % 11) & 0xFF); }

std::vector<uint8_t> Png(int width, int height, const PngKind& kind) {
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The callback captures nothing, as libpng wants a plain function pointer; it finds the output
  // vector through the io pointer registered with it.
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, size_t n) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + n);
      },
      nullptr);
  // The header goes in before the palette and tRNS, because libpng checks those against the colour
  // type and depth given here.
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), kind.depth, kind.colour,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (kind.gamma) png_set_gAMA(png, info, 0.5);
  if (kind.colour == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    // All 256 entries are filled, but the file gets the first `paletteEntries`. Entry 2 is 14,
    // 253, 7, and the casts let larger products wrap.
    for (int i = 0; i < 256; ++i) palette[i] = {png_byte(i * 7), png_byte(255 - i), png_byte(i * 3 + 1)};
    png_set_PLTE(png, info, palette, kind.paletteEntries);
    if (!kind.paletteAlpha.empty())
      png_set_tRNS(png, info, kind.paletteAlpha.data(), int(kind.paletteAlpha.size()), nullptr);
    // The byte pattern reaches indices past a short palette on purpose, and with its check off
    // libpng writes them without complaint.
    png_set_check_for_invalid_index(png, 0);
  }
  const int channels = kind.colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : kind.colour == PNG_COLOR_TYPE_RGB ? 3
                       : kind.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  std::vector<std::vector<uint8_t>> image;
  for (int y = 0; y < height; ++y) {
    // Bits rounded up to whole bytes, as PNG packs small samples: 19 grey pixels of 1 bit need (19
    // + 7) / 8 = 3 bytes, 13 RGBA pixels of 16 bits need 104.
    std::vector<uint8_t> row((size_t(width) * channels * kind.depth + 7) / 8);
    for (size_t i = 0; i < row.size(); ++i) row[i] = PngPatternByte(i, size_t(y));
    image.push_back(row);
  }
  if (kind.colourKey) {
    // The first pixel's samples, at the file's depth.
    const uint8_t* first = image[0].data();
    // PNG stores 16-bit samples high byte first, so an RGB key at that depth is 0x001D, 0x3A57,
    // 0x7491 from the pattern's first six bytes 0, 29, 58, 87, 116, 145. Below 8 bits the first
    // pixel sits in the top bits of byte 0, hence the shift.
    auto sample = [&](int c) -> png_uint_16 {
      if (kind.depth == 16) return png_uint_16(first[c * 2] << 8 | first[c * 2 + 1]);
      if (kind.depth == 8) return first[c];
      return png_uint_16(first[0] >> (8 - kind.depth));
    };
    // The members of png_color_16 are index, red, green, blue, grey in that order, which is why
    // the RGB list below starts and ends with 0.
    png_color_16 key{};
    if (kind.colour == PNG_COLOR_TYPE_GRAY) key.gray = sample(0);
    else key = {0, sample(0), sample(1), sample(2), 0};
    // For grey and RGB the key goes in the last argument; the alpha array and its count belong to
    // palettes.
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  // Writes the chunks that must stand before the image data, palette and tRNS among them, so those
  // have to be set by now.
  png_write_info(png, info);
  // libpng gets pointers into `image`, which must therefore stay unchanged until png_write_image
  // returns. That call also makes the seven passes of an interlaced file by itself.
  std::vector<png_bytep> rows;
  for (auto& r : image) rows.push_back(r.data());
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

// Every kind of PNG decodes straight, not through the general path, to the texels SDL_image gives;
// grey colour keys, which SDL_image turns into garbage, and 16-bit RGB ones, which it compares by
// their low byte, are honoured instead.
TEST(PictureDecode, PngTexelsAreThoseSdlImageGives) {
  struct Case {
    const char* name;
    int width, height;
    PngKind kind;
    bool alpha;
  };
  const int kGrey = PNG_COLOR_TYPE_GRAY, kGreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA, kRgb = PNG_COLOR_TYPE_RGB,
            kRgba = PNG_COLOR_TYPE_RGB_ALPHA, kPalette = PNG_COLOR_TYPE_PALETTE;
  // Entry 29 is the transparent one because the pattern is sure to use it: byte 1 of row 0 is 29,
  // so the second pixel comes out transparent.
  std::vector<uint8_t> oneKey(40, 255);
  oneKey[29] = 0;
  std::vector<uint8_t> twoKeys = oneKey;
  twoKeys[3] = 0;
  const Case cases[] = {
      {"rgb", 31, 17, {.colour = kRgb}, false},
      {"rgba", 16, 9, {.colour = kRgba}, true},
      {"rgba of 16 bits", 13, 11, {.colour = kRgba, .depth = 16}, true},
      {"interlaced rgb", 23, 19, {.colour = kRgb, .interlaced = true}, false},
      {"rgb with a gamma", 12, 12, {.colour = kRgb, .gamma = true}, false},
      {"rgb with a colour key", 14, 6, {.colour = kRgb, .colourKey = true}, true},
      {"grey", 21, 5, {.colour = kGrey}, false},
      {"grey of 1 bit", 19, 3, {.colour = kGrey, .depth = 1}, false},
      {"grey of 2 bits, interlaced", 17, 9, {.colour = kGrey, .depth = 2, .interlaced = true}, false},
      {"grey of 4 bits", 11, 4, {.colour = kGrey, .depth = 4}, false},
      {"grey of 16 bits", 10, 4, {.colour = kGrey, .depth = 16}, false},
      {"grey and alpha", 15, 6, {.colour = kGreyAlpha}, true},
      {"grey and alpha of 16 bits", 7, 5, {.colour = kGreyAlpha, .depth = 16}, true},
      {"palette", 33, 9, {.colour = kPalette}, false},
      {"palette of 40 entries, indices beyond", 29, 8, {.colour = kPalette, .paletteEntries = 40}, false},
      {"palette of 4 bits", 13, 5, {.colour = kPalette, .depth = 4, .paletteEntries = 16}, false},
      {"palette of 1 bit, interlaced", 37, 11, {.colour = kPalette, .depth = 1, .interlaced = true, .paletteEntries = 2}, false},
      {"palette with one transparent entry", 29, 8, {.colour = kPalette, .paletteEntries = 40, .paletteAlpha = oneKey}, true},
      {"palette with one transparent entry, interlaced", 29, 8,
       {.colour = kPalette, .interlaced = true, .paletteEntries = 40, .paletteAlpha = oneKey}, true},
      {"palette with two transparent entries", 29, 8, {.colour = kPalette, .paletteEntries = 40, .paletteAlpha = twoKeys}, true},
      {"palette with translucent entries", 26, 4, {.colour = kPalette, .paletteAlpha = {255, 128, 0, 7}}, true},
      {"palette whose tRNS is all opaque", 12, 4, {.colour = kPalette, .paletteAlpha = {255, 255}}, false},
  };
  // Two routes for the same bytes: the PNG decoder called directly, then DecodePicture, which must
  // report the matching format and give equal texels.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = Png(c.width, c.height, c.kind);
    ExpectStraightAsSdlImage(DecodePngStraight, file, c.alpha, uint32_t(c.width), uint32_t(c.height));
    Image image;
    PictureInfo info;
    ASSERT_TRUE(DecodePicture(file.data(), file.size(), image, info, nullptr));
    EXPECT_EQ(info.format, c.alpha ? PixelFormat::A8R8G8B8 : PixelFormat::X8R8G8B8);
    EXPECT_TRUE(image.levels[0].bytes == SdlImageTexels(file, c.alpha));
  }
  // Honoured keys: the pattern's samples, transparent where all equal the first pixel's.
  const struct {
    const char* name;
    PngKind kind;
    // `bytes` is the size of one sample, so a pixel takes channels * bytes: 1 for the grey case, 6
    // for RGB of 16 bits.
    int channels, bytes;
  } honoured[] = {
      {"grey with a colour key", {.colour = kGrey, .colourKey = true}, 1, 1},
      {"rgb of 16 bits with a colour key", {.colour = kRgb, .depth = 16, .colourKey = true}, 3, 2},
  };
  for (const auto& c : honoured) {
    SCOPED_TRACE(c.name);
    const uint32_t width = 9, height = 3;
    const std::vector<uint8_t> file = Png(int(width), int(height), c.kind);
    StraightPicture straight;
    ASSERT_TRUE(DecodePngStraight(file.data(), file.size(), straight));
    EXPECT_TRUE(straight.alpha);
    const size_t pixelBytes = size_t(c.channels) * c.bytes;
    size_t transparent = 0;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        // Starts as true and falls at the first byte that differs from pixel (0, 0), whose samples
        // Png() made the key. For 16-bit samples both bytes have to agree, not just the low one.
        bool key = true;
        uint8_t bgr[3];
        for (size_t k = 0; k < pixelBytes; ++k) key = key && PngPatternByte(x * pixelBytes + k, y) == PngPatternByte(k, 0);
        // Taking the byte at an even offset keeps the high half of a 16-bit sample, the expected
        // reduction to 8 bits. With one channel, ch % 1 is 0, so the grey sample fills all three
        // colours. Red of pixel 1 in row 0 of the RGB case is byte 6, 6 * 29 = 174.
        for (int ch = 0; ch < 3; ++ch) bgr[2 - ch] = PngPatternByte(x * pixelBytes + size_t(ch % c.channels) * c.bytes, y);
        transparent += key;
        const uint8_t* texel = straight.level.bytes.data() + (size_t{y} * width + x) * 4;
        // A keyed pixel loses its alpha and keeps its colour; it is not turned to black.
        EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), (std::vector<uint8_t>{bgr[0], bgr[1], bgr[2], uint8_t(key ? 0 : 255)}))
            << x << "," << y;
      }
    EXPECT_GT(transparent, 0u);
  }
  // A file that ends inside its image data fails as before, with the decoder's reason.
  std::vector<uint8_t> truncated = Png(30, 20, {});
  // The last 12 bytes are the end chunk and the 4 before them the checksum of the image data, so
  // cutting 30 also takes 14 bytes of compressed data.
  truncated.resize(truncated.size() - 30);
  StraightPicture straight;
  EXPECT_FALSE(DecodePngStraight(truncated.data(), truncated.size(), straight));
  Image image;
  PictureInfo info;
  std::string error;
  EXPECT_FALSE(DecodePicture(truncated.data(), truncated.size(), image, info, &error));
  EXPECT_NE(error.find("picture does not decode"), std::string::npos) << error;
}

// A PNG cut anywhere fails with the decoder's reason, and returns: SDL_image's reader, never
// asked, reads stale bytes for ever past the end of a PNG cut before its image data.
TEST(PictureDecode, APngCutAnywhereFailsAndReturns) {
  std::vector<uint8_t> oneKey = {255, 0, 255};
  const std::vector<uint8_t> file = Png(6, 5, {.colour = PNG_COLOR_TYPE_PALETTE, .paletteEntries = 8, .paletteAlpha = oneKey});
  // Up to the end of the image data: the end chunk after it is not read.
  for (size_t cut = 8; cut < file.size() - 12; ++cut) {
    // Cuts start at 8 so that the signature is whole and the file still counts as a PNG. The 12
    // left out at the other end are the end chunk: 4 bytes of length, 4 of type, 4 of checksum.
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> part(file.begin(), file.begin() + long(cut));
    Image image;
    PictureInfo info;
    std::string error;
    ASSERT_FALSE(DecodePicture(part.data(), part.size(), image, info, &error));
    EXPECT_NE(error.find("picture does not decode: "), std::string::npos) << error;
  }
}

// The bytes of the file at `path`, which is then removed.
std::vector<uint8_t> TakeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  // A file that does not open gives an empty vector, which callers can test for.
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  // Comes after fclose, since some systems refuse to delete an open file.
  std::remove(path.c_str());
  return bytes;
}

// A TIFF made by libtiff (through a file: it writes nothing else), pixels in the byte pattern.
struct TiffKind {
  // Samples in a pixel with alpha counted in, so RGBA sets 4 here and `alpha` as well.
  uint16_t samples = 3;
  uint16_t bits = 8;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  // Contiguous keeps a pixel's samples side by side in a row; separate stores one whole plane per
  // sample.
  uint16_t planar = PLANARCONFIG_CONTIG;
  bool alpha = false;  // the last sample, unassociated
};

std::vector<uint8_t> Tiff(uint32_t width, uint32_t height, const TiffKind& kind) {
  // One fixed name is enough for successive calls, because TakeFile removes the file before this
  // function returns.
  const std::string path = testing::TempDir() + "vellumine-picture-test.tif";
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kind.samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, kind.bits);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, kind.photometric);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, kind.compression);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, kind.orientation);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, kind.planar);
  // Strips of 3 rows give pictures several strips and often a short last one: 10 rows make 3 + 3 +
  // 3 + 1.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 3u);
  if (kind.alpha) {
    // RGB accounts for three samples, so a fourth has to be declared as an extra one, here as
    // alpha that the colours are not multiplied by.
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // Room for three tables of 2^bits entries: 48 for a 4-bit palette. The entries are 16 bits wide
  // and wrap, so entry 24 is 65784 - 65536 = 248.
  std::vector<uint16_t> map(3u << kind.bits);
  if (kind.photometric == PHOTOMETRIC_PALETTE) {
    for (size_t i = 0; i < map.size(); ++i) map[i] = uint16_t(i * 2741);
    // The tables lie in the order red, green, blue, so with n = 16 they start at 0, 16 and 32.
    const size_t n = size_t{1} << kind.bits;
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  }
  const uint16_t planes = kind.planar == PLANARCONFIG_SEPARATE ? kind.samples : 1;
  // libtiff works out the row size from the tags, so they must be set by now. With separate planes
  // it is the size of one plane's row.
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(tiff)));
  for (uint16_t plane = 0; plane < planes; ++plane)
    for (uint32_t y = 0; y < height; ++y) {
      for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t((i * 37 + y * 11 + plane * 90 + (i * y) % 13) & 0xFF);
      // Rows go in from top to bottom within a plane, as a compressed strip cannot be written out
      // of order.
      TIFFWriteScanline(tiff, row.data(), y, plane);
    }
  // Closing writes out the last strip and the directory; read any sooner, the file would be
  // incomplete.
  TIFFClose(tiff);
  return TakeFile(path);
}

// TIFFs decode straight to SDL_image's texels, always with alpha as its surface has.
TEST(PictureDecode, TiffTexelsAreThoseSdlImageGives) {
  const struct {
    const char* name;
    uint32_t width, height;
    TiffKind kind;
  } cases[] = {
      {"rgb", 17, 10, {}},
      {"rgba", 9, 7, {.samples = 4, .alpha = true}},
      {"rgb of 16 bits", 6, 5, {.bits = 16}},
      {"grey", 13, 4, {.samples = 1, .photometric = PHOTOMETRIC_MINISBLACK}},
      {"grey of 1 bit, white is zero", 21, 3, {.samples = 1, .bits = 1, .photometric = PHOTOMETRIC_MINISWHITE}},
      {"palette of 4 bits", 11, 6, {.samples = 1, .bits = 4, .photometric = PHOTOMETRIC_PALETTE}},
      {"lzw", 30, 20, {.compression = COMPRESSION_LZW}},
      {"deflate, planes apart", 12, 9, {.compression = COMPRESSION_ADOBE_DEFLATE, .planar = PLANARCONFIG_SEPARATE}},
      {"bottom row first", 8, 7, {.orientation = ORIENTATION_BOTLEFT}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = Tiff(c.width, c.height, c.kind);
    ASSERT_FALSE(file.empty());
    ExpectStraightAsSdlImage(DecodeTiffStraight, file, true, c.width, c.height);
  }
  // A file cut inside its strips, and one whose directory lies beyond its end, fail with
  // libtiff's reason, and libtiff prints nothing.
  std::vector<uint8_t> cut = Tiff(40, 30, {});
  // libtiff puts the directory after the strips, so a third of the file has pixel data and a
  // header pointing past the end.
  cut.resize(cut.size() / 3);
  std::vector<uint8_t> lost = Tiff(4, 4, {});
  // Bytes 4 to 7 of a TIFF hold the offset of its directory. In a little-endian file these two
  // make it 0xFFF0 = 65520, far beyond a picture of 4 x 4.
  lost[4] = 0xF0;
  lost[5] = 0xFF;
  for (const auto* file : {&cut, &lost}) {
    Image image;
    PictureInfo info;
    std::string error;
    // libtiff's default handlers print errors to stderr. The capture is closed inside the loop,
    // since gtest allows one at a time.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DecodePicture(file->data(), file->size(), image, info, &error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error.rfind("picture does not decode: ", 0), 0u) << error;
    // The prefix on its own is not enough: some text from libtiff has to follow it.
    EXPECT_GT(error.size(), std::string("picture does not decode: ").size()) << error;
  }
}

// WebP, lossy and lossless, with and without alpha, decodes straight to SDL_image's texels.
TEST(PictureDecode, WebPTexelsAreThoseSdlImageGives) {
  const uint32_t width = 37, height = 21;
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  // 148 is 37 * 4, the bytes in a row, so i / 148 is the row number and neighbouring rows differ.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t((i * 13 + (i / 148) * 7 + (i % 7) * 31) & 0xFF);
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < rgba.size(); ++i)
    if (i % 4 != 3) rgb.push_back(rgba[i]);
  // `output` by reference: it is read after the encoder, an argument beside it, has set it.
  auto encoded = [](uint8_t*& output, size_t bytes) {
    // The encoder allocated the bytes, so they are copied into the vector and given back with
    // WebPFree. A failed encode returns 0 bytes and so an empty file, which the loop below asserts
    // against.
    std::vector<uint8_t> file(output, output + bytes);
    WebPFree(output);
    return file;
  };
  // One pointer serves the four encodes: the entries of a braced list are evaluated in order, so
  // each result is copied and freed before the next call sets the pointer again.
  uint8_t* output = nullptr;
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    bool alpha;
  } cases[] = {
      {"lossy", encoded(output, WebPEncodeRGB(rgb.data(), width, height, width * 3, 80, &output)), false},
      {"lossy with alpha", encoded(output, WebPEncodeRGBA(rgba.data(), width, height, width * 4, 80, &output)), true},
      {"lossless", encoded(output, WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &output)), false},
      {"lossless with alpha", encoded(output, WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output)),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    ExpectStraightAsSdlImage(DecodeWebPStraight, c.file, c.alpha, width, height);
  }
  // The lossy file's first half still holds the header with the size, so the failure has to come
  // from the image data.
  std::vector<uint8_t> cut = cases[0].file;
  cut.resize(cut.size() / 2);
  Image image;
  PictureInfo info;
  std::string error;
  EXPECT_FALSE(DecodePicture(cut.data(), cut.size(), image, info, &error));
  EXPECT_EQ(error, "picture does not decode: the WebP's image data is damaged");
}

TEST(PictureDecode, HeaderSizesAreReadWithoutDecoding) {
  // The variables are reused, but the three files differ in both width and height, so a value left
  // from the previous call cannot pass. No picture is square either, so swapped results would fail
  // too.
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> png = PngRgba(7, 3, std::vector<uint32_t>(21, 0));
  ASSERT_TRUE(PeekPictureSize(png.data(), png.size(), w, h));
  EXPECT_EQ(w, 7u);
  EXPECT_EQ(h, 3u);
  const std::vector<uint8_t> bmp = Bmp24(5, 2, std::vector<uint32_t>(10, 0));
  ASSERT_TRUE(PeekPictureSize(bmp.data(), bmp.size(), w, h));
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(h, 2u);
  const std::vector<uint8_t> tga = Tga32(6, 4, std::vector<uint32_t>(24, 0));
  ASSERT_TRUE(PeekPictureSize(tga.data(), tga.size(), w, h));
  EXPECT_EQ(w, 6u);
  EXPECT_EQ(h, 4u);
}

// Pictures decoded ahead come out exactly as decoded in turn, each once, in any order of taking,
// the broken ones with their reason; bytes that are not among them are not claimed.
TEST(DecodeAhead, GivesWhatDecodingInTurnGives) {
  std::vector<std::vector<uint8_t>> files;
  // Every picture has its own colour, so one handed out in place of another is noticed. The factor
  // leaves alpha alone: 11 * 0x10203 is 0x0B1621.
  for (uint32_t i = 0; i < 12; ++i) files.push_back(PngRgba(3, 2, std::vector<uint32_t>(6, 0xFF000000u | i * 0x10203)));
  files[5] = {1, 2, 3, 4, 5};  // not a picture
  // The spans view the bytes inside `files`, so those must stay put while the decoder exists.
  // `files` is declared first and therefore destroyed last, and the broken entry is put in before
  // the spans are made.
  std::vector<std::span<const uint8_t>> spans(files.begin(), files.end());
  DecodeAhead ahead(spans, 3);
  ahead.Prioritise(9);
  ahead.Prioritise(7);
  for (size_t i : {0, 2, 1, 3, 4, 5, 6, 7, 11, 8, 9, 10}) {
    SCOPED_TRACE(i);
    DecodedPicture taken;
    // Odd pictures are asked for by address and size, even ones by index. The two forms must lead
    // to the same picture, and the indices are not in ascending order.
    ASSERT_TRUE(i % 2 ? ahead.Take(files[i].data(), files[i].size(), taken) : ahead.Take(i, taken));
    Image direct;
    PictureInfo info;
    std::string error;
    const bool ok = DecodePicture(files[i].data(), files[i].size(), direct, info, &error);
    EXPECT_EQ(taken.ok, ok);
    EXPECT_EQ(taken.error, error);
    // A broken picture has no texels to compare; its flag and reason have been checked above.
    if (!ok) continue;
    EXPECT_EQ(taken.info.width, info.width);
    EXPECT_EQ(taken.info.format, info.format);
    ASSERT_EQ(taken.image.levels.size(), 1u);
    EXPECT_EQ(taken.image.levels[0].bytes, direct.levels[0].bytes);
    // Taking by one form uses the picture up for the other form too.
    EXPECT_FALSE(ahead.Take(files[i].data(), files[i].size(), taken)) << "taken twice";
    EXPECT_FALSE(ahead.Take(i, taken)) << "taken twice";
  }
  // Equal contents at another address: pictures are recognised by where their bytes lie and how
  // many there are, not by what they say.
  std::vector<uint8_t> other = files[0];
  DecodedPicture none;
  EXPECT_FALSE(ahead.Take(other.data(), other.size(), none));
  EXPECT_FALSE(ahead.Take(files[1].data(), files[1].size() - 1, none)) << "the same address, other bytes";
  EXPECT_FALSE(ahead.Take(files.size(), none));
  size_t index = 0;
  EXPECT_FALSE(ahead.TakeReady(index, none)) << "all taken";
}

// What the workers finish comes out without waiting, each picture once, the prioritised ones
// first; the rest decode when taken.
TEST(DecodeAhead, ReadyPicturesComeOutOnceInTheirTurn) {
  std::vector<std::vector<uint8_t>> files;
  // The index is the blue value, so a texel tells which picture it came from: picture 4 reads
  // 0xFF000004.
  for (uint32_t i = 0; i < 6; ++i) files.push_back(PngRgba(2, 2, std::vector<uint32_t>(4, 0xFF000000u | i)));
  DecodeAhead ahead(std::vector<std::span<const uint8_t>>(files.begin(), files.end()), 1);
  ahead.Prioritise(4);
  std::vector<size_t> order;
  std::vector<bool> seen(files.size(), false);
  // The limit on tries keeps a stuck worker from hanging the test: with 1 ms of sleep after each
  // empty try it gives up after some 20 seconds or more.
  for (int tries = 0; tries < 20000 && order.size() < files.size(); ++tries) {
    size_t index = 0;
    DecodedPicture ready;
    if (ahead.TakeReady(index, ready)) {
      // Must stop here on a bad index, which would otherwise read outside `seen`.
      ASSERT_LT(index, files.size());
      EXPECT_FALSE(seen[index]) << index;
      seen[index] = true;
      order.push_back(index);
      ASSERT_TRUE(ready.ok);
      EXPECT_EQ(Texel(ready.image, 1, 1), 0xFF000000u | index);
    } else if (!ahead.HasWorkers()) {
      // With no worker, nothing gets decoded until it is taken, so waiting longer would not help.
      // The test is then skipped below.
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (!ahead.HasWorkers()) GTEST_SKIP() << "no worker thread";
  // All six have to be out before looking for 4; otherwise find could return the end and the
  // distance would mean nothing.
  ASSERT_EQ(order.size(), files.size());
  // The first worker may have started picture 0 before the call; 4 comes no later than second.
  EXPECT_LE(std::find(order.begin(), order.end(), 4) - order.begin(), 1);
}

// A Scope makes the decoder the one texture creation takes from, on its own thread only,
// nested scopes restoring the outer one.
TEST(DecodeAhead, AScopeMakesItActiveOnItsThread) {
  std::vector<uint8_t> file = PngGrey(2, 2, {1, 2, 3, 4});
  DecodeAhead first({std::span<const uint8_t>(file)});
  DecodeAhead second({std::span<const uint8_t>(file)});
  EXPECT_EQ(DecodeAhead::Active(), nullptr);
  {
    DecodeAhead::Scope outer(first);
    EXPECT_EQ(DecodeAhead::Active(), &first);
    {
      DecodeAhead::Scope inner(second);
      EXPECT_EQ(DecodeAhead::Active(), &second);
    }
    EXPECT_EQ(DecodeAhead::Active(), &first);
    // Starts as a non-null pointer, so the null found afterwards must have been written by the
    // thread. join() makes that write visible before the check.
    DecodeAhead* elsewhere = &first;
    std::thread([&] { elsewhere = DecodeAhead::Active(); }).join();
    EXPECT_EQ(elsewhere, nullptr);
  }
  EXPECT_EQ(DecodeAhead::Active(), nullptr);
  // Left untaken: the workers stop and the decoded pictures go with them.
}

enum class Saver { Jpeg, Png, Bmp };

// Takes over the surface and frees it, which lets callers pass one made in the argument itself.
std::vector<uint8_t> SavedBy(SDL_Surface* surface, Saver saver) {
  const std::string path = testing::TempDir() + "vellumine-predict-test.img";
  // The 1 passed to the savers closes this stream, so the file is complete on disk when TakeFile
  // opens it. One of the three branches has to run for that to happen.
  SDL_RWops* out = SDL_RWFromFile(path.c_str(), "wb");
  if (saver == Saver::Jpeg) IMG_SaveJPG_RW(surface, out, 1, 90);
  if (saver == Saver::Png) IMG_SavePNG_RW(surface, out, 1);
  if (saver == Saver::Bmp) SDL_SaveBMP_RW(surface, out, 1);
  SDL_FreeSurface(surface);
  return TakeFile(path);
}

// The header's promise is what decoding gives, for every file it makes one for; the others
// (and damaged headers) make none.
TEST(PictureDecode, PredictedInfoIsWhatDecodingGives) {
  InitialiseImageLibrary();
  std::vector<uint8_t> pngWithKey = PngRgba(3, 2, std::vector<uint32_t>(6, 0xFF102030));
  {
    // A tRNS chunk before IDAT: a colour key, so alpha.
    const uint8_t chunk[] = {0, 0, 0, 6, 't', 'R', 'N', 'S', 0, 1, 0, 2, 0, 3, 0, 0, 0, 0};
    // 33 is the signature's 8 bytes plus the IHDR chunk's 25 (length 4, type 4, data 13, checksum
    // 4), so the new chunk lands directly behind the header.
    pngWithKey.insert(pngWithKey.begin() + 33, std::begin(chunk), std::end(chunk));
  }
  // The surfaces are left black: this test compares what is known about a picture, not its texels.
  std::vector<uint8_t> jpegRgb = SavedBy(SDL_CreateRGBSurfaceWithFormat(0, 40, 24, 24, SDL_PIXELFORMAT_RGB24), Saver::Jpeg);
  std::vector<uint8_t> pngRgb = SavedBy(SDL_CreateRGBSurfaceWithFormat(0, 9, 5, 24, SDL_PIXELFORMAT_RGB24), Saver::Png);
  std::vector<uint8_t> cut = jpegRgb;
  // 20 bytes are the start marker and the JFIF segment, 2 + 18, so there is no frame header to
  // read a size from.
  cut.resize(20);
  std::vector<uint8_t> bmpRunLength = Bmp24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080});
  // The compression field is 16 bytes into the info header, which follows a file header of 14: 14
  // + 16 = 30.
  bmpRunLength[30] = 1;  // BI_RLE8
  std::vector<uint8_t> bmp32 = SavedBy(SDL_CreateRGBSurfaceWithFormat(0, 5, 3, 32, SDL_PIXELFORMAT_ARGB8888), Saver::Bmp);
  // A GIF screen of 8 x 8 holding a transparent image of 3 x 2: the image's size is the picture's.
  // Its LZW codes (3 bits: clear 4, end 5) are literals, a clear after every second.
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0x81, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255,
                              0, 0, 0, 255, 0x21, 0xF9, 4, 1, 0, 0, 2, 0, 0x2C, 2, 0, 3, 0, 3, 0, 2, 0, 0, 2};
  {
    // Without the clears the code table would grow until codes took 4 bits; clearing after every
    // second literal keeps them at 3. The literals 0, 1, 2, 3, 1, 0 are the six pixels of 3 x 2.
    const uint32_t codes[] = {4, 0, 1, 4, 2, 3, 4, 1, 0, 5};
    uint32_t bits = 0, count = 0;
    std::vector<uint8_t> data;
    for (uint32_t code : codes) {
      // GIF packs codes from the lowest bit up, so a new code goes above the `count` bits still
      // waiting. The first three, 4, 0 and 1, give 4 + 0 + 64 = 0x44 as the first byte, with one
      // bit carried over.
      bits |= code << count;
      count += 3;
      while (count >= 8) data.push_back(uint8_t(bits)), bits >>= 8, count -= 8;
    }
    // Ten codes make 30 bits: three bytes and 6 bits over, which go into a fourth padded with
    // zeros.
    if (count > 0) data.push_back(uint8_t(bits));
    // GIF image data comes in blocks led by a length byte, here 4; one block could hold at most
    // 255.
    gif.push_back(uint8_t(data.size()));
    gif.insert(gif.end(), data.begin(), data.end());
    // The 0 is an empty block, which ends the image data, and 0x3B ends the file.
    gif.insert(gif.end(), {0, 0x3B});
  }
  // One buffer serves both WebP files. As RGBA it is 6 x 4 with rows of 24 bytes and alpha 0x80
  // throughout; as RGB, 4 x 4 with rows of 12, it needs 48 of its 96 bytes.
  std::vector<uint8_t> rgba(6 * 4 * 4, 0x80);
  uint8_t* webpBytes = nullptr;
  size_t webpSize = WebPEncodeLosslessRGBA(rgba.data(), 6, 4, 24, &webpBytes);
  const std::vector<uint8_t> webpAlpha(webpBytes, webpBytes + webpSize);
  WebPFree(webpBytes);
  webpSize = WebPEncodeRGB(rgba.data(), 4, 4, 12, 80, &webpBytes);
  const std::vector<uint8_t> webpLossy(webpBytes, webpBytes + webpSize);
  WebPFree(webpBytes);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    // Whether the header alone settles the outcome. False does not mean the file is broken: the
    // palette PNG decodes, but no promise is made for it.
    bool predicted;
  } cases[] = {
      {"jpeg rgb", jpegRgb, true},
      {"png rgb", pngRgb, true},
      {"png rgba", PngRgba(3, 2, std::vector<uint32_t>(6, 0x80102030)), true},
      {"png grey", PngGrey(2, 2, {1, 2, 3, 4}), true},
      {"png with a colour key", pngWithKey, true},
      {"png palette", Png(3, 2, {.colour = PNG_COLOR_TYPE_PALETTE}), false},
      {"jpeg grey", Jpeg(8, 8, 1, false, 1), true},
      {"bmp", Bmp24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080}), true},
      {"bmp of 32 bits", bmp32, true},
      {"bmp, run-length", bmpRunLength, false},
      {"tga", Tga32(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80808080}), true},
      {"gif, transparent, smaller than its screen", gif, true},
      {"tiff", Tiff(5, 4, {}), true},
      {"webp, lossless with alpha", webpAlpha, true},
      {"webp, lossy", webpLossy, true},
      {"jpeg cut before its frame header", cut, false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureInfo predicted;
    // Checked both ways, so a promise made for a file that should get none fails as well.
    // ASSERT_EQ also keeps an unset `predicted` out of the comparisons below.
    ASSERT_EQ(PredictDecodedInfo(c.file.data(), c.file.size(), predicted), c.predicted);
    if (!c.predicted) continue;
    Image image;
    PictureInfo decoded;
    std::string error;
    ASSERT_TRUE(DecodePicture(c.file.data(), c.file.size(), image, decoded, &error)) << error;
    EXPECT_EQ(predicted.width, decoded.width);
    EXPECT_EQ(predicted.height, decoded.height);
    EXPECT_EQ(predicted.mipLevels, decoded.mipLevels);
    EXPECT_EQ(predicted.format, decoded.format);
    EXPECT_EQ(predicted.fileFormat, decoded.fileFormat);
  }
}

}  // namespace
}  // namespace vellumine::d3dx
