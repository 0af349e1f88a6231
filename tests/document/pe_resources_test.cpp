// Windows executables and DLLs as files carrying resources: what the reader finds in files a
// real Windows toolchain wrote, which language it takes, what it refuses, and where modules
// of that kind are looked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "document/pe_resources.h"
#include "document/resource_table.h"
#include "slideshow/document_load.h"
#include "tests/common/pe_fixture.h"

namespace fs = std::filesystem;
using namespace vellumine;
using test::MakePeFile;
using test::PeArch;
using test::PeKind;
using test::PeResource;

namespace {

// Copies the characters without a terminating zero, so sizes and contents compare exactly.
std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

std::string AsText(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Gives each test a folder of its own, named after the process and the test, so tests running side
// by side do not share files.
class PeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vellumine-pe-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was stopped may have left a folder under a process id that has since been used
    // again.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The document source outlives a test, so it is cleared before the folder it may point into is
    // deleted.
    SetDocumentSource({}, nullptr);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(PeFiles, ProgramsAndDllsOfBothKindsGiveTheirResourcesByTypeAndNumber) {
  // Type names given in small letters are found in capitals, so "dds" 3 turns up under DDS. The
  // type "300" is a number and is looked up as "#300". Resource numbers have 16 bits, so 70000 %
  // 65536 gives 4464.
  const std::vector<PeResource> resources = {
      {"DDS", 107, Text("the document")},
      {"DDS", 2, Text("a picture")},
      {"dds", 3, Text("a type named in small letters")},
      {"RCDATA", 90, Text("an effect")},
      {"PICTURES", 5, Text("a type of its own name")},
      {"300", 7, Text("a numbered type")},
      {"DDS", 70000 % 65536, Text("a large number")},
  };
  for (PeArch arch : {PeArch::Pe32, PeArch::Pe32Plus})
    for (PeKind kind : {PeKind::Program, PeKind::Dll}) {
      const std::string name = std::string(arch == PeArch::Pe32 ? "pe32" : "pe32plus") +
                               (kind == PeKind::Dll ? "-dll" : "-program");
      SCOPED_TRACE(name);
      fs::path file = MakePeFile(dir_, name, arch, kind, resources);
      ASSERT_FALSE(file.empty());
      std::string why;
      auto table = ResourceTable::Open(file.string(), &why);
      ASSERT_TRUE(table) << why;
      EXPECT_EQ(table->FileKind(), ResourceTable::Kind::Windows);
      EXPECT_TRUE(table->Prefix().empty());
      EXPECT_EQ(AsText(table->Find("DDS", 107)), "the document");
      EXPECT_EQ(AsText(table->Find("DDS", 2)), "a picture");
      EXPECT_EQ(AsText(table->Find("DDS", 3)), "a type named in small letters");
      EXPECT_EQ(AsText(table->Find("RCDATA", 90)), "an effect");
      EXPECT_EQ(AsText(table->Find("PICTURES", 5)), "a type of its own name");
      EXPECT_EQ(AsText(table->Find("#300", 7)), "a numbered type");
      EXPECT_EQ(AsText(table->Find("DDS", 70000 % 65536)), "a large number");
      // Numbers count within their type: 90 exists only under RCDATA and 107 only under DDS.
      EXPECT_TRUE(table->Find("DDS", 90).empty());
      EXPECT_TRUE(table->Find("RCDATA", 107).empty());
      // The icon beside them: its picture (type 3) and its group (type 14).
      EXPECT_FALSE(table->Find("#3", 1).empty());
      EXPECT_FALSE(table->Find("#14", 1).empty());
      // The exact total, seven resources and two icon entries, shows that nothing is listed twice
      // or invented.
      EXPECT_EQ(table->Entries().size(), resources.size() + 2);
    }
}

TEST_F(PeFiles, AnItemInSeveralLanguagesIsTakenInTheNeutralOneElseUsEnglishElseTheFirst) {
  // The last two numbers of an item are its primary language and sublanguage, which combine as
  // sublanguage * 1024 + primary: German 7, 1 gives 0x407, US English 9, 1 gives 0x409 and French
  // 12, 1 gives 0x40C. Item 10 has a neutral version, item 11 only a US English one, and item 12
  // neither.
  fs::path file = MakePeFile(dir_, "languages", PeArch::Pe32, PeKind::Dll,
                             {{"DDS", 10, Text("german"), 7, 1},
                              {"DDS", 10, Text("neutral"), 0, 0},
                              {"DDS", 11, Text("german"), 7, 1},
                              {"DDS", 11, Text("us english"), 9, 1},
                              {"DDS", 11, Text("french"), 12, 1},
                              {"DDS", 12, Text("french"), 12, 1},
                              {"DDS", 12, Text("german"), 7, 1}},
                             false);
  ASSERT_FALSE(file.empty());
  auto table = ResourceTable::Open(file.string());
  ASSERT_TRUE(table);
  EXPECT_EQ(AsText(table->Find("DDS", 10)), "neutral");
  EXPECT_EQ(AsText(table->Find("DDS", 11)), "us english");
  EXPECT_EQ(AsText(table->Find("DDS", 12)), "german");  // listed by language number: 0x407 before 0x40C
}

// The places of a PE file's structures, found the way the format defines them, for the
// damage the test does to them.
struct PeLayout {
  // Offsets into the file of the PE signature, the optional header and the section table.
  size_t header = 0, optional = 0, sections = 0;
  uint16_t sectionCount = 0;
  size_t resourceEntry = 0;      // the optional header's resource directory entry
  size_t resourceRaw = 0;        // the .rsrc section's bytes in the file
  size_t resourceSection = 0;    // its section header
};

// Copies the bytes because the offset need not be aligned for a 32-bit read. The four bytes must
// lie inside the buffer, as nothing checks that here.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
// Overwrites in place and leaves the size alone, so the offsets in a PeLayout stay valid after a
// change.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// Expects a well-formed file. The resource section's fields stay 0 when no section begins exactly
// at the resource directory's address, which the caller must check.
PeLayout Layout(const std::vector<uint8_t>& file) {
  PeLayout l;
  // The 32-bit value at 0x3C of the DOS header gives the offset of the PE signature.
  l.header = Get32(file, 0x3C);
  l.sectionCount = Get16(file, l.header + 6);
  // The signature takes 4 bytes and the file header 20, so the optional header starts 24 bytes on.
  l.optional = l.header + 24;
  const bool plus = Get16(file, l.optional) == 0x20B;
  // The data directories start at 112 in PE32+ and at 96 in PE32. Entries are 8 bytes long and the
  // resource one has index 2, so it sits at 128 or 112.
  l.resourceEntry = l.optional + (plus ? 112 : 96) + 2 * 8;
  // The file header stores the optional header's size, and the section table follows directly
  // behind it.
  l.sections = l.optional + Get16(file, l.header + 20);
  const uint32_t rva = Get32(file, l.resourceEntry);
  for (size_t i = 0; i < l.sectionCount; ++i) {
    const size_t at = l.sections + i * 40;
    // A section header is 40 bytes long, with the section's address in memory at 12 and its offset
    // in the file at 20. Comparing addresses finds the section without relying on its name.
    if (Get32(file, at + 12) == rva) {
      l.resourceSection = at;
      l.resourceRaw = Get32(file, at + 20);
    }
  }
  return l;
}

TEST_F(PeFiles, DamagedFilesAreRefusedWithTheirReason) {
  for (PeArch arch : {PeArch::Pe32, PeArch::Pe32Plus}) {
    SCOPED_TRACE(arch == PeArch::Pe32 ? "PE32" : "PE32+");
    fs::path path = MakePeFile(dir_, "good", arch, PeKind::Program, {{"DDS", 107, Text("the document")}});
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> good = test::ReadFileBytes(path);
    const PeLayout l = Layout(good);
    // With an offset of 0 the damages below would hit the start of the file instead of the
    // resource directory.
    ASSERT_NE(l.resourceRaw, 0u);
    struct Damage {
      const char* what;
      std::function<void(std::vector<uint8_t>&)> apply;
      const char* reason;
    };
    // A resource directory has a 16-byte header, with the count of numbered entries at 14,
    // followed by 8-byte entries. The second half of an entry, at 16 + 4 for the first, is an
    // offset whose top bit marks a subdirectory. So 0x80000000 leads back to the root and 0 claims
    // to be data. The tree has three levels, type, number and language, so following the root
    // again ends with a directory at the level where data is due.
    const std::vector<Damage> damages = {
        {"header offset past the end", [&](auto& b) { Put32(b, 0x3C, 0xFFFFFF00u); }, "ends before its PE header"},
        {"no PE signature", [&](auto& b) { b[l.header + 1] = 'X'; }, "no PE header"},
        {"unknown optional header", [&](auto& b) { Put16(b, l.optional, 0x999); }, "neither PE32 nor PE32+"},
        {"optional header past the end", [&](auto& b) { Put16(b, l.header + 20, 0xFFFF); }, "optional header"},
        {"section table past the end", [&](auto& b) { Put16(b, l.header + 6, 0xFFFF); }, "section table"},
        {"resources outside every section", [&](auto& b) { Put32(b, l.resourceEntry, 0x7FFFFFF0u); },
         "lies outside the data"},
        {"resource section's data cut to a few bytes", [&](auto& b) { Put32(b, l.resourceSection + 16, 8); },
         "runs past its section"},
        {"a directory counting more entries than it holds", [&](auto& b) { Put16(b, l.resourceRaw + 14, 0xFFFF); },
         "runs past its section"},
        {"a type whose subdirectory is the root again",
         [&](auto& b) { Put32(b, l.resourceRaw + 16 + 4, 0x80000000u); }, "directory where data belongs"},
        {"a type that is data", [&](auto& b) { Put32(b, l.resourceRaw + 16 + 4, 0); }, "data where a directory belongs"},
        {"a subdirectory far away", [&](auto& b) { Put32(b, l.resourceRaw + 16 + 4, 0x8FFFFFF0u); },
         "runs past its section"},
    };
    for (const Damage& damage : damages) {
      SCOPED_TRACE(damage.what);
      // Each damage starts from the good bytes, so the reason found belongs to that damage alone.
      std::vector<uint8_t> bytes = good;
      damage.apply(bytes);
      std::map<ResourceId, std::span<const uint8_t>> entries;
      std::string error;
      EXPECT_FALSE(ReadPeResources(bytes, entries, error));
      EXPECT_NE(error.find(damage.reason), std::string::npos) << error;
      // A refused file must not leave a partial list behind.
      EXPECT_TRUE(entries.empty());
    }

    // Cut anywhere: refused with a reason, or (cut inside padding) read with every item inside.
    for (size_t size = 0; size <= good.size(); ++size) {
      std::vector<uint8_t> cut(good.begin(), good.begin() + ptrdiff_t(size));  // nothing past `size` to read
      std::map<ResourceId, std::span<const uint8_t>> entries;
      std::string error;
      if (ReadPeResources(cut, entries, error)) {
        for (const auto& [id, span] : entries)
          EXPECT_TRUE(span.empty() || (span.data() >= cut.data() && span.data() + span.size() <= cut.data() + cut.size()))
              << size;
      } else {
        EXPECT_FALSE(error.empty()) << size;
      }
      // Below this size the root directory's 16-byte header is incomplete, so reading has to fail.
      // From here on either outcome is allowed, as checked above.
      if (size >= l.resourceRaw + 16) continue;
      EXPECT_FALSE(ReadPeResources(cut, entries, error)) << "cut at " << size << " before the resources";
    }
  }
}

TEST_F(PeFiles, ADocumentFileMayBeAWindowsScreensaver) {
  fs::path saver = MakePeFile(dir_, "saver", PeArch::Pe32Plus, PeKind::Program, {{"DDS", 107, Text("DOC")}});
  fs::path module = MakePeFile(dir_, "module", PeArch::Pe32, PeKind::Dll, {{"DDS", 5, Text("picture")}});
  ASSERT_FALSE(saver.empty() || module.empty());
  // Opening only locates the bytes of DDS 107 and does not parse them, so the three letters are
  // enough here.
  DocumentFile file = OpenDocumentFile(saver.string());
  EXPECT_EQ(file.kind, DocumentFile::Kind::Windows);
  EXPECT_EQ(AsText(file.bytes), "DOC");
  EXPECT_EQ(ReadDocumentFile(saver.string()), Text("DOC"));

  // Returns the error text, or a marker when the file opens, so that an unexpected success fails
  // the comparison with a readable message.
  auto refused = [](const fs::path& path) {
    try {
      OpenDocumentFile(path.string());
    } catch (const DocumentError& e) {
      return std::string(e.what());
    }
    return std::string("(opened)");
  };
  EXPECT_NE(refused(module).find("a Windows screensaver or program that carries no scene document"), std::string::npos)
      << refused(module);
  std::vector<uint8_t> damaged = test::ReadFileBytes(saver);
  // The first half keeps the mark at the start of the file, so it is still taken for a Windows
  // file and the message can say so.
  damaged.resize(damaged.size() / 2);
  test::WriteFileBytes(dir_ / "cut.scr", damaged);
  EXPECT_NE(refused(dir_ / "cut.scr").find("it is a Windows executable that cannot be read: "), std::string::npos)
      << refused(dir_ / "cut.scr");
  EXPECT_EQ(refused(dir_ / "nothere.scr"), "cannot open it: No such file or directory");
  EXPECT_EQ(refused(dir_), "it is not a file");
}

TEST_F(PeFiles, ModulesAreFoundBesideTheDocumentThenInTheUsersFolderThenBesideThePlayer) {
  const fs::path documents = dir_ / "documents", data = dir_ / "data";
  // Both folders hold a module of the same name with different texts, so each result tells which
  // file it came from. Only the user's copy has DDS 6.
  fs::path beside = MakePeFile(documents, "addon_101", PeArch::Pe32, PeKind::Dll,
                               {{"DDS", 5, Text("beside")}, {"RCDATA", 9, Text("beside effect")}});
  fs::path users = MakePeFile(data / "vellumine" / "modules", "addon_101", PeArch::Pe32Plus, PeKind::Dll,
                              {{"DDS", 5, Text("user's")}, {"DDS", 6, Text("user's only")}, {"RCDATA", 9, Text("user's effect")}});
  ASSERT_FALSE(beside.empty() || users.empty());
  const char* previous = std::getenv("XDG_DATA_HOME");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string kept = previous ? previous : "";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  // Puts the variable back in the destructor, so this also happens when an ASSERT leaves the test
  // early. A variable that was not set before is removed, which differs from setting it to an
  // empty text.
  struct Restore {
    bool had;
    std::string value;
    ~Restore() { had ? setenv("XDG_DATA_HOME", value.c_str(), 1) : unsetenv("XDG_DATA_HOME"); }
  } restore{previous != nullptr, kept};

  SetDocumentSource(documents.string(), nullptr);
  const std::vector<std::string> folders = ModuleDirectories();
  // The three folders are indexed next, so fewer must stop the test. More may follow them.
  ASSERT_GE(folders.size(), 3u);
  EXPECT_EQ(folders[0], documents.string());
  EXPECT_EQ(folders[1], (data / "vellumine" / "modules").string());
  EXPECT_EQ(folders[2], ExecutableDirectory());

  // The first found is the module: what it lacks is not looked for further.
  EXPECT_EQ(AsText(FindModuleResource(u"addon_101.dll", "DDS", 5)), "beside");
  EXPECT_TRUE(FindModuleResource(u"addon_101.dll", "DDS", 6).empty());
  // Every file along the search, in order, for an effect that may not compile.
  auto candidates = ModuleResourceCandidates(u"addon_101.dll", "RCDATA", 9);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(AsText(candidates[0]), "beside effect");
  EXPECT_EQ(AsText(candidates[1]), "user's effect");

  // Without the document's folder, the user's folder has it.
  SetDocumentSource(dir_.string(), nullptr);
  EXPECT_EQ(AsText(FindModuleResource(u"addon_101.dll", "DDS", 6)), "user's only");

  // A damaged module is named in the reason a lookup gives.
  test::WriteFileBytes(dir_ / "addon_102.dll", Text("MZ and nothing else"));
  std::string why;
  EXPECT_EQ(LoadResourceModule(u"addon_102.dll", &why), nullptr);
  EXPECT_NE(why.find((dir_ / "addon_102.dll").string() + ": it is a Windows executable that cannot be read"),
            std::string::npos)
      << why;

  // A screensaver's own resources stand before the executable's where those are asked for.
  fs::path saver = MakePeFile(dir_, "saver", PeArch::Pe32, PeKind::Program, {{"DDS", 107, Text("DOC")}, {"DDS", 2, Text("lake")}});
  ASSERT_FALSE(saver.empty());
  std::shared_ptr<const ResourceTable> table = ResourceTable::Open(saver.string());
  // Passing the opened table along makes the screensaver's resources available to lookups that ask
  // for the executable's own.
  SetDocumentSource(dir_.string(), table);
  EXPECT_EQ(AsText(FindExecutableResource("DDS", 2)), "lake");
  // When no folder has the module, the lookup falls back to the executable's resources, where the
  // screensaver's come first.
  EXPECT_EQ(AsText(FindModuleResource(u"addon_999.dll", "DDS", 2)), "lake");  // no such module
}

}  // namespace
