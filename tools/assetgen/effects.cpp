// Explosions (a turbulent fireball with sparks and debris, and the shock wave that follows) and the
// decorative ringed planet of the intro art.
#include <algorithm>
#include <cmath>

#include "models.h"

namespace korvo::assetgen {
namespace {

// Fire colour by heat: smoke, deep red, orange, yellow, white.
Color FireRamp(float heat) {
    static const Color stops[] = {Rgb(0x2a2228), Rgb(0x8a1a0c), Rgb(0xf2581a), Rgb(0xffc23a), Rgb(0xfff8e0)};
    // Five stops make four intervals, so heat is stretched to 0..4. The index is held at 3 because
    // heat 1 gives exactly 4, and i + 1 would then read past the table; the fraction becomes 1
    // instead and yields the last stop. Heat 0.6 becomes 2.4: 0.4 of the way from stop 2 to stop
    // 3.
    heat = Clamp01(heat) * 4;
    int i = std::min(3, int(heat));
    return Mix(stops[i], stops[i + 1], heat - i);
}

// Nothing is kept between frames: the same seed replays the same sparks and only t moves them. A
// spark's random draws must stay ahead of the age test, or a spark that dies would shift the
// numbers of those after it.
void DrawSparks(Canvas& c, float t, float cx, float cy, uint32_t seed, int count, float reach, Color tint) {
    Random rnd(seed);
    for (int i = 0; i < count; i++) {
        float ang = rnd.Range(0, 2 * Pi), speed = rnd.Range(0.45f, 1.0f) * reach;
        float life = rnd.Range(0.55f, 1.0f);
        float age = t / life;
        if (age >= 1) continue;
        // Ease-out flight: with speed 40, life 0.8 and t 0.4 the age is 0.5, and the spark has
        // covered 40 * 0.75 * 0.8 = 24 of its final 32 pixels.
        float dist = speed * (1 - std::pow(1 - age, 2.0f)) * life;
        Vec2 head{cx + std::cos(ang) * dist, cy + std::sin(ang) * dist};
        float trail = 5 + 7 * (1 - age);
        Vec2 tail{head.x - std::cos(ang) * trail, head.y - std::sin(ang) * trail};
        float fade = 1 - age;
        auto sd = [&](Vec2 p) { return SdSegment(p, tail, head, 0.6f); };
        c.GlowShape(sd, tint, 3.5f, 0.7f * fade, int(head.x) - 14, int(head.y) - 14, int(head.x) + 15,
                    int(head.y) + 15);
        c.FillShape(sd, Color{1, 0.95f, 0.8f, fade}, int(head.x) - 14, int(head.y) - 14, int(head.x) + 15,
                    int(head.y) + 15);
    }
}

// Needs t in 0..1, since a negative base under the fractional power gives NaN. Growth comes early:
// with maxR 42 the radius is already about 40 at t = 0.5.
void Fireball(Canvas& c, float t, float cx, float cy, float maxR, uint32_t seed, float heatScale) {
    float radius = 20 + (maxR - 20) * (1 - std::pow(1 - t, 3.5f));
    float fade = 1 - Smoothstep(0.5f, 1.15f, t);
    for (int y = 0; y < c.Height(); y++)
        for (int x = 0; x < c.Width(); x++) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            float r = std::sqrt(dx * dx + dy * dy) / radius;
            // Even noise of 1 leaves the density below negative 0.2 out here, so the test only
            // saves the costly noise call.
            if (r > 1.6f) continue;
            // Turbulence drifts outward with time so the billows appear to roll.
            float n = PeriodicFbm(dx / 14 + 7.3f, dy / 14 + 3.1f - t * 1.5f, 64, 64, 4, seed);
            float density = Clamp01((1 - r) * 1.7f + (n - 0.5f) * 1.6f);
            if (density <= 0) continue;
            float heat = density * (1.25f - t) * heatScale + (1 - r) * (1 - t) * 0.4f;
            Color col = FireRamp(heat);
            col.a = Smoothstep(0.0f, 0.3f, density) * fade;
            c.BlendOver(x, y, col, 1);
        }
}

}  // namespace

// Any sheet other than 0 draws the shock wave. Sampling the middle of each twelfth keeps t between
// about 0.04 and 0.96 for frames 0..11, so the powers of 1 - t below get a positive base.
Canvas RenderExplosion(int sheet, int frame) {
    const int S = 100;
    float t = (frame + 0.5f) / 12.0f;
    Canvas c(S, S);
    float cx = 50, cy = 50;
    if (sheet == 0) {
        // Flash, then the fireball grows, cools and turns to smoke; sparks and debris fly out.
        float flash = std::max(0.0f, 1 - t * 2.2f);
        Fireball(c, t, cx, cy, 42, 11, 1.1f);
        DrawSparks(c, t, cx, cy, 21, 26, 46, Rgb(0xffa040));
        Random rnd(31);
        for (int i = 0; i < 7; i++) {
            float ang = rnd.Range(0, 2 * Pi), sp = rnd.Range(20, 42), spin = rnd.Range(-6, 6);
            float d = sp * (1 - std::pow(1 - t, 1.6f));
            Vec2 p{cx + std::cos(ang) * d, cy + std::sin(ang) * d};
            float rot = spin * t, size = rnd.Range(1.8f, 3.2f);
            float fade = 1 - Smoothstep(0.6f, 1.0f, t);
            // Turns the sample point into the box's own axes instead of turning the box. Rotation
            // keeps lengths, so the result is still a distance in pixels.
            auto sd = [&](Vec2 q) {
                Vec2 l = q - p;
                Vec2 r{l.x * std::cos(rot) - l.y * std::sin(rot), l.x * std::sin(rot) + l.y * std::cos(rot)};
                return SdRoundBox(r, {0, 0}, {size, size * 0.6f}, 0.6f);
            };
            c.FillShape(sd, Mix(Rgb(0xffb060, fade), Rgb(0x3a3440, fade), Clamp01(t * 1.5f)), int(p.x) - 6,
                        int(p.y) - 6, int(p.x) + 7, int(p.y) + 7);
        }
        if (flash > 0) {
            c.GlowShape(
                [&](Vec2 p) {
                    return SdCircle(p, {cx, cy}, 6 + 10 * t);
                },
                Rgb(0xfff4d0), 30, 0.9f * flash, 0, 0, S, S);
            c.FillShape(
                [&](Vec2 p) {
                    return SdCircle(p, {cx, cy}, 5 + 12 * t);
                },
                Rgb(0xffffff, flash), 0, 0, S, S);
        }
    } else {
        // The shock wave: a bright ring racing outward over dissipating embers and smoke.
        float fade = 1 - Smoothstep(0.45f, 1.12f, t);
        Fireball(c, std::min(1.0f, 0.45f + t * 0.55f), cx, cy, 36, 47, 0.8f);
        float ringR = 12 + 30 * (1 - std::pow(1 - t, 1.8f));
        float width = 5.5f * (1 - t) + 1.2f;
        // The absolute distance to the circle, less half the width, makes a band: at width 4, a
        // point 1 pixel off the circle gets 1 - 2 = -1 and is inside.
        auto ring = [&](Vec2 p) { return std::fabs(SdCircle(p, {cx, cy}, ringR)) - width * 0.5f; };
        c.GlowShape(ring, Rgb(0x7fd8ff), 6, 0.8f * fade, 0, 0, S, S);
        c.FillShape(ring, Color{0.9f, 0.97f, 1.0f, 0.85f * fade}, 0, 0, S, S);
        DrawSparks(c, t, cx, cy, 57, 18, 44, Rgb(0x80c8ff));
        if (t < 0.3f)
            c.GlowShape(
                [&](Vec2 p) {
                    return SdCircle(p, {cx, cy}, 10);
                },
                Rgb(0xffe0a0), 24, (0.3f - t) * 2.5f, 0, 0, S, S);
    }
    // Fade out towards the cell's border so no frame bleeds into its neighbours in the sheet.
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++) {
            float edge = float(std::min({x, y, S - 1 - x, S - 1 - y}));
            float k = Smoothstep(0.5f, 5.0f, edge);
            Pixel& p = c.At(x, y);
            // Pixels are premultiplied, so colour and alpha must shrink together; lowering alpha
            // alone would leave the colour too bright for it.
            p.r *= k, p.g *= k, p.b *= k, p.a *= k;
        }
    return c;
}

void DrawPlanet(Canvas& c, float cx, float cy, float r, uint32_t seed) {
    int x0 = int(cx - r * 2.4f), x1 = int(cx + r * 2.4f), y0 = int(cy - r * 1.6f), y1 = int(cy + r * 1.6f);
    const float tilt = -0.32f, ringIn = 1.35f, ringOut = 2.15f, squash = 0.24f;
    // Undoes the tilt, then stretches y by 1 / squash so that the flattened ring becomes a circle
    // and d is the distance in planet radii. On the short axis, ry = 0.36 r gives d = 1.5. Points
    // with ry exactly 0 count as back, so no ring pixel is painted in both passes.
    auto ringAt = [&](Vec2 p, bool front) -> Color {
        float dx = p.x - cx, dy = p.y - cy;
        float rx = dx * std::cos(tilt) + dy * std::sin(tilt), ry = -dx * std::sin(tilt) + dy * std::cos(tilt);
        float d = std::sqrt(rx * rx + (ry / squash) * (ry / squash)) / r;
        if (d < ringIn || d > ringOut) return {0, 0, 0, 0};
        if (front != (ry > 0)) return {0, 0, 0, 0};
        float u = (d - ringIn) / (ringOut - ringIn);
        float bands = 0.55f + 0.45f * std::sin(u * 38) * std::sin(u * 11 + 1);
        // The inner difference peaks at u = 0.62, where gap drops to 0; from 0.02 away on either
        // side gap is 1 again. That cuts one dark slot into the rings.
        float gap = 1 - Smoothstep(0.0f, 0.02f, 0.02f - std::fabs(u - 0.62f));
        Color col = Mix(Rgb(0xd8c7ff), Rgb(0x7a6ad8), u);
        col.a = (0.35f + 0.45f * bands) * gap * Smoothstep(0, 0.05f, u) * Smoothstep(0, 0.05f, 1 - u);
        return col;
    };
    // Back half of the rings, then the globe, then the front half.
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) c.BlendOver(x, y, ringAt({x + 0.5f, y + 0.5f}, false), 1);
    c.GlowShape(
        [&](Vec2 p) {
            return SdCircle(p, {cx, cy}, r);
        },
        Rgb(0x5a7dff), r * 0.25f, 0.5f, x0, y0, x1, y1);
    // This is the way the light travels, not where it comes from: the minus sign in `lit` makes
    // the lower right side the bright one.
    Vec2 lightDir{-0.6f, -0.5f};
    c.FillShape(
        [&](Vec2 p) {
            return SdCircle(p, {cx, cy}, r);
        },
        [&](Vec2 p) {
            float nx = (p.x - cx) / r, ny = (p.y - cy) / r;
            // Edge pixels that are partly covered can lie just outside the circle, where the root
            // would get a negative number without the max.
            float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
            float lit = Clamp01(-(nx * lightDir.x + ny * lightDir.y) * 0.8f + nz * 0.55f);
            // Cloud bands follow the tilt of the rings.
            float lat = ny * std::cos(tilt) - nx * std::sin(tilt);
            float n = PeriodicFbm(nx * 3 + 10, lat * 9 + 5, 64, 64, 4, seed);
            float band = 0.5f + 0.5f * std::sin(lat * 14 + n * 5);
            Color col = Mix(Rgb(0x2b3f9e), Rgb(0x8fd0ff), band * 0.7f);
            col = Mix(col, Rgb(0xe0b0ff), Smoothstep(0.6f, 0.9f, n) * 0.5f);
            col = Scale(col, 0.12f + 0.95f * lit);
            float rim = std::pow(1 - nz, 4.0f);
            col = Mix(col, Rgb(0x9fe6ff), rim * 0.6f * Clamp01(lit + 0.3f));
            return col;
        },
        x0, y0, x1, y1);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) c.BlendOver(x, y, ringAt({x + 0.5f, y + 0.5f}, true), 1);
}

}  // namespace korvo::assetgen
