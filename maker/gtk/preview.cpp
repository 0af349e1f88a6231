/*
 * Keeps a player process drawing into a window of the maker, and runs other commands in the
 * background, all on GLib's main loop. Play remembers the window and scene and calls Start, which
 * spawns the player and watches its output, its errors and its end; Send writes commands to its
 * input. OnExit tells why a player ended and sets a timer that calls Start again, while Stop takes
 * the watches away first so that a wanted end starts nothing. RunJob gathers a command's output
 * and hands it over with the status once both the pipe and the process have ended.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib-unix.h>

#include <cstdio>
#include <cstring>

#include "maker/gtk/maker_window.h"

namespace fs = std::filesystem;

namespace vellumine::maker {

namespace {

// Reads what a channel has and hands out its complete lines; false once it has ended.
bool ReadLines(GIOChannel* channel, std::string& partial, const std::function<void(const std::string&)>& line) {
  char buffer[4096];
  const int fd = g_io_channel_unix_get_fd(channel);
  const ssize_t n = read(fd, buffer, sizeof buffer);
  // End of file (0) and real errors end the watch; EAGAIN and EINTR mean only that nothing could
  // be read now.
  if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
  partial.append(buffer, size_t(n));
  size_t end;
  // Text after the last newline waits in partial for its end: "ab", a newline and "cd" hand out
  // "ab" and keep "cd".
  while ((end = partial.find('\n')) != std::string::npos) {
    std::string one = partial.substr(0, end);
    partial.erase(0, end + 1);
    line(one);
  }
  if (partial.size() > 65536) partial.clear();
  return true;
}

GIOChannel* Watch(int fd, GIOFunc func, gpointer data, guint* id) {
  g_unix_set_fd_nonblocking(fd, TRUE, nullptr);
  GIOChannel* channel = g_io_channel_unix_new(fd);
  // The channel owns the descriptor: removing the watch closes it, so nobody else may.
  g_io_channel_set_close_on_unref(channel, TRUE);
  *id = g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), func, data);
  g_io_channel_unref(channel);  // the watch keeps it
  return channel;
}

}  // namespace

Preview::Preview(std::function<void(const std::string&)> status, std::function<void(const std::string&)> answer)
    : status_(std::move(status)), answer_(std::move(answer)) {}

Preview::~Preview() { Stop(); }

void Preview::Play(unsigned long xid, const fs::path& scene) {
  if (pid_ > 0 && xid == xid_ && scene == scene_) return;  // it follows the file's saves itself
  // Also reached while a restart is pending, as pid_ is 0 then: the timer is cancelled and the
  // player starts at once.
  Stop();
  xid_ = xid;
  scene_ = scene;
  restarts_ = 0;
  if (!scene.empty()) Start();
}

void Preview::Stop() {
  if (restart_) g_source_remove(restart_);
  restart_ = 0;
  // The child watch must go before the kill, or OnExit would take this end for a failure and start
  // the player again.
  for (guint* id : {&outWatch_, &errWatch_, &childWatch_})
    if (*id) {
      g_source_remove(*id);
      *id = 0;
    }
  if (input_ >= 0) close(input_);
  input_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // The player ends on SIGTERM at once; the status is collected so no zombie stays.
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) g_usleep(20000);
    // The loop waits up to 50 times 20 ms, one second. If it collected the child, this call gives
    // -1, not 0, and the kill is skipped.
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    g_spawn_close_pid(pid_);
  }
  pid_ = 0;
  partial_.clear();
  partialErr_.clear();
}

void Preview::Start() {
  char window[32];
  std::snprintf(window, sizeof window, "0x%lx", xid_);
  const std::string player = ToolPath("vellumine").string();
  std::vector<std::string> args = {player, "/p", window, "--scene", scene_.string(), "--watch"};
  // argv points into args, which must stay unchanged until the spawn returns.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out = -1, err = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                nullptr, &pid_, &input_, &out, &err, &error)) {
    status_("The preview cannot start: " + std::string(error->message));
    g_error_free(error);
    // No restart is set here; the next Play tries again.
    pid_ = 0;
    return;
  }
  lastError_.clear();
  Watch(out, OnOutput, this, &outWatch_);
  Watch(err, OnErrors, this, &errWatch_);
  childWatch_ = g_child_watch_add(pid_, OnExit, this);
}

void Preview::Send(const std::string& command) {
  if (input_ < 0) return;
  const std::string line = command + "\n";
  // A pipe holds far more than a command; a player that reads none is restarted anyway.
  if (write(input_, line.data(), line.size()) < 0) {
  }
}

gboolean Preview::OnOutput(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* self = static_cast<Preview*>(data);
  if (ReadLines(channel, self->partial_, [&](const std::string& line) { self->answer_(line); })) return TRUE;
  // Returning FALSE removes the source, so Stop must not find its id.
  self->outWatch_ = 0;
  return FALSE;
}

gboolean Preview::OnErrors(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* self = static_cast<Preview*>(data);
  if (ReadLines(channel, self->partialErr_, [&](const std::string& line) {
        if (!line.empty()) self->lastError_ = line;
      }))
    return TRUE;
  self->errWatch_ = 0;
  return FALSE;
}

void Preview::OnExit(GPid pid, gint status, gpointer data) {
  auto* self = static_cast<Preview*>(data);
  g_spawn_close_pid(pid);
  self->childWatch_ = 0;
  self->pid_ = 0;
  if (self->input_ >= 0) close(self->input_);
  self->input_ = -1;
  std::string why;
  if (WIFSIGNALED(status))
    why = "it ended on signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status));
  else why = "it exited with status " + std::to_string(WEXITSTATUS(status));
  if (!self->lastError_.empty()) why += ": " + self->lastError_;
  // A player that keeps dying waits longer each time, so a broken scene never spins.
  const int delay = std::min(8000, 500 << std::min(self->restarts_, 4));
  // The waits are 500, 1000, 2000, 4000 and then 8000 ms; Play sets the count back to zero.
  ++self->restarts_;
  self->status_("The preview stopped (" + why + "); starting it again.");
  self->restart_ = g_timeout_add(guint(delay), OnRestart, self);
}

gboolean Preview::OnRestart(gpointer data) {
  auto* self = static_cast<Preview*>(data);
  self->restart_ = 0;
  self->Start();
  return G_SOURCE_REMOVE;
}

// ---- background commands ----

namespace {

// Shared by the output watch and the child watch, which may end in either order; Finish acts at
// the second and frees it.
struct Job {
  std::function<void(int, const std::string&)> done;
  std::string output;
  guint watch = 0;
  bool ended = false;
  int status = 0;
};

void Finish(Job* job) {
  if (!job->ended || job->watch) return;
  job->done(job->status, job->output);
  delete job;
}

}  // namespace

void RunJob(const std::vector<std::string>& args, std::function<void(int, const std::string&)> done) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  int out = -1;
  GError* error = nullptr;
  // The command's errors go where its messages go: the user reads both.
  auto mergeErrors = [](gpointer) { dup2(1, 2); };
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, mergeErrors, nullptr, &pid,
                                nullptr, &out, nullptr, &error)) {
    // Called before RunJob returns, with -1 in place of an exit status.
    done(-1, error->message);
    g_error_free(error);
    return;
  }
  auto* job = new Job();
  job->done = std::move(done);
  Watch(out, [](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
    auto* j = static_cast<Job*>(data);
    char buffer[4096];
    const ssize_t n = read(g_io_channel_unix_get_fd(channel), buffer, sizeof buffer);
    if (n > 0) {
      j->output.append(buffer, size_t(n));
      return TRUE;
    }
    if (n < 0 && errno == EAGAIN) return TRUE;
    j->watch = 0;
    Finish(j);
    return FALSE;
  }, job, &job->watch);
  g_child_watch_add(pid, [](GPid p, gint status, gpointer data) {
    auto* j = static_cast<Job*>(data);
    g_spawn_close_pid(p);
    j->ended = true;
    // As shells do: signal 15 gives 143.
    j->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    Finish(j);
  }, job);
}

}  // namespace vellumine::maker
