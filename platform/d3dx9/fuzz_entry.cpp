/*
 * Runs arbitrary bytes through the picture, DDS and X file readers and aborts when input they
 * accepted breaks a guarantee. Refused input is a normal outcome and returns quietly. Accepted
 * data is checked for consistent sizes, then compared with a header prediction, written and
 * reread, or put through mesh processing. The functions keep no state of their own between calls.
 */
#include "platform/d3dx9/fuzz_entry.h"

#include <cmath>
#include <cstdlib>

#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/dds.h"
#include "platform/d3dx9/picture.h"
#include "platform/d3dx9/xfile.h"

namespace vellumine::d3dx {

namespace {

// A broken invariant is a finding: stop loudly so the fuzzer keeps the input.
void Require(bool condition) {
  // Unlike assert, this still fires in builds that define NDEBUG.
  if (!condition) std::abort();
}

}  // namespace

int VellumineFuzzPicture(const uint8_t* data, size_t size) {
  Image image;
  PictureInfo info;
  PictureInfo predicted;
  // The prediction may fail where decoding succeeds, and a promise is not held against bytes that
  // then fail to decode. Only when both succeed must they agree.
  const bool promised = PredictDecodedInfo(data, size, predicted);
  if (DecodePicture(data, size, image, info, nullptr)) {
    Require(!image.Empty() && image.Width() == info.width && image.Height() == info.height);
    Require(image.levels[0].bytes.size() >= LevelBytes(image.format, info.width, info.height));
    // A texture made from the header's promise must fit what decoding gives.
    Require(!promised || (predicted.width == info.width && predicted.height == info.height &&
                          predicted.format == info.format && predicted.fileFormat == info.fileFormat));
  }
  return 0;
}

int VellumineFuzzDds(const uint8_t* data, size_t size) {
  Image image;
  if (!ReadDds(data, size, image, nullptr)) return 0;
  Image argb;
  // The result is ignored on purpose: signed formats such as V8U8 cannot convert and leave argb
  // empty, which the test before the filters catches.
  ConvertToA8R8G8B8(image, argb);
  // What we read, we write back and read again unchanged.
  const std::vector<uint8_t> file = WriteDds(image);
  Image again;
  Require(ReadDds(file.data(), file.size(), again, nullptr));
  Require(again.format == image.format && again.levels.size() == image.levels.size());
  // The level counts were compared just above, so the same index is valid in both images.
  for (size_t i = 0; i < image.levels.size(); ++i) Require(again.levels[i].bytes == image.levels[i].bytes);
  // The size cap bounds the filtering work for one input. Adding 1 keeps the target sizes above
  // zero: 1024x1024 becomes 513x342, and 1x1 stays 1x1.
  if (!argb.Empty() && argb.Width() <= 1024 && argb.Height() <= 1024) {
    ResampleA8R8G8B8(argb.levels[0], argb.Width() / 2 + 1, argb.Height() / 3 + 1);
    HalveA8R8G8B8(argb.levels[0]);
  }
  return 0;
}

int VellumineFuzzXFile(const uint8_t* data, size_t size) {
  using namespace vellumine::d3d9;
  // What the reader gives is whole: every array one entry per vertex or face, every index in
  // range, every coordinate finite.
  MeshData read;
  if (LoadXFile(data, size, read, nullptr)) {
    const size_t vertices = read.VertexCount(), faces = read.FaceCount();
    Require(vertices > 0 && faces > 0 && read.positions.size() == vertices * 3 && read.indices.size() == faces * 3);
    Require(read.attributes.size() == faces && (read.normals.empty() || read.normals.size() == vertices * 3));
    Require((read.texcoords.empty() || read.texcoords.size() == vertices * 2) &&
            (read.colours.empty() || read.colours.size() == vertices));
    for (uint32_t index : read.indices) Require(index < vertices);
    for (float v : read.positions) Require(std::isfinite(v));
  }
  // The steps the resource manager takes for a mesh.
  ComPtr<ID3DXMesh> loaded, mesh;
  if (FAILED(D3DXLoadMeshFromXInMemory(data, static_cast<DWORD>(size), D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, loaded.Put())))
    return 0;
  // The clone gains room for the normals computed next. Its vertex is 12 bytes of position, 12 of
  // normal and 8 of texture coordinates, which makes the stride of 32 used for the bounding
  // sphere.
  Require(SUCCEEDED(loaded->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, nullptr, mesh.Put())));
  Require(SUCCEEDED(D3DXComputeNormals(mesh.Get(), nullptr)));
  Require(SUCCEEDED(mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, nullptr,
                                          nullptr, nullptr, nullptr)));
  void* vertices = nullptr;
  // The clone was made without D3DXMESH_32BIT, so its indices are 16 bits wide.
  uint16_t* indices = nullptr;
  mesh->LockVertexBuffer(0, &vertices);
  mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&indices));
  // This runs after the optimisation, which may reorder faces and drop vertices, so it tests the
  // rewritten indices against the new vertex count.
  for (DWORD i = 0; i < mesh->GetNumFaces() * 3; ++i) Require(indices[i] < mesh->GetNumVertices());
  D3DXVECTOR3 centre;
  float radius = 0;
  if (mesh->GetNumVertices() > 0)
    Require(SUCCEEDED(D3DXComputeBoundingSphere(static_cast<D3DXVECTOR3*>(vertices), mesh->GetNumVertices(), 32,
                                                &centre, &radius)));
  return 0;
}

}  // namespace vellumine::d3dx
