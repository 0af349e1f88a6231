/*
 * Checks the parts of the host that need neither a device nor a real window: reading the run mode
 * from the command line, error texts, the fallback between display modes and the placing of the
 * message panel. Each test fills in plain data, calls one function and compares the result. The
 * fallback test is the exception in that its calls build on each other through the kind's current
 * mode.
 */
#include <gtest/gtest.h>

#include "app/application.h"
#include "host/screensaver.h"
#include "host/strings.h"

using namespace vellumine;

namespace {

TEST(RunMode, SwitchesOfTheCommandLine) {
  struct Case {
    const char16_t* line;
    RunMode mode;
    uintptr_t parent;
  };
  // The program name is skipped first, quoted or not, so slashes and dashes inside it are no
  // switches. Without a switch the mode is Configure, while an unknown letter or a bare slash
  // means FullScreen. The parent number may follow a space, a colon or the letter itself, and is
  // decimal unless it starts with 0x.
  const Case cases[] = {
      {u"saver", RunMode::Configure, 0},
      {u"saver /s", RunMode::FullScreen, 0},
      {u"saver /S", RunMode::FullScreen, 0},
      {u"saver -s", RunMode::FullScreen, 0},
      {u"saver /x", RunMode::FullScreen, 0},
      {u"saver /", RunMode::FullScreen, 0},
      {u"saver /c:1234", RunMode::Configure, 1234},
      {u"saver /c", RunMode::Configure, 0},
      {u"saver /p 1234", RunMode::Preview, 1234},
      {u"saver /p:1234", RunMode::Preview, 1234},
      {u"saver -P1234", RunMode::Preview, 1234},
      {u"saver /p 0x200011", RunMode::Preview, 0x200011},  // as xwininfo prints it
      {u"saver /p 0XaBc", RunMode::Preview, 0xABC},
      {u"saver /p 0x", RunMode::Preview, 0},
      {u"saver /p 0", RunMode::Preview, 0},
      {u"saver /a 1234", RunMode::ChangePassword, 1234},
      {u"saver /r", RunMode::LetterR, 0},
      {u"saver /n", RunMode::LetterN, 0},
      {u"saver /t", RunMode::TestWindow, 0},
      {u"\"/opt/my-saver -x/bin/saver\" /s", RunMode::FullScreen, 0},
      {u"\"/opt/my saver/-p 5\"", RunMode::Configure, 0},
      {u"/usr/bin/vellumine", RunMode::Configure, 0},
  };
  for (const Case& c : cases) {
    // A value no case expects, so a parent of 0 shows that the function wrote it and did not leave
    // the variable alone.
    uintptr_t parent = 99;
    EXPECT_EQ(ReadRunMode(c.line, parent), c.mode) << ToUtf8(c.line);
    EXPECT_EQ(parent, c.parent) << ToUtf8(c.line);
  }
}

TEST(ErrorTexts, TableAndUnknownCodes) {
  CD3DScreensaver host;
  std::string text;
  EXPECT_TRUE(host.LookupErrorText(kErrMediaNotFound, text));
  EXPECT_EQ(text, "Could not load required media.");
  EXPECT_TRUE(host.LookupErrorText(kErrNoCompatibleDevice, text));
  EXPECT_EQ(text, "Could not find any compatible Direct3D devices.");
  EXPECT_TRUE(host.LookupErrorText(kErrNoPreview, text));
  EXPECT_EQ(text, "No preview available");
  // Codes without a text of their own return false but still overwrite the string, which holds the
  // previous message on entry, with the general sentence.
  for (HRESULT code : {kEFail, kErrDeviceResources, HRESULT(0), HRESULT(0x12345678)}) {
    EXPECT_FALSE(host.LookupErrorText(code, text));
    EXPECT_EQ(text, "There was an unspecified problem with this screen saver.");
  }
  EXPECT_EQ(LoadString(1000), "Vellumine");
}

// Modes of one device kind, for the mode choice and the fallback.
DeviceKindEntry Kind(D3DDEVTYPE type, std::vector<std::tuple<UINT, UINT, D3DFORMAT>> modes) {
  DeviceKindEntry kind;
  kind.deviceType = type;
  // Modes keep the order they are given in, so the indices in the fallback test are positions in
  // its list.
  for (auto [w, h, f] : modes) kind.modes.push_back({w, h, f, D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DFMT_D16});
  return kind;
}

TEST(ModeFallback, TriesTheSameSizeIn16BitThenTheLargestSmallerArea) {
  CD3DScreensaver host;
  DeviceKindEntry kind = Kind(D3DDEVTYPE_HAL, {{640, 480, D3DFMT_X8R8G8B8},
                                               {1024, 768, D3DFMT_R5G6B5},
                                               {1024, 768, D3DFMT_X8R8G8B8},
                                               {1280, 720, D3DFMT_X8R8G8B8},
                                               {1920, 1080, D3DFMT_R5G6B5},
                                               {1920, 1080, D3DFMT_X8R8G8B8}});
  // Starts at the last entry, 1920 × 1080 in 32 bits, which has a 16-bit twin at index 4.
  kind.currentMode = 5;
  ASSERT_TRUE(host.FindFallbackMode(kind));
  EXPECT_EQ(kind.currentMode, 4u);  // 1920 × 1080 in 16 bits
  // Continues from the mode the previous call selected. That one is already 16-bit, so only a
  // smaller area is left.
  ASSERT_TRUE(host.FindFallbackMode(kind));
  EXPECT_EQ(kind.currentMode, 3u);  // 1280 × 720, the largest smaller area
  ASSERT_TRUE(host.FindFallbackMode(kind));
  EXPECT_EQ(kind.currentMode, 2u);  // 1024 × 768: the 32-bit one of two equal areas
  // 640 × 480 has no 16-bit twin and nothing smaller below it, so the search fails.
  kind.currentMode = 0;
  EXPECT_FALSE(host.FindFallbackMode(kind));
}

TEST(Panels, StartCentredAndCrossTheScreen) {
  // A test window of the size of a 1920 × 1080 monitor, without windows of its own.
  CD3DScreensaver host;
  host.runMode = RunMode::TestWindow;
  // The monitor's own rectangle is left unset; the sizes checked below follow from this one.
  host.totalRenderRect = {0, 0, 1920, 1080};
  host.monitors.resize(1);
  host.monitors[0].window = reinterpret_cast<HWND>(1);  // not a real window: nothing is painted
  host.errorFlag = true;
  host.errorCode = kErrMediaNotFound;
  host.MoveMessagePanels();
  const MessagePanel& p = host.monitors[0].panel;
  // Centred: (1920 - 300) / 2 = 810 across and (1080 - 150) / 2 = 465 down, so the first call
  // places the panel without moving it yet.
  EXPECT_EQ(p.x, 810);
  EXPECT_EQ(p.y, 465);
  EXPECT_EQ(p.width, 300);
  EXPECT_EQ(p.height, 150);
  // The speeds scale with the screen: 192 is a tenth of 1920 and 54 a twentieth of 1080.
  EXPECT_EQ(p.velocityX, 192);
  EXPECT_EQ(p.velocityY, 54);
  EXPECT_EQ(host.errorText, "Could not load required media.");
}

}  // namespace
