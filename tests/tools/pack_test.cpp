#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "document/document_load.h"
#include "tests/document/fixtures.h"
#include "tools/pack.h"

namespace fs = std::filesystem;
using namespace vellumine;

namespace {

struct CommandResult {
  int status;
  std::string output;  // stdout and stderr
};

CommandResult Execute(const std::string& command) {
  std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string Bin(const char* name) { return std::string(VELLUMINE_BINARY_DIR) + "/bin/" + name; }

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Pack : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vellumine-pack-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  fs::path dir_;
};

TEST_F(Pack, BuildOfADumpReproducesTheDocument) {
  SceneDocument rich = fixtures::MakeRichDocument();
  std::vector<uint8_t> bytes = WriteSceneDocument(rich);
  pack::WriteFileAtomically(dir_ / "rich.vsd", bytes, false);
  CommandResult dump = Execute(Bin("vellumine-pack") + " dump " + (dir_ / "rich.vsd").string() + " -o " + (dir_ / "out").string());
  ASSERT_EQ(dump.status, 0) << dump.output;
  EXPECT_TRUE(fs::exists(dir_ / "out/files/track1.mp3"));
  EXPECT_TRUE(fs::exists(dir_ / "out/files/sea.jpg"));  // named after the last part of the stored name
  CommandResult build = Execute(Bin("vellumine-pack") + " build " + (dir_ / "out/scene.json").string() + " -o " +
                      (dir_ / "again.vsd").string());
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_EQ(ReadAll(dir_ / "again.vsd"), bytes);

  CommandResult info = Execute(Bin("vellumine-pack") + " info " + (dir_ / "again.vsd").string());
  ASSERT_EQ(info.status, 0);
  EXPECT_NE(info.output.find("slides: 2"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("music: 3"), std::string::npos);
  EXPECT_NE(info.output.find("GUID textures: 2"), std::string::npos);
}

TEST_F(Pack, ExecutableCarriesTheDocument) {
  std::string scene = std::string(VELLUMINE_SOURCE_DIR) + "/resources/sample/scene.json";
  CommandResult build = Execute(Bin("vellumine-pack") + " build " + scene + " --exe -o " + (dir_ / "saver").string());
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_EQ(fs::status(dir_ / "saver").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  CommandResult run = Execute((dir_ / "saver").string());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("2 slide(s)"), std::string::npos) << run.output;

  // The document inside the executable is the one build writes on its own.
  CommandResult plain = Execute(Bin("vellumine-pack") + " build " + scene + " -o " + (dir_ / "plain.vsd").string());
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(ReadDocumentFile((dir_ / "saver").string()), ReadAll(dir_ / "plain.vsd"));
  CommandResult dump = Execute(Bin("vellumine-pack") + " dump " + (dir_ / "saver").string() + " -o " + (dir_ / "d").string());
  EXPECT_EQ(dump.status, 0) << dump.output;
}

TEST_F(Pack, ErrorsNameTheFileLineAndKeyAndLeaveNoOutput) {
  struct Case {
    const char* scene;
    const char* expected;
  };
  const Case cases[] = {
      {"{\n \"slides\": [\n  {\"class\": \"DS_SlideContainer\",\n   \"fadeInTim\": 1}\n ]\n}", ":4: unknown field \"fadeInTim\""},
      {"{\n \"slides\": [{\"class\": \"DS_Nothing\"}]\n}", ":2: unknown class \"DS_Nothing\""},
      {"{\n \"slides\": [{\"class\": \"DS_SlideContainer\",\n \"showTime\": -3}]}", ":3: field \"showTime\": -3 is not an unsigned"},
      {"{\n \"slides\": [{\"class\": \"DS_SlideContainer\",\n \"name\": 5}]}", ":3: field \"name\": expected a string"},
      {"{\n \"musicItems\": [{\"name\": \"a\",\n \"file\": {\"name\": \"a\",\n \"file\": \"nowhere.mp3\"}}]}", ":4: field \"file\": missing file"},
      {"{\n \"slides\": [\n", ":3: unexpected end"},
      {"{\"extra\": 1}", ":1: unknown field \"extra\""},
  };
  for (const Case& c : cases) {
    WriteText(dir_ / "scene.json", c.scene);
    CommandResult run = Execute(Bin("vellumine-pack") + " build " + (dir_ / "scene.json").string() + " -o " +
                      (dir_ / "out.vsd").string());
    EXPECT_NE(run.status, 0) << c.scene;
    EXPECT_NE(run.output.find("scene.json" + std::string(c.expected)), std::string::npos)
        << "expected " << c.expected << " in: " << run.output;
    EXPECT_FALSE(fs::exists(dir_ / "out.vsd"));
    for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "scene.json");
  }
  CommandResult missing = Execute(Bin("vellumine-pack") + " build " + (dir_ / "none.json").string() + " -o " +
                        (dir_ / "out.vsd").string());
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.output.find("none.json"), std::string::npos);
  CommandResult bad = Execute(Bin("vellumine-pack") + " dump " + (dir_ / "scene.json").string() + " -o " + (dir_ / "d").string());
  EXPECT_NE(bad.status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "d"));
}

TEST_F(Pack, DumpWritesOnlyInsideItsFolder) {
  SceneDocument document = fixtures::MakeRichDocument();
  document.root->musicItems[0]->file.name = u"../../escape.mp3";
  document.root->musicItems[1]->file.name = u"..";
  document.root->musicItems[2]->file.name = u"C:\\a\\..\\..\\b\\/etc/passwd";
  pack::WriteFileAtomically(dir_ / "doc.vsd", WriteSceneDocument(document), false);
  CommandResult dump = Execute(Bin("vellumine-pack") + " dump " + (dir_ / "doc.vsd").string() + " -o " + (dir_ / "out").string());
  ASSERT_EQ(dump.status, 0) << dump.output;
  EXPECT_TRUE(fs::exists(dir_ / "out/files/escape.mp3"));
  EXPECT_TRUE(fs::exists(dir_ / "out/files/file"));
  EXPECT_TRUE(fs::exists(dir_ / "out/files/passwd"));
  EXPECT_FALSE(fs::exists(dir_ / "escape.mp3"));
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.mp3"));
}

}  // namespace
