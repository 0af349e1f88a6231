// The glass ball: the slide's whole scene, drawn off-screen as usual, shown inside a glass
// ball in front of a backdrop. A procedural hemisphere bump map bends the view through the
// ball; overlays, a circular mask and an optional stand finish it. The scene inside can
// sway or scroll sideways without end.
#pragma once

#include "layers/light_2d.h"
#include "layers/two_set_mesh.h"

// Position and two texture sets (only the first is used).
using BallVertex = TwoSetVertex3D;

class DS_GlassBallLight : public DS_2D_Light {
  DS_STORED_CLASS(u"DS_GlassBallLight", 1)

 public:
  DS_GlassBallLight();
  ~DS_GlassBallLight() override;

  void CreateDeviceObjects() override;
  void RestoreDeviceObjects() override;
  void InvalidateDeviceObjects() override;
  void FinishFrame() override;
  void Update(float time) override;
  void Resize(int width, int height) override;
  void SetStretch(bool on) override;
  bool NeedsOffscreen() override { return true; }
  bool MovesByItself() const override { return motionMode.value != 0; }

  // The texture transform of stage 1 and the offsets of one pass, as PassCamera sets them.
  struct PassValues {
    float tx = 0, ty = 0;
    float uOffset = 0, vOffset = 0;
    D3DXMATRIX world, view, projection, texture;
  };
  PassValues ComputePass(bool bumpPass) const;
  // Sets the pass's transforms and stage 1's camera-space coordinates on the device.
  void PassCamera(bool bumpPass);

  // The procedural textures' texels.
  static void BumpTexel(int x, int y, int16_t out[2]);
  static uint8_t MaskTexel(int x, int y);
  static uint32_t GradientTexel(uint32_t top, uint32_t bottom, int row);

  // The motion every glass ball of the process shares; tests start it again.
  static void ResetSharedMotion();
  static float SharedMotionPhase();

  DS_ImageFileLink overlayImage1{u"common_res.dll", 58};
  DS_ImageFileLink overlayImage2{u"common_res.dll", 59};
  DS_ImageFileLink standImage{u"common_res.dll", 60};
  DS_ImageFileLink backdropImage{u"common_res.dll", 5};
  UINTSclaleTo<float> rotationSpeed{0u, 0.02f, 1.0f};
  MediaParamTB<POINT> ballPosition{POINT{0, 0}};
  MediaParamT<uint32_t> ballSize{100u};
  MediaParamT<uint32_t> lensPower{0u};
  MediaParamT<int> showOverlay1{1};
  MediaParamT<int> showOverlay2{1};
  MediaParamT<int> showStand{0};
  MediaParamT<int> backdropMode{0};
  MediaParamT<int> motionMode{3};
  MediaColor gradientTop{0u};
  MediaColor gradientBottom{0u};

  float eyeZ = -600.0f;
  float bumpZoom = 1.0f;
  float swayAmplitude = 0.0f;
  float heightFraction = 1.0f;
  float widthFraction = 1.0f;
  float sway = 0.0f;
  bool stretchSetting = false;

  ComPtr<IDirect3DTexture9> bumpTexture, maskTexture, gradientTexture;
  ComPtr<IDirect3DTexture9> overlay1Texture, overlay2Texture, standTexture;
  ComPtr<IDirect3DTexture9> backdropTexture;
  unsigned backdropWidth = 0;
  unsigned backdropHeight = 0;
  float backdropAspect = 1.0f;
  DS_SimpleMesh<BallVertex> ballQuad, standQuad;
  ColourQuad2D leftBar, rightBar, topBar, bottomBar;
  TexturedQuad2D backgroundQuad, scrollQuadA, scrollQuadB;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.Link("overlayImage1", overlayImage1);
    v.About("overlayImage1", {"first picture laid over the ball; a path to a picture file works"});
    v.Link("overlayImage2", overlayImage2);
    v.About("overlayImage2", {"second picture laid over the ball; a path to a picture file works"});
    v.Link("standImage", standImage);
    v.About("standImage", {"picture of the stand under the ball; a path to a picture file works"});
    v.Link("backdropImage", backdropImage);
    v.About("backdropImage", {"picture behind the ball when backdropMode is 1; a path to a picture file works"});
    v.Notifying(&V::UInt, "rotationSpeed", rotationSpeed);
    v.About("rotationSpeed", {"how fast the scene inside sways or scrolls: 0 takes 32 seconds for a sway or a "
                              "scroll, 50 takes 16"});
    v.Point("ballPosition", ballPosition.value);
    v.About("ballPosition", {"offset of the ball from the middle of the view, x to the right and y down; about 500 "
                             "is the view's height"});
    v.UInt("ballSize", ballSize.value);
    v.About("ballSize", {"size of the ball: 100 its normal size", "percent"});
    v.UInt("lensPower", lensPower.value);
    v.About("lensPower", {"strength of the lens that bends the scene inside the ball; 0 the weakest"});
    v.Int("showOverlay1", showOverlay1.value);
    v.About("showOverlay1", {"non-zero draws overlayImage1 over the ball"});
    v.Int("showOverlay2", showOverlay2.value);
    v.About("showOverlay2", {"non-zero draws overlayImage2 over the ball"});
    v.Int("showStand", showStand.value);
    v.About("showStand", {"non-zero draws the stand under the ball"});
    v.Int("backdropMode", backdropMode.value);
    v.About("backdropMode", {"what lies behind the ball: 1 backdropImage fitted into the view with black bars, any "
                             "other value the gradient from gradientTop to gradientBottom"});
    v.Int("motionMode", motionMode.value);
    v.About("motionMode", {"how the scene inside the ball moves: 0 still, 1 scrolls to the left without end, 2 to "
                           "the right, 3 sways from side to side"});
    v.Colour("gradientTop", gradientTop.value, vellumine::ColourOrder::Xbgr);
    v.About("gradientTop", {"colour at the top of the backdrop gradient"});
    v.Colour("gradientBottom", gradientBottom.value, vellumine::ColourOrder::Xbgr);
    v.About("gradientBottom", {"colour at the bottom of the backdrop gradient"});
    vellumine::BaseLevel<DS_2D_Light>(v, *this);
  }

 private:
  void BuildTextures();
  void DrawScreen(TexturedQuad2D& quad);
};
