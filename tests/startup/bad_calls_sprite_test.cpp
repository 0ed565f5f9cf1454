// The sprite commands against the table in sprite/sprite.h.
#include "image/image.h"
#include "sprite/sprite.h"
#include "startup/bad_calls.h"

namespace korvo::sprite {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Takes sprite numbers through the same three states as a table of calls: never made, deleted and
// out of range. It then gives a real sprite bad values, and last tries cases where the outcome
// depends on whether an image or a target number exists. Image 1 backs the sprites placed here, so
// it is made before the first of them and deleted after the last.
TEST_F(BadCalls, Sprites) {
    // CloneSprite takes the source first and the new number second, the other way round from
    // CloneSound, so n is again the source that is not there. LoadSpriteSheet is the odd one out:
    // its n is a number to fill, not a sprite to use.
    const BadCall uses[] = {
        KORVO_BAD_CALL(DeleteSprite, n),
        KORVO_BAD_CALL(CloneSprite, n, 1),
        KORVO_BAD_CALL(MoveSprite, n, 1.0f),
        KORVO_BAD_CALL(RotateSprite, n, 1.0f),
        KORVO_BAD_CALL(OffsetSprite, n, 1, 1),
        KORVO_BAD_CALL(SizeSprite, n, 1, 1),
        KORVO_BAD_CALL(ScaleSprite, n, 1.0f),
        KORVO_BAD_CALL(ScaleSpriteInteger, n, 1),
        KORVO_BAD_CALL(StretchSprite, n, 1, 1),
        KORVO_BAD_CALL(MirrorSprite, n),
        KORVO_BAD_CALL(FlipSprite, n),
        KORVO_BAD_CALL(HideSprite, n),
        KORVO_BAD_CALL(ShowSprite, n),
        KORVO_BAD_CALL(SetSpriteImage, n, 1),
        KORVO_BAD_CALL(SetSpriteAlpha, n, 1),
        KORVO_BAD_CALL(SetSpriteDiffuse, n, 1, 1, 1),
        KORVO_BAD_CALL(SetSpritePriority, n, 1),
        KORVO_BAD_CALL(SetSpriteVertexUV, n, 1, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetSpriteTextureCoord, n, 1, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetSpriteFrame, n, 1),
        KORVO_BAD_CALL(PlaySprite, n, 1, 1, 1),
        KORVO_BAD_CALL(GetSpriteX, n),
        KORVO_BAD_CALL(GetSpriteY, n),
        KORVO_BAD_CALL(GetSpriteImage, n),
        KORVO_BAD_CALL(GetSpriteWidth, n),
        KORVO_BAD_CALL(GetSpriteHeight, n),
        KORVO_BAD_CALL(GetSpriteScaleX, n),
        KORVO_BAD_CALL(GetSpriteScaleY, n),
        KORVO_BAD_CALL(GetSpriteMirrored, n),
        KORVO_BAD_CALL(GetSpriteFlipped, n),
        KORVO_BAD_CALL(GetSpriteOffsetX, n),
        KORVO_BAD_CALL(GetSpriteOffsetY, n),
        KORVO_BAD_CALL(GetSpriteAlpha, n),
        KORVO_BAD_CALL(GetSpriteRed, n),
        KORVO_BAD_CALL(GetSpriteGreen, n),
        KORVO_BAD_CALL(GetSpriteBlue, n),
        KORVO_BAD_CALL(GetSpriteFrame, n),
        KORVO_BAD_CALL(SpriteVisible, n),
        KORVO_BAD_CALL(GetSpriteAngle, n),
        KORVO_BAD_CALL(SpriteCollision, n, 1),
        KORVO_BAD_CALL(SpriteHit, n, 1),
        KORVO_BAD_CALL(PasteSprite, n, 1, 1),
        KORVO_BAD_CALL(SpriteExists, n),
        KORVO_BAD_CALL(LoadSpriteSheet, n, "none.png", 2, 2, 9),
    };
    // These queries answer -1 as well as recording the error, so a caller can tell failure from a
    // real 0. GetSpriteMirrored, GetSpriteFlipped, SpriteCollision and SpriteHit are not among
    // them and keep the plain error. A new query that answers -1 must be added here.
    const char* const queries[] = {
        "GetSpriteX",       "GetSpriteY",      "GetSpriteImage",  "GetSpriteWidth",
        "GetSpriteHeight",  "GetSpriteScaleX", "GetSpriteScaleY", "GetSpriteOffsetX",
        "GetSpriteOffsetY", "GetSpriteAlpha",  "GetSpriteRed",    "GetSpriteGreen",
        "GetSpriteBlue",    "GetSpriteFrame",  "SpriteVisible",   "GetSpriteAngle"};
    test::Exceptions missing, outside;
    // The same -1 goes with a different error in each table: GetSpriteX(5) gives 302 for a sprite
    // not there, and GetSpriteX(0) gives 301 for a number out of range.
    for (const char* q : queries) missing[q] = {302, -1}, outside[q] = {301, -1};
    // SpriteExists answers 0 for a sprite not there; a sheet of a picture not there makes none.
    missing["SpriteExists"] = {};
    // Set only in missing. With a number out of range LoadSpriteSheet never gets as far as the
    // picture, so it takes the 301 default there, and so does SpriteExists.
    missing["LoadSpriteSheet"] = {300};
    const auto none = [](int n) { return [n] { return SpriteExists(n) == 0; }; };
    test::ExpectGives("missing", uses, 5, {302}, missing, none(5));
    // PlaceSprite needs an image that exists: the later try with image 77 gives 501 and makes no
    // sprite.
    image::MakeImage(1, 4, 4);
    PlaceSprite(6, 0, 0, 1);
    DeleteSprite(6);
    // Sprite 6 was really placed and then deleted, so this shows that no state of the old sprite
    // answers for its number.
    test::ExpectGives("freed", uses, 6, {302}, missing, none(6));
    for (int n : {0, -1, 22000001}) test::ExpectGives("out of range", uses, n, {301}, outside, none(n));

    // Values out of range, and images and frames that show nothing.
    PlaceSprite(7, 0, 0, 1);
    const BadCall values[] = {
        KORVO_BAD_CALL(SetSprite, n, 3, 1),          KORVO_BAD_CALL(ScaleSprite, n, 250001.0f),
        KORVO_BAD_CALL(SetSpriteAlpha, n, 256),      KORVO_BAD_CALL(SetSpriteVertexUV, n, 4, 0.0f, 0.0f),
        KORVO_BAD_CALL(SetSpriteImage, n, 22000001), KORVO_BAD_CALL(PlaySprite, n, 0, 2, 10),
        KORVO_BAD_CALL(SetSpriteFrame, n, 77),       KORVO_BAD_CALL(PlaceSprite, 8, 0, 0, 77),
    };
    // The 501 default covers the four calls that are refused over an image: SetSpriteImage with
    // 22000001, PlaySprite, SetSpriteFrame with 77 and PlaceSprite with 77. The other four have
    // errors of their own, such as 314 for alpha 256, one more than a byte holds.
    test::ExpectGives("values", values, 7, {501},
                      {{"SetSprite", {303}},
                       {"ScaleSprite", {311}},
                       {"SetSpriteAlpha", {314}},
                       {"SetSpriteVertexUV", {317}}});
    EXPECT_EQ(SpriteExists(8), 0);
    // Kept in a table of its own because exceptions go by command name, and SetSpriteImage already
    // expects 501 above. An image number out of range is refused, but a number in range with no
    // image, such as 77, is accepted and stored.
    const BadCall taken[] = {KORVO_BAD_CALL(SetSpriteImage, n, 77)};
    test::ExpectGives("missing image", taken, 7, {});
    EXPECT_EQ(GetSpriteImage(7), 77);  // the missing image's number, shown once it is made
    // A clone into a number in use; the pastes of a missing image or texture check nothing.
    PlaceSprite(8, 0, 0, 1);
    // Here each call carries its own result instead of sharing a default. Sprite 8 was placed just
    // before so that the clone of 7 meets a number in use. The pastes ignore n and name image 77
    // or a null texture themselves.
    const test::Expected others[] = {
        {KORVO_BAD_CALL(CloneSprite, n, 8), {321}},
        {KORVO_BAD_CALL(PasteImageAsSprite, 77, 0, 0, 1.0f, 1.0f, 1), {}},
        {KORVO_BAD_CALL(PasteImageAsSpriteOpaque, 77, 0, 0, 1.0f, 1.0f), {}},
        {KORVO_BAD_CALL(PasteTextureAsSprite, nullptr, 1.0f, 1.0f, 0, 0, 4, 4), {}},
    };
    test::ExpectEach("others", others, 7);
    DeleteSprite(8);
    DeleteSprite(7);
    image::DeleteImage(1);
}

}  // namespace
}  // namespace korvo::sprite
