// Deleting a scripted entity while scripts keep entity values.
//
// When an entity is deleted, every entity value that scripts keep for it
// becomes null: the runtime walks the script data and tasks of every entity
// whose script can hold entity values. The game keeps such values
// everywhere; the script-update control alone keeps two lists of 101 bucket
// lists (manual resume and update listeners) with 100 entities registered.
//
// Ours: one registered entity (in bucket i % 101 of both lists) deleted among
// 5,000 scripted entities that each keep an entity value. Peer: the same
// deletion of an entity with no other holder, so the ratio is the cost the
// holders add; the per-deletion figure is the median real time of ours. The
// creation and registration of the doomed entity are not timed.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"

namespace {

const int kHolders = 5000;
const int kBuckets = 101;
const int kRegistered = 100;

// A game object: keeps one entity value.
struct Holder : ScriptModule<Holder> {};
const Holder::Property<EntityRef> kHolderPeer{"holderPeer:entity", nullptr, nullptr};

// The script-update control's two bucket lists.
struct UpdateCtrl : ScriptModule<UpdateCtrl> {};
const UpdateCtrl::Property<ScriptList<ScriptList<EntityRef>>> kManualResume{
    "benchManualResumeListList:list(list(entity))", nullptr, nullptr};
const UpdateCtrl::Property<ScriptList<ScriptList<EntityRef>>> kListeners{
    "benchUpdateListenerListList:list(list(entity))", nullptr, nullptr};

constexpr ScriptMessage<void()> kGrow{"BenchGrow"};
constexpr ScriptMessage<void(EntityRef, int32_t)> kRegister{"BenchRegister(e:entity,bucket:integer)"};

struct UpdateCtrlRoot : UpdateCtrl::Block<UpdateCtrlRoot> {
  void OnGrow() {
    for (int i = 0; i < kBuckets; ++i) {
      Property(kManualResume).PushBack(ScriptList<EntityRef>());
      Property(kListeners).PushBack(ScriptList<EntityRef>());
    }
  }
  void OnRegister(EntityRef e, int32_t bucket) {
    Property(kManualResume)[bucket].PushBack(e);
    Property(kListeners)[bucket].PushBack(e);
  }
};

struct World {
  World() {
    StartBenchEntityRegistries();
    RegisterScriptModule<Holder>(ScriptModuleHeader("Holder", 0).Base("Entity"), {});
    RegisterScriptModule<UpdateCtrl>(ScriptModuleHeader("UpdateCtrl", 1).Base("Entity"),
                                     {RootBlock<UpdateCtrlRoot>(), On<&UpdateCtrlRoot::OnGrow>(kGrow),
                                      On<&UpdateCtrlRoot::OnRegister>(kRegister)});
    holder = static_cast<EntityType*>(ResolveDataType("Holder(Entity)"));
    ctrlType = static_cast<EntityType*>(ResolveDataType("UpdateCtrl(Entity)"));
  }
  EntityType* holder;
  EntityType* ctrlType;
};

World& GetWorld() {
  static World world;
  return world;
}

void Register(Entity* ctrl, Entity* e, int bucket) { SendScriptMessage(nullptr, ctrl, kRegister, EntityRef(e), bucket); }

void BM_DeletionAmongHolders(benchmark::State& state) {
  World& world = GetWorld();
  Entity* anchor = world.holder->CreateInstance(0);
  Entity* ctrl = world.ctrlType->CreateInstance(0);
  SendScriptMessage(nullptr, ctrl, kGrow);
  std::vector<Entity*> holders;
  for (int i = 0; i < kHolders; ++i) {
    Entity* holder = world.holder->CreateInstance(0);
    ValueCell peer = 0;
    SetCellPointer(&peer, anchor);
    holder->SetProperty(static_cast<int32_t>(kHolderPeer.GetId()), &peer);
    if (i < kRegistered - 1) Register(ctrl, holder, i % kBuckets);
    holders.push_back(holder);
  }
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Entity* doomed = world.holder->CreateInstance(0);
    Register(ctrl, doomed, i++ % kBuckets);
    state.ResumeTiming();
    DeleteEntity(doomed);
  }
  for (Entity* holder : holders) DeleteEntity(holder);
  DeleteEntity(ctrl);
  DeleteEntity(anchor);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeletionAmongHolders)->Iterations(2000)->UseRealTime();

void BM_DeletionWithoutHolders(benchmark::State& state) {
  World& world = GetWorld();
  for (auto _ : state) {
    state.PauseTiming();
    Entity* doomed = world.holder->CreateInstance(0);
    state.ResumeTiming();
    DeleteEntity(doomed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeletionWithoutHolders)->Iterations(2000)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_DeletionAmongHolders", "BM_DeletionWithoutHolders"})
