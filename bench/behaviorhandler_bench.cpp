// The behaviour handler's forwarding against a virtual call:
//   BM_HandlerForward: 1,000,000 deliveries of "command_force_update" to a
//   BehaviorHandler whose active root behaviour is a Behavior node; the
//   handler sends it on (a script send to the behaviour's own handler);
//   BM_VirtualForward: the same forwarding written in C++: a handler object
//   that calls the active behaviour's virtual operation.
// The ratio is what a script forward costs over a virtual call.
#include <benchmark/benchmark.h>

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
#include "kernel/script/runtime/script.h"
#include "tests/support/testscriptruntime.h"

namespace {

const int kForwards = 1000000;

Entity* Make(const char* type, const char* name, Entity* parent) {
  Entity* entity = static_cast<EntityType*>(ResolveDataType(type))->CreateInstance(0);
  CastToNodeClass(entity)->SetName(name);
  if (parent) CastToNodeClass(entity)->SetParent(CastToNodeClass(parent));
  return entity;
}

// Every game script type; a handler with one root behaviour, focused.
class HandlerWorld {
public:
  HandlerWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    m_handler = Make("BehaviorHandler(Node)", "handler", nullptr);
    m_behavior = Make("Behavior(Node)", "behaviour", m_handler);
    ValueCell cells[4] = {};
    SetCellPointer(cells, m_behavior);
    DeliverScriptMessage(nullptr, m_handler, ScriptMessageId("command_add_root_behavior(eBehavior:entity)"), cells);
    ValueCell index[4] = {};
    SetCellInt(index, 0);
    DeliverScriptMessage(nullptr, m_handler, ScriptMessageId("command_set_root_behavior(iIndex:integer)"), index);
  }
  ~HandlerWorld() {
    DeleteEntity(m_handler);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  Entity* Handler() const { return m_handler; }
  Entity* Behavior() const { return m_behavior; }

private:
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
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

}  // namespace

BENCH_RATIO_MAIN({"BM_HandlerForward", "BM_VirtualForward"})
