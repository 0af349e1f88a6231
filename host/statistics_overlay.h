// The --fps overlay: the frame rate, the process's CPU load and the cost of each render
// object class, as light text on a translucent dark box in the top-left corner of a frame,
// drawn through the device with a small built-in bitmap font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace vellumine {

using namespace vellumine::d3d9;

// Milliseconds of CPU time per frame that the render objects of one stored class took.
struct ClassCost {
  std::string name;
  double millisecondsPerFrame = 0;
};

// The overlay's lines: the frame-rate text, the CPU load, then one line per class, as many
// as fit in maxLines, each at most maxColumns characters.
std::vector<std::string> StatisticsLines(const std::string& frameRateText, float cpuLoad,
                                         const std::vector<ClassCost>& costs, size_t maxLines, size_t maxColumns);

// The font: 5 × 7 glyphs in cells of 6 × 9 texels, printable ASCII; others show as '?'.
constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kCellWidth = 6, kCellHeight = 9;
// Row r of a glyph: bit 4 is its left column.
uint8_t GlyphRow(char c, int row);

// The box's margin inside the frame and the text's inside the box, in texels.
constexpr int kOverlayMargin = 8, kOverlayPadding = 4;
// Texels are drawn as scale × scale pixels, so the text reads the same on a large frame.
int OverlayScale(unsigned backBufferWidth, unsigned backBufferHeight);

// The box of these lines at scale 1, as A8R8G8B8 words, row after row.
struct OverlayImage {
  int width = 0, height = 0;
  std::vector<uint32_t> texels;
};
OverlayImage RasteriseOverlay(const std::vector<std::string>& lines);
inline constexpr uint32_t kOverlayBackground = 0xA0000000;  // black at 160/255
inline constexpr uint32_t kOverlayText = 0xFFE8E8E8;

// A picture drawn over the frame through the device, made again only when it changes.
class OverlayTexture {
 public:
  bool Upload(IDirect3DDevice9* device, int width, int height, const std::vector<uint32_t>& texels);
  // At (left, top) in pixels, each texel scale x scale pixels; inside a scene, leaving every
  // state as it found it.
  void Draw(IDirect3DDevice9* device, int left, int top, int scale);
  bool Loaded() const { return static_cast<bool>(texture_); }
  void Release();

 private:
  ComPtr<IDirect3DTexture9> texture_;
  int width_ = 0, height_ = 0;
};

// One device's overlay: its texture, made again only when the lines change.
class StatisticsOverlay {
 public:
  // Draws lines over the current frame, leaving every state as it found it. Inside a scene.
  void Draw(IDirect3DDevice9* device, const std::vector<std::string>& lines);
  void Release();

 private:
  OverlayTexture texture_;
  std::vector<std::string> lines_;
};

// The message panel over the middle of a frame (a scene that stopped building while it is
// played): the look of the panel the host shows without a device.
class MessageOverlay {
 public:
  void Draw(IDirect3DDevice9* device, const std::string& text);
  void Release();

 private:
  OverlayTexture texture_;
  std::string text_;
  int width_ = 0, height_ = 0;
};

}  // namespace vellumine
