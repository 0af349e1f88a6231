// Files that a scene names by path: how they are checked, keyed and stored.
#include <gtest/gtest.h>

#include <algorithm>

#include "slideshow/document_load.h"
#include "platform/d3dx9/xfile.h"
#include "tests/tools/tool_fixture.h"
#include "tools/pack.h"

namespace fs = std::filesystem;
using namespace vellumine;
using test::ReadAll;
using test::WriteAll;
using test::WriteText;

namespace {

// Builds through the command and reads the result back with the library, so these tests cover the
// writer and the reader together.
class Imports : public test::ToolTest {
 protected:
  // Builds dir_/scene.json with the command-line tool, without SOURCE_DATE_EPOCH.
  SceneDocument BuildScene(const std::string& scene) {
    // The scene lies directly in dir_, so relative paths in it start there. Each call overwrites
    // scene.json and out.vsd.
    WriteText(dir_ / "scene.json", scene);
    // env -u removes the variable even if the test run itself has it set, so the keys carry the
    // files' own modification times.
    test::CommandResult run = test::Execute("env -u SOURCE_DATE_EPOCH " + test::Bin("vellumine-pack") + " build " +
                                            (dir_ / "scene.json").string() + " -o " + (dir_ / "out.vsd").string());
    // An EXPECT, because GoogleTest's ASSERT macros cannot be used in a function that returns a
    // value. After a failed build the read below still runs.
    EXPECT_EQ(run.status, 0) << run.output;
    return ReadSceneDocument(ReadAll(dir_ / "out.vsd"));
  }
};

// Five formats go in and must come out byte for byte, so pictures are not encoded again on the
// way.
TEST_F(Imports, PicturesOfEveryFormatAreStoredAsTheirOwnBytesUnderThePathAndTime) {
  // The order matters: entry i here is also slide i and stored image i in the checks below.
  const std::pair<const char*, std::vector<uint8_t>> pictures[] = {
      {"pictures/a.png", test::PngPicture()}, {"pictures/b.bmp", test::BmpPicture()},
      {"pictures/c.tga", test::TgaPicture()}, {"pictures/d.gif", test::GifPicture()},
      {"pictures/e.jpg", test::JpegPicture()},
  };
  std::string slides;
  int64_t stamp = 1600000000;
  for (const auto& [path, bytes] : pictures) {
    // Two empty vectors would compare as equal later and prove nothing, so empty test data stops
    // the test here.
    ASSERT_FALSE(bytes.empty()) << path;
    WriteAll(dir_ / path, bytes);
    // Set after writing, since writing renews the time. Each file gets its own second, from
    // 1600000000 for a.png to 1600000004 for e.jpg, so a stamp taken from the wrong file would
    // show.
    test::SetModificationTime(dir_ / path, stamp++);
    // The comma goes in front of every slide but the first, because JSON allows none after the
    // last.
    slides += std::string(slides.empty() ? "" : ",") + "{\"picture\": \"" + path + "\", \"showTime\": 4}";
  }
  // The same picture twice is stored once.
  SceneDocument document = BuildScene("{\"slides\": [" + slides + ", {\"picture\": \"pictures/a.png\"}]}");

  auto& images = document.manager->storedImages;
  // Both sizes are ASSERTs because the loop indexes the lists: six slides, but five images, as
  // a.png is used twice.
  ASSERT_EQ(images.size(), 5u);
  ASSERT_EQ(document.root->slides.size(), 6u);
  for (size_t i = 0; i < 5; ++i) {
    const auto& [path, bytes] = pictures[i];
    SCOPED_TRACE(path);
    // The key is the path as the scene writes it plus the file's time, for example pictures/c.tga
    // with 1600000002.
    EXPECT_EQ(images[i].key, (FileKey{FromUtf8(path), int64_t(1600000000 + i)}));
    ASSERT_EQ(images[i].blobs.size(), 1u);
    EXPECT_EQ(images[i].blobs[0].data, bytes);
    EXPECT_EQ(images[i].blobs[0].name, FromUtf8(path));
    EXPECT_EQ(images[i].blobs[0].resourceId, 0);
    auto& slide = *document.root->slides[i];
    EXPECT_EQ(slide.showTime.value, 4u);
    ASSERT_TRUE(slide.light);
    EXPECT_EQ(slide.light->StoredClassName(), std::u16string(u"DS_2D_Light"));
    // The slide's link and the stored image must agree on the key, name and stamp alike.
    EXPECT_EQ(slide.light->picture.Key(), images[i].key);
  }
  // The sixth slide names a.png again and must lead to the first stored image.
  EXPECT_EQ(document.root->slides[5]->light->picture.Key(), images[0].key);
  EXPECT_TRUE(document.manager->storedFrameTimes.empty());  // single pictures have no frame times
}

// The relative, absolute and dotted paths to one file inside the scene's folder must end in the
// same key. A file outside that folder keeps its bare name.
TEST_F(Imports, AFileNamedTwoWaysIsStoredOnceAndOutsideFilesOnlyByTheirName) {
  // Beside the scene's folder and not in it, with folder names that the search at the end can look
  // for.
  const fs::path outside = dir_ / "elsewhere" / "home" / "holiday.png";
  // Different colours give the two files different content, so they cannot count as one picture by
  // their bytes.
  WriteAll(dir_ / "scene" / "pictures" / "a.png", test::PngPicture(0xFF112233));
  WriteAll(outside, test::PngPicture(0xFF445566));
  const std::string absoluteInside = (dir_ / "scene" / "pictures" / "a.png").string();
  // The scene starts with a byte-order mark, as some editors write it.
  WriteText(dir_ / "scene" / "scene.json",
            "\xEF\xBB\xBF{\"slides\": [{\"picture\": \"pictures/a.png\"}, {\"picture\": \"" + absoluteInside +
                "\"}, {\"picture\": \"./pictures/../pictures/a.png\"}, {\"picture\": \"" + outside.string() + "\"}]}");
  // BuildScene does not fit here: it would put the scene into dir_ itself, and then "elsewhere"
  // would lie inside the scene's folder. The fixed stamp gives both keys the time 3.
  test::CommandResult run = test::Execute("SOURCE_DATE_EPOCH=3 " + test::Bin("vellumine-pack") + " build " +
                                          (dir_ / "scene" / "scene.json").string() + " -o " + (dir_ / "out.vsd").string());
  ASSERT_EQ(run.status, 0) << run.output;
  SceneDocument document = ReadSceneDocument(ReadAll(dir_ / "out.vsd"));
  auto& images = document.manager->storedImages;
  // Four slides, two images: three of the paths lead to a.png.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].key, (FileKey{u"pictures/a.png", 3}));
  EXPECT_EQ(images[1].key, (FileKey{u"holiday.png", 3}));
  EXPECT_EQ(images[1].blobs[0].name, u"holiday.png");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(document.root->slides[i]->light->picture.Key(), images[0].key);
  EXPECT_EQ(document.root->slides[3]->light->picture.Key(), images[1].key);
  // Nothing of the author's folders is in the document.
  const std::vector<uint8_t> bytes = ReadAll(dir_ / "out.vsd");
  // Turned into UTF-16 before the search, so the check covers the path in that form only.
  const std::u16string home = FromUtf8((dir_ / "elsewhere").string());
  const auto* text = reinterpret_cast<const uint8_t*>(home.data());
  // The search runs over bytes and a UTF-16 unit has two, hence the doubled length. Getting end()
  // back means that the path was not found.
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), text, text + home.size() * 2), bytes.end());
}

TEST_F(Imports, DumpKeepsNonAsciiFileNames) {
  WriteAll(dir_ / "Sonnenaufgang über dem Fjord.png", test::PngPicture());
  SceneDocument document = BuildScene("{\"slides\": [{\"picture\": \"Sonnenaufgang über dem Fjord.png\"}]}");
  // Dumps the out.vsd that BuildScene has just left in dir_.
  test::CommandResult run = test::Execute(test::Bin("vellumine-pack") + " dump " + (dir_ / "out.vsd").string() +
                                          " -o " + (dir_ / "dumped").string());
  ASSERT_EQ(run.status, 0) << run.output;
  // Blanks become '_' so that the file is easy to name in a shell; the letters stay.
  EXPECT_TRUE(fs::exists(dir_ / "dumped" / "files" / "Sonnenaufgang_über_dem_Fjord.png"));
}

// Covers the ways to give a sequence: a list with one time per frame, a folder with one time for
// all, and the same folder again under a name of its own.
TEST_F(Imports, SequencesFromAListOrAFolderKeepTheirFramesInOrderWithTheirTimes) {
  // The scene lists two.png before one.png, against the alphabet, so sorting the list by mistake
  // would show.
  WriteAll(dir_ / "list/one.png", test::PngPicture(0xFF111111));
  WriteAll(dir_ / "list/two.png", test::PngPicture(0xFF222222));
  // Written out of order and with mixed extensions, so the expected order 1, 2, 3 can come only
  // from sorting by file name.
  WriteAll(dir_ / "dawn/frame-2.png", test::PngPicture(0xFF333333));
  WriteAll(dir_ / "dawn/frame-1.bmp", test::BmpPicture());
  WriteAll(dir_ / "dawn/frame-3.jpg", test::JpegPicture());
  WriteText(dir_ / "dawn/notes.txt", "not a frame");
  SceneDocument document = BuildScene(R"({"slides": [
    {"light": {"picture": {"frames": ["list/two.png", "list/one.png"], "frameTimes": [0.25, 0.5]}}},
    {"light": {"picture": {"folder": "dawn", "frameTime": 0.07}}},
    {"light": {"picture": {"folder": "dawn/", "frameTime": 0.07, "name": "dawn again"}}}
  ]})");

  auto& images = document.manager->storedImages;
  auto& times = document.manager->storedFrameTimes;
  // Images and frame times run in parallel, one entry per sequence, and the checks below index
  // both with the same number.
  ASSERT_EQ(images.size(), 3u);
  ASSERT_EQ(times.size(), 3u);
  // A list is keyed by its first frame, a folder by its name, or by the "name" given.
  EXPECT_EQ(images[0].key.name, u"list/two.png");
  EXPECT_EQ(images[1].key.name, u"dawn");
  EXPECT_EQ(images[2].key.name, u"dawn again");
  for (int i = 0; i < 3; ++i) {
    // The shared key is what ties a sequence's times to its frames.
    EXPECT_EQ(times[i].key, images[i].key);
    EXPECT_EQ(document.root->slides[i]->light->picture.Key(), images[i].key);
  }
  ASSERT_EQ(images[0].blobs.size(), 2u);
  // The colour given to two.png, which proves that the first frame's bytes moved along with its
  // place in the list.
  EXPECT_EQ(images[0].blobs[0].data, test::PngPicture(0xFF222222));
  EXPECT_EQ(images[0].blobs[1].name, u"list/one.png");
  EXPECT_EQ(times[0].times, (std::vector<float>{0.25f, 0.5f}));

  ASSERT_EQ(images[1].blobs.size(), 3u);  // the text file is not a frame; frames by file name
  EXPECT_EQ(images[1].blobs[0].name, u"dawn/frame-1.bmp");
  EXPECT_EQ(images[1].blobs[1].name, u"dawn/frame-2.png");
  EXPECT_EQ(images[1].blobs[2].data, test::JpegPicture());
  // The single frameTime is spread over the frames: three files give three times of 0.07.
  EXPECT_EQ(times[1].times, (std::vector<float>(3, 0.07f)));
  // The third slide wrote "dawn/" with a slash at the end, and the frame's name must not get a
  // second one from it.
  EXPECT_EQ(images[2].blobs[0].name, u"dawn/frame-1.bmp");
}

TEST_F(Imports, MusicOfEachTypeIsStoredAsItsBytesUnderThePath) {
  // Apart from the WAV these are only the first bytes of a file, enough to be recognised but not
  // to be played. The import therefore must not need a whole song.
  const std::pair<const char*, std::vector<uint8_t>> songs[] = {
      {"music/a.wav", test::WavSound()},
      {"music/b.ogg", {'O', 'g', 'g', 'S', 0, 2, 0, 0}},
      {"music/c.flac", {'f', 'L', 'a', 'C', 0, 0, 0, 34}},
      {"music/d.mp3", {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0}},
      {"music/e.mp3", {0xFF, 0xFB, 0x90, 0x64, 0, 0}},  // a bare frame header
  };
  std::string items;
  for (const auto& [path, bytes] : songs) {
    WriteAll(dir_ / path, bytes);
    // All items share the name "Song", so titles may repeat; the path is what tells the files
    // apart.
    items += std::string(items.empty() ? "" : ",") + "{\"name\": \"Song\", \"file\": \"" + path + "\"}";
  }
  SceneDocument document = BuildScene("{\"musicItems\": [" + items + "]}");
  ASSERT_EQ(document.root->musicItems.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(document.root->musicItems[i]->file.name, FromUtf8(songs[i].first));
    // A song's bytes sit in its own music item, unlike pictures, which the manager's list holds.
    EXPECT_EQ(document.root->musicItems[i]->file.data, songs[i].second);
    EXPECT_EQ(document.root->musicItems[i]->name, u"Song");
  }
  // A picture's bytes match no music type, and the answer for that is an empty string.
  EXPECT_EQ(authoring::SniffMusicType(test::PngPicture()), "");
}

// The probe class of probe_class.cpp carries a mesh and an effect link.
TEST_F(Imports, MeshesAreStoredAsXFilesAndOtherLinkedFilesAsTheyAre) {
  // This test loads the scene in its own process, so the variable has to be cleared here and not
  // with env -u on a command line.
  test::ScopedEnvironment noEpoch("SOURCE_DATE_EPOCH", nullptr);
  // A complete text mesh of one triangle. It is already in the .x format, so it must be stored
  // unchanged.
  const std::string crystal =
      "xof 0303txt 0032\nMesh {\n 3;\n 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n 1;\n 3;0,1,2;;\n}\n";
  WriteText(dir_ / "models/tri.obj", test::ObjTriangle());
  WriteText(dir_ / "models/crystal.x", crystal);
  WriteText(dir_ / "fx/glow.fx", "technique glow {}");
  // Set after the file is written, and checked at the end as the stamp in the file's key.
  test::SetModificationTime(dir_ / "models/crystal.x", 1555555555);
  WriteText(dir_ / "scene.json", R"({"slides": [{"light": {}, "constructors": [
    {"class": "ProbeConstructor", "mesh": "models/tri.obj", "effect": "fx/glow.fx"},
    {"class": "ProbeConstructor", "mesh": "models/crystal.x"}
  ]}]})");
  SceneDocument document = authoring::LoadSceneFile(dir_ / "scene.json");

  auto& files = document.manager->storedFiles;
  // Meshes and effects share one list, in the order in which the scene first names them: both
  // links of the first constructor, then the mesh of the second.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].key.name, u"models/tri.obj");
  EXPECT_EQ(files[1].key.name, u"fx/glow.fx");
  EXPECT_EQ(files[2].key.name, u"models/crystal.x");
  // at() throws if there is no blob, where an index would be undefined behaviour.
  const auto& converted = files[0].blobs.at(0).data;
  // Converted as the exporter writes it, template declarations included.
  EXPECT_NE(std::string(converted.begin(), converted.end()).find("template Mesh {"), std::string::npos);
  d3dx::MeshData mesh;
  std::string error;
  // The converted bytes are read back with the .x loader, so the check rests on the geometry, 4
  // vertices and 2 faces, and not on the exact text.
  ASSERT_TRUE(d3dx::LoadXFile(converted.data(), converted.size(), mesh, &error)) << error;
  EXPECT_EQ(mesh.VertexCount(), 4u);
  EXPECT_EQ(mesh.FaceCount(), 2u);
  EXPECT_EQ(files[1].blobs.at(0).data, ReadAll(dir_ / "fx/glow.fx"));
  EXPECT_EQ(files[2].blobs.at(0).data, ReadAll(dir_ / "models/crystal.x"));
  EXPECT_EQ(files[2].key.timeStamp, 1555555555);
}

// Two copies of a scene folder whose files have other modification times build to the same
// bytes when SOURCE_DATE_EPOCH is set, and to other bytes when it is not.
TEST_F(Imports, SourceDateEpochMakesBuildsFromTwoCopiesIdentical) {
  fs::path a = dir_ / "a", b = dir_ / "b";
  WriteAll(a / "pictures/sea.png", test::PngPicture());
  WriteAll(a / "frames/1.png", test::PngPicture(0xFF010203));
  WriteAll(a / "frames/2.png", test::PngPicture(0xFF040506));
  WriteAll(a / "music/song.wav", test::WavSound());
  WriteText(a / "scene.json", R"({"slides": [
    {"picture": "pictures/sea.png"},
    {"picture": {"folder": "frames", "frameTime": 0.1}}],
  "musicItems": [{"file": "music/song.wav"}]})");
  // Copied before the times are set, so that both folders get their stamps in the same loop
  // afterwards.
  fs::copy(a, b, fs::copy_options::recursive);
  // The folder "frames" is listed too, since a sequence made from a folder takes the folder's own
  // time. Its files were written earlier, so nothing changes that time again before the build.
  for (const char* path : {"pictures/sea.png", "frames", "frames/1.png", "music/song.wav"}) {
    test::SetModificationTime(a / path, 1500000000);
    test::SetModificationTime(b / path, 1600000000);
  }
  // Returns the bytes by value, because the second round of builds overwrites the same out.vsd
  // files.
  auto build = [&](const fs::path& folder, const std::string& environment) {
    test::CommandResult run = test::Execute(environment + " " + test::Bin("vellumine-pack") + " build " +
                                            (folder / "scene.json").string() + " -o " + (folder / "out.vsd").string());
    EXPECT_EQ(run.status, 0) << run.output;
    return ReadAll(folder / "out.vsd");
  };
  std::vector<uint8_t> fromA = build(a, "SOURCE_DATE_EPOCH=1234567890");
  // The copies differ in their location and their times, so equal bytes show that neither gets
  // into the document.
  EXPECT_EQ(build(b, "SOURCE_DATE_EPOCH=1234567890"), fromA);
  SceneDocument document = ReadSceneDocument(fromA);
  EXPECT_EQ(document.root->slides[0]->light->picture.timeStamp, 1234567890);
  // The second image is the folder sequence, so the variable replaces a folder's time just as it
  // does a file's.
  EXPECT_EQ(document.manager->storedImages.at(1).key.timeStamp, 1234567890);

  std::vector<uint8_t> plainA = build(a, "env -u SOURCE_DATE_EPOCH");
  // The counter-check: without the variable the stamps 1500000000 and 1600000000 must make the
  // results differ, or the equality above would prove little.
  EXPECT_NE(build(b, "env -u SOURCE_DATE_EPOCH"), plainA);
  SceneDocument stamped = ReadSceneDocument(plainA);
  EXPECT_EQ(stamped.root->slides[0]->light->picture.timeStamp, 1500000000);  // the file's own time
  EXPECT_EQ(stamped.manager->storedImages.at(1).key.timeStamp, 1500000000);  // the folder's
}

}  // namespace
