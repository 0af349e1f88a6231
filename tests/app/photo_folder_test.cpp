// The photo folder: which folder is meant by default, which files of it are shown, the order
// they show in, and the options of --photos.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "app/photo_folder.h"
#include "app/photo_show.h"

namespace fs = std::filesystem;
using namespace vellumine;

namespace {

// Each test works in a folder of its own, named by process id and test name, so test processes
// running at the same time cannot disturb each other's files.
class PhotoFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vellumine-photo-folder-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short never reaches TearDown, and process ids come round again, so
    // leftovers are cleared before the folder is made.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The relative path may name folders that do not exist yet; they are made first, as an ofstream
  // does not create them. The default text is no picture at all, which suits the tests that go by
  // file names alone.
  void Write(const fs::path& relative, const std::string& text = "x") {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }

  fs::path root_;
};

// Each case lays out a home folder from nothing and compares the one name that comes back. The
// expected names carry the home folder of this run, so ~ and $HOME must really be expanded.
TEST_F(PhotoFolder, DefaultFolderFollowsXScreenSaverThenXdgThenPictures) {
  const std::string home = (root_ / "home").string();
  struct Case {
    const char* what;
    const char* xscreensaver;  // null: no such file
    const char* userDirs;      // in home/.config, or in the XDG_CONFIG_HOME folder when configHome
    bool configHome;
    std::string expected;
  };
  const Case cases[] = {
      {"XScreenSaver's folder, ~ expanded", "mode:\t\trandom\nimageDirectory:\t~/Photos/Trips\ntimeout: 0:10:00\n",
       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false, home + "/Photos/Trips"},
      {"XScreenSaver's folder given whole", "imageDirectory:  /srv/photos  \n", nullptr, false, "/srv/photos"},
      {"XScreenSaver's folder as ~ alone", "imageDirectory:\t~\n", nullptr, false, home},
      {"XScreenSaver names none: XDG's", "imageDirectory:\t\n", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false,
       home + "/Bilder"},
      {"a web address is XScreenSaver's own business", "imageDirectory:\thttps://example.org/feed.rss\n",
       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false, home + "/Bilder"},
      {"XDG's file in XDG_CONFIG_HOME", nullptr,
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Images\"\n", true,
       home + "/Images"},
      {"XDG's folder given whole", nullptr, "XDG_PICTURES_DIR=\"/data/pictures/\"\n", false, "/data/pictures"},
      {"XDG's folder set to home means none", nullptr, "XDG_PICTURES_DIR=\"$HOME/\"\n", false, home + "/Pictures"},
      {"nothing named", nullptr, nullptr, false, home + "/Pictures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this wipe a file of one case would answer for the next: the .xscreensaver that names
    // /srv/photos would still win in the cases whose xscreensaver is null.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home" / ".config");
    fs::create_directories(root_ / "config");
    if (c.xscreensaver) std::ofstream(root_ / "home" / ".xscreensaver") << c.xscreensaver;
    if (c.userDirs) std::ofstream((c.configHome ? root_ / "config" : root_ / "home" / ".config") / "user-dirs.dirs") << c.userDirs;
    // An empty second argument stands for XDG_CONFIG_HOME not being set, and user-dirs.dirs is
    // then looked for in home/.config.
    EXPECT_EQ(DefaultPhotoFolder(home, c.configHome ? (root_ / "config").string() : ""), c.expected);
  }
}

// Letter case of the extension does not matter (B.JPEG, e.TIFF). A leading dot hides a file, and
// hides a folder with all that is below it, at any depth.
TEST_F(PhotoFolder, WalkFindsPicturesBelowAndLeavesHiddenOnesOut) {
  for (const char* name : {"a.jpg", "B.JPEG", "sub/c.png", "sub/deeper/d.webp", "sub/e.TIFF", "f.gif", "g.bmp",
                           "h.tga", "i.dds", "j.tif", "notes.txt", "no-extension", "sub/.k.jpg", ".hidden/l.jpg",
                           "sub/.cache/m.png", "music.mp3"})
    Write(name);
  fs::create_directories(root_ / "folder.jpg");  // a folder named as a picture is a folder
  Write("folder.jpg/n.jpg");
  fs::create_directory_symlink(root_, root_ / "sub" / "loop");  // links to folders are not followed
  // A set cannot show a path reported twice, so this checks which files are found; the listing's
  // test further down also counts them.
  std::set<std::string> found;
  ASSERT_TRUE(WalkPhotoFolder(root_, [&](const std::string& path) {
    found.insert(fs::relative(path, root_).string());
    return true;
  }));
  const std::set<std::string> expected = {"a.jpg",  "B.JPEG", "sub/c.png", "sub/deeper/d.webp", "sub/e.TIFF",
                                          "f.gif",  "g.bmp",  "h.tga",     "i.dds",             "j.tif",
                                          "folder.jpg/n.jpg"};
  EXPECT_EQ(found, expected);

  // The walk stops when asked.
  int seen = 0;
  // The callback returns false at its third call (3 < 3), and the walk must not call it again
  // although eleven pictures are there. Being stopped is no failure, so the result is still true.
  EXPECT_TRUE(WalkPhotoFolder(root_, [&](const std::string&) { return ++seen < 3; }));
  EXPECT_EQ(seen, 3);
}

TEST_F(PhotoFolder, WalkOfAFolderThatIsNotThereSaysWhy) {
  std::string why;
  EXPECT_FALSE(WalkPhotoFolder(root_ / "gone", [](const std::string&) { return true; }, &why));
  EXPECT_EQ(why, "it does not exist");
  Write("file.jpg");
  // The same string is passed again without being cleared, so the second reason has to replace the
  // first, not be added to it.
  EXPECT_FALSE(WalkPhotoFolder(root_ / "file.jpg", [](const std::string&) { return true; }, &why));
  EXPECT_EQ(why, "it is not a folder");
}

// The listing is polled as a show would do it: Take until it reports the end, with a short wait
// between tries. The comparison needs the paths of all the calls gathered in one vector.
TEST_F(PhotoFolder, ListingHandsOverEveryPictureOnceThenSaysItIsDone) {
  std::set<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    std::string name = "d";
    // The files are spread over seven folders, d0 to d6, so the listing has to go below its root:
    // i = 8 gives d1/p8.jpg. The number i in the name keeps every path different.
    name += std::to_string(i % 7);
    name += "/p";
    name += std::to_string(i);
    name += ".jpg";
    Write(name);
    expected.insert((root_ / name).string());
  }
  PhotoListing listing(root_);
  std::vector<std::string> found;
  while (!listing.Take(found)) listing.Wait(std::chrono::milliseconds(50));
  // The sizes are compared before the sets because a path handed over twice would vanish in the
  // set.
  EXPECT_EQ(found.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
  EXPECT_EQ(listing.Failure(), "");

  // A listing that fails must also report its end, or this loop would run for ever. The reason is
  // read from Failure afterwards.
  PhotoListing missing(root_ / "gone");
  while (!missing.Take(found)) missing.Wait(std::chrono::milliseconds(50));
  EXPECT_EQ(missing.Failure(), "it does not exist");
}

// Gives prefix0 up to prefix(count - 1), all different: Names(3) is p0, p1, p2. A count of zero
// gives an empty list.
std::vector<std::string> Names(int count, const char* prefix = "p") {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = prefix;
    name += std::to_string(i);
    names.push_back(name);
  }
  return names;
}

// The seed is fixed, so the orders compared below are the same at every run and the checks for
// difference cannot fail by chance.
TEST(PhotoOrder, EveryPhotoOnceARoundInAnotherOrderEachRound) {
  PhotoOrder order(12345);
  const std::vector<std::string> names = Names(20);
  for (const std::string& name : names) order.Add(name);
  order.Add("p3");  // known already: not twice
  order.SetListingDone(true);
  // Sixty calls of Next over twenty photos should make exactly three rounds. If the twentieth call
  // began a round early, or p3 were in the list twice, the groups of twenty would no longer match
  // the rounds.
  std::vector<std::vector<std::string>> rounds(3);
  for (auto& round : rounds)
    for (int i = 0; i < 20; ++i) round.push_back(order.Next().value());
  // Three and not four: the end of the third round does not start another one until a further
  // photo is asked for.
  EXPECT_EQ(order.RoundsStarted(), 3u);
  for (const auto& round : rounds) {
    std::vector<std::string> sorted = round;
    // Both lists are sorted as text, which puts p10 before p2. That does no harm, since only equal
    // contents matter here.
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> all = names;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(sorted, all);  // each once
  }
  EXPECT_NE(rounds[0], rounds[1]);
  EXPECT_NE(rounds[1], rounds[2]);
  EXPECT_NE(rounds[0], names);  // not the listing's order
  // No photo twice in a row across a round's end.
  EXPECT_NE(rounds[0].back(), rounds[1].front());
  EXPECT_NE(rounds[1].back(), rounds[2].front());
}

// While the listing is not done, an empty answer from Next means nothing for now, not the end: the
// same round goes on once another path is added.
TEST(PhotoOrder, PathsListedDuringARoundShowInItAndARoundEndsOnlyWithItsListing) {
  PhotoOrder order(7);
  order.Add("a");
  order.Add("b");
  std::set<std::string> shown = {order.Next().value(), order.Next().value()};
  // The listing goes on: nothing more to show yet, and no new round.
  EXPECT_FALSE(order.Next());
  EXPECT_EQ(order.RoundsStarted(), 1u);
  order.Add("c");
  // The late path is shown at once, still in round one. The count of two rounds at the end would
  // not come out if this call had begun a new round.
  shown.insert(order.Next().value());
  EXPECT_EQ(shown, (std::set<std::string>{"a", "b", "c"}));
  order.SetListingDone(true);
  // Then a new round over all three.
  std::set<std::string> second;
  for (int i = 0; i < 3; ++i) second.insert(order.Next().value());
  EXPECT_EQ(second, shown);
  EXPECT_EQ(order.RoundsStarted(), 2u);
}

// Five names less two dropped leave three, so nine calls make three full rounds and each remaining
// name must come up three times.
TEST(PhotoOrder, DroppedPhotosNeverShowAgainAndOnePhotoShowsEveryRound) {
  PhotoOrder order(99);
  for (const std::string& name : Names(5)) order.Add(name);
  order.SetListingDone(true);
  order.Drop("p2");
  order.Drop("p4");
  order.Add("p2");  // listed again next round: still dropped
  std::map<std::string, int> counts;
  for (int i = 0; i < 9; ++i) ++counts[order.Next().value()];
  EXPECT_EQ(counts, (std::map<std::string, int>{{"p0", 3}, {"p1", 3}, {"p3", 3}}));
  EXPECT_EQ(order.Usable(), 3u);

  // A photo that turns out broken as the last of its round does not count as shown last: the
  // next round still starts with another photo than the one seen last.
  for (uint64_t seed = 0; seed < 20; ++seed) {
    // Where the broken photo falls depends on the seed, so twenty seeds are tried to reach the
    // case where it comes last.
    PhotoOrder ending(seed);
    for (const char* name : {"a", "b", "broken"}) ending.Add(name);
    ending.SetListingDone(true);
    std::string seen;
    // Three calls use up the first round. In the order a, b, broken, the last is dropped and seen
    // stays b, so the next round has to open with a. Remembering the broken one as the last shown
    // would let b come twice in a row.
    for (int i = 0; i < 3; ++i) {
      const std::string path = ending.Next().value();
      if (path == "broken") {
        ending.Drop(path);
      } else {
        seen = path;
      }
    }
    EXPECT_NE(ending.Next().value(), seen) << "seed " << seed;
  }

  // With a single photo the rule against showing one twice in a row has to give way: Next repeats
  // it instead of coming back empty. Once it is dropped, nothing is left and Next is empty.
  PhotoOrder one(1);
  one.Add("only");
  one.SetListingDone(true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(one.Next(), "only");
  one.Drop("only");
  EXPECT_FALSE(one.Next());

  PhotoOrder none(1);
  none.SetListingDone(true);
  EXPECT_FALSE(none.Next());
}

// A 24-bit BMP of one colour, which the player reads.
void WriteBmp(const fs::path& path, uint32_t width, uint32_t height, uint8_t shade) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16. The
  // pixels start at 54, after the 14-byte file header and the 40-byte info header.
  const uint32_t row = (width * 3 + 3) / 4 * 4, size = 54 + row * height;
  // The whole buffer starts out as the shade, headers included, so every header field has to be
  // written below, even those that are zero; one left out would hold the shade instead.
  std::vector<uint8_t> bytes(size, shade);
  // Writes the low byte first, as BMP wants: 200 over four bytes becomes C8 00 00 00.
  auto put = [&](size_t at, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
  };
  bytes[0] = 'B', bytes[1] = 'M';
  put(2, size, 4), put(6, 0, 4), put(10, 54, 4), put(14, 40, 4), put(18, width, 4), put(22, height, 4);
  put(26, 1, 2), put(28, 24, 2), put(30, 0, 4), put(34, row * height, 4), put(38, 2835, 4), put(42, 2835, 4);
  put(46, 0, 4), put(50, 0, 4);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
}

// The feed is asked for photos by a running index, as a show would do. The unreadable c.jpg must
// take up no index: three calls give the three good pictures.
TEST_F(PhotoFolder, FeedGivesEveryPhotoOnceARoundTakesNewOnesNextRoundAndLetsOldOnesGo) {
  WriteBmp(root_ / "a.bmp", 40, 30, 10);
  WriteBmp(root_ / "b.bmp", 40, 30, 20);
  Write("c.jpg", "not a picture");
  // Larger than the screen it is decoded for: scaled down to fit 20 x 20, its shape kept.
  WriteBmp(root_ / "big.bmp", 200, 100, 30);
  PhotoFeed feed(root_.string(), 20, 20, false, 5);
  std::vector<std::string> shown;
  size_t k = 0;
  // k runs on through the whole test, so later calls continue the same sequence. A missing photo
  // gives an empty name, which fails the comparison instead of crashing on a null pointer.
  auto next = [&] {
    std::shared_ptr<const Photo> photo = feed.At(k++, true);
    EXPECT_TRUE(photo);
    if (!photo) return std::string();
    if (photo->path.ends_with("big.bmp")) {
      // 200 x 100 into 20 x 20: the width is the tighter side, so both are divided by ten and the
      // height becomes 10.
      EXPECT_EQ(photo->image.Width(), 20u);
      EXPECT_EQ(photo->image.Height(), 10u);
    }
    return fs::path(photo->path).filename().string();
  };
  for (int i = 0; i < 3; ++i) shown.push_back(next());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"a.bmp", "b.bmp", "big.bmp"}));
  // Added while the first round shows: in the next round or the one after it (the folder is
  // listed again as a round begins, the round may have begun already).
  WriteBmp(root_ / "d.bmp", 40, 30, 40);
  std::set<std::string> later;
  // Eight calls are enough in the slower case too: a second round still without d.bmp takes three,
  // and the third round, with it, takes four.
  for (int i = 0; i < 8; ++i) later.insert(next());
  EXPECT_TRUE(later.count("d.bmp"));
  EXPECT_FALSE(later.count("c.jpg"));
  // The photos long shown are let go.
  EXPECT_FALSE(feed.At(0, false));
  // A single file that cannot be read is passed over and is no failure of the feed as a whole.
  EXPECT_EQ(feed.Failure(), "");
}

// Each seed gets a new feed and only its first photo counts. Different seeds may well pick the
// same one, so the test asks for three different openings out of eight, not for eight.
TEST_F(PhotoFolder, FeedStartsWithAnotherPhotoFromRunToRun) {
  for (int i = 0; i < 20; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    name += ".bmp";
    WriteBmp(root_ / name, 8, 8, uint8_t(i));
  }
  std::set<std::string> first;
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    PhotoFeed feed(root_.string(), 64, 64, true, seed);
    std::shared_ptr<const Photo> photo = feed.At(0, true);
    ASSERT_TRUE(photo);
    first.insert(photo->path);
  }
  EXPECT_GE(first.size(), 3u);
}

// Neither file can be shown: one is listed but does not decode, the other lies in a hidden folder.
// At then has to come back with null instead of waiting on, and Failure tells the reason.
TEST_F(PhotoFolder, FeedOfAFolderWithNothingToShowSaysSo) {
  Write("broken.png", "not a picture");
  Write(".hidden/a.bmp");
  PhotoFeed feed(root_.string(), 64, 64, true, 1);
  EXPECT_FALSE(feed.At(0, true));
  EXPECT_NE(feed.Failure().find("holds no picture that can be shown"), std::string::npos) << feed.Failure();
}

TEST(PhotoOptions, ValuesAreTakenOrRefusedWithTheReason) {
  struct Case {
    const char* option;
    const char* value;
    bool taken;
  };
  // The time is a whole number from 1 to 3600, both ends included, in bare digits: a sign, a
  // fraction, an empty text or a number too large for the type is refused. The words must match
  // exactly, so Snow is not snow.
  const Case cases[] = {
      {"--photos-time", "1", true},         {"--photos-time", "3600", true},   {"--photos-time", "0", false},
      {"--photos-time", "3601", false},     {"--photos-time", "-5", false},    {"--photos-time", "+5", false},
      {"--photos-time", "2.5", false},      {"--photos-time", "", false},      {"--photos-time", "99999999999999999999", false},
      {"--photos-fit", "fill", true},       {"--photos-fit", "fit", true},     {"--photos-fit", "stretch", false},
      {"--photos-motion", "on", true},      {"--photos-motion", "off", true},  {"--photos-motion", "yes", false},
      {"--photos-overlay", "snow", true},   {"--photos-overlay", "fireflies", true},
      {"--photos-overlay", "rain", true},   {"--photos-overlay", "leaves", true},
      {"--photos-overlay", "none", true},   {"--photos-overlay", "Snow", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    // Fresh options and an empty error for every case, so that no message is carried over from the
    // case before.
    PhotoOptions options;
    std::string error;
    EXPECT_EQ(ParsePhotoOption(c.option, c.value, options, error), c.taken);
    if (c.taken) {
      EXPECT_EQ(error, "");
    } else {
      // The message names the option and the value given.
      EXPECT_NE(error.find(std::string(c.option) + " " + c.value), std::string::npos) << error;
    }
  }
  // One object goes through all four calls, which shows that an option sets its own field and
  // leaves those set earlier as they were.
  PhotoOptions options;
  std::string error;
  ASSERT_TRUE(ParsePhotoOption("--photos-time", "25", options, error));
  ASSERT_TRUE(ParsePhotoOption("--photos-fit", "fit", options, error));
  ASSERT_TRUE(ParsePhotoOption("--photos-motion", "off", options, error));
  ASSERT_TRUE(ParsePhotoOption("--photos-overlay", "leaves", options, error));
  EXPECT_EQ(options.seconds, 25u);
  EXPECT_FALSE(options.fill);
  EXPECT_FALSE(options.motion);
  EXPECT_EQ(options.overlay, PhotoOptions::Overlay::Leaves);
  // An option of another kind is not refused here: it is not this parser's.
  EXPECT_FALSE(ParsePhotoOption("--photos-speed", "1", options, error));
  // False with an empty error means the option is unknown here, false with a message means its
  // value was refused. A caller has to look at both to tell them apart.
  EXPECT_EQ(error, "");
}

}  // namespace

namespace {

// The photo-folder fuzzer's corpus: whatever ~/.xscreensaver and user-dirs.dirs hold (split at
// the first NUL byte), the show gets a folder's name.
TEST(PhotoFolderCorpus, EveryInputNamesAFolder) {
  // This is a plain TEST without the fixture, so it makes its own folder, named by process id, and
  // removes it at the end.
  const fs::path home = fs::temp_directory_path() / ("vellumine-folder-corpus-" + std::to_string(getpid()));
  fs::create_directories(home / "config");
  size_t inputs = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(VELLUMINE_SOURCE_DIR) / "fuzz/corpus/photo_folder")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t split = bytes.find('\0');
    // When there is no NUL byte, split is npos and substr takes the whole input. Otherwise ab NUL
    // cd puts ab here and cd in user-dirs.dirs.
    std::ofstream(home / ".xscreensaver", std::ios::binary | std::ios::trunc) << bytes.substr(0, split);
    // Truncating matters as the same two files serve all inputs: a short input must not keep the
    // tail of a longer one. Without a NUL byte this file is left empty.
    std::ofstream(home / "config/user-dirs.dirs", std::ios::binary | std::ios::trunc)
        << (split == std::string::npos ? std::string() : bytes.substr(split + 1));
    EXPECT_FALSE(vellumine::DefaultPhotoFolder(home.string(), (home / "config").string()).empty()) << entry.path();
    ++inputs;
  }
  fs::remove_all(home);
  // An empty corpus folder would pass the loop without testing anything, so at least eleven inputs
  // are required.
  EXPECT_GT(inputs, 10u);
}

}  // namespace
