// vellumine: loads its scene document (the embedded one, or --document FILE) and reports it.
// The screensaver host that plays it is built on top of this entry point.
#include <cstdio>
#include <cstring>
#include <string>

#include "document/document_load.h"

int main(int argc, char** argv) {
  std::string document;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--document") == 0 && i + 1 < argc) document = argv[++i];
  try {
    vellumine::SceneDocument scene = document.empty() ? LoadSceneDocument() : LoadSceneDocument(document);
    std::printf("vellumine: scene with %zu slide(s) and %zu music item(s)\n", scene.root->slides.size(),
                scene.root->musicItems.size());
    return 0;
  } catch (const vellumine::DocumentError& e) {
    std::fprintf(stderr, "Could not load required media.\n(%s)\n", e.what());
    return 1;
  }
}
