/*
 * Runs the slide show: builds each slide's drawable objects, picks the slide for the current time
 * and draws it under a fade overlay. Update chooses the slide, sizes its layer and sets the
 * overlay's alpha; Draw then uses that state and does nothing until a slide with a layer is
 * current. Slides must have gone through BuildRenderObjects before their objects can appear. The
 * show keeps its position in currentSlide, slideStartTime and nextSlideIndex, all on the clock
 * passed to Update.
 */
#include "slideshow/slide_show.h"

#include "document/current.h"
#include "document/doc_res_manager.h"
#include "document/layout_json.h"
#include "objects/render_cost.h"

DS_DEFINE_STORED_CLASS(DS_SlideContainer)
DS_DEFINE_STORED_CLASS(DS_SlideShow_Light)
DS_REGISTER_CLASS(DS_SlideContainer);

// ---- DS_SlideContainer ----

DS_SlideContainer::DS_SlideContainer() {
  fadeInTime = 1;
  fadeOutTime = 1;
  showTime = 10;
  slideOption = 0;
}

std::vector<DS_ABObj_Constructor*> DS_SlideContainer::RenderObjectOwners() const {
  std::vector<DS_ABObj_Constructor*> owners;
  // Objects without an owner, and empty entries, give null, so positions match renderObjects.
  for (const auto& object : renderObjects) owners.push_back(object ? object->owner : nullptr);
  return owners;
}

void DS_SlideContainer::BuildRenderObjects() {
  vellumine::LoadObserver* observer = vellumine::CurrentLoadObserver;
  if (light) {
    if (observer) observer->Building(*this, -1);
    light->CreateDeviceObjects();
    // A provisional size; StartSlide sets the back buffer's size when the slide comes on.
    light->Resize(1, 1);
  }
  for (size_t i = 0; i < constructors.size(); ++i) {
    if (observer) observer->Building(*this, int(i));
    // A constructor may yield no object, so renderObjects can be shorter than constructors and
    // their indices need not agree.
    if (DS_ABObj* object = constructors[i]->CreateRenderObject()) renderObjects.emplace_back(object);
  }
  // Constructors are released only after the loop, because the observer looks them up by index.
  // With the list empty, a second call adds no objects twice.
  for (auto& constructor : constructors) constructor.reset();
  constructors.clear();
}

void DS_SlideContainer::SetStretch(bool on) {
  if (light) light->SetStretch(on);
}

void DS_SlideContainer::Update(float time) {
  if (light) light->Update(time);
  for (auto& object : renderObjects) {
    vellumine::MeasuredCall cost(*object);
    object->Update(time);
  }
}

void DS_SlideContainer::DrawContent() {
  if (!light) return;
  int n = 0;
  // Counts the objects that need a frame, plus one if the layer itself needs offscreen drawing:
  // two such objects and such a layer give 3. At zero the offscreen start is skipped.
  for (auto it = renderObjects.rbegin(); it != renderObjects.rend(); ++it) n += (*it)->NeedsFrame() ? 1 : 0;
  if (light->NeedsOffscreen()) ++n;
  if (n > 0) light->BeginOffscreen();
  light->DrawBackground();
  light->DrawObjects(renderObjects, n);
}

void DS_SlideContainer::InvalidateDeviceObjects() {
  if (light) light->InvalidateDeviceObjects();
}

// ---- DS_SlideShow_Light ----

DS_SlideShow_Light::DS_SlideShow_Light() = default;

// The overlay goes first, then the music items, the slides and the current slide.
DS_SlideShow_Light::~DS_SlideShow_Light() = default;

// Takes effect only while no slide is current, since Update reads these values when it picks the
// first slide.
void DS_SlideShow_Light::StartFrom(size_t index, std::optional<float> elapsed) {
  startIndex_ = index;
  startElapsed_ = elapsed;
}

void DS_SlideShow_Light::StartSlide(DS_SlideContainer& slide) {
  if (!slide.light) return;
  BackBufferSize bb = CurrentBackBufferSize();
  // A zero width means there is no usable back buffer size, so the layer keeps the one it has.
  if (bb.width != 0) slide.light->Resize(int(bb.width), int(bb.height));
  slide.light->RestoreDeviceObjects();
}

void DS_SlideShow_Light::Update(float time) {
  // The pictures the load left, a few a frame; not in the first frame, which waits only for
  // what the first slide draws.
  if (currentSlide && CurrentDocResManager) CurrentDocResManager->UploadPendingPictures();
  bool starting = false;
  if (!currentSlide) {
    // A root without slides has nothing to show and draws nothing.
    const size_t first = startIndex_ < slides.size() ? startIndex_ : 0;
    if (slides.empty() || !slides[first]) return;
    currentSlide = slides[first];
    // Starting at the last slide wraps round: index 2 of 3 makes 0 the next.
    if (first != 0) nextSlideIndex = first + 1 < slides.size() ? unsigned(first + 1) : 0;
    // Start as if the fade-in were over, so the first slide appears at once.
    slideStartTime = time - (startElapsed_ ? *startElapsed_ : float(currentSlide->fadeInTime.value));
    StartSlide(*currentSlide);
    BackBufferSize bb = CurrentBackBufferSize();
    fadeOverlay = std::make_unique<ColourQuad2D>();
    fadeOverlay->BuildColourQuad2D(0x00000000, FullScreenQuad(float(bb.width), float(bb.height)));
    // A show resumed inside its slide fades as it would there.
    starting = !startElapsed_;
  }
  // A single slide never fades or switches, and a fresh start skips this block for its first
  // frame.
  if (!starting && slides.size() >= 2) {
    // The durations of the slide shown so far govern this whole update, even across a switch.
    const uint32_t fadeIn = currentSlide->fadeInTime.value;
    const uint32_t fadeOut = currentSlide->fadeOutTime.value;
    const uint32_t show = currentSlide->showTime.value;
    const float total = float(fadeIn + fadeOut + show);
    if (time - slideStartTime > total) {
      if (nextSlideIndex >= slides.size()) nextSlideIndex = 0;  // the list shrank
      currentSlide = slides[nextSlideIndex];
      // The new slide starts at the current time, so any overshoot is dropped instead of
      // shortening it.
      slideStartTime = time;
      nextSlideIndex = nextSlideIndex + 1 < slides.size() ? nextSlideIndex + 1 : 0;
      if (currentSlide) StartSlide(*currentSlide);
    }
    const float elapsed = time - slideStartTime;
    // The fade is the overlay's alpha. With times 1, 10 and 1, elapsed 0.25 gives 0.75, 5 gives 0
    // and 11.5 gives 0.5. Just after a switch elapsed is 0, so a nonzero fade-in gives 1 and the
    // change happens under full cover.
    fade = 0.0f;
    if (elapsed < float(fadeIn))
      fade = (float(fadeIn) - elapsed) / float(fadeIn);
    else if (elapsed > float(fadeIn + show))
      fade = (elapsed - float(fadeIn + show)) / float(fadeOut);
    if (fadeOverlay) fadeOverlay->SetCornerAlphas2D(fade, fade, fade, fade);
  }
  if (currentSlide) currentSlide->Update(time);
}

void DS_SlideShow_Light::Draw() {
  if (!currentSlide || !currentSlide->light) return;
  DS_2D_Light& layer = *currentSlide->light;
  currentSlide->DrawContent();
  layer.FinishFrame();
  // The overlay comes after FinishFrame so that it covers the finished picture, objects included.
  if (fadeOverlay) layer.DrawColourQuad(*fadeOverlay);
}

std::optional<DS_SlideShow_Light::StillFrameKey> DS_SlideShow_Light::StillFrame() const {
  // Any render object rules out a still frame. Otherwise the key holds what may still differ
  // between frames: the slide, its picture texture and the fade.
  if (!currentSlide || !currentSlide->light || !currentSlide->renderObjects.empty()) return std::nullopt;
  DS_2D_Light& layer = *currentSlide->light;
  if (layer.NeedsOffscreen() || layer.MovesByItself()) return std::nullopt;
  return StillFrameKey{currentSlide.Get(), layer.PictureQuad().drawTexture.Get(), fade};
}

void DS_SlideShow_Light::InvalidateDeviceObjects() {
  for (auto& slide : slides)
    if (slide) slide->InvalidateDeviceObjects();
}

void DS_SlideShow_Light::RestoreDeviceObjects() {
  // Only the current slide is restored, although all are invalidated; StartSlide restores the
  // others as they come on.
  if (currentSlide && currentSlide->light) currentSlide->light->RestoreDeviceObjects();
}

void DS_SlideShow_Light::SetStretchAll(bool on) {
  for (auto& slide : slides)
    if (slide) slide->SetStretch(on);
}
