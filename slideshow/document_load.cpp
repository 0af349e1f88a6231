#include "slideshow/document_load.h"

#include <cstdint>

#include "document/file_read.h"
#include "document/resource_table.h"

namespace vellumine {

SceneDocument ReadSceneDocument(std::span<const uint8_t> bytes) {
  if (bytes.empty()) throw DocumentError("the document is empty");
  SceneDocument document;
  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> archive(&buffer);
  ArchiveReader reader(archive);
  try {
    archive.ReadString(document.header);
    reader.Check();
    // Neither the root's nor the manager's class record is checked.
    ds_string className;
    uint32_t version = 0;
    archive.ReadString(className);
    archive.ReadULong(version);
    reader.Check();
    document.root = std::make_unique<DS_SlideShow_Light>();
    document.root->ReadBody(archive, version);
    reader.Check();
    archive.ReadString(className);
    archive.ReadULong(version);
    reader.Check();
    document.manager = std::make_unique<DS_DocResManager>();
    document.manager->ReadBody(archive, version);
    reader.Check();
  } catch (const std::bad_alloc&) {
    throw DocumentError("out of memory while reading the document");
  } catch (const std::length_error&) {
    throw DocumentError("a count in the document is too large");
  }
  return document;
}

std::vector<uint8_t> WriteSceneDocument(SceneDocument& document) {
  std::vector<uint8_t> bytes;
  DS_IOF_W archive(bytes);
  archive.WriteString(document.header);
  if (!document.root) throw DocumentError("the document has no root");
  document.root->Write(archive);
  DS_DocResManager empty;
  (document.manager ? *document.manager : empty).Write(archive);
  return bytes;
}

std::vector<uint8_t> ReadDocumentFile(const std::string& path) {
  if (auto table = ResourceTable::Open(path)) {
    auto bytes = table->Find(kDocumentResourceType, kDocumentResourceId);
    if (bytes.empty()) throw DocumentError(path + " carries no scene document");
    return {bytes.begin(), bytes.end()};
  }
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(path, SIZE_MAX, bytes)) throw DocumentError("cannot open " + path);
  return bytes;
}

}  // namespace vellumine

using namespace vellumine;

SceneDocument LoadSceneDocument(std::span<const uint8_t> bytes) {
  SceneDocument document = ReadSceneDocument(bytes);
  if (document.manager) {
    // The player's model: pictures become textures on the current device, the stored files
    // move into the lookup tables.
    document.manager->LoadStoredTables(DS_DocResManager::kVersion);
    CurrentDocResManager = document.manager.get();
  }
  return document;
}

SceneDocument LoadSceneDocument() {
  const ResourceTable* table = ExecutableResources();
  auto bytes = table ? table->Find(kDocumentResourceType, kDocumentResourceId) : std::span<const uint8_t>();
  if (bytes.empty()) throw DocumentError("the executable carries no scene document");
  // The mapped executable stays for the process, so the document is read in place.
  return LoadSceneDocument(bytes);
}

SceneDocument LoadSceneDocument(const std::string& path) {
  if (auto table = ResourceTable::Open(path)) {
    auto bytes = table->Find(kDocumentResourceType, kDocumentResourceId);
    if (bytes.empty()) throw DocumentError(path + " carries no scene document");
    return LoadSceneDocument(bytes);
  }
  std::vector<uint8_t> bytes = ReadDocumentFile(path);
  // A scene for people, not a document: say what to do with it.
  size_t at = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) ++at;
  if (at < bytes.size() && bytes[at] == '{')
    throw DocumentError("this is a JSON scene, not a document: build one with 'vellumine-pack build " + path +
                        " -o scene.vsd' and play that");
  return LoadSceneDocument(bytes);
}
