// Picture files in memory to pixel levels: DDS through our own codec, everything else (JPEG, PNG,
// BMP, TGA, GIF, TIFF, WebP) straight into the texture's layout (picture_straight.h), with
// SDL2_image behind for what those leave. Sizes are read from the file's header first so that a
// file claiming a huge picture is refused before anything is allocated.
#pragma once

#include "platform/d3dx9/image.h"

namespace vellumine::d3dx {

enum class PictureFileFormat { Unknown, Bmp, Jpeg, Tga, Png, Dds, Gif, Tiff, WebP };

inline constexpr uint32_t kPictureMaxSide = 16384;
inline constexpr uint64_t kPictureMaxPixels = 64ull << 20;
inline constexpr size_t kPictureMaxFileBytes = 256u << 20;

struct PictureInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipLevels = 1;
  PixelFormat format = PixelFormat::Unknown;  // the file's own texel layout
  PictureFileFormat fileFormat = PictureFileFormat::Unknown;
};

// The image library's one-time set-up; DecodePicture calls it, threads that decode call it
// first on the thread that starts them.
void InitialiseImageLibrary();

// Recognises the container from its first bytes (TGA, which has no signature, last).
PictureFileFormat SniffPictureFormat(const uint8_t* bytes, size_t size);

// Width and height from the file's header, without decoding. False when the header does not
// give them (the decoder then decides).
bool PeekPictureSize(const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height);

// The information DecodePicture will give, from the header alone, for files whose header fixes
// the decoded layout: JPEG of one or three components, PNG of any kind but a palette, and the
// BMP, TGA, GIF, TIFF and WebP files the straight decoders take (picture_straight.h). False for
// every other file (and for sizes DecodePicture refuses): only decoding tells then.
bool PredictDecodedInfo(const uint8_t* bytes, size_t size, PictureInfo& info);

// Decodes a whole picture. DDS files keep their own format and levels; every other file
// becomes one level of A8R8G8B8 when the file has alpha, else of X8R8G8B8 with alpha bytes
// 255 (image.format and info.format say which).
bool DecodePicture(const uint8_t* bytes, size_t size, Image& out, PictureInfo& info,
                   std::string* error);

// Header-only information where the header gives it, else a full decode.
bool ReadPictureInfo(const uint8_t* bytes, size_t size, PictureInfo& info, std::string* error);

// False, with the reason, for a picture that decodes only in part: a JPEG whose data ends
// before its last rows (the decoder fills them with grey). Every other picture that decodes is
// whole; one that does not decode is DecodePicture's to refuse.
bool PictureIsWhole(const uint8_t* bytes, size_t size, std::string* why);

// Names the picture that the failures logged on this thread within its scope are about, so
// that "picture not loaded" says which ("picture \"pictures/a.jpg\" not loaded: ...").
class PictureSubject {
 public:
  explicit PictureSubject(std::string name);
  ~PictureSubject();
  PictureSubject(const PictureSubject&) = delete;
  PictureSubject& operator=(const PictureSubject&) = delete;
  // The innermost subject of this thread, or null.
  static const std::string* Current();

 private:
  std::string name_;
  const PictureSubject* previous_;
};

}  // namespace vellumine::d3dx
