/*
 * Draws a picture with an animated flame near its foot and, if switched on, shows the finished
 * frame through a haze distortion. Update advances the clocks and hands the haze its values;
 * DrawBackground draws the picture and then the flame quad, whose shaders shift a gradient picture
 * by three scrolling layers of noise. FinishFrame passes the off-screen frame through the haze
 * effect. Both quads are in picture pixels and are laid out again when the picture changes. A
 * missing shader or effect turns off only its own part.
 */
#include "layers/flame.h"

#include <cstring>

#include "document/doc_res_manager.h"
#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_FlameLight)
DS_REGISTER_CLASS(DS_FlameLight);

namespace vellumine {

// Moves the quad with the matrix in c4 to c7 and makes three noise coordinates: the quad's own
// times a tiling, plus the clock in c24.x times a scroll rate. frc keeps only the fraction, so the
// offset stays below 1 however long the clock runs: at clock 1 and rate 1.3 it is 0.3.
const char kFlameVertexShader[] =
    "vs.1.1\n"
    "dcl_position0 v0\n"
    "dcl_texcoord0 v7\n"
    "m4x4 oPos, v0, c4\n"
    "mov oT0, v7\n"
    "mov r0, c24.x\n"
    "mul r1, r0, c11\n"
    "frc r1.xy, r1\n"
    "mad oT1, v7, c14.xyxy, r1.xyxy\n"
    "mul r1, r0, c12\n"
    "frc r1.xy, r1\n"
    "mad oT2, v7, c15.xyxy, r1.xyxy\n"
    "mul r1, r0, c13\n"
    "frc r1.xy, r1\n"
    "mad oT3, v7, c16.xyxy, r1.xyxy\n";

// _bx2 spreads the noise from 0..1 to -1..1; the three layers are weighted, added and scaled by a
// falloff, and the sum shifts the lookup into the gradient. The falloff is (1 - v) × 0.5 + 0.2, so
// the flame moves most at its top: 0.7 at v 0 and 0.225 at v 0.95. The lookup has to follow the
// phase marker because its coordinates are computed in the first half.
const char kFlamePixelShader[] =
    "ps.1.4\n"
    "texcrd r0.rgb, t0\n"
    "texld  r1, t1\n"
    "texld  r2, t2\n"
    "texld  r3, t3\n"
    "mul r1.rgb, c1, r1_bx2\n"
    "mad r1.rgb, c2, r2_bx2, r1\n"
    "mad r1.rgb, c3, r3_bx2, r1\n"
    "+mad r0.a, 1-r0.g, c4.x, c4.y\n"
    "mad r1.rgb, r1, r0.a,  r0\n"
    "phase\n"
    "texld  r0, r1\n";

}  // namespace vellumine

namespace {

// Used for the first layout only; CreateDeviceObjects ends its layout work with OnPictureChanged,
// which uses the picture's own size.
constexpr float kDefaultWidth = 800.0f;
constexpr float kDefaultHeight = 600.0f;

// Noise layers 1 to 3: scroll rates (c11-c13), tilings (c14-c16), displacement weights
// (pixel c1-c3), and the falloff of the displacement up the band (pixel c4).
constexpr float kScrollRates[12] = {0, 1.3f, 0, 0, 0, 2.1f, 0, 0, 0, 2.3f, 0, 0};
// Four floats per register, of which the shader reads the first two. The same noise picture looks
// coarser or finer by repeating once, twice and three times.
constexpr float kTilings[12] = {1, 1, 0, 0, 2, 2, 0, 0, 3, 3, 0, 0};
constexpr float kWeights[16] = {0.1f, 0.2f, 0, 0, 0.1f, 0.3f, 0, 0, 0.1f, 0.1f, 0, 0, 0.5f, 0.2f, 0, 0};

// An empty result stands for a picture without frames or a missing resource manager.
ComPtr<IDirect3DTexture9> FirstFrame(const DS_ImageFileLink& link) {
  if (!CurrentDocResManager) return {};
  ImageEntry& entry = CurrentDocResManager->GetImage(link);
  return entry.frames.empty() ? ComPtr<IDirect3DTexture9>() : entry.frames.front();
}

void WriteQuad(DS_SimpleMesh<TexVertex3D>& mesh, const TexVertex3D (&vertices)[4]) {
  if (TexVertex3D* v = mesh.LockVertices()) {
    for (int i = 0; i < 4; ++i) v[i] = vertices[i];
    mesh.UnlockVertices();
  }
}

ComPtr<ID3DXBuffer> Assemble(const char* text) {
  ComPtr<ID3DXBuffer> code;
  if (FAILED(D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, code.Put(), nullptr))) return {};
  return code;
}

}  // namespace

// ---- haze ----

HazeDistortion::HazeDistortion() = default;

// Fits the haze quad to the picture and records height over width, which Update needs for the bump
// scale.
void HazeDistortion::Layout(float w, float h) {
  const TexVertex3D vertices[4] = {{0, h, 0, 0, 1}, {0, 0, 0, 0, 0}, {w, h, 0, 1, 1}, {w, 0, 0, 1, 0}};
  WriteQuad(quad, vertices);
  // A picture without a size keeps the last aspect rather than a division by zero.
  if (w > 0 && h > 0) aspect = h / w;
}

// ---- flame ----

DS_FlameLight::DS_FlameLight() = default;
DS_FlameLight::~DS_FlameLight() = default;

// Places a band 0.65 of the picture's height, whose foot moves down by half a percent per unit of
// flameBase. For a height of 600 and a flameBase of 20 the foot is at 660 and the top at 270.
void DS_FlameLight::LayOutFlameQuad(float w, float h) {
  const float bottom = h * (1.0f + 0.005f * float(flameBase.value));
  const float top = bottom - 0.65f * h;
  const TexVertex3D vertices[4] = {{0, top, 0, 0, 0}, {w, top, 0, 1, 0}, {0, bottom, 0, 0, 0.95f}, {w, bottom, 0, 1, 0.95f}};
  WriteQuad(flameQuad, vertices);
}

// The registers are shared by everything that uses the device and do not survive a reset. They are
// therefore set on creation, on restore and again before each background is drawn.
void DS_FlameLight::SetShaderConstants() {
  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  d->SetVertexShaderConstantF(11, kScrollRates, 3);
  d->SetVertexShaderConstantF(14, kTilings, 3);
  d->SetPixelShaderConstantF(1, kWeights, 4);
}

void DS_FlameLight::CreateDeviceObjects() {
  DS_2D_Light::CreateDeviceObjects();
  flameQuad.CreateStrip();
  LayOutFlameQuad(kDefaultWidth, kDefaultHeight);
  flameGradient = FirstFrame(flameGradientLink);
  noise = FirstFrame(noiseLink);

  haze.quad.CreateStrip();
  haze.Layout(kDefaultWidth, kDefaultHeight);
  haze.bump = FirstFrame(haze.bumpLink);
  haze.effect = CurrentDocResManager ? CurrentDocResManager->GetEffect(haze.effectLink) : ComPtr<ID3DXEffect>();
  // Without an effect the haze cannot be drawn, so its switch is turned off here and FinishFrame
  // goes past the distortion.
  if (!haze.effect) distortionOn.Set(0);

  SetShaderConstants();
  OnPictureChanged();

  IDirect3DDevice9* d = CurrentDevice;
  if (!d) return;
  // Describes the quad's vertices to the shader: three floats of position, then two of texture
  // coordinates from byte 12. It must agree with TexVertex3D and with the dcl lines of the vertex
  // shader.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  d->CreateVertexDeclaration(elements, vertexDeclaration.Put());
  // A text that does not assemble leaves its shader empty; the overlay is then not drawn.
  if (ComPtr<ID3DXBuffer> code = Assemble(vellumine::kFlameVertexShader))
    d->CreateVertexShader(static_cast<const ShaderCode*>(code->GetBufferPointer()), vertexShader.Put());
  if (ComPtr<ID3DXBuffer> code = Assemble(vellumine::kFlamePixelShader))
    d->CreatePixelShader(static_cast<const ShaderCode*>(code->GetBufferPointer()), pixelShader.Put());
}

// The picture is loaded first because both layouts read its new size.
void DS_FlameLight::OnPictureChanged() {
  LoadPicture();
  Resize(viewWidth, viewHeight);
  Resize(viewWidth, viewHeight);
  const float w = float(PictureWidth()), h = float(PictureHeight());
  haze.Layout(w, h);
  LayOutFlameQuad(w, h);
}

void DS_FlameLight::RestoreDeviceObjects() {
  // The base restores the resource manager and makes the off-screen targets; the flame's
  // own states follow, as the overlay and the haze expect them.
  DS_2D_Light::RestoreDeviceObjects();
  if (IDirect3DDevice9* d = CurrentDevice) {
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Four stages, since the flame reads the gradient in stage 0 and the noise in stages 1 to 3.
    for (DWORD s = 0; s < 4; ++s) {
      d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Only the gradient is clamped, so a shifted lookup past its edge repeats the edge colour
    // instead of bringing in the opposite side. Noise coordinates go past 1 by their tiling and
    // are left out of this.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
  }
  SetShaderConstants();
  Resize(viewWidth, viewHeight);
}

// The flame's clock runs on even without a haze effect; the rest serves the haze alone.
void DS_FlameLight::Update(float time) {
  flameSpeed.Advance(time);
  if (!haze.effect) return;
  haze.speed.Advance(time);
  const float strength = haze.strength.output * 0.05f;
  const float t = haze.speed.phase;
  // Opposite signs let the bump map drift diagonally.
  const float offset[2] = {t, -t};
  // The second scale takes the picture's shape into account so the bumps are not stretched: at 800
  // × 600 the aspect is 0.75, and a scale of 1 makes one repeat 800 pixels both ways.
  const float scale[2] = {haze.bumpScale.output, haze.aspect * haze.bumpScale.output};
  // The names are looked up in the effect's text, so their spelling has to match it exactly.
  haze.effect->SetFloatArray("stenght", &strength, 1);
  haze.effect->SetFloatArray("Offset", offset, 2);
  haze.effect->SetFloatArray("bump_scale", scale, 2);
}

// The base draws the picture, then the flame is blended over it with its own shaders. If the
// overlay is switched off or a shader is missing, the picture stands alone.
void DS_FlameLight::DrawBackground() {
  IDirect3DDevice9* d = CurrentDevice;
  SetShaderConstants();
  DS_2D_Light::DrawBackground();
  if (!d || overlayOn.value == 0) return;
  // Without either shader there is nothing the overlay could draw.
  if (!vertexShader || !pixelShader) return;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  D3DXMATRIX combined, transposed;
  // Picture pixels go through the view to the projection; the order of the products matters.
  D3DXMatrixMultiply(&combined, &Camera2D.pictureTransform, &Camera2D.view);
  D3DXMatrixMultiply(&combined, &combined, &Camera2D.projection);
  // m4x4 takes the dot product of the position with each register, while D3DX matrices are meant
  // for row vectors, so the columns have to be laid into the registers.
  D3DXMatrixTranspose(&transposed, &combined);
  d->SetVertexShaderConstantF(4, &transposed.m[0][0], 4);
  // The clock's phase as Update left it; drawing changes nothing of it.
  const float clock[4] = {FlameTime(), 0, 0, 0};
  d->SetVertexShaderConstantF(24, clock, 1);
  d->SetVertexDeclaration(vertexDeclaration.Get());
  d->SetVertexShader(vertexShader.Get());
  d->SetPixelShader(pixelShader.Get());
  d->SetTexture(0, flameGradient.Get());
  flameQuad.BindStream(d);
  // One noise picture serves all three layers; they differ only by tiling, scroll rate and weight.
  for (DWORD s = 1; s <= 3; ++s) d->SetTexture(s, noise.Get());
  flameQuad.DrawPrimitives(d);
  // A pixel shader left in place would also colour what is drawn afterwards through the texture
  // stages.
  d->SetPixelShader(nullptr);
  for (DWORD s = 1; s <= 3; ++s) d->SetTexture(s, nullptr);
}

// Shows the off-screen frame through the haze if there is one, then lets the base finish.
void DS_FlameLight::FinishFrame() {
  IDirect3DDevice9* d = CurrentDevice;
  // Only a frame drawn off-screen can be shown through the haze: a value other than 0 and 1
  // does not ask for off-screen drawing, and the target would hold an older frame.
  if (distortionOn.value != 0 && renderTargets.savedTarget) {
    // Ends off-screen drawing before the frame is read as a texture, since a target cannot be
    // drawn to and sampled at once.
    ComPtr<IDirect3DTexture9> scene = EndOffscreen(false);
    if (d && haze.effect) {
      SetPictureSpaceTransforms(d, haze.quad.world);
      haze.effect->SetTexture("SceneTex", scene.Get());
      haze.effect->SetTexture("Bumpmap", haze.bump.Get());
      haze.effect->SetTechnique("BumpmapDistortLow2");
      UINT passes = 0;
      // Begin reports how many passes the technique has. If it fails, no pass is drawn and End is
      // not called.
      if (SUCCEEDED(haze.effect->Begin(&passes, 0))) {
        for (UINT pass = 0; pass < passes; ++pass) {
          haze.effect->BeginPass(pass);
          haze.quad.Draw(d);
          haze.effect->EndPass();
        }
        haze.effect->End();
      }
      // The frame is a default-pool target: an effect still holding it would block a reset.
      haze.effect->SetTexture("SceneTex", nullptr);
    }
  }
  if (d) d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DS_2D_Light::FinishFrame();
  // Blending goes back on, as RestoreDeviceObjects had set it, after the base has finished the
  // frame.
  if (d) d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
}
