// The input module on the real window layer: SDL events pumped by the window reach the key and
// mouse commands, and PositionMouse acts on the engine window.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/core_data.h"
#include "core/errors.h"
#include "input/input.h"
#include "platform/input/input.h"
#include "platform/window/window.h"

namespace korvo::input {
namespace {

void Pump() {
    window::Message m;
    while (window::PeekMessage(m)) window::DispatchMessage(m);
}

// The engine window with the input module set up on it, as Sync leaves it between frames.
class InputOnTheWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(window::Initialize()) << window::LastError();
        window::WindowDesc desc;
        desc.title = "input test";
        desc.style |= window::WS_VISIBLE;
        win_ = window::Window::Create(desc);
        ASSERT_TRUE(win_) << window::LastError();

        ResetCoreData();
        RegisterErrorRecord(CoreErrorRecord());
        devinput::ResetInputState();
        devinput::SetBackend(nullptr);
        core_ = GetCoreData();
        core_->hWnd = win_.get();
        core_->windowWidth = 640;
        core_->windowHeight = 480;
        Constructor(nullptr);
        PassCoreData(core_);
        Pump();
    }
    void TearDown() override {
        if (!win_) return;
        Destructor();
        core_->hWnd = nullptr;
        win_.reset();
        window::Shutdown();
    }

    void PushKey(Uint32 type, SDL_Scancode code, SDL_Keycode sym) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = type;
        e.key.windowID = win_->SdlId();
        e.key.keysym.scancode = code;
        e.key.keysym.sym = sym;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // Space pressed and released between two pumps, as a quick tap between frames comes.
    void TapSpace() {
        PushKey(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE);
        PushKey(SDL_KEYUP, SDL_SCANCODE_SPACE, SDLK_SPACE);
        Pump();
    }

    std::unique_ptr<window::Window> win_;
    CoreData* core_ = nullptr;
};

TEST_F(InputOnTheWindow, PumpedEventsReachTheCommands) {
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE);
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = win_->SdlId();
    e.wheel.y = 1;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Pump();
    EXPECT_EQ(GetScancodeState(57), 1);
    EXPECT_EQ(SpaceKey(), 1);
    EXPECT_EQ(MouseZ(), 120);

    PositionMouse(320, 240);
    EXPECT_EQ(core_->mouseX, 320);
    EXPECT_EQ(core_->mouseY, 240);
}

TEST_F(InputOnTheWindow, ATapPumpedFromTheWindowIsSeenByItsFrameOrTheNextThenGone) {
    // Read in the frame it came in: down for that frame, up in the next.
    TapSpace();
    EXPECT_EQ(SpaceKey(), 1);
    EXPECT_EQ(SpaceKey(), 1);
    FrameHook();
    EXPECT_EQ(SpaceKey(), 0);
    // No read in its frame: the next frame's reads see it, the one after does not.
    TapSpace();
    FrameHook();
    EXPECT_EQ(GetScancodeState(57), 1);
    FrameHook();
    EXPECT_EQ(GetScancodeState(57), 0);
    // Never read: 6000 frames later it is up.
    TapSpace();
    for (int i = 0; i < 6000; ++i) FrameHook();
    EXPECT_EQ(SpaceKey(), 0);
    EXPECT_EQ(GetScancode(), 0);
}

}  // namespace
}  // namespace korvo::input
