// Writes the seeds of fuzz_play into a folder: one document per registered slide, layer and
// object class, each with its defaults on a slide of its own, and one with all of them.
//   play_seeds DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "slideshow/document_load.h"

using namespace vellumine;

namespace {

void Write(const std::filesystem::path& path, SceneDocument& document) {
  const std::vector<uint8_t> bytes = WriteSceneDocument(document);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

SceneDocument Empty() {
  SceneDocument document;
  document.root = std::make_unique<DS_SlideShow_Light>();
  document.manager = std::make_unique<DS_DocResManager>();
  return document;
}

DS_SlideContainer* SlideWith(DS_2D_Light* light) {
  auto* slide = new DS_SlideContainer;
  slide->light = CountedRef<DS_2D_Light>(light ? light : new DS_2D_Light);
  // Short slides: the show moves from one to the next within a few seconds.
  slide->fadeInTime = 1;
  slide->showTime = 1;
  slide->fadeOutTime = 1;
  return slide;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: play_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  SceneDocument all = Empty();
  auto one = [&](const std::string& name, auto make) {
    SceneDocument document = Empty();
    document.root->slides.emplace_back(make());
    Write(dir / ("class-" + name), document);
    all.root->slides.emplace_back(make());
  };
  for (const auto& [name, factory] : SlideRegistry()) {
    auto* f = factory;
    one(ToUtf8(name), [f] {
      DS_SlideContainer* slide = f->CreateDefault();
      if (!slide->light) slide->light = CountedRef<DS_2D_Light>(new DS_2D_Light);
      return slide;
    });
  }
  for (const auto& [name, factory] : LightRegistry()) {
    auto* f = factory;
    one(ToUtf8(name), [f] { return SlideWith(f->CreateDefault()); });
  }
  for (const auto& [name, factory] : ConstructorRegistry()) {
    auto* f = factory;
    one(ToUtf8(name), [f] {
      DS_SlideContainer* slide = SlideWith(nullptr);
      slide->constructors.emplace_back(f->CreateDefault());
      return slide;
    });
  }
  Write(dir / "all-classes", all);
  return 0;
}
