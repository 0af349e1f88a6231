// The process-wide records of the screen being processed. The host rewrites the current
// device and the document's manager for each screen device in turn; the 2D layer rewrites
// the camera and the picture placement whenever it lays out its picture. Every scene layer
// reads them from here.
#pragma once

#include <array>
#include <cstdint>

#include "platform/scene_d3d.h"

class DS_DocResManager;
class TextureCache;

// The device of the screen being processed.
extern IDirect3DDevice9* CurrentDevice;

// The resource manager of the document loaded last; items resolve their links through it.
extern DS_DocResManager* CurrentDocResManager;

// The texture cache of that manager.
extern TextureCache* CurrentTextureCache;

// Maps picture pixels to the view; written by the layer's layout, read by all drawing.
struct Camera2DRecord {
  D3DXMATRIX pictureTransform;
  D3DXMATRIX world;
  D3DXMATRIX view;
  D3DXMATRIX projection;
  Camera2DRecord();
};
extern Camera2DRecord Camera2D;

// A pre-transformed vertex of the picture quad: back-buffer position and texture coordinate.
struct PlacementVertex {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
};

// Where the current slide picture sits on the back buffer; hit tests and the layers that
// work in back-buffer pixels read it.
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
