// The player's fighter: a height field (top and bottom surfaces over the top-down outline) that is
// rolled about its long axis and ray-marched with 4 x 4 supersampling, so the banking cells show a
// real roll with correct shading rather than a squashed picture.
#include <algorithm>
#include <cmath>

#include "models.h"

namespace korvo::assetgen {
namespace {

// Builds the fighter once as a grid of heights and then renders it at a requested bank angle.
// Evaluate merges the parts at one model point, and ShipField caches those samples for the life of
// the program. RenderShip marches a ray per subpixel, turning world positions back into model
// space for Inside, which reads the grid through Bilinear. Shade then works out a normal and
// colour at the hit. Exhaust is painted first, the shrunk ship over it and the navigation lights
// last, so that order decides what covers what.
enum Material : uint8_t { Hull, Accent, Dark, Canopy, Nozzle, Tip };

// Model space: x right, y forward (up on screen), z towards the viewer, in model units.
constexpr float MinX = -62, MaxX = 62, MinY = -46, MaxY = 50;
constexpr int Res = 6;  // grid samples per unit
// The + 1 stores a sample at both ends: 124 * 6 + 1 = 745 columns and 96 * 6 + 1 = 577 rows.
constexpr int GW = int((MaxX - MinX) * Res) + 1, GH = int((MaxY - MinY) * Res) + 1;

// Parallel arrays indexed by j * GW + i. sd is negative inside the outline, and the heights mean
// something only there.
struct Field {
    std::vector<float> sd, top, bottom;
    std::vector<uint8_t> material;
    std::vector<float> panel;  // 0..1 darkening of engraved panel lines
};

// Covers y from 46 at the nose to -36 at the tail and returns -1 beyond, which the caller treats
// as no fuselage. The width peaks at 11.5 where s = 0.6 (y = -3.2) and narrows to 70% of that,
// 8.05, at the tail.
float FuselageHalfWidth(float y) {
    float s = (46 - y) / 82;  // 0 at the nose, 1 at the tail
    if (s < 0 || s > 1) return -1;
    float grow = std::pow(std::sin(std::min(1.0f, s / 0.6f) * Pi / 2), 0.7f);
    float taper = s > 0.6f ? 1 - 0.3f * (s - 0.6f) / 0.4f : 1;
    return 11.5f * grow * taper;
}

struct Sample {
    float sd = 1e9f, top = -1e9f, bottom = 1e9f;
    Material mat = Hull;
    float panel = 0;
};

// Forms the union of two parts. The material goes to the higher top surface, so it must be chosen
// before s.top is raised; on a tie the earlier part keeps it. Outside a part only its distance
// counts, and the heights passed are ignored.
void Merge(Sample& s, float sd, float top, float bottom, Material m) {
    if (sd < 0 && top > s.top) s.mat = m;
    if (sd < 0) {
        s.top = std::max(s.top, top);
        s.bottom = std::min(s.bottom, bottom);
    }
    s.sd = std::min(s.sd, sd);
}

// Works on |x|, so the two halves of the ship are mirror images. Panel darkening keeps the
// strongest value among the parts covering the point.
Sample Evaluate(float x, float y) {
    Sample s;
    float ax = std::fabs(x);
    Vec2 p{ax, y};
    // Wings: a swept delta, thin at the tips.
    static const std::vector<Vec2> wing = {{5, 12}, {51, -14}, {55, -20}, {55, -31}, {46, -31}, {6, -25}};
    float sdw = SdPolygon(p, wing) - 0.8f;
    {
        // Thickness falls from 3.0 at the centre line to 1.2 at ax = 55, and e ramps it in over
        // the first 4 units from the edge. The edge itself keeps 0.5 + 0.4 = 0.9 units, so it
        // never becomes a blade.
        float thick = 3.0f - 1.8f * Clamp01(ax / 55);
        float e = Smoothstep(0, 4, -sdw);
        float top = 0.5f + thick * e, bottom = -0.4f - 0.8f * thick * e;
        Material m = Hull;
        // Blue band along the leading edge and a red tip stripe.
        Vec2 le0{5, 12}, le1{51, -14};
        float dle = SdSegment(p, le0, le1, 0);
        if (dle < 4.5f && ax > 14) m = Accent;
        if (ax > 47 && y < -14) m = Tip;
        Merge(s, sdw, top, bottom, m);
        if (sdw < 0) {
            float line = std::min(std::fabs(ax - 33), std::fabs(SdSegment(p, {8, -20}, {50, -25}, 0)));
            s.panel = std::max(s.panel, 1 - Smoothstep(0.15f, 0.5f, line));
        }
    }
    // Canards near the nose.
    static const std::vector<Vec2> canard = {{6, 27}, {18, 19}, {19, 15}, {6, 17}};
    float sdc = SdPolygon(p, canard) - 0.5f;
    Merge(s, sdc, 0.8f + 1.2f * Smoothstep(0, 2.5f, -sdc), -0.6f, Accent);
    // Wing-tip cannons.
    float sdg = SdSegment(p, {53.5f, -6}, {53.5f, -33}, 2.3f);
    if (sdg < 0) {
        // sdg + 2.3 is the distance from the barrel's axis, so this is the half-height of a round
        // cross-section: 1.3 units off the axis gives sqrt(5.29 - 1.69) = 1.9.
        float d = std::sqrt(std::max(0.0f, 2.3f * 2.3f - (sdg + 2.3f) * (sdg + 2.3f)));
        Merge(s, sdg, 1.2f + d, -d, y > -10 ? Tip : Dark);
    } else {
        Merge(s, sdg, 0, 0, Dark);
    }
    // Engine pods.
    float sdp = SdSegment(p, {18, -2}, {18, -38}, 6.5f);
    if (sdp < 0) {
        float r = sdp + 6.5f;
        float d = std::sqrt(std::max(0.0f, 6.5f * 6.5f - r * r));
        Material m = y < -40 ? Nozzle : Dark;
        Merge(s, sdp, 1.0f + d, -d, m);
        if (std::fabs(y + 14) < 0.5f) s.panel = std::max(s.panel, 0.8f);
    } else {
        Merge(s, sdp, 0, 0, Dark);
    }
    // Fuselage: an elliptical cross-section that swells behind the nose.
    float w = FuselageHalfWidth(y);
    float sdf = w > 0 ? ax - w : 1e3f;
    if (w > 0 && y > 44) sdf = std::max(sdf, y - 46);
    if (sdf < 0) {
        float u = ax / w;
        // Rounds the nose over its first 20 units: at y = 41 the profile is sqrt(5 / 20) = 0.5,
        // and from y = 26 backwards it is 1.
        float prof = std::pow(Clamp01((46 - y) / 20), 0.5f);
        float h = std::sqrt(std::max(0.0f, 1 - u * u));
        float top = 9.0f * h * prof;
        // The canopy bulges a little above the hull line.
        bool canopy = y > 8 && y < 31 && u < 0.62f;
        if (canopy)
            top += 1.6f * std::sqrt(std::max(0.0f, 1 - ((y - 19.5f) / 11.5f) * ((y - 19.5f) / 11.5f)));
        Material m = canopy ? Canopy : Hull;
        if (!canopy && u < 0.18f && y < 6 && y > -30) m = Accent;  // spine stripe
        Merge(s, sdf, top, -5.0f * h * prof, m);
        float line = std::min({std::fabs(y - 4), std::fabs(y + 16), std::fabs(y - 34)});
        if (!canopy) s.panel = std::max(s.panel, 1 - Smoothstep(0.15f, 0.5f, line));
    } else {
        Merge(s, sdf, 0, 0, Hull);
    }
    return s;
}

const Field& ShipField() {
    static Field f = [] {
        Field r;
        size_t n = size_t(GW) * GH;
        r.sd.resize(n), r.top.resize(n), r.bottom.resize(n), r.material.resize(n), r.panel.resize(n);
        for (int j = 0; j < GH; j++)
            for (int i = 0; i < GW; i++) {
                Sample s = Evaluate(MinX + float(i) / Res, MinY + float(j) / Res);
                size_t k = size_t(j) * GW + i;
                r.sd[k] = s.sd;
                // Replaces the "no surface" sentinels with 0. Otherwise Bilinear would blend huge
                // values into the heights of cells on the outline.
                r.top[k] = s.top > -1e8f ? s.top : 0;
                r.bottom[k] = s.bottom < 1e8f ? s.bottom : 0;
                r.material[k] = s.mat;
                r.panel[k] = s.panel;
            }
        return r;
    }();
    return f;
}

// The last row and column count as outside because the blend also reads k + 1 and k + GW. Callers
// pass a large positive value for sd, so leaving the grid reads as leaving the ship.
float Bilinear(const std::vector<float>& g, float x, float y, float outside) {
    float gx = (x - MinX) * Res, gy = (y - MinY) * Res;
    int i = int(std::floor(gx)), j = int(std::floor(gy));
    if (i < 0 || j < 0 || i >= GW - 1 || j >= GH - 1) return outside;
    float fx = gx - i, fy = gy - j;
    size_t k = size_t(j) * GW + i;
    return Lerp(Lerp(g[k], g[k + 1], fx), Lerp(g[k + GW], g[k + GW + 1], fx), fy);
}

// Material numbers are labels and cannot be blended, so the closest sample is taken, clamped to
// the grid.
uint8_t Nearest(const std::vector<uint8_t>& g, float x, float y) {
    int i = std::clamp(int(std::lround((x - MinX) * Res)), 0, GW - 1);
    int j = std::clamp(int(std::lround((y - MinY) * Res)), 0, GH - 1);
    return g[size_t(j) * GW + i];
}

struct V3 {
    float x, y, z;
};
V3 Norm(V3 v) {
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}
float Dot3(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Color Shade(const Field& f, float x, float y, float z, float cosb, float sinb) {
    // Which surface was hit: the nearest of top, bottom and the outline wall.
    float top = Bilinear(f.top, x, y, 0), bottom = Bilinear(f.bottom, x, y, 0);
    float sd = Bilinear(f.sd, x, y, 1e3f);
    float e = 0.5f / Res;
    V3 n;
    bool underside = false;
    // A hit on the side wall lies close to the outline but far from both surfaces. With 0.02 to
    // the outline and 1.0 to the top, 0.02 < 0.5 picks the wall; a hit on the top has top - z near
    // 0 and fails the test.
    if (-sd < std::min(top - z, z - bottom) * 0.5f) {
        float gx = Bilinear(f.sd, x + e, y, 1e3f) - Bilinear(f.sd, x - e, y, 1e3f);
        float gy = Bilinear(f.sd, x, y + e, 1e3f) - Bilinear(f.sd, x, y - e, 1e3f);
        // The tiny z keeps the length above zero where the distance gradient vanishes.
        n = Norm({gx, gy, 0.0001f});
    } else if (top - z <= z - bottom) {
        float gx = (Bilinear(f.top, x + e, y, 0) - Bilinear(f.top, x - e, y, 0)) / (2 * e);
        float gy = (Bilinear(f.top, x, y + e, 0) - Bilinear(f.top, x, y - e, 0)) / (2 * e);
        n = Norm({-gx, -gy, 1});
    } else {
        float gx = (Bilinear(f.bottom, x + e, y, 0) - Bilinear(f.bottom, x - e, y, 0)) / (2 * e);
        float gy = (Bilinear(f.bottom, x, y + e, 0) - Bilinear(f.bottom, x, y - e, 0)) / (2 * e);
        n = Norm({gx, gy, -1});
        underside = true;
    }
    // Into world space (roll about y).
    V3 nw{n.x * cosb + n.z * sinb, n.y, -n.x * sinb + n.z * cosb};
    // Each grid point stores one material, so the underside takes the colour of the highest part
    // above it.
    Material m = Material(Nearest(f.material, x, y));
    float panel = Bilinear(f.panel, x, y, 0);

    Color albedo;
    float specK = 0.6f, shin = 40, emissive = 0;
    Color emit{0, 0, 0, 1};
    switch (m) {
        case Hull:
            albedo = Rgb(0xdfe6f0);
            break;
        case Accent:
            albedo = Rgb(0x2f7fff);
            specK = 0.7f;
            break;
        case Dark:
            albedo = Rgb(0x4a5366);
            specK = 0.5f;
            shin = 30;
            break;
        case Canopy:
            albedo = Rgb(0x0c3a52);
            specK = 1.4f;
            shin = 90;
            emissive = 0.35f;
            emit = Rgb(0x3fe0ff);
            break;
        case Nozzle:
            albedo = Rgb(0x1a2030);
            specK = 0.4f;
            emissive = 0.8f;
            emit = Rgb(0x4fc8ff);
            break;
        case Tip:
            albedo = Rgb(0xe8413c);
            specK = 0.8f;
            break;
    }
    if (underside) albedo = Scale(albedo, 0.55f);
    albedo = Scale(albedo, 1 - 0.45f * panel);

    V3 light = Norm({-0.45f, 0.55f, 0.75f});
    V3 fill = Norm({0.7f, -0.3f, 0.5f});
    V3 half = Norm({light.x, light.y, light.z + 1});
    float diff = std::max(0.0f, Dot3(nw, light));
    float back = std::max(0.0f, Dot3(nw, fill)) * 0.25f;
    float amb = 0.22f + 0.12f * std::max(0.0f, nw.z);
    float spec = specK * std::pow(std::max(0.0f, Dot3(nw, half)), shin);
    float rim = std::pow(1 - std::max(0.0f, nw.z), 3.0f) * 0.35f;
    Color c;
    c.r = albedo.r * (amb + diff * 0.95f + back) + spec + rim * 0.35f + emit.r * emissive;
    c.g = albedo.g * (amb + diff * 0.95f + back * 1.1f) + spec + rim * 0.6f + emit.g * emissive;
    c.b = albedo.b * (amb + diff * 0.95f + back * 1.3f) + spec + rim * 0.9f + emit.b * emissive;
    c.a = 1;
    c.r = std::min(c.r, 1.0f), c.g = std::min(c.g, 1.0f), c.b = std::min(c.b, 1.0f);
    return c;
}

// The outline must be tested first: empty grid points store 0 for both heights, so z = 0 would
// otherwise pass there.
bool Inside(const Field& f, float x, float y, float z) {
    if (Bilinear(f.sd, x, y, 1e3f) >= 0) return false;
    return z <= Bilinear(f.top, x, y, 0) && z >= Bilinear(f.bottom, x, y, 0);
}

}  // namespace

// (cx, cy) is the canvas position of the model origin and scale is pixels per unit. The bank must
// stay short of 90 degrees either way, because the ray limits divide by cosb.
Canvas RenderShip(float bankDegrees, float scale, int w, int h, float cx, float cy, float flameLength,
                  uint32_t flameSeed) {
    const Field& f = ShipField();
    const int ss = 4;
    float b = bankDegrees * Pi / 180;
    float cosb = std::cos(b), sinb = std::sin(b);
    Canvas hi(w * ss, h * ss);
    for (int py = 0; py < h * ss; py++) {
        float wy = (cy - (py + 0.5f) / ss) / scale;  // world y == model y
        if (wy < MinY || wy > MaxY) continue;
        for (int px = 0; px < w * ss; px++) {
            float wx = ((px + 0.5f) / ss - cx) / scale;
            if (std::fabs(wx) > 64) continue;
            // March from above the model downwards along the view ray.
            // Only the part of the ray where the model's depth (-8 .. 14 units) can be is marched.
            const float step = 0.18f;
            // Solves model z = 14 and z = -8 for world depth, with half a unit to spare. At 30
            // degrees and wx = 20 the march runs from (14 - 10) / 0.866 + 0.5 = 5.1 down to -21.3.
            float z0 = (14 - wx * sinb) / cosb + 0.5f, z1 = (-8 - wx * sinb) / cosb - 0.5f;
            float prev = z0;
            bool hit = false;
            for (float zw = z0; zw >= z1; zw -= step) {
                float x = wx * cosb - zw * sinb, z = wx * sinb + zw * cosb;
                if (Inside(f, x, wy, z)) {
                    // Eight halvings narrow the 0.18 step to about 0.0007 units, which hides
                    // stepping bands. lo only moves to points that tested inside, so Shade
                    // receives a point within the ship.
                    float lo = zw, hiZ = prev;  // inside at lo, outside at hiZ
                    for (int it = 0; it < 8; it++) {
                        float mid = 0.5f * (lo + hiZ);
                        float mx = wx * cosb - mid * sinb, mz = wx * sinb + mid * cosb;
                        if (Inside(f, mx, wy, mz))
                            lo = mid;
                        else
                            hiZ = mid;
                    }
                    float x2 = wx * cosb - lo * sinb, z2 = wx * sinb + lo * cosb;
                    Color c = Shade(f, x2, wy, z2, cosb, sinb);
                    hi.At(px, py) = {c.r, c.g, c.b, 1};
                    hit = true;
                    break;
                }
                prev = zw;
            }
            (void)hit;
        }
    }
    Canvas ship = hi.Downsampled(ss);

    Canvas out(w, h);
    // Exhaust behind the engines: a bright blue-white plasma core inside a wider cyan plume.
    if (flameLength > 0) {
        // The same seed repeats the same flame. Each engine draws its own length factor, so the
        // two plumes usually differ slightly.
        Random rnd(flameSeed);
        for (int side = -1; side <= 1; side += 2) {
            float ex = cx + side * 18 * cosb * scale;
            // Canvas y runs downwards, so this is model y = -43, just inside the pod's end at
            // -44.5; the ship drawn later hides the join.
            float ey = cy + 43 * scale;
            float len = flameLength * scale * rnd.Range(0.9f, 1.1f);
            float width = 5.2f * scale * std::max(0.55f, cosb);
            // A distance-like shape: the largest of side, far-end and near-end limits, negative
            // only inside all three. At scale 1 with no bank, halfway along the half-width is 5.2
            // * 0.75 + 0.5 = 4.4.
            auto plume = [&](Vec2 p) {
                float t = Clamp01((p.y - ey) / len);
                float half = width * (1 - t * t) + 0.5f;
                return std::max({std::fabs(p.x - ex) - half, p.y - ey - len, ey - 2 * scale - p.y});
            };
            out.GlowShape(plume, Rgb(0x2a8cff), 6 * scale, 0.55f, 0, 0, w, h);
            out.FillShape(
                plume,
                [&](Vec2 p) {
                    float t = Clamp01((p.y - ey) / len);
                    Color c = Mix(Rgb(0xbff4ff), Rgb(0x2f7bff), t);
                    c.a = (1 - t) * 0.85f;
                    return c;
                },
                0, 0, w, h);
            auto core = [&](Vec2 p) {
                float t = Clamp01((p.y - ey) / (len * 0.55f));
                float half = width * 0.45f * (1 - t);
                return std::max({std::fabs(p.x - ex) - half, p.y - ey - len * 0.55f, ey - 1 * scale - p.y});
            };
            out.FillShape(core, Rgb(0xffffff, 0.95f), 0, 0, w, h);
        }
    }
    out.Draw(ship, 0, 0);
    // Navigation lights on the wing tips and a glint on the canopy.
    for (int side = -1; side <= 1; side += 2) {
        // Rolls the point (±53.5, z = 3.5), the top of the cannon (1.2 + 2.3), as the ship was
        // rolled. At 30 degrees and scale 1 the right light lies 48.1 from cx and the left one
        // 44.6.
        float lx = cx + (side * 53.5f * cosb + 3.5f * sinb) * scale;
        float ly = cy + 6 * scale;
        Color lc = side < 0 ? Rgb(0xff4040) : Rgb(0x40ff70);
        out.GlowShape(
            [&](Vec2 p) {
                return SdCircle(p, {lx, ly}, 0.8f * scale);
            },
            lc, 5 * scale, 0.8f, 0, 0, w, h);
        out.FillShape(
            [&](Vec2 p) {
                return SdCircle(p, {lx, ly}, 1.1f * scale);
            },
            Rgb(0xffffff, 0.9f), 0, 0, w, h);
    }
    return out;
}

}  // namespace korvo::assetgen
