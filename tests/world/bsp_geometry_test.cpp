// The compiler's geometry kit: classification at the 0.01 tolerance, splits (through a vertex, in
// the plane, on one side) with their interpolated vertices, the plane square, orientation of
// coincident planes, normalising tiny vectors, and what the polygon family carries onto fragments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "world/bsp_geometry_internal.h"

namespace korvo::world {
namespace {

// Each test builds small planes, polygons or boxes by hand, runs one operation of the kit and
// compares the result with numbers worked out on paper. Plane distances come out as normal · point
// - d, so a positive one is in front. Where later checks index into a result, ASSERT first stops
// the test on a failed return code or a wrong vertex count. Rounded results go through ExpectNear,
// while exact equality is kept for values that must be carried over or left unchanged. The tests
// share no mutable state and can run in any order.
const float Root3 = std::sqrt(3.0f);

// Compares component by component, so eps bounds the error on each axis and not the length of the
// difference. Failures are non-fatal and the test goes on.
void ExpectNear(const cVector3& a, const cVector3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Sets positions only; normals and texture coordinates stay as the cVertex constructor leaves
// them, which is enough for classification and for counting vertices.
cPolygon PolygonOf(std::initializer_list<cVector3> points) {
    cPolygon p;
    for (const cVector3& q : points) p.vertices.emplace_back(q);
    return p;
}

TEST(CompilerGeometry, PointsWithinOneHundredthOfThePlaneAreOnIt) {
    const cPlane plane({0, 1, 0}, 0);
    struct Case {
        float y;
        int expected;
    } cases[] = {{0.0101f, ClassFront},  {0.01f, ClassOnPlane}, {0.0f, ClassOnPlane},
                 {-0.01f, ClassOnPlane}, {-0.0101f, ClassBack}, {5.0f, ClassFront}};
    // With normal (0, 1, 0) and d = 0 the signed distance is simply y, so x = 3 and z = -2 must
    // have no influence.
    for (const Case& c : cases) {
        float distance = 0;
        EXPECT_EQ(plane.ClassifyPoint({3, c.y, -2}, &distance), c.expected) << c.y;
        // The distance is the true signed one even for a point classed as on the plane: 0.01 comes
        // back as 0.01, not snapped to 0.
        EXPECT_FLOAT_EQ(distance, c.y);
    }
    // Polygons: in the plane wins over front and back; front-or-on is front; both sides spans.
    struct PolygonCase {
        // On-plane vertices don't vote: heights 0, -0.5 and 0.01 read as on, back, on, which makes
        // the third polygon back and not spanning.
        cPolygon polygon;
        int expected;
    } polygons[] = {
        {PolygonOf({{0, 0.01f, 0}, {1, -0.01f, 0}, {1, 0.005f, 1}, {0, 0, 1}}), ClassOnPlane},
        {PolygonOf({{0, 0, 0}, {1, 0.5f, 0}, {1, 0, 1}}), ClassFront},
        {PolygonOf({{0, 0, 0}, {1, -0.5f, 0}, {1, 0.01f, 1}}), ClassBack},
        {PolygonOf({{0, 0.02f, 0}, {1, -0.02f, 0}, {1, 0, 1}}), ClassSpanning},
    };
    for (const PolygonCase& c : polygons)
        EXPECT_EQ(plane.ClassifyPolygon(c.polygon.vertices.data(), c.polygon.VertexCount(), sizeof(cVertex)),
                  c.expected);
    // Only the first 12 bytes of each element are read: a stride of bare positions works too.
    cVector3 points[3] = {{0, 1, 0}, {1, 1, 0}, {0, -1, 1}};
    EXPECT_EQ(plane.ClassifyPolygon(points, 3, sizeof(cVector3)), ClassSpanning);
    // The same rule for two points: the end at height 0.005 counts as on the plane, so the other
    // end alone decides.
    EXPECT_EQ(plane.ClassifySegment({0, 1, 0}, {0, 0.005f, 0}), ClassFront);
    EXPECT_EQ(plane.ClassifySegment({0, 1, 0}, {0, -1, 0}), ClassSpanning);
}

TEST(CompilerGeometry, SplitThroughAVertexSharesItAndOneNewVertex) {
    cPolygon triangle;
    // The apex lies on the plane x = 0 and the bottom edge runs from x = -1 to x = 1, so the only
    // new vertex is at its middle, t = 0.5.
    triangle.vertices = {cVertex(0, 1, 0), cVertex(-1, -1, 0), cVertex(1, -1, 0)};
    triangle.vertices[1].SetNormal({0, 0, 1});
    triangle.vertices[2].SetNormal({0, 1, 0});
    triangle.vertices[2].tu = triangle.vertices[2].tv = 1;
    cPolygon front, back;
    ASSERT_EQ(triangle.Split(cPlane({1, 0, 0}, 0), &front, &back), 0);
    ASSERT_EQ(front.VertexCount(), 3);
    ASSERT_EQ(back.VertexCount(), 3);
    // Back: the on-plane vertex, the back vertex, the cut; front: on-plane vertex, cut, front vertex.
    ExpectNear(back.vertices[0].Position(), {0, 1, 0});
    ExpectNear(back.vertices[1].Position(), {-1, -1, 0});
    ExpectNear(back.vertices[2].Position(), {0, -1, 0});
    ExpectNear(front.vertices[0].Position(), {0, 1, 0});
    ExpectNear(front.vertices[1].Position(), {0, -1, 0});
    ExpectNear(front.vertices[2].Position(), {1, -1, 0});
    const cVertex& cut = front.vertices[1];
    EXPECT_FLOAT_EQ(cut.tu, 0.5f);
    EXPECT_FLOAT_EQ(cut.tv, 0.5f);
    // Halfway between (0, 0, 1) and (0, 1, 0) is (0, 0.5, 0.5), of length about 0.707; the
    // expected value is that vector brought back to unit length.
    ExpectNear(cut.Normal(), {0, std::sqrt(0.5f), std::sqrt(0.5f)});
    // Both fragments must hold the identical cut vertex, byte for byte. Two roundings of the same
    // point could open a crack along the shared edge.
    EXPECT_EQ(std::memcmp(&cut, &back.vertices[2], sizeof cut), 0);

    // A quad within 0.01 of the plane goes whole to both outputs; one wholly in front (or on)
    // only to the front; no output at all is no work.
    cPolygon flat = PolygonOf({{0, 0.01f, 0}, {1, -0.01f, 0}, {1, 0, 1}, {0, 0.005f, 1}});
    cPolygon f2, b2;
    ASSERT_EQ(flat.Split(cPlane({0, 1, 0}, 0), &f2, &b2), 0);
    EXPECT_EQ(f2.vertices.size(), 4u);
    EXPECT_EQ(b2.vertices.size(), 4u);
    cPolygon above = PolygonOf({{0, 0, 0}, {1, 1, 0}, {1, 0.005f, 1}});
    cPolygon f3, b3;
    // The heights 0, 1 and 0.005 read as on, front, on, so nothing is cut and the back output
    // stays empty.
    ASSERT_EQ(above.Split(cPlane({0, 1, 0}, 0), &f3, &b3), 0);
    EXPECT_EQ(f3.VertexCount(), 3);
    EXPECT_EQ(b3.VertexCount(), 0);
    EXPECT_EQ(above.Split(cPlane({0, 1, 0}, 0), nullptr, nullptr), 0);
    // A split square becomes two quads (cut twice).
    cPolygon square = PolygonOf({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}});
    cPolygon f4, b4;
    // The plane x = 0.5 crosses the two edges that run along x. Each side keeps two original
    // corners and gains the same two cuts, hence four vertices each.
    ASSERT_EQ(square.Split(cPlane({1, 0, 0}, 0.5f), &f4, &b4), 0);
    EXPECT_EQ(f4.VertexCount(), 4);
    EXPECT_EQ(b4.VertexCount(), 4);
}

TEST(CompilerGeometry, IntersectSegmentRefusesParallelAndOutOfReachSegments) {
    const cPlane plane({0, 0, 1}, 2);
    cVector3 point;
    // Starts at a value the successful call can't produce, so the check on 0.5 also proves that t
    // was written.
    float t = -1;
    // t is the fraction of the way from the first point to the second: (2 - 0) / (4 - 0) = 0.5.
    // The later calls leave the last argument out, so it is optional.
    EXPECT_TRUE(plane.IntersectSegment(cVertex(0, 0, 0), cVertex(0, 0, 4), &point, &t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    ExpectNear(point, {0, 0, 2});
    EXPECT_FALSE(plane.IntersectSegment(cVertex(0, 0, 0), cVertex(5, 0, 0.005f), &point));  // |den| < 0.01
    // Here t = (2 - 3) / 1 = -1, and on the next line (2 - 0) / 1 = 2: both lines meet the plane,
    // but outside the segment.
    EXPECT_FALSE(plane.IntersectSegment(cVertex(0, 0, 3), cVertex(0, 0, 4), &point));       // t < 0
    EXPECT_FALSE(plane.IntersectSegment(cVertex(0, 0, 0), cVertex(0, 0, 1), &point));       // t > 1
}

TEST(CompilerGeometry, SameOrientationHoldsOnlyForNormalsFacingTheSameWay) {
    const float h = std::sqrt(0.5f);
    struct Case {
        cVector3 a, b;
        bool same;
    } cases[] = {
        {{1, 0, 0}, {1, 0, 0}, true},    {{1, 0, 0}, {-1, 0, 0}, false},
        {{1, 0, 0}, {0, 1, 0}, false},    // the signed differences would cancel
        {{h, -h, 0}, {-h, h, 0}, false},  // opposite diagonals: the differences sum to 0
        {{h, 0, -h}, {-h, 0, h}, false}, {{0, 1, 0}, {0, 0.999f, 0.04f}, true},
    };
    for (const Case& c : cases) {
        // The distances 3 and -7 differ on purpose: only the normals may count. The next line
        // swaps the operands, since the answer must not depend on their order.
        EXPECT_EQ(cPlane(c.a, 3).SameOrientation(cPlane(c.b, -7)), c.same);
        EXPECT_EQ(cPlane(c.b, 0).SameOrientation(cPlane(c.a, 0)), c.same);
    }
}

TEST(CompilerGeometry, CreateFromPlaneMakesTheSquareOverTheBox) {
    cFace face;
    const cPlane plane({0, 1, 0}, 5);
    // The half side is half the box's diagonal: a 2 x 2 x 2 box gives sqrt(12) / 2 = sqrt(3). The
    // square sits at y = 5 although the box ends at y = 1, so the box sets size and centre but
    // doesn't clip.
    ASSERT_TRUE(face.CreateFromPlane(plane, cBounds(-1, -1, -1, 1, 1, 1)));
    ASSERT_EQ(face.VertexCount(), 4);
    // Corners are compared index by index, so their order round the square is part of the
    // contract, not just their positions.
    const cVector3 expected[4] = {
        {Root3, 5, Root3}, {-Root3, 5, Root3}, {-Root3, 5, -Root3}, {Root3, 5, -Root3}};
    for (int k = 0; k < 4; ++k) {
        ExpectNear(face.vertices[k].Position(), expected[k]);
        ExpectNear(face.vertices[k].Normal(), {0, 1, 0});
        EXPECT_EQ(face.vertices[k].tu, 0);
    }
    ExpectNear(face.normal, {0, 1, 0});
    // A tilted plane: the square lies in it, centred on the box centre's projection.
    cPolygon square;
    cPlane tilted;
    tilted.SetFromNormalAndPoint({1, 2, 3}, {4, 5, 6});
    ASSERT_TRUE(square.CreateFromPlane(tilted, cBounds(0, 0, 0, 10, 10, 10)));
    cVector3 centre;
    for (const cVertex& v : square.vertices) {
        EXPECT_NEAR(v.Position().DistanceToPlane(tilted), 0, 1e-4);
        // A quarter of each corner adds up to the square's centre. This relies on a
        // default-constructed cVector3 being zero.
        centre += v.Position() * 0.25f;
    }
    EXPECT_NEAR(centre.DistanceToPlane(tilted), 0, 1e-4);
    // The box's half diagonal is sqrt(3 * 25) = sqrt(75), which is the half side; a corner is
    // sqrt(2) times that from the centre, about 12.25.
    EXPECT_NEAR((square.vertices[0].Position() - centre).Length(), std::sqrt(2.0f) * std::sqrt(75.0f), 1e-3);
}

TEST(CompilerGeometry, VectorsShorterThanTheToleranceAreNotNormalised) {
    cVector3 tiny(0.000001f, 0, 0);
    tiny.Normalize();
    // Exact equality: the short vector must come back unchanged, neither scaled up nor zeroed.
    EXPECT_EQ(tiny, cVector3(0.000001f, 0, 0));
    cVector3 v(3, 0, 4);
    ExpectNear(v.Normalize(), {0.6f, 0, 0.8f});
    cVector4 tiny4(0, 0.000001f, 0, 0);
    tiny4.Normalize();
    EXPECT_EQ(tiny4, cVector4(0, 0.000001f, 0, 0));
    cPlane plane;
    // The normal is brought to unit length before d is taken, so d is 1 * 3 = 3 and not 2 * 3 = 6.
    plane.SetFromNormalAndPoint({0, 0, 2}, {1, 1, 3});
    ExpectNear(plane.normal, {0, 0, 1});
    EXPECT_FLOAT_EQ(plane.d, 3);
    EXPECT_FLOAT_EQ(cVector3(1, 2, 7).DistanceToPlane(plane), 4);
    ExpectNear(plane.PointNearestOrigin(), {0, 0, 3});
}

TEST(CompilerGeometry, VectorOperationsGiveTheirFormulas) {
    cVector3 a(1, 2, 3), b(-2, 0.5f, 4);
    ExpectNear(a.Cross(b), {2 * 4 - 3 * 0.5f, 3 * -2 - 1 * 4, 1 * 0.5f - 2 * -2});
    EXPECT_FLOAT_EQ(a.Dot(b), -2 + 1 + 12);
    ExpectNear(a / 4, {0.25f, 0.5f, 0.75f});
    ExpectNear(a.Multiply(b), {-2, 1, 12});
    ExpectNear(cVector3::Lerp(a, b, 0.5f), {-0.5f, 1.25f, 3.5f});
    ExpectNear(cVector3::Maximize(a, b), {1, 2, 4});
    ExpectNear(cVector3::Minimize(a, b), {-2, 0.5f, 3});
    // The two weights apply to b - a and c - a; with c at the origin the second term is just -a.
    ExpectNear(cVector3::BaryCentric(a, b, {0, 0, 0}, 0.5f, 0.25f), a + (b - a) * 0.5f + (-a) * 0.25f);
    const cVector3 p0(0, 0, 0), p1(1, 0, 0), p2(1, 1, 0), p3(0, 1, 0);
    ExpectNear(cVector3::CatmullRom(p0, p1, p2, p3, 0), p1);
    ExpectNear(cVector3::CatmullRom(p0, p1, p2, p3, 1), p2);
    // The arguments alternate point, tangent, point, tangent. p0 is the zero vector and serves as
    // both tangents, so at 0.5 only the average of the two points is left.
    ExpectNear(cVector3::Hermite(p1, p0, p2, p0, 0), p1);
    ExpectNear(cVector3::Hermite(p1, p0, p2, p0, 1), p2);
    ExpectNear(cVector3::Hermite(p1, p0, p2, p0, 0.5f), (p1 + p2) * 0.5f);
    // The fourth component is ignored: w = 99 doesn't spoil the match.
    EXPECT_TRUE(a.NearlyEquals(cVector4(1.000001f, 2, 3, 99), 0.00001f));
    EXPECT_FALSE(a.NearlyEquals(cVector4(1.0001f, 2, 3, 0), 0.00001f));
    // The four-dimensional cross product is orthogonal to its three operands.
    cVector4 u(1, 2, 0, 1), v(0, 1, 3, -1), w(2, 0, 1, 1);
    cVector4 c = cVector4::Cross(u, v, w);
    EXPECT_NEAR(c.Dot(u), 0, 1e-5);
    EXPECT_NEAR(c.Dot(v), 0, 1e-5);
    EXPECT_NEAR(c.Dot(w), 0, 1e-5);
    // Orthogonality alone would hold for either sign, so this case pins the direction of the
    // result.
    EXPECT_FLOAT_EQ(cVector4::Cross({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}).w, -1);
    EXPECT_TRUE(cVector4(0.5f, -0.5f, 0, 0.5f).AllWithin(0.5f));
    EXPECT_FALSE(cVector4(0.5f, -0.6f, 0, 0).AllWithin(0.5f));
}

TEST(CompilerGeometry, BoundsResetExtendOverlapAndSides) {
    cBounds box;
    // The empty box is inside out, so the first point added replaces both corners.
    EXPECT_EQ(box.min, cVector3(9999999, 9999999, 9999999));
    EXPECT_EQ(box.max, cVector3(-9999999, -9999999, -9999999));
    // A null array adds nothing, even with a count of 3.
    box.Extend(nullptr, 3, 32, true);
    EXPECT_EQ(box.min.x, 9999999);
    cVertex points[2] = {cVertex(1, -2, 3), cVertex(-1, 4, 0)};
    box.Extend(points, 2, sizeof(cVertex), true);
    EXPECT_EQ(box.min, cVector3(-1, -2, 0));
    EXPECT_EQ(box.max, cVector3(1, 4, 3));
    ExpectNear(box.Centre(), {0, 1, 1.5f});
    ExpectNear(box.Size(), {2, 6, 3});
    const cBounds apart(1.15f, 0, 0, 2, 1, 1);
    // The gap on x is 0.15 and the margin counts for both boxes: 2 * 0.05 = 0.1 doesn't bridge it,
    // 2 * 0.1 = 0.2 does.
    EXPECT_FALSE(box.OverlapsWithMargin(apart, {0.05f, 0.05f, 0.05f}));
    EXPECT_TRUE(box.OverlapsWithMargin(apart, {0.1f, 0.1f, 0.1f}));
    // The boxes share only the corner (1, 4, 3); touching counts as overlap.
    EXPECT_TRUE(box.Overlaps(cBounds(1, 4, 3, 5, 5, 5)));
    EXPECT_TRUE(box.Contains({1, 4, 3}));
    EXPECT_FALSE(box.Contains({1.01f, 4, 3}));
    EXPECT_TRUE(box.ContainsWithMargin({1.05f, 4, 3}, {0.1f, 0.1f, 0.1f}));
    cBounds unsorted(2, 0, 5, 1, 3, 4);
    unsorted.Sort();
    EXPECT_EQ(unsorted.min, cVector3(1, 0, 4));
    EXPECT_EQ(unsorted.max, cVector3(2, 3, 5));
    // Side numbers follow this order, with normals pointing out of the box. Each d is the normal
    // times a point of that side: the bottom at y = -2 gives -1 * -2 = 2.
    const cVector3 normals[6] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    const float ds[6] = {4, 2, 1, 1, 0, 3};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(box.SidePlane(k).normal, normals[k]);
        EXPECT_FLOAT_EQ(box.SidePlane(k).d, ds[k]);
    }
}

TEST(CompilerGeometry, FragmentsCarryTheirFaceData) {
    cPolygon polygon;
    // The return value is the index of the first vertex added, or -1 when none was asked for.
    EXPECT_EQ(polygon.AddVertices(0), -1);
    EXPECT_EQ(polygon.AddVertices(2), 0);
    EXPECT_EQ(polygon.AddVertices(1), 2);
    EXPECT_EQ(polygon.VertexCount(), 3);

    cBSPFace face;
    face.vertices = {cVertex(-1, 0, 0), cVertex(1, 0, 0), cVertex(1, 1, 0)};
    face.normal = {0, 0, 1};
    face.attributeIndex[0] = 4;
    face.attributeWord[2] = 9;
    face.splitter = true;
    face.inputIndex = 12;
    face.planeIndex = 3;
    face.dropped = true;
    face.frontFragment = 7;
    cBSPFace front, back;
    ASSERT_EQ(face.Split(cPlane({1, 0, 0}, 0), &front, &back), 0);
    for (const cBSPFace* f : {&front, &back}) {
        EXPECT_EQ(f->normal, cVector3(0, 0, 1));
        EXPECT_EQ(f->attributeIndex[0], 4);
        EXPECT_EQ(f->attributeIndex[1], -1);
        EXPECT_EQ(f->attributeWord[2], 9);
        EXPECT_TRUE(f->splitter);
        EXPECT_EQ(f->inputIndex, 12);
        // A fragment lies in its parent's plane, so the plane index stays valid. The dropped flag
        // and fragment link describe the parent alone and start afresh.
        EXPECT_EQ(f->planeIndex, 3);
        EXPECT_FALSE(f->dropped);
        EXPECT_EQ(f->frontFragment, -1);
    }
    // A copy takes the face data and the vertices, and the tree fields' defaults.
    cBSPFace copy(face);
    EXPECT_EQ(copy.VertexCount(), 3);
    EXPECT_EQ(copy.attributeWord[2], 9);
    EXPECT_FALSE(copy.splitter);
    EXPECT_EQ(copy.inputIndex, -1);
    EXPECT_EQ(copy.planeIndex, -1);

    cBSPPortal portal;
    portal.vertices = face.vertices;
    portal.leafCount = 1;
    portal.ownerNode = 5;
    portal.leaves[0] = 8;
    cBSPPortal pf, pb;
    ASSERT_EQ(portal.Split(cPlane({1, 0, 0}, 0), &pf, &pb), 0);
    EXPECT_EQ(pf.leafCount, 1);
    EXPECT_EQ(pb.ownerNode, 5);
    EXPECT_EQ(pb.leaves[0], 8);
    // leaves[1] was not assigned above, yet the fragment is expected to hold 2 there.
    EXPECT_EQ(pb.leaves[1], 2);
}

}  // namespace
}  // namespace korvo::world
