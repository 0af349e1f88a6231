// Files that a scene names by path: pictures, picture sequences, music, meshes and other
// linked files. Each is read relative to the scene's folder, checked the way the player will
// use it, keyed by the path as the scene writes it and a time stamp, and kept for the
// document's resource tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "document/doc_res_manager.h"
#include "document/layout_json.h"

namespace vellumine::pack {

// SOURCE_DATE_EPOCH as seconds since 1970 when it is set, so that builds can be reproduced;
// every file named by path then takes it as its time stamp. Throws when it is not a number.
std::optional<int64_t> SourceDateEpoch();

// What a music file's first bytes say it is: "MP3", "OGG", "WAV", "FLAC", or empty.
std::string SniffMusicType(const std::vector<uint8_t>& bytes);

// An X file of the mesh in `path` (any format Assimp reads; an X file is kept as it is),
// checked by reading it back as the player does. Throws ImportError.
std::vector<uint8_t> MeshAsXFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

class SceneImporter : public FileImporter, public BlobSource {
 public:
  explicit SceneImporter(std::filesystem::path sceneFolder);

  FileKey ImportLink(StoredFileKind kind, const json::Value& spec) override;
  FileBlob ImportFile(StoredFileKind kind, const json::Value& path) override;
  // A file of the stored form ("file" of a blob): its bytes as they are.
  std::vector<uint8_t> Load(const std::string& path) override;

  // Appends what was imported to the manager's stored tables, after the entries the scene
  // lists itself. A key that the scene lists with other bytes is an error.
  void AddTo(DS_DocResManager& manager, const std::string& sceneFile) const;
  // What was imported but will not show as it should (a JPEG cut short), one line each.
  const std::vector<std::string>& Warnings() const { return warnings_; }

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
  FileKey ImportPicture(const json::Value& spec);
  FileKey ImportSequence(const json::Value& spec);
  FileKey ImportOther(StoredFileKind kind, const json::Value& spec);
  // False when the key was imported before from the same origin; throws for another origin.
  bool Claim(const FileKey& key, const std::string& origin, int line);

  std::filesystem::path folder_;
  std::optional<int64_t> epoch_;
  std::map<FileKey, Imported> claimed_;
  std::vector<StoredBlobsEntry> images_;
  std::vector<StoredFrameTimesEntry> frameTimes_;
  std::vector<StoredBlobsEntry> files_;
  std::vector<std::string> warnings_;
};

}  // namespace vellumine::pack
