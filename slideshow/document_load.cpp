/*
 * Turns a path, a byte span or the running executable into a loaded scene. A path is first
 * classified as resource carrier or plain file, which yields a span over the document bytes; the
 * span is parsed in stored order (header, root, manager), and the manager then builds its lookup
 * tables and becomes the current one. Parsing alone leaves that global untouched, so
 * ReadSceneDocument also suits callers that only inspect or rewrite a document. Failures the code
 * detects here are thrown as DocumentError.
 */
#include "slideshow/document_load.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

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
    // A damaged count can ask for an absurd allocation, so both allocation failures are turned
    // into the error callers expect. The unique_ptrs release whatever was already read.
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
  // The reader expects a manager record after the root, so a document without a manager gets an
  // empty one.
  DS_DocResManager empty;
  (document.manager ? *document.manager : empty).Write(archive);
  return bytes;
}

std::string DocumentFile::KindText() const {
  switch (kind) {
    case Kind::Document: return "a scene document";
    case Kind::Player: return "a player made by vellumine-pack";
    case Kind::Windows: return "a Windows screensaver or program";
  }
  return "a file";
}

DocumentFile OpenDocumentFile(const std::string& path) {
  DocumentFile file;
  std::string why;
  // No table and an empty reason means a file to be tried as a plain document; no table with a
  // reason is an error.
  if (auto table = ResourceTable::Open(path, &why)) {
    file.kind = table->FileKind() == ResourceTable::Kind::Windows ? DocumentFile::Kind::Windows : DocumentFile::Kind::Player;
    file.bytes = table->Find(kDocumentResourceType, kDocumentResourceId);
    file.table = std::move(table);
    if (file.bytes.empty())
      throw DocumentError("it is " + file.KindText() + " that carries no scene document (no \"DDS\" resource " +
                          std::to_string(kDocumentResourceId) + ")");
    return file;
  }
  if (!why.empty()) throw DocumentError(why);
  if (!ReadRegularFile(path, SIZE_MAX, file.plain)) throw DocumentError("cannot read it");
  // A scene for people, not a document: say what to do with it.
  const std::vector<uint8_t>& bytes = file.plain;
  // Skips a UTF-8 byte order mark, then white space, to find the first real character: for EF BB
  // BF 0D 0A 7B, at goes from 3 to 5 and meets the brace.
  size_t at = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) ++at;
  if (at < bytes.size() && bytes[at] == '{')
    throw DocumentError("this is a JSON scene, not a document: build one with 'vellumine-pack build " + path +
                        " -o scene.vsd' and play that");
  // Text of another kind: a document starts with a length and UTF-16 text, so its first bytes
  // hold zeros.
  const size_t head = std::min<size_t>(bytes.size(), 512);
  // Bytes from 0x80 up count as text, so UTF-8 prose is caught too, while a single zero byte among
  // the first 512 lets the file through. An empty file also passes here and is rejected by
  // ReadSceneDocument.
  if (head > 0 && std::all_of(bytes.begin(), bytes.begin() + ptrdiff_t(head), [](uint8_t b) {
        return b >= 0x20 ? b != 0x7F : b == '\t' || b == '\n' || b == '\r';
      }))
    throw DocumentError("it is a text file, not a scene document");
  // The span points into plain's buffer. Moving the DocumentFile keeps that buffer; a copy's span
  // would still point into the source object.
  file.bytes = file.plain;
  return file;
}

std::vector<uint8_t> ReadDocumentFile(const std::string& path) {
  DocumentFile file = OpenDocumentFile(path);
  return {file.bytes.begin(), file.bytes.end()};
}

}  // namespace vellumine

using namespace vellumine;

SceneDocument LoadSceneDocument(std::span<const uint8_t> bytes, DS_DocResManager* previous) {
  SceneDocument document = ReadSceneDocument(bytes);
  if (document.manager) {
    // The player's model: pictures become textures on the current device, the stored files
    // move into the lookup tables.
    document.manager->LoadStoredTables(DS_DocResManager::kVersion, previous);
    // This is a plain pointer to an object the returned document owns. Moving the document keeps
    // the address, but the document must outlive every use of the global.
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

SceneDocument LoadSceneDocument(const std::string& path, bool asItsOwnPlayer) {
  DocumentFile file = OpenDocumentFile(path);
  std::error_code code;
  // With an error code, absolute reports failure by an empty path instead of throwing; the source
  // folder then falls back to the current directory.
  std::filesystem::path folder = std::filesystem::absolute(path, code).parent_path();
  SetDocumentSource(folder.empty() ? std::string(".") : folder.string(), file.table,
                    asItsOwnPlayer && file.kind == DocumentFile::Kind::Player);
  return LoadSceneDocument(file.bytes);
}
