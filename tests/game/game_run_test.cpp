// Whole games on the offscreen driver: the engine starts as the program starts it, the game's own
// loop runs frame by frame, and a player made of injected keys steers the ship by reading the
// saucers' and buttons' sprite positions. The clock runs fast and the questions come from a fixed
// seed, so every run is the same.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "assets.h"
#include "camera/camera.h"
#include "core/core_data.h"
#include "core/link_table.h"
#include "core/sync.h"
#include "game.h"
#include "image/image.h"
#include "input/input.h"
#include "platform/input/input.h"
#include "platform/os/os.h"
#include "sound/sound.h"
#include "sprite/sprite.h"
#include "startup/module_wiring.h"
#include "support/device_fixture.h"

namespace korvo::game {
namespace {

constexpr int KeyEscape = 1, KeySpace = 57, KeyLeft = 203, KeyRight = 205, KeyA = 30, KeyD = 32;

// The keys the player holds; each change goes in as an input script applied at the next read.
struct Keys {
    bool left = false, right = false, fire = false, escape = false;
};

void Hold(const Keys& k) {
    using devinput::ScriptAction;
    auto event = [](bool down, int key) {
        return devinput::ScriptEvent{0, down ? ScriptAction::KeyDown : ScriptAction::KeyUp, key};
    };
    devinput::PlayScript({event(k.left, KeyLeft), event(k.right, KeyRight), event(k.fire, KeySpace),
                          event(k.escape, KeyEscape)});
}

// Keys that move a ship towards x (within 4 pixels) and fire once it is there and no bolt flies.
Keys SteerTo(const ShipController& ship, int targetX) {
    Keys k;
    if (ship.shipX < targetX - 4)
        k.right = true;
    else if (ship.shipX > targetX + 4)
        k.left = true;
    else
        k.fire = !ship.boltActive;
    return k;
}

// The ship x whose bolt tip (x + 48 + 12) meets the middle of a 200-pixel saucer or button.
int AimAt(int sprite, int width) { return sprite::GetSpriteX(sprite) + width / 2 - 60; }

class GameRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The game loads "Pics\..." and "Sounds\..." from its own folder.
        ASSERT_EQ(chdir(KORVO_GAME_FOLDER), 0);
        // Every clock reading is a frame period later: frames never wait, and the animations
        // still step.
        os::SetMillisecondSource([] {
            static uint32_t now = 1000;
            return now += 16;
        });
        static bool started = StartEngine();
        ASSERT_TRUE(started);
        // The engine is taken down before the static objects go, as the engine's own tests do,
        // also when the game ends the process through its exit button.
        static bool registered = std::atexit([] { ShutdownEngine(); }) == 0;
        ASSERT_TRUE(registered);
    }

    void SetUp() override {
        ResetGlobals();
        devinput::ResetInputState();
        ASSERT_TRUE(RunGameFrame());  // state 1: display, assets, sounds
        ASSERT_EQ(Globals().GameState, StateIntro);
        // InitGame seeded the generator from the clocks; a fixed seed makes the questions repeat.
        os::SeedRandom(20260);
    }

    void TearDown() override { devinput::ResetInputState(); }

    // Runs the game's loop with `player` choosing the keys before each frame, until `done` holds.
    // False when the loop ended or `frames` passed first.
    bool Play(const std::function<Keys()>& player, const std::function<bool()>& done, int frames) {
        for (int i = 0; i < frames; ++i) {
            if (player) Hold(player());
            if (!RunGameFrame()) return false;
            if (done()) return true;
        }
        return false;
    }

    bool Idle(const std::function<bool()>& done, int frames) {
        return Play([] { return Keys{}; }, done, frames);
    }

    static bool InState(int s) { return Globals().GameState == s; }

    // From the intro, fire and shoot the button of the operation.
    void ChooseOperation(Operation op) {
        ASSERT_TRUE(Play([] { return Keys{.fire = true}; }, [] { return InState(StateMenu); }, 5));
        EXPECT_FALSE(sprite::SpriteExists(IntroPicture));
        int button = AddButton + op;
        ASSERT_TRUE(Play([&] { return SteerTo(Globals().menuShip, AimAt(button, 140)); },
                         [] { return InState(StateFlyIn); }, 600));
        EXPECT_EQ(Globals().operationFlags[op], 1);
        EXPECT_EQ(CurrentOperation(), op);
    }

    // Plays one question by shooting the right saucer (or the first wrong one).
    void AnswerQuestion(bool right) {
        ASSERT_TRUE(Idle([] { return InState(StatePlay); }, 400)) << "state " << Globals().GameState;
        int correctBefore = int(Globals().correctTotal), wrongBefore = int(Globals().wrongTotal);
        auto player = [right] {
            const QuestionRecord& q = Globals().questions[CurrentOperation()];
            int target = right ? q.GetCorrectSprite() : q.GetWrongSprites()[0];
            if (!sprite::SpriteExists(target)) return Keys{};
            return SteerTo(Globals().playShip, AimAt(target, 200));
        };
        ASSERT_TRUE(Play(
            player, [] { return !InState(StatePlay); }, 600));
        EXPECT_EQ(int(Globals().correctTotal), correctBefore + (right ? 1 : 0));
        EXPECT_EQ(int(Globals().wrongTotal), wrongBefore + (right ? 0 : 1));
    }

    // The sprite text written so far as (x, y) of each character sprite.
    static std::vector<std::pair<int, int>> TextSprites() {
        std::vector<std::pair<int, int>> out;
        for (int s = FirstTextSprite; s < Globals().nextTextSprite; ++s)
            out.emplace_back(sprite::GetSpriteX(s), sprite::GetSpriteY(s));
        return out;
    }

    static std::vector<int> LifeIconsX() {
        std::vector<int> xs;
        for (int s = FirstLifeIcon; s <= LastLifeIcon; ++s) {
            if (!sprite::SpriteExists(s)) continue;
            EXPECT_EQ(sprite::GetSpriteY(s), 733);
            xs.push_back(sprite::GetSpriteX(s));
        }
        return xs;
    }
};

TEST_F(GameRun, ThreeWrongAnswersEndAtTheScoreScreen) {
    // The intro shows its picture and title over the scrolling background.
    ASSERT_TRUE(Idle([] { return true; }, 1));
    EXPECT_EQ(sprite::GetSpriteX(IntroPicture), 0);
    EXPECT_EQ(sprite::GetSpriteY(IntroPicture), 300);
    EXPECT_EQ(sprite::GetSpriteY(50), 0);  // the first layer moves a quarter pixel a frame
    EXPECT_TRUE(sound::SoundIsLooping(SoundMenuMusic));

    ChooseOperation(OpAddition);
    EXPECT_FALSE(sound::SoundIsPlaying(SoundMenuMusic));
    // Round 1's banner while the ship flies in.
    ASSERT_TRUE(sprite::SpriteExists(801));
    EXPECT_EQ(sprite::GetSpriteX(801), 318);
    EXPECT_EQ(sprite::GetSpriteY(801), 180);
    EXPECT_EQ(Globals().roundCounter, 10);

    ASSERT_TRUE(Idle([] { return InState(StatePlay); }, 400));
    ASSERT_TRUE(Idle([] { return true; }, 1));
    EXPECT_FALSE(sprite::SpriteVisible(801));
    // The task at the top and the four saucers at the start height.
    const QuestionRecord& q = Globals().questions[OpAddition];
    EXPECT_EQ(sprite::GetSpriteY(q.GetCorrectSprite()), 425);
    EXPECT_TRUE(sprite::SpriteExists(EqualsSprite));
    EXPECT_EQ(sprite::GetSpriteImage(SignSprite), PlusImage);
    // Three lives: two icons; the score reads 0 at (25, 730).
    EXPECT_EQ(LifeIconsX(), (std::vector<int>{954, 900}));
    EXPECT_EQ(TextSprites(), (std::vector<std::pair<int, int>>{{25, 730}}));

    AnswerQuestion(false);
    EXPECT_EQ(Globals().lives, 2);
    ASSERT_TRUE(Idle([] { return InState(StatePlay); }, 400));
    ASSERT_TRUE(Idle([] { return true; }, 1));
    EXPECT_EQ(LifeIconsX(), (std::vector<int>{954}));
    AnswerQuestion(false);
    ASSERT_TRUE(Idle([] { return InState(StatePlay); }, 400));
    ASSERT_TRUE(Idle([] { return true; }, 1));
    EXPECT_TRUE(LifeIconsX().empty());
    AnswerQuestion(false);

    ASSERT_TRUE(InState(StateGameOver));
    EXPECT_EQ(Globals().lives, 0);
    EXPECT_EQ(Globals().wrongHitCount, 3);
    EXPECT_TRUE(sound::SoundIsPlaying(SoundGameOver));
    EXPECT_EQ(sound::GetSoundSpeed(SoundGameOver), 40000);
    ASSERT_TRUE(Idle([] { return true; }, 1));
    EXPECT_EQ(Globals().score, 0);
    // "GAME OVER!" (9 sprites), "YOUR SCORE: 0" (11) and "%".
    auto text = TextSprites();
    ASSERT_EQ(text.size(), 21u);
    EXPECT_EQ(text[0], std::make_pair(352, 340));
    EXPECT_EQ(text[9], std::make_pair(512 - 13 * 16, 400));
    EXPECT_EQ(text[20], std::make_pair(750, 400));
    // The task and saucers are gone; restart and exit are up.
    for (int s = 199; s <= 810; ++s) ASSERT_FALSE(sprite::SpriteExists(s)) << s;
    EXPECT_EQ(sprite::GetSpriteX(RestartSprite), 300);
    EXPECT_EQ(sprite::GetSpriteX(ExitSprite), 600);
    EXPECT_EQ(sprite::GetSpriteY(ExitSprite), 100);
}

TEST_F(GameRun, FifteenRightAnswersShowTheSecondRoundBannerThenTheScore) {
    ChooseOperation(OpDivision);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE("question " + std::to_string(i + 1));
        ASSERT_TRUE(Idle([] { return InState(StatePlay); }, 400));
        // Division tasks never divide by zero: no divisor sprite 250 + 0.
        EXPECT_FALSE(sprite::SpriteExists(SecondNumberSprite));
        AnswerQuestion(true);
        ASSERT_EQ(Globals().hitCount, i + 1);
    }
    EXPECT_TRUE(InState(StateStartRound));
    ASSERT_TRUE(Idle([] { return InState(StateFlyIn); }, 2));
    EXPECT_EQ(Globals().roundCounter, 9);
    ASSERT_TRUE(sprite::SpriteExists(802));
    EXPECT_TRUE(sprite::SpriteVisible(802));
    EXPECT_EQ(sprite::GetSpriteImage(802), 802);
    // The ship flies up off the screen, then the score screen follows.
    ASSERT_TRUE(Idle([] { return InState(StateGameOver); }, 200));
    ASSERT_TRUE(Idle([] { return true; }, 1));
    EXPECT_EQ(Globals().score, 100);
    EXPECT_EQ(Globals().hitCount, 0);                // the play ship's reset clears it
    EXPECT_EQ(TextSprites().size(), 9u + 13u + 1u);  // "YOUR SCORE: 100"
}

TEST_F(GameRun, RestartGoesToTheMenuWithTheAssetsLoaded) {
    ChooseOperation(OpSubtraction);
    for (int i = 0; i < 4; ++i) AnswerQuestion(i == 1);
    ASSERT_TRUE(InState(StateGameOver));
    ASSERT_TRUE(Idle([] { return true; }, 1));
    EXPECT_EQ(Globals().score, 25);  // 1 right, 3 wrong
    // Shoot the restart button.
    ASSERT_TRUE(Play([] { return SteerTo(Globals().gameOverShip, AimAt(RestartSprite, 200)); },
                     [] { return !InState(StateGameOver); }, 600));
    EXPECT_TRUE(InState(StateNewGame));
    ASSERT_TRUE(Idle([] { return InState(StateMenu); }, 2));
    EXPECT_EQ(Globals().lives, 3);
    EXPECT_EQ(Globals().correctTotal, 0);
    EXPECT_EQ(Globals().roundCounter, 11);
    EXPECT_FALSE(sprite::SpriteExists(RestartSprite));
    for (int s = FirstTextSprite; s < FirstTextSprite + 30; ++s) EXPECT_FALSE(sprite::SpriteExists(s));
    // The menu again, not the intro, and every picture and sound is still there.
    ASSERT_TRUE(Idle([] { return true; }, 1));
    for (int b = AddButton; b <= TitleSprite; ++b) EXPECT_TRUE(sprite::SpriteExists(b)) << b;
    EXPECT_FALSE(sprite::SpriteExists(IntroPicture));
    for (int i = 200; i <= 240; ++i) EXPECT_TRUE(image::ImageExists(i)) << i;
    for (int i = 774; i <= 778; ++i) EXPECT_TRUE(image::ImageExists(i)) << i;
    for (int i = 801; i <= 810; ++i) EXPECT_TRUE(image::ImageExists(i)) << i;
    EXPECT_TRUE(image::ImageExists(FontImage));
    EXPECT_TRUE(image::ImageExists(50));
    for (int s = 1; s <= 9; ++s) EXPECT_TRUE(sound::SoundExists(s)) << s;
    EXPECT_TRUE(sound::SoundIsLooping(SoundMenuMusic));
    // A second game plays: multiplication this time.
    int button = AddButton + OpMultiplication;
    ASSERT_TRUE(Play([&] { return SteerTo(Globals().menuShip, AimAt(button, 140)); },
                     [] { return InState(StateFlyIn); }, 600));
    AnswerQuestion(true);
    EXPECT_EQ(Globals().hitCount, 1);
}

// A hit clears fireEnabled before the fire key is read for a new bolt: fire held through the hit
// launches nothing, whether the bolt hit the right saucer or a wrong one.
TEST_F(GameRun, FireHeldThroughAHitStartsNoNewBolt) {
    ChooseOperation(OpAddition);
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "right saucer" : "wrong saucer");
        ASSERT_TRUE(Idle([] { return InState(StatePlay); }, 400));
        auto player = [right] {
            const QuestionRecord& q = Globals().questions[CurrentOperation()];
            int target = right ? q.GetCorrectSprite() : q.GetWrongSprites()[0];
            if (!sprite::SpriteExists(target)) return Keys{};
            Keys k = SteerTo(Globals().playShip, AimAt(target, 200));
            // Once in line, fire stays held, also while the bolt flies and in the frame it hits.
            if (!k.left && !k.right) k.fire = true;
            return k;
        };
        ASSERT_TRUE(Play(
            player, [] { return !InState(StatePlay); }, 600));
        ASSERT_TRUE(Globals().correctHit || Globals().wrongHit);
        EXPECT_EQ(Globals().playShip.boltActive, 0);
        EXPECT_FALSE(sprite::SpriteExists(BoltSprite));
        Hold({});
    }
}

TEST_F(GameRun, EscapeEndsTheLoopInEveryState) {
    auto escapeEnds = [&](const char* where) {
        SCOPED_TRACE(where);
        Hold({.escape = true});
        EXPECT_FALSE(RunGameFrame());
        Hold({});
    };
    escapeEnds("intro");
    EXPECT_TRUE(InState(StateIntro));
    ASSERT_TRUE(Play([] { return Keys{.fire = true}; }, [] { return InState(StateMenu); }, 5));
    escapeEnds("menu");
    ASSERT_TRUE(Play([] { return SteerTo(Globals().menuShip, AimAt(AddButton, 140)); },
                     [] { return InState(StateFlyIn); }, 600));
    escapeEnds("fly-in");
    ASSERT_TRUE(Idle([] { return InState(StatePlay); }, 400));
    escapeEnds("play");
    for (int i = 0; i < 3; ++i) AnswerQuestion(false);
    ASSERT_TRUE(InState(StateGameOver));
    escapeEnds("score screen");
    // After its loop the game deletes the ship's image.
    EndGame();
    EXPECT_FALSE(image::ImageExists(ShipImage));
}

TEST_F(GameRun, LettersSteerLikeTheArrows) {
    ASSERT_TRUE(Play([] { return Keys{.fire = true}; }, [] { return InState(StateMenu); }, 5));
    using devinput::ScriptAction;
    devinput::PlayScript({{0, ScriptAction::KeyDown, KeyA}});
    ASSERT_TRUE(RunGameFrame());
    EXPECT_EQ(Globals().menuShip.shipX, 443);
    devinput::PlayScript({{0, ScriptAction::KeyUp, KeyA}, {0, ScriptAction::KeyDown, KeyD}});
    ASSERT_TRUE(RunGameFrame());
    ASSERT_TRUE(RunGameFrame());
    EXPECT_EQ(Globals().menuShip.shipX, 453);
    // The intro's ship copy stayed where it was.
    EXPECT_EQ(Globals().introShip.shipX, 448);
}

// A Space pressed and released while one frame is being made (as during the long first frames)
// reaches the window pump as two events at once; the intro still sees it and goes to the menu, and
// the frames after read the key as up again.
TEST_F(GameRun, ASpaceTappedWithinOneFrameLeavesTheIntro) {
    auto push = [](bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_SCANCODE_SPACE;
        e.key.windowID = devinput::TargetWindowId();
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    push(true);
    push(false);
    for (int i = 0; i < 3 && InState(StateIntro); ++i) ASSERT_TRUE(RunGameFrame());
    EXPECT_TRUE(InState(StateMenu));
    EXPECT_FALSE(sprite::SpriteExists(IntroPicture));
    // The tap is let go of by the next frames: the menu reads Space as up.
    ASSERT_TRUE(RunGameFrame());
    ASSERT_TRUE(RunGameFrame());
    EXPECT_EQ(input::GetScancodeState(KeySpace), 0);
}

// The camera loop runs every frame (camera 0 sets itself up and clears depth); the frame the
// player sees is the same pixel for pixel as one drawn without it.
std::vector<uint32_t> presented;
void (*realPresent)() = nullptr;
void CapturingPresent() {
    presented = korvo::test::ReadRenderTarget(Links().display.GetDirect3DDevice(), GetCoreData()->backBuffer);
    realPresent();
}
int camerasCleared = 0;
void CountingStart(int skipClear) {
    camerasCleared += skipClear == 0;
    camera::StartCameraRender(skipClear);
}

TEST_F(GameRun, TheCameraLoopLeavesThePresentedFramePixelIdentical) {
    ASSERT_TRUE(Idle([] { return true; }, 3));  // the intro with its pictures and text
    ModuleLinkTable& links = Links();
    realPresent = links.display.PresentFrame;
    links.display.PresentFrame = CapturingPresent;
    auto frame = [] {
        Sync();
        Sync();
        return presented;
    };
    ASSERT_NE(links.cameras.StartCameraRender, nullptr);
    EXPECT_EQ(camera::GetCameraRecord(0)->fullViewport.width, 1024u);
    auto start = links.cameras.StartCameraRender;
    links.cameras.StartCameraRender = CountingStart;
    std::vector<uint32_t> withLoop = frame();
    EXPECT_EQ(camerasCleared, 2);               // camera 0 was set up and cleared in both frames
    links.cameras.StartCameraRender = nullptr;  // the core then runs no camera loop
    std::vector<uint32_t> without = frame();
    links.cameras.StartCameraRender = start;
    std::vector<uint32_t> again = frame();
    links.display.PresentFrame = realPresent;
    ASSERT_EQ(withLoop.size(), 1024u * 768u);
    EXPECT_TRUE(withLoop == without);
    EXPECT_TRUE(again == without);
    // The frame is not empty: the intro's sprites are in it.
    size_t distinct = 0;
    for (uint32_t p : withLoop) distinct += p != withLoop[0];
    EXPECT_GT(distinct, 10000u);
}

TEST_F(GameRun, ExitButtonEndsTheProcessWithCodeZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChooseOperation(OpAddition);
    for (int i = 0; i < 3; ++i) AnswerQuestion(false);
    ASSERT_TRUE(InState(StateGameOver));
    EXPECT_EXIT(Play([] { return SteerTo(Globals().gameOverShip, AimAt(ExitSprite, 200)); },
                     [] { return false; }, 600),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvo::game
