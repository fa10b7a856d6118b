// AnimationLib: its registration, the criterion kinds, states, groups and
// transitions, the transition search and the accessors of a controller's
// animation data, against the animation graph doubles and a written
// controller with its data node.
#include <gtest/gtest.h>

#include <functional>

#include "game/animationcontrol/animationlib_qrx.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/support/registrationcheck.h"

namespace {

// Exercises the animation library through its registered script functions, which CallLib reaches
// by member number and CriteriaMet wraps for single criteria. Each behaviour test builds a small
// graph of states, groups, transitions and criteria, writes the values, lists and pages of a
// controller, and then compares the function's answer and side effects. Pages added to a bank stay
// there for the rest of the test and the last one added is the top page, so the table-driven
// criterion tests make a new controller per row. Transition searches also write into the caller's
// ignore list and into the chosen state on graph nodes, which the search tests read back. The
// enumerators here stand for the library's numbers by position, so their order is part of the
// tests.
enum Kind { VALUE, ACTION, ENUM, EVENT, PLAY_TIME, PLAY_POS, REVERSE_PLAY_POS, OVERLAY_PLAY_POS, REVERSE_OVERLAY_PLAY_POS,
            ANIM_PLAY_DONE, FORCE_ANIM, ANY_OF, ALL_OF };
// Numbered by position from 0 to 2, as stored in m_iintervaltype. The criterion table also uses 3,
// the first number past this list, to show that an unlisted interval type is not met.
enum IntervalType { INTERVAL, LESS_THAN, GREATER_THAN_OR_EQUAL };

// Adds nothing to the fixture but gives the suite its name and the builders below their parameter
// type. Those builders reach members through a plain AnimationLibTest reference from inside the
// class gtest derives, so the members they use have to be public; protected access would not
// compile there.
class AnimationLibTest : public AnimationFixture {};

// Describes what module 20 is expected to register: its properties with type and default text,
// then its members with parameters and return type. The first test compares this with the real
// registration through CheckRegisteredModule(20).
REGISTRATION_TABLE(20) {
  const std::vector<ExpectedProperty> properties = {
      {"g_eanimationclasslist", "list(Entity)", nullptr, nullptr, 3},
      {"g_nvelocitysamplerate", "number", "100.000000", nullptr, 3, 0x118cb86cu},
      {"g_nblendcurvemarklevel", "number", "0.960000", nullptr, 3, 0x51be0715u},
      {"g_eanimationvisualizationctrl", "Entity", nullptr, nullptr, 3},
      {"g_edebuganimationgamepad", "Entity", nullptr, nullptr, 3},
      {"g_edebugpanel", "Entity", nullptr, nullptr, 3},
      {"g_ianimationlayercount", "integer", "16", nullptr, 3, 0x24496be1u},
      {"g_ibonetypecount", "integer", "24", nullptr, 3, 0x8becbc4bu},
      {"g_ijointtypecount", "integer", "17", nullptr, 3, 0x70c1727eu},
  };
  // The same controller parameter appears in five signatures, so its text is kept once.
  const char* crit = "eCharacterAnimationCtrl:Entity";
  // The position in this list is also the number the tests pass to CallLib: entry 1 is
  // AnimationCriteriaMet, 4 the transition search, 17 and 18 the play position pair. Inserting or
  // moving an entry means renumbering those calls as well.
  const std::vector<ExpectedMember> members = {
      {"AnimationEnginePropertyExposed", EXPECT_FUNCTION, 3, {"s:string", "<return>:truth"}},
      {"AnimationCriteriaMet", EXPECT_FUNCTION, 3, {"eCrit:Entity", crit, "sBank:BankStruct", "<return>:truth"}},
      {"TransitionMet", EXPECT_FUNCTION, 3, {"eTransition:Entity", crit, "sBank:BankStruct", "<return>:truth"}},
      {"StateGroupCriteriaMet", EXPECT_FUNCTION, 3,
       {"eGroup:Entity", crit, "sBank:BankStruct", "tTestParent:truth", "<return>:truth"}},
      {"GetValidStateGroupTransition", EXPECT_FUNCTION, 3,
       {"eGroup:Entity", crit, "sBank:BankStruct", "tFallBack:truth", "eStateIgnoreList:list(Entity)", "<return>:Entity"}},
      {"StateCriteriaMet", EXPECT_FUNCTION, 3, {"eState:Entity", crit, "sBank:BankStruct", "<return>:truth"}},
      {"FindAncestor", EXPECT_FUNCTION, 3, {"eSelf:Entity", "iAnimationSystemType:integer", "<return>:Entity"}},
      {"GetAnimationValue", EXPECT_FUNCTION, 3, {"eAnimationCtrl:Entity", "iControlParam:integer", "<return>:number"}},
      {"GetHeldAnimationValue", EXPECT_FUNCTION, 3, {"eAnimationCtrl:Entity", "iControlParam:integer", "<return>:number"}},
      {"SetAnimationValue", EXPECT_FUNCTION, 3, {"eAnimationCtrl:Entity", "iControlParam:integer", "nValue:number"}},
      {"SetAnimationForceAnim", EXPECT_FUNCTION, 3, {"eAnimationCtrl:Entity", "iAnimationStateId:integer"}},
      {"SetAnimationForceAnimState", EXPECT_FUNCTION, 3, {"eAnimationCtrl:Entity", "eAnimationState:Entity"}},
      {"GetAnimationEnum", EXPECT_FUNCTION, 3, {"eAnimationCtrl:Entity", "iEnum:integer", "<return>:integer"}},
      {"SetAnimationEnum", EXPECT_FUNCTION, 3, {"eAnimationCtrl:Entity", "iEnum:integer", "iValue:integer"}},
      {"IsAnimationActionPending", EXPECT_FUNCTION, 3, {"eAnimationCtrl:Entity", "iAction:integer", "<return>:truth"}},
      {"FireAnimationAction", EXPECT_FUNCTION, 3, {"eAnimationCtrl:Entity", "iAction:integer"}},
      {"UnfireAnimationAction", EXPECT_FUNCTION, 3, {"eAnimationCtrl:Entity", "iAction:integer"}},
      {"GetAnimationPlayPos", EXPECT_FUNCTION, 3, {"eAnimationCtrl:Entity", "<return>:number"}},
      {"SetAnimationPlayPos", EXPECT_FUNCTION, 3, {"eAnimationCtrl:Entity", "nPlayPos:number"}},
      {"_root", EXPECT_ROOT, 3, {}},
  };
  return {{"AnimationLib", 20, "Node", nullptr, true, false}, properties, members};
}

TEST_F(AnimationLibTest, RegistersItsGlobalsMembersAndEnumerations) {
  const auto differences = CheckRegisteredModule(20);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  // One enumerator with its number is checked per enumeration. ALL_OF as 12 agrees with its
  // position in Kind above, and ANIMATION_STATE_GROUP as 7 is the type FindAncestor is asked for
  // in the last test. The bone value 8388608 is 1 << 23 beside a bone type count of 24, and the
  // joint value 65536 is 1 << 16 beside a count of 17.
  const auto enums = CheckEnumValues({
      {"ENGINE_PLAYMODE", "ENGINE_PLAYMODE___WIND", 3},
      {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___ALL_OF", 12},
      {"ANIMATION_LAYER", "ANIMATION_LAYER___ACTION_LAYER_1", 10},
      {"ACTION_LAYER_FLAG", "ACTION_LAYER_FLAG___ACTION_LAYER_6", 32},
      {"ANIMATION_SYSTEM_NODE_TYPE", "ANIMATION_SYSTEM_NODE_TYPE___ANIMATION_STATE_GROUP", 7},
      {"ANIMATION_EVENT_TYPES", "ANIMATION_EVENT_TYPE___TOTAL_PLAY_TIME", 3},
      {"ANIMATION_DEBUG_VISUALIZATIONS", "ANIMATION_DEBUG_VISUALIZATIONS___ANIMATION_LAYERS", 2},
      {"ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS", "ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS___FULFILL_CRITERIA", 7},
      {"ANIMATION_DEBUGGER_ITEM_STATUS_TYPES", "ANIMATION_DEBUGGER_ITEM_STATUS___ANIMATION_LAYER", 6},
      {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___BACKPACK", 8388608},
      {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___BACKPACK_AND_SPINE2", 65536},
  });
  EXPECT_TRUE(enums.empty()) << ::testing::PrintToString(enums);
  // Member 0 is ProjectLib's body.
  EXPECT_TRUE((CallLib<bool>(0, ScriptText("typename"))));
  // The lookup tells names apart by case or by word: "typename" is answered with true, "Name" with
  // false.
  EXPECT_FALSE((CallLib<bool>(0, ScriptText("Name"))));
}

// One criterion per case, built on the fixture's controller: its kind and
// settings, the controller's data and pages; the result AnimationCriteriaMet
// gives for bank 0.
TEST_F(AnimationLibTest, EveryCriterionKindIsDecidedAsItsTableSays) {
  using Build = std::function<Entity*(AnimationLibTest&)>;
  // Builds a VALUE criterion on value slot 3 and puts the tested number into that slot. The rows
  // fix the edges: INTERVAL includes its minimum and excludes its maximum, so 0..1 takes 0 and
  // rejects 1, while LESS_THAN accepts a value equal to its maximum despite its name.
  auto value = [](int32_t type, float min, float max, float v) {
    // Captures by copy because the returned builder runs later, in the loop over the cases, when
    // the factory's parameters are gone.
    return Build([=](AnimationLibTest& t) {
      Entity* c = t.Criterion("c", VALUE);
      t.Set(c, "m_ianimationvalue", 3);
      t.Set(c, "m_iintervaltype", type);
      t.Set(c, "m_nintervalmin", min);
      t.Set(c, "m_nintervalmax", max);
      t.Values()[3] = v;
      return c;
    });
  };
  // Builds a criterion on play time or position. Bank 0 gets position 0.25 and time 1.5, bank 1
  // position 0.6 and time 0, so reading the wrong bank or field misses the interval. The reverse
  // kinds test one minus the position: 1 - 0.25 = 0.75 lies in 0.7..0.8, and 1 - 0.6 = 0.4 lies in
  // 0.35..0.45.
  auto play = [](int32_t kind, float min, float max, bool pages) {
    return Build([=](AnimationLibTest& t) {
      Entity* c = t.Criterion("c", kind);
      t.Set(c, "m_nintervalmin", min);
      t.Set(c, "m_nintervalmax", max);
      // Without pages the result has to be false even where a position of 0 would fit: 0 lies in
      // 0..1, and its reverse, 1, lies in 0..2. An empty bank is therefore a failure of its own
      // and is not read as position 0.
      if (pages) {
        t.AddPage(0, t.State("main"), 0.25f, 1.5f);
        t.AddPage(1, t.State("overlay"), 0.6f, 0.0f);
      }
      return c;
    });
  };
  // Builds a FORCE_ANIM criterion whose owner is a transition (0), a state (1) or a list of groups
  // (2). It is met when the forced state in the controller's data is the transition's target, the
  // state itself or a member of one of the groups.
  auto forced = [](int parent, bool match) {
    return Build([=](AnimationLibTest& t) {
      Entity* c = t.Criterion("c", FORCE_ANIM);
      Entity* target = t.State("target");
      Entity* other = t.State("other");
      if (parent == 0) {
        Entity* transition = t.Transition("t", t.State("from"), target);
        t.Set(c, "m_eparenttransition", transition);
      } else if (parent == 1) {
        t.Set(c, "m_eparentstate", target);
      } else {
        Entity* group = t.Group("g");
        t.Link(target, group);
        // The group without members comes first, so the row is met only if the search goes on to
        // later entries of the list.
        t.List(c, "m_eparentgrouplist").PushBack(EntityRef(t.Group("empty")));
        t.List(c, "m_eparentgrouplist").PushBack(EntityRef(group));
      }
      t.Set(t.m_data, "m_eforceanimation", match ? target : other);
      return c;
    });
  };
  // Builds an ANY_OF or ALL_OF criterion over children with fixed results. With no children ALL_OF
  // is true and ANY_OF is false, and m_tnot flips the combined result, not the children's.
  auto compound = [](int32_t kind, std::vector<bool> children, bool inverted) {
    return Build([=](AnimationLibTest& t) {
      Entity* c = t.Criterion("c", kind);
      for (bool met : children) t.List(c, "m_eCriteriaList").PushBack(EntityRef(t.Fixed("child", met)));
      t.Set(c, "m_tnot", inverted);
      return c;
    });
  };
  const struct {
    const char* name;
    // The graph is built by a function and not stored in the row, because the controller and data
    // it writes to are replaced just before each case runs.
    Build build;
    bool expected;
  } cases[] = {
      {"INTERVAL 0..1 rejects 1", value(INTERVAL, 0, 1, 1.0f), false},
      {"INTERVAL 0..1 takes 0", value(INTERVAL, 0, 1, 0.0f), true},
      {"LESS_THAN max 1 accepts 1", value(LESS_THAN, 0.5f, 1, 1.0f), true},
      {"LESS_THAN ignores its min", value(LESS_THAN, 0.5f, 1, 0.0f), true},
      {"GREATER_THAN_OR_EQUAL min 0.5 accepts 0.5", value(GREATER_THAN_OR_EQUAL, 0.5f, 0.6f, 0.5f), true},
      {"GREATER_THAN_OR_EQUAL rejects below", value(GREATER_THAN_OR_EQUAL, 0.5f, 0.6f, 0.4f), false},
      {"interval type 3 never", value(3, -10, 10, 0.0f), false},
      {"ACTION pending", [](AnimationLibTest& t) {
         Entity* c = t.Criterion("c", ACTION);
         t.Set(c, "m_ianimationaction", 7);
         t.Ints("m_iactionlist").PushBack(7);
         return c;
       }, true},
      {"ACTION not pending", [](AnimationLibTest& t) {
         Entity* c = t.Criterion("c", ACTION);
         t.Set(c, "m_ianimationaction", 7);
         t.Ints("m_iactionlist").PushBack(6);
         return c;
       }, false},
      {"ENUM equal", [](AnimationLibTest& t) {
         Entity* c = t.Criterion("c", ENUM);
         t.Set(c, "m_ianimationenum", 4);
         t.Set(c, "m_ianimationenumvalue", 9);
         t.Ints("m_ienumlist")[4] = 9;
         return c;
       }, true},
      {"ENUM other", [](AnimationLibTest& t) {
         Entity* c = t.Criterion("c", ENUM);
         t.Set(c, "m_ianimationenum", 4);
         t.Set(c, "m_ianimationenumvalue", 9);
         // Entry 4 of the enumeration list is left at its starting value, which differs from the 9
         // the criterion asks for.
         return c;
       }, false},
      {"EVENT of a criterion", [](AnimationLibTest& t) {
         Entity* c = t.Criterion("c", EVENT);
         t.Set(c, "m_ianimationevent", 12);
         t.Ints("m_ieventlist").PushBack(12);
         return c;
       }, true},
      {"EVENT of a criterion not fired", [](AnimationLibTest& t) {
         Entity* c = t.Criterion("c", EVENT);
         t.Set(c, "m_ianimationevent", 12);
         t.Ints("m_ieventlist").PushBack(13);
         return c;
       }, false},
      // An event node has no kind of its own: it is met by its own event id.
      {"EVENT of an event node", [](AnimationLibTest& t) {
         Entity* e = t.Node("AnimationEvent", "e");
         t.Set(e, "m_ianimationevent", 21);
         t.Ints("m_ieventlist").PushBack(21);
         return e;
       }, true},
      {"EVENT of an event node not fired", [](AnimationLibTest& t) {
         Entity* e = t.Node("AnimationEvent", "e");
         t.Set(e, "m_ianimationevent", 21);
         t.Ints("m_ieventlist").PushBack(22);
         return e;
       }, false},
      {"PLAY_TIME", play(PLAY_TIME, 1.0f, 2.0f, true), true},
      {"PLAY_POS", play(PLAY_POS, 0.2f, 0.3f, true), true},
      {"REVERSE_PLAY_POS", play(REVERSE_PLAY_POS, 0.7f, 0.8f, true), true},
      {"REVERSE_PLAY_POS outside", play(REVERSE_PLAY_POS, 0.2f, 0.3f, true), false},
      {"OVERLAY_PLAY_POS reads bank 1", play(OVERLAY_PLAY_POS, 0.55f, 0.65f, true), true},
      {"REVERSE_OVERLAY_PLAY_POS", play(REVERSE_OVERLAY_PLAY_POS, 0.35f, 0.45f, true), true},
      {"PLAY_POS on an empty bank", play(PLAY_POS, 0.0f, 1.0f, false), false},
      {"REVERSE_OVERLAY_PLAY_POS on an empty bank", play(REVERSE_OVERLAY_PLAY_POS, 0.0f, 2.0f, false), false},
      {"ANIM_PLAY_DONE", [](AnimationLibTest& t) {
         t.Bank(0).tAnimationDone() = true;
         return t.Criterion("c", ANIM_PLAY_DONE);
       }, true},
      {"ANIM_PLAY_DONE not done", [](AnimationLibTest& t) { return t.Criterion("c", ANIM_PLAY_DONE); }, false},
      {"FORCE_ANIM transition target", forced(0, true), true},
      {"FORCE_ANIM transition other", forced(0, false), false},
      {"FORCE_ANIM state", forced(1, true), true},
      {"FORCE_ANIM state other", forced(1, false), false},
      {"FORCE_ANIM a group's member", forced(2, true), true},
      {"FORCE_ANIM no group's member", forced(2, false), false},
      {"FORCE_ANIM nothing forced", [](AnimationLibTest& t) {
         // The criterion has a parent state but the data's forced state is left unset, so there is
         // nothing for it to match.
         Entity* c = t.Criterion("c", FORCE_ANIM);
         t.Set(c, "m_eparentstate", t.State("s"));
         return c;
       }, false},
      {"ALL_OF empty", compound(ALL_OF, {}, false), true},
      {"ALL_OF empty inverted", compound(ALL_OF, {}, true), false},
      {"ANY_OF empty", compound(ANY_OF, {}, false), false},
      {"ANY_OF empty inverted", compound(ANY_OF, {}, true), true},
      {"ALL_OF one not met", compound(ALL_OF, {true, false, true}, false), false},
      {"ALL_OF all met", compound(ALL_OF, {true, true}, false), true},
      {"ANY_OF one met", compound(ANY_OF, {false, true}, false), true},
      {"ANY_OF none met", compound(ANY_OF, {false, false}, false), false},
      {"kind 13 is met", [](AnimationLibTest& t) { return t.Criterion("c", 13); }, true},
      {"kind 13 inverted", [](AnimationLibTest& t) {
         // 13 is one past ALL_OF. A kind outside the list counts as met, unlike an interval type
         // outside its list, and m_tnot still applies to that result.
         Entity* c = t.Criterion("c", 13);
         t.Set(c, "m_tnot", true);
         return c;
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh controller and data per case.
    m_ctrl = MakeController("AnimationCtrl", "case");
    // Stops the test here because the next line takes the data node from the new controller.
    ASSERT_NE(nullptr, m_ctrl);
    m_data = Child(m_ctrl);
    // Has to follow the replacement of m_ctrl and m_data: the builders write through the fixture,
    // so an earlier call would prepare the previous case's controller.
    Entity* criterion = c.build(*this);
    EXPECT_EQ(c.expected, CriteriaMet(criterion, Bank(0)));
  }
}

// The entry-only shortcut: true (not negated) while the bank plays the
// criterion's state or a state inside its innermost group, unless that
// state is being asked for a transition.
TEST_F(AnimationLibTest, EntryOnlyCriteriaHoldInTheirStateUnlessItSearchesATransition) {
  // The tree is outer holding inner and elsewhere, inner holding middle and own, and middle
  // holding deep. The state deep is thus inside inner only through middle, while elsewhere shares
  // only outer with the others.
  Entity* outer = Group("outer");
  Entity* inner = Group("inner", outer);
  Entity* middle = Group("middle", inner);
  Entity* deep = State("deep", middle);
  Entity* own = State("own", inner);
  Entity* elsewhere = State("elsewhere", outer);
  // Makes an entry-only criterion that evaluates to false once negated. A true answer can then
  // come only from the shortcut, and false means that the criterion was really evaluated.
  auto entryOnly = [&](Entity* parentState, Entity* innermost) {
    Entity* c = Fixed("entry", false);
    Set(c, "m_tentryonly", true);
    Set(c, "m_tnot", true);
    Set(c, "m_nintervalmin", 0.0f);
    Set(c, "m_nintervalmax", 1.0f);  // met, so the negation makes it false
    if (parentState) Set(c, "m_eparentstate", parentState);
    if (innermost) {
      // The list runs from the innermost group outwards. The case with elsewhere, which lies in
      // outer but not in inner, expects false, so being inside a later entry is not enough for the
      // shortcut.
      List(c, "m_eparentgrouplist").PushBack(EntityRef(innermost));
      List(c, "m_eparentgrouplist").PushBack(EntityRef(outer));
    }
    return c;
  };
  const struct {
    const char* name;
    Entity* active;
    Entity* parentState;
    Entity* innermost;
    // Marks the playing state as being asked for a transition. The two rows with true repeat
    // matching rows above, and this flag alone turns their result to false.
    bool testing;
    bool expected;
  } cases[] = {
      {"in its state", own, own, nullptr, false, true},
      {"in a state two groups inside its group", deep, nullptr, inner, false, true},
      {"outside its group", elsewhere, nullptr, inner, false, false},
      {"in another state", elsewhere, own, nullptr, false, false},
      {"its state searching a transition", own, own, nullptr, true, false},
      {"a group's state searching", deep, nullptr, inner, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_ctrl = MakeController("AnimationCtrl", "case");
    AddPage(0, c.active);
    NamedPropertyRef<bool>(c.active, animationdoubles::kTestingTransitionsId, true) = c.testing;
    EXPECT_EQ(c.expected, CriteriaMet(entryOnly(c.parentState, c.innermost), Bank(0)));
    // The states live on from row to row while the controller is replaced, so the flag is put back
    // and does not reach the checks that follow.
    NamedPropertyRef<bool>(c.active, animationdoubles::kTestingTransitionsId, true) = false;
  }
  // The shortcut reads the bank it is given: an empty bank evaluates.
  EXPECT_FALSE(CriteriaMet(entryOnly(own, nullptr), Bank(1)));
}

// Adds one condition at a time to a state, a group and a transition, and undoes it before the next
// where the same node is used again, so each false answer has a single cause.
TEST_F(AnimationLibTest, StatesGroupsAndTransitionsNeedAllTheirCriteria) {
  Entity* outer = Group("outer");
  Entity* inner = Group("inner", outer);
  Entity* state = State("state", inner);
  AddPage(0, state, 0.5f);
  // State: an empty list holds; one failing criterion does not.
  EXPECT_TRUE((CallLib<bool>(5, EntityRef(state), EntityRef(m_ctrl), Bank(0))));
  List(state, "m_eCriteriaList").PushBack(EntityRef(Fixed("yes", true)));
  EXPECT_TRUE((CallLib<bool>(5, EntityRef(state), EntityRef(m_ctrl), Bank(0))));
  List(state, "m_eCriteriaList").PushBack(EntityRef(Fixed("no", false)));
  EXPECT_FALSE((CallLib<bool>(5, EntityRef(state), EntityRef(m_ctrl), Bank(0))));
  // Group: the enclosing group decides first when asked to.
  List(outer, "m_eCriteriaList").PushBack(EntityRef(Fixed("no", false)));
  // The group inner has no criteria of its own and passes alone. With the tTestParent argument
  // true the failing criterion of outer decides.
  EXPECT_TRUE((CallLib<bool>(3, EntityRef(inner), EntityRef(m_ctrl), Bank(0), false)));
  EXPECT_FALSE((CallLib<bool>(3, EntityRef(inner), EntityRef(m_ctrl), Bank(0), true)));

  // Transition: enabled in the hierarchy, both ends; sync bounds inclusive.
  Entity* from = State("from");
  Entity* target = State("target");
  Entity* transition = Transition("t", from, target);
  // Calls TransitionMet afresh on each use, so the checks below see the latest settings of the
  // same transition.
  auto met = [&]() { return CallLib<bool>(2, EntityRef(transition), EntityRef(m_ctrl), Bank(0)); };
  EXPECT_TRUE(met());
  Set(transition, "m_tSuperSyncPos", true);
  // The top page plays at 0.5. Both 0.5..0.7 and 0.3..0.5 accept it, while 0.51 as minimum or 0.49
  // as maximum rejects it. The upper bound counts as inside here, unlike that of an INTERVAL
  // criterion.
  const struct {
    float min, max;
    bool expected;
  } sync[] = {{0.5f, 0.7f, true}, {0.3f, 0.5f, true}, {0.51f, 0.7f, false}, {0.2f, 0.49f, false}};
  for (const auto& s : sync) {
    Set(transition, "m_nSuperSyncMin", s.min);
    Set(transition, "m_nSuperSyncMax", s.max);
    EXPECT_EQ(s.expected, met()) << s.min << ".." << s.max;
  }
  // Synchronisation is switched off again so that the checks of the enabled flags do not depend on
  // the position.
  Set(transition, "m_tSuperSyncPos", false);
  Entity* disabledParent = Node("AnimationStateGroup", "disabled");
  // The target gets a disabled parent while the transition itself stays enabled, which shows that
  // a node above one end can block the transition.
  CastToNodeClass(target)->SetParent(CastToNodeClass(disabledParent));
  Set(disabledParent, "enabled", false);
  EXPECT_FALSE(met());
  Set(disabledParent, "enabled", true);
  EXPECT_TRUE(met());
  Set(transition, "enabled", false);
  EXPECT_FALSE(met());
  Set(transition, "enabled", true);
  List(transition, "m_eCriteriaList").PushBack(EntityRef(Fixed("no", false)));
  EXPECT_FALSE(met());
  // Sync on an empty bank: not met.
  List(transition, "m_eCriteriaList").Clear();
  // The criteria are cleared and both enabled flags are back to true, so the missing page is the
  // only reason left for the transition to fail.
  Set(transition, "m_tSuperSyncPos", true);
  Entity* idle = MakeController("AnimationCtrl", "idle");
  EXPECT_FALSE((CallLib<bool>(2, EntityRef(transition), EntityRef(idle), Bank(0, idle))));
}

// The search fixture: a state in a group in a group; normal and fallback
// transitions; a group target.
class TransitionSearchTest : public AnimationLibTest {
protected:
  // Lays out state inside inner inside outer and plays the state in bank 0; x and y stand outside
  // any group. A test may call it again: the members then point to new nodes, earlier transitions
  // stay with the old ones, and the new state becomes the top page.
  void Build() {
    m_outer = Group("outer");
    m_inner = Group("inner", m_outer);
    m_state = State("state", m_inner);
    m_x = State("x");
    m_y = State("y");
    AddPage(0, m_state);
  }
  // Runs GetValidStateGroupTransition from the given node and returns the transition found, or
  // null. The state to enter is not returned but read with Chosen. The ignore list is both input
  // and output: targets in it are skipped, and targets the search passes over or tests are
  // appended to it.
  EntityRef Search(Entity* from, bool fallback, OwnedList<EntityRef>& ignore) {
    return CallLib<EntityRef>(4, EntityRef(from), EntityRef(m_ctrl), Bank(0), fallback, ignore.Get());
  }
  // Turns the list into names in their stored order, so a comparison checks the order in which
  // targets were tried as well as which they were.
  std::vector<std::string> Names(const OwnedList<EntityRef>& list) {
    std::vector<std::string> names;
    for (const EntityRef& e : list.Elements()) names.push_back(e.Get() ? e.Get()->GetName() : "null");
    return names;
  }
  Entity* m_outer = nullptr;
  Entity* m_inner = nullptr;
  Entity* m_state = nullptr;
  Entity* m_x = nullptr;
  Entity* m_y = nullptr;
};

TEST_F(TransitionSearchTest, AFallbackSearchKeepsPassedOverTargetsIgnoredAtEveryLevel) {
  Build();
  // In a fallback search this normal transition is not a candidate, yet its target x goes into the
  // ignore list. That later blocks the fallback to x one level up, in inner.
  Transition("normal to x", m_state, m_x, false);
  Entity* failing = Transition("fallback to y", m_state, m_y, true);
  // The fallback to y is tested and fails, which adds y after x and gives the expected list x, y.
  List(failing, "m_eCriteriaList").PushBack(EntityRef(Fixed("no", false)));
  Transition("inner fallback to x", m_inner, m_x, true);
  // Seeds outer with y beforehand, so that a search that finds nothing can be seen to leave the
  // value alone and hand it down to inner and state.
  SetChosen(m_outer, m_y);
  OwnedList<EntityRef> ignore;
  EXPECT_EQ(nullptr, Search(m_state, true, ignore).Get());
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), Names(ignore));
  // Nothing found: the outermost chosen state stays, inner levels copy it.
  EXPECT_EQ(m_y, Chosen(m_outer).Get());
  EXPECT_EQ(m_y, Chosen(m_inner).Get());
  EXPECT_EQ(m_y, Chosen(m_state).Get());

  // Without the passed-over normal transition the inner fallback is taken.
  Build();
  // The new state has no transition of its own, so x is not ignored when the search climbs to
  // inner. The choice made there is copied back down to the state.
  Entity* taken = Transition("inner fallback to x", m_inner, m_x, true);
  OwnedList<EntityRef> fresh;
  EXPECT_EQ(taken, Search(m_state, true, fresh).Get());
  EXPECT_EQ(m_x, Chosen(m_inner).Get());
  EXPECT_EQ(m_x, Chosen(m_state).Get());
}

// Follows a search into a target group. Transitions are tried in the order they were added and a
// target is recorded when it is tried, whether it passes or not, so the list shows how far the
// search went.
TEST_F(TransitionSearchTest, ATargetGroupChoosesItsStateWithTheSharedIgnoreList) {
  Build();
  Entity* target = Group("target group");
  Entity* member = State("member", target);
  // x's transition fails; the group's is taken with its answer.
  Entity* toX = Transition("normal to x", m_state, m_x, false);
  List(toX, "m_eCriteriaList").PushBack(EntityRef(Fixed("no", false)));
  Entity* toGroup = Transition("to group", m_state, target, false);
  // Starts with y in the list to show that the caller's entries are kept and new ones go behind
  // them.
  OwnedList<EntityRef> ignore({EntityRef(m_y)});
  EXPECT_EQ(toGroup, Search(m_state, false, ignore).Get());
  EXPECT_EQ(member, Chosen(m_state).Get());
  // The group searched with the caller's list: its tested member is in it.
  EXPECT_EQ((std::vector<std::string>{"y", "x", "target group", "member"}), Names(ignore));
  // A group that answers null is passed over; one whose criteria fail is not asked.
  List(member, "m_eCriteriaList").PushBack(EntityRef(Fixed("member no", false)));
  // Needs a new list: the one used above already holds x, the group and its member, so a search
  // with it would skip them all.
  OwnedList<EntityRef> again;
  // Removes the member chosen by the first search; otherwise the null check below would read that
  // old choice.
  SetChosen(m_state, nullptr);
  EXPECT_EQ(nullptr, Search(m_state, false, again).Get());
  EXPECT_EQ(nullptr, Chosen(m_state).Get());
  EXPECT_EQ((std::vector<std::string>{"x", "target group", "member"}), Names(again));
  // With the group's own criteria failing, the group is still recorded but member is not, which
  // shows that the search did not go inside.
  List(target, "m_eCriteriaList").PushBack(EntityRef(Fixed("no", false)));
  OwnedList<EntityRef> third;
  EXPECT_EQ(nullptr, Search(m_state, false, third).Get());
  EXPECT_EQ((std::vector<std::string>{"x", "target group"}), Names(third));
}

// The state target has no criteria of its own, so only the failing criterion of its group can rule
// it out. The search then moves on to the second transition and does not give up.
TEST_F(TransitionSearchTest, AStateTargetNeedsItsGroupsCriteria) {
  Build();
  Entity* guarded = Group("guarded");
  Entity* target = State("target", guarded);
  Entity* plain = State("plain");
  Transition("to guarded", m_state, target);
  Entity* toPlain = Transition("to plain", m_state, plain);
  List(guarded, "m_eCriteriaList").PushBack(EntityRef(Fixed("no", false)));
  OwnedList<EntityRef> ignore;
  EXPECT_EQ(toPlain, Search(m_state, false, ignore).Get());
  EXPECT_EQ(plain, Chosen(m_state).Get());
}

TEST_F(AnimationLibTest, AccessorsReadAndWriteTheControllersData) {
  // Data after start: 25 values (value 0 is 1000000), 14 enumerations.
  ASSERT_EQ(25, Values().Size());
  CallLib<void>(9, EntityRef(m_ctrl), 7, 0.75f);
  EXPECT_FLOAT_EQ(0.75f, Values()[7].Get());
  EXPECT_FLOAT_EQ(0.75f, (CallLib<float>(7, EntityRef(m_ctrl), 7)));
  CallLib<void>(13, EntityRef(m_ctrl), 2, 5);
  EXPECT_EQ(5, (CallLib<int32_t>(12, EntityRef(m_ctrl), 2)));
  // Outside the lists: reads 0, writes nothing, the lists keep their sizes.
  const struct {
    // The rows cover below the range, the first index past each end (25 values, 14 enumerations)
    // and far beyond it.
    int32_t value, enumeration;
  } outside[] = {{-1, -1}, {25, 14}, {1000, 1000}};
  for (const auto& o : outside) {
    CallLib<void>(9, EntityRef(m_ctrl), o.value, 3.0f);
    CallLib<void>(13, EntityRef(m_ctrl), o.enumeration, 3);
    EXPECT_EQ(0.0f, (CallLib<float>(7, EntityRef(m_ctrl), o.value))) << o.value;
    EXPECT_EQ(0.0f, (CallLib<float>(8, EntityRef(m_ctrl), o.value))) << o.value;
    EXPECT_EQ(0, (CallLib<int32_t>(12, EntityRef(m_ctrl), o.enumeration))) << o.enumeration;
  }
  EXPECT_EQ(25, Values().Size());
  EXPECT_EQ(14, Ints("m_ienumlist").Size());

  // Held values only while the top state holds them.
  Entity* holding = State("holding");
  Set(holding, "m_tHoldBlendValues", true);
  AddPage(0, State("plain"));
  EXPECT_FLOAT_EQ(0.75f, (CallLib<float>(8, EntityRef(m_ctrl), 7)));
  AddPage(0, holding);
  {
    ScriptList<PageStruct> pages = Bank(0).PageStructList();
    // The last page in the list is the top one. Values pushed through this struct reach the bank,
    // since the read below sees them.
    PageStruct top = pages[pages.Size() - 1];
    // Fills every index with half its number, so index 7 holds 3.5 and cannot be confused with the
    // live 0.75. Index 40 lies past the end of the held list and reads 0.
    for (int i = 0; i < 25; ++i) top.nHeldBlendValueList().Get().PushBack(i * 0.5f);
  }
  EXPECT_FLOAT_EQ(3.5f, (CallLib<float>(8, EntityRef(m_ctrl), 7)));
  EXPECT_EQ(0.0f, (CallLib<float>(8, EntityRef(m_ctrl), 40)));

  // Actions and forced states.
  Ints("m_iactionlist").PushBack(4);
  EXPECT_TRUE((CallLib<bool>(14, EntityRef(m_ctrl), 4)));
  EXPECT_FALSE((CallLib<bool>(14, EntityRef(m_ctrl), 5)));
  Entity* forced = State("forced");
  CallLib<void>(11, EntityRef(m_ctrl), EntityRef(forced));
  EXPECT_EQ(forced, Get<EntityRef>(m_data, "m_eforceanimation").Get());
  // By id: without a class nothing happens; with one the class's answer, null included.
  CallLib<void>(10, EntityRef(m_ctrl), 2);
  // The state forced directly is still there, so a lookup by id without a class leaves the setting
  // untouched and does not clear it.
  EXPECT_EQ(forced, Get<EntityRef>(m_data, "m_eforceanimation").Get());
  Entity* cls = Node("AnimationClass", "class");
  Set(m_ctrl, "m_eanimationclass", cls);
  Entity* byId = State("by id");
  Set(byId, "m_iStateID", 2);
  // Adds the state to the class through its script command, so that the class can answer for id 2.
  Kit().SendValues(cls, "command_add_state(entity)", byId);
  CallLib<void>(10, EntityRef(m_ctrl), 2);
  EXPECT_EQ(byId, Get<EntityRef>(m_data, "m_eforceanimation").Get());
  // The class has no state with id 1. Its null answer is stored and replaces the state set just
  // before, so an unknown id clears the forced state.
  CallLib<void>(10, EntityRef(m_ctrl), 1);
  EXPECT_EQ(nullptr, Get<EntityRef>(m_data, "m_eforceanimation").Get());
}

TEST_F(AnimationLibTest, PlayPositionOfTheMainTopPageAndAncestors) {
  // With no page in the bank the getter returns 0, and the setter below changes nothing and
  // creates no page.
  EXPECT_EQ(0.0f, (CallLib<float>(17, EntityRef(m_ctrl))));
  CallLib<void>(18, EntityRef(m_ctrl), 0.5f);
  EXPECT_EQ(0, Bank(0).PageStructList().Get().Size());
  AddPage(0, State("a"), 0.1f);
  AddPage(0, State("b"), 0.2f);
  EXPECT_FLOAT_EQ(0.2f, (CallLib<float>(17, EntityRef(m_ctrl))));
  // Writes to the top page only: b goes from 0.2 to 0.9 while a, below it, keeps 0.1.
  CallLib<void>(18, EntityRef(m_ctrl), 0.9f);
  EXPECT_FLOAT_EQ(0.9f, (CallLib<float>(17, EntityRef(m_ctrl))));
  EXPECT_FLOAT_EQ(0.1f, Bank(0).PageStructList().Get()[0].Get().nPlayPos().Get());

  // FindAncestor: itself, a typed ancestor past nodes without the property, or null.
  Entity* group = Group("g");
  // A plain Node between the state and its group has no animation type to compare, so the climb
  // has to step over it and not stop there.
  Entity* plain = m_kit->MakeNode("Node", "plain", CastToNodeClass(group));
  Entity* state = State("s");
  CastToNodeClass(state)->SetParent(CastToNodeClass(plain));
  // Type 3 matches the state itself, so the search starts at the given node and not at its parent.
  // Type 7 is found two levels up at the group, and type 5 is on no node of this path, which gives
  // null.
  EXPECT_EQ(state, (CallLib<EntityRef>(6, EntityRef(state), 3)).Get());
  EXPECT_EQ(group, (CallLib<EntityRef>(6, EntityRef(state), 7)).Get());
  EXPECT_EQ(nullptr, (CallLib<EntityRef>(6, EntityRef(state), 5)).Get());
}

}  // namespace
