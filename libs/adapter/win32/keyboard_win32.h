#pragma once
// The keyboard, polled once per frame through DirectInput. Each of the 256
// keys (indexed by scan code) keeps a state byte: bit 0 down, bit 1 pressed
// since the last update, bit 2 released since the last update.
#include <cstdint>

#include "platform/dinput/dinput.h"

enum KeyStateBits : uint8_t { kKeyDown = 1, kKeyPressed = 2, kKeyReleased = 4 };

class Keyboard {
public:
  virtual ~Keyboard();
  virtual void Update() = 0;

  // The state byte of a scan code; 0 for codes outside 0-255 (scripts pass
  // any integer).
  uint8_t GetKeyState(int32_t scanCode) const;
  bool IsKeyDown(int32_t scanCode) const { return (GetKeyState(scanCode) & kKeyDown) != 0; }
  bool IsKeyPressed(int32_t scanCode) const { return (GetKeyState(scanCode) & kKeyPressed) != 0; }
  bool IsKeyReleased(int32_t scanCode) const { return (GetKeyState(scanCode) & kKeyReleased) != 0; }
  bool IsPresent() const { return m_present; }

  // The keyboard the engine created, or null.
  static Keyboard* GetInstance();

protected:
  Keyboard();
  // One frame's readings (bit 7 of each byte = down) into the state bytes.
  void ApplyReadings(const uint8_t readings[256]);
  void ClearStates();

  uint8_t m_keys[256];
  bool m_present;
};

class KeyboardWin32 : public Keyboard {
public:
  KeyboardWin32();
  ~KeyboardWin32() override;
  void Update() override;
  bool IsAcquired() const { return m_acquired; }

private:
  bool m_acquired;
  IDirectInputDevice8A* m_device;
  IDirectInput8A* m_directInput;
};

// Creates the engine's keyboard and registers it; the engine deletes it with
// DeleteKeyboard at shutdown.
Keyboard* CreateKeyboard();
void DeleteKeyboard();

// The key's name ("LWIN" for 0xDB), "-none-" for -1, null for codes without one.
const char* GetKeyName(int32_t scanCode);
