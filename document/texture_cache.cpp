/*
 * Turns picture bytes into managed textures and remembers the results in three maps, keyed by
 * resource id, by path, and by module name with item id. TextureFromBlob picks the source: a named
 * blob uses its inline bytes or goes through TextureFromFile, while a module item tries its stored
 * bytes and then the module's resource. Both ways end in MakeRecord, which pairs the texture with
 * the picture's size and aspect. CurrentDevice has to be set for a texture to come out.
 */
#include "document/texture_cache.h"

#include "document/file_read.h"
#include "document/resource_table.h"
#include "document/current.h"
#include "platform/d3dx9/picture.h"


using namespace vellumine;

ComPtr<IDirect3DTexture9> TextureCache::TextureFromResourceId(int id) {
  auto found = resourceTextures_.find(id);
  if (found != resourceTextures_.end()) return found->second;
  auto bytes = FindExecutableResource("DDS", id);
  if (bytes.empty() || !CurrentDevice) return {};
  ComPtr<IDirect3DTexture9> texture;
  D3DXCreateTextureFromFileInMemoryEx(CurrentDevice, bytes.data(), UINT(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                      0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0,
                                      nullptr, nullptr, texture.Put());
  // Only a success is kept, so an id asked for before there is a device, or one whose creation
  // failed, is tried again on the next call.
  if (texture) resourceTextures_[id] = texture;
  return texture;
}

namespace {

// The caller's info supplies the size reported when nothing can be created, as with no device or
// zero bytes. A zero width leaves aspect at 1 instead of dividing by it; 800 x 600 gives 0.75.
TextureRecord MakeRecord(const void* bytes, size_t size, D3DXIMAGE_INFO info) {
  TextureRecord record;
  if (CurrentDevice && size > 0)
    D3DXCreateTextureFromFileInMemoryEx(CurrentDevice, bytes, UINT(size), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_NONE, 0,
                                        &info, nullptr, record.texture.Put());
  record.width = info.Width;
  record.height = info.Height;
  if (info.Width != 0) record.aspect = float(info.Height) / float(info.Width);
  return record;
}

}  // namespace

TextureRecord TextureCache::TextureFromMemory(const void* bytes, size_t size) { return MakeRecord(bytes, size, {}); }

TextureRecord TextureCache::TextureFromFile(const ds_string& path) {
  auto found = pathTextures_.find(path);
  if (found != pathTextures_.end()) return found->second;
  TextureRecord record;
  std::vector<uint8_t> bytes;
  if (ReadRegularFile(ToUtf8(path), d3dx::kPictureMaxFileBytes, bytes)) record = TextureFromMemory(bytes.data(), bytes.size());
  // A file that could not be read is remembered too, as an empty record, so the disk is not tried
  // again until ForgetFiles.
  pathTextures_[path] = record;
  return record;
}

bool TextureCache::GetModule(const ds_string& name) { return LoadResourceModule(name) != nullptr; }

std::string TextureCache::Subject(const ModuleFileBlob& blob) {
  // Appended, not summed: GCC 12 misreads a sum of a literal and a temporary string.
  std::string subject = "\"";
  subject += ToUtf8(blob.name.empty() ? blob.moduleName : blob.name);
  subject += "\"";
  if (blob.name.empty()) subject += " item " + std::to_string(blob.resourceId);
  return subject;
}

TextureRecord TextureCache::TextureFromBlob(const ModuleFileBlob& blob) {
  // Lives until the function returns, so it covers both the stored bytes and the module's
  // resource.
  d3dx::PictureSubject subject(Subject(blob));
  if (!blob.name.empty()) {
    if (!blob.data.empty()) return TextureFromMemory(blob.data.data(), blob.data.size());
    return TextureFromFile(blob.name);
  }
  std::pair<ds_string, int> key(blob.moduleName, blob.resourceId);
  auto found = moduleTextures_.find(key);
  if (found != moduleTextures_.end()) return found->second;
  // What the document stores of a module item is what its author saw (the modules were never
  // there to load where it was made), so it comes before the module's own item.
  TextureRecord record;
  if (!blob.data.empty()) record = TextureFromMemory(blob.data.data(), blob.data.size());
  // Tests the texture and not the stored bytes, so bytes that are present but cannot be decoded
  // also fall through to the module.
  if (!record.texture) {
    auto bytes = FindModuleResource(blob.moduleName, "DDS", blob.resourceId);
    // A failed creation reports the size the image information starts with.
    D3DXIMAGE_INFO info;
    info.Width = 800;
    info.Height = 600;
    record = MakeRecord(bytes.data(), bytes.size(), info);
  }
  moduleTextures_[key] = record;
  return record;
}
