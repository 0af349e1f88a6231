// Writing a scene while it plays: --scene draws what the built document draws, --slide and
// --each-slide, and --watch following saves (a broken one shown over the last good frame)
// with keys in the test window and commands on standard input.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/common/bmp_writer.h"
#include "tests/e2e/x_server.h"

namespace fs = std::filesystem;
using namespace vellumine::e2e;

namespace {

struct Colour {
  int r, g, b;
};

bool Near(uint32_t pixel, Colour c, int tolerance = 8) {
  int r = int(pixel >> 16) & 0xFF, g = int(pixel >> 8) & 0xFF, b = int(pixel) & 0xFF;
  return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
}

bool WaitFor(const std::function<bool()>& ready, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class AuthoringLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vellumine-loop-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    Picture("red.bmp", 0xC83214);
    Picture("green.bmp", 0x28B446);
    Picture("blue.bmp", 0x2846C8);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Picture(const std::string& name, uint32_t rgb) {
    vellumine::test::WriteBmp24(dir_ / name, 64, 48, [&](int, int) { return rgb; });
  }

  // Saves the scene as an editor does: a new file renamed over the old one.
  void Save(const std::string& text, const std::string& name = "scene.json") {
    std::ofstream(dir_ / (name + ".tmp")) << text;
    fs::rename(dir_ / (name + ".tmp"), dir_ / name);
  }

  static std::string Slides(const std::vector<std::string>& pictures, int show = 60) {
    std::string json = "{\"slides\": [";
    for (size_t i = 0; i < pictures.size(); ++i)
      json += (i ? ", " : "") + std::string("{\"name\": \"") + pictures[i] + "\", \"picture\": \"" + pictures[i] +
              ".bmp\", \"showTime\": " + std::to_string(show) + "}";
    return json + "]}";
  }

  // Runs the player to completion; its exit status, its output in *output.
  int Run(const std::string& arguments, std::string* output = nullptr) {
    std::string command = "cd " + dir_.string() + " && XDG_CONFIG_HOME=" + (dir_ / "config").string() +
                          " ASAN_OPTIONS=detect_leaks=0 " + BinaryPath("vellumine") + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  Colour PixelOf(const fs::path& png, int x, int y) {
    SDL_Surface* image = IMG_Load(png.c_str());
    if (!image) return {-1, -1, -1};
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGB24, 0);
    const uint8_t* p = static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch + x * 3;
    Colour c{p[0], p[1], p[2]};
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(image);
    return c;
  }

  std::vector<std::string> Env() {
    return {"XDG_CONFIG_HOME=" + (dir_ / "config").string(), "ASAN_OPTIONS=detect_leaks=0"};
  }

  fs::path dir_;
};

void ExpectColour(Colour actual, uint32_t rgb, const std::string& where) {
  EXPECT_NEAR(actual.r, int(rgb >> 16 & 0xFF), 3) << where;
  EXPECT_NEAR(actual.g, int(rgb >> 8 & 0xFF), 3) << where;
  EXPECT_NEAR(actual.b, int(rgb & 0xFF), 3) << where;
}

}  // namespace

// The demo scene as a user writes it (pictures, sprites, meshes, effects, layers) drawn from
// its JSON and from the document vellumine-pack builds of it: the same bytes, frame by frame.
TEST_F(AuthoringLoop, ASceneDrawsTheBytesOfItsBuiltDocument) {
  const fs::path demo = fs::path(VELLUMINE_BINARY_DIR) / "demo";
  ASSERT_TRUE(fs::exists(demo / "scene.json"));
  ASSERT_EQ(std::system((BinaryPath("vellumine-pack") + " build " + (demo / "scene.json").string() + " -o " +
                         (dir_ / "demo.vsd").string() + " 2>/dev/null")
                            .c_str()),
            0);
  std::string output, firstSlide;
  for (std::string slide : {"", " --slide 7"}) {
    // The demo's clock shows the machine's time unless given one.
    ASSERT_EQ(Run("--render from-scene-%t.png --at 0,2.5 --size 320x240 --local-time 10:08:30" + slide + " --scene " +
                      (demo / "scene.json").string(),
                  &output),
              0)
        << output;
    ASSERT_EQ(Run("--render from-document-%t.png --at 0,2.5 --size 320x240 --local-time 10:08:30" + slide +
                      " --document demo.vsd",
                  &output),
              0)
        << output;
    for (const char* time : {"0.000", "2.500"}) {
      std::string a = ReadAll(dir_ / ("from-scene-" + std::string(time) + ".png"));
      ASSERT_FALSE(a.empty());
      EXPECT_TRUE(a == ReadAll(dir_ / ("from-document-" + std::string(time) + ".png"))) << time << slide;
    }
    if (slide.empty()) {
      firstSlide = ReadAll(dir_ / "from-scene-2.500.png");
    } else {
      EXPECT_FALSE(firstSlide == ReadAll(dir_ / "from-scene-2.500.png")) << "slide 7 is not slide 1";
    }
  }
}

TEST_F(AuthoringLoop, SlideStartsTheShowThereAtOnceAndEachSlideDrawsOneFrameOfEach) {
  Save(Slides({"red", "green", "blue"}, 6));
  std::string output;
  // Slide 2 at time 0, at full brightness as a first slide is; %s names it.
  ASSERT_EQ(Run("--render at-%s-%t.png --at 0,3 --size 160x120 --slide 2 --scene scene.json", &output), 0) << output;
  ExpectColour(PixelOf(dir_ / "at-2-0.000.png", 80, 60), 0x28B446, "slide 2 at 0 s");
  ExpectColour(PixelOf(dir_ / "at-2-3.000.png", 80, 60), 0x28B446, "slide 2 at 3 s");
  // A document starts there too.
  ASSERT_EQ(std::system((BinaryPath("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " -o " +
                         (dir_ / "scene.vsd").string() + " 2>/dev/null")
                            .c_str()),
            0);
  ASSERT_EQ(Run("--render doc-%s.png --at 1 --size 160x120 --slide 3 --document scene.vsd", &output), 0) << output;
  ExpectColour(PixelOf(dir_ / "doc-3.png", 80, 60), 0x2846C8, "the document's slide 3");

  ASSERT_EQ(Run("--render each-%s.png --each-slide --size 160x120 --scene scene.json", &output), 0) << output;
  const uint32_t colours[] = {0xC83214, 0x28B446, 0x2846C8};
  for (int n = 1; n <= 3; ++n) {
    ExpectColour(PixelOf(dir_ / ("each-" + std::to_string(n) + ".png"), 80, 60), colours[n - 1], "each slide");
    // The same frame as --slide N at the middle of the show time.
    ASSERT_EQ(Run("--render one.png --at 3 --size 160x120 --slide " + std::to_string(n) + " --scene scene.json"), 0);
    EXPECT_TRUE(ReadAll(dir_ / ("each-" + std::to_string(n) + ".png")) == ReadAll(dir_ / "one.png")) << n;
  }
  EXPECT_FALSE(fs::exists(dir_ / "each-4.png"));

  // What the command line refuses, and a slide the show does not have.
  for (std::string wrong : {"--render x-%s.png --each-slide --at 1 --scene scene.json",
                                   "--render x.png --each-slide --scene scene.json", "--watch /t",
                                   "--render x.png --at 1 --watch --scene scene.json", "--slide 0 /t",
                                   "--scene scene.json --document scene.vsd /t"})
    EXPECT_EQ(Run(wrong, &output), 2) << wrong << ": " << output;
  EXPECT_EQ(Run("--render x.png --at 1 --slide 9 --scene scene.json", &output), 1);
  EXPECT_NE(output.find("--slide 9: the show has 3 slides"), std::string::npos) << output;
  // A scene that does not build fails like a document that does not load, naming its line.
  Save("{\"slides\": [\n {\"picture\": \"red.bmp\", \"showTme\": 3}]}", "broken.json");
  EXPECT_EQ(Run("--render x.png --at 1 --scene broken.json", &output), 1);
  EXPECT_NE(output.find("broken.json:2: unknown field \"showTme\"; did you mean \"showTime\"?"), std::string::npos)
      << output;
  // A path that is not a file is refused, not read without end.
  EXPECT_EQ(Run("--render x.png --at 1 --scene /dev/zero", &output), 1);
  EXPECT_NE(output.find("/dev/zero is not a file"), std::string::npos) << output;
}

TEST_F(AuthoringLoop, TheTestWindowFollowsSavesShowsABrokenOneAndTakesCommands) {
  XServer x = XServer::Xvfb(1024, 768);
  ASSERT_TRUE(x.Running());
  Save(Slides({"red", "green"}));
  Piped player = SpawnPiped({BinaryPath("vellumine"), "/t", "--scene", (dir_ / "scene.json").string(), "--watch"},
                            x.Name(), Env());
  const unsigned long window = x.WaitForWindow("Vellumine", 60);
  ASSERT_NE(window, 0u);
  XWindowAttributes attributes;
  XGetWindowAttributes(x.Connection(), window, &attributes);
  const int left = attributes.x, top = attributes.y;
  auto centre = [&] { return x.Pixel(left + 300, top + 200); };
  ASSERT_TRUE(WaitFor([&] { return Near(centre(), {200, 50, 20}); }, 60)) << std::hex << centre();

  // A save that changes the picture comes on the screen by itself. How soon is printed, not
  // bounded: a loaded machine under the sanitizers takes its time.
  Save(Slides({"blue", "green"}));
  auto saved = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitFor([&] { return Near(centre(), {40, 70, 200}); }, 60)) << std::hex << centre();
  std::cerr << "a save shown after "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - saved).count() << " s\n";

  // A save that does not build: its error in the panel over the last good frame, the player
  // running on; the next good save takes its place.
  Save("{\"slides\": [{\"picture\": \"blue.bmp\", \"showTime\": \"long\"}]}");
  auto panel = [&] { return x.Pixel(left + 25, top + 115); };  // inside the panel's frame
  EXPECT_TRUE(WaitFor([&] { return Near(panel(), {255, 255, 255}, 2); }, 60)) << std::hex << panel();
  EXPECT_TRUE(Near(x.Pixel(left + 5, top + 5), {40, 70, 200})) << "the last good frame stays around the panel";
  std::string answers;
  EXPECT_TRUE(ReadLineWith(player.output, "error ", 60, &answers)) << answers;
  EXPECT_NE(answers.find("scene.json:1: field \"showTime\""), std::string::npos) << answers;
  EXPECT_TRUE(StillRunning(player.pid));
  Save(Slides({"green", "red"}));
  EXPECT_TRUE(WaitFor([&] { return Near(centre(), {40, 180, 70}) && Near(panel(), {40, 180, 70}); }, 60))
      << std::hex << centre() << " " << panel();

  // Commands on standard input, each answered with a line.
  auto command = [&](const std::string& line) { ASSERT_EQ(write(player.input, (line + "\n").data(), line.size() + 1), ssize_t(line.size() + 1)); };
  command("slide 2");
  EXPECT_TRUE(ReadLineWith(player.output, "slide 2/2 \"red\"", 60, &answers)) << answers;
  EXPECT_TRUE(WaitFor([&] { return Near(centre(), {200, 50, 20}); }, 60)) << std::hex << centre();
  command("fly away");
  EXPECT_TRUE(ReadLineWith(player.output, "error unknown command \"fly away\"", 60, &answers)) << answers;
  command("pause");
  EXPECT_TRUE(ReadLineWith(player.output, "paused", 60, &answers)) << answers;
  command("time 30");
  EXPECT_TRUE(ReadLineWith(player.output, "slide 2/2 \"red\" 30.000 s paused", 60, &answers)) << answers;
  command("play");
  EXPECT_TRUE(ReadLineWith(player.output, "slide 2/2", 60, &answers)) << answers;

  // Keys step through the slides of a followed scene.
  RunCommand({"xdotool", "mousemove", std::to_string(left + 300), std::to_string(top + 200), "click", "1", "key", "Right"},
             x.Name());
  EXPECT_TRUE(WaitFor([&] { return Near(centre(), {40, 180, 70}); }, 60)) << "Right: to slide 1, after the last";
  RunCommand({"xdotool", "key", "Left"}, x.Name());
  EXPECT_TRUE(WaitFor([&] { return Near(centre(), {200, 50, 20}); }, 60)) << "Left: back to slide 2";

  EXPECT_TRUE(StillRunning(player.pid));
  x.RequestClose(window);
  EXPECT_EQ(WaitExit(player.pid, 15), 0);
  close(player.input);
  close(player.output);
}
