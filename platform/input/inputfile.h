#pragma once
// Input files: keyboard, mouse and pad events stamped with the frame they
// belong to, one event a line, as played back (VELMAR_INPUT) and recorded
// (VELMAR_INPUT_RECORD). '#' starts a comment; blank lines are allowed.
//
//   <frame> key <key name> down|up               the window layer's key names
//   <frame> mouse move <x> <y>                    client pixels
//   <frame> mouse button left|right|middle down|up
//   <frame> mouse wheel <steps>                   notches, forward positive
//   <frame> pad <0-3> connect|disconnect
//   <frame> pad <n> button <name> down|up         A, B, X, Y, START, BACK,
//                                                 DPAD_UP, DPAD_DOWN, DPAD_LEFT,
//                                                 DPAD_RIGHT, LEFT_THUMB,
//                                                 RIGHT_THUMB, LEFT_SHOULDER,
//                                                 RIGHT_SHOULDER
//   <frame> pad <n> stick left|right <x> <y>      -1..1 each, up positive
//   <frame> pad <n> trigger left|right <value>    0..1
//
// Frames count from 1 and never go back from one line to the next. Values
// are kept in the devices' own units (stick -32768..32767, trigger 0..255),
// so that an event written back reads the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/windowinput.h"

enum InputEventKind {
  INPUT_KEY,
  INPUT_MOUSE_MOVE,
  INPUT_MOUSE_BUTTON,
  INPUT_MOUSE_WHEEL,
  INPUT_PAD_CONNECT,
  INPUT_PAD_BUTTON,
  INPUT_PAD_STICK,
  INPUT_PAD_TRIGGER
};

enum InputSide { INPUT_LEFT, INPUT_RIGHT };

struct InputEvent {
  uint32_t frame = 0;
  InputEventKind kind = INPUT_KEY;
  // Key down, mouse or pad button down, pad connected.
  bool down = false;
  // INPUT_KEY: the DirectInput key code.
  uint8_t key = 0;
  // INPUT_MOUSE_MOVE: the position; INPUT_MOUSE_WHEEL: the steps in x.
  int32_t x = 0;
  int32_t y = 0;
  WindowMouseButton mouseButton = WINDOW_MOUSE_LEFT;
  // Pad events: the slot, the button mask, the stick or trigger side and
  // its values.
  uint8_t pad = 0;
  uint16_t padButton = 0;
  InputSide side = INPUT_LEFT;
  int16_t stickX = 0;
  int16_t stickY = 0;
  uint8_t trigger = 0;

  bool operator==(const InputEvent& other) const;
};

// Bounds of what a line may say.
const uint32_t kInputLastFrame = 0x7FFFFFFF;
const int32_t kInputMousePositionLimit = 32767;  // |x|, |y|: message coordinates are 16 bits
const int32_t kInputWheelStepLimit = 273;        // 120 a notch in a signed 16-bit delta
// Files larger than this are refused before they are read.
const size_t kInputFileSizeLimit = 64u * 1024u * 1024u;

// Parses a whole text. On the first bad line: false, events untouched and
// *error "<name>:<line>: <what is wrong>".
bool ParseInputText(const char* text, size_t size, const char* name, std::vector<InputEvent>* events,
                    std::string* error);
// Reads and parses a file; *error names the file when it cannot be read.
bool ReadInputFile(const char* path, std::vector<InputEvent>* events, std::string* error);
// One line, without its line end, that ParseInputText reads back as the
// same event. False for an event that has no line (a key without a name).
bool FormatInputEvent(const InputEvent& event, std::string* line);

// Stick and trigger values in the file's units and the devices'.
int16_t StickOfValue(double value);
double ValueOfStick(int16_t stick);
uint8_t TriggerOfValue(double value);
double ValueOfTrigger(uint8_t trigger);

// Pad button names by XInput mask; 0 / null when unknown.
uint16_t PadButtonOfName(const char* name);
const char* NameOfPadButton(uint16_t mask);
// Every named mask, in the table's order.
const uint16_t* GetPadButtonMasks(int* count);
