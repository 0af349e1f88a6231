// vellumine-pack check: what the player cannot draw, named with its slide and object, through
// the player's own load and build.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "document/current.h"
#include "document/json.h"
#include "document/load_observer.h"
#include "objects/fish.h"
#include "objects/ghost.h"
#include "platform/d3d9/recording_device.h"
#include "slideshow/document_load.h"
#include "tests/common/pe_fixture.h"
#include "tests/tools/tool_fixture.h"

namespace fs = std::filesystem;
using namespace vellumine;
using test::Bin;
using test::CommandResult;
using test::Execute;

namespace {

// The stored form lets a scene carry files that a build would refuse by path.
const char kBrokenScene[] = R"({
  "slides": [
    {"name": "Broken picture", "light": {"picture": {"name": "broken.png", "timeStamp": 1}}},
    {"name": "Koi", "light": {"picture": {"name": "good.png", "timeStamp": 1}}, "constructors": [
      {"class": "DS_FishConstructor", "texture": {"name": "common_res.dll", "timeStamp": 9999}},
      {"class": "DS_FishConstructor", "texture": {"name": "addon_042.dll", "timeStamp": 3}},
      {"class": "DS_FishConstructor", "texture": {"name": "gone.png", "timeStamp": 5}},
      {"class": "DS_FishConstructor", "texture": {"name": "good.png", "timeStamp": 1}}]},
    {"name": "Crystal", "light": {"picture": {"name": "good.png", "timeStamp": 1}}, "constructors": [
      {"class": "DS_ButterflyConstructor", "mesh": {"name": "bad.x", "timeStamp": 1}}]},
    {"name": "Waves", "light": {"picture": {"name": "good.png", "timeStamp": 1}}, "constructors": [
      {"class": "DS_WavesFX", "maskId": "{5A3E1C20-7B44-4C1D-9E2F-1A2B3C4D5E60}",
       "effectFile": {"name": "garbage.fx", "timeStamp": 1}}]}
  ],
  "resources": {
    "storedImages": [
      {"name": "broken.png", "timeStamp": 1, "blobs": [{"name": "broken.png", "file": "broken.png"}]},
      {"name": "good.png", "timeStamp": 1, "blobs": [{"name": "good.png", "file": "good.png"}]}],
    "storedFiles": [
      {"name": "bad.x", "timeStamp": 1, "blobs": [{"name": "bad.x", "file": "bad.x"}]},
      {"name": "garbage.fx", "timeStamp": 1, "blobs": [{"name": "garbage.fx", "file": "garbage.fx"}]}]
  }
})";

// slide, object, class, kind, use, file: the report's identity of a problem.
using Found = std::tuple<int, int, std::string, std::string, std::string, std::string>;

// A missing or non-string value gives an empty text, so a wrong report fails a comparison instead
// of crashing the test. Narrowing each unit to a char is enough for the ASCII texts used here.
std::string Text(const json::Value* value) {
  if (!value || value->kind != json::Value::Kind::String) return "";
  std::string out;
  for (char16_t c : value->text) out += char(c);
  return out;
}

// -1 stands for a missing value or one that is not a number.
int Number(const json::Value* value) {
  return value && value->kind == json::Value::Kind::Number ? std::stoi(value->number) : -1;
}

// The report's values are plain: a file's name, its module item as a number, the slide's
// layer as "layer". Here they are put together the way the text report shows them.
Found Identity(const json::Value& p) {
  // Objects count from 1, which leaves 0 free for the layer. With neither, -1 means the slide
  // itself.
  const int object = Text(p.Find("object")) == "layer" ? 0 : Number(p.Find("object"));
  std::string file = Text(p.Find("file"));
  EXPECT_EQ(file.find('"'), std::string::npos) << file;
  // A mask is named by its id, so it stays without quotes.
  if (Text(p.Find("use")) != "mask") file = "\"" + file + "\"";
  // Item 9999 of common_res.dll becomes "common_res.dll" item 9999, with the quotes around the
  // file name alone. Plain files have no item and get no suffix.
  if (Number(p.Find("item")) >= 0) file += " item " + std::to_string(Number(p.Find("item")));
  return {Number(p.Find("slide")), object, Text(p.Find("class")), Text(p.Find("kind")), Text(p.Find("use")), file};
}

// A set, so the order of the report does not matter and repeated entries fall together; tests that
// need an exact number look at the array. A missing list reads as an empty one.
std::set<Found> Problems(const json::Value& report, const char* list = "problems") {
  std::set<Found> found;
  const json::Value* problems = report.Find(list);
  if (!problems) return found;
  for (const json::Value& p : problems->array) found.insert(Identity(p));
  return found;
}

// Replaces the n-th occurrence (from 0) of a class name stored as UTF-16; returns the offset
// of its class record (the string's four header bytes before it).
size_t PatchClassName(std::vector<uint8_t>& bytes, const std::string& from, const std::string& to, int n) {
  // Low byte first, then a zero, as ASCII looks in little-endian UTF-16. Both names must have the
  // same length: the copy overwrites in place, and the length stored before the name stays as it
  // was.
  std::vector<uint8_t> wanted, replacement;
  for (char c : from) wanted.insert(wanted.end(), {uint8_t(c), 0});
  for (char c : to) replacement.insert(replacement.end(), {uint8_t(c), 0});
  auto at = bytes.begin();
  for (int i = 0;; ++i) {
    at = std::search(at, bytes.end(), wanted.begin(), wanted.end());
    // ADD_FAILURE does not leave the function, so the next line ends the loop and the caller gets
    // 0.
    if (at == bytes.end()) ADD_FAILURE() << from << " occurs fewer than " << n + 1 << " times";
    if (at == bytes.end() || i == n) break;
    // Steps past this match, or the search would find it again.
    ++at;
  }
  if (at == bytes.end()) return 0;
  std::copy(replacement.begin(), replacement.end(), at);
  return size_t(at - bytes.begin()) - 4;
}

class Check : public test::ToolTest {
 protected:
  // Runs check on a file; the JSON report parsed, the text report, and both statuses.
  struct Run {
    CommandResult text;
    CommandResult json;
    json::Value report;
  };
  // Runs the command twice, once for each form of the report. The environment is put in front as
  // shell assignments, such as "SDL_VIDEODRIVER=dummy", and holds for that command alone.
  Run CheckFile(const fs::path& file, const std::string& environment = "") {
    Run run;
    const std::string command = environment + " " + Bin("vellumine-pack") + " check " + file.string();
    // Standard output only: the player's own messages on standard error are not the report.
    run.text = Execute("{ " + command + " 2>/dev/null; }");
    run.json = Execute("{ " + command + " --json 2>/dev/null; }");
    // The form of the report must not change the verdict.
    EXPECT_EQ(run.text.status, run.json.status);
    try {
      run.report = json::Parse(run.json.output);
    } catch (const std::exception& error) {
      // The report keeps its default value after this, so the raw output is put in the message.
      ADD_FAILURE() << "not JSON: " << error.what() << "\n" << run.json.output;
    }
    return run;
  }

  // Writes the scene and its damaged files, then packs them. The build has to succeed: the damage
  // must travel inside the document for check to meet it.
  fs::path BuildBroken() {
    test::WriteAll(dir_ / "good.png", test::PngPicture());
    std::vector<uint8_t> truncated = test::PngPicture();
    truncated.resize(40);  // the signature and part of the header chunk
    test::WriteAll(dir_ / "broken.png", truncated);
    // Announces three vertices and ends after the first.
    test::WriteText(dir_ / "bad.x", "xof 0302txt 0032\nMesh {\n 3;\n 0.0; 0.0; 0.0;,\n");
    test::WriteText(dir_ / "garbage.fx", "this is not an effect {{{");
    test::WriteText(dir_ / "scene.json", kBrokenScene);
    CommandResult build = Execute(Bin("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " -o " +
                                  (dir_ / "broken.vsd").string());
    EXPECT_EQ(build.status, 0) << build.output;
    return dir_ / "broken.vsd";
  }
};

// Each of the four slides has a different kind of damage, so a problem put down to the wrong slide
// or object would show.
TEST_F(Check, NamesEachThingThatDoesNotDrawWithItsSlideAndObject) {
  Run run = CheckFile(BuildBroken());
  EXPECT_EQ(run.text.status, 1) << run.text.output;
  // The fourth fish uses good.png and must not appear. Comparing whole sets catches a false report
  // as well as a missing one.
  const std::set<Found> expected = {
      {1, 0, "DS_2D_Light", "picture-undecodable", "picture", "\"broken.png\""},
      {2, 1, "DS_FishConstructor", "module-item-missing", "picture", "\"common_res.dll\" item 9999"},
      {2, 2, "DS_FishConstructor", "module-missing", "picture", "\"addon_042.dll\" item 3"},
      {2, 3, "DS_FishConstructor", "file-missing", "picture", "\"gone.png\""},
      {3, 1, "DS_ButterflyConstructor", "mesh-unloadable", "mesh", "\"bad.x\""},
      {4, 1, "DS_WavesFX", "effect-uncompilable", "effect", "\"garbage.fx\""},
  };
  EXPECT_EQ(Problems(run.report), expected) << run.json.output;
  const json::Value* checked = run.report.Find("checked");
  ASSERT_TRUE(checked);
  EXPECT_EQ(Number(checked->Find("slides")), 4);
  // Four fish, one butterfly and one waves effect; layers are not counted as objects.
  EXPECT_EQ(Number(checked->Find("objects")), 6);
  EXPECT_TRUE(run.report.Find("complete") && run.report.Find("complete")->boolean);

  // The text says the same, one line a problem, with the decoders' reasons, then a summary.
  const std::string& text = run.text.output;
  // Six problems and the summary.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << text;
  // Most of these stop where a reason begins, because its wording comes from a decoder or depends
  // on the machine.
  for (const char* line : {
           "slide 1 \"Broken picture\" layer (DS_2D_Light): picture \"broken.png\" does not decode: ",
           "slide 2 \"Koi\" object 1 (DS_FishConstructor): picture \"common_res.dll\" item 9999 is not available: "
           "\"common_res.dll\" has no DDS item 9999\n",
           "slide 2 \"Koi\" object 2 (DS_FishConstructor): picture \"addon_042.dll\" item 3 is not available: "
           "module not found: \"addon_042.dll\" is not in ",
           "slide 2 \"Koi\" object 3 (DS_FishConstructor): picture \"gone.png\" resolves to nothing: ",
           "slide 3 \"Crystal\" object 1 (DS_ButterflyConstructor): mesh \"bad.x\" does not load: ",
           "slide 4 \"Waves\" object 1 (DS_WavesFX): effect \"garbage.fx\" does not compile: ",
           "broken.vsd: 6 problems; checked 4 slides, 6 objects, ",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // Each detail is the reason, not an empty tail.
  for (const json::Value& p : run.report.Find("problems")->array) EXPECT_GT(Text(p.Find("detail")).size(), 8u);
}

TEST_F(Check, TheDemoAndThePlayerCarryingItDrawEverything) {
  // A document on its own, and a program with a document inside: check has to accept both.
  for (const std::string& file : {std::string(VELLUMINE_BINARY_DIR) + "/demo.vsd", Bin("vellumine")}) {
    SCOPED_TRACE(file);
    Run run = CheckFile(file);
    EXPECT_EQ(run.text.status, 0) << run.text.output;
    EXPECT_TRUE(Problems(run.report).empty()) << run.json.output;
    EXPECT_NE(run.text.output.find(": everything draws; checked "), std::string::npos) << run.text.output;
    const json::Value* checked = run.report.Find("checked");
    ASSERT_TRUE(checked);
    // Every kind of file was looked at, so "everything draws" means something.
    for (const char* kind : {"slides", "objects", "pictures", "meshes", "effects"})
      EXPECT_GT(Number(checked->Find(kind)), 0) << kind;
    // Without this, a machine that has no GL context could pass while its effects went unchecked.
    EXPECT_TRUE(run.report.Find("effectsCompiled")->boolean);
  }
}

// A screensaver made on Windows: besides what does not draw, what draws otherwise than on
// Windows, where the modules were never loaded and the effects were compiled for Direct3D.
TEST_F(Check, AWindowsScreensaverSaysWhatDrawsOtherwiseThanOnWindows) {
  test::WriteAll(dir_ / "good.png", test::PngPicture());
  test::WriteText(dir_ / "compiled.fxo", std::string("\x01\x09\xff\xfe compiled for Direct3D", 24));
  // The document carries item 90 of common_res.dll but not item 89, and the water effect uses
  // both. That gives the two differences expected below: one item replaced, the other supplied.
  test::WriteText(dir_ / "scene.json", R"({"slides": [
    {"name": "Lake", "picture": "good.png", "constructors": [{"class": "DS_WaterFX"}]},
    {"name": "Fish", "picture": "good.png", "constructors": [
      {"class": "DS_FishConstructor", "texture": {"name": "addon_042.dll", "timeStamp": 3}}]}],
    "resources": {"storedFiles": [{"name": "common_res.dll", "timeStamp": 90,
      "blobs": [{"resourceId": 90, "module": "common_res.dll", "name": "", "file": "compiled.fxo"}]}]}})");
  ASSERT_EQ(Execute(Bin("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " -o " +
                    (dir_ / "lake.vsd").string()).status, 0);
  // Puts the packed document into a Windows program as a resource, in a directory of its own so
  // that the path in the message can be told from the document's.
  const fs::path saver = test::MakePeFile(dir_ / "windows", "lake", test::PeArch::Pe32, test::PeKind::Program,
                                          {{"DDS", 107, test::ReadAll(dir_ / "lake.vsd")}});
  ASSERT_FALSE(saver.empty());

  // Both variables point into the test's directory, so modules installed for the user cannot be
  // found and the advised path is known.
  Run run = CheckFile(saver, "HOME=" + dir_.string() + " XDG_DATA_HOME=" + (dir_ / "data").string());
  EXPECT_EQ(run.text.status, 1) << run.text.output;  // the missing module; the differences still draw
  EXPECT_EQ(Problems(run.report),
            (std::set<Found>{{2, 1, "DS_FishConstructor", "module-missing", "picture", "\"addon_042.dll\" item 3"}}))
      << run.json.output;
  EXPECT_TRUE(run.report.Find("windows")->boolean);
  // Differences are listed apart from problems, because these things do draw, only not as on
  // Windows.
  EXPECT_EQ(Problems(run.report, "differences"), (std::set<Found>{
                             {1, 1, "DS_WaterFX", "effect-replaced", "effect", "\"common_res.dll\" item 90"},
                             {1, 1, "DS_WaterFX", "module-item-supplied", "picture", "\"common_res.dll\" item 89"},
                         }))
      << run.json.output;
  for (const std::string& line : std::vector<std::string>{
           "slide 2 \"Fish\" object 1 (DS_FishConstructor): picture \"addon_042.dll\" item 3 is not available: "
           "module not found: \"addon_042.dll\" is not in " + (dir_ / "windows").string(),
           ". To draw it, put the module file beside the document or in " + (dir_ / "data").string() +
               "/vellumine/modules\n",
           "slide 1 \"Lake\" object 1 (DS_WaterFX): effect \"common_res.dll\" item 90 is replaced: the document's "
           "effect was compiled for Windows",
           "slide 1 \"Lake\" object 1 (DS_WaterFX): picture \"common_res.dll\" item 89 is drawn otherwise: the "
           "document does not carry this item",
           "; a Windows screensaver, 2 differences from Windows\n"})
    EXPECT_NE(run.text.output.find(line), std::string::npos) << line << "\n" << run.text.output;

  // The same document as a file of its own lists no differences.
  Run plain = CheckFile(dir_ / "lake.vsd");
  // The bytes are the same; what is gone is the Windows program around them. The list is still
  // present, but empty.
  EXPECT_FALSE(plain.report.Find("windows")->boolean);
  EXPECT_TRUE(plain.report.Find("differences")->array.empty());
}

// A JPEG cut short decodes, grey below its last rows: build warns of the file, check reports
// the picture where it is used.
TEST_F(Check, APhotoCutShortIsWarnedOfAtBuildAndReported) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 256, 24, SDL_PIXELFORMAT_RGB24);
  ASSERT_TRUE(surface);
  // A pattern that changes from pixel to pixel, so that the image data is spread over all rows and
  // a cut loses some of them.
  for (int y = 0; y < surface->h; ++y)
    for (int x = 0; x < surface->w; ++x) {
      // Rows are stepped by pitch because a surface may pad them beyond three bytes a pixel.
      uint8_t* p = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 3;
      // The casts wrap at 256. For x = 1 and y = 2 the pixel is 59, 2, 9.
      p[0] = uint8_t(x * 37 + y * 11), p[1] = uint8_t(x * y), p[2] = uint8_t(y * 3 + (x ^ y));
    }
  // SDL writes into fixed memory that cannot grow, so the buffer is made large first and trimmed
  // to the written length afterwards.
  std::vector<uint8_t> jpeg(1 << 20);
  SDL_RWops* memory = SDL_RWFromMem(jpeg.data(), int(jpeg.size()));
  ASSERT_EQ(IMG_SaveJPG_RW(surface, memory, 0, 90), 0);
  // The write position is the length of the file and has to be read before the stream is closed.
  jpeg.resize(size_t(SDL_RWtell(memory)));
  SDL_RWclose(memory);
  SDL_FreeSurface(surface);
  test::WriteAll(dir_ / "whole.jpg", jpeg);
  // Keeps 60 percent: the header and the upper rows survive, so the picture decodes in part
  // instead of failing.
  jpeg.resize(jpeg.size() * 6 / 10);
  test::WriteAll(dir_ / "cut.jpg", jpeg);
  for (const char* picture : {"whole.jpg", "cut.jpg"}) {
    SCOPED_TRACE(picture);
    const bool cut = std::string(picture) == "cut.jpg";
    test::WriteText(dir_ / "scene.json", std::string(R"({"slides": [{"name": "Harbour", "picture": ")") + picture + "\"}]}");
    // Standard error is merged in, since the warning is looked for in this output.
    CommandResult build = Execute(Bin("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " -o " +
                                  (dir_ / "photo.vsd").string() + " 2>&1");
    ASSERT_EQ(build.status, 0) << build.output;
    // For the cut file the warning must be the very first text, at position 0; for the whole file
    // it must not occur at all.
    EXPECT_EQ(build.output.find("vellumine-pack: warning: \"" + std::string(picture) + "\": the file ends early: its rows from "),
              cut ? 0u : std::string::npos)
        << build.output;
    Run run = CheckFile(dir_ / "photo.vsd");
    EXPECT_EQ(run.text.status, cut ? 1 : 0) << run.text.output;
    const std::set<Found> expected =
        cut ? std::set<Found>{{1, 0, "DS_2D_Light", "picture-incomplete", "picture", "\"cut.jpg\""}} : std::set<Found>{};
    EXPECT_EQ(Problems(run.report), expected) << run.json.output;
    if (cut) {
      EXPECT_NE(run.text.output.find("slide 1 \"Harbour\" layer (DS_2D_Light): picture \"cut.jpg\" decodes only in part: "
                                     "the file ends early: its rows from "),
                std::string::npos)
          << run.text.output;
    }
  }
}

// Without GL the effects' shaders cannot be compiled: a clean document is not called clean.
TEST_F(Check, WithoutAGlContextEffectsAreNotChecked) {
  // The dummy video driver offers no GL context. Status 3 sets this apart from both "everything
  // draws" (0) and problems found (1).
  Run demo = CheckFile(std::string(VELLUMINE_BINARY_DIR) + "/demo.vsd", "SDL_VIDEODRIVER=dummy");
  EXPECT_EQ(demo.text.status, 3) << demo.text.output;
  EXPECT_NE(demo.text.output.find("no GL context could be made, so effects were not compiled"), std::string::npos)
      << demo.text.output;
  EXPECT_FALSE(demo.report.Find("effectsCompiled")->boolean);
  // Pictures and meshes still load as the player would load them.
  Run broken = CheckFile(BuildBroken(), "SDL_VIDEODRIVER=dummy");
  // Problems that were found take precedence over the unfinished check, so the status is 1 and not
  // 3.
  EXPECT_EQ(broken.text.status, 1);
  // The same number as with GL, so the missing context hides none of this document's problems.
  EXPECT_EQ(Problems(broken.report).size(), 6u) << broken.json.output;
}

// An unknown class name stops the reading: it is named with its byte and place, and the
// report says that the rest was not checked.
TEST_F(Check, UnknownClassNamesTheirBytePositionAndPlace) {
  // The good document is packed once, and each case then damages a single class name in a copy of
  // it.
  test::WriteAll(dir_ / "good.png", test::PngPicture());
  test::WriteText(dir_ / "scene.json", R"({"slides": [
    {"name": "First", "picture": "good.png"},
    {"name": "Fish pond", "picture": "good.png",
     "constructors": [{"class": "DS_GhostConstructor"}, {"class": "DS_FishConstructor"}]}]})");
  ASSERT_EQ(Execute(Bin("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " -o " +
                    (dir_ / "good.vsd").string()).status, 0);
  const std::vector<uint8_t> good = test::ReadAll(dir_ / "good.vsd");
  // Where to damage the document and what the report must say. Occurrences count from 0, slides
  // and objects from 1.
  struct Case {
    const char* from;
    const char* to;
    int occurrence;
    int slide;
    int object;  // -1: the slide itself
    const char* slideName;
  };
  // The ghost's own record, then its fish level's (a base level's name is never looked up),
  // then the fish's record: the second "DS_FishConstructor" is the object's class.
  for (const Case& c : {Case{"DS_FishConstructor", "DS_FishConstructoX", 1, 2, 2, "Fish pond"},
                        Case{"DS_2D_Light", "DS_2D_Lamp_", 1, 2, 0, "Fish pond"},
                        Case{"DS_SlideContainer", "DS_SlideCantainer", 1, 2, -1, ""}}) {
    SCOPED_TRACE(c.to);
    std::vector<uint8_t> bytes = good;
    // The offset of the class record, which the report has to repeat as its byte.
    const size_t byte = PatchClassName(bytes, c.from, c.to, c.occurrence);
    test::WriteAll(dir_ / "patched.vsd", bytes);
    Run run = CheckFile(dir_ / "patched.vsd");
    EXPECT_EQ(run.text.status, 1);
    ASSERT_TRUE(run.report.Find("problems"));
    // Exactly one: reading stops at the unknown name, so nothing after it can be reported.
    ASSERT_EQ(run.report.Find("problems")->array.size(), 1u) << run.json.output;
    const json::Value& p = run.report.Find("problems")->array[0];
    EXPECT_EQ(Text(p.Find("kind")), "unknown-class");
    EXPECT_EQ(Text(p.Find("class")), c.to);
    EXPECT_EQ(Number(p.Find("byte")), int(byte));
    EXPECT_EQ(Number(p.Find("slide")), c.slide);
    EXPECT_EQ(Text(p.Find("object")) == "layer" ? 0 : Number(p.Find("object")), c.object);
    // When the slide's own class is unknown, its name has not been read yet, so there is none to
    // compare.
    if (c.object >= 0) {
      EXPECT_EQ(Text(p.Find("slideName")), c.slideName);
    }
    // Tells a reader of the JSON that an otherwise short list of problems is not the whole story.
    EXPECT_FALSE(run.report.Find("complete")->boolean);
    EXPECT_NE(run.text.output.find("unknown class \"" + std::string(c.to) + "\" at byte " + std::to_string(byte) +
                                   "; the rest of the document was not checked"),
              std::string::npos)
        << run.text.output;
  }
}

// A file that is no document gets the reader's reason and status 1, never a crash.
TEST_F(Check, AnUnreadableFileGetsTheReadersReason) {
  test::WriteAll(dir_ / "good.png", test::PngPicture());
  test::WriteText(dir_ / "scene.json", R"({"slides": [{"picture": "good.png"}]})");
  ASSERT_EQ(Execute(Bin("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " -o " +
                    (dir_ / "good.vsd").string()).status, 0);
  std::vector<uint8_t> bytes = test::ReadAll(dir_ / "good.vsd");
  // Half a file still begins like a document, so the reader gets well into it before it runs out.
  bytes.resize(bytes.size() / 2);
  test::WriteAll(dir_ / "half.vsd", bytes);
  test::WriteText(dir_ / "empty.vsd", "");
  test::WriteText(dir_ / "garbage.vsd", std::string(64, '\x7f'));
  struct Case {
    const char* file;
    const char* reason;
  };
  // The reasons are beginnings of the reader's messages. For the garbage file the reason is left
  // open and just the text before it is checked; none.vsd is never written, and scene.json is the
  // source of the good document.
  for (const Case& c : {Case{"half.vsd", "the document ends early at byte "}, Case{"empty.vsd", "the document is empty"},
                        Case{"garbage.vsd", ""}, Case{"none.vsd", "cannot open "},
                        Case{"scene.json", "this is a JSON scene, not a document"}}) {
    SCOPED_TRACE(c.file);
    Run run = CheckFile(dir_ / c.file);
    EXPECT_EQ(run.text.status, 1) << run.text.output;
    ASSERT_TRUE(run.report.Find("problems"));
    ASSERT_EQ(run.report.Find("problems")->array.size(), 1u) << run.json.output;
    // One kind covers all these files, so a script need not tell the reasons apart.
    EXPECT_EQ(Text(run.report.Find("problems")->array[0].Find("kind")), "unreadable");
    EXPECT_NE(run.text.output.find(std::string("document: the document cannot be read: ") + c.reason),
              std::string::npos)
        << run.text.output;
  }
}

// The hook the check is built on: the player's load and build tell an observer what they
// meet, and behave the same without one.
class Recorder : public LoadObserver {
 public:
  // Start and end are separate events, so the log shows which items lie inside which.
  void ItemStarted(DS_IOF_Item& item) override { events.push_back("start " + ToUtf8(item.StoredClassName())); }
  void ItemFinished(DS_IOF_Item& item) override { events.push_back("end " + ToUtf8(item.StoredClassName())); }
  void UnknownClass(const char* key, const ds_string& name, size_t byte) override {
    events.push_back(std::string("unknown ") + key + " " + ToUtf8(name) + " " + std::to_string(byte));
  }
  // An object of -1 means the slide's layer. Objects count from 0 here, unlike in the report.
  void Building(const DS_SlideContainer& slide, int object) override {
    events.push_back("build " + ToUtf8(slide.name.value) + " " + std::to_string(object));
  }
  // Told for each link that is looked up, also when it gives nothing.
  void Resolved(FileUse use, const FileKey& key, bool usable) override {
    events.push_back(std::string(use == FileUse::Picture ? "picture " : "other ") + ToUtf8(key.name) +
                     (usable ? " drawn" : " nothing"));
  }
  std::vector<std::string> events;
};

// One slide with three picture links: the layer and the ghost share pond.png, which is stored, and
// the fish asks for gone.png, which is not.
std::vector<uint8_t> PondDocument() {
  SceneDocument document;
  document.root = std::make_unique<DS_SlideShow_Light>();
  document.manager = std::make_unique<DS_DocResManager>();
  auto* slide = new DS_SlideContainer;
  slide->name.value = u"Pond";
  auto* light = new DS_2D_Light;
  light->picture = DS_ImageFileLink(u"pond.png", 1);
  slide->light = CountedRef<DS_2D_Light>(light);
  auto fish = std::make_unique<DS_FishConstructor>();
  fish->texture = DS_ImageFileLink(u"gone.png", 1);
  auto ghost = std::make_unique<DS_GhostConstructor>();
  ghost->texture = DS_ImageFileLink(u"pond.png", 1);
  slide->constructors.push_back(std::move(fish));
  slide->constructors.push_back(std::move(ghost));
  document.root->slides.emplace_back(slide);
  ModuleFileBlob picture;
  picture.name = u"pond.png";
  picture.data = test::PngPicture();
  // The key repeats the name and time stamp of the links.
  document.manager->storedImages.push_back({{u"pond.png", 1}, {picture}});
  return WriteSceneDocument(document);
}

TEST(LoadObserver, HearsTheItemsReadTheirBuildingAndWhatTheirLinksGave) {
  const std::vector<uint8_t> bytes = PondDocument();
  Recorder recorder;
  // Makes the recorder the current observer for as long as this object lives.
  ObservedLoad observed(&recorder);
  // The device is reference counted, so the deleter releases it instead of deleting it.
  std::unique_ptr<IDirect3DDevice9, void (*)(IDirect3DDevice9*)> device(d3d9::CreateRecordingDevice(),
                                                                         [](IDirect3DDevice9* d) { d->Release(); });
  CurrentDevice = device.get();
  {
    // The inner scope destroys the document, with what it holds on the device, before the device
    // is let go.
    SceneDocument document = LoadSceneDocument(bytes);
    // A marker between reading and building. Every picture lookup must come after it.
    recorder.events.push_back("loaded");
    document.root->slides[0]->BuildRenderObjects();
  }
  CurrentDevice = nullptr;
  // The slide ends after its layer and constructors because it contains them. pond.png appears
  // twice, once for each link that uses it.
  const std::vector<std::string> expected = {
      "start DS_SlideContainer", "start DS_2D_Light", "end DS_2D_Light", "start DS_FishConstructor",
      "end DS_FishConstructor", "start DS_GhostConstructor", "end DS_GhostConstructor", "end DS_SlideContainer",
      "loaded", "build Pond -1", "picture pond.png drawn", "build Pond 0", "picture gone.png nothing",
      "build Pond 1", "picture pond.png drawn"};
  EXPECT_EQ(recorder.events, expected);
}

TEST(LoadObserver, HearsAnUnknownClassAndTheLoadFailsTheSameWithout) {
  std::vector<uint8_t> bytes = PondDocument();
  const size_t byte = PatchClassName(bytes, "DS_GhostConstructor", "DS_GhostConstructoX", 0);
  const std::string message =
      "unknown class name \"DS_GhostConstructoX\" for \"constructors\" at byte " + std::to_string(byte);
  // Turns either outcome into a text, so that the runs with and without an observer can be
  // compared directly.
  auto read = [&] {
    try {
      ReadSceneDocument(bytes);
    } catch (const DocumentError& error) {
      return std::string(error.what());
    }
    return std::string("read");
  };
  // First without an observer, to show that the error does not depend on one.
  EXPECT_EQ(read(), message);
  Recorder recorder;
  {
    ObservedLoad observed(&recorder);
    EXPECT_EQ(read(), message);
  }
  ASSERT_FALSE(recorder.events.empty());
  // The last event, since the failed load reads nothing further. It carries the same byte as the
  // error.
  EXPECT_EQ(recorder.events.back(), "unknown constructors DS_GhostConstructoX " + std::to_string(byte));
  // Leaving the scope above must remove the observer even though the load failed, or later loads
  // would call a recorder that is gone.
  EXPECT_EQ(CurrentLoadObserver, nullptr);
}

}  // namespace
