// Camera records and commands: the codes of every check, the store's order, the defaults of a new
// camera, placing, pointing and turning (angle control and free turns), arrow keys, following,
// automatic placement, the current camera and the core record, vectors and 3-D objects as sources,
// and the working record after a delete.
#include <cmath>

#include "camera_fixture.h"
#include "core/angles.h"
#include "platform/input/input.h"

namespace korvo::camera::test {
namespace {

void ExpectVec(math::Vec3 got, math::Vec3 want, float tolerance = 1e-4f, const char* what = "") {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

CameraRecord& Record(int camera) {
    CameraRecord* r = Module().store.Find(camera);
    EXPECT_NE(r, nullptr) << camera;
    static CameraRecord none;
    return r ? *r : none;
}

class CameraCommands : public CameraTest {
  protected:
    int32_t Code(const std::function<void()>& f) {
        errorRecord = 0;
        f();
        return errorRecord;
    }
};

TEST_F(CameraCommands, NumberChecksAndTheirCodes) {
    struct Case {
        const char* name;
        std::function<void()> command;
        int32_t code;
    } cases[] = {
        {"make 0", [] { MakeCamera(0); }, ErrCameraZero},
        {"make above the range", [] { MakeCamera(22000001); }, ErrCameraNumber},
        {"make negative", [] { MakeCamera(-1); }, ErrCameraNumber},
        {"make 5", [] { MakeCamera(5); }, 0},
        {"make 5 again", [] { MakeCamera(5); }, ErrCameraExists},
        {"delete 0", [] { DeleteCamera(0); }, ErrCameraZero},
        {"delete missing", [] { DeleteCamera(6); }, ErrCameraMissing},
        {"delete negative", [] { DeleteCamera(-6); }, ErrCameraNumber},
        {"current missing", [] { SetCurrentCamera(6); }, ErrCameraMissing},
        {"current out of range", [] { SetCurrentCamera(-1); }, ErrCameraNumber},
        {"position missing", [] { PositionCamera(6, 1, 2, 3); }, ErrCameraMissing},
        {"turn missing", [] { TurnCameraLeft(6, 5); }, ErrCameraMissing},
        {"follow out of range", [] { SetCameraToFollow(22000001, 0, 0, 0, 0, 1, 1, 1); }, ErrCameraNumber},
        {"to image: image 0", [] { SetCameraToImage(5, 0, 8, 8); }, ErrImageNumber},
        {"to image: camera first", [] { SetCameraToImage(6, 0, 8, 8); }, ErrCameraMissing},
        {"object orientation: no range check", [] { SetCameraToObjectOrientation(-3, 1); }, ErrCameraMissing},
        {"vector missing", [] { PositionCameraToVector(5, 4242); }, ErrVectorMissing},
        {"vector after the camera", [] { SetVectorToCameraPosition(4242, 6); }, ErrCameraMissing},
        {"reset has no check", [] { ResetCamera(-9); }, 0},
        {"exists has no check", [] { EXPECT_EQ(CameraExists(-9), 0); }, 0},
        {"record service records nothing", [] { EXPECT_EQ(GetCameraRecord(99), nullptr); }, 0},
        {"view matrix of a missing camera", [] { EXPECT_TRUE(math::IsIdentity(GetCameraViewMatrix(99))); },
         0},
    };
    for (const Case& c : cases) EXPECT_EQ(Code(c.command), c.code) << c.name;
    // The getters return 0.0 after their code; negative numbers fail the range check too.
    for (int camera : {22000001, -5}) {
        errorRecord = 0;
        EXPECT_EQ(GetCameraPositionX(camera), 0.0f);
        EXPECT_EQ(errorRecord, ErrCameraNumber) << camera;
    }
    EXPECT_EQ(GetCameraLookZ(6), 0.0f);
    EXPECT_EQ(errorRecord, ErrCameraMissing);
    EXPECT_EQ(CameraExists(0), 1);  // camera 0 stays
    EXPECT_EQ(CameraExists(5), 1);
}

TEST_F(CameraCommands, TheStoreVisitsCamerasInAscendingNumber) {
    MakeCamera(3);
    MakeCamera(1);
    const CameraStore& s = Module().store;
    EXPECT_EQ(s.NextNumber(0), 1);
    EXPECT_EQ(s.NextNumber(1), 3);
    EXPECT_EQ(s.NextNumber(3), -1);
    EXPECT_EQ(s.NextNumber(2), -1);  // a number not in the store
    DeleteCamera(1);
    EXPECT_EQ(s.NextNumber(0), 3);
}

TEST_F(CameraCommands, ANewCameraHasTheDefaults) {
    SetCameraView(0, 0, 0, 160, 60);  // camera 0's render viewport gives only the aspect
    MakeCamera(2);
    const CameraRecord& r = Record(2);
    const gfx::Viewport full{0, 0, ScreenW, ScreenH, 0.0f, 1.0f};
    for (const gfx::Viewport* v : {&r.fullViewport, &r.renderViewport}) {
        EXPECT_EQ(v->x, full.x);
        EXPECT_EQ(v->width, full.width);
        EXPECT_EQ(v->height, full.height);
        EXPECT_EQ(v->maxZ, 1.0f);
    }
    EXPECT_FLOAT_EQ(r.aspect, 160.0f / 60.0f);
    EXPECT_FLOAT_EQ(r.fov, 61.962135f);
    EXPECT_EQ(r.nearRange, 1.0f);
    EXPECT_EQ(r.farRange, 3000.0f);
    EXPECT_EQ(r.backdropOn, 1);
    EXPECT_EQ(r.backdropColour, 0xFF008000u);
    EXPECT_EQ(r.freeRotation, 0);
    EXPECT_TRUE(math::IsIdentity(r.rotation));
    EXPECT_EQ(r.rotationOrder, 1);
    EXPECT_EQ(r.targetImage, 0);
    ExpectVec(r.look, {0, 0, 1});
    ExpectVec(r.right, {1, 0, 0});
    EXPECT_TRUE(math::IsIdentity(r.view));
    math::Matrix p = math::PerspectiveFovLH(61.962135f * 0.017453292f, 160.0f / 60.0f, 1.0f, 3000.0f);
    EXPECT_EQ(std::memcmp(&p, &r.projection, sizeof p), 0);
    // Camera 0: backdrop off in dark blue, viewports from the display size.
    const CameraRecord& zero = Record(0);
    EXPECT_EQ(zero.backdropOn, 0);
    EXPECT_EQ(zero.backdropColour, 0xFF000080u);
    EXPECT_EQ(zero.fullViewport.width, uint32_t(ScreenW));
    // An aspect set by command outlives a reset.
    SetCameraAspect(2, 0.5f);
    ResetCamera(2);
    EXPECT_EQ(Record(2).aspect, 0.5f);
}

TEST_F(CameraCommands, TheCurrentCameraIsTheCoreRecordsCurrentCamera) {
    MakeCamera(2);
    MakeCamera(4);
    EXPECT_EQ(core.currentCamera, 0);  // making a camera does not point anyone at it
    SetCurrentCamera(2);
    EXPECT_EQ(core.currentCamera, 2);
    ResetCamera(4);
    EXPECT_EQ(core.currentCamera, 2);  // nor does resetting one
    EXPECT_EQ(Code([] { SetCurrentCamera(5); }), ErrCameraMissing);
    EXPECT_EQ(core.currentCamera, 2);
    EXPECT_EQ(Module().currentCamera, 2);
    // The forms without a number act on the current camera; the position getters on camera 0.
    PositionCamera(1, 2, 3);
    ExpectVec(Record(2).position, {1, 2, 3});
    EXPECT_EQ(GetCameraPositionX(), 0.0f);
    SetCameraRotationZYX();
    EXPECT_EQ(Record(0).rotationOrder, 0);
    EXPECT_EQ(Record(2).rotationOrder, 1);
    SetCameraFOV(45.0f);
    EXPECT_EQ(Record(2).fov, 45.0f);
    // The projection of the current camera goes to the device; another camera's does not.
    math::Matrix p = DeviceTransform(gfx::TsProjection);
    EXPECT_EQ(std::memcmp(&p, &Record(2).projection, sizeof p), 0);
    SetCameraFOV(4, 30.0f);
    p = DeviceTransform(gfx::TsProjection);
    EXPECT_EQ(std::memcmp(&p, &Record(2).projection, sizeof p), 0);
    SetCurrentCamera(0);  // always accepted
    EXPECT_EQ(core.currentCamera, 0);
    // The backdrop colour of camera 0 is also the core record's.
    SetBackdropColour(0xFF0000FFu);
    EXPECT_EQ(Record(0).backdropColour, 0xFF0000FFu);
    EXPECT_EQ(core.backdropColour, 0xFF0000FFu);
    SetCameraBackdropColour(2, 0xFF123456u);
    EXPECT_EQ(core.backdropColour, 0xFF0000FFu);
}

TEST_F(CameraCommands, PlacingPointingAndMoving) {
    MakeCamera(1);
    struct Point {
        math::Vec3 target, angles;
    } points[] = {
        {{10, 0, 0}, {0, 90, 0}},
        {{0, 10, 0}, {270, 0, 0}},  // straight up
        {{0, 0, -10}, {0, 180, 0}},
        {{0, -10, 10}, {45, 0, 0}},
    };
    for (const Point& p : points) {
        PointCamera(1, p.target.x, p.target.y, p.target.z);
        ExpectVec(Record(1).angles, p.angles, 1e-3f);
        // The view now looks at the point: it lies on the camera's forward axis.
        math::Vec3 inView = math::TransformCoord(p.target, Record(1).view);
        EXPECT_NEAR(inView.x, 0.0f, 1e-3f);
        EXPECT_NEAR(inView.y, 0.0f, 1e-3f);
        EXPECT_GT(inView.z, 0.0f);
    }
    RotateCamera(1, 0, 90, 0);
    MoveCamera(1, 10);
    ExpectVec(Record(1).position, {10, 0, 0}, 1e-3f);
    MoveCameraLeft(1, 4);  // right is now -z
    ExpectVec(Record(1).position, {10, 0, 4}, 1e-3f);
    MoveCameraUp(1, 2);
    MoveCameraDown(1, 5);
    ExpectVec(Record(1).position, {10, -3, 4}, 1e-3f);
    // The view's translation row is minus the position along each axis.
    EXPECT_NEAR(Record(1).view.m[3][2], -10.0f, 1e-3f);
    XRotateCamera(1, 90);
    ExpectVec(Record(1).angles, {90, 90, 0});
    // X, then Y, then Z: 90 about X looks down.
    RotateCamera(1, 90, 0, 0);
    ExpectVec(Record(1).look, {0, -1, 0});
    // Z, then Y, then X turns the other way round.
    RotateCamera(1, 90, 90, 0);
    math::Vec3 xyz = Record(1).look;
    SetCameraRotationZYX(1);
    UpdateCameraView(1);
    EXPECT_GT(std::fabs(Record(1).look.x - xyz.x) + std::fabs(Record(1).look.y - xyz.y), 0.5f);
    // The view goes to the device.
    math::Matrix v = DeviceTransform(gfx::TsView);
    EXPECT_EQ(std::memcmp(&v, &Record(1).view, sizeof v), 0);
    SetCameraView(1, 100, 50, 420, 290);
    const gfx::Viewport& vp = Record(1).renderViewport;
    EXPECT_EQ(vp.x, 100u);
    EXPECT_EQ(vp.y, 50u);
    EXPECT_EQ(vp.width, 320u);
    EXPECT_EQ(vp.height, 240u);
}

TEST_F(CameraCommands, FreeTurnsTurnAboutTheCamerasOwnAxes) {
    MakeCamera(1);
    struct Case {
        const char* name;
        void (*turn)(int, float);
        math::Vec3 look, up;
    } cases[] = {
        {"turn left", TurnCameraLeft, {-1, 0, 0}, {0, 1, 0}},
        {"turn right", TurnCameraRight, {1, 0, 0}, {0, 1, 0}},
        {"pitch up", PitchCameraUp, {0, 1, 0}, {0, 0, -1}},
        {"pitch down", PitchCameraDown, {0, -1, 0}, {0, 0, 1}},
        {"roll left", RollCameraLeft, {0, 0, 1}, {-1, 0, 0}},
        {"roll right", RollCameraRight, {0, 0, 1}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        RotateCamera(1, 0, 0, 0);
        c.turn(1, 90);
        EXPECT_EQ(Record(1).freeRotation, 1) << c.name;
        ExpectVec(Record(1).look, c.look, 1e-5f, c.name);
        ExpectVec(Record(1).up, c.up, 1e-5f, c.name);
    }
    // Turns add up about the camera's own axes: after pitching up, the camera's up axis is world
    // -z, and a left turn about it takes the look from straight up to -x.
    RotateCamera(1, 0, 0, 0);
    PitchCameraUp(1, 90);
    TurnCameraLeft(1, 90);
    ExpectVec(Record(1).look, {-1, 0, 0}, 1e-5f);
    // The angles follow the free rotation; RotateCamera returns to angle control.
    RotateCamera(1, 0, 0, 0);
    TurnCameraLeft(1, 30);
    EXPECT_NEAR(Record(1).angles.y, -30.0f, 1e-3f);
    RotateCamera(1, 0, 0, 0);
    EXPECT_EQ(Record(1).freeRotation, 0);
    ExpectVec(Record(1).look, {0, 0, 1});
    // In free rotation the view keeps the camera's position.
    PositionCamera(1, 1, 2, 3);
    TurnCameraLeft(1, 45);
    math::Vec3 origin = math::TransformCoord(math::Vec3{1, 2, 3}, Record(1).view);
    ExpectVec(origin, {0, 0, 0}, 1e-4f);
}

TEST_F(CameraCommands, ArrowKeysMoveAndTurnAndAlwaysLevelTheCamera) {
    MakeCamera(1);
    RotateCamera(1, 20, 0, 30);
    TurnCameraLeft(1, 10);
    devinput::ResetInputState();
    ControlCameraWithArrowKeys(1, 2, 5);  // no key down
    EXPECT_EQ(Record(1).freeRotation, 0);
    EXPECT_EQ(Record(1).angles.x, 0.0f);
    EXPECT_EQ(Record(1).angles.z, 0.0f);
    float y = Record(1).angles.y;
    ExpectVec(Record(1).position, {0, 0, 0});
    using devinput::ScriptAction;
    devinput::PlayScript({{0, ScriptAction::KeyDown, 200}, {0, ScriptAction::KeyDown, 205}});  // Up, Right
    ControlCameraWithArrowKeys(1, 2, 5);
    EXPECT_FLOAT_EQ(Record(1).angles.y, y + 5);
    EXPECT_NEAR(math::Length(Record(1).position), 2.0f, 1e-4f);  // along the look vector before the turn
    devinput::PlayScript({{0, ScriptAction::KeyUp, 200},
                          {0, ScriptAction::KeyUp, 205},
                          {0, ScriptAction::KeyDown, 203},
                          {0, ScriptAction::KeyDown, 208}});
    ControlCameraWithArrowKeys(1, 2, 5);
    EXPECT_FLOAT_EQ(Record(1).angles.y, y);
    devinput::ResetInputState();
}

TEST_F(CameraCommands, FollowingClosesPartOfTheWayEachCall) {
    MakeCamera(1);
    // The follow point of (0, 0, 0) at angle 0, distance 10, height 5 is (0, 5, -10).
    struct Case {
        float smooth;
        math::Vec3 position;
    } cases[] = {
        {1, {0, 5, -10}},
        {4, {0, 1.25f, -2.5f}},
        {0, {0, 5, -10}},  // smooth 0 acts as 1, not as a division by zero
    };
    for (const Case& c : cases) {
        PositionCamera(1, 0, 0, 0);
        RotateCamera(1, 0, 0, 0);
        SetCameraToFollow(1, 0, 0, 0, 0, 10, 5, c.smooth);
        ExpectVec(Record(1).position, c.position, 1e-4f);
        EXPECT_TRUE(std::isfinite(Record(1).angles.y));
    }
    // The heading closes 1/1.5 of its error: from 0 toward a point straight to the right (90),
    // 60 degrees.
    PositionCamera(1, 0, 0, 0);
    RotateCamera(1, 0, 0, 0);
    SetCameraToFollow(1, 100, 0, 0, 90, 10, 0, 1);  // follow point (90, 0, 0); the thing at x 100
    ExpectVec(Record(1).position, {90, 0, 0}, 1e-3f);
    EXPECT_NEAR(Record(1).angles.y, 60.0f, 1e-3f);
    // Wrapping the other way round: from 0 toward the left (270, i.e. -90) ends at 300.
    PositionCamera(1, 0, 0, 0);
    RotateCamera(1, 0, 0, 0);
    SetCameraToFollow(1, -100, 0, 0, -90, 10, 0, 1);
    EXPECT_NEAR(Record(1).angles.y, 300.0f, 1e-3f);
}

TEST_F(CameraCommands, AutomaticPlacementLooksAtTheNewThing) {
    MakeCamera(1);
    SetCurrentCamera(1);
    SetCameraBackdropOff(1);  // also stops the automatic switch-on
    AutoPositionCamera(0, 0, 0, 10);
    EXPECT_EQ(Record(1).backdropOn, 0);
    ExpectVec(Record(1).position, {0, 5, -30});
    ExpectVec(Record(1).angles, {9.462322f, 0, 0}, 1e-4f);
    AutoPositionCamera(0, 0, 0, 0.4f);
    ExpectVec(Record(1).position, {0, 0.2f, -2.0f});  // z capped at -2
    // A fresh module: the first placement turns the current camera's backdrop on, even with
    // placement off; later ones do not.
    Destructor();
    Module() = CameraModule{};
    Constructor();
    PassCoreData(&core);
    DisableAutoCamera();
    AutoPositionCamera(0, 0, 0, 10);
    EXPECT_EQ(Record(0).backdropOn, 1);
    ExpectVec(Record(0).position, {0, 0, 0});
    SetCameraBackdropOff(0);
    EnableAutoCamera();
    AutoPositionCamera(0, 0, 0, 10);
    EXPECT_EQ(Record(0).backdropOn, 0);
    ExpectVec(Record(0).position, {0, 5, -30});
}

TEST_F(CameraCommands, VectorsAndObjectsAsSources) {
    vectors::MakeVector3(900);
    vectors::SetVector3(900, 4, 5, 6);
    vectors::MakeVector2(901);
    MakeCamera(1);
    PositionCameraToVector(1, 900);
    ExpectVec(Record(1).position, {4, 5, 6});
    RotateCameraToVector(1, 900);
    ExpectVec(Record(1).angles, {4, 5, 6}, 1e-5f);
    // Free rotation is left as it is (and the view then takes its angles from the rotation).
    RotateCamera(1, 0, 0, 0);
    TurnCameraLeft(1, 10);
    RotateCameraToVector(1, 900);
    EXPECT_EQ(Record(1).freeRotation, 1);
    EXPECT_NEAR(Record(1).angles.y, -10.0f, 1e-3f);
    MoveCamera(1, 1);
    SetVectorToCameraPosition(900, 1);
    ExpectVec(vectors::GetVector3(900), Record(1).position);
    vectors::MakeVector3(902);
    SetVectorToCameraRotation(902, 0);
    ExpectVec(vectors::GetVector3(902), {0, 0, 0});
    // A 2-vector exists, but is not a 3-vector: the vector module reports the kind.
    EXPECT_EQ(Code([] { SetVectorToCameraPosition(901, 1); }), ErrVectorMissing);

    // Without the objects' service nothing changes and nothing is recorded.
    RotateCamera(1, 10, 20, 30);
    EXPECT_EQ(Code([] { SetCameraToObjectOrientation(1, 5); }), 0);
    ExpectVec(Record(1).angles, {10, 20, 30});
    static PositionBlock block;
    block.look = {0, 0, 1};
    block.angles = {0, 45, 0};
    block.freeRotation = 1;
    block.rotationOrder = 0;
    block.rotation = math::RotationY(45 * 0.017453292f);
    RegisterObjectRecordService(
        [](int object) -> const PositionBlock* { return object == 5 ? &block : nullptr; });
    EXPECT_EQ(Code([] { SetCameraToObjectOrientation(1, 5); }), 0);
    ExpectVec(Record(1).angles, {10, 20, 30});  // registered, bound only by PassCoreData
    PassCoreData(&core);
    SetCameraToObjectOrientation(1, 6);  // no such object: nothing
    ExpectVec(Record(1).angles, {10, 20, 30});
    SetCameraToObjectOrientation(1, 5);
    EXPECT_EQ(Record(1).freeRotation, 1);
    EXPECT_EQ(Record(1).rotationOrder, 1);
    // The camera's rotation is the inverse of the object's: it looks where the object faces.
    ExpectVec(Record(1).look, math::TransformNormal(math::Vec3{0, 0, 1}, block.rotation), 1e-5f);
    RegisterObjectRecordService(nullptr);
}

TEST_F(CameraCommands, ADeletedCameraLeavesNothingToActOn) {
    MakeCamera(5);
    PositionCamera(0, 7, 7, 7);
    ASSERT_NE(GetCameraRecord(5), nullptr);  // the working record is camera 5
    DeleteCamera(5);
    math::Matrix before = DeviceTransform(gfx::TsView);
    UpdateCameraView();  // automatic collision's call: acts on nothing, not on freed memory
    math::Matrix after = DeviceTransform(gfx::TsView);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The same after a lookup that found nothing.
    EXPECT_EQ(GetCameraRecord(99), nullptr);
    UpdateCameraView();
    after = DeviceTransform(gfx::TsView);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The numbered form acts on the camera it names.
    UpdateCameraView(0);
    after = DeviceTransform(gfx::TsView);
    EXPECT_EQ(std::memcmp(&Record(0).view, &after, sizeof after), 0);
}

TEST_F(CameraCommands, ClipPlanesAndTheirDevice) {
    MakeCamera(1);
    SetCameraClip(1, 1, 0, 2, 0, 0, 1, 0);
    EXPECT_EQ(Record(1).clipMode, 1);
    EXPECT_FLOAT_EQ(Record(1).clipPlane.b, 1.0f);
    EXPECT_FLOAT_EQ(Record(1).clipPlane.d, -2.0f);
    SetCameraClip(1, 0, 9, 9, 9, 1, 0, 0);  // mode 0 keeps the plane
    EXPECT_EQ(Record(1).clipMode, 0);
    EXPECT_FLOAT_EQ(Record(1).clipPlane.d, -2.0f);
    // Without a device there are no user clip planes: the mode stays 0.
    Module().device = nullptr;
    Module().deviceGetter = nullptr;
    SetCameraClip(1, 2, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(Record(1).clipMode, 0);
}

}  // namespace
}  // namespace korvo::camera::test
