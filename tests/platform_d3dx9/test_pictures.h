// Small picture files written byte by byte from their format definitions, so the decoders are
// checked against files that no code of ours produced.
#pragma once

#include <cstdint>
#include <vector>

namespace vellumine::d3dx::test {

// Pixels are given top row first, as 0xRRGGBB (BMP) or 0xAARRGGBB.
std::vector<uint8_t> Bmp24(uint32_t width, uint32_t height, const std::vector<uint32_t>& rgb);
std::vector<uint8_t> Tga32(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb);
std::vector<uint8_t> PngRgba(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb);
std::vector<uint8_t> PngGrey(uint32_t width, uint32_t height, const std::vector<uint8_t>& grey);

}  // namespace vellumine::d3dx::test
