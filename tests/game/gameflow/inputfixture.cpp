/*
 * Builds a running game-module kit around one input control entity and drives it with virtual
 * pads, a virtual keyboard and a fake mouse. SetUp creates the node tree and points the control at
 * it, the Bind methods hang mapping entities under the maps, and Start sends the initialize
 * messages and runs two frames. After that a test changes device state, calls Frame to let the
 * scripts see it, and queries the control through helpers that pass arguments and results in a
 * cell array. Bindings and fake controllers belong before Start, because Start initializes the
 * recorded bindings and decides whether to create the normal controllers.
 */
#include "tests/game/gameflow/inputfixture.h"

#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatype.h"
#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/win32/gamecontroller_win32.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "platform/xinput/xinput.h"
#include "tests/support/gamedoubles.h"

namespace {
Node* AsNode(Entity* e) { return CastToNodeClass(e); }
}  // namespace

void InputRigTest::SetUp() {
  // Pad state lives outside the fixture, so it is reset here as well as in TearDown to keep one
  // test's pads out of the next.
  ResetVirtualPads();
  SetTriggerThresholds(0.1f, 0.08f);
  m_kit.reset(new GameModuleKit());
  m_kit->UseWorldLibDouble();
  m_kit->UseInputNodes();
  gameflowdoubles::Use(*m_kit);
  // Runs after the default doubles are registered and before the kit starts, so replacements are
  // in place by the time Start runs.
  OverrideModules();
  ASSERT_TRUE(m_kit->Start());
  m_keyboardDevice = AttachVirtualKeyboard();
  m_keyboard = CreateKeyboard();
  m_mouse.reset(new FakeMouse());
  m_rig = m_kit->MakeNode("Node", "rig");
  m_devices = m_kit->MakeNode("Node", "Devices", AsNode(m_rig));
  m_keyboardNode = m_kit->MakeNode("KeyboardNode", "keyboard", AsNode(m_devices));
  m_mouseNode = m_kit->MakeNode("MouseNode", "mouse", AsNode(m_devices));
  m_padMap = m_kit->Make("InputGamepadMap", "padMap", "Node", AsNode(m_rig));
  m_keyboardMap = m_kit->Make("InputKeyboardMap", "keyboardMap", "Node", AsNode(m_rig));
  m_mouseMap = m_kit->Make("InputMouseMap", "mouseMap", "Node", AsNode(m_rig));
  // The reconnect prompt: HUD -> panel -> text box.
  m_hud = m_kit->MakeNode("Node", "reconnectHud", AsNode(m_rig));
  Entity* panel = m_kit->MakeNode("Node", "panel", AsNode(m_hud));
  m_hudText = m_kit->MakeNode("TextBox", "reconnectText", AsNode(panel));
  m_input = m_kit->Make("InputCtrl", "input", "Node", AsNode(m_rig));
  ASSERT_TRUE(m_rig && m_devices && m_keyboardNode && m_mouseNode && m_padMap && m_keyboardMap && m_mouseMap && m_input);
  ASSERT_TRUE(m_hudText);
  ScriptKit& kit = m_kit->Kit();
  // These references are set while the control is still uninitialized; its initialize messages go
  // out only in Start, after all six are filled in.
  kit.SetPropertyValue(m_input, "_eKeyboard", EntityRef(m_keyboardNode));
  kit.SetPropertyValue(m_input, "m_eMouse", EntityRef(m_mouseNode));
  kit.SetPropertyValue(m_input, "_eGamePadInputMap", EntityRef(m_padMap));
  kit.SetPropertyValue(m_input, "_eKeyboardInputMap", EntityRef(m_keyboardMap));
  kit.SetPropertyValue(m_input, "_eMouseInputMap", EntityRef(m_mouseMap));
  kit.SetPropertyValue(m_input, "_eReconnectControllerHUD", EntityRef(m_hud));
}

void InputRigTest::TearDown() {
  // The kit goes first, so its entities and scripts are gone before the mouse, keyboard and
  // controllers they work with are torn down.
  m_kit.reset();
  m_mouse.reset();
  DeleteKeyboard();
  DestroyGameControllers();
  DetachAllVirtualInputDevices();
  ResetVirtualPads();
}

void InputRigTest::PlugPads(std::initializer_list<int> slots) {
  for (int slot : slots) SetVirtualPadConnected(static_cast<DWORD>(slot), true);
}

gameflowdoubles::FakeGameController* InputRigTest::Fake(const char* productName, bool connected) {
  // The first fake clears the existing controllers, and the flag stops later calls from wiping
  // fakes already added. The same flag makes Start skip CreateGameControllers, so the list holds
  // just the fakes.
  if (!m_fakeList) {
    DestroyGameControllers();
    m_fakeList = true;
  }
  return gameflowdoubles::AddFakeController(productName, connected);
}

// A null map means the default pad map. The binding is recorded in m_bindings because Start sends
// initialize_local from that list; one added after Start gets no such message from the fixture.
void InputRigTest::BindPad(int32_t logical, int32_t padButton, int32_t priority, Entity* map) {
  Entity* binding = m_kit->Make("InputButtonMap", "binding", "Node", AsNode(map ? map : m_padMap));
  m_kit->Kit().SetPropertyValue(binding, "m_ideviceid", padButton);
  m_kit->Kit().SetPropertyValue(binding, "m_iPriority", priority);
  m_kit->Kit().SetPropertyValue(binding, "m_iLogicalId", logical);
  m_bindings.push_back(binding);
}

void InputRigTest::BindKey(int32_t logical, int32_t key, int32_t priority) {
  Entity* binding = m_kit->Make("InputButtonMap", "binding", "Node", AsNode(m_keyboardMap));
  m_kit->Kit().SetPropertyValue(binding, "m_ideviceid", key);
  m_kit->Kit().SetPropertyValue(binding, "m_iPriority", priority);
  m_kit->Kit().SetPropertyValue(binding, "m_iLogicalId", logical);
  m_bindings.push_back(binding);
}

void InputRigTest::BindMouse(int32_t logical, int32_t button, int32_t priority) {
  Entity* binding = m_kit->Make("InputButtonMap", "binding", "Node", AsNode(m_mouseMap));
  m_kit->Kit().SetPropertyValue(binding, "m_ideviceid", button);
  m_kit->Kit().SetPropertyValue(binding, "m_iPriority", priority);
  m_kit->Kit().SetPropertyValue(binding, "m_iLogicalId", logical);
  m_bindings.push_back(binding);
}

void InputRigTest::BindStick(int32_t fromStick, int32_t toStick, Entity* map) {
  Entity* stick = m_kit->Make("InputStickMap", "stick", "Node", AsNode(map ? map : m_padMap));
  m_kit->Kit().SetPropertyValue(stick, "m_ifromid", fromStick);
  m_kit->Kit().SetPropertyValue(stick, "m_iToId", toStick);
  m_bindings.push_back(stick);
}

// The new map is not added to the maps that Start initializes, which are just the three made in
// SetUp. Bindings placed under it are still initialized through m_bindings.
Entity* InputRigTest::MakePadMap(const char* name) {
  return m_kit->Make("InputGamepadMap", name, "Node", AsNode(m_rig));
}

void InputRigTest::Start(int32_t platform, bool withMaster) {
  // The platform is set before wiring and before the initialize messages, so handlers run by them
  // already see it.
  m_kit->SetPlatformId(platform);
  if (!m_fakeList) CreateGameControllers();
  m_wired = gameflowdoubles::Wire(*m_kit, withMaster);
  ScriptKit& kit = m_kit->Kit();
  // initialize_local over the hierarchy (a parent before its children),
  // then initialize_external.
  kit.Send(m_wired.settings, "initialize_local");
  for (Entity* map : {m_padMap, m_keyboardMap, m_mouseMap}) kit.Send(map, "initialize_local");
  for (Entity* binding : m_bindings) kit.Send(binding, "initialize_local");
  kit.Send(m_input, "initialize_local");
  kit.Send(m_input, "initialize_external");
  Frame();  // the control's first frame waits
  Frame();  // discovery and assignment
}

// Devices are polled before the step so scripts read this frame's input. Mouse edges are cleared
// after it, so a click sent between frames is visible to one step and gone by the next.
void InputRigTest::Frame(float seconds) {
  if (m_keyboard) m_keyboard->Update();
  UpdateGameControllers(m_padFrame++);
  m_kit->Step(seconds);
  if (m_mouse) m_mouse->ResetEdges();
}

void InputRigTest::MouseButton(int32_t button, bool down) {
  // Button 1 is left, 4 is right and any other value is middle: MouseButton(4, false) sends
  // WM_RBUTTONUP.
  const UINT message = button == 1 ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                                   : button == 4 ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                                                 : (down ? WM_MBUTTONDOWN : WM_MBUTTONUP);
  m_mouse->OnWindowMessage(message, 0);
}

void InputRigTest::Pad(int slot, uint16_t buttons, int16_t lx, int16_t ly) {
  // Zero-initialized, so the triggers and right stick are at rest and a button missing from the
  // mask is released. The control sees the change at the next Frame.
  XINPUT_GAMEPAD pad{};
  pad.wButtons = buttons;
  pad.sThumbLX = lx;
  pad.sThumbLY = ly;
  SetVirtualPadState(static_cast<DWORD>(slot), pad);
}

bool InputRigTest::Truth(const char* signature, int32_t a) {
  // Cell 0 receives the result and arguments start at cell 1.
  ValueCell cells[8] = {};
  SetCellInt(&cells[1], a);
  m_kit->Kit().Send(m_input, signature, cells);
  return GetCellTruth(&cells[0]);
}

bool InputRigTest::Truth(const char* signature, int32_t a, int32_t b) {
  ValueCell cells[8] = {};
  SetCellInt(&cells[1], a);
  SetCellInt(&cells[2], b);
  m_kit->Kit().Send(m_input, signature, cells);
  return GetCellTruth(&cells[0]);
}

int32_t InputRigTest::Integer(const char* signature) {
  ValueCell cells[8] = {};
  m_kit->Kit().Send(m_input, signature, cells);
  return GetCellInt(&cells[0]);
}

int32_t InputRigTest::Integer(const char* signature, int32_t a) {
  ValueCell cells[8] = {};
  // Presets the result, so a handler that returns nothing shows up as -12345 instead of a
  // plausible 0.
  SetCellInt(&cells[0], -12345);
  SetCellInt(&cells[1], a);
  m_kit->Kit().Send(m_input, signature, cells);
  return GetCellInt(&cells[0]);
}

int32_t InputRigTest::Integer(const char* signature, int32_t a, int32_t b) {
  ValueCell cells[8] = {};
  SetCellInt(&cells[0], -12345);
  SetCellInt(&cells[1], a);
  SetCellInt(&cells[2], b);
  m_kit->Kit().Send(m_input, signature, cells);
  return GetCellInt(&cells[0]);
}

Vector InputRigTest::Vec(const char* signature, int32_t a, int32_t b) {
  ValueCell cells[8] = {};
  // A vector result fills cells 0 to 2, so the arguments start at cell 3 here.
  SetCellInt(&cells[3], a);
  SetCellInt(&cells[4], b);
  m_kit->Kit().Send(m_input, signature, cells);
  return GetCellVector(cells);
}

std::string InputRigTest::Text(const char* signature, int32_t a) {
  ValueCell cells[8] = {};
  SetCellInt(&cells[1], a);
  m_kit->Kit().Send(m_input, signature, cells);
  char* text = GetCellText(&cells[0]);
  // A null result stays distinguishable from an empty string. Otherwise the caller owns the
  // buffer, so it is copied before being freed.
  if (!text) return "<null>";
  std::string out = text;
  operator delete(text);
  return out;
}

void InputRigTest::Send(const char* signature, int32_t a) { m_kit->Kit().SendValues(m_input, signature, a); }

std::vector<std::vector<int32_t>> InputRigTest::Table(int32_t saveDevice, int32_t slot) {
  std::vector<std::vector<int32_t>> out;
  auto maps = m_kit->Kit().Property<ScriptList<ScriptList<ScriptList<ScriptList<int32_t>>>>>(m_wired.settings,
                                                                                              "m_iInputMapsList");
  // The nesting is save device, slot, binding, then the binding's integers. The first test guards
  // the second: with two save devices, saveDevice 2 returns an empty table without indexing the
  // list.
  if (saveDevice >= maps.Size() || slot >= maps[saveDevice].Get().Size()) return out;
  auto table = maps[saveDevice].Get()[slot].Get();
  for (int32_t b = 0; b < table.Size(); ++b) {
    std::vector<int32_t> binding;
    for (int32_t p = 0; p < table[b].Get().Size(); ++p) binding.push_back(table[b].Get()[p]);
    out.push_back(binding);
  }
  return out;
}

Entity* InputRigTest::PadNode(int32_t index) {
  auto pads = Prop<ScriptList<EntityRef>>("m_eGamepadList");
  // An index outside the list gives null: with two pads, 0 and 1 are looked up, while -1 and 2 are
  // not.
  return index >= 0 && index < pads.Size() ? pads[index].Get().Get() : nullptr;
}

void InputRigTest::SetGameMode(int32_t mode) {
  m_kit->Kit().SetPropertyValue(m_kit->Library(23), "g_iGameMode", mode);
}
