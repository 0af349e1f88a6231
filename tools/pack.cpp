#include "tools/pack.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

#include "document/json.h"
#include "document/layout_json.h"
#include "document/resource_table.h"

namespace fs = std::filesystem;

namespace vellumine::pack {

namespace {

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// Embedded files of a dump go to DIR/files, named after the last component of their stored
// name; nothing is ever written outside DIR.
class DirectorySink : public BlobSink {
 public:
  explicit DirectorySink(fs::path directory) : directory_(std::move(directory)) {}

  std::string Save(const ds_string& name, const std::vector<uint8_t>& data) override {
    std::string base = SafeName(name);
    for (int n = 1;; ++n) {
      std::string candidate = n == 1 ? base : std::to_string(n) + "-" + base;
      auto used = saved_.find(candidate);
      if (used != saved_.end()) {
        if (used->second == data) return "files/" + candidate;  // the same file again
        continue;
      }
      fs::create_directories(directory_ / "files");
      std::ofstream out(directory_ / "files" / candidate, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
      if (!out) throw std::runtime_error("cannot write " + (directory_ / "files" / candidate).string());
      saved_[candidate] = data;
      return "files/" + candidate;
    }
  }

 private:
  static std::string SafeName(const ds_string& stored) {
    ds_string last = stored.substr(stored.find_last_of(u"/\\") == ds_string::npos ? 0 : stored.find_last_of(u"/\\") + 1);
    std::string name;
    for (char16_t c : last) {
      bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                   c == u'-' || c == u'_';
      name += plain ? char(c) : '_';
    }
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "file";
    return name;
  }

  fs::path directory_;
  std::map<std::string, std::vector<uint8_t>> saved_;
};

class DirectorySource : public BlobSource {
 public:
  explicit DirectorySource(fs::path directory) : directory_(std::move(directory)) {}
  std::vector<uint8_t> Load(const std::string& path) override {
    fs::path full = fs::path(path).is_absolute() ? fs::path(path) : directory_ / path;
    std::error_code error;
    if (!fs::is_regular_file(full, error)) throw std::runtime_error("missing file " + full.string());
    return ReadFile(full);
  }

 private:
  fs::path directory_;
};

}  // namespace

std::string SceneToJson(SceneDocument& document, BlobSink* sink) {
  JsonOut out(sink);
  out.String("header", document.header);
  document.root->WriteJson(out);
  out.Object("resources", [&] { document.manager->WriteJson(out); });
  return json::Write(out.Root());
}

SceneDocument SceneFromJson(const std::string& text, const std::string& fileName, BlobSource* source) {
  json::Value root;
  try {
    root = json::Parse(text);
  } catch (const json::ParseError& e) {
    throw SceneFormatError(fileName, e.line, e.what());
  }
  if (root.kind != json::Value::Kind::Object) throw SceneFormatError(fileName, root.line, "a scene is a JSON object");
  SceneDocument document;
  document.root = std::make_unique<DS_SlideShow_Light>();
  document.manager = std::make_unique<DS_DocResManager>();
  JsonIn in(root, fileName, source);
  in.String("header", document.header);
  document.root->ReadJson(in);
  in.Object("resources", [&] { document.manager->ReadJson(in); });
  in.CheckAllUsed();
  return document;
}

SceneDocument LoadSceneFile(const fs::path& scene) {
  std::vector<uint8_t> bytes = ReadFile(scene);
  DirectorySource source(scene.parent_path().empty() ? fs::path(".") : scene.parent_path());
  return SceneFromJson(std::string(bytes.begin(), bytes.end()), scene.string(), &source);
}

void WriteFileAtomically(const fs::path& path, const std::vector<uint8_t>& bytes, bool executable) {
  fs::path temporary = path;
  temporary += ".tmp-" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw std::runtime_error("cannot write " + path.string());
    }
  }
  std::error_code error;
  if (executable)
    fs::permissions(temporary, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec, error);
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    throw std::runtime_error("cannot write " + path.string());
  }
}

fs::path PlayerPath() { return fs::path(ExecutableDirectory()) / "vellumine"; }

int Build(const fs::path& scene, const fs::path& output, bool executable) {
  try {
    SceneDocument document = LoadSceneFile(scene);
    std::vector<uint8_t> bytes = WriteSceneDocument(document);
    ReadSceneDocument(bytes);  // what we write must read back
    if (executable) {
      fs::path player = PlayerPath();
      auto table = ResourceTable::Open(player.string());
      std::vector<uint8_t> plain;
      ResourceEntries entries;
      std::span<const uint8_t> prefix;
      if (table) {
        for (const auto& [id, data] : table->Entries()) entries[id].assign(data.begin(), data.end());
        prefix = table->Prefix();
      } else {
        plain = ReadFile(player);
        prefix = plain;
      }
      entries[{kDocumentResourceType, kDocumentResourceId}] = std::move(bytes);
      WriteFileAtomically(output, BuildResourceFile(prefix, entries), true);
    } else {
      WriteFileAtomically(output, bytes, false);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vellumine-pack: " << e.what() << "\n";
    return 1;
  }
}

int Dump(const fs::path& input, const fs::path& directory) {
  try {
    SceneDocument document = ReadSceneDocument(ReadDocumentFile(input.string()));
    fs::create_directories(directory);
    DirectorySink sink(directory);
    std::string text = SceneToJson(document, &sink);
    WriteFileAtomically(directory / "scene.json", std::vector<uint8_t>(text.begin(), text.end()), false);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vellumine-pack: " << input.string() << ": " << e.what() << "\n";
    return 1;
  }
}

int Info(const fs::path& input) {
  try {
    std::vector<uint8_t> bytes = ReadDocumentFile(input.string());
    SceneDocument document = ReadSceneDocument(bytes);
    auto& root = *document.root;
    auto& manager = *document.manager;
    std::printf("document: %s (%zu bytes)\n", input.string().c_str(), bytes.size());
    std::printf("header: \"%s\"\n", ToUtf8(document.header).c_str());
    std::printf("slides: %zu\n", root.slides.size());
    for (size_t i = 0; i < root.slides.size(); ++i) {
      auto& slide = *root.slides[i];
      std::printf("  %zu: \"%s\" fade in %u s, show %u s, fade out %u s, option %d\n", i,
                  ToUtf8(slide.name.value).c_str(), slide.fadeInTime.value, slide.showTime.value,
                  slide.fadeOutTime.value, slide.slideOption.value);
      if (slide.light)
        std::printf("     layer %s, picture (\"%s\", %lld)\n", ToUtf8(slide.light->StoredClassName()).c_str(),
                    ToUtf8(slide.light->picture.name).c_str(), static_cast<long long>(slide.light->picture.timeStamp));
      std::printf("     %zu object constructor(s)", slide.constructors.size());
      for (auto& c : slide.constructors) std::printf(" %s", ToUtf8(c->StoredClassName()).c_str());
      std::printf("\n");
    }
    std::printf("music: %zu\n", root.musicItems.size());
    for (auto& item : root.musicItems)
      std::printf("  \"%s\": %s, %zu bytes\n", ToUtf8(item->name).c_str(), ToUtf8(item->file.name).c_str(),
                  item->file.data.size());
    auto blobBytes = [](const std::vector<StoredBlobsEntry>& table) {
      size_t blobs = 0, total = 0;
      for (auto& e : table)
        for (auto& b : e.blobs) ++blobs, total += b.data.size();
      return std::pair(blobs, total);
    };
    auto [imageBlobs, imageBytes] = blobBytes(manager.storedImages);
    auto [fileBlobs, fileBytes] = blobBytes(manager.storedFiles);
    size_t guidBytes = 0;
    for (auto& g : manager.storedGuidTextures) guidBytes += g.file.data.size();
    std::printf("pictures: %zu entries, %zu frames, %zu bytes\n", manager.storedImages.size(), imageBlobs, imageBytes);
    std::printf("frame times: %zu entries\n", manager.storedFrameTimes.size());
    std::printf("other files: %zu entries, %zu blobs, %zu bytes\n", manager.storedFiles.size(), fileBlobs, fileBytes);
    std::printf("GUID textures: %zu, %zu bytes\n", manager.storedGuidTextures.size(), guidBytes);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vellumine-pack: " << input.string() << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vellumine::pack
