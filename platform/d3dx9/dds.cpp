/*
 * Converts between DDS bytes and an Image holding one byte block per mip level. Reading checks the
 * magic and header, turns the pixel-format fields into a PixelFormat through Classify, then cuts
 * the remaining bytes into levels whose sizes follow from format and dimensions alone. Writing
 * goes the other way, choosing fields that Classify maps back to the same format. Both directions
 * go through little-endian 32-bit helpers, and the order of the header words is fixed by the
 * offsets that ReadDds uses.
 */
#include "platform/d3dx9/dds.h"

#include <algorithm>
#include <cstring>

namespace vellumine::d3dx {

namespace {

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
// The 124 bytes leave out the four magic bytes, so pixel data starts at byte 128 of the file.
constexpr uint32_t kHeaderBytes = 124;
constexpr uint32_t kPixelFormatBytes = 32;

// Header flags
constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8,
                   kPixelFormat = 0x1000, kMipMapCount = 0x20000, kLinearSize = 0x80000;
// Pixel-format flags
constexpr uint32_t kAlphaPixels = 0x1, kAlpha = 0x2, kFourCc = 0x4, kRgb = 0x40,
                   kLuminance = 0x20000, kBumpDuDv = 0x80000;
// Caps
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeMap = 0x200, kCaps2Volume = 0x200000;

// Puts the first character in the lowest byte, the order Get32 reads from a file, so the results
// compare directly: DXT1 gives 0x31545844. The uint8_t casts stop a negative char from spreading
// into the higher bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// Assembled byte by byte, so the pointer needs no alignment and the host's byte order does not
// matter. The caller must have checked that four bytes are there.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Field order equals file order, from offset 76 to 100 of the header. ReadDds fills this by
// position, as do the tables in WriteDds, so reordering the members would silently swap masks.
struct PixelFormatFields {
  uint32_t flags, fourCc, bitCount, r, g, b, a;
};

// Formats a DDS file may name through a numeric format code in the fourCC field.
PixelFormat FromFormatCode(uint32_t code) {
  switch (code) {
    case 20: return PixelFormat::R8G8B8;
    case 21: return PixelFormat::A8R8G8B8;
    case 22: return PixelFormat::X8R8G8B8;
    case 23: return PixelFormat::R5G6B5;
    case 24: return PixelFormat::X1R5G5B5;
    case 25: return PixelFormat::A1R5G5B5;
    case 26: return PixelFormat::A4R4G4B4;
    case 28: return PixelFormat::A8;
    case 32: return PixelFormat::A8B8G8R8;
    case 33: return PixelFormat::X8B8G8R8;
    case 50: return PixelFormat::L8;
    case 51: return PixelFormat::A8L8;
    case 60: return PixelFormat::V8U8;
    case 64: return PixelFormat::V16U16;
    // An unlisted code, including any unknown four-character code that Classify passes on, ends as
    // an unsupported format in ReadDds.
    default: return PixelFormat::Unknown;
  }
}

// A fourCC takes precedence over the other flags, and its masks are then ignored. Otherwise the
// bit count and channel masks must match a known layout exactly; a near match gives Unknown,
// because the texels are later copied without conversion.
PixelFormat Classify(const PixelFormatFields& pf) {
  if (pf.flags & kFourCc) {
    switch (pf.fourCc) {
      case FourCc('D', 'X', 'T', '1'): return PixelFormat::DXT1;
      case FourCc('D', 'X', 'T', '2'):  // premultiplied variants decode the same way
      case FourCc('D', 'X', 'T', '3'): return PixelFormat::DXT3;
      case FourCc('D', 'X', 'T', '4'):
      case FourCc('D', 'X', 'T', '5'): return PixelFormat::DXT5;
      default: return FromFormatCode(pf.fourCc);
    }
  }
  const bool alpha = (pf.flags & kAlphaPixels) != 0;
  if (pf.flags & kBumpDuDv) {
    if (pf.bitCount == 16 && pf.r == 0x00FF && pf.g == 0xFF00) return PixelFormat::V8U8;
    if (pf.bitCount == 32 && pf.r == 0xFFFF && pf.g == 0xFFFF0000u) return PixelFormat::V16U16;
    return PixelFormat::Unknown;
  }
  if (pf.flags & kRgb) {
    switch (pf.bitCount) {
      case 32:
        // Alpha counts only when both the flag and the mask 0xFF000000 are present. With either
        // missing, the same colour masks give the X format, whose top byte carries no alpha.
        if (pf.r == 0xFF0000 && pf.g == 0xFF00 && pf.b == 0xFF)
          return alpha && pf.a == 0xFF000000u ? PixelFormat::A8R8G8B8 : PixelFormat::X8R8G8B8;
        if (pf.r == 0xFF && pf.g == 0xFF00 && pf.b == 0xFF0000)
          return alpha && pf.a == 0xFF000000u ? PixelFormat::A8B8G8R8 : PixelFormat::X8B8G8R8;
        return PixelFormat::Unknown;
      case 24:
        return pf.r == 0xFF0000 && pf.g == 0xFF00 && pf.b == 0xFF ? PixelFormat::R8G8B8
                                                                  : PixelFormat::Unknown;
      case 16:
        if (pf.r == 0xF800 && pf.g == 0x07E0 && pf.b == 0x001F) return PixelFormat::R5G6B5;
        if (pf.r == 0x7C00 && pf.g == 0x03E0 && pf.b == 0x001F)
          return alpha && pf.a == 0x8000 ? PixelFormat::A1R5G5B5 : PixelFormat::X1R5G5B5;
        // Unlike the 32-bit and 1555 layouts, this one has no alpha-free counterpart here, so 4444
        // masks without alpha are refused.
        if (pf.r == 0x0F00 && pf.g == 0x00F0 && pf.b == 0x000F && alpha && pf.a == 0xF000)
          return PixelFormat::A4R4G4B4;
        return PixelFormat::Unknown;
      default: return PixelFormat::Unknown;
    }
  }
  if (pf.flags & kLuminance) {
    if (pf.bitCount == 8 && !alpha) return PixelFormat::L8;
    if (pf.bitCount == 16 && alpha && pf.r == 0xFF && pf.a == 0xFF00) return PixelFormat::A8L8;
    return PixelFormat::Unknown;
  }
  if ((pf.flags & kAlpha) && pf.bitCount == 8) return PixelFormat::A8;
  return PixelFormat::Unknown;
}

// Returns false so that a caller can store the reason and leave in one statement. A null error
// pointer just drops the text.
bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

// The size test comes first, so shorter input, even a null pointer with size 0, is never read.
bool LooksLikeDds(const uint8_t* bytes, size_t size) {
  return size >= 4 && Get32(bytes) == kMagic;
}

bool ReadDds(const uint8_t* bytes, size_t size, Image& out, std::string* error) {
  if (!LooksLikeDds(bytes, size)) return Fail(error, "not a DDS file");
  if (size < 4 + kHeaderBytes) return Fail(error, "DDS header cut short");
  // Offsets below count from after the magic, so h + 72 is byte 76 of the file.
  const uint8_t* h = bytes + 4;
  if (Get32(h) != kHeaderBytes || Get32(h + 72) != kPixelFormatBytes)
    return Fail(error, "DDS header has the wrong size");
  const uint32_t height = Get32(h + 8), width = Get32(h + 12);
  const uint32_t flags = Get32(h + 4);
  // The count field is used only when its flag is set. A flagged count of 0 passes here and
  // becomes 1 in the clamp below.
  uint32_t mipCount = (flags & kMipMapCount) ? Get32(h + 24) : 1;
  const PixelFormatFields pf{Get32(h + 76), Get32(h + 80), Get32(h + 84), Get32(h + 88),
                             Get32(h + 92), Get32(h + 96), Get32(h + 100)};
  const uint32_t caps2 = Get32(h + 108);
  if (width == 0 || height == 0 || width > kDdsMaxSide || height > kDdsMaxSide)
    return Fail(error, "DDS size out of range");
  if (caps2 & (kCaps2CubeMap | kCaps2Volume)) return Fail(error, "DDS cube maps and volumes are not supported");
  // Classify would return Unknown for this code as well; testing it first gives the caller the
  // more precise reason.
  if ((pf.flags & kFourCc) && pf.fourCc == FourCc('D', 'X', '1', '0'))
    return Fail(error, "DDS DX10 headers are not supported");
  const PixelFormat format = Classify(pf);
  if (format == PixelFormat::Unknown) return Fail(error, "DDS pixel format not supported");

  // Counts the halvings of the longer side down to 1: 256 x 64 gives 9 levels. Clamping to this
  // keeps a huge count in the header from adding endless 1 x 1 levels.
  uint32_t fullChain = 1;
  for (uint32_t side = std::max(width, height); side > 1; side /= 2) ++fullChain;
  mipCount = std::clamp(mipCount, 1u, fullChain);

  Image image;
  image.format = format;
  size_t offset = 4 + kHeaderBytes;
  uint32_t w = width, hgt = height;
  for (uint32_t level = 0; level < mipCount; ++level) {
    const size_t levelBytes = LevelBytes(format, w, hgt);
    // The offset never passes size, since it grows only by amounts this test has allowed, so the
    // unsigned subtraction cannot wrap.
    if (size - offset < levelBytes) break;  // keep the complete levels of a short file
    ImageLevel l;
    l.width = w;
    l.height = hgt;
    l.bytes.assign(bytes + offset, bytes + offset + levelBytes);
    image.levels.push_back(std::move(l));
    offset += levelBytes;
    // Each side halves rounding down and stops at 1, so 5 x 3 is followed by 2 x 1 and then 1 x 1.
    w = std::max(1u, w / 2);
    hgt = std::max(1u, hgt / 2);
  }
  if (image.levels.empty()) return Fail(error, "DDS pixel data cut short");
  // Assigned only once everything has succeeded, so a failed read leaves the caller's image as it
  // was.
  out = std::move(image);
  return true;
}

std::vector<uint8_t> WriteDds(const Image& image) {
  std::vector<uint8_t> out;
  // An image without levels, or in a format without a unit size, gives an empty vector rather than
  // a header with no pixels.
  if (image.Empty() || FormatUnitBytes(image.format) == 0) return out;
  const bool compressed = IsBlockCompressed(image.format);
  const uint32_t levels = static_cast<uint32_t>(image.levels.size());
  PixelFormatFields pf{};
  switch (image.format) {
    case PixelFormat::DXT1: pf = {kFourCc, FourCc('D', 'X', 'T', '1'), 0, 0, 0, 0, 0}; break;
    case PixelFormat::DXT3: pf = {kFourCc, FourCc('D', 'X', 'T', '3'), 0, 0, 0, 0, 0}; break;
    case PixelFormat::DXT5: pf = {kFourCc, FourCc('D', 'X', 'T', '5'), 0, 0, 0, 0, 0}; break;
    case PixelFormat::A8R8G8B8: pf = {kRgb | kAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}; break;
    case PixelFormat::X8R8G8B8: pf = {kRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}; break;
    case PixelFormat::A8B8G8R8: pf = {kRgb | kAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u}; break;
    case PixelFormat::X8B8G8R8: pf = {kRgb, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0}; break;
    case PixelFormat::R8G8B8: pf = {kRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}; break;
    case PixelFormat::R5G6B5: pf = {kRgb, 0, 16, 0xF800, 0x07E0, 0x001F, 0}; break;
    case PixelFormat::X1R5G5B5: pf = {kRgb, 0, 16, 0x7C00, 0x03E0, 0x001F, 0}; break;
    case PixelFormat::A1R5G5B5: pf = {kRgb | kAlphaPixels, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}; break;
    case PixelFormat::A4R4G4B4: pf = {kRgb | kAlphaPixels, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}; break;
    case PixelFormat::A8: pf = {kAlpha, 0, 8, 0, 0, 0, 0xFF}; break;
    case PixelFormat::L8: pf = {kLuminance, 0, 8, 0xFF, 0, 0, 0}; break;
    case PixelFormat::A8L8: pf = {kLuminance | kAlphaPixels, 0, 16, 0xFF, 0, 0, 0xFF00}; break;
    case PixelFormat::V8U8: pf = {kBumpDuDv, 0, 16, 0x00FF, 0xFF00, 0, 0}; break;
    case PixelFormat::V16U16: pf = {kBumpDuDv, 0, 32, 0xFFFF, 0xFFFF0000u, 0, 0}; break;
    case PixelFormat::Unknown: return out;
  }
  const uint32_t width = image.Width(), height = image.Height();
  uint32_t flags = kCaps | kHeight | kWidth | kPixelFormat;
  flags |= compressed ? kLinearSize : kPitch;
  if (levels > 1) flags |= kMipMapCount;
  Put32(out, kMagic);
  Put32(out, kHeaderBytes);
  Put32(out, flags);
  Put32(out, height);
  Put32(out, width);
  // This word means different things by format: the byte size of the whole top level for
  // block-compressed data, the bytes of one row otherwise. The flag chosen above tells readers
  // which.
  Put32(out, compressed ? static_cast<uint32_t>(LevelBytes(image.format, width, height))
                        : RowBytes(image.format, width));
  Put32(out, 0);  // depth
  Put32(out, levels);
  // Eleven reserved words bring the header to 72 bytes, where ReadDds expects the pixel-format
  // size.
  for (int i = 0; i < 11; ++i) Put32(out, 0);
  Put32(out, kPixelFormatBytes);
  for (uint32_t v : {pf.flags, pf.fourCc, pf.bitCount, pf.r, pf.g, pf.b, pf.a}) Put32(out, v);
  Put32(out, kCapsTexture | (levels > 1 ? kCapsComplex | kCapsMipMap : 0));
  for (int i = 0; i < 4; ++i) Put32(out, 0);  // caps2, caps3, caps4, reserved
  // Readers work out where each level starts from its dimensions, so each must take exactly its
  // computed size. Surplus bytes are dropped and a short level is filled up with zeros; otherwise
  // the levels after it would shift.
  for (const ImageLevel& level : image.levels) {
    const size_t bytes = LevelBytes(image.format, level.width, level.height);
    const size_t copied = std::min(bytes, level.bytes.size());
    out.insert(out.end(), level.bytes.begin(), level.bytes.begin() + static_cast<ptrdiff_t>(copied));
    out.resize(out.size() + (bytes - copied), 0);
  }
  return out;
}

}  // namespace vellumine::d3dx
