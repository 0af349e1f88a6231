/*
 * Builds complete BMP, TGA and PNG files in memory from pixel lists given top row first. Each
 * builder writes its header and then the pixels through little-endian or big-endian helpers that
 * append to one growing vector. The PNG builders first lay out filtered rows, then wrap them as a
 * stored zlib stream inside checksummed chunks, so no compressor is needed. The pixel list must
 * hold at least width * height entries, since nothing checks its length.
 */
#include "tests/platform_d3dx9/test_pictures.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace vellumine::d3dx::test {

namespace {

void Le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// Bitwise, table-free CRC: `0u - (crc & 1)` is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch.
uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The length counts the data alone, while the CRC also covers the four type bytes, hence `start`
// is taken after the length is written.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Be32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Be32(out, Crc32(out.data() + start, out.size() - start));
}

// zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> ZlibStored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t at = 0;
  // A stored block has a 16-bit length, so longer input is split. Testing at the end still gives
  // empty input one final block.
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    out.push_back(at + n == raw.size() ? 1 : 0);
    Le(out, static_cast<uint32_t>(n), 2);
    Le(out, static_cast<uint32_t>(~n & 0xFFFF), 2);
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  // `b` must add the already updated `a`, so the order matters.
  for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  Be32(out, b << 16 | a);
  return out;
}

std::vector<uint8_t> Png(uint32_t width, uint32_t height, uint8_t colourType,
                         const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Be32(ihdr, width);
  Be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, colourType, 0, 0, 0});
  Chunk(out, "IHDR", ihdr);
  Chunk(out, "IDAT", ZlibStored(rows));
  Chunk(out, "IEND", {});
  return out;
}

}  // namespace

std::vector<uint8_t> Bmp24(uint32_t width, uint32_t height, const std::vector<uint32_t>& rgb) {
  // Rows are padded to four bytes: a width of 3 gives 9 bytes of pixels and a 12-byte row.
  const uint32_t rowBytes = (width * 3 + 3) & ~3u;
  std::vector<uint8_t> out = {'B', 'M'};
  Le(out, 54 + rowBytes * height, 4);
  Le(out, 0, 4);
  Le(out, 54, 4);
  Le(out, 40, 4);
  Le(out, width, 4);
  Le(out, height, 4);  // positive: bottom row first
  Le(out, 1, 2);
  Le(out, 24, 2);
  for (int i = 0; i < 6; ++i) Le(out, 0, 4);
  for (uint32_t y = height; y-- > 0;) {
    for (uint32_t x = 0; x < width; ++x) Le(out, rgb[y * width + x], 3);  // B, G, R
    out.resize(out.size() + (rowBytes - width * 3), 0);
  }
  return out;
}

std::vector<uint8_t> Tga32(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Le(out, width, 2);
  Le(out, height, 2);
  out.push_back(32);
  out.push_back(0x28);  // 8 alpha bits, top row first
  for (uint32_t p : argb) Le(out, p, 4);  // B, G, R, A
  return out;
}

std::vector<uint8_t> PngRgba(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> rows;
  for (uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);  // filter: none
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = argb[y * width + x];
      rows.insert(rows.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
  }
  return Png(width, height, 6, rows);
}

std::vector<uint8_t> PngGrey(uint32_t width, uint32_t height, const std::vector<uint8_t>& grey) {
  std::vector<uint8_t> rows;
  for (uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), grey.begin() + y * width, grey.begin() + (y + 1) * width);
  }
  return Png(width, height, 0, rows);
}

}  // namespace vellumine::d3dx::test
