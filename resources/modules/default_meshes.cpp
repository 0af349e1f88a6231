// default-meshes DIR: the 3D objects' default meshes and pictures of the shared module,
// written into DIR:
//   butterfly.png        the butterfly seen from above: patterned wings and a dark body; the
//                        body mesh maps its middle column, the wing mesh its right half
//   butterfly_body.x     a slim closed body along z (forward), 60 units long
//   butterfly_wing.x     one flat wing in the x-z plane, x 2..62, z -35..35
//   clock.x              a disc of radius 50 in the x-z plane (+z is twelve o'clock)
//   clock_face.png       a clock face with hour marks and the numerals 1 to 12
//   clock_hands.png      the hands' picture: the squashed disc becomes a tapered dark hand
// Meshes are X text files; the pictures are PNG with alpha.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

struct Vertex {
  float x, y, z, u, v;
};

// An X text file of one mesh with texture coordinates; the reader computes the normals.
bool WriteX(const std::string& path, const std::string& name, const std::vector<Vertex>& vertices,
            const std::vector<int>& triangles) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(5);
  out << "xof 0303txt 0032\n\nMesh " << name << " {\n " << vertices.size() << ";\n";
  for (size_t i = 0; i < vertices.size(); ++i)
    out << " " << vertices[i].x << ";" << vertices[i].y << ";" << vertices[i].z << ";"
        << (i + 1 < vertices.size() ? "," : ";") << "\n";
  const size_t faces = triangles.size() / 3;
  out << " " << faces << ";\n";
  for (size_t f = 0; f < faces; ++f)
    out << " 3;" << triangles[3 * f] << "," << triangles[3 * f + 1] << "," << triangles[3 * f + 2] << ";"
        << (f + 1 < faces ? "," : ";") << "\n";
  out << " MeshTextureCoords {\n  " << vertices.size() << ";\n";
  for (size_t i = 0; i < vertices.size(); ++i)
    out << "  " << vertices[i].u << ";" << vertices[i].v << ";" << (i + 1 < vertices.size() ? "," : ";") << "\n";
  out << " }\n}\n";
  std::ofstream file(path, std::ios::binary);
  file << out.str();
  return bool(file);
}

// Texture coordinates of the butterfly picture for a point of the body or wing mesh.
float ButterflyU(float x) { return 0.5f + x / 128.0f; }
float ButterflyV(float z) { return 0.5f - z / 70.0f; }

bool BodyMesh(const std::string& path) {
  // An ellipsoid of radii 4, 3, 30: rings along z, closed at both ends.
  const int rings = 12, segments = 10;
  std::vector<Vertex> v;
  std::vector<int> t;
  for (int r = 0; r <= rings; ++r) {
    const float a = kPi * float(r) / rings;  // 0 at the head (+z)
    const float z = 30.0f * std::cos(a), radius = std::sin(a);
    for (int s = 0; s < segments; ++s) {
      const float b = 2 * kPi * float(s) / segments;
      const float x = 4.0f * radius * std::cos(b), y = 3.0f * radius * std::sin(b);
      v.push_back({x, y, z, ButterflyU(x), ButterflyV(z)});
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const int a = r * segments + s, b = r * segments + (s + 1) % segments;
      const int c = a + segments, d = b + segments;
      t.insert(t.end(), {a, c, b, b, c, d});
    }
  return WriteX(path, "ButterflyBody", v, t);
}

bool FlatGrid(const std::string& path, const std::string& name, float x0, float x1, float z0, float z1, int n,
              float (*u)(float), float (*vv)(float)) {
  std::vector<Vertex> v;
  std::vector<int> t;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const float x = x0 + (x1 - x0) * float(i) / n, z = z0 + (z1 - z0) * float(j) / n;
      v.push_back({x, 0.0f, z, u(x), vv(z)});
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      t.insert(t.end(), {a, c, b, b, c, d});
    }
  return WriteX(path, name, v, t);
}

bool ClockMesh(const std::string& path) {
  const int segments = 48;
  std::vector<Vertex> v{{0, 0, 0, 0.5f, 0.5f}};
  std::vector<int> t;
  for (int s = 0; s < segments; ++s) {
    const float a = 2 * kPi * float(s) / segments;
    const float x = 50.0f * std::sin(a), z = 50.0f * std::cos(a);
    v.push_back({x, 0.0f, z, 0.5f + x / 100.0f, 0.5f - z / 100.0f});
  }
  for (int s = 0; s < segments; ++s) t.insert(t.end(), {0, 1 + s, 1 + (s + 1) % segments});
  return WriteX(path, "ClockDisc", v, t);
}

// ---- pictures ----

struct Picture {
  int width, height;
  std::vector<float> rgba;  // straight alpha
  Picture(int w, int h) : width(w), height(h), rgba(size_t(w) * h * 4, 0.0f) {}
  float* At(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
  // Paints over with coverage a (0..1).
  void Blend(int x, int y, float r, float g, float b, float a) {
    if (x < 0 || y < 0 || x >= width || y >= height || a <= 0) return;
    float* p = At(x, y);
    const float out = a + p[3] * (1 - a);
    for (int c = 0; c < 3; ++c) {
      const float src = c == 0 ? r : c == 1 ? g : b;
      p[c] = out > 0 ? (src * a + p[c] * p[3] * (1 - a)) / out : 0;
    }
    p[3] = out;
  }
  bool Save(const std::string& path) const {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    for (int y = 0; y < height; ++y) {
      auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
      for (int x = 0; x < width * 4; ++x)
        row[x] = uint8_t(std::clamp(rgba[(size_t(y) * width) * 4 + x], 0.0f, 1.0f) * 255.0f + 0.5f);
    }
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
  }
};

float Smooth(float edge, float d) { return std::clamp(0.5f - d / edge, 0.0f, 1.0f); }

// Signed distance-like measure of an ellipse: < 0 inside.
float Ellipse(float x, float y, float cx, float cy, float rx, float ry) {
  const float dx = (x - cx) / rx, dy = (y - cy) / ry;
  return (std::sqrt(dx * dx + dy * dy) - 1.0f) * std::min(rx, ry);
}

bool ButterflyPicture(const std::string& path) {
  const int n = 256;
  Picture p(n, n);
  for (int py = 0; py < n; ++py)
    for (int px = 0; px < n; ++px) {
      const float u = (float(px) + 0.5f) / n, v = (float(py) + 0.5f) / n;
      const float wx = std::fabs(u - 0.5f) * 2.0f;  // 0 at the body, 1 at the wing tip
      // Forewing and hindwing, as lobes out from the body.
      const float fore = Ellipse(wx, v, 0.5f, 0.3f, 0.5f, 0.26f);
      const float hind = Ellipse(wx, v, 0.36f, 0.68f, 0.36f, 0.25f);
      const float wing = std::min(fore, hind);
      const float cover = Smooth(0.01f, wing);
      if (cover > 0) {
        // Orange with black veins and margin, white spots along the margin.
        float r = 0.95f, g = 0.5f + 0.15f * v, b = 0.08f;
        const float vein = std::fabs(std::sin((std::atan2(v - 0.5f, wx) * 9.0f)));
        if (vein < 0.12f) r = g = b = 0.08f;
        if (wing > -0.045f) r = g = b = 0.06f;
        const float spotRing = wing + 0.022f;
        const float phase = std::sin(std::atan2(v - 0.5f, wx - 0.05f) * 22.0f);
        if (std::fabs(spotRing) < 0.011f && phase > 0.4f) r = g = b = 0.97f;
        const float eye = Ellipse(wx, v, 0.62f, 0.26f, 0.07f, 0.06f);
        if (eye < 0) r = 0.2f, g = 0.35f, b = 0.9f;
        p.Blend(px, py, r, g, b, cover);
      }
      // The body down the middle column.
      const float body = Ellipse(u, v, 0.5f, 0.5f, 4.5f / 128.0f, 0.43f);
      const float bodyCover = Smooth(0.004f, body);
      if (bodyCover > 0) p.Blend(px, py, 0.18f, 0.12f, 0.08f, bodyCover);
    }
  return p.Save(path);
}

// Digits of a 5 × 7 font, one row a byte (bit 4 the left column).
const uint8_t kDigits[10][7] = {
    {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},   {14, 17, 1, 2, 4, 8, 31},
    {31, 2, 4, 2, 1, 17, 14},     {2, 6, 10, 18, 31, 2, 2},  {31, 16, 30, 1, 1, 17, 14},
    {6, 8, 16, 30, 17, 17, 14},   {31, 1, 2, 4, 8, 8, 8},    {14, 17, 17, 14, 17, 17, 14},
    {14, 17, 17, 15, 1, 2, 12}};

void Numeral(Picture& p, int value, float cx, float cy, float cell) {
  const std::string text = std::to_string(value);
  const float width = text.size() * 6 * cell - cell;
  for (size_t k = 0; k < text.size(); ++k) {
    const uint8_t* glyph = kDigits[text[k] - '0'];
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col) {
        if (!(glyph[row] & (16 >> col))) continue;
        const float x0 = cx - width / 2 + (k * 6 + col) * cell, y0 = cy - 3.5f * cell + row * cell;
        for (int y = int(y0); y < int(y0 + cell + 0.5f); ++y)
          for (int x = int(x0); x < int(x0 + cell + 0.5f); ++x) p.Blend(x, y, 0.1f, 0.1f, 0.15f, 1.0f);
      }
  }
}

bool ClockFace(const std::string& path) {
  const int n = 512;
  const float c = n / 2.0f;
  Picture p(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float dx = x + 0.5f - c, dy = y + 0.5f - c, d = std::sqrt(dx * dx + dy * dy);
      const float cover = std::clamp(c - 1 - d, 0.0f, 1.0f);
      if (cover <= 0) continue;
      // Ivory face, a dark rim.
      if (d > c - 16) {
        p.Blend(x, y, 0.2f, 0.16f, 0.12f, cover);
      } else {
        const float shade = 0.97f - 0.06f * d / c;
        p.Blend(x, y, shade, shade * 0.97f, shade * 0.9f, 1.0f);
      }
    }
  // Sixty marks, every fifth heavy.
  for (int m = 0; m < 60; ++m) {
    const float a = 2 * kPi * m / 60.0f;
    const bool hour = m % 5 == 0;
    const float outer = c - 24, inner = outer - (hour ? 30 : 12), half = hour ? 4.0f : 1.5f;
    for (float r = inner; r < outer; r += 0.5f)
      for (float s = -half; s <= half; s += 0.5f) {
        const float x = c + r * std::sin(a) + s * std::cos(a), y = c - r * std::cos(a) + s * std::sin(a);
        p.Blend(int(x), int(y), 0.1f, 0.1f, 0.15f, 1.0f);
      }
  }
  for (int h = 1; h <= 12; ++h) {
    const float a = 2 * kPi * h / 12.0f, r = c - 92;
    Numeral(p, h, c + r * std::sin(a), c - r * std::cos(a), 5.0f);
  }
  return p.Save(path);
}

bool ClockHands(const std::string& path) {
  // The disc squashed across: u runs over the hand's width, v from its tip (0) to its tail.
  const int w = 32, h = 256;
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w - 0.5f, v = (y + 0.5f) / h;
      // Wide near the pivot (two thirds down), narrowing to a point at the tip.
      const float halfWidth = v < 0.66f ? 0.5f * std::pow(v / 0.66f, 0.6f) : 0.5f;
      if (std::fabs(u) <= std::max(halfWidth, 0.08f)) p.Blend(x, y, 0.08f, 0.08f, 0.14f, 1.0f);
    }
  return p.Save(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: default-meshes DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = BodyMesh(dir + "/butterfly_body.x") &&
                  FlatGrid(dir + "/butterfly_wing.x", "ButterflyWing", 2.0f, 62.0f, -35.0f, 35.0f, 4, ButterflyU,
                           ButterflyV) &&
                  ClockMesh(dir + "/clock.x") && ButterflyPicture(dir + "/butterfly.png") &&
                  ClockFace(dir + "/clock_face.png") && ClockHands(dir + "/clock_hands.png");
  if (!ok) std::fprintf(stderr, "default-meshes: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
