#include "platform/d3dx9/decode_ahead.h"

#include <atomic>

namespace vellumine::d3dx {
namespace {

std::atomic<DecodeAhead*> active{nullptr};

}  // namespace

DecodeAhead::DecodeAhead(std::vector<std::span<const uint8_t>> pictures, size_t window) : window_(window) {
  jobs_.resize(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    jobs_[i].bytes = pictures[i];
    byAddress_.emplace(pictures[i].data(), i);  // the first of equal addresses wins
  }
  DecodeAhead* none = nullptr;
  if (!active.compare_exchange_strong(none, this)) return;  // another one is live: decode in turn
  const unsigned cores = std::thread::hardware_concurrency();
  const size_t workers = std::min<size_t>(cores > 1 ? cores - 1 : 1, pictures.size());
  if (workers > 0) {
    // The image library's one-time set-up runs on this thread, before any worker decodes.
    InitialiseImageLibrary();
    for (size_t i = 0; i < workers; ++i) {
      SDL_Thread* thread = SDL_CreateThread(
          [](void* self) {
            static_cast<DecodeAhead*>(self)->Work();
            return 0;
          },
          "decode", this);
      if (thread) workers_.push_back(thread);  // without one, Take decodes on the caller's thread
    }
  }
}

DecodeAhead::~DecodeAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (SDL_Thread* worker : workers_) SDL_WaitThread(worker, nullptr);
  DecodeAhead* self = this;
  active.compare_exchange_strong(self, nullptr);
}

DecodeAhead* DecodeAhead::Active() { return active.load(); }

DecodedPicture DecodeAhead::Decode(std::span<const uint8_t> bytes) {
  DecodedPicture decoded;
  decoded.ok = !bytes.empty() && DecodePicture(bytes.data(), bytes.size(), decoded.image, decoded.info, &decoded.error);
  return decoded;
}

void DecodeAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || (next_ < jobs_.size() && next_ < taken_ + window_); });
    if (stopping_) return;
    DecodeJob(jobs_[next_++], lock);
  }
}

void DecodeAhead::DecodeJob(Job& job, std::unique_lock<std::mutex>& lock) {
  if (job.state != State::Waiting) return;  // taken or being decoded elsewhere
  job.state = State::Decoding;
  lock.unlock();
  DecodedPicture decoded = Decode(job.bytes);
  lock.lock();
  job.result = std::move(decoded);
  job.state = State::Done;
  changed_.notify_all();
}

bool DecodeAhead::Take(const uint8_t* bytes, size_t size, DecodedPicture& out) {
  auto found = byAddress_.find(bytes);
  if (found == byAddress_.end() || jobs_[found->second].bytes.size() != size) return false;
  const size_t index = found->second;
  std::unique_lock lock(mutex_);
  Job& job = jobs_[index];
  if (job.state == State::Taken) return false;
  DecodeJob(job, lock);  // no worker got to it: decode here rather than wait
  changed_.wait(lock, [&] { return job.state == State::Done; });
  out = std::move(job.result);
  job.result = {};
  job.state = State::Taken;
  taken_ = std::max(taken_, index + 1);
  changed_.notify_all();
  return true;
}

}  // namespace vellumine::d3dx
