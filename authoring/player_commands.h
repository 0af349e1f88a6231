// The player's commands on standard input, for a program that hosts it (the maker's
// preview): one command a line, and one line of answer for each change on standard output.
//   slide N     go to slide N (1-based), shown at once
//   time T      T seconds into the current slide
//   pause, play hold or run the show's clock
//   reload      read the scene again now
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumine::authoring {

struct PlayerCommand {
  enum class Kind { Slide, Time, Pause, Play, Reload };
  Kind kind = Kind::Reload;
  double number = 0;  // the slide (1-based) or the seconds
};

// A line as read (without its newline); a blank line gives nothing and no error. Anything
// else that is not a command gives nothing and the error to answer with.
std::optional<PlayerCommand> ParsePlayerCommand(std::string_view line, std::string& error);

// The answer to a change: `slide 3/12 "Koi pond" 4.500 s`, then ` paused` while paused.
// index is 0-based; quotes and backslashes in the name are escaped, control characters
// become spaces, so the answer stays one line.
std::string SlideStatusLine(size_t index, size_t count, std::string_view name, double seconds, bool paused);

// Whole lines of a descriptor that never blocks the frame loop: what has arrived is split
// into lines, a partial line waits for its end. A line longer than 4096 bytes is cut there.
class LineReader {
 public:
  explicit LineReader(int fd);
  // The lines complete so far; none once the other end has closed.
  std::vector<std::string> ReadLines();
  bool Ended() const { return ended_; }

 private:
  int fd_;
  bool ended_ = false;
  std::string partial_;
};

}  // namespace vellumine::authoring
