// Photo-show scenes in JSON: the short form picks our slide class, choices read and write by
// name, and a photo-style starting scene builds into crossfading, filling, moving slides.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "authoring/new_scene.h"
#include "authoring/scene_json.h"
#include "layers/pan_zoom.h"
#include "slideshow/document_load.h"
#include "slideshow/photo_slide.h"
#include "tests/common/bmp_writer.h"

namespace fs = std::filesystem;
using namespace vellumine;
using namespace vellumine::authoring;

namespace {

class PhotoScene : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time in separate
    // processes out of each other's folders.
    dir_ = fs::temp_directory_path() / ("vellumine-photo-scene-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    test::WriteBmp24(dir_ / "a.bmp", 8, 6, [](int, int) { return 0x336699u; });
    test::WriteBmp24(dir_ / "b.bmp", 6, 8, [](int, int) { return 0x996633u; });
  }
  void TearDown() override { fs::remove_all(dir_); }

  SceneDocument Load(const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the loader opens the file.
    std::ofstream(dir_ / "scene.json", std::ios::binary) << text;
    return LoadSceneFile(dir_ / "scene.json");
  }
  std::string LoadError(const std::string& text) {
    try {
      Load(text);
    } catch (const std::exception& e) {
      return e.what();
    }
    // A scene that loads gives this text instead of a message, so a test searching for an error
    // fails and can show why.
    return "(built)";
  }

  fs::path dir_;
};

TEST_F(PhotoScene, TheShortFormIsOurSlideWhenItSaysHowItComesInOrFits) {
  SceneDocument scene = Load(R"({"slides": [
    {"picture": "a.bmp"},
    {"picture": "a.bmp", "transition": "crossfade"},
    {"picture": "a.bmp", "fit": "fill"},
    {"class": "VL_Slide", "fit": 2, "light": {"class": "VL_PanZoomLight", "picture": "b.bmp", "easing": "linear",
     "zoomTo": 150, "panToX": 3}}
  ]})");
  auto& slides = scene.root->slides;
  ASSERT_EQ(slides.size(), 4u);
  EXPECT_EQ(ToUtf8(slides[0]->StoredClassName()), "DS_SlideContainer");
  struct Want {
    uint32_t transition, fit;
  };
  // One entry for each slide after the first, so wants[i] belongs to slides[i + 1]. What a slide
  // leaves out is expected as kFade or kSetting, and the number 2 as kStretch.
  const Want wants[] = {{VL_Slide::kCrossfade, VL_Slide::kSetting}, {VL_Slide::kFade, VL_Slide::kFill},
                        {VL_Slide::kFade, VL_Slide::kStretch}};
  for (int i = 0; i < 3; ++i) {
    auto* slide = dynamic_cast<VL_Slide*>(slides[i + 1].Get());
    ASSERT_TRUE(slide) << "slide " << i + 2;
    EXPECT_EQ(slide->transition, wants[i].transition) << "slide " << i + 2;
    EXPECT_EQ(slide->fit, wants[i].fit) << "slide " << i + 2;
  }
  auto* light = dynamic_cast<VL_PanZoomLight*>(slides[3]->light.Get());
  ASSERT_TRUE(light);
  EXPECT_EQ(light->easing, VL_PanZoomLight::kLinear);
  // The scene gives no zoomFrom, so this is the value the light has by default.
  EXPECT_EQ(light->zoomFrom, 100.0f);
  EXPECT_EQ(light->zoomTo, 150.0f);
  EXPECT_EQ(light->panToX, 3.0f);
  EXPECT_TRUE(std::isnan(light->panToY));  // chosen at random when shown
}

TEST_F(PhotoScene, AMistakenChoiceNamesItsLineAndTheNames) {
  // The line breaks matter: "fit" stands on the third line of the text, which is the line the
  // message must name.
  const std::string error = LoadError("{\"slides\": [\n  {\"picture\": \"a.bmp\",\n   \"fit\": \"cover\"}\n]}");
  EXPECT_NE(error.find("scene.json:3: "), std::string::npos) << error;
  EXPECT_NE(error.find("expected \"setting\", \"fit\", \"stretch\" or \"fill\""), std::string::npos) << error;
  EXPECT_NE(LoadError(R"({"slides": [{"picture": "a.bmp", "transition": true}]})").find("\"fade\" or \"crossfade\""),
            std::string::npos);
}

TEST_F(PhotoScene, ChoicesAreWrittenByNameAndANumberPastTheNamesKeepsItsBits) {
  SceneDocument scene = Load(R"({"slides": [{"picture": "a.bmp", "transition": "crossfade", "fit": 7}]})");
  std::vector<uint8_t> stored = WriteSceneDocument(scene);
  // The checks below use the scene read back from the stored bytes, so 7 has to survive both
  // writing and reading.
  SceneDocument read = ReadSceneDocument(stored);
  const std::string text = SceneToJson(read, nullptr, JsonFields::All);
  EXPECT_NE(text.find("\"transition\": \"crossfade\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"fit\": 7"), std::string::npos) << text;
  // A value the player does not know plays as the stretch setting says.
  auto* slide = dynamic_cast<VL_Slide*>(read.root->slides[0].Get());
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->fit, 7u);
}

TEST_F(PhotoScene, APhotoStyleStartingSceneBuildsIntoMovingCrossfadingSlides) {
  const std::string text = StartingScene({dir_ / "a.bmp", dir_ / "b.bmp"}, dir_ / "scene.json", SceneStyle::Photos);
  SceneDocument scene = Load(text);
  ASSERT_EQ(scene.root->slides.size(), 2u);
  for (auto& ref : scene.root->slides) {
    auto* slide = dynamic_cast<VL_Slide*>(ref.Get());
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->transition, VL_Slide::kCrossfade);
    EXPECT_EQ(slide->fit, VL_Slide::kFill);
    // Only the sum is fixed: fading in, showing and fading out share 10 between them, however they
    // are split.
    EXPECT_EQ(slide->fadeInTime.value + slide->showTime.value + slide->fadeOutTime.value, 10u);
    auto* light = dynamic_cast<VL_PanZoomLight*>(slide->light.Get());
    ASSERT_TRUE(light);
    // This also fails if either zoom is NaN, since a comparison with NaN is false.
    EXPECT_LT(light->zoomFrom, light->zoomTo);
  }
  EXPECT_THROW(ParseSceneStyle("kenburns"), std::invalid_argument);
  EXPECT_EQ(ParseSceneStyle("photos"), SceneStyle::Photos);
}

}  // namespace
