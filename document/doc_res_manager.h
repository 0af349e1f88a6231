// The document's resource manager: the bytes of every file that the scene's items link to.
#pragma once

#include <vector>

#include "document/file_link.h"
#include "document/layout.h"

// Stored tables keep their entries as the document lists them, so that a document written
// back holds the same bytes; lookups go through the manager's keyed tables.
struct StoredBlobsEntry {
  FileKey key;
  std::vector<ModuleFileBlob> blobs;
};

struct StoredFrameTimesEntry {
  FileKey key;
  std::vector<float> times;
};

struct StoredGuidTexture {
  ds_string guid;  // the braced text as stored
  ds_string name;
  bool flag = false;
  FileBlob file;  // a DDS file
};

class DS_DocResManager : public DS_IOF_Item {
  DS_STORED_CLASS(u"DS_DocResManager", 3)

 public:
  std::vector<StoredBlobsEntry> storedImages;
  std::vector<StoredFrameTimesEntry> storedFrameTimes;
  std::vector<StoredBlobsEntry> storedFiles;
  std::vector<StoredGuidTexture> storedGuidTextures;

  // Version 1 has the first two tables, version 2 three; every other version all four.
  template <class V>
  void Layout(V& v, uint32_t version) {
    auto key = [&](FileKey& k) {
      v.String("name", k.name);
      v.Int64("timeStamp", k.timeStamp);
    };
    auto blobsTable = [&](const char* tableKey, std::vector<StoredBlobsEntry>& table) {
      v.List(tableKey, table, [&](StoredBlobsEntry& entry) {
        v.Object(nullptr, [&] {
          key(entry.key);
          v.List("blobs", entry.blobs, [&](ModuleFileBlob& blob) { v.LinkedBlob(nullptr, blob); });
        });
      });
    };
    blobsTable("storedImages", storedImages);
    v.List("storedFrameTimes", storedFrameTimes, [&](StoredFrameTimesEntry& entry) {
      v.Object(nullptr, [&] {
        key(entry.key);
        v.List("times", entry.times, [&](float& time) { v.Float(nullptr, time); });
      });
    });
    if (version != 1) blobsTable("storedFiles", storedFiles);
    if (version != 1 && version != 2) {
      v.List("storedGuidTextures", storedGuidTextures, [&](StoredGuidTexture& entry) {
        v.Object(nullptr, [&] {
          v.String("guid", entry.guid);
          v.String("name", entry.name);
          v.Bool("flag", entry.flag);
          v.Blob("file", entry.file);
        });
      });
    }
  }
};

// The manager of the document loaded last; items resolve their links through it.
extern DS_DocResManager* CurrentDocResManager;
