// ID3DXMesh over CPU arrays, X-file loading into it, normals, optimisation and bounds.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>

#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/internal.h"
#include "platform/d3dx9/xfile.h"

namespace vellumine::d3dx {

using namespace vellumine::d3d9;

namespace {

// Marks an edge without a neighbour in the adjacency, and in OptimizeInplace a vertex that has no
// new number yet.
constexpr DWORD kNoFace = 0xFFFFFFFFu;

// Byte offsets of the components of an FVF (-1 when absent).
struct FvfLayout {
  // Stays false for an unsupported format; callers that take an FVF from outside test it before
  // using the stride.
  bool valid = false;
  uint32_t stride = 0;
  int position = -1, normal = -1, diffuse = -1, specular = -1;
  int texcoord[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

FvfLayout Layout(DWORD fvf) {
  FvfLayout l;
  const DWORD known = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
  // The known mask covers the texture count but not the per-set size bits, so formats with 1D, 3D
  // or 4D coordinates are refused. That is what lets each set below take a fixed 8 bytes.
  if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || (fvf & ~known) != 0) return l;
  const DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (texCount > 8) return l;
  uint32_t at = 0;
  // Components follow the fixed FVF order, each placed at the running offset. XYZ | NORMAL | TEX1
  // puts the normal at 12 and the texture coordinates at 24, with a stride of 32.
  l.position = 0, at += 12;
  if (fvf & D3DFVF_NORMAL) l.normal = static_cast<int>(at), at += 12;
  if (fvf & D3DFVF_DIFFUSE) l.diffuse = static_cast<int>(at), at += 4;
  if (fvf & D3DFVF_SPECULAR) l.specular = static_cast<int>(at), at += 4;
  for (DWORD t = 0; t < texCount; ++t) l.texcoord[t] = static_cast<int>(at), at += 8;
  l.stride = at;
  l.valid = true;
  return l;
}

// ---------------------------------------------------------------------------------------
// Vertex-cache face order (Forsyth's scoring, 32-entry cache)

constexpr int kCacheSize = 32;

// Rates how useful it is to draw a face with this vertex next; cachePosition is -1 when it is not
// cached. The early return for no remaining faces also keeps zero out of the negative power below.
float VertexScore(int cachePosition, uint32_t remaining) {
  if (remaining == 0) return -1.0f;
  float score = 0.0f;
  if (cachePosition >= 0) {
    if (cachePosition < 3) {
      score = 0.75f;  // the last triangle's vertices are all equally fresh
    } else {
      // Falls from 1.0 at position 3 to about 0.006 at position 31. Position 3 thus beats the 0.75
      // of the newest three, which discourages reusing the last edge again and again.
      const float scale = 1.0f / (kCacheSize - 3);
      score = std::pow(1.0f - static_cast<float>(cachePosition - 3) * scale, 1.5f);
    }
  }
  // Vertices with few faces left gain more (2.0 for one face, 1.0 for four), so isolated faces are
  // finished off instead of being left for later.
  return score + 2.0f * std::pow(static_cast<float>(remaining), -0.5f);
}

// Reorders the faces [begin, end) of `faces` (lists of three vertex indices).
void CacheOrder(std::vector<uint32_t>& order, size_t begin, size_t end, const std::vector<uint32_t>& indices,
                size_t vertexCount) {
  // Greedy: repeatedly emits the best-scoring face and updates the scores around the simulated
  // cache. Inside, faces are numbered from 0 relative to begin. order is read throughout and
  // rewritten only at the end, and the indices must already be below vertexCount.
  const size_t count = end - begin;
  if (count < 2) return;
  std::vector<uint32_t> remaining(vertexCount, 0);
  std::vector<std::vector<uint32_t>> facesOf(vertexCount);
  for (size_t i = begin; i < end; ++i)
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = indices[order[i] * 3 + k];
      // Counted per corner, so a face that uses a vertex twice adds two here and takes two off
      // when emitted.
      ++remaining[v];
      facesOf[v].push_back(static_cast<uint32_t>(i - begin));
    }
  std::vector<int> cachePosition(vertexCount, -1);
  std::vector<float> vertexScore(vertexCount, 0.0f);
  for (size_t v = 0; v < vertexCount; ++v) vertexScore[v] = VertexScore(-1, remaining[v]);
  std::vector<float> faceScore(count, 0.0f);
  std::vector<bool> emitted(count, false);
  auto scoreFace = [&](uint32_t f) {
    float s = 0;
    for (int k = 0; k < 3; ++k) s += vertexScore[indices[order[begin + f] * 3 + k]];
    return s;
  };
  for (uint32_t f = 0; f < count; ++f) faceScore[f] = scoreFace(f);

  std::vector<uint32_t> result;
  result.reserve(count);
  std::vector<uint32_t> cache;
  size_t scanCursor = 0;
  int64_t best = -1;
  while (result.size() < count) {
    // True on the first pass and whenever no unemitted face touches a cached vertex. An unemitted
    // face has a positive score, so the scan finds one while the loop runs.
    if (best < 0) {  // nothing in the cache helps: take the best face left
      float bestScore = -1e30f;
      for (size_t f = scanCursor; f < count; ++f)
        if (!emitted[f] && faceScore[f] > bestScore) bestScore = faceScore[f], best = static_cast<int64_t>(f);
      while (scanCursor < count && emitted[scanCursor]) ++scanCursor;
    }
    const uint32_t face = static_cast<uint32_t>(best);
    emitted[face] = true;
    result.push_back(order[begin + face]);
    // Models a least-recently-used cache: the new face's vertices go to the front, the older ones
    // follow in their previous order, and duplicates are skipped. The list can briefly hold 35
    // entries.
    std::vector<uint32_t> newCache;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = indices[order[begin + face] * 3 + k];
      --remaining[v];
      if (std::find(newCache.begin(), newCache.end(), v) == newCache.end()) newCache.push_back(v);
    }
    for (uint32_t v : cache)
      if (std::find(newCache.begin(), newCache.end(), v) == newCache.end()) newCache.push_back(v);
    for (size_t i = kCacheSize; i < newCache.size(); ++i) cachePosition[newCache[i]] = -1;
    // Vertices pushed past the end lose their cache bonus; they must be rescored before resize
    // drops them from the list.
    if (newCache.size() > kCacheSize) {
      for (size_t i = kCacheSize; i < newCache.size(); ++i) vertexScore[newCache[i]] = VertexScore(-1, remaining[newCache[i]]);
      newCache.resize(kCacheSize);
    }
    cache = std::move(newCache);
    best = -1;
    float bestScore = -1e30f;
    // Vertices shift position with each emitted face, so the whole cache is rescored before faces
    // are compared.
    for (size_t i = 0; i < cache.size(); ++i) {
      cachePosition[cache[i]] = static_cast<int>(i);
      vertexScore[cache[i]] = VertexScore(static_cast<int>(i), remaining[cache[i]]);
    }
    // Looks just at faces that touch the cache, which keeps a step cheap compared with scanning
    // the whole group. If none is left, best stays -1 and the next pass does the full scan.
    for (uint32_t v : cache)
      for (uint32_t f : facesOf[v]) {
        if (emitted[f]) continue;
        faceScore[f] = scoreFace(f);
        if (faceScore[f] > bestScore) bestScore = faceScore[f], best = f;
      }
  }
  std::copy(result.begin(), result.end(), order.begin() + static_cast<std::ptrdiff_t>(begin));
}

// ---------------------------------------------------------------------------------------
// The mesh object

class Mesh final : public RefCounted<ID3DXMesh> {
 public:
  // Arrays start zeroed, so components that are not filled in read as zero and faces refer to
  // vertex 0 until indices are set. indices_ is sized through IndexBytes(), which reads options_;
  // options_ must therefore stay declared before it.
  Mesh(DWORD options, DWORD fvf, const FvfLayout& layout, IDirect3DDevice9* device, size_t faces, size_t vertices)
      : options_(options), fvf_(fvf), layout_(layout), device_(device),
        vertices_(vertices * layout.stride, 0), indices_(faces * 3 * IndexBytes(), 0), attributes_(faces, 0) {}

  DWORD GetNumFaces() override { return static_cast<DWORD>(attributes_.size()); }
  // Derived from the array size, so the count follows when OptimizeInplace drops vertices. A valid
  // layout has a stride of at least 12.
  DWORD GetNumVertices() override { return static_cast<DWORD>(vertices_.size() / layout_.stride); }
  DWORD GetFVF() override { return fvf_; }
  DWORD GetNumBytesPerVertex() override { return layout_.stride; }
  DWORD GetOptions() override { return options_; }
  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (device == nullptr || !device_) return D3DERR_INVALIDCALL;
    *device = device_.Get();
    // The caller receives its own reference and must release it.
    device_->AddRef();
    return D3D_OK;
  }
  // Hands out a pointer straight into the array; flags are ignored and no lock is tracked. Vertex
  // and attribute pointers become stale after OptimizeInplace, which replaces those arrays.
  HRESULT LockVertexBuffer(DWORD, void** data) override { return Lock(vertices_.data(), data); }
  HRESULT UnlockVertexBuffer() override { return D3D_OK; }
  HRESULT LockIndexBuffer(DWORD, void** data) override { return Lock(indices_.data(), data); }
  HRESULT UnlockIndexBuffer() override { return D3D_OK; }
  HRESULT LockAttributeBuffer(DWORD, DWORD** data) override {
    if (data == nullptr) return D3DERR_INVALIDCALL;
    *data = attributes_.data();
    return D3D_OK;
  }
  HRESULT UnlockAttributeBuffer() override { return D3D_OK; }

  HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) override {
    if (clone == nullptr) return D3DERR_INVALIDCALL;
    *clone = nullptr;
    const FvfLayout layout = Layout(fvf);
    if (!layout.valid) return D3DERR_INVALIDCALL;
    // Checked against the clone's options: a 32-bit mesh may be cloned to 16-bit as long as its
    // vertex count fits.
    if (GetNumVertices() > 0xFFFF && !(options & D3DXMESH_32BIT)) return D3DERR_INVALIDCALL;
    // Without a device argument the clone shares this mesh's device.
    auto* out = new Mesh(options, fvf, layout, device ? device : device_.Get(), GetNumFaces(), GetNumVertices());
    const size_t n = GetNumVertices();
    for (size_t v = 0; v < n; ++v) {
      const uint8_t* s = vertices_.data() + v * layout_.stride;
      uint8_t* d = out->vertices_.data() + v * layout.stride;
      // Copies a component when both formats have it. The rest keeps the constructor's zeros, and
      // source components absent from the new format are dropped.
      auto copy = [&](int from, int to, size_t bytes) {
        if (from >= 0 && to >= 0) std::memcpy(d + to, s + from, bytes);
      };
      copy(layout_.position, layout.position, 12);
      copy(layout_.normal, layout.normal, 12);
      copy(layout_.diffuse, layout.diffuse, 4);
      copy(layout_.specular, layout.specular, 4);
      for (int t = 0; t < 8; ++t) copy(layout_.texcoord[t], layout.texcoord[t], 8);
    }
    // Goes index by index, since the two meshes may use different index widths.
    for (size_t i = 0; i < IndexCount(); ++i) out->SetIndex(i, Index(i));
    out->attributes_ = attributes_;
    *clone = out;
    return D3D_OK;
  }

  // epsilon has no effect: positions must compare equal to be joined. The output needs room for
  // three entries per face, and indices must be below the vertex count, which OptimizeInplace
  // checks before it calls this.
  HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) override {
    (void)epsilon;
    if (adjacency == nullptr) return D3DERR_INVALIDCALL;
    // Vertices at the same position count as one, so split seams still join.
    std::map<std::array<float, 3>, uint32_t> firstAt;
    std::vector<uint32_t> canonical(GetNumVertices());
    for (uint32_t v = 0; v < canonical.size(); ++v) {
      const float* p = Position(v);
      // emplace keeps an existing entry, so a vertex maps to the lowest-numbered one at its
      // position: if 2 and 7 coincide, both become 2.
      canonical[v] = firstAt.emplace(std::array<float, 3>{p[0], p[1], p[2]}, v).first->second;
    }
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> edgeFaces;
    const DWORD faces = GetNumFaces();
    for (DWORD f = 0; f < faces; ++f)
      for (int k = 0; k < 3; ++k) {
        // Edge k runs from corner k to the next, wrapping from 2 to 0. Sorting the ends gives both
        // directions one key, so 5-2 and 2-5 meet at (2, 5).
        uint32_t a = canonical[Index(f * 3 + k)], b = canonical[Index(f * 3 + (k + 1) % 3)];
        edgeFaces[{std::min(a, b), std::max(a, b)}].push_back(f);
      }
    for (DWORD f = 0; f < faces; ++f)
      for (int k = 0; k < 3; ++k) {
        uint32_t a = canonical[Index(f * 3 + k)], b = canonical[Index(f * 3 + (k + 1) % 3)];
        adjacency[f * 3 + k] = kNoFace;
        // Faces were added in ascending order, so when more than two share an edge the
        // lowest-numbered other face is chosen.
        for (uint32_t other : edgeFaces[{std::min(a, b), std::max(a, b)}])
          if (other != f) {
            adjacency[f * 3 + k] = other;
            break;
          }
      }
    return D3D_OK;
  }

  // Works out a new face order, then a vertex numbering that follows it, and finally rebuilds the
  // arrays. The number of faces does not change.
  HRESULT OptimizeInplace(DWORD flags, const DWORD*, DWORD* adjacencyOut, DWORD* faceRemap,
                          ID3DXBuffer** vertexRemap) override {
    if (vertexRemap) *vertexRemap = nullptr;
    const size_t faces = GetNumFaces(), vertices = GetNumVertices();
    // The indices are copied and checked before anything is modified, so a bad index leaves the
    // mesh as it was. The copy is needed later too, when SetIndex overwrites the originals.
    std::vector<uint32_t> indices(IndexCount());
    for (size_t i = 0; i < indices.size(); ++i) {
      indices[i] = Index(i);
      if (indices[i] >= vertices) return D3DERR_INVALIDCALL;
    }
    // order[new position] = old face number, for the rest of the method.
    std::vector<uint32_t> order(faces);
    std::iota(order.begin(), order.end(), 0u);
    if (flags & D3DXMESHOPT_ATTRSORT)
      std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return attributes_[a] < attributes_[b]; });
    // Both flags run the same cache ordering, but STRIPREORDER alone does not renumber the
    // vertices.
    if (flags & (D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER)) {
      for (size_t begin = 0; begin < faces;) {
        // A group is a run of equal attributes in the current order. Without ATTRSORT, attributes
        // 0, 0, 1, 0 form three runs, so faces do not cross an attribute change.
        size_t end = begin + 1;
        while (end < faces && attributes_[order[end]] == attributes_[order[begin]]) ++end;
        CacheOrder(order, begin, end, indices, vertices);
        begin = end;
      }
    }
    // New vertex numbers: by first use when compacting or reordering for the cache.
    std::vector<uint32_t> newNumber(vertices, kNoFace), oldOfNew;
    // IGNOREVERTS takes precedence: even with COMPACT the vertices keep their numbers and none are
    // dropped.
    const bool renumber = (flags & (D3DXMESHOPT_COMPACT | D3DXMESHOPT_VERTEXCACHE)) && !(flags & D3DXMESHOPT_IGNOREVERTS);
    if (renumber) {
      // Must follow the face ordering, since numbers are given in drawing order. A first face of
      // 7, 3, 9 gets 0, 1, 2 and oldOfNew becomes {7, 3, 9}, the inverse of newNumber.
      for (uint32_t f : order)
        for (int k = 0; k < 3; ++k) {
          uint32_t& n = newNumber[indices[f * 3 + k]];
          if (n == kNoFace) n = static_cast<uint32_t>(oldOfNew.size()), oldOfNew.push_back(indices[f * 3 + k]);
        }
      // Without COMPACT, unused vertices are appended in their old order, so the vertex count
      // stays the same.
      if (!(flags & D3DXMESHOPT_COMPACT))
        for (uint32_t v = 0; v < vertices; ++v)
          if (newNumber[v] == kNoFace) newNumber[v] = static_cast<uint32_t>(oldOfNew.size()), oldOfNew.push_back(v);
    } else {
      oldOfNew.resize(vertices);
      std::iota(oldOfNew.begin(), oldOfNew.end(), 0u);
      newNumber = oldOfNew;
    }
    // A separate array is needed because a vertex may move in either direction; copying in place
    // could overwrite one not yet moved.
    std::vector<uint8_t> newVertices(oldOfNew.size() * layout_.stride);
    for (size_t v = 0; v < oldOfNew.size(); ++v)
      std::memcpy(newVertices.data() + v * layout_.stride, vertices_.data() + size_t{oldOfNew[v]} * layout_.stride,
                  layout_.stride);
    std::vector<DWORD> newAttributes(faces);
    for (size_t f = 0; f < faces; ++f) {
      newAttributes[f] = attributes_[order[f]];
      // Looks up the old corner in the copy, then translates it. The new numbers do not exceed the
      // old range, so they still fit the index width.
      for (int k = 0; k < 3; ++k) SetIndex(f * 3 + k, newNumber[indices[order[f] * 3 + k]]);
      // Gives the old face for each new position; the caller supplies one entry per face.
      if (faceRemap) faceRemap[f] = order[f];
    }
    vertices_ = std::move(newVertices);
    attributes_ = std::move(newAttributes);
    if (vertexRemap) {
      // Holds the old vertex number for each new one, so after COMPACT it has entries just for the
      // vertices kept.
      D3DXCreateBuffer(static_cast<DWORD>(oldOfNew.size() * sizeof(DWORD)), vertexRemap);
      std::memcpy((*vertexRemap)->GetBufferPointer(), oldOfNew.data(), oldOfNew.size() * sizeof(DWORD));
    }
    // Has to come after the arrays are replaced, because GenerateAdjacency reads the mesh itself
    // and its result must use the new face numbers.
    if (adjacencyOut) GenerateAdjacency(0.0f, adjacencyOut);
    return D3D_OK;
  }

  // For the helpers below.
  const FvfLayout& LayoutOf() const { return layout_; }
  uint8_t* VertexBytes() { return vertices_.data(); }
  size_t IndexCount() const { return indices_.size() / IndexBytes(); }
  uint32_t Index(size_t i) const {
    // Put together low byte first, matching what SetIndex's memcpy stores on a little-endian
    // machine.
    if (IndexBytes() == 2) return uint32_t(indices_[i * 2]) | uint32_t(indices_[i * 2 + 1]) << 8;
    uint32_t v;
    std::memcpy(&v, &indices_[i * 4], 4);
    return v;
  }
  // The 16-bit form keeps the low 16 bits, so 70000 would become 4464. The vertex-count checks
  // made before a mesh is created keep valid indices below that limit.
  void SetIndex(size_t i, uint32_t value) {
    if (IndexBytes() == 2) {
      const uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(&indices_[i * 2], &v, 2);
    } else {
      std::memcpy(&indices_[i * 4], &value, 4);
    }
  }
  // Points into vertices_ and is valid until that array is replaced. Position is present in every
  // accepted layout, and strides are multiples of 4, so the floats stay aligned.
  float* Position(size_t v) { return reinterpret_cast<float*>(vertices_.data() + v * layout_.stride + layout_.position); }
  std::vector<DWORD>& Attributes() { return attributes_; }

 private:
  // The width follows from the creation options, which do not change afterwards, so the stored
  // bytes keep their meaning.
  size_t IndexBytes() const { return (options_ & D3DXMESH_32BIT) ? 4 : 2; }
  static HRESULT Lock(void* memory, void** data) {
    if (data == nullptr) return D3DERR_INVALIDCALL;
    *data = memory;
    return D3D_OK;
  }

  DWORD options_;
  DWORD fvf_;
  FvfLayout layout_;
  ComPtr<IDirect3DDevice9> device_;
  std::vector<uint8_t> vertices_;
  std::vector<uint8_t> indices_;
  std::vector<DWORD> attributes_;
};

// Picks the FVF from the arrays that are non-empty; those must hold an entry for each vertex.
// *mesh is written on success alone, which lets the loader rely on the null it stored beforehand.
HRESULT MeshFromData(const MeshData& data, DWORD options, IDirect3DDevice9* device, ID3DXMesh** mesh,
                     std::string& error) {
  DWORD fvf = D3DFVF_XYZ;
  if (!data.normals.empty()) fvf |= D3DFVF_NORMAL;
  if (!data.colours.empty()) fvf |= D3DFVF_DIFFUSE;
  if (!data.texcoords.empty()) fvf |= D3DFVF_TEX1;
  // At most 65535 vertices are accepted for 16-bit indices, making 65534 the highest index in use.
  if (data.VertexCount() > 0xFFFF && !(options & D3DXMESH_32BIT)) {
    error = "mesh has more vertices than 16-bit indices reach";
    return D3DXERR_INVALIDDATA;
  }
  const FvfLayout layout = Layout(fvf);
  auto* out = new Mesh(options, fvf, layout, device, data.FaceCount(), data.VertexCount());
  for (size_t v = 0; v < data.VertexCount(); ++v) {
    uint8_t* d = out->VertexBytes() + v * layout.stride;
    std::memcpy(d + layout.position, &data.positions[v * 3], 12);
    if (layout.normal >= 0) std::memcpy(d + layout.normal, &data.normals[v * 3], 12);
    if (layout.diffuse >= 0) std::memcpy(d + layout.diffuse, &data.colours[v], 4);
    if (layout.texcoord[0] >= 0) std::memcpy(d + layout.texcoord[0], &data.texcoords[v * 2], 8);
  }
  for (size_t i = 0; i < data.indices.size(); ++i) out->SetIndex(i, data.indices[i]);
  std::copy(data.attributes.begin(), data.attributes.end(), out->Attributes().begin());
  *mesh = out;
  return D3D_OK;
}

// Runs before the loaders check their arguments, so callers see null or 0 after any early failure.
// Each output is optional here.
void ClearOutputs(ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effectInstances,
                  DWORD* numMaterials, ID3DXMesh** mesh) {
  if (adjacency) *adjacency = nullptr;
  if (materials) *materials = nullptr;
  if (effectInstances) *effectInstances = nullptr;
  if (numMaterials) *numMaterials = 0;
  if (mesh) *mesh = nullptr;
}

}  // namespace

}  // namespace vellumine::d3dx

namespace vellumine::d3d9 {

using namespace vellumine::d3dx;

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                          IDirect3DDevice9* device, ID3DXMesh** mesh) {
  if (mesh == nullptr) return D3DERR_INVALIDCALL;
  *mesh = nullptr;
  const FvfLayout layout = Layout(fvf);
  // A mesh without faces or vertices is refused, as is a format that Layout does not accept.
  if (!layout.valid || numFaces == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
  if (numVertices > 0xFFFF && !(options & D3DXMESH_32BIT)) return D3DERR_INVALIDCALL;
  *mesh = new Mesh(options, fvf, layout, device, numFaces, numVertices);
  return D3D_OK;
}

HRESULT D3DXLoadMeshFromXInMemory(const void* data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials,
                                  ID3DXBuffer** effectInstances, DWORD* numMaterials, ID3DXMesh** mesh) {
  // Comes first so that the outputs are defined on each return path below.
  ClearOutputs(adjacency, materials, effectInstances, numMaterials, mesh);
  if (mesh == nullptr || data == nullptr) return D3DERR_INVALIDCALL;
  MeshData loaded;
  std::string error;
  if (!LoadXFile(static_cast<const uint8_t*>(data), size, loaded, &error)) {
    LogFailure("mesh not loaded: " + error);
    return D3DXERR_INVALIDDATA;
  }
  const HRESULT hr = MeshFromData(loaded, options, device, mesh, error);
  if (FAILED(hr)) {
    LogFailure("mesh not loaded: " + error);
    return hr;
  }
  if (adjacency) {
    // Three neighbours per face, which is the amount GenerateAdjacency writes.
    D3DXCreateBuffer((*mesh)->GetNumFaces() * 3 * sizeof(DWORD), adjacency);
    (*mesh)->GenerateAdjacency(0.0f, static_cast<DWORD*>((*adjacency)->GetBufferPointer()));
  }
  // The count is the highest attribute plus one, so attributes 0, 2, 2 give 3. A mesh without
  // faces is handled apart because there is no maximum to read.
  if (numMaterials) {
    DWORD* attributes = nullptr;
    (*mesh)->LockAttributeBuffer(0, &attributes);
    *numMaterials = (*mesh)->GetNumFaces() == 0 ? 0 : *std::max_element(attributes, attributes + (*mesh)->GetNumFaces()) + 1;
  }
  return D3D_OK;
}

// Converts the path to UTF-8, reads the whole file into memory and passes it to the in-memory
// loader, which also checks mesh for null.
HRESULT D3DXLoadMeshFromXW(const char16_t* path, DWORD options, IDirect3DDevice9* device,
                           ID3DXBuffer** adjacency, ID3DXBuffer** materials,
                           ID3DXBuffer** effectInstances, DWORD* numMaterials, ID3DXMesh** mesh) {
  ClearOutputs(adjacency, materials, effectInstances, numMaterials, mesh);
  if (path == nullptr) return D3DERR_INVALIDCALL;
  std::string utf8;
  for (const char16_t* p = path; *p; ++p) {  // paths of the document are ASCII in practice
    // Code units below 0x80 take one byte, those below 0x800 two and the others three: 0xE9
    // becomes C3 A9.
    const uint32_t c = *p;
    if (c < 0x80) utf8 += char(c);
    else if (c < 0x800) utf8 += char(0xC0 | (c >> 6)), utf8 += char(0x80 | (c & 0x3F));
    else utf8 += char(0xE0 | (c >> 12)), utf8 += char(0x80 | ((c >> 6) & 0x3F)), utf8 += char(0x80 | (c & 0x3F));
  }
  std::ifstream file(utf8, std::ios::binary);
  std::vector<char> bytes;
  if (file) {
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    // tellg returns -1 on failure, which this test also rejects. A file over the limit is not
    // read, leaving bytes empty.
    if (length > 0 && static_cast<uint64_t>(length) <= kXFileMaxBytes) {
      bytes.resize(static_cast<size_t>(length));
      file.seekg(0);
      file.read(bytes.data(), length);
    }
  }
  // A missing, empty or oversized file ends here with the same error.
  if (bytes.empty()) {
    LogFailure("mesh file not read: " + utf8);
    return D3DXERR_INVALIDDATA;
  }
  return D3DXLoadMeshFromXInMemory(bytes.data(), static_cast<DWORD>(bytes.size()), options, device, adjacency,
                                   materials, effectInstances, numMaterials, mesh);
}

HRESULT D3DXComputeNormals(ID3DXMesh* base, const DWORD* adjacency) {
  (void)adjacency;
  if (base == nullptr) return D3DERR_INVALIDCALL;
  // The cast assumes that base is this file's Mesh; another ID3DXMesh implementation must not be
  // passed.
  auto* mesh = static_cast<Mesh*>(base);
  const FvfLayout& layout = mesh->LayoutOf();
  if (layout.normal < 0) return D3DERR_INVALIDCALL;
  const size_t vertices = mesh->GetNumVertices(), faces = mesh->GetNumFaces();
  std::vector<D3DXVECTOR3> sums(vertices);
  auto position = [&](uint32_t v) {
    const float* p = mesh->Position(v);
    return D3DXVECTOR3(p[0], p[1], p[2]);
  };
  for (size_t f = 0; f < faces; ++f) {
    const uint32_t a = mesh->Index(f * 3), b = mesh->Index(f * 3 + 1), c = mesh->Index(f * 3 + 2);
    // Normals are written after this loop has finished, so a bad index returns with the mesh
    // unchanged.
    if (a >= vertices || b >= vertices || c >= vertices) return D3DERR_INVALIDCALL;
    const D3DXVECTOR3 e1 = position(b) - position(a), e2 = position(c) - position(a);
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    // Unit length gives large and small faces equal weight. A degenerate face yields a zero normal
    // and adds nothing.
    D3DXVec3Normalize(&n, &n);
    for (uint32_t v : {a, b, c}) sums[v] = sums[v] + n;
  }
  for (size_t v = 0; v < vertices; ++v) {
    D3DXVECTOR3 n;
    // Normalising the sum gives the same direction as the mean, so no division by the face count
    // is needed: (0, 0, 1) + (1, 0, 0) becomes about (0.707, 0, 0.707). A vertex used by no face,
    // or whose normals cancel out exactly, gets zero.
    D3DXVec3Normalize(&n, &sums[v]);
    std::memcpy(mesh->VertexBytes() + v * layout.stride + layout.normal, &n, 12);
  }
  return D3D_OK;
}

HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* firstPosition, DWORD numVertices, DWORD stride,
                                  D3DXVECTOR3* center, float* radius) {
  if (firstPosition == nullptr || center == nullptr || radius == nullptr || numVertices == 0 || stride < 12)
    return D3DERR_INVALIDCALL;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(firstPosition);
  auto at = [&](DWORD i) {
    D3DXVECTOR3 p;
    // Steps in bytes, since positions may sit inside larger vertices, and copies the 12 bytes so
    // that the stride need not keep them aligned.
    std::memcpy(&p.x, bytes + size_t{i} * stride, 12);
    return p;
  };
  D3DXVECTOR3 sum;
  for (DWORD i = 0; i < numVertices; ++i) sum = sum + at(i);
  // The mean gives an enclosing sphere but not necessarily the smallest: x positions 0, 0 and 3
  // give centre 1 and radius 2, where 1.5 would do.
  const D3DXVECTOR3 c = sum * (1.0f / static_cast<float>(numVertices));
  float largest = 0;
  for (DWORD i = 0; i < numVertices; ++i) {
    const D3DXVECTOR3 d = at(i) - c;
    // Squared lengths order the same way as lengths, so one square root at the end is enough.
    largest = std::max(largest, D3DXVec3LengthSq(&d));
  }
  *center = c;
  *radius = std::sqrt(largest);
  return D3D_OK;
}

}  // namespace vellumine::d3d9
