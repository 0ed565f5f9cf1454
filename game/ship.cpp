// The ship controller shared by the intro, the operation menu, the score screen and play.
#include "ship.h"

#include <algorithm>

#include "assets.h"
#include "sound/sound.h"
#include "sprite/sprite.h"

namespace korvo::game {

// Moves the ship and its single bolt frame by frame and turns the steering direction into a bank
// cell. Steer sets shipDirection and Bank reads it, so steering comes first when the bank should
// follow this frame's keys; Place then shows the result. From level, holding left shows 3, 2, 1
// and stays at 1; switching to right goes 2, 3, 4 without passing the level cell 7.
int32_t NextBankCell(int32_t cell, int32_t direction) {
    switch (direction) {
        case DirectionLeft:
            if (cell == LevelCell) return 3;
            return cell >= 2 ? cell - 1 : cell;
        case DirectionRight:
            if (cell == LevelCell) return 4;
            return cell <= 5 ? cell + 1 : cell;
        default:
            if (cell == 1 || cell == 2) return cell + 1;
            if (cell == 5 || cell == 6) return cell - 1;
            return LevelCell;
    }
}

bool StrictlyInside(int px, int py, int left, int top, int width, int height) {
    return left < px && px < left + width && top < py && py < top + height;
}

void ShipController::Reset() {
    shipX = ShipStartX;
    shipY = ShipStartY;
    shipSpeed = ShipStartSpeed;
    shipFrame = LevelCell;
    bankCounter = 0;
}

void ShipController::Steer(bool left, bool right) {
    shipDirection = DirectionStill;
    if (left) {
        // The step is limited afterwards: at x 3 with speed 5 the result is -2, so the ship stops
        // at 0.
        shipX = std::max(shipX - shipSpeed, ShipMinX);
        shipDirection = DirectionLeft;
    } else if (right) {
        shipX = std::min(shipX + shipSpeed, ShipMaxX);
        shipDirection = DirectionRight;
    }
}

void ShipController::Bank() {
    if (++bankCounter >= 3) {
        bankCounter = 0;
        shipFrame = NextBankCell(shipFrame, shipDirection);
    }
}

void ShipController::UpdateBolt(FireKey firePressed, HitTest hitTest) {
    if (boltActive) {
        boltY -= BoltStep;
        // The x comes from the sprite, so the bolt keeps its column while the ship moves on.
        // Placing comes before the hit test because BoltTip reads the sprite's position.
        sprite::PlaceSprite(BoltSprite, sprite::GetSpriteX(BoltSprite), boltY, BoltImage);
        if (hitTest) hitTest(*this);
        // Fired from ship height 650, the bolt starts at 618 and ends on its 78th step, at -6. The
        // fire test below can start the next one in the same call.
        if (boltY <= 0) {
            sprite::DeleteSprite(BoltSprite);
            boltActive = 0;
        }
    }
    if (firePressed() && !boltActive) {
        boltActive = 1;
        sound::PlaySoundOnce(SoundFire);
        boltY = shipY - BoltOffsetY;
        sprite::PlaceSprite(BoltSprite, shipX + BoltOffsetX, boltY, BoltImage);
        sprite::SetSpritePriority(BoltSprite, 1);
    }
}

void ShipController::Place() const {
    sprite::PlaceSprite(ShipSprite, shipX, shipY, ShipImage);
    sprite::SetSpriteFrame(ShipSprite, shipFrame);
}

void ShipController::BoltTip(int* x, int* y) {
    *x = sprite::GetSpriteX(BoltSprite) + BoltTipOffsetX;
    *y = sprite::GetSpriteY(BoltSprite);
}

}  // namespace korvo::game
