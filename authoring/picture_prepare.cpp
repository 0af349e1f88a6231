/*
 * Turns a picture upright and scales it down into the size limits, then hands back bytes in a form
 * that can be stored. PreparePicture sniffs the format and sends a JPEG to PrepareJpeg and the
 * rest to PrepareOther. Both read the orientation, work out the fitted size and return nothing
 * when no change is needed or a step fails. Where pixels are worked on, they go through Oriented,
 * then ScaledDown, then an encoder, and the orientation tag that is carried along is set to 1 so
 * that no reader turns the picture twice. PreparePicture decodes the result again and falls back
 * to the original bytes when that fails or the size is not the expected one.
 */
#include "authoring/picture_prepare.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include "authoring/picture_orientation.h"

namespace vellumine::authoring {

using d3dx::PictureFileFormat;

// Splits at the first x, so "800x600" gives 800 and 600, while "800x600x2" is refused because
// "600x2" does not parse to its end. Throws std::invalid_argument on anything but two numbers in
// range.
PictureLimits ParsePictureLimits(const std::string& text) {
  const size_t x = text.find_first_of("xX");
  auto refuse = [&] {
    return std::invalid_argument("--max-picture " + text + ": WIDTHxHEIGHT, each from 1 to " +
                                 std::to_string(d3dx::kPictureMaxSide) + " pixels");
  };
  auto side = [&](const char* first, const char* last) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    // from_chars takes no sign or leading space for an unsigned value and reports an error on an
    // empty range, so "800x", "x600" and "800x+600" all land here. Zero is refused as well, so the
    // "no limit" box of FitInside cannot be asked for through this text.
    if (error != std::errc() || end != last || value < 1 || value > d3dx::kPictureMaxSide) throw refuse();
    return value;
  };
  if (x == std::string::npos) throw refuse();
  return {side(text.data(), text.data() + x), side(text.data() + x + 1, text.data() + text.size())};
}

namespace {

// Used for JPEG and for lossy WebP. Lossless WebP replaces it with its own effort setting.
constexpr int kQuality = 95;

// ---- JPEG ----

struct TjHandle {
  // Owned by this struct, and null when the init call failed, so callers test it before use. A
  // copy of the struct would destroy the same handle twice.
  tjhandle handle;
  ~TjHandle() {
    if (handle) tjDestroy(handle);
  }
};

// Done, also when only with a warning (data that ends early: the rest shows grey, as in the
// player, which the import warns of).
bool TjDone(int status, tjhandle handle) { return status == 0 || tjGetErrorCode(handle) == TJERR_WARNING; }

// The buffer was allocated by TurboJPEG, so it has to go back through tjFree and not free or
// delete. The returned copy is independent of it.
std::vector<uint8_t> TakeTjBuffer(unsigned char* buffer, unsigned long size) {
  std::vector<uint8_t> bytes(buffer, buffer + size);
  tjFree(buffer);
  return bytes;
}

// The segments before the image data that describe the photo (APP1 to APP15 but Adobe's
// APP14, and comments), to go into a new encoding of it. The encoder writes its own JFIF and
// Adobe segments.
std::vector<uint8_t> MetadataSegments(const std::vector<uint8_t>& b) {
  std::vector<uint8_t> kept;
  // Skips the two-byte start-of-image marker. From here on `at` stays within the buffer, which
  // keeps the unsigned subtraction in the loop condition from wrapping.
  size_t at = 2;
  while (b.size() - at >= 4 && b[at] == 0xFF) {
    const uint8_t marker = b[at + 1];
    // A marker may be preceded by any number of 0xFF fill bytes, so step one byte and look again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // TEM, the restart markers and start-of-image stand alone without a length field. Reading one
    // would take the next marker's bytes for a length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    // Entropy-coded data follows start-of-scan, and it cannot be walked as segments.
    if (marker == 0xDA || marker == 0xD9) break;
    // Big-endian, and it counts its own two bytes but not the marker. FF E1 00 10 is therefore a
    // length of 16 and a segment of 18 bytes, which is what is copied and stepped over.
    const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
    // A length below 2 or past the end ends the walk, and the segments gathered before it are
    // still used.
    if (length < 2 || length > b.size() - at - 2) break;
    if ((marker >= 0xE1 && marker <= 0xEF && marker != 0xEE) || marker == 0xFE)
      kept.insert(kept.end(), b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + 2 + length));
    at += 2 + length;
  }
  return kept;
}

// Into an encoder's output: after its start and its JFIF segment, if it wrote one.
void InsertSegments(std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segments) {
  size_t at = 2;
  // The JFIF segment has to stay directly after start-of-image. With its usual length of 16 the
  // insertion point is 4 + 16 = 20: two bytes of start marker, two of APP0 marker, then the
  // segment. The min keeps a length that is too large from pointing past the end.
  if (jpeg.size() >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = std::min(jpeg.size(), 4 + (size_t(jpeg[4]) << 8 | jpeg[5]));
  jpeg.insert(jpeg.begin() + ptrdiff_t(at), segments.begin(), segments.end());
}

// Overwrites the two-byte tag value in place, so no size or offset in the file changes. A file
// without a tag is left alone, since that already means upright.
void SetUpright(std::vector<uint8_t>& file, PictureFileFormat format) {
  if (std::optional<OrientationTag> tag = FileOrientation(file, format)) WriteOrientation(file, *tag, 1);
}

// The blocks moved and turned as they are, when every block is whole after the turn (a side
// that is not a multiple of the block size would leave its edge blocks out of place).
std::optional<std::vector<uint8_t>> TurnLosslessly(const std::vector<uint8_t>& file, uint16_t orientation) {
  // Indexed by the EXIF value, with index 0 as filler. Value 6, for example, picks TJXOP_ROT90,
  // the clockwise quarter turn.
  static constexpr int kOperation[9] = {TJXOP_NONE,  TJXOP_NONE,      TJXOP_HFLIP, TJXOP_ROT180, TJXOP_VFLIP,
                                        TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
  TjHandle transformer{tjInitTransform()};
  if (!transformer.handle) return std::nullopt;
  tjtransform transform{};
  transform.op = kOperation[orientation];
  // Makes tjTransform fail when a partial edge block cannot be moved, instead of leaving it
  // unturned. The caller then falls back to decoding and encoding again.
  transform.options = TJXOPT_PERFECT;  // markers are copied
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  if (!TjDone(tjTransform(transformer.handle, file.data(), file.size(), 1, &out, &outSize, &transform, 0),
              transformer.handle) ||
      !out) {
    tjFree(out);
    return std::nullopt;
  }
  std::vector<uint8_t> turned = TakeTjBuffer(out, outSize);
  // The copied EXIF still holds the old orientation, and a reader that honours it would turn the
  // already turned blocks once more.
  SetUpright(turned, PictureFileFormat::Jpeg);
  return turned;
}

// Nothing means "keep the file as it is", both when it already fits upright and when a step fails.
// A turn without scaling is first tried on the compressed blocks, which loses no quality. Scaling,
// or a turn that would break edge blocks, goes through pixels.
std::optional<std::vector<uint8_t>> PrepareJpeg(const std::vector<uint8_t>& file, const PictureLimits& limits) {
  const std::optional<OrientationTag> tag = FileOrientation(file, PictureFileFormat::Jpeg);
  const uint16_t orientation = tag ? tag->value : 1;
  TjHandle decoder{tjInitDecompress()};
  int width = 0, height = 0, subsampling = 0, colourSpace = 0;
  // A negative subsampling means TurboJPEG does not recognise the layout, and the encoder below
  // could not be given it.
  if (!decoder.handle ||
      !TjDone(tjDecompressHeader3(decoder.handle, file.data(), file.size(), &width, &height, &subsampling, &colourSpace),
              decoder.handle) ||
      width <= 0 || height <= 0 || subsampling < 0)
    return std::nullopt;
  const bool swap = orientation >= 5;
  // The limits apply to the picture as it is seen. A stored 4000 x 3000 with orientation 6 is
  // fitted as 3000 x 4000.
  const auto uprightWidth = uint32_t(swap ? height : width), uprightHeight = uint32_t(swap ? width : height);
  const auto [toWidth, toHeight] = FitInside(uprightWidth, uprightHeight, limits.maxWidth, limits.maxHeight);
  const bool scale = toWidth != uprightWidth || toHeight != uprightHeight;
  if (!scale && orientation == 1) return std::nullopt;
  if (!scale)
    if (std::optional<std::vector<uint8_t>> turned = TurnLosslessly(file, orientation)) return turned;

  // Decoded (at the smallest of the decoder's own scales that is still as large as the
  // target), turned, scaled and encoded again.
  const int pixelFormat = colourSpace == TJCS_CMYK || colourSpace == TJCS_YCCK ? TJPF_CMYK
                          : colourSpace == TJCS_GRAY                            ? TJPF_GRAY
                                                                                : TJPF_RGB;
  // Starts at full size, so a picture for which no smaller factor is large enough is decoded as it
  // is.
  tjscalingfactor chosen{1, 1};
  int factors = 0;
  if (const tjscalingfactor* factor = tjGetScalingFactors(&factors))
    for (int i = 0; i < factors; ++i) {
      const tjscalingfactor f = factor[i];
      // Skips enlargements and factors no smaller than the one chosen, comparing by
      // cross-multiplication to stay in integers. With 1/2 chosen, 5/8 is skipped because 5 * 2 =
      // 10 is at least 1 * 8. The list may therefore come in any order.
      if (f.num > f.denom || uint64_t(f.num) * chosen.denom >= uint64_t(chosen.num) * f.denom) continue;
      const auto w = uint32_t(TJSCALED(width, f)), h = uint32_t(TJSCALED(height, f));
      // The stored sides are swapped before they are compared with the upright target. For an
      // upright 4000 x 3000 going to 1000 x 750, 1/4 gives exactly 1000 x 750 and is taken, while
      // 1/8 gives 500 x 375 and is too small.
      if ((swap ? h : w) >= toWidth && (swap ? w : h) >= toHeight) chosen = f;
    }
  Raster stored;
  // TJSCALED rounds up as the decoder does, so the buffer matches what tjDecompress2 writes.
  stored.width = uint32_t(TJSCALED(width, chosen));
  stored.height = uint32_t(TJSCALED(height, chosen));
  // One byte for grey, three for RGB and four for CMYK, which stays CMYK up to the encoder because
  // TurboJPEG does not convert it to RGB.
  stored.channels = uint32_t(tjPixelSize[pixelFormat]);
  stored.pixels.resize(size_t(stored.width) * stored.height * stored.channels);
  // The pitch of 0 means tightly packed rows, which is the layout Raster promises.
  if (!TjDone(tjDecompress2(decoder.handle, file.data(), file.size(), stored.pixels.data(), int(stored.width), 0,
                             int(stored.height), pixelFormat, TJFLAG_ACCURATEDCT),
              decoder.handle))
    return std::nullopt;
  Raster shown = Oriented(std::move(stored), orientation);
  // The decoder's factor may already have hit the target, and then no averaging is needed.
  if (shown.width != toWidth || shown.height != toHeight) shown = ScaledDown(shown, toWidth, toHeight, false);
  TjHandle encoder{tjInitCompress()};
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  if (!encoder.handle ||
      !TjDone(tjCompress2(encoder.handle, shown.pixels.data(), int(shown.width), 0, int(shown.height), pixelFormat,
                          &out, &outSize, pixelFormat == TJPF_GRAY ? TJSAMP_GRAY : subsampling, kQuality,
                          TJFLAG_ACCURATEDCT),
              encoder.handle) ||
      !out) {
    tjFree(out);
    return std::nullopt;
  }
  std::vector<uint8_t> encoded = TakeTjBuffer(out, outSize);
  // The segments come from the original file and bring its orientation tag with them, so
  // SetUpright has to run after this and not before.
  InsertSegments(encoded, MetadataSegments(file));
  SetUpright(encoded, PictureFileFormat::Jpeg);
  return encoded;
}

// ---- PNG ----

void PngWrite(png_structp png, png_bytep data, size_t size) {
  // The io pointer is the output vector that WritePng registered with png_set_write_fn.
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
// Given to libpng although there is nothing to flush: with a null flush function it would use its
// default, which treats the io pointer as a FILE.
void PngFlush(png_structp) {}
// libpng does not allow its error function to return. The jump lands at the setjmp in WritePng,
// which destroys the structs and reports failure.
[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngQuiet(png_structp, png_const_charp) {}

// Rows of B, G, R, A; without alpha the A bytes are left out. `rows` and `out` are the
// caller's, so that a jump back skips nothing that this frame owns.
bool WritePng(const Raster& bgra, bool alpha, std::vector<uint8_t>& exif, std::vector<png_bytep>& rows,
              std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Any libpng error after this point comes back here with a nonzero value. `png` and `info` are
  // set before it and not changed until they are destroyed, so their values still hold after the
  // jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, bgra.width, bgra.height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Has to come before png_write_info, which writes the chunk. libpng takes a non-const pointer
  // here, which is why the block is passed as a mutable vector.
  if (!exif.empty()) png_set_eXIf_1(png, info, png_uint_32(exif.size()), exif.data());
  png_write_info(png, info);
  // The input transformations are set after png_write_info because libpng needs the colour type of
  // the written header to apply them.
  png_set_bgr(png);
  // The rows keep four bytes a pixel in memory. The filler setting tells libpng to drop the
  // fourth, so the file holds plain RGB.
  if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  rows.resize(bgra.height);
  for (uint32_t y = 0; y < bgra.height; ++y)
    rows[y] = const_cast<png_bytep>(bgra.pixels.data() + size_t(y) * bgra.width * 4);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Owns the vectors that WritePng fills, so they are destroyed normally even when libpng jumps out
// of the middle of a write.
std::optional<std::vector<uint8_t>> EncodePng(const Raster& bgra, bool alpha, std::vector<uint8_t> exif) {
  std::vector<png_bytep> rows;
  std::vector<uint8_t> out;
  if (!WritePng(bgra, alpha, exif, rows, out)) return std::nullopt;
  return out;
}

// ---- WebP ----

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Appends the lowest `bytes` bytes of the value, least significant first: 1919 in 3 bytes becomes
// 7F 07 00.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// Walks the chunks after the 12-byte RIFF header, which the caller's format check has to have
// established. A "VP8 " chunk holds lossy data, while lossless data sits in "VP8L".
bool IsLossyWebP(const std::vector<uint8_t>& b) {
  for (size_t at = 12; b.size() - at >= 8;) {
    if (std::memcmp(b.data() + at, "VP8 ", 4) == 0) return true;
    const uint32_t length = Le32(b.data() + at + 4);
    if (length > b.size() - at - 8) break;
    // Chunks are padded to an even size and the padding is not counted in the length: a length of
    // 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + size_t(length) + (length & 1);
    // A missing final padding byte can put `at` one past the end, where the subtraction in the
    // loop condition would wrap.
    if (at > b.size()) break;
  }
  return false;
}

// Lossless keeps every texel, the colour under transparent ones too. With an EXIF block, the
// encoder's chunks are put in the extended form, which carries it.
std::optional<std::vector<uint8_t>> EncodeWebP(const Raster& bgra, bool alpha, bool lossless,
                                               const std::vector<uint8_t>& exif) {
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, float(kQuality))) return std::nullopt;
  if (lossless) {
    config.lossless = 1;
    // Without this the encoder may change the colour of fully transparent texels to compress
    // better.
    config.exact = 1;
    config.quality = 75;  // for lossless: the effort
  }
  WebPPicture picture;
  if (!WebPValidateConfig(&config) || !WebPPictureInit(&picture)) return std::nullopt;
  // Must be set before the import, so that the texels are kept as ARGB and not converted to
  // subsampled YUV, which would spoil the lossless case.
  picture.use_argb = 1;
  picture.width = int(bgra.width);
  picture.height = int(bgra.height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const int stride = int(bgra.width * 4);
  const bool ok = (alpha ? WebPPictureImportBGRA(&picture, bgra.pixels.data(), stride)
                         : WebPPictureImportBGRX(&picture, bgra.pixels.data(), stride)) &&
                  WebPEncode(&config, &picture);
  // Frees the picture's own pixels but not the writer's memory, which is copied next and then
  // cleared separately.
  WebPPictureFree(&picture);
  std::vector<uint8_t> encoded(writer.mem, writer.mem + (ok ? writer.size : 0));
  WebPMemoryWriterClear(&writer);
  // 12 bytes of RIFF header and 8 of the first chunk header are the least the walk below can work
  // on.
  if (!ok || encoded.size() < 20) return std::nullopt;
  if (exif.empty()) return encoded;

  // Chunks after the header (and after the encoder's own extended header), and whether the
  // image they hold has alpha.
  std::vector<uint8_t> chunks;
  // The alpha flag of the extended header has to agree with the image data, so it is taken from
  // what the encoder wrote and not from the `alpha` argument.
  bool hasAlpha = false;
  for (size_t at = 12; encoded.size() - at >= 8;) {
    const uint32_t length = Le32(encoded.data() + at + 4);
    if (length > encoded.size() - at - 8) return std::nullopt;
    const size_t end = std::min(encoded.size(), at + 8 + length + (length & 1));
    // The encoder's extended header is read for its alpha bit and then dropped, because a new one
    // with the EXIF bit is written below and a file may hold just one.
    if (std::memcmp(encoded.data() + at, "VP8X", 4) == 0) {
      hasAlpha = length >= 1 && (encoded[at + 8] & 0x10);
    } else {
      // A lossless chunk starts with a signature byte, then 14 bits each of width and height less
      // one, so the alpha bit is bit 28 of the 32 bits after the signature.
      if (std::memcmp(encoded.data() + at, "VP8L", 4) == 0 && length >= 5)
        hasAlpha = hasAlpha || ((Le32(encoded.data() + at + 9) >> 28) & 1);
      if (std::memcmp(encoded.data() + at, "ALPH", 4) == 0) hasAlpha = true;
      chunks.insert(chunks.end(), encoded.begin() + ptrdiff_t(at), encoded.begin() + ptrdiff_t(end));
    }
    at = end;
  }
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  // The payload is one byte of flags, three reserved and three for each side: 1 + 3 + 3 + 3 = 10.
  PutLe(out, 10, 4);
  out.push_back(uint8_t(0x08 | (hasAlpha ? 0x10 : 0)));  // EXIF, alpha
  PutLe(out, 0, 3);
  // The canvas sides are stored less one, so 1920 is written as 1919.
  PutLe(out, bgra.width - 1, 3);
  PutLe(out, bgra.height - 1, 3);
  out.insert(out.end(), chunks.begin(), chunks.end());
  out.insert(out.end(), {'E', 'X', 'I', 'F'});
  // The length leaves out the padding byte added below for an odd size, as RIFF asks.
  PutLe(out, uint32_t(exif.size()), 4);
  out.insert(out.end(), exif.begin(), exif.end());
  if (exif.size() & 1) out.push_back(0);
  // Counts everything after the "RIFF" tag and the size field itself. It is filled in last because
  // the total is not known before.
  const auto riffSize = uint32_t(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[size_t(4 + i)] = uint8_t(riffSize >> (8 * i));
  return out;
}

// ---- TIFF ----

// A TIFF in memory, read from bytes that are not ours or written into a growing buffer.
struct TiffMemory {
  // Reading sets `source` and `size`; writing sets `target`, and `size` then follows the furthest
  // byte written. Neither buffer is owned, so both must outlive the TIFF handle.
  const uint8_t* source = nullptr;
  std::vector<uint8_t>* target = nullptr;
  uint64_t size = 0;
  uint64_t at = 0;
  const uint8_t* Bytes() const { return target ? target->data() : source; }
};

tmsize_t TiffRead(thandle_t handle, void* out, tmsize_t count) {
  auto* file = static_cast<TiffMemory*>(handle);
  // At or past the end this reads nothing, and a request that reaches over the end is cut short.
  // libtiff takes the short count as a read error.
  if (count <= 0 || file->at >= file->size) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(count), file->size - file->at);
  std::memcpy(out, file->Bytes() + file->at, n);
  file->at += n;
  return tmsize_t(n);
}

tmsize_t TiffWrite(thandle_t handle, void* data, tmsize_t count) {
  auto* file = static_cast<TiffMemory*>(handle);
  // Without a target the memory is read-only, and -1 tells libtiff that the write failed.
  if (!file->target || count < 0) return -1;
  const uint64_t end = file->at + uint64_t(count);
  // A seek may have gone past the end; resize then fills the gap with zeros.
  if (end > file->target->size()) file->target->resize(end);
  std::memcpy(file->target->data() + file->at, data, size_t(count));
  file->at = end;
  file->size = std::max<uint64_t>(file->size, end);
  return count;
}

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<TiffMemory*>(handle);
  const uint64_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->size : 0;
  // The offset is unsigned, so a step backwards arrives as a huge number and the sum wraps round
  // to the right place. No bound is applied here; TiffRead checks the position itself.
  file->at = base + offset;
  return file->at;
}

// Nothing to release, since the caller owns the bytes. The output vector is still read after
// TIFFClose.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffMemory*>(handle)->size; }
// Returning 0 says that no mapping is available, so libtiff goes through TiffRead.
int TiffNoMap(thandle_t, void**, toff_t*) { return 0; }
void TiffNoUnmap(thandle_t, void*, toff_t) {}
// A nonzero return marks the message as handled, which keeps libtiff from passing it on to its
// global handler.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Opens with handlers for this one handle, leaving the process-wide libtiff handlers as they are.
// The options can be freed at once because libtiff takes what it needs while opening. The caller
// closes the handle.
TIFF* OpenTiff(TiffMemory& file, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
  TIFF* tiff = TIFFClientOpenExt("picture", mode, &file, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                 TiffNoMap, TiffNoUnmap, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

// The first image's texels as the player reads them (libtiff's RGBA reader), but in the order
// they are stored: the reader's own turning is switched off.
std::optional<Raster> ReadTiffAsStored(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height) {
  TiffMemory file;
  file.source = bytes.data();
  file.size = bytes.size();
  TIFF* tiff = OpenTiff(file, "rm");
  if (!tiff) return std::nullopt;
  uint32_t w = 0, h = 0;
  Raster raster;
  raster.width = width;
  raster.height = height;
  raster.channels = 4;
  raster.pixels.resize(size_t(width) * height * 4);
  // The directory must agree with the decoded size, since the buffer was sized from that. Setting
  // the orientation changes just the directory in memory; with the same orientation asked of the
  // reader, it has no reason to flip anything.
  const bool ok = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w) == 1 && TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h) == 1 &&
                  w == width && h == height && TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
                  TIFFReadRGBAImageOriented(tiff, w, h, reinterpret_cast<uint32_t*>(raster.pixels.data()),
                                            ORIENTATION_TOPLEFT, 0) == 1;
  TIFFClose(tiff);
  if (!ok) return std::nullopt;
  // libtiff packs red in the lowest byte, so on a little-endian machine the bytes lie as R, G, B,
  // A. Swapping the first and third gives the B, G, R, A order of the other rasters.
  for (size_t i = 0; i < raster.pixels.size(); i += 4) std::swap(raster.pixels[i], raster.pixels[i + 2]);
  return raster;
}

// The texels as libtiff's RGBA reader gives them back: alpha, when any texel is not opaque, is
// stored as associated (the reader's texels are premultiplied already, and are read back so).
std::optional<std::vector<uint8_t>> EncodeTiff(const Raster& bgra) {
  bool opaque = true;
  // Stops at the first texel that is not opaque. Only a fully opaque picture is written with three
  // samples.
  for (size_t i = 3; i < bgra.pixels.size() && opaque; i += 4) opaque = bgra.pixels[i] == 255;
  const uint32_t samples = opaque ? 3 : 4;
  std::vector<uint8_t> out;
  TiffMemory file;
  file.target = &out;
  TIFF* tiff = OpenTiff(file, "w");
  if (!tiff) return std::nullopt;
  const uint16_t compression =
      TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE) ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE;
  // The order matters: the default strip size is worked out from the width, sample count and
  // depth, so it comes last, and the chain stops at the first field that is refused.
  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, bgra.width) == 1 &&
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, bgra.height) == 1 &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) == 1 && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
            TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression) == 1 &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0)) == 1;
  // The predictor belongs to the codec, so libtiff accepts the tag only once the compression has
  // been set.
  if (ok && compression == COMPRESSION_ADOBE_DEFLATE) ok = TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
  if (ok && !opaque) {
    // RGB accounts for three samples, and a fourth has to be declared as an extra one with its
    // meaning.
    const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
    ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra) == 1;
  }
  std::vector<uint8_t> row(size_t(bgra.width) * samples);
  for (uint32_t y = 0; ok && y < bgra.height; ++y) {
    const uint8_t* from = bgra.pixels.data() + size_t(y) * bgra.width * 4;
    for (uint32_t x = 0; x < bgra.width; ++x, from += 4) {
      uint8_t* to = row.data() + size_t(x) * samples;
      to[0] = from[2], to[1] = from[1], to[2] = from[0];
      if (samples == 4) to[3] = from[3];
    }
    ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
  }
  // TIFFClose returns nothing, so flushing first is the way to learn that the last strip or the
  // directory could not be written.
  ok = ok && TIFFFlush(tiff) == 1;
  TIFFClose(tiff);
  if (!ok) return std::nullopt;
  return out;
}

// ---- the other formats ----

// The EXIF block's TIFF structure, set upright, to carry into a new encoding.
std::vector<uint8_t> UprightExif(const std::vector<uint8_t>& file, PictureFileFormat format) {
  const std::optional<ByteRange> block = FindExifBlock(file, format);
  // For a TIFF the block is the whole file, image data included, so it is not carried over.
  if (!block || format == PictureFileFormat::Tiff) return {};
  std::vector<uint8_t> exif(file.begin() + ptrdiff_t(block->offset),
                            file.begin() + ptrdiff_t(block->offset + block->size));
  // The tag is looked up in the copy, so its offset counts from the start of the block and not of
  // the file.
  if (std::optional<OrientationTag> tag = TiffOrientation(exif)) WriteOrientation(exif, *tag, 1);
  return exif;
}

// Takes the texels already decoded and encodes them in the file's own format, or as PNG for BMP,
// TGA and GIF. Nothing means "keep the file", as in PrepareJpeg.
std::optional<std::vector<uint8_t>> PrepareOther(const std::vector<uint8_t>& file, PictureFileFormat format,
                                                 const d3dx::Image& decoded, const PictureLimits& limits) {
  // Pictures with several mip levels or another texel layout are left alone, because the code
  // below handles a single level of four-byte texels.
  if (format == PictureFileFormat::Dds || format == PictureFileFormat::Unknown || decoded.levels.size() != 1 ||
      (decoded.format != d3dx::PixelFormat::A8R8G8B8 && decoded.format != d3dx::PixelFormat::X8R8G8B8))
    return std::nullopt;
  const bool carriesOrientation =
      format == PictureFileFormat::Png || format == PictureFileFormat::WebP || format == PictureFileFormat::Tiff;
  const std::optional<OrientationTag> tag = carriesOrientation ? FileOrientation(file, format) : std::nullopt;
  const uint16_t orientation = tag ? tag->value : 1;
  const uint32_t width = decoded.Width(), height = decoded.Height();
  const bool swap = orientation >= 5;
  const auto [toWidth, toHeight] = FitInside(swap ? height : width, swap ? width : height, limits.maxWidth, limits.maxHeight);
  const bool scale = toWidth != (swap ? height : width) || toHeight != (swap ? width : height);
  if (!scale && orientation == 1) return std::nullopt;

  Raster stored;
  // libtiff's RGBA reader has already flipped some orientations in the decoded texels. Turning
  // those again would be wrong, so the file is read afresh in stored order.
  if (format == PictureFileFormat::Tiff && orientation != 1) {
    std::optional<Raster> read = ReadTiffAsStored(file, width, height);
    if (!read) return std::nullopt;
    stored = std::move(*read);
  } else {
    stored = {width, height, 4, decoded.levels[0].bytes};
  }
  const bool alpha = decoded.format == d3dx::PixelFormat::A8R8G8B8;
  Raster shown = Oriented(std::move(stored), orientation);
  if (scale) shown = ScaledDown(shown, toWidth, toHeight, alpha);
  switch (format) {
    case PictureFileFormat::WebP:
      // A picture that was merely turned is stored lossless, so its texels do not change. Lossy
      // encoding is used when a lossy source was also scaled, as its texels are new in any case.
      return EncodeWebP(shown, alpha, !(scale && IsLossyWebP(file)), UprightExif(file, format));
    case PictureFileFormat::Tiff: return EncodeTiff(shown);
    case PictureFileFormat::Png: return EncodePng(shown, alpha, UprightExif(file, format));
    default: return EncodePng(shown, alpha, {});  // BMP, TGA, GIF
  }
}

}  // namespace

// Does not report failure: whatever goes wrong in preparing or checking, the caller gets its
// original bytes back.
std::vector<uint8_t> PreparePicture(std::vector<uint8_t> file, const d3dx::Image& decoded, const PictureLimits& limits) {
  const PictureFileFormat format = d3dx::SniffPictureFormat(file.data(), file.size());
  std::optional<std::vector<uint8_t>> prepared = format == PictureFileFormat::Jpeg
                                                     ? PrepareJpeg(file, limits)
                                                     : PrepareOther(file, format, decoded, limits);
  if (!prepared) return file;
  // What is stored must be what the player reads, of the size it was made to be.
  d3dx::Image image;
  d3dx::PictureInfo info;
  // Read from the original file, since the prepared one is already upright. The expected size is
  // worked out afresh from the decoded picture, which makes it a check on the size chosen while
  // preparing.
  const std::optional<OrientationTag> tag = FileOrientation(file, format);
  const bool swap = tag && tag->value >= 5;
  const auto [width, height] = FitInside(swap ? decoded.Height() : decoded.Width(), swap ? decoded.Width() : decoded.Height(),
                                         limits.maxWidth, limits.maxHeight);
  if (!d3dx::DecodePicture(prepared->data(), prepared->size(), image, info, nullptr) || image.Width() != width ||
      image.Height() != height)
    return file;
  return std::move(*prepared);
}

}  // namespace vellumine::authoring
