// X-file meshes and the D3DX mesh calls: loading, cloning, normals, optimisation, bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <random>
#include <set>
#include <string>

#include "platform/d3dx9/d3dx9.h"

namespace vellumine::d3d9 {
namespace {

// A tent of two triangles over the edge (0,0,0)-(0,0,1), under a frame that moves it by
// (10, 0, 0); texture coordinates and a material per face.
const char kTentX[] = R"(xof 0303txt 0032
Material Red { 1.0;0.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
Material Blue { 0.0;0.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
Frame Root {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 10.0,0.0,0.0,1.0;; }
 Mesh Tent {
  4;
  0.0;0.0;0.0;,
  0.0;0.0;1.0;,
  -1.0;-1.0;0.0;,
  1.0;-1.0;0.0;;
  2;
  3;0,1,2;,
  3;1,0,3;;
  MeshMaterialList { 2; 2; 1, 0;; {Red} {Blue} }
  MeshTextureCoords { 4; 0.5;0.0;, 0.5;1.0;, 0.0;0.5;, 1.0;0.5;; }
 }
}
)";

struct MeshVertex {
  float x, y, z, nx, ny, nz, u, v;
};
static_assert(sizeof(MeshVertex) == 32);

ComPtr<ID3DXMesh> LoadTent() {
  ComPtr<ID3DXMesh> mesh;
  EXPECT_EQ(D3DXLoadMeshFromXInMemory(kTentX, sizeof(kTentX) - 1, D3DXMESH_SYSTEMMEM, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, mesh.Put()),
            D3D_OK);
  return mesh;
}

TEST(D3dxMesh, LoadsTheFileInDirect3DConventions) {
  ComPtr<ID3DXMesh> mesh = LoadTent();
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->GetNumVertices(), 4u);
  EXPECT_EQ(mesh->GetNumFaces(), 2u);
  EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_TEX1);
  ASSERT_EQ(mesh->GetNumBytesPerVertex(), 20u);
  float* v = nullptr;
  uint16_t* i = nullptr;
  DWORD* a = nullptr;
  ASSERT_EQ(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v)), D3D_OK);
  ASSERT_EQ(mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&i)), D3D_OK);
  ASSERT_EQ(mesh->LockAttributeBuffer(0, &a), D3D_OK);
  // Same vertices and faces as the file, moved by the frame, with v of the texture coordinates
  // as written (Direct3D's v runs down the picture like the file's). The loader may order
  // faces by material, so vertices are found by position.
  const float expected[4][5] = {{10, 0, 0, 0.5f, 0}, {10, 0, 1, 0.5f, 1}, {9, -1, 0, 0, 0.5f}, {11, -1, 0, 1, 0.5f}};
  int fileVertexOf[4] = {-1, -1, -1, -1};
  for (int k = 0; k < 4; ++k)
    for (int e = 0; e < 4; ++e)
      if (v[k * 5] == expected[e][0] && v[k * 5 + 1] == expected[e][1] && v[k * 5 + 2] == expected[e][2]) {
        fileVertexOf[k] = e;
        EXPECT_FLOAT_EQ(v[k * 5 + 3], expected[e][3]) << k;
        EXPECT_FLOAT_EQ(v[k * 5 + 4], expected[e][4]) << k;
      }
  for (int k = 0; k < 4; ++k) ASSERT_GE(fileVertexOf[k], 0) << k;
  std::set<std::vector<int>> faces;
  for (int f = 0; f < 2; ++f) {
    // rotate each face to start at its smallest file vertex: same winding, comparable
    std::vector<int> face = {fileVertexOf[i[f * 3]], fileVertexOf[i[f * 3 + 1]], fileVertexOf[i[f * 3 + 2]],
                             static_cast<int>(a[f])};
    std::rotate(face.begin(), std::min_element(face.begin(), face.begin() + 3), face.begin() + 3);
    faces.insert(face);
  }
  EXPECT_EQ(faces, (std::set<std::vector<int>>{{0, 1, 2, 1}, {0, 3, 1, 0}}));
}

TEST(D3dxMesh, CloneComputeNormalsAndBoundsFollowTheGetMeshSteps) {
  ComPtr<ID3DXMesh> loaded = LoadTent();
  ASSERT_TRUE(loaded);
  ComPtr<ID3DXMesh> mesh;
  ASSERT_EQ(loaded->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, nullptr, mesh.Put()),
            D3D_OK);
  ASSERT_EQ(mesh->GetNumBytesPerVertex(), 32u);
  MeshVertex* v = nullptr;
  ASSERT_EQ(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v)), D3D_OK);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(v[k].nx, 0);  // the clone's new component starts at zero
    if (v[k].x == 11) {
      EXPECT_FLOAT_EQ(v[k].u, 1);
    }
  }

  ASSERT_EQ(D3DXComputeNormals(mesh.Get(), nullptr), D3D_OK);
  // Face 0 (A=(0,0,0), B=(0,0,1), C=(-1,-1,0)): (B-A) x (C-A) = (0,0,1) x (-1,-1,0) = (1,-1,0),
  // unit (s, -s, 0) with s = 1/sqrt(2). Face 1 (B, A, D=(1,-1,0)): (A-B) x (D-B) =
  // (0,0,-1) x (1,-1,-1) = (-1,-1,0), unit (-s, -s, 0). Shared vertices A, B average to (0,-1,0).
  const float s = 1.0f / std::sqrt(2.0f);
  for (int k = 0; k < 4; ++k) {
    // by position: A and B (x = 10) share both faces, C (x = 9) and D (x = 11) one each
    const float expectedX = v[k].x == 10 ? 0 : v[k].x == 9 ? s : -s;
    const float expectedY = v[k].x == 10 ? -1 : -s;
    EXPECT_NEAR(v[k].nx, expectedX, 1e-6f) << k;
    EXPECT_NEAR(v[k].ny, expectedY, 1e-6f) << k;
    EXPECT_NEAR(v[k].nz, 0, 1e-6f) << k;
  }

  // Centre = mean of (10,0,0), (10,0,1), (9,-1,0), (11,-1,0) = (10, -0.5, 0.25); the farthest
  // are the last two, at sqrt(1 + 0.25 + 0.0625).
  D3DXVECTOR3 centre;
  float radius = 0;
  ASSERT_EQ(D3DXComputeBoundingSphere(reinterpret_cast<D3DXVECTOR3*>(&v[0].x), 4, 32, &centre, &radius), D3D_OK);
  EXPECT_FLOAT_EQ(centre.x, 10);
  EXPECT_FLOAT_EQ(centre.y, -0.5f);
  EXPECT_FLOAT_EQ(centre.z, 0.25f);
  EXPECT_FLOAT_EQ(radius, std::sqrt(1.3125f));
}

// Misses of a 32-entry LRU vertex cache over an index list, per triangle.
double CacheMissesPerTriangle(const std::vector<uint32_t>& indices) {
  std::list<uint32_t> cache;
  size_t misses = 0;
  for (uint32_t v : indices) {
    auto it = std::find(cache.begin(), cache.end(), v);
    if (it != cache.end()) {
      cache.erase(it);
    } else {
      ++misses;
      if (cache.size() == 32) cache.pop_back();
    }
    cache.push_front(v);
  }
  return static_cast<double>(misses) / (indices.size() / 3);
}

TEST(D3dxMesh, OptimizeSortsAttributesCompactsAndImprovesCacheUse) {
  // A 20 x 20 quad grid in shuffled face order, two attributes, one vertex no face uses.
  const int n = 20;
  const DWORD vertexCount = (n + 1) * (n + 1) + 1, faceCount = n * n * 2;
  ComPtr<ID3DXMesh> mesh;
  ASSERT_EQ(D3DXCreateMeshFVF(faceCount, vertexCount, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, nullptr, mesh.Put()), D3D_OK);
  float* positions = nullptr;
  uint16_t* indices = nullptr;
  DWORD* attributes = nullptr;
  mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&positions));
  mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&indices));
  mesh->LockAttributeBuffer(0, &attributes);
  for (DWORD k = 0; k < vertexCount; ++k) {
    positions[k * 3] = static_cast<float>(k % (n + 1));
    positions[k * 3 + 1] = static_cast<float>(k / (n + 1));
    positions[k * 3 + 2] = k + 1 == vertexCount ? 99.0f : 0.0f;
  }
  std::vector<std::array<uint16_t, 3>> faces;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
      faces.push_back({a, c, b});
      faces.push_back({b, c, d});
    }
  std::mt19937 random(7);
  std::shuffle(faces.begin(), faces.end(), random);
  std::vector<uint32_t> before;
  std::multiset<std::string> trianglesBefore;
  auto key = [&](uint32_t attribute, const float* p, const uint16_t* tri) {
    std::string k = std::to_string(attribute);
    for (int c = 0; c < 3; ++c) {
      k += '|';
      k += std::to_string(p[tri[c] * 3]);
      k += ',';
      k += std::to_string(p[tri[c] * 3 + 1]);
    }
    return k;
  };
  for (DWORD f = 0; f < faceCount; ++f) {
    std::copy(faces[f].begin(), faces[f].end(), indices + f * 3);
    attributes[f] = (faces[f][0] % 7 == 0) ? 0 : 1;
    before.insert(before.end(), faces[f].begin(), faces[f].end());
    trianglesBefore.insert(key(attributes[f], positions, indices + f * 3));
  }

  std::vector<DWORD> faceRemap(faceCount);
  ComPtr<ID3DXBuffer> vertexRemap;
  ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, nullptr,
                                  nullptr, faceRemap.data(), vertexRemap.Put()),
            D3D_OK);
  EXPECT_EQ(mesh->GetNumVertices(), vertexCount - 1);  // the unused vertex is gone
  EXPECT_EQ(mesh->GetNumFaces(), faceCount);
  ASSERT_TRUE(vertexRemap);
  EXPECT_EQ(vertexRemap->GetBufferSize(), (vertexCount - 1) * sizeof(DWORD));
  mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&positions));
  mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&indices));
  mesh->LockAttributeBuffer(0, &attributes);
  std::vector<uint32_t> after(indices, indices + faceCount * 3);
  std::multiset<std::string> trianglesAfter;
  for (DWORD f = 0; f < faceCount; ++f) {
    if (f > 0) {
      EXPECT_LE(attributes[f - 1], attributes[f]) << f;
    }
    trianglesAfter.insert(key(attributes[f], positions, indices + f * 3));
  }
  EXPECT_EQ(trianglesAfter, trianglesBefore);  // same triangles, same winding, same attributes
  // Vertices are numbered by first use.
  uint32_t next = 0;
  for (uint32_t v : after) {
    EXPECT_LE(v, next);
    if (v == next) ++next;
  }
  const double missesBefore = CacheMissesPerTriangle(before), missesAfter = CacheMissesPerTriangle(after);
  // Shuffled faces miss almost every vertex (about 2.5 per triangle); a cache-aware order of
  // a grid stays under one miss per triangle.
  EXPECT_GT(missesBefore, 2.0);
  EXPECT_LT(missesAfter, 1.0);
}

TEST(D3dxMesh, BadFilesGiveNoMesh) {
  std::string binaryHeader = "xof 0303bin 0032";
  binaryHeader += std::string(40, '\xFF');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not an x file", "solid cube\nfacet normal 0 0 1\n"},
      {"header only", "xof 0303txt 0032\n"},
      {"cut inside a mesh", std::string(kTentX, sizeof(kTentX) / 2)},
      {"face index out of range", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }\n"},
      {"binary garbage", binaryHeader},
      {"no triangles", "xof 0303txt 0032\nMesh { 2; 0;0;0;, 1;0;0;; 0;; }\n"},
  };
  for (const auto& c : cases) {
    ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(1);
    EXPECT_NE(D3DXLoadMeshFromXInMemory(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), D3DXMESH_SYSTEMMEM,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, &mesh),
              D3D_OK)
        << c.name;
    EXPECT_EQ(mesh, nullptr) << c.name;
  }
  ID3DXMesh* mesh = nullptr;
  EXPECT_EQ(D3DXCreateMeshFVF(1, 70000, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, nullptr, &mesh), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateMeshFVF(1, 70000, D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, D3DFVF_XYZ, nullptr, &mesh), D3D_OK);
  mesh->Release();
}

}  // namespace
}  // namespace vellumine::d3d9
