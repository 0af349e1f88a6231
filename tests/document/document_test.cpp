/*
 * Checks the scene document format from both ends: a document built in code is written, read back
 * and compared byte for byte, also by way of its JSON form. Other tests assemble the bytes by hand
 * or damage them, and expect either a loaded document or a DocumentError with the load error code.
 * LoadErrorOf turns that outcome into a number they can compare. The last two tests go through
 * LoadSceneDocument, which also sets the global CurrentDocResManager.
 */
#include <gtest/gtest.h>

#include <random>

#include "slideshow/document_load.h"
#include "document/layout_json.h"
#include "document/resource_table.h"
#include "tests/document/fixtures.h"
#include "tools/pack.h"

using namespace vellumine;

namespace {

using fixtures::MemoryFiles;

// Gives the code of the DocumentError that reading raises, or 0 when the document loads. Another
// exception, such as std::bad_alloc from a huge count, is not caught and so fails the calling
// test.
uint32_t LoadErrorOf(std::span<const uint8_t> bytes) {
  try {
    ReadSceneDocument(bytes);
  } catch (const DocumentError& e) {
    return e.code();
  }
  return 0;
}

TEST(Document, WriteReadWriteGivesTheSameBytes) {
  SceneDocument original = fixtures::MakeRichDocument();
  std::vector<uint8_t> bytes = WriteSceneDocument(original);
  SceneDocument read = ReadSceneDocument(bytes);
  // Equal bytes would not reveal a field that writer and reader both leave out, so single values
  // are checked as well.
  EXPECT_EQ(WriteSceneDocument(read), bytes);

  ASSERT_EQ(read.root->slides.size(), 2u);
  auto& slide = *read.root->slides[1];
  EXPECT_EQ(slide.fadeInTime.value, 3u);
  EXPECT_EQ(slide.slideOption.value, -4);
  EXPECT_EQ(slide.name.value, u"Zweite Folie \u00e9\U0001F30A");
  EXPECT_EQ(slide.light->picture.name, u"addon_001.dll");
  EXPECT_EQ(slide.light->picture.timeStamp, 114);
  ASSERT_EQ(read.root->musicItems.size(), 3u);
  // The fixture gives track i a size of 100 + i * 37 bytes, so the third has 100 + 2 * 37 = 174.
  EXPECT_EQ(read.root->musicItems[2]->file.data.size(), 174u);
  auto& m = *read.manager;
  ASSERT_EQ(m.storedImages.size(), 2u);
  EXPECT_EQ(m.storedImages[1].blobs.size(), 3u);
  EXPECT_EQ(m.storedImages[1].blobs[1].resourceId, 115);
  ASSERT_EQ(m.storedFrameTimes.at(0).times.size(), 3u);
  // Compared as bits because -0.0f == 0.0f holds, so a lost sign would pass a float comparison.
  EXPECT_EQ(std::bit_cast<uint32_t>(m.storedFrameTimes[0].times[2]), 0x80000000u);
  EXPECT_EQ(m.storedFiles.size(), 2u);
  ASSERT_EQ(m.storedGuidTextures.size(), 2u);
  EXPECT_TRUE(m.storedGuidTextures[1].flag);
  EXPECT_EQ(m.storedGuidTextures[0].guid, u"{5B3B5265-F689-4252-AA4B-771CC422A034}");
}

TEST(Document, JsonFormRoundTripsToTheSameBytes) {
  SceneDocument original = fixtures::MakeRichDocument();
  std::vector<uint8_t> bytes = WriteSceneDocument(original);
  SceneDocument read = ReadSceneDocument(bytes);
  // The same object serves as sink and then as source, so the paths written into the JSON lead
  // back to the bytes saved under them.
  MemoryFiles files;
  std::string text = authoring::SceneToJson(read, &files);
  SceneDocument rebuilt = authoring::SceneFromJson(text, "scene.json", &files);
  EXPECT_EQ(WriteSceneDocument(rebuilt), bytes);
  // Every stored value shows under its name.
  for (const char* shown : {"\"fadeInTime\": 3", "\"slideOption\": -4", "\"timeStamp\": 1234567890123",
                            "\"class\": \"DS_2D_Light\"", "\"times\": [0.07, 0.1, \"-0\"]", "\"flag\": true",
                            "\"resourceId\": 116", "\"module\": \"addon_001.dll\"", "\"header\": \"ZEP v 4.0.0\""})
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
}

// Writes a document without slides or music, field by field, so that the manager's version can be
// chosen freely. Version 2 ends after storedFiles; other versions go on to storedGuidTextures,
// unless withTrailingJunk ends the bytes right after storedFrameTimes.
std::vector<uint8_t> ManagerDocument(uint32_t version, bool withTrailingJunk) {
  std::vector<uint8_t> bytes;
  DS_IOF_W w(bytes);
  w.WriteString(u"ZEP v 4.0.0");
  w.WriteString(u"DS_SlideShow_Light");
  w.WriteULong(1);
  w.WriteULong(0);  // slides
  w.WriteULong(0);  // music
  w.WriteString(u"DS_DocResManager");
  w.WriteULong(version);
  w.WriteULong(1);  // storedImages: one entry of one blob
  w.WriteString(u"a.jpg");
  w.WriteInt64(5);
  w.WriteULong(1);
  ModuleFileBlob blob;
  blob.name = u"a.jpg";
  blob.data = {1, 2};
  w.WriteLinkedBlob(blob);
  w.WriteULong(1);  // storedFrameTimes
  w.WriteString(u"a.jpg");
  w.WriteInt64(5);
  w.WriteULong(1);
  w.WriteFloat(0.25f);
  if (withTrailingJunk) {
    // A single stray byte stands where the storedFiles count would begin. A reader that looked for
    // that table here would not find a whole count, so loading succeeds only if it stops before
    // it.
    bytes.push_back(0xEE);
    return bytes;
  }
  w.WriteULong(1);  // storedFiles
  w.WriteString(u"common_res.dll");
  w.WriteInt64(62);
  // This storedFiles entry has a key but no blobs, which must still count as an entry.
  w.WriteULong(0);
  if (version == 2) return bytes;
  w.WriteULong(1);  // storedGuidTextures
  w.WriteString(u"{00000000-0000-0000-C000-000000000046}");
  w.WriteString(u"mask");
  w.WriteBool(true);
  w.WriteBlob(FileBlob{u"m.dds", {7}});
  return bytes;
}

TEST(Document, ManagerVersionsReadTheirTables) {
  struct Case {
    uint32_t version;
    bool junk;
    size_t files, guids;
  };
  // Version 1 has neither files nor GUID textures and version 2 has only files. Versions 0 and 7
  // are read with the full layout of version 3, so the version selects tables but is not refused
  // when unknown.
  for (Case c : {Case{1, true, 0, 0}, Case{2, false, 1, 0}, Case{3, false, 1, 1}, Case{0, false, 1, 1},
                 Case{7, false, 1, 1}}) {
    SCOPED_TRACE(c.version);
    std::vector<uint8_t> bytes = ManagerDocument(c.version, c.junk);
    SceneDocument document = ReadSceneDocument(bytes);
    auto& m = *document.manager;
    ASSERT_EQ(m.storedImages.size(), 1u);
    EXPECT_EQ(m.storedImages[0].blobs.at(0).data, fixtures::Bytes({1, 2}));
    EXPECT_EQ(m.storedFrameTimes.at(0).times, std::vector<float>{0.25f});
    EXPECT_EQ(m.storedFiles.size(), c.files);
    EXPECT_EQ(m.storedGuidTextures.size(), c.guids);
  }
}

TEST(Document, HeaderAndRecordVersionsAreNotChecked) {
  SceneDocument original = fixtures::MakeRichDocument();
  std::vector<uint8_t> reference = WriteSceneDocument(original);
  for (const char16_t* header : {u"", u"something else entirely"}) {
    original.header = header;
    SceneDocument read = ReadSceneDocument(WriteSceneDocument(original));
    // The header is kept as it was read, so it has to be put back before the bytes can equal the
    // reference.
    read.header = u"ZEP v 4.0.0";
    EXPECT_EQ(WriteSceneDocument(read), reference);
  }
  // A slide whose record says version 7 reads with the same layout.
  std::vector<uint8_t> bytes = reference;
  // Names are stored as UTF-16 code units, so the search compares the raw bytes of the characters.
  // It finds the first slide's record.
  const std::u16string name = u"DS_SlideContainer";
  auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(name.data()),
                        reinterpret_cast<const uint8_t*>(name.data() + name.size()));
  ASSERT_NE(at, bytes.end());
  // The version follows the name directly: 17 characters of two bytes each put its low byte 34
  // bytes after the match. Writing gives the reference again, so the odd version is not carried
  // over.
  at[name.size() * 2] = 7;
  SceneDocument read = ReadSceneDocument(bytes);
  EXPECT_EQ(WriteSceneDocument(read), reference);
}

TEST(Document, UnknownClassNameFailsTheLoad) {
  SceneDocument original = fixtures::MakeRichDocument();
  std::vector<uint8_t> bytes = WriteSceneDocument(original);
  const std::u16string name = u"DS_2D_Light";
  auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(name.data()),
                        reinterpret_cast<const uint8_t*>(name.data() + name.size()));
  ASSERT_NE(at, bytes.end());
  // Only one character changes and the length stays the same, so the rest of the document keeps
  // its place and the unknown name is the sole cause of failure.
  at[0] = 'X';
  EXPECT_EQ(LoadErrorOf(bytes), kLoadErrorCode);
}

TEST(Document, EveryTruncationFailsWithTheLoadError) {
  SceneDocument original = fixtures::MakeRichDocument();
  std::vector<uint8_t> bytes = WriteSceneDocument(original);
  // Starts at 0, so empty input is covered too. The full length is left out, since that one must
  // load.
  for (size_t n = 0; n < bytes.size(); ++n) {
    // A copy of exactly n bytes, so that ASan sees any read past them.
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
    ASSERT_EQ(LoadErrorOf(prefix), kLoadErrorCode) << n;
  }
  EXPECT_EQ(LoadErrorOf(bytes), 0u);
}

TEST(Document, MutatedDocumentsLoadOrFailCleanly) {
  SceneDocument original = fixtures::MakeRichDocument();
  const std::vector<uint8_t> bytes = WriteSceneDocument(original);
  // A fixed seed makes each run try the same mutations, so a failing round can be repeated.
  std::mt19937 random(2026);
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> mutated = bytes;
    // With at most four edits the document cannot shrink to nothing, so the modulo by its size
    // below never divides by zero.
    int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = random() % mutated.size();
      switch (random() % 4) {
        case 0: mutated[at] = uint8_t(random()); break;
        case 1: mutated[at] ^= uint8_t(1u << (random() % 8)); break;
        case 2: mutated.erase(mutated.begin() + long(at)); break;
        case 3: mutated.insert(mutated.begin() + long(at), uint8_t(random())); break;
      }
    }
    // Erasing leaves spare capacity behind the last byte. Giving it back lets ASan notice a read
    // past the end.
    mutated.shrink_to_fit();
    uint32_t error = LoadErrorOf(mutated);
    ASSERT_TRUE(error == 0 || error == kLoadErrorCode);
    loaded += error == 0;
  }
  EXPECT_GT(loaded, 0);  // some mutations only touch values
}

TEST(Document, EachLoadPublishesItsManager) {
  SceneDocument original = fixtures::MakeRichDocument();
  std::vector<uint8_t> bytes = WriteSceneDocument(original);
  SceneDocument first = LoadSceneDocument(std::span<const uint8_t>(bytes));
  EXPECT_EQ(CurrentDocResManager, first.manager.get());
  SceneDocument second = LoadSceneDocument(std::span<const uint8_t>(bytes));
  EXPECT_EQ(CurrentDocResManager, second.manager.get());
  // The manager belongs to the second document, which is destroyed when the test ends. Clearing
  // the global keeps it from pointing at freed memory in later tests.
  CurrentDocResManager = nullptr;
}

TEST(Document, FilesWithoutADocumentFailWithTheLoadError) {
  // The process id keeps test programs that run at the same time from overwriting each other's
  // file.
  auto path = std::filesystem::temp_directory_path() / ("vellumine-doc-" + std::to_string(getpid()));
  SceneDocument original = fixtures::MakeRichDocument();
  std::vector<uint8_t> good = WriteSceneDocument(original);
  struct Case {
    ResourceEntries entries;
    bool loads;
  };
  // The document is looked up as type DDS, number 107. An entry that is there but empty counts as
  // no document, just like a missing one.
  std::vector<Case> cases;
  cases.push_back({{{{"DDS", 107}, good}}, true});
  cases.push_back({{{{"DDS", 107}, {}}}, false});    // size 0
  cases.push_back({{{{"DDS", 108}, good}}, false});  // another id
  cases.push_back({{}, false});
  for (auto& c : cases) {
    // The resources are put behind the four bytes that open an ELF file. Each case replaces the
    // file of the one before.
    pack::WriteFileAtomically(path, BuildResourceFile(fixtures::Bytes({0x7F, 'E', 'L', 'F'}), c.entries), false);
    uint32_t error = 0;
    try {
      SceneDocument document = LoadSceneDocument(path.string());
      EXPECT_EQ(document.root->slides.size(), 2u);
    } catch (const DocumentError& e) {
      error = e.code();
    }
    EXPECT_EQ(error, c.loads ? 0u : kLoadErrorCode);
  }
  std::filesystem::remove(path);
  // The test program itself carries no resources.
  EXPECT_THROW(LoadSceneDocument(), DocumentError);
}

}  // namespace
