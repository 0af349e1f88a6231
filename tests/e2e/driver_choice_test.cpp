// Which GL driver the player's process loads: decided from the stored choices before the
// first GL context, in the process itself, on a real X server.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/application.h"
#include "app/settings.h"
#include "platform/registry/registry.h"
#include "tests/e2e/x_server.h"

namespace fs = std::filesystem;
using namespace vellumine;

namespace {

// Notes what the process had done when the choice was asked for and when the Direct3D
// object was made.
class Probe : public CMoireScreensaver {
 public:
  bool glLoadedAtChoice = true;
  bool windowAtChoice = true;
  std::string environmentAtDirect3D = "(not made)";

  bool WantsSoftwareRenderer() override {
    // SDL loads the GL library, and makes a first context, with its first OpenGL window.
    glLoadedAtChoice = SDL_GL_GetProcAddress("glGetString") != nullptr;
    windowAtChoice = mainWindow != nullptr;
    return CMoireScreensaver::WantsSoftwareRenderer();
  }
  IDirect3D9* CreateDirect3D() override {
    const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    environmentAtDirect3D = value ? value : "";
    return CMoireScreensaver::CreateDirect3D();
  }
};

struct DriverChoice : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vellumine-driver-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
    unsetenv("SDL_VIDEODRIVER");
  }
  void TearDown() override { fs::remove_all(dir); }

  void StoreDisableHardware(int screen) {
    using namespace vellumine::registry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kSettingsKeyPath) + "Screen " + std::to_string(screen), &key),
              ERROR_SUCCESS);
    uint32_t one = 1;
    RegSetValueEx(key, "Disable Hardware", REG_DWORD, &one, 4);
    RegCloseKey(key);
  }

  // Starts the test window on its own X server and ends it again.
  void RunTestWindow(Probe& app) {
    e2e::XServer x = e2e::XServer::Xvfb(800, 600);
    ASSERT_TRUE(x.Running());
    setenv("DISPLAY", x.Name().c_str(), 1);
    app.Initialize(u"vellumine /t");
    EXPECT_NE(app.mainWindow, nullptr);
    app.StopSaver();
    window::Stop();
    SDL_Quit();  // before the server goes
  }

  fs::path dir;
};

TEST_F(DriverChoice, DisabledHardwareLoadsTheSoftwareRendererBeforeTheFirstContext) {
  StoreDisableHardware(1);
  Probe app;
  RunTestWindow(app);
  EXPECT_FALSE(app.glLoadedAtChoice);
  EXPECT_FALSE(app.windowAtChoice);
  EXPECT_EQ(app.environmentAtDirect3D, "1");
  EXPECT_TRUE(app.softwareRendererChosen);
}

TEST_F(DriverChoice, WithoutTheChoiceTheProcessKeepsItsDriver) {
  StoreDisableHardware(2);  // not the monitor the test window draws on
  Probe app;
  RunTestWindow(app);
  EXPECT_FALSE(app.glLoadedAtChoice);
  EXPECT_EQ(app.environmentAtDirect3D, "");
  EXPECT_FALSE(app.softwareRendererChosen);
}

}  // namespace
