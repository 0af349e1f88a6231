// Picture space, the render interfaces and the geometry every drawing part rests on: the
// process-wide camera record, transform nodes, meshes over managed buffers, sprite buffers,
// animated textures, vertex types and the screen quads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "document/current.h"
#include "document/doc_res_manager.h"
#include "document/item.h"
#include "platform/scene_d3d.h"

// A quad template: bottom-left, top-left, bottom-right, top-right, each (x, y, z, u, v).
using QuadTemplate = std::array<PlacementVertex, 4>;

// ---- Vertex types ----

namespace DX_V {
struct PCT {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
  static constexpr DWORD kFVF = 0x142;
};
}  // namespace DX_V

struct ColourVertex2D {
  float x, y, z, rhw;
  D3DCOLOR color;
  static constexpr DWORD kFVF = 0x44;
};

struct ColourVertex3D {
  float x, y, z;
  D3DCOLOR color;
  static constexpr DWORD kFVF = 0x42;
};

struct TexturedVertex2D {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
  static constexpr DWORD kFVF = 0x144;
};

// Position plus one texture set: the picture quad and the effect quads.
struct TexVertex3D {
  float x, y, z;
  float u, v;
  static constexpr DWORD kFVF = 0x102;
};

// Position, normal, one texture set: loaded meshes.
struct MeshVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
  static constexpr DWORD kFVF = 0x112;
};
static_assert(MeshVertex::kFVF == kMeshFVF && sizeof(MeshVertex) == kMeshVertexBytes);

static_assert(sizeof(DX_V::PCT) == 24 && sizeof(ColourVertex2D) == 20 && sizeof(ColourVertex3D) == 16 &&
              sizeof(TexturedVertex2D) == 28 && sizeof(TexVertex3D) == 20 && sizeof(MeshVertex) == 32);

// ---- Transform nodes ----

class DS_Frame;

class DS_AnimationBase {
 public:
  virtual ~DS_AnimationBase() = default;
  // Computes the node's world matrix from its local one and the animation's state.
  virtual void Apply(DS_Frame& frame) = 0;
  virtual void SetTime(float t) { time = t; }

  float time = 0.0f;
};

class DS_Frame {
 public:
  DS_Frame();
  ~DS_Frame();
  DS_Frame(const DS_Frame&) = delete;
  DS_Frame& operator=(const DS_Frame&) = delete;

  // world := animation(local) or local, then × parent; then every child with this world.
  void UpdateTransform(const D3DXMATRIX* parent = nullptr);

  float bounds[4] = {0, 0, 0, 0};  // radius, centre x, y, z of a loaded mesh
  D3DXMATRIX world;
  D3DXMATRIX local;
  DS_AnimationBase* animation = nullptr;  // owned
  bool cullCounterClockwise = true;
  std::vector<DS_Frame*> children;  // owned elsewhere
};

// ---- Meshes ----

template <class V>
class DS_SimpleMesh : public DS_Frame {
 public:
  // Creates a write-only managed buffer of n vertices; a failure leaves it null.
  void CreateVertexBuffer(int n);
  // Locks the whole buffer; null when there is no buffer or the lock fails.
  V* LockVertices();
  void UnlockVertices();
  // A quad: four vertices drawn as a strip of two triangles.
  void CreateStrip();

  // Drawing, in the calls the drawing rules give: fixed-function processing of this vertex
  // format; stream 0 from the buffer (stride sizeof(V)); the primitives. Draw does all three
  // and, without a buffer, only the first.
  void SelectFormat(IDirect3DDevice9* d) const {
    d->SetVertexShader(nullptr);
    d->SetFVF(V::kFVF);
  }
  void BindStream(IDirect3DDevice9* d) const { d->SetStreamSource(0, vertexBuffer.Get(), 0, sizeof(V)); }
  void DrawPrimitives(IDirect3DDevice9* d) const {
    if (vertexBuffer) d->DrawPrimitive(primitiveType, 0, UINT(primitiveCount));
  }
  // Stream and primitives, for a mesh whose format is already selected.
  void DrawStream(IDirect3DDevice9* d) const {
    if (!vertexBuffer) return;
    BindStream(d);
    DrawPrimitives(d);
  }
  void Draw(IDirect3DDevice9* d) const {
    SelectFormat(d);
    DrawStream(d);
  }

  ComPtr<IDirect3DVertexBuffer9> vertexBuffer;
  V* lockedVertices = nullptr;
  int vertexCount = 0;
  D3DPRIMITIVETYPE primitiveType = D3DPT_TRIANGLESTRIP;
  int primitiveCount = 0;
};

template <class V>
class DS_IndexedMesh : public DS_SimpleMesh<V> {
 public:
  void CreateIndexBuffer(int n);
  uint16_t* LockIndices();
  void UnlockIndices();

  // The index buffer, then stream 0.
  void BindIndexedStream(IDirect3DDevice9* d) const {
    d->SetIndices(indexBuffer.Get());
    this->BindStream(d);
  }
  // The live primitives: base 0, minimum index 0, every vertex, start 0.
  void DrawIndexedPrimitives(IDirect3DDevice9* d) const {
    if (this->vertexBuffer && indexBuffer && indexedPrimitiveCount > 0)
      d->DrawIndexedPrimitive(this->primitiveType, 0, 0, UINT(this->vertexCount), 0, UINT(indexedPrimitiveCount));
  }

  ComPtr<IDirect3DIndexBuffer9> indexBuffer;
  int indexedPrimitiveCount = 0;
  uint16_t* lockedIndices = nullptr;
};

template <class V>
class DS_SpriteArrayT : public DS_IndexedMesh<V> {
 public:
  // Four vertices and two triangles per sprite; at most 16384 sprites with 16-bit indices.
  void CreateSpriteBuffers(int n);
};

template <class M>
class AnimatedTexture : public M {
 public:
  // Moves to the next frame once more than its duration has passed on clock t.
  bool AdvanceFrame(float t);
  // Takes the frames and times of an image entry.
  void SetFrames(std::vector<ComPtr<IDirect3DTexture9>> textures, std::vector<float> durations, int width,
                 int height, float aspect);
  IDirect3DTexture9* CurrentTexture() const {
    return currentFrame < frameTextures.size() ? frameTextures[currentFrame].Get() : nullptr;
  }

  std::vector<ComPtr<IDirect3DTexture9>> frameTextures;
  std::vector<float> frameDurations;
  int imageWidth = 0;
  int imageHeight = 0;
  float imageAspect = 1.0f;
  unsigned currentFrame = 0;
  float lastSwitchTime = 0.0f;
};

// ---- Screen quads ----

class ColourQuad2D : public DS_SimpleMesh<ColourVertex2D> {
 public:
  void BuildColourQuad2D(D3DCOLOR colour, const QuadTemplate& quad);
  void WriteColourQuad2D(const QuadTemplate& quad);
  // a bottom-left, b bottom-right, c top-left, d top-right; alpha byte trunc(x × 255).
  void SetCornerAlphas2D(float a, float b, float c, float d);
};

class ColourQuad3D : public DS_SimpleMesh<ColourVertex3D> {
 public:
  void BuildColourQuad3D(D3DCOLOR colour, const QuadTemplate& quad);
  void SetQuadRGB3D(D3DCOLOR rgb);
  void SetCornerAlphas3D(float a, float b, float c, float d);
};

class TexturedQuad2D : public DS_SimpleMesh<TexturedVertex2D> {
 public:
  void BuildTexturedQuad2D(IDirect3DTexture9* texture, const QuadTemplate& quad);
  void WriteTexturedQuad2D(const QuadTemplate& quad);
  void SetQuadAlpha2D(uint8_t alphaByte, float factor);

  ComPtr<IDirect3DTexture9> texture;
};

// The full back-buffer template: (0, H), (0, 0), (W, H), (W, 0), z 1.
QuadTemplate FullScreenQuad(float width, float height);

// Size of back buffer 0 of CurrentDevice; 0 x 0 when there is no device or no back buffer.
struct BackBufferSize {
  UINT width = 0;
  UINT height = 0;
};
BackBufferSize CurrentBackBufferSize();

// The slide picture as the layer draws it: a four-vertex strip in picture pixels
// (bottom-left, top-left, bottom-right, top-right) with the picture's first frame.
struct PictureQuadRecord {
  DS_SimpleMesh<TexVertex3D> mesh;
  ComPtr<IDirect3DTexture9> drawTexture;  // bound when the quad is drawn
  ComPtr<IDirect3DTexture9> texture;      // the picture itself
  unsigned width = 0;
  unsigned height = 0;
  float aspect = 1.0f;  // height / width
};

// World, view and projection from Camera2D for geometry placed in picture space:
// world := objectWorld × pictureTransform.
void SetPictureSpaceTransforms(IDirect3DDevice9* d, const D3DXMATRIX& objectWorld);

// The low byte of trunc(x × 255), as the fade and corner alphas take it.
uint8_t AlphaByte(float x);

// ---- Render interfaces ----

class DS_ABObj;
class DS_SpriteArrayObj;
class DS_3DObjArray;
class DS_3D_in_2D_array;
namespace vellumine::d3d9 {
class ID3DXEffect;
}

// The picture layer's rendering interface; render objects draw themselves through it.
class DS_ABRender : public DS_IOF_Item {
 public:
  virtual void DrawHandles(ColourQuad3D& mesh, int cornerMode, int steady) = 0;
  virtual void DrawWithEffect(DS_SimpleMesh<TexVertex3D>& mesh, ID3DXEffect* effect) = 0;
  virtual void DrawMeshInstances(DS_3DObjArray& mesh) = 0;
  virtual void DrawSpriteArray(DS_SpriteArrayObj& array) = 0;
  virtual void DrawMeshGroup(DS_3D_in_2D_array& mesh) = 0;
  virtual ComPtr<IDirect3DTexture9>& SourceTexture() = 0;
  virtual PictureQuadRecord& PictureQuad() = 0;
  virtual unsigned PictureWidth() = 0;
  virtual unsigned PictureHeight() = 0;
  virtual void CreateDeviceObjects() = 0;
  virtual void RestoreDeviceObjects() = 0;
  virtual void InvalidateDeviceObjects() = 0;
  virtual void FinishFrame() = 0;
  virtual void DrawBackground() = 0;
  virtual void Update(float time) = 0;
  virtual void Resize(int width, int height) = 0;
  virtual void SetStretch(bool on) = 0;
  virtual int ConstantQuery1(int, int, int) { return 0; }
  virtual int ConstantQuery2(int) { return 0; }
  virtual bool ConstantQuery3() { return false; }
  virtual bool ConstantQuery4() { return true; }
  virtual void DrawColourQuad(ColourQuad2D& mesh) = 0;
  virtual void DrawScreenQuad(TexturedQuad2D& mesh) = 0;
  virtual void BeginOffscreen() = 0;
  virtual ComPtr<IDirect3DTexture9> EndOffscreen(bool clear) = 0;
  virtual bool NeedsOffscreen() = 0;
  virtual void OnPictureChanged() = 0;
};

// A render object: draws one population of scene objects through the layer.
class DS_ABObj {
 public:
  virtual ~DS_ABObj() = default;
  virtual void Accept(DS_ABRender& layer) = 0;
  // Builds a handle quad over the owner's placement and passes it to the layer's DrawHandles.
  virtual void DrawPlacementHandles(DS_ABRender& layer, int argument) = 0;
  virtual void Update(float time) = 0;
  virtual void RefreshPlacement() = 0;
  virtual bool NeedsFrame() { return false; }
  virtual bool HitTest(POINT) { return false; }
  virtual int OwnerQuery() { return owner ? owner->Hook4(this) : 0; }

  DS_ABObj_Constructor* owner = nullptr;
};
