// Value types shared by the whole scene: the wide string of the document and the point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The document's wide string: UTF-16 code units with value semantics.
using ds_string = std::u16string;

// Two 32-bit signed integers, as stored by WritePoint.
struct POINT {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};

namespace vellumine {

// UTF-8 <-> UTF-16 for names that cross into the file system and the terminal. Unpaired
// surrogates become U+FFFD on the way out; invalid UTF-8 bytes become U+FFFD on the way in.
std::string ToUtf8(std::u16string_view text);
// Appends one code point (below 0x110000) in UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);
ds_string FromUtf8(std::string_view text);

}  // namespace vellumine
