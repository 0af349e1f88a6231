/*
 * Installs a player program as a screensaver under a chosen prefix: the program itself, a link in
 * XScreenSaver's hack folder, an options page and a desktop entry. The command first settles its
 * arguments, then confirms that the source file carries a document, and writes nothing until both
 * have passed. One function derives the four destination paths from prefix and name, so the
 * refusal shown to root and the real installation name the same places. The two text files come
 * from templates whose values are escaped for their format before being filled in. Argument
 * mistakes return 2, failures after that return 1, success returns 0.
 */
#include "tools/install_saver.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "document/resource_table.h"
#include "saver_templates.h"
#include "slideshow/document_load.h"
#include "tools/pack.h"

namespace fs = std::filesystem;

namespace vellumine::pack {

const char kInstallSaverUsage[] =
    "       vellumine-pack install-saver NAME [--from FILE] [--label TEXT] [--prefix DIR | --system]\n";
const char kInstallSaverHelp[] =
    "  install-saver  registers a player made by build --exe with the screensaver programs:\n"
    "          copies FILE (default ./NAME) to DIR/bin/NAME, links it as an XScreenSaver hack,\n"
    "          and writes its XScreenSaver options page and its Xfce/MATE desktop entry,\n"
    "          called TEXT (default NAME); DIR defaults to ~/.local; root names it, or gives\n"
    "          --system for /usr/local\n";

namespace {

// Replaces each @KEY@ token, one key after another. Values go in as they are, so the caller
// escapes them for the target format first.
std::string Substitute(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    std::string token = "@" + key + "@";
    // The search resumes behind the inserted value, so a value that contains its own token cannot
    // make the loop run forever.
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
      text.replace(at, token.size(), value);
  }
  return text;
}

// Works in one pass over the input, so the ampersands it writes itself are not escaped again:
// a<b&c becomes a&lt;b&amp;c.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// A value of a desktop entry: a backslash stands for itself only when doubled.
std::string DesktopEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// One argument of an Exec line: quoted when it holds a reserved character, and '%' doubled
// so that it is not read as a field code.
std::string ExecArgument(const std::string& argument) {
  const std::string reserved = " \t\"'\\><~|&;$*?#()`";
  std::string out;
  // Quoting is decided for the whole argument before the first character is copied, since
  // backslashes are added just inside quotes. A percent sign does not cause quoting: 50% becomes
  // 50%% without quotes, while "my show" is wrapped in them.
  bool quote = argument.find_first_of(reserved) != std::string::npos;
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  return quote ? "\"" + out + "\"" : out;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// Replaces whatever stands at `link` by a symbolic link to `target`, in one rename.
void LinkAtomically(const fs::path& target, const fs::path& link) {
  // The temporary name is in the same folder as the link, because rename cannot cross file
  // systems. The process id keeps two simultaneous runs apart, and a leftover under that name is
  // removed first, since symlink fails on an existing name.
  fs::path temporary = link;
  temporary += ".tmp-" + std::to_string(getpid());
  ::unlink(temporary.c_str());
  if (::symlink(target.c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), link.c_str()) != 0) {
    // errno is saved before the clean-up, whose unlink may overwrite it.
    int error = errno;
    ::unlink(temporary.c_str());
    throw OutputError("cannot link " + link.string() + ": " + std::strerror(error));
  }
}

void WriteText(const fs::path& path, const std::string& text) {
  WriteFileAtomically(path, std::vector<uint8_t>(text.begin(), text.end()), false);
}

// Returns the exit status 2, so a caller can report and leave in one statement. The usage text
// starts with seven spaces; skipping six leaves one after "usage:".
int Usage(const std::string& problem) {
  std::cerr << "vellumine-pack: " << problem << "\nusage:" << (kInstallSaverUsage + 6);
  return 2;
}

}  // namespace

// The name becomes a path component in four places and is printed as a command, so it may hold no
// slash, space or shell character. Refusing a leading dot also rules out "." and "..", and a
// leading dash would read as an option. The explicit ranges refuse non-ASCII letters whatever the
// locale.
bool IsSaverName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name[0] == '-') return false;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '+' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// What a player of one's own scene is, in the screensaver lists.
const char kOwnSaverDescription[] =
    "A slide show of pictures that fade through black, with animated sprites, small 3D\n"
    "objects, shader effects and music, played by the Vellumine screensaver engine.";
const char kOwnSaverComment[] = "A slide show of pictures with animated scenes and music (Vellumine)";

std::string SaverXml(const std::string& name, const std::string& label) {
  return Substitute(kSaverXmlTemplate, {{"SAVER_NAME", XmlEscaped(name)},
                                        {"SAVER_LABEL", XmlEscaped(label)},
                                        {"SAVER_DESCRIPTION", XmlEscaped(kOwnSaverDescription)}});
}

// The command is escaped twice, because a reader first undoes the string escapes and then the Exec
// quoting: /a$b becomes "/a\$b" and then "/a\\$b", quotes included. TryExec is a plain path, not a
// command line, so it gets neither quotes nor doubled percent signs.
std::string SaverDesktopEntry(const std::string& label, const std::string& command) {
  return Substitute(kSaverDesktopTemplate, {{"SAVER_LABEL", DesktopEscaped(label)},
                                            {"SAVER_COMMENT", DesktopEscaped(kOwnSaverComment)},
                                            {"SAVER_EXEC", DesktopEscaped(ExecArgument(command))},
                                            {"SAVER_TRYEXEC", DesktopEscaped(command)}});
}

// Computes paths without touching the disk. For /usr/local and MyShow it gives bin/MyShow,
// libexec/xscreensaver/MyShow, share/xscreensaver/config/myshow.xml and
// share/applications/screensavers/MyShow.desktop, each below the prefix.
SaverFiles SaverFilesUnder(const fs::path& prefix, const std::string& name) {
  // XScreenSaver's settings program looks for the options page under the program's name in
  // lower case.
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return {prefix / "bin" / name, prefix / "libexec/xscreensaver" / name,
          prefix / "share/xscreensaver/config" / (lower + ".xml"),
          prefix / "share/applications/screensavers" / (name + ".desktop")};
}

int InstallSaverCommand(const std::vector<std::string>& args) {
  std::string name, label;
  fs::path from, prefix;
  bool named = false, system = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--system") {
      system = true;
      continue;
    }
    if (arg == "--from" || arg == "--label" || arg == "--prefix") {
      // Empty values are refused here, so further down an empty label, source or prefix means that
      // the option was not given.
      if (i + 1 >= args.size() || args[i + 1].empty()) return Usage(arg + " needs a value");
      const std::string& value = args[++i];
      if (arg == "--from") from = value;
      else if (arg == "--label") label = value;
      else prefix = value;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (named) {
      return Usage("install-saver takes one NAME");
    } else {
      // An empty argument also arrives here; the separate flag records that a name was given, and
      // IsSaverName then refuses it.
      name = arg;
      named = true;
    }
  }
  if (!named) return Usage("install-saver needs a NAME");
  if (!IsSaverName(name))
    return Usage("install-saver " + name +
                 ": a NAME is a plain file name of letters, digits and . _ + - (not starting with . or -)");
  if (label.empty()) label = name;
  // A line break in the label would start a new line in the desktop entry. The cast matters where
  // char is signed: UTF-8 bytes from 0x80 up would otherwise be negative and count as control
  // characters.
  for (char c : label)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Usage("--label: no control characters");
  if (from.empty()) from = fs::path(".") / name;
  // This has to precede the next line, which fills in the prefix for --system and would make the
  // two options look combined.
  if (system && !prefix.empty()) return Usage("--system and --prefix name two places: give one");
  if (system) prefix = "/usr/local";
  if (prefix.empty()) {
    if (geteuid() == 0) {
      // Root's ~/.local serves nobody's screensaver: the place is to be chosen, not guessed.
      const SaverFiles files = SaverFilesUnder("/usr/local", name);
      std::cerr << "vellumine-pack: install-saver as root would install " << name << " for every user under /usr/local:\n"
                << "  " << files.executable.string() << "\n  " << files.hack.string() << "\n  " << files.xml.string()
                << "\n  " << files.desktop.string() << "\n"
                << "give --system to do that, or --prefix DIR for another place\n";
      return 2;
    } else {
      const char* home = std::getenv("HOME");
      if (!home || !*home) {
        std::cerr << "vellumine-pack: install-saver: HOME is not set; give --prefix DIR\n";
        return 1;
      }
      prefix = fs::path(home) / ".local";
    }
  }

  try {
    // The desktop entry records the program's path, so a relative prefix is resolved now, against
    // the current folder.
    prefix = fs::absolute(prefix);
    std::error_code code;
    if (!fs::is_regular_file(from, code)) throw std::runtime_error(from.string() + " is not a file");
    auto table = ResourceTable::Open(from.string());
    // Tested ahead of the general check, so that a Windows program gets the advice to convert it
    // and not the advice to build a player.
    if (table && table->FileKind() == ResourceTable::Kind::Windows)
      throw std::runtime_error(from.string() + " is a Windows program: make a player of it first with " +
                               "vellumine-pack convert " + from.string() + " -o " + name);
    if (!table || table->Find(kDocumentResourceType, kDocumentResourceId).empty())
      throw std::runtime_error(from.string() + " is not a player that carries a document (make one with " +
                               "vellumine-pack build SCENE.json --exe -o " + name + ")");
    table.reset();
    // The whole player is in memory before anything is written, so FILE may be the very bin/NAME
    // that is about to be replaced.
    std::vector<uint8_t> player = ReadFile(from);

    SaverFiles files = SaverFilesUnder(prefix, name);
    // All folders are made before the first file, so a folder that cannot be made stops the
    // command with no file installed.
    for (const fs::path& file : {files.executable, files.hack, files.xml, files.desktop}) {
      fs::create_directories(file.parent_path(), code);
      if (code) throw OutputError("cannot make the folder " + file.parent_path().string() + ": " + code.message());
    }
    // The program goes first, as the link and the desktop entry refer to it. A failure further on
    // leaves the files already written in place.
    WriteFileAtomically(files.executable, player, true);
    // The target is relative to the link's own folder: from PREFIX/libexec/xscreensaver, ../../bin
    // leads to PREFIX/bin. The link therefore still resolves if the whole prefix is moved.
    LinkAtomically(fs::path("../../bin") / name, files.hack);
    WriteText(files.xml, SaverXml(name, label));
    WriteText(files.desktop, SaverDesktopEntry(label, files.executable.string()));

    std::cout << "installed " << name << " (\"" << label << "\"):\n"
              << "  " << files.executable.string() << "\n"
              << "  " << files.hack.string() << " -> ../../bin/" << name << "\n"
              << "  " << files.xml.string() << "\n"
              << "  " << files.desktop.string() << "\n"
              << "XScreenSaver runs it once this line is in the programs list of ~/.xscreensaver\n"
              << "(and " << files.executable.parent_path().string() << " on its PATH):\n"
              << "  " << name << " --root\n";
    // With the prefix /usr the options page was written to that very folder, so the remark is left
    // out.
    if (prefix != "/usr")
      std::cout << "Its settings program shows the options page only from /usr/share/xscreensaver/config.\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vellumine-pack: install-saver: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vellumine::pack
