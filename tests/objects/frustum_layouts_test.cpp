// Culling planes and tests (view frustum from matrices, portal frusta, set numbers out of range)
// and vertex layouts, mesh arrays and bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "model_builder.h"
#include "objects_fixture.h"

namespace korvo::objects {
namespace {

// A camera at the origin looking down +z: 90 degrees, square, near 1, far 100.
void CameraFrustum() {
    BuildViewFrustumFrom(math::Identity(), math::PerspectiveFovLH(1.5707963f, 1.0f, 1.0f, 100.0f), 0);
}

TEST(Frustum, ViewPlanesAndTests) {
    CameraFrustum();
    // The side planes pass through the origin at 45 degrees: x = z is on the right plane.
    EXPECT_TRUE(PointInFrustum(0, 0, 50));
    EXPECT_TRUE(PointInFrustum(0, 0, 100));  // on the far plane
    EXPECT_FALSE(
        PointInFrustum(0, 0, 0.4f));  // before the near plane (c3 + c4: about half the near distance)
    EXPECT_FALSE(PointInFrustum(0, 0, 101));
    // A sphere 1.2 r outside a side plane passes, 1.3 r does not.
    const float r = 1.0f, d = 1.0f / std::sqrt(2.0f);  // distance per unit of x beyond x = z
    EXPECT_TRUE(SphereInFrustum(20 + 1.2f * r / d, 0, 20, r));
    EXPECT_FALSE(SphereInFrustum(20 + 1.3f * r / d, 0, 20, r));
    // A box straddling the far plane passes even with seven corners behind it... and a box wholly
    // behind one plane does not.
    EXPECT_TRUE(BoxInViewFrustum({0, 0, 100}, {1, 1, 1}));
    EXPECT_TRUE(BoxInFrustum(0, {0, 0, 100.99f}, {1, 1, 1}));
    EXPECT_FALSE(BoxInViewFrustum({0, 0, 102}, {1, 1, 1}));
    EXPECT_TRUE(CubeInFrustum(0, 0, 50, 1));
    EXPECT_FALSE(CubeInFrustum(0, 0, -5, 1));
    EXPECT_TRUE(TriangleInFrustum(0, {0, 0, 50}, {0, 0, 200}, {0, 0, 300}));
    EXPECT_FALSE(TriangleInFrustum(0, {0, 0, 150}, {0, 0, 200}, {0, 0, 300}));
    // A far override moves the far plane.
    BuildViewFrustumFrom(math::Identity(), math::PerspectiveFovLH(1.5707963f, 1.0f, 1.0f, 100.0f), 500);
    EXPECT_TRUE(PointInFrustum(0, 0, 400));
    EXPECT_FALSE(PointInFrustum(0, 0, 501));
}

TEST(Frustum, PortalsAndSetNumbers) {
    CameraFrustum();
    // A portal square at z = 10, x and y from -2 to 2, seen from the origin.
    const Vec3 eye{0, 0, 0}, a{-2, 2, 10}, b{-2, -2, 10}, c{2, -2, 10}, d{2, 2, 10};
    ASSERT_TRUE(BuildPortalFrustum(1, eye, a, b, c, d, false));
    EXPECT_TRUE(PointInFrustumSides(1, {0, 0, 20}));
    EXPECT_FALSE(PointInFrustumSides(1, {5, 0, 20}));
    EXPECT_TRUE(SphereInFrustumSets(1, {0, 0, 20}, 0.5f));
    // Set 2 through a portal whose corner lies 0.5 behind set 1's plane keeps its own plane;
    // 1.0 behind takes the parent's.
    FrustumPlaneSets[1][2] = math::PlaneFromPointNormal({0, 0, 0}, {0, 0, 1});
    FrustumPlaneSets[1][3] = math::PlaneFromPointNormal({0, 0, 0}, {0, 0, 1});
    const Vec3 b2{-2, -2, -0.5f}, d2{2, 2, -1.0f};
    ASSERT_TRUE(BuildPortalFrustum(2, eye, a, b2, c, d2, false));
    EXPECT_NE(std::memcmp(&FrustumPlaneSets[2][2], &FrustumPlaneSets[1][2], 16), 0);  // corner b2: -0.5
    EXPECT_EQ(std::memcmp(&FrustumPlaneSets[2][3], &FrustumPlaneSets[1][3], 16), 0);  // corner d2: -1.0
    // Set numbers outside 0..19 are refused.
    EXPECT_FALSE(BuildPortalFrustum(20, eye, a, b, c, d, false));
    EXPECT_FALSE(BuildPortalFrustum(-1, eye, a, b, c, d, false));
    EXPECT_FALSE(BoxInFrustum(20, {0, 0, 20}, {1, 1, 1}));
    EXPECT_FALSE(TriangleInFrustum(-3, a, b, c));
    EXPECT_FALSE(SphereInFrustumSets(20, {0, 0, 20}, 1));
    EXPECT_FALSE(PointInFrustumSides(25, {0, 0, 20}));
}

TEST(Layouts, ComponentOffsets) {
    VertexComponentOffsets o;
    EXPECT_TRUE(GetFVFComponentOffsets(gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1, &o));
    EXPECT_EQ(o[VeX], 0);
    EXPECT_EQ(o[VeZ], 2);
    EXPECT_EQ(o[VeNx], 3);
    EXPECT_EQ(o[VeNz], 5);
    EXPECT_EQ(o[VeTexU], 6);
    EXPECT_EQ(o[VeTexV], 7);
    EXPECT_EQ(o[VeSizeValues], 8);
    EXPECT_EQ(o[VeSizeBytes], 32);
    EXPECT_TRUE(GetFVFComponentOffsets(gfx::FvfXyzRhw | gfx::FvfDiffuse, &o));
    EXPECT_EQ(o[VeRhw], 3);
    EXPECT_EQ(o[VeDiffuse], 4);
    EXPECT_EQ(o[VeSizeValues], 5);
    MeshRecord m;
    m.vertexSize = 32;
    m.declaration[0] = {0, 0, gfx::DeclFloat3, 0, gfx::DeclUsagePosition, 0};
    m.declaration[1] = {0, 24, gfx::DeclFloat2, 0, gfx::DeclUsageTexCoord, 1};
    m.declaration[2] = {0, 12, gfx::DeclFloat3, 0, gfx::DeclUsageTangent, 0};
    m.declaration[3] = gfx::DeclEnd;
    GetVertexComponentOffsets(&m, &o);
    EXPECT_EQ(o[17], 3);  // the tangent takes texture set 1's entries...
    EXPECT_EQ(o[VeTexU + 1], 3);
    m.declaration[2] = gfx::DeclEnd;
    GetVertexComponentOffsets(&m, &o);
    EXPECT_EQ(o[17], 6);  // ...and a texture set of usage index 1 at byte 24 gives 17 = 6, 25 = 7
    EXPECT_EQ(o[25], 7);
    EXPECT_EQ(o[VeSizeValues], 8);
}

TEST(Layouts, ArraysAndRefusals) {
    MeshRecord m;
    ASSERT_TRUE(AllocateMeshData(&m, gfx::FvfXyz, 4, 6));
    m.vertices[0] = 7;
    // 65536 indices are refused with the mesh, its format and its vertex size untouched.
    EXPECT_FALSE(AllocateMeshData(&m, gfx::FvfXyz | gfx::FvfNormal, 4, 65536));
    EXPECT_EQ(m.fvf, uint32_t(gfx::FvfXyz));
    EXPECT_EQ(m.vertexSize, 12u);
    EXPECT_EQ(m.vertexCount, 4u);
    EXPECT_EQ(m.vertices[0], 7);
    EXPECT_FALSE(AllocateMeshArrays(&m, 4, 65536));
    EXPECT_EQ(m.indexCount, 6u);
    // A vertex size unlike the format's is refused.
    const float data[9] = {};
    EXPECT_FALSE(MakeMeshFromVertices(&m, gfx::FvfXyz, 16, reinterpret_cast<const uint8_t*>(data), 2, 4));
    EXPECT_EQ(m.vertexCount, 4u);
    EXPECT_TRUE(MakeMeshFromVertices(&m, gfx::FvfXyz, 12, reinterpret_cast<const uint8_t*>(data), 3, 4));
    EXPECT_EQ(m.drawPrimitiveCount, 1u);
    EXPECT_EQ(m.indices, nullptr);
    // Writing vertices through a format, with a point size when it has one.
    uint8_t vertex[64] = {};
    ASSERT_TRUE(WriteVertex(gfx::FvfXyz | gfx::FvfPSize | gfx::FvfDiffuse | gfx::FvfTex1, vertex, 0, 1, 2, 3,
                            0, 0, 1, 0xFF00FF00u, 0.5f, 0.25f));
    float f[7];
    std::memcpy(f, vertex, 28);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[3], 1.0f);  // point size
    uint32_t colour;
    std::memcpy(&colour, vertex + 16, 4);
    EXPECT_EQ(colour, 0xFF00FF00u);
    EXPECT_EQ(f[6], 0.25f);
    EXPECT_FALSE(WriteVertex(gfx::FvfXyz, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(Layouts, StripsFansAndExpansion) {
    MeshRecord strip;
    ASSERT_TRUE(AllocateMeshData(&strip, gfx::FvfXyz, 5, 5));
    for (uint16_t i = 0; i < 5; ++i) strip.indices[i] = uint16_t(10 + i) % 5;
    strip.primitiveType = 5;
    ASSERT_TRUE(ConvertStripsToList(&strip));
    ASSERT_EQ(strip.indexCount, 9u);
    const uint16_t want[9] = {0, 1, 2, 2, 1, 3, 2, 3, 4};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(strip.indices[i], want[i]);
    MeshRecord fan;
    ASSERT_TRUE(AllocateMeshData(&fan, gfx::FvfXyz, 5, 0));
    fan.primitiveType = 6;
    ASSERT_TRUE(ConvertStripsToList(&fan));
    const uint16_t fanWant[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(fan.indices[i], fanWant[i]);
    EXPECT_FALSE(ConvertStripsToList(&fan));  // a list stays
    std::unique_ptr<MeshRecord> m(test::MakeFvfMesh(5, 3));
    ASSERT_TRUE(ExpandIndexedMesh(m.get()));
    EXPECT_EQ(m->vertexCount, 9u);
    EXPECT_EQ(m->indexCount, 0u);
    EXPECT_EQ(m->drawPrimitiveCount, 3u);
    EXPECT_EQ(ExpandedVertexMap.size(), 5u);
}

TEST(Bounds, MeshesAndObjects) {
    MeshRecord empty;
    CalculateMeshBounds(&empty);
    EXPECT_EQ(empty.collision.boxMin.x, 1000000.0f);
    EXPECT_EQ(empty.collision.boxMax.x, -1000000.0f);
    MeshRecord m;
    const float box[6] = {-1, 0, 0, 3, 4, 0};
    ASSERT_TRUE(MakeMeshFromVertices(&m, gfx::FvfXyz, 12, reinterpret_cast<const uint8_t*>(box), 2, 1));
    CalculateMeshBounds(&m);
    EXPECT_EQ(m.collision.centre.x, 1.0f);
    EXPECT_EQ(m.collision.centre.y, 2.0f);
    EXPECT_NEAR(m.collision.radius, std::sqrt(8.0f), 1e-5);
}

using BoundsObjects = test::ObjectsTest;

TEST_F(BoundsObjects, AnimatedObjectsSampleTheirFirstAndLastFrames) {
    ASSERT_TRUE(objects::PublishObject(1, test::MakeRichObject()));
    ObjectRecord* o = Object(1);
    o->wholeBounds = 0;
    ASSERT_TRUE(objects::FinishNewObject(1, 1.0f));
    AnimationSet* set = o->animationSets;
    ASSERT_EQ(set->length, 30u);
    // Frames 0 and 29 have bounds of their own; the rest take the whole object's.
    EXPECT_NE(std::memcmp(&set->frameBoxMax[29], &o->collision.boxMax, 12), 0);
    for (uint32_t f = 1; f < 29; ++f) EXPECT_EQ(set->frameRadius[f], set->frameRadius[1]) << f;
    EXPECT_GT(set->frameRadius[1], 0.0f);
}

}  // namespace
}  // namespace korvo::objects
