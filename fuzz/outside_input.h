// What the player reads from outside besides the document itself, as the fuzz targets and the
// corpus replay tests take it: effect text (the reader, its shaders made into the device's
// GLSL, and the device that compiles them), resource-module files (the table read as a module
// is opened, and the lookup of a module by the name a document gives), and the settings file.
// A broken rule aborts, so the fuzzer keeps the input.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "document/resource_table.h"
#include "host/screen_settings.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/effect.h"
#include "platform/d3dx9/effect_text.h"
#include "platform/d3dx9/shader_asm.h"
#include "platform/registry/registry.h"

namespace vellumine::fuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

inline void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  Check(bool(out.flush()));
}

// ---- effect text ----------------------------------------------------------------------------

// The text through the effect reader and the shader assembler, then as an effect on device:
// every technique set, every pass begun and drawn (a quad with the pass's shaders), the
// device lost and reset. Bad text gives no effect and a reason. Whether the effect was made.
inline bool ReadEffect(d3d9::IDirect3DDevice9* device, std::span<const uint8_t> bytes) {
  using namespace vellumine::d3d9;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  d3dx::EffectDescription description;
  std::string error;
  if (!d3dx::ParseEffectText(text, description, &error)) Check(!error.empty());
  ShaderCode assembled;
  std::string asmError;
  if (!d3dx::AssembleShaderToGlsl(text, assembled, &asmError)) Check(!asmError.empty());

  if (!device) return false;
  ComPtr<ID3DXEffect> effect;
  ComPtr<ID3DXBuffer> errors;
  const HRESULT hr = D3DXCreateEffect(device, bytes.data(), UINT(bytes.size()), nullptr, nullptr, 0, nullptr,
                                      effect.Put(), errors.Put());
  Check(SUCCEEDED(hr) == bool(effect));
  if (!effect) {
    Check(errors && errors->GetBufferSize() > 1);
    return false;
  }
  struct Vertex {
    float x, y, z, rhw, u, v;
  };
  const Vertex quad[4] = {{0, 0, 0.5f, 1, 0, 0}, {16, 0, 0.5f, 1, 1, 0}, {0, 16, 0.5f, 1, 0, 1}, {16, 16, 0.5f, 1, 1, 1}};
  // A technique or pass count past these is the reader's to refuse; none here is larger.
  for (UINT t = 0; t < 64; ++t) {
    D3DXHANDLE technique = effect->GetTechnique(t);
    if (!technique) break;
    Check(SUCCEEDED(effect->SetTechnique(technique)));
    for (const d3dx::EffectParameter& parameter : description.parameters) {
      D3DXHANDLE handle = effect->GetParameterByName(nullptr, parameter.name.c_str());
      Check(handle != nullptr);
      if (parameter.type == d3dx::ParameterType::Texture) {
        effect->SetTexture(handle, nullptr);
      } else {
        const float values[16] = {0.5f, -1, 2, 0, 1, 1, 1, 1, 0, 0, 0, 0, 3, 3, 3, 3};
        effect->SetFloatArray(handle, values, 16);
      }
    }
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    UINT passes = 0;
    if (FAILED(effect->Begin(&passes, 0))) continue;
    Check(passes < 1024);
    if (SUCCEEDED(device->BeginScene())) {
      for (UINT p = 0; p < passes; ++p) {
        if (FAILED(effect->BeginPass(p))) continue;
        effect->CommitChanges();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        effect->EndPass();
      }
      device->EndScene();
    }
    effect->End();
  }
  effect->OnLostDevice();
  effect->OnResetDevice();
  return true;
}

// ---- resource modules -----------------------------------------------------------------------

// The folder the module target writes its files to, made once per process.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("vellumine-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

// The bytes as a module file opened by the player: read or refused, and every item it finds
// lies inside the file and is found again under its type and number. Then the bytes' first
// line as the module name a document gives: only a bare file name along the module folders
// is ever opened.
inline void OpenModule(std::span<const uint8_t> bytes) {
  const std::filesystem::path path = ScratchFolder() / "module.dll";
  WriteFile(path, bytes);
  std::string why;
  if (auto table = ResourceTable::Open(path.string(), &why)) {
    const uint8_t* begin = table->Prefix().data();
    Check(table->Prefix().size() <= bytes.size());
    for (const auto& [id, item] : table->Entries()) {
      Check(item.empty() || (item.data() >= begin && item.data() + item.size() <= begin + bytes.size()));
      const auto found = table->Find(id.type, id.id);
      Check(found.data() == item.data() && found.size() == item.size());
    }
  }
  std::filesystem::remove(path);

  const auto line = std::find(bytes.begin(), bytes.end(), uint8_t('\n'));
  const std::string name(bytes.begin(), std::min(line, bytes.begin() + std::min<ptrdiff_t>(bytes.size(), 64)));
  const ds_string module = FromUtf8(name);
  std::string where;
  if (const ResourceTable* found = LoadResourceModule(module, &where)) {
    Check(module.find_first_of(u"/\\") == ds_string::npos && module != u"." && module != u"..");
    const std::filesystem::path opened(found->Path());
    Check(opened.filename() == std::filesystem::path(ToUtf8(module)));
    bool inAFolder = false;
    for (const std::string& folder : ModuleDirectories()) inAFolder |= opened.parent_path() == folder;
    Check(inAFolder);
  } else {
    Check(!where.empty());
  }
  FindModuleResource(module, "RCDATA", 1);
}

// ---- the settings file ----------------------------------------------------------------------

inline std::string SettingsValue(std::string_view key, std::string_view name) {
  using namespace vellumine::registry;
  HKEY opened = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, key, &opened) != ERROR_SUCCESS) return "absent";
  uint32_t type = 0, size = 0;
  std::string value = "absent";
  if (RegQueryValueEx(opened, name, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string data(size, '\0');
    if (RegQueryValueEx(opened, name, &type, data.data(), &size) == ERROR_SUCCESS)
      value = std::to_string(type) + ":" + data.substr(0, size);
  }
  RegCloseKey(opened);
  return value;
}

// The bytes as the settings file under $XDG_CONFIG_HOME/vellumine (the caller points it at a
// folder of its own): everything the player reads from it reads, a value written reads back,
// the values beside it keep theirs, and the file written is one that reads back the same.
inline void ReadSettingsFile(std::span<const uint8_t> bytes) {
  const std::filesystem::path file = registry::SettingsFilePath();
  std::filesystem::create_directories(file.parent_path());
  WriteFile(file, bytes);

  // The values the player and its dialogs read, as the application names them.
  constexpr std::string_view kVolume = "\"SoundVolume\"", kStretch = "\"StretchPicture\"";
  uint32_t volume = 100, stretchValue = 1, balance = 50;
  ReadSetting(volume, kVolume);
  ReadSetting(stretchValue, kStretch);
  ReadSetting(balance, "\"SoundBalance\"");
  DisplaySettings settings;
  for (int s = 0; s < 3; ++s) {
    ScreenEntry screen;
    screen.hasAdapter = s != 1;
    screen.modes = {{640, 480, 22}, {800, 600, 21}};
    settings.screens.push_back(screen);
  }
  LoadSettings(settings);
  const std::vector<StoredScreenChoice> choices = ReadStoredScreenChoices(4);
  RunDisablesHardware(choices, true);

  const std::string key(kSettingsKeyPath);
  const std::string screen = key + ScreenKeyName(0);
  const std::string stretch = SettingsValue(key, kStretch);
  const std::string adapter = SettingsValue(screen, kAdapterIdValue);
  WriteSetting(kVolume, volume + 1);
  uint32_t again = 0;
  ReadSetting(again, kVolume);
  Check(again == volume + 1);
  Check(SettingsValue(key, kStretch) == stretch);
  Check(SettingsValue(screen, kAdapterIdValue) == adapter);
  // What was written is clean: written again unchanged, it is the same file.
  auto read = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string written = read();
  WriteSetting(kVolume, volume + 1);
  Check(read() == written);
}

}  // namespace vellumine::fuzz
