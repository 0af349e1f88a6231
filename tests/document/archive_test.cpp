/*
 * Checks the binary archive and the GUID helpers against exact bytes and values. The archive tests
 * write through DS_IOF_W into a vector, or spell the bytes out by hand, then read them with
 * DS_IOF_R over a ResourceBuffer. Fields carry no tags, so reads must come in the order of the
 * writes, and the buffer's position, remaining count and failed state show whether the reader
 * consumed what it should. The GUID tests cover the text form, seeded generation and ordering.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "document/archive.h"
#include "document/guid.h"
#include "tests/document/fixtures.h"

using vellumine::fixtures::Bytes;

namespace {

// The writer appends to a vector local to this call, so each call starts from an empty stream and
// byte offsets in the tests count from 0.
std::vector<uint8_t> Written(const auto& write) {
  std::vector<uint8_t> out;
  DS_IOF_W writer(out);
  write(writer);
  return out;
}

// One string length with the prefix expected before its characters. The length counts UTF-16
// units, two bytes each, while header counts bytes.
struct StringCase {
  size_t length;
  size_t header;
  std::vector<uint8_t> headerBytes;
};

class StringLengths : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringLengths, EncodesInTheShortestFormAndReadsBack) {
  const StringCase& c = GetParam();
  ds_string text(c.length, u'x');
  // A repeating alphabet rather than one letter, so that shifted or swapped units would show up in
  // the comparison.
  for (size_t i = 0; i < c.length; ++i) text[i] = char16_t(u'a' + i % 26);
  auto bytes = Written([&](DS_IOF_W& w) { w.WriteString(text); });
  ASSERT_EQ(bytes.size(), c.header + 2 * c.length);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.header), c.headerBytes);

  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> reader(&buffer);
  ds_string read = u"previous";
  reader.ReadString(read);
  EXPECT_EQ(read, c.length == 0 ? u"previous" : text);  // an empty string leaves the destination
  EXPECT_EQ(buffer.Remaining(), 0u);
  EXPECT_FALSE(reader.Failed());
}

// The lengths sit on both sides of each change of form. After three marker bytes, a count up to
// 254 takes one byte. 255 writes FF and then a 16-bit count, and 65535 writes FF, FF FF and then a
// 32-bit count, because the all-ones value of each narrower form announces the next one. Counts
// are little-endian: 65534 is FE FF.
INSTANTIATE_TEST_SUITE_P(
    Archive, StringLengths,
    ::testing::Values(StringCase{0, 4, Bytes({0xFF, 0xFE, 0xFF, 0x00})},
                      StringCase{254, 4, Bytes({0xFF, 0xFE, 0xFF, 0xFE})},
                      StringCase{255, 6, Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00})},
                      StringCase{65534, 6, Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF})},
                      StringCase{65535, 10, Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00})}),
    [](const auto& info) { return "Length" + std::to_string(info.param.length); });

TEST(Archive, StringReadingFollowsTheStoredBytes) {
  // Markers are not checked; an embedded U+0000 cuts the value but its units are consumed.
  auto bytes = Bytes({0x00, 0x11, 0x22, 5, 'a', 0, 'b', 0, 0, 0, 'c', 0, 'd', 0, 0x7F});
  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> reader(&buffer);
  ds_string text;
  reader.ReadString(text);
  EXPECT_EQ(text, u"ab");
  // Three marker bytes, one count byte and five units of two bytes: 3 + 1 + 10 = 14, so the next
  // read starts at 0x7F.
  EXPECT_EQ(buffer.Position(), 14u);
  char next = 0;
  reader.ReadChar(next);
  EXPECT_EQ(next, 0x7F);
}

TEST(Archive, FixedSizeValues) {
  auto bytes = Written([](DS_IOF_W& w) {
    w.WriteInt64(-2);
    w.WriteFloat(1.5f);
    w.WritePoint(POINT{1, -2});
    w.WriteULong(0xA1B2C3D4u);
    w.WriteUInt(7);
    w.WriteChar('z');
    w.WriteBool(true);
    w.WriteInt(-300);
  });
  ASSERT_EQ(bytes.size(), 8u + 4 + 8 + 4 + 4 + 1 + 1 + 4);
  // The point starts at 12, after the 8-byte integer and the 4-byte float.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 20), Bytes({1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> r(&buffer);
  int64_t i64 = 0;
  float f = 0;
  POINT p;
  uint32_t ul = 0, ui = 0;
  char c = 0;
  bool b = false;
  int32_t i = 0;
  // The comma operator runs these left to right, in the order they were written.
  r.ReadInt64(i64), r.ReadFloat(f), r.ReadPoint(p), r.ReadULong(ul), r.ReadUInt(ui), r.ReadChar(c), r.ReadBool(b),
      r.ReadInt(i);
  EXPECT_EQ(i64, -2);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(p, (POINT{1, -2}));
  EXPECT_EQ(ul, 0xA1B2C3D4u);
  EXPECT_EQ(ui, 7u);
  EXPECT_EQ(c, 'z');
  EXPECT_TRUE(b);
  EXPECT_EQ(i, -300);
  EXPECT_FALSE(r.Failed());
}

TEST(Archive, BlobsAndLinkedBlobs) {
  FileBlob empty;
  empty.name = u"n";
  ModuleFileBlob linked;
  linked.resourceId = 62;
  linked.moduleName = u"common_res.dll";
  linked.data = {9, 8, 7};
  linked.name = u"fx";
  auto bytes = Written([&](DS_IOF_W& w) {
    w.WriteBlob(empty);
    w.WriteLinkedBlob(linked);
  });
  // An empty blob is four zero bytes and its name.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), Bytes({0, 0, 0, 0, 0xFF, 0xFE, 0xFF, 1, 'n', 0}));
  // Linked: id, module name, size, bytes, name.
  EXPECT_EQ(bytes[10], 62);

  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> r(&buffer);
  FileBlob readEmpty;
  ModuleFileBlob readLinked;
  r.ReadBlob(readEmpty);
  r.ReadLinkedBlob(readLinked);
  EXPECT_EQ(readEmpty, empty);
  EXPECT_EQ(readLinked, linked);
  EXPECT_EQ(buffer.Remaining(), 0u);
}

// A buffer without a source differs from one that runs out: reads keep the caller's values and do
// not count as failures.
TEST(Archive, NoSourceLeavesEverythingUntouched) {
  ResourceBuffer buffer;
  DS_IOF_R<ResourceBuffer> r(&buffer);
  int32_t i = 41;
  ds_string s = u"kept";
  FileBlob blob;
  blob.data = {1};
  float f = 2.5f;
  r.ReadInt(i), r.ReadString(s), r.ReadBlob(blob), r.ReadFloat(f);
  EXPECT_EQ(i, 41);
  EXPECT_EQ(s, u"kept");
  EXPECT_EQ(blob.data, Bytes({1}));
  EXPECT_EQ(f, 2.5f);
  EXPECT_FALSE(r.Failed());
}

TEST(Archive, ReadsPastTheEndYieldZerosAndFailForGood) {
  auto bytes = Bytes({1, 2});
  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> r(&buffer);
  int32_t i = 55;
  r.ReadInt(i);
  // Two bytes cannot fill a 32-bit value, so the result is 0, neither the old 55 nor a partial
  // 0x0201.
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(r.Failed());
  // A huge stored size fails without allocating it.
  auto huge = Bytes({0xFF, 0xFF, 0xFF, 0xF0, 1, 2, 3});
  ResourceBuffer hugeBuffer(huge.data(), huge.size());
  DS_IOF_R<ResourceBuffer> h(&hugeBuffer);
  FileBlob blob;
  h.ReadBlob(blob);
  EXPECT_TRUE(h.Failed());
  EXPECT_TRUE(blob.data.empty());
  // The prefix goes through both escapes to a 32-bit count of 0x7FFFFFFF units, with only one unit
  // behind it.
  auto longString = Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0});
  ResourceBuffer stringBuffer(longString.data(), longString.size());
  DS_IOF_R<ResourceBuffer> s(&stringBuffer);
  ds_string text;
  s.ReadString(text);
  EXPECT_TRUE(s.Failed());
  EXPECT_TRUE(text.empty());
}

TEST(Guid, TextFormBothWays) {
  GUID guid;
  ASSERT_TRUE(vellumine::GuidFromString(u"{5b3b5265-F689-4252-AA4B-771CC422A034}", guid));
  EXPECT_EQ(guid.Data1, 0x5B3B5265u);
  EXPECT_EQ(guid.Data2, 0xF689);
  EXPECT_EQ(guid.Data3, 0x4252);
  EXPECT_EQ(guid.Data4[0], 0xAA);
  EXPECT_EQ(guid.Data4[7], 0x34);
  EXPECT_EQ(vellumine::GuidToString(guid), u"{5B3B5265-F689-4252-AA4B-771CC422A034}");

  for (const char16_t* bad : {u"", u"5B3B5265-F689-4252-AA4B-771CC422A034", u"{5B3B5265-F689-4252-AA4B-771CC422A03G}",
                              u"{5B3B5265xF689-4252-AA4B-771CC422A034}"}) {
    // Starts from a valid GUID, so the comparison below proves that a refused text resets the
    // output instead of leaving it alone.
    GUID parsed = guid;
    EXPECT_FALSE(vellumine::GuidFromString(bad, parsed));
    EXPECT_EQ(parsed, GUID{});
  }
  GUID a = vellumine::NewGuid(), b = vellumine::NewGuid();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.Data3 >> 12, 4);
}

TEST(Guid, ASeededScopeRepeatsItsGuidsAndGivesTheOuterOnesBack) {
  std::vector<GUID> first, again;
  {
    vellumine::SeededGuids seeded(42);
    for (int i = 0; i < 3; ++i) first.push_back(vellumine::NewGuid());
    {
      vellumine::SeededGuids inner(7);
      vellumine::NewGuid();
    }
    first.push_back(vellumine::NewGuid());  // the outer stream goes on where it was
  }
  {
    vellumine::SeededGuids seeded(42);
    // Four draws with no inner scope between them. They match the first run only if the inner
    // scope took nothing from the outer stream.
    for (int i = 0; i < 4; ++i) again.push_back(vellumine::NewGuid());
  }
  EXPECT_EQ(first, again);
  EXPECT_NE(first[0], first[1]);
  for (const GUID& guid : first) {
    EXPECT_EQ(guid.Data3 >> 12, 4);                // version 4
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);         // the variant of RFC 4122
  }
  vellumine::SeededGuids other(43);
  EXPECT_NE(vellumine::NewGuid(), first[0]);
}

// Data1 is stored little-endian, so 0x100 sorts before 1 although it is the larger number: the
// first bytes, 00 and 01, decide.
TEST(Guid, OrderIsByteOrderInMemory) {
  GUID low, high;
  low.Data1 = 0x00000100;   // bytes 00 01 00 00
  high.Data1 = 0x00000001;  // bytes 01 00 00 00
  EXPECT_LT(low, high);
}

}  // namespace
