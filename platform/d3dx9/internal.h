// Pieces shared by the D3DX layer's files: reference counting, logging, format mapping.
#pragma once

#include <cstdio>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/image.h"

namespace vellumine::d3dx {

template <class Interface>
class RefCounted : public Interface {
 public:
  d3d9::UINT AddRef() override { return ++references_; }
  d3d9::UINT Release() override {
    const d3d9::UINT left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  d3d9::UINT references_ = 1;
};

// One line on stderr: what could not be made and why.
inline void LogFailure(const std::string& what) {
  std::fprintf(stderr, "vellumine: %s\n", what.c_str());
}

d3d9::D3DFORMAT ToD3dFormat(PixelFormat format);
PixelFormat FromD3dFormat(d3d9::D3DFORMAT format);

}  // namespace vellumine::d3dx
