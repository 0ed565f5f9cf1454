// The saucer: a ray-traced stack of ellipsoids (hull, deck, glass dome, belly) seen from slightly
// above, with rim lights that chase round in six steps and the answer number on the dome.
#include <algorithm>
#include <cmath>
#include <string>

#include "models.h"
#include "text.h"

namespace korvo::assetgen {
namespace {

// Renders one 200 x 120 animation frame by casting parallel rays at a fixed list of ellipsoids and
// shading the nearest hit according to its part. Intersect gives the hit distance, the hit
// ellipsoid's gradient gives the normal, and Environment supplies the reflected sky. The
// supersampled picture is shrunk and laid over a thruster glow. Rim lights and the number are then
// painted straight onto the canvas, so the light positions must repeat the camera projection by
// hand.
struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot3(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Norm(V3 v) { return v * (1.0f / std::sqrt(Dot3(v, v))); }

struct Ellipsoid {
    V3 centre, radii;
    int part;
};

enum Part { HullPart, DeckPart, DomePart, BellyPart };

// The solids overlap and the nearest hit decides which one shows: at the centre the hull reaches y
// = 16 but the deck reaches 7 + 12 = 19, so the deck pokes through.
const Ellipsoid Parts[] = {
    {{0, 0, 0}, {96, 16, 96}, HullPart},
    {{0, 7, 0}, {64, 12, 64}, DeckPart},
    {{0, 13, 0}, {50, 43, 50}, DomePart},
    {{0, -11, 0}, {42, 13, 42}, BellyPart},
};

// Dividing by the radii turns the ellipsoid into a unit sphere. The scaled direction is not
// renormalised, so t still measures distance along the original ray and can be compared between
// ellipsoids.
bool Intersect(const Ellipsoid& e, V3 o, V3 d, float& t) {
    V3 oc = o - e.centre;
    V3 os{oc.x / e.radii.x, oc.y / e.radii.y, oc.z / e.radii.z};
    V3 ds{d.x / e.radii.x, d.y / e.radii.y, d.z / e.radii.z};
    float a = Dot3(ds, ds), b = 2 * Dot3(os, ds), c = Dot3(os, os) - 1;
    float disc = b * b - 4 * a * c;
    if (disc < 0) return false;
    // The smaller root is the entry point. An origin inside the ellipsoid makes it negative, which
    // counts as a miss.
    t = (-b - std::sqrt(disc)) / (2 * a);
    return t > 0;
}

constexpr float Elevation = 14 * Pi / 180;
constexpr float CentreX = 100, CentreY = 72;

Color Environment(V3 r) {
    // A space sky for reflections: dark below, a pale band at the horizon, violet above.
    float h = r.y;
    Color low = Rgb(0x0a0b1a), band = Rgb(0xcfd8ff), high = Rgb(0x3a2a78);
    if (h < 0) return Mix(band, low, Smoothstep(0, 0.5f, -h));
    return Mix(band, high, Smoothstep(0, 0.6f, h));
}

}  // namespace

Canvas RenderSaucer(int number, int frame) {
    const int W = 200, H = 120, ss = 4;
    float ce = std::cos(Elevation), se = std::sin(Elevation);
    V3 dir{0, -se, -ce};
    V3 up{0, ce, -se};
    V3 light = Norm({-0.5f, 0.8f, 0.6f});
    Canvas hi(W * ss, H * ss);
    for (int py = 0; py < H * ss; py++)
        for (int px = 0; px < W * ss; px++) {
            float sx = (px + 0.5f) / ss - CentreX, sy = CentreY - (py + 0.5f) / ss;
            // Starts the ray 300 units back, well beyond the largest radius of 96, so no ray
            // begins inside a solid.
            V3 o = V3{sx, 0, 0} + up * sy - dir * 300;
            float best = 1e9f;
            const Ellipsoid* hit = nullptr;
            for (const auto& e : Parts) {
                float t;
                if (Intersect(e, o, dir, t) && t < best) best = t, hit = &e;
            }
            if (!hit) continue;
            V3 p = o + dir * best;
            V3 q = p - hit->centre;
            // Each offset over its squared radius is the gradient of the ellipsoid equation; plain
            // q would be perpendicular only on a sphere.
            V3 n = Norm({q.x / (hit->radii.x * hit->radii.x), q.y / (hit->radii.y * hit->radii.y),
                         q.z / (hit->radii.z * hit->radii.z)});
            V3 v = dir * -1;
            V3 refl = dir - n * (2 * Dot3(dir, n));
            V3 half = Norm(light + v);
            float diff = std::max(0.0f, Dot3(n, light));
            float fres = std::pow(1 - std::max(0.0f, Dot3(n, v)), 3.0f);
            float theta = std::atan2(p.z, p.x);
            Color c;
            float alpha = 1;
            switch (hit->part) {
                case HullPart: {
                    Color base = Rgb(0x8a84b8);
                    // A dark band round the rim, where the lights sit, and radial panel seams.
                    float band = 1 - Smoothstep(2.0f, 3.5f, std::fabs(p.y));
                    // theta / 2pi * 24 spans -12 to 12, so the + 100 keeps fmod's result from
                    // going negative. The value peaks at 0.5 on each cell border, giving 24 seams
                    // 15 degrees apart.
                    float seam = std::fabs(std::fmod(theta / (2 * Pi) * 24 + 100.0f, 1.0f) - 0.5f);
                    float seamK = Smoothstep(0.42f, 0.48f, seam) * (1 - band);
                    base = Mix(base, Rgb(0x2a2544), band * 0.85f);
                    base = Scale(base, 1 - 0.35f * seamK);
                    Color env = Environment(refl);
                    float spec = std::pow(std::max(0.0f, Dot3(n, half)), 50.0f);
                    c = Mix(Scale(base, 0.25f + 0.85f * diff), env, 0.35f + 0.3f * fres);
                    c.r += spec, c.g += spec, c.b += spec;
                    break;
                }
                case DeckPart: {
                    Color base = Rgb(0xc9cde0);
                    Color env = Environment(refl);
                    float spec = std::pow(std::max(0.0f, Dot3(n, half)), 70.0f);
                    c = Mix(Scale(base, 0.3f + 0.8f * diff), env, 0.3f + 0.3f * fres);
                    c.r += spec, c.g += spec, c.b += spec;
                    break;
                }
                case DomePart: {
                    // Tinted glass: deep teal facing us, bright cyan towards the silhouette.
                    Color inner = Rgb(0x0d5a78), edge = Rgb(0x7ff3ff);
                    c = Mix(inner, edge, Clamp01(fres * 1.6f));
                    Color env = Environment(refl);
                    c = Mix(c, env, 0.2f);
                    float spec = std::pow(std::max(0.0f, Dot3(n, half)), 120.0f) * 1.5f;
                    c.r += spec, c.g += spec, c.b += spec;
                    // Tracing stops at the nearest hit, so what shows through the dome is what the
                    // output canvas already holds, not the deck behind it.
                    alpha = 0.92f;
                    break;
                }
                default: {
                    Color base = Rgb(0x3b3656);
                    // A glowing ring under the belly that pulses with the lights.
                    float ring = 1 - Smoothstep(0.0f, 2.5f, std::fabs(std::sqrt(p.x * p.x + p.z * p.z) - 26));
                    float pulse = 0.65f + 0.35f * std::cos(2 * Pi * frame / 6.0f);
                    c = Scale(base, 0.3f + 0.7f * diff);
                    c = Mix(c, Rgb(0x6ff7ff), ring * pulse);
                    break;
                }
            }
            // Clamps first and then multiplies by alpha, so the canvas holds premultiplied colour.
            hi.At(px, py) = {std::min(c.r, 1.0f) * alpha, std::min(c.g, 1.0f) * alpha,
                             std::min(c.b, 1.0f) * alpha, alpha};
        }
    Canvas body = hi.Downsampled(ss);

    Canvas out(W, H);
    // Thruster glow below the belly.
    float pulse = 0.75f + 0.25f * std::cos(2 * Pi * frame / 6.0f);
    out.GlowShape(
        [&](Vec2 p) {
            return SdEllipse(p, {CentreX, CentreY + 34}, 30, 6);
        },
        Rgb(0x39d5ff), 16, 0.55f * pulse, 0, 0, W, H);
    out.Draw(body, 0, 0);

    // Rim lights: twelve round the hull's edge; one in three is lit, the lit ones chase round.
    for (int i = 0; i < 12; i++) {
        // The half step puts lights at 15, 45, 75 degrees and so on. The first six have z of at
        // least 24 and are drawn; the other six fall below -10.
        float th = 2 * Pi * (i + 0.5f) / 12;
        float x = 95.0f * std::cos(th), z = 95.0f * std::sin(th);
        if (z < -10) continue;  // behind the hull
        float facing = Clamp01((z + 10) / 60);
        // Projects (x, 0, z) onto the camera's up vector, so nearer lights sit lower: z = 91.8
        // moves one down about 22 pixels.
        float lx = CentreX + x, ly = CentreY - (0 * ce - z * se);
        // Frame 0 lights 0, 3, 6 and 9; frame 1 lights 2, 5, 8 and 11. This repeats every three
        // frames, fitting twice into the six-frame pulse.
        bool lit = (i + frame) % 3 == 0;
        Color lc = i % 2 ? Rgb(0xffc640) : Rgb(0xff4fd8);
        float r = (1.3f + 1.4f * facing);
        if (lit) {
            out.GlowShape(
                [&](Vec2 p) {
                    return SdCircle(p, {lx, ly}, r);
                },
                lc, 9, 0.9f * facing + 0.2f, 0, 0, W, H);
            out.FillShape(
                [&](Vec2 p) {
                    return SdCircle(p, {lx, ly}, r);
                },
                Mix(lc, Rgb(0xffffff), 0.6f), 0, 0, W, H);
        } else {
            out.FillShape(
                [&](Vec2 p) {
                    return SdCircle(p, {lx, ly}, r * 0.9f);
                },
                Scale(lc, 0.35f), 0, 0, W, H);
        }
    }

    // The number: white with a dark outline and a soft glow, centred on the dome.
    std::string text = std::to_string(number);
    FontStyle style = text.size() > 1 ? FontStyle::BoldCondensed : FontStyle::Bold;
    float cap = text.size() > 1 ? 38 : 40;
    // Measures capitals at size 1000 and scales in proportion: if they were 700 high there, a cap
    // of 38 would need 38 / 700 * 1000 = 54.3.
    float em = cap / CapHeight(1000, style) * 1000;
    TextMask t = RenderText(text, em, style, 3.2f, 4);
    int tx = int(std::lround(CentreX - (t.inkLeft + t.inkRight) / 2.0f));
    int ty = int(std::lround(40 - (t.inkTop + t.inkBottom) / 2.0f));
    PaintMask(out, t.outline.Blurred(2.5f), tx, ty, Rgb(0x000814, 0.7f));
    PaintMask(out, t.outline, tx, ty, Rgb(0x0a1230));
    PaintMask(out, t.fill, tx, ty, [&](Vec2 p) {
        // k runs from 0 at the top of the ink to 1 at its foot, and max avoids dividing by zero.
        // Squared, it mixes in only a quarter of the yellow halfway down.
        float k = Clamp01((p.y - (ty + t.inkTop)) / std::max(1, t.InkHeight()));
        return Mix(Rgb(0xffffff), Rgb(0xffe37a), k * k);
    });
    return out;
}

}  // namespace korvo::assetgen
