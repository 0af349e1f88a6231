/*
 * Checks the reference counting, class registries and default values that stored scene items rely
 * on. Ownership is followed through an item that counts its own destructions, and through the
 * count that a second reference to a layer reports.
 */
#include <gtest/gtest.h>

#include "document/layout_json.h"
#include "slideshow/slide_show.h"

namespace {

// Counts destructions, to follow ownership.
struct Tracked : DS_IOF_Item {
  // Shared by all instances and never reset by itself, so a test sets it to 0 before counting.
  static inline int destroyed = 0;
  ~Tracked() override { ++destroyed; }
  void Write(DS_IOF_Virtual&) override {}
  const char16_t* StoredClassName() const override { return u"Tracked"; }
  void ReadBody(DS_IOF_Virtual&, uint32_t) override {}
  void WriteJson(vellumine::JsonOut&) override {}
  void ReadJson(vellumine::JsonIn&) override {}
  void DescribeJson(vellumine::JsonSchemaOut&) override {}
};

TEST(CountedRef, SharesAndDestroysOnce) {
  Tracked::destroyed = 0;
  {
    CountedRef<Tracked> a(new Tracked);
    {
      CountedRef<Tracked> b = a;
      EXPECT_EQ(a.Count(), 2);
      CountedRef<Tracked> c;
      c = b;
      EXPECT_EQ(a.Count(), 3);
      EXPECT_EQ(c.Get(), a.Get());
    }
    EXPECT_EQ(Tracked::destroyed, 0);
    // Moving hands the reference over without adding one, so the count stays 1. When both
    // variables leave the scope, the item is destroyed once.
    CountedRef<Tracked> moved = std::move(a);
    EXPECT_EQ(moved.Count(), 1);
  }
  EXPECT_EQ(Tracked::destroyed, 1);
  CountedRef<Tracked> empty;  // a block that holds no item
  EXPECT_FALSE(empty);
  // The count belongs to the block and not to the item, so it is 1 even though nothing is held.
  EXPECT_EQ(empty.Count(), 1);
}

TEST(Registries, HoldTheRegisteredClassesByName) {
  EXPECT_EQ(SlideRegistry().count(u"DS_SlideContainer"), 1u);
  EXPECT_EQ(LightRegistry().count(u"DS_2D_Light"), 1u);
  EXPECT_EQ(SlideRegistry().count(u"DS_2D_Light"), 0u);  // each family has its own registry
  EXPECT_EQ(SlideRegistry().count(u"ds_slidecontainer"), 0u);  // exact, case-sensitive names
}

TEST(Registries, ReadRegisteredItemConsumesOnlyTheRecordForAnUnknownName) {
  std::vector<uint8_t> bytes;
  DS_IOF_W w(bytes);
  w.WriteString(u"DS_Unknown");
  w.WriteULong(1);
  w.WriteInt(99);
  ResourceBuffer buffer(bytes.data(), bytes.size());
  DS_IOF_R<ResourceBuffer> r(&buffer);
  EXPECT_EQ(ReadRegisteredItem(SlideRegistry(), r), nullptr);
  // The name and version are consumed before the lookup fails. The four bytes of the integer 99
  // stay unread, since no class is there to interpret them.
  EXPECT_EQ(buffer.Remaining(), 4u);
}

TEST(Slides, ReleasingTheLastReferenceReleasesTheLayer) {
  auto* slide = new DS_SlideContainer;
  slide->light = CountedRef<DS_2D_Light>(new DS_2D_Light);
  // A second reference keeps the layer alive after the slide is gone, so its count can be read: 2
  // with the slide's own reference, 1 after the slide is destroyed.
  CountedRef<DS_2D_Light> layer = slide->light;
  {
    CountedRef<DS_SlideContainer> ref(slide);
    EXPECT_EQ(layer.Count(), 2);
  }
  EXPECT_EQ(layer.Count(), 1);
}

TEST(Slides, DefaultsOfTheStoredClasses) {
  DS_SlideContainer slide;
  EXPECT_EQ(slide.fadeInTime.value, 1u);
  EXPECT_EQ(slide.fadeOutTime.value, 1u);
  EXPECT_EQ(slide.showTime.value, 10u);
  EXPECT_EQ(slide.slideOption.value, 0);
  EXPECT_FALSE(slide.light);
  DS_2D_Light light;
  EXPECT_EQ(light.picture.name, u"common_res.dll");
  EXPECT_EQ(light.picture.timeStamp, 5);
}

}  // namespace
