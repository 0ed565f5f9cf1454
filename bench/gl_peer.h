// What the bare OpenGL peer loops of the benchmarks share: a GL 3.3 core context asked of SDL, and
// a program of one vertex and one pixel shader whose texture unit 0 is "uTexture". The loops know
// nothing of the engine; compile errors are printed with the loop's name.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>

namespace glpeer {

// Asks SDL for a double-buffered GL 3.3 core context with a 24-bit depth buffer (and a stencil
// buffer of `stencilBits`); call before SDL_CreateWindow.
inline void RequestCoreContext(int stencilBits = 0) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    if (stencilBits) SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencilBits);
}

inline GLuint CompileShader(GLenum type, const char* source, const char* who) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "%s shader: %s\n", who, log);
    }
    return s;
}

// Links the two shaders into a program, makes it current and points "uTexture" at unit 0.
inline GLuint LinkTexturedProgram(const char* vertex, const char* pixel, const char* who) {
    GLuint p = glCreateProgram();
    GLuint v = CompileShader(GL_VERTEX_SHADER, vertex, who),
           f = CompileShader(GL_FRAGMENT_SHADER, pixel, who);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "uTexture"), 0);
    return p;
}

}  // namespace glpeer
