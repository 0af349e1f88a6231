/*
 * Checks that the JSON layer loses nothing on the way through text: floats come back bit for bit,
 * strings keep each code unit and numbers keep their spelling. It also checks the line numbers
 * that values and parse errors carry.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "document/json.h"
#include "document/layout_json.h"

namespace json = vellumine::json;

namespace {

// The unusual start value shows up in the result if FloatFromJson reports success without storing
// anything.
float ThroughText(float value) {
  json::Value v = json::Value::MakeArray();
  v.array.push_back(vellumine::FloatToJson(value));
  json::Value parsed = json::Parse(json::Write(v));
  float out = 12345.0f;
  EXPECT_TRUE(vellumine::FloatFromJson(parsed.array.at(0), out));
  return out;
}

TEST(JsonFloats, SurviveBitForBit) {
  // Covers both zeros, both infinities, NaNs with and without a payload, the smallest subnormal, a
  // large negative subnormal, 0.1f, the largest finite float and the one just above 1.
  std::vector<uint32_t> patterns = {0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000,
                                    0x7FA00001, 0x00000001, 0x807FFFFF, 0x3DCCCCCD, 0x7F7FFFFF, 0x3F800001};
  std::mt19937 random(7);
  for (int i = 0; i < 5000; ++i) patterns.push_back(random());
  for (uint32_t bits : patterns) {
    float value = std::bit_cast<float>(bits);
    // NaN never equals itself and -0 equals 0, so only the bits can be compared.
    EXPECT_EQ(std::bit_cast<uint32_t>(ThroughText(value)), bits) << std::hex << bits;
  }
}

TEST(JsonFloats, SpecialValuesAreTaggedStrings) {
  EXPECT_EQ(vellumine::FloatToJson(-0.0f).text, u"-0");
  EXPECT_EQ(vellumine::FloatToJson(INFINITY).text, u"Infinity");
  EXPECT_EQ(vellumine::FloatToJson(std::bit_cast<float>(0x7FC00000u)).text, u"NaN");
  // Only the pattern 0x7FC00000 is plain NaN; other NaNs carry their bits in the text.
  EXPECT_EQ(vellumine::FloatToJson(std::bit_cast<float>(0x7FA00000u)).text, u"NaN:0x7FA00000");
  EXPECT_EQ(vellumine::FloatToJson(0.1f).number, "0.1");
  float out = 0;
  EXPECT_FALSE(vellumine::FloatFromJson(json::Value::MakeString(u"NaN:0x3F800000"), out));  // not a NaN
  EXPECT_FALSE(vellumine::FloatFromJson(json::Value::MakeString(u"nan"), out));
}

TEST(JsonStrings, KeepEveryCodeUnit) {
  std::u16string text = u"a\"\\\n\t\u00e9\U0001F30A";
  // A surrogate without its partner is not valid Unicode, so a plain conversion to UTF-8 would
  // replace or reject it.
  text += char16_t(0xD800);  // unpaired
  text += u'x';
  text += char16_t(0xDC00);
  text += char16_t(0);
  json::Value v = json::Value::MakeString(text);
  EXPECT_EQ(json::Parse(json::Write(v)).text, text);
}

TEST(JsonParse, ErrorsCarryTheirLine) {
  struct Case {
    const char* text;
    int line;
  };
  for (Case c : {Case{"{\n\"a\": 1,\n\"a\": 2}", 3}, Case{"{\n\n  \"a\": tru }", 3}, Case{"[1,\n2,\n", 3},
                 Case{"{\"a\"\n:\n\"x\n\"}", 3}, Case{"{} x", 1}}) {
    try {
      json::Parse(c.text);
      ADD_FAILURE() << "parsed: " << c.text;
    } catch (const json::ParseError& e) {
      EXPECT_EQ(e.line, c.line) << c.text << ": " << e.what();
    }
  }
}

TEST(JsonParse, ValuesKeepTheirLinesAndNumberText) {
  // The big number is the largest 64-bit signed integer, which a double would round up by one.
  // Keeping the text avoids that.
  json::Value v = json::Parse("{\n \"big\": 9223372036854775807,\n \"list\": [\n  1.50e3\n ]\n}");
  EXPECT_EQ(v.Find("big")->number, "9223372036854775807");
  EXPECT_EQ(v.Find("big")->line, 2);
  EXPECT_EQ(v.Find("list")->array[0].number, "1.50e3");
  EXPECT_EQ(v.Find("list")->array[0].line, 4);
}

}  // namespace
