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

}  // namespace vellumine::bench
