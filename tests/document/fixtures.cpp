/*
 * Builds the scene document that the document tests share, plus a helper for short byte lists. Its
 * values reach into the corners of the format: a negative option, a time stamp beyond 32 bits,
 * text outside the basic plane, negative zero and an empty blob. Tests check many of these by
 * number, so a change here needs a matching change there.
 */
#include "tests/document/fixtures.h"

namespace vellumine::fixtures {

// Each value keeps only its low eight bits, so 256 would become 0.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}

namespace {

ModuleFileBlob Blob(const char16_t* name, std::vector<uint8_t> data, int32_t id = 0, const char16_t* module = u"") {
  ModuleFileBlob blob;
  blob.name = name;
  blob.data = std::move(data);
  blob.resourceId = id;
  blob.moduleName = module;
  return blob;
}

}  // namespace

SceneDocument MakeRichDocument() {
  SceneDocument document;
  document.header = u"ZEP v 4.0.0";
  document.root = std::make_unique<DS_SlideShow_Light>();
  document.manager = std::make_unique<DS_DocResManager>();

  for (int i = 0; i < 2; ++i) {
    // The raw pointers are handed to the references that own them from then on, so nothing is
    // deleted here.
    auto* slide = new DS_SlideContainer;
    slide->fadeInTime = 2 + i;
    slide->fadeOutTime = 3;
    slide->showTime = 7;
    slide->slideOption = -4;
    slide->name.value = i == 0 ? u"Slide 0" : u"Zweite Folie \u00e9\U0001F30A";
    auto* light = new DS_2D_Light;
    light->picture.name = i == 0 ? u"C:\\pictures\\sea.jpg" : u"addon_001.dll";
    // A picture from a module carries its resource number here: 114 matches the first blob of the
    // addon_001.dll entry below.
    light->picture.timeStamp = i == 0 ? 1234567890123 : 114;
    slide->light = CountedRef<DS_2D_Light>(light);
    document.root->slides.emplace_back(slide);
  }
  for (int i = 0; i < 3; ++i) {
    auto* music = new DS_AudioFile;
    music->name = u"Track " + ds_string(1, char16_t(u'1' + i));
    music->file.name = u"C:\\music\\track" + ds_string(1, char16_t(u'1' + i)) + u".mp3";
    // Gives 100, 137 and 174 bytes filled with 1, 2 and 3, so swapped or shortened tracks show.
    music->file.data = std::vector<uint8_t>(100 + i * 37, uint8_t(i + 1));
    document.root->musicItems.emplace_back(music);
  }

  auto& m = *document.manager;
  m.storedImages.push_back({{u"C:\\pictures\\sea.jpg", 1234567890123}, {Blob(u"C:\\pictures\\sea.jpg", {1, 2, 3, 4})}});
  // One entry, keyed by the first number, holds three frames numbered 114 to 116. The last has no
  // data, which must survive as an empty blob.
  m.storedImages.push_back({{u"addon_001.dll", 114},
                            {Blob(u"", {10, 11}, 114, u"addon_001.dll"), Blob(u"", {12}, 115, u"addon_001.dll"),
                             Blob(u"", {}, 116, u"addon_001.dll")}});
  m.storedFrameTimes.push_back({{u"addon_001.dll", 114}, {0.07f, 0.1f, -0.0f}});
  m.storedFiles.push_back({{u"common_res.dll", 62}, {Blob(u"water.fx", {'f', 'x'}, 62, u"common_res.dll")}});
  m.storedFiles.push_back({{u"common_res.dll", 70}, {Blob(u"leaf.x", {'x', 'o', 'f'}, 70, u"common_res.dll")}});
  for (int i = 0; i < 2; ++i) {
    StoredGuidTexture texture;
    texture.guid = i == 0 ? u"{5B3B5265-F689-4252-AA4B-771CC422A034}" : u"{00000000-0000-0000-C000-000000000046}";
    texture.name = u"mask" + ds_string(1, char16_t(u'0' + i));
    texture.flag = i == 1;
    texture.file.name = u"mask.dds";
    texture.file.data = {'D', 'D', 'S', ' ', uint8_t(i)};
    m.storedGuidTextures.push_back(texture);
  }
  return document;
}

}  // namespace vellumine::fixtures
