// AnimationState: the registration, the lists its children fill, its
// registration with the nearest group and the class, the force-animation
// flag, and the controller's queries (valid transition, fallback
// transition, group criteria, fallback state) over a graph initialised in
// scene order, and the editor view.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationstate_qrx.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/game/animationcontrol/animationstatetables.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/registrationcheck.h"

namespace {

using animationstatetables::kStateMembers;
using animationstatetables::kStateProperties;

class StateTest : public AnimationFixture {
public:
  void RegisterExtraModules() override { gameflowdoubles::UseLevelSceneCtrl(Game()); }

  // A node below parent (a root without one); kept for the scene-order start.
  Entity* Under(const char* script, const char* name, Entity* parent) {
    Entity* e = Game().Make(script, name, "Node", parent ? CastToNodeClass(parent) : nullptr);
    m_scene.push_back(e);
    return e;
  }
  // A criterion under parent that holds or not.
  Entity* Crit(const char* name, Entity* parent, bool met = true) {
    Entity* c = Under("AnimationCriteria", name, parent);
    Set(c, "m_ianimationcriteria", 0);
    Set(c, "m_ianimationvalue", 1);
    Set(c, "m_nintervalmin", met ? 0.0f : 1.0f);
    Set(c, "m_nintervalmax", met ? 1.0f : 2.0f);
    return c;
  }
  Entity* TransitionTo(const char* name, Entity* from, Entity* to, bool fallback = false) {
    Entity* t = Under("AnimationTransition", name, from);
    Set(t, "m_eToState", to);
    Set(t, "m_tFallback", fallback);
    return t;
  }
  // Every node made so far in creation order (parents before children):
  // local initialisation, then external.
  void StartScene() {
    for (Entity* e : m_scene) Kit().Send(e, "initialize_local");
    for (Entity* e : m_scene) Kit().Send(e, "initialize_external");
  }
  Entity* ValidTransition(Entity* state, bool fallback) {
    ValueCell cells[8] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_ctrl));
    CellTraits<BankStruct>::Write(cells + 2, Bank(0));
    CellTraits<bool>::Write(cells + 3, fallback);
    EXPECT_TRUE(Kit().Send(state, "command_get_valid_transition(entity,bankstruct,truth):entity", cells));
    return GetCellEntity(cells);
  }
  Entity* FallbackTransition(Entity* state) {
    ValueCell cells[8] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_ctrl));
    CellTraits<BankStruct>::Write(cells + 2, Bank(0));
    EXPECT_TRUE(Kit().Send(state, "command_get_valid_fallback_transition(entity,bankstruct):entity", cells));
    return GetCellEntity(cells);
  }
  bool GroupCriteriaMet(Entity* state) {
    ValueCell cells[8] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_ctrl));
    CellTraits<BankStruct>::Write(cells + 2, Bank(0));
    EXPECT_TRUE(Kit().Send(state, "command_Group_criteria_met(entity,bankstruct):truth", cells));
    return CellTraits<bool>::Read(cells);
  }
  Entity* FallbackState(Entity* state) {
    ValueCell cells[4] = {};
    EXPECT_TRUE(Kit().Send(state, "command_get_fallback_state:entity", cells));
    return GetCellEntity(cells);
  }
  std::vector<std::string> Names(const ScriptList<EntityRef>& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Size(); ++i) names.push_back(list[i].Get().Get() ? list[i].Get().Get()->GetName() : "null");
    return names;
  }
  std::vector<Entity*> m_scene;
};


REGISTRATION_TABLE(271) { return {{"AnimationState", 271, "Node", nullptr, false, false}, kStateProperties, kStateMembers}; }

TEST_F(StateTest, TheStateRegistersItsVariablesAndMembers) {
  Script* state = GetScriptHandle(271);
  ASSERT_NE(nullptr, state);
  auto differences = CheckRegisteredModule(271);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
}

// class > outer (force-anim criteria) > middle > inner > state > children.
TEST_F(StateTest, AStateJoinsItsInnerGroupAndClassAndItsChildrenFillItsLists) {
  Entity* cls = Under("AnimationClass", "class", nullptr);
  Entity* outer = Under("AnimationStateGroup", "outer", cls);
  Entity* force = Under("AnimationCriteria", "force", outer);
  Set(force, "m_ianimationcriteria", 10);
  Entity* middle = Under("AnimationStateGroup", "middle", outer);
  Entity* inner = Under("AnimationStateGroup", "inner", middle);
  Entity* state = Under("AnimationState", "state", inner);
  Entity* plain = Under("AnimationState", "plain", cls);
  Entity* own = Under("AnimationCriteria", "own", plain);
  Set(own, "m_ianimationcriteria", 10);
  Entity* layer3 = Under("AnimationBlend", "layer 3", state);
  Set(layer3, "m_iLayerIndex", 3);
  Entity* layer1 = Under("AnimationBlend", "layer 1", state);
  Set(layer1, "m_iLayerIndex", 1);
  Entity* event = Under("AnimationEvent", "event", state);
  Entity* crit = Crit("crit", state);
  StartScene();
  EXPECT_EQ(inner, Get<EntityRef>(state, "m_eAnimStateGroup").Get());
  EXPECT_EQ((std::vector<std::string>{"state"}), Names(List(inner, "m_eStatesAndGroupsList")));
  EXPECT_EQ((std::vector<std::string>{"inner"}), Names(List(middle, "m_eStatesAndGroupsList")));
  EXPECT_EQ(cls, Get<EntityRef>(state, "m_eAnimClass").Get());
  EXPECT_TRUE(Get<bool>(state, "m_tInForceAnimGroup")) << "a force-anim criteria two groups up";
  EXPECT_FALSE(Get<bool>(plain, "m_tInForceAnimGroup")) << "the state's own criteria do not count";
  // Layers: index 3 first makes four entries, 0 to 2 empty until filled.
  const ScriptList<ScriptList<EntityRef>> layers = Get<ScriptList<ScriptList<EntityRef>>>(state, "m_eLayerListList");
  ASSERT_EQ(4, layers.Size());
  EXPECT_EQ(0, layers[0].Get().Size());
  EXPECT_EQ((std::vector<std::string>{"layer 1"}), Names(layers[1].Get()));
  EXPECT_EQ(0, layers[2].Get().Size());
  EXPECT_EQ((std::vector<std::string>{"layer 3"}), Names(layers[3].Get()));
  EXPECT_EQ(0, List(state, "_eTmpList").Size()) << "the template stays empty";
  // An event twice is kept once; a criteria, a transition, a behaviour twice twice.
  Kit().SendValues(state, "command_add_event(entity)", EntityRef(event));
  Kit().SendValues(state, "command_add_criteria(entity)", EntityRef(crit));
  Entity* behavior = Node("AnimationState", "behaviour stand-in");
  for (int i = 0; i < 2; ++i) Kit().SendValues(state, "command_add_behavior(entity)", EntityRef(behavior));
  EXPECT_EQ((std::vector<std::string>{"event"}), Names(List(state, "m_eEventList")));
  EXPECT_EQ((std::vector<std::string>{"crit", "crit"}), Names(List(state, "m_eCriteriaList")));
  EXPECT_EQ(2, List(state, "m_eAnimationBehaviorList").Size());
  // A negative layer index is ignored.
  Entity* negative = Node("AnimationBlend", "negative");
  Set(negative, "m_iLayerIndex", -1);
  Kit().SendValues(state, "command_add_layer(entity)", EntityRef(negative));
  EXPECT_EQ(4, Get<ScriptList<ScriptList<EntityRef>>>(state, "m_eLayerListList").Size());
  // Outside a class the state still joins a group; Init answers false.
  Entity* loose = Under("AnimationStateGroup", "loose", nullptr);
  Entity* orphan = Under("AnimationState", "orphan", loose);
  Kit().Send(loose, "initialize_local");
  Kit().Send(orphan, "initialize_local");
  EXPECT_EQ(loose, Get<EntityRef>(orphan, "m_eAnimStateGroup").Get());
  EXPECT_EQ(nullptr, Get<EntityRef>(orphan, "m_eAnimClass").Get());
}

// a: [to b (criteria fail), to c, to d]: c wins; the ignore list holds the
// targets of all, fallback ones included.
TEST_F(StateTest, TheFirstRegisteredQualifyingTransitionWinsAndItsTargetIsChosen) {
  Entity* cls = Under("AnimationClass", "class", nullptr);
  Entity* a = Under("AnimationState", "a", cls);
  Entity* b = Under("AnimationState", "b", cls);
  Entity* c = Under("AnimationState", "c", cls);
  Entity* d = Under("AnimationState", "d", cls);
  Entity* toB = TransitionTo("to b", a, b);
  Crit("closed", toB, false);
  Entity* toC = TransitionTo("to c", a, c);
  TransitionTo("to d", a, d);
  Entity* back = TransitionTo("fallback to b", a, b, true);
  Entity* closed = Under("AnimationStateGroup", "closed", cls);
  Crit("never", closed, false);
  StartScene();
  EXPECT_EQ(toC, ValidTransition(a, false));
  EXPECT_EQ(c, Chosen(a).Get());
  EXPECT_EQ((std::vector<std::string>{"b", "c"}), Names(List(a, "m_eStateIgnoreList"))) << "the search stopped at c";
  // The fallback pass takes only fallback transitions, and the other pass none of them.
  EXPECT_EQ(back, ValidTransition(a, true));
  EXPECT_EQ(b, Chosen(a).Get());
  EXPECT_EQ(back, FallbackTransition(a));
  // A target whose group's criteria fail is skipped; none left: null, all targets listed.
  for (Entity* s : {c, d}) Set(s, "m_eAnimStateGroup", closed);
  EXPECT_EQ(nullptr, ValidTransition(a, false));
  EXPECT_EQ(nullptr, Chosen(a).Get());
  EXPECT_EQ((std::vector<std::string>{"b", "c", "d", "b"}), Names(List(a, "m_eStateIgnoreList")));
  // No transitions, no group: null.
  SetChosen(b, c);
  EXPECT_EQ(nullptr, ValidTransition(b, false));
  EXPECT_EQ(nullptr, Chosen(b).Get());
}

// a: [to empty group, to full group]: the group without a valid state is
// skipped; the full group's answer becomes the chosen state.
TEST_F(StateTest, AGroupTargetGivesItsValidStateAndOneWithoutIsSkipped) {
  Entity* cls = Under("AnimationClass", "class", nullptr);
  Entity* a = Under("AnimationState", "a", cls);
  Entity* empty = Under("AnimationStateGroup", "empty", cls);
  Entity* unmet = Under("AnimationState", "unmet", empty);
  Crit("no", unmet, false);
  Entity* full = Under("AnimationStateGroup", "full", cls);
  Entity* member = Under("AnimationState", "member", full);
  TransitionTo("to empty", a, empty);
  Entity* toFull = TransitionTo("to full", a, full);
  StartScene();
  EXPECT_EQ(toFull, ValidTransition(a, false));
  EXPECT_EQ(member, Chosen(a).Get());
  // The group searched with the state's own list: the targets and the tested members.
  EXPECT_EQ((std::vector<std::string>{"empty", "unmet", "full", "member"}), Names(List(a, "m_eStateIgnoreList")));
}

// group: [s (transition to x fails), y]; the group's transition to y is
// offered once s has none of its own; y's choice lands in s's next state.
TEST_F(StateTest, WithoutAnOwnTransitionTheEnclosingGroupsChoiceIsCopied) {
  Entity* cls = Under("AnimationClass", "class", nullptr);
  Entity* group = Under("AnimationStateGroup", "group", cls);
  Entity* s = Under("AnimationState", "s", group);
  Entity* x = Under("AnimationState", "x", cls);
  Entity* y = Under("AnimationState", "y", cls);
  Entity* toX = TransitionTo("to x", s, x);
  Crit("closed", toX, false);
  Entity* groupToX = TransitionTo("group to x", group, x);
  Entity* groupToY = TransitionTo("group to y", group, y);
  StartScene();
  EXPECT_EQ(groupToY, ValidTransition(s, false)) << "x is a target of s's own transition: ignored";
  EXPECT_EQ(y, Chosen(s).Get());
  EXPECT_EQ(y, Chosen(group).Get());
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), Names(List(s, "m_eStateIgnoreList"))) << "the caller's list, filled by the group";
  (void)groupToX;
  // The group has nothing either: null.
  List(groupToY, "m_eCriteriaList").PushBack(EntityRef(Fixed("never", false)));
  EXPECT_EQ(nullptr, ValidTransition(s, false));
  EXPECT_EQ(nullptr, Chosen(s).Get());
}

TEST_F(StateTest, GroupCriteriaAndTheFallbackStateFollowTheGroupsTheOverrideAndTheClass) {
  Entity* cls = Under("AnimationClass", "class", nullptr);
  Entity* outer = Under("AnimationStateGroup", "outer", cls);
  Entity* inner = Under("AnimationStateGroup", "inner", outer);
  Entity* s = Under("AnimationState", "s", inner);
  Entity* loose = Under("AnimationState", "loose", nullptr);
  Entity* def = Under("AnimationState", "default", cls);
  Entity* explicitFallback = Under("AnimationState", "explicit", cls);
  StartScene();
  Set(cls, "m_edefaultanimstate", def);
  EXPECT_TRUE(GroupCriteriaMet(s));
  EXPECT_TRUE(GroupCriteriaMet(loose)) << "no group";
  List(outer, "m_eCriteriaList").PushBack(EntityRef(Fixed("never", false)));
  EXPECT_FALSE(GroupCriteriaMet(s)) << "an enclosing group's criteria count";
  struct Case {
    const char* name;
    bool override;
    Entity* fallback;
    Entity* expected;
  };
  const Case cases[] = {
      {"the class's default", false, nullptr, def},
      {"an explicit fallback", false, explicitFallback, explicitFallback},
      {"an override state without one", true, nullptr, nullptr},
      {"an override state with one", true, explicitFallback, explicitFallback},
  };
  for (const Case& c : cases) {
    Set(s, "m_tOverrideState", c.override);
    Set(s, "m_eFallbackState", c.fallback);
    EXPECT_EQ(c.expected, FallbackState(s)) << c.name;
  }
  EXPECT_EQ(nullptr, FallbackState(loose)) << "no class";
}

TEST_F(StateTest, TheEditorNamesTheStateAndHidesTheForceStayTimeAndUnusedCurveSettings) {
  Entity* s = Node("AnimationState", "s");
  auto filter = [&]() {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    for (const char* name : {"m_nforcestaytime", "m_nblendpower", "m_nblendinitialpower", "m_ipriority"}) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(name);
      instance.Get().enabled() = true;
      list.Get().PushBack(instance.Get());
    }
    for (const char* name : {"enabled", "position"}) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(name);
      instance.Get().engineproperty() = true;
      list.Get().PushBack(instance.Get());
    }
    Kit().SendValues(s, "FilterExposedProperties(list(propertyinstance))", list.Get());
    std::map<std::string, bool> out;
    for (int32_t i = 0; i < list.Get().Size(); ++i) out[list.Get()[i].Get().propertyname().Get().CStr()] = list.Get()[i].Get().enabled().Get();
    return out;
  };
  std::map<std::string, bool> shown = filter();
  EXPECT_EQ((std::map<std::string, bool>{{"m_nforcestaytime", false}, {"m_nblendpower", false}, {"m_nblendinitialpower", false},
                                         {"m_ipriority", true}, {"enabled", true}, {"position", false}}),
            shown);
  EXPECT_EQ("Animation state", Kit().TextProperty(s, "autoName"));
  Set(s, "m_tUseSoftBlend", true);
  Set(s, "m_iStateID", 4);
  shown = filter();
  EXPECT_TRUE(shown["m_nblendpower"]);
  EXPECT_TRUE(shown["m_nblendinitialpower"]);
  EXPECT_FALSE(shown["m_nforcestaytime"]);
  ScriptFunctionLocal<ScriptText> member;
  CallScriptBuiltin(kGetEnumMemberNameFromValueFormattedBuiltin, member, ScriptText("ANIMATION_STATE"), 4);
  ASSERT_NE(nullptr, member.Get().CStr());
  EXPECT_NE(0u, std::string(member.Get().CStr()).size());
  EXPECT_EQ(std::string(member.Get().CStr()) + " state", Kit().TextProperty(s, "autoName"));
}

}  // namespace

namespace {

// The buttons reach the visualisation controller AnimationLib holds; without
// one they send nothing.
TEST_F(StateTest, TheButtonsAskTheVisualisationControllerWhenThereIsOne) {
  Entity* s = Node("AnimationState", "s");
  const char* const kStart = "command_start_visualization_AnimationState(entity,number,truth,entity)";
  const char* const kStop = "command_stop_visualization";
  EXPECT_TRUE(Kit().Send(s, "button_visualize"));
  EXPECT_TRUE(Kit().Send(s, "button_stop_visualize"));
  // The written controller, started: it enters itself in AnimationLib.
  Entity* viewer = Node("AnimationVisualisationCtrl", "viewer");
  Set(AnimationLib::GetLibraryEntity(), "g_eanimationvisualizationctrl", static_cast<Entity*>(nullptr));
  Kit().Send(viewer, "initialize_local");
  EXPECT_EQ(viewer, Get<EntityRef>(AnimationLib::GetLibraryEntity(), "g_eanimationvisualizationctrl").Get());
  EXPECT_EQ(0, Kit().CountReceived(viewer, kStart));
  EXPECT_TRUE(Kit().Send(s, "button_visualize"));
  EXPECT_EQ(1, Kit().CountReceived(viewer, kStart));
  // Always: the display is rebuilt around the state (without a box
  // template the controller then goes inactive).
  EXPECT_EQ(s, Get<EntityRef>(viewer, "_erequester").Get());
  EXPECT_TRUE(Kit().Send(s, "button_stop_visualize"));
  EXPECT_EQ((std::vector<std::string>{"viewer: initialize_local()", "viewer: command_start_visualization_AnimationState(s,1,true,null)",
                                      "viewer: command_stop_visualization()"}),
            animationdoubles::Log());
  EXPECT_EQ(1, Kit().CountReceived(viewer, kStop));
  // Each button goes through the state's own message, with or without a viewer.
  EXPECT_EQ(2, Kit().CountReceived(s, "command_visualize(number,truth,entity)"));
  EXPECT_EQ(2, Kit().CountReceived(s, kStop));
}

}  // namespace
