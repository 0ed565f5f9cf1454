// Terrain grids drawn through the core's frame and the camera loop, seen from above and read back
// pixel by pixel: a texture of 2 x 2 cells with a colour per tile, wireframe until textured, every
// tile of a grid drawn in index chunks, transparent grids after opaque ones, the ghost blend modes,
// black fog on ghosts, a grid whose image was deleted, and the mirrored pass.
#include <algorithm>
#include <cmath>
#include <functional>

#include "terrain_fixture.h"

namespace korvo::terrain::test {
namespace {

constexpr uint32_t Backdrop = 0xFF204060u;
constexpr uint32_t Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu, Yellow = 0xFFFFFF00u;

class TerrainDraw : public TerrainTest {
  protected:
    // A grid of tiles x tiles tiles of 10 x 10 units at height y, unlit, unfogged, point-sampled
    // (wireframe until textured),
    // with camera 0 looking down on its middle.
    void MakeGrid(int grid, int tiles, float y = 0.0f) {
        MakeTerrainMatrix(grid, 10.0f * tiles, 10.0f * tiles, tiles, tiles);
        SetTerrainMatrix(grid, 1, 0, 1, gfx::TexfPoint, 0, 0, 1);
        if (y != 0.0f) PositionTerrainMatrix(grid, 0, y, 0);
        camera::SetCameraBackdropColour(0, Backdrop);
        camera::SetCameraBackdropOn(0);
    }
    // The middle of tile (x, z) of a grid at height y.
    static math::Vec3 TileCentre(int x, int z, float y = 0.0f) { return {10.0f * x + 5, y, 10.0f * z + 5}; }
};

TEST_F(TerrainDraw, ATextureOfFourCellsSeenFromAbove) {
    // Cells 1 to 4, row by row from the top left: red, green, blue, yellow, each with a white
    // band along its top.
    MakeImage(1, 64, 64, [](int x, int y) {
        if (y % 32 < 8) return 0xFFFFFFFFu;
        return y < 32 ? (x < 32 ? Red : Green) : (x < 32 ? Blue : Yellow);
    });
    MakeGrid(1, 2);
    PrepareTerrainMatrixTexture(1, 1, 2, 2);
    SetTerrainMatrixTile(1, 0, 0, 4);
    SetTerrainMatrixTile(1, 1, 0, 3);
    SetTerrainMatrixTile(1, 0, 1, 2);
    UpdateTerrainMatrix(1);
    LookDownAt(10, 10, 40);
    Frame();
    const std::vector<uint32_t> s = ReadScreen();
    EXPECT_EQ(ColourAt(s, TileCentre(0, 0)), Yellow & 0xFFFFFF);
    EXPECT_EQ(ColourAt(s, TileCentre(1, 0)), Blue & 0xFFFFFF);
    EXPECT_EQ(ColourAt(s, TileCentre(0, 1)), Green & 0xFFFFFF);
    EXPECT_EQ(ColourAt(s, TileCentre(1, 1)), Red & 0xFFFFFF);
    // Each cell stands upright: the top of a tile (larger z) shows the top of its cell.
    EXPECT_EQ(ColourAt(s, {15, 0, 19}), 0xFFFFFFu);
    EXPECT_EQ(ColourAt(s, {15, 0, 11}), Red & 0xFFFFFF);
    EXPECT_EQ(ColourAt(s, {5, 0, 9}), 0xFFFFFFu);
    EXPECT_EQ(ColourAt(s, {-3, 0, 10}), Backdrop & 0xFFFFFF) << "outside the grid";
    EXPECT_EQ(core->polygonsDrawn, 8);
    // A height set without an update leaves the drawn surface as it was.
    SetTerrainMatrixHeight(1, 1, 1, 30.0f);
    Frame();
    EXPECT_EQ(ReadScreen(), s);
    UpdateTerrainMatrix(1);
    Frame();
    EXPECT_NE(ReadScreen(), s);
}

TEST_F(TerrainDraw, WireframeUntilTextured) {
    MakeGrid(1, 4);
    LookDownAt(20, 20, 60);
    Frame();
    std::vector<uint32_t> s = ReadScreen();
    // Off the diagonal that splits each tile.
    for (int x = 0; x < 4; ++x)
        for (int z = 0; z < 4; ++z)
            EXPECT_EQ(ColourAt(s, {10.0f * x + 7, 0, 10.0f * z + 3}), Backdrop & 0xFFFFFF)
                << "inside tile " << x << ", " << z;
    const auto drawn =
        std::count_if(s.begin(), s.end(), [](uint32_t c) { return (c & 0xFFFFFF) == 0xFFFFFF; });
    EXPECT_GT(drawn, 100) << "the tile edges are drawn in white";
    EXPECT_LT(drawn, long(s.size() / 4));
    MakeFlatImage(2, Green);
    PrepareTerrainMatrixTexture(1, 2, 1, 1);
    Frame();
    s = ReadScreen();
    EXPECT_EQ(ColourAt(s, TileCentre(1, 2)), Green & 0xFFFFFF);
    SetTerrainMatrixWireframeOn(1);
    Frame();
    EXPECT_EQ(ColourAt(ReadScreen(), {17, 0, 23}), Backdrop & 0xFFFFFF) << "wireframe draws no texture";
}

// 200 x 100 tiles in two index chunks: tiles of both chunks are drawn, the last one included.
TEST_F(TerrainDraw, EveryTileOfAChunkedGrid) {
    MakeTerrainMatrix(1, 200, 100, 200, 100);
    SetTerrainMatrix(1, 0, 0, 1, gfx::TexfPoint, 0, 0, 1);
    MakeFlatImage(2, Blue);
    PrepareTerrainMatrixTexture(1, 2, 1, 1);
    camera::SetCameraBackdropColour(0, Backdrop);
    camera::SetCameraBackdropOn(0);
    LookDownAt(100, 50, 180);
    Frame();
    const std::vector<uint32_t> s = ReadScreen();
    for (math::Vec3 p : {math::Vec3{0.5f, 0, 0.5f}, {100.5f, 0, 40.5f}, {199.5f, 0, 99.5f}, {0.5f, 0, 99.5f}})
        EXPECT_EQ(ColourAt(s, p), Blue & 0xFFFFFF) << p.x << ", " << p.z;
    EXPECT_EQ(core->polygonsDrawn, 40000);
}

TEST_F(TerrainDraw, TransparentGridsAreDrawnAfterOpaqueOnes) {
    MakeFlatImage(2, Red);
    MakeFlatImage(3, Green);
    MakeGrid(1, 2);
    PrepareTerrainMatrixTexture(1, 2, 1, 1);
    MakeGrid(2, 2, 5.0f);  // above grid 1, nearer the camera
    PrepareTerrainMatrixTexture(2, 3, 1, 1);
    GhostTerrainMatrixOn(2, 2);  // source colour / one: adds to what lies below
    LookDownAt(10, 10, 40);
    Frame();
    EXPECT_EQ(ColourAt(ReadScreen(), TileCentre(1, 1, 5)), Yellow & 0xFFFFFF)
        << "red below, green added after";
    // The opaque hook alone leaves the transparent grid out.
    Links().terrain.DrawTransparentMatrices = nullptr;
    Frame();
    EXPECT_EQ(ColourAt(ReadScreen(), TileCentre(1, 1, 5)), Red & 0xFFFFFF);
}

TEST_F(TerrainDraw, GhostModesBlendAsTheyName) {
    const float S[4] = {0xC0 / 255.0f, 0x60 / 255.0f, 0x20 / 255.0f, 0x80 / 255.0f};  // r, g, b, a
    const float D[3] = {0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f};
    MakeFlatImage(2, 0x80C06020u);
    MakeGrid(1, 2);
    PrepareTerrainMatrixTexture(1, 2, 1, 1);
    LookDownAt(10, 10, 40);
    using Blend = std::function<float(float s, float d, float a)>;
    const Blend modes[5] = {
        [](float s, float d, float) { return s + d * (1 - s); },  // one / inverse source colour
        [](float s, float d, float) { return d * s + s * d; },    // destination / source colour
        [](float s, float d, float) { return s * s + d; },        // source colour / one
        [](float s, float d, float a) { return s * a + d * a; },  // source alpha / source alpha
        [](float s, float d, float) { return s * s + d * d; },    // source / destination colour
    };
    for (int mode = 0; mode < 5; ++mode) {
        GhostTerrainMatrixOn(1, mode);
        Frame();
        const uint32_t got = ColourAt(ReadScreen(), TileCentre(1, 0));
        for (int c = 0; c < 3; ++c) {
            const int want = int(std::lround(std::min(1.0f, modes[mode](S[c], D[c], S[3])) * 255));
            EXPECT_NEAR(int((got >> (16 - 8 * c)) & 0xFF), want, 2) << "mode " << mode << ", channel " << c;
        }
    }
    EXPECT_EQ(Record(1).transparent, 1);
}

TEST_F(TerrainDraw, GhostsAreFoggedToBlack) {
    MakeFlatImage(2, Green);
    MakeGrid(1, 2);
    MakeGrid(2, 2);
    PositionTerrainMatrix(2, 20, 0, 0);  // beside grid 1
    for (int g : {1, 2}) {
        PrepareTerrainMatrixTexture(g, 2, 1, 1);
        SetTerrainMatrix(g, 0, 0, 1, gfx::TexfPoint, 0, 1, 1);  // fog on
    }
    GhostTerrainMatrixOn(1, 2);          // adds what it draws
    SetTerrainMatrixTransparency(2, 1);  // drawn after the ghost, not a ghost
    // Everything beyond one unit is fogged whole, in red.
    core->fogEnabled = 1;
    device->SetRenderState(gfx::RsFogEnable, 1);
    device->SetRenderState(gfx::RsFogTableMode, gfx::FogLinear);
    device->SetRenderState(gfx::RsFogStart, std::bit_cast<uint32_t>(0.0f));
    device->SetRenderState(gfx::RsFogEnd, std::bit_cast<uint32_t>(1.0f));
    device->SetRenderState(gfx::RsFogColor, 0x00FF0000u);
    LookDownAt(20, 10, 40);
    Frame();
    const std::vector<uint32_t> s = ReadScreen();
    EXPECT_EQ(ColourAt(s, TileCentre(1, 1)), Backdrop & 0xFFFFFF) << "the ghost adds black";
    EXPECT_EQ(ColourAt(s, TileCentre(3, 1)), 0xFF0000u) << "the fog colour is back for the next grid";
    uint32_t fog = 0;
    device->GetRenderState(gfx::RsFogColor, &fog);
    EXPECT_EQ(fog, 0x00FF0000u) << "and put back after the draw";
    GhostTerrainMatrixOff(1);
    Frame();
    EXPECT_EQ(ColourAt(ReadScreen(), TileCentre(1, 1)), 0xFF0000u) << "not a ghost: fogged red";
}

// The grid holds a reference on the texture it was given: deleting the image leaves the picture.
TEST_F(TerrainDraw, AGridDrawsThePictureItWasGivenAfterItsImageWasDeleted) {
    MakeFlatImage(2, Green);
    MakeGrid(1, 2);
    PrepareTerrainMatrixTexture(1, 2, 1, 1);
    image::DeleteImage(2);
    MakeFlatImage(3, Red);  // new textures may take the freed memory
    LookDownAt(10, 10, 40);
    Frame();
    EXPECT_EQ(ColourAt(ReadScreen(), TileCentre(0, 1)), Green & 0xFFFFFF);
}

TEST_F(TerrainDraw, TheMirroredPassLeavesTransparentGridsOutAndTurnsTheCulling) {
    MakeGrid(1, 1);
    MakeGrid(2, 1);
    SetTerrainMatrixTransparency(2, 1);
    core->stencilModes[0] = 2;
    core->passIndex = 1;
    core->polygonsDrawn = 0;
    DrawTransparentMatrices();
    EXPECT_EQ(core->polygonsDrawn, 0);
    DrawOpaqueMatrices();
    EXPECT_EQ(core->polygonsDrawn, 2);
    uint32_t cull = 0;
    device->GetRenderState(gfx::RsCullMode, &cull);
    EXPECT_EQ(cull, uint32_t(gfx::CullCW));
    core->passIndex = 0;
    DrawTransparentMatrices();
    EXPECT_EQ(core->polygonsDrawn, 4);
    device->GetRenderState(gfx::RsCullMode, &cull);
    EXPECT_EQ(cull, uint32_t(gfx::CullCCW));
}

}  // namespace
}  // namespace korvo::terrain::test
