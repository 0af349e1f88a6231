// Pictures decoded ahead on worker threads while the caller creates their textures in order.
// While a DecodeAhead lives, D3DXCreateTextureFromFileInMemory(Ex) given the same bytes (the
// same address and size) takes the decoded picture instead of decoding it again: it waits
// for a worker that has started it, or decodes it on its own thread when none has. Textures,
// their order and their contents stay exactly those of decoding in turn.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include <SDL.h>
#include <unordered_map>
#include <vector>

#include "platform/d3dx9/image.h"
#include "platform/d3dx9/picture.h"

namespace vellumine::d3dx {

struct DecodedPicture {
  bool ok = false;
  Image image;
  PictureInfo info;
  std::string error;
};

class DecodeAhead {
 public:
  // Pictures in the order their textures will be made. Workers: one per core beyond the
  // first, each at most `window` pictures ahead of the last one taken.
  explicit DecodeAhead(std::vector<std::span<const uint8_t>> pictures, size_t window = 4);
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // The live instance of this process, if any (one at a time).
  static DecodeAhead* Active();

  // The decoded picture of these bytes, moved out; false when they are not among the pictures
  // (or were taken before).
  bool Take(const uint8_t* bytes, size_t size, DecodedPicture& out);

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
  static DecodedPicture Decode(std::span<const uint8_t> bytes);

  std::vector<Job> jobs_;
  std::unordered_map<const uint8_t*, size_t> byAddress_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;   // the first job no one has started
  size_t taken_ = 0;  // one past the last job taken
  size_t window_;
  bool stopping_ = false;
  // SDL's threads: SDL frees a thread's error text when it ends (a failed decode sets one).
  std::vector<SDL_Thread*> workers_;
};

}  // namespace vellumine::d3dx
