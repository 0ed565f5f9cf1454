// The public map-to-world scale against the level a program walks: a camera sphere pushed into
// each wall of a generated room stops where (x, y, z) x MapToWorld, with the map's z as the
// world's y, puts that wall.
#include "world_fixture.h"

namespace korvo::level::test {
namespace {

// One room 2048 x 1024 x 512 map units (x, y, z; z up): three walls at different distances.
constexpr int RoomX = 2048, RoomY = 1024, RoomZ = 512;
constexpr float Radius = 1.0f;

struct Push {
    const char* name;
    math::Vec3 step;  // world units, from the room's centre
    int axis;         // the world axis the push meets a wall on
    int wall;         // that wall in map units
};

class MapScale : public WorldTest, public ::testing::WithParamInterface<Push> {};

TEST_P(MapScale, APushedSphereStopsAtTheWallTheScalePutsThere) {
    Scene s;
    s.desc.rooms[0].mins = {0, 0, 0};
    s.desc.rooms[0].maxs = {RoomX, RoomY, RoomZ};
    Load(s);
    const math::Vec3 centre{RoomX / 2 * MapToWorld, RoomZ / 2 * MapToWorld, RoomY / 2 * MapToWorld};
    camera::PositionCamera(0, centre.x, centre.y, centre.z);
    SetCameraCollisionSphere(1, 0, Radius, 0);
    Frame();
    const Push& p = GetParam();
    camera::PositionCamera(0, centre.x + p.step.x, centre.y + p.step.y, centre.z + p.step.z);
    Frame();
    const float at[3] = {camera::GetCameraPositionX(0), camera::GetCameraPositionY(0),
                         camera::GetCameraPositionZ(0)};
    EXPECT_NEAR(at[p.axis], p.wall * MapToWorld - Radius, 5e-3f)
        << "stopped the sphere's radius short of the wall";
    EXPECT_EQ(GetCollisionSlotHit(1), 1);
    EXPECT_EQ(errorRecord, 0);
}

// Each push goes 100 world units, far past every wall.
INSTANTIATE_TEST_SUITE_P(Walls, MapScale,
                         ::testing::Values(Push{"MapXIsWorldX", {100, 0, 0}, 0, RoomX},
                                           Push{"MapZIsWorldY", {0, 100, 0}, 1, RoomZ},
                                           Push{"MapYIsWorldZ", {0, 0, 100}, 2, RoomY}),
                         [](const ::testing::TestParamInfo<Push>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korvo::level::test
