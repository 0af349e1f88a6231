// `cmake --install` into a staging folder, moved somewhere else: the installed player plays the
// demo with the module of its own install, and the registration files say what the screensaver
// programs read.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/bmp_writer.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& path) {
  std::string quoted = "'";
  quoted += path.string();
  return quoted += '\'';
}

struct Result {
  int status;
  std::string output;
};

Result RunCommand(const std::string& command) {
  Result result{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pixels of a PNG as RGBA bytes; empty when it does not load.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Picture Load(const fs::path& path) {
  Picture picture;
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (!loaded) return picture;
  SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!surface) return picture;
  picture.width = surface->w;
  picture.height = surface->h;
  for (int y = 0; y < surface->h; ++y) {
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
    picture.rgba.insert(picture.rgba.end(), row, row + surface->w * 4);
  }
  SDL_FreeSurface(surface);
  return picture;
}

double MeanBrightness(const Picture& picture) {
  double sum = 0;
  for (size_t i = 0; i < picture.rgba.size(); i += 4) sum += (picture.rgba[i] + picture.rgba[i + 1] + picture.rgba[i + 2]) / 3.0;
  return picture.rgba.empty() ? 0 : sum / double(picture.rgba.size() / 4);
}

// The value of an XPath expression over an XML file, by xmllint (no network).
std::string XPath(const fs::path& file, const std::string& expression) {
  Result result = RunCommand("xmllint --nonet --xpath \"" + expression + "\" " + Quoted(file));
  if (result.status != 0) return "xmllint failed: " + result.output;
  if (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result.output;
}

class StagedInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("vellumine-install-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);  // no settings of the account
    Result install = RunCommand(std::string(VELLUMINE_CMAKE_COMMAND) + " --install " + Quoted(VELLUMINE_BINARY_DIR) +
                         " --prefix " + Quoted(dir_ / "stage"));
    installed_ = install.status == 0;
    if (!installed_) {
      installOutput_ = install.output;
      return;
    }
    // Moved after the install: nothing of the build tree or of the configured prefix is
    // where the player looks for its module.
    fs::rename(dir_ / "stage", dir_ / "moved");
    prefix_ = dir_ / "moved";
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override { ASSERT_TRUE(installed_) << installOutput_; }

  // Renders the demo at 3 s (the first slide: its clock comes from the module, its time fixed)
  // with `player`.
  static Picture RenderDemo(const fs::path& player, const std::string& file, const std::string& extra = "") {
    Result result = RunCommand(Quoted(player) + " --render " + Quoted(dir_ / (file + "-%t.png")) +
                        " --at 3 --size 320x240 --stretch on --local-time 10:08:30" + extra);
    EXPECT_EQ(result.status, 0) << result.output;
    return Load(dir_ / (file + "-3.000.png"));
  }

  // The demo as the build tree's player draws it, with the module beside it.
  static const Picture& BuiltDemo() {
    static const Picture built = RenderDemo(fs::path(VELLUMINE_BINARY_DIR) / "bin/vellumine", "built");
    return built;
  }

  static inline fs::path dir_;
  static inline fs::path prefix_;
  static inline bool installed_ = false;
  static inline std::string installOutput_;
};

TEST_F(StagedInstall, PutsEveryFileWhereTheScreensaverProgramsLook) {
  for (const char* file : {"bin/vellumine", "bin/vellumine-pack", "share/vellumine/common_res.dll",
                           "share/vellumine/demo.vsd", "share/vellumine/scene.schema.json",
                           "share/man/man6/vellumine.6.gz", "share/man/man5/vellumine-scene.5.gz",
                           "share/man/man1/vellumine-pack.1.gz", "share/xscreensaver/config/vellumine.xml",
                           "share/applications/screensavers/vellumine.desktop",
                           "share/applications/vellumine-settings.desktop"})
    EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file;
  EXPECT_NE(fs::status(prefix_ / "bin/vellumine").permissions() & fs::perms::owner_exec, fs::perms::none);

  // The hack is a relative link to the player, so it survives the move and runs the one file
  // that carries the resources.
  fs::path hack = prefix_ / "libexec/xscreensaver/vellumine";
  ASSERT_TRUE(fs::is_symlink(hack));
  EXPECT_EQ(fs::read_symlink(hack), fs::path("../../bin/vellumine"));
  EXPECT_TRUE(fs::equivalent(hack, prefix_ / "bin/vellumine"));
  // The installed player is the build's file, resources and all: nothing stripped it.
  EXPECT_EQ(fs::file_size(prefix_ / "bin/vellumine"), fs::file_size(fs::path(VELLUMINE_BINARY_DIR) / "bin/vellumine"));

  // The man pages read as man pages.
  Result man = RunCommand("gzip -dc " + Quoted(prefix_ / "share/man/man6/vellumine.6.gz"));
  EXPECT_EQ(man.output.rfind(".TH VELLUMINE 6", 0), 0u) << man.output.substr(0, 80);
  man = RunCommand("gzip -dc " + Quoted(prefix_ / "share/man/man1/vellumine-pack.1.gz"));
  EXPECT_NE(man.output.find("install\\-saver"), std::string::npos);
}

TEST_F(StagedInstall, OptionsPageHasThePlayersOptions) {
  fs::path xml = prefix_ / "share/xscreensaver/config/vellumine.xml";
  ASSERT_EQ(RunCommand("xmllint --nonet --noout " + Quoted(xml)).status, 0);
  EXPECT_EQ(XPath(xml, "string(/screensaver/@name)"), "vellumine");
  EXPECT_EQ(XPath(xml, "string(/screensaver/@_label)"), "Vellumine");
  EXPECT_EQ(XPath(xml, "string(/screensaver/command/@arg)"), "--root");
  // Each setting passes its value in every position, so the player always stores what the
  // page shows.
  EXPECT_EQ(XPath(xml, "count(/screensaver/select[@id='stretch']/option[not(@arg-set)])"), "0");
  EXPECT_EQ(XPath(xml, "string(/screensaver/select[@id='stretch']/option[1]/@arg-set)"), "--stretch on");
  EXPECT_EQ(XPath(xml, "string(/screensaver/select[@id='stretch']/option[2]/@arg-set)"), "--stretch off");
  EXPECT_EQ(XPath(xml, "string(/screensaver/number[@id='volume' and @type='slider']/@arg)"), "--volume %");
  EXPECT_EQ(XPath(xml, "concat(/screensaver/number[@id='volume']/@low, ' ', /screensaver/number[@id='volume']/@high)"),
            "0 100");
  EXPECT_GT(std::stod(XPath(xml, "string(/screensaver/number[@id='volume']/@default)")), 100);
  EXPECT_EQ(XPath(xml, "concat(/screensaver/boolean[@id='mute']/@arg-set, '|', /screensaver/boolean[@id='mute']/@arg-unset)"),
            "--mute on|--mute off");
  EXPECT_NE(XPath(xml, "normalize-space(/screensaver/_description)"), "");
}

TEST_F(StagedInstall, DesktopEntriesAreValid) {
  for (const char* entry : {"share/applications/screensavers/vellumine.desktop", "share/applications/vellumine-settings.desktop"}) {
    Result validate = RunCommand("desktop-file-validate " + Quoted(prefix_ / entry));
    EXPECT_EQ(validate.status, 0) << entry << ": " << validate.output;
  }
  std::string saver = ReadText(prefix_ / "share/applications/screensavers/vellumine.desktop");
  EXPECT_NE(saver.find("\nExec=vellumine --root\n"), std::string::npos) << saver;
  EXPECT_NE(saver.find("\nCategories=Screensaver;\n"), std::string::npos) << saver;
  std::string settings = ReadText(prefix_ / "share/applications/vellumine-settings.desktop");
  EXPECT_NE(settings.find("\nExec=vellumine /c\n"), std::string::npos) << settings;
}

TEST_F(StagedInstall, MovedInstallRendersTheDemoWithItsOwnModule) {
  const Picture& built = BuiltDemo();
  ASSERT_EQ(built.width, 320);
  ASSERT_EQ(built.height, 240);
  EXPECT_GT(MeanBrightness(built), 20.0);
  Picture installed = RenderDemo(prefix_ / "bin/vellumine", "installed");
  EXPECT_TRUE(installed.rgba == built.rgba) << "the installed player draws another demo frame";
  Picture document = RenderDemo(prefix_ / "bin/vellumine", "document",
                                " --document " + Quoted(prefix_ / "share/vellumine/demo.vsd"));
  EXPECT_TRUE(document.rgba == built.rgba) << "the installed demo.vsd is not the demo";
}

// Without the install's module the frame differs (the clock's meshes and the water's effect
// are in it), so the render above found the module in share/vellumine.
TEST_F(StagedInstall, MovedInstallWithoutItsModuleDrawsLess) {
  if (fs::exists(fs::path(VELLUMINE_DATA_DIR) / "common_res.dll"))
    GTEST_SKIP() << "a module is installed in " VELLUMINE_DATA_DIR ", which the player would find instead";
  const Picture& built = BuiltDemo();
  fs::rename(prefix_ / "share/vellumine/common_res.dll", dir_ / "common_res.dll");
  Picture withoutModule = RenderDemo(prefix_ / "bin/vellumine", "without-module");
  fs::rename(dir_ / "common_res.dll", prefix_ / "share/vellumine/common_res.dll");
  ASSERT_EQ(withoutModule.rgba.size(), built.rgba.size());
  EXPECT_FALSE(withoutModule.rgba == built.rgba);
}

}  // namespace

// Every gallery scene, and the photos, is a screensaver of its own: a hack that links to the
// player, an options page that names it, a desktop entry that runs it; and each hack plays its
// own scene, not the demo and not another's.
TEST_F(StagedInstall, EveryGalleryEntryIsAScreensaverThatPlaysItsOwnScene) {
  std::vector<std::string> names;
  std::stringstream list(VELLUMINE_GALLERY_NAMES);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  ASSERT_GE(names.size(), 6u);
  names.push_back("photos");
  // The photos entry shows this folder's one picture: a blue field with a yellow square.
  const fs::path photos = dir_ / "photos";
  fs::create_directories(photos);
  vellumine::test::WriteBmp24(photos / "one.bmp", 64, 48,
                              [](int x, int y) { return x > 24 && x < 40 && y > 16 && y < 32 ? 0xFFDD00u : 0x2050C0u; });
  std::vector<std::vector<uint8_t>> frames;
  for (const std::string& name : names) {
    const std::string saver = "vellumine-" + name;
    const fs::path hack = prefix_ / "libexec/xscreensaver" / saver;
    ASSERT_TRUE(fs::is_symlink(hack)) << saver;
    EXPECT_EQ(fs::read_symlink(hack), fs::path("../../bin/vellumine")) << saver;
    const fs::path xml = prefix_ / "share/xscreensaver/config" / (saver + ".xml");
    ASSERT_EQ(RunCommand("xmllint --nonet --noout " + Quoted(xml)).status, 0) << saver;
    EXPECT_EQ(XPath(xml, "string(/screensaver/@name)"), saver);
    EXPECT_EQ(XPath(xml, "string(/screensaver/command/@arg)"), "--root") << saver;
    EXPECT_EQ(XPath(xml, "starts-with(/screensaver/@_label, 'Vellumine')"), "true") << saver;
    EXPECT_NE(XPath(xml, "normalize-space(/screensaver/_description)"), "") << saver;
    const fs::path entry = prefix_ / "share/applications/screensavers" / (saver + ".desktop");
    Result validate = RunCommand("desktop-file-validate " + Quoted(entry));
    EXPECT_EQ(validate.status, 0) << saver << ": " << validate.output;
    const std::string text = ReadText(entry);
    EXPECT_NE(text.find(name == "photos" ? "\nExec=vellumine --photos --root\n"
                                         : "\nExec=vellumine --gallery " + name + " --root\n"),
              std::string::npos)
        << text;

    // As XScreenSaver starts it, by the hack's name, rendering off-screen.
    const std::string extra = name == "photos" ? " --photos " + Quoted(photos) : "";
    Result render = RunCommand(Quoted(hack) + " --render " + Quoted(dir_ / (saver + "-%t.png")) +
                               " --at 3 --size 320x240 --stretch on" + extra);
    ASSERT_EQ(render.status, 0) << saver << ": " << render.output;
    Picture frame = Load(dir_ / (saver + "-3.000.png"));
    ASSERT_EQ(frame.width, 320) << saver;
    // Green glyphs on black are dark on the whole; a black frame is 0.
    EXPECT_GT(MeanBrightness(frame), 2.0) << saver << " draws black: " << MeanBrightness(frame);
    EXPECT_FALSE(frame.rgba == BuiltDemo().rgba) << saver << " plays the demo";
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_FALSE(frame.rgba == frames[i]) << saver << " plays " << names[i];
    frames.push_back(frame.rgba);
  }
  // The photo's square, in the middle of the frame.
  const Picture shown = Load(dir_ / "vellumine-photos-3.000.png");
  const uint8_t* middle = &shown.rgba[(size_t(120) * 320 + 160) * 4];
  EXPECT_GT(middle[0], 180);
  EXPECT_GT(middle[1], 150);
  EXPECT_LT(middle[2], 100);
}
