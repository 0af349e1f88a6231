// The maker's editing model: every command and its undo, saving and loading, the autosave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "authoring/scene_json.h"
#include "document/json.h"
#include "maker/preview_protocol.h"
#include "maker/scene_model.h"

namespace fs = std::filesystem;
using namespace vellumine;
using namespace vellumine::maker;
using Part = Target::Part;

namespace {

// Slide 0 is written in the short form, with its picture on the slide itself, and slide 1 in the
// long form, with a light object and two objects. The tests below address these entries by index
// and the helpers repeat their text, so a change here must be copied into kBeach, Harbour and the
// default music of SceneWith.
constexpr const char* kScene = R"({
  "slides": [
    {"name": "Beach", "picture": "photos/beach.png", "showTime": 12},
    {"class": "DS_SlideContainer", "name": "Harbour", "light": {"class": "DS_2D_Light", "picture": "photos/harbour.png"},
     "constructors": [{"class": "DS_FishConstructor", "name": "Koi", "count": 6}, {"class": "DS_ClockConstructor", "name": "Clock"}]}
  ],
  "musicItems": [{"name": "Song", "file": "music/song.ogg"}, {"name": "Tune", "file": "music/tune.ogg"}]
})";

// The fixture with the slides, the second slide's objects and the music replaced.
std::string SceneWith(const std::string& slides, const std::string& music = R"([{"name": "Song", "file": "music/song.ogg"}, {"name": "Tune", "file": "music/tune.ogg"}])") {
  // slides is a whole JSON array, brackets included. An empty music leaves the musicItems key out
  // instead of writing an empty list, which is how the scene must look once its last song is
  // removed.
  return R"({"slides": )" + slides + (music.empty() ? "" : R"(, "musicItems": )" + music) + "}";
}

// Must hold the same values as the first slide of kScene, because expected scenes are put together
// from it.
const std::string kBeach = R"({"name": "Beach", "picture": "photos/beach.png", "showTime": 12})";
// An empty objects drops the constructors key. extra is pasted in just before the closing brace,
// so it has to begin with its own comma, as in the transition case.
std::string Harbour(const std::string& objects = R"([{"class": "DS_FishConstructor", "name": "Koi", "count": 6}, {"class": "DS_ClockConstructor", "name": "Clock"}])",
                    const std::string& cls = "DS_SlideContainer", const std::string& extra = "") {
  // The quotes around cls belong to the neighbouring raw strings: the first ends with an opening
  // quote and the next begins with the closing one.
  return R"({"class": ")" + cls + R"(", "name": "Harbour", "light": {"class": "DS_2D_Light", "picture": "photos/harbour.png"})" +
         (objects.empty() ? "" : R"(, "constructors": )" + objects) + extra + "}";
}

// One edit and the complete scene it must give, so that a change to some other slide or song fails
// the case as well.
struct Case {
  const char* name;
  // Runs on a fresh fixture and must make exactly one undo step and one change notice.
  std::function<void(SceneModel&)> command;
  std::string expected;
};

// The text is handed over directly, so no file has to exist. The path still matters: its folder is
// the base for relative names, so /albums/summer/photos/new.png is stored as photos/new.png and
// /albums/other.png as ../other.png.
SceneModel Fixture() {
  SceneModel model;
  model.LoadText(kScene, "/albums/summer/holiday.json");
  return model;
}

// Compares parsed values, not text, so spacing and indentation don't count. Both texts are printed
// on failure because a bare false would not show which field differs.
void ExpectScene(const SceneModel& model, const std::string& expected) {
  EXPECT_TRUE(json::Equal(model.Scene(), json::Parse(expected))) << "got:\n" << model.Text() << "\nexpected:\n" << expected;
}

}  // namespace

// Each command is checked three times against a whole scene: after doing it, after undoing it and
// after redoing it.
TEST(MakerModel, EveryCommandDoesAndUndoes) {
  // An added picture takes its name from the file without the extension and gets times of 1, 10
  // and 1.
  const std::string newPlain = R"({"name": "new", "picture": "photos/new.png", "fadeInTime": 1, "showTime": 10, "fadeOutTime": 1})";
  // The photo form of the same picture: the last argument of AddPictures selects it. It has a
  // crossfade, a pan and zoom layer and times of 2, 8 and 0.
  const std::string newPhoto =
      R"({"name": "new", "transition": "crossfade", "fit": "fill", "light": {"class": "VL_PanZoomLight", "picture": "photos/new.png"}, "fadeInTime": 2, "showTime": 8, "fadeOutTime": 0})";
  // Positions count from 0, and one past the end, such as 99, appends in the order given. A move's
  // target is the place in the resulting list: MoveSlide(0, 1) turns Beach, Harbour into Harbour,
  // Beach. A Target holds the part, the slide and the item within it, so {Part::Object, 1, 1} is
  // the clock on the second slide; for music the slide number is left at 0.
  const Case cases[] = {
      {"add a picture between", [](SceneModel& m) { m.AddPictures({"/albums/summer/photos/new.png"}, 1, false); },
       SceneWith("[" + kBeach + "," + newPlain + "," + Harbour() + "]")},
      {"add photos past the end", [](SceneModel& m) { m.AddPictures({"/albums/summer/photos/new.png", "/albums/other.png"}, 99, true); },
       SceneWith("[" + kBeach + "," + Harbour() + "," + newPhoto + "," +
                 R"({"name": "other", "transition": "crossfade", "fit": "fill", "light": {"class": "VL_PanZoomLight", "picture": "../other.png"}, "fadeInTime": 2, "showTime": 8, "fadeOutTime": 0})" + "]")},
      {"move a slide", [](SceneModel& m) { m.MoveSlide(0, 1); }, SceneWith("[" + Harbour() + "," + kBeach + "]")},
      {"duplicate a slide", [](SceneModel& m) { m.DuplicateSlide(1); }, SceneWith("[" + kBeach + "," + Harbour() + "," + Harbour() + "]")},
      {"delete a slide", [](SceneModel& m) { m.DeleteSlide(0); }, SceneWith("[" + Harbour() + "]")},
      {"add an object to a slide without", [](SceneModel& m) { m.AddObject(0, json::Parse(R"({"class": "DS_FlowConstructor", "name": "Snow"})")); },
       SceneWith(R"([{"name": "Beach", "picture": "photos/beach.png", "showTime": 12, "constructors": [{"class": "DS_FlowConstructor", "name": "Snow"}]},)" + Harbour() + "]")},
      {"add an object on top", [](SceneModel& m) { m.AddObject(1, json::Parse(R"({"class": "DS_LightFX"})"), 0); },
       SceneWith("[" + kBeach + "," + Harbour(R"([{"class": "DS_LightFX"}, {"class": "DS_FishConstructor", "name": "Koi", "count": 6}, {"class": "DS_ClockConstructor", "name": "Clock"}])") + "]")},
      {"remove an object", [](SceneModel& m) { m.RemoveObject(1, 0); },
       SceneWith("[" + kBeach + "," + Harbour(R"([{"class": "DS_ClockConstructor", "name": "Clock"}])") + "]")},
      {"move an object", [](SceneModel& m) { m.MoveObject(1, 1, 0); },
       SceneWith("[" + kBeach + "," + Harbour(R"([{"class": "DS_ClockConstructor", "name": "Clock"}, {"class": "DS_FishConstructor", "name": "Koi", "count": 6}])") + "]")},
      {"set a slide's field", [](SceneModel& m) { m.SetField({Part::Slide, 0, 0}, "showTime", json::Value::MakeNumber("20")); },
       SceneWith(R"([{"name": "Beach", "picture": "photos/beach.png", "showTime": 20},)" + Harbour() + "]")},
      {"a transition makes a photo slide", [](SceneModel& m) { m.SetField({Part::Slide, 1, 0}, "transition", json::Value::MakeString(u"crossfade")); },
       SceneWith("[" + kBeach + "," + Harbour(R"([{"class": "DS_FishConstructor", "name": "Koi", "count": 6}, {"class": "DS_ClockConstructor", "name": "Clock"}])", "VL_Slide", R"(, "transition": "crossfade")") + "]")},
      {"a short form's picture stays short", [](SceneModel& m) { m.SetField({Part::Layer, 0, 0}, "picture", json::Value::MakeString(u"photos/dunes.png")); },
       SceneWith(R"([{"name": "Beach", "picture": "photos/dunes.png", "showTime": 12},)" + Harbour() + "]")},
      {"a layer of another class keeps the picture", [](SceneModel& m) { m.SetLayer(0, json::Parse(R"({"class": "VL_PanZoomLight", "zoomTo": 130})")); },
       SceneWith(R"([{"name": "Beach", "showTime": 12, "light": {"class": "VL_PanZoomLight", "zoomTo": 130, "picture": "photos/beach.png"}},)" + Harbour() + "]")},
      {"set an object's field", [](SceneModel& m) { m.SetField({Part::Object, 1, 1}, "sizePercent", json::Value::MakeNumber("150")); },
       SceneWith("[" + kBeach + "," + Harbour(R"([{"class": "DS_FishConstructor", "name": "Koi", "count": 6}, {"class": "DS_ClockConstructor", "name": "Clock", "sizePercent": 150}])") + "]")},
      {"reset an object's field", [](SceneModel& m) { m.ResetField({Part::Object, 1, 0}, "count"); },
       SceneWith("[" + kBeach + "," + Harbour(R"([{"class": "DS_FishConstructor", "name": "Koi"}, {"class": "DS_ClockConstructor", "name": "Clock"}])") + "]")},
      {"add music", [](SceneModel& m) { m.AddMusic({"/albums/summer/music/waves.flac"}); },
       SceneWith("[" + kBeach + "," + Harbour() + "]", R"([{"name": "Song", "file": "music/song.ogg"}, {"name": "Tune", "file": "music/tune.ogg"}, {"name": "waves", "file": "music/waves.flac"}])")},
      {"remove music", [](SceneModel& m) { m.RemoveMusic(0); },
       SceneWith("[" + kBeach + "," + Harbour() + "]", R"([{"name": "Tune", "file": "music/tune.ogg"}])")},
      {"move music", [](SceneModel& m) { m.MoveMusic(1, 0); },
       SceneWith("[" + kBeach + "," + Harbour() + "]", R"([{"name": "Tune", "file": "music/tune.ogg"}, {"name": "Song", "file": "music/song.ogg"}])")},
      {"rename music", [](SceneModel& m) { m.SetField({Part::Music, 0, 1}, "name", json::Value::MakeString(u"Evening")); },
       SceneWith("[" + kBeach + "," + Harbour() + "]", R"([{"name": "Song", "file": "music/song.ogg"}, {"name": "Evening", "file": "music/tune.ogg"}])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each case keeps the history at a single step, which the checks on undo and
    // redo below rely on.
    SceneModel model = Fixture();
    int heard = 0;
    // Set after the fixture has loaded, so that loading is not counted.
    model.changed = [&] { ++heard; };
    c.command(model);
    ExpectScene(model, c.expected);
    EXPECT_TRUE(model.Dirty());
    // Checked before Undo and Redo run, so just the command's own notices are counted. A command
    // built from several smaller edits must still report once.
    EXPECT_EQ(heard, 1);
    // Stops the whole test, later cases included, since the rest of the loop needs a step to undo.
    ASSERT_TRUE(model.CanUndo());
    model.Undo();
    ExpectScene(model, kScene);
    // Undoing back to the loaded scene makes the model clean again, so Dirty has to follow the
    // saved state and can't be a flag that edits merely set.
    EXPECT_FALSE(model.Dirty());
    model.Redo();
    ExpectScene(model, c.expected);
    EXPECT_TRUE(model.Dirty());
    EXPECT_FALSE(model.CanRedo());
  }
}

// An emptied list must vanish with its key, so that the scene reads as if it had never had one.
TEST(MakerModel, RemovingTheLastLeavesNoEmptyList) {
  SceneModel model = Fixture();
  model.RemoveObject(1, 0);
  // Index 0 again: the first removal moved the clock down from 1 to 0. The two music removals work
  // the same way.
  model.RemoveObject(1, 0);
  model.RemoveMusic(0);
  model.RemoveMusic(0);
  ExpectScene(model, SceneWith("[" + kBeach + "," + Harbour("") + "]", ""));
}

TEST(MakerModel, FailedCommandChangesNothing) {
  // Besides indices outside the lists, this covers removing from a slide without objects, adding
  // an object that names no class, and setting a slide's class as if it were an ordinary field.
  // Indices 2 for slides and music are exactly one past the last entry.
  const std::function<void(SceneModel&)> failing[] = {
      [](SceneModel& m) { m.MoveSlide(5, 0); },
      [](SceneModel& m) { m.DeleteSlide(2); },
      [](SceneModel& m) { m.RemoveObject(0, 0); },
      [](SceneModel& m) { m.AddObject(0, json::Parse(R"({"name": "no class"})")); },
      [](SceneModel& m) { m.SetField({Part::Object, 1, 7}, "count", json::Value::MakeNumber("1")); },
      [](SceneModel& m) { m.SetField({Part::Slide, 0, 0}, "class", json::Value::MakeString(u"VL_Slide")); },
      [](SceneModel& m) { m.MoveMusic(2, 0); },
  };
  for (const auto& command : failing) {
    SceneModel model = Fixture();
    // The kind of exception is left open; what counts is that the throw leaves the scene, the
    // history and the saved state as they were.
    EXPECT_ANY_THROW(command(model));
    ExpectScene(model, kScene);
    EXPECT_FALSE(model.CanUndo());
    EXPECT_FALSE(model.Dirty());
  }
}

TEST(MakerModel, UndoHistoryAndSavedState) {
  SceneModel model = Fixture();
  EXPECT_EQ(model.Title(), "holiday.json \u2013 Vellumine Maker");
  // A spin button's steps of one field are one step to undo; another field is a step of its own.
  model.SetField({Part::Slide, 0, 0}, "showTime", json::Value::MakeNumber("13"), true);
  // The final true lets this edit join the step before it when both set the same field, so 13 and
  // 14 become one step.
  model.SetField({Part::Slide, 0, 0}, "showTime", json::Value::MakeNumber("14"), true);
  // Also allowed to join, but the field differs, so the three calls leave two steps.
  model.SetField({Part::Slide, 0, 0}, "fadeInTime", json::Value::MakeNumber("3"), true);
  EXPECT_EQ(model.Title(), "*holiday.json \u2013 Vellumine Maker");
  model.Undo();
  // The times are fade-in, show and fade-out. The first undo takes back just the fade-in of 3; the
  // slide then has no such field and reads as the default 1.
  EXPECT_EQ(model.SlideTimes(0), (std::vector<unsigned>{1, 14, 1}));
  model.Undo();
  // The second undo goes from 14 straight to 12, without stopping at 13.
  ExpectScene(model, kScene);
  EXPECT_FALSE(model.CanUndo());
  // A new command after an undo drops what could be redone.
  model.Redo();
  model.Undo();
  // At this point there are still undone steps, so the check below would fail if the new command
  // kept them.
  model.DeleteSlide(0);
  EXPECT_FALSE(model.CanRedo());
  EXPECT_EQ(model.UndoName(), "Delete slide");

  // A model that never loaded anything is a usable empty scene and not an error.
  SceneModel untitled;
  EXPECT_EQ(untitled.Title(), "Untitled \u2013 Vellumine Maker");
  EXPECT_EQ(untitled.SlideCount(), 0u);
}

// Callers can ask for a slide, its layer or an object without knowing which form the file uses;
// what the file leaves out is filled in by the readers.
TEST(MakerModel, ReadsSlidesInBothForms) {
  SceneModel model = Fixture();
  EXPECT_EQ(model.SlideName(0), "Beach");
  EXPECT_EQ(model.SlidePicture(0), "photos/beach.png");
  EXPECT_EQ(model.SlidePicture(1), "photos/harbour.png");
  // The stored name joined to the scene's folder, as opposed to SlidePicture, which returns it as
  // written.
  EXPECT_EQ(model.SlidePictureFile(1), fs::path("/albums/summer/photos/harbour.png"));
  EXPECT_EQ(model.SlideTimes(0), (std::vector<unsigned>{1, 12, 1}));
  EXPECT_EQ(model.ClassOf({Part::Slide, 0, 0}), "DS_SlideContainer");
  // Slide 0 has no light object at all, yet its layer reports the plain class that the short form
  // implies.
  EXPECT_EQ(model.ClassOf({Part::Layer, 0, 0}), "DS_2D_Light");
  EXPECT_EQ(model.ClassOf({Part::Object, 1, 1}), "DS_ClockConstructor");
  EXPECT_EQ(model.ObjectName(1, 0), "Koi");
  EXPECT_EQ(model.MusicName(1), "Tune");
  // In the short form the picture is written on the slide but is still reached as a field of the
  // layer.
  ASSERT_NE(model.Field({Part::Layer, 0, 0}, "picture"), nullptr);
  // A field that isn't written gives null, not a default, so a caller can tell unset from set.
  EXPECT_EQ(model.Field({Part::Object, 1, 1}, "count"), nullptr);
  SceneModel photo;
  photo.LoadText(R"({"slides": [{"picture": "a.png", "fit": "fill"}]})", "/x/s.json");
  // No class is written here; the fit field alone makes it a photo slide.
  EXPECT_EQ(photo.ClassOf({Part::Slide, 0, 0}), "VL_Slide");
  // A slide without a name is called by its number counted from 1.
  EXPECT_EQ(photo.SlideName(0), "Slide 1");
  // A dumped document names its pictures by key; the file is the stored one's.
  SceneModel dumped;
  // Both pictures have the same name and differ in timeStamp only, and the stored list is in the
  // opposite order to the slides. Matching by name alone or by position would therefore give the
  // wrong file.
  dumped.LoadText(R"({"slides": [{"light": {"picture": {"name": "a.jpg", "timeStamp": 7}}},
                                 {"light": {"picture": {"name": "a.jpg", "timeStamp": 8}}}],
    "resources": {"storedImages": [{"name": "a.jpg", "timeStamp": 8, "blobs": [{"name": "a.jpg", "file": "files/a-8.jpg"}]},
                                   {"name": "a.jpg", "timeStamp": 7, "blobs": [{"name": "a.jpg", "file": "files/a-7.jpg"}]}]}})",
                  "/d/scene.json");
  EXPECT_EQ(dumped.SlidePictureFile(0), fs::path("/d/files/a-7.jpg"));
  EXPECT_EQ(dumped.SlidePictureFile(1), fs::path("/d/files/a-8.jpg"));
  // A picture given by key has no path to show, so the text is empty even though its file can be
  // found.
  EXPECT_EQ(dumped.SlidePicture(0), "");
}

TEST(MakerModel, CorruptSceneIsRefused) {
  // Nothing at all, text cut short, valid JSON whose root is a list, and a slides field that is
  // not a list: the last two parse, so the shape has to be checked too.
  for (const char* text : {"", "{\"slides\": [", "[1, 2]", "{\"slides\": 3}"}) {
    SceneModel model = Fixture();
    EXPECT_ANY_THROW(model.LoadText(text, "/x/bad.json")) << text;
    EXPECT_EQ(model.SlideCount(), 2u);  // the scene that was open stays
  }
}

TEST(MakerModel, PathsFollowTheSceneToAnotherFolder) {
  json::Value scene = json::Parse(R"({"slides": [
    {"name": "photos/x.png", "picture": "photos/a.png",
     "constructors": [{"class": "DS_FishConstructor", "texture": "/usr/share/koi.png"},
                      {"class": "DS_ButterflyConstructor", "texture": {"name": "common_res.dll", "timeStamp": 6}},
                      {"class": "DS_3D_in_2D_array_Constructor", "meshBlob": "../meshes/leaf.x"}]},
    {"light": {"picture": {"frames": ["dawn/1.jpg", "dawn/2.jpg"], "frameTime": 0.5}}},
    {"light": {"picture": {"folder": "aurora", "frameTime": 0.5}}}],
   "musicItems": [{"name": "music/a.ogg", "file": "music/a.ogg"}]})");
  // Changes the scene in place. For example, photos/a.png in summer is
  // /home/ann/summer/photos/a.png, which from saver is ../summer/photos/a.png.
  RebasePaths(scene, "/home/ann/summer", "/home/ann/saver");
  // Names that merely look like paths stay, as do absolute paths and pictures given by key. The
  // mesh keeps its text for another reason: both folders share a parent, so ../meshes/leaf.x means
  // the same file from either.
  const json::Value expected = json::Parse(R"({"slides": [
    {"name": "photos/x.png", "picture": "../summer/photos/a.png",
     "constructors": [{"class": "DS_FishConstructor", "texture": "/usr/share/koi.png"},
                      {"class": "DS_ButterflyConstructor", "texture": {"name": "common_res.dll", "timeStamp": 6}},
                      {"class": "DS_3D_in_2D_array_Constructor", "meshBlob": "../meshes/leaf.x"}]},
    {"light": {"picture": {"frames": ["../summer/dawn/1.jpg", "../summer/dawn/2.jpg"], "frameTime": 0.5}}},
    {"light": {"picture": {"folder": "../summer/aurora", "frameTime": 0.5}}}],
   "musicItems": [{"name": "music/a.ogg", "file": "../summer/music/a.ogg"}]})");
  EXPECT_TRUE(json::Equal(scene, expected)) << json::Write(scene);
}

class MakerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("maker-test-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  // The stream is a temporary, so it is closed at the end of the statement and the file is
  // complete before a test loads it.
  void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  fs::path folder_;
};

TEST_F(MakerFiles, SavedUnchangedSceneBuildsTheSameDocument) {
  // Beside the demo's files, so that its paths stay as written: pictures, a sequence, sprites,
  // a mesh, an effect, a full-screen layer, a photo slide and music, in both slide forms.
  const fs::path demo = fs::path(VELLUMINE_BINARY_DIR) / "demo";
  const std::string tag = std::to_string(getpid());
  // Both files lie in one folder, so saving has no paths to rewrite. They are outside folder_,
  // which TearDown removes, so the test deletes them itself.
  const fs::path original = demo / (".maker-test-" + tag + "-a.json"), saved = demo / (".maker-test-" + tag + "-b.json");
  Write(original, R"({"slides": [
    {"name": "Koi", "picture": "pictures/koi-pond.jpg", "showTime": 3,
     "constructors": [{"class": "DS_FishConstructor", "count": 3, "spriteSize": 50, "scaleMax": 1.10, "texture": "sprites/koi.png"},
                      {"class": "DS_WavesFX", "maskId": "{5A3E1C20-7B44-4C1D-9E2F-1A2B3C4D5E61}", "waveAngle": 30},
                      {"class": "DS_3D_in_2D_array_Constructor", "count": 4, "meshBlob": "meshes/leaf.x", "textureBlob": "sprites/leaf.png", "leafSize": 40}]},
    {"class": "VL_Slide", "transition": "crossfade", "fit": "fill",
     "light": {"class": "VL_PanZoomLight", "picture": {"folder": "pictures/aurora", "frameTimes": [0.8, 0.8, 1.2]}, "zoomTo": 1.25e2}},
    {"light": {"class": "DS_WaterRingLight", "picture": "pictures/storm-hills.jpg", "dropRate": 90}}],
   "musicItems": [{"name": "Evening song", "file": "music/evening-song.wav"}]})");
  SceneModel model;
  model.Load(original);
  model.Save(saved);
  EXPECT_FALSE(model.Dirty());
  EXPECT_EQ(model.Title(), saved.filename().string() + " \u2013 Vellumine Maker");
  // Declared outside the checks because EXPECT_NO_THROW catches a failed build and lets the test
  // go on to remove its files.
  std::vector<uint8_t> before, after;
  EXPECT_NO_THROW(before = authoring::BuildScene(original).document);
  EXPECT_NO_THROW(after = authoring::BuildScene(saved).document);
  SceneModel again;
  again.Load(saved);
  fs::remove(original);
  fs::remove(saved);
  // Two failed builds would leave two empty documents, and these would compare equal below.
  EXPECT_FALSE(before.empty());
  EXPECT_TRUE(before == after);
  EXPECT_TRUE(json::Equal(again.Scene(), model.Scene()));
}

TEST_F(MakerFiles, SaveAsRewritesPathsAndWritesAtomically) {
  fs::create_directories(folder_ / "a" / "photos");
  fs::create_directories(folder_ / "b");
  SceneModel model;
  model.LoadText(R"({"slides": [{"picture": "photos/p.png"}]})", folder_ / "a" / "s.json");
  // Makes an undo step before the scene changes folder; that step still holds the old relative
  // path.
  model.SetField({Part::Slide, 0, 0}, "showTime", json::Value::MakeNumber("5"));
  model.Save(folder_ / "b" / "t.json");
  EXPECT_EQ(model.SlidePicture(0), "../a/photos/p.png");
  // The path is tidied as text, without looking at the disk, so the picture itself need not exist.
  EXPECT_EQ(model.SlidePictureFile(0), (folder_ / "a" / "photos" / "p.png").lexically_normal());
  SceneModel read;
  read.Load(folder_ / "b" / "t.json");
  EXPECT_TRUE(json::Equal(read.Scene(), model.Scene()));
  // Undo after the move still names the same file.
  model.Undo();
  // Had the older step kept photos/p.png, it would now point into folder b, so saving elsewhere
  // must rewrite the history as well.
  EXPECT_EQ(model.SlidePicture(0), "../a/photos/p.png");
  // The undone scene lacks the showTime that was saved, so it differs from the file.
  EXPECT_TRUE(model.Dirty());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder_ / "b")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"t.json"});  // no temporary left behind
  // Saving does not create a folder that is missing; it throws.
  EXPECT_ANY_THROW(model.Save(folder_ / "missing" / "t.json"));
}

TEST_F(MakerFiles, AutosaveIsOfferedOnlyWhenItHoldsSomethingElse) {
  const fs::path scene = folder_ / "holiday.json";
  Write(scene, kScene);
  SceneModel model;
  model.Load(scene);
  EXPECT_EQ(model.AutosaveFile(), folder_ / ".holiday.autosave.json");
  // Written although nothing has changed, to show that an autosave's existence alone is no reason
  // to offer it.
  model.WriteAutosave();
  EXPECT_FALSE(SceneModel::Recoverable(model.AutosaveFile(), scene));  // the same scene
  model.DeleteSlide(0);
  model.WriteAutosave();
  ASSERT_TRUE(SceneModel::Recoverable(model.AutosaveFile(), scene));

  SceneModel next;
  next.Load(scene);
  // Recovery is an edit on top of the loaded scene: it leaves the model unsaved, and one undo
  // returns to the two slides of the file.
  next.Recover(model.AutosaveFile());
  EXPECT_EQ(next.SlideCount(), 1u);
  EXPECT_TRUE(next.Dirty());
  next.Undo();
  EXPECT_EQ(next.SlideCount(), 2u);

  // Text that breaks off partway can't be parsed; the answer must then be no rather than an
  // exception at the next start. A file that isn't there is treated alike.
  Write(model.AutosaveFile(), std::string(kScene).substr(0, 40));  // cut short by the crash
  EXPECT_FALSE(SceneModel::Recoverable(model.AutosaveFile(), scene));
  EXPECT_FALSE(SceneModel::Recoverable(folder_ / "none.json", scene));
  // An untitled scene's autosave is offered when it has slides.
  SceneModel untitled;
  untitled.SetUntitledFolder(folder_ / "untitled");
  untitled.WriteAutosave();
  // The empty path stands for a scene that was never saved. There is no file to compare with, so
  // having slides decides.
  EXPECT_FALSE(SceneModel::Recoverable(untitled.AutosaveFile(), {}));
  untitled.AddPictures({folder_ / "p.png"}, 0, true);
  untitled.WriteAutosave();
  EXPECT_TRUE(SceneModel::Recoverable(untitled.AutosaveFile(), {}));
  // Saving moves the autosave's place: the old one goes.
  untitled.Save(scene);
  EXPECT_FALSE(fs::exists(folder_ / "untitled" / "Untitled.autosave.json"));
  // The picture lies beside the scene file just saved, so its path shrinks to the bare name.
  EXPECT_EQ(untitled.SlidePicture(0), "p.png");
}

TEST(MakerPreview, ReadsThePlayersAnswers) {
  // The player counts slides from 1 and the model from 0, so 3/12 gives index 2. Quotes inside the
  // name arrive escaped and are turned back.
  const auto status = ParseSlideStatus(R"(slide 3/12 "Koi \"pond\"" 4.500 s paused)");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->index, 2u);
  EXPECT_EQ(status->count, 12u);
  EXPECT_EQ(status->name, "Koi \"pond\"");
  EXPECT_DOUBLE_EQ(status->seconds, 4.5);
  EXPECT_TRUE(status->paused);
  EXPECT_FALSE(ParseSlideStatus(R"(slide 1/2 "a" 0.000 s)")->paused);
  // In order: a slide number below 1, a name without quotes, a name never closed, no seconds,
  // another kind of answer, and extra text after the end. A line has to match completely or it
  // gives nothing.
  for (const char* bad : {"slide 0/2 \"a\" 1 s", "slide 1/2 a 1 s", "slide 1/2 \"a 1 s", "slide 1/2 \"a\" s", "error x", "slide 1/2 \"a\" 1 s!"})
    EXPECT_FALSE(ParseSlideStatus(bad)) << bad;

  const auto error = ParseBuildError(R"(error scene.json:14: field "showTime": expected number, found string)");
  // Stops here on failure, since the lines below read through the result.
  ASSERT_TRUE(error);
  EXPECT_EQ(error->file, "scene.json");
  EXPECT_EQ(error->line, 14);
  EXPECT_EQ(error->field, "showTime");
  const auto plain = ParseBuildError(R"(error unknown command "jump 3"; commands are: slide N)");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->line, 0);
  EXPECT_EQ(plain->field, "");
  EXPECT_FALSE(ParseBuildError("slide 1/2 \"a\" 1 s"));
}
