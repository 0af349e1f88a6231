/*
 * Adds up the bytes one vertex takes from its fixed-function format code, and gives 0 for layouts
 * this layer does not draw.
 */
#include "platform/d3d9/d3d9_types.h"

namespace vellumine::d3d9 {

UINT FvfStride(DWORD fvf) {
  UINT size = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW: size = 16; break;
    case D3DFVF_XYZW: size = 16; break;
    case 0: break;
    default: return 0;  // blend weights are not drawn by this layer
  }
  if (fvf & D3DFVF_NORMAL) size += 12;
  if (fvf & D3DFVF_PSIZE) size += 4;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (sets > 8) return 0;
  for (UINT i = 0; i < sets; ++i) {
    // Each set has two format bits from bit 16 up, and a zero pair means two floats: XYZ, diffuse
    // and one such set make 12 + 4 + 8 = 24.
    switch ((fvf >> (i * 2 + 16)) & 3) {
      case D3DFVF_TEXTUREFORMAT1: size += 4; break;
      case D3DFVF_TEXTUREFORMAT2: size += 8; break;
      case D3DFVF_TEXTUREFORMAT3: size += 12; break;
      case D3DFVF_TEXTUREFORMAT4: size += 16; break;
    }
  }
  return size;
}

}  // namespace vellumine::d3d9
