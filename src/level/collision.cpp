// Level collision: a sphere or an axis-aligned ellipsoid swept from one point to another through
// the level's solid polygons, meshes and patches, and the faces of the brush models that stand,
// with collide-and-slide. The faces within the move's reach are gathered through the tree's boxes
// and the brush models' boxes; each step finds the first point where the moving sphere touches their
// triangles (the inside of a triangle, one of its edges or one of its corners, each solved
// exactly), stops 0.001 short of it and slides the rest of the move along the plane tangent to
// the sphere there. Polygons are one-sided: a sphere whose centre comes through a flat polygon's
// back inside it passes that polygon wholly for the rest of the sweep; a bent one (terrain) is
// judged triangle by triangle, as a mesh is. An ellipsoid is swept as a unit sphere in space
// divided by its radii.
#include <algorithm>
#include <cmath>

#include "level/level_internal.h"
#include "platform/math/math3d.h"

namespace korvo::level {
namespace {

using math::Vec3;

struct SweepPacket {
    Vec3 position, velocity, direction;
    float length = 0;
    bool found = false;
    float nearest = -1.0f;
    Vec3 contact;
};

Vec3 Mul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Vec3 Div(Vec3 a, Vec3 b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A world-space box that faces' boxes are tested against.
struct Box {
    Vec3 lo, hi;
    bool Misses(const FaceBox& b) const {
        return b.hi[0] < lo.x || b.lo[0] > hi.x || b.hi[1] < lo.y || b.lo[1] > hi.y || b.hi[2] < lo.z ||
               b.lo[2] > hi.z;
    }
    bool Misses(Vec3 bLo, Vec3 bHi) const {
        return bHi.x < lo.x || bLo.x > hi.x || bHi.y < lo.y || bLo.y > hi.y || bHi.z < lo.z || bLo.z > hi.z;
    }
};

// Where a step's centre came through a polygon's back inside it: the face, the plane of the
// triangle it came through (a corner, the normal towards the front, of any length, and the share
// of a radius by which a centre may lie behind it and still count as in front), and the distance
// along the move at which it comes through.
struct Crossing {
    int32_t face;
    Vec3 corner, g;
    float limit, distance;
};

// One sweep's state: its faces, depth and result flag, and the polygons whose back the sphere has
// come through inside them, which it passes wholly for the rest of the sweep.
struct Sweep {
    const LevelData& l;
    Vec3 radii;
    bool sphere;
    int maxDepth;
    int depth = 0;
    int flag = 0;
    const std::vector<int32_t>& candidates;
    std::vector<int32_t> passed;
    std::vector<Crossing> crossing;  // this step's

    bool Passed(int32_t face) const { return std::find(passed.begin(), passed.end(), face) != passed.end(); }

    // The world box of the cube of half-size `reach` about p, both in the sweep's space.
    Box ToWorld(Vec3 p, float reach) const {
        const Vec3 r{reach, reach, reach};
        if (sphere) return {p - r, p + r};
        return {Mul(p - r, radii), Mul(p + r, radii)};
    }
};
Vec3 At(const LevelVertex& v) { return {v.x, v.y, v.z}; }

float RayPlaneDistance(Vec3 n, Vec3 q, Vec3 v, Vec3 o) {
    const float den = math::Dot(n, v);
    if (den > -0.001f && den < 0.001f) return -1.0f;
    return -(math::Dot(n, o) - math::Dot(n, q)) / den;
}

// Below this share of its length a move counts as running along a surface it touches, not into
// it: rounding leaves a sphere that slides along a face a hair inside it.
constexpr float Grazing = 1e-4f;
// A sphere whose centre comes no nearer than this share of its radius to an edge or corner it
// overlaps only touches it (as rounding leaves it); a nearer one is inside.
constexpr float Touching = 0.99f;
// A centre no farther than this share of the radius behind a one-sided triangle's plane counts
// as in front of it: rounding leaves a sphere that slides in that plane a hair to either side.
constexpr float Behind = 1e-4f;

// Whether the point of a plane lies inside the triangle: on the inner side of each edge, seen
// along the triangle's normal g (of any length).
bool InsideTriangle(Vec3 q, const Vec3 c[3], Vec3 g) {
    for (int i = 0; i < 3; ++i)
        if (math::Dot(math::Cross(c[(i + 1) % 3] - c[i], q - c[i]), g) < 0) return false;
    return true;
}

// The same with the triangle grown by `margin` beyond each edge (|g| given as gLength): a point on
// an edge that two triangles share lies inside one of them, however its rounding falls.
bool InsideTriangle(Vec3 q, const Vec3 c[3], Vec3 g, float gLength, float margin) {
    for (int i = 0; i < 3; ++i) {
        const Vec3 e = c[(i + 1) % 3] - c[i];
        if (math::Dot(math::Cross(e, q - c[i]), g) < -margin * gLength * math::Length(e)) return false;
    }
    return true;
}

// An edge or corner that a sphere of radius r overlaps (at offset w from it, the centre less the
// point) holds it at once when the overlap is no more than rounding leaves (every step ends short
// of what it touches) and the move v heads into it. A deeper overlap comes from elsewhere (through
// the back of a face, or an entity placed there): such a point lets the sphere go, which it could
// not otherwise leave where several of them surround it.
bool HeldBy(Vec3 w, Vec3 v, float r) {
    const float ww = math::Dot(w, w);
    return ww >= Touching * Touching * r * r && -math::Dot(w, v) > Grazing * std::sqrt(ww) * math::Length(v);
}

// The first time, from 0 to `before`, at which the point q + u t of the plane of the triangle c
// (normal g, of any length) comes inside it: on the inner side of every edge. False when it does
// not (it starts outside).
bool ComesInside(Vec3 q, Vec3 u, const Vec3 c[3], Vec3 g, float before, float* at) {
    float enter = 0, leave = before;
    for (int i = 0; i < 3; ++i) {
        // The point's side of the edge, e0 + e1 t.
        const Vec3 e = math::Cross(g, c[(i + 1) % 3] - c[i]);
        const float e0 = math::Dot(e, q - c[i]), e1 = math::Dot(e, u);
        if (e0 < 0) {
            if (!(e1 > 0)) return false;
            enter = std::max(enter, -e0 / e1);
        } else if (e1 < 0) {
            leave = std::min(leave, -e0 / e1);
        }
    }
    *at = enter;
    return enter > 0 && enter <= leave;
}

// The first time at which qa t^2 + qb t + c, a squared distance less r^2 that is positive at t = 0
// (c > 0), falls to 0, when that lies before `before`; it falls only while the distance shrinks
// (qb < 0).
bool FirstRoot(float qa, float qb, float c, float before, float* root) {
    const float disc = qb * qb - 4 * qa * c;
    if (!(qa > 0) || qb >= 0 || disc < 0) return false;
    *root = (-qb - std::sqrt(disc)) / (2 * qa);
    return *root >= 0 && *root < before;
}

// The earliest time t (0 to 1 of the move v, below the t given) at which a sphere of radius r at
// p touches the segment from a to b (its inside; the corners are tested apart), or at once (0)
// when it overlaps it already and moves towards it (`anyOverlap`: whenever it overlaps it). False
// when it does not within the move.
bool SweepEdge(Vec3 p, Vec3 v, float r, Vec3 a, Vec3 b, bool anyOverlap, float* t, Vec3* at) {
    const Vec3 e = b - a;
    const float len = math::Length(e);
    if (!(len > 0)) return false;
    const Vec3 u = e * (1.0f / len);
    // Across the edge: the centre's offset from the edge's line and its move, each without its
    // part along the line (taken out as vectors, which keeps the rounding small).
    const Vec3 w = p - a;
    const float wu = math::Dot(w, u), vu = math::Dot(v, u);
    const Vec3 wp = w - u * wu, vp = v - u * vu;
    const float c = math::Dot(wp, wp) - r * r;
    if (c <= 0) {
        if (wu < 0 || wu > len || !(anyOverlap || HeldBy(wp, v, r))) return false;
        *t = 0;
        *at = a + u * wu;
        return true;
    }
    float root;
    if (!FirstRoot(math::Dot(vp, vp), 2 * math::Dot(wp, vp), c, *t, &root)) return false;
    const float foot = wu + vu * root;
    if (foot < 0 || foot > len) return false;
    *t = root;
    *at = a + u * foot;
    return true;
}

// The same for a corner point x.
bool SweepCorner(Vec3 p, Vec3 v, float r, Vec3 x, bool anyOverlap, float* t, Vec3* at) {
    const Vec3 w = p - x;
    const float c = math::Dot(w, w) - r * r;
    if (c <= 0) {
        if (!(anyOverlap || HeldBy(w, v, r))) return false;
        *t = 0;
        *at = x;
        return true;
    }
    float root;
    if (!FirstRoot(math::Dot(v, v), 2 * math::Dot(w, v), c, *t, &root)) return false;
    *t = root;
    *at = x;
    return true;
}

// The triangle (world corners; `front` a vector towards the side its face is seen from, or zero
// for the side its corners' order gives) against the packet's move: the first point where the
// moving sphere touches its inside, one of its edges or one of its corners, as the distance along
// the move and the point touched. The sphere meets the triangle from its front, or from either
// side when `twoSided` (a patch: a curved surface of its own, whose back is no solid's inside). A
// sphere that already overlaps the triangle touches it at once when it moves further into it, and
// one that cuts its plane beside it where its centre comes over it, moving in.
//
// With `through` given (the triangle is one of a polygon's), a centre that comes through the
// triangle's back inside it records nothing: `through` gets the triangle's plane and the result is
// true (the sphere passes the whole polygon).
bool CheckTriangle(const Sweep& s, SweepPacket& k, Vec3 c0, Vec3 c1, Vec3 c2, Vec3 front, bool twoSided,
                   Crossing* through = nullptr) {
    float r;
    Vec3 c[3] = {c0, c1, c2};
    if (s.sphere) {
        r = s.radii.x;
    } else {
        // In space divided by the radii the ellipsoid is a unit sphere; a normal there is the
        // world normal multiplied by the radii.
        r = 1.0f;
        for (Vec3& v : c) v = Div(v, s.radii);
        front = Mul(front, s.radii);
    }
    // The plane: the triangle's own (vertex normals may be smoothed), facing the front.
    Vec3 g = math::Cross(c[1] - c[0], c[2] - c[0]);
    const float gg = math::Dot(g, g);
    if (!(gg > 1e-24f)) return false;
    if (math::Dot(g, front) < 0) g = -g;
    const Vec3& p = k.position;
    // Distances from the plane below are these times |g|.
    const float side = math::Dot(g, p - c[0]);
    const float limit = Behind * r;
    // A centre behind a one-sided triangle's plane meets the triangle only after it has crossed to
    // the front beside it (then at an edge or a corner): a move that ends behind the plane meets
    // nothing of it.
    const bool behind = !twoSided && side < 0 && side * side > limit * limit * gg;
    if (behind) {
        const float gv = math::Dot(g, k.velocity);
        const float ends = side + gv;
        if (ends < 0 && ends * ends > limit * limit * gg) return false;
        if (through) {
            // The front begins `limit` behind the plane: the centre reaches it at share `at` of the
            // move (gv > 0 here), through the back when inside the triangle. A point on an edge
            // that two triangles share lies inside one of them, however its rounding falls.
            const float gLength = std::sqrt(gg);
            const float at = (-limit * gLength - side) / gv;
            if (InsideTriangle(p + k.velocity * at, c, g, gLength, limit)) {
                *through = {0, c[0], g, limit, at * k.length};
                return true;
            }
        }
    }
    // Farther from the plane than the radius and the move together.
    const float far = r + k.length;
    if (side * side > far * far * gg) return false;
    const float scale = 1.0f / std::sqrt(gg);
    // n: the plane's normal on the centre's side, s0 the centre's distance from it (in front of a
    // one-sided triangle by less than rounding leaves, it may lie a hair behind).
    Vec3 n = g * scale;
    float s0 = side * scale;
    if (s0 < 0 && (twoSided || behind)) {
        n = -n;
        s0 = -s0;
    }
    const float nv = math::Dot(n, k.velocity);
    // The sphere stays farther than r from the plane through the whole move.
    if (s0 > r && s0 + nv > r) return false;
    float t = 2;
    Vec3 contact;
    bool beside = false;
    if (s0 >= r) {
        // Not touching the plane yet: where the sphere reaches it, when that lies inside. Moving
        // along or away from it, the sphere meets neither the inside nor the edges in it.
        if (!(nv < 0)) return false;
        const float reach = (s0 - r) / -nv;
        const Vec3 q = p + k.velocity * reach - n * r;
        if (InsideTriangle(q, c, g)) {
            // From behind the sphere meets the triangle's back first: it passes.
            if (behind) return false;
            t = reach;
            contact = q;
        }
    } else {
        // Cutting the plane: over the inside, a contact at once when the sphere moves in further,
        // none when it runs along or away (nothing of the triangle comes nearer than its inside).
        // Beside the inside (overlapping an edge, come round it from behind), moving in: a contact
        // where the centre's foot on the plane comes over the inside, unless the centre has gone
        // through the plane beside it by then; an edge or corner met first holds it before.
        const Vec3 q = p - n * s0;
        const bool movingIn = -nv > Grazing * k.length;
        if (InsideTriangle(q, c, g)) {
            if (behind || !movingIn) return false;
            t = 0;
            contact = q;
        } else if (!behind && movingIn) {
            const Vec3 along = k.velocity - n * nv;
            float enter;
            if (ComesInside(q, along, c, g, std::min(1.0f, (s0 + limit) / -nv), &enter)) {
                beside = true;
                t = enter;
                contact = q + along * enter;
            }
        }
    }
    if (t > 1 || beside) {
        // Past the inside: the first of the edges and corners the move meets. From behind, the
        // first one met is where the sphere comes to the triangle, whatever holds an overlap.
        for (int i = 0; i < 3; ++i) {
            SweepEdge(p, k.velocity, r, c[i], c[(i + 1) % 3], behind, &t, &contact);
            SweepCorner(p, k.velocity, r, c[i], behind, &t, &contact);
        }
        if (t > 1) return false;
        // Met from behind (the centre not yet across the plane), the sphere passes: it overlaps
        // the triangle when it crosses, as it does coming through a face's back.
        if (behind && s0 + nv * t > limit) return false;
    }
    const float d = t * k.length;
    if (k.found && k.nearest <= d) return false;
    k.nearest = d;
    k.contact = contact;
    k.found = true;
    return false;
}

// Calls fn(a, b, c, front) for each triangle of a polygon or mesh face with its world corners and
// a vector towards its front (zero: the side its corners' order gives): the triangles of its mesh
// indices (meshes, terrain and map models, and polygons that have them), facing the side their
// corners' order gives, or the fan of a polygon's vertices, facing its first vertex's normal.
template <class Fn>
void ForEachTriangle(const LevelData& l, const FaceDrawRecord& face, Fn fn) {
    Vec3 normal{0, 0, 0};
    if (!UsesMeshIndices(face) && face.type == FacePolygon && face.vertexCount >= 3) {
        const LevelVertex& first = l.vertices[size_t(face.firstVertex)];
        normal = {first.nx, first.ny, first.nz};
    }
    ForEachFaceTriangle(l, face, [&](const LevelVertex& a, const LevelVertex& b, const LevelVertex& c) {
        fn(At(a), At(b), At(c), normal);
    });
}

Vec3 CollideWithLevel(Sweep& s, Vec3 position, Vec3 velocity) {
    if (++s.depth > s.maxDepth) return position;
    SweepPacket k;
    k.position = position;
    k.velocity = velocity;
    k.length = math::Length(velocity);
    if (!(k.length >= 0.003f)) return position;
    k.direction = velocity * (1.0f / k.length);
    const LevelData& l = s.l;
    // A contact lies within length + radius of the position: faces whose box stays farther away
    // on some axis cannot give one (boxes in the sweep's space, a little grown for rounding).
    const float reach = k.length + (s.sphere ? s.radii.x : 1.0f) + 0.01f;
    const Box near = s.ToWorld(position, reach);
    s.crossing.clear();
    for (int32_t f : s.candidates) {
        const FaceDrawRecord& face = l.faces[size_t(f)];
        if (size_t(f) < l.faceBoxes.size() && near.Misses(l.faceBoxes[size_t(f)])) continue;
        if (face.type == FacePolygon || face.type == FaceMesh) {
            // A flat polygon whose back the centre comes through inside it is passed wholly: its
            // own inner edges, where its triangles meet, are no edges to hold the sphere, nor is
            // any part of it the sphere overlaps once in front. What its triangles record is
            // undone; once the step ends beyond it, it is passed for the rest of the sweep. A
            // polygon whose triangles meet the sphere from the front before its centre comes
            // through the back of one (a sliver whose corners lie a hair off the others' plane,
            // its own plane across theirs) holds it there. A bent polygon's triangles face several
            // ways: a step that meets one of them from the front may come through another's back
            // beyond it, so each is judged on its own, as a mesh's are.
            const bool polygon =
                face.type == FacePolygon && !(size_t(f) < l.faceBent.size() && l.faceBent[size_t(f)]);
            if (polygon && !s.passed.empty() && s.Passed(f)) continue;
            SweepPacket own = k;
            own.found = false;
            Crossing crossing{};
            bool through = false;
            ForEachTriangle(l, face, [&](Vec3 a, Vec3 b, Vec3 c, Vec3 front) {
                Crossing at{};
                if (CheckTriangle(s, own, a, b, c, front, false, polygon ? &at : nullptr) &&
                    !(through && crossing.distance <= at.distance)) {
                    crossing = at;
                    through = true;
                }
            });
            if (through && !(own.found && own.nearest < crossing.distance)) {
                crossing.face = f;
                s.crossing.push_back(crossing);
            } else if (own.found && !(k.found && k.nearest <= own.nearest)) {
                k.found = true;
                k.nearest = own.nearest;
                k.contact = own.contact;
            }
        } else if (face.type == FacePatch && face.patch >= 0 && size_t(face.patch) < l.patches.size()) {
            const PatchMesh& p = l.patches[size_t(face.patch)];
            for (size_t i = 0; i + 2 < p.indices.size(); i += 3) {
                const size_t block = i / 3 / PatchBlockTriangles;
                if (i / 3 % PatchBlockTriangles == 0 && block < p.blocks.size() &&
                    near.Misses(p.blocks[block])) {
                    i += 3 * (PatchBlockTriangles - 1);
                    continue;
                }
                const Vec3 a = At(p.vertices[p.indices[i]]), b = At(p.vertices[p.indices[i + 1]]),
                           c = At(p.vertices[p.indices[i + 2]]);
                CheckTriangle(s, k, a, b, c, Vec3{0, 0, 0}, true);
            }
        }
    }
    if (!k.found) return position + k.direction * (k.length - 0.001f);
    const Vec3 newPosition = k.nearest >= 0.001f ? position + k.direction * (k.nearest - 0.001f) : position;
    // The polygons whose back the centre came through on the way to where this step ends.
    for (const Crossing& c : s.crossing) {
        const float side = math::Dot(c.g, newPosition - c.corner);
        if (side >= 0 || side * side <= c.limit * c.limit * math::Dot(c.g, c.g)) s.passed.push_back(c.face);
    }
    const Vec3 destination = position + velocity;
    const Vec3 away = newPosition - k.contact;
    s.flag = 1;
    // A contact at the centre itself gives no plane to slide along: the slide ends here.
    const float awayLength = math::Length(away);
    if (!(awayLength > 1e-6f)) return newPosition;
    const Vec3 slideNormal = away * (1.0f / awayLength);
    const float t = RayPlaneDistance(slideNormal, k.contact, slideNormal, destination);
    const Vec3 newDestination = destination + slideNormal * t;
    return CollideWithLevel(s, newPosition, newDestination - k.contact);
}

// The faces a sweep may touch: those within its reach `near` (a world box) of every leaf whose box
// meets it, and of the brush models that block; only faces the sweep meets (solid ones) are taken.
// Its slide may carry the sphere anywhere within that reach, far from the line it set out on:
// every step is held by what a sweep setting out on that step's own move would be held by.
void GatherLevelCandidates(const LevelData& l, const Box& near, std::vector<uint8_t>* flags,
                           std::vector<int32_t>* out) {
    // The flags the last gathering set are cleared; they are sized anew when the face count changes.
    if (flags->size() != l.faces.size())
        flags->assign(l.faces.size(), 0);
    else
        for (int32_t f : *out)
            if (size_t(f) < flags->size()) (*flags)[size_t(f)] = 0;
    out->clear();
    auto take = [&](int32_t f) {
        if ((*flags)[size_t(f)] || size_t(f) >= l.faceSolid.size() || !l.faceSolid[size_t(f)]) return;
        // Faces out of the sweep's reach can give no contact.
        if (size_t(f) < l.faceBoxes.size() && near.Misses(l.faceBoxes[size_t(f)])) return;
        (*flags)[size_t(f)] = 1;
        out->push_back(f);
    };
    if (l.nodes.empty()) return;
    // An explicit stack: a tree of any depth is walked without deep recursion.
    std::vector<int32_t> todo{0};
    size_t visited = 0;
    while (!todo.empty() && visited++ <= l.nodes.size() + l.leaves.size()) {
        const int32_t index = todo.back();
        todo.pop_back();
        const int32_t* mins;
        const int32_t* maxs;
        if (index >= 0) {
            mins = l.nodes[size_t(index)].mins;
            maxs = l.nodes[size_t(index)].maxs;
        } else {
            const IbspLeaf& leaf = l.leaves[size_t(-(int64_t(index) + 1))];
            mins = leaf.mins;
            maxs = leaf.maxs;
        }
        const Point3 a = FileToWorld(mins), b = FileToWorld(maxs);
        if (near.Misses({std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
                        {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}))
            continue;
        if (index < 0) {
            const IbspLeaf& leaf = l.leaves[size_t(-(int64_t(index) + 1))];
            for (int32_t i = 0; i < leaf.leafFaceCount; ++i)
                take(l.leafFaces[size_t(leaf.firstLeafFace + i)]);
        } else {
            // Front child first: it is taken last from the stack, so push the back child first.
            todo.push_back(l.nodes[size_t(index)].back);
            todo.push_back(l.nodes[size_t(index)].front);
        }
    }
    for (const FaceRun& m : l.modelRuns) {
        if (near.Misses(m.box)) continue;
        for (int32_t f = m.firstFace; f < m.firstFace + m.faceCount; ++f) take(f);
    }
    // Candidates are handed on in face order, sorted once when all are gathered (the flags keep
    // each face once, so the order is the same whatever order the leaves were walked in).
    std::sort(out->begin(), out->end());
}

}  // namespace

int SweepLevel(const LevelData& l, const float startIn[3], const float endIn[3], const float radiiIn[3],
               float result[3], int maxDepth) {
    const Vec3 start{startIn[0], startIn[1], startIn[2]}, end{endIn[0], endIn[1], endIn[2]};
    const Vec3 radii{radiiIn[0], radiiIn[1], radiiIn[2]};
    auto give = [&](Vec3 p) {
        if (result) {
            result[0] = p.x;
            result[1] = p.y;
            result[2] = p.z;
        }
    };
    // Nothing to sweep with: the entity keeps the place it was given (or, when that is not a
    // number, the place it came from).
    if (!Finite(start) || !Finite(end) || !Finite(radii) || !(radii.x > 0) || !(radii.y > 0) ||
        !(radii.z > 0)) {
        give(Finite(end) || !Finite(start) ? end : start);
        return 0;
    }
    // The candidate flags and list stay between sweeps and grow with the level.
    static std::vector<uint8_t> flags;
    static std::vector<int32_t> candidates;
    const bool sphere = radii.x == radii.y && radii.y == radii.z;
    const Vec3 move = sphere ? end - start : Div(end, radii) - Div(start, radii);
    Sweep s{l, radii, sphere, maxDepth, 0, 0, candidates};
    if (math::Length(move) >= 0.003f) {
        // Every step stays within the first step's reach (its position and remaining move together
        // never exceed the move's length): faces farther than that, doubled for rounding, are left
        // out from the start.
        const Box near = s.ToWorld(sphere ? start : Div(start, radii),
                                   2 * math::Length(move) + (sphere ? radii.x : 1.0f) + 0.1f);
        GatherLevelCandidates(l, near, &flags, &candidates);
    } else {
        for (int32_t f : candidates)
            if (size_t(f) < flags.size()) flags[size_t(f)] = 0;
        candidates.clear();
    }
    Vec3 p =
        sphere ? CollideWithLevel(s, start, move) : Mul(CollideWithLevel(s, Div(start, radii), move), radii);
    // No coordinate that is not a number ever leaves the sweep.
    if (!Finite(p)) p = start;
    give(p);
    return s.flag;
}

}  // namespace korvo::level
