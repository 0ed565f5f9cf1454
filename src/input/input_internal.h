// The input module's state, shared by its keyboard and mouse, joystick and device sources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/input/input.h"

namespace korvo {
struct CoreData;
}

namespace korvo::input::detail {

// Effect slots of the selected joystick.
enum EffectSlot : int {
    SlotUp,
    SlotDown,
    SlotLeft,
    SlotRight,  // the directional pushes
    SlotAngle,
    SlotFast,
    SlotConstant,
    SlotSlow,
    SlotUnused,
    SlotDamper1,
    SlotDamper2,
    EffectSlotCount
};

struct ModuleState {
    CoreData* core = nullptr;
    bool keyboard = false;  // the devices are held
    bool mouse = false;

    uint8_t keys[devinput::KeyCount] = {};
    devinput::MouseState mouseState;
    int32_t moveX = 0, moveY = 0, moveZ = 0;  // since the last MouseMoveX / Y / Z
    int32_t wheel = 0;                        // since the core record was passed

    std::unique_ptr<devinput::Joystick> joystick;
    bool forceFeedback = false;
    std::string wantedName;  // empty: any controller
    int wantedIndex = 0;     // -1: at any position
    std::string selectedName;
    devinput::JoystickState live{};
    devinput::JoystickState command{};
    std::unique_ptr<devinput::Effect> effects[EffectSlotCount];
};

ModuleState& State();

// A new string allocated through the core record's allocator (the caller frees it the same way).
char* NewString(std::string_view text);

// Joystick selection and release (joystick.cpp).
void ReleaseEffects();
void ReleaseJoystick();
// Selects the first controller with that product name (empty: any) at that enumeration position
// (-1: any), force-feedback controllers first, and makes them the wanted name and index. When none
// can be selected, the current controller stays when keepCurrent is set and is released otherwise.
// False when none was selected.
bool SelectJoystick(const std::string& name, int index, bool keepCurrent);
void ReadJoystick();

}  // namespace korvo::input::detail
