// BMP, TGA and GIF read by our own code: the texels must be those SDL_image gives.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3dx9/picture_straight.h"

namespace vellumine::d3dx {
namespace {

enum class Kind { Bmp, Tga, Gif };

using Bytes = std::vector<uint8_t>;

void Le(Bytes& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Deterministic noise, so that every channel of every texel differs from its neighbours.
struct Noise {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  uint8_t Byte() { return uint8_t(Next()); }
};

// What the general path makes of a file: SDL_image's decode, palettes through SDL's surface
// conversion (a colour key becoming alpha 0), other layouts through SDL_ConvertPixels, and
// alpha bytes set to 255 when the decoded surface has no alpha.
struct Decoded {
  bool ok = false;
  bool alpha = false;
  uint32_t width = 0, height = 0;
  Bytes bytes;
};

Decoded GeneralPath(const Bytes& file, Kind kind) {
  Decoded result;
  SDL_RWops* stream = SDL_RWFromConstMem(file.data(), int(file.size()));
  SDL_Surface* decoded = kind == Kind::Tga ? IMG_LoadTyped_RW(stream, 1, "TGA") : IMG_Load_RW(stream, 1);
  if (decoded == nullptr) return result;
  result.alpha = SDL_ISPIXELFORMAT_ALPHA(decoded->format->format) ||
                 (decoded->format->palette != nullptr && SDL_GetColorKey(decoded, nullptr) == 0);
  if (decoded->w <= 0 || decoded->h <= 0) {
    SDL_FreeSurface(decoded);
    return result;
  }
  result.width = uint32_t(decoded->w);
  result.height = uint32_t(decoded->h);
  result.bytes.resize(size_t{result.width} * result.height * 4);
  if (decoded->format->palette == nullptr) {
    result.ok = SDL_ConvertPixels(decoded->w, decoded->h, decoded->format->format, decoded->pixels, decoded->pitch,
                                  SDL_PIXELFORMAT_ARGB8888, result.bytes.data(), decoded->w * 4) == 0;
  } else if (SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0)) {
    for (int y = 0; y < argb->h; ++y)
      std::memcpy(result.bytes.data() + size_t(y) * result.width * 4,
                  static_cast<const uint8_t*>(argb->pixels) + size_t(y) * argb->pitch, size_t(result.width) * 4);
    SDL_FreeSurface(argb);
    result.ok = true;
  }
  SDL_FreeSurface(decoded);
  if (!result.alpha)
    for (size_t i = 3; i < result.bytes.size(); i += 4) result.bytes[i] = 255;
  return result;
}

// The reader of `kind`, given the file in a buffer of exactly its size so that the sanitiser
// sees any read past its end.
bool Read(Kind kind, const Bytes& file, StraightPicture& out) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(file.size(), 1)]);
  std::copy(file.begin(), file.end(), exact.get());
  switch (kind) {
    case Kind::Bmp: return DecodeBmpStraight(exact.get(), file.size(), out);
    case Kind::Tga: return DecodeTgaStraight(exact.get(), file.size(), out);
    case Kind::Gif: return DecodeGifStraight(exact.get(), file.size(), out);
  }
  return false;
}

struct Case {
  std::string name;
  Kind kind;
  Bytes file;
};

// Each file is taken by its reader and gives the general path's size, alpha and texels.
void ExpectSameAsGeneralPath(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StraightPicture straight;
    ASSERT_TRUE(Read(c.kind, c.file, straight)) << "left to the general path";
    const Decoded general = GeneralPath(c.file, c.kind);
    ASSERT_TRUE(general.ok) << IMG_GetError();
    EXPECT_EQ(straight.alpha, general.alpha);
    ASSERT_EQ(straight.level.width, general.width);
    ASSERT_EQ(straight.level.height, general.height);
    ASSERT_EQ(straight.level.bytes.size(), general.bytes.size());
    const auto differ = std::mismatch(general.bytes.begin(), general.bytes.end(), straight.level.bytes.begin());
    if (differ.first != general.bytes.end()) {
      const size_t texel = size_t(differ.first - general.bytes.begin()) / 4;
      ADD_FAILURE() << "texel (" << texel % general.width << ", " << texel / general.width << ") differs";
    }
  }
}

void ExpectRefused(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    StraightPicture straight;
    EXPECT_FALSE(Read(c.kind, c.file, straight)) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// BMP

struct BmpSpec {
  uint32_t headerSize = 40;
  uint16_t bits = 24;
  uint32_t compression = 0;
  int32_t width = 1, height = 1;  // height below 0: top row first in the file
  std::vector<uint32_t> masks;    // red, green, blue[, alpha], from byte 54
  Bytes palette;                  // four bytes an entry
  uint32_t coloursUsed = 0;
  std::vector<Bytes> rows;        // top row first, without padding
};

Bytes WriteBmp(const BmpSpec& s) {
  const uint32_t rows = uint32_t(s.height < 0 ? -s.height : s.height);
  const uint32_t stride = (uint32_t(s.width) * s.bits + 31) / 32 * 4;
  const uint32_t headerEnd = 14 + s.headerSize + (s.headerSize == 40 && s.compression == 3 ? 12 : 0);
  const uint32_t dataAt = headerEnd + uint32_t(s.palette.size());
  Bytes out = {'B', 'M'};
  Le(out, dataAt + stride * rows, 4);
  Le(out, 0, 4);
  Le(out, dataAt, 4);
  Le(out, s.headerSize, 4);
  Le(out, uint32_t(s.width), 4);
  Le(out, uint32_t(s.height), 4);
  Le(out, 1, 2);
  Le(out, s.bits, 2);
  Le(out, s.compression, 4);
  Le(out, stride * rows, 4);
  Le(out, 2835, 4);
  Le(out, 2835, 4);
  Le(out, s.coloursUsed, 4);
  Le(out, 0, 4);
  for (uint32_t m : s.masks) Le(out, m, 4);
  out.resize(headerEnd, 0);
  out.insert(out.end(), s.palette.begin(), s.palette.end());
  for (uint32_t i = 0; i < rows; ++i) {
    const Bytes& row = s.rows[s.height < 0 ? i : rows - 1 - i];
    out.insert(out.end(), row.begin(), row.end());
    out.resize(out.size() + (stride - row.size()), 0xA5);  // padding the readers must skip
  }
  return out;
}

// Rows of `width` texels of `bytesPer` noise bytes each.
std::vector<Bytes> NoiseRows(uint32_t width, uint32_t height, uint32_t bytesPer, uint32_t seed) {
  Noise noise{seed};
  std::vector<Bytes> rows(height);
  for (Bytes& row : rows)
    for (uint32_t i = 0; i < width * bytesPer; ++i) row.push_back(noise.Byte());
  return rows;
}

// Rows of palette indices below `colours`, packed `bits` to a byte, high bits first; the bits
// past the last texel are set, as a reader must ignore them.
std::vector<Bytes> IndexRows(uint32_t width, uint32_t height, uint32_t bits, uint32_t colours, uint32_t seed) {
  Noise noise{seed};
  std::vector<Bytes> rows(height);
  for (Bytes& row : rows) {
    row.assign((width * bits + 7) / 8, 0xFF);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t bit = x * bits, shift = 8 - bits - bit % 8;
      row[bit / 8] = uint8_t((row[bit / 8] & ~(((1u << bits) - 1) << shift)) | (noise.Next() % colours) << shift);
    }
  }
  return rows;
}

Bytes NoisePalette(uint32_t entries, uint32_t seed) {
  Noise noise{seed};
  Bytes palette;
  for (uint32_t i = 0; i < entries * 4; ++i) palette.push_back(noise.Byte());  // the fourth byte is ignored
  return palette;
}

Bytes SavedBmp(SDL_Surface* surface) {
  Bytes buffer(size_t(surface->w) * surface->h * 4 + 4096);
  SDL_RWops* out = SDL_RWFromMem(buffer.data(), int(buffer.size()));
  EXPECT_EQ(SDL_SaveBMP_RW(surface, out, 0), 0) << SDL_GetError();
  buffer.resize(size_t(SDL_RWtell(out)));
  SDL_RWclose(out);
  SDL_FreeSurface(surface);
  return buffer;
}

SDL_Surface* NoiseSurface(int width, int height, uint32_t format, uint32_t seed) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 0, format);
  Noise noise{seed};
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch;
    for (int i = 0; i < width * surface->format->BytesPerPixel; ++i) row[i] = noise.Byte();
  }
  if (surface->format->palette) {
    SDL_Color colours[256];
    for (SDL_Color& c : colours) c = {noise.Byte(), noise.Byte(), noise.Byte(), 255};
    SDL_SetPaletteColors(surface->format->palette, colours, 0, 256);
  }
  return surface;
}

// 32-bit rows whose alpha bytes are all `alpha`.
std::vector<Bytes> WithAlpha(std::vector<Bytes> rows, uint8_t alpha) {
  for (Bytes& row : rows)
    for (size_t i = 3; i < row.size(); i += 4) row[i] = alpha;
  return rows;
}

BmpSpec Bmp(uint16_t bits, int32_t width, int32_t height, uint32_t seed) {
  BmpSpec s;
  s.bits = bits;
  s.width = width;
  s.height = height;
  s.rows = NoiseRows(uint32_t(width), uint32_t(height < 0 ? -height : height), bits / 8, seed);
  return s;
}

BmpSpec IndexedBmp(uint16_t bits, int32_t width, int32_t height, uint32_t coloursUsed, uint32_t seed) {
  BmpSpec s;
  s.bits = bits;
  s.width = width;
  s.height = height;
  s.coloursUsed = coloursUsed;
  // As writers do, only the entries the depth can index, however many the count says.
  const uint32_t colours = std::min(coloursUsed ? coloursUsed : 256, 1u << bits);
  s.palette = NoisePalette(colours, seed);
  s.rows = IndexRows(uint32_t(width), uint32_t(height < 0 ? -height : height), bits, colours, seed + 1);
  return s;
}

BmpSpec Fields(BmpSpec s, uint32_t headerSize, std::vector<uint32_t> masks) {
  s.compression = 3;
  s.headerSize = headerSize;
  s.masks = std::move(masks);
  return s;
}

BmpSpec Header(BmpSpec s, uint32_t headerSize) {
  s.headerSize = headerSize;
  s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};  // read by nothing with BI_RGB
  return s;
}

TEST(PictureReaders, BmpTexelsAreTheGeneralPaths) {
  BmpSpec zeroAlpha = Bmp(32, 5, 3, 7);
  zeroAlpha.rows = WithAlpha(zeroAlpha.rows, 0);
  BmpSpec oneAlpha = zeroAlpha;  // a single non-zero alpha byte makes every one count
  oneAlpha.rows[2][4 * 4 + 3] = 1;
  std::vector<Case> cases = {
      {"24 bits, odd width, bottom row first", Kind::Bmp, WriteBmp(Bmp(24, 7, 5, 1))},
      {"24 bits, top row first", Kind::Bmp, WriteBmp(Bmp(24, 5, -4, 2))},
      {"24 bits saved by SDL", Kind::Bmp, SavedBmp(NoiseSurface(9, 6, SDL_PIXELFORMAT_RGB24, 3))},
      {"8 bits saved by SDL", Kind::Bmp, SavedBmp(NoiseSurface(11, 5, SDL_PIXELFORMAT_INDEX8, 4))},
      {"32 bits with alpha saved by SDL (V4 bit fields)", Kind::Bmp,
       SavedBmp(NoiseSurface(6, 4, SDL_PIXELFORMAT_ARGB8888, 5))},
      {"1 bit, width 13", Kind::Bmp, WriteBmp(IndexedBmp(1, 13, 3, 2, 6))},
      {"1 bit, no colour count (256 entries read)", Kind::Bmp, WriteBmp(IndexedBmp(1, 9, 2, 0, 7))},
      {"2 bits", Kind::Bmp, WriteBmp(IndexedBmp(2, 5, 3, 4, 8))},
      {"4 bits, width 7, top row first", Kind::Bmp, WriteBmp(IndexedBmp(4, 7, -3, 16, 9))},
      {"4 bits of 5 colours", Kind::Bmp, WriteBmp(IndexedBmp(4, 6, 2, 5, 10))},
      {"8 bits of 256 colours, V5 header", Kind::Bmp, WriteBmp(Header(IndexedBmp(8, 10, 4, 0, 11), 124))},
      {"16 bits", Kind::Bmp, WriteBmp(Bmp(16, 9, 4, 12))},
      {"32 bits, all alpha 0 (opaque)", Kind::Bmp, WriteBmp(zeroAlpha)},
      {"32 bits, one alpha byte not 0", Kind::Bmp, WriteBmp(oneAlpha)},
      {"32 bits, noise alpha, V5 header", Kind::Bmp, WriteBmp(Header(Bmp(32, 4, -3, 13), 124))},
      {"32 bits, all alpha 0, V4 header", Kind::Bmp, WriteBmp(Header(zeroAlpha, 108))},
      {"bit fields ARGB, all alpha 0 (kept)", Kind::Bmp,
       WriteBmp(Fields(zeroAlpha, 124, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}))},
      {"bit fields XRGB after a 40-byte header", Kind::Bmp,
       WriteBmp(Fields(Bmp(32, 5, 2, 14), 40, {0x00FF0000, 0x0000FF00, 0x000000FF}))},
      {"bit fields RGBA", Kind::Bmp,
       WriteBmp(Fields(Bmp(32, 3, 3, 15), 124, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}))},
      {"bit fields XBGR, V5 alpha mask 0", Kind::Bmp,
       WriteBmp(Fields(Bmp(32, 3, -2, 16), 124, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}))},
  };
  ExpectSameAsGeneralPath(cases);
}

TEST(PictureReaders, BmpReaderLeavesOthersToTheGeneralPath) {
  Bytes truncated = WriteBmp(Bmp(24, 5, 3, 20));
  truncated.pop_back();  // the last row's final padding byte
  BmpSpec outOfPalette = IndexedBmp(8, 4, 2, 3, 21);
  outOfPalette.rows[1][2] = 3;
  BmpSpec outOfPalette4 = IndexedBmp(4, 3, 1, 2, 22);
  outOfPalette4.rows[0][0] = 0x12;
  BmpSpec rle = Bmp(8, 2, 1, 23);
  rle.compression = 1;
  rle.palette = NoisePalette(256, 24);
  Bytes os2 = WriteBmp(Bmp(24, 2, 2, 25));
  os2[14] = 12;
  Bytes huge = WriteBmp(Bmp(24, 1, 1, 26));
  huge[18] = 0xA0, huge[19] = 0x86, huge[20] = 0x01;  // 100000 texels wide, a few bytes of data
  ExpectRefused({
      {"truncated", Kind::Bmp, truncated},
      {"8-bit index past the colour count", Kind::Bmp, WriteBmp(outOfPalette)},
      {"4-bit index past the colour count", Kind::Bmp, WriteBmp(outOfPalette4)},
      {"RLE8", Kind::Bmp, WriteBmp(rle)},
      {"OS/2 header", Kind::Bmp, os2},
      {"16-bit bit fields", Kind::Bmp, WriteBmp(Fields(Bmp(16, 2, 2, 27), 40, {0xF800, 0x07E0, 0x001F}))},
      {"masks SDL has no format for", Kind::Bmp,
       WriteBmp(Fields(Bmp(32, 2, 2, 28), 40, {0x0000FF00, 0x000000FF, 0x00FF0000}))},
      {"beyond the player's bounds", Kind::Bmp, huge},
      {"header only", Kind::Bmp, Bytes(truncated.begin(), truncated.begin() + 54)},
      {"not a BMP", Kind::Bmp, {'B', 'X', 0, 0}},
  });
  // The masks refused above are refused by the general path too.
  EXPECT_FALSE(GeneralPath(WriteBmp(Fields(Bmp(32, 2, 2, 28), 40, {0x0000FF00, 0x000000FF, 0x00FF0000})),
                           Kind::Bmp)
                   .ok);
}

// ---------------------------------------------------------------------------------------------
// TGA

struct TgaSpec {
  uint8_t type = 2, bits = 24, descriptor = 0;
  uint16_t width = 1, height = 1;
  Bytes id;
  uint8_t mapBits = 0;
  uint16_t mapStart = 0, mapLength = 0;
  Bytes map;   // entries as stored
  Bytes data;  // texels (or packets) as stored
};

Bytes WriteTga(const TgaSpec& s) {
  Bytes out = {uint8_t(s.id.size()), uint8_t(s.mapLength ? 1 : 0), s.type};
  Le(out, s.mapStart, 2);
  Le(out, s.mapLength, 2);
  out.push_back(s.mapBits);
  Le(out, 0, 4);  // origin
  Le(out, s.width, 2);
  Le(out, s.height, 2);
  out.push_back(s.bits);
  out.push_back(s.descriptor);
  out.insert(out.end(), s.id.begin(), s.id.end());
  out.insert(out.end(), s.map.begin(), s.map.end());
  out.insert(out.end(), s.data.begin(), s.data.end());
  return out;
}

// Texels of `bytesPer` bytes in runs of one to five, now and then far longer, so that an
// encoding of them has runs and literals of every length, across row ends.
Bytes RunnyTexels(uint32_t count, uint32_t bytesPer, uint32_t seed, uint32_t below = 256) {
  Noise noise{seed};
  Bytes texels;
  while (texels.size() < size_t{count} * bytesPer) {
    Bytes texel;
    for (uint32_t i = 0; i < bytesPer; ++i) texel.push_back(uint8_t(noise.Next() % below));
    const uint32_t repeat = noise.Next() % 16 == 0 ? 150 : 1 + noise.Next() % 5;
    for (uint32_t r = 0; r < repeat; ++r) texels.insert(texels.end(), texel.begin(), texel.end());
  }
  texels.resize(size_t{count} * bytesPer);
  return texels;
}

// Run-length packets of the whole texel stream, runs of up to 128 texels and literals
// between them.
Bytes RunLength(const Bytes& texels, uint32_t bytesPer) {
  const size_t count = texels.size() / bytesPer;
  auto same = [&](size_t a, size_t b) {
    return std::equal(texels.begin() + a * bytesPer, texels.begin() + (a + 1) * bytesPer, texels.begin() + b * bytesPer);
  };
  Bytes out;
  for (size_t i = 0; i < count;) {
    size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(uint8_t(0x80 | (run - 1)));
      out.insert(out.end(), texels.begin() + i * bytesPer, texels.begin() + (i + 1) * bytesPer);
    } else {
      size_t literal = 1;
      while (i + literal < count && literal < 128 && !(i + literal + 1 < count && same(i + literal, i + literal + 1)))
        ++literal;
      out.push_back(uint8_t(literal - 1));
      out.insert(out.end(), texels.begin() + i * bytesPer, texels.begin() + (i + literal) * bytesPer);
      run = literal;
    }
    i += run;
  }
  return out;
}

// The texels stored as they are or run-length packed, as the type says.
TgaSpec Texels(TgaSpec s, const Bytes& texels) {
  s.data = s.type >= 9 ? RunLength(texels, (s.bits + 7) / 8u) : texels;
  return s;
}

TgaSpec Tga(uint8_t type, uint8_t bits, uint8_t descriptor, uint16_t width, uint16_t height, uint32_t seed,
            uint32_t below = 256) {
  TgaSpec s;
  s.type = type;
  s.bits = bits;
  s.descriptor = descriptor;
  s.width = width;
  s.height = height;
  return Texels(s, RunnyTexels(uint32_t(width) * height, (bits + 7) / 8u, seed, below));
}

TgaSpec Mapped(TgaSpec s, uint8_t mapBits, uint16_t entries, uint32_t seed) {
  s.mapBits = mapBits;
  s.mapLength = entries;
  Noise noise{seed};
  for (uint32_t i = 0; i < entries * ((mapBits + 7) / 8u); ++i) s.map.push_back(noise.Byte());
  return s;
}

TEST(PictureReaders, TgaTexelsAreTheGeneralPaths) {
  std::vector<Case> cases;
  // True colour of every depth, both vertical origins, plain and run-length, the descriptor's
  // alpha bits given or not.
  for (uint8_t bits : {15, 16, 24, 32})
    for (uint8_t type : {2, 10})
      for (uint8_t descriptor : {0x00, 0x20, 0x28})
        cases.push_back({"type " + std::to_string(type) + ", " + std::to_string(bits) + " bits, descriptor " +
                             std::to_string(descriptor),
                         Kind::Tga, WriteTga(Tga(type, bits, descriptor, 13, 7, bits * 100 + type + descriptor))});
  for (uint8_t type : {1, 9}) {
    const std::string name = "type " + std::to_string(type);
    cases.push_back({name + ", 24-bit map", Kind::Tga, WriteTga(Mapped(Tga(type, 8, 0x20, 11, 6, 1, 200), 24, 200, 2))});
    cases.push_back({name + ", 16-bit map", Kind::Tga, WriteTga(Mapped(Tga(type, 8, 0x00, 9, 5, 3, 30), 16, 30, 4))});
    cases.push_back({name + ", 15-bit map", Kind::Tga, WriteTga(Mapped(Tga(type, 8, 0x00, 9, 5, 3, 30), 15, 30, 4))});
    // Entries 0 and 2 have alpha below 128: the last of them is the colour key.
    TgaSpec keyed = Mapped(Tga(type, 8, 0x20, 8, 8, 5, 64), 32, 64, 6);
    for (size_t i = 3; i < keyed.map.size(); i += 4) keyed.map[i] = uint8_t(128 + i % 128);
    keyed.map[3] = 0, keyed.map[11] = 50;
    Bytes indices = RunnyTexels(64, 1, 7, 64);
    std::copy_n(Bytes{0, 1, 2, 3}.begin(), 4, indices.begin());
    cases.push_back({name + ", 32-bit map with a key", Kind::Tga, WriteTga(Texels(keyed, indices))});
  }
  TgaSpec opaqueMap = Mapped(Tga(1, 8, 0x20, 5, 4, 8, 16), 32, 16, 9);
  for (size_t i = 3; i < opaqueMap.map.size(); i += 4) opaqueMap.map[i] = uint8_t(128 + i % 128);
  cases.push_back({"32-bit map without a key", Kind::Tga, WriteTga(opaqueMap)});
  cases.push_back({"grey", Kind::Tga, WriteTga(Tga(3, 8, 0x00, 10, 3, 9))});
  cases.push_back({"grey, run-length, top row first", Kind::Tga, WriteTga(Tga(11, 8, 0x20, 17, 9, 10))});
  // An image id and a colour map that true colour and grey files step over.
  TgaSpec skipped = Mapped(Tga(2, 24, 0x20, 4, 4, 11), 24, 5, 12);
  skipped.id = {'h', 'e', 'l', 'l', 'o'};
  cases.push_back({"image id and unused map", Kind::Tga, WriteTga(skipped)});
  cases.push_back({"grey with an unused map", Kind::Tga, WriteTga(Mapped(Tga(3, 8, 0x20, 4, 4, 13), 16, 9, 14))});
  // Every 16-bit value, the attribute bit set in half of them.
  TgaSpec all16 = Tga(2, 16, 0x20, 256, 256, 15);
  all16.data.clear();
  for (uint32_t v = 0; v < 65536; ++v) Le(all16.data, v, 2);
  cases.push_back({"every 16-bit value", Kind::Tga, WriteTga(all16)});
  ExpectSameAsGeneralPath(cases);
}

TEST(PictureReaders, TgaReaderLeavesOthersToTheGeneralPath) {
  const TgaSpec plain = Tga(2, 24, 0x00, 6, 4, 20);
  TgaSpec rightToLeft = plain, interleaved = plain, truncated = plain;
  rightToLeft.descriptor = 0x10;
  interleaved.descriptor = 0x40;
  truncated.data.pop_back();
  TgaSpec overrun = Tga(10, 24, 0x00, 6, 4, 21), literalOverrun = overrun;
  overrun.data = {0x80 | 24, 1, 2, 3};  // 25 texels of 24, across every row end
  literalOverrun.data = RunLength(RunnyTexels(22, 3, 21), 3);
  literalOverrun.data.insert(literalOverrun.data.end(), {2, 1, 2, 3, 4, 5, 6, 7, 8, 9});  // 3 texels of 2
  TgaSpec cutRle = Tga(10, 32, 0x00, 6, 4, 22);
  cutRle.data.resize(cutRle.data.size() - 2);
  TgaSpec pastMap = Mapped(Tga(1, 8, 0x00, 4, 2, 23, 8), 24, 8, 24);
  pastMap.data[5] = 8;
  TgaSpec mapStart = Mapped(Tga(1, 8, 0x00, 4, 2, 25, 8), 24, 8, 26);
  mapStart.mapStart = 2;
  TgaSpec byteMap = Mapped(Tga(1, 8, 0x00, 4, 2, 27, 8), 8, 8, 28);
  TgaSpec huge = plain, noData = plain;
  huge.width = huge.height = 20000;
  noData.data.clear();
  ExpectRefused({
      {"right to left", Kind::Tga, WriteTga(rightToLeft)},
      {"interleaved", Kind::Tga, WriteTga(interleaved)},
      {"truncated", Kind::Tga, WriteTga(truncated)},
      {"run past the image", Kind::Tga, WriteTga(overrun)},
      {"literals past the image", Kind::Tga, WriteTga(literalOverrun)},
      {"run-length data cut short", Kind::Tga, WriteTga(cutRle)},
      {"index past the map", Kind::Tga, WriteTga(pastMap)},
      {"map not starting at 0", Kind::Tga, WriteTga(mapStart)},
      {"8-bit map entries", Kind::Tga, WriteTga(byteMap)},
      {"8-bit true colour", Kind::Tga, WriteTga(Tga(2, 8, 0, 2, 2, 29))},
      {"beyond the player's bounds", Kind::Tga, WriteTga(huge)},
      {"header only", Kind::Tga, WriteTga(noData)},
  });
}

// ---------------------------------------------------------------------------------------------
// GIF

// LZW codes as an encoder makes them, the code size following the decoder's table; a clear
// code when the table fills, unless `clearWhenFull` is false (the table then stays full).
// `clears` counts the clear codes after the first.
Bytes Lzw(uint32_t minBits, const Bytes& indices, bool clearWhenFull, int* clears = nullptr) {
  Bytes packed;
  uint32_t acc = 0, held = 0;
  const uint32_t clear = 1u << minBits;
  uint32_t decoderNext = clear + 2, bits = minBits + 1;
  bool fresh = true;
  auto put = [&](uint32_t code) {
    acc |= code << held;
    for (held += bits; held >= 8; held -= 8, acc >>= 8) packed.push_back(uint8_t(acc));
    if (code == clear) {
      decoderNext = clear + 2, bits = minBits + 1, fresh = true;
    } else if (!fresh && decoderNext < 4096) {
      if (++decoderNext >= (1u << bits) && bits < 12) ++bits;
    } else {
      fresh = false;
    }
  };
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  uint32_t next = clear + 2;
  put(clear);
  if (clears) *clears = 0;
  uint32_t string = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const auto found = table.find({string, indices[i]});
    if (found != table.end()) {
      string = found->second;
      continue;
    }
    put(string);
    if (next < 4096) table[{string, indices[i]}] = next++;
    if (next == 4096 && clearWhenFull) {
      put(clear);
      table.clear();
      next = clear + 2;
      if (clears) ++*clears;
    }
    string = indices[i];
  }
  put(string);
  put(clear + 1);
  if (held > 0) packed.push_back(uint8_t(acc));
  Bytes out = {uint8_t(minBits)};
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - at);
    out.push_back(uint8_t(n));
    out.insert(out.end(), packed.begin() + at, packed.begin() + at + n);
  }
  out.push_back(0);
  return out;
}

struct GifSpec {
  const char* version = "GIF89a";
  uint16_t screenWidth = 0, screenHeight = 0;  // 0: the image's size
  uint32_t globalColours = 0, localColours = 0;  // 0: no table
  uint16_t left = 0, top = 0, width = 1, height = 1;
  bool interlaced = false;
  int transparent = -1;
  bool extensions = false;  // a comment and an application extension before the image
  uint32_t minBits = 2;
  Bytes indices;  // in the order the file gives them
  bool clearWhenFull = true;
  Bytes data;     // the LZW data with its sub-blocks; empty: encoded from `indices`
};

uint8_t TableBits(uint32_t colours) {
  uint8_t bits = 0;
  while ((2u << bits) < colours) ++bits;
  return bits;
}

Bytes WriteGif(const GifSpec& s) {
  Bytes out(s.version, s.version + 6);
  Le(out, s.screenWidth ? s.screenWidth : s.width, 2);
  Le(out, s.screenHeight ? s.screenHeight : s.height, 2);
  out.push_back(uint8_t(s.globalColours ? 0x80 | TableBits(s.globalColours) : 0));
  out.insert(out.end(), {0, 0});
  Noise noise{s.globalColours * 7 + s.localColours};
  for (uint32_t i = 0; i < s.globalColours * 3; ++i) out.push_back(noise.Byte());
  if (s.extensions) {
    out.insert(out.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 0});
    out.insert(out.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
  }
  if (s.transparent >= 0) out.insert(out.end(), {0x21, 0xF9, 4, 0x01, 0, 0, uint8_t(s.transparent), 0});
  out.push_back(0x2C);
  Le(out, s.left, 2);
  Le(out, s.top, 2);
  Le(out, s.width, 2);
  Le(out, s.height, 2);
  out.push_back(uint8_t((s.localColours ? 0x80 | TableBits(s.localColours) : 0) | (s.interlaced ? 0x40 : 0)));
  for (uint32_t i = 0; i < s.localColours * 3; ++i) out.push_back(noise.Byte());
  const Bytes data = s.data.empty() ? Lzw(s.minBits, s.indices, s.clearWhenFull) : s.data;
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0x3B);
  return out;
}

// Indices below `colours` in runs, long ones among them, so that strings of every length
// (and codes not yet in the table) come up.
Bytes GifIndices(uint32_t count, uint32_t colours, uint32_t seed) {
  return RunnyTexels(count, 1, seed, colours);
}

GifSpec Gif(uint16_t width, uint16_t height, uint32_t colours, uint32_t seed) {
  GifSpec s;
  s.width = width;
  s.height = height;
  s.globalColours = colours;
  s.minBits = std::max<uint32_t>(2, TableBits(colours) + 1);
  s.indices = GifIndices(uint32_t(width) * height, colours, seed);
  return s;
}

// Independent indices (no runs), so that the table fills and codes grow to 12 bits.
GifSpec NoiseGif(uint16_t width, uint16_t height, bool clearWhenFull) {
  GifSpec s = Gif(width, height, 256, 1);
  Noise noise{99};
  for (uint8_t& i : s.indices) i = noise.Byte();
  s.clearWhenFull = clearWhenFull;
  return s;
}

TEST(PictureReaders, GifTexelsAreTheGeneralPaths) {
  GifSpec noise = NoiseGif(120, 90, true);
  int clears = 0;
  Lzw(noise.minBits, noise.indices, true, &clears);
  ASSERT_GE(clears, 1) << "the fixture must fill the table";
  GifSpec offset = Gif(7, 5, 4, 3);
  offset.left = 3, offset.top = 2, offset.screenWidth = 4, offset.screenHeight = 30;
  GifSpec interlaced = Gif(9, 13, 16, 4);
  interlaced.interlaced = true;
  GifSpec local = Gif(6, 5, 8, 5);
  local.localColours = 32, local.minBits = 5;
  local.indices = GifIndices(30, 32, 6);
  GifSpec localInterlaced = Gif(5, 5, 4, 7);
  localInterlaced.globalColours = 0, localInterlaced.localColours = 4, localInterlaced.interlaced = true;
  GifSpec transparent = Gif(8, 6, 4, 8);
  transparent.transparent = 2, transparent.extensions = true;
  transparent.indices[0] = 2;
  // Indices past the table read as white; the transparent one here lies past it too.
  GifSpec pastTable = Gif(6, 6, 2, 9);
  pastTable.minBits = 3;
  pastTable.indices = GifIndices(36, 8, 10);
  GifSpec pastTableKeyed = pastTable;
  pastTableKeyed.transparent = 5;
  pastTableKeyed.indices[1] = 5;
  GifSpec wideCodes = Gif(5, 3, 2, 11);
  wideCodes.minBits = 8;
  GifSpec old = Gif(3, 2, 2, 12);
  old.version = "GIF87a";
  GifSpec runs = Gif(40, 9, 2, 13);
  runs.indices.assign(360, 1);  // one string growing by one index each code
  ExpectSameAsGeneralPath({
      {"two colours, odd size", Kind::Gif, WriteGif(Gif(5, 3, 2, 1))},
      {"256 colours, codes to 12 bits with a clear", Kind::Gif, WriteGif(noise)},
      {"table full without a clear", Kind::Gif, WriteGif(NoiseGif(120, 90, false))},
      {"image off the screen's corner, screen smaller", Kind::Gif, WriteGif(offset)},
      {"interlaced", Kind::Gif, WriteGif(interlaced)},
      {"local table over a global one", Kind::Gif, WriteGif(local)},
      {"local table only, interlaced, 5 rows", Kind::Gif, WriteGif(localInterlaced)},
      {"transparent index after other extensions", Kind::Gif, WriteGif(transparent)},
      {"indices past the table", Kind::Gif, WriteGif(pastTable)},
      {"transparent index past the table", Kind::Gif, WriteGif(pastTableKeyed)},
      {"8-bit codes for two colours", Kind::Gif, WriteGif(wideCodes)},
      {"GIF87a", Kind::Gif, WriteGif(old)},
      {"one long run", Kind::Gif, WriteGif(runs)},
  });
}

// LZW data of the given codes, each of `bits` bits, in one sub-block.
Bytes Codes(uint32_t minBits, const std::vector<std::pair<uint32_t, uint32_t>>& codes) {
  Bytes packed;
  uint32_t acc = 0, held = 0;
  for (auto [code, bits] : codes) {
    acc |= code << held;
    for (held += bits; held >= 8; held -= 8, acc >>= 8) packed.push_back(uint8_t(acc));
  }
  if (held > 0) packed.push_back(uint8_t(acc));
  Bytes out = {uint8_t(minBits), uint8_t(packed.size())};
  out.insert(out.end(), packed.begin(), packed.end());
  out.push_back(0);
  return out;
}

// Damage the general path shows as it can (data cut short or ended early leaves the rest at
// index 0, a short interlaced image has its first row, no colour table reads black, stray bytes
// before the image are stepped over) is read the same way; other damage fails with the reason,
// and DecodePicture does not hand any GIF to the general path.
TEST(PictureReaders, DamagedGifsReadAsTheGeneralPathShowsThemOrFail) {
  // A 2 x 2 image of 4 colours: clear is 4, end 5, the first new code 6.
  GifSpec base = Gif(2, 2, 4, 30);
  auto with = [&](const std::vector<std::pair<uint32_t, uint32_t>>& codes) {
    GifSpec s = base;
    s.data = Codes(2, codes);
    return WriteGif(s);
  };
  ASSERT_TRUE([&] {
    StraightPicture p;
    return Read(Kind::Gif, with({{4, 3}, {0, 3}, {1, 3}, {6, 3}, {5, 3}}), p);
  }()) << "the hand-made codes must be read when they are right";
  Bytes cut = WriteGif(NoiseGif(40, 30, true));
  cut.resize(cut.size() / 2);
  GifSpec shortInterlaced = Gif(7, 4, 4, 31);
  shortInterlaced.interlaced = true;
  GifSpec noTable = Gif(3, 3, 2, 32);
  noTable.globalColours = 0;
  Bytes stray = WriteGif(Gif(2, 2, 2, 34));
  stray.insert(stray.begin() + 13 + 6, 'x');
  ExpectSameAsGeneralPath({
      {"end code before the last index", Kind::Gif, with({{4, 3}, {0, 3}, {1, 3}, {5, 3}})},
      {"interlaced, under 5 rows", Kind::Gif, WriteGif(shortInterlaced)},
      {"no colour table", Kind::Gif, WriteGif(noTable)},
      {"stray byte before the image", Kind::Gif, stray},
  });

  {
    // Cut inside its data: what the whole sub-blocks hold, then index 0 (the general path read
    // one code more, partly from bytes the file does not hold).
    SCOPED_TRACE("data cut short");
    const GifSpec full = NoiseGif(40, 30, true);
    StraightPicture whole, part;
    ASSERT_TRUE(Read(Kind::Gif, WriteGif(full), whole));
    ASSERT_TRUE(Read(Kind::Gif, cut, part));
    ASSERT_EQ(part.level.bytes.size(), whole.level.bytes.size());
    size_t same = 0;
    while (same < whole.level.bytes.size() / 4 &&
           std::memcmp(&part.level.bytes[same * 4], &whole.level.bytes[same * 4], 4) == 0)
      ++same;
    EXPECT_GT(same, 100u);
    const uint8_t* index0 = cut.data() + 13;  // the first entry of the global table, B G R reversed
    for (size_t texel = same; texel < whole.level.bytes.size() / 4; ++texel) {
      const uint8_t* t = &part.level.bytes[texel * 4];
      ASSERT_TRUE(t[0] == index0[2] && t[1] == index0[1] && t[2] == index0[0] && t[3] == 255) << texel;
    }
  }

  GifSpec huge = Gif(2, 2, 2, 33);
  huge.width = huge.height = 20000;
  const Case failing[] = {
      {"code past the table", Kind::Gif, with({{4, 3}, {0, 3}, {7, 3}, {5, 3}})},
      {"end code first", Kind::Gif, with({{5, 3}})},
      {"two clears after an index", Kind::Gif, with({{4, 3}, {0, 3}, {4, 3}, {4, 3}, {1, 3}, {2, 3}, {3, 3}})},
      {"no image", Kind::Gif, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}},
  };
  StraightPicture beyond;
  EXPECT_FALSE(Read(Kind::Gif, WriteGif(huge), beyond)) << "beyond the player's bounds";
  for (const Case& c : failing) {
    SCOPED_TRACE(c.name);
    StraightPicture straight;
    EXPECT_FALSE(Read(c.kind, c.file, straight));
    Image image;
    PictureInfo info;
    std::string error;
    EXPECT_FALSE(DecodePicture(c.file.data(), c.file.size(), image, info, &error));
    EXPECT_NE(error.find("picture does not decode: the GIF"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vellumine::d3dx
