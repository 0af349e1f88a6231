// vellumine-pack build SCENE.json [--exe [--player PATH]] [--max-picture WxH] -o OUTPUT
//                dump DOC-or-EXE [--all] -o DIR | info DOC | check DOC [--json]
//                convert SAVER [--player PATH] -o OUTPUT
//                new PICTURE-or-FOLDER... [--style plain|photos] [-o SCENE.json] [--force] | schema [-o FILE]
//                install-saver NAME ...
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/check.h"
#include "tools/install_saver.h"
#include "tools/pack.h"

namespace {

const char kUsage[] =
    "usage: vellumine-pack build SCENE.json [--exe [--player PATH]] [--max-picture WxH] -o OUTPUT\n"
    "       vellumine-pack dump DOCUMENT-OR-EXECUTABLE [--all] [--force] -o DIRECTORY\n"
    "       vellumine-pack info DOCUMENT-OR-EXECUTABLE\n"
    "       vellumine-pack check DOCUMENT-OR-EXECUTABLE [--json]\n"
    "       vellumine-pack convert SCREENSAVER [--player PATH] -o OUTPUT\n"
    "       vellumine-pack new PICTURE-OR-FOLDER... [--style plain|photos] [-o SCENE.json] [--force]\n"
    "       vellumine-pack schema [--reference markdown|man] [-o FILE]\n";

// Status 2 marks a wrong command line, apart from the 1 that a command returns when its work
// fails. The text goes to stderr so that it does not mix with a command's output.
int Usage() {
  std::cerr << kUsage << vellumine::pack::kInstallSaverUsage;
  return 2;
}

// Help that was asked for is a success, so it goes to standard output with status 0.
int Help() {
  std::cout << kUsage << vellumine::pack::kInstallSaverUsage
            << "\n"
               "  build   writes a scene document (.vsd) from a JSON scene (without -o, beside the\n"
               "          scene with its name); with --exe, a player\n"
               "          executable that carries it (the player beside vellumine-pack, or the\n"
               "          installed one, or --player PATH); pictures are stored upright as their\n"
               "          EXIF orientation says; --max-picture WxH scales larger ones down to fit\n"
               "  dump    writes DIRECTORY/scene.json and the embedded files; build of a dump\n"
               "          gives the same bytes; --all lists every field, not only changed ones;\n"
               "          a folder that holds a scene.json already is left alone without --force\n"
               "  info    prints a summary of a document or of a player's embedded document\n"
               "  check   lists what in a document the player cannot draw, by slide and object;\n"
               "          exit status 0 when everything draws, 1 when something does not, 3 when\n"
               "          no GL context could be made to compile the effects; --json for tools;\n"
               "          for a Windows screensaver, also what draws otherwise than on Windows\n"
               "  convert writes a Linux player carrying the document of a Windows screensaver\n"
               "          (.scr or .exe), of a player or of a document, ready for install-saver\n"
               "  new     writes a starting scene (scene.json without -o): one slide per picture,\n"
               "          named after its file, with the default times; a folder gives its\n"
               "          pictures sorted by name; an existing scene is left alone without --force;\n"
               "          --style photos makes a photo show: pictures cover the screen, slowly pan\n"
               "          and zoom, and crossfade into each other\n"
               "  schema  prints (or writes to FILE) the JSON Schema of the scene format, for\n"
               "          editors that complete and check fields as a scene is typed; with\n"
               "          --reference, the reference of every class and field instead, as\n"
               "          Markdown or as the man page vellumine-scene(5)\n"
            << vellumine::pack::kInstallSaverHelp
            << "\n"
               "DOCUMENT-OR-EXECUTABLE may be a Windows screensaver (.scr, .exe) that carries a scene\n"
               "document; modules it names are looked for beside it and in\n"
               "~/.local/share/vellumine/modules. The scene format is described in\n"
               "docs/scene-format.md.\n";
  return 0;
}

}  // namespace

// One loop reads the options of all commands but install-saver, then a row of tests picks the
// command. A test that does not fit lets control fall through to the next, and what fits none ends
// in Usage, so the order of the tests matters.
int main(int argc, char** argv) {
  // Looked for ahead of everything else, so -h or --help wins at any position, even after
  // install-saver or where an option's value is expected.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return Help();
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::cout << "vellumine-pack (Vellumine) " VELLUMINE_VERSION "\n";
    return 0;
  }
  // install-saver reads its own words. It has to leave before the loop below, which would refuse
  // its --from and --label as unknown options.
  if (argc >= 2 && std::strcmp(argv[1], "install-saver") == 0)
    return vellumine::pack::InstallSaverCommand(std::vector<std::string>(argv + 2, argv + argc));
  if (argc < 2) return Usage();
  std::string command = argv[1];
  // schema is the one command here that can run without further words.
  if (argc < 3 && command != "schema") return Usage();
  // An empty string means "not given" in the tests below. style starts with a real value instead,
  // so that it can be parsed whether or not --style was used.
  std::string input, output, player, reference, maxPicture, style = "plain";
  std::vector<std::string> inputs;
  bool executable = false;
  bool allFields = false;
  bool json = false;
  bool force = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // An option tied to one command is matched only there; elsewhere it drops to the unknown
    // option branch, as in build --style photos. -o and --player are accepted for every command
    // here and judged later.
    if (arg == "-o" || arg == "--player" || (arg == "--reference" && command == "schema") ||
        (arg == "--max-picture" && command == "build") || (arg == "--style" && command == "new")) {
      // An empty value is refused because it would later look like an option that was not given.
      // The value is taken as it stands, even when it starts with '-'.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::cerr << "vellumine-pack: " << arg << " needs a value\n";
        return Usage();
      }
      (arg == "-o"              ? output
       : arg == "--player"      ? player
       : arg == "--max-picture" ? maxPicture
       : arg == "--style"       ? style
                                : reference) = argv[++i];
    } else if (arg == "--exe") {
      // Accepted for any command at this point; the tests below turn away a command that cannot
      // use it. --all is handled the same way.
      executable = true;
    } else if (arg == "--all") {
      allFields = true;
    } else if (arg == "--force" && (command == "dump" || command == "new")) {
      force = true;
    } else if (arg == "--json" && command == "check") {
      json = true;
    } else if (!arg.empty() && arg[0] == '-') {
      // A lone "-" ends here too. A file whose name starts with a dash can be given as ./-name.
      std::cerr << "vellumine-pack: unknown option " << arg << "\n";
      return Usage();
    } else if (input.empty() || command == "new") {
      // input keeps the first name, which the later tests use to see whether there was one; inputs
      // collects them all for new. A second name for another command leads to Usage.
      if (input.empty()) input = arg;
      inputs.push_back(arg);
    } else {
      return Usage();
    }
  }
  vellumine::authoring::PictureLimits limits;
  // Without --max-picture the default limits stand. A value that cannot be parsed is treated as a
  // wrong command line, so nothing has been built or written by then.
  if (!maxPicture.empty()) {
    try {
      limits = vellumine::authoring::ParsePictureLimits(maxPicture);
    } catch (const std::invalid_argument& e) {
      std::cerr << "vellumine-pack: " << e.what() << "\n";
      return Usage();
    }
  }
  if (command == "schema" && input.empty() && !executable && !allFields) {
    // Checked here because Schema takes any word other than "markdown" as a request for the man
    // page.
    if (!reference.empty() && reference != "markdown" && reference != "man") {
      std::cerr << "vellumine-pack: --reference " << reference << ": markdown or man\n";
      return Usage();
    }
    return vellumine::pack::Schema(output, reference);
  }
  if (command == "new" && !executable && !allFields && !inputs.empty()) {
    vellumine::authoring::SceneStyle sceneStyle;
    try {
      sceneStyle = vellumine::authoring::ParseSceneStyle(style);
    } catch (const std::invalid_argument& e) {
      std::cerr << "vellumine-pack: " << e.what() << "\n";
      return Usage();
    }
    // The default name is relative, so the scene lands in the current folder.
    return vellumine::pack::NewScene(inputs, output.empty() ? "scene.json" : output, force, sceneStyle);
  }
  if (input.empty()) return Usage();
  // Comes before the --player test below, as convert takes --player without --exe: it always makes
  // a player.
  if (command == "convert" && !output.empty() && !allFields) return vellumine::pack::Convert(input, output, player);
  if (!player.empty() && !executable) {
    std::cerr << "vellumine-pack: --player goes with --exe\n";
    return Usage();
  }
  using namespace vellumine::pack;
  if (command == "build" && output.empty() && !allFields) {
    // The default name made below is that of a document, so a player has to be named by the user.
    if (executable) {
      std::cerr << "vellumine-pack: build --exe needs -o NAME, the player to write\n";
      return Usage();
    }
    // A document beside its scene, named after it.
    std::filesystem::path scene(input);
    // scenes/a.json gives scenes/a.vsd. A scene already named a.vsd would give its own name, so it
    // becomes a.vsd.vsd and the scene is not overwritten.
    output = scene.replace_extension(".vsd").string();
    if (output == input) output += ".vsd";
    std::cerr << "vellumine-pack: no -o given: writing " << output << "\n";
  }
  // By now output is also set for a build without -o, from the block above.
  if (command == "build" && !output.empty() && !allFields) return Build(input, output, executable, player, limits);
  if (command == "dump" && !output.empty() && !executable)
    return Dump(input, output, allFields ? vellumine::JsonFields::All : vellumine::JsonFields::Changed, force);
  // info and check print their result and write no file, so -o with either ends in Usage.
  if (command == "info" && output.empty() && !executable && !allFields) return Info(input);
  if (command == "check" && output.empty() && !executable && !allFields) return Check(input, json);
  // Reached by unknown commands and by known ones with options that do not fit them, such as dump
  // without -o.
  return Usage();
}
