/*
 * Builds and animates an analogue clock. BuildParts loads one mesh twice, with the face picture
 * and with the hand picture; NewInstance makes a root frame with two hands as its children, and
 * AssignInstances lists these frames under the matching part. The root's AC_Static listens to the
 * size and the anchor and keeps two matrices ready for Apply, while each AC_ClockArrow takes its
 * angle from CurrentLocalTime.
 */
#include "objects3d/clock.h"

#include <utility>

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_ClockConstructor)
DS_REGISTER_CLASS(DS_ClockConstructor);

namespace {
const char16_t kSharedModule[] = u"common_res.dll";

std::function<bool(ClockTime&)>& LocalTimeSource() {
  static std::function<bool(ClockTime&)> source;
  return source;
}

bool MachineLocalTime(ClockTime& out) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == std::time_t(-1) || !localtime_r(&now, &local)) return false;
  out = {local.tm_hour, local.tm_min, local.tm_sec};
  return true;
}
}  // namespace

bool CurrentLocalTime(ClockTime& out) {
  auto& source = LocalTimeSource();
  // A source that was set decides alone: when it returns false, the machine's clock is not asked.
  return source ? source(out) : MachineLocalTime(out);
}

void SetLocalTimeSource(std::function<bool(ClockTime&)> source) { LocalTimeSource() = std::move(source); }

// Six degrees a minute, with the seconds as a fraction: 15 min 30 s gives 15.5 × 6 = 93.
float MinuteHandAngle(const ClockTime& t) { return float((double(t.seconds) / 60.0 + double(t.minutes)) * 6.0); }

// Thirty degrees an hour, creeping with the minutes: 15:30 gives (3 + 0.5) × 30 = 105. The seconds
// are left out.
float HourHandAngle(const ClockTime& t) { return float((double(t.hours % 12) + double(t.minutes) / 60.0) * 30.0); }

// ---- DS_ClockConstructor ----

DS_ClockConstructor::DS_ClockConstructor() : handTexture(kSharedModule, 72) {
  clockRect.centerX.value = int(PicturePlacement.pictureWidth / 2);
  clockRect.centerY.value = int(PicturePlacement.pictureHeight / 2);
  sizePercent = 400u;
  texture = DS_ImageFileLink(kSharedModule, 71);
  mesh = DS_MeshFile(kSharedModule, 70);
  BindControls();
}

DS_ClockConstructor::DS_ClockConstructor(const DS_ClockConstructor& other)
    : DS_3D_Obj_Ctrl(other), clockRect(other.clockRect), handTexture(other.handTexture) {
  sizePercent = other.sizePercent.value;
}

void DS_ClockConstructor::BindControls() {
  DS_3D_Obj_Ctrl::BindControls();
  controls.Rebind(this);
  BindNotify(texture, controls, &DS_ClockConstructor::OnFaceTextureChanged);
}

void DS_ClockConstructor::OnFaceTextureChanged() {
  // Part 0 is the face. Before BuildParts has run there is nothing to reload, and it will load the
  // new texture itself.
  if (partsRef && !partsRef->empty()) (*partsRef)[0]->Load(mesh, texture);
}

QuadTemplate DS_ClockConstructor::PlacementQuad() const {
  const float l = float(clockRect.left.value), r = float(clockRect.right.value);
  const float t = float(clockRect.top.value), b = float(clockRect.bottom.value);
  return {{{l, b, 1, 0, 1}, {l, t, 1, 0, 0}, {r, b, 1, 1, 1}, {r, t, 1, 1, 0}}};
}

void DS_ClockConstructor::BuildParts(std::vector<std::unique_ptr<DS_MeshPart>>& parts) {
  parts.clear();
  parts.push_back(std::make_unique<DS_MeshPart>());
  parts.push_back(std::make_unique<DS_MeshPart>());
  // The order matters: OnFaceTextureChanged and AssignInstances take index 0 as the face and index
  // 1 as both hands.
  parts[0]->Load(mesh, texture);
  parts[1]->Load(mesh, handTexture);
  parts[0]->translucent = true;
  parts[1]->translucent = true;
  partsRef = &parts;
}

void DS_ClockConstructor::AssignInstances(std::vector<std::unique_ptr<DS_OwningFrame>>& roots,
                                          std::vector<std::unique_ptr<DS_MeshPart>>& parts) {
  if (parts.size() < 2) return;
  parts[0]->instances.clear();
  parts[1]->instances.clear();
  for (auto& root : roots) {
    for (DS_Frame* hand : root->children) parts[1]->instances.push_back(hand);
    parts[0]->instances.push_back(root.get());
  }
}

DS_OwningFrame* DS_ClockConstructor::NewInstance() {
  auto* root = new DS_OwningFrame;
  D3DXMATRIX scale, turn;
  D3DXMatrixScaling(&scale, 0.01f, 0.01f, 0.01f);
  // The quarter turn sends the local z axis to minus y, towards the top of the picture.
  D3DXMatrixRotationX(&turn, 1.5707964f);
  D3DXMatrixMultiply(&root->local, &scale, &turn);
  root->animation = new AC_Static(this);
  struct Hand {
    float length, offset;
    bool hour;
  };
  for (const Hand& hand : {Hand{0.3f, 10.0f, true}, Hand{0.38f, 13.0f, false}}) {
    auto* frame = new DS_Frame;
    D3DXMATRIX move;
    // Scaled before it is moved, so the offset stays 10 or 13 units and is not shrunk by the
    // length.
    D3DXMatrixScaling(&scale, 0.01f, 1.0f, hand.length);
    D3DXMatrixTranslation(&move, 0.0f, 0.0f, hand.offset);
    D3DXMatrixMultiply(&frame->local, &scale, &move);
    frame->animation = new AC_ClockArrow(hand.hour);
    root->children.push_back(frame);
  }
  return root;
}

// ---- AC_Static ----

AC_Static::AC_Static(DS_ClockConstructor* clock) : clock(clock) {
  BindValue(clock->sizePercent, controls, &AC_Static::SetSize);
  BindNotify(clock->clockRect, controls, &AC_Static::OnRectangleChanged);
  const MediaRectangle& r = clock->clockRect;
  D3DXMatrixTranslation(&anchorMatrix, float(r.centerX.value), float(r.centerY.value), 0.0f);
  const float s = float(clock->sizePercent.value);
  D3DXMatrixScaling(&sizeMatrix, s, s, s);
}

void AC_Static::SetSize(uint32_t s) {
  MediaRectangle& r = clock->clockRect;
  // Whole-number half: 401 gives 200, a square 400 wide. The unsigned difference wraps and the
  // cast brings the sign back, so centre 100 with half 200 gives a left edge of -100.
  const uint32_t half = s / 2;
  // Stored with their undo controllers, without telling anyone.
  r.left = int(uint32_t(r.centerX.value) - half);
  r.right = int(half + uint32_t(r.centerX.value));
  r.top = int(uint32_t(r.centerY.value) - half);
  r.bottom = int(half + uint32_t(r.centerY.value));
  const float f = float(s);
  D3DXMatrixScaling(&sizeMatrix, f, f, f);
}

void AC_Static::OnRectangleChanged() {
  MediaRectangle& r = clock->clockRect;
  const uint32_t half = clock->sizePercent.value / 2;
  r.left = int(uint32_t(r.centerX.value) - half);
  r.right = int(half + uint32_t(r.centerX.value));
  r.top = int(uint32_t(r.centerY.value) - half);
  r.bottom = int(half + uint32_t(r.centerY.value));
  D3DXMatrixTranslation(&anchorMatrix, float(r.centerX.value), float(r.centerY.value), 0.0f);
}

void AC_Static::Apply(DS_Frame& n) {
  // Size, then local, then anchor: the move comes last so that it is not scaled. At size 400 the
  // root's 0.01 makes one mesh unit 4 picture pixels.
  D3DXMatrixMultiply(&n.world, &sizeMatrix, &n.local);
  D3DXMatrixMultiply(&n.world, &n.world, &anchorMatrix);
}

// ---- AC_ClockArrow ----

void AC_ClockArrow::Apply(DS_Frame& n) {
  ClockTime now;
  if (CurrentLocalTime(now)) {
    const float angle = isHourHand ? HourHandAngle(now) : MinuteHandAngle(now);
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, DegreesToRadians(angle));
    // local comes first, so the hand, already moved out along z, swings about the origin instead
    // of its own middle.
    D3DXMatrixMultiply(&turned, &n.local, &turn);
  }
  // Without a local time the hand keeps the angle of the previous update.
  n.world = turned;
}
