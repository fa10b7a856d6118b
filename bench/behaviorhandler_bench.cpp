// The behaviour handler's forwarding against a virtual call:
//   BM_HandlerForward: 1,000,000 deliveries of "command_force_update" to a
//   BehaviorHandler whose active root behaviour is a Behavior node; the
//   handler sends it on (a script send to the behaviour's own handler);
//   BM_VirtualForward: the same forwarding written in C++: a handler object
//   that calls the active behaviour's virtual operation.
// The ratio is what a script forward costs over a virtual call.
//   BM_FindClosestTarget: AILib's FindClosestTargetWithTacticalOptions over a
//   perception that knows 32 enemies (written CharacterRoots in a scene,
//   every second one with the requested tactical bit), called as a library
//   function; BM_FindClosestPlain: the same search written in C++ over a
//   std::vector of the same enemies (usable test, mask test, the candidates
//   collected, then the nearest within the range, squared as AILib does).
#include <benchmark/benchmark.h>

#include <cmath>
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
#include "game/common/stublibraries.h"
#include "game/enemyai/perception_qrx.h"
#include "libs/toolbox/vector.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/testscriptruntime.h"

namespace {

const int kForwards = 1000000;

Entity* Make(const char* type, const char* name, Entity* parent) {
  Entity* entity = static_cast<EntityType*>(ResolveDataType(type))->CreateInstance(0);
  CastToNodeClass(entity)->SetName(name);
  if (parent) CastToNodeClass(entity)->SetParent(CastToNodeClass(parent));
  return entity;
}

// Every game script type, their libraries and the scene-graph types, for a
// world's life (the world's own entities go first).
class GameScripts {
public:
  GameScripts() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
  }
  ~GameScripts() {
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }

private:
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
};

// A handler with one root behaviour, focused.
class HandlerWorld : GameScripts {
public:
  HandlerWorld() {
    m_handler = Make("BehaviorHandler(Node)", "handler", nullptr);
    m_behavior = Make("Behavior(Node)", "behaviour", m_handler);
    ValueCell cells[4] = {};
    SetCellPointer(cells, m_behavior);
    DeliverScriptMessage(nullptr, m_handler, ScriptMessageId("command_add_root_behavior(eBehavior:entity)"), cells);
    ValueCell index[4] = {};
    SetCellInt(index, 0);
    DeliverScriptMessage(nullptr, m_handler, ScriptMessageId("command_set_root_behavior(iIndex:integer)"), index);
  }
  ~HandlerWorld() { DeleteEntity(m_handler); }
  Entity* Handler() const { return m_handler; }
  Entity* Behavior() const { return m_behavior; }

private:
  Entity* m_handler = nullptr;
  Entity* m_behavior = nullptr;
};

void BM_HandlerForward(benchmark::State& state) {
  HandlerWorld world;
  ValueCell answer[4] = {};
  DeliverScriptMessage(nullptr, world.Handler(), ScriptMessageId("command_get_behavior:entity"), answer);
  if (GetCellPointer(answer) != world.Behavior()) state.SkipWithError("no active behaviour to forward to");
  const uint32_t id = ScriptMessageId("command_force_update");
  for (auto _ : state) {
    ValueCell cells[4] = {};
    DeliverScriptMessage(nullptr, world.Handler(), id, cells);
  }
}
BENCHMARK(BM_HandlerForward)->Iterations(kForwards);

// The C++ peer: a behaviour with a virtual update, a handler that forwards.
class BehaviorBase {
public:
  virtual ~BehaviorBase() = default;
  virtual void ForceUpdate() = 0;
};
class CountingBehavior : public BehaviorBase {
public:
  void ForceUpdate() override { ++updates; }
  int updates = 0;
};
struct PlainHandler {
  BehaviorBase* active = nullptr;
  void ForceUpdate() {
    if (active) active->ForceUpdate();
  }
};

void BM_VirtualForward(benchmark::State& state) {
  CountingBehavior behavior;
  PlainHandler handler;
  BehaviorBase* volatile chosen = &behavior;
  handler.active = chosen;
  for (auto _ : state) {
    handler.ForceUpdate();
    benchmark::ClobberMemory();
  }
  if (behavior.updates != kForwards) state.SkipWithError("a forward was lost");
}
BENCHMARK(BM_VirtualForward)->Iterations(kForwards);

// --- The closest target with tactical options.
const int kEnemies = 32;
const int kSearches = 100000;
const int32_t kTacticalMask = 2;  // TACTICAL_INFO___WITHIN_MELEE_RANGE
const float kVisualRange = 400.0f;  // compared with squared distances: 20 m
const int kAILib = 27;
const int kFindClosestMember = 19;

// The perception as the search reads it: its known enemies by name; it
// counts the tactical updates it is asked for.
struct BenchPerception : ScriptModule<BenchPerception> {};
const BenchPerception::Property<ScriptList<EnemyStruct>> kKnown{"m_KnownEnemyStructList:list(EnemyStruct)", nullptr, nullptr, 3};
const BenchPerception::Property<int32_t> kUpdates{"benchUpdates:integer", "0", nullptr, 3};
constexpr ScriptMessage<void()> kUpdateTacticalInfo{"command_update_tactical_info"};
struct BenchPerceptionRoot : BenchPerception::Block<BenchPerceptionRoot> {
  void OnUpdate() { Property(kUpdates) += 1; }
};
Script* RegisterBenchPerception(int index) {
  using B = BenchPerceptionRoot;
  return RegisterScriptModule<BenchPerception>(ScriptModuleHeader("BenchPerception", index).Base("Node"),
                                               {RootBlock<B>(), On<&B::OnUpdate>(kUpdateTacticalInfo)});
}

void SetProperty(Entity* e, const char* name, ValueCell* cells) {
  e->SetProperty(static_cast<int32_t>(ScriptSignatureId(name)), cells);
}
void SetEntity(Entity* e, const char* name, Entity* value) {
  ValueCell cells[4] = {};
  SetCellPointer(cells, value);
  SetProperty(e, name, cells);
}
void SetNumber(Entity* e, const char* name, float value) {
  ValueCell cells[4] = {};
  SetCellFloat(cells, value);
  SetProperty(e, name, cells);
}
void SetTruth(Entity* e, const char* name, bool value) {
  ValueCell cells[4] = {};
  SetCellTruth(cells, value);
  SetProperty(e, name, cells);
}
void SetPosition(Entity* e, const Vector& at) {
  ValueCell cells[4] = {};
  SetCellVector(cells, at);
  SetProperty(e, "worldPos", cells);
}

// The enemies' places: a spiral around the searcher, 1 to 32 m away.
Vector EnemyPosition(int i) { return Vector(std::sin(i * 0.7f) * (1.0f + i), 0.0f, std::cos(i * 0.7f) * (1.0f + i)); }
int32_t EnemyTactics(int i) { return i % 2 == 0 ? kTacticalMask | 512 : 512; }

// The searcher (with its handler and definition), the perception and the
// 32 enemies it knows, in one scene.
class SearchWorld : GameScripts {
public:
  SearchWorld() {
    RegisterBenchPerception(700);
    m_scene = static_cast<EntityType*>(ResolveDataType("SceneNode"))->CreateInstance(0);
    m_searcher = Character("searcher", Vector(0.0f, 0.0f, 0.0f));
    m_handler = Make("BehaviorHandler(Node)", "handler", m_scene);
    m_definition = Make("AiDef(Node)", "definition", m_scene);
    SetNumber(m_definition, "m_nVisualRange", kVisualRange);
    SetEntity(m_handler, "m_eAIDef", m_definition);
    SetEntity(m_searcher, "m_eBehaviorHandler", m_handler);
    m_perception = Make("BenchPerception(Node)", "perception", m_scene);
    ValueCell cells[4] = {};
    m_perception->GetProperty(static_cast<int32_t>(ScriptSignatureId("m_KnownEnemyStructList")), cells);
    ScriptList<EnemyStruct> known = CellTraits<ScriptList<EnemyStruct>>::Read(cells);
    for (int i = 0; i < kEnemies; ++i) {
      Entity* enemy = Character("enemy", EnemyPosition(i));
      known.Resize(i + 1);
      known[i]->eCharacterRoot() = EntityRef(enemy);
      known[i]->iTacticalInfo() = EnemyTactics(i);
    }
  }
  ~SearchWorld() { DeleteEntity(m_scene); }
  Entity* Search() {
    ValueCell cells[8] = {};
    CallLibraryMember<EntityRef>(cells, kAILib, kFindClosestMember, EntityRef(m_searcher), EntityRef(m_perception),
                                 kTacticalMask);
    return static_cast<Entity*>(GetCellPointer(cells));
  }
  Entity* Expected() const { return m_characters[1]; }  // enemy 0, the nearest with the bit

private:
  Entity* Character(const char* name, const Vector& at) {
    Entity* root = Make("CharacterRoot(PivotNode)", name, m_scene);
    SetPosition(root, at);
    SetTruth(root, "m_tIsPlaceHolder", false);
    SetNumber(root, "m_nHealth", 100.0f);
    m_characters.push_back(root);
    return root;
  }
  Entity* m_scene = nullptr;
  Entity* m_searcher = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_definition = nullptr;
  Entity* m_perception = nullptr;
  std::vector<Entity*> m_characters;
};

void BM_FindClosestTarget(benchmark::State& state) {
  SearchWorld world;
  if (world.Search() != world.Expected()) state.SkipWithError("the search did not find the nearest enemy with the bit");
  for (auto _ : state) benchmark::DoNotOptimize(world.Search());
}
BENCHMARK(BM_FindClosestTarget)->Iterations(kSearches);

// The C++ peer: the same facts in plain structures.
struct PlainCharacter {
  Vector position;
  bool outOfPlay = false;
  float health = 100.0f;
  bool enabled = true;
};
struct PlainKnown {
  PlainCharacter* character;
  int32_t tacticalInfo;
};
class PlainPerception {
public:
  virtual ~PlainPerception() = default;
  virtual void UpdateTacticalInfo() { ++updates; }
  std::vector<PlainKnown> known;
  int updates = 0;
};
bool Unusable(const PlainCharacter* c) { return !c || c->outOfPlay || c->health <= 0.0f || !c->enabled; }
PlainCharacter* FindClosestPlain(const PlainCharacter& self, PlainPerception& perception, int32_t mask, float range) {
  perception.UpdateTacticalInfo();
  std::vector<PlainCharacter*> candidates;
  for (const PlainKnown& k : perception.known)
    if (!Unusable(k.character) && (k.tacticalInfo & mask) == mask) candidates.push_back(k.character);
  PlainCharacter* closest = nullptr;
  float best = range;
  for (PlainCharacter* c : candidates) {
    const Vector d = c->position - self.position;
    const float dsq = d.x * d.x + d.y * d.y + d.z * d.z;
    if (dsq < best) {
      best = dsq;
      closest = c;
    }
  }
  return closest;
}

void BM_FindClosestPlain(benchmark::State& state) {
  PlainCharacter self;
  std::vector<PlainCharacter> enemies(kEnemies);
  PlainPerception perception;
  for (int i = 0; i < kEnemies; ++i) {
    enemies[i].position = EnemyPosition(i);
    perception.known.push_back({&enemies[i], EnemyTactics(i)});
  }
  PlainPerception* volatile chosen = &perception;
  if (FindClosestPlain(self, *chosen, kTacticalMask, kVisualRange) != &enemies[0]) state.SkipWithError("wrong nearest");
  for (auto _ : state) benchmark::DoNotOptimize(FindClosestPlain(self, *chosen, kTacticalMask, kVisualRange));
}
BENCHMARK(BM_FindClosestPlain)->Iterations(kSearches);

}  // namespace

BENCH_RATIO_MAIN({"BM_HandlerForward", "BM_VirtualForward"}, {"BM_FindClosestTarget", "BM_FindClosestPlain"})
