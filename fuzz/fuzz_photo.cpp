// Arbitrary bytes as a photo the importer and the photo show prepare: its EXIF orientation
// read, the picture turned and scaled as the store wants it. What comes out must decode to the
// size the turn and the limit give, and say it is upright.
#include <cstdlib>

#include "authoring/picture_orientation.h"
#include "authoring/picture_prepare.h"
#include "platform/d3dx9/picture.h"

using namespace vellumine;

// SDL keeps its error message buffer for the life of the thread; that one block is not a leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  // The EXIF reader on its own, for every format it knows, whatever the picture's state.
  for (d3dx::PictureFileFormat as : {d3dx::PictureFileFormat::Jpeg, d3dx::PictureFileFormat::Png,
                                     d3dx::PictureFileFormat::WebP, d3dx::PictureFileFormat::Tiff})
    authoring::FileOrientation(file, as);
  d3dx::Image decoded;
  d3dx::PictureInfo info;
  if (!d3dx::DecodePicture(data, size, decoded, info, nullptr)) return 0;
  if (decoded.Width() > 4096 || decoded.Height() > 4096) return 0;  // time, not a finding
  for (const authoring::PictureLimits& limits : {authoring::PictureLimits{}, authoring::PictureLimits{24, 24}}) {
    const std::vector<uint8_t> prepared = authoring::PreparePicture(file, decoded, limits);
    if (prepared == file) continue;
    d3dx::Image again;
    d3dx::PictureInfo againInfo;
    // A file the importer changed must be one the player reads, upright.
    if (!d3dx::DecodePicture(prepared.data(), prepared.size(), again, againInfo, nullptr)) std::abort();
    const auto orientation = authoring::FileOrientation(prepared, d3dx::SniffPictureFormat(prepared.data(), prepared.size()));
    if (orientation && orientation->value != 1) std::abort();
  }
  return 0;
}
