// The one table of the keys the window layer knows: physical keys (SDL2
// scancodes) with their DirectInput key codes, virtual keys and the engine's
// names for them (those of its key-name table; none for the two keys it has
// no name for). Scancodes, not key symbols: the DirectInput keyboard
// reports where a key sits, whatever the layout. Played-back and recorded
// input names its keys by this table.
#include <SDL2/SDL_scancode.h>

#include <cstring>

#include "platform/win32/displaywindow.h"

namespace {

// Translates keys between SDL scancodes, DirectInput codes, virtual keys and names by scanning one
// constant table from the top. The DirectInput code is the hub: scancodes and names lead to it,
// and it leads on to a virtual key or a name. Scancodes also give virtual keys directly, but no
// lookup starts from a virtual key. An unknown key yields 0, or null where a name is asked for.
// Nothing here changes after start-up, so the functions need no lock and no order of calls.
struct DisplayKeyRow {
  SDL_Scancode scancode;
  // Not unique: the two backslash rows share 0x2B, so a search by this code stops at the first of
  // them.
  uint8_t directInputKey;
  // Shared by some keys: RETURN and NUMPADENTER both have 0x0D, and the backslash and YEN rows
  // both have 0xDC. It cannot identify a row by itself.
  uint8_t virtualKey;
  // Null for a key without a name, so it must be tested before it is compared. Names are compared
  // byte for byte, which makes their exact spelling part of the contract with recorded input.
  const char* name;
};

// Row order matters where a DirectInput code or a name repeats, since the first row wins. The two
// 0x2B rows agree in virtual key and name, so either gives the same answer. No row uses 0 in
// either code column, which leaves 0 free to mean "no key"; a new row has to keep to that.
const DisplayKeyRow kDisplayKeyRows[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 0x1B, "ESCAPE"},       {SDL_SCANCODE_1, 0x02, '1', "1"},
    {SDL_SCANCODE_2, 0x03, '2', "2"},             {SDL_SCANCODE_3, 0x04, '3', "3"},
    {SDL_SCANCODE_4, 0x05, '4', "4"},             {SDL_SCANCODE_5, 0x06, '5', "5"},
    {SDL_SCANCODE_6, 0x07, '6', "6"},             {SDL_SCANCODE_7, 0x08, '7', "7"},
    {SDL_SCANCODE_8, 0x09, '8', "8"},             {SDL_SCANCODE_9, 0x0A, '9', "9"},
    {SDL_SCANCODE_0, 0x0B, '0', "0"},             {SDL_SCANCODE_MINUS, 0x0C, 0xBD, "-"},
    {SDL_SCANCODE_EQUALS, 0x0D, 0xBB, "="},       {SDL_SCANCODE_BACKSPACE, 0x0E, 0x08, "BACKSPACE"},
    {SDL_SCANCODE_TAB, 0x0F, 0x09, "TAB"},          {SDL_SCANCODE_Q, 0x10, 'Q', "Q"},
    {SDL_SCANCODE_W, 0x11, 'W', "W"},             {SDL_SCANCODE_E, 0x12, 'E', "E"},
    {SDL_SCANCODE_R, 0x13, 'R', "R"},             {SDL_SCANCODE_T, 0x14, 'T', "T"},
    {SDL_SCANCODE_Y, 0x15, 'Y', "Y"},             {SDL_SCANCODE_U, 0x16, 'U', "U"},
    {SDL_SCANCODE_I, 0x17, 'I', "I"},             {SDL_SCANCODE_O, 0x18, 'O', "O"},
    {SDL_SCANCODE_P, 0x19, 'P', "P"},             {SDL_SCANCODE_LEFTBRACKET, 0x1A, 0xDB, "["},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, 0xDD, "]"}, {SDL_SCANCODE_RETURN, 0x1C, 0x0D, "RETURN"},
    {SDL_SCANCODE_LCTRL, 0x1D, 0xA2, "LCONTROL"},        {SDL_SCANCODE_A, 0x1E, 'A', "A"},
    {SDL_SCANCODE_S, 0x1F, 'S', "S"},             {SDL_SCANCODE_D, 0x20, 'D', "D"},
    {SDL_SCANCODE_F, 0x21, 'F', "F"},             {SDL_SCANCODE_G, 0x22, 'G', "G"},
    {SDL_SCANCODE_H, 0x23, 'H', "H"},             {SDL_SCANCODE_J, 0x24, 'J', "J"},
    {SDL_SCANCODE_K, 0x25, 'K', "K"},             {SDL_SCANCODE_L, 0x26, 'L', "L"},
    {SDL_SCANCODE_SEMICOLON, 0x27, 0xBA, ";"},    {SDL_SCANCODE_APOSTROPHE, 0x28, 0xDE, "'"},
    {SDL_SCANCODE_GRAVE, 0x29, 0xC0, "\xB4"},        {SDL_SCANCODE_LSHIFT, 0x2A, 0xA0, "LSHIFT"},
    {SDL_SCANCODE_BACKSLASH, 0x2B, 0xDC, "\\"},    {SDL_SCANCODE_NONUSHASH, 0x2B, 0xDC, "\\"},
    {SDL_SCANCODE_Z, 0x2C, 'Z', "Z"},             {SDL_SCANCODE_X, 0x2D, 'X', "X"},
    {SDL_SCANCODE_C, 0x2E, 'C', "C"},             {SDL_SCANCODE_V, 0x2F, 'V', "V"},
    {SDL_SCANCODE_B, 0x30, 'B', "B"},             {SDL_SCANCODE_N, 0x31, 'N', "N"},
    {SDL_SCANCODE_M, 0x32, 'M', "M"},             {SDL_SCANCODE_COMMA, 0x33, 0xBC, ","},
    {SDL_SCANCODE_PERIOD, 0x34, 0xBE, "."},       {SDL_SCANCODE_SLASH, 0x35, 0xBF, "/"},
    {SDL_SCANCODE_RSHIFT, 0x36, 0xA1, "RSHIFT"},       {SDL_SCANCODE_KP_MULTIPLY, 0x37, 0x6A, "NUMPAD*"},
    {SDL_SCANCODE_LALT, 0x38, 0xA4, "LALT"},         {SDL_SCANCODE_SPACE, 0x39, 0x20, "SPACE"},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, 0x14, "CAPSLOCK"},     {SDL_SCANCODE_F1, 0x3B, 0x70, "F1"},
    {SDL_SCANCODE_F2, 0x3C, 0x71, "F2"},           {SDL_SCANCODE_F3, 0x3D, 0x72, "F3"},
    {SDL_SCANCODE_F4, 0x3E, 0x73, "F4"},           {SDL_SCANCODE_F5, 0x3F, 0x74, "F5"},
    {SDL_SCANCODE_F6, 0x40, 0x75, "F6"},           {SDL_SCANCODE_F7, 0x41, 0x76, "F7"},
    {SDL_SCANCODE_F8, 0x42, 0x77, "F8"},           {SDL_SCANCODE_F9, 0x43, 0x78, "F9"},
    {SDL_SCANCODE_F10, 0x44, 0x79, "F10"},          {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 0x90, "NUMLOCK"},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, 0x91, "SCROLLOCK"},   {SDL_SCANCODE_KP_7, 0x47, 0x67, "NUMPAD7"},
    {SDL_SCANCODE_KP_8, 0x48, 0x68, "NUMPAD8"},         {SDL_SCANCODE_KP_9, 0x49, 0x69, "NUMPAD9"},
    {SDL_SCANCODE_KP_MINUS, 0x4A, 0x6D, "NUMPAD-"},     {SDL_SCANCODE_KP_4, 0x4B, 0x64, "NUMPAD4"},
    {SDL_SCANCODE_KP_5, 0x4C, 0x65, "NUMPAD5"},         {SDL_SCANCODE_KP_6, 0x4D, 0x66, "NUMPAD6"},
    {SDL_SCANCODE_KP_PLUS, 0x4E, 0x6B, "NUMPAD+"},      {SDL_SCANCODE_KP_1, 0x4F, 0x61, "NUMPAD1"},
    {SDL_SCANCODE_KP_2, 0x50, 0x62, "NUMPAD2"},         {SDL_SCANCODE_KP_3, 0x51, 0x63, "NUMPAD3"},
    {SDL_SCANCODE_KP_0, 0x52, 0x60, "NUMPAD0"},         {SDL_SCANCODE_KP_PERIOD, 0x53, 0x6E, "NUMPAD."},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, 0xE2, nullptr}, {SDL_SCANCODE_F11, 0x57, 0x7A, "F11"},
    {SDL_SCANCODE_F12, 0x58, 0x7B, "F12"},          {SDL_SCANCODE_F13, 0x64, 0x7C, "F13"},
    {SDL_SCANCODE_F14, 0x65, 0x7D, "F14"},          {SDL_SCANCODE_F15, 0x66, 0x7E, "F15"},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70, 0x15, "KANA"}, {SDL_SCANCODE_INTERNATIONAL4, 0x79, 0x1C, "CONVERT"},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B, 0x1D, "NOCONVERT"}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D, 0xDC, "YEN"},
    {SDL_SCANCODE_KP_EQUALS, 0x8D, 0x92, "NUMPAD="},    {SDL_SCANCODE_KP_ENTER, 0x9C, 0x0D, "NUMPADENTER"},
    {SDL_SCANCODE_RCTRL, 0x9D, 0xA3, "RCONTROL"},        {SDL_SCANCODE_KP_COMMA, 0xB3, 0x6C, "NUMPAD,"},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5, 0x6F, "NUMPAD/"},    {SDL_SCANCODE_PRINTSCREEN, 0xB7, 0x2C, "SYSRQ"},
    {SDL_SCANCODE_RALT, 0xB8, 0xA5, "RALT"},         {SDL_SCANCODE_PAUSE, 0xC5, 0x13, "PAUSE"},
    {SDL_SCANCODE_HOME, 0xC7, 0x24, "HOME"},         {SDL_SCANCODE_UP, 0xC8, 0x26, "UP"},
    {SDL_SCANCODE_PAGEUP, 0xC9, 0x21, "PAGEUP"},       {SDL_SCANCODE_LEFT, 0xCB, 0x25, "LEFT"},
    {SDL_SCANCODE_RIGHT, 0xCD, 0x27, "RIGHT"},        {SDL_SCANCODE_END, 0xCF, 0x23, "END"},
    {SDL_SCANCODE_DOWN, 0xD0, 0x28, "DOWN"},         {SDL_SCANCODE_PAGEDOWN, 0xD1, 0x22, "PAGEDOWN"},
    {SDL_SCANCODE_INSERT, 0xD2, 0x2D, "INSERT"},       {SDL_SCANCODE_DELETE, 0xD3, 0x2E, "DELETE"},
    {SDL_SCANCODE_LGUI, 0xDB, 0x5B, "LWIN"},         {SDL_SCANCODE_RGUI, 0xDC, 0x5C, "RWIN"},
    {SDL_SCANCODE_APPLICATION, 0xDD, 0x5D, nullptr},
};

// Takes a plain int, so a value outside SDL's range simply matches no row. The pointer refers to
// the constant table and stays valid for the life of the program.
const DisplayKeyRow* FindDisplayKeyRow(int scancode) {
  for (const DisplayKeyRow& row : kDisplayKeyRows)
    if (row.scancode == scancode) return &row;
  // Reached for a scancode without a row; both callers turn this null into 0.
  return nullptr;
}

}  // namespace

// Right Ctrl gives 0x9D and left Ctrl 0x1D, so the two sides stay distinct. The window layer's key
// handler passes the result on without testing it, so 0 also reaches DeliverKeyEvent for a key
// that is not in the table.
uint8_t DirectInputKeyOfScancode(int scancode) {
  const DisplayKeyRow* row = FindDisplayKeyRow(scancode);
  return row ? row->directInputKey : 0;
}

// Keys that differ by scancode can come out the same here: the main Enter key and the keypad's
// both give 0x0D. Code that must tell them apart needs the DirectInput code, 0x1C against 0x9C.
uint8_t VirtualKeyOfScancode(int scancode) {
  const DisplayKeyRow* row = FindDisplayKeyRow(scancode);
  return row ? row->virtualKey : 0;
}

// Scans by DirectInput code instead of going through FindDisplayKeyRow, which knows only
// scancodes. For example, 0x9C finds the NUMPADENTER row and returns 0x0D. Key 0 is refused
// explicitly, so "no key" stays "no key" whatever the rows hold.
uint8_t VirtualKeyOfDirectInputKey(uint8_t key) {
  for (const DisplayKeyRow& row : kDisplayKeyRows)
    if (key != 0 && row.directInputKey == key) return row.virtualKey;
  return 0;
}

// The match is exact and case-sensitive: "RETURN" gives 0x1C, "Return" gives 0. Rows without a
// name are skipped because strcmp must not be handed a null pointer.
uint8_t DirectInputKeyOfName(const char* name) {
  if (name == nullptr) return 0;
  for (const DisplayKeyRow& row : kDisplayKeyRows)
    if (row.name != nullptr && std::strcmp(row.name, name) == 0) return row.directInputKey;
  return 0;
}

// The reverse of DirectInputKeyOfName: a name returned here leads back to the same code, 0x2B
// included. Null has two meanings, a code with no row and a known key without a name such as 0x56,
// so it does not prove the key unknown. The text is a string literal that the caller must not
// free.
const char* NameOfDirectInputKey(uint8_t key) {
  for (const DisplayKeyRow& row : kDisplayKeyRows)
    if (key != 0 && row.directInputKey == key) return row.name;
  return nullptr;
}
