#pragma once
// An input rig for the input modules' tests: the written InputCtrl, InputLib
// and map nodes over real device nodes (gamepad nodes the control makes for
// the platform's controllers, a keyboard node over a virtual DirectInput
// keyboard, a mouse node over a fake mouse), the game-flow doubles in the
// libraries, and a level clock on the WorldLib double.
//
// A test plugs its devices (PlugPads, AddFakeController), binds the map
// nodes (Bind*), then Start()s the rig on a platform: the hierarchy is
// initialised and the first frame runs the control's device discovery and
// player assignment.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "platform/dinput/dinput.h"
#include "tests/support/fakemouse.h"
#include "tests/support/gamekit.h"
#include "tests/support/gameflowdoubles.h"

class Keyboard;
class Node;

class InputRigTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Test libraries of a derived fixture, registered before the kit starts.
  virtual void OverrideModules() {}

  // --- Before Start.
  // XInput pads plugged into slots 0-3 (the platform's controller list: its
  // DirectInput controllers, then the four XInput pads).
  void PlugPads(std::initializer_list<int> slots);
  // A controller list of fake controllers only (the list is rebuilt).
  gameflowdoubles::FakeGameController* Fake(const char* productName, bool connected);
  // Bindings of the default maps: logical button <- device button at a priority.
  void BindPad(int32_t logical, int32_t padButton, int32_t priority = 0, Entity* map = nullptr);
  void BindKey(int32_t logical, int32_t key, int32_t priority = 0);
  void BindMouse(int32_t logical, int32_t button, int32_t priority = 0);
  // A stick of the console pad map: device stick -> logical stick.
  void BindStick(int32_t fromStick, int32_t toStick, Entity* map = nullptr);
  // A second pad map (the RumblePad's).
  Entity* MakePadMap(const char* name);
  // Initialises the hierarchy on the platform (EDITOR 0, PC 1, X360 2,
  // PS3 3) and runs the first frame.
  void Start(int32_t platform, bool withMaster = true);

  // --- Frames: devices polled, then one frame of the scripts.
  void Frame(float seconds = 0.1f);
  void Key(int32_t key, bool down) { m_keyboardDevice->keys[key] = down ? 0x80 : 0; }
  void MouseButton(int32_t button, bool down);
  void Pad(int slot, uint16_t buttons, int16_t lx = 0, int16_t ly = 0);

  // --- Asking the control (message signatures as the Parts name them).
  bool Truth(const char* signature, int32_t a);
  bool Truth(const char* signature, int32_t a, int32_t b);
  int32_t Integer(const char* signature);
  int32_t Integer(const char* signature, int32_t a);
  int32_t Integer(const char* signature, int32_t a, int32_t b);
  Vector Vec(const char* signature, int32_t a, int32_t b);
  std::string Text(const char* signature, int32_t a);
  void Send(const char* signature, int32_t a);
  int32_t Meta(int32_t player) { return Integer("command_get_meta_device_for_player(integer):integer", player); }
  // The players' custom table of a save device and slot (empty when none).
  std::vector<std::vector<int32_t>> Table(int32_t saveDevice, int32_t slot);
  // A property of the control by name.
  template <typename T>
  T Prop(const char* name) {
    return m_kit->Kit().Property<T>(m_input, name);
  }
  Entity* PadNode(int32_t index);
  void SetGameMode(int32_t mode);

  std::unique_ptr<GameModuleKit> m_kit;
  gameflowdoubles::Wired m_wired;
  Entity* m_rig = nullptr;
  Entity* m_devices = nullptr;
  Entity* m_input = nullptr;
  Entity* m_keyboardNode = nullptr;
  Entity* m_mouseNode = nullptr;
  Entity* m_padMap = nullptr;
  Entity* m_keyboardMap = nullptr;
  Entity* m_mouseMap = nullptr;
  Entity* m_hud = nullptr;
  Entity* m_hudText = nullptr;
  std::vector<Entity*> m_bindings;  // in initialisation order
  VirtualInputDevice* m_keyboardDevice = nullptr;
  Keyboard* m_keyboard = nullptr;
  std::unique_ptr<FakeMouse> m_mouse;
  bool m_fakeList = false;
  uint32_t m_padFrame = 0;
};
