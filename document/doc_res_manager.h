// The document's resource manager: the bytes of every file that the scene's items link to.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "document/file_link.h"
#include "document/guid.h"
#include "document/layout.h"
#include "document/picture_uploads.h"
#include "document/texture_cache.h"

// Stored tables keep their entries as the document lists them, so that a document written
// back holds the same bytes; lookups go through the manager's keyed tables.
struct StoredBlobsEntry {
  // A constructor rather than aggregate initialisation: GCC 12 at -O2 takes the key's string
  // in a braced temporary for uninitialised (-Wmaybe-uninitialized).
  StoredBlobsEntry() = default;
  StoredBlobsEntry(FileKey k, std::vector<ModuleFileBlob> b) : key(std::move(k)), blobs(std::move(b)) {}

  FileKey key;
  std::vector<ModuleFileBlob> blobs;
};

struct StoredFrameTimesEntry {
  StoredFrameTimesEntry() = default;  // as StoredBlobsEntry
  StoredFrameTimesEntry(FileKey k, std::vector<float> t) : key(std::move(k)), times(std::move(t)) {}

  FileKey key;
  std::vector<float> times;
};

struct StoredGuidTexture {
  ds_string guid;  // the braced text as stored
  ds_string name;
  bool flag = false;
  FileBlob file;  // a DDS file
};

// A picture, or the frames of an animated one.
struct ImageEntry {
  std::vector<ComPtr<IDirect3DTexture9>> frames;
  std::vector<float> frameTimes;
  unsigned width = 0;
  unsigned height = 0;
  float aspect = 1.0f;
  bool Empty() const { return frames.empty(); }
};

// Loaded meshes have position, normal and one texture set: 32 bytes a vertex.
inline constexpr DWORD kMeshFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
inline constexpr UINT kMeshVertexBytes = 32;

struct MeshEntry {
  ComPtr<IDirect3DVertexBuffer9> vertexBuffer;
  ComPtr<IDirect3DIndexBuffer9> indexBuffer;  // 16-bit, three per face
  unsigned vertexCount = 0;
  unsigned faceCount = 0;
  float radius = 0.0f;
  D3DXVECTOR3 center{0, 0, 0};
  bool Empty() const { return vertexCount == 0; }
};

class DS_DocResManager : public DS_IOF_Item {
  DS_STORED_CLASS(u"DS_DocResManager", 3)

 public:
  DS_DocResManager();
  ~DS_DocResManager() override;
  DS_DocResManager(const DS_DocResManager&) = delete;
  DS_DocResManager& operator=(const DS_DocResManager&) = delete;

  // After the stored tables are read: makes the pictures' textures, moves the stored files
  // and GUID textures into the lookup tables and empties the tables that are done with.
  // Pictures whose header gives their texture get it empty, filled later (below).
  // With previous (the same scene's last load on the same device), a picture whose key and
  // bytes are unchanged takes previous's textures instead of being decoded again, and an
  // effect or mesh of an unchanged file is not compiled or built again.
  void LoadStoredTables(uint32_t version, DS_DocResManager* previous = nullptr);

  // The frame loop's share of the load: fills textures whose pictures are decoded, up to
  // pictureUploadBudget bytes of texels a call. A texture used before its turn is filled when
  // it is used.
  size_t UploadPendingPictures();
  size_t pictureUploadBudget = PictureUploads::kBudgetBytes;
  // Every picture on the device now.
  void FinishPendingPictures();
  size_t PendingPictures() const;

  ImageEntry& GetImage(const DS_FileLink3& link);
  ImageEntry& GetImageSequence(const DS_FileLink3& link);
  MeshEntry& GetMesh(const DS_FileLink3& link, unsigned stride);
  // A new reference to the link's compiled effect (compiled once), or none.
  ComPtr<ID3DXEffect> GetEffect(const DS_FileLink3& link);
  ComPtr<IDirect3DTexture9>& GetGuidTexture(const GUID& guid);
  void InvalidateDeviceObjects();
  void RestoreDeviceObjects();

  // Write-side steps: bring what the lookups hold back into the stored tables.
  void PrepareImageLinkForWrite(const DS_FileLink3& link);
  void PrepareLinkForWrite(const DS_FileLink3& link);
  void PrepareGuidTextureForWrite(const GUID& guid);

  // Imports of inline pictures.
  DS_ImageFileLink ImportImage(const ModuleFileBlob& blob);
  DS_ImageFileLink ImportImageSequence(const std::vector<ModuleFileBlob>& blobs, const std::vector<float>& times);
  DS_ImageFileLink ImportImageFile(const ds_string& path);

  TextureCache& Textures() { return *textureCache; }

  // Lookup tables, keyed like the links.
  std::map<FileKey, ImageEntry> images;
  std::map<FileKey, MeshEntry> meshes;
  std::map<FileKey, ComPtr<ID3DXEffect>> effects;
  std::map<FileKey, std::vector<ModuleFileBlob>> fileData;
  std::map<GUID, ComPtr<IDirect3DTexture9>> guidTextures;

  std::vector<StoredBlobsEntry> storedImages;
  std::vector<StoredFrameTimesEntry> storedFrameTimes;
  std::vector<StoredBlobsEntry> storedFiles;
  std::vector<StoredGuidTexture> storedGuidTextures;

 private:
  void MakeFrames(ImageEntry& entry, const std::vector<ModuleFileBlob>& blobs, bool mayDefer = false);
  // The effects and meshes previous made of files this document holds unchanged.
  void ReuseCompiled(const DS_DocResManager& previous);
  void Prioritise(const ImageEntry& entry);
  // The lookups themselves; the public ones tell CurrentLoadObserver what they gave.
  ImageEntry& FindImage(const DS_FileLink3& link);
  ImageEntry& FindImageSequence(const DS_FileLink3& link);
  MeshEntry& FindMesh(const DS_FileLink3& link, unsigned stride);
  ComPtr<ID3DXEffect> FindEffect(const DS_FileLink3& link);
  std::unique_ptr<TextureCache> textureCache;
  // The digest of each GUID picture's bytes, to know them again in the next load.
  std::map<GUID, uint64_t> maskDigests_;
  // Last, so it goes first: its decoders read the bytes in fileData.
  std::unique_ptr<PictureUploads> uploads_;

 public:

  // Version 1 has the first two tables, version 2 three; every other version all four.
  template <class V>
  void Layout(V& v, uint32_t version) {
    auto key = [&](FileKey& k) {
      v.String("name", k.name);
      v.About("name", {"the key's name, as the links give it: a file's path or a resource module's file name"});
      v.Int64("timeStamp", k.timeStamp);
      v.About("timeStamp", {"the key's number: a file's modification time in seconds since 1970, or a resource "
                            "module's item number"});
    };
    auto blobsTable = [&](const char* tableKey, std::vector<StoredBlobsEntry>& table,
                          const vellumine::FieldAbout& about) {
      v.List(tableKey, table, [&](StoredBlobsEntry& entry) {
        v.Object(nullptr, [&] {
          key(entry.key);
          v.List("blobs", entry.blobs, [&](ModuleFileBlob& blob) { v.LinkedBlob(nullptr, blob); });
          v.About("blobs", {"the entry's files: one for each frame of a picture sequence, otherwise one"});
        });
      });
      v.About(tableKey, about);
    };
    blobsTable("storedImages", storedImages,
               {"the pictures the document holds, each under the key its links name; a picture sequence has one "
                "file per frame"});
    v.List("storedFrameTimes", storedFrameTimes, [&](StoredFrameTimesEntry& entry) {
      v.Object(nullptr, [&] {
        key(entry.key);
        v.List("times", entry.times, [&](float& time) { v.Float(nullptr, time); });
        v.About("times", {"how long each frame of the picture sequence shows", "seconds"});
      });
    });
    v.About("storedFrameTimes", {"the frame times of the picture sequences in storedImages, under the same keys"});
    if (version != 1) {
      blobsTable("storedFiles", storedFiles,
                 {"the meshes, effect files and other files the document holds, each under the key its links "
                  "name"});
    }
    if (version != 1 && version != 2) {
      v.List("storedGuidTextures", storedGuidTextures, [&](StoredGuidTexture& entry) {
        v.Object(nullptr, [&] {
          v.String("guid", entry.guid);
          v.About("guid", {"the braced GUID that effect layers name the picture by (their maskId)"});
          v.String("name", entry.name);
          v.About("name", {"the picture's name, for the people who edit the scene; not used when drawing"});
          v.Bool("flag", entry.flag);
          v.About("flag", {"kept as stored; not used when drawing"});
          v.Blob("file", entry.file, vellumine::StoredFileKind::Picture);
          v.About("file", {"the picture's file; a path to a picture file works"});
        });
      });
      v.About("storedGuidTextures", {"pictures named by a GUID: the masks of effect layers and the lake's ripples"});
    }
  }
};

