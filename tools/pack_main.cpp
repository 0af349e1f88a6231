// vellumine-pack build SCENE.json -o OUT.vsd | build SCENE.json --exe -o NAME
//                dump DOC-or-EXE [--all] -o DIR | info DOC
#include <cstring>
#include <iostream>
#include <string>

#include "tools/pack.h"

namespace {

int Usage() {
  std::cerr << "usage: vellumine-pack build SCENE.json [--exe] -o OUTPUT\n"
               "       vellumine-pack dump DOCUMENT-OR-EXECUTABLE [--all] -o DIRECTORY\n"
               "       vellumine-pack info DOCUMENT-OR-EXECUTABLE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string command = argv[1];
  std::string input, output;
  bool executable = false;
  bool allFields = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--exe") {
      executable = true;
    } else if (arg == "--all") {
      allFields = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "vellumine-pack: unknown option " << arg << "\n";
      return Usage();
    } else if (input.empty()) {
      input = arg;
    } else {
      return Usage();
    }
  }
  if (input.empty()) return Usage();
  using namespace vellumine::pack;
  if (command == "build" && !output.empty() && !allFields) return Build(input, output, executable);
  if (command == "dump" && !output.empty() && !executable)
    return Dump(input, output, allFields ? vellumine::JsonFields::All : vellumine::JsonFields::Changed);
  if (command == "info" && output.empty() && !executable && !allFields) return Info(input);
  return Usage();
}
