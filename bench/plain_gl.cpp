/*
 * Draws a textured quad and a blended colour quad with direct GL calls, into an off-screen texture
 * in a context of its own. The constructor makes the context, both programs, the quad and the
 * framebuffer once, so that a frame costs only binds, state changes and draws. Those calls act on
 * whichever context is current, so MakeCurrent has to come first whenever another has been used in
 * between.
 */
#include "bench/plain_gl.h"

namespace vellumine::bench {

SDL_GLContext PlainContext(SDL_Window*& window) {
  // SDL reads these attributes when the window and context are created, so they are set first. On
  // failure the result is null, and window may be null as well.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  window = SDL_CreateWindow("baseline", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (context) SDL_GL_MakeCurrent(window, context);
  return context;
}

GLuint PlainProgram(const char* vertexSource, const char* fragmentSource, std::initializer_list<const char*> attributes) {
  auto compile = [](GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  };
  GLuint program = glCreateProgram();
  GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource);
  GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  GLuint location = 0;
  // Attribute locations take effect only at linking, so they are bound before it. A single name
  // "position" gets location 0.
  for (const char* name : attributes) glBindAttribLocation(program, location++, name);
  glLinkProgram(program);
  // An attached shader is only marked for deletion and lives on as long as the program holds it.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  return program;
}

DirectGl::DirectGl(int width, int height) : width_(width), height_(height) {
  context_ = PlainContext(window_);
  textured_ = PlainProgram("#version 330 core\nin vec2 position; out vec2 uv;\n"
                           "void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }",
                           "#version 330 core\nin vec2 uv; uniform sampler2D picture; out vec4 colour;\n"
                           "void main() { colour = texture(picture, uv); }",
                           {"position"});
  coloured_ = PlainProgram("#version 330 core\nin vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }",
                           "#version 330 core\nuniform vec4 fade; out vec4 colour;\nvoid main() { colour = fade; }",
                           {"position"});
  colourLocation_ = glGetUniformLocation(coloured_, "fade");
  // Corners in strip order: the first three make one triangle, the last three the other. The
  // vertex shader maps -1..1 to 0..1, so corner (-1, 1) samples at (0, 1).
  const float quad[] = {-1, -1, -1, 1, 1, -1, 1, 1};
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glGenBuffers(1, &buffer_);
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glGenTextures(1, &target_);
  glBindTexture(GL_TEXTURE_2D, target_);
  // The null pointer reserves storage without filling it; the texture serves as the framebuffer's
  // colour target.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
  glViewport(0, 0, width_, height_);
}

DirectGl::~DirectGl() {
  // The context is released before it is deleted, and the window it was made on goes last.
  SDL_GL_MakeCurrent(window_, nullptr);
  SDL_GL_DeleteContext(context_);
  SDL_DestroyWindow(window_);
}

void DirectGl::MakeCurrent() { SDL_GL_MakeCurrent(window_, context_); }

void DirectGl::DrawPicture(GLuint texture, bool blended) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, width_, height_);
  glBindVertexArray(vao_);
  if (blended) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    // Needed because Frame leaves blending enabled.
    glDisable(GL_BLEND);
  }
  glUseProgram(textured_);
  glBindTexture(GL_TEXTURE_2D, texture);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void DirectGl::Frame(GLuint texture, float alpha) {
  // The layer leaves blending on after the fade quad, so every frame of a show after the first
  // draws its picture blended.
  DrawPicture(texture, true);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(coloured_);
  // Sets the uniform of the program in use, so glUseProgram must precede it. Black at alpha 0.25
  // leaves 75% of the picture's colour. The quad, framebuffer and viewport are still those bound
  // by DrawPicture.
  glUniform4f(colourLocation_, 0, 0, 0, alpha);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace vellumine::bench
