/*
 * Converts GUIDs to and from their braced text and makes new version 4 ones. Both text directions
 * go through the small hex helpers, which work on the numeric fields, so the text does not depend
 * on byte order. NewGuid takes its 16 bytes from the thread's seeded stream while a SeededGuids
 * scope is active, otherwise from the random device.
 */
#include "platform/guid.h"

#include <random>

namespace vellumine {

namespace {

const char16_t kHex[] = u"0123456789ABCDEF";

void AppendHex(std::u16string& out, uint64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) out += kHex[(value >> (i * 4)) & 0xF];
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Does no bounds check: the caller must have made sure that at + digits fits the text.
bool ParseHex(const std::u16string& text, size_t at, int digits, uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexValue(text[at + i]);
    if (v < 0) return false;
    value = value * 16 + uint64_t(v);
  }
  return true;
}

}  // namespace

std::u16string GuidToString(const GUID& guid) {
  std::u16string out = u"{";
  AppendHex(out, guid.Data1, 8);
  out += u'-';
  AppendHex(out, guid.Data2, 4);
  out += u'-';
  AppendHex(out, guid.Data3, 4);
  out += u'-';
  AppendHex(out, guid.Data4[0], 2);
  AppendHex(out, guid.Data4[1], 2);
  out += u'-';
  for (int i = 2; i < 8; ++i) AppendHex(out, guid.Data4[i], 2);
  out += u'}';
  return out;
}

bool GuidFromString(const std::u16string& text, GUID& guid) {
  GUID parsed;
  uint64_t v = 0;
  bool ok = text.size() == 38 && text[0] == u'{' && text[9] == u'-' && text[14] == u'-' && text[19] == u'-' &&
            text[24] == u'-' && text[37] == u'}';
  // The comma expression yields true whatever was stored, so a field of zero does not end the
  // chain.
  ok = ok && ParseHex(text, 1, 8, v) && ((parsed.Data1 = uint32_t(v)), true);
  ok = ok && ParseHex(text, 10, 4, v) && ((parsed.Data2 = uint16_t(v)), true);
  ok = ok && ParseHex(text, 15, 4, v) && ((parsed.Data3 = uint16_t(v)), true);
  for (int i = 0; ok && i < 8; ++i) {
    // Skips the dash at 24: bytes 0 and 1 start at 20 and 22, bytes 2 to 7 at 25 to 35.
    size_t at = i < 2 ? 20 + i * 2 : 25 + (i - 2) * 2;
    ok = ParseHex(text, at, 2, v);
    parsed.Data4[i] = uint8_t(v);
  }
  guid = ok ? parsed : GUID{};
  return ok;
}

namespace {

// The seeded generator of this thread, when a SeededGuids scope lives.
thread_local bool seeded = false;
thread_local uint64_t seedState = 0;

// splitmix64: every seed gives a full-period stream of well-mixed words.
uint64_t NextSeeded() {
  uint64_t z = (seedState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

// Saves the outer scope's position in its stream, so scopes must end in reverse order of creation.
SeededGuids::SeededGuids(uint64_t seed) : hadOuter_(seeded), outer_(seedState) {
  seeded = true;
  seedState = seed;
}

SeededGuids::~SeededGuids() {
  seeded = hadOuter_;
  seedState = outer_;
}

GUID NewGuid() {
  static std::random_device device;
  GUID guid;
  uint8_t bytes[16];
  if (seeded) {
    // Braced initialisers run left to right, which fixes the order of the two draws.
    const uint64_t words[2] = {NextSeeded(), NextSeeded()};
    std::memcpy(bytes, words, 16);
  } else {
    for (int i = 0; i < 16; i += 4) {
      uint32_t r = device();
      std::memcpy(bytes + i, &r, 4);
    }
  }
  std::memcpy(&guid, bytes, 16);
  // Sets the version digit: 0xABCD becomes 0x4BCD.
  guid.Data3 = uint16_t((guid.Data3 & 0x0FFF) | 0x4000);
  // Sets the top two bits to the variant 10: 0xFF becomes 0xBF.
  guid.Data4[0] = uint8_t((guid.Data4[0] & 0x3F) | 0x80);
  return guid;
}

}  // namespace vellumine
