// The background music: the root's music items played one after another in a loop through
// the process's music graph (platform/audio), with the volume and mute of the sound dialog.
//
// The run's music files live in a private directory made for the run under the system's
// temporary directory (owner-only, unique name) and removed by EndMusicRun. A stored music
// name is outside input: only its last component (after any backslash or slash) names the
// file in that directory, and an empty, "." or ".." name gets a generated one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "slideshow/audio_file.h"

namespace vellumine::audio {
class MusicGraph;
}

// A slot's music: the root's list of music items and the item to play next.
struct MusicCursor {
  const std::vector<CountedRef<DS_AudioFile>>* items = nullptr;
  size_t next = 0;

  void Start(const std::vector<CountedRef<DS_AudioFile>>& list) {
    items = &list;
    next = 0;
  }
};

// Makes the run's music graph; only the full-screen and test-window runs call it.
// notifyWindow is called on the audio thread whenever an event is waiting: the host posts
// its WM_APP message from it (SDL_PushEvent is safe there) and, on WM_APP, passes
// FetchMusicEvent() to the application's OnMediaEvent.
void CreateMusicGraph(std::function<void()> notifyWindow);
// Writes an item's embedded bytes into the run's directory and points its file name there.
void PrepareMusicFile(DS_AudioFile& item);
// Plays one file from its start.
void PlayMusicFile(const std::string& fileName);
// Plays the cursor's item with the stored sound settings and moves to the next, wrapping.
void PlayNextMusic(MusicCursor& cursor);
// The completion of a file (code 1) plays the next; any other code does nothing.
void OnMediaEvent(MusicCursor& currentSlot, long code);
// One waiting event's code, -1 when there is none or no graph.
long FetchMusicEvent();
// Sets the graph's volume from the last read settings.
void ApplyVolume(bool mute);
// put_Volume's value: -10000 when muted, else trunc((volume - 100) * 100 * 0.4).
long MusicVolume(uint32_t volume, bool mute);
// Stops the graph (before a device reset or at the end of the run).
void StopMusicGraph();
// Releases the graph. A later PlayNextMusic of the same run makes it again, so the music
// goes on after a device reset.
void ReleaseMusicGraph();
// The end of the run: releases the graph for good and removes the run's music directory.
void EndMusicRun();

// For tests and the host's checks.
bool MusicGraphExists();
bool MusicDeviceOpened();
// The run's private directory; empty until the first file is written.
std::filesystem::path MusicDirectory();
