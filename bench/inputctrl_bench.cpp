// The input control's logical query against the device query it ends in:
//   BM_LogicalPressedQuery: 100,000 deliveries of
//   "command_is__player_button_pressed" for the keyboard player's first
//   attack, each through the four steps (player -> meta device -> save
//   device and slot -> the custom table's primary binding -> the keyboard
//   node's query, and the legal-key test): ns per query;
//   BM_KeyboardNodeQuery: the keyboard node's "IsKeyPressed(key:integer):truth"
//   for the bound key, delivered the same way.
// The ratio is what the lookup costs over asking the device directly.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "platform/dinput/dinput.h"
#include "tests/support/testscriptruntime.h"

namespace {

const int kQueries = 100000;
const int32_t kAttack0 = 21;
const int32_t kKeySpace = 57;

Entity* Make(const char* type, const char* name, Entity* parent) {
  Entity* entity = static_cast<EntityType*>(ResolveDataType(type))->CreateInstance(0);
  CastToNodeClass(entity)->SetName(name);
  if (parent) CastToNodeClass(entity)->SetParent(CastToNodeClass(parent));
  return entity;
}

void SetProperty(Entity* entity, const char* name, Entity* value) {
  ValueCell cells[4] = {};
  SetCellPointer(cells, value);
  entity->SetProperty(static_cast<int32_t>(ScriptSignatureId(name)), cells);
}

void SetInteger(Entity* entity, const char* name, int32_t value) {
  ValueCell cells[4] = {};
  SetCellInt(cells, value);
  entity->SetProperty(static_cast<int32_t>(ScriptSignatureId(name)), cells);
}

void Deliver(Entity* entity, const char* signature, ValueCell* cells = nullptr) {
  ValueCell none[4] = {};
  DeliverScriptMessage(nullptr, entity, ScriptMessageId(signature), cells ? cells : none);
}

// Every game script type, a keyboard held down on the space bar, the input
// control with its keyboard map binding the space bar to the first attack,
// and the keyboard given to player 1.
class InputWorld {
public:
  InputWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterInputNodeTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    m_device = AttachVirtualKeyboard();
    m_keyboard = CreateKeyboard();
    m_rig = Make("Node", "rig", nullptr);
    m_keyboardNode = Make("KeyboardNode", "keyboard", m_rig);
    Entity* keyMap = Make("InputKeyboardMap(Node)", "keyboard map", m_rig);
    Entity* mouseMap = Make("InputMouseMap(Node)", "mouse map", m_rig);
    Entity* binding = Make("InputButtonMap(Node)", "binding", keyMap);
    SetInteger(binding, "m_ideviceid", kKeySpace);
    SetInteger(binding, "m_iPriority", 0);
    SetInteger(binding, "m_iLogicalId", kAttack0);
    Entity* settings = Make("SettingsState(Node)", "settings", m_rig);
    m_input = Make("InputCtrl(Node)", "input", m_rig);
    SetProperty(m_input, "_eKeyboard", m_keyboardNode);
    SetProperty(m_input, "_eKeyboardInputMap", keyMap);
    SetProperty(m_input, "_eMouseInputMap", mouseMap);
    for (Entity* e : {settings, keyMap, mouseMap, binding, m_input}) Deliver(e, "initialize_local");
    ValueCell state[4] = {};
    SetCellPointer(state, settings);
    Deliver(m_input, "command_set__eInputMapState(entity)", state);
    // Both players' inputs on, as the control's start-up state leaves them
    // (the state runs one frame after initialisation; no frames run here).
    ScriptFunctionLocal<ScriptList<bool>> enabled;
    enabled.Get().PushBack(true);
    enabled.Get().PushBack(true);
    ValueCell list[4] = {};
    CellTraits<ScriptList<bool>>::Write(list, enabled.Get());
    m_input->SetProperty(static_cast<int32_t>(ScriptSignatureId("_tPlayerInputEnabled")), list);
    ValueCell player[4] = {};
    SetCellInt(player, 0);
    Deliver(m_input, "command_set_keyboard_for_player__PC_EDITOR_ONLY(integer)", player);
    m_device->keys[kKeySpace] = 0x80;
    m_keyboard->Update();
  }
  ~InputWorld() {
    DeleteEntity(m_rig);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    DeleteKeyboard();
    DetachAllVirtualInputDevices();
    UnregisterInputNodeTypes();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  Entity* Input() const { return m_input; }
  Entity* KeyboardNode() const { return m_keyboardNode; }

private:
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  VirtualInputDevice* m_device = nullptr;
  Keyboard* m_keyboard = nullptr;
  Entity* m_rig = nullptr;
  Entity* m_keyboardNode = nullptr;
  Entity* m_input = nullptr;
};

void BM_LogicalPressedQuery(benchmark::State& state) {
  InputWorld world;
  const uint32_t id = ScriptMessageId("command_is__player_button_pressed(integer,integer):truth");
  int pressed = 0;
  for (auto _ : state) {
    ValueCell cells[4] = {};
    SetCellInt(cells + 1, 0);
    SetCellInt(cells + 2, kAttack0);
    DeliverScriptMessage(nullptr, world.Input(), id, cells);
    pressed += GetCellTruth(cells) ? 1 : 0;
  }
  if (pressed != kQueries) state.SkipWithError("a query missed the bound key");
}
BENCHMARK(BM_LogicalPressedQuery)->Iterations(kQueries);

void BM_KeyboardNodeQuery(benchmark::State& state) {
  InputWorld world;
  const uint32_t id = ScriptMessageId("IsKeyPressed(key:integer):truth");
  int pressed = 0;
  for (auto _ : state) {
    ValueCell cells[4] = {};
    SetCellInt(cells + 1, kKeySpace);
    DeliverScriptMessage(nullptr, world.KeyboardNode(), id, cells);
    pressed += GetCellTruth(cells) ? 1 : 0;
  }
  if (pressed != kQueries) state.SkipWithError("a query missed the key");
}
BENCHMARK(BM_KeyboardNodeQuery)->Iterations(kQueries);

}  // namespace

BENCH_RATIO_MAIN({"BM_LogicalPressedQuery", "BM_KeyboardNodeQuery"})
