#include "platform/audio/music_graph.h"

#include <SDL.h>
#include <dlfcn.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace vellumine::audio {

MusicFormat SniffMusicFormat(const uint8_t* bytes, size_t size) {
  auto starts = [&](size_t offset, const char* tag) {
    size_t length = std::strlen(tag);
    return size >= offset + length && std::memcmp(bytes + offset, tag, length) == 0;
  };
  if (starts(0, "RIFF") && starts(8, "WAVE")) return MusicFormat::Wav;
  if (starts(0, "fLaC")) return MusicFormat::Flac;
  if (starts(0, "OggS")) {
    // The first page holds the codec's identification header.
    if (starts(28, "OpusHead")) return MusicFormat::OggOpus;
    if (starts(28, "\x01vorbis")) return MusicFormat::OggVorbis;
    return MusicFormat::Unsupported;
  }
  if (starts(0, "ID3")) return MusicFormat::Mp3;
  if (size >= 3 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0) {
    int version = (bytes[1] >> 3) & 3, layer = (bytes[1] >> 1) & 3;
    int bitrate = bytes[2] >> 4, rate = (bytes[2] >> 2) & 3;
    if (version != 1 && layer != 0 && bitrate != 15 && rate != 3) return MusicFormat::Mp3;
  }
  return MusicFormat::Unsupported;
}

double GainFromHundredthsOfDecibel(long volume) {
  if (volume <= kSilentVolume) return 0.0;
  if (volume >= 0) return 1.0;
  return std::pow(10.0, double(volume) / 2000.0);
}

namespace {

Mix_MusicType MixerType(MusicFormat format) {
  switch (format) {
    case MusicFormat::Mp3: return MUS_MP3;
    case MusicFormat::OggVorbis: return MUS_OGG;
    case MusicFormat::OggOpus: return MUS_OPUS;
    case MusicFormat::Flac: return MUS_FLAC;
    case MusicFormat::Wav: return MUS_WAV;
    default: return MUS_NONE;
  }
}

// Sniffs a regular file (never a device or a pipe, which could block).
MusicFormat SniffFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return MusicFormat::Unsupported;
  std::ifstream in(path, std::ios::binary);
  uint8_t head[64] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return SniffMusicFormat(head, size_t(in.gcount()));
}

}  // namespace

struct MusicGraph::State {
  std::string sourcePath;
  MusicFormat sourceFormat = MusicFormat::Unsupported;
  Mix_Music* music = nullptr;
  bool deviceOpen = false;
  long volume = 0;
  std::atomic<float> gain{1.0f};
  std::mutex eventsMutex;
  std::deque<long> events;
  std::function<void()> notify;
};

namespace {

// SDL_mixer's callbacks carry no graph; one graph plays at a time.
std::atomic<MusicGraph::State*> activeState{nullptr};
// Set while this thread halts or replaces the music: the mixer then calls the finished hook
// on this thread, and that is no completion. A real completion arrives on the audio thread.
thread_local bool halting = false;

void OnMusicFinished() {
  MusicGraph::State* state = activeState.load();
  if (!state || halting) return;
  std::function<void()> notify;
  {
    std::lock_guard lock(state->eventsMutex);
    state->events.push_back(EC_COMPLETE);
    notify = state->notify;
  }
  if (notify) notify();
}

void ApplyGain(void*, Uint8* stream, int length) {
  MusicGraph::State* state = activeState.load();
  if (!state) return;
  float gain = state->gain.load();
  if (gain == 1.0f) return;
  auto* samples = reinterpret_cast<float*>(stream);
  for (size_t i = 0, n = size_t(length) / sizeof(float); i < n; ++i) samples[i] *= gain;
}

// ALSA's library prints its own complaints on standard error when a machine has no sound
// card; SDL loads that library when it tries the ALSA driver. A handler that says nothing is
// set in the same copy of the library first, so that a screensaver without sound stays quiet.
void SayNothing(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  static const bool done = [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return true;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
      set(&SayNothing);
    return true;  // the library stays loaded, with its handler
  }();
  (void)done;
}

// Says once, when VELLUMINE_LOG is set, why the run has no music.
void LogNoMusic(const char* why) {
  static bool said = false;
  const char* log = std::getenv("VELLUMINE_LOG");
  if (said || !log || !*log || std::strcmp(log, "0") == 0) return;
  said = true;
  std::fprintf(stderr, "vellumine: music is off: %s\n", why);
}

bool OpenDevice(MusicGraph::State& state) {
  if (state.deviceOpen) return true;
  SilenceAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    LogNoMusic(SDL_GetError());
    return false;
  }
  Mix_Init(MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_OPUS);
  // Float samples so that the gain is exact; no format changes allowed.
  if (Mix_OpenAudioDevice(44100, AUDIO_F32SYS, 2, 1024, nullptr, 0) != 0) {
    LogNoMusic(Mix_GetError());
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  Mix_VolumeMusic(MIX_MAX_VOLUME);
  Mix_HookMusicFinished(OnMusicFinished);
  Mix_SetPostMix(ApplyGain, nullptr);
  state.deviceOpen = true;
  return true;
}

void Halt(MusicGraph::State& state) {
  if (!state.deviceOpen) return;
  halting = true;
  Mix_HaltMusic();
  halting = false;
}

}  // namespace

MusicGraph::MusicGraph() : state_(std::make_unique<State>()) { activeState = state_.get(); }

MusicGraph::~MusicGraph() {
  if (state_->deviceOpen) {
    Halt(*state_);
    Mix_HookMusicFinished(nullptr);
    Mix_SetPostMix(nullptr, nullptr);
    if (state_->music) Mix_FreeMusic(state_->music);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  State* expected = state_.get();
  activeState.compare_exchange_strong(expected, nullptr);
}

void MusicGraph::SetNotify(std::function<void()> notify) {
  std::lock_guard lock(state_->eventsMutex);
  state_->notify = std::move(notify);
}

bool MusicGraph::AddSourceFilter(const std::string& path) {
  MusicFormat format = SniffFile(path);
  if (format == MusicFormat::Unsupported) return false;
  state_->sourcePath = path;
  state_->sourceFormat = format;
  return true;
}

bool MusicGraph::RenderSource() {
  if (state_->sourceFormat == MusicFormat::Unsupported || !OpenDevice(*state_)) return false;
  Halt(*state_);
  if (state_->music) {
    halting = true;
    Mix_FreeMusic(state_->music);
    halting = false;
    state_->music = nullptr;
  }
  SDL_RWops* file = SDL_RWFromFile(state_->sourcePath.c_str(), "rb");
  if (!file) return false;
  state_->music = Mix_LoadMUSType_RW(file, MixerType(state_->sourceFormat), SDL_TRUE);
  return state_->music != nullptr;
}

bool MusicGraph::RenderFile(const std::string& path) {
  return AddSourceFilter(path) && RenderSource();
}

void MusicGraph::SetPositionsToStart() {
  if (state_->deviceOpen && Mix_PlayingMusic()) Mix_RewindMusic();
}

bool MusicGraph::Run() {
  if (!state_->music) return false;
  {
    // A completion of the file that played before does not belong to this one.
    std::lock_guard lock(state_->eventsMutex);
    state_->events.clear();
  }
  halting = true;
  bool started = Mix_PlayMusic(state_->music, 1) == 0;
  halting = false;
  return started;
}

void MusicGraph::Stop() { Halt(*state_); }

void MusicGraph::PutVolume(long hundredthsOfDecibel) {
  state_->volume = std::clamp(hundredthsOfDecibel, kSilentVolume, 0L);
  state_->gain = float(GainFromHundredthsOfDecibel(state_->volume));
}

long MusicGraph::Volume() const { return state_->volume; }

bool MusicGraph::GetEvent(long& code) {
  std::lock_guard lock(state_->eventsMutex);
  if (state_->events.empty()) return false;
  code = state_->events.front();
  state_->events.pop_front();
  return true;
}

bool MusicGraph::DeviceOpened() const { return state_->deviceOpen; }

}  // namespace vellumine::audio
