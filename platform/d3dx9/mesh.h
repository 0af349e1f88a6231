// Meshes the D3DX way, kept in CPU memory (a system-memory mesh): the scene code copies the
// vertices and indices out into its own managed buffers. Vertex formats are FVFs made of
// XYZ, NORMAL, DIFFUSE, SPECULAR and up to eight 2D texture coordinate sets.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/math.h"

namespace vellumine::d3d9 {

class ID3DXBuffer;

constexpr DWORD D3DXMESH_32BIT = 0x001;
constexpr DWORD D3DXMESH_SYSTEMMEM = 0x110;
constexpr DWORD D3DXMESH_MANAGED = 0x220;

constexpr DWORD D3DXMESHOPT_COMPACT = 0x01000000;
constexpr DWORD D3DXMESHOPT_ATTRSORT = 0x02000000;
constexpr DWORD D3DXMESHOPT_VERTEXCACHE = 0x04000000;
constexpr DWORD D3DXMESHOPT_STRIPREORDER = 0x08000000;
constexpr DWORD D3DXMESHOPT_IGNOREVERTS = 0x10000000;

class ID3DXMesh : public IUnknown {
 public:
  virtual DWORD GetNumFaces() = 0;
  virtual DWORD GetNumVertices() = 0;
  virtual DWORD GetFVF() = 0;
  virtual DWORD GetNumBytesPerVertex() = 0;
  virtual DWORD GetOptions() = 0;
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // Indices are 16-bit unless the mesh was made with D3DXMESH_32BIT.
  virtual HRESULT LockVertexBuffer(DWORD flags, void** data) = 0;
  virtual HRESULT UnlockVertexBuffer() = 0;
  virtual HRESULT LockIndexBuffer(DWORD flags, void** data) = 0;
  virtual HRESULT UnlockIndexBuffer() = 0;
  virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
  virtual HRESULT UnlockAttributeBuffer() = 0;
  // Components missing from the source read as zero in the clone.
  virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) = 0;
  // Three neighbours per face (0xFFFFFFFF for none): faces sharing an edge by vertex index.
  virtual HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) = 0;
  // COMPACT drops unused vertices and degenerate faces, ATTRSORT groups faces by attribute
  // (stable), VERTEXCACHE reorders the faces of each group for a 32-entry vertex cache and
  // numbers vertices by first use. Adjacency input is not needed; outputs may be null.
  virtual HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut,
                                  DWORD* faceRemap, ID3DXBuffer** vertexRemap) = 0;
};

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                          IDirect3DDevice9* device, ID3DXMesh** mesh);
// Materials and effect instances are not read (the scene's textures come from its links);
// their outputs are set to null / 0. The vertex format is XYZ plus NORMAL, DIFFUSE and TEX1
// where the file has them.
HRESULT D3DXLoadMeshFromXInMemory(const void* data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials,
                                  ID3DXBuffer** effectInstances, DWORD* numMaterials, ID3DXMesh** mesh);
HRESULT D3DXLoadMeshFromXW(const char16_t* path, DWORD options, IDirect3DDevice9* device,
                           ID3DXBuffer** adjacency, ID3DXBuffer** materials,
                           ID3DXBuffer** effectInstances, DWORD* numMaterials, ID3DXMesh** mesh);
// Each vertex normal is the normalised mean of the unit normals of the faces that use it
// (front faces are clockwise: n = (v1 - v0) x (v2 - v0)). Adjacency is not used.
HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD* adjacency);
// Centre = mean of the positions; radius = largest distance from it.
HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* firstPosition, DWORD numVertices, DWORD stride,
                                  D3DXVECTOR3* center, float* radius);

}  // namespace vellumine::d3d9
