// AnimationState's transition search against the same search in plain C++:
//   BM_ValidTransitionScript: command_get_valid_transition of a state with
//   20 transitions, each into a state group of 8 member states; every member
//   but the last of the last group fails its one VALUE criterion, so the
//   search walks all 160 members (the graph wired by the nodes' own
//   initialisation): ns per search;
//   BM_ValidTransitionPlain: the same graph as std::vector structs and the
//   same search (ignore list, group criteria, first valid member) in C++.
// The ratio is what the script form of the graph costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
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

// Builds the same transition graph twice, once as plain structs by MakePlain and once as script
// entities by the TransitionWorld constructor, and times one search over each. PlainSearch walks
// the structs directly, while TransitionWorld::Search packs its arguments into cells and delivers
// a script message to the source state. Both graphs hold 25 zero values and place the only passing
// member at the very end, so neither search can stop early. Each benchmark runs one untimed search
// first and reports an error if it ends anywhere else.
const int kSearches = 20000;
const int kTransitions = 20;
const int kMembers = 8;
const uint32_t kValueListId = 0x4f5e6f98u;

// The plain graph: a criterion is a value interval on the controller's values.
struct PlainCriterion {
  // Index into PlainGraph::values. The interval is half-open: a value of 0 meets [0, 1) and fails
  // [1, 2).
  int value = 1;
  float min = 0.0f, max = 1.0f;
};
struct PlainState {
  std::vector<PlainCriterion> criteria;
};
struct PlainGroup {
  std::vector<PlainCriterion> criteria;
  std::vector<int> members;  // state indices
};
struct PlainTransition {
  // Index into PlainGraph::groups, not into states.
  int group = 0;
  bool fallback = false;
};
struct PlainGraph {
  std::vector<PlainState> states;
  std::vector<PlainGroup> groups;
  std::vector<PlainTransition> transitions;
  std::vector<float> values;
};
// Every criterion must hold, so an empty list is met; the groups from MakePlain have none and let
// the search through to their members. A NaN value fails its interval. Each criterion's index must
// lie within values, as nothing checks it here.
bool Met(const std::vector<PlainCriterion>& criteria, const std::vector<float>& values) {
  for (const PlainCriterion& c : criteria) {
    const float v = values[c.value];
    if (!(c.min <= v && v < c.max)) return false;
  }
  return true;
}
// Answers the chosen state index, or -1; ignore is the caller's list.
int PlainSearch(const PlainGraph& g, bool fallback, std::vector<int>* ignore) {
  // Clearing keeps the capacity, so after the first full walk later searches append without
  // allocating.
  ignore->clear();
  // Group entries are numbered after the states so both kinds can share one ignore list: with 160
  // states, group 0 is entered as 160 and group 19 as 179, and no group entry can match a member
  // index.
  const int groupBase = static_cast<int>(g.states.size());
  for (const PlainTransition& t : g.transitions) {
    // Entered before the fallback test, so a transition of the other kind still leaves its group
    // in the list.
    ignore->push_back(groupBase + t.group);
    if (t.fallback != fallback) continue;
    const PlainGroup& group = g.groups[t.group];
    if (!Met(group.criteria, g.values)) continue;
    for (int member : group.members) {
      if (std::find(ignore->begin(), ignore->end(), member) != ignore->end()) continue;
      // Listed before its criteria are tested, so a member that fails is not tested again through
      // a later group. When the last member is looked up, the list already holds 20 groups and 159
      // members, and the find scans all 179.
      ignore->push_back(member);
      if (Met(g.states[member].criteria, g.values)) return member;
    }
  }
  return -1;
}
PlainGraph MakePlain() {
  PlainGraph g;
  for (int i = 0; i < 25; ++i) g.values.push_back(0.0f);
  for (int t = 0; t < kTransitions; ++t) {
    PlainGroup group;
    for (int m = 0; m < kMembers; ++m) {
      const bool last = t == kTransitions - 1 && m == kMembers - 1;
      PlainState s;
      // All values are 0, so [1, 2) fails for every member but the last, whose [0, 1) passes.
      s.criteria.push_back({1, last ? 0.0f : 1.0f, last ? 1.0f : 2.0f});
      // The size before the push is the index the state is about to get: t = 2, m = 3 gives 2 * 8
      // + 3 = 19.
      group.members.push_back(static_cast<int>(g.states.size()));
      g.states.push_back(s);
    }
    g.groups.push_back(group);
    g.transitions.push_back({t, false});
  }
  return g;
}

class TransitionWorld {
public:
  TransitionWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    m_ctrl = Make("AnimationCtrl(Node)", nullptr);
    Entity* data = Make("AnimationData(Node)", m_ctrl);
    CastToNodeClass(data)->SetName("AnimationData");
    Deliver(data, "initialize_local");
    Deliver(m_ctrl, "initialize_local");
    // Filled after the two initialisations above, and cleared first, so the list holds exactly
    // these 25 zeros at this point.
    ScriptList<float> values = NamedPropertyRef<ScriptList<float>>(data, kValueListId, true).Get();
    values.Clear();
    for (int i = 0; i < 25; ++i) values.PushBack(0.0f);
    // class > source state > transitions; class > groups > member states > criteria.
    Entity* cls = Make("AnimationClass(Node)", nullptr);
    m_state = Make("AnimationState(Node)", cls);
    std::vector<Entity*> groups;
    for (int t = 0; t < kTransitions; ++t) {
      Entity* group = Make("AnimationStateGroup(Node)", cls);
      groups.push_back(group);
      for (int m = 0; m < kMembers; ++m) {
        const bool last = t == kTransitions - 1 && m == kMembers - 1;
        Entity* member = Make("AnimationState(Node)", group);
        Entity* crit = Make("AnimationCriteria(Node)", member);
        Set<int32_t>(crit, "m_ianimationcriteria", 0);
        Set<int32_t>(crit, "m_ianimationvalue", 1);
        Set<float>(crit, "m_nintervalmin", last ? 0.0f : 1.0f);
        Set<float>(crit, "m_nintervalmax", last ? 1.0f : 2.0f);
        if (last) m_expected = member;
      }
    }
    // A second loop, since each transition points at a group made above; the target is set before
    // the initialisation messages go out.
    for (int t = 0; t < kTransitions; ++t) {
      Entity* transition = Make("AnimationTransition(Node)", m_state);
      NamedPropertyRef<EntityRef>(transition, ScriptSignatureId("m_eToState"), true) = EntityRef(groups[t]);
    }
    // Two full passes: every node has handled initialize_local before the first one receives
    // initialize_external.
    for (Entity* e : m_made) Deliver(e, "initialize_local");
    for (Entity* e : m_made) Deliver(e, "initialize_external");
  }
  ~TransitionWorld() {
    // Reverse order of making, so children go before their parents. The generated folder is
    // reached through m_entities, so it must be deleted before the runtime closes.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) DeleteEntity(*it);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  // The transition found; the chosen state lands in the state's next state.
  Entity* Search() {
    // Cell 0 takes the returned entity; cells 1 to 3 carry the arguments in the order of the
    // signature: entity, bankstruct, truth.
    ValueCell cells[8] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_ctrl));
    // The controller's bank list must hold at least one entry by now, because banks[0] is read
    // without a size check.
    const ScriptList<BankStruct> banks =
        NamedPropertyRef<ScriptList<BankStruct>>(m_ctrl, ScriptSignatureId("m_bankstructlist"), true).Get();
    CellTraits<BankStruct>::Write(cells + 2, banks[0].Get());
    CellTraits<bool>::Write(cells + 3, false);
    DeliverScriptMessage(nullptr, m_state,
                         ScriptMessageId("command_get_valid_transition(entity,bankstruct,truth):entity"), cells);
    return GetCellEntity(cells);
  }
  // Meaningful only after Search, which returns the transition rather than the member; this reads
  // the member from the state's property.
  bool ChoseExpected() {
    return NamedPropertyRef<EntityRef>(m_state, 0x761caa4eu, true).Get().Get() == m_expected;
  }

private:
  Entity* Make(const char* type, Entity* parent) { return benchscript::Make(type, parent, m_made); }
  static void Deliver(Entity* entity, const char* signature) { benchscript::Deliver(entity, signature); }
  template <typename T>
  static void Set(Entity* e, const char* name, const T& value) {
    benchscript::Set(e, name, value);
  }

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  Entity* m_ctrl = nullptr;
  Entity* m_state = nullptr;
  Entity* m_expected = nullptr;
  // In order of making: read forwards to initialise, backwards to delete.
  std::vector<Entity*> m_made;
};

void BM_ValidTransitionScript(benchmark::State& state) {
  TransitionWorld world;
  // Search has to come first, as ChoseExpected reads what it left behind. After SkipWithError the
  // timed loop does not run.
  if (!world.Search() || !world.ChoseExpected()) state.SkipWithError("the search does not reach the last member");
  for (auto _ : state) benchmark::DoNotOptimize(world.Search());
}
BENCHMARK(BM_ValidTransitionScript)->Iterations(kSearches);

void BM_ValidTransitionPlain(benchmark::State& state) {
  const PlainGraph graph = MakePlain();
  std::vector<int> ignore;
  // Members are numbered group by group, so the last is 20 * 8 - 1 = 159. This call also grows the
  // ignore list before timing starts.
  if (PlainSearch(graph, false, &ignore) != kTransitions * kMembers - 1) state.SkipWithError("the search does not reach the last member");
  for (auto _ : state) benchmark::DoNotOptimize(PlainSearch(graph, false, &ignore));
}
BENCHMARK(BM_ValidTransitionPlain)->Iterations(kSearches);

}  // namespace

BENCH_RATIO_MAIN({"BM_ValidTransitionScript", "BM_ValidTransitionPlain"})
