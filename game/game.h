// The arithmetic arcade game: its global state, the state machine that runs one handler per frame,
// and the handlers of every screen. Everything is drawn through sprites and heard through sounds by
// fixed numbers (assets.h); the game calls only the engine's public commands.
#pragma once

#include <cstdint>

#include "questions.h"
#include "ship.h"

namespace korvo::game {

// ---- Game states ---------------------------------------------------------------------------
enum GameStateValue : int32_t {
    StateIntro = 0,
    StateInit = 1,
    StateMenuOnly = 3,  // the operation menu's screen update alone; nothing sets it
    StateNewGame = 4,
    StateMenu = 5,
    StateStartRound = 8,
    StateFlyIn = 9,
    StateNextQuestion = 10,
    StatePlay = 11,
    StateYouWin = 13,  // the score screen headed "YOU WIN!"; nothing sets it
    StateGameOver = 14,
};

// ---- All game state ------------------------------------------------------------------------
struct GameGlobals {
    int32_t GameState = StateInit;
    int32_t roundCounter = 11;  // 10 in round 1, 9 once round 2 has begun (which ends the game)
    int32_t correctInRound = 0;
    double correctTotal = 0;
    double wrongTotal = 0;
    int32_t lives = 3;
    int32_t hitCount = 0;  // right hits, shown during play
    uint8_t fireEnabled = 0;
    uint8_t correctHit = 0;
    uint8_t wrongHit = 0;
    uint8_t wrongSaucerHit[3] = {};
    uint8_t operationFlags[OperationCount] = {};
    uint8_t restartHit = 0;
    uint8_t exitHit = 0;
    double scoreTotal = 0;
    double scorePercent = 0;
    int32_t score = 0;
    int32_t wrongHitCount = 0;  // counted, never shown

    // Play state.
    int32_t saucerY = 425;
    int32_t saucerFrameCounter = 0;
    int32_t correctHitX = 0, correctHitY = 0;  // where the right saucer was at the last hit test
    int32_t wrongHitX[3] = {}, wrongHitY[3] = {};
    QuestionRecord questions[OperationCount];

    // One ship controller, one copy per screen: each screen moves the ship from its own position.
    ShipController introShip, menuShip, gameOverShip, playShip;

    // Background scroll positions and speed.
    float scrollPosition[3] = {};
    float scrollSpeed = 1.0f;

    // Sprite text: the number of the next character sprite.
    int32_t nextTextSprite = 100;
};

GameGlobals& Globals();
// Back to the values the program starts with (GameState 1); tests start every game with this.
void ResetGlobals();

// ---- Main loop -----------------------------------------------------------------------------
// One pass of the game's loop: false when the loop ends (the window asked to quit, or Escape).
bool RunGameFrame();
// What the game does after its loop: deletes image 1.
void EndGame();
void StepGameState();

// ---- State handlers ------------------------------------------------------------------------
void InitGame();
void RunIntro();
void RunOperationMenu();
void StartRound();
void FlyInShip();
void NextQuestion();
void PlayQuestion();
void ShowGameOver();
void StartNewGame();
void ShowYouWin();
int32_t UnusedEntry();  // returns 0; nothing calls it

// ---- Keys ----------------------------------------------------------------------------------
bool FirePressed();   // Space or either Ctrl, while fireEnabled
bool LeftPressed();   // Left arrow or A
bool RightPressed();  // Right arrow or D

// ---- Play (saucers, ship, bolt, hits, lives) -----------------------------------------------
// The operation whose flag is set, tested in the order addition, subtraction, multiplication,
// division; addition when none is set.
Operation CurrentOperation();
void PlaySetup();
void UpdateSaucers();
void UpdatePlayerShip();
void TestBoltHits(ShipController& ship);
void PlayExplosion();
void ShowLives();
void ShowScore();
void ResetPlayerShip();
bool MoveShipIn();
bool MoveShipDown();       // nothing calls it
bool AnimateShipSprite();  // nothing calls it

// ---- Screens -------------------------------------------------------------------------------
void IntroSetup();
void UpdateIntroScreen();
void MenuSetup();
void UpdateMenuScreen();
void ResetMenuShip();
void TestMenuHits(ShipController& ship);
void GameOverSetup();
void UpdateGameOverScreen();
void ResetGameOverShip();  // nothing calls it
void TestGameOverHits(ShipController& ship);
void ScrollBackground();

// ---- Questions shown on screen -------------------------------------------------------------
// Each makes a question for its operation, stores it in that operation's record, places the
// task's sprites and returns the right answer.
int MakeAdditionQuestion();
int MakeSubtractionQuestion();
int MakeMultiplicationQuestion();
int MakeDivisionQuestion();

}  // namespace korvo::game
