// glyph-strip OUTPUT.png: the matrix-code layer's default glyphs, one band per glyph, top to
// bottom: white strokes on transparent, so the sprite colour tints them. The layer cuts a
// strip w wide and h tall into h / w + 2 bands; 32 × 960 gives 32 bands of 32 × 30 pixels.
//
// The glyphs are the project's own: each is three to five strokes between the points of a
// 3 × 4 lattice, chosen by a fixed hash, so every build paints the same strip.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 32;
constexpr int kGlyphs = 32;
constexpr int kBand = kWidth * (kGlyphs - 2) / kGlyphs;  // 30
constexpr int kHeight = kBand * kGlyphs;                  // 960

struct Point {
  float x, y;
};
struct Stroke {
  Point a, b;
};

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// Lattice point i (0..11) of a glyph cell: three columns, four rows, inside a margin.
Point Lattice(int i) {
  const int column = i % 3, row = i / 3;
  return {7.0f + 9.0f * float(column), 4.0f + 7.3f * float(row)};
}

// Strokes join lattice neighbours (straight or diagonal), so glyphs read as written signs.
std::vector<Stroke> GlyphStrokes(int glyph) {
  std::vector<Stroke> strokes;
  uint32_t h = Hash(uint32_t(glyph) * 2654435761u + 12345u);
  const int count = 3 + int(h % 3);
  int at = int((h >> 4) % 12);
  for (int s = 0; s < count; ++s) {
    h = Hash(h + uint32_t(s));
    // A stroke either continues from the last point or starts afresh.
    if (h & 1) at = int((h >> 8) % 12);
    int column = at % 3, row = at / 3;
    const int direction = int((h >> 16) % 6);
    const int dc[6] = {1, -1, 0, 0, 1, -1}, dr[6] = {0, 0, 1, -1, 1, 1};
    int nc = column + dc[direction], nr = row + dr[direction];
    if (nc < 0 || nc > 2) nc = column - dc[direction];
    if (nr < 0 || nr > 3) nr = row - dr[direction];
    const int next = nr * 3 + nc;
    if (next != at) strokes.push_back({Lattice(at), Lattice(next)});
    at = next;
  }
  // Every glyph has one long stem, left, middle or right, as the columns of code show best.
  const int stem = int((Hash(uint32_t(glyph) + 99u) >> 3) % 3);
  strokes.push_back({Lattice(stem), Lattice(9 + stem)});
  return strokes;
}

float SegmentDistance(Point p, const Stroke& s) {
  const float vx = s.b.x - s.a.x, vy = s.b.y - s.a.y;
  const float wx = p.x - s.a.x, wy = p.y - s.a.y;
  const float length2 = vx * vx + vy * vy;
  const float t = length2 > 0 ? std::clamp((wx * vx + wy * vy) / length2, 0.0f, 1.0f) : 0.0f;
  const float dx = wx - t * vx, dy = wy - t * vy;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: glyph-strip OUTPUT.png\n");
    return 2;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return 1;
  for (int glyph = 0; glyph < kGlyphs; ++glyph) {
    const std::vector<Stroke> strokes = GlyphStrokes(glyph);
    for (int y = 0; y < kBand; ++y) {
      auto* row = static_cast<uint8_t*>(surface->pixels) + (glyph * kBand + y) * surface->pitch;
      for (int x = 0; x < kWidth; ++x) {
        float distance = 1e9f;
        for (const Stroke& s : strokes) distance = std::min(distance, SegmentDistance({x + 0.5f, y + 0.5f}, s));
        // A solid stroke 2.4 pixels wide with a soft edge, and a faint halo around it.
        const float core = std::clamp(1.7f - distance, 0.0f, 1.0f);
        const float halo = 0.25f * std::exp(-distance * distance / 6.0f);
        const float alpha = std::clamp(core + halo, 0.0f, 1.0f);
        row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = 255;
        row[x * 4 + 3] = uint8_t(alpha * 255.0f + 0.5f);
      }
    }
  }
  const int result = IMG_SavePNG(surface, argv[1]);
  SDL_FreeSurface(surface);
  if (result != 0) {
    std::fprintf(stderr, "glyph-strip: %s\n", IMG_GetError());
    return 1;
  }
  return 0;
}
