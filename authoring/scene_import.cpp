/*
 * Reads the files a scene names, checks or converts them, and gathers the results for the
 * document's resource tables. ImportLink reads a link's bytes, makes a key from the stored name
 * and time stamp, and queues an entry only when Claim finds the key new. ImportFile and Load hand
 * bytes straight back and queue nothing. Pictures and meshes pass through ReadThrough, which can
 * answer from an ImportCache that outlives the importer; other files go to Read directly. AddTo
 * merges the queue, so it must run after the imports and after the scene's own entries are in the
 * manager.
 */
#include "authoring/scene_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "platform/d3dx9/picture.h"
#include "platform/d3dx9/xfile.h"

namespace fs = std::filesystem;

namespace vellumine::authoring {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Text(const json::Value& value) { return ToUtf8(value.text); }

}  // namespace

// Judges by name alone, to pick the frames of a folder sequence; whether the bytes decode is found
// out later by ReadPicture. "Koi.JPG" passes as ".jpg"; a name without an extension gives an empty
// string and fails.
bool IsPictureName(const fs::path& path) {
  std::string extension = path.extension().string();
  // The parameter is unsigned because std::tolower is undefined for negative values, which a plain
  // char holding a UTF-8 byte can have.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* known : {".jpg", ".jpeg", ".png", ".bmp", ".tga", ".gif", ".dds", ".tif", ".tiff", ".webp"})
    if (extension == known) return true;
  return false;
}

std::optional<int64_t> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  // Set but empty counts as not set.
  if (!text || !*text) return std::nullopt;
  int64_t value = 0;
  const char* last = text + std::strlen(text);
  auto result = std::from_chars(text, last, value);
  // Both tests are needed: ec catches text that starts with no number or overflows 64 bits, ptr
  // catches a tail. "12x" parses as 12 but stops at the x, so it is refused.
  if (result.ec != std::errc() || result.ptr != last)
    throw std::runtime_error(std::string("SOURCE_DATE_EPOCH is not a number of seconds: ") + text);
  return value;
}

std::string SniffMusicType(const std::vector<uint8_t>& bytes) {
  auto starts = [&](const char* magic, size_t at = 0) {
    size_t n = std::strlen(magic);
    // The size is tested first, so a file shorter than the magic is a plain mismatch and nothing
    // past its end is read.
    return bytes.size() >= at + n && std::memcmp(bytes.data() + at, magic, n) == 0;
  };
  // An MP3 starts with an ID3 tag or directly with a frame, whose first 11 bits are all set: for
  // FF FB, FB & E0 is E0, so it matches.
  if (starts("ID3") || (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0)) return "MP3";
  if (starts("OggS")) return "OGG";
  if (starts("fLaC")) return "FLAC";
  // RIFF is a container for other formats too, so the form type at byte 8 must also say WAVE.
  if (starts("RIFF") && starts("WAVE", 8)) return "WAV";
  return {};
}

// Takes both the path and the bytes: the bytes tell whether it is an X file already and are then
// returned untouched, while Assimp opens the path itself. In both cases the mesh that LoadXFile
// fills is thrown away; only its success matters.
std::vector<uint8_t> MeshAsXFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::string error;
  d3dx::MeshData mesh;
  if (d3dx::LooksLikeXFile(bytes.data(), bytes.size())) {
    if (!d3dx::LoadXFile(bytes.data(), bytes.size(), mesh, &error))
      throw ImportError("the X file cannot be read: " + error);
    return bytes;
  }
  // Every importer is allowed here: the input is the author's own. The X exporter writes
  // Direct3D's conventions itself.
  Assimp::Importer importer;
  // The scene belongs to importer and the blob below to exporter, so both objects must live until
  // the bytes are copied out.
  const aiScene* scene = importer.ReadFile(path.string(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                              aiProcess_SortByPType | aiProcess_ValidateDataStructure);
  if (!scene) throw ImportError(std::string("Assimp cannot read the mesh: ") + importer.GetErrorString());
  if (scene->mNumMeshes == 0) throw ImportError("the file holds no mesh");
  Assimp::Exporter exporter;
  const aiExportDataBlob* blob = exporter.ExportToBlob(scene, "x");
  if (!blob) throw ImportError(std::string("Assimp cannot write the mesh as an X file: ") + exporter.GetErrorString());
  const auto* written = static_cast<const uint8_t*>(blob->data);
  // Copied because the blob is freed with exporter when the function returns.
  std::vector<uint8_t> converted(written, written + blob->size);
  if (!d3dx::LoadXFile(converted.data(), converted.size(), mesh, &error))
    throw ImportError("the mesh converted to an X file cannot be read back: " + error);
  return converted;
}

// ---- SceneImporter ----

// ---- ImportCache ----

const ImportCache::Entry* ImportCache::Find(const std::string& use, const fs::path& path, int64_t modified,
                                            uint64_t size) const {
  auto found = entries_.find({use, path});
  // Any difference in time is a miss, not just a newer one, so putting back an older copy of a
  // file is noticed as well. The pointer returned leads into the map and holds only until that
  // entry is replaced or dropped.
  if (found == entries_.end() || found->second.modified != modified || found->second.size != size) return nullptr;
  return &found->second;
}

void ImportCache::Keep(const std::string& use, const fs::path& path, Entry entry) {
  // Replaces an earlier entry for the same use and path, so one version of a file is held per use.
  entries_[{use, path}] = std::move(entry);
}

void ImportCache::KeepOnly(const std::set<fs::path>& used) {
  std::erase_if(entries_, [&](const auto& entry) { return !used.count(entry.first.second); });
}

// ---- SceneImporter ----

SceneImporter::SceneImporter(fs::path sceneFolder, ImportCache* cache, PictureLimits limits)
    : folder_(std::move(sceneFolder)), cache_(cache), limits_(limits), epoch_(SourceDateEpoch()) {}

// The use is part of the cache key, since one file can be turned into different bytes for
// different purposes. If Read or make throws, nothing is kept, and the next build tries the file
// again.
template <class Make>
std::vector<uint8_t> SceneImporter::ReadThrough(const std::string& use, const std::string& written, Make&& make) {
  if (!cache_) {
    std::string warning;
    std::vector<uint8_t> bytes = make(Read(written), warning);
    if (!warning.empty()) warnings_.push_back(warning);
    return bytes;
  }
  const fs::path full = Resolve(written);
  struct stat info {};
  // Only a regular file that stat can see takes part in caching; for anything else the call falls
  // through to Read, which throws the fitting error.
  const bool known = ::stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  // Nanoseconds, so that two saves within one second can be told apart: 5 s and 7 ns become
  // 5000000007.
  const int64_t modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  if (known) {
    if (const ImportCache::Entry* kept = cache_->Find(use, full, modified, uint64_t(info.st_size))) {
      // A hit skips Read, which otherwise records the path, so it is recorded here; without this
      // FilesRead would lose every cached file.
      read_.insert(full);
      // The warning is stored with the bytes and given again on each hit, since the file is still
      // as faulty as when it was decoded.
      if (!kept->warning.empty()) warnings_.push_back(kept->warning);
      return kept->bytes;
    }
  }
  ImportCache::Entry entry;
  entry.bytes = make(Read(written), entry.warning);
  if (!entry.warning.empty()) warnings_.push_back(entry.warning);
  // What the file was before it was read: a save during the read is seen as a change.
  if (known) {
    entry.modified = modified;
    entry.size = uint64_t(info.st_size);
    // The cache gets its own copy, as the bytes are still to be returned.
    cache_->Keep(use, full, entry);
  }
  return std::move(entry.bytes);
}

// An absolute path replaces the folder, as operator/ of std::filesystem does: "koi.jpg" lands in
// the scene's folder, "/art/koi.jpg" stays as it is.
fs::path SceneImporter::Resolve(const std::string& written) const {
  if (written.empty()) throw ImportError("an empty file name");
  return folder_ / fs::path(written);
}

ds_string SceneImporter::StoredName(const std::string& written) const {
  std::error_code code;
  // Both paths are made canonical before they are compared, so a symbolic link on the way to the
  // scene's folder does not make its files seem to lie outside. Where that fails, the paths are
  // tidied as text only.
  fs::path full = fs::weakly_canonical(Resolve(written), code);
  if (code) full = Resolve(written).lexically_normal();
  fs::path base = fs::weakly_canonical(folder_, code);
  if (code) base = folder_.lexically_normal();
  fs::path relative = full.lexically_relative(base);
  // "photos/../koi.jpg" becomes "koi.jpg" and is stored by that path; "../art/koi.jpg" still
  // begins with ".." and falls through to the bare file name.
  if (!relative.empty() && *relative.begin() != ".." && relative.is_relative()) return FromUtf8(relative.generic_string());
  return FromUtf8(full.filename().string());
}

std::vector<uint8_t> SceneImporter::Read(const std::string& written) const {
  fs::path full = Resolve(written);
  // Recorded before any check, so a file that is missing or unreadable still appears in FilesRead
  // and its next save can start a new build. The set is mutable because this method is const.
  read_.insert(full);
  std::error_code code;
  // Tested first because on Linux a folder can be opened like a file and fails only once it is
  // read.
  if (fs::is_directory(full, code)) throw ImportError("cannot read " + Quoted(written) + ": it is a folder");
  // A device or a pipe would be read without end.
  if (fs::exists(full, code) && !fs::is_regular_file(full, code))
    throw ImportError(std::string("cannot read ") += Quoted(written) += ": it is not a file");
  std::ifstream file(full, std::ios::binary);
  if (!file) throw ImportError("cannot read " + Quoted(written) + " (" + full.string() + "): " + std::strerror(errno));
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) throw ImportError("cannot read " + Quoted(written) + " (" + full.string() + ")");
  return bytes;
}

// Whole seconds, unlike the cache's nanoseconds, and 0 when the file cannot be examined. With
// SOURCE_DATE_EPOCH set the disk is not asked, so keys do not depend on when the files were saved.
int64_t SceneImporter::StampOf(const std::string& written) const {
  if (epoch_) return *epoch_;
  struct stat info {};
  if (::stat(Resolve(written).c_str(), &info) != 0) return 0;
  return static_cast<int64_t>(info.st_mtime);
}

std::vector<uint8_t> SceneImporter::ReadPicture(const std::string& written) {
  // Pictures prepared for other limits are other bytes.
  const std::string use =
      limits_ == PictureLimits{} ? "picture"
                                 : "picture within " + std::to_string(limits_.maxWidth) + "x" + std::to_string(limits_.maxHeight);
  // The picture is decoded even if its file ends up stored unchanged: that proves the player can
  // show it, and PreparePicture needs the decoded image. A picture that decodes but is cut short
  // is kept with a warning; one that does not decode is an error.
  return ReadThrough(use, written, [&](std::vector<uint8_t> bytes, std::string& warning) {
    d3dx::Image image;
    d3dx::PictureInfo info;
    std::string error;
    if (!d3dx::DecodePicture(bytes.data(), bytes.size(), image, info, &error))
      throw ImportError(Quoted(written) + " is not a picture the player can show: " + error);
    std::string partial;
    if (!d3dx::PictureIsWhole(bytes.data(), bytes.size(), &partial)) warning = Quoted(written) + ": " + partial;
    return PreparePicture(std::move(bytes), image, limits_);
  });
}

std::vector<uint8_t> SceneImporter::ReadMesh(const std::string& written) {
  return ReadThrough("mesh", written,
                     [&](std::vector<uint8_t> bytes, std::string&) { return MeshAsXFile(Resolve(written), bytes); });
}

// emplace leaves an existing claim alone, so the first import's origin and line stay for the
// message. A picture linked from two slides is claimed once: the second call returns false, and
// the caller queues nothing but still returns the key.
bool SceneImporter::Claim(const FileKey& key, const std::string& origin, int line) {
  auto [found, added] = claimed_.emplace(key, Imported{origin, line});
  if (added) return true;
  if (found->second.origin == origin) return false;
  throw ImportError("the key (" + Quoted(ToUtf8(key.name)) + ", " + std::to_string(key.timeStamp) +
                    ") is already taken by the " + found->second.origin + " at line " +
                    std::to_string(found->second.line) + "; give this one a \"name\" of its own");
}

FileKey SceneImporter::ImportLink(StoredFileKind kind, const json::Value& spec) {
  // An object stands for a sequence; any other value is taken as a file name.
  if (spec.kind == json::Value::Kind::Object) {
    if (kind != StoredFileKind::Picture) throw ImportError("only a picture link takes a sequence of frames");
    return ImportSequence(spec);
  }
  return kind == StoredFileKind::Picture ? ImportPicture(spec) : ImportOther(kind, spec);
}

FileKey SceneImporter::ImportPicture(const json::Value& spec) {
  std::string written = Text(spec);
  std::vector<uint8_t> bytes = ReadPicture(written);
  FileKey key{StoredName(written), StampOf(written)};
  if (Claim(key, "picture " + Quoted(ToUtf8(key.name)), spec.line)) {
    ModuleFileBlob blob;
    blob.name = key.name;
    blob.data = std::move(bytes);
    images_.push_back({key, {std::move(blob)}});
  }
  return key;
}

FileKey SceneImporter::ImportSequence(const json::Value& spec) {
  const json::Value* frames = spec.Find("frames");
  const json::Value* folder = spec.Find("folder");
  const json::Value* times = spec.Find("frameTimes");
  const json::Value* time = spec.Find("frameTime");
  const json::Value* name = spec.Find("name");
  // Unknown fields are refused, so a misspelt "frametime" is reported at its own line and not
  // silently dropped.
  for (const auto& [field, value] : spec.object)
    if (field != "frames" && field != "folder" && field != "frameTimes" && field != "frameTime" && field != "name")
      throw ImportError("unknown field " + Quoted(field) + " in a picture sequence (fields: \"frames\" or \"folder\", "
                        "\"frameTimes\" or \"frameTime\", \"name\")", value.line);
  if (frames && folder) throw ImportError("a sequence takes \"frames\" or \"folder\", not both", folder->line);
  if (name && (name->kind != json::Value::Kind::String || name->text.empty()))
    throw ImportError("\"name\" of a sequence must be a non-empty string", name->line);

  // The frames as the scene writes their paths.
  std::vector<std::pair<std::string, int>> written;
  // The path that names the sequence when it has no "name": the first frame of a list, or the
  // folder.
  std::string keyText;
  if (frames) {
    if (frames->kind != json::Value::Kind::Array || frames->array.empty())
      throw ImportError("\"frames\" must list the frames' files", frames->line);
    for (const auto& f : frames->array) {
      if (f.kind != json::Value::Kind::String) throw ImportError("a frame is given by its file name", f.line);
      written.push_back({Text(f), f.line});
    }
    keyText = written.front().first;
  } else {
    if (folder->kind != json::Value::Kind::String) throw ImportError("\"folder\" must be a folder name", folder->line);
    keyText = Text(*folder);
    fs::path full = Resolve(keyText);
    // The folder itself is recorded, so that adding or removing a frame can count as a change too.
    read_.insert(full);
    std::error_code code;
    if (!fs::is_directory(full, code))
      throw ImportError("cannot read the folder " + Quoted(keyText) + " (" + full.string() + ")", folder->line);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(full, code))
      if (entry.is_regular_file() && IsPictureName(entry.path()) && entry.path().filename().string()[0] != '.')
        names.push_back(entry.path().filename().string());
    if (code) throw ImportError("cannot list the folder " + Quoted(keyText) + ": " + code.message(), folder->line);
    if (names.empty()) throw ImportError("the folder " + Quoted(keyText) + " holds no picture files", folder->line);
    // Directory order is unspecified, so sorting fixes the frame order. It compares characters,
    // not numbers: "10.png" comes before "2.png", while "02.png" comes before "10.png".
    std::sort(names.begin(), names.end());
    // back() has a character to look at, as Resolve has already thrown for an empty name.
    std::string prefix = keyText.back() == '/' ? keyText : keyText + "/";
    for (const auto& n : names) written.push_back({prefix + n, folder->line});
  }

  std::vector<float> frameTimes;
  if (times && time) throw ImportError("a sequence takes \"frameTimes\" or \"frameTime\", not both", time->line);
  if (times) {
    // The count is compared with the frames gathered above, so this must follow them; a folder
    // that gains a picture needs one more time in the list.
    if (times->kind != json::Value::Kind::Array || times->array.size() != written.size())
      throw ImportError("\"frameTimes\" must give one time in seconds for each of the " +
                            std::to_string(written.size()) + " frames",
                        times->line);
    for (const auto& t : times->array) {
      float seconds = 0;
      if (!FloatFromJson(t, seconds)) throw ImportError("a frame time is a number of seconds", t.line);
      frameTimes.push_back(seconds);
    }
  } else if (time) {
    float seconds = 0;
    if (!FloatFromJson(*time, seconds)) throw ImportError("\"frameTime\" is a number of seconds", time->line);
    frameTimes.assign(written.size(), seconds);
  } else {
    throw ImportError("a sequence needs \"frameTimes\" (one per frame) or \"frameTime\" (seconds for every frame)");
  }

  std::vector<ModuleFileBlob> blobs;
  // The origin spells out the frames' names and then their times, so two sequences under one key
  // pass as the same only when both agree. It is what Claim compares and quotes in its message.
  std::string origin = "sequence";
  for (const auto& [path, line] : written) {
    ModuleFileBlob blob;
    blob.name = StoredName(path);
    try {
      blob.data = ReadPicture(path);
    } catch (const ImportError& e) {
      // Thrown again with the frame's own line, so a bad file in a long list is reported where it
      // is written.
      throw ImportError(e.what(), line);
    }
    origin += ' ';
    origin += Quoted(ToUtf8(blob.name));
    blobs.push_back(std::move(blob));
  }
  for (float t : frameTimes) {
    json::Value shown = FloatToJson(t);
    origin += ' ';
    origin += shown.kind == json::Value::Kind::Number ? shown.number : ToUtf8(shown.text);
  }

  // A given "name" replaces only the name half of the key; the time stamp still comes from the
  // first listed frame or the folder.
  FileKey key{name ? name->text : StoredName(keyText), StampOf(frames ? written.front().first : keyText)};
  // Claimed only after every frame has been read, so a failure above leaves no claim and no
  // half-filled entry. Blobs and times are queued under the same key, which ties them together.
  if (Claim(key, origin, spec.line)) {
    images_.push_back({key, std::move(blobs)});
    frameTimes_.push_back({key, std::move(frameTimes)});
  }
  return key;
}

FileKey SceneImporter::ImportOther(StoredFileKind kind, const json::Value& spec) {
  std::string written = Text(spec);
  // Read before the claim, so a repeated link reads its file again and drops the bytes.
  std::vector<uint8_t> bytes = kind == StoredFileKind::Mesh ? ReadMesh(written) : Read(written);
  FileKey key{StoredName(written), StampOf(written)};
  if (Claim(key, "file " + Quoted(ToUtf8(key.name)), spec.line)) {
    ModuleFileBlob blob;
    blob.name = key.name;
    blob.data = std::move(bytes);
    files_.push_back({key, {std::move(blob)}});
  }
  return key;
}

// For files held directly by the scene's item: there is no key, no time stamp and no claim, so the
// same file given twice comes back twice. A sequence kind is read as a single picture here.
FileBlob SceneImporter::ImportFile(StoredFileKind kind, const json::Value& path) {
  std::string written = Text(path);
  FileBlob blob;
  blob.name = StoredName(written);
  switch (kind) {
    case StoredFileKind::Picture:
    case StoredFileKind::PictureSequence:
      blob.data = ReadPicture(written);
      break;
    case StoredFileKind::Mesh:
      blob.data = ReadMesh(written);
      break;
    case StoredFileKind::Music:
      blob.data = Read(written);
      // Judged by content, so a wrong extension does no harm and a renamed text file is refused at
      // build time.
      if (SniffMusicType(blob.data).empty()) throw ImportError(Quoted(written) + " is not an MP3, OGG, WAV or FLAC file");
      break;
    case StoredFileKind::Effect:
    case StoredFileKind::File:
      blob.data = Read(written);
      break;
  }
  return blob;
}

std::vector<uint8_t> SceneImporter::Load(const std::string& path) { return Read(path); }

void SceneImporter::AddTo(DS_DocResManager& manager, const std::string& sceneFile) const {
  // An entry whose key the scene lists already is not added again: equal content leaves the listed
  // one in place, other content is an error at the line of the import.
  auto merge = [&](auto& table, const auto& imported, auto same) {
    for (const auto& entry : imported) {
      auto listed = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.key == entry.key; });
      if (listed == table.end()) {
        table.push_back(entry);
      } else if (!same(*listed, entry)) {
        // at() finds the key because entries are queued only after Claim has recorded it.
        throw SceneFormatError(sceneFile, claimed_.at(entry.key).line,
                               "the resources list the key (" + Quoted(ToUtf8(entry.key.name)) + ", " +
                                   std::to_string(entry.key.timeStamp) + ") with other content than the " +
                                   claimed_.at(entry.key).origin);
      }
    }
  };
  auto sameBlobs = [](const StoredBlobsEntry& a, const StoredBlobsEntry& b) { return a.blobs == b.blobs; };
  auto sameTimes = [](const StoredFrameTimesEntry& a, const StoredFrameTimesEntry& b) {
    // Times are compared by their bits, so a NaN equals itself and 0 differs from -0. The sizes
    // are compared first because std::equal is given no end for the second list.
    return a.times.size() == b.times.size() &&
           std::equal(a.times.begin(), a.times.end(), b.times.begin(),
                      [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; });
  };
  merge(manager.storedImages, images_, sameBlobs);
  merge(manager.storedFrameTimes, frameTimes_, sameTimes);
  merge(manager.storedFiles, files_, sameBlobs);
}

}  // namespace vellumine::authoring
