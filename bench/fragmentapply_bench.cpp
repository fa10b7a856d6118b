// Applying a captured fragment of 10,000 nodes with 8 number properties
// each (100 nodes under the root, 99 below each: long sibling lists cost
// every side a walk per link) (every saved property of the node read back from the stream, entity
// references resolved through the fragment's id map), against making the
// same nodes through their type and setting the same 8 values with
// Entity::SetProperty. Both sides are ours: the ratio is what the property
// stream costs over direct calls.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

const int kApplyBenchColumns = 100;
const int kApplyBenchRows = 99;
const int kApplyBenchNodes = kApplyBenchColumns * (kApplyBenchRows + 1);
const int kApplyBenchProperties = 8;

class ApplyBenchNode : public Node {
public:
  explicit ApplyBenchNode(EntityType* type) : Node(type) {}
  float m_values[kApplyBenchProperties] = {};
};

Entity* ApplyBenchFactory(int, EntityType* type) { return new ApplyBenchNode(type); }

template <int I>
float GetApplyBenchValue(void* node) {
  return static_cast<ApplyBenchNode*>(static_cast<Entity*>(node))->m_values[I];
}
template <int I>
void SetApplyBenchValue(void* node, float value) {
  static_cast<ApplyBenchNode*>(static_cast<Entity*>(node))->m_values[I] = value;
}

// Node i of the layout: the first of each run of 100 hangs from the root,
// the others from it.
Node* ApplyBenchParent(Node* root, int i) {
  if (i % (kApplyBenchRows + 1) == 0) return root;
  Node* column = root->GetFirstChild();
  for (int c = 0; c < i / (kApplyBenchRows + 1); ++c) column = column->GetNextSibling();
  return column;
}

struct ApplyBenchSet {
  EntityType* type = nullptr;
  int32_t ids[kApplyBenchProperties] = {};
  Fragment* fragment = nullptr;

  template <int I>
  void AddValue() {
    char name[32];
    std::snprintf(name, sizeof(name), "applyBench%d", I);
    type->AddNumberProperty(name, GetApplyBenchValue<I>, "", SetApplyBenchValue<I>, "", "control=spinner", "float");
    ids[I] = GetPropertyId(name);
  }

  ApplyBenchSet() {
    StartBenchEntityRegistries();
    RegisterSceneGraphTypes();
    RegisterAssetType();
    Fragment::Register();
    new AssetManager(false);
    type = new EntityType("ApplyBenchNode", Node::s_type);
    type->SetFactory(ApplyBenchFactory);
    AddValue<0>();
    AddValue<1>();
    AddValue<2>();
    AddValue<3>();
    AddValue<4>();
    AddValue<5>();
    AddValue<6>();
    AddValue<7>();
    type->Finalize();
    // Captured from a fragment node and applied into one, as fragment nodes
    // do: references between the nodes are counted from it.
    Node* root = static_cast<Node*>(FragmentNode::s_type->CreateInstance(0));
    for (int i = 0; i < kApplyBenchNodes; ++i) {
      ApplyBenchNode* node = static_cast<ApplyBenchNode*>(type->CreateInstance(0));
      for (int p = 0; p < kApplyBenchProperties; ++p) node->m_values[p] = static_cast<float>(i * 8 + p);
      node->SetParent(ApplyBenchParent(root, i));
    }
    fragment = CastToFragment(Fragment::s_type->CreateAsset(nullptr));
    fragment->SetName("/bench/apply.fragment");
    // Kept after the apply, as a reapplyable fragment's stream is.
    fragment->SetReapplyable(true);
    fragment->Capture(root);
    DeleteEntity(root);
  }
};

ApplyBenchSet& ApplySet() {
  static ApplyBenchSet set;
  return set;
}

void BM_FragmentApply(benchmark::State& state) {
  ApplyBenchSet& set = ApplySet();
  for (auto _ : state) {
    Node* target = static_cast<Node*>(FragmentNode::s_type->CreateInstance(0));
    if (!set.fragment->Apply(target) || target->GetNumChildren() != kApplyBenchColumns) {
      state.SkipWithError("the apply did not rebuild the tree");
      break;
    }
    state.PauseTiming();
    DeleteEntity(target);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kApplyBenchNodes);
}
BENCHMARK(BM_FragmentApply)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CreateAndSetProperties(benchmark::State& state) {
  ApplyBenchSet& set = ApplySet();
  for (auto _ : state) {
    Node* target = static_cast<Node*>(FragmentNode::s_type->CreateInstance(0));
    Node* column = nullptr;
    for (int i = 0; i < kApplyBenchNodes; ++i) {
      Node* node = static_cast<Node*>(set.type->CreateInstance(0));
      const bool first = i % (kApplyBenchRows + 1) == 0;
      node->SetParent(first ? target : column);
      if (first) column = node;
      for (int p = 0; p < kApplyBenchProperties; ++p) {
        ValueCell value = 0;
        SetCellFloat(&value, static_cast<float>(i * 8 + p));
        node->SetProperty(set.ids[p], &value);
      }
    }
    state.PauseTiming();
    DeleteEntity(target);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kApplyBenchNodes);
}
BENCHMARK(BM_CreateAndSetProperties)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_FragmentApply", "BM_CreateAndSetProperties"})
