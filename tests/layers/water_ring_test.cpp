// The water-ring layer: its numbers against an independent model written from the rules, and
// its pixels on the GL device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/stored_item.h"
#include "document/archive.h"
#include "document/doc_res_manager.h"
#include "layers/water_ring.h"
#include "objects/random.h"
#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/recording_device.h"
#include "tests/platform_d3dx9/gl_fixture.h"

namespace {

// ---- an independent model of the surface, written plainly from the rules ----

struct Model {
  uint32_t nx, ny;
  float sizeX, sizeZ, speed, damping, R;
  // Heights and velocities, row by row: the cell at a row and column is at row × nx + column.
  std::vector<float> h, v;
  double scaledCosine = 0;  // of the last vertex: 255 × (E · N) before rounding

  float& H(int row, int col) { return h[size_t(Wrap(row, ny)) * nx + size_t(Wrap(col, nx))]; }
  // The second addition is needed because the remainder of a negative number is negative: for -1
  // and 128 it is -1, and (-1 + 128) % 128 = 127. So the left neighbour of column 0 is the last
  // column. n must not be 0.
  static int Wrap(int i, uint32_t n) { return (i % int(n) + int(n)) % int(n); }

  // The first pass changes velocities only, apart from the border, so interior cells see their
  // neighbours' old heights. The second pass moves the heights. Results are compared bit for bit
  // with the grid, so the order of the float operations here matters as well.
  void Step() {
    float mean = 0;
    for (uint32_t r = 0; r < ny; ++r)
      for (uint32_t c = 0; c < nx; ++c) {
        size_t k = size_t(r) * nx + c;
        float avg;
        // The border is set to zero as the scan reaches it. Interior cells beside the top row so
        // read zeros, while those beside the bottom row still read what the previous step left
        // there.
        if (r == 0 || c == 0 || r == ny - 1 || c == nx - 1) {
          avg = 0;
          h[k] = 0;
          v[k] = 0;
        } else {
          int R0 = int(r), C0 = int(c);
          // The four direct neighbours weigh 1/6 each and the four diagonal ones 1/12, which adds
          // up to 1. A flat surface therefore gives its own height and no push.
          avg = (H(R0 - 1, C0) + H(R0, C0 - 1) + H(R0, C0 + 1) + H(R0 + 1, C0)) * 0.16666667f +
                (H(R0 - 1, C0 - 1) + H(R0 - 1, C0 + 1) + H(R0 + 1, C0 - 1) + H(R0 + 1, C0 + 1)) * 0.083333336f;
        }
        v[k] = (avg - h[k]) * 0.25f + v[k] * damping;
        // Velocity and height are summed together because the next pass adds the one to the other.
        // At speed 1, taking off this mean brings the average height back to zero, so the water
        // neither rises nor sinks as a whole.
        mean = mean + v[k] + h[k];
      }
    mean = mean / float(nx * ny);
    for (size_t k = 0; k < h.size(); ++k) h[k] = h[k] + v[k] * speed - mean;
  }

  // The vertex of row j, column i, in doubles from the refraction law itself.
  WaterVertex Vertex(int j, int i) {
    const double x = -sizeX / 2.0 + i * (double(sizeX) / (nx - 1));
    const double z = -sizeZ / 2.0 + j * (double(sizeZ) / (ny - 1));
    const double hh = H(j, i);
    // The slope comes from three neighbours on either side, left minus right and upper row minus
    // lower row. Flat water gives (0, 1, 0). On the border, H wraps round to the opposite edge.
    double n[3] = {(H(j - 1, i - 1) + H(j, i - 1) + H(j + 1, i - 1)) - (H(j - 1, i + 1) + H(j, i + 1) + H(j + 1, i + 1)), 1,
                   (H(j - 1, i - 1) + H(j - 1, i) + H(j - 1, i + 1)) - (H(j + 1, i - 1) + H(j + 1, i) + H(j + 1, i + 1))};
    // Points from the vertex to the eye, which is 120 above the centre. The tests pass the same
    // 120 to WriteVertices, and the two must agree.
    double e[3] = {-x, 120 - hh, -z};
    Unit(n);
    Unit(e);
    double cosine = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
    scaledCosine = 255 * cosine;
    // The cosine is rounded to one of 256 steps because the layer looks its refraction up in a
    // table of that size. Without the same rounding here the results would drift apart.
    int k = int(std::lround(255 * cosine));
    // A normal turned away from the eye has a negative cosine and takes step 0.
    k = k < 0 ? 0 : k > 255 ? 255 : k;
    // Dividing by 256 and not 255 keeps the cosine below 1, so the sine b is never 0 and c / b
    // stays finite. 1.333 is the refractive index of water.
    const double a = k / 256.0, b = std::sin(std::acos(a)), c = b / 1.333, d = std::cos(std::asin(c));
    const double k1 = b / c * d - a, k2 = -c / b;
    double t[3];
    // The refracted ray is a mix of the eye vector and the normal. Seen straight down on flat
    // water, k1 is about 0.333 and k2 about -0.75, which gives a vector of length 1 pointing down.
    for (int q = 0; q < 3; ++q) t[q] = k2 * (e[q] + k1 * n[q]);
    // The ray is met with a sphere of radius 35 (35² = 1225) whose centre lies 20 above the calm
    // surface. B and C are the terms of the quadratic for the distance along the ray.
    const double qv[3] = {x, hh - 20, z};
    const double B = 2 * (t[0] * qv[0] + t[1] * qv[1] + t[2] * qv[2]);
    const double C = qv[0] * qv[0] + qv[1] * qv[1] + qv[2] * qv[2] - 1225;
    const double disc = std::max(0.0, B * B - 4 * C);  // a miss takes the grazing point
    // Takes the farther of the two crossings. Under the centre of calm water B is 40 and C is
    // -825, so the root is 70 and the distance (70 - 40) / 2 = 15. The refraction factor then
    // scales how far the ray is followed.
    const double L = (std::sqrt(disc) - B) * 0.5 * R;
    // The cube of the distance from a head-on view becomes the alpha, and only its upper bits are
    // kept. Step 0 gives 255³ = 0xFD02FF and so an alpha of 0xFD, step 255 gives 0.
    const uint32_t fall = uint32_t(255 - k) * uint32_t(255 - k) * uint32_t(255 - k);
    return {float(x), float(hh), float(z), float(n[0]), float(n[1]), float(n[2]), (fall & 0xFFFF0000u) << 8,
            float((x + t[0] * L) / sizeX * (1 - 0.05 * R) + 0.5), float((z + t[2] * L) / sizeZ * (1 - 0.05 * R) + 0.5)};
  }
  static void Unit(double* p) {
    double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (int q = 0; q < 3; ++q) p[q] /= l;
  }
};

// Copies the grid's present state, so drops must be added to the grid before this call; the model
// has no drops of its own.
Model ModelOf(const WaterGrid& g) {
  Model m{g.nx, g.ny, g.sizeX, g.sizeZ, g.speed, g.damping, g.refractionFactor, {}, {}, 0};
  for (const WaterCell& c : g.cells) m.h.push_back(c.height), m.v.push_back(c.velocity);
  return m;
}

// A grid for a picture of the given aspect with the layer's default settings.
WaterGrid DefaultGrid(float aspect, float rowFactor = 1.0f, float columnFactor = 1.0f) {
  WaterGrid g;
  g.speed = 1.0f;
  g.dropStrength = 0.45f;
  g.damping = 0.99f;
  g.refractionFactor = 0.2f;
  // The surface is 30 units high and 30 / aspect wide: an aspect of 0.75 gives 40 x 30.
  g.Build(30.0f / aspect, 30.0f, rowFactor, columnFactor);
  return g;
}

TEST(WaterRing, RefractionTableFollowsSnellsLaw) {
  const RefractionTable& table = ComputeRefractionTable();
  for (int i = 0; i < 256; ++i) {
    const double a = i / 256.0;
    // The expected factors are worked out with square roots, while the model uses inverse
    // trigonometric functions, so the two checks do not lean on the same formula.
    const double sinIn = std::sqrt(1 - a * a), sinOut = sinIn / 1.333, cosOut = std::sqrt(1 - sinOut * sinOut);
    EXPECT_NEAR(table[i].k1, sinIn / sinOut * cosOut - a, 2e-5) << i;
    // k2 is the same in every entry because the ratio of the two sines is fixed by the refractive
    // index. Only k1 depends on the angle.
    EXPECT_NEAR(table[i].k2, -1 / 1.333, 1e-6) << i;
    EXPECT_EQ(table[i].colour & 0x00FFFFFFu, 0u) << i;
  }
  EXPECT_EQ(table[0].colour, 0xFD000000u);  // 255³ = 0xFD02FF
  // 127³ is 2048383, and its upper bits give 31.
  EXPECT_EQ(table[128].colour >> 24, (127u * 127 * 127 >> 16) & 0xFF);
  EXPECT_EQ(table[255].colour, 0u);
}

TEST(WaterRing, GridSizeFollowsThePictureAndIsCapped) {
  struct Case {
    float aspect, rowFactor, columnFactor;
    uint32_t nx, ny;
  } cases[] = {
      {1080.0f / 1920.0f, 1, 1, 128, 72},  // the default grid on a 1920 x 1080 picture
      {0.75f, 1, 1, 128, 96},
      {1.0f / 3.0f, 1, 1, 128, 42},        // 42.67 truncated
      {0.75f, 1, 1.5f, 192, 144},
      {1.0f, 2, 2, 128, 512},              // 256 x 512 is capped to 65536 / 512 columns
      {4.0f, 1, 2, 64, 1024},              // a tall picture: 256 x 1024 capped
      {1.0f / 200.0f, 1, 1, 128, 0},       // too wide for a single row pair
  };
  for (const Case& c : cases) {
    // Columns are 128 × column factor and rows are columns × aspect × row factor: 128 × 1.5 = 192
    // and 192 × 0.75 = 144. Beyond 65536 vertices the rows stay and the columns are cut: 256 x
    // 1024 becomes 65536 / 1024 = 64 columns.
    WaterGrid g = DefaultGrid(c.aspect, c.rowFactor, c.columnFactor);
    const std::string what = std::to_string(c.aspect) + " " + std::to_string(c.columnFactor);
    EXPECT_EQ(g.nx, c.nx) << what;
    EXPECT_EQ(g.ny, c.ny) << what;
    EXPECT_EQ(g.vertexCount, c.nx * c.ny) << what;
    EXPECT_EQ(g.indexCount, 2 * c.nx * c.ny) << what;
    EXPECT_EQ(g.cells.size(), g.vertexCount) << what;
  }
}

TEST(WaterRing, HostileSizesNeverExceedTheIndexRange) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (float aspect : {1e-30f, 1e30f, inf, nan, 0.5f})
    for (float factor : {0.0f, 1.0f, 1e9f, 4e7f, inf, nan}) {
      // The aspect divides the width and the factors multiply the counts, so zero, infinity and
      // NaN reach the size calculation from both sides.
      WaterGrid g = DefaultGrid(aspect, factor, factor);
      EXPECT_LE(g.vertexCount, WaterGrid::kMaxVertices) << aspect << " " << factor;
      // Also shows that the product was not cut short by overflow, which could let a huge grid
      // pass the limit above.
      EXPECT_EQ(g.vertexCount, g.nx * g.ny);
      g.AddDrop();
      g.Step();
      // The buffer has exactly the size the grid reports, which may be 0. Dropping, stepping and
      // writing must all cope with an empty grid.
      std::vector<WaterVertex> out(g.vertexCount);
      g.WriteVertices(out.data(), 120.0f);
    }
}

TEST(WaterRing, SpiralStripRunsRingByRingFromOutside) {
  // On a 4 x 4 grid the strip follows the top edge, then the right, bottom and left ones, each
  // time pairing the outer line with the next one in, and ends with the inner ring. The index
  // doubled at a corner, as in 7, 7 or 14, 14, makes triangles without area, which lets the strip
  // turn without a break.
  const std::vector<uint16_t> want = {0, 4, 1, 5, 2, 6, 3, 7,  7, 6, 11, 10, 15, 14,  14, 10, 13, 9, 12, 8,
                                      8, 9, 4, 5,  5, 9, 6, 10,  10, 9,  9, 5};
  std::vector<uint16_t> got(32);
  WriteSpiralStrip(got.data(), 32, 4, 4);
  EXPECT_EQ(got, want);
  // Even sizes fill exactly 2 × nx × ny indices, and every cell is a vertex of the strip.
  for (auto [nx, ny] : {std::pair{2u, 2u}, {6u, 4u}, {4u, 10u}, {128u, 72u}, {128u, 512u}}) {
    // One element more than the strip needs: its marker must survive, which shows that nothing is
    // written past the end. The loop below stops short of it.
    std::vector<uint16_t> strip(2 * nx * ny + 1, 0xBEEF);
    WriteSpiralStrip(strip.data(), 2 * nx * ny, nx, ny);
    EXPECT_EQ(strip.back(), 0xBEEF);
    std::vector<bool> seen(nx * ny);
    for (size_t i = 0; i + 1 < strip.size(); ++i) {
      ASSERT_LT(strip[i], nx * ny);
      seen[strip[i]] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), int(nx * ny)) << nx << " x " << ny;
  }
}

TEST(WaterRing, ADropPushesAnInteriorCellAndItsNeighboursDown) {
  WaterGrid g = DefaultGrid(0.75f);  // 128 x 96
  vellumine::RandomSeed(77);
  // The remainder of 126 plus 1 gives columns 1 to 126 of 128, so a drop's centre is never on the
  // border and its eight neighbours are always inside the grid.
  const uint32_t col = uint32_t(vellumine::Rand()) % 126 + 1;  // the column is drawn first
  const uint32_t row = uint32_t(vellumine::Rand()) % 94 + 1;
  vellumine::RandomSeed(77);
  g.AddDrop();
  float total = 0;
  for (uint32_t r = 0; r < g.ny; ++r)
    for (uint32_t c = 0; c < g.nx; ++c) {
      const int dr = std::abs(int(r) - int(row)), dc = std::abs(int(c) - int(col));
      // The centre takes 1/4 of the strength, the four direct neighbours 1/8 each and the diagonal
      // ones 1/16 each: 0.45 / 4 = 0.1125. The shares add up to 1/4 + 4/8 + 4/16 = 1. The sign is
      // negative, so the water is pushed down.
      const float want = dr > 1 || dc > 1 ? 0.0f : dr + dc == 0 ? -0.1125f : dr + dc == 1 ? -0.05625f : -0.028125f;
      EXPECT_FLOAT_EQ(g.cells[r * g.nx + c].velocity, want) << r << "," << c;
      total += g.cells[r * g.nx + c].velocity;
    }
  EXPECT_FLOAT_EQ(total, -0.45f);  // the whole drop strength

  // Fewer than three rows or columns: no interior, no drop, no random numbers drawn.
  for (auto [x, z] : {std::pair{30.0f, 0.3f}, {0.2f, 30.0f}}) {  // 128 x 0, 2 x 19200
    WaterGrid thin;
    thin.Build(x, z, 1, 1);
    ASSERT_TRUE(thin.nx < 3 || thin.ny < 3);
    vellumine::RandomSeed(5);
    thin.AddDrop();
    // If AddDrop had drawn a number, this would be a later one of the sequence and would differ
    // from the first draw after seeding again.
    const int next = vellumine::Rand();
    vellumine::RandomSeed(5);
    EXPECT_EQ(next, vellumine::Rand());
    for (const WaterCell& c : thin.cells) EXPECT_EQ(c.velocity, 0.0f);
  }
}

TEST(WaterRing, StepsAndVerticesMatchTheModel) {
  struct Case {
    float aspect;
    int drops;
  } cases[] = {{0.75f, 3}, {0.25f, 2}, {1.0f, 1}};  // 0.25: corners beyond the bowl's reach
  // An aspect of 0.25 makes the surface 120 x 30, with corners about 62 units from the centre. The
  // other two shapes stay within 25 units, so only this one tests rays that miss the bowl.
  for (const Case& c : cases) {
    WaterGrid g = DefaultGrid(c.aspect);
    vellumine::RandomSeed(3);
    for (int d = 0; d < c.drops; ++d) g.AddDrop();
    Model m = ModelOf(g);
    for (int s = 0; s < 12; ++s) {
      g.Step();
      m.Step();
    }
    for (size_t k = 0; k < m.h.size(); ++k) {
      // Compared exactly, with no tolerance: small differences would grow over the steps, and grid
      // and model do the same float operations. Changing the order of a sum in either one can
      // break this.
      ASSERT_EQ(g.cells[k].height, m.h[k]) << k;
      ASSERT_EQ(g.cells[k].velocity, m.v[k]) << k;
    }
    std::vector<WaterVertex> out(g.vertexCount);
    g.WriteVertices(out.data(), 120.0f);
    int misses = 0;
    for (int j = 0; j < int(g.ny); ++j)
      for (int i = 0; i < int(g.nx); ++i) {
        const WaterVertex& got = out[size_t(j) * g.nx + i];
        const WaterVertex want = m.Vertex(j, i);
        // Single precision may round the other way right at a half.
        if (std::abs(m.scaledCosine - std::floor(m.scaledCosine) - 0.5) < 1e-3) continue;
        const std::string at = std::to_string(c.aspect) + " at " + std::to_string(j) + "," + std::to_string(i);
        ASSERT_NEAR(got.x, want.x, 1e-4) << at;
        ASSERT_NEAR(got.z, want.z, 1e-4) << at;
        ASSERT_EQ(got.y, m.H(j, i)) << at;
        ASSERT_NEAR(got.nx, want.nx, 1e-5) << at;
        ASSERT_NEAR(got.nz, want.nz, 1e-5) << at;
        ASSERT_EQ(got.color, want.color) << at;
        ASSERT_NEAR(got.u, want.u, 2e-4) << at;
        ASSERT_NEAR(got.v, want.v, 2e-4) << at;
        // Rays miss the bowl only beyond 35 units from its axis.
        if (double(got.x) * got.x + double(got.z) * got.z > 1226) ++misses;
      }
    if (c.aspect == 0.25f) {
      EXPECT_GT(misses, 0) << "the case must reach past the bowl";
    }
  }
}

TEST(WaterRing, ANormalTurnedFromTheEyeTakesTheFirstTableEntry) {
  WaterGrid g = DefaultGrid(0.75f);
  // A steep ridge at column 3 tilts the normal of column 2, left of the eye, away from it.
  for (uint32_t r = 0; r < g.ny; ++r) g.HeightAt(r, 3) = 40.0f;
  std::vector<WaterVertex> out(g.vertexCount);
  g.WriteVertices(out.data(), 120.0f);
  const WaterVertex& tilted = out[size_t(20) * g.nx + 2];
  EXPECT_EQ(tilted.color, 0xFD000000u);  // entry 0
  EXPECT_TRUE(std::isfinite(tilted.u) && std::isfinite(tilted.v));
  EXPECT_EQ(ModelOf(g).Vertex(20, 2).color, 0xFD000000u);
  // A surface gone to NaN still draws from the table.
  g.HeightAt(30, 30) = std::numeric_limits<float>::quiet_NaN();
  // A NaN height makes the cosine NaN as well, which cannot be turned into a usable index. Such a
  // vertex has to end up at entry 0, just like a normal turned away.
  g.WriteVertices(out.data(), 120.0f);
  EXPECT_EQ(out[size_t(30) * g.nx + 30].color, 0xFD000000u);
}

TEST(WaterRing, ParametersGiveTheSettings) {
  DS_WaterRingLight layer;
  EXPECT_EQ(layer.Speed(), 1.0f);
  EXPECT_FLOAT_EQ(layer.DropStrength(), 0.45f);
  EXPECT_FLOAT_EQ(layer.Damping(), 0.99f);
  EXPECT_FLOAT_EQ(layer.RefractionFactor(), 0.2f);
  // The output is a rate, so its inverse is the pause between drops: 2 seconds by default. The
  // test of the clock below relies on this value.
  EXPECT_FLOAT_EQ(1.0f / layer.dropRate.output, 2.0f);
  EXPECT_FLOAT_EQ(layer.glossLevel.output, 0.9f);
  EXPECT_NEAR(layer.glossPower.output, 40.0f, 1e-5);
  // The damping rises in two pieces that meet at 50. From 0 to 50 it goes from 0.9 to 0.99, so 49
  // gives 0.9 + 49 × 0.0018 = 0.9882. From 50 to 100 it gains only another 0.009.
  for (auto [calmness, damping] : {std::pair{49u, 0.9882f}, {50u, 0.99f}, {100u, 0.999f}, {0u, 0.9f}}) {
    layer.calmness = calmness;
    EXPECT_FLOAT_EQ(layer.Damping(), damping) << calmness;
  }
  layer.waveSpeed = 50;
  layer.dropSize = 100;
  layer.refraction = 100;
  EXPECT_FLOAT_EQ(layer.Speed(), 2.0f);
  EXPECT_FLOAT_EQ(layer.DropStrength(), 0.8f);
  EXPECT_FLOAT_EQ(layer.RefractionFactor(), 1.0f);
}

TEST(WaterRing, StoredVersionOneHoldsOnlyTheMode) {
  std::vector<uint8_t> bytes;
  DS_IOF_W w(bytes);
  w.WriteString(u"DS_WaterRingLight");
  w.WriteULong(1);
  w.WriteInt(1);  // mode
  w.WriteString(u"DS_2D_Light");
  // At version 2 the base block goes on with the picture's name and time stamp. The two version
  // numbers are independent: the water ring's own block is still at version 1.
  w.WriteULong(2);
  w.WriteString(u"lake.jpg");
  w.WriteInt64(9);
  std::unique_ptr<DS_WaterRingLight> layer = vellumine::test::ReadStoredItem<DS_WaterRingLight>(bytes);
  ASSERT_NE(layer, nullptr) << "reads as a water-ring layer and uses every byte";
  EXPECT_EQ(layer->mode.value, 1);
  // Not stored in version 1, so the constructor's value must remain.
  EXPECT_EQ(layer->dropSize.value, 50u);
  EXPECT_EQ(layer->calmness.value, 50u);
  EXPECT_TRUE(layer->picture.name == u"lake.jpg" && layer->picture.timeStamp == 9);
}

// ---- the layer on a device ----

struct WaterLayer : ::testing::Test {
  // The fixture holds the device so that the layer goes first.
  IDirect3DDevice9* Open(ComPtr<IDirect3DDevice9> d) {
    device = std::move(d);
    CurrentDevice = device.Get();
    manager = std::make_unique<DS_DocResManager>();
    CurrentDocResManager = manager.get();
    return device.Get();
  }
  IDirect3DDevice9* OpenRecording(UINT width, UINT height) {
    return Open(ComPtr<IDirect3DDevice9>::Adopt(CreateRecordingDevice(width, height)));
  }
  // The layer is released while the manager and the device still exist, then the manager with its
  // textures, and the device last.
  void TearDown() override {
    layer.reset();
    manager.reset();
    device.Reset();
    CurrentDevice = nullptr;
    CurrentDocResManager = nullptr;
  }
  void AddPicture(IDirect3DDevice9* d, unsigned width, unsigned height, ComPtr<IDirect3DTexture9> texture = {}) {
    if (!texture) d->CreateTexture(width ? width : 1, height ? height : 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put());
    ImageEntry& entry = manager->images[{u"picture.png", 1}];
    entry.frames = {texture};
    entry.width = width;
    entry.height = height;
    // A width of 0 gives infinity, or NaN when the height is 0 too, and a height of 0 gives an
    // aspect of 0. The layer gets these values as they are.
    entry.aspect = float(height) / float(width);
  }
  // Built as a slide builds its layer, then made current on a width x height back buffer.
  DS_WaterRingLight& MakeLayer(int width, int height, int mode = 0) {
    // A second call destroys the layer of the first one, so a reference kept from an earlier call
    // must not be used any more.
    layer = std::make_unique<DS_WaterRingLight>();
    layer->picture.name = u"picture.png";
    layer->picture.timeStamp = 1;
    // The mode is set before the device objects are created, so that they are made for it.
    layer->mode = mode;
    layer->CreateDeviceObjects();
    layer->Resize(1, 1);
    layer->Resize(width, height);
    layer->RestoreDeviceObjects();
    return *layer;
  }

  ComPtr<IDirect3DDevice9> device;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_WaterRingLight> layer;
};

TEST_F(WaterLayer, DropsFollowTheClockAndABackwardClockAddsNone) {
  IDirect3DDevice9* d = OpenRecording(640, 480);
  AddPicture(d, 640, 480);
  DS_WaterRingLight& l = MakeLayer(640, 480);
  // A drop draws two random numbers; whether the next draw is the first or the third tells.
  auto dropped = [&](float time) {
    // Seeding before Update makes the draw after it tell what happened inside. Without a drop it
    // is the first number of the sequence; with one, two numbers are already gone. The test needs
    // a seed whose first and third numbers differ.
    vellumine::RandomSeed(11);
    l.Update(time);
    const int next = vellumine::Rand();
    vellumine::RandomSeed(11);
    return next != vellumine::Rand();
  };
  EXPECT_FALSE(dropped(1.0f));
  EXPECT_FALSE(dropped(2.0f));  // not more than 2 s after 0
  // 2.1 s after 0 is more than the pause of 2 s. The clock then counts from 2.1, so 3.0 is only
  // 0.9 s later and adds nothing.
  EXPECT_TRUE(dropped(2.1f));
  EXPECT_EQ(l.lastDropTime, 2.1f);
  EXPECT_FALSE(dropped(3.0f));
  EXPECT_FALSE(dropped(0.5f));  // backwards: the clock restarts without a drop
  EXPECT_EQ(l.lastDropTime, 0.5f);
  // Counted from the restart at 0.5 this is 2.1 s, enough for a drop again.
  EXPECT_TRUE(dropped(2.6f));
}

TEST_F(WaterLayer, OffScreenDrawingLeavesBothStretchSwitchesOff) {
  IDirect3DDevice9* d = OpenRecording(640, 480);
  AddPicture(d, 800, 600);
  DS_WaterRingLight& l = MakeLayer(640, 480);
  l.SetStretch(true);
  EXPECT_TRUE(l.stretch && l.waterStretch);
  l.BeginOffscreen();
  EXPECT_TRUE(l.stretch && l.waterStretch);
  l.EndOffscreen(false);
  EXPECT_FALSE(l.stretch);
  EXPECT_FALSE(l.waterStretch);

  // A zero-size view is recorded and changes nothing else.
  const D3DXMATRIX before = l.projection;
  // Only the recorded water size changes. The projection is compared byte by byte, since working
  // it out from a width of 0 would leave it unusable, and the view keeps its 640.
  l.Resize(0, 480);
  EXPECT_EQ(l.waterWidth, 0);
  EXPECT_EQ(std::memcmp(&before, &l.projection, sizeof before), 0);
  EXPECT_EQ(l.viewWidth, 640);
}

TEST_F(WaterLayer, TheSurfaceIsFittedIntoTheView) {
  IDirect3DDevice9* d = OpenRecording(640, 480);
  struct Case {
    unsigned w, h;
    int viewW, viewH;
    bool stretch;
    float halfWidth, halfHeight;
  } cases[] = {
      {800, 600, 640, 480, false, 20.0f, 15.0f},        // same shape: 30/A by 30
      {1000, 500, 640, 480, false, 30.0f, 22.5f},       // wider picture: bars above and below
      {500, 1000, 640, 480, false, 20.0f, 15.0f},       // taller: e × A = 2.67 > 1
      {1000, 500, 640, 480, true, 30.0f, 15.0f},        // stretched: the surface fills the view
  };
  for (const Case& c : cases) {
    AddPicture(d, c.w, c.h);
    DS_WaterRingLight& l = MakeLayer(c.viewW, c.viewH);
    // Switched on after the layer has been set up, so SetStretch has to bring the projection up to
    // date by itself.
    if (c.stretch) l.SetStretch(true);
    // The orthographic projection maps ±halfWidth to ±1.
    EXPECT_FLOAT_EQ(2.0f / l.projection._11, 2 * c.halfWidth) << c.w << "x" << c.h;
    // For the 1000 x 500 picture the surface is 60 x 30. Its half width of 30 fills the view, and
    // the view's shape makes the half height 30 × 480 / 640 = 22.5. Stretching drops that
    // correction and leaves 15.
    EXPECT_FLOAT_EQ(2.0f / l.projection._22, 2 * c.halfHeight) << c.w << "x" << c.h;
    EXPECT_EQ(l.grid.nx, 128u);
  }
}

struct Rgb {
  int r, g, b;
};
Rgb RgbOf(uint32_t argb) { return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)}; }

TEST_F(WaterLayer, CalmWaterShowsThePictureInPlaceAndRipplesMoveIt) {
  constexpr UINT kW = 128, kH = 96;
  ComPtr<IDirect3DDevice9> gl;
  ASSERT_EQ(CreateOffscreenDevice(kW, kH, gl.Put()), D3D_OK) << "no GL 3.3 device";
  IDirect3DDevice9* d = Open(gl);
  // Left half red, right half blue, a green band across the middle rows.
  ComPtr<IDirect3DTexture9> picture;
  ASSERT_EQ(d->CreateTexture(64, 48, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, picture.Put()), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(picture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // The picture is drawn at twice its size, so texture rows 20 to 27 become the green band at
  // pixel rows 40 to 55, and the edge between red and blue lies at x = 64.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t c = (y >= 20 && y < 28) ? 0xFF00FF00u : x < 32 ? 0xFFFF0000u : 0xFF0000FFu;
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &c, 4);
    }
  picture->UnlockRect(0);
  AddPicture(d, 64, 48, picture);
  DS_WaterRingLight& l = MakeLayer(int(kW), int(kH));
  l.glossLevel.Set(0);  // no glints: only the refracted picture
  // Makes the layer take up the new gloss. It has to come before the cells are cleared, since a
  // restore can disturb the water again.
  l.RestoreDeviceObjects();
  for (WaterCell& c : l.grid.cells) c = {0, 0};  // calm, without the first drop

  auto draw = [&] {
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    d->BeginScene();
    l.DrawBackground();
    l.FinishFrame();
    d->EndScene();
    return vellumine::d3d9::test::ReadBackBuffer(d, kW, kH);
  };
  // The cells were changed directly, without Update, so the vertices must be written anew or the
  // draw would show the old surface.
  l.grid.UpdateVertexBuffer(DS_WaterRingLight::kEyeHeight);
  const std::vector<uint32_t> calm = draw();
  // Calm water shrinks the picture by 1 - 0.05 R about its centre: 1 % at R 0.2.
  const struct {
    UINT x, y;
    uint32_t colour;
  } probes[] = {{20, 20, 0xFFFF0000}, {108, 20, 0xFF0000FF}, {20, 80, 0xFFFF0000}, {64, 48, 0xFF00FF00}, {100, 45, 0xFF00FF00}};
  for (const auto& p : probes) {
    const Rgb got = RgbOf(calm[p.y * kW + p.x]), want = RgbOf(p.colour);
    EXPECT_TRUE(std::abs(got.r - want.r) < 8 && std::abs(got.g - want.g) < 8 && std::abs(got.b - want.b) < 8)
        << p.x << "," << p.y << ": " << got.r << "," << got.g << "," << got.b;
  }
  // A strong disturbance in the middle bends the rays there, not in the corners.
  for (uint32_t r = 46; r <= 50; ++r)
    for (uint32_t c = 62; c <= 66; ++c) l.grid.cells[r * l.grid.nx + c].velocity = -6.0f;
  // A disturbance spreads by one cell a step at most. After eight steps it is still well away from
  // the corner, where only the small shift of the mean is felt.
  for (int s = 0; s < 8; ++s) l.grid.Step();
  l.grid.UpdateVertexBuffer(DS_WaterRingLight::kEyeHeight);
  const std::vector<uint32_t> rippled = draw();
  int changed = 0;
  for (size_t i = 0; i < calm.size(); ++i) changed += (calm[i] & 0xFFFFFF) != (rippled[i] & 0xFFFFFF);
  // At least one pixel in a hundred has to change, that is more than 122 of the 12288.
  EXPECT_GT(changed, int(kW * kH / 100));
  EXPECT_EQ(RgbOf(rippled[2 * kW + 2]).r, RgbOf(calm[2 * kW + 2]).r);
}

TEST_F(WaterLayer, TheWholeFrameModeShowsThePictureInItsFirstFrame) {
  constexpr UINT kW = 64, kH = 48;
  ComPtr<IDirect3DDevice9> gl;
  ASSERT_EQ(CreateOffscreenDevice(kW, kH, gl.Put()), D3D_OK) << "no GL 3.3 device";
  IDirect3DDevice9* d = Open(gl);
  ComPtr<IDirect3DTexture9> picture;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, picture.Put()), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(picture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // The bytes lie in memory as blue, green, red, alpha, so this is red 0x60, green 0xC0 and blue
  // 0x20. The three differ, so swapped channels would show up in the check at the end.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, "\x20\xC0\x60\xFF", 4);
  picture->UnlockRect(0);
  AddPicture(d, 64, 48, picture);
  // Mode 1: the frame goes off-screen and the water shows it. A render that draws only the
  // frames it writes draws the first frame after the restore.
  DS_WaterRingLight& l = MakeLayer(int(kW), int(kH), 1);
  l.glossLevel.Set(0);
  l.RestoreDeviceObjects();
  l.Update(0.0f);
  // Magenta is far from the picture's colour: if the off-screen frame did not reach the back
  // buffer, the centre would fail the check.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FF, 1.0f, 0);
  d->BeginScene();
  // BeginOffscreen must come before the background is drawn, so that the picture goes into the
  // off-screen frame. FinishFrame then draws the water with it, still inside the scene.
  l.BeginOffscreen();
  l.DrawBackground();
  l.FinishFrame();
  d->EndScene();
  const std::vector<uint32_t> pixels = vellumine::d3d9::test::ReadBackBuffer(d, kW, kH);
  const Rgb centre = RgbOf(pixels[24 * kW + 32]);
  EXPECT_TRUE(std::abs(centre.r - 0x60) < 8 && std::abs(centre.g - 0xC0) < 8 && std::abs(centre.b - 0x20) < 8)
      << centre.r << "," << centre.g << "," << centre.b;
}

TEST_F(WaterLayer, HostilePicturesDrawWithoutCrashing) {
  IDirect3DDevice9* d = OpenRecording(320, 200);
  for (auto [w, h] : {std::pair{0u, 0u}, {0u, 100u}, {100u, 0u}, {1u, 60000u}, {60000u, 1u}}) {
    AddPicture(d, w, h);
    DS_WaterRingLight& l = MakeLayer(320, 200);
    // Changed after MakeLayer, so a second restore is needed before the grid uses them. The value
    // is above the signed 32-bit range and far beyond the 100 of a normal setting.
    l.waveSpeed = 4000000000u;
    l.calmness = 4000000000u;
    l.RestoreDeviceObjects();
    // Twenty updates one second apart pass the pause of 2 s several times, so drops are tried on
    // these grids as well as steps.
    for (int f = 0; f < 20; ++f) l.Update(float(f));
    l.DrawBackground();
    l.FinishFrame();
    EXPECT_LE(l.grid.vertexCount, WaterGrid::kMaxVertices);
  }
}

}  // namespace
