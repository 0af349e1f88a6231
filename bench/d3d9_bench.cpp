// The device layer's cost over plain GL: the same frames drawn through our device and by
// hand-written GL in a context of its own, off-screen at 1920x1080, glFinish per frame.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/plain_gl.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl_device.h"

namespace vellumine::bench {
namespace {

using namespace vellumine::d3d9;

// Two benchmarks that draw one frame through the Direct3D 9 device and again with direct GL calls,
// then report the ratio of the two median frame times. Each creates the device with its resources
// and runs its frame three times untimed, then builds a PlainContext and warms the baseline up
// likewise. After that the two frames take turns in InterleavedMedians. Both sides share the
// process, so the baseline frame makes its own context current before it draws. Whatever the two
// frames draw has to stay equivalent, or the ratio no longer measures the device layer.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 30;

// ---- plain GL baseline ------------------------------------------------------------------------------

class PlainContext {
 public:
  // Sets up state that stays bound for the object's whole life: the framebuffer with its texture,
  // the viewport and the vertex array. The baseline frames rely on this and bind none of it
  // themselves.
  PlainContext() {
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    // The qualified name is needed, because inside the class the bare name means the class and not
    // the function that creates the context.
    context_ = bench::PlainContext(window_);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenTextures(1, &target_);
    glBindTexture(GL_TEXTURE_2D, target_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    glViewport(0, 0, kWidth, kHeight);
    glGenVertexArrays(1, &vao_);
    // A core profile has no default vertex array, so attribute pointers and draws need one bound.
    glBindVertexArray(vao_);
  }
  // GL names belong to a context, so this one is made current before the deletes; otherwise they
  // would hit whichever context was current. The context is then detached from its window before
  // both are destroyed.
  ~PlainContext() {
    Use();
    glDeleteFramebuffers(1, &fbo_);
    glDeleteTextures(1, &target_);
    glDeleteVertexArrays(1, &vao_);
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  bool ok() const { return context_ != nullptr; }
  void Use() { SDL_GL_MakeCurrent(window_, context_); }

  // The baselines' shaders take position, colour and texture coordinate at locations 0, 1, 2.
  static GLuint Program(const char* vs, const char* fs) { return PlainProgram(vs, fs, {"position", "color", "uv"}); }

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  GLuint fbo_ = 0, target_ = 0, vao_ = 0;
};

// An opaque gradient in tightly packed rows, as 0xAARRGGBB. The pixel at x=300, y=10 has red 300 &
// 255 = 44 and green 10, which gives 0xFF2C0A40.
std::vector<uint32_t> Picture(int w, int h) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = 0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | 0x40;
  return p;
}

// A sprite picture with a soft alpha edge.
std::vector<uint32_t> Sprite() {
  std::vector<uint32_t> p(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The distance from the centre, scaled so that 8 pixels make 1. Pixel (7, 7) gets alpha 232
      // and (0, 7) gets 15; a corner lies at about 1.33, which the max below clamps to alpha 0.
      float d = std::hypot(x - 7.5f, y - 7.5f) / 8;
      uint32_t a = uint32_t(255 * std::max(0.0f, 1 - d));
      p[y * 16 + x] = a << 24 | 0xFFC080;
    }
  return p;
}

// Falls back to SDL's offscreen driver only when the environment names neither a driver nor an X
// display. It has to run before video is initialised, since SDL picks its driver then.
void EnsureVideoDriver() {
  if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

// Makes a texture of one level; pixels must hold at least w * h values without row padding.
ComPtr<IDirect3DTexture9> Texture(IDirect3DDevice9* device, int w, int h, const std::vector<uint32_t>& pixels) {
  ComPtr<IDirect3DTexture9> t;
  device->CreateTexture(UINT(w), UINT(h), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.Put());
  D3DLOCKED_RECT locked;
  t->LockRect(0, &locked, nullptr, 0);
  // Rows are copied one by one because the locked level's pitch may be larger than w * 4 bytes.
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, &pixels[size_t(y) * w], size_t(w) * 4);
  t->UnlockRect(0);
  return t;
}

// Times the two frames alternately, so that load from elsewhere on the machine falls on both
// alike, and returns the medians (seconds) of each.
std::pair<double, double> InterleavedMedians(const std::function<void()>& ours, const std::function<void()>& base) {
  std::vector<double> a, b;
  for (int i = 0; i < kFrames; ++i) {
    // With one repetition MedianSeconds returns the time of that single run, so the median is
    // taken here over all the turns.
    a.push_back(MedianSeconds(1, ours));
    b.push_back(MedianSeconds(1, base));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  // For 30 frames this is index 15, the upper of the two middle values.
  return {a[a.size() / 2], b[b.size() / 2]};
}

std::string Figures(double ours, double base) {
  char b[96];
  std::snprintf(b, sizeof b, "ours_ms=%.3f base_ms=%.3f frames=%d", ours * 1000, base * 1000, kFrames);
  return b;
}

// ---- quad-overhead --------------------------------------------------------------------------------------

Result QuadOverhead() {
  EnsureVideoDriver();
  const int pw = 1024, ph = 768;
  auto picture = Picture(pw, ph);

  // Ours: the picture quad as the light layer draws it (pre-transformed, linear, one draw).
  ComPtr<IDirect3DDevice9> device;
  if (FAILED(CreateOffscreenDevice(kWidth, kHeight, device.Put()))) return {0, "no device"};
  auto texture = Texture(device.Get(), pw, ph, picture);
  // The baseline reads this same struct at fixed offsets: position at 0, colour at 16, texture
  // coordinate at 20, 28 bytes in all. A change to the members must be carried into the attribute
  // pointers and the FVF.
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
    // Corners sit at -0.5 because Direct3D 9 puts pixel centres on whole coordinates; the quad
    // then covers the target exactly, from -0.5 to 1919.5 across.
    float u, v;
  } quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
               {kWidth - 0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
               {-0.5f, kHeight - 0.5f, 0, 1, 0xFFFFFFFF, 0, 1},
               {kWidth - 0.5f, kHeight - 0.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
  ComPtr<IDirect3DVertexBuffer9> vb;
  device->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, 0x144, D3DPOOL_MANAGED, vb.Put());
  void* p;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, quad, sizeof quad);
  vb->Unlock();
  // The states are set again in every frame on purpose of the measurement: the cost of these calls
  // through the device is part of the time taken.
  auto ourFrame = [&] {
    device->BeginScene();
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTexture(0, texture.Get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetFVF(0x144);
    device->SetStreamSource(0, vb.Get(), 0, sizeof(V));
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    // Waits until the GPU is done, so the time covers the drawing and not just the queuing of
    // commands.
    glFinish();
  };
  // Untimed runs, so that work done only on first use stays out of the medians.
  for (int i = 0; i < 3; ++i) ourFrame();

  // Baseline: the same quad, texture and filtering in hand-written GL.
  PlainContext gl;
  if (!gl.ok()) return {0, "no baseline context"};
  // The vertex shader adds the half pixel back before scaling to clip space: x = -0.5 becomes -1
  // and x = 1919.5 becomes 1.
  GLuint program = PlainContext::Program(
      "#version 330 core\nin vec4 position; in vec4 color; in vec2 uv; out vec4 c; out vec2 t;\n"
      "uniform vec2 size;\n"
      "void main() { gl_Position = vec4((position.x + 0.5) * 2.0 / size.x - 1.0,"
      " (position.y + 0.5) * 2.0 / size.y - 1.0, position.z, 1.0); c = color; t = uv; }\n",
      "#version 330 core\nin vec4 c; in vec2 t; uniform sampler2D s; out vec4 o;\n"
      "void main() { o = texture(s, t) * c; }\n");
  GLuint tex, buffer;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pw, ph, 0, GL_BGRA, GL_UNSIGNED_BYTE, picture.data());
  // The default minifying filter expects mipmaps, and with only one level uploaded the texture
  // would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(V), nullptr);
  // GL_BGRA as the size makes GL reorder the bytes of a D3DCOLOR into red, green, blue, alpha; GL
  // accepts it only with normalised values.
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V), reinterpret_cast<void*>(16));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(20));
  for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
  glUseProgram(program);
  glUniform2f(glGetUniformLocation(program, "size"), kWidth, kHeight);
  auto baseFrame = [&] {
    // The device's frame runs between two baseline frames, so the context must be made current
    // each time.
    gl.Use();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
  };
  for (int i = 0; i < 3; ++i) baseFrame();
  auto [ours, base] = InterleavedMedians(ourFrame, baseFrame);
  gl.Use();
  glDeleteProgram(program);
  glDeleteTextures(1, &tex);
  glDeleteBuffers(1, &buffer);
  // Above 1 the device is slower than plain GL. The early returns use a ratio of 0 with the reason
  // as text.
  return {ours / base, Figures(ours, base)};
}

// ---- sprites-overhead ------------------------------------------------------------------------------------

constexpr int kSprites = 10000;

// Both paths upload these 24 bytes as they are; the baseline's attribute offsets 12 and 16 depend
// on this layout.
struct SpriteVertex {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};

// Writes the sprites of frame `f`: 16x16 quads on a moving grid, alpha varying.
void WriteSprites(SpriteVertex* out, int f) {
  for (int i = 0; i < kSprites; ++i) {
    // The modulus keeps the whole 16 pixel quad inside the target: x is at most 1903, so its right
    // edge is at most 1919. Sprite 100 in frame 1 lands at x = 3703 % 1904 = 1799, y = 1102 % 1064
    // = 38.
    float x = float((i * 37 + f * 3) % (kWidth - 16)), y = float((i * 11 + f * 2) % (kHeight - 16));
    // Alpha runs from 64 to 255, so no sprite is fully transparent.
    D3DCOLOR c = uint32_t(64 + (i + f) % 192) << 24 | 0xFFFFFF;
    SpriteVertex* q = out + i * 4;
    q[0] = {x, y, 0, c, 0, 0};
    q[1] = {x + 16, y, 0, c, 1, 0};
    q[2] = {x, y + 16, 0, c, 0, 1};
    q[3] = {x + 16, y + 16, 0, c, 1, 1};
  }
}

// Two triangles per sprite, sharing the edge between corners 1 and 2; sprite 1 gives 4, 5, 6, 6,
// 5, 7. The highest index is 39999, and 16 bits would suffice for up to 16384 sprites.
std::vector<uint16_t> SpriteIndices() {
  std::vector<uint16_t> indices;
  for (int j = 0; j < kSprites; ++j)
    for (int k : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(j * 4 + k));
  return indices;
}

Result SpritesOverhead() {
  EnsureVideoDriver();
  auto sprite = Sprite();
  auto indices = SpriteIndices();
  const UINT vertexBytes = kSprites * 4 * sizeof(SpriteVertex);

  ComPtr<IDirect3DDevice9> device;
  if (FAILED(CreateOffscreenDevice(kWidth, kHeight, device.Put()))) return {0, "no device"};
  auto texture = Texture(device.Get(), 16, 16, sprite);
  ComPtr<IDirect3DVertexBuffer9> vb;
  device->CreateVertexBuffer(vertexBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_DEFAULT, vb.Put());
  ComPtr<IDirect3DIndexBuffer9> ib;
  device->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib.Put());
  void* p;
  ib->Lock(0, 0, &p, 0);
  std::memcpy(p, indices.data(), indices.size() * 2);
  ib->Unlock();
  // Camera2D: pixel coordinates, y down.
  D3DMATRIX identity{}, view{}, projection{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1;
  view = identity;
  view._43 = 1;
  // Maps x from 0..1920 to -1..1 and y from 0..1080 to 1..-1. Depth 0 becomes 1 after the view and
  // 1 / 10000 + 0.5 = 0.5001 after this matrix, well inside Direct3D's range of 0 to 1.
  projection._11 = 2.0f / kWidth;
  projection._22 = -2.0f / kHeight;
  projection._33 = 1.0f / 10000;
  projection._41 = -1;
  projection._42 = 1;
  projection._43 = 0.5f;
  projection._44 = 1;
  // Shared by both frame functions, so each call writes new positions whichever side makes it.
  int frame = 0;
  auto ourFrame = [&] {
    void* data;
    // Discarding lets the driver hand out fresh memory instead of waiting for the GPU to finish
    // with the last frame's vertices.
    vb->Lock(0, 0, &data, D3DLOCK_DISCARD);
    WriteSprites(static_cast<SpriteVertex*>(data), frame++);
    vb->Unlock();
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTexture(0, texture.Get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetFVF(0x142);
    device->SetStreamSource(0, vb.Get(), 0, sizeof(SpriteVertex));
    device->SetIndices(ib.Get());
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kSprites * 4, 0, kSprites * 2);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
  };
  for (int i = 0; i < 3; ++i) ourFrame();

  PlainContext gl;
  if (!gl.ok()) return {0, "no baseline context"};
  // The shader turns Direct3D's clip depth of 0..w into GL's -w..w, and negates y.
  GLuint program = PlainContext::Program(
      "#version 330 core\nin vec4 position; in vec4 color; in vec2 uv; out vec4 c; out vec2 t;\n"
      "uniform mat4 m;\n"
      "void main() { vec4 p = m * vec4(position.xyz, 1.0); gl_Position = vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);"
      " c = color; t = uv; }\n",
      "#version 330 core\nin vec4 c; in vec2 t; uniform sampler2D s; out vec4 o;\n"
      "void main() { o = texture(s, t) * c; }\n");
  GLuint tex, buffers[2];
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_BYTE, sprite.data());
  // Point sampling matches Direct3D 9's default filter, which the device's frame leaves unset.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, vertexBytes, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex), nullptr);
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(SpriteVertex), reinterpret_cast<void*>(12));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex), reinterpret_cast<void*>(16));
  for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
  glUseProgram(program);
  D3DMATRIX wvp = projection;  // world and view only shift z here
  // Moving z by 1 before the projection adds _33 once to the translation, so the full matrix
  // product is not needed.
  wvp._43 += projection._33;
  // Direct3D multiplies row vectors. GL reads the same 16 floats as columns, which transposes the
  // matrix and suits the shader's m * v without a transpose flag.
  glUniformMatrix4fv(glGetUniformLocation(program, "m"), 1, GL_FALSE, &wvp._11);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  std::vector<SpriteVertex> vertices(size_t(kSprites) * 4);
  auto baseFrame = [&] {
    gl.Use();
    WriteSprites(vertices.data(), frame++);
    // Giving the buffer new storage before the upload is the counterpart of the discarding lock
    // above.
    glBufferData(GL_ARRAY_BUFFER, vertexBytes, nullptr, GL_DYNAMIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, vertexBytes, vertices.data());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawElements(GL_TRIANGLES, kSprites * 6, GL_UNSIGNED_SHORT, nullptr);
    glFinish();
  };
  for (int i = 0; i < 3; ++i) baseFrame();
  auto [ours, base] = InterleavedMedians(ourFrame, baseFrame);
  gl.Use();
  glDeleteProgram(program);
  glDeleteTextures(1, &tex);
  glDeleteBuffers(2, buffers);
  return {ours / base, Figures(ours, base)};
}

}  // namespace

VELLUMINE_BENCH("quad-overhead", QuadOverhead);
VELLUMINE_BENCH("sprites-overhead", SpritesOverhead);

}  // namespace vellumine::bench
