/*
 * Lays out the slide's picture and draws it with its black bars, its selection handles and the
 * render objects above it. Resize picks a stretched, fitted or covering rectangle, writes the bars
 * from it and publishes the same layout into the shared Camera2D and PicturePlacement, which the
 * drawing methods then read. Three units meet here: picture pixels, view units and back-buffer
 * pixels; pictureTransform leads from the first to the second and ScaleFor from the second to the
 * third. CreateDeviceObjects has to build the meshes before a Resize can place them. Device states
 * persist between calls, so the drawing methods rely on those from RestoreDeviceObjects and put
 * back much of what they change.
 */
#include "layers/light_2d.h"

#include <cmath>

#include "document/doc_res_manager.h"
#include "document/layout_json.h"
#include "document/texture_cache.h"
#include "objects/render_cost.h"
#include "objects/sprite_array.h"
#include "objects3d/leaf_array.h"
#include "objects3d/object_3d.h"
#include "platform/d3dx9/effect.h"

DS_DEFINE_STORED_CLASS(DS_2D_Light)
DS_REGISTER_CLASS(DS_2D_Light);

namespace {

// The first four follow the quad's vertex order and the fifth is the steady handle, so DrawHandles
// can index by corner. The length must match handleTextures, whose size drives the loading loop.
constexpr int kHandleTextureIds[5] = {54, 55, 56, 57, 61};
// Handles are drawn as squares of this many back-buffer pixels around each vertex.
constexpr float kHandleSize = 16.0f;

// Factors from view units to back-buffer pixels. A view of 800 x 450 over a back buffer of 1600 x
// 900 gives 2 and 2; the two differ when the shapes differ.
struct BackBufferScale {
  float x = 1.0f;  // bbW / W
  float y = 1.0f;  // bbH / H
};

// Without a back buffer to read, view units are taken as back-buffer pixels.
BackBufferScale ScaleFor(int width, int height) {
  // Width and height must be positive for a usable result: a zero size divides by zero and gives
  // infinite or NaN factors.
  BackBufferSize bb = CurrentBackBufferSize();
  float bbWidth = bb.width ? float(bb.width) : float(width);
  float bbHeight = bb.height ? float(bb.height) : float(height);
  return {bbWidth / float(width), bbHeight / float(height)};
}

// Moves a bar by rewriting x and y alone; depth, w and the black colour stay as
// CreateDeviceObjects wrote them. The corners run bottom-left, top-left, bottom-right, top-right,
// the order the triangle strip needs. If the lock fails, the bar keeps its old place.
void WriteRectanglePositions(DS_SimpleMesh<ColourVertex2D>& bar, float x0, float y0, float x1, float y1) {
  if (ColourVertex2D* v = bar.LockVertices()) {
    const float positions[4][2] = {{x0, y1}, {x0, y0}, {x1, y1}, {x1, y0}};
    for (int i = 0; i < 4; ++i) {
      v[i].x = positions[i][0];
      v[i].y = positions[i][1];
    }
    bar.UnlockVertices();
  }
}

}  // namespace

// A changed picture link arrives at OnPictureChanged, which reloads the picture and lays it out
// again.
DS_2D_Light::DS_2D_Light() { BindNotify(picture, controllers, &DS_2D_Light::OnPictureChanged); }

DS_2D_Light::~DS_2D_Light() = default;

// ---- Layout ----

DS_2D_Light::Rect DS_2D_Light::FitRectangle(int width, int height) const { return AspectRectangle(width, height, false); }

DS_2D_Light::Rect DS_2D_Light::CoverRectangle(int width, int height) const { return AspectRectangle(width, height, true); }

// Compares the view's height-to-width ratio with the picture's and lets one side fill the view
// while the other follows. For a 400 x 300 picture in an 800 x 450 view, 0.5625 is below 0.75:
// fitting gives 600 x 450 with left 100, covering gives 800 x 600 with top -75.
DS_2D_Light::Rect DS_2D_Light::AspectRectangle(int width, int height, bool cover) const {
  const unsigned w = pictureQuad.width;
  const unsigned h = pictureQuad.height;
  // A picture without a size has no aspect to keep: it takes the whole view.
  if (w == 0 || h == 0) return StretchRectangle(width, height);
  const float W = float(width);
  const float H = float(height);
  const float a = float(h) / float(w);
  Rect r;
  // A view wider than the picture gets bars left and right when fitting, and the picture
  // overflowing above and below when covering; a view as wide fits as if narrower.
  if ((H / W < a) != cover) {
    r.width = H / a;
    r.height = H;
    r.left = (W - r.width) / 2;
    r.top = 0;
  } else {
    r.width = W;
    r.height = W * a;
    r.left = 0;
    r.top = (H - r.height) / 2;
  }
  return r;
}

DS_2D_Light::Rect DS_2D_Light::StretchRectangle(int width, int height) {
  return {0.0f, 0.0f, float(width), float(height)};
}

DS_2D_Light::Rect DS_2D_Light::ScaleToBackBuffer(const Rect& rect, int width, int height) {
  BackBufferScale scale = ScaleFor(width, height);
  return {rect.left * scale.x, rect.top * scale.y, rect.width * scale.x, rect.height * scale.y};
}

QuadTemplate DS_2D_Light::QuadOf(const Rect& r) {
  const float right = r.left + r.width;
  const float bottom = r.top + r.height;
  return {{{r.left, bottom, 1, 0, 1}, {r.left, r.top, 1, 0, 0}, {right, bottom, 1, 1, 1}, {right, r.top, 1, 1, 0}}};
}

// Stretching wins over filling when both are asked for. The rectangle is worked out in view units
// first and scaled last, so the aspect is kept in the view's units, not in back-buffer pixels.
DS_2D_Light::Rect DS_2D_Light::LayoutRectangle(bool stretched) const {
  Rect shown = stretched ? StretchRectangle(viewWidth, viewHeight)
                         : fill ? CoverRectangle(viewWidth, viewHeight) : FitRectangle(viewWidth, viewHeight);
  return ScaleToBackBuffer(shown, viewWidth, viewHeight);
}

// Builds pictureTransform as a scale followed by a shift, in view units, so quad's back-buffer
// position is divided by the scale first. Matrices act on row vectors: the left factor of each
// product applies first. Without a device Camera2D is still written; a view without a size leaves
// it untouched.
void DS_2D_Light::LayOutCamera(int width, int height, const Rect& quad, bool stretched, bool viewed) {
  if (width <= 0 || height <= 0) return;
  const float W = float(width);
  const float H = float(height);
  D3DXMatrixIdentity(&Camera2D.world);
  D3DXVECTOR3 eye(0, 0, -1), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&Camera2D.view, &eye, &at, &up);
  // Bottom H and top 0 put the origin in the top-left corner with y pointing down, as in the
  // picture. The wide depth range keeps 3D objects that reach in front of or behind the picture
  // plane from being clipped.
  D3DXMatrixOrthoOffCenterLH(&Camera2D.projection, 0, W, H, 0, -5000, 5000);

  const unsigned w = pictureQuad.width;
  const unsigned h = pictureQuad.height;
  BackBufferScale scale = ScaleFor(width, height);
  // The picture spans the view's width when it has bars above and below, else its height.
  float s = 1.0f;
  // A non-zero top, positive when fitting or negative when covering, means the width was the side
  // that filled the view. With both sides filled exactly, the two quotients are equal.
  if (w != 0 && h != 0) s = quad.top != 0 ? W / float(w) : H / float(h);
  const float tx = quad.left / scale.x;
  const float ty = quad.top / scale.y;
  D3DXMATRIX scaling, translation;
  D3DXMatrixScaling(&scaling, s, s, 1);
  D3DXMatrixTranslation(&translation, tx, ty, 0);
  D3DXMatrixMultiply(&Camera2D.pictureTransform, &scaling, &translation);
  // A stretched rectangle has top 0, so s is H / h; this factor turns the horizontal scale into W
  // / w. For 400 x 300 in 800 x 450, s is 1.5 and 1.5 * (800 * 300) / (450 * 400) gives 2, which
  // is 800 / 400.
  if (stretched && w != 0 && h != 0) Camera2D.pictureTransform._11 *= W * float(h) / (H * float(w));
  if (viewed && view.active) {
    // Magnify about the centre of the laid-out picture, with the view's point moved there.
    D3DXMATRIX& t = Camera2D.pictureTransform;
    // Both points are in view units. With scale 1.5 and shift 100, a centreX of 100 lies at 250;
    // if the middle is 400 and the zoom 2, x becomes (x - 250) * 2 + 400, so the picture's left
    // edge stays at 100 while its scale grows to 3.
    const float pointX = view.centreX * t._11 + t._41, pointY = view.centreY * t._22 + t._42;
    const float middleX = (quad.left + quad.width / 2) / scale.x, middleY = (quad.top + quad.height / 2) / scale.y;
    D3DXMATRIX toPoint, zoom, toMiddle, moved, viewTransform;
    D3DXMatrixTranslation(&toPoint, -pointX, -pointY, 0);
    D3DXMatrixScaling(&zoom, view.zoom, view.zoom, 1);
    D3DXMatrixTranslation(&toMiddle, middleX, middleY, 0);
    D3DXMatrixMultiply(&moved, &toPoint, &zoom);
    D3DXMatrixMultiply(&viewTransform, &moved, &toMiddle);
    D3DXMATRIX base = t;
    D3DXMatrixMultiply(&t, &base, &viewTransform);
  }

  if (CurrentDevice) {
    CurrentDevice->SetTransform(D3DTS_WORLD, &Camera2D.world);
    CurrentDevice->SetTransform(D3DTS_VIEW, &Camera2D.view);
    CurrentDevice->SetTransform(D3DTS_PROJECTION, &Camera2D.projection);
  }
}

// The size is stored even when it is unusable, since SetStretch, SetFill and OnPictureChanged lay
// out again from the stored one. The bars and the published layout change only for a positive
// size.
void DS_2D_Light::Resize(int width, int height) {
  viewWidth = width;
  viewHeight = height;
  if (width <= 0 || height <= 0) return;  // no view to lay out yet

  const Rect quad = LayoutRectangle(stretch);

  // Bars in back-buffer pixels. The extra pixel of a non-empty left or top bar makes it
  // overlap the picture's edge, so no sliver of an earlier frame shows between them.
  int left = int(std::trunc(quad.left));
  if (left > 0) ++left;
  int top = int(std::trunc(quad.top));
  if (top > 0) ++top;
  const float fullWidth = std::trunc(quad.width);
  const float fullHeight = std::trunc(quad.height);
  const float shiftRight = quad.left + quad.width;
  const float shiftDown = quad.top + quad.height;
  if (fill) {
    // A covering picture leaves nothing to hide.
    for (auto& bar : borderQuads) WriteRectanglePositions(bar, 0, 0, 0, 0);
  } else {
    // For a 400 x 300 picture fitted into 800 x 450 at scale 1, the left bar spans 0 to 101 and
    // the right one 700 to 801, its last pixel falling outside the view. The top and bottom bars
    // then have no height.
    WriteRectanglePositions(borderQuads[0], 0, 0, float(left), fullHeight);
    WriteRectanglePositions(borderQuads[1], 0 + shiftRight, 0, float(left) + shiftRight, fullHeight);
    WriteRectanglePositions(borderQuads[2], 0, 0, fullWidth, float(top));
    WriteRectanglePositions(borderQuads[3], 0, 0 + shiftDown, fullWidth, float(top) + shiftDown);
  }

  PublishLayout();
}

// Camera2D must be laid out first, because the magnified placement below is read back from its
// pictureTransform.
void DS_2D_Light::PublishLayout() {
  const int width = viewWidth, height = viewHeight;
  if (width <= 0 || height <= 0) return;
  LayOutCamera(width, height, LayoutRectangle(stretch), stretch);

  BackBufferScale scale = ScaleFor(width, height);
  PicturePlacement.scaleX = scale.x;
  PicturePlacement.scaleY = scale.y;
  // With fill on this is the covering rectangle, whose left or top can be negative.
  PicturePlacement.quad = QuadOf(LayoutRectangle(false));  // the fitted rectangle, stretched or not
  if (view.active) {
    // Where the magnified picture lies now, in back-buffer pixels.
    const D3DXMATRIX& t = Camera2D.pictureTransform;
    const float w = float(pictureQuad.width), h = float(pictureQuad.height);
    // The transform has no rotation, so the picture's origin lands on the shift (_41, _42) and its
    // size is multiplied by the diagonal alone.
    Rect shown{t._41 * scale.x, t._42 * scale.y, w * t._11 * scale.x, h * t._22 * scale.y};
    PicturePlacement.quad = QuadOf(shown);
  }
  PicturePlacement.pictureWidth = pictureQuad.width;
  PicturePlacement.pictureHeight = pictureQuad.height;
}

// Before the view has a size this just stores the flag, and the first usable Resize applies it.
void DS_2D_Light::SetStretch(bool on) {
  stretch = on;
  Resize(viewWidth, viewHeight);
}

void DS_2D_Light::SetFill(bool on) {
  fill = on;
  Resize(viewWidth, viewHeight);
}

// ---- Device objects ----

void DS_2D_Light::LoadPicture() {
  if (!CurrentDocResManager) return;
  ImageEntry& entry = CurrentDocResManager->GetImage(picture);
  pictureQuad.texture = entry.frames.empty() ? ComPtr<IDirect3DTexture9>() : entry.frames.front();
  pictureQuad.width = entry.width;
  pictureQuad.height = entry.height;
  pictureQuad.aspect = entry.aspect;
  pictureQuad.drawTexture = pictureQuad.texture;
  if (TexVertex3D* v = pictureQuad.mesh.LockVertices()) {
    const float w = float(pictureQuad.width);
    const float h = float(pictureQuad.height);
    const float positions[4][2] = {{0, h}, {0, 0}, {w, h}, {w, 0}};
    for (int i = 0; i < 4; ++i) {
      v[i].x = positions[i][0];
      v[i].y = positions[i][1];
      v[i].z = 0;
    }
    pictureQuad.mesh.UnlockVertices();
  }
}

// The order matters: the strip is created, then its texture corners are written with all positions
// at zero, and LoadPicture spreads the positions to the picture's size. Without a resource manager
// the positions stay at zero and the quad covers nothing.
void DS_2D_Light::CreateDeviceObjects() {
  pictureQuad.mesh.CreateStrip();
  if (TexVertex3D* v = pictureQuad.mesh.LockVertices()) {
    const float corners[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) v[i] = {0, 0, 0, corners[i][0], corners[i][1]};
    pictureQuad.mesh.UnlockVertices();
  }
  LoadPicture();

  BackBufferSize bb = CurrentBackBufferSize();
  const float bbWidth = float(bb.width);
  const float bbHeight = float(bb.height);
  // Each bar starts out covering the whole back buffer in opaque black, until Resize gives it its
  // real place. Depth, w and colour are set here once and kept.
  for (auto& bar : borderQuads) {
    bar.CreateStrip();
    if (ColourVertex2D* v = bar.LockVertices()) {
      const float positions[4][2] = {{0, bbHeight}, {0, 0}, {bbWidth, bbHeight}, {bbWidth, 0}};
      for (int i = 0; i < 4; ++i) v[i] = {positions[i][0], positions[i][1], 0.0f, 1.0f, 0xFF000000u};
      bar.UnlockVertices();
    }
  }

  for (size_t i = 0; i < handleTextures.size(); ++i)
    handleTextures[i] = CurrentTextureCache ? CurrentTextureCache->TextureFromResourceId(kHandleTextureIds[i])
                                            : ComPtr<IDirect3DTexture9>();
}

// Sets the states that the drawing methods start from: no depth test, no lighting, and stage 0
// passing the texture's colour straight through. The blend factors are chosen here, while
// switching blending on or off is left to the drawing methods.
void DS_2D_Light::RestoreDeviceObjects() {
  if (IDirect3DDevice9* d = CurrentDevice) {
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Coordinates outside 0 to 1 reflect the picture, so an effect that samples past an edge sees
    // no jump to the opposite side.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    // A disabled stage ends the chain, so stage 0 alone decides the colour until some code enables
    // stage 1.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  }
  if (CurrentDocResManager) CurrentDocResManager->RestoreDeviceObjects();
  BackBufferSize bb = CurrentBackBufferSize();
  // The targets take the back buffer's size, so an off-screen frame has one texel for each
  // back-buffer pixel.
  renderTargets.Create(int(bb.width), int(bb.height));
}

// Direct3D 9 cannot reset a device while render targets are still referenced. DrawObjects points
// sourceTexture at a target while drawing, so that reference is dropped as well.
void DS_2D_Light::InvalidateDeviceObjects() {
  renderTargets.Release();
  sourceTexture.Reset();
  if (CurrentDocResManager) CurrentDocResManager->InvalidateDeviceObjects();
}

// The new picture can have another shape, so the bars and the transform are worked out again after
// loading.
void DS_2D_Light::OnPictureChanged() {
  LoadPicture();
  Resize(viewWidth, viewHeight);
}

void DS_2D_Light::Update(float) {}

// ---- Drawing ----

void DS_2D_Light::DrawBackground() {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  SetPictureSpaceTransforms(d, pictureQuad.mesh.world);
  d->SetTexture(0, pictureQuad.drawTexture.Get());
  pictureQuad.mesh.Draw(d);
}

// Draws the bars after the picture, hiding what lies outside it. Taking argument 1 from the vertex
// colour makes them black whatever texture is bound; both arguments go back to the texture for the
// next frame. A stretched or covering picture leaves no area for bars.
void DS_2D_Light::FinishFrame() {
  IDirect3DDevice9* d = CurrentDevice;
  if (stretch || fill || !d) return;
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  borderQuads[0].SelectFormat(d);
  for (auto& bar : borderQuads) bar.DrawStream(d);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

void DS_2D_Light::DrawColourQuad(ColourQuad2D& mesh) {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  // Blending stays on afterwards; the layer's states expect it.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  mesh.Draw(d);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

// Multiplying the alphas lets the vertex colour's alpha fade the texture. The blend factors are
// set again because a caller may have left others; the alpha operation returns to the texture's
// alpha alone, and blending stays on.
void DS_2D_Light::DrawScreenQuad(TexturedQuad2D& mesh) {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTexture(0, mesh.texture.Get());
  mesh.Draw(d);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

void DS_2D_Light::DrawWithEffect(DS_SimpleMesh<TexVertex3D>& mesh, ID3DXEffect* effect) {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d || !effect) return;
  SetPictureSpaceTransforms(d, mesh.world);
  mesh.SelectFormat(d);
  mesh.BindStream(d);
  // The effect binds its own textures.
  UINT passes = 0;
  // With flags 0 the effect saves the device states at Begin and restores them at End, so each
  // successful Begin needs its End. A failed Begin must return without one.
  if (FAILED(effect->Begin(&passes, 0))) return;
  for (UINT pass = 0; pass < passes; ++pass) {
    effect->BeginPass(pass);
    mesh.DrawPrimitives(d);
    effect->EndPass();
  }
  effect->End();
}

// Corners go through pictureTransform into view units and then into back-buffer pixels, so a
// handle keeps its size at every zoom. With scale 1.5, shift (100, 0) and a back-buffer scale of
// 2, corner (40, 20) lands at (320, 60) and its square spans 312 to 328 by 52 to 68. The mesh's
// own world matrix is not applied.
void DS_2D_Light::DrawHandles(ColourQuad3D& mesh, int, int steady) {
  // Point sprites of kHandleSize pixels, drawn as screen squares: vertex i of the quad
  // (bottom-left, top-left, bottom-right, top-right) gets handle texture i; a steady
  // handle shows texture 61 at every corner. The corner mode is 0 for every render object.
  IDirect3DDevice9* d = CurrentDevice;
  if (!d || viewWidth <= 0 || viewHeight <= 0) return;
  ColourVertex3D corners[4];
  ColourVertex3D* locked = mesh.LockVertices();
  if (!locked) return;
  // The corners are copied out because locked memory may not be read once the buffer is unlocked.
  for (int i = 0; i < 4; ++i) corners[i] = locked[i];
  mesh.UnlockVertices();

  BackBufferScale scale = ScaleFor(viewWidth, viewHeight);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetVertexShader(nullptr);
  d->SetFVF(TexturedVertex2D::kFVF);
  const D3DXMATRIX& t = Camera2D.pictureTransform;
  const float half = kHandleSize / 2;
  for (int i = 0; i < 4; ++i) {
    const float x = (corners[i].x * t._11 + corners[i].y * t._21 + t._41) * scale.x;
    const float y = (corners[i].x * t._12 + corners[i].y * t._22 + t._42) * scale.y;
    const TexturedVertex2D square[4] = {{x - half, y + half, 0, 1, 0xFFFFFFFFu, 0, 1},
                                        {x - half, y - half, 0, 1, 0xFFFFFFFFu, 0, 0},
                                        {x + half, y + half, 0, 1, 0xFFFFFFFFu, 1, 1},
                                        {x + half, y - half, 0, 1, 0xFFFFFFFFu, 1, 0}};
    d->SetTexture(0, handleTextures[steady ? 4 : size_t(i)].Get());
    // Drawing from user memory clears the device's stream 0, so the next mesh has to bind its own
    // stream again.
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(TexturedVertex2D));
  }
}

// Draws the sprites once, or twice when there is a mask: first with their own texture, then the
// same triangles with the mask. The array's prop must be set, as it is read without a check.
// Afterwards blending is off and the destination factor is back to inverse alpha, which
// DrawColourQuad relies on without setting it.
void DS_2D_Light::DrawSpriteArray(DS_SpriteArrayObj& array) {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  SetPictureSpaceTransforms(d, array.world);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  const bool overlay = static_cast<bool>(array.maskTex);
  const int blendMode = array.prop->blendMode.value;
  // A population with a mask always blends by alpha; otherwise a non-zero mode adds.
  d->SetRenderState(D3DRS_DESTBLEND, (overlay || blendMode == 0) ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
  d->SetTexture(0, array.CurrentTexture());
  array.SelectFormat(d);
  array.BindIndexedStream(d);
  array.DrawIndexedPrimitives(d);
  if (overlay) {
    // The mask's colour over the sprites' alpha.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTexture(0, array.maskTex.Get());
    // Mode 1 alone makes the mask pass additive. A mode of 2 therefore adds when there is no mask,
    // but with one blends both passes by alpha.
    if (blendMode == 1) d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    array.DrawIndexedPrimitives(d);
  }
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
}

namespace {

// One part of a 3D object at each node of its instance list.
void DrawMeshPart(DS_MeshPart& mesh) {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  SetPictureSpaceTransforms(d, mesh.world);
  if (mesh.translucent) d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetTexture(0, mesh.partTexture.Get());
  mesh.SelectFormat(d);
  mesh.BindIndexedStream(d);
  // A translucent part goes round twice, each face once from either side.
  const int passes = mesh.translucent ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    // All instances finish one pass before the next begins. A frame that culls counter-clockwise
    // does so in pass 0 and culls clockwise in pass 1; a frame without the flag goes the other way
    // round.
    for (DS_Frame* frame : mesh.instances) {
      D3DXMATRIX world;
      D3DXMatrixMultiply(&world, &frame->world, &Camera2D.pictureTransform);
      d->SetTransform(D3DTS_WORLD, &world);
      const bool counterClockwise = frame->cullCounterClockwise != (pass == 1);
      d->SetRenderState(D3DRS_CULLMODE, counterClockwise ? D3DCULL_CCW : D3DCULL_CW);
      mesh.DrawIndexedPrimitives(d);
    }
  }
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

}  // namespace

// The object's parts in order, each as the part drawing rule says.
void DS_2D_Light::DrawMeshInstances(DS_3DObjArray& array) {
  for (auto& part : array.parts) DrawMeshPart(*part);
}

// An empty group returns before it touches any device state. Stage 0 is set to the texture's own
// colour and alpha, since an earlier sprite array leaves it multiplying by the vertex colour.
void DS_2D_Light::DrawMeshGroup(DS_3D_in_2D_array& array) {
  DS_MeshGroup& mesh = array.group;
  IDirect3DDevice9* d = CurrentDevice;
  if (!d || mesh.children.empty()) return;
  SetPictureSpaceTransforms(d, mesh.world);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTexture(0, mesh.partTexture.Get());
  mesh.SelectFormat(d);
  mesh.BindIndexedStream(d);
  // Every child, cull counter-clockwise then clockwise: in one go where the group allows it,
  // with the same frame as one child at a time.
  if (vellumine::MeshGroupDrawing != vellumine::GroupDrawing::Batched || !mesh.batch.Draw(d, mesh)) {
    for (mesh.drawCursor = 0; mesh.drawCursor < mesh.children.size(); ++mesh.drawCursor)
      vellumine::DrawGroupChildBothFaces(d, mesh, mesh.drawCursor);
  }
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// ---- Off-screen drawing ----

void DS_2D_Light::BeginOffscreen() {
  renderTargets.Begin(renderTargets.current.Get());
  // Off-screen the whole picture fills the whole target, whatever stretch says.
  LayOutCamera(viewWidth, viewHeight, LayoutRectangle(true), true, false);
}

// Brings back the on-screen layout, magnified view included, and returns the texture holding the
// finished frame. The optional clear comes after End so that it does not wipe that texture.
ComPtr<IDirect3DTexture9> DS_2D_Light::EndOffscreen(bool clear) {
  LayOutCamera(viewWidth, viewHeight, LayoutRectangle(stretch), stretch);
  renderTargets.End();
  if (clear && CurrentDevice)
    CurrentDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  return renderTargets.current;
}

// For objects A, B, C where A and C sample the frame and n is 2, C draws first: n falls to 1 and
// Swap hands it the frame so far. B follows on the same target; at A n reaches 0, off-screen
// drawing ends and A draws on the back buffer. With one more in n for the layer itself, 0 is never
// reached and the layer has to end off-screen drawing. A wrong count ends it too early or not at
// all.
void DS_2D_Light::DrawObjects(std::vector<CountedRef<DS_ABObj>>& objects, int n) {
  sourceTexture = pictureQuad.texture;
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    DS_ABObj* object = it->Get();
    if (!object) continue;
    if (object->NeedsFrame()) {
      --n;
      sourceTexture = n > 0 ? renderTargets.Swap() : EndOffscreen(false);
    }
    {
      vellumine::MeasuredCall cost(*object);
      object->Accept(*this);
    }
    // An object that does not ask for the frame samples the plain picture, so the frame handed to
    // one object must not carry over to the next.
    sourceTexture = pictureQuad.texture;
  }
}
