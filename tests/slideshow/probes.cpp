/*
 * Records what a slide show does to its layers and render objects, so that tests can compare call
 * sequences. The layer overrides append a note first and then run the real DS_2D_Light code, so
 * behaviour stays the same and nested calls are logged after the call that made them. A render
 * object logs only once a test has given it a log, and while drawing it also keeps the source
 * texture and render target it saw, as plain pointers for comparison.
 */
#include "tests/slideshow/probes.h"

#include "document/layout_json.h"

namespace vellumine::test {

DS_DEFINE_STORED_CLASS(ProbeConstructor)
DS_REGISTER_CLASS(ProbeConstructor);

void ProbeObject::Accept(DS_ABRender& layer) {
  if (log) log->push_back("Accept " + name);
  seenSource = layer.SourceTexture().Get();
  ComPtr<IDirect3DSurface9> target;
  if (CurrentDevice) CurrentDevice->GetRenderTarget(0, target.Put());
  seenTarget = target.Get();  // the device keeps its own reference
}

void ProbeObject::Update(float time) {
  if (log) log->push_back("Update " + name + " " + std::to_string(time));
}

DS_ABObj* ProbeConstructor::CreateRenderObject() {
  auto object = std::make_unique<ProbeObject>();
  auto copy = std::make_unique<ProbeConstructor>();
  copy->name = name;
  copy->value = value;
  // Narrows each UTF-16 unit to one char, which suits ASCII names such as "pa".
  object->name = std::string(name.begin(), name.end());
  object->needsFrame = needsFrame;
  // Must come before the move below, which leaves copy empty.
  object->owner = copy.get();
  object->ownedCopy = std::move(copy);
  // The caller takes ownership.
  return object.release();
}

void SpyLayer::CreateDeviceObjects() {
  Note("CreateDeviceObjects");
  DS_2D_Light::CreateDeviceObjects();
}
void SpyLayer::RestoreDeviceObjects() {
  Note("RestoreDeviceObjects");
  DS_2D_Light::RestoreDeviceObjects();
}
void SpyLayer::InvalidateDeviceObjects() {
  Note("InvalidateDeviceObjects");
  DS_2D_Light::InvalidateDeviceObjects();
}
void SpyLayer::FinishFrame() {
  Note("FinishFrame");
  DS_2D_Light::FinishFrame();
}
void SpyLayer::DrawBackground() {
  Note("DrawBackground");
  DS_2D_Light::DrawBackground();
}
void SpyLayer::Update(float time) {
  Note("Update");
  DS_2D_Light::Update(time);
}
void SpyLayer::Resize(int width, int height) {
  Note("Resize " + std::to_string(width) + "x" + std::to_string(height));
  DS_2D_Light::Resize(width, height);
}
void SpyLayer::SetStretch(bool on) {
  Note(on ? "SetStretch 1" : "SetStretch 0");
  DS_2D_Light::SetStretch(on);
}
void SpyLayer::DrawColourQuad(ColourQuad2D& mesh) {
  Note("DrawColourQuad");
  DS_2D_Light::DrawColourQuad(mesh);
}
void SpyLayer::BeginOffscreen() {
  Note("BeginOffscreen");
  DS_2D_Light::BeginOffscreen();
}
ComPtr<IDirect3DTexture9> SpyLayer::EndOffscreen(bool clear) {
  Note(clear ? "EndOffscreen 1" : "EndOffscreen 0");
  return DS_2D_Light::EndOffscreen(clear);
}

}  // namespace vellumine::test
