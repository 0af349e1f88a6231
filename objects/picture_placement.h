// Where the current slide picture sits on the back buffer. One record for the whole process:
// the 2D light layer rewrites it whenever it lays out its picture; hit tests and the layers
// that work in back-buffer pixels read it.
#pragma once

#include <array>
#include <cstdint>

// A pre-transformed vertex of the picture quad: back-buffer position and texture coordinate.
struct PlacementVertex {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
};

struct PicturePlacementRecord {
  // back-buffer size / view size
  float scaleX = 0.0f;
  float scaleY = 0.0f;
  // The fitted picture rectangle in back-buffer pixels, in strip order: bottom-left,
  // top-left, bottom-right, top-right. Until the first layout it is the bare template.
  std::array<PlacementVertex, 4> quad = {{
      {0.0f, 0.0f, 1.0f, 0.0f, 1.0f},
      {0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
      {0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
      {0.0f, 0.0f, 1.0f, 1.0f, 0.0f},
  }};
  // Size of the picture in its own pixels.
  uint32_t pictureWidth = 0;
  uint32_t pictureHeight = 0;
};

extern PicturePlacementRecord PicturePlacement;
