// Terrain grids as records and buffers: the link block, the constructor's device states, the
// buffer counts and index chunks at the limits, make and command codes, grids too large, points,
// tiles and their texture coordinates in the vertex buffer, ground heights, the shifts and their
// inverses, placement through the positioning operations, settings, the texture reference a
// grid holds, and the refresh that deletes every grid.
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "platform/os/os.h"
#include "support/allocation_count.h"
#include "terrain_fixture.h"

namespace korvo::terrain::test {
namespace {

// This is a plain TEST because FillLinks only stores addresses, so nothing here needs a device.
// Six functions go into the table's terrain block, while the refresh function goes into the
// display block, in the slot indexed by RefreshTerrain.
TEST(TerrainLinks, FillLinksStoresTheEntryPointsHooksAndRefreshSlot) {
    ModuleLinkTable table;
    FillLinks(table);
    EXPECT_EQ(table.terrain.Constructor, &Constructor);
    EXPECT_EQ(table.terrain.Destructor, &Destructor);
    EXPECT_EQ(table.terrain.SetErrorHandler, &SetErrorHandler);
    EXPECT_EQ(table.terrain.PassCoreData, &PassCoreData);
    EXPECT_EQ(table.terrain.DrawOpaqueMatrices, &DrawOpaqueMatrices);
    EXPECT_EQ(table.terrain.DrawTransparentMatrices, &DrawTransparentMatrices);
    EXPECT_EQ(table.display.RefreshD3D[DisplayLinks::RefreshTerrain], &RefreshD3D);
}

// States come back as raw 32-bit values. Float states such as the fog distances are therefore
// compared by bit pattern through std::bit_cast, not converted to a number.
uint32_t State(gfx::Device* d, gfx::RenderState s) {
    uint32_t v = 0;
    d->GetRenderState(s, &v);
    return v;
}

// The body makes no terrain call before it reads the device, so these values are the ones set-up
// left behind.
TEST_F(TerrainTest, TheConstructorSetsFogOffAndLightZero) {
    EXPECT_EQ(State(device, gfx::RsFogEnable), 0u);
    EXPECT_EQ(State(device, gfx::RsFogColor), 0u);
    EXPECT_EQ(State(device, gfx::RsFogVertexMode), uint32_t(gfx::FogLinear));
    EXPECT_EQ(State(device, gfx::RsFogStart), std::bit_cast<uint32_t>(0.0f));
    EXPECT_EQ(State(device, gfx::RsFogEnd), std::bit_cast<uint32_t>(50000.0f));
    gfx::Light l{};
    ASSERT_EQ(device->GetLight(0, &l), gfx::Ok);
    EXPECT_EQ(l.type, gfx::LightDirectional);
    EXPECT_FLOAT_EQ(l.direction.x, 0.1f);
    EXPECT_FLOAT_EQ(l.direction.y, -0.7f);
    EXPECT_EQ(l.diffuse.g, 1.0f);
    EXPECT_EQ(l.range, 5000.0f);
    // Starting from 0 means that only a value written by the device can satisfy the check for 1.
    int32_t on = 0;
    device->GetLightEnable(0, &on);
    EXPECT_EQ(on, 1);
}

// The limit comes from 16-bit indices. A chunk holds at most 10,922 tiles, which is 43,688
// vertices and 21,844 triangles or 65,532 indices. One more chunk starts as soon as a grid has
// more tiles than that.
TEST_F(TerrainTest, BuffersAndIndexChunksAtTheLimits) {
    struct Case {
        int tilesX, tilesZ;
        std::vector<int> chunkTriangles;  // empty: one index buffer
    };
    // 10,922 x 1 is the largest grid listed with a single index buffer. 200 x 100 is 20,000 tiles
    // or 40,000 triangles, split into 21,844 and 18,156. 2 x 10,922 fills two chunks exactly,
    // which catches a division that rounds up once too often.
    const Case cases[] = {
        {10, 10, {}}, {10922, 1, {}}, {200, 100, {21844, 18156}}, {2, 10922, {21844, 21844}}};
    int grid = 1;
    for (const Case& c : cases) {
        MakeTerrainMatrix(grid, 100.0f, 100.0f, c.tilesX, c.tilesZ);
        ASSERT_EQ(errorRecord, 0) << c.tilesX << " x " << c.tilesZ;
        MatrixRecord& r = Record(grid);
        const int64_t tiles = int64_t(c.tilesX) * c.tilesZ;
        gfx::VertexBufferDesc vd{};
        r.vertexBuffer->GetDesc(&vd);
        EXPECT_EQ(vd.size, uint32_t(tiles * 4 * 36)) << "four vertices of 36 bytes per tile";
        EXPECT_EQ(vd.fvf, TerrainFvf);
        EXPECT_EQ(vd.usage & gfx::UsageDynamic, uint32_t(gfx::UsageDynamic));
        // Points are shared between neighbouring tiles but vertices are not: 10 x 10 tiles have 11
        // x 11 = 121 points and 400 vertices. Each tile needs its own four vertices because its
        // texture coordinates depend on its own cell.
        EXPECT_EQ(r.pointsX * r.pointsZ, (c.tilesX + 1) * (c.tilesZ + 1));
        if (c.chunkTriangles.empty()) {
            ASSERT_TRUE(r.indexBuffer);
            EXPECT_EQ(r.indexBufferCount, 0);
            const std::vector<uint16_t> ix = Indices(r.indexBuffer.Get());
            ASSERT_EQ(ix.size(), size_t(tiles * 6));
            // For 10,922 tiles the last index is 43,687, which still fits in 16 bits.
            EXPECT_EQ(ix.back(), uint16_t(4 * tiles - 1));
            // A tile is two triangles, corners 0, 1, 2 and 0, 2, 3, which share the diagonal from
            // corner 0 to corner 2. The last of 100 tiles therefore uses 396, 397, 398, 396, 398,
            // 399.
            EXPECT_EQ((std::vector<uint16_t>(ix.end() - 6, ix.end())),
                      (std::vector<uint16_t>{uint16_t(4 * tiles - 4), uint16_t(4 * tiles - 3),
                                             uint16_t(4 * tiles - 2), uint16_t(4 * tiles - 4),
                                             uint16_t(4 * tiles - 2), uint16_t(4 * tiles - 1)}));
        } else {
            // A grid uses either the single buffer or the chunk array, not both. A count of 0 goes
            // with the single buffer.
            EXPECT_FALSE(r.indexBuffer);
            ASSERT_EQ(r.indexBufferCount, int(c.chunkTriangles.size())) << "no empty last chunk";
            for (size_t k = 0; k < c.chunkTriangles.size(); ++k) {
                const std::vector<uint16_t> ix = Indices(r.indexBuffers[k].Get());
                EXPECT_EQ(ix.size(), size_t(c.chunkTriangles[k] * 3)) << "chunk " << k;
                // Each chunk counts from its own first vertex (drawn with base vertex 43,688 k).
                EXPECT_EQ((std::vector<uint16_t>(ix.begin(), ix.begin() + 6)),
                          (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
                // Two triangles use four vertices, so the last index is twice the triangle count
                // less one: 43,687 for a full chunk and 36,311 for the 18,156 triangles left over
                // from 200 x 100.
                EXPECT_EQ(ix.back(), uint16_t(2 * c.chunkTriangles[k] - 1));
            }
        }
        ++grid;
    }
    // The first grid's camera placement: AutoPositionCamera(50, 0, 50, 20).
    EXPECT_FLOAT_EQ(camera::GetCameraPositionX(0), 50.0f);
    EXPECT_FLOAT_EQ(camera::GetCameraPositionY(0), 10.0f);
    EXPECT_FLOAT_EQ(camera::GetCameraPositionZ(0), -10.0f);
}

TEST_F(TerrainTest, AGridOf10By10) {
    MakeTerrainMatrix(1, 100.0f, 100.0f, 10, 10);
    MatrixRecord& r = Record(1);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.TileCount(), 100);
    EXPECT_EQ(r.pointsX * r.pointsZ, 121);
    EXPECT_EQ(GetTerrainMatrixWireframe(1), 1) << "wireframe until textured";
    EXPECT_EQ(TerrainMatrixTextured(1), 0);
    EXPECT_EQ(GetTerrainMatrixTileCount(1), 1);
    EXPECT_EQ(r.filter, uint32_t(gfx::TexfLinear));
    EXPECT_EQ(r.addressMode, uint32_t(gfx::AddrWrap));
    // The flags are 0 or 1, so a sum of 5 means that all five are on; the next line uses a sum of
    // 0 in the same way for three that are off.
    EXPECT_EQ(r.lighting + r.cull + r.zEnable + r.fogEnable + r.ambientEnable, 5);
    EXPECT_EQ(r.ghost + r.transparent + r.alphaTransparency, 0);
    // Placed by the positioning operations: scale 1, at the origin, turned 90 degrees about X.
    EXPECT_EQ(r.scale.x, 1.0f);
    EXPECT_EQ(r.angles.x, 90.0f);
    // Turning the grid 90 degrees about X points its look vector straight down. The tolerance
    // covers the rounding of the sine and cosine.
    EXPECT_NEAR(r.look.y, -1.0f, 1e-6f);
    // Tile (x, z) owns vertices 4 (x + 10 z) onwards: corners (x, z), (x, z + 1), (x + 1, z + 1), (x + 1, z).
    const std::vector<TerrainVertex> v = Vertices(1);
    // Tile (3, 2) is number 3 + 10 * 2 = 23, so its vertices are 92 to 95.
    const TerrainVertex* t = &v[4 * (3 + 10 * 2)];
    // Tiles are 10 units wide, so tile (3, 2) spans 30 to 40 in x and 20 to 30 in the local y,
    // which carries the grid's z. The local z is left for the height.
    EXPECT_EQ((std::vector<float>{t[0].x, t[0].y, t[1].x, t[1].y, t[2].x, t[2].y, t[3].x, t[3].y}),
              (std::vector<float>{30, 20, 30, 30, 40, 30, 40, 20}));
    EXPECT_EQ(t[0].nz, -1.0f);
    EXPECT_EQ(t[0].diffuse, 0x80FFFFFFu);
    // v is 0 at the corners with the larger z, so the top of the picture lies on the far side of
    // the tile.
    EXPECT_EQ((std::vector<float>{t[0].u, t[0].v, t[1].u, t[1].v, t[2].u, t[2].v, t[3].u, t[3].v}),
              (std::vector<float>{0, 1, 0, 0, 1, 0, 1, 1}));
    // The local grid lies in the world's x-z plane with heights upward.
    const math::Vec3 corner = math::TransformCoord(math::Vec3{30, 20, -5}, r.world);
    // The world matrix takes local (x, y, z) to (x, -z, y). A height of 5 is therefore stored as a
    // local z of -5 and comes out as a world y of 5.
    EXPECT_NEAR(corner.x, 30, 1e-4);
    EXPECT_NEAR(corner.y, 5, 1e-4);
    EXPECT_NEAR(corner.z, 20, 1e-4);
}

TEST_F(TerrainTest, MakeChecksAndFailures) {
    // Grid 3 serves as the number in use and is the one record the store may hold throughout. The
    // other in-range cases ask for grid 1, which stays free only while each of them is refused.
    MakeTerrainMatrix(3, 10, 10, 1, 1);
    struct Case {
        const char* what;
        int grid;
        float width, depth;
        int tilesX, tilesZ;
        int32_t code;
        const char* message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The sizes must be worked out in 64 bits. In 32 bits 100,000 x 100,000 tiles wrap to
    // 1,410,065,408, and the 4,320,000,000 bytes for 6000 x 5000 wrap to 25,032,704, a length that
    // looks reasonable. A width of 0.5 is above 0 and so is not reported as 7011; it is refused
    // with 7015 because it truncates to 0. NaN is also reported as 7015.
    const Case cases[] = {
        {"grid 0", 0, 10, 10, 1, 1, 7010, nullptr},
        {"grid 22000001", 22000001, 10, 10, 1, 1, 7010, nullptr},
        {"grid in use", 3, 10, 10, 1, 1, 7009, nullptr},
        {"width 0", 1, 0, 10, 1, 1, 7011, nullptr},
        {"depth below 0", 1, 10, -1, 1, 1, 7011, nullptr},
        {"no tiles", 1, 10, 10, 0, 1, 7012, nullptr},
        {"width truncated to 0", 1, 0.5f, 10, 2, 2, 7015, "Invalid parameter specifed for matrix creation"},
        {"NaN width", 1, nan, 10, 2, 2, 7015, "Invalid parameter specifed for matrix creation"},
        // 3900 x 3900 tiles need 2.19 GB of vertices: past the 2 GiB a buffer holds, where the
        // driver would take the buffer and fault drawing from it.
        {"vertices past a buffer's 2 GiB", 1, 100, 100, 3900, 3900, 7015,
         "Failed to create matrix vertex buffer"},
        // 30,000,000 tiles need 4.32 GB of vertices: more than a 32-bit buffer length.
        {"too many tiles for a buffer", 1, 100, 100, 6000, 5000, 7015,
         "Failed to create matrix vertex buffer"},
        {"a tile count no 32-bit integer holds", 1, 100, 100, 100000, 100000, 7015,
         "Failed to create matrix vertex buffer"},
    };
    for (const Case& c : cases) {
        // The code is cleared for each case, since one left from the case before could pass for
        // this one's. The box capture and the allocation count are also new each time, and the
        // count starts last so that it begins just before the call.
        errorRecord = 0;
        korvo::test::MessageBoxCapture boxes;
        korvo::test::AllocationCount taken;
        MakeTerrainMatrix(c.grid, c.width, c.depth, c.tilesX, c.tilesZ);
        // Refused before the grid's points or vertices are allocated.
        EXPECT_LT(taken.total(), size_t(1) << 20) << c.what;
        EXPECT_EQ(errorRecord, c.code) << c.what;
        if (c.message) {
            // An assertion, because the next line reads element 0. Only the 7015 cases show a
            // message box; the argument checks record their code silently.
            ASSERT_EQ(boxes.boxes.size(), 1u) << c.what;
            EXPECT_EQ(boxes.boxes[0].text, c.message) << c.what;
        } else {
            EXPECT_TRUE(boxes.boxes.empty()) << c.what;
        }
        EXPECT_EQ(Module().store.Count(), 1u) << c.what << ": nothing half made is kept";
    }
    EXPECT_EQ(TerrainMatrixExists(1), 0);
    EXPECT_EQ(TerrainMatrixExists(3), 1);
    // A number outside the valid range makes even this query record 7010, besides returning 0.
    errorRecord = 0;
    EXPECT_EQ(TerrainMatrixExists(0), 0);
    EXPECT_EQ(errorRecord, 7010);
    // A huge width is clamped before it becomes an integer.
    errorRecord = 0;
    MakeTerrainMatrix(4, 1e20f, 10, 1, 1);
    EXPECT_EQ(errorRecord, 0);
    // Converting a float beyond the range of an int is undefined in C++, so 1e20 has to be limited
    // first and ends as 2,147,483,647.
    EXPECT_EQ(Record(4).width, std::numeric_limits<int32_t>::max());
}

TEST_F(TerrainTest, CommandsRecordTheirCodes) {
    MakeTerrainMatrix(1, 100, 100, 10, 10);
    // The cases below depend on this set-up: image 5 exists but image 6 does not, vector 1 exists
    // but vector 2 does not, and grid 1 has no texture and so just one cell.
    MakeFlatImage(5, 0xFFFFFFFFu);
    vectors::MakeVector3(1);
    vectors::DeleteVector3(2);
    struct Case {
        const char* what;
        std::function<void()> act;
        int32_t code;
    };
    // Points run from 0 to 10 and tiles from 0 to 9, so (10, 0) is a valid point but not a valid
    // tile. When the vector and the grid are both missing, the code is the grid's 7013 and not the
    // vector's 7801, which fixes the order of those two checks.
    const std::vector<Case> cases = {
        {"delete 0", [] { DeleteTerrainMatrix(0); }, 7010},
        {"delete missing", [] { DeleteTerrainMatrix(2); }, 7013},
        {"height of a missing grid", [] { EXPECT_EQ(GetTerrainMatrixHeight(2, 0, 0), 0.0f); }, 7013},
        {"point (11, 0)", [] { SetTerrainMatrixHeight(1, 11, 0, 5); }, 7017},
        {"point (0, -1)", [] { EXPECT_EQ(GetTerrainMatrixHeight(1, 0, -1), 0.0f); }, 7017},
        {"normal at (0, 11)", [] { SetTerrainMatrixNormal(1, 0, 11, 0, 1, 0); }, 7017},
        {"tile (10, 0)", [] { SetTerrainMatrixTile(1, 10, 0, 1); }, 7017},
        {"tile cell 2 of 1", [] { SetTerrainMatrixTile(1, 0, 0, 2); }, 7016},
        {"fill with cell 0", [] { FillTerrainMatrix(1, 5.0f, 0); }, 7016},
        {"image 0", [] { PrepareTerrainMatrixTexture(1, 0, 1, 1); }, 501},
        {"image without texture", [] { PrepareTerrainMatrixTexture(1, 6, 1, 1); }, 502},
        {"ground height of 22000001", [] { GetTerrainMatrixGroundHeight(22000001, 0, 0); }, 7010},
        {"update a missing grid", [] { UpdateTerrainMatrix(9); }, 7013},
        {"shift a missing grid", [] { ShiftTerrainMatrixLeft(9); }, 7013},
        {"ghost -1", [] { GhostTerrainMatrixOn(-1, 2); }, 7010},
        {"position a missing grid", [] { PositionTerrainMatrix(9, 1, 2, 3); }, 7013},
        {"position getter of a missing grid", [] { EXPECT_EQ(GetTerrainMatrixPositionZ(9), 0.0f); }, 7013},
        {"position from a missing vector", [] { PositionTerrainMatrixToVector(1, 2); }, 7801},
        {"missing vector from a grid", [] { SetVectorToTerrainMatrixPosition(2, 1); }, 7801},
        {"vector from a missing grid (the grid first)", [] { SetVectorToTerrainMatrixPosition(2, 9); }, 7013},
        {"tile count of a missing grid", [] { EXPECT_EQ(GetTerrainMatrixTileCount(9), 0); }, 7013},
    };
    for (const Case& c : cases) {
        errorRecord = 0;
        c.act();
        EXPECT_EQ(errorRecord, c.code) << c.what;
    }
    // The refused fill carried a height of 5, so a height of 0 here shows that its cell number is
    // checked before any point is written.
    EXPECT_EQ(GetTerrainMatrixHeight(1, 0, 0), 0.0f) << "nothing changed";
    EXPECT_EQ(Record(1).Point(0, 0).tile, 0);
    EXPECT_EQ(GetTerrainMatrixPositionX(1), 0.0f);
}

TEST_F(TerrainTest, PointsTilesFillingAndRandomHeights) {
    MakeTerrainMatrix(1, 100, 100, 10, 10);
    SetTerrainMatrixHeight(1, 10, 10, 5.0f);
    EXPECT_EQ(GetTerrainMatrixHeight(1, 10, 10), 5.0f) << "the far corner point";
    SetTerrainMatrixNormal(1, 2, 3, 0.1f, 0.9f, 0.2f);
    const math::Vec3 n = Record(1).Point(2, 3).normal;
    // Normals take the same axis swap as positions, so that the world matrix turns them upright:
    // (0.1, 0.9, 0.2) is kept as (0.1, 0.2, -0.9).
    EXPECT_EQ((std::vector<float>{n.x, n.y, n.z}), (std::vector<float>{0.1f, 0.2f, -0.9f}))
        << "kept as (nx, nz, -ny)";
    // The drawn surface changes only with an update.
    EXPECT_EQ(Vertices(1)[4 * 99 + 2].z, 0.0f);
    UpdateTerrainMatrix(1);
    std::vector<TerrainVertex> v = Vertices(1);
    // Tile 99 is (9, 9), and its corner 2 is the point (10, 10). The height of 5 is written as a
    // local z of -5.
    EXPECT_EQ(v[4 * 99 + 2].z, -5.0f) << "corner 2 of the last tile";
    // Point (2, 3) is corner 0 of tile (2, 3), 3 of (1, 3), 1 of (2, 2) and 2 of (1, 2).
    for (int vertex : {4 * (2 + 30) + 0, 4 * (1 + 30) + 3, 4 * (2 + 20) + 1, 4 * (1 + 20) + 2})
        EXPECT_EQ((std::vector<float>{v[vertex].nx, v[vertex].ny, v[vertex].nz}),
                  (std::vector<float>{0.1f, 0.2f, -0.9f}))
            << vertex;

    // The fill sets the height and the tile number of the points together. Cell 1 is accepted
    // because an untextured grid counts as having one cell.
    FillTerrainMatrix(1, 2.5f, 1);
    EXPECT_EQ(GetTerrainMatrixHeight(1, 7, 4), 2.5f);
    EXPECT_EQ(Record(1).Point(9, 9).tile, 1);

    // Random heights come from the engine's generator, point by point in rows.
    os::SeedRandom(77);
    // Seeding again with 77 replays the same sequence, so the loop below matches only if the grid
    // draws exactly one number per point, 121 in all, with x running inside z. The heights are
    // whole numbers from 0 to 9.
    RandomizeTerrainMatrix(1, 10);
    os::SeedRandom(77);
    for (int z = 0; z <= 10; ++z)
        for (int x = 0; x <= 10; ++x)
            ASSERT_EQ(GetTerrainMatrixHeight(1, x, z), float(os::Random() % 10)) << x << z;
    // A range of 0 gives flat ground. It needs its own path, because a remainder by 0 is undefined
    // in C++.
    RandomizeTerrainMatrix(1, 0);
    EXPECT_EQ(GetTerrainMatrixHeight(1, 3, 3), 0.0f);
}

// The surface as drawn: one diagonal from point (x, z) to (x + 1, z + 1) per tile.
TEST_F(TerrainTest, GroundHeights) {
    struct Sample {
        float x, z, want;
    };
    // Each case starts from a flat grid, so a point not listed in heights is at 0. The tuples are
    // x, z and height.
    struct Case {
        const char* what;
        float width, depth;
        int tilesX, tilesZ;
        std::vector<std::tuple<int, int, float>> heights;
        std::vector<Sample> samples;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Let fx and fz be the position within the tile as fractions. Where fx is larger, the height
    // is h00 + fx (h10 - h00) + fz (h11 - h10); otherwise it is h00 + fz (h01 - h00) + fx (h11 -
    // h01). On the 4 x 1 tile, (1.0, 0.5) gives fx 0.25 and fz 0.5, so the triangle without the
    // raised point applies and the height is 0. Comparing the raw distances would pick the other
    // one.
    const std::vector<Case> cases = {
        {"one tile, point (1, 1) at 10",
         1,
         1,
         1,
         1,
         {{1, 1, 10.0f}},
         {{0.75f, 0.25f, 2.5f}, {0.25f, 0.75f, 2.5f}, {0.5f, 0.5f, 5.0f}, {1.0f, 1.0f, 10.0f}, {0, 0, 0}}},
        {"one tile, point (1, 0) at 10",
         1,
         1,
         1,
         1,
         {{1, 0, 10.0f}},
         {{0.75f, 0.25f, 5.0f}, {0.25f, 0.75f, 0.0f}}},
        {"a tile of 4 x 1, point (1, 0) at 10: (1.0, 0.5) lies in the triangle without it",
         4,
         1,
         1,
         1,
         {{1, 0, 10.0f}},
         {{1.0f, 0.5f, 0.0f}, {3.0f, 0.25f, 5.0f}}},
        {"cell edges of a 2 x 2 grid of 10 x 10 tiles",
         20,
         20,
         2,
         2,
         {{1, 1, 8.0f}, {2, 1, 4.0f}, {2, 2, 2.0f}},
         {{10, 10, 8.0f}, {10, 5, 4.0f}, {20, 10, 4.0f}, {15, 10, 6.0f}, {20, 20, 2.0f}, {10, 0, 0.0f}}},
        {"less than a tile before the near edges the first tile's plane goes on",
         1,
         1,
         1,
         1,
         {{1, 1, 10.0f}},
         {{-0.5f, 0.25f, -5.0f},
          {0.25f, -0.5f, -5.0f},
          {-0.5f, -0.5f, -5.0f},
          {-0.25f, 0.5f, -2.5f},
          {-1.0f, 0.5f, 0.0f},
          {-1.5f, 0.5f, 0.0f},
          {0.75f, -0.25f, -2.5f}}},
        {"before the near edge of a 2 x 2 grid of 10 x 10 tiles",
         20,
         20,
         2,
         2,
         {{1, 0, 4.0f}, {0, 1, 2.0f}, {1, 1, 8.0f}},
         {{-5, 5, -2.0f}, {5, -5, 0.0f}, {-10, 5, 1.0f}, {-25, 5, 1.0f}}},
        {"far outside and NaN clamp to the edge",
         20,
         20,
         2,
         2,
         {{2, 0, 3.0f}, {2, 1, 5.0f}, {2, 2, 7.0f}, {0, 2, 1.0f}},
         {{1e9f, 10, 5.0f},
          {1e9f, 5, 4.0f},
          {inf, 1e9f, 7.0f},
          {-1e9f, 20, 1.0f},
          {-inf, -inf, 0.0f},
          {nan, 20, 1.0f},
          {nan, nan, 0.0f},
          {20, nan, 3.0f}}},
    };
    int grid = 1;
    for (const Case& c : cases) {
        MakeTerrainMatrix(grid, c.width, c.depth, c.tilesX, c.tilesZ);
        // No UpdateTerrainMatrix follows, because ground heights are read from the points and not
        // from the vertex buffer.
        for (auto [x, z, h] : c.heights) SetTerrainMatrixHeight(grid, x, z, h);
        // Before a near edge, (-5, 5) in the 2 x 2 grid has fx -0.5 and fz 0.5, giving 0.5 * 2 -
        // 0.5 * (8 - 2) = -2. From a whole tile outside, the position is clamped instead: (-10, 5)
        // is read at x = 0 and gives 1. NaN is treated as 0.
        for (const Sample& s : c.samples)
            EXPECT_FLOAT_EQ(GetTerrainMatrixGroundHeight(grid, s.x, s.z), s.want)
                << c.what << " at (" << s.x << ", " << s.z << ")";
        ++grid;
    }
    // Positions outside the grid and NaN are answered without recording an error.
    EXPECT_EQ(errorRecord, 0);
}

// A 4 x 3 grid of distinct heights, normals and tiles: each shift and its inverse.
TEST_F(TerrainTest, ShiftsAndTheirInverses) {
    MakeFlatImage(5, 0xFFFFFFFFu);
    MakeTerrainMatrix(1, 40, 30, 4, 3);
    PrepareTerrainMatrixTexture(1, 5, 4, 4);  // 16 cells
    MatrixRecord& r = Record(1);
    // Heights differ at every point, so a misplaced row or column shows. That includes the edge:
    // row 3 starts at 30 where row 0 starts at 0, so a shift that takes the edge row instead of
    // row 0 is noticed. Tile numbers stay between 1 and 12, within the 16 cells.
    auto fill = [&] {
        for (int z = 0; z <= 3; ++z)
            for (int x = 0; x <= 4; ++x) {
                TilePoint& p = r.Point(x, z);
                p.height = float(10 * z + x);
                p.normal = {float(x), float(z), -1.0f};
                p.tile = 1 + (x % 4) + 4 * (z % 3);
            }
    };
    // The z of the normal is left out because it is -1 at every point.
    auto same = [](const TilePoint& a, const TilePoint& b) {
        return a.height == b.height && a.tile == b.tile && a.normal.x == b.normal.x &&
               a.normal.y == b.normal.y;
    };
    fill();
    // The copy holds all 5 x 4 points and is taken before any shift, since the shifts change the
    // array in place.
    std::vector<TilePoint> old(r.points.get(), r.points.get() + 20);
    auto was = [&](int x, int z) { return old[size_t(x + 5 * z)]; };

    struct Case {
        const char* what;
        void (*shift)(int);
        void (*inverse)(int);
        bool rows;
        int step;  // +1: index i takes old i - 1; -1: old i + 1
    };
    const Case cases[] = {
        {"up", ShiftTerrainMatrixUp, ShiftTerrainMatrixDown, true, +1},
        {"down", ShiftTerrainMatrixDown, ShiftTerrainMatrixUp, true, -1},
        {"right", ShiftTerrainMatrixRight, ShiftTerrainMatrixLeft, false, +1},
        {"left", ShiftTerrainMatrixLeft, ShiftTerrainMatrixRight, false, -1},
    };
    // Filling again is needed because a shift and its inverse do not restore the edge row or
    // column, which would then differ from the saved copy.
    for (const Case& c : cases) {
        fill();
        c.shift(1);
        // The shifts turn a ring of 3 rows or 4 columns. The last row or column of points is not
        // part of it and ends up as a copy of the first.
        const int n = c.rows ? 3 : 4;
        for (int z = 0; z <= 3; ++z)
            for (int x = 0; x <= 4; ++x) {
                const int i = c.rows ? z : x;
                // The second remainder is needed because % keeps the sign in C++. For a shift up,
                // row 0 gives (0 - 1) % 3 = -1, which becomes 2. The edge row 3 gives 2 as well,
                // which makes it equal to row 0.
                const int from = ((i - c.step) % n + n) % n;  // the ring of rows (columns) 0 .. n - 1
                const TilePoint want = c.rows ? was(x, from) : was(from, z);
                EXPECT_TRUE(same(r.Point(x, z), want)) << c.what << ": point (" << x << ", " << z << ")";
            }
        c.inverse(1);
        for (int z = 0; z <= 3; ++z)
            for (int x = 0; x <= 4; ++x) {
                const int i = c.rows ? z : x;
                // Rows (columns) 0 .. n - 1 come back; the last one repeats row (column) 0.
                const TilePoint want = i < n ? was(x, z) : (c.rows ? was(x, 0) : was(0, z));
                EXPECT_TRUE(same(r.Point(x, z), want))
                    << c.what << " and back: point (" << x << ", " << z << ")";
            }
    }
    // A grid whose edge repeats row 0 (as every shift leaves it) shifts down as the edge row would.
    fill();
    ShiftTerrainMatrixUp(1);
    ShiftTerrainMatrixUp(1);
    // After two shifts up the rows hold the old rows 1, 2, 0 and the edge holds 1 again. Here it
    // makes no difference whether row 2 is filled from the edge row or from row 0.
    std::vector<TilePoint> before(r.points.get(), r.points.get() + 20);
    ShiftTerrainMatrixDown(1);
    for (int x = 0; x <= 4; ++x)
        EXPECT_TRUE(same(r.Point(x, 2), before[size_t(x + 5 * 3)]))
            << "row 2 takes the edge row, a copy of row 0";
    // The shifts change the point data only.
    EXPECT_EQ(Vertices(1)[0].z, 0.0f);
}

TEST_F(TerrainTest, TileTextureCoordinates) {
    MakeTerrainMatrix(1, 20, 20, 2, 2);
    UpdateTerrainMatrix(1);
    std::vector<TerrainVertex> v = Vertices(1);
    // Tile number 0 with one cell: u from 0 to 1, v from -1 to 0 (the same picture when wrapped).
    EXPECT_EQ((std::vector<float>{v[0].u, v[0].v, v[1].u, v[1].v, v[2].u, v[2].v, v[3].u, v[3].v}),
              (std::vector<float>{0, 0, 0, -1, 1, -1, 1, 0}));

    MakeImage(5, 100, 60, [](int, int) { return 0xFF808080u; });
    PrepareTerrainMatrixTexture(1, 5, 2, 2);
    gfx::SurfaceDesc d{};
    // The size is read from the texture and not from the image, because the texture is what was
    // stretched: 100 x 60 becomes 128 x 64.
    static_cast<gfx::Texture*>(image::GetImageTexture(5))->GetLevelDesc(0, &d);
    EXPECT_EQ(d.width, 128u) << "stretched to powers of two first";
    EXPECT_EQ(d.height, 64u);
    EXPECT_EQ(GetTerrainMatrixWireframe(1), 0);
    EXPECT_EQ(TerrainMatrixTextured(1), 1);
    EXPECT_EQ(GetTerrainMatrixTileCount(1), 4);
    // Tile (0, 0) is given no number in this test, yet it must show cell 1 once a texture has been
    // prepared.
    SetTerrainMatrixTile(1, 1, 0, 4);
    SetTerrainMatrixTile(1, 0, 1, 2);
    // A cell of a 2 x 2 texture is 0.5 wide, and the inset is taken off both sides: u runs from
    // 0.125 to 0.375 in the left column and from 0.625 to 0.875 in the right one.
    SetTerrainMatrixTileInset(1, 0.125f, 0.0625f);
    UpdateTerrainMatrix(1);
    v = Vertices(1);
    // The vertices are captured by reference, so the lambda reads those fetched after the latest
    // update.
    auto coordinates = [&](int tile) {
        const TerrainVertex* t = &v[size_t(4 * tile)];
        return std::vector<float>{t[0].u, t[0].v, t[1].u, t[1].v, t[2].u, t[2].v, t[3].u, t[3].v};
    };
    // Cell 1 is the upper left quarter, 2 the upper right, 4 the lower right; insets shrink each.
    EXPECT_EQ(coordinates(0),
              (std::vector<float>{0.125f, 0.4375f, 0.125f, 0.0625f, 0.375f, 0.0625f, 0.375f, 0.4375f}));
    EXPECT_EQ(coordinates(1),
              (std::vector<float>{0.625f, 0.9375f, 0.625f, 0.5625f, 0.875f, 0.5625f, 0.875f, 0.9375f}));
    EXPECT_EQ(coordinates(2),
              (std::vector<float>{0.625f, 0.4375f, 0.625f, 0.0625f, 0.875f, 0.0625f, 0.875f, 0.4375f}));
    // A divide of 0 changes nothing more; a divide below 1 is stored with its message.
    PrepareTerrainMatrixTexture(1, 5, 0, 3);
    EXPECT_EQ(GetTerrainMatrixTileCount(1), 4);
    korvo::test::MessageBoxCapture boxes;
    PrepareTerrainMatrixTexture(1, 5, -2, 3);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Invalid texture divide");
    // The count is the plain product, -2 * 3. The message does not stop the divides from being
    // stored.
    EXPECT_EQ(GetTerrainMatrixTileCount(1), -6);
}

TEST_F(TerrainTest, PlacementThroughThePositioningOperations) {
    MakeTerrainMatrix(1, 10, 10, 2, 2);
    PositionTerrainMatrix(1, 1.5f, -2.0f, 7.0f);
    EXPECT_EQ(GetTerrainMatrixPositionX(1), 1.5f);
    EXPECT_EQ(GetTerrainMatrixPositionY(1), -2.0f);
    EXPECT_EQ(GetTerrainMatrixPositionZ(1), 7.0f);
    // Row 3 of the matrix holds the translation, and it is already current without an
    // UpdateTerrainMatrix.
    EXPECT_EQ(Record(1).world.m[3][2], 7.0f);
    vectors::MakeVector3(3);
    vectors::SetVector3(3, 4, 5, 6);
    PositionTerrainMatrixToVector(1, 3);
    EXPECT_EQ(GetTerrainMatrixPositionY(1), 5.0f);
    // The vector is cleared first, so the 6 read back can only have come from the grid.
    vectors::SetVector3(3, 0, 0, 0);
    SetVectorToTerrainMatrixPosition(3, 1);
    EXPECT_EQ(vectors::GetVector3(3).z, 6.0f);
    // The working record is the grid found last, and a delete clears it.
    EXPECT_EQ(CurrentEntityPosition(Module().owner).x, 4.0f);
    DeleteTerrainMatrix(1);
    // The working pointer refers to a record in the store, so it must be cleared along with the
    // deletion. The position getter then answers 0 instead of reading a freed record.
    EXPECT_EQ(Module().owner.working, nullptr);
    EXPECT_EQ(CurrentEntityPosition(Module().owner).x, 0.0f);
    EXPECT_EQ(errorRecord, 0);
}

TEST_F(TerrainTest, DrawingSettings) {
    MakeTerrainMatrix(1, 10, 10, 2, 2);
    MatrixRecord& r = Record(1);
    // After the grid number come wireframe, alpha transparency, cull, filter, lighting, fog and
    // ambient. Wireframe and fog are on in a new grid, so the 2 and the -1 do not merely fail to
    // set them; they switch them off. The filter is no flag and is stored as given.
    SetTerrainMatrix(1, 2, 1, 0, 1, 1, -1, 1);  // only exactly 1 turns a flag on
    EXPECT_EQ((std::vector<int>{r.wireframe, r.alphaTransparency, r.cull, r.lighting, r.fogEnable,
                                r.ambientEnable}),
              (std::vector<int>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(r.filter, 1u);
    SetTerrainMatrixWireframeOn(1);
    EXPECT_EQ(GetTerrainMatrixWireframe(1), 1);
    SetTerrainMatrixWireframeOff(1);
    EXPECT_EQ(GetTerrainMatrixWireframe(1), 0);
    SetTerrainMatrixTextureMode(1, 2, 1);
    EXPECT_EQ(r.addressMode, uint32_t(gfx::AddrClamp));
    EXPECT_EQ(r.mipFilter, 1u);
    // An unknown address mode rejects the whole call, so the mip filter of 2 is not stored either,
    // and no error is recorded.
    SetTerrainMatrixTextureMode(1, 3, 2);
    EXPECT_EQ(r.addressMode, uint32_t(gfx::AddrClamp)) << "mode 3 changes nothing";
    EXPECT_EQ(r.mipFilter, 1u);
    // Ghosting also marks the grid transparent, which moves it to the pass drawn after the opaque
    // grids. Switching the ghost off clears both.
    GhostTerrainMatrixOn(1, 3);
    EXPECT_EQ((std::vector<int>{r.ghost, int(r.ghostMode), r.transparent}), (std::vector<int>{1, 3, 1}));
    GhostTerrainMatrixOn(1);
    EXPECT_EQ(r.ghostMode, 0u);
    GhostTerrainMatrixOff(1);
    EXPECT_EQ(r.ghost + r.transparent, 0);
    SetTerrainMatrixTransparency(1, 1);
    EXPECT_EQ(r.transparent, 1);
    SetTerrainMatrixTransparency(1, 2);
    EXPECT_EQ(r.transparent, 0);
    EXPECT_EQ(errorRecord, 0);
}

TEST_F(TerrainTest, AGridHoldsItsOwnReferenceOnTheTexture) {
    MakeFlatImage(5, 0xFF00FF00u);
    MakeTerrainMatrix(1, 10, 10, 1, 1);
    PrepareTerrainMatrixTexture(1, 5, 1, 1);
    gfx::BaseTexture* t = Record(1).texture.Get();
    ASSERT_EQ(t, image::GetImageTexture(5));
    image::DeleteImage(5);
    EXPECT_EQ(image::ImageExists(5), 0);
    EXPECT_EQ(TerrainMatrixTextured(1), 1);
    // Release returns the count that remains, so adding a reference and dropping it reads the
    // count without changing it. Get returned a plain pointer, which adds none of its own.
    t->AddRef();
    EXPECT_EQ(t->Release(), 1u) << "the grid's reference is the last one";
    // A new texture releases the old one; the refresh deletes the grid and its reference.
    MakeFlatImage(6, 0xFF0000FFu);
    // This drops the last reference on the old texture, so t must not be used from here on.
    PrepareTerrainMatrixTexture(1, 6, 1, 1);
    EXPECT_EQ(Record(1).texture.Get(), image::GetImageTexture(6));
}

TEST_F(TerrainTest, ARefreshDeletesEveryGrid) {
    MakeFlatImage(5, 0xFF00FF00u);
    MakeTerrainMatrix(1, 10, 10, 1, 1);
    // 200 x 100 tiles need index chunks while grid 1 has a single index buffer, so the refresh has
    // to delete both kinds.
    MakeTerrainMatrix(2, 10, 10, 200, 100);
    PrepareTerrainMatrixTexture(2, 5, 1, 1);
    // The fog end is spoiled on purpose: the 50,000 found later can then only come from the
    // constructor running again.
    device->SetRenderState(gfx::RsFogEnd, 0);
    // The refresh comes in two steps. The call with 0 deletes the grids, and the call with 1 sets
    // the module up again without bringing them back.
    RefreshD3D(0);
    EXPECT_EQ(Module().store.Count(), 0u);
    EXPECT_EQ(Module().owner.working, nullptr);
    RefreshD3D(1);
    EXPECT_EQ(TerrainMatrixExists(1), 0);
    EXPECT_EQ(TerrainMatrixExists(2), 0);
    EXPECT_EQ(State(device, gfx::RsFogEnd), std::bit_cast<uint32_t>(50000.0f)) << "constructed again";
    MakeTerrainMatrix(1, 10, 10, 1, 1);
    EXPECT_EQ(TerrainMatrixExists(1), 1) << "the core record and services are bound again";
    // Asking whether the deleted grids 1 and 2 exist recorded nothing: a valid number without a
    // grid is not an error for that query.
    EXPECT_EQ(errorRecord, 0);
}

}  // namespace
}  // namespace korvo::terrain::test
