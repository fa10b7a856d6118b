// One AI world of 500 entities with trivial brains run for 10,000 frames
// through Wayfind::UpdateWorld (the time manager's frame, its stable order
// of the entities, every state update, then every brain's Update, Think and
// Apply), against a plain loop that keeps the same entities in a
// std::vector, orders it with std::stable_sort on the same totals each frame
// and calls the same virtual operations. The ratio is what the world's
// frame costs over the calls themselves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bench/support/aibenchhost.h"
#include "bench/ratio.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace {

const int kAiBenchEntities = 500;
const int kAiBenchFrames = 10000;

Nav::CEntityClass g_aiBenchEntityRecord;
Nav::CBrainClass g_aiBenchBrainRecord;
Nav::CActionClass g_aiBenchActionRecord;

class AiBenchEntity : public Nav::CEntity {
public:
  AiBenchEntity(const char* name, void* userData) : CEntity(name, userData) {}
  const Nav::CEntityClass* GetClass() const override { return &g_aiBenchEntityRecord; }
  bool UpdateState() override {
    m_speed += 1.0f;
    return true;
  }
  int64_t applied = 0;
};

class AiBenchAction : public Nav::CAction {
public:
  const Nav::CActionClass* GetClass() const override { return &g_aiBenchActionRecord; }
  void Apply(Nav::CEntity* entity) override { ++static_cast<AiBenchEntity*>(entity)->applied; }
};

class AiBenchBrain : public Nav::CBrain {
public:
  AiBenchBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) : CBrain(entity, actionClass) {}
  const Nav::CBrainClass* GetClass() const override { return &g_aiBenchBrainRecord; }
  void Update() override { ++updates; }
  int32_t Think() override { return (++updates & 7) != 0 ? 1 : 0; }
  int64_t updates = 0;
};

// The kernel, the classes and one world with its entities, made once.
Nav::CWorld* AiBenchWorld() {
  static Nav::CWorld* world = [] {
    Wayfind::CParamBlock block;
    block.maxEntities = kAiBenchEntities;
    block.allocate = AiBenchAllocate;
    block.free = AiBenchFree;
    block.allocatorListCapacity = 4;
    Wayfind::Initialise(block);
    g_aiBenchEntityRecord.Register(
        "CAiBenchEntity", [](const char* name, void* data) -> Nav::CEntity* { return new AiBenchEntity(name, data); },
        nullptr);
    g_aiBenchBrainRecord.Register("CAiBenchBrain",
                                  [](Nav::CEntity* entity, Nav::CActionClass* action) -> Nav::CBrain* {
                                    return new AiBenchBrain(entity, action);
                                  },
                                  nullptr, false, false);
    g_aiBenchActionRecord.Register("CAiBenchAction", []() -> Nav::CAction* { return new AiBenchAction(); }, nullptr);
    Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
    const char* keys[][2] = {{"OneMeter", "1"}, {"Tpf", "16"}, {"MaxEntity", "500"}};
    for (const auto& key : keys) {
      Nav::CData* child = definition->AddChild();
      child->SetKey(key[0]);
      child->SetValue(key[1]);
    }
    Nav::CWorld* made = Wayfind::CreateWorld(definition, 0);
    Nav::CData* entity = new Nav::CData();
    const char* entityKeys[][2] = {{"Class", "CAiBenchEntity"}, {"ActionClass", "CAiBenchAction"}};
    for (const auto& key : entityKeys) {
      Nav::CData* child = entity->AddChild();
      child->SetKey(key[0]);
      child->SetValue(key[1]);
    }
    Nav::CData* brain = entity->AddChild();
    brain->SetKey("Brain");
    Nav::CData* brainClass = brain->AddChild();
    brainClass->SetKey("Class");
    brainClass->SetValue("CAiBenchBrain");
    for (int i = 0; i < kAiBenchEntities; ++i)
      Wayfind::AddEntityToWorld(made, Wayfind::CreateEntity(nullptr, entity, 0, nullptr));
    return made;
  }();
  return world;
}

void BM_AiWorldFrames(benchmark::State& state) {
  Nav::CWorld* world = AiBenchWorld();
  if (!world || world->GetEntityList()->GetCount() != kAiBenchEntities) state.SkipWithError("no world");
  for (auto _ : state) {
    for (int frame = 0; frame < kAiBenchFrames; ++frame) Wayfind::UpdateWorld(world, 0.016f);
  }
  state.SetItemsProcessed(state.iterations() * kAiBenchFrames * kAiBenchEntities);
}
BENCHMARK(BM_AiWorldFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

struct AiBenchSlot {
  Nav::CEntity* entity;
  float total;
};

// The same entities and brains in a vector, ordered by a stable sort on
// the same totals (all 0, as nothing asks the time manager for steps).
void BM_AiPlainLoopFrames(benchmark::State& state) {
  Nav::CWorld* world = AiBenchWorld();
  std::vector<AiBenchSlot> slots;
  for (Nav::CVarList<Nav::CEntity*>::CIterator it = world->GetEntityList()->Begin(); !it.IsEnd(); ++it)
    slots.push_back(AiBenchSlot{*it, 0.0f});
  for (auto _ : state) {
    for (int frame = 0; frame < kAiBenchFrames; ++frame) {
      std::stable_sort(slots.begin(), slots.end(),
                       [](const AiBenchSlot& a, const AiBenchSlot& b) { return a.total > b.total; });
      for (AiBenchSlot& slot : slots) slot.entity->UpdateState();
      for (AiBenchSlot& slot : slots) {
        Nav::CBrain* brain = slot.entity->GetBrain();
        brain->Update();
        if (brain->Think() == 1) brain->GetAction()->Apply(slot.entity);
        slot.total = 0.0f;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kAiBenchFrames * kAiBenchEntities);
}
BENCHMARK(BM_AiPlainLoopFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_AiWorldFrames", "BM_AiPlainLoopFrames"})
