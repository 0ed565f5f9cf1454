// The intro screen, the operation menu, the score screen and the scrolling background behind every
// screen. Each screen drives the ship from its own ShipController.
#include <cstdio>
#include <cstdlib>

#include "assets.h"
#include "game.h"
#include "image/image.h"
#include "sound/sound.h"
#include "sprite/sprite.h"
#include "sprite_text.h"

namespace korvo::game {
namespace {

// Draws the intro, the operation menu and the score screen, and scrolls the background behind
// them. A setup function loads sheets and creates the ship, then an update function places the
// sprites and steers that screen's ship, whose bolt calls back into the screen's hit test. Hits
// come out as flags in GameGlobals: operationFlags from the menu, restartHit and exitHit from the
// score screen. Sprites must be placed before the ship is steered, because the hit tests read
// their current positions.
constexpr int ButtonSprites[4] = {AddButton, SubtractButton, MultiplyButton, DivideButton};
// Both button arrays follow the order of the Operation enum, so one index picks the button, its x
// position and its entry in operationFlags.
constexpr int ButtonX[4] = {125, 275, 525, 775};

// A sheet sprite placed and stepped through its six cells, 400 ms each.
void PlaceAnimated(int sprite, int x, int y) {
    // Sheet sprites here use their own number as image number, so each must be loaded with the
    // same number for both.
    sprite::PlaceSprite(sprite, x, y, sprite);
    sprite::PlaySprite(sprite, 1, 6, 400);
}

// Sprite 1 from the ship sheet (refused when it exists), placed for this screen's ship.
void CreateShip(const ShipController& ship) {
    LoadPictureSheet(ShipSprite, "Pics\\ship_anim.png", 3, 3, ShipImage);
    ship.Place();
}

// Moves and banks a screen's ship; the intro has no bolt.
void SteerShip(ShipController& ship, ShipController::HitTest hitTest, bool hasBolt) {
    ship.Steer(LeftPressed(), RightPressed());
    ship.Bank();
    // A screen without a bolt skips this call, which is why the intro can pass a null hit test.
    if (hasBolt) ship.UpdateBolt(FirePressed, hitTest);
    ship.Place();
}

// Tests the bolt's tip alone against the sprite's present rectangle, so the sprite must still
// exist and be in place when this is called.
bool BoltHits(int sprite) {
    int tipX, tipY;
    ShipController::BoltTip(&tipX, &tipY);
    return StrictlyInside(tipX, tipY, sprite::GetSpriteX(sprite), sprite::GetSpriteY(sprite),
                          sprite::GetSpriteWidth(sprite), sprite::GetSpriteHeight(sprite));
}

void DeleteExistingSprites(int first, int last) {
    for (int s = first; s <= last; ++s)
        if (sprite::SpriteExists(s)) sprite::DeleteSprite(s);
}

// The score screen under either heading.
void RunScoreScreen(const char* heading) {
    GameGlobals& g = Globals();
    ClearSpriteText();
    // The figures are worked out afresh from the running totals on every call, so calling this
    // once per frame adds nothing up twice.
    ScoreFigures f = ComputeScore(g.correctTotal, g.wrongTotal);
    g.scoreTotal = f.total;
    g.scorePercent = f.percent;
    g.score = f.score;
    char line[32];
    // The 32 bytes are enough for any score: 12 characters of label, at most 11 for a 32-bit
    // number and the terminator make 24.
    std::snprintf(line, sizeof line, "YOUR SCORE: %d", g.score);
    WriteSpriteText(0, 340, 32, heading, true, false);
    WriteSpriteText(0, 400, 32, line, true, false);
    WriteSpriteText(750, 400, 32, "%", false, false);
    // Removes what is left of the task, the saucers and the round banners. Starting at 199 spares
    // the ship, the two buttons and the text just written, whose sprites are numbered from 100.
    DeleteExistingSprites(199, 810);
    GameOverSetup();
    UpdateGameOverScreen();
    // Checked after the update, because the bolt test inside it sets these flags; a hit therefore
    // takes effect in the same frame.
    if (g.restartHit) {
        DeleteExistingSprites(2, 5);
        ClearSpriteText();
        g.GameState = StateNewGame;
    }
    if (g.exitHit) {
        DeleteExistingSprites(2, 5);
        ClearSpriteText();
        // Ends the process from inside the handler: control does not return to the game loop, and
        // objects on the stack are not destroyed.
        std::exit(0);
    }
}

}  // namespace

// ---- Intro ---------------------------------------------------------------------------------

void IntroSetup() {
    CreateShip(Globals().introShip);
    LoadPicture("Pics\\intro.png", IntroPicture);
    LoadPictureSheet(TitleSprite, "Pics\\mm.png", 3, 2, TitleSprite);
    // The intro picture becomes a sprite only at the first update, so only the title takes it.
    sprite::SetSpritePriority(IntroPicture, 2);
    sprite::SetSpritePriority(TitleSprite, 2);
    LoadPicture("Pics\\bolt.png", BoltImage);
}

void UpdateIntroScreen() {
    sprite::PlaceSprite(IntroPicture, 0, 300, IntroPicture);
    PlaceAnimated(TitleSprite, 125, 50);
    SteerShip(Globals().introShip, nullptr, false);
}

// ---- Operation menu ------------------------------------------------------------------------

void MenuSetup() {
    CreateShip(Globals().menuShip);
    // The loop is started in setup and not in the per-frame update, which would start it again
    // every frame.
    sound::LoopSound(SoundMenuMusic);
    static const char* const files[4] = {"Pics\\add.png", "Pics\\subtract.png", "Pics\\multiply.png",
                                         "Pics\\divide.png"};
    for (int i = 0; i < 4; ++i) {
        LoadPictureSheet(ButtonSprites[i], files[i], 3, 2, ButtonSprites[i]);
        sprite::SetSpritePriority(ButtonSprites[i], 2);
    }
    LoadPictureSheet(TitleSprite, "Pics\\mm.png", 3, 2, TitleSprite);
    sprite::SetSpritePriority(TitleSprite, 2);
    LoadPicture("Pics\\bolt.png", BoltImage);
    LoadPicture("Pics\\shipicon.png", LifeIconImage);
}

void UpdateMenuScreen() {
    // The buttons are placed before the ship is steered. A hit deletes them during steering, and
    // placing them afterwards would bring them back in the same frame.
    for (int i = 0; i < 4; ++i) PlaceAnimated(ButtonSprites[i], ButtonX[i], 200);
    PlaceAnimated(TitleSprite, 125, 50);
    SteerShip(Globals().menuShip, TestMenuHits, true);
}

void ResetMenuShip() {
    ShipController& ship = Globals().menuShip;
    ship.Reset();
    ship.Place();
}

void TestMenuHits(ShipController& ship) {
    for (int i = 0; i < 4; ++i) {
        if (!BoltHits(ButtonSprites[i])) continue;
        sound::PlaySoundOnce(SoundActivate);
        // The range takes the four buttons, the title and the intro picture with it, all numbered
        // from 89 to 94.
        DeleteExistingSprites(89, 99);
        ship.boltY = -1;
        // Hitting the third button sets operationFlags[2], which is OpMultiplication. Flags set
        // earlier are not cleared here, and CurrentOperation takes the lowest one set, so they
        // must be clear before the menu opens.
        Globals().operationFlags[i] = 1;
        // Leaving at once matters: the remaining buttons have just been deleted and can't be
        // tested any more.
        return;
    }
}

// ---- Score screen --------------------------------------------------------------------------

void GameOverSetup() {
    // RunScoreScreen calls this every frame, not once. That works because a sheet whose sprite
    // already exists is refused, so the buttons are loaded only the first time.
    CreateShip(Globals().gameOverShip);
    sprite::SetSpritePriority(ShipSprite, 2);
    LoadPictureSheet(RestartSprite, "Pics\\restart.png", 3, 2, RestartSprite);
    sprite::SetSpritePriority(RestartSprite, 2);
    LoadPictureSheet(ExitSprite, "Pics\\exit.png", 3, 2, ExitSprite);
    sprite::SetSpritePriority(ExitSprite, 2);
    LoadPicture("Pics\\bolt.png", BoltImage);
}

void UpdateGameOverScreen() {
    PlaceAnimated(RestartSprite, 300, 100);
    PlaceAnimated(ExitSprite, 600, 100);
    SteerShip(Globals().gameOverShip, TestGameOverHits, true);
}

void ResetGameOverShip() {
    ShipController& ship = Globals().gameOverShip;
    ship.Reset();
    ship.Place();
}

void TestGameOverHits(ShipController& ship) {
    GameGlobals& g = Globals();
    bool restart = BoltHits(RestartSprite);
    // Restart wins if the tip lies in both buttons, so at most one of the two flags is set per
    // call.
    bool exit = !restart && BoltHits(ExitSprite);
    if (!restart && !exit) return;
    sound::PlaySoundOnce(SoundActivate);
    // Sprite 24 is never made; deleting it only records the missing sprite.
    sprite::DeleteSprite(24);
    // The range works because the two button numbers, 25 and 26, are adjacent.
    DeleteExistingSprites(RestartSprite, ExitSprite);
    ship.boltY = -1;
    if (restart)
        g.restartHit = 1;
    else
        g.exitHit = 1;
}

void ShowGameOver() { RunScoreScreen("GAME OVER!"); }

void ShowYouWin() {
    // The buttons are chosen by shooting, and the fire key is ignored while fireEnabled is 0. The
    // other heading leaves the flag as it finds it.
    Globals().fireEnabled = 1;
    RunScoreScreen("YOU WIN!");
}

// ---- Background ----------------------------------------------------------------------------

void ScrollBackground() {
    // Pixels per call for each layer, which gives the depth effect. At speed 1 a layer needs 3072,
    // 768 or 384 calls to cover 768 pixels. Movement counts calls and not time, so each frame
    // should call this once.
    static constexpr float steps[3] = {0.25f, 1.0f, 2.0f};
    static constexpr int sprites[3] = {50, 52, 54};
    GameGlobals& g = Globals();
    for (int layer = 0; layer < 3; ++layer) {
        float& position = g.scrollPosition[layer];
        position += steps[layer] * g.scrollSpeed;
        // At 768 the upper copy has reached y 0, so starting over at 0 shows the same picture. Any
        // excess beyond 768 is dropped.
        if (position >= 768) position = 0;
        int image = sprites[layer];
        sprite::PlaceSprite(sprites[layer], 0, static_cast<int>(position), image);
        // The second copy sits one picture height above the first and fills the gap: at position
        // 100 they stand at 100 and -668. The cast truncates toward zero, so at 0.25 they stand at
        // 0 and -767 and overlap by one row instead of leaving a gap.
        sprite::PlaceSprite(sprites[layer] + 1, 0, static_cast<int>(position - 768), image);
    }
}

}  // namespace korvo::game
