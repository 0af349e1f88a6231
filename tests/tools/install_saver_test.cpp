// vellumine-pack install-saver: a player made by build --exe, registered under a prefix the way
// the install registers vellumine itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/common/pe_fixture.h"
#include "tests/tools/tool_fixture.h"

namespace fs = std::filesystem;
using namespace vellumine::test;

namespace {

// Single quotes keep blanks and special characters away from the shell. The path itself must not
// contain a single quote, as none is escaped.
std::string Quoted(const fs::path& path) {
  std::string quoted = "'";
  quoted += path.string();
  return quoted += '\'';
}

// The value of an XPath expression over an XML file, by xmllint (no network).
std::string XPath(const fs::path& file, const std::string& expression) {
  // The expression stands in double quotes, so it may use single quotes, as in [@id='volume'], but
  // no double quotes or dollar signs.
  CommandResult result = Execute("xmllint --nonet --xpath \"" + expression + "\" " + Quoted(file));
  // The failure is returned as the value, so the caller's comparison fails and prints the reason.
  if (result.status != 0) return "xmllint failed: " + result.output;
  // Removes just the one line break that xmllint adds, so other white space in the value still
  // counts.
  if (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result.output;
}

// Each test starts with a working player called my-saver in dir_.
class InstallSaver : public ToolTest {
 protected:
  void SetUp() override {
    // Overriding SetUp hides the base class's own, so it has to be called here, before the build
    // uses dir_.
    ToolTest::SetUp();
    std::string scene = std::string(VELLUMINE_SOURCE_DIR) + "/resources/sample/scene.json";
    CommandResult build = Execute(Bin("vellumine-pack") + " build " + scene + " --exe -o " + Quoted(dir_ / "my-saver"));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without the
    // player.
    ASSERT_EQ(build.status, 0) << build.output;
  }

  // Runs inside dir_, so arguments can use short names such as my-saver. They reach the shell as
  // they are, so each caller does its own quoting; 2>&1 adds the error text to the output.
  CommandResult Install(const std::string& arguments) {
    return Execute("cd " + Quoted(dir_) + " && " + Bin("vellumine-pack") + " install-saver " + arguments + " 2>&1");
  }
  // The prefix goes before the arguments, so a case such as "ok --label" really ends with the
  // option that lacks its value.
  CommandResult InstallUnder(const fs::path& prefix, const std::string& arguments) {
    return Install("--prefix " + Quoted(prefix) + " " + arguments);
  }
};

TEST_F(InstallSaver, WritesThePlayerItsHackOptionsPageAndDesktopEntry) {
  // A prefix with a blank and a label with XML's and the desktop entry's special characters.
  const fs::path prefix = dir_ / "saver prefix";
  // The shell gets this in single quotes, so the ampersand, the double quotes and the backslash
  // arrive untouched. The label is Night & "Day" <50%> \o/.
  const std::string label = "Night & \"Day\" <50%> \\o/";
  CommandResult install = Install("my-saver --label '" + label + "' --prefix " + Quoted(prefix));
  ASSERT_EQ(install.status, 0) << install.output;
  EXPECT_NE(install.output.find("\n  my-saver --root\n"), std::string::npos) << install.output;

  // Byte for byte the same, so the install does not alter the player or the document it carries.
  EXPECT_EQ(ReadAll(prefix / "bin/my-saver"), ReadAll(dir_ / "my-saver"));
  EXPECT_NE(fs::status(prefix / "bin/my-saver").permissions() & fs::perms::owner_exec, fs::perms::none);
  ASSERT_TRUE(fs::is_symlink(prefix / "libexec/xscreensaver/my-saver"));
  // The link is relative: two steps up from libexec/xscreensaver is the prefix, then bin/my-saver.
  // An absolute link would break if the prefix were moved.
  EXPECT_EQ(fs::read_symlink(prefix / "libexec/xscreensaver/my-saver"), fs::path("../../bin/my-saver"));
  // The hack runs the copy, and the copy calls itself by the hack's name.
  CommandResult help = Execute("ASAN_OPTIONS=detect_leaks=0 " + Quoted(prefix / "libexec/xscreensaver/my-saver") + " --help");
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, so this tests that the output begins with
  // the usage line.
  EXPECT_EQ(help.output.rfind("usage: my-saver ", 0), 0u) << help.output.substr(0, 80);

  const fs::path xml = prefix / "share/xscreensaver/config/my-saver.xml";
  // Checked first, since every XPath below would fail on a page that is not well formed, and here
  // the page is printed.
  ASSERT_EQ(Execute("xmllint --nonet --noout " + Quoted(xml) + " 2>&1").status, 0) << ReadText(xml);
  EXPECT_EQ(XPath(xml, "string(/screensaver/@name)"), "my-saver");
  // The XML parser resolves the escapes, so the value must equal the label exactly as it was
  // given.
  EXPECT_EQ(XPath(xml, "string(/screensaver/@_label)"), label);
  EXPECT_EQ(XPath(xml, "string(/screensaver/command/@arg)"), "--root");
  // XScreenSaver puts the slider's value in place of the percent sign when it builds the command.
  EXPECT_EQ(XPath(xml, "string(/screensaver/number[@id='volume']/@arg)"), "--volume %");
  EXPECT_NE(XPath(xml, "string(/screensaver/_description)").find("\"my-saver /c\""), std::string::npos);

  const fs::path desktop = prefix / "share/applications/screensavers/my-saver.desktop";
  CommandResult validate = Execute("desktop-file-validate " + Quoted(desktop) + " 2>&1");
  EXPECT_EQ(validate.status, 0) << validate.output;
  std::string entry = ReadText(desktop);
  // The path is quoted for Exec (a blank in it) and every backslash doubled as a string value.
  const std::string path = (prefix / "bin/my-saver").string();
  // One backslash in the label becomes two in the entry, which this literal writes as four. The
  // ampersand and the angle brackets stay plain, unlike in the XML page.
  EXPECT_NE(entry.find("\nName=Night & \"Day\" <50%> \\\\o/\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=\"" + path + "\" --root\n"), std::string::npos) << entry;
  // TryExec holds a path and not a command line, so the blank in it needs no quotes here.
  EXPECT_NE(entry.find("\nTryExec=" + path + "\n"), std::string::npos) << entry;
}

TEST_F(InstallSaver, OptionsPageIsNamedInLowerCase) {
  // XScreenSaver's settings program looks the page up by the program's name in lower case.
  CommandResult install = Install("Dunes --from my-saver --prefix " + Quoted(dir_ / "p"));
  ASSERT_EQ(install.status, 0) << install.output;
  // The program keeps the capital letter; only the name of the options page is lowered, and the
  // name inside the page stays "Dunes" as well.
  EXPECT_TRUE(fs::is_regular_file(dir_ / "p/bin/Dunes"));
  EXPECT_EQ(XPath(dir_ / "p/share/xscreensaver/config/dunes.xml", "string(/screensaver/@name)"), "Dunes");
  EXPECT_NE(ReadText(dir_ / "p/share/applications/screensavers/Dunes.desktop").find("\nName=Dunes\n"), std::string::npos);
}

// Status 2 stands for a wrong command line, status 1 for a file that cannot serve as the player.
TEST_F(InstallSaver, RefusesWhatIsNotAPlainNameOrNotAPlayer) {
  WriteText(dir_ / "scene.json", "{\"slides\": []}");
  // Built without --exe, so this is a bare document. One case offers it as a player, and the
  // Windows program below carries it as a resource.
  ASSERT_EQ(Execute(Bin("vellumine-pack") + " build " + Quoted(dir_ / "scene.json") + " -o " + Quoted(dir_ / "doc.vsd")).status, 0);
  // The arguments are shell text: 'two words' is one name with a blank, while a b is two names.
  // The printf puts a real line break into the label. A lone "ok" has no --from, so the name
  // itself is taken as the file to install, ./ok.
  struct Case {
    const char* arguments;
    int status;
    const char* message;
  } cases[] = {
      {"../escape --from my-saver", 2, "a NAME is a plain file name"},
      {"sub/dir --from my-saver", 2, "a NAME is a plain file name"},
      {".. --from my-saver", 2, "a NAME is a plain file name"},
      {". --from my-saver", 2, "a NAME is a plain file name"},
      {".hidden --from my-saver", 2, "a NAME is a plain file name"},
      {"'two words' --from my-saver", 2, "a NAME is a plain file name"},
      {"-x --from my-saver", 2, "unknown option -x"},
      {"--from my-saver", 2, "install-saver needs a NAME"},
      {"a b --from my-saver", 2, "install-saver takes one NAME"},
      {"ok --label", 2, "--label needs a value"},
      {"ok --label \"$(printf 'line\\nbreak')\" --from my-saver", 2, "--label: no control characters"},
      {"ok --from doc.vsd", 1, "doc.vsd is not a player that carries a document"},
      {"ok --from missing", 1, "missing is not a file"},
      {"ok", 1, "./ok is not a file"},
      {"ok --from saver.scr", 1, "saver.scr is a Windows program: make a player of it first with vellumine-pack convert"},
  };
  // A Windows program that does carry a document, so the refusal must be about the kind of program
  // and not about a lack of content.
  ASSERT_FALSE(vellumine::test::MakePeFile(dir_, "saver", vellumine::test::PeArch::Pe32, vellumine::test::PeKind::Program,
                                {{"DDS", 107, ReadAll(dir_ / "doc.vsd")}}).empty());
  fs::rename(dir_ / "saver.exe", dir_ / "saver.scr");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    CommandResult result = InstallUnder(dir_ / "p", c.arguments);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    // Even an empty prefix folder counts as a failure, so the checks have to come before the first
    // folder is made.
    EXPECT_FALSE(fs::exists(dir_ / "p")) << "something was written";
  }
}

// Root installs for everyone or where it says, never into its own home unasked.
TEST_F(InstallSaver, RootNamesThePlaceOrGivesSystem) {
  // One run covers only one half of this test, depending on the user who starts it.
  if (geteuid() != 0) {
    // As a user the home's ~/.local is the place.
    CommandResult install = Execute("cd " + Quoted(dir_) + " && HOME=" + Quoted(dir_ / "home") + " " +
                                    Bin("vellumine-pack") + " install-saver my-saver 2>&1");
    EXPECT_EQ(install.status, 0) << install.output;
    // HOME points below dir_ for this command, so the real home of whoever runs the tests stays
    // untouched.
    EXPECT_TRUE(fs::is_regular_file(dir_ / "home/.local/bin/my-saver"));
    return;
  }
  CommandResult asked = Install("my-saver");
  // Without a place root gets a refusal that lists what would be written, and nothing is
  // installed.
  EXPECT_EQ(asked.status, 2) << asked.output;
  EXPECT_NE(asked.output.find("install-saver as root would install my-saver for every user under /usr/local:\n"
                              "  /usr/local/bin/my-saver\n"),
            std::string::npos)
      << asked.output;
  EXPECT_NE(asked.output.find("give --system to do that, or --prefix DIR for another place"), std::string::npos);
  // This expects that the machine has no program of that name there already.
  EXPECT_FALSE(fs::exists("/usr/local/bin/my-saver"));
  CommandResult both = Install("my-saver --system --prefix " + Quoted(dir_ / "p"));
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.output.find("--system and --prefix name two places"), std::string::npos) << both.output;
}

}  // namespace
