// Documents built in code for the document tests.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/layout_json.h"
#include "slideshow/document_load.h"

namespace vellumine::fixtures {

// Two slides, three music items, a three-frame picture with frame times, a single picture,
// stored mesh and effect files, and two GUID textures.
SceneDocument MakeRichDocument();

std::vector<uint8_t> Bytes(std::initializer_list<int> values);

// Embedded files kept in memory, for JSON round trips without a folder.
struct MemoryFiles : BlobSink, BlobSource {
  std::map<std::string, std::vector<uint8_t>> files;
  std::string Save(const ds_string&, const std::vector<uint8_t>& data) override {
    std::string path = "files/" + std::to_string(files.size());
    files[path] = data;
    return path;
  }
  std::vector<uint8_t> Load(const std::string& path) override {
    auto found = files.find(path);
    if (found == files.end()) throw std::runtime_error("missing file " + path);
    return found->second;
  }
};

}  // namespace vellumine::fixtures
