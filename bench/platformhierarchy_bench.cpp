// The platform node's hierarchy records for a save game: serialising and
// deserialising 2,000 nodes with 4 script properties each (an integer, a
// number, a vector and a text), against reading and setting the same values
// with Entity::GetProperty and Entity::SetProperty (onto a second set of
// nodes). Both sides are ours: the
// ratio is what the record form costs over direct calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/ratio.h"
#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "tests/support/scriptkit.h"

namespace {

const int kHierarchyBenchNodes = 2000;
const char* const kHierarchyBenchProperties[4] = {"score", "health", "spot", "label"};

namespace hierarchybench {

struct BenchSaved : ScriptModule<BenchSaved> {};
const BenchSaved::Property<int32_t> kScore{"score:integer", "3", nullptr};
const BenchSaved::Property<float> kHealth{"health:number", "0.500000", nullptr};
const BenchSaved::Property<Vector> kSpot{"spot:vector", nullptr, nullptr};
const BenchSaved::Property<ScriptText> kLabel{"label:string", nullptr, nullptr};

struct BenchRoot : BenchSaved::Block<BenchRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

}  // namespace hierarchybench

struct HierarchyBenchWorld {
  ScriptKit* kit = nullptr;
  Node* root = nullptr;
  std::vector<Entity*> nodes;
  // The direct calls set what they read into these (a value read is a view
  // of the entity's own; it cannot be set back onto the same entity).
  std::vector<Entity*> mirrors;
  int32_t ids[4] = {};
};

HierarchyBenchWorld& World() {
  static HierarchyBenchWorld world = [] {
    HierarchyBenchWorld made;
    made.kit = new ScriptKit();
    RegisterNodeType();
    using namespace hierarchybench;
    RegisterScriptModule<BenchSaved>(ScriptModuleHeader("BenchSaved", 5).Base("Node"), {RootBlock<BenchRoot>()});
    made.root = CastToNodeClass(Node::s_type->CreateInstance(0));
    EntityType* saved = static_cast<EntityType*>(ResolveDataType("BenchSaved(Node)"));
    for (int i = 0; i < kHierarchyBenchNodes; ++i) {
      Node* node = CastToNodeClass(saved->CreateInstance(0));
      node->SetFragmentID(static_cast<uint32_t>(i + 1));
      node->SetParent(made.root);
      made.kit->SetPropertyValue<ScriptText>(node, "label", ScriptText("saved"));
      made.nodes.push_back(node);
      made.mirrors.push_back(saved->CreateInstance(0));
    }
    for (int p = 0; p < 4; ++p) made.ids[p] = GetPropertyId(kHierarchyBenchProperties[p]);
    return made;
  }();
  return world;
}

void BM_HierarchyRecords(benchmark::State& state) {
  HierarchyBenchWorld& world = World();
  vec<uint32_t> records;
  // Every value must come back, or the two sides do not do the same work.
  SerializeHierarchy(world.root, true, records);
  if (DeserializeHierarchy(world.root, records.Data(), records.Count()) != 4 * kHierarchyBenchNodes) {
    state.SkipWithError("not every value came back");
    return;
  }
  int32_t applied = 0;
  for (auto _ : state) {
    records.Clear();
    SerializeHierarchy(world.root, true, records);
    applied = DeserializeHierarchy(world.root, records.Data(), records.Count());
    benchmark::DoNotOptimize(applied);
  }
}
BENCHMARK(BM_HierarchyRecords)->Unit(benchmark::kMicrosecond);

void BM_GetSetProperties(benchmark::State& state) {
  HierarchyBenchWorld& world = World();
  std::vector<ValueCell> values(static_cast<size_t>(kHierarchyBenchNodes) * 4 * 4);
  for (auto _ : state) {
    ValueCell* cell = values.data();
    for (Entity* node : world.nodes)
      for (int32_t id : world.ids) {
        node->GetProperty(id, cell);
        cell += 4;
      }
    cell = values.data();
    for (Entity* mirror : world.mirrors)
      for (int32_t id : world.ids) {
        mirror->SetProperty(id, cell);
        cell += 4;
      }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GetSetProperties)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_HierarchyRecords", "BM_GetSetProperties"})
