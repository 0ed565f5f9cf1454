// Sprite commands: the error codes and that a refused command changes nothing, the backdrop
// mode rules, frames and the timed animation, movement, collision and the edge-triggered hit.
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

#include "sprite_fixture.h"
#include "support/support.h"

namespace korvo::sprite::test {
namespace {

using SpriteCommands = SpriteTest;

TEST_F(SpriteCommands, ErrorCodesAndNoEffect) {
    MakeSolidImage(1, 10, 10, 0xFFFFFFFFu);
    SetSheetPicture(8, 8, 2, 2, {0xFF000001u});
    PlaceSprite(5, 10, 20, 1);
    PlaceSprite(6, 40, 20, 1);
    struct Case {
        const char* name;
        std::function<void()> run;
        int code;
    };
    const Case cases[] = {
        {"place number 0", [] { PlaceSprite(0, 1, 1, 1); }, 301},
        {"place number above range", [] { PlaceSprite(22000001, 1, 1, 1); }, 301},
        {"place image 0", [] { PlaceSprite(5, 1, 1, 0); }, 501},
        {"place image above range", [] { PlaceSprite(5, 1, 1, 22000001); }, 501},
        {"place missing image", [] { PlaceSprite(9, 1, 1, 77); }, 501},
        {"set backdrop mode 3", [] { SetSprite(5, 3, 1); }, 303},
        {"set negative backdrop mode", [] { SetSprite(5, -1, 1); }, 303},
        {"set transparency 2", [] { SetSprite(5, 1, 2); }, 304},
        {"delete missing", [] { DeleteSprite(9); }, 302},
        {"delete out of range", [] { DeleteSprite(-3); }, 301},
        {"clone to 0", [] { CloneSprite(5, 0); }, 301},
        {"clone to a used number", [] { CloneSprite(5, 6); }, 321},
        {"clone a missing sprite", [] { CloneSprite(9, 10); }, 302},
        {"size negative", [] { SizeSprite(5, -1, 5); }, 312},
        {"scale above 250000", [] { ScaleSprite(5, 250001); }, 311},
        {"scale negative", [] { ScaleSprite(5, -1); }, 311},
        {"stretch above 250000", [] { StretchSprite(5, 100, 250001); }, 311},
        {"alpha 256", [] { SetSpriteAlpha(5, 256); }, 314},
        {"alpha negative", [] { SetSpriteAlpha(5, -1); }, 314},
        {"diffuse 256", [] { SetSpriteDiffuse(5, 0, 256, 0); }, 315},
        {"delay negative", [] { PlaySprite(5, 1, 2, -1); }, 316},
        {"delay above range", [] { PlaySprite(5, 1, 2, 22000001); }, 316},
        {"play first 0", [] { PlaySprite(5, 0, 2, 10); }, 501},
        {"play last above range", [] { PlaySprite(5, 1, 22000001, 10); }, 501},
        {"vertex 4", [] { SetSpriteVertexUV(5, 4, 0, 0); }, 317},
        {"vertex negative", [] { SetSpriteTextureCoord(5, -1, 0, 0); }, 317},
        {"sheet across 0", [] { LoadSpriteSheet(7, "a.png", 0, 1, 2); }, 318},
        {"sheet down 0", [] { LoadSpriteSheet(7, "a.png", 1, 0, 2); }, 319},
        {"sheet image negative", [] { LoadSpriteSheet(7, "a.png", 1, 1, -1); }, 320},
        {"sheet image above range", [] { LoadSpriteSheet(7, "a.png", 1, 1, 22000001); }, 320},
        {"sheet on a used number", [] { LoadSpriteSheet(5, "a.png", 1, 1, 2); }, 321},
        {"sheet number 0", [] { LoadSpriteSheet(0, "a.png", 1, 1, 2); }, 301},
        {"frame negative", [] { SetSpriteFrame(5, -5); }, 501},
        {"frame of a missing image", [] { SetSpriteFrame(5, 78); }, 501},
        {"image 0", [] { SetSpriteImage(5, 0); }, 501},
        {"move missing", [] { MoveSprite(9, 1); }, 302},
        {"rotate out of range", [] { RotateSprite(0, 1); }, 301},
        {"collision with a negative target", [] { EXPECT_EQ(SpriteCollision(5, -1), 0); }, 301},
        {"collision with a missing target", [] { EXPECT_EQ(SpriteCollision(5, 9), 0); }, 302},
        {"hit on a missing sprite", [] { EXPECT_EQ(SpriteHit(9, 5), 0); }, 302},
        {"exists out of range", [] { EXPECT_EQ(SpriteExists(0), 0); }, 301},
        {"x of a missing sprite", [] { EXPECT_EQ(GetSpriteX(9), -1); }, 302},
        {"width of a missing sprite", [] { EXPECT_EQ(GetSpriteWidth(9), -1); }, 302},
        {"mirror flag of a missing sprite", [] { EXPECT_EQ(GetSpriteMirrored(9), 0); }, 302},
        {"visibility of a missing sprite", [] { EXPECT_EQ(SpriteVisible(9), -1); }, 302},
        {"frame of a missing sprite", [] { EXPECT_EQ(GetSpriteFrame(9), -1); }, 302},
        {"paste a missing sprite", [] { PasteSprite(9, 0, 0); }, 302},
    };
    const SpriteRecord before = *Record(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordRuntimeError(0);
        c.run();
        EXPECT_EQ(LastRuntimeError(), c.code);
        const SpriteRecord* now = Record(5);
        ASSERT_NE(now, nullptr);
        EXPECT_TRUE(*now == before);
        EXPECT_EQ(SpriteExists(7), 0);
        EXPECT_EQ(SpriteExists(9), 0);
        EXPECT_EQ(SpriteExists(10), 0);
    }
    // The limits themselves are accepted, and a missing target of SpriteHit is no error.
    RecordRuntimeError(0);
    ScaleSprite(5, 250000);
    StretchSprite(5, 0, 250000);
    SetSpriteAlpha(5, 255);
    SetSpriteDiffuse(5, 255, 0, 255);
    SizeSprite(5, 0, 0);
    EXPECT_EQ(SpriteHit(5, 9), 0);
    EXPECT_EQ(LastRuntimeError(), 0);
}

TEST_F(SpriteCommands, SheetThatCannotBeLoadedIsNotMade) {
    SetSheetPicture(0, 0, 1, 1, {});  // every load fails
    LoadSpriteSheet(3, "missing.png", 2, 2, 4);
    EXPECT_EQ(LastRuntimeError(), 300);
    EXPECT_EQ(SpriteExists(3), 0);
}

TEST_F(SpriteCommands, BackdropModeRules) {
    MakeSolidImage(1, 4, 4, 0xFFFFFFFFu);
    SpriteModule& m = Module();
    EXPECT_EQ(m.backdropMode, 0);
    PlaceSprite(1, 0, 0, 1);
    EXPECT_EQ(m.backdropMode, 2);  // the first sprite made
    SetSprite(1, 1, 1);
    EXPECT_EQ(m.backdropMode, 1);
    PlaceSprite(2, 0, 0, 1);
    EXPECT_EQ(m.backdropMode, 1);
    DeleteSprite(1);
    EXPECT_EQ(m.backdropMode, 1);
    DeleteSprite(2);
    EXPECT_EQ(m.backdropMode, 0);  // the last sprite deleted
    PlaceSprite(3, 0, 0, 1);
    EXPECT_EQ(m.backdropMode, 0);  // later sprites keep it
}

// A position the program moved to NaN or past the integers reads back as the runtime's
// conversions give it (NaN 0, saturated), not as whatever a bare float-to-int cast makes.
TEST_F(SpriteCommands, PositionsPastTheIntegersReadBackSaturated) {
    MakeSolidImage(1, 4, 4, 0xFFFFFFFFu);
    PlaceSprite(1, 0, 0, 1);
    struct Case {
        float distance;
        int read;
    } const cases[] = {
        {std::nanf(""), 0},
        {1e20f, INT32_MAX},
        {-1e20f, INT32_MIN},
        {-3.75f, -3},
    };
    for (const Case& c : cases) {
        PlaceSprite(1, 0, 0, 1);
        RotateSprite(1, 90);
        MoveSprite(1, c.distance);
        EXPECT_EQ(GetSpriteX(1), c.read) << c.distance;
        RotateSprite(1, 180);
        PlaceSprite(1, 0, 0, 1);
        MoveSprite(1, c.distance);
        EXPECT_EQ(GetSpriteY(1), c.read) << c.distance;
    }
}

TEST_F(SpriteCommands, BackdropModeChosenBeforeTheFirstSprite) {
    MakeSolidImage(1, 4, 4, 0xFFFFFFFFu);
    SetSprite(9, 1, 1);
    PlaceSprite(1, 0, 0, 1);
    EXPECT_EQ(Module().backdropMode, 1);
}

TEST_F(SpriteCommands, PlacingAndShape) {
    MakeSolidImage(1, 10, 20, 0xFFFFFFFFu);
    MakeSolidImage(2, 30, 40, 0xFFFFFFFFu);
    PlaceSprite(1, 5, 6, 1);
    EXPECT_EQ(GetSpriteX(1), 5);
    EXPECT_EQ(GetSpriteY(1), 6);
    EXPECT_EQ(GetSpriteWidth(1), 10);
    PlaceSprite(1, 5, 6, 2);  // another image: its size
    EXPECT_EQ(GetSpriteWidth(1), 30);
    EXPECT_EQ(GetSpriteHeight(1), 40);
    StretchSprite(1, 50, 150);
    EXPECT_EQ(GetSpriteWidth(1), 15);
    EXPECT_EQ(GetSpriteHeight(1), 60);
    EXPECT_EQ(GetSpriteScaleX(1), 50);
    EXPECT_EQ(GetSpriteScaleY(1), 150);
    SizeSprite(1, 7, 9);
    EXPECT_EQ(GetSpriteWidth(1), 7);
    EXPECT_EQ(GetSpriteHeight(1), 9);
    SetSpriteImage(1, 1);  // keeps the size
    EXPECT_EQ(GetSpriteWidth(1), 7);
    EXPECT_EQ(GetSpriteImage(1), 1);
    ScaleSprite(1, 100);  // the image's size again
    EXPECT_EQ(GetSpriteWidth(1), 10);
    EXPECT_EQ(GetSpriteHeight(1), 20);
    // Angle 90 moves right, angle 0 up the screen.
    RotateSprite(1, 90);
    MoveSprite(1, 10);
    EXPECT_EQ(GetSpriteX(1), 15);
    EXPECT_EQ(GetSpriteY(1), 6);
    EXPECT_NEAR(Record(1)->y, 6.0f, 1e-5);
    RotateSprite(1, 0);
    MoveSprite(1, 4);
    EXPECT_EQ(GetSpriteY(1), 2);
    EXPECT_FLOAT_EQ(GetSpriteAngle(1), 0);
    // A clone copies the whole record and goes to the end of the list.
    OffsetSprite(1, 3, 4);
    CloneSprite(1, 8);
    EXPECT_EQ(GetSpriteOffsetX(8), 3);
    EXPECT_EQ(GetSpriteOffsetY(8), 4);
    EXPECT_EQ(GetSpriteX(8), 15);
    EXPECT_EQ(Module().store.Head()->next->number, 8);
    HideAllSprites();
    EXPECT_EQ(SpriteVisible(1) + SpriteVisible(8), 0);
    ShowAllSprites();
    EXPECT_EQ(SpriteVisible(1) + SpriteVisible(8), 2);
}

// Numbers are found wherever they lie in the index: at both ends of the range and on both sides
// of the boundaries of its pages, beside numbers that were never made. Deleting every sprite of a
// page and making one there again, replacing a sprite and clearing the store keep the list and
// the count right.
TEST_F(SpriteCommands, NumbersAcrossTheIndex) {
    MakeSolidImage(1, 4, 4, 0xFFFFFFFFu);
    const int made[] = {22000000, 1, 1023, 1024, 1025, 2047, 2048, 500000};
    for (int n : made) PlaceSprite(n, n % 100, 0, 1);
    auto listed = [] {
        std::vector<int> numbers;
        for (CSpriteDrawList::Node* n = Module().store.Head(); n; n = n->next) numbers.push_back(n->number);
        return numbers;
    };
    EXPECT_EQ(listed(), std::vector<int>(std::begin(made), std::end(made)));
    EXPECT_EQ(Module().store.Count(), 8);
    for (int n : made) EXPECT_EQ(SpriteExists(n), 1) << n;
    for (int n : {2, 1022, 1026, 2049, 499999, 21999999}) EXPECT_EQ(SpriteExists(n), 0) << n;
    for (int n : {0, -1, -1024, 22000001}) EXPECT_EQ(Record(n), nullptr) << n;
    EXPECT_EQ(GetSpriteX(1025), 25);

    // 1024 .. 2047 share a page: after all three go, a number there is made afresh.
    for (int n : {1024, 1025, 2047}) DeleteSprite(n);
    EXPECT_EQ(SpriteExists(1025), 0);
    PlaceSprite(1500, 7, 0, 1);
    EXPECT_EQ(GetSpriteX(1500), 7);
    EXPECT_EQ(listed(), (std::vector<int>{22000000, 1, 1023, 2048, 500000, 1500}));
    // Adding a used number replaces its sprite, which goes to the end of the list.
    SpriteRecord copy = *Record(1);
    copy.x = 99;
    Module().store.AddSpriteRecord(copy, 1);
    EXPECT_EQ(GetSpriteX(1), 99);
    CloneSprite(1023, 2);
    DeleteSprite(1023);
    EXPECT_EQ(listed(), (std::vector<int>{22000000, 2048, 500000, 1500, 1, 2}));
    EXPECT_EQ(Module().store.Count(), 6);

    Module().store.ClearSprites();
    EXPECT_EQ(Module().store.Count(), 0);
    EXPECT_EQ(Module().store.Head(), nullptr);
    EXPECT_EQ(SpriteExists(22000000), 0);
    PlaceSprite(1024, 3, 0, 1);
    EXPECT_EQ(listed(), std::vector<int>{1024});
}

TEST_F(SpriteCommands, PlainSpriteFramesAreImages) {
    MakeSolidImage(1, 4, 4, 0xFFFFFFFFu);
    MakeSolidImage(4, 8, 8, 0xFFFFFFFFu);
    PlaceSprite(1, 0, 0, 1);
    SetSpriteFrame(1, 5);  // frame 5 shows image 4
    EXPECT_EQ(GetSpriteFrame(1), 4);
    EXPECT_EQ(GetSpriteImage(1), 4);
    EXPECT_EQ(GetSpriteWidth(1), 8);  // GetSpriteWidth takes the image's size again
    RecordRuntimeError(0);
    SetSpriteFrame(1, 8);  // image 7 does not exist: nothing changes, and 501
    EXPECT_EQ(LastRuntimeError(), 501);
    EXPECT_EQ(GetSpriteFrame(1), 4);
}

TEST_F(SpriteCommands, PlaySpriteStepsThroughTheCellsOnTheClock) {
    korvo::test::FakeClock clock(10000);
    SetSheetPicture(6, 4, 3, 2, {0xFF000001u});
    LoadSpriteSheet(1, "sheet.png", 3, 2, 1);
    SetSpriteFrame(1, 3);
    // The first call only starts the animation.
    PlaySprite(1, 2, 4, 400);
    EXPECT_EQ(GetSpriteFrame(1), 3);
    // Then a step whenever more than the delay has passed since the last one, cells 2, 3, 4, 2, ...
    std::vector<int> shown;
    const uint32_t advances[] = {0, 100, 300, 1, 400, 401, 401, 401, 401};
    for (uint32_t a : advances) {
        clock.Advance(a);
        PlaySprite(1, 2, 4, 400);
        shown.push_back(GetSpriteFrame(1));
    }
    EXPECT_EQ(shown, (std::vector<int>{2, 2, 2, 3, 3, 4, 2, 3, 4}));
    EXPECT_EQ(Record(1)->timeNow, clock.now);
    EXPECT_EQ(LastRuntimeError(), 0);
}

// A range that runs one frame past the sheet: the step onto the frame below the last cell shows
// nothing new, so the sprite keeps its cell and reports that cell.
TEST_F(SpriteCommands, PlaySpritePastTheLastCellKeepsTheShownCell) {
    korvo::test::FakeClock clock(10000);
    SetSheetPicture(6, 4, 3, 2, {0xFF000001u});
    LoadSpriteSheet(1, "sheet.png", 3, 2, 1);
    PlaySprite(1, 5, 7, 0);
    std::vector<int> shown;
    std::vector<float> leftU;
    for (int i = 0; i < 4; ++i) {
        clock.Advance(1);
        PlaySprite(1, 5, 7, 0);
        shown.push_back(GetSpriteFrame(1));
        leftU.push_back(Record(1)->vertices[0].u);
    }
    EXPECT_EQ(shown, (std::vector<int>{5, 6, 6, 5}));
    EXPECT_FLOAT_EQ(leftU[2], leftU[1]);  // still the sixth cell's coordinates
    EXPECT_EQ(GetSpriteWidth(1), 2);
    EXPECT_EQ(LastRuntimeError(), 0);
}

TEST_F(SpriteCommands, PlaySpriteOnAPlainSpriteShowsTheImagesInTurn) {
    korvo::test::FakeClock clock(5000);
    for (int i = 10; i <= 12; ++i) MakeSolidImage(i, 4, 4, 0xFFFFFFFFu);
    PlaceSprite(1, 0, 0, 10);
    std::vector<int> images;
    for (int i = 0; i < 5; ++i) {
        PlaySprite(1, 10, 12, 50);
        images.push_back(GetSpriteImage(1));
        clock.Advance(51);
    }
    EXPECT_EQ(images, (std::vector<int>{10, 10, 11, 12, 10}));
    EXPECT_EQ(LastRuntimeError(), 0);
}

// Two sprites 10 pixels wide at x 0 and x 10 meet at 9.5; a pixel further apart they do not.
TEST_F(SpriteCommands, OverlapAndTheEdgeTriggeredHit) {
    MakeSolidImage(1, 10, 10, 0xFFFFFFFFu);
    PlaceSprite(1, 0, 0, 1);
    PlaceSprite(2, 10, 0, 1);
    PlaceSprite(3, 50, 50, 1);
    EXPECT_EQ(SpriteCollision(1, 2), 1);
    EXPECT_EQ(SpriteCollision(1, 0), 2);
    EXPECT_EQ(SpriteCollision(3, 0), 0);
    PlaceSprite(2, 11, 0, 1);
    EXPECT_EQ(SpriteCollision(1, 2), 0);
    // Hidden sprites and those of negative priority still collide.
    PlaceSprite(2, 9, 9, 1);
    HideSprite(2);
    SetSpritePriority(2, -1);
    EXPECT_EQ(SpriteCollision(1, 2), 1);

    std::vector<int> hits;
    const int xs[] = {30, 10, 10, 5, 30, 30, 10, 10};
    for (int x : xs) {
        PlaceSprite(2, x, 0, 1);
        hits.push_back(SpriteHit(1, 2));
    }
    EXPECT_EQ(hits, (std::vector<int>{0, 1, 0, 0, 0, 0, 1, 0}));
    // Against any sprite the hit reports the number of the one met.
    PlaceSprite(2, 30, 0, 1);
    SpriteHit(1, 0);
    PlaceSprite(3, 9, 0, 1);
    EXPECT_EQ(SpriteHit(1, 0), 3);
    EXPECT_EQ(SpriteHit(1, 0), 0);
}

TEST_F(SpriteCommands, RefreshAndLinks) {
    MakeSolidImage(1, 4, 4, 0xFFFFFFFFu);
    PlaceSprite(1, 0, 0, 1);
    CaptureSpriteBackdrop();
    ModuleLinkTable table;
    FillLinks(table);
    EXPECT_EQ(table.sprites.DrawSprites, &DrawSprites);
    EXPECT_EQ(table.sprites.CaptureSpriteBackdrop, &CaptureSpriteBackdrop);
    EXPECT_EQ(table.sprites.RestoreSpriteBackdrop, &RestoreSpriteBackdrop);
    ASSERT_NE(table.display.RefreshD3D[DisplayLinks::RefreshSprites], nullptr);
    GetCoreData()->backdropColour = 0;
    table.display.RefreshD3D[DisplayLinks::RefreshSprites](0);
    EXPECT_EQ(SpriteExists(1), 0);
    EXPECT_EQ(Module().backBuffer, nullptr);
    table.display.RefreshD3D[DisplayLinks::RefreshSprites](1);
    EXPECT_EQ(GetCoreData()->backdropColour, 0xFF000080u);
    PlaceSprite(1, 0, 0, 1);
    EXPECT_EQ(SpriteExists(1), 1);
}

}  // namespace
}  // namespace korvo::sprite::test
