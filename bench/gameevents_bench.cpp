// The game-event control's broadcast against the deliveries it makes:
//   BM_GameEventBroadcast: "command_broadcast_gameevent" of one event to the
//   control, whose 1,000 listeners are half listeners of that event and half
//   listeners of every event (the flush, the two lists, the skip tests and
//   the end of the delivery): ns per broadcast;
//   BM_VectorDispatch: the same 1,000 "command_game_event" deliveries, with
//   the same arguments, from a std::vector of the listeners through
//   EntityType::DispatchMessage.
// The ratio is what the control costs over handing the event out directly.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "game/triggers/gameeventctrl_qrx.h"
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

const int kListeners = 1000;
const int kBroadcasts = 2000;
const int32_t kEvent = 100;
const int kListenerModule = 416;

// A listener that counts what reaches it.
int g_heard = 0;
struct BenchListener : ScriptModule<BenchListener> {};
struct ListenerRoot : BenchListener::Block<ListenerRoot> {
  void OnGameEvent(int32_t, EntityRef, int32_t, float, EntityRef) { ++g_heard; }
};

Entity* Make(const char* type, Entity* parent) {
  Entity* entity = static_cast<EntityType*>(ResolveDataType(type))->CreateInstance(0);
  if (parent) CastToNodeClass(entity)->SetParent(CastToNodeClass(parent));
  return entity;
}

void Deliver(Entity* entity, const char* signature, ValueCell* cells) {
  DeliverScriptMessage(nullptr, entity, ScriptMessageId(signature), cells);
}

// The game's script types, the written control, started, and the listeners,
// registered and flushed.
class EventWorld {
public:
  EventWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    RegisterScriptModule<BenchListener>(ScriptModuleHeader("BenchListener", kListenerModule).Base("Node"),
                                        {RootBlock<ListenerRoot>(), On<&ListenerRoot::OnGameEvent>(gameeventctrl::kGameEvent)});
    m_root = Make("Node", nullptr);
    m_control = Make("GameEventCtrl(Node)", m_root);
    ValueCell none[4] = {};
    Deliver(m_control, "initialize_local", none);
    for (int i = 0; i < kListeners; ++i) {
      Entity* listener = Make("BenchListener(Node)", m_root);
      m_listeners.push_back(listener);
      ValueCell cells[4] = {};
      if (i % 2 == 0) {
        SetCellInt(cells, kEvent);
        SetCellPointer(cells + 1, listener);
        Deliver(m_control, "command_register_gameevent_listener(integer,entity)", cells);
      } else {
        SetCellPointer(cells, listener);
        Deliver(m_control, "command_register_gameevents_listener(entity)", cells);
      }
    }
    Deliver(m_control, "command_flush", none);
    // The control's order: the event's listeners, then those of every event.
    std::vector<Entity*> ordered;
    for (int i = 0; i < kListeners; i += 2) ordered.push_back(m_listeners[i]);
    for (int i = 1; i < kListeners; i += 2) ordered.push_back(m_listeners[i]);
    m_listeners = ordered;
  }
  ~EventWorld() {
    DeleteEntity(m_root);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  Entity* Control() const { return m_control; }
  Entity* Sender() const { return m_root; }
  const std::vector<Entity*>& Listeners() const { return m_listeners; }

private:
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  Entity* m_root = nullptr;
  Entity* m_control = nullptr;
  std::vector<Entity*> m_listeners;
};

// The five event arguments after the result cell: event, sender, integer, number, entity.
void WriteEvent(ValueCell* cells, Entity* sender) {
  SetCellInt(cells, kEvent);
  SetCellPointer(cells + 1, sender);
  SetCellInt(cells + 2, 7);
  SetCellFloat(cells + 3, 0.5f);
  SetCellPointer(cells + 4, nullptr);
}

void BM_GameEventBroadcast(benchmark::State& state) {
  EventWorld world;
  const uint32_t id = ScriptMessageId("command_broadcast_gameevent(integer,entity,integer,number,entity)");
  g_heard = 0;
  for (auto _ : state) {
    ValueCell cells[8] = {};
    WriteEvent(cells, world.Sender());
    DeliverScriptMessage(nullptr, world.Control(), id, cells);
  }
  if (g_heard != kBroadcasts * kListeners) state.SkipWithError("a broadcast missed a listener");
}
BENCHMARK(BM_GameEventBroadcast)->Iterations(kBroadcasts);

void BM_VectorDispatch(benchmark::State& state) {
  EventWorld world;
  const uint32_t id = ScriptMessageId(gameeventctrl::kGameEvent.GetSignature());
  g_heard = 0;
  for (auto _ : state) {
    for (Entity* listener : world.Listeners()) {
      ValueCell cells[8] = {};
      WriteEvent(cells, world.Sender());
      listener->GetType()->DispatchMessage(listener, id, cells);
    }
  }
  if (g_heard != kBroadcasts * kListeners) state.SkipWithError("a delivery missed a listener");
}
BENCHMARK(BM_VectorDispatch)->Iterations(kBroadcasts);

}  // namespace

BENCH_RATIO_MAIN({"BM_GameEventBroadcast", "BM_VectorDispatch"})
