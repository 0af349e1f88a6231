// DDS reading and writing, and DXT block decoding against hand-made blocks.
#include "platform/d3dx9/dds.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vellumine::d3dx {
namespace {

TEST(DxtBlocks, Dxt1FourColourModeInterpolatesThirds) {
  // c0 = white 0xFFFF > c1 = black: colours 2 and 3 lie at 1/3 and 2/3 of the way to c1.
  const uint8_t block[8] = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0x1B, 0x00, 0xFF};
  uint32_t texels[16];
  DecodeDxt1Block(block, texels);
  // Row 0: indices 0,1,2,3 (0xE4); row 1: 3,2,1,0 (0x1B); row 2: all 0; row 3: all 3.
  const uint32_t expectedRow0[4] = {0xFFFFFFFF, 0xFF000000, 0xFFAAAAAA, 0xFF555555};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(texels[i], expectedRow0[i]) << i;
    EXPECT_EQ(texels[4 + i], expectedRow0[3 - i]) << i;
    EXPECT_EQ(texels[8 + i], 0xFFFFFFFFu);
    EXPECT_EQ(texels[12 + i], 0xFF555555u);
  }
}

TEST(DxtBlocks, Dxt1ThreeColourModeHasTransparentBlack) {
  // c0 = 0 <= c1 = (r1, g2, b1) = (8, 8, 8): index 2 is the midpoint, index 3 transparent.
  const uint8_t block[8] = {0x00, 0x00, 0x41, 0x08, 0xE4, 0xE4, 0xE4, 0xE4};
  uint32_t texels[16];
  DecodeDxt1Block(block, texels);
  EXPECT_EQ(texels[0], 0xFF000000u);
  EXPECT_EQ(texels[1], 0xFF080808u);
  EXPECT_EQ(texels[2], 0xFF040404u);
  EXPECT_EQ(texels[3], 0x00000000u);
}

TEST(DxtBlocks, Dxt3HasExplicitAlphaAndAlwaysFourColours) {
  uint8_t block[16] = {};
  for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>((2 * i) | ((2 * i + 1) << 4));
  // Colour half: c0 = 0 <= c1 = white, which in DXT3 still means four colours.
  block[8] = 0x00, block[9] = 0x00, block[10] = 0xFF, block[11] = 0xFF;
  std::memset(block + 12, 0xE4, 4);
  uint32_t texels[16];
  DecodeDxt3Block(block, texels);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(texels[i] >> 24, i * 17) << i;
  EXPECT_EQ(texels[0] & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(texels[1] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(texels[2] & 0xFFFFFF, 0x555555u);
  EXPECT_EQ(texels[3] & 0xFFFFFF, 0xAAAAAAu);
}

TEST(DxtBlocks, Dxt5AlphaRampsInBothModes) {
  struct Case {
    uint8_t a0, a1;
    uint32_t expected[8];
  } cases[] = {
      // a0 > a1: six interpolated values, (8-i)/7 and (i-1)/7 weights.
      {70, 0, {70, 0, 60, 50, 40, 30, 20, 10}},
      // a0 <= a1: four interpolated values in fifths, then 0 and 255.
      {0, 50, {0, 50, 10, 20, 30, 40, 0, 255}},
  };
  for (const Case& c : cases) {
    uint8_t block[16] = {c.a0, c.a1};
    // Texels 0..7 take alpha indices 0..7; texels 8..15 repeat them.
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= uint64_t(i % 8) << (3 * i);
    for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
    block[8] = 0xFF, block[9] = 0xFF;  // white, index 0 everywhere
    uint32_t texels[16];
    DecodeDxt5Block(block, texels);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(texels[i] >> 24, c.expected[i % 8]) << int(c.a0) << " texel " << i;
      EXPECT_EQ(texels[i] & 0xFFFFFF, 0xFFFFFFu);
    }
  }
}

// A DDS header written field by field, independent of our writer.
std::vector<uint8_t> HandMadeDds(uint32_t width, uint32_t height, uint32_t pfFlags, uint32_t fourCc,
                                 uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                                 const std::vector<uint8_t>& pixels, uint32_t caps2 = 0) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  out = {'D', 'D', 'S', ' '};
  put(124), put(0x1007), put(height), put(width), put(0), put(0), put(0);
  for (int i = 0; i < 11; ++i) put(0);
  put(32), put(pfFlags), put(fourCc), put(bits), put(r), put(g), put(b), put(a);
  put(0x1000), put(caps2), put(0), put(0), put(0);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

TEST(DdsRead, HandMadeFilesDecodeToTheirTexels) {
  // A 4x4 DXT1 file: the white/black block of the first test.
  const std::vector<uint8_t> dxt = HandMadeDds(4, 4, 0x4, 0x31545844 /* "DXT1" */, 0, 0, 0, 0, 0,
                                               {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0x1B, 0x00, 0xFF});
  Image image, argb;
  std::string error;
  ASSERT_TRUE(ReadDds(dxt.data(), dxt.size(), image, &error)) << error;
  EXPECT_EQ(image.format, PixelFormat::DXT1);
  ASSERT_TRUE(ConvertToA8R8G8B8(image, argb));
  EXPECT_EQ(argb.levels[0].bytes[2 * 4 + 0], 0xAA);  // texel 2: B of 0xFFAAAAAA
  EXPECT_EQ(argb.levels[0].bytes[2 * 4 + 3], 0xFF);

  // A 2x1 R5G6B5 file: pure red (0xF800) and pure green (0x07E0) read with alpha 255.
  const std::vector<uint8_t> rgb565 =
      HandMadeDds(2, 1, 0x40, 0, 16, 0xF800, 0x07E0, 0x001F, 0, {0x00, 0xF8, 0xE0, 0x07});
  ASSERT_TRUE(ReadDds(rgb565.data(), rgb565.size(), image, &error)) << error;
  EXPECT_EQ(image.format, PixelFormat::R5G6B5);
  ASSERT_TRUE(ConvertToA8R8G8B8(image, argb));
  EXPECT_EQ(argb.levels[0].bytes, (std::vector<uint8_t>{0, 0, 255, 255, 0, 255, 0, 255}));

  // A8 reads as black with its alpha; L8 as grey.
  const std::vector<uint8_t> a8 = HandMadeDds(1, 1, 0x2, 0, 8, 0, 0, 0, 0xFF, {0x80});
  ASSERT_TRUE(ReadDds(a8.data(), a8.size(), image, &error)) << error;
  EXPECT_EQ(image.format, PixelFormat::A8);
  ASSERT_TRUE(ConvertToA8R8G8B8(image, argb));
  EXPECT_EQ(argb.levels[0].bytes, (std::vector<uint8_t>{0, 0, 0, 0x80}));
  const std::vector<uint8_t> l8 = HandMadeDds(1, 1, 0x20000, 0, 8, 0xFF, 0, 0, 0, {0x40});
  ASSERT_TRUE(ReadDds(l8.data(), l8.size(), image, &error)) << error;
  ASSERT_TRUE(ConvertToA8R8G8B8(image, argb));
  EXPECT_EQ(argb.levels[0].bytes, (std::vector<uint8_t>{0x40, 0x40, 0x40, 0xFF}));

  // V8U8 named by the bump flag stays signed data and is not a colour.
  const std::vector<uint8_t> v8u8 = HandMadeDds(1, 1, 0x80000, 0, 16, 0xFF, 0xFF00, 0, 0, {0x81, 0x7F});
  ASSERT_TRUE(ReadDds(v8u8.data(), v8u8.size(), image, &error)) << error;
  EXPECT_EQ(image.format, PixelFormat::V8U8);
  EXPECT_FALSE(ConvertToA8R8G8B8(image, argb));
}

TEST(DdsRead, BadFilesAreRefused) {
  const std::vector<uint8_t> pixel = {1, 2, 3, 4};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"wrong magic", HandMadeDds(1, 1, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, pixel)},
      {"header cut short", std::vector<uint8_t>{'D', 'D', 'S', ' ', 124, 0, 0, 0}},
      {"zero width", HandMadeDds(0, 1, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, pixel)},
      {"too wide", HandMadeDds(kDdsMaxSide + 1, 1, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, pixel)},
      {"cube map", HandMadeDds(1, 1, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, pixel, 0xFE00)},
      {"odd masks", HandMadeDds(1, 1, 0x40, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0, pixel)},
      {"unknown fourCC", HandMadeDds(1, 1, 0x4, 0x30315844 /* DX10 */, 0, 0, 0, 0, 0, pixel)},
      {"pixels cut short", HandMadeDds(2, 2, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, pixel)},
  };
  cases[1].bytes[0] = 'X';
  for (const Case& c : cases) {
    Image image;
    std::string error;
    EXPECT_FALSE(ReadDds(c.bytes.data(), c.bytes.size(), image, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_TRUE(image.Empty()) << c.name;
  }
}

TEST(DdsRoundTrip, WrittenFilesReadBackWithEveryLevel) {
  struct Case {
    PixelFormat format;
    uint32_t width, height, levels;
  } cases[] = {
      {PixelFormat::A8R8G8B8, 5, 3, 3}, {PixelFormat::X8R8G8B8, 4, 4, 1},
      {PixelFormat::V16U16, 3, 2, 2},   {PixelFormat::V8U8, 2, 2, 2},
      {PixelFormat::A8, 7, 1, 3},       {PixelFormat::R5G6B5, 2, 3, 2},
      {PixelFormat::DXT1, 8, 8, 4},     {PixelFormat::DXT3, 4, 4, 1},
      {PixelFormat::DXT5, 6, 5, 3},     {PixelFormat::A4R4G4B4, 1, 1, 1},
  };
  for (const Case& c : cases) {
    Image image;
    image.format = c.format;
    uint32_t w = c.width, h = c.height;
    uint8_t seed = 1;
    for (uint32_t i = 0; i < c.levels; ++i) {
      ImageLevel level{w, h, std::vector<uint8_t>(LevelBytes(c.format, w, h))};
      for (uint8_t& b : level.bytes) b = seed += 37;
      image.levels.push_back(level);
      w = std::max(1u, w / 2);
      h = std::max(1u, h / 2);
    }
    const std::vector<uint8_t> file = WriteDds(image);
    Image back;
    std::string error;
    ASSERT_TRUE(ReadDds(file.data(), file.size(), back, &error)) << FormatName(c.format) << error;
    EXPECT_EQ(back.format, c.format) << FormatName(c.format);
    ASSERT_EQ(back.levels.size(), image.levels.size()) << FormatName(c.format);
    for (size_t i = 0; i < back.levels.size(); ++i) {
      EXPECT_EQ(back.levels[i].width, image.levels[i].width);
      EXPECT_EQ(back.levels[i].height, image.levels[i].height);
      EXPECT_EQ(back.levels[i].bytes, image.levels[i].bytes) << FormatName(c.format) << i;
    }
  }
}

TEST(ImageFilters, TriangleResampleKeepsSizeAndAveragesWhenHalving) {
  ImageLevel level{4, 1, {}};
  for (uint8_t v : {0, 100, 200, 40})
    for (uint8_t byte : {v, v, v, uint8_t(255)}) level.bytes.push_back(byte);
  const ImageLevel same = ResampleA8R8G8B8(level, 4, 1);
  EXPECT_EQ(same.bytes, level.bytes);
  // Halving: destination centre 0 sits at source 0.5 with radius 2; tent weights over
  // sources -1(clamped to 0),0,1,2 are 0.25,0.75,0.75,0.25 -> (0*1 + 100*.75 + 200*.25)/2 = 62.5.
  const ImageLevel half = ResampleA8R8G8B8(level, 2, 1);
  EXPECT_NEAR(half.bytes[0], 63, 1);
  EXPECT_EQ(half.bytes[3], 255);
  const ImageLevel box = HalveA8R8G8B8(level);
  EXPECT_EQ(box.bytes[0], 50);
  EXPECT_EQ(box.bytes[4], 120);
}

}  // namespace
}  // namespace vellumine::d3dx
