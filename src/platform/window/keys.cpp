// SDL keys to virtual-key codes and set-1 scan codes. Letters follow the keyboard layout (the
// key that types A is VK 'A'); every other key is known by its position on the keyboard.
#include <SDL2/SDL.h>

#include "platform/window/window.h"

namespace korvo::window {
namespace {

// Translates one SDL key event into the virtual-key code, set-1 scan code and extended flag that
// Windows-style key messages carry. TranslateKey looks the physical position up with ByScancode,
// which returns an Entry, and then replaces only the virtual key when the layout types a letter
// there. The scan code and flag therefore always describe the position, whatever the layout. The
// flag stands for the E0 prefix of set 1 and is often all that tells apart two keys with the same
// scan code. No state is kept, and an unknown position gives zeros.
struct Entry {
    uint8_t vk, scan;
    bool ext;
};

// Runs of neighbouring SDL scancodes are computed by offset; everything irregular goes through the
// switch. SDL numbers its scancodes by the USB keyboard usage table, so A to Z, 1 to 9 and F1 to
// F10 are each contiguous there.
Entry ByScancode(int sc) {
    // Letters A..Z in scancode order, with their set-1 codes.
    static constexpr uint8_t letterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                               0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                               0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // SDL_SCANCODE_C is offset 2, which gives 'C' and letterScan[2] = 0x2E. The scan codes need a
    // table because set 1 numbers letters by keyboard row, not by alphabet.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return {static_cast<uint8_t>('A' + sc - SDL_SCANCODE_A), letterScan[sc - SDL_SCANCODE_A], false};
    // The 5 key is offset 4: VK '5' and scan 0x02 + 4 = 0x06. The 0 key has its own case below,
    // since it follows 9 on the keyboard while the character '0' comes before '1'.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return {static_cast<uint8_t>('1' + sc - SDL_SCANCODE_1),
                static_cast<uint8_t>(0x02 + sc - SDL_SCANCODE_1), false};
    // F5 is offset 4: VK 0x74 and scan 0x3B + 4 = 0x3F. The run stops at F10 (0x44), as F11 and
    // F12 have scan codes elsewhere.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
        return {static_cast<uint8_t>(VK_F1 + sc - SDL_SCANCODE_F1),
                static_cast<uint8_t>(0x3B + sc - SDL_SCANCODE_F1), false};
    // The virtual keys run on evenly to VK_F13 + 11 = 0x87 (VK_F24), but the scan codes jump from
    // 0x6E to 0x76 at the end, hence the table.
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) {
        static constexpr uint8_t fScan[12] = {0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
                                              0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76};
        return {static_cast<uint8_t>(VK_F13 + sc - SDL_SCANCODE_F13), fScan[sc - SDL_SCANCODE_F13], false};
    }
    switch (sc) {
        case SDL_SCANCODE_0:
            return {'0', 0x0B, false};
        // Shares VK and scan code with the keypad's Enter; only the extended flag differs.
        case SDL_SCANCODE_RETURN:
            return {VK_RETURN, 0x1C, false};
        case SDL_SCANCODE_ESCAPE:
            return {VK_ESCAPE, 0x01, false};
        case SDL_SCANCODE_BACKSPACE:
            return {VK_BACK, 0x0E, false};
        case SDL_SCANCODE_TAB:
            return {VK_TAB, 0x0F, false};
        case SDL_SCANCODE_SPACE:
            return {VK_SPACE, 0x39, false};
        // Punctuation keeps the code of its position: the VK_OEM value stays the same even if the
        // layout types another symbol there, unless it types a letter.
        case SDL_SCANCODE_MINUS:
            return {VK_OEM_MINUS, 0x0C, false};
        case SDL_SCANCODE_EQUALS:
            return {VK_OEM_PLUS, 0x0D, false};
        case SDL_SCANCODE_LEFTBRACKET:
            return {VK_OEM_4, 0x1A, false};
        case SDL_SCANCODE_RIGHTBRACKET:
            return {VK_OEM_6, 0x1B, false};
        case SDL_SCANCODE_BACKSLASH:
            return {VK_OEM_5, 0x2B, false};
        // The extra key of ISO keyboards reports the same codes as the backslash key, so the two
        // cannot be told apart afterwards.
        case SDL_SCANCODE_NONUSHASH:
            return {VK_OEM_5, 0x2B, false};
        case SDL_SCANCODE_SEMICOLON:
            return {VK_OEM_1, 0x27, false};
        case SDL_SCANCODE_APOSTROPHE:
            return {VK_OEM_7, 0x28, false};
        case SDL_SCANCODE_GRAVE:
            return {VK_OEM_3, 0x29, false};
        case SDL_SCANCODE_COMMA:
            return {VK_OEM_COMMA, 0x33, false};
        case SDL_SCANCODE_PERIOD:
            return {VK_OEM_PERIOD, 0x34, false};
        case SDL_SCANCODE_SLASH:
            return {VK_OEM_2, 0x35, false};
        case SDL_SCANCODE_CAPSLOCK:
            return {VK_CAPITAL, 0x3A, false};
        // VK_F1 + 10 is 0x7A, continuing the F1 run, while scan 0x57 does not follow F10's 0x44.
        case SDL_SCANCODE_F11:
            return {VK_F1 + 10, 0x57, false};
        case SDL_SCANCODE_F12:
            return {VK_F1 + 11, 0x58, false};
        // Scan 0x37 is also the keypad's multiply key, which is not extended.
        case SDL_SCANCODE_PRINTSCREEN:
            return {VK_SNAPSHOT, 0x37, true};
        case SDL_SCANCODE_SCROLLLOCK:
            return {VK_SCROLL, 0x46, false};
        // Pause and Num Lock share scan 0x45. Here Pause is the plain one and Num Lock the
        // extended one, as Windows reports them.
        case SDL_SCANCODE_PAUSE:
            return {VK_PAUSE, 0x45, false};
        // The navigation keys and arrows reuse the keypad's scan codes with the extended flag set:
        // Insert is 0x52 like keypad 0, Home 0x47 like keypad 7. Dropping the flag would make them
        // look like keypad keys.
        case SDL_SCANCODE_INSERT:
            return {VK_INSERT, 0x52, true};
        case SDL_SCANCODE_HOME:
            return {VK_HOME, 0x47, true};
        case SDL_SCANCODE_PAGEUP:
            return {VK_PRIOR, 0x49, true};
        case SDL_SCANCODE_DELETE:
            return {VK_DELETE, 0x53, true};
        case SDL_SCANCODE_END:
            return {VK_END, 0x4F, true};
        case SDL_SCANCODE_PAGEDOWN:
            return {VK_NEXT, 0x51, true};
        case SDL_SCANCODE_RIGHT:
            return {VK_RIGHT, 0x4D, true};
        case SDL_SCANCODE_LEFT:
            return {VK_LEFT, 0x4B, true};
        case SDL_SCANCODE_DOWN:
            return {VK_DOWN, 0x50, true};
        case SDL_SCANCODE_UP:
            return {VK_UP, 0x48, true};
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return {VK_NUMLOCK, 0x45, true};
        // The same scan code as the main slash key (0x35), told apart by the flag.
        case SDL_SCANCODE_KP_DIVIDE:
            return {VK_DIVIDE, 0x35, true};
        case SDL_SCANCODE_KP_MULTIPLY:
            return {VK_MULTIPLY, 0x37, false};
        case SDL_SCANCODE_KP_MINUS:
            return {VK_SUBTRACT, 0x4A, false};
        case SDL_SCANCODE_KP_PLUS:
            return {VK_ADD, 0x4E, false};
        case SDL_SCANCODE_KP_ENTER:
            return {VK_RETURN, 0x1C, true};
        // Keypad digits give VK_NUMPAD codes whatever the Num Lock state, which is not looked at
        // here. Their scan codes go row by row from the top: 7 to 9 are 0x47 to 0x49, 4 to 6 are
        // 0x4B to 0x4D, 1 to 3 are 0x4F to 0x51; the gaps are minus (0x4A) and plus (0x4E).
        case SDL_SCANCODE_KP_1:
            return {VK_NUMPAD0 + 1, 0x4F, false};
        case SDL_SCANCODE_KP_2:
            return {VK_NUMPAD0 + 2, 0x50, false};
        case SDL_SCANCODE_KP_3:
            return {VK_NUMPAD0 + 3, 0x51, false};
        case SDL_SCANCODE_KP_4:
            return {VK_NUMPAD0 + 4, 0x4B, false};
        case SDL_SCANCODE_KP_5:
            return {VK_NUMPAD0 + 5, 0x4C, false};
        case SDL_SCANCODE_KP_6:
            return {VK_NUMPAD0 + 6, 0x4D, false};
        case SDL_SCANCODE_KP_7:
            return {VK_NUMPAD0 + 7, 0x47, false};
        case SDL_SCANCODE_KP_8:
            return {VK_NUMPAD0 + 8, 0x48, false};
        case SDL_SCANCODE_KP_9:
            return {VK_NUMPAD0 + 9, 0x49, false};
        case SDL_SCANCODE_KP_0:
            return {VK_NUMPAD0, 0x52, false};
        case SDL_SCANCODE_KP_PERIOD:
            return {VK_DECIMAL, 0x53, false};
        case SDL_SCANCODE_KP_COMMA:
            return {VK_SEPARATOR, 0x7E, false};
        case SDL_SCANCODE_KP_EQUALS:
            return {VK_CLEAR, 0x0D, true};
        case SDL_SCANCODE_NONUSBACKSLASH:
            return {VK_OEM_102, 0x56, false};
        case SDL_SCANCODE_APPLICATION:
            return {VK_APPS, 0x5D, true};
        case SDL_SCANCODE_MENU:
            return {VK_APPS, 0x5D, true};
        // A scan code of 0 means the key has only a virtual key in this table; do not use such an
        // entry's scan code to identify it.
        case SDL_SCANCODE_EXECUTE:
            return {VK_EXECUTE, 0, false};
        case SDL_SCANCODE_HELP:
            return {VK_HELP, 0, false};
        case SDL_SCANCODE_SELECT:
            return {VK_SELECT, 0, false};
        // Media keys borrow scan codes of ordinary keys plus the extended flag: mute is 0x20,
        // which without the flag is D.
        case SDL_SCANCODE_MUTE:
            return {VK_VOLUME_MUTE, 0x20, true};
        case SDL_SCANCODE_VOLUMEUP:
            return {VK_VOLUME_UP, 0x30, true};
        case SDL_SCANCODE_VOLUMEDOWN:
            return {VK_VOLUME_DOWN, 0x2E, true};
        case SDL_SCANCODE_INTERNATIONAL1:
            return {0xC1, 0x73, false};
        // 0xDC equals VK_OEM_5, so this key and the backslash key share a virtual key and differ
        // only in scan code, 0x7D against 0x2B.
        case SDL_SCANCODE_INTERNATIONAL3:
            return {0xDC, 0x7D, false};
        case SDL_SCANCODE_INTERNATIONAL4:
            return {VK_CONVERT, 0x79, false};
        case SDL_SCANCODE_INTERNATIONAL5:
            return {VK_NONCONVERT, 0x7B, false};
        case SDL_SCANCODE_LANG1:
            return {VK_KANA, 0x72, false};
        case SDL_SCANCODE_LANG2:
            return {VK_HANJA, 0x71, false};
        // The same virtual key as Print Screen, but with its own scan code, 0x54, and not
        // extended.
        case SDL_SCANCODE_SYSREQ:
            return {VK_SNAPSHOT, 0x54, false};
        // Shares scan 0x46 with Scroll Lock and is set apart by the flag.
        case SDL_SCANCODE_CANCEL:
            return {VK_CANCEL, 0x46, true};
        case SDL_SCANCODE_CLEAR:
            return {VK_CLEAR, 0x4C, false};
        case SDL_SCANCODE_PRIOR:
            return {VK_PRIOR, 0x49, true};
        case SDL_SCANCODE_RETURN2:
            return {VK_RETURN, 0x1C, false};
        case SDL_SCANCODE_SEPARATOR:
            return {VK_SEPARATOR, 0, false};
        case SDL_SCANCODE_CRSEL:
            return {VK_CRSEL, 0, false};
        case SDL_SCANCODE_EXSEL:
            return {VK_EXSEL, 0, false};
        // Control, Shift and Alt give the side-neutral codes, not VK_LCONTROL and its like. The
        // side can be recovered from the rest: the flag marks right Control and right Alt, while
        // the two Shifts differ by scan code, 0x2A and 0x36.
        case SDL_SCANCODE_LCTRL:
            return {VK_CONTROL, 0x1D, false};
        case SDL_SCANCODE_LSHIFT:
            return {VK_SHIFT, 0x2A, false};
        case SDL_SCANCODE_LALT:
            return {VK_MENU, 0x38, false};
        // Unlike the other modifiers, these have a separate virtual key for each side.
        case SDL_SCANCODE_LGUI:
            return {VK_LWIN, 0x5B, true};
        case SDL_SCANCODE_RCTRL:
            return {VK_CONTROL, 0x1D, true};
        case SDL_SCANCODE_RSHIFT:
            return {VK_SHIFT, 0x36, false};
        case SDL_SCANCODE_RALT:
            return {VK_MENU, 0x38, true};
        case SDL_SCANCODE_RGUI:
            return {VK_RWIN, 0x5C, true};
        // The mode-switch key is reported exactly like right Alt.
        case SDL_SCANCODE_MODE:
            return {VK_MENU, 0x38, true};
        case SDL_SCANCODE_AUDIONEXT:
            return {VK_MEDIA_NEXT_TRACK, 0x19, true};
        case SDL_SCANCODE_AUDIOPREV:
            return {VK_MEDIA_PREV_TRACK, 0x10, true};
        case SDL_SCANCODE_AUDIOSTOP:
            return {VK_MEDIA_STOP, 0x24, true};
        case SDL_SCANCODE_AUDIOPLAY:
            return {VK_MEDIA_PLAY_PAUSE, 0x22, true};
        case SDL_SCANCODE_AUDIOMUTE:
            return {VK_VOLUME_MUTE, 0x20, true};
        case SDL_SCANCODE_MEDIASELECT:
            return {VK_LAUNCH_MEDIA_SELECT, 0x6D, true};
        case SDL_SCANCODE_WWW:
            return {VK_BROWSER_HOME, 0x32, true};
        case SDL_SCANCODE_MAIL:
            return {VK_LAUNCH_MAIL, 0x6C, true};
        case SDL_SCANCODE_CALCULATOR:
            return {VK_LAUNCH_APP2, 0x21, true};
        case SDL_SCANCODE_COMPUTER:
            return {VK_LAUNCH_APP1, 0x6B, true};
        case SDL_SCANCODE_AC_SEARCH:
            return {VK_BROWSER_SEARCH, 0x65, true};
        case SDL_SCANCODE_AC_HOME:
            return {VK_BROWSER_HOME, 0x32, true};
        case SDL_SCANCODE_AC_BACK:
            return {VK_BROWSER_BACK, 0x6A, true};
        case SDL_SCANCODE_AC_FORWARD:
            return {VK_BROWSER_FORWARD, 0x69, true};
        case SDL_SCANCODE_AC_STOP:
            return {VK_BROWSER_STOP, 0x68, true};
        case SDL_SCANCODE_AC_REFRESH:
            return {VK_BROWSER_REFRESH, 0x67, true};
        case SDL_SCANCODE_AC_BOOKMARKS:
            return {VK_BROWSER_FAVORITES, 0x66, true};
        case SDL_SCANCODE_SLEEP:
            return {VK_SLEEP, 0x5F, true};
        default:
            break;
    }
    // Virtual key 0 means an unmapped position. TranslateKey can still put a letter there if the
    // layout types one.
    return {0, 0, false};
}

}  // namespace

// On a French layout the key at the Q position types 'a': ByScancode gives 'Q' with scan 0x10, and
// the result is VK 'A' with scan 0x10. SDL keycodes for letters are lower case even with Shift
// held, so testing a to z is enough. A key that types no Latin letter, as on a Cyrillic layout,
// keeps its position's code.
KeyCode TranslateKey(int sdlScancode, int sdlKeycode) {
    Entry e = ByScancode(sdlScancode);
    KeyCode k{e.vk, e.scan, e.ext};
    // Letters take the layout's letter (the key that types 'a' reads as VK 'A').
    if (sdlKeycode >= 'a' && sdlKeycode <= 'z') k.virtualKey = static_cast<uint8_t>(sdlKeycode - 'a' + 'A');
    return k;
}

}  // namespace korvo::window
