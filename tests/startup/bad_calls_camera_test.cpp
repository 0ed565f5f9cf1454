// The camera commands against the table in camera/camera.h.
#include "camera/camera.h"
#include "objects/objects.h"
#include "startup/bad_calls.h"
#include "vectors/vectors.h"

namespace korvo::camera {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Runs the camera commands with missing, freed and out of range numbers, then gives camera 0 bad
// values and bad references, and ends with automatic placement. The tables go through ExpectGives,
// which takes one rule and a map of exceptions by command name. Vector 1, made first, has to exist
// throughout the first tables, and the last part puts back the switch it turns off because the
// engine is shared by the suite.
TEST_F(BadCalls, Cameras) {
    // Several commands below take vector 1 along with the camera. It must exist so that the camera
    // number is what fails; a missing vector gives 7801 instead, as the values table shows with
    // vector 99.
    ASSERT_EQ(vectors::MakeVector3(1), 1);
    const BadCall uses[] = {
        KORVO_BAD_CALL(DeleteCamera, n),
        KORVO_BAD_CALL(SetCurrentCamera, n),
        KORVO_BAD_CALL(ResetCamera, n),
        KORVO_BAD_CALL(PositionCamera, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(RotateCamera, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(XRotateCamera, n, 1.0f),
        KORVO_BAD_CALL(YRotateCamera, n, 1.0f),
        KORVO_BAD_CALL(ZRotateCamera, n, 1.0f),
        KORVO_BAD_CALL(PointCamera, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(MoveCamera, n, 1.0f),
        KORVO_BAD_CALL(MoveCameraLeft, n, 1.0f),
        KORVO_BAD_CALL(MoveCameraRight, n, 1.0f),
        KORVO_BAD_CALL(MoveCameraUp, n, 1.0f),
        KORVO_BAD_CALL(MoveCameraDown, n, 1.0f),
        KORVO_BAD_CALL(TurnCameraLeft, n, 1.0f),
        KORVO_BAD_CALL(TurnCameraRight, n, 1.0f),
        KORVO_BAD_CALL(PitchCameraUp, n, 1.0f),
        KORVO_BAD_CALL(PitchCameraDown, n, 1.0f),
        KORVO_BAD_CALL(RollCameraLeft, n, 1.0f),
        KORVO_BAD_CALL(RollCameraRight, n, 1.0f),
        KORVO_BAD_CALL(ControlCameraWithArrowKeys, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetCameraToFollow, n, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetCameraToObjectOrientation, n, 1),
        KORVO_BAD_CALL(PositionCameraToVector, n, 1),
        KORVO_BAD_CALL(RotateCameraToVector, n, 1),
        KORVO_BAD_CALL(SetVectorToCameraPosition, 1, n),
        KORVO_BAD_CALL(SetVectorToCameraRotation, 1, n),
        KORVO_BAD_CALL(SetCameraRange, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetCameraFOV, n, 1.0f),
        KORVO_BAD_CALL(SetCameraAspect, n, 1.0f),
        KORVO_BAD_CALL(SetCameraView, n, 1, 1, 1, 1),
        KORVO_BAD_CALL(ClearCameraView, n),
        KORVO_BAD_CALL(SetCameraRotationXYZ, n),
        KORVO_BAD_CALL(SetCameraRotationZYX, n),
        KORVO_BAD_CALL(SetCameraClip, n, 1, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetCameraBackdropOn, n),
        KORVO_BAD_CALL(SetCameraBackdropOff, n),
        KORVO_BAD_CALL(SetCameraBackdropColour, n, 1),
        KORVO_BAD_CALL(SetCameraToImage, n, 1, 1, 1),
        KORVO_BAD_CALL(SetCameraToImage, n, 1, 1, 1, 1),
        KORVO_BAD_CALL(GetCameraPositionX, n),
        KORVO_BAD_CALL(GetCameraPositionY, n),
        KORVO_BAD_CALL(GetCameraPositionZ, n),
        KORVO_BAD_CALL(GetCameraAngleX, n),
        KORVO_BAD_CALL(GetCameraAngleY, n),
        KORVO_BAD_CALL(GetCameraAngleZ, n),
        KORVO_BAD_CALL(GetCameraLookX, n),
        KORVO_BAD_CALL(GetCameraLookY, n),
        KORVO_BAD_CALL(GetCameraLookZ, n),
        KORVO_BAD_CALL(GetCameraViewMatrix, n),
        KORVO_BAD_CALL(GetCameraProjectionMatrix, n),
        KORVO_BAD_CALL(CameraExists, n),
    };
    // These four stay silent: nothing recorded and result 0. A matrix result counts as 0 in any
    // case, so for the two matrix commands only the record and the box are really compared.
    const test::Exceptions missing =
        test::Each({"ResetCamera", "GetCameraViewMatrix", "GetCameraProjectionMatrix", "CameraExists"}, {});
    test::Exceptions outside = missing;
    // This command gives the missing camera number, 7203, even for -1 and 22000001, where the rule
    // for the others is 7201.
    outside["SetCameraToObjectOrientation"] = {7203};
    const auto none = [](int n) { return [n] { return CameraExists(n) == 0; }; };
    test::ExpectGives("missing", uses, 5, {7203}, missing, none(5));
    // Made and deleted again, so that a number once in use is shown to behave just like 5, which
    // was not made here.
    MakeCamera(6);
    DeleteCamera(6);
    test::ExpectGives("freed", uses, 6, {7203}, missing, none(6));
    for (int n : {-1, 22000001}) test::ExpectGives("out of range", uses, n, {7201}, outside, none(n));

    // Camera 0 is never made or deleted; vectors, images and objects that are not there; values
    // the camera takes as given.
    const BadCall values[] = {
        KORVO_BAD_CALL(MakeCamera, n),
        KORVO_BAD_CALL(DeleteCamera, n),
        KORVO_BAD_CALL(SetCameraToImage, n, 22000001, 64, 64),
        KORVO_BAD_CALL(PositionCameraToVector, n, 99),
        KORVO_BAD_CALL(SetVectorToCameraPosition, 99, n),
        KORVO_BAD_CALL(SetCameraFOV, n, 0.0f),
        KORVO_BAD_CALL(SetCameraRange, n, 10.0f, 1.0f),
        KORVO_BAD_CALL(SetCameraAspect, n, 0.0f),
        KORVO_BAD_CALL(SetCameraView, n, 10, 10, 5, 5),
        KORVO_BAD_CALL(SetCameraToObjectOrientation, n, 99),
    };
    // The rule is silence, so the commands not named here must accept what they get: a FOV and an
    // aspect of 0, a range of 10 to 1, a view whose second corner lies before its first, and
    // object 99. Exceptions go by name, so a command listed here gives the same result wherever it
    // stands in the table.
    test::ExpectGives("values", values, 0, {},
                      {{"MakeCamera", {7205}},
                       {"DeleteCamera", {7205}},
                       {"SetCameraToImage", {501}},
                       {"PositionCameraToVector", {7801}},
                       {"SetVectorToCameraPosition", {7801}}});
    // The table above left camera 0 with a zero FOV and aspect and a reversed range, so it is
    // reset before the placement checks use it.
    ResetCamera(0);
    MakeCamera(7);
    MakeCamera(7);
    // The first call makes camera 7 and the second finds the number taken, which records 7202.
    EXPECT_EQ(LastRuntimeError(), 7202);
    DeleteCamera(7);

    // Automatic placement is on at the start: a new object moves the current camera to look at it.
    PositionCamera(0, 0, 0, -100);
    objects::MakeCubeObject(1, 10);
    // Only z is compared. The test relies on the placement for a cube of size 10 not landing on
    // -100 itself.
    EXPECT_NE(GetCameraPositionZ(0), -100.0f);
    DisableAutoCamera();
    PositionCamera(0, 0, 0, -100);
    objects::MakeCubeObject(2, 10);
    // The camera was put back to -100 after the switch went off, so an unchanged z shows that the
    // second cube did not move it. The exact comparison works because -100 has an exact float
    // value.
    EXPECT_EQ(GetCameraPositionZ(0), -100.0f);
    EnableAutoCamera();
    objects::DeleteObject(1);
    objects::DeleteObject(2);
}

}  // namespace
}  // namespace korvo::camera
