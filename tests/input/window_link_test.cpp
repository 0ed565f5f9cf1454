// The input module on the real window layer: SDL events pumped by the window reach the key and
// mouse commands, and PositionMouse acts on the engine window.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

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

TEST(InputOnTheWindow, PumpedEventsReachTheCommands) {
    ASSERT_TRUE(window::Initialize()) << window::LastError();
    window::WindowDesc desc;
    desc.title = "input test";
    desc.style |= window::WS_VISIBLE;
    auto win = window::Window::Create(desc);
    ASSERT_TRUE(win) << window::LastError();

    ResetCoreData();
    RegisterErrorRecord(CoreErrorRecord());
    devinput::ResetInputState();
    devinput::SetBackend(nullptr);
    CoreData* core = GetCoreData();
    core->hWnd = win.get();
    core->windowWidth = 640;
    core->windowHeight = 480;
    Constructor(nullptr);
    PassCoreData(core);
    Pump();

    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.windowID = win->SdlId();
    e.key.keysym.scancode = SDL_SCANCODE_SPACE;
    e.key.keysym.sym = SDLK_SPACE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = win->SdlId();
    e.wheel.y = 1;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Pump();
    EXPECT_EQ(GetScancodeState(57), 1);
    EXPECT_EQ(SpaceKey(), 1);
    EXPECT_EQ(MouseZ(), 120);

    PositionMouse(320, 240);
    EXPECT_EQ(core->mouseX, 320);
    EXPECT_EQ(core->mouseY, 240);

    Destructor();
    core->hWnd = nullptr;
    win.reset();
    window::Shutdown();
}

}  // namespace
}  // namespace korvo::input
