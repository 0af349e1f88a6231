// Small 24-bit BMP files for tests, written from the format's definition.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace vellumine::test {

// width × height pixels; colourAt(x, y), y down the picture, gives 0xRRGGBB.
inline void WriteBmp24(const std::filesystem::path& path, int width, int height,
                       const std::function<uint32_t(int x, int y)>& colourAt) {
  const int row = (width * 3 + 3) & ~3;
  std::vector<uint8_t> out(size_t(54 + row * height), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  put32(2, uint32_t(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  out[26] = 1, out[28] = 24;
  for (int y = 0; y < height; ++y)  // rows bottom-up
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colourAt(x, height - 1 - y);
      uint8_t* p = &out[size_t(54 + y * row + x * 3)];
      p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
    }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

}  // namespace vellumine::test
