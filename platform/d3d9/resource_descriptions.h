// What vertex buffers, index buffers, vertex declarations and shaders report about
// themselves, the same for every device: each device supplies its own storage class (with
// usage, pool and ByteSize()) or counted base, and these add the descriptions on top.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace vellumine::d3d9 {

template <class Storage>
class VertexBufferOf final : public Storage {
 public:
  DWORD fvf = 0;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* d) override {
    if (!d) return D3DERR_INVALIDCALL;
    *d = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, this->usage, this->pool, this->ByteSize(), fvf};
    return D3D_OK;
  }
};

template <class Storage>
class IndexBufferOf final : public Storage {
 public:
  D3DFORMAT format = D3DFMT_INDEX16;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* d) override {
    if (!d) return D3DERR_INVALIDCALL;
    *d = {format, D3DRTYPE_INDEXBUFFER, this->usage, this->pool, this->ByteSize()};
    return D3D_OK;
  }
};

template <class Counted>
class DeclarationOf : public Counted {
 public:
  std::vector<D3DVERTEXELEMENT9> elements;  // with the end marker
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) override {
    if (!count) return D3DERR_INVALIDCALL;
    if (out) std::copy(elements.begin(), elements.end(), out);
    *count = UINT(elements.size());
    return D3D_OK;
  }
};

template <class Counted>
class ShaderOf : public Counted {
 public:
  ShaderCode code;
  const ShaderCode& GetCode() override { return code; }
};

}  // namespace vellumine::d3d9
