#include "app/music.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <memory>

#include "app/settings.h"
#include "document/file_read.h"
#include "platform/audio/music_graph.h"

using vellumine::audio::MusicGraph;

namespace {

struct MusicRun {
  bool enabled = false;  // this run plays music (full screen or test window)
  std::unique_ptr<MusicGraph> graph;
  std::function<void()> notify;
  std::filesystem::path directory;
  unsigned generatedNames = 0;
  // The sound settings, read whenever a file starts; a value read stays until another is.
  uint32_t volume = kDefaultSoundVolume;
  uint32_t balance = kDefaultSoundBalance;
  uint32_t mute = kDefaultMuteSound;

  ~MusicRun() { RemoveDirectory(); }

  void RemoveDirectory() {
    if (directory.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(directory, error);
    directory.clear();
  }
};
MusicRun run;

MusicGraph* Graph() {
  if (!run.graph && run.enabled) {
    run.graph = std::make_unique<MusicGraph>();
    run.graph->SetNotify(run.notify);
  }
  return run.graph.get();
}

bool MakeDirectory() {
  if (!run.directory.empty()) return true;
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return false;
  std::string pattern = (base / "vellumine-music-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return false;  // mode 0700
  run.directory = pattern;
  return true;
}

// The last component of a stored name, or "" when it cannot name a file of its own.
std::string LastComponent(const std::string& stored) {
  size_t slash = stored.find_last_of("\\/");
  std::string name = slash == std::string::npos ? stored : stored.substr(slash + 1);
  if (name == "." || name == ".." || name.size() > 200 || name.find('\0') != std::string::npos)
    return {};
  return name;
}

bool SameBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) ||
      std::filesystem::file_size(path, error) != bytes.size())
    return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<uint8_t> stored(bytes.size());
  bool same = std::fread(stored.data(), 1, stored.size(), file) == stored.size() && stored == bytes;
  std::fclose(file);
  return same;
}

// Creates a new file in the run's directory; never follows a link or reuses a file.
bool WriteNewFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  bool complete = ::close(fd) == 0 && done == bytes.size();
  if (!complete) ::unlink(path.c_str());
  return complete;
}

}  // namespace

void CreateMusicGraph(std::function<void()> notifyWindow) {
  run.enabled = true;
  run.notify = std::move(notifyWindow);
  Graph();
}

void PrepareMusicFile(DS_AudioFile& item) {
  if (item.file.data.empty()) return;  // plays from its stored name
  std::string stored = vellumine::ToUtf8(item.file.name);
  std::error_code error;
  if (vellumine::IsRegularFileWithin(stored, vellumine::kMusicFileMaxBytes)) {
    // The file is on this machine: play it, drop the copy.
    item.file.data.clear();
    item.file.data.shrink_to_fit();
    return;
  }
  if (!MakeDirectory()) return;  // stays unplayable under its stored name
  std::string name = LastComponent(stored);
  std::filesystem::path path;
  if (!name.empty()) {
    path = run.directory / name;
    // Each slot prepares its own copy of the document: the same bytes are written once.
    if (!SameBytes(path, item.file.data) && !WriteNewFile(path, item.file.data)) path.clear();
  }
  while (path.empty()) {
    std::string generated = std::to_string(++run.generatedNames) + "-" +
                            (name.empty() ? std::string("music") : name);
    path = run.directory / generated;
    if (!WriteNewFile(path, item.file.data)) {
      if (std::filesystem::exists(path, error)) {
        path.clear();  // taken: try the next number
      } else {
        break;  // cannot write here at all; the item stays silent
      }
    }
  }
  item.file.name = vellumine::FromUtf8(path.string());
}

void PlayMusicFile(const std::string& fileName) {
  MusicGraph* graph = Graph();
  if (!graph) return;
  // The document names the file: only a regular file within the cap reaches the mixer;
  // anything else plays as a file the mixer cannot open.
  if (!vellumine::IsRegularFileWithin(fileName, vellumine::kMusicFileMaxBytes)) {
    graph->Stop();
    return;
  }
  if (graph->AddSourceFilter(fileName)) {
    graph->Stop();
    graph->RenderSource();
    graph->SetPositionsToStart();
    graph->Run();
    return;
  }
  graph->Stop();
  if (graph->RenderFile(fileName)) graph->Run();
}

long MusicVolume(uint32_t volume, bool mute) {
  if (mute) return vellumine::audio::kSilentVolume;
  return long(std::trunc((double(int64_t(volume)) - 100.0) * 100.0 * 0.4000000059604645));
}

void ApplyVolume(bool mute) {
  if (MusicGraph* graph = run.graph.get()) graph->PutVolume(MusicVolume(run.volume, mute));
}

void PlayNextMusic(MusicCursor& cursor) {
  if (!cursor.items) return;
  const auto& items = *cursor.items;
  if (cursor.next < items.size()) {
    // The volume is set before the file starts, so that its first samples already play
    // at it rather than at the previous file's volume.
    ReadSetting(run.volume, kSoundVolumeValue);
    ReadSetting(run.balance, kSoundBalanceValue);  // read, but balance has no effect
    ReadSetting(run.mute, kMuteSoundValue);
    Graph();
    ApplyVolume(run.mute != 0);
    if (const DS_AudioFile* item = items[cursor.next].Get())
      PlayMusicFile(vellumine::ToUtf8(item->file.name));
    ++cursor.next;
  }
  if (cursor.next >= items.size()) cursor.next = 0;
}

void OnMediaEvent(MusicCursor& currentSlot, long code) {
  if (code == vellumine::audio::EC_COMPLETE) PlayNextMusic(currentSlot);
}

long FetchMusicEvent() {
  long code = 0;
  if (!run.graph || !run.graph->GetEvent(code)) return -1;
  return code;
}

void StopMusicGraph() {
  if (run.graph) run.graph->Stop();
}

void ReleaseMusicGraph() { run.graph.reset(); }

void EndMusicRun() {
  run.graph.reset();
  run.enabled = false;
  run.notify = nullptr;
  run.RemoveDirectory();
  run.generatedNames = 0;
  run.volume = kDefaultSoundVolume;
  run.balance = kDefaultSoundBalance;
  run.mute = kDefaultMuteSound;
}

bool MusicGraphExists() { return run.graph != nullptr; }
bool MusicDeviceOpened() { return run.graph && run.graph->DeviceOpened(); }
std::filesystem::path MusicDirectory() { return run.directory; }
