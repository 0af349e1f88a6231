// A mesh group drawn in a few draw calls instead of two per object. The group's vertices are
// transformed on the CPU, in exactly the arithmetic the device's vertex stage uses, into one
// dynamic buffer drawn with identity world and view; each object's triangles are ordered by
// the way they face on screen (those the counter-clockwise cull keeps, then those the clockwise
// cull keeps), so the frame is the same, pixel for pixel, as drawing each object twice with
// the two cull modes. An object with a triangle too close to edge-on to tell which way the
// rasterizer will take it is drawn the per-object way, in its place in the order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "objects/geometry.h"

class DS_MeshGroup;

namespace vellumine {

// How DrawMeshGroup draws: batched, or one object at a time (the reference the batch is
// compared with).
enum class GroupDrawing { Batched, PerObject };
extern GroupDrawing MeshGroupDrawing;

// What the last batched draw of a group did, for benches and tests.
struct GroupBatchFigures {
  size_t batchedObjects = 0;
  size_t perObjectObjects = 0;  // drawn the per-object way inside the batch
  size_t drawCalls = 0;
};

// One child of the group drawn the per-object way: its world, cull counter-clockwise, then
// clockwise, with the group's own buffers (already bound) and the transforms of Camera2D.
void DrawGroupChildBothFaces(IDirect3DDevice9* d, DS_MeshGroup& mesh, size_t child);

class MeshGroupBatch {
 public:
  // Draws every child of `mesh` with the states already set (blending, stages, texture, the
  // mesh's format, its buffers bound) and leaves the transforms, stream and indices as the
  // per-object drawing leaves them. False when the group cannot be batched (not a triangle
  // list, unreadable buffers, indices outside the vertices, lighting under a turned view);
  // nothing is drawn then.
  bool Draw(IDirect3DDevice9* d, DS_MeshGroup& mesh);

  GroupBatchFigures figures;

 private:
  // The mesh's vertices and triangles copied once from its buffers.
  bool ReadSource(DS_MeshGroup& mesh);
  bool EnsureBuffers(IDirect3DDevice9* d, size_t vertices, size_t indices);

  IDirect3DVertexBuffer9* sourceVertices_ = nullptr;  // identity only: the buffers read
  IDirect3DIndexBuffer9* sourceIndices_ = nullptr;
  int sourceVertexCount_ = -1, sourcePrimitiveCount_ = -1;
  bool sourceUsable_ = false;
  std::vector<MeshVertex> vertices_;
  std::vector<uint32_t> triangles_;  // three indices a triangle

  IDirect3DDevice9* device_ = nullptr;  // identity only: the device the buffers belong to
  ComPtr<IDirect3DVertexBuffer9> vertexBuffer_;
  ComPtr<IDirect3DIndexBuffer9> indexBuffer_;
  size_t vertexCapacity_ = 0, indexCapacity_ = 0;

  // Per draw: screen positions of one object's vertices and its triangles by facing.
  std::vector<double> screen_;
  std::vector<uint32_t> kept_, reversed_;
  struct Run {
    bool batched;
    size_t first;  // first index (batched) or child number (per object)
    size_t count;  // indices (batched)
  };
  std::vector<Run> runs_;
};

}  // namespace vellumine
