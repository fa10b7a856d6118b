// AnimationBlend's evaluation against the same rules in plain C++:
//   BM_BlendTreesScript: command_evaluate_blends on 1,000 three-level trees
//   (a blend over three blends over three AnimationSlot nodes each, the
//   control values putting the weight between two children at both levels)
//   for a controller's data node, each child stamped with weight, data id
//   and frame: ns per 1,000 trees;
//   BM_BlendTreesPlain: the same weights and stamps from one recursive C++
//   function over the same trees held in std::vector.
// The ratio is what the script form of the blend costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/ratio.h"
#include "game/animationcontrol/animationblend_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/animation/animslot.h"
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
#include "kernel/script/runtime/task.h"
#include "tests/support/testscriptruntime.h"

namespace {

// Each tree has 1 top blend, 3 mid blends and 9 slots, so 1,000 trees make 13,000 nodes.
const int kTrees = 1000;
const int kFanOut = 3;
const uint32_t kValueListId = 0x4f5e6f98u;
const float kTopValue = 0.3f;  // control value 1: between the first and second mid blend
const float kMidValue = 0.8f;  // control value 2: between the second and third slot

// The plain tree: a node's weight and stamp, its control value, its
// children's positions and the children.
struct PlainBlend {
  // An index into the control values. Zero means no control, and the first child then takes the
  // whole weight.
  int ctrl = 0;
  float start = 0.0f, end = 1.0f;
  float weight = 0.0f;
  int stampData = 0, stampFrame = 0;
  std::vector<float> positions;
  std::vector<PlainBlend> children;
};
// Maps v to 0..1 between s and e, clamping it first. The range may run backwards: Map(0.25, 1, 0)
// gives 0.75. Equal ends return 0, which avoids a division by zero.
float Map(float v, float s, float e) {
  if (s == e) return 0.0f;
  const float lo = s < e ? s : e, hi = s < e ? e : s;
  const float c = v < lo ? lo : (v > hi ? hi : v);
  return (c - s) / (e - s);
}
void Assign(PlainBlend& child, float w, int data, int frame) {
  child.weight = w;
  child.stampData = data;
  child.stampFrame = frame;
}
// Declared ahead because GiveAll and PlainEvaluate call each other.
void PlainEvaluate(PlainBlend& b, const std::vector<float>& values, int data, int frame);
void GiveAll(PlainBlend& child, float w, const std::vector<float>& values, int data, int frame) {
  // The weight must be set before the descent, since PlainEvaluate shares out whatever weight the
  // child already holds.
  Assign(child, w, data, frame);
  PlainEvaluate(child, values, data, frame);
}
void PlainEvaluate(PlainBlend& b, const std::vector<float>& values, int data, int frame) {
  const int count = static_cast<int>(b.children.size());
  // An only child gets the weight and the stamp but is not evaluated, so anything below it keeps
  // its previous state. This test comes before the control value is looked at.
  if (count == 1) return Assign(b.children[0], b.weight, data, frame);
  if (count == 0) return;
  if (b.ctrl == 0) return GiveAll(b.children[0], b.weight, values, data, frame);
  const float v = Map(values[b.ctrl], b.start, b.end);
  const std::vector<float>& p = b.positions;
  // At or beyond an end position the end child takes everything. This also guarantees that the
  // search below has a position on either side of v.
  if (v <= p[0]) return GiveAll(b.children[0], b.weight, values, data, frame);
  if (v >= p[count - 1]) return GiveAll(b.children[count - 1], b.weight, values, data, frame);
  // Stops at the first position not below v. For v = 0.8 with positions 0, 0.5 and 1 that is i =
  // 2.
  int i = 1;
  while (i < count - 1 && !(v <= p[i])) ++i;
  // The share of the right-hand child. At the top, 0.3 between 0 and 0.5 gives t = 0.6, so the
  // mids get 0.4 and 0.6. In each mid, 0.8 between 0.5 and 1 gives 0.6 again, so the slots reached
  // end at 0.16, 0.24, 0.24 and 0.36, which sum to 1.
  const float t = Map(v, p[i - 1], p[i]);
  Assign(b.children[i - 1], (1.0f - t) * b.weight, data, frame);
  // A child of zero weight is stamped but not entered. With v exactly on p[i], t is 1 and the left
  // child is such a case. Nodes not entered keep old weights, so a reader has to look at the stamp
  // as well.
  if (b.children[i - 1].weight > 0.0f) PlainEvaluate(b.children[i - 1], values, data, frame);
  Assign(b.children[i], b.weight * t, data, frame);
  if (b.children[i].weight > 0.0f) PlainEvaluate(b.children[i], values, data, frame);
}
// Must describe the same tree as BlendWorld::Build: control 1 at the top, control 2 in the mids,
// and children at 0, 0.5 and 1.
PlainBlend PlainTree() {
  PlainBlend top;
  top.ctrl = 1;
  top.weight = 1.0f;
  for (int m = 0; m < kFanOut; ++m) {
    PlainBlend mid;
    mid.ctrl = 2;
    for (int s = 0; s < kFanOut; ++s) {
      mid.positions.push_back(s * 0.5f);
      mid.children.emplace_back();
    }
    top.positions.push_back(m * 0.5f);
    top.children.push_back(mid);
  }
  return top;
}
std::vector<float> Values() {
  std::vector<float> values(25, 0.0f);
  values[1] = kTopValue;
  values[2] = kMidValue;
  return values;
}

// Owns a whole script runtime for one run of the benchmark: the constructor brings it up and
// builds the trees, and the destructor takes everything down again in roughly the opposite order.
class BlendWorld {
public:
  BlendWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterAnimSlotType();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    Entity* ctrl = Make("AnimationCtrl(Node)", nullptr);
    m_data = Make("AnimationData(Node)", ctrl);
    CastToNodeClass(m_data)->SetName("AnimationData");
    // The data node is initialised before the controller that is its parent, the same
    // children-first order that Build follows.
    Deliver(m_data, "initialize_local", nullptr);
    Deliver(ctrl, "initialize_local", nullptr);
    ScriptList<float> values = NamedPropertyRef<ScriptList<float>>(m_data, kValueListId, true).Get();
    // Cleared first so that whatever initialize_local left in the list cannot shift the entries;
    // controls 1 and 2 are found by position.
    values.Clear();
    for (float v : Values()) values.PushBack(v);
    for (int t = 0; t < kTrees; ++t) m_tops.push_back(Build());
  }
  ~BlendWorld() {
    // Entities go in reverse order of making. Make takes an existing parent, so each child was
    // recorded after its parent and is deleted before it. This has to happen while the scripts and
    // types are still up.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) DeleteEntity(*it);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterAnimSlotType();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  void EvaluateAll() {
    for (Entity* top : m_tops) {
      // Every top starts from full weight, as the plain side does with tree.weight.
      NamedPropertyRef<float>(top, animationblend::kMyWeightId, true) = 1.0f;
      ValueCell cells[2] = {};
      // The message's one argument, the controller's data node, is written into zeroed cells.
      CellTraits<EntityRef>::Write(cells, EntityRef(m_data));
      Deliver(top, "command_evaluate_blends(entity)", cells);
    }
  }
  // The weights of the first tree's slots, in child order.
  std::vector<float> SlotWeights() const {
    std::vector<float> out;
    for (Entity* slot : m_firstSlots) out.push_back(NamedPropertyRef<float>(slot, animationblend::kMyWeightId, true).Get());
    return out;
  }

private:
  Entity* Make(const char* type, Entity* parent) {
    Entity* e = static_cast<EntityType*>(ResolveDataType(type))->CreateInstance(0);
    if (parent) CastToNodeClass(e)->SetParent(CastToNodeClass(parent));
    // Each entity made is recorded here, because the destructor deletes exactly this list.
    m_made.push_back(e);
    return e;
  }
  static void Deliver(Entity* entity, const char* signature, ValueCell* cells) {
    // Messages without arguments still pass a pointer to zeroed cells and never null.
    ValueCell none[4] = {};
    DeliverScriptMessage(nullptr, entity, ScriptMessageId(signature), cells ? cells : none);
  }
  static void SetNumber(Entity* e, const char* name, float value) {
    NamedPropertyRef<float>(e, ScriptSignatureId(name), true) = value;
  }
  static void SetInteger(Entity* e, const char* name, int32_t value) {
    NamedPropertyRef<int32_t>(e, ScriptSignatureId(name), true) = value;
  }
  Entity* Build() {
    Entity* top = Make("AnimationBlend(Node)", nullptr);
    SetInteger(top, "m_iBlendCtrlParam", 1);
    for (int m = 0; m < kFanOut; ++m) {
      Entity* mid = Make("AnimationBlend(Node)", top);
      SetInteger(mid, "m_iBlendCtrlParam", 2);
      // On the script side a child carries its position within its parent, while PlainBlend keeps
      // the positions in the parent. The values are the same.
      SetNumber(mid, "m_nParentBlendPosition", m * 0.5f);
      for (int s = 0; s < kFanOut; ++s) {
        Entity* slot = Make("AnimationSlot(AnimSlot)", mid);
        SetNumber(slot, "m_nParentBlendPosition", s * 0.5f);
        // m_tops gains a tree only after Build returns, so it is empty during the first build
        // alone, and only that tree's nine slots are kept for the check.
        if (m_tops.empty()) m_firstSlots.push_back(slot);
      }
      // Sent once the slots are attached, and to the top only after all its mids, so a blend is
      // initialised with its children already in place.
      Deliver(mid, "initialize_local", nullptr);
    }
    Deliver(top, "initialize_local", nullptr);
    return top;
  }

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  Entity* m_data = nullptr;
  std::vector<Entity*> m_tops;
  std::vector<Entity*> m_firstSlots;
  std::vector<Entity*> m_made;
};

void BM_BlendTreesScript(benchmark::State& state) {
  // A local and not a static, so each call of this function builds and tears down its own runtime
  // outside the timed loop.
  BlendWorld world;
  // One evaluation before timing supplies the weights for the check below.
  world.EvaluateAll();
  PlainBlend check = PlainTree();
  PlainEvaluate(check, Values(), 1, 1);
  std::vector<float> expected;
  // A slot that was never stamped counts as 0, which gives 0, 0.16, 0.24, then 0, 0.24, 0.36, then
  // three zeros.
  for (const PlainBlend& mid : check.children)
    for (const PlainBlend& slot : mid.children) expected.push_back(slot.stampFrame ? slot.weight : 0.0f);
  const std::vector<float> got = world.SlotWeights();
  // Only slots with a positive expected weight are compared, four of the nine. The others were not
  // reached, so their weight on the script side says nothing about the blend.
  for (size_t i = 0; i < expected.size(); ++i)
    if (expected[i] > 0.0f && std::fabs(expected[i] - got[i]) > 1e-5f) state.SkipWithError("the trees disagree");
  for (auto _ : state) world.EvaluateAll();
}
BENCHMARK(BM_BlendTreesScript)->Unit(benchmark::kMicrosecond);

void BM_BlendTreesPlain(benchmark::State& state) {
  // All trees are copies made before timing, so the loop measures evaluation without allocation.
  std::vector<PlainBlend> trees(kTrees, PlainTree());
  const std::vector<float> values = Values();
  int frame = 0;
  for (auto _ : state) {
    // A new frame number on each pass makes the stamps change, as they would from one frame to the
    // next.
    ++frame;
    for (PlainBlend& tree : trees) {
      tree.weight = 1.0f;
      PlainEvaluate(tree, values, 7, frame);
    }
    benchmark::DoNotOptimize(trees.data());
  }
}
BENCHMARK(BM_BlendTreesPlain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_BlendTreesScript", "BM_BlendTreesPlain"})
