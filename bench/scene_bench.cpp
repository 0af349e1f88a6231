// The player's own work against the same work written directly: a picture frame at
// 1920 × 1080, loading a 13 MB document of pictures to its first frame, and the heap that
// load keeps.
#include <SDL.h>
#include <SDL_image.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "bench/bench.h"
#include "bench/plain_gl.h"
#include "slideshow/document_load.h"
#include "objects/geometry.h"
#include "document/resource_table.h"
#include "effects/water.h"
#include "objects3d/leaf_array.h"
#include "objects/rain.h"
#include "platform/d3d9/gl_device.h"

namespace {

using namespace vellumine;

// The test pictures, the device and the baselines' back buffers share this size, so both sides of
// a comparison fill the same number of pixels.
constexpr int kWidth = 1920, kHeight = 1080;

// A 1920 × 1080 landscape-like JPEG: smooth colour with fine noise, so it compresses as
// photographs do (about 0.8 MB).
std::vector<uint8_t> MakeJpeg(int seed) {
  // The seed sets both the gradients and the noise, so a test gets the same pixels in each run,
  // while different seeds give different pictures.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 24, SDL_PIXELFORMAT_RGB24);
  std::mt19937 generator{uint32_t(seed)};
  for (int y = 0; y < kHeight; ++y) {
    auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < kWidth; ++x) {
      int n = int(generator() % 48);
      // n adds 0 to 47 of noise. Red can pass 255 and wraps through the mask: with seed 1 at the
      // right edge, 254 + 13 + 47 = 314 becomes 58. Blue stays between 68 and 235 and does not
      // wrap.
      row[x * 3 + 0] = uint8_t((x * 255 / kWidth + seed * 13 + n) & 0xFF);
      row[x * 3 + 1] = uint8_t((y * 255 / kHeight + n) & 0xFF);
      row[x * 3 + 2] = uint8_t((128 + int(60 * std::sin((x + y + seed) * 0.01)) + n) & 0xFF);
    }
  }
  SDL_RWops* out = SDL_RWFromFile("/tmp/vellumine-bench.jpg", "wb");
  // The 1 lets SDL_image close the stream, which flushes the file before it is opened again for
  // reading.
  IMG_SaveJPG_RW(s, out, 1, 85);
  SDL_FreeSurface(s);
  FILE* f = std::fopen("/tmp/vellumine-bench.jpg", "rb");
  std::vector<uint8_t> bytes;
  if (f) {
    std::fseek(f, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    // A short read gives an empty vector instead of a truncated JPEG.
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
  }
  std::remove("/tmp/vellumine-bench.jpg");
  return bytes;
}

// A document of one slide per picture; `extend` adds to it (objects, images) before it is written.
std::vector<uint8_t> MakeDocument(const std::vector<std::vector<uint8_t>>& pictures,
                                  const std::function<void(SceneDocument&)>& extend = {}) {
  SceneDocument document;
  document.root = std::make_unique<DS_SlideShow_Light>();
  document.manager = std::make_unique<DS_DocResManager>();
  for (size_t i = 0; i < pictures.size(); ++i) {
    ds_string name = u"picture" + FromUtf8(std::to_string(i)) + u".jpg";
    auto* slide = new DS_SlideContainer;
    slide->light = CountedRef<DS_2D_Light>(new DS_2D_Light);
    slide->light->picture.name = name;
    slide->light->picture.timeStamp = 1;
    document.root->slides.emplace_back(slide);
    ModuleFileBlob blob;
    blob.name = name;
    blob.data = pictures[i];
    // The image is stored under the same name and time stamp (1) that the slide's picture carries.
    // The two pairs must stay equal, or the slide refers to an image the document does not hold.
    document.manager->storedImages.push_back({{name, 1}, {blob}});
  }
  // Called once the slides exist, so it can reach slides[0], and before writing, so what it adds
  // ends up in the bytes.
  if (extend) extend(document);
  return WriteSceneDocument(document);
}

GLuint Upload(SDL_Surface* picture) {
  // On a little-endian machine ABGR8888 lies in memory as R, G, B, A, which is what GL_RGBA with
  // GL_UNSIGNED_BYTE reads. Four-byte texels also satisfy GL's default row alignment.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(picture, SDL_PIXELFORMAT_ABGR8888, 0);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // GL's default minifying filter needs mipmaps. Only level 0 is uploaded, so without this the
  // texture would be incomplete and sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
  SDL_FreeSurface(rgba);
  return texture;
}

// A picture file decoded and uploaded as a plain GL texture.
GLuint UploadPicture(const std::vector<uint8_t>& bytes) {
  // The 1 closes the memory stream after decoding. The texture goes to whichever context is
  // current, so the tests make their DirectGl before they call this.
  SDL_Surface* decoded = IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1);
  GLuint texture = Upload(decoded);
  SDL_FreeSurface(decoded);
  return texture;
}

struct Scene {
  IDirect3DDevice9* device = nullptr;
  SceneDocument document;

  bool Open() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (FAILED(CreateOffscreenDevice(kWidth, kHeight, &device))) return false;
    CurrentDevice = device;
    return true;
  }
  void Load(std::span<const uint8_t> bytes) {
    document = LoadSceneDocument(bytes);
    for (auto& slide : document.root->slides) slide->BuildRenderObjects();
    document.root->SetStretchAll(true);
  }
  // Median seconds of a frame of the show from 2 s on, 30 steps a second, after five to warm up.
  double MedianShowFrame() {
    for (int i = 0; i < 5; ++i) ShowFrame();
    return bench::MedianSeconds(31, [&] { ShowFrame(); });
  }
  // The show's next frame, from 2 s on at 30 steps a second.
  void ShowFrame() { Frame(showTime += 1.0f / 30); }
  float showTime = 2.0f;
  void Frame(float time) {
    document.root->Update(time);
    device->BeginScene();
    document.root->Draw();
    device->EndScene();
    glFinish();
  }
  ~Scene() {
    document = {};
    CurrentDevice = nullptr;
    if (device) device->Release();
  }
};

// The device draws a frame of a document of its own first, so that what it keeps for drawing
// anything at all (compiled shaders, the rasterizer's buffers) is not charged to the load.
void WarmDevice(Scene& scene, const std::vector<uint8_t>& picture) {
  {
    Scene warm;
    warm.device = scene.device;
    // warm borrows the device instead of calling Open. Its destructor calls Release, so it needs a
    // reference of its own, or the caller's device would lose one.
    warm.device->AddRef();
    warm.Load(MakeDocument({picture}));
    warm.Frame(1);
  }
  // The end of warm has set the global to null; the caller's scene still needs it.
  CurrentDevice = scene.device;
}

bench::Result PictureFrame() {
  std::vector<std::vector<uint8_t>> pictures = {MakeJpeg(1), MakeJpeg(2)};
  std::vector<uint8_t> file = MakeDocument(pictures);
  Scene scene;
  if (!scene.Open()) return {0, "no GL context"};
  scene.Load(file);
  // 10.5 s: the first slide in full view. Its fade quad is drawn all the same, at alpha 0, so
  // both quads draw as in every frame of a show.
  for (int i = 0; i < 5; ++i) scene.Frame(10.5f);

  bench::DirectGl direct(kWidth, kHeight);
  GLuint texture = UploadPicture(pictures[0]);
  for (int i = 0; i < 5; ++i) direct.Frame(texture, 0.0f);
  glFinish();
  // Frames of a few milliseconds: many of them, ours and the baseline's in turn.
  auto [ours, base] = bench::AlternateMedians(
      61, [&] { scene.device->TestCooperativeLevel(); }, [&] { scene.Frame(10.5f); }, [&] { direct.MakeCurrent(); },
      [&] {
        direct.Frame(texture, 0.0f);
        glFinish();
      });
  direct.MakeCurrent();
  glDeleteTextures(1, &texture);
  scene.device->TestCooperativeLevel();  // back to the device's context before it goes
  char figures[128];
  std::snprintf(figures, sizeof figures, "ours_ms=%.3f base_ms=%.3f", ours * 1e3, base * 1e3);
  return {ours / base, figures};
}

std::vector<std::vector<uint8_t>> SixteenPictures() {
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < 16; ++i) pictures.push_back(MakeJpeg(i + 10));
  return pictures;
}

// The load of sixteen full-HD pictures against decoding and uploading them one after another
// in plain code: to the first finished frame (`all` false) or until every slide's picture is on
// the device, the frame loop running as the player runs it (updates a frame, drawing only what
// changes: the first slide's picture stands still), as fast as the pictures come. Each load
// takes a large share of a second, and a busy machine slows one more than another: the
// medians of 21 loads, ours and the baseline's in turn.
bench::Result Load13Mb(bool all) {
  constexpr int kLoads = 21;
  std::vector<std::vector<uint8_t>> pictures = SixteenPictures();
  std::vector<uint8_t> file = MakeDocument(pictures);
  Scene scene;
  if (!scene.Open()) return {0, "no GL context"};
  WarmDevice(scene, pictures[0]);
  bench::DirectGl direct(kWidth, kHeight);
  std::vector<double> oursTimes, baseTimes;
  size_t frames = 0;
  for (int load = 0; load < kLoads; ++load) {
    scene.device->TestCooperativeLevel();
    auto start = std::chrono::steady_clock::now();
    scene.Load(file);
    scene.Frame(1);
    frames = 1;
    if (all) {
      DS_DocResManager& manager = *scene.document.manager;
      for (float time = 1; manager.PendingPictures() > 0; ++frames) {
        time += 1.0f / 30;
        const size_t before = manager.PendingPictures();
        scene.document.root->Update(time);
        if (manager.PendingPictures() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      glFinish();
    }
    oursTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    scene.document = {};

    direct.MakeCurrent();
    start = std::chrono::steady_clock::now();
    std::vector<GLuint> textures;
    for (const auto& picture : pictures) textures.push_back(UploadPicture(picture));
    glFinish();
    baseTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    glDeleteTextures(GLsizei(textures.size()), textures.data());
  }
  std::sort(oursTimes.begin(), oursTimes.end());
  std::sort(baseTimes.begin(), baseTimes.end());
  const double ours = oursTimes[kLoads / 2], base = baseTimes[kLoads / 2];
  scene.device->TestCooperativeLevel();
  char figures[192];
  std::snprintf(figures, sizeof figures, "ours_ms=%.1f base_ms=%.1f document_bytes=%zu updates=%zu loads=%d", ours * 1e3,
                base * 1e3, file.size(), frames, kLoads);
  return {ours / base, figures};
}

bench::Result Load13MbFirstFrame() { return Load13Mb(false); }
bench::Result Load13MbAll() { return Load13Mb(true); }

// The heap a load of sixteen full-HD pictures keeps once every picture is on the device and
// its first frame is drawn, against the document's bytes plus the sixteen textures' texels.
bench::Result Heap13Mb() {
  std::vector<std::vector<uint8_t>> pictures = SixteenPictures();
  std::vector<uint8_t> file = MakeDocument(pictures);
  Scene scene;
  if (!scene.Open()) return {0, "no GL context"};
  WarmDevice(scene, pictures[0]);
  // Taken after the file's bytes and the pictures are in memory and the device is warm, so none of
  // those count as growth; a copy of them made by the load does.
  size_t before = bench::HeapInUse();
  scene.Load(file);
  scene.Frame(1);
  // What the load keeps once every picture is on the device.
  scene.document.manager->FinishPendingPictures();
  size_t after = bench::HeapInUse();
  // The textures' share is 16 × 1920 × 1080 × 4 = 132,710,400 bytes, printed as 132.7 MB.
  double allowed = double(file.size()) + 16.0 * kWidth * kHeight * 4;
  // The sizes are unsigned, so a heap that shrank would wrap to a huge number; it counts as no
  // growth instead.
  double growth = double(after > before ? after - before : 0);
  char figures[160];
  std::snprintf(figures, sizeof figures, "heap_growth_mb=%.1f document_mb=%.1f textures_mb=%.1f", growth / 1e6,
                double(file.size()) / 1e6, 16.0 * kWidth * kHeight * 4 / 1e6);
  return {growth / allowed, figures};
}

// A rain drop's picture, 8 × 32, as PNG bytes.
std::vector<uint8_t> MakeDrop() {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 32, 32, SDL_PIXELFORMAT_RGBA32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 8; ++x) {
      auto* texel = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
      texel[0] = texel[1] = texel[2] = 220;
      // The outer columns are clear and the rest grows denser downwards, from 0 in the top row to
      // 31 × 8 = 248 in the last, which still fits a byte.
      texel[3] = uint8_t((x == 0 || x == 7) ? 0 : y * 8);
    }
  SDL_RWops* out = SDL_RWFromFile("/tmp/vellumine-bench-drop.png", "wb");
  IMG_SavePNG_RW(s, out, 1);
  SDL_FreeSurface(s);
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen("/tmp/vellumine-bench-drop.png", "rb")) {
    uint8_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  std::remove("/tmp/vellumine-bench-drop.png");
  return bytes;
}

// The most quads that 16-bit indices can reach: 16384 × 4 = 65536 vertices, so the last index is
// 65535. One more sprite would wrap round to vertex 0 in the plain loop's index buffer.
constexpr uint32_t kRainSprites = 16384;

// Rain at full count over a picture: update and draw of the slide in one frame, against plain
// GL drawing the same picture and fade quads, then moving the same number of drops in a plain
// loop, writing their quads in the same vertex layout, uploading them and drawing them with
// one indexed call.
bench::Result Sprites16k() {
  std::vector<uint8_t> picture = MakeJpeg(3);
  ModuleFileBlob drop;
  drop.name = u"drop.png";
  drop.data = MakeDrop();
  std::vector<uint8_t> file = MakeDocument({picture}, [&](SceneDocument& document) {
    auto* rain = new DS_RainConstructor;
    rain->count.value = kRainSprites;
    rain->spriteSize.value = 32;
    rain->texture.name = drop.name;
    rain->texture.timeStamp = 1;
    // The name and the time stamp 1 repeat those of rain->texture, as with the slides' pictures.
    document.manager->storedImages.push_back({{drop.name, 1}, {drop}});
    document.root->slides[0]->constructors.emplace_back(rain);
  });

  Scene scene;
  if (!scene.Open()) return {0, "no GL context"};
  scene.Load(file);
  double ours = scene.MedianShowFrame();

  bench::DirectGl direct(kWidth, kHeight);
  GLuint texture = UploadPicture(picture);
  GLuint dropTexture = UploadPicture(drop.data);

  // The vertex colour is a 32-bit ARGB value, whose bytes lie in memory as B, G, R, A on a
  // little-endian machine; the bgra swizzle puts them in order. The names at the end take
  // locations 0, 1 and 2, which the attribute pointers below use.
  GLuint program = bench::PlainProgram(
      "#version 330 core\nin vec3 position; in vec4 colour; in vec2 uv; uniform mat4 transform;\n"
      "out vec4 tint; out vec2 coord;\n"
      "void main() { tint = colour.bgra; coord = uv; gl_Position = transform * vec4(position, 1.0); }",
      "#version 330 core\nin vec4 tint; in vec2 coord; uniform sampler2D picture; out vec4 colour;\n"
      "void main() { colour = texture(picture, coord) * tint; }",
      {"position", "colour", "uv"});
  GLint transform = glGetUniformLocation(program, "transform");
  GLuint vao = 0, buffers[2] = {};
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, kRainSprites * 4 * sizeof(DX_V::PCT), nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(DX_V::PCT), nullptr);
  glEnableVertexAttribArray(1);
  // Three position floats fill the first 12 bytes, the colour the next 4, and the texture
  // coordinates start at 16. GL_TRUE scales the colour bytes to 0..1.
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(DX_V::PCT), reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(DX_V::PCT), reinterpret_cast<void*>(16));
  std::vector<uint16_t> indices(kRainSprites * 6);
  for (uint32_t i = 0; i < kRainSprites; ++i) {
    // Two triangles share the edge between corners 1 and 2. Sprite 2 has corner 8 and gives 8, 9,
    // 10, 10, 9, 11.
    const uint16_t corner = uint16_t(i * 4), order[6] = {0, 1, 2, 2, 1, 3};
    for (int k = 0; k < 6; ++k) indices[i * 6 + k] = uint16_t(corner + order[k]);
  }
  // Bound while the vertex array is bound, which remembers it; binding that array in each frame
  // brings the indices back.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
  // Picture space to clip space: x right and y down over 1920 × 1080.
  const float picture_to_clip[16] = {2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};

  struct Drop {
    float x, y, speed, halfWidth, halfHeight;
  };
  std::vector<Drop> drops(kRainSprites);
  std::mt19937 generator{7};
  for (Drop& d : drops)
    d = {float(generator() % kWidth), float(generator() % kHeight), 1000.0f + float(generator() % 1000), 4, 16};
  std::vector<DX_V::PCT> vertices(kRainSprites * 4);
  auto plainFrame = [&] {
    direct.Frame(texture, 0.0f);
    const float step = 1.0f / 30;
    for (size_t i = 0; i < drops.size(); ++i) {
      Drop& d = drops[i];
      d.y += step * d.speed;
      // A drop wraps only once its top edge is below the picture, and by the picture's height plus
      // its own: with a half height of 16, y = 1100 becomes 1100 - 1112 = -12, so it enters again
      // at the top.
      if (d.y - d.halfHeight > kHeight) d.y -= kHeight + 2 * d.halfHeight;
      const float left = d.x - d.halfWidth, right = d.x + d.halfWidth, top = d.y - d.halfHeight, bottom = d.y + d.halfHeight;
      DX_V::PCT* v = &vertices[i * 4];
      // The corners must keep this order, left bottom, left top, right bottom, right top, because
      // the index pattern counts on it.
      v[0] = {left, bottom, 0, 0xFFFFFFFF, 0, 1};
      v[1] = {left, top, 0, 0xFFFFFFFF, 0, 0};
      v[2] = {right, bottom, 0, 0xFFFFFFFF, 1, 1};
      v[3] = {right, top, 0, 0xFFFFFFFF, 1, 0};
    }
    // direct.Frame has bound its own vertex array and program, so the drops' own are set again
    // before the draw.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertices.size() * sizeof(DX_V::PCT)), vertices.data());
    glUseProgram(program);
    glUniformMatrix4fv(transform, 1, GL_FALSE, picture_to_clip);
    glBindTexture(GL_TEXTURE_2D, dropTexture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, nullptr);
    glFinish();
  };
  for (int i = 0; i < 5; ++i) plainFrame();
  double base = bench::MedianSeconds(31, plainFrame);
  glDeleteBuffers(2, buffers);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  GLuint textures[2] = {texture, dropTexture};
  glDeleteTextures(2, textures);
  scene.device->TestCooperativeLevel();
  char figures[128];
  std::snprintf(figures, sizeof figures, "ours_ms=%.3f base_ms=%.3f sprites=%u", ours * 1e3, base * 1e3, kRainSprites);
  return {ours / base, figures};
}

// The baseline's fragment shader: the water effect's own pixel shader (from the shared module,
// as the player reads it), its parameters and samplers declared as plain uniforms.
std::string WaterFragmentShader() {
  // Each failure in this function returns an empty string, which WaterFx reports instead of
  // compiling a broken shader.
  const ResourceTable* module = LoadResourceModule(u"common_res.dll");
  if (!module) return {};
  std::span<const uint8_t> bytes = module->Find("RCDATA", 90);
  std::string fx(bytes.begin(), bytes.end());
  std::string glsl = "#version 330 core\nin vec2 uv; out vec4 fragment; vec4 v_texcoord0;\n";
  std::istringstream lines(fx);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string type, name;
    words >> type >> name;
    if (name.empty()) continue;
    // Cuts the name at the first semicolon, equals sign or space. A line "float2 Scale;" gives the
    // words "float2" and "Scale;" and becomes "uniform vec2 Scale;". Lines whose first word is not
    // in the table add nothing.
    name = name.substr(0, name.find_first_of(";= "));
    static const std::map<std::string, std::string> types = {
        {"float", "float"}, {"float2", "vec2"}, {"float3", "vec3"}, {"float4", "vec4"}, {"sampler", "sampler2D"}};
    if (auto t = types.find(type); t != types.end()) glsl += "uniform " + t->second + " " + name + ";\n";
  }
  size_t start = fx.find("vec4 ps_main()");
  if (start == std::string::npos) return {};
  int depth = 0;
  size_t end = start;
  // Finds the end of the function by counting braces: the depth rises at each opening one, and the
  // closing one that brings it back to 0 ends the body. end then stands on that brace, hence the +
  // 1 in the substr below.
  for (; end < fx.size(); ++end) {
    if (fx[end] == '{') ++depth;
    if (fx[end] == '}' && --depth == 0) break;
  }
  // The function body reads v_texcoord0, declared above as an ordinary global, so main fills it
  // from uv before calling ps_main.
  glsl += fx.substr(start, end + 1 - start) + "\nvoid main() { v_texcoord0 = vec4(uv, 0.0, 1.0); fragment = ps_main(); }\n";
  return glsl;
}

// A slide with the water effect over its picture, against plain GL drawing the picture and the
// same fragment shader over it.
bench::Result WaterFx() {
  std::vector<uint8_t> picture = MakeJpeg(5);
  std::vector<uint8_t> file = MakeDocument(
      {picture}, [](SceneDocument& document) { document.root->slides[0]->constructors.emplace_back(new DS_WaterFX); });
  std::string fragment = WaterFragmentShader();
  if (fragment.empty()) return {0, "no water effect in common_res.dll next to the bench"};

  Scene scene;
  if (!scene.Open()) return {0, "no GL context"};
  scene.Load(file);
  double ours = scene.MedianShowFrame();

  bench::DirectGl direct(kWidth, kHeight);
  GLuint texture = UploadPicture(picture);
  // Element 0 stays unused so that the index equals the texture unit; unit 0 gets the picture from
  // `texture`.
  GLuint textures[3] = {};  // bump map, mask
  glGenTextures(2, textures + 1);
  std::vector<uint32_t> noise(256 * 256);
  std::mt19937 generator{9};
  for (uint32_t& texel : noise) texel = generator();
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, noise.data());
  // A single white texel, so the mask reads as 1 in all channels at any coordinate.
  const uint32_t white = 0xFFFFFFFF;
  glBindTexture(GL_TEXTURE_2D, textures[2]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
  // v runs down from the top here: y = 1 gives 0 and y = -1 gives 1. That matches the upload
  // order, in which a picture's top row comes first.
  GLuint water = bench::PlainProgram(
      "#version 330 core\nin vec2 position; out vec2 uv;\n"
      "void main() { uv = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5); gl_Position = vec4(position, 0.0, 1.0); }",
      fragment.c_str(), {"position"});
  // glUniform calls act on the program in use, so it is chosen before any of them. The values
  // persist in the program, which leaves only Time to set in each frame.
  glUseProgram(water);
  glUniform1i(glGetUniformLocation(water, "Bump"), 1);
  glUniform1i(glGetUniformLocation(water, "Picture"), 0);
  glUniform1i(glGetUniformLocation(water, "Where"), 2);
  glUniform4f(glGetUniformLocation(water, "BampTrans"), 0.02f, 0.0f, 0.0f, 0.02f);
  glUniform3f(glGetUniformLocation(water, "P1"), -0.998f, -1.0f, -0.998f);
  glUniform3f(glGetUniformLocation(water, "P2"), 1.0f, 1.0327f, 1.0f);
  glUniform2f(glGetUniformLocation(water, "Direction1"), -34.8f, -29.2f);
  glUniform2f(glGetUniformLocation(water, "Direction2"), -0.0019f, -0.0016f);
  glUniform3f(glGetUniformLocation(water, "Vhalf"), 0.447f, 0.894f, 0.0f);
  glUniform3f(glGetUniformLocation(water, "Color"), 1, 1, 1);
  glUniform2f(glGetUniformLocation(water, "Scale"), 1.7777778f, 1.0f);
  GLint timeLocation = glGetUniformLocation(water, "Time");
  float time = 2.0f;
  auto plainFrame = [&] {
    direct.Frame(texture, 0.0f);
    glUseProgram(water);
    glUniform1f(timeLocation, time += 1.0f / 30);
    // Counts down so that unit 0 is the active one at the end. DirectGl binds its picture without
    // choosing a unit, and its sampler reads unit 0, so ending on another unit would break the
    // next frame.
    for (int unit = 2; unit >= 0; --unit) {
      glActiveTexture(GLenum(GL_TEXTURE0 + unit));
      glBindTexture(GL_TEXTURE_2D, unit == 0 ? texture : textures[unit]);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Draws the quad of DirectGl, whose vertex array Frame left bound; this works because position
    // has location 0 in both programs.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
  };
  for (int i = 0; i < 5; ++i) plainFrame();
  double base = bench::MedianSeconds(31, plainFrame);
  glDeleteProgram(water);
  glDeleteTextures(2, textures + 1);
  glDeleteTextures(1, &texture);
  scene.device->TestCooperativeLevel();
  char figures[128];
  std::snprintf(figures, sizeof figures, "ours_ms=%.3f base_ms=%.3f", ours * 1e3, base * 1e3);
  return {ours / base, figures};
}

// A leaf: a pointed diamond of four triangles, folded along its midrib, as X text.
constexpr char kLeafX[] =
    "xof 0303txt 0032\nMesh leaf {\n 6;\n 0.0;0.5;0.0;, 0.3;0.1;0.05;, 0.2;-0.3;0.03;, 0.0;-0.5;0.0;,"
    " -0.2;-0.3;0.03;, -0.3;0.1;0.05;;\n 4;\n 3;0,1,5;, 3;1,2,5;, 3;2,4,5;, 3;2,3,4;;\n"
    " MeshTextureCoords {\n  6;\n  0.5;0.0;, 0.8;0.4;, 0.7;0.8;, 0.5;1.0;, 0.3;0.8;, 0.2;0.4;;\n }\n}\n";

constexpr int kLeaves = 1000;

// A population of 1,000 falling leaves over a picture (update and draw), against plain GL
// drawing the picture and then each leaf as the group's drawing rule has it: with a matrix
// uniform, blended by the leaf texture's alpha, the faces the counter-clockwise cull keeps
// and then those the clockwise cull keeps, two draws a leaf.
bench::Result Meshes1k() {
  std::vector<uint8_t> picture = MakeJpeg(7);
  std::vector<uint8_t> leafPicture = MakeDrop();
  std::vector<uint8_t> file = MakeDocument({picture}, [&](SceneDocument& document) {
    auto* leaves = new DS_3D_in_2D_array_Constructor;
    leaves->count.value = kLeaves;
    leaves->meshBlob.name = u"leaf.x";
    leaves->meshBlob.data.assign(kLeafX, kLeafX + sizeof kLeafX - 1);
    leaves->textureBlob.name = u"leaf.png";
    leaves->textureBlob.data = leafPicture;
    leaves->params.leafSize.value = 40;
    leaves->params.travelSpeed.value = 100;
    leaves->params.sway.value = 30;
    leaves->params.driftRate.value = 5;
    leaves->params.travel.SetTravelAngle(270);
    document.root->slides[0]->constructors.emplace_back(leaves);
  });

  Scene scene;
  if (!scene.Open()) return {0, "no GL context"};
  scene.Load(file);
  for (int i = 0; i < 5; ++i) scene.ShowFrame();
  auto* array = dynamic_cast<DS_3D_in_2D_array*>(scene.document.root->slides[0]->renderObjects.front().Get());

  bench::DirectGl direct(kWidth, kHeight);
  GLuint texture = UploadPicture(picture);
  GLuint leafTexture = UploadPicture(leafPicture);
  // The layer's sampler states: linear, mirrored.
  glBindTexture(GL_TEXTURE_2D, leafTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
  GLuint program = bench::PlainProgram(
      "#version 330 core\nin vec3 position; in vec2 uv; uniform mat4 transform; out vec2 coord;\n"
      "void main() { coord = uv; gl_Position = transform * vec4(position, 1.0); }",
      "#version 330 core\nin vec2 coord; uniform sampler2D picture; out vec4 colour;\n"
      "void main() { colour = texture(picture, coord); }",
      {"position", "uv"});
  GLint transform = glGetUniformLocation(program, "transform");
  const float vertices[] = {0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.3f, 0.1f, 0.05f, 0.8f, 0.4f, 0.2f, -0.3f, 0.03f, 0.7f, 0.8f,
                            0.0f, -0.5f, 0.0f, 0.5f, 1.0f, -0.2f, -0.3f, 0.03f, 0.3f, 0.8f, -0.3f, 0.1f, 0.05f, 0.2f, 0.4f};
  const uint16_t indices[] = {0, 1, 5, 1, 2, 5, 2, 4, 5, 2, 3, 4};
  GLuint vao = 0, buffers[2] = {};
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  struct Leaf {
    float x, y, angle, spin;
  };
  std::vector<Leaf> fallen(kLeaves);
  std::mt19937 generator{11};
  for (Leaf& l : fallen)
    l = {float(generator() % kWidth), float(generator() % kHeight), float(generator() % 628) / 100, 0.5f + float(generator() % 100) / 100};
  auto plainFrame = [&] {
    direct.Frame(texture, 0.0f);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindTexture(GL_TEXTURE_2D, leafTexture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_CULL_FACE);
    const float step = 1.0f / 30;
    for (Leaf& l : fallen) {
      l.y += step * 100;
      if (l.y > kHeight + 20) l.y -= kHeight + 40;
      l.x += std::sin(l.angle) * 0.5f;
      l.angle += step * l.spin;
      // Scale 40 pixels, turned about y and z, placed in picture space, then to clip space.
      const float c = std::cos(l.angle), s = std::sin(l.angle), size = 40;
      const float m[16] = {size * c * 2 / kWidth, -size * s * 2 / kHeight, 0, 0,
                           size * s * c * 2 / kWidth, size * c * c * -2 / kHeight, size * s * 0.001f, 0,
                           0, 0, 0.001f, 0,
                           l.x * 2 / kWidth - 1, 1 - l.y * 2 / kHeight, 0.5f, 1};
      glUniformMatrix4fv(transform, 1, GL_FALSE, m);
      glCullFace(GL_BACK);
      glDrawElements(GL_TRIANGLES, 12, GL_UNSIGNED_SHORT, nullptr);
      glCullFace(GL_FRONT);
      glDrawElements(GL_TRIANGLES, 12, GL_UNSIGNED_SHORT, nullptr);
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glFinish();
  };
  for (int i = 0; i < 5; ++i) plainFrame();
  scene.device->TestCooperativeLevel();
  auto [ours, base] = bench::AlternateMedians(
      31, [&] { scene.device->TestCooperativeLevel(); }, [&] { scene.ShowFrame(); },
      [&] { direct.MakeCurrent(); }, plainFrame);
  const vellumine::GroupBatchFigures drawn = array ? array->group.batch.figures : vellumine::GroupBatchFigures{};
  // The same frames drawn one object at a time, two draws an object as the baseline does.
  vellumine::MeshGroupDrawing = vellumine::GroupDrawing::PerObject;
  auto [oneByOne, base2] = bench::AlternateMedians(
      31, [&] { scene.device->TestCooperativeLevel(); }, [&] { scene.ShowFrame(); },
      [&] { direct.MakeCurrent(); }, plainFrame);
  vellumine::MeshGroupDrawing = vellumine::GroupDrawing::Batched;
  // The frames themselves: ten of them drawn both ways must be the same, pixel for pixel.
  auto frameDrawn = [&](vellumine::GroupDrawing way) {
    vellumine::MeshGroupDrawing = way;
    scene.device->BeginScene();
    scene.document.root->Draw();
    scene.device->EndScene();
    std::vector<uint8_t> pixels;
    ComPtr<IDirect3DSurface9> back;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(scene.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put())) &&
        SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      for (int y = 0; y < kHeight; ++y) {
        const auto* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
        pixels.insert(pixels.end(), row, row + kWidth * 4);
      }
      back->UnlockRect();
    }
    vellumine::MeshGroupDrawing = vellumine::GroupDrawing::Batched;
    return pixels;
  };
  scene.device->TestCooperativeLevel();
  bool sameFrames = true;
  for (int frame = 0; frame < 10; ++frame) {
    scene.document.root->Update(scene.showTime += 1.0f / 30);
    const std::vector<uint8_t> batched = frameDrawn(vellumine::GroupDrawing::Batched);
    sameFrames = sameFrames && !batched.empty() && batched == frameDrawn(vellumine::GroupDrawing::PerObject);
  }
  direct.MakeCurrent();
  glDeleteBuffers(2, buffers);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  GLuint textures[2] = {texture, leafTexture};
  glDeleteTextures(2, textures);
  scene.device->TestCooperativeLevel();
  char figures[256];
  std::snprintf(figures, sizeof figures,
                "ours_ms=%.3f base_ms=%.3f leaves=%d draws=%zu drawn_alone=%zu per_object_ratio=%.3f "
                "per_object_ms=%.3f same_frames=%d",
                ours * 1e3, base * 1e3, kLeaves, drawn.drawCalls, drawn.perObjectObjects, oneByOne / base2,
                oneByOne * 1e3, sameFrames ? 1 : 0);
  bench::Result result{ours / base, figures};
  if (!sameFrames) result.failure = "the leaves drawn in one go differ from the leaves drawn one by one";
  return result;
}

}  // namespace

VELLUMINE_BENCH("meshes-1k", Meshes1k);
VELLUMINE_BENCH("water-fx", WaterFx);
VELLUMINE_BENCH("sprites-16k", Sprites16k);
VELLUMINE_BENCH("picture-frame", PictureFrame);
// This and load-13mb-all share the code and the kind of baseline in Load13Mb and differ only in
// when the player's clock stops.
VELLUMINE_BENCH("load-13mb", Load13MbFirstFrame);
VELLUMINE_BENCH("load-13mb-all", Load13MbAll);
VELLUMINE_BENCH("heap-13mb", Heap13Mb);
