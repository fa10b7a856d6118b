// CharacterRootLogic's attack input against the same queue rules in C++:
//   BM_AttackFastDelivery: 100,000 deliveries of "command_attack_fast" to an
//   AI character's logic that has a live target: each input starts a new
//   attack chain (the queue cleared, the target locked and told, the attack
//   and its control actions fired on the animation library's stub, the
//   attack queued): ns per input;
//   BM_AttackFastPlain: the same chain start as a C++ function.
// The ratio is what the script form costs over the bare work.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/testscriptruntime.h"

namespace {

const int kInputs = 100000;

Entity* Create(const char* type) { return static_cast<EntityType*>(ResolveDataType(type))->CreateInstance(0); }
void SetEntity(Entity* entity, const char* name, Entity* value) {
  ValueCell cells[4] = {};
  SetCellPointer(cells, value);
  entity->SetProperty(static_cast<int32_t>(ScriptSignatureId(name)), cells);
}
void SetNumber(Entity* entity, const char* name, float value) {
  ValueCell cells[4] = {};
  SetCellFloat(cells, value);
  entity->SetProperty(static_cast<int32_t>(ScriptSignatureId(name)), cells);
}

// Every game script type; an AI hero with its logic and an enemy it aims at.
class LogicWorld {
public:
  LogicWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    m_scene = Create("SceneNode");
    m_definition = Create("CharacterDef(Node)");
    m_control = Create("AnimationCtrl(Node)");
    m_hero = Root("hero");
    m_enemy = Root("enemy");
    m_physics = Create("PivotNode");
    SetEntity(m_enemy, "m_eCharacterPhysics", m_physics);
    SetNumber(m_enemy, "m_nHealth", 100.0f);
    m_logic = Create("CharacterRootLogic(Node)");
    CastToNodeClass(m_logic)->SetParent(CastToNodeClass(m_hero));
    ValueCell cells[4] = {};
    SetCellPointer(cells, m_hero);
    SetCellPointer(cells + 1, m_definition);
    SetCellPointer(cells + 2, m_control);
    DeliverScriptMessage(nullptr, m_logic, ScriptMessageId("init(entity,entity,entity)"), cells);
    // init enters the main state: a pass of the task takes the transfer, as
    // the engine's first frame does.
    m_logic->RunScriptTask();
    // init cleared the targets: the AI aims at the enemy again.
    SetEntity(m_hero, "m_eNextAttackTarget", m_enemy);
  }
  ~LogicWorld() {
    for (Entity* e : {m_logic, m_hero, m_enemy, m_physics, m_control, m_definition, m_scene}) DeleteEntity(e);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  Entity* Root(const char* name) {
    Entity* root = Create("CharacterRoot(PivotNode)");
    CastToNodeClass(root)->SetName(name);
    CastToNodeClass(root)->SetParent(CastToNodeClass(m_scene));
    SetEntity(root, "m_eCharacterDef", m_definition);
    return root;
  }
  Entity* Logic() const { return m_logic; }
  int32_t QueueSize() const {
    ValueCell cells[4] = {};
    m_logic->GetProperty(static_cast<int32_t>(ScriptSignatureId("m_iAttackList")), cells);
    return CellTraits<ScriptList<int32_t>>::Read(cells).Size();
  }
  Entity* AttackTarget() const {
    ValueCell cells[4] = {};
    m_hero->GetProperty(static_cast<int32_t>(ScriptSignatureId("m_eAttackTarget")), cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  }
  Entity* Enemy() const { return m_enemy; }

private:
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  Entity* m_scene = nullptr;
  Entity* m_definition = nullptr;
  Entity* m_control = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_enemy = nullptr;
  Entity* m_physics = nullptr;
  Entity* m_logic = nullptr;
};

void BM_AttackFastDelivery(benchmark::State& state) {
  LogicWorld world;
  const uint32_t id = ScriptMessageId("command_attack_fast");
  for (auto _ : state) {
    ValueCell cells[4] = {};
    DeliverScriptMessage(nullptr, world.Logic(), id, cells);
  }
  if (world.QueueSize() != 1 || world.AttackTarget() != world.Enemy()) state.SkipWithError("the attack did not start");
}
BENCHMARK(BM_AttackFastDelivery)->Iterations(kInputs);

// The same chain start in C++: the queue and targets cleared, the target
// locked when it lives, the control actions recorded, the attack queued.
struct PlainLogic {
  std::vector<int> queue;
  std::vector<int> fired;
  int cursor = -1;
  float startTime = -2.0f;
  const void* nextTarget = nullptr;
  const void* attackTarget = nullptr;
  float targetHealth = 100.0f;
  void AttackFast() {
    if (!queue.empty() && cursor != -1) return;
    queue.clear();
    cursor = -1;
    startTime = -2.0f;
    attackTarget = targetHealth > 0.0f ? nextTarget : nullptr;
    fired.clear();
    for (int action : {21, 14, 1, 0, 14, 1, 0}) fired.push_back(action);
    if (attackTarget && queue.size() < 3) queue.push_back(1);
  }
};

void BM_AttackFastPlain(benchmark::State& state) {
  PlainLogic logic;
  int target = 0;
  logic.nextTarget = &target;
  for (auto _ : state) {
    logic.AttackFast();
    benchmark::DoNotOptimize(logic);
  }
  if (logic.queue.size() != 1) state.SkipWithError("the attack did not start");
}
BENCHMARK(BM_AttackFastPlain)->Iterations(kInputs);

}  // namespace

BENCH_RATIO_MAIN({"BM_AttackFastDelivery", "BM_AttackFastPlain"})
