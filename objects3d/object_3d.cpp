/*
 * Builds the render side of a 3D object and keeps its number of instances in step with a count
 * parameter. The render object owns a clone of its constructor object, which fills the mesh parts
 * and supplies new instance trees. The parts hold bare pointers into those trees, so their lists
 * have to be emptied before roots are deleted.
 */
#include "objects3d/object_3d.h"

#include <algorithm>

#include "document/current.h"
#include "document/doc_res_manager.h"

float DegreesToRadians(double degrees) { return float(degrees * 2.0 * 3.1415927410125732 / 360.0); }

DS_OwningFrame::~DS_OwningFrame() {
  for (DS_Frame* child : children) delete child;
}

void DS_MeshPart::Load(const DS_MeshFile& meshLink, const DS_ImageFileLink& image) {
  // Emptied first, so that a reload without a current manager leaves nothing of the former mesh to
  // draw.
  partTexture.Reset();
  vertexBuffer.Reset();
  indexBuffer.Reset();
  vertexCount = 0;
  indexedPrimitiveCount = 0;
  primitiveType = D3DPT_TRIANGLELIST;
  DS_DocResManager* manager = CurrentDocResManager;
  if (!manager) return;
  ImageEntry& picture = manager->GetImage(image);
  if (!picture.frames.empty()) partTexture = picture.frames.front();
  MeshEntry& record = manager->GetMesh(meshLink, kMeshVertexBytes);
  vertexBuffer = record.vertexBuffer;
  indexBuffer = record.indexBuffer;
  vertexCount = int(record.vertexCount);
  // A triangle list draws one primitive per face.
  indexedPrimitiveCount = int(record.faceCount);
  bounds[0] = record.radius;
  bounds[1] = record.center.x;
  bounds[2] = record.center.y;
  bounds[3] = record.center.z;
}

// ---- DS_3D_Obj_Ctrl ----

DS_3D_Obj_Ctrl::DS_3D_Obj_Ctrl() { speed = 50u; }

DS_ABObj* DS_3D_Obj_Ctrl::CreateRenderObject() { return new DS_3DObjArray(Clone()); }

// ---- DS_3DObjArray ----

DS_3DObjArray::DS_3DObjArray(DS_3D_Obj_Ctrl* clone) : ctrl(clone) {
  owner = clone;
  ctrl->BuildParts(parts);
  controls.Rebind(this);
  // Binding calls SetCount at once, so the parts must be built and the set bound to this object by
  // now; later changes of the count arrive the same way.
  BindValue(ctrl->count, controls, &DS_3DObjArray::SetCount);
}

DS_3DObjArray::~DS_3DObjArray() {
  // The count binding and the instances (whose animations watch the clone) go before it.
  controls.Rebind(nullptr);
  for (auto& part : parts) part->instances.clear();
  instanceRoots.clear();
  parts.clear();
  ctrl.reset();
}

void DS_3DObjArray::SetCount(uint32_t n) {
  if (n > kMaxInstances) n = kMaxInstances;
  while (instanceRoots.size() < n) instanceRoots.emplace_back(ctrl->NewInstance());
  if (instanceRoots.size() > n) {
    // The parts still point at the nodes that go: they are reassigned below.
    for (auto& part : parts) part->instances.clear();
    // Roots are stored oldest first: with 5 roots and a count of 2, the first 3 are erased.
    instanceRoots.erase(instanceRoots.begin(), instanceRoots.begin() + std::ptrdiff_t(instanceRoots.size() - n));
  }
  ctrl->AssignInstances(instanceRoots, parts);
}

// The layer draws the parts in order.
void DS_3DObjArray::Accept(DS_ABRender& layer) { layer.DrawMeshInstances(*this); }

void DS_3DObjArray::DrawPlacementHandles(DS_ABRender& layer, int argument) {
  ColourQuad3D quad;
  quad.BuildColourQuad3D(0x88000000u, ctrl->PlacementQuad());
  layer.DrawHandles(quad, ctrl->HandleMode(), argument);
}

void DS_3DObjArray::Update(float time) {
  ctrl->UpdateClock(time);
  for (auto& root : instanceRoots) root->UpdateTransform(nullptr);
}
