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
#include <benchmark/benchmark.h>

#include <functional>
#include <unordered_map>

#include "bench/ratio.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

int32_t g_handled = 0;

struct Ticking;

struct BenchRoot : ScriptBlock<BenchRoot> {
  using ScriptBlock::ScriptBlock;
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_ENTER_STATE(Ticking);
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnPoke(NoParams&) { ++g_handled; }
};

struct Ticking : ScriptBlock<Ticking> {
  using ScriptBlock::ScriptBlock;
  SCRIPT_LOCAL(int32_t, ticks);
  int Body() {
    SCRIPT_BEGIN;
    ticks = 0;
    while (true) {
      SCRIPT_WAIT(0.0f);
      ticks = ticks + 1;
    }
    SCRIPT_END;
  }
};

struct World {
  World() {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    InitPropertyRegistry();
    InitMessageRegistry();
    types = new DataTypeRegistry();
    types->CreateBuiltinDataTypes();
    entities = new EntityRegistry();
    RegisterEntityType();
    RegisterScriptModule(ScriptModuleTable{"Bench", 0, "Entity", nullptr, false, false, {}, {},
                                          {RootBlock<BenchRoot>(),
                                           MessageHandler<BenchRoot, NoParams, &BenchRoot::OnPoke>("Poke"),
                                           StateBlock<Ticking>("Ticking")}});
    type = static_cast<EntityType*>(ResolveDataType("Bench(Entity)"));
    entity = type->CreateInstance(0);
    poke = ScriptMessageId("Poke");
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

}  // namespace

BENCH_RATIO_MAIN({"BM_ScriptDelivery", "BM_BaselineMapDelivery"})
