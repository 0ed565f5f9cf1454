// The matrix commands: combining, comparing, the view and projection builders (radians, handed to
// the maths layer unchanged) and the scene transforms read from camera 0. A missing matrix records
// 7802 here; a missing vector argument, and anything missing in the scene-transform commands, 7801.
#include <cstring>

#include "vectors/vectors.h"
#include "vectors/vectors_internal.h"

namespace korvo::vectors {

namespace {

using math::Matrix;
using math::Vec3;

// Resolves the numbered arguments of a matrix command into float pointers, placed in `out` in the
// order of the list, so `out` needs one slot per argument. On false the command must return
// without using the pointers.
bool Check(const char* command, std::initializer_list<EntryArg> args, float** out) {
    return Resolve(command, CommandFamily::Matrix, args, out);
}

EntryArg M(int number, const char* role) { return {number, KindMatrix, role}; }
EntryArg V3(int number, const char* role) { return {number, KindVector3, role}; }

// The commands that replace one matrix with what `make` builds.
template <typename F>
void Build(const char* name, int matrix, F make) {
    float* p[1];
    // `make` runs only once the matrix number has resolved, and before Build returns, so callers
    // may pass lambdas that capture their parameters by reference.
    if (Check(name, {M(matrix, "matrix")}, p)) Store(p[0], make());
}

// Combines two matrices element by element, with a's element as the first argument of `f`; the
// order matters for subtraction.
template <typename F>
void Elementwise(const char* name, int result, int a, int b, F f) {
    float* p[3];
    if (!Check(name, {M(result, "result matrix"), M(a, "matrix a"), M(b, "matrix b")}, p)) return;
    // Both operands are copied out before anything is stored, so the result may be the same matrix
    // as a or b.
    Matrix x = Load<Matrix>(p[1]), y = Load<Matrix>(p[2]), r;
    for (int i = 0; i < 16; ++i) r.data()[i] = f(x.data()[i], y.data()[i]);
    Store(p[0], r);
}

// Multiplies the 16 stored floats directly, with no copy. The last diagonal element is scaled too:
// an identity matrix times 2 ends with 2 in all four diagonal places, unlike the result of
// ScaleMatrix with 2, 2, 2.
void ScaleInPlace(const char* name, int matrix, float s) {
    float* p[1];
    if (!Check(name, {M(matrix, "matrix")}, p)) return;
    for (int i = 0; i < 16; ++i) p[0][i] *= s;
}

// Compares the bytes rather than the float values: 0.0 and -0.0 count as different, and two NaNs
// with the same bits as equal. There is no tolerance for rounding.
int CompareBits(const char* name, int a, int b, bool wantEqual) {
    float* p[2];
    if (!Check(name, {M(a, "matrix a"), M(b, "matrix b")}, p)) return 0;
    // The memcmp result is matched against the wanted answer: for identical matrices it is true,
    // giving 1 when wantEqual is true and 0 when it is false.
    return (std::memcmp(p[0], p[1], 16 * sizeof(float)) == 0) == wantEqual ? 1 : 0;
}

// Shared path of the two look-at builders, which differ only in the maths function passed as `f`.
// The eye, at and up arguments are numbers of stored vectors, not coordinates.
template <typename F>
void LookAt(const char* name, int result, int eye, int at, int up, F f) {
    float* p[4];
    if (!Check(name,
               {M(result, "result matrix"), V3(eye, "eye vector"), V3(at, "at vector"), V3(up, "up vector")},
               p))
        return;
    Store(p[0], f(Load<Vec3>(p[1]), Load<Vec3>(p[2]), Load<Vec3>(p[3])));
}

// Copies camera 0's view or projection; nothing before the camera service is bound.
void FromCamera0(const char* name, int matrix, bool view) {
    float* p[1];
    // Calls Resolve with the Vector family instead of going through Check, because the family
    // decides which error number a missing matrix records.
    if (!Resolve(name, CommandFamily::Vector, {M(matrix, "matrix")}, p)) return;
    CameraMatricesService get = Module().getCameraMatrices;
    if (!get) return;
    Matrix v, pr;
    // The service fills both matrices whichever one was asked for. If it reports failure, the
    // destination keeps its old contents.
    if (get(0, &v, &pr)) Store(p[0], view ? v : pr);
}

}  // namespace

// ---- Combining and comparing ---------------------------------------------------------------

void CopyMatrix(int source, int destination) {
    // The source comes first here, while the other two-matrix commands take the result first, so
    // the destination is p[1].
    float* p[2];
    if (Check("CopyMatrix", {M(source, "source matrix"), M(destination, "destination matrix")}, p))
        Store(p[1], Load<Matrix>(p[0]));
}

void AddMatrix(int result, int a, int b) {
    Elementwise("AddMatrix", result, a, b, [](float x, float y) { return x + y; });
}
void SubtractMatrix(int result, int a, int b) {
    Elementwise("SubtractMatrix", result, a, b, [](float x, float y) { return x - y; });
}

void MultiplyMatrix(int result, int a, int b) {
    float* p[3];
    if (!Check("MultiplyMatrix", {M(result, "result matrix"), M(a, "matrix a"), M(b, "matrix b")}, p)) return;
    // Computed into a temporary first, so the result may be either operand.
    Store(p[0], math::Multiply(Load<Matrix>(p[1]), Load<Matrix>(p[2])));
}
void MultiplyMatrix(int matrix, float s) { ScaleInPlace("MultiplyMatrix", matrix, s); }
// Multiplies by the reciprocal: dividing by 4 scales by exactly 0.25, but 1/3 is already rounded,
// so dividing by 3 can differ in the last bit from a true division, which the bitwise comparisons
// would notice.
void DivideMatrix(int matrix, float s) { ScaleInPlace("DivideMatrix", matrix, 1.0f / s); }

int IsEqualMatrix(int a, int b) { return CompareBits("IsEqualMatrix", a, b, true); }
// Not a plain negation of IsEqualMatrix: when a matrix is missing, both return 0.
int IsNotEqualMatrix(int a, int b) { return CompareBits("IsNotEqualMatrix", a, b, false); }

int IsIdentityMatrix(int matrix) {
    float* p[1];
    if (!Check("IsIdentityMatrix", {M(matrix, "matrix")}, p)) return 0;
    return math::IsIdentity(Load<Matrix>(p[0])) ? 1 : 0;
}

void SetIdentityMatrix(int matrix) {
    Build("SetIdentityMatrix", matrix, [] { return math::Identity(); });
}

// Returns the determinant, for example 8 for a scaling by 2 on each axis. A missing matrix also
// returns 0, so 0 alone does not prove that the source is singular.
float InverseMatrix(int result, int source) {
    float* p[2];
    if (!Check("InverseMatrix", {M(result, "result matrix"), M(source, "source matrix")}, p)) return 0.0f;
    Matrix inverse = Load<Matrix>(p[0]);  // a singular source leaves the result as it was
    float determinant = 0.0f;
    math::Inverse(&inverse, &determinant, Load<Matrix>(p[1]));
    // Stored unconditionally, which relies on `inverse` having been preloaded with the result's
    // old contents.
    Store(p[0], inverse);
    return determinant;
}

void TransposeMatrix(int result, int source) {
    float* p[2];
    // The transpose is made from a loaded copy, so a matrix can be transposed onto itself.
    if (Check("TransposeMatrix", {M(result, "result matrix"), M(source, "source matrix")}, p))
        Store(p[0], math::Transpose(Load<Matrix>(p[1])));
}

// ---- Builders ------------------------------------------------------------------------------

void BuildLookAtRHMatrix(int result, int eye, int at, int up) {
    LookAt("BuildLookAtRHMatrix", result, eye, at, up, math::LookAtRH);
}
void BuildLookAtLHMatrix(int result, int eye, int at, int up) {
    LookAt("BuildLookAtLHMatrix", result, eye, at, up, math::LookAtLH);
}
void BuildOrthoRHMatrix(int matrix, float width, float height, float zNear, float zFar) {
    Build("BuildOrthoRHMatrix", matrix, [&] { return math::OrthoRH(width, height, zNear, zFar); });
}
void BuildOrthoLHMatrix(int matrix, float width, float height, float zNear, float zFar) {
    Build("BuildOrthoLHMatrix", matrix, [&] { return math::OrthoLH(width, height, zNear, zFar); });
}
void BuildPerspectiveRHMatrix(int matrix, float width, float height, float zNear, float zFar) {
    Build("BuildPerspectiveRHMatrix", matrix,
          [&] { return math::PerspectiveRH(width, height, zNear, zFar); });
}
void BuildPerspectiveLHMatrix(int matrix, float width, float height, float zNear, float zFar) {
    Build("BuildPerspectiveLHMatrix", matrix,
          [&] { return math::PerspectiveLH(width, height, zNear, zFar); });
}
void BuildPerspectiveFovRHMatrix(int matrix, float fov, float aspect, float zNear, float zFar) {
    Build("BuildPerspectiveFovRHMatrix", matrix,
          [&] { return math::PerspectiveFovRH(fov, aspect, zNear, zFar); });
}
void BuildPerspectiveFovLHMatrix(int matrix, float fov, float aspect, float zNear, float zFar) {
    Build("BuildPerspectiveFovLHMatrix", matrix,
          [&] { return math::PerspectiveFovLH(fov, aspect, zNear, zFar); });
}
// The four numbers are the plane's coefficients, with a, b, c as its normal: 0, 1, 0, 0 mirrors
// through the plane y = 0, turning y = 3 into y = -3.
void BuildReflectionMatrix(int matrix, float a, float b, float c, float d) {
    Build("BuildReflectionMatrix", matrix, [&] { return math::Reflect(math::Plane{a, b, c, d}); });
}

void BuildRotationAxisMatrix(int result, int axis, float angle) {
    float* p[2];
    if (Check("BuildRotationAxisMatrix", {M(result, "result matrix"), V3(axis, "rotation axis vector")}, p))
        Store(p[0], math::RotationAxis(Load<Vec3>(p[1]), angle));
}

// Like the other commands that go through Build, this overwrites the matrix and does not add a
// turn to what it held. To combine transforms, build each in its own matrix and join them with
// MultiplyMatrix.
void RotateXMatrix(int matrix, float angle) {
    Build("RotateXMatrix", matrix, [&] { return math::RotationX(angle); });
}
void RotateYMatrix(int matrix, float angle) {
    Build("RotateYMatrix", matrix, [&] { return math::RotationY(angle); });
}
void RotateZMatrix(int matrix, float angle) {
    Build("RotateZMatrix", matrix, [&] { return math::RotationZ(angle); });
}
void RotateYawPitchRollMatrix(int matrix, float yaw, float pitch, float roll) {
    Build("RotateYawPitchRollMatrix", matrix, [&] { return math::RotationYawPitchRoll(yaw, pitch, roll); });
}
void ScaleMatrix(int matrix, float x, float y, float z) {
    Build("ScaleMatrix", matrix, [&] { return math::Scaling(x, y, z); });
}
void TranslateMatrix(int matrix, float x, float y, float z) {
    Build("TranslateMatrix", matrix, [&] { return math::Translation(x, y, z); });
}

// ---- Scene transforms (7801 for a missing matrix) ------------------------------------------

void GetWorldMatrix(int matrix) {
    // The world matrix given is a constant identity; neither the camera service nor an object is
    // consulted.
    float* p[1];
    if (Resolve("GetWorldMatrix", CommandFamily::Vector, {M(matrix, "matrix")}, p))
        Store(p[0], math::Identity());
}
void GetViewMatrix(int matrix) { FromCamera0("GetViewMatrix", matrix, true); }
void GetProjectionMatrix(int matrix) { FromCamera0("GetProjectionMatrix", matrix, false); }

}  // namespace korvo::vectors
