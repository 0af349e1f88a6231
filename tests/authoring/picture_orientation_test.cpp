// Photos are stored upright: the EXIF orientation of JPEG, PNG, WebP and TIFF files is applied
// when they are imported, losslessly where the file allows; pictures larger than a build's
// limit are scaled down keeping their shape; a broken EXIF block leaves the file as it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "authoring/picture_orientation.h"
#include "authoring/picture_prepare.h"
#include "authoring/scene_json.h"
#include "slideshow/document_load.h"
#include "tests/authoring/oriented_photos.h"
#include "tests/platform_d3dx9/test_pictures.h"

namespace fs = std::filesystem;
using namespace vellumine;
using namespace vellumine::authoring;
using test::Pattern;

namespace {

class Photos : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vellumine-photos-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // What the importer stores for a picture file `name` that holds `file`, given by path.
  std::vector<uint8_t> Imported(const std::string& name, const std::vector<uint8_t>& file, PictureLimits limits = {}) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    std::ofstream(dir_ / "scene.json") << "{\"slides\": [{\"picture\": \"" << name << "\"}]}";
    BuiltScene built = BuildScene(dir_ / "scene.json", nullptr, nullptr, limits);
    SceneDocument document = ReadSceneDocument(built.document);
    return document.manager->storedImages.at(0).blobs.at(0).data;
  }

  fs::path dir_;
};

// The quantisation tables of a JPEG (8-bit ones, each its number and 64 values in zigzag
// order): a lossless turn keeps them, transposed when it swaps rows and columns; an encoding
// at another quality has other values.
std::vector<uint8_t> QuantisationTables(const std::vector<uint8_t>& jpeg, bool transposed = false) {
  // The zigzag order's place in the 8 x 8 block (row * 8 + column).
  static constexpr int kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  std::vector<uint8_t> tables;
  for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
    const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    for (size_t t = at + 4; jpeg[at + 1] == 0xDB && t + 65 <= at + 2 + length && t + 65 <= jpeg.size(); t += 65) {
      tables.push_back(jpeg[t]);
      for (int k = 0; k < 64; ++k) {
        const int n = kNatural[k], want = transposed ? (n % 8) * 8 + n / 8 : n;
        tables.push_back(jpeg[t + 1 + size_t(std::find(kNatural, kNatural + 64, want) - kNatural)]);
      }
    }
    at += 2 + length;
  }
  return tables;
}

// Every pixel of a lossy decoding against the pattern, away from the lines between its
// quadrants (where JPEG blurs); edges and corners count.
void ExpectLooksLike(const Pattern& shown, const Pattern& upright, int tolerance) {
  ASSERT_EQ(shown.width, upright.width);
  ASSERT_EQ(shown.height, upright.height);
  int wrong = 0;
  for (uint32_t y = 0; y < upright.height; ++y)
    for (uint32_t x = 0; x < upright.width; ++x) {
      const auto near = [](uint32_t v, uint32_t line) { return v + 4 > line && v < line + 4; };
      if (near(x, upright.width / 2) || near(y, upright.height / 2)) continue;
      if (!test::Near(shown.At(x, y), upright.At(x, y), tolerance) && wrong++ < 5)
        ADD_FAILURE() << "at (" << x << ", " << y << "): " << test::Hex(shown.At(x, y)) << ", expected about "
                      << test::Hex(upright.At(x, y));
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(Photos, AJpegOfEachOrientationIsStoredUprightByMovingItsBlocks) {
  // 48 x 32 as seen: whole 16 x 16 blocks either way round, so every turn is lossless.
  const Pattern upright = test::Quadrants(48, 32);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const bool big = orientation % 2 == 0;  // both byte orders of the EXIF block
    const std::vector<uint8_t> file =
        test::JpegWithExif(test::StoredAs(upright, orientation), test::ExifTiff(uint16_t(orientation), big), 75);
    ASSERT_FALSE(file.empty());
    const std::vector<uint8_t> stored = Imported("photo.jpg", file);
    ExpectLooksLike(test::Decoded(stored), upright, 48);
    if (orientation == 1) {
      EXPECT_EQ(stored, file);
      continue;
    }
    // The rest of the EXIF block kept, the orientation now 1; the blocks moved, not encoded
    // again (an encoding at quality 95 has other tables than the photo's 75).
    EXPECT_TRUE(test::Holds(stored, test::ExifSegment(test::ExifTiff(1, big))));
    EXPECT_EQ(QuantisationTables(stored), QuantisationTables(file, orientation >= 5));
  }
}

TEST_F(Photos, AJpegWhoseBlocksDoNotFitTheTurnIsEncodedAgainWholeAndUpright) {
  // 37 x 21 as seen: partial blocks at the edges, which a turn of the blocks would leave out
  // of place (or cut off). Transposing (5) needs no whole blocks and stays lossless.
  const Pattern upright = test::Quadrants(37, 21);
  for (int subsampling : {2 /* 4:2:0 */, 0 /* 4:4:4 */})
    for (int orientation = 2; orientation <= 8; ++orientation) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + ", subsampling " + std::to_string(subsampling));
      const std::vector<uint8_t> file = test::JpegWithExif(test::StoredAs(upright, orientation),
                                                           test::ExifTiff(uint16_t(orientation)), 90, subsampling);
      const std::vector<uint8_t> stored = Imported("photo.jpg", file);
      ExpectLooksLike(test::Decoded(stored), upright, 48);
      EXPECT_TRUE(test::Holds(stored, test::ExifSegment(test::ExifTiff(1))));
    }
}

TEST_F(Photos, PngWebPAndTiffAreStoredUprightWithTheirPixelsExact) {
  struct Format {
    const char* name;
    bool alpha;
    std::vector<uint8_t> (*make)(const Pattern&, uint16_t, const fs::path&);
  };
  const Format formats[] = {
      {"photo.png", true, [](const Pattern& p, uint16_t o, const fs::path&) { return test::PngWithExif(p, test::ExifTiff(o)); }},
      {"photo.webp", true, [](const Pattern& p, uint16_t o, const fs::path&) { return test::WebPWithExif(p, test::ExifTiff(o, true)); }},
      {"photo.tif", false, [](const Pattern& p, uint16_t o, const fs::path& scratch) { return test::TiffWithOrientation(p, o, scratch); }},
  };
  for (const Format& format : formats) {
    // Translucent where the format keeps alpha as it is: also the colour of a transparent pixel.
    const Pattern upright = test::Quadrants(6, 4, format.alpha);
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::string(format.name) + ", orientation " + std::to_string(orientation));
      const std::vector<uint8_t> file = format.make(test::StoredAs(upright, orientation), uint16_t(orientation), dir_ / "scratch.tif");
      ASSERT_FALSE(file.empty());
      const std::vector<uint8_t> stored = Imported(format.name, file);
      const Pattern shown = test::Decoded(stored);
      EXPECT_EQ(shown.width, upright.width);
      EXPECT_EQ(shown.height, upright.height);
      EXPECT_EQ(shown.argb, upright.argb);
      if (orientation == 1) {
        EXPECT_EQ(stored, file);
      } else if (format.alpha) {  // PNG and WebP carry the EXIF block on
        EXPECT_TRUE(test::Holds(stored, test::ExifTiff(1, format.name == std::string("photo.webp"))));
      }
    }
  }
}

// Broken blocks that a careless reader would take for orientation 6.
std::vector<std::pair<std::string, std::vector<uint8_t>>> HostileBlocks() {
  const std::vector<uint8_t> good = test::ExifTiff(6);  // directory at 8: count, Make, Orientation
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> t = good;
    std::copy(bytes.begin(), bytes.end(), t.begin() + ptrdiff_t(at));
    return t;
  };
  std::vector<uint8_t> loop = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x0F, 0x01, 2, 0, 6, 0, 0, 0, 26, 0, 0, 0,
                               8, 0, 0, 0, 'P', 'h', 'o', 'n', 'e', 0};  // the next directory is itself
  return {
      {"the first directory past the end", with(4, {0xF0, 0xFF, 0xFF, 0xFF})},
      {"the first directory in the header", with(4, {0, 0, 0, 0})},
      {"the first directory at the very end", with(4, {uint8_t(good.size()), 0, 0, 0})},
      {"the entries cut short", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
      {"a huge count of entries", with(8, {0xFF, 0xFF})},
      {"the orientation as a LONG", with(24, {4, 0})},
      {"two orientation values", with(26, {2, 0, 0, 0})},
      {"a huge count of values", with(26, {0, 0, 0, 0x40})},
      {"orientation 0", with(30, {0, 0})},
      {"orientation 9", with(30, {9, 0})},
      {"no byte order", with(0, {'I', 'M'})},
      {"not 42", with(2, {43, 0})},
      {"an empty block", {}},
      {"only part of the header", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
      {"a chain of directories that loops", loop},
  };
}

TEST_F(Photos, ABrokenExifBlockLeavesThePhotoAsItIs) {
  const Pattern stored = test::Quadrants(16, 16);
  for (const auto& [name, block] : HostileBlocks()) {
    SCOPED_TRACE(name);
    // Exactly the block on the heap, so a read past it is caught.
    EXPECT_FALSE(TiffOrientation(std::vector<uint8_t>(block)));
    const std::vector<uint8_t> file = test::JpegWithExif(stored, {});
    std::vector<uint8_t> withBlock = file;
    const std::vector<uint8_t> segment = test::ExifSegment(block);
    withBlock.insert(withBlock.begin() + 2, segment.begin(), segment.end());
    EXPECT_EQ(Imported("photo.jpg", withBlock), withBlock);
    EXPECT_EQ(Imported("photo.png", test::PngWithExif(stored, block)), test::PngWithExif(stored, block));
  }
}

TEST_F(Photos, APhotoCutShortIsTurnedAsFarAsItGoes) {
  // Stored row 0 is the right side as seen: the rows that are left are the right half.
  const Pattern upright = test::Quadrants(48, 32);
  std::vector<uint8_t> file = test::JpegWithExif(test::StoredAs(upright, 6), test::ExifTiff(6));
  const uint8_t startOfScan[] = {0xFF, 0xDA};
  const size_t scan = size_t(std::search(file.begin(), file.end(), startOfScan, startOfScan + 2) - file.begin());
  file.resize(scan + (file.size() - scan) / 2);
  const Pattern shown = test::Decoded(Imported("photo.jpg", file));
  ASSERT_EQ(shown.width, 48u);
  ASSERT_EQ(shown.height, 32u);
  for (auto [x, y] : {std::pair{36u, 8u}, {36u, 24u}, {47u, 0u}, {47u, 31u}})
    EXPECT_TRUE(test::Near(shown.At(x, y), upright.At(x, y), 48)) << x << ", " << y << ": " << test::Hex(shown.At(x, y));
}

TEST(PhotoOrientation, DamagedFilesAreReadWithinTheirBytesOnly) {
  using d3dx::PictureFileFormat;
  const Pattern stored = test::Quadrants(16, 16);
  const std::pair<PictureFileFormat, std::vector<uint8_t>> files[] = {
      {PictureFileFormat::Jpeg, test::JpegWithExif(stored, test::ExifTiff(6))},
      {PictureFileFormat::Png, test::PngWithExif(stored, test::ExifTiff(6))},
      {PictureFileFormat::WebP, test::WebPWithExif(stored, test::ExifTiff(6))},
  };
  for (const auto& [format, good] : files) {
    SCOPED_TRACE(int(format));
    const std::optional<OrientationTag> found = FileOrientation(good, format);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value, 6);
    // Every cut of the file, and every byte set to 0xFF or 0, each copy exactly on the heap:
    // the answer is nothing or a value inside the bytes, never a read outside them.
    for (size_t size = 0; size < good.size(); ++size) {
      const std::vector<uint8_t> cut(good.begin(), good.begin() + ptrdiff_t(size));
      const std::optional<OrientationTag> tag = FileOrientation(cut, format);
      EXPECT_TRUE(!tag || tag->offset + 2 <= size) << "cut at " << size;
    }
    for (size_t at = 0; at < good.size(); ++at)
      for (uint8_t value : {uint8_t(0xFF), uint8_t(0)}) {
        std::vector<uint8_t> damaged = good;
        damaged[at] = value;
        const std::optional<OrientationTag> tag = FileOrientation(damaged, format);
        EXPECT_TRUE(!tag || (tag->value >= 1 && tag->value <= 8 && tag->offset + 2 <= good.size())) << "byte " << at;
      }
  }
  // A JPEG segment longer than the file says nothing.
  std::vector<uint8_t> longer = files[0].second;
  longer[4] = 0xFF, longer[5] = 0xF0;
  EXPECT_FALSE(FileOrientation(std::vector<uint8_t>(longer.begin(), longer.begin() + 80), PictureFileFormat::Jpeg));
}

TEST_F(Photos, PicturesLargerThanTheLimitAreScaledDownKeepingTheirShape) {
  const PictureLimits limits{60, 60};
  // A portrait photo lying on its side: 120 x 160 as seen, so 45 x 60 within 60 x 60.
  const Pattern portrait = test::Quadrants(120, 160);
  const std::vector<uint8_t> jpeg = test::JpegWithExif(test::StoredAs(portrait, 6), test::ExifTiff(6));
  const std::vector<uint8_t> storedJpeg = Imported("photo.jpg", jpeg, limits);
  ExpectLooksLike(test::Decoded(storedJpeg), test::Quadrants(45, 60), 40);
  EXPECT_TRUE(test::Holds(storedJpeg, test::ExifSegment(test::ExifTiff(1))));

  // 200 x 100 with alpha: 60 x 30. Inside each quadrant the colours and alpha are as they were.
  const Pattern wide = test::Quadrants(200, 100, true);
  const Pattern scaled = test::Decoded(Imported("wide.png", test::PngWithExif(wide, {}), limits));
  ASSERT_EQ(scaled.width, 60u);
  ASSERT_EQ(scaled.height, 30u);
  for (auto [x, y] : {std::pair{15u, 7u}, {45u, 7u}, {15u, 22u}, {45u, 22u}})
    EXPECT_TRUE(test::Near(scaled.At(x, y), wide.At(x * 10 / 3, y * 10 / 3), 1))
        << x << ", " << y << ": " << test::Hex(scaled.At(x, y));

  // A BMP is stored scaled as a PNG; what fits is kept byte for byte.
  const std::vector<uint8_t> bmp = d3dx::test::Bmp24(80, 2, std::vector<uint32_t>(160, 0x336699));
  const Pattern bmpScaled = test::Decoded(Imported("strip.bmp", bmp, limits));
  EXPECT_EQ(bmpScaled.width, 60u);
  EXPECT_EQ(bmpScaled.height, 2u);  // 1.5 rounds up
  EXPECT_EQ(bmpScaled.argb, std::vector<uint32_t>(120, 0xFF336699));
  const std::vector<uint8_t> small = test::PngWithExif(test::Quadrants(60, 20), {});
  EXPECT_EQ(Imported("small.png", small, limits), small);
}

TEST(PictureScaling, NewPixelsAverageTheAreaTheyCover) {
  // 3 -> 2: the first covers old pixel 0 and half of 1, the second half of 1 and pixel 2.
  const Raster grey{3, 1, 1, {0, 90, 180}};
  EXPECT_EQ(ScaledDown(grey, 2, 1, false).pixels, (std::vector<uint8_t>{30, 150}));
  // An invisible pixel lends no colour: opaque red beside transparent green is red, half seen.
  const Raster bgra{2, 1, 4, {0, 0, 255, 255, 0, 255, 0, 0}};
  EXPECT_EQ(ScaledDown(bgra, 1, 1, true).pixels, (std::vector<uint8_t>{0, 0, 255, 128}));
}

TEST(PictureScaling, FittingKeepsTheShapeAndNeverEnlarges) {
  struct Case {
    uint32_t w, h, maxW, maxH, fitW, fitH;
  };
  for (const Case& c : std::initializer_list<Case>{{4000, 3000, 1920, 1080, 1440, 1080},
                                                   {3000, 4000, 1920, 1080, 810, 1080},
                                                   {3840, 2160, 1920, 1080, 1920, 1080},
                                                   {1920, 1080, 1920, 1080, 1920, 1080},
                                                   {800, 600, 1920, 1080, 800, 600},
                                                   {100, 50, 0, 0, 100, 50},
                                                   {3, 2, 2, 2, 2, 1},
                                                   {16384, 1, 10, 10, 10, 1}}) {
    const auto [w, h] = FitInside(c.w, c.h, c.maxW, c.maxH);
    EXPECT_EQ(w, c.fitW) << c.w << " x " << c.h << " in " << c.maxW << " x " << c.maxH;
    EXPECT_EQ(h, c.fitH) << c.w << " x " << c.h << " in " << c.maxW << " x " << c.maxH;
  }
}

TEST(PictureScaling, TheLimitIsWidthByHeight) {
  EXPECT_EQ(ParsePictureLimits("1920x1080"), (PictureLimits{1920, 1080}));
  EXPECT_EQ(ParsePictureLimits("640X480"), (PictureLimits{640, 480}));
  for (const char* wrong : {"", "1920", "x1080", "1920x", "0x10", "10x0", "16385x10", "-5x5", "5x5x5", " 5x5", "5x5 "})
    EXPECT_THROW(ParsePictureLimits(wrong), std::invalid_argument) << "\"" << wrong << "\"";
}

}  // namespace

namespace {

// The photo fuzzer's corpus: every input's orientation is read within its bytes, and a photo
// the importer changes decodes again, upright.
TEST(PhotoCorpus, EveryInputIsKeptOrTurnedUpright) {
  const fs::path corpus = fs::path(VELLUMINE_SOURCE_DIR) / "fuzz/corpus/photo";
  size_t inputs = 0, changed = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ++inputs;
    for (d3dx::PictureFileFormat as : {d3dx::PictureFileFormat::Jpeg, d3dx::PictureFileFormat::Png,
                                       d3dx::PictureFileFormat::WebP, d3dx::PictureFileFormat::Tiff})
      FileOrientation(file, as);
    d3dx::Image decoded;
    d3dx::PictureInfo info;
    if (!d3dx::DecodePicture(file.data(), file.size(), decoded, info, nullptr)) continue;
    const std::vector<uint8_t> prepared = PreparePicture(file, decoded, PictureLimits{24, 24});
    if (prepared == file) continue;
    ++changed;
    d3dx::Image again;
    d3dx::PictureInfo againInfo;
    ASSERT_TRUE(d3dx::DecodePicture(prepared.data(), prepared.size(), again, againInfo, nullptr)) << entry.path();
    const auto orientation = FileOrientation(prepared, d3dx::SniffPictureFormat(prepared.data(), prepared.size()));
    EXPECT_TRUE(!orientation || orientation->value == 1) << entry.path();
  }
  EXPECT_GT(inputs, 10u);
  EXPECT_GT(changed, 0u);  // the seeds' turned photos at least
}

}  // namespace
