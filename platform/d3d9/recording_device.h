// A device that draws nothing and remembers every call made on it, for tests of scene code
// that must make particular calls. States are kept as on a real device (Get* returns what was
// set, Reset restores the defaults), resources are real CPU memory (Lock and LockRect work),
// and each created object gets a readable name ("texture#3", "vertexbuffer#1", ...) that
// appears in the recorded arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace vellumine::d3d9 {

struct RecordedCall {
  std::string name;               // the method, e.g. "SetRenderState"
  std::vector<std::string> args;  // each argument as text: enum names, numbers, object names
  std::string Text() const;       // "SetRenderState(D3DRS_ZENABLE, 0)"
};

class RecordingDevice : public IDirect3DDevice9 {
 public:
  virtual const std::vector<RecordedCall>& Calls() const = 0;
  virtual std::vector<RecordedCall> CallsNamed(std::string_view name) const = 0;
  // Every call as Text(), in order.
  virtual std::vector<std::string> Texts() const = 0;
  virtual size_t Count(std::string_view name) const = 0;
  virtual void ClearCalls() = 0;
  // The name a created or fetched object carries in the record ("null" for null).
  virtual std::string NameOf(const void* object) const = 0;
  // What TestCooperativeLevel returns from now on (D3D_OK by default).
  virtual void SetCooperativeLevel(HRESULT result) = 0;
  // Objects created and not yet destroyed, and those of them in the default pool.
  virtual size_t LiveObjects() const = 0;
  virtual size_t LiveDefaultPoolObjects() const = 0;
};

// Back buffer of width x height (A8R8G8B8) with an automatic D16 depth surface.
RecordingDevice* CreateRecordingDevice(UINT width = 640, UINT height = 480);

// Readable names of the layer's values, shared with logs.
std::string RenderStateName(DWORD state);
std::string TextureStageStateName(DWORD type);
std::string SamplerStateName(DWORD type);
std::string TransformName(DWORD state);
std::string FormatName(DWORD format);
std::string PrimitiveTypeName(DWORD type);
std::string FvfText(DWORD fvf);  // "D3DFVF_XYZ|D3DFVF_TEX1"

}  // namespace vellumine::d3d9
