// The BSP compiler's geometry kit: vector arithmetic, plane tests with the 0.01 tolerance, boxes,
// and splitting polygons by planes (with interpolated normals and texture coordinates).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "world/bsp_geometry_internal.h"

namespace korvo::world {

// ---- cVector3 -----------------------------------------------------------------------------------
float cVector3::Length() const { return std::sqrt(LengthSq()); }

// A vector shorter than NormalEpsilon is left as it is, which avoids a division by nearly zero.
// Callers can therefore get back a vector that is not of unit length.
cVector3& cVector3::Normalize() {
    float length = Length();
    if (std::fabs(length) < NormalEpsilon) return *this;
    return *this *= 1.0f / length;
}

// Compares x, y and z only; the w of the argument is ignored. The test is strict, so with eps 0
// even identical vectors do not match.
bool cVector3::NearlyEquals(const cVector4& a, float eps) const {
    return std::fabs(x - a.x) < eps && std::fabs(y - a.y) < eps && std::fabs(z - a.z) < eps;
}

bool cVector3::NearlyEquals(const cVector3& a, float eps) const {
    return std::fabs(x - a.x) < eps && std::fabs(y - a.y) < eps && std::fabs(z - a.z) < eps;
}

// Signed distance: positive on the side the normal points to, negative behind. It is a true
// distance only while the plane's normal has unit length.
float cVector3::DistanceToPlane(const cPlane& plane) const { return Dot(plane.normal) - plane.d; }

// Works per component, so the result can mix both inputs: (1, 5, 0) and (3, 2, 0) give (3, 5, 0).
// cBounds::Extend relies on this to grow its corners.
cVector3 cVector3::Maximize(const cVector3& a, const cVector3& b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

cVector3 cVector3::Minimize(const cVector3& a, const cVector3& b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}

// f and g are the weights of p2 and p3, and p1 gets the remaining 1 - f - g. The point lies inside
// the triangle while f and g are not negative and their sum is at most 1.
cVector3 cVector3::BaryCentric(const cVector3& p1, const cVector3& p2, const cVector3& p3, float f, float g) {
    return p1 + (p2 - p1) * f + (p3 - p1) * g;
}

namespace {

// The Catmull-Rom and Hermite weights, shared by both vector sizes.
void CatmullRomWeights(float s, float w[4]) {
    // The weights sum to 1, and the curve runs from p1 at s = 0 to p2 at s = 1; p0 and p3 only
    // shape the tangents. At s = 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
    float s2 = s * s, s3 = s2 * s;
    w[0] = s2 - 0.5f * s3 - 0.5f * s;
    w[1] = 1.5f * s3 - 2.5f * s2 + 1.0f;
    w[2] = 0.5f * s + 2.0f * s2 - 1.5f * s3;
    w[3] = 0.5f * s3 - 0.5f * s2;
}

// The order is start point, start tangent, end point, end tangent, and both Hermite functions must
// multiply in that order. At s = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
void HermiteWeights(float s, float w[4]) {
    float s2 = s * s, s3 = s2 * s;
    w[0] = 2.0f * s3 - 3.0f * s2 + 1.0f;
    w[1] = s3 - 2.0f * s2 + s;
    w[2] = 3.0f * s2 - 2.0f * s3;
    w[3] = s3 - s2;
}

}  // namespace

cVector3 cVector3::CatmullRom(const cVector3& p0, const cVector3& p1, const cVector3& p2, const cVector3& p3,
                              float s) {
    float w[4];
    CatmullRomWeights(s, w);
    return p0 * w[0] + p1 * w[1] + p2 * w[2] + p3 * w[3];
}

cVector3 cVector3::Hermite(const cVector3& p1, const cVector3& t1, const cVector3& p2, const cVector3& t2,
                           float s) {
    float w[4];
    HermiteWeights(s, w);
    return p1 * w[0] + t1 * w[1] + p2 * w[2] + t2 * w[3];
}

// ---- cVector4 -----------------------------------------------------------------------------------
bool cVector4::AllWithin(float eps) const {
    // Inclusive, unlike NearlyEquals, so eps 0 accepts an exact zero vector.
    return std::fabs(x) <= eps && std::fabs(y) <= eps && std::fabs(z) <= eps && std::fabs(w) <= eps;
}

float cVector4::Length() const { return std::sqrt(LengthSq()); }

cVector4& cVector4::Normalize() {
    float length = Length();
    if (std::fabs(length) < NormalEpsilon) return *this;
    return *this *= 1.0f / length;
}

// Gives a vector perpendicular to all three inputs, or zero when they are linearly dependent.
// Swapping two inputs flips its sign.
cVector4 cVector4::Cross(const cVector4& u, const cVector4& v, const cVector4& w) {
    // Cofactors of the first row of det[q; u; v; w], from the 2x2 minors of v and w.
    float xy = v.x * w.y - v.y * w.x, xz = v.x * w.z - v.z * w.x, xw = v.x * w.w - v.w * w.x;
    float yz = v.y * w.z - v.z * w.y, yw = v.y * w.w - v.w * w.y, zw = v.z * w.w - v.w * w.z;
    return {u.y * zw - u.z * yw + u.w * yz, -(u.x * zw - u.z * xw + u.w * xz), u.x * yw - u.y * xw + u.w * xy,
            -(u.x * yz - u.y * xz + u.z * xy)};
}

cVector4 cVector4::Maximize(const cVector4& a, const cVector4& b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, a.w > b.w ? a.w : b.w};
}

cVector4 cVector4::Minimize(const cVector4& a, const cVector4& b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z, a.w < b.w ? a.w : b.w};
}

cVector4 cVector4::BaryCentric(const cVector4& p1, const cVector4& p2, const cVector4& p3, float f, float g) {
    return p1 + (p2 - p1) * f + (p3 - p1) * g;
}

cVector4 cVector4::CatmullRom(const cVector4& p0, const cVector4& p1, const cVector4& p2, const cVector4& p3,
                              float s) {
    float w[4];
    CatmullRomWeights(s, w);
    return p0 * w[0] + p1 * w[1] + p2 * w[2] + p3 * w[3];
}

cVector4 cVector4::Hermite(const cVector4& p1, const cVector4& t1, const cVector4& p2, const cVector4& t2,
                           float s) {
    float w[4];
    HermiteWeights(s, w);
    return p1 * w[0] + t1 * w[1] + p2 * w[2] + t2 * w[3];
}

// ---- VertexList ---------------------------------------------------------------------------------
static_assert(std::is_trivially_copyable_v<cVertex>);

// Only ever enlarges the storage; count and contents stay. The allocation comes first, so if it
// throws the list is unchanged. Growing moves the vertices, which makes earlier pointers into the
// list invalid.
void VertexList::reserve(size_t n) {
    if (n <= capacity) return;
    auto* grown = static_cast<cVertex*>(::operator new(n * sizeof(cVertex)));
    if (count) std::memcpy(static_cast<void*>(grown), data(), count * sizeof(cVertex));
    // The old block may go only after its vertices are copied. Free also puts capacity back to
    // InlineCapacity, so heap and capacity have to be set after it.
    Free();
    heap = grown;
    capacity = static_cast<uint32_t>(n);
}

// Added vertices are filled with zero bytes. Shrinking just lowers count and keeps the storage.
void VertexList::resize(size_t n) {
    reserve(n);
    if (n > count) std::memset(static_cast<void*>(data() + count), 0, (n - count) * sizeof(cVertex));
    count = static_cast<uint32_t>(n);
}

// The source range must lie outside this list, since the storage may move and the tail is shifted
// before the source is read.
void VertexList::insert(cVertex* pos, const cVertex* first, const cVertex* last) {
    // The position is kept as an index because reserve may move the storage and leave pos
    // dangling.
    const size_t at = static_cast<size_t>(pos - data()), n = static_cast<size_t>(last - first);
    if (n == 0) return;
    // At least doubles the capacity, so repeated small inserts seldom reallocate: a full list of 8
    // that takes one more vertex grows to 16.
    if (count + n > capacity) reserve(std::max<size_t>(count + n, 2 * size_t(capacity)));
    cVertex* d = data();
    // The tail overlaps its new place when it is longer than n, hence memmove rather than memcpy.
    std::memmove(static_cast<void*>(d + at + n), d + at, (count - at) * sizeof(cVertex));
    std::memcpy(static_cast<void*>(d + at), first, n * sizeof(cVertex));
    count += static_cast<uint32_t>(n);
}

void VertexList::assign(const cVertex* first, const cVertex* last) {
    const size_t n = static_cast<size_t>(last - first);
    if (n > capacity) {
        // The old vertices are about to be replaced, so a new block is made without copying them.
        // If the allocation throws, this list still has its old contents.
        VertexList grown;
        grown.reserve(n);
        *this = std::move(grown);
    }
    if (n) std::memcpy(static_cast<void*>(data()), first, n * sizeof(cVertex));
    count = static_cast<uint32_t>(n);
}

// Goes back to the inline storage but leaves count alone, so the caller must set count or put a
// new block in place before the vertices are used again.
void VertexList::Free() {
    ::operator delete(heap);
    heap = nullptr;
    capacity = InlineCapacity;
}

// Takes over a heap block by pointer, but copies inline vertices because they live inside the
// other object. This list's own heap pointer is overwritten without being freed, so it must hold
// no block on entry.
void VertexList::TakeFrom(VertexList& other) noexcept {
    count = other.count;
    if (other.heap) {
        heap = other.heap;
        capacity = other.capacity;
    } else {
        heap = nullptr;
        capacity = InlineCapacity;
        std::memcpy(inlineBytes, other.inlineBytes, count * sizeof(cVertex));
    }
    // Ownership has moved, so the other list must forget the block or it would be freed twice. It
    // ends up empty and usable.
    other.heap = nullptr;
    other.count = 0;
    other.capacity = InlineCapacity;
}

// ---- cPlane -------------------------------------------------------------------------------------
void cPlane::SetFromNormalAndPoint(const cVector3& n, const cVector3& point) {
    normal = n;
    // Must come before the dot product, as d is measured along the unit normal. Normal (0, 2, 0)
    // through (5, 3, 1) becomes (0, 1, 0) with d = 3.
    normal.Normalize();
    d = point.Dot(normal);
}

// The distance is taken as measured along the unit normal; it is not rescaled when n had another
// length.
void cPlane::SetFromNormalAndDistance(const cVector3& n, float distance) {
    normal = n;
    normal.Normalize();
    d = distance;
}

// Points up to and including PlaneEpsilon from the plane, on either side, count as on it. The
// signed distance is written whatever the class is.
int cPlane::ClassifyPoint(const cVector3& p, float* distance) const {
    float s = p.Dot(normal) - d;
    if (distance) *distance = s;
    if (s > PlaneEpsilon) return ClassFront;
    if (s < -PlaneEpsilon) return ClassBack;
    return ClassOnPlane;
}

// Each vertex must begin with its position as three floats, with stride bytes from one vertex to
// the next. Vertices on the plane count for both sides, so a quad with two on the plane and two in
// front is ClassFront, not spanning.
int cPlane::ClassifyPolygon(const void* vertices, int count, int stride) const {
    const auto* bytes = static_cast<const unsigned char*>(vertices);
    int on = 0, frontOrOn = 0, backOrOn = 0;
    for (int i = 0; i < count; ++i) {
        float p[3];
        std::memcpy(p, bytes + static_cast<size_t>(i) * stride, sizeof p);
        switch (ClassifyPoint({p[0], p[1], p[2]})) {
            case ClassFront:
                ++frontOrOn;
                break;
            case ClassBack:
                ++backOrOn;
                break;
            default:
                ++on, ++frontOrOn, ++backOrOn;
                break;
        }
    }
    // Has to be tested first: when all vertices lie on the plane, the other two counters also
    // equal count. An empty polygon ends here too, as ClassOnPlane.
    if (on == count) return ClassOnPlane;
    if (backOrOn == count) return ClassBack;
    if (frontOrOn == count) return ClassFront;
    return ClassSpanning;
}

int cPlane::ClassifySegment(const cVector3& a, const cVector3& b) const {
    cVector3 points[2] = {a, b};
    return ClassifyPolygon(points, 2, sizeof(cVector3));
}

// Finds where the segment from a to b meets the plane; t is the fraction of the way from a. When
// it returns false, point and t are not written.
bool cPlane::IntersectSegment(const cVertex& a, const cVertex& b, cVector3* point, float* t) const {
    cVector3 start = a.Position();
    cVector3 dir = b.Position() - start;
    float den = dir.Dot(normal);
    // den is how much the signed distance changes from a to b, so this rejects segments parallel
    // to the plane and also very short ones.
    if (std::fabs(den) < PlaneEpsilon) return false;
    // Distance still to go over total change. From y = 1 to y = 5 with the plane y = 3 this is 2 /
    // 4 = 0.5.
    float s = (PointNearestOrigin() - start).Dot(normal) / den;
    if (s < 0.0f || s > 1.0f) return false;
    if (point) *point = start + dir * s;
    if (t) *t = s;
    return true;
}

// Perpendicular planes give 0 and so count as not the same orientation.
bool cPlane::SameOrientation(const cPlane& other) const { return normal.Dot(other.normal) > 0.0f; }

// ---- cBounds ------------------------------------------------------------------------------------
void cBounds::Reset() {
    // The box starts inside out, so the first point added replaces both corners.
    min.Set(ResetValue, ResetValue, ResetValue);
    max.Set(-ResetValue, -ResetValue, -ResetValue);
}

void cBounds::Extend(const cVector3& p) {
    min = cVector3::Minimize(min, p);
    max = cVector3::Maximize(max, p);
}

// Null vertices return before the reset, so the box keeps its old value. With resetFirst and a
// count of 0 it is left inside out.
void cBounds::Extend(const void* vertices, int count, int stride, bool resetFirst) {
    if (!vertices) return;
    if (resetFirst) Reset();
    const auto* bytes = static_cast<const unsigned char*>(vertices);
    for (int i = 0; i < count; ++i) {
        float p[3];
        std::memcpy(p, bytes + static_cast<size_t>(i) * stride, sizeof p);
        // Min and max are tested independently, without else, because the first point after Reset
        // has to set both.
        if (p[0] < min.x) min.x = p[0];
        if (p[1] < min.y) min.y = p[1];
        if (p[2] < min.z) min.z = p[2];
        if (p[0] > max.x) max.x = p[0];
        if (p[1] > max.y) max.y = p[1];
        if (p[2] > max.z) max.z = p[2];
    }
}

// Both boxes are grown by the margin, so a gap of up to twice m still overlaps: with m.x = 2, a
// box ending at x = 10 meets one starting at 14.
bool cBounds::OverlapsWithMargin(const cBounds& other, const cVector3& m) const {
    return other.max.x + m.x >= min.x - m.x && other.min.x - m.x <= max.x + m.x &&  //
           other.max.y + m.y >= min.y - m.y && other.min.y - m.y <= max.y + m.y &&  //
           other.max.z + m.z >= min.z - m.z && other.min.z - m.z <= max.z + m.z;
}

// Boxes that only touch count as overlapping.
bool cBounds::Overlaps(const cBounds& other) const {
    return other.max.x >= min.x && other.min.x <= max.x && other.max.y >= min.y && other.min.y <= max.y &&
           other.max.z >= min.z && other.min.z <= max.z;
}

bool cBounds::Contains(const cVector3& p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}

bool cBounds::ContainsWithMargin(const cVector3& p, const cVector3& m) const {
    return p.x >= min.x - m.x && p.x <= max.x + m.x && p.y >= min.y - m.y && p.y <= max.y + m.y &&
           p.z >= min.z - m.z && p.z <= max.z + m.z;
}

// Puts corners given in any order right, axis by axis. Not for a box fresh from Reset, which would
// turn into one spanning the whole reset range.
void cBounds::Sort() {
    if (min.x > max.x) std::swap(min.x, max.x);
    if (min.y > max.y) std::swap(min.y, max.y);
    if (min.z > max.z) std::swap(min.z, max.z);
}

// Normals point outwards, in the order +y, -y, -x, +x, -z, +z; any other k gives a default plane.
cPlane cBounds::SidePlane(int k) const {
    static const cVector3 normals[6] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    static const bool throughMax[6] = {true, false, false, true, false, true};
    if (k < 0 || k > 5) return {};
    // The corner must lie on the chosen side: max for the positive normals, min for the negative
    // ones. With min.x = -4, side 2 has normal (-1, 0, 0) and d = 4.
    const cVector3& corner = throughMax[k] ? max : min;
    return {normals[k], corner.Dot(normals[k])};
}

// ---- cPolygon -----------------------------------------------------------------------------------
int cPolygon::AddVertices(int n) {
    // Returns the index of the first new vertex, or -1 when n is not positive or memory runs out;
    // the polygon is then unchanged. New vertices are zeroed.
    if (n <= 0) return -1;
    int first = VertexCount();
    try {
        vertices.resize(vertices.size() + static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return first;
}

// Appends the two parts to front and back without clearing them; either may be null if that part
// is not wanted. Returns 0 on success and 1 when memory runs out. A side that gets no part has
// nothing added.
int cPolygon::Split(const cPlane& plane, cPolygon* front, cPolygon* back) {
    if (!front && !back) return 0;
    int count = VertexCount();
    std::vector<int> classes;
    VertexList frontWork, backWork;
    try {
        classes.resize(count);
        // Cutting a convex polygon removes at least one vertex from a side and adds two cuts, so
        // count + 1 is enough.
        if (front) frontWork.reserve(count + 1);
        if (back) backWork.reserve(count + 1);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    int frontCount = 0, backCount = 0;
    for (int i = 0; i < count; ++i) {
        classes[i] = plane.ClassifyPoint(vertices[i].Position());
        if (classes[i] == ClassFront) ++frontCount;
        if (classes[i] == ClassBack) ++backCount;
    }
    try {
        if (frontCount == 0 || backCount == 0) {
            // Wholly on one side; a polygon lying in the plane goes whole to both.
            if (frontCount == 0 && back) backWork = vertices;
            if (backCount == 0 && front) frontWork = vertices;
        } else {
            for (int i = 0; i < count; ++i) {
                // Wraps round so that the edge from the last vertex to the first is cut as well.
                int j = (i + 1) % count;
                const cVertex& vi = vertices[i];
                // A vertex on the plane is itself the border point and belongs to both parts. The
                // edge leaving it needs no cut.
                if (classes[i] == ClassOnPlane) {
                    if (front) frontWork.push_back(vi);
                    if (back) backWork.push_back(vi);
                    continue;
                }
                if (classes[i] == ClassFront) {
                    if (front) frontWork.push_back(vi);
                } else if (back) {
                    backWork.push_back(vi);
                }
                // Only an edge going from strictly front to strictly back, or the reverse, gets a
                // new vertex.
                if (classes[j] == ClassOnPlane || classes[j] == classes[i]) continue;
                // The edge joins a vertex more than 0.01 in front to one more than 0.01 behind, so
                // the cut is never parallel to the plane.
                const cVertex& vj = vertices[j];
                cVector3 point;
                float t = 0;
                if (!plane.IntersectSegment(vi, vj, &point, &t)) continue;
                cVertex cut(point);
                cut.tu = vi.tu + (vj.tu - vi.tu) * t;
                cut.tv = vi.tv + (vj.tv - vi.tv) * t;
                cVector3 n = vi.Normal() + (vj.Normal() - vi.Normal()) * t;
                // A blend of two unit normals is shorter than 1 unless they are equal, so it is
                // brought back to unit length.
                cut.SetNormal(n.Normalize());
                // Adding the cut right after vi keeps the winding in both parts. A square (0,0),
                // (4,0), (4,4), (0,4) cut at y = 1 gives front (4,1), (4,4), (0,4), (0,1) and back
                // (0,0), (4,0), (4,1), (0,1).
                if (back) backWork.push_back(cut);
                if (front) frontWork.push_back(cut);
            }
        }
        // The outputs are first touched here, so running out of memory during the cutting leaves
        // them as they were.
        if (front && !frontWork.empty())
            front->vertices.insert(front->vertices.end(), frontWork.begin(), frontWork.end());
        if (back && !backWork.empty())
            back->vertices.insert(back->vertices.end(), backWork.begin(), backWork.end());
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

// Appends a square lying in the plane, large enough to cover the plane's whole section through the
// box. The plane's normal must have unit length. Texture coordinates stay zero.
bool cPolygon::CreateFromPlane(const cPlane& plane, const cBounds& bounds) {
    const cVector3& n = plane.normal;
    cVector3 c = bounds.Centre();
    // The box centre moved along the normal onto the plane; this is the middle of the square.
    cVector3 s = c - n * (c.Dot(n) - plane.d);
    // Picks the coordinate axis on which the normal has its smallest component. That axis cannot
    // be parallel to the normal, so the cross product below is not near zero.
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    cVector3 axis;
    if (az < ay)
        axis = ax <= az ? cVector3(1, 0, 0) : cVector3(0, 0, 1);
    else
        axis = ax < ay ? cVector3(1, 0, 0) : cVector3(0, 1, 0);
    cVector3 u = axis.Cross(n);
    u.Normalize();
    cVector3 v = u.Cross(n);
    v.Normalize();
    // Half the box's diagonal. No point of the box is farther from its centre, so a square with
    // this half side covers the section: for a box from -1 to 1 it is about 1.73.
    float length = (bounds.max - c).Length();
    u *= length;
    v *= length;
    // The corners go round in order; the cross product of the first edge with the second points
    // against the plane's normal.
    const cVector3 corners[4] = {s + u - v, s + u + v, s - u + v, s - u - v};
    int first = AddVertices(4);
    if (first < 0) return false;
    for (int k = 0; k < 4; ++k) {
        cVertex& vertex = vertices[first + k];
        vertex.SetPosition(corners[k]);
        vertex.SetNormal(n);
    }
    return true;
}

// ---- cFace --------------------------------------------------------------------------------------
void cFace::CopyFaceData(const cFace& from) {
    // Leaves the vertices alone, so Split can call it after the fragments have received theirs.
    normal = from.normal;
    attributeIndex[0] = from.attributeIndex[0];
    attributeIndex[1] = from.attributeIndex[1];
    for (int k = 0; k < 3; ++k) attributeWord[k] = from.attributeWord[k];
}

// The face normal is set only once the vertices exist; the attributes are not touched.
bool cFace::CreateFromPlane(const cPlane& plane, const cBounds& bounds) {
    if (!cPolygon::CreateFromPlane(plane, bounds)) return false;
    normal = plane.normal;
    return true;
}

// Both fragments get the face data, even one that received no vertices. On failure none is copied.
int cFace::Split(const cPlane& plane, cFace* front, cFace* back) {
    int result = cPolygon::Split(plane, static_cast<cPolygon*>(front), static_cast<cPolygon*>(back));
    if (result != 0) return result;
    if (front) front->CopyFaceData(*this);
    if (back) back->CopyFaceData(*this);
    return 0;
}

// ---- cBSPFace -----------------------------------------------------------------------------------
cBSPFace::cBSPFace(const cFace& face) {
    // Takes over only the face data and vertices; splitter, inputIndex and planeIndex are not
    // taken from the face.
    CopyFaceData(face);
    vertices = face.vertices;
}

// Each level adds its own fields after the base split succeeds, so a field added to this class
// must be copied here too or fragments lose it.
int cBSPFace::Split(const cPlane& plane, cBSPFace* front, cBSPFace* back) {
    int result = cFace::Split(plane, static_cast<cFace*>(front), static_cast<cFace*>(back));
    if (result != 0) return result;
    for (cBSPFace* fragment : {front, back}) {
        if (!fragment) continue;
        fragment->splitter = splitter;
        fragment->inputIndex = inputIndex;
        fragment->planeIndex = planeIndex;
    }
    return 0;
}

// ---- cBSPPortal ---------------------------------------------------------------------------------
int cBSPPortal::Split(const cPlane& plane, cBSPPortal* front, cBSPPortal* back) {
    // Goes straight to the polygon split, since a portal has no face data to pass on.
    int result = cPolygon::Split(plane, static_cast<cPolygon*>(front), static_cast<cPolygon*>(back));
    if (result != 0) return result;
    for (cBSPPortal* fragment : {front, back}) {
        if (!fragment) continue;
        fragment->leafCount = leafCount;
        fragment->ownerNode = ownerNode;
        // Both fragments keep both leaves of the whole portal; the split does not work out which
        // leaf a fragment touches.
        fragment->leaves[0] = leaves[0];
        fragment->leaves[1] = leaves[1];
    }
    return 0;
}

}  // namespace korvo::world
