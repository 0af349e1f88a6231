/*
 * Checks how file links build and order their keys, a name plus a signed 64-bit stamp. The stamp
 * comes from a number given with the name, from the modification time of the file at a path, from
 * a blob's resource id, or from a process-wide counter when the blob has no id. Cases that need
 * real files run in a temporary directory fixture. The image link cases follow a key through its
 * undo controller: NotifyChanged makes the controller capture it, and Undo or Redo writes a key
 * back and tells the other controllers. Links hold controllers by plain pointer, so declaration
 * order decides which side dies first.
 */
#include "document/file_link.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <list>
#include <string>
#include <vector>

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// ---------------------------------------------------------------------------------------------
// FileKey

// Strictly increasing. Names compare by UTF-16 code unit: upper case before lower case, and a
// surrogate (0xD83D) before U+FFFD although its code point is higher.
const std::vector<FileKey> kOrderedKeys = {
    {u"", kMin},
    {u"", 0},
    {u"Common_res.dll", 5},
    {u"addon_001.dll", 7},
    {u"common_res.dll", kMin},
    {u"common_res.dll", -1},
    {u"common_res.dll", 0},
    {u"common_res.dll", 4},
    {u"common_res.dll", 5},
    {u"common_res.dll", 6},
    {u"common_res.dll", kMax},
    {u"common_res.dllx", kMin},
    {u"z", 0},
    {u"\u00e9", 0},
    {u"\U0001F600", 0},
    {u"\uFFFD", 0},
};

// Compares the table with itself in both directions, so each pair is also tried swapped and each
// key against itself. Position in the table is the expected order, which means a new key must be
// inserted at its sorted place.
TEST(FileKeyTest, OrdersByNameThenSignedTimeStamp) {
  for (size_t i = 0; i < kOrderedKeys.size(); ++i) {
    for (size_t j = 0; j < kOrderedKeys.size(); ++j) {
      const FileKey& a = kOrderedKeys[i];
      const FileKey& b = kOrderedKeys[j];
      EXPECT_EQ(a < b, i < j) << i << " vs " << j;
      EXPECT_EQ(a == b, i == j) << i << " vs " << j;
      EXPECT_EQ(a > b, i > j) << i << " vs " << j;
    }
  }
}

TEST(FileKeyTest, ModuleLinkHasTheModuleKey) {
  const DS_FileLink3 link(u"common_res.dll", 5);
  EXPECT_EQ(link.Key(), (FileKey{u"common_res.dll", 5}));
  EXPECT_LT((FileKey{u"common_res.dll", 4}), link.Key());
  EXPECT_LT(link.Key(), (FileKey{u"common_res.dll", 6}));
  // The name decides before the stamp: even the largest stamp under addon_002.dll sorts below
  // common_res.dll with stamp 5.
  EXPECT_LT((FileKey{u"addon_002.dll", kMax}), link.Key());

  // A negative resource identifier is sign-extended.
  const int32_t id = -2;
  const DS_FileLink3 negative(u"addon_001.dll", id);
  EXPECT_EQ(negative.timeStamp, -2);
}

// ---------------------------------------------------------------------------------------------
// Constructors

TEST(FileLinkTest, DefaultAndCopy) {
  const DS_FileLink3 none;
  EXPECT_EQ(none.Key(), (FileKey{u"", 0}));

  DS_FileLink3 original(u"pics/lake.jpg", 1234);
  struct Nop : MediaControl {
    void OnChanged(MediaControl*) override {}
  } watcher;
  // The attached watcher gives the original a non-empty list, so the empty list of the copy shows
  // that controllers are not carried over.
  original.AttachControl(&watcher);
  const DS_FileLink3 copy(original);
  EXPECT_EQ(copy.Key(), original.Key());
  EXPECT_TRUE(copy.controllers.empty());
  // The watcher is declared after the link and therefore destroyed before it. Detaching it here
  // keeps the link from being destroyed with a dead pointer in its list.
  original.DetachControl(&watcher);
}

class PathLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name go into the directory name, so test processes running side by side
    // do not touch one another's files.
    dir = std::filesystem::temp_directory_path() /
          ("vellumine_file_link_" + std::to_string(::getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Creates a file with the given modification time (seconds since 1970).
  std::string MakeFile(const std::string& leaf, int64_t mtime) {
    const std::string path = (dir / leaf).string();
    // The stream is a temporary that closes at the end of this statement. The bytes are thus
    // written before the time is set; a later flush would replace the chosen modification time.
    std::ofstream(path) << "bytes";
    const struct timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    // A fatal ASSERT cannot be used here because the function returns a value, so a failure is
    // recorded and the path is still returned.
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }

  std::filesystem::path dir;
};

TEST_F(PathLinkTest, KeyedByModificationTimeOrZero) {
  struct Case {
    std::string leaf;
    int64_t mtime;
  };
  // The times include one day before 1970 (-86400), which must stay negative, and 0, which is also
  // the stamp expected for a path with no file. One name holds a non-ASCII letter in UTF-8 to
  // exercise the conversion to UTF-16.
  for (const Case& c : {Case{"lake.jpg", 1234567890}, Case{"bild_\xC3\xA4.png", 1700000000},
                        Case{"old.bmp", -86400}, Case{"epoch.png", 0}}) {
    const std::string path = MakeFile(c.leaf, c.mtime);
    const ds_string name = vellumine::FromUtf8(path);
    const DS_FileLink3 link(name);
    EXPECT_EQ(link.name, name) << c.leaf;
    EXPECT_EQ(link.timeStamp, c.mtime) << c.leaf;
  }

  const ds_string missing = vellumine::FromUtf8((dir / "missing.jpg").string());
  const DS_FileLink3 link(missing);
  EXPECT_EQ(link.Key(), (FileKey{missing, 0}));
  EXPECT_EQ(DS_FileLink3(ds_string()).Key(), (FileKey{u"", 0}));
}

TEST(FileLinkTest, BlobWithResourceIdTakesTheModuleKey) {
  ModuleFileBlob blob;
  blob.name = u"C:\\pics\\ignored.dds";
  blob.data = {1, 2, 3};
  blob.moduleName = u"common_res.dll";
  blob.resourceId = 5;
  EXPECT_EQ(DS_FileLink3(blob).Key(), (FileKey{u"common_res.dll", 5}));

  // A negative id still selects the module key, so the sign cannot serve as the mark for "no
  // resource id".
  blob.resourceId = -7;
  EXPECT_EQ(DS_FileLink3(blob).Key(), (FileKey{u"common_res.dll", -7}));
}

// Compares stamps relative to the first one, because earlier tests in the same process may already
// have advanced the counter. The same blob used three times gives three different keys.
TEST(FileLinkTest, InlineBlobsGetConsecutiveStamps) {
  ModuleFileBlob blob;
  blob.name = u"flower.png";
  blob.moduleName = u"common_res.dll";  // not used without a resource id
  const DS_FileLink3 first(blob);
  const DS_FileLink3 second(blob);
  const DS_FileLink3 third(blob);
  EXPECT_EQ(first.name, u"flower.png");
  EXPECT_EQ(second.timeStamp, first.timeStamp + 1);
  EXPECT_EQ(third.timeStamp, first.timeStamp + 2);
  EXPECT_NE(first.Key(), second.Key());
}

// The process-wide counter starts at 0: checked in a fresh process, where no other test has
// drawn from it.
TEST(FileLinkDeathTest, InlineStampsStartAtZeroInAFreshProcess) {
  // The threadsafe style runs the test binary again for the child instead of carrying on from a
  // fork, which would inherit a counter that other tests had moved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ModuleFileBlob blob;
  blob.name = u"a.png";
  // The result travels back as the exit code, since a failed expectation inside the child would
  // not be recorded in the parent.
  EXPECT_EXIT(
      {
        const DS_FileLink3 first(blob);
        const DS_FileLink3 second(blob);
        std::exit(first.timeStamp == 0 && second.timeStamp == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(FileLinkTest, SubclassesKeepTheConstructors) {
  const DS_MeshFile mesh(u"common_res.dll", 301);
  const DS_HLSLEffectFile effect(u"addon_001.dll", 12);
  const DS_ImageFileLink image(u"lake.jpg", 99);
  EXPECT_EQ(mesh.Key(), (FileKey{u"common_res.dll", 301}));
  EXPECT_EQ(effect.Key(), (FileKey{u"addon_001.dll", 12}));
  EXPECT_EQ(image.Key(), (FileKey{u"lake.jpg", 99}));
  EXPECT_EQ(DS_MeshFile().Key(), (FileKey{}));
}

// ---------------------------------------------------------------------------------------------
// DS_ImageFileLink and its undo controller

class Recorder : public MediaControl {
 public:
  void OnChanged(MediaControl* source) override { sources.push_back(source); }
  std::vector<MediaControl*> sources;
};

TEST(ImageLinkTest, CarriesAnUndoControllerThatFollowsTheKey) {
  DS_ImageFileLink link(u"a.png", 1);
  ASSERT_EQ(link.controllers, std::vector<MediaControl*>{&link.undo});
  EXPECT_EQ(link.undo.link, &link);
  EXPECT_EQ(link.undo.captured, (FileKey{u"a.png", 1}));

  // Writing the field directly informs nobody. The captured key follows after NotifyChanged, where
  // a null source means that no controller is skipped.
  link.timeStamp = 2;
  link.NotifyChanged(nullptr);
  EXPECT_EQ(link.undo.captured, (FileKey{u"a.png", 2}));

  DS_ImageFileLink copy(link);
  EXPECT_EQ(copy.Key(), link.Key());
  // The copy must list its own undo controller. A pointer taken over from the source would dangle
  // once the source was gone.
  EXPECT_EQ(copy.controllers, std::vector<MediaControl*>{&copy.undo});
  EXPECT_EQ(copy.undo.link, &copy);

  DS_ImageFileLink assigned;
  assigned = link;
  EXPECT_EQ(assigned.undo.captured, link.Key());
  EXPECT_EQ(assigned.controllers, std::vector<MediaControl*>{&assigned.undo});
}

TEST(ImageLinkTest, UndoRestoresTheKeyAndAlwaysNotifiesTheOthers) {
  // Declared before the link so that it outlives it; the link still has the recorder in its list
  // when it is destroyed.
  Recorder recorder;
  DS_ImageFileLink link(u"a.png", 1);
  link.AttachControl(&recorder);

  link.undo.PushHistory();  // [a.png 1]
  link.name = u"b.png";
  link.timeStamp = 2;
  link.NotifyChanged(nullptr);
  // Drops the notification caused by the edit above, so the counts below cover the undo and redo
  // steps alone.
  recorder.sources.clear();

  link.undo.Undo();
  EXPECT_EQ(link.Key(), (FileKey{u"a.png", 1}));
  // The key that was current before the undo, b.png with stamp 2, is now in the history, which is
  // what lets Redo bring it back.
  EXPECT_EQ(link.undo.history, (std::list<FileKey>{{u"b.png", 2}}));
  link.undo.Undo();  // nothing older
  link.undo.Redo();
  EXPECT_EQ(link.Key(), (FileKey{u"b.png", 2}));
  // Two entries for three calls: the Undo with nothing older sent no notification. The source in
  // both is the undo controller.
  EXPECT_EQ(recorder.sources, (std::vector<MediaControl*>{&link.undo, &link.undo}));

  // The same key restored still tells everyone.
  link.undo.PushHistory();
  // The pushed key equals the current one, so the key does not change, yet the recorder receives a
  // third notification.
  link.undo.Undo();
  EXPECT_EQ(link.Key(), (FileKey{u"b.png", 2}));
  EXPECT_EQ(recorder.sources.size(), 3u);
}

TEST(ImageLinkTest, EditWithoutAChosenFileChangesNothing) {
  Recorder recorder;
  DS_ImageFileLink link(u"a.png", 1);
  link.AttachControl(&recorder);
  MediaParam& asParameter = link;
  // With no file chosen the key stays as it was and listeners hear nothing, so they do not reload
  // for a cancelled edit.
  asParameter.Edit(nullptr);
  EXPECT_EQ(link.Key(), (FileKey{u"a.png", 1}));
  EXPECT_TRUE(recorder.sources.empty());
}

TEST(ImageLinkTest, LinkDyingBeforeABoundCallbackDetachesIt) {
  struct Item {
    void Reload() { ++reloads; }
    int reloads = 0;
  } item;
  // Lives outside the inner block, so the link dies first and the bound controller can still be
  // inspected afterwards.
  ControlSet<Item> set(&item);
  DS_FunLightCtrl2<Item>* bound = nullptr;
  {
    DS_ImageFileLink link(u"a.png", 1);
    bound = BindNotify(link, set, &Item::Reload);
    link.NotifyChanged(nullptr);
  }
  EXPECT_EQ(item.reloads, 1);
  // The link's destruction cleared the controller's back pointer, so nothing still refers to the
  // dead link.
  EXPECT_EQ(bound->parameter, nullptr);
}

}  // namespace
