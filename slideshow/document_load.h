// Reading and writing whole scene documents: a header string, the root slide show, then
// the resource manager.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/doc_res_manager.h"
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

// The document that a file holds: the "DDS" 107 resource of a file carrying a resource
// table (a player executable), otherwise the whole file. Throws DocumentError when the
// file cannot be read.
std::vector<uint8_t> ReadDocumentFile(const std::string& path);

}  // namespace vellumine

// Loads the document embedded in the executable ("DDS" 107), or, given a path, the document
// file (or player executable) at that path, and publishes its resource manager as
// CurrentDocResManager. The caller owns the root and the manager.
vellumine::SceneDocument LoadSceneDocument();
vellumine::SceneDocument LoadSceneDocument(const std::string& path);
vellumine::SceneDocument LoadSceneDocument(std::span<const uint8_t> bytes);
