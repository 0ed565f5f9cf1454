// The container's operations: layouts as elements and clones between FVFs and declarations with
// type conversions, a split cube's adjacency (with an epsilon) and point representatives, normals,
// welding, cleaning a back-facing pair and a bowtie, validation, the attribute sort, the nearest
// ray hit and simplification towards face and vertex targets with the border locked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/mesh/mesh.h"

namespace korvo::mesh {
namespace {

using math::Vec3;

constexpr uint32_t PosNormal = gfx::FvfXyz | gfx::FvfNormal;
constexpr uint32_t PosNormalTex = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1;

Vec3 PositionOf(const Mesh& m, uint32_t v) {
    Vec3 p;
    std::memcpy(&p, m.vertices.data() + size_t(v) * m.vertexSize, 12);
    return p;
}
Vec3 NormalOf(const Mesh& m, uint32_t v) {
    Vec3 n;
    std::memcpy(&n, m.vertices.data() + size_t(v) * m.vertexSize + 12, 12);
    return n;
}
void AddVertex(Mesh& m, std::initializer_list<float> values) {
    const size_t at = m.vertices.size();
    m.vertices.resize(at + m.vertexSize, 0);
    std::memcpy(m.vertices.data() + at, values.begin(), values.size() * 4);
}

// A unit cube of 24 vertices (four per side, each side with its own normal) and 12 faces wound
// clockwise seen from outside; `nudge` moves vertex 0 by that much along x.
Mesh SplitCube(float nudge = 0) {
    Mesh m;
    m.fvf = PosNormal;
    m.vertexSize = 24;
    struct Side {
        Vec3 normal, u, v;
    };
    const Side sides[6] = {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
                           {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                           {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    for (const Side& s : sides) {
        const uint32_t base = m.VertexCount();
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (auto& c : corners) {
            const Vec3 p = s.normal * 0.5f + s.u * (0.5f * c[0]) + s.v * (0.5f * c[1]);
            AddVertex(m, {p.x, p.y, p.z, s.normal.x, s.normal.y, s.normal.z});
        }
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    float x;
    std::memcpy(&x, m.vertices.data(), 4);
    x += nudge;
    std::memcpy(m.vertices.data(), &x, 4);
    return m;
}

// A flat n x n grid of quads in the xz plane (position and normal), two faces each.
Mesh Grid(uint32_t n) {
    Mesh m;
    m.fvf = PosNormal;
    m.vertexSize = 24;
    for (uint32_t z = 0; z <= n; ++z)
        for (uint32_t x = 0; x <= n; ++x) AddVertex(m, {float(x), 0, float(z), 0, 1, 0});
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
        }
    return m;
}

TEST(MeshLayouts, FvfAndDeclarationRoundTrip) {
    const uint32_t fvfs[] = {
        gfx::FvfXyz,
        PosNormalTex,
        gfx::FvfXyzRhw | gfx::FvfDiffuse,
        gfx::FvfXyz | gfx::FvfDiffuse | gfx::FvfSpecular | gfx::FvfTex2 | gfx::FvfTexCoordSize3(1),
        gfx::FvfXyzB4 | gfx::FvfLastBetaUByte4 | gfx::FvfNormal | gfx::FvfTex1,
        gfx::FvfXyz | gfx::FvfPSize | gfx::FvfDiffuse};
    for (uint32_t fvf : fvfs) {
        const std::vector<gfx::VertexElement> d = FvfToDeclaration(fvf);
        ASSERT_FALSE(d.empty()) << std::hex << fvf;
        EXPECT_EQ(d.back().stream, 0xFF);
        EXPECT_EQ(DeclarationVertexSize(d.data(), int(d.size())), gfx::FvfVertexSize(fvf)) << std::hex << fvf;
        EXPECT_EQ(DeclarationToFvf(d.data(), int(d.size())), fvf) << std::hex << fvf;
    }
    // Skinning weights with packed indices: three weights, then the indices as four bytes.
    const auto skin = FvfToDeclaration(gfx::FvfXyzB4 | gfx::FvfLastBetaUByte4);
    ASSERT_EQ(skin.size(), 4u);
    EXPECT_EQ(skin[1].type, gfx::DeclFloat3);
    EXPECT_EQ(skin[2].usage, gfx::DeclUsageBlendIndices);
    EXPECT_EQ(skin[2].offset, 24);
    // A normal after the texture set is no FVF; nor is a tangent.
    const gfx::VertexElement late[] = {{0, 0, gfx::DeclFloat3, 0, gfx::DeclUsagePosition, 0},
                                       {0, 12, gfx::DeclFloat2, 0, gfx::DeclUsageTexCoord, 0},
                                       {0, 20, gfx::DeclFloat3, 0, gfx::DeclUsageNormal, 0},
                                       gfx::DeclEnd};
    EXPECT_EQ(DeclarationToFvf(late, 4), 0u);
    EXPECT_EQ(DeclarationVertexSize(late, 4), 32u);
    EXPECT_TRUE(FvfToDeclaration(gfx::FvfNormal).empty());
}

TEST(MeshClone, ComponentsFollowTheirUsageAcrossTypes) {
    Mesh m;
    m.fvf = PosNormalTex | gfx::FvfDiffuse;
    m.vertexSize = gfx::FvfVertexSize(m.fvf);  // 36
    const uint32_t colour = 0x80FF4000u;
    AddVertex(m, {1, 2, 3, 0, 1, 0, 0, 0.25f, -0.5f});
    std::memcpy(m.vertices.data() + 24, &colour, 4);
    m.indices = {0, 0, 0};
    m.attributes = {7};
    // Position as given, colour as four normalised bytes, texture set as halves and as shorts,
    // a tangent nobody had (zero).
    const gfx::VertexElement to[] = {{0, 0, gfx::DeclFloat3, 0, gfx::DeclUsagePosition, 0},
                                     {0, 12, gfx::DeclUByte4N, 0, gfx::DeclUsageColor, 0},
                                     {0, 16, gfx::DeclFloat16x2, 0, gfx::DeclUsageTexCoord, 0},
                                     {0, 20, gfx::DeclFloat3, 0, gfx::DeclUsageTangent, 0},
                                     gfx::DeclEnd};
    Mesh c;
    ASSERT_TRUE(CloneMesh(m, to, 5, &c));
    EXPECT_EQ(c.fvf, 0u);
    EXPECT_EQ(c.vertexSize, 32u);
    EXPECT_EQ(c.indices, m.indices);
    EXPECT_EQ(c.attributes, m.attributes);
    const uint8_t* v = c.vertices.data();
    EXPECT_EQ(PositionOf(c, 0).z, 3.0f);
    // D3DCOLOR 0x80FF4000 is (r, g, b, a) = (255, 64, 0, 128).
    EXPECT_EQ(v[12], 255);
    EXPECT_EQ(v[13], 64);
    EXPECT_EQ(v[14], 0);
    EXPECT_EQ(v[15], 128);
    uint16_t halves[2];
    std::memcpy(halves, v + 16, 4);
    EXPECT_EQ(halves[0], 0x3400);  // 0.25
    EXPECT_EQ(halves[1], 0xB800);  // -0.5
    for (int i = 20; i < 32; ++i) EXPECT_EQ(v[i], 0) << i;
    // And back to an FVF: the colour and texture set come home, the normal (absent) is zero.
    Mesh back;
    ASSERT_TRUE(CloneMesh(c, m.fvf, &back));
    uint32_t colourBack;
    std::memcpy(&colourBack, back.vertices.data() + 24, 4);
    EXPECT_EQ(colourBack, colour);
    float uv[2];
    std::memcpy(uv, back.vertices.data() + 28, 8);
    EXPECT_EQ(uv[0], 0.25f);
    EXPECT_EQ(uv[1], -0.5f);
    EXPECT_EQ(NormalOf(back, 0).y, 0.0f);
    // A layout without a position is refused.
    EXPECT_FALSE(CloneMesh(m, gfx::FvfNormal, &back));
}

TEST(MeshAdjacency, SplitCubeJoinsAcrossEdgesAndPointsByPosition) {
    const Mesh cube = SplitCube();
    const std::vector<uint32_t> adjacency = GenerateAdjacency(cube, 0.0001f);
    ASSERT_EQ(adjacency.size(), 36u);
    for (uint32_t f = 0; f < 12; ++f) {
        std::set<uint32_t> neighbours;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t g = adjacency[f * 3 + k];
            ASSERT_NE(g, NoFace) << f << " edge " << k;
            neighbours.insert(g);
            // Symmetric, and the edge is one both faces have at the same two positions.
            const uint32_t* back = &adjacency[g * 3];
            EXPECT_TRUE(back[0] == f || back[1] == f || back[2] == f);
        }
        EXPECT_EQ(neighbours.size(), 3u) << f;
        // The diagonal joins the two faces of a side (edge 2 of the first, edge 0 of the second).
        EXPECT_EQ(adjacency[(f ^ 1) * 3 + ((f & 1) ? 2 : 0)], f);
    }
    const std::vector<uint32_t> reps = PointRepresentatives(cube, adjacency);
    ASSERT_EQ(reps.size(), 24u);
    std::set<uint32_t> distinct(reps.begin(), reps.end());
    EXPECT_EQ(distinct.size(), 8u);  // the cube's corners
    for (uint32_t v = 0; v < 24; ++v) {
        EXPECT_LE(reps[v], v);
        const Vec3 a = PositionOf(cube, v), b = PositionOf(cube, reps[v]);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
        // The lowest vertex at that corner.
        for (uint32_t u = 0; u < reps[v]; ++u) {
            const Vec3 c = PositionOf(cube, u);
            EXPECT_FALSE(c.x == a.x && c.y == a.y && c.z == a.z) << v << " " << u;
        }
    }
    // A corner nudged by 0.00005 still joins within the epsilon, and no longer at 0.
    const Mesh nudged = SplitCube(0.00005f);
    const std::vector<uint32_t> loose = GenerateAdjacency(nudged, 0.0001f);
    const std::vector<uint32_t> exact = GenerateAdjacency(nudged, 0.0f);
    EXPECT_EQ(std::count(loose.begin(), loose.end(), NoFace), 0);
    EXPECT_EQ(std::count(exact.begin(), exact.end(), NoFace), 4);  // two edges at vertex 0, both sides
    const std::vector<uint32_t> split = PointRepresentatives(nudged, exact);
    EXPECT_EQ(std::set<uint32_t>(split.begin(), split.end()).size(), 9u);
}

TEST(MeshNormals, FacesGiveTheirNormalsAndRepresentativesShareThem) {
    Mesh cube = SplitCube();
    for (size_t v = 0; v < 24; ++v) std::memset(cube.vertices.data() + v * 24 + 12, 0, 12);
    ASSERT_TRUE(ComputeNormals(&cube));
    const Mesh reference = SplitCube();
    for (uint32_t v = 0; v < 24; ++v) {
        const Vec3 n = NormalOf(cube, v), r = NormalOf(reference, v);
        EXPECT_NEAR(n.x, r.x, 1e-6f) << v;
        EXPECT_NEAR(n.y, r.y, 1e-6f) << v;
        EXPECT_NEAR(n.z, r.z, 1e-6f) << v;
    }
    // Joined by their points, the three vertices of a corner share the corner's diagonal.
    const std::vector<uint32_t> reps = PointRepresentatives(cube, GenerateAdjacency(cube, 0.0001f));
    ASSERT_TRUE(ComputeNormals(&cube, &reps));
    for (uint32_t v = 0; v < 24; ++v) {
        const Vec3 n = NormalOf(cube, v), p = PositionOf(cube, v);
        const float s = 1.0f / std::sqrt(3.0f);
        EXPECT_NEAR(n.x, p.x > 0 ? s : -s, 1e-5f) << v;
        EXPECT_NEAR(n.y, p.y > 0 ? s : -s, 1e-5f) << v;
        EXPECT_NEAR(n.z, p.z > 0 ? s : -s, 1e-5f) << v;
    }
    Mesh noNormals;
    noNormals.fvf = gfx::FvfXyz;
    noNormals.vertexSize = 12;
    EXPECT_FALSE(ComputeNormals(&noNormals));
}

TEST(MeshWeld, EqualVerticesMergeAndEpsilonsWidenThem) {
    // A quad of two faces with its shared corners stored twice; the second copy of corner 2 has a
    // slightly different normal.
    Mesh quad;
    quad.fvf = PosNormal;
    quad.vertexSize = 24;
    AddVertex(quad, {0, 0, 0, 0, 0, -1});
    AddVertex(quad, {0, 1, 0, 0, 0, -1});
    AddVertex(quad, {1, 1, 0, 0, 0, -1});
    AddVertex(quad, {0, 0, 0, 0, 0, -1});
    AddVertex(quad, {1, 1, 0, 0, 0.01f, -1});
    AddVertex(quad, {1, 0, 0, 0, 0, -1});
    quad.indices = {0, 1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        WeldOptions options;
        uint32_t merged;
        std::vector<uint32_t> indices;
    };
    WeldOptions normals;
    normals.normal = 0.02f;
    WeldOptions all;
    all.weldAll = true;
    WeldOptions kept;
    kept.keepVertices = true;
    const Case cases[] = {
        {"exact", {}, 1, {0, 1, 2, 0, 3, 4}},
        {"normal epsilon", normals, 2, {0, 1, 2, 0, 2, 3}},
        {"position alone", all, 2, {0, 1, 2, 0, 2, 3}},
        {"vertices kept", kept, 1, {0, 1, 2, 0, 4, 5}},
    };
    for (const Case& c : cases) {
        Mesh m = quad;
        std::vector<uint32_t> remap;
        EXPECT_EQ(WeldVertices(&m, c.options, &remap), c.merged) << c.what;
        EXPECT_EQ(m.indices, c.indices) << c.what;
        EXPECT_EQ(m.VertexCount(), c.options.keepVertices ? 6u : 6u - c.merged) << c.what;
        ASSERT_EQ(remap.size(), 6u);
        for (uint32_t v = 0; v < 6; ++v) {
            const Vec3 a = PositionOf(quad, v), b = PositionOf(m, remap[v]);
            EXPECT_EQ(a.x, b.x) << c.what << " " << v;
            EXPECT_EQ(a.y, b.y) << c.what << " " << v;
        }
    }
}

TEST(MeshClean, BackFacingPairAndBowtieGetVerticesOfTheirOwn) {
    // Faces 0 and 1 share only vertex 0 (a bowtie); face 2 is face 0 wound the other way.
    Mesh m;
    m.fvf = gfx::FvfXyz;
    m.vertexSize = 12;
    AddVertex(m, {0, 0, 0});
    AddVertex(m, {-1, 1, 0});
    AddVertex(m, {-1, -1, 0});
    AddVertex(m, {1, -1, 0});
    AddVertex(m, {1, 1, 0});
    m.indices = {0, 1, 2, 0, 3, 4, 0, 2, 1};
    std::string errors;
    std::vector<uint32_t> adjacency = GenerateAdjacency(m, 0);
    EXPECT_FALSE(ValidateMesh(m, &adjacency, &errors));
    EXPECT_NE(errors.find("bowtie"), std::string::npos) << errors;

    Mesh backFacing = m;
    std::vector<uint32_t> source;
    EXPECT_EQ(CleanMesh(&backFacing, CleanBackFacing, adjacency, &source), 3u);
    EXPECT_EQ(backFacing.indices, (std::vector<uint32_t>{0, 1, 2, 0, 3, 4, 5, 6, 7}));
    EXPECT_EQ(source, (std::vector<uint32_t>{0, 1, 2, 3, 4, 0, 2, 1}));

    // Cleaning both: the back face leaves, then vertex 0 still joins two fans and splits once.
    Mesh both = m;
    EXPECT_EQ(CleanMesh(&both, CleanBackFacing | CleanBowties, adjacency, &source), 4u);
    EXPECT_EQ(both.indices, (std::vector<uint32_t>{0, 1, 2, 8, 3, 4, 5, 6, 7}));
    EXPECT_EQ(source.back(), 0u);
    EXPECT_EQ(PositionOf(both, 8).x, 0.0f);
    const std::vector<uint32_t> cleaned = GenerateAdjacency(both, 0);
    EXPECT_TRUE(ValidateMesh(both, &cleaned, &errors)) << errors;
    // A fan closed around its vertex is no bowtie.
    Mesh cube = SplitCube();
    const std::vector<uint32_t> cubeAdjacency = GenerateAdjacency(cube, 0.0001f);
    EXPECT_EQ(CleanMesh(&cube, CleanBowties, cubeAdjacency), 0u);
}

TEST(MeshValidate, BadIndicesCountsAndAdjacencyAreReported) {
    const Mesh cube = SplitCube();
    const std::vector<uint32_t> adjacency = GenerateAdjacency(cube, 0.0001f);
    std::string errors;
    EXPECT_TRUE(ValidateMesh(cube, &adjacency, &errors)) << errors;
    EXPECT_TRUE(errors.empty());
    struct Case {
        const char* what;
        void (*spoil)(Mesh&, std::vector<uint32_t>&);
        const char* text;
    };
    const Case cases[] = {
        {"index past the vertices", [](Mesh& m, std::vector<uint32_t>&) { m.indices[7] = 24; }, "index 24"},
        {"loose index", [](Mesh& m, std::vector<uint32_t>&) { m.indices.push_back(0); }, "multiple of 3"},
        {"attributes",
         [](Mesh& m, std::vector<uint32_t>&) {
             m.attributes = {1, 2};
         },
         "attributes"},
        {"one-way neighbour", [](Mesh&, std::vector<uint32_t>& a) { a[0] = a[3] == 5 ? 6 : 5; }, "back"},
        {"neighbour past the faces", [](Mesh&, std::vector<uint32_t>& a) { a[4] = 12; }, "not a face"},
    };
    for (const Case& c : cases) {
        Mesh m = cube;
        std::vector<uint32_t> a = adjacency;
        c.spoil(m, a);
        EXPECT_FALSE(ValidateMesh(m, &a, &errors)) << c.what;
        EXPECT_NE(errors.find(c.text), std::string::npos) << c.what << ": " << errors;
    }
    // Without an adjacency only the faces themselves are checked.
    Mesh bad = cube;
    bad.indices[0] = 99;
    EXPECT_FALSE(ValidateMesh(bad, nullptr, &errors));
}

TEST(MeshAttributes, FacesSortStablyIntoRuns) {
    Mesh m;
    m.fvf = gfx::FvfXyz;
    m.vertexSize = 12;
    for (int v = 0; v < 12; ++v) AddVertex(m, {float(v), 0, 0});
    m.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 5, 8};
    m.attributes = {2, 0, 2, 1, 0};
    std::vector<uint32_t> remap;
    const std::vector<AttributeRange> ranges = SortFacesByAttribute(&m, &remap);
    EXPECT_EQ(remap, (std::vector<uint32_t>{1, 4, 3, 0, 2}));
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 0, 1, 2, 2}));
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{3, 4, 5, 2, 5, 8, 9, 10, 11, 0, 1, 2, 6, 7, 8}));
    ASSERT_EQ(ranges.size(), 3u);
    const AttributeRange expected[3] = {{0, 0, 2, 2, 7}, {1, 2, 1, 9, 3}, {2, 3, 2, 0, 9}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ranges[i].attribute, expected[i].attribute) << i;
        EXPECT_EQ(ranges[i].faceStart, expected[i].faceStart) << i;
        EXPECT_EQ(ranges[i].faceCount, expected[i].faceCount) << i;
        EXPECT_EQ(ranges[i].vertexStart, expected[i].vertexStart) << i;
        EXPECT_EQ(ranges[i].vertexCount, expected[i].vertexCount) << i;
    }
    // No attributes: one run of attribute 0.
    Mesh plain = SplitCube();
    const auto one = SortFacesByAttribute(&plain);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].faceCount, 12u);
    EXPECT_EQ(one[0].vertexCount, 24u);
}

TEST(MeshRay, NearestFaceWithBarycentricsAndDistance) {
    // Two quads facing the ray, at z = 10 and (later in the mesh) at z = 5.
    Mesh m;
    m.fvf = gfx::FvfXyz;
    m.vertexSize = 12;
    for (float z : {10.0f, 5.0f}) {
        const uint32_t b = m.VertexCount();
        AddVertex(m, {-1, -1, z});
        AddVertex(m, {-1, 1, z});
        AddVertex(m, {1, 1, z});
        AddVertex(m, {1, -1, z});
        m.indices.insert(m.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    RayHit nearest;
    std::vector<RayHit> all;
    uint32_t count = 0;
    ASSERT_TRUE(IntersectMesh(m, {-0.5f, 0.25f, 0}, {0, 0, 2}, &nearest, &all, &count));
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].face, 0u);
    EXPECT_EQ(nearest.face, 2u);
    EXPECT_FLOAT_EQ(nearest.distance, 2.5f);  // units of the direction's length
    // (-0.5, 0.25) = c0 + u (c1 - c0) + v (c2 - c0) with c0 (-1, -1), c1 (-1, 1), c2 (1, 1).
    EXPECT_FLOAT_EQ(nearest.v, 0.25f);
    EXPECT_FLOAT_EQ(nearest.u, 0.375f);
    // Seen from behind the faces still count; a ray pointing away or passing beside does not.
    ASSERT_TRUE(IntersectMesh(m, {0.5f, -0.25f, 20}, {0, 0, -1}, &nearest));
    EXPECT_EQ(nearest.face, 1u);
    EXPECT_FLOAT_EQ(nearest.distance, 10.0f);
    EXPECT_FALSE(IntersectMesh(m, {0, 0, 0}, {0, 0, -1}, &nearest));
    EXPECT_EQ(nearest.face, NoFace);
    EXPECT_FALSE(IntersectMesh(m, {3, 0, 0}, {0, 0, 1}, &nearest));
}

TEST(MeshSimplify, TowardsFaceAndVertexTargetsWithTheBorderLocked) {
    const uint32_t n = 16;
    const Mesh grid = Grid(n);  // 512 faces, 289 vertices, 64 of them on the border
    auto onBorder = [&](Vec3 p) { return p.x == 0 || p.z == 0 || p.x == float(n) || p.z == float(n); };
    auto borderKept = [&](const Mesh& m) {
        uint32_t kept = 0;
        for (uint32_t v = 0; v < m.VertexCount(); ++v) kept += onBorder(PositionOf(m, v)) ? 1 : 0;
        return kept;
    };
    Mesh free, locked;
    SimplifyOptions o;
    o.targetFaces = 64;
    ASSERT_TRUE(SimplifyMesh(grid, o, &free));
    EXPECT_GT(free.FaceCount(), 0u);
    EXPECT_LE(free.FaceCount(), 64u);
    EXPECT_LT(borderKept(free), 64u);
    o.lockBorder = true;
    ASSERT_TRUE(SimplifyMesh(grid, o, &locked));
    EXPECT_EQ(borderKept(locked), 64u);
    EXPECT_LT(locked.FaceCount(), grid.FaceCount() / 2);
    // No face is turned over (slivers along a locked straight border may be flat).
    for (const Mesh* m : {&free, &locked})
        for (uint32_t f = 0; f < m->FaceCount(); ++f) {
            const Vec3 a = PositionOf(*m, m->indices[3 * f]), b = PositionOf(*m, m->indices[3 * f + 1]),
                       c = PositionOf(*m, m->indices[3 * f + 2]);
            EXPECT_GE(math::Cross(b - a, c - a).y, 0.0f);
        }
    // A vertex target: no more vertices than asked for.
    SimplifyOptions byVertices;
    byVertices.targetVertices = 40;
    Mesh fewer;
    ASSERT_TRUE(SimplifyMesh(grid, byVertices, &fewer));
    EXPECT_LE(fewer.VertexCount(), 40u);
    EXPECT_GT(fewer.VertexCount(), 3u);
    // Attributes follow their faces: each half reduced apart keeps its own number.
    Mesh halves = grid;
    halves.attributes.assign(grid.FaceCount(), 1);
    std::fill(halves.attributes.begin(), halves.attributes.begin() + grid.FaceCount() / 2, 4);
    Mesh reduced;
    o.lockBorder = false;
    ASSERT_TRUE(SimplifyMesh(halves, o, &reduced));
    ASSERT_EQ(reduced.attributes.size(), reduced.FaceCount());
    EXPECT_EQ(reduced.attributes.front(), 1u);
    EXPECT_EQ(reduced.attributes.back(), 4u);
    // Bad indices are refused.
    Mesh bad = grid;
    bad.indices[5] = 9999;
    EXPECT_FALSE(SimplifyMesh(bad, o, &reduced));
}

}  // namespace
}  // namespace korvo::mesh
