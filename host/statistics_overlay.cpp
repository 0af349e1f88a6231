/*
 * Turns frame-rate, CPU and cost figures into lines of text, rasterises them with a built-in font
 * into a box of 32-bit texels, and draws that box over a frame as one textured quad. A statistics
 * draw compares its lines with the last ones uploaded; only a difference, or a missing texture,
 * leads through rasterising and uploading before the quad is drawn. The message overlay takes the
 * same texture path with pixels from the window system, and its cache also depends on the panel
 * size. Each draw reads the device states it is about to set and writes them back at its end. Both
 * overlays need their draw called inside a scene, and after a release the next draw uploads again.
 */
#include "host/statistics_overlay.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

#include "platform/window/window_system.h"


namespace vellumine {

// ---- text --------------------------------------------------------------------------------

std::vector<std::string> StatisticsLines(const std::string& frameRateText, float cpuLoad,
                                         const std::vector<ClassCost>& costs, size_t maxLines, size_t maxColumns) {
  std::vector<std::string> lines;
  // Both limits are kept here: a line past maxLines is dropped and one past maxColumns loses its
  // end. The frame rate and the CPU load are added first, so when space is short the class costs
  // are the lines that go.
  auto add = [&](std::string line) {
    if (lines.size() >= maxLines) return;
    if (line.size() > maxColumns) line.resize(maxColumns);
    lines.push_back(std::move(line));
  };
  add(frameRateText);
  char text[64];
  std::snprintf(text, sizeof text, "CPU %.1f %%", double(cpuLoad));
  add(text);
  // Names in one column, the costs right-aligned after it; a name too long for the line
  // loses its end rather than its cost.
  size_t nameWidth = 0;
  // The longest name sets the column for every line, including classes whose own lines maxLines
  // later drops.
  for (const ClassCost& cost : costs) nameWidth = std::max(nameWidth, cost.name.size());
  for (const ClassCost& cost : costs) {
    std::snprintf(text, sizeof text, " %7.2f ms", cost.millisecondsPerFrame);
    const std::string figure = text;
    // The figure takes 11 characters for costs below 10000 ms. With maxColumns 20 that leaves room
    // for 9, so a 14-letter name keeps its first 9 letters. With maxColumns 11 or less room is 0,
    // which avoids an unsigned wrap, and the line is the figure alone.
    const size_t room = maxColumns > figure.size() ? maxColumns - figure.size() : 0;
    std::string name = cost.name.substr(0, std::min(room, cost.name.size()));
    // This resize can only pad: the name was already cut to room, and it is no longer than
    // nameWidth.
    name.resize(std::min(room, nameWidth), ' ');
    add(name + figure);
  }
  return lines;
}

// ---- font --------------------------------------------------------------------------------

namespace {

// Printable ASCII from the blank (0x20) to the tilde (0x7E).
constexpr uint8_t kFont[95][kGlyphHeight] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}, {0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00}, {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}, {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}, {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}, {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}, {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}, {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}, {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}, {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}, {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}, {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}, {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}, {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},
    {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}, {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}, {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E},
    {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}, {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}, {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}, {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E},
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}, {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}, {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}, {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12},
    {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}, {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}, {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E},
    {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}, {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01}, {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}, {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E},
    {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}, {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}, {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A},
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}, {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E}, {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}, {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02},
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08}, {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00},
};

}  // namespace

// Looks up one row of a glyph by its distance from the blank: 'A' is 0x41, so entry 33. Rows
// outside 0 to 6 come back empty, and codes outside the table use the entry of '?'. The cast to
// unsigned keeps bytes above 0x7F from becoming negative indices; a multi-byte UTF-8 character
// therefore shows as one '?' per byte.
uint8_t GlyphRow(char c, int row) {
  if (row < 0 || row >= kGlyphHeight) return 0;
  const unsigned char code = static_cast<unsigned char>(c);
  return kFont[code >= 0x20 && code < 0x7F ? code - 0x20 : '?' - 0x20][row];
}

// Whole-number division makes the tighter dimension decide: 1920 × 600 gives min(2, 1) = 1, and
// 3840 × 2160 gives 4. The lower bound of 1 matters for small frames, where the division gives 0
// and the quad would have no area.
int OverlayScale(unsigned backBufferWidth, unsigned backBufferHeight) {
  // One texel per pixel up to about 960 × 540, two on a 1920 × 1080 frame, more beyond.
  return std::max(1, int(std::min(backBufferWidth / 960, backBufferHeight / 540)));
}

OverlayImage RasteriseOverlay(const std::vector<std::string>& lines) {
  OverlayImage image;
  size_t columns = 0;
  for (const std::string& line : lines) columns = std::max(columns, line.size());
  // Without lines the image stays 0 × 0, a size that Upload refuses.
  if (lines.empty()) return image;
  // The gap after the last column, and below the last line, is taken off so that the padding is
  // equal on all sides. Ten columns give 60 - 1 + 8 = 67 texels, and two lines give 18 - 2 + 8 =
  // 24.
  image.width = int(columns) * kCellWidth - (kCellWidth - kGlyphWidth) + 2 * kOverlayPadding;
  image.height = int(lines.size()) * kCellHeight - (kCellHeight - kGlyphHeight) + 2 * kOverlayPadding;
  // The whole box starts as background, so the loops below write only the lit texels. Shorter
  // lines need no padding with blanks.
  image.texels.assign(size_t(image.width) * size_t(image.height), kOverlayBackground);
  for (size_t l = 0; l < lines.size(); ++l)
    for (size_t i = 0; i < lines[l].size(); ++i)
      for (int row = 0; row < kGlyphHeight; ++row) {
        const uint8_t bits = GlyphRow(lines[l][i], row);
        // The second character of the first line has its top left texel at x = 4 + 6 = 10, y = 4.
        // The sizes above come from the longest line and the line count, so these positions stay
        // inside the image.
        const int y = kOverlayPadding + int(l) * kCellHeight + row;
        for (int column = 0; column < kGlyphWidth; ++column)
          if (bits & (0x10 >> column))
            image.texels[size_t(y) * size_t(image.width) + size_t(kOverlayPadding + int(i) * kCellWidth + column)] =
                kOverlayText;
      }
  return image;
}

// ---- drawing -----------------------------------------------------------------------------

namespace {

// A pre-transformed, textured vertex.
struct OverlayVertex {
  // The members must stay in the order the FVF prescribes: position with rhw, diffuse colour, then
  // texture coordinates. The size of the struct, 28 bytes, is also the stride given to the draw
  // call.
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
  static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
};

// The states the overlay sets, read first and written back afterwards, so the scene's next
// frame finds the device as it left it.
class SavedStates {
 public:
  // The bindings are references, so each value read lands in the member arrays from which the
  // destructor writes it back.
  explicit SavedStates(IDirect3DDevice9* d) : d_(d) {
    for (auto& [state, value] : render_) d_->GetRenderState(state, &value);
    for (auto& [stage, type, value] : stages_) d_->GetTextureStageState(stage, type, &value);
    for (auto& [type, value] : samplers_) d_->GetSamplerState(0, type, &value);
    // Only stage 0 is kept because the overlay binds no other texture. The ComPtr members hold the
    // texture, declaration and shaders until they have been set again.
    d_->GetTexture(0, texture_.Put());
    d_->GetFVF(&fvf_);
    d_->GetVertexDeclaration(declaration_.Put());
    d_->GetVertexShader(vertexShader_.Put());
    d_->GetPixelShader(pixelShader_.Put());
    d_->GetViewport(&viewport_);
  }
  // Runs when the overlay's draw returns, after the quad has been submitted.
  ~SavedStates() {
    for (auto& [state, value] : render_) d_->SetRenderState(state, value);
    for (auto& [stage, type, value] : stages_) d_->SetTextureStageState(stage, type, value);
    for (auto& [type, value] : samplers_) d_->SetSamplerState(0, type, value);
    d_->SetTexture(0, texture_.Get());
    // Setting an FVF drops the vertex shader: the vertex format goes back first.
    if (declaration_) {
      // A declaration and an FVF replace each other on the device, so just one of them is written
      // back, the declaration if there was one.
      d_->SetVertexDeclaration(declaration_.Get());
    } else {
      d_->SetFVF(fvf_);
    }
    // A null shader is a valid value here: it puts the device back on the fixed pipeline.
    d_->SetVertexShader(vertexShader_.Get());
    d_->SetPixelShader(pixelShader_.Get());
    d_->SetViewport(&viewport_);
  }
  // A copy would write the saved states back a second time, possibly over newer ones.
  SavedStates(const SavedStates&) = delete;
  SavedStates& operator=(const SavedStates&) = delete;

 private:
  // Not owned; the device must outlive this object.
  IDirect3DDevice9* d_;
  // These three tables must list each render, stage and sampler state that OverlayTexture::Draw
  // sets. A state added there but not here would leak into the scene's next frame. The zeros are
  // placeholders that the constructor overwrites.
  std::pair<D3DRENDERSTATETYPE, DWORD> render_[11] = {
      {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_SRCBLEND, 0},          {D3DRS_DESTBLEND, 0},      {D3DRS_BLENDOP, 0},
      {D3DRS_ZENABLE, 0},          {D3DRS_ZWRITEENABLE, 0},      {D3DRS_CULLMODE, 0},       {D3DRS_ALPHATESTENABLE, 0},
      {D3DRS_STENCILENABLE, 0},    {D3DRS_SCISSORTESTENABLE, 0}, {D3DRS_COLORWRITEENABLE, 0}};
  std::tuple<DWORD, D3DTEXTURESTAGESTATETYPE, DWORD> stages_[8] = {
      {0, D3DTSS_COLOROP, 0},   {0, D3DTSS_COLORARG1, 0},     {0, D3DTSS_ALPHAOP, 0},
      {0, D3DTSS_ALPHAARG1, 0}, {0, D3DTSS_TEXCOORDINDEX, 0}, {0, D3DTSS_TEXTURETRANSFORMFLAGS, 0},
      {1, D3DTSS_COLOROP, 0},   {1, D3DTSS_ALPHAOP, 0}};
  std::pair<D3DSAMPLERSTATETYPE, DWORD> samplers_[5] = {{D3DSAMP_MINFILTER, 0},
                                                         {D3DSAMP_MAGFILTER, 0},
                                                         {D3DSAMP_MIPFILTER, 0},
                                                         {D3DSAMP_ADDRESSU, 0},
                                                         {D3DSAMP_ADDRESSV, 0}};
  ComPtr<IDirect3DBaseTexture9> texture_;
  DWORD fvf_ = 0;
  ComPtr<IDirect3DVertexDeclaration9> declaration_;
  ComPtr<IDirect3DVertexShader9> vertexShader_;
  ComPtr<IDirect3DPixelShader9> pixelShader_;
  D3DVIEWPORT9 viewport_{};
};

}  // namespace

bool OverlayTexture::Upload(IDirect3DDevice9* device, int width, int height, const std::vector<uint32_t>& texels) {
  // The row copy below reads width × height texels, so a shorter vector is refused before anything
  // on the device is touched.
  if (width <= 0 || height <= 0 || texels.size() < size_t(width) * size_t(height)) return false;
  // A texture of the same size is kept and only refilled. Otherwise the old one and its size are
  // dropped first, so a failed creation leaves the object unloaded and the callers try again on
  // their next draw.
  if (width != width_ || height != height_ || !texture_) {
    texture_.Reset();
    width_ = height_ = 0;
    // One level is enough, as the overlay is drawn without mip filtering. The managed pool lets
    // the texture survive a device reset and be locked directly.
    if (FAILED(device->CreateTexture(UINT(width), UINT(height), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture_.Put(),
                                     nullptr)))
      return false;
    width_ = width;
    height_ = height;
  }
  D3DLOCKED_RECT locked;
  if (FAILED(texture_->LockRect(0, &locked, nullptr, 0))) return false;
  // Rows are copied one at a time because the pitch is in bytes and may exceed the row's own
  // length: 67 texels need 268 bytes, but the driver may space rows further apart.
  for (int y = 0; y < height; ++y)
    std::copy_n(texels.data() + size_t(y) * size_t(width), size_t(width),
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch)));
  texture_->UnlockRect(0);
  return true;
}

void OverlayTexture::Draw(IDirect3DDevice9* device, int left, int top, int scale) {
  if (!texture_) return;
  ComPtr<IDirect3DSurface9> backBuffer;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put()))) return;
  D3DSURFACE_DESC desc{};
  backBuffer->GetDesc(&desc);
  // Must come before the first state is set below, viewport included; its destructor restores the
  // states on leaving the function.
  SavedStates saved(device);
  // The layer ends its frame on the back buffer; the whole of it is the viewport.
  const D3DVIEWPORT9 whole{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
  device->SetViewport(&whole);
  // Ordinary alpha blending: the box's alpha of 160/255 lets about 37 % of the frame show through,
  // while the opaque text covers it fully.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  // Depth, stencil, culling, alpha test and scissor are switched off because the scene's last
  // settings could otherwise hide the quad or part of it.
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  // Colour and alpha come from the texture alone, so the white vertex colour has no effect.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  // Disabling stage 1 ends the texture cascade, so textures the scene left bound to later stages
  // do not tint the overlay.
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // Point sampling turns each texel into a sharp scale × scale block; linear filtering would blur
  // the glyphs.
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->SetFVF(OverlayVertex::kFVF);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetTexture(0, texture_.Get());
  // Pre-transformed positions address pixel centres: the quad's edges lie half a pixel off.
  const float x0 = float(left) - 0.5f, y0 = float(top) - 0.5f;
  // With left 8, width 67 and scale 1 the quad runs from 7.5 to 74.5 and covers the pixel centres
  // 8 to 74, exactly 67 pixels, one for each texel.
  const float x1 = x0 + float(width_ * scale), y1 = y0 + float(height_ * scale);
  // The corners go top left, top right, bottom left, bottom right, the order in which a strip of
  // two triangles fills the rectangle. An rhw of 1 means no perspective.
  const OverlayVertex quad[4] = {{x0, y0, 0, 1, 0xFFFFFFFF, 0, 0},
                                 {x1, y0, 0, 1, 0xFFFFFFFF, 1, 0},
                                 {x0, y1, 0, 1, 0xFFFFFFFF, 0, 1},
                                 {x1, y1, 0, 1, 0xFFFFFFFF, 1, 1}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(OverlayVertex));
}

void OverlayTexture::Release() {
  texture_.Reset();
  width_ = height_ = 0;
}

void StatisticsOverlay::Draw(IDirect3DDevice9* device, const std::vector<std::string>& lines) {
  if (!device || lines.empty()) return;
  // Rasterising and uploading happen only when the text differs or the texture was released, so an
  // unchanged overlay costs one quad per frame.
  if (lines != lines_ || !texture_.Loaded()) {
    OverlayImage image = RasteriseOverlay(lines);
    if (!texture_.Upload(device, image.width, image.height, image.texels)) return;
    // Remembered only after a successful upload; after a failure the lines still differ or the
    // texture is missing, so the next frame tries again.
    lines_ = lines;
  }
  ComPtr<IDirect3DSurface9> backBuffer;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put()))) return;
  D3DSURFACE_DESC desc{};
  backBuffer->GetDesc(&desc);
  const int scale = OverlayScale(desc.Width, desc.Height);
  // The margin grows with the texels: at scale 2 the box starts 16 pixels from the left and top
  // edges.
  texture_.Draw(device, kOverlayMargin * scale, kOverlayMargin * scale, scale);
}

void MessageOverlay::Draw(IDirect3DDevice9* device, const std::string& text) {
  if (!device || text.empty()) return;
  ComPtr<IDirect3DSurface9> backBuffer;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put()))) return;
  D3DSURFACE_DESC desc{};
  backBuffer->GetDesc(&desc);
  // The host's message panel, larger for an error that names a file, a line and a field.
  const int width = std::min(560, int(desc.Width) - 16), height = std::min(180, int(desc.Height) - 16);
  // A frame 16 pixels wide or high, or smaller, leaves no room for the panel. On a 320 × 200 frame
  // it is 304 × 180, with 8 pixels free at each side.
  if (width <= 0 || height <= 0) return;
  // The size is part of the comparison because the panel shrinks with a small back buffer, so a
  // resized frame may need new pixels for the same text.
  if (text != text_ || width != width_ || height != height_ || !texture_.Loaded()) {
    if (!texture_.Upload(device, width, height, window::MessagePanelPixels(width, height, text))) return;
    text_ = text;
    width_ = width;
    height_ = height;
  }
  // Centred and at scale 1, since the pixels were made for this exact size: on 640 × 480 the 560 ×
  // 180 panel starts at (40, 150).
  texture_.Draw(device, (int(desc.Width) - width) / 2, (int(desc.Height) - height) / 2, 1);
}

void MessageOverlay::Release() {
  texture_.Release();
  text_.clear();
  width_ = height_ = 0;
}

// Clearing the lines along with the texture keeps the cache from describing a picture that no
// longer exists.
void StatisticsOverlay::Release() {
  texture_.Release();
  lines_.clear();
}

}  // namespace vellumine
