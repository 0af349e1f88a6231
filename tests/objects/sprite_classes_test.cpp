// What the sprite classes of flowers, discharges, grass, lightning, fog, sparkles and god rays
// share: their stored records, their clones, and hostile values.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "document/archive.h"
#include "document/doc_res_manager.h"
#include "objects/discharge.h"
#include "objects/flower.h"
#include "objects/fog.h"
#include "objects/god_ray.h"
#include "objects/grass.h"
#include "objects/lightning.h"
#include "objects/random.h"
#include "objects/sparkle.h"
#include "objects/sprite_array.h"
#include "platform/d3d9/recording_device.h"
#include "tests/objects/sprite_model.h"

using namespace vellumine::test;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One row per sprite class: how to make it, what its stored record must contain, and how to spoil
// the fields that it adds to the base.
struct ClassCase {
  const char* name;
  std::function<DS_BaseSpriteProp*()> make;  // with its own fields away from the defaults
  std::vector<float> ownFloats;                // written before the nested record, in order
  uint32_t ownUInt;                            // god ray's angle (read when ownFloats is empty and it is not 0)
  const char16_t* nested;
  uint32_t nestedVersion;
  std::function<void(DS_BaseSpriteProp&)> hostile;  // the class's own fields made hostile
};

// The values given to own fields differ from the defaults, such as a sway angle of 9.5 where the
// flower starts with 1.5, so a field missing from the record cannot pass by chance. Flower and
// discharge nest a DS_StatObjConstructor record; the other classes nest DS_BaseSpriteProp
// directly. Each make call returns a new object that the caller has to own.
std::vector<ClassCase> Classes() {
  return {
      {"DS_FlowerConstructor", [] { auto* p = new DS_FlowerConstructor; p->swayAngle = 9.5f; return p; }, {9.5f}, 0,
       u"DS_StatObjConstructor", 2, [](DS_BaseSpriteProp& p) { static_cast<DS_FlowerConstructor&>(p).swayAngle = kInf; }},
      {"DS_DischargeConstructor", [] { return new DS_DischargeConstructor; }, {}, 0, u"DS_StatObjConstructor", 2,
       [](DS_BaseSpriteProp& p) { static_cast<DS_StatObjConstructor&>(p).rotation.value = 0xFFFFFFFFu; }},
      {"DS_GrassConstructor", [] { auto* p = new DS_GrassConstructor; p->swayAngle = 7.0f; return p; }, {7.0f}, 0,
       u"DS_BaseSpriteProp", 6, [](DS_BaseSpriteProp& p) { static_cast<DS_GrassConstructor&>(p).swayAngle = kNaN; }},
      {"DS_LightingConstructor", [] { return new DS_LightingConstructor; }, {}, 0, u"DS_BaseSpriteProp", 6,
       [](DS_BaseSpriteProp&) {}},
      {"DS_FogConstructor",
       [] {
         auto* p = new DS_FogConstructor;
         p->driftSpeedX = 12.0f;
         p->driftSpeedY = 3.0f;
         return p;
       },
       {12.0f, 3.0f}, 0, u"DS_BaseSpriteProp", 6,
       [](DS_BaseSpriteProp& p) {
         auto& f = static_cast<DS_FogConstructor&>(p);
         f.driftSpeedX = kInf, f.driftSpeedY = kNaN;
       }},
      {"DS_SparkleConstructor", [] { return new DS_SparkleConstructor; }, {}, 0, u"DS_BaseSpriteProp", 6,
       [](DS_BaseSpriteProp&) {}},
      {"DS_GodRayConstructor", [] { auto* p = new DS_GodRayConstructor; p->rayAngle.value = 91; return p; }, {}, 91,
       u"DS_BaseSpriteProp", 6,
       [](DS_BaseSpriteProp& p) { static_cast<DS_GodRayConstructor&>(p).rayAngle.value = 0xFFFFFFFFu; }},
  };
}

// The bytes start with the class name and version, followed by the body; readers have to consume
// them in that order.
std::vector<uint8_t> Written(DS_BaseSpriteProp& p) {
  std::vector<uint8_t> bytes;
  DS_IOF_W out(bytes);
  p.Write(out);
  return bytes;
}

TEST(SpriteClasses, StoredRecordsAndClones) {
  PictureOf picture(640, 480);
  for (const ClassCase& c : Classes()) {
    std::unique_ptr<DS_BaseSpriteProp> p(c.make());
    // 0.25 of a width of 640 is exactly 160 pixels. A clone cuts pixels to whole numbers and
    // derives the relative value from them again, so a fraction that misses a whole pixel would
    // change the clone's bytes and fail the comparison below.
    p->relLeft = 0.25f;
    p->RefreshPixelPlacement();  // a clone derives its pixels from the relative values
    p->spriteSize.value = 33;
    const std::vector<uint8_t> bytes = Written(*p);
    ResourceBuffer buffer(bytes.data(), bytes.size());
    DS_IOF_R<ResourceBuffer> in(&buffer);
    ds_string name;
    uint32_t version = 0;
    in.ReadString(name);
    in.ReadULong(version);
    EXPECT_EQ(vellumine::ToUtf8(name), c.name);
    EXPECT_EQ(version, 1u) << c.name;
    // Own fields come between the class's header and the nested record. A wrong count or order
    // here would also garble the nested name read afterwards.
    for (float expected : c.ownFloats) {
      float value = 0;
      in.ReadFloat(value);
      EXPECT_EQ(value, expected) << c.name;
    }
    // A row with angle 0 has no such field to read; only the god ray's row sets one.
    if (c.ownUInt) {
      uint32_t value = 0;
      in.ReadUInt(value);
      EXPECT_EQ(value, c.ownUInt) << c.name;
    }
    in.ReadString(name);
    in.ReadULong(version);
    EXPECT_EQ(name, c.nested) << c.name;
    EXPECT_EQ(version, c.nestedVersion) << c.name;
    EXPECT_FALSE(in.Failed()) << c.name;

    // A clone is the same object: it writes the same bytes, and reading them back gives it
    // again.
    std::unique_ptr<DS_BaseSpriteProp> clone(p->Clone());
    EXPECT_EQ(vellumine::ToUtf8(clone->StoredClassName()), c.name);
    EXPECT_EQ(Written(*clone), bytes) << c.name;
    // This object has not been given the 0.25 and the 33 from above, so equal bytes show that they
    // came from the record.
    std::unique_ptr<DS_BaseSpriteProp> read(c.make());
    ResourceBuffer again(bytes.data(), bytes.size());
    DS_IOF_R<ResourceBuffer> body(&again);
    // ReadBody starts behind the header and needs the version from it, so name and version are
    // read here first.
    body.ReadString(name);
    body.ReadULong(version);
    read->ReadBody(body, version);
    EXPECT_FALSE(body.Failed()) << c.name;
    EXPECT_EQ(Written(*read), bytes) << c.name;
  }
}

// Pins the starting values in which these classes differ from one another, such as the sway angle
// of 3 for grass and 1.5 for flowers.
TEST(SpriteClasses, ChangedDefaults) {
  DS_LightingConstructor lightning;
  EXPECT_EQ(lightning.blendMode.value, 1);
  EXPECT_TRUE(lightning.reservedFlag);
  DS_SparkleConstructor sparkle;
  EXPECT_TRUE(sparkle.reservedFlag);
  EXPECT_EQ(sparkle.blendMode.value, 0);
  DS_GrassConstructor grass;
  EXPECT_EQ(grass.swayAngle, 3.0f);
  EXPECT_FALSE(grass.reservedFlag);
  DS_FlowerConstructor flower;
  EXPECT_EQ(flower.swayAngle, 1.5f);
}

// Runs the hostile cases once per picture size, with the same globals that a render object needs
// in place.
struct HostileArrays : ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {
  void SetUp() override {
    device = CreateRecordingDevice(640, 480);
    CurrentDevice = device;
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
    saved = PicturePlacement;
    PicturePlacement.pictureWidth = GetParam().first;
    PicturePlacement.pictureHeight = GetParam().second;
    vellumine::RandomSeed(1);
  }
  void TearDown() override {
    // The arrays live inside the test's loop and are gone by now, so the manager and then the
    // device can follow.
    manager.reset();
    CurrentDocResManager = nullptr;
    PicturePlacement = saved;
    CurrentDevice = nullptr;
    device->Release();
  }
  RecordingDevice* device = nullptr;
  std::unique_ptr<DS_DocResManager> manager;
  PicturePlacementRecord saved;
};

// NaN and infinite floats, zero sizes, a strip of no frames, a missing image: every class
// keeps its population and updates without a crash or a hang.
TEST_P(HostileArrays, NeverCrash) {
  for (const ClassCase& c : Classes()) {
    // Variant 0 spoils size, scale and opacity but leaves the class's own fields alone. Variant 1
    // adds infinite and reversed placement, the highest speed and huge time jumps. Variant 2 has a
    // single strip frame and the largest sprite size. The last two also apply the row's own
    // hostile values.
    for (int variant = 0; variant < 3; ++variant) {
      std::unique_ptr<DS_BaseSpriteProp> p(c.make());
      p->count.value = 7;
      p->texture.name = u"missing.png";
      p->stripAnimated = true;
      p->stripFrames = 0;
      p->stripFrameRate = variant == 0 ? kInf : 1000.0f;
      if (variant == 0) {
        p->spriteSize.value = 0;
        p->scaleMin = kNaN;
        p->opacityRate = kInf;
        p->opacityMin = kNaN;
      } else if (variant == 1) {
        p->scaleMin = -kInf, p->scaleMax = kInf;
        // Top at 2 and bottom at −1 turn the rectangle upside down as well as putting it outside
        // the picture.
        p->relLeft = kNaN, p->relRight = kInf, p->relTop = 2.0f, p->relBottom = -1.0f;
        p->opacityRate = 1e30f;
        // One clamped update then advances the clock by about 4.29e9 × 0.02 × 0.2, or 17 million
        // seconds. Code that stepped through the strip one frame duration at a time would hardly
        // come to an end.
        p->speed.value = 0xFFFFFFFFu;
        c.hostile(*p);
      } else {
        p->stripFrames = 1;
        // The upper limit lies below the opacity of 1 that the base birth sets, so sprites start
        // outside the allowed range.
        p->opacityMax = -1.0f;
        p->opacityRate = kNaN;
        p->spriteSize.value = 0xFFFFFFFFu;
        c.hostile(*p);
      }
      std::unique_ptr<DS_SpriteArrayObj> array(static_cast<DS_SpriteArrayObj*>(p->CreateRenderObject()));
      // In variant 1 the times reach 5.9e31, which a float still holds, so the differences between
      // updates stay finite.
      for (int i = 0; i < 60; ++i) array->Update(float(i) * (variant == 1 ? 1e30f : 0.1f));
      EXPECT_EQ(array->sprites.size(), 7u) << c.name << " variant " << variant;
      // With no frame or one frame, 0 is the only index the strip may show.
      EXPECT_LT(array->stripFrame, 1u) << c.name << " variant " << variant;
    }
  }
}

// The 0 × 0 size leaves a placement without area and nothing to divide by when relative values are
// derived.
INSTANTIATE_TEST_SUITE_P(PictureSizes, HostileArrays,
                         ::testing::Values(std::pair<uint32_t, uint32_t>{640, 480}, std::pair<uint32_t, uint32_t>{0, 0}));

}  // namespace
