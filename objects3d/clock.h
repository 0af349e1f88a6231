// An analogue clock on the slide picture: a face and two hands over one mesh, the face
// scaled by the size and placed on its anchor point, the hands following the local time.
#pragma once

#include <ctime>
#include <functional>

#include "objects3d/object_3d.h"

// The local time the hands show. The player reads the machine's clock and time zone;
// --render sets a start time that then runs with its fixed clock.
struct ClockTime {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
};
// The current local time; false when it cannot be determined.
bool CurrentLocalTime(ClockTime& out);
// Replaces the source of CurrentLocalTime (an empty function restores the machine's clock).
void SetLocalTimeSource(std::function<bool(ClockTime&)> source);

// The hands' angles in degrees, clockwise from twelve.
float MinuteHandAngle(const ClockTime& t);
float HourHandAngle(const ClockTime& t);

class DS_ClockConstructor : public DS_3D_Obj_Ctrl {
  DS_STORED_CLASS(u"DS_ClockConstructor", 1)

 public:
  // The anchor starts at the middle of the current picture.
  DS_ClockConstructor();
  // A copy forgets the parts of the render object it was built for.
  DS_ClockConstructor(const DS_ClockConstructor& other);

  DS_3D_Obj_Ctrl* Clone() const override { return CloneOf(*this); }
  void BindControls() override;
  QuadTemplate PlacementQuad() const override;
  bool HitTest(float x, float y) override { return clockRect.Contains(x, y); }
  void BuildParts(std::vector<std::unique_ptr<DS_MeshPart>>& parts) override;
  void AssignInstances(std::vector<std::unique_ptr<DS_OwningFrame>>& roots,
                       std::vector<std::unique_ptr<DS_MeshPart>>& parts) override;
  DS_OwningFrame* NewInstance() override;
  int HandleMode() override { return 1; }

  MediaRectangle clockRect;
  DS_ImageFileLink handTexture;
  std::vector<std::unique_ptr<DS_MeshPart>>* partsRef = nullptr;
  ControlSet<DS_ClockConstructor> controls;

  template <class V>
  void Layout(V& v, uint32_t) {
    clockRect.Layout(v, {"clockLeft", "clockRight", "clockTop", "clockBottom", "anchorX", "anchorY"},
                     {{"left edge of the clock's square; worked out from the anchor and sizePercent", "picture pixels"},
                      {"right edge of the clock's square; worked out from the anchor and sizePercent",
                       "picture pixels"},
                      {"top edge of the clock's square; worked out from the anchor and sizePercent", "picture pixels"},
                      {"bottom edge of the clock's square; worked out from the anchor and sizePercent",
                       "picture pixels"},
                      {"x of the clock's centre", "picture pixels"},
                      {"y of the clock's centre", "picture pixels"}});
    v.Link("handTexture", handTexture);
    v.About("handTexture", {"picture on the clock's hands; a path to a picture file works"});
    vellumine::BaseLevel<DS_3D_Obj_Ctrl>(v, *this);
  }

 private:
  void OnFaceTextureChanged();
};

// The clock's root: fixed size and position.
class AC_Static : public DS_AnimationBase {
 public:
  explicit AC_Static(DS_ClockConstructor* clock);
  AC_Static(const AC_Static&) = delete;
  AC_Static& operator=(const AC_Static&) = delete;
  ~AC_Static() override { controls.Rebind(nullptr); }

  void Apply(DS_Frame& frame) override;
  // The square of side s around the anchor; the face scaled by s.
  void SetSize(uint32_t s);
  void OnRectangleChanged();

  DS_ClockConstructor* clock;
  ControlSet<AC_Static> controls{this};
  D3DXMATRIX sizeMatrix;
  D3DXMATRIX anchorMatrix;
};

class AC_ClockArrow : public DS_AnimationBase {
 public:
  explicit AC_ClockArrow(bool isHourHand) : isHourHand(isHourHand) { D3DXMatrixIdentity(&turned); }
  // world := local × rotation by the hand's angle; unchanged when there is no local time.
  void Apply(DS_Frame& frame) override;

  bool isHourHand;
  D3DXMATRIX turned;  // local × rotation of the last update that had a local time
};
