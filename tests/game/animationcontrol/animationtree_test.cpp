// One animation graph built as designers lay it out, started node by node
// as a level starts, and every list its nodes keep: where each criterion,
// branch transition, layer blend and event registered, what each criterion
// found above it, and the blends' child lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animationcontrol/animationlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "tests/game/animationcontrol/animationfixture.h"

namespace {

class AnimationTreeTest : public AnimationFixture {
public:
  void RegisterExtraModules() override { Game().UseCharacterNodeType(); }
  // A node below parent (none: a root), started later by StartAll.
  Entity* Add(Entity* parent, const char* script, const char* name) {
    Entity* e = Game().Make(script, name, "Node", parent ? CastToNodeClass(parent) : nullptr);
    EXPECT_NE(nullptr, e) << name;
    m_started.push_back(e);
    return e;
  }
  Entity* AddSlot(Entity* parent, const char* name, float position) {
    Entity* s = Game().Make("AnimationSlotVG", name, "AnimSlot", CastToNodeClass(parent));
    EXPECT_NE(nullptr, s) << name;
    Set(s, "m_nParentBlendPosition", position);
    m_started.push_back(s);
    return s;
  }
  Entity* AddCriterion(Entity* parent, const char* name, int32_t kind = 0) {
    Entity* c = Add(parent, "AnimationCriteriaVG", name);
    Set(c, "m_ianimationcriteria", kind);
    return c;
  }
  // The tasks start in the frame the nodes are made; then the level starts
  // them, parents before children, in the order they were added (the graph
  // doubles leave it to their written modules).
  void StartAll() {
    Game().AllowUnhandled("initialize_local");
    Game().Step(0.0f);
    for (Entity* e : m_started) Kit().Send(e, "initialize_local");
  }
  std::vector<std::string> Names(Entity* e, const char* list) {
    std::vector<std::string> out;
    const ScriptList<EntityRef> entries = List(e, list);
    for (int32_t i = 0; i < entries.Size(); ++i) {
      Entity* entry = entries[i].Get().Get();
      out.push_back(entry && entry->GetName() ? entry->GetName() : "null");
    }
    return out;
  }
  std::string NameOf(Entity* e, const char* property) {
    Entity* value = Get<EntityRef>(e, property).Get();
    return value && value->GetName() ? value->GetName() : "null";
  }
  // The transition, state and groups a criterion found above it.
  std::string Enclosing(Entity* criterion) {
    std::string groups;
    for (const std::string& g : Names(criterion, "m_eparentgrouplist")) groups += (groups.empty() ? "" : ",") + g;
    return NameOf(criterion, "m_eparenttransition") + " / " + NameOf(criterion, "m_eparentstate") + " / [" + groups + "]";
  }

  std::vector<Entity*> m_started;
};

TEST_F(AnimationTreeTest, OneFixtureTreeKeepsEveryList) {
  // class › group › state, with criteria, a compound criterion, a transition
  // inside the group and a branch transition under a group under the state.
  Entity* cls = Add(nullptr, "AnimationClassVG", "class");
  Entity* group = Add(cls, "AnimationStateGroupVG", "group");
  Entity* onGroup = AddCriterion(group, "on group");
  Entity* groupTransition = Add(group, "AnimationTransition", "group transition");
  Entity* onGroupTransition = AddCriterion(groupTransition, "on group transition");
  Entity* state = Add(group, "AnimationStateVG", "state");
  Entity* onState = AddCriterion(state, "on state");
  Entity* anyOf = AddCriterion(state, "any of", 11);
  Set(anyOf, "m_tnot", true);
  Entity* first = AddCriterion(anyOf, "first");
  Entity* second = AddCriterion(anyOf, "second");
  Entity* folder = Game().MakeNode("Node", "folder", CastToNodeClass(state));
  Entity* inFolder = AddCriterion(folder, "in folder");
  Entity* inner = Add(state, "AnimationStateGroup", "inner");
  Entity* onInner = AddCriterion(inner, "on inner");
  Entity* branch = Add(inner, "AnimationBranchTransitionVG", "branch");
  Entity* stateTransition = Add(state, "AnimationTransition", "state transition");
  Entity* onStateTransition = AddCriterion(stateTransition, "on state transition");
  Entity* loose = AddCriterion(nullptr, "loose");
  Entity* looseBranch = Add(cls, "AnimationBranchTransitionVG", "loose branch");
  (void)looseBranch;
  // state › blend › blend › slots, with criteria under a blend and a slot,
  // and events under the state, a transition and a blend.
  Entity* layer = Add(state, "AnimationBlendVG", "layer");
  Entity* onLayer = AddCriterion(layer, "on layer");
  Entity* nested = Add(layer, "AnimationBlend", "nested");
  Entity* walk = AddSlot(nested, "walk", 0.0f);
  Entity* run = AddSlot(nested, "run", 1.0f);
  Entity* onRun = AddCriterion(run, "on run");
  Entity* idle = AddSlot(layer, "idle", 1.0f);
  Entity* blendInGroup = Add(group, "AnimationBlend", "blend in group");
  Entity* onStateEvent = Add(state, "AnimationEventVG", "state event");
  Entity* transitionEvent = Add(stateTransition, "AnimationEvent", "transition event");
  Entity* blendEvent = Add(nested, "AnimationEventVG", "blend event");
  (void)walk;
  (void)onStateEvent;
  (void)transitionEvent;
  (void)blendEvent;
  StartAll();
  // A second start of a compound's child does not double it.
  Kit().Send(first, "initialize_local");

  // Each criterion is in the list of its nearest graph ancestor only.
  EXPECT_EQ((std::vector<std::string>{"on group"}), Names(group, "m_eCriteriaList"));
  EXPECT_EQ((std::vector<std::string>{"on group transition"}), Names(groupTransition, "m_eCriteriaList"));
  EXPECT_EQ((std::vector<std::string>{"on state", "any of", "in folder"}), Names(state, "m_eCriteriaList"));
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), Names(anyOf, "m_ecriterialist"));
  EXPECT_EQ((std::vector<std::string>{"on inner"}), Names(inner, "m_eCriteriaList"));
  EXPECT_EQ((std::vector<std::string>{"on state transition"}), Names(stateTransition, "m_eCriteriaList"));
  EXPECT_EQ((std::vector<std::string>{"on run"}), Names(run, "m_eCriteriaList"));
  for (Entity* c : {onGroup, onState, first, second, inFolder, onInner, onStateTransition, loose, onLayer, onRun}) {
    EXPECT_EQ(0, List(c, "m_ecriterialist").Size()) << c->GetName();
  }

  // What each found above it: the walk stops at a transition or a state.
  EXPECT_EQ("null / null / [group]", Enclosing(onGroup));
  EXPECT_EQ("group transition / null / []", Enclosing(onGroupTransition)) << "no groups above its transition";
  EXPECT_EQ("null / state / []", Enclosing(onState));
  EXPECT_EQ("null / state / []", Enclosing(anyOf));
  EXPECT_EQ("null / state / []", Enclosing(first)) << "a compound's child finds the compound's state";
  EXPECT_EQ("null / state / []", Enclosing(inFolder)) << "nodes without a kind are passed over";
  EXPECT_EQ("null / state / [inner]", Enclosing(onInner));
  EXPECT_EQ("state transition / null / []", Enclosing(onStateTransition));
  EXPECT_EQ("null / null / []", Enclosing(loose));
  EXPECT_EQ("null / state / []", Enclosing(onLayer)) << "a criterion under a blend is in no list but finds its state";
  EXPECT_EQ("null / state / []", Enclosing(onRun));

  // Blends: their children in order; only a blend right under a state is a layer.
  EXPECT_EQ((std::vector<std::string>{"nested", "idle"}), Names(layer, "m_eChildList"));
  EXPECT_EQ((std::vector<std::string>{"walk", "run"}), Names(nested, "m_eChildList"));
  EXPECT_EQ(0, List(blendInGroup, "m_eChildList").Size());
  const ScriptList<ScriptList<EntityRef>> layers = Kit().Property<ScriptList<ScriptList<EntityRef>>>(state, "m_eLayerListList");
  ASSERT_EQ(1, layers.Size());
  EXPECT_EQ(layer, layers[0].Get()[0].Get().Get());
  EXPECT_EQ(1, layers[0].Get().Size());
  // Events: with the state, the transition and the nearest blend.
  EXPECT_EQ((std::vector<std::string>{"state event"}), Names(state, "m_eEventList"));
  EXPECT_EQ((std::vector<std::string>{"transition event"}), Names(stateTransition, "m_eEventList"));
  // Transitions: with the state or group right above them.
  EXPECT_EQ((std::vector<std::string>{"state transition"}), Names(state, "m_eTransitionList"));
  EXPECT_EQ((std::vector<std::string>{"group transition"}), Names(group, "m_eTransitionList"));
  EXPECT_EQ((std::vector<std::string>{"blend event"}), Names(nested, "m_eeventlist"));
  EXPECT_EQ(0, List(layer, "m_eeventlist").Size());
  (void)idle;

  // Branch transitions: only a state takes them; one outside any state stays inert.
  // "All Branches" (the default): the state lists it under both branches.
  const ScriptList<ScriptList<EntityRef>> branches = Kit().Property<ScriptList<ScriptList<EntityRef>>>(state, "m_eBranchTransitionList");
  ASSERT_EQ(2, branches.Size());
  for (int32_t k = 0; k < 2; ++k) {
    ASSERT_EQ(1, branches[k].Get().Size()) << k;
    EXPECT_EQ(branch, branches[k].Get()[0].Get().Get()) << k;
  }

  // The class registered itself; the state joined its group and its class.
  EXPECT_EQ(cls, List(AnimationLib::GetLibraryEntity(), "g_eanimationclasslist")[0].Get().Get());
  // The inner group passes over the state above it and joins the group too.
  EXPECT_EQ((std::vector<std::string>{"state", "inner"}), Names(group, "m_eStatesAndGroupsList"));
  EXPECT_EQ(cls, Kit().Property<EntityRef>(state, "m_eAnimClass").Get());
}

}  // namespace
