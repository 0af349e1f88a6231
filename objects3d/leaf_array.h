// A 3D-in-2D array: a population of small textured meshes, such as falling leaves, that
// travel across the picture in two dimensions while each tumbles in three. One mesh, one
// texture and one group node whose children are the objects; the layer draws the mesh at
// every child (DrawMeshGroup).
#pragma once

#include <memory>
#include <type_traits>

#include "document/blob.h"
#include "document/layout.h"
#include "objects/geometry.h"
#include "objects3d/group_batch.h"
#include "params/media_param.h"

// Direction of travel in picture space: along = (cos a, −sin a), across = (−sin a, −cos a).
struct TravelDirection {
  void SetTravelAngle(uint32_t degrees);

  uint32_t angle = 0;
  float along[4] = {1, 0, 0, 0};
  float across[4] = {0, -1, 0, 0};
};

namespace vellumine {
class JsonOut;
class JsonIn;
}  // namespace vellumine

// A linked blob with what it holds, for the visitors that import files by kind.
template <class V>
void KindedLinkedBlob(V& v, const char* key, ModuleFileBlob& blob, vellumine::StoredFileKind kind) {
  if constexpr (requires { v.LinkedBlob(key, blob, kind); }) {
    v.LinkedBlob(key, blob, kind);
  } else {
    v.LinkedBlob(key, blob);
  }
}

struct LeafMotionParams {
  LeafMotionParams() { travel.SetTravelAngle(0); }

  MediaParamT<uint32_t> leafSize{0};  // picture pixels across; half of it is the wrap margin
  TravelDirection travel;
  MediaParamT<uint32_t> travelSpeed{50};
  MediaParamT<uint32_t> sway{0};
  MediaParamT<uint32_t> driftRate{0};
  MediaParamT<uint32_t> spinSpeed{100};
};

// The animation time of every array's objects: written by each array's Update before it
// animates its own nodes.
extern float LeafAnimationTime;

// The mesh of an array; its frame's children are the objects.
class DS_MeshGroup : public DS_IndexedMesh<MeshVertex> {
 public:
  ComPtr<IDirect3DTexture9> partTexture;
  bool translucent = false;
  size_t drawCursor = 0;
  // The group's vertices as last drawn in one go, and the buffers that hold them.
  vellumine::MeshGroupBatch batch;
};

// Travel across the picture with a sideways drift, re-entering at the opposite edge.
class DS_SreamAnim : public DS_AnimationBase {
 public:
  // Draws x, y, the drift and the speed factor, in that order.
  explicit DS_SreamAnim(const LeafMotionParams* params);
  void Apply(DS_Frame& node) override;

  D3DXMATRIX positionMatrix;
  float sideDrift = 0.0f;
  float lastDriftChange = 0.0f;
  float speedFactor = 0.0f;
  float lastTime = 0.0f;
  float stepTime = 0.0f;
  const LeafMotionParams* params;
};

// The travel plus three tumble angles about the object's centre and two orbit angles.
class DS_LeafFallAnim : public DS_SreamAnim {
 public:
  explicit DS_LeafFallAnim(const LeafMotionParams* params);
  void Apply(DS_Frame& node) override;

  // Index 0 to 2: tumble about x, y, z in the order the matrix takes them (1, 2, 3).
  float tumbleRate[3] = {};
  float tumbleAngle[3] = {};
  float orbitRate[2] = {};
  float orbitAngle[2] = {};
};

class DS_3D_in_2D_array;

class DS_3D_in_2D_array_Constructor : public DS_ABObj_Constructor {
  DS_STORED_CLASS(u"DS_3D_in_2D_array_Constructor", 1)

 public:
  DS_3D_in_2D_array_Constructor() = default;
  DS_3D_in_2D_array_Constructor(const DS_3D_in_2D_array_Constructor&) = default;

  DS_ABObj* CreateRenderObject() override;

  DS_3D_in_2D_array* builtArray = nullptr;  // not owned
  ModuleFileBlob meshBlob;
  ModuleFileBlob textureBlob;
  MediaParamT<uint32_t> count{0};
  LeafMotionParams params;

  // The name is stored twice: once here, once in the base level's record. The JSON form
  // shows it once, as the base level's "name".
  template <class V>
  void Layout(V& v, uint32_t) {
    if constexpr (!std::is_same_v<V, vellumine::JsonOut> && !std::is_same_v<V, vellumine::JsonIn> &&
                  !std::is_same_v<V, vellumine::JsonSchemaOut>) {
      v.String("name", name);
      v.About("name", {"the object's name, stored a second time; not drawn"});
    }
    v.UInt("count", count.value);
    v.About("count", {"how many objects travel across the picture; a larger count is kept, but only 16384 are "
                      "drawn", "count", 0, 16384});
    KindedLinkedBlob(v, "meshBlob", meshBlob, vellumine::StoredFileKind::Mesh);
    v.About("meshBlob", {"the mesh of every object; a path to an X file or any mesh file Assimp reads works"});
    KindedLinkedBlob(v, "textureBlob", textureBlob, vellumine::StoredFileKind::Picture);
    v.About("textureBlob", {"picture on the mesh; a path to a picture file works"});
    v.UInt("leafSize", params.leafSize.value);
    v.About("leafSize", {"size of each object across (0 shows nothing); half of it is how far an object leaves the "
                         "picture before it comes back at the opposite edge", "picture pixels"});
    v.UInt("travelSpeed", params.travelSpeed.value);
    v.About("travelSpeed", {"how fast the objects travel: each moves about 5 times this many picture pixels per "
                            "second"});
    v.UInt("sway", params.sway.value);
    v.About("sway", {"how far the objects drift sideways (up to value / 50 of their travel) and how fast they swing "
                     "about their path; 0 none"});
    v.UInt("driftRate", params.driftRate.value);
    v.About("driftRate", {"how often an object may pick a new sideways drift: at travelSpeed 50 a chance every "
                          "20 / value seconds, taken half the time; 0 never"});
    v.UInt("spinSpeed", params.spinSpeed.value);
    v.About("spinSpeed", {"how fast the objects tumble; 0 stops the tumbling"});
    v.UInt("travelAngle", params.travel.angle);
    v.About("travelAngle", {"direction of travel, counter-clockwise: 0 to the right, 90 up, 270 down", "degrees"});
    params.travel.SetTravelAngle(params.travel.angle);
    vellumine::BaseLevel<DS_ABObj_Constructor>(v, *this);
  }
};

class DS_3D_in_2D_array : public DS_ABObj {
 public:
  // A document's count beyond this is taken as this many objects.
  static constexpr uint32_t kMaxObjects = 16384;

  // Takes the clone, its texture and mesh, and creates its whole population.
  explicit DS_3D_in_2D_array(DS_3D_in_2D_array_Constructor* clone);
  ~DS_3D_in_2D_array() override;
  DS_3D_in_2D_array(const DS_3D_in_2D_array&) = delete;
  DS_3D_in_2D_array& operator=(const DS_3D_in_2D_array&) = delete;

  void Accept(DS_ABRender& layer) override;
  void DrawPlacementHandles(DS_ABRender&, int) override {}
  void Update(float time) override;
  void RefreshPlacement() override {}

  // Nodes up to n, or the first ones removed down to n.
  void Populate(uint32_t n);

  DS_MeshGroup group;
  std::unique_ptr<DS_3D_in_2D_array_Constructor> ctor;  // the same object as owner
};
