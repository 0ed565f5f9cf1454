// Every picture of the game: the star field, the ship, bolt and life icon, the saucers with their
// numbers, explosions, task numbers and signs, the bitmap font, buttons, title, intro and menu art,
// and the round banners. Sheets are cells laid out left to right, top to bottom.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "assetgen.h"
#include "models.h"
#include "text.h"

namespace korvo::assetgen {
namespace {

// ---- Shared styling -------------------------------------------------------------------------

struct TextStyle {
    Color top = Rgb(0xffffff), bottom = Rgb(0xffd34d);
    Color outline = Rgb(0x0b1236);
    Color glow = Rgb(0xff9a2a);
    // DrawText takes glowSize as the blur sigma, while DrawSign doubles it into a glow radius.
    // Both skip the glow at 0, and DrawText also skips the outline when stroke is 0.
    float stroke = 3, glowSize = 6, glowStrength = 0.55f;
    FontStyle font = FontStyle::Bold;
};

// Draws text with its ink centred on (cx, cy) and capital letters `cap` pixels tall. A nonzero
// maxWidth shrinks the text to fit.
void DrawText(Canvas& c, const std::string& text, float cx, float cy, float cap, const TextStyle& st,
              float maxWidth = 0) {
    // Cap height is taken as proportional to the em size and measured once at 1000. If capitals
    // were 700 tall there, a cap of 38 would need an em of about 54.3.
    float em = cap / CapHeight(1000, st.font) * 1000;
    TextMask t = RenderText(text, em, st.font, st.stroke, int(st.glowSize * 2 + 4));
    // The ink width leaves out the outline, so the stroke is added on both sides before comparing
    // with the limit. The text is then rendered again at the smaller size rather than resampled,
    // which keeps its edges sharp.
    if (maxWidth > 0 && t.InkWidth() + 2 * st.stroke > maxWidth) {
        em *= maxWidth / (t.InkWidth() + 2 * st.stroke);
        t = RenderText(text, em, st.font, st.stroke, int(st.glowSize * 2 + 4));
    }
    // Must come after the shrink step: both the vertical centring and the gradient below rely on
    // the cap height that is really drawn.
    float capNow = CapHeight(em, st.font);
    int tx = int(std::lround(cx - (t.inkLeft + t.inkRight) / 2.0f));
    // Centre capitals (not descenders) vertically.
    int ty = int(std::lround(cy + capNow / 2 - t.baseline));
    // Glow, outline and fill go down in this order, each covering the middle of the one before.
    // Swapping them would bury the letters under their own outline.
    if (st.glowSize > 0) GlowMask(c, t.outline.Blurred(st.glowSize), tx, ty, st.glow, st.glowStrength);
    if (st.stroke > 0) PaintMask(c, t.outline, tx, ty, st.outline);
    // The gradient spans the capitals only, from their tops to the baseline. Clamping gives
    // descenders below the baseline the plain bottom colour.
    float y0 = ty + t.baseline - capNow, y1 = ty + t.baseline;
    PaintMask(c, t.fill, tx, ty,
              [&](Vec2 p) { return Mix(st.top, st.bottom, Clamp01((p.y - y0) / (y1 - y0))); });
}

// The operation signs as distance functions, centred on the origin, `s` the overall size.
enum class Sign { Plus, Minus, Times, Divide, Equals };

float SdSign(Sign sign, Vec2 p, float s) {
    float bar = s * 0.11f, len = s * 0.5f;
    auto hbar = [&](Vec2 q, float dy) { return SdRoundBox(q, {0, dy}, {len, bar}, bar * 0.8f); };
    switch (sign) {
        case Sign::Plus:
            return std::min(hbar(p, 0), SdRoundBox(p, {0, 0}, {bar, len}, bar * 0.8f));
        case Sign::Minus:
            return hbar(p, 0);
        case Sign::Times: {
            // The cosine and sine of 45 degrees are the same number, so one factor turns the point
            // by an eighth of a turn, and the plus shape, tested there, comes out as a cross.
            float k = 0.70710678f;
            Vec2 r{(p.x - p.y) * k, (p.x + p.y) * k};
            return std::min(hbar(r, 0), SdRoundBox(r, {0, 0}, {bar, len}, bar * 0.8f));
        }
        case Sign::Divide:
            // At s = 30 the dots sit 9 pixels from the centre with a radius of about 4.1. The bar
            // reaches 3.3, which leaves a gap of roughly 1.6 pixels; a larger dot or bar factor
            // would close it.
            return std::min({hbar(p, 0), SdCircle(p, {0, -s * 0.3f}, bar * 1.25f),
                             SdCircle(p, {0, s * 0.3f}, bar * 1.25f)});
        case Sign::Equals:
            return std::min(hbar(p, -s * 0.18f), hbar(p, s * 0.18f));
    }
    // Only a value outside the enum gets here. The huge distance counts as far outside, so nothing
    // is painted.
    return 1e9f;
}

void DrawSign(Canvas& c, Sign sign, float cx, float cy, float size, const TextStyle& st) {
    auto sd = [&](Vec2 p) { return SdSign(sign, p - Vec2{cx, cy}, size); };
    // Subtracting the stroke grows the shape outward by that many pixels. The plain shape painted
    // on top later leaves just this margin showing as the outline.
    auto outer = [&](Vec2 p) { return sd(p) - st.stroke; };
    // The sign reaches half of `size` from its centre and the box a full `size`, so the other half
    // is room for stroke and glow. At size 30 that is 15 pixels, enough for a stroke of 3.2 plus a
    // glow radius of 10.
    int x0 = int(cx - size), y0 = int(cy - size), x1 = int(cx + size), y1 = int(cy + size);
    if (st.glowSize > 0) c.GlowShape(outer, st.glow, st.glowSize * 2, st.glowStrength * 0.8f, x0, y0, x1, y1);
    c.FillShape(outer, st.outline, x0, y0, x1, y1);
    c.FillShape(
        sd, [&](Vec2 p) { return Mix(st.top, st.bottom, Clamp01((p.y - (cy - size * 0.5f)) / size)); }, x0,
        y0, x1, y1);
}

// A glassy panel: dark translucent body, coloured rim, a gloss on the upper half. `glow` scales
// the rim light, `sheen` (0..1, or negative for none) places a light band sweeping across.
void DrawPanel(Canvas& c, float cx, float cy, float hw, float hh, float radius, Color rim, float glow,
               float sheen) {
    auto sd = [&](Vec2 p) { return SdRoundBox(p, {cx, cy}, {hw, hh}, radius); };
    int x0 = int(cx - hw - 16), x1 = int(cx + hw + 16), y0 = int(cy - hh - 16), y1 = int(cy + hh + 16);
    c.GlowShape(sd, rim, 10, 0.55f * glow, x0, y0, x1, y1);
    // The whole panel is first filled with the rim colour. The body drawn next is inset by 2.5
    // pixels, and the uncovered strip becomes the rim. At alpha 0.94 the body also lets a little
    // of the rim colour through.
    c.FillShape([&](Vec2 p) { return sd(p); }, rim, x0, y0, x1, y1);
    c.FillShape([&](Vec2 p) { return sd(p) + 2.5f; },
                [&](Vec2 p) {
                    float t = Clamp01((p.y - (cy - hh)) / (2 * hh));
                    Color col = Mix(Mix(Rgb(0x1c2350), rim, 0.25f), Rgb(0x070a1c), t);
                    col.a = 0.94f;
                    return col;
                },
                x0, y0, x1, y1);
    // Gloss: a soft lighter cap over the upper half.
    c.FillShape([&](Vec2 p) { return std::max(sd(p) + 4.0f, p.y - (cy - hh * 0.05f)); },
                [&](Vec2 p) {
                    // The gloss shape is cut off just above the centre line. By then t is 0.95 and
                    // the white is down to 0.16 * 0.05 = 0.008, so the straight cut does not show.
                    float t = Clamp01((p.y - (cy - hh)) / hh);
                    return Color{1, 1, 1, 0.16f * (1 - t)};
                },
                x0, y0, x1, y1);
    if (sheen >= 0) {
        // Sheen 0 puts the band 1.6 half widths left of the centre and sheen 1 as far to the
        // right. For the buttons drawn here both ends lie off the panel, so a looping animation
        // starts and ends without a visible band.
        float sx = cx - hw * 1.6f + sheen * hw * 3.2f;
        c.FillShape(
            [&](Vec2 p) { return std::max(sd(p) + 2.5f, std::fabs((p.x - sx) + (p.y - cy) * 0.5f) - 9); },
            [&](Vec2 p) {
                // d runs from 0 in the middle of the slanted band to 1 at its sides, so the light
                // falls to zero there instead of ending in a hard line.
                float d = std::fabs((p.x - sx) + (p.y - cy) * 0.5f) / 9;
                return Color{1, 1, 1, 0.22f * (1 - d * d)};
            },
            x0, y0, x1, y1);
    }
}

// Copies cells into a sheet of across x down cells. Each cell fades out over its outer pixels so
// that filtered drawing of one frame never shows a sliver of its neighbour.
Canvas Sheet(const std::vector<Canvas>& cells, int across, int down, float fade = 3.0f) {
    // The first cell sets the size for the whole sheet, so `cells` must not be empty and its
    // canvases should all be equally large.
    int cw = cells[0].Width(), ch = cells[0].Height();
    Canvas s(cw * across, ch * down);
    for (size_t i = 0; i < cells.size(); i++) {
        // Works on a copy because the fade below changes pixels and the caller's cells are const.
        Canvas cell = cells[i];
        for (int y = 0; y < ch; y++)
            for (int x = 0; x < cw; x++) {
                // The outermost pixel ring gets 0. With the default fade of 3 the next rings get
                // about 0.26 and 0.74, and from the fourth ring on the cell is untouched, so
                // artwork should stay 3 pixels clear of the border.
                float k = Smoothstep(0.0f, fade, float(std::min({x, y, cw - 1 - x, ch - 1 - y})));
                Pixel& p = cell.At(x, y);
                p.r *= k, p.g *= k, p.b *= k, p.a *= k;
            }
        // Row-major placement: in a sheet 3 across, cell 4 lands in column 1 of row 1.
        s.Draw(cell, int(i % across) * cw, int(i / across) * ch);
    }
    return s;
}

struct Writer {
    std::string dir;
    // Only ever goes from true to false, so one failed file marks the whole run as failed while
    // the remaining pictures are still written.
    bool ok = true;
    int count = 0;
    void Png(const std::string& name, const Canvas& c, bool opaque = false) {
        std::string path = dir + "/" + name;
        if (!c.WritePng(path, opaque)) {
            std::fprintf(stderr, "korvo-assetgen: cannot write %s\n", path.c_str());
            ok = false;
        }
        count++;
    }
};

// ---- Pictures -------------------------------------------------------------------------------

Canvas StarField() {
    const int W = 1024, H = 768;
    Canvas c(W, H);
    // Nebula from noise that repeats across the picture, so the scrolled copies join seamlessly.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // The picture spans 8 x 6 lattice cells of 128 pixels. Every noise call below must get
            // a period equal to the lattice distance its coordinates cover: halved coordinates go
            // with 4 x 3, doubled ones with 16 x 12. Changing a factor without its period would
            // open a seam at the edge; constant offsets do no harm.
            float u = x * 8.0f / W, v = y * 6.0f / H;
            float n1 = PeriodicFbm(u, v, 8, 6, 5, 101);
            float n2 = PeriodicFbm(u * 0.5f + 3, v * 0.5f + 1, 4, 3, 4, 202);
            float n3 = PeriodicFbm(u * 2, v * 2, 16, 12, 4, 303);
            float cloud = Smoothstep(0.45f, 0.8f, n2) * (0.4f + 0.9f * n1);
            // Teal wants n1 high and n2 low, while the purple cloud needs n2 high, so the two
            // tints mostly keep to different regions.
            float teal = Smoothstep(0.5f, 0.85f, n1) * Smoothstep(0.35f, 0.7f, 1 - n2);
            float dust = Smoothstep(0.55f, 0.75f, n3) * 0.5f;
            Color base = Rgb(0x04050e);
            Color col = base;
            col = Mix(col, Rgb(0x2c1252), Clamp01(cloud * 0.8f));
            col = Mix(col, Rgb(0x6a2a7e), Clamp01(cloud * cloud * 0.35f));
            col = Mix(col, Rgb(0x0b3550), Clamp01(teal * 0.7f));
            // Dust darkens in proportion to the cloud, so it shows as lanes within the nebula and
            // leaves empty sky alone.
            col = Scale(col, 1 - dust * cloud);
            // With alpha 1 the straight and premultiplied colours are equal, so the values can be
            // stored directly.
            c.At(x, y) = {col.r, col.g, col.b, 1};
        }
    // One generator feeds all three groups of stars in turn. Adding a star or an extra draw
    // anywhere changes every star that follows.
    Random rnd(7);
    auto starColor = [&]() {
        // The limits are cumulative: 35% bluish, 35% white, 18% warm and 12% orange.
        float k = rnd.Uniform();
        if (k < 0.35f) return Rgb(0xcfe0ff);
        if (k < 0.7f) return Rgb(0xffffff);
        if (k < 0.88f) return Rgb(0xfff1c8);
        return Rgb(0xffc9a0);
    };
    // Draws at every wrapped position so stars on an edge continue on the far side.
    auto wrapped = [&](float x, float y, float reach, const std::function<void(float, float)>& draw) {
        for (int oy = -1; oy <= 1; oy++)
            for (int ox = -1; ox <= 1; ox++) {
                float px = x + ox * W, py = y + oy * H;
                // Drops copies whose reach misses the picture. A star at x = 1023 with reach 8 is
                // drawn there and again at x = -1, where its right side fills the left edge.
                if (px + reach < 0 || px - reach > W || py + reach < 0 || py - reach > H) continue;
                draw(px, py);
            }
    };
    for (int i = 0; i < 1500; i++) {
        // The power pushes most stars towards the dim end: a draw of 0.5 gives a brightness of
        // about 0.28, while the largest possible is just under 0.87.
        float x = rnd.Range(0, W), y = rnd.Range(0, H), b = std::pow(rnd.Uniform(), 2.2f) * 0.75f + 0.12f;
        Color col = starColor();
        wrapped(x, y, 2, [&](float px, float py) {
            c.GlowShape(
                [&](Vec2 p) {
                    return SdCircle(p, {px, py}, 0.25f);
                },
                col, 1.4f, b, int(px) - 2, int(py) - 2, int(px) + 3, int(py) + 3);
        });
    }
    for (int i = 0; i < 160; i++) {
        float x = rnd.Range(0, W), y = rnd.Range(0, H), b = rnd.Range(0.5f, 1.0f), r = rnd.Range(0.5f, 1.1f);
        // Position, size and colour are all drawn before `wrapped` runs. Drawing them inside the
        // callback would give the copies of one star different looks and break the seam.
        Color col = starColor();
        wrapped(x, y, 8, [&](float px, float py) {
            c.GlowShape(
                [&](Vec2 p) {
                    return SdCircle(p, {px, py}, r);
                },
                col, 5, 0.25f * b, int(px) - 7, int(py) - 7, int(px) + 8, int(py) + 8);
            c.FillShape(
                [&](Vec2 p) {
                    return SdCircle(p, {px, py}, r);
                },
                Mix(col, Rgb(0xffffff), 0.5f), int(px) - 2, int(py) - 2, int(px) + 3, int(py) + 3);
        });
    }
    for (int i = 0; i < 14; i++) {
        float x = rnd.Range(0, W), y = rnd.Range(0, H), len = rnd.Range(7, 15);
        Color col = starColor();
        // The reach equals the margin of the box worked out below. A smaller reach would drop
        // copies that still have glow inside the picture.
        wrapped(x, y, len + 10, [&](float px, float py) {
            int x0 = int(px - len - 10), x1 = int(px + len + 10), y0 = int(py - len - 10),
                y1 = int(py + len + 10);
            c.GlowShape([&](Vec2 p) { return SdCircle(p, {px, py}, 1.2f); }, col, 12, 0.35f, x0, y0, x1, y1);
            auto spikes = [&](Vec2 p) {
                return std::min(SdSegment(p, {px - len, py}, {px + len, py}, 0.15f),
                                SdSegment(p, {px, py - len}, {px, py + len}, 0.15f));
            };
            c.GlowShape(spikes, col, 2.2f, 0.45f, x0, y0, x1, y1);
            c.FillShape([&](Vec2 p) { return SdCircle(p, {px, py}, 1.4f); }, Rgb(0xffffff), x0, y0, x1, y1);
        });
    }
    // A distant spiral galaxy.
    {
        // The box around this spot lies well inside the picture, so the galaxy needs no wrapped
        // copies.
        float gx = 790, gy = 170;
        for (int y = int(gy) - 40; y < int(gy) + 40; y++)
            for (int x = int(gx) - 60; x < int(gx) + 60; x++) {
                // Dividing by different half axes maps the flat ellipse onto a unit disc. The
                // rotation that follows happens in that disc, so it turns the arms and leaves the
                // outline as it is.
                float dx = (x - gx) / 46.0f, dy = (y - gy) / 18.0f;
                float rx = dx * 0.94f + dy * 0.34f, ry = -dx * 0.34f + dy * 0.94f;
                float r = std::sqrt(rx * rx + ry * ry);
                if (r > 1) continue;
                float ang = std::atan2(ry, rx);
                // Doubling the angle repeats the pattern every half turn, which makes two arms;
                // subtracting 9 r winds them up as the radius grows.
                float arm = 0.5f + 0.5f * std::cos(2 * ang - r * 9);
                float v = std::exp(-r * 4) * 0.9f + arm * (1 - r) * 0.25f;
                c.BlendGlow(x, y, Mix(Rgb(0xfff0d0), Rgb(0x9fb8ff), Clamp01(r * 1.5f)), v * 0.55f);
            }
    }
    return c;
}

Canvas ShipSheet() {
    // Cells 1 to 3 bank left (1 most), 4 to 6 bank right (6 most), 7 to 9 fly level with the
    // exhaust flickering between them.
    const float banks[9] = {-38, -25, -12, 12, 25, 38, 0, 0, 0};
    // One flame length per cell, in the order of `banks`. The last three belong to level flight
    // and differ most, which makes the flicker.
    const float flames[9] = {13, 14, 15, 15, 14, 13, 15, 17, 12};
    std::vector<Canvas> cells;
    // The nose ends at y = 50 - 46 = 4 and the nozzles at 50 + 40 = 90, so the longest flame, 17,
    // stops at 107. Both ends stay clear of the border that Sheet fades; check this again when
    // changing the scale or the flames.
    for (int i = 0; i < 9; i++)
        cells.push_back(RenderShip(banks[i], 1.0f, 128, 112, 60, 50, flames[i], 900 + i));
    return Sheet(cells, 3, 3);
}

Canvas Bolt() {
    // 24 x 40, tip at the top centre (12 pixels from the left edge).
    Canvas c(24, 40);
    auto core = [](Vec2 p) { return SdSegment(p, {12, 5}, {12, 31}, 2.6f); };
    // The core's side is at 12 - 2.6 = 9.4 pixels from the edge, so a glow of 9 just fits the
    // width of the picture.
    c.GlowShape(core, Rgb(0x3fd2ff), 9, 0.85f, 0, 0, 24, 40);
    c.FillShape(
        core, [](Vec2 p) { return Mix(Rgb(0xffffff), Rgb(0x8fe9ff), Clamp01((p.y - 6) / 28)); }, 0, 0, 24,
        40);
    c.FillShape([](Vec2 p) { return SdCircle(p, {12, 5.5f}, 3.2f); }, Rgb(0xffffff), 0, 0, 24, 40);
    return c;
}

Canvas SaucerSheet(int number) {
    std::vector<Canvas> cells;
    for (int f = 0; f < 6; f++) cells.push_back(RenderSaucer(number, f));
    return Sheet(cells, 3, 2);
}

// RenderExplosion has already faded its border, and Sheet fades it once more, so the two factors
// multiply near the cell edges.
Canvas ExplosionSheet(int sheet) {
    std::vector<Canvas> cells;
    for (int f = 0; f < 12; f++) cells.push_back(RenderExplosion(sheet, f));
    return Sheet(cells, 4, 3);
}

// Shared by the numbers and the signs, so a sum built from both has one outline and glow weight.
TextStyle NumberStyle() {
    TextStyle st;
    st.stroke = 3.2f;
    st.glowSize = 5;
    st.glowStrength = 0.5f;
    return st;
}

Canvas NumberPicture(int n) {
    // 90 x 55 with the digits centred: the task's fixed positions assume pictures of one width.
    Canvas c(90, 55);
    TextStyle st = NumberStyle();
    // Two digits take the narrower face first, so they keep the same cap height where possible.
    // The limit of 84 shrinks them only if that is still too wide and leaves 3 pixels on each
    // side.
    st.font = n >= 10 ? FontStyle::BoldCondensed : FontStyle::Bold;
    DrawText(c, std::to_string(n), 45, 27.5f, 38, st, 84);
    return c;
}

Canvas SignPicture(Sign s) {
    // Same height and centre line as NumberPicture, so signs and numbers line up when placed at
    // the same y. Only the colours differ.
    Canvas c(50, 55);
    TextStyle st = NumberStyle();
    st.top = Rgb(0xdffaff), st.bottom = Rgb(0x5fd0ff), st.glow = Rgb(0x2a9cff);
    DrawSign(c, s, 25, 27.5f, 30, st);
    return c;
}

Canvas FontPicture() {
    // 8 x 8 cells of 32 pixels: character 33 in the first cell, rows of eight, up to character 96.
    TextStyle st;
    st.font = FontStyle::Bold;
    st.top = Rgb(0xffffff), st.bottom = Rgb(0x7fe3ff), st.glow = Rgb(0x2a9cff);
    st.stroke = 2.0f, st.glowSize = 1.5f, st.glowStrength = 0.4f;
    std::vector<Canvas> cells;
    // The cell index is the character code minus 33: 'A' (65) is cell 32, the first cell of the
    // fifth row. There are no cells for lowercase letters or the space.
    for (int ch = 33; ch <= 96; ch++) {
        Canvas cell(32, 32);
        std::string s(1, char(ch));
        float em = 23 / CapHeight(1000, st.font) * 1000;
        TextMask t = RenderText(s, em, st.font, st.stroke, 6);
        // Room for the ink plus its outline; in a cell of 32 this leaves 2.5 pixels on either
        // side, beyond the 2-pixel fade used for this sheet.
        float fitW = 27;
        FontStyle style = st.font;
        if (t.InkWidth() + 2 * st.stroke > fitW) {
            // Wide letters (M, W, @) take the condensed face before they shrink.
            style = FontStyle::BoldCondensed;
            t = RenderText(s, em, style, st.stroke, 6);
        }
        // Measures again, because the condensed face may already fit. Only glyphs that are still
        // too wide lose height.
        if (t.InkWidth() + 2 * st.stroke > fitW) {
            em *= fitW / (t.InkWidth() + 2 * st.stroke);
            t = RenderText(s, em, style, st.stroke, 6);
        }
        // Every glyph shares one baseline so text lines up; ink is centred across the cell.
        int tx = int(std::lround(16 - (t.inkLeft + t.inkRight) / 2.0f));
        int ty = (ch == '_' ? 24 : 27) - t.baseline;  // the underscore is lifted clear of the cell edge
        GlowMask(cell, t.outline.Blurred(st.glowSize), tx, ty, st.glow, st.glowStrength);
        PaintMask(cell, t.outline, tx, ty, st.outline);
        // With the baseline at 27 and capitals 23 tall, the letters start at y = 4, which is where
        // the gradient begins.
        PaintMask(cell, t.fill, tx, ty,
                  [&](Vec2 p) { return Mix(st.top, st.bottom, Clamp01((p.y - 4) / 23)); });
        cells.push_back(cell);
    }
    // The outline of a capital starts at row 2 (4 less the stroke of 2). A fade of 2 leaves that
    // row whole, whereas the default of 3 would thin it to about 0.74.
    return Sheet(cells, 8, 8, 2.0f);
}

Canvas OperationButtons(Sign sign, const char* label, Color rim) {
    std::vector<Canvas> cells;
    for (int f = 0; f < 6; f++) {
        Canvas c(140, 100);
        // One full cosine turn over six steps, so step 5 leads smoothly back to step 0. The value
        // runs from 1 at step 0 down to 0.4 at step 3.
        float pulse = 0.7f + 0.3f * std::cos(2 * Pi * f / 6);
        // Dividing by 5, not 6, makes the sheen reach exactly 1 in the last cell, where the band
        // has left the panel.
        DrawPanel(c, 70, 50, 56, 38, 14, rim, pulse, f / 5.0f);
        TextStyle st;
        st.top = Rgb(0xffffff), st.bottom = Mix(rim, Rgb(0xffffff), 0.5f), st.glow = rim;
        st.stroke = 2.5f, st.glowSize = 6, st.glowStrength = 0.5f + 0.3f * pulse;
        DrawSign(c, sign, 70, 42, 34, st);
        TextStyle lt;
        lt.font = FontStyle::BoldCondensed;
        // A glow size of 0 makes DrawText skip the glow, which would blur letters this small.
        lt.top = Rgb(0xe8f4ff), lt.bottom = Rgb(0xb8d0ff), lt.stroke = 1.5f, lt.glowSize = 0;
        DrawText(c, label, 70, 74, 10, lt, 100);
        cells.push_back(c);
    }
    return Sheet(cells, 3, 2);
}

Canvas LabelButtons(const char* label, Color rim, bool restartIcon) {
    std::vector<Canvas> cells;
    for (int f = 0; f < 6; f++) {
        Canvas c(200, 80);
        float pulse = 0.7f + 0.3f * std::cos(2 * Pi * f / 6);
        DrawPanel(c, 100, 40, 88, 28, 14, rim, pulse, f / 5.0f);
        // Icon: a circular arrow for restart, a power symbol for exit.
        float ix = 36, iy = 40;
        Color ic = Mix(rim, Rgb(0xffffff), 0.55f);
        if (restartIcon) {
            auto arc = [&](Vec2 p) {
                float d = std::fabs(SdCircle(p, {ix, iy}, 10)) - 2.4f;
                float ang = std::atan2(p.y - iy, p.x - ix);
                // Angles grow downwards from the right on screen, so this range is the upper
                // right. Raising the distance to at least 3 puts those points outside the shape
                // and cuts the gap for the arrow head.
                return ang > -1.2f && ang < -0.2f ? std::max(d, 3.0f) : d;
            };
            c.GlowShape(arc, rim, 6, 0.6f, 0, 0, 200, 80);
            c.FillShape(arc, ic, 0, 0, 200, 80);
            std::vector<Vec2> head = {{ix + 3, iy - 16}, {ix + 13, iy - 11}, {ix + 4, iy - 4}};
            // Taking 0.6 off the distance grows the triangle slightly and rounds its corners.
            c.FillShape([&](Vec2 p) { return SdPolygon(p, head) - 0.6f; }, ic, 0, 0, 200, 80);
        } else {
            auto power = [&](Vec2 p) {
                float d = std::fabs(SdCircle(p, {ix, iy}, 10)) - 2.4f;
                // The swapped arguments put angle 0 straight up, so one symmetric test opens the
                // gap at the top. The bar is joined afterwards with min; joined earlier, it would
                // be cut away along with the ring.
                float ang = std::atan2(p.x - ix, -(p.y - iy));
                if (std::fabs(ang) < 0.6f) d = std::max(d, 3.0f);
                return std::min(d, SdSegment(p, {ix, iy - 14}, {ix, iy - 2}, 2.4f));
            };
            c.GlowShape(power, rim, 6, 0.6f, 0, 0, 200, 80);
            c.FillShape(power, ic, 0, 0, 200, 80);
        }
        TextStyle st;
        st.top = Rgb(0xffffff), st.bottom = Mix(rim, Rgb(0xffffff), 0.4f), st.glow = rim;
        st.stroke = 2.5f, st.glowSize = 5, st.glowStrength = 0.4f + 0.3f * pulse;
        // Centred at 122 with at most 106 pixels, the label starts no further left than about x =
        // 69, clear of the icon, which ends near x = 50.
        DrawText(c, label, 122, 40, 19, st, 106);
        cells.push_back(c);
    }
    return Sheet(cells, 3, 2);
}

Canvas TitleSheet() {
    // 774 x 140 cells: the title centred on the 1024-pixel screen at x 125; a light sweeps across
    // the letters and the glow breathes over the six steps.
    std::vector<Canvas> cells;
    for (int f = 0; f < 6; f++) {
        Canvas c(774, 140);
        float pulse = 0.75f + 0.25f * std::cos(2 * Pi * f / 6);
        TextStyle st;
        st.font = FontStyle::Bold;
        st.top = Rgb(0xffffff), st.bottom = Rgb(0xffb23a);
        st.outline = Rgb(0x1a0c3a), st.glow = Rgb(0xff6a2a);
        st.stroke = 5, st.glowSize = 10, st.glowStrength = 0.55f * pulse;
        DrawText(c, "MATH MISSION", 387, 56, 64, st, 740);
        // The sweeping highlight, only over the letters.
        Canvas sweep(774, 140);
        // Runs from -80 to 854 in steps of 186.8. Even with the slant the band is off the cell at
        // both ends, so the loop restarts unseen.
        float sx = -80 + f * (774 + 160) / 5.0f;
        sweep.FillShape([&](Vec2 p) { return std::fabs((p.x - sx) + (p.y - 56) * 0.4f) - 26; },
                        [&](Vec2 p) {
                            float d = std::fabs((p.x - sx) + (p.y - 56) * 0.4f) / 26;
                            return Color{1, 0.95f, 0.8f, 0.6f * (1 - d * d)};
                        },
                        0, 0, 774, 140);
        // Keep the sweep where the letters are opaque.
        for (int y = 0; y < 140; y++)
            for (int x = 0; x < 774; x++) {
                Pixel& s = sweep.At(x, y);
                // A hard yes or no test: the soft glow around the letters stays below 0.9 and gets
                // no highlight, while the opaque outline does.
                float k = c.At(x, y).a > 0.9f ? 1.0f : 0.0f;
                s.r *= k, s.g *= k, s.b *= k, s.a *= k;
            }
        // Added as light, so the letters' own gradient stays visible beneath the highlight. This
        // has to happen before the subtitle is drawn, or the mask would pick up its letters as
        // well.
        c.DrawGlow(sweep, 0, 0);
        TextStyle sub;
        sub.font = FontStyle::BoldCondensed;
        sub.top = Rgb(0xbff4ff), sub.bottom = Rgb(0x5fc8ff), sub.glow = Rgb(0x2a9cff);
        sub.stroke = 2, sub.glowSize = 4, sub.glowStrength = 0.5f;
        DrawText(c, "A R I T H M E T I C   A R C A D E", 387, 118, 14, sub);
        // Twinkles at the ends.
        for (int side = -1; side <= 1; side += 2) {
            float tx = 387 + side * 330, ty = 118;
            // The right twinkle runs three steps, half a cycle, behind the left one, so one is
            // largest when the other is smallest. The added 2 in the lengths keeps a small star at
            // the low point.
            float tw = 0.5f + 0.5f * std::cos(2 * Pi * (f + (side > 0 ? 3 : 0)) / 6);
            auto spark = [&](Vec2 p) {
                return std::min(SdSegment(p, {tx - 12 * tw - 2, ty}, {tx + 12 * tw + 2, ty}, 0.6f),
                                SdSegment(p, {tx, ty - 8 * tw - 2}, {tx, ty + 8 * tw + 2}, 0.6f));
            };
            c.GlowShape(spark, Rgb(0x9fe6ff), 6, 0.7f, 0, 0, 774, 140);
            c.FillShape(spark, Rgb(0xffffff), 0, 0, 774, 140);
        }
        cells.push_back(c);
    }
    return Sheet(cells, 3, 2);
}

// At 0.36 pixels per unit the nose lies about 16.6 above the origin and the nozzles 14.4 below it,
// so an origin at 16.5 just fills the height of 32.
Canvas ShipIcon() { return RenderShip(0, 0.36f, 48, 32, 24, 16.5f, 0, 0); }

Canvas IntroPicture() {
    // 1024 x 340, drawn at (0, 300) under the title: a ringed planet and the briefing.
    Canvas c(1024, 340);
    // Drawn first so that text lies over the rings where they meet. The globe with its glow ends
    // at x = 150 + 92 + 23 = 265, just left of the 270 where the widest line may begin.
    DrawPlanet(c, 150, 175, 92, 77);
    TextStyle head;
    head.font = FontStyle::Bold;
    head.stroke = 3, head.glowSize = 6;
    DrawText(c, "SAVE THE GALAXY WITH MATHS!", 620, 60, 30, head, 700);
    TextStyle body;
    body.font = FontStyle::Bold;
    body.top = Rgb(0xeaf6ff), body.bottom = Rgb(0xa8d8ff), body.glow = Rgb(0x2a7cff);
    body.stroke = 2, body.glowSize = 3, body.glowStrength = 0.35f;
    DrawText(c, "Four saucers rise towards the sum at the top.", 620, 122, 17, body, 700);
    DrawText(c, "Shoot the one that carries the right answer!", 620, 156, 17, body, 700);
    DrawText(c, "A wrong hit or a saucer that escapes costs a life.", 620, 190, 17, body, 700);
    TextStyle go;
    go.font = FontStyle::Bold;
    go.top = Rgb(0xffffff), go.bottom = Rgb(0x6fe8ff), go.glow = Rgb(0x2abfff);
    go.stroke = 3, go.glowSize = 8, go.glowStrength = 0.7f;
    DrawText(c, "PRESS SPACE TO START", 620, 272, 30, go, 700);
    return c;
}

// Stacks three boxes: a dark base shifted 2 pixels down, the key's body, and a smaller top face
// moved up by 1. The body then shows 3 pixels above the face and 5 below, which makes the key look
// raised.
void KeyCap(Canvas& c, float cx, float cy, float hw, const std::string& label) {
    c.FillShape(
        [&](Vec2 p) {
            return SdRoundBox(p, {cx, cy + 2}, {hw, 17}, 6);
        },
        Rgb(0x0a0e24), 0, 0, c.Width(), c.Height());
    c.FillShape(
        [&](Vec2 p) {
            return SdRoundBox(p, {cx, cy}, {hw, 17}, 6);
        },
        [&](Vec2 p) { return Mix(Rgb(0x5a6aa8), Rgb(0x2a3260), Clamp01((p.y - cy + 17) / 34)); }, 0, 0,
        c.Width(), c.Height());
    c.FillShape(
        [&](Vec2 p) {
            return SdRoundBox(p, {cx, cy - 1}, {hw - 3, 13}, 4);
        },
        [&](Vec2 p) { return Mix(Rgb(0x8a9ad8), Rgb(0x46528e), Clamp01((p.y - cy + 14) / 26)); }, 0, 0,
        c.Width(), c.Height());
    TextStyle st;
    st.font = FontStyle::Bold;
    st.top = Rgb(0xffffff), st.bottom = Rgb(0xdde6ff), st.stroke = 1.5f, st.glowSize = 0;
    st.outline = Rgb(0x141a3a);
    if (label == "<" || label == ">") {
        // Arrow keys: a drawn arrow reads better than a character.
        float d = label == "<" ? -1.0f : 1.0f;
        std::vector<Vec2> arrow = {{cx + d * 9, cy - 1}, {cx + d * 1, cy - 8}, {cx + d * 1, cy - 4},
                                   {cx - d * 8, cy - 4}, {cx - d * 8, cy + 2}, {cx + d * 1, cy + 2},
                                   {cx + d * 1, cy + 6}};
        c.FillShape([&](Vec2 p) { return SdPolygon(p, arrow) - 0.8f; }, st.outline, 0, 0, c.Width(),
                    c.Height());
        c.FillShape([&](Vec2 p) { return SdPolygon(p, arrow) + 0.4f; }, st.top, 0, 0, c.Width(), c.Height());
        return;
    }
    // Leaves 4 pixels on each side: a half width of 62 allows 116 pixels of text, one of 22 only
    // 36.
    DrawText(c, label, cx, cy - 1, 13, st, hw * 2 - 8);
}

Canvas MenuPicture() {
    // 724 x 330 at (150, 300), under the operation buttons.
    Canvas c(724, 330);
    c.GlowShape(
        [](Vec2 p) {
            return SdRoundBox(p, {362, 165}, {350, 155}, 26);
        },
        Rgb(0x2a6cff), 12, 0.35f, 0, 0, 724, 330);
    c.FillShape(
        [](Vec2 p) {
            return SdRoundBox(p, {362, 165}, {350, 155}, 26);
        },
        Rgb(0x3a8cff, 0.9f), 0, 0, 724, 330);
    // Half sizes and corner radius are all 3 less than in the box before, which keeps the visible
    // rim equally wide along the sides and around the corners.
    c.FillShape(
        [](Vec2 p) {
            return SdRoundBox(p, {362, 165}, {347, 152}, 23);
        },
        [](Vec2 p) { return Mix(Rgb(0x121a44, 0.88f), Rgb(0x060818, 0.88f), Clamp01(p.y / 330)); }, 0, 0, 724,
        330);
    // An arrow up towards the buttons.
    for (int side = -1; side <= 1; side += 2) {
        float ax = 362 + side * 250;
        std::vector<Vec2> arrow = {{ax, 22},     {ax + 16, 42}, {ax + 6, 42}, {ax + 6, 62},
                                   {ax - 6, 62}, {ax - 6, 42},  {ax - 16, 42}};
        c.GlowShape([&](Vec2 p) { return SdPolygon(p, arrow); }, Rgb(0xffb23a), 8, 0.6f, 0, 0, 724, 330);
        c.FillShape([&](Vec2 p) { return SdPolygon(p, arrow) + 0.5f; }, Rgb(0xffd870), 0, 0, 724, 330);
    }
    TextStyle head;
    head.stroke = 3, head.glowSize = 6;
    // The limit of 440 keeps the heading between x = 142 and 582, inside the two arrows, whose
    // inner sides are at 128 and 596.
    DrawText(c, "CHOOSE YOUR MISSION", 362, 46, 28, head, 440);
    TextStyle body;
    body.top = Rgb(0xeaf6ff), body.bottom = Rgb(0xa8d8ff), body.glow = Rgb(0x2a7cff);
    body.stroke = 2, body.glowSize = 3, body.glowStrength = 0.35f;
    DrawText(c, "Shoot one of the buttons above to pick the sums.", 362, 92, 16, body, 660);
    // Keys of half width 22 set 50 apart leave 6 pixels between them. MOVE and FIRE share x = 450
    // so that the two rows read as columns.
    KeyCap(c, 150, 150, 22, "<");
    KeyCap(c, 200, 150, 22, ">");
    DrawText(c, "or", 250, 150, 14, body);
    KeyCap(c, 298, 150, 22, "A");
    KeyCap(c, 348, 150, 22, "D");
    DrawText(c, "MOVE", 450, 150, 18, body);
    KeyCap(c, 190, 206, 62, "SPACE");
    DrawText(c, "or", 280, 206, 14, body);
    KeyCap(c, 338, 206, 40, "CTRL");
    DrawText(c, "FIRE", 450, 206, 18, body);
    DrawText(c, "15 right answers clear a round. Three misses end the game.", 362, 276, 15, body, 660);
    return c;
}

Canvas RoundBanner(int k) {
    // 388 x 100 at (318, 180): centred on the screen.
    Canvas c(388, 100);
    // The outline of the plate is used at three sizes of work: for the glow, for the rim, and
    // inset by 2.5 for the body, so changing these points reshapes all of them together.
    auto plate = [](Vec2 p) {
        std::vector<Vec2> poly = {{30, 14}, {358, 14}, {380, 50}, {358, 86}, {30, 86}, {8, 50}};
        return SdPolygon(p, poly);
    };
    c.GlowShape(plate, Rgb(0x2abfff), 8, 0.5f, 0, 0, 388, 100);
    c.FillShape(plate, Rgb(0x6fe0ff), 0, 0, 388, 100);
    c.FillShape(
        [&](Vec2 p) { return plate(p) + 2.5f; },
        [](Vec2 p) { return Mix(Rgb(0x1c2a66, 0.92f), Rgb(0x070a1e, 0.92f), Clamp01((p.y - 14) / 72)); }, 0,
        0, 388, 100);
    // Chevrons at both ends.
    for (int side = -1; side <= 1; side += 2)
        for (int i = 0; i < 2; i++) {
            // For i = 0 the chevrons sit at x = 42 and 346, for i = 1 further out at 30 and 358
            // and fainter. Multiplying by side mirrors them, so the tips point outwards at both
            // ends.
            float x = 194 + side * (152 + i * 12);
            auto chev = [&](Vec2 p) {
                return std::min(SdSegment(p, {x - side * 5.0f, 38}, {x + side * 5.0f, 50}, 2),
                                SdSegment(p, {x + side * 5.0f, 50}, {x - side * 5.0f, 62}, 2));
            };
            c.FillShape(chev, Rgb(0xffc040, i ? 0.55f : 0.95f), 0, 0, 388, 100);
        }
    TextStyle st;
    st.stroke = 3.5f, st.glowSize = 6, st.glowStrength = 0.6f;
    // At most 270 pixels wide, the text stays between x = 59 and 329, while the inner chevrons end
    // at about 49 and 339.
    DrawText(c, "ROUND " + std::to_string(k), 194, 50, 40, st, 270);
    return c;
}

}  // namespace

// Writes 93 files. The folder has to exist beforehand, which main sees to, and main turns a false
// result into exit code 1.
bool MakePictures(const std::string& dir) {
    Writer w{dir};
    // The only picture written without alpha; StarField sets every pixel opaque, and the later
    // glows and fills only add stars on top.
    w.Png("backbottom.png", StarField(), true);
    w.Png("ship_anim.png", ShipSheet());
    w.Png("bolt.png", Bolt());
    w.Png("shipicon.png", ShipIcon());
    for (int n = 0; n <= 20; n++) w.Png("ship" + std::to_string(n) + ".png", SaucerSheet(n));
    w.Png("boom.png", ExplosionSheet(0));
    w.Png("boom2.png", ExplosionSheet(1));
    for (int n = 0; n <= 40; n++) w.Png("num" + std::to_string(n) + ".png", NumberPicture(n));
    w.Png("div.png", SignPicture(Sign::Divide));
    w.Png("mult.png", SignPicture(Sign::Times));
    w.Png("minus.png", SignPicture(Sign::Minus));
    w.Png("plus.png", SignPicture(Sign::Plus));
    w.Png("equal.png", SignPicture(Sign::Equals));
    w.Png("font.png", FontPicture());
    w.Png("add.png", OperationButtons(Sign::Plus, "ADD", Rgb(0x3fe070)));
    w.Png("subtract.png", OperationButtons(Sign::Minus, "SUBTRACT", Rgb(0x3f9cff)));
    w.Png("multiply.png", OperationButtons(Sign::Times, "MULTIPLY", Rgb(0xff9a2a)));
    w.Png("divide.png", OperationButtons(Sign::Divide, "DIVIDE", Rgb(0xc86aff)));
    w.Png("restart.png", LabelButtons("RESTART", Rgb(0x3fe070), true));
    w.Png("exit.png", LabelButtons("EXIT", Rgb(0xff4a4a), false));
    w.Png("mm.png", TitleSheet());
    w.Png("intro.png", IntroPicture());
    w.Png("demo.png", MenuPicture());
    for (int k = 1; k <= 10; k++) w.Png("round" + std::to_string(k) + ".png", RoundBanner(k));
    std::printf("korvo-assetgen: %d pictures in %s\n", w.count, dir.c_str());
    return w.ok;
}

}  // namespace korvo::assetgen
