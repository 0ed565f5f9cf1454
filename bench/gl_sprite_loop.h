// The comparison for bench_particles: a small program of its own on plain OpenGL 3.3 (its own
// window and context through SDL2, shaders of its own), that draws textured, blended point sprites
// (or textured quads in one draw) from a vertex buffer refilled every frame, then swaps and
// finishes the frame. It knows nothing of the engine: it is handed vertices and matrices.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;

namespace glloop {

// A point: position and a colour stored 0xAARRGGBB (bytes B, G, R, A).
struct Point {
    float x, y, z;
    uint32_t colour;
};
// A quad corner: position and texture coordinates; four per quad, drawn as triangles (0, 1, 2)
// and (2, 1, 3).
struct Corner {
    float x, y, z, u, v;
};
static_assert(sizeof(Point) == 16 && sizeof(Corner) == 20);

class GlSpriteLoop {
  public:
    GlSpriteLoop() = default;
    ~GlSpriteLoop();
    GlSpriteLoop(const GlSpriteLoop&) = delete;
    GlSpriteLoop& operator=(const GlSpriteLoop&) = delete;

    // A hidden window of width x height with vsync off, and the texture (0xAARRGGBB texels).
    bool Open(int width, int height, const uint32_t* texels, int textureWidth, int textureHeight);
    // Row-vector matrices (a point is p x view x projection) with depth from 0 to 1.
    void SetCamera(const float view[16], const float projection[16]);
    // Clears colour (0xRRGGBB) and depth.
    void Clear(uint32_t colour);
    // Points sized height x size / 10 / distance pixels, held to 1 to `size` pixels, textured and
    // blended one / inverse source colour, depth tested without depth writes.
    void DrawPoints(const Point* points, size_t count, float size);
    // Quads textured and blended source alpha / inverse source alpha, no depth test, in one draw.
    void DrawQuads(const Corner* corners, size_t quads);
    // Swaps and waits until the frame is drawn.
    void Finish();
    // The share of the pixels drawn so far that are not the colour (0xRRGGBB), read back.
    double Coverage(uint32_t colour);

  private:
    SDL_Window* window = nullptr;
    void* context = nullptr;
    unsigned pointProgram = 0, quadProgram = 0, texture = 0, vao = 0, vertexBuffer = 0, indexBuffer = 0;
    size_t indexedQuads = 0;
    int height = 0;
    float view[16] = {}, projection[16] = {};
    void MakeCurrent();
};

}  // namespace glloop
