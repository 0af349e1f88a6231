#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "tests/common/stored_item.h"
#include "document/archive.h"
#include "objects/random.h"
#include "objects3d/leaf_array.h"
#include "tests/common/rand_model.h"

namespace {

// ---- an independent model of the travel and the tumble ----

struct Params {
  // The settings are plain integers as in the constructor. The along and across vectors are in
  // picture coordinates, where y grows downwards, hence the minus sign before each sine where they
  // are filled in.
  uint32_t leafSize, speed, sway, drift, spin;
  float alongX, alongY, acrossX, acrossY;
};

// Works in double with the float value of pi and narrows once at the end; 180 degrees gives about
// 3.1415927.
float Rad(double degrees) { return float(degrees * 2.0 * 3.1415927410125732 / 360.0); }

struct ModelLeaf {
  float x, y, side, lastDrift = 0, factor, last = 0, stepTime = 0;
  float tumbleRate[3], tumble[3], orbitRate[2], orbit[2];

  // Takes sixteen draws: four here, then two for each of three tumble axes and three for each of
  // two orbit axes. The order is part of what is compared, so reordering these lines breaks every
  // later value.
  ModelLeaf(vellumine::test::RandModel& r, float W, float H) {
    x = r.Range(0, W);
    y = r.Range(0, H);
    side = r.Range(-1, 1);
    factor = r.Range(0.07f, 0.13f);
    for (int k = 0; k < 3; ++k) {
      const float sign = (r.Next() & 1) ? -1.0f : 1.0f;
      // The rate also serves as the starting angle, so a leaf does not begin untilted.
      tumbleRate[k] = tumble[k] = r.Range(7, 10) * sign;
    }
    for (int k = 0; k < 2; ++k) {
      // A zero here stops the orbit about this axis, yet the sign and the magnitude are still
      // drawn, which keeps the count of draws the same for every leaf.
      const float on = float(r.Next() & 1);
      const float sign = (r.Next() & 1) ? -1.0f : 1.0f;
      orbitRate[k] = orbit[k] = r.Range(3, 7) * on * sign;
    }
  }

  void Step(vellumine::test::RandModel& r, const Params& p, float T, float W, float H) {
    // The absolute difference lets time run backwards, and the cap of 0.2 s limits the jump after
    // a long pause.
    stepTime = std::min(std::fabs(T - last), 0.2f);
    last = T;
    const float D = float(p.leafSize * 0.5);
    // Sway tilts the path sideways: sway 30 with side 0.5 gives 0.3, so the leaf moves 0.3 across
    // for each unit along.
    const float s = float(p.sway * 0.019999999552965164 * side);
    const float vx = p.alongX + p.acrossX * s, vy = p.alongY + p.acrossY * s;
    // Speed 50, factor 0.1 and a frame of 1/30 s give 50 × 0.1 × 50 / 30, about 8.3 pixels.
    const float step = float(p.speed * double(factor) * stepTime * 50.0);
    const float dx = step * vx, dy = step * vy;
    // A leaf wraps only when it moves outwards and is more than half its size beyond that edge.
    // The vertical edges of travel are tested first, one wrap at most happens per step, and it
    // replaces the move. Each wrap draws one number for the other coordinate.
    if (dy > 0 && y > H + D) {
      x = r.Range(0, W);
      y = -D;
    } else if (dy < 0 && y < -D) {
      x = r.Range(0, W);
      y = H + D;
    } else if (dx > 0 && x > W + D) {
      x = -D;
      y = r.Range(0, H);
    } else if (dx < 0 && x < -D) {
      x = W + D;
      y = r.Range(0, H);
    } else {
      x += dx;
      y += dy;
    }
    // With speed 50 and drift 5 the left side grows by 5 per second and must pass 20, so a change
    // is considered after about 4 s. The zero test comes first because drift divides. One number
    // is drawn each time, a second only if the first is odd.
    if (p.drift != 0 && float((double(T) - lastDrift) * p.speed * 0.10000000149011612) > 100.0 / p.drift) {
      lastDrift = T;
      if (r.Next() & 1) side = r.Range(-1, 1);
    }
    for (int k = 0; k < 3; ++k) tumble[k] = float(tumble[k] + double(tumbleRate[k]) * stepTime * p.spin * 0.4000000059604645);
    // The orbit is scaled by sway, not by spin, so sway 0 holds it at its starting angle.
    for (int k = 0; k < 2; ++k) orbit[k] = float(orbit[k] + double(orbitRate[k]) * stepTime * p.sway * 0.4000000059604645);
  }

  // The object's world, its mesh centred at (cx, cy, cz) of bounding radius r.
  D3DXMATRIX World(const Params& p, float r, const float centre[3]) const {
    // D3DX multiplies row vectors, so each factor appended on the right acts after those before
    // it: centre the mesh, scale, tumble about X, Z and Y, push 50 along z, swing about Y and X,
    // then move to the position. Size 40 with radius 7.5 scales by 20 / 7.5, about 2.67.
    const float b = float(p.leafSize * 0.5 / r);
    D3DXMATRIX m, a;
    D3DXMatrixTranslation(&m, -centre[0], -centre[1], -centre[2]);
    D3DXMatrixScaling(&a, b, b, b);
    m = m * a;
    D3DXMatrixRotationX(&a, Rad(tumble[0]));
    m = m * a;
    D3DXMatrixRotationZ(&a, Rad(tumble[2]));
    m = m * a;
    D3DXMatrixRotationY(&a, Rad(tumble[1]));
    m = m * a;
    D3DXMatrixTranslation(&a, 0, 0, 50);
    m = m * a;
    D3DXMatrixRotationY(&a, Rad(orbit[0]));
    m = m * a;
    D3DXMatrixRotationX(&a, Rad(orbit[1]));
    m = m * a;
    D3DXMatrixTranslation(&a, x, y, 0);
    return m * a;
  }
};

struct Picture640x480 : ::testing::Test {
  void SetUp() override {
    PicturePlacement.pictureWidth = 640;
    PicturePlacement.pictureHeight = 480;
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
  }
  void TearDown() override {
    PicturePlacement.pictureWidth = 0;
    PicturePlacement.pictureHeight = 0;
  }

  // Builds the array without a device; the group's bounds are set by hand afterwards.
  std::unique_ptr<DS_3D_in_2D_array> Build(DS_3D_in_2D_array_Constructor& c, float radius) {
    std::unique_ptr<DS_3D_in_2D_array> array(static_cast<DS_3D_in_2D_array*>(c.CreateRenderObject()));
    for (DS_Frame* node : array->group.children) {
      node->bounds[0] = radius;
      node->bounds[1] = 1, node->bounds[2] = 2, node->bounds[3] = 3;
      // Moves the hand-set centre (1, 2, 3) to the origin, as the first factor of the model's
      // World does.
      D3DXMatrixTranslation(&node->local, -1, -2, -3);
    }
    return array;
  }
};

TEST_F(Picture640x480, TravelAndTumbleFollowTheModel) {
  struct Case {
    uint32_t angle, leafSize, speed, sway, drift, spin;
  } cases[] = {
      {270, 40, 50, 30, 5, 100},   // falling, drifting sideways, drift changes
      {0, 20, 200, 0, 0, 50},      // to the right, no sway, no orbit motion
      {90, 60, 120, 100, 50, 0},   // up, no spin
      {135, 10, 300, 10, 1, 300},  // diagonal, fast: many wraps
  };
  for (const Case& c : cases) {
    // The previous case has advanced the generator, while the model starts afresh for each case.
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    DS_3D_in_2D_array_Constructor ctor;
    ctor.count = 5u;
    ctor.params.leafSize = c.leafSize;
    ctor.params.travelSpeed = c.speed;
    ctor.params.sway = c.sway;
    ctor.params.driftRate = c.drift;
    ctor.params.spinSpeed = c.spin;
    ctor.params.travel.SetTravelAngle(c.angle);
    auto array = Build(ctor, 7.5f);
    ASSERT_EQ(array->group.children.size(), 5u);

    const double a = c.angle * 3.1415927410125732 / 180.0;
    Params p{c.leafSize, c.speed, c.sway, c.drift, c.spin, float(std::cos(float(a))), -float(std::sin(float(a))),
             float(std::cos(float(double(c.angle + 90) * 3.1415927410125732 / 180.0))),
             -float(std::sin(float(double(c.angle + 90) * 3.1415927410125732 / 180.0)))};
    const TravelDirection& dir = array->ctor->params.travel;
    EXPECT_NEAR(dir.along[0], p.alongX, 1e-6f);
    EXPECT_NEAR(dir.along[1], p.alongY, 1e-6f);
    EXPECT_NEAR(dir.across[0], p.acrossX, 1e-6f);
    EXPECT_NEAR(dir.across[1], p.acrossY, 1e-6f);
    // The vectors have just been checked to 1e-6; taking over the array's own values removes that
    // last rounding difference, so the positions below can be compared exactly.
    p.alongX = dir.along[0], p.alongY = dir.along[1], p.acrossX = dir.across[0], p.acrossY = dir.across[1];

    vellumine::test::RandModel random;
    std::vector<ModelLeaf> leaves;
    // All leaves are built before any of them steps, because the array also populates itself
    // completely first and both share one run of numbers.
    for (int i = 0; i < 5; ++i) leaves.emplace_back(random, 640, 480);
    int wraps = 0;
    const float centre[3] = {1, 2, 3};
    for (int k = 0; k <= 1800; ++k) {
      const float T = float(double(k) / 30.0);
      array->Update(T);
      for (size_t i = 0; i < 5; ++i) {
        const float before = leaves[i].y + leaves[i].x;
        leaves[i].Step(random, p, T, 640, 480);
        const auto& anim = *static_cast<DS_LeafFallAnim*>(array->group.children[i]->animation);
        ASSERT_EQ(anim.positionMatrix._41, leaves[i].x) << c.angle << " leaf " << i << " step " << k;
        ASSERT_EQ(anim.positionMatrix._42, leaves[i].y) << c.angle << " leaf " << i << " step " << k;
        ASSERT_EQ(anim.sideDrift, leaves[i].side) << c.angle << " leaf " << i << " step " << k;
        ASSERT_EQ(anim.tumbleAngle[1], leaves[i].tumble[1]);
        // A jump of x + y by more than 100 counts as a wrap. Ordinary steps stay below it: the
        // fastest case moves at most 300 × 0.13 × 50 / 30 = 65 pixels, about 92 in x + y on the
        // diagonal.
        wraps += std::fabs(leaves[i].y + leaves[i].x - before) > 100.0f;
      }
    }
    for (size_t i = 0; i < 5; ++i) {
      const D3DXMATRIX expected = leaves[i].World(p, 7.5f, centre);
      for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
          EXPECT_NEAR(array->group.children[i]->world.m[r][col], expected.m[r][col], 1e-3f) << c.angle << " " << i;
    }
    // Without a wrap the comparison would have missed the edge branches.
    EXPECT_GT(wraps, 0) << c.angle;
  }
}

// One step of one object worked by hand. The first update at T = 0.1 gives stepTime 0.1;
// with speedFactor 0.1 and travelSpeed 50, step = 50 × 0.1 × 0.1 × 50 = 25 pixels along
// (vx, vy) = along + across × sway × 0.02 × sideDrift. The 16 draws of the construction are
// the first of the unseeded generator; the 17th is 2995 (odd), the 18th 11942.
TEST_F(Picture640x480, SingleStepsWorkedByHand) {
  struct Case {
    const char* what;
    uint32_t angle, sway, drift, spin, leafSize;
    float side, x0, y0, lastDrift;
    float x, y, sideAfter, tumble0, orbit0;
  } cases[] = {
      // along (1, 0): 25 to the right; tumble 8 + 8 × 0.1 × 100 × 0.4 = 40.
      {"right", 0, 0, 0, 100, 40, 0.5f, 100, 200, 0, 125, 200, 0.5f, 40, 5},
      // along (0, 1): 25 down; spin 0 keeps the tumble.
      {"down", 270, 0, 0, 0, 40, 0.5f, 100, 200, 0, 100, 225, 0.5f, 8, 5},
      // along (0, −1): 25 up.
      {"up", 90, 0, 0, 100, 40, 0.5f, 100, 200, 0, 100, 175, 0.5f, 40, 5},
      // sway 100 × 0.02 × 0.5 = 1 along across (0, −1): (1, −1) × 25; orbit 5 + 5 × 0.1 ×
      // 100 × 0.4 = 25.
      {"drifting", 0, 100, 0, 100, 40, 0.5f, 100, 200, 0, 125, 175, 0.5f, 40, 25},
      // Moving down past H + D = 480 + 20: back at y = −20, x = 2995 × 640 ÷ 32767 =
      // 58.49788, no move in this step.
      {"wraps", 270, 0, 0, 100, 40, 0.5f, 100, 501, 0, 58.49788f, -20, 0.5f, 40, 5},
      // Drift check: (0.1 − (−4.9)) × 50 × 0.1 = 25 > 100 ÷ 5; draw 2995 is odd, so the drift
      // becomes −1 + 11942 ÷ 32767 × 2 = −0.2710959 (after this step's travel).
      {"new drift", 0, 0, 5, 100, 40, 0.5f, 100, 200, -4.9f, 125, 200, -0.2710959f, 40, 5},
      // The same check too early: (0.1 + 3.5) × 5 = 18 is not above 20.
      {"no drift yet", 0, 0, 5, 100, 40, 0.5f, 100, 200, -3.5f, 125, 200, 0.5f, 40, 5},
  };
  for (const Case& c : cases) {
    vellumine::RandomSeed(vellumine::kInitialRandomSeed);
    DS_3D_in_2D_array_Constructor ctor;
    ctor.count = 1u;
    ctor.params.leafSize = c.leafSize;
    ctor.params.travelSpeed = 50u;
    ctor.params.sway = c.sway;
    ctor.params.driftRate = c.drift;
    ctor.params.spinSpeed = c.spin;
    ctor.params.travel.SetTravelAngle(c.angle);
    auto array = Build(ctor, 7.5f);
    auto& anim = *static_cast<DS_LeafFallAnim*>(array->group.children[0]->animation);
    D3DXMatrixTranslation(&anim.positionMatrix, c.x0, c.y0, 0);
    anim.sideDrift = c.side;
    anim.speedFactor = 0.1f;
    anim.lastDriftChange = c.lastDrift;
    anim.tumbleRate[0] = anim.tumbleAngle[0] = 8;
    anim.orbitRate[0] = anim.orbitAngle[0] = 5;
    array->Update(0.1f);
    EXPECT_EQ(anim.stepTime, 0.1f) << c.what;
    EXPECT_NEAR(anim.positionMatrix._41, c.x, 1e-4f) << c.what;
    EXPECT_NEAR(anim.positionMatrix._42, c.y, 1e-4f) << c.what;
    EXPECT_NEAR(anim.sideDrift, c.sideAfter, 1e-6f) << c.what;
    EXPECT_NEAR(anim.tumbleAngle[0], c.tumble0, 1e-4f) << c.what;
    EXPECT_NEAR(anim.orbitAngle[0], c.orbit0, 1e-4f) << c.what;
  }
}

TEST_F(Picture640x480, DrawsSixteenTimesPerObjectAndWrapsAtTheOppositeEdge) {
  DS_3D_in_2D_array_Constructor ctor;
  ctor.count = 4u;
  auto array = Build(ctor, 1.0f);
  // Each object takes sixteen draws, in the order of population.
  vellumine::test::RandModel random;
  for (int i = 0; i < 64; ++i) random.Next();
  // Four objects times sixteen draws is 64, so the next numbers match if the array took exactly
  // that many.
  EXPECT_EQ(vellumine::Rand(), random.Next());

  // An object moving down past H + size/2 comes back at -size/2, and does not move then.
  DS_3D_in_2D_array_Constructor falling;
  falling.count = 1u;
  falling.params.leafSize = 40u;
  falling.params.travel.SetTravelAngle(270);
  auto one = Build(falling, 1.0f);
  auto& anim = *static_cast<DS_LeafFallAnim*>(one->group.children[0]->animation);
  // Half of size 40 is 20, so the limit is 500 and 500.5 lies just past it.
  anim.positionMatrix._42 = 480 + 20.5f;
  one->Update(0.1f);
  EXPECT_EQ(anim.positionMatrix._42, -20.0f);
  EXPECT_GE(anim.positionMatrix._41, 0.0f);
  EXPECT_LE(anim.positionMatrix._41, 640.0f);
  // The first step is at most 0.2 s long, and time running backwards counts too.
  one->Update(5.0f);
  EXPECT_EQ(anim.stepTime, 0.2f);
  one->Update(4.9f);
  EXPECT_NEAR(anim.stepTime, 0.1f, 1e-6f);

  // A zero radius scales the object to nothing instead of dividing by it.
  auto flat = Build(falling, 0.0f);
  flat->Update(0.5f);
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) EXPECT_EQ(flat->group.children[0]->world.m[r][col], 0.0f);
  // A division by the zero radius could spread infinities or NaN into the translation as well.
  EXPECT_TRUE(std::isfinite(flat->group.children[0]->world._41));
}

TEST_F(Picture640x480, StoredFormAndClone) {
  DS_3D_in_2D_array_Constructor ctor;
  EXPECT_EQ(ctor.count.value, 0u);
  EXPECT_EQ(ctor.params.travelSpeed.value, 50u);
  EXPECT_EQ(ctor.params.spinSpeed.value, 100u);
  ctor.name = u"leaves";
  ctor.count = 7u;
  ctor.meshBlob.moduleName = u"common_res.dll";
  ctor.meshBlob.resourceId = 90;
  ctor.params.sway = 12u;
  ctor.params.travel.SetTravelAngle(270);
  std::vector<uint8_t> bytes;
  DS_IOF_W out(bytes);
  ctor.Write(out);
  std::unique_ptr<DS_3D_in_2D_array_Constructor> read =
      vellumine::test::ReadStoredItem<DS_3D_in_2D_array_Constructor>(bytes);
  ASSERT_NE(read, nullptr) << "reads as a leaf array and uses every byte";
  auto& back = *read;
  EXPECT_EQ(back.name, u"leaves");
  EXPECT_EQ(back.count.value, 7u);
  EXPECT_EQ(back.meshBlob.resourceId, 90);
  EXPECT_EQ(back.params.sway.value, 12u);
  EXPECT_EQ(back.params.travel.angle, 270u);
  EXPECT_NEAR(back.params.travel.along[1], 1.0f, 1e-6f);  // travel downwards
  // Across is the direction 90 degrees further on: 270 + 90 = 360, whose cosine is 1.
  EXPECT_NEAR(back.params.travel.across[0], 1.0f, 1e-6f);

  // The render object's clone points back at it and has the whole population.
  back.count = 3u;
  std::unique_ptr<DS_ABObj> object(back.CreateRenderObject());
  auto& array = static_cast<DS_3D_in_2D_array&>(*object);
  EXPECT_EQ(array.ctor->builtArray, &array);
  // The array works on its own copy of the constructor, so the one it was made from stays
  // unlinked.
  EXPECT_EQ(back.builtArray, nullptr);
  EXPECT_EQ(array.group.children.size(), 3u);
  // A later count does not change the array.
  array.ctor->count.Set(9u);
  EXPECT_EQ(array.group.children.size(), 3u);
}

}  // namespace
