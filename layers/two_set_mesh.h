// Meshes of position plus two texture sets, which the lake and the glass ball draw: the
// vertex type and its mesh operations.
#pragma once

#include "objects/geometry.h"

struct TwoSetVertex3D {
  float x, y, z;
  float u0, v0;
  float u1, v1;
  static constexpr DWORD kFVF = 0x202;  // XYZ | TEX2
};
static_assert(sizeof(TwoSetVertex3D) == 28);

template <>
void DS_SimpleMesh<TwoSetVertex3D>::CreateVertexBuffer(int n);
template <>
TwoSetVertex3D* DS_SimpleMesh<TwoSetVertex3D>::LockVertices();
template <>
void DS_SimpleMesh<TwoSetVertex3D>::UnlockVertices();
template <>
void DS_SimpleMesh<TwoSetVertex3D>::CreateStrip();
