// The matrix-code layer: columns of falling glyphs over the picture. The picture is cut into
// square cells; a cellular simulation steps once a frame, with feeders dropping glyphs into
// columns, glowing glyphs and spinning glyphs. Every cell with a glyph is a sprite textured
// with one band of the glyph strip. Either the picture lies behind the glyphs, or the view is
// black and each glyph's opacity follows the picture's luminance.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "layers/light_2d.h"
#include "params/media_param.h"

struct MatrixSettings {
  int cellSize = 16;
  int density = 20;
  int spinnerCount = 10;
  int glowEnabled = 0;
  int insertMode = 0;
  int glyphCount = 1;
};

struct MatrixFeeder {
  int remaining = 0;  // glyphs still to drop
  int throttle = 0;   // steps to wait
  int y = 0;          // -1 for a top feeder, otherwise the next row it writes
};

// A cell word: glyph in bits 0-7 (0 blank), a signed glow counter in bits 8-15, the changed
// bit 16 (the cell takes part in the per-step update) and the spinner bit 17.
namespace matrix_cell {
constexpr uint32_t kChanged = 1u << 16;
constexpr uint32_t kSpinner = 1u << 17;
inline int Glyph(uint32_t w) { return int(w & 0xFFu); }
inline int Glow(uint32_t w) { return int(int8_t(uint8_t((w >> 8) & 0xFFu))); }
inline void SetGlyph(uint32_t& w, int g) { w = (w & ~0xFFu) | (uint32_t(g) & 0xFFu); }
inline void SetGlow(uint32_t& w, int g) { w = (w & ~0xFF00u) | ((uint32_t(g) & 0xFFu) << 8); }
}  // namespace matrix_cell

// How often an idle feeder restarts: one chance in D per step.
int MatrixRestartOdds(int density);

class MatrixState {
 public:
  // At most this many cells; a denser grid takes larger cells.
  static constexpr int kMaxCells = 1 << 20;

  MatrixState(const MatrixSettings& settings, int width, int height);

  uint32_t& Cell(int column, int row) { return cells[size_t(row) * size_t(cols) + size_t(column)]; }
  // Clears every spinner bit, then marks spinnerCount - 1 random cells (duplicates allowed).
  void PlaceSpinners();
  // Each feeder drops its next glyph (only blanks when blanksOnly) or waits.
  void Feed(bool blanksOnly);
  // Lets random glyphs glow, restarts idle feeders, and now and then moves the spinners.
  void Stir();
  void Insert(int column, int y, int glyph);
  // Too narrow or too short a grid has no range for a random column or start row.
  bool HasRandomRanges() const { return cols >= 2 && rows >= 2; }

  int width;
  int height;
  int insertMode;
  int density;
  int spinnerCount;
  bool glowEnabled;
  int cellSize;
  int cols;
  int rows;
  std::vector<uint32_t> cells;
  std::vector<MatrixFeeder> feeders;
  bool insertTop;
  bool insertBottom;
  int glyphCount;
};

// The scan through the cells that hands out one glyph cell per sprite.
struct MatrixCursor {
  int column = 0;
  int row = 0;
  int count = 0;      // glyph cells met in this frame's scan
  int lastCount = 0;  // and in the last one
};

// What one sprite shows: a glyph cell, or after the last one an invisible copy of it.
struct MatrixSprite {
  float x = 0.0f;
  float y = 0.0f;
  int brightness = 0;  // 2 bright, 1 normal, 0 fading
  float v0 = 0.0f;
  float v1 = 0.0f;
  uint32_t mask = 0xFFFFFFFFu;
  int column = 0;
  int row = 0;
};

// Pre-transformed textured sprites in chunks of at most 16383, each chunk one indexed
// triangle list over managed buffers.
class GlyphSpriteArray {
 public:
  static constexpr int kChunkSprites = 16383;

  void Resize(int n);
  void SetTexture(ComPtr<IDirect3DTexture9> t) { texture = std::move(t); }
  // Locks every chunk's vertices; false when one does not lock.
  bool LockAll();
  void UnlockAll();
  // C - U + V, C - U - V, C + U + V, C + U - V.
  void SetSpriteQuad(int i, const D3DXVECTOR3& c, const D3DXVECTOR3& u, const D3DXVECTOR3& v);
  void SetSpriteColour(int i, D3DCOLOR colour);
  void SetSpriteUV(int i, float u0, float u1, float v0, float v1);
  void Draw(IDirect3DDevice9* d) const;
  int Count() const { return count; }
  // The four vertices of sprite i while locked, else null.
  TexturedVertex2D* Vertices(int i) const;

  struct Chunk {
    ComPtr<IDirect3DVertexBuffer9> vertices;
    ComPtr<IDirect3DIndexBuffer9> indices;
    int sprites = 0;
    TexturedVertex2D* locked = nullptr;
  };
  std::vector<Chunk> chunks;
  ComPtr<IDirect3DTexture9> texture;

 private:
  int count = 0;
};

class DS_MatrixCodeLight : public DS_2D_Light {
  DS_STORED_CLASS(u"DS_MatrixCodeLight", 2)

 public:
  DS_MatrixCodeLight();
  ~DS_MatrixCodeLight() override;

  void CreateDeviceObjects() override;
  void RestoreDeviceObjects() override;
  void DrawBackground() override;
  void Update(float time) override;
  void SetStretch(bool on) override;
  void DrawScreenQuad(TexturedQuad2D& mesh) override;
  void OnPictureChanged() override;
  bool MovesByItself() const override { return true; }

  // A new blank state for the current picture placement, and sprites for all its cells.
  void CreateState();
  void BuildLuminanceMap();
  // Takes the next glyph cell from the cursor on into sprite, updating the cells it passes;
  // halfW and halfH are half a cell in back-buffer pixels.
  void TakeNextCell(MatrixSprite& sprite, float halfW, float halfH);
  D3DCOLOR SpriteColour(const MatrixSprite& sprite) const;

  MediaParamT<uint32_t> cellSize{16};
  MediaParamT<uint32_t> density{20};
  MediaParamT<uint32_t> spinnerCount{50};
  MediaParamT<int> glowEnabled{0};
  MediaParamT<int> backgroundMode{0};
  MediaParamT<int> insertMode{2};
  MediaColor glyphColour{0};   // 0x00BBGGRR
  MediaColor brightColour{0};  // 0x00BBGGRR
  UINTSclaleTo<float> transparency{0, -0.01f, 1.0f};  // output: the opacity factor
  DS_ImageFileLink glyphImage{u"common_res.dll", 40};

  MatrixSettings settings;
  std::unique_ptr<MatrixState> state;
  MatrixCursor cursor;
  GlyphSpriteArray glyphSprites;
  std::vector<float> luminanceMap;  // 256 × 256 in backgroundMode 1, else empty

  template <class V>
  void Layout(V& v, uint32_t version) {
    v.UInt("cellSize", cellSize.value);
    v.About("cellSize", {"side of the square cell that holds one glyph; 0 is taken as 1", "picture pixels", 1});
    v.UInt("density", density.value);
    v.About("density", {"how often an idle column starts a new stream of glyphs: 1 rarely, 100 at every step; "
                        "values outside 1 to 100 are held to them", "", 1, 100});
    v.UInt("spinnerCount", spinnerCount.value);
    v.About("spinnerCount", {"how many cells keep changing their glyph at random (one fewer are placed)", "count"});
    v.Int("glowEnabled", glowEnabled.value);
    v.About("glowEnabled", {"non-zero lets random glyphs glow for a while"});
    v.Int("backgroundMode", backgroundMode.value);
    v.About("backgroundMode", {"what lies behind the glyphs: 0 the picture, 1 black with the glyphs as bright as the "
                               "picture under them, any other value nothing"});
    v.Int("insertMode", insertMode.value);
    v.About("insertMode", {"where streams of glyphs start: 0 at the top, 1 inside the upper half, any other value "
                           "either, at random"});
    v.Colour("glyphColour", glyphColour.value, vellumine::ColourOrder::Xbgr);
    v.About("glyphColour", {"colour of the normal and fading glyphs"});
    v.Colour("brightColour", brightColour.value, vellumine::ColourOrder::Xbgr);
    v.About("brightColour", {"colour of the glowing and spinning glyphs"});
    v.Notifying(&V::UInt, "transparency", transparency);
    v.About("transparency", {"transparency of the glyphs: 0 opaque, 100 invisible", "percent", 0, 100});
    if (version > 1) {
      v.Link("glyphImage", glyphImage);
      v.About("glyphImage", {"the glyphs, one band each, stacked from top to bottom in one picture; a path to a "
                             "picture file works"});
    }
    vellumine::BaseLevel<DS_2D_Light>(v, *this);
  }
};
