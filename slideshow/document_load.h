// Reading and writing whole scene documents: a header string, the root slide show, then
// the resource manager.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/doc_res_manager.h"
#include "document/resource_table.h"
#include "slideshow/slide_show.h"

namespace vellumine {

constexpr int32_t kDocumentResourceId = 107;
inline const char* const kDocumentResourceType = "DDS";

struct SceneDocument {
  ds_string header = u"ZEP v 4.0.0";  // not checked when reading
  std::unique_ptr<DS_SlideShow_Light> root;
  std::unique_ptr<DS_DocResManager> manager;
};

// Reads a document from its bytes, which it never reads past. Throws DocumentError (code
// 0x8200000B) for anything it cannot read; what was read so far is released.
SceneDocument ReadSceneDocument(std::span<const uint8_t> bytes);
// The stored form of a document, every class level at its current version.
std::vector<uint8_t> WriteSceneDocument(SceneDocument& document);

// A file named as a document, opened once: a plain document, or a file carrying resources
// (a player made by vellumine-pack, a Windows screensaver or program) whose "DDS" 107 is the
// document. bytes stay valid while the object lives.
struct DocumentFile {
  enum class Kind { Document, Player, Windows };
  Kind kind = Kind::Document;
  std::shared_ptr<const ResourceTable> table;  // null for a plain document
  std::vector<uint8_t> plain;
  std::span<const uint8_t> bytes;
  std::string KindText() const;  // "a document", "a player made by vellumine-pack", ...
};

// Throws DocumentError naming the file and the reason: it cannot be opened (with the
// system's reason), it is a Windows file that is damaged or carries no document, it is a
// JSON scene or plain text.
DocumentFile OpenDocumentFile(const std::string& path);

// The document that a file holds (OpenDocumentFile), as bytes of its own.
std::vector<uint8_t> ReadDocumentFile(const std::string& path);

}  // namespace vellumine

// Loads the document embedded in the executable ("DDS" 107), or, given a path, the document
// that file holds (OpenDocumentFile), and publishes its resource manager as
// CurrentDocResManager. A file given by path becomes the document source: its folder is
// searched first for modules and its resources stand before the executable's. The caller
// owns the root and the manager.
vellumine::SceneDocument LoadSceneDocument();
// With asItsOwnPlayer, a player file is loaded as it would load itself where it lies
// (modules beside it, its own resources, none of the running program's).
vellumine::SceneDocument LoadSceneDocument(const std::string& path, bool asItsOwnPlayer = false);
// With previous, the last load of the same scene on the current device, unchanged pictures
// keep their textures.
vellumine::SceneDocument LoadSceneDocument(std::span<const uint8_t> bytes, DS_DocResManager* previous = nullptr);
