/*
 * Turns typed lines into player commands, and a slide's state into one line of answer. LineReader
 * collects the bytes that have arrived on a descriptor and hands out whole lines;
 * ParsePlayerCommand makes such a line a command, an error text or, when it is blank, neither.
 * Lines echoed in errors go through Shown first, so that an answer stays one printable line.
 * LineReader alone keeps state between calls: the unfinished line and whether the input has ended.
 */
#include "authoring/player_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vellumine::authoring {

namespace {

// Bounds partial_: without it, input that never sends a newline would grow the string without end.
constexpr size_t kLongestLine = 4096;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

constexpr const char* kCommands = "commands are: slide N, time T, pause, play, reload";

// The line as an answer may show it: printable ASCII, at most 60 characters.
std::string Shown(std::string_view line) {
  std::string shown;
  for (char c : line.substr(0, 60)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (line.size() > 60) shown += "...";
  return shown;
}

}  // namespace

std::optional<PlayerCommand> ParsePlayerCommand(std::string_view line, std::string& error) {
  error.clear();
  line = Trim(line);
  if (line.empty()) return std::nullopt;
  const size_t space = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, space);
  // "slide 3" splits into "slide" and "3". Without a space, word is the whole line and argument is
  // empty.
  const std::string_view argument = space == std::string_view::npos ? std::string_view() : Trim(line.substr(space));
  auto none = [&](PlayerCommand::Kind kind) -> std::optional<PlayerCommand> {
    if (!argument.empty()) {
      error = std::string(word) + " takes nothing after it";
      return std::nullopt;
    }
    return PlayerCommand{kind, 0};
  };
  if (word == "pause") return none(PlayerCommand::Kind::Pause);
  if (word == "play") return none(PlayerCommand::Kind::Play);
  if (word == "reload") return none(PlayerCommand::Kind::Reload);
  if (word == "slide") {
    unsigned long n = 0;
    auto [end, code] = std::from_chars(argument.data(), argument.data() + argument.size(), n);
    // from_chars stops at the first character it cannot use, so "3x" parses as 3 and only the
    // comparison of end rejects it.
    if (argument.empty() || code != std::errc() || end != argument.data() + argument.size() || n == 0 ||
        n > 1000000) {
      error = "slide needs a slide number from 1: \"" + Shown(line) + "\"";
      return std::nullopt;
    }
    return PlayerCommand{PlayerCommand::Kind::Slide, double(n)};
  }
  if (word == "time") {
    double seconds = 0;
    auto [end, code] = std::from_chars(argument.data(), argument.data() + argument.size(), seconds);
    // from_chars also takes "inf" and "nan" for a double; isfinite keeps them out.
    if (argument.empty() || code != std::errc() || end != argument.data() + argument.size() || !std::isfinite(seconds) ||
        seconds < 0 || seconds > 1e6) {
      error = "time needs a number of seconds from 0: \"" + Shown(line) + "\"";
      return std::nullopt;
    }
    return PlayerCommand{PlayerCommand::Kind::Time, seconds};
  }
  error = "unknown command \"" + Shown(line) + "\"; " + kCommands;
  return std::nullopt;
}

std::string SlideStatusLine(size_t index, size_t count, std::string_view name, double seconds, bool paused) {
  std::string quoted;
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", seconds);
  std::string line = "slide ";
  line += std::to_string(index + 1);
  line += '/';
  line += std::to_string(count);
  line += " \"";
  line += quoted;
  line += "\" ";
  line += time;
  line += " s";
  if (paused) line += " paused";
  return line;
}

LineReader::LineReader(int fd) : fd_(fd) {}

std::vector<std::string> LineReader::ReadLines() {
  std::vector<std::string> lines;
  while (!ended_) {
    pollfd ready{fd_, POLLIN, 0};
    // The zero timeout makes this a question, not a wait; without it, read could block until
    // something is typed.
    if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & (POLLIN | POLLHUP))) break;
    char buffer[4096];
    ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (length <= 0) {
      ended_ = true;
      break;
    }
    for (ssize_t i = 0; i < length; ++i) {
      if (buffer[i] == '\n') {
        // A moved-from string holds an unspecified value, so clear is needed before the next line.
        lines.push_back(std::move(partial_));
        partial_.clear();
      } else if (partial_.size() < kLongestLine) {
        partial_ += buffer[i];
      }
    }
  }
  return lines;
}

}  // namespace vellumine::authoring
