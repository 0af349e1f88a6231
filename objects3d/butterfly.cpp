/*
 * Flies butterflies made of a body frame with two wing frames. NewInstance links the frames to
 * their animations; on each update AC_Butterfly::Apply poses the body, writes the wing matrices
 * that AC_ButterflyWing::Apply picks up, moves the position and then picks the next targets.
 * Heading, bank, climb and forward speed are smoothed values: Aim sets a target, Advance closes in
 * on it.
 */
#include "objects3d/butterfly.h"

#include <cmath>

#include "document/layout_json.h"
#include "objects/random.h"

DS_DEFINE_STORED_CLASS(DS_ButterflyConstructor)
DS_REGISTER_CLASS(DS_ButterflyConstructor);

namespace {
const char16_t kSharedModule[] = u"common_res.dll";

D3DXMATRIX& Prepend(D3DXMATRIX& world, const D3DXMATRIX& a) {
  D3DXMatrixMultiply(&world, &a, &world);
  return world;
}
}  // namespace

// ---- SmoothedValue ----

void SmoothedValue::Advance(float dt) {
  if (current == target) return;
  current = current + dt * rate;
  // Landing exactly on the target is what lets other code test current == target. From 20 towards
  // 25, a move of 10 stops at 25.
  if ((rate > 0.0f && target < current) || (rate < 0.0f && target > current)) current = target;
}

void SmoothedValue::Aim(float newTarget, float newRate) {
  // A rate of 0 keeps the earlier speed; the sign is then chosen to lead towards the target, as
  // Advance requires.
  if (newRate != 0.0f) rate = std::fabs(newRate);
  target = newTarget;
  rate = newTarget > current ? std::fabs(rate) : -std::fabs(rate);
}

// ---- DS_ButterflyConstructor ----

DS_ButterflyConstructor::DS_ButterflyConstructor()
    : bodyTexture(kSharedModule, 6), bodyMesh(kSharedModule, 68) {
  sizePercent = 100u;
  mesh = DS_MeshFile(kSharedModule, 69);
  reservedFlag = true;
  BindControls();
}

void DS_ButterflyConstructor::BuildParts(std::vector<std::unique_ptr<DS_MeshPart>>& parts) {
  parts.clear();
  parts.push_back(std::make_unique<DS_MeshPart>());
  parts.push_back(std::make_unique<DS_MeshPart>());
  parts[0]->Load(bodyMesh, bodyTexture);
  parts[1]->Load(mesh, texture);
  parts[1]->translucent = true;
}

void DS_ButterflyConstructor::AssignInstances(std::vector<std::unique_ptr<DS_OwningFrame>>& roots,
                                              std::vector<std::unique_ptr<DS_MeshPart>>& parts) {
  if (parts.size() < 2) return;
  // Cleared first so that a repeated call does not list frames twice. Part 0 is the body and part
  // 1 the wings, as BuildParts orders them; 3 roots give 3 bodies and 6 wings.
  parts[0]->instances.clear();
  parts[1]->instances.clear();
  for (auto& root : roots) {
    for (DS_Frame* wing : root->children) parts[1]->instances.push_back(wing);
    parts[0]->instances.push_back(root.get());
  }
}

DS_OwningFrame* DS_ButterflyConstructor::NewInstance() {
  auto* root = new DS_OwningFrame;
  auto* flight = new AC_Butterfly(this);
  root->animation = flight;
  D3DXMATRIX scale, turn;
  D3DXMatrixScaling(&scale, 0.5f, 0.5f, 0.5f);
  // A quarter turn brings the model's z axis onto x, the direction of flight at heading 0.
  D3DXMatrixRotationY(&turn, 1.5707964f);
  D3DXMatrixMultiply(&root->local, &scale, &turn);
  for (AC_ButterflyWing* animation : {flight->wing1, flight->wing2}) {
    auto* wing = new DS_Frame;
    D3DXMatrixScaling(&wing->local, wingScale, wingScale, wingScale);
    wing->animation = animation;
    root->children.push_back(wing);
  }
  return root;
}

// ---- Animations ----

void AC_ButterflyWing::Apply(DS_Frame& frame) {
  D3DXMatrixMultiply(&frame.world, &frame.local, &wingMatrix);
  frame.cullCounterClockwise = wingCull;
}

AC_Butterfly::AC_Butterfly(DS_ButterflyConstructor* prop)
    : prop(prop), wing1(new AC_ButterflyWing), wing2(new AC_ButterflyWing) {
  const float x = RandomRange(prop->PixelLeft(), prop->PixelRight());
  const float y = RandomRange(prop->PixelTop(), prop->PixelBottom());
  position = {x, y, 0.0f};
  const float h = float(double(vellumine::Rand()) / 32767.0 * 360.0);
  heading = {h, h, 350.0f};
  D3DXMatrixRotationX(&tilt, DegreesToRadians(10.0));
  D3DXMatrixScaling(&mirror, -1.0f, 1.0f, 1.0f);
  // Binding calls SetSize at once, which fills sizeMatrix before the first Apply.
  BindValue(prop->sizePercent, controls, &AC_Butterfly::SetSize);
}

void AC_Butterfly::SetSize(uint32_t percent) {
  const float s = float(percent) / 100.0f;
  D3DXMatrixScaling(&sizeMatrix, s, s, s);
}

void AC_Butterfly::Apply(DS_Frame& n) {
  const float step = prop->step;
  D3DXMATRIX& world = n.world;
  D3DXMATRIX m;
  world = n.local;
  D3DXMatrixRotationY(&m, DegreesToRadians(heading.current));
  Prepend(world, m);

  const float d = heading.current - heading.target;
  // A turn of more than 5 degrees leans the body to its side. When the bank arrives it is aimed
  // back at 0 below, so in a long turn it hovers near 25 and afterwards levels out.
  if (d < -5.0f) {
    bank.Aim(25.0f, 0.0f);
  } else if (d > 5.0f) {
    bank.Aim(-25.0f, 0.0f);
  }
  if (forwardSpeed.current < 100.0f) {
    // The slower the flight, the steeper the pitch: speed 40 gives 9 degrees, speed 0 gives 15.
    D3DXMatrixRotationX(&m, DegreesToRadians((1.0f - forwardSpeed.current / 100.0f) * 15.0f));
    Prepend(world, m);
  }
  Prepend(world, tilt);
  D3DXMatrixRotationZ(&m, DegreesToRadians(bank.current));
  Prepend(world, m);
  if (bank.current == bank.target) bank.Aim(0.0f, 0.0f);

  // The wing beat, and the body bobbing with it.
  wingAngle = wingAngle + step * 7.0f * wingVelocity;
  if (wingAngle > wingMax) wingVelocity = -160.0f;
  if (wingAngle < wingMin) wingVelocity = 100.0f;
  D3DXMatrixTranslation(&m, 0.0f, wingAngle * -3.0f / 45.0f, 0.0f);
  Prepend(world, m);
  D3DXMatrixRotationZ(&wing1->wingMatrix, DegreesToRadians(wingAngle));
  // The mirror reverses the winding of the second wing, so the two cull flags below are opposites.
  D3DXMatrixMultiply(&wing2->wingMatrix, &wing1->wingMatrix, &mirror);
  wing1->wingCull = wingAngle > 0.0f;
  wing2->wingCull = wingAngle < 0.0f;

  // Forward along the heading; the butterfly stays in the picture's plane.
  D3DXMATRIX turn;
  D3DXMatrixRotationY(&turn, DegreesToRadians(heading.current));
  const D3DXVECTOR3 ahead{forwardSpeed.current, 0.0f, 0.0f};
  D3DXVECTOR3 v;
  D3DXVec3TransformCoord(&v, &ahead, &turn);
  position.x += step * v.x;
  // Picture y grows downwards, so a positive climb sinks and a negative one rises.
  position.y += step * climb.current;
  position.z += step * v.z;
  position.z = 0.0f;
  D3DXMatrixTranslation(&m, position.x, position.y, position.z);
  // Multiplied on the right, unlike the prepended steps, so the position stays in picture pixels,
  // untouched by scale and turns.
  D3DXMatrixMultiply(&world, &world, &m);

  climb.Advance(step);
  bank.Advance(step);
  heading.Advance(step);
  forwardSpeed.Advance(step);

  // Back into the placement.
  if (prop->PixelTop() > position.y) {
    mode = 1;
    climb.Aim(100.0f, 0.0f);
  } else if (prop->PixelBottom() < position.y) {
    mode = 0;
    climb.Aim(-190.0f, 0.0f);
  }
  if (prop->PixelLeft() > position.x) {
    // Heading 0 flies right and -180 left. The position is not clamped; the butterfly flies back
    // over several updates.
    heading.Aim(0.0f, 350.0f);
    forwardSpeed.Aim(300.0f, 0.0f);
  } else if (prop->PixelRight() < position.x) {
    heading.Aim(-180.0f, 350.0f);
    forwardSpeed.Aim(300.0f, 0.0f);
  }

  const float clock = prop->clock;
  // mode is what is wanted, state what the wings have reached. A new choice waits until they agree
  // and 0.25 of clock time has passed.
  if (state == mode && clock - lastDecision > 0.25f) {
    switch (vellumine::Rand() % 5) {
      case 0:
        mode = 0;
        climb.Aim(RandomRange(-190.0f, 0.0f), 0.0f);
        break;
      case 1:
        mode = 1;
        climb.Aim(RandomRange(100.0f, 150.0f), 0.0f);
        break;
      case 2:
        mode = 0;
        forwardSpeed.Aim(RandomRange(-25.0f, 300.0f), 0.0f);
        break;
      default:
        // Two draws in five land here. A turn starts only in state 0 with the last turn finished,
        // and goes roughly left (155 to 205) or right (-25 to 25).
        if (state == 0 && heading.current == heading.target) {
          const int r2 = vellumine::Rand();
          const float rate = RandomRange(50.0f, 350.0f);
          if (r2 % 2 == 0) {
            heading.Aim(RandomRange(155.0f, 205.0f), rate);
          } else {
            heading.Aim(RandomRange(-25.0f, 25.0f), rate);
          }
        }
        break;
    }
    lastDecision = clock;
  } else if (mode == 1) {
    wingMax = 0.0f;
    // The glide begins only once the wings are low enough: with wingMin -45, below -22.5. The beat
    // then slows to a hundredth, -160 becoming -1.6.
    if (wingAngle < 0.5f * wingMin) {
      state = 1;
      wingVelocity = -std::fabs(wingVelocity) / 100.0f;
    }
  } else if (mode == 0) {
    state = 0;
    // Gives back the upper half of the stroke that mode 1 cut off at 0.
    wingMax = -wingMin;
    wingVelocity = forwardSpeed.current > 20.0f ? RandomRange(-160.0f, forwardSpeed.current / 3.0f - 50.0f) : 160.0f;
  }

  // Prepended last, so it acts on the vertices first and resizes the butterfly without moving it.
  Prepend(world, sizeMatrix);
}
