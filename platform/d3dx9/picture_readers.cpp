// BMP, TGA and GIF read by our own code straight into the texture's rows.
#include "platform/d3dx9/picture_straight.h"

namespace vellumine::d3dx {

// Not read here yet: the general path takes these files.
bool DecodeBmpStraight(const uint8_t*, size_t, StraightPicture&) { return false; }
bool DecodeTgaStraight(const uint8_t*, size_t, StraightPicture&) { return false; }
bool DecodeGifStraight(const uint8_t*, size_t, StraightPicture&) { return false; }

}  // namespace vellumine::d3dx
