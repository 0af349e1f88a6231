#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/archive.h"
#include "objects/flower.h"
#include "objects/random.h"
#include "tests/objects/sprite_model.h"

using namespace vellumine::test;

namespace {

constexpr float kPi = 3.1415927410125732f;

// The flower's birth and sway written out again: right = (cos a, sin a), the sheared up
// (e cos a − sin a, e sin a + cos a) for a = −rotation.
struct FlowerModel {
  struct Sprite {
    float x, y, hw, hh, rx, ry, ux, uy;
  };
  float cx, cy, sway, size, aspect, scaleMin, scaleMax;
  uint32_t rotation;
  RandModel rand;
  ModelClock clock;
  std::vector<Sprite> sprites;
  float c = 1, s = 0;

  void Populate(int n) {
    const float a = -float(rotation) * kPi / 180.0f;
    c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < n; ++i) {
      const ModelBase b = ModelBirth(rand, scaleMin, scaleMax, size, aspect, 0.0f);
      sprites.push_back({cx, cy, b.hw, b.hh, c, s, -s, c});
    }
  }
  void Update(float time) {
    clock.Advance(time);
    const float delta = std::sin(clock.clock) * sway;
    const float e = 1.0f / std::tan((180.0f - (delta + 90.0f)) * 2.0f * kPi / 360.0f);
    for (Sprite& p : sprites) {
      p.ux = e * c - s;
      p.uy = e * s + c;
      p.x = cx - c * p.hh * e;
      p.y = cy - s * p.hh * e;
    }
  }
};

void ExpectClose(float actual, float expected, const std::string& where) {
  EXPECT_NEAR(actual, expected, 1e-4f * std::max(1.0f, std::fabs(expected))) << where;
}

TEST(Flower, SwaysAboutTheMiddleOfItsBottomEdge) {
  PictureOf picture(800, 600);
  struct Case {
    uint32_t rotation;
    float sway, aspect, scaleMin, scaleMax;
    uint32_t speed;
  } cases[] = {
      {0, 1.5f, 1.0f, 1.0f, 1.0f, 50},   // a 100-pixel square
      {0, 12.0f, 2.0f, 0.5f, 1.5f, 130},
      {30, 6.0f, 0.5f, 0.8f, 1.2f, 80},
      {200, 3.0f, 1.0f, 1.0f, 1.0f, 50},
      {0, 0.0f, 1.0f, 1.0f, 1.0f, 100},  // still
  };
  for (const Case& k : cases) {
    DS_FlowerConstructor p;
    p.objectRect.centerX.value = 200;
    p.objectRect.centerY.value = 300;
    p.rotation.value = k.rotation;
    p.swayAngle = k.sway;
    p.spriteSize.value = 100;
    p.imageAspect = k.aspect;
    p.scaleMin = k.scaleMin, p.scaleMax = k.scaleMax;
    p.speed.value = k.speed;
    p.colour.value = 0x00204080;
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    std::vector<SpriteState> sprites(3);
    for (SpriteState& s : sprites) {
      p.InitSpriteBase(s);
      p.InitSprite(s);
    }
    FlowerModel m{};
    m.cx = 200, m.cy = 300, m.sway = k.sway, m.size = 100, m.aspect = k.aspect;
    m.scaleMin = k.scaleMin, m.scaleMax = k.scaleMax, m.rotation = k.rotation;
    m.clock.speed = k.speed;
    m.Populate(3);
    float widest = 0;
    for (int step = 1; step <= 160; ++step) {
      const float time = float(step) * 0.07f + float(step / 40) * 0.6f;
      p.UpdateClock(time);
      for (SpriteState& s : sprites) p.UpdateSprite(s);
      m.Update(time);
      for (size_t i = 0; i < sprites.size(); ++i) {
        const SpriteState& s = sprites[i];
        const FlowerModel::Sprite& e = m.sprites[i];
        const std::string where = "rotation " + std::to_string(k.rotation) + " update " + std::to_string(step) +
                                  " sprite " + std::to_string(i);
        ASSERT_EQ(s.halfWidth, e.hw) << where;
        ASSERT_EQ(s.halfHeight, e.hh) << where;
        ExpectClose(s.x, e.x, where);
        ExpectClose(s.y, e.y, where);
        ExpectClose(s.right.x, e.rx, where);
        ExpectClose(s.right.y, e.ry, where);
        ExpectClose(s.up.x, e.ux, where);
        ExpectClose(s.up.y, e.uy, where);
        ASSERT_EQ(s.argb, ModelArgb(255, 0x00204080, 1.0f)) << where;
        // The middle of the bottom edge stays at the anchor plus halfHeight along the
        // unsheared up axis.
        ExpectClose(s.x + s.halfHeight * s.up.x, 200.0f + e.hh * -m.s, where);
        ExpectClose(s.y + s.halfHeight * s.up.y, 300.0f + e.hh * m.c, where);
        if (k.rotation == 0) widest = std::max(widest, std::fabs(s.x - s.halfHeight * s.up.x - 200.0f));
      }
    }
    // All sprites of one flower sway together.
    EXPECT_EQ(sprites[1].up.x, sprites[2].up.x);
    if (k.rotation == 0 && k.sway == 1.5f) {
      // The top of a 100-pixel flower moves at most 100 × tan 1.5° ≈ 2.6 pixels.
      EXPECT_LE(widest, 100.0f * std::tan(1.5 * M_PI / 180.0) + 1e-3);
      EXPECT_GT(widest, 2.5f);
    }
    if (k.sway == 0.0f) {
      EXPECT_EQ(sprites[0].x, 200.0f);
      EXPECT_EQ(sprites[0].y, 300.0f);
      EXPECT_NEAR(sprites[0].up.x, 0.0f, 1e-6f);
    }
    // No draws in the sway.
    EXPECT_EQ(vellumine::Rand(), m.rand.Next());
  }
}

// The sway worked by hand for a 100-pixel square (halfHeight 50) anchored at (200, 300):
// δ = sin(clock) × swayAngle, e = tan δ, x = 200 − right.x × 50 × e, y = 300 − right.y × 50 × e.
TEST(Flower, SingleUpdatesWorkedByHand) {
  PictureOf picture(800, 600);
  struct Case {
    uint32_t rotation, updates;
    float sway, x, y, upX, upY;
  } cases[] = {
      // clock 0.1: δ = 0.0998334 × 1.5 = 0.1497501°, e = 0.0026136.
      {0, 1, 1.5f, 199.869318f, 300.0f, 0.0026136f, 1.0f},
      // Eight updates of 0.2: clock 1.6, δ = 0.9995736 × 30 = 29.98721°, e = 0.5770526.
      {0, 8, 30.0f, 171.147369f, 300.0f, 0.5770526f, 1.0f},
      // Turned a quarter: right = (0, −1), so the shear moves y; up (e, 1) turns to (1, −e).
      {90, 1, 1.5f, 200.0f, 300.130682f, 1.0f, -0.0026136f},
      // No sway: upright at the anchor.
      {0, 8, 0.0f, 200.0f, 300.0f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    DS_FlowerConstructor p;
    p.objectRect.centerX.value = 200;
    p.objectRect.centerY.value = 300;
    p.rotation.value = c.rotation;
    p.swayAngle = c.sway;
    p.spriteSize.value = 100;
    p.imageAspect = 1.0f;
    SpriteState s;
    p.InitSpriteBase(s);
    p.InitSprite(s);
    ASSERT_EQ(s.halfHeight, 50.0f);
    for (uint32_t k = 1; k <= c.updates; ++k) {
      p.UpdateClock(c.updates == 1 ? 0.1f : 0.2f * float(k));
      p.UpdateSprite(s);
    }
    const std::string where = std::to_string(c.rotation) + " " + std::to_string(c.sway);
    EXPECT_NEAR(s.x, c.x, 1e-4f) << where;
    EXPECT_NEAR(s.y, c.y, 1e-4f) << where;
    EXPECT_NEAR(s.up.x, c.upX, 1e-6f) << where;
    EXPECT_NEAR(s.up.y, c.upY, 1e-6f) << where;
  }
}

TEST(Flower, StoredFormNestsTheStaticObject) {
  // Written: the flower's record, swayAngle, then the static object's record of version 2.
  DS_FlowerConstructor source;
  source.swayAngle = 7.25f;
  source.rotation.value = 33;
  std::vector<uint8_t> bytes;
  DS_IOF_W out(bytes);
  source.Write(out);
  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> in(&buffer);
  ds_string name;
  uint32_t version = 0;
  float sway = 0;
  in.ReadString(name);
  in.ReadULong(version);
  EXPECT_EQ(name, u"DS_FlowerConstructor");
  EXPECT_EQ(version, 1u);
  in.ReadFloat(sway);
  EXPECT_EQ(sway, 7.25f);
  in.ReadString(name);
  in.ReadULong(version);
  EXPECT_EQ(name, u"DS_StatObjConstructor");
  EXPECT_EQ(version, 2u);
  const size_t rectAt = in.Position();
  for (int i = 0; i < 7; ++i) in.ReadUInt(version);  // the rectangle and the rotation
  in.ReadString(name);
  EXPECT_EQ(name, u"DS_BaseSpriteProp");
  const size_t baseVersionAt = in.Position();
  in.ReadULong(version);
  EXPECT_EQ(version, 6u);

  // A flower whose nested static object is of version 1 keeps the mirror flags in that
  // part, before a base part of version 4 (which has none): the base part written above
  // with its version patched and its last three fields (both flags, the sync) left off.
  std::vector<uint8_t> base(bytes.begin() + long(rectAt + 7 * 4), bytes.end() - 12);
  const uint32_t four = 4;
  std::memcpy(base.data() + (baseVersionAt - (rectAt + 7 * 4)), &four, 4);
  std::vector<uint8_t> old;
  DS_IOF_W w(old);
  w.WriteFloat(4.0f);
  w.WriteString(u"DS_StatObjConstructor");
  w.WriteULong(1);
  old.insert(old.end(), bytes.begin() + long(rectAt), bytes.begin() + long(rectAt + 7 * 4));
  w.WriteInt(1);  // flipVertical
  w.WriteInt(1);  // flipHorizontal
  old.insert(old.end(), base.begin(), base.end());
  ResourceBuffer oldBuffer(old.data(), old.size());
  DS_IOF_R<ResourceBuffer> body(&oldBuffer);
  DS_FlowerConstructor read;
  read.ReadBody(body, 1);
  EXPECT_FALSE(body.Failed());
  EXPECT_EQ(body.Position(), old.size());
  EXPECT_EQ(read.swayAngle, 4.0f);
  EXPECT_EQ(read.rotation.value, 33u);
  EXPECT_EQ(read.flipVertical.value, 1);
  EXPECT_EQ(read.flipHorizontal.value, 1);

  // Clone copies the flower's own field and the static object's.
  source.objectRect.right.value = 77;
  std::unique_ptr<DS_BaseSpriteProp> clone(source.Clone());
  auto* copy = dynamic_cast<DS_FlowerConstructor*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->swayAngle, 7.25f);
  EXPECT_EQ(copy->rotation.value, 33u);
  EXPECT_EQ(copy->objectRect.right.value, 77);
}

}  // namespace
