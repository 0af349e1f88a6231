/*
 * Builds resource files in memory from a prefix and a map of entries, writes them to the temporary
 * folder and opens them again, checking both lookups and the refusal of corrupted tables. Module
 * loading is tested apart from that, through names and a blob that must fail to load.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "document/resource_table.h"
#include "tests/document/fixtures.h"
#include "tools/pack.h"

using namespace vellumine;

namespace {

std::filesystem::path TempFile(const std::string& name) {
  // The process id keeps test runs going on at the same time apart; within one process each test
  // needs its own name.
  return std::filesystem::temp_directory_path() / ("vellumine-" + std::to_string(getpid()) + "-" + name);
}

TEST(ResourceTable, FindsWhatWasAppendedAfterThePrefix) {
  auto path = TempFile("table");
  ResourceEntries entries;
  entries[{"DDS", 107}] = fixtures::Bytes({1, 2, 3});
  entries[{"DDS", -5}] = fixtures::Bytes({4});
  entries[{"RCDATA", 107}] = {};
  auto prefix = fixtures::Bytes({'#', '!', 'x'});
  pack::WriteFileAtomically(path, BuildResourceFile(prefix, entries), false);
  auto table = ResourceTable::Open(path.string());
  ASSERT_TRUE(table);
  EXPECT_EQ(std::vector<uint8_t>(table->Prefix().begin(), table->Prefix().end()), prefix);
  auto found = table->Find("DDS", 107);
  EXPECT_EQ(std::vector<uint8_t>(found.begin(), found.end()), fixtures::Bytes({1, 2, 3}));
  EXPECT_EQ(table->Find("DDS", -5).size(), 1u);
  // An entry stored with no bytes and an id that was not stored both give an empty result, so the
  // size alone cannot tell them apart.
  EXPECT_TRUE(table->Find("RCDATA", 107).empty());
  EXPECT_TRUE(table->Find("DDS", 2).empty());
  std::filesystem::remove(path);
}

TEST(ResourceTable, RejectsDamagedTables) {
  auto path = TempFile("damaged");
  ResourceEntries entries;
  entries[{"DDS", 1}] = std::vector<uint8_t>(64, 9);
  // With an empty prefix the entry's 64 bytes start at offset 0 and its directory record at 64,
  // which the offsets below rely on.
  std::vector<uint8_t> good = BuildResourceFile({}, entries);
  // Each damage: an offset in the file and the byte written there.
  size_t n = good.size();
  for (auto [at, value] : std::vector<std::pair<size_t, uint8_t>>{
           {n - 1, 'X'},          // magic
           {n - 32, 0xFF},        // table start past the end
           {n - 24 + 7, 0x80},    // directory offset huge
           {n - 16, 9},           // entry count larger than the directory
           {64 + 2 + 3 + 4, 60},  // entry offset past its bytes
           {64 + 2 + 3 + 12 + 7, 0x7F}}) {  // entry size huge
    // A fresh copy each round, so that one changed byte alone must cause the refusal. For example,
    // entry offset 60 plus size 64 ends at 124, past the 64 stored bytes.
    std::vector<uint8_t> damaged = good;
    damaged[at] = value;
    pack::WriteFileAtomically(path, damaged, false);
    EXPECT_FALSE(ResourceTable::Open(path.string())) << at;
  }
  pack::WriteFileAtomically(path, fixtures::Bytes({1, 2, 3}), false);  // shorter than a trailer
  EXPECT_FALSE(ResourceTable::Open(path.string()));
  std::filesystem::remove(path);
}

TEST(ResourceModules, OnlyBareNamesAreLookedUp) {
  for (const char16_t* name : {u"", u".", u"..", u"../common_res.dll", u"a/b.dll", u"..\\x.dll", u"/etc/passwd"})
    EXPECT_EQ(LoadResourceModule(name), nullptr);
  EXPECT_EQ(LoadResourceModule(u"no_such_module.dll"), nullptr);
  ModuleFileBlob blob;
  blob.moduleName = u"no_such_module.dll";
  blob.resourceId = 9;
  blob.data = {5};
  EXPECT_FALSE(blob.LoadModuleData());  // neither the module nor this executable has it
  // A failed load must leave the bytes already in the blob as they were.
  EXPECT_EQ(blob.data, fixtures::Bytes({5}));
}

}  // namespace
