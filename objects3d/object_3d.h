// 3D objects on a slide: a constructor (DS_3D_Obj_Ctrl) says how many instances, at what
// size, with which texture and mesh; its render object (DS_3DObjArray) owns the instance
// trees and the mesh parts and has the layer draw every part at every instance node.
// Concrete classes (butterflies, the clock) build their parts and their instance trees.
#pragma once

#include <memory>
#include <vector>

#include "document/file_link.h"
#include "document/layout.h"
#include "objects/geometry.h"
#include "objects/sprite_prop.h"
#include "params/controllers.h"

// Degrees to radians with the single-precision pi, in double, rounded to float.
float DegreesToRadians(double degrees);

// A node that owns its children: an instance's root.
class DS_OwningFrame : public DS_Frame {
 public:
  ~DS_OwningFrame();
};

// One textured mesh of a 3D object, drawn at every node of `instances`.
class DS_MeshPart : public DS_IndexedMesh<MeshVertex> {
 public:
  // Takes the mesh record and the image's first frame from the document's resource manager;
  // whatever it cannot provide stays empty and draws nothing.
  void Load(const DS_MeshFile& mesh, const DS_ImageFileLink& image);

  ComPtr<IDirect3DTexture9> partTexture;
  bool translucent = false;
  std::vector<DS_Frame*> instances;  // not owned
};

class DS_3DObjArray;

class DS_3D_Obj_Ctrl : public DS_ViewObjCtrl {
  DS_CLASS_LEVEL(u"DS_3D_Obj_Ctrl", 1)

 public:
  DS_3D_Obj_Ctrl();
  DS_3D_Obj_Ctrl(const DS_3D_Obj_Ctrl&) = default;

  DS_ABObj* CreateRenderObject() override;

  virtual void BuildParts(std::vector<std::unique_ptr<DS_MeshPart>>& parts) = 0;
  virtual void AssignInstances(std::vector<std::unique_ptr<DS_OwningFrame>>&,
                               std::vector<std::unique_ptr<DS_MeshPart>>&) {}
  virtual DS_OwningFrame* NewInstance() = 0;
  virtual int HandleMode() { return 0; }
  virtual DS_3D_Obj_Ctrl* Clone() const = 0;

  MediaParamT<uint32_t> count{1};
  MediaParamT<uint32_t> sizePercent{50};
  DS_ImageFileLink texture;
  DS_MeshFile mesh;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.UInt("count", count.value);
    v.About("count", {"how many copies of the object are drawn; a larger count is kept, but only 16384 are drawn",
                      "count", 0, 16384});
    v.UInt("sizePercent", sizePercent.value);
    v.About("sizePercent", {"size of each copy: 100 its normal size, 200 twice as large", "percent"});
    v.Link("texture", texture);
    v.About("texture", {"picture on the main mesh (a butterfly's wings, a clock's face); a path to a picture file "
                        "works"});
    v.Link("mesh", mesh);
    v.About("mesh", {"the main mesh (a butterfly's wings, a clock's face and hands); a path to an X file or any "
                     "mesh file Assimp reads works"});
    vellumine::BaseLevel<DS_ViewObjCtrl>(v, *this);
  }
};

class DS_3DObjArray : public DS_ABObj {
 public:
  // A document's count beyond this is taken as this many instances.
  static constexpr uint32_t kMaxInstances = 16384;

  // Takes ownership of the clone, builds its parts and the instances for its count.
  explicit DS_3DObjArray(DS_3D_Obj_Ctrl* clone);
  ~DS_3DObjArray() override;
  DS_3DObjArray(const DS_3DObjArray&) = delete;
  DS_3DObjArray& operator=(const DS_3DObjArray&) = delete;

  void Accept(DS_ABRender& layer) override;
  void DrawPlacementHandles(DS_ABRender& layer, int argument) override;
  void Update(float time) override;
  void RefreshPlacement() override {}
  bool HitTest(POINT point) override { return ctrl->HitTest(float(point.x), float(point.y)); }

  // The count rule: new instances are appended, the oldest go first.
  void SetCount(uint32_t n);

  std::unique_ptr<DS_3D_Obj_Ctrl> ctrl;  // the same object as owner
  std::vector<std::unique_ptr<DS_MeshPart>> parts;
  std::vector<std::unique_ptr<DS_OwningFrame>> instanceRoots;  // oldest first
  ControlSet<DS_3DObjArray> controls;
};
