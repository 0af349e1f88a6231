// The music graph stand-in: what the music code asks of a DirectShow filter graph, over
// SDL2_mixer.
//
// Covered: a source per file, rendering it, running and stopping, the position back to the
// start, the volume in hundredths of a decibel, and the completion event with its
// notification. Only MP3, Ogg (Vorbis or Opus), FLAC and WAV files are opened, recognised
// by their first bytes whatever their name; MIDI and tracker formats never reach the mixer.
//
// The audio device is opened when the first file is rendered, so a graph that never gets a
// file never opens it. The volume is applied as an exact linear gain on the mixed samples
// (32-bit float), not in the mixer's 128 volume steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vellumine::audio {

constexpr long EC_COMPLETE = 1;
// put_Volume's floor: silence.
constexpr long kSilentVolume = -10000;

enum class MusicFormat { Unsupported, Mp3, OggVorbis, OggOpus, Flac, Wav };
MusicFormat SniffMusicFormat(const uint8_t* bytes, size_t size);
// 10^(volume / 2000), and 0 at kSilentVolume or below.
double GainFromHundredthsOfDecibel(long volume);

class MusicGraph {
 public:
  MusicGraph();
  ~MusicGraph();  // stops playing and closes the audio device if it was opened
  MusicGraph(const MusicGraph&) = delete;
  MusicGraph& operator=(const MusicGraph&) = delete;

  // Called on the audio thread once per queued event: it may only post a message (the host
  // posts WM_APP, e.g. with SDL_PushEvent). Events are fetched with GetEvent.
  void SetNotify(std::function<void()> notify);

  // Adds a source for the file; false when it cannot be opened or is not a supported format.
  bool AddSourceFilter(const std::string& path);
  // Makes the last added source the one to play (opens the audio device if needed).
  bool RenderSource();
  // Adds and renders in one step.
  bool RenderFile(const std::string& path);
  // Back to the start of the rendered file.
  void SetPositionsToStart();
  bool Run();
  void Stop();
  void PutVolume(long hundredthsOfDecibel);
  long Volume() const;

  // Takes the oldest event; false when none is waiting.
  bool GetEvent(long& code);

  bool DeviceOpened() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vellumine::audio
