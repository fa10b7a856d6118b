// AnimationLib's criterion evaluation against the same rules in plain C++:
//   BM_CriteriaTreeScript: AnimationCriteriaMet on a 12-criterion tree (an
//   ALL_OF of three ANY_OFs over eight VALUE criteria, each ANY_OF met by
//   its last child) of criterion nodes, for a controller with its data
//   node: ns per evaluation;
//   BM_CriteriaTreePlain: the same tree as structs, evaluated by one C++
//   function over the same values.
// The ratio is what the script form of the rule engine costs.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "bench/scriptentities.h"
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
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/testscriptruntime.h"

namespace {

// Both benchmarks use this fixed count, so their per-evaluation times come from runs of equal
// length.
const int kEvaluations = 100000;
// A ready-made property id, given straight to NamedPropertyRef where the other lookups compute
// theirs from a name with ScriptSignatureId.
const uint32_t kValueListId = 0x4f5e6f98u;

// The criterion node (not written yet in the game): the fields the library reads.
struct BenchCriteria : ScriptModule<BenchCriteria> {};
// Build sets neither this field nor m_tentryonly nor m_iintervaltype, so all criteria in the tree
// keep the defaults declared here for those three.
const BenchCriteria::Property<int32_t> kType{"m_iAnimationSystemType:integer", "1", nullptr};
const BenchCriteria::Property<ScriptList<EntityRef>> kChildren{"m_eCriteriaList:list(entity)", nullptr, nullptr};
const BenchCriteria::Property<bool> kEntryOnly{"m_tentryonly:truth", "false", nullptr};
const BenchCriteria::Property<bool> kNot{"m_tnot:truth", "false", nullptr};
const BenchCriteria::Property<int32_t> kKind{"m_ianimationcriteria:integer", "0", nullptr};
const BenchCriteria::Property<int32_t> kValue{"m_ianimationvalue:integer", "0", nullptr};
const BenchCriteria::Property<int32_t> kIntervalType{"m_iintervaltype:integer", "0", nullptr};
const BenchCriteria::Property<float> kMin{"m_nintervalmin:number", "0", nullptr};
const BenchCriteria::Property<float> kMax{"m_nintervalmax:number", "1", nullptr};
// The module name and base have to match the type string "AnimationCriteria(Node)" from which
// Build makes its nodes.
Script* RegisterBenchCriteria(int index) {
  return RegisterScriptModule<BenchCriteria>(ScriptModuleHeader("AnimationCriteria", index).Base("Node"),
                                             {RootBlock<SharedRoot<BenchCriteria>>()});
}

// The plain tree.
struct PlainCriterion {
  // 0 tests a value, 11 needs one child met, 12 needs all children met; PlainMet counts another
  // kind as met before inversion.
  int kind = 0;
  bool inverted = false;
  int value = 0;
  float min = 0.0f, max = 1.0f;
  std::vector<PlainCriterion> children;
};
// Children are evaluated recursively and stop at the first one that decides the result. With no
// children an ANY_OF is false and an ALL_OF is true; inversion comes last, on the combined result.
bool PlainMet(const PlainCriterion& c, const std::vector<float>& values) {
  bool met = true;
  if (c.kind == 0) {
    // An index outside the list reads as 0.0 instead of touching the vector, and that 0.0 still
    // goes through the interval test.
    const float v = c.value >= 0 && c.value < static_cast<int>(values.size()) ? values[c.value] : 0.0f;
    met = c.min <= v && v < c.max;
  } else if (c.kind == 11) {
    met = false;
    for (const PlainCriterion& child : c.children)
      if ((met = PlainMet(child, values))) break;
  } else if (c.kind == 12) {
    for (const PlainCriterion& child : c.children)
      if (!(met = PlainMet(child, values))) break;
  }
  return c.inverted ? !met : met;
}

// The tree: value i of the data is i * 0.1; a leaf tests its value against
// [lo, lo + 0.05), met only for the last child of each ANY_OF.
PlainCriterion PlainTree() {
  // The shape defeats both early exits: each ANY_OF fails until its last child and the ALL_OF
  // never fails, so one evaluation visits all 1 + 3 + 8 = 12 criteria.
  PlainCriterion root;
  root.kind = 12;
  int value = 1;
  const int sizes[] = {3, 3, 2};
  for (int size : sizes) {
    PlainCriterion any;
    any.kind = 11;
    for (int i = 0; i < size; ++i, ++value) {
      PlainCriterion leaf;
      leaf.value = value;
      const bool last = i == size - 1;
      // Value 3 is last in its group and gets about [0.29, 0.34), which holds its 0.3; value 1
      // gets [0.6, 0.65), which misses its 0.1. The 0.01 margin keeps float rounding at the lower
      // bound from deciding the result.
      leaf.min = value * 0.1f + (last ? -0.01f : 0.5f);
      leaf.max = leaf.min + 0.05f;
      any.children.push_back(leaf);
    }
    root.children.push_back(any);
  }
  return root;
}
std::vector<float> PlainValues() {
  std::vector<float> values;
  // The leaves read indices 1 to 8, so the list is longer than the tree needs and no leaf takes
  // the out-of-range path.
  for (int i = 0; i < 25; ++i) values.push_back(i * 0.1f);
  return values;
}

// Holds a script runtime with one controller, its data node and the criterion tree. The
// constructor brings up types, builtins, modules and library entities before making nodes, and the
// destructor takes them down roughly in reverse.
class CriteriaWorld {
public:
  CriteriaWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    // Set before RegisterBakedModules so that the bench module is the one registered at this
    // index; the destructor clears it again, because the override is not a member of this object.
    OverrideModuleRegistration(277, &RegisterBenchCriteria);
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    m_ctrl = Make("AnimationCtrl(Node)", nullptr);
    Entity* data = Make("AnimationData(Node)", m_ctrl);
    CastToNodeClass(data)->SetName("AnimationData");
    // The data node is already parented and named when the messages go out, and it is initialised
    // before its controller.
    Deliver(data, "initialize_local");
    Deliver(m_ctrl, "initialize_local");
    // The project's value list (its length comes from a library not written yet).
    ScriptList<float> values = NamedPropertyRef<ScriptList<float>>(data, kValueListId, true).Get();
    // Leaves address values by position, so leftover entries would shift them: index 3 must hold
    // 0.3.
    values.Clear();
    for (float v : PlainValues()) values.PushBack(v);
    m_root = Build(PlainTree());
  }
  ~CriteriaWorld() {
    // Newest first, so the data node goes before its parent controller, and all of them go while
    // the script runtime is still up.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) DeleteEntity(*it);
    ShutdownScripts();
    OverrideModuleRegistration(277, nullptr);
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  // The timed loop calls this whole method, so the handle lookups, the bank list fetch and the
  // filling of cells count towards the script form's cost.
  bool Met() {
    Script* lib = GetScriptHandle(20);
    Entity* self = GetLibraryEntitySlot(20);
    // Cell 0 receives the result and the arguments start at cell 1. The bank struct begins at cell
    // 3 and must fit in the remaining five.
    ValueCell cells[8] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_root));
    CellTraits<EntityRef>::Write(cells + 2, EntityRef(m_ctrl));
    const ScriptList<BankStruct> banks =
        NamedPropertyRef<ScriptList<BankStruct>>(m_ctrl, ScriptSignatureId("m_bankstructlist"), true).Get();
    CellTraits<BankStruct>::Write(cells + 3, banks[0].Get());
    Task::CallFunction(nullptr, lib->GetMember(1)->GetFunction(), cells, self, lib);
    return CellTraits<bool>::Read(cells);
  }

private:
  Entity* Make(const char* type, Entity* parent) { return benchscript::Make(type, parent, m_made); }
  static void Deliver(Entity* entity, const char* signature) { benchscript::Deliver(entity, signature); }
  template <typename T>
  static void Set(Entity* e, const char* name, const T& value) {
    benchscript::Set(e, name, value);
  }
  // Criterion nodes get no scene parent; the tree exists through the m_eCriteriaList references
  // alone. Field values are copied from the plain tree, so both forms test the same intervals.
  Entity* Build(const PlainCriterion& c) {
    Entity* e = Make("AnimationCriteria(Node)", nullptr);
    Set<int32_t>(e, "m_ianimationcriteria", c.kind);
    Set<bool>(e, "m_tnot", c.inverted);
    Set<int32_t>(e, "m_ianimationvalue", c.value);
    Set<float>(e, "m_nintervalmin", c.min);
    Set<float>(e, "m_nintervalmax", c.max);
    const ScriptList<EntityRef> children =
        NamedPropertyRef<ScriptList<EntityRef>>(e, ScriptSignatureId("m_eCriteriaList"), true).Get();
    // Build finishes the child's whole subtree before its reference is appended, and list order
    // keeps the passing leaf last.
    for (const PlainCriterion& child : c.children) children.PushBack(EntityRef(Build(child)));
    return e;
  }

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  Entity* m_ctrl = nullptr;
  Entity* m_root = nullptr;
  std::vector<Entity*> m_made;
};

void BM_CriteriaTreeScript(benchmark::State& state) {
  CriteriaWorld world;
  // Checks the result once before timing starts. After SkipWithError the loop below runs no
  // iterations, so a broken tree yields an error instead of a time.
  if (!world.Met()) state.SkipWithError("the tree is not met");
  for (auto _ : state) benchmark::DoNotOptimize(world.Met());
}
BENCHMARK(BM_CriteriaTreeScript)->Iterations(kEvaluations);

void BM_CriteriaTreePlain(benchmark::State& state) {
  const PlainCriterion tree = PlainTree();
  const std::vector<float> values = PlainValues();
  if (!PlainMet(tree, values)) state.SkipWithError("the tree is not met");
  for (auto _ : state) benchmark::DoNotOptimize(PlainMet(tree, values));
}
BENCHMARK(BM_CriteriaTreePlain)->Iterations(kEvaluations);

}  // namespace

BENCH_RATIO_MAIN({"BM_CriteriaTreeScript", "BM_CriteriaTreePlain"})
