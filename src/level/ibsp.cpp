// The IBSP parser: the header and lumps copied out of the file image, every range and index
// checked against the file before use, then the draw-ready level built from them: lightmap
// textures, one FaceDrawRecord per face with its script or texture, patches, vertices in world
// space, 16-bit mesh indices and the faces grouped by texture key.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <map>
#include <type_traits>

#include "level/level_internal.h"
#include "platform/math/math3d.h"

namespace korvo::level {
namespace {

static_assert(std::endian::native == std::endian::little, "IBSP records are read in place");

bool Fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

// Reads the records of a lump one by one from bytes that need not be aligned for them, so that a
// vector is made straight from the lump rather than cleared first and copied over.
template <typename T>
struct LumpRecords {
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;
    const uint8_t* at = nullptr;
    T operator*() const {
        T v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    LumpRecords& operator++() {
        at += sizeof(T);
        return *this;
    }
    LumpRecords operator++(int) {
        LumpRecords was = *this;
        at += sizeof(T);
        return was;
    }
    bool operator==(const LumpRecords&) const = default;
};

template <typename T>
bool CopyLump(std::span<const uint8_t> image, const int32_t (*lumps)[2], int lump, std::vector<T>* out) {
    static_assert(std::is_trivially_copyable_v<T>);
    int64_t offset = lumps[lump][0], length = lumps[lump][1];
    if (offset < 0 || length < 0 || offset + length > int64_t(image.size())) return false;
    const size_t count = size_t(length) / sizeof(T);
    const uint8_t* first = image.data() + offset;
    out->assign(LumpRecords<T>{first}, LumpRecords<T>{first + count * sizeof(T)});
    return true;
}

// [first, first + count) inside [0, size).
bool InRange(int64_t first, int64_t count, size_t size) {
    return first >= 0 && count >= 0 && first + count <= int64_t(size);
}

// A face's mesh vertices lie in the lump and each names one of its own vertices (16 bits).
bool MeshVerticesFit(const LevelData& l, const IbspFace& f) {
    if (!InRange(f.firstMeshVertex, f.meshVertexCount, l.meshVertices.size())) return false;
    for (int32_t i = 0; i < f.meshVertexCount; ++i) {
        int32_t v = l.meshVertices[size_t(f.firstMeshVertex + i)];
        if (v < 0 || v >= f.vertexCount || v > 0xFFFF) return false;
    }
    return true;
}

std::string ShaderName(const IbspShader& s) { return std::string(s.name, strnlen(s.name, sizeof s.name)); }

// The tree from node 0: every child index inside its table, no node reached twice (so no cycle).
bool CheckTree(const LevelData& l) {
    if (l.nodes.empty()) return false;
    std::vector<uint8_t> seen(l.nodes.size(), 0);
    std::vector<int32_t> todo{0};
    while (!todo.empty()) {
        int32_t n = todo.back();
        todo.pop_back();
        if (seen[size_t(n)]) return false;
        seen[size_t(n)] = 1;
        for (int32_t child : {l.nodes[size_t(n)].front, l.nodes[size_t(n)].back}) {
            if (child >= 0) {
                if (size_t(child) >= l.nodes.size()) return false;
                todo.push_back(child);
            } else if (size_t(-(int64_t(child) + 1)) >= l.leaves.size()) {
                return false;
            }
        }
    }
    return true;
}

bool CheckFaces(const LevelData& l, std::string* why) {
    for (const IbspFace& f : l.fileFaces) {
        if (f.shader < 0 || size_t(f.shader) >= l.shaders.size())
            return Fail(why, "face shader out of range");
        switch (f.type) {
            case FacePolygon:
            case FaceMesh:
                if (!InRange(f.firstVertex, f.vertexCount, l.fileVertices.size()))
                    return Fail(why, "face vertices out of range");
                // A polygon whose mesh vertices do not fit is drawn as the fan of its vertices.
                if (f.type == FaceMesh && !MeshVerticesFit(l, f)) return Fail(why, "mesh index out of range");
                break;
            case FacePatch: {
                int32_t w = f.patchSize[0], h = f.patchSize[1];
                if (w < 3 || h < 3 || w % 2 == 0 || h % 2 == 0) return Fail(why, "bad patch size");
                if (int64_t(w) * h > MaxPatchVertices) return Fail(why, "patch too large");
                if (!InRange(f.firstVertex, int64_t(w) * h, l.fileVertices.size()) || f.vertexCount < w * h)
                    return Fail(why, "patch points out of range");
                break;
            }
            default:
                break;
        }
    }
    return true;
}

// One key sort as the level keeps its groups: ascending keys, faces of a key in face order.
void GroupFaces(LevelData* l) {
    std::vector<int32_t> order(l->faces.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return l->faces[size_t(a)].textureKey < l->faces[size_t(b)].textureKey;
    });
    l->groups.clear();
    for (int32_t f : order) {
        int32_t key = l->faces[size_t(f)].textureKey;
        if (l->groups.empty() || l->groups.back().textureKey != key) l->groups.push_back({key, {}, {}});
        l->groups.back().faces.push_back(f);
    }
}

void Grow(FaceBox* b, const LevelVertex& v) {
    const float p[3] = {v.x, v.y, v.z};
    for (int a = 0; a < 3; ++a) {
        b->lo[a] = std::min(b->lo[a], p[a]);
        b->hi[a] = std::max(b->hi[a], p[a]);
    }
}
constexpr FaceBox Empty() { return {{3e38f, 3e38f, 3e38f}, {-3e38f, -3e38f, -3e38f}}; }

// The box of every polygon, mesh and patch face, and of every block of a patch's triangles, in
// world space.
void ComputeFaceBoxes(LevelData* l) {
    for (PatchMesh& p : l->patches) {
        p.blocks.clear();
        for (size_t i = 0; i + 2 < p.indices.size(); i += 3) {
            if ((i / 3) % PatchBlockTriangles == 0) p.blocks.push_back(Empty());
            for (size_t k = 0; k < 3; ++k) Grow(&p.blocks.back(), p.vertices[p.indices[i + k]]);
        }
    }
    l->faceBoxes.assign(l->faces.size(), FaceBox{});
    for (size_t i = 0; i < l->faces.size(); ++i) {
        const FaceDrawRecord& f = l->faces[i];
        const LevelVertex* v = nullptr;
        size_t n = 0;
        if (f.type == FacePolygon || f.type == FaceMesh) {
            v = l->vertices.data() + f.firstVertex;
            n = size_t(f.vertexCount);
        } else if (f.type == FacePatch && f.patch >= 0) {
            v = l->patches[size_t(f.patch)].vertices.data();
            n = l->patches[size_t(f.patch)].vertices.size();
        }
        if (n == 0) continue;
        FaceBox& b = l->faceBoxes[i];
        b = Empty();
        for (size_t k = 0; k < n; ++k) Grow(&b, v[k]);
    }
}

// The class of every brush model an entity of the entities text names by its "model" key ("*N"),
// empty for the others. The text is a list of blocks in braces holding pairs of quoted strings;
// anything else in it is skipped.
std::vector<std::string> ModelClasses(std::string_view text, size_t modelCount) {
    std::vector<std::string> classes(modelCount);
    std::string_view className, model;
    std::string_view key;
    bool haveKey = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            className = model = {};
            haveKey = false;
        } else if (c == '}') {
            int64_t n = -1;
            if (model.size() >= 2 && model[0] == '*') {
                const auto r = std::from_chars(model.data() + 1, model.data() + model.size(), n);
                if (r.ec != std::errc() || r.ptr != model.data() + model.size()) n = -1;
            }
            if (n > 0 && uint64_t(n) < modelCount) classes[size_t(n)] = std::string(className);
            className = model = {};
            haveKey = false;
        } else if (c == '"') {
            const size_t end = text.find('"', i + 1);
            if (end == std::string_view::npos) break;
            const std::string_view token = text.substr(i + 1, end - i - 1);
            i = end;
            if (!haveKey) {
                key = token;
                haveKey = true;
                continue;
            }
            haveKey = false;
            if (key == "classname") className = token;
            if (key == "model") model = token;
        }
    }
    return classes;
}

using math::Vec3;

// Whether a polygon's triangles, as the sweep meets them, lie in no one plane: a corner lies
// farther from the plane of its largest triangle than level compilers leave the corners of a flat
// face off it (a tenth of a map unit or so, more on long faces; terrain bends by tens of units).
bool IsBentPolygon(const LevelData& l, const FaceDrawRecord& face) {
    constexpr float BentBeyond = 1.0f * FileToWorldScale;
    auto at = [](const LevelVertex& v) { return Vec3{v.x, v.y, v.z}; };
    Vec3 origin{0, 0, 0}, normal{0, 0, 0};
    float largest = 0;
    ForEachFaceTriangle(l, face, [&](const LevelVertex& a, const LevelVertex& b, const LevelVertex& c) {
        const Vec3 g = math::Cross(at(b) - at(a), at(c) - at(a));
        const float area = math::Length(g);
        if (area > largest) {
            largest = area;
            origin = at(a);
            normal = g * (1.0f / area);
        }
    });
    if (!(largest > 0)) return false;
    bool bent = false;
    ForEachFaceTriangle(l, face, [&](const LevelVertex& a, const LevelVertex& b, const LevelVertex& c) {
        for (const LevelVertex* p : {&a, &b, &c})
            bent = bent || std::fabs(math::Dot(normal, at(*p) - origin)) > BentBeyond;
    });
    return bent;
}

// Boxes this far apart (world units) meet: farther than the depth buffer's step at any distance a
// view of the level takes in.
constexpr float Meet = 0.1f;

// Calls pair(a, b) with the places in the group of every two of its faces whose boxes meet, swept
// along x, until it returns false; false when it did, or when the pairs are more than a bound of
// the group's faces (real levels' are fewer), so that the work stays within that bound.
template <class Pair>
bool ForEachMeetingPair(const LevelData& l, const FaceGroup& g, Pair pair) {
    struct Drawn {
        int32_t at;  // place in the group
        const FaceBox* box;
    };
    std::vector<Drawn> drawn;
    for (size_t at = 0; at < g.faces.size(); ++at) {
        const FaceBox& box = l.faceBoxes[size_t(g.faces[at])];
        if (box.lo[0] <= box.hi[0]) drawn.push_back({int32_t(at), &box});
    }
    std::sort(drawn.begin(), drawn.end(),
              [](const Drawn& a, const Drawn& b) { return a.box->lo[0] < b.box->lo[0]; });
    size_t checks = 1024 * g.faces.size() + 65536;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const FaceBox& a = *drawn[i].box;
        for (size_t j = i + 1; j < drawn.size() && drawn[j].box->lo[0] <= a.hi[0] + Meet; ++j) {
            const FaceBox& b = *drawn[j].box;
            if (checks-- == 0) return false;
            if (a.lo[1] <= b.hi[1] + Meet && b.lo[1] <= a.hi[1] + Meet && a.lo[2] <= b.hi[2] + Meet &&
                b.lo[2] <= a.hi[2] + Meet && !pair(drawn[i].at, drawn[j].at))
                return false;
        }
    }
    return true;
}

// The draw order of every group for the draws whose order does not show in the picture (see
// FaceGroup::byLightmap): the faces of one lightmap next to each other (in a plain group, its
// meshes first, drawn with their vertex colour and no lightmap), so that they take one draw. Two
// faces whose boxes meet keep their order: at a pixel where they meet or overlap they may lie at
// the very same depth (after rounding), and there the one drawn later shows, as before. A group
// whose faces meet more than real levels' do keeps its order, so that the work stays within a
// bound of its faces.
void OrderGroupDraws(LevelData* l) {
    const int32_t lightmaps = int32_t(l->textures.lightmaps.size());
    using Kind = std::pair<int, int32_t>;  // drawn as a mesh (0) or not; the lightmap
    std::vector<int32_t> runOf(l->faces.size(), 0);
    std::vector<Kind> kinds;
    std::vector<std::pair<int32_t, int32_t>> fights;  // places in the group: the later, the earlier
    for (FaceGroup& g : l->groups) {
        g.byLightmap = g.faces;
        const bool plain = g.textureKey >= -1;
        kinds.clear();
        fights.clear();
        for (size_t at = 0; at < g.faces.size(); ++at) {
            const FaceDrawRecord& d = l->faces[size_t(g.faces[at])];
            kinds.push_back(
                {plain && d.type == FaceMesh ? 0 : 1,
                 d.lightmapTexture >= 0 && d.lightmapTexture < lightmaps ? d.lightmapTexture : lightmaps});
        }
        // The pairs of faces of two kinds whose boxes meet (two of one kind keep their order in
        // their run).
        const size_t mostFights = 64 * g.faces.size() + 4096;
        const bool bounded = ForEachMeetingPair(*l, g, [&](int32_t a, int32_t b) {
            if (fights.size() == mostFights) return false;
            if (kinds[size_t(a)] != kinds[size_t(b)]) fights.push_back({std::max(a, b), std::min(a, b)});
            return true;
        });
        if (!bounded) continue;
        std::sort(fights.begin(), fights.end());
        // Runs of faces drawn alike, in draw order; a face joins the last run of its kind unless a
        // face it meets lies in a run after that one.
        std::vector<std::pair<Kind, std::vector<int32_t>>> runs;
        std::map<Kind, size_t> lastRun;
        size_t fight = 0;
        for (size_t at = 0; at < g.faces.size(); ++at) {
            const int32_t f = g.faces[at];
            size_t after = 0;  // the last run of a face it meets, plus one
            for (; fight < fights.size() && fights[fight].first == int32_t(at); ++fight)
                after = std::max(after, size_t(runOf[size_t(g.faces[size_t(fights[fight].second)])]) + 1);
            const auto last = lastRun.find(kinds[at]);
            size_t run;
            if (last != lastRun.end() && last->second + 1 >= after) {
                run = last->second;
            } else {
                run = runs.size();
                runs.push_back({kinds[at], {}});
                lastRun[kinds[at]] = run;
            }
            runs[run].second.push_back(f);
            runOf[size_t(f)] = int32_t(run);
        }
        g.byLightmap.clear();
        for (const auto& r : runs) g.byLightmap.insert(g.byLightmap.end(), r.second.begin(), r.second.end());
    }
}

// How far from a face's plane (world units) the corners of a flat polygon lie as level compilers
// write them (a tenth of a map unit or so): nearer than this, two faces touch, or lie in one plane.
constexpr float Touching = 0.25f * FileToWorldScale;

// A triangle of a face in world space, with its plane (unit normal, offset) and box.
struct PlaneTriangle {
    Vec3 p[3];
    Vec3 normal;
    float offset;
    FaceBox box;
};

// The triangles of a polygon, mesh or patch face that cover pixels (those with an area).
void FaceTriangles(const LevelData& l, const FaceDrawRecord& face, std::vector<PlaneTriangle>* out) {
    out->clear();
    auto add = [out](const LevelVertex& a, const LevelVertex& b, const LevelVertex& c) {
        PlaneTriangle t{{{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}}, {0, 0, 0}, 0, {}};
        const Vec3 g = math::Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);
        const float area = math::Length(g);
        if (!(area > 0)) return;
        t.normal = g * (1.0f / area);
        t.offset = math::Dot(t.normal, t.p[0]);
        t.box = Empty();
        for (const LevelVertex* v : {&a, &b, &c}) Grow(&t.box, *v);
        out->push_back(t);
    };
    if (face.type == FacePatch && face.patch >= 0 && size_t(face.patch) < l.patches.size()) {
        const PatchMesh& m = l.patches[size_t(face.patch)];
        for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
            add(m.vertices[m.indices[i]], m.vertices[m.indices[i + 1]], m.vertices[m.indices[i + 2]]);
    } else {
        ForEachFaceTriangle(l, face, add);
    }
}

bool BoxesTouch(const FaceBox& a, const FaceBox& b) {
    for (int k = 0; k < 3; ++k)
        if (a.lo[k] > b.hi[k] + Touching || b.lo[k] > a.hi[k] + Touching) return false;
    return true;
}

// The distance between the segments pq and rs.
float SegmentDistance(const Vec3& p, const Vec3& q, const Vec3& r, const Vec3& s) {
    const Vec3 d1 = q - p, d2 = s - r, w = p - r;
    const float a = math::Dot(d1, d1), e = math::Dot(d2, d2), f = math::Dot(d2, w);
    float t1 = 0, t2 = 0;
    if (a <= 0 && e <= 0) return math::Length(w);
    if (a <= 0) {
        t2 = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        const float c = math::Dot(d1, w);
        if (e <= 0) {
            t1 = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            const float b = math::Dot(d1, d2), den = a * e - b * b;
            t1 = den > 0 ? std::clamp((b * f - c * e) / den, 0.0f, 1.0f) : 0.0f;
            t2 = (b * t1 + f) / e;
            if (t2 < 0) {
                t2 = 0;
                t1 = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t2 > 1) {
                t2 = 1;
                t1 = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    return math::Length((p + d1 * t1) - (r + d2 * t2));
}

// Whether a point of t's plane lies inside t, or within Touching of its edges.
bool InsideTriangle(const PlaneTriangle& t, const Vec3& x) {
    bool inside = true;
    for (int i = 0; i < 3; ++i)
        inside = inside && math::Dot(math::Cross(t.p[(i + 1) % 3] - t.p[i], x - t.p[i]), t.normal) >= 0;
    if (inside) return true;
    for (int i = 0; i < 3; ++i)
        if (SegmentDistance(t.p[i], t.p[(i + 1) % 3], x, x) <= Touching) return true;
    return false;
}

// Whether two triangles come within Touching of each other: an edge of one meets the other, or
// a corner or edge of one lies that near to the other.
bool TrianglesTouch(const PlaneTriangle& a, const PlaneTriangle& b) {
    for (const auto& [s, t] : {std::pair{&a, &b}, std::pair{&b, &a}})
        for (int i = 0; i < 3; ++i) {
            const Vec3 &p = s->p[i], &q = s->p[(i + 1) % 3];
            const float dp = math::Dot(t->normal, p) - t->offset, dq = math::Dot(t->normal, q) - t->offset;
            // Where the edge meets t's plane, or its corner nearest to it when that lies near.
            if ((dp < 0) != (dq < 0) && dp != dq) {
                if (InsideTriangle(*t, p + (q - p) * (dp / (dp - dq)))) return true;
            } else if (std::fabs(dp) <= Touching && InsideTriangle(*t, p - t->normal * dp)) {
                return true;
            }
            for (int k = 0; k < 3; ++k)
                if (SegmentDistance(p, q, t->p[k], t->p[(k + 1) % 3]) <= Touching) return true;
        }
    return false;
}

// Whether two triangles of one plane overlap by more than Touching: no edge of either separates
// them (two that share an edge, or touch it, stay apart).
bool TrianglesOverlap(const PlaneTriangle& a, const PlaneTriangle& b) {
    for (const PlaneTriangle* t : {&a, &b})
        for (int i = 0; i < 3; ++i) {
            const Vec3 axis = math::Normalize(math::Cross(a.normal, t->p[(i + 1) % 3] - t->p[i]));
            float loA = 3e38f, hiA = -3e38f, loB = 3e38f, hiB = -3e38f;
            for (int k = 0; k < 3; ++k) {
                const float pa = math::Dot(axis, a.p[k]), pb = math::Dot(axis, b.p[k]);
                loA = std::min(loA, pa), hiA = std::max(hiA, pa), loB = std::min(loB, pb),
                hiB = std::max(hiB, pb);
            }
            if (hiA <= loB + Touching || hiB <= loA + Touching) return false;
        }
    return true;
}

// A face's triangles, and for a flat polygon (every corner within Touching of the plane of its
// largest triangle) that plane.
struct FaceOutline {
    std::vector<PlaneTriangle> triangles;
    bool flat = false;
    Vec3 normal{0, 0, 0};
    float offset = 0;
};

void OutlineOf(const LevelData& l, const FaceDrawRecord& face, FaceOutline* o) {
    FaceTriangles(l, face, &o->triangles);
    o->flat = false;
    if (face.type != FacePolygon || o->triangles.empty()) return;
    float largest = -1;
    for (const PlaneTriangle& t : o->triangles) {
        const float area = math::Length(math::Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]));
        if (area > largest) {
            largest = area;
            o->normal = t.normal;
            o->offset = t.offset;
        }
    }
    o->flat = true;
    for (const PlaneTriangle& t : o->triangles)
        for (const Vec3& c : t.p)
            o->flat = o->flat && std::fabs(math::Dot(o->normal, c) - o->offset) <= Touching;
}

bool SamePoint(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Whether two faces have an edge of a triangle in common, corner for corner.
bool ShareEdge(const FaceOutline& a, const FaceOutline& b) {
    for (const PlaneTriangle& s : a.triangles)
        for (const PlaneTriangle& t : b.triangles)
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) {
                    const Vec3 &p = s.p[i], &q = s.p[(i + 1) % 3], &r = t.p[k], &u = t.p[(k + 1) % 3];
                    if ((SamePoint(p, r) && SamePoint(q, u)) || (SamePoint(p, u) && SamePoint(q, r)))
                        return true;
                }
    return false;
}

// Whether two faces of a group whose back faces are culled may cover one pixel at the very same
// depth. Any two but flat polygons may, wherever their boxes meet. Two flat polygons of one plane
// facing apart may not: one is culled wherever the other is seen. Of one plane and facing one
// way, they may where they overlap. Two of two planes may where one goes through the other's
// plane, crossing it or standing on it (a wall on a floor): near the line where they meet their
// depths are the same to the depth buffer's step. Otherwise two polygons that touch meet along a
// line; they may not where they share the edge there, whose pixels the rasterizer gives to one of
// them, but may where the two edges run between corners of their own (a corner of one on the
// other's edge), as the rasterizer rounds each edge its own way.
bool MayTie(const FaceOutline& a, const FaceOutline& b) {
    if (!a.flat || !b.flat) return true;
    // Corners of q above and below p's plane.
    auto sides = [](const FaceOutline& p, const FaceOutline& q, bool* above, bool* below) {
        *above = *below = false;
        for (const PlaneTriangle& t : q.triangles)
            for (const Vec3& c : t.p) {
                const float d = math::Dot(p.normal, c) - p.offset;
                *above = *above || d > Touching;
                *below = *below || d < -Touching;
            }
    };
    bool bAbove, bBelow, aAbove, aBelow;
    sides(a, b, &bAbove, &bBelow);
    sides(b, a, &aAbove, &aBelow);
    const bool onePlane = (!bAbove && !bBelow) || (!aAbove && !aBelow);
    if (onePlane && math::Dot(a.normal, b.normal) < 0) return false;
    if (!onePlane && ((bAbove && bBelow) || (aAbove && aBelow))) return true;
    bool touch = false;
    for (const PlaneTriangle& s : a.triangles)
        for (const PlaneTriangle& t : b.triangles) {
            if (onePlane && TrianglesOverlap(s, t)) return true;
            touch = touch || (BoxesTouch(s.box, t.box) && TrianglesTouch(s, t));
        }
    return touch && !ShareEdge(a, b);
}

// The faces of scripted groups that may cover a pixel at the very same depth as another face of
// their group or as another of their own triangles (LevelData::faceMayTie): of every two faces
// whose boxes meet, both where they MayTie, or where culling is off (a back folds onto a front
// near where they meet); every face but a flat polygon, whose triangles lie side by side: a
// model's triangles (meshes, and polygons in no one plane) may lie on one another, and where
// culling is off a patch may fold its back onto its front. A group whose faces meet more than
// real levels' do has every face marked.
void FindFacesThatMayTie(LevelData* l) {
    l->faceMayTie.assign(l->faces.size(), 0);
    std::vector<FaceOutline> outlines;
    for (FaceGroup& g : l->groups) {
        g.facesMayTie = 0;
        const int32_t j = -2 - g.textureKey;
        if (j < 0 || size_t(j) >= l->scripts.scripts.size()) continue;
        const bool culled = l->scripts.scripts[size_t(j)].cull != 1;  // 1: culling off
        outlines.resize(g.faces.size());
        for (size_t at = 0; at < g.faces.size(); ++at) {
            const FaceDrawRecord& f = l->faces[size_t(g.faces[at])];
            OutlineOf(*l, f, &outlines[at]);
            if (!outlines[at].flat && (f.type != FacePatch || !culled))
                l->faceMayTie[size_t(g.faces[at])] = 1;
        }
        const bool bounded = ForEachMeetingPair(*l, g, [&](int32_t a, int32_t b) {
            if (!culled || MayTie(outlines[size_t(a)], outlines[size_t(b)]))
                l->faceMayTie[size_t(g.faces[size_t(a)])] = l->faceMayTie[size_t(g.faces[size_t(b)])] = 1;
            return true;
        });
        if (!bounded)
            for (int32_t f : g.faces) l->faceMayTie[size_t(f)] = 1;
        for (int32_t f : g.faces) g.facesMayTie += l->faceMayTie[size_t(f)];
    }
}

// Which faces the sweep meets, which polygons it judges triangle by triangle, and the runs of
// faces of the brush models that block. Polygons, meshes and patches block; polygons and meshes
// whose script is nonsolid pass unless they clip players too; the faces of a brush model whose
// entity lets things pass (a trigger) pass.
void ComputeSolidFaces(LevelData* l) {
    l->faceSolid.assign(l->faces.size(), 0);
    l->faceBent.assign(l->faces.size(), 0);
    for (size_t i = 0; i < l->faces.size(); ++i) {
        const FaceDrawRecord& f = l->faces[i];
        l->faceBent[i] = f.type == FacePolygon && IsBentPolygon(*l, f);
        if (f.type != FacePolygon && f.type != FacePatch && f.type != FaceMesh) continue;
        if (f.type != FacePatch && f.scriptIndex >= 0) {
            const ShaderScript& sc = l->scripts.scripts[size_t(f.scriptIndex)];
            if (sc.nonsolid && !sc.playerclip) continue;
        }
        l->faceSolid[i] = 1;
    }
    l->modelRuns.clear();
    const std::vector<std::string> classes = ModelClasses(l->entities, l->models.size());
    for (size_t m = 1; m < l->models.size(); ++m) {
        const IbspModel& model = l->models[m];
        // A record whose faces lie outside the lump names no faces.
        if (!InRange(model.firstFace, model.faceCount, l->faces.size())) continue;
        const bool blocks = BrushModelBlocks(classes[m]);
        for (int32_t first = model.firstFace; first < model.firstFace + model.faceCount;
             first += FaceRunFaces) {
            FaceRun run;
            run.firstFace = first;
            run.faceCount = std::min(FaceRunFaces, model.firstFace + model.faceCount - first);
            run.box = Empty();
            bool any = false;
            for (int32_t f = first; f < first + run.faceCount; ++f) {
                if (!blocks) l->faceSolid[size_t(f)] = 0;
                const FaceBox& b = l->faceBoxes[size_t(f)];
                if (!l->faceSolid[size_t(f)] || b.lo[0] > b.hi[0]) continue;
                any = true;
                for (int a = 0; a < 3; ++a) {
                    run.box.lo[a] = std::min(run.box.lo[a], b.lo[a]);
                    run.box.hi[a] = std::max(run.box.hi[a], b.hi[a]);
                }
            }
            if (any) l->modelRuns.push_back(run);
        }
    }
}

// One channel brightened: the channel's own scaled value (x = C x factor / 255), multiplied by
// 255 over the brightest channel's value when that exceeds 1 (1 / x of the brightest is the
// smallest of the 1 / x of every channel above 1), else by 255.
uint8_t Brightened(float x, float brightest) {
    const float scale = brightest > 1.0f ? std::min(1.0f, 1.0f / brightest) : 1.0f;
    const float s = scale * 255.0f;
    return uint8_t(std::min(255.0f, std::trunc(x * s)));
}

// Every result for one factor, by channel and brightest channel: the same arithmetic as texel by
// texel, done 65536 times instead of three times a texel.
struct BrightenTable {
    float factor = -1;
    uint8_t out[256][256];  // [brightest byte][channel byte]
    void Make(float f) {
        factor = f;
        for (int m = 0; m < 256; ++m) {
            const float brightest = float(m) * f / 255.0f;
            for (int c = 0; c < 256; ++c) out[m][c] = Brightened(float(c) * f / 255.0f, brightest);
        }
    }
};

}  // namespace

bool BrushModelBlocks(std::string_view className) {
    std::string lower(className);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower.rfind("func_", 0) == 0 && lower != "func_illusionary";
}

void BrightenLightmap(uint8_t* pixels, size_t bytes, float factor) {
    static BrightenTable table;
    if (table.factor != factor) table.Make(factor);
    for (size_t i = 0; i + 2 < bytes; i += 3) {
        // The channel scaled furthest is the largest byte: x grows with it (factor >= 0) or not
        // at all; with a negative factor no channel exceeds 1 and the brightest does not matter.
        const uint8_t m = std::max({pixels[i], pixels[i + 1], pixels[i + 2]});
        const uint8_t* row = table.out[m];
        pixels[i] = row[pixels[i]];
        pixels[i + 1] = row[pixels[i + 1]];
        pixels[i + 2] = row[pixels[i + 2]];
    }
}

bool ParseIBSPLumps(std::span<const uint8_t> image, LevelData* l, std::string* why) {
    if (image.size() < size_t(IbspHeaderBytes)) return Fail(why, "shorter than the header");
    if (std::memcmp(image.data(), "IBSP", 4) != 0) return Fail(why, "not IBSP");
    std::memcpy(l->header, image.data(), IbspHeaderBytes);
    int32_t version;
    std::memcpy(&version, image.data() + 4, 4);
    if (version != 46 && version != 47) return Fail(why, "version not 46 or 47");
    int32_t lumps[IbspLumpCount][2];
    std::memcpy(lumps, image.data() + 8, sizeof lumps);

    std::vector<char> entities;
    bool ok =
        CopyLump(image, lumps, LumpEntities, &entities) && CopyLump(image, lumps, LumpShaders, &l->shaders) &&
        CopyLump(image, lumps, LumpPlanes, &l->planes) && CopyLump(image, lumps, LumpNodes, &l->nodes) &&
        CopyLump(image, lumps, LumpLeaves, &l->leaves) &&
        CopyLump(image, lumps, LumpLeafFaces, &l->leafFaces) &&
        CopyLump(image, lumps, LumpLeafBrushes, &l->leafBrushes) &&
        CopyLump(image, lumps, LumpModels, &l->models) && CopyLump(image, lumps, LumpBrushes, &l->brushes) &&
        CopyLump(image, lumps, LumpBrushSides, &l->brushSides) &&
        CopyLump(image, lumps, LumpVertices, &l->fileVertices) &&
        CopyLump(image, lumps, LumpMeshVertices, &l->meshVertices) &&
        CopyLump(image, lumps, LumpFaces, &l->fileFaces) &&
        CopyLump(image, lumps, LumpLightmaps, &l->lightmapBytes) &&
        CopyLump(image, lumps, LumpVisibility, &l->visibility);
    if (!ok) return Fail(why, "lump outside the file");
    l->entities.assign(entities.begin(), entities.end());
    // Brush and brush-side records are kept whole only.
    l->brushes.resize(l->brushes.size() / 12 * 12);
    l->brushSides.resize(l->brushSides.size() / 8 * 8);
    l->lightmapBytes.resize(l->lightmapBytes.size() / LightmapBytes * LightmapBytes);

    // Tree: planes, children, leaf faces.
    for (const IbspNode& n : l->nodes)
        if (n.plane < 0 || size_t(n.plane) >= l->planes.size()) return Fail(why, "node plane out of range");
    if (!CheckTree(*l)) return Fail(why, "bad node tree");
    for (const IbspLeaf& leaf : l->leaves) {
        if (!InRange(leaf.firstLeafFace, leaf.leafFaceCount, l->leafFaces.size()))
            return Fail(why, "leaf faces out of range");
    }
    for (int32_t f : l->leafFaces)
        if (f < 0 || size_t(f) >= l->fileFaces.size()) return Fail(why, "leaf face index out of range");

    // Visibility: the header, every row inside the lump, every leaf cluster inside the rows.
    l->visibilityPresent = l->visibility.size() >= 12;
    l->clusterCount = l->bytesPerCluster = 0;
    if (l->visibilityPresent) {
        std::memcpy(&l->clusterCount, l->visibility.data(), 4);
        std::memcpy(&l->bytesPerCluster, l->visibility.data() + 4, 4);
        if (l->clusterCount < 0 || l->bytesPerCluster < 0 ||
            int64_t(l->bytesPerCluster) * 8 < int64_t(l->clusterCount) ||
            8 + int64_t(l->clusterCount) * l->bytesPerCluster > int64_t(l->visibility.size()))
            return Fail(why, "visibility rows outside the lump");
        for (const IbspLeaf& leaf : l->leaves)
            if (leaf.cluster >= l->clusterCount) return Fail(why, "leaf cluster outside the visibility rows");
    }
    return CheckFaces(*l, why);
}

bool LoadIBSPLevel(std::span<const uint8_t> image, LevelData* l, std::string* why) {
    if (!ParseIBSPLumps(image, l, why)) return false;
    ResetScriptTextures(&l->scripts);

    // Lightmaps, brightened and made into textures; ids by lightmap index.
    const size_t lightmapCount = l->lightmapBytes.size() / LightmapBytes;
    std::vector<int32_t> lightmapIds(lightmapCount, -1);
    for (size_t i = 0; i < lightmapCount; ++i) {
        uint8_t* pixels = l->lightmapBytes.data() + i * LightmapBytes;
        std::vector<uint8_t> bright(pixels, pixels + LightmapBytes);
        BrightenLightmap(bright.data(), bright.size(), 2.5f);
        lightmapIds[i] = AddLightmapTexture(&l->textures, bright.data(), LightmapSide, LightmapSide, 24);
    }

    l->faces.assign(l->fileFaces.size(), FaceDrawRecord{});
    l->patches.clear();
    for (size_t i = 0; i < l->fileFaces.size(); ++i) {
        const IbspFace& f = l->fileFaces[i];
        FaceDrawRecord& d = l->faces[i];
        d.type = f.type;
        d.lightmapTexture =
            (f.lightmap >= 0 && size_t(f.lightmap) < lightmapCount) ? lightmapIds[size_t(f.lightmap)] : -1;
        if (f.type == FacePatch) {
            d.patch = TessellatePatch(l, int(i));
        } else if (f.type == FacePolygon || f.type == FaceMesh || f.type == FaceBillboard) {
            if (f.type != FaceBillboard) {
                d.firstVertex = f.firstVertex;
                d.vertexCount = f.vertexCount;
            }
            // Level compilers store a polygon's triangles among the mesh vertices, as they do a
            // mesh's, and keep its vertices in no particular order: a polygon is drawn and swept
            // through them when it has them (three or more that fit), as the fan of its vertices
            // otherwise.
            if (f.type == FaceMesh ||
                (f.type == FacePolygon && f.meshVertexCount >= 3 && MeshVerticesFit(*l, f))) {
                d.firstMeshIndex = f.firstMeshVertex;
                d.meshIndexCount = f.meshVertexCount;
            }
            std::copy(f.lightmapOrigin, f.lightmapOrigin + 3, d.origin);
            std::copy(f.normal, f.normal + 3, d.normal);
            d.planeDistance =
                d.origin[0] * d.normal[0] + d.origin[1] * d.normal[1] + d.origin[2] * d.normal[2];
        }
        const std::string shaderName = ShaderName(l->shaders[size_t(f.shader)]);
        int j = l->scripts.Find(shaderName);
        if (j >= 0) {
            ShaderScript& s = l->scripts.scripts[size_t(j)];
            d.scriptIndex = j;
            d.textureKey = -2 - j;
            if (!s.texturesLoaded) {
                l->members.AddKeyed(s.fileName, s.archive);
                for (ShaderStage& st : s.stages)
                    for (size_t k = 0; k < st.names.size(); ++k) {
                        std::string lower = st.names[k];
                        for (char& c : lower)
                            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
                        if (lower == "$lightmap" || lower == "$whiteimage" || st.textureIds[k] != -1)
                            continue;
                        st.textureIds[k] = LoadLevelTexture(&l->textures, &l->members, st.names[k]);
                    }
                s.texturesLoaded = 1;
            }
        } else {
            d.textureKey = LoadLevelTexture(&l->textures, &l->members, shaderName);
        }
    }

    // Every field of every vertex and index is written: the arrays are grown, not cleared first.
    l->vertices.clear();
    l->vertices.reserve(l->fileVertices.size());
    for (size_t i = 0; i < l->fileVertices.size(); ++i) {
        const IbspVertex& v = l->fileVertices[i];
        LevelVertex o;
        Point3 p = FileToWorld(v.position[0], v.position[1], v.position[2]);
        o.x = p.x;
        o.y = p.y;
        o.z = p.z;
        o.nx = v.normal[0];
        o.ny = v.normal[2];
        o.nz = v.normal[1];
        o.colour = uint32_t(v.colour[3]) << 24 | uint32_t(v.colour[0]) << 16 | uint32_t(v.colour[1]) << 8 |
                   v.colour[2];
        o.s = v.texture[0];
        o.t = v.texture[1];
        o.ls = v.lightmap[0];
        o.lt = v.lightmap[1];
        l->vertices.push_back(o);
    }
    l->meshIndices.clear();
    l->meshIndices.reserve(l->meshVertices.size());
    for (const int32_t m : l->meshVertices) l->meshIndices.push_back(uint16_t(m & 0xFFFF));
    GroupFaces(l);
    ComputeFaceBoxes(l);
    OrderGroupDraws(l);
    ComputeSolidFaces(l);
    FindFacesThatMayTie(l);
    l->flags |= LevelReady;
    return true;
}

}  // namespace korvo::level
