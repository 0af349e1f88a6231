// vellumine-pack build SCENE.json [--exe [--player PATH]] -o OUTPUT
//                dump DOC-or-EXE [--all] -o DIR | info DOC | check DOC [--json]
//                install-saver NAME ...
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/check.h"
#include "tools/install_saver.h"
#include "tools/pack.h"

namespace {

const char kUsage[] =
    "usage: vellumine-pack build SCENE.json [--exe [--player PATH]] -o OUTPUT\n"
    "       vellumine-pack dump DOCUMENT-OR-EXECUTABLE [--all] -o DIRECTORY\n"
    "       vellumine-pack info DOCUMENT-OR-EXECUTABLE\n"
    "       vellumine-pack check DOCUMENT-OR-EXECUTABLE [--json]\n";

int Usage() {
  std::cerr << kUsage << vellumine::pack::kInstallSaverUsage;
  return 2;
}

int Help() {
  std::cout << kUsage << vellumine::pack::kInstallSaverUsage
            << "\n"
               "  build   writes a scene document (.vsd) from a JSON scene; with --exe, a player\n"
               "          executable that carries it (the player beside vellumine-pack, or the\n"
               "          installed one, or --player PATH)\n"
               "  dump    writes DIRECTORY/scene.json and the embedded files; build of a dump\n"
               "          gives the same bytes; --all lists every field, not only changed ones\n"
               "  info    prints a summary of a document or of a player's embedded document\n"
               "  check   lists what in a document the player cannot draw, by slide and object;\n"
               "          exit status 0 when everything draws, 1 when something does not, 3 when\n"
               "          no GL context could be made to compile the effects; --json for tools\n"
            << vellumine::pack::kInstallSaverHelp
            << "\n"
               "The scene format is described in docs/scene-format.md.\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return Help();
  if (argc >= 2 && std::strcmp(argv[1], "install-saver") == 0)
    return vellumine::pack::InstallSaverCommand(std::vector<std::string>(argv + 2, argv + argc));
  if (argc < 3) return Usage();
  std::string command = argv[1];
  std::string input, output, player;
  bool executable = false;
  bool allFields = false;
  bool json = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" || arg == "--player") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::cerr << "vellumine-pack: " << arg << " needs a value\n";
        return Usage();
      }
      (arg == "-o" ? output : player) = argv[++i];
    } else if (arg == "--exe") {
      executable = true;
    } else if (arg == "--all") {
      allFields = true;
    } else if (arg == "--json" && command == "check") {
      json = true;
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
  if (!player.empty() && !executable) {
    std::cerr << "vellumine-pack: --player goes with --exe\n";
    return Usage();
  }
  using namespace vellumine::pack;
  if (command == "build" && !output.empty() && !allFields) return Build(input, output, executable, player);
  if (command == "dump" && !output.empty() && !executable)
    return Dump(input, output, allFields ? vellumine::JsonFields::All : vellumine::JsonFields::Changed);
  if (command == "info" && output.empty() && !executable && !allFields) return Info(input);
  if (command == "check" && output.empty() && !executable && !allFields) return Check(input, json);
  return Usage();
}
