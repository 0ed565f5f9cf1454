// Drawing surface of the asset generator: premultiplied float RGBA pixels, anti-aliased shapes
// from signed distances, gradients, blurs for glows, and PNG output through libpng.
// Everything is deterministic: no clocks, no threads, our own random generator.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvo::assetgen {

// A straight (not premultiplied) colour with components in 0..1.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};
Color Rgb(uint32_t hex, float alpha = 1.0f);
Color Mix(const Color& a, const Color& b, float t);
Color Scale(const Color& c, float k);  // multiplies r, g and b; alpha stays

struct Vec2 {
    float x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float k) { return {a.x * k, a.y * k}; }
inline float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float Length(Vec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }

inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float Smoothstep(float e0, float e1, float x) {
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
constexpr float Pi = 3.14159265358979f;

// Signed distances in pixels (negative inside).
float SdCircle(Vec2 p, Vec2 c, float r);
float SdEllipse(Vec2 p, Vec2 c, float rx, float ry);  // a close approximation near the edge
float SdRoundBox(Vec2 p, Vec2 c, Vec2 halfSize, float radius);
float SdSegment(Vec2 p, Vec2 a, Vec2 b, float radius);  // a capsule
float SdPolygon(Vec2 p, const std::vector<Vec2>& poly);

// The generator's own random numbers (a 64-bit LCG with an xorshift output), seeded per asset so
// that every file comes out the same on every run.
class Random {
  public:
    explicit Random(uint64_t seed) : state(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    uint32_t Next();
    float Uniform() { return (Next() >> 8) * (1.0f / 16777216.0f); }  // 0 <= u < 1
    float Range(float lo, float hi) { return lo + (hi - lo) * Uniform(); }
    float Gauss();

  private:
    uint64_t state;
};

// Smooth value noise that repeats every `periodX` x `periodY` lattice cells (so pictures tile).
float PeriodicNoise(float x, float y, int periodX, int periodY, uint32_t seed);
float PeriodicFbm(float x, float y, int periodX, int periodY, int octaves, uint32_t seed);

struct Pixel {
    float r = 0, g = 0, b = 0, a = 0;  // premultiplied
};

class Canvas {
  public:
    Canvas() = default;
    Canvas(int w, int h) : width(w), height(h), pixels(size_t(w) * h) {}

    int Width() const { return width; }
    int Height() const { return height; }
    Pixel& At(int x, int y) { return pixels[size_t(y) * width + x]; }
    const Pixel& At(int x, int y) const { return pixels[size_t(y) * width + x]; }

    void Fill(const Color& c);
    // Blends a straight colour over the pixel with the given coverage.
    void BlendOver(int x, int y, const Color& c, float coverage);
    // Adds light: brightens what is there and, on transparent pixels, makes the glow visible.
    void BlendGlow(int x, int y, const Color& c, float intensity);

    // Fills the shape whose signed distance `sd` gives (pixel units) with the colour that `paint`
    // returns at each pixel centre; edges are anti-aliased over one pixel. The box limits the work.
    void FillShape(const std::function<float(Vec2)>& sd, const std::function<Color(Vec2)>& paint, int x0,
                   int y0, int x1, int y1);
    void FillShape(const std::function<float(Vec2)>& sd, const Color& c, int x0, int y0, int x1, int y1);
    // A soft glow around a shape: the colour fades with the distance outside it over `radius`.
    void GlowShape(const std::function<float(Vec2)>& sd, const Color& c, float radius, float strength, int x0,
                   int y0, int x1, int y1);

    // Draws `src` over this canvas with its top-left at (dx, dy), scaled by `opacity`.
    void Draw(const Canvas& src, int dx, int dy, float opacity = 1.0f);
    // Like Draw, but adds the source as light (see BlendGlow).
    void DrawGlow(const Canvas& src, int dx, int dy, float intensity = 1.0f);

    // A copy blurred with a Gaussian of the given sigma (pixels), edges treated as transparent.
    Canvas Blurred(float sigma) const;
    // A copy shrunk by an integer factor (box filter), for supersampled drawing.
    Canvas Downsampled(int factor) const;
    // A copy of the rectangle.
    Canvas Crop(int x, int y, int w, int h) const;
    // A copy with every pixel's colour replaced by `c`, keeping its alpha scaled by `c.a`.
    Canvas Tinted(const Color& c) const;

    // Writes an 8-bit PNG (RGBA, or RGB when `opaque`). Fully transparent pixels take the colour of
    // their nearest visible neighbours so that filtered sampling shows no dark fringes.
    bool WritePng(const std::string& path, bool opaque = false) const;

  private:
    int width = 0, height = 0;
    std::vector<Pixel> pixels;
};

// An alpha-only mask (text, stencils); values 0..1.
struct Mask {
    int width = 0, height = 0;
    std::vector<float> value;
    Mask() = default;
    Mask(int w, int h) : width(w), height(h), value(size_t(w) * h, 0.0f) {}
    float At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0.0f;
        return value[size_t(y) * width + x];
    }
    float& Ref(int x, int y) { return value[size_t(y) * width + x]; }
    Mask Blurred(float sigma) const;
};

// Paints a mask onto the canvas at (dx, dy) with the colour `paint` gives per canvas pixel.
void PaintMask(Canvas& dst, const Mask& m, int dx, int dy, const std::function<Color(Vec2)>& paint);
void PaintMask(Canvas& dst, const Mask& m, int dx, int dy, const Color& c);
void GlowMask(Canvas& dst, const Mask& m, int dx, int dy, const Color& c, float intensity);

}  // namespace korvo::assetgen
