// The vector and matrix store and commands: the check order (kind checks before lookups), the
// codes and missing-entry messages, replacement across kinds, results that alias an operand, the
// values the operations compute, and the scene transforms read through the camera service.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/errors.h"
#include "support/device_fixture.h"
#include "support/support.h"
#include "vectors/vectors.h"
#include "vectors/vectors_internal.h"

namespace korvo::vectors {
namespace {

class VectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterErrorRecord(&errorRecord);
        Module() = VectorModule{};
        Links() = ModuleLinkTable{};
        Constructor();
        SetErrorHandler(&errorRecord);
        PassCoreData(&core);
    }
    void TearDown() override {
        Module() = VectorModule{};
        Links() = ModuleLinkTable{};
        RegisterErrorRecord(CoreErrorRecord());
    }
    // The code recorded by `f` (0 for none) and the message texts it showed.
    template <typename F>
    std::pair<int32_t, std::vector<std::string>> Run(F f) {
        errorRecord = 0;
        test::MessageBoxCapture boxes;
        f();
        std::vector<std::string> texts;
        for (auto& b : boxes.boxes) texts.push_back(b.text);
        return {errorRecord, texts};
    }
    int32_t errorRecord = 0;
    CoreData core{};
};

using Strings = std::vector<std::string>;

TEST_F(VectorTest, KindChecksComeBeforeLookupsAndStopSilently) {
    MakeVector3(1);
    MakeVector2(2);
    SetVector3(1, 1, 2, 3);
    // Argument 3 (missing) comes before the 2-vector, yet the wrong kind is what is reported:
    // 7801, no message, nothing written.
    auto [code, texts] = Run([] { AddVector3(1, 3, 2); });
    EXPECT_EQ(code, ErrVector);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(GetZVector3(1), 3.0f);
    // The same command with only the missing entry shows its message with the role.
    std::tie(code, texts) = Run([] { AddVector3(1, 3, 1); });
    EXPECT_EQ(code, ErrVector);
    EXPECT_EQ(texts, Strings{"AddVector3 - vector a does not exist"});
    // Getters return 0 on either failure.
    EXPECT_EQ(GetXVector3(2), 0.0f);
    EXPECT_EQ(Run([] { SetVector3(2, 5, 5, 5); }).first, ErrVector);
    EXPECT_EQ(GetXVector2(2), 0.0f);
}

TEST_F(VectorTest, MissingEntryMessagesNameTheRoleAndTheCode) {
    MakeMatrix(10);
    MakeVector3(20);
    MakeVector2(30);
    MakeVector4(40);
    struct Case {
        const char* name;
        void (*command)();
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"vector command, one vector", [] { GetLengthVector3(99); }, ErrVector,
         "GetLengthVector3 - vector does not exist"},
        {"set with no entry", [] { SetVector3(99, 1, 2, 3); }, ErrVector,
         "SetVector3 - vector does not exist"},
        {"copy: source first", [] { CopyVector3(98, 99); }, ErrVector,
         "CopyVector3 - source vector does not exist"},
        {"copy: destination", [] { CopyVector3(99, 20); }, ErrVector,
         "CopyVector3 - destination vector does not exist"},
        {"copy 4: source first", [] { CopyVector4(98, 99); }, ErrVector,
         "CopyVector4 - source vector does not exist"},
        {"copy 4: destination", [] { CopyVector4(99, 40); }, ErrVector,
         "CopyVector4 - destination vector does not exist"},
        {"result first", [] { SubtractVector2(99, 98, 97); }, ErrVector,
         "SubtractVector2 - result vector does not exist"},
        {"vector d", [] { HermiteVector2(30, 30, 30, 30, 99, 0.5f); }, ErrVector,
         "HermiteVector2 - vector d does not exist"},
        {"matrix of a vector command", [] { TransformVectorCoordinates3(20, 20, 99); }, ErrVector,
         "TransformVectorCoordinates3 - matrix does not exist"},
        {"projection matrix", [] { ProjectVector3(20, 20, 99, 10, 10); }, ErrVector,
         "ProjectVector3 - projection matrix does not exist"},
        {"view matrix", [] { ProjectVector3(20, 20, 10, 99, 10); }, ErrVector,
         "ProjectVector3 - view matrix does not exist"},
        {"world matrix", [] { ProjectVector3(20, 20, 10, 10, 99); }, ErrVector,
         "ProjectVector3 - world matrix does not exist"},
        {"matrix command: 7802", [] { InverseMatrix(10, 99); }, ErrMatrix,
         "InverseMatrix - source matrix does not exist"},
        {"matrix copy: source", [] { CopyMatrix(99, 10); }, ErrMatrix,
         "CopyMatrix - source matrix does not exist"},
        {"scaling form", [] { MultiplyMatrix(99, 2.0f); }, ErrMatrix,
         "MultiplyMatrix - matrix does not exist"},
        {"builder", [] { BuildOrthoLHMatrix(99, 1, 1, 1, 2); }, ErrMatrix,
         "BuildOrthoLHMatrix - matrix does not exist"},
        {"matrix b", [] { MultiplyMatrix(10, 10, 99); }, ErrMatrix,
         "MultiplyMatrix - matrix b does not exist"},
        {"vector of a matrix command: 7801", [] { BuildLookAtRHMatrix(10, 20, 20, 99); }, ErrVector,
         "BuildLookAtRHMatrix - up vector does not exist"},
        {"eye vector", [] { BuildLookAtLHMatrix(10, 99, 20, 20); }, ErrVector,
         "BuildLookAtLHMatrix - eye vector does not exist"},
        {"rotation axis", [] { BuildRotationAxisMatrix(10, 99, 1.0f); }, ErrVector,
         "BuildRotationAxisMatrix - rotation axis vector does not exist"},
        {"scene transform: 7801", [] { GetViewMatrix(99); }, ErrVector,
         "GetViewMatrix - matrix does not exist"},
        {"world transform", [] { GetWorldMatrix(99); }, ErrVector, "GetWorldMatrix - matrix does not exist"},
        {"by-value matrix service", [] { GetMatrix(99); }, ErrVector, "GetMatrix - matrix does not exist"},
        {"by-value vector service", [] { GetVector4(99); }, ErrVector, "GetVector4 - vector does not exist"},
    };
    for (const Case& c : cases) {
        auto [code, texts] = Run(c.command);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(texts, Strings{c.message}) << c.name;
    }
    // A wrong kind is 7801 in matrix commands too, without a message.
    auto [code, texts] = Run([] { BuildLookAtLHMatrix(10, 30, 20, 20); });
    EXPECT_EQ(code, ErrVector);
    EXPECT_TRUE(texts.empty());
    std::tie(code, texts) = Run([] { InverseMatrix(10, 20); });
    EXPECT_EQ(code, ErrVector);
    EXPECT_TRUE(texts.empty());
}

TEST_F(VectorTest, BeforeTheCoreRecordMissingEntriesShowTheirMessageWithoutACode) {
    Module() = VectorModule{};
    Constructor();
    MakeVector2(1);
    auto [code, texts] = Run([] { EXPECT_EQ(IsNotEqualVector2(1, 2), 0); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(texts, Strings{"IsNotEqualVector2 - vector b does not exist"});
    // A wrong kind records its code whatever the flag says.
    MakeVector3(2);
    EXPECT_EQ(Run([] { IsNotEqualVector2(1, 2); }).first, ErrVector);
    PassCoreData(&core);
    EXPECT_EQ(Run([] { IsNotEqualVector2(1, 3); }).first, ErrVector);
}

TEST_F(VectorTest, MakingReplacesAnEntryOfAnyKindAndDeletingAlwaysSucceeds) {
    EXPECT_EQ(MakeMatrix(7), 1);
    SetIdentityMatrix(7);
    EXPECT_EQ(MakeVector2(7), 1);
    EXPECT_EQ(GetXVector2(7), 0.0f);
    EXPECT_EQ(Run([] { IsIdentityMatrix(7); }).first, ErrVector);  // now a 2-vector
    EXPECT_EQ(Run([] { EXPECT_EQ(GetMatrix(7).m[0][0], 0.0f); }),
              (std::pair<int32_t, Strings>{ErrVector, {}}));
    EXPECT_EQ(GetVector3(7).x, 0.0f);  // of a 2-vector: zeros
    // Number 0 and negative numbers are entries like any other.
    EXPECT_EQ(MakeVector3(0), 1);
    EXPECT_EQ(MakeVector3(-5), 1);
    SetVector3(-5, 1, 2, 3);
    EXPECT_EQ(VectorExists(-5), 1);
    EXPECT_EQ(GetVector3(-5).z, 3.0f);
    EXPECT_EQ(DeleteMatrix(-5), 1);  // whatever the kind
    EXPECT_EQ(VectorExists(-5), 0);
    EXPECT_EQ(Run([] { EXPECT_EQ(DeleteVector4(12345), 1); }), (std::pair<int32_t, Strings>{0, {}}));
    // MakeMatrix gives the zero matrix, not the identity.
    MakeMatrix(8);
    EXPECT_EQ(IsIdentityMatrix(8), 0);
    SetIdentityMatrix(8);
    EXPECT_EQ(IsIdentityMatrix(8), 1);
    // A device refresh keeps every entry.
    RefreshD3D(0);
    RefreshD3D(1);
    EXPECT_EQ(IsIdentityMatrix(8), 1);
    EXPECT_EQ(VectorExists(0), 1);
}

TEST_F(VectorTest, ResultsMayAliasTheirOperands) {
    MakeVector3(1);
    MakeVector3(2);
    SetVector3(1, 1, 2, 3);
    SetVector3(2, 10, 20, 30);
    AddVector3(1, 1, 2);
    EXPECT_EQ(GetVector3(1).x, 11.0f);
    EXPECT_EQ(GetVector3(1).z, 33.0f);
    // a x b with the result written into a: every input read before the result is written.
    SetVector3(1, 1, 0, 0);
    SetVector3(2, 0, 1, 0);
    CrossProductVector3(1, 1, 2);
    math::Vec3 c = GetVector3(1);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f);
    SetVector3(1, 0, 0, 1);
    SetVector3(2, 1, 2, 3);
    CrossProductVector3(2, 1, 2);  // (0,0,1) x (1,2,3) = (-2, 1, 0), into b
    EXPECT_EQ(GetVector3(2).x, -2.0f);
    EXPECT_EQ(GetVector3(2).y, 1.0f);
    // The matrix product into its own first operand is a x b, not a product of a half-written a.
    MakeMatrix(3);
    MakeMatrix(4);
    TranslateMatrix(3, 1, 2, 3);
    RotateZMatrix(4, 1.5707964f);
    math::Matrix expected = math::Multiply(math::Translation(1, 2, 3), math::RotationZ(1.5707964f));
    MultiplyMatrix(3, 3, 4);
    math::Matrix got = GetMatrix(3);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(got.data()[i], expected.data()[i]) << i;
    MultiplyMatrix(4, 3, 4);  // and into its second
    expected = math::Multiply(expected, math::RotationZ(1.5707964f));
    got = GetMatrix(4);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(got.data()[i], expected.data()[i]) << i;
}

TEST_F(VectorTest, VectorOperationValues) {
    for (int n = 1; n <= 3; ++n) MakeVector2(n);
    SetVector2(1, 5, 7);
    SetVector2(2, 1, 2);
    SubtractVector2(3, 1, 2);  // a - b
    EXPECT_EQ(GetXVector2(3), 4.0f);
    EXPECT_EQ(GetYVector2(3), 5.0f);
    SetVector2(1, 1, 0);
    SetVector2(2, 0, 1);
    EXPECT_EQ(GetCCWVector2(1, 2), 1.0f);
    EXPECT_EQ(GetCCWVector2(2, 1), -1.0f);
    // Dividing by 0 multiplies by an infinite reciprocal: inf, and NaN for a zero component.
    SetVector2(1, 2, 0);
    EXPECT_EQ(Run([] { DivideVector2(1, 0.0f); }).first, 0);
    EXPECT_TRUE(std::isinf(GetXVector2(1)));
    EXPECT_TRUE(std::isnan(GetYVector2(1)));
    EXPECT_EQ(IsEqualVector2(1, 1), 0);  // NaN makes vectors unequal, even to themselves
    EXPECT_EQ(IsNotEqualVector2(1, 1), 1);
    SetVector2(1, 0.0f, 1.0f);
    SetVector2(2, -0.0f, 1.0f);
    EXPECT_EQ(IsEqualVector2(1, 2), 1);  // 0.0 equals -0.0

    MakeVector3(10);
    MakeVector3(11);
    MakeVector3(12);
    SetVector3(10, 1, 5, -2);
    SetVector3(11, 3, 4, -2);
    MaximizeVector3(12, 10, 11);
    EXPECT_EQ(GetXVector3(12), 3.0f);
    EXPECT_EQ(GetYVector3(12), 5.0f);
    EXPECT_EQ(GetZVector3(12), -2.0f);
    // CopyVector3 copies its second argument into its first.
    SetVector3(10, 1, 2, 3);
    SetVector3(11, 0, 0, 0);
    CopyVector3(11, 10);
    EXPECT_EQ(GetYVector3(11), 2.0f);
    LinearInterpolationVector3(12, 10, 11, 0.5f);  // a + s (b - a) with a == b
    EXPECT_EQ(GetZVector3(12), 3.0f);
    EXPECT_FLOAT_EQ(DotProductVector3(10, 10), 14.0f);

    MakeVector4(20);
    MakeVector4(21);
    SetVector4(20, 1, 2, 2, 4);
    EXPECT_EQ(GetLengthVector4(20), 5.0f);
    EXPECT_EQ(GetLengthSquaredVector4(20), 25.0f);
    // CopyVector4 copies its second argument into its first, like the other copies.
    CopyVector4(21, 20);
    EXPECT_EQ(GetWVector4(21), 4.0f);
    SetVector4(21, 0, 0, 0, 0);
    CopyVector4(20, 21);
    EXPECT_EQ(GetWVector4(20), 0.0f);

    // A matrix argument that holds a 3-vector: 7801 and no message.
    MakeVector2(30);
    auto [code, texts] = Run([] { TransformVectorCoordinates2(30, 30, 10); });
    EXPECT_EQ(code, ErrVector);
    EXPECT_TRUE(texts.empty());
    // Transforms: the point divided by w, the 4-vector undivided, the direction without translation.
    MakeMatrix(40);
    TranslateMatrix(40, 10, 20, 30);
    SetVector3(10, 1, 1, 1);
    TransformVectorCoordinates3(12, 10, 40);
    EXPECT_EQ(GetXVector3(12), 11.0f);
    TransformVectorNormalCoordinates3(12, 10, 40);
    EXPECT_EQ(GetXVector3(12), 1.0f);
    SetVector4(20, 1, 1, 1, 0);
    TransformVectorCoordinates4(21, 20, 40);
    EXPECT_EQ(GetXVector4(21), 1.0f);  // w = 0: no translation
}

TEST_F(VectorTest, ProjectVector3UsesTheDevicesViewportNow) {
    test::OffscreenDevice offscreen;
    ASSERT_TRUE(offscreen.Make({.title = "vectors", .width = 64, .height = 48, .depthStencil = false}));
    test::LinkDevice(offscreen.device);
    Constructor();
    MakeVector3(1);
    MakeVector3(2);
    for (int m = 3; m <= 5; ++m) {
        MakeMatrix(m);
        SetIdentityMatrix(m);
    }
    ProjectVector3(2, 1, 3, 4, 5);
    EXPECT_FLOAT_EQ(GetXVector3(2), 32.0f);
    EXPECT_FLOAT_EQ(GetYVector3(2), 24.0f);
    gfx::Viewport vp{10, 20, 20, 10, 0.0f, 1.0f};
    offscreen.device->SetViewport(&vp);
    ProjectVector3(2, 1, 3, 4, 5);
    EXPECT_FLOAT_EQ(GetXVector3(2), 20.0f);
    EXPECT_FLOAT_EQ(GetYVector3(2), 25.0f);
    test::LinkDevice(nullptr);
    Module().device = nullptr;
    EXPECT_EQ(offscreen.Release(), 0u);
}

TEST_F(VectorTest, MatrixOperationValues) {
    for (int m = 1; m <= 4; ++m) MakeMatrix(m);
    // CopyMatrix copies its first argument into its second.
    SetIdentityMatrix(1);
    CopyMatrix(1, 2);
    EXPECT_EQ(IsIdentityMatrix(2), 1);
    // Scaling by a number reaches every element, the translation row included.
    TranslateMatrix(3, 1, 2, 3);
    MultiplyMatrix(3, 2.0f);
    EXPECT_EQ(GetMatrix(3).m[3][2], 6.0f);
    EXPECT_EQ(GetMatrix(3).m[0][0], 2.0f);
    DivideMatrix(3, 2.0f);
    EXPECT_EQ(GetMatrix(3).m[3][1], 2.0f);
    // -0.0 and 0.0 differ bit for bit, while the identity test takes -0.0 as 0.0.
    math::Matrix id = math::Identity();
    id.m[1][0] = -0.0f;
    Store(Module().store.Find(2)->data, id);
    SetIdentityMatrix(4);
    EXPECT_EQ(IsIdentityMatrix(2), 1);
    EXPECT_EQ(IsEqualMatrix(2, 4), 0);
    EXPECT_EQ(IsNotEqualMatrix(2, 4), 1);
    EXPECT_EQ(IsEqualMatrix(4, 4), 1);
    // Element by element sums and differences.
    AddMatrix(3, 4, 4);
    EXPECT_EQ(GetMatrix(3).m[2][2], 2.0f);
    SubtractMatrix(3, 3, 4);
    EXPECT_EQ(IsIdentityMatrix(3), 1);
    // A quarter turn about Z takes the row vector (1, 0, 0, 1) to (0, 1, 0, 1).
    RotateZMatrix(1, 1.5707964f);
    MakeVector4(10);
    MakeVector4(11);
    SetVector4(10, 1, 0, 0, 1);
    TransformVectorCoordinates4(11, 10, 1);
    EXPECT_NEAR(GetXVector4(11), 0.0f, 1e-6f);
    EXPECT_NEAR(GetYVector4(11), 1.0f, 1e-6f);
    EXPECT_EQ(GetWVector4(11), 1.0f);
    // The inverse of a uniform scaling by 2 reports the determinant 8 and scales by 0.5.
    ScaleMatrix(1, 2, 2, 2);
    EXPECT_FLOAT_EQ(InverseMatrix(3, 1), 8.0f);
    EXPECT_FLOAT_EQ(GetMatrix(3).m[1][1], 0.5f);
    // A singular source leaves the result as it was and reports 0.
    ScaleMatrix(1, 0, 1, 1);
    SetIdentityMatrix(3);
    EXPECT_EQ(InverseMatrix(3, 1), 0.0f);
    EXPECT_EQ(IsIdentityMatrix(3), 1);
    // The world matrix is always the identity.
    GetWorldMatrix(1);
    EXPECT_EQ(IsIdentityMatrix(1), 1);
    // Builders replace the matrix with what the maths layer builds.
    MakeVector3(20);
    MakeVector3(21);
    MakeVector3(22);
    SetVector3(20, 0, 0, -5);
    SetVector3(21, 0, 0, 0);
    SetVector3(22, 0, 1, 0);
    BuildLookAtLHMatrix(1, 20, 21, 22);
    EXPECT_EQ(GetMatrix(1).m[3][2], 5.0f);
    BuildPerspectiveFovLHMatrix(1, 1.0f, 1.5f, 1.0f, 100.0f);
    math::Matrix p = math::PerspectiveFovLH(1.0f, 1.5f, 1.0f, 100.0f);
    EXPECT_EQ(GetMatrix(1).m[2][3], p.m[2][3]);
    EXPECT_EQ(GetMatrix(1).m[0][0], p.m[0][0]);
}

// Camera matrices as a camera module would hand them out.
struct FakeCamera {
    math::Matrix view, projection;
};
FakeCamera cameraZero, cameraThree;
int FakeCameraMatrices(int camera, math::Matrix* view, math::Matrix* projection) {
    FakeCamera* c = camera == 0 ? &cameraZero : camera == 3 ? &cameraThree : nullptr;
    if (!c) return 0;
    *view = c->view;
    *projection = c->projection;
    return 1;
}

TEST_F(VectorTest, ViewAndProjectionComeFromCameraZero) {
    cameraZero.view = math::Translation(1, 2, 3);
    cameraZero.projection = math::Scaling(4, 5, 6);
    cameraThree.view = math::Identity();
    MakeMatrix(1);
    // Before the camera service is bound nothing is copied.
    GetViewMatrix(1);
    EXPECT_EQ(GetMatrix(1).m[3][0], 0.0f);
    RegisterCameraMatricesService(FakeCameraMatrices);
    GetViewMatrix(1);
    EXPECT_EQ(GetMatrix(1).m[3][0], 0.0f);  // registered, but bound only by PassCoreData
    PassCoreData(&core);
    GetViewMatrix(1);
    EXPECT_EQ(GetMatrix(1).m[3][1], 2.0f);
    GetProjectionMatrix(1);
    EXPECT_EQ(GetMatrix(1).m[2][2], 6.0f);
    RegisterCameraMatricesService(nullptr);
}

}  // namespace
}  // namespace korvo::vectors
