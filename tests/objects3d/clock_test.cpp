#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/common/stored_item.h"
#include "document/archive.h"
#include "objects3d/clock.h"

namespace {

TEST(ClockHands, AnglesOfTheTable) {
  struct Case {
    ClockTime time;
    float hour, minute;
  } cases[] = {
      {{3, 30, 0}, 105.0f, 180.0f},
      {{15, 30, 0}, 105.0f, 180.0f},
      {{12, 59, 30}, 29.5f, 357.0f},
      {{0, 0, 0}, 0.0f, 0.0f},
      {{23, 59, 59}, 359.5f, 359.9f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(HourHandAngle(c.time), c.hour) << c.time.hours << ":" << c.time.minutes;
    EXPECT_FLOAT_EQ(MinuteHandAngle(c.time), c.minute) << c.time.hours << ":" << c.time.minutes;
  }
}

TEST(ClockHands, FollowTheLocalTimeZone) {
  // The machine's clock through TZ: a zone an hour and a half east of UTC shows its hour.
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  ClockTime utc, east;
  setenv("TZ", "UTC0", 1);
  tzset();
  ASSERT_TRUE(CurrentLocalTime(utc));
  setenv("TZ", "XYZ-1:30", 1);
  tzset();
  ASSERT_TRUE(CurrentLocalTime(east));
  if (saved) setenv("TZ", before.c_str(), 1); else unsetenv("TZ");
  tzset();
  const int a = utc.hours * 60 + utc.minutes, b = east.hours * 60 + east.minutes;
  // The two readings may straddle a minute.
  const int diff = ((b - a) % 1440 + 1440) % 1440;
  EXPECT_TRUE(diff == 90 || diff == 91) << diff;
}

struct Picture1000x600 : ::testing::Test {
  void SetUp() override {
    PicturePlacement.pictureWidth = 1000;
    PicturePlacement.pictureHeight = 600;
  }
  void TearDown() override {
    PicturePlacement.pictureWidth = 0;
    PicturePlacement.pictureHeight = 0;
    SetLocalTimeSource(nullptr);
  }
};

TEST_F(Picture1000x600, SquareAroundTheAnchorAndTheFaceScale) {
  DS_ClockConstructor clock;
  EXPECT_EQ(clock.clockRect.centerX.value, 500);
  EXPECT_EQ(clock.clockRect.centerY.value, 300);
  EXPECT_EQ(clock.sizePercent.value, 400u);
  EXPECT_EQ(clock.texture.timeStamp, 71);
  EXPECT_EQ(clock.mesh.timeStamp, 70);
  EXPECT_EQ(clock.handTexture.timeStamp, 72);
  EXPECT_EQ(clock.HandleMode(), 1);
  std::unique_ptr<DS_ABObj> object(clock.CreateRenderObject());
  auto& array = static_cast<DS_3DObjArray&>(*object);
  auto& ctrl = static_cast<DS_ClockConstructor&>(*array.ctrl);
  const MediaRectangle& r = ctrl.clockRect;
  EXPECT_EQ(r.left.value, 300);
  EXPECT_EQ(r.right.value, 700);
  EXPECT_EQ(r.top.value, 100);
  EXPECT_EQ(r.bottom.value, 500);
  EXPECT_EQ(r.left.undo.captured, 300);
  QuadTemplate q = array.ctrl->PlacementQuad();
  EXPECT_EQ(q[0].x, 300.0f);
  EXPECT_EQ(q[0].y, 500.0f);
  EXPECT_EQ(q[3].x, 700.0f);
  EXPECT_EQ(q[3].y, 100.0f);

  // The face: scaled by 4 and placed at the anchor; a point 50 units out along z of the mesh
  // is 200 pixels above the anchor.
  SetLocalTimeSource([](ClockTime& t) {
    t = {12, 59, 30};
    return true;
  });
  array.Update(0.0f);
  DS_Frame& root = *array.instanceRoots[0];
  D3DXVECTOR3 top{0, 0, 50}, out;
  D3DXVec3TransformCoord(&out, &top, &root.world);
  EXPECT_NEAR(out.x, 500.0f, 1e-3f);
  EXPECT_NEAR(out.y, 100.0f, 1e-3f);

  // The minute hand at 357 degrees: its tip (32 units out) a hair left of straight up,
  // 4 × 32 = 128 pixels from the anchor; the hour hand at 29.5 degrees, tip 4 × 25 out.
  ASSERT_EQ(root.children.size(), 2u);
  const D3DXVECTOR3 tip{0, 0, 50};
  D3DXVec3TransformCoord(&out, &tip, &root.children[1]->world);
  const double m = 357.0 * 3.14159265358979 / 180.0, h = 29.5 * 3.14159265358979 / 180.0;
  EXPECT_NEAR(out.x, 500.0 + 128.0 * std::sin(m), 1e-2);
  EXPECT_NEAR(out.y, 300.0 - 128.0 * std::cos(m), 1e-2);
  D3DXVec3TransformCoord(&out, &tip, &root.children[0]->world);
  EXPECT_NEAR(out.x, 500.0 + 100.0 * std::sin(h), 1e-2);
  EXPECT_NEAR(out.y, 300.0 - 100.0 * std::cos(h), 1e-2);

  // Without a local time the hands stay where they were.
  const D3DXMATRIX before = root.children[1]->world;
  SetLocalTimeSource([](ClockTime&) { return false; });
  array.Update(1.0f);
  EXPECT_TRUE(root.children[1]->world == before);

  // An odd size halves down; count 1 → 2 → 1 leaves one face and one pair of hands.
  array.ctrl->sizePercent.Set(401u);
  EXPECT_EQ(r.left.value, 300);
  EXPECT_EQ(r.right.value, 700);
  array.ctrl->count.Set(2u);
  array.ctrl->count.Set(1u);
  EXPECT_EQ(array.parts[0]->instances.size(), 1u);
  EXPECT_EQ(array.parts[1]->instances.size(), 2u);
  EXPECT_TRUE(array.parts[0]->translucent && array.parts[1]->translucent);
}

TEST_F(Picture1000x600, CloneCopiesTheRectangleAndStoredFormReadsBack) {
  DS_ClockConstructor clock;
  clock.clockRect.centerX.value = 40;
  clock.sizePercent = 120u;
  clock.handTexture = DS_ImageFileLink(u"hands.png", 3);
  std::unique_ptr<DS_3D_Obj_Ctrl> copy(clock.Clone());
  auto& c = static_cast<DS_ClockConstructor&>(*copy);
  EXPECT_EQ(c.clockRect.centerX.value, 40);
  EXPECT_EQ(c.sizePercent.value, 120u);
  EXPECT_EQ(c.handTexture.name, u"hands.png");
  EXPECT_EQ(c.partsRef, nullptr);

  std::vector<uint8_t> bytes;
  DS_IOF_W out(bytes);
  clock.Write(out);
  std::unique_ptr<DS_ClockConstructor> read = vellumine::test::ReadStoredItem<DS_ClockConstructor>(bytes);
  ASSERT_NE(read, nullptr) << "reads as a clock and uses every byte";
  auto& back = *read;
  EXPECT_EQ(back.clockRect.centerX.value, 40);
  EXPECT_EQ(back.sizePercent.value, 120u);
  EXPECT_EQ(back.handTexture.timeStamp, 3);
}

}  // namespace
