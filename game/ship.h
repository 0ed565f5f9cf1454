// The player's ship and its bolt: moving left and right along the bottom, the bank animation, one
// bolt at a time and the strict hit test of its tip. Every screen owns one ShipController and
// drives sprite 1 (the ship) and sprite 2 (the bolt) from its own copy of the state.
#pragma once

#include <cstdint>

namespace korvo::game {

constexpr int ShipSprite = 1, ShipImage = 1;
constexpr int BoltSprite = 2, BoltImage = 2;
constexpr int ShipStartX = 448, ShipStartY = 650, ShipStartSpeed = 5, LevelCell = 7;
constexpr int ShipMinX = 0, ShipMaxX = 896;
constexpr int BoltStep = 8;         // pixels up per frame
constexpr int BoltOffsetX = 48;     // from the ship's x
constexpr int BoltOffsetY = 32;     // above the ship's y
constexpr int BoltTipOffsetX = 12;  // the tip, from the bolt's x

// shipDirection values.
enum ShipDirection : int32_t { DirectionStill = 0, DirectionLeft = 1, DirectionRight = 2 };

// The sheet cell shown after one bank step. Cell 7 is level flight, 1 to 3 bank left (3 least),
// 4 to 6 bank right (4 least); held still, the ship levels out through 3 or 4.
int32_t NextBankCell(int32_t cell, int32_t direction);

// True when the point lies strictly inside the rectangle (an edge is outside).
bool StrictlyInside(int px, int py, int left, int top, int width, int height);

class ShipController {
  public:
    using HitTest = void (*)(ShipController& ship);
    using FireKey = bool (*)();

    // Ship state.
    int32_t shipX = ShipStartX, shipY = ShipStartY, shipSpeed = ShipStartSpeed;
    int32_t shipFrame = LevelCell, bankCounter = 0, shipDirection = DirectionStill;
    // Bolt state.
    uint8_t boltActive = 0;
    int32_t boltY = 0;

    // Position, speed, cell and bank counter back to the start; the bolt state stays.
    void Reset();
    // Moves by the speed (left wins over right), keeping x in 0 to 896, and sets the direction.
    void Steer(bool left, bool right);
    // Counts a frame; every third frame the shown cell takes one step for the direction.
    void Bank();
    // Moves the bolt (running the screen's hit test) or starts one when fire is pressed. The fire
    // key is read after the hit test, which may have switched firing off.
    void UpdateBolt(FireKey firePressed, HitTest hitTest);
    // Places sprite 1 at the ship's position showing its cell.
    void Place() const;
    // Bolt tip of the bolt sprite as it is on screen.
    static void BoltTip(int* x, int* y);
};

}  // namespace korvo::game
