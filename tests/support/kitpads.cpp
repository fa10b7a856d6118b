/*
 * Builds an input rig from script entities and drives it with virtual pads. The constructor makes
 * the entities and connects the pads, Bind adds button maps under the pad map, and Start
 * initialises everything and runs the first frames. After that, Hold sets a pad's state and Poll
 * lets the controllers read it. The virtual pads and controllers are global, so the destructor
 * resets them for the next test.
 */
#include "tests/support/kitpads.h"

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/win32/gamecontroller_win32.h"
#include "platform/xinput/xinput.h"
#include "tests/support/gamekit.h"

void KitPads::Prepare(GameModuleKit& kit) { kit.UseInputNodes(); }

KitPads::KitPads(GameModuleKit& kit, Entity* settings) : m_kit(kit), m_ownSettings(settings == nullptr) {
  ResetVirtualPads();
  for (DWORD slot : {0u, 1u}) SetVirtualPadConnected(slot, true);
  m_rig = m_kit.MakeNode("Node", "input rig");
  m_kit.MakeNode("Node", "Devices", CastToNodeClass(m_rig));
  m_padMap = m_kit.Make("InputGamepadMap", "padMap", "Node", CastToNodeClass(m_rig));
  m_settings = settings ? settings : m_kit.Make("SettingsState", "settings");
  m_input = m_kit.Make("InputCtrl", "input", "Node", CastToNodeClass(m_rig));
  m_kit.Kit().SetPropertyValue(m_input, "_eGamePadInputMap", EntityRef(m_padMap));
}

KitPads::~KitPads() {
  DestroyGameControllers();
  ResetVirtualPads();
}

void KitPads::Bind(int32_t logical, int32_t padButton) {
  Entity* binding = m_kit.Make("InputButtonMap", "binding", "Node", CastToNodeClass(m_padMap));
  m_kit.Kit().SetPropertyValue(binding, "m_ideviceid", padButton);
  m_kit.Kit().SetPropertyValue(binding, "m_iPriority", int32_t(0));
  m_kit.Kit().SetPropertyValue(binding, "m_iLogicalId", logical);
  // Kept because Start initialises the bindings from this list; one added after Start is not
  // initialised.
  m_bindings.push_back(binding);
}

bool KitPads::Start(float frameSeconds, int32_t platform) {
  if (!m_input || !m_padMap || !m_settings) return false;
  m_kit.SetPlatformId(platform);
  CreateGameControllers();
  ScriptKit& kit = m_kit.Kit();
  if (m_ownSettings) kit.Send(m_settings, "initialize_local");
  // The map and its bindings come before the control, which is initialised last.
  kit.Send(m_padMap, "initialize_local");
  for (Entity* binding : m_bindings) kit.Send(binding, "initialize_local");
  kit.Send(m_input, "initialize_local");
  kit.Send(m_input, "initialize_external");
  for (int i = 0; i < 2; ++i) {
    Poll();
    m_kit.Step(frameSeconds);
  }
  const ScriptList<int32_t> meta = kit.Property<ScriptList<int32_t>>(m_input, "m_iPlayerMetaDevice");
  // On PC the second entry isn't checked, but the list must still have two.
  return meta.Size() == 2 && meta[0] == 0 && (platform == kPlatformPC || meta[1] == 1);
}

void KitPads::Hold(int slot, uint16_t buttons) {
  // The whole state is replaced, with sticks and triggers at zero, so holding 0 releases every
  // button.
  XINPUT_GAMEPAD pad{};
  pad.wButtons = buttons;
  SetVirtualPadState(static_cast<DWORD>(slot), pad);
}

void KitPads::Poll() { UpdateGameControllers(m_frame++); }
