// Photos through vellumine-pack build and the player: a phone's portrait photo shows upright,
// --max-picture scales large pictures down, info prints each picture's size, and a dump of
// such a document builds back to the same bytes.
#include <gtest/gtest.h>

#include "slideshow/document_load.h"
#include "tests/authoring/oriented_photos.h"
#include "tests/platform_d3dx9/test_pictures.h"
#include "tests/tools/tool_fixture.h"

namespace fs = std::filesystem;
using namespace vellumine;
using test::Bin;
using test::CommandResult;
using test::Execute;
using test::ReadAll;

namespace {

class PhotoBuild : public test::ToolTest {
 protected:
  void SetUp() override {
    test::ToolTest::SetUp();
    // 48 x 64 as seen, stored 64 x 48 on its side as a phone held upright stores it.
    upright_ = test::Quadrants(48, 64);
    test::WriteAll(dir_ / "phone.jpg", test::JpegWithExif(test::StoredAs(upright_, 6), test::ExifTiff(6)));
    test::WriteAll(dir_ / "wide.png", d3dx::test::PngRgba(40, 30, std::vector<uint32_t>(1200, 0xFF808000)));
    test::WriteAll(dir_ / "tiny.bmp", d3dx::test::Bmp24(8, 6, std::vector<uint32_t>(48, 0x102030)));
    test::WriteText(dir_ / "scene.json",
                    R"({"slides": [{"picture": "phone.jpg"}, {"picture": "wide.png"}, {"picture": "tiny.bmp"}]})");
  }

  CommandResult Pack(const std::string& arguments) {
    return Execute("SOURCE_DATE_EPOCH=1767225600 " + Bin("vellumine-pack") + " " + arguments);
  }

  test::Pattern upright_;
};

TEST_F(PhotoBuild, APortraitPhotoFromAPhoneShowsUprightInAFittedRender) {
  ASSERT_EQ(Pack("build " + (dir_ / "scene.json").string() + " -o " + (dir_ / "photos.vsd").string()).status, 0);
  // The first slide fully in at 2 s; the picture fitted with its shape: 90 x 120 in the middle
  // of 160 x 120, at x 35 to 125.
  CommandResult render = Execute("XDG_CONFIG_HOME=" + (dir_ / "config").string() + " ASAN_OPTIONS=detect_leaks=0 " +
                                 Bin("vellumine") + " --render " + (dir_ / "frame.png").string() +
                                 " --at 2 --size 160x120 --stretch off --document " + (dir_ / "photos.vsd").string());
  ASSERT_EQ(render.status, 0) << render.output;
  const test::Pattern frame = test::Decoded(ReadAll(dir_ / "frame.png"));
  ASSERT_EQ(frame.width, 160u);
  ASSERT_EQ(frame.height, 120u);
  struct Spot {
    uint32_t x, y, colour;
    const char* what;
  };
  for (const Spot& spot : {Spot{57, 30, upright_.At(12, 16), "top left"}, Spot{102, 30, upright_.At(36, 16), "top right"},
                           Spot{57, 90, upright_.At(12, 48), "bottom left"}, Spot{102, 90, upright_.At(36, 48), "bottom right"},
                           Spot{15, 60, 0xFF000000, "bar on the left"}, Spot{145, 60, 0xFF000000, "bar on the right"}})
    EXPECT_TRUE(test::Near(frame.At(spot.x, spot.y), spot.colour, 40))
        << spot.what << ": " << test::Hex(frame.At(spot.x, spot.y)) << ", expected about " << test::Hex(spot.colour);
}

TEST_F(PhotoBuild, MaxPictureScalesLargerPicturesDownAndInfoPrintsTheSizes) {
  ASSERT_EQ(Pack("build " + (dir_ / "scene.json").string() + " -o " + (dir_ / "whole.vsd").string()).status, 0);
  CommandResult info = Pack("info " + (dir_ / "whole.vsd").string());
  ASSERT_EQ(info.status, 0);
  for (const char* size : {"\"phone.jpg\", modified 2026-01-01 00:00:00 UTC (1767225600): 1 frame(s), 48 \u00d7 64\n",
                           ": 1 frame(s), 40 \u00d7 30\n", ": 1 frame(s), 8 \u00d7 6\n"})
    EXPECT_NE(info.output.find(size), std::string::npos) << size << " in\n" << info.output;

  // Within 24 x 24: the photo 18 x 24, the PNG 24 x 18, the BMP as it is; the keys unchanged.
  CommandResult build =
      Pack("build " + (dir_ / "scene.json").string() + " --max-picture 24x24 -o " + (dir_ / "small.vsd").string());
  ASSERT_EQ(build.status, 0) << build.output;
  info = Pack("info " + (dir_ / "small.vsd").string());
  for (const char* size : {": 1 frame(s), 18 \u00d7 24\n", ": 1 frame(s), 24 \u00d7 18\n", ": 1 frame(s), 8 \u00d7 6\n"})
    EXPECT_NE(info.output.find(size), std::string::npos) << size << " in\n" << info.output;
  const SceneDocument whole = ReadSceneDocument(ReadAll(dir_ / "whole.vsd"));
  const SceneDocument small = ReadSceneDocument(ReadAll(dir_ / "small.vsd"));
  ASSERT_EQ(small.manager->storedImages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(small.manager->storedImages[i].key, whole.manager->storedImages[i].key);
  EXPECT_EQ(small.manager->storedImages[2].blobs[0].data, ReadAll(dir_ / "tiny.bmp"));
  const test::Pattern photo = test::Decoded(small.manager->storedImages[0].blobs[0].data);
  ASSERT_EQ(photo.width, 18u);
  EXPECT_TRUE(test::Near(photo.At(4, 6), upright_.At(12, 16), 40)) << test::Hex(photo.At(4, 6));
  EXPECT_TRUE(test::Near(photo.At(13, 18), upright_.At(36, 48), 40)) << test::Hex(photo.At(13, 18));

  // The dump holds the stored (upright, scaled) pictures, and builds back byte for byte.
  ASSERT_EQ(Pack("dump " + (dir_ / "small.vsd").string() + " -o " + (dir_ / "dumped").string()).status, 0);
  ASSERT_EQ(Pack("build " + (dir_ / "dumped/scene.json").string() + " -o " + (dir_ / "again.vsd").string()).status, 0);
  EXPECT_EQ(ReadAll(dir_ / "again.vsd"), ReadAll(dir_ / "small.vsd"));
}

TEST_F(PhotoBuild, TheLimitIsAWidthAndAHeight) {
  for (const char* wrong : {"24", "0x24", "24x", "24x24x24", "99999x24"}) {
    CommandResult run = Pack("build " + (dir_ / "scene.json").string() + " --max-picture " + wrong + " -o " +
                             (dir_ / "out.vsd").string());
    EXPECT_EQ(run.status, 2) << wrong;
    EXPECT_NE(run.output.find("--max-picture " + std::string(wrong) + ": WIDTHxHEIGHT"), std::string::npos) << run.output;
  }
  EXPECT_EQ(Pack("info " + (dir_ / "scene.json").string() + " --max-picture 24x24").status, 2);
  EXPECT_FALSE(fs::exists(dir_ / "out.vsd"));
}

}  // namespace
