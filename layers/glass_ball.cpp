/*
 * Shows the finished off-screen scene through a bump-mapped ball in front of a gradient or
 * picture. CreateDeviceObjects loads the pictures, builds the procedural textures and quads and
 * ends in Resize, which derives the backdrop rectangle, bars, camera distance and lens zoom.
 * Update advances a motion phase shared by the process and turns it into a sway or into scroll
 * quad positions. FinishFrame then composes back to front, calling PassCamera once for the bent
 * scene and once for the passes that line up with the backdrop. ComputePass reads what Resize and
 * Update left in the members, so both must have run before it.
 */
#include "layers/glass_ball.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/doc_res_manager.h"
#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_GlassBallLight)
DS_REGISTER_CLASS(DS_GlassBallLight);

namespace {

constexpr float kQuarterPi = 0.7853982f;

// Shared by every glass ball of the process.
float motionPhase = 0.0f;
float motionLastTime = 0.0f;
// False until the first moving Update, which then only records its time; without it the phase
// would jump by the whole time already elapsed.
bool motionStarted = false;

// Stays in the 0 to 1 range for negative input too: -0.25 gives 0.75, which the leftward scroll
// relies on.
float Frac(float x) { return x - std::floor(x); }

// Height of the hemisphere of radius 128 texels over texel (x, y).
float Hemisphere(int x, int y) {
  const float dx = float(x - 128), dy = float(y - 128);
  const float r2 = dx * dx + dy * dy;
  // The test keeps the root's argument from going negative. The centre (128, 128) gives 128, while
  // the rim and everything beyond it give 0.
  return r2 <= 16384.0f ? std::sqrt(16384.0f - r2) : 0.0f;
}

// The arc tangent lies within a quarter turn either way, so the scaled result stays within about
// 25600 and fits int16_t however steep the rim is. A difference of 1 gives about 12800.
int16_t Slope(float difference) {
  const float scaled = std::atan(difference) * 16297.466f;
  return int16_t(std::trunc(scaled));
}

ComPtr<IDirect3DTexture9> FirstFrame(const DS_ImageFileLink& link) {
  if (!CurrentDocResManager) return {};
  ImageEntry& entry = CurrentDocResManager->GetImage(link);
  return entry.frames.empty() ? ComPtr<IDirect3DTexture9>() : entry.frames.front();
}

// Calls texel(x, y, address) for level 0 only. Rows are stepped by Pitch, since the driver may pad
// them beyond size * bytesPerTexel. A failed lock returns null, so that an unfilled texture is
// never handed on.
template <class Texel>
ComPtr<IDirect3DTexture9> FillTexture(ComPtr<IDirect3DTexture9> texture, UINT size, UINT bytesPerTexel, Texel&& texel) {
  if (!texture) return {};
  D3DLOCKED_RECT locked{};
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return {};
  for (UINT y = 0; y < size; ++y) {
    auto* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
    for (UINT x = 0; x < size; ++x) texel(int(x), int(y), row + x * bytesPerTexel);
  }
  texture->UnlockRect(0);
  return texture;
}

// Needs a texture of 4 bytes per texel. Each level's rows are spread over gradient rows 0 to 255:
// in a level 128 high, row 127 maps to 255. A level one texel high has no span to divide by and
// takes the middle row, 128.
void FillSmallerLevels(IDirect3DTexture9* texture, uint32_t top, uint32_t bottom) {
  for (DWORD level = 1; level < texture->GetLevelCount(); ++level) {
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->GetLevelDesc(level, &desc)) || FAILED(texture->LockRect(level, &locked, nullptr, 0))) continue;
    for (UINT y = 0; y < desc.Height; ++y) {
      const int row = desc.Height > 1 ? int(y * 255 / (desc.Height - 1)) : 128;
      const uint32_t c = DS_GlassBallLight::GradientTexel(top, bottom, row);
      auto* texels = static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
      for (UINT x = 0; x < desc.Width; ++x) std::memcpy(texels + x * 4, &c, 4);
    }
    texture->UnlockRect(level);
  }
}

// Strip order: bottom left, top left, bottom right, top right, with y pointing up. Both texture
// sets get the same coordinates, v being 0 at the top.
void WriteBallVertices(DS_SimpleMesh<BallVertex>& mesh, float left, float bottom, float right, float top) {
  if (BallVertex* v = mesh.LockVertices()) {
    v[0] = {left, bottom, 0, 0, 1, 0, 1};
    v[1] = {left, top, 0, 0, 0, 0, 0};
    v[2] = {right, bottom, 0, 1, 1, 1, 1};
    v[3] = {right, top, 0, 1, 0, 1, 0};
    mesh.UnlockVertices();
  }
}

QuadTemplate Rectangle(float left, float top, float right, float bottom) {
  return {{{left, bottom, 1, 0, 1}, {left, top, 1, 0, 0}, {right, bottom, 1, 1, 1}, {right, top, 1, 1, 0}}};
}

}  // namespace

DS_GlassBallLight::DS_GlassBallLight() = default;
DS_GlassBallLight::~DS_GlassBallLight() = default;

void DS_GlassBallLight::ResetSharedMotion() {
  motionPhase = 0.0f;
  motionLastTime = 0.0f;
  motionStarted = false;
}

float DS_GlassBallLight::SharedMotionPhase() { return motionPhase; }

// ---- procedural textures ----

void DS_GlassBallLight::BumpTexel(int x, int y, int16_t out[2]) {
  // The last column has no neighbour to the right: both slopes are 0 there.
  const int x1 = x == 255 ? x : x + 1;
  // In the last row y1 becomes 256. That is no texel, but Hemisphere computes heights instead of
  // reading them and gives 0 there.
  const int y1 = x == 255 ? y : y + 1;
  const float h = Hemisphere(x, y);
  // Positive where the surface falls towards the right or the bottom. At the centre the drop to
  // the neighbour is about 0.0039, which Slope turns into 63.
  out[0] = Slope(h - Hemisphere(x1, y));
  out[1] = Slope(h - Hemisphere(x, y1));
}

// Alpha of the cover drawn over the ball's square: 0 within 508 texels of the centre (508 * 508 =
// 258064), 255 outside. On row 512, x = 1020 is still clear and x = 1021 is covered.
uint8_t DS_GlassBallLight::MaskTexel(int x, int y) {
  const int dx = x - 512, dy = y - 512;
  return dx * dx + dy * dy > 258064 ? 255 : 0;
}

// Row 0 gives top and row 255 gives bottom exactly; rows outside that range would push a channel
// out of its 8 bits.
uint32_t DS_GlassBallLight::GradientTexel(uint32_t top, uint32_t bottom, int row) {
  const float t = float(row) / 255.0f;
  auto channel = [&](int shift) {
    const float a = float((top >> shift) & 0xFF), b = float((bottom >> shift) & 0xFF);
    return uint32_t(std::trunc(a + t * (b - a)));
  };
  // The colours are stored red in the lowest byte; the texture holds 0xAARRGGBB, alpha 0.
  return channel(0) << 16 | channel(8) << 8 | channel(16);
}

// The old textures go first, so a missing device or a failed creation leaves null members. The
// gradient colours are baked into the texels here.
void DS_GlassBallLight::BuildTextures() {
  IDirect3DDevice9* d = CurrentDevice;
  bumpTexture.Reset();
  maskTexture.Reset();
  gradientTexture.Reset();
  if (!d) return;
  ComPtr<IDirect3DTexture9> texture;
  if (SUCCEEDED(d->CreateTexture(256, 256, 1, 0, D3DFMT_V16U16, D3DPOOL_MANAGED, texture.Put())))
    bumpTexture = FillTexture(texture, 256, 4, [](int x, int y, uint8_t* texel) {
      int16_t slopes[2];
      BumpTexel(x, y, slopes);
      std::memcpy(texel, slopes, 4);
    });
  texture.Reset();
  if (SUCCEEDED(d->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, texture.Put())))
    maskTexture = FillTexture(texture, 1024, 1, [](int x, int y, uint8_t* texel) { *texel = MaskTexel(x, y); });
  texture.Reset();
  // A level count of 0 asks for the full mip chain, which RestoreDeviceObjects samples with a
  // linear mip filter.
  if (SUCCEEDED(D3DXCreateTexture(d, 256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put()))) {
    const uint32_t top = gradientTop.value, bottom = gradientBottom.value;
    gradientTexture = FillTexture(texture, 256, 4, [&](int, int y, uint8_t* texel) {
      const uint32_t c = GradientTexel(top, bottom, y);
      std::memcpy(texel, &c, 4);
    });
    // The smaller levels too: a back buffer smaller than the texture samples them, and an
    // unfilled level would show black.
    if (gradientTexture) FillSmallerLevels(gradientTexture.Get(), top, bottom);
  }
}

// ---- device objects ----

void DS_GlassBallLight::CreateDeviceObjects() {
  DS_2D_Light::CreateDeviceObjects();
  overlay1Texture = FirstFrame(overlayImage1);
  overlay2Texture = FirstFrame(overlayImage2);
  standTexture = FirstFrame(standImage);
  BuildTextures();

  const BackBufferSize bb = CurrentBackBufferSize();
  const QuadTemplate full = FullScreenQuad(float(bb.width), float(bb.height));
  backgroundQuad.BuildTexturedQuad2D(gradientTexture.Get(), full);
  // The scroll quads start without a texture; FinishFrame gives them the current frame.
  scrollQuadA.BuildTexturedQuad2D(nullptr, full);
  scrollQuadB.BuildTexturedQuad2D(nullptr, full);

  ballQuad.CreateStrip();
  if (!ballQuad.vertexBuffer) return;
  WriteBallVertices(ballQuad, -256, -256, 256, 256);
  for (ColourQuad2D* bar : {&leftBar, &rightBar, &topBar, &bottomBar}) bar->BuildColourQuad2D(0xFF000000, full);
  standQuad.CreateStrip();
  if (!standQuad.vertexBuffer) return;
  WriteBallVertices(standQuad, -230.4f, -372.19293f, 232.9f, -185.61412f);

  if (CurrentDocResManager) {
    ImageEntry& entry = CurrentDocResManager->GetImage(backdropImage);
    backdropTexture = entry.frames.empty() ? ComPtr<IDirect3DTexture9>() : entry.frames.front();
    backdropWidth = entry.width;
    backdropHeight = entry.height;
    backdropAspect = entry.aspect;
  }
  backgroundQuad.texture = backdropMode.value == 1 ? backdropTexture : gradientTexture;
  // Must come last: it rewrites the quads created above and needs the backdrop's width and height
  // to fit it.
  Resize(viewWidth, viewHeight);
}

void DS_GlassBallLight::RestoreDeviceObjects() {
  DS_2D_Light::RestoreDeviceObjects();
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  d->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  // Only the diagonal is set, so the horizontal slope shifts u alone and the vertical slope shifts
  // v alone.
  const float matrix[4] = {0.2f, 0.0f, 0.0f, 0.25f};
  const D3DTEXTURESTAGESTATETYPE elements[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                                D3DTSS_BUMPENVMAT11};
  for (int i = 0; i < 4; ++i) {
    DWORD bits;
    // The call takes a DWORD but expects the float's bit pattern; a plain conversion would turn
    // 0.2 into 0.
    std::memcpy(&bits, &matrix[i], 4);
    d->SetTextureStageState(0, elements[i], bits);
  }
  const float one = 1.0f, zero = 0.0f;
  DWORD bits;
  std::memcpy(&bits, &one, 4);
  d->SetTextureStageState(0, D3DTSS_BUMPENVLSCALE, bits);
  std::memcpy(&bits, &zero, 4);
  d->SetTextureStageState(0, D3DTSS_BUMPENVLOFFSET, bits);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // The ball's quad is seen from either side as the camera moves; nothing is culled.
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

void DS_GlassBallLight::InvalidateDeviceObjects() {
  DS_2D_Light::InvalidateDeviceObjects();
  // These may still hold a render target's texture from the last scrolled frame, and a device
  // cannot be reset while such a reference is alive.
  scrollQuadA.texture.Reset();
  scrollQuadB.texture.Reset();
}

// ---- layout ----

void DS_GlassBallLight::SetStretch(bool on) {
  // Kept apart from stretch, which Resize forces to true. This setting only decides whether the
  // backdrop picture is fitted or stretched.
  stretchSetting = on;
  Resize(viewWidth, viewHeight);
}

void DS_GlassBallLight::Resize(int width, int height) {
  // The scene always fills the view and the off-screen target.
  stretch = true;
  DS_2D_Light::Resize(width, height);
  if (width <= 0 || height <= 0) return;
  const float W = float(width), H = float(height);
  Rect q = StretchRectangle(width, height);
  if (backdropMode.value == 1 && !stretchSetting && backdropWidth != 0 && backdropHeight != 0) {
    // Fits the picture by its height-to-width ratio. A 400 x 300 picture (0.75) in a 1600 x 900
    // view (0.5625) becomes 1200 x 900 with left = 200; in an 800 x 800 view it becomes 800 x 600
    // with top = 100.
    const float a = float(backdropHeight) / float(backdropWidth);
    if (H / W < a) {
      q.width = H / a;
      q.height = H;
      q.left = (W - q.width) / 2;
      q.top = 0;
    } else {
      q.width = W;
      q.height = W * a;
      q.left = 0;
      q.top = (H - q.height) / 2;
    }
  }
  q = ScaleToBackBuffer(q, width, height);
  backgroundQuad.WriteTexturedQuad2D(QuadOf(q));

  // From here on the units are back buffer pixels. The extra pixel makes the left and top bars
  // overlap the picture, so a fractional edge leaves no gap: left = 200 gives a bar 201 wide.
  const float L = std::trunc(q.left) + 1, T = std::trunc(q.top) + 1;
  const float FW = std::trunc(q.width), FH = std::trunc(q.height);
  const float shiftRight = q.left + q.width, shiftDown = q.top + q.height;
  leftBar.WriteColourQuad2D(Rectangle(0, 0, L, FH));
  rightBar.WriteColourQuad2D(Rectangle(shiftRight, 0, L + shiftRight, FH));
  topBar.WriteColourQuad2D(Rectangle(0, 0, FW, T));
  bottomBar.WriteColourQuad2D(Rectangle(0, shiftDown, FW, T + shiftDown));
  widthFraction = q.width / (q.width + 2 * L);
  heightFraction = q.height / (q.height + 2 * T);

  const float size = float(ballSize.value);
  // Size 100 puts the eye at -600 when heightFraction is 1, and size 0 at -2400; the 0.25 keeps
  // the divisor above zero. Dividing by heightFraction moves the eye back, so the ball shrinks
  // along with a letterboxed picture.
  eyeZ = float(-600.0 / (0.75 * double(size) / 100.0 + 0.25)) / heightFraction;
  // Size 100, lensPower 0 and heightFraction 1 give about 1.56; lensPower 100 raises that by half,
  // to about 2.35.
  bumpZoom = float((double(size * heightFraction / 100.0f) * double(1.105f) + double(0.385f)) * double(1.05f)) *
             (0.5f * float(lensPower.value) / 100.0f + 1.0f);
  swayAmplitude = 0.125f + 0.5f * float(lensPower.value) * 0.125f / 100.0f;
}

// ---- motion ----

void DS_GlassBallLight::Update(float t) {
  if (motionMode.value == 0) {
    sway = 0.0f;
    return;
  }
  if (!motionStarted) {
    motionLastTime = t;
    motionStarted = true;
  }
  // Only the time since the last moving Update of any ball is added, so several balls updated with
  // the same t do not speed each other up. At an output of 1 the phase grows by 0.0625 a second,
  // hence 32 seconds for a period of 2.
  motionPhase += (t - motionLastTime) * rotationSpeed.output * 0.0625f;
  const int mode = motionMode.value;
  if (mode == 1 || mode == 2) {
    sway = 0.0f;
    const float o = motionPhase * (mode == 1 ? -0.5f : 0.5f);
    const float f = Frac(o);
    const BackBufferSize bb = CurrentBackBufferSize();
    const float w = float(bb.width), h = float(bb.height);
    // The two copies lie side by side and together cover the width: with f = 0.25 and w = 1600, A
    // spans 400 to 2000 and B -1200 to 400.
    scrollQuadA.WriteTexturedQuad2D(Rectangle(f * w, 0, w + f * w, h));
    scrollQuadB.WriteTexturedQuad2D(Rectangle((f - 1) * w, 0, w + (f - 1) * w, h));
  }
  // A triangle wave between 1 and -1: phase 0 gives 1, 0.5 gives 0, 1 gives -1, and 2 is back at
  // 1.
  if (mode == 3) sway = 2.0f * std::fabs(2.0f * Frac(motionPhase / 2.0f) - 1.0f) - 1.0f;
  motionLastTime = t;
}

// ---- the pass camera ----

DS_GlassBallLight::PassValues DS_GlassBallLight::ComputePass(bool bumpPass) const {
  PassValues p;
  const float W = float(std::max(viewWidth, 1)), H = float(std::max(viewHeight, 1));
  // Scaling by the eye distance keeps the ball's place on screen when its size changes: with eyeZ
  // = -1200, x = 100 becomes 200. As eyeZ is negative, ty also flips the downward y into the
  // world's upward one.
  p.tx = float(ballPosition.value.x) * (-eyeZ / 600.0f);
  p.ty = float(ballPosition.value.y) * (eyeZ / 600.0f);
  if (backdropMode.value == 1) {
    p.ty = p.ty * heightFraction;
    p.tx = p.tx * (W / H) * widthFraction;
  }
  const float pictureW = float(pictureQuad.width), pictureH = float(pictureQuad.height);
  float zoom = heightFraction;
  if (bumpPass) {
    zoom = bumpZoom;
    // The shift drops the lowest bit, so 100 and 101 both give k = 1; 0 gives 1.5.
    const float k = 1.5f - float(lensPower.value >> 1) * 0.02f * 0.5f;
    // Whole times the smaller side of the picture goes into the larger: a picture taller
    // than wide divides by its width, not by nothing.
    const unsigned larger = std::max(pictureQuad.width, pictureQuad.height);
    const unsigned smaller = std::min(pictureQuad.width, pictureQuad.height);
    const unsigned q = smaller == 0 ? 1u : larger / smaller;
    const BackBufferSize bb = CurrentBackBufferSize();
    const float bbW = bb.width ? float(bb.width) : W, bbH = bb.height ? float(bb.height) : H;
    p.uOffset = swayAmplitude * sway - k * p.tx / bbW / float(q);
    p.vOffset = k * p.ty / bbH;
  }
  D3DXMatrixTranslation(&p.world, p.tx, p.ty, 0);
  const D3DXVECTOR3 eye(0, 0, eyeZ), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&p.view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&p.projection, kQuarterPi, W / H, 1, 3000);

  float aspect2 = pictureH > 0 ? pictureW / pictureH : 1.0f;
  // The second pass takes the backdrop's own aspect, so that the backdrop repainted by the mask
  // lines up with the one already on screen.
  if (!bumpPass && backdropMode.value != 0) {
    if (stretchSetting) aspect2 = W / H;
    else aspect2 = backdropHeight ? float(backdropWidth) / float(backdropHeight) : 1.0f;
  }
  // No aspect at all (a picture without width) has nothing to keep.
  if (!(aspect2 > 0) || !std::isfinite(aspect2)) aspect2 = 1.0f;
  D3DXMATRIX P;
  D3DXMatrixPerspectiveFovLH(&P, kQuarterPi, aspect2, 1, 3000);
  // The texture matrix projects camera-space x and y as if they lay at depth D, with one fixed
  // divisor. A larger zoom spreads a smaller part of the frame over the ball: with eyeZ = -600, a
  // zoom of 1 reaches about 0.52 of the height from the centre, and 1.56 about 0.33.
  const float D = std::fabs(eyeZ) * zoom;
  const float den = P._33 * D + P._34;
  D3DXMatrixIdentity(&p.texture);
  p.texture._11 = 0.5f * P._11 / den;
  p.texture._22 = -0.5f * P._22 / den;
  p.texture._12 = p.texture._21 = p.texture._31 = p.texture._32 = 0.0f;
  // Whole turns of u can be dropped because stage 1 wraps. The 0.5 puts the view axis at the
  // middle of the texture.
  p.texture._41 = Frac(p.uOffset) + 0.5f;
  p.texture._42 = p.vOffset + 0.5f;
  return p;
}

void DS_GlassBallLight::PassCamera(bool bumpPass) {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  const PassValues p = ComputePass(bumpPass);
  d->SetTransform(D3DTS_WORLD, &p.world);
  d->SetTransform(D3DTS_VIEW, &p.view);
  d->SetTransform(D3DTS_PROJECTION, &p.projection);
  d->SetTransform(D3DTS_TEXTURE1, &p.texture);
  d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  // Stage 1 ignores the mesh's coordinates and uses the camera-space position, so the ball slides
  // over its texture as it moves.
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | 1);
}

// ---- composition ----

void DS_GlassBallLight::DrawScreen(TexturedQuad2D& quad) {
  IDirect3DDevice9* d = CurrentDevice;
  d->SetTexture(0, quad.texture.Get());
  quad.Draw(d);
}

void DS_GlassBallLight::FinishFrame() {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  const int mode = motionMode.value;
  if (mode == 1 || mode == 2) {
    // The scene so far becomes a texture and is drawn back twice, side by side, before the
    // off-screen pass ends.
    ComPtr<IDirect3DTexture9> frame = renderTargets.Swap();
    scrollQuadA.texture = frame;
    scrollQuadB.texture = frame;
    DrawScreen(scrollQuadA);
    DrawScreen(scrollQuadB);
  }
  ComPtr<IDirect3DTexture9> frame = EndOffscreen(false);
  DrawScreen(backgroundQuad);

  PassCamera(true);
  d->SetTexture(0, bumpTexture.Get());
  d->SetTexture(1, frame.Get());
  // Stage 0's texel offsets the coordinates of the next stage, so the bump map has to sit in stage
  // 0 and the frame in stage 1.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  ballQuad.Draw(d);

  PassCamera(false);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  // With no texture bound, stage 1 drops out and the overlays show stage 0's own colour.
  d->SetTexture(1, nullptr);
  if (showOverlay1.value != 0) {
    d->SetTexture(0, overlay1Texture.Get());
    ballQuad.Draw(d);
  }
  if (showOverlay2.value != 0) {
    d->SetTexture(0, overlay2Texture.Get());
    ballQuad.Draw(d);
  }
  // The mask supplies alpha and stage 1 the colour, repainting the backdrop over the square's
  // corners so that only the disc remains. It follows the overlays to trim them too, and precedes
  // the stand, whose top reaches into the ball's square and would be painted over.
  d->SetTexture(0, maskTexture.Get());
  d->SetTexture(1, backgroundQuad.texture.Get());
  ballQuad.Draw(d);
  d->SetTexture(1, nullptr);
  if (showStand.value != 0) {
    d->SetTexture(0, standTexture.Get());
    standQuad.Draw(d);
  }
  d->SetTexture(0, nullptr);
  // Drawn last, so the bars also cover whatever part of the ball or stand reaches past the
  // picture.
  if (backdropMode.value == 1)
    for (ColourQuad2D* bar : {&leftBar, &rightBar, &topBar, &bottomBar}) DrawColourQuad(*bar);
}
