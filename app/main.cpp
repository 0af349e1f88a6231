// vellumine: the screensaver. The switches are those of a screensaver (/s, /t, /p ID, /c,
// /a); the long options are the project's own and are taken out before the switches are read:
//   --document FILE        play FILE instead of the embedded document
//   --render PATTERN --at T[,T...] [--size WxH]   render off-screen with a fixed clock
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/render_to_files.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vellumine [/s | /t | /p WINDOW | /c | /a] [--document FILE]\n"
               "       vellumine --render PATTERN --at T[,T...] [--size WxH] [--document FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vellumine::RenderRequest render;
  bool rendering = false;
  std::string document;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--document") {
      const char* v = value();
      if (!v) return Usage();
      document = v;
    } else if (arg == "--render") {
      const char* v = value();
      if (!v) return Usage();
      render.pattern = v;
      rendering = true;
    } else if (arg == "--at") {
      const char* v = value();
      if (!v) return Usage();
      std::stringstream list(v);
      std::string item;
      while (std::getline(list, item, ',')) {
        char* end = nullptr;
        double t = std::strtod(item.c_str(), &end);
        if (end == item.c_str() || *end != '\0' || t < 0) return Usage();
        render.times.push_back(t);
      }
    } else if (arg == "--size") {
      const char* v = value();
      if (!v || std::sscanf(v, "%dx%d", &render.width, &render.height) != 2 || render.width <= 0 ||
          render.height <= 0)
        return Usage();
    } else if (arg.rfind("--", 0) == 0) {
      return Usage();
    } else {
      rest.push_back(arg);
    }
  }
  if (rendering) {
    if (render.times.empty()) return Usage();
    render.document = document;
    return vellumine::RenderToFiles(render);
  }

  // The switches are read from one command line, the executable's name first.
  std::string line = argv[0];
  if (line.find_first_of(" \t") != std::string::npos) line = "\"" + line + "\"";
  for (const std::string& arg : rest) line += " " + arg;
  vellumine::CMoireScreensaver app;
  app.documentPath = document;
  app.Initialize(vellumine::FromUtf8(line));
  return app.Execute();
}
