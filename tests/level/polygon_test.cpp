// Polygons as level compilers store them: the triangles among the mesh vertices, over vertices
// kept in no fan order. A floating platform whose corners are stored out of order (its fan would
// leave a quarter open and cover another quarter twice) is drawn whole, batched and face by face,
// and holds a sphere dropped onto the quarter its fan leaves open; a polygon without mesh
// vertices is still drawn as its fan.
#include "world_fixture.h"

namespace korvo::level::test {
namespace {

using levelgen::Vec3;

constexpr uint32_t Grey = 0x808080, Red = 0xFF0000, Blue = 0x0000FF;
constexpr float PlatformZ = 300;

std::vector<uint8_t> Tga(uint32_t rgb) { return levelgen::MakeTga(8, 8, 0xFF000000u | rgb); }

// The corners of the square from (x0, y0) to (x0 + 400, y0 + 400) at height z, clockwise seen
// from above, stored as corners 0, 2, 1, 3 with the triangles (0, 1, 2) and (0, 2, 3) among the
// mesh vertices. The fan of the stored order would cover (0, 1, 2) and (0, 1, 3): the quarter at
// the edge from corner 2 to corner 3 stays open.
levelgen::PolygonDesc ShuffledSquare(float x0, float y0, float z, const std::string& shader) {
    levelgen::PolygonDesc p = levelgen::Quad(0, {x0, y0, z}, {400, 0, 0}, {0, 400, 0}, {0, 0, 1}, shader);
    p.points = {p.points[0], p.points[2], p.points[1], p.points[3]};
    p.texcoords = {p.texcoords[0], p.texcoords[2], p.texcoords[1], p.texcoords[3]};
    p.meshIndices = std::vector<int32_t>{0, 2, 1, 0, 1, 3};
    return p;
}

// A file-space point inside the quarter of the square next to the edge from corner 2 to corner 3
// (as Quad orders the corners; stored second and last).
Vec3 OpenQuarter(const levelgen::PolygonDesc& square) {
    const Vec3& c2 = square.points[1];
    const Vec3& c3 = square.points[3];
    const Vec3& c0 = square.points[0];
    const Vec3 centre{(c0[0] + c2[0]) / 2, (c0[1] + c2[1]) / 2, c0[2]};
    return {(c2[0] + c3[0] + centre[0]) / 3, (c2[1] + c3[1] + centre[1]) / 3, c0[2]};
}

Scene PlatformRoom(levelgen::PolygonDesc* square) {
    Scene s;
    s.desc.rooms[0].mins = {0, 0, 0};
    s.desc.rooms[0].maxs = {2048, 2048, 1024};
    s.textures.push_back({"textures/gen/wall.tga", Tga(Grey)});
    s.textures.push_back({"textures/gen/platform.tga", Tga(Red)});
    s.textures.push_back({"textures/gen/fan.tga", Tga(Blue)});
    *square = ShuffledSquare(800, 800, PlatformZ, "textures/gen/platform");
    s.desc.polygons.push_back(*square);
    // A square without mesh vertices beside it, its corners in fan order.
    levelgen::PolygonDesc fan =
        levelgen::Quad(0, {1400, 800, PlatformZ}, {400, 0, 0}, {0, 400, 0}, {0, 0, 1}, "textures/gen/fan");
    fan.meshIndices = std::vector<int32_t>{};
    s.desc.polygons.push_back(fan);
    return s;
}

using LevelPolygons = WorldTest;

TEST_F(LevelPolygons, APolygonOutOfFanOrderIsDrawnThroughItsMeshVertices) {
    levelgen::PolygonDesc square;
    const levelgen::BuiltLevel built = Load(PlatformRoom(&square));
    const LevelData& l = *State().level;
    const int platform = built.polygonFace[0], fan = built.polygonFace[1];
    EXPECT_EQ(l.faces[size_t(platform)].meshIndexCount, 6);
    EXPECT_EQ(l.faces[size_t(fan)].meshIndexCount, 0);

    const Vec3 open = OpenQuarter(square);
    for (bool batched : {true, false}) {
        SCOPED_TRACE(batched ? "batched" : "face by face");
        State().batchDraws = batched;
        // From above, looking down on both squares.
        Look(0, W(1400, 1000, 1000), W(1400, 1001, 0));
        Frame();
        const std::vector<uint32_t> screen = ReadScreen();
        EXPECT_EQ(ColourAt(screen, W(open[0], open[1], open[2])), Red) << "the quarter its fan leaves open";
        EXPECT_EQ(ColourAt(screen, W(1600, 1000, PlatformZ)), Blue) << "the square drawn as its fan";
        EXPECT_EQ(ColourAt(screen, W(1024, 1500, 0)), Grey) << "the floor beside them";
        // The room's 12 wall triangles and two for each square.
        EXPECT_EQ(core->polygonsDrawn, 12 + 2 + 2);
    }
}

TEST_F(LevelPolygons, ASphereDroppedOnThePolygonStaysOnIt) {
    levelgen::PolygonDesc square;
    Load(PlatformRoom(&square));
    const Vec3 open = OpenQuarter(square);
    const float radius = 0.5f;
    const math::Vec3 above = W(open[0], open[1], 700);
    camera::PositionCamera(0, above.x, above.y, above.z);
    SetCameraCollisionSphere(1, 0, radius, 0);
    for (int frame = 0; frame < 120; ++frame) {
        camera::PositionCamera(0, camera::GetCameraPositionX(0), camera::GetCameraPositionY(0) - 0.2f,
                               camera::GetCameraPositionZ(0));
        CollideWorldSlots();
        UpdateWorldSlots();
    }
    EXPECT_NEAR(camera::GetCameraPositionY(0), PlatformZ * FileToWorldScale + radius, 0.01f)
        << "on the platform";
    EXPECT_NEAR(camera::GetCameraPositionX(0), above.x, 1e-3f);
    EXPECT_NEAR(camera::GetCameraPositionZ(0), above.z, 1e-3f);
}

}  // namespace
}  // namespace korvo::level::test
