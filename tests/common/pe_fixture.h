// Windows executables and DLLs made by a real Windows toolchain (Debian's mingw-w64
// binutils: windres compiles a resource script, as and ld link a program of one instruction
// or a DLL around it), so that the PE reader is checked against files another program wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vellumine::test {

enum class PeArch { Pe32, Pe32Plus };  // i686 and x86-64
enum class PeKind { Program, Dll };

struct PeResource {
  std::string type;  // "DDS", "RCDATA", a name, or a number such as "24"
  int id = 0;
  std::vector<uint8_t> bytes;
  int language = 0, sublanguage = 0;  // neutral by default
};

// A one-picture ICO (PNG payload) that windres takes as an icon resource.
inline std::vector<uint8_t> TinyIcon() {
  static const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R',
                                0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0x1F, 0x15, 0xC4, 0x89, 0, 0, 0, 0x0D,
                                'I', 'D', 'A', 'T', 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0, 0x05,
                                0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE,
                                0x42, 0x60, 0x82};
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0};
  const uint32_t size = sizeof png, offset = 22;
  for (int i = 0; i < 4; ++i) ico.push_back(uint8_t(size >> (8 * i)));
  for (int i = 0; i < 4; ++i) ico.push_back(uint8_t(offset >> (8 * i)));
  ico.insert(ico.end(), png, png + sizeof png);
  return ico;
}

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes the resources into folder/NAME.rc (with their files beside it), builds the program
// or DLL at folder/NAME.(exe|dll) and returns its path; empty, with a test failure, when a
// tool fails or is missing (scripts/setup.sh installs them).
inline std::filesystem::path MakePeFile(const std::filesystem::path& folder, const std::string& name, PeArch arch,
                                        PeKind kind, const std::vector<PeResource>& resources, bool icon = true) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const std::string prefix = arch == PeArch::Pe32 ? "i686-w64-mingw32-" : "x86_64-w64-mingw32-";
  const fs::path work = folder / (name + ".parts");
  fs::create_directories(work);
  std::string script;
  auto writeFile = WriteFileBytes;
  if (icon) {
    writeFile(work / "icon.ico", TinyIcon());
    script += "LANGUAGE 0, 0\n1 ICON \"" + (work / "icon.ico").string() + "\"\n";
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    const PeResource& r = resources[i];
    const fs::path file = work / ("item-" + std::to_string(i) + ".bin");
    writeFile(file, r.bytes);
    script += "LANGUAGE " + std::to_string(r.language) + ", " + std::to_string(r.sublanguage) + "\n" +
              std::to_string(r.id) + " " + r.type + " \"" + file.string() + "\"\n";
  }
  std::ofstream(work / "resources.rc") << script;
  std::ofstream(work / "start.s") << ".text\n.globl start\nstart:\n  ret\n";
  const fs::path output = folder / (name + (kind == PeKind::Dll ? ".dll" : ".exe"));
  const std::string quiet = " > '" + (work / "log.txt").string() + "' 2>&1";
  const std::string commands[] = {
      prefix + "windres --preprocessor=cat -O coff -i '" + (work / "resources.rc").string() + "' -o '" +
          (work / "resources.o").string() + "'",
      prefix + "as '" + (work / "start.s").string() + "' -o '" + (work / "start.o").string() + "'",
      prefix + "ld " + (kind == PeKind::Dll ? "--dll " : "--subsystem windows ") + "-e start -o '" + output.string() +
          "' '" + (work / "start.o").string() + "' '" + (work / "resources.o").string() + "'",
  };
  for (const std::string& command : commands)
    if (std::system((command + quiet).c_str()) != 0) {
      std::ifstream log(work / "log.txt");
      ADD_FAILURE() << command << " failed:\n" << std::string(std::istreambuf_iterator<char>(log), {});
      return {};
    }
  return output;
}

}  // namespace vellumine::test
