// The document root, a slide show, and its slides.
//
// Each slide shows for fadeIn + show + fadeOut seconds, fading through black at both ends;
// the next one starts in the first update after that. With the defaults (1, 1, 10):
//
//   time in slide  0    1                     11   12
//   overlay alpha  1 \__0_____________________0_/ 1   -> next slide, opaque at its start
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "layers/render_target_pair.h"
#include "slideshow/audio_file.h"
#include "slideshow/slide_context.h"
#include "document/layout.h"
#include "layers/light_2d.h"
#include "objects/geometry.h"
#include "params/media_param.h"

class DS_SlideContainer : public DS_IOF_Item {
  DS_STORED_CLASS(u"DS_SlideContainer", 1)

 public:
  DS_SlideContainer();

  // Once after the load: the layer's device objects and layout, then one render object per
  // constructor; the constructors are destroyed (each render object keeps its own copy).
  void BuildRenderObjects();
  // The stretch setting; a slide that lays its picture out its own way may override it.
  virtual void SetStretch(bool on);
  // Whether the slide comes in over the slide before it, instead of from black.
  virtual bool CrossfadesIn() const { return false; }
  // Whether the show may leave out the fade overlay while it is fully clear.
  virtual bool SkipsClearOverlay() const { return false; }
  // The layer first, then the render objects front to back.
  void Update(float time);
  // Background and render objects, off-screen as far as the frame's samplers need it.
  void DrawContent();
  virtual void InvalidateDeviceObjects();

  MediaParamT<unsigned int> fadeInTime;
  MediaParamT<unsigned int> fadeOutTime;
  MediaParamT<unsigned int> showTime;
  MediaParamT<int> slideOption;
  MediaParamTB<ds_string> name;
  CountedRef<DS_2D_Light> light;
  std::vector<CountedRef<DS_ABObj>> renderObjects;
  // Filled by reading; handed over to render objects when the slide is built.
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> constructors;

  // The slide ignores its own version: every version has this layout. A built slide writes
  // the constructors its render objects were made from in place of the (destroyed) list.
  template <class V>
  void Layout(V& v, uint32_t) {
    v.UInt("fadeInTime", fadeInTime.value);
    v.About("fadeInTime", {"how long the slide fades in from black", "seconds"});
    v.UInt("fadeOutTime", fadeOutTime.value);
    v.About("fadeOutTime", {"how long the slide fades out to black", "seconds"});
    v.UInt("showTime", showTime.value);
    v.About("showTime", {"how long the slide shows fully between its fades", "seconds"});
    v.Int("slideOption", slideOption.value);
    v.About("slideOption", {"kept as stored; not used when playing"});
    v.String("name", name.value);
    v.About("name", {"the slide's display name"});
    v.Item("light", light, LightRegistry());
    v.About("light", {"the slide's picture layer: the plain picture (DS_2D_Light) or one of the full-screen layers"});
    v.ItemList("constructors", constructors, ConstructorRegistry(), [&] { return RenderObjectOwners(); });
    v.About("constructors", {"the slide's animated objects and effects, each with its class; the first is drawn on "
                             "top"});
  }

 private:
  // The constructors a built slide's render objects were made from, in their order.
  std::vector<DS_ABObj_Constructor*> RenderObjectOwners() const;
};

class DS_SlideShow_Light : public DS_IOF_Item {
  DS_STORED_CLASS(u"DS_SlideShow_Light", 1)

 public:
  DS_SlideShow_Light();
  ~DS_SlideShow_Light() override;

  // Draws the current slide, its bars and the fade. Nothing before the first Update.
  virtual void Draw();

  // What a frame of a slide without motion shows: two frames with equal keys are the same.
  struct StillFrameKey {
    const void* slide = nullptr;
    const void* picture = nullptr;
    float fade = 0.0f;
    bool operator==(const StillFrameKey&) const = default;
  };
  // The key of the frame the last Update set up; none while the slide moves (it has animated
  // objects, or its layer draws more than its picture), when every frame differs.
  std::optional<StillFrameKey> StillFrame() const;
  virtual void InvalidateDeviceObjects();
  // Only the current slide's layer: the others are restored when they become current.
  virtual void RestoreDeviceObjects();
  // Per frame, with the application time in seconds: picks the slide and the fade.
  virtual void Update(float time);

  void SetStretchAll(bool on);
  // A slide becomes current: lay it out for the back buffer and restore its layer.
  void StartSlide(DS_SlideContainer& slide);
  // Before the first Update: the show starts at slide `index` (0-based; the first when out of
  // range) instead of the first, `elapsed` seconds into it; by default shown at once, as a
  // first slide is, its fade-in over.
  void StartFrom(size_t index, std::optional<float> elapsed = std::nullopt);

  const std::vector<CountedRef<DS_SlideContainer>>& Slides() const { return slides; }
  const std::vector<CountedRef<DS_AudioFile>>& MusicItems() const { return musicItems; }

  CountedRef<DS_SlideContainer> currentSlide;  // holds no slide until the first Update
  std::vector<CountedRef<DS_SlideContainer>> slides;
  std::vector<CountedRef<DS_AudioFile>> musicItems;
  float slideStartTime = 0.0f;
  unsigned int nextSlideIndex = 1;
  // Full-screen black whose alpha makes the fade; made by the first Update.
  std::unique_ptr<ColourQuad2D> fadeOverlay;
  float fade = 0.0f;  // the overlay's alpha, as the last Update set it

  // While a slide crossfades in: the slide before it, which keeps playing underneath, and how
  // much of the new slide shows over it (0 to 1).
  CountedRef<DS_SlideContainer> previousSlide;
  float crossfade = 1.0f;

 private:
  // The slide comes into view: its layer learns when, and for how long it shows.
  void BeginShowing(DS_SlideContainer& slide);
  // Whether `slide` comes in over the slide before it.
  static bool Crossfades(const DS_SlideContainer* slide);
  void EndCrossfade();
  void DrawCrossfade();
  bool ClearOverlayOfOurSlide() const;

  size_t startIndex_ = 0;
  std::optional<float> startElapsed_;
  // The drawing context of the two slides of a crossfade, each kept while the other draws.
  vellumine::SlideContext previousContext_, currentContext_;
  // The new slide is drawn here, then over the previous one.
  RenderTargetPair crossfadeTarget_;
  std::unique_ptr<TexturedQuad2D> crossfadeQuad_;

 public:

  template <class V>
  void Layout(V& v, uint32_t) {
    v.ItemList("slides", slides, SlideRegistry());
    v.About("slides", {"the slides, shown in this order and then from the first again"});
    v.List("musicItems", musicItems, [&](CountedRef<DS_AudioFile>& item) {
      if (!item) item = CountedRef<DS_AudioFile>(new DS_AudioFile);  // a new element while reading
      v.Object(nullptr, [&] {
        BaseLevel<DS_AudioFile>(v, *item);
      });
    });
    v.About("musicItems", {"music played one piece after another, round and round, while the show runs"});
  }
};
