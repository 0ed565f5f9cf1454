// The input module's test fixture: a fresh core record, a fake backend, the registry store in a
// scratch folder, and helpers that feed SDL events as the window layer would.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/core_data.h"
#include "core/errors.h"
#include "fake_backend.h"
#include "input/input.h"
#include "platform/registry/registry.h"
#include "support/support.h"

namespace korvo::input {

// Gives each input test a freshly started module and turns short calls into SDL events. The fake
// backend and the scratch folder are members, so both are ready before SetUp runs and still there
// during TearDown. SetUp clears the shared records and the input state before it calls
// Constructor, and hands over the error record and the core data after it.
class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetCoreData();
        RegisterErrorRecord(CoreErrorRecord());
        RecordRuntimeError(0);
        registry::SetStoreFolder(store.path());
        devinput::ResetInputState();
        Constructor(nullptr);
        SetErrorHandler(CoreErrorRecord());
        PassCoreData(GetCoreData());
    }
    void TearDown() override {
        Destructor();
        registry::SetStoreFolder("");
    }

    // Selects again after the fake's controller list changed.
    void Reselect() { PassCoreData(GetCoreData()); }

    static void Key(int key, bool down) {
        SDL_Event e;
        // SDL_Event is a union, so clearing all of it keeps the fields that aren't set below from
        // holding stray bytes.
        std::memset(&e, 0, sizeof e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        // The cast keeps only the low 8 bits, so key codes must lie between 0 and 255.
        e.key.keysym.scancode =
            static_cast<SDL_Scancode>(devinput::SdlScancodeFromKey(static_cast<uint8_t>(key)));
        devinput::HandleSdlEvent(e);
    }
    static void Move(int dx, int dy) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        devinput::HandleSdlEvent(e);
    }
    static void Wheel(int notches) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = notches;
        devinput::HandleSdlEvent(e);
    }
    static void Button(int index, bool down) {
        // The index must be 0 to 3. SDL numbers the middle button before the right one, so the
        // table is needed to put right at 1 and middle at 2.
        static const uint8_t buttons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                          SDL_BUTTON_X1};
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = buttons[index];
        devinput::HandleSdlEvent(e);
    }

    test::FakeInput fake;
    test::ScratchFolder store;
};

}  // namespace korvo::input
