/*
 * Moves a population of small meshes across the picture. CreateRenderObject copies the constructor
 * object; the render object loads mesh and texture from that copy, and Populate gives each node
 * its own DS_LeafFallAnim. Update stores the time in LeafAnimationTime before it updates the
 * nodes, because each animation works out its own step from it. The base Apply moves the object in
 * two dimensions, then the derived one adds size, tumbling and orbit and writes the node's world
 * matrix.
 */
#include "objects3d/leaf_array.h"

#include <cmath>
#include <limits>

#include "document/current.h"
#include "document/layout_json.h"
#include "document/mesh_build.h"
#include "objects/random.h"
#include "objects3d/object_3d.h"

DS_DEFINE_STORED_CLASS(DS_3D_in_2D_array_Constructor)
DS_REGISTER_CLASS(DS_3D_in_2D_array_Constructor);

float LeafAnimationTime = 0.0f;

namespace {
// The single-precision values of 0.02, 0.1 and 0.4, used in double products.
constexpr double kSway = 0.019999999552965164;
constexpr double kDrift = 0.10000000149011612;
constexpr double kSpin = 0.4000000059604645;
constexpr double kPi = 3.1415927410125732;

float PictureW() { return float(PicturePlacement.pictureWidth); }
float PictureH() { return float(PicturePlacement.pictureHeight); }
}  // namespace

void TravelDirection::SetTravelAngle(uint32_t degrees) {
  angle = degrees;
  const D3DXVECTOR3 unit{1.0f, 0.0f, 0.0f};
  D3DXMATRIX turn;
  D3DXVECTOR3 v;
  D3DXMatrixRotationZ(&turn, float(double(degrees) * kPi / 180.0));
  D3DXVec3TransformCoord(&v, &unit, &turn);
  along[0] = v.x;
  // Picture y grows downwards, so y is negated: 90 degrees gives about (0, -1), towards the top.
  along[1] = -v.y;
  D3DXMatrixRotationZ(&turn, float((double(degrees) + 90.0) * kPi / 180.0));
  D3DXVec3TransformCoord(&v, &unit, &turn);
  across[0] = v.x;
  across[1] = -v.y;
}

// ---- Animations ----

DS_SreamAnim::DS_SreamAnim(const LeafMotionParams* p) : params(p) {
  time = 0.0f;
  const float x = RandomRange(0.0f, PictureW());
  const float y = RandomRange(0.0f, PictureH());
  sideDrift = RandomRange(-1.0f, 1.0f);
  D3DXMatrixTranslation(&positionMatrix, x, y, 0.0f);
  speedFactor = RandomRange(0.07f, 0.13f);
}

void DS_SreamAnim::Apply(DS_Frame&) {
  const LeafMotionParams& p = *params;
  const float T = LeafAnimationTime;
  // Time running backwards still gives a forward step, and the cap below makes a jump of 3 seconds
  // count as 0.2.
  stepTime = std::fabs(T - lastTime);
  lastTime = T;
  if (stepTime > 0.2f) stepTime = 0.2f;
  const float margin = float(double(p.leafSize.value) * 0.5);
  // Sway 50 with a drift of 1 gives 1, as much sideways as forward.
  const float s = float(double(p.sway.value) * kSway * double(sideDrift));
  const TravelDirection& dir = p.travel;
  const float vx = dir.along[0] + dir.across[0] * s;
  const float vy = dir.along[1] + dir.across[1] * s;
  // Speed 50, factor 0.1 and a step of 0.02 s give 50 × 0.1 × 0.02 × 50 = 5 pixels.
  const float step = float(double(p.travelSpeed.value) * double(speedFactor) * double(stepTime) * 50.0);
  const float dx = step * vx;
  const float dy = step * vy;

  const float W = PictureW(), H = PictureH();
  // Row 4 of the matrix is the position, changed in place through these references. The direction
  // is tested with each edge, so an object outside but heading in travels on. With height 1080 and
  // size 40, one moving down past 1100 restarts at y = -20.
  float& x = positionMatrix._41;
  float& y = positionMatrix._42;
  // Out at one edge, back in at the opposite one, half a size outside the picture.
  if (dy > 0.0f && y > H + margin) {
    x = RandomRange(0.0f, W);
    y = -margin;
  } else if (dy < 0.0f && y < -margin) {
    x = RandomRange(0.0f, W);
    y = H + margin;
  } else if (dx > 0.0f && x > W + margin) {
    x = -margin;
    y = RandomRange(0.0f, H);
  } else if (dx < 0.0f && x < -margin) {
    x = W + margin;
    y = RandomRange(0.0f, H);
  } else {
    x = x + dx;
    y = y + dy;
  }

  const float elapsed = float((double(T) - double(lastDriftChange)) * double(p.travelSpeed.value) * kDrift);
  // At speed 50, elapsed grows by 5 a second; rate 10 gives a bound of 10, so 2 seconds. Rate 0
  // gives infinity, which is never exceeded.
  const double bound = p.driftRate.value == 0 ? std::numeric_limits<double>::infinity() : 100.0 / p.driftRate.value;
  if (elapsed > bound) {
    // Restarted before the coin toss, so a toss that keeps the old drift also waits a full
    // interval.
    lastDriftChange = T;
    if (vellumine::Rand() & 1) sideDrift = RandomRange(-1.0f, 1.0f);
  }
}

DS_LeafFallAnim::DS_LeafFallAnim(const LeafMotionParams* p) : DS_SreamAnim(p) {
  for (int k = 0; k < 3; ++k) {
    const float sign = (vellumine::Rand() & 1) ? -1.0f : 1.0f;
    const float m = RandomRange(7.0f, 10.0f);
    tumbleRate[k] = tumbleAngle[k] = m * sign;
  }
  for (int k = 0; k < 2; ++k) {
    // Half the time an orbit's rate and angle are zero. Sign and size are drawn all the same, so
    // each object makes the same number of draws here.
    const float on = (vellumine::Rand() & 1) ? 1.0f : 0.0f;
    const float sign = (vellumine::Rand() & 1) ? -1.0f : 1.0f;
    const float m = RandomRange(3.0f, 7.0f);
    orbitRate[k] = orbitAngle[k] = m * on * sign;
  }
}

void DS_LeafFallAnim::Apply(DS_Frame& node) {
  // Runs first, because it sets stepTime and positionMatrix for this step.
  DS_SreamAnim::Apply(node);
  const LeafMotionParams& p = *params;
  // A mesh without extent is scaled to nothing rather than divided by zero.
  const double r = node.bounds[0];
  // bounds[0] is the radius: size 40 and radius 2 give 10, a mesh 40 across.
  const float b = (r > 0.0 && std::isfinite(r)) ? float(double(p.leafSize.value) * 0.5 / r) : 0.0f;
  for (int k = 0; k < 3; ++k)
    tumbleAngle[k] = float(double(tumbleAngle[k]) +
                           double(tumbleRate[k]) * double(stepTime) * double(p.spinSpeed.value) * kSpin);
  for (int k = 0; k < 2; ++k)
    orbitAngle[k] =
        float(double(orbitAngle[k]) + double(orbitRate[k]) * double(stepTime) * double(p.sway.value) * kSpin);

  D3DXMATRIX m, a;
  D3DXMatrixScaling(&m, b, b, b);
  D3DXMatrixRotationX(&a, DegreesToRadians(tumbleAngle[0]));
  D3DXMatrixMultiply(&m, &m, &a);
  D3DXMatrixRotationZ(&a, DegreesToRadians(tumbleAngle[2]));
  D3DXMatrixMultiply(&m, &m, &a);
  D3DXMatrixRotationY(&a, DegreesToRadians(tumbleAngle[1]));
  D3DXMatrixMultiply(&m, &m, &a);
  // The turns above tumble the mesh about its own centre; moved 50 away, it then circles its
  // position instead. An orbit angle of 30 degrees about y shifts it 25 pixels sideways.
  D3DXMatrixTranslation(&a, 0.0f, 0.0f, 50.0f);
  D3DXMatrixMultiply(&m, &m, &a);
  D3DXMatrixRotationY(&a, DegreesToRadians(orbitAngle[0]));
  D3DXMatrixMultiply(&m, &m, &a);
  D3DXMatrixRotationX(&a, DegreesToRadians(orbitAngle[1]));
  D3DXMatrixMultiply(&m, &m, &a);
  D3DXMatrixMultiply(&m, &m, &positionMatrix);
  D3DXMatrixMultiply(&node.world, &node.local, &m);
}

// ---- Constructor and render object ----

DS_ABObj* DS_3D_in_2D_array_Constructor::CreateRenderObject() {
  return new DS_3D_in_2D_array(new DS_3D_in_2D_array_Constructor(*this));
}

DS_3D_in_2D_array::DS_3D_in_2D_array(DS_3D_in_2D_array_Constructor* clone) : ctor(clone) {
  owner = clone;
  group.primitiveType = D3DPT_TRIANGLESTRIP;
  clone->builtArray = this;
  if (DS_DocResManager* manager = CurrentDocResManager) {
    group.partTexture = manager->Textures().TextureFromBlob(clone->textureBlob).texture;
    MeshEntry m = MeshFromBlob(*manager, clone->meshBlob, kMeshVertexBytes);
    group.vertexBuffer = m.vertexBuffer;
    group.indexBuffer = m.indexBuffer;
    group.vertexCount = int(m.vertexCount);
    group.indexedPrimitiveCount = int(m.faceCount);
    group.bounds[0] = m.radius;
    group.bounds[1] = m.center.x;
    group.bounds[2] = m.center.y;
    group.bounds[3] = m.center.z;
    if (vellumine::LoadObserver* observer = vellumine::CurrentLoadObserver) {
      observer->ResolvedBlob(vellumine::FileUse::Picture, clone->textureBlob, bool(group.partTexture));
      observer->ResolvedBlob(vellumine::FileUse::Mesh, clone->meshBlob, m.vertexCount != 0);
    }
  }
  group.primitiveType = D3DPT_TRIANGLELIST;
  Populate(clone->count.value);
}

DS_3D_in_2D_array::~DS_3D_in_2D_array() {
  // The nodes still point at ctor->params, so none may be animated from here on.
  ctor.reset();
  for (DS_Frame* node : group.children) delete node;
  group.children.clear();
}

void DS_3D_in_2D_array::Populate(uint32_t n) {
  if (n > kMaxObjects) n = kMaxObjects;
  while (group.children.size() < n) {
    auto* node = new DS_Frame;
    group.children.push_back(node);
    for (int i = 0; i < 4; ++i) node->bounds[i] = group.bounds[i];
    node->animation = new DS_LeafFallAnim(&ctor->params);
    // Brings the centre of the bounds to the origin, so that the object tumbles about its middle.
    D3DXMatrixTranslation(&node->local, -node->bounds[1], -node->bounds[2], -node->bounds[3]);
  }
  while (group.children.size() > n) {
    delete group.children.front();
    group.children.erase(group.children.begin());
  }
}

void DS_3D_in_2D_array::Accept(DS_ABRender& layer) { layer.DrawMeshGroup(*this); }

void DS_3D_in_2D_array::Update(float time) {
  LeafAnimationTime = time;
  group.world = group.local;
  for (DS_Frame* node : group.children) node->UpdateTransform(&group.world);
}
