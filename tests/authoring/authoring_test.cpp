// The authoring library: the player's commands, following saves, builds that do not read an
// unchanged file again, starting scenes from pictures, and the schema's descriptions.
#include <gtest/gtest.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "authoring/file_watch.h"
#include "authoring/new_scene.h"
#include "authoring/player_commands.h"
#include "authoring/schema.h"
#include "authoring/scene_json.h"
#include "document/layout_json.h"
#include "slideshow/document_load.h"
#include "tests/common/bmp_writer.h"

namespace fs = std::filesystem;
using namespace vellumine;
using namespace vellumine::authoring;

namespace {

// The process id and the test's name make up the folder's name, so tests running side by side in
// separate processes do not share files. Names given to Write and Picture are taken relative to
// this folder.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vellumine-authoring-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed run may have left a folder of the same name; its files would otherwise be counted
    // by tests that list folders.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const fs::path& name, const std::string& text) {
    // Makes the folders in between, so a name such as "photos/notes.txt" needs no preparation.
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  void Picture(const fs::path& name, uint32_t rgb) {
    fs::create_directories((dir_ / name).parent_path());
    test::WriteBmp24(dir_ / name, 8, 6, [&](int, int) { return rgb; });
  }

  fs::path dir_;
};

// Waits up to two seconds for the watch to report a change.
bool ChangeSeen(FileWatch& watch) {
  // 100 rounds with a sleep of 20 ms each give the two seconds; a change ends the wait at once, so
  // only a failing test takes the full time.
  for (int i = 0; i < 100; ++i) {
    if (watch.Changed(std::chrono::milliseconds(20))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

// Runs a table of lines through the parser. Kind and number are compared only when a command comes
// back, so in the refused rows those two columns are fillers and only the error text counts.
TEST(PlayerCommands, ReadsEachCommandAndRefusesTheRestWithAReason) {
  using Kind = PlayerCommand::Kind;
  struct Case {
    const char* line;
    bool ok;
    Kind kind;
    double number;
    // Searched for inside the message, so a row can give just the start of a long one, as "jump 3"
    // does with the list of commands. It is empty for accepted lines.
    const char* error;  // a part of it
  } cases[] = {
      {"slide 3", true, Kind::Slide, 3, ""},
      {"  slide\t12 \r", true, Kind::Slide, 12, ""},
      {"time 4.5", true, Kind::Time, 4.5, ""},
      {"time 0", true, Kind::Time, 0, ""},
      {"pause", true, Kind::Pause, 0, ""},
      {"play", true, Kind::Play, 0, ""},
      {"reload", true, Kind::Reload, 0, ""},
      {"slide 0", false, Kind::Slide, 0, "slide needs a slide number from 1"},
      {"slide -2", false, Kind::Slide, 0, "slide needs a slide number"},
      {"slide two", false, Kind::Slide, 0, "slide needs a slide number"},
      {"slide", false, Kind::Slide, 0, "slide needs a slide number"},
      {"time -1", false, Kind::Time, 0, "time needs a number of seconds"},
      {"time nan", false, Kind::Time, 0, "time needs a number of seconds"},
      {"time 3s", false, Kind::Time, 0, "time needs a number of seconds"},
      {"pause now", false, Kind::Pause, 0, "pause takes nothing after it"},
      {"jump 3", false, Kind::Slide, 0, "unknown command \"jump 3\"; commands are: slide N"},
      {"\x01\xff", false, Kind::Slide, 0, "unknown command \"??\""},
  };
  for (const Case& c : cases) {
    std::string error;
    auto command = ParsePlayerCommand(c.line, error);
    EXPECT_EQ(command.has_value(), c.ok) << c.line;
    if (command) {
      EXPECT_EQ(command->kind, c.kind) << c.line;
      EXPECT_EQ(command->number, c.number) << c.line;
      EXPECT_EQ(error, "") << c.line;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
    }
  }
  // Starts with text in it, so the check below proves that the parser clears the error and does
  // not merely leave it alone.
  std::string error = "left over";
  EXPECT_FALSE(ParsePlayerCommand("   ", error));
  EXPECT_EQ(error, "") << "a blank line is no command and no error";
}

TEST(PlayerCommands, TheAnswerIsOneLineWithTheNameQuoted) {
  // The slide index counts from 0 and is shown from 1: index 2 of 12 reads "3/12".
  EXPECT_EQ(SlideStatusLine(2, 12, "Koi pond", 4.5, false), "slide 3/12 \"Koi pond\" 4.500 s");
  // Quotes and backslashes get a backslash before them and the newline becomes a space, which
  // keeps the answer on one line. 0.0004 s rounds to 0.000 at three decimals.
  EXPECT_EQ(SlideStatusLine(0, 1, "a \"b\" \\c\nd", 0.0004, true), "slide 1/1 \"a \\\"b\\\" \\\\c d\" 0.000 s paused");
}

TEST(PlayerCommands, LinesArriveWholeAndTheEndIsSeen) {
  // A pipe stands in for the player's standard input, so the test decides exactly where one piece
  // of input stops and the next begins.
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  LineReader reader(pipe[0]);
  EXPECT_TRUE(reader.ReadLines().empty()) << "nothing written: no line, and no waiting";
  // The piece ends in the middle of a word. "slide 2" is complete and is returned; "pa" has no
  // newline yet, so the reader must keep it until "use\n" arrives and makes it "pause".
  ASSERT_EQ(::write(pipe[1], "slide 2\npa", 10), 10);
  EXPECT_EQ(reader.ReadLines(), std::vector<std::string>{"slide 2"});
  ASSERT_EQ(::write(pipe[1], "use\n\nplay\n", 10), 10);
  // The blank line comes through as an empty string; leaving it out is the parser's work, not the
  // reader's.
  EXPECT_EQ(reader.ReadLines(), (std::vector<std::string>{"pause", "", "play"}));
  std::string longLine(10000, 'x');
  longLine += '\n';
  // The 10001 bytes fit into a pipe's usual buffer on Linux, so this write does not block although
  // nobody reads at the same time.
  ASSERT_EQ(::write(pipe[1], longLine.data(), longLine.size()), ssize_t(longLine.size()));
  auto lines = reader.ReadLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 4096u) << "a long line is cut, not kept whole";
  ::close(pipe[1]);
  // The end shows only when a read finds the pipe closed and empty, so ReadLines has to run once
  // more before Ended is asked.
  EXPECT_TRUE(reader.ReadLines().empty());
  EXPECT_TRUE(reader.Ended());
  ::close(pipe[0]);
}

TEST_F(Folder, AWatchSeesSavesInPlaceAndByRenameAndNothingElse) {
  Write("scene.json", "{}");
  Write("other.txt", "x");
  // This also creates the frames folder, which must exist by the time the watch is given its path.
  Picture("frames/1.bmp", 0x112233);
  FileWatch watch;
  ASSERT_TRUE(watch.Usable());
  watch.Watch({dir_ / "scene.json", dir_ / "frames"});
  EXPECT_FALSE(watch.Changed()) << "nothing saved yet";

  Write("other.txt", "y");
  // Gives a notice time to arrive, so that "no change" below means the file was ignored and not
  // that the question came too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(watch.Changed(std::chrono::milliseconds(0))) << "a file the scene does not name";

  Write("scene.json", "{\"slides\": []}");
  EXPECT_TRUE(ChangeSeen(watch)) << "written in place";
  EXPECT_FALSE(watch.Changed(std::chrono::milliseconds(0))) << "reading the change clears it";

  // As editors save: a new file renamed over the old one.
  Write("scene.json.swp", "{\"slides\": [1]}");
  // The rename puts a different file under the old name. A watch tied to the old file itself would
  // miss this save and the ones after it, so the name is what has to be followed.
  fs::rename(dir_ / "scene.json.swp", dir_ / "scene.json");
  EXPECT_TRUE(ChangeSeen(watch)) << "saved by rename";

  Picture("frames/2.bmp", 0x445566);
  EXPECT_TRUE(ChangeSeen(watch)) << "a frame added to a folder the scene names";

  // A change goes on being seen after the watch is renewed with the files of a new build.
  watch.Watch({dir_ / "scene.json"});
  // The second call to Watch replaced the list instead of adding to it, so a new frame in the
  // folder must now go unreported.
  Picture("frames/3.bmp", 0x778899);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(watch.Changed(std::chrono::milliseconds(0))) << "the folder is not named any more";
  // The scene is in both lists, so it must still be followed after the renewal.
  Write("scene.json", "{}");
  EXPECT_TRUE(ChangeSeen(watch));
}

TEST_F(Folder, AnUnchangedPictureIsNotReadAgainAndAChangedOneIs) {
  Picture("a.bmp", 0xC86432);
  Write("scene.json", R"({"slides": [{"picture": "a.bmp"}]})");
  ImportCache cache;
  // BuildScene fills this with the paths the scene depends on, the scene file as well as its
  // pictures; these are what a watch would be given.
  std::set<fs::path> files;
  BuiltScene first = BuildScene(dir_ / "scene.json", &cache, &files);
  EXPECT_TRUE(files.count(fs::absolute(dir_ / "scene.json")));
  EXPECT_TRUE(files.count(dir_ / "a.bmp"));
  // Built without a cache for comparison, so a cache that altered the result would show here.
  EXPECT_EQ(first.document, BuildScene(dir_ / "scene.json").document) << "the cache changes nothing built";

  // The same size and time stamp: taken as the same file, so its new bytes are not read.
  struct stat before {};
  ASSERT_EQ(::stat((dir_ / "a.bmp").c_str(), &before), 0);
  // Exactly as long as the picture it replaces, so the size cannot give the change away.
  std::string garbage(size_t(before.st_size), 'z');
  Write("a.bmp", garbage);
  // Writing the garbage moved the modification time. Both old times are put back to the
  // nanosecond, after which size and time stamp match what the cache saw.
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "a.bmp").c_str(), times, 0), 0);
  // Garbage does not decode, so an equal document can only come from the pixels kept in the cache.
  EXPECT_EQ(BuildScene(dir_ / "scene.json", &cache).document, first.document);

  // A new time stamp: read again, and found not to be a picture.
  times[1].tv_nsec = (times[1].tv_nsec + 1000) % 1000000000;
  // The added second keeps the stamp later even when the nanoseconds wrap: 999999500 + 1000
  // becomes 500, which without this line would lie before the old stamp.
  times[1].tv_sec += 1;
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "a.bmp").c_str(), times, 0), 0);
  try {
    // The set still holds the paths of the first build here, and is handed in again for the build
    // that throws.
    BuildScene(dir_ / "scene.json", &cache, &files);
    FAIL() << "a changed picture that does not decode must fail the build";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("is not a picture"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(files.count(dir_ / "a.bmp")) << "a build that fails still names its files";
}

TEST_F(Folder, AStartingSceneHasASlideForEachPictureAndBuilds) {
  Picture("photos/b beach.bmp", 0x0000FF);
  Picture("photos/a-hill.BMP", 0x00FF00);
  Picture("photos/.hidden.bmp", 0xFF0000);
  Write("photos/notes.txt", "not a picture");
  Picture("extra.bmp", 0xFFFFFF);
  // A folder gives its pictures in name order and a single file keeps its place among the
  // arguments. Of the five files, the hidden one and the text file drop out, while the capital
  // .BMP counts as a picture.
  std::vector<fs::path> pictures = PicturesOf({dir_ / "photos", dir_ / "extra.bmp"});
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[0].filename(), "a-hill.BMP");
  EXPECT_EQ(pictures[1].filename(), "b beach.bmp");
  EXPECT_EQ(pictures[2].filename(), "extra.bmp");

  Write("scenes/scene.json", StartingScene(pictures, dir_ / "scenes/scene.json"));
  // The temporary stream lives until the end of the whole expression, so the buffer taken from it
  // stays valid while the text is copied.
  json::Value scene = json::Parse(std::string(std::istreambuf_iterator<char>(std::ifstream(dir_ / "scenes/scene.json").rdbuf()), {}));
  const json::Value* slides = scene.Find("slides");
  ASSERT_TRUE(slides && slides->array.size() == 3);
  // Picture paths are written relative to the scene's own folder: from scenes/ the way to photos/
  // leads up one level first.
  EXPECT_EQ(ToUtf8(slides->array[1].Find("picture")->text), "../photos/b beach.bmp");

  SceneDocument document = LoadSceneFile(dir_ / "scenes/scene.json");
  ASSERT_EQ(document.root->slides.size(), 3u);
  // A newly made slide supplies the default times, so the test goes on holding when those defaults
  // are changed.
  const DS_SlideContainer fresh;
  for (size_t i = 0; i < 3; ++i) {
    const auto& slide = *document.root->slides[i];
    // The slide is named after its picture without the extension, so "a-hill.BMP" becomes
    // "a-hill".
    EXPECT_EQ(ToUtf8(slide.name.value), pictures[i].stem().string());
    EXPECT_EQ(slide.showTime.value, fresh.showTime.value);
    EXPECT_EQ(slide.fadeInTime.value, fresh.fadeInTime.value);
    EXPECT_TRUE(slide.light) << "each slide shows its picture";
  }

  // Each path is given alone, so its error cannot come from another one. The scenes folder exists
  // by now but holds only scene.json, which is the case of a folder without pictures.
  for (const auto& [given, error] : std::vector<std::pair<fs::path, std::string>>{
           {dir_ / "photos/notes.txt", "is not a picture file"},
           {dir_ / "missing.jpg", "no such file or folder"},
           {dir_ / "scenes", "holds no picture files"}}) {
    try {
      PicturesOf({given});
      // ADD_FAILURE lets the loop go on to the remaining paths, where FAIL would leave the test.
      ADD_FAILURE() << given;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
    }
  }
}

TEST_F(Folder, ASceneMayNameItsSchemaForEditors) {
  Picture("a.bmp", 0x336699);
  Write("good.json", R"({"$schema": "https://vellumine.example/schema/scene.schema.json", "slides": [{"picture": "a.bmp"}]})");
  EXPECT_EQ(LoadSceneFile(dir_ / "good.json").root->slides.size(), 1u);
  Write("bad.json", "{\"$schema\": 3,\n \"slides\": []}");
  try {
    LoadSceneFile(dir_ / "bad.json");
    FAIL();
  } catch (const SceneFormatError& e) {
    EXPECT_NE(std::string(e.what()).find("bad.json:1: field \"$schema\""), std::string::npos) << e.what();
  }
}

namespace {

// A layout that forgets one description and puts another after the wrong field.
struct Careless {
  uint32_t count = 4;
  float speed = 1.5f;
  int32_t side = 0;
  template <class V>
  void Layout(V& v) {
    v.UInt("count", count);
    v.About("count", {"how many", "sprites", 1, 50});
    v.Float("speed", speed);
    // Standing between speed and its description, this field causes two of the problems expected
    // below: speed ends without a description, and the one that comes later no longer follows its
    // field.
    v.Int("side", side);
    v.About("speed", {"how fast"});
  }
};

}  // namespace

TEST(Schema, EveryStoredFieldIsDescribedWhereItIsDeclared) {
  std::vector<std::string> problems = SchemaProblems();
  std::string all;
  // Joined into one message, so a single run names all the fields that still need a description.
  for (const std::string& p : problems) all += "\n  " + p;
  EXPECT_TRUE(problems.empty()) << "fields without a description (v.About after the field in its Layout):" << all;
}

TEST(Schema, AMissingOrMisplacedDescriptionIsFound) {
  json::Value schema = JsonSchemaOut::ObjectSchema();
  JsonSchemaOut out(schema, "Careless", [](const void*) { return std::string("item"); });
  Careless careless;
  careless.Layout(out);
  // Comes before Problems is read: side is the last field, and no later field follows to show that
  // its description is missing.
  out.Finish();
  EXPECT_EQ(out.Problems(), (std::vector<std::string>{"Careless.speed: no description",
                                                      "Careless.speed: a description that does not follow its field",
                                                      "Careless.side: no description"}));
  // What the described field says, with its default.
  const json::Value* count = schema.Find("properties")->Find("count");
  ASSERT_TRUE(count);
  // The unit is put in brackets after the description.
  EXPECT_EQ(ToUtf8(count->Find("description")->text), "how many (sprites)");
  // JSON numbers are kept as their text, so the comparison is with "1" and not with 1.
  EXPECT_EQ(count->Find("minimum")->number, "1");
  EXPECT_EQ(count->Find("maximum")->number, "50");
  EXPECT_EQ(count->Find("default")->number, "4");
  EXPECT_EQ(ToUtf8(schema.Find("properties")->Find("speed")->Find("$ref")->text), "#/$defs/float");
}

TEST(Schema, ClassesAreChosenByTheirClassFieldAndKnowNoOtherFields) {
  json::Value schema = SceneSchema();
  EXPECT_EQ(ToUtf8(schema.Find("$schema")->text), "https://json-schema.org/draft/2020-12/schema");
  const json::Value* definitions = schema.Find("$defs");
  ASSERT_TRUE(definitions);
  const json::Value* objects = definitions->Find("object");
  ASSERT_TRUE(objects && objects->Find("oneOf"));
  // One alternative for each registered constructor, so a class that is registered but missing
  // from the schema fails here.
  EXPECT_EQ(objects->Find("oneOf")->array.size(), ConstructorRegistry().size());
  const json::Value* bird = definitions->Find("DS_BirdConstructor");
  ASSERT_TRUE(bird);
  // The constant in "class" lets an editor tell the alternatives of oneOf apart.
  EXPECT_EQ(ToUtf8(bird->Find("properties")->Find("class")->Find("const")->text), "DS_BirdConstructor");
  EXPECT_FALSE(bird->Find("additionalProperties")->boolean);
  EXPECT_TRUE(bird->Find("required"));
  // The short forms: a slide and its plain picture layer may leave out their class.
  EXPECT_FALSE(definitions->Find("DS_SlideContainer")->Find("required"));
  // With no required list an object without "class" is still valid, which a slide given only as
  // {"picture": "a.bmp"} depends on.
  EXPECT_FALSE(definitions->Find("DS_2D_Light")->Find("required"));
  EXPECT_TRUE(definitions->Find("DS_SlideContainer")->Find("properties")->Find("picture"));
}
