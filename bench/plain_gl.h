// Plain GL for the baselines: what a program written straight against GL would do.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <initializer_list>

namespace vellumine::bench {

// A GL 3.3 core context of its own on a small hidden window, made current, so that a device's
// state cache never sees the baseline's calls.
SDL_GLContext PlainContext(SDL_Window*& window);

// A linked program of the two GLSL sources, attribute i bound to the i-th name.
GLuint PlainProgram(const char* vertexSource, const char* fragmentSource, std::initializer_list<const char*> attributes);

// The baselines' picture drawing: one textured quad and one blended colour quad, as the picture
// layer draws them, into a back buffer of the player's size, with programs made beforehand, in
// a context of its own.
class DirectGl {
 public:
  DirectGl(int width, int height);
  ~DirectGl();
  DirectGl(const DirectGl&) = delete;
  DirectGl& operator=(const DirectGl&) = delete;

  // Makes this context current again (after the device's calls).
  void MakeCurrent();
  // The picture over the whole back buffer, blended by its alpha or not.
  void DrawPicture(GLuint texture, bool blended = false);
  // The picture (blended, as the picture layer draws it in a running show), then black of the
  // given alpha over it (the fade).
  void Frame(GLuint texture, float alpha);

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  int width_, height_;
  GLuint textured_ = 0, coloured_ = 0, vao_ = 0, buffer_ = 0, target_ = 0, framebuffer_ = 0;
  GLint colourLocation_ = -1;
};

}  // namespace vellumine::bench
