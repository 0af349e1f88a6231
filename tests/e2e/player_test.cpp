// The player as a user runs it: --render files, the test window, the preview inside a
// foreign window, full screen on two monitors, and a document that cannot be loaded.
#include <gtest/gtest.h>

#include "document/ds_types.h"
#include "document/json.h"
// X11's macros (None, Bool) must come after the headers that use those names.
#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>

#include "app/settings.h"
#include "platform/registry/registry.h"
#include "tests/common/bmp_writer.h"
#include "tests/common/pe_fixture.h"
#include "tests/e2e/x_server.h"

namespace fs = std::filesystem;
using namespace vellumine::e2e;

namespace {

struct Colour {
  int r, g, b;
};

// A 24-bit BMP of one colour.
void WriteBmp(const fs::path& path, int width, int height, Colour c) {
  const uint32_t rgb = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
  vellumine::test::WriteBmp24(path, width, height, [&](int, int) { return rgb; });
}

std::string Slide(const std::string& picture, int fadeIn, int show, int fadeOut) {
  return "{\"class\": \"DS_SlideContainer\", \"fadeInTime\": " + std::to_string(fadeIn) +
         ", \"showTime\": " + std::to_string(show) + ", \"fadeOutTime\": " + std::to_string(fadeOut) +
         ", \"light\": {\"class\": \"DS_2D_Light\", \"picture\": {\"name\": \"" + picture +
         "\", \"timeStamp\": 1}}}";
}

std::string Image(const std::string& picture) {
  return "{\"name\": \"" + picture + "\", \"timeStamp\": 1, \"blobs\": [{\"resourceId\": 0, \"module\": \"\", \"name\": \"" +
         picture + "\", \"file\": \"" + picture + "\"}]}";
}

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vellumine-e2e-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A document of the given slides (picture file, fade in, show, fade out).
  // With music, each name a file of the folder, as a music item of the document.
  fs::path Document(const std::vector<std::tuple<std::string, int, int, int>>& slides,
                    const std::vector<std::string>& music = {}) {
    std::string json = "{\"slides\": [";
    std::string images;
    for (size_t i = 0; i < slides.size(); ++i) {
      auto& [picture, in, show, out] = slides[i];
      json += (i ? ", " : "") + Slide(picture, in, show, out);
      if (images.find("\"" + picture + "\"") == std::string::npos) images += (images.empty() ? "" : ", ") + Image(picture);
    }
    json += "], ";
    if (!music.empty()) {
      json += "\"musicItems\": [";
      for (size_t i = 0; i < music.size(); ++i)
        json += (i ? ", " : "") + std::string("{\"name\": \"") + music[i] + "\", \"file\": \"" + music[i] + "\"}";
      json += "], ";
    }
    json += "\"resources\": {\"storedImages\": [" + images + "]}}";
    return Pack(json);
  }

  // The document vellumine-pack builds from this scene, its files in the test's folder.
  fs::path Pack(const std::string& scene, const std::string& name = "scene.vsd") {
    std::ofstream(dir_ / "scene.json") << scene;
    fs::path document = dir_ / name;
    EXPECT_EQ(std::system((BinaryPath("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " -o " +
                           document.string())
                              .c_str()),
              0)
        << scene;
    return document;
  }

  // In sanitizer builds the windowed player's X, GLX and font libraries keep allocations for
  // the life of the process; the player's own leaks are checked by the in-process tests.
  std::vector<std::string> Env() {
    return {"XDG_CONFIG_HOME=" + (dir_ / "config").string(), "ASAN_OPTIONS=detect_leaks=0"};
  }

  // Writes values of the settings of the player runs, as the dialogs would.
  template <class Write>
  void InSettings(Write write) {
    std::string previous = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    write();
    if (previous.empty()) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    }
  }

  // Values of a monitor's "Screen N" key (N from 1), stored without an adapter identifier.
  void StoreScreen(int number, const std::vector<std::pair<std::string, uint32_t>>& values) {
    InSettings([&] {
      using namespace vellumine::registry;
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kSettingsKeyPath) + "Screen " + std::to_string(number), &key),
                ERROR_SUCCESS);
      for (const auto& [name, value] : values) RegSetValueEx(key, name, REG_DWORD, &value, 4);
      RegCloseKey(key);
    });
  }

  void StoreStretch(uint32_t value) {
    std::string previous = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    WriteSetting(kStretchPictureValue, value);
    if (previous.empty()) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    }
  }

  int Render(const fs::path& document, const std::string& times, std::string* output = nullptr) {
    std::string command = "XDG_CONFIG_HOME=" + (dir_ / "config").string() + " ASAN_OPTIONS=detect_leaks=0 " +
                          BinaryPath("vellumine") +
                          " --render " + (dir_ / "frame-%t.png").string() + " --at " + times +
                          " --size 640x480 --document " + document.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  Colour PixelOf(const std::string& time, int x, int y) {
    SDL_Surface* image = IMG_Load((dir_ / ("frame-" + time + ".png")).c_str());
    if (!image) return {-1, -1, -1};
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGB24, 0);
    const uint8_t* p = static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch + x * 3;
    Colour c{p[0], p[1], p[2]};
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(image);
    return c;
  }

  fs::path dir_;
};

void ExpectNear(Colour actual, double r, double g, double b, const std::string& where) {
  EXPECT_NEAR(actual.r, r, 2.0) << where;
  EXPECT_NEAR(actual.g, g, 2.0) << where;
  EXPECT_NEAR(actual.b, b, 2.0) << where;
}

TEST_F(Player, RenderedSlidesFadeThroughBlack) {
  WriteBmp(dir_ / "a.bmp", 64, 48, {200, 100, 50});
  WriteBmp(dir_ / "b.bmp", 32, 32, {40, 160, 240});
  fs::path document = Document({{"a.bmp", 1, 10, 1}, {"b.bmp", 1, 10, 1}});
  ASSERT_EQ(Render(document, "5,10.5,11.5,12.5"), 0);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {639, 479}, {320, 240}, {5, 470}}) {
    std::string where = std::to_string(x) + "," + std::to_string(y);
    // Both pictures fill the view (stretched by default).
    ExpectNear(PixelOf("5.000", x, y), 200, 100, 50, "5 s " + where);
    // Half faded: overlay alpha 127.
    ExpectNear(PixelOf("10.500", x, y), 200 * 128 / 255.0, 100 * 128 / 255.0, 50 * 128 / 255.0, "10.5 s " + where);
    // The second slide started at step 331: at 11.5 s its overlay alpha is 136.
    ExpectNear(PixelOf("11.500", x, y), 40 * 119 / 255.0, 160 * 119 / 255.0, 240 * 119 / 255.0, "11.5 s " + where);
    ExpectNear(PixelOf("12.500", x, y), 40, 160, 240, "12.5 s " + where);
  }
}

// A photo larger than the driver's largest texture still shows: it is scaled down when it
// loads. Left half and right half keep their colours where the layout puts them.
TEST_F(Player, AHugePhotoIsShownScaledToTheLargestTexture) {
  const std::string jpeg = (dir_ / "huge.jpg").string();
  ASSERT_EQ(std::system(("convert -size 4500x6000 xc:'rgb(200,60,40)' -size 4500x6000 xc:'rgb(30,90,220)' +append "
                         "-quality 95 " + jpeg).c_str()),
            0);
  fs::path document = Document({{"huge.jpg", 1, 10, 1}});
  ASSERT_EQ(Render(document, "5"), 0);
  ExpectNear(PixelOf("5.000", 160, 240), 200, 60, 40, "left half");
  ExpectNear(PixelOf("5.000", 480, 240), 30, 90, 220, "right half");
}

TEST_F(Player, FittedSquarePictureHasSideBars) {
  WriteBmp(dir_ / "square.bmp", 32, 32, {220, 200, 180});
  fs::path document = Document({{"square.bmp", 1, 10, 1}});
  StoreStretch(0);
  ASSERT_EQ(Render(document, "5"), 0);
  // 480 wide at x 80; the bars cover 0..80 and 560..640, one pixel over the picture's edge.
  for (int y : {0, 240, 479}) {
    ExpectNear(PixelOf("5.000", 0, y), 0, 0, 0, "left bar");
    ExpectNear(PixelOf("5.000", 80, y), 0, 0, 0, "left bar edge");
    ExpectNear(PixelOf("5.000", 82, y), 220, 200, 180, "picture left");
    ExpectNear(PixelOf("5.000", 558, y), 220, 200, 180, "picture right");
    ExpectNear(PixelOf("5.000", 560, y), 0, 0, 0, "right bar");
    ExpectNear(PixelOf("5.000", 639, y), 0, 0, 0, "right bar end");
  }
}

// A picture file as 8-bit RGB rows, decoded by SDL_image rather than by the player.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

Picture Decode(const fs::path& path) {
  Picture picture;
  SDL_Surface* image = IMG_Load(path.c_str());
  if (!image) return picture;
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGB24, 0);
  picture.width = rgb->w;
  picture.height = rgb->h;
  for (int y = 0; y < rgb->h; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch;
    picture.rgb.insert(picture.rgb.end(), row, row + rgb->w * 3);
  }
  SDL_FreeSurface(rgb);
  SDL_FreeSurface(image);
  return picture;
}

// A show in the test's folder, built from scene.json into scene.vsd, rendered 320 x 240.
class ShowRender : public Player {
 protected:
  void Build() {
    ASSERT_EQ(std::system((BinaryPath("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " -o " +
                           (dir_ / "scene.vsd").string())
                              .c_str()),
              0);
  }

  // The player on the show (`--document` the built one, `--scene` the JSON): "--render" with
  // the file pattern `frames` in the test's folder, and the other options.
  int RenderShow(const std::string& source, const std::string& frames, const std::string& options) {
    const std::string command = "XDG_CONFIG_HOME=" + (dir_ / "config").string() + " ASAN_OPTIONS=detect_leaks=0 " +
                                BinaryPath("vellumine") + " " + source + " " +
                                (dir_ / (source == "--scene" ? "scene.json" : "scene.vsd")).string() + " --render " +
                                (dir_ / frames).string() + " --size 320x240 " + options;
    return std::system(command.c_str());
  }

  // The times --at takes for every step from 0 to `last`.
  static std::string EveryStep(int last) {
    std::string times;
    for (int step = 0; step <= last; ++step) {
      if (step) times += ',';
      times += std::to_string(step / 30.0);
    }
    return times;
  }

  std::vector<uint8_t> Bytes(const std::string& file) { return vellumine::test::ReadFileBytes(dir_ / file); }
};

// The show of tests/e2e/data/render_bytes: a 200 x 150 JPEG photo and a 60 x 80 BMP portrait,
// each 1 s fade-in, 2 s shown, 1 s fade-out, rendered with stretching off. The photo has the
// frame's shape and fills it (1.6 frame pixels a texel); the portrait stands 180 wide from
// x 70 (3 pixels a texel) between side bars that reach x 71 and start at x 250.
class ShowOfTwoPictures : public ShowRender {
 protected:
  // A frame of the show: its time as --at takes it and as %t names it, the slide on the
  // screen and the fade overlay's alpha there, worked out from the fixed steps of 1/30 s.
  struct Frame {
    const char* at;
    const char* name;
    int slide;
    int alpha;
  };
  // The first slide starts as if its fade-in were over (1 s before step 0) and runs 4 s; the
  // next starts at the first step past that: step 91, 3.033 s. The third start: 4.0 s after
  // step 91 is step 211, not past it, so step 212. The alpha is fade x 255, truncated.
  static constexpr Frame kFrames[] = {
      {"1", "1.000", 1, 0},          // 2 s into the photo: shown
      {"2.7", "2.700", 1, 178},      // 3.7 s in, fading out: 0.7 x 255 = 178.5
      {"3.26667", "3.267", 2, 195},  // the portrait, 7 steps in, fading in: 23/30 x 255 = 195.5
      {"5", "5.000", 2, 0},          // shown
      {"6.73333", "6.733", 2, 178},  // 111 steps (3.7 s) in, fading out: 178.5
      {"7.5", "7.500", 1, 144},      // the photo again, 13 steps in: 17/30 x 255 = 144.5
      {"9.5", "9.500", 1, 0},        // shown as at first
  };

  void SetUp() override {
    Player::SetUp();
    for (const char* file : {"scene.json", "photo.jpg", "portrait.bmp"}) fs::copy_file(kData / file, dir_ / file);
    Build();
  }

  int RenderShow(const std::string& source, const std::string& frames, const std::string& options) {
    return ShowRender::RenderShow(source, frames, "--stretch off " + options);
  }

  static std::string AllTimes() {
    std::string times;
    for (const Frame& frame : kFrames) {
      if (!times.empty()) times += ',';
      times += frame.at;
    }
    return times;
  }

  const fs::path kData = fs::path(VELLUMINE_SOURCE_DIR) / "tests/e2e/data/render_bytes";
};

// Every way of rendering a frame of the show gives the same bytes in one run of the player:
// the built document and the JSON scene; all times in one render, each alone, and with every
// step drawn; --slide 2 from the portrait's start; --each-slide, which loads the show again for
// each slide. Documents of every class must keep drawing the same through these paths.
TEST_F(ShowOfTwoPictures, RendersTheSameBytesByEveryPath) {
  ASSERT_EQ(RenderShow("--document", "show-%t.png", "--at " + AllTimes()), 0);
  std::map<std::string, std::vector<uint8_t>> show;
  for (const Frame& frame : kFrames) {
    show[frame.name] = Bytes(std::string("show-") + frame.name + ".png");
    ASSERT_FALSE(show[frame.name].empty()) << frame.name;
  }
  EXPECT_EQ(show["9.500"], show["1.000"]) << "a cycle later the photo is drawn as at first";
  EXPECT_NE(show["5.000"], show["1.000"]);

  ASSERT_EQ(RenderShow("--scene", "scene-%t.png", "--at " + AllTimes()), 0);
  for (const Frame& frame : kFrames)
    EXPECT_EQ(Bytes(std::string("scene-") + frame.name + ".png"), show[frame.name]) << "--scene at " << frame.name;

  // The steps before a written frame move the show on without drawing it.
  for (const Frame& frame : kFrames) {
    ASSERT_EQ(RenderShow("--document", "alone-%t.png", std::string("--at ") + frame.at), 0);
    EXPECT_EQ(Bytes(std::string("alone-") + frame.name + ".png"), show[frame.name]) << "alone at " << frame.name;
  }
  ASSERT_EQ(RenderShow("--document", "every-%t.png", "--at " + EveryStep(285)), 0);
  for (const Frame& frame : kFrames)
    EXPECT_EQ(Bytes(std::string("every-") + frame.name + ".png"), show[frame.name]) << "every step, at " << frame.name;

  // --slide 2 starts the portrait as the show starts the photo, its fade-in over: 1 s in it is
  // shown, 2.7 s in it fades out as 6.733 s into the show does (3.7 s of its 4).
  ASSERT_EQ(RenderShow("--document", "slide2-%t.png", "--slide 2 --at 1,2.7"), 0);
  EXPECT_EQ(Bytes("slide2-1.000.png"), show["5.000"]);
  EXPECT_EQ(Bytes("slide2-2.700.png"), show["6.733"]);
  // Each slide at the middle of its show time, 1 s after its fade-in.
  ASSERT_EQ(RenderShow("--document", "sheet-%s.png", "--each-slide"), 0);
  EXPECT_EQ(Bytes("sheet-1.png"), show["1.000"]);
  EXPECT_EQ(Bytes("sheet-2.png"), show["5.000"]);
}

// The frames are the pictures (as an independent decoder reads them) where the layout puts
// them, darkened by the fade: each sampled pixel lies within the colours of the texels around
// the point it maps to, times (255 - alpha) / 255, give or take 3; the bars are black.
TEST_F(ShowOfTwoPictures, FramesAreThePicturesLaidOutAndFaded) {
  ASSERT_EQ(RenderShow("--document", "show-%t.png", "--at " + AllTimes()), 0);
  const Picture photo = Decode(kData / "photo.jpg"), portrait = Decode(kData / "portrait.bmp");
  ASSERT_EQ(photo.width * 1000 + photo.height, 200150);
  ASSERT_EQ(portrait.width * 1000 + portrait.height, 60080);
  for (const Frame& frame : kFrames) {
    SCOPED_TRACE(frame.name);
    const Picture shown = Decode(dir_ / (std::string("show-") + frame.name + ".png"));
    ASSERT_EQ(shown.width * 1000 + shown.height, 320240);
    const Picture& picture = frame.slide == 1 ? photo : portrait;
    const double scale = frame.slide == 1 ? 1.6 : 3.0, left = frame.slide == 1 ? 0 : 70;
    const double kept = (255 - frame.alpha) / 255.0;
    int wrong = 0;
    std::string first;
    // Every sixth pixel, and the columns on either side of the portrait's edges.
    std::vector<int> columns = {70, 71, 249, 250};
    for (int x = 2; x < 320; x += 6) columns.push_back(x);
    for (int y = 1; y < 240; y += 6)
      for (int x : columns) {
        const uint8_t* pixel = shown.At(x, y);
        if (frame.slide == 2 && (x < 71 || x >= 250)) {
          if (pixel[0] || pixel[1] || pixel[2]) {
            ++wrong;
            if (first.empty()) first = "bar at " + std::to_string(x) + "," + std::to_string(y) + " not black";
          }
          continue;
        }
        // Filtering gives a colour between those of the texels around the pixel's centre.
        const int u = int((x + 0.5 - left) / scale), v = int((y + 0.5) / scale);
        int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
        for (int dv = -1; dv <= 1; ++dv)
          for (int du = -1; du <= 1; ++du) {
            const uint8_t* texel =
                picture.At(std::clamp(u + du, 0, picture.width - 1), std::clamp(v + dv, 0, picture.height - 1));
            for (int c = 0; c < 3; ++c) {
              low[c] = std::min(low[c], int(texel[c]));
              high[c] = std::max(high[c], int(texel[c]));
            }
          }
        for (int c = 0; c < 3; ++c)
          if (pixel[c] < low[c] * kept - 3 || pixel[c] > high[c] * kept + 3) {
            ++wrong;
            if (first.empty())
              first = "at " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) + ": " +
                      std::to_string(pixel[c]) + " outside " + std::to_string(low[c] * kept) + " to " +
                      std::to_string(high[c] * kept);
          }
      }
    EXPECT_EQ(wrong, 0) << first;
  }
}

// A show of every layer and of objects of every kind that moves, each slide 1 s fade-in, 2 s
// shown, 1 s fade-out, its clock at a given local time. The slides start at steps 0 (as if 1 s
// in), 91, 212, 333, ... (121 steps apart: the first step past 4 s).
class ShowOfEveryKind : public ShowRender {
 protected:
  void SetUp() override {
    Player::SetUp();
    vellumine::test::WriteBmp24(dir_ / "photo.bmp", 320, 240, [](int x, int y) {
      return uint32_t(x * 255 / 319) << 16 | uint32_t(y * 255 / 239) << 8 | 0x60;
    });
    WriteBmp(dir_ / "white.bmp", 8, 8, {255, 255, 255});
    std::string scene = "{\"slides\": [";
    for (const std::string& slide : kSlides) {
      if (scene.back() != '[') scene += ", ";
      scene += R"({"fadeInTime": 1, "showTime": 2, "fadeOutTime": 1, )" + slide + "}";
    }
    std::ofstream(dir_ / "scene.json") << scene << "]}";
    Build();
  }

  int RenderShow(const std::string& source, const std::string& frames, const std::string& options) {
    return ShowRender::RenderShow(source, frames, "--local-time 10:08:30 " + options);
  }

  static std::string Sprite(const std::string& fields) {
    return "{" + fields + R"(, "texture": "white.bmp"})";
  }

  // The last four draw by states that earlier frames leave on the device (the butterflies'
  // edges, the lake's tint, the underwater layer's fade): drawn alone, a frame shows whether
  // the frames not drawn left them too.
  const std::vector<std::string> kSlides = {
      {R"("light": {"class": "DS_FlameLight", "picture": "photo.bmp"}, "constructors": [)" +
       Sprite(R"("class": "DS_FlowConstructor", "count": 200, "spriteSize": 10, "flowDirection": 300,
                 "flowSpeed": 200, "spread": 20, "phaseRate": 3, "relLeft": 0.5, "relBottom": 0.6)") + ", " +
       Sprite(R"("class": "DS_BirdConstructor", "count": 5, "spriteSize": 30, "relTop": 0.1, "relBottom": 0.5,
                 "blendMode": 1)") + ", " +
       Sprite(R"("class": "DS_StatObjConstructor", "spriteSize": 40, "anchorX": 60, "anchorY": 180, "rotation": 20)") +
       R"(, {"class": "DS_ClockConstructor", "anchorX": 240, "anchorY": 80, "sizePercent": 40}])"},
      {R"("light": {"class": "DS_WaterRingLight", "dropRate": 90, "dropSize": 80, "picture": "photo.bmp"},
          "constructors": [)" +
       Sprite(R"("class": "DS_FishConstructor", "count": 6, "spriteSize": 40, "maxSpeedX": 60, "maxSpeedY": 25)") + ", " +
       Sprite(R"("class": "DS_GhostConstructor", "count": 20, "spriteSize": 16, "opacityRate": 0.5, "blendMode": 1)") +
       R"(, {"class": "DS_WaterFX"}])"},
      {R"("light": {"class": "DS_MatrixCodeLight", "picture": "photo.bmp"}, "constructors": [)" +
       Sprite(R"("class": "DS_RainConstructor", "count": 200, "spriteSize": 16, "flowDirection": 260,
                 "flowSpeed": 600, "opacityRate": 0.8, "opacityMin": 0.2)") + ", " +
       Sprite(R"("class": "DS_FlowerConstructor", "spriteSize": 50, "anchorX": 100, "anchorY": 230, "swayAngle": 3)") +
       ", " + Sprite(R"("class": "DS_LightingConstructor", "count": 2, "spriteSize": 120, "relBottom": 0.5)") + "]"},
      {R"("light": {"class": "DS_GlassBallLight", "showStand": 1, "picture": "photo.bmp"})"},
      {R"("light": {"picture": "photo.bmp"}, "constructors": [)" +
       Sprite(R"("class": "DS_GrassConstructor", "count": 80, "spriteSize": 30, "swayAngle": 6, "relTop": 0.85)") +
       ", " +
       Sprite(R"("class": "DS_SparkleConstructor", "count": 20, "spriteSize": 12, "opacityRate": 1.2, "blendMode": 1)") +
       ", " +
       Sprite(R"("class": "DS_GodRayConstructor", "count": 3, "spriteSize": 60, "rayAngle": 75, "opacityRate": 0.25,
                 "transparency": 60, "blendMode": 1)") + ", " +
       Sprite(R"("class": "DS_FogConstructor", "count": 4, "spriteSize": 120, "driftSpeedX": 14, "driftSpeedY": 2,
                 "opacityRate": 0.12, "transparency": 55)") + "]"},
      R"("light": {"picture": "photo.bmp"}, "constructors": [{"class": "DS_ButterflyConstructor", "count": 3,
          "texture": {"name": "common_res.dll", "timeStamp": 6}, "relTop": 0.5}])",
      R"("light": {"class": "FakeLake2D", "horizon": 0, "picture": "photo.bmp"})",
      R"("light": {"class": "FakeUndervater", "wobbleAmplitude": 80, "picture": "photo.bmp"})",
      R"("light": {"class": "FakeLake2D", "horizon": 0, "picture": "photo.bmp"}, "constructors": [)" +
          Sprite(R"("class": "DS_GrassConstructor", "count": 80, "spriteSize": 30, "swayAngle": 6, "relTop": 0.85)") +
          "]",
  };
};

// Objects that move and layers that animate draw the same bytes by every path too, at a time
// in a fade and one shown of each slide. --slide N and --each-slide start the random numbers
// afresh, so they are compared with each other: --each-slide loads the show again for each
// slide, --slide N once.
TEST_F(ShowOfEveryKind, RendersTheSameBytesByEveryPath) {
  struct Time {
    std::string at, name;
  };
  std::vector<Time> times;
  int last = 0;
  for (size_t i = 0; i < kSlides.size(); ++i) {
    // A third of a second into the fade-in (the first slide: 0.3 s into its fade-out), and 2 s in.
    const int start = i == 0 ? -30 : 91 + 121 * int(i - 1);
    for (int step : {i == 0 ? 81 : start + 10, start + 60}) {
      char name[32];
      std::snprintf(name, sizeof name, "%.3f", step / 30.0);
      times.push_back({std::to_string(step / 30.0), name});
      last = step;
    }
  }
  std::string all;
  for (const Time& t : times) {
    if (!all.empty()) all += ',';
    all += t.at;
  }
  ASSERT_EQ(RenderShow("--document", "show-%t.png", "--at " + all), 0);
  std::map<std::string, std::vector<uint8_t>> show;
  for (const Time& t : times) {
    show[t.name] = Bytes("show-" + t.name + ".png");
    ASSERT_FALSE(show[t.name].empty()) << t.name;
  }
  ASSERT_EQ(RenderShow("--scene", "scene-%t.png", "--at " + all), 0);
  ASSERT_EQ(RenderShow("--document", "every-%t.png", "--at " + EveryStep(last)), 0);
  for (const Time& t : times) {
    EXPECT_EQ(Bytes("scene-" + t.name + ".png"), show[t.name]) << "--scene at " << t.name;
    EXPECT_EQ(Bytes("every-" + t.name + ".png"), show[t.name]) << "every step, at " << t.name;
    ASSERT_EQ(RenderShow("--document", "alone-%t.png", "--at " + t.at), 0);
    EXPECT_EQ(Bytes("alone-" + t.name + ".png"), show[t.name]) << "alone at " << t.name;
  }

  ASSERT_EQ(RenderShow("--document", "sheet-%s.png", "--each-slide"), 0);
  for (size_t i = 0; i < kSlides.size(); ++i) {
    const std::string slide = std::to_string(i + 1);
    ASSERT_EQ(RenderShow("--document", "slide-%t.png", "--slide " + slide + " --at 1"), 0);
    const std::vector<uint8_t> sheet = Bytes("sheet-" + slide + ".png");
    ASSERT_FALSE(sheet.empty()) << slide;
    EXPECT_EQ(sheet, Bytes("slide-1.000.png")) << "slide " << slide;
  }
}

TEST_F(Player, TheClockShowsTheLocalTimeGivenForTheRender) {
  // The shared module's clock: face and hands over the default mesh, 400 pixels across.
  WriteBmp(dir_ / "plain.bmp", 640, 480, {40, 90, 140});
  const fs::path document =
      Pack("{\"slides\": [{\"class\": \"DS_SlideContainer\", \"showTime\": 30, \"light\": {\"class\": "
           "\"DS_2D_Light\", \"picture\": \"plain.bmp\"}, \"constructors\": [{\"class\": \"DS_ClockConstructor\", "
           "\"anchorX\": 320, \"anchorY\": 240}]}]}",
           "clock.vsd");
  ASSERT_TRUE(fs::exists(document));
  StoreStretch(1);
  const std::string command = "XDG_CONFIG_HOME=" + (dir_ / "config").string() + " ASAN_OPTIONS=detect_leaks=0 " +
                              BinaryPath("vellumine") + " --render " + (dir_ / "frame-%t.png").string() +
                              " --at 5 --size 640x480 --local-time 03:30:00 --document " + document.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Five seconds later it is 03:30:05: the minute hand at 180.5 degrees (down), the hour
  // hand at 105.04 (right, a little down); the hands are dark, the face light.
  auto dark = [](Colour c) { return c.r < 90 && c.g < 90 && c.b < 110; };
  auto light = [](Colour c) { return c.r > 200 && c.g > 190 && c.b > 170; };
  for (int along : {30, 60, 80}) {
    const Colour c = PixelOf("5.000", 320, 240 + along);
    EXPECT_TRUE(dark(c)) << "minute hand " << along << ": " << c.r << "," << c.g << "," << c.b;
  }
  const double hour = 105.04 * 3.14159265358979 / 180.0;
  for (int along : {30, 45, 60}) {
    const Colour c = PixelOf("5.000", int(std::lround(320 + along * std::sin(hour))),
                             int(std::lround(240 - along * std::cos(hour))));
    EXPECT_TRUE(dark(c)) << "hour hand " << along << ": " << c.r << "," << c.g << "," << c.b;
  }
  // Nowhere else: up, left and between one and two o'clock the face shows.
  for (auto [x, y] : {std::pair{320, 170}, {250, 240}, {370, 190}}) {
    const Colour c = PixelOf("5.000", x, y);
    EXPECT_TRUE(light(c)) << x << "," << y << ": " << c.r << "," << c.g << "," << c.b;
  }
  ExpectNear(PixelOf("5.000", 20, 20), 40, 90, 140, "the picture outside the clock");
}

TEST_F(Player, UnloadableDocumentRendersNothing) {
  std::ofstream(dir_ / "bad.vsd") << "not a scene document";
  std::string output;
  EXPECT_NE(Render(dir_ / "bad.vsd", "1", &output), 0);
  EXPECT_NE(output.find("Could not load required media."), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(dir_ / "frame-1.000.png"));
}

bool Near(uint32_t pixel, Colour c, int tolerance = 6) {
  int r = int(pixel >> 16) & 0xFF, g = int(pixel >> 8) & 0xFF, b = int(pixel) & 0xFF;
  return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
}

// The times first, first + step, ... up to last, as --at takes them.
std::string TimesList(int first, int last, int step = 1) {
  std::string list;
  for (int t = first; t <= last; t += step) {
    if (!list.empty()) list += ',';
    list += std::to_string(t);
  }
  return list;
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Polls ready until it holds or the time is up: a loaded machine starts the player slowly.
bool WaitFor(const std::function<bool()>& ready, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    Sleep(0.1);
  }
  return ready();
}

TEST_F(Player, TestWindowShowsTheSlideAndClosesCleanly) {
  XServer x = XServer::Xvfb(1024, 768);
  ASSERT_TRUE(x.Running());
  WriteBmp(dir_ / "a.bmp", 64, 48, {200, 100, 50});
  fs::path document = Document({{"a.bmp", 1, 60, 1}});
  int pid = Spawn({BinaryPath("vellumine"), "/t", "--document", document.string()}, x.Name(), Env());
  const unsigned long window = x.WaitForWindow("Vellumine", 60);
  ASSERT_NE(window, 0u);
  XWindowAttributes attributes;
  XGetWindowAttributes(x.Connection(), window, &attributes);
  EXPECT_EQ(attributes.width, 600);
  EXPECT_EQ(attributes.height, 400);
  int left = attributes.x, top = attributes.y;
  EXPECT_TRUE(WaitFor([&] { return Near(x.Pixel(left + 300, top + 200), {200, 100, 50}); }, 60));
  for (auto [px, py] : std::vector<std::pair<int, int>>{{5, 5}, {300, 200}, {594, 394}})
    EXPECT_TRUE(Near(x.Pixel(left + px, top + py), {200, 100, 50})) << std::hex << x.Pixel(left + px, top + py);
  // Keys and clicks do nothing in the test window.
  RunCommand({"xdotool", "mousemove", std::to_string(left + 100), std::to_string(top + 100), "click", "1", "key", "a"},
      x.Name());
  Sleep(1.0);
  EXPECT_TRUE(StillRunning(pid));
  x.RequestClose(window);
  EXPECT_EQ(WaitExit(pid, 15), 0);
}

TEST_F(Player, PreviewDrawsInsideAForeignWindowAndEndsWithIt) {
  XServer x = XServer::Xvfb(800, 600);
  ASSERT_TRUE(x.Running());
  ::Display* d = x.Connection();
  ::Window box = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 80, 152, 112, 0, 0, 0x808080);
  XMapWindow(d, box);
  XSync(d, False);
  WriteBmp(dir_ / "a.bmp", 64, 48, {30, 200, 90});
  fs::path document = Document({{"a.bmp", 1, 60, 1}});
  uint32_t outside = x.Pixel(50, 50);
  int pid = Spawn({BinaryPath("vellumine"), "/p", std::to_string(box), "--document", document.string()}, x.Name(), Env());
  EXPECT_TRUE(WaitFor([&] { return Near(x.Pixel(176, 136), {30, 200, 90}); }, 60));
  ASSERT_TRUE(StillRunning(pid));
  for (auto [px, py] : std::vector<std::pair<int, int>>{{2, 2}, {76, 56}, {149, 109}})
    EXPECT_TRUE(Near(x.Pixel(100 + px, 80 + py), {30, 200, 90})) << std::hex << x.Pixel(100 + px, 80 + py);
  EXPECT_EQ(x.Pixel(50, 50), outside);  // nothing drawn outside the box
  XDestroyWindow(d, box);
  XSync(d, False);
  EXPECT_EQ(WaitExit(pid, 15), 0);
}

TEST_F(Player, APreviewWithoutAWindowToDrawIntoSaysSoAndFails) {
  XServer x = XServer::Xvfb(640, 480);
  ASSERT_TRUE(x.Running());
  const std::pair<std::string, std::string> cases[] = {
      {"/p 98765432", "/p needs the id of an existing window (a decimal or 0x hex number), not 98765432"},
      {"/p", "/p needs the id of an existing window (a decimal or 0x hex number), not nothing"},
      {"/p box", "/p needs the id of an existing window (a decimal or 0x hex number), not box"},
      {"/p 0x5F5E0FF", "/p needs the id of an existing window (a decimal or 0x hex number), not 0x5F5E0FF"},
      {"--window-id 98765432", "--window-id needs the id of an existing window (a decimal or 0x hex number), not 98765432"},
      {"--window-id 0x5F5E0FF", "--window-id needs the id of an existing window (a decimal or 0x hex number), not 0x5F5E0FF"},
      {"--window-id box", "--window-id needs the id of an existing window (a decimal or 0x hex number), not box"},
      {"--window-id 0x", "--window-id needs the id of an existing window"},
      {"--window-id 99999999999999999999", "--window-id needs the id of an existing window"},
      {"--fps", "XSCREENSAVER_WINDOW needs the id of an existing window (a decimal or 0x hex number), not 12ab"},
      {"--root", "--root (XSCREENSAVER_WINDOW) needs the id of an existing window"},
  };
  for (const auto& [window, message] : cases) {
    // XScreenSaver's variable only counts where no switch and no window option is given.
    const std::string saverWindow = window.find("/p") == 0 || window.find("--window-id") == 0 ? "1234" : "12ab";
    std::string command = "env -u SDL_VIDEODRIVER DISPLAY=" + x.Name() + " XSCREENSAVER_WINDOW=" + saverWindow +
                          " ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME=" + (dir_ / "config").string() + " timeout 30 " +
                          BinaryPath("vellumine") + " " + window + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << window << text;
    EXPECT_NE(text.find(message), std::string::npos) << window << text;
  }
}

// XScreenSaver runs a hack with --window-id or --root, or names its window in
// XSCREENSAVER_WINDOW: the player draws into that window, follows its size and ends with
// status 0 when XScreenSaver sends SIGTERM.
TEST_F(Player, AHackDrawsIntoItsWindowFollowsItsSizeAndEndsOnSIGTERM) {
  XServer x = XServer::Xvfb(800, 600);
  ASSERT_TRUE(x.Running());
  ::Display* d = x.Connection();
  WriteBmp(dir_ / "square.bmp", 32, 32, {30, 200, 90});
  fs::path document = Document({{"square.bmp", 1, 60, 1}});
  StoreStretch(0);  // a square picture fitted between bars shows where the layout puts it
  struct Way {
    std::string name;
    std::function<std::vector<std::string>(::Window)> args, env;
  };
  const Way ways[] = {
      {"--window-id", [](::Window w) { return std::vector<std::string>{"--window-id", std::to_string(w)}; },
       [](::Window) { return std::vector<std::string>{}; }},
      {"--window-id in hex",
       [](::Window w) {
         char hex[32];
         std::snprintf(hex, sizeof hex, "0x%lx", w);
         return std::vector<std::string>{"--window-id", hex};
       },
       [](::Window) { return std::vector<std::string>{}; }},
      {"XSCREENSAVER_WINDOW", [](::Window) { return std::vector<std::string>{}; },
       [](::Window w) { return std::vector<std::string>{"XSCREENSAVER_WINDOW=" + std::to_string(w)}; }},
      {"--root with XSCREENSAVER_WINDOW", [](::Window) { return std::vector<std::string>{"--root"}; },
       [](::Window w) { return std::vector<std::string>{"XSCREENSAVER_WINDOW=" + std::to_string(w)}; }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ::Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 80, 200, 150, 0, 0, 0x808080);
    XMapWindow(d, window);
    XSync(d, False);
    std::vector<std::string> argv = {BinaryPath("vellumine")};
    for (const std::string& a : way.args(window)) argv.push_back(a);
    argv.insert(argv.end(), {"--document", document.string()});
    std::vector<std::string> env = Env();
    for (const std::string& e : way.env(window)) env.push_back(e);
    int pid = Spawn(argv, x.Name(), env);
    const Colour green{30, 200, 90}, black{0, 0, 0};
    // 200 × 150: the picture is 150 wide from x 25, with bars on either side.
    ASSERT_TRUE(WaitFor([&] { return Near(x.Pixel(100 + 100, 80 + 75), green); }, 60));
    for (auto [px, py] : std::vector<std::pair<int, int>>{{30, 3}, {170, 146}})
      EXPECT_TRUE(Near(x.Pixel(100 + px, 80 + py), green)) << px << "," << py << std::hex << " " << x.Pixel(100 + px, 80 + py);
    for (auto [px, py] : std::vector<std::pair<int, int>>{{10, 75}, {190, 75}})
      EXPECT_TRUE(Near(x.Pixel(100 + px, 80 + py), black)) << px << "," << py << std::hex << " " << x.Pixel(100 + px, 80 + py);
    // 400 × 200: the picture is 200 wide from x 100. The old frame stretched would put it at
    // 50 to 350 instead.
    XResizeWindow(d, window, 400, 200);
    XSync(d, False);
    // (The window shows black between the resize and the first frame at the new size.)
    EXPECT_TRUE(WaitFor(
        [&] {
          return Near(x.Pixel(100 + 75, 80 + 100), black) && Near(x.Pixel(100 + 325, 80 + 100), black) &&
                 Near(x.Pixel(100 + 105, 80 + 3), green) && Near(x.Pixel(100 + 295, 80 + 196), green);
        },
        60));
    for (auto [px, py] : std::vector<std::pair<int, int>>{{105, 3}, {200, 100}, {295, 196}})
      EXPECT_TRUE(Near(x.Pixel(100 + px, 80 + py), green)) << px << "," << py << std::hex << " " << x.Pixel(100 + px, 80 + py);
    for (auto [px, py] : std::vector<std::pair<int, int>>{{5, 5}, {95, 100}, {305, 100}, {394, 194}})
      EXPECT_TRUE(Near(x.Pixel(100 + px, 80 + py), black)) << px << "," << py << std::hex << " " << x.Pixel(100 + px, 80 + py);
    ASSERT_TRUE(StillRunning(pid));
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 15), 0);
    XDestroyWindow(d, window);
    XSync(d, False);
  }
}

TEST_F(Player, MissingDocumentShowsTheMessagePanel) {
  XServer x = XServer::Xvfb(1024, 768);
  ASSERT_TRUE(x.Running());
  std::ofstream(dir_ / "bad.vsd") << "corrupt";
  int pid = Spawn({BinaryPath("vellumine"), "/t", "--document", (dir_ / "bad.vsd").string()}, x.Name(), Env());
  const unsigned long window = x.WaitForWindow("Vellumine", 60);
  ASSERT_NE(window, 0u);
  XWindowAttributes attributes;
  XGetWindowAttributes(x.Connection(), window, &attributes);
  // A white 300 × 150 panel that moves, on black.
  auto whiteCount = [&] {
    int white = 0;
    for (int py = 0; py < 400; py += 10)
      for (int px = 0; px < 600; px += 10) white += x.Pixel(attributes.x + px, attributes.y + py) == 0xFFFFFF;
    return white;
  };
  WaitFor([&] { return whiteCount() > 200; }, 60);
  int first = whiteCount();
  EXPECT_GT(first, 200);  // about 30 × 15 samples fall on the panel, less its text
  EXPECT_LT(first, 500);
  EXPECT_TRUE(Near(x.Pixel(attributes.x + 2, attributes.y + 2), {0, 0, 0}, 0) ||
              Near(x.Pixel(attributes.x + 597, attributes.y + 397), {0, 0, 0}, 0));
  x.RequestClose(window);
  EXPECT_EQ(WaitExit(pid, 15), 0);
}

TEST_F(Player, FullScreenOnTwoMonitors) {
  if (geteuid() != 0) GTEST_SKIP() << "Xorg with the dummy driver needs root here";
  XServer x = XServer::MultiMonitor({{800, 600}, {640, 480}});
  ASSERT_TRUE(x.Running());
  WriteBmp(dir_ / "a.bmp", 32, 32, {250, 250, 250});
  WriteBmp(dir_ / "b.bmp", 32, 32, {250, 250, 250});
  // Fading all the time: every frame differs from the one before.
  fs::path document = Document({{"a.bmp", 2, 0, 2}, {"b.bmp", 2, 0, 2}});
  std::vector<std::string> env = Env();
  env.push_back("VELLUMINE_LOG=1");
  RunCommand({"xdotool", "mousemove", "100", "100"}, x.Name());
  fs::path log = dir_ / "log.txt";
  int pid = Spawn({"sh", "-c", BinaryPath("vellumine") + " /s --document " + document.string() + " 2>" + log.string()},
                  x.Name(), env);
  // Black until the first frames; the fade never stays at full black for long.
  EXPECT_TRUE(WaitFor([&] { return x.Pixel(400, 300) != 0 && x.Pixel(800 + 320, 240) != 0; }, 60));
  ASSERT_TRUE(StillRunning(pid));
  // Each monitor shows a new frame sooner or later: however slowly the machine draws them.
  const uint32_t a1 = x.Pixel(400, 300), b1 = x.Pixel(800 + 320, 240);
  bool aMoved = false, bMoved = false;
  WaitFor(
      [&] {
        aMoved = aMoved || x.Pixel(400, 300) != a1;
        bMoved = bMoved || x.Pixel(800 + 320, 240) != b1;
        return aMoved && bMoved;
      },
      60);
  EXPECT_TRUE(aMoved) << "first monitor does not animate";
  EXPECT_TRUE(bMoved) << "second monitor does not animate";
  // The pointer's first position counts as one; four more keep the run going, the next ends it.
  for (int i = 1; i <= 4; ++i) {
    RunCommand({"xdotool", "mousemove", std::to_string(100 + 37 * i), std::to_string(100 + 11 * i)}, x.Name());
    Sleep(0.3);
  }
  EXPECT_TRUE(StillRunning(pid));
  RunCommand({"xdotool", "mousemove", "500", "400"}, x.Name());
  EXPECT_EQ(WaitExit(pid, 15), 0);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t loads = 0;
  for (size_t at = text.find("document loaded"); at != std::string::npos; at = text.find("document loaded", at + 1)) ++loads;
  EXPECT_EQ(loads, 2u) << text;

  // A key ends the run as well.
  pid = Spawn({BinaryPath("vellumine"), "/s", "--document", document.string()}, x.Name(), Env());
  EXPECT_TRUE(WaitFor([&] { return x.Pixel(400, 300) != 0; }, 60));  // its windows are up
  ASSERT_TRUE(StillRunning(pid));
  RunCommand({"xdotool", "key", "space"}, x.Name());
  EXPECT_EQ(WaitExit(pid, 15), 0);
}

}  // namespace

namespace {

// The mean colour of a picture file.
// The mean colour of a picture, or of its top-left part of the given fraction of each side.
std::array<double, 3> MeanColour(const std::string& path, double part = 1.0) {
  std::array<double, 3> sum{0, 0, 0};
  SDL_Surface* image = IMG_Load(path.c_str());
  if (!image) return {-1, -1, -1};
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGB24, 0);
  const int width = int(rgb->w * part), height = int(rgb->h * part);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) sum[size_t(c)] += static_cast<const uint8_t*>(rgb->pixels)[y * rgb->pitch + x * 3 + c];
  double n = double(width) * height;
  SDL_FreeSurface(rgb);
  SDL_FreeSurface(image);
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

TEST_F(Player, TheEmbeddedDemoShowsItsFirstSlideAtThreeSeconds) {
  // The demo as vellumine-pack reads it out of the player: its first slide's picture file.
  ASSERT_EQ(std::system((BinaryPath("vellumine-pack") + " dump " + BinaryPath("vellumine") + " -o " +
                         (dir_ / "demo").string() + " >/dev/null")
                            .c_str()),
            0);
  std::ifstream in(dir_ / "demo/scene.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vellumine::json::Value scene = vellumine::json::Parse(text);
  const vellumine::json::Value* light = scene.Find("slides")->array.at(0).Find("light");
  ASSERT_NE(light, nullptr);
  const vellumine::json::Value* picture = light->Find("picture");
  ASSERT_NE(picture, nullptr);
  std::u16string name = picture->kind == vellumine::json::Value::Kind::String ? picture->text : picture->Find("name")->text;
  std::string file;
  for (const auto& entry : scene.Find("resources")->Find("storedImages")->array)
    if (entry.Find("name")->text == name) file = vellumine::ToUtf8(entry.Find("blobs")->array.at(0).Find("file")->text);
  ASSERT_FALSE(file.empty());

  std::string command = "ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME=" + (dir_ / "config").string() + " " +
                        BinaryPath("vellumine") + " --render " + (dir_ / "demo-%t.png").string() +
                        " --at 3 --size 480x270";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The top-left quarter: the sky, where the slide's animated objects do not go.
  auto rendered = MeanColour((dir_ / "demo-3.000.png").string(), 0.5);
  auto expected = MeanColour((dir_ / "demo" / file).string(), 0.5);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(rendered[size_t(c)], expected[size_t(c)], 4.0) << c;
}

// The README shows what the demo shows at 3 s (its clock at 10:08:30): rendered again, the
// picture differs from it by no more than the rounding of two encoders.
TEST_F(Player, TheReadmeScreenshotIsTheDemoAtThreeSeconds) {
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME=" + (dir_ / "config").string() + " " +
                              BinaryPath("vellumine") + " --render " + (dir_ / "readme.png").string() +
                              " --at 3 --size 960x540 --local-time 10:08:30";
  ASSERT_EQ(std::system(command.c_str()), 0);
  SDL_Surface* shown = IMG_Load((fs::path(VELLUMINE_SOURCE_DIR) / "docs/screenshots/demo.png").c_str());
  SDL_Surface* rendered = IMG_Load((dir_ / "readme.png").c_str());
  ASSERT_TRUE(shown && rendered);
  SDL_Surface* a = SDL_ConvertSurfaceFormat(shown, SDL_PIXELFORMAT_RGB24, 0);
  SDL_Surface* b = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_RGB24, 0);
  ASSERT_EQ(a->w, b->w);
  ASSERT_EQ(a->h, b->h);
  double difference = 0;
  int far = 0;
  for (int y = 0; y < a->h; ++y)
    for (int x = 0; x < a->w * 3; ++x) {
      const int d = std::abs(int(static_cast<const uint8_t*>(a->pixels)[y * a->pitch + x]) -
                             int(static_cast<const uint8_t*>(b->pixels)[y * b->pitch + x]));
      difference += d;
      far += d > 24 ? 1 : 0;
    }
  EXPECT_LT(difference / (double(a->w) * a->h * 3), 1.0) << "make it again: vellumine --render docs/screenshots/demo.png "
                                                         "--at 3 --size 960x540 --local-time 10:08:30";
  EXPECT_LT(far, a->w * a->h * 3 / 1000) << "samples that differ by more than 24";
  for (SDL_Surface* surface : {a, b, shown, rendered}) SDL_FreeSurface(surface);
}

TEST_F(Player, ExecutablesFromPackPlayTheirOwnDocument) {
  WriteBmp(dir_ / "a.bmp", 64, 48, {90, 30, 160});
  fs::path document = Document({{"a.bmp", 1, 10, 1}});
  fs::path saver = dir_ / "my saver";
  ASSERT_EQ(std::system((BinaryPath("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " --exe -o '" +
                         saver.string() + "'")
                            .c_str()),
            0);
  std::string command = "ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME=" + (dir_ / "config").string() + " '" +
                        saver.string() + "' --render " + (dir_ / "frame-%t.png").string() + " --at 5 --size 640x480";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ExpectNear(PixelOf("5.000", 320, 240), 90, 30, 160, "the copy's own picture");

  // And in its test window, with no document named.
  XServer x = XServer::Xvfb(800, 600);
  ASSERT_TRUE(x.Running());
  int pid = Spawn({saver.string(), "/t"}, x.Name(), Env());
  const unsigned long window = x.WaitForWindow("Vellumine", 60);
  ASSERT_NE(window, 0u);
  XWindowAttributes attributes;
  XGetWindowAttributes(x.Connection(), window, &attributes);
  EXPECT_TRUE(WaitFor([&] { return Near(x.Pixel(attributes.x + 300, attributes.y + 200), {90, 30, 160}); }, 60));
  x.RequestClose(window);
  EXPECT_EQ(WaitExit(pid, 15), 0);
}

}  // namespace

namespace {

// 16-bit mono silence, long enough to be a music file.
void WriteWav(const fs::path& path) {
  const uint32_t samples = 8000, bytes = samples * 2;
  std::vector<uint8_t> out(44 + bytes, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  std::memcpy(&out[0], "RIFF", 4);
  put(4, 36 + bytes, 4);
  std::memcpy(&out[8], "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 1, 2);          // PCM
  put(22, 1, 2);          // mono
  put(24, 8000, 4);       // samples per second
  put(28, 16000, 4);      // bytes per second
  put(32, 2, 2);          // block
  put(34, 16, 2);         // bits
  std::memcpy(&out[36], "data", 4);
  put(40, bytes, 4);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// A 64 x 36 (16:9) BMP of four horizontal stripes, top to bottom.
const std::array<Colour, 4> kStripes = {{{224, 16, 16}, {16, 224, 16}, {16, 16, 224}, {224, 224, 16}}};

void WriteStripes(const fs::path& path) {
  const int width = 64, height = 36;
  vellumine::test::WriteBmp24(path, width, height, [&](int, int y) {
    const Colour c = kStripes[size_t(y * 4 / height)];
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
  });
}

// Which stripe a screen pixel shows: 0 to 3, -1 for black, -2 for anything else.
int StripeOf(uint32_t pixel) {
  for (size_t k = 0; k < kStripes.size(); ++k)
    if (Near(pixel, kStripes[k])) return int(k);
  return Near(pixel, {0, 0, 0}) ? -1 : -2;
}


// The names of the files and folders in dir.
std::vector<std::string> EntriesIn(const fs::path& dir) {
  std::error_code error;
  std::vector<std::string> names;
  for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator(); it.increment(error))
    names.push_back(it->path().filename().string());
  return names;
}

TEST_F(Player, AMonitorLeftBlackIsBlackOverTheDesktop) {
  if (geteuid() != 0) GTEST_SKIP() << "Xorg with the dummy driver needs root here";
  XServer x = XServer::MultiMonitor({{800, 600}, {640, 480}});
  ASSERT_TRUE(x.Running());
  // The user's desktop: one magenta window over both monitors.
  ::Display* d = x.Connection();
  ::Window desktop = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1440, 600, 0, 0, 0xFF00FF);
  XMapWindow(d, desktop);
  XSync(d, False);
  ASSERT_TRUE(WaitFor([&] { return x.Pixel(1100, 200) == 0xFF00FF; }, 60));
  WriteBmp(dir_ / "a.bmp", 32, 32, {40, 160, 240});
  fs::path document = Document({{"a.bmp", 1, 60, 1}});
  StoreScreen(2, {{"Leave Black", 1}});
  int pid = Spawn({BinaryPath("vellumine"), "/s", "--document", document.string()}, x.Name(), Env());
  ASSERT_TRUE(WaitFor([&] { return Near(x.Pixel(400, 300), {40, 160, 240}); }, 60)) << "the first monitor shows the slide";
  Sleep(1.0);
  for (auto [px, py] : std::vector<std::pair<int, int>>{{801, 1}, {1120, 240}, {1439, 479}, {1000, 50}})
    EXPECT_EQ(x.Pixel(px, py), 0x000000u) << px << "," << py;
  EXPECT_TRUE(StillRunning(pid));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 15), 0);
}

// With stretching off every monitor fits the picture into its own shape. First each monitor
// at its own size, then the 16:9 monitor at a stored 4:3 mode, whose frames it shows whole.
TEST_F(Player, MonitorsOfDifferentShapesEachShowThePictureWithItsOwnBars) {
  if (geteuid() != 0) GTEST_SKIP() << "Xorg with the dummy driver needs root here";
  XServer x = XServer::MultiMonitor({{1280, 720}, {1024, 768}});
  ASSERT_TRUE(x.Running());
  WriteStripes(dir_ / "wide.bmp");
  fs::path document = Document({{"wide.bmp", 1, 60, 1}});
  StoreStretch(0);
  const uint32_t x8r8g8b8 = 22;
  StoreScreen(2, {{"Width", 1024}, {"Height", 768}, {"Format", x8r8g8b8}});
  auto second = [&](int px, int py) { return StripeOf(x.Pixel(1280 + px, py)); };
  // The 4:3 monitor: 1024 x 576 from row 96, 144 rows a stripe, black above and below.
  auto checkSecond = [&] {
    for (int px : {2, 512, 1021}) {
      EXPECT_EQ(second(px, 40), -1) << px;
      EXPECT_EQ(second(px, 730), -1) << px;
      for (int py : {110, 300, 400, 660}) EXPECT_EQ(second(px, py), (py - 96) / 144) << px << "," << py;
    }
  };

  StoreScreen(1, {{"Width", 1280}, {"Height", 720}, {"Format", x8r8g8b8}});
  int pid = Spawn({BinaryPath("vellumine"), "/s", "--document", document.string()}, x.Name(), Env());
  ASSERT_TRUE(WaitFor([&] { return StripeOf(x.Pixel(640, 300)) == 1 && second(512, 300) == 1; }, 60))
      << std::hex << x.Pixel(640, 300) << " " << x.Pixel(1280 + 512, 300);
  Sleep(1.0);  // several frames: each monitor has drawn after the other laid out
  // The 16:9 monitor: the picture whole, 180 rows a stripe.
  for (int px : {2, 640, 1277})
    for (int py : {20, 200, 340, 380, 530, 700}) EXPECT_EQ(StripeOf(x.Pixel(px, py)), py / 180) << px << "," << py;
  checkSecond();
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 15), 0);

  StoreScreen(1, {{"Width", 640}, {"Height", 480}, {"Format", x8r8g8b8}});
  pid = Spawn({BinaryPath("vellumine"), "/s", "--document", document.string()}, x.Name(), Env());
  ASSERT_TRUE(WaitFor([&] { return StripeOf(x.Pixel(640, 300)) == 1 && second(512, 300) == 1; }, 60))
      << std::hex << x.Pixel(640, 300) << " " << x.Pixel(1280 + 512, 300);
  Sleep(1.0);
  // 640 x 480 shown as 960 x 720 from x 160; in it the picture 960 x 540 from row 90.
  for (int py : {5, 360, 715}) {
    EXPECT_EQ(StripeOf(x.Pixel(2, py)), -1) << py;
    EXPECT_EQ(StripeOf(x.Pixel(150, py)), -1) << py;
    EXPECT_EQ(StripeOf(x.Pixel(1130, py)), -1) << py;
    EXPECT_EQ(StripeOf(x.Pixel(1277, py)), -1) << py;
  }
  for (int px : {170, 640, 1110}) {
    EXPECT_EQ(StripeOf(x.Pixel(px, 60)), -1) << px;
    EXPECT_EQ(StripeOf(x.Pixel(px, 660)), -1) << px;
    for (int py : {110, 300, 400, 610}) EXPECT_EQ(StripeOf(x.Pixel(px, py)), (py - 90) / 135) << px << "," << py;
  }
  checkSecond();
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 15), 0);
}

// Every mode ends on a termination signal, with status 0, and leaves no temporary file (the
// music copies) behind. How soon is not measured here: a loaded machine under the sanitizers
// takes its time; a mode that does not end at all fails.
TEST_F(Player, EveryModeEndsOnATerminationSignal) {
  XServer x = XServer::Xvfb(800, 600);
  ASSERT_TRUE(x.Running());
  ::Display* d = x.Connection();
  ::Window box = XCreateSimpleWindow(d, DefaultRootWindow(d), 500, 400, 152, 112, 0, 0, 0x808080);
  XMapWindow(d, box);
  XSync(d, False);
  WriteBmp(dir_ / "a.bmp", 32, 32, {200, 60, 30});
  WriteWav(dir_ / "song.wav");
  fs::path document = Document({{"a.bmp", 1, 600, 1}}, {"song.wav"});
  fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  std::vector<std::string> env = Env();
  env.push_back("TMPDIR=" + tmp.string());
  env.push_back("NO_AT_BRIDGE=1");
  // Without a runtime folder the sound server's client library makes one of its own in TMPDIR.
  fs::create_directories(dir_ / "runtime");
  fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  env.push_back("XDG_RUNTIME_DIR=" + (dir_ / "runtime").string());
  auto shows = [&](int px, int py) { return [&x, px, py] { return Near(x.Pixel(px, py), {200, 60, 30}); }; };
  auto rendered = [&] { return fs::exists(dir_ / "frame-0.000.png"); };
  // A frame written every second up to the last time: long enough to be ended by the signal
  // (the steps between written frames are not drawn, so a plain slide alone would end at once).
  const std::string everySecond = TimesList(0, 3600);
  struct Mode {
    std::vector<std::string> args;
    std::function<bool()> ready;
    bool music;  // prepares the document's music files
    int signal;
    std::string env = "";
  };
  const std::string boxId = std::to_string(box);
  const std::vector<Mode> modes = {
      {{"/t"}, [&] { return x.FindWindow("Vellumine") != 0 && WaitFor(shows(400, 300), 0); }, true, SIGTERM},
      {{"/s"}, shows(400, 300), true, SIGTERM},
      {{"/p", boxId}, shows(576, 456), true, SIGTERM},
      {{"--window-id", boxId}, shows(576, 456), true, SIGTERM},
      {{"--window-id", boxId, "--fps"}, shows(640, 500), true, SIGINT},
      {{"--root"}, shows(100, 100), true, SIGTERM},
      {{}, shows(576, 456), true, SIGTERM, "XSCREENSAVER_WINDOW=" + boxId},
      {{"/c"}, [&] { return x.FindWindow("Vellumine") != 0; }, false, SIGTERM},
      {{"/c"}, [&] { return x.FindWindow("Vellumine") != 0; }, false, SIGINT},
      {{"--render", (dir_ / "frame-%t.png").string(), "--at", everySecond, "--size", "320x240"}, rendered, true, SIGTERM},
      {{"--render", (dir_ / "frame-%t.png").string(), "--at", everySecond, "--size", "320x240", "--fps"}, rendered, true,
       SIGINT},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE((mode.args.empty() ? mode.env : mode.args[0]) + (mode.signal == SIGINT ? " SIGINT" : " SIGTERM"));
    fs::remove(dir_ / "frame-0.000.png");
    std::vector<std::string> argv = {BinaryPath("vellumine")};
    argv.insert(argv.end(), mode.args.begin(), mode.args.end());
    argv.insert(argv.end(), {"--document", document.string()});
    std::vector<std::string> modeEnv = env;
    if (!mode.env.empty()) modeEnv.push_back(mode.env);
    int pid = Spawn(argv, x.Name(), modeEnv);
    ASSERT_TRUE(WaitFor(mode.ready, 60)) << "the mode never got going";
    Sleep(0.5);
    if (mode.music) {
      WaitFor([&] { return !EntriesIn(tmp).empty(); }, 60);  // the copy is made beside the drawing
      std::vector<std::string> entries = EntriesIn(tmp);
      ASSERT_EQ(entries.size(), 1u) << "the music's copy: " << testing::PrintToString(entries);
      EXPECT_EQ(entries[0].rfind("vellumine-music-", 0), 0u) << entries[0];
    }
    ASSERT_TRUE(StillRunning(pid));
    kill(pid, mode.signal);
    EXPECT_EQ(WaitExit(pid, 15), 0);
    EXPECT_EQ(EntriesIn(tmp), std::vector<std::string>{});
    fs::remove_all(tmp);
    fs::create_directories(tmp);
  }
}

// `timeout 5` ends a render far from its end and the settings dialogs by SIGTERM: each ends,
// and no process of it stays behind, not even a zombie. The player runs under a name of its
// own here, so that other players running on the machine do not count.
TEST_F(Player, TimeoutEndsALongRenderAndTheDialogsLeavingNoProcess) {
  XServer x = XServer::Xvfb(800, 600);
  ASSERT_TRUE(x.Running());
  WriteBmp(dir_ / "a.bmp", 32, 32, {200, 60, 30});
  fs::path document = Document({{"a.bmp", 1, 600, 1}});
  const std::string name = "vt" + std::to_string(getpid());
  fs::create_symlink(BinaryPath("vellumine"), dir_ / name);
  auto processesNamed = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // pid (comm) state ...
      const size_t open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      if (line.substr(open + 1, close - open - 1) == name) found.push_back(line.substr(0, close + 3));
    }
    return found;
  };
  const std::string everySecond = TimesList(0, 3600);
  const std::vector<std::string> runs = {
      "--render " + (dir_ / "frame-%t.png").string() + " --at " + everySecond + " --size 320x240",
      "/c",
  };
  for (const std::string& run : runs) {
    SCOPED_TRACE(run.substr(0, 8));
    const std::string command = "env -u SDL_VIDEODRIVER DISPLAY=" + x.Name() + " NO_AT_BRIDGE=1 ASAN_OPTIONS=detect_leaks=0 " +
                                "XDG_CONFIG_HOME=" + (dir_ / "config").string() + " timeout 5 " +
                                (dir_ / name).string() + " " + run + " --document " + document.string() +
                                " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // 124: the time ran out and timeout sent its signal; the player's own status with
    // --preserve-status is checked by the table of modes and signals.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 124);
    EXPECT_EQ(processesNamed(), std::vector<std::string>{});
  }
  EXPECT_TRUE(fs::exists(dir_ / "frame-0.000.png")) << "the render was running when the signal came";
  EXPECT_FALSE(fs::exists(dir_ / "frame-3600.000.png"));
}

// --fps draws its box in the top-left corner of each frame and nothing else changes: the
// frames after it (the device states it set are back) are the same outside the box.
TEST_F(Player, TheStatisticsOverlayChangesOnlyItsCornerOfTheFrame) {
  WriteBmp(dir_ / "light.bmp", 64, 48, {200, 190, 180});
  fs::path document = Document({{"light.bmp", 1, 60, 1}});
  for (auto [width, height, scale] : {std::tuple{640, 480, 1}, {1920, 1080, 2}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    auto render = [&](const std::string& prefix, const std::string& options) {
      const std::string command = "XDG_CONFIG_HOME=" + (dir_ / "config").string() + " ASAN_OPTIONS=detect_leaks=0 " +
                                  BinaryPath("vellumine") + " --render " + (dir_ / (prefix + "-%t.png")).string() +
                                  " --at 1,2.5 --size " + std::to_string(width) + "x" + std::to_string(height) +
                                  " --document " + document.string() + options;
      return std::system(command.c_str());
    };
    ASSERT_EQ(render("plain", ""), 0);
    ASSERT_EQ(render("fps", " --fps"), 0);
    for (const char* time : {"1.000", "2.500"}) {
      auto load = [&](const std::string& prefix) {
        SDL_Surface* image = IMG_Load((dir_ / (prefix + "-" + time + ".png")).c_str());
        SDL_Surface* rgb = image ? SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGB24, 0) : nullptr;
        std::vector<uint8_t> pixels;
        for (int y = 0; rgb && y < rgb->h; ++y) {
          const uint8_t* row = static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch;
          pixels.insert(pixels.end(), row, row + rgb->w * 3);
        }
        SDL_FreeSurface(rgb);
        SDL_FreeSurface(image);
        return pixels;
      };
      const std::vector<uint8_t> plain = load("plain"), fps = load("fps");
      ASSERT_EQ(plain.size(), size_t(width * height * 3));
      ASSERT_EQ(fps.size(), plain.size());
      int left = width, top = height, right = -1, bottom = -1;
      auto differs = [&](int x, int y) {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return plain[i] != fps[i] || plain[i + 1] != fps[i + 1] || plain[i + 2] != fps[i + 2];
      };
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (differs(x, y)) {
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
          }
      // The box sits 8 texels in from the corner and stays within the frame's top-left part.
      EXPECT_EQ(left, 8 * scale) << time;
      EXPECT_EQ(top, 8 * scale) << time;
      EXPECT_LT(right, width * 3 / 4) << time;
      EXPECT_LT(bottom, height / 2) << time;
      // Everything inside it differs: the dark box under the light text covers it whole.
      int same = 0;
      for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) same += !differs(x, y);
      EXPECT_EQ(same, 0) << time;
      // Dark where no text is: the picture's 200 at 95/255.
      const size_t corner = (size_t(top + 1) * size_t(width) + size_t(left + 1)) * 3;
      EXPECT_NEAR(fps[corner], 200 * 95 / 255.0, 3.0) << time;
    }
  }
}

// XScreenSaver's settings program passes the sound and picture settings on the command line:
// a value that differs from the stored one is written where the dialogs write it; a render
// writes nothing.
TEST_F(Player, SettingsFromTheCommandLineAreStoredWhenTheyDiffer) {
  const fs::path file = dir_ / "config" / "vellumine" / "settings";
  auto run = [&](const std::string& options) {
    return std::system(("SDL_VIDEODRIVER=offscreen ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME=" +
                        (dir_ / "config").string() + " " + BinaryPath("vellumine") + " " + options + " >/dev/null 2>&1")
                           .c_str());
  };
  // The values in effect already (the defaults): nothing to write, so no file appears.
  ASSERT_EQ(run("/a --volume 100 --mute off --stretch on"), 0);
  EXPECT_FALSE(fs::exists(file));
  WriteBmp(dir_ / "a.bmp", 32, 32, {200, 60, 30});
  fs::path document = Document({{"a.bmp", 1, 10, 1}});
  ASSERT_EQ(run("--render " + (dir_ / "f.png").string() + " --at 0 --stretch off --volume 5 --mute on --document " +
                document.string()),
            0);
  EXPECT_FALSE(fs::exists(file)) << "a render only overrides, for itself";
  ASSERT_EQ(run("/a --volume 40 --mute on --stretch off"), 0);
  uint32_t volume = 0, mute = 0, stretch = 1;
  InSettings([&] {
    ReadSetting(volume, kSoundVolumeValue);
    ReadSetting(mute, kMuteSoundValue);
    ReadSetting(stretch, kStretchPictureValue);
  });
  EXPECT_EQ(volume, 40u);
  EXPECT_EQ(mute, 1u);
  EXPECT_EQ(stretch, 0u);
  // The same values again leave the file as it is.
  const auto written = fs::last_write_time(file);
  fs::last_write_time(file, written - std::chrono::hours(1));
  ASSERT_EQ(run("/a --volume 40 --mute on --stretch off"), 0);
  EXPECT_EQ(fs::last_write_time(file), written - std::chrono::hours(1));
  ASSERT_EQ(run("/a --mute off"), 0);
  InSettings([&] { ReadSetting(mute, kMuteSoundValue); });
  EXPECT_EQ(mute, 0u);
}

TEST_F(Player, DrawingModesWithoutADisplaySayWhyAndFail) {
  for (const char* mode : {"/s", "/t", "/p 1234"})
    for (const char* driver : {"", "SDL_VIDEODRIVER=offscreen "}) {
      std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ") + driver +
                            "ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME=" + (dir_ / "config").string() +
                            " timeout 30 " + BinaryPath("vellumine") + " " + mode + " 2>&1";
      FILE* pipe = popen(command.c_str(), "r");
      std::string text;
      char buffer[512];
      while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
      int status = pclose(pipe);
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << mode << " " << driver << text;
      EXPECT_NE(text.find("There is no display to draw on"), std::string::npos) << mode << " " << driver << text;
    }
}

// A module item's bytes stored in the document are what its author saw; without them the
// module's item is looked for, and the executable's when no module of that name is found.
TEST_F(Player, AModulePictureIsTheDocumentsBytesElseTheExecutablesResource) {
  WriteBmp(dir_ / "own.bmp", 16, 16, {230, 40, 40});
  WriteBmp(dir_ / "inline.bmp", 16, 16, {40, 40, 230});
  const std::string slide = R"({"class": "DS_SlideContainer", "fadeInTime": 1, "showTime": 60, "fadeOutTime": 1,
             "light": {"class": "DS_2D_Light", "picture": {"name": "addon_009.dll", "timeStamp": 2}}})";
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "the document stores the item" : "the document does not store it");
    fs::path document = Pack("{\"slides\": [" + slide + "]" +
                             (stored ? R"(, "resources": {"storedImages": [{"name": "addon_009.dll", "timeStamp": 2,
              "blobs": [{"resourceId": 2, "module": "addon_009.dll", "name": "", "file": "inline.bmp"}]}]})"
                                     : "") +
                             "}");
    ASSERT_TRUE(fs::exists(document));
    fs::path player = dir_ / "player";
    ASSERT_EQ(std::system((BinaryPath("vellumine-restab") + " " + player.string() + " " + BinaryPath("vellumine-bare") +
                           " DDS:107=" + document.string() + " DDS:2=" + (dir_ / "own.bmp").string())
                              .c_str()),
              0);
    fs::permissions(player, fs::perms::owner_exec, fs::perm_options::add);
    std::string command = "ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME=" + (dir_ / "config").string() + " " +
                          player.string() + " --render " + (dir_ / "frame-%t.png").string() + " --at 5 --size 64x48";
    ASSERT_EQ(std::system(command.c_str()), 0);
    if (stored)
      ExpectNear(PixelOf("5.000", 32, 24), 40, 40, 230, "the document's bytes");
    else
      ExpectNear(PixelOf("5.000", 32, 24), 230, 40, 40, "the executable's resource");
  }
}

// Screensavers made on Windows: the document inside a PE32 .scr and a PE32+ .exe plays as the
// document itself does; dump and build give its bytes back; convert makes a Linux player, and
// build --exe a player, that draw the same alone in an empty folder, where no module is
// found: the shared module's water effect, clock and flames travel inside them.
TEST_F(Player, WindowsScreensaversPlayAndConvertToPlayersThatDrawAlone) {
  vellumine::test::WriteBmp24(dir_ / "photo.bmp", 320, 240,
                              [](int x, int y) { return uint32_t(x * 255 / 319) << 16 | uint32_t(y * 255 / 239) << 8 | 0x60; });
  const std::string objects =
      R"([{"class": "DS_ClockConstructor", "anchorX": 200, "anchorY": 90, "sizePercent": 60}, {"class": "DS_WaterFX"}])";
  const std::string scene = R"({"slides": [{"fadeInTime": 1, "showTime": 60, "light": {"class": "DS_FlameLight",
      "picture": "photo.bmp"}, "constructors": )" + objects + "}]}";
  std::ofstream(dir_ / "objects.json") << scene;
  fs::path document = Pack(scene);
  ASSERT_TRUE(fs::exists(document));
  const std::vector<uint8_t> documentBytes = vellumine::test::ReadFileBytes(document);
  fs::path plain = Pack(R"({"slides": [{"fadeInTime": 1, "showTime": 60, "picture": "photo.bmp"}]})", "plain.vsd");
  fs::path scr = vellumine::test::MakePeFile(dir_ / "windows", "saver", vellumine::test::PeArch::Pe32,
                                             vellumine::test::PeKind::Program, {{"DDS", 107, documentBytes}});
  fs::path exe = vellumine::test::MakePeFile(dir_ / "windows", "saver64", vellumine::test::PeArch::Pe32Plus,
                                             vellumine::test::PeKind::Program, {{"DDS", 107, documentBytes}});
  ASSERT_FALSE(scr.empty() || exe.empty());
  fs::rename(scr, dir_ / "windows" / "saver.scr");
  scr = dir_ / "windows" / "saver.scr";

  // Frames at two times, as bytes; `program` runs with `document` (or its own when empty).
  const fs::path empty = dir_ / "empty";
  fs::create_directories(empty / "data");
  auto frames = [&](const std::string& program, const fs::path& named, const std::string& tag) {
    const std::string command = "cd '" + empty.string() + "' && HOME='" + empty.string() + "' XDG_DATA_HOME='" +
                                (empty / "data").string() + "' XDG_CONFIG_HOME=" + (dir_ / "config").string() +
                                " ASAN_OPTIONS=detect_leaks=0 '" + program + "' --render " +
                                (dir_ / (tag + "-%t.png")).string() +
                                " --at 2,3.5 --size 320x240 --local-time 10:08:30" +
                                (named.empty() ? "" : " --document '" + named.string() + "'") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return std::pair(vellumine::test::ReadFileBytes(dir_ / (tag + "-2.000.png")),
                     vellumine::test::ReadFileBytes(dir_ / (tag + "-3.500.png")));
  };
  const auto reference = frames(BinaryPath("vellumine"), document, "document");
  ASSERT_FALSE(reference.first.empty() || reference.second.empty());
  EXPECT_NE(frames(BinaryPath("vellumine"), plain, "plain"), reference) << "the objects draw nothing";
  EXPECT_EQ(frames(BinaryPath("vellumine"), scr, "scr"), reference) << "PE32 .scr";
  EXPECT_EQ(frames(BinaryPath("vellumine"), exe, "exe"), reference) << "PE32+ .exe";

  const std::string pack = BinaryPath("vellumine-pack");
  ASSERT_EQ(std::system((pack + " dump '" + scr.string() + "' -o '" + (dir_ / "dumped").string() + "'").c_str()), 0);
  ASSERT_EQ(std::system((pack + " build '" + (dir_ / "dumped" / "scene.json").string() + "' -o '" +
                         (dir_ / "again.vsd").string() + "'").c_str()),
            0);
  EXPECT_EQ(vellumine::test::ReadFileBytes(dir_ / "again.vsd"), documentBytes);

  ASSERT_EQ(std::system((pack + " convert '" + scr.string() + "' -o '" + (dir_ / "converted").string() + "'").c_str()), 0);
  ASSERT_EQ(std::system((pack + " build '" + (dir_ / "objects.json").string() + "' --exe -o '" + (dir_ / "built").string() +
                         "'").c_str()),
            0);
  for (const char* name : {"converted", "built"}) {
    SCOPED_TRACE(name);
    fs::copy_file(dir_ / name, empty / name);
    EXPECT_EQ(frames((empty / name).string(), {}, name), reference);
    // And check, looking at the copy where it lies, agrees.
    const std::string check = "cd '" + empty.string() + "' && HOME='" + empty.string() + "' XDG_DATA_HOME='" +
                              (empty / "data").string() + "' " + pack + " check '" + (empty / name).string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
    fs::remove(empty / name);
  }
}

// A module item the document names but does not store comes from a Windows DLL of that name
// beside the document; one it stores is drawn from its stored bytes.
TEST_F(Player, ModuleItemsComeFromTheDocumentThenFromAWindowsDllBesideIt) {
  const auto bmp = [&](const std::string& name, Colour c) {
    WriteBmp(dir_ / name, 16, 16, c);
    return vellumine::test::ReadFileBytes(dir_ / name);
  };
  const auto red = bmp("red.bmp", {220, 30, 30}), green = bmp("green.bmp", {30, 200, 30});
  bmp("blue.bmp", {30, 30, 220});
  fs::path document = Pack(R"({"slides": [
      {"fadeInTime": 1, "showTime": 3, "fadeOutTime": 1, "light": {"picture": {"name": "addon_001.dll", "timeStamp": 5}}},
      {"fadeInTime": 1, "showTime": 3, "fadeOutTime": 1, "light": {"picture": {"name": "addon_001.dll", "timeStamp": 6}}}],
    "resources": {"storedImages": [{"name": "addon_001.dll", "timeStamp": 6,
      "blobs": [{"resourceId": 6, "module": "addon_001.dll", "name": "", "file": "blue.bmp"}]}]}})");
  ASSERT_TRUE(fs::exists(document));
  ASSERT_FALSE(vellumine::test::MakePeFile(dir_, "addon_001", vellumine::test::PeArch::Pe32, vellumine::test::PeKind::Dll,
                                           {{"DDS", 5, red}, {"DDS", 6, green}})
                   .empty());
  ASSERT_EQ(Render(document, "2.5,7.5"), 0);
  ExpectNear(PixelOf("2.500", 320, 240), 220, 30, 30, "not stored: the DLL's item");
  ExpectNear(PixelOf("7.500", 320, 240), 30, 30, 220, "stored: the document's bytes");
}

}  // namespace

// Sprite populations drawn by --render: the same document at the same times gives the same
// bytes, a static object sits at its anchor, and a bouncing flow never leaves its placement.
class SpriteRender : public Player {
 protected:
  fs::path SpriteDocument(const std::string& constructors) {
    WriteBmp(dir_ / "ground.bmp", 640, 480, {20, 30, 40});
    WriteBmp(dir_ / "white.bmp", 8, 8, {255, 255, 255});
    return Pack("{\"slides\": [{\"showTime\": 60, \"light\": {\"picture\": \"ground.bmp\"}, \"constructors\": [" +
                constructors + "]}]}");
  }

  std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Calls visit(x, y, r, g, b) for every pixel of a rendered frame; false if it does not load.
  template <class Visit>
  bool EachPixel(const std::string& time, Visit visit) {
    SDL_Surface* image = IMG_Load((dir_ / ("frame-" + time + ".png")).c_str());
    if (!image) return false;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGB24, 0);
    for (int y = 0; y < rgb->h; ++y)
      for (int x = 0; x < rgb->w; ++x) {
        const uint8_t* p = static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch + x * 3;
        visit(x, y, p[0], p[1], p[2]);
      }
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(image);
    return true;
  }
};

TEST_F(SpriteRender, SameDocumentSameTimesSameBytes) {
  fs::path document = SpriteDocument(
      "{\"class\": \"DS_StatObjConstructor\", \"spriteSize\": 40, \"anchorX\": 100, \"anchorY\": 100, "
      "\"texture\": \"white.bmp\"},"
      "{\"class\": \"DS_FlowConstructor\", \"count\": 300, \"spriteSize\": 10, \"flowDirection\": 300, "
      "\"flowSpeed\": 200, \"spread\": 20, \"phaseRate\": 3, \"relLeft\": 0.5, \"relBottom\": 0.6, \"texture\": \"white.bmp\"},"
      "{\"class\": \"DS_BirdConstructor\", \"count\": 5, \"spriteSize\": 30, \"relTop\": 0.8, \"relBottom\": 0.95, "
      "\"texture\": \"white.bmp\", \"blendMode\": 1}");
  const std::vector<std::string> times = {"1.000", "2.500", "4.000"};
  ASSERT_EQ(Render(document, "1,2.5,4"), 0);
  for (const auto& t : times) fs::rename(dir_ / ("frame-" + t + ".png"), dir_ / ("first-" + t + ".png"));
  ASSERT_EQ(Render(document, "1,2.5,4"), 0);
  for (const auto& t : times) {
    std::string first = Bytes(dir_ / ("first-" + t + ".png")), second = Bytes(dir_ / ("frame-" + t + ".png"));
    ASSERT_FALSE(first.empty()) << t;
    EXPECT_TRUE(first == second) << "the two renders differ at " << t;
  }
  // Steps that write no file are not drawn: a render of the last time alone is the same.
  fs::rename(dir_ / "frame-4.000.png", dir_ / "second-4.000.png");
  ASSERT_EQ(Render(document, "4"), 0);
  EXPECT_TRUE(Bytes(dir_ / "frame-4.000.png") == Bytes(dir_ / "second-4.000.png"));
  // The static object: a 40-pixel white square centred on (100, 100), the picture around it.
  ExpectNear(PixelOf("4.000", 100, 100), 255, 255, 255, "the anchor");
  ExpectNear(PixelOf("4.000", 84, 84), 255, 255, 255, "inside the square");
  ExpectNear(PixelOf("4.000", 125, 100), 20, 30, 40, "right of the square");
  ExpectNear(PixelOf("4.000", 100, 75), 20, 30, 40, "above the square");
  // The flow drew something in its half.
  int lit = 0;
  ASSERT_TRUE(EachPixel("4.000", [&](int x, int y, int r, int, int) { lit += x >= 320 && y < 288 && r > 128; }));
  EXPECT_GT(lit, 2000);
}

TEST_F(SpriteRender, BouncingFlowStaysInsideItsPlacementFor600Steps) {
  // The placement is the middle of the picture, (160, 120) to (480, 360): its edges bounce.
  fs::path document = SpriteDocument(
      "{\"class\": \"DS_FlowConstructor\", \"count\": 150, \"spriteSize\": 16, \"flowDirection\": 35, "
      "\"flowSpeed\": 400, \"spread\": 30, \"phaseRate\": 4, \"scaleMin\": 0.5, \"scaleMax\": 1.5, "
      "\"relLeft\": 0.25, \"relRight\": 0.75, \"relTop\": 0.25, \"relBottom\": 0.75, \"texture\": \"white.bmp\"}");
  const std::string times = TimesList(2, 20, 2);
  ASSERT_EQ(Render(document, times), 0);
  for (int second = 2; second <= 20; second += 2) {
    int outside = 0, inside = 0;
    ASSERT_TRUE(EachPixel(std::to_string(second) + ".000", [&](int x, int y, int r, int g, int b) {
      bool background = std::abs(r - 20) <= 2 && std::abs(g - 30) <= 2 && std::abs(b - 40) <= 2;
      bool within = x >= 159 && x <= 480 && y >= 119 && y <= 360;
      if (!background) (within ? inside : outside)++;
    }));
    EXPECT_EQ(outside, 0) << "pixels drawn outside the placement at " << second << " s";
    EXPECT_GT(inside, 1000) << second << " s";
  }
}

// The full-screen layers through --render, each on a picture of four stripes (red, green, blue,
// yellow from the top): each shows its effect where it belongs, and the moving ones move.
class LayerRender : public SpriteRender {
 protected:
  fs::path LayerDocument(const std::string& light) {
    vellumine::test::WriteBmp24(dir_ / "stripes.bmp", 320, 240, [](int, int y) {
      const uint32_t colours[4] = {0xC02020, 0x20C020, 0x2020C0, 0xC0C020};
      return colours[y * 4 / 240];
    });
    return Pack("{\"slides\": [{\"showTime\": 60, \"light\": {" + light + ", \"picture\": \"stripes.bmp\"}}]}");
  }
  // Pixels of a frame that differ by more than `by` in some channel from the other frame's.
  int Differing(const std::string& a, const std::string& b, int by = 24) {
    std::vector<std::array<int, 3>> first;
    EachPixel(a, [&](int, int, int r, int g, int bl) { first.push_back({r, g, bl}); });
    int n = 0;
    size_t i = 0;
    EachPixel(b, [&](int, int, int r, int g, int bl) {
      if (i < first.size()) {
        const auto& f = first[i++];
        n += std::abs(f[0] - r) > by || std::abs(f[1] - g) > by || std::abs(f[2] - bl) > by;
      }
    });
    return first.empty() ? -1 : n;
  }
};

TEST_F(LayerRender, FlamesBurnFromAThirdOfTheHeightDown) {
  ASSERT_EQ(Render(LayerDocument("\"class\": \"DS_FlameLight\""), "2"), 0);
  int top = 0, bottom = 0;
  ASSERT_TRUE(EachPixel("2.000", [&](int, int y, int r, int g, int b) {
    const bool red = std::abs(r - 0xC0) <= 12 && std::abs(g - 0x20) <= 12 && std::abs(b - 0x20) <= 12;
    if (y >= 20 && y < 100) top += red;
    if (y >= 380) bottom += std::abs(r - 0xC0) > 24 || std::abs(g - 0xC0) > 24 || std::abs(b - 0x20) > 24;
  }));
  EXPECT_GT(top, 640 * 80 * 95 / 100) << "above the flames the picture shows";
  EXPECT_GT(bottom, 640 * 100 / 5) << "flames over the foot of the picture";
}

TEST_F(LayerRender, TheLakeMirrorsThePictureBelowItsHorizon) {
  ASSERT_EQ(Render(LayerDocument("\"class\": \"FakeLake2D\", \"horizon\": 0"), "2"), 0);
  // Horizon 0: the lake is the lower half, the upper half mirrored into it.
  Colour upper = PixelOf("2.000", 320, 60), mirroredGreen = PixelOf("2.000", 320, 300),
         mirroredRed = PixelOf("2.000", 320, 440);
  EXPECT_GT(upper.r, upper.g + 60) << "above the horizon: the picture";
  EXPECT_GT(mirroredGreen.g, mirroredGreen.r + 30) << "just below it: the green stripe mirrored";
  EXPECT_GT(mirroredGreen.g, mirroredGreen.b + 30);
  EXPECT_GT(mirroredRed.r, mirroredRed.g + 30) << "at the foot: the red stripe mirrored";
}

TEST_F(LayerRender, TheGlassBallStandsOverItsBackdrop) {
  ASSERT_EQ(Render(LayerDocument("\"class\": \"DS_GlassBallLight\", \"showStand\": 1"), "2"), 0);
  Colour corner = PixelOf("2.000", 4, 4), centre = PixelOf("2.000", 320, 200);
  auto isStripe = [](Colour c) {
    for (Colour s : {Colour{0xC0, 0x20, 0x20}, Colour{0x20, 0xC0, 0x20}, Colour{0x20, 0x20, 0xC0}, Colour{0xC0, 0xC0, 0x20}})
      if (std::abs(c.r - s.r) + std::abs(c.g - s.g) + std::abs(c.b - s.b) < 30) return true;
    return false;
  };
  EXPECT_FALSE(isStripe(corner)) << "the corner shows the backdrop, not the picture";
  EXPECT_GT(std::abs(centre.r - corner.r) + std::abs(centre.g - corner.g) + std::abs(centre.b - corner.b), 60)
      << "the ball differs from its backdrop";
}

TEST_F(LayerRender, MovingLayersChangeBetweenTwoTimes) {
  for (const char* light : {"\"class\": \"DS_MatrixCodeLight\"", "\"class\": \"FakeUndervater\", \"wobbleAmplitude\": 80",
                            "\"class\": \"DS_WaterRingLight\", \"dropRate\": 90, \"dropSize\": 80"}) {
    SCOPED_TRACE(light);
    ASSERT_EQ(Render(LayerDocument(light), "2,2.5"), 0);
    EXPECT_GT(Differing("2.000", "2.500"), 640 * 480 / 200);
  }
}
