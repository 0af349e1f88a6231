/*
 * Turns a population of sprites into one vertex buffer, four corners a sprite. The constructor
 * resolves the images and then binds the count; that binding runs SetCount, which sizes the
 * buffers and gives birth to the sprites. An update moves the clock, then the sprites, then the
 * image frame, and WriteVertices comes last because it reads what all three left behind.
 */
#include "objects/sprite_array.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
void WarnCapOnce(uint32_t requested) {
  static bool warned = false;
  if (warned) return;
  warned = true;
  std::fprintf(stderr, "vellumine: a sprite population of %u is drawn as its first %u sprites (16-bit indices)\n",
               requested, DS_SpriteArrayObj::kMaxSprites);
}
}  // namespace

DS_SpriteArrayObj::DS_SpriteArrayObj(DS_BaseSpriteProp* clone) : prop(clone) {
  owner = clone;
  if (DS_DocResManager* manager = CurrentDocResManager) {
    ImageEntry& image = prop->textureSource == 1 ? manager->GetImageSequence(prop->texture)
                                                 : manager->GetImage(prop->texture);
    SetFrames(image.frames, image.frameTimes, int(image.width), int(image.height), image.aspect);
    if (!prop->maskTexture.name.empty()) {
      ImageEntry& mask = manager->GetImage(prop->maskTexture);
      if (!mask.frames.empty()) maskTex = mask.frames.front();
    }
  }
  // Has to come before the binding below, because the births it sets off read imageAspect in
  // InitSpriteBase.
  prop->imageAspect = imageAspect;
  BindValue(prop->count, controllers, &DS_SpriteArrayObj::SetCount);
}

DS_SpriteArrayObj::~DS_SpriteArrayObj() {
  // The count binding goes before the object it watches.
  controllers.Rebind(nullptr);
}

void DS_SpriteArrayObj::SetCount(uint32_t n) {
  if (n == 0) return;
  if (n > kMaxSprites) WarnCapOnce(n);
  n = DrawableCount(n);
  vertexBuffer.Reset();
  CreateSpriteBuffers(int(n));
  while (sprites.size() < n) {
    auto sprite = std::make_unique<SpriteState>();
    prop->InitSpriteBase(*sprite);
    SpriteState& born = *sprite;
    // The list owns the sprite before InitSprite runs; born stays valid because the vector moves
    // pointers, not sprites.
    sprites.push_back(std::move(sprite));
    prop->InitSprite(born);
  }
}

void DS_SpriteArrayObj::Accept(DS_ABRender& layer) { layer.DrawSpriteArray(*this); }

void DS_SpriteArrayObj::DrawPlacementHandles(DS_ABRender& layer, int argument) {
  ColourQuad3D quad;
  quad.BuildColourQuad3D(0x88000000u, prop->PlacementQuad());
  layer.DrawHandles(quad, handleMode, argument);
}

void DS_SpriteArrayObj::Update(float time) {
  // A count set to 0 after 10 sprites leaves buffers of 40 vertices, and 10 differs from 0, so not
  // even the clock moves.
  if (uint32_t(vertexCount / 4) != DrawableCount(prop->count.value)) return;
  prop->UpdateClock(time);
  for (auto& sprite : sprites) prop->UpdateSprite(*sprite);
  const bool advanced = AdvanceFrame(prop->clock);
  // The sprites have already moved, so at the next frame change they jump by the motion gathered
  // meanwhile.
  if (prop->syncToImageFrames.value != 0 && !advanced) return;
  DX_V::PCT* vertices = LockVertices();
  if (!vertices) return;
  WriteVertices(vertices);
  UnlockVertices();
}

void DS_SpriteArrayObj::WriteVertices(DX_V::PCT* out) {
  DS_BaseSpriteProp& p = *prop;
  const size_t n = std::min<size_t>(DrawableCount(p.count.value), sprites.size());
  const bool flipH = p.flipHorizontal.value != 0;
  float vTop = 0.0f, vBottom = 1.0f;
  if (p.flipVertical.value != 0) std::swap(vTop, vBottom);
  for (size_t i = 0; i < n; ++i) {
    const SpriteState& s = *sprites[i];
    const D3DXVECTOR3 centre{s.x, s.y, s.z};
    // With up pointing down the picture, c is the top left corner. Unturned, centre (100, 100) and
    // halves 32 and 16 give c (68, 84), a (64, 0) and b (0, 32).
    const D3DXVECTOR3 c = centre - s.right * s.halfWidth - s.up * s.halfHeight;
    const D3DXVECTOR3 a = s.right * (2.0f * s.halfWidth);
    const D3DXVECTOR3 b = s.up * (2.0f * s.halfHeight);
    float uLeft = 0.0f, uRight = 1.0f;
    if (flipH) std::swap(uLeft, uRight);
    if (p.stripAnimated) {
      // One shared frame: the first sprite that finds the period over moves it on.
      if (p.clock - stripSwitchTime > 1.0f / p.stripFrameRate) {
        stripFrame = p.NextFrame(stripFrame);
        stripSwitchTime = p.clock;
      } else if (stripSwitchTime > p.clock) {
        stripSwitchTime = 0.0f;
      }
      const float frames = static_cast<float>(p.StripFrameCount());
      uLeft = static_cast<float>(stripFrame) / frames;
      uRight = static_cast<float>(stripFrame + 1) / frames;
      // The strip has overwritten the pair swapped above, so the mirror is applied again within
      // the frame: frame 2 of 4 spans 0.5 to 0.75 and becomes 0.75 to 0.5.
      if (flipH) std::swap(uLeft, uRight);
    }
    const D3DXVECTOR3 corners[4] = {c + b, c, c + a + b, c + a};
    const float us[4] = {uLeft, uLeft, uRight, uRight};
    const float vs[4] = {vBottom, vTop, vBottom, vTop};
    for (int k = 0; k < 4; ++k) {
      DX_V::PCT& v = out[4 * i + size_t(k)];
      v.x = corners[k].x;
      v.y = corners[k].y;
      v.z = corners[k].z;
      v.color = s.argb;
      v.u = us[k];
      v.v = vs[k];
    }
  }
}
