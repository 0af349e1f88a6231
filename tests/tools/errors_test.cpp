// Errors of vellumine-pack build: each names the scene file, the line and the key, the exit
// status is not 0, and nothing is left behind.
#include <gtest/gtest.h>

#include "tests/tools/tool_fixture.h"

namespace fs = std::filesystem;
using namespace vellumine;

namespace {

// One scene that must not build. The pointers refer to string literals, so the table can be copied
// into the test parameters without owning anything.
struct ErrorCase {
  // Becomes the last part of the test's name, so it must be unique in the table and use only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // The line breaks inside the text matter: moving one changes the line that the expected message
  // must name.
  const char* scene;
  const char* expected;  // follows "scene.json"
};

// Files every case may refer to.
void WriteFiles(const fs::path& dir) {
  // Both pictures come from the same call, so only their names tell them apart. The case with two
  // sequences under one key needs exactly that.
  test::WriteAll(dir / "good.png", test::PngPicture());
  test::WriteAll(dir / "also.png", test::PngPicture());
  // The extension promises a picture and the content does not, so the refusal has to come from
  // decoding and not from the name.
  test::WriteText(dir / "bad.jpg", "this is text, not a picture");
  test::WriteText(dir / "song.txt", "la la la");
  // A folder with a picture's extension, so a check of the name alone would let it through.
  fs::create_directories(dir / "folder.jpg");
  fs::create_directories(dir / "empty");
  // The folder holds a file, but not a picture, so its case tests the choice of files by type and
  // not merely an empty listing.
  test::WriteText(dir / "empty/readme.txt", "no pictures here");
}

const ErrorCase kCases[] = {
    {"BadValue", "{\n \"slides\": [{\"class\": \"DS_SlideContainer\",\n \"showTime\": -3}]}",
     ":3: field \"showTime\": -3 is not an unsigned 32-bit integer"},
    {"WrongKind", "{\n \"slides\": [{\"class\": \"DS_SlideContainer\",\n \"name\": 5}]}",
     ":3: field \"name\": expected a string, found a number"},
    {"UnknownClass", "{\n \"slides\": [{\"class\": \"DS_Nothing\"}]\n}", ":2: unknown class \"DS_Nothing\"; known: DS_SlideContainer"},
    {"UnknownLayerClass", "{\"slides\": [\n {\"picture\": \"good.png\"},\n {\"light\": {\"class\": \"DS_SlideContainer\"}}]}",
     ":3: unknown class \"DS_SlideContainer\"; known: DS_2D_Light"},
    {"UnknownField", "{\n \"slides\": [\n  {\"class\": \"DS_SlideContainer\",\n   \"fadeInTim\": 1}\n ]\n}",
     ":4: unknown field \"fadeInTim\"; did you mean \"fadeInTime\"?"},
    {"UnknownTopLevelField", "{\"extra\": 1}", ":1: unknown field \"extra\""},
    {"MistypedFieldNamesTheNearest",
     "{\"slides\": [{\"picture\": \"good.png\", \"constructors\": [\n {\"class\": \"DS_FishConstructor\", "
     "\"stripFramerate\": 4}]}]}",
     ":2: unknown field \"stripFramerate\"; did you mean \"stripFrameRate\"?"},
    {"MistypedByALetter", "{\n \"slides\": [{\"picture\": \"good.png\",\n \"fadeInTme\": 1}]}",
     ":3: unknown field \"fadeInTme\"; did you mean \"fadeInTime\"?"},
    {"UnknownLinkField", "{\"slides\": [{\"light\": {\"picture\":\n {\"name\": \"x\", \"stamp\": 1}}}]}",
     ":2: unknown field \"stamp\""},
    {"Syntax", "{\n \"slides\": [\n", ":3: unexpected end"},
    {"MissingPicture", "{\"slides\": [\n {\"picture\": \"pictures/none.jpg\"}]}",
     ":2: field \"picture\": cannot read \"pictures/none.jpg\""},
    {"DeviceInsteadOfPicture", "{\"slides\": [\n {\"picture\": \"/dev/zero\"}]}",
     ":2: field \"picture\": cannot read \"/dev/zero\": it is not a file"},
    {"FolderInsteadOfPicture", "{\"slides\": [\n\n {\"picture\": \"folder.jpg\"}]}",
     ":3: field \"picture\": cannot read \"folder.jpg\": it is a folder"},
    {"PictureTheDecoderRejects", "{\"slides\": [\n {\"picture\": \"bad.jpg\"}]}",
     ":2: field \"picture\": \"bad.jpg\" is not a picture the player can show"},
    {"FrameTheDecoderRejects", "{\"slides\": [{\"picture\": {\"frameTime\": 1, \"frames\": [\n\"good.png\",\n\"bad.jpg\"]}}]}",
     ":3: field \"picture\": \"bad.jpg\" is not a picture the player can show"},
    {"FrameTimesDoNotMatchTheFrames", "{\"slides\": [{\"picture\": {\"frames\": [\"good.png\"],\n \"frameTimes\": [1, 2]}}]}",
     ":2: field \"picture\": \"frameTimes\" must give one time in seconds for each of the 1 frames"},
    {"SequenceWithoutTimes", "{\"slides\": [\n{\"picture\": {\"frames\": [\"good.png\"]}}]}",
     ":2: field \"picture\": a sequence needs \"frameTimes\""},
    {"SequenceFieldUnknown", "{\"slides\": [{\"picture\": {\"folder\": \"empty\",\n \"speed\": 2}}]}",
     ":2: field \"picture\": unknown field \"speed\" in a picture sequence"},
    {"FolderWithoutPictures", "{\"slides\": [{\"picture\":\n {\"folder\": \"empty\", \"frameTime\": 1}}]}",
     ":2: field \"picture\": the folder \"empty\" holds no picture files"},
    // Two sequences under one key whose frames differ only in their later files' names.
    {"SameKeyForTwoSequencesOfOtherFrames",
     "{\"slides\": [{\"picture\": {\"frames\": [\"good.png\", \"good.png\"], \"frameTime\": 1}},\n"
     " {\"picture\": {\"frames\": [\"good.png\", \"also.png\"], \"frameTime\": 1}}]}",
     ":2: field \"picture\": the key (\"good.png\", 7) is already taken by the sequence \"good.png\" \"good.png\" 1 1 "
     "at line 1"},
    {"SameKeyForTwoDifferentImports",
     "{\"slides\": [{\"picture\": \"good.png\"},\n {\"picture\": {\"frames\": [\"good.png\", \"good.png\"], \"frameTime\": 1}}]}",
     ":2: field \"picture\": the key (\"good.png\", 7) is already taken by the picture \"good.png\" at line 1"},
    {"MusicThatIsNotMusic", "{\"musicItems\": [{\"name\": \"a\",\n \"file\": \"song.txt\"}]}",
     ":2: field \"file\": \"song.txt\" is not an MP3, OGG, WAV or FLAC file"},
    {"MissingMusic", "{\"musicItems\": [{\"name\": \"a\",\n\n \"file\": \"nowhere.mp3\"}]}",
     ":3: field \"file\": cannot read \"nowhere.mp3\""},
    {"MissingStoredFile", "{\n \"musicItems\": [{\"name\": \"a\",\n \"file\": {\"name\": \"a\",\n \"file\": \"nowhere.mp3\"}}]}",
     ":4: field \"file\": cannot read \"nowhere.mp3\""},
    {"PictureAndLightTogether", "{\"slides\": [{\"light\": {},\n \"picture\": \"good.png\"}]}",
     ":2: a slide gives its picture either as \"picture\" or inside \"light\", not both"},
    {"SlideWithoutALightLayer", "{\"slides\": [{\"picture\": \"good.png\"},\n {\"showTime\": 3}]}",
     ":2: field \"light\": a slide needs its picture layer"},
    {"BadFrameTimeInTheStoredForm", "{\"resources\": {\"storedFrameTimes\": [{\"name\": \"a\", \"times\": [1,\n \"fast\"]}]}}",
     ":2: element 2 of \"times\": expected a number or one of \"NaN\""},
};

// Joins the tool fixture, which supplies dir_ and FilesInDir, with one ErrorCase per test.
class BuildErrors : public test::ToolTest, public ::testing::WithParamInterface<ErrorCase> {};

// Runs the real command on one scene, then compares exit status, message and folder listing. The
// checks are EXPECTs, so one run shows every way in which a case fails.
TEST_P(BuildErrors, NameTheFileLineAndKeyAndLeaveNoOutput) {
  const ErrorCase& c = GetParam();
  WriteFiles(dir_);
  test::WriteText(dir_ / "scene.json", c.scene);
  // Listed after the inputs are written and before the command starts, so a difference afterwards
  // can only come from the command.
  std::vector<std::string> before = FilesInDir();
  // The fixed stamp replaces the files' own times in the keys. Without it the two cases that clash
  // on the key ("good.png", 7) would have no predictable message. The paths go to the shell
  // unquoted, so dir_ must not contain blanks.
  test::CommandResult run = test::Execute("SOURCE_DATE_EPOCH=7 " + test::Bin("vellumine-pack") + " build " +
                                          (dir_ / "scene.json").string() + " -o " + (dir_ / "out.vsd").string());
  EXPECT_NE(run.status, 0);
  // The file name is joined directly to the expected text, so for "BadValue" the output must
  // contain scene.json:3: without a gap. The folder in front of the name is left open, since it
  // depends on dir_.
  EXPECT_NE(run.output.find("scene.json" + std::string(c.expected)), std::string::npos)
      << "expected " << c.expected << " in: " << run.output;
  EXPECT_EQ(FilesInDir(), before);  // no output, no temporary file
}

// The lambda names each test after its case, so a single one can be picked with a filter such as
// *BadValue instead of by its index.
INSTANTIATE_TEST_SUITE_P(Cases, BuildErrors, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// For failures that come from the command line, the environment or the file system rather than
// from a scene's content.
class CommandErrors : public test::ToolTest {};

TEST_F(CommandErrors, FilesThatCannotBeReadAndBadSettingsFailWithoutOutput) {
  WriteFiles(dir_);
  // This scene is valid, so the commands that build it can fail only through the setting or path
  // that the case gets wrong.
  test::WriteText(dir_ / "scene.json", "{\"slides\": [{\"picture\": \"good.png\"}]}");
  // One listing serves the whole loop, because no command may add or remove a file.
  std::vector<std::string> before = FilesInDir();
  struct Case {
    // Strings and not literals, since the commands are put together at run time from dir_ and the
    // tool's path.
    std::string command;
    std::string expected;
  };
  const std::string pack = test::Bin("vellumine-pack");
  // The build cases spoil one thing each: the input path, the time stamp, the output folder, the
  // value of -o or the player file. The last two hand a scene to dump and a picture to info,
  // neither of which is a built document.
  const Case cases[] = {
      {pack + " build " + (dir_ / "none.json").string() + " -o " + (dir_ / "out.vsd").string(), "none.json"},
      {pack + " build " + dir_.string() + " -o " + (dir_ / "out.vsd").string(), "is a folder"},
      {"SOURCE_DATE_EPOCH=yesterday " + pack + " build " + (dir_ / "scene.json").string() + " -o " +
           (dir_ / "out.vsd").string(),
       "SOURCE_DATE_EPOCH is not a number of seconds: yesterday"},
      {pack + " build " + (dir_ / "scene.json").string() + " -o " + (dir_ / "no/such/folder/out.vsd").string(),
       "cannot write " + (dir_ / "no/such/folder/out.vsd").string() + ": No such file or directory"},
      {pack + " build " + (dir_ / "scene.json").string() + " -o", "vellumine-pack: -o needs a value"},
      {pack + " build " + (dir_ / "scene.json").string() + " --exe --player " + (dir_ / "nothing").string() +
           " -o " + (dir_ / "saver").string(),
       "--player " + (dir_ / "nothing").string() + " is not a file"},
      {pack + " dump " + (dir_ / "scene.json").string() + " -o " + (dir_ / "dumped").string(), "scene.json"},
      {pack + " info " + (dir_ / "good.png").string(), "good.png"},
  };
  for (const Case& c : cases) {
    test::CommandResult run = test::Execute(c.command);
    EXPECT_NE(run.status, 0) << c.command;
    // The standard library starts the text of its filesystem exceptions with these words, so
    // finding them means that a raw exception reached the user in place of a worded message.
    EXPECT_EQ(run.output.find("filesystem error"), std::string::npos) << c.command << "\n" << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.command << "\n" << run.output;
    // Checked after every command, so the first report names the one that left something behind.
    // Later rounds would fail as well, since the listing is not renewed.
    EXPECT_EQ(FilesInDir(), before) << c.command;
  }
}

// The document can be read and only the target is bad, so the message has to name the target and
// must not mention the document.
TEST_F(CommandErrors, ADumpIntoAFolderItCannotMakeBlamesTheFolder) {
  test::WriteAll(dir_ / "good.png", test::PngPicture());
  test::WriteText(dir_ / "scene.json", "{\"slides\": [{\"picture\": \"good.png\"}]}");
  // The build has to succeed first; otherwise the dump would fail for want of a document and the
  // test would check the wrong error.
  ASSERT_EQ(test::Execute(test::Bin("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " -o " +
                          (dir_ / "doc.vsd").string()).status, 0);
  // A plain file takes the place of the target's parent folder. Creating a folder below it fails
  // with "Not a directory" even for root, which a test based on permissions could not promise.
  test::WriteText(dir_ / "plain-file", "not a folder");
  const std::string target = (dir_ / "plain-file" / "dump").string();
  test::CommandResult run =
      test::Execute(test::Bin("vellumine-pack") + " dump " + (dir_ / "doc.vsd").string() + " -o " + target);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("vellumine-pack: cannot create the folder " + target + ": Not a directory"),
            std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("doc.vsd"), std::string::npos) << run.output;  // the document is fine
}

}  // namespace
