/*
 * Checks the wandering sprites (fish, birds and ghosts) against an independent model that repeats
 * their motion rules. Both sides start from the same seed and take their random numbers in the
 * same order, so positions, speeds, sizes and colours are compared for exact equality after each
 * update. A change in the order or number of draws therefore fails the test even if the motion
 * still looks right. Further tests pin down single rules with chosen numbers and check the stored
 * record and the clone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "document/archive.h"
#include "objects/bird.h"
#include "objects/fish.h"
#include "objects/ghost.h"
#include "objects/random.h"
#include "tests/objects/sprite_model.h"
#include "tests/objects/test_sprite.h"

using namespace vellumine::test;

namespace {

constexpr uint32_t kW = 800, kH = 600;

struct PictureSize : PictureOf {
  PictureSize() : PictureOf(kW, kH) {}
};

enum class Kind { Fish, Bird, Ghost };

// The wandering motion written out again from its rules, on its own generator.
struct WanderModel {
  struct Sprite {
    // The sign of hw carries the mirroring: negative means the sprite faces left. Edge tests
    // therefore take its absolute value.
    float x, y, vx, vy, hw, hh, scale, opacity, ov, eventTime;
    uint32_t argb;
  };
  Kind kind;
  float L, R, T, B;
  float maxX, maxY, scaleMin, scaleMax, rate, opMin, opMax, size, aspect;
  uint32_t alphaByte, colour;
  RandModel rand;
  ModelClock time;
  std::vector<Sprite> sprites;
  int turns = 0, bounces = 0, redraws = 0, rebirths = 0;

  void Colour(Sprite& s) { s.argb = ModelArgb(alphaByte, colour, s.opacity); }
  void Halves(Sprite& s) { ModelHalves(s.scale, size, aspect, s.hw, s.hh); }
  // The order of draws is part of the rule: vx, vy, x, y and, for a ghost, opacity. The sign goes
  // on hw after Halves, which writes hw afresh. Colour runs before the ghost's opacity draw, so a
  // newly made ghost keeps the colour of opacity 1 until its first update.
  void Birth(Sprite& s) {  // the class part
    s.vx = rand.Range(-maxX, maxX);
    s.vy = rand.Range(-maxY, maxY);
    s.x = rand.Range(L, R);
    s.y = rand.Range(T, B);
    Halves(s);
    Colour(s);
    if (s.vx < 0) s.hw = -s.hw;
    if (kind == Kind::Ghost) s.opacity = rand.Range(0, 1);
  }
  void Populate(int n) {
    for (int i = 0; i < n; ++i) {
      Sprite s{};
      // The base draws come before those of Birth, sprite by sprite, as the test calls
      // InitSpriteBase and then InitSprite on one sprite before going to the next.
      const ModelBase base = ModelBirth(rand, scaleMin, scaleMax, size, aspect, rate);
      s.scale = base.scale;
      s.opacity = 1;
      s.ov = base.ov;
      Birth(s);
      sprites.push_back(s);
    }
  }
  void Update(float sceneTime) {
    time.Advance(sceneTime);
    const float step = time.step, lastTime = time.lastTime;
    for (Sprite& s : sprites) {
      s.x = s.x + step * s.vx;
      s.y = s.y + step * s.vy;
      // A sprite turns only once it is wholly outside. The new sign is forced with fabs rather
      // than flipped, so a sprite still outside on the next update keeps heading back in.
      if (L > s.x + std::fabs(s.hw)) {
        s.vx = std::fabs(s.vx), s.hw = std::fabs(s.hw), ++turns;
      } else if (R < s.x - std::fabs(s.hw)) {
        s.vx = -std::fabs(s.vx), s.hw = -std::fabs(s.hw), ++turns;
      }
      // Vertically the sprite turns as soon as its edge crosses the limit, unlike the sideways
      // rule. With T = 120 and hh = 12 that is at any y below 132.
      if (T > s.y - s.hh) {
        s.vy = std::fabs(s.vy), ++bounces;
      } else if (B < s.y + s.hh) {
        s.vy = -std::fabs(s.vy), ++bounces;
      }
      if (lastTime - s.eventTime > 1.0f) {
        // The timer restarts before the coin toss, so a sprite that loses the toss also waits more
        // than another second.
        s.eventTime = lastTime;
        if (rand.Next() & 1) {
          const float vx = rand.Range(-maxX, maxX);
          // The new speed keeps the old direction, which leaves the mirroring in hw correct
          // without touching it.
          s.vx = s.vx < 0 ? -std::fabs(vx) : std::fabs(vx);
          s.vy = rand.Range(-maxY, maxY);
          ++redraws;
        }
      }
      if (kind == Kind::Bird) {
        // The result is positive, which is downwards, whatever the old sign: speeds from -0.7 to
        // 0.7 of maxY map onto 0.4 to 1.0 of it.
        if (std::fabs(s.vy) < 0.7f * maxY) s.vy = 0.7f * maxY + s.vy * 0.3f / 0.7f;
        // This takes a draw only for a slow bird, so the count of draws depends on the speeds
        // matching exactly up to here.
        if (std::fabs(s.vx) < 0.7f * maxX) {
          const float vx = rand.Range(0.7f * maxX, maxX);
          s.vx = s.vx < 0 ? -vx : vx;
        }
      }
      if (kind == Kind::Ghost) {
        s.opacity = s.opacity + step * s.ov;
        if (s.opacity < opMin) {
          Birth(s);
          // Overrides the opacity Birth has just drawn; that draw still has to happen to keep the
          // generators in step. The reversed velocity then makes the ghost fade in.
          s.opacity = opMin;
          s.ov = -s.ov;
          ++rebirths;
        } else if (s.opacity > opMax) {
          s.opacity = opMax;
          s.ov = -s.ov;
        }
        // Runs after the limits are applied, so the colour holds the final opacity of this update.
        Colour(s);
      }
    }
  }
};

std::unique_ptr<DS_FishConstructor> Make(Kind kind) {
  if (kind == Kind::Bird) return std::make_unique<DS_BirdConstructor>();
  if (kind == Kind::Ghost) return std::make_unique<DS_GhostConstructor>();
  return std::make_unique<DS_FishConstructor>();
}

TEST(Wanderers, PopulationsFollowTheModelOverManyUpdates) {
  PictureSize picture;
  struct Case {
    Kind kind;
    uint32_t speed;
    float scaleMin, scaleMax, opMin, opMax;
    const char* name;
  } cases[] = {
      {Kind::Fish, 150, 0.5f, 1.5f, 0.0f, 1.0f, "fish"},
      {Kind::Bird, 150, 0.8f, 1.2f, 0.0f, 1.0f, "bird"},
      {Kind::Ghost, 150, 1.0f, 1.0f, 0.25f, 0.9f, "ghost"},
      {Kind::Fish, 0, 1.0f, 1.0f, 0.0f, 1.0f, "still fish"},
  };
  for (const Case& c : cases) {
    auto p = Make(c.kind);
    // On the 800 by 600 picture these fractions give 200 to 400 across and 120 to 240 down, the
    // limits entered in the model below.
    p->relLeft = 0.25f, p->relRight = 0.5f, p->relTop = 0.2f, p->relBottom = 0.4f;
    p->speed.value = c.speed;
    p->spriteSize.value = 24;
    p->scaleMin = c.scaleMin, p->scaleMax = c.scaleMax;
    p->opacityMin = c.opMin, p->opacityMax = c.opMax;
    p->imageAspect = 0.5f;
    p->colour.value = 0x00336699;
    // Seeding comes after the object is made and right before its first sprite, so both sequences
    // begin at the first birth.
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    const int n = 12;
    std::vector<SpriteState> sprites(n);
    for (SpriteState& s : sprites) {
      p->InitSpriteBase(s);
      p->InitSprite(s);
    }
    const SpriteState first = sprites[0];
    WanderModel m{};
    m.kind = c.kind;
    m.L = 200, m.R = 400, m.T = 120, m.B = 240;
    m.maxX = p->maxSpeedX, m.maxY = p->maxSpeedY;
    m.scaleMin = c.scaleMin, m.scaleMax = c.scaleMax;
    m.rate = p->opacityRate, m.opMin = c.opMin, m.opMax = c.opMax;
    m.size = 24, m.aspect = 0.5f;
    m.alphaByte = p->transparency.output, m.colour = 0x00336699, m.time.speed = c.speed;
    m.Populate(n);
    // Steps of 0.15 s and gaps that the clock clamps to 0.2 s.
    for (int k = 1; k <= 120; ++k) {
      // k / 7 is an integer division, so the extra 0.5 s arrives at once on each seventh update,
      // making a gap of 0.65 s.
      const float time = float(k) * 0.15f + float(k / 7) * 0.5f;
      // The clock moves once per update and all sprites share its step; calling it per sprite
      // would break the match with the model.
      p->UpdateClock(time);
      for (SpriteState& s : sprites) p->UpdateSprite(s);
      m.Update(time);
      for (int i = 0; i < n; ++i) {
        const SpriteState& s = sprites[size_t(i)];
        const WanderModel::Sprite& e = m.sprites[size_t(i)];
        const std::string where = std::string(c.name) + " update " + std::to_string(k) + " sprite " + std::to_string(i);
        ASSERT_EQ(s.x, e.x) << where;
        ASSERT_EQ(s.y, e.y) << where;
        ASSERT_EQ(s.motion[3], e.vx) << where;
        ASSERT_EQ(s.motion[4], e.vy) << where;
        ASSERT_EQ(s.halfWidth, e.hw) << where;
        ASSERT_EQ(s.halfHeight, e.hh) << where;
        ASSERT_EQ(s.scale, e.scale) << where;
        ASSERT_EQ(s.opacity, e.opacity) << where;
        ASSERT_EQ(s.argb, e.argb) << where;
      }
    }
    // The run went through every rule it compares.
    EXPECT_GT(m.redraws, 0) << c.name;
    // At speed 0 the step is 0 and nothing moves, yet the timed speed changes still happen, so
    // redraws are expected in that case too.
    if (c.speed) {
      EXPECT_GT(m.turns, 0) << c.name;
      EXPECT_GT(m.bounces, 0) << c.name;
    } else {
      EXPECT_EQ(sprites[0].x, first.x);
      EXPECT_EQ(sprites[0].y, first.y);
    }
    if (c.kind == Kind::Ghost) {
      EXPECT_GT(m.rebirths, 0);
    }
    // The generator is where the model left it: no draw missing or extra.
    EXPECT_EQ(vellumine::Rand(), m.rand.Next()) << c.name;
  }
}

TEST(Wanderers, DefaultsAndSingleRules) {
  PictureSize picture;
  DS_FishConstructor fish;
  EXPECT_EQ(fish.maxSpeedX, 80.0f);
  EXPECT_EQ(fish.maxSpeedY, 50.0f);
  DS_GhostConstructor ghost;
  EXPECT_EQ(ghost.maxSpeedX, 50.0f);
  EXPECT_EQ(ghost.opacityRate, 0.66f);
  EXPECT_EQ(ghost.transparency.output, 127);

  // A fish moving left is mirrored until it has left the placement wholly, then turns.
  fish.spriteSize.value = 20;
  fish.relLeft = 0.25f;  // L = 200
  SpriteState s;
  fish.InitSpriteBase(s);
  fish.InitSprite(s);
  // Replaces the random birth values; the negative half width has to go with the negative speed,
  // as it would after a real birth.
  s.motion[3] = -10.0f, s.motion[4] = 0.0f;
  s.halfWidth = -10.0f, s.x = 211.0f, s.y = 300.0f;
  fish.UpdateClock(0.1f);  // step 0.1: x 210, still touching
  fish.UpdateSprite(s);
  EXPECT_EQ(s.motion[3], -10.0f);
  EXPECT_EQ(s.halfWidth, -10.0f);
  // No new clock update follows, so the next call uses the same step of 0.1 and moves the fish by
  // -1.
  s.x = 190.5f;
  fish.UpdateSprite(s);  // 189.5 + 10 < 200: out
  EXPECT_EQ(s.motion[3], 10.0f);
  EXPECT_EQ(s.halfWidth, 10.0f);

  // Birds: a slow climb becomes a dive, a slow glide gets a new fast speed of its sign.
  DS_BirdConstructor bird;
  bird.speed.value = 0;
  SpriteState b;
  bird.InitSpriteBase(b);
  bird.InitSprite(b);
  // An event time far ahead of the clock keeps the timed speed change from firing, and speed 0
  // keeps the bird in place, so only the bird's own rules act.
  b.x = 400, b.y = 300, b.eventTime = 100.0f;
  b.motion[4] = -0.5f * bird.maxSpeedY;
  b.motion[3] = 0.1f * bird.maxSpeedX;
  bird.UpdateClock(0.1f);
  bird.UpdateSprite(b);
  // 0.7 - 0.5 * 0.3 / 0.7 = 0.4857143.
  EXPECT_NEAR(b.motion[4], 0.4857143f * bird.maxSpeedY, 1e-4f);
  EXPECT_GE(b.motion[3], 0.7f * bird.maxSpeedX);
  EXPECT_LE(b.motion[3], bird.maxSpeedX);
  b.motion[3] = -0.1f * bird.maxSpeedX;
  bird.UpdateSprite(b);
  EXPECT_LE(b.motion[3], -0.7f * bird.maxSpeedX);

  // A ghost that fades below its minimum is born again in the same update.
  ghost.opacityMin = 0.2f;
  ghost.speed.value = 50;
  SpriteState g;
  ghost.InitSpriteBase(g);
  ghost.InitSprite(g);
  // Any step above about 0.076 takes 0.25 below the minimum of 0.2. The far-off x can only come
  // back into the placement through a new birth.
  g.opacity = 0.25f, g.opacityVelocity = -0.66f, g.x = -1000.0f;
  ghost.UpdateClock(0.1f);
  ghost.UpdateSprite(g);
  EXPECT_EQ(g.opacity, 0.2f);
  EXPECT_EQ(g.opacityVelocity, 0.66f);
  EXPECT_GE(g.x, 0.0f);  // a new place in the placement
  // The alpha is cut to a whole number: 127 * 0.2 = 25.4 gives 25.
  EXPECT_EQ(g.argb >> 24, uint32_t(127 * 0.2f));
}

TEST(Wanderers, StoredFormNestsTheFishRecord) {
  DS_GhostConstructor ghost;
  ghost.maxSpeedX = 12.5f;
  ghost.maxSpeedY = 7.0f;
  std::vector<uint8_t> bytes;
  DS_IOF_W out(bytes);
  ghost.Write(out);
  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> in(&buffer);
  ds_string name;
  uint32_t version = 0;
  // Each level writes its name and version before its own fields, so the ghost's header is
  // followed directly by the fish's, then the two speeds, then the base record.
  in.ReadString(name);
  in.ReadULong(version);
  EXPECT_EQ(name, u"DS_GhostConstructor");
  EXPECT_EQ(version, 1u);
  in.ReadString(name);
  in.ReadULong(version);
  EXPECT_EQ(name, u"DS_FishConstructor");
  EXPECT_EQ(version, 1u);
  float x = 0, y = 0;
  in.ReadFloat(x);
  in.ReadFloat(y);
  EXPECT_EQ(x, 12.5f);
  EXPECT_EQ(y, 7.0f);
  in.ReadString(name);
  EXPECT_EQ(name, u"DS_BaseSpriteProp");

  // Read back from the body, and cloned with its speeds and changed defaults.
  ResourceBuffer again(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> body(&again);
  // ReadBody expects the outer name and version to have been read already, so they are taken off
  // the stream here.
  body.ReadString(name);
  body.ReadULong(version);
  DS_GhostConstructor read;
  read.ReadBody(body, version);
  EXPECT_FALSE(body.Failed());
  // Ending exactly at the last byte shows that the nested records were read in full with nothing
  // left over.
  EXPECT_EQ(body.Position(), bytes.size());
  EXPECT_EQ(read.maxSpeedX, 12.5f);
  std::unique_ptr<DS_BaseSpriteProp> clone(read.Clone());
  auto* copy = dynamic_cast<DS_GhostConstructor*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->maxSpeedY, 7.0f);
  EXPECT_EQ(copy->transparency.output, 127);
}

}  // namespace
