/*
 * Computes the storage sizes of pixel formats, converts pictures to A8R8G8B8 and scales the
 * result. Conversion takes each texel or DXT block to 0xAARRGGBB words and stores those as B, G,
 * R, A bytes. The two scaling functions expect that four-byte layout and filter the four channels
 * alike, alpha included. Nothing is shared between calls, and each result is a newly built,
 * tightly packed level or image.
 */
#include "platform/d3dx9/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace vellumine::d3dx {

bool IsBlockCompressed(PixelFormat format) {
  return format == PixelFormat::DXT1 || format == PixelFormat::DXT3 ||
         format == PixelFormat::DXT5;
}

// Unknown yields 0, so the row and level sizes derived from it are 0 as well.
uint32_t FormatUnitBytes(PixelFormat format) {
  switch (format) {
    case PixelFormat::A8R8G8B8:
    case PixelFormat::X8R8G8B8:
    case PixelFormat::A8B8G8R8:
    case PixelFormat::X8B8G8R8:
    case PixelFormat::V16U16: return 4;
    case PixelFormat::R8G8B8: return 3;
    case PixelFormat::R5G6B5:
    case PixelFormat::X1R5G5B5:
    case PixelFormat::A1R5G5B5:
    case PixelFormat::A4R4G4B4:
    case PixelFormat::A8L8:
    case PixelFormat::V8U8: return 2;
    case PixelFormat::A8:
    case PixelFormat::L8: return 1;
    case PixelFormat::DXT1: return 8;
    case PixelFormat::DXT3:
    case PixelFormat::DXT5: return 16;
    case PixelFormat::Unknown: break;
  }
  return 0;
}

uint32_t RowBytes(PixelFormat format, uint32_t width) {
  // A partly covered block is stored whole: a DXT1 row 5 texels wide takes (5 + 3) / 4 = 2 blocks,
  // or 16 bytes. The minimum of one block matters only for width 0.
  if (IsBlockCompressed(format)) return std::max(1u, (width + 3) / 4) * FormatUnitBytes(format);
  return width * FormatUnitBytes(format);
}

size_t LevelBytes(PixelFormat format, uint32_t width, uint32_t height) {
  // Compressed levels count rows of blocks, so a 5x5 DXT5 level is 2 rows of 32 bytes, 64 in all.
  // Holding the count as size_t makes the product below size_t too.
  const size_t rows = IsBlockCompressed(format) ? std::max(1u, (height + 3) / 4) : height;
  return rows * RowBytes(format, width);
}

const char* FormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::A8R8G8B8: return "A8R8G8B8";
    case PixelFormat::X8R8G8B8: return "X8R8G8B8";
    case PixelFormat::R8G8B8: return "R8G8B8";
    case PixelFormat::A8B8G8R8: return "A8B8G8R8";
    case PixelFormat::X8B8G8R8: return "X8B8G8R8";
    case PixelFormat::R5G6B5: return "R5G6B5";
    case PixelFormat::X1R5G5B5: return "X1R5G5B5";
    case PixelFormat::A1R5G5B5: return "A1R5G5B5";
    case PixelFormat::A4R4G4B4: return "A4R4G4B4";
    case PixelFormat::A8: return "A8";
    case PixelFormat::L8: return "L8";
    case PixelFormat::A8L8: return "A8L8";
    case PixelFormat::V8U8: return "V8U8";
    case PixelFormat::V16U16: return "V16U16";
    case PixelFormat::DXT1: return "DXT1";
    case PixelFormat::DXT3: return "DXT3";
    case PixelFormat::DXT5: return "DXT5";
    case PixelFormat::Unknown: break;
  }
  return "unknown";
}

// ---------------------------------------------------------------------------------------
// DXT blocks

namespace {

// The parts must already lie in 0 to 255; nothing is masked, so a larger one would spill into its
// neighbour.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Widens the 5- and 6-bit fields by repeating their top bits, so 0 and full scale stay exact.
void Expand565(uint16_t c, uint32_t rgb[3]) {
  // For example, red 31 becomes 248 | 7 = 255 and red 16 becomes 128 | 4 = 132.
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  rgb[0] = (r << 3) | (r >> 2);
  rgb[1] = (g << 2) | (g >> 4);
  rgb[2] = (b << 3) | (b >> 2);
}

// Builds the little-endian value byte by byte, so neither the host's byte order nor the pointer's
// alignment matters.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The colour half shared by all three formats. DXT3 and DXT5 always use four colours.
void DecodeColourBlock(const uint8_t* block, bool allowTransparent, uint32_t out[16]) {
  const uint16_t c0 = Read16(block), c1 = Read16(block + 2);
  uint32_t e0[3], e1[3];
  Expand565(c0, e0);
  Expand565(c1, e1);
  uint32_t palette[4];
  palette[0] = Argb(255, e0[0], e0[1], e0[2]);
  palette[1] = Argb(255, e1[0], e1[1], e1[2]);
  // In DXT1 the order of the two stored colours selects the mode: the first one larger means four
  // opaque colours, otherwise three and a transparent entry. The comparison uses the raw 565
  // words, not the widened colours.
  if (c0 > c1 || !allowTransparent) {
    uint32_t p2[3], p3[3];
    for (int i = 0; i < 3; ++i) {
      // The added 1 rounds the thirds to nearest: endpoints 255 and 0 give 511 / 3 = 170 here and
      // 256 / 3 = 85 for the other entry.
      p2[i] = (2 * e0[i] + e1[i] + 1) / 3;
      p3[i] = (e0[i] + 2 * e1[i] + 1) / 3;
    }
    palette[2] = Argb(255, p2[0], p2[1], p2[2]);
    palette[3] = Argb(255, p3[0], p3[1], p3[2]);
  } else {
    palette[2] = Argb(255, (e0[0] + e1[0] + 1) / 2, (e0[1] + e1[1] + 1) / 2,
                      (e0[2] + e1[2] + 1) / 2);
    palette[3] = 0;  // transparent black
  }
  for (int i = 0; i < 16; ++i) {
    // Each index byte covers one row, with the leftmost texel in the lowest bits. Texel 6 is in
    // row 1, column 2, so it comes from byte 5, shifted by 4.
    const uint32_t index = (block[4 + i / 4] >> (2 * (i % 4))) & 3;
    out[i] = palette[index];
  }
}

}  // namespace

void DecodeDxt1Block(const uint8_t* block, uint32_t out[16]) {
  DecodeColourBlock(block, true, out);
}

void DecodeDxt3Block(const uint8_t* block, uint32_t out[16]) {
  // The colours sit in the second 8 bytes, after the alpha. They are decoded first because this
  // call writes whole words, and the loop then replaces their alpha of 255.
  DecodeColourBlock(block + 8, false, out);
  for (int i = 0; i < 16; ++i) {
    // Two alphas share a byte, low half first: texel 3 is the high half of byte 1. Multiplying by
    // 17 spreads 0 to 15 over 0 to 255, so 8 becomes 136.
    const uint32_t a4 = (block[i / 2] >> (4 * (i % 2))) & 15;
    out[i] = (out[i] & 0x00FFFFFFu) | ((a4 * 17) << 24);
  }
}

void DecodeDxt5Block(const uint8_t* block, uint32_t out[16]) {
  DecodeColourBlock(block + 8, false, out);
  const uint32_t a0 = block[0], a1 = block[1];
  uint32_t alpha[8] = {a0, a1};
  // The order of the endpoints selects the mode here too. With 255 and 0 there are six steps
  // between them, from 1533 / 7 = 219 down to 258 / 7 = 36. Otherwise there are four steps, and
  // the last two entries are fixed at 0 and 255.
  if (a0 > a1) {
    for (uint32_t i = 2; i < 8; ++i) alpha[i] = ((8 - i) * a0 + (i - 1) * a1 + 3) / 7;
  } else {
    for (uint32_t i = 2; i < 6; ++i) alpha[i] = ((6 - i) * a0 + (i - 1) * a1 + 2) / 5;
    alpha[6] = 0;
    alpha[7] = 255;
  }
  // The sixteen 3-bit indices are joined into one 48-bit number because some cross a byte
  // boundary: texel 2 uses bits 6 to 8.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) {
    const uint32_t index = (bits >> (3 * i)) & 7;
    out[i] = (out[i] & 0x00FFFFFFu) | (alpha[index] << 24);
  }
}

// ---------------------------------------------------------------------------------------
// Conversion to A8R8G8B8

namespace {

// Rounds to the nearest 8-bit value, which can differ from the bit repetition in Expand565: a
// 5-bit 3 gives 780 / 31 = 25 here but 24 there.
uint32_t Scale(uint32_t value, uint32_t bits) {
  const uint32_t max = (1u << bits) - 1;
  return (value * 255 + max / 2) / max;
}

void StoreArgb(uint8_t* p, uint32_t argb) {
  p[0] = argb & 0xFF;
  p[1] = (argb >> 8) & 0xFF;
  p[2] = (argb >> 16) & 0xFF;
  p[3] = argb >> 24;
}

bool ReadTexel(PixelFormat format, const uint8_t* p, uint32_t& argb) {
  // One-byte formats must not touch p[1], which for the last texel of a level lies past the end of
  // its data.
  const uint32_t v16 = p[0] | (format == PixelFormat::A8 || format == PixelFormat::L8 ? 0 : p[1] << 8);
  switch (format) {
    case PixelFormat::A8R8G8B8: argb = Argb(p[3], p[2], p[1], p[0]); return true;
    case PixelFormat::X8R8G8B8: argb = Argb(255, p[2], p[1], p[0]); return true;
    case PixelFormat::R8G8B8: argb = Argb(255, p[2], p[1], p[0]); return true;
    case PixelFormat::A8B8G8R8: argb = Argb(p[3], p[0], p[1], p[2]); return true;
    case PixelFormat::X8B8G8R8: argb = Argb(255, p[0], p[1], p[2]); return true;
    case PixelFormat::R5G6B5: {
      uint32_t rgb[3];
      Expand565(static_cast<uint16_t>(v16), rgb);
      argb = Argb(255, rgb[0], rgb[1], rgb[2]);
      return true;
    }
    case PixelFormat::X1R5G5B5:
    case PixelFormat::A1R5G5B5: {
      // X1R5G5B5 ignores its top bit and is opaque; A1R5G5B5 turns that bit into alpha 0 or 255.
      const uint32_t a = format == PixelFormat::X1R5G5B5 || (v16 & 0x8000) ? 255 : 0;
      argb = Argb(a, Scale((v16 >> 10) & 31, 5), Scale((v16 >> 5) & 31, 5), Scale(v16 & 31, 5));
      return true;
    }
    case PixelFormat::A4R4G4B4:
      argb = Argb(((v16 >> 12) & 15) * 17, ((v16 >> 8) & 15) * 17, ((v16 >> 4) & 15) * 17,
                  (v16 & 15) * 17);
      return true;
    case PixelFormat::A8: argb = Argb(p[0], 0, 0, 0); return true;
    case PixelFormat::L8: argb = Argb(255, p[0], p[0], p[0]); return true;
    case PixelFormat::A8L8: argb = Argb(p[1], p[0], p[0], p[0]); return true;
    // The signed formats end here with argb left untouched.
    default: return false;
  }
}

}  // namespace

// The result is built apart and moved to out only at the end, so a failure leaves out as it was,
// and in and out may be the same object. An image without levels succeeds and gives an empty one.
bool ConvertToA8R8G8B8(const Image& in, Image& out) {
  Image result;
  result.format = PixelFormat::A8R8G8B8;
  for (const ImageLevel& level : in.levels) {
    ImageLevel converted;
    converted.width = level.width;
    converted.height = level.height;
    converted.bytes.resize(size_t{level.width} * level.height * 4);
    // Levels shorter than their size demands are refused before their bytes are read; surplus
    // bytes are ignored.
    if (level.bytes.size() < LevelBytes(in.format, level.width, level.height)) return false;
    if (IsBlockCompressed(in.format)) {
      const uint32_t blocksWide = std::max(1u, (level.width + 3) / 4);
      const uint32_t blocksHigh = std::max(1u, (level.height + 3) / 4);
      const uint32_t unit = FormatUnitBytes(in.format);
      uint32_t texels[16];
      for (uint32_t by = 0; by < blocksHigh; ++by) {
        for (uint32_t bx = 0; bx < blocksWide; ++bx) {
          const uint8_t* block = level.bytes.data() + (size_t{by} * blocksWide + bx) * unit;
          if (in.format == PixelFormat::DXT1) DecodeDxt1Block(block, texels);
          else if (in.format == PixelFormat::DXT3) DecodeDxt3Block(block, texels);
          else DecodeDxt5Block(block, texels);
          for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
            // Blocks on the right and bottom edges can reach past the picture. A 5x5 level decodes
            // to 8x8 texels, and the surplus ones are dropped here.
            if (x < level.width && y < level.height)
              StoreArgb(converted.bytes.data() + (size_t{y} * level.width + x) * 4, texels[i]);
          }
        }
      }
    } else {
      const uint32_t unit = FormatUnitBytes(in.format);
      const size_t count = size_t{level.width} * level.height;
      for (size_t i = 0; i < count; ++i) {
        uint32_t argb = 0;
        if (!ReadTexel(in.format, level.bytes.data() + i * unit, argb)) return false;
        StoreArgb(converted.bytes.data() + i * 4, argb);
      }
    }
    result.levels.push_back(std::move(converted));
  }
  out = std::move(result);
  return true;
}

// Needs a level at least one texel wide and high, because the edge limits subtract 1 from unsigned
// sizes.
ImageLevel HalveA8R8G8B8(const ImageLevel& level) {
  ImageLevel half;
  half.width = std::max(1u, level.width / 2);
  half.height = std::max(1u, level.height / 2);
  half.bytes.resize(size_t{half.width} * half.height * 4);
  for (uint32_t y = 0; y < half.height; ++y) {
    for (uint32_t x = 0; x < half.width; ++x) {
      // The limits matter when a side is 1: both samples then take the same texel. For an odd side
      // the last column or row is not used, so width 5 becomes 2 from columns 0 to 3.
      const uint32_t x0 = std::min(2 * x, level.width - 1), x1 = std::min(2 * x + 1, level.width - 1);
      const uint32_t y0 = std::min(2 * y, level.height - 1), y1 = std::min(2 * y + 1, level.height - 1);
      for (int c = 0; c < 4; ++c) {
        const auto at = [&](uint32_t sx, uint32_t sy) {
          return uint32_t{level.bytes[(size_t{sy} * level.width + sx) * 4 + c]};
        };
        half.bytes[(size_t{y} * half.width + x) * 4 + c] =
            static_cast<uint8_t>((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
      }
    }
  }
  return half;
}

namespace {

// Tent weights of every source texel for each destination texel along one axis.
struct Tap {
  // Already limited to the picture, so the same texel can appear in several taps at an edge.
  uint32_t source;
  float weight;
};

std::vector<std::vector<Tap>> TentTaps(uint32_t sourceSize, uint32_t destSize) {
  std::vector<std::vector<Tap>> taps(destSize);
  const float ratio = static_cast<float>(sourceSize) / static_cast<float>(destSize);
  // When enlarging, the radius of 1 gives linear interpolation between neighbours. When shrinking,
  // it widens with the ratio so that source texels between output positions still contribute.
  const float radius = std::max(1.0f, ratio);
  for (uint32_t d = 0; d < destSize; ++d) {
    // Positions are matched at texel centres. Going from 4 to 2, output 0 is centred on 0.5 with
    // radius 2, so it takes source texels -1 to 2 with weights 0.25, 0.75, 0.75 and 0.25.
    const float centre = (static_cast<float>(d) + 0.5f) * ratio - 0.5f;
    const int first = static_cast<int>(std::floor(centre - radius)) + 1;
    const int last = static_cast<int>(std::ceil(centre + radius)) - 1;
    float total = 0;
    for (int s = first; s <= last; ++s) {
      const float w = 1.0f - std::fabs(static_cast<float>(s) - centre) / radius;
      if (w <= 0) continue;
      // Positions outside the picture repeat its edge texel, so in that example -1 becomes a
      // second tap on texel 0.
      const uint32_t clamped = static_cast<uint32_t>(std::clamp(s, 0, static_cast<int>(sourceSize) - 1));
      taps[d].push_back({clamped, w});
      total += w;
    }
    // Makes the weights sum to 1, which keeps flat areas at their brightness: the example's total
    // of 2 turns 0.75 into 0.375.
    for (Tap& t : taps[d]) t.weight /= total;
  }
  return taps;
}

}  // namespace

// Filters in two passes, across each needed source row and then down between those rows. The
// intermediate values stay floats, so rounding happens once, at the output.
ImageLevel ResampleA8R8G8B8(const ImageLevel& level, uint32_t width, uint32_t height) {
  ImageLevel out;
  out.width = width;
  out.height = height;
  out.bytes.resize(size_t{width} * height * 4);
  // With a zero size on either side there is nothing to filter, and the output keeps its
  // zero-filled bytes, if it has any.
  if (level.width == 0 || level.height == 0 || width == 0 || height == 0) return out;
  const auto xTaps = TentTaps(level.width, width);
  const auto yTaps = TentTaps(level.height, height);
  // Source rows resampled across, kept only while an output row still needs them: a large
  // picture is never held a second time as floats.
  std::map<uint32_t, std::vector<float>> rows;
  // Returns a cached row or computes it. The references stay valid while more rows are added
  // because std::map does not move its elements; the pointers gathered below depend on that.
  const auto across = [&](uint32_t y) -> const std::vector<float>& {
    auto found = rows.find(y);
    if (found != rows.end()) return found->second;
    std::vector<float>& row = rows[y];
    row.resize(size_t{width} * 4);
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) {
        float sum = 0;
        for (const Tap& t : xTaps[x]) sum += t.weight * level.bytes[(size_t{y} * level.width + t.source) * 4 + c];
        row[size_t{x} * 4 + c] = sum;
      }
    return row;
  };
  std::vector<const std::vector<float>*> taps;
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t lowest = yTaps[y].empty() ? 0 : yTaps[y].front().source;
    for (const Tap& t : yTaps[y]) lowest = std::min(lowest, t.source);
    // The lowest source row needed does not decrease from one output row to the next, so earlier
    // rows can go. This must come before the pointers are collected. Shrinking 1000 rows to 100
    // keeps about 20 at a time.
    rows.erase(rows.begin(), rows.lower_bound(lowest));
    taps.clear();
    // One pointer per tap, in the same order, so index i below pairs each row with its own weight.
    for (const Tap& t : yTaps[y]) taps.push_back(&across(t.source));
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) {
        float sum = 0;
        for (size_t i = 0; i < taps.size(); ++i) sum += yTaps[y][i].weight * (*taps[i])[size_t{x} * 4 + c];
        // The clamp catches float sums that stray slightly outside the byte range. Its limits are
        // long because std::lround returns long.
        out.bytes[(size_t{y} * width + x) * 4 + c] =
            static_cast<uint8_t>(std::clamp(std::lround(sum), 0l, 255l));
      }
  }
  return out;
}

}  // namespace vellumine::d3dx
