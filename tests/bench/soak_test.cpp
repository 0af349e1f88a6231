// The soak's verdict on series that grow and series that do not, and a short soak of a small
// show through resets and count changes that must leave no GL object behind.
#include "bench/soak.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/common/bmp_writer.h"
#include "tools/pack.h"

namespace vellumine::soak {
namespace {

namespace fs = std::filesystem;

// Textures and programs vary between sample points; the other kinds keep fixed counts, so they can
// never appear in the growth text of a case.
d3d9::LiveGLObjects Gl(int64_t textures, int64_t programs = 40) {
  d3d9::LiveGLObjects live;
  live.textures = textures;
  live.buffers = 30;
  live.renderbuffers = 1;
  live.framebuffers = 2;
  live.vertexArrays = 1;
  live.samplers = 6;
  live.programs = programs;
  return live;
}

// One series of samples and the verdict it must get. Points that lie before `from` are left out:
// with 100, the sample at 10 is dropped and the one at 100 is the first to be judged.
struct JudgeCase {
  const char* name;
  std::vector<SoakSample> points;
  uint64_t from;
  bool measured, memoryFlat, glFlat;
  std::string glGrowth;
  double growth;
};

TEST(SoakVerdict, JudgesLikePointsAfterTheWarmup) {
  const std::vector<JudgeCase> cases = {
      {"flat", {{100, 200000, 90000, Gl(50)}, {200, 200500, 90100, Gl(50)}, {300, 200000, 90000, Gl(50)}},
       0, true, true, true, "none", 0.0},
      {"memory falls", {{100, 200000, 0, Gl(50)}, {200, 190000, 0, Gl(50)}}, 0, true, true, true, "none", -5.0},
      {"memory grows 2 %", {{100, 200000, 0, Gl(50)}, {200, 202000, 0, Gl(50)}, {300, 204000, 0, Gl(50)}},
       0, true, false, true, "none", 2.0},
      {"1 % is still flat", {{100, 200000, 0, Gl(50)}, {200, 202000, 0, Gl(50)}}, 0, true, true, true, "none", 1.0},
      {"a high point between counts", {{100, 200000, 0, Gl(50)}, {200, 210000, 0, Gl(50)}, {300, 200000, 0, Gl(50)}},
       0, true, false, true, "none", 0.0},
      {"warm-up points are not judged",
       {{10, 100000, 0, Gl(20, 5)}, {100, 200000, 0, Gl(50)}, {200, 200000, 0, Gl(50)}}, 100, true, true, true,
       "none", 0.0},
      {"textures pile up", {{100, 200000, 0, Gl(50)}, {200, 200000, 0, Gl(51)}, {300, 200000, 0, Gl(52)}},
       0, true, true, false, "textures+2", 0.0},
      {"two kinds pile up", {{100, 200000, 0, Gl(50, 40)}, {200, 200000, 0, Gl(53, 41)}}, 0, true, true, false,
       "textures+3,programs+1", 0.0},
      {"GL objects that come and go", {{100, 200000, 0, Gl(50)}, {200, 200000, 0, Gl(58)}, {300, 200000, 0, Gl(50)}},
       0, true, true, true, "none", 0.0},
      {"fewer are fine", {{100, 200000, 0, Gl(50, 40)}, {200, 200000, 0, Gl(48, 40)}}, 0, true, true, true, "none",
       0.0},
      {"one point after the warm-up", {{10, 200000, 0, Gl(50)}, {100, 300000, 0, Gl(80)}}, 50, false, true, true,
       "unmeasured", 0.0},
      {"no points", {}, 0, false, true, true, "unmeasured", 0.0},
  };
  for (const JudgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The tolerance is 1 percent, and exactly 1 still counts as flat: 200000 to 202000 passes,
    // 200000 to 204000 does not. Growth compares the last point with the first, but flatness also
    // looks between them: 200000, 210000, 200000 has growth 0 and is not flat. GL counts differ in
    // this, since 50, 58, 50 passes.
    const SoakVerdict v = JudgeSoak(c.points, c.from, 1.0);
    EXPECT_EQ(v.measured, c.measured);
    EXPECT_EQ(v.memoryFlat, c.memoryFlat);
    EXPECT_EQ(v.glFlat, c.glFlat);
    // A series with fewer than two judged points has both flags set and so passes; whoever needs a
    // real measurement must look at `measured` too.
    EXPECT_EQ(v.Passed(), c.memoryFlat && c.glFlat);
    EXPECT_EQ(v.glGrowth, c.glGrowth);
    EXPECT_NEAR(v.growthPercent, c.growth, 1e-9);
  }
}

TEST(SoakArguments, ReadOptionsAndRefuseBadOnes) {
  SoakOptions options;
  std::string error;
  ASSERT_TRUE(ParseSoakArguments({"--minutes", "30", "--document", "a.vsd", "--size", "640x360", "--loss-every",
                                  "250", "--count-every", "0"},
                                 options, error))
      << error;
  // Minutes are stored as seconds: 30 × 60 = 1800.
  EXPECT_EQ(options.seconds, 1800);
  EXPECT_EQ(options.document, "a.vsd");
  EXPECT_EQ(options.width, 640);
  EXPECT_EQ(options.height, 360);
  EXPECT_EQ(options.lossEvery, 250u);
  // Zero is accepted here, while a size with a zero side is refused below.
  EXPECT_EQ(options.countEvery, 0u);
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--minutes"}, {"--minutes", "ten"}, {"--minutes", "-1"}, {"--size", "640"},
        {"--size", "0x10"}, {"--colour", "1"}}) {
    // New options and an emptied error for each row, so the message checked afterwards must come
    // from this call.
    SoakOptions ignored;
    error.clear();
    EXPECT_FALSE(ParseSoakArguments(bad, ignored, error)) << bad[0];
    EXPECT_FALSE(error.empty());
  }
}

// Lines of the soak's output that start with `prefix`.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  // rfind from position 0 can match only at the very start, so a prefix that appears later in a
  // line does not count.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

TEST(Soak, ResetsAndCountChangesLeaveNoGLObjectBehind) {
  const fs::path dir = fs::temp_directory_path() / ("vellumine-soak-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  // Set before the soak runs, so settings are looked for in the test's own folder and not in the
  // user's.
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  // The largest values are 63 × 4 = 252 for red and 47 × 5 = 235 for green, so neither runs over
  // into the next colour's byte.
  test::WriteBmp24(dir / "picture.bmp", 64, 48, [](int x, int y) { return uint32_t(x * 4) << 16 | uint32_t(y * 5); });
  test::WriteBmp24(dir / "drop.bmp", 4, 8, [](int, int) { return 0xC0C0FFu; });
  // Three slides of 3 s: a cycle of 270 frames (the first slide starts with its fade-in over).
  // Rain and butterflies change their counts; the water effect draws from the frame so far, the
  // flame's haze from the frame it drew off-screen, and the water ring restores buffers of its
  // own: none of them may keep a default-pool object alive through a reset.
  std::ofstream(dir / "scene.json") << R"({"slides": [
      {"fadeInTime": 1, "showTime": 1, "fadeOutTime": 1, "light": {"picture": "picture.bmp"},
       "constructors": [
         {"class": "DS_RainConstructor", "count": 30, "spriteSize": 8, "texture": "drop.bmp"},
         {"class": "DS_ButterflyConstructor", "count": 2, "texture": {"name": "common_res.dll", "timeStamp": 6},
          "relLeft": 0.1, "relRight": 0.9, "relTop": 0.1, "relBottom": 0.9},
         {"class": "DS_WaterFX", "usesFrame": 1}]},
      {"fadeInTime": 1, "showTime": 1, "fadeOutTime": 1,
       "light": {"class": "DS_FlameLight", "picture": "picture.bmp"}},
      {"fadeInTime": 1, "showTime": 1, "fadeOutTime": 1,
       "light": {"class": "DS_WaterRingLight", "picture": "picture.bmp"},
       "constructors": [{"class": "DS_RainConstructor", "count": 10, "spriteSize": 8, "texture": "drop.bmp"}]}]})";
  // The soak plays a packed document, so the JSON scene has to be packed first; without the file
  // nothing below would mean anything.
  ASSERT_EQ(pack::Build(dir / "scene.json", dir / "scene.vsd", false), 0);

  SoakOptions options;
  options.document = (dir / "scene.vsd").string();
  options.width = 320;
  options.height = 240;
  options.seconds = 600;
  // Meant to end the run well before the 600 seconds do; the closing line is looked up by this
  // very count.
  options.frameLimit = 1100;
  options.sampleFrames = 300;
  // A cycle takes about 270 frames, so the first ends before the warm-up does and about three more
  // end after it within 1100 frames, enough for a verdict that needs two.
  options.warmupFrames = 280;  // after the first whole cycle
  // Resets come every 40 frames and count changes every 60, so they mostly fall on different
  // frames but meet at multiples of 120, which covers both orders of events.
  options.lossEvery = 40;
  options.countEvery = 60;
  // Resident memory under the address sanitizer holds freed blocks back for a while: only
  // the GL objects are judged here.
  options.tolerancePercent = 1e9;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  const int status = RunSoak(options, out);
  // The same stream was just written to; going back to the start is needed before it can be read.
  std::rewind(out);
  std::string text;
  // An int holds EOF apart from a byte of 0xFF, which a char could not.
  for (int c; (c = std::fgetc(out)) != EOF;) text += char(c);
  std::fclose(out);
  // Removed before the checks, because a failing ASSERT leaves the test at once and would leave
  // the folder behind.
  fs::remove_all(dir);

  EXPECT_EQ(text.find("soak error"), std::string::npos) << text;
  EXPECT_EQ(status, 0) << text;
  ASSERT_EQ(Lines(text, "soak document=").size(), 1u) << text;
  // The three populations are the two rains and the butterflies, the parts of the scene whose
  // counts the soak changes.
  EXPECT_NE(text.find("slides=3 populations=3"), std::string::npos) << text;
  EXPECT_EQ(Lines(text, "soak minute=").size(), 4u) << text;  // at 300, 600 and 900 frames, and at the end
  const std::vector<std::string> cycles = Lines(text, "soak cycle=");
  ASSERT_GE(cycles.size(), 4u) << text;
  EXPECT_NE(cycles.back().find("resets="), std::string::npos);
  const std::vector<std::string> last = Lines(text, "soak frames=1100 ");
  // The space at the end of the prefix keeps a longer number that begins with 1100 from matching.
  ASSERT_EQ(last.size(), 1u) << text;
  EXPECT_NE(last[0].find("gl_growth=none"), std::string::npos) << last[0];
  EXPECT_EQ(last[0].find("cycles_judged=0"), std::string::npos) << last[0];
  // Together with the line above this demands at least two judged cycles, since one alone gives
  // nothing to compare. The space after the 1 lets counts such as 10 through.
  EXPECT_EQ(last[0].find("cycles_judged=1 "), std::string::npos) << last[0];
  EXPECT_NE(last[0].find("verdict=pass"), std::string::npos) << last[0];
}

}  // namespace
}  // namespace vellumine::soak
