// The slide's picture layer: draws the picture stretched or fitted with black bars, lays out
// picture space for every other drawing part (Camera2D, PicturePlacement), and is the
// renderer through which the slide's render objects draw themselves.
#pragma once

#include <array>
#include <vector>

#include "document/file_link.h"
#include "document/layout.h"
#include "layers/render_target_pair.h"
#include "objects/geometry.h"
#include "params/controllers.h"

class DS_2D_Light : public DS_ABRender {
  DS_STORED_CLASS(u"DS_2D_Light", 2)

 public:
  DS_2D_Light();
  ~DS_2D_Light() override;
  DS_2D_Light(const DS_2D_Light&) = delete;
  DS_2D_Light& operator=(const DS_2D_Light&) = delete;

  // ---- DS_ABRender ----
  void DrawHandles(ColourQuad3D& mesh, int cornerMode, int steady) override;
  void DrawWithEffect(DS_SimpleMesh<TexVertex3D>& mesh, ID3DXEffect* effect) override;
  void DrawMeshInstances(DS_3DObjArray& mesh) override;
  void DrawSpriteArray(DS_SpriteArrayObj& array) override;
  void DrawMeshGroup(DS_3D_in_2D_array& mesh) override;
  ComPtr<IDirect3DTexture9>& SourceTexture() override { return sourceTexture; }
  PictureQuadRecord& PictureQuad() override { return pictureQuad; }
  unsigned PictureWidth() override { return pictureQuad.width; }
  unsigned PictureHeight() override { return pictureQuad.height; }
  void CreateDeviceObjects() override;
  void RestoreDeviceObjects() override;
  void InvalidateDeviceObjects() override;
  void FinishFrame() override;
  void DrawBackground() override;
  void Update(float time) override;
  void Resize(int width, int height) override;
  // Writes this layer's layout into the process-wide Camera2D and PicturePlacement (and the
  // device's transforms), for a view of the size it was last given; the bars stay as they are.
  void PublishLayout();
  void SetStretch(bool on) override;
  // Covers the whole view with the picture, keeping its shape and cropping what overflows
  // (no bars); off gives the stretched or fitted picture again.
  void SetFill(bool on);
  bool Fills() const { return fill; }
  // The slide show tells a layer when its slide starts showing and for how long it shows
  // (with the crossfade into the next slide); a layer that moves over the showing uses it.
  virtual void ShowStarted(float /*startTime*/, float /*length*/) {}
  void DrawColourQuad(ColourQuad2D& mesh) override;
  void DrawScreenQuad(TexturedQuad2D& mesh) override;
  void BeginOffscreen() override;
  ComPtr<IDirect3DTexture9> EndOffscreen(bool clear) override;
  bool NeedsOffscreen() override { return false; }
  // True for a layer whose frames change by themselves (a simulation, moving glyphs): its
  // slide is never still, so no frame of it is skipped.
  virtual bool MovesByItself() const { return false; }
  void OnPictureChanged() override;

  // Draws the slide's render objects from the last to the first, so the first ends on top.
  // n counts the objects that sample the frame drawn so far (plus one when the layer itself
  // post-processes it); the slide has begun off-screen drawing when n > 0. Each such object
  // gets the frame so far in SourceTexture; the last of them draws on the back buffer.
  void DrawObjects(std::vector<CountedRef<DS_ABObj>>& objects, int n);

  // The default picture lives in the shared resource module.
  DS_ImageFileLink picture{u"common_res.dll", 5};
  PictureQuadRecord pictureQuad;
  ComPtr<IDirect3DTexture9> sourceTexture;
  // Left, right, top, bottom: black screen-space bars over the view outside a fitted picture.
  std::array<DS_SimpleMesh<ColourVertex2D>, 4> borderQuads;
  // Executable resources 54, 55, 56, 57 and 61, drawn only by DrawHandles.
  std::array<ComPtr<IDirect3DTexture9>, 5> handleTextures;
  bool stretch = false;
  RenderTargetPair renderTargets;
  // Reloads the picture when the link changes; declared after the link it watches.
  ControlSet<DS_2D_Light> controllers{this};
  int viewWidth = 0;
  int viewHeight = 0;

  // Version 1 layers carry no picture link and keep the default.
  template <class V>
  void Layout(V& v, uint32_t version) {
    if (version > 1) {
      v.Link("picture", picture);
      v.About("picture", {"the slide's picture; a path to a picture file works"});
    }
  }

 protected:
  // A rectangle in view units or back-buffer pixels.
  struct Rect {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
  };
  // The picture fitted into a view of width x height with its aspect kept, centred.
  Rect FitRectangle(int width, int height) const;
  // The picture covering such a view with its aspect kept, centred (it overflows one way).
  Rect CoverRectangle(int width, int height) const;
  Rect AspectRectangle(int width, int height, bool cover) const;
  static Rect StretchRectangle(int width, int height);
  // Every x times bbW / W, every y times bbH / H.
  static Rect ScaleToBackBuffer(const Rect& rect, int width, int height);
  // Bottom-left, top-left, bottom-right, top-right with z 1 and the usual texture corners.
  static QuadTemplate QuadOf(const Rect& rect);
  // The picture rectangle of the current layout in back-buffer pixels.
  Rect LayoutRectangle(bool stretched) const;
  // Writes Camera2D for a view of width x height that shows the picture at quad (back-buffer
  // pixels), and sets the device's world, view and projection from it. `viewed` applies the
  // picture view below (off-screen frames keep the whole picture, as effects sample it).
  void LayOutCamera(int width, int height, const Rect& quad, bool stretched, bool viewed = true);
  // A part of the picture magnified: the picture point (centreX, centreY) at the centre of
  // the laid-out picture, zoom times larger. Inactive for the plain layer.
  struct PictureView {
    bool active = false;
    float zoom = 1.0f;
    float centreX = 0.0f;
    float centreY = 0.0f;
  };
  PictureView view;
  bool fill = false;
  // Resolves the picture link: first frame, size and aspect, and the quad's positions.
  void LoadPicture();
};
