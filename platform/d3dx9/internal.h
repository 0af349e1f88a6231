// Pieces shared by the D3DX layer's files: reference counting, logging, format mapping.
#pragma once

#include <cstdio>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/image.h"
#include "platform/d3dx9/picture.h"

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
// Library messages may hold line breaks or whole file excerpts: keep one short line.
inline void LogFailure(const std::string& what) {
  static const std::string kPicture = "picture ";
  std::string named = what;
  const bool aboutThePicture = what.rfind("picture not loaded", 0) == 0 || what.rfind("picture information", 0) == 0;
  if (const std::string* subject = PictureSubject::Current(); subject && aboutThePicture)
    named = kPicture + *subject + " " + what.substr(kPicture.size());
  std::string line = named.substr(0, 300);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  std::fprintf(stderr, "vellumine: %s\n", line.c_str());
}

d3d9::D3DFORMAT ToD3dFormat(PixelFormat format);
PixelFormat FromD3dFormat(d3d9::D3DFORMAT format);

}  // namespace vellumine::d3dx
