// The demo's sprite pictures: small RGBA images with soft edges, painted from distance
// functions and 4 × 4 supersampled, so that the sprites look smooth at any scale the scene
// draws them. Strips are frames laid side by side, as the sprite classes expect them.
#include "tools/demo_sprites.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vellumine::demo {
namespace {

constexpr float kPiF = 3.14159265f;

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
float Smooth(float edge0, float edge1, float x) {
  float t = Clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

// Distance from p to the segment a-b.
float Segment(float px, float py, float ax, float ay, float bx, float by) {
  float dx = bx - ax, dy = by - ay;
  float t = Clamp01(((px - ax) * dx + (py - ay) * dy) / std::max(1e-6f, dx * dx + dy * dy));
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// Signed distance to an ellipse, roughly (negative inside); good enough for soft shapes.
float Ellipse(float px, float py, float cx, float cy, float rx, float ry) {
  float k = std::hypot((px - cx) / rx, (py - cy) / ry);
  return (k - 1) * std::min(rx, ry);
}

// "Over" compositing of straight-alpha colours.
Rgba Over(Rgba below, Rgba above) {
  float a = above.a + below.a * (1 - above.a);
  if (a <= 0) return {};
  auto mix = [&](float b, float t) { return (t * above.a + b * below.a * (1 - above.a)) / a; };
  return {mix(below.r, above.r), mix(below.g, above.g), mix(below.b, above.b), a};
}

using Shader = std::function<Rgba(float x, float y)>;

bool Save(int width, int height, const Shader& shade, const fs::path& path) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return false;
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch;
    for (int x = 0; x < width; ++x) {
      // Premultiplied sum of 16 samples, then back to straight alpha.
      float r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          Rgba c = shade(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      uint8_t* texel = row + x * 4;
      float inverse = a > 0 ? 1 / a : 0;
      texel[0] = uint8_t(std::lround(Clamp01(r * inverse) * 255));
      texel[1] = uint8_t(std::lround(Clamp01(g * inverse) * 255));
      texel[2] = uint8_t(std::lround(Clamp01(b * inverse) * 255));
      texel[3] = uint8_t(std::lround(Clamp01(a / 16) * 255));
    }
  }
  bool ok = IMG_SavePNG(surface, path.string().c_str()) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

// A bird seen from the side, facing right, wings at `lift` (-1 down .. 1 up).
Rgba Bird(float x, float y, float lift) {
  const float w = 96, h = 64;
  float u = x / w, v = y / h;
  float body = Ellipse(u, v, 0.5f, 0.55f, 0.2f, 0.065f) * w;
  float head = Ellipse(u, v, 0.74f, 0.5f, 0.06f, 0.06f) * w;
  float beak = Segment(u, v, 0.79f, 0.5f, 0.86f, 0.52f) * w - 1.2f;
  float tail = Segment(u, v, 0.3f, 0.55f, 0.16f, 0.5f + 0.02f * lift) * w - 3.0f * (1 - Clamp01((0.3f - u) / 0.14f) * 0.4f);
  // The wing: a tapering stroke from the shoulder to the tip, bent at the wrist.
  float wristX = 0.47f, wristY = 0.55f - 0.22f * lift;
  float tipX = 0.3f, tipY = 0.55f - 0.45f * lift;
  float inner = Segment(u, v, 0.56f, 0.53f, wristX, wristY) * w - 6.5f;
  float outer = Segment(u, v, wristX, wristY, tipX, tipY) * w - 5.0f * (0.4f + 0.6f * Clamp01((u - tipX) / (wristX - tipX + 1e-3f)));
  float d = std::min({body, head, beak, tail, inner, outer});
  float alpha = Smooth(1.0f, -1.0f, d);
  return {0.13f, 0.12f, 0.14f, alpha};
}

// A koi seen from above, facing right: orange with white patches and a fanned tail.
Rgba Koi(float x, float y) {
  float u = x / 128, v = y / 56;
  float body = Ellipse(u, v, 0.55f, 0.5f, 0.34f, 0.2f - 0.1f * Clamp01((0.55f - u) / 0.34f)) * 128;
  float tail = std::min(Segment(u, v, 0.22f, 0.5f, 0.06f, 0.3f), Segment(u, v, 0.22f, 0.5f, 0.06f, 0.7f)) * 128 - 5;
  float fins = std::min(Ellipse(u, v, 0.6f, 0.22f, 0.07f, 0.1f), Ellipse(u, v, 0.6f, 0.78f, 0.07f, 0.1f)) * 128;
  float d = std::min({body, tail, fins});
  float alpha = Smooth(1.0f, -1.0f, d) * (d < body - 0.5f ? 0.75f : 1.0f);
  float patch = std::sin(u * 17) * std::cos(v * 9 + u * 5);
  Rgba c = patch > 0.25f ? Rgba{0.97f, 0.95f, 0.9f, alpha} : Rgba{0.98f, 0.45f, 0.1f, alpha};
  float eyes = std::min(Ellipse(u, v, 0.83f, 0.4f, 0.02f, 0.04f), Ellipse(u, v, 0.83f, 0.6f, 0.02f, 0.04f));
  if (eyes < 0) c = {0.05f, 0.05f, 0.05f, alpha};
  float shade = 0.75f + 0.25f * Clamp01(1 - std::fabs(v - 0.5f) * 3);
  return {c.r * shade, c.g * shade, c.b * shade, c.a};
}

// A sailing boat: hull, mast, two sails, as a dark silhouette against the sunset.
Rgba Sailboat(float x, float y) {
  float u = x / 120, v = y / 150;
  // The hull: a trapezoid at the bottom.
  float hullTop = 0.82f, hullBottom = 0.93f;
  float inset = (v - hullTop) / (hullBottom - hullTop) * 0.12f;
  float hull = std::max({hullTop - v, v - hullBottom, 0.08f + inset - u, u - (0.95f - inset)}) * 120;
  float mast = Segment(u, v, 0.5f, 0.06f, 0.5f, 0.83f) * 120 - 1.5f;
  // Mainsail: the triangle (0.52, 0.1) (0.52, 0.78) (0.9, 0.78); jib: (0.48, 0.14) (0.48, 0.78) (0.15, 0.78).
  auto triangle = [&](float ax, float ay, float bx, float by, float cx, float cy) {
    auto edge = [&](float x0, float y0, float x1, float y1) {
      float nx = y1 - y0, ny = x0 - x1, n = std::hypot(nx, ny);
      return ((u - x0) * nx + (v - y0) * ny) / n;
    };
    float e1 = edge(ax, ay, bx, by), e2 = edge(bx, by, cx, cy), e3 = edge(cx, cy, ax, ay);
    float s = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax) > 0 ? 1.0f : -1.0f;  // either winding
    return std::max({e1 * s, e2 * s, e3 * s}) * 120;
  };
  float main = triangle(0.53f, 0.1f, 0.53f, 0.78f, 0.9f, 0.78f);
  float jib = triangle(0.47f, 0.16f, 0.47f, 0.78f, 0.16f, 0.78f);
  float d = std::min({hull, mast, main, jib});
  float lit = main < 0 || jib < 0 ? 0.1f : 0.0f;  // the sails catch a little of the light
  return {0.16f + lit * 1.6f, 0.09f + lit, 0.14f + lit * 0.6f, Smooth(1.0f, -1.0f, d)};
}

// A wild flower: a curved stem with two leaves and a five-petal bloom at the top.
Rgba Flower(float x, float y, Rgba bloom) {
  const float w = 64, h = 160;
  float u = x / w, v = y / h;
  float stemX = 0.5f + 0.06f * std::sin(v * 3.0f);
  float stem = std::fabs(u - stemX) * w - 1.6f;
  if (v < 0.2f) stem = 1e3f;
  float leaf1 = Ellipse(u, v, stemX - 0.16f, 0.62f, 0.16f, 0.025f) * w;
  float leaf2 = Ellipse(u, v, stemX + 0.15f, 0.75f, 0.15f, 0.022f) * w;
  Rgba c{};
  float green = std::min({stem, leaf1, leaf2});
  c = Over(c, {0.2f, 0.45f, 0.15f, Smooth(0.8f, -0.8f, green)});
  float cx = 0.5f + 0.06f * std::sin(0.17f * 3.0f), cy = 0.17f;
  float dx = (u - cx) * w, dy = (v - cy) * h;
  float r = std::hypot(dx, dy), angle = std::atan2(dy, dx);
  float petals = 14 + 7 * std::pow(std::fabs(std::cos(angle * 2.5f)), 0.6f);
  float shade = 0.75f + 0.25f * (r / petals);
  c = Over(c, {bloom.r * shade, bloom.g * shade, bloom.b * shade, Smooth(0.8f, -0.8f, r - petals)});
  c = Over(c, {0.95f, 0.78f, 0.2f, Smooth(0.8f, -0.8f, r - 5)});
  return c;
}

// Electric arcs: a jagged bright line from top to bottom, a different path per frame.
Rgba Arc(float x, float y, int frame) {
  const float w = 64, h = 128;
  float v = y / h;
  // The path: a sum of sines whose phases depend on the frame.
  auto pathX = [&](float t) {
    float p = float(frame) * 1.7f;
    return w * (0.5f + 0.18f * std::sin(t * 9 + p) + 0.1f * std::sin(t * 23 + p * 2.3f) + 0.05f * std::sin(t * 61 + p * 3.1f));
  };
  float d = std::fabs(x - pathX(v));
  float core = Smooth(2.0f, 0.5f, d), glow = std::exp(-d / 7) * 0.7f;
  float ends = Smooth(0, 0.08f, v) * Smooth(1, 0.92f, v);
  float a = Clamp01(core + glow) * ends;
  return {0.6f + 0.4f * core, 0.75f + 0.25f * core, 1.0f, a};
}

// A blade of grass: a tapering, slightly bent stroke standing on the bottom edge.
Rgba Blade(float x, float y) {
  const float w = 16, h = 96;
  float v = y / h;  // 0 at the tip, 1 at the root
  float centre = w * (0.5f + 0.25f * (1 - v) * (1 - v));
  float half = 0.5f + 3.0f * v;
  float d = std::fabs(x - centre) - half;
  float shade = 0.6f + 0.4f * Clamp01(1 - v);
  return {0.25f * shade, 0.55f * shade, 0.12f * shade, Smooth(0.7f, -0.7f, d) * Smooth(0, 0.04f, v)};
}

// A lightning bolt: a forked, jagged channel with a wide glow.
Rgba Bolt(float x, float y) {
  const float w = 128, h = 512;
  struct Point {
    float x, y;
  };
  static const Point trunk[] = {{0.5f, 0}, {0.44f, 0.12f}, {0.56f, 0.22f}, {0.47f, 0.35f}, {0.6f, 0.5f},
                                {0.52f, 0.63f}, {0.62f, 0.78f}, {0.55f, 1.0f}};
  static const Point fork[] = {{0.47f, 0.35f}, {0.33f, 0.45f}, {0.36f, 0.55f}, {0.22f, 0.7f}};
  float d = 1e9f;
  for (size_t i = 0; i + 1 < std::size(trunk); ++i)
    d = std::min(d, Segment(x, y, trunk[i].x * w, trunk[i].y * h, trunk[i + 1].x * w, trunk[i + 1].y * h));
  float forked = 1e9f;
  for (size_t i = 0; i + 1 < std::size(fork); ++i)
    forked = std::min(forked, Segment(x, y, fork[i].x * w, fork[i].y * h, fork[i + 1].x * w, fork[i + 1].y * h));
  float core = std::max(Smooth(2.5f, 0.5f, d), Smooth(1.5f, 0.3f, forked) * 0.8f);
  float glow = std::exp(-std::min(d, forked + 4) / 14) * 0.6f;
  return {0.75f + 0.25f * core, 0.8f + 0.2f * core, 1.0f, Clamp01(core + glow)};
}

// Soft round blobs: the fog patch, the snow flake, the firefly.
Rgba SoftBlob(float x, float y, float w, float h, Rgba colour, float power) {
  float d = std::hypot((x - w / 2) / (w / 2), (y - h / 2) / (h / 2));
  float a = std::pow(Clamp01(1 - d), power);
  return {colour.r, colour.g, colour.b, a * colour.a};
}

// A fog patch: a lumpy soft cloud, 256 × 128.
Rgba FogPatch(float x, float y) {
  float u = x / 256 - 0.5f, v = y / 128 - 0.5f;
  float lumps = 0.0f;
  const float centres[][3] = {{-0.22f, 0.05f, 0.2f}, {0.0f, -0.06f, 0.26f}, {0.2f, 0.04f, 0.22f}, {0.08f, 0.12f, 0.2f}};
  for (auto& c : centres) lumps = std::max(lumps, Clamp01(1 - std::hypot((u - c[0]) / c[2], (v - c[1]) / (c[2] * 1.5f))));
  return {0.9f, 0.92f, 0.95f, lumps * lumps * 0.8f};
}

// A four-pointed twinkle with a round core.
Rgba Sparkle(float x, float y) {
  float u = x / 32 - 0.5f, v = y / 32 - 0.5f;
  float r = std::hypot(u, v);
  float rays = std::max(Clamp01(1 - std::fabs(u) * 30) * Clamp01(1 - std::fabs(v) * 2.1f),
                        Clamp01(1 - std::fabs(v) * 30) * Clamp01(1 - std::fabs(u) * 2.1f));
  float core = std::pow(Clamp01(1 - r * 4), 2.0f);
  return {1.0f, 0.98f, 0.9f, Clamp01(rays + core)};
}

// A beam of light: bright along its middle, fading to both sides and toward its ends.
Rgba Ray(float x, float y) {
  float u = x / 64 - 0.5f, v = y / 256;
  float across = std::exp(-u * u * 18);
  float along = Smooth(0.0f, 0.25f, v) * Smooth(1.0f, 0.55f, v);
  return {1.0f, 0.9f, 0.7f, across * along * 0.55f};
}

// A drop of rain: a thin streak, brighter at its lower end.
Rgba Raindrop(float x, float y) {
  float u = x / 6 - 0.5f, v = y / 48;
  float across = Clamp01(1 - std::fabs(u) * 2.2f);
  return {0.82f, 0.88f, 0.95f, across * (0.15f + 0.7f * v) * Smooth(0, 0.1f, v) * Smooth(1, 0.92f, v)};
}

// An autumn leaf for the falling leaves' mesh: a pointed oval, stalk at the bottom, with a
// midrib and side veins, orange to red.
Rgba Leaf(float x, float y) {
  float u = x / 128 - 0.5f, v = y / 128;  // v: 0 at the tip, 1 at the stalk
  float half = 0.36f * std::sin(std::min(1.0f, v / 0.9f) * kPiF) * (0.85f + 0.15f * std::cos(v * 19));
  float stalk = v > 0.88f ? Smooth(0.012f, 0.006f, std::fabs(u)) : 0.0f;
  float inside = std::max(Smooth(half + 0.01f, half - 0.01f, std::fabs(u)), stalk);
  float midrib = Smooth(0.01f, 0.003f, std::fabs(u));
  float side = std::fabs(std::remainder((v - std::fabs(u) * 0.8f) * 9, 1.0f));
  float veins = std::max(midrib, Smooth(0.08f, 0.02f, side) * 0.5f);
  float hue = Clamp01(0.5f + u * 1.2f + (v - 0.5f) * 0.6f);
  Rgba c{0.95f - 0.2f * hue, 0.55f - 0.35f * hue, 0.12f, inside};
  c.r *= 1 - 0.25f * veins;
  c.g *= 1 - 0.25f * veins;
  return c;
}

}  // namespace

bool SaveSprites(const fs::path& folder) {
  std::error_code code;
  fs::create_directories(folder, code);
  auto strip = [](int frames, int frameWidth, std::function<Rgba(float, float, int)> frame) {
    return [=](float x, float y) {
      int index = std::clamp(int(x / float(frameWidth)), 0, frames - 1);
      return frame(x - float(index * frameWidth), y, index);
    };
  };
  // Four wing positions: up, level, down, level.
  const float lifts[] = {1.0f, 0.2f, -0.8f, 0.2f};
  return Save(96 * 4, 64, strip(4, 96, [&](float x, float y, int i) { return Bird(x, y, lifts[i]); }),
              folder / "bird-strip.png") &&
         Save(128, 56, Koi, folder / "koi.png") && Save(120, 150, Sailboat, folder / "sailboat.png") &&
         Save(64, 160, [](float x, float y) { return Flower(x, y, {0.95f, 0.35f, 0.55f, 1}); }, folder / "flower-pink.png") &&
         Save(64, 160, [](float x, float y) { return Flower(x, y, {0.98f, 0.97f, 0.95f, 1}); }, folder / "flower-white.png") &&
         Save(64 * 4, 128, strip(4, 64, Arc), folder / "arc-strip.png") &&
         Save(16, 96, Blade, folder / "grass-blade.png") && Save(128, 512, Bolt, folder / "lightning.png") &&
         Save(256, 128, FogPatch, folder / "fog.png") && Save(32, 32, Sparkle, folder / "sparkle.png") &&
         Save(64, 256, Ray, folder / "ray.png") && Save(6, 48, Raindrop, folder / "raindrop.png") &&
         Save(32, 32, [](float x, float y) { return SoftBlob(x, y, 32, 32, {1, 1, 1, 0.95f}, 1.5f); }, folder / "snowflake.png") &&
         Save(32, 32, [](float x, float y) { return SoftBlob(x, y, 32, 32, {1.0f, 0.9f, 0.45f, 1}, 2.5f); }, folder / "firefly.png") &&
         Save(128, 128, Leaf, folder / "leaf.png");
}

}  // namespace vellumine::demo
