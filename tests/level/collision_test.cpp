// Level collision as tables of sweeps through generated levels: short moves, a wall straight
// ahead and at an angle, corners, stairs climbed or blocking over many frames, faces that pass or
// block, the brush models of entities, ellipsoids, the depth limit, moves that cannot be swept,
// and the distance every sweep keeps from every face.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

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

}  // namespace
}  // namespace korvo::level::test
