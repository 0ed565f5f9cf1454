// The play screen: four rising saucers carrying the candidates, the player's ship and bolt, the
// hit test against the saucers, the blocking explosion sequence, the lives icons and the score.
#include <string>

#include "assets.h"
#include "core/core.h"
#include "game.h"
#include "image/image.h"
#include "sound/sound.h"
#include "sprite/sprite.h"
#include "sprite_text.h"

namespace korvo::game {
namespace {

// Runs the play screen one frame at a time: the saucers rise, the ship steers and shoots, and hits
// are recorded as flags in the shared GameGlobals. UpdateSaucers places the four saucers before
// UpdatePlayerShip lets the bolt test read their sprite positions, so a hit test needs the current
// question's sprites on screen. TestBoltHits only stores flags and coordinates; PlayExplosion
// later turns them into frames and clears the question's sprites. The saucer height and frame
// counter live in the globals and return to their start values through ResetSaucers.
constexpr int SaucerStartY = 425;
constexpr int SaucerAlarmY = 200;   // the time-running sound starts looping here
constexpr int SaucerTimeoutY = 55;  // the saucers have reached the task
constexpr int SaucerX[4] = {0, 275, 525, 775};
constexpr int FirstTaskSprite = 198, LastTaskSprite = 699;

void DeleteExistingSprites(int first, int last) {
    // The range 198 to 699 covers the number sprites, the sign and equals sprites and the saucers,
    // whose highest number is 390 + 20 = 410. The ship, the life icons and the banners lie outside
    // it and survive.
    for (int s = first; s <= last; ++s)
        if (sprite::SpriteExists(s)) sprite::DeleteSprite(s);
}

// The saucers and task sprites are gone and the next question starts from the bottom.
void ResetSaucers() {
    GameGlobals& g = Globals();
    g.saucerY = SaucerStartY;
    g.saucerFrameCounter = 0;
    DeleteExistingSprites(FirstTaskSprite, LastTaskSprite);
}

// One frame of the explosion: the sheet advances, the background scrolls, the frame is shown.
void ExplosionFrame(int sprite) {
    // The sheets are cut 4 x 3, hence cells 1 to 12. Sync inside the helper is what makes the
    // sequence blocking: input, saucers and ship are not updated until PlayExplosion returns.
    sprite::PlaySprite(sprite, 1, 12, 100);
    ScrollBackground();
    Sync();
}

}  // namespace

Operation CurrentOperation() {
    const GameGlobals& g = Globals();
    for (int op = 0; op < OperationCount; ++op)
        if (g.operationFlags[op]) return static_cast<Operation>(op);
    // The fallback keeps the result a valid index into questions and never lets OperationCount
    // out.
    return OpAddition;
}

void PlaySetup() {
    ShipController& ship = Globals().playShip;
    LoadPictureSheet(ShipSprite, "Pics\\ship_anim.png", 3, 3, ShipImage);
    ship.Place();
    sprite::SetSpritePriority(ShipSprite, 2);
    LoadPicture("Pics\\bolt.png", BoltImage);
    LoadPicture("Pics\\shipicon.png", LifeIconImage);
}

void UpdateSaucers() {
    GameGlobals& g = Globals();
    const auto& candidates = g.questions[CurrentOperation()].GetCandidates();
    for (int i = 0; i < 4; ++i) {
        int c = candidates[i];
        // A candidate outside 0 to 20 has no saucer. The bases lie 30 apart, so accepted
        // candidates can't run into the next saucer's numbers.
        if (c < 0 || c > 20) continue;
        // One number serves as both sprite and image: candidate 7 on the second saucer gives 330 +
        // 7 = 337, with its picture from ship7.png.
        int s = SaucerBase[i] + c;
        // From the second frame of a question the sheet exists and the load is refused.
        std::string file = "Pics\\ship" + std::to_string(c) + ".png";
        LoadPictureSheet(s, file.c_str(), 3, 2, s);
        sprite::PlaceSprite(s, SaucerX[i], g.saucerY, s);
        sprite::PlaySprite(s, 1, 6, 400);
    }
    // Once a hit is flagged the saucers stand still. Otherwise they rise one pixel every
    // roundCounter frames: at 10, the 370 pixels from 425 to 55 take 3700 frames, and a smaller
    // counter makes the round faster.
    if (!g.correctHit && !g.wrongHit) {
        if (++g.saucerFrameCounter == g.roundCounter) {
            --g.saucerY;
            g.saucerFrameCounter = 0;
        }
    }
    if (g.saucerY == SaucerAlarmY) sound::LoopSound(SoundTimeRunning);
    if (g.saucerY == SaucerTimeoutY) {
        sound::StopSound(SoundTimeRunning);
        sound::PlaySoundOnce(SoundWrongAnswer);
        g.wrongHit = 1;
        // Moving saucerY back to 425 keeps the timeout from firing again on the next frame. A
        // timeout sets wrongHit but no wrongSaucerHit entry, and wrongHitCount stays as it was.
        ResetSaucers();
    }
}

void UpdatePlayerShip() {
    ShipController& ship = Globals().playShip;
    ship.Steer(LeftPressed(), RightPressed());
    ship.Bank();
    // The bolt is handled after steering, and both the fire key and the hit test are passed in as
    // callbacks, so this screen's rules stay out of the ship controller.
    ship.UpdateBolt(FirePressed, TestBoltHits);
    ship.Place();
}

void TestBoltHits(ShipController& ship) {
    GameGlobals& g = Globals();
    int tipX, tipY;
    ShipController::BoltTip(&tipX, &tipY);
    const QuestionRecord& q = g.questions[CurrentOperation()];
    int right = q.GetCorrectSprite();
    // Wrong sprites are in saucer order with the right one left out, so index i is not the saucer
    // number. With candidates 4, 9, 2, 7 and the second saucer right, right is 339 and wrong is
    // 304, 362, 397.
    const auto& wrong = q.GetWrongSprites();
    // Positions are stored on every test, hit or not, because PlayExplosion places its sprites
    // from these fields and not from the saucers.
    g.correctHitX = sprite::GetSpriteX(right);
    g.correctHitY = sprite::GetSpriteY(right);
    for (int i = 0; i < 3; ++i) {
        g.wrongHitX[i] = sprite::GetSpriteX(wrong[i]);
        g.wrongHitY[i] = sprite::GetSpriteY(wrong[i]);
    }
    auto hit = [&](int s, int x, int y) {
        return StrictlyInside(tipX, tipY, x, y, sprite::GetSpriteWidth(s), sprite::GetSpriteHeight(s));
    };
    if (hit(right, g.correctHitX, g.correctHitY)) {
        // FirePressed answers only while fireEnabled is set, so no new shot starts until other
        // code sets it again.
        g.fireEnabled = 0;
        sound::PlaySoundOnce(SoundRightAnswer);
        sound::PlaySoundOnce(SoundExplosion);
        ship.boltY = -1;
        g.correctHit = 1;
        ++g.hitCount;
        ShowScore();
        return;
    }
    // The loop goes on after a hit, so each wrong saucer that contains the tip gets its own flag
    // and its own count.
    for (int i = 0; i < 3; ++i) {
        if (!hit(wrong[i], g.wrongHitX[i], g.wrongHitY[i])) continue;
        g.fireEnabled = 0;
        sound::PlaySoundOnce(SoundWrongAnswer);
        sound::PlaySoundOnce(SoundExplosion);
        ship.boltY = -1;
        g.wrongHit = 1;
        g.wrongSaucerHit[i] = 1;
        g.correctHit = 0;
        ++g.wrongHitCount;
    }
}

void PlayExplosion() {
    GameGlobals& g = Globals();
    LoadPictureSheet(ExplosionSprite, "Pics\\boom.png", 4, 3, ExplosionSprite);
    LoadPictureSheet(ExplosionSprite2, "Pics\\boom2.png", 4, 3, ExplosionSprite2);
    // One frame count runs through the right hit's frames and the wrong saucers' frames.
    int frames = 0;
    // A right hit plays both sheets in turn at the same spot, 13 frames each, 26 in all.
    if (g.correctHit) {
        int x = g.correctHitX + 50, y = g.correctHitY + 50;
        sprite::PlaceSprite(ExplosionSprite, x, y, ExplosionSprite);
        for (int i = 0; i < 13; ++i) ExplosionFrame(ExplosionSprite);
        sprite::PlaceSprite(ExplosionSprite2, x, y, ExplosionSprite2);
        for (int i = 0; i < 13; ++i) ExplosionFrame(ExplosionSprite2);
        frames = 13;
    }
    for (int i = 0; i < 3; ++i) {
        if (!g.wrongSaucerHit[i]) continue;
        sprite::PlaceSprite(ExplosionSprite, g.wrongHitX[i] + 50, g.wrongHitY[i] + 50, ExplosionSprite);
        // The frame count is shared, and do-while shows at least one frame. A lone hit on entry 0
        // plays 12 frames and a lone hit on entry 1 or 2 plays 13; if entries 0 and 1 are both
        // flagged, entry 1 adds just one frame, since the count already stands at 12.
        int until = i == 0 ? 12 : 13;
        do {
            ExplosionFrame(ExplosionSprite);
        } while (++frames < until);
    }
    if (g.wrongHit || g.correctHit) ResetSaucers();
    sprite::DeleteSprite(ExplosionSprite);
    sprite::DeleteSprite(ExplosionSprite2);
}

void ShowLives() {
    // Old icons go first, or a lost life would leave its icon behind. With 3 lives, icons 40 and
    // 41 stand at x 954 and 900; with 1 life there are none. Sprites 40 to 43 suffice for up to
    // five lives.
    DeleteExistingSprites(FirstLifeIcon, LastLifeIcon);
    // One icon fewer than the lives left: the ship on screen is the last life.
    for (int i = 0; i <= Globals().lives - 2; ++i)
        sprite::PlaceSprite(FirstLifeIcon + i, 954 - 54 * i, 733, LifeIconImage);
}

void ShowScore() {
    ClearSpriteText();
    WriteSpriteText(25, 730, 32, std::to_string(Globals().hitCount), false, false);
}

void ResetPlayerShip() {
    ShipController& ship = Globals().playShip;
    ship.Reset();
    ship.Place();
    sprite::ShowSprite(ShipSprite);
    // The count shown during play restarts here, but the text on screen changes only at the next
    // ShowScore.
    Globals().hitCount = 0;
}

// Moves the ship one step per call and returns true once it has reached the top edge, y 0 or less.
// It is then put at y 768 under its controller's x; the controller's own shipY is not changed.
bool MoveShipIn() {
    sprite::MoveSprite(ShipSprite, BoltStep);
    if (sprite::GetSpriteY(ShipSprite) > 0) return false;
    sprite::PlaceSprite(ShipSprite, Globals().playShip.shipX, 768, ShipImage);
    return true;
}

bool MoveShipDown() {
    const ShipController& ship = Globals().playShip;
    sprite::MoveSprite(ShipSprite, BoltStep);
    // The ship climbs here too: the move ends when its y falls below shipY, and the final
    // placement removes the overshoot of the last step.
    if (sprite::GetSpriteY(ShipSprite) < ship.shipY) {
        sprite::PlaceSprite(ShipSprite, ship.shipX, ship.shipY, ShipImage);
        return true;
    }
    return false;
}

// Steps sprite 6 through images 11 to 22 at the ship's position, three calls per image, so 36
// calls show images and the 37th deletes the sprite and returns true. The static counters outlive
// the run; the missing sprite is what restarts it at image 11.
bool AnimateShipSprite() {
    static int frameCount = 0;
    static int imageNumber = 11;
    constexpr int TrailSprite = 6;
    if (!sprite::SpriteExists(TrailSprite)) {
        imageNumber = 11;
    } else if (++frameCount >= 3) {
        frameCount = 0;
        if (++imageNumber > 22) {
            sprite::DeleteSprite(TrailSprite);
            return true;
        }
    }
    sprite::PlaceSprite(TrailSprite, sprite::GetSpriteX(ShipSprite), sprite::GetSpriteY(ShipSprite),
                        imageNumber);
    return false;
}

}  // namespace korvo::game
