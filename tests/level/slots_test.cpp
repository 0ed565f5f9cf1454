// The collision slots through the core's frame, with a camera pushed into a wall every frame: no
// level, the slide and the stop responses with the height offset, the hit read once, ellipsoid
// and object slots, clearing, slot numbers outside 1 to 24, the commands that need a level, and
// the viewer camera before and after a load.
#include <cmath>
#include <functional>
#include <limits>

#include "world_fixture.h"

namespace korvo::level::test {
namespace {

// One room 2048 x 2048 x 1024 (file units): world x and z 0 to 59.392, y 0 to 29.696.
Scene Room() {
    Scene s;
    s.desc.rooms[0].mins = {0, 0, 0};
    s.desc.rooms[0].maxs = {2048, 2048, 1024};
    return s;
}
constexpr float Wall = 2048 * 0.029f;

math::Vec3 CameraAt(int cam = 0) {
    return {camera::GetCameraPositionX(cam), camera::GetCameraPositionY(cam),
            camera::GetCameraPositionZ(cam)};
}
void MoveCamera(math::Vec3 p, int cam = 0) { camera::PositionCamera(cam, p.x, p.y, p.z); }

using LevelSlots = WorldTest;

TEST_F(LevelSlots, WithoutALevelNothingIsSweptAndThePositionIsKept) {
    SetCameraCollisionSphere(1, 0, 1.0f, 0);
    EXPECT_EQ(errorRecord, 0);
    for (int frame = 0; frame < 3; ++frame) {
        const math::Vec3 p{100.0f + 50 * frame, 5, 5};
        MoveCamera(p);
        Frame();
        EXPECT_FLOAT_EQ(CameraAt().x, p.x);
        EXPECT_FLOAT_EQ(State().slots[1].previous[0], p.x) << "the previous position stays current";
    }
    EXPECT_EQ(GetCollisionSlotHit(1), 0);
}

TEST_F(LevelSlots, ResponseOnePutsTheCameraBackWithItsHeightOffset) {
    Load(Room());
    const math::Vec3 start{29.7f, 14.85f, 29.7f};
    MoveCamera(start);
    SetCameraCollisionSphere(1, 0, 10.0f, 1);
    SetCollisionSlotHeight(1, 1.5f);
    Frame();
    EXPECT_EQ(GetCollisionSlotHit(1), 0);
    // Pushed 3 units toward the +x wall every frame: free until the sphere would reach it.
    float lastFree = start.x;
    int hits = 0;
    for (int frame = 1; frame <= 12; ++frame) {
        const math::Vec3 before = CameraAt();
        MoveCamera({before.x + 3, before.y, before.z});
        Frame();
        const math::Vec3 after = CameraAt();
        if (before.x + 3 + 10 < Wall) {
            EXPECT_FLOAT_EQ(after.x, before.x + 3) << "frame " << frame;
            lastFree = after.x;
            EXPECT_EQ(GetCollisionSlotHit(1), 0);
        } else {
            // Put back to where it stood at the end of the last frame, its height as it was.
            EXPECT_FLOAT_EQ(after.x, lastFree) << "frame " << frame;
            EXPECT_FLOAT_EQ(after.y, start.y);
            EXPECT_FLOAT_EQ(after.z, start.z);
            EXPECT_EQ(GetCollisionSlotHit(1), 1) << "frame " << frame;
            EXPECT_EQ(GetCollisionSlotHit(1), 0) << "the hit reads once";
            ++hits;
        }
    }
    EXPECT_GT(hits, 3);
    EXPECT_EQ(errorRecord, 0);
}

TEST_F(LevelSlots, ResponseZeroSlidesAndTheHeightComesBack) {
    Load(Room());
    const math::Vec3 start{50.0f, 14.85f, 20.0f};
    MoveCamera(start);
    SetCameraCollisionSphere(2, 0, 1.0f, 0);
    SetCollisionSlotHeight(2, 1.5f);
    Frame();
    Frame();  // no movement: the height is unchanged
    EXPECT_FLOAT_EQ(CameraAt().y, start.y);
    // 10 across the wall and 4 along it: stopped 1.001 short, slid the whole 4.
    MoveCamera({start.x + 10, start.y, start.z + 4});
    Frame();
    const math::Vec3 p = CameraAt();
    EXPECT_NEAR(p.x, Wall - 1.001f, 5e-3f);
    EXPECT_NEAR(p.z, start.z + 4, 5e-3f);
    EXPECT_FLOAT_EQ(p.y, start.y) << "the offset is taken off when read and added back when placed";
    EXPECT_EQ(GetCollisionSlotHit(2), 1);
    EXPECT_NEAR(GetCollisionSlotHitX(2), Wall - 1.001f - (start.x + 10), 5e-3f);
    EXPECT_NEAR(GetCollisionSlotHitY(2), 0, 1e-4f);
    EXPECT_NEAR(GetCollisionSlotHitZ(2), 0, 5e-3f);
    // Pushed into the wall again every frame, it stays in front of it.
    for (int frame = 0; frame < 5; ++frame) {
        MoveCamera({CameraAt().x + 2, start.y, start.z});
        Frame();
        EXPECT_NEAR(CameraAt().x, Wall - 1.001f, 5e-3f);
    }
    // A cleared slot is not swept.
    ClearCollisionSlot(2);
    MoveCamera({Wall + 5, start.y, start.z});
    Frame();
    EXPECT_FLOAT_EQ(CameraAt().x, Wall + 5);
}

TEST_F(LevelSlots, EllipsoidAndObjectSlots) {
    // The objects as the slot sees them: a table of positions.
    static math::Vec3 objects[8];
    for (math::Vec3& o : objects) o = {20, 10, 20};
    Load(Room());
    WorldServices& sv = State().services;
    sv.ObjectPositionX = [](int o) { return objects[o].x; };
    sv.ObjectPositionY = [](int o) { return objects[o].y; };
    sv.ObjectPositionZ = [](int o) { return objects[o].z; };
    sv.PositionObject = [](int o, float x, float y, float z) { objects[o] = {x, y, z}; };
    SetObjectCollisionSphere(3, 5, 2.0f, 0);
    MoveCamera({30, 14, 30});
    SetCameraCollisionEllipsoid(4, 0, 1, 3, 1);
    Frame();
    objects[5] = {20, -10, 20};  // through the floor
    MoveCamera({30, 1, 30});     // the ellipsoid 3 high pushed into the floor
    Frame();
    EXPECT_NEAR(objects[5].y, 2.001f, 2e-3f);
    EXPECT_FLOAT_EQ(objects[5].x, 20);
    EXPECT_NEAR(CameraAt().y, 3.003f, 3e-3f);
    EXPECT_EQ(objects[6].x, 20) << "no other object is touched";
    // An object whose position is not a number is never placed.
    static int placedNotFinite = 0;
    sv.PositionObject = [](int o, float x, float y, float z) {
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) ++placedNotFinite;
        objects[o] = {x, y, z};
    };
    objects[5] = {std::nanf(""), -10, 20};
    Frame();
    objects[5] = {20, -10, 20};
    Frame();
    objects[5] = {20, std::numeric_limits<float>::infinity(), 20};
    Frame();
    EXPECT_EQ(placedNotFinite, 0);
    // An ellipsoid slot keeps the response it had: set to stop, then made an ellipsoid again.
    SetCameraCollisionSphere(4, 0, 1.0f, 1);
    SetCameraCollisionEllipsoid(4, 0, 1, 3, 1);
    EXPECT_EQ(State().slots[4].response, 1);
}

TEST_F(LevelSlots, SlotNumbersOutsideOneTo24) {
    Load(Room());
    const std::function<void(int)> commands[] = {
        [](int s) { SetCameraCollisionSphere(s, 0, 1, 0); },
        [](int s) { SetObjectCollisionSphere(s, 1, 1, 0); },
        [](int s) { SetCameraCollisionEllipsoid(s, 0, 1, 1, 1); },
        [](int s) { SetObjectCollisionEllipsoid(s, 1, 1, 1, 1); },
        [](int s) { ClearCollisionSlot(s); },
        [](int s) { SetCollisionSlotTolerance(s, 1); },
        [](int s) { SetCollisionSlotHeight(s, 1); },
        [](int s) { SweepCollisionSlot(s); },
        [](int s) { EXPECT_EQ(GetCollisionSlotHit(s), 0); },
        [](int s) { EXPECT_EQ(GetCollisionSlotHitX(s), 0.0f); },
        [](int s) { EXPECT_EQ(GetCollisionSlotHitY(s), 0.0f); },
        [](int s) { EXPECT_EQ(GetCollisionSlotHitZ(s), 0.0f); },
    };
    for (int slot : {0, 25, -1, 1000}) {
        for (size_t i = 0; i < std::size(commands); ++i) {
            errorRecord = 0;
            commands[i](slot);
            EXPECT_EQ(errorRecord, ErrorCollisionSlot) << "command " << i << ", slot " << slot;
        }
    }
    for (int i = 0; i < CollisionSlotCount; ++i) EXPECT_EQ(State().active[i], 0) << i;
    EXPECT_EQ(State().slotFirstUse, 1) << "no slot was set";
    errorRecord = 0;
    SetCameraCollisionSphere(24, 0, 1, 0);
    EXPECT_EQ(errorRecord, 0);
}

TEST_F(LevelSlots, CommandsThatNeedALevelDoNothingWithout) {
    MoveCamera({5, 5, 5});
    SetCameraCollisionEllipsoid(1, 0, 1, 1, 1);
    EXPECT_EQ(State().active[1], 0);
    SetCameraCollisionSphere(2, 0, 1, 0);
    SetCollisionSlotHeight(2, 3);
    SetCollisionSlotTolerance(2, 9);
    ClearCollisionSlot(2);
    EXPECT_EQ(State().active[2], 1) << "the sphere command works at any time";
    EXPECT_EQ(State().slots[2].height, 0.0f);
    EXPECT_EQ(State().slots[2].tolerance, 0.003f);
    WorldExtraCommandA();
    WorldExtraCommandB();
    EXPECT_EQ(errorRecord, 0);
}

// The viewer camera decides what is visible; set before any level it has no effect.
TEST_F(LevelSlots, TheViewerCameraBeforeAndAfterALoad) {
    Scene s = Room();
    s.desc.rooms[0].shader = "textures/gen/wall";
    s.textures.push_back({"textures/gen/wall.tga", levelgen::MakeTga(8, 8, 0xFF808080)});
    s.desc.rooms.push_back(s.desc.rooms[0]);
    s.desc.rooms[1].mins = {2048, 0, 0};
    s.desc.rooms[1].maxs = {4096, 2048, 1024};
    s.desc.visible = {{true, false}, {false, true}};
    camera::MakeCamera(1);
    MoveCamera(W(3000, 1000, 512), 1);  // in room 1
    SetWorldViewerCamera(1);
    EXPECT_EQ(State().viewerCamera, 0);
    Load(s);
    Look(0, W(1000, 1000, 512), W(1000, 2048, 512));
    camera::SetCameraView(1, 0, 0, 1, 1);
    Frame();
    const math::Vec3 wall = W(1000, 2048, 512);
    EXPECT_EQ(ColourAt(ReadScreen(), wall), 0x808080u) << "seen from camera 0 in room 0";
    SetWorldViewerCamera(1);
    Frame();
    EXPECT_NE(ColourAt(ReadScreen(), wall), 0x808080u) << "room 0 is not visible from room 1";
}

}  // namespace
}  // namespace korvo::level::test
