// The vectors commands against the table in vectors/vectors.h.
#include "startup/bad_calls.h"
#include "vectors/vectors.h"

namespace korvo::vectors {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Tests the vector and matrix commands, which share one set of numbers, in four steps: entries
// that are not there, an entry deleted again, entries of the wrong kind, and real entries given
// awkward values. Unlike sounds or sprites there is no out of range case, since 0 and -1 are
// ordinary numbers with nothing behind them. What changes is the kind of entry a number holds, so
// the later steps depend on what the earlier ones left at 2, 3 and 4.
TEST_F(BadCalls, Vectors) {
    // Commands with several operands get the same n in each place, so the result and its sources
    // are absent together and the table shows which error wins. The wrong kind cases further down
    // are what tell one operand from another. MultiplyMatrix appears twice for its two overloads,
    // by a matrix and by a factor, and both answer to the one name in the exceptions.
    const BadCall uses[] = {
        KORVO_BAD_CALL(DeleteVector2, n),
        KORVO_BAD_CALL(DeleteVector3, n),
        KORVO_BAD_CALL(DeleteVector4, n),
        KORVO_BAD_CALL(DeleteMatrix, n),
        KORVO_BAD_CALL(VectorExists, n),
        KORVO_BAD_CALL(GetVector2, n),
        KORVO_BAD_CALL(GetVector3, n),
        KORVO_BAD_CALL(GetVector4, n),
        KORVO_BAD_CALL(GetMatrix, n),
        KORVO_BAD_CALL(SetVector3, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetVector2, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetVector4, n, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(CopyVector2, n, n),
        KORVO_BAD_CALL(CopyVector3, n, n),
        KORVO_BAD_CALL(CopyVector4, n, n),
        KORVO_BAD_CALL(GetXVector2, n),
        KORVO_BAD_CALL(GetXVector3, n),
        KORVO_BAD_CALL(GetXVector4, n),
        KORVO_BAD_CALL(GetYVector2, n),
        KORVO_BAD_CALL(GetYVector3, n),
        KORVO_BAD_CALL(GetYVector4, n),
        KORVO_BAD_CALL(GetZVector3, n),
        KORVO_BAD_CALL(GetZVector4, n),
        KORVO_BAD_CALL(GetWVector4, n),
        KORVO_BAD_CALL(IsEqualVector2, n, n),
        KORVO_BAD_CALL(IsEqualVector3, n, n),
        KORVO_BAD_CALL(IsEqualVector4, n, n),
        KORVO_BAD_CALL(IsNotEqualVector2, n, n),
        KORVO_BAD_CALL(IsNotEqualVector3, n, n),
        KORVO_BAD_CALL(IsNotEqualVector4, n, n),
        KORVO_BAD_CALL(AddVector2, n, n, n),
        KORVO_BAD_CALL(AddVector3, n, n, n),
        KORVO_BAD_CALL(AddVector4, n, n, n),
        KORVO_BAD_CALL(SubtractVector2, n, n, n),
        KORVO_BAD_CALL(SubtractVector3, n, n, n),
        KORVO_BAD_CALL(SubtractVector4, n, n, n),
        KORVO_BAD_CALL(MultiplyVector2, n, 1.0f),
        KORVO_BAD_CALL(MultiplyVector3, n, 1.0f),
        KORVO_BAD_CALL(MultiplyVector4, n, 1.0f),
        KORVO_BAD_CALL(DivideVector2, n, 1.0f),
        KORVO_BAD_CALL(DivideVector3, n, 1.0f),
        KORVO_BAD_CALL(DivideVector4, n, 1.0f),
        KORVO_BAD_CALL(ScaleVector2, n, n, 1.0f),
        KORVO_BAD_CALL(ScaleVector3, n, n, 1.0f),
        KORVO_BAD_CALL(ScaleVector4, n, n, 1.0f),
        KORVO_BAD_CALL(LinearInterpolationVector2, n, n, n, 1.0f),
        KORVO_BAD_CALL(LinearInterpolationVector3, n, n, n, 1.0f),
        KORVO_BAD_CALL(LinearInterpolationVector4, n, n, n, 1.0f),
        KORVO_BAD_CALL(MaximizeVector2, n, n, n),
        KORVO_BAD_CALL(MaximizeVector3, n, n, n),
        KORVO_BAD_CALL(MaximizeVector4, n, n, n),
        KORVO_BAD_CALL(MinimizeVector2, n, n, n),
        KORVO_BAD_CALL(MinimizeVector3, n, n, n),
        KORVO_BAD_CALL(MinimizeVector4, n, n, n),
        KORVO_BAD_CALL(DotProductVector2, n, n),
        KORVO_BAD_CALL(DotProductVector3, n, n),
        KORVO_BAD_CALL(CrossProductVector3, n, n, n),
        KORVO_BAD_CALL(GetCCWVector2, n, n),
        KORVO_BAD_CALL(GetLengthVector2, n),
        KORVO_BAD_CALL(GetLengthVector3, n),
        KORVO_BAD_CALL(GetLengthVector4, n),
        KORVO_BAD_CALL(GetLengthSquaredVector2, n),
        KORVO_BAD_CALL(GetLengthSquaredVector3, n),
        KORVO_BAD_CALL(GetLengthSquaredVector4, n),
        KORVO_BAD_CALL(NormalizeVector2, n, n),
        KORVO_BAD_CALL(NormalizeVector3, n, n),
        KORVO_BAD_CALL(NormalizeVector4, n, n),
        KORVO_BAD_CALL(GetBaryCentricCoordinatesVector2, n, n, n, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(GetBaryCentricCoordinatesVector3, n, n, n, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(GetBaryCentricCoordinatesVector4, n, n, n, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(CatmullRomVector2, n, n, n, n, n, 1.0f),
        KORVO_BAD_CALL(CatmullRomVector3, n, n, n, n, n, 1.0f),
        KORVO_BAD_CALL(CatmullRomVector4, n, n, n, n, n, 1.0f),
        KORVO_BAD_CALL(HermiteVector2, n, n, n, n, n, 1.0f),
        KORVO_BAD_CALL(HermiteVector3, n, n, n, n, n, 1.0f),
        KORVO_BAD_CALL(HermiteVector4, n, n, n, n, n, 1.0f),
        KORVO_BAD_CALL(TransformVectorCoordinates2, n, n, n),
        KORVO_BAD_CALL(TransformVectorCoordinates3, n, n, n),
        KORVO_BAD_CALL(TransformVectorCoordinates4, n, n, n),
        KORVO_BAD_CALL(TransformVectorNormalCoordinates3, n, n, n),
        KORVO_BAD_CALL(ProjectVector3, n, n, n, n, n),
        KORVO_BAD_CALL(CopyMatrix, n, n),
        KORVO_BAD_CALL(AddMatrix, n, n, n),
        KORVO_BAD_CALL(SubtractMatrix, n, n, n),
        KORVO_BAD_CALL(MultiplyMatrix, n, n, n),
        KORVO_BAD_CALL(MultiplyMatrix, n, 1.0f),
        KORVO_BAD_CALL(DivideMatrix, n, 1.0f),
        KORVO_BAD_CALL(IsEqualMatrix, n, n),
        KORVO_BAD_CALL(IsNotEqualMatrix, n, n),
        KORVO_BAD_CALL(IsIdentityMatrix, n),
        KORVO_BAD_CALL(SetIdentityMatrix, n),
        KORVO_BAD_CALL(InverseMatrix, n, n),
        KORVO_BAD_CALL(TransposeMatrix, n, n),
        KORVO_BAD_CALL(BuildLookAtRHMatrix, n, n, n, n),
        KORVO_BAD_CALL(BuildLookAtLHMatrix, n, n, n, n),
        KORVO_BAD_CALL(BuildOrthoRHMatrix, n, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(BuildOrthoLHMatrix, n, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(BuildPerspectiveRHMatrix, n, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(BuildPerspectiveLHMatrix, n, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(BuildPerspectiveFovRHMatrix, n, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(BuildPerspectiveFovLHMatrix, n, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(BuildReflectionMatrix, n, n, n, n, n),
        KORVO_BAD_CALL(BuildRotationAxisMatrix, n, n, 1.0f),
        KORVO_BAD_CALL(RotateXMatrix, n, 1.0f),
        KORVO_BAD_CALL(RotateYMatrix, n, 1.0f),
        KORVO_BAD_CALL(RotateZMatrix, n, 1.0f),
        KORVO_BAD_CALL(RotateYawPitchRollMatrix, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(ScaleMatrix, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(TranslateMatrix, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(GetWorldMatrix, n),
        KORVO_BAD_CALL(GetViewMatrix, n),
        KORVO_BAD_CALL(GetProjectionMatrix, n),
    };
    // Any number names an entry; a matrix command's own matrix gives 7802, everything else 7801.
    const test::Exceptions missing =
        test::Each({"CopyMatrix",
                    "AddMatrix",
                    "SubtractMatrix",
                    "MultiplyMatrix",
                    "DivideMatrix",
                    "IsEqualMatrix",
                    "IsNotEqualMatrix",
                    "IsIdentityMatrix",
                    "SetIdentityMatrix",
                    "InverseMatrix",
                    "TransposeMatrix",
                    "BuildLookAtRHMatrix",
                    "BuildLookAtLHMatrix",
                    "BuildOrthoRHMatrix",
                    "BuildOrthoLHMatrix",
                    "BuildPerspectiveRHMatrix",
                    "BuildPerspectiveLHMatrix",
                    "BuildPerspectiveFovRHMatrix",
                    "BuildPerspectiveFovLHMatrix",
                    "BuildReflectionMatrix",
                    "BuildRotationAxisMatrix",
                    "RotateXMatrix",
                    "RotateYMatrix",
                    "RotateZMatrix",
                    "RotateYawPitchRollMatrix",
                    "ScaleMatrix",
                    "TranslateMatrix"},
                   {7802, 0, true},
                   test::Each({"DeleteVector2", "DeleteVector3", "DeleteVector4", "DeleteMatrix"}, {0, 1},
                              {{"VectorExists", {}}}));
    // VectorExists is asked whatever kind of entry the command works on. It shows that no call in
    // the table makes an entry on the way to failing, not even those that build or write a result
    // into n.
    const auto none = [](int n) { return [n] { return VectorExists(n) == 0; }; };
    // The exceptions are built in layers. VectorExists records nothing, the four deletes succeed
    // with 1 even when there is nothing to delete, and the matrix commands named above give 7802.
    // The rest take the 7801 default, and that includes GetMatrix, the world, view and projection
    // getters and the vector transforms, although they work with matrices too. A new matrix
    // command needs its name in the list if it checks its own matrix first.
    for (int n : {5, 0, -1}) test::ExpectGives("missing", uses, n, {7801, 0, true}, missing, none(n));
    MakeVector3(6);
    DeleteVector3(6);
    // Entry 6 was a 3-vector until just now, and its number must give the same errors as one never
    // used, for the commands of each kind.
    test::ExpectGives("freed", uses, 6, {7801, 0, true}, missing, none(6));

    // Entries of the wrong kind (2 a 3-vector, 3 a matrix, 4 a 2-vector): 7801 without a box.
    MakeVector3(2);
    // The three entries are numbered so that a table run with n as 2 reaches them as n, n + 1 and
    // n + 2.
    MakeMatrix(3);
    MakeVector2(4);
    // Each case has one entry that exists but does not fit. AddVector3 into 4 has a 2-vector for
    // its result, CrossProductVector3 has one as its last source, and CopyMatrix from 2 to 3 has a
    // good target but a 3-vector as source. GetXVector2 refuses a 3-vector even though that has an
    // x as well. SetIdentityMatrix gives 7801 here and not the 7802 of the first table, because
    // entry 2 is there and only its kind is wrong.
    const test::Expected kinds[] = {
        {KORVO_BAD_CALL(GetXVector2, n), {7801}},
        {KORVO_BAD_CALL(SetVector4, n, 1.0f, 1.0f, 1.0f, 1.0f), {7801}},
        {KORVO_BAD_CALL(AddVector3, n + 2, n, n), {7801}},
        {KORVO_BAD_CALL(CrossProductVector3, n, n, n + 2), {7801}},
        {KORVO_BAD_CALL(SetIdentityMatrix, n), {7801}},
        {KORVO_BAD_CALL(TransformVectorCoordinates3, n, n, n), {7801}},
        {KORVO_BAD_CALL(GetMatrix, n), {7801}},
        {KORVO_BAD_CALL(CopyMatrix, n + 1, n), {7801}},
    };
    // The third member stays unset in these results, while the runs on absent entries expect it
    // set along with the error.
    test::ExpectEach("wrong kind", kinds, 2);
    // A make replaces an entry of any kind; values are taken as given.
    const test::Expected values[] = {
        {KORVO_BAD_CALL(MakeVector4, n), {0, 1}},
        {KORVO_BAD_CALL(DivideVector4, n, 0.0f), {}},
        {KORVO_BAD_CALL(MakeMatrix, n), {0, 1}},
        {KORVO_BAD_CALL(InverseMatrix, n, n), {}},
        {KORVO_BAD_CALL(BuildPerspectiveFovLHMatrix, n, 0.0f, 0.0f, 1.0f, 1.0f), {}},
    };
    // The order carries the test. Entry 2 starts as a 3-vector, becomes a 4-vector in time for the
    // divide by zero, then a matrix in time to be inverted onto itself and rebuilt. Moving a make
    // would turn the calls after it into wrong kind errors. The divide by zero and the projection
    // with zeros and two equal values are accepted without an error.
    test::ExpectEach("values", values, 2);
    // By now 2 and 3 hold matrices and 4 still holds its 2-vector. One delete command is used for
    // all three numbers, so that nothing is left for a later test to find.
    for (int n : {2, 3, 4}) DeleteMatrix(n);
}

}  // namespace
}  // namespace korvo::vectors
