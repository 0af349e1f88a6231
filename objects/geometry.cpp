/*
 * Builds and edits the vertex and index buffers for quads, sprite arrays and meshes, and supplies
 * the transforms that place objects in the picture. Creating a buffer comes first; every later
 * edit goes through a lock that yields null when there is no buffer, so the edit is then skipped.
 * Quads share one corner order, which the templates, the triangle strip and the corner alphas all
 * depend on. Frames pass their world matrices down a tree, and animated textures step through
 * their pictures by time.
 */
#include "objects/geometry.h"

#include <cmath>
#include <cstring>

// There is no clamping: 1.0 gives 255 and 0.5 gives 127, but 1.1 gives 280, whose low byte is 24.
// Infinite, NaN or huge input becomes INT32_MIN, whose low byte is 0.
uint8_t AlphaByte(float x) {
  float scaled = x * 255.0f;
  // Truncation toward zero, then the low byte; values far outside the range wrap as the
  // integer conversion leaves them.
  int32_t whole = (std::isfinite(scaled) && std::fabs(scaled) < 2147483648.0f) ? int32_t(scaled) : INT32_MIN;
  return uint8_t(uint32_t(whole) & 0xFF);
}

// Corners run bottom-left, top-left, bottom-right, top-right, with y growing downward. The third
// number, 1, becomes rhw in the 2D quads.
QuadTemplate FullScreenQuad(float width, float height) {
  return {{{0, height, 1, 0, 1}, {0, 0, 1, 0, 0}, {width, height, 1, 1, 1}, {width, 0, 1, 1, 0}}};
}

BackBufferSize CurrentBackBufferSize() {
  BackBufferSize size;
  if (!CurrentDevice) return size;
  // GetBackBuffer adds a reference, and Direct3D 9 cannot reset a device while one is held; the
  // ComPtr drops it on return.
  ComPtr<IDirect3DSurface9> backBuffer;
  D3DSURFACE_DESC desc{};
  if (SUCCEEDED(CurrentDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put())) && backBuffer &&
      SUCCEEDED(backBuffer->GetDesc(&desc))) {
    size.width = desc.Width;
    size.height = desc.Height;
  }
  return size;
}

void SetPictureSpaceTransforms(IDirect3DDevice9* d, const D3DXMATRIX& objectWorld) {
  D3DXMATRIX world;
  // Vectors are rows in D3DX, so the left matrix applies first: the object is placed, then the
  // picture transform follows.
  D3DXMatrixMultiply(&world, &objectWorld, &Camera2D.pictureTransform);
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetTransform(D3DTS_VIEW, &Camera2D.view);
  d->SetTransform(D3DTS_PROJECTION, &Camera2D.projection);
}

// ---- DS_Frame ----

DS_Frame::DS_Frame() {
  D3DXMatrixIdentity(&world);
  D3DXMatrixIdentity(&local);
}

// The frame owns its animation; the children are not deleted here.
DS_Frame::~DS_Frame() { delete animation; }

void DS_Frame::UpdateTransform(const D3DXMATRIX* parent) {
  if (animation) {
    // Apply has to leave the frame's own transform in world, because the parent's matrix is
    // multiplied onto it next.
    animation->Apply(*this);
  } else {
    world = local;
  }
  if (parent) D3DXMatrixMultiply(&world, &world, parent);
  // Children come last because they need this frame's finished world matrix.
  for (DS_Frame* child : children) child->UpdateTransform(&world);
}

// ---- Meshes ----

template <class V>
void DS_SimpleMesh<V>::CreateVertexBuffer(int n) {
  // vertexCount is set even when no buffer gets made, so a successful lock, not the count, tells
  // whether there is memory to write. Managed buffers outlive a device reset.
  vertexBuffer.Reset();
  vertexCount = n;
  if (CurrentDevice && n > 0)
    CurrentDevice->CreateVertexBuffer(UINT(n * sizeof(V)), D3DUSAGE_WRITEONLY, V::kFVF, D3DPOOL_MANAGED,
                                      vertexBuffer.Put());
}

namespace {

// The whole buffer, with no lock flags; null without a buffer or when the lock fails.
template <class T, class Buffer>
T* LockWhole(Buffer* buffer, T*& locked) {
  // The caller's pointer is set only on success, which lets UnlockWhole skip the Unlock when
  // nothing was locked.
  void* data = nullptr;
  if (!buffer || FAILED(buffer->Lock(0, 0, &data, 0))) return nullptr;
  locked = static_cast<T*>(data);
  return locked;
}

template <class T, class Buffer>
void UnlockWhole(Buffer* buffer, T*& locked) {
  if (locked) buffer->Unlock();
  locked = nullptr;
}

}  // namespace

template <class V>
V* DS_SimpleMesh<V>::LockVertices() {
  return LockWhole(vertexBuffer.Get(), lockedVertices);
}

template <class V>
void DS_SimpleMesh<V>::UnlockVertices() {
  UnlockWhole(vertexBuffer.Get(), lockedVertices);
}

template <class V>
void DS_SimpleMesh<V>::CreateStrip() {
  // Four corners in strip order make two triangles that share the edge between vertices 1 and 2.
  CreateVertexBuffer(4);
  primitiveType = D3DPT_TRIANGLESTRIP;
  primitiveCount = 2;
}

template <class V>
void DS_IndexedMesh<V>::CreateIndexBuffer(int n) {
  indexBuffer.Reset();
  if (CurrentDevice && n > 0)
    CurrentDevice->CreateIndexBuffer(UINT(n * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                     indexBuffer.Put());
}

template <class V>
uint16_t* DS_IndexedMesh<V>::LockIndices() {
  return LockWhole(indexBuffer.Get(), lockedIndices);
}

template <class V>
void DS_IndexedMesh<V>::UnlockIndices() {
  UnlockWhole(indexBuffer.Get(), lockedIndices);
}

template <class V>
void DS_SpriteArrayT<V>::CreateSpriteBuffers(int n) {
  // Each sprite takes four vertices and six indices; sprite 1 gets 4, 5, 6, 6, 5, 7. Indices have
  // 16 bits, so n may be at most 16384, where the last index is 65535. The vertices are left for
  // the caller to fill.
  this->CreateVertexBuffer(4 * n);
  this->primitiveType = D3DPT_TRIANGLELIST;
  this->primitiveCount = 0;
  this->indexedPrimitiveCount = 6 * n / 3;
  this->CreateIndexBuffer(6 * n);
  if (uint16_t* indices = this->LockIndices()) {
    for (int j = 0; j < n; ++j) {
      uint16_t base = uint16_t(4 * j);
      uint16_t* out = indices + 6 * j;
      out[0] = base;
      out[1] = uint16_t(base + 1);
      out[2] = uint16_t(base + 2);
      out[3] = uint16_t(base + 2);
      out[4] = uint16_t(base + 1);
      out[5] = uint16_t(base + 3);
    }
    this->UnlockIndices();
  }
}

template <class M>
bool AnimatedTexture<M>::AdvanceFrame(float t) {
  if (frameDurations.empty()) return false;
  // At most one frame passes per call, and timing restarts from t, so a long pause does not make
  // the pictures race to catch up.
  if (t - lastSwitchTime > frameDurations[currentFrame]) {
    lastSwitchTime = t;
    currentFrame = unsigned((currentFrame + 1) % frameDurations.size());
    return true;
  }
  return false;
}

template <class M>
void AnimatedTexture<M>::SetFrames(std::vector<ComPtr<IDirect3DTexture9>> textures, std::vector<float> durations,
                                   int width, int height, float aspect) {
  frameTextures = std::move(textures);
  frameDurations = std::move(durations);
  // One duration per frame: a single picture has none and never advances.
  if (frameDurations.size() != frameTextures.size()) frameDurations.clear();
  imageWidth = width;
  imageHeight = height;
  imageAspect = aspect;
  // Starting again at 0 keeps the index inside the new lists, which may be shorter than the old
  // ones.
  currentFrame = 0;
  lastSwitchTime = 0;
}

// The template bodies live in this source file, so other files can link only against the types
// listed here; a new vertex type needs its own line.
template class DS_SimpleMesh<DX_V::PCT>;
template class DS_SimpleMesh<ColourVertex2D>;
template class DS_SimpleMesh<ColourVertex3D>;
template class DS_SimpleMesh<TexturedVertex2D>;
template class DS_SimpleMesh<TexVertex3D>;
template class DS_SimpleMesh<MeshVertex>;
template class DS_IndexedMesh<DX_V::PCT>;
template class DS_IndexedMesh<MeshVertex>;
template class DS_IndexedMesh<TexVertex3D>;
template class DS_SpriteArrayT<DX_V::PCT>;
template class AnimatedTexture<DS_SpriteArrayT<DX_V::PCT>>;
template class AnimatedTexture<DS_SimpleMesh<TexVertex3D>>;

// ---- Screen quads ----

namespace {

D3DCOLOR WithAlpha(D3DCOLOR colour, uint8_t alpha) { return (colour & 0x00FFFFFFu) | (D3DCOLOR(alpha) << 24); }

// a and b are the bottom corners from left to right, c and d the top ones, hence the swapped
// indices 2 and 1.
template <class Quad>
void CornerAlphas(Quad& quad, float a, float b, float c, float d) {
  // Vertex order is bottom-left, top-left, bottom-right, top-right.
  if (auto* v = quad.LockVertices()) {
    v[0].color = WithAlpha(v[0].color, AlphaByte(a));
    v[2].color = WithAlpha(v[2].color, AlphaByte(b));
    v[1].color = WithAlpha(v[1].color, AlphaByte(c));
    v[3].color = WithAlpha(v[3].color, AlphaByte(d));
    quad.UnlockVertices();
  }
}

}  // namespace

void ColourQuad2D::BuildColourQuad2D(D3DCOLOR colour, const QuadTemplate& quad) {
  CreateStrip();
  if (auto* v = LockVertices()) {
    for (int i = 0; i < 4; ++i) v[i] = {quad[i].x, quad[i].y, 0.0f, quad[i].z, colour};
    UnlockVertices();
  }
}

// Moves the corners but leaves the colours, including alphas set earlier. The quad must have been
// built first, or nothing is written.
void ColourQuad2D::WriteColourQuad2D(const QuadTemplate& quad) {
  if (auto* v = LockVertices()) {
    for (int i = 0; i < 4; ++i) {
      v[i].x = quad[i].x;
      v[i].y = quad[i].y;
      v[i].z = 0.0f;
      v[i].rhw = quad[i].z;
    }
    UnlockVertices();
  }
}

void ColourQuad2D::SetCornerAlphas2D(float a, float b, float c, float d) { CornerAlphas(*this, a, b, c, d); }

void ColourQuad3D::BuildColourQuad3D(D3DCOLOR colour, const QuadTemplate& quad) {
  CreateStrip();
  if (auto* v = LockVertices()) {
    // These vertices have no rhw, so they pass through the device's transforms and the template's
    // z goes unused.
    for (int i = 0; i < 4; ++i) v[i] = {quad[i].x, quad[i].y, 0.0f, colour};
    UnlockVertices();
  }
}

void ColourQuad3D::SetQuadRGB3D(D3DCOLOR rgb) {
  if (auto* v = LockVertices()) {
    // Keeps the alpha byte, so corner fades survive a change of colour.
    for (int i = 0; i < 4; ++i) v[i].color = (v[i].color & 0xFF000000u) | (rgb & 0x00FFFFFFu);
    UnlockVertices();
  }
}

void ColourQuad3D::SetCornerAlphas3D(float a, float b, float c, float d) { CornerAlphas(*this, a, b, c, d); }

void TexturedQuad2D::BuildTexturedQuad2D(IDirect3DTexture9* quadTexture, const QuadTemplate& quad) {
  texture = quadTexture;
  CreateStrip();
  if (auto* v = LockVertices()) {
    // White at full alpha leaves the texture's own colours unchanged where the two are multiplied.
    for (int i = 0; i < 4; ++i) v[i] = {quad[i].x, quad[i].y, 0.0f, quad[i].z, 0xFFFFFFFFu, quad[i].u, quad[i].v};
    UnlockVertices();
  }
}

void TexturedQuad2D::WriteTexturedQuad2D(const QuadTemplate& quad) {
  if (auto* v = LockVertices()) {
    for (int i = 0; i < 4; ++i) {
      v[i].x = quad[i].x;
      v[i].y = quad[i].y;
      v[i].z = 0.0f;
      v[i].rhw = quad[i].z;
      v[i].u = quad[i].u;
      v[i].v = quad[i].v;
    }
    UnlockVertices();
  }
}

void TexturedQuad2D::SetQuadAlpha2D(uint8_t alphaByte, float factor) {
  // Truncated and not clamped: 0.5 × 255 gives 127, while 2 × 200 gives 400, which wraps to 144.
  uint8_t alpha = uint8_t(uint32_t(int32_t(factor * float(alphaByte))) & 0xFF);
  if (auto* v = LockVertices()) {
    for (int i = 0; i < 4; ++i) v[i].color = WithAlpha(v[i].color, alpha);
    UnlockVertices();
  }
}
