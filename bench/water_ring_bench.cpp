// water-ring: one frame of the water-ring layer's simulation and vertex build at the default
// grid on a 1920 × 1080 picture (128 × 72 cells), through the layer's Update on the GL device,
// against a plain loop in the same run that performs the same four averaging passes over an
// array of the same size, computes the same vertices and uploads the same bytes to a GL buffer.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "bench/plain_gl.h"
#include "document/doc_res_manager.h"
#include "layers/water_ring.h"
#include "objects/random.h"
#include "platform/d3d9/gl_device.h"

namespace {

using namespace vellumine;

constexpr int kWidth = 1920, kHeight = 1080;

// The plain version: arrays and loops, nothing shared with the layer but the table.
struct PlainWater {
  int nx = 0, ny = 0;
  float sizeX = 0, sizeZ = 0, speed = 1, damping = 0.99f, R = 0.2f;
  std::vector<float> height, velocity;
  std::vector<WaterVertex> vertices;
  const RefractionTable* table = nullptr;
  GLuint buffer = 0;

  // Reads a height with wrap-around, so row -1 is row ny - 1 and column nx is column 0. Adding the
  // size once covers the one-cell overstep of the callers.
  float H(int row, int col) const {
    row = (row + ny) % ny;
    col = (col + nx) % nx;
    return height[size_t(row) * nx + col];
  }

  // Velocities and border heights change during the scan, inner heights only after it. The
  // row-major order counts: the mean subtraction leaves the border at -mean, and cell (1, nx - 2)
  // still reads that from its right neighbour, while the top row is already zero. Another order
  // would change the bytes compared in WaterRing.
  void Pass() {
    float mean = 0;
    for (int r = 0; r < ny; ++r)
      for (int c = 0; c < nx; ++c) {
        const size_t k = size_t(r) * nx + c;
        float avg = 0;
        if (r == 0 || c == 0 || r == ny - 1 || c == nx - 1) {
          height[k] = 0;
          velocity[k] = 0;
        } else {
          // The weights, four of 1/6 and four of 1/12, add up to 1: neighbours all at 3 give 2 + 1
          // = 3.
          avg = (H(r - 1, c) + H(r, c - 1) + H(r, c + 1) + H(r + 1, c)) * 0.16666667f +
                (H(r - 1, c - 1) + H(r - 1, c + 1) + H(r + 1, c - 1) + H(r + 1, c + 1)) * 0.083333336f;
        }
        velocity[k] = (avg - height[k]) * 0.25f + velocity[k] * damping;
        mean = mean + velocity[k] + height[k];
      }
    // With speed 1 the sum holds exactly what the heights are about to become, so subtracting its
    // mean keeps the surface centred on zero, up to rounding.
    mean = mean / float(nx * ny);
    for (size_t k = 0; k < height.size(); ++k) height[k] = height[k] + velocity[k] * speed - mean;
  }

  void Vertices() {
    // Dividing by nx - 1 puts the first and last columns exactly on -sizeX / 2 and sizeX / 2; both
    // grid sizes must be at least 2.
    const float dx = sizeX / float(nx - 1), dz = sizeZ / float(ny - 1), scale = 1.0f - 0.05f * R;
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const float x = -sizeX / 2 + float(i) * dx, z = -sizeZ / 2 + float(j) * dz, h = H(j, i);
        // Height differences across the 3 × 3 neighbourhood; a flat surface gives (0, 1, 0).
        // Border vertices take the missing neighbours from the opposite edge through H.
        float n[3] = {(H(j - 1, i - 1) + H(j, i - 1) + H(j + 1, i - 1)) - (H(j - 1, i + 1) + H(j, i + 1) + H(j + 1, i + 1)),
                      1.0f,
                      (H(j - 1, i - 1) + H(j - 1, i) + H(j - 1, i + 1)) - (H(j + 1, i - 1) + H(j + 1, i) + H(j + 1, i + 1))};
        float e[3] = {-x, 120.0f - h, -z};
        for (float* v : {n, e}) {
          const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
          v[0] /= l, v[1] /= l, v[2] /= l;
        }
        // The cosine between normal and eye direction picks the table entry: 0.5 gives 127.5,
        // rounded to even as 128. Negative values use entry 0.
        const float k = std::nearbyint(255.0f * (e[0] * n[0] + e[1] * n[1] + e[2] * n[2]));
        const RefractionEntry& entry = (*table)[k > 0 ? (k > 255 ? 255 : size_t(k)) : 0];
        float t[3];
        for (int q = 0; q < 3; ++q) t[q] = entry.k2 * (e[q] + entry.k1 * n[q]);
        // Follows t from the vertex to a sphere of radius 35 centred at height 20, taking the
        // larger root for a unit t. From (0, 0, 0) straight down, B = 40, C = -825 and disc =
        // 4900, so the distance is (70 - 40) / 2 = 15, before R scales it.
        const float qy = h - 20.0f;
        const float B = 2.0f * (t[0] * x + t[1] * qy + t[2] * z);
        const float C = x * x + qy * qy + z * z - 1225.0f;
        const float disc = B * B - 4.0f * C;
        const float L = (std::sqrt(disc > 0 ? disc : 0.0f) - B) * 0.5f * R;
        vertices[size_t(j) * nx + i] = {x, h, z, n[0], n[1], n[2], entry.colour,
                                        (x + t[0] * L) * (1.0f / sizeX) * scale + 0.5f,
                                        (z + t[2] * L) * (1.0f / sizeZ) * scale + 0.5f};
      }
  }

  void Frame() {
    for (int p = 0; p < 4; ++p) Pass();
    Vertices();
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // The null upload asks for new storage, so the write need not wait for commands still using
    // the old one.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(WaterVertex)), nullptr, GL_DYNAMIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertices.size() * sizeof(WaterVertex)), vertices.data());
  }
};

bench::Result WaterRing() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  IDirect3DDevice9* device = nullptr;
  if (FAILED(CreateOffscreenDevice(kWidth, kHeight, &device))) return {0, "no GL context"};
  CurrentDevice = device;
  auto manager = std::make_unique<DS_DocResManager>();
  CurrentDocResManager = manager.get();
  // The key must equal the name and time stamp given to the layer's picture below; only the
  // dimensions are filled in, no picture is decoded.
  ImageEntry& entry = manager->images[{u"picture.jpg", 1}];
  entry.width = kWidth;
  entry.height = kHeight;
  entry.aspect = float(kHeight) / float(kWidth);
  auto layer = std::make_unique<DS_WaterRingLight>();
  layer->picture.name = u"picture.jpg";
  layer->picture.timeStamp = 1;
  layer->CreateDeviceObjects();
  layer->Resize(kWidth, kHeight);
  layer->RestoreDeviceObjects();
  WaterGrid& grid = layer->grid;
  // A lively surface, as after a few seconds of drops.
  for (int i = 0; i < 8; ++i) grid.AddDrop();
  for (int i = 0; i < 40; ++i) layer->Update(0.0f);

  SDL_Window* window = nullptr;
  SDL_GLContext context = bench::PlainContext(window);
  PlainWater plain;
  plain.nx = int(grid.nx), plain.ny = int(grid.ny);
  plain.sizeX = grid.sizeX, plain.sizeZ = grid.sizeZ;
  plain.speed = grid.speed, plain.damping = grid.damping, plain.R = grid.refractionFactor;
  plain.table = grid.table;
  // The cells are copied after the warm-up updates and before the next one, so both sides step
  // from the same state.
  for (const WaterCell& c : grid.cells) plain.height.push_back(c.height), plain.velocity.push_back(c.velocity);
  plain.vertices.resize(grid.vertexCount);
  glGenBuffers(1, &plain.buffer);

  // The same frame from the same cells: the same bytes.
  plain.Frame();
  device->TestCooperativeLevel();  // the device's context again
  layer->Update(0.0f);
  void* ours = nullptr;
  bool same = false;
  if (SUCCEEDED(grid.vertices->Lock(0, 0, &ours, D3DLOCK_READONLY))) {
    same = std::memcmp(ours, plain.vertices.data(), plain.vertices.size() * sizeof(WaterVertex)) == 0;
    grid.vertices->Unlock();
  }

  // glFinish keeps queued GL work inside the measured time, here and in the plain loop.
  const double oursSeconds = bench::MedianSeconds(41, [&] {
    layer->Update(0.0f);
    glFinish();
  });
  // The plain buffer's name belongs to this context, which must be current for its uploads and its
  // deletion.
  SDL_GL_MakeCurrent(window, context);
  const double baseSeconds = bench::MedianSeconds(41, [&] {
    plain.Frame();
    glFinish();
  });
  glDeleteBuffers(1, &plain.buffer);
  SDL_GL_MakeCurrent(window, nullptr);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  device->TestCooperativeLevel();
  // grid refers into the layer, so its sizes are copied before the reset destroys it. Layer and
  // manager go before the device their objects came from.
  const uint32_t nx = grid.nx, ny = grid.ny;
  layer.reset();
  manager.reset();
  CurrentDevice = nullptr;
  device->Release();

  char figures[160];
  std::snprintf(figures, sizeof figures, "ours_ms=%.3f base_ms=%.3f grid=%ux%u same_bytes=%d", oursSeconds * 1e3,
                baseSeconds * 1e3, nx, ny, same ? 1 : 0);
  // A ratio below 1 means the layer took less time than the plain loop.
  bench::Result result{oursSeconds / baseSeconds, figures};
  if (!same) result.failure = "the grid's vertices differ from the plain loop's";
  return result;
}

}  // namespace

VELLUMINE_BENCH("water-ring", WaterRing);
