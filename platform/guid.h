// GUIDs: 16 bytes, written as their 38-character braced text.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>

#include <string>

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
  // Ordered by the 16 bytes in memory order, as unsigned bytes.
  friend std::strong_ordering operator<=>(const GUID& a, const GUID& b) {
    int c = std::memcmp(&a, &b, sizeof(GUID));
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  }
};
static_assert(sizeof(GUID) == 16);

namespace vellumine {

// "{5B3B5265-F689-4252-AA4B-771CC422A034}": upper-case hexadecimal digits.
std::u16string GuidToString(const GUID& guid);
// Accepts exactly the braced form, digits in either case. On failure the GUID is zeroed
// and false returned.
bool GuidFromString(const std::u16string& text, GUID& guid);
// A random (version 4) GUID.
GUID NewGuid();

// While one lives on a thread, NewGuid on that thread draws from a generator started at
// `seed` instead of the system's randomness, so that a build of the same scene gives its new
// items the same GUIDs (reproducible builds). Scopes nest; the outer one goes on after.
class SeededGuids {
 public:
  explicit SeededGuids(uint64_t seed);
  ~SeededGuids();
  SeededGuids(const SeededGuids&) = delete;
  SeededGuids& operator=(const SeededGuids&) = delete;

 private:
  bool hadOuter_;
  uint64_t outer_;
};

}  // namespace vellumine
