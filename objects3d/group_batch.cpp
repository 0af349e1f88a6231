#include "objects3d/group_batch.h"

#include <algorithm>
#include <cmath>

#include "objects3d/leaf_array.h"

namespace vellumine {

GroupDrawing MeshGroupDrawing = GroupDrawing::Batched;

namespace {

// Objects of one fill: what a dynamic buffer takes at once (2 MB of vertices).
constexpr size_t kFillVertices = size_t(1) << 16;

// How far the rasterizer's snapped position of a vertex may lie from ours, in pixels: its
// sub-pixel grid, our doubles against its floats, and room to spare.
constexpr double kSnap = 1.0 / 128;

// Row-vector world × view, term by term as the device forms it before it uploads the matrix
// (compiled as the device is, so that any contraction the compiler makes is the same).
D3DMATRIX DeviceWorldView(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// The normal matrix the device derives from world × view: the cofactors of its 3 × 3 over the
// determinant, n[i][j] taking normal component i into component j.
void DeviceNormalMatrix(const D3DMATRIX& wv, float n[3][3]) {
  const auto& m = wv.m;
  const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1], c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2],
              c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  const float inv = det != 0 ? 1.0f / det : 0.0f;
  const float cof[3][3] = {
      {c00, c01, c02},
      {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
       m[0][1] * m[2][0] - m[0][0] * m[2][1]},
      {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
       m[0][0] * m[1][1] - m[0][1] * m[1][0]},
  };
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) n[i][j] = cof[i][j] * inv;
}

// The vertex stage's camera-space position: each component the sum of the products in
// order x, y, z, then the translation, rounded after every step, as the GL driver evaluates
// `matrix * vec4(position, 1.0)`. The products go through volatile floats so that no compiler
// fuses them into a multiply-add, which the driver never does.
inline void CameraPosition(const D3DMATRIX& m, const MeshVertex& v, float out[3]) {
  for (int c = 0; c < 3; ++c) {
    const volatile float px = m.m[0][c] * v.x, py = m.m[1][c] * v.y, pz = m.m[2][c] * v.z;
    float s = px + py;
    s = s + pz;
    out[c] = s + m.m[3][c];
  }
}

inline void CameraNormal(const float n[3][3], const MeshVertex& v, float out[3]) {
  for (int c = 0; c < 3; ++c) {
    const volatile float px = n[0][c] * v.nx, py = n[1][c] * v.ny, pz = n[2][c] * v.nz;
    float s = px + py;
    out[c] = s + pz;
  }
}

bool IsIdentity3x3(const D3DMATRIX& m) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (m.m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
  return true;
}

}  // namespace

void DrawGroupChildBothFaces(IDirect3DDevice9* d, DS_MeshGroup& mesh, size_t child) {
  D3DXMATRIX world;
  D3DXMatrixMultiply(&world, &mesh.children[child]->world, &Camera2D.pictureTransform);
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  mesh.DrawIndexedPrimitives(d);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  mesh.DrawIndexedPrimitives(d);
}

bool MeshGroupBatch::ReadSource(DS_MeshGroup& mesh) {
  if (mesh.vertexBuffer.Get() == sourceVertices_ && mesh.indexBuffer.Get() == sourceIndices_ &&
      mesh.vertexCount == sourceVertexCount_ && mesh.indexedPrimitiveCount == sourcePrimitiveCount_)
    return sourceUsable_;
  sourceVertices_ = mesh.vertexBuffer.Get();
  sourceIndices_ = mesh.indexBuffer.Get();
  sourceVertexCount_ = mesh.vertexCount;
  sourcePrimitiveCount_ = mesh.indexedPrimitiveCount;
  sourceUsable_ = false;
  vertices_.clear();
  triangles_.clear();
  if (!sourceVertices_ || !sourceIndices_ || mesh.vertexCount <= 0 || mesh.indexedPrimitiveCount <= 0) return false;
  const size_t vertexCount = size_t(mesh.vertexCount), indexCount = size_t(mesh.indexedPrimitiveCount) * 3;
  D3DVERTEXBUFFER_DESC vd{};
  D3DINDEXBUFFER_DESC id{};
  if (FAILED(sourceVertices_->GetDesc(&vd)) || FAILED(sourceIndices_->GetDesc(&id))) return false;
  const size_t indexBytes = id.Format == D3DFMT_INDEX32 ? 4 : 2;
  if (vd.Size < vertexCount * sizeof(MeshVertex) || id.Size < indexCount * indexBytes) return false;
  void* data = nullptr;
  if (FAILED(sourceVertices_->Lock(0, UINT(vertexCount * sizeof(MeshVertex)), &data, D3DLOCK_READONLY))) return false;
  vertices_.assign(static_cast<const MeshVertex*>(data), static_cast<const MeshVertex*>(data) + vertexCount);
  sourceVertices_->Unlock();
  if (FAILED(sourceIndices_->Lock(0, UINT(indexCount * indexBytes), &data, D3DLOCK_READONLY))) return false;
  triangles_.resize(indexCount);
  for (size_t i = 0; i < indexCount; ++i)
    triangles_[i] = indexBytes == 4 ? static_cast<const uint32_t*>(data)[i] : static_cast<const uint16_t*>(data)[i];
  sourceIndices_->Unlock();
  // An index past the vertices the draw names is left to the per-object drawing.
  sourceUsable_ = std::all_of(triangles_.begin(), triangles_.end(), [&](uint32_t i) { return i < vertexCount; });
  return sourceUsable_;
}

bool MeshGroupBatch::EnsureBuffers(IDirect3DDevice9* d, size_t vertices, size_t indices) {
  if (d != device_) {
    vertexBuffer_.Reset();
    indexBuffer_.Reset();
    vertexCapacity_ = indexCapacity_ = 0;
    device_ = d;
  }
  // Managed dynamic buffers: they survive a device reset, and every fill replaces them whole.
  if (vertices > vertexCapacity_) {
    vertexBuffer_.Reset();
    vertexCapacity_ = 0;
    if (FAILED(d->CreateVertexBuffer(UINT(vertices * sizeof(MeshVertex)), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                     MeshVertex::kFVF, D3DPOOL_MANAGED, vertexBuffer_.Put(), nullptr)))
      return false;
    vertexCapacity_ = vertices;
  }
  if (indices > indexCapacity_) {
    indexBuffer_.Reset();
    indexCapacity_ = 0;
    if (FAILED(d->CreateIndexBuffer(UINT(indices * 4), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX32,
                                    D3DPOOL_MANAGED, indexBuffer_.Put(), nullptr)))
      return false;
    indexCapacity_ = indices;
  }
  return true;
}

bool MeshGroupBatch::Draw(IDirect3DDevice9* d, DS_MeshGroup& mesh) {
  figures = {};
  if (mesh.primitiveType != D3DPT_TRIANGLELIST || !ReadSource(mesh)) return false;
  const size_t vertexCount = vertices_.size(), indexCount = triangles_.size();
  if (vertexCount > kFillVertices) return false;

  D3DMATRIX view{}, projection{};
  DWORD lighting = FALSE;
  D3DVIEWPORT9 viewport{};
  d->GetTransform(D3DTS_VIEW, &view);
  d->GetTransform(D3DTS_PROJECTION, &projection);
  d->GetRenderState(D3DRS_LIGHTING, &lighting);
  d->GetViewport(&viewport);
  // Lights are turned into camera space by the view, which the batch replaces with the
  // identity: lit objects keep their colours only under a view that does not turn.
  if (lighting && !IsIdentity3x3(view)) return false;
  const double halfWidth = viewport.Width / 2.0, halfHeight = viewport.Height / 2.0;

  const size_t children = mesh.children.size();
  const size_t perFill = std::min(children, kFillVertices / vertexCount);
  if (!EnsureBuffers(d, perFill * vertexCount, perFill * indexCount)) return false;

  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  screen_.resize(vertexCount * 2);
  for (size_t begin = 0; begin < children; begin += perFill) {
    const size_t end = std::min(children, begin + perFill);
    void* vertexData = nullptr;
    void* indexData = nullptr;
    const bool vertexLocked = SUCCEEDED(vertexBuffer_->Lock(0, 0, &vertexData, D3DLOCK_DISCARD));
    const bool indexLocked = vertexLocked && SUCCEEDED(indexBuffer_->Lock(0, 0, &indexData, D3DLOCK_DISCARD));
    if (!indexLocked) {
      if (vertexLocked) vertexBuffer_->Unlock();
      if (begin == 0) return false;
      // The objects drawn so far stay; the rest go one by one.
      for (size_t child = begin; child < children; ++child) DrawGroupChildBothFaces(d, mesh, child);
      figures.perObjectObjects += children - begin;
      figures.drawCalls += 2 * (children - begin);
      break;
    }
    auto* outVertices = static_cast<MeshVertex*>(vertexData);
    auto* outIndices = static_cast<uint32_t*>(indexData);
    size_t usedVertices = 0, usedIndices = 0;
    runs_.clear();
    for (size_t child = begin; child < end; ++child) {
      D3DXMATRIX world;
      D3DXMatrixMultiply(&world, &mesh.children[child]->world, &Camera2D.pictureTransform);
      const D3DMATRIX worldView = DeviceWorldView(world, view);
      float normal[3][3];
      DeviceNormalMatrix(worldView, normal);
      // Only an affine world × view keeps w at 1, as the batch's positions have it.
      bool batched = worldView.m[0][3] == 0 && worldView.m[1][3] == 0 && worldView.m[2][3] == 0 &&
                     worldView.m[3][3] == 1;
      MeshVertex* out = outVertices + usedVertices;
      for (size_t i = 0; batched && i < vertexCount; ++i) {
        const MeshVertex& v = vertices_[i];
        float position[3], n[3];
        CameraPosition(worldView, v, position);
        CameraNormal(normal, v, n);
        out[i] = {position[0], position[1], position[2], n[0], n[1], n[2], v.u, v.v};
        // Screen position, rows downwards, for the facing only.
        const double x = double(projection.m[0][0]) * position[0] + double(projection.m[1][0]) * position[1] +
                         double(projection.m[2][0]) * position[2] + projection.m[3][0];
        const double y = double(projection.m[0][1]) * position[0] + double(projection.m[1][1]) * position[1] +
                         double(projection.m[2][1]) * position[2] + projection.m[3][1];
        const double w = double(projection.m[0][3]) * position[0] + double(projection.m[1][3]) * position[1] +
                         double(projection.m[2][3]) * position[2] + projection.m[3][3];
        if (!(w > 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w)) batched = false;
        screen_[i * 2] = x / w * halfWidth;
        screen_[i * 2 + 1] = -y / w * halfHeight;
      }
      kept_.clear();
      reversed_.clear();
      for (size_t t = 0; batched && t < indexCount; t += 3) {
        const uint32_t a = triangles_[t], b = triangles_[t + 1], c = triangles_[t + 2];
        const MeshVertex &pa = out[a], &pb = out[b], &pc = out[c];
        // The same camera position three times: no area whichever way it is drawn.
        if (pa.x == pb.x && pa.y == pb.y && pa.z == pb.z && pa.x == pc.x && pa.y == pc.y && pa.z == pc.z) continue;
        const double e1x = screen_[b * 2] - screen_[a * 2], e1y = screen_[b * 2 + 1] - screen_[a * 2 + 1];
        const double e2x = screen_[c * 2] - screen_[a * 2], e2y = screen_[c * 2 + 1] - screen_[a * 2 + 1];
        // Clockwise on screen (rows downwards) is what the counter-clockwise cull keeps.
        const double area = e1x * e2y - e2x * e1y;
        const double reach = std::max({std::fabs(screen_[a * 2]), std::fabs(screen_[a * 2 + 1]),
                                       std::fabs(screen_[b * 2]), std::fabs(screen_[b * 2 + 1]),
                                       std::fabs(screen_[c * 2]), std::fabs(screen_[c * 2 + 1])}) +
                             std::max(halfWidth, halfHeight);
        const double snap = kSnap + reach * 1e-6;
        const double doubt =
            2 * snap * (std::fabs(e1x) + std::fabs(e1y) + std::fabs(e2x) + std::fabs(e2y)) + 8 * snap * snap;
        const uint32_t base = uint32_t(usedVertices);
        if (area > doubt) {
          kept_.insert(kept_.end(), {base + a, base + b, base + c});
        } else if (area < -doubt) {
          reversed_.insert(reversed_.end(), {base + a, base + b, base + c});
        } else {
          batched = false;  // too close to edge-on to know which cull keeps it
        }
      }
      if (!batched) {
        runs_.push_back({false, child, 0});
        continue;
      }
      usedVertices += vertexCount;
      const size_t first = usedIndices;
      std::copy(kept_.begin(), kept_.end(), outIndices + usedIndices);
      usedIndices += kept_.size();
      std::copy(reversed_.begin(), reversed_.end(), outIndices + usedIndices);
      usedIndices += reversed_.size();
      if (!runs_.empty() && runs_.back().batched)
        runs_.back().count += usedIndices - first;
      else
        runs_.push_back({true, first, usedIndices - first});
    }
    vertexBuffer_->Unlock();
    indexBuffer_->Unlock();

    bool batchBound = false;
    for (const Run& run : runs_) {
      if (run.batched) {
        if (run.count == 0) continue;
        ++figures.drawCalls;
        if (!batchBound) {
          d->SetTransform(D3DTS_WORLD, &identity);
          d->SetTransform(D3DTS_VIEW, &identity);
          d->SetStreamSource(0, vertexBuffer_.Get(), 0, sizeof(MeshVertex));
          d->SetIndices(indexBuffer_.Get());
          d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
          batchBound = true;
        }
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(usedVertices), UINT(run.first), UINT(run.count / 3));
      } else {
        if (batchBound) {
          d->SetTransform(D3DTS_VIEW, &view);
          mesh.BindIndexedStream(d);
          batchBound = false;
        }
        DrawGroupChildBothFaces(d, mesh, run.first);
        figures.drawCalls += 2;
        ++figures.perObjectObjects;
      }
    }
    if (batchBound) {
      d->SetTransform(D3DTS_VIEW, &view);
      mesh.BindIndexedStream(d);
    }
  }
  figures.batchedObjects = children - figures.perObjectObjects;
  // The transforms as the per-object drawing leaves them: the last child's world.
  D3DXMATRIX world;
  D3DXMatrixMultiply(&world, &mesh.children.back()->world, &Camera2D.pictureTransform);
  d->SetTransform(D3DTS_WORLD, &world);
  return true;
}

}  // namespace vellumine
