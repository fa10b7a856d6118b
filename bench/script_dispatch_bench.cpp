// Script message dispatch and task cycles.
//
// Delivery: one message to a script handler through EntityType::DispatchMessage
// (message table lookup, the innermost-block search, the handler context and
// the running-task stack), 1,000,000 times. Cycle: a task whose state sleeps
// for 0 seconds, woken, run and put to sleep again through
// Entity::RunScriptTask, 100,000 times.
//
// Baseline for the delivery: a std::unordered_map from message id to a
// std::function called with the argument cells, the plainest native dispatch
// by id; the ratio says what the script path costs on top of it.
//
// Typed send: a message with an integer argument sent from a script through
// its typed declaration (id computed at compile time, the argument written
// in its declared kind), against the send of the previous authoring form,
// which stripped the parameter names off the signature and hashed it on
// every call.
//
// Entity values that outlive their entity: this build clears, when an
// entity is deleted, the entity values that scripts keep for it. The rows
// measure that against the alternative, entity values kept as handles with
// a generation: the cost of resolving such a handle on every send (through
// the entity registry's slot and the entity's local id), and the cost of one
// deletion while 1,000 scripted entities keep entity values.
#include <benchmark/benchmark.h>

#include <functional>
#include <unordered_map>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

int32_t g_handled = 0;

struct Ticking;

struct Bench : ScriptModule<Bench> {};
constexpr ScriptMessage<void()> kPoke{"Poke"};
constexpr ScriptMessage<void(int32_t)> kNudge{"Nudge(amount:integer)"};
const Bench::Property<EntityRef> kBenchPeer{"benchPeer:entity", nullptr, nullptr};

struct BenchRoot : Bench::Block<BenchRoot> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_ENTER_STATE(Ticking);
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnPoke() { ++g_handled; }
  void OnNudge(int32_t amount) { g_handled += amount; }
};

struct Ticking : Bench::Block<Ticking> {
  SCRIPT_LOCAL(int32_t, ticks);
  int Body() {
    SCRIPT_BEGIN;
    ticks = 0;
    while (true) {
      SCRIPT_WAIT(0.0f);
      ++ticks;
    }
    SCRIPT_END;
  }
};

struct World {
  World() {
    const BenchEntityRegistries registries = StartBenchEntityRegistries();
    types = registries.types;
    entities = registries.entities;
    RegisterScriptModule<Bench>(ScriptModuleHeader("Bench", 0).Base("Entity"),
                                {RootBlock<BenchRoot>(), On<&BenchRoot::OnPoke>(kPoke),
                                 On<&BenchRoot::OnNudge>(kNudge), StateBlock<Ticking>("Ticking")});
    type = static_cast<EntityType*>(ResolveDataType("Bench(Entity)"));
    entity = type->CreateInstance(0);
    poke = kPoke.GetId();
    // The first message starts the task; the root enters Ticking and stays.
    type->DispatchMessage(entity, poke, cells);
  }

  DataTypeRegistry* types;
  EntityRegistry* entities;
  EntityType* type;
  Entity* entity;
  uint32_t poke;
  ValueCell cells[4] = {};
};

World& GetWorld() {
  static World world;
  return world;
}

void BM_ScriptDelivery(benchmark::State& state) {
  World& world = GetWorld();
  for (auto _ : state) {
    world.type->DispatchMessage(world.entity, world.poke, world.cells);
  }
  benchmark::DoNotOptimize(g_handled);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScriptDelivery)->Iterations(1000000);

void BM_BaselineMapDelivery(benchmark::State& state) {
  World& world = GetWorld();
  std::unordered_map<uint32_t, std::function<void(ValueCell*)>> handlers;
  for (uint32_t i = 0; i < 64; ++i) handlers[i * 7919u] = [](ValueCell*) {};
  handlers[world.poke] = [](ValueCell*) { ++g_handled; };
  for (auto _ : state) {
    auto it = handlers.find(world.poke);
    if (it != handlers.end()) it->second(world.cells);
  }
  benchmark::DoNotOptimize(g_handled);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineMapDelivery)->Iterations(1000000);

void BM_TaskCycle(benchmark::State& state) {
  World& world = GetWorld();
  for (auto _ : state) {
    world.entity->RunScriptTask();
  }
  Task* task = GetTaskFromHandle(world.entity->GetTask());
  if (!task || task->GetFrameCount() != 2) state.SkipWithError("the task left its state");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TaskCycle)->Iterations(100000);

void BM_TypedSend(benchmark::State& state) {
  World& world = GetWorld();
  for (auto _ : state) SendScriptMessage(world.entity, world.entity, kNudge, 1);
  benchmark::DoNotOptimize(g_handled);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypedSend)->Iterations(1000000);

// The previous form's send: the signature's names stripped and the text
// hashed on every call, the argument cell written as given.
void BM_SignatureHashingSend(benchmark::State& state) {
  World& world = GetWorld();
  const char* signature = "Nudge(amount:integer)";
  for (auto _ : state) {
    const uint32_t id = Crc32NoCaseToColon(StripParameterNames(signature).CStr());
    ValueCell cells[2] = {};
    SetCellInt(cells, 1);
    DeliverScriptMessage(world.entity, world.entity, id, cells);
  }
  benchmark::DoNotOptimize(g_handled);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignatureHashingSend)->Iterations(1000000);

// The alternative to clearing: every send first resolves the target from a
// (session id, local id) handle.
void BM_TypedSendThroughGenerationHandle(benchmark::State& state) {
  World& world = GetWorld();
  const int32_t slot = world.entity->GetSessionID();
  const uint32_t generation = world.entity->GetLocalID();
  for (auto _ : state) {
    Entity* target = world.entities->GetEntity(slot);
    if (target && target->GetLocalID() != generation) target = nullptr;
    SendScriptMessage(world.entity, target, kNudge, 1);
  }
  benchmark::DoNotOptimize(g_handled);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypedSendThroughGenerationHandle)->Iterations(1000000);

// One entity created and deleted while 1,000 scripted entities each keep an
// entity value (the clearing walks their script data and tasks).
void BM_DeletionClearingReferences(benchmark::State& state) {
  World& world = GetWorld();
  std::vector<Entity*> holders;
  for (int i = 0; i < 1000; ++i) {
    Entity* holder = world.type->CreateInstance(0);
    ValueCell peer = 0;
    SetCellPointer(&peer, world.entity);
    holder->SetProperty(static_cast<int32_t>(kBenchPeer.GetId()), &peer);
    holders.push_back(holder);
  }
  for (auto _ : state) {
    Entity* doomed = world.type->CreateInstance(0);
    DeleteEntity(doomed);
  }
  for (Entity* holder : holders) DeleteEntity(holder);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeletionClearingReferences)->Iterations(2000);

}  // namespace

BENCH_RATIO_MAIN({"BM_ScriptDelivery", "BM_BaselineMapDelivery"}, {"BM_TypedSend", "BM_SignatureHashingSend"},
                 {"BM_TypedSendThroughGenerationHandle", "BM_TypedSend"})
