/*
 * Simulates rippling water on a grid and draws a picture through it, bent by refraction. Each
 * Update may add a drop, runs four simulation steps and writes heights, normals and texture
 * coordinates to a dynamic vertex buffer, which DrawSurface draws with the spiral index strip. In
 * mode 1 FinishFrame shows the finished off-screen frame through the water; in other modes
 * DrawBackground shows the picture itself that way. Restoring the device rebuilds the grid and so
 * restarts the water.
 */
#include "layers/water_ring.h"

#include <bit>
#include <cmath>

#include "document/layout_json.h"
#include "objects/random.h"

DS_DEFINE_STORED_CLASS(DS_WaterRingLight)
DS_REGISTER_CLASS(DS_WaterRingLight);

static_assert(std::bit_cast<uint32_t>(0.79999995f) == 0x3F4CCCCCu);

namespace {

constexpr float kRefractiveIndex = 1.333f;
constexpr float kBowlCentreY = 20.0f;
constexpr float kBowlRadiusSquared = 1225.0f;  // 35²
// Four edges at 1/6 and four diagonals at 1/12 add up to 1, so level water averages to its own
// height and is not accelerated.
constexpr float kEdgeWeight = 0.16666667f;
constexpr float kDiagonalWeight = 0.083333336f;

RefractionTable refractionTable;

inline void Normalize(float& x, float& y, float& z) {
  const float length = std::sqrt(x * x + y * y + z * z);
  if (length > 0.0f) {
    x /= length;
    y /= length;
    z /= length;
  }
}

// Rounds to the nearest table index; a normal turned away from the eye (or a surface gone
// to NaN) takes the nearest end of the table.
inline int TableIndex(float cosine) {
  // A cosine of 0.5 gives 127.5, which the default rounding mode takes to the even index 128.
  const float k = std::nearbyint(255.0f * cosine);
  if (!(k > 0.0f)) return 0;
  if (k > 255.0f) return 255;
  return int(k);
}

// A count from a float factor: truncated, and held to what the grid can use (NaN gives 0).
uint32_t TruncatedCount(float value) {
  if (!(value > 0.0f)) return 0;
  if (value > float(WaterGrid::kMaxVertices)) return WaterGrid::kMaxVertices;
  return uint32_t(value);
}

}  // namespace

const RefractionTable& ComputeRefractionTable() {
  for (int i = 0; i < 256; ++i) {
    // Dividing by 256 keeps the cosine below 1: the last entry has a = 0.996 and b = 0.088, so
    // neither quotient below becomes 0 / 0.
    const float a = float(i) / 256.0f;
    const float b = std::sin(std::acos(a));
    const float c = b / kRefractiveIndex;
    const float d = std::cos(std::asin(c));
    const uint32_t fall = uint32_t(255 - i) * uint32_t(255 - i) * uint32_t(255 - i);
    // For unit vectors E (to the eye) and N (normal), k2 * (E + k1 * N) is the unit refracted ray.
    // The colour keeps the top byte of the 24-bit cube and moves it into alpha: i = 0 gives 253, i
    // = 128 gives 31 and i = 255 gives 0, so alpha grows toward a grazing view.
    refractionTable[size_t(i)] = {(b / c) * d - a, -c / b, (fall & 0xFFFF0000u) << 8};
  }
  return refractionTable;
}

// Walks the grid in rings from the border inward and writes a pair for each ring vertex: the
// vertex, then its neighbour across the ring's two-vertex width. A 4 x 4 grid gives 12 pairs for
// the outer ring and 4 for the inner one, 32 indices in all, which is the twice-the-vertices count
// that Build asks for.
void WriteSpiralStrip(uint16_t* indices, uint32_t count, uint32_t nx, uint32_t ny) {
  uint32_t written = 0;
  auto emit = [&](uint32_t row, uint32_t column) {
    if (written < count) indices[written++] = uint16_t(row * nx + column);
  };
  int t = 0, b = int(ny) - 1, l = 0, r = int(nx) - 1;
  // Each ring needs two rows and two columns; even sizes always leave whole rings.
  while (written < count && b - t >= 1 && r - l >= 1) {
    for (int col = l; col <= r; ++col) emit(uint32_t(t), uint32_t(col)), emit(uint32_t(t + 1), uint32_t(col));
    for (int row = t + 1; row <= b; ++row) emit(uint32_t(row), uint32_t(r)), emit(uint32_t(row), uint32_t(r - 1));
    for (int col = r - 1; col >= l; --col) emit(uint32_t(b), uint32_t(col)), emit(uint32_t(b - 1), uint32_t(col));
    // Row t already belongs to the top side, so this side stops at t + 1. Its last vertex, (t + 1,
    // l + 1), is the first corner of the next ring, which lets one strip run on without a restart.
    for (int row = b - 1; row >= t + 1; --row) emit(uint32_t(row), uint32_t(l)), emit(uint32_t(row), uint32_t(l + 1));
    ++t, ++l, --b, --r;
  }
  while (written < count) indices[written++] = 0;  // odd sizes only; never from Build
}

// ---- WaterGrid ----

void WaterGrid::Build(float X, float Z, float rowFactor, float columnFactor) {
  const uint32_t nxRaw = TruncatedCount(columnFactor * 128.0f);
  nx = nxRaw & ~1u;
  // Rows follow from the columns and the surface's proportions, so cells are about square when
  // rowFactor is 1. With Z / X = 0.75 and both factors 1 this gives 128 x 96 vertices before the
  // cap below.
  const uint32_t nyRaw = TruncatedCount(float(nxRaw) * (Z / X) * rowFactor);
  ny = nyRaw & ~1u;
  // The rows are kept and the columns cut, again to an even number. With ny = 0 the product is 0,
  // so the division is not reached.
  if (uint64_t(nx) * ny > kMaxVertices) nx = (kMaxVertices / ny) & ~1u;
  cellCount = vertexCount = nx * ny;
  indexCount = 2 * vertexCount;
  sizeX = X;
  sizeZ = Z;
  invX = 1.0f / X;
  invZ = 1.0f / Z;
  cells.assign(vertexCount, WaterCell{0.0f, 0.0f});
  if (!table) table = &ComputeRefractionTable();

  // The cells above are set up even without a device, so the simulation can run with nothing to
  // draw into.
  ReleaseBuffers();
  IDirect3DDevice9* d = CurrentDevice;
  if (!d || vertexCount == 0) return;
  if (FAILED(d->CreateIndexBuffer(indexCount * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, indices.Put(),
                                  nullptr)))
    indices.Reset();
  void* data = nullptr;
  if (indices && SUCCEEDED(indices->Lock(0, 0, &data, 0))) {
    WriteSpiralStrip(static_cast<uint16_t*>(data), indexCount, nx, ny);
    indices->Unlock();
  }
  if (FAILED(d->CreateVertexBuffer(vertexCount * sizeof(WaterVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                   WaterVertex::kFVF, D3DPOOL_DEFAULT, vertices.Put(), nullptr)))
    vertices.Reset();
}

void WaterGrid::ReleaseBuffers() {
  indices.Reset();
  vertices.Reset();
}

void WaterGrid::AddDrop() {
  // A drop needs an interior cell as its centre; this also keeps the remainders below from
  // dividing by 0 at a size of 2.
  if (nx < 3 || ny < 3) return;
  const uint32_t col = uint32_t(vellumine::Rand()) % (nx - 2) + 1;
  const uint32_t row = uint32_t(vellumine::Rand()) % (ny - 2) + 1;
  const float s = dropStrength;
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc) {
      const int steps = (dr != 0) + (dc != 0);  // 0 centre, 1 edge, 2 diagonal
      // The nine shares add up to 1 (0.25 + 4 × 0.125 + 4 × 0.0625), so a drop takes dropStrength
      // from the velocities in total. Any part that lands on a border cell is zeroed by the next
      // Step.
      const float share = steps == 0 ? 0.25f : steps == 1 ? 0.125f : 0.0625f;
      cells[size_t(row + dr) * nx + (col + dc)].velocity -= share * s;
    }
}

void WaterGrid::Step() {
  if (vertexCount == 0) return;
  WaterCell* c = cells.data();
  const float damp = damping;
  float sum = 0.0f;
  auto border = [&](WaterCell& cell) {
    cell.height = 0.0f;
    cell.velocity = 0.0f;  // (0 - 0) × 0.25 + 0 × damping
    sum = sum + cell.velocity + cell.height;
  };
  // Border cells are zeroed in scan order, so a cell sees the zero of a border cell before it
  // and the old height of one after it. Interior cells never need the cyclic neighbours.
  for (uint32_t i = 0; i < nx; ++i) border(c[i]);
  for (uint32_t j = 1; j + 1 < ny; ++j) {
    WaterCell* row = c + size_t(j) * nx;
    const WaterCell* up = row - nx;
    const WaterCell* down = row + nx;
    border(row[0]);
    for (uint32_t i = 1; i + 1 < nx; ++i) {
      const float edges = up[i].height + row[i - 1].height + row[i + 1].height + down[i].height;
      const float diagonals = up[i - 1].height + up[i + 1].height + down[i - 1].height + down[i + 1].height;
      const float avg = edges * kEdgeWeight + diagonals * kDiagonalWeight;
      WaterCell& cell = row[i];
      // Only velocities change for interior cells in this pass; their heights wait for the last
      // loop, so the result does not depend on scan order among them. At rest at height 0 with an
      // average of 0.4, a cell gets the velocity 0.1.
      cell.velocity = (avg - cell.height) * 0.25f + cell.velocity * damp;
      sum = sum + cell.velocity + cell.height;
    }
    if (nx > 1) border(row[nx - 1]);
  }
  if (ny > 1)
    for (uint32_t i = 0; i < nx; ++i) border(c[size_t(ny - 1) * nx + i]);
  // The sum holds old heights plus new velocities. Subtracting its mean keeps the water level from
  // drifting; border cells leave this step at height -m and are zeroed again in the next.
  mean = sum / float(vertexCount);
  const float m = mean, v = speed;
  for (uint32_t k = 0; k < vertexCount; ++k) c[k].height = c[k].height + c[k].velocity * v - m;
}

// Writes each of the vertexCount vertices without reading any back, since out may be write-only
// buffer memory.
void WaterGrid::WriteVertices(WaterVertex* out, float eyeHeight) const {
  if (vertexCount == 0 || !table) return;
  // Build makes both sizes even, so past the check above they are at least 2 and these divisors at
  // least 1.
  const float dx = sizeX / float(nx - 1);
  const float dz = sizeZ / float(ny - 1);
  const float scale = 1.0f - 0.05f * refractionFactor;
  const WaterCell* c = cells.data();
  for (uint32_t j = 0; j < ny; ++j) {
    const float z = -sizeZ / 2 + float(j) * dz;
    // Neighbours wrap round to the opposite side, so border vertices need no special case and no
    // index leaves the array.
    const WaterCell* up = c + size_t(j == 0 ? ny - 1 : j - 1) * nx;
    const WaterCell* row = c + size_t(j) * nx;
    const WaterCell* down = c + size_t(j + 1 == ny ? 0 : j + 1) * nx;
    for (uint32_t i = 0; i < nx; ++i) {
      const uint32_t p = i == 0 ? nx - 1 : i - 1;
      const uint32_t n = i + 1 == nx ? 0 : i + 1;
      const float x = -sizeX / 2 + float(i) * dx;
      const float h = row[i].height;
      const float sumPrev = up[p].height + row[p].height + down[p].height;
      const float sumNext = up[n].height + row[n].height + down[n].height;
      const float sumUp = up[p].height + up[i].height + up[n].height;
      const float sumDown = down[p].height + down[i].height + down[n].height;
      // Higher water on the previous side tilts the normal toward the next side, that is, down the
      // slope.
      float nX = sumPrev - sumNext, nY = 1.0f, nZ = sumUp - sumDown;
      Normalize(nX, nY, nZ);
      float eX = -x, eY = eyeHeight - h, eZ = -z;
      Normalize(eX, eY, eZ);
      const RefractionEntry& entry = (*table)[size_t(TableIndex(eX * nX + eY * nY + eZ * nZ))];
      const float tX = entry.k2 * (eX + entry.k1 * nX);
      const float tY = entry.k2 * (eY + entry.k1 * nY);
      const float tZ = entry.k2 * (eZ + entry.k1 * nZ);
      // The ray from the surface point into the bowl (centre (0, 20, 0), radius 35).
      const float qX = x, qY = h - kBowlCentreY, qZ = z;
      // T has unit length, so the quadratic's leading factor is 1 and t below is the far root.
      // Straight down at the centre, Q = (0, -20, 0) and T = (0, -1, 0) give B = 40, C = -825 and
      // a square root of 70, so t = 15: the bowl's floor at y = -15.
      const float B = 2.0f * (tX * qX + tY * qY + tZ * qZ);
      const float C = qX * qX + qY * qY + qZ * qZ - kBowlRadiusSquared;
      // A ray that misses the bowl takes the point where it passes closest to it: the rim as
      // seen along the ray, where the hitting rays end, so the picture does not tear there.
      float discriminant = B * B - 4.0f * C;
      if (!(discriminant > 0.0f)) discriminant = 0.0f;
      const float t = (std::sqrt(discriminant) - B) * 0.5f;
      const float L = t * refractionFactor;
      WaterVertex& o = out[size_t(j) * nx + i];
      o.x = x;
      o.y = h;
      o.z = z;
      o.nx = nX;
      o.ny = nY;
      o.nz = nZ;
      o.color = entry.colour;
      // With refractionFactor 0, L is 0 and scale is 1, so x from -sizeX / 2 to sizeX / 2 maps to
      // u from 0 to 1, the undistorted picture. A factor of 1 also draws the coordinates 5 percent
      // closer to the centre.
      o.u = (x + tX * L) * invX * scale + 0.5f;
      o.v = (z + tZ * L) * invZ * scale + 0.5f;
    }
  }
}

bool WaterGrid::UpdateVertexBuffer(float eyeHeight) {
  void* data = nullptr;
  // Discarding lets the device finish reading the old contents while new memory is filled, so the
  // whole grid has to be written each time.
  if (!vertices || FAILED(vertices->Lock(0, 0, &data, D3DLOCK_DISCARD))) return false;
  WriteVertices(static_cast<WaterVertex*>(data), eyeHeight);
  vertices->Unlock();
  return true;
}

// ---- DS_WaterRingLight ----

DS_WaterRingLight::DS_WaterRingLight() {
  D3DXMatrixIdentity(&world);
  D3DXMatrixIdentity(&view);
  D3DXMatrixIdentity(&eyeFrame);
  D3DXMatrixIdentity(&projection);
}

DS_WaterRingLight::~DS_WaterRingLight() = default;

// Two straight pieces that meet at 50: a calmness of 0 gives 0.9, 50 gives 0.99 and 100 gives
// 0.999. The nearer to 1, the longer waves last.
float DS_WaterRingLight::Damping() const {
  const uint32_t value = calmness.value;
  if (value < 50) return 0.9f + 0.0018f * float(value);
  return 0.99f + 0.00018f * float(value - 50);
}

// Height over width of the surface. The fallback of 1 keeps a zero, negative or non-finite aspect
// out of the divisions in BuildGrid and Resize.
float DS_WaterRingLight::SurfaceAspect() const {
  const float a = pictureQuad.aspect;
  return std::isfinite(a) && a > 0.0f ? a : 1.0f;
}

// The drop comes last because Build clears the cells. A columnDensity of 100 gives the factor 2,
// hence 256 columns before the cap.
void DS_WaterRingLight::BuildGrid() {
  grid.speed = Speed();
  grid.dropStrength = DropStrength();
  grid.damping = Damping();
  grid.refractionFactor = RefractionFactor();
  grid.Build(30.0f / SurfaceAspect(), 30.0f, 1.0f + 0.01f * float(rowDensity.value),
             1.0f + 0.01f * float(columnDensity.value));
  grid.AddDrop();
}

void DS_WaterRingLight::SetMaterial() {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  const float g = glossLevel.output;
  D3DMATERIAL9 material{};
  // With black diffuse here and specular added after the texture stages, the light puts highlights
  // on the picture without shading it.
  material.Diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
  material.Specular = {g, g, g, 0.0f};
  material.Power = glossPower.output;
  d->SetMaterial(&material);
}

void DS_WaterRingLight::CreateDeviceObjects() {
  DS_2D_Light::CreateDeviceObjects();
  grid.table = &ComputeRefractionTable();
  // Looking straight down from 120 units up, with -z toward the top of the screen.
  D3DXMatrixRotationX(&eyeFrame, -1.5707964f);
  eyeFrame._41 = 0.0f;
  eyeFrame._42 = kEyeHeight;
  eyeFrame._43 = 0.0f;
  // eyeFrame places the camera in the world, and the view matrix is the inverse of that, so the
  // position has to be filled in first.
  D3DXMatrixInverse(&view, nullptr, &eyeFrame);
  BuildGrid();
  SetMaterial();
}

void DS_WaterRingLight::RestoreDeviceObjects() {
  IDirect3DDevice9* d = CurrentDevice;
  if (d) {
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = lightColour;
    light.Specular = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = {lightDirection.x, lightDirection.y, lightDirection.z};
    d->SetLight(0, &light);
    d->LightEnable(0, TRUE);
  }
  SetMaterial();
  if (d) {
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_WORLD, &world);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    for (DWORD stage = 0; stage < 2; ++stage) {
      d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
      d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      d->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
      d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
      d->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    }
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Refraction can push texture coordinates outside 0 to 1; mirroring continues the picture
    // there without a jump.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
  }
  // A slide that becomes current, or a device that was reset, starts from calm water.
  BuildGrid();
  // The projection depends on the picture's aspect, so it is worked out again from the remembered
  // size.
  Resize(waterWidth, waterHeight);
  if (CurrentDocResManager) CurrentDocResManager->RestoreDeviceObjects();
  BackBufferSize bb = CurrentBackBufferSize();
  renderTargets.Create(int(bb.width), int(bb.height));
}

void DS_WaterRingLight::InvalidateDeviceObjects() {
  DS_2D_Light::InvalidateDeviceObjects();
  // Default-pool buffers have to be gone before a device reset; BuildGrid makes them again on
  // restore.
  grid.ReleaseBuffers();
}

void DS_WaterRingLight::Resize(int width, int height) {
  waterWidth = width;
  waterHeight = height;
  // The size is stored before this return, so later calls that pass waterWidth and waterHeight
  // repeat it; a zero height would divide by 0 below.
  if (width == 0 || height == 0) return;
  DS_2D_Light::Resize(width, height);
  const float e = float(width) / float(height);
  const float A = SurfaceAspect();
  float halfWidth, halfHeight;
  // True when the viewport is wider than the surface. For 1600 x 900 and A = 0.75 the product is
  // 1.33: half the height is 15 and half the width 26.7, against 20 for the surface, which leaves
  // margins left and right.
  if (e * A > 1.0f) {
    halfHeight = 15.0f;
    halfWidth = 15.0f * e;
  } else {
    halfWidth = 15.0f / A;
    halfHeight = halfWidth / e;
  }
  if (waterStretch) {
    halfWidth = 15.0f / A;
    halfHeight = 15.0f;
  }
  D3DXMatrixOrthoOffCenterRH(&projection, -halfWidth, halfWidth, -halfHeight, halfHeight, -1.0f, 2000.0f);
  if (CurrentDevice) CurrentDevice->SetTransform(D3DTS_PROJECTION, &projection);
}

void DS_WaterRingLight::Update(float time) {
  // When time jumps back, the wait starts afresh; otherwise no drop would fall until the old mark
  // was passed.
  if (time < lastDropTime) lastDropTime = time;
  // A rate of 2 asks for more than 0.5 between drops, and a rate of 0 gives an infinite wait.
  // However long the gap, one call adds at most one drop.
  if (time - lastDropTime > 1.0f / dropRate.output) {
    grid.AddDrop();
    lastDropTime = time;
  }
  // The steps are counted per call, not by elapsed time, so waves travel faster at a higher frame
  // rate.
  for (int i = 0; i < 4; ++i) grid.Step();
  grid.UpdateVertexBuffer(kEyeHeight);
}

void DS_WaterRingLight::DrawSurface(IDirect3DTexture9* texture) {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetTransform(D3DTS_VIEW, &view);
  d->SetTransform(D3DTS_PROJECTION, &projection);
  d->SetTexture(0, texture);
  if (grid.vertices && grid.indices && grid.indexCount > 2) {
    d->SetVertexShader(nullptr);
    d->SetFVF(WaterVertex::kFVF);
    d->SetStreamSource(0, grid.vertices.Get(), 0, sizeof(WaterVertex));
    d->SetIndices(grid.indices.Get());
    // A strip of n indices makes n - 2 triangles, which is why the check above asks for more than
    // 2.
    d->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, grid.vertexCount, 0, grid.indexCount - 2);
  }
  // The surface has its own camera; what is drawn after it in 2D needs these matrices back.
  d->SetTransform(D3DTS_WORLD, &Camera2D.world);
  d->SetTransform(D3DTS_VIEW, &Camera2D.view);
  d->SetTransform(D3DTS_PROJECTION, &Camera2D.projection);
}

void DS_WaterRingLight::DrawBackground() {
  if (mode.value == 1) {
    // The restore leaves stage 0 disabled; the picture must not depend on an earlier frame
    // having drawn the surface.
    if (CurrentDevice) CurrentDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    DS_2D_Light::DrawBackground();
  } else
    DrawSurface(pictureQuad.texture.Get());
}

void DS_WaterRingLight::FinishFrame() {
  if (mode.value == 1) {
    ComPtr<IDirect3DTexture9> frame = EndOffscreen(true);
    DrawSurface(frame.Get());
    return;
  }
  IDirect3DDevice9* d = CurrentDevice;
  // Stage 0 is switched on just for the base class's drawing, then returned to the disabled state
  // that RestoreDeviceObjects sets.
  if (d) d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  DS_2D_Light::FinishFrame();
  if (d) d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

void DS_WaterRingLight::BeginOffscreen() {
  DS_2D_Light::BeginOffscreen();
  if (mode.value == 1) return;
  // The water shows the off-screen frame over the whole surface.
  waterStretch = true;
  stretch = true;
  DS_2D_Light::Resize(viewWidth, viewHeight);
  // This goes last so that the projection left on the device is the water's.
  Resize(waterWidth, waterHeight);
}

ComPtr<IDirect3DTexture9> DS_WaterRingLight::EndOffscreen(bool clear) {
  // Undoes what BeginOffscreen did. Mode 1 changed nothing there, so the mode has to stay the same
  // between the two calls.
  if (mode.value != 1) {
    waterStretch = false;
    stretch = false;
    DS_2D_Light::Resize(viewWidth, viewHeight);
    Resize(waterWidth, waterHeight);
  }
  return DS_2D_Light::EndOffscreen(clear);
}

void DS_WaterRingLight::SetStretch(bool on) {
  waterStretch = on;
  stretch = on;
  DS_2D_Light::Resize(viewWidth, viewHeight);
  Resize(waterWidth, waterHeight);
}

// Render objects draw unlit; the surface needs the light.
void DS_WaterRingLight::DrawHandles(ColourQuad3D& mesh, int cornerMode, int steady) {
  if (CurrentDevice) CurrentDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
  DS_2D_Light::DrawHandles(mesh, cornerMode, steady);
  if (CurrentDevice) CurrentDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
}

void DS_WaterRingLight::DrawMeshInstances(DS_3DObjArray& mesh) {
  if (CurrentDevice) CurrentDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
  DS_2D_Light::DrawMeshInstances(mesh);
  if (CurrentDevice) CurrentDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
}

void DS_WaterRingLight::DrawSpriteArray(DS_SpriteArrayObj& array) {
  if (CurrentDevice) CurrentDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
  DS_2D_Light::DrawSpriteArray(array);
  if (CurrentDevice) CurrentDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
}

void DS_WaterRingLight::DrawMeshGroup(DS_3D_in_2D_array& mesh) {
  if (CurrentDevice) CurrentDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
  DS_2D_Light::DrawMeshGroup(mesh);
  if (CurrentDevice) CurrentDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
}

void DS_WaterRingLight::DrawColourQuad(ColourQuad2D& mesh) {
  DS_2D_Light::DrawColourQuad(mesh);
  // DrawSurface sets no blend state, so blending left on would let its texture's alpha mix the
  // water with what lies behind.
  if (CurrentDevice) CurrentDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

void DS_WaterRingLight::DrawScreenQuad(TexturedQuad2D& mesh) {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  DS_2D_Light::DrawScreenQuad(mesh);
  // Depth testing and blending go off again for the same reason: DrawSurface relies on the state
  // it finds.
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}
