// The matrix-code layer: the cell simulation's rules, the sprites it writes and its pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "document/archive.h"
#include "document/doc_res_manager.h"
#include "layers/matrix_code.h"
#include "tests/common/stored_item.h"
#include "objects/random.h"
#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/recording_device.h"
#include "tests/platform_d3dx9/gl_fixture.h"

using namespace matrix_cell;

namespace {

// The pairs sit on the edges of the bands, so a moved limit shows: 9 still gives 85 and 10 gives
// 60, 64 gives 5 and 65 gives 3. The odds fall as the density rises, down to 1 from density 90.
TEST(MatrixCode, DensityGivesTheRestartOdds) {
  const std::pair<int, int> cases[] = {{1, 85},  {9, 85},  {10, 60}, {14, 60}, {19, 45}, {24, 25}, {29, 20},
                                       {34, 15}, {44, 10}, {49, 8},  {54, 7},  {64, 5},  {65, 3},  {79, 3},
                                       {80, 2},  {89, 2},  {90, 1},  {100, 1}};
  for (auto [density, odds] : cases) EXPECT_EQ(MatrixRestartOdds(density), odds) << density;
}

// The glyph count is set by hand because no strip is loaded here. 34 is what a 16 x 512 strip
// gives on the layer itself: 512 / 16 + 2.
MatrixSettings Settings(int cellSize, int spinners = 1, int insertMode = 0, int glow = 0) {
  MatrixSettings s;
  s.cellSize = cellSize;
  s.spinnerCount = spinners;
  s.insertMode = insertMode;
  s.glowEnabled = glow;
  s.glyphCount = 34;
  return s;
}

TEST(MatrixCode, GridAndSpinners) {
  // The grid has one column and one row more than whole cells fit: 1024 / 16 + 1 = 65 and 768 / 16
  // + 1 = 49, hence 65 × 49 = 3185 cells. There is one feeder for each column.
  MatrixState s(Settings(16), 1024, 768);
  EXPECT_EQ(s.cols, 65);
  EXPECT_EQ(s.rows, 49);
  EXPECT_EQ(s.cells.size(), 3185u);
  EXPECT_EQ(s.feeders.size(), 65u);
  // Mode 0 feeds from the top and mode 1 from the bottom. Mode 2 feeds from both ends, and -7
  // shows that a value outside the range is treated the same way.
  for (auto [mode, top, bottom] : {std::tuple{0, true, false}, {1, false, true}, {2, true, true}, {-7, true, true}}) {
    MatrixState m(Settings(16, 1, mode), 64, 64);
    EXPECT_EQ(m.insertTop, top) << mode;
    EXPECT_EQ(m.insertBottom, bottom) << mode;
  }
  // spinnerCount - 1 cells, column drawn first; duplicates simply mark the same cell.
  vellumine::RandomSeed(9);
  // The expected cells are found by replaying the constructor's draws from the same seed: 49 pairs
  // for a spinner count of 50. A set is used because a pair drawn twice marks one cell, so fewer
  // than 49 cells may carry the bit.
  std::set<std::pair<int, int>> want;
  for (int i = 0; i < 49; ++i) {
    const int x = vellumine::Rand() % 65;
    want.insert({x, vellumine::Rand() % 49});
  }
  // The seed must be set again right before the constructor, which draws the positions itself. A
  // draw in between would shift the whole sequence.
  vellumine::RandomSeed(9);
  MatrixState spun(Settings(16, 50), 1024, 768);
  std::set<std::pair<int, int>> got;
  for (int r = 0; r < spun.rows; ++r)
    for (int c = 0; c < spun.cols; ++c)
      if (spun.Cell(c, r) & kSpinner) got.insert({c, r});
  EXPECT_EQ(got, want);
  // No placements for 0 or 1 spinners.
  MatrixState none(Settings(16, 0), 1024, 768);
  for (uint32_t w : none.cells) EXPECT_EQ(w, 0u);
}

// Each row takes what the row above held, so blank, 7, blank, 9, 4 becomes 5, blank, 7, blank, 9,
// 4. Where a blank would land on a glyph, the old glyph stays instead with glow -1. That is why
// rows 1 and 3 still read 7 and 9.
TEST(MatrixCode, TopInsertionShiftsTheColumnAndAGapStartsAFade) {
  MatrixState s(Settings(10), 40, 60);  // 5 x 7
  ASSERT_EQ(s.rows, 7);
  // Column 2 from the top: blank, 7 (glow 3), blank, 9, 4.
  SetGlyph(s.Cell(2, 1), 7);
  SetGlow(s.Cell(2, 1), 3);
  SetGlyph(s.Cell(2, 3), 9);
  SetGlyph(s.Cell(2, 4), 4);
  // The bit is put on the cell whose glyph moves on to row 5, so the check on row 4 can tell a bit
  // that stays from one that travels.
  s.Cell(2, 4) |= kSpinner;
  // Row -1 stands for a top feeder, which shifts the whole column. A row from 0 up is a bottom
  // feeder's position, and only that cell is written.
  s.Insert(2, -1, 5);
  EXPECT_EQ(Glyph(s.Cell(2, 0)), 5);
  EXPECT_EQ(Glow(s.Cell(2, 0)), 0);  // a top feeder's glyph does not glow
  EXPECT_EQ(Glyph(s.Cell(2, 1)), 7);  // under the new glyph's gap: fades where it was
  EXPECT_EQ(Glow(s.Cell(2, 1)), -1);
  EXPECT_EQ(Glyph(s.Cell(2, 2)), 7);
  EXPECT_EQ(Glow(s.Cell(2, 2)), 3);   // glow bytes travel with the glyph
  EXPECT_EQ(Glyph(s.Cell(2, 3)), 9);  // below a gap: keeps its glyph and fades
  EXPECT_EQ(Glow(s.Cell(2, 3)), -1);
  EXPECT_EQ(Glyph(s.Cell(2, 4)), 9);
  EXPECT_TRUE(s.Cell(2, 4) & kSpinner);  // the spinner bit stays with the cell
  EXPECT_EQ(Glyph(s.Cell(2, 5)), 4);
  // Row 6 is blank before and after, yet it is marked too: a top insertion flags the full column,
  // not just the cells whose glyph differs.
  for (int r = 0; r < 7; ++r) EXPECT_TRUE(s.Cell(2, r) & kChanged) << r;
  EXPECT_EQ(s.Cell(1, 3), 0u);  // other columns untouched

  // A bottom feeder writes its row and glows for one or two steps; past the grid, nothing.
  vellumine::RandomSeed(4);
  // Replays the one draw that Insert makes for the glow. The remainder of 2 plus 1 gives 1 or 2,
  // and the seed is then set back so that Insert gets the same number.
  const int glow = vellumine::Rand() % 2 + 1;
  vellumine::RandomSeed(4);
  s.Insert(0, 3, 12);
  EXPECT_EQ(Glyph(s.Cell(0, 3)), 12);
  EXPECT_EQ(Glow(s.Cell(0, 3)), glow);
  const std::vector<uint32_t> before = s.cells;
  // Row 7 is the first one past a grid of 7 rows. Comparing the whole cell array also catches a
  // write that runs over into the next row or column.
  s.Insert(0, 7, 12);
  EXPECT_EQ(s.cells, before);
}

TEST(MatrixCode, GridsWithoutRandomRangesSkipGlowAndFeeders) {
  for (auto [w, h] : {std::pair{8, 100}, {100, 8}, {0, 0}}) {
    MatrixState s(Settings(16, 1, 1, 1), w, h);  // bottom feeders and glow would need both ranges
    ASSERT_FALSE(s.HasRandomRanges());
    for (MatrixFeeder& f : s.feeders) f = {5, 0, 0};
    // Even the 0 x 0 view has to give at least one cell, or this write would be out of range.
    SetGlyph(s.cells[0], 3);
    const std::vector<uint32_t> cells = s.cells;
    // Feeding and stirring depend on random numbers, so one quiet step proves little. After fifty,
    // the cells and the feeders' remaining count of 5 must be as they were.
    for (int step = 0; step < 50; ++step) {
      s.Feed(false);
      s.Stir();
    }
    EXPECT_EQ(s.cells, cells);
    for (const MatrixFeeder& f : s.feeders) EXPECT_EQ(f.remaining, 5);
  }
}

// ---- the layer ----

struct MatrixLayer : ::testing::Test {
  // Has to run before AddImage and MakeLayer, which use the device and the manager set up here.
  // The fixture keeps ownership, and the returned pointer is only borrowed until TearDown.
  IDirect3DDevice9* Open(ComPtr<IDirect3DDevice9> d) {
    device = std::move(d);
    CurrentDevice = device.Get();
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
    return device.Get();
  }
  // The layer goes first because its sprites hold a texture, then the manager with its image
  // frames, and the device that made them last.
  void TearDown() override {
    layer.reset();
    manager.reset();
    device.Reset();
    CurrentDevice = nullptr;
    CurrentDocResManager = nullptr;
  }
  void AddImage(const ds_string& name, unsigned width, unsigned height, ComPtr<IDirect3DTexture9> texture = {}) {
    // The texture is at least 1 x 1 while the entry below keeps the size as given. A test can so
    // present an image that reports 0 x 0 and still has a texture.
    if (!texture)
      device->CreateTexture(width ? width : 1, height ? height : 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                            texture.Put());
    ImageEntry& entry = manager->images[{name, 1}];
    entry.frames = {texture};
    entry.width = width;
    entry.height = height;
    // A width of 0 is let through on purpose: in float division 0 / 0 gives NaN, and the layer has
    // to cope with that aspect.
    entry.aspect = float(height) / float(width);
  }
  // Settings such as the cell size are put on the layer before this call, which builds the grid
  // and the sprites from them. The time stamp of 1 is the other half of the key under which
  // AddImage files an image.
  DS_MatrixCodeLight& MakeLayer(int viewWidth, int viewHeight) {
    layer->picture.name = u"picture.png";
    layer->picture.timeStamp = 1;
    layer->glyphImage.name = u"glyphs.png";
    layer->glyphImage.timeStamp = 1;
    layer->CreateDeviceObjects();
    layer->Resize(viewWidth, viewHeight);
    layer->RestoreDeviceObjects();
    return *layer;
  }
  // The sprite's four vertices, read back from its chunk.
  std::vector<TexturedVertex2D> Sprite(int i) {
    layer->glyphSprites.LockAll();
    TexturedVertex2D* v = layer->glyphSprites.Vertices(i);
    // The vertices are copied out while the chunks are still locked, since the pointer is of no
    // use after UnlockAll.
    std::vector<TexturedVertex2D> out(v, v + 4);
    layer->glyphSprites.UnlockAll();
    return out;
  }

  // The device is declared first so that members, destroyed in reverse order, also let the layer
  // go before the manager and the device.
  ComPtr<IDirect3DDevice9> device;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_MatrixCodeLight> layer = std::make_unique<DS_MatrixCodeLight>();
};

TEST_F(MatrixLayer, SpritesFollowTheCellsAndTheGlyphBands) {
  Open(ComPtr<IDirect3DDevice9>::Adopt(CreateRecordingDevice(1024, 768)));
  AddImage(u"picture.png", 1024, 768);
  AddImage(u"glyphs.png", 16, 512);
  layer->spinnerCount = 0;
  layer->glyphColour = 0x00336699;   // COLORREF order: red 0x99
  layer->brightColour = 0x00FFEEDD;
  layer->transparency.Set(20);       // opacity 0.8
  DS_MatrixCodeLight& l = MakeLayer(1024, 768);
  EXPECT_EQ(l.settings.glyphCount, 34);
  // 65 columns by 49 rows, one sprite for each cell whether it holds a glyph or not. That is below
  // the 16383 sprites of one chunk.
  ASSERT_EQ(l.glyphSprites.Count(), 3185);
  EXPECT_EQ(l.glyphSprites.chunks.size(), 1u);

  MatrixState& s = *l.state;
  for (MatrixFeeder& f : s.feeders) f = {0, 1000, 0};  // parked (they may still rethrottle)
  for (uint32_t& w : s.cells) w = 0;
  // Glyph numbers start at 1, as 0 is a blank. Glyph 1 takes the first band of the strip and glyph
  // 34 the last, so both ends of the strip are covered.
  SetGlyph(s.Cell(3, 10), 1);   // normal
  SetGlyph(s.Cell(64, 10), 34);  // bright
  SetGlow(s.Cell(64, 10), 5);
  SetGlyph(s.Cell(0, 48), 17);  // fading
  SetGlow(s.Cell(0, 48), -3);
  s.Cell(64, 10) |= kChanged;
  s.Cell(0, 48) |= kChanged;
  l.cursor.count = 0;
  vellumine::RandomSeed(1);
  l.Update(0.0f);
  // Half a cell is 8 back-buffer pixels here; sprites come in scan order.
  struct Want {
    // x and y are the sprite's centre, v0 and v1 the top and bottom of its band. Glyph g spans (g
    // - 1) / 34 to g / 34, so 17 gives 16 / 34 to 17 / 34.
    float x, y, v0, v1;
    // Red and blue change places between COLORREF and D3DCOLOR: 0x336699 becomes 0x996633. The
    // opacity of 0.8 gives alpha 0.8 × 255 = 204 = 0xCC, and a fading glyph gets half of that,
    // 0x66.
    D3DCOLOR colour;
  } wants[] = {
      {3 * 16 + 8, 10 * 16 + 8, 0.0f, 1.0f / 34, 0xCC996633},
      {64 * 16 + 8, 10 * 16 + 8, 33.0f / 34, 1.0f, 0xCCDDEEFF},
      {8, 48 * 16 + 8, 16.0f / 34, 17.0f / 34, 0x66996633},
  };
  for (int i = 0; i < 3; ++i) {
    const std::vector<TexturedVertex2D> v = Sprite(i);
    const Want& w = wants[i];
    // Vertex 0 is bottom-left, 1 top-left and 2 bottom-right. The larger v therefore belongs to
    // vertex 0 and the smaller to vertex 1.
    EXPECT_FLOAT_EQ(v[1].x, w.x - 8) << i;  // top-left
    EXPECT_FLOAT_EQ(v[1].y, w.y - 8) << i;
    EXPECT_FLOAT_EQ(v[2].x, w.x + 8) << i;  // bottom-right
    EXPECT_FLOAT_EQ(v[2].y, w.y + 8) << i;
    EXPECT_FLOAT_EQ(v[1].v, w.v0) << i;
    EXPECT_FLOAT_EQ(v[0].v, w.v1) << i;
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[2].u, 1.0f);
    EXPECT_EQ(v[3].color, w.colour) << i;
  }
  // Past the last glyph cell: the last quad and band again, fully transparent.
  for (int i : {3, 1000, 3184}) {
    // Sprite 3 is the first one left over after the three glyphs and 3184 the last in the array,
    // so the filling must run to the very end.
    const std::vector<TexturedVertex2D> v = Sprite(i);
    EXPECT_FLOAT_EQ(v[1].x, 0.0f) << i;
    EXPECT_FLOAT_EQ(v[1].y, 48 * 16.0f) << i;
    EXPECT_FLOAT_EQ(v[1].v, 16.0f / 34) << i;
    EXPECT_EQ(v[0].color >> 24, 0u) << i;
  }
  EXPECT_EQ(l.cursor.count, 3);
  // The step also ran the counters: the bright one dims, the fading one comes closer.
  EXPECT_EQ(Glow(s.Cell(64, 10)), 4);
  EXPECT_EQ(Glow(s.Cell(0, 48)), -2);
}

TEST_F(MatrixLayer, AFadingGlyphBlanksOneStepLaterAndAFullGridFeedsBlanks) {
  Open(ComPtr<IDirect3DDevice9>::Adopt(CreateRecordingDevice(320, 240)));
  AddImage(u"picture.png", 320, 240);
  AddImage(u"glyphs.png", 16, 512);
  layer->spinnerCount = 0;
  DS_MatrixCodeLight& l = MakeLayer(320, 240);
  MatrixState& s = *l.state;  // 21 x 16
  for (MatrixFeeder& f : s.feeders) f = {0, 1000, 0};
  SetGlyph(s.Cell(5, 8), 9);
  // Glyph 0 is a blank, so the column shifts without gaining a glyph. The 9 moves to row 9, and
  // the blank that lands on row 8 starts its fade.
  s.Insert(5, -1, 0);  // a top feeder's blank: the glyph moves down and leaves a fading copy
  EXPECT_EQ(Glyph(s.Cell(5, 9)), 9);
  EXPECT_EQ(Glow(s.Cell(5, 9)), 0);
  EXPECT_EQ(Glyph(s.Cell(5, 8)), 9);
  EXPECT_EQ(Glow(s.Cell(5, 8)), -1);
  l.Update(0.0f);
  // A glow of -1 is the last step of a fade, so this one Update clears the glyph. The copy with
  // glow 0 is not fading and stays.
  EXPECT_EQ(Glyph(s.Cell(5, 8)), 0);
  EXPECT_EQ(Glyph(s.Cell(5, 9)), 9);

  // When every cell held a glyph last frame, primed top feeders insert blanks only.
  for (int full : {1, 0}) {
    for (uint32_t& w : s.cells) w = 7;
    for (MatrixFeeder& f : s.feeders) f = {5, 0, -1};
    // The count tells how many glyphs the last frame wrote. With full at 1 it equals the sprite
    // count; with full at 0 it is one short, and a single empty cell is enough to let real glyphs
    // in again.
    l.cursor.count = l.glyphSprites.Count() - 1 + full;
    l.Update(0.0f);
    int blanks = 0;
    for (int c = 0; c < s.cols; ++c) blanks += Glyph(s.Cell(c, 0)) == 0;
    EXPECT_EQ(blanks, full ? s.cols : 0) << full;
  }
}

TEST_F(MatrixLayer, ChunksHoldAtMost16383Sprites) {
  Open(ComPtr<IDirect3DDevice9>::Adopt(CreateRecordingDevice(64, 64)));
  GlyphSpriteArray a;
  // 40000 sprites make two chunks of 16383 and a third with the remaining 7234. One array is
  // resized throughout, so it also has to shrink, down to no chunk at all.
  for (auto [n, chunks, last] : {std::tuple{16383, 1u, 16383}, {16384, 2u, 1}, {40000, 3u, 7234}, {0, 0u, 0}}) {
    a.Resize(n);
    ASSERT_EQ(a.chunks.size(), chunks) << n;
    if (chunks) {
      EXPECT_EQ(a.chunks.back().sprites, last) << n;
    }
  }
  // Sprite 16383 is slot 0 of the second chunk.
  a.Resize(16384);
  a.LockAll();
  // Sprite i lives in chunk i / 16383 at slot i % 16383, four vertices to a slot. An index equal
  // to the count gives null rather than a pointer past the end.
  EXPECT_EQ(a.Vertices(16383), a.chunks[1].locked);
  EXPECT_EQ(a.Vertices(16382), a.chunks[0].locked + 4 * 16382);
  EXPECT_EQ(a.Vertices(16384), nullptr);
  a.UnlockAll();
}

TEST_F(MatrixLayer, TheSharedModuleCarriesTheDefaultGlyphStrip) {
  Open(ComPtr<IDirect3DDevice9>::Adopt(CreateRecordingDevice(320, 240)));
  AddImage(u"picture.png", 320, 240);
  layer->picture.name = u"picture.png";
  layer->picture.timeStamp = 1;
  layer->CreateDeviceObjects();  // glyphImage keeps its default, item 40 of the module
  ImageEntry& strip = manager->GetImage(layer->glyphImage);
  EXPECT_EQ(strip.width, 32u);
  EXPECT_EQ(strip.height, 960u);
  EXPECT_EQ(layer->settings.glyphCount, 32);  // 960 / 32 + 2 bands of 30 pixels
  EXPECT_TRUE(layer->glyphSprites.texture);
}

TEST_F(MatrixLayer, StoredVersionOneKeepsTheDefaultGlyphs) {
  std::vector<uint8_t> bytes;
  DS_IOF_W w(bytes);
  w.WriteString(u"DS_MatrixCodeLight");
  // Version 1 has no glyph image among its fields, so the link must keep what the constructor gave
  // it. The fields are written in the order in which the reader takes them, and a missing or extra
  // one shifts the rest.
  w.WriteULong(1);
  for (uint32_t u : {8u, 30u, 5u}) w.WriteUInt(u);
  for (int32_t i : {1, 1, 0}) w.WriteInt(i);
  w.WriteULong(0x0000FF00u);
  w.WriteULong(0x00FFFFFFu);
  // A stored transparency of 25 percent comes out as the opacity 1 - 0.25 = 0.75.
  w.WriteUInt(25);
  w.WriteString(u"DS_2D_Light");
  // The base layer's block ends with its version here and carries no picture.
  w.WriteULong(1);
  std::unique_ptr<DS_MatrixCodeLight> m = vellumine::test::ReadStoredItem<DS_MatrixCodeLight>(bytes);
  ASSERT_NE(m, nullptr) << "reads as a matrix-code layer and uses every byte";
  EXPECT_EQ(m->cellSize.value, 8u);
  EXPECT_EQ(m->backgroundMode.value, 1);
  EXPECT_EQ(m->glyphColour.value, 0x0000FF00u);
  EXPECT_FLOAT_EQ(m->transparency.output, 0.75f);
  EXPECT_TRUE(m->glyphImage.name == u"common_res.dll" && m->glyphImage.timeStamp == 40);
}

TEST_F(MatrixLayer, HostileSettingsAndPicturesStepWithoutCrashing) {
  Open(ComPtr<IDirect3DDevice9>::Adopt(CreateRecordingDevice(320, 240)));
  // The list mixes an empty picture, very narrow and very flat ones, a cell size of 0 and one far
  // larger than the view. 4000000000 is above the largest signed 32-bit value and would turn
  // negative if converted to int.
  for (auto [w, h, cell] : {std::tuple{0u, 0u, 16u}, {5u, 300u, 16u}, {300u, 5u, 16u}, {4096u, 4096u, 0u},
                            {100u, 100u, 4000000000u}}) {
    // The last round's layer is dropped before its picture entry is replaced under the same key.
    layer = std::make_unique<DS_MatrixCodeLight>();
    AddImage(u"picture.png", w, h);
    AddImage(u"glyphs.png", 0, 0);
    layer->cellSize = cell;
    layer->density = 4000000000u;
    layer->spinnerCount = 4000000000u;
    layer->glowEnabled = 1;
    layer->insertMode = 1;
    DS_MatrixCodeLight& l = MakeLayer(320, 240);
    EXPECT_LE(l.glyphSprites.Count(), MatrixState::kMaxCells);
    for (int f = 0; f < 5; ++f) l.Update(float(f));
    l.DrawBackground();
  }
}

// ---- pixels ----

TEST_F(MatrixLayer, GlyphsFallDownTheirColumnOverBlack) {
  constexpr UINT kW = 64, kH = 64;
  ComPtr<IDirect3DDevice9> gl;
  ASSERT_EQ(CreateOffscreenDevice(kW, kH, gl.Put()), D3D_OK) << "no GL 3.3 device";
  IDirect3DDevice9* d = Open(gl);
  AddImage(u"picture.png", 64, 64);
  // A white strip: every glyph an opaque square.
  ComPtr<IDirect3DTexture9> white;
  ASSERT_EQ(d->CreateTexture(8, 48, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, white.Put()), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(white->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Filled row by row, because the pitch of a locked texture may be larger than the 8 × 4 bytes of
  // its pixels.
  for (int y = 0; y < 48; ++y) std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 0xFF, 8 * 4);
  white->UnlockRect(0);
  AddImage(u"glyphs.png", 8, 48, white);
  layer->cellSize = 8;
  layer->spinnerCount = 0;
  layer->backgroundMode = 2;        // no background
  layer->glyphColour = 0x0000FF00;  // green
  DS_MatrixCodeLight& l = MakeLayer(int(kW), int(kH));
  MatrixState& s = *l.state;  // 9 x 9 cells of 8 pixels
  // Column 3 keeps feeding from the top; every other feeder is parked.
  auto draw = [&] {
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    l.DrawBackground();
    d->EndScene();
    return vellumine::d3d9::test::ReadBackBuffer(d, kW, kH);
  };
  // Samples the green at each cell's centre. The grid is 9 x 9, but row 8 starts at pixel 64, just
  // below the view, so only 8 rows are read.
  auto litRows = [&](const std::vector<uint32_t>& pixels, int column) {
    int rows = 0;
    for (int r = 0; r < 8; ++r) rows += ((pixels[(r * 8 + 4) * kW + column * 8 + 4] >> 8) & 0xFF) > 128;
    return rows;
  };
  std::vector<int> lit;
  for (int frame = 0; frame < 5; ++frame) {
    // The feeders are set again before every step, since an Update may use them up or give them a
    // new pace. Column 3 so inserts one glyph a frame, and the lit rows grow from 1 to 5.
    for (int c = 0; c < s.cols; ++c) s.feeders[size_t(c)] = c == 3 ? MatrixFeeder{100, 0, -1} : MatrixFeeder{0, 1000, 0};
    l.Update(0.0f);
    const std::vector<uint32_t> pixels = draw();
    lit.push_back(litRows(pixels, 3));
    EXPECT_EQ(litRows(pixels, 5), 0);
  }
  EXPECT_EQ(lit, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(MatrixLayer, InLuminanceModeGlyphsShowOnlyWhereThePictureIsBright) {
  constexpr UINT kW = 64, kH = 64;
  ComPtr<IDirect3DDevice9> gl;
  ASSERT_EQ(CreateOffscreenDevice(kW, kH, gl.Put()), D3D_OK) << "no GL 3.3 device";
  IDirect3DDevice9* d = Open(gl);
  auto solid = [&](UINT w, UINT h, auto texel) { return vellumine::d3d9::test::TextureOf(d, w, h, texel); };
  // The picture: white on the left, black on the right; the strip: opaque white.
  AddImage(u"picture.png", 64, 64, solid(64, 64, [](UINT x, UINT) { return x < 32 ? 0xFFFFFFFFu : 0xFF000000u; }));
  AddImage(u"glyphs.png", 8, 48, solid(8, 48, [](UINT, UINT) { return 0xFFFFFFFFu; }));
  layer->cellSize = 8;
  layer->spinnerCount = 0;
  layer->backgroundMode = 1;
  layer->glyphColour = 0x0000FF00;
  DS_MatrixCodeLight& l = MakeLayer(int(kW), int(kH));
  ASSERT_EQ(l.luminanceMap.size(), 256u * 256u);
  // The map is 256 x 256 whatever the picture's size. Column 40 falls on picture column 10, in the
  // white half, and column 220 on column 55, in the black half.
  EXPECT_NEAR(l.luminanceMap[100 * 256 + 40], 1.0f, 0.02f);
  EXPECT_NEAR(l.luminanceMap[100 * 256 + 220], 0.0f, 0.02f);
  MatrixState& s = *l.state;  // 9 x 9
  for (MatrixFeeder& f : s.feeders) f = {0, 1000, 0};
  for (uint32_t& w : s.cells) w = 3;  // every cell a glyph, not glowing
  l.Update(0.0f);
  // Cleared to magenta, so black in the dark half can only come from the layer's own background.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FF, 1.0f, 0);
  d->BeginScene();
  l.DrawBackground();
  d->EndScene();
  const std::vector<uint32_t> pixels = vellumine::d3d9::test::ReadBackBuffer(d, kW, kH);
  for (int row : {1, 4, 6}) {
    // Cell columns 2 and 6 have their centres at x = 20 and x = 52, one on each side of the
    // picture's edge at 32.
    const uint32_t left = pixels[(row * 8 + 4) * kW + 2 * 8 + 4], right = pixels[(row * 8 + 4) * kW + 6 * 8 + 4];
    EXPECT_GT((left >> 8) & 0xFF, 240u) << row;   // bright picture: an opaque green glyph
    EXPECT_EQ(right & 0xFFFFFF, 0u) << row;       // dark picture: nothing over the black
  }
}

}  // namespace
