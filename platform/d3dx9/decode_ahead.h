// Pictures decoded ahead on worker threads (one per core beyond the first) while the caller
// makes their textures. While a Scope of a DecodeAhead lives on a thread,
// D3DXCreateTextureFromFileInMemory(Ex) on that thread given the same bytes (the same address
// and size) takes the decoded picture instead of decoding it again: it waits for a worker that
// has started it, or decodes it on its own thread when none has. Textures and their contents
// stay exactly those of decoding in turn.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include <SDL.h>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/image.h"
#include "platform/d3dx9/picture.h"

namespace vellumine::d3dx {

using d3d9::IDirect3DTexture9;

struct DecodedPicture {
  bool ok = false;
  Image image;
  PictureInfo info;
  std::string error;
};

class DecodeAhead {
 public:
  // Pictures in the order they are wanted. Workers start them in that order (as far as
  // Prioritise leaves it) and hold at most `window` decoded pictures that nobody has taken.
  explicit DecodeAhead(std::vector<std::span<const uint8_t>> pictures, size_t window = 4);
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // Makes this instance the one that texture creation on this thread takes pictures from.
  class Scope {
   public:
    explicit Scope(DecodeAhead& ahead);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    DecodeAhead* previous_;
  };
  // The instance of this thread's innermost Scope, if any.
  static DecodeAhead* Active();

  // The decoded picture of these bytes, moved out; false when they are not among the pictures
  // (or were taken before).
  bool Take(const uint8_t* bytes, size_t size, DecodedPicture& out);
  // The same by position in the list; waits for a worker that has started it, or decodes it here.
  bool Take(size_t index, DecodedPicture& out);
  // A picture that a worker has finished and nobody has taken, without waiting.
  bool TakeReady(size_t& index, DecodedPicture& out);
  // Moves a picture that no worker has started ahead of the others still waiting, behind the
  // ones moved before it.
  void Prioritise(size_t index);
  bool HasWorkers() const { return !workers_.empty(); }
  size_t Size() const { return jobs_.size(); }

 private:
  enum class State { Waiting, Decoding, Done, Taken };
  struct Job {
    std::span<const uint8_t> bytes;
    State state = State::Waiting;
    DecodedPicture result;
  };
  void Work();
  // Decodes a waiting job outside the lock (held on entry and on return); other jobs are left.
  void DecodeJob(Job& job, std::unique_lock<std::mutex>& lock);
  bool TakeLocked(size_t index, DecodedPicture& out, std::unique_lock<std::mutex>& lock);
  static DecodedPicture Decode(std::span<const uint8_t> bytes);

  std::vector<Job> jobs_;
  std::unordered_map<const uint8_t*, size_t> byAddress_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<size_t> waiting_;  // jobs no one has started, in the order workers take them
  size_t prioritised_ = 0;      // how many at the front of waiting_ were moved there
  size_t held_ = 0;             // decoding or decoded by a worker, not yet taken
  size_t window_;
  bool stopping_ = false;
  // SDL's threads: SDL frees a thread's error text when it ends (a failed decode sets one).
  std::vector<SDL_Thread*> workers_;
};

// Fills a texture made with the decoded picture's size, format and one level (the layout
// D3DXCreateTextureFromFileInMemoryEx gives it with default size, one level and the file's
// format) with the picture's texels. False, with the reason, when the texture is another shape.
bool FillTextureWithPicture(IDirect3DTexture9* texture, DecodedPicture&& picture, std::string* error);

}  // namespace vellumine::d3dx
