// The input module: keyboard, mouse and cursor commands, the typed-text entry buffer, the joystick
// and its force-feedback effects, clipboard text, registry values and the control-device list.
// Key commands read the keyboard at the moment they are called: the key state the window's events
// left, which Sync's message pump brings up to date. The frame hook reads no device; it counts the
// frame and lets go of the taps that are over. A tap (a key pressed and released before any read
// saw it down) reads as down to the reads of the frame it happened in, or, when none read the
// keyboard in that frame, to those of the next; then it is up, read or not.
#pragma once

#include <cstdint>

namespace korvo {
struct CoreData;
struct ModuleLinkTable;
}  // namespace korvo

namespace korvo::input {

// ---- Keys ------------------------------------------------------------------------------------
// Each reads the keyboard again. The named keys clear the module's copy of the key bytes when they
// answer 1; the next read fills it again, so a key held down answers 1 to every call.
int UpKey();                         // scan code 200
int DownKey();                       // 208
int LeftKey();                       // 203
int RightKey();                      // 205
int ControlKey();                    // 29 or 157
int ShiftKey();                      // 42 or 54
int SpaceKey();                      // 57
int CheckEscapeKey();                // 1
int ReturnKey();                     // 28
int GetScancodeState(int scancode);  // 1 while that key is down (0 outside 0..255)
int GetScancode();                   // lowest key down, 0 when none

// ---- Mouse and cursor ------------------------------------------------------------------------
int MouseX();  // position in logical window coordinates
int MouseY();
int MouseZ();      // wheel position (120 a notch), never reset
int MouseClick();  // 1 left + 2 right + 4 middle + 8 fourth
int MouseMoveX();  // movement since the last call of the same command
int MouseMoveY();
int MouseMoveZ();
void PositionMouse(int x, int y);  // moves the pointer to a logical window point
void ChangeMouse(int cursor);      // 0 arrow, 1 busy, 2..31 the cursors from files
void HideMouse();
void ShowMouse();

// ---- Entry buffer (the text typed into the window) -------------------------------------------
void ClearEntryBuffer();
char* GetEntryBuffer();  // new string; null when nothing was ever typed

// ---- Joystick --------------------------------------------------------------------------------
int JoystickUp();     // Y below 0
int JoystickDown();   // Y above 0
int JoystickLeft();   // X below 0
int JoystickRight();  // X above 0
int JoystickX();      // -1000..1000
int JoystickY();
int JoystickZ();
int JoystickFireA();  // buttons 0..3
int JoystickFireB();
int JoystickFireC();
int JoystickFireD();
int JoystickFireX(int button);  // button 0..31; 0 outside
int JoystickSliderA();          // the two sliders
int JoystickSliderB();
int JoystickSliderC();  // the two slider velocities
int JoystickSliderD();
int JoystickTwistX();  // rotations about X, Y, Z
int JoystickTwistY();
int JoystickTwistZ();
int JoystickHatAngle(int hat);  // hundredths of degrees, -1 centred or hat outside 0..3

// ---- Force feedback (magnitude 0..100, durations in ms with 0 for ever, angles in degrees) ---
void ForceUp(int magnitude);  // a 0.1 second push from that side
void ForceDown(int magnitude);
void ForceLeft(int magnitude);
void ForceRight(int magnitude);
void ForceAngle(int magnitude, int angle, int milliseconds);
void ForceVibrateFast(int magnitude, int milliseconds);
void ForceConstant(int magnitude, int milliseconds);
void ForceVibrateSlow(int magnitude, int milliseconds);
void ForceDamper(int magnitude, int milliseconds);
void ForceNoEffect();  // stops every effect
void ForceAutoCenterOn();
void ForceAutoCenterOff();

// ---- Clipboard -------------------------------------------------------------------------------
int WriteToClipboard(const char* text);  // 1 when written
char* GetClipboardText();                // new string; null when the clipboard has no text

// ---- Registry (the per-user store; key paths and names shorter than 255 characters) ---------
void WriteRegistryDword(const char* keyPath, const char* name, int value);
int ReadRegistryDword(const char* keyPath, const char* name);  // 0 when missing
void WriteRegistryString(const char* keyPath, const char* name, const char* text);
char* ReadRegistryString(const char* keyPath, const char* name);  // new string, empty when missing

// ---- Control devices -------------------------------------------------------------------------
void PerformCheckListForControlDevices();  // checklist: names; value A 1 with force feedback
void SetControlDevice(const char* name);   // selects the named controller
char* GetControlDevice();                  // new string: the selected controller's name
int ControlDeviceX();                      // live axes of the selected controller
int ControlDeviceY();
int ControlDeviceZ();

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | a scan code, button or hat outside its     | nothing pressed: 0 (JoystickHatAngle -1),    |
// |   range                                    |   nothing recorded                           |
// | a force command without a force-feedback   | 4101; 4102, 4103, 4104; no effect starts     |
// |   controller; with one, a magnitude        |                                              |
// |   outside 0 to 100, a duration below 0, an |                                              |
// |   angle above 360                          |                                              |
// | SetControlDevice of a name no controller   | 4001; the selected one stays                 |
// |   has                                      |                                              |
// | a cursor number without a picture, a       | nothing recorded; a registry read gives 0 or |
// |   pointer position outside the window, a   |   ""                                         |
// |   registry name not there                  |                                              |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points ---------------------------------------------------------------------
void Constructor(void* instance);       // clears the key and joystick state
void Destructor();                      // releases effects, joystick, keyboard and mouse
void SetErrorHandler(int32_t* record);  // the runtime-error record to write
void PassCoreData(CoreData* core);      // sets up keyboard and mouse, selects the joystick
void RefreshD3D(int mode);              // nothing: the module holds no device resources
void FrameHook();                       // per-frame hook: counts frames, lets go of taps that are over
// Stores the entry points above into the link table's input block.
void FillLinks(ModuleLinkTable& table);  // and its RefreshD3D slot of the display block

}  // namespace korvo::input
