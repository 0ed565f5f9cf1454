// The bare OpenGL 3.3 loop beside bench_object_draw's moving objects: the same scene
// (object_scene.h) with nothing but what drawing it takes. Each object has its own copy of the
// patch's vertices and indices: in buffers of its own, as the engine's objects have by default, or
// (`shared` 1) laid in shared buffers as the engine's shared pools lay them (as many meshes as
// 65 535 vertices hold to a buffer). One program of its own (one directional light, texture times
// lit colour); per frame the view-projection matrix once, and per object one world matrix uniform,
// a texture bind when it changes, a vertex array bind when it changes and one draw, in texture
// order. A frame is the poses, the clear, the draws, the swap and the read of one pixel, so that
// the GL has finished it. It prints the median wall time and main-thread CPU time of the frames.
// It opens its own window through SDL (X11 under Xvfb, where the others run).
//   gl_object_loop [count [frames [shared [picture.ppm]]]]
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "frame_times.h"
#include "gl_peer.h"
#include "object_scene.h"

namespace {

namespace scene = korvo::bench::scene;

const char* VertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uViewProjection;
uniform mat4 uWorld;
uniform vec3 uToLight;
out vec4 vColour;
out vec2 vUv;
void main() {
    gl_Position = uViewProjection * (uWorld * vec4(aPosition, 1.0));
    float lit = max(dot(mat3(uWorld) * aNormal, uToLight), 0.0);
    vColour = vec4(vec3(min(lit, 1.0)), 1.0);
    vUv = aUv;
}
)";
const char* PixelShader = R"(#version 330 core
uniform sampler2D uTexture;
in vec4 vColour;
in vec2 vUv;
out vec4 colour;
void main() { colour = texture(uTexture, vUv) * vColour; }
)";

// A row-vector matrix is, read column-major as GL uniforms are, the column-vector one: the same
// 16 floats.
struct Matrix {
    float m[16];
};

struct Group {  // one vertex array: its buffers and the objects laid in them
    GLuint vao = 0, vertices = 0, indices = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    const bool shared = argc > 3 && std::atoi(argv[3]) != 0;
    const char* picture = argc > 4 ? argv[4] : nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "gl_object_loop: %s\n", SDL_GetError());
        return 1;
    }
    glpeer::RequestCoreContext(8);
    SDL_Window* window =
        SDL_CreateWindow("gl_object_loop", 0, 0, scene::ScreenW, scene::ScreenH, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "gl_object_loop: no GL 3.3 context: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);

    GLuint program = glpeer::LinkTexturedProgram(VertexShader, PixelShader, "gl_object_loop");
    const GLint worldAt = glGetUniformLocation(program, "uWorld");
    const GLint viewProjectionAt = glGetUniformLocation(program, "uViewProjection");
    const float* d = scene::LightDirection;
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    glUniform3f(glGetUniformLocation(program, "uToLight"), -d[0] / len, -d[1] / len, -d[2] / len);

    std::vector<GLuint> textures(scene::TextureCount);
    glGenTextures(GLsizei(textures.size()), textures.data());
    for (int t = 0; t < scene::TextureCount; ++t) {
        std::vector<uint32_t> texels(size_t(scene::TextureSize) * scene::TextureSize);
        for (int y = 0; y < scene::TextureSize; ++y)
            for (int x = 0; x < scene::TextureSize; ++x)
                texels[size_t(y) * scene::TextureSize + size_t(x)] = scene::Texel(t, x, y);
        glBindTexture(GL_TEXTURE_2D, textures[size_t(t)]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, scene::TextureSize, scene::TextureSize, 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }

    // The objects' meshes, one to a buffer or as many as 65 535 vertices hold.
    const scene::PatchGeometry patch = scene::CurvedPatch();
    const uint32_t perGroup = shared ? 65535 / patch.VertexCount() : 1;
    std::vector<Group> groups((size_t(count) + perGroup - 1) / perGroup);
    for (size_t g = 0; g < groups.size(); ++g) {
        const uint32_t n = std::min<uint32_t>(perGroup, uint32_t(count) - uint32_t(g) * perGroup);
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        for (uint32_t k = 0; k < n; ++k) {
            vertices.insert(vertices.end(), patch.vertices.begin(), patch.vertices.end());
            indices.insert(indices.end(), patch.indices.begin(), patch.indices.end());
        }
        Group& gr = groups[g];
        glGenVertexArrays(1, &gr.vao);
        glBindVertexArray(gr.vao);
        glGenBuffers(1, &gr.vertices);
        glBindBuffer(GL_ARRAY_BUFFER, gr.vertices);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &gr.indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gr.indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(24));
    }
    // Drawn in texture order.
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [](int a, int b) { return scene::TextureOf(a) < scene::TextureOf(b); });

    // The camera: the view is the identity; a left-handed projection with clip depth -w..w.
    const float ys = 1.0f / std::tan(scene::FovDegrees * 3.14159265f / 360.0f);
    const float xs = ys * float(scene::ScreenH) / float(scene::ScreenW);
    const float n = scene::NearZ, f = scene::FarZ;
    const Matrix viewProjection{
        {xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, (f + n) / (f - n), 1, 0, 0, -2 * f * n / (f - n), 0}};

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The patch's triangles run clockwise seen from the front, as the engine's cull mode keeps them.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glViewport(0, 0, scene::ScreenW, scene::ScreenH);
    glClearColor(float((scene::Backdrop >> 16) & 0xFF) / 255.0f,
                 float((scene::Backdrop >> 8) & 0xFF) / 255.0f, float(scene::Backdrop & 0xFF) / 255.0f, 1.0f);
    glActiveTexture(GL_TEXTURE0);

    const scene::Grid grid = scene::GridFor(count);
    korvo::bench::FrameTimes times(CLOCK_THREAD_CPUTIME_ID);
    auto draw = [&](int frameNumber) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUniformMatrix4fv(viewProjectionAt, 1, GL_FALSE, viewProjection.m);
        GLuint texture = 0, vao = 0;
        for (int i : order) {
            Matrix world;
            scene::WorldMatrix(scene::PoseOf(grid, i, frameNumber), world.m);
            glUniformMatrix4fv(worldAt, 1, GL_FALSE, world.m);
            if (textures[size_t(scene::TextureOf(i))] != texture)
                glBindTexture(GL_TEXTURE_2D, texture = textures[size_t(scene::TextureOf(i))]);
            const Group& g = groups[size_t(uint32_t(i) / perGroup)];
            if (g.vao != vao) glBindVertexArray(vao = g.vao);
            const uint32_t slot = uint32_t(i) % perGroup;
            glDrawElementsBaseVertex(
                GL_TRIANGLES, GLsizei(patch.indices.size()), GL_UNSIGNED_SHORT,
                reinterpret_cast<const void*>(uintptr_t(slot) * patch.indices.size() * 2),
                GLint(slot * patch.VertexCount()));
        }
    };
    auto frame = [&](int frameNumber) {
        draw(frameNumber);
        SDL_GL_SwapWindow(window);
        uint8_t pixel[4];
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    };
    for (int fr = 0; fr < korvo::bench::WarmUpFrames + frames; ++fr) {
        if (fr < korvo::bench::WarmUpFrames)
            frame(fr);
        else
            times.Time([&] { frame(fr); });
    }
    scene::PrintMedians(shared ? "bare-shared" : "bare", count, times.MedianWall(), times.MedianCpu(),
                        times.wallMs.size());
    if (picture) {
        // The next frame, read from the back buffer before the swap (rows come bottom first).
        draw(korvo::bench::WarmUpFrames + frames);
        std::vector<uint32_t> rows(size_t(scene::ScreenW) * scene::ScreenH), pixels(rows.size());
        glReadPixels(0, 0, scene::ScreenW, scene::ScreenH, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        for (int y = 0; y < scene::ScreenH; ++y)
            std::copy_n(&rows[size_t(scene::ScreenH - 1 - y) * scene::ScreenW], scene::ScreenW,
                        &pixels[size_t(y) * scene::ScreenW]);
        scene::WritePpm(picture, pixels.data(), scene::ScreenW, scene::ScreenH);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
