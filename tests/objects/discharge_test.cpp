#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "document/doc_res_manager.h"
#include "objects/discharge.h"
#include "objects/random.h"
#include "objects/sprite_array.h"
#include "platform/d3d9/recording_device.h"
#include "tests/objects/sprite_model.h"

using namespace vellumine::test;

namespace {

// Four strip frames from frame 0 on the fresh generator, worked by hand: 41 mod 4 = 1,
// 18467 mod 4 = 3, 6334 mod 4 = 2, 26500 mod 4 = 0, 19169 mod 4 = 1, 15724 mod 4 = 0,
// 11478 mod 4 = 2; then 29358 and 26962 give 2 again and are drawn over, 24464 gives 0.
TEST(Discharge, FramesOfTheFirstDraws) {
  DS_DischargeConstructor p;
  p.stripFrames = 4;
  vellumine::RandomSeed(vellumine::kInitialRandomSeed);
  uint32_t frame = 0;
  for (uint32_t expected : {1u, 3u, 2u, 0u, 1u, 0u, 2u, 0u}) {
    frame = p.NextFrame(frame);
    EXPECT_EQ(frame, expected);
  }
  EXPECT_EQ(vellumine::Rand(), 5705);  // the eleventh draw: nothing else was drawn
}

TEST(Discharge, JumpsToARandomOtherFrame) {
  DS_DischargeConstructor p;
  p.stripFrames = 4;
  vellumine::RandomSeed(vellumine::kInitialRandomSeed);
  RandModel rand;
  uint32_t frame = 0, expected = 0;
  int redraws = 0;
  for (int i = 0; i < 300; ++i) {
    frame = p.NextFrame(frame);
    // The first draw sits outside the loop because it usually stands; a draw is repeated only when
    // its remainder by 4 equals the current frame, for example 6 while frame 2 is showing.
    int r = rand.Next();
    while (uint32_t(r) % 4 == expected) r = rand.Next(), ++redraws;
    ASSERT_NE(uint32_t(r) % 4, expected) << i;
    expected = uint32_t(r) % 4;
    ASSERT_EQ(frame, expected) << i;
  }
  EXPECT_GT(redraws, 0);  // the rule drew again at least once
  // Both generators give the same next number only if NextFrame made exactly as many draws as the
  // model, repeats included.
  EXPECT_EQ(vellumine::Rand(), rand.Next());

  // A frame beyond a strip that has shrunk is left on the first draw.
  p.stripFrames = 3;
  EXPECT_LT(p.NextFrame(7), 3u);

  // One frame (or none, read as one): the frame stays, and nothing is drawn.
  for (uint32_t frames : {1u, 0u}) {
    vellumine::RandomSeed(5);
    p.stripFrames = frames;
    EXPECT_EQ(p.NextFrame(0), 0u) << frames;
    // Index 3 lies past a one-frame strip, so it comes back as 0.
    EXPECT_EQ(p.NextFrame(3), 0u) << frames;
    vellumine::RandomSeed(5);
    RandModel again;
    again.seed = 5;
    EXPECT_EQ(vellumine::Rand(), again.Next()) << frames;
  }
}

struct DischargeArray : ::testing::Test {
  void SetUp() override {
    device = CreateRecordingDevice(640, 480);
    CurrentDevice = device;
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
    // The name and number here must match the DS_ImageFileLink the test builds, so that the link
    // finds this entry.
    ImageEntry& entry = manager->images[{u"strip.png", 1}];
    ComPtr<IDirect3DTexture9> texture;
    device->CreateTexture(400, 100, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put());
    entry.frames.push_back(texture);
    entry.width = 400;
    entry.height = 100;
    entry.aspect = 0.25f;
    vellumine::RandomSeed(1);
  }
  void TearDown() override {
    // The array goes first, while the manager and device it was built on still exist; the device
    // is released last.
    array.reset();
    manager.reset();
    CurrentDocResManager = nullptr;
    CurrentDevice = nullptr;
    device->Release();
  }
  RecordingDevice* device = nullptr;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_SpriteArrayObj> array;
};

TEST_F(DischargeArray, StripStepsNeverRepeatAFrameAndShortStripsShowTheirFrame) {
  struct Case {
    uint32_t frames;
    uint32_t shrinkTo;  // a strip cut down after the population was made (0: kept)
  } cases[] = {{4, 0}, {2, 0}, {1, 0}, {4, 1}};
  for (const Case& c : cases) {
    DS_DischargeConstructor p;
    p.texture = DS_ImageFileLink(u"strip.png", 1);
    p.stripAnimated = true;
    p.stripFrames = c.frames;
    p.stripFrameRate = 20.0f;  // a step every 0.05 clock seconds
    p.count.value = 2;
    array.reset(static_cast<DS_SpriteArrayObj*>(p.CreateRenderObject()));
    if (c.shrinkTo) array->prop->stripFrames = c.shrinkTo;
    const uint32_t frames = c.shrinkTo ? c.shrinkTo : c.frames;
    uint32_t last = array->stripFrame;
    int changes = 0;
    for (int i = 1; i <= 60; ++i) {
      // Updates are 0.1 s apart and steps 0.05 s, so a step is due in each one.
      array->Update(float(i) * 0.1f);
      const std::string where = std::to_string(c.frames) + " frames, update " + std::to_string(i);
      ASSERT_LT(array->stripFrame, frames) << where;
      if (frames >= 2) {
        // Every update passes a strip step here: a different frame each time.
        ASSERT_NE(array->stripFrame, last) << where;
        ++changes;
      } else {
        ASSERT_EQ(array->stripFrame, 0u) << where;
      }
      last = array->stripFrame;
      DX_V::PCT* v = array->LockVertices();
      ASSERT_NE(v, nullptr);
      // With 4 frames the width is 0.25, so frame 2 spans u from 0.5 to 0.75.
      const float width = 1.0f / float(frames);
      EXPECT_FLOAT_EQ(v[0].u, float(array->stripFrame) * width) << where;
      EXPECT_FLOAT_EQ(v[2].u, float(array->stripFrame + 1) * width) << where;
      array->UnlockVertices();
    }
    if (frames >= 2) {
      EXPECT_EQ(changes, 60);
    }
  }
}

}  // namespace
