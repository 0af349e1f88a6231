// Picture decoding of small files written byte by byte in the test.
#include "platform/d3dx9/picture.h"

#include <gtest/gtest.h>

#include "platform/d3dx9/decode_ahead.h"

#include <SDL_image.h>
#include <jpeglib.h>
#include <png.h>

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
  const uint8_t* p = image.levels[0].bytes.data() + (size_t{y} * image.Width() + x) * 4;
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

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
    ASSERT_TRUE(DecodePicture(c.file.data(), c.file.size(), image, info, &error)) << c.name << error;
    EXPECT_EQ(info.fileFormat, c.fileFormat) << c.name;
    EXPECT_EQ(info.format, c.format) << c.name;
    EXPECT_EQ(info.width, 2u);
    EXPECT_EQ(info.height, 2u);
    ASSERT_EQ(image.format, c.format);
    const uint32_t bottomRight = c.format == PixelFormat::X8R8G8B8 ? 0xFF808080 : 0x80808080;
    EXPECT_EQ(Texel(image, 0, 0), 0xFFFF0000u) << c.name;
    EXPECT_EQ(Texel(image, 1, 0), 0xFF00FF00u) << c.name;
    EXPECT_EQ(Texel(image, 0, 1), 0xFF0000FFu) << c.name;
    EXPECT_EQ(Texel(image, 1, 1), bottomRight) << c.name;
  }
}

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
  truncated.resize(truncated.size() / 2);
  std::vector<uint8_t> huge = PngRgba(1, 1, {0xFFFFFFFF});
  // IHDR width and height (big-endian at 16 and 20) claim 100000 x 100000.
  for (int at : {16, 20}) huge[at] = 0, huge[at + 1] = 0x01, huge[at + 2] = 0x86, huge[at + 3] = 0xA0;
  std::vector<uint8_t> wideBmp = Bmp24(1, 1, {0});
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
  for (const auto& c : cases) {
    Image image;
    PictureInfo info;
    std::string error;
    EXPECT_FALSE(DecodePicture(c.bytes.data(), c.bytes.size(), image, info, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    EXPECT_TRUE(image.Empty()) << c.name;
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
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* buffer = nullptr;
  unsigned long bytes = 0;
  jpeg_mem_dest(&encoder, &buffer, &bytes);
  encoder.image_width = JDIMENSION(width);
  encoder.image_height = JDIMENSION(height);
  encoder.input_components = components;
  encoder.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 85, TRUE);
  if (components == 3) encoder.comp_info[0].h_samp_factor = horizontalSampling;
  if (progressive) jpeg_simple_progression(&encoder);
  jpeg_start_compress(&encoder, TRUE);
  std::vector<uint8_t> row(size_t(width) * components);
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
  std::free(buffer);
  return file;
}

// What SDL_image makes of a file, as X8R8G8B8 bytes (or A8R8G8B8 keeping its alpha): the decode
// the player's straight paths must equal.
std::vector<uint8_t> SdlImageTexels(const std::vector<uint8_t>& file, bool keepAlpha = false) {
  SDL_Surface* decoded = IMG_Load_RW(SDL_RWFromConstMem(file.data(), int(file.size())), 1);
  if (!decoded) return {};
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(decoded);
  std::vector<uint8_t> texels;
  for (int y = 0; y < argb->h; ++y) {
    const auto* p = static_cast<const uint8_t*>(argb->pixels) + size_t(y) * argb->pitch;
    texels.insert(texels.end(), p, p + size_t(argb->w) * 4);
  }
  SDL_FreeSurface(argb);
  if (!keepAlpha)
    for (size_t i = 3; i < texels.size(); i += 4) texels[i] = 255;
  return texels;
}

TEST(PictureDecode, JpegTexelsAreThoseSdlImageGives) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> truncated = Jpeg(64, 48, 3, false, 2);
  truncated.resize(truncated.size() / 2);  // the rest reads as grey, with a warning nobody prints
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
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(image.levels[0].bytes == expected) << "texels differ";
  }
  // A damaged header fails, as before, with the decoder's reason.
  std::vector<uint8_t> damaged = Jpeg(16, 16, 3, false, 2);
  damaged.resize(40);
  Image image;
  PictureInfo info;
  std::string error;
  EXPECT_FALSE(DecodePicture(damaged.data(), damaged.size(), image, info, &error));
  EXPECT_NE(error.find("picture does not decode"), std::string::npos) << error;
}

// A PNG made by libpng: RGB or RGBA of 8 or 16 bits, perhaps interlaced, perhaps with a gamma.
std::vector<uint8_t> Png(int width, int height, bool withAlpha, int depth, bool interlaced, bool gamma) {
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, size_t n) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth,
               withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (gamma) png_set_gAMA(png, info, 0.5);
  png_write_info(png, info);
  const int channels = withAlpha ? 4 : 3, bytes = depth / 8;
  std::vector<uint8_t> row(size_t(width) * channels * bytes);
  std::vector<std::vector<uint8_t>> image;
  for (int y = 0; y < height; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t((i * 29 + size_t(y) * 53 + (i * y) % 11) & 0xFF);
    image.push_back(row);
  }
  std::vector<png_bytep> rows;
  for (auto& r : image) rows.push_back(r.data());
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

TEST(PictureDecode, TrueColourPngTexelsAreThoseSdlImageGives) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool alpha;
  };
  std::vector<uint8_t> truncated = Png(30, 20, false, 8, false, false);
  truncated.resize(truncated.size() - 30);
  const Case cases[] = {
      {"rgb", Png(31, 17, false, 8, false, false), false},
      {"rgba", Png(16, 9, true, 8, false, false), true},
      {"rgba of 16 bits", Png(13, 11, true, 16, false, false), true},
      {"interlaced rgb", Png(23, 19, false, 8, true, false), false},
      {"rgb with a gamma", Png(12, 12, false, 8, false, true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    PictureInfo info;
    std::string error;
    ASSERT_TRUE(DecodePicture(c.file.data(), c.file.size(), image, info, &error)) << error;
    EXPECT_EQ(info.format, c.alpha ? PixelFormat::A8R8G8B8 : PixelFormat::X8R8G8B8);
    std::vector<uint8_t> expected = SdlImageTexels(c.file, c.alpha);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(image.levels[0].bytes == expected) << "texels differ";
  }
  // A file that ends inside its image data fails as before, with the decoder's reason.
  Image image;
  PictureInfo info;
  std::string error;
  EXPECT_FALSE(DecodePicture(truncated.data(), truncated.size(), image, info, &error));
  EXPECT_NE(error.find("picture does not decode"), std::string::npos) << error;
}

TEST(PictureDecode, HeaderSizesAreReadWithoutDecoding) {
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
  for (uint32_t i = 0; i < 12; ++i) files.push_back(PngRgba(3, 2, std::vector<uint32_t>(6, 0xFF000000u | i * 0x10203)));
  files[5] = {1, 2, 3, 4, 5};  // not a picture
  std::vector<std::span<const uint8_t>> spans(files.begin(), files.end());
  DecodeAhead ahead(spans, 3);
  ahead.Prioritise(9);
  ahead.Prioritise(7);
  for (size_t i : {0, 2, 1, 3, 4, 5, 6, 7, 11, 8, 9, 10}) {
    SCOPED_TRACE(i);
    DecodedPicture taken;
    ASSERT_TRUE(i % 2 ? ahead.Take(files[i].data(), files[i].size(), taken) : ahead.Take(i, taken));
    Image direct;
    PictureInfo info;
    std::string error;
    const bool ok = DecodePicture(files[i].data(), files[i].size(), direct, info, &error);
    EXPECT_EQ(taken.ok, ok);
    EXPECT_EQ(taken.error, error);
    if (!ok) continue;
    EXPECT_EQ(taken.info.width, info.width);
    EXPECT_EQ(taken.info.format, info.format);
    ASSERT_EQ(taken.image.levels.size(), 1u);
    EXPECT_EQ(taken.image.levels[0].bytes, direct.levels[0].bytes);
    EXPECT_FALSE(ahead.Take(files[i].data(), files[i].size(), taken)) << "taken twice";
    EXPECT_FALSE(ahead.Take(i, taken)) << "taken twice";
  }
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
  for (uint32_t i = 0; i < 6; ++i) files.push_back(PngRgba(2, 2, std::vector<uint32_t>(4, 0xFF000000u | i)));
  DecodeAhead ahead(std::vector<std::span<const uint8_t>>(files.begin(), files.end()), 1);
  ahead.Prioritise(4);
  std::vector<size_t> order;
  std::vector<bool> seen(files.size(), false);
  for (int tries = 0; tries < 20000 && order.size() < files.size(); ++tries) {
    size_t index = 0;
    DecodedPicture ready;
    if (ahead.TakeReady(index, ready)) {
      ASSERT_LT(index, files.size());
      EXPECT_FALSE(seen[index]) << index;
      seen[index] = true;
      order.push_back(index);
      ASSERT_TRUE(ready.ok);
      EXPECT_EQ(Texel(ready.image, 1, 1), 0xFF000000u | index);
    } else if (!ahead.HasWorkers()) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (!ahead.HasWorkers()) GTEST_SKIP() << "no worker thread";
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
    DecodeAhead* elsewhere = &first;
    std::thread([&] { elsewhere = DecodeAhead::Active(); }).join();
    EXPECT_EQ(elsewhere, nullptr);
  }
  EXPECT_EQ(DecodeAhead::Active(), nullptr);
  // Left untaken: the workers stop and the decoded pictures go with them.
}

std::vector<uint8_t> SavedBy(SDL_Surface* surface, bool jpeg) {
  const char* path = "/tmp/vellumine-predict-test.img";
  SDL_RWops* out = SDL_RWFromFile(path, "wb");
  if (jpeg)
    IMG_SaveJPG_RW(surface, out, 1, 90);
  else
    IMG_SavePNG_RW(surface, out, 1);
  SDL_FreeSurface(surface);
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path, "rb")) {
    uint8_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  std::remove(path);
  return bytes;
}

// The header's promise is what decoding gives, for every file it makes one for; the others
// (and damaged headers) make none.
TEST(PictureDecode, PredictedInfoIsWhatDecodingGives) {
  InitialiseImageLibrary();
  std::vector<uint8_t> pngWithKey = PngRgba(3, 2, std::vector<uint32_t>(6, 0xFF102030));
  {
    // A tRNS chunk before IDAT: a colour key that only decoding resolves.
    const uint8_t chunk[] = {0, 0, 0, 6, 't', 'R', 'N', 'S', 0, 1, 0, 2, 0, 3, 0, 0, 0, 0};
    pngWithKey.insert(pngWithKey.begin() + 33, std::begin(chunk), std::end(chunk));
  }
  std::vector<uint8_t> jpegRgb = SavedBy(SDL_CreateRGBSurfaceWithFormat(0, 40, 24, 24, SDL_PIXELFORMAT_RGB24), true);
  std::vector<uint8_t> pngRgb = SavedBy(SDL_CreateRGBSurfaceWithFormat(0, 9, 5, 24, SDL_PIXELFORMAT_RGB24), false);
  std::vector<uint8_t> cut = jpegRgb;
  cut.resize(20);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool predicted;
  } cases[] = {
      {"jpeg rgb", jpegRgb, true},
      {"png rgb", pngRgb, true},
      {"png rgba", PngRgba(3, 2, std::vector<uint32_t>(6, 0x80102030)), true},
      {"png grey", PngGrey(2, 2, {1, 2, 3, 4}), false},
      {"png with a colour key", pngWithKey, false},
      {"bmp", Bmp24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080}), false},
      {"tga", Tga32(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80808080}), false},
      {"jpeg cut before its frame header", cut, false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureInfo predicted;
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
