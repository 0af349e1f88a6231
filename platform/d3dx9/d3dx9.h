// The D3DX9-shaped helper layer over the device of platform/d3d9: matrices (math.h), textures
// from picture files, surface copies, X-file meshes, shader assembly and effects.
//
// Calls return HRESULTs like the device. A picture, mesh, shader or effect that cannot be made
// returns a failure code, leaves the output pointer null and writes one line to stderr; the
// caller then simply has nothing to draw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/math.h"

namespace vellumine::d3d9 {

// ---- values --------------------------------------------------------------------------------------
constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;

constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;

constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);
constexpr HRESULT D3DXERR_INVALIDMESH = static_cast<HRESULT>(0x88760B54u);

enum D3DXIMAGE_FILEFORMAT : DWORD {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
  // Formats this layer reads beyond Direct3D's list.
  D3DXIFF_GIF = 100,
  D3DXIFF_TIFF = 101,
  D3DXIFF_WEBP = 102,
};

struct D3DXIMAGE_INFO {
  UINT Width = 0;
  UINT Height = 0;
  UINT Depth = 1;
  UINT MipLevels = 1;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
  D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_BMP;
};

// ---- buffers --------------------------------------------------------------------------------------
class ID3DXBuffer : public IUnknown {
 public:
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);

// ---- textures and surfaces -----------------------------------------------------------------------
// Width/Height D3DX_DEFAULT (or 0) keep the file's own size: UVs from 0 to 1 cover the picture
// either way, so nothing is resampled to powers of two. MipLevels 0 or D3DX_DEFAULT make the
// full chain, D3DX_FROM_FILE what the file holds. Format D3DFMT_UNKNOWN keeps the file's
// format (DDS) or picks A8R8G8B8 / X8R8G8B8 by whether the picture has alpha; a DXT file on a
// device without DXT textures is decoded to A8R8G8B8; an R8G8B8 request gives X8R8G8B8.
// A non-zero ColorKey (0xAARRGGBB) turns matching texels into transparent black.
// `info`, when given, receives the file's own description and is left alone on failure.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                            DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, void* palette,
                                            IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture);
// Paths are UTF-16 (the document's strings) or UTF-8.
HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* device, const char16_t* path, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                     IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                     IDirect3DTexture9** texture);
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);
// An empty texture; mipLevels 0 or D3DX_DEFAULT give the full chain, R8G8B8 gives X8R8G8B8.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);
// Copies (and resamples) the whole of one surface into the whole of another. Rectangles and
// palettes must be null. Filter D3DX_DEFAULT is TRIANGLE; NONE copies without scaling.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const void* destPalette,
                                   const RECT* destRect, IDirect3DSurface9* source,
                                   const void* sourcePalette, const RECT* sourceRect,
                                   DWORD filter, D3DCOLOR colorKey);
// DDS only: every level of the texture in its own format.
HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** buffer, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DBaseTexture9* texture, const void* palette);

// ---- shader assembly --------------------------------------------------------------------------------
// The shader buffer holds a ShaderCode record: pass
// static_cast<const ShaderCode*>(shader->GetBufferPointer()) to CreateVertexShader or
// CreatePixelShader. Errors, when asked for, come back as one line of text.
HRESULT D3DXAssembleShader(const char* source, UINT length, const void* defines, void* include,
                           DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errors);

}  // namespace vellumine::d3d9

#include "platform/d3dx9/effect.h"  // IWYU pragma: export
#include "platform/d3dx9/mesh.h"    // IWYU pragma: export
