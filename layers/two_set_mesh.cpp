/*
 * Gives meshes with two texture sets their vertex buffer: CreateStrip allocates four vertices for
 * two triangles, LockVertices hands out write access, and UnlockVertices has to follow before
 * drawing.
 */
#include "layers/two_set_mesh.h"

// As every mesh of the scene: a write-only managed buffer, locked whole.
template <>
void DS_SimpleMesh<TwoSetVertex3D>::CreateVertexBuffer(int n) {
  vertexBuffer.Reset();
  vertexCount = n;
  if (CurrentDevice && n > 0)
    CurrentDevice->CreateVertexBuffer(UINT(n * sizeof(TwoSetVertex3D)), D3DUSAGE_WRITEONLY, TwoSetVertex3D::kFVF,
                                      D3DPOOL_MANAGED, vertexBuffer.Put());
}

template <>
TwoSetVertex3D* DS_SimpleMesh<TwoSetVertex3D>::LockVertices() {
  void* data = nullptr;
  if (!vertexBuffer || FAILED(vertexBuffer->Lock(0, 0, &data, 0))) return nullptr;
  lockedVertices = static_cast<TwoSetVertex3D*>(data);
  return lockedVertices;
}

template <>
void DS_SimpleMesh<TwoSetVertex3D>::UnlockVertices() {
  // LockVertices sets lockedVertices only after a successful lock, so a call without one does
  // nothing.
  if (lockedVertices) vertexBuffer->Unlock();
  lockedVertices = nullptr;
}

template <>
void DS_SimpleMesh<TwoSetVertex3D>::CreateStrip() {
  CreateVertexBuffer(4);
  primitiveType = D3DPT_TRIANGLESTRIP;
  primitiveCount = 2;
}
