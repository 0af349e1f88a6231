/*
 * Puts a device's state block at Direct3D's starting values and keeps a process-wide table of
 * texture fills that were put off until needed. A reset first drops the bound objects, then writes
 * the defaults, then raises the version counters so that consumers comparing them reload. The
 * table is separate from the state block: one mutex guards it, and an atomic count beside it lets
 * lookups return early while it is empty. A fill leaves the table when it is run, replaced or
 * forgotten.
 */
#include "platform/d3d9/device_state.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace vellumine::d3d9 {

D3DMATRIX IdentityMatrix() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Render states are stored as DWORDs, so a float state holds the raw bits of its value: 1.0f is
// stored as 0x3F800000, not as 1.
static DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

void DeviceState::SetDefaults(bool depthBuffer, UINT targetWidth, UINT targetHeight) {
  // Has to come before new bindings are made: afterwards the block holds no reference to a
  // texture, buffer, declaration or shader.
  ReleaseBindings();
  renderStates.fill(0);
  auto& rs = renderStates;
  rs[D3DRS_ZENABLE] = depthBuffer ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = 1;  // KEEP
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

  for (DWORD s = 0; s < kMaxTextureStages; ++s) {
    auto& ts = stageStates[s];
    ts.fill(0);
    // Only stage 0 starts active: its colour is texture times current, its alpha the texture's
    // alone. A disabled stage ends the chain, so enabling stage 2 has no effect while stage 1 is
    // still off.
    ts[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    ts[D3DTSS_TEXCOORDINDEX] = s;
    ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  for (auto& ss : samplerStates) {
    ss.fill(0);
    ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    ss[D3DSAMP_MAXANISOTROPY] = 1;
  }
  world = view = projection = IdentityMatrix();
  textureTransforms.fill(IdentityMatrix());
  material = D3DMATERIAL9{};
  lights.fill(D3DLIGHT9{});
  for (auto& l : lights) {
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 0};
    l.Direction = {0, 0, 1};
  }
  lightEnabled.fill(FALSE);
  vertexConstants.fill(0);
  pixelConstants.fill(0);
  viewport = {0, 0, targetWidth, targetHeight, 0.0f, 1.0f};
  scissor = {0, 0, int32_t(targetWidth), int32_t(targetHeight)};
  fvf = 0;
  // Raised rather than set back to 1, because a consumer that remembers an earlier number could
  // otherwise meet it again and keep stale values.
  ++versions.transforms;
  ++versions.lighting;
  ++versions.stageConstants;
  ++versions.vertexConstants;
  ++versions.pixelConstants;
}

void DeviceState::ReleaseBindings() {
  for (auto& t : textures) ReplaceReference(t, static_cast<IDirect3DBaseTexture9*>(nullptr));
  for (auto& s : streams) {
    ReplaceReference(s.buffer, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    s.offset = s.stride = 0;
  }
  ReplaceReference(indices, static_cast<IDirect3DIndexBuffer9*>(nullptr));
  ReplaceReference(declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
  ReplaceReference(vertexShader, static_cast<IDirect3DVertexShader9*>(nullptr));
  ReplaceReference(pixelShader, static_cast<IDirect3DPixelShader9*>(nullptr));
}

}  // namespace vellumine::d3d9

// ---- pending fills ----

namespace vellumine::d3d9 {
namespace {

std::mutex fillsMutex;
// Keyed by the bare pointer without a reference, so an entry must be forgotten before its texture
// dies, or a new texture at the same address would inherit the fill.
std::unordered_map<IDirect3DBaseTexture9*, std::function<void()>> fills;
std::atomic<size_t> fillCount{0};  // read without the lock: the common case has none

}  // namespace

// A second fill for the same texture replaces the first, and an empty function removes the entry.
void SetPendingFill(IDirect3DBaseTexture9* texture, std::function<void()> fill) {
  if (!texture) return;
  std::lock_guard lock(fillsMutex);
  if (fill)
    fills[texture] = std::move(fill);
  else
    fills.erase(texture);
  // Stored while the lock is held, so the count follows the map's changes in order.
  fillCount = fills.size();
}

bool HasPendingFill(IDirect3DBaseTexture9* texture) {
  if (fillCount == 0) return false;
  std::lock_guard lock(fillsMutex);
  return fills.count(texture) != 0;
}

void FinishPendingFill(IDirect3DBaseTexture9* texture) {
  if (fillCount == 0 || !texture) return;
  std::function<void()> fill;
  {
    std::lock_guard lock(fillsMutex);
    auto found = fills.find(texture);
    if (found == fills.end()) return;
    fill = std::move(found->second);
    // Erased before it runs, so a fill that binds its own texture finds no entry and does not
    // start itself again. The inner block ends first to free the mutex, which is not recursive,
    // for calls the fill makes into this table.
    fills.erase(found);
    fillCount = fills.size();
  }
  fill();
}

void ForgetPendingFill(IDirect3DBaseTexture9* texture) {
  if (fillCount == 0) return;
  std::function<void()> gone;  // destroyed outside the lock
  // Declared after the function object, so it is destroyed first and the mutex is free when the
  // captured data goes.
  std::lock_guard lock(fillsMutex);
  auto found = fills.find(texture);
  if (found == fills.end()) return;
  gone = std::move(found->second);
  fills.erase(found);
  fillCount = fills.size();
}

}  // namespace vellumine::d3d9
