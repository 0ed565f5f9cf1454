// The terrain commands against the table in terrain/terrain.h.
#include "image/image.h"
#include "startup/bad_calls.h"
#include "terrain/terrain.h"
#include "vectors/vectors.h"

namespace korvo::terrain {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Checks the terrain commands first with no grid behind the number, then with a small grid and
// arguments just past its edges, then with an image to texture it. Vector 1 is made first because
// two commands in the table take a vector as well as a grid. Without it they could fail with the
// vector's error, 7801, instead of the grid's.
TEST_F(BadCalls, Terrain) {
    vectors::MakeVector3(1);
    // GhostTerrainMatrixOn is listed once for each overload. Exceptions go by name, so the two
    // would have to share one.
    const BadCall uses[] = {
        KORVO_BAD_CALL(DeleteTerrainMatrix, n),
        KORVO_BAD_CALL(PrepareTerrainMatrixTexture, n, 1, 1, 1),
        KORVO_BAD_CALL(FillTerrainMatrix, n, 1.0f, 1),
        KORVO_BAD_CALL(RandomizeTerrainMatrix, n, 1),
        KORVO_BAD_CALL(TerrainMatrixExists, n),
        KORVO_BAD_CALL(SetTerrainMatrixHeight, n, 1, 1, 1.0f),
        KORVO_BAD_CALL(GetTerrainMatrixHeight, n, 1, 1),
        KORVO_BAD_CALL(SetTerrainMatrixNormal, n, 1, 1, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetTerrainMatrixTile, n, 1, 1, 1),
        KORVO_BAD_CALL(GetTerrainMatrixGroundHeight, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(UpdateTerrainMatrix, n),
        KORVO_BAD_CALL(ShiftTerrainMatrixUp, n),
        KORVO_BAD_CALL(ShiftTerrainMatrixDown, n),
        KORVO_BAD_CALL(ShiftTerrainMatrixLeft, n),
        KORVO_BAD_CALL(ShiftTerrainMatrixRight, n),
        KORVO_BAD_CALL(SetTerrainMatrixTextureMode, n, 1, 1),
        KORVO_BAD_CALL(SetTerrainMatrixTileInset, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetTerrainMatrixWireframeOn, n),
        KORVO_BAD_CALL(SetTerrainMatrixWireframeOff, n),
        KORVO_BAD_CALL(SetTerrainMatrix, n, 1, 1, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(GhostTerrainMatrixOn, n),
        KORVO_BAD_CALL(GhostTerrainMatrixOn, n, 1),
        KORVO_BAD_CALL(GhostTerrainMatrixOff, n),
        KORVO_BAD_CALL(SetTerrainMatrixTransparency, n, 1),
        KORVO_BAD_CALL(PositionTerrainMatrix, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(PositionTerrainMatrixToVector, n, 1),
        KORVO_BAD_CALL(SetVectorToTerrainMatrixPosition, 1, n),
        KORVO_BAD_CALL(GetTerrainMatrixPositionX, n),
        KORVO_BAD_CALL(GetTerrainMatrixPositionY, n),
        KORVO_BAD_CALL(GetTerrainMatrixPositionZ, n),
        KORVO_BAD_CALL(GetTerrainMatrixTileCount, n),
        KORVO_BAD_CALL(TerrainMatrixTextured, n),
        KORVO_BAD_CALL(GetTerrainMatrixWireframe, n),
    };
    // Only the question whether a grid exists is free of error, and only for a number in range:
    // the out of range run passes no exceptions, so there TerrainMatrixExists gives 7010 too.
    const test::Exceptions missing = {{"TerrainMatrixExists", {}}};
    const auto none = [](int n) { return [n] { return TerrainMatrixExists(n) == 0; }; };
    test::ExpectGives("missing", uses, 5, {7013}, missing, none(5));
    MakeTerrainMatrix(6, 10.0f, 10.0f, 2, 2);
    DeleteTerrainMatrix(6);
    // Grid 6 was made and deleted just before, and its number must answer as 5 did.
    test::ExpectGives("freed", uses, 6, {7013}, missing, none(6));
    for (int n : {0, -1, 22000001}) test::ExpectGives("out of range", uses, n, {7010}, {}, none(n));

    // A grid there (2 x 2 tiles, one texture cell), with what it is given out of range.
    MakeTerrainMatrix(7, 10.0f, 10.0f, 2, 2);
    // Run with n as 7. A grid of 2 by 2 tiles has 3 by 3 corners, so heights go from 0 to 2 and
    // the height at 3 is refused, while tiles go from 0 to 1 and the tile at 2 is refused. Texture
    // cells count from 1: with a single cell both 0 and 2 give 7016. The failing makes use n + 1,
    // which is 8, so that they do not stop at the number in use. The last four calls take odd
    // values without an error.
    const test::Expected values[] = {
        {KORVO_BAD_CALL(MakeTerrainMatrix, n, 10.0f, 10.0f, 2, 2), {7009}},
        {KORVO_BAD_CALL(MakeTerrainMatrix, n + 1, 0.0f, 10.0f, 2, 2), {7011}},
        {KORVO_BAD_CALL(MakeTerrainMatrix, n + 1, 10.0f, 10.0f, 2, 0), {7012}},
        {KORVO_BAD_CALL(MakeTerrainMatrix, n + 1, 100.0f, 100.0f, 3900, 3900), {7015, 0, true}},
        {KORVO_BAD_CALL(Sync), {}},
        {KORVO_BAD_CALL(SetTerrainMatrixHeight, n, 3, 0, 1.0f), {7017}},
        {KORVO_BAD_CALL(GetTerrainMatrixHeight, n, 0, -1), {7017}},
        {KORVO_BAD_CALL(SetTerrainMatrixTile, n, 2, 0, 1), {7017}},
        {KORVO_BAD_CALL(SetTerrainMatrixTile, n, 0, 0, 2), {7016}},
        {KORVO_BAD_CALL(FillTerrainMatrix, n, 1.0f, 0), {7016}},
        {KORVO_BAD_CALL(PrepareTerrainMatrixTexture, n, 0, 1, 1), {501}},
        {KORVO_BAD_CALL(PrepareTerrainMatrixTexture, n, 99, 1, 1), {502}},
        {KORVO_BAD_CALL(PositionTerrainMatrixToVector, n, 99), {7801}},
        {KORVO_BAD_CALL(SetTerrainMatrixTextureMode, n, 9, 9), {}},
        {KORVO_BAD_CALL(GhostTerrainMatrixOn, n, 9), {}},
        {KORVO_BAD_CALL(RandomizeTerrainMatrix, n, -4), {}},
        {KORVO_BAD_CALL(GetTerrainMatrixGroundHeight, n, -50.0f, 1e30f), {}},
    };
    test::ExpectEach("values", values, 7);
    // Made so that the next calls get past the image check and reach the divide counts. Without an
    // image they would stop at 502, as image 99 did above.
    image::MakeImage(1, 4, 4);
    // The order matters: TerrainMatrixTextured is asked right after the divide by 0 to show that
    // the accepted call put no texture on the grid. The count of -1 comes last and is expected to
    // end differently, with the third member set.
    const test::Expected divides[] = {
        {KORVO_BAD_CALL(PrepareTerrainMatrixTexture, n, 1, 0, 1), {}},
        {KORVO_BAD_CALL(TerrainMatrixTextured, n), {0, 0}},
        {KORVO_BAD_CALL(PrepareTerrainMatrixTexture, n, 1, -1, 1), {0, 0, true}},
    };
    test::ExpectEach("texture divides", divides, 7);
    image::DeleteImage(1);
    // Each failed make above aimed at 8, so none of them may have left a grid there.
    EXPECT_EQ(TerrainMatrixExists(8), 0);
    DeleteTerrainMatrix(7);
}

}  // namespace
}  // namespace korvo::terrain
