// Stored pictures that the load does not wait for. Each gets its texture at load, with the size
// and format its header promises, and a pending fill; workers decode the pictures, and the
// frame loop fills a few textures a frame. A texture that is drawn with, locked or read before
// its turn is filled there and then (waiting for its decode), so nothing ever samples a texture
// whose texels are not there yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/texture_cache.h"

namespace vellumine::d3dx {
class DecodeAhead;
}

class PictureUploads {
 public:
  // Decoded texels filled in one call of UploadReady: it stops once it has filled this much
  // (two full-HD pictures), so a frame fills at most one picture beyond it.
  static constexpr size_t kBudgetBytes = size_t(16) << 20;

  PictureUploads();
  ~PictureUploads();
  PictureUploads(const PictureUploads&) = delete;
  PictureUploads& operator=(const PictureUploads&) = delete;

  // Whether these bytes can wait: their header gives the decoded texture and the device takes it.
  static bool CanDefer(std::span<const uint8_t> bytes);
  // Starts decoding: `now` first (the load takes them through a Scope of the returned decoder,
  // which lives until Finish), then `later` in order.
  vellumine::d3dx::DecodeAhead& Start(std::vector<std::span<const uint8_t>> now,
                                      std::vector<std::span<const uint8_t>> later);
  // The texture of one of `later`, made now and filled when its picture is decoded; no texture
  // when the device refuses it (the caller makes it the ordinary way then).
  // subject names the picture in what is logged should its decode fail.
  TextureRecord Defer(std::span<const uint8_t> bytes, std::string subject = {});
  // Frees the decoder if nothing was deferred.
  void EndLoad();

  // Its picture decodes before the others still waiting (the first slides ask first).
  void Prioritise(IDirect3DTexture9* texture);
  // Fills textures whose pictures are decoded until it has filled `budgetBytes` of texels (so
  // at most one picture beyond it; none for 0); returns how many.
  size_t UploadReady(size_t budgetBytes = kBudgetBytes);
  // Fills every texture still pending, waiting for the decodes.
  void Finish();
  size_t Pending() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};
