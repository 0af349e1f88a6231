/*
 * Makes small test photos in memory whose pixels are stored turned or mirrored, along with the
 * orientation tag that tells a reader how to set them upright. Quadrants draws the upright
 * picture, StoredAs rearranges it for one orientation, and the JPEG, PNG and WebP writers encode
 * the result and insert the bytes made by ExifTiff. TIFF has an orientation tag of its own and
 * goes through a scratch file. Decoded brings a file back as a Pattern, so that Near can compare
 * its pixels with the upright one.
 */
#include "tests/authoring/oriented_photos.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <zlib.h>

#include "platform/d3dx9/picture.h"
#include "tests/platform_d3dx9/test_pictures.h"

namespace vellumine::test {

namespace {

// Byte by byte: GCC 12 warns wrongly of inserted lists when it inlines them.
void PutBytes(std::vector<uint8_t>& out, uint32_t v, int bytes, bool big) {
  // 0x0112 in two bytes comes out as 01 12 when big and 12 01 when little. Bits above the given
  // number of bytes are dropped.
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * (big ? bytes - 1 - i : i))));
}
void Put16(std::vector<uint8_t>& out, uint32_t v, bool big) { PutBytes(out, v, 2, big); }
void Put32(std::vector<uint8_t>& out, uint32_t v, bool big) { PutBytes(out, v, 4, big); }

// A side of the upright picture, used to say where the first stored row and the first stored
// column lie.
enum class Side { Top, Bottom, Left, Right };

}  // namespace

// Four different colours, red and green above blue and light grey, so that each of the eight
// orientations gives a different arrangement. With an odd size the right and bottom parts get the
// extra pixel.
Pattern Quadrants(uint32_t width, uint32_t height, bool translucent) {
  Pattern p{width, height, {}};
  p.argb.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const bool right = x >= width / 2, bottom = y >= height / 2;
      uint32_t c = !bottom ? (right ? 0xFF20C020 : 0xFFE02020) : (right ? 0xFFE0E0E0 : 0xFF2020E0);
      // The bottom right part becomes half transparent, and its last pixel wholly transparent but
      // still coloured, which shows whether colour under zero alpha survives.
      if (translucent && right && bottom) c = (x == width - 1 && y == height - 1) ? 0x00C08040 : 0x80E0E0E0;
      p.argb[size_t(y) * width + x] = c;
    }
  return p;
}

// Goes through the stored pixels and fetches each from the upright picture. Orientation 6 has row
// 0 at the right and column 0 at the top, so a 3 x 2 picture is stored as 2 x 3 and its first
// pixel is the upright (2, 0). The orientation must be 0 to 8, as it indexes the tables; 0 acts
// like 1.
Pattern StoredAs(const Pattern& upright, int orientation) {
  // "The 0th row represents the visual ___ side of the image, and the 0th column the visual
  // ___ side", for the values 1 to 8.
  static constexpr Side kRow[9] = {Side::Top, Side::Top, Side::Top, Side::Bottom, Side::Bottom,
                                   Side::Left, Side::Right, Side::Right, Side::Left};
  static constexpr Side kColumn[9] = {Side::Left, Side::Left, Side::Right, Side::Right, Side::Left,
                                      Side::Top, Side::Top, Side::Bottom, Side::Bottom};
  const Side row = kRow[orientation], column = kColumn[orientation];
  const bool across = row == Side::Left || row == Side::Right;  // stored rows run down the picture
  Pattern stored{across ? upright.height : upright.width, across ? upright.width : upright.height, {}};
  stored.argb.resize(upright.argb.size());
  const uint32_t W = upright.width, H = upright.height;
  for (uint32_t sy = 0; sy < stored.height; ++sy)
    for (uint32_t sx = 0; sx < stored.width; ++sx) {
      uint32_t x = 0, y = 0;
      // In every table entry one of the two sides is top or bottom and the other left or right, so
      // the two switches together set both x and y.
      switch (row) {
        case Side::Top: y = sy; break;
        case Side::Bottom: y = H - 1 - sy; break;
        case Side::Left: x = sy; break;
        case Side::Right: x = W - 1 - sy; break;
      }
      switch (column) {
        case Side::Left: x = sx; break;
        case Side::Right: x = W - 1 - sx; break;
        case Side::Top: y = sx; break;
        case Side::Bottom: y = H - 1 - sx; break;
      }
      stored.argb[size_t(sy) * stored.width + sx] = upright.At(x, y);
    }
  return stored;
}

// The layout is fixed: 8 bytes of header, 2 for the entry count, two entries of 12 and 4 for the
// next directory end at 38, where the text begins. Another entry would move that offset.
std::vector<uint8_t> ExifTiff(uint16_t orientation, bool big) {
  std::vector<uint8_t> t(2, big ? 'M' : 'I');
  Put16(t, 42, big);
  Put32(t, 8, big);  // the first directory
  Put16(t, 2, big);
  Put16(t, 0x010F, big), Put16(t, 2, big), Put32(t, 6, big), Put32(t, 38, big);  // Make, ASCII, at 38
  // A 16-bit value sits in the first two bytes of the four-byte field in either byte order, hence
  // the zero after it and not before.
  Put16(t, 0x0112, big), Put16(t, 3, big), Put32(t, 1, big), Put16(t, orientation, big), Put16(t, 0, big);
  Put32(t, 0, big);  // no next directory
  for (char c : {'P', 'h', 'o', 'n', 'e', '\0'}) t.push_back(uint8_t(c));
  return t;
}

std::vector<uint8_t> ExifSegment(const std::vector<uint8_t>& tiff) {
  std::vector<uint8_t> segment = {0xFF, 0xE1};
  // The length counts its own two bytes and the six of the Exif mark, but not FF E1: 44 bytes of
  // TIFF give 52. JPEG lengths are big-endian whatever order the TIFF inside uses.
  Put16(segment, uint32_t(tiff.size() + 8), true);
  for (char c : {'E', 'x', 'i', 'f', '\0', '\0'}) segment.push_back(uint8_t(c));
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  return segment;
}

// Alpha is lost, as JPEG has none. A failed encode gives an empty vector, and empty exif gives the
// plain JPEG.
std::vector<uint8_t> JpegWithExif(const Pattern& stored, const std::vector<uint8_t>& exif, int quality,
                                  int subsampling) {
  std::vector<uint8_t> rgb;
  for (uint32_t c : stored.argb) rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  tjhandle encoder = tjInitCompress();
  // Starting from null lets TurboJPEG allocate the buffer, which is why it is released with tjFree
  // after the copy.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(encoder, rgb.data(), int(stored.width), 0, int(stored.height), TJPF_RGB, &out, &size,
                                 subsampling, quality, 0);
  tjDestroy(encoder);
  std::vector<uint8_t> jpeg;
  if (status == 0) jpeg.assign(out, out + size);
  tjFree(out);
  if (!jpeg.empty() && !exif.empty()) {
    const std::vector<uint8_t> segment = ExifSegment(exif);
    // The segment goes right behind the two-byte start marker, ahead of all other segments.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  }
  return jpeg;
}

std::vector<uint8_t> PngWithExif(const Pattern& stored, const std::vector<uint8_t>& exif) {
  std::vector<uint8_t> png = d3dx::test::PngRgba(stored.width, stored.height, stored.argb);
  if (exif.empty()) return png;
  std::vector<uint8_t> chunk;
  Put32(chunk, uint32_t(exif.size()), true);
  chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
  chunk.insert(chunk.end(), exif.begin(), exif.end());
  // The checksum of a PNG chunk covers its type and data but not its length, so the first four
  // bytes are skipped.
  Put32(chunk, uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4))), true);
  // 33 is 8 bytes of signature plus the 25 of IHDR: length, type, 13 of data and checksum.
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
  return png;
}

std::vector<uint8_t> WebPWithExif(const Pattern& stored, const std::vector<uint8_t>& exif) {
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  // Without exact the encoder may change the colour of wholly transparent pixels, and the last
  // pixel of a translucent pattern would not come back as drawn.
  config.exact = 1;
  WebPPicture picture;
  WebPPictureInit(&picture);
  picture.use_argb = 1;
  picture.width = int(stored.width);
  picture.height = int(stored.height);
  WebPPictureAlloc(&picture);
  std::copy(stored.argb.begin(), stored.argb.end(), picture.argb);  // stride is the width
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &picture);
  WebPPictureFree(&picture);
  // A failed encode gives an empty vector, which the size check below returns as it is.
  std::vector<uint8_t> simple(writer.mem, writer.mem + (ok ? writer.size : 0));
  WebPMemoryWriterClear(&writer);
  if (simple.size() < 21 || exif.empty()) return simple;
  // The extended form: VP8X (EXIF and alpha flags, canvas size less one), the image, EXIF.
  bool alpha = false;
  for (uint32_t c : stored.argb) alpha = alpha || (c >> 24) != 0xFF;
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  Put32(out, 10, false);
  out.push_back(uint8_t(0x08 | (alpha ? 0x10 : 0)));
  out.insert(out.end(), {0, 0, 0});
  // Each side is stored less one in three bytes, low byte first: 40 becomes 27 00 00.
  for (uint32_t side : {stored.width - 1, stored.height - 1}) out.insert(out.end(), {uint8_t(side), uint8_t(side >> 8), uint8_t(side >> 16)});
  // Skips the 12 bytes of the simple file's own RIFF header; the image chunk follows unchanged.
  out.insert(out.end(), simple.begin() + 12, simple.end());
  out.insert(out.end(), {'E', 'X', 'I', 'F'});
  Put32(out, uint32_t(exif.size()), false);
  out.insert(out.end(), exif.begin(), exif.end());
  // RIFF chunks start at even offsets. The padding byte is not counted in the chunk's size, but it
  // is in the total written next.
  if (exif.size() & 1) out.push_back(0);
  const auto riff = uint32_t(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[size_t(4 + i)] = uint8_t(riff >> (8 * i));
  return out;
}

// The scratch file is overwritten and removed again, so tests running side by side need different
// paths. An empty vector means it could not be opened.
std::vector<uint8_t> TiffWithOrientation(const Pattern& stored, uint16_t orientation, const std::filesystem::path& scratch) {
  TIFF* tiff = TIFFOpen(scratch.c_str(), "w");
  if (!tiff) return {};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, stored.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, stored.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, stored.height);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
  std::vector<uint8_t> row(size_t(stored.width) * 3);
  for (uint32_t y = 0; y < stored.height; ++y) {
    for (uint32_t x = 0; x < stored.width; ++x) {
      const uint32_t c = stored.At(x, y);
      row[x * 3] = uint8_t(c >> 16), row[x * 3 + 1] = uint8_t(c >> 8), row[x * 3 + 2] = uint8_t(c);
    }
    TIFFWriteScanline(tiff, row.data(), y, 0);
  }
  // Closing writes the directory and what is still buffered, so the file can only be read back
  // after this.
  TIFFClose(tiff);
  std::ifstream in(scratch, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::remove(scratch.c_str());
  return bytes;
}

// A file that does not decode gives an empty Pattern of size 0 x 0. The bytes lie as blue, green,
// red, alpha and are packed into ARGB words.
Pattern Decoded(const std::vector<uint8_t>& file) {
  d3dx::Image image;
  d3dx::PictureInfo info;
  if (!d3dx::DecodePicture(file.data(), file.size(), image, info, nullptr) || image.levels.empty()) return {};
  Pattern p{image.Width(), image.Height(), {}};
  const std::vector<uint8_t>& b = image.levels[0].bytes;
  for (size_t i = 0; i + 3 < b.size(); i += 4)
    p.argb.push_back(uint32_t(b[i + 3]) << 24 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 1]) << 8 | b[i]);
  return p;
}

// Compares the four channels one by one, alpha included, so a large error in one is not hidden by
// the others.
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

std::string Hex(uint32_t argb) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", argb);
  return text;
}

// An empty needle counts as found, except in empty bytes.
bool Holds(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& needle) {
  return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

}  // namespace vellumine::test
