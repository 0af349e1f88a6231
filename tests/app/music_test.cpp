// The background music: volume mapping, format sniffing, the run's private files, and what
// SDL's "disk" audio driver writes when the music plays.
#include "app/music.h"

#include <sys/stat.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "app/settings.h"
#include "platform/audio/music_graph.h"
#include "tests/app/test_environment.h"

using vellumine::FromUtf8;
using vellumine::ToUtf8;
using vellumine::audio::MusicFormat;
using vellumine::audio::SniffMusicFormat;

namespace {

// ToneWav writes this rate into the header and also uses it for the sine, so the pitch and the
// play time agree: 4410 frames last a tenth of a second.
constexpr int kRate = 44100;

// Appends the low 16 bits, low byte first as WAV wants them, and drops anything above. 0x1234
// becomes 34 12.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
// Sends the low half first, so the four bytes are little-endian as a whole: 0x00010002 becomes 02
// 00 01 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A 16-bit stereo PCM WAV file of a sine tone.
std::vector<uint8_t> ToneWav(double amplitude, double frequency, int frames) {
  // The result is a 44-byte header followed by four bytes for each frame.
  std::vector<uint8_t> wav;
  // Copies exactly four characters, which is why "fmt " needs its trailing space.
  auto tag = [&](const char* t) {
    for (int k = 0; k < 4; ++k) wav.push_back(uint8_t(t[k]));
  };
  tag("RIFF");
  // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk and
  // 8 for the data chunk's header make 36, then the samples. 4410 frames give 17676.
  Put32(wav, 36 + uint32_t(frames) * 4);
  tag("WAVE");
  tag("fmt ");
  Put32(wav, 16);
  Put16(wav, 1);  // PCM
  // Two channels of 16 bits make a frame of 4 bytes, and so 176400 bytes a second. The fields
  // below must agree with this.
  Put16(wav, 2);
  Put32(wav, kRate);
  Put32(wav, kRate * 4);
  Put16(wav, 4);
  Put16(wav, 16);
  tag("data");
  Put32(wav, uint32_t(frames) * 4);
  for (int i = 0; i < frames; ++i) {
    // An amplitude of 1.0 reaches 32767, the top of the 16-bit range, so callers must stay at or
    // below it. 0.1 peaks near 3277.
    auto sample = int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * frequency * i / kRate)));
    // Both channels get the same sample, so the RMS over the interleaved samples equals that of
    // either channel.
    Put16(wav, uint16_t(sample));
    Put16(wav, uint16_t(sample));
  }
  return wav;
}

// Builds an item as it is before PrepareMusicFile: the stored name and the bytes. Preparing it
// replaces file.name with the path to play.
CountedRef<DS_AudioFile> MusicItem(const std::string& storedName, std::vector<uint8_t> bytes) {
  CountedRef<DS_AudioFile> item(new DS_AudioFile);
  item->name = u"music";
  item->file.name = FromUtf8(storedName);
  item->file.data = std::move(bytes);
  return item;
}

// The expected values follow 40 * (volume - 100): 37 gives -63 * 40 = -2520. Mute overrides the
// volume and gives -10000 whatever it is.
TEST(MusicVolume, HundredthsOfADecibelFromTheStoredVolume) {
  struct Row {
    uint32_t volume;
    bool mute;
    long expected;
  };
  for (Row row : {Row{100, false, 0}, Row{50, false, -2000}, Row{0, false, -4000},
                  Row{37, false, -2520}, Row{99, false, -40}, Row{100, true, -10000},
                  Row{0, true, -10000}})
    EXPECT_EQ(MusicVolume(row.volume, row.mute), row.expected) << row.volume << " " << row.mute;
  // The gain is 10 to the power of hundredths / 2000, so -2000 is a tenth of the amplitude.
  EXPECT_DOUBLE_EQ(vellumine::audio::GainFromHundredthsOfDecibel(-2000), 0.1);
  EXPECT_DOUBLE_EQ(vellumine::audio::GainFromHundredthsOfDecibel(-4000), 0.01);
  // The formula would give 0.00001 here, but mute has to be exactly zero: PlayedLevels counts only
  // 0.0 as silence.
  EXPECT_EQ(vellumine::audio::GainFromHundredthsOfDecibel(-10000), 0.0);
}

TEST(MusicFormats, OnlyMp3OggFlacAndWavAreOpened) {
  auto bytes = [](std::string text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  // An Ogg page header is 27 bytes plus one byte for each segment. With one segment the codec's
  // own signature starts at byte 28, which is 4 + 24 here.
  std::string oggHead = "OggS" + std::string(24, '\0');
  struct Row {
    std::vector<uint8_t> head;
    MusicFormat format;
  };
  const Row rows[] = {
      {ToneWav(0.1, 440, 4), MusicFormat::Wav},
      {bytes("fLaC\0\0\0\x22"), MusicFormat::Flac},
      {bytes(oggHead + "OpusHead"), MusicFormat::OggOpus},
      {bytes(oggHead + "\x01vorbis"), MusicFormat::OggVorbis},
      {bytes(oggHead + "\x80theora"), MusicFormat::Unsupported},
      {bytes("ID3\x04\0\0"), MusicFormat::Mp3},
      {{0xFF, 0xFB, 0x90, 0x64}, MusicFormat::Mp3},   // MPEG-1 layer III frame
      {{0xFF, 0xFB, 0xF0, 0x64}, MusicFormat::Unsupported},  // bad bitrate index
      {bytes("MThd\0\0\0\x06"), MusicFormat::Unsupported},  // MIDI
      {bytes("Extended Module: "), MusicFormat::Unsupported},  // XM
      {bytes("RIFF\0\0\0\0RMID"), MusicFormat::Unsupported},  // MIDI in RIFF
      {{}, MusicFormat::Unsupported},
  };
  // The row without bytes passes a size of 0 and perhaps a null pointer, so the size has to be
  // looked at before the data.
  for (const Row& row : rows)
    EXPECT_EQ(SniffMusicFormat(row.head.data(), row.head.size()), row.format)
        << std::string(row.head.begin(), row.head.end());
}

// Lets a test play music without a sound device and measure the result afterwards. The graph's
// notification and the test may be on different threads and meet in mutex_, wake_ and
// notifications_.
class MusicTest : public SettingsTest {
 protected:
  ScopedFolderVariable output_{"VELLUMINE_TEST_AUDIO_FOLDER"};
  // Kept apart from output_, so that the played file is not counted when a test lists what the run
  // left in the temporary folder.
  ScopedFolderVariable temp_{"TMPDIR"};

  // SDL looks up its driver when its audio starts, so these must be set before a test plays
  // anything.
  void SetUp() override {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", AudioFile().c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "2", 1);  // faster than real time
  }
  void TearDown() override {
    // The graph's callback holds this fixture, so the run has to end before the mutex and the
    // condition variable go. For tests that ended it themselves this is a second call, which must
    // do no harm.
    EndMusicRun();
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");
    ::unsetenv("SDL_DISKAUDIODELAY");
  }
  std::filesystem::path AudioFile() const { return output_.path() / "played.raw"; }

  // Creates the run's graph, whose notification wakes WaitForEvent.
  void StartRun() {
    // Counting under the lock keeps a notification that comes before the test starts to wait.
    CreateMusicGraph([this] {
      std::lock_guard lock(mutex_);
      ++notifications_;
      wake_.notify_all();
    });
  }
  // The next music event, as the host's WM_APP handler fetches it.
  long WaitForEvent() {
    std::unique_lock lock(mutex_);
    // The predicate returns at once if an event was already counted, and ignores spurious
    // wake-ups. The time limit turns a missing event into a failure instead of a hang.
    bool woke = wake_.wait_for(lock, std::chrono::seconds(30), [&] { return notifications_ > 0; });
    EXPECT_TRUE(woke) << "no music event arrived";
    if (!woke) return -1;
    --notifications_;
    // The event is fetched without the lock, so a callback that wants mutex_ is not held up
    // meanwhile.
    lock.unlock();
    return FetchMusicEvent();
  }

  // The non-silent stretches of what was played, as RMS levels of float stereo samples.
  std::vector<double> PlayedLevels() {
    // Call this after EndMusicRun, when the driver has finished with the file.
    std::ifstream in(AudioFile(), std::ios::binary);
    std::vector<float> samples;
    float sample;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
    std::vector<double> levels;
    double sum = 0;
    size_t count = 0, silentRun = 0;
    // Goes one step past the last sample to close a stretch that has no silence after it. The end
    // test comes first in the condition below, so samples[i] stays in range.
    for (size_t i = 0; i <= samples.size(); ++i) {
      bool silent = i == samples.size() || samples[i] == 0.0f;
      silentRun = silent ? silentRun + 1 : 0;
      if (!silent) {
        sum += double(samples[i]) * samples[i];
        ++count;
      }
      // A stretch ends after 128 zero samples, which are 64 stereo frames. Fewer do not end it, so
      // a sine passing through zero does not split a tone. The count keeps longer silence from
      // adding empty levels.
      if (count > 0 && (silentRun >= 128 || i == samples.size())) {
        // Zero samples are in neither the sum nor the count, so padding around a tone does not
        // lower its level. A sine of amplitude 0.1 gives about 0.071.
        levels.push_back(std::sqrt(sum / double(count)));
        sum = 0;
        count = 0;
      }
    }
    return levels;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  // Events announced but not yet taken by WaitForEvent. A counter, not a flag, so two in quick
  // succession are both fetched.
  int notifications_ = 0;
};

// Each item has its own amplitude, so the level in the played file tells which item it was.
TEST_F(MusicTest, ThreeItemsPlayInOrderAndStartAgain) {
  const double amplitudes[] = {0.1, 0.2, 0.4};
  std::vector<CountedRef<DS_AudioFile>> items;
  for (int i = 0; i < 3; ++i)
    items.push_back(MusicItem("C:\\Music\\tone" + std::to_string(i + 1) + ".wav",
                              ToneWav(amplitudes[i], 440, 4410)));
  StartRun();
  // Creating the graph does not open the device; that waits for music to play.
  EXPECT_FALSE(MusicDeviceOpened());
  for (auto& item : items) PrepareMusicFile(*item);
  MusicCursor cursor;
  cursor.Start(items);
  PlayNextMusic(cursor);
  EXPECT_EQ(cursor.next, 1u);
  // Four completions but only three are passed on, so items 0, 1, 2 and 0 play and no fifth play
  // starts. The cursor's next goes from 1 to 2, 0 and 1.
  for (int completed = 0; completed < 4; ++completed) {
    long code = WaitForEvent();
    EXPECT_EQ(code, vellumine::audio::EC_COMPLETE);
    if (completed < 3) OnMediaEvent(cursor, code);
  }
  EXPECT_EQ(cursor.next, 1u);
  EndMusicRun();

  std::vector<double> levels = PlayedLevels();
  ASSERT_EQ(levels.size(), 4u);
  const int expectedOrder[] = {0, 1, 2, 0};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(levels[i], amplitudes[expectedOrder[i]] / std::sqrt(2.0), 0.005) << i;
}

TEST_F(MusicTest, VolumeScalesTheSamplesByDecibelsAndMuteIsSilent) {
  std::vector<CountedRef<DS_AudioFile>> items = {MusicItem("tone.wav", ToneWav(0.5, 440, 4410))};
  StartRun();
  PrepareMusicFile(*items[0]);
  MusicCursor cursor;
  cursor.Start(items);
  WriteSetting(kSoundVolumeValue, 100);
  PlayNextMusic(cursor);
  EXPECT_EQ(cursor.next, 0u);  // one item: wraps at once
  struct Step {
    std::string_view value;
    uint32_t number;
  };
  // Each setting is written between a completion and its handling, so it applies to the play that
  // OnMediaEvent starts. The four plays run at volume 100, 50, 0 and muted.
  for (Step step : {Step{kSoundVolumeValue, 50}, Step{kSoundVolumeValue, 0}, Step{kMuteSoundValue, 1}}) {
    long code = WaitForEvent();
    WriteSetting(step.value, step.number);
    OnMediaEvent(cursor, code);
  }
  // The muted play also reports its completion; waiting for it makes sure that it ran to its end
  // before the run is closed.
  WaitForEvent();
  EndMusicRun();

  std::vector<double> levels = PlayedLevels();
  ASSERT_EQ(levels.size(), 3u);  // the muted play left only silence
  // Volume 50 is -2000 hundredths, or -20 dB, against the first play at full volume.
  EXPECT_NEAR(20 * std::log10(levels[1] / levels[0]), -20.0, 0.5);
  EXPECT_NEAR(20 * std::log10(levels[2] / levels[0]), -40.0, 0.5);
}

TEST_F(MusicTest, RootWithoutMusicNeverOpensTheAudioDevice) {
  std::vector<CountedRef<DS_AudioFile>> none;
  StartRun();
  MusicCursor cursor;
  cursor.Start(none);
  PlayNextMusic(cursor);
  // Passed in by hand, since nothing plays that could raise it. With an empty list it must neither
  // move the cursor nor open the device.
  OnMediaEvent(cursor, vellumine::audio::EC_COMPLETE);
  EXPECT_EQ(cursor.next, 0u);
  EXPECT_TRUE(MusicGraphExists());
  EXPECT_FALSE(MusicDeviceOpened());
  EXPECT_EQ(FetchMusicEvent(), -1);
  EndMusicRun();
  EXPECT_FALSE(std::filesystem::exists(AudioFile()));
}

// Preview and --render never create a graph: their slots still move the cursor.
TEST_F(MusicTest, RunsWithoutAGraphPlayNothing) {
  std::vector<CountedRef<DS_AudioFile>> items = {MusicItem("a.wav", ToneWav(0.5, 440, 441)),
                                                 MusicItem("b.wav", ToneWav(0.5, 440, 441))};
  MusicCursor cursor;
  cursor.Start(items);
  PlayNextMusic(cursor);
  EXPECT_EQ(cursor.next, 1u);
  EXPECT_FALSE(MusicGraphExists());
  // -1 is the answer for a missing graph as well as for one with no event waiting.
  EXPECT_EQ(FetchMusicEvent(), -1);
  EXPECT_FALSE(std::filesystem::exists(AudioFile()));
}

// Releasing the graph before a device reset does not end the music: the restore plays on.
TEST_F(MusicTest, MusicGoesOnAfterADeviceReset) {
  // The first tone is ten times as long as the second, to leave time to stop it while it plays.
  std::vector<CountedRef<DS_AudioFile>> items = {MusicItem("one.wav", ToneWav(0.1, 440, 44100)),
                                                 MusicItem("two.wav", ToneWav(0.4, 440, 4410))};
  StartRun();
  for (auto& item : items) PrepareMusicFile(*item);
  MusicCursor cursor;
  cursor.Start(items);
  PlayNextMusic(cursor);
  // ReleaseDeviceResources, the device reset, RestoreDeviceResources:
  StopMusicGraph();
  ReleaseMusicGraph();
  EXPECT_FALSE(MusicGraphExists());
  // Creates the graph again and goes on at cursor.next, which is 1: the interrupted tone is not
  // repeated.
  PlayNextMusic(cursor);
  EXPECT_TRUE(MusicGraphExists());
  EXPECT_EQ(WaitForEvent(), vellumine::audio::EC_COMPLETE);
  EndMusicRun();
  std::vector<double> levels = PlayedLevels();
  // How much of the first tone reached the file depends on timing, so only the last level is
  // checked.
  ASSERT_FALSE(levels.empty());
  EXPECT_NEAR(levels.back(), 0.4 / std::sqrt(2.0), 0.005);
}

// A stored name is outside input: whatever it says, the bytes land in the run's own folder
// under its last component, and the folder is gone after the run.
TEST_F(MusicTest, MusicFilesStayInsideThePrivateFolderOfTheRun) {
  struct Row {
    std::string stored;
    std::string fileName;  // "" for a generated one
  };
  // Both slashes count as separators, whatever the system's own is. A last component that is
  // empty, "." or ".." cannot name a file, so a name is generated.
  const Row rows[] = {
      {"..\\..\\x", "x"},         {"a/../../b", "b"},   {"C:\\Music\\song.wav", "song.wav"},
      {"", ""},                   {".", ""},            {"..", ""},
      {"music\\..", ""},          {"dir\\", ""},        {"a\\b/..\\c", "c"},
  };
  StartRun();
  std::vector<CountedRef<DS_AudioFile>> items;
  for (const Row& row : rows) {
    // The pitch rises by 10 Hz with each row (100, 110, 120), so no two rows share their bytes and
    // no file is reused between them.
    std::vector<uint8_t> bytes = ToneWav(0.1, 100 + 10 * double(items.size()), 8);
    items.push_back(MusicItem(row.stored, bytes));
    DS_AudioFile& item = *items.back();
    PrepareMusicFile(item);
    std::filesystem::path written = ToUtf8(item.file.name);
    EXPECT_EQ(written.parent_path(), MusicDirectory()) << row.stored;
    if (!row.fileName.empty()) {
      EXPECT_EQ(written.filename(), row.fileName) << row.stored;
    }
    std::ifstream in(written, std::ios::binary);
    std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(stored, bytes) << row.stored;
    EXPECT_EQ(item.file.data, bytes);  // the bytes stay with the item
  }
  // The same item prepared by a second slot reuses its file; another item with the same
  // last component gets a file of its own.
  auto again = MusicItem("..\\..\\x", items[0]->file.data);
  PrepareMusicFile(*again);
  EXPECT_EQ(again->file.name, items[0]->file.name);
  // The last component is x again but the bytes differ, so sharing the file would play the wrong
  // music.
  auto other = MusicItem("elsewhere/x", ToneWav(0.3, 300, 8));
  PrepareMusicFile(*other);
  EXPECT_NE(other->file.name, items[0]->file.name);
  EXPECT_EQ(std::filesystem::path(ToUtf8(other->file.name)).parent_path(), MusicDirectory());

  // A name of an existing file on this machine plays that file; nothing is written.
  auto local = MusicItem("/etc/passwd", ToneWav(0.3, 300, 8));
  PrepareMusicFile(*local);
  EXPECT_EQ(local->file.name, u"/etc/passwd");
  EXPECT_TRUE(local->file.data.empty());

  // Only the run's folder appeared in the temporary directory, owner-only.
  std::filesystem::path folder = MusicDirectory();
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) entries.push_back(entry.path());
  EXPECT_EQ(entries, std::vector<std::filesystem::path>{folder});
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask leaves just the permission bits; st_mode also holds the file type.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    ++files;
  }
  // One file for each row and one for the item called other. The repeated item shared a file, and
  // the local one wrote none.
  EXPECT_EQ(files, std::size(rows) + 1);

  EndMusicRun();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
  EXPECT_FALSE(std::filesystem::exists(AudioFile()));  // nothing played
}

}  // namespace
