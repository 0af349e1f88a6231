/*
 * Tests the render object that holds a population of sprites and writes them as quads into one
 * vertex buffer, then the calls the layer makes to draw it. The fixture installs a recording
 * device, an image manager and a 640 × 480 picture as the globals the code under test reads. A
 * test fills in a TestSprite, has Make build the array from it, calls Update with scene times and
 * reads the vertices back. Once the array exists, changes go through its own prop pointer, and the
 * drawing tests compare recorded calls as text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "document/doc_res_manager.h"
#include "layers/light_2d.h"
#include "objects/random.h"
#include "objects/sprite_array.h"
#include "platform/d3d9/recording_device.h"
#include "tests/objects/test_sprite.h"

using namespace vellumine::test;

namespace {

// The fixture owns everything a test builds. Members are destroyed only after TearDown, so
// whatever depends on the device has to be given up there explicitly.
struct SpriteArray : ::testing::Test {
  void SetUp() override {
    device = CreateRecordingDevice(640, 480);
    CurrentDevice = device;
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
    // PicturePlacement is global, so its old value is kept and put back for tests that run later
    // in the same process.
    saved = PicturePlacement;
    PicturePlacement.pictureWidth = 640;
    PicturePlacement.pictureHeight = 480;
    vellumine::RandomSeed(1);
  }
  void TearDown() override {
    // The order matters: the array and the manager hold resources made by the device, so they go
    // before the device is released.
    array.reset();
    manager.reset();
    PicturePlacement = saved;
    CurrentDevice = nullptr;
    device->Release();
  }

  // An image of width x height with one frame per duration.
  FileKey AddImage(const char16_t* name, unsigned width, unsigned height, std::vector<float> durations = {}) {
    // The time stamp 1 is part of the key, so a test's texture link must carry the same stamp to
    // find the image.
    FileKey key{name, 1};
    ImageEntry& entry = manager->images[key];
    // Without durations the image still gets one frame, while its list of frame times stays empty.
    for (size_t i = 0; i < std::max<size_t>(1, durations.size()); ++i) {
      ComPtr<IDirect3DTexture9> texture;
      device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put());
      entry.frames.push_back(texture);
    }
    entry.frameTimes = durations;
    entry.width = width;
    entry.height = height;
    // Aspect is height over width, so a 400 × 100 image has 0.25.
    entry.aspect = float(height) / float(width);
    return key;
  }

  DS_SpriteArrayObj& Make(TestSprite& prop) {
    // The new object is built before the old one is deleted. A reference from an earlier Make is
    // dangling afterwards.
    array.reset(static_cast<DS_SpriteArrayObj*>(prop.CreateRenderObject()));
    return *array;
  }

  // Returns a copy of the vertices in use, vertexCount of them and not the whole population. A
  // failed lock gives an empty vector, which a caller has to rule out before indexing.
  std::vector<DX_V::PCT> Vertices() {
    std::vector<DX_V::PCT> out;
    DX_V::PCT* v = array->LockVertices();
    if (!v) return out;
    out.assign(v, v + array->vertexCount);
    array->UnlockVertices();
    return out;
  }

  RecordingDevice* device = nullptr;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_SpriteArrayObj> array;
  PicturePlacementRecord saved;
};

TEST_F(SpriteArray, VerticesOfOneSprite) {
  TestSprite prop;
  DS_SpriteArrayObj& a = Make(prop);
  SpriteState& s = *a.sprites[0];
  s.x = 100;
  s.y = 100;
  s.halfWidth = 10;
  s.halfHeight = 5;
  s.argb = 0x80112233;
  // This sprite does not move by itself, so the update writes the values set by hand.
  a.Update(0.1f);
  auto v = Vertices();
  ASSERT_EQ(v.size(), 4u);
  // Each row is x, y, u, v. The order is left then right, and on each side the edge at y +
  // halfHeight before the one at y − halfHeight.
  const float want[4][4] = {{90, 105, 0, 1}, {90, 95, 0, 0}, {110, 105, 1, 1}, {110, 95, 1, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(v[k].x, want[k][0]) << k;
    EXPECT_EQ(v[k].y, want[k][1]) << k;
    EXPECT_EQ(v[k].u, want[k][2]) << k;
    EXPECT_EQ(v[k].v, want[k][3]) << k;
    EXPECT_EQ(v[k].color, 0x80112233u);
  }
  // Flipped both ways, and turned by a quarter: right (0, 1), up (−1, 0).
  prop.flipHorizontal.value = 1;
  a.prop->flipHorizontal.value = 1;
  a.prop->flipVertical.value = 1;
  s.right = {0, 1, 0};
  s.up = {-1, 0, 0};
  a.Update(0.2f);
  v = Vertices();
  // C = (100, 100) − 10 × (0, 1) − 5 × (−1, 0) = (105, 90); A = (0, 20); B = (−10, 0)
  const float turned[4][4] = {{95, 90, 1, 0}, {105, 90, 1, 1}, {95, 110, 0, 0}, {105, 110, 0, 1}};
  // Vertex 1 is the corner C, vertex 0 is C + B, vertex 3 is C + A and vertex 2 is C + A + B. The
  // flips touch only u and v: vertex 0 goes from (0, 1) to (1, 0).
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(v[k].x, turned[k][0]) << k;
    EXPECT_EQ(v[k].y, turned[k][1]) << k;
    EXPECT_EQ(v[k].u, turned[k][2]) << k;
    EXPECT_EQ(v[k].v, turned[k][3]) << k;
  }
}

// Lowering the count shortens what is drawn and leaves the sprites alive, so raising it again
// brings back the same objects without new births.
TEST_F(SpriteArray, CountChangesKeepThePopulation) {
  TestSprite prop;
  prop.count.value = 3;
  prop.moves = true;
  DS_SpriteArrayObj& a = Make(prop);
  ASSERT_EQ(a.sprites.size(), 3u);
  ASSERT_EQ(a.vertexCount, 12);
  // Kept to show that the third sprite is the same object after the count has gone down and up.
  const SpriteState* third = a.sprites[2].get();
  // Two draws per birth: the generator has moved six times.
  RandModel model;
  for (int i = 0; i < 6; ++i) model.Next();
  a.prop->count.Set(1);
  // Takes effect at once, without an update: one sprite is 4 vertices and 2 triangles.
  EXPECT_EQ(a.vertexCount, 4);
  EXPECT_EQ(a.indexedPrimitiveCount, 2);
  EXPECT_EQ(a.sprites.size(), 3u);
  // A whole scene second has passed, yet the step is 0.2, the most a single update counts.
  a.Update(1.0f);  // all three move (step 0.2), one is drawn
  for (auto& s : a.sprites) EXPECT_FLOAT_EQ(s->x, 100.2f);
  a.prop->count.Set(3);
  EXPECT_EQ(a.sprites.size(), 3u);
  EXPECT_EQ(a.sprites[2].get(), third);
  EXPECT_EQ(vellumine::Rand(), model.Next());  // no births since
  // Count 0: nothing changes and nothing moves.
  a.prop->count.Set(0);
  EXPECT_EQ(a.vertexCount, 12);
  a.Update(1.1f);
  for (auto& s : a.sprites) EXPECT_FLOAT_EQ(s->x, 100.2f);
}

TEST_F(SpriteArray, StripFramesAdvanceSharedAndMirrored) {
  AddImage(u"strip.png", 400, 100);
  TestSprite prop;
  prop.texture.name = u"strip.png";
  prop.texture.timeStamp = 1;
  prop.stripAnimated = true;
  prop.stripFrames = 4;
  prop.stripFrameRate = 2.0f;  // every 0.5 clock seconds
  prop.count.value = 2;
  DS_SpriteArrayObj& a = Make(prop);
  // Each of the four frames is 100 × 100, so the sprite takes the shape of one frame, not of the
  // strip.
  EXPECT_EQ(a.sprites[0]->aspect, 1.0f);  // 0.25 × 4: square
  // Scene times 0.2 apart at speed 50: clock 0.2, 0.4, 0.6, ...; a change once more than
  // 0.5 has passed since the last (the first at clock 0.6, then 1.2, ...).
  const struct {
    float time;
    uint32_t frame;
  } steps[] = {{0.2f, 0}, {0.4f, 0}, {0.6f, 1}, {0.8f, 1}, {1.0f, 1}, {1.2f, 2}, {1.4f, 2}, {1.6f, 2}, {1.8f, 3}};
  for (const auto& step : steps) {
    a.Update(step.time);
    EXPECT_EQ(a.stripFrame, step.frame) << step.time;
    auto v = Vertices();
    for (int i = 0; i < 2; ++i) {
      // Vertex 0 of a sprite lies on its left edge and vertex 2 on its right. At frame 1 they read
      // 0.25 and 0.5, the same for both sprites because the array holds a single frame number.
      EXPECT_FLOAT_EQ(v[4 * i].u, float(step.frame) / 4.0f) << step.time;
      EXPECT_FLOAT_EQ(v[4 * i + 2].u, float(step.frame + 1) / 4.0f) << step.time;
    }
  }
  // Mirrored at frame 1: u runs from 0.5 to 0.25 across the sprite.
  a.stripFrame = 1;
  // Restarting the wait at the present clock keeps the next update, 0.1 later, from moving on to
  // frame 2.
  a.stripSwitchTime = a.prop->clock;
  a.prop->flipHorizontal.value = 1;
  a.Update(1.9f);
  auto v = Vertices();
  EXPECT_EQ(v[0].u, 0.5f);
  EXPECT_EQ(v[2].u, 0.25f);
}

// A strip of 0 frames stays 0 in the object and draws as a strip of one frame: the same
// sizes (aspect 100 ÷ 400 × 1 = 0.25, so half sizes 32 and 8 at spriteSize 64) and the whole
// picture across every sprite, whatever the rate.
TEST_F(SpriteArray, StripOfNoFramesDrawsAsOneFrame) {
  AddImage(u"wide.png", 400, 100);
  std::vector<DX_V::PCT> drawn[2];
  for (uint32_t frames : {0u, 1u}) {
    // Both passes need the same births, or positions would differ for reasons unrelated to the
    // strip.
    vellumine::RandomSeed(1);
    TestSprite prop;
    prop.texture.name = u"wide.png";
    prop.texture.timeStamp = 1;
    prop.stripAnimated = true;
    prop.stripFrames = frames;
    prop.stripFrameRate = 10.0f;
    prop.count.value = 2;
    DS_SpriteArrayObj& a = Make(prop);
    EXPECT_EQ(a.prop->stripFrames, frames);
    EXPECT_EQ(a.sprites[0]->halfWidth, 32.0f) << frames;
    EXPECT_EQ(a.sprites[0]->halfHeight, 8.0f) << frames;
    // At rate 10 a change is due after 0.1, so each update of 0.2 is long enough for one; the
    // frame number must still stay 0.
    for (int i = 1; i <= 5; ++i) a.Update(0.2f * float(i));
    EXPECT_EQ(a.stripFrame, 0u);
    // The frame count, 0 or 1, doubles as the index of the result.
    drawn[frames] = Vertices();
  }
  ASSERT_EQ(drawn[0].size(), 8u);
  ASSERT_EQ(drawn[1].size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(drawn[0][i].x, drawn[1][i].x) << i;
    EXPECT_EQ(drawn[0][i].y, drawn[1][i].y) << i;
    EXPECT_EQ(drawn[0][i].u, drawn[1][i].u) << i;
    EXPECT_EQ(drawn[0][i].v, drawn[1][i].v) << i;
  }
  EXPECT_EQ(drawn[0][0].u, 0.0f);
  EXPECT_EQ(drawn[0][2].u, 1.0f);
}

TEST_F(SpriteArray, SyncToImageFramesWritesOnlyOnFrameChanges) {
  // With a single frame a switch leads back to the same picture, so the test shows that the switch
  // itself triggers the write, not a different image.
  AddImage(u"anim.png", 10, 10, {0.5f});
  TestSprite prop;
  prop.texture.name = u"anim.png";
  prop.texture.timeStamp = 1;
  prop.syncToImageFrames.value = 1;
  // The sprite moves at every update, which makes a rewritten buffer visible as a changed x.
  // Without movement no write could be noticed.
  prop.moves = true;
  DS_SpriteArrayObj& a = Make(prop);
  float lastX = Vertices()[1].x;
  int writes = 0;
  // The clock and the frame switch worked out again: a switch once more than 0.5 clock
  // seconds have passed since the last.
  float clock = 0.0f, lastTime = 0.0f, lastSwitch = 0.0f;
  int switches = 0;
  for (int i = 1; i <= 12; ++i) {
    const float t = 0.1f * float(i);
    a.Update(t);
    // Speed 50 × 0.02 = 1, so the clock follows scene time, with at most 0.2 counted per update.
    // Twelve updates of 0.1 bring it to about 1.2, room for two waits of more than 0.5.
    clock += 50.0f * 0.02f * std::min(std::fabs(t - lastTime), 0.2f);
    lastTime = t;
    if (clock - lastSwitch > 0.5f) {
      lastSwitch = clock;
      ++switches;
    }
    const float x = Vertices()[1].x;
    if (x != lastX) ++writes;
    lastX = x;
  }
  EXPECT_EQ(switches, 2);
  EXPECT_EQ(writes, switches);
}

TEST_F(SpriteArray, CountBeyondSixteenBitIndicesIsCapped) {
  TestSprite prop;
  prop.count.value = 20000;
  DS_SpriteArrayObj& a = Make(prop);
  // 16384 sprites × 4 vertices = 65536, the most a 16-bit index can address; 20000 would need
  // 80000.
  EXPECT_EQ(a.sprites.size(), 16384u);
  EXPECT_EQ(a.vertexCount, 65536);
  EXPECT_EQ(a.indexedPrimitiveCount, 2 * 16384);
  uint16_t* indices = a.LockIndices();
  ASSERT_NE(indices, nullptr);
  // Six indices per sprite, so this is the last index of the last sprite: 4 × 16383 + 3 = 65535.
  EXPECT_EQ(indices[6 * 16383 + 5], 65535);
  a.UnlockIndices();
  a.Update(0.5f);  // still updates and writes
  // 0.5 scene seconds have passed, of which one update counts 0.2.
  EXPECT_EQ(a.prop->clock, 0.2f);
}

// Feeds in non-finite scales and rates, a zero size, a strip without frames and names no image was
// added for. Only the missing mask and the surviving population are checked, not positions or
// sizes.
TEST_F(SpriteArray, HostileValuesDoNotCrash) {
  TestSprite prop;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  prop.count.value = 5;
  prop.scaleMin = nan;
  prop.scaleMax = inf;
  prop.opacityRate = inf;
  prop.stripAnimated = true;
  prop.stripFrames = 0;
  prop.stripFrameRate = nan;
  prop.spriteSize.value = 0;
  prop.texture.name = u"missing.png";
  prop.maskTexture.name = u"missing-mask.png";
  DS_SpriteArrayObj& a = Make(prop);
  EXPECT_EQ(a.maskTex.Get(), nullptr);
  // Scene times run up to 4e30, so the difference between two updates is far beyond any normal
  // frame.
  for (int i = 0; i < 5; ++i) a.Update(float(i) * 1e30f);
  EXPECT_EQ(a.sprites.size(), 5u);
}

TEST_F(SpriteArray, LegacyImagesAreRegistered) {
  TestSprite prop;
  ModuleFileBlob frame;
  frame.name = u"legacy.bmp";
  frame.resourceId = 0;
  prop.legacyFrames = {frame};
  prop.legacyDurations = {0.25f};
  ModuleFileBlob mask = frame;
  mask.name = u"legacy-mask.bmp";
  mask.data = {1, 2, 3};  // bytes that decode to nothing: the link still names them
  prop.legacyMask = mask;
  DS_SpriteArrayObj& a = Make(prop);
  // Building the render object changes the prop passed in as well: its links receive names and the
  // old durations are emptied.
  EXPECT_FALSE(prop.texture.name.empty());
  EXPECT_FALSE(prop.maskTexture.name.empty());
  EXPECT_TRUE(prop.legacyDurations.empty());
  EXPECT_EQ(a.prop->texture.name, prop.texture.name);
  // The generated link must lead to an entry in the manager, otherwise the name would point
  // nowhere.
  EXPECT_TRUE(manager->images.count(prop.texture.Key()));
  // A texture that already has a name is left alone.
  TestSprite named;
  named.texture.name = u"given.png";
  named.legacyFrames = {frame};
  named.legacyDurations = {0.5f};
  // Replaces the array, so the reference a must not be used below this line.
  array.reset(static_cast<DS_SpriteArrayObj*>(named.CreateRenderObject()));
  EXPECT_EQ(named.texture.name, u"given.png");
  // The durations are still there, which shows that the old frames were skipped as a whole and not
  // just denied the name.
  EXPECT_EQ(named.legacyDurations.size(), 1u);
}

// ---- the layer's drawing ----

struct Drawing : SpriteArray {
  std::vector<std::string> Draw(TestSprite& prop) {
    DS_SpriteArrayObj& a = Make(prop);
    DS_2D_Light layer;
    // Drops the calls made while the array was built, so the record starts with the drawing. The
    // array stays in the fixture, and the test can still ask for the names of its buffers and
    // textures.
    device->ClearCalls();
    layer.DrawSpriteArray(a);
    return device->Texts();
  }
  // Returns the index of the first call equal to the text, at or after from, or npos when there is
  // none.
  static size_t Find(const std::vector<std::string>& calls, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < calls.size(); ++i)
      if (calls[i] == text) return i;
    return std::string::npos;
  }
};

TEST_F(Drawing, BlendModesAndTheMaskPass) {
  AddImage(u"sprite.png", 8, 8);
  AddImage(u"mask.png", 8, 8);
  // With a mask the sprite pass uses D3DBLEND_INVSRCALPHA whatever the mode, and mode 1 shows only
  // in the second pass. Without one, modes 1 and 2 both give D3DBLEND_ONE.
  struct Case {
    int blendMode;
    bool mask;
    const char* firstDest;
    const char* maskDest;  // null: no second draw
  } cases[] = {
      {0, false, "D3DBLEND_INVSRCALPHA", nullptr},
      {1, false, "D3DBLEND_ONE", nullptr},
      {2, false, "D3DBLEND_ONE", nullptr},
      {0, true, "D3DBLEND_INVSRCALPHA", "D3DBLEND_INVSRCALPHA"},
      {1, true, "D3DBLEND_INVSRCALPHA", "D3DBLEND_ONE"},
      {2, true, "D3DBLEND_INVSRCALPHA", "D3DBLEND_INVSRCALPHA"},
  };
  for (const Case& c : cases) {
    TestSprite prop;
    prop.count.value = 3;
    prop.blendMode.value = c.blendMode;
    prop.texture = DS_ImageFileLink(u"sprite.png", 1);
    if (c.mask) prop.maskTexture = DS_ImageFileLink(u"mask.png", 1);
    auto calls = Draw(prop);
    const std::string where = std::to_string(c.blendMode) + (c.mask ? " mask" : "");
    const std::string sprite = device->NameOf(array->frameTextures[0].Get());
    // The order counts as well as the content. Three sprites make 12 vertices and 6 triangles, and
    // the stride 24 is 12 bytes of position, 4 of colour and 8 of texture coordinates.
    std::vector<std::string> want = {
        "SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE)",
        "SetRenderState(D3DRS_ALPHABLENDENABLE, 1)",
        "SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE)",
        "SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE)",
        "SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE)",
        "SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE)",
        std::string("SetRenderState(D3DRS_DESTBLEND, ") + c.firstDest + ")",
        "SetTexture(0, " + sprite + ")",
        "SetFVF(D3DFVF_XYZ|D3DFVF_DIFFUSE|D3DFVF_TEX1)",
        "SetIndices(" + device->NameOf(array->indexBuffer.Get()) + ")",
        "SetStreamSource(0, " + device->NameOf(array->vertexBuffer.Get()) + ", 0, 24)",
        "DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 12, 0, 6)",
    };
    if (c.maskDest) {
      // The mask pass takes its colour from the texture alone, while alpha is still multiplied by
      // the vertex alpha. Buffers and format stay bound from the first draw, so they are not set
      // again.
      want.push_back("SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1)");
      want.push_back("SetTexture(0, " + device->NameOf(array->maskTex.Get()) + ")");
      // The blend is set again only where it differs from the first pass.
      if (std::string(c.maskDest) == "D3DBLEND_ONE") want.push_back("SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE)");
      want.push_back("DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 12, 0, 6)");
    }
    // The layer ends by putting back blending, destination blend and colour operation, even when
    // no mask pass changed them.
    want.push_back("SetRenderState(D3DRS_ALPHABLENDENABLE, 0)");
    want.push_back("SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)");
    want.push_back("SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE)");
    // The transforms come first; from the cull state on the calls are exactly these.
    size_t at = Find(calls, want[0]);
    ASSERT_NE(at, std::string::npos) << where;
    std::vector<std::string> rest;
    // rfind with position 0 tests for a prefix, so every call whose name begins with
    // SetVertexShader is left out of the comparison.
    for (size_t i = at; i < calls.size(); ++i)
      if (calls[i].rfind("SetVertexShader", 0) != 0) rest.push_back(calls[i]);
    EXPECT_EQ(rest, want) << where;
    EXPECT_EQ(device->Count("SetTransform"), 3u) << where;
  }
}

}  // namespace
