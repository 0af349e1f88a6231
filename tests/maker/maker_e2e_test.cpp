// vellumine-maker under Xvfb, driven as a person drives it: the keys of its menus and its
// file chooser. The preview is read from the screen; screenshots are kept in the build folder.
#include <gtest/gtest.h>

#include "authoring/scene_json.h"
#include "document/json.h"
// After the headers above: Xlib's macros (None, Bool, Status) would break them.
#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/e2e/x_server.h"

namespace fs = std::filesystem;
using namespace vellumine;
using namespace vellumine::e2e;

namespace {

constexpr uint32_t kBeach = 0x1E90FF, kSunset = 0xFF8C00, kForest = 0x2E8B57;

void WritePicture(const fs::path& file, int width, int height, uint32_t rgb) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
  IMG_SavePNG(surface, file.c_str());
  SDL_FreeSurface(surface);
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Near(uint32_t a, uint32_t b, int tolerance = 12) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

bool WaitFor(double seconds, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

class MakerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("maker-e2e-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "holiday" / "photos");
    shots_ = fs::path(VELLUMINE_BINARY_DIR) / "maker-screenshots";
    fs::create_directories(shots_);
    WritePicture(dir_ / "holiday" / "photos" / "beach.png", 800, 450, kBeach);
    WritePicture(dir_ / "holiday" / "photos" / "sunset.png", 600, 450, kSunset);
    WritePicture(dir_ / "holiday" / "photos" / "forest.png", 800, 450, kForest);
    scene_ = dir_ / "holiday" / "holiday.json";
    std::ofstream(scene_) << R"({
  "slides": [
    {"name": "Beach", "picture": "photos/beach.png", "fadeInTime": 1, "showTime": 30},
    {"name": "Sunset", "transition": "crossfade", "fit": "fill", "fadeInTime": 2, "showTime": 8, "fadeOutTime": 0,
     "light": {"class": "VL_PanZoomLight", "picture": "photos/sunset.png"}}
  ]
})";
    fs::copy_file(scene_, dir_ / "holiday" / "as-written.json");
  }
  void TearDown() override {
    if (maker_ > 0) {
      kill(maker_, SIGKILL);
      WaitExit(maker_, 10);
    }
    fs::remove_all(dir_);
  }

  // The top-level window whose UTF-8 title is title.
  unsigned long Titled(const std::string& title) {
    ::Display* d = x_->Connection();
    ::Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, children[i], name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) == Success &&
          data) {
        if (title == std::string(reinterpret_cast<char*>(data), items)) found = children[i];
        XFree(data);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // The preview: the maker's 640 × 360 window that the player draws into, in root coordinates.
  bool FindPreview(unsigned long window) {
    ::Display* d = x_->Connection();
    std::function<bool(::Window)> search = [&](::Window w) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width == 640 && a.height == 360) {
        ::Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &previewX_, &previewY_, &child);
        return true;
      }
      ::Window root, parent, *children = nullptr;
      unsigned count = 0;
      bool found = false;
      if (XQueryTree(d, w, &root, &parent, &children, &count))
        for (unsigned i = 0; i < count && !found; ++i) found = search(children[i]);
      if (children) XFree(children);
      return found;
    };
    return search(window);
  }

  // The preview's pixels, 0xRRGGBB, row by row.
  std::vector<uint32_t> Preview() {
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(x_->Connection(), DefaultRootWindow(x_->Connection()), previewX_, previewY_, 640, 360,
                              AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < 360; ++y)
      for (int x = 0; x < 640; ++x) pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
  }

  // The share of the preview within tolerance of rgb.
  double Share(uint32_t rgb, int tolerance = 12) {
    const auto pixels = Preview();
    size_t n = 0;
    for (uint32_t p : pixels) n += Near(p, rgb, tolerance);
    return pixels.empty() ? 0 : double(n) / double(pixels.size());
  }

  void Screenshot(const std::string& name) {
    const fs::path xwd = dir_ / (name + ".xwd");
    ASSERT_EQ(RunCommand({"xwd", "-root", "-silent", "-out", xwd.string()}, x_->Name()), 0);
    ASSERT_EQ(RunCommand({"convert", xwd.string(), (shots_ / (name + ".png")).string()}, x_->Name()), 0);
  }

  void Keys(unsigned long window, const std::vector<std::string>& keys) {
    RunCommand({"xdotool", "windowfocus", "--sync", std::to_string(window)}, x_->Name());
    for (const std::string& key : keys) {
      RunCommand({"xdotool", "key", key}, x_->Name());
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  }

  // The player's pid: the maker's child that is the player.
  int PlayerPid() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = Read(entry.path() / "stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos || stat.find("(vellumine)") == std::string::npos) continue;
      int ppid = 0;
      char state;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == maker_)
        return std::stoi(entry.path().filename().string());
    }
    return 0;
  }

  fs::path dir_, shots_, scene_;
  std::optional<XServer> x_;
  int maker_ = 0;
  int previewX_ = 0, previewY_ = 0;
};

}  // namespace

TEST_F(MakerWindow, OpensSavesAndShowsWhatIsAdded) {
  x_.emplace(XServer::Xvfb(1600, 1000));
  ASSERT_TRUE(x_->Running());
  maker_ = Spawn({BinaryPath("vellumine-maker"), scene_.string()}, x_->Name(),
                 {"HOME=" + dir_.string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                  "XDG_DATA_HOME=" + (dir_ / "data").string(), "GSETTINGS_BACKEND=memory",
                  "ASAN_OPTIONS=detect_leaks=0"});
  unsigned long window = 0;
  ASSERT_TRUE(WaitFor(60, [&] { return (window = Titled("holiday.json \u2013 Vellumine Maker")) != 0; }))
      << "no window titled with the scene";
  ASSERT_TRUE(WaitFor(20, [&] { return FindPreview(window); })) << "no preview area";

  // The first slide's picture fills the preview once its second of fade-in has passed.
  EXPECT_TRUE(WaitFor(60, [&] { return Share(kBeach) > 0.9; })) << "the beach does not show: " << Share(kBeach);
  Screenshot("maker-opened");

  // Ctrl+S writes the scene again; it builds to the same document as the scene as written.
  const auto before = fs::last_write_time(scene_);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Keys(window, {"ctrl+s"});
  EXPECT_TRUE(WaitFor(20, [&] { return fs::last_write_time(scene_) != before; })) << "Ctrl+S saved nothing";
  EXPECT_TRUE(authoring::BuildScene(scene_).document == authoring::BuildScene(dir_ / "holiday" / "as-written.json").document);

  // A picture added through the file chooser (Ctrl+I, then its location typed) is the next
  // slide, selected, and shows.
  Keys(window, {"ctrl+i"});
  unsigned long chooser = 0;
  ASSERT_TRUE(WaitFor(20, [&] { return (chooser = Titled("Add pictures")) != 0; })) << "no file chooser";
  Keys(chooser, {"ctrl+l"});
  RunCommand({"xdotool", "type", "--delay", "30", (dir_ / "holiday" / "photos" / "forest.png").string()}, x_->Name());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Keys(chooser, {"Return"});
  EXPECT_TRUE(WaitFor(20, [&] { return Titled("*holiday.json \u2013 Vellumine Maker") != 0; })) << "the title shows no unsaved mark";
  EXPECT_TRUE(WaitFor(60, [&] { return Share(kForest) > 0.9; })) << "the added picture does not show: " << Share(kForest);
  Screenshot("maker-picture-added");
  {
    const json::Value autosave = json::Parse(Read(dir_ / "holiday" / ".holiday.autosave.json"));
    ASSERT_EQ(autosave.Find("slides")->array.size(), 3u);
    EXPECT_EQ(autosave.Find("slides")->array[1].Find("name")->text, u"forest");
  }

  // Snow from the Objects menu (Alt+O, Add, Animals and particles, Snow): flakes brighter
  // than the plain green picture, where none were before.
  auto flakes = [&] {
    const auto pixels = Preview();
    size_t n = 0;
    for (uint32_t p : pixels)
      n += int((p >> 16) & 0xFF) > 0x2E + 40 && int((p >> 8) & 0xFF) > 0x8B + 40 && int(p & 0xFF) > 0x57 + 40;
    return pixels.empty() ? 0.0 : double(n) / double(pixels.size());
  };
  EXPECT_LT(flakes(), 0.0001);
  Keys(window, {"alt+o", "a", "a", "s"});
  EXPECT_TRUE(WaitFor(60, [&] { return flakes() > 0.001; })) << "no snow: " << flakes();
  Screenshot("maker-snow-added");

  // Ctrl+P holds the preview's clock: the flakes stand still until it is pressed again.
  Keys(window, {"ctrl+p"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto held = Preview();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(Preview() == held) << "the paused preview still moves";
  Keys(window, {"ctrl+p"});
  EXPECT_TRUE(WaitFor(10, [&] { return Preview() != held; })) << "the preview does not play again";

  // A player that dies is started again and shows the slide again.
  const int player = PlayerPid();
  ASSERT_GT(player, 0);
  kill(player, SIGKILL);
  EXPECT_TRUE(WaitFor(30, [&] { return PlayerPid() > 0 && PlayerPid() != player; })) << "the preview was not restarted";
  EXPECT_TRUE(WaitFor(60, [&] { return Share(kForest, 20) > 0.5; })) << "the restarted preview shows nothing";
  Screenshot("maker-preview-restarted");

  // File, Install as my screensaver: the name typed in its window becomes a player under
  // ~/.local, registered with the screensaver programs, that plays the scene.
  Keys(window, {"alt+f", "i"});
  unsigned long install = 0;
  ASSERT_TRUE(WaitFor(20, [&] { return (install = Titled("Install as my screensaver")) != 0; }));
  Keys(install, {"ctrl+a"});
  RunCommand({"xdotool", "type", "--delay", "30", "Holiday snow"}, x_->Name());
  Keys(install, {"Return"});
  const fs::path saver = dir_ / ".local" / "bin" / "vellumine-holiday-snow";
  EXPECT_TRUE(WaitFor(120, [&] {
    return fs::exists(dir_ / ".local/share/applications/screensavers/vellumine-holiday-snow.desktop");
  })) << "not installed";
  ASSERT_TRUE(fs::exists(saver));
  // The window that says the next step closes with Return.
  unsigned long done = 0;
  ASSERT_TRUE(WaitFor(20, [&] { return (done = Titled("\"Holiday snow\" is installed")) != 0; }));
  Keys(done, {"Return"});
  EXPECT_TRUE(WaitFor(20, [&] { return Titled("\"Holiday snow\" is installed") == 0; }));
  EXPECT_TRUE(fs::exists(dir_ / ".local/share/xscreensaver/config/vellumine-holiday-snow.xml"));
  const fs::path frame = dir_ / "saver.png";
  ASSERT_EQ(RunCommand({saver.string(), "--render", frame.string(), "--at", "5", "--size", "160x90", "--slide", "2"},
                       x_->Name()),
            0);
  SDL_Surface* image = IMG_Load(frame.c_str());
  ASSERT_NE(image, nullptr);
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGB24, 0);
  const uint8_t* p = static_cast<const uint8_t*>(rgb->pixels) + 45 * rgb->pitch + 80 * 3;
  EXPECT_TRUE(Near(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], kForest, 40)) << "the saver's slide 2 is not the forest";
  SDL_FreeSurface(rgb);
  SDL_FreeSurface(image);

  // Dragging the first slide below the second moves it; undo puts it back. The list's rows
  // stand left of the preview, the first at its top, each a thumbnail high.
  auto names = [&] {
    std::vector<std::u16string> out;
    const json::Value scene = json::Parse(Read(dir_ / "holiday" / ".holiday.autosave.json"));
    for (const json::Value& s : scene.Find("slides")->array) out.push_back(s.Find("name")->text);
    return out;
  };
  const std::vector<std::u16string> unmoved = {u"Beach", u"forest", u"Sunset"}, dragged = {u"forest", u"Beach", u"Sunset"};
  ASSERT_EQ(names(), unmoved);
  const std::string x = std::to_string(previewX_ / 2);
  RunCommand({"xdotool", "mousemove", x, std::to_string(previewY_ + 45), "mousedown", "1"}, x_->Name());
  for (int y = previewY_ + 55; y <= previewY_ + 140; y += 12) {
    RunCommand({"xdotool", "mousemove", x, std::to_string(y)}, x_->Name());
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  RunCommand({"xdotool", "mouseup", "1"}, x_->Name());
  EXPECT_TRUE(WaitFor(20, [&] { return names() == dragged; })) << "the drag moved nothing";
  // The beach stays selected in its new place, and the preview shows it.
  EXPECT_TRUE(WaitFor(30, [&] { return Share(kBeach) > 0.9; })) << "the moved slide does not show: " << Share(kBeach);
  Screenshot("maker-slide-dragged");
  Keys(window, {"ctrl+z"});
  EXPECT_TRUE(WaitFor(20, [&] { return names() == unmoved; })) << "undo did not move it back";
  EXPECT_TRUE(StillRunning(maker_));

  // A maker that dies with unsaved work leaves its autosave; the next start with the scene
  // offers it (Return recovers), and the scene comes back unsaved, with the added slide.
  kill(maker_, SIGKILL);
  WaitExit(maker_, 10);
  maker_ = Spawn({BinaryPath("vellumine-maker"), scene_.string()}, x_->Name(),
                 {"HOME=" + dir_.string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                  "XDG_DATA_HOME=" + (dir_ / "data").string(), "GSETTINGS_BACKEND=memory",
                  "ASAN_OPTIONS=detect_leaks=0"});
  unsigned long recover = 0;
  ASSERT_TRUE(WaitFor(60, [&] { return (recover = Titled("Recover unsaved changes")) != 0; })) << "no recovery offered";
  Keys(recover, {"Return"});
  ASSERT_TRUE(WaitFor(30, [&] { return (window = Titled("*holiday.json \u2013 Vellumine Maker")) != 0; }));
  EXPECT_TRUE(WaitFor(20, [&] { return names() == unmoved; }));
  EXPECT_EQ(json::Parse(Read(scene_)).Find("slides")->array.size(), 2u);  // the file itself as saved
  ASSERT_TRUE(WaitFor(20, [&] { return FindPreview(window); }));
  EXPECT_TRUE(WaitFor(60, [&] { return Share(kBeach) > 0.9; })) << "the recovered scene does not play";
  Screenshot("maker-recovered");
}
