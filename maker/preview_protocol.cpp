/*
 * Parses single lines of the player's output into structs. Both functions check the leading word
 * first and return nullopt for a line of another kind, so a caller can offer the same line to each
 * in turn.
 */
#include "maker/preview_protocol.h"

#include <cstdlib>

namespace vellumine::maker {

std::optional<SlideStatus> ParseSlideStatus(std::string_view line) {
  constexpr std::string_view kStart = "slide ";
  if (!line.starts_with(kStart)) return std::nullopt;
  std::string rest(line.substr(kStart.size()));
  SlideStatus status;
  char* end = nullptr;
  const unsigned long index = std::strtoul(rest.c_str(), &end, 10);
  // The text counts from 1, so "3/12" gives index 2 and count 12. Zero is refused because
  // subtracting 1 would wrap round.
  if (end == rest.c_str() || *end != '/' || index == 0) return std::nullopt;
  const char* countStart = end + 1;
  status.count = std::strtoul(countStart, &end, 10);
  if (end == countStart || *end != ' ' || end[1] != '"') return std::nullopt;
  status.index = index - 1;
  const char* p = end + 2;
  while (*p && *p != '"') {
    // A backslash makes the next character literal, so an escaped quote doesn't end the name.
    if (*p == '\\' && p[1]) ++p;
    status.name += *p++;
  }
  if (*p != '"') return std::nullopt;
  const char* number = p + 1;
  status.seconds = std::strtod(number, &end);
  if (end == number) return std::nullopt;
  std::string_view tail(end);
  // The ending must match exactly; even a trailing newline makes the line fail.
  if (tail == " s") return status;
  if (tail == " s paused") {
    status.paused = true;
    return status;
  }
  return std::nullopt;
}

std::optional<BuildError> ParseBuildError(std::string_view line) {
  constexpr std::string_view kStart = "error ";
  if (!line.starts_with(kStart)) return std::nullopt;
  BuildError error;
  error.message = std::string(line.substr(kStart.size()));
  const std::string& m = error.message;
  // FILE:LINE: at the start
  const size_t colon = m.find(':');
  if (colon != std::string::npos && colon + 1 < m.size()) {
    char* end = nullptr;
    const long number = std::strtol(m.c_str() + colon + 1, &end, 10);
    if (end != m.c_str() + colon + 1 && *end == ':' && number > 0) {
      error.file = m.substr(0, colon);
      error.line = int(number);
    }
  }
  const size_t field = m.find("field \"");
  // 7 is the length of the searched text, field, space and quote, so the name starts right after
  // it.
  if (field != std::string::npos) {
    const size_t close = m.find('"', field + 7);
    if (close != std::string::npos) error.field = m.substr(field + 7, close - field - 7);
  }
  return error;
}

}  // namespace vellumine::maker
