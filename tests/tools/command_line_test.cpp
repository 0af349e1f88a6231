// The command lines of both programs: what each prints where, and its exit status.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/common/pe_fixture.h"
#include "tests/tools/tool_fixture.h"

namespace fs = std::filesystem;
using namespace vellumine;

namespace {

// Runs the two command-line programs through the shell and compares their exit status and the text
// on each output stream with what is expected. Most cases are rows in two tables, one table for
// each program. For each row, Check writes the same set of sample files into the fixture's scratch
// folder, puts that folder's path in place of DIR, runs the command once for each stream and
// compares the results. The remaining tests set up their own input, because they need a changed
// environment, a document built first or a player built first.
struct CommandCase {
  // Goes into the failure trace together with the program's name. It is what identifies a failing
  // row, since all rows of a table run inside one test.
  const char* name;
  const char* arguments;  // DIR stands for the test's scratch folder
  // In both tables 2 goes with a mistake in the command line itself, 1 with a well-formed command
  // that fails on its files or folders, and 0 with success, even when warnings were printed.
  int status;
  const char* out;        // expected in standard output ("" for nothing)
  const char* err;        // expected in standard error ("" for nothing)
};

// Limits are tested just past their edge: 3601 against 3600 seconds, 101 and -1 against a volume
// of 0 to 100, 24:00:00 as the first hour out of range. Each row should break one rule only, so
// that the expected message is the one that appears. NegativeTime, for example, has %t in its
// pattern, so giving two times is in order and only the -2 is left to complain about.
const CommandCase kPlayer[] = {
    {"Help", "--help", 0, "  /s              full screen on every monitor", ""},
    {"ShortHelpWinsOverSwitches", "/s -h", 0, "usage: vellumine [/s", ""},
    {"Version", "-V", 0, "vellumine (Vellumine) ", ""},
    {"UnknownLongOption", "--x", 2, "", "vellumine: unknown option --x\nusage: vellumine"},
    {"OptionWithoutValue", "--document", 2, "", "vellumine: --document needs a value"},
    {"RenderWithoutTimes", "--render DIR/a.png", 2, "", "vellumine: --render needs --at"},
    {"SeveralTimesWithoutPercentT", "--render DIR/a.png --at 1,2", 2, "", "several times need %t in the pattern"},
    {"NegativeTime", "--render DIR/a-%t.png --at 1,-2", 2, "", "--at -2: a time is a number of seconds from 0 to 3600"},
    {"NotANumberTime", "--render DIR/a-%t.png --at NaN", 2, "", "--at NaN: a time"},
    {"InfiniteTime", "--render DIR/a-%t.png --at inf", 2, "", "--at inf: a time"},
    {"TimeBeyondTheLimit", "--render DIR/a-%t.png --at 3601", 2, "", "--at 3601: a time"},
    {"SizeTooLarge", "--render DIR/a.png --at 1 --size 9000x100", 2, "",
     "--size 9000x100: the largest size is 8192x8192"},
    {"SizeNotASize", "--render DIR/a.png --at 1 --size big", 2, "", "--size big: give WIDTHxHEIGHT"},
    {"StretchNeitherOnNorOff", "--render DIR/a.png --at 1 --stretch maybe", 2, "", "--stretch maybe: on or off"},
    {"LocalTimeOutOfRange", "--render DIR/a.png --at 1 --local-time 24:00:00", 2, "",
     "--local-time 24:00:00: give HH:MM:SS"},
    {"LocalTimeNotATime", "--render DIR/a.png --at 1 --local-time 10:08", 2, "", "--local-time 10:08: give HH:MM:SS"},
    {"LocalTimeWithoutRender", "--local-time 10:08:30", 2, "", "--at, --size and --local-time go with --render"},
    {"MissingOutputFolder", "--render DIR/none/a.png --at 1", 1, "", "the folder DIR/none does not exist"},
    {"MissingDocument", "--document DIR/none.vsd --render DIR/a.png --at 0", 1, "",
     "vellumine: DIR/none.vsd: cannot open it: No such file or directory\nCould not load required media."},
    {"AFolderAsTheDocument", "--document DIR --render DIR/a.png --at 0", 1, "", "vellumine: DIR: it is not a file"},
    {"CutWindowsScreensaver", "--document DIR/cut.scr --render DIR/a.png --at 0", 1, "",
     "vellumine: DIR/cut.scr: it is a Windows executable that cannot be read: it ends before its PE header"},
    {"WindowsDllWithoutADocument", "--document DIR/module.dll --render DIR/a.png --at 0", 1, "",
     "vellumine: DIR/module.dll: it is a Windows screensaver or program that carries no scene document"},
    {"DamagedDocument", "--document DIR/short.vsd --render DIR/a.png --at 0", 1, "",
     "vellumine: DIR/short.vsd: the document ends early at byte "},
    {"NotADocument", "--document DIR/garbage.vsd --render DIR/a.png --at 0", 1, "",
     "vellumine: DIR/garbage.vsd: "},
    {"HelpNamesXScreenSaversOptions", "--help", 0, "  --window-id WINDOW  draw into the X11 window WINDOW", ""},
    {"HelpNamesTheOverlay", "--help", 0, "  --fps             show the frame rate, the CPU load", ""},
    {"WindowIdWithoutValue", "--window-id", 2, "", "vellumine: --window-id needs a value"},
    {"RootTakesNoValue", "--root=1", 2, "", "vellumine: unknown option --root=1"},
    {"RootAndWindowId", "--root --window-id 0x400001", 2, "", "--root and --window-id name two windows: give one"},
    {"WindowIdWithASwitch", "--window-id 12 /s", 2, "", "--window-id takes no screensaver switch (/s)"},
    {"RootWithASwitch", "/t --root", 2, "", "--root takes no screensaver switch (/t)"},
    {"RenderIntoAWindow", "--render DIR/a.png --at 1 --window-id 12", 2, "",
     "--render draws off-screen, into no window (--window-id)"},
    {"VolumeAboveTheRange", "--volume 101", 2, "", "vellumine: --volume 101: give a number from 0 to 100"},
    {"VolumeBelowTheRange", "--volume -1", 2, "", "--volume -1: give a number from 0 to 100"},
    {"VolumeNotANumber", "--volume loud", 2, "", "--volume loud: give a number from 0 to 100"},
    {"VolumeWithAFraction", "--volume 50.5", 2, "", "--volume 50.5: give a number from 0 to 100"},
    {"VolumeWithoutValue", "--volume", 2, "", "vellumine: --volume needs a value"},
    {"MuteNeitherOnNorOff", "--mute yes", 2, "", "vellumine: --mute yes: on or off"},
    {"TextInsteadOfADocument", "--document DIR/notes.txt --render DIR/a.png --at 0", 1, "",
     "vellumine: DIR/notes.txt: it is a text file, not a scene document"},
    {"JsonSceneInsteadOfADocument", "--document DIR/scene.json --render DIR/a.png --at 0", 1, "",
     "this is a JSON scene, not a document: build one with 'vellumine-pack build DIR/scene.json"},
};

// The rows share one folder and run in order, and what a row writes stays there for later ones.
// NewSceneOfNotAPicture therefore finds the new.json of NewSceneFromAFolder in place and must
// still complain about the picture, not about the existing file. DumpOverAScene names a document
// the player reports as damaged, yet expects the refusal to overwrite scene.json. Several rows
// expect status 0 along with text in standard error: warnings and progress notes do not make a
// build fail.
const CommandCase kPack[] = {
    {"Help", "--help", 0, "usage: vellumine-pack build", ""},
    {"NoArguments", "", 2, "", "usage: vellumine-pack build"},
    {"OutputWithoutValue", "build DIR/scene.json -o", 2, "", "vellumine-pack: -o needs a value"},
    {"PlayerWithoutExe", "build DIR/scene.json --player DIR/p -o DIR/o", 2, "", "--player goes with --exe"},
    {"UnknownOption", "info DIR/x --fast", 2, "", "vellumine-pack: unknown option --fast"},
    {"CheckWithoutADocument", "check", 2, "", "vellumine-pack check DOCUMENT-OR-EXECUTABLE [--json]"},
    {"CheckOfTwoDocuments", "check DIR/short.vsd DIR/garbage.vsd", 2, "", "usage: vellumine-pack build"},
    {"JsonGoesWithCheck", "info DIR/short.vsd --json", 2, "", "vellumine-pack: unknown option --json"},
    {"WriteIntoAMissingFolder", "build DIR/scene.json -o DIR/none/out.vsd", 1, "",
     "vellumine-pack: cannot write DIR/none/out.vsd: No such file or directory"},
    {"Version", "--version", 0, "vellumine-pack (Vellumine) ", ""},
    {"InfoOfAJsonScene", "info DIR/scene.json", 1, "", "vellumine-pack: DIR/scene.json: this is a JSON scene, not a document"},
    {"BuildWithoutOutputWritesBesideTheScene", "build DIR/scene.json", 0, "",
     "vellumine-pack: no -o given: writing DIR/scene.vsd"},
    {"ExeWithoutOutput", "build DIR/scene.json --exe", 2, "", "vellumine-pack: build --exe needs -o NAME"},
    {"DumpOverAScene", "dump DIR/short.vsd -o DIR", 1, "", "DIR/scene.json exists already: dump into another folder"},
    {"SpritesWithoutATexture", "build DIR/fish.json -o DIR/fish.vsd", 0, "",
     "vellumine-pack: warning: DIR/fish.json:2: a DS_FishConstructor without \"texture\": its sprites have no picture"},
    {"AMaskThatIsNotAGuid", "build DIR/masked.json -o DIR/masked.vsd", 0, "",
     "vellumine-pack: warning: DIR/masked.json:3: field \"maskId\": \"lake\" is not a GUID in braces, such as "
     "{5A3E1C20-7B44-4C1D-9E2F-1A2B3C4D5E60} (uuidgen makes one): the effect draws unmasked"},
    {"AMaskNamingNoStoredMask", "build DIR/unmasked.json -o DIR/unmasked.vsd", 0, "",
     "vellumine-pack: warning: DIR/unmasked.json:2: field \"maskId\": {00000000-0000-0000-0000-000000000002} names no "
     "mask of the resources' storedGuidTextures: the effect draws unmasked"},
    {"NewSceneFromAFolder", "new DIR/photos -o DIR/new.json --force", 0, "", "vellumine-pack: wrote DIR/new.json with 1 slide"},
    {"NewSceneOverAScene", "new DIR/photos -o DIR/scene.json", 1, "", "vellumine-pack: DIR/scene.json exists; give --force"},
    {"NewSceneOfNotAPicture", "new DIR/notes.txt -o DIR/new.json", 1, "", "DIR/notes.txt is not a picture file"},
    {"SchemaOfTheFormat", "schema", 0, "\"$schema\": \"https://json-schema.org/draft/2020-12/schema\"", ""},
    {"FieldReference", "schema --reference man", 0, ".TH VELLUMINE\\-SCENE 5", ""},
    {"FieldReferenceOfAnUnknownFormat", "schema --reference html", 2, "", "--reference html: markdown or man"},
    {"ConvertWithoutOutput", "convert DIR/cut.scr", 2, "", "vellumine-pack convert SCREENSAVER [--player PATH] -o OUTPUT"},
    {"ConvertACutScreensaver", "convert DIR/cut.scr -o DIR/out", 1, "",
     "vellumine-pack: DIR/cut.scr: it is a Windows executable that cannot be read: it ends before its PE header"},
    {"InfoOfACutScreensaver", "info DIR/cut.scr", 1, "", "vellumine-pack: DIR/cut.scr: it is a Windows executable"},
    {"DumpOfADllWithoutADocument", "dump DIR/module.dll -o DIR/out", 1, "", "carries no scene document"},
};

// Used on the arguments and on both expected texts, so messages that quote a path can be matched
// in full. With the folder /tmp/x, "--render DIR/a.png" becomes "--render /tmp/x/a.png". The three
// letters DIR cannot stand for anything else in a row.
std::string Replace(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

class CommandLines : public test::ToolTest {
 protected:
  // Runs one row. The sample files are written again before each row, so a command that changed
  // one of them cannot affect the next row. The command itself runs twice, so it must give the
  // same result when its output is already there: NewSceneFromAFolder needs --force because the
  // second run meets the new.json written by the first.
  void Check(const char* program, const CommandCase& c) {
    SCOPED_TRACE(std::string(program) + " " + c.name);
    test::WriteText(dir_ / "scene.json", "{\"slides\": [{\"picture\": \"good.png\"}]}");
    test::WriteAll(dir_ / "good.png", test::PngPicture());
    test::WriteText(dir_ / "short.vsd", "\x0b\x00\x00\x00ZEP");
    test::WriteText(dir_ / "garbage.vsd", std::string(64, '\x7f'));
    // Serves both programs: the player must recognise it as text and not as a damaged document,
    // and the packer must refuse it as a picture.
    test::WriteText(dir_ / "notes.txt", "Holiday photos, 2026\n\tthe lake at dawn\n");
    test::WriteText(dir_ / "fish.json", "{\"slides\": [{\"picture\": \"good.png\", \"constructors\": [\n"
                                        "  {\"class\": \"DS_FishConstructor\", \"count\": 5}]}]}");
    test::WriteText(dir_ / "masked.json", "{\"slides\": [{\"picture\": \"good.png\", \"constructors\": [\n"
                                          "  {\"class\": \"DS_WaterFX\",\n   \"maskId\": \"lake\"}]}]}");
    // The mask's GUID is well formed but ends in 2, while the only stored one ends in 1. This
    // reaches the warning about an unknown mask instead of the one about a malformed GUID.
    test::WriteText(dir_ / "unmasked.json",
                    "{\"slides\": [{\"picture\": \"good.png\", \"constructors\": [\n"
                    "  {\"class\": \"DS_WaterFX\", \"maskId\": \"{00000000-0000-0000-0000-000000000002}\"}]}],\n"
                    " \"resources\": {\"storedGuidTextures\": [{\"guid\": \"{00000000-0000-0000-0000-000000000001}\", "
                    "\"file\": \"good.png\"}]}}");
    // Holds exactly one picture, which is where the "1 slide" expected from the new command comes
    // from.
    fs::create_directories(dir_ / "photos");
    test::WriteAll(dir_ / "photos/lake.png", test::PngPicture());
    // "MZ", and the PE header's offset at 0x3C naming the end of the file.
    test::WriteText(dir_ / "cut.scr", std::string("MZ") + std::string(58, '\0') + std::string("\x40\0\0\0", 4));
    // Made for the first row and then reused by the later ones. If making it fails, the assertion
    // leaves only this call of Check, and the caller's loop goes on with the next row.
    if (!fs::exists(dir_ / "module.dll")) {
      ASSERT_FALSE(test::MakePeFile(dir_, "module", test::PeArch::Pe32, test::PeKind::Dll, {{"DDS", 5, {1, 2, 3}}}).empty());
    }
    const std::string dir = dir_.string();
    // The player's process-long library allocations are not this test's business.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + test::Bin(program) + " " + Replace(c.arguments, dir);
    // The braces keep the redirection with the command itself. This run shows standard output
    // alone, and the exit status is taken from it.
    test::CommandResult out = test::Execute("{ " + command + " 2>/dev/null; }");
    // The order of the redirections matters: standard error is first pointed at the captured
    // output, and only then is standard output thrown away. The other way round, both would be
    // lost.
    test::CommandResult err = test::Execute("{ " + command + " 2>&1 >/dev/null; }");
    EXPECT_EQ(out.status, c.status) << out.output;
    const std::string expectedOut = Replace(c.out, dir), expectedErr = Replace(c.err, dir);
    // An empty expectation is strict: the stream must stay silent, so a stray warning fails a row
    // that expects only standard output. A text that is not empty need only occur somewhere in the
    // stream.
    if (expectedOut.empty()) {
      EXPECT_EQ(out.output, "");
    } else {
      EXPECT_NE(out.output.find(expectedOut), std::string::npos) << out.output;
    }
    if (expectedErr.empty()) {
      EXPECT_EQ(err.output, "");
    } else {
      EXPECT_NE(err.output.find(expectedErr), std::string::npos) << err.output;
    }
  }
};

// A failed expectation does not end the loop, so one run reports all failing rows.
TEST_F(CommandLines, Player) {
  for (const CommandCase& c : kPlayer) Check("vellumine", c);
}

TEST_F(CommandLines, Pack) {
  for (const CommandCase& c : kPack) Check("vellumine-pack", c);
}

TEST_F(CommandLines, SettingsWithoutADisplaySayWhyAndFail) {
  // Both display variables are removed so that the result is the same on a desktop, where the
  // dialogs could otherwise open and wait for a user. The configuration folder is moved into the
  // scratch folder to keep the user's own settings out of the test.
  test::CommandResult run = test::Execute("env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME=" +
                                          (dir_ / "config").string() + " " + test::Bin("vellumine") + " /c");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("vellumine: the settings dialogs need a display"), std::string::npos) << run.output;
}

// What the player cannot draw is said once an item, naming the picture and the object it
// belongs to.
TEST_F(CommandLines, ThePlayerNamesWhatItCannotDrawAndWhere) {
  std::vector<uint8_t> cut = test::PngPicture();
  // Leaves the PNG signature and header chunk, 8 + 25 = 33 bytes, and 7 bytes of what follows. The
  // file still looks like a PNG but cannot be decoded.
  cut.resize(40);
  test::WriteAll(dir_ / "broken.png", cut);
  // Both slides use the same broken picture, and both fish the same texture, which no entry of
  // storedImages provides. That gives two different failures, each met twice, to show that the
  // second meeting is not reported.
  test::WriteText(dir_ / "scene.json", R"({"slides": [
    {"name": "Beach", "light": {"picture": {"name": "broken.png", "timeStamp": 1}}},
    {"name": "Koi", "light": {"picture": {"name": "broken.png", "timeStamp": 1}}, "constructors": [
      {"class": "DS_FishConstructor", "texture": {"name": "addon_042.dll", "timeStamp": 3}},
      {"class": "DS_FishConstructor", "texture": {"name": "addon_042.dll", "timeStamp": 3}}]}],
    "resources": {"storedImages": [
      {"name": "broken.png", "timeStamp": 1, "blobs": [{"name": "broken.png", "file": "broken.png"}]}]}})");
  // An assertion, since the player run below needs this document. It also shows that the packer
  // accepts a picture that does not decode.
  ASSERT_EQ(test::Execute(test::Bin("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " -o " +
                          (dir_ / "broken.vsd").string()).status, 0);
  test::CommandResult run = test::Execute("{ ASAN_OPTIONS=detect_leaks=0 HOME=" + dir_.string() + " XDG_CONFIG_HOME=" +
                                          (dir_ / "config").string() + " " + test::Bin("vellumine") + " --document " +
                                          (dir_ / "broken.vsd").string() + " --render " + (dir_ / "a.png").string() +
                                          " --at 0 --size 64x48 2>&1 >/dev/null; }");
  // A picture that cannot be drawn is reported but is no failure: the frame is still rendered and
  // the status stays 0.
  EXPECT_EQ(run.status, 0) << run.output;
  // Slides and objects are counted from 1 in these messages. The first text stops at the colon
  // because the decoder's own reason follows it.
  for (const char* line : {"vellumine: picture \"broken.png\" not loaded: picture does not decode: ",
                           "vellumine: slide 1 \"Beach\" layer (DS_2D_Light): picture \"broken.png\" is not drawn\n",
                           "vellumine: slide 2 \"Koi\" object 1 (DS_FishConstructor): picture \"addon_042.dll\" item 3 "
                           "is not drawn\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  // Once an item: the second fish and the second slide's layer say nothing more.
  EXPECT_EQ(run.output.find("object 2"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("slide 2 \"Koi\" layer"), std::string::npos) << run.output;
}

// A display that is named but not there is named in the message, and nothing else is said.
TEST_F(CommandLines, ADisplayThatIsNotThereIsNamed) {
  // Each value is pasted into the env command as it stands, one as an assignment and one as an
  // option. It has to come before ASAN_OPTIONS, because env takes no more options after the first
  // assignment.
  for (const char* display : {"DISPLAY=:1999", "-u DISPLAY"}) {
    SCOPED_TRACE(display);
    // Removing SDL_VIDEODRIVER and WAYLAND_DISPLAY leaves no other video driver choice or Wayland
    // display from the caller's environment to fall back on. With XDG_RUNTIME_DIR gone too, a
    // library might complain about it, which the checks below rule out.
    test::CommandResult run =
        test::Execute(std::string("env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR ") + display +
                      " ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME=" + (dir_ / "config").string() + " " +
                      test::Bin("vellumine") + " /t 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    // The std::string makes this a comparison of text and not of pointers.
    EXPECT_NE(run.output.find(std::string(display) == "-u DISPLAY" ? "There is no display to draw on: DISPLAY is not set.\n"
                                                                    : "There is no display to draw on: cannot open display :1999.\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("XDG_RUNTIME_DIR"), std::string::npos) << run.output;
    // Exactly one line break means the message stands alone; a line added by a library would make
    // the count 2.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
}

// The table rows expect "vellumine" in the usage and error texts. Here the same texts must carry
// the name of the built file instead.
TEST_F(CommandLines, APlayerMadeByPackCallsItselfByItsOwnName) {
  test::WriteAll(dir_ / "good.png", test::PngPicture());
  test::WriteText(dir_ / "scene.json", "{\"slides\": [{\"picture\": \"good.png\"}]}");
  ASSERT_EQ(test::Execute(test::Bin("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " --exe -o " +
                          (dir_ / "harbour-saver").string()).status, 0);
  test::CommandResult help = test::Execute("ASAN_OPTIONS=detect_leaks=0 " + (dir_ / "harbour-saver").string() + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: harbour-saver [/s"), std::string::npos) << help.output;
  // The same mistake as the UnknownLongOption row, with the same status 2, so a built player keeps
  // the exit codes of the plain one.
  test::CommandResult wrong = test::Execute("ASAN_OPTIONS=detect_leaks=0 " + (dir_ / "harbour-saver").string() + " --nope");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.output.find("harbour-saver: unknown option --nope"), std::string::npos) << wrong.output;
}

}  // namespace
