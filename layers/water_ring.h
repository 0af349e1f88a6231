// The water-ring layer: the slide picture seen from straight above through a rippling water
// surface. A height field on a regular grid follows a damped averaging wave equation, random
// drops disturb it, and each vertex's texture coordinates come from refracting the eye's ray
// through the surface onto a spherical bowl below. A directional light adds specular glints.
// Mode 1 shows the whole frame (picture and objects) through the water; any other mode
// replaces the picture by the water and draws the objects on top.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "layers/light_2d.h"
#include "params/media_param.h"

// One vertex of the surface: position, normal, colour (alpha from the refraction table),
// one texture set.
struct WaterVertex {
  float x, y, z;
  float nx, ny, nz;
  D3DCOLOR color;
  float u, v;
  static constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
};
static_assert(sizeof(WaterVertex) == 36);

// Refraction of the eye's ray at water (index 1.333) by the cosine of its angle to the normal,
// in 256 steps.
struct RefractionEntry {
  float k1;
  float k2;
  uint32_t colour;
};
using RefractionTable = std::array<RefractionEntry, 256>;

// Fills the process-wide table (the same values every time) and returns it.
const RefractionTable& ComputeRefractionTable();

// The spiral triangle strip over an nx × ny grid, ring by ring from the outside in:
// count indices (2 × nx × ny for even sizes).
void WriteSpiralStrip(uint16_t* indices, uint32_t count, uint32_t nx, uint32_t ny);

struct WaterCell {
  float height;
  float velocity;
};

// The height field and its buffers.
class WaterGrid {
 public:
  static constexpr uint32_t kMaxVertices = 65536;  // 16-bit indices

  // Sizes the grid for a surface X wide and Z deep, zeroes every cell and makes the index
  // (spiral strip) and vertex buffers on the current device, if there is one.
  void Build(float X, float Z, float rowFactor, float columnFactor);
  // Pushes the velocity of an interior cell and its eight neighbours down. A grid with fewer
  // than three rows or columns has no interior and takes no drops.
  void AddDrop();
  // One pass of the averaging wave equation.
  void Step();
  // Every vertex for an eye at (0, eyeHeight, 0).
  void WriteVertices(WaterVertex* out, float eyeHeight) const;
  // Locks the vertex buffer whole and writes it; false when there is nothing to lock.
  bool UpdateVertexBuffer(float eyeHeight);
  void ReleaseBuffers();

  float& HeightAt(uint32_t row, uint32_t column) { return cells[size_t(row) * nx + column].height; }

  float sizeX = 0.0f;
  float sizeZ = 0.0f;
  float invX = 1.0f;
  float invZ = 1.0f;
  float mean = 0.0f;
  uint32_t indexCount = 0;
  uint32_t vertexCount = 0;
  std::vector<WaterCell> cells;
  const RefractionTable* table = nullptr;
  uint32_t nx = 4;
  uint32_t ny = 4;
  uint32_t cellCount = 16;
  ComPtr<IDirect3DIndexBuffer9> indices;
  ComPtr<IDirect3DVertexBuffer9> vertices;
  float speed = 1.0f;
  float dropStrength = 0.5f;
  float damping = 0.99f;
  float refractionFactor = 0.2f;
};

class DS_WaterRingLight : public DS_2D_Light {
  DS_STORED_CLASS(u"DS_WaterRingLight", 2)

 public:
  static constexpr float kEyeHeight = 120.0f;

  DS_WaterRingLight();
  ~DS_WaterRingLight() override;

  void DrawHandles(ColourQuad3D& mesh, int cornerMode, int steady) override;
  void DrawMeshInstances(DS_3DObjArray& mesh) override;
  void DrawSpriteArray(DS_SpriteArrayObj& array) override;
  void DrawMeshGroup(DS_3D_in_2D_array& mesh) override;
  void CreateDeviceObjects() override;
  void RestoreDeviceObjects() override;
  void InvalidateDeviceObjects() override;
  void FinishFrame() override;
  void DrawBackground() override;
  void Update(float time) override;
  void Resize(int width, int height) override;
  void SetStretch(bool on) override;
  void DrawColourQuad(ColourQuad2D& mesh) override;
  void DrawScreenQuad(TexturedQuad2D& mesh) override;
  void BeginOffscreen() override;
  ComPtr<IDirect3DTexture9> EndOffscreen(bool clear) override;
  bool NeedsOffscreen() override { return mode.value == 1; }
  bool MovesByItself() const override { return true; }

  // The grid's settings from the parameters.
  float Speed() const { return 1.0f + 0.02f * float(waveSpeed.value); }
  float DropStrength() const { return 0.1f + 0.7f * 0.01f * float(dropSize.value); }
  float Damping() const;
  float RefractionFactor() const { return 0.01f * float(refraction.value); }
  // Sizes the grid for the picture and adds one drop: the surface starts calm.
  void BuildGrid();
  // Draws the surface with the given texture through the water camera.
  void DrawSurface(IDirect3DTexture9* texture);

  MediaParamT<uint32_t> waveSpeed{0};
  MediaParamT<uint32_t> rowDensity{0};
  MediaParamT<uint32_t> columnDensity{0};
  MediaParamT<uint32_t> dropSize{50};
  MediaParamT<uint32_t> calmness{50};
  MediaParamT<uint32_t> refraction{20};
  UINTSclaleTo<float> dropRate{30, 0.016666668f, 0.0f};   // drops per second
  UINTSclaleTo<float> glossLevel{90, 0.01f, 0.0f};        // specular colour
  UINTSclaleTo<float> glossPower{50, 0.79999995f, 0.0f};  // specular power
  MediaParamT<int> mode{0};

  WaterGrid grid;
  float lastDropTime = 0.0f;
  bool waterStretch = false;
  int waterWidth = 0;
  int waterHeight = 0;
  D3DXVECTOR3 lightDirection{0.5f, -1.0f, 1.0f};
  D3DCOLORVALUE lightColour{1.0f, 1.0f, 1.0f, 1.0f};
  D3DXMATRIX world;
  D3DXMATRIX view;
  D3DXMATRIX eyeFrame;
  D3DXMATRIX projection;

  template <class V>
  void Layout(V& v, uint32_t version) {
    if (version > 1) {
      v.UInt("waveSpeed", waveSpeed.value);
      v.About("waveSpeed", {"how fast the rings spread: 0 is normal, 50 twice as fast"});
      v.UInt("rowDensity", rowDensity.value);
      v.About("rowDensity", {"extra rows of the water's grid, finer waves from top to bottom: 0 as the picture's "
                             "shape gives, 100 twice as many", "percent"});
      v.UInt("columnDensity", columnDensity.value);
      v.About("columnDensity", {"extra columns of the water's grid, finer waves from side to side: 0 gives 128, "
                                "100 twice as many", "percent"});
      v.UInt("dropSize", dropSize.value);
      v.About("dropSize", {"how hard each drop strikes the water"});
      v.UInt("calmness", calmness.value);
      v.About("calmness", {"how long the rings last before they die away: higher values keep them longer"});
      v.UInt("refraction", refraction.value);
      v.About("refraction", {"how strongly the water bends the picture; 0 not at all"});
      v.Notifying(&V::UInt, "dropRate", dropRate);
      v.About("dropRate", {"how many drops fall per minute"});
      v.Notifying(&V::UInt, "glossLevel", glossLevel);
      v.About("glossLevel", {"brightness of the glints on the water: 0 none, 100 full", "percent"});
      v.Notifying(&V::UInt, "glossPower", glossPower);
      v.About("glossPower", {"sharpness of the glints: higher values make them smaller and sharper"});
    }
    v.Int("mode", mode.value);
    v.About("mode", {"1 shows the whole frame, objects included, through the water; any other value replaces the "
                     "picture by the water and draws the objects on top"});
    vellumine::BaseLevel<DS_2D_Light>(v, *this);
  }

 private:
  void SetMaterial();
  // The picture aspect the surface is sized by; 1 for a picture without a usable one.
  float SurfaceAspect() const;
};
