/*
 * Feeds glyphs through a grid of cells laid over a slide's picture and draws them as sprites.
 * MatrixState holds the grid and one feeder per column; Update lets Feed and Stir change the
 * cells, then walks them with TakeNextCell, which both describes a sprite and ages the cell, and
 * writes the sprites into GlyphSpriteArray's vertex buffers. DrawBackground draws those buffers
 * over the chosen background. CreateState needs the settings filled in and PicturePlacement
 * published beforehand. A change of picture or stretch rebuilds the state, so the pattern starts
 * anew.
 */
#include "layers/matrix_code.h"

#include <algorithm>
#include <cmath>

#include "document/doc_res_manager.h"
#include "document/layout_json.h"
#include "objects/random.h"
#include "platform/d3dx9/d3dx9.h"

DS_DEFINE_STORED_CLASS(DS_MatrixCodeLight)
DS_REGISTER_CLASS(DS_MatrixCodeLight);

using namespace matrix_cell;

namespace {

int Rand() { return vellumine::Rand(); }

// Spinner placements beyond this many only repeat cells; a hostile count must not stall a frame.
constexpr int kMaxSpinnerPlacements = 1 << 20;

}  // namespace

// Returns n for a chance of one in n that an idle feeder restarts during one Stir. The steps must
// stay in rising order, because the first bound above the density wins: 9 gives 85, 10 gives 60,
// 34 gives 15, and 90 or more falls through to 1, a certain restart.
int MatrixRestartOdds(int density) {
  struct Step {
    int below;
    int odds;
  };
  static constexpr Step steps[] = {{10, 85}, {15, 60}, {20, 45}, {25, 25}, {30, 20}, {35, 15},
                                   {45, 10}, {50, 8},  {55, 7},  {65, 5},  {80, 3},  {90, 2}};
  for (const Step& s : steps)
    if (density < s.below) return s.odds;
  return 1;
}

// ---- MatrixState ----

MatrixState::MatrixState(const MatrixSettings& s, int w, int h)
    : width(std::max(w, 0)),
      height(std::max(h, 0)),
      insertMode(s.insertMode),
      density(s.density),
      spinnerCount(s.spinnerCount),
      glowEnabled(s.glowEnabled != 0),
      cellSize(std::max(s.cellSize, 1)),
      insertTop(s.insertMode != 1),
      insertBottom(s.insertMode != 0),
      glyphCount(std::max(s.glyphCount, 1)) {
  // A huge picture under tiny cells would need more sprites than any frame can draw.
  while (int64_t(width / cellSize + 1) * int64_t(height / cellSize + 1) > kMaxCells) cellSize *= 2;
  // The extra column and row cover the remainder of the division: 650 pixels with cells of 16 give
  // 40 + 1 = 41 columns. They also keep both counts at 1 or more for a picture without a size, so
  // they can serve as divisors.
  cols = width / cellSize + 1;
  rows = height / cellSize + 1;
  cells.assign(size_t(cols) * size_t(rows), 0u);
  feeders.assign(size_t(cols), MatrixFeeder{});
  PlaceSpinners();
}

void MatrixState::PlaceSpinners() {
  // Old flags go first, so a new placement replaces the earlier one instead of adding to it.
  for (uint32_t& w : cells) w &= ~kSpinner;
  // One less than the count is placed, so 0 and 1 both give none. Two draws may hit the same cell
  // and leave fewer spinners.
  const int placements = std::min(spinnerCount - 1, kMaxSpinnerPlacements);
  for (int i = 0; i < placements; ++i) {
    const int x = Rand() % cols;
    const int y = Rand() % rows;
    Cell(x, y) |= kSpinner;
  }
}

// A negative y pushes the column down by one cell and puts g into row 0; otherwise g overwrites
// the cell at y. A row past the end is ignored, which lets a feeder run off the bottom until Stir
// restarts it.
void MatrixState::Insert(int c, int y, int g) {
  if (y >= rows) return;
  const bool top = y < 0;
  if (top) {
    // Runs from the bottom up, so that each cell reads its upper neighbour before that one is
    // overwritten. A column of A, blank, B becomes g, A, B: A moves into the blank, while B stays
    // in place and fades instead of sliding on.
    for (int r = rows - 1; r >= 1; --r) {
      uint32_t& d = Cell(c, r);
      const uint32_t s = Cell(c, r - 1);
      if (Glyph(d) != 0 && Glyph(s) == 0) {
        SetGlow(d, -1);  // the glyph below a gap starts to fade
      } else {
        // Just the low 16 bits travel; whatever the upper bits hold belongs to the position and
        // stays there.
        d = (d & ~0xFFFFu) | (s & 0xFFFFu);
      }
      d |= kChanged;
    }
    y = 0;
  }
  uint32_t& target = Cell(c, y);
  SetGlyph(target, g);
  target |= kChanged;
  // A glyph pushed in at the top starts without glow; one written in place shows bright for one or
  // two updates.
  if (g != 0) SetGlow(target, top ? 0 : Rand() % 2 + 1);
}

void MatrixState::Feed(bool blanksOnly) {
  if (!HasRandomRanges()) return;
  for (int c = 0; c < cols; ++c) {
    MatrixFeeder& f = feeders[size_t(c)];
    // A feeder either waits out its throttle or inserts one cell per call. When remaining is used
    // up it goes on inserting blanks, which opens the gap behind a run of glyphs. blanksOnly still
    // uses up remaining, so a run is shortened rather than postponed.
    if (f.throttle > 0) {
      --f.throttle;
    } else {
      int glyph = 0;
      if (f.remaining > 0) {
        if (!blanksOnly) glyph = Rand() % glyphCount + 1;
        --f.remaining;
      }
      Insert(c, f.y, glyph);
      // Feeders at -1 stay there and keep pushing from the top; the others walk down one row per
      // insertion.
      if (f.y >= 0) ++f.y;
    }
    if (Rand() % 10 == 0) {
      // One call in ten sets a pause of 0 to 8 calls. As the sum of two draws, middle lengths come
      // up most often.
      const int a = Rand() % 5;
      f.throttle = a + Rand() % 5;
    }
  }
}

void MatrixState::Stir() {
  if (HasRandomRanges()) {
    if (glowEnabled) {
      // With 40 columns the draw is 0 to 199, so n runs from -1 to 18. A try that hits a blank
      // cell, or one already glowing or fading, is not repeated.
      const int n = (Rand() % ((cols / 2) * 10)) / 10 - 1;
      for (int i = 0; i < n; ++i) {
        const int x = Rand() % cols;
        const int y = Rand() % rows;
        uint32_t& w = Cell(x, y);
        if (Glyph(w) != 0 && Glow(w) == 0) {
          SetGlow(w, Rand() % 20);
          w |= kChanged;
        }
      }
    }
    const int odds = MatrixRestartOdds(density);
    for (MatrixFeeder& f : feeders) {
      if (f.remaining > 0) continue;
      if (Rand() % odds != 0) continue;
      f.remaining = Rand() % rows + 3;
      const int a = Rand() % 5;
      f.throttle = a + Rand() % 5;
      // Three restarts in four carry no glyphs. Such a feeder still gets its new row and pause and
      // inserts blanks, which clears cells.
      if (Rand() % 4 != 0) f.remaining = 0;
      // Insert mode 0 allows only the top, mode 1 only a start inside the column, and other modes
      // toss a coin. Starts inside the column lie in its upper half.
      const bool bottom = (insertTop && insertBottom) ? Rand() % 2 == 1 : insertBottom;
      f.y = bottom ? Rand() % (rows / 2) : -1;
    }
  }
  if (Rand() % 500 == 0) PlaceSpinners();
}

// ---- GlyphSpriteArray ----

void GlyphSpriteArray::Resize(int n) {
  chunks.clear();
  count = std::max(n, 0);
  IDirect3DDevice9* d = CurrentDevice;
  // Indices are 16-bit and begin at 0 in each chunk, so with four vertices per sprite a chunk can
  // hold at most 16384 sprites. The last chunk takes the remainder.
  for (int first = 0; first < count; first += kChunkSprites) {
    Chunk chunk;
    chunk.sprites = std::min(kChunkSprites, count - first);
    if (d) {
      const UINT vertexBytes = UINT(chunk.sprites) * 4 * sizeof(TexturedVertex2D);
      // Managed buffers survive a device reset, so RestoreDeviceObjects need not rebuild them. A
      // failed creation leaves a null pointer, which later steps test for.
      if (FAILED(d->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, TexturedVertex2D::kFVF, D3DPOOL_MANAGED,
                                       chunk.vertices.Put(), nullptr)))
        chunk.vertices.Reset();
      if (FAILED(d->CreateIndexBuffer(UINT(chunk.sprites) * 6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                      D3DPOOL_MANAGED, chunk.indices.Put(), nullptr)))
        chunk.indices.Reset();
    }
    void* data = nullptr;
    if (chunk.indices && SUCCEEDED(chunk.indices->Lock(0, 0, &data, 0))) {
      auto* index = static_cast<uint16_t*>(data);
      for (int i = 0; i < chunk.sprites; ++i) {
        // Sprite 2 starts at vertex 8 and gets 8, 9, 10 and 10, 9, 11: two triangles of the same
        // winding that share the edge from 9 to 10.
        const uint16_t b = uint16_t(4 * i);
        const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
        std::copy(six, six + 6, index + 6 * i);
      }
      chunk.indices->Unlock();
    }
    if (chunk.vertices && SUCCEEDED(chunk.vertices->Lock(0, 0, &data, 0))) {
      auto* v = static_cast<TexturedVertex2D*>(data);
      static constexpr float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
      for (int i = 0; i < chunk.sprites * 4; ++i) v[i] = {0, 0, 0, 1, 0, uv[i % 4][0], uv[i % 4][1]};
      chunk.vertices->Unlock();
    }
    // A chunk is kept even when its buffers failed, so that sprite i is still found in chunk i /
    // kChunkSprites.
    chunks.push_back(std::move(chunk));
  }
}

bool GlyphSpriteArray::LockAll() {
  // One failed chunk does not stop the others from being locked, so UnlockAll is needed after a
  // false result too.
  bool all = true;
  for (Chunk& chunk : chunks) {
    void* data = nullptr;
    if (chunk.vertices && SUCCEEDED(chunk.vertices->Lock(0, 0, &data, 0)))
      chunk.locked = static_cast<TexturedVertex2D*>(data);
    else
      all = false;
  }
  return all;
}

void GlyphSpriteArray::UnlockAll() {
  for (Chunk& chunk : chunks)
    if (chunk.locked) {
      chunk.vertices->Unlock();
      chunk.locked = nullptr;
    }
}

TexturedVertex2D* GlyphSpriteArray::Vertices(int i) const {
  // Gives null for an index outside the array or a chunk that is not locked. The setters then do
  // nothing, which lets Update run through all sprites after a failed lock.
  if (i < 0 || i >= count) return nullptr;
  const Chunk& chunk = chunks[size_t(i / kChunkSprites)];
  return chunk.locked ? chunk.locked + 4 * (i % kChunkSprites) : nullptr;
}

void GlyphSpriteArray::SetSpriteQuad(int i, const D3DXVECTOR3& c, const D3DXVECTOR3& u, const D3DXVECTOR3& v) {
  TexturedVertex2D* q = Vertices(i);
  if (!q) return;
  const float signs[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};  // of U and V
  // u and v reach from the centre to the edges. Centre (156, 50) with u = (8, 0) and v = (0, 8)
  // gives (148, 58), (148, 42), (164, 58) and (164, 42), the corner order that SetSpriteUV and the
  // indices expect.
  for (int k = 0; k < 4; ++k) {
    q[k].x = c.x + signs[k][0] * u.x + signs[k][1] * v.x;
    q[k].y = c.y + signs[k][0] * u.y + signs[k][1] * v.y;
    q[k].z = c.z + signs[k][0] * u.z + signs[k][1] * v.z;
    q[k].rhw = 1.0f;
  }
}

void GlyphSpriteArray::SetSpriteColour(int i, D3DCOLOR colour) {
  if (TexturedVertex2D* q = Vertices(i))
    for (int k = 0; k < 4; ++k) q[k].color = colour;
}

void GlyphSpriteArray::SetSpriteUV(int i, float u0, float u1, float v0, float v1) {
  TexturedVertex2D* q = Vertices(i);
  if (!q) return;
  const float uv[4][2] = {{u0, v1}, {u0, v0}, {u1, v1}, {u1, v0}};
  for (int k = 0; k < 4; ++k) q[k].u = uv[k][0], q[k].v = uv[k][1];
}

void GlyphSpriteArray::Draw(IDirect3DDevice9* d) const {
  for (const Chunk& chunk : chunks) {
    // A chunk that lacks either buffer is left out. Blending and stage states are up to the
    // caller.
    if (!chunk.vertices || !chunk.indices) continue;
    d->SetTexture(0, texture.Get());
    d->SetIndices(chunk.indices.Get());
    d->SetVertexShader(nullptr);
    d->SetFVF(TexturedVertex2D::kFVF);
    d->SetStreamSource(0, chunk.vertices.Get(), 0, sizeof(TexturedVertex2D));
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(chunk.sprites) * 4, 0, UINT(chunk.sprites) * 2);
  }
}

// ---- DS_MatrixCodeLight ----

DS_MatrixCodeLight::DS_MatrixCodeLight() = default;
DS_MatrixCodeLight::~DS_MatrixCodeLight() = default;

void DS_MatrixCodeLight::CreateDeviceObjects() {
  // Must come first: it loads the picture whose size the next call publishes.
  DS_2D_Light::CreateDeviceObjects();
  Resize(1, 1);  // PicturePlacement now holds this layer's picture size
  if (CurrentDocResManager) {
    ImageEntry& entry = CurrentDocResManager->GetImage(glyphImage);
    // Bands as tall as the strip is wide, plus two; a cell holds at most 255 of them.
    const unsigned bands = entry.width ? entry.height / entry.width + 2 : 2;
    settings.glyphCount = int(std::min(bands, 255u));
    glyphSprites.SetTexture(entry.frames.empty() ? ComPtr<IDirect3DTexture9>() : entry.frames.front());
  }
  // The limits keep these values from turning negative as int and the cell size from being zero. A
  // density of 0 becomes 1 and one of 500 becomes 100.
  settings.cellSize = int(std::min<uint32_t>(std::max<uint32_t>(cellSize.value, 1), 1u << 30));
  settings.density = int(std::clamp<uint32_t>(density.value, 1, 100));
  settings.spinnerCount = int(std::min<uint32_t>(spinnerCount.value, uint32_t(INT32_MAX)));
  settings.glowEnabled = glowEnabled.value;
  settings.insertMode = insertMode.value;
  CreateState();
  BuildLuminanceMap();
}

void DS_MatrixCodeLight::CreateState() {
  const int64_t w = PicturePlacement.pictureWidth, h = PicturePlacement.pictureHeight;
  state = std::make_unique<MatrixState>(settings, int(std::min<int64_t>(w, INT32_MAX)),
                                        int(std::min<int64_t>(h, INT32_MAX)));
  // A fresh cursor has a count of 0, so the first Feed is not held to blanks. One sprite per cell
  // is enough even for a full grid.
  cursor = MatrixCursor{};
  glyphSprites.Resize(state->cols * state->rows);
}

void DS_MatrixCodeLight::BuildLuminanceMap() {
  // Mode 0 drops the map, mode 1 rebuilds it, and other modes leave it as it is.
  if (backgroundMode.value == 0) {
    luminanceMap.clear();
    return;
  }
  if (backgroundMode.value != 1) return;
  // Starts at zero, so after an early return below, mode 1 gives glyphs that are not bright an
  // opacity of 0.
  luminanceMap.assign(256 * 256, 0.0f);
  IDirect3DDevice9* d = CurrentDevice;
  if (!d || !pictureQuad.texture) return;
  ComPtr<IDirect3DTexture9> copy;
  if (FAILED(D3DXCreateTexture(d, 256, 256, 0, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, copy.Put()))) return;
  ComPtr<IDirect3DSurface9> from, to;
  if (FAILED(pictureQuad.texture->GetSurfaceLevel(0, from.Put())) || FAILED(copy->GetSurfaceLevel(0, to.Put())))
    return;
  // D3DX converts and scales the picture into the copy, so the lookup in SpriteColour does not
  // depend on the picture's own size or format.
  if (FAILED(D3DXLoadSurfaceFromSurface(to.Get(), nullptr, nullptr, from.Get(), nullptr, nullptr,
                                        D3DX_FILTER_TRIANGLE, 0)))
    return;
  D3DLOCKED_RECT locked{};
  if (FAILED(copy->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return;
  for (int row = 0; row < 256; ++row) {
    // Rows are found by Pitch, which may be larger than the texels of a row need. Blue comes first
    // in memory, hence index 2 for red; the weights add up to 1, so full green alone gives 0.587.
    const auto* texel = static_cast<const uint8_t*>(locked.pBits) + row * locked.Pitch;
    for (int column = 0; column < 256; ++column, texel += 4)
      luminanceMap[size_t(row) * 256 + size_t(column)] =
          0.299f * texel[2] / 255 + 0.587f * texel[1] / 255 + 0.114f * texel[0] / 255;
  }
  copy->UnlockRect(0);
}

void DS_MatrixCodeLight::RestoreDeviceObjects() {
  DS_2D_Light::RestoreDeviceObjects();
  if (CurrentDevice) {
    // The base class takes colour from the texture alone. Glyphs need it multiplied by the vertex
    // colour, where SpriteColour puts tint and opacity.
    CurrentDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    CurrentDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  }
}

void DS_MatrixCodeLight::SetStretch(bool on) {
  stretch = on;
  Resize(viewWidth, viewHeight);
  // Comes after Resize, since the grid is sized from what that published. Before
  // CreateDeviceObjects there is no state to rebuild.
  if (state) CreateState();
}

void DS_MatrixCodeLight::OnPictureChanged() {
  // The order matters: loading brings the new texture and size, Resize publishes the size, the map
  // reads the texture, and CreateState builds the grid from the published size.
  LoadPicture();
  Resize(viewWidth, viewHeight);
  BuildLuminanceMap();
  if (state) CreateState();
}

void DS_MatrixCodeLight::DrawScreenQuad(TexturedQuad2D& mesh) {
  DS_2D_Light::DrawScreenQuad(mesh);
  // The base method leaves alpha coming from the texture alone, which would make the glyphs lose
  // their vertex alpha.
  if (CurrentDevice) CurrentDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
}

void DS_MatrixCodeLight::TakeNextCell(MatrixSprite& sprite, float halfW, float halfH) {
  MatrixState& s = *state;
  const int G = s.glyphCount;
  const float band = 1.0f / float(G);
  // Finds the next glyph in row order and steps the blank cells it passes as well. A call uses up
  // at least one cell while some remain, and Update makes one call per cell, so the whole grid is
  // stepped once per update.
  while (cursor.row < s.rows) {
    const int column = cursor.column, row = cursor.row;
    uint32_t& w = s.Cell(column, row);
    const bool described = Glyph(w) != 0;
    if (described) {
      ++cursor.count;
      sprite.column = column;
      sprite.row = row;
      // These are centres: with halfW = 8 and the picture's left edge at 100, column 3 gives 8 +
      // 100 + 48 = 156, a cell from 148 to 164.
      sprite.x = halfW + PicturePlacement.quad[0].x + halfW * float(column) * 2;
      sprite.y = halfH + PicturePlacement.quad[1].y + halfH * float(row) * 2;
      // 2 is bright, for glowing cells and spinners; 1 is plain and 0 is fading.
      sprite.brightness = (Glow(w) > 0 || (w & kSpinner)) ? 2 : Glow(w) == 0 ? 1 : 0;
      // Glyph numbers start at 1, as 0 means blank: with four bands, glyph 3 covers 0.5 to 0.75 of
      // the strip.
      sprite.v0 = float(Glyph(w) - 1) * band;
      sprite.v1 = float(Glyph(w)) * band;
      sprite.mask = 0xFFFFFFFFu;
    }
    // Ageing follows the description, so a fading glyph is still shown in the update that clears
    // it. Glow moves one step towards 0 each time, and the cell stays marked until a pass finds it
    // at 0.
    if (w & kChanged) {
      w &= ~kChanged;
      const int glow = Glow(w);
      if (glow > 0) {
        SetGlow(w, glow - 1);
        w |= kChanged;
      } else if (glow < 0) {
        SetGlow(w, glow + 1);
        if (glow == -1) SetGlyph(w, 0);
        w |= kChanged;
      }
      // A spinner that holds a glyph marks itself again, so it is drawn anew at the next update.
      if ((w & kSpinner) && Glyph(w) != 0) {
        SetGlyph(w, Rand() % G);
        w |= kChanged;
      }
    }
    if (++cursor.column >= s.cols) {
      cursor.column = 0;
      ++cursor.row;
    }
    if (described) return;
  }
  // No glyph cell left: the last sprite's place and band, fully transparent.
  sprite.column = 0;
  sprite.row = 0;
  sprite.mask = 0x00FFFFFFu;
}

D3DCOLOR DS_MatrixCodeLight::SpriteColour(const MatrixSprite& sprite) const {
  const float opacity = transparency.output;
  float a = opacity;
  if (sprite.brightness == 0) a *= 0.5f;
  // The picture's luminance replaces the opacity worked out so far, including the halving for
  // fading glyphs; bright ones are exempt.
  if (backgroundMode.value == 1 && sprite.brightness != 2 && luminanceMap.size() == 256 * 256 && state) {
    // Row 30 of 40 maps to 192. As the row is below the row count, the result stays under 256.
    const int mapRow = int(256.0f * float(sprite.row) / float(state->rows));
    const int mapColumn = int(256.0f * float(sprite.column) / float(state->cols));
    a = luminanceMap[size_t(256 * mapRow + mapColumn)] * opacity;
  }
  const uint32_t base = sprite.brightness == 2 ? brightColour.value : glyphColour.value;
  const uint32_t alpha = AlphaByte(a);
  // The stored colour has red in its low byte and Direct3D wants blue there, so the two swap:
  // 0x0000FF becomes 0xFF0000. The mask then clears the alpha of sprites that have no glyph.
  const uint32_t colour = (alpha << 24) | ((base & 0xFFu) << 16) | (base & 0xFF00u) | ((base >> 16) & 0xFFu);
  return colour & sprite.mask;
}

void DS_MatrixCodeLight::Update(float) {
  if (!state) return;
  MatrixState& s = *state;
  const PicturePlacementRecord& p = PicturePlacement;
  const float cell = float(s.cellSize);
  // Half a cell in back-buffer pixels: a picture 800 wide shown over 400 pixels with cells of 16
  // gives 400 * 0.5 * 16 / 800 = 4. A picture without a size gives 0 and so empty sprites.
  const float halfW = p.pictureWidth ? (p.quad[3].x - p.quad[0].x) * 0.5f * cell / float(p.pictureWidth) : 0.0f;
  const float halfH = p.pictureHeight ? (p.quad[2].y - p.quad[1].y) * 0.5f * cell / float(p.pictureHeight) : 0.0f;

  const int capacity = glyphSprites.Count();
  cursor.column = 0;
  cursor.row = 0;
  cursor.lastCount = cursor.count;
  cursor.count = 0;
  // The last count reaches the capacity when all cells held a glyph; only blanks are fed then,
  // until some cells are free again.
  s.Feed(cursor.lastCount >= capacity);
  s.Stir();

  // The cells are stepped even when the buffers do not lock.
  glyphSprites.LockAll();
  MatrixSprite sprite;
  for (int i = 0; i < capacity; ++i) {
    TakeNextCell(sprite, halfW, halfH);
    glyphSprites.SetSpriteQuad(i, {sprite.x, sprite.y, 0}, {halfW, 0, 0}, {0, halfH, 0});
    glyphSprites.SetSpriteColour(i, SpriteColour(sprite));
    glyphSprites.SetSpriteUV(i, 0, 1, sprite.v0, sprite.v1);
  }
  glyphSprites.UnlockAll();
}

void DS_MatrixCodeLight::DrawBackground() {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  // Mode 0 draws the picture, mode 1 clears to black, and other modes leave the target as it is.
  if (backgroundMode.value == 0)
    DS_2D_Light::DrawBackground();
  else if (backgroundMode.value == 1)
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
  // Glyph colour is texture times vertex colour and is blended over the background. Blending goes
  // off again so that the next picture is drawn opaque.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  glyphSprites.Draw(d);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}
