// The tangent-space mender on known meshes: a flat quad's tangent frame, the texture-wrap copy, a
// crease split where mirrored tangents are not split, normals and a mapping made when the input
// has none, and the failure messages in the order they are tested.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/mesh/tangent_mender_internal.h"

namespace korvo::objects {
namespace {

using Attributes = std::vector<VertexAttribute>;

VertexAttribute Floats(const char* name, std::vector<float> values) { return {name, {}, std::move(values)}; }
VertexAttribute Indices(std::vector<int32_t> values) { return {"indices", std::move(values), {}}; }
Attributes FullOutput() {
    return {{"position", {}, {}}, {"indices", {}, {}}, {"tex0", {}, {}},
            {"normal", {}, {}},   {"tangent", {}, {}}, {"binormal", {}, {}}};
}
const VertexAttribute& Find(const Attributes& a, const char* name) {
    for (const VertexAttribute& x : a)
        if (x.name == name) return x;
    static const VertexAttribute none;
    ADD_FAILURE() << "no attribute " << name;
    return none;
}
void ExpectVec(const VertexAttribute& a, size_t vertex, float x, float y, float z, const char* what) {
    ASSERT_GE(a.floats.size(), vertex * 3 + 3) << what;
    EXPECT_NEAR(a.floats[vertex * 3], x, 1e-5f) << what << " vertex " << vertex;
    EXPECT_NEAR(a.floats[vertex * 3 + 1], y, 1e-5f) << what << " vertex " << vertex;
    EXPECT_NEAR(a.floats[vertex * 3 + 2], z, 1e-5f) << what << " vertex " << vertex;
}

// A unit quad in z = 0: u runs along x, v along y.
Attributes FlatQuad() {
    return {Floats("position", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}), Indices({0, 1, 2, 0, 2, 3}),
            Floats("tex0", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}),
            Floats("normal", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1})};
}

TEST(TangentMender, AFlatQuadGetsTheTangentFrameOfItsMapping) {
    TangentMender mender;
    Attributes out = FullOutput();
    ASSERT_TRUE(MendTangentSpace(mender, FlatQuad(), out, 1.0471976f, nullptr, 1, 3, 4));
    EXPECT_TRUE(mender.errors.empty());
    ASSERT_EQ(Find(out, "position").floats.size(), 12u) << "no vertex is added";
    for (size_t v = 0; v < 4; ++v) {
        ExpectVec(Find(out, "tangent"), v, 1, 0, 0, "tangent");
        ExpectVec(Find(out, "binormal"), v, 0, 1, 0, "binormal");
        ExpectVec(Find(out, "normal"), v, 0, 0, 1, "normal (kept)");
    }
    EXPECT_EQ(Find(out, "indices").integers, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(TangentMender, AWrappingTriangleGetsACopyOfItsLowCorner) {
    // u 0.9, 0.95 and 0.1: the corner at 0.1 wraps to 1.1 on a new vertex.
    const Attributes in = {Floats("position", {0, 0, 0, 1, 0, 0, 0, 1, 0}), Indices({0, 1, 2}),
                           Floats("tex0", {0.9f, 0, 0, 0.95f, 0, 0, 0.1f, 0.4f, 0}),
                           Floats("normal", {0, 0, 1, 0, 0, 1, 0, 0, 1})};
    TangentMender mender;
    Attributes out = FullOutput();
    ASSERT_TRUE(MendTangentSpace(mender, in, out, 1.0471976f, nullptr, 1, MenderWrapTexture, 4));
    const VertexAttribute& tex = Find(out, "tex0");
    ASSERT_EQ(tex.floats.size(), 12u) << "one vertex added";
    EXPECT_NEAR(tex.floats[9], 1.1f, 1e-6f);
    EXPECT_FLOAT_EQ(tex.floats[10], 0.4f);
    EXPECT_EQ(Find(out, "indices").integers, (std::vector<int32_t>{0, 1, 3}));
    ExpectVec(Find(out, "position"), 3, 0, 1, 0, "the copy's position");
    // Without the wrap option nothing is added.
    Attributes plain = FullOutput();
    ASSERT_TRUE(MendTangentSpace(mender, in, plain, 1.0471976f, nullptr, 1, 3, 4));
    EXPECT_EQ(Find(plain, "tex0").floats.size(), 9u);
}

TEST(TangentMender, ACreaseOfNinetyDegreesSplitsAndMirroredTangentsDoNot) {
    // Face A: (0,0,0) (0,1,0) (1,0,0) with u along x and v along y. Face B shares A's first edge
    // and either folds down to (0,0,-1) with u running along -z (its tangent 90 degrees from
    // A's), or lies flat at (-1,0,0) with u mirrored (its tangent A's, reversed).
    struct Case {
        const char* what;
        float corner[3];
        size_t vertices;
    };
    const Case cases[] = {{"crease", {0, 0, -1}, 6}, {"mirror", {-1, 0, 0}, 4}};
    for (const Case& c : cases) {
        const Attributes in = {
            Floats("position", {0, 0, 0, 0, 1, 0, 1, 0, 0, c.corner[0], c.corner[1], c.corner[2]}),
            Indices({0, 1, 2, 1, 0, 3}), Floats("tex0", {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0}),
            Floats("normal", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1})};
        TangentMender mender;
        Attributes out = FullOutput();
        ASSERT_TRUE(MendTangentSpace(mender, in, out, 1.0471976f, nullptr, MenderSplitTangents, 3, 4))
            << c.what;
        EXPECT_EQ(Find(out, "position").floats.size() / 3, c.vertices) << c.what;
        const std::vector<int32_t>& idx = Find(out, "indices").integers;
        ASSERT_EQ(idx.size(), 6u) << "faces keep their count";
        if (c.vertices == 6) {
            // B's corners on the shared edge become copies 4 and 5, in B's corner order.
            EXPECT_EQ(idx, (std::vector<int32_t>{0, 1, 2, 4, 5, 3}));
            ExpectVec(Find(out, "position"), 4, 0, 1, 0, "copy of corner 1");
            ExpectVec(Find(out, "position"), 5, 0, 0, 0, "copy of corner 0");
            ExpectVec(Find(out, "tangent"), 0, 1, 0, 0, "A's tangent stays its own");
            ExpectVec(Find(out, "tangent"), 4, 0, 0, -1, "B's tangent on the copies");
            ExpectVec(Find(out, "binormal"), 5, 0, 1, 0, "B's binormal");
        } else {
            EXPECT_EQ(idx, (std::vector<int32_t>{0, 1, 2, 1, 0, 3}));
        }
    }
    // Without the split option the crease is left joined.
    const Attributes in = {Floats("position", {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, -1}),
                           Indices({0, 1, 2, 1, 0, 3}), Floats("tex0", {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0}),
                           Floats("normal", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1})};
    TangentMender mender;
    Attributes out = FullOutput();
    ASSERT_TRUE(MendTangentSpace(mender, in, out, 1.0471976f, nullptr, 1, 3, 4));
    EXPECT_EQ(Find(out, "position").floats.size(), 12u);
}

TEST(TangentMender, MakesNormalsAndAMappingWhenTheInputHasNone) {
    // A box-like cloud stretched along x: x is the main axis.
    const Attributes in = {Floats("position", {-2, 0, 1, 2, 0, 1, 0, 1, 1, 0, 0, 0}),
                           Indices({0, 2, 1, 0, 3, 2})};
    TangentMender mender;
    Attributes out = FullOutput();
    ASSERT_TRUE(MendTangentSpace(mender, in, out, 1.0471976f, nullptr, 1, 3, MenderNormaliseNormals));
    const VertexAttribute& tex = Find(out, "tex0");
    ASSERT_EQ(tex.floats.size(), 12u);
    // The vertex at the maximum of the main axis gets v' = 1, the one at the minimum 0.
    EXPECT_FLOAT_EQ(tex.floats[4], 1.0f);
    EXPECT_FLOAT_EQ(tex.floats[1], 0.0f);
    EXPECT_FLOAT_EQ(tex.floats[2], 1.0f);
    // Vertex 2: d = centre - p = (0, -0.5, -0.5), the angle atan2(dy, dz).
    const float u = std::atan2(-0.5f, -0.5f) / 3.141592654f * 0.5f + 0.5f - 0.25f;
    EXPECT_NEAR(tex.floats[6], u < 0 ? u + 1 : u, 1e-6f);
    // Face normals are unit vectors, and so is every vertex normal.
    const VertexAttribute& n = Find(out, "normal");
    for (size_t v = 0; v < 4; ++v) {
        const float l =
            std::sqrt(n.floats[v * 3] * n.floats[v * 3] + n.floats[v * 3 + 1] * n.floats[v * 3 + 1] +
                      n.floats[v * 3 + 2] * n.floats[v * 3 + 2]);
        EXPECT_NEAR(l, 1.0f, 1e-5f) << v;
    }
    // A point on the main axis through the centre: d's two other components are 0, so the second
    // atan2 argument is replaced by +0.0001 and u = atan2(0, 0.0001) / pi / 2 + 0.5 - 0.25.
    const Attributes axis = {Floats("position", {-1, 0, 0, 1, 0.1f, 0.1f, 0, 0.05f, 0.05f}),
                             Indices({0, 1, 2})};
    Attributes out2 = FullOutput();
    ASSERT_TRUE(MendTangentSpace(mender, axis, out2, 1.0471976f, nullptr, 1, 3, 4));
    EXPECT_NEAR(Find(out2, "tex0").floats[6], 0.25f, 1e-6f);
}

TEST(TangentMender, FailuresAppendTheirMessagesInTheOrderTheyAreTested) {
    struct Case {
        Attributes in, out;
        const char* message;
    };
    const Attributes quad = FlatQuad();
    const Case cases[] = {
        {{Floats("position", {0, 0, 0})},
         {{"indices", {}, {}}, {"position", {}, {}}},
         "Missing indices from input"},
        // The input has indices; the output list does not ask for them.
        {quad, {{"position", {}, {}}, {"tangent", {}, {}}}, "Missing indices from output"},
        {{Indices({0, 1, 2})}, {{"indices", {}, {}}}, "Missing position from input"},
        {quad, {{"indices", {}, {}}, {"tangent", {}, {}}}, "Missing position from output"},
    };
    TangentMender mender;
    for (const Case& c : cases) {
        Attributes out = c.out;
        EXPECT_FALSE(MendTangentSpace(mender, c.in, out, 1.0471976f, nullptr, 1, 3, 4)) << c.message;
    }
    ASSERT_EQ(mender.errors.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(mender.errors[i], cases[i].message);
}

}  // namespace
}  // namespace korvo::objects
