// DXT1-DXT5 blocks of the imaging service worked on directly: a block decoded to the working form,
// the level below a DXT picture made straight from its blocks, and the fast encoder of the levels
// that mip chains make (endpoints on the diagonal of the box the colours span that follows them,
// each pixel the code nearest along it; eight pixels at a time in vector lanes), whose cost is of
// the order of the pixels' own. Pictures converted to DXT on their own keep libsquish's fit
// (pixels.cpp).
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/imaging/imaging_internal.h"

namespace korvo::imaging::detail {

using namespace gfx;

namespace {

inline uint32_t Read16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }
// Little-endian, as the static assertion below makes sure the machine is.
inline void Write16(uint8_t* p, uint32_t v) {
    const uint16_t h = uint16_t(v);
    std::memcpy(p, &h, 2);
}
inline void Write32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline bool Premultiplied(uint32_t format) { return format == FmtDXT2 || format == FmtDXT4; }
inline bool ExplicitAlpha(uint32_t format) { return format == FmtDXT2 || format == FmtDXT3; }

// A 5:6:5 colour with each channel widened to 8 bits by repeating its top bits, as the device
// reads it.
inline void Expand565(uint32_t v, int c[3]) {
    const int r = int(v >> 11) & 31, g = int(v >> 5) & 63, b = int(v) & 31;
    c[0] = r << 3 | r >> 2;
    c[1] = g << 2 | g >> 4;
    c[2] = b << 3 | b >> 2;
}

// A colour with its channels in 16-bit lanes (blue, red, green and alpha from the low end), so
// that the colours of several pixels add up in one sum; and back to the working form.
inline uint64_t Lanes(int alpha, int r, int g, int b) {
    return uint64_t(b) | uint64_t(r) << 16 | uint64_t(g) << 32 | uint64_t(alpha) << 48;
}
inline uint32_t LanesArgb(uint64_t lanes) {
    return uint32_t(lanes & 0x00FF00FFu) | uint32_t(lanes >> 32 & 0x00FF00FFu) << 8;
}

// The colours of the four codes of a colour block in lanes: the endpoints and the two between
// them, or for a DXT1 block whose first endpoint is not above the second the midpoint and
// transparent black.
inline void ColourCodes(const uint8_t* colours, bool dxt1, uint64_t codes[4]) {
    const uint32_t v0 = Read16(colours), v1 = Read16(colours + 2);
    int a[3], b[3];
    Expand565(v0, a);
    Expand565(v1, b);
    codes[0] = Lanes(255, a[0], a[1], a[2]);
    codes[1] = Lanes(255, b[0], b[1], b[2]);
    if (dxt1 && v0 <= v1) {
        codes[2] = Lanes(255, (a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2);
        codes[3] = 0;
    } else {
        codes[2] = Lanes(255, (2 * a[0] + b[0]) / 3, (2 * a[1] + b[1]) / 3, (2 * a[2] + b[2]) / 3);
        codes[3] = Lanes(255, (a[0] + 2 * b[0]) / 3, (a[1] + 2 * b[1]) / 3, (a[2] + 2 * b[2]) / 3);
    }
}

// The alpha values of the codes of a DXT4/DXT5 alpha block: eight steps between the endpoints, or
// six with 0 and 255 when the first is not above the second.
inline void AlphaCodes(int a0, int a1, int codes[8]) {
    codes[0] = a0;
    codes[1] = a1;
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i) codes[1 + i] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i < 5; ++i) codes[1 + i] = ((5 - i) * a0 + i * a1) / 5;
        codes[6] = 0;
        codes[7] = 255;
    }
}

// The alpha of the sixteen pixels of a DXT2-DXT5 block: four bits each (DXT2, DXT3) or a code of
// the interpolated steps (DXT4, DXT5).
inline void PixelAlpha(const uint8_t* block, uint32_t format, int alpha[16]) {
    if (ExplicitAlpha(format)) {
        for (int i = 0; i < 16; ++i) {
            const int q = (block[i / 2] >> (4 * (i & 1))) & 0xF;
            alpha[i] = q | q << 4;
        }
        return;
    }
    int steps[8];
    AlphaCodes(block[0], block[1], steps);
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= uint64_t(block[2 + k]) << (8 * k);
    for (int i = 0; i < 16; ++i) alpha[i] = steps[bits >> (3 * i) & 7];
}

// 5:6:5 of an 8-bit colour, each channel rounded to nearest.
inline uint32_t Quantise565(const int c[3]) {
    return uint32_t((c[0] * 31 + 127) / 255) << 11 | uint32_t((c[1] * 63 + 127) / 255) << 5 |
           uint32_t((c[2] * 31 + 127) / 255);
}

// Sixteen-byte vectors of the compilers' vector extensions (SSE2 on x86-64, NEON on ARM): eight
// 16-bit lanes, four 32-bit ones. A block's sixteen pixels are two vectors of each channel.
using I16x8 = int16_t __attribute__((vector_size(16)));
using U16x8 = uint16_t __attribute__((vector_size(16)));
using I32x4 = int32_t __attribute__((vector_size(16)));
using U32x4 = uint32_t __attribute__((vector_size(16)));
static_assert(std::endian::native == std::endian::little, "lanes are picked out of pixels by position");

inline I16x8 Splat(int v) {
    const int16_t x = int16_t(v);
    return I16x8{x, x, x, x, x, x, x, x};
}
inline I16x8 Min(I16x8 a, I16x8 b) { return a < b ? a : b; }
inline I16x8 Max(I16x8 a, I16x8 b) { return a > b ? a : b; }
inline int LeastLane(I16x8 v) {
    v = Min(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
    v = Min(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 2, 3, 0, 1));
    return std::min(v[0], v[1]);
}
inline int GreatestLane(I16x8 v) {
    v = Max(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
    v = Max(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 2, 3, 0, 1));
    return std::max(v[0], v[1]);
}
// The sum of the sixteen lanes of two vectors, each lane widened to 32 bits (a lane doubled into
// a 32-bit lane and shifted down arithmetically is its value).
inline int SumLanes(I16x8 a, I16x8 b) {
    I32x4 s = (I32x4(__builtin_shufflevector(a, a, 0, 0, 1, 1, 2, 2, 3, 3)) >> 16) +
              (I32x4(__builtin_shufflevector(a, a, 4, 4, 5, 5, 6, 6, 7, 7)) >> 16) +
              (I32x4(__builtin_shufflevector(b, b, 0, 0, 1, 1, 2, 2, 3, 3)) >> 16) +
              (I32x4(__builtin_shufflevector(b, b, 4, 4, 5, 5, 6, 6, 7, 7)) >> 16);
    s += __builtin_shufflevector(s, s, 2, 3, 0, 1);
    return s[0] + s[1];
}
// The lanes' values of `v` (each below 4, or each 0 or 1) gathered into one number, lane i at
// bit `width` * i.
inline uint32_t GatherLanes(I16x8 v, int width) {
    const U16x8 scale =
        width == 2 ? U16x8{1, 4, 16, 64, 256, 1024, 4096, 16384} : U16x8{1, 2, 4, 8, 16, 32, 64, 128};
    U16x8 w = U16x8(v) * scale;
    w |= __builtin_shufflevector(w, w, 4, 5, 6, 7, 0, 1, 2, 3);
    w |= __builtin_shufflevector(w, w, 2, 3, 0, 1, 2, 3, 0, 1);
    return uint32_t(w[0] | w[1]);
}
// Channel `shift` (24 alpha, 16 red, 8 green, 0 blue) of pixels 8 * half to 8 * half + 7.
inline I16x8 Channel(const U32x4 p[4], int half, int shift) {
    const U32x4 a = (p[2 * half] >> shift) & 0xFF, b = (p[2 * half + 1] >> shift) & 0xFF;
    return __builtin_shufflevector(I16x8(a), I16x8(b), 0, 2, 4, 6, 8, 10, 12, 14);
}

// For each 8-bit value the two endpoint values of 5 (6) bits whose code a third of the way from
// the first to the second, (2 x first + second) / 3 as the device reads it, comes nearest to it.
struct SingleColourFit {
    uint8_t first[256], second[256];
};
SingleColourFit MakeSingleColourFit(int bits) {
    SingleColourFit fit{};
    const int top = (1 << bits) - 1;
    auto expand = [bits](int e) { return bits == 5 ? e << 3 | e >> 2 : e << 2 | e >> 4; };
    for (int v = 0; v < 256; ++v) {
        int best = 256;
        for (int e0 = 0; e0 <= top; ++e0) {
            // The second endpoint near the one that puts the code on the value.
            const int want = std::clamp(3 * v - 2 * expand(e0), 0, 255);
            const int guess = (want * top + 127) / 255;
            for (int e1 = std::max(0, guess - 1); e1 <= std::min(top, guess + 1); ++e1) {
                const int error = std::abs((2 * expand(e0) + expand(e1)) / 3 - v);
                if (error < best) best = error, fit.first[v] = uint8_t(e0), fit.second[v] = uint8_t(e1);
            }
        }
    }
    return fit;
}
const SingleColourFit& Fit5() {
    static const SingleColourFit fit = MakeSingleColourFit(5);
    return fit;
}
const SingleColourFit& Fit6() {
    static const SingleColourFit fit = MakeSingleColourFit(6);
    return fit;
}

// The colour block of sixteen pixels, `own` of them the picture's own; pixels in `clear` get the
// transparent code (DXT1 only, which then takes the three-colour form). Pixels outside the picture
// or transparent come with the colour of one that is not, so that every step below runs over all
// sixteen.
void EncodeColours(const uint32_t pixels[16], int clear, int own, uint8_t* block) {
    U32x4 p[4];
    std::memcpy(p, pixels, sizeof p);
    I16x8 ch[3][2];
    int lo[3], hi[3], span[3];
    for (int k = 0; k < 3; ++k) {
        ch[k][0] = Channel(p, 0, 16 - 8 * k), ch[k][1] = Channel(p, 1, 16 - 8 * k);
        lo[k] = LeastLane(Min(ch[k][0], ch[k][1]));
        hi[k] = GreatestLane(Max(ch[k][0], ch[k][1]));
        span[k] = hi[k] - lo[k];
    }
    // The box the colours span, and the diagonal of it that follows them: each channel against
    // the one that varies most, rising with it or falling (the sign of their covariance, from
    // the distances to the box's centre, halved so that their products fit 16 bits).
    const int ref = span[1] >= span[0] && span[1] >= span[2] ? 1 : span[0] >= span[2] ? 0 : 2;
    const I16x8 dy0 = (ch[ref][0] * 2 - Splat(lo[ref] + hi[ref])) >> 1,
                dy1 = (ch[ref][1] * 2 - Splat(lo[ref] + hi[ref])) >> 1;
    int e0[3], e1[3];
    for (int k = 0; k < 3; ++k) {
        bool rising = true;
        if (k != ref && span[k] > 0) {
            const I16x8 c = Splat(lo[k] + hi[k]);
            rising = SumLanes(((ch[k][0] * 2 - c) >> 1) * dy0, ((ch[k][1] * 2 - c) >> 1) * dy1) >= 0;
        }
        // Both ends moved a sixteenth of the span inwards: the codes then lie nearer most of the
        // colours than the box's corners would put them; a few colours keep the corners.
        const int inset = own >= 8 ? span[k] >> 4 : 0;
        e0[k] = rising ? hi[k] - inset : lo[k] + inset;
        e1[k] = rising ? lo[k] + inset : hi[k] - inset;
    }
    uint32_t q0 = Quantise565(e0), q1 = Quantise565(e1);
    const bool three = clear != 0;
    // Four codes need the first endpoint above the second, three (with transparency) not above.
    if (three ? q0 > q1 : q0 < q1) std::swap(q0, q1);
    uint32_t indices = 0;
    if (q0 != q1) {
        int a[3], c[3];
        Expand565(q0, a);
        Expand565(q1, c);
        // Each pixel takes the code nearest along the line between the endpoints: its position
        // on the line (from the box's centre, the direction scaled so that every position fits
        // 16 bits) against the midpoints between the codes, which lie at a third and two thirds
        // of the way (four codes) or half way (three).
        int centre[3], reach = 0;
        for (int k = 0; k < 3; ++k)
            centre[k] = (lo[k] + hi[k]) >> 1, reach += ((span[k] + 1) >> 1) * std::abs(a[k] - c[k]);
        // The direction times the power of two that takes the farthest position just below
        // 2^15 (divided towards zero where it must shrink).
        const int shift = 15 - int(std::bit_width(unsigned(reach)));
        int d[3];
        for (int k = 0; k < 3; ++k)
            d[k] = shift >= 0 ? (a[k] - c[k]) * (1 << shift) : (a[k] - c[k]) / (1 << -shift);
        auto along = [&](const int e[3]) {
            return (e[0] - centre[0]) * d[0] + (e[1] - centre[1]) * d[1] + (e[2] - centre[2]) * d[2];
        };
        const int from = along(c), length = along(a) - from;
        auto at = [&](int twelfths) {
            return int16_t(std::clamp(from + length * twelfths / 12, -32768, 32767));
        };
        const int16_t mid[3] = {three ? at(3) : at(2), three ? at(9) : at(6),
                                three ? int16_t(32767) : at(10)};
        for (int h = 0; h < 2; ++h) {
            const I16x8 t = (ch[0][h] - Splat(centre[0])) * Splat(d[0]) +
                            (ch[1][h] - Splat(centre[1])) * Splat(d[1]) +
                            (ch[2][h] - Splat(centre[2])) * Splat(d[2]);
            // How many midpoints each position passes (comparisons give -1 where true), and the
            // code of that step: 1 3 2 0 for four codes (the Gray code of the step after it), 1 2
            // 0 for three; transparent pixels 3.
            const I16x8 step = -((t > Splat(mid[0])) + (t > Splat(mid[1])) + (t > Splat(mid[2])));
            I16x8 code;
            if (three) {
                code = step == 2 ? I16x8{} : step + 1;
                const I16x8 bit = I16x8{1, 2, 4, 8, 16, 32, 64, 128} & Splat(clear >> (8 * h));
                code = bit != 0 ? I16x8{} + 3 : code;
            } else {
                const I16x8 next = (step + 1) & 3;
                code = next ^ (next >> 1);
            }
            indices |= GatherLanes(code, 2) << (16 * h);
        }
    } else if (three) {
        for (int i = 0; i < 16; ++i)
            if (clear >> i & 1) indices |= 3u << (2 * i);
    } else {
        // Colours that all fall to one 5:6:5 value: their mean by the code a third of the way
        // between two endpoints chosen for it, nearer than the 5:6:5 value comes.
        int mean[3], first[3], second[3];
        for (int k = 0; k < 3; ++k) {
            mean[k] = (SumLanes(ch[k][0], ch[k][1]) + 8) >> 4;
            const SingleColourFit& fit = k == 1 ? Fit6() : Fit5();
            first[k] = fit.first[mean[k]], second[k] = fit.second[mean[k]];
        }
        auto pack = [](const int e[3]) {
            return uint32_t(e[0]) << 11 | uint32_t(e[1]) << 5 | uint32_t(e[2]);
        };
        q0 = pack(first), q1 = pack(second);
        // (2 x first + second) / 3 is code 2 with the first endpoint above, code 3 with the
        // endpoints swapped; equal endpoints are the colour itself, code 0.
        if (q0 > q1)
            indices = 0xAAAAAAAAu;
        else if (q0 < q1)
            std::swap(q0, q1), indices = 0xFFFFFFFFu;
    }
    Write16(block, q0), Write16(block + 2, q1), Write32(block + 4, indices);
}

// The DXT4/DXT5 alpha block of the pixels in `mask`: the smallest and largest alpha as the
// endpoints of eight steps, each pixel the step nearest its own.
void EncodeInterpolatedAlpha(const uint32_t px[16], int mask, uint8_t* block) {
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i)
        if (mask >> i & 1) lo = std::min(lo, int(px[i] >> 24)), hi = std::max(hi, int(px[i] >> 24));
    if (lo > hi) lo = hi = 255;
    block[0] = uint8_t(hi);
    block[1] = uint8_t(lo);
    uint64_t indices = 0;
    if (hi > lo) {
        // Step p of 0..7 from lo to hi (rounded, in 16.16 fixed point) is code 1 (p = 0), 0
        // (p = 7) or 8 - p.
        const int scale = (7 << 16) / (hi - lo);
        for (int i = 0; i < 16; ++i) {
            const int a = (mask >> i & 1) ? int(px[i] >> 24) : lo;
            const int p = std::min(7, ((a - lo) * scale + 0x8000) >> 16);
            const uint64_t code = p == 0 ? 1 : p == 7 ? 0 : uint64_t(8 - p);
            indices |= code << (3 * i);
        }
    }
    for (int k = 0; k < 6; ++k) block[2 + k] = uint8_t(indices >> (8 * k));
}

// The DXT2/DXT3 alpha block: four bits a pixel, each the nearest of the sixteen steps.
void EncodeExplicitAlpha(const uint32_t px[16], uint8_t* block) {
    for (int i = 0; i < 16; i += 2) {
        const uint32_t a0 = ((px[i] >> 24) + 8) / 17, a1 = ((px[i + 1] >> 24) + 8) / 17;
        block[i / 2] = uint8_t(a0 | a1 << 4);
    }
}

}  // namespace

void DecodeDxtBlock(const uint8_t* block, uint32_t format, uint32_t out[16]) {
    const bool dxt1 = format == FmtDXT1;
    const uint8_t* colour = dxt1 ? block : block + 8;
    uint64_t lanes[4];
    ColourCodes(colour, dxt1, lanes);
    uint32_t codes[4];
    for (int i = 0; i < 4; ++i) codes[i] = LanesArgb(lanes[i]);
    const uint32_t indices = Read32(colour + 4);
    if (dxt1) {
        for (int i = 0; i < 16; ++i) out[i] = codes[indices >> (2 * i) & 3];
        return;
    }
    int alpha[16];
    PixelAlpha(block, format, alpha);
    for (int i = 0; i < 16; ++i) {
        uint32_t c = codes[indices >> (2 * i) & 3] & 0x00FFFFFFu;
        if (Premultiplied(format)) {
            // Colour divided by alpha again (none left where alpha is 0).
            const uint32_t al = uint32_t(alpha[i]);
            uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, bl = c & 0xFF;
            if (al == 0)
                r = g = bl = 0;
            else
                r = std::min(255u, (r * 255 + al / 2) / al), g = std::min(255u, (g * 255 + al / 2) / al),
                bl = std::min(255u, (bl * 255 + al / 2) / al);
            c = r << 16 | g << 8 | bl;
        }
        out[i] = uint32_t(alpha[i]) << 24 | c;
    }
}

void EncodeDxtBlockFast(const uint32_t pixels[16], int mask, uint32_t format, uint8_t* block) {
    const bool dxt1 = format == FmtDXT1;
    if (ExplicitAlpha(format))
        EncodeExplicitAlpha(pixels, block);
    else if (!dxt1)
        EncodeInterpolatedAlpha(pixels, mask, block);
    uint8_t* colours = dxt1 ? block : block + 8;
    // DXT1 keeps one bit of alpha: below half a pixel is transparent black.
    int clear = 0;
    if (dxt1) {
        U32x4 p[4];
        std::memcpy(p, pixels, sizeof p);
        clear =
            int(GatherLanes(-(Channel(p, 0, 24) < 128), 1) | GatherLanes(-(Channel(p, 1, 24) < 128), 1) << 8);
        clear &= mask;
    }
    const int fit = mask & ~clear;
    if (fit == 0) {
        // Nothing but transparent pixels: both endpoints black, every code transparent.
        Write16(colours, 0), Write16(colours + 2, 0), Write32(colours + 4, 0xFFFFFFFFu);
        return;
    }
    if (fit == 0xFFFF && !Premultiplied(format)) return EncodeColours(pixels, clear, 16, colours);
    // Colour premultiplied by alpha for DXT2 and DXT4; the pixels outside the picture and the
    // transparent ones with the colour of the first that is neither.
    uint32_t work[16];
    const int first = std::countr_zero(unsigned(fit));
    for (int i = 0; i < 16; ++i) {
        const uint32_t p = pixels[(fit >> i & 1) ? i : first];
        if (Premultiplied(format)) {
            const uint32_t a = p >> 24;
            const uint32_t r = (((p >> 16) & 0xFF) * a + 127) / 255, g = (((p >> 8) & 0xFF) * a + 127) / 255,
                           b = ((p & 0xFF) * a + 127) / 255;
            work[i] = r << 16 | g << 8 | b;
        } else {
            work[i] = p;
        }
    }
    EncodeColours(work, clear, std::popcount(unsigned(fit)), colours);
}

Argb HalveDxt(ConstSurfaceView top) {
    const int dw = top.width / 2, dh = top.height / 2;
    const bool dxt1 = top.format == FmtDXT1;
    const size_t blockBytes = dxt1 ? 8 : 16;
    Argb out(size_t(dw) * size_t(dh));  // every pixel written below
    for (int by = 0; 2 * by < dh; ++by) {
        const uint8_t* row = top.bits + by * top.pitch;
        for (int bx = 0; 2 * bx < dw; ++bx) {
            const uint8_t* block = row + size_t(bx) * blockBytes;
            // The block's four quadrants averaged (top left, top right, bottom left, bottom
            // right).
            uint32_t quadrant[4];
            if (!Premultiplied(top.format)) {
                // Straight from the codes in lanes: the four pixels of a quadrant in one sum; DXT3
                // and DXT5 alpha added in pixel by pixel.
                uint64_t lanes[4];
                ColourCodes(dxt1 ? block : block + 8, dxt1, lanes);
                int alpha[16] = {};
                if (!dxt1) {
                    for (uint64_t& l : lanes) l &= 0x0000FFFFFFFFFFFFull;
                    PixelAlpha(block, top.format, alpha);
                }
                const uint32_t ix = Read32(dxt1 ? block + 4 : block + 12);
                auto average = [&](int i) {
                    const int a = alpha[i] + alpha[i + 1] + alpha[i + 4] + alpha[i + 5];
                    const uint64_t sum = (lanes[ix >> (2 * i) & 3] + lanes[ix >> (2 * i + 2) & 3] +
                                          lanes[ix >> (2 * i + 8) & 3] + lanes[ix >> (2 * i + 10) & 3] +
                                          (uint64_t(a) << 48) + 0x0002000200020002ull) >>
                                             2 &
                                         0x00FF00FF00FF00FFull;
                    return LanesArgb(sum);
                };
                quadrant[0] = average(0), quadrant[1] = average(2);
                quadrant[2] = average(8), quadrant[3] = average(10);
            } else {
                uint32_t px[16];
                DecodeDxtBlock(block, top.format, px);
                for (int k = 0; k < 4; ++k) {
                    const uint32_t* p = px + (k >> 1) * 8 + (k & 1) * 2;
                    quadrant[k] = Average4(p[0], p[1], p[4], p[5]);
                }
            }
            uint32_t* o = out.data() + size_t(2 * by) * size_t(dw) + size_t(2 * bx);
            if (2 * bx + 1 < dw && 2 * by + 1 < dh) {
                o[0] = quadrant[0], o[1] = quadrant[1], o[dw] = quadrant[2], o[dw + 1] = quadrant[3];
                continue;
            }
            // A block at the right or bottom edge of a level of odd sides (in blocks).
            for (int qy = 0; qy < 2 && 2 * by + qy < dh; ++qy)
                for (int qx = 0; qx < 2 && 2 * bx + qx < dw; ++qx)
                    o[size_t(qy) * size_t(dw) + size_t(qx)] = quadrant[qy * 2 + qx];
        }
    }
    return out;
}

}  // namespace korvo::imaging::detail
