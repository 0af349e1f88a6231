// vellumine-restab OUTPUT BASE|- TYPE:ID=FILE...
// Writes BASE (an executable, or nothing for a module file) followed by a resource table
// holding the given files. Used by the build to give the player its own resources.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "document/resource_table.h"
#include "tools/pack.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vellumine-restab OUTPUT BASE|- TYPE:ID=FILE...\n");
    return 2;
  }
  auto read = [](const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  };
  std::vector<uint8_t> base;
  if (std::string(argv[2]) != "-" && !read(argv[2], base)) {
    std::fprintf(stderr, "vellumine-restab: cannot read %s\n", argv[2]);
    return 1;
  }
  vellumine::ResourceEntries entries;
  for (int i = 3; i < argc; ++i) {
    std::string spec = argv[i];
    size_t colon = spec.find(':'), equals = spec.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon) {
      std::fprintf(stderr, "vellumine-restab: expected TYPE:ID=FILE, got %s\n", argv[i]);
      return 2;
    }
    std::vector<uint8_t> bytes;
    if (!read(spec.substr(equals + 1), bytes)) {
      std::fprintf(stderr, "vellumine-restab: cannot read %s\n", spec.substr(equals + 1).c_str());
      return 1;
    }
    entries[{spec.substr(0, colon), std::stoi(spec.substr(colon + 1, equals - colon - 1))}] = std::move(bytes);
  }
  try {
    vellumine::pack::WriteFileAtomically(argv[1], vellumine::BuildResourceFile(base, entries), std::string(argv[2]) != "-");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumine-restab: %s\n", e.what());
    return 1;
  }
  return 0;
}
