// vellumine-pack's commands end to end: dump and build of a whole document, the player copy
// that carries a document, and where dump writes.
#include <gtest/gtest.h>

#include <set>

#include "authoring/scene_json.h"
#include "slideshow/document_load.h"
#include "document/resource_table.h"
#include "tests/document/fixtures.h"
#include "tests/tools/tool_fixture.h"
#include "tools/pack.h"

namespace fs = std::filesystem;
using namespace vellumine;
using test::Bin;
using test::CommandResult;
using test::Execute;
using test::ReadAll;

namespace {

// Runs vellumine-pack as a separate process through Execute and inspects what it leaves in dir_,
// the folder that ToolTest provides. Where a dump is built again, the result must equal the
// document it came from byte for byte, which covers every field without naming it. The library's
// own readers then look inside the results for what bytes alone do not explain, such as resource
// entries and GUIDs.
class Pack : public test::ToolTest {};

TEST_F(Pack, BuildOfADumpReproducesTheDocument) {
  SceneDocument rich = fixtures::MakeRichDocument();
  std::vector<uint8_t> bytes = WriteSceneDocument(rich);
  pack::WriteFileAtomically(dir_ / "rich.vsd", bytes, false);
  for (const char* option : {"", " --all"}) {
    SCOPED_TRACE(option);
    // Files left by the first pass would otherwise satisfy the exists checks of the second.
    fs::remove_all(dir_ / "out");
    CommandResult dump = Execute(Bin("vellumine-pack") + " dump " + (dir_ / "rich.vsd").string() + option + " -o " +
                                 (dir_ / "out").string());
    ASSERT_EQ(dump.status, 0) << dump.output;
    EXPECT_TRUE(fs::exists(dir_ / "out/files/track1.mp3"));
    EXPECT_TRUE(fs::exists(dir_ / "out/files/sea.jpg"));  // named after the last part of the stored name
    CommandResult build = Execute(Bin("vellumine-pack") + " build " + (dir_ / "out/scene.json").string() + " -o " +
                                  (dir_ / "again.vsd").string());
    ASSERT_EQ(build.status, 0) << build.output;
    // The short dump leaves out values equal to the defaults, so equal bytes also show that build
    // puts those back.
    EXPECT_EQ(ReadAll(dir_ / "again.vsd"), bytes);
  }

  // again.vsd still holds the build of the last pass, already shown equal to the rich document, so
  // the counts below are those of the fixture.
  CommandResult info = Execute(Bin("vellumine-pack") + " info " + (dir_ / "again.vsd").string());
  ASSERT_EQ(info.status, 0);
  EXPECT_NE(info.output.find("slides: 2"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("music: 3"), std::string::npos);
  EXPECT_NE(info.output.find("GUID textures: 2"), std::string::npos);
  EXPECT_NE(info.output.find("picture \"addon_001.dll\", module item 114"), std::string::npos) << info.output;
  EXPECT_EQ(info.output.find("warning"), std::string::npos) << info.output;

  // A picture's time stamp reads as a date; an unusual header earns a warning.
  rich.header = u"ZEP v 3.9";
  // The stamp counts seconds since 1970: 1767225600 is the first second of 2026 in UTC, and info
  // prints both forms.
  rich.root->slides[0]->light->picture.timeStamp = 1767225600;
  pack::WriteFileAtomically(dir_ / "odd.vsd", WriteSceneDocument(rich), false);
  info = Execute(Bin("vellumine-pack") + " info " + (dir_ / "odd.vsd").string());
  ASSERT_EQ(info.status, 0);
  EXPECT_NE(info.output.find("modified 2026-01-01 00:00:00 UTC (1767225600)"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("header: \"ZEP v 3.9\"\nwarning: the usual header is \"ZEP v 4.0.0\""), std::string::npos)
      << info.output;
}

// The copy is the player itself with its resources, the document replaced by the scene's.
// The GUIDs that new effects and lakes make for themselves come from the scene's text and
// SOURCE_DATE_EPOCH, so two builds give the same bytes; at random, they would not.
TEST_F(Pack, ABuildWithASourceDateEpochReproducesItsBytes) {
  test::WriteAll(dir_ / "good.png", test::PngPicture());
  test::WriteText(dir_ / "scene.json",
                  R"({"slides": [{"picture": "good.png", "constructors": [{"class": "DS_WaterFX"}, {"class": "DS_WaterFX"}]},
                                 {"light": {"class": "FakeLake2D", "picture": "good.png"}}]})");
  // The epoch text goes in front of the command as a shell assignment for that one run, so it
  // needs its trailing space; an empty text adds no assignment.
  auto build = [&](const std::string& epoch, const char* out) {
    CommandResult run = Execute(epoch + Bin("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " -o " +
                                (dir_ / out).string());
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and this
    // lambda returns the bytes.
    EXPECT_EQ(run.status, 0) << run.output;
    return ReadAll(dir_ / out);
  };
  const std::vector<uint8_t> first = build("SOURCE_DATE_EPOCH=7 ", "first.vsd");
  EXPECT_EQ(build("SOURCE_DATE_EPOCH=7 ", "again.vsd"), first);
  EXPECT_NE(build("", "random-1.vsd"), build("", "random-2.vsd"));
  // The two effects still hold GUIDs of their own.
  SceneDocument read = ReadSceneDocument(first);
  // With all fields asked for, maskId is written even where it equals a default.
  const std::string text = authoring::SceneToJson(read, nullptr, JsonFields::All);
  const size_t at = text.find("\"maskId\": \"{");
  ASSERT_NE(at, std::string::npos) << text;
  const size_t next = text.find("\"maskId\": \"{", at + 1);
  ASSERT_NE(next, std::string::npos) << text;
  // The label up to the brace takes 12 characters, the GUID 36, the closing brace and quote 2: 50
  // in all, so 52 characters take in the whole GUID.
  EXPECT_NE(text.substr(at, 52), text.substr(next, 52));
}

// Builds one scene twice, as an executable and as a plain document, and uses the plain one as the
// reference: for the document read out of the executable, and for the one rebuilt from the
// executable's dump. In between, the resource tables are compared entry by entry.
TEST_F(Pack, ExecutableIsThePlayerCarryingTheDocument) {
  std::string scene = std::string(VELLUMINE_SOURCE_DIR) + "/resources/sample/scene.json";
  CommandResult build = Execute(Bin("vellumine-pack") + " build " + scene + " --exe -o " + (dir_ / "saver").string());
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_EQ(fs::status(dir_ / "saver").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  CommandResult plain = Execute(Bin("vellumine-pack") + " build " + scene + " -o " + (dir_ / "plain.vsd").string());
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(ReadDocumentFile((dir_ / "saver").string()), ReadAll(dir_ / "plain.vsd"));

  // The shared module's items travel inside, so that the copy draws alone.
  auto player = ResourceTable::Open(Bin("vellumine"));
  auto module = ResourceTable::Open(Bin("common_res.dll"));
  auto saver = ResourceTable::Open((dir_ / "saver").string());
  // The three tables are dereferenced from here on, so a missing one has to end the test.
  ASSERT_TRUE(player && module && saver);
  EXPECT_TRUE(std::ranges::equal(saver->Prefix(), player->Prefix()));
  std::set<ResourceId> expected;
  for (const auto* table : {player.get(), module.get()})
    for (const auto& [id, data] : table->Entries()) {
      // Inserted before the skip below, so that the document's entry counts towards the expected
      // size. An id held by both tables counts once, but its data is compared for each, so the two
      // would have to agree.
      expected.insert(id);
      // The player's own document is replaced in the copy, so its bytes differ here; the new one
      // was compared above.
      if (id.type == kDocumentResourceType && id.id == kDocumentResourceId) continue;
      EXPECT_TRUE(std::ranges::equal(saver->Find(id.type, id.id), data)) << id.type << " " << id.id;
    }
  // The lookups show that the expected entries are there; the equal count shows that no others
  // came along.
  EXPECT_EQ(saver->Entries().size(), expected.size());

  CommandResult dump = Execute(Bin("vellumine-pack") + " dump " + (dir_ / "saver").string() + " -o " + (dir_ / "d").string());
  EXPECT_EQ(dump.status, 0) << dump.output;
  CommandResult again = Execute(Bin("vellumine-pack") + " build " + (dir_ / "d/scene.json").string() + " -o " +
                                (dir_ / "again.vsd").string());
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(ReadAll(dir_ / "again.vsd"), ReadAll(dir_ / "plain.vsd"));
}

// The player's own document is the demo scene, which a dump turns back into the same bytes.
TEST_F(Pack, ThePlayerCarriesTheDemoScene) {
  std::vector<uint8_t> document = ReadDocumentFile(Bin("vellumine"));
  SceneDocument demo = ReadSceneDocument(document);
  // An empty document would survive the round trip too, so the demo must first prove to have
  // slides, music and stored frame times that could get lost.
  EXPECT_GE(demo.root->slides.size(), 3u);
  EXPECT_FALSE(demo.root->musicItems.empty());
  EXPECT_FALSE(demo.manager->storedFrameTimes.empty());
  CommandResult dump = Execute(Bin("vellumine-pack") + " dump " + Bin("vellumine") + " -o " + (dir_ / "demo").string());
  ASSERT_EQ(dump.status, 0) << dump.output;
  CommandResult build = Execute(Bin("vellumine-pack") + " build " + (dir_ / "demo/scene.json").string() + " -o " +
                                (dir_ / "demo.vsd").string());
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_EQ(ReadAll(dir_ / "demo.vsd"), document);
}

TEST_F(Pack, DumpWritesOnlyInsideItsFolder) {
  SceneDocument document = fixtures::MakeRichDocument();
  // Three kinds of stored name: one that climbs out of the folder, one with no usable last part,
  // and one that mixes both separators. The dump keeps the last part (escape.mp3, passwd) and
  // falls back to "file" for the bare "..".
  document.root->musicItems[0]->file.name = u"../../escape.mp3";
  document.root->musicItems[1]->file.name = u"..";
  document.root->musicItems[2]->file.name = u"C:\\a\\..\\..\\b\\/etc/passwd";
  pack::WriteFileAtomically(dir_ / "doc.vsd", WriteSceneDocument(document), false);
  CommandResult dump = Execute(Bin("vellumine-pack") + " dump " + (dir_ / "doc.vsd").string() + " -o " + (dir_ / "out").string());
  ASSERT_EQ(dump.status, 0) << dump.output;
  EXPECT_TRUE(fs::exists(dir_ / "out/files/escape.mp3"));
  EXPECT_TRUE(fs::exists(dir_ / "out/files/file"));
  EXPECT_TRUE(fs::exists(dir_ / "out/files/passwd"));
  // Joined to out/files, the stored "../../escape.mp3" would land in dir_; joined to out, it would
  // land one folder higher. Both places are checked.
  EXPECT_FALSE(fs::exists(dir_ / "escape.mp3"));
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.mp3"));
}

}  // namespace
