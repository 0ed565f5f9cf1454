// Automatic collision: push-out and return (a sphere flush against a fixed box, a box losing the
// part of its move into a face or the whole move, response 1 going back), spheres keeping their
// turn, the camera collision object (its 3.3-tall box, an unmoved camera, ignore-movers, a camera
// that was deleted, the number checks), two moved objects repaired in turn, the master switch,
// and the whole cycle through the core's frame hooks.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "camera/camera_record.h"
#include "collision_fixture.h"
#include "core/sync.h"

namespace korvo::objects {
namespace {

// Cameras 0 to 3 as the camera module would hand them out; a camera can be deleted.
struct FakeCameras {
    camera::CameraRecord records[4];
    bool exists[4] = {true, true, false, false};
    std::vector<int> viewsUpdated;
    int lookups = 0;
};
FakeCameras* cameras = nullptr;

class AutoCollision : public test::CollisionTest {
  protected:
    void SetUp() override {
        CollisionTest::SetUp();
        fake = FakeCameras{};
        cameras = &fake;
        BindFakeCameras();
    }
    static void BindFakeCameras() {
        CameraServices s;
        s.GetCameraRecord = [](int n) -> camera::CameraRecord* {
            ++cameras->lookups;
            return n >= 0 && n < 4 && cameras->exists[n] ? &cameras->records[n] : nullptr;
        };
        s.UpdateCameraView = [](int n) { cameras->viewsUpdated.push_back(n); };
        BindCameraServices(s);
    }
    void TearDown() override {
        cameras = nullptr;
        ResetSyncState();
        CollisionTest::TearDown();
    }
    // One frame of the game: the end of the last frame saves, the caller moves, the next repairs.
    template <class F>
    void Frame(F moves) {
        SaveAutoCollisionState();
        moves();
        ResolveAutoCollision();
    }
    Vec3 Position(int n) { return Object(n)->placement.position; }
    FakeCameras fake;
};

void ExpectVec(Vec3 v, Vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

TEST_F(AutoCollision, SettingAnObjectUp) {
    ObjectRecord* o = Cube(1, 0.5f, {2, 0, 0}, 1);
    o->placement.previousPosition = {};
    o->collision.autoCollisionFlag = 0;
    EXPECT_EQ(SetObjectAutoCollision(1, 3, 0), 1);
    EXPECT_EQ(o->collision.radius, 3.0f);
    ExpectVec(o->collision.boxMax, {3, 3, 3});
    ExpectVec(o->placement.previousPosition, {2, 0, 0});
    EXPECT_EQ(o->collision.autoCollisionMode, 1);
    EXPECT_EQ(o->collision.autoCollisionFlag, 1);
    // No radius: the radius and box stay.
    EXPECT_EQ(SetObjectAutoCollision(1, 0, 4), 5);
    EXPECT_EQ(o->collision.radius, 3.0f);
    EXPECT_EQ(SetObjectAutoCollision(1, -2, -1), 0);
    EXPECT_EQ(o->collision.autoCollisionMode, 0);
    EXPECT_EQ(Error(), 0);
}

TEST_F(AutoCollision, MovesIntoOthersAreUndone) {
    struct Case {
        const char* what;
        int type;       // of the mover: 1 sphere, 2 box
        int response;   // 0 slide back, 1 return
        bool fixedBox;  // the obstacle: a fixed aligned box, else an oriented box
        float half;
        Vec3 from, to, expected;
    };
    const Case cases[] = {
        {"a sphere is pushed flush against a fixed box",
         1,
         0,
         true,
         0.5f,
         {1.7f, 0, 0},
         {1.3f, 0, 0.1f},
         {1.5f, 0, 0.1f}},
        {"...through the face it came from",
         1,
         0,
         true,
         0.5f,
         {0, 1.8f, 0.4f},
         {0, 1.2f, 0.4f},
         {0, 1.5f, 0.4f}},
        {"a box loses the part of its move into the face",
         2,
         0,
         false,
         0.5f,
         {2, 0, 0},
         {1.2f, 0, 0.6f},
         {2, 0, 0.6f}},
        {"a box loses its whole move when sliding would still overlap",
         2,
         0,
         false,
         1,
         {3, 0, 0},
         {1.8f, 0, -0.5f},
         {3, 0, 0}},
        {"response 1 returns to the previous position",
         1,
         1,
         true,
         0.5f,
         {1.7f, 0, 0},
         {1.3f, 0, 0.1f},
         {1.7f, 0, 0}},
        {"no contact: the move stands", 1, 0, true, 0.5f, {3, 0, 0}, {4, 0, 1}, {4, 0, 1}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        for (int n : {1, 2}) DeleteObject(n);
        Cube(1, t.half, t.from, t.type);
        Cube(2, 1, {0, 0, 0}, 2);
        if (t.fixedBox) SetObjectCollisionBox(2, -1, -1, -1, 1, 1, 1, 0);
        SetObjectAutoCollision(1, t.type == 1 ? t.half : 0, t.response);
        Frame([&] { PositionObject(1, t.to.x, t.to.y, t.to.z); });
        ExpectVec(Position(1), t.expected, 1e-4f);
        ExpectVec(Position(2), {0, 0, 0}, 0);
        // Its world matrix follows the repaired position.
        EXPECT_NEAR(Object(1)->placement.worldMatrix.m[3][0], t.expected.x, 1e-4);
    }
}

TEST_F(AutoCollision, AnObjectAtNaNStopsNobody) {
    // Box objects with automatic collision move freely while one box stands at NaN.
    Cube(1, 0.5f, {3, 0, 0}, 2);
    Cube(2, 0.5f, {-3, 0, 0}, 2);
    Cube(3, 1, {0, 0, 0}, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PositionObject(3, nan, nan, nan);
    SetObjectAutoCollision(1, 0, 0);
    SetObjectAutoCollision(2, 0, 0);
    EXPECT_EQ(ObjectCollision(1, 3), 0);
    EXPECT_EQ(ObjectCollision(3, 1), 0);
    EXPECT_EQ(ObjectCollision(3, 0), 0);
    Frame([&] {
        PositionObject(1, 4, 0, 1);
        PositionObject(2, -4, 1, 0);
    });
    ExpectVec(Position(1), {4, 0, 1});
    ExpectVec(Position(2), {-4, 1, 0});
}

TEST_F(AutoCollision, SpheresKeepTheirTurnBoxesTurnBack) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        for (int n : {1, 2}) DeleteObject(n);
        Cube(1, 0.5f, {0, 0, 3}, type);
        Cube(2, 1, {0, 0, 0}, 2);
        SetObjectCollisionBox(2, -1, -1, -1, 1, 1, 1, 0);
        SetObjectAutoCollision(1, type == 1 ? 0.5f : 0, 1);
        Frame([] {
            RotateObject(1, 0, 90, 0);
            PositionObject(1, 0, 0, 1.2f);
        });
        ExpectVec(Position(1), {0, 0, 3});
        const PositionBlock& p = Object(1)->placement;
        EXPECT_EQ(p.angle.y, type == 1 ? 90.0f : 0.0f);
        ExpectVec(p.look, type == 1 ? Vec3{1, 0, 0} : Vec3{0, 0, 1}, 1e-5f);
    }
    // A turn without a contact stands for any type.
    Frame([] { RotateObject(1, 0, 45, 0); });
    EXPECT_EQ(Object(1)->placement.angle.y, 45.0f);
}

TEST_F(AutoCollision, TwoMovedObjectsAreRepairedInTurn) {
    for (int n : {1, 2}) {
        Cube(n, 0.5f, {n == 1 ? 0.0f : 3.0f, 0, 0}, 1);
        SetObjectAutoCollision(n, 0.5f, 1);
    }
    // 1 goes back; 2 is then tested against 1 where it was put back, and still meets it.
    Frame([] {
        PositionObject(1, 1, 0, 0);
        PositionObject(2, 0.5f, 0, 0);
    });
    ExpectVec(Position(1), {0, 0, 0});
    ExpectVec(Position(2), {3, 0, 0});
    // 1 goes back; 2 no longer meets 1 once 1 has gone back, so its move stands.
    Frame([] {
        PositionObject(1, 1.6f, 0, 0);
        PositionObject(2, 2.2f, 0, 0);
    });
    ExpectVec(Position(1), {0, 0, 0});
    ExpectVec(Position(2), {2.2f, 0, 0});
    // Objects without automatic collision are never moved.
    SetObjectAutoCollision(2, 0, -1);
    Frame([] { PositionObject(2, 0.2f, 0, 0); });
    ExpectVec(Position(2), {0.2f, 0, 0});
    ExpectVec(Position(1), {0, 0, 0});
}

TEST_F(AutoCollision, NothingWithoutASaveOrWithTheSwitchOff) {
    Cube(1, 0.5f, {3, 0, 0}, 1);
    Cube(2, 1, {0, 0, 0}, 2);
    SetObjectCollisionBox(2, -1, -1, -1, 1, 1, 1, 0);
    SetObjectAutoCollision(1, 0.5f, 1);
    SaveAutoCollisionState();
    ResolveAutoCollision();
    PositionObject(1, 1, 0, 0);
    ResolveAutoCollision();  // no save since the last repair
    ExpectVec(Position(1), {1, 0, 0});
    DisableCollision();
    PositionObject(1, 3, 0, 0);
    SaveAutoCollisionState();  // nothing saved: the previous position stays at 1
    EXPECT_EQ(Object(1)->placement.previousPosition.x, 1.0f);
    PositionObject(1, 0.5f, 0, 0);
    ResolveAutoCollision();
    ExpectVec(Position(1), {0.5f, 0, 0});
    EnableCollision();
    Frame([] { PositionObject(1, 0.9f, 0, 0); });
    ExpectVec(Position(1), {0.5f, 0, 0});  // back where the save found it
}

TEST_F(AutoCollision, TheCameraTakesPartByItsTallBox) {
    // An obstacle above the camera: only the 3.3-tall box reaches it.
    Cube(2, 1, {0, 3, 0}, 2);
    SetObjectCollisionBox(2, -1, -1, -1, 1, 1, 1, 0);
    SetCameraCollision(1, 1, 0);
    ObjectRecord* c = GetCameraCollisionObject();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GetCameraCollisionCamera(), 1);
    ExpectVec(c->collision.boxMin, {-1, -3.3f, -1});
    ExpectVec(c->collision.boxMax, {1, 3.3f, 1});
    ExpectVec(c->placement.scale, {1, 1, 1});
    EXPECT_EQ(c->collision.collisionType, 2);
    EXPECT_EQ(c->collision.sphereFlag, 1);
    EXPECT_EQ(c->collision.autoCollisionMode, 1);
    EXPECT_EQ(c->visible, 0);
    EXPECT_EQ(Error(), 0);
    camera::CameraRecord& cam = fake.records[1];
    // The camera moves sideways: no contact.
    Frame([&] { cam.position = {0.5f, -2, 0}; });
    ExpectVec(cam.position, {0.5f, -2, 0});
    EXPECT_TRUE(fake.viewsUpdated.empty());
    // Up into the obstacle: pushed back down flush, the view rebuilt.
    Frame([&] { cam.position = {0.5f, -1, 0}; });
    ExpectVec(cam.position, {0.5f, 2 - 3.3f, 0}, 1e-4f);
    ASSERT_EQ(fake.viewsUpdated.size(), 1u);
    EXPECT_EQ(fake.viewsUpdated[0], 1);
    EXPECT_EQ(Position(2).y, 3.0f);
}

TEST_F(AutoCollision, AnUnmovedCameraIsNotTested) {
    Cube(2, 1, {5, 0, 0}, 2);
    SetObjectAutoCollision(2, 0, 1);
    SetCameraCollision(1, 1, 1);
    camera::CameraRecord& cam = fake.records[1];
    // The object moves onto the still camera: the camera is not repaired, and neither is the
    // object (the pair test reports the camera object's number, -1, which counts as no hit).
    Frame([] { PositionObject(2, 0.5f, 0, 0); });
    ExpectVec(cam.position, {0, 0, 0});
    ExpectVec(Position(2), {0.5f, 0, 0});
    EXPECT_TRUE(fake.viewsUpdated.empty());
    // The camera moves into it: it returns.
    Frame([&] { cam.position = {0.2f, 0, 0}; });
    ExpectVec(cam.position, {0, 0, 0});
    EXPECT_EQ(fake.viewsUpdated.size(), 1u);
}

TEST_F(AutoCollision, IgnoreMoversLetsTheCameraThroughWhatMovedThisFrame) {
    Cube(2, 1, {5, 0, 0}, 2);
    SetObjectCollisionBox(2, -1, -1, -1, 1, 1, 1, 0);
    Cube(3, 1, {-5, 0, 0}, 2);
    SetObjectCollisionBox(3, -1, -1, -1, 1, 1, 1, 0);
    SetCameraCollision(1, 1, 1, 1);
    camera::CameraRecord& cam = fake.records[1];
    // Object 2 moves in front of the camera as the camera moves into it: passed through.
    Frame([&] {
        PositionObject(2, 2.5f, 0, 0);
        cam.position = {1, 0, 0};
    });
    ExpectVec(cam.position, {1, 0, 0});
    // Object 3 stands still: it blocks.
    Frame([&] {
        PositionObject(3, -2.5f, 0, 0);  // moved this frame, passed
        cam.position = {-1, 0, 0};
    });
    ExpectVec(cam.position, {-1, 0, 0});
    Frame([&] { cam.position = {-0.8f, 0, 0}; });
    ExpectVec(cam.position, {-1, 0, 0});
    // Object 2 blocks too once it stands still.
    Frame([&] { cam.position = {0.6f, 0, 0}; });
    ExpectVec(cam.position, {-1, 0, 0});
}

TEST_F(AutoCollision, CameraNumbersAndDeletedCameras) {
    SetCameraCollision(-1, 1, 0);
    EXPECT_EQ(Error(), 7201);
    SetCameraCollision(22000001, 1, 0);
    EXPECT_EQ(Error(), 7201);
    SetCameraCollision(2, 1, 0);
    EXPECT_EQ(Error(), 7203);
    EXPECT_EQ(GetCameraCollisionObject(), nullptr);
    // Without the camera service nothing happens and nothing is recorded.
    BindCameraServices({});
    SetCameraCollision(1, 1, 0);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(GetCameraCollisionObject(), nullptr);
    BindFakeCameras();

    Cube(2, 1, {3, 0, 0}, 2);
    SetObjectCollisionBox(2, -1, -1, -1, 1, 1, 1, 0);
    SetCameraCollision(1, 1, 1);
    ASSERT_NE(GetCameraCollisionObject(), nullptr);
    SaveAutoCollisionState();
    // The camera goes: both hooks skip the camera object from then on.
    fake.exists[1] = false;
    fake.records[1].position = {2.5f, 0, 0};
    ResolveAutoCollision();
    EXPECT_EQ(GetCameraCollisionObject(), nullptr);
    EXPECT_EQ(GetCameraCollisionCamera(), 1);  // the number is kept
    ExpectVec(fake.records[1].position, {2.5f, 0, 0});
    SaveAutoCollisionState();
    // A camera made again under that number is not taken up by itself.
    fake.exists[1] = true;
    const int lookups = fake.lookups;
    Frame([&] { fake.records[1].position = {2.4f, 0, 0}; });
    ExpectVec(fake.records[1].position, {2.4f, 0, 0});
    EXPECT_EQ(fake.lookups, lookups);
    EXPECT_TRUE(fake.viewsUpdated.empty());
    // Until SetCameraCollision runs again.
    fake.records[1].position = {0, 0, 0};
    SetCameraCollision(1, 1, 1);
    Frame([&] { fake.records[1].position = {1.5f, 0, 0}; });
    ExpectVec(fake.records[1].position, {0, 0, 0});
    // RunAutoCollision is the repair on demand.
    SaveAutoCollisionState();
    fake.records[1].position = {1.5f, 0, 0};
    RunAutoCollision();
    ExpectVec(fake.records[1].position, {0, 0, 0});
    EXPECT_EQ(Error(), 0);
}

TEST_F(AutoCollision, ThroughTheFrameHooks) {
    ASSERT_NE(Links().objects.SaveAutoCollisionState, nullptr);
    ASSERT_NE(Links().objects.ResolveAutoCollision, nullptr);
    Cube(1, 0.5f, {3, 0, 0}, 1);
    Cube(2, 1, {0, 0, 0}, 2);
    SetObjectCollisionBox(2, -1, -1, -1, 1, 1, 1, 0);
    SetObjectAutoCollision(1, 0.5f, 0);
    SyncState& sync = SyncStatus();
    sync.startupFinished = 1;
    sync.framePeriod = 0;
    SyncFrame();  // repairs nothing (nothing saved yet), then saves
    PositionObject(1, 1.2f, 0, 0);
    SyncFrame();  // repairs the move, then saves again
    ExpectVec(Position(1), {1.5f, 0, 0}, 1e-5f);
    // The camera mask's bit 0 clear: no hooks at all.
    sync.cameraMask = 0xFFFFFFFE;
    PositionObject(1, 1.0f, 0, 0);
    SyncFrame();
    ExpectVec(Position(1), {1.0f, 0, 0});
    sync.cameraMask = 0xFFFFFFFF;
    SyncFrame();
    ExpectVec(Position(1), {1.5f, 0, 0}, 1e-5f);
}

}  // namespace
}  // namespace korvo::objects
