// Test stand-ins for the parts around a slide: a constructor and render object that report
// what the slide and the layer do with them, and a layer that logs its operations.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/item.h"
#include "document/layout.h"
#include "layers/light_2d.h"
#include "objects/geometry.h"

namespace vellumine::test {

// Operations in the order they happened, as short texts ("Resize 640 480", "Accept a").
using CallLog = std::vector<std::string>;

class ProbeObject : public DS_ABObj {
 public:
  void Accept(DS_ABRender& layer) override;
  void DrawPlacementHandles(DS_ABRender&, int) override {}
  void Update(float time) override;
  void RefreshPlacement() override {}
  bool NeedsFrame() override { return needsFrame; }

  std::string name;
  bool needsFrame = false;
  CallLog* log = nullptr;
  // What the object saw while it drew: the layer's source texture and the device's target.
  IDirect3DTexture9* seenSource = nullptr;
  IDirect3DSurface9* seenTarget = nullptr;
  std::unique_ptr<DS_ABObj_Constructor> ownedCopy;
};

class ProbeConstructor : public DS_ABObj_Constructor {
  DS_STORED_CLASS(u"ProbeConstructor", 1)

 public:
  ProbeConstructor() { ++live; }
  ~ProbeConstructor() override { --live; }
  // The render object keeps a copy of this constructor as its owner.
  DS_ABObj* CreateRenderObject() override;

  int32_t value = 0;
  bool needsFrame = false;
  static inline int live = 0;

  template <class V>
  void Layout(V& v, uint32_t) {
    BaseLevel<DS_ABObj_Constructor>(v, *this);
    v.Int("value", value);
  }
};

class SpyLayer : public DS_2D_Light {
 public:
  explicit SpyLayer(CallLog* log, std::string name = "layer") : log(log), name(std::move(name)) {}

  void CreateDeviceObjects() override;
  void RestoreDeviceObjects() override;
  void InvalidateDeviceObjects() override;
  void FinishFrame() override;
  void DrawBackground() override;
  void Update(float time) override;
  void Resize(int width, int height) override;
  void SetStretch(bool on) override;
  void DrawColourQuad(ColourQuad2D& mesh) override;
  void BeginOffscreen() override;
  ComPtr<IDirect3DTexture9> EndOffscreen(bool clear) override;
  bool NeedsOffscreen() override { return needsOffscreen; }

  CallLog* log;
  std::string name;
  bool needsOffscreen = false;

 private:
  void Note(const std::string& what) { log->push_back(what + " " + name); }
};

}  // namespace vellumine::test
