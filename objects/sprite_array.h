// The render object of a sprite population: the population itself, its vertex and index
// buffers, the frames of its image, its mask and the shared texture-strip frame. The layer
// draws it in DrawSpriteArray.
#pragma once

#include <memory>
#include <vector>

#include "objects/geometry.h"
#include "objects/sprite_prop.h"
#include "params/controllers.h"

class DS_SpriteArrayObj : public DS_ABObj, public AnimatedTexture<DS_SpriteArrayT<DX_V::PCT>> {
 public:
  // 16-bit indices address 65536 vertices: four a sprite.
  static constexpr uint32_t kMaxSprites = 16384;

  // Takes ownership of prop, resolves its images and builds the population for its count.
  explicit DS_SpriteArrayObj(DS_BaseSpriteProp* prop);
  ~DS_SpriteArrayObj() override;
  DS_SpriteArrayObj(const DS_SpriteArrayObj&) = delete;
  DS_SpriteArrayObj& operator=(const DS_SpriteArrayObj&) = delete;

  void Accept(DS_ABRender& layer) override;
  void DrawPlacementHandles(DS_ABRender& layer, int argument) override;
  // Clock, every sprite's motion, the image's frame, then the first `count` sprites'
  // vertices (only on a frame change when syncToImageFrames is set).
  void Update(float time) override;
  void RefreshPlacement() override { prop->RefreshPixelPlacement(); }
  bool HitTest(POINT point) override {
    return prop->HitTest(static_cast<float>(point.x), static_cast<float>(point.y));
  }

  // The population rule: count changes rebuild the buffers and add births up to the new
  // count; a smaller count keeps the sprites (all move, the first n are drawn); 0 is ignored.
  void SetCount(uint32_t n);

  // The count the buffers are built for: count, capped at kMaxSprites.
  static uint32_t DrawableCount(uint32_t count) { return count < kMaxSprites ? count : kMaxSprites; }

  std::unique_ptr<DS_BaseSpriteProp> prop;  // the same object as owner
  ControlSet<DS_SpriteArrayObj> controllers{this};
  std::vector<std::unique_ptr<SpriteState>> sprites;
  ComPtr<IDirect3DTexture9> maskTex;
  uint32_t stripFrame = 0;
  float stripSwitchTime = 0.0f;
  int handleMode = 0;

 private:
  void WriteVertices(DX_V::PCT* vertices);
};
