#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "document/archive.h"
#include "objects/random.h"
#include "objects3d/butterfly.h"
#include "tests/common/rand_model.h"

namespace {

// ---- an independent model of one butterfly's flight ----

struct Smooth {
  // The sign of rate must point from cur towards tgt: with the wrong sign, the clamp in Advance
  // would jump straight to the target.
  float cur, tgt, rate;
  void Advance(float dt) {
    if (cur == tgt) return;
    cur = cur + dt * rate;
    if ((rate > 0 && tgt < cur) || (rate < 0 && tgt > cur)) cur = tgt;
  }
  void Aim(float t, float r) {
    // A rate of 0 keeps the former size and renews only the sign. For a target equal to cur the
    // sign turns negative, without effect because Advance returns at once.
    if (r != 0) rate = std::fabs(r);
    tgt = t;
    rate = t > cur ? std::fabs(rate) : -std::fabs(rate);
  }
};

// Works in double, with pi as rounded to float, and narrows once at the end; other rounding could
// change the last bit and break the exact comparisons.
float Rad(float degrees) { return float(double(degrees) * 2.0 * 3.1415927410125732 / 360.0); }

struct ModelButterfly {
  float wingAngle = 0, wingVel = 100, wingMax = 55, wingMin = -55;
  float x, y;
  Smooth climb{50, 50, 250}, heading{0, 0, 350}, bank{0, 0, 50}, speed{50, 50, 350};
  // mode is the wing motion asked for and state the one reached: 0 flaps, 1 glides. They differ
  // until the wing has dropped far enough to glide.
  int state = 0, mode = 0;
  float lastDecision = 0;

  ModelButterfly(vellumine::test::RandModel& r, float l, float rt, float t, float b) {
    // The draws must come in the order x, y, heading. Heading starts on its target, so no turn or
    // bank is under way at first.
    x = r.Range(l, rt);
    y = r.Range(t, b);
    const float h = float(double(r.Next()) / 32767.0 * 360.0);
    heading = {h, h, 350};
  }

  void Step(vellumine::test::RandModel& r, float step, float clock, float l, float rt, float t, float b) {
    // The bank follows the turn still to be made, judged before heading advances: from 0 towards
    // 180 the difference is -180, so it aims at 25. Within 5 degrees it finishes its move, then
    // levels out.
    const float d = heading.cur - heading.tgt;
    if (d < -5) bank.Aim(25, 0);
    else if (d > 5) bank.Aim(-25, 0);
    if (bank.cur == bank.tgt) bank.Aim(0, 0);
    wingAngle = wingAngle + step * 7 * wingVel;
    if (wingAngle > wingMax) wingVel = -160;
    if (wingAngle < wingMin) wingVel = 100;
    // Forward along the heading: (speed, 0, 0) turned about y, in the picture plane.
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, Rad(heading.cur));
    const D3DXVECTOR3 ahead{speed.cur, 0, 0};
    D3DXVECTOR3 v;
    D3DXVec3TransformCoord(&v, &ahead, &turn);
    // Position uses climb and speed from before this step's Advance calls; moving those calls up
    // would change the path. Heading 0 flies towards +x, 180 towards -x.
    x += step * v.x;
    y += step * climb.cur;
    climb.Advance(step);
    bank.Advance(step);
    heading.Advance(step);
    speed.Advance(step);
    // y grows downwards: above the top it glides with positive climb to sink, below the bottom it
    // flaps with negative climb to rise. The decision below may replace these aims in the same
    // step.
    if (t > y) {
      mode = 1;
      climb.Aim(100, 0);
    } else if (b < y) {
      mode = 0;
      climb.Aim(-190, 0);
    }
    if (l > x) {
      heading.Aim(0, 350);
      speed.Aim(300, 0);
    } else if (rt < x) {
      heading.Aim(-180, 350);
      speed.Aim(300, 0);
    }
    // A decision waits until the wanted motion is reached and over a quarter second has passed on
    // the animation clock. lastDecision is renewed even if no case applies, such as k = 3 during a
    // turn.
    if (state == mode && clock - lastDecision > 0.25f) {
      const int k = r.Next() % 5;
      if (k == 0) {
        mode = 0;
        climb.Aim(r.Range(-190, 0), 0);
      } else if (k == 1) {
        mode = 1;
        climb.Aim(r.Range(100, 150), 0);
      } else if (k == 2) {
        mode = 0;
        speed.Aim(r.Range(-25, 300), 0);
      } else if (state == 0 && heading.cur == heading.tgt) {
        // Drawn into named values first, since C++ leaves the evaluation order of arguments open
        // and the draws must come as parity, rate, angle.
        const int k2 = r.Next();
        const float rate = r.Range(50, 350);
        heading.Aim(k2 % 2 == 0 ? r.Range(155, 205) : r.Range(-25, 25), rate);
      }
      lastDecision = clock;
    } else if (mode == 1) {
      wingMax = 0;
      // With wingMin at -55 the glide begins below -27.5, and the wing speed drops to a hundredth,
      // for example from -160 to -1.6. It is divided again on each waiting step while the angle
      // stays below that limit.
      if (wingAngle < 0.5f * wingMin) {
        state = 1;
        wingVel = -std::fabs(wingVel) / 100;
      }
    } else {
      state = 0;
      wingMax = -wingMin;
      // Only speeds above 20 consume a draw here. At speed 50 the range runs from -160 to about
      // -33.
      wingVel = speed.cur > 20 ? r.Range(-160, speed.cur / 3 - 50) : 160;
    }
  }
};

struct Picture800x600 : ::testing::Test {
  void SetUp() override {
    PicturePlacement.pictureWidth = 800;
    PicturePlacement.pictureHeight = 600;
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
  }
  void TearDown() override {
    PicturePlacement.pictureWidth = 0;
    PicturePlacement.pictureHeight = 0;
  }
};

AC_Butterfly* Flight(DS_Frame& root) { return static_cast<AC_Butterfly*>(root.animation); }

TEST_F(Picture800x600, FlightFollowsTheModelForSixtySeconds) {
  DS_ButterflyConstructor prop;
  prop.relLeft = 0.25f, prop.relRight = 0.75f, prop.relTop = 0.25f, prop.relBottom = 0.75f;
  prop.count = 3u;
  std::unique_ptr<DS_ABObj> object(prop.CreateRenderObject());
  auto& array = static_cast<DS_3DObjArray&>(*object);
  ASSERT_EQ(array.instanceRoots.size(), 3u);

  vellumine::test::RandModel random;
  const float l = 200, r = 600, t = 150, b = 450;
  std::vector<ModelButterfly> models;
  for (int i = 0; i < 3; ++i) models.emplace_back(random, l, r, t, b);

  float clock = 0, last = 0;
  float worstOutside = 0;
  bool glided = false, turned = false;
  for (int k = 1; k <= 1800; ++k) {
    const float now = float(double(k) / 30.0);
    float dt = std::fabs(now - last);
    if (dt > 0.2f) dt = 0.2f;
    // Speed 50 times 0.02 is 1, so the clock keeps real time; at 30 updates a second dt is about
    // 0.033, well under the 0.2 cap.
    const float step = 50.0f * 0.02f * dt;
    clock = clock + step;
    last = now;
    array.Update(now);
    for (size_t i = 0; i < 3; ++i) {
      models[i].Step(random, step, clock, l, r, t, b);
      const AC_Butterfly& f = *Flight(*array.instanceRoots[i]);
      ASSERT_EQ(f.position.x, models[i].x) << "butterfly " << i << " step " << k;
      ASSERT_EQ(f.position.y, models[i].y) << "butterfly " << i << " step " << k;
      ASSERT_EQ(f.wingAngle, models[i].wingAngle) << "butterfly " << i << " step " << k;
      ASSERT_EQ(f.heading.current, models[i].heading.cur) << "butterfly " << i << " step " << k;
      // The distances are negative inside the placement, so starting from 0 records only
      // excursions.
      worstOutside = std::max({worstOutside, l - f.position.x, f.position.x - r, t - f.position.y, f.position.y - b});
      glided |= f.state == 1;
      turned |= f.heading.target != f.heading.current;
    }
  }
  // They leave the placement only by the overshoot of a turn back towards it: at most 300
  // pixels a second for the turn and the climb to reverse.
  EXPECT_LT(worstOutside, 200.0f);
  // Without these two checks the run could pass without a single glide or turn.
  EXPECT_TRUE(glided);
  EXPECT_TRUE(turned);
}

TEST_F(Picture800x600, WorldIsSizeBobBankTiltPitchHeadingLocalThenPosition) {
  DS_ButterflyConstructor prop;
  prop.sizePercent = 200u;
  std::unique_ptr<DS_ABObj> object(prop.CreateRenderObject());
  auto& array = static_cast<DS_3DObjArray&>(*object);
  array.Update(0.1f);
  DS_Frame& root = *array.instanceRoots[0];
  const AC_Butterfly& f = *Flight(root);
  // The state after the step gives every factor but the pitch and bank before their advance;
  // the first step leaves bank 0 and speed 50 (pitch 7.5 degrees) in place.
  ASSERT_EQ(f.bank.current, 0.0f);
  D3DXMATRIX m, a;
  // Vectors are rows, so each factor multiplied on the right acts after the earlier ones. Size 200
  // percent gives the scale of 2.
  D3DXMatrixScaling(&m, 2, 2, 2);
  D3DXMatrixTranslation(&a, 0, f.wingAngle * -3.0f / 45.0f, 0);
  m = m * a;
  D3DXMatrixRotationZ(&a, 0);
  m = m * a;
  D3DXMatrixRotationX(&a, Rad(10));
  m = m * a;
  D3DXMatrixRotationX(&a, Rad((1.0f - 50.0f / 100.0f) * 15.0f));
  m = m * a;
  D3DXMatrixRotationY(&a, Rad(f.heading.current));
  m = m * a;
  D3DXMatrixScaling(&a, 0.5f, 0.5f, 0.5f);
  m = m * a;
  D3DXMatrixRotationY(&a, 1.5707964f);
  m = m * a;
  D3DXMatrixTranslation(&a, f.position.x, f.position.y, 0);
  m = m * a;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(root.world.m[i][j], m.m[i][j], 1e-3f) << i << j;

  // Wings: the first flaps by the angle about z, the second mirrored; each culls by its side.
  ASSERT_EQ(root.children.size(), 2u);
  D3DXMATRIX turn, mirror, expected;
  D3DXMatrixRotationZ(&turn, Rad(f.wingAngle));
  D3DXMatrixMultiply(&expected, &turn, &root.world);
  EXPECT_NEAR(root.children[0]->world._11, expected._11, 1e-4f);
  EXPECT_NEAR(root.children[0]->world._42, expected._42, 1e-3f);
  D3DXMatrixScaling(&mirror, -1, 1, 1);
  expected = turn * mirror * root.world;
  EXPECT_NEAR(root.children[1]->world._11, expected._11, 1e-4f);
  // Mirroring reverses the winding, so the wings need opposite culling; at an angle of exactly 0
  // neither flag is set.
  EXPECT_EQ(root.children[0]->cullCounterClockwise, f.wingAngle > 0);
  EXPECT_EQ(root.children[1]->cullCounterClockwise, f.wingAngle < 0);
}

TEST_F(Picture800x600, SpeedZeroStopsTheClockAndEveryDecision) {
  DS_ButterflyConstructor prop;
  prop.speed = 0u;
  std::unique_ptr<DS_ABObj> object(prop.CreateRenderObject());
  auto& array = static_cast<DS_3DObjArray&>(*object);
  const AC_Butterfly& f = *Flight(*array.instanceRoots[0]);
  const D3DXVECTOR3 start = f.position;
  // Speed 0 scales each step to 0, so three seconds of updates add nothing to position, angle or
  // clock.
  for (int k = 1; k <= 90; ++k) array.Update(float(k) / 30.0f);
  EXPECT_EQ(f.position.x, start.x);
  EXPECT_EQ(f.position.y, start.y);
  EXPECT_EQ(f.wingAngle, 0.0f);
  // Flapping wanted each step draws the wing speed, but no decision was taken.
  EXPECT_EQ(f.lastDecision, 0.0f);
}

// One butterfly after one update from a state set by hand: at speed 50 the first update at
// scene time 0.1 gives step = clock = 0.1. Unless a case says otherwise it starts at
// (400, 300) heading 0 at forward speed 50 and climb 50, wings at 0 rising at 100, flapping,
// on the full 800 × 600 picture, its last decision at clock 0.
struct OneUpdate {
  DS_ButterflyConstructor prop;
  std::unique_ptr<DS_ABObj> object;
  AC_Butterfly* f = nullptr;

  template <class Setup>
  explicit OneUpdate(Setup setup) {
    object.reset(prop.CreateRenderObject());
    auto& array = static_cast<DS_3DObjArray&>(*object);
    f = Flight(*array.instanceRoots[0]);
    f->position = {400, 300, 0};
    f->heading = {0, 0, 350};
    setup(*f);
    array.Update(0.1f);
  }
};

TEST_F(Picture800x600, SingleUpdatesWorkedByHand) {
  {
    // Forward (50, 0, 0) turned by heading 0: x + 0.1 × 50, y + 0.1 × climb 50. The wing
    // angle 0 + 0.1 × 7 × 100 = 70 passes 55, and flapping wanted then draws the wing speed
    // in RandomRange(−160, 50 ÷ 3 − 50).
    OneUpdate u([](AC_Butterfly&) {});
    EXPECT_NEAR(u.f->position.x, 405.0f, 1e-4f);
    EXPECT_NEAR(u.f->position.y, 305.0f, 1e-4f);
    EXPECT_EQ(u.f->position.z, 0.0f);
    EXPECT_NEAR(u.f->wingAngle, 70.0f, 1e-4f);
    EXPECT_GE(u.f->wingVelocity, -160.0f);
    EXPECT_LE(u.f->wingVelocity, 50.0f / 3.0f - 50.0f);
    EXPECT_EQ(u.f->wingMax, 55.0f);
  }
  {
    // Heading 180 flies to the left; heading 90 goes into the picture (z, dropped): x stays.
    OneUpdate back([](AC_Butterfly& f) { f.heading = {180, 180, 350}; });
    EXPECT_NEAR(back.f->position.x, 395.0f, 1e-4f);
    OneUpdate away([](AC_Butterfly& f) { f.heading = {90, 90, 350}; });
    EXPECT_NEAR(away.f->position.x, 400.0f, 1e-4f);
    EXPECT_EQ(away.f->position.z, 0.0f);
  }
  {
    // At forward speed 20 or less flapping sets the wing speed to 160; x + 0.1 × 20.
    OneUpdate u([](AC_Butterfly& f) { f.forwardSpeed = {20, 20, 350}; });
    EXPECT_EQ(u.f->wingVelocity, 160.0f);
    EXPECT_NEAR(u.f->position.x, 402.0f, 1e-4f);
  }
  {
    // Gliding wanted with the wings at −40 falling at 160: −40 − 0.1 × 7 × 160 = −152 < −55
    // turns them up (100); below 0.5 × −55 the glide is reached: state 1, speed −100 ÷ 100.
    OneUpdate u([](AC_Butterfly& f) {
      f.mode = 1;
      f.wingAngle = -40, f.wingVelocity = -160;
    });
    EXPECT_NEAR(u.f->wingAngle, -152.0f, 1e-4f);
    EXPECT_EQ(u.f->state, 1);
    EXPECT_EQ(u.f->wingVelocity, -1.0f);
    EXPECT_EQ(u.f->wingMax, 0.0f);
  }
  {
    // Above the top (y −50 + 5 = −45 < 0): glide towards climb 100, the rate 250 turned
    // downwards; the wings keep the −160 of the beat (70 > 55) as the glide is not reached.
    OneUpdate up([](AC_Butterfly& f) { f.position.y = -50; });
    EXPECT_EQ(up.f->mode, 1);
    EXPECT_EQ(up.f->climb.target, 100.0f);
    EXPECT_EQ(up.f->climb.rate, 250.0f);
    EXPECT_EQ(up.f->climb.current, 50.0f);
    EXPECT_EQ(up.f->wingVelocity, -160.0f);
    // Below the bottom (705 > 600): flap towards −190, the rate turned upwards.
    OneUpdate down([](AC_Butterfly& f) { f.position.y = 700; });
    EXPECT_EQ(down.f->mode, 0);
    EXPECT_EQ(down.f->climb.target, -190.0f);
    EXPECT_EQ(down.f->climb.rate, -250.0f);
  }
  {
    // Right of the placement (905 > 800): turn towards −180 at 350 (negative: the target is
    // below 0) and speed up towards 300. Left of it (−95 < 0): heading 0, already there.
    OneUpdate right([](AC_Butterfly& f) { f.position.x = 900; });
    EXPECT_EQ(right.f->heading.target, -180.0f);
    EXPECT_EQ(right.f->heading.rate, -350.0f);
    EXPECT_EQ(right.f->forwardSpeed.target, 300.0f);
    EXPECT_EQ(right.f->forwardSpeed.rate, 350.0f);
    OneUpdate left([](AC_Butterfly& f) { f.position.x = -100; });
    EXPECT_EQ(left.f->heading.target, 0.0f);
    EXPECT_EQ(left.f->heading.current, 0.0f);
    EXPECT_EQ(left.f->forwardSpeed.target, 300.0f);
  }
  {
    // Turning right (heading 0 towards 30: d = −30 < −5) banks towards 25 at 50: bank
    // 0 + 0.1 × 50 = 5; the heading 0 + 0.1 × 350 = 35 stops at 30. The move used heading 0.
    OneUpdate u([](AC_Butterfly& f) { f.heading = {0, 30, 350}; });
    EXPECT_EQ(u.f->bank.target, 25.0f);
    EXPECT_NEAR(u.f->bank.current, 5.0f, 1e-5f);
    EXPECT_EQ(u.f->heading.current, 30.0f);
    EXPECT_NEAR(u.f->position.x, 405.0f, 1e-4f);
  }
  {
    // A decision due (0.1 − (−1) > 0.25) on a fresh generator: 41 mod 5 = 1, descend towards
    // RandomRange(100, 150) of 18467: 100 + 18467 ÷ 32767 × 50 = 128.17926; no wing redraw.
    OneUpdate u([](AC_Butterfly& f) {
      f.lastDecision = -1;
      vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    });
    EXPECT_EQ(u.f->mode, 1);
    EXPECT_NEAR(u.f->climb.target, 128.17926f, 1e-4f);
    EXPECT_NEAR(u.f->lastDecision, 0.1f, 1e-6f);
    EXPECT_EQ(u.f->wingVelocity, -160.0f);
  }
}

TEST(ButterflySmoothing, AdvanceStopsAtTheTargetAndAimTakesTheSign) {
  SmoothedValue v{0, 10, 4};
  // 0 + 2 * 4 = 8; the next advance would reach 16 and is held at 10.
  v.Advance(2);
  EXPECT_EQ(v.current, 8.0f);
  v.Advance(2);
  EXPECT_EQ(v.current, 10.0f);
  v.Aim(-5, 0);  // rate kept in size, turned towards the target
  EXPECT_EQ(v.rate, -4.0f);
  v.Aim(20, 350);
  EXPECT_EQ(v.rate, 350.0f);
  v.Aim(10, 0);
  EXPECT_EQ(v.rate, -350.0f);
}

TEST_F(Picture800x600, SizeBindingCountRuleAndStoredVersions) {
  DS_ButterflyConstructor prop;
  EXPECT_EQ(prop.sizePercent.value, 100u);
  EXPECT_TRUE(prop.reservedFlag);
  EXPECT_EQ(prop.mesh.timeStamp, 69);
  EXPECT_EQ(prop.bodyMesh.timeStamp, 68);
  EXPECT_EQ(prop.bodyTexture.timeStamp, 6);
  EXPECT_TRUE(prop.texture.name.empty());
  prop.count = 3u;
  std::unique_ptr<DS_ABObj> object(prop.CreateRenderObject());
  auto& array = static_cast<DS_3DObjArray&>(*object);
  DS_Frame* newest = array.instanceRoots[2].get();
  // Set takes effect at once, with no Update in between. Shrinking drops the oldest, so the third
  // root moves to index 0; growing adds new ones behind it.
  array.ctrl->count.Set(1u);
  ASSERT_EQ(array.instanceRoots.size(), 1u);
  EXPECT_EQ(array.instanceRoots[0].get(), newest);
  array.ctrl->count.Set(3u);
  ASSERT_EQ(array.instanceRoots.size(), 3u);
  EXPECT_EQ(array.instanceRoots[0].get(), newest);
  EXPECT_EQ(array.parts[0]->instances.size(), 3u);
  EXPECT_EQ(array.parts[1]->instances.size(), 6u);
  EXPECT_TRUE(array.parts[1]->translucent);
  EXPECT_FALSE(array.parts[0]->translucent);
  array.ctrl->count.Set(0u);
  EXPECT_TRUE(array.parts[0]->instances.empty());
  EXPECT_EQ(array.parts.size(), 2u);

  // The size reaches every butterfly through its binding.
  array.ctrl->count.Set(1u);
  array.ctrl->sizePercent.Set(250u);
  EXPECT_EQ(Flight(*array.instanceRoots[0])->sizeMatrix._11, 2.5f);

  // Version 1 has no wing scale: it keeps 1. The reserved scales are told their values.
  std::vector<uint8_t> bytes;
  DS_IOF_W out(bytes);
  // The butterfly's own fields come first, then each base level with its name, version and data.
  // The ids 6 and 68 equal the defaults for body texture and body mesh.
  for (int64_t id : {6, 68}) {
    out.WriteString(u"common_res.dll");
    out.WriteInt64(id);
  }
  out.WriteUInt(70);
  out.WriteUInt(30);
  out.WriteString(u"DS_3D_Obj_Ctrl");
  out.WriteULong(1);
  out.WriteUInt(4);    // count
  out.WriteUInt(120);  // size
  out.WriteString(u"wing.png");
  out.WriteInt64(9);
  out.WriteString(u"common_res.dll");
  out.WriteInt64(69);
  out.WriteString(u"DS_ViewObjCtrl");
  out.WriteULong(2);
  for (int i = 0; i < 6; ++i) out.WriteInt(0);
  for (float f : {0.0f, 1.0f, 0.0f, 1.0f}) out.WriteFloat(f);
  out.WriteBool(true);
  out.WriteUInt(80);
  out.WriteString(u"DS_ABObj_Constructor");
  out.WriteULong(1);
  out.WriteString(u"swarm");
  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> archive(&buffer);
  DS_ButterflyConstructor read;
  read.ReadBody(archive, 1);
  EXPECT_FALSE(archive.Failed());
  EXPECT_EQ(archive.Position(), bytes.size());
  EXPECT_EQ(read.wingScale, 1.0f);
  EXPECT_EQ(read.reservedScaleA.output, 70.0f);
  EXPECT_EQ(read.reservedScaleB.output, 30.0f);
  EXPECT_EQ(read.count.value, 4u);
  EXPECT_EQ(read.sizePercent.value, 120u);
  EXPECT_EQ(read.texture.name, u"wing.png");
  EXPECT_EQ(read.speed.value, 80u);
  EXPECT_EQ(read.name, u"swarm");
}

}  // namespace
