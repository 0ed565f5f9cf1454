// Sprite drawing through the real device: pixel-exact placement of point-sampled sprites, colour
// and blending, draw order by priority and list order, batches against one sprite at a time, rotation, sheet
// cells, pastes and the backdrop modes.
#include <cmath>
#include <cstring>

#include "sprite_fixture.h"

namespace korvo::sprite::test {
namespace {

using namespace gfx;

// A 4 x 3 picture of distinct opaque colours.
std::vector<uint32_t> Picture4x3() {
    std::vector<uint32_t> p;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            p.push_back(0xFF000000u | uint32_t(40 + 50 * x) << 16 | uint32_t(60 + 60 * y) << 8 | 0x11u);
    return p;
}

using SpriteDraw = SpriteTest;

// Every screen pixel of the sprite's rectangle shows the texel it should, and nothing outside
// the rectangle is touched; the picture sits in a larger texture whose padding never shows.
TEST_F(SpriteDraw, PointSampledSpritesLandOnExactPixels) {
    struct Case {
        const char* name;
        int offsetX, offsetY;
        float scale;  // percent
        bool mirror, flip;
        int left, top;  // where texel (0, 0) of the unmirrored picture's area begins
        int texel;      // screen pixels per texel
    };
    const Case cases[] = {
        {"plain", 0, 0, 100, false, false, 10, 20, 1},   {"offset", 1, 2, 100, false, false, 9, 18, 1},
        {"scaled", 0, 0, 200, false, false, 10, 20, 2},  {"scaled offset", 1, 1, 200, false, false, 8, 18, 2},
        {"mirrored", 0, 0, 100, true, false, 10, 20, 1}, {"flipped", 0, 0, 100, false, true, 10, 20, 1},
    };
    const std::vector<uint32_t> picture = Picture4x3();
    MakeImage(1, 4, 3, picture, 8, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearScreen();
        PlaceSprite(1, 10, 20, 1);
        OffsetSprite(1, c.offsetX, c.offsetY);
        ScaleSprite(1, c.scale);
        if (c.mirror != bool(GetSpriteMirrored(1))) MirrorSprite(1);
        if (c.flip != bool(GetSpriteFlipped(1))) FlipSprite(1);
        DrawFrame();
        std::vector<uint32_t> screen = ReadScreen();
        int w = 4 * c.texel, h = 3 * c.texel;
        for (int y = c.top - 2; y < c.top + h + 2; ++y)
            for (int x = c.left - 2; x < c.left + w + 2; ++x) {
                uint32_t want = Background;
                if (x >= c.left && x < c.left + w && y >= c.top && y < c.top + h) {
                    int tx = (x - c.left) / c.texel, ty = (y - c.top) / c.texel;
                    if (c.mirror) tx = 3 - tx;
                    if (c.flip) ty = 2 - ty;
                    want = picture[size_t(ty) * 4 + tx];
                }
                ASSERT_EQ(screen[size_t(y) * ScreenW + x], want) << "pixel " << x << "," << y;
            }
        EXPECT_EQ(LastRuntimeError(), 0);
    }
}

// Colour, alpha and the transparency flag: alpha blending follows each sprite's flag.
TEST_F(SpriteDraw, ColourAlphaAndTransparency) {
    // Left half opaque white, right half white with alpha 0.
    std::vector<uint32_t> p = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu};
    MakeImage(1, 4, 1, p);
    PlaceSprite(1, 0, 0, 1);
    SizeSprite(1, 4, 4);
    SetSpriteDiffuse(1, 255, 0, 0);
    PlaceSprite(2, 10, 0, 1);
    SizeSprite(2, 4, 4);
    SetSprite(2, 2, 0);  // opaque: the transparent texels are drawn as they are
    PlaceSprite(3, 20, 0, 1);
    SizeSprite(3, 4, 4);
    SetSpriteAlpha(3, 0);
    DrawFrame();
    EXPECT_EQ(Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(3, 0), Background);  // alpha 0 texels let the background through
    EXPECT_EQ(Pixel(10, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(13, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(20, 0), Background);  // sprite alpha 0
    EXPECT_EQ(GetSpriteRed(1), 255);
    EXPECT_EQ(GetSpriteGreen(1), 0);
    EXPECT_EQ(GetSpriteAlpha(3), 0);
}

// Staircase of overlapping opaque sprites: sprite k of `layout` covers columns 8k .. 8k + 8n - 1,
// so each column band is covered by a known set and shows the one drawn last.
class SpriteDrawOrder : public SpriteTest {
  public:
    std::vector<int> layout;
    std::map<int, uint32_t> colours;

    void Build(const std::vector<int>& sprites) {
        layout = sprites;
        int n = int(sprites.size());
        for (size_t k = 0; k < sprites.size(); ++k) {
            uint32_t colour = 0xFF000000u | uint32_t(0x30 + 0x40 * k) << 16 | uint32_t(0xE0 - 0x30 * k);
            colours[sprites[k]] = colour;
            MakeSolidImage(sprites[k], 8 * n, 8, colour);
        }
    }
    void Place(int sprite) {
        for (size_t k = 0; k < layout.size(); ++k)
            if (layout[k] == sprite) PlaceSprite(sprite, int(8 * k), 0, sprite);
    }
    void ExpectOrder(const std::vector<int>& drawn) {
        ClearScreen();
        DrawFrame();
        std::vector<uint32_t> screen = ReadScreen();
        int n = int(layout.size());
        for (int band = 0; band < 2 * n - 1; ++band) {
            int top = -1, topRank = -1;
            for (int k = std::max(0, band - n + 1); k <= std::min(band, n - 1); ++k)
                for (int rank = 0; rank < int(drawn.size()); ++rank)
                    if (drawn[rank] == layout[k] && rank > topRank) topRank = rank, top = layout[k];
            uint32_t want = top < 0 ? Background : colours[top];
            EXPECT_EQ(screen[size_t(4) * ScreenW + 8 * band + 4], want) << "band " << band;
        }
    }
};

TEST_F(SpriteDrawOrder, ByPriorityThenListOrder) {
    Build({7, 3, 5});
    for (int s : {7, 3, 5}) {
        Place(s);
        SetSpritePriority(s, 1);
    }
    ExpectOrder({7, 3, 5});
    SetSpritePriority(3, 0);
    ExpectOrder({3, 7, 5});
    // A sprite made again on a deleted number goes to the end of the list.
    DeleteSprite(7);
    Place(7);
    SetSpritePriority(7, 1);
    ExpectOrder({3, 5, 7});
    // Negative priorities are never drawn.
    SetSpritePriority(5, -1);
    ExpectOrder({3, 7});
    EXPECT_EQ(LastRuntimeError(), 0);
}

TEST_F(SpriteDrawOrder, HugePriorityNumbersAreOrderedLikeSmallOnes) {
    Build({1, 2});
    Place(1);
    Place(2);
    SetSpritePriority(1, 2000000000);
    ExpectOrder({2, 1});
}

TEST_F(SpriteDraw, FirstFrameDrawsAll150Sprites) {
    MakeSolidImage(1, 1, 1, 0xFFFFFFFFu);
    for (int i = 0; i < 150; ++i) PlaceSprite(i + 1, (i % 12) * 10, (i / 12) * 10, 1);
    DrawFrame();
    std::vector<uint32_t> screen = ReadScreen();
    int lit = 0;
    for (uint32_t p : screen) lit += p == 0xFFFFFFFFu;
    EXPECT_EQ(lit, 150);
    EXPECT_GE(Module().store.DrawCapacity(), 150u);
}

// Many overlapping sprites over two pictures of varying alpha, some hidden, some drawn without
// blending: the batch (runs of one picture and one blending state; sprites of the plain colour
// take the texture alone) draws exactly the picture that drawing them one at a time draws, and
// so does the batch with a tinted sprite among them (every sprite modulated by its colour).
TEST_F(SpriteDraw, BatchedRunsDrawThePictureOfOneSpriteAtATime) {
    auto picture = [](uint32_t seed) {
        std::vector<uint32_t> p;
        for (uint32_t k = 0; k < 64; ++k) {
            const uint32_t h = (k + 1) * 2654435761u ^ seed * 40503u;
            p.push_back(h & 0xFFFFFFFFu);
        }
        return p;
    };
    MakeImage(1, 8, 8, picture(1));
    MakeImage(2, 8, 8, picture(2), 16, 8);
    constexpr int Count = 2500;
    for (int i = 1; i <= Count; ++i) {
        const uint32_t h = uint32_t(i) * 2654435761u;
        PlaceSprite(i, int((h >> 8) % 121), int((h >> 20) % 121), (i / 700) % 2 + 1);
        if (i % 97 == 0) HideSprite(i);
        if (i % 401 == 5) SetSprite(i, 0, 0);
    }
    auto draw = [&](bool oneAtATime) {
        ClearScreen();
        if (!oneAtATime) {
            DrawFrame();
        } else {
            for (int i = 1; i <= Count + 1; ++i)
                if (SpriteRecord* r = Record(i); r && r->visible) DrawSingleSprite(*r);
        }
        return ReadScreen();
    };
    const std::vector<uint32_t> batch = draw(false);
    int covered = 0;
    for (uint32_t p : batch) covered += p != Background;
    EXPECT_GT(covered, ScreenW * ScreenH / 2);
    EXPECT_EQ(batch, draw(true));
    // A tinted sprite off the screen: the whole batch is modulated by the colours, and looks the
    // same; with a tinted sprite in view it still draws as one sprite at a time.
    PlaceSprite(Count + 1, 300, 300, 1);
    SetSpriteDiffuse(Count + 1, 254, 255, 255);
    EXPECT_EQ(batch, draw(false));
    SetSpriteDiffuse(10, 200, 100, 50);
    SetSpriteAlpha(11, 128);
    const std::vector<uint32_t> tinted = draw(false);
    EXPECT_NE(tinted, batch);
    EXPECT_EQ(tinted, draw(true));
    EXPECT_EQ(LastRuntimeError(), 0);
}

TEST_F(SpriteDraw, RightAngleCornersComeFromTheTables) {
    MakeSolidImage(1, 10, 20, 0xFFFFFFFFu);
    PlaceSprite(1, 100, 100, 1);
    RotateSprite(1, 90);
    const SpriteVertex* v = Record(1)->vertices;
    const float want[4][2] = {{100.5f, 99.5f}, {100.5f, 109.5f}, {80.5f, 99.5f}, {80.5f, 109.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, want[i][0], 1e-4) << i;
        EXPECT_NEAR(v[i].y, want[i][1], 1e-4) << i;
    }
    // The table entry is the cosine of the angle rounded to a float: not exactly 0.
    EXPECT_EQ(Module().cosTable[90], std::cos(float(90 * 3.1415927 / 180.0)));
    // Angles that are not whole degrees below 360 use sin and cos directly.
    for (float angle : {45.5f, 360.0f, -90.0f}) {
        RotateSprite(1, angle);
        float r = angle * 0.017453292f, s = std::sin(r), c = std::cos(r);
        EXPECT_FLOAT_EQ(v[1].x, 9.5f * c + 0.5f * s + 100.0f) << angle;
        EXPECT_FLOAT_EQ(v[1].y, 9.5f * s - 0.5f * c + 100.0f) << angle;
    }
}

// A rotated sprite turns clockwise on screen about its hotspot.
TEST_F(SpriteDraw, RotatedSpriteTurnsClockwise) {
    // 2 x 3 picture: top row red, the rest green.
    std::vector<uint32_t> p = {0xFFFF0000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    MakeImage(1, 2, 3, p);
    PlaceSprite(1, 50, 50, 1);
    RotateSprite(1, 90);
    DrawFrame();
    // Corners at x 47.5 .. 50.5 and y 49.5 .. 51.5: the picture covers pixels x 48 .. 50 and
    // y 50 .. 51, its top row now the rightmost column.
    for (int y = 50; y < 52; ++y) {
        EXPECT_EQ(Pixel(50, y), 0xFFFF0000u) << y;
        EXPECT_EQ(Pixel(49, y), 0xFF00FF00u) << y;
        EXPECT_EQ(Pixel(48, y), 0xFF00FF00u) << y;
        EXPECT_EQ(Pixel(51, y), Background) << y;
        EXPECT_EQ(Pixel(47, y), Background) << y;
    }
    EXPECT_EQ(Pixel(49, 49), Background);
    EXPECT_EQ(Pixel(49, 52), Background);
}

TEST_F(SpriteDraw, SheetCellsAndTheirCoordinates) {
    SetSheetPicture(256, 128, 4, 2,
                    {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u, 0xFF000005u, 0xFF000006u,
                     0xFF000007u, 0xFF000008u});
    LoadSpriteSheet(1, "sheet.png", 4, 2, 9);
    ASSERT_EQ(SpriteExists(1), 1);
    EXPECT_EQ(GetSpriteWidth(1), 64);
    EXPECT_EQ(GetSpriteHeight(1), 64);
    EXPECT_EQ(GetSpriteImage(1), 9);
    EXPECT_EQ(GetSpriteFrame(1), 1);
    SetSpriteFrame(1, 6);
    EXPECT_EQ(GetSpriteFrame(1), 6);
    const SpriteVertex* v = Record(1)->vertices;
    EXPECT_FLOAT_EQ(v[0].u, 0.25f);
    EXPECT_FLOAT_EQ(v[1].u, 0.5f);
    EXPECT_FLOAT_EQ(v[0].v, 0.5f);
    EXPECT_FLOAT_EQ(v[2].v, 1.0f);
    // Mirror and flip both swap left and right only.
    FlipSprite(1);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[1].u, 0.25f);
    EXPECT_FLOAT_EQ(v[0].v, 0.5f);
    EXPECT_FLOAT_EQ(v[2].v, 1.0f);
    FlipSprite(1);
    PlaceSprite(1, 10, 10, 9);
    DrawFrame();
    EXPECT_EQ(Pixel(10, 10), 0xFF000006u);
    EXPECT_EQ(Pixel(73, 73), 0xFF000006u);
    EXPECT_EQ(Pixel(74, 74), Background);
    // A frame past the last cell changes nothing (frame 9 would show the strip below the sheet)
    // and records 501.
    RecordRuntimeError(0);
    SetSpriteFrame(1, 9);
    EXPECT_EQ(LastRuntimeError(), 501);
    EXPECT_EQ(GetSpriteFrame(1), 6);
    EXPECT_FLOAT_EQ(v[0].u, 0.25f);
}

// An exact-size sheet in a larger texture: cells come from the picture's part of the texture.
TEST_F(SpriteDraw, SheetInsideALargerTexture) {
    SetSheetPicture(6, 4, 3, 2,
                    {0xFF0000AAu, 0xFF0000BBu, 0xFF0000CCu, 0xFF0000DDu, 0xFF0000EEu, 0xFF0000FFu}, 8, 8);
    LoadSpriteSheet(1, "sheet.png", 3, 2, 9);
    PlaceSprite(1, 0, 0, 9);
    for (int frame = 1; frame <= 6; ++frame) {
        SetSpriteFrame(1, frame);
        ClearScreen();
        DrawFrame();
        std::vector<uint32_t> s = ReadScreen();
        EXPECT_EQ(s[0], 0xFF0000AAu + 0x11u * uint32_t(frame - 1)) << frame;
        EXPECT_EQ(s[1], s[0]);
        EXPECT_EQ(s[ScreenW + 1], s[0]);
        EXPECT_EQ(s[2], Background);
        EXPECT_EQ(s[2 * ScreenW], Background);
    }
    // Scaling keeps the cell's size.
    ScaleSprite(1, 300);
    EXPECT_EQ(GetSpriteWidth(1), 6);
    EXPECT_EQ(GetSpriteHeight(1), 6);
}

TEST_F(SpriteDraw, PasteSpriteDrawsAtOnceWithoutMoving) {
    MakeSolidImage(1, 2, 2, 0xFF00FF00u);
    PlaceSprite(1, 5, 5, 1);
    HideSprite(1);
    const SpriteRecord before = *Record(1);
    PasteSprite(1, 30, 40);
    EXPECT_EQ(Pixel(30, 40), 0xFF00FF00u);
    EXPECT_EQ(Pixel(31, 41), 0xFF00FF00u);
    EXPECT_EQ(Pixel(5, 5), Background);
    EXPECT_EQ(SpriteVisible(1), 0);
    EXPECT_TRUE(before == *Record(1));
    EXPECT_EQ(GetSpriteX(1), 5);
}

TEST_F(SpriteDraw, PastedImagesAndTextures) {
    std::vector<uint32_t> p = {0xFFFF0000u, 0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu};  // red over blue
    MakeImage(1, 2, 2, p);
    PasteImageAsSprite(1, 4, 4, 1.0f, 1.0f, 1);
    EXPECT_EQ(Pixel(4, 4), 0xFFFF0000u);
    EXPECT_EQ(Pixel(4, 5), 0xFF0000FFu);
    Texture* t = FakeImages()[1].texture;
    // Upside down over the whole height.
    PasteTextureAsSprite(t, 1.0f, -1.0f, 10, 10, 12, 12);
    EXPECT_EQ(Pixel(10, 10), 0xFF0000FFu);
    EXPECT_EQ(Pixel(10, 11), 0xFFFF0000u);
    // v max 0.5: the top half stretched over the rectangle.
    PasteTextureAsSprite(t, 1.0f, 0.5f, 20, 20, 22, 22);
    EXPECT_EQ(Pixel(20, 20), 0xFFFF0000u);
    EXPECT_EQ(Pixel(21, 21), 0xFFFF0000u);
    // Without a texture the rectangle is drawn untextured in white, never with the picture that
    // the previous draw left bound.
    PasteTextureAsSprite(nullptr, 1.0f, 1.0f, 30, 30, 32, 32);
    EXPECT_EQ(Pixel(30, 30), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(31, 31), 0xFFFFFFFFu);
}

// A sprite made without an image draws untextured in its colour, even while an engine image
// holds the number -1.
TEST_F(SpriteDraw, SpriteWithoutImageIsUntextured) {
    MakeSolidImage(-1, 4, 4, 0xFF00FF00u);
    MakeSolidImage(1, 4, 4, 0xFF0000FFu);
    PlaceSprite(1, 0, 0, 1);  // leaves image 1 bound before sprite 2 draws
    SetSprite(2, 2, 1);       // made at (0, 0) without an image
    EXPECT_EQ(GetSpriteImage(2), -1);
    SizeSprite(2, 4, 4);
    OffsetSprite(2, -20, 0);
    SetSpriteDiffuse(2, 255, 255, 0);
    DrawFrame();
    EXPECT_EQ(Pixel(20, 0), 0xFFFFFF00u);
    EXPECT_EQ(Pixel(23, 3), 0xFFFFFF00u);
    EXPECT_EQ(GetSpriteWidth(2), 4);
    // Such a sprite takes no part in collisions.
    EXPECT_EQ(SpriteCollision(2, 0), 0);
}

// Backdrop mode 2 clears to the backdrop colour while any sprite exists (hidden or not); mode 1
// puts back the picture saved before the sprites were drawn; mode 0 leaves the buffer alone.
TEST_F(SpriteDraw, BackdropModes) {
    MakeSolidImage(1, 4, 4, 0xFFFFFFFFu);
    PlaceSprite(1, 0, 0, 1);
    HideSprite(1);
    RestoreSpriteBackdrop();
    EXPECT_EQ(Pixel(64, 64), 0xFF000080u);

    SetSprite(1, 1, 1);
    ShowSprite(1);
    ClearScreen(0xFF405060u);
    DrawFrame();
    EXPECT_EQ(Pixel(0, 0), 0xFFFFFFFFu);
    RestoreSpriteBackdrop();
    EXPECT_EQ(Pixel(0, 0), 0xFF405060u);
    EXPECT_EQ(Pixel(64, 64), 0xFF405060u);

    SetSprite(1, 0, 1);
    DrawFrame();
    RestoreSpriteBackdrop();
    EXPECT_EQ(Pixel(0, 0), 0xFFFFFFFFu);

    SetSprite(1, 2, 1);
    DeleteSprite(1);
    ClearScreen(0xFF405060u);
    RestoreSpriteBackdrop();
    EXPECT_EQ(Pixel(64, 64), 0xFF405060u);
}

// After a present the window shows the sprites at the same pixels as the back buffer.
TEST_F(SpriteDraw, PresentedFrameShowsTheSprites) {
    MakeImage(1, 4, 3, Picture4x3());
    PlaceSprite(1, 7, 9, 1);
    DrawFrame();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
    Surface* front = nullptr;
    ASSERT_EQ(
        device->CreateOffscreenPlainSurface(ScreenW, ScreenH, FmtA8R8G8B8, PoolSystemMem, &front, nullptr),
        Ok);
    ASSERT_EQ(device->GetFrontBufferData(0, front), Ok);
    LockedRect l{};
    ASSERT_EQ(front->LockRect(&l, nullptr, LockReadOnly), Ok);
    auto at = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.bits) +
                                                 size_t(y) * l.pitch)[x] |
               0xFF000000u;
    };
    const std::vector<uint32_t> p = Picture4x3();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(7 + x, 9 + y), p[size_t(y) * 4 + x]) << x << "," << y;
    EXPECT_EQ(at(6, 9), Background);
    EXPECT_EQ(at(11, 9), Background);
    front->UnlockRect();
    front->Release();
}

}  // namespace
}  // namespace korvo::sprite::test
