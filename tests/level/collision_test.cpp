// Level collision as tables of sweeps through generated levels: short moves, a wall straight
// ahead and at an angle, corners, stairs climbed or blocking over many frames, faces that pass or
// block, the brush models of entities, ellipsoids, the depth limit, moves that cannot be swept,
// the distance every sweep keeps from every face, polygons of several triangles that spheres
// come through from behind, spheres beside a face that come over it, a wall with a sliver across
// its plane, and bent polygons (terrain) met from the front and walked over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "level/level_internal.h"
#include "levelgen/levelgen.h"
#include "lump_edit.h"
#include "platform/math/math3d.h"

namespace korvo::level::test {
namespace {

using levelgen::LevelDesc;
using levelgen::Quad;
using math::Vec3;

// The level of a description with its scripts, parsed without a device or archives (no textures).
std::unique_ptr<LevelData> Build(const LevelDesc& d, const std::string& shaders = "") {
    ClearLevelArchives();
    auto l = std::make_unique<LevelData>();
    ParseShaderScript(shaders, "", "test.shader", &l->scripts);
    levelgen::BuiltLevel b = levelgen::BuildLevel(d);
    std::string why;
    EXPECT_TRUE(LoadIBSPLevel(b.bytes, l.get(), &why)) << why;
    return l;
}

Vec3 Mul3(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
math::Vec3 W(float x, float y, float z) {
    const Point3 p = FileToWorld(x, y, z);
    return {p.x, p.y, p.z};
}

// One room of 2000 x 2000 x 1000 file units: world x and z 0 to 58, y (up) 0 to 29.
LevelDesc Room() {
    LevelDesc d;
    d.rooms[0].mins = {0, 0, 0};
    d.rooms[0].maxs = {2000, 2000, 1000};
    return d;
}
constexpr float Far = 58.0f;  // the world x (and z) of the room's far walls

struct Result {
    Vec3 p;
    int hit;
};
Result Sweep(const LevelData& l, Vec3 from, Vec3 to, Vec3 radii, int depth = 5) {
    const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z},
                r[3] = {radii.x, radii.y, radii.z};
    float out[3] = {-1, -1, -1};
    const int hit = SweepLevel(l, a, b, r, out, depth);
    return {{out[0], out[1], out[2]}, hit};
}

void ExpectNear(Vec3 got, Vec3 want, float tolerance, const char* what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Distance from p to the triangle (a, b, c).
float TriangleDistance(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = math::Dot(ab, ap), d2 = math::Dot(ac, ap);
    Vec3 q;
    if (d1 <= 0 && d2 <= 0) {
        q = a;
    } else {
        const Vec3 bp = p - b;
        const float d3 = math::Dot(ab, bp), d4 = math::Dot(ac, bp);
        const Vec3 cp = p - c;
        const float d5 = math::Dot(ab, cp), d6 = math::Dot(ac, cp);
        const float vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
        if (d3 >= 0 && d4 <= d3)
            q = b;
        else if (d6 >= 0 && d5 <= d6)
            q = c;
        else if (vc <= 0 && d1 >= 0 && d3 <= 0)
            q = a + ab * (d1 / (d1 - d3));
        else if (vb <= 0 && d2 >= 0 && d6 <= 0)
            q = a + ac * (d2 / (d2 - d6));
        else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
            q = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        else {
            const float den = 1.0f / (va + vb + vc);
            q = a + ab * (vb * den) + ac * (vc * den);
        }
    }
    return math::Length(p - q);
}

// The nearest distance from p to any solid polygon, mesh or patch triangle.
float NearestFace(const LevelData& l, Vec3 p) {
    float best = 1e30f;
    auto at = [](const LevelVertex& v) { return Vec3{v.x, v.y, v.z}; };
    for (const FaceDrawRecord& f : l.faces) {
        if (f.type == FacePolygon || f.type == FaceMesh) {
            if (f.scriptIndex >= 0 && l.scripts.scripts[size_t(f.scriptIndex)].nonsolid &&
                !l.scripts.scripts[size_t(f.scriptIndex)].playerclip)
                continue;
            const LevelVertex* v = l.vertices.data() + f.firstVertex;
            const uint16_t* m = l.meshIndices.data() + f.firstMeshIndex;
            if (UsesMeshIndices(f)) {
                for (int i = 0; i + 2 < f.meshIndexCount; i += 3)
                    best = std::min(best, TriangleDistance(p, at(v[m[i]]), at(v[m[i + 1]]), at(v[m[i + 2]])));
            } else {
                for (int i = 0; i + 2 < f.vertexCount; ++i)
                    best = std::min(best, TriangleDistance(p, at(v[0]), at(v[i + 1]), at(v[i + 2])));
            }
        } else if (f.type == FacePatch && f.patch >= 0) {
            const PatchMesh& m = l.patches[size_t(f.patch)];
            for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
                best = std::min(
                    best, TriangleDistance(p, at(m.vertices[m.indices[i]]), at(m.vertices[m.indices[i + 1]]),
                                           at(m.vertices[m.indices[i + 2]])));
        }
    }
    return best;
}

TEST(LevelSweep, WallsAheadAtAnAngleAndInCorners) {
    auto l = Build(Room());
    const Vec3 one{1, 1, 1};
    // Shorter than 0.003: the start, untouched.
    Result r = Sweep(*l, {52, 14.5f, 29}, {52.002f, 14.5f, 29}, one);
    EXPECT_EQ(r.hit, 0);
    ExpectNear(r.p, {52, 14.5f, 29}, 0, "short move");
    // Nothing in the way: the whole move less 0.001.
    r = Sweep(*l, {20, 14.5f, 29}, {30, 14.5f, 29}, one);
    EXPECT_EQ(r.hit, 0);
    ExpectNear(r.p, {29.999f, 14.5f, 29}, 1e-4f, "free move");
    // 10 units at a wall whose surface lies 5 ahead of the sphere: 4.999 on.
    r = Sweep(*l, {Far - 6, 14.5f, 29}, {Far + 4, 14.5f, 29}, one);
    EXPECT_EQ(r.hit, 1);
    ExpectNear(r.p, {Far - 6 + 4.999f, 14.5f, 29}, 2e-4f, "head on");
    // At an angle it slides along the wall by the move's part in the wall's plane.
    r = Sweep(*l, {Far - 6, 14.5f, 29}, {Far + 2, 14.5f, 35}, one);
    EXPECT_EQ(r.hit, 1);
    ExpectNear(r.p, {Far - 1.001f, 14.5f, 35}, 5e-3f, "slide");
    // With one step allowed it stops where it first touched.
    r = Sweep(*l, {Far - 6, 14.5f, 29}, {Far + 2, 14.5f, 35}, one, 1);
    ExpectNear(r.p, {Far - 6 + 0.8f * 6.249f, 14.5f, 29 + 0.6f * 6.249f}, 5e-3f, "one step");
    // Into a corner it stops at both walls.
    r = Sweep(*l, {Far - 6, 14.5f, Far - 6}, {Far + 4, 14.5f, Far + 4}, one);
    EXPECT_EQ(r.hit, 1);
    ExpectNear(r.p, {Far - 1.001f, 14.5f, Far - 1.001f}, 5e-3f, "corner");
    // Into the floor corner at a slant as well.
    r = Sweep(*l, {Far - 6, 6, Far - 6}, {Far + 4, -4, Far + 4}, one);
    ExpectNear(r.p, {Far - 1.001f, 1.001f, Far - 1.001f}, 5e-3f, "three walls");
}

// A sphere that already touches a wall (by rounding, or ended closer to it across its move than
// the 0.001 every step keeps along it) is held when it moves into the wall, sphere and ellipsoid
// alike, and free to move away.
TEST(LevelSweep, ATouchingSphereIsHeldByTheWall) {
    auto l = Build(Room());
    for (float gap : {0.0005f, 0.0f, -0.002f}) {
        const Vec3 at{Far - 1 - gap, 14.5f, 29};
        Result r = Sweep(*l, at, at + Vec3{0.8f, -0.3f, 0.6f}, {1, 1, 1});
        EXPECT_EQ(r.hit, 1) << gap;
        EXPECT_LE(r.p.x, at.x + 1e-4f) << "not into the wall, gap " << gap;
        EXPECT_NEAR(r.p.z, 29.6f, 0.01f) << "sliding along it, gap " << gap;
        const Vec3 e{Far - 2 - 2 * gap, 14.5f, 29};
        r = Sweep(*l, e, e + Vec3{0.8f, -0.3f, 0.6f}, {2, 1.5f, 1});
        EXPECT_LE(r.p.x, e.x + 1e-4f) << "the ellipsoid, gap " << gap;
        r = Sweep(*l, at, at + Vec3{-0.8f, 0, 0}, {1, 1, 1});
        EXPECT_NEAR(r.p.x, at.x - 0.799f, 1e-4f) << "away from it, gap " << gap;
    }
}

TEST(LevelSweep, EllipsoidsAgainstTheSameWalls) {
    auto l = Build(Room());
    // Radius 2 along x: it stops 2.002 short of the wall (0.001 in space divided by its radii).
    Result r = Sweep(*l, {Far - 8, 14.5f, 29}, {Far + 2, 14.5f, 29}, {2, 1, 1});
    EXPECT_EQ(r.hit, 1);
    ExpectNear(r.p, {Far - 2.002f, 14.5f, 29}, 5e-4f, "head on");
    r = Sweep(*l, {Far - 8, 14.5f, 29}, {Far, 14.5f, 35}, {2, 1, 1});
    ExpectNear(r.p, {Far - 2.002f, 14.5f, 35}, 1e-2f, "slide");
    // Onto the floor with radius 3 along y.
    r = Sweep(*l, {29, 8, 29}, {29, -2, 31}, {1, 3, 1});
    ExpectNear(r.p, {29, 3.003f, 31}, 1e-2f, "floor");
    r = Sweep(*l, {Far - 6, 14.5f, Far - 6}, {Far + 4, 14.5f, Far + 4}, {1, 2, 0.5f});
    ExpectNear(r.p, {Far - 1.001f, 14.5f, Far - 0.5005f}, 1e-2f, "corner");
    // Depth 1: the first contact only; the next step is not taken.
    // (In space divided by the radii the contact comes after three quarters of the move.)
    r = Sweep(*l, {Far - 8, 14.5f, 29}, {Far, 14.5f, 35}, {2, 1, 1}, 1);
    EXPECT_EQ(r.hit, 1);
    ExpectNear(r.p, {Far - 2.002f, 14.5f, 29 + 0.75f * 6}, 1e-2f, "one step");
}

TEST(LevelSweep, WhatBlocksAndWhatPasses) {
    struct Case {
        const char* what;
        const char* shader;  // of the obstacle across the path at x = 30
        int kind;            // 0 polygon, 1 patch, 2 mesh facing the sphere, 3 billboard, 4 mesh facing away
        bool blocks;
    };
    const Case cases[] = {
        {"polygon", "textures/gen/solid", 0, true},
        {"nonsolid polygon", "textures/gen/nonsolid", 0, false},
        {"nonsolid playerclip polygon", "textures/gen/clip", 0, true},
        {"patch", "textures/gen/solid", 1, true},
        {"nonsolid patch", "textures/gen/nonsolid", 1, true},
        {"mesh", "textures/gen/solid", 2, true},
        {"nonsolid mesh", "textures/gen/nonsolid", 2, false},
        {"nonsolid playerclip mesh", "textures/gen/clip", 2, true},
        {"mesh seen from behind", "textures/gen/solid", 4, false},
        {"billboard", "textures/gen/solid", 3, false},
    };
    const std::string shaders =
        "textures/gen/nonsolid\n{\nsurfaceparm nonsolid\n}\n"
        "textures/gen/clip\n{\nsurfaceparm nonsolid\nsurfaceparm playerclip\n}\n";
    const float x = 30.0f / 0.029f;  // file units
    for (const Case& c : cases) {
        LevelDesc d = Room();
        switch (c.kind) {
            case 0:
                d.polygons.push_back(Quad(0, {x, 600, 200}, {0, 800, 0}, {0, 0, 600}, {-1, 0, 0}, c.shader));
                break;
            case 1: {
                // Rows along file y, columns along file z: the triangles face -x.
                levelgen::PatchDesc p;
                p.shader = c.shader;
                for (int row = 0; row < 3; ++row)
                    for (int col = 0; col < 3; ++col)
                        p.points.push_back({x, 600.0f + 400 * row, 200.0f + 300 * col});
                p.normals.assign(9, {-1, 0, 0});
                d.patches.push_back(p);
                break;
            }
            case 2:
            case 4: {
                // Clockwise seen from -x (kind 2, toward the sphere) or from +x (kind 4).
                levelgen::MeshDesc m;
                m.shader = c.shader;
                m.points = {{x, 600, 200}, {x, 600, 800}, {x, 1400, 800}, {x, 1400, 200}};
                m.indices = c.kind == 2 ? std::vector<int32_t>{0, 2, 1, 0, 3, 2}
                                        : std::vector<int32_t>{0, 1, 2, 0, 2, 3};
                d.meshes.push_back(m);
                break;
            }
            default:
                d.billboards.push_back({0, {x, 1000, 500}, c.shader});
        }
        auto l = Build(d, shaders);
        const Result r = Sweep(*l, {20, 14.5f, 29}, {40, 14.5f, 29}, {1, 1, 1});
        EXPECT_EQ(r.hit, c.blocks ? 1 : 0) << c.what;
        EXPECT_NEAR(r.p.x, c.blocks ? 30 - 1.001f : 39.999f, 1e-3f) << c.what;
        // Ellipsoids alike.
        const Result e = Sweep(*l, {20, 14.5f, 29}, {40, 14.5f, 29}, {2, 1.5f, 1});
        EXPECT_NEAR(e.p.x, c.blocks ? 30 - 2.002f : 39.999f, 2e-3f) << c.what << " (ellipsoid)";
    }
}

// Driven across stairs one frame after another: steps lower than the radius are climbed, higher
// ones block; after every sweep the sphere keeps its radius from every face.
TEST(LevelSweep, StairsOverManyFrames) {
    for (float rise : {15.0f, 50.0f}) {  // file units: 0.435 and 1.45 world, against radius 1
        LevelDesc d = Room();
        d.polygons = levelgen::Stairs(0, 700, 600, 0, 800, 100, rise, 4);
        auto l = Build(d);
        Vec3 p{10, 1.01f, 29};
        for (int frame = 0; frame < 80; ++frame) {
            const Result r = Sweep(*l, p, p + Vec3{0.5f, 0, 0}, {1, 1, 1});
            p = r.p;
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
            ASSERT_GE(NearestFace(*l, p), 1 - 0.001f) << "frame " << frame << " rise " << rise;
        }
        const float top = 4 * rise * 0.029f;
        if (rise < 34.48f) {
            EXPECT_GT(p.x, 700 * 0.029f + 4 * 100 * 0.029f) << "past the stairs";
            EXPECT_NEAR(p.y, top + 1.0f, 0.05f) << "on the top step";
        } else {
            EXPECT_NEAR(p.x, 700 * 0.029f - 1.001f, 2e-3f) << "held at the first riser";
            EXPECT_NEAR(p.y, 1.01f, 1e-3f);
        }
    }
}

// Random moves through a room with stairs and a curved patch: every result is finite and keeps
// the radius from every face, whatever the sweep met.
TEST(LevelSweep, EverySweepKeepsItsDistance) {
    LevelDesc d = Room();
    d.polygons = levelgen::Stairs(0, 700, 600, 0, 800, 100, 15, 6);
    d.patches.push_back(levelgen::BulgePatch(0, 5, 3, 1200, 200, 300, 500, 200));
    auto l = Build(d);
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 214013u + 2531011u;
        return float((state >> 16) & 0x7FFF) / 32767.0f;
    };
    Vec3 p{10, 5, 29};
    for (int i = 0; i < 600; ++i) {
        const Vec3 move{(next() - 0.5f) * 3, (next() - 0.5f) * 3, (next() - 0.5f) * 3};
        const Result r = Sweep(*l, p, p + move, {1, 1, 1});
        ASSERT_TRUE(std::isfinite(r.p.x) && std::isfinite(r.p.y) && std::isfinite(r.p.z)) << i;
        ASSERT_GE(NearestFace(*l, r.p), 1 - 0.001f) << "sweep " << i;
        p = r.p;
    }
    // An ellipsoid stays inside the room.
    for (int i = 0; i < 300; ++i) {
        const Vec3 move{(next() - 0.5f) * 4, (next() - 0.5f) * 4, (next() - 0.5f) * 4};
        const Result r = Sweep(*l, p, p + move, {1.5f, 1, 0.7f});
        ASSERT_TRUE(std::isfinite(r.p.x) && std::isfinite(r.p.y) && std::isfinite(r.p.z)) << i;
        EXPECT_GT(r.p.x, 1.49f);
        EXPECT_LT(r.p.x, Far - 1.49f);
        EXPECT_GT(r.p.y, 0.99f);
        EXPECT_GT(r.p.z, 0.69f);
        p = r.p;
    }
}

// A patch is a surface of its own with nothing solid behind it: the sphere meets it from either
// side, and meets its edges and corners wherever its centre is. Here a ramp rises along +x from
// the floor; a sphere standing on the floor beside it, its centre below the ramp's surface, walks
// into the ramp's side and is held by the side's edge instead of passing in under the surface.
TEST(LevelSweep, APatchHoldsTheSphereAtItsEdgesFromEitherSide) {
    LevelDesc d = Room();
    levelgen::PatchDesc ramp;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const float x = 600.0f + 400 * float(col);
            ramp.points.push_back({x, 1000.0f + 200 * float(row), (x - 600) / 8});
        }
    ramp.normals.assign(9, {-0.124f, 0, 0.992f});
    d.patches.push_back(ramp);
    auto l = Build(d);
    ASSERT_EQ(l->patches.size(), 1u);
    struct Case {
        const char* what;
        Vec3 from, move;
    };
    // World units: the ramp's side lies at z = 29 (file y 1000), its surface at height
    // (x - 17.4) / 8; the sphere of radius 1 stands on the floor (y = 1.001).
    const Case cases[] = {
        {"into the side, under the surface", {29, 1.001f, 27.8f}, {0, 0, 3}},
        {"into the side at a slant", {26, 1.001f, 27.8f}, {1.5f, 0, 2.5f}},
        {"past the high end's corner", {41.2f, 2.6f, 27.8f}, {-0.6f, 0, 2.4f}},
        {"up the ramp's underside", {38, 1.001f, 30}, {-8, 0, 0}},
    };
    for (const Case& c : cases) {
        const Result r = Sweep(*l, c.from, c.from + c.move, {1, 1, 1});
        EXPECT_EQ(r.hit, 1) << c.what;
        EXPECT_GE(NearestFace(*l, r.p), 1 - 0.002f)
            << c.what << " ends at " << r.p.x << " " << r.p.y << " " << r.p.z;
    }
}

// The edges and corners of a block meet the sphere at the first touch, whatever the angle: many
// sweeps from around a block at its edges and corners each end a radius from every face.
TEST(LevelSweep, TheEdgesAndCornersOfABlockHoldTheSphereAtEveryAngle) {
    LevelDesc d = Room();
    // A block 200 x 200 x 300 (file units) standing on the floor: four sides and a top.
    const levelgen::Vec3 o{900, 900, 0};
    d.polygons = {Quad(0, o, {200, 0, 0}, {0, 0, 300}, {0, -1, 0}, "textures/gen/block"),
                  Quad(0, {900, 1100, 0}, {200, 0, 0}, {0, 0, 300}, {0, 1, 0}, "textures/gen/block"),
                  Quad(0, o, {0, 200, 0}, {0, 0, 300}, {-1, 0, 0}, "textures/gen/block"),
                  Quad(0, {1100, 900, 0}, {0, 200, 0}, {0, 0, 300}, {1, 0, 0}, "textures/gen/block"),
                  Quad(0, {900, 900, 300}, {200, 0, 0}, {0, 200, 0}, {0, 0, 1}, "textures/gen/block")};
    auto l = Build(d);
    const Vec3 centre = W(1000, 1000, 150), corner = W(1100, 1100, 300);
    uint32_t state = 99;
    auto next = [&] {
        state = state * 214013u + 2531011u;
        return float((state >> 16) & 0x7FFF) / 32767.0f;
    };
    int checked = 0;
    for (int i = 0; i < 3000; ++i) {
        // From a point 1.2 to 3 units off the block, towards a point near one of its edges or
        // corners (the top corner (1100, 1100, 300) and the edges through it, mirrored).
        const Vec3 sign{next() < 0.5f ? -1.0f : 1.0f, 1, next() < 0.5f ? -1.0f : 1.0f};
        const Vec3 target = centre + Mul3(corner - centre, sign) +
                            Vec3{(next() - 0.5f) * 0.4f, (next() - 0.9f) * 0.4f, (next() - 0.5f) * 0.4f};
        const Vec3 dir = math::Normalize(Vec3{next() - 0.5f, next() - 0.5f, next() - 0.5f});
        const Vec3 from = target + dir * (1.2f + 1.8f * next());
        const bool inBlock =
            from.x > 26.1f && from.x < 31.9f && from.z > 26.1f && from.z < 31.9f && from.y < 8.7f;
        if (inBlock || NearestFace(*l, from) < 1.05f || from.y < 1.05f) continue;
        const Vec3 move = (target - from) * (1.0f + next());
        const Result r = Sweep(*l, from, from + move, {1, 1, 1});
        ASSERT_GE(NearestFace(*l, r.p), 1 - 0.002f)
            << "sweep " << i << " from " << from.x << " " << from.y << " " << from.z << " by " << move.x
            << " " << move.y << " " << move.z;
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}

// Stairs of open polygons can be entered from behind, where they have no faces: an ellipsoid
// walked back and forth below and past them, and a curved patch beside them, comes to overlap the
// corners of a riser from the front deeper than rounding leaves. Such corners do not hold it: held
// by them and by the patch's edge and the floor around it, it would not move again.
TEST(LevelSweep, ASphereDeepInCornersItCameThroughIsNotTrapped) {
    LevelDesc d;
    d.rooms[0].mins = {2048, 0, 0};
    d.rooms[0].maxs = {3072, 1024, 512};
    d.patches.push_back(levelgen::BulgePatch(0, 5, 3, 2304, 256, 0, 512, 2048));
    d.polygons = levelgen::Stairs(0, 2200, 200, 0, 600, 60, 14, 8);
    auto l = Build(d);
    Vec3 p = W(2100, 500, 100);
    float path = 0;
    for (int n = 0; n < 2000; ++n) {
        const float a = float(n % 200) * 0.0314159f;
        const Vec3 move = math::Normalize(Vec3{(n / 100) % 2 ? -0.9f : 0.9f, -0.3f, 0.3f * std::sin(a)});
        const Result r = Sweep(*l, p, p + move, {1, 2, 1});
        if (n >= 1000) path += std::fabs(r.p.x - p.x) + std::fabs(r.p.z - p.z);
        p = r.p;
    }
    // Free, it covers tens of units in the last thousand moves (walls and stairs stop some); held,
    // none.
    EXPECT_GT(path, 5);
}

// The room with a slab across it: its top at file height 300 over x and y 600 to 1400, its faces
// (the last of the level) brush model 1, named by an entity of `className` (none when empty). As
// level compilers store them, the model's faces lie in the models lump with the model's box and
// in no leaf but one whose box is a point at the origin.
std::unique_ptr<LevelData> SlabModel(const std::string& className, const std::string& shader,
                                     const std::string& shaders = "") {
    LevelDesc d = Room();
    d.polygons = {Quad(0, {600, 600, 300}, {800, 0, 0}, {0, 800, 0}, {0, 0, 1}, shader),
                  Quad(0, {600, 600, 280}, {800, 0, 0}, {0, 800, 0}, {0, 0, -1}, shader)};
    const levelgen::BuiltLevel b = levelgen::BuildLevel(d);
    const int32_t modelFaces = 2, worldFaces = b.faces - modelFaces;
    // Room 0's leaf keeps its walls; the outside leaf below takes the slab, with a point box.
    std::vector<uint8_t> leaves(b.bytes.begin() + b.lumps[LumpLeaves].offset,
                                b.bytes.begin() + b.lumps[LumpLeaves].offset + b.lumps[LumpLeaves].length);
    IbspLeaf room, zero;
    std::memcpy(&room, leaves.data(), sizeof room);
    std::memcpy(&zero, leaves.data() + size_t(b.outsideLeafLow) * sizeof zero, sizeof zero);
    room.leafFaceCount -= modelFaces;
    zero = IbspLeaf{0, 0, {0, 0, 0}, {0, 0, 0}, room.firstLeafFace + room.leafFaceCount, modelFaces, 0, 0};
    std::memcpy(leaves.data(), &room, sizeof room);
    std::memcpy(leaves.data() + size_t(b.outsideLeafLow) * sizeof zero, &zero, sizeof zero);
    std::vector<uint8_t> models;
    Append(&models, IbspModel{{0, 0, 0}, {2000, 2000, 1000}, 0, worldFaces, 0, 1});
    Append(&models, IbspModel{{600, 600, 280}, {1400, 1400, 300}, worldFaces, modelFaces, 0, 0});
    std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    if (!className.empty()) entities += "{\n\"model\" \"*1\"\n\"classname\" \"" + className + "\"\n}\n";
    const std::vector<uint8_t> image = WithLumps(
        b, {{LumpEntities, {entities.begin(), entities.end()}}, {LumpLeaves, leaves}, {LumpModels, models}});
    ClearLevelArchives();
    auto l = std::make_unique<LevelData>();
    ParseShaderScript(shaders, "", "test.shader", &l->scripts);
    std::string why;
    EXPECT_TRUE(LoadIBSPLevel(image, l.get(), &why)) << why;
    return l;
}

// The faces of brush models stand where they are drawn: walls, doors, platforms and the like
// ("func_" entities, which never move here) block as the world does, with the same rules for
// nonsolid faces; triggers and illusionary walls let things pass.
TEST(LevelSweep, BrushModelsOfEntitiesThatStandBlock) {
    struct Case {
        const char* className;
        const char* shader;
        bool blocks;
    };
    const Case cases[] = {
        {"func_static", "textures/gen/mud", true},
        {"func_door", "textures/gen/mud", true},
        {"func_plat", "textures/gen/mud", true},
        {"func_static", "textures/gen/nonsolid", false},
        {"func_illusionary", "textures/gen/mud", false},
        {"trigger_multiple", "textures/gen/mud", false},
        {"", "textures/gen/mud", false},  // a model no entity names
    };
    const std::string shaders = "textures/gen/nonsolid\n{\nsurfaceparm nonsolid\n}\n";
    const float top = 300 * 0.029f;
    for (const Case& c : cases) {
        auto l = SlabModel(c.className, c.shader, shaders);
        const std::string what = std::string(c.className) + " " + c.shader;
        // Dropped onto the slab's middle, sphere and ellipsoid: on it, or through to the floor.
        Result r = Sweep(*l, {29, 14, 29}, {29, -2, 29}, {1, 1, 1});
        EXPECT_EQ(r.hit, 1) << what;
        EXPECT_NEAR(r.p.y, c.blocks ? top + 1.001f : 1.001f, 2e-3f) << what;
        r = Sweep(*l, {29, 14, 29}, {29, -2, 29}, {1, 2, 1});
        EXPECT_NEAR(r.p.y, c.blocks ? top + 2.002f : 2.002f, 4e-3f) << what << " (ellipsoid)";
        // From below it blocks as well, by its underside.
        r = Sweep(*l, {29, 2, 29}, {29, 14, 29}, {1, 1, 1});
        EXPECT_NEAR(r.p.y, c.blocks ? 280 * 0.029f - 1.001f : 13.999f, 2e-3f) << what << " (from below)";
    }
}

// Two rooms side by side whose walls let the sphere pass: a wall standing slantwise in the first
// turns a move along +y aside towards +x, and its slide runs on into the second room, far from the
// line the move set out on, into a wall there listed in the second room's leaf. The slide is held by
// that wall as a sweep setting out along the slide would be, sphere and ellipsoid alike.
TEST(LevelSweep, ASlideIsHeldByWhatItMeetsFarFromItsFirstLine) {
    LevelDesc d;
    d.rooms.resize(2);
    for (int i = 0; i < 2; ++i) {
        d.rooms[size_t(i)].mins = {1000 * i, 0, 0};
        d.rooms[size_t(i)].maxs = {1000 * i + 1000, 1000, 1000};
        d.rooms[size_t(i)].shader = d.rooms[size_t(i)].floorShader = "textures/gen/nonsolid";
    }
    d.polygons = {Quad(0, {0, 0, 0}, {1000, 1000, 0}, {0, 0, 1000}, {1, -1, 0}, "textures/gen/wall"),
                  Quad(1, {1200, 800, 0}, {0, 600, 0}, {0, 0, 1000}, {-1, 0, 0}, "textures/gen/wall")};
    auto l = Build(d, "textures/gen/nonsolid\n{\nsurfaceparm nonsolid\n}\n");
    const Vec3 from = W(700, 100, 300), to = W(700, 2000, 300);
    for (Vec3 radii : {Vec3{1, 1, 1}, Vec3{1, 1.5f, 0.8f}}) {
        const Result r = Sweep(*l, from, to, radii);
        EXPECT_EQ(r.hit, 1);
        // Stopped short of the wall by what the steps keep (more for the ellipsoid, whose last step
        // meets the wall at a slant in its own space).
        const float wall = 1200 * FileToWorldScale - radii.x;
        EXPECT_LT(r.p.x, wall) << "radii " << radii.z;
        EXPECT_GT(r.p.x, wall - 0.02f) << "radii " << radii.z;
        EXPECT_GT(r.p.z, 1000 * FileToWorldScale) << "in the second room, radii " << radii.z;
    }
}

TEST(LevelSweep, MovesThatCannotBeSwept) {
    auto l = Build(Room());
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        Vec3 from, to, radii;
        Vec3 want;
    };
    const Case cases[] = {
        {"radius 0", {50, 14.5f, 29}, {70, 14.5f, 29}, {0, 0, 0}, {70, 14.5f, 29}},
        {"negative radius", {50, 14.5f, 29}, {70, 14.5f, 29}, {-1, -1, -1}, {70, 14.5f, 29}},
        {"one radius 0", {50, 14.5f, 29}, {70, 14.5f, 29}, {1, 0, 1}, {70, 14.5f, 29}},
        {"start not a number", {nan, 14.5f, 29}, {70, 14.5f, 29}, {1, 1, 1}, {70, 14.5f, 29}},
        {"end not a number", {50, 14.5f, 29}, {nan, 14.5f, 29}, {1, 1, 1}, {50, 14.5f, 29}},
    };
    for (const Case& c : cases) {
        const Result r = Sweep(*l, c.from, c.to, c.radii);
        EXPECT_EQ(r.hit, 0) << c.what;
        ExpectNear(r.p, c.want, 0, c.what);
    }
    // A centre on a wall's plane sweeps to a finite place.
    for (Vec3 radii : {Vec3{1, 1, 1}, Vec3{1, 2, 3}}) {
        const Result r = Sweep(*l, {Far, 14.5f, 29}, {Far - 0.5f, 14.5f, 31}, radii);
        EXPECT_TRUE(std::isfinite(r.p.x) && std::isfinite(r.p.y) && std::isfinite(r.p.z));
    }
}

// ---- The distance kept from the front of every solid polygon, over random sweeps ----

// A polygon as the sweep meets it, in world space: its corners (convex, in order), the side it is
// seen from and whether it blocks. Built beside the level's own description, so that what the
// test measures does not come from what the loader made.
struct Panel {
    std::vector<Vec3> corners;
    Vec3 normal;
    bool solid = true;
};

// Distance from p to the panel's nearest point.
float PanelDistance(const Panel& q, Vec3 p) {
    float best = 1e30f;
    for (size_t i = 1; i + 1 < q.corners.size(); ++i)
        best = std::min(best, TriangleDistance(p, q.corners[0], q.corners[i], q.corners[i + 1]));
    return best;
}

// Distance between the segments (a, b) and (c, d), in doubles.
double SegmentDistance(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    struct D3 {
        double x, y, z;
    };
    auto v = [](Vec3 p) { return D3{p.x, p.y, p.z}; };
    auto sub = [](D3 p, D3 q) { return D3{p.x - q.x, p.y - q.y, p.z - q.z}; };
    auto dot = [](D3 p, D3 q) { return p.x * q.x + p.y * q.y + p.z * q.z; };
    const D3 p1 = v(a), q1 = v(b), p2 = v(c), q2 = v(d);
    const D3 d1 = sub(q1, p1), d2 = sub(q2, p2), r = sub(p1, p2);
    const double aa = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    double s = 0, t = 0;
    if (aa <= 1e-18 && e <= 1e-18) {
        s = t = 0;
    } else if (aa <= 1e-18) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double cc = dot(d1, r);
        if (e <= 1e-18) {
            s = std::clamp(-cc / aa, 0.0, 1.0);
        } else {
            const double bb = dot(d1, d2), den = aa * e - bb * bb;
            s = den > 0 ? std::clamp((bb * f - cc * e) / den, 0.0, 1.0) : 0.0;
            t = (bb * s + f) / e;
            if (t < 0) {
                t = 0;
                s = std::clamp(-cc / aa, 0.0, 1.0);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((bb - cc) / aa, 0.0, 1.0);
            }
        }
    }
    const D3 x{p1.x + d1.x * s - p2.x - d2.x * t, p1.y + d1.y * s - p2.y - d2.y * t,
               p1.z + d1.z * s - p2.z - d2.z * t};
    return std::sqrt(dot(x, x));
}

// Whether the centre, moving straight from a to b, comes nearer than r to the panel while behind
// its plane: the sphere then meets the panel from its back, where a one-sided face lets it pass.
bool ThroughTheBack(const Panel& q, Vec3 a, Vec3 b, float r) {
    const float sa = math::Dot(q.normal, a - q.corners[0]), sb = math::Dot(q.normal, b - q.corners[0]);
    if (sa >= 0 && sb >= 0) return false;
    // The part of the move behind the plane.
    if (sa >= 0) a = a + (b - a) * (sa / (sa - sb));
    if (sb >= 0)
        b = a +
            (b - a) * (-math::Dot(q.normal, a - q.corners[0]) / (sb - math::Dot(q.normal, a - q.corners[0])));
    if (PanelDistance(q, a) < r || PanelDistance(q, b) < r) return true;
    for (size_t i = 0; i < q.corners.size(); ++i)
        if (SegmentDistance(a, b, q.corners[i], q.corners[(i + 1) % q.corners.size()]) < r) return true;
    return false;
}

// Where a way (its start, then where each step ends) first ends with its centre nearer than 0.99 of
// the radius to the front of a solid panel that it did not meet from behind on the way before:
// the step, the panel and the distance, or "" when it never does.
std::string InsideAFront(const std::vector<Panel>& panels, const std::vector<Vec3>& path, float r) {
    for (size_t k = 1; k < path.size(); ++k) {
        const Vec3 p = path[k];
        if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
            return "step " + std::to_string(k) + " ends at a coordinate that is not a number";
        for (size_t j = 0; j < panels.size(); ++j) {
            const Panel& q = panels[j];
            if (!q.solid || math::Dot(q.normal, p - q.corners[0]) < 0) continue;
            const float d = PanelDistance(q, p);
            if (d >= 0.99f * r) continue;
            bool back = false;
            for (size_t m = 1; m <= k && !back; ++m) back = ThroughTheBack(q, path[m - 1], path[m], r);
            if (!back)
                return "step " + std::to_string(k) + " ends " + std::to_string(d) + " from panel " +
                       std::to_string(j);
        }
    }
    return "";
}

// A scene of panels written as polygon faces into a room, whose six walls are panels too.
struct PanelScene {
    const char* what;
    std::vector<Panel> panels;
    LevelDesc desc;
};

constexpr const char* Nonsolid = "textures/gen/nonsolid";

// The polygon with file-space corners `points` (in a plane) facing the side `normal` (file space)
// points to: wound as level files wind them, and the same as a panel. Its triangles are the fan
// of its corners, or the mesh indices given (each triangle's corners in ascending order, so that
// they turn as the polygon does).
void AddPanel(PanelScene* s, std::vector<levelgen::Vec3> points, levelgen::Vec3 normal, bool solid = true,
              std::optional<std::vector<int32_t>> meshIndices = std::nullopt) {
    auto sub = [](levelgen::Vec3 a, levelgen::Vec3 b) {
        return levelgen::Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    const levelgen::Vec3 e1 = sub(points[1], points[0]), e2 = sub(points[2], points[0]);
    // Clockwise seen from the front: the front is along e2 x e1.
    const levelgen::Vec3 front{e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2],
                               e2[0] * e1[1] - e2[1] * e1[0]};
    const bool reverse = front[0] * normal[0] + front[1] * normal[1] + front[2] * normal[2] < 0;
    if (reverse) std::reverse(points.begin(), points.end());
    levelgen::PolygonDesc p;
    p.points = points;
    p.shader = solid ? "textures/gen/panel" : Nonsolid;
    p.meshIndices = meshIndices;
    s->desc.polygons.push_back(p);
    Panel q;
    for (const levelgen::Vec3& c : points) q.corners.push_back(W(c[0], c[1], c[2]));
    // The plane's own normal, on the side `normal` points to.
    const float flip = reverse ? -1.0f : 1.0f;
    q.normal = math::Normalize(W(front[0] * flip, front[1] * flip, front[2] * flip));
    q.solid = solid;
    s->panels.push_back(q);
}

// The quad o, o + u, o + u + v, o + v (file space) facing `normal`.
void AddQuad(PanelScene* s, levelgen::Vec3 o, levelgen::Vec3 u, levelgen::Vec3 v, levelgen::Vec3 normal,
             bool solid = true) {
    auto add = [](levelgen::Vec3 a, levelgen::Vec3 b) {
        return levelgen::Vec3{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    };
    AddPanel(s, {o, add(o, u), add(add(o, u), v), add(o, v)}, normal, solid);
}

// A room of 20000 x 20000 x 12000 file units (world 580 x 348 x 580) with its walls as panels,
// and the scene's panels about its middle (file 8500 to 11500 on each axis, height 4500 to 7500).
PanelScene PanelRoom(const char* what) {
    PanelScene s;
    s.what = what;
    s.desc.rooms[0].mins = {0, 0, 0};
    s.desc.rooms[0].maxs = {20000, 20000, 12000};
    const float X = 20000, Y = 20000, Z = 12000;
    auto wall = [&](std::vector<levelgen::Vec3> c, levelgen::Vec3 n) {
        Panel q;
        for (const levelgen::Vec3& p : c) q.corners.push_back(W(p[0], p[1], p[2]));
        q.normal = math::Normalize(W(n[0], n[1], n[2]));
        s.panels.push_back(q);
    };
    wall({{0, 0, 0}, {X, 0, 0}, {X, Y, 0}, {0, Y, 0}}, {0, 0, 1});
    wall({{0, 0, Z}, {X, 0, Z}, {X, Y, Z}, {0, Y, Z}}, {0, 0, -1});
    wall({{0, 0, 0}, {X, 0, 0}, {X, 0, Z}, {0, 0, Z}}, {0, 1, 0});
    wall({{0, Y, 0}, {X, Y, 0}, {X, Y, Z}, {0, Y, Z}}, {0, -1, 0});
    wall({{0, 0, 0}, {0, Y, 0}, {0, Y, Z}, {0, 0, Z}}, {1, 0, 0});
    wall({{X, 0, 0}, {X, Y, 0}, {X, Y, Z}, {X, 0, Z}}, {-1, 0, 0});
    return s;
}

// Polygons of several triangles about the room's middle, slanted: a quad, an octagon (a fan of six
// triangles) and a heptagon whose mesh indices zig-zag across it (five triangles, their inner
// edges not meeting at one corner), each alone.
std::vector<PanelScene> ManyTrianglePolygons() {
    const levelgen::Vec3 centre{10000, 10000, 6000};
    // The plane's axes and its front (file space, orthonormal).
    const levelgen::Vec3 u{0.8f, 0.6f, 0}, v{-0.36f, 0.48f, 0.8f}, front{0.48f, -0.64f, 0.6f};
    auto polygon = [&](int corners, float radius) {
        std::vector<levelgen::Vec3> points;
        for (int i = 0; i < corners; ++i) {
            const float a = 6.2831853f * float(i) / float(corners) + 0.3f;
            const float x = radius * std::cos(a), y = radius * std::sin(a);
            points.push_back({centre[0] + u[0] * x + v[0] * y, centre[1] + u[1] * x + v[1] * y,
                              centre[2] + u[2] * x + v[2] * y});
        }
        return points;
    };
    std::vector<PanelScene> out;
    {
        PanelScene s = PanelRoom("a slanted quad of two triangles");
        AddPanel(&s, polygon(4, 1500), front);
        out.push_back(s);
    }
    {
        PanelScene s = PanelRoom("an octagon of six triangles");
        AddPanel(&s, polygon(8, 1500), front);
        out.push_back(s);
    }
    {
        PanelScene s = PanelRoom("a heptagon of five triangles zig-zagging across it");
        AddPanel(&s, polygon(7, 1500), front, true,
                 std::vector<int32_t>{0, 1, 6, 1, 5, 6, 1, 2, 5, 2, 4, 5, 2, 3, 4});
        out.push_back(s);
    }
    return out;
}

std::vector<PanelScene> PanelScenes() {
    std::vector<PanelScene> out;
    {
        PanelScene s = PanelRoom("one wall");
        AddQuad(&s, {10000, 8500, 4500}, {0, 3000, 0}, {0, 0, 3000}, {-1, 0, 0});
        out.push_back(s);
    }
    {
        PanelScene s = PanelRoom("one slanted quad");
        AddQuad(&s, {9000, 8500, 4500}, {0, 3000, 0}, {2000, 0, 2000}, {-1, 0, 1});
        out.push_back(s);
    }
    {
        PanelScene s = PanelRoom("one triangle");
        AddPanel(&s, {{8500, 8500, 5000}, {11500, 9000, 6000}, {9500, 11500, 7000}}, {-0.2f, -0.2f, 1});
        out.push_back(s);
    }
    // Two walls meeting at the first's side edge (x = 10000, y = 8500) as a block's corner would,
    // the second not closing it: nonsolid, or facing into the block.
    for (int kind = 0; kind < 2; ++kind) {
        PanelScene s = PanelRoom(kind == 0 ? "a corner whose second wall is nonsolid"
                                           : "a corner whose second wall faces away");
        AddQuad(&s, {10000, 8500, 4500}, {0, 3000, 0}, {0, 0, 3000}, {-1, 0, 0});
        AddQuad(&s, {10000, 8500, 4500}, {3000, 0, 0}, {0, 0, 3000}, {0, kind == 0 ? -1.0f : 1.0f, 0},
                kind == 1);
        out.push_back(s);
    }
    {
        // The same wall continued in its own plane by a wall that faces the other way.
        PanelScene s = PanelRoom("a wall continued by one facing away");
        AddQuad(&s, {10000, 8500, 4500}, {0, 3000, 0}, {0, 0, 3000}, {-1, 0, 0});
        AddQuad(&s, {10000, 5500, 4500}, {0, 3000, 0}, {0, 0, 3000}, {1, 0, 0});
        out.push_back(s);
    }
    {
        // A slab thinner than every radius: a top and an underside, no sides.
        PanelScene s = PanelRoom("a thin slab");
        AddQuad(&s, {8500, 8500, 6000}, {3000, 0, 0}, {0, 3000, 0}, {0, 0, 1});
        AddQuad(&s, {8500, 8500, 5900}, {3000, 0, 0}, {0, 3000, 0}, {0, 0, -1});
        out.push_back(s);
    }
    {
        PanelScene s = PanelRoom("a closed block");
        const float lo = 8500, hi = 11500, zl = 4500, zh = 7500, w = hi - lo, h = zh - zl;
        AddQuad(&s, {lo, lo, zl}, {w, 0, 0}, {0, w, 0}, {0, 0, -1});
        AddQuad(&s, {lo, lo, zh}, {w, 0, 0}, {0, w, 0}, {0, 0, 1});
        AddQuad(&s, {lo, lo, zl}, {w, 0, 0}, {0, 0, h}, {0, -1, 0});
        AddQuad(&s, {lo, hi, zl}, {w, 0, 0}, {0, 0, h}, {0, 1, 0});
        AddQuad(&s, {lo, lo, zl}, {0, w, 0}, {0, 0, h}, {-1, 0, 0});
        AddQuad(&s, {hi, lo, zl}, {0, w, 0}, {0, 0, h}, {1, 0, 0});
        out.push_back(s);
    }
    for (const PanelScene& s : ManyTrianglePolygons()) out.push_back(s);
    return out;
}

// Random sweeps of spheres of radius 5 to 30 about each scene's panels, from random clear starts
// (or, as when walking, from where the last sweep ended) in random directions over random
// lengths, half of them towards the panels' edges: no sweep ends with its centre nearer than 0.99 of the
// radius to the front of a solid panel, unless it met that panel from behind on the way. The way is followed
// step by step: a sweep allowed k slide steps ends where the full sweep's k-th step ends.
TEST(LevelSweep, NoSweepEndsInsideTheFrontOfASolidPolygon) {
    const std::string shaders = "textures/gen/nonsolid\n{\nsurfaceparm nonsolid\n}\n";
    const int sweeps = 1000;  // per scene
    uint32_t state = 20240611;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    };
    for (const PanelScene& scene : PanelScenes()) {
        auto l = Build(scene.desc, shaders);
        const Vec3 middle = W(10000, 10000, 6000);
        int checked = 0, failures = 0;
        Vec3 start{0, 0, 0};
        float r = 0;
        bool walking = false;
        for (int i = 0; i < sweeps && failures < 3; ++i) {
            if (!walking) {
                r = 5 + 25 * next();
                start = middle + Vec3{(next() - 0.5f), (next() - 0.5f), (next() - 0.5f)} * (2 * (60 + 2 * r));
            }
            bool clear = true;
            for (const Panel& q : scene.panels)
                if (q.solid && PanelDistance(q, start) < (walking ? 0.99f : 1.0f) * r) clear = false;
            walking = false;
            if (!clear) continue;
            Vec3 end;
            if (next() < 0.5f) {
                const Vec3 dir = math::Normalize(Vec3{next() - 0.5f, next() - 0.5f, next() - 0.5f});
                end = start + dir * (next() < 0.5f ? 150 * next() : r * next());
            } else {
                // Towards a point about an edge of one of the scene's own panels, and on past it.
                const Panel& q = scene.panels[6 + size_t(next() * float(scene.panels.size() - 6)) %
                                                      (scene.panels.size() - 6)];
                const size_t e = size_t(next() * float(q.corners.size())) % q.corners.size();
                const Vec3 a = q.corners[e], b = q.corners[(e + 1) % q.corners.size()];
                const Vec3 near =
                    a + (b - a) * next() + Vec3{next() - 0.5f, next() - 0.5f, next() - 0.5f} * (3 * r);
                end = start + (near - start) * (0.5f + next());
            }
            std::vector<Vec3> path{start};
            for (int depth = 1; depth <= 5; ++depth)
                path.push_back(Sweep(*l, start, end, {r, r, r}, depth).p);
            ++checked;
            const std::string inside = InsideAFront(scene.panels, path, r);
            const bool fine = inside.empty();
            if (!fine) {
                ADD_FAILURE() << scene.what << ", sweep " << i << " radius " << r << " from " << start.x
                              << " " << start.y << " " << start.z << " to " << end.x << " " << end.y << " "
                              << end.z << ": " << inside;
                ++failures;
            }
            // Most sweeps go on from where this one ended.
            walking = fine && next() < 0.7f;
            start = path.back();
        }
        EXPECT_GT(checked, sweeps / 2) << scene.what;
    }
}

// A wall 64 x 80 file units facing +x, as level compilers leave one whose side edge (y = 4048)
// no neighbour closes: none, a nonsolid one, or one facing into the block. A sphere as wide as a
// player walked into that edge, straight along -x just beside it or across the wall's plane from
// beside its back, is held a radius from it on every frame.
TEST(LevelSweep, AWallsSideEdgeHoldsTheSphereItsNeighboursDoNot) {
    const float r = 15 * FileToWorldScale;
    struct Walk {
        const char* what;
        levelgen::Vec3 from, step;  // file units, a step per frame
    };
    const Walk walks[] = {
        {"along -x, 2 units beside the edge", {-3300, 4046, 3422}, {-8, 0, 0}},
        // These cross the plane 18 to 22 units beside the edge (farther than the radius).
        {"across the plane, then into the edge", {-3420, 4002, 3422}, {8, 8, 0}},
        {"across the plane, then along the wall", {-3420, 3972, 3422}, {4, 8, 0}},
        {"across the plane at a slant", {-3400, 4010, 3460}, {3, 6, -2}},
    };
    for (int neighbour = 0; neighbour < 3; ++neighbour) {
        PanelScene s;
        s.what = neighbour == 0   ? "alone"
                 : neighbour == 1 ? "beside a nonsolid wall"
                                  : "beside a wall facing away";
        s.desc.rooms[0].mins = {-4000, 3500, 3000};
        s.desc.rooms[0].maxs = {-2000, 5000, 4000};
        AddQuad(&s, {-3392, 4048, 3392}, {0, 64, 0}, {0, 0, 80}, {1, 0, 0});
        if (neighbour > 0)
            AddQuad(&s, {-3456, 4048, 3392}, {64, 0, 0}, {0, 0, 80}, {0, neighbour == 1 ? -1.0f : 1.0f, 0},
                    neighbour == 2);
        auto l = Build(s.desc, "textures/gen/nonsolid\n{\nsurfaceparm nonsolid\n}\n");
        const Panel& wall = s.panels[0];
        for (const Walk& w : walks) {
            Vec3 p = W(w.from[0], w.from[1], w.from[2]);
            const Vec3 step = W(w.step[0], w.step[1], w.step[2]);
            int hits = 0;
            for (int frame = 0; frame < 30; ++frame) {
                const Result res = Sweep(*l, p, p + step, {r, r, r});
                hits += res.hit;
                p = res.p;
                if (math::Dot(wall.normal, p - wall.corners[0]) < 0) continue;
                const float d = PanelDistance(wall, p);
                if (d < 0.99f * r) {
                    ADD_FAILURE() << s.what << ", " << w.what << ": frame " << frame << " ends "
                                  << WorldLengthToFile(d) << " file units from the wall";
                    break;
                }
            }
            EXPECT_GT(hits, 0) << s.what << ", " << w.what;
        }
    }
}

// The polygons of several triangles, each met from behind by random sweeps of spheres and
// ellipsoids of radius 5 to 30 whose centres come through the polygon's back inside it, at every
// angle to it from nearly along it to straight through, most of them going on in front of it
// within the radius over its inner edges (where its triangles meet) and some of them then along a
// wall that stands on its front: every sweep, followed step by step, ends where it ends with the
// polygon nonsolid.
TEST(LevelSweep, ASphereThatCameThroughAPolygonsBackPassesItWholly) {
    const std::string shaders = "textures/gen/nonsolid\n{\nsurfaceparm nonsolid\n}\n";
    uint32_t state = 7519;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    };
    for (const PanelScene& base : ManyTrianglePolygons()) {
        for (bool wall : {false, true}) {
            PanelScene scene = base;
            const Panel face = scene.panels.back();
            // The wall: along the polygon's middle, standing on its front, facing one way.
            if (wall)
                AddQuad(&scene, {8800, 9100, 6000}, {2400, 1800, 0}, {960, -1280, 1200},
                        {-0.36f, 0.48f, 0.8f});
            PanelScene absent = scene;
            absent.desc.polygons[0].shader = Nonsolid;
            auto l = Build(scene.desc, shaders), without = Build(absent.desc, shaders);
            // The plane's axes in world space.
            const Vec3 n = face.normal, a = math::Normalize(face.corners[1] - face.corners[0]),
                       b = math::Cross(n, a);
            const Vec3 middle = W(10000, 10000, 6000);
            // Whether a point of the plane lies inside the polygon, half a unit or more from its
            // outline: on the same side of every edge.
            auto inside = [&](Vec3 q) {
                int below = 0, above = 0;
                for (size_t k = 0; k < face.corners.size(); ++k) {
                    const Vec3 c = face.corners[k], d = face.corners[(k + 1) % face.corners.size()];
                    const float e = math::Dot(math::Cross(d - c, q - c), n) / math::Length(d - c);
                    below += e < -0.5f;
                    above += e > 0.5f;
                }
                return std::max(below, above) == int(face.corners.size());
            };
            int failures = 0, judged = 0, inFront = 0;
            for (int i = 0; i < 1500 && failures < 3; ++i) {
                const bool ellipsoid = next() < 0.25f;
                const Vec3 radii = ellipsoid ? Vec3{5 + 25 * next(), 5 + 25 * next(), 5 + 25 * next()}
                                             : Vec3{1, 1, 1} * (5 + 25 * next());
                const float r = std::max({radii.x, radii.y, radii.z});
                // Where the centre comes through: anywhere inside the polygon, or near one of the
                // corners (where its inner edges meet), kept off its outline.
                Vec3 at;
                for (;;) {
                    const float reach = next() < 0.5f ? 40.0f : 8.0f;
                    const Vec3 around =
                        next() < 0.5f ? middle : face.corners[size_t(next() * 7.0f) % face.corners.size()];
                    at = around + a * ((next() - 0.5f) * 2 * reach) + b * ((next() - 0.5f) * 2 * reach);
                    at = at - n * math::Dot(n, at - face.corners[0]);
                    if (inside(at)) break;
                }
                // At an angle of 0.5 to 90 degrees to the plane, half of them below 15.
                const float angle =
                    (next() < 0.5f ? 0.5f + 14.5f * next() : 0.5f + 89.5f * next()) * 0.0174533f;
                const float heading = 6.2831853f * next();
                const Vec3 dir =
                    (a * std::cos(heading) + b * std::sin(heading)) * std::cos(angle) + n * std::sin(angle);
                const Vec3 from = at - dir * (r * (0.05f + 3 * next()));
                const Vec3 to = at + dir * (r * 4 * next());
                // The way without the polygon, step by step; the sweeps judged are those whose centre
                // comes through its plane inside it (the wall may turn a way aside before that).
                std::vector<Result> want{{from, 0}};
                for (int depth = 1; depth <= 5; ++depth)
                    want.push_back(Sweep(*without, from, to, radii, depth));
                bool through = false;
                for (size_t k = 1; k < want.size(); ++k) {
                    const float s0 = math::Dot(n, want[k - 1].p - face.corners[0]),
                                s1 = math::Dot(n, want[k].p - face.corners[0]);
                    if (s0 >= 0) break;
                    if (s1 < 0) continue;
                    through = s0 < -1e-2f * r &&
                              inside(want[k - 1].p + (want[k].p - want[k - 1].p) * (s0 / (s0 - s1)));
                    break;
                }
                if (!through) continue;
                ++judged;
                for (int depth = 1; depth <= 5; ++depth) {
                    const Result got = Sweep(*l, from, to, radii, depth);
                    const float off = math::Length(got.p - want[size_t(depth)].p);
                    if (depth == 5 && math::Dot(n, got.p - face.corners[0]) > 0 &&
                        PanelDistance(face, got.p) < r)
                        ++inFront;
                    if (off <= 1e-3f && got.hit == want[size_t(depth)].hit) continue;
                    ADD_FAILURE() << scene.what << (wall ? " with a wall" : "") << ", sweep " << i
                                  << " radii " << radii.x << " " << radii.y << " " << radii.z << " from "
                                  << from.x << " " << from.y << " " << from.z << " to " << to.x << " " << to.y
                                  << " " << to.z << ", depth " << depth << ": ends " << off
                                  << " from where it ends without it";
                    ++failures;
                    break;
                }
            }
            EXPECT_GT(judged, 1000) << scene.what;
            // Most end in front of the polygon, overlapping it.
            EXPECT_GT(inFront, 300) << scene.what;
        }
    }
}

// The first step of a way (its start, then where each step ends) whose centre goes from the front
// of a solid panel through its plane inside it, described, or "".
std::string ThroughAFront(const std::vector<Panel>& panels, const std::vector<Vec3>& path) {
    for (size_t k = 1; k < path.size(); ++k)
        for (size_t j = 0; j < panels.size(); ++j) {
            const Panel& q = panels[j];
            const float sa = math::Dot(q.normal, path[k - 1] - q.corners[0]),
                        sb = math::Dot(q.normal, path[k] - q.corners[0]);
            if (!q.solid || sa < 0 || sb > -1e-3f) continue;
            const Vec3 at = path[k - 1] + (path[k] - path[k - 1]) * (sa / (sa - sb));
            if (PanelDistance(q, at) < 1e-3f)
                return "step " + std::to_string(k) + " goes through panel " + std::to_string(j);
        }
    return "";
}

// A sphere or ellipsoid whose centre stands in front of a face, nearer its plane than the radius,
// but beside it (beyond one of its edges, which it overlaps: it came round from behind) is held by
// the face once its move brings it over the face and on into it, as one that set out over the face
// is at once: never does its centre go on through the face. Beside a wall's free edge, and in a
// ceiling's corner where two slanted faces meet, come down out of the one's back beside the other.
TEST(LevelSweep, ASphereBesideAFaceIsHeldWhenItComesOverIt) {
    const std::vector<levelgen::Vec3> wall = {
        {10000, 8500, 4500}, {10000, 11500, 4500}, {10000, 11500, 7500}, {10000, 8500, 7500}};
    const std::vector<std::vector<levelgen::Vec3>> corner = {
        {{9960, 10032, 5996}, {10344, 10032, 5996}, {10344, 9984.75f, 6023}, {10007.25f, 9984.75f, 6023}},
        {{9960, 10032, 5996},
         {10007.25f, 9984.75f, 6023},
         {10007.25f, 9728, 6023},
         {10007.25f, 9632, 6023},
         {9960, 9632, 5996},
         {9960, 9648, 5996}}};
    struct Way {
        const char* what;
        std::vector<std::vector<levelgen::Vec3>> polygons;  // file space, each with its front
        std::vector<levelgen::Vec3> fronts;
        std::vector<levelgen::Vec3> points;  // file space: the start, then each frame's goal
        levelgen::Vec3 radii;                // file units
    };
    const Way ways[] = {
        {"a wall's free edge, a sphere",
         {wall},
         {{-1, 0, 0}},
         {{10010, 8492, 6000}, {9995, 8492, 6000}, {10020, 8600, 6000}},
         {15, 15, 15}},
        {"a wall's free edge, an ellipsoid",
         {wall},
         {{-1, 0, 0}},
         {{10010, 8490, 6000}, {9990, 8490, 6000}, {10030, 8600, 6010}},
         {21, 16.5f, 10.5f}},
        {"a ceiling's corner, an ellipsoid",
         corner,
         {{0, -0.4961f, -0.8682f}, {0.4961f, 0, -0.8682f}},
         {{9974.5f, 10048.7f, 6026.4f}, {9977.43f, 10017.23f, 6004.85f}, {10025, 9690.6f, 6035.8f}},
         {21, 16.5f, 10.5f}},
    };
    for (const Way& w : ways) {
        PanelScene s = PanelRoom(w.what);
        for (size_t i = 0; i < w.polygons.size(); ++i)
            AddPanel(&s, w.polygons[i], w.fronts[i], true,
                     w.polygons[i].size() == 6
                         ? std::optional(std::vector<int32_t>{0, 1, 2, 0, 2, 5, 2, 3, 5, 3, 4, 5})
                         : std::nullopt);
        auto l = Build(s.desc);
        const Vec3 radii = W(w.radii[0], w.radii[1], w.radii[2]);
        // Each frame a sweep from where the last one ended, followed step by step.
        std::vector<Vec3> path{W(w.points[0][0], w.points[0][1], w.points[0][2])};
        for (size_t frame = 1; frame < w.points.size(); ++frame) {
            const Vec3 from = path.back(), to = W(w.points[frame][0], w.points[frame][1], w.points[frame][2]);
            for (int depth = 1; depth <= 5; ++depth) path.push_back(Sweep(*l, from, to, radii, depth).p);
        }
        EXPECT_EQ(ThroughAFront(s.panels, path), "") << w.what;
    }
}

// A wall whose polygon holds a sliver triangle along its foot, a corner of it an eighth of a unit
// behind the wall's plane (as level compilers leave them): the sliver's own plane lies across the
// wall's. A sphere or ellipsoid moved down into the wall, its centre's line carried on through that
// sliver from above, is held by the wall's front as by the wall without the sliver.
TEST(LevelSweep, AWallsSliverAcrossItsPlaneLetsNothingThrough) {
    // Along the foot (z = 4500): corners at y 8500, 9000 (nudged back) and 9100; then the top.
    const std::vector<levelgen::Vec3> points = {{10000, 8500, 4500},  {10000.125f, 9000, 4500},
                                                {10000, 9100, 4500},  {10000, 11500, 4500},
                                                {10000, 11500, 7500}, {10000, 8500, 7500}};
    for (bool sliver : {true, false}) {
        PanelScene s = PanelRoom(sliver ? "with the sliver" : "without it");
        levelgen::PolygonDesc p;
        p.points = points;
        p.meshIndices = sliver ? std::vector<int32_t>{0, 1, 2, 0, 2, 5, 2, 4, 5, 2, 3, 4}
                               : std::vector<int32_t>{0, 2, 5, 2, 4, 5, 2, 3, 4};
        s.desc.polygons.push_back(p);
        auto l = Build(s.desc);
        ASSERT_FALSE(l->faceBent.back()) << "the wall is flat";
        // Radii in file units; each sets out 30 units short of the wall, 40 above the foot.
        for (Vec3 radii : {Vec3{15, 15, 15}, Vec3{21, 16.5f, 10.5f}}) {
            const Vec3 r = W(radii.x, radii.y, radii.z);
            // The centre's line comes to the foot's plane 0.03 behind the wall, over the sliver.
            const Vec3 at = W(10000.03f, 9050, 4500);
            const Vec3 from = at + W(-radii.x - 30, 0, 40), to = at + (at - from);
            for (int depth = 1; depth <= 5; ++depth) {
                const Result got = Sweep(*l, from, to, r, depth);
                EXPECT_EQ(got.hit, 1) << s.what << ", depth " << depth;
                const Point3 f = WorldToFile(got.p.x, got.p.y, got.p.z);
                EXPECT_LE(f.x, 10000 - 0.99f * radii.x)
                    << s.what << ", radii " << radii.x << ", depth " << depth << ": ends at " << f.x << " "
                    << f.y << " " << f.z;
            }
        }
    }
}

// ---- Bent polygons: terrain ----

// The triangles of a bent polygon (file-space points, each triangle clockwise seen from its front)
// as panels.
std::vector<Panel> TrianglePanels(const std::vector<levelgen::Vec3>& points,
                                  const std::vector<int32_t>& triangles) {
    std::vector<Panel> out;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        const levelgen::Vec3 &a = points[size_t(triangles[i])], &b = points[size_t(triangles[i + 1])],
                             &c = points[size_t(triangles[i + 2])];
        const levelgen::Vec3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]},
            e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // Clockwise seen from the front: the front is along e2 x e1.
        const levelgen::Vec3 front{e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2],
                                   e2[0] * e1[1] - e2[1] * e1[0]};
        Panel q;
        q.corners = {W(a[0], a[1], a[2]), W(b[0], b[1], b[2]), W(c[0], c[1], c[2])};
        q.normal = math::Normalize(W(front[0], front[1], front[2]));
        out.push_back(q);
    }
    return out;
}

// A polygon face as level compilers write terrain: points on no one plane, its triangles among
// the mesh vertices, a stored normal of (0, 0, 0).
levelgen::PolygonDesc BentPolygon(const std::vector<levelgen::Vec3>& points,
                                  const std::vector<int32_t>& triangles) {
    levelgen::PolygonDesc p;
    p.points = points;
    p.meshIndices = triangles;
    p.normal = levelgen::Vec3{0, 0, 0};
    p.shader = "textures/gen/terrain";
    return p;
}

// A tent along y: two slopes of one polygon meeting at a ridge 100 units high (file space), facing
// out of the tent or into it. A sphere of a player's radius moved along +x at it, 30 units above
// its foot, meets one slope from the front (outside it, or inside it after coming through the
// other's back), while its move, carried on, would come through the other slope's back: it is
// held where it is held by the same tent written as two flat polygons, one a slope, and no step
// of the way ends inside the front of a slope it did not come through.
TEST(LevelSweep, ABentPolygonIsJudgedTriangleByTriangle) {
    const std::vector<levelgen::Vec3> tent = {{9900, 9800, 6000},   {10000, 9800, 6100},
                                              {10100, 9800, 6000},  {10100, 10200, 6000},
                                              {10000, 10200, 6100}, {9900, 10200, 6000}};
    const float r = 15 * FileToWorldScale;
    for (bool outward : {false, true}) {
        // A B E, A E F and B C D, B D E, or each turned over.
        std::vector<int32_t> triangles = {0, 1, 4, 0, 4, 5, 1, 2, 3, 1, 3, 4};
        if (outward)
            for (size_t i = 0; i < triangles.size(); i += 3) std::swap(triangles[i + 1], triangles[i + 2]);
        LevelDesc bent = PanelRoom("").desc, flat = bent;
        bent.polygons.push_back(BentPolygon(tent, triangles));
        // The slopes apart: A B E F and B C D E, each with its two triangles.
        for (int slope = 0; slope < 2; ++slope) {
            const std::vector<int32_t> corners =
                slope == 0 ? std::vector<int32_t>{0, 1, 4, 5} : std::vector<int32_t>{1, 2, 3, 4};
            levelgen::PolygonDesc p;
            for (int32_t c : corners) p.points.push_back(tent[size_t(c)]);
            std::vector<int32_t> own;
            for (size_t i = size_t(slope) * 6; i < size_t(slope) * 6 + 6; ++i)
                own.push_back(
                    int32_t(std::find(corners.begin(), corners.end(), triangles[i]) - corners.begin()));
            p.meshIndices = own;
            flat.polygons.push_back(p);
        }
        auto lb = Build(bent), lf = Build(flat);
        ASSERT_EQ(lb->faceBent.size(), lb->faces.size());
        EXPECT_TRUE(lb->faceBent.back()) << "the tent";
        EXPECT_FALSE(lf->faceBent.back()) << "a slope";
        const std::vector<Panel> panels = TrianglePanels(tent, triangles);
        for (float length : {280.0f, 350.0f, 500.0f}) {
            for (Vec3 radii : {Vec3{r, r, r}, Vec3{r, 1.3f * r, 0.8f * r}}) {
                const std::string what = std::string(outward ? "facing out" : "facing in") + ", " +
                                         std::to_string(int(length)) + " units, radii " +
                                         std::to_string(radii.x) + " " + std::to_string(radii.y);
                const Vec3 from = W(9800, 10000, 6030), to = W(9800 + length, 10000, 6030);
                std::vector<Vec3> path{from};
                for (int depth = 1; depth <= 5; ++depth) {
                    const Result got = Sweep(*lb, from, to, radii, depth),
                                 want = Sweep(*lf, from, to, radii, depth);
                    EXPECT_EQ(got.hit, 1) << what << ", depth " << depth;
                    EXPECT_EQ(got.hit, want.hit) << what << ", depth " << depth;
                    EXPECT_LE(math::Length(got.p - want.p), 1e-3f)
                        << what << ", depth " << depth << ": ends at " << got.p.x << " " << got.p.y << " "
                        << got.p.z << ", the flat slopes at " << want.p.x << " " << want.p.y << " "
                        << want.p.z;
                    path.push_back(got.p);
                }
                if (radii.x == radii.y) {
                    EXPECT_EQ(InsideAFront(panels, path, r), "") << what;
                }
            }
        }
    }
}

// Terrain of bent polygons: four by four polygons of 300 x 300 file units, each a grid of 25-unit
// cells, over narrow ridges 40 units high along y (a cell to either side of the crest, steeper
// than a step climbs) crossing lower, wider ones along x. A sphere of a player's radius dropped on
// its middle and walked, then pushed, under gravity in 24 headings never goes below the surface
// and never ends a frame inside the front of one of its triangles.
TEST(LevelSweep, ASphereWalksOverBentTerrainAtEveryAngle) {
    const float lo = 9400, cell = 25;
    const int cells = 48, perPolygon = 12;
    auto height = [&](float x, float y) {
        const float mx = std::fmod(x - lo, 100.0f), my = std::fmod(y - lo, 150.0f);
        return 6000 + 40 * std::max(0.0f, 1 - std::fabs(mx - 50) / 25) +
               30 * std::max(0.0f, 1 - std::fabs(my - 75) / 50);
    };
    LevelDesc d = PanelRoom("").desc;
    std::vector<Panel> panels;
    for (int py = 0; py < cells; py += perPolygon)
        for (int px = 0; px < cells; px += perPolygon) {
            std::vector<levelgen::Vec3> points;
            for (int j = 0; j <= perPolygon; ++j)
                for (int i = 0; i <= perPolygon; ++i) {
                    const float x = lo + cell * float(px + i), y = lo + cell * float(py + j);
                    points.push_back({x, y, height(x, y)});
                }
            std::vector<int32_t> triangles;
            const int32_t row = perPolygon + 1;
            for (int32_t j = 0; j < perPolygon; ++j)
                for (int32_t i = 0; i < perPolygon; ++i) {
                    // Clockwise seen from above: (x, y), (x, y + 1), (x + 1, y + 1) and (x, y),
                    // (x + 1, y + 1), (x + 1, y).
                    const int32_t p00 = j * row + i, p10 = p00 + 1, p01 = p00 + row, p11 = p01 + 1;
                    triangles.insert(triangles.end(), {p00, p01, p11, p00, p11, p10});
                }
            d.polygons.push_back(BentPolygon(points, triangles));
            for (const Panel& q : TrianglePanels(points, triangles)) panels.push_back(q);
        }
    auto l = Build(d);
    const float r = 15 * FileToWorldScale;
    auto below = [&](Vec3 p) {
        const Point3 f = WorldToFile(p.x, p.y, p.z);
        const float hi = lo + cell * float(cells);
        return f.x >= lo && f.x <= hi && f.y >= lo && f.y <= hi && f.z < height(f.x, f.y);
    };
    int hits = 0;
    for (int heading = 0; heading < 24; ++heading) {
        const float a = float(heading) * 3.14159265f / 12;
        // Walked, pushed, and run (a long step forward, gravity as when walking).
        for (auto [step, drop] : {std::pair{8.0f, 8.0f}, {16.0f, 16.0f}, {40.0f, 8.0f}}) {
            std::vector<Vec3> path{W(10000 + 20 * std::cos(a), 10000 + 20 * std::sin(a), 6100)};
            const Vec3 fall = W(0, 0, -8), walk = W(step * std::cos(a), step * std::sin(a), -drop);
            for (int frame = 0; frame < 40; ++frame) {
                const Vec3 p = path.back();
                const Result res = Sweep(*l, p, p + (frame < 20 ? fall : walk), {r, r, r});
                hits += res.hit;
                path.push_back(res.p);
                if (below(res.p)) {
                    const Point3 f = WorldToFile(res.p.x, res.p.y, res.p.z);
                    ADD_FAILURE() << "heading " << heading << ", steps of " << step << ": frame " << frame
                                  << " ends below the surface at " << f.x << " " << f.y << " " << f.z;
                    break;
                }
            }
            EXPECT_EQ(InsideAFront(panels, path, r), "") << "heading " << heading << ", steps of " << step;
        }
    }
    EXPECT_GT(hits, 24 * 3 * 40 / 2);
}

}  // namespace
}  // namespace korvo::level::test
