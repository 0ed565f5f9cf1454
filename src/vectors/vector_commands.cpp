// The 2-, 3- and 4-vector command families: each operation written once over the vector type and
// named per family. Every command runs the common checks first; results are computed from copies
// of the operands, so a result entry may be one of them.
#include <cmath>

#include "core/link_table.h"
#include "platform/gfx/gfx.h"
#include "vectors/vectors.h"
#include "vectors/vectors_internal.h"

namespace korvo::vectors {

namespace {

using math::Matrix;
using math::Vec2;
using math::Vec3;
using math::Vec4;

// Carries out the vector commands, which name their operands and results by entry number. Each
// public function picks a template by vector type and passes its own name for error messages. The
// template lists its arguments for Check, gets the data pointers back in that same order, loads
// the operands as values, computes and stores. KindOf ties the C++ type to the entry kind, so the
// check and the number of floats read or written agree. When a check fails nothing is stored, and
// commands that return a value give 0. ProjectVector3 also depends on the module's device.
template <typename V>
constexpr VectorKind KindOf();
// The general template has no body, so a type without its own specialization fails to build
// instead of getting a wrong kind.
template <>
constexpr VectorKind KindOf<Vec2>() {
    return KindVector2;
}
template <>
constexpr VectorKind KindOf<Vec3>() {
    return KindVector3;
}
template <>
constexpr VectorKind KindOf<Vec4>() {
    return KindVector4;
}

// The kind follows from V, so an argument cannot be checked as one type and loaded as another as
// long as both use the same V. The role ends up in the message for a missing entry.
template <typename V>
EntryArg Arg(int number, const char* role) {
    return {number, KindOf<V>(), role};
}
EntryArg MatrixArg(int number, const char* role) { return {number, KindMatrix, role}; }

// Fixes the family to Vector for every command here, so a missing matrix operand is recorded as
// ErrVector, not ErrMatrix.
bool Check(const char* command, std::initializer_list<EntryArg> args, float** out) {
    return Resolve(command, CommandFamily::Vector, args, out);
}

// Component-wise helpers the maths layer leaves to the caller.
Vec2 Scale(Vec2 v, float s) { return v * s; }
Vec3 Scale(Vec3 v, float s) { return v * s; }
Vec4 Scale(Vec4 v, float s) { return v * s; }
// Exact float comparison without tolerance. A NaN component makes a vector unequal even to itself.
bool Equal(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }
bool Equal(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool Equal(Vec4 a, Vec4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// ---- The operations, once per vector type ------------------------------------------------

template <typename V>
void Copy(const char* name, int destination, int source) {
    // The source is listed first here, unlike the other templates, which start with the result. If
    // both entries are missing, the message names the source, and p[1] is the one written.
    float* p[2];
    if (!Check(name, {Arg<V>(source, "source vector"), Arg<V>(destination, "destination vector")}, p)) return;
    Store(p[1], Load<V>(p[0]));
}

template <typename V>
float Component(const char* name, int vector, int index) {
    float* p[1];
    if (!Check(name, {Arg<V>(vector, "vector")}, p)) return 0.0f;
    // The index is not checked here, so callers must keep it below the component count of V.
    return p[0][index];
}

template <typename V>
int Compare(const char* name, int a, int b, bool wantEqual) {
    float* p[2];
    // A failed check returns before the comparison, so with a missing entry both the equal and the
    // not-equal command give 0. One is therefore not simply the opposite of the other.
    if (!Check(name, {Arg<V>(a, "vector a"), Arg<V>(b, "vector b")}, p)) return 0;
    return Equal(Load<V>(p[0]), Load<V>(p[1])) == wantEqual ? 1 : 0;
}

// result = f(a, b) for the commands with a result and two operands.
template <typename V, typename F>
void Binary(const char* name, int result, int a, int b, F f) {
    float* p[3];
    // The result is checked like an operand: it must already exist with kind V, because commands
    // store into entries and do not make them.
    if (!Check(name, {Arg<V>(result, "result vector"), Arg<V>(a, "vector a"), Arg<V>(b, "vector b")}, p))
        return;
    // Both operands are loaded before Store runs. With entry 1 = (1, 2) and entry 2 = (3, 4),
    // AddVector2(1, 1, 2) leaves (4, 6) in entry 1.
    Store(p[0], f(Load<V>(p[1]), Load<V>(p[2])));
}

template <typename V>
void MultiplyInPlace(const char* name, int vector, float s) {
    float* p[1];
    if (!Check(name, {Arg<V>(vector, "vector")}, p)) return;
    // The divide commands come through here too, with the reciprocal as s.
    Store(p[0], Scale(Load<V>(p[0]), s));
}

template <typename V>
void Scaled(const char* name, int result, int source, float s) {
    float* p[2];
    if (!Check(name, {Arg<V>(result, "result vector"), Arg<V>(source, "source vector")}, p)) return;
    // Giving the same number for result and source has the same effect as MultiplyInPlace.
    Store(p[0], Scale(Load<V>(p[1]), s));
}

template <typename V>
float Length(const char* name, int vector, bool squared) {
    float* p[1];
    if (!Check(name, {Arg<V>(vector, "vector")}, p)) return 0.0f;
    V v = Load<V>(p[0]);
    // The squared form skips the square root, which is enough for comparing distances. For (3, 4)
    // it gives 25, the plain form 5.
    return squared ? math::LengthSq(v) : math::Length(v);
}

template <typename V>
void Normalized(const char* name, int result, int source) {
    float* p[2];
    if (!Check(name, {Arg<V>(result, "result vector"), Arg<V>(source, "source vector")}, p)) return;
    // A zero-length source gets no test here; what is stored for it is up to math::Normalize.
    Store(p[0], math::Normalize(Load<V>(p[1])));
}

template <typename V>
void BaryCentric(const char* name, int result, int a, int b, int c, float f, float g) {
    float* p[4];
    if (!Check(name,
               {Arg<V>(result, "result vector"), Arg<V>(a, "vector a"), Arg<V>(b, "vector b"),
                Arg<V>(c, "vector c")},
               p))
        return;
    // With a = (0, 0), b = (4, 0), c = (0, 8), f = 0.5 and g = 0.25 the result is (2, 2). Both
    // weights at 0 give a.
    Store(p[0], math::BaryCentric(Load<V>(p[1]), Load<V>(p[2]), Load<V>(p[3]), f, g));
}

// The spline commands: result = f(a, b, c, d, s).
template <typename V, typename F>
void Spline(const char* name, int result, int a, int b, int c, int d, float s, F f) {
    // The slots must match the argument list one for one: p[0] is the result, p[1] to p[4] are a
    // to d. Only f decides whether b and d are points or tangents.
    float* p[5];
    if (!Check(name,
               {Arg<V>(result, "result vector"), Arg<V>(a, "vector a"), Arg<V>(b, "vector b"),
                Arg<V>(c, "vector c"), Arg<V>(d, "vector d")},
               p))
        return;
    // s goes on as given, without being limited to the range 0 to 1.
    Store(p[0], f(Load<V>(p[1]), Load<V>(p[2]), Load<V>(p[3]), Load<V>(p[4]), s));
}

// result = f(source, matrix) for the transforms.
template <typename V, typename F>
void Transformed(const char* name, int result, int source, int matrix, F f) {
    float* p[3];
    if (!Check(
            name,
            {Arg<V>(result, "result vector"), Arg<V>(source, "source vector"), MatrixArg(matrix, "matrix")},
            p))
        return;
    // Result and source share the type V, so a transform cannot widen a 2-vector into a 3- or
    // 4-vector entry.
    Store(p[0], f(Load<V>(p[1]), Load<Matrix>(p[2])));
}

// Generic lambdas, so one object serves all three vector types and the operator is chosen when the
// template is built for V.
const auto Add = [](auto a, auto b) { return a + b; };
const auto Subtract = [](auto a, auto b) { return a - b; };
// The wrapper is what lets this be passed as F: the name of an overloaded function alone would not
// tell the compiler which version is meant.
const auto Maximize = [](auto a, auto b) { return math::Maximize(a, b); };
const auto Minimize = [](auto a, auto b) { return math::Minimize(a, b); };
const auto CatmullRom = [](auto a, auto b, auto c, auto d, float s) {
    return math::CatmullRom(a, b, c, d, s);
};
const auto Hermite = [](auto a, auto b, auto c, auto d, float s) { return math::Hermite(a, b, c, d, s); };

}  // namespace

// ---- Setting, copying, reading -------------------------------------------------------------

void SetVector2(int vector, float x, float y) {
    // The entry must have been made before; setting a number that names nothing reports the error
    // and creates no entry.
    float* p[1];
    if (Check("SetVector2", {Arg<Vec2>(vector, "vector")}, p)) Store(p[0], Vec2{x, y});
}
void SetVector3(int vector, float x, float y, float z) {
    float* p[1];
    if (Check("SetVector3", {Arg<Vec3>(vector, "vector")}, p)) Store(p[0], Vec3{x, y, z});
}
void SetVector4(int vector, float x, float y, float z, float w) {
    float* p[1];
    if (Check("SetVector4", {Arg<Vec4>(vector, "vector")}, p)) Store(p[0], Vec4{x, y, z, w});
}

// The destination comes first here, whereas CopyMatrix takes its source first, so the arguments
// cannot be carried over unchanged between the two.
void CopyVector2(int destination, int source) { Copy<Vec2>("CopyVector2", destination, source); }
void CopyVector3(int destination, int source) { Copy<Vec3>("CopyVector3", destination, source); }
// NOTE: the same direction as the 2- and 3-vector copies: the second argument into the first.
void CopyVector4(int destination, int source) { Copy<Vec4>("CopyVector4", destination, source); }

float GetXVector2(int vector) { return Component<Vec2>("GetXVector2", vector, 0); }
float GetXVector3(int vector) { return Component<Vec3>("GetXVector3", vector, 0); }
float GetXVector4(int vector) { return Component<Vec4>("GetXVector4", vector, 0); }
float GetYVector2(int vector) { return Component<Vec2>("GetYVector2", vector, 1); }
float GetYVector3(int vector) { return Component<Vec3>("GetYVector3", vector, 1); }
float GetYVector4(int vector) { return Component<Vec4>("GetYVector4", vector, 1); }
// There is no 2-vector form, as index 2 would lie beyond its two components.
float GetZVector3(int vector) { return Component<Vec3>("GetZVector3", vector, 2); }
float GetZVector4(int vector) { return Component<Vec4>("GetZVector4", vector, 2); }
float GetWVector4(int vector) { return Component<Vec4>("GetWVector4", vector, 3); }

// Values that should match mathematically but were reached by different steps can differ in the
// last bit and then count as unequal.
int IsEqualVector2(int a, int b) { return Compare<Vec2>("IsEqualVector2", a, b, true); }
int IsEqualVector3(int a, int b) { return Compare<Vec3>("IsEqualVector3", a, b, true); }
int IsEqualVector4(int a, int b) { return Compare<Vec4>("IsEqualVector4", a, b, true); }
int IsNotEqualVector2(int a, int b) { return Compare<Vec2>("IsNotEqualVector2", a, b, false); }
int IsNotEqualVector3(int a, int b) { return Compare<Vec3>("IsNotEqualVector3", a, b, false); }
int IsNotEqualVector4(int a, int b) { return Compare<Vec4>("IsNotEqualVector4", a, b, false); }

// ---- Arithmetic ----------------------------------------------------------------------------

void AddVector2(int result, int a, int b) { Binary<Vec2>("AddVector2", result, a, b, Add); }
void AddVector3(int result, int a, int b) { Binary<Vec3>("AddVector3", result, a, b, Add); }
void AddVector4(int result, int a, int b) { Binary<Vec4>("AddVector4", result, a, b, Add); }
// Operand order matters: (5, 7) minus (2, 3) gives (3, 4), and swapping a and b flips the signs.
void SubtractVector2(int result, int a, int b) { Binary<Vec2>("SubtractVector2", result, a, b, Subtract); }
void SubtractVector3(int result, int a, int b) { Binary<Vec3>("SubtractVector3", result, a, b, Subtract); }
void SubtractVector4(int result, int a, int b) { Binary<Vec4>("SubtractVector4", result, a, b, Subtract); }

// Overwrites its only operand; ScaleVector2 does the same arithmetic but can put the result in
// another entry.
void MultiplyVector2(int vector, float s) { MultiplyInPlace<Vec2>("MultiplyVector2", vector, s); }
void MultiplyVector3(int vector, float s) { MultiplyInPlace<Vec3>("MultiplyVector3", vector, s); }
void MultiplyVector4(int vector, float s) { MultiplyInPlace<Vec4>("MultiplyVector4", vector, s); }
// The reciprocal is held as a float, as the commands have always computed it.
void DivideVector2(int vector, float s) { MultiplyInPlace<Vec2>("DivideVector2", vector, 1.0f / s); }
// Dividing by 4 multiplies by exactly 0.25, but 1/3 is rounded first, so dividing by 3 can differ
// in the last bit from a direct division. A zero s makes the factor infinite, which turns
// components that are 0 into NaN.
void DivideVector3(int vector, float s) { MultiplyInPlace<Vec3>("DivideVector3", vector, 1.0f / s); }
void DivideVector4(int vector, float s) { MultiplyInPlace<Vec4>("DivideVector4", vector, 1.0f / s); }

void ScaleVector2(int result, int source, float s) { Scaled<Vec2>("ScaleVector2", result, source, s); }
void ScaleVector3(int result, int source, float s) { Scaled<Vec3>("ScaleVector3", result, source, s); }
void ScaleVector4(int result, int source, float s) { Scaled<Vec4>("ScaleVector4", result, source, s); }

// The lambda carries s along, so Binary needs to know only two operands. From (0, 0) to (8, 4)
// with s = 0.25 the result is (2, 1); s outside 0 to 1 runs past the ends.
void LinearInterpolationVector2(int result, int a, int b, float s) {
    Binary<Vec2>("LinearInterpolationVector2", result, a, b,
                 [s](Vec2 x, Vec2 y) { return math::Lerp(x, y, s); });
}
void LinearInterpolationVector3(int result, int a, int b, float s) {
    Binary<Vec3>("LinearInterpolationVector3", result, a, b,
                 [s](Vec3 x, Vec3 y) { return math::Lerp(x, y, s); });
}
void LinearInterpolationVector4(int result, int a, int b, float s) {
    Binary<Vec4>("LinearInterpolationVector4", result, a, b,
                 [s](Vec4 x, Vec4 y) { return math::Lerp(x, y, s); });
}

// Components are chosen separately, so the result may equal neither operand: (1, 5) and (3, 2)
// give (3, 5).
void MaximizeVector2(int result, int a, int b) { Binary<Vec2>("MaximizeVector2", result, a, b, Maximize); }
void MaximizeVector3(int result, int a, int b) { Binary<Vec3>("MaximizeVector3", result, a, b, Maximize); }
void MaximizeVector4(int result, int a, int b) { Binary<Vec4>("MaximizeVector4", result, a, b, Maximize); }
// The counterpart for the smaller components: (1, 5) and (3, 2) give (1, 2).
void MinimizeVector2(int result, int a, int b) { Binary<Vec2>("MinimizeVector2", result, a, b, Minimize); }
void MinimizeVector3(int result, int a, int b) { Binary<Vec3>("MinimizeVector3", result, a, b, Minimize); }
void MinimizeVector4(int result, int a, int b) { Binary<Vec4>("MinimizeVector4", result, a, b, Minimize); }

// Written out because Binary stores a vector, while this returns a number. (1, 2) and (3, 4) give
// 11. A 0 can mean perpendicular vectors as well as a failed check.
float DotProductVector2(int a, int b) {
    float* p[2];
    if (!Check("DotProductVector2", {Arg<Vec2>(a, "vector a"), Arg<Vec2>(b, "vector b")}, p)) return 0.0f;
    return math::Dot(Load<Vec2>(p[0]), Load<Vec2>(p[1]));
}
float DotProductVector3(int a, int b) {
    float* p[2];
    if (!Check("DotProductVector3", {Arg<Vec3>(a, "vector a"), Arg<Vec3>(b, "vector b")}, p)) return 0.0f;
    return math::Dot(Load<Vec3>(p[0]), Load<Vec3>(p[1]));
}
// Order decides the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapped operands give the
// opposite vector.
void CrossProductVector3(int result, int a, int b) {
    Binary<Vec3>("CrossProductVector3", result, a, b, [](Vec3 x, Vec3 y) { return math::Cross(x, y); });
}
// The sign tells the turn from a to b: (1, 0) and (0, 1) give 1, counter-clockwise with y pointing
// up, and swapped they give -1. Parallel vectors give 0, as does a failed check.
float GetCCWVector2(int a, int b) {
    float* p[2];
    if (!Check("GetCCWVector2", {Arg<Vec2>(a, "vector a"), Arg<Vec2>(b, "vector b")}, p)) return 0.0f;
    return math::Ccw(Load<Vec2>(p[0]), Load<Vec2>(p[1]));
}

float GetLengthVector2(int vector) { return Length<Vec2>("GetLengthVector2", vector, false); }
float GetLengthVector3(int vector) { return Length<Vec3>("GetLengthVector3", vector, false); }
float GetLengthVector4(int vector) { return Length<Vec4>("GetLengthVector4", vector, false); }
float GetLengthSquaredVector2(int vector) { return Length<Vec2>("GetLengthSquaredVector2", vector, true); }
float GetLengthSquaredVector3(int vector) { return Length<Vec3>("GetLengthSquaredVector3", vector, true); }
float GetLengthSquaredVector4(int vector) { return Length<Vec4>("GetLengthSquaredVector4", vector, true); }

// ---- Interpolation, normalisation, transforms ----------------------------------------------

void NormalizeVector2(int result, int source) { Normalized<Vec2>("NormalizeVector2", result, source); }
void NormalizeVector3(int result, int source) { Normalized<Vec3>("NormalizeVector3", result, source); }
void NormalizeVector4(int result, int source) { Normalized<Vec4>("NormalizeVector4", result, source); }

// The point lies inside the triangle when f and g are not negative and their sum is at most 1.
// Other weights are accepted and give points outside it.
void GetBaryCentricCoordinatesVector2(int result, int a, int b, int c, float f, float g) {
    BaryCentric<Vec2>("GetBaryCentricCoordinatesVector2", result, a, b, c, f, g);
}
void GetBaryCentricCoordinatesVector3(int result, int a, int b, int c, float f, float g) {
    BaryCentric<Vec3>("GetBaryCentricCoordinatesVector3", result, a, b, c, f, g);
}
void GetBaryCentricCoordinatesVector4(int result, int a, int b, int c, float f, float g) {
    BaryCentric<Vec4>("GetBaryCentricCoordinatesVector4", result, a, b, c, f, g);
}

// The curve runs only between b and c. To continue it smoothly through further points, the next
// call moves along by one, taking b, c and d as its first three.
void CatmullRomVector2(int result, int a, int b, int c, int d, float s) {
    Spline<Vec2>("CatmullRomVector2", result, a, b, c, d, s, CatmullRom);
}
void CatmullRomVector3(int result, int a, int b, int c, int d, float s) {
    Spline<Vec3>("CatmullRomVector3", result, a, b, c, d, s, CatmullRom);
}
void CatmullRomVector4(int result, int a, int b, int c, int d, float s) {
    Spline<Vec4>("CatmullRomVector4", result, a, b, c, d, s, CatmullRom);
}
// Here b and d are tangents, not points on the curve, so the same four entries give a different
// curve than CatmullRomVector2.
void HermiteVector2(int result, int a, int b, int c, int d, float s) {
    Spline<Vec2>("HermiteVector2", result, a, b, c, d, s, Hermite);
}
void HermiteVector3(int result, int a, int b, int c, int d, float s) {
    Spline<Vec3>("HermiteVector3", result, a, b, c, d, s, Hermite);
}
void HermiteVector4(int result, int a, int b, int c, int d, float s) {
    Spline<Vec4>("HermiteVector4", result, a, b, c, d, s, Hermite);
}

// The division by w brings a perspective result back to plain coordinates: a transformed x of 4
// and y of 2 with w = 2 become (2, 1).
void TransformVectorCoordinates2(int result, int source, int matrix) {
    Transformed<Vec2>("TransformVectorCoordinates2", result, source, matrix,
                      [](Vec2 v, const Matrix& m) { return math::TransformCoord(v, m); });
}
void TransformVectorCoordinates3(int result, int source, int matrix) {
    Transformed<Vec3>("TransformVectorCoordinates3", result, source, matrix,
                      [](Vec3 v, const Matrix& m) { return math::TransformCoord(v, m); });
}
// Uses the vector's own w and stores the transformed w, so a caller who wants the perspective
// division must do it afterwards.
void TransformVectorCoordinates4(int result, int source, int matrix) {
    Transformed<Vec4>("TransformVectorCoordinates4", result, source, matrix,
                      [](Vec4 v, const Matrix& m) { return math::Transform(v, m); });
}
// Leaving out translation suits directions, which have no position. For surface normals under
// uneven scaling, the matrix to pass is the inverse transpose of the one used for the points.
void TransformVectorNormalCoordinates3(int result, int source, int matrix) {
    Transformed<Vec3>("TransformVectorNormalCoordinates3", result, source, matrix,
                      [](Vec3 v, const Matrix& m) { return math::TransformNormal(v, m); });
}

void ProjectVector3(int result, int source, int projection, int view, int world) {
    float* p[5];
    // The pointers follow this list: result, source, projection, view, world. The loads at the end
    // rely on that order.
    if (!Check("ProjectVector3",
               {Arg<Vec3>(result, "result vector"), Arg<Vec3>(source, "source vector"),
                MatrixArg(projection, "projection matrix"), MatrixArg(view, "view matrix"),
                MatrixArg(world, "world matrix")},
               p))
        return;
    // The viewport the device has now, asked for at every call.
    VectorModule& m = Module();
    // Asks again only while no device is held, for instance when Constructor ran before one
    // existed. A device found here is kept for later calls.
    if (!m.device && m.deviceGetter) m.device = m.deviceGetter();
    // These values stand when there is no device: a viewport of zero size with depth 0 to 1. The
    // command then still computes and stores a result and reports nothing.
    gfx::Viewport dv{0, 0, 0, 0, 0.0f, 1.0f};
    if (m.device) m.device->GetViewport(&dv);
    math::Viewport vp{float(dv.x), float(dv.y), float(dv.width), float(dv.height), dv.minZ, dv.maxZ};
    // The matrices go in as projection, view, world. All three have the same type, so a swapped
    // pair would compile and give wrong points.
    Store(p[0],
          math::Project(Load<Vec3>(p[1]), vp, Load<Matrix>(p[2]), Load<Matrix>(p[3]), Load<Matrix>(p[4])));
}

}  // namespace korvo::vectors
