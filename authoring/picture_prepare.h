// A picture as the importer stores it: upright, and no larger than the build asks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/image.h"
#include "platform/d3dx9/picture.h"

namespace vellumine::authoring {

// The largest picture a build stores (both 0: any size).
struct PictureLimits {
  uint32_t maxWidth = 0;
  uint32_t maxHeight = 0;
  bool operator==(const PictureLimits&) const = default;
};

// Parses "WxH" (each 1 to the player's largest side); throws std::invalid_argument saying why.
PictureLimits ParsePictureLimits(const std::string& text);

// The bytes to store for a picture file the player decodes as `decoded` (its DecodePicture of
// `file`): the file itself when it is upright and fits; else the file turned as its EXIF
// orientation says (JPEG losslessly where its blocks allow, else decoded and encoded again at
// quality 95; PNG, WebP and TIFF with exactly the pixels the player read) with the orientation
// set to 1 and the rest of the EXIF block kept, and scaled down to fit the limits (JPEG at
// quality 95, lossy WebP at 95, other files exactly as PNG, WebP or TIFF). Anything that cannot
// be done so, for a reason in the file, leaves the file as it is. DDS files are kept as they are.
std::vector<uint8_t> PreparePicture(std::vector<uint8_t> file, const d3dx::Image& decoded,
                                    const PictureLimits& limits);

}  // namespace vellumine::authoring
