// BMP, TGA and GIF read by our own code straight into the texture's rows.
//
// Each reader takes only the files whose texels it knows to be those the general path gives
// (SDL's decoders and SDL's conversion to A8R8G8B8), rules found by decoding with them; the
// comments give the ones that are not what the formats' own definitions would suggest.
#include "platform/d3dx9/picture_straight.h"

#include <cstring>
#include <string>

namespace vellumine::d3dx {

namespace {

void PutTexel(uint8_t* to, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  to[0] = b;
  to[1] = g;
  to[2] = r;
  to[3] = a;
}

// Five-bit channels widen as SDL's conversion widens them: v * 255 / 31 rounded down (not the
// bit replication v << 3 | v >> 2).
struct Widen5 {
  uint8_t value[32];
  constexpr Widen5() : value() {
    for (uint32_t v = 0; v < 32; ++v) value[v] = uint8_t(v * 255 / 31);
  }
};
constexpr Widen5 kWiden5;

void PutRgb555(uint8_t* to, uint32_t v) {
  PutTexel(to, kWiden5.value[v & 31], kWiden5.value[(v >> 5) & 31], kWiden5.value[(v >> 10) & 31], 255);
}

// A palette as texels (B, G, R, A), indexed by the file's bytes.
using Palette = uint8_t[256][4];

// ---------------------------------------------------------------------------------------------
// BMP

// Where the channels of a 32-bit BI_BITFIELDS texel lie (byte 0 lowest), for the masks SDL
// knows a format for; any other masks fail to decode there.
struct BmpLayout {
  uint32_t red, green, blue, alpha;  // alpha 0: no alpha channel
  int r, g, b, a;                    // byte positions, a = -1 without alpha
};
constexpr BmpLayout kBmpLayouts[] = {
    {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 2, 1, 0, 3},
    {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, 3, 2, 1, 0},
    {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 1, 2, 3},
    {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF, 1, 2, 3, 0},
    {0x00FF0000, 0x0000FF00, 0x000000FF, 0, 2, 1, 0, -1},
    {0xFF000000, 0x00FF0000, 0x0000FF00, 0, 3, 2, 1, -1},
    {0x000000FF, 0x0000FF00, 0x00FF0000, 0, 0, 1, 2, -1},
    {0x0000FF00, 0x00FF0000, 0xFF000000, 0, 1, 2, 3, -1},
};

// A BMP's header, as far as the reader takes it.
struct BmpHeader {
  uint32_t width = 0, height = 0, bits = 0, compression = 0, colours = 0;
  bool topDown = false;
  const BmpLayout* layout = nullptr;  // 32-bit bit fields
  uint64_t stride = 0;
  const uint8_t* pixels = nullptr;
  bool alpha = false;
  Palette palette;
};

bool ReadBmpHeader(const uint8_t* b, size_t size, BmpHeader& h) {
  if (b == nullptr || size < 54 || b[0] != 'B' || b[1] != 'M') return false;
  const uint32_t dataOffset = Le32(b + 10), headerSize = Le32(b + 14);
  // The Windows headers; OS/2 ones and anything unusual go to the general path.
  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
    return false;
  if (size - 14 < headerSize) return false;
  const auto signedWidth = static_cast<int32_t>(Le32(b + 18));
  const auto signedHeight = static_cast<int32_t>(Le32(b + 22));
  const uint32_t bits = Le16(b + 28), compression = Le32(b + 30), coloursUsed = Le32(b + 46);
  if (signedWidth <= 0 || signedHeight == 0 || signedHeight == INT32_MIN) return false;
  h.topDown = signedHeight < 0;
  const uint32_t width = uint32_t(signedWidth);
  const uint32_t height = h.topDown ? uint32_t(-signedHeight) : uint32_t(signedHeight);
  if (!PictureWithinBounds(width, height)) return false;

  if (compression == 3) {  // BI_BITFIELDS: 32 bits only, masks after the first 40 header bytes
    if (bits != 32 || size < 66) return false;
    const uint32_t alphaMask = headerSize >= 56 ? Le32(b + 66) : 0;
    for (const BmpLayout& l : kBmpLayouts)
      if (Le32(b + 54) == l.red && Le32(b + 58) == l.green && Le32(b + 62) == l.blue && alphaMask == l.alpha)
        h.layout = &l;
    if (h.layout == nullptr) return false;
  } else if (compression != 0 ||
             (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    return false;  // RLE and other kinds go to the general path
  }

  // Palettes: `coloursUsed` entries (256 when 0, whatever the depth) of B, G, R and a byte SDL
  // ignores; an index at or past the count fails to decode there, so fails here too.
  if (bits <= 8) {
    h.colours = coloursUsed == 0 ? 256 : coloursUsed;
    if (h.colours > 256) return false;
    const uint32_t read = h.colours < (1u << bits) ? h.colours : (1u << bits);
    const size_t at = 14 + size_t{headerSize};
    if (size < at || (size - at) / 4 < read) return false;
    for (uint32_t i = 0; i < read; ++i) PutTexel(h.palette[i], b[at + 4 * i], b[at + 4 * i + 1], b[at + 4 * i + 2], 255);
  }

  h.stride = (uint64_t{width} * bits + 31) / 32 * 4;
  if (dataOffset > size || (size - dataOffset) / h.stride < height) return false;
  h.pixels = b + dataOffset;
  h.width = width;
  h.height = height;
  h.bits = bits;
  h.compression = compression;
  // 32-bit BI_RGB reads as having alpha (whether its alpha bytes count is the data's to say).
  h.alpha = (compression == 0 && bits == 32) || (h.layout != nullptr && h.layout->a >= 0);
  return true;
}

// A prediction is what the header the decoder reads says.
template <typename Header, typename Reader>
bool PredictFromHeader(Reader read, const uint8_t* b, size_t size, uint32_t& width, uint32_t& height, bool& alpha) {
  Header h;
  if (!read(b, size, h)) return false;
  width = h.width;
  height = h.height;
  alpha = h.alpha;
  return true;
}

}  // namespace

bool PredictBmpStraight(const uint8_t* b, size_t size, uint32_t& width, uint32_t& height, bool& alpha) {
  return PredictFromHeader<BmpHeader>(ReadBmpHeader, b, size, width, height, alpha);
}

bool DecodeBmpStraight(const uint8_t* b, size_t size, StraightPicture& out) {
  BmpHeader h;
  if (!ReadBmpHeader(b, size, h)) return false;
  const uint32_t width = h.width, height = h.height, bits = h.bits, compression = h.compression, colours = h.colours;
  const bool topDown = h.topDown;
  const BmpLayout* layout = h.layout;
  const uint64_t stride = h.stride;
  const uint8_t* pixels = h.pixels;
  const Palette& palette = h.palette;

  // 32-bit BI_RGB reads as having alpha, and its alpha bytes count unless every one is 0: then
  // the picture is opaque.
  bool keepAlpha = false;
  if (compression == 0 && bits == 32)
    for (uint32_t y = 0; y < height && !keepAlpha; ++y) {
      const uint8_t* row = pixels + y * stride;
      for (uint32_t x = 0; x < width; ++x)
        if (row[x * 4 + 3] != 0) {
          keepAlpha = true;
          break;
        }
    }

  if (!StartLevel(out, width, height)) return false;
  out.alpha = h.alpha;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + (topDown ? y : height - 1 - y) * stride;
    uint8_t* to = out.level.bytes.data() + size_t{y} * width * 4;
    switch (bits) {
      case 1:
      case 2:
      case 4:
      case 8: {
        const uint32_t mask = (1u << bits) - 1;
        for (uint32_t x = 0; x < width; ++x, to += 4) {
          const uint32_t bit = x * bits;
          const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
          if (index >= colours) return false;
          std::memcpy(to, palette[index], 4);
        }
        break;
      }
      case 16:
        for (uint32_t x = 0; x < width; ++x, to += 4) PutRgb555(to, Le16(row + x * 2));
        break;
      case 24: {
        // The commonest photo BMP: four texels from three words at a time.
        uint32_t x = 0;
        for (; x + 4 <= width; x += 4, to += 16, row += 12) {
          uint32_t a, b, c;
          std::memcpy(&a, row, 4);
          std::memcpy(&b, row + 4, 4);
          std::memcpy(&c, row + 8, 4);
          const uint32_t texels[4] = {0xFF000000u | (a & 0xFFFFFF), 0xFF000000u | a >> 24 | (b & 0xFFFF) << 8,
                                      0xFF000000u | b >> 16 | (c & 0xFF) << 16, 0xFF000000u | c >> 8};
          std::memcpy(to, texels, 16);
        }
        for (; x < width; ++x, to += 4, row += 3) PutTexel(to, row[0], row[1], row[2], 255);
        break;
      }
      case 32:
        if (layout != nullptr) {
          for (uint32_t x = 0; x < width; ++x, to += 4, row += 4)
            PutTexel(to, row[layout->b], row[layout->g], row[layout->r], layout->a >= 0 ? row[layout->a] : 255);
        } else {
          for (uint32_t x = 0; x < width; ++x, to += 4, row += 4)
            PutTexel(to, row[0], row[1], row[2], keepAlpha ? row[3] : 255);
        }
        break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TGA

namespace {

// A TGA's header and colour map, as far as the reader takes them.
struct TgaHeader {
  uint32_t width = 0, height = 0, bpp = 0, colours = 0, descriptor = 0;
  bool rle = false, alpha = false;
  size_t at = 0;  // the first byte of the picture's data
  Palette palette;
};

bool ReadTgaHeader(const uint8_t* b, size_t size, TgaHeader& h) {
  if (b == nullptr || size < 18) return false;
  const uint32_t idLength = b[0], mapType = b[1], type = b[2], mapStart = Le16(b + 3), mapLength = Le16(b + 5),
                 mapBits = b[7], width = Le16(b + 12), height = Le16(b + 14), bits = b[16],
                 descriptor = b[17];
  // Interleaved rows and right-to-left origins do not decode in the general path.
  if (mapType > 1 || (descriptor & 0xD0) != 0) return false;
  const bool rle = type >= 9;
  const uint32_t kind = rle ? type - 8 : type;  // 1 colour-mapped, 2 true colour, 3 grey
  if (kind == 1) {
    // The general path ignores the first-entry field and reads 8-bit entries as white: those
    // files, and maps it would cut, are left to it.
    if (mapType != 1 || bits != 8 || mapLength == 0 || mapLength > 256 || mapStart != 0 ||
        (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32))
      return false;
  } else if (kind == 2) {
    if (bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
  } else if (kind == 3) {
    if (bits != 8) return false;
  } else {
    return false;
  }
  if (!PictureWithinBounds(width, height)) return false;

  size_t at = 18 + size_t{idLength};
  const size_t mapBytes = mapType == 1 ? size_t{mapLength} * ((mapBits + 7) / 8) : 0;
  if (at > size || size - at < mapBytes) return false;

  // Colour-mapped entries: 16-bit ones widen by a shift alone; a 32-bit entry whose alpha is
  // below 128 is the colour key (the last such one), which reads as alpha 0.
  h.alpha = bits == 32;
  if (kind == 1) {
    int key = -1;
    for (uint32_t i = 0; i < mapLength; ++i) {
      if (mapBits <= 16) {
        const uint32_t c = Le16(b + at + 2 * i);
        PutTexel(h.palette[i], uint8_t(c << 3), (c >> 2) & 0xF8, (c >> 7) & 0xF8, 255);
      } else {
        const uint8_t* e = b + at + i * (mapBits / 8);
        PutTexel(h.palette[i], e[0], e[1], e[2], 255);
        if (mapBits == 32 && e[3] < 128) key = int(i);
      }
    }
    if (key >= 0) h.palette[key][3] = 0;
    h.alpha = key >= 0;
  } else if (kind == 3) {
    for (uint32_t i = 0; i < 256; ++i) PutTexel(h.palette[i], uint8_t(i), uint8_t(i), uint8_t(i), 255);
  }
  at += mapBytes;

  const uint32_t bpp = (bits + 7) / 8;
  const uint64_t pixels = uint64_t{width} * height;
  // Enough data for the picture, before allocating it: every packet of a run-length file
  // covers at most 128 texels.
  const uint64_t least = rle ? (pixels + 127) / 128 * (1 + bpp) : pixels * bpp;
  if (size - at < least) return false;
  h.width = width;
  h.height = height;
  h.bpp = bpp;
  h.colours = kind == 1 ? mapLength : 256;
  h.descriptor = descriptor;
  h.rle = rle;
  h.at = at;
  return true;
}

}  // namespace

bool PredictTgaStraight(const uint8_t* b, size_t size, uint32_t& width, uint32_t& height, bool& alpha) {
  return PredictFromHeader<TgaHeader>(ReadTgaHeader, b, size, width, height, alpha);
}

bool DecodeTgaStraight(const uint8_t* b, size_t size, StraightPicture& out) {
  TgaHeader h;
  if (!ReadTgaHeader(b, size, h)) return false;
  const uint32_t width = h.width, height = h.height, bpp = h.bpp, descriptor = h.descriptor, colours = h.colours;
  const bool rle = h.rle;
  const Palette& palette = h.palette;
  size_t at = h.at;
  if (!StartLevel(out, width, height)) return false;
  out.alpha = h.alpha;

  auto put = [&](uint8_t* to, const uint8_t* p) {
    switch (bpp) {
      case 1:
        if (*p >= colours) return false;  // the general path's texels there are not ours to guess
        std::memcpy(to, palette[*p], 4);
        break;
      case 2: PutRgb555(to, Le16(p)); break;
      case 3: PutTexel(to, p[0], p[1], p[2], 255); break;
      default: PutTexel(to, p[0], p[1], p[2], p[3]); break;
    }
    return true;
  };

  const bool topFirst = (descriptor & 0x20) != 0;
  const size_t rowBytes = size_t{width} * 4;
  // Packets run across row ends; one that runs past the last texel, or data that ends early,
  // are left to the general path.
  uint32_t count = 0;          // texels left in the current packet
  bool repeat = false;         // a run of one texel rather than literal texels
  const uint8_t* value = nullptr;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* to = out.level.bytes.data() + (topFirst ? y : height - 1 - y) * rowBytes;
    if (!rle) {
      for (uint32_t x = 0; x < width; ++x, to += 4, at += bpp)
        if (!put(to, b + at)) return false;
      continue;
    }
    for (uint32_t x = 0; x < width; ++x, to += 4) {
      if (count == 0) {
        if (at >= size) return false;
        const uint8_t head = b[at++];
        repeat = (head & 0x80) != 0;
        count = (head & 0x7F) + 1u;
        const size_t need = repeat ? bpp : size_t{count} * bpp;
        if (size - at < need) return false;
        value = b + at;
        if (repeat) at += bpp;
      }
      if (!put(to, value)) return false;
      if (!repeat) {
        value += bpp;
        at += bpp;
      }
      --count;
    }
  }
  return count == 0;
}

// ---------------------------------------------------------------------------------------------
// GIF

namespace {

// The LZW codes of a GIF image, read from its sub-blocks least significant bit first. The data
// ends at an empty sub-block or at one the file does not hold whole.
class GifCodes {
 public:
  GifCodes(const uint8_t* bytes, size_t size, size_t at) : bytes_(bytes), size_(size), at_(at) {}

  // The next code of `bits` bits, or -1 when the data ends first.
  int Next(uint32_t bits) {
    while (held_ < bits) {
      if (!NextBlock()) return -1;
      acc_ |= uint32_t{bytes_[at_++]} << held_;
      held_ += 8;
      --blockLeft_;
    }
    const int code = int(acc_ & ((1u << bits) - 1));
    acc_ >>= bits;
    held_ -= bits;
    return code;
  }

 private:
  // True when a byte of data is left to read, starting the next sub-block when this one is
  // used up; an empty sub-block, or one the file does not hold whole, ends the data.
  bool NextBlock() {
    if (blockLeft_ > 0) return true;
    if (ended_ || at_ >= size_) return false;
    blockLeft_ = bytes_[at_++];
    if (blockLeft_ == 0 || size_ - at_ < blockLeft_) {
      ended_ = true;
      blockLeft_ = 0;
      return false;
    }
    return true;
  }

  const uint8_t* bytes_;
  size_t size_, at_;
  uint32_t blockLeft_ = 0, acc_ = 0, held_ = 0;
  bool ended_ = false;
};

// Where the decoded indices go: rows in order, or in the four passes of an interlaced image.
class GifRows {
 public:
  GifRows(StraightPicture& out, const Palette& palette, bool interlaced)
      : palette_(palette), base_(out.level.bytes.data()), width_(out.level.width),
        height_(out.level.height), interlaced_(interlaced), to_(base_) {}

  bool Done() const { return done_; }

  void Put(uint8_t index) {
    std::memcpy(to_, palette_[index], 4);
    to_ += 4;
    if (++x_ < width_) return;
    x_ = 0;
    if (!interlaced_) {
      done_ = ++y_ == height_;
    } else {
      // A pass whose first row lies below the picture ends the image, as in the general path:
      // an interlaced image under five rows has only its first row decoded.
      static constexpr uint32_t kStep[4] = {8, 8, 4, 2}, kStart[4] = {0, 4, 2, 1};
      y_ += kStep[pass_];
      if (y_ >= height_) {
        done_ = ++pass_ == 4;
        if (!done_) y_ = kStart[pass_];
        done_ = done_ || y_ >= height_;
      }
    }
    if (!done_) to_ = base_ + size_t{y_} * width_ * 4;
  }

  // The texels the data did not reach read as index 0, as in the general path, whose picture
  // starts out as zeros: the rest in decoding order, then the rows a short interlaced image
  // never visits.
  void FillRest() {
    while (!done_) Put(0);
    if (interlaced_ && height_ < 5)
      for (uint32_t y = 1; y < height_; ++y)
        for (uint32_t x = 0; x < width_; ++x) std::memcpy(base_ + (size_t{y} * width_ + x) * 4, palette_[0], 4);
  }

 private:
  const Palette& palette_;
  uint8_t* base_;
  uint32_t width_, height_;
  bool interlaced_;
  uint8_t* to_;
  uint32_t x_ = 0, y_ = 0, pass_ = 0;
  bool done_ = false;
};

// Steps over an extension's sub-blocks up to its empty one; false when the file ends first.
bool SkipSubBlocks(const uint8_t* b, size_t size, size_t& at) {
  for (;;) {
    if (at >= size) return false;
    const size_t n = b[at++];
    if (n == 0) return true;
    if (size - at < n) return false;
    at += n;
  }
}

}  // namespace

namespace {

// A GIF up to its first image's LZW data, as far as the reader takes it.
struct GifImage {
  uint32_t width = 0, height = 0, minBits = 0;
  bool interlaced = false;
  int transparent = -1;
  bool alpha = false;
  size_t at = 0;  // the first sub-block of the LZW data
  Palette palette;
};

// A GIF up to its first image descriptor, read as the decoder reads it.
struct GifStart {
  const uint8_t* globalTable = nullptr;  // null: entries read as black
  uint32_t globalColours = 0;
  int transparent = -1;
  size_t at = 0;  // the image descriptor, after its separator: at least its 9 bytes follow
};

bool Refuse(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

bool FindGifImage(const uint8_t* b, size_t size, GifStart& s, std::string* why) {
  if (b == nullptr || size < 13 ||
      (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0))
    return Refuse(why, "not a GIF");
  size_t at = 13;
  // The table's size is read even without a table, whose entries then read as black.
  s.globalColours = 2u << (b[10] & 7);
  if (b[10] & 0x80) {
    if (size - at < s.globalColours * 3) return Refuse(why, "the GIF ends in its colour table");
    s.globalTable = b + at;
    at += s.globalColours * 3;
  }
  // Up to the first image: extensions, of which a graphic control extension may name a
  // transparent index (the last one that does counts), and stray bytes, which are stepped over.
  for (;;) {
    if (at >= size) return Refuse(why, "the GIF ends before its image");
    const uint8_t c = b[at++];
    if (c == 0x2C) break;
    if (c == 0x3B) return Refuse(why, "the GIF has no image");
    if (c != 0x21) continue;
    if (at >= size) return Refuse(why, "the GIF ends before its image");
    const uint8_t label = b[at++];
    if (label == 0xF9) {
      if (size - at < 5 || b[at] != 4) return Refuse(why, "the GIF's graphic control extension is damaged");
      if (b[at + 1] & 1) s.transparent = b[at + 4];
      at += 5;
    }
    if (!SkipSubBlocks(b, size, at)) return Refuse(why, "the GIF ends before its image");
  }
  if (size - at < 9) return Refuse(why, "the GIF ends in its image descriptor");
  s.at = at;
  return true;
}

// False, with the reason, for a GIF the reader cannot take; the general path does not decode
// GIFs (SDL_image's decoder frees memory it never allocated on some damaged ones).
bool ReadGifImage(const uint8_t* b, size_t size, GifImage& g, std::string* why) {
  GifStart start;
  if (!FindGifImage(b, size, start, why)) return false;
  // The image descriptor. The surface is the image's own size wherever it lies on the screen.
  size_t at = start.at;
  const uint32_t width = Le16(b + at + 4), height = Le16(b + at + 6), flags = b[at + 8];
  const int transparent = start.transparent;
  at += 9;
  const uint8_t* table = start.globalTable;
  uint32_t colours = start.globalColours;
  if (flags & 0x80) {
    colours = 2u << (flags & 7);
    if (size - at < colours * 3) return Refuse(why, "the GIF ends in its colour table");
    table = b + at;
    at += colours * 3;
  }
  if (!PictureWithinBounds(width, height)) return Refuse(why, "the GIF's image size is beyond the player's bounds");
  // Entries past a colour table read as opaque white, as in the general path's palette.
  std::memset(g.palette, 255, sizeof g.palette);
  for (uint32_t i = 0; i < colours; ++i)
    PutTexel(g.palette[i], table ? table[3 * i + 2] : 0, table ? table[3 * i + 1] : 0, table ? table[3 * i] : 0, 255);
  if (transparent >= 0) g.palette[transparent][3] = 0;

  if (at >= size) return Refuse(why, "the GIF ends before its image data");
  const uint32_t minBits = b[at++];
  if (minBits < 2 || minBits > 8) return Refuse(why, "the GIF's code size is not one of 2 to 8 bits");
  g.width = width;
  g.height = height;
  g.minBits = minBits;
  g.interlaced = (flags & 0x40) != 0;
  g.transparent = transparent;
  g.alpha = transparent >= 0;
  g.at = at;
  return true;
}

}  // namespace

bool GifImageSize(const uint8_t* b, size_t size, uint32_t& width, uint32_t& height) {
  GifStart start;
  if (!FindGifImage(b, size, start, nullptr)) return false;
  width = Le16(b + start.at + 4);
  height = Le16(b + start.at + 6);
  return true;
}

bool PredictGifStraight(const uint8_t* b, size_t size, uint32_t& width, uint32_t& height, bool& alpha) {
  return PredictFromHeader<GifImage>([](const uint8_t* bytes, size_t n, GifImage& g) { return ReadGifImage(bytes, n, g, nullptr); },
                                     b, size, width, height, alpha);
}

bool DecodeGifStraight(const uint8_t* b, size_t size, StraightPicture& out) {
  GifImage g;
  if (!ReadGifImage(b, size, g, &out.error)) return false;
  auto damaged = [&out] {
    out.error = "the GIF's image data is damaged";
    return false;
  };
  if (!StartLevel(out, g.width, g.height)) return false;
  out.alpha = g.alpha;

  GifCodes codes(b, size, g.at);
  GifRows rows(out, g.palette, g.interlaced);
  const uint32_t minBits = g.minBits;
  const int clear = 1 << minBits, end = clear + 1;
  uint16_t prefix[4096];
  uint8_t suffix[4096];
  uint8_t string[4096];
  for (int i = 0; i < clear; ++i) suffix[i] = uint8_t(i);
  uint32_t bits = minBits + 1;
  int next = clear + 2, previous = -1;
  uint8_t first = 0;  // the first index of the previous code's string
  bool started = false;
  while (!rows.Done()) {
    const int code = codes.Next(bits);
    if (code < 0 || code == end) {
      // Data that ends early leaves the rest at index 0, as the general path did: a GIF cut
      // short shows what its whole sub-blocks hold. (That path also read one code from the
      // bytes of a sub-block cut short, or from whatever its buffer held before.)
      if (!started) return damaged();
      break;
    }
    if (code == clear) {
      // Clear codes before the first index are stepped over; a second one after data is
      // something the general path reads as an index: damaged.
      if (started && previous < 0) return damaged();
      bits = minBits + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (previous < 0) {
      // The first code after a clear stands for itself; anything else there is damage.
      if (code > clear) return damaged();
      started = true;
      first = uint8_t(code);
      previous = code;
      rows.Put(first);
      continue;
    }
    if (code > next) return damaged();
    // The code's string, last index first; a code not yet in the table is the previous
    // string and its own first index.
    int length = 0, walk = code;
    if (code == next) {
      string[length++] = first;
      walk = previous;
    }
    while (walk > end) {
      if (length >= 4095) return damaged();
      string[length++] = suffix[walk];
      walk = prefix[walk];
    }
    if (walk >= clear) return damaged();
    first = uint8_t(walk);
    string[length++] = first;
    while (length > 0 && !rows.Done()) rows.Put(string[--length]);
    if (next < 4096) {
      prefix[next] = uint16_t(previous);
      suffix[next] = first;
      if (++next >= (1 << bits) && bits < 12) ++bits;
    }
    previous = code;
  }
  rows.FillRest();
  return true;
}

}  // namespace vellumine::d3dx
