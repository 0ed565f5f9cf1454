// The plain OpenGL loop of bench_particles: two small shader programs, one texture, one vertex
// buffer orphaned and refilled for every draw, one static index buffer for quads.
#include "gl_sprite_loop.h"

#include "gl_peer.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <vector>

namespace glloop {

namespace {

// Draws blended point sprites and quads through a GL context of its own and can read back how much
// of the picture they cover. Open makes the window, programs, texture and buffers and has to
// succeed before the drawing calls. SetCamera only stores the matrices; each draw uploads them. A
// frame runs Clear, the draws, then Finish. Both draws share one vertex array and one vertex
// buffer, so each sets the attributes, blending and depth state it needs instead of relying on
// what the other left.
const char* PointVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColour;
uniform mat4 uView;
uniform mat4 uProjection;
uniform vec3 uSize;  // height x size / 10, smallest, largest
out vec4 vColour;
void main() {
    vec4 eye = uView * vec4(aPosition, 1.0);
    vec4 clip = uProjection * eye;
    clip.z = 2.0 * clip.z - clip.w;
    gl_Position = clip;
    gl_PointSize = clamp(uSize.x / length(eye.xyz), uSize.y, uSize.z);
    vColour = aColour;
}
)";
// gl_PointCoord runs from 0 to 1 across each sprite, so points carry no texture coordinates.
const char* PointPixelShader = R"(#version 330 core
uniform sampler2D uTexture;
in vec4 vColour;
out vec4 colour;
void main() { colour = texture(uTexture, gl_PointCoord) * vColour; }
)";
// The matrices give depth from 0 to w while GL clips from -w to w, hence 2z - w: with w = 5, depth
// 0 becomes -5 and depth 5 stays 5.
const char* QuadVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 2) in vec2 aUv;
uniform mat4 uView;
uniform mat4 uProjection;
out vec2 vUv;
void main() {
    vec4 clip = uProjection * (uView * vec4(aPosition, 1.0));
    clip.z = 2.0 * clip.z - clip.w;
    gl_Position = clip;
    vUv = aUv;
}
)";
const char* QuadPixelShader = R"(#version 330 core
uniform sampler2D uTexture;
in vec2 vUv;
out vec4 colour;
void main() { colour = texture(uTexture, vUv); }
)";

GLuint Link(const char* vertex, const char* pixel) {
    return glpeer::LinkTexturedProgram(vertex, pixel, "gl loop");
}

}  // namespace

GlSpriteLoop::~GlSpriteLoop() {
    if (!context) return;
    // The deletes act on whichever context is current, so this one must be current before them,
    // and they must precede its own deletion.
    MakeCurrent();
    glDeleteProgram(pointProgram);
    glDeleteProgram(quadProgram);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &vertexBuffer);
    glDeleteBuffers(1, &indexBuffer);
    glDeleteVertexArrays(1, &vao);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
    SDL_DestroyWindow(window);
}

// Other GL code on the thread may have made its own context current between calls; the test skips
// the switch when nothing changed.
void GlSpriteLoop::MakeCurrent() {
    if (SDL_GL_GetCurrentContext() != context)
        SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(context));
}

bool GlSpriteLoop::Open(int w, int h, const uint32_t* texels, int tw, int th) {
    glpeer::RequestCoreContext();
    window = SDL_CreateWindow("gl sprite loop", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    context = SDL_GL_CreateContext(window);
    if (!context) return false;
    MakeCurrent();
    SDL_GL_SetSwapInterval(0);
    height = h;
    glViewport(0, 0, w, h);
    pointProgram = Link(PointVertexShader, PointPixelShader);
    quadProgram = Link(QuadVertexShader, QuadPixelShader);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    // The default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete and not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenVertexArrays(1, &vao);
    // Stays bound from here on: a core context needs a bound vertex array to draw, and the draws
    // don't bind it again.
    glBindVertexArray(vao);
    glGenBuffers(1, &vertexBuffer);
    glGenBuffers(1, &indexBuffer);
    // Without this GL ignores the shader's gl_PointSize.
    glEnable(GL_PROGRAM_POINT_SIZE);
    return glGetError() == GL_NO_ERROR;
}

void GlSpriteLoop::SetCamera(const float v[16], const float p[16]) {
    for (int i = 0; i < 16; ++i) view[i] = v[i], projection[i] = p[i];
}

void GlSpriteLoop::Clear(uint32_t colour) {
    MakeCurrent();
    // glClear obeys the depth mask, which both draws leave off; without this the depth buffer
    // would keep its old contents.
    glDepthMask(GL_TRUE);
    glClearColor(float((colour >> 16) & 0xFF) / 255, float((colour >> 8) & 0xFF) / 255,
                 float(colour & 0xFF) / 255, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GlSpriteLoop::DrawPoints(const Point* points, size_t count, float size) {
    MakeCurrent();
    glUseProgram(pointProgram);
    // Row-vector matrices stored row by row are column-vector matrices stored column by column.
    glUniformMatrix4fv(glGetUniformLocation(pointProgram, "uView"), 1, GL_FALSE, view);
    glUniformMatrix4fv(glGetUniformLocation(pointProgram, "uProjection"), 1, GL_FALSE, projection);
    // With height 600 and size 20 the first value is 1200: a point 100 away is 12 pixels wide, one
    // 10 away is held to 20, and one 2000 away is raised to 1.
    glUniform3f(glGetUniformLocation(pointProgram, "uSize"), float(height) * size / 10.0f, 1.0f, size);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Yields source + destination x (1 - source), so 0.5 over 0.5 gives 0.75: overlaps brighten
    // towards 1 without passing it.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    const GLsizeiptr bytes = GLsizeiptr(count * sizeof(Point));
    // Null data detaches the old storage, so the driver need not wait for an earlier draw still
    // reading it.
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, points);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // DrawQuads enables attribute 2 in the same vertex array; left on, it would be fetched with
    // the stride of Corner from a buffer of Points.
    glDisableVertexAttribArray(2);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Point), nullptr);
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Point), reinterpret_cast<void*>(12));
    glDrawArrays(GL_POINTS, 0, GLsizei(count));
}

void GlSpriteLoop::DrawQuads(const Corner* corners, size_t quads) {
    MakeCurrent();
    glUseProgram(quadProgram);
    glUniformMatrix4fv(glGetUniformLocation(quadProgram, "uView"), 1, GL_FALSE, view);
    glUniformMatrix4fv(glGetUniformLocation(quadProgram, "uProjection"), 1, GL_FALSE, projection);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The indices don't depend on the quad count, so the buffer only grows: after a draw of 100
    // quads, one of 40 uses its first 240 indices.
    if (quads > indexedQuads) {
        std::vector<GLuint> indices(quads * 6);
        for (size_t q = 0; q < quads; ++q) {
            const GLuint b = GLuint(4 * q);
            GLuint* o = &indices[q * 6];
            // Quad 1 has b = 4 and gives 4, 5, 6 and 6, 5, 7.
            o[0] = b, o[1] = b + 1, o[2] = b + 2, o[3] = b + 2, o[4] = b + 1, o[5] = b + 3;
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(GLuint)), indices.data(),
                     GL_STATIC_DRAW);
        indexedQuads = quads;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    const GLsizeiptr bytes = GLsizeiptr(quads * 4 * sizeof(Corner));
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, corners);
    glEnableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Corner), nullptr);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Corner), reinterpret_cast<void*>(12));
    glDrawElements(GL_TRIANGLES, GLsizei(quads * 6), GL_UNSIGNED_INT, nullptr);
}

// Reads the back buffer, so call it before Finish, whose swap leaves that buffer's contents
// undefined.
double GlSpriteLoop::Coverage(uint32_t colour) {
    MakeCurrent();
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    std::vector<uint32_t> pixels(size_t(vp[2]) * size_t(vp[3]));
    glReadPixels(0, 0, vp[2], vp[3], GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    size_t drawn = 0;
    // The mask drops the alpha byte of the pixel but not of `colour`, whose top byte must
    // therefore be zero for anything to match.
    for (uint32_t p : pixels) drawn += (p & 0xFFFFFFu) != colour;
    return double(drawn) / double(pixels.size());
}

void GlSpriteLoop::Finish() {
    MakeCurrent();
    SDL_GL_SwapWindow(window);
    glFinish();
}

}  // namespace glloop
