// Textures from picture files, empty textures, surface copies and DDS saving.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/d3d9/gl_device.h"
#include "platform/d3dx9/decode_ahead.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/dds.h"
#include "platform/d3dx9/internal.h"
#include "platform/d3dx9/picture.h"
#include "platform/d3dx9/shader_asm.h"

namespace vellumine::d3dx {

using namespace vellumine::d3d9;

// There is no default case, so a compiler that checks enum switches can point out a new
// PixelFormat left out here.
D3DFORMAT ToD3dFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::A8R8G8B8: return D3DFMT_A8R8G8B8;
    case PixelFormat::X8R8G8B8: return D3DFMT_X8R8G8B8;
    case PixelFormat::R8G8B8: return D3DFMT_R8G8B8;
    case PixelFormat::A8B8G8R8: return D3DFMT_A8B8G8R8;
    case PixelFormat::X8B8G8R8: return D3DFMT_X8B8G8R8;
    case PixelFormat::R5G6B5: return D3DFMT_R5G6B5;
    case PixelFormat::X1R5G5B5: return D3DFMT_X1R5G5B5;
    case PixelFormat::A1R5G5B5: return D3DFMT_A1R5G5B5;
    case PixelFormat::A4R4G4B4: return D3DFMT_A4R4G4B4;
    case PixelFormat::A8: return D3DFMT_A8;
    case PixelFormat::L8: return D3DFMT_L8;
    case PixelFormat::A8L8: return D3DFMT_A8L8;
    case PixelFormat::V8U8: return D3DFMT_V8U8;
    case PixelFormat::V16U16: return D3DFMT_V16U16;
    case PixelFormat::DXT1: return D3DFMT_DXT1;
    case PixelFormat::DXT3: return D3DFMT_DXT3;
    case PixelFormat::DXT5: return D3DFMT_DXT5;
    case PixelFormat::Unknown: break;
  }
  return D3DFMT_UNKNOWN;
}

// Not an exact inverse of ToD3dFormat: DXT2 and DXT4 share the block layout of DXT3 and DXT5 and
// are read as those, so converting back gives DXT3 or DXT5. Formats outside the list become
// Unknown, which callers either refuse or replace.
PixelFormat FromD3dFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8: return PixelFormat::A8R8G8B8;
    case D3DFMT_X8R8G8B8: return PixelFormat::X8R8G8B8;
    case D3DFMT_R8G8B8: return PixelFormat::R8G8B8;
    case D3DFMT_A8B8G8R8: return PixelFormat::A8B8G8R8;
    case D3DFMT_X8B8G8R8: return PixelFormat::X8B8G8R8;
    case D3DFMT_R5G6B5: return PixelFormat::R5G6B5;
    case D3DFMT_X1R5G5B5: return PixelFormat::X1R5G5B5;
    case D3DFMT_A1R5G5B5: return PixelFormat::A1R5G5B5;
    case D3DFMT_A4R4G4B4: return PixelFormat::A4R4G4B4;
    case D3DFMT_A8: return PixelFormat::A8;
    case D3DFMT_L8: return PixelFormat::L8;
    case D3DFMT_A8L8: return PixelFormat::A8L8;
    case D3DFMT_V8U8: return PixelFormat::V8U8;
    case D3DFMT_V16U16: return PixelFormat::V16U16;
    case D3DFMT_DXT1: return PixelFormat::DXT1;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: return PixelFormat::DXT3;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return PixelFormat::DXT5;
    default: return PixelFormat::Unknown;
  }
}

namespace {

class Buffer final : public RefCounted<ID3DXBuffer> {
 public:
  // The bytes start at zero and their number is set once, here, so the pointer handed out holds
  // for as long as the buffer lives.
  explicit Buffer(size_t size) : bytes_(size) {}
  void* GetBufferPointer() override { return bytes_.data(); }
  DWORD GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

D3DXIMAGE_FILEFORMAT ToFileFormat(PictureFileFormat format) {
  switch (format) {
    case PictureFileFormat::Bmp: return D3DXIFF_BMP;
    case PictureFileFormat::Jpeg: return D3DXIFF_JPG;
    case PictureFileFormat::Tga: return D3DXIFF_TGA;
    case PictureFileFormat::Png: return D3DXIFF_PNG;
    case PictureFileFormat::Dds: return D3DXIFF_DDS;
    case PictureFileFormat::Gif: return D3DXIFF_GIF;
    case PictureFileFormat::Tiff: return D3DXIFF_TIFF;
    case PictureFileFormat::WebP: return D3DXIFF_WEBP;
    case PictureFileFormat::Unknown: break;
  }
  // Unknown also ends up here, so an unknown file format is reported as BMP.
  return D3DXIFF_BMP;
}

// Describes the picture as its file has it, not the texture made from it.
D3DXIMAGE_INFO ToImageInfo(const PictureInfo& picture) {
  D3DXIMAGE_INFO info;
  info.Width = picture.width;
  info.Height = picture.height;
  info.MipLevels = picture.mipLevels;
  info.Format = ToD3dFormat(picture.format);
  info.ImageFileFormat = ToFileFormat(picture.fileFormat);
  return info;
}

// Counts the levels down to 1 x 1, halving the longer side and rounding down: 256 x 64 gives 9,
// and 5 x 3 gives 3 (5, 2, 1).
uint32_t FullChain(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  for (uint32_t side = std::max(width, height); side > 1; side /= 2) ++levels;
  return levels;
}

// Any of these values asks for the file's own width or height. No rounding to a power of two
// follows, so D3DX_DEFAULT and D3DX_DEFAULT_NONPOW2 mean the same here.
bool IsDefault(UINT value) {
  return value == 0 || value == D3DX_DEFAULT || value == D3DX_DEFAULT_NONPOW2 || value == D3DX_FROM_FILE;
}

// Writes A8R8G8B8 texels into another uncompressed colour format.
bool ConvertFromA8R8G8B8(const ImageLevel& argb, PixelFormat format, ImageLevel& out) {
  const uint32_t unit = FormatUnitBytes(format);
  // Block-compressed formats have no single texel to write, so they are refused before anything is
  // allocated. Other formats without a case below fail at the first texel, with `out` already
  // sized; on false its content means nothing.
  if (unit == 0 || IsBlockCompressed(format)) return false;
  out.width = argb.width;
  out.height = argb.height;
  out.bytes.assign(size_t{argb.width} * argb.height * unit, 0);
  const size_t count = size_t{argb.width} * argb.height;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* s = argb.bytes.data() + i * 4;
    const uint32_t b = s[0], g = s[1], r = s[2], a = s[3];
    uint8_t* d = out.bytes.data() + i * unit;
    switch (format) {
      case PixelFormat::A8R8G8B8: std::memcpy(d, s, 4); break;
      case PixelFormat::X8R8G8B8: d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 0xFF; break;
      case PixelFormat::R8G8B8: d[0] = s[0], d[1] = s[1], d[2] = s[2]; break;
      case PixelFormat::A8B8G8R8: d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3]; break;
      case PixelFormat::X8B8G8R8: d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 0xFF; break;
      case PixelFormat::R5G6B5: {
        // Adding 127 before dividing by 255 rounds to the nearest step: 128 gives (3968 + 127) /
        // 255 = 16, and 255 gives 31. Pure red becomes 31 << 11 = 0xF800, stored low byte first as
        // 00 F8.
        const uint32_t v = ((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 | ((b * 31 + 127) / 255);
        d[0] = uint8_t(v), d[1] = uint8_t(v >> 8);
        break;
      }
      case PixelFormat::X1R5G5B5:
      case PixelFormat::A1R5G5B5: {
        // One bit of alpha: 128 and above is opaque, 127 and below is clear. X1R5G5B5 sets its
        // spare bit for every texel.
        const uint32_t alpha = format == PixelFormat::X1R5G5B5 || a >= 128 ? 1 : 0;
        const uint32_t v = alpha << 15 | ((r * 31 + 127) / 255) << 10 | ((g * 31 + 127) / 255) << 5 |
                           ((b * 31 + 127) / 255);
        d[0] = uint8_t(v), d[1] = uint8_t(v >> 8);
        break;
      }
      case PixelFormat::A4R4G4B4: {
        // The same rounding to four bits: an alpha of 128 gives (1920 + 127) / 255 = 8.
        const uint32_t v = ((a * 15 + 127) / 255) << 12 | ((r * 15 + 127) / 255) << 8 |
                           ((g * 15 + 127) / 255) << 4 | ((b * 15 + 127) / 255);
        d[0] = uint8_t(v), d[1] = uint8_t(v >> 8);
        break;
      }
      case PixelFormat::A8: d[0] = s[3]; break;
      // The weights add up to 256, so the shift by 8 divides by their sum and grey stays grey:
      // white gives (255 * 256 + 128) >> 8 = 255.
      case PixelFormat::L8: d[0] = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8); break;
      case PixelFormat::A8L8: d[0] = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8), d[1] = s[3]; break;
      default: return false;
    }
  }
  return true;
}

// Writes one level straight to the device where it takes it; otherwise copies it into a locked
// level, row by row through the device's pitch, and lets go of the level's bytes before the
// device uploads them. Either way a large picture is held at most twice.
HRESULT UploadLevel(IDirect3DTexture9* texture, UINT level, PixelFormat format, ImageLevel&& data) {
  // The level's rows lie packed, one after another, with no padding; this is their length, and for
  // block formats that of a row of blocks.
  const uint32_t rowBytes = RowBytes(format, data.width);
  if (d3d9::WriteTextureLevel(texture, level, data.bytes.data(), rowBytes)) {
    // Swapping with an empty vector gives the memory back at once, where clear() would keep it
    // reserved.
    std::vector<uint8_t>().swap(data.bytes);
    return D3D_OK;
  }
  D3DLOCKED_RECT locked{};
  HRESULT hr = texture->LockRect(level, &locked, nullptr, 0);
  if (FAILED(hr)) return hr;
  // Block formats are copied by rows of 4 x 4 blocks, rounded up: a height of 5 takes 2 rows, and
  // heights of 1 to 4 take one.
  const uint32_t rows = IsBlockCompressed(format) ? std::max(1u, (data.height + 3) / 4) : data.height;
  // The device's pitch may be larger than the row, so source and destination advance by different
  // steps.
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch,
                data.bytes.data() + size_t{y} * rowBytes, rowBytes);
  std::vector<uint8_t>().swap(data.bytes);
  return texture->UnlockRect(level);
}

// Makes and fills the texture in one of two ways. If the file's levels already match what is
// asked, they are uploaded untouched; otherwise the picture becomes A8R8G8B8, is resampled, keyed
// and given its smaller levels, and each level is written in the wanted format. `image` is taken
// by value because both ways empty it. `*texture` is set only on success; on an error ComPtr lets
// go of the unfinished texture.
HRESULT CreateFromImage(IDirect3DDevice9* device, Image image, const PictureInfo& picture,
                        UINT width, UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, DWORD filter, D3DCOLOR colorKey, IDirect3DTexture9** texture,
                        std::string& error) {
  uint32_t targetWidth = IsDefault(width) ? image.Width() : width;
  uint32_t targetHeight = IsDefault(height) ? image.Height() : height;
  // A picture larger than the device's largest texture is scaled down to fit, keeping its
  // shape; it is drawn at the size its image information gives, so nothing looks different
  // but the detail.
  D3DCAPS9 caps{};
  // A failed query or a limit of zero means no limit is known, and the size is left alone.
  if (SUCCEEDED(device->GetDeviceCaps(&caps)) && caps.MaxTextureWidth && caps.MaxTextureHeight &&
      (targetWidth > caps.MaxTextureWidth || targetHeight > caps.MaxTextureHeight)) {
    // The smaller ratio fits both sides: 8192 x 2048 under a limit of 4096 gives min(0.5, 2.0) =
    // 0.5, so 4096 x 1024.
    const double scale = std::min(double(caps.MaxTextureWidth) / targetWidth, double(caps.MaxTextureHeight) / targetHeight);
    // The product is cut down to a whole number, so a very thin picture could lose a side: 10000 x
    // 1 under a limit of 4096 has a height of 0.4, which the clamp brings back to 1.
    targetWidth = std::clamp(uint32_t(targetWidth * scale), 1u, uint32_t(caps.MaxTextureWidth));
    targetHeight = std::clamp(uint32_t(targetHeight * scale), 1u, uint32_t(caps.MaxTextureHeight));
  }
  const uint32_t fullChain = FullChain(targetWidth, targetHeight);
  uint32_t levels = mipLevels == 0 || mipLevels == D3DX_DEFAULT ? fullChain
                    : mipLevels == D3DX_FROM_FILE             ? picture.mipLevels
                                                              : mipLevels;
  // Bounds both the caller's number and the file's own: at least one level, and no more than the
  // target size can have.
  levels = std::clamp(levels, 1u, fullChain);

  PixelFormat wanted = format == D3DFMT_UNKNOWN || format == static_cast<D3DFORMAT>(D3DX_FROM_FILE)
                           ? picture.format
                           : FromD3dFormat(format);
  // There is no 24-bit texture made here: R8G8B8 and formats this code does not know become
  // X8R8G8B8.
  if (wanted == PixelFormat::R8G8B8 || wanted == PixelFormat::Unknown) wanted = PixelFormat::X8R8G8B8;
  // Keyed texels are marked by alpha 0, so the format needs an alpha channel that can be written
  // texel by texel.
  if (colorKey != 0 && (wanted == PixelFormat::X8R8G8B8 || IsBlockCompressed(wanted)))
    wanted = PixelFormat::A8R8G8B8;

  // The file's own data goes up unchanged when format, size and levels allow it.
  const bool asStored = image.format == wanted && targetWidth == image.Width() &&
                        targetHeight == image.Height() && image.levels.size() >= levels && colorKey == 0;
  if (asStored) {
    ComPtr<IDirect3DTexture9> created;
    if (SUCCEEDED(device->CreateTexture(targetWidth, targetHeight, levels, usage, ToD3dFormat(wanted),
                                        pool, created.Put()))) {
      for (uint32_t i = 0; i < levels; ++i) {
        // The levels are moved out one by one, so once the loop has begun there is no falling back
        // to the decoding way below; a failure ends the load.
        if (FAILED(UploadLevel(created.Get(), i, wanted, std::move(image.levels[i])))) {
          error = "texture level does not lock";
          return D3DERR_INVALIDCALL;
        }
      }
      *texture = created.Detach();
      return D3D_OK;
    }
    // Only a compressed format has another way to go: its texels can still be decoded.
    // CreateTexture failed before any level was moved, so `image` is whole for that.
    if (!IsBlockCompressed(wanted)) {
      error = std::string("device refuses a ") + FormatName(wanted) + " texture";
      return D3DERR_INVALIDCALL;
    }
    wanted = PixelFormat::A8R8G8B8;  // no DXT textures on this device: decode
  }
  // A compressed format that cannot go up as stored, because of its size or levels, is delivered
  // decoded, since ConvertFromA8R8G8B8 writes no blocks.
  if (IsBlockCompressed(wanted)) wanted = PixelFormat::A8R8G8B8;
  if (wanted == PixelFormat::V8U8 || wanted == PixelFormat::V16U16) {
    // bump data is not colour and is never resampled
    error = "bump textures load only at their file's size, levels and format";
    return D3DXERR_INVALIDDATA;
  }

  // Decoded pictures are A8R8G8B8 or X8R8G8B8 already (alpha 255): no conversion.
  Image argb;
  if (image.format == PixelFormat::A8R8G8B8 || image.format == PixelFormat::X8R8G8B8) {
    argb = std::move(image);
    // Only the label changes; the bytes of both formats have the same order, and X8R8G8B8 pictures
    // carry 255 as alpha.
    argb.format = PixelFormat::A8R8G8B8;
  } else if (!ConvertToA8R8G8B8(image, argb)) {
    error = std::string("cannot convert ") + FormatName(image.format) + " texels";
    return D3DXERR_INVALIDDATA;
  }
  // Kept to tell further down whether `top` was resampled.
  const uint32_t fileWidth = argb.Width();
  image = Image{};  // a large picture should not be held three times over
  ImageLevel top = std::move(argb.levels[0]);
  // Resampling comes before the key and the smaller levels, so both work on texels of the final
  // size.
  if (top.width != targetWidth || top.height != targetHeight) {
    ImageLevel resampled = ResampleA8R8G8B8(top, targetWidth, targetHeight);
    top = std::move(resampled);
  }
  (void)filter;  // every scaling filter resamples with the tent; NONE only matters for copies
  // A key of 0 means no key. The compare covers alpha too: 0xFF00FF00 clears opaque green and
  // leaves half-transparent green alone. A match becomes transparent black.
  if (colorKey != 0) {
    const size_t count = size_t{top.width} * top.height;
    for (size_t i = 0; i < count; ++i) {
      uint8_t* p = top.bytes.data() + i * 4;
      const uint32_t texel = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      if (texel == colorKey) std::memset(p, 0, 4);
    }
  }
  const bool fileSize = top.width == fileWidth;
  std::vector<ImageLevel> chain;
  chain.push_back(std::move(top));
  for (uint32_t i = 1; i < levels; ++i) {
    // The file's own smaller level is used when it is half as wide as the one before, say 128
    // after 256. With a key or another size it would not fit the changed top level, so the level
    // is made by halving instead.
    const bool fileLevel = argb.levels.size() > i && argb.levels[i].width == chain.back().width / 2 && fileSize &&
                           colorKey == 0;
    chain.push_back(fileLevel ? std::move(argb.levels[i]) : HalveA8R8G8B8(chain.back()));
  }
  ComPtr<IDirect3DTexture9> created;
  HRESULT hr = device->CreateTexture(targetWidth, targetHeight, levels, usage, ToD3dFormat(wanted), pool,
                                     created.Put());
  if (FAILED(hr)) {
    error = std::string("device refuses a ") + FormatName(wanted) + " texture";
    return hr;
  }
  for (uint32_t i = 0; i < levels; ++i) {
    ImageLevel converted;
    if (wanted == PixelFormat::A8R8G8B8 || wanted == PixelFormat::X8R8G8B8) {
      // X8R8G8B8 levels leave with alpha 255 throughout, whatever alpha the source had.
      if (wanted == PixelFormat::X8R8G8B8)
        for (size_t b = 3; b < chain[i].bytes.size(); b += 4) chain[i].bytes[b] = 0xFF;
      converted = std::move(chain[i]);
    } else if (!ConvertFromA8R8G8B8(chain[i], wanted, converted)) {
      error = std::string("cannot write ") + FormatName(wanted) + " texels";
      return D3DXERR_INVALIDDATA;
    }
    // `converted` is handed over and emptied, so finished levels do not pile up in memory while
    // the rest are made.
    if (FAILED(UploadLevel(created.Get(), i, wanted, std::move(converted)))) {
      error = "texture level does not lock";
      return D3DERR_INVALIDCALL;
    }
  }
  *texture = created.Detach();
  return D3D_OK;
}

std::string Utf16ToUtf8(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; *p; ++p) {
    uint32_t c = *p;
    // Looking at p[1] is fine even at the last unit, where it is the ending zero and fails the
    // test. A surrogate without its partner is written as a three-byte sequence like any other
    // unit.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as the four bytes F0 9F
      // 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      // Two bytes carry five and six bits: 0xE9 becomes C3 A9.
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Reads a surface as A8R8G8B8 (render targets through a read-only lock).
bool ReadSurface(IDirect3DSurface9* surface, ImageLevel& out, std::string& error) {
  D3DSURFACE_DESC desc{};
  // The comma form sets the message and returns false in one statement; the other refusals here do
  // the same.
  if (FAILED(surface->GetDesc(&desc))) return error = "surface has no description", false;
  const PixelFormat format = FromD3dFormat(desc.Format);
  if (format == PixelFormat::Unknown) return error = "surface format not readable", false;
  D3DLOCKED_RECT locked{};
  if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return error = "surface does not lock", false;
  Image image;
  image.format = format;
  // The copy is packed, without the pitch of the locked surface, as the conversion works on an
  // Image and not on device memory.
  ImageLevel level{desc.Width, desc.Height, std::vector<uint8_t>(LevelBytes(format, desc.Width, desc.Height))};
  const uint32_t rowBytes = RowBytes(format, desc.Width);
  const uint32_t rows = IsBlockCompressed(format) ? std::max(1u, (desc.Height + 3) / 4) : desc.Height;
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(level.bytes.data() + size_t{y} * rowBytes,
                static_cast<const uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch, rowBytes);
  // All rows are copied by now, so the surface is not held locked during the conversion.
  surface->UnlockRect();
  image.levels.push_back(std::move(level));
  Image argb;
  if (!ConvertToA8R8G8B8(image, argb)) return error = "surface texels are not colours", false;
  out = std::move(argb.levels[0]);
  return true;
}

}  // namespace

// Fills a texture made beforehand for this picture. Nothing is scaled or converted, so both must
// have one level and the same size and format; the picture's texels are used up by the upload.
bool FillTextureWithPicture(IDirect3DTexture9* texture, DecodedPicture&& picture, std::string* error) {
  auto fail = [&](std::string why) {
    // Logged first, because the next line moves the text away.
    LogFailure("picture not loaded: " + why);
    if (error) *error = std::move(why);
    return false;
  };
  if (!picture.ok) return fail(picture.error);
  Image& image = picture.image;
  D3DSURFACE_DESC desc{};
  if (!texture || image.levels.size() != 1 || texture->GetLevelCount() != 1 || FAILED(texture->GetLevelDesc(0, &desc)))
    return fail("texture and picture differ in levels");
  // The format must be equal as well: an A8R8G8B8 picture is refused by an X8R8G8B8 texture
  // although their texels have the same size.
  if (desc.Width != image.Width() || desc.Height != image.Height() || desc.Format != ToD3dFormat(image.format))
    return fail("texture and picture differ in size or format");
  if (FAILED(UploadLevel(texture, 0, image.format, std::move(image.levels[0])))) return fail("texture level does not lock");
  return true;
}

}  // namespace vellumine::d3dx

namespace vellumine::d3d9 {

using namespace vellumine::d3dx;

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer) {
  // The buffer is handed out zero-filled, and the caller releases it.
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = new Buffer(size);
  return D3D_OK;
}

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
  if (data == nullptr || info == nullptr) return D3DERR_INVALIDCALL;
  PictureInfo picture;
  std::string error;
  // `info` is written only after a successful read, so on failure it keeps what the caller had in
  // it.
  if (!ReadPictureInfo(static_cast<const uint8_t*>(data), size, picture, &error)) {
    LogFailure("picture information not read: " + error);
    return D3DXERR_INVALIDDATA;
  }
  *info = ToImageInfo(picture);
  return D3D_OK;
}

// The loader the other file functions end in: it gets the picture decoded, then leaves size,
// format and levels to CreateFromImage. `*texture` is cleared before the remaining checks, so a
// failure after that leaves null and not an old pointer.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                            DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, void* palette,
                                            IDirect3DTexture9** texture) {
  (void)mipFilter;
  (void)palette;
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (device == nullptr) return D3DERR_INVALIDCALL;
  if (data == nullptr || size == 0) {
    LogFailure("picture not loaded: no bytes");
    return D3DXERR_INVALIDDATA;
  }
  Image image;
  PictureInfo picture;
  std::string error;
  DecodedPicture ahead;
  const auto* bytes = static_cast<const uint8_t*>(data);
  DecodeAhead* decoder = DecodeAhead::Active();
  // If the picture was decoded ahead, its result is taken over, failure and message included, and
  // it is not decoded a second time. Without an active decoder, or when it does not have these
  // bytes, the work is done here.
  if (decoder && decoder->Take(bytes, size, ahead)) {
    image = std::move(ahead.image);
    picture = ahead.info;
    error = std::move(ahead.error);
  } else {
    // The result goes into ahead.ok so that both ways share the one check below.
    ahead.ok = DecodePicture(bytes, size, image, picture, &error);
  }
  if (!ahead.ok) {
    LogFailure("picture not loaded: " + error);
    return D3DXERR_INVALIDDATA;
  }
  const HRESULT hr = CreateFromImage(device, std::move(image), picture, width, height, mipLevels, usage,
                                     format, pool, filter, colorKey, texture, error);
  if (FAILED(hr)) {
    LogFailure("picture not loaded: " + error);
    return hr;
  }
  // These are the file's numbers: a picture scaled down to the device's limit still reports its
  // full size, by which it is drawn.
  if (info) *info = ToImageInfo(picture);
  return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture) {
  // The defaults mean the file's size and format, a full chain of levels, no colour key and the
  // managed pool.
  return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT,
                                             D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                             D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                     IDirect3DTexture9** texture) {
  if (texture == nullptr || path == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    LogFailure(std::string("picture file not found: ") + path);
    return D3DXERR_INVALIDDATA;
  }
  file.seekg(0, std::ios::end);
  const std::streamoff length = file.tellg();
  // tellg gives -1 when it fails, so this one test covers a failure, an empty file and one above
  // the limit, all before memory is set aside for the bytes.
  if (length <= 0 || static_cast<uint64_t>(length) > kPictureMaxFileBytes) {
    LogFailure(std::string("picture file empty or too large: ") + path);
    return D3DXERR_INVALIDDATA;
  }
  file.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  file.read(reinterpret_cast<char*>(bytes.data()), length);
  return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(bytes.size()), width,
                                             height, mipLevels, usage, format, pool, filter, mipFilter,
                                             colorKey, info, palette, texture);
}

HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* device, const char16_t* path, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                     IDirect3DTexture9** texture) {
  // Checked here because Utf16ToUtf8 reads until the ending zero; a null `texture` is left to the
  // function called below.
  if (path == nullptr) return D3DERR_INVALIDCALL;
  const std::string utf8 = Utf16ToUtf8(path);
  return D3DXCreateTextureFromFileExA(device, utf8.c_str(), width, height, mipLevels, usage, format, pool,
                                      filter, mipFilter, colorKey, info, palette, texture);
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (device == nullptr || width == 0 || height == 0) return D3DERR_INVALIDCALL;
  const uint32_t fullChain = FullChain(width, height);
  // A request beyond the full chain is cut down to it: 64 x 16 has 7 levels, so asking for 10
  // gives 7.
  const uint32_t levels = mipLevels == 0 || mipLevels == D3DX_DEFAULT ? fullChain : std::min(mipLevels, fullChain);
  // The same replacement the picture loader makes for 24-bit and unknown formats. Other formats go
  // to the device as they are, which may refuse them.
  if (format == D3DFMT_R8G8B8 || format == D3DFMT_UNKNOWN) format = D3DFMT_X8R8G8B8;
  return device->CreateTexture(width, height, levels, usage, format, pool, texture);
}

// Copies a whole surface onto another through A8R8G8B8, scaling if the sizes differ. Parts of
// surfaces and palettes are not supported, and passing any is an error.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const void* destPalette,
                                   const RECT* destRect, IDirect3DSurface9* source,
                                   const void* sourcePalette, const RECT* sourceRect,
                                   DWORD filter, D3DCOLOR colorKey) {
  if (dest == nullptr || source == nullptr || destPalette || sourcePalette || destRect || sourceRect)
    return D3DERR_INVALIDCALL;
  std::string error;
  ImageLevel texels;
  if (!ReadSurface(source, texels, error)) {
    LogFailure("surface copy failed: " + error);
    return D3DERR_INVALIDCALL;
  }
  D3DSURFACE_DESC desc{};
  dest->GetDesc(&desc);
  const PixelFormat destFormat = FromD3dFormat(desc.Format);
  if (texels.width != desc.Width || texels.height != desc.Height) {
    // The low byte names the filter; the bits above it are option flags and take no part in the
    // choice.
    if ((filter & 0xFF) == D3DX_FILTER_NONE) {
      // No filter: copy the overlapping corner, leave the rest black
      ImageLevel cropped{desc.Width, desc.Height, std::vector<uint8_t>(size_t{desc.Width} * desc.Height * 4)};
      // Only the shared rows and columns are copied, from the top left: 64 x 64 onto 32 x 128
      // copies 64 rows of 32 texels. The rest stays zero, alpha included.
      for (uint32_t y = 0; y < std::min(desc.Height, texels.height); ++y)
        std::memcpy(cropped.bytes.data() + size_t{y} * desc.Width * 4, texels.bytes.data() + size_t{y} * texels.width * 4,
                    size_t{std::min(desc.Width, texels.width)} * 4);
      texels = std::move(cropped);
    } else {
      texels = ResampleA8R8G8B8(texels, desc.Width, desc.Height);
    }
  }
  // As in CreateFromImage, 0 means no key and a match must agree in all four channels.
  if (colorKey != 0) {
    for (size_t i = 0; i < texels.bytes.size(); i += 4) {
      const uint8_t* p = &texels.bytes[i];
      const uint32_t texel = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      if (texel == colorKey) std::memset(&texels.bytes[i], 0, 4);
    }
  }
  ImageLevel converted;
  // Done before the destination is locked, so a format that cannot be written leaves the surface
  // untouched.
  if (!ConvertFromA8R8G8B8(texels, destFormat, converted)) {
    LogFailure("surface copy failed: destination format not writable");
    return D3DERR_INVALIDCALL;
  }
  D3DLOCKED_RECT locked{};
  if (FAILED(dest->LockRect(&locked, nullptr, 0))) {
    LogFailure("surface copy failed: destination does not lock");
    return D3DERR_INVALIDCALL;
  }
  const uint32_t rowBytes = RowBytes(destFormat, desc.Width);
  // Counting plain rows is enough here: block formats, whose rows are blocks, were refused by the
  // conversion above.
  for (uint32_t y = 0; y < desc.Height; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch,
                converted.bytes.data() + size_t{y} * rowBytes, rowBytes);
  dest->UnlockRect();
  return D3D_OK;
}

HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** buffer, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DBaseTexture9* base, const void* palette) {
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // The type is checked before the cast below, which would be wrong for a cube or volume texture.
  if (base == nullptr || palette != nullptr || format != D3DXIFF_DDS || base->GetType() != D3DRTYPE_TEXTURE)
    return D3DERR_INVALIDCALL;
  auto* texture = static_cast<IDirect3DTexture9*>(base);
  Image image;
  const DWORD levels = texture->GetLevelCount();
  // Collects the levels from the largest down, each copied out of its lock into packed rows. An
  // error part way returns with `*buffer` still null.
  for (DWORD i = 0; i < levels; ++i) {
    D3DSURFACE_DESC desc{};
    if (FAILED(texture->GetLevelDesc(i, &desc))) return D3DERR_INVALIDCALL;
    image.format = FromD3dFormat(desc.Format);
    if (image.format == PixelFormat::Unknown) return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(i, &locked, nullptr, D3DLOCK_READONLY))) return D3DERR_INVALIDCALL;
    ImageLevel level{desc.Width, desc.Height, std::vector<uint8_t>(LevelBytes(image.format, desc.Width, desc.Height))};
    const uint32_t rowBytes = RowBytes(image.format, desc.Width);
    const uint32_t rows = IsBlockCompressed(image.format) ? std::max(1u, (desc.Height + 3) / 4) : desc.Height;
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(level.bytes.data() + size_t{y} * rowBytes,
                  static_cast<const uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch, rowBytes);
    // Each level is unlocked before the next is locked, so no more than one is held at a time.
    texture->UnlockRect(i);
    image.levels.push_back(std::move(level));
  }
  const std::vector<uint8_t> file = WriteDds(image);
  // An empty result means WriteDds could not write the picture; it must not be handed out as a
  // file of no bytes.
  if (file.empty()) return D3DERR_INVALIDCALL;
  auto* out = new Buffer(file.size());
  std::memcpy(out->GetBufferPointer(), file.data(), file.size());
  *buffer = out;
  return D3D_OK;
}

// Gives back a shader as a buffer that holds a ShaderCode record, or, on failure, a buffer with
// the error text when the caller asked for one. Both outputs are cleared first, so whichever is
// not filled is null.
HRESULT D3DXAssembleShader(const char* source, UINT length, const void* defines, void* include,
                           DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errors) {
  (void)flags;
  if (shader) *shader = nullptr;
  if (errors) *errors = nullptr;
  if (source == nullptr || shader == nullptr || defines != nullptr || include != nullptr)
    return D3DERR_INVALIDCALL;
  ShaderCode code;
  std::string error;
  // The length bounds the text, so `source` needs no ending zero.
  if (!AssembleShaderToGlsl(std::string_view(source, length), code, &error)) {
    LogFailure("shader not assembled: " + error);
    if (errors) {
      // One byte more than the text, so its ending zero is copied too and the caller can read the
      // buffer as a C string.
      auto* text = new Buffer(error.size() + 1);
      std::memcpy(text->GetBufferPointer(), error.c_str(), error.size() + 1);
      *errors = text;
    }
    return D3DXERR_INVALIDDATA;
  }
  // The buffer's bytes are the ShaderCode record itself.
  class ShaderBuffer final : public RefCounted<ID3DXBuffer> {
   public:
    explicit ShaderBuffer(ShaderCode code) : code_(std::move(code)) {}
    // The pointer leads to the live record inside this object and is good only while the buffer is
    // held.
    void* GetBufferPointer() override { return &code_; }
    // The size of the record itself, not the length of the GLSL text in it, so it is no measure of
    // the shader.
    DWORD GetBufferSize() override { return sizeof(ShaderCode); }

   private:
    ShaderCode code_;
  };
  *shader = new ShaderBuffer(std::move(code));
  return D3D_OK;
}

}  // namespace vellumine::d3d9
