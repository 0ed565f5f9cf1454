// The BSP compiler's geometry kit: three- and four-float vectors, the plane with its front/back
// tests (one tolerance, 0.01, for every decision), the axis-aligned box, the 32-byte vertex that
// is byte for byte a vertex of format 274, and the polygon family that is laid out on planes and
// split by them. Plain single-precision arithmetic; nothing here draws. Internal to src/world.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace korvo::world {

// Every front/back decision of the compiler.
constexpr float PlaneEpsilon = 0.01f;
// Vectors shorter than this are not normalised; planes closer than this are one plane.
constexpr float NormalEpsilon = 0.00001f;

// Point classification results.
enum : int { ClassFront = 1, ClassBack = 2, ClassOnPlane = 3, ClassSpanning = 4 };

struct cPlane;
struct cVector4;

// ---- Vectors ------------------------------------------------------------------------------------
struct cVector3 {
    float x = 0, y = 0, z = 0;

    cVector3() = default;
    cVector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    void Clear() { x = y = z = 0; }
    void Set(float ax, float ay, float az) { x = ax, y = ay, z = az; }

    cVector3 operator-() const { return {-x, -y, -z}; }
    cVector3& operator+=(const cVector3& a) { return x += a.x, y += a.y, z += a.z, *this; }
    cVector3& operator-=(const cVector3& a) { return x -= a.x, y -= a.y, z -= a.z, *this; }
    cVector3& operator*=(float s) { return x *= s, y *= s, z *= s, *this; }
    // Division multiplies by the float reciprocal.
    cVector3& operator/=(float s) { return *this *= 1.0f / s; }
    cVector3 operator+(const cVector3& a) const { return {x + a.x, y + a.y, z + a.z}; }
    cVector3 operator-(const cVector3& a) const { return {x - a.x, y - a.y, z - a.z}; }
    cVector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    cVector3 operator/(float s) const { return *this * (1.0f / s); }
    // Component-wise product.
    cVector3 Multiply(const cVector3& a) const { return {x * a.x, y * a.y, z * a.z}; }
    bool operator==(const cVector3& a) const { return x == a.x && y == a.y && z == a.z; }
    bool operator!=(const cVector3& a) const { return !(*this == a); }
    bool IsZero() const { return x == 0 && y == 0 && z == 0; }

    float Dot(const cVector3& a) const { return x * a.x + y * a.y + z * a.z; }
    cVector3 Cross(const cVector3& a) const {
        return {y * a.z - z * a.y, z * a.x - x * a.z, x * a.y - y * a.x};
    }
    float LengthSq() const { return x * x + y * y + z * z; }
    float Length() const;
    // Unit length, unless the vector is shorter than 0.00001: then it is left as it is.
    cVector3& Normalize();
    // Each of |x - a.x|, |y - a.y|, |z - a.z| below eps (w is not looked at).
    bool NearlyEquals(const cVector4& a, float eps) const;
    bool NearlyEquals(const cVector3& a, float eps) const;
    // dot(this, normal) - d.
    float DistanceToPlane(const cPlane& plane) const;

    static cVector3 Lerp(const cVector3& a, const cVector3& b, float s) { return a + (b - a) * s; }
    static cVector3 Maximize(const cVector3& a, const cVector3& b);
    static cVector3 Minimize(const cVector3& a, const cVector3& b);
    static cVector3 BaryCentric(const cVector3& p1, const cVector3& p2, const cVector3& p3, float f, float g);
    static cVector3 CatmullRom(const cVector3& p0, const cVector3& p1, const cVector3& p2, const cVector3& p3,
                               float s);
    static cVector3 Hermite(const cVector3& p1, const cVector3& t1, const cVector3& p2, const cVector3& t2,
                            float s);
};

struct cVector4 {
    float x = 0, y = 0, z = 0, w = 0;

    cVector4() = default;
    cVector4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

    void Clear() { x = y = z = w = 0; }
    void Set(float ax, float ay, float az, float aw) { x = ax, y = ay, z = az, w = aw; }

    cVector4 operator-() const { return {-x, -y, -z, -w}; }
    cVector4& operator+=(const cVector4& a) { return x += a.x, y += a.y, z += a.z, w += a.w, *this; }
    cVector4& operator-=(const cVector4& a) { return x -= a.x, y -= a.y, z -= a.z, w -= a.w, *this; }
    cVector4& operator*=(float s) { return x *= s, y *= s, z *= s, w *= s, *this; }
    cVector4& operator/=(float s) { return *this *= 1.0f / s; }
    cVector4 operator+(const cVector4& a) const { return {x + a.x, y + a.y, z + a.z, w + a.w}; }
    cVector4 operator-(const cVector4& a) const { return {x - a.x, y - a.y, z - a.z, w - a.w}; }
    cVector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    cVector4 operator/(float s) const { return *this * (1.0f / s); }
    bool operator==(const cVector4& a) const { return x == a.x && y == a.y && z == a.z && w == a.w; }
    bool operator!=(const cVector4& a) const { return !(*this == a); }
    bool IsZero() const { return x == 0 && y == 0 && z == 0 && w == 0; }
    // Every |component| at most eps.
    bool AllWithin(float eps) const;

    float Dot(const cVector4& a) const { return x * a.x + y * a.y + z * a.z + w * a.w; }
    float LengthSq() const { return x * x + y * y + z * z + w * w; }
    float Length() const;
    cVector4& Normalize();  // the 0.00001 rule of cVector3

    // The vector t with dot(t, q) = det[q; u; v; w] for every q: orthogonal to u, v and w.
    static cVector4 Cross(const cVector4& u, const cVector4& v, const cVector4& w);
    static cVector4 Lerp(const cVector4& a, const cVector4& b, float s) { return a + (b - a) * s; }
    static cVector4 Maximize(const cVector4& a, const cVector4& b);
    static cVector4 Minimize(const cVector4& a, const cVector4& b);
    static cVector4 BaryCentric(const cVector4& p1, const cVector4& p2, const cVector4& p3, float f, float g);
    static cVector4 CatmullRom(const cVector4& p0, const cVector4& p1, const cVector4& p2, const cVector4& p3,
                               float s);
    static cVector4 Hermite(const cVector4& p1, const cVector4& t1, const cVector4& p2, const cVector4& t2,
                            float s);
};

// ---- Vertex -------------------------------------------------------------------------------------
// Position, normal, one texture coordinate pair: the 32-byte vertex of format 274, copied between
// meshes and polygons as raw blocks.
struct cVertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    float tu = 0, tv = 0;

    cVertex() = default;
    explicit cVertex(const cVector3& p) : x(p.x), y(p.y), z(p.z) {}
    cVertex(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    cVector3 Position() const { return {x, y, z}; }
    cVector3 Normal() const { return {nx, ny, nz}; }
    void SetPosition(const cVector3& p) { x = p.x, y = p.y, z = p.z; }
    void SetNormal(const cVector3& n) { nx = n.x, ny = n.y, nz = n.z; }
};
static_assert(sizeof(cVertex) == 32);

// ---- Vertex lists -------------------------------------------------------------------------------
// The vertices of a polygon: up to four held in the polygon itself (triangles and the quads that
// splitting makes), more on the heap. Classifying a face then reads memory next to the face's
// other fields instead of following a pointer, which is most of what building a tree does.
class VertexList {
  public:
    static constexpr size_t InlineCapacity = 4;

    VertexList() = default;
    VertexList(std::initializer_list<cVertex> v) { assign(v.begin(), v.end()); }
    VertexList(const VertexList& other) { assign(other.begin(), other.end()); }
    VertexList(VertexList&& other) noexcept { TakeFrom(other); }
    VertexList& operator=(const VertexList& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    VertexList& operator=(VertexList&& other) noexcept {
        if (this != &other) {
            Free();
            TakeFrom(other);
        }
        return *this;
    }
    VertexList& operator=(std::initializer_list<cVertex> v) {
        assign(v.begin(), v.end());
        return *this;
    }
    ~VertexList() { Free(); }

    cVertex* data() { return heap ? heap : Inline(); }
    const cVertex* data() const { return heap ? heap : Inline(); }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    cVertex& operator[](size_t i) { return data()[i]; }
    const cVertex& operator[](size_t i) const { return data()[i]; }
    cVertex* begin() { return data(); }
    cVertex* end() { return data() + count; }
    const cVertex* begin() const { return data(); }
    const cVertex* end() const { return data() + count; }
    cVertex& back() { return data()[count - 1]; }

    // Growth may throw std::bad_alloc; the list is then as it was.
    void reserve(size_t n);
    void resize(size_t n);  // new vertices are zero
    void push_back(const cVertex& v) {
        if (count == capacity) reserve(capacity * 2);
        data()[count++] = v;
    }
    template <class... Args>
    cVertex& emplace_back(Args&&... args) {
        push_back(cVertex(std::forward<Args>(args)...));
        return back();
    }
    // Inserts [first, last) (not from this list) before pos.
    void insert(cVertex* pos, const cVertex* first, const cVertex* last);
    void assign(const cVertex* first, const cVertex* last);
    void assign(std::initializer_list<cVertex> v) { assign(v.begin(), v.end()); }
    void clear() { count = 0; }

  private:
    cVertex* Inline() { return reinterpret_cast<cVertex*>(inlineBytes); }
    const cVertex* Inline() const { return reinterpret_cast<const cVertex*>(inlineBytes); }
    void Free();
    void TakeFrom(VertexList& other) noexcept;

    cVertex* heap = nullptr;
    uint32_t count = 0;
    uint32_t capacity = InlineCapacity;
    alignas(cVertex) unsigned char inlineBytes[InlineCapacity * sizeof(cVertex)];
};

// ---- Plane --------------------------------------------------------------------------------------
// A point p lies on the plane when dot(p, normal) = d; signed distances are dot(p, normal) - d.
struct cPlane {
    cVector3 normal;
    float d = 0;

    cPlane() = default;
    cPlane(const cVector3& n, float distance) : normal(n), d(distance) {}

    // The normalised normal and d = dot(point, normalised normal).
    void SetFromNormalAndPoint(const cVector3& n, const cVector3& point);
    void SetFromNormalAndDistance(const cVector3& n, float distance);
    // 1 front, 2 back, 3 within 0.01 of the plane; the signed distance when asked.
    int ClassifyPoint(const cVector3& p, float* distance = nullptr) const;
    // 1 front, 2 back, 3 on the plane, 4 spanning; reads the first 12 bytes of each element.
    int ClassifyPolygon(const void* vertices, int count, int stride) const;
    int ClassifySegment(const cVector3& a, const cVector3& b) const;
    cVector3 PointNearestOrigin() const { return normal * d; }
    // The point where segment a-b crosses the plane; false for a segment nearly parallel to it
    // or one that does not reach it.
    bool IntersectSegment(const cVertex& a, const cVertex& b, cVector3* point, float* t = nullptr) const;
    // Whether two planes known to coincide face the same way: their normals point into the same
    // half-space (positive dot product). Opposite normals are never "the same", whatever their
    // components sum to.
    bool SameOrientation(const cPlane& other) const;
};

// ---- Box ----------------------------------------------------------------------------------------
struct cBounds {
    static constexpr float ResetValue = 9999999.0f;
    cVector3 min, max;

    cBounds() { Reset(); }
    cBounds(const cVector3& lo, const cVector3& hi) : min(lo), max(hi) {}
    cBounds(float x1, float y1, float z1, float x2, float y2, float z2) : min(x1, y1, z1), max(x2, y2, z2) {}

    // min = (9999999, ...), max = (-9999999, ...): the first point added sets both corners.
    void Reset();
    cVector3 Size() const { return max - min; }
    cVector3 Centre() const { return (min + max) / 2.0f; }
    // Takes every vertex position into account (after a reset when asked); a null array changes
    // nothing.
    void Extend(const void* vertices, int count, int stride, bool resetFirst);
    void Extend(const cVector3& p);
    bool OverlapsWithMargin(const cBounds& other, const cVector3& margin) const;
    bool Overlaps(const cBounds& other) const;  // inclusive
    bool Contains(const cVector3& p) const;     // inclusive
    bool ContainsWithMargin(const cVector3& p, const cVector3& margin) const;
    void Translate(const cVector3& v) { min += v, max += v; }
    void Sort();  // min <= max on every axis
    // The plane of side k: 0 +y, 1 -y, 2 -x, 3 +x, 4 -z, 5 +z, each through its corner.
    cPlane SidePlane(int k) const;
};

// ---- Polygons -----------------------------------------------------------------------------------
class cPolygon {
  public:
    cPolygon() = default;
    cPolygon(const cPolygon&) = default;
    cPolygon& operator=(const cPolygon&) = default;
    virtual ~cPolygon() = default;

    // Splits the polygon by the plane into the outputs given (expected empty): the part in front
    // goes to front, the part behind to back; a polygon lying in the plane goes whole to both.
    // 0 done (also when no output is given), 1 when memory ran out (outputs untouched).
    virtual int Split(const cPlane& plane, cPolygon* front, cPolygon* back);
    // Makes the polygon a square on the plane that covers the box wherever the plane cuts it.
    virtual bool CreateFromPlane(const cPlane& plane, const cBounds& bounds);

    // Appends n zeroed vertices and returns the index of the first; -1 for n = 0 or no memory.
    int AddVertices(int n);
    int VertexCount() const { return static_cast<int>(vertices.size()); }

    VertexList vertices;
};

// A face of an input mesh. The five attribute values travel unchanged through splits and copies.
class cFace : public cPolygon {
  public:
    cFace() = default;

    using cPolygon::Split;
    bool CreateFromPlane(const cPlane& plane, const cBounds& bounds) override;
    // The polygon split, then the normal and the attributes onto each fragment given.
    virtual int Split(const cPlane& plane, cFace* front, cFace* back);
    void CopyFaceData(const cFace& from);  // normal and attributes

    cVector3 normal;
    int32_t attributeIndex[2] = {-1, -1};
    int32_t attributeWord[3] = {0, 0, 0};
};

// A face held by a cBSPTree.
class cBSPFace : public cFace {
  public:
    cBSPFace() = default;
    // From any face: the normal, the attributes and the vertices; the tree fields take their
    // defaults.
    explicit cBSPFace(const cFace& face);
    cBSPFace(const cBSPFace& face) : cBSPFace(static_cast<const cFace&>(face)) {}
    cBSPFace& operator=(const cBSPFace&) = delete;

    using cFace::Split;
    // The face split, then splitter flag, input index and plane index onto each fragment given.
    virtual int Split(const cPlane& plane, cBSPFace* front, cBSPFace* back);

    bool splitter = false;  // its plane served as a splitter, or it lay in a splitting plane
    int32_t inputIndex = -1;
    bool dropped = false;  // replaced by its fragments or removed by clipping
    int32_t frontFragment = -1, backFragment = -1;
    cBSPFace* next = nullptr;
    int32_t planeIndex = -1;

    // The tree build's box and bounding sphere of the face (radius -1 until made): a face whose
    // sphere lies clearly on one side of a plane is classified without looking at its vertices.
    struct Sphere {
        cVector3 min, max;
        cVector3 centre;
        float radius = -1;
    } sphere;

    // The tree build's memo of this face's splitter counts: front, back and spanning faces of
    // the chain of `node` (at `depth` of the build path) against the face's plane. Never copied.
    struct ScoreMemo {
        int32_t node = -1;
        int32_t depth = -1;
        int32_t front = 0, back = 0, spanning = 0;
    } memo;
};

// A convex opening between two leaves of a tree.
class cBSPPortal : public cPolygon {
  public:
    cBSPPortal() = default;

    using cPolygon::Split;
    // The polygon split, then leaf count, owner node and both leaf slots onto each fragment.
    virtual int Split(const cPlane& plane, cBSPPortal* front, cBSPPortal* back);

    cBSPPortal* next = nullptr;
    cBSPPortal* previous = nullptr;
    uint8_t leafCount = 0;
    int32_t ownerNode = -1;
    int32_t leaves[2] = {2, 2};  // slot 0 the leaf in front of the owner node, slot 1 behind it
};

}  // namespace korvo::world
