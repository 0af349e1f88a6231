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
    if (first != 0) nextSlideIndex = first + 1 < slides.size() ? unsigned(first + 1) : 0;
    // Start as if the fade-in were over, so the first slide appears at once.
    slideStartTime = time - (startElapsed_ ? *startElapsed_ : float(currentSlide->fadeInTime.value));
    StartSlide(*currentSlide);
    BeginShowing(*currentSlide);
    BackBufferSize bb = CurrentBackBufferSize();
    fadeOverlay = std::make_unique<ColourQuad2D>();
    fadeOverlay->BuildColourQuad2D(0x00000000, FullScreenQuad(float(bb.width), float(bb.height)));
    // A show resumed inside its slide fades as it would there.
    starting = !startElapsed_;
  }
  if (!starting && slides.size() >= 2) {
    // The durations of the slide shown so far govern this whole update, even across a switch.
    const uint32_t fadeIn = currentSlide->fadeInTime.value;
    const uint32_t fadeOut = currentSlide->fadeOutTime.value;
    const uint32_t show = currentSlide->showTime.value;
    const float total = float(fadeIn + fadeOut + show);
    if (time - slideStartTime > total) {
      if (nextSlideIndex >= slides.size()) nextSlideIndex = 0;  // the list shrank
      CountedRef<DS_SlideContainer> leaving = currentSlide;
      EndCrossfade();
      currentSlide = slides[nextSlideIndex];
      slideStartTime = time;
      nextSlideIndex = nextSlideIndex + 1 < slides.size() ? nextSlideIndex + 1 : 0;
      if (Crossfades(currentSlide.Get()) && leaving && leaving->light && leaving.Get() != currentSlide.Get() &&
          CurrentDevice) {
        // The slide shown so far stays as it is and keeps playing under the new one.
        previousContext_.Capture(CurrentDevice);
        previousSlide = leaving;
        crossfade = 0.0f;
      }
      if (currentSlide) {
        StartSlide(*currentSlide);
        BeginShowing(*currentSlide);
        if (previousSlide) currentContext_.Capture(CurrentDevice);
      }
    }
    const float elapsed = time - slideStartTime;
    fade = 0.0f;
    if (elapsed < float(fadeIn))
      fade = (float(fadeIn) - elapsed) / float(fadeIn);
    else if (elapsed > float(fadeIn + show))
      fade = (elapsed - float(fadeIn + show)) / float(fadeOut);
    if (previousSlide) {
      // No black between the two: the new slide's fade-in is the crossfade.
      const float length = float(currentSlide->fadeInTime.value);
      fade = 0.0f;
      if (elapsed < length)
        crossfade = elapsed / length;
      else
        EndCrossfade();
    }
    // A slide that the next one crossfades into stays in full view to its end.
    if (nextSlideIndex < slides.size() && Crossfades(slides[nextSlideIndex].Get()) && !previousSlide &&
        elapsed > float(currentSlide->fadeInTime.value + currentSlide->showTime.value))
      fade = 0.0f;
    if (fadeOverlay) fadeOverlay->SetCornerAlphas2D(fade, fade, fade, fade);
  }
  if (previousSlide) {
    previousContext_.Apply(CurrentDevice);
    previousSlide->Update(time);
    previousContext_.Capture(CurrentDevice);
    currentContext_.Apply(CurrentDevice);
  }
  if (currentSlide) currentSlide->Update(time);
  if (previousSlide) currentContext_.Capture(CurrentDevice);
}

bool DS_SlideShow_Light::Crossfades(const DS_SlideContainer* slide) {
  // A crossfade of no length is a cut.
  return slide && slide->CrossfadesIn() && slide->fadeInTime.value > 0;
}

void DS_SlideShow_Light::BeginShowing(DS_SlideContainer& slide) {
  if (!slide.light) return;
  float length = float(slide.fadeInTime.value + slide.showTime.value + slide.fadeOutTime.value);
  // Motion runs on through the crossfade into the next slide, while this one still shows.
  if (slides.size() >= 2 && nextSlideIndex < slides.size() && Crossfades(slides[nextSlideIndex].Get()))
    length += float(slides[nextSlideIndex]->fadeInTime.value);
  slide.light->ShowStarted(slideStartTime, length);
}

void DS_SlideShow_Light::EndCrossfade() {
  previousSlide = CountedRef<DS_SlideContainer>();
  crossfade = 1.0f;
}

void DS_SlideShow_Light::Draw() {
  if (!currentSlide || !currentSlide->light) return;
  if (previousSlide && previousSlide->light && CurrentDevice) return DrawCrossfade();
  DS_2D_Light& layer = *currentSlide->light;
  currentSlide->DrawContent();
  layer.FinishFrame();
  if (fadeOverlay && !ClearOverlayOfOurSlide()) layer.DrawColourQuad(*fadeOverlay);
}

bool DS_SlideShow_Light::ClearOverlayOfOurSlide() const {
  // Black of alpha 0 changes no pixel: a slide of our own skips that full-screen blend, which
  // is a third of a photo show's frame. The stored slides keep their drawing as it is.
  if (!currentSlide || !currentSlide->SkipsClearOverlay() || AlphaByte(fade) != 0) return false;
  // The states stay as the overlay leaves them: the next frame's picture is drawn blended.
  if (CurrentDevice) CurrentDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  return true;
}

void DS_SlideShow_Light::DrawCrossfade() {
  IDirect3DDevice9* d = CurrentDevice;
  DS_2D_Light& layer = *currentSlide->light;
  previousContext_.Apply(d);
  previousSlide->DrawContent();
  previousSlide->light->FinishFrame();
  previousContext_.Capture(d);
  currentContext_.Apply(d);

  BackBufferSize bb = CurrentBackBufferSize();
  if (!crossfadeTarget_.current || crossfadeTarget_.width != int(bb.width) || crossfadeTarget_.height != int(bb.height)) {
    crossfadeTarget_.Create(int(bb.width), int(bb.height));
    crossfadeQuad_ = std::make_unique<TexturedQuad2D>();
    crossfadeQuad_->BuildTexturedQuad2D(crossfadeTarget_.current.Get(), FullScreenQuad(float(bb.width), float(bb.height)));
  }
  const bool offscreen = static_cast<bool>(crossfadeTarget_.current);
  if (offscreen) {
    crossfadeTarget_.Begin(crossfadeTarget_.current.Get());
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  }
  // Without a target the new slide simply draws over the old one.
  currentSlide->DrawContent();
  layer.FinishFrame();
  if (offscreen) {
    crossfadeTarget_.End();
    currentContext_.Capture(d);
    // The new slide's frame over the old one by the crossfade's alpha alone: what the frame's
    // own alpha channel holds after blending is no measure of anything.
    crossfadeQuad_->SetQuadAlpha2D(255, crossfade);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetPixelShader(nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetTexture(0, crossfadeQuad_->texture.Get());
    crossfadeQuad_->Draw(d);
    currentContext_.Apply(d);
  } else {
    currentContext_.Capture(d);
  }
  if (fadeOverlay && !ClearOverlayOfOurSlide()) layer.DrawColourQuad(*fadeOverlay);
}

std::optional<DS_SlideShow_Light::StillFrameKey> DS_SlideShow_Light::StillFrame() const {
  if (previousSlide) return std::nullopt;
  if (!currentSlide || !currentSlide->light || !currentSlide->renderObjects.empty()) return std::nullopt;
  DS_2D_Light& layer = *currentSlide->light;
  if (layer.NeedsOffscreen() || layer.MovesByItself()) return std::nullopt;
  return StillFrameKey{currentSlide.Get(), layer.PictureQuad().drawTexture.Get(), fade};
}

void DS_SlideShow_Light::InvalidateDeviceObjects() {
  for (auto& slide : slides)
    if (slide) slide->InvalidateDeviceObjects();
  // After a reset only the current slide's layer is restored: a crossfade ends there.
  EndCrossfade();
  crossfadeQuad_.reset();
  crossfadeTarget_.Release();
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
