// The preview player's answers on its standard output, as the maker reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellumine::maker {

// `slide 3/12 "Koi pond" 4.500 s [paused]`
struct SlideStatus {
  size_t index = 0;  // 0-based
  size_t count = 0;
  std::string name;
  double seconds = 0;
  bool paused = false;
};

// `error scene.json:14: field "showTime": expected number, found string`
struct BuildError {
  std::string file;
  int line = 0;       // 0 when the message names none
  std::string field;  // empty when it names none
  std::string message;  // the whole message after "error "
};

std::optional<SlideStatus> ParseSlideStatus(std::string_view line);
std::optional<BuildError> ParseBuildError(std::string_view line);

}  // namespace vellumine::maker
