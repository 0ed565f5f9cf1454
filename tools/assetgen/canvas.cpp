// Drawing surface of the asset generator: compositing, shapes, blurs, noise and PNG output.
#include "canvas.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

namespace korvo::assetgen {

// Reads 0xRRGGBB and ignores the top byte: 0xFF8000 becomes 1, 0.502, 0.
Color Rgb(uint32_t hex, float alpha) {
    return {((hex >> 16) & 255) / 255.0f, ((hex >> 8) & 255) / 255.0f, (hex & 255) / 255.0f, alpha};
}

Color Mix(const Color& a, const Color& b, float t) {
    return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}

// Changes brightness only: alpha is kept, and a k above 1 may push channels past 1.
Color Scale(const Color& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// ---- Distances ----------------------------------------------------------------------------

float SdCircle(Vec2 p, Vec2 c, float r) { return Length(p - c) - r; }

float SdEllipse(Vec2 p, Vec2 c, float rx, float ry) {
    // Distance scaled by the gradient of the implicit function: exact on the edge, close nearby,
    // which is all the anti-aliasing needs.
    float dx = (p.x - c.x) / rx, dy = (p.y - c.y) / ry;
    float f = std::sqrt(dx * dx + dy * dy);
    // At the centre the gradient vanishes, so the distance to the nearest edge point, the shorter
    // radius, is returned directly.
    if (f < 1e-6f) return -std::min(rx, ry);
    float gx = dx / (rx * f), gy = dy / (ry * f);
    float g = std::sqrt(gx * gx + gy * gy);
    return (f - 1.0f) / g;
}

// Measures to a box shrunk by the radius, then takes the radius off, which rounds the corners.
// With half size 10 and radius 3, a point 12 to the right of the centre has qx = 12 - 7 = 5 and a
// distance of 5 - 3 = 2.
float SdRoundBox(Vec2 p, Vec2 c, Vec2 halfSize, float radius) {
    float qx = std::fabs(p.x - c.x) - (halfSize.x - radius);
    float qy = std::fabs(p.y - c.y) - (halfSize.y - radius);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

float SdSegment(Vec2 p, Vec2 a, Vec2 b, float radius) {
    Vec2 pa = p - a, ba = b - a;
    // Clamping h to the segment gives round ends. The small floor lets a segment of zero length
    // act as a circle around a.
    float h = Clamp01(Dot(pa, ba) / std::max(Dot(ba, ba), 1e-9f));
    return Length(pa - ba * h) - radius;
}

// Negative inside, for either winding. Needs at least one vertex, and neighbouring vertices must
// differ because each edge is divided by its squared length.
float SdPolygon(Vec2 p, const std::vector<Vec2>& v) {
    float d = Dot(p - v[0], p - v[0]);
    float s = 1.0f;
    // j trails i and starts at the last vertex, so the closing edge is covered too.
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, i++) {
        Vec2 e = v[j] - v[i], w = p - v[i];
        Vec2 b = w - e * Clamp01(Dot(w, e) / Dot(e, e));
        d = std::min(d, Dot(b, b));
        // c1 and c2 agree only when the edge spans the point's height, and c3 tells on which side
        // the point lies. Each such crossing flips the sign, so an odd number means inside.
        // Pairing >= with < keeps a vertex shared by two edges from being counted twice.
        bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    // Distances stay squared until here, so one square root serves the whole polygon.
    return s * std::sqrt(d);
}

// ---- Random numbers and noise ---------------------------------------------------------------

uint32_t Random::Next() {
    // The state advances by a 64-bit multiply and add that wraps on overflow. The mixing below
    // works on a copy, so it shapes the output without disturbing the sequence.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    uint64_t x = state;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return uint32_t(x >> 16);
}

float Random::Gauss() {
    // Box-Muller transform of two uniform draws. The floor keeps log away from 0 and limits the
    // result to about 5.7 either way.
    float u1 = std::max(Uniform(), 1e-7f), u2 = Uniform();
    return std::sqrt(-2.0f * std::log(u1)) * std::cos(2 * Pi * u2);
}

namespace {

// Depends only on its arguments, so a lattice point has the same value whichever cell asks for it.
// The unsigned arithmetic wraps for negative coordinates, and the low 24 bits give 0 to 1
// inclusive.
float Hash2(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / 16777215.0f;
}

// The % operator keeps the sign of v, hence the second step: -1 with period 4 gives 3, not -1.
int Wrap(int v, int period) { return ((v % period) + period) % period; }

}  // namespace

// Blends hashed values from the four corners of the lattice cell. The corners are wrapped by px
// and py, which must be positive, so the pattern repeats without a seam after that many cells.
float PeriodicNoise(float x, float y, int px, int py, uint32_t seed) {
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = x - ix, fy = y - iy;
    // This curve is flat at 0 and 1, so the slope does not jump at cell borders and the lattice
    // does not show as creases.
    float ux = fx * fx * (3 - 2 * fx), uy = fy * fy * (3 - 2 * fy);
    float a = Hash2(Wrap(ix, px), Wrap(iy, py), seed), b = Hash2(Wrap(ix + 1, px), Wrap(iy, py), seed);
    float c = Hash2(Wrap(ix, px), Wrap(iy + 1, py), seed),
          d = Hash2(Wrap(ix + 1, px), Wrap(iy + 1, py), seed);
    return Lerp(Lerp(a, b, ux), Lerp(c, d, ux), uy);
}

float PeriodicFbm(float x, float y, int px, int py, int octaves, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; o++) {
        // Each octave gets its own seed, otherwise the layers would repeat the same lattice values
        // at different scales.
        sum += amp * PeriodicNoise(x, y, px, py, seed + o * 101);
        norm += amp;
        x *= 2;
        y *= 2;
        // The period doubles along with the coordinates, so each octave still tiles over the
        // original px by py area.
        px *= 2;
        py *= 2;
        amp *= 0.5f;
    }
    // Brings the sum back to 0..1: three octaves weigh 0.5 + 0.25 + 0.125 = 0.875. At least one
    // octave is needed.
    return sum / norm;
}

// ---- Canvas ---------------------------------------------------------------------------------

void Canvas::Fill(const Color& c) {
    // Pixels hold colour already multiplied by alpha; the drawing methods below rely on that. This
    // replaces the old content instead of blending with it.
    for (auto& p : pixels) p = {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

void Canvas::BlendOver(int x, int y, const Color& c, float coverage) {
    // Pixels off the canvas are dropped, so callers may draw shapes that hang over its edge.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    float a = Clamp01(c.a * coverage);
    if (a <= 0) return;
    Pixel& p = At(x, y);
    // Source-over: white at alpha 0.5 on opaque black gives colour 0.5 and alpha 0.5 + 0.5 = 1.
    float k = 1 - a;
    p.r = c.r * a + p.r * k;
    p.g = c.g * a + p.g * k;
    p.b = c.b * a + p.b * k;
    p.a = a + p.a * k;
}

void Canvas::BlendGlow(int x, int y, const Color& c, float intensity) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    float i = std::max(0.0f, intensity * c.a);
    if (i <= 0) return;
    Pixel& p = At(x, y);
    // Light is added without an upper limit, so colour may exceed alpha or even 1 until WritePng
    // resolves it.
    p.r += c.r * i;
    p.g += c.g * i;
    p.b += c.b * i;
    // Alpha closes part of its remaining gap to 1: 0.5 with an intensity of 0.5 becomes 0.75.
    p.a = std::min(1.0f, p.a + i * (1 - p.a));
}

// Only pixels in the box from x0, y0 up to but not including x1, y1 are visited, so it must
// enclose the shape with its soft edge.
void Canvas::FillShape(const std::function<float(Vec2)>& sd, const std::function<Color(Vec2)>& paint, int x0,
                       int y0, int x1, int y1) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, width), y1 = std::min(y1, height);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            Vec2 p{x + 0.5f, y + 0.5f};
            // Turns distance in pixels into coverage: an edge through the pixel's centre gives
            // 0.5, half a pixel further in gives 1, half a pixel out gives 0.
            float cov = Clamp01(0.5f - sd(p));
            if (cov > 0) BlendOver(x, y, paint(p), cov);
        }
}

void Canvas::FillShape(const std::function<float(Vec2)>& sd, const Color& c, int x0, int y0, int x1, int y1) {
    FillShape(
        sd, [&](Vec2) { return c; }, x0, y0, x1, y1);
}

void Canvas::GlowShape(const std::function<float(Vec2)>& sd, const Color& c, float radius, float strength,
                       int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, width), y1 = std::min(y1, height);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            // Points inside the shape count as distance 0 and so glow at full strength.
            float d = std::max(0.0f, sd({x + 0.5f, y + 0.5f}));
            // Also keeps a radius of 0 from reaching the division below.
            if (d >= radius) continue;
            // Squared falloff: halfway out, the glow has a quarter of its strength.
            float t = 1 - d / radius;
            BlendGlow(x, y, c, strength * t * t);
        }
}

void Canvas::Draw(const Canvas& src, int dx, int dy, float opacity) {
    for (int y = 0; y < src.height; y++) {
        int ty = y + dy;
        if (ty < 0 || ty >= height) continue;
        for (int x = 0; x < src.width; x++) {
            int tx = x + dx;
            if (tx < 0 || tx >= width) continue;
            const Pixel& s = src.At(x, y);
            Pixel& d = At(tx, ty);
            float a = s.a * opacity, k = 1 - a;
            // The source colour already contains its alpha, so only the opacity is applied;
            // multiplying by a would darken soft edges.
            d.r = s.r * opacity + d.r * k;
            d.g = s.g * opacity + d.g * k;
            d.b = s.b * opacity + d.b * k;
            d.a = a + d.a * k;
        }
    }
}

void Canvas::DrawGlow(const Canvas& src, int dx, int dy, float intensity) {
    for (int y = 0; y < src.height; y++) {
        int ty = y + dy;
        if (ty < 0 || ty >= height) continue;
        for (int x = 0; x < src.width; x++) {
            int tx = x + dx;
            if (tx < 0 || tx >= width) continue;
            const Pixel& s = src.At(x, y);
            Pixel& d = At(tx, ty);
            // Unlike Draw, the destination is not dimmed first, so overlapping glows grow
            // brighter.
            d.r += s.r * intensity;
            d.g += s.g * intensity;
            d.b += s.b * intensity;
            d.a = std::min(1.0f, d.a + s.a * intensity * (1 - d.a));
        }
    }
}

namespace {

std::vector<float> GaussKernel(float sigma) {
    // Three sigmas to each side, and at least one pixel: sigma 2 gives r = 6 and 13 weights. Sigma
    // must be above 0, since the exponent divides by it.
    int r = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<float> k(2 * r + 1);
    float sum = 0;
    for (int i = -r; i <= r; i++) sum += k[i + r] = std::exp(-(i * i) / (2 * sigma * sigma));
    // Weights that sum to 1 keep a flat area at its level.
    for (auto& v : k) v /= sum;
    return k;
}

// Separable blur over `channels` interleaved floats per pixel.
void BlurBuffer(std::vector<float>& data, int w, int h, int channels, float sigma) {
    auto k = GaussKernel(sigma);
    int r = int(k.size() / 2);
    // Rows are blurred into tmp and columns back into data; working in place would feed blurred
    // values into their neighbours. Two passes of 13 weights replace a square of 169.
    std::vector<float> tmp(data.size(), 0.0f);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < channels; c++) {
                float s = 0;
                for (int i = -r; i <= r; i++) {
                    int xx = x + i;
                    // Neighbours outside the image count as zero and the weights are not rescaled,
                    // so content near the border fades. Leave a margin where that matters.
                    if (xx >= 0 && xx < w) s += k[i + r] * data[(size_t(y) * w + xx) * channels + c];
                }
                tmp[(size_t(y) * w + x) * channels + c] = s;
            }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < channels; c++) {
                float s = 0;
                for (int i = -r; i <= r; i++) {
                    int yy = y + i;
                    if (yy >= 0 && yy < h) s += k[i + r] * tmp[(size_t(yy) * w + x) * channels + c];
                }
                data[(size_t(y) * w + x) * channels + c] = s;
            }
}

}  // namespace

Canvas Canvas::Blurred(float sigma) const {
    std::vector<float> buf(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); i++) {
        buf[i * 4] = pixels[i].r, buf[i * 4 + 1] = pixels[i].g;
        buf[i * 4 + 2] = pixels[i].b, buf[i * 4 + 3] = pixels[i].a;
    }
    BlurBuffer(buf, width, height, 4, sigma);
    Canvas out(width, height);
    for (size_t i = 0; i < pixels.size(); i++)
        out.pixels[i] = {buf[i * 4], buf[i * 4 + 1], buf[i * 4 + 2], buf[i * 4 + 3]};
    return out;
}

Canvas Canvas::Downsampled(int f) const {
    // Integer division drops leftover columns and rows: a width of 103 with f = 4 gives 25, and
    // the last 3 columns are unused.
    Canvas out(width / f, height / f);
    float k = 1.0f / (f * f);
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++) {
            Pixel s;
            for (int j = 0; j < f; j++)
                for (int i = 0; i < f; i++) {
                    const Pixel& p = At(x * f + i, y * f + j);
                    // Summing premultiplied pixels weights each colour by its alpha, so
                    // transparent pixels do not tint the average.
                    s.r += p.r, s.g += p.g, s.b += p.b, s.a += p.a;
                }
            out.At(x, y) = {s.r * k, s.g * k, s.b * k, s.a * k};
        }
    return out;
}

Canvas Canvas::Crop(int x0, int y0, int w, int h) const {
    Canvas out(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int sx = x + x0, sy = y + y0;
            // Parts of the window outside the source keep the new canvas's initial pixels.
            if (sx >= 0 && sy >= 0 && sx < width && sy < height) out.At(x, y) = At(sx, sy);
        }
    return out;
}

Canvas Canvas::Tinted(const Color& c) const {
    Canvas out(width, height);
    for (size_t i = 0; i < pixels.size(); i++) {
        // Only the source's alpha is used, as a stencil; its own colours are discarded.
        float a = pixels[i].a * c.a;
        out.pixels[i] = {c.r * a, c.g * a, c.b * a, a};
    }
    return out;
}

namespace {

// libpng reports errors by longjmp, so nothing with a destructor lives in this frame.
bool WritePngRows(FILE* f, int width, int height, bool opaque, const uint8_t* bytes) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error in any libpng call below returns here with a nonzero value, so this must stand
    // before the first of them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding, the layout in which WritePng fills its bytes.
    const size_t stride = size_t(width) * (opaque ? 3 : 4);
    for (int y = 0; y < height; y++) png_write_row(png, bytes + size_t(y) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Holds the file handle outside the frame libpng jumps back to, so the file is closed on failure
// as well.
bool WritePngFile(const std::string& path, int width, int height, bool opaque,
                  const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = WritePngRows(f, width, height, opaque, bytes.data());
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool Canvas::WritePng(const std::string& path, bool opaque) const {
    // Straight 8-bit colour; light added beyond full opacity turns into opacity (a hot core).
    std::vector<float> rgba(pixels.size() * 4);
    std::vector<uint8_t> known(pixels.size());
    for (size_t i = 0; i < pixels.size(); i++) {
        const Pixel& p = pixels[i];
        // Taking the largest channel keeps the hue when colour exceeds alpha: red 0.8 with alpha
        // 0.2 becomes alpha 0.8 and full red.
        float a = std::min(1.0f, std::max({p.a, p.r, p.g, p.b}));
        // With alpha forced to 1 the premultiplied colour is written as it is, which amounts to
        // placing the picture on black.
        if (opaque) a = 1.0f;
        float inv = a > 1e-6f ? 1.0f / a : 0.0f;
        rgba[i * 4] = Clamp01(p.r * inv), rgba[i * 4 + 1] = Clamp01(p.g * inv);
        rgba[i * 4 + 2] = Clamp01(p.b * inv), rgba[i * 4 + 3] = a;
        // An alpha that would round to 0 in 8 bits leaves no usable colour, so such a pixel is
        // filled from its neighbours below.
        known[i] = a >= 0.5f / 255.0f;
    }
    if (!opaque) {
        // Bleed colour a few pixels into the transparent area.
        for (int pass = 0; pass < 3; pass++) {
            // Newly filled pixels go into a copy, so each pass spreads colour by one pixel;
            // marking them in known would let it run along the scan direction.
            std::vector<uint8_t> next = known;
            for (int y = 0; y < height; y++)
                for (int x = 0; x < width; x++) {
                    size_t i = size_t(y) * width + x;
                    if (known[i]) continue;
                    float s[3] = {0, 0, 0};
                    int n = 0;
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++) {
                            int xx = x + dx, yy = y + dy;
                            if (xx < 0 || yy < 0 || xx >= width || yy >= height) continue;
                            size_t j = size_t(yy) * width + xx;
                            if (!known[j]) continue;
                            for (int c = 0; c < 3; c++) s[c] += rgba[j * 4 + c];
                            n++;
                        }
                    if (n) {
                        // Alpha stays untouched, so the pixel remains invisible, but filtering
                        // across the edge then blends with a matching colour instead of black.
                        for (int c = 0; c < 3; c++) rgba[i * 4 + c] = s[c] / n;
                        next[i] = 1;
                    }
                }
            known.swap(next);
        }
        for (size_t i = 0; i < pixels.size(); i++)
            if (!known[i]) rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 0;
    }

    int channels = opaque ? 3 : 4;
    std::vector<uint8_t> bytes(pixels.size() * channels);
    for (size_t i = 0; i < pixels.size(); i++)
        for (int c = 0; c < channels; c++)
            bytes[i * channels + c] = uint8_t(std::lround(rgba[i * 4 + c] * 255.0f));

    return WritePngFile(path, width, height, opaque, bytes);
}

// ---- Masks ----------------------------------------------------------------------------------

Mask Mask::Blurred(float sigma) const {
    Mask out = *this;
    BlurBuffer(out.value, width, height, 1, sigma);
    return out;
}

void PaintMask(Canvas& dst, const Mask& m, int dx, int dy, const std::function<Color(Vec2)>& paint) {
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width; x++) {
            float v = m.value[size_t(y) * m.width + x];
            if (v <= 0) continue;
            int tx = x + dx, ty = y + dy;
            // The paint function receives canvas coordinates, not mask ones, so a gradient stays
            // in place on the canvas when the mask is moved.
            dst.BlendOver(tx, ty, paint({tx + 0.5f, ty + 0.5f}), v);
        }
}

void PaintMask(Canvas& dst, const Mask& m, int dx, int dy, const Color& c) {
    PaintMask(dst, m, dx, dy, [&](Vec2) { return c; });
}

void GlowMask(Canvas& dst, const Mask& m, int dx, int dy, const Color& c, float intensity) {
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width; x++) {
            float v = m.value[size_t(y) * m.width + x];
            // The mask value scales the light, so blurred edges fade out; positions off the canvas
            // are dropped by BlendGlow.
            if (v > 0) dst.BlendGlow(x + dx, y + dy, c, v * intensity);
        }
}

}  // namespace korvo::assetgen
