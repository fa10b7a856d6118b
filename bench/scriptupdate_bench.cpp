// The script-update control's two passes against the same deliveries made
// directly:
//   BM_ScriptUpdateBuckets: "preScriptUpdate" and "postScriptUpdate" to a
//   ScriptUpdateCtrl holding 2,000 update-event listeners, 100 in each of
//   the buckets 0 to 19 (buckets 0-5 on the pre pass, 6-19 on the post
//   pass), each listener receiving "command_update";
//   BM_PlainDispatchLoop: a plain loop sending "command_update" to the same
//   2,000 entities through EntityType::DispatchMessage.
// The ratio is what the buckets' ordering costs over bare delivery.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/testscriptruntime.h"

namespace {

// Keep this a multiple of kBuckets, or the buckets fill unevenly.
const int kListeners = 2000;
const int kBuckets = 20;
const int kFrames = 2000;
// Shared by both benchmarks. Each sets it to zero after its world is built, so updates sent during
// setup would not count.
int64_t g_updates = 0;

struct BenchListener : ScriptModule<BenchListener> {};
struct BenchListenerRoot : BenchListener::Block<BenchListenerRoot> {
  // Does nothing but count, so the measured time is nearly all delivery, and the total shows
  // whether the listeners were reached.
  void OnUpdate() { ++g_updates; }
};

// Every game script type, a scene root, the control and its listeners.
class UpdateWorld {
public:
  UpdateWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    // The scene graph builtins are added to the module that RegisterBuiltinModule returns, so the
    // inner call has to come first.
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    // Registered with base Node, which is why the type is looked up below as
    // "BenchListener(Node)". OnUpdate answers the message that the plain loop sends by its text,
    // "command_update".
    RegisterScriptModule<BenchListener>(ScriptModuleHeader("BenchListener", 600).Base("Node"),
                                        {RootBlock<BenchListenerRoot>(), On<&BenchListenerRoot::OnUpdate>(kCommandUpdateMessage)});
    m_scene = static_cast<EntityType*>(ResolveDataType("SceneNode"))->CreateInstance(0);
    m_control = static_cast<EntityType*>(ResolveDataType("ScriptUpdateCtrl(Node)"))->CreateInstance(0);
    // The control is initialized before the first listener registers with it.
    Deliver(m_control, "initialize_local", nullptr);
    EntityType* listenerType = static_cast<EntityType*>(ResolveDataType("BenchListener(Node)"));
    for (int i = 0; i < kListeners; ++i) {
      Entity* listener = listenerType->CreateInstance(0);
      m_listeners.push_back(listener);
      ValueCell cells[4] = {};
      // Cell 0 carries the bucket and cell 1 the listener, in the order of the signature's
      // parameters. Listeners 0 to 19 go to buckets 0 to 19, listener 20 starts again at 0, and so
      // neighbours in m_listeners sit in different buckets.
      SetCellInt(cells, i % kBuckets);
      SetCellPointer(cells + 1, listener);
      Deliver(m_control, "command_register_update_event_listener(integer,entity)", cells);
    }
  }
  ~UpdateWorld() {
    // Entities go before the scripts and types they were made from, and the listeners go before
    // the control that they registered with.
    for (Entity* listener : m_listeners) DeleteEntity(listener);
    DeleteEntity(m_control);
    DeleteEntity(m_scene);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  static void Deliver(Entity* entity, const char* signature, ValueCell* cells) {
    // A null cells argument is replaced by four zeroed cells, so delivery is handed a real array
    // either way.
    ValueCell none[4] = {};
    DeliverScriptMessage(nullptr, entity, ScriptMessageId(signature), cells ? cells : none);
  }
  Entity* Control() const { return m_control; }
  const std::vector<Entity*>& Listeners() const { return m_listeners; }

private:
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  Entity* m_scene = nullptr;
  Entity* m_control = nullptr;
  std::vector<Entity*> m_listeners;
};

void BM_ScriptUpdateBuckets(benchmark::State& state) {
  UpdateWorld world;
  // Both ids are looked up before the loop, which keeps the signature lookup out of the timing;
  // Deliver would repeat it on every call.
  const uint32_t pre = ScriptMessageId("preScriptUpdate");
  const uint32_t post = ScriptMessageId("postScriptUpdate");
  g_updates = 0;
  for (auto _ : state) {
    ValueCell none[4] = {};
    DeliverScriptMessage(nullptr, world.Control(), pre, none);
    DeliverScriptMessage(nullptr, world.Control(), post, none);
  }
  // Each frame must add exactly 2,000, so 2,000 frames end at 4,000,000. The check compares totals
  // only: a listener missed once and another called twice would cancel out.
  if (g_updates != static_cast<int64_t>(state.iterations()) * kListeners) state.SkipWithError("a listener was missed");
}
BENCHMARK(BM_ScriptUpdateBuckets)->Iterations(kFrames);

void BM_PlainDispatchLoop(benchmark::State& state) {
  // The same world with the same registrations, but the control gets no message inside the loop,
  // so its ordering work stays out of this time.
  UpdateWorld world;
  const uint32_t update = ScriptMessageId("command_update");
  g_updates = 0;
  for (auto _ : state) {
    for (Entity* listener : world.Listeners()) {
      // Zeroed anew for each listener, so nothing one handler writes can reach the next. The
      // bucket benchmark clears its own cells once a frame, and this clearing counts towards the
      // plain time.
      ValueCell none[4] = {};
      listener->GetType()->DispatchMessage(listener, update, none);
    }
  }
  if (g_updates != static_cast<int64_t>(state.iterations()) * kListeners) state.SkipWithError("a listener was missed");
}
BENCHMARK(BM_PlainDispatchLoop)->Iterations(kFrames);

}  // namespace

BENCH_RATIO_MAIN({"BM_ScriptUpdateBuckets", "BM_PlainDispatchLoop"})
