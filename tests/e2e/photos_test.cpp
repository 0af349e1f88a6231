// vellumine --photos as a person runs it on a folder of their own: what shows, what is left
// out, and what a folder with nothing to show or a mistaken option gets.
#include <gtest/gtest.h>
#include <SDL.h>
#include <SDL_image.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/authoring/oriented_photos.h"
#include "tests/e2e/x_server.h"

namespace fs = std::filesystem;
using vellumine::test::Pattern;

namespace {

// Runs the built vellumine binary on folders of generated pictures and judges it by its exit
// status, its standard error and the pixels it shows. Each test gets its own temporary tree, fills
// it with WriteFile, then calls Run, which waits for the player to end. The frames land in
// frames/f-<time>.png, where PixelOf and FrameOf read them back, so Run has to come first. The
// monitor test instead leaves the player running on an X server and samples the screen. A channel
// of -1 marks a frame that could not be loaded.
struct Colour {
  int r = -1, g = -1, b = -1;
};

// Compares channel by channel, limits included: 0xFF8000 is split into 255, 128, 0. An unloaded
// colour of -1 lies within 4 of black, so a test that expects black must first make sure that the
// frame loaded.
bool Near(Colour c, uint32_t rgb, int tolerance) {
  return std::abs(c.r - int(rgb >> 16 & 0xFF)) <= tolerance && std::abs(c.g - int(rgb >> 8 & 0xFF)) <= tolerance &&
         std::abs(c.b - int(rgb & 0xFF)) <= tolerance;
}

std::string Text(Colour c) {
  std::string text = "(";
  text += std::to_string(c.r);
  text += ", ";
  text += std::to_string(c.g);
  text += ", ";
  text += std::to_string(c.b);
  text += ")";
  return text;
}

// The top byte of argb is the alpha, so an opaque colour needs 0xFF there. The width is widened
// before the multiplication, which is then done in size_t.
Pattern Plain(uint32_t width, uint32_t height, uint32_t argb) {
  return Pattern{width, height, std::vector<uint32_t>(size_t(width) * height, argb)};
}

// Makes the missing parent folders itself. The stream is a temporary, closed at the end of the
// statement, so the file is complete before a player is started.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class Photos : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vellumine-photos-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a folder left by an earlier run is cleared first.
    fs::remove_all(dir_);
    // The "home" folder that Run passes as HOME is not made here: the test of the default folder
    // needs a home without Pictures.
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "frames");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The player's exit status; what it wrote on standard error in errors.
  int Run(const std::string& arguments, std::string& errors) {
    // The arguments go through the shell as they are, so callers quote paths that may hold spaces.
    // HOME and XDG_CONFIG_HOME point into the test's folder, which keeps the user's own settings
    // and pictures out of the result.
    const std::string command = "HOME=" + (dir_ / "home").string() + " XDG_CONFIG_HOME=" + (dir_ / "config").string() +
                                " ASAN_OPTIONS=detect_leaks=0 " + VELLUMINE_BINARY_DIR + "/bin/vellumine " + arguments +
                                " 2>" + (dir_ / "errors.txt").string();
    const int status = std::system(command.c_str());
    std::ifstream in(dir_ / "errors.txt");
    std::stringstream text;
    text << in.rdbuf();
    errors = text.str();
    // system() gives a wait status, not an exit code: an exit with 1 arrives as 256 on Linux and
    // is unpacked here. -1 means no normal exit and equals none of the statuses the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Every pixel of a frame, rows top first.
  std::vector<Colour> FrameOf(const std::string& time) {
    // Pixel (x, y) ends up at index y * width + x. The list stays empty when the frame does not
    // load, which callers notice by its size.
    std::vector<Colour> pixels;
    SDL_Surface* image = IMG_Load((dir_ / "frames" / ("f-" + time + ".png")).c_str());
    if (!image) return pixels;
    // Converting fixes the byte order to red, green, blue, whatever layout the PNG was decoded to.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGB24, 0);
    for (int y = 0; y < rgb->h; ++y)
      for (int x = 0; x < rgb->w; ++x) {
        // Rows are stepped by pitch, since SDL may pad them beyond width * 3 bytes.
        const uint8_t* p = static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch + x * 3;
        pixels.push_back({p[0], p[1], p[2]});
      }
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(image);
    return pixels;
  }

  // Loads the file anew on each call and does not check x and y, which must lie inside the frame.
  Colour PixelOf(const std::string& time, int x, int y) {
    SDL_Surface* image = IMG_Load((dir_ / "frames" / ("f-" + time + ".png")).c_str());
    if (!image) return {};
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGB24, 0);
    const uint8_t* p = static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch + x * 3;
    // Copied out before the surfaces are freed, because p points into rgb.
    Colour c{p[0], p[1], p[2]};
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(image);
    return c;
  }

  fs::path dir_;
};

TEST_F(Photos, AFolderShowsItsPicturesUprightAndLeavesTheRestOut) {
  const fs::path folder = dir_ / "My Photos";
  // A phone's portrait photo, 60 x 80 upright, stored on its side with orientation 6.
  const Pattern upright = vellumine::test::Quadrants(60, 80);
  WriteFile(folder / "2026" / "phone.jpg",
            vellumine::test::JpegWithExif(vellumine::test::StoredAs(upright, 6), vellumine::test::ExifTiff(6), 95,
                                          0 /* 4:4:4 */));
  WriteFile(folder / "orange.png", vellumine::test::PngWithExif(Plain(80, 40, 0xFFFF8000), {}));
  // A file named as a photo that is none, a hidden folder's and a hidden file's photos, a note.
  WriteFile(folder / "broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'});
  // Magenta occurs in neither of the photos that should show, so finding it in a frame proves that
  // a hidden picture got in.
  WriteFile(folder / ".thumbnails" / "secret.png", vellumine::test::PngWithExif(Plain(100, 100, 0xFFFF00FF), {}));
  WriteFile(folder / ".hidden.png", vellumine::test::PngWithExif(Plain(100, 100, 0xFFFF00FF), {}));
  std::ofstream(folder / "notes.txt") << "holiday";

  // Each photo 2 s, its first second a crossfade: photo 0 alone until 1.03 s, photo k alone
  // from 2.03 + 2 (k - 1) s for a second.
  std::string errors;
  // The four times avoid the crossfades: 0.5 lies before 1.03, 2.5 in 2.03 to 3.03, 4.5 in 4.03 to
  // 5.03 and 6.5 in 6.03 to 7.03. The quotes hold the folder's space together.
  ASSERT_EQ(Run("--photos '" + folder.string() + "' --photos-time 2 --photos-motion off --photos-fit fit --render '" +
                    (dir_ / "frames" / "f-%t.png").string() + "' --at 0.5,2.5,4.5,6.5 --size 640x480",
                errors),
            0)
      << errors;

  // Fitted into 640 x 480: the portrait photo is 360 x 480 from x 140, the orange one
  // 640 x 320 from y 80.
  std::vector<std::string> shown;
  for (const char* time : {"0.500", "2.500", "4.500", "6.500"}) {
    SCOPED_TRACE(std::string("at ") + time);
    const Colour centre = PixelOf(time, 320, 240);
    ASSERT_GE(centre.r, 0) << "no frame";
    for (auto [x, y] : {std::pair{320, 240}, {20, 20}, {620, 460}, {320, 100}})
      EXPECT_FALSE(Near(PixelOf(time, x, y), 0xFF00FF, 60)) << "a hidden picture shows at " << x << "," << y;
    // Which photo comes first is left open, so the centre, covered by both, tells which one this
    // frame shows and which layout to check.
    if (Near(centre, 0xFF8000, 12)) {
      shown.push_back("orange");
      EXPECT_TRUE(Near(PixelOf(time, 320, 40), 0x000000, 4)) << Text(PixelOf(time, 320, 40));
      EXPECT_TRUE(Near(PixelOf(time, 20, 240), 0xFF8000, 12)) << Text(PixelOf(time, 20, 240));
      continue;
    }
    shown.push_back("phone");
    // Upright: red top left, green top right, blue bottom left, grey bottom right, with bars.
    const struct {
      int x, y;
      uint32_t rgb;
    } places[] = {{230, 120, 0xE02020}, {410, 120, 0x20C020}, {230, 360, 0x2020E0},
                  {410, 360, 0xE0E0E0}, {60, 240, 0x000000},  {580, 240, 0x000000}};
    // The first four points are the middles of the quadrants: x (140 + 320) / 2 = 230 and (320 +
    // 500) / 2 = 410, y 120 and 360. They stay clear of the edges where JPEG mixes colours, and a
    // photo left on its side would put other colours there.
    for (const auto& place : places)
      EXPECT_TRUE(Near(PixelOf(time, place.x, place.y), place.rgb, 24))
          << place.x << "," << place.y << ": " << Text(PixelOf(time, place.x, place.y));
  }
  // Both photos, each once a round: the two take turns.
  ASSERT_EQ(shown.size(), 4u);
  // Only the alternation is checked, not which photo leads.
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_EQ(shown[0], shown[2]);
  EXPECT_EQ(shown[1], shown[3]);

  // One line about the broken file, however many rounds; nothing about what was left out.
  std::vector<std::string> lines;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  // Fatal on a mismatch, because lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u) << errors;
  EXPECT_NE(lines[0].find("broken.jpg"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("skipped"), std::string::npos) << lines[0];
}

TEST_F(Photos, EveryOverlayDrawsOverPhotosOfAnySize) {
  // Two grey photos of very different sizes: the population shows over each, and most of the
  // photo still shows through.
  const fs::path folder = dir_ / "photos";
  WriteFile(folder / "small.png", vellumine::test::PngWithExif(Plain(64, 48, 0xFF606060), {}));
  WriteFile(folder / "large.png", vellumine::test::PngWithExif(Plain(2400, 1600, 0xFF606060), {}));
  for (const char* overlay : {"none", "snow", "fireflies", "rain", "leaves"}) {
    SCOPED_TRACE(overlay);
    std::string errors;
    // Each overlay writes the same two file names. A failed run ends the test here, so frames of
    // the previous overlay are not taken for this one's.
    ASSERT_EQ(Run("--photos '" + folder.string() + "' --photos-time 2 --photos-motion off --photos-overlay " + overlay +
                      " --render '" + (dir_ / "frames" / "f-%t.png").string() + "' --at 0.5,2.5 --size 320x240",
                  errors),
              0)
        << errors;
    EXPECT_EQ(errors, "");
    for (const char* time : {"0.500", "2.500"}) {
      SCOPED_TRACE(time);
      const std::vector<Colour> frame = FrameOf(time);
      // Also catches a frame that did not load, whose list is empty.
      ASSERT_EQ(frame.size(), 320u * 240u);
      int grey = 0, other = 0;
      // The conditional yields one of the two counters itself, and that one is incremented.
      for (const Colour& c : frame) ++(Near(c, 0x606060, 3) ? grey : other);
      EXPECT_GT(grey, 320 * 240 * 7 / 10);
      if (std::string(overlay) == "none") {
        // Without an overlay not one pixel may differ, which also rules out bars: the large photo
        // is 3:2 in a 4:3 frame, so the default fit has to fill it.
        EXPECT_EQ(other, 0);
      } else {
        EXPECT_GT(other, 4);
      }
    }
  }
}

TEST_F(Photos, EveryMonitorShowsTheSamePhotoAsTheShowMovesOn) {
  if (geteuid() != 0) GTEST_SKIP() << "Xorg with the dummy driver needs root here";
  using namespace vellumine::e2e;
  XServer x = XServer::MultiMonitor({{800, 600}, {640, 480}});
  ASSERT_TRUE(x.Running());
  // Any two of these differ by 223 (0xFF against 0x20) in at least one channel, far beyond the
  // tolerance of 6 used below.
  const uint32_t palette[] = {0xFF2020, 0x20FF20, 0x2020FF, 0xFFFF20, 0xFF20FF, 0x20FFFF};
  for (uint32_t rgb : palette)
    WriteFile(dir_ / "photos" / (std::to_string(rgb) + ".png"),
              vellumine::test::PngWithExif(Plain(300, 200, 0xFF000000 | rgb), {}));
  // Unlike Run, this does not wait for the player, and the arguments are a list, so no shell
  // quoting is needed.
  const int pid = Spawn({std::string(VELLUMINE_BINARY_DIR) + "/bin/vellumine", "/s", "--photos", (dir_ / "photos").string(),
                         "--photos-time", "4", "--photos-motion", "off"},
                        x.Name(), {"XDG_CONFIG_HOME=" + (dir_ / "config").string(), "ASAN_OPTIONS=detect_leaks=0"});
  // Whenever both monitors show a photo whole (not mid-crossfade), it is the same photo.
  auto photoAt = [&](int px, int py) -> int {
    const uint32_t pixel = x.Pixel(px, py);
    for (int i = 0; i < 6; ++i)
      if (Near({int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)}, palette[i], 6)) return i;
    // A blend of two photos, or a screen with no photo on it yet, matches no palette entry.
    return -1;
  };
  std::set<int> seen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  // Three photos at 4 s each need about 8 to 12 s; the 40 s leave room for a slow start. The loop
  // also stops if the player dies.
  while (std::chrono::steady_clock::now() < end && seen.size() < 3 && StillRunning(pid)) {
    // The middles of the two monitors; the second one begins at x 800. The two reads are not
    // simultaneous, and samples taken while either monitor is mid-change are passed over.
    const int a = photoAt(400, 300), b = photoAt(800 + 320, 240);
    if (a >= 0 && b >= 0) {
      EXPECT_EQ(a, b) << "the monitors show different photos";
      seen.insert(a);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // And the show moves on, on both.
  EXPECT_GE(seen.size(), 3u);
  // Checked before the signal, so that the status 0 below belongs to the ending by SIGTERM and not
  // to an earlier exit.
  ASSERT_TRUE(StillRunning(pid));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 15), 0);
}

TEST_F(Photos, AFolderWithNothingToShowSaysSoAndTheRenderFails) {
  fs::create_directories(dir_ / "empty" / ".hidden");
  // This picture is sound and only its hidden folder keeps it out, so the folder must count as
  // having nothing to show.
  WriteFile(dir_ / "empty" / ".hidden" / "a.png", vellumine::test::PngWithExif(Plain(4, 4, 0xFF102030), {}));
  // Just the first four bytes of the eight-byte PNG signature: named as a picture, but impossible
  // to decode.
  WriteFile(dir_ / "empty" / "broken.png", {0x89, 'P', 'N', 'G'});
  const std::string render = " --render '" + (dir_ / "frames" / "f-%t.png").string() + "' --at 0";
  std::string errors;
  // A folder that cannot be shown gives 1; mistaken options give 2 in the test below.
  EXPECT_EQ(Run("--photos '" + (dir_ / "empty").string() + "'" + render, errors), 1);
  EXPECT_NE(errors.find("holds no picture that can be shown"), std::string::npos) << errors;
  EXPECT_NE(errors.find("broken.png"), std::string::npos) << errors;

  EXPECT_EQ(Run("--photos '" + (dir_ / "gone").string() + "'" + render, errors), 1);
  EXPECT_NE(errors.find("gone cannot be shown: it does not exist"), std::string::npos) << errors;

  // With no folder named, ~/Pictures, which this home does not have.
  EXPECT_EQ(Run("--photos" + render, errors), 1);
  EXPECT_NE(errors.find((dir_ / "home" / "Pictures").string() + " cannot be shown"), std::string::npos) << errors;
  // One check covers all three runs, as each would have written this same name for time 0.
  EXPECT_FALSE(fs::exists(dir_ / "frames" / "f-0.000.png"));
}

TEST_F(Photos, MistakenOptionsAreRefusedWithTheReason) {
  const struct {
    const char* arguments;
    const char* said;
  } cases[] = {
      {"--photos --photos-time 0", "--photos-time 0:"},
      {"--photos --photos-fit stretch", "--photos-fit stretch:"},
      {"--photos --photos-motion maybe", "--photos-motion maybe:"},
      {"--photos --photos-overlay smoke", "--photos-overlay smoke:"},
      {"--photos --photos-time", "--photos-time needs a value"},
      {"--photos --photos-colour red", "unknown option --photos-colour"},
      {"--photos-time 5 /s", "go with --photos"},
      {"--photos . --document x.vsd", "leave out --document"},
      {"--photos . --scene x.json", "leave out --scene"},
      {"--photos . --slide 2", "--slide goes with a scene"},
  };
  // Each case runs even if an earlier one fails, and the trace names its arguments. The expected
  // text repeats the option, mostly with its value, so a refusal for some other reason does not
  // pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string errors;
    EXPECT_EQ(Run(c.arguments, errors), 2);
    EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
  }
}

}  // namespace
