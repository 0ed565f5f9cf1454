// Patch tessellation: a patch face's grid of quadratic Bezier control points becomes a grid of
// level vertices by midpoint subdivision (levels chosen by how far each curve bends, lowered until
// the grid fits 16-bit indices and the level's patches stay within their budget), with a
// triangle list over the grid.
#include <algorithm>
#include <cmath>

#include "level/level_internal.h"

namespace korvo::level {
namespace {

// Turns one patch face into a mesh and appends it to the level. TessellatePatch picks a level for
// each direction with PatchCurveLevel, spreads the control points over a larger grid, and has
// SubdividePatchLine fill the gaps in place, down the control columns first and then along the
// rows. Subdivision works on whole LevelVertex values, so normals and both texture coordinate sets
// bend with the position. The running total in patchVertices carries the budget from one patch to
// the next, so the order of calls affects how fine later patches become.
struct Vec3 {
    float x, y, z;
};
Vec3 Mid(const Vec3& a, const Vec3& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }

bool SamePoint(const float a[3], const float b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The curve's midpoint construction on one pair of floats of three vertices.
template <typename Get>
void MidpointPair(LevelVertex& s, LevelVertex& q, LevelVertex& e, LevelVertex* q1, LevelVertex* q3, Get get) {
    float* ps = get(s);
    float* pq = get(q);
    float* pe = get(e);
    for (int i = 0; i < 2; ++i) {
        // Both averages are taken before the middle value is overwritten. With 0, 8, 4 they are 4
        // and 6, and the middle becomes 5. The 4 and 6 are control values of the two half curves,
        // not yet points on the curve.
        float ab = (ps[i] + pq[i]) / 2, bc = (pq[i] + pe[i]) / 2;
        pq[i] = (ab + bc) / 2;
        if (q1) get(*q1)[i] = ab;
        if (q3) get(*q3)[i] = bc;
    }
}

void MidpointTriple(LevelVertex& s, LevelVertex& q, LevelVertex& e, LevelVertex* q1, LevelVertex* q3,
                    float LevelVertex::*x, float LevelVertex::*y, float LevelVertex::*z) {
    Vec3 S{s.*x, s.*y, s.*z}, Q{q.*x, q.*y, q.*z}, E{e.*x, e.*y, e.*z};
    Vec3 ab = Mid(S, Q), bc = Mid(Q, E), m = Mid(ab, bc);
    q.*x = m.x;
    q.*y = m.y;
    q.*z = m.z;
    if (q1) {
        q1->*x = ab.x;
        q1->*y = ab.y;
        q1->*z = ab.z;
    }
    if (q3) {
        q3->*x = bc.x;
        q3->*y = bc.y;
        q3->*z = bc.z;
    }
}

LevelVertex ControlVertex(const IbspVertex& v) {
    LevelVertex o{};
    Point3 p = FileToWorld(v.position[0], v.position[1], v.position[2]);
    o.x = p.x;
    o.y = p.y;
    o.z = p.z;
    o.nx = v.normal[0];
    o.ny = v.normal[2];
    o.nz = v.normal[1];
    // Alpha goes in the top byte, then the first three bytes in order: bytes 1, 2, 3, 4 pack to
    // 0x04010203.
    o.colour =
        uint32_t(v.colour[3]) << 24 | uint32_t(v.colour[0]) << 16 | uint32_t(v.colour[1]) << 8 | v.colour[2];
    o.s = v.texture[0];
    o.t = v.texture[1];
    o.ls = v.lightmap[0];
    o.lt = v.lightmap[1];
    return o;
}

// Vertices along one side: each pair of control spans becomes 2^(level + 1) steps, plus one
// closing vertex. Level 1 with 5 controls gives 4 x 2 + 1 = 9. The 64-bit result lets the caller
// multiply two sides before checking the limit.
int64_t GridSide(int level, int controls) { return (int64_t(1) << (level + 1)) * ((controls - 1) / 2) + 1; }

}  // namespace

int PatchCurveLevel(const float a[3], const float b[3], const float c[3]) {
    Vec3 A{a[0], a[1], a[2]}, B{b[0], b[1], b[2]}, C{c[0], c[1], c[2]};
    for (int i = 0; i < 199; ++i) {
        Vec3 m = Mid(Mid(A, B), Mid(B, C));
        float dx = m.x - B.x, dy = m.y - B.y, dz = m.z - B.z;
        // Squared distance against 200 squared, which saves a root. A NaN coordinate fails this
        // comparison each time, so the fixed loop count is what ends the search.
        if (dx * dx + dy * dy + dz * dz < 40000.0f) return i;
        C = m;
        B = A;
    }
    return 199;
}

// Works from coarse to fine on a line whose control vertices sit `step` apart. Each pass puts the
// middle vertices on the curve and leaves the quarter points as control points for the next pass,
// which uses half the step. At step 1 there is no room for quarter points, so both pointers are
// null.
void SubdividePatchLine(LevelVertex* first, int step, int count, int stride) {
    auto at = [&](int k) -> LevelVertex& { return first[ptrdiff_t(k) * stride]; };
    while (step > 0) {
        const int half = step / 2;
        // Neighbouring curves share an end vertex: with count 9 and step 2, s takes 0 and 4, then
        // 0, 2, 4 and 6 at step 1.
        for (int s = 0; s < count - 1 && s + 2 * step <= count - 1; s += 2 * step) {
            LevelVertex& S = at(s);
            LevelVertex& Q = at(s + step);
            LevelVertex& E = at(s + 2 * step);
            LevelVertex* q1 = half > 0 ? &at(s + half) : nullptr;
            LevelVertex* q3 = half > 0 ? &at(s + 3 * half) : nullptr;
            MidpointTriple(S, Q, E, q1, q3, &LevelVertex::x, &LevelVertex::y, &LevelVertex::z);
            // Normals take the same construction, so each lies between its control points'.
            MidpointTriple(S, Q, E, q1, q3, &LevelVertex::nx, &LevelVertex::ny, &LevelVertex::nz);
            MidpointPair(S, Q, E, q1, q3, [](LevelVertex& v) { return &v.s; });
            MidpointPair(S, Q, E, q1, q3, [](LevelVertex& v) { return &v.ls; });
            // Averaged byte by byte so that no channel carries into the next. Quarter points get
            // their colour in the following pass, when they are the middle vertex.
            uint32_t colour = 0;
            for (int shift = 0; shift < 32; shift += 8)
                colour |= ((((S.colour >> shift) & 0xFF) + ((E.colour >> shift) & 0xFF)) / 2) << shift;
            Q.colour = colour;
        }
        step = half;
    }
}

size_t PatchVertexBudget(const LevelData& level) {
    return size_t(MaxPatchVertices) + level.fileFaces.size() * sizeof(IbspFace) +
           level.fileVertices.size() * sizeof(IbspVertex);
}

// Returns the new mesh's index in level->patches, or -1 with no mesh added. The control grid needs
// odd sides of at least 3, since curves are read three points at a time with shared ends.
int TessellatePatch(LevelData* level, int faceIndex) {
    const IbspFace& f = level->fileFaces[size_t(faceIndex)];
    const int w = f.patchSize[0], h = f.patchSize[1];
    const IbspVertex* cp = level->fileVertices.data() + f.firstVertex;
    auto P = [&](int r, int c) { return cp[size_t(r) * size_t(w) + size_t(c)].position; };

    // The first curve whose end points differ sets the level for the whole direction; closed or
    // collapsed ones are passed over.
    int lu = -1;
    for (int r = 0; r < h && lu < 0; ++r)
        for (int c = 0; c < w - 1; c += 2)
            if (!SamePoint(P(r, c), P(r, c + 2))) {
                lu = PatchCurveLevel(P(r, c), P(r, c + 1), P(r, c + 2));
                break;
            }
    if (lu < 0) return -1;
    int lv = -1;
    for (int c = 0; c < w && lv < 0; ++c)
        for (int r = 0; r < h - 1; r += 2)
            if (!SamePoint(P(r, c), P(r + 2, c))) {
                lv = PatchCurveLevel(P(r, c), P(r + 1, c), P(r + 2, c));
                break;
            }
    if (lv < 0) return -1;
    // 2^(L+1) stays in range, the grid fits 16-bit indices and what is left of the level's budget:
    // the larger level gives way first.
    if (level->patches.empty()) level->patchVertices = 0;  // a level's first patch
    const size_t budget = PatchVertexBudget(*level);
    // The inner min keeps the unsigned subtraction from wrapping once the budget is spent; the
    // room is then 0 and the patch is refused below.
    const int64_t room =
        int64_t(std::min(size_t(MaxPatchVertices), budget - std::min(budget, level->patchVertices)));
    lu = std::min(lu, 15);
    lv = std::min(lv, 15);
    // For a 3 x 3 patch at levels 3 and 2, the grid is 17 x 9 = 153; with room for 100, lu drops
    // to 2 and 9 x 9 = 81 fits.
    while (GridSide(lu, w) * GridSide(lv, h) > room && (lu > 0 || lv > 0)) {
        if (lu >= lv && lu > 0)
            --lu;
        else
            --lv;
    }
    const int64_t W64 = GridSide(lu, w), H64 = GridSide(lv, h);
    if (W64 * H64 > room) return -1;
    const int W = int(W64), H = int(H64);
    // Grid distance between neighbouring control points, 2^level for odd sides, as the halving in
    // SubdividePatchLine requires.
    const int stepU = (W - 1) / (w - 1), stepV = (H - 1) / (h - 1);

    PatchMesh mesh;
    mesh.vertices.assign(size_t(W) * size_t(H), LevelVertex{});
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            mesh.vertices[size_t(r * stepV) * size_t(W) + size_t(c * stepU)] =
                ControlVertex(cp[size_t(r * w + c)]);
    // Columns holding control points come first, as the others are still zero. Afterwards each row
    // has its control vertices in place and can be filled.
    for (int x = 0; x < W; x += stepU) SubdividePatchLine(&mesh.vertices[size_t(x)], stepV, H, W);
    for (int y = 0; y < H; ++y) SubdividePatchLine(&mesh.vertices[size_t(y) * size_t(W)], stepU, W, 1);

    // Unit normals; one that vanished takes the control points' common direction.
    float ax = 0, ay = 0, az = 0;
    // The second and third components swap as in ControlVertex, to match the mesh normals.
    for (int i = 0; i < w * h; ++i) {
        ax += cp[i].normal[0];
        ay += cp[i].normal[2];
        az += cp[i].normal[1];
    }
    float alen = std::sqrt(ax * ax + ay * ay + az * az);
    for (LevelVertex& v : mesh.vertices) {
        float len = std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz);
        if (len > 1e-6f && std::isfinite(len)) {
            v.nx /= len;
            v.ny /= len;
            v.nz /= len;
        } else if (alen > 1e-6f && std::isfinite(alen)) {
            v.nx = ax / alen;
            v.ny = ay / alen;
            v.nz = az / alen;
        } else {
            v.nx = 0;
            v.ny = 1;
            v.nz = 0;
        }
    }

    mesh.indices.reserve(size_t(6) * size_t(W - 1) * size_t(H - 1));
    for (int y = 0; y < H - 1; ++y)
        for (int x = 0; x < W - 1; ++x) {
            // The room check keeps these within 16 bits. With W = 9 the first cell has a = 0 and b
            // = 9, giving triangles 0, 9, 1 and 1, 9, 10.
            uint16_t a = uint16_t(y * W + x), b = uint16_t((y + 1) * W + x);
            mesh.indices.insert(mesh.indices.end(),
                                {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
        }
    // Counted before the move, which may leave mesh.vertices empty.
    level->patchVertices += mesh.vertices.size();
    level->patches.push_back(std::move(mesh));
    return int(level->patches.size()) - 1;
}

}  // namespace korvo::level
