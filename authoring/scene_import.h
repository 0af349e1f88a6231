// Files that a scene names by path: pictures, picture sequences, music, meshes and other
// linked files. Each is read relative to the scene's folder, checked the way the player will
// use it, keyed by the path as the scene writes it and a time stamp, and kept for the
// document's resource tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "authoring/picture_prepare.h"
#include "document/doc_res_manager.h"
#include "document/layout_json.h"

namespace vellumine::authoring {

// Whether a file's name says it is a picture the player reads (by its extension, in any case).
bool IsPictureName(const std::filesystem::path& path);

// SOURCE_DATE_EPOCH as seconds since 1970 when it is set, so that builds can be reproduced;
// every file named by path then takes it as its time stamp. Throws when it is not a number.
std::optional<int64_t> SourceDateEpoch();

// What a music file's first bytes say it is: "MP3", "OGG", "WAV", "FLAC", or empty.
std::string SniffMusicType(const std::vector<uint8_t>& bytes);

// An X file of the mesh in `path` (any format Assimp reads; an X file is kept as it is),
// checked by reading it back as the player does. Throws ImportError.
std::vector<uint8_t> MeshAsXFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// What imports read, kept across builds of the same scene in one process (the player
// following a scene's saves): a file whose path, size and modification time are the same is
// not read, decoded or converted again.
class ImportCache {
 public:
  struct Entry {
    int64_t modified = 0;  // nanoseconds
    uint64_t size = 0;
    std::vector<uint8_t> bytes;  // as imported: a picture checked, a mesh as an X file
    std::string warning;
  };
  // The entry of path for this use, when the file is unchanged since.
  const Entry* Find(const std::string& use, const std::filesystem::path& path, int64_t modified, uint64_t size) const;
  void Keep(const std::string& use, const std::filesystem::path& path, Entry entry);
  // Drops what the last build did not use.
  void KeepOnly(const std::set<std::filesystem::path>& used);

 private:
  std::map<std::pair<std::string, std::filesystem::path>, Entry> entries_;
};

class SceneImporter : public FileImporter, public BlobSource {
 public:
  // cache, when given, outlives the importer. Pictures named by path are stored upright and
  // within limits (PreparePicture).
  explicit SceneImporter(std::filesystem::path sceneFolder, ImportCache* cache = nullptr, PictureLimits limits = {});

  FileKey ImportLink(StoredFileKind kind, const json::Value& spec) override;
  FileBlob ImportFile(StoredFileKind kind, const json::Value& path) override;
  // A file of the stored form ("file" of a blob): its bytes as they are.
  std::vector<uint8_t> Load(const std::string& path) override;

  // Appends what was imported to the manager's stored tables, after the entries the scene
  // lists itself. A key that the scene lists with other bytes is an error.
  void AddTo(DS_DocResManager& manager, const std::string& sceneFile) const;
  // What was imported but will not show as it should (a JPEG cut short), one line each.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // Every file and folder the scene named, as found on disk: what a change of must rebuild it.
  const std::set<std::filesystem::path>& FilesRead() const { return read_; }

 private:
  struct Imported {
    std::string origin;  // what the key was made from, to tell two imports under one key apart
    int line;
  };

  std::filesystem::path Resolve(const std::string& written) const;
  // The name a file takes in the document: its path from the scene folder, or only its file
  // name when it lies outside, so that a document never carries the author's folders and the
  // same file named two ways is stored once.
  ds_string StoredName(const std::string& written) const;
  std::vector<uint8_t> Read(const std::string& written) const;
  int64_t StampOf(const std::string& written) const;
  std::vector<uint8_t> ReadPicture(const std::string& written);
  std::vector<uint8_t> ReadMesh(const std::string& written);
  // Read, through the cache when there is one: make turns the file's bytes into what is kept.
  template <class Make>
  std::vector<uint8_t> ReadThrough(const std::string& use, const std::string& written, Make&& make);
  FileKey ImportPicture(const json::Value& spec);
  FileKey ImportSequence(const json::Value& spec);
  FileKey ImportOther(StoredFileKind kind, const json::Value& spec);
  // False when the key was imported before from the same origin; throws for another origin.
  bool Claim(const FileKey& key, const std::string& origin, int line);

  std::filesystem::path folder_;
  ImportCache* cache_;
  PictureLimits limits_;
  std::optional<int64_t> epoch_;
  mutable std::set<std::filesystem::path> read_;
  std::map<FileKey, Imported> claimed_;
  std::vector<StoredBlobsEntry> images_;
  std::vector<StoredFrameTimesEntry> frameTimes_;
  std::vector<StoredBlobsEntry> files_;
  std::vector<std::string> warnings_;
};

}  // namespace vellumine::authoring
