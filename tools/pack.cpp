/*
 * Carries out the commands that turn scenes into documents or players, take documents apart again
 * and describe them. Each command runs inside one try block: helpers report failure by throwing,
 * and the command turns that into a line on stderr and exit status 1. Build and Convert first pass
 * the bytes through ReadSceneDocument, then, for a player, through PlayerPath and MakePlayer, and
 * last through WriteFileAtomically, so bad input is found before the output is touched.
 * OutputError marks a failure of the destination, which Dump and Convert report without blaming
 * the input.
 */
#include "tools/pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

#include "authoring/new_scene.h"
#include "authoring/schema.h"
#include "document/json.h"
#include "document/layout_json.h"
#include "document/resource_table.h"
#include "objects/sprite_prop.h"
#include "platform/d3dx9/picture.h"

namespace fs = std::filesystem;

namespace vellumine::pack {

using authoring::ReadFile;
using authoring::SceneToJson;

namespace {

// Embedded files of a dump go to DIR/files, named after the last component of their stored
// name; nothing is ever written outside DIR.
class DirectorySink : public BlobSink {
 public:
  explicit DirectorySink(fs::path directory) : directory_(std::move(directory)) {}

  // Returns the path relative to directory_, with a forward slash. A free name is written, a used
  // one with equal bytes is shared, and a used one with other bytes moves on to the next number.
  // Different files stored as a\x.png and b\x.png become files/x.png and files/2-x.png; a third
  // one equal to the first gets files/x.png again.
  std::string Save(const ds_string& name, const std::vector<uint8_t>& data) override {
    std::string base = SafeName(name);
    // The number goes in front of the name so that the extension stays last.
    for (int n = 1;; ++n) {
      std::string candidate = n == 1 ? base : std::to_string(n) + "-" + base;
      auto used = saved_.find(candidate);
      if (used != saved_.end()) {
        if (used->second == data) return "files/" + candidate;  // the same file again
        continue;
      }
      // Made when the first file is saved, so a dump without embedded files gets no such folder.
      fs::create_directories(directory_ / "files");
      // saved_ knows only the files of this run, so one left by an earlier dump under the same
      // name is overwritten.
      std::ofstream out(directory_ / "files" / candidate, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
      if (!out) throw std::runtime_error("cannot write " + (directory_ / "files" / candidate).string());
      // Recorded only after the write, with the whole contents, because the test for a repeated
      // file compares bytes and not just names.
      saved_[candidate] = data;
      return "files/" + candidate;
    }
  }

 private:
  // The last component of the stored name, in UTF-8; characters that a file name cannot
  // hold or that a shell would trip over become '_'.
  static std::string SafeName(const ds_string& stored) {
    // Both separators count, as a stored name may be a Windows path: C:\art\x.png gives x.png. A
    // name that ends in a separator leaves nothing here and gets its fallback below.
    size_t slash = stored.find_last_of(u"/\\");
    ds_string last = stored.substr(slash == ds_string::npos ? 0 : slash + 1);
    for (char16_t& c : last) {
      // One character becomes one '_', so "my pic?.png" gives "my_pic_.png". Names that become
      // equal this way are told apart by the numbers in Save.
      bool unsafe = c < 0x20 || c == 0x7F || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
                    c == u'>' || c == u'|' || c == u' ' || c == u'\'' || c == u'$' || c == u'`';
      if (unsafe) c = u'_';
    }
    std::string name = ToUtf8(last);
    // An empty name, "." or ".." would point at a folder instead of a file in it, so a name made
    // only of dots is replaced.
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "file";
    return name;
  }

  fs::path directory_;
  std::map<std::string, std::vector<uint8_t>> saved_;
};

// A link's time stamp as a person reads it: a module link's item number, or the file's
// modification time as a date.
std::string StampText(const ds_string& name, int64_t stamp) {
  // The name alone decides how the stamp is read. The cast to unsigned char matters: tolower is
  // undefined for the negative values that bytes of UTF-8 text can have as plain char.
  std::string lower = ToUtf8(name);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  // A module stamp holds its item number in the low 32 bits, read as signed: 4294967295 prints as
  // item -1.
  if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0)
    return "module item " + std::to_string(int32_t(uint32_t(uint64_t(stamp))));
  // Zero, negative stamps and those that gmtime_r cannot turn into a date fall through to the bare
  // number. UTC keeps the text the same in every time zone: 86400 gives "modified 1970-01-02
  // 00:00:00 UTC (86400)".
  std::time_t seconds = std::time_t(stamp);
  std::tm utc{};
  char text[64] = "";
  if (stamp > 0 && gmtime_r(&seconds, &utc) && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc))
    return std::string("modified ") + text + " (" + std::to_string(stamp) + ")";
  return "time stamp " + std::to_string(stamp);
}

// The size each frame the document holds decodes to, once when they all have the same (a frame
// drawn from a module holds no bytes).
std::string PictureSizes(const std::vector<ModuleFileBlob>& blobs) {
  // The result starts with ", " so that Info can put it straight after the frame count, and is
  // empty when no frame holds bytes. Three frames of 640 by 480 give that size once; if one
  // differs, all three are listed in order.
  std::vector<std::string> sizes;
  for (const ModuleFileBlob& blob : blobs) {
    if (blob.data.empty()) continue;
    d3dx::PictureInfo info;
    std::string error;
    // A frame that cannot be read gets its reason as text instead of ending the listing. The
    // reason takes part in the comparison below, so frames that fail differently are listed one by
    // one.
    sizes.push_back(d3dx::ReadPictureInfo(blob.data.data(), blob.data.size(), info, &error)
                        ? std::to_string(info.width) + " \u00d7 " + std::to_string(info.height)
                        : "not a picture (" + error + ")");
  }
  if (sizes.empty()) return "";
  if (std::all_of(sizes.begin(), sizes.end(), [&](const std::string& size) { return size == sizes[0]; }))
    return ", " + sizes[0];
  std::string text;
  for (const std::string& size : sizes) text += ", " + size;
  return text;
}

}  // namespace

// A file already at path stays whole until the rename replaces it in one step. That holds only
// within one file system, which is why the temporary file lies in the same folder; the folder must
// exist already.
void WriteFileAtomically(const fs::path& path, const std::vector<uint8_t>& bytes, bool executable) {
  // Takes the error as a value because the clean-up calls before it can change errno. It does not
  // return.
  auto fail = [&](int error) {
    throw OutputError("cannot write " + path.string() + ": " + std::strerror(error));
  };
  fs::path temporary = path;
  // The process number keeps two runs that write the same output from sharing a temporary file:
  // a.vsd in process 42 goes through a.vsd.tmp-42.
  temporary += ".tmp-" + std::to_string(getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0644);
  if (fd < 0) fail(errno);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. A call
  // interrupted by a signal before it wrote anything is simply repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in for it.
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temporary.c_str());
      fail(error);
    }
    done += size_t(n);
  }
  // Some file systems report a failed write only on close, so this has to succeed before the
  // rename replaces the old file.
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    fail(error);
  }
  // The mode given to open is cut by the umask: with 077, 0755 becomes 0700. Setting it before the
  // rename means the file appears under its final name with its final mode.
  if (executable) ::chmod(temporary.c_str(), 0755);  // whatever the umask made of it
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    fail(error);
  }
}

// A path that was given never falls back to the search: if it is not a file, that is an error, so
// a mistyped --player cannot quietly pick another player. The error_code forms make a missing file
// a plain false.
fs::path PlayerPath(const fs::path& given) {
  std::error_code code;
  if (!given.empty()) {
    if (!fs::is_regular_file(given, code)) throw std::runtime_error("--player " + given.string() + " is not a file");
    return given;
  }
  // Beside this program (a build folder, or the installed bin folder), then the install's bin.
  for (fs::path candidate : {fs::path(ExecutableDirectory()) / "vellumine", fs::path(VELLUMINE_BIN_DIR) / "vellumine"})
    if (fs::is_regular_file(candidate, code)) return candidate;
  throw std::runtime_error(std::string("cannot find the player: no vellumine beside vellumine-pack (") +
                           ExecutableDirectory() + ") nor in " VELLUMINE_BIN_DIR "; name it with --player PATH");
}

int Build(const fs::path& scene, const fs::path& output, bool executable, const fs::path& player,
          authoring::PictureLimits limits) {
  try {
    // What the player plays of a scene given with --scene, byte for byte (with no limits).
    authoring::BuiltScene built = authoring::BuildScene(scene, nullptr, nullptr, limits);
    // Warnings do not change the exit status; the output is still written.
    for (const std::string& warning : built.warnings) std::cerr << "vellumine-pack: warning: " << warning << "\n";
    std::vector<uint8_t> bytes = std::move(built.document);
    // The parsed result is dropped. The call is here for the exception it throws, which stops the
    // command before the output is replaced.
    ReadSceneDocument(bytes);  // what we write must read back
    if (executable) {
      WriteFileAtomically(output, MakePlayer(PlayerPath(player), std::move(bytes), {}), true);
    } else {
      WriteFileAtomically(output, bytes, false);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vellumine-pack: " << e.what() << "\n";
    return 1;
  }
}

// The first hit wins, so a module near the chosen player goes before one near this program, and
// the data folder comes last. For /usr/bin/vellumine the first two places are /usr/bin and
// /usr/bin/../share/vellumine. An empty path means none was found; MakePlayer turns that into an
// error.
std::filesystem::path SharedModulePath(const fs::path& player) {
  std::error_code code;
  const fs::path beside = player.parent_path().empty() ? fs::path(".") : player.parent_path();
  for (const fs::path& directory : {beside, beside / ".." / "share" / "vellumine", fs::path(ExecutableDirectory()),
                                    fs::path(ExecutableDirectory()) / ".." / "share" / "vellumine",
                                    fs::path(VELLUMINE_DATA_DIR)}) {
    fs::path candidate = directory / "common_res.dll";
    if (fs::is_regular_file(candidate, code)) return candidate;
  }
  return {};
}

// Items are gathered by id in order of precedence: the player's, the shared module's, then own.
// try_emplace keeps what is already there, so an id present in all three keeps the player's bytes.
std::vector<uint8_t> MakePlayer(const fs::path& player, std::vector<uint8_t> document, const ResourceEntries& own) {
  ResourceEntries entries;
  std::vector<uint8_t> plain;
  // A span only borrows its bytes, so table and plain are declared at this level and must live
  // until BuildResourceFile has used prefix.
  std::span<const uint8_t> prefix;
  auto table = ResourceTable::Open(player.string());
  if (table) {
    for (const auto& [id, data] : table->Entries()) entries[id].assign(data.begin(), data.end());
    prefix = table->Prefix();
  } else {
    // A player without a table is taken whole as the prefix, and its list of items starts empty.
    plain = ReadFile(player);
    prefix = plain;
  }
  // The shared module's items go inside, where the player looks for a module it cannot find,
  // so that a copy of the player draws alone. They come before the source's own items, as the
  // module comes before the executable where both are there.
  const fs::path shared = SharedModulePath(player);
  std::unique_ptr<ResourceTable> module;
  if (!shared.empty()) module = ResourceTable::Open(shared.string());
  // A file of the right name but with another kind of table counts as not found.
  if (!module || module->FileKind() != ResourceTable::Kind::Ours)
    throw std::runtime_error("cannot find the shared module common_res.dll beside " + player.string() +
                             " or in the data folder; the player would not draw the items it holds");
  for (const auto& [id, data] : module->Entries()) entries.try_emplace(id, data.begin(), data.end());
  for (const auto& [id, data] : own) entries.try_emplace(id, data);
  // Plain assignment, unlike the lines above: it replaces a document the player already carries,
  // so a player made earlier can serve as the base of a new one.
  entries[{kDocumentResourceType, kDocumentResourceId}] = std::move(document);
  return BuildResourceFile(prefix, entries);
}

int Convert(const fs::path& input, const fs::path& output, const fs::path& player) {
  try {
    DocumentFile file = OpenDocumentFile(input.string());
    ReadSceneDocument(file.bytes);  // a document the player can read, or its reason now
    // A Windows screensaver's own pictures are what its document falls back on where it names
    // a module: they travel with it. Its raw-data items are effects built for Windows.
    ResourceEntries own;
    // For a player or a plain document as input, own stays empty. The document's own id is left
    // out here because MakePlayer is given those bytes separately.
    if (file.table && file.kind == DocumentFile::Kind::Windows)
      for (const auto& [id, data] : file.table->Entries())
        if (id.type == kDocumentResourceType && id.id != kDocumentResourceId) own[id].assign(data.begin(), data.end());
    WriteFileAtomically(output, MakePlayer(PlayerPath(player), {file.bytes.begin(), file.bytes.end()}, own), true);
    return 0;
  } catch (const std::exception& e) {
    if (dynamic_cast<const OutputError*>(&e))
      std::cerr << "vellumine-pack: " << e.what() << "\n";
    else
      std::cerr << "vellumine-pack: " << input.string() << ": " << e.what() << "\n";
    return 1;
  }
}

int Dump(const fs::path& input, const fs::path& directory, JsonFields fields, bool force) {
  std::error_code code;
  // Becomes true only if the folder was absent beforehand. The handler below deletes the whole
  // folder on the strength of this, so it must stay false for a folder that may hold the user's
  // files.
  bool created = false;
  try {
    if (!force && fs::exists(directory / "scene.json", code))
      throw OutputError((directory / "scene.json").string() +
                        " exists already: dump into another folder, or give --force to write over it");
    // Read before the folder is made, so an unreadable input creates nothing.
    SceneDocument document = ReadSceneDocument(ReadDocumentFile(input.string()));
    created = !fs::exists(directory, code);
    // create_directories also returns false when the folder exists already, so only the error code
    // tells a failure.
    if (!fs::create_directories(directory, code) && code)
      throw OutputError("cannot create the folder " + directory.string() + ": " + code.message());
    if (!fs::is_directory(directory, code)) throw OutputError(directory.string() + " is not a folder");
    DirectorySink sink(directory);
    // The embedded files are written during this call through the sink. scene.json follows last,
    // so it appears only once the rest is done.
    std::string text = SceneToJson(document, &sink, fields);
    WriteFileAtomically(directory / "scene.json", std::vector<uint8_t>(text.begin(), text.end()), false);
    return 0;
  } catch (const std::exception& e) {
    if (created) fs::remove_all(directory, code);  // a failed dump leaves nothing behind
    // An output failure is the folder's, not the document's.
    if (dynamic_cast<const OutputError*>(&e))
      std::cerr << "vellumine-pack: " << e.what() << "\n";
    else
      std::cerr << "vellumine-pack: " << input.string() << ": " << e.what() << "\n";
    return 1;
  }
}

int Schema(const fs::path& output, const std::string& reference) {
  try {
    // Anything other than empty or "markdown" gives the man page; main checks the word before it
    // calls.
    std::string text = reference.empty()        ? authoring::SceneSchemaText()
                       : reference == "markdown" ? authoring::FieldReference(authoring::ReferenceFormat::Markdown)
                                                 : authoring::FieldReference(authoring::ReferenceFormat::Man);
    if (output.empty()) {
      std::cout << text;
      // The flush makes a full disk or another output error show in the exit status.
      return std::cout.flush() ? 0 : 1;
    }
    WriteFileAtomically(output, std::vector<uint8_t>(text.begin(), text.end()), false);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vellumine-pack: " << e.what() << "\n";
    return 1;
  }
}

int NewScene(const std::vector<std::string>& pictures, const fs::path& output, bool force, authoring::SceneStyle style) {
  try {
    std::vector<fs::path> given(pictures.begin(), pictures.end());
    std::vector<fs::path> found = authoring::PicturesOf(given);
    std::error_code code;
    // A path that cannot be examined counts as absent here; the write below then reports what is
    // wrong with it.
    if (fs::exists(output, code) && !force) {
      std::cerr << "vellumine-pack: " << output.string() << " exists; give --force to write over it\n";
      return 1;
    }
    std::string text = authoring::StartingScene(found, output, style);
    WriteFileAtomically(output, std::vector<uint8_t>(text.begin(), text.end()), false);
    std::cerr << "vellumine-pack: wrote " << output.string() << " with " << found.size() << " slide"
              << (found.size() == 1 ? "" : "s") << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vellumine-pack: " << e.what() << "\n";
    return 1;
  }
}

int Info(const fs::path& input) {
  try {
    DocumentFile file = OpenDocumentFile(input.string());
    // Parsed before the first line is printed, so an unreadable document leaves standard output
    // empty.
    SceneDocument document = ReadSceneDocument(file.bytes);
    auto& root = *document.root;
    auto& manager = *document.manager;
    std::printf("document: %s (%zu bytes)\n", input.string().c_str(), file.bytes.size());
    if (file.kind != DocumentFile::Kind::Document) std::printf("file: %s\n", file.KindText().c_str());
    std::printf("header: \"%s\"\n", ToUtf8(document.header).c_str());
    // A default-made SceneDocument supplies the usual header to compare with.
    if (document.header != SceneDocument().header)
      std::printf("warning: the usual header is \"%s\"; the player does not check it\n",
                  ToUtf8(SceneDocument().header).c_str());
    std::printf("slides: %zu\n", root.slides.size());
    for (size_t i = 0; i < root.slides.size(); ++i) {
      auto& slide = *root.slides[i];
      std::printf("  %zu: \"%s\" fade in %u s, show %u s, fade out %u s, option %d\n", i + 1,
                  ToUtf8(slide.name.value).c_str(), slide.fadeInTime.value, slide.showTime.value,
                  slide.fadeOutTime.value, slide.slideOption.value);
      // A slide may have no light, in which case its layer line is left out.
      if (slide.light)
        std::printf("     layer %s, picture \"%s\", %s\n", ToUtf8(slide.light->StoredClassName()).c_str(),
                    ToUtf8(slide.light->picture.name).c_str(),
                    StampText(slide.light->picture.name, slide.light->picture.timeStamp).c_str());
      std::printf("     %zu object constructor(s)", slide.constructors.size());
      for (auto& c : slide.constructors) std::printf(" %s", ToUtf8(c->StoredClassName()).c_str());
      std::printf("\n");
    }
    std::printf("music: %zu\n", root.musicItems.size());
    for (auto& item : root.musicItems)
      std::printf("  \"%s\": %s, %zu bytes\n", ToUtf8(item->name).c_str(), ToUtf8(item->file.name).c_str(),
                  item->file.data.size());
    // Counts the blobs of a table and adds up their bytes. Blobs without data are counted too: an
    // entry with blobs of 100 and 0 bytes gives 2 blobs and 100 bytes, while PictureSizes lists
    // just one size for it.
    auto blobBytes = [](const std::vector<StoredBlobsEntry>& table) {
      size_t blobs = 0, total = 0;
      for (auto& e : table)
        for (auto& b : e.blobs) ++blobs, total += b.data.size();
      return std::pair(blobs, total);
    };
    auto [imageBlobs, imageBytes] = blobBytes(manager.storedImages);
    auto [fileBlobs, fileBytes] = blobBytes(manager.storedFiles);
    size_t guidBytes = 0;
    for (auto& g : manager.storedGuidTextures) guidBytes += g.file.data.size();
    std::printf("pictures: %zu entries, %zu frames, %zu bytes\n", manager.storedImages.size(), imageBlobs, imageBytes);
    for (auto& entry : manager.storedImages)
      std::printf("  \"%s\", %s: %zu frame(s)%s\n", ToUtf8(entry.key.name).c_str(),
                  StampText(entry.key.name, entry.key.timeStamp).c_str(), entry.blobs.size(),
                  PictureSizes(entry.blobs).c_str());
    std::printf("frame times: %zu entries\n", manager.storedFrameTimes.size());
    std::printf("other files: %zu entries, %zu blobs, %zu bytes\n", manager.storedFiles.size(), fileBlobs, fileBytes);
    std::printf("GUID textures: %zu, %zu bytes\n", manager.storedGuidTextures.size(), guidBytes);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vellumine-pack: " << input.string() << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vellumine::pack
