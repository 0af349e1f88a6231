// Every file byte becomes a texture through the texture cache: executable resources,
// files on disk, resource-module items and inline bytes, each kept for the lifetime of the
// resource manager that owns the cache.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "document/blob.h"
#include "platform/scene_d3d.h"

struct TextureRecord {
  ComPtr<IDirect3DTexture9> texture;
  unsigned width = 0;
  unsigned height = 0;
  float aspect = 1.0f;  // height / width
};

class TextureCache {
 public:
  // A texture of the executable's own "DDS" resource id with a full mipmap chain; none when
  // the executable lacks it (nothing is cached then).
  ComPtr<IDirect3DTexture9> TextureFromResourceId(int id);
  // One level, triangle filter, no colour key; not cached.
  TextureRecord TextureFromMemory(const void* bytes, size_t size);
  // A named blob: its inline bytes, else its file (a regular file of at most the picture
  // cap). A module item: the bytes the document stores for it, else the module's resource
  // (the executable's when no module of that name is found). Module items and files are
  // cached; a module item that yields nothing reports 800 x 600.
  TextureRecord TextureFromBlob(const ModuleFileBlob& blob);
  // How a failure names the picture of a blob: "\"pictures/a.jpg\"", "\"common_res.dll\" item 5".
  static std::string Subject(const ModuleFileBlob& blob);
  // Files named by path are read again when next asked for (they may have changed); module
  // items stay.
  void ForgetFiles() { pathTextures_.clear(); }
  // True when the module is (or can now be) loaded; a failure is retried next time.
  bool GetModule(const ds_string& name);

 private:
  TextureRecord TextureFromFile(const ds_string& path);

  std::map<int, ComPtr<IDirect3DTexture9>> resourceTextures_;
  std::map<ds_string, TextureRecord> pathTextures_;
  std::map<std::pair<ds_string, int>, TextureRecord> moduleTextures_;
};

