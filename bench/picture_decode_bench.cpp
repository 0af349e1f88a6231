// picture-decode: decoding a 1920 x 1080 picture of each file format into the texture's layout,
// against SDL_image's decode into its own surface followed by the conversion into that layout
// (what every format but JPEG and true-colour PNG took before). Figures per format; the ratio
// is over all of them.
#include <SDL.h>
#include <SDL_image.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "platform/d3dx9/picture.h"

namespace {

// Compares two ways of decoding the same photo from eight encoded files: DecodePicture, and
// SDL_image followed by a conversion to 32-bit ARGB. The files are produced first, outside the
// timing, partly by libraries through a temporary file and partly by hand in memory. An empty file
// or a failed decode aborts the run, so that a failure cannot pass for a fast decode. The medians
// of each format are printed and also summed for the overall ratio.
constexpr int kWidth = 1920, kHeight = 1080;

// A photo-like picture: smooth gradients with a little noise, as 0xAARRGGBB.
std::vector<uint32_t> Photo() {
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  uint32_t noise = 1;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // A small generator that relies on unsigned wrap-around and starts from 1, so the noise is
      // the same in every run.
      noise = noise * 1664525u + 1013904223u;
      // The top three bits give noise of 0 to 7. Red then stays within 28 to 235, and the other
      // channels also fit in a byte without wrapping.
      const int n = int(noise >> 29);
      const int r = int(128 + 100 * std::sin(x * 0.004 + y * 0.002)) + n;
      const int g = int(110 + 90 * std::sin(y * 0.006)) + n;
      const int b = int(120 + 80 * std::cos((x + y) * 0.003)) + n;
      const int a = 128 + int(120 * std::sin(x * 0.01));
      pixels[size_t(y) * kWidth + x] = uint32_t(a) << 24 | uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
    }
  return pixels;
}

// Returns an empty vector if the file cannot be opened, which PictureDecode checks for. The path
// is removed in either case.
std::vector<uint8_t> ReadAndRemove(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  std::remove(path.c_str());
  return bytes;
}

// The process id keeps benches running at the same time from overwriting each other's files.
std::string TempPath(const char* name) { return "/tmp/vellumine-bench-" + std::to_string(getpid()) + "-" + name; }

// The caller frees the surface. Without alpha each pixel is forced opaque by setting its top byte.
SDL_Surface* Surface(const std::vector<uint32_t>& photo, bool alpha) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      static_cast<uint32_t*>(s->pixels)[size_t(y) * (s->pitch / 4) + x] = photo[size_t(y) * kWidth + x] | (alpha ? 0 : 0xFF000000u);
  return s;
}

// The kind picks the encoder and also ends the temporary file's name; anything other than jpeg and
// bmp is saved as PNG.
std::vector<uint8_t> SavedBySdl(const std::vector<uint32_t>& photo, const char* kind) {
  const std::string path = TempPath(kind);
  SDL_Surface* argb = Surface(photo, false);
  if (std::strcmp(kind, "jpeg") == 0) {
    IMG_SaveJPG(argb, path.c_str(), 90);
  } else {
    // Converting to 24 bits drops the alpha channel, so the BMP and the PNG are stored as plain
    // true colour.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(argb, SDL_PIXELFORMAT_BGR24, 0);
    if (std::strcmp(kind, "bmp") == 0) SDL_SaveBMP(rgb, path.c_str());
    else IMG_SavePNG(rgb, path.c_str());
    SDL_FreeSurface(rgb);
  }
  SDL_FreeSurface(argb);
  return ReadAndRemove(path);
}

// A palette PNG of 256 colours (3-3-2 bits of the photo's colour).
std::vector<uint8_t> PalettePng(const std::vector<uint32_t>& photo) {
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Output goes to the vector through the io pointer instead of a file; no flush function is
  // needed for memory.
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, size_t n) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  // Spreads each 3 or 2 bit field over 0 to 255. Index 182 is binary 101 101 10, so it becomes red
  // 5 * 255 / 7 = 182, green 182 and blue 2 * 255 / 3 = 170.
  for (int i = 0; i < 256; ++i)
    palette[i] = {png_byte((i >> 5) * 255 / 7), png_byte(((i >> 2) & 7) * 255 / 7), png_byte((i & 3) * 255 / 3)};
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  std::vector<uint8_t> row(kWidth);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t c = photo[size_t(y) * kWidth + x];
      // Keeps the top three bits of red and green and the top two of blue, matching the palette
      // above: 0xB4A080 gives 5, 5 and 2, which is index 182.
      row[size_t(x)] = uint8_t(((c >> 21) & 7) << 5 | ((c >> 13) & 7) << 2 | ((c >> 6) & 3));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

// An uncompressed true-colour TGA of 32 bits, top row first.
std::vector<uint8_t> Tga(const std::vector<uint32_t>& photo) {
  std::vector<uint8_t> file(18, 0);
  file[2] = 2;
  // Sizes are stored low byte first: 1920 becomes 128, 7 and 1080 becomes 56, 4.
  file[12] = kWidth & 255, file[13] = kWidth >> 8, file[14] = kHeight & 255, file[15] = kHeight >> 8;
  file[16] = 32;
  file[17] = 0x28;  // 8 alpha bits, top row first
  // Sending the low byte first writes blue, green, red, alpha, the order TGA uses.
  for (uint32_t c : photo)
    for (int k = 0; k < 4; ++k) file.push_back(uint8_t(c >> (8 * k)));
  return file;
}

std::vector<uint8_t> Tiff(const std::vector<uint32_t>& photo) {
  const std::string path = TempPath("tiff");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  // At 16 rows per strip the picture takes 68 strips, the last with only 8 rows.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16u);
  std::vector<uint8_t> row(size_t(kWidth) * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t c = photo[size_t(y) * kWidth + x];
      row[size_t(x) * 3] = uint8_t(c >> 16), row[size_t(x) * 3 + 1] = uint8_t(c >> 8), row[size_t(x) * 3 + 2] = uint8_t(c);
    }
    TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
  }
  TIFFClose(tiff);
  return ReadAndRemove(path);
}

std::vector<uint8_t> WebP(const std::vector<uint32_t>& photo) {
  std::vector<uint8_t> rgb;
  rgb.reserve(photo.size() * 3);
  for (uint32_t c : photo) rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  uint8_t* output = nullptr;
  // The encoder returns 0 bytes on failure, which leaves the vector empty for the caller's check.
  // Its buffer belongs to the library and is released with WebPFree after the copy.
  const size_t bytes = WebPEncodeRGB(rgb.data(), kWidth, kHeight, kWidth * 3, 85, &output);
  std::vector<uint8_t> file(output, output + bytes);
  WebPFree(output);
  return file;
}

// A GIF of the photo's 3-3-2 colours whose LZW codes are all literals, a clear code every 250 so
// they stay 9 bits wide.
std::vector<uint8_t> Gif(const std::vector<uint32_t>& photo) {
  std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a', kWidth & 255, kWidth >> 8, kHeight & 255, kHeight >> 8,
                               0xF7, 0, 0};
  for (int i = 0; i < 256; ++i)
    file.insert(file.end(), {uint8_t((i >> 5) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7), uint8_t((i & 3) * 255 / 3)});
  // The final 8 is the minimum code size: codes start at 9 bits, 256 clears the table and 257 ends
  // the data.
  file.insert(file.end(), {0x2C, 0, 0, 0, 0, kWidth & 255, kWidth >> 8, kHeight & 255, kHeight >> 8, 0, 8});
  std::vector<uint8_t> codes;
  uint32_t bits = 0, count = 0;
  // Packs codes from the lowest bit up and emits each full byte. The first code, 256, emits a 0
  // byte and leaves a single 1 bit waiting for the next code.
  auto put = [&](uint32_t code) {
    bits |= code << count;
    count += 9;
    while (count >= 8) codes.push_back(uint8_t(bits)), bits >>= 8, count -= 8;
  };
  put(256);
  size_t literals = 0;
  for (uint32_t c : photo) {
    // A decoder adds a table entry for each code after the first, from 258 on. With 250 literals
    // it gets to 507 entries at most, short of the 512 at which codes would widen to 10 bits. The
    // count restarts at 1 because the current pixel follows the clear code.
    if (literals++ == 250) put(256), literals = 1;
    put(((c >> 21) & 7) << 5 | ((c >> 13) & 7) << 2 | ((c >> 6) & 3));
  }
  put(257);
  if (count > 0) codes.push_back(uint8_t(bits));
  // GIF data comes in blocks of at most 255 bytes, each after its length; the 0 written at the end
  // closes the sequence.
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - at);
    file.push_back(uint8_t(n));
    file.insert(file.end(), codes.begin() + long(at), codes.begin() + long(at + n));
  }
  file.insert(file.end(), {0, 0x3B});
  return file;
}

// What decoding took before: SDL_image's surface, converted once into the level.
void DecodeThroughSdl(const std::vector<uint8_t>& file, bool tga) {
  SDL_RWops* stream = SDL_RWFromConstMem(file.data(), int(file.size()));
  // TGA has no signature at its start to detect it by, so the type is named. The 1 makes SDL_image
  // close the stream.
  SDL_Surface* decoded = tga ? IMG_LoadTyped_RW(stream, 1, "TGA") : IMG_Load_RW(stream, 1);
  if (!decoded) std::abort();
  std::vector<uint8_t> level(size_t(decoded->w) * decoded->h * 4);
  // SDL_ConvertPixels takes no palette, so palette pictures are converted as a whole surface and
  // then copied row by row, because that surface may have padded rows.
  if (decoded->format->palette == nullptr) {
    SDL_ConvertPixels(decoded->w, decoded->h, decoded->format->format, decoded->pixels, decoded->pitch,
                      SDL_PIXELFORMAT_ARGB8888, level.data(), decoded->w * 4);
  } else if (SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0)) {
    for (int y = 0; y < argb->h; ++y)
      std::memcpy(level.data() + size_t(y) * decoded->w * 4, static_cast<const uint8_t*>(argb->pixels) + size_t(y) * argb->pitch,
                  size_t(decoded->w) * 4);
    SDL_FreeSurface(argb);
  }
  SDL_FreeSurface(decoded);
}

vellumine::bench::Result PictureDecode() {
  using namespace vellumine;
  d3dx::InitialiseImageLibrary();
  const std::vector<uint32_t> photo = Photo();
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } files[] = {
      {"jpeg", SavedBySdl(photo, "jpeg")}, {"png", SavedBySdl(photo, "png")}, {"png_palette", PalettePng(photo)},
      {"bmp", SavedBySdl(photo, "bmp")},   {"tga", Tga(photo)},               {"gif", Gif(photo)},
      {"tiff", Tiff(photo)},               {"webp", WebP(photo)},
  };
  double oursTotal = 0, baseTotal = 0;
  std::string figures;
  for (const auto& f : files) {
    if (f.file.empty()) std::abort();
    const bool tga = std::strcmp(f.name, "tga") == 0;
    const double ours = bench::MedianSeconds(9, [&] {
      d3dx::Image image;
      d3dx::PictureInfo info;
      if (!d3dx::DecodePicture(f.file.data(), f.file.size(), image, info, nullptr)) std::abort();
    });
    const double base = bench::MedianSeconds(9, [&] { DecodeThroughSdl(f.file, tga); });
    oursTotal += ours;
    baseTotal += base;
    char line[96];
    std::snprintf(line, sizeof line, " %s=%.2f(%.1f/%.1fms)", f.name, ours / base, ours * 1e3, base * 1e3);
    figures += line;
  }
  char totals[80];
  std::snprintf(totals, sizeof totals, "ours_ms=%.1f base_ms=%.1f", oursTotal * 1e3, baseTotal * 1e3);
  // The ratio is taken from the summed medians, so formats that are slow to decode weigh more than
  // quick ones.
  return {oursTotal / baseTotal, totals + figures};
}

}  // namespace

VELLUMINE_BENCH("picture-decode", PictureDecode);
