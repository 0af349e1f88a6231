/*
 * Finds the Exif orientation in a picture file's bytes, can overwrite it in place, and turns or
 * shrinks decoded pixels. FileOrientation has FindExifBlock locate the metadata for the format,
 * lets TiffOrientation parse it, and shifts the tag's offset to count from the file's start, which
 * is what WriteOrientation needs for the same bytes. Oriented and ScaledDown work on rows of 8-bit
 * channels packed without padding, and FitInside computes a target size that keeps the shape. No
 * state is kept between calls, and a block whose structure does not hold up yields no tag.
 */
#include "authoring/picture_orientation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellumine::authoring {

namespace {

constexpr uint16_t kOrientationTag = 274;
// The TIFF field type of a 16-bit unsigned value.
constexpr uint16_t kShort = 3;

// The caller must have checked that two bytes are there; Read32 likewise needs four.
uint16_t Read16(const uint8_t* p, bool big) {
  return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t Read32(const uint8_t* p, bool big) {
  return big ? uint32_t(Read16(p, true)) << 16 | Read16(p + 2, true)
             : uint32_t(Read16(p + 2, false)) << 16 | Read16(p, false);
}

// The offset is compared with the size first, because the unsigned subtraction would wrap for an
// offset past the end.
bool Starts(std::span<const uint8_t> bytes, size_t at, const char* text, size_t n) {
  return at <= bytes.size() && bytes.size() - at >= n && std::memcmp(bytes.data() + at, text, n) == 0;
}

// Some writers put the JPEG segment's "Exif\0\0" before the TIFF structure of a PNG or WebP
// block too.
ByteRange WithoutExifPrefix(std::span<const uint8_t> file, ByteRange block) {
  if (block.size >= 6 && Starts(file, block.offset, "Exif\0\0", 6)) return {block.offset + 6, block.size - 6};
  return block;
}

// Walks the segments from just after the start marker. Each step keeps at within the data, so the
// subtraction in the loop condition cannot wrap.
std::optional<ByteRange> JpegExif(std::span<const uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  size_t at = 2;
  while (b.size() - at >= 4) {
    if (b[at] != 0xFF) return std::nullopt;
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data: no block before it
    const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
    // The length counts its own two bytes, so less than 2 is malformed. The upper bound keeps the
    // whole segment inside the file.
    if (length < 2 || length > b.size() - at - 2) return std::nullopt;
    // Past the marker (2), the length (2) and the identifier (6) the TIFF structure begins. A
    // segment at 2 with length 100 gives offset 12 and size 92, ending at 104 where the segment
    // ends.
    if (marker == 0xE1 && length >= 8 && Starts(b, at + 4, "Exif\0\0", 6)) return ByteRange{at + 10, length - 8};
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<ByteRange> PngExif(std::span<const uint8_t> b) {
  if (!Starts(b, 0, "\x89PNG\r\n\x1a\n", 8)) return std::nullopt;
  size_t at = 8;
  // A chunk takes 12 bytes besides its data: length, type and a trailing checksum. The data starts
  // 8 bytes in.
  while (b.size() - at >= 12) {
    const uint32_t length = Read32(b.data() + at, true);
    if (length > b.size() - at - 12) return std::nullopt;
    if (Starts(b, at + 4, "eXIf", 4)) return WithoutExifPrefix(b, {at + 8, length});
    if (Starts(b, at + 4, "IEND", 4)) return std::nullopt;
    at += 12 + size_t(length);
  }
  return std::nullopt;
}

// Only the extended form carries metadata; an animation's frames are not turned.
std::optional<ByteRange> WebPExif(std::span<const uint8_t> b) {
  // The size test must come before the flags byte at 20 is read. The 30 bytes are the 12-byte RIFF
  // header, the VP8X chunk's 8-byte header and its 10 bytes of data.
  if (!Starts(b, 0, "RIFF", 4) || !Starts(b, 8, "WEBP", 4) || !Starts(b, 12, "VP8X", 4) || b.size() < 30 ||
      (b[20] & 0x02))
    return std::nullopt;
  size_t at = 12;
  while (b.size() - at >= 8) {
    const uint32_t length = Read32(b.data() + at + 4, false);
    if (length > b.size() - at - 8) return std::nullopt;
    if (Starts(b, at, "EXIF", 4)) return WithoutExifPrefix(b, {at + 8, length});
    at += 8 + size_t(length);
    // RIFF chunks are padded to an even length: 5 bytes of data advance by 8 + 5 + 1 = 14. If the
    // file ends without the padding byte, the walk stops before at can pass the end.
    if (length & 1) {
      if (at == b.size()) return std::nullopt;
      ++at;
    }
  }
  return std::nullopt;
}

}  // namespace

// Offsets in the structure count from the start of t, and so does the returned one. Only the first
// directory is searched, and the first orientation entry decides: a wrong type, count or value
// there ends the search.
std::optional<OrientationTag> TiffOrientation(std::span<const uint8_t> t) {
  if (t.size() < 8) return std::nullopt;
  bool big;
  if (t[0] == 'I' && t[1] == 'I') big = false;
  else if (t[0] == 'M' && t[1] == 'M') big = true;
  else return std::nullopt;
  if (Read16(t.data() + 2, big) != 42) return std::nullopt;
  const uint32_t directory = Read32(t.data() + 4, big);
  // A directory inside the header would read the header as entries.
  if (directory < 8 || directory > t.size() || t.size() - directory < 2) return std::nullopt;
  const size_t count = Read16(t.data() + directory, big);
  if (count * 12 > t.size() - directory - 2) return std::nullopt;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = t.data() + directory + 2 + 12 * i;
    if (Read16(entry, big) != kOrientationTag) continue;
    if (Read16(entry + 2, big) != kShort || Read32(entry + 4, big) != 1) return std::nullopt;
    // A single 16-bit value sits in the first two bytes of the entry's four-byte value field in
    // either byte order. For the first entry of a directory at 8 its offset is 8 + 2 + 8 = 18.
    const uint16_t value = Read16(entry + 8, big);
    if (value < 1 || value > 8) return std::nullopt;
    return OrientationTag{value, directory + 2 + 12 * i + 8, big};
  }
  return std::nullopt;
}

std::optional<ByteRange> FindExifBlock(std::span<const uint8_t> file, d3dx::PictureFileFormat format) {
  switch (format) {
    case d3dx::PictureFileFormat::Jpeg: return JpegExif(file);
    case d3dx::PictureFileFormat::Png: return PngExif(file);
    case d3dx::PictureFileFormat::WebP: return WebPExif(file);
    case d3dx::PictureFileFormat::Tiff: return ByteRange{0, file.size()};
    default: return std::nullopt;
  }
}

std::optional<OrientationTag> FileOrientation(std::span<const uint8_t> file, d3dx::PictureFileFormat format) {
  const std::optional<ByteRange> block = FindExifBlock(file, format);
  if (!block) return std::nullopt;
  std::optional<OrientationTag> tag = TiffOrientation(file.subspan(block->offset, block->size));
  // A tag at 18 in a block that starts at 12 lies at 30 in the file.
  if (tag) tag->offset += block->offset;
  return tag;
}

// Replaces the two bytes in the tag's own byte order, so the file keeps its length: 1 becomes 00
// 01 when big-endian, 01 00 otherwise. A tag that does not fit in the bytes changes nothing; the
// value itself is not checked.
void WriteOrientation(std::span<uint8_t> bytes, const OrientationTag& tag, uint16_t value) {
  if (tag.offset > bytes.size() || bytes.size() - tag.offset < 2) return;
  bytes[tag.offset + (tag.bigEndian ? 0 : 1)] = uint8_t(value >> 8);
  bytes[tag.offset + (tag.bigEndian ? 1 : 0)] = uint8_t(value & 0xFF);
}

Raster Oriented(Raster in, uint16_t orientation) {
  if (orientation < 2 || orientation > 8) return in;
  // Orientations 5 to 8 involve a quarter turn, so width and height trade places.
  const bool swap = orientation >= 5;
  Raster out;
  out.width = swap ? in.height : in.width;
  out.height = swap ? in.width : in.height;
  out.channels = in.channels;
  out.pixels.resize(in.pixels.size());
  const size_t n = in.channels;
  const uint32_t w = in.width, h = in.height;
  // For each pixel as seen, the stored pixel it shows.
  for (uint32_t y = 0; y < out.height; ++y) {
    uint8_t* to = out.pixels.data() + size_t(y) * out.width * n;
    for (uint32_t x = 0; x < out.width; ++x, to += n) {
      uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        // A clockwise quarter turn. With 3 x 2 stored pixels the result is 2 x 3: its top left
        // shows stored (0, 1), the bottom left, and its top right shows stored (0, 0).
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      std::memcpy(to, in.pixels.data() + (size_t(sy) * w + sx) * n, n);
    }
  }
  return out;
}

std::pair<uint32_t, uint32_t> FitInside(uint32_t width, uint32_t height, uint32_t maxWidth, uint32_t maxHeight) {
  if (maxWidth == 0 || maxHeight == 0 || width == 0 || height == 0 || (width <= maxWidth && height <= maxHeight))
    return {width, height};
  const uint64_t w = width, h = height;
  // Compares the two shapes by cross-multiplying in 64 bits, which avoids both division and 32-bit
  // overflow.
  if (w * maxHeight >= h * maxWidth)  // the width decides
    return {maxWidth, uint32_t(std::max<uint64_t>(1, (2 * h * maxWidth + w) / (2 * w)))};
  // Rounded to the nearest pixel, and at least 1 so a very thin picture does not vanish. 4000 x
  // 3000 into 1920 x 1080 gives 8643000 / 6000, so 1440 x 1080.
  return {uint32_t(std::max<uint64_t>(1, (2 * w * maxHeight + h) / (2 * h))), maxHeight};
}

namespace {

// For each new pixel along one axis, the old pixels it covers and how much of each.
struct Coverage {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<size_t> at;  // into weights
  std::vector<float> weights;
};

// Both sizes must be above zero. From 5 to 2 pixels the step is 2.5: the first new pixel takes old
// ones 0, 1 and 2 with weights 0.4, 0.4 and 0.2, the second takes 2, 3 and 4 with 0.2, 0.4 and
// 0.4. The weights of a new pixel add up to 1, apart from rounding.
Coverage Cover(uint32_t from, uint32_t to) {
  Coverage c;
  const double step = double(from) / to;
  for (uint32_t i = 0; i < to; ++i) {
    const double lo = i * step, hi = std::min<double>(from, (i + 1) * step);
    const auto first = uint32_t(lo);
    // An end exactly on a pixel border leaves out the pixel after it: hi = 2 gives last = 1.
    const auto last = std::min<uint32_t>(from - 1, uint32_t(std::ceil(hi)) - 1);
    c.first.push_back(first);
    c.at.push_back(c.weights.size());
    c.count.push_back(last - first + 1);
    for (uint32_t j = first; j <= last; ++j)
      c.weights.push_back(float((std::min<double>(hi, j + 1) - std::max<double>(lo, j)) / step));
  }
  return c;
}

}  // namespace

// Averages by covered area in two passes, across and then down, holding floats in between so that
// rounding to bytes happens once. With alpha set, the last channel must be the opacity.
Raster ScaledDown(const Raster& in, uint32_t width, uint32_t height, bool alpha) {
  if (width == in.width && height == in.height) return in;
  const size_t n = in.channels;
  const size_t colours = alpha ? n - 1 : n;
  const Coverage across = Cover(in.width, width), down = Cover(in.height, height);
  // Rows first, each old row to its new width (colours weighted by alpha when there is one).
  std::vector<float> rows(size_t(in.height) * width * n);
  std::vector<float> texel(n);
  for (uint32_t y = 0; y < in.height; ++y) {
    const uint8_t* row = in.pixels.data() + size_t(y) * in.width * n;
    float* to = rows.data() + size_t(y) * width * n;
    for (uint32_t x = 0; x < width; ++x, to += n) {
      std::fill(texel.begin(), texel.end(), 0.0f);
      for (uint32_t k = 0; k < across.count[x]; ++k) {
        const uint8_t* p = row + size_t(across.first[x] + k) * n;
        const float weight = across.weights[across.at[x] + k];
        // Weighting by opacity keeps the hidden colour of transparent pixels from bleeding into
        // their neighbours.
        const float opacity = alpha ? weight * p[n - 1] * (1.0f / 255) : weight;
        for (size_t c = 0; c < colours; ++c) texel[c] += opacity * p[c];
        if (alpha) texel[n - 1] += weight * p[n - 1];
      }
      std::copy(texel.begin(), texel.end(), to);
    }
  }
  Raster out;
  out.width = width;
  out.height = height;
  out.channels = in.channels;
  out.pixels.resize(size_t(width) * height * n);
  // Adding a half makes the truncating conversion round to nearest; the clamp comes first because
  // converting a float outside the byte range is undefined.
  auto level = [](float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* to = out.pixels.data() + size_t(y) * width * n;
    for (uint32_t x = 0; x < width; ++x, to += n) {
      std::fill(texel.begin(), texel.end(), 0.0f);
      for (uint32_t k = 0; k < down.count[y]; ++k) {
        const float* p = rows.data() + (size_t(down.first[y] + k) * width + x) * n;
        const float weight = down.weights[down.at[y] + k];
        // The colours already carry their opacity from the first pass, so here every channel takes
        // the plain weight.
        for (size_t c = 0; c < n; ++c) texel[c] += weight * p[c];
      }
      // Alpha-weighted colours back to plain ones; a pixel left fully transparent is black.
      const float unweight = alpha ? (texel[n - 1] > 0 ? 255.0f / texel[n - 1] : 0.0f) : 1.0f;
      // An opaque red of 200 averaged equally with a transparent pixel arrives as colour 100 and
      // alpha 127.5. The factor 255 / 127.5 = 2 restores the red to 200, and the alpha is stored
      // as 128.
      for (size_t c = 0; c < colours; ++c) to[c] = level(texel[c] * unweight);
      if (alpha) to[n - 1] = level(texel[n - 1]);
    }
  }
  return out;
}

}  // namespace vellumine::authoring
