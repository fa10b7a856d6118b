/*
 * Keeps a state byte for each scan code and translates scan codes to names. Update reads all 256
 * keys from DirectInput and hands them to ApplyReadings, which compares them with the stored down
 * bits to derive the pressed and released edges. When a read fails, all states are cleared and a
 * lost device is acquired again for the next update. One keyboard is shared through g_keyboard,
 * set by CreateKeyboard and cleared by the destructor.
 */
#include "libs/adapter/win32/keyboard_win32.h"

#include <cstring>
#include <new>

#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/memory/memorymanager.h"

namespace {

Keyboard* g_keyboard = nullptr;

// Names for consecutive scan codes: names[0] belongs to first, and count must equal the length of
// the array, since the lookup relies on it as its bound.
struct KeyNameRange {
  int32_t first;
  const char* const* names;
  int32_t count;
};

// Covers 0x01 to 0x53 without gaps, so inserting or removing an entry would shift every name after
// it.
const char* const kNames01[] = {"ESCAPE", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=",
                                "BACKSPACE", "TAB", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]",
                                "RETURN", "LCONTROL", "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'",
                                "\xB4", "LSHIFT", "\\", "Z", "X", "C", "V", "B", "N", "M", ",", ".", "/",
                                "RSHIFT", "NUMPAD*", "LALT", "SPACE", "CAPSLOCK", "F1", "F2", "F3", "F4", "F5",
                                "F6", "F7", "F8", "F9", "F10", "NUMLOCK", "SCROLLOCK", "NUMPAD7", "NUMPAD8",
                                "NUMPAD9", "NUMPAD-", "NUMPAD4", "NUMPAD5", "NUMPAD6", "NUMPAD+", "NUMPAD1",
                                "NUMPAD2", "NUMPAD3", "NUMPAD0", "NUMPAD."};
const char* const kNames57[] = {"F11", "F12"};
const char* const kNames64[] = {"F13", "F14", "F15"};
const char* const kNames9C[] = {"NUMPADENTER", "RCONTROL"};
const char* const kNamesC7[] = {"HOME", "UP", "PAGEUP"};
const char* const kNamesCF[] = {"END", "DOWN", "PAGEDOWN", "INSERT", "DELETE"};
const char* const kNamesDB[] = {"LWIN", "RWIN"};

const KeyNameRange kRanges[] = {
    {0x01, kNames01, 83}, {0x57, kNames57, 2}, {0x64, kNames64, 3},
    {0x9C, kNames9C, 2},  {0xC7, kNamesC7, 3}, {0xCF, kNamesCF, 5}, {0xDB, kNamesDB, 2},
};

struct SingleKeyName {
  int32_t code;
  const char* name;
};

// Codes with no named neighbour in the ranges; GetKeyName searches them after kRanges.
const SingleKeyName kSingles[] = {
    {0x70, "KANA"},  {0x79, "CONVERT"}, {0x7B, "NOCONVERT"}, {0x7D, "YEN"},     {0x8D, "NUMPAD="},
    {0x91, "AT"},    {0x92, "COLON"},   {0x94, "KANJI"},     {0x96, "AX"},      {0x97, "UNLABELED"},
    {0xB3, "NUMPAD,"}, {0xB5, "NUMPAD/"}, {0xB7, "SYSRQ"},   {0xB8, "RALT"},    {0xC5, "PAUSE"},
    {0xCB, "LEFT"},  {0xCD, "RIGHT"},
};

}  // namespace

Keyboard::Keyboard() : m_present(false) { ClearStates(); }

Keyboard::~Keyboard() {
  if (g_keyboard == this) g_keyboard = nullptr;
}

Keyboard* Keyboard::GetInstance() { return g_keyboard; }

uint8_t Keyboard::GetKeyState(int32_t scanCode) const {
  if (scanCode < 0 || scanCode > 255) return 0;
  return m_keys[scanCode];
}

void Keyboard::ClearStates() { std::memset(m_keys, 0, sizeof(m_keys)); }

// Edges last for one call. A key held for two readings and then let go goes through 3 (down and
// pressed), 1 (down), 4 (released) and 0.
void Keyboard::ApplyReadings(const uint8_t readings[256]) {
  // Drops the old edges first, so a key whose reading does not change keeps only its down bit.
  for (uint8_t& key : m_keys) key &= kKeyDown;
  for (int group = 0; group < 256; group += 4) {
    bool quiet = true;
    for (int i = group; i < group + 4; ++i) {
      if ((readings[i] & 0x80) || (m_keys[i] & kKeyDown)) quiet = false;
    }
    // A shortcut for four keys that are up now and were up before: their bytes are already 0.
    if (quiet) continue;
    for (int i = group; i < group + 4; ++i) {
      const bool down = (readings[i] & 0x80) != 0;
      if (down == ((m_keys[i] & kKeyDown) != 0)) continue;
      m_keys[i] = down ? (kKeyDown | kKeyPressed) : kKeyReleased;
    }
  }
}

// Each failed step returns early and leaves m_acquired false. The pointers start as null so that
// Update and the destructor can tell what was created.
KeyboardWin32::KeyboardWin32() : m_acquired(false), m_device(nullptr), m_directInput(nullptr) {
  if (FAILED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &m_directInput, nullptr))) return;
  if (FAILED(m_directInput->CreateDevice(GUID_SysKeyboard, &m_device, nullptr))) {
    m_device = nullptr;
    return;
  }
  if (FAILED(m_device->SetDataFormat(&c_dfDIKeyboard))) return;
  PlatformWin32* platform = PlatformWin32::GetInstance();
  const bool suppressed = platform != nullptr && platform->AreSystemKeysSuppressed();
  // Exclusive foreground access is lost when the window loses the focus, which is one reason why
  // Update has to be able to acquire again.
  const DWORD level = suppressed ? (DISCL_EXCLUSIVE | DISCL_FOREGROUND) : (DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  if (SUCCEEDED(m_device->SetCooperativeLevel(platform ? platform->GetWindow() : nullptr, level))) {
    m_acquired = SUCCEEDED(m_device->Acquire());
  }
}

KeyboardWin32::~KeyboardWin32() {
  if (m_device != nullptr) {
    if (m_acquired) m_device->Unacquire();
    m_device->Release();
  }
  if (m_directInput != nullptr) m_directInput->Release();
}

void KeyboardWin32::Update() {
  uint8_t readings[256];
  // Without a device the read counts as not acquired, so the states stay cleared.
  const HRESULT result = m_device ? m_device->GetDeviceState(sizeof(readings), readings) : DIERR_NOTACQUIRED;
  if (SUCCEEDED(result)) {
    ApplyReadings(readings);
    return;
  }
  // Keeps keys from sticking down while input is lost. No released edge is reported, and a key
  // still held at the next good read counts as newly pressed.
  ClearStates();
  if (m_device != nullptr && (result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED)) {
    m_acquired = SUCCEEDED(m_device->Acquire());
  }
}

// Returns the existing keyboard on a second call. The object is registered even if its device
// could not be set up; it then reports no keys.
Keyboard* CreateKeyboard() {
  if (g_keyboard != nullptr) return g_keyboard;
  void* block = TrackedNew(sizeof(KeyboardWin32), kInputMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  g_keyboard = new (block) KeyboardWin32();
  return g_keyboard;
}

// The destructor resets g_keyboard, so a repeated call deletes null, which does nothing.
void DeleteKeyboard() { delete g_keyboard; }

// For example, 0x1E lies in the first range and gives names[29], "A"; 0xCB falls between two
// ranges and is found among the singles as "LEFT".
const char* GetKeyName(int32_t scanCode) {
  if (scanCode == -1) return "-none-";
  for (const KeyNameRange& range : kRanges) {
    if (scanCode >= range.first && scanCode < range.first + range.count) return range.names[scanCode - range.first];
  }
  for (const SingleKeyName& single : kSingles) {
    if (single.code == scanCode) return single.name;
  }
  return nullptr;
}
