// A swarm of butterflies over the placement: a body mesh and two flapping wing meshes per
// butterfly, steered by smoothed heading, climb, bank and speed that move towards targets
// chosen at random every quarter clock second, and back into the placement when one leaves.
#pragma once

#include "objects3d/object_3d.h"

// A value that moves towards its target at its rate.
struct SmoothedValue {
  float current = 0.0f;
  float target = 0.0f;
  float rate = 0.0f;

  // current += dt × rate, stopping at the target.
  void Advance(float dt);
  // A new target; a non-zero rate becomes the new magnitude; the sign points at the target.
  void Aim(float newTarget, float newRate);
};

class DS_ButterflyConstructor : public DS_3D_Obj_Ctrl {
  DS_STORED_CLASS(u"DS_ButterflyConstructor", 2)

 public:
  DS_ButterflyConstructor();
  DS_ButterflyConstructor(const DS_ButterflyConstructor&) = default;

  DS_3D_Obj_Ctrl* Clone() const override { return CloneOf(*this); }
  void BuildParts(std::vector<std::unique_ptr<DS_MeshPart>>& parts) override;
  void AssignInstances(std::vector<std::unique_ptr<DS_OwningFrame>>& roots,
                       std::vector<std::unique_ptr<DS_MeshPart>>& parts) override;
  DS_OwningFrame* NewInstance() override;

  DS_ImageFileLink bodyTexture;
  DS_MeshFile bodyMesh;
  UINTSclaleTo<float> reservedScaleA{50};
  UINTSclaleTo<float> reservedScaleB{50};
  float wingScale = 1.0f;

  // Version 1 has no wing scale.
  template <class V>
  void Layout(V& v, uint32_t version) {
    v.Link("bodyTexture", bodyTexture);
    v.About("bodyTexture", {"picture on each butterfly's body; a path to a picture file works"});
    v.Link("bodyMesh", bodyMesh);
    v.About("bodyMesh", {"mesh of each butterfly's body; a path to an X file or any mesh file Assimp reads works"});
    v.Notifying(&V::UInt, "reservedScaleA", reservedScaleA);
    v.About("reservedScaleA", {"kept as stored; not used when drawing"});
    v.Notifying(&V::UInt, "reservedScaleB", reservedScaleB);
    v.About("reservedScaleB", {"kept as stored; not used when drawing"});
    if (version > 1) {
      v.Float("wingScale", wingScale);
      v.About("wingScale", {"size of each wing, times its normal size"});
    }
    vellumine::BaseLevel<DS_3D_Obj_Ctrl>(v, *this);
  }
};

class AC_ButterflyWing : public DS_AnimationBase {
 public:
  AC_ButterflyWing() { D3DXMatrixIdentity(&wingMatrix); }
  // world := local × wingMatrix, and the wing's facing for culling.
  void Apply(DS_Frame& frame) override;

  D3DXMATRIX wingMatrix;
  bool wingCull = true;
};

class AC_Butterfly : public DS_AnimationBase {
 public:
  // Draws a point in the placement (x, then y) and then the heading.
  explicit AC_Butterfly(DS_ButterflyConstructor* prop);
  AC_Butterfly(const AC_Butterfly&) = delete;
  AC_Butterfly& operator=(const AC_Butterfly&) = delete;

  // One flight step on the clock of prop.
  void Apply(DS_Frame& frame) override;
  void SetSize(uint32_t percent);

  DS_ButterflyConstructor* prop;
  AC_ButterflyWing* wing1;  // owned by the wing nodes
  AC_ButterflyWing* wing2;
  float wingAngle = 0.0f;
  float wingVelocity = 100.0f;
  float wingMax = 55.0f;
  float wingMin = -55.0f;
  D3DXVECTOR3 position{0, 0, 0};
  SmoothedValue climb{50, 50, 250};
  SmoothedValue heading;
  SmoothedValue bank{0, 0, 50};
  SmoothedValue forwardSpeed{50, 50, 350};
  D3DXMATRIX tilt;
  D3DXMATRIX mirror;
  D3DXMATRIX sizeMatrix;
  int state = 0;  // reached: 0 flapping, 1 gliding
  int mode = 0;   // wanted
  float lastDecision = 0.0f;
  ControlSet<AC_Butterfly> controls{this};
};
