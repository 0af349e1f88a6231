/*
 * Each picture is a job that moves from Waiting through Decoding and Done to Taken, under one
 * mutex and one condition variable. Workers take jobs from the front of a queue while fewer than
 * the window's number of results are held; a caller taking a job nobody has started decodes it
 * itself. Decoding runs with the mutex released. The picture bytes are only referenced, so they
 * must outlive their decoding.
 */
#include "platform/d3dx9/decode_ahead.h"

#include <algorithm>

namespace vellumine::d3dx {
namespace {

// One pointer per thread, so a Scope opened on one thread has no effect on another.
thread_local DecodeAhead* active = nullptr;

}  // namespace

DecodeAhead::DecodeAhead(std::vector<std::span<const uint8_t>> pictures, size_t window)
    : window_(std::max<size_t>(window, 1)) {
  // Sized once, before any worker starts: workers keep Job references while unlocked, and
  // DecodeJob derives an index from a job's address.
  jobs_.resize(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    jobs_[i].bytes = pictures[i];
    byAddress_.emplace(pictures[i].data(), i);  // the first of equal addresses wins
    waiting_.push_back(i);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  // Eight cores and 20 pictures give 7 workers, 3 pictures give 3. An unknown core count, reported
  // as 0, gives one.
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
    // Set under the mutex so that a worker between testing its condition and sleeping cannot miss
    // it. A decode in progress is finished before its thread is joined.
    stopping_ = true;
  }
  changed_.notify_all();
  for (SDL_Thread* worker : workers_) SDL_WaitThread(worker, nullptr);
}

// Saving the previous pointer lets scopes nest; they must end in reverse order on the thread that
// opened them.
DecodeAhead::Scope::Scope(DecodeAhead& ahead) : previous_(active) { active = &ahead; }
DecodeAhead::Scope::~Scope() { active = previous_; }

DecodeAhead* DecodeAhead::Active() { return active; }

DecodedPicture DecodeAhead::Decode(std::span<const uint8_t> bytes) {
  DecodedPicture decoded;
  decoded.ok = !bytes.empty() && DecodePicture(bytes.data(), bytes.size(), decoded.image, decoded.info, &decoded.error);
  return decoded;
}

void DecodeAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || (!waiting_.empty() && held_ < window_); });
    if (stopping_) return;
    Job& job = jobs_[waiting_.front()];
    ++held_;  // until taken: a worker's result counts against the window
    DecodeJob(job, lock);
  }
}

void DecodeAhead::DecodeJob(Job& job, std::unique_lock<std::mutex>& lock) {
  if (job.state != State::Waiting) return;  // taken or being decoded elsewhere
  job.state = State::Decoding;
  const size_t index = size_t(&job - jobs_.data());
  auto at = std::find(waiting_.begin(), waiting_.end(), index);
  if (at != waiting_.end()) {
    // Keeps the count matching the moved-up front: with 2 prioritised, removing position 0 leaves
    // 1, removing position 3 leaves 2.
    if (size_t(at - waiting_.begin()) < prioritised_) --prioritised_;
    waiting_.erase(at);
  }
  lock.unlock();
  DecodedPicture decoded = Decode(job.bytes);
  lock.lock();
  job.result = std::move(decoded);
  job.state = State::Done;
  changed_.notify_all();
}

bool DecodeAhead::TakeLocked(size_t index, DecodedPicture& out, std::unique_lock<std::mutex>& lock) {
  Job& job = jobs_[index];
  if (job.state == State::Taken) return false;
  // Read before DecodeJob changes the state. A job decoded right here never raised held_, so it
  // must not lower it.
  const bool byWorker = job.state != State::Waiting;
  DecodeJob(job, lock);  // no worker got to it: decode here rather than wait
  changed_.wait(lock, [&] { return job.state == State::Done; });
  out = std::move(job.result);
  job.result = {};
  job.state = State::Taken;
  if (byWorker) --held_;
  changed_.notify_all();
  return true;
}

bool DecodeAhead::Take(const uint8_t* bytes, size_t size, DecodedPicture& out) {
  auto found = byAddress_.find(bytes);
  if (found == byAddress_.end() || jobs_[found->second].bytes.size() != size) return false;
  return Take(found->second, out);
}

bool DecodeAhead::Take(size_t index, DecodedPicture& out) {
  if (index >= jobs_.size()) return false;
  std::unique_lock lock(mutex_);
  return TakeLocked(index, out, lock);
}

bool DecodeAhead::TakeReady(size_t& index, DecodedPicture& out) {
  std::unique_lock lock(mutex_);
  for (size_t i = 0; i < jobs_.size(); ++i) {
    if (jobs_[i].state != State::Done) continue;
    index = i;
    return TakeLocked(i, out, lock);
  }
  return false;
}

void DecodeAhead::Prioritise(size_t index) {
  std::lock_guard lock(mutex_);
  auto at = std::find(waiting_.begin(), waiting_.end(), index);
  if (at == waiting_.end()) return;
  const size_t position = size_t(at - waiting_.begin());
  if (position < prioritised_) return;  // already moved up
  waiting_.erase(at);
  // Inserting behind earlier moves keeps their order: prioritising 5 and then 3 in 0 to 6 gives 5,
  // 3, 0, 1, 2, 4, 6.
  waiting_.insert(waiting_.begin() + std::ptrdiff_t(prioritised_), index);
  ++prioritised_;
}

}  // namespace vellumine::d3dx
