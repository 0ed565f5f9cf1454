// Real message boxes for interactive sessions: the os message-box sink shows an SDL box with the
// buttons and icon the style asks for. Headless runs keep the default sink (standard error).
#include <SDL2/SDL.h>

#include <cstdio>

#include "platform/os/os.h"
#include "platform/window/window_internal.h"

namespace korvo::window::detail {
namespace {

int ShowSdlBox(const os::MessageBoxRequest& box) {
    uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
    switch (box.style & 0xF0) {
        case os::MbIconError:
            flags = SDL_MESSAGEBOX_ERROR;
            break;
        case os::MbIconWarning:
            flags = SDL_MESSAGEBOX_WARNING;
            break;
        default:
            break;
    }
    SDL_MessageBoxButtonData buttons[2];
    int count = 1;
    switch (box.style & 0xF) {
        case os::MbYesNo:
            buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, os::IdYes, "Yes"};
            buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, os::IdNo, "No"};
            count = 2;
            break;
        case os::MbOkCancel:
            buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, os::IdOk, "OK"};
            buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, os::IdCancel, "Cancel"};
            count = 2;
            break;
        default:
            buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                          os::IdOk, "OK"};
            break;
    }
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.title = box.caption.c_str();
    data.message = box.text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        std::fprintf(stderr, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
        return (box.style & 0xF) == os::MbYesNo ? os::IdYes : os::IdOk;
    }
    // A box closed without a button answers as its Escape button would.
    return pressed >= 0 ? pressed : buttons[count - 1].buttonid;
}

}  // namespace

void InstallMessageBoxSink() {
    if (os::IsHeadless()) return;
    os::SetMessageBoxSink(ShowSdlBox);
}

}  // namespace korvo::window::detail
