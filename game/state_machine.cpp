// The game's main loop and its state machine: one handler per state, run once per frame, from the
// set-up through the intro, the operation menu, the rounds of questions and the score screen.
#include <ctime>

#include "assets.h"
#include "core/core.h"
#include "core/runtime.h"
#include "display/display.h"
#include "game.h"
#include "image/image.h"
#include "input/input.h"
#include "platform/os/os.h"
#include "sound/sound.h"
#include "sprite/sprite.h"
#include "startup/startup.h"
#include "system/system.h"

namespace korvo::game {
namespace {

// Runs the whole game from one shared state record. RunGame repeats RunGameFrame until it returns
// false, and each frame StepGameState calls the handler for GameState; a handler moves the game on
// by writing a new state for the next frame. Set-up leads to the intro, the menu and a round
// start, then the ship flies in and the game alternates between drawing a question and playing it.
// Fifteen right answers start another round, three wrong ones end the game, and StartNewGame leads
// back to the menu.
GameGlobals globals;

constexpr int KeySpace = 57, KeyLeftCtrl = 29, KeyRightCtrl = 157;
constexpr int KeyLeft = 203, KeyA = 30, KeyRight = 205, KeyD = 32;

bool KeyDown(int scancode) { return input::GetScancodeState(scancode) != 0; }

void DeleteLifeIcons() {
    for (int s = FirstLifeIcon; s <= LastLifeIcon; ++s)
        if (sprite::SpriteExists(s)) sprite::DeleteSprite(s);
}

// Also switches firing off, so FirePressed stays false until a handler sets fireEnabled again.
void ClearHitFlags() {
    GameGlobals& g = globals;
    g.correctHit = 0;
    g.wrongHit = 0;
    g.fireEnabled = 0;
    for (auto& b : g.wrongSaucerHit) b = 0;
}

// The end of a game: silence, the game-over voice, the ship back in place, then the score screen.
void EnterGameOver() {
    DeleteLifeIcons();
    for (int s : {1, 2, 3, 4, 6, 7, 8, 9}) sound::StopSound(s);
    sound::SetSoundSpeed(SoundGameOver, 40000);
    sound::PlaySoundOnce(SoundGameOver);
    ResetPlayerShip();
    // A wrong answer has just switched firing off in PlayQuestion; without this FirePressed would
    // stay false on entering the score screen.
    globals.fireEnabled = 1;
    globals.GameState = StateGameOver;
}

}  // namespace

GameGlobals& Globals() { return globals; }

// Assigns in place, so references handed out by Globals stay valid. Sprites and sounds are not
// touched.
void ResetGlobals() { globals = GameGlobals{}; }

// ---- Keys ----------------------------------------------------------------------------------

bool FirePressed() {
    // Tells whether a key is held, not newly pressed, so it is true on each frame the key stays
    // down while firing is enabled.
    return (KeyDown(KeySpace) || KeyDown(KeyLeftCtrl) || KeyDown(KeyRightCtrl)) && globals.fireEnabled;
}
bool LeftPressed() { return KeyDown(KeyLeft) || KeyDown(KeyA); }
bool RightPressed() { return KeyDown(KeyRight) || KeyDown(KeyD); }

// ---- Main loop -----------------------------------------------------------------------------

bool RunGameFrame() {
    if (!CheckLoopAlive()) return false;
    StepGameState();
    // Escape is tested after the step, so the frame it ends is never drawn.
    if (input::CheckEscapeKey()) return false;
    Sync();
    return true;
}

void EndGame() { image::DeleteImage(ShipImage); }

void StepGameState() {
    // The state is read once per frame, so a handler's change takes effect on the next one. The
    // background scrolls whatever the state is.
    switch (globals.GameState) {
        case StateInit:
            InitGame();
            break;
        case StateIntro:
            RunIntro();
            break;
        case StateMenu:
            RunOperationMenu();
            break;
        case StateStartRound:
            StartRound();
            break;
        case StateFlyIn:
            FlyInShip();
            break;
        case StateNextQuestion:
            NextQuestion();
            break;
        case StatePlay:
            PlayQuestion();
            break;
        case StateGameOver:
            ShowGameOver();
            break;
        case StateNewGame:
            StartNewGame();
            break;
        case StateYouWin:
            ShowYouWin();
            break;
        case StateMenuOnly:
            UpdateMenuScreen();
            break;
        default:
            break;
    }
    ScrollBackground();
}

int32_t UnusedEntry() { return 0; }

// ---- State handlers ------------------------------------------------------------------------

void InitGame() {
    os::SeedRandom(static_cast<uint32_t>(std::time(nullptr)));
    display::SetDisplayMode(1024, 768, 32);
    display::SetWindowSize(1024, 768);
    display::MaximizeWindow();
    SyncOn();
    SetSyncRate(60);
    system::DisableEscapeKey();
    Randomize(GetTimer());
    PlaySetup();
    GameOverSetup();
    LoadFontImage();
    LoadSounds();
    LoadNumberImages();
    LoadBackgroundImages();
    MenuSetup();
    IntroSetup();
    // One above the first round's number, because StartRound counts down before it uses the value.
    globals.roundCounter = 11;
    sound::SetSoundSpeed(SoundMenuMusic, 30000);
    sound::LoopSound(SoundMenuMusic);
    globals.GameState = StateIntro;
}

void RunIntro() {
    // Must come before the key test, as FirePressed is false while firing is disabled.
    globals.fireEnabled = 1;
    UpdateIntroScreen();
    if (FirePressed()) {
        sprite::DeleteSprite(IntroPicture);
        globals.GameState = StateMenu;
    }
}

void RunOperationMenu() {
    globals.fireEnabled = 1;
    sprite::PlaceSprite(MenuPicture, 150, 300, MenuPicture);
    sprite::SetSpritePriority(MenuPicture, 2);
    UpdateMenuScreen();
    // One set flag is enough to leave the menu; NextQuestion decides which operation it means. The
    // flags stay set through the rounds.
    for (uint8_t flag : globals.operationFlags) {
        if (!flag) continue;
        sound::StopSound(SoundMenuMusic);
        globals.GameState = StateStartRound;
        break;
    }
}

void StartRound() {
    GameGlobals& g = globals;
    ClearHitFlags();
    g.correctInRound = 0;
    input::HideMouse();
    // Sprite 60 is never made and the buttons are usually gone already; the sprite module only
    // records the missing sprites.
    for (int s : {49, 90, 91, 92, 93, 60}) sprite::DeleteSprite(s);
    --g.roundCounter;
    int k = g.roundCounter;
    if (k >= 1 && k <= 10) {
        // The counter runs down while banners run up: round counter 10 gives sprite and image 801,
        // 9 gives 802 and 1 gives 810.
        int banner = 800 + (11 - k);
        sprite::PlaceSprite(banner, 318, 180, banner);
    }
    sound::SetSoundSpeed(SoundSaucerLoop, 10000);
    sound::PlaySoundOnce(SoundSaucerLoop);
    g.GameState = StateFlyIn;
}

void FlyInShip() {
    // Repeated on each frame of the flight, which keeps firing off until the ship has arrived.
    ClearHitFlags();
    if (MoveShipIn()) globals.GameState = StateNextQuestion;
}

void NextQuestion() {
    GameGlobals& g = globals;
    for (int s = 800; s <= LastBanner; ++s)
        if (sprite::SpriteExists(s)) sprite::HideSprite(s);
    // The first round runs with the counter at 10. Finishing it brings the counter to 9, and the
    // game ends here after the ship has flown in, before another question is drawn.
    if (g.roundCounter == 9) {
        EnterGameOver();
        return;
    }
    if (g.roundCounter == 0) return;
    // The last hit's flags are still set here, so its explosion is shown a second time.
    PlayExplosion();
    // Has to follow the explosion, which still needs the flags, and come before play, or
    // PlayQuestion would count the same hit again.
    ClearHitFlags();
    sound::SetSoundSpeed(SoundSaucerLoop, 7000);
    sound::LoopSound(SoundSaucerLoop);
    // If several flags are set, the first in this order wins.
    if (g.operationFlags[OpAddition])
        MakeAdditionQuestion();
    else if (g.operationFlags[OpSubtraction])
        MakeSubtractionQuestion();
    else if (g.operationFlags[OpMultiplication])
        MakeMultiplicationQuestion();
    else if (g.operationFlags[OpDivision])
        MakeDivisionQuestion();
    g.GameState = StatePlay;
}

void PlayQuestion() {
    GameGlobals& g = globals;
    UpdateSaucers();
    UpdatePlayerShip();
    // Set after the updates, so in a question's first frame they still run with firing off, as
    // NextQuestion left it.
    g.fireEnabled = 1;
    ShowLives();
    ShowScore();
    // Tested after both updates, so a hit they flag counts in the same frame. A right hit wins if
    // both flags are set. Lives and score were shown before this change, so the new figures appear
    // with the next question.
    if (g.correctHit) {
        g.fireEnabled = 0;
        sound::StopSound(SoundTimeRunning);
        PlayExplosion();
        g.GameState = StateNextQuestion;
        g.correctTotal += 1;
        g.correctInRound += 1;
    } else if (g.wrongHit) {
        g.fireEnabled = 0;
        sound::StopSound(SoundTimeRunning);
        PlayExplosion();
        g.lives -= 1;
        g.GameState = StateNextQuestion;
        g.wrongTotal += 1;
    }
    // Replaces the StateNextQuestion chosen above. StartRound sets the count back to 0, so the
    // next round needs 15 again.
    if (g.correctInRound == 15) {
        PlayExplosion();
        g.GameState = StateStartRound;
    }
    // Comes last so that it overrides the state chosen above. Wrong answers add up over the whole
    // game, in step with lives: from 3 lives, the third miss leaves 0.
    if (g.wrongTotal == 3) EnterGameOver();
}

// Resets fields one by one instead of calling ResetGlobals, so it does not itself clear the stored
// questions or nextTextSprite.
void StartNewGame() {
    GameGlobals& g = globals;
    input::ShowMouse();
    g.correctInRound = 0;
    g.wrongHitCount = 0;
    g.roundCounter = 11;
    g.score = 0;
    g.correctTotal = 0;
    g.wrongTotal = 0;
    g.scoreTotal = 0;
    // Must be cleared before the menu runs again, or RunOperationMenu would start a round at once
    // with the old choice.
    for (auto& f : g.operationFlags) f = 0;
    g.restartHit = 0;
    for (auto& b : g.wrongSaucerHit) b = 0;
    MenuSetup();
    ResetMenuShip();
    g.hitCount = 0;
    g.lives = 3;
    sound::SetSoundSpeed(SoundMenuMusic, 30000);
    sound::LoopSound(SoundMenuMusic);
    g.GameState = StateMenu;
}

// ---- Questions shown on screen -------------------------------------------------------------

namespace {

int ShowQuestion(Operation op, const Question& q) {
    // Kept per operation, so the next draw for this operation is handed the question shown now.
    StoreQuestion(globals.questions[op], q);
    // The two operands use separate sprite ranges but share the pictures, so 4 and 4 can be shown
    // together as two sprites of image NumberImage + 4.
    sprite::PlaceSprite(FirstNumberSprite + q.first, q.firstX, 0, NumberImage + q.first);
    sprite::PlaceSprite(SecondNumberSprite + q.second, q.secondX, 0, NumberImage + q.second);
    sprite::PlaceSprite(SignSprite, q.signX, 0, q.signImage);
    sprite::PlaceSprite(EqualsSprite, q.equalsX, 0, EqualsImage);
    return q.answer;
}

}  // namespace

int MakeAdditionQuestion() {
    // The draw runs first, as an argument, and so still sees the previous question before
    // ShowQuestion stores the new one. The other three operations work the same way.
    return ShowQuestion(OpAddition, DrawAdditionQuestion(globals.questions[OpAddition]));
}
int MakeSubtractionQuestion() {
    return ShowQuestion(OpSubtraction, DrawSubtractionQuestion(globals.questions[OpSubtraction]));
}
int MakeMultiplicationQuestion() {
    return ShowQuestion(OpMultiplication, DrawMultiplicationQuestion(globals.questions[OpMultiplication]));
}
int MakeDivisionQuestion() {
    return ShowQuestion(OpDivision, DrawDivisionQuestion(globals.questions[OpDivision]));
}

}  // namespace korvo::game

namespace korvo {

// The program's main function, called by the engine once start-up has finished.
void RunGame() {
    // The body is empty because the condition itself plays a frame; EndGame runs once it reports
    // the end.
    while (game::RunGameFrame()) {
    }
    game::EndGame();
}

}  // namespace korvo
