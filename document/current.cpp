#include "document/current.h"

IDirect3DDevice9* CurrentDevice = nullptr;
DS_DocResManager* CurrentDocResManager = nullptr;
TextureCache* CurrentTextureCache = nullptr;
Camera2DRecord Camera2D;
// Constant-initialised, so it holds the template before any static constructor runs.
constinit PicturePlacementRecord PicturePlacement;

Camera2DRecord::Camera2DRecord() {
  D3DXMatrixIdentity(&pictureTransform);
  D3DXMatrixIdentity(&world);
  D3DXVECTOR3 eye(0, 0, -1), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixIdentity(&projection);
}
