#include "document/doc_res_manager.h"
#include "document/mesh_build.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "document/layout_json.h"
#include "document/resource_table.h"
#include "document/current.h"
#include "document/file_read.h"
#include "document/load_observer.h"
#include "platform/d3dx9/decode_ahead.h"
#include "platform/d3dx9/xfile.h"

using namespace vellumine;


DS_DEFINE_STORED_CLASS(DS_DocResManager)

DS_DocResManager::DS_DocResManager() : textureCache(std::make_unique<TextureCache>()) {
  CurrentTextureCache = textureCache.get();
}

DS_DocResManager::~DS_DocResManager() {
  // Nobody may resolve through a manager that is gone.
  if (CurrentTextureCache == textureCache.get()) CurrentTextureCache = nullptr;
  if (CurrentDocResManager == this) CurrentDocResManager = nullptr;
}

namespace {

// FNV-1a over the bytes, with their count: tells a mask's bytes from another's.
uint64_t Digest(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 1469598103934665603ull ^ bytes.size();
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

// The stored tables list their entries in document order; the first entry of a key wins.
template <class Entry>
std::map<FileKey, Entry*> FirstByKey(std::vector<Entry>& table) {
  std::map<FileKey, Entry*> byKey;
  for (Entry& entry : table) byKey.emplace(entry.key, &entry);
  return byKey;
}

template <class Entry>
Entry& StoredEntry(std::vector<Entry>& table, const FileKey& key) {
  for (Entry& entry : table)
    if (entry.key == key) return entry;
  table.push_back(Entry{key, {}});
  return table.back();
}

bool EndsInDll(const ds_string& name) {
  size_t dot = name.rfind(u'.');
  if (dot == ds_string::npos) return false;
  ds_string extension = name.substr(dot);
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return extension == u".dll";
}

void TakeRecord(ImageEntry& entry, const TextureRecord& record) {
  entry.width = record.width;
  entry.height = record.height;
  entry.aspect = record.aspect;
}

}  // namespace

void DS_DocResManager::MakeFrames(ImageEntry& entry, const std::vector<ModuleFileBlob>& blobs, bool mayDefer) {
  entry.frames.resize(blobs.size());
  for (size_t i = 0; i < blobs.size(); ++i) {
    const ModuleFileBlob& blob = blobs[i];
    TextureRecord record;
    if (mayDefer && uploads_ && !blob.name.empty() && !blob.data.empty() && PictureUploads::CanDefer(blob.data))
      record = uploads_->Defer(blob.data, TextureCache::Subject(blob));
    if (!record.texture) record = textureCache->TextureFromBlob(blob);
    entry.frames[i] = record.texture;
    TakeRecord(entry, record);
  }
}

void DS_DocResManager::LoadStoredTables(uint32_t version, DS_DocResManager* previous) {
  auto frameTimes = FirstByKey(storedFrameTimes);
  auto firstImages = FirstByKey(storedImages);
  // What the last load made of the same bytes is on the device already: every texture of it
  // filled, so that none waits on a decoder that goes with the previous manager.
  std::map<FileKey, const ImageEntry*> reused;
  if (previous) {
    previous->FinishPendingPictures();
    for (auto& [key, stored] : firstImages) {
      auto image = previous->images.find(key);
      auto bytes = previous->fileData.find(key);
      if (image != previous->images.end() && !image->second.Empty() && bytes != previous->fileData.end() &&
          bytes->second == stored->blobs)
        reused[key] = &image->second;
    }
  }
  // The same for the pictures named by a GUID, known by their bytes' digest.
  std::map<GUID, uint64_t> maskDigests;
  if (version != 1 && version != 2)
    for (const auto& stored : storedGuidTextures) {
      GUID guid;
      GuidFromString(stored.guid, guid);
      maskDigests[guid] = Digest(stored.file.data);
    }
  std::set<GUID> reusedMasks;
  if (previous)
    for (const auto& [guid, digest] : maskDigests) {
      auto texture = previous->guidTextures.find(guid);
      auto known = previous->maskDigests_.find(guid);
      if (texture != previous->guidTextures.end() && texture->second && known != previous->maskDigests_.end() &&
          known->second == digest)
        reusedMasks.insert(guid);
    }
  // The module items and files the previous cache holds stay as they were; files named by
  // path are read again.
  if (previous && previous->textureCache) {
    if (CurrentTextureCache == textureCache.get()) CurrentTextureCache = previous->textureCache.get();
    textureCache = std::move(previous->textureCache);
    textureCache->ForgetFiles();
    previous->textureCache = std::make_unique<TextureCache>();
  }
  // Pictures decode on the other cores. The ones whose texture only decoding tells are made
  // now, in order; the rest wait for the frame loop (picture_uploads.h).
  std::vector<std::span<const uint8_t>> now, later;
  for (auto& [key, stored] : firstImages)
    if (!reused.count(key))
      for (const ModuleFileBlob& blob : stored->blobs)
        if (!blob.name.empty() && !blob.data.empty()) (PictureUploads::CanDefer(blob.data) ? later : now).emplace_back(blob.data);
  if (version != 1 && version != 2)
    for (const auto& stored : storedGuidTextures) {
      GUID guid;
      GuidFromString(stored.guid, guid);
      if (!reusedMasks.count(guid)) now.emplace_back(stored.file.data);
    }
  uploads_ = std::make_unique<PictureUploads>();
  {
    d3dx::DecodeAhead::Scope decoded(uploads_->Start(std::move(now), std::move(later)));
    for (auto& [key, stored] : firstImages) {
      ImageEntry& entry = images[key];
      std::vector<ModuleFileBlob>& files = fileData[key];
      // The blobs move (their bytes stay where the decoders read them): the stored table is
      // emptied next, so each file keeps one copy.
      files = std::move(stored->blobs);
      if (auto kept = reused.find(key); kept != reused.end()) {
        entry = *kept->second;
      } else {
        MakeFrames(entry, files, true);
      }
      if (files.size() > 1) {
        auto times = frameTimes.find(key);
        entry.frameTimes = times == frameTimes.end() ? std::vector<float>() : times->second->times;
      }
    }
    storedImages.clear();
    if (version != 1)
      for (auto& entry : storedFiles) fileData.emplace(entry.key, entry.blobs);
    if (previous) ReuseCompiled(*previous);
    if (version != 1 && version != 2) {
      for (auto& stored : storedGuidTextures) {
        GUID guid;
        GuidFromString(stored.guid, guid);
        if (reusedMasks.count(guid)) {
          guidTextures[guid] = previous->guidTextures[guid];
        } else {
          guidTextures[guid] = textureCache->TextureFromMemory(stored.file.data.data(), stored.file.data.size()).texture;
        }
      }
      maskDigests_ = std::move(maskDigests);
      storedGuidTextures.clear();
    }
  }
  uploads_->EndLoad();
}

void DS_DocResManager::ReuseCompiled(const DS_DocResManager& previous) {
  // A file is the same when both documents store the same bytes under its key, or neither
  // stores it (an item of a module, which does not change while the player runs).
  auto stored = [](const std::vector<StoredBlobsEntry>& table, const FileKey& key) -> const StoredBlobsEntry* {
    for (const auto& entry : table)
      if (entry.key == key) return &entry;
    return nullptr;
  };
  auto same = [&](const FileKey& key) {
    const StoredBlobsEntry* mine = stored(storedFiles, key);
    const StoredBlobsEntry* theirs = stored(previous.storedFiles, key);
    return mine && theirs ? mine->blobs == theirs->blobs : mine == theirs;
  };
  for (const auto& [key, effect] : previous.effects)
    if (effect && same(key)) effects[key] = effect;
  for (const auto& [key, mesh] : previous.meshes)
    if (!mesh.Empty() && same(key)) meshes[key] = mesh;
}

size_t DS_DocResManager::UploadPendingPictures() {
  return uploads_ ? uploads_->UploadReady(pictureUploadBudget) : 0;
}

void DS_DocResManager::FinishPendingPictures() {
  if (uploads_) uploads_->Finish();
}

size_t DS_DocResManager::PendingPictures() const { return uploads_ ? uploads_->Pending() : 0; }

void DS_DocResManager::Prioritise(const ImageEntry& entry) {
  if (uploads_ && uploads_->Pending() > 0)
    for (const auto& frame : entry.frames) uploads_->Prioritise(frame.Get());
}

namespace {

// A picture draws when every frame has its texture.
ImageEntry& Observed(ImageEntry& entry, const FileKey& key) {
  if (LoadObserver* observer = CurrentLoadObserver) {
    bool usable = !entry.Empty();
    for (const auto& frame : entry.frames) usable = usable && frame;
    observer->Resolved(FileUse::Picture, key, usable);
  }
  return entry;
}

}  // namespace

ImageEntry& DS_DocResManager::GetImage(const DS_FileLink3& link) {
  return Observed(FindImage(link), link.Key());
}

ImageEntry& DS_DocResManager::FindImage(const DS_FileLink3& link) {
  FileKey key = link.Key();
  ImageEntry& entry = images[key];
  if (!entry.Empty()) {
    Prioritise(entry);  // the slides ask in the order they play
    return entry;
  }
  if (EndsInDll(link.name)) {
    ModuleFileBlob blob;
    blob.moduleName = link.name;
    blob.resourceId = int32_t(uint32_t(uint64_t(link.timeStamp)));
    fileData[key].push_back(blob);
    TextureRecord record = textureCache->TextureFromBlob(blob);
    entry.frames = {record.texture};
    TakeRecord(entry, record);
  }
  return entry;
}

ImageEntry& DS_DocResManager::GetImageSequence(const DS_FileLink3& link) {
  return Observed(FindImageSequence(link), link.Key());
}

ImageEntry& DS_DocResManager::FindImageSequence(const DS_FileLink3& link) {
  FileKey key = link.Key();
  ImageEntry& entry = images[key];
  if (!entry.Empty()) {
    Prioritise(entry);
    return entry;
  }
  auto bytes = FindModuleResource(link.name, "DDS", int32_t(uint32_t(uint64_t(link.timeStamp))));
  if (bytes.empty()) return entry;
  // Frame times, then the frames' blobs; a resource that ends early yields nothing.
  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> archive(&buffer);
  std::vector<float> times;
  std::vector<ModuleFileBlob> blobs;
  uint32_t count = 0;
  archive.ReadULong(count);
  for (uint32_t i = 0; i < count && !buffer.Failed(); ++i) archive.ReadFloat(times.emplace_back());
  archive.ReadULong(count);
  for (uint32_t i = 0; i < count && !buffer.Failed(); ++i) archive.ReadLinkedBlob(blobs.emplace_back());
  if (buffer.Failed()) return entry;
  entry.frameTimes = std::move(times);
  std::vector<ModuleFileBlob>& files = fileData[key];
  files = std::move(blobs);
  MakeFrames(entry, files);
  return entry;
}

MeshEntry& DS_DocResManager::GetMesh(const DS_FileLink3& link, unsigned stride) {
  MeshEntry& mesh = FindMesh(link, stride);
  if (LoadObserver* observer = CurrentLoadObserver) observer->Resolved(FileUse::Mesh, link.Key(), !mesh.Empty());
  return mesh;
}

MeshEntry& DS_DocResManager::FindMesh(const DS_FileLink3& link, unsigned stride) {
  FileKey key = link.Key();
  MeshEntry& mesh = meshes[key];
  if (!mesh.Empty()) return mesh;
  std::vector<ModuleFileBlob>& files = fileData[key];
  if (files.empty()) {
    ModuleFileBlob blob;
    blob.moduleName = link.name;
    blob.resourceId = int32_t(link.timeStamp);
    blob.LoadModuleData();
    files.push_back(std::move(blob));
  }
  const std::vector<uint8_t>& data = files.front().data;
  if (data.empty() || !CurrentDevice) return mesh;

  mesh = MeshFromXBytes(data.data(), data.size(), stride);
  return mesh;
}

MeshEntry MeshFromXBytes(const uint8_t* data, size_t size, unsigned stride) {
  MeshEntry mesh;
  if (!data || size == 0 || size > 0xFFFFFFFFu || !CurrentDevice) return mesh;
  ComPtr<ID3DXMesh> loaded, cloned;
  if (FAILED(D3DXLoadMeshFromXInMemory(data, DWORD(size), D3DXMESH_SYSTEMMEM, CurrentDevice, nullptr,
                                       nullptr, nullptr, nullptr, loaded.Put())) ||
      FAILED(loaded->CloneMeshFVF(D3DXMESH_SYSTEMMEM, kMeshFVF, CurrentDevice, cloned.Put())))
    return mesh;
  D3DXComputeNormals(cloned.Get(), nullptr);
  cloned->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr,
                          nullptr, nullptr);
  unsigned vertices = cloned->GetNumVertices(), faces = cloned->GetNumFaces();
  if (vertices == 0 || faces == 0) return mesh;

  void* source = nullptr;
  void* target = nullptr;
  ComPtr<IDirect3DIndexBuffer9> indexBuffer;
  ComPtr<IDirect3DVertexBuffer9> vertexBuffer;
  CurrentDevice->CreateIndexBuffer(faces * 6, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, indexBuffer.Put());
  CurrentDevice->CreateVertexBuffer(vertices * stride, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, vertexBuffer.Put());
  if (!indexBuffer || !vertexBuffer) return mesh;
  if (SUCCEEDED(cloned->LockIndexBuffer(D3DLOCK_READONLY, &source))) {
    if (SUCCEEDED(indexBuffer->Lock(0, 0, &target, 0))) {
      std::memcpy(target, source, faces * 6);
      indexBuffer->Unlock();
    }
    cloned->UnlockIndexBuffer();
  }
  if (SUCCEEDED(cloned->LockVertexBuffer(D3DLOCK_READONLY, &source))) {
    if (SUCCEEDED(vertexBuffer->Lock(0, 0, &target, 0))) {
      // The mesh holds 32-byte vertices: a caller asking for a wider vertex gets zeros past
      // them instead of a read beyond the mesh.
      size_t wanted = size_t(vertices) * stride, held = size_t(vertices) * kMeshVertexBytes;
      std::memcpy(target, source, std::min(wanted, held));
      if (wanted > held) std::memset(static_cast<uint8_t*>(target) + held, 0, wanted - held);
      vertexBuffer->Unlock();
    }
    D3DXComputeBoundingSphere(static_cast<const D3DXVECTOR3*>(source), vertices, kMeshVertexBytes, &mesh.center,
                              &mesh.radius);
    cloned->UnlockVertexBuffer();
  }
  mesh.vertexBuffer = vertexBuffer;
  mesh.indexBuffer = indexBuffer;
  mesh.vertexCount = vertices;
  mesh.faceCount = faces;
  return mesh;
}

MeshEntry MeshFromBlob(DS_DocResManager& manager, const ModuleFileBlob& blob, unsigned stride) {
  // The bytes the document stores come first, as for pictures: they are what its author saw.
  if (!blob.data.empty()) {
    MeshEntry mesh = MeshFromXBytes(blob.data.data(), blob.data.size(), stride);
    if (!mesh.Empty()) return mesh;
  }
  // The module meshes share the manager's mesh table under a key with no name, which no
  // link has.
  const FileKey key{ds_string(), blob.resourceId};
  auto cached = manager.meshes.find(key);
  if (cached != manager.meshes.end()) return cached->second;
  if (manager.Textures().GetModule(blob.moduleName)) {
    auto bytes = vellumine::FindModuleResource(blob.moduleName, "DDS", blob.resourceId);
    MeshEntry& mesh = manager.meshes[key];
    mesh = MeshFromXBytes(bytes.data(), bytes.size(), stride);
    return mesh;
  }
  std::vector<uint8_t> bytes;
  if (!blob.data.empty() || blob.name.empty() ||
      !ReadRegularFile(ToUtf8(blob.name), vellumine::d3dx::kXFileMaxBytes, bytes))
    return {};
  return MeshFromXBytes(bytes.data(), bytes.size(), stride);
}

ComPtr<ID3DXEffect> DS_DocResManager::GetEffect(const DS_FileLink3& link) {
  ComPtr<ID3DXEffect> effect = FindEffect(link);
  if (LoadObserver* observer = CurrentLoadObserver) observer->Resolved(FileUse::Effect, link.Key(), bool(effect));
  return effect;
}

ComPtr<ID3DXEffect> DS_DocResManager::FindEffect(const DS_FileLink3& link) {
  FileKey key = link.Key();
  ComPtr<ID3DXEffect>& effect = effects[key];
  if (effect) return effect;
  std::vector<ModuleFileBlob>& files = fileData[key];
  if (files.empty()) {
    // Compiled effects are raw-data resources of their module.
    ModuleFileBlob blob;
    blob.moduleName = link.name;
    blob.resourceId = int32_t(link.timeStamp);
    auto bytes = FindModuleResource(link.name, "RCDATA", blob.resourceId);
    blob.data.assign(bytes.begin(), bytes.end());
    files.push_back(std::move(blob));
  }
  effect.Reset();
  const std::vector<uint8_t>& data = files.back().data;
  if (!CurrentDevice) return effect;
  if (!data.empty())
    D3DXCreateEffect(CurrentDevice, data.data(), UINT(data.size()), nullptr, nullptr, 0, nullptr, effect.Put(), nullptr);
  // Bytes the document carries for a module item but that do not compile here (an effect
  // built for Windows) give way to the first item of that number, along the module search,
  // that does: our own module's. The document's bytes stay what it writes back.
  if (!effect && EndsInDll(link.name))
    for (auto own : ModuleResourceCandidates(link.name, "RCDATA", int32_t(link.timeStamp))) {
      if (std::equal(own.begin(), own.end(), data.begin(), data.end())) continue;
      D3DXCreateEffect(CurrentDevice, own.data(), UINT(own.size()), nullptr, nullptr, 0, nullptr, effect.Put(), nullptr);
      if (!effect) continue;
      if (LoadObserver* observer = CurrentLoadObserver; observer && !data.empty()) observer->Substituted(FileUse::Effect, key);
      break;
    }
  return effect;
}

ComPtr<IDirect3DTexture9>& DS_DocResManager::GetGuidTexture(const GUID& guid) { return guidTextures[guid]; }

// Textures and meshes live in the managed pool; only the effects hear of a reset. The
// render-target pairs keyed by GUID are never made in the player.
void DS_DocResManager::InvalidateDeviceObjects() {
  for (auto& [key, effect] : effects)
    if (effect) effect->OnLostDevice();
}

void DS_DocResManager::RestoreDeviceObjects() {
  for (auto& [key, effect] : effects)
    if (effect) effect->OnResetDevice();
}

void DS_DocResManager::PrepareImageLinkForWrite(const DS_FileLink3& link) {
  if (link.name.empty()) return;
  FileKey key = link.Key();
  auto image = images.find(key);
  if (image != images.end() && !image->second.Empty()) StoredEntry(storedFrameTimes, key).times = image->second.frameTimes;
  StoredEntry(storedImages, key).blobs = fileData[key];
}

void DS_DocResManager::PrepareLinkForWrite(const DS_FileLink3& link) {
  if (link.name.empty()) return;
  StoredEntry(storedFiles, link.Key()).blobs = fileData[link.Key()];
}

void DS_DocResManager::PrepareGuidTextureForWrite(const GUID& guid) {
  ds_string text = GuidToString(guid);
  for (const auto& stored : storedGuidTextures) {
    GUID storedGuid;
    GuidFromString(stored.guid, storedGuid);
    if (storedGuid == guid) return;
  }
  auto found = guidTextures.find(guid);
  if (found == guidTextures.end() || !found->second) return;
  ComPtr<ID3DXBuffer> file;
  if (FAILED(D3DXSaveTextureToFileInMemory(file.Put(), D3DXIFF_DDS, found->second.Get(), nullptr))) return;
  StoredGuidTexture stored;
  stored.guid = text;
  const auto* bytes = static_cast<const uint8_t*>(file->GetBufferPointer());
  stored.file.data.assign(bytes, bytes + file->GetBufferSize());
  storedGuidTextures.push_back(std::move(stored));
}

DS_ImageFileLink DS_DocResManager::ImportImage(const ModuleFileBlob& blob) {
  DS_ImageFileLink link(blob);
  FileKey key = link.Key();
  std::vector<ModuleFileBlob>& files = fileData[key];
  if (files.empty()) files.push_back(blob);
  ImageEntry& entry = images[key];
  TextureRecord record = textureCache->TextureFromBlob(blob);
  entry.frames = {record.texture};
  TakeRecord(entry, record);
  return link;
}

DS_ImageFileLink DS_DocResManager::ImportImageSequence(const std::vector<ModuleFileBlob>& blobs,
                                                       const std::vector<float>& times) {
  if (blobs.empty()) return {};
  DS_ImageFileLink link(blobs.front());
  FileKey key = link.Key();
  ImageEntry& entry = images[key];
  if (entry.Empty()) {
    std::vector<ModuleFileBlob>& files = fileData[key];
    for (const ModuleFileBlob& blob : blobs) {
      TextureRecord record = textureCache->TextureFromBlob(blob);
      entry.frames.push_back(record.texture);
      TakeRecord(entry, record);
      files.push_back(blob);
    }
    entry.frameTimes = times;
  }
  return link;
}

DS_ImageFileLink DS_DocResManager::ImportImageFile(const ds_string& path) {
  DS_ImageFileLink link(path);
  GetImage(link);
  return link;
}
