// AnimationStateGroup and AnimationStateGroupVG: the registration, the member,
// criteria and transition lists, the registration with the enclosing group
// and the class, and the valid-state search (order, random start, ignore
// list, sub-groups, forced states, disabled members).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animationcontrol/animationclass_qrx.h"
#include "game/animationcontrol/animationstategroup_qrx.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/registrationcheck.h"

namespace {

// Drives a group through its script messages and reads the answers back from value cells. A search
// appends the members it tests to the ignore list, so the tests read that list afterwards as a
// trace of the walk.
class StateGroupTest : public AnimationFixture {
public:
  void RegisterExtraModules() override { gameflowdoubles::UseLevelSceneCtrl(Game()); }

  // A null parent makes a node with no parent; the cast is only done for a real one.
  Entity* Under(const char* script, const char* name, Entity* parent) {
    return Game().Make(script, name, "Node", parent ? CastToNodeClass(parent) : nullptr);
  }
  void Start(Entity* e) { Kit().Send(e, "initialize_local"); }
  // The message text picks the list. The four registering messages all take one entity, so this
  // one helper serves states, sub-groups, criteria and transitions.
  void Add(Entity* group, const char* message, Entity* e) { Kit().SendValues(group, message, EntityRef(e)); }
  // The property is registered with an empty name, so it can only be reached by its id, the same
  // one that kGroupProperties lists for "Choose Random State".
  void SetRandom(Entity* group, bool random) { NamedPropertyRef<bool>(group, 0x9808de53u, true) = random; }

  // The group's answer for the fixture's controller, with the ignore list.
  Entity* ValidState(Entity* group, OwnedList<EntityRef>& ignore) {
    // Cell 0 receives the result and the arguments start at cell 1. The cells begin zeroed, so an
    // answer never written reads as null rather than as leftover data.
    ValueCell cells[8] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_ctrl));
    CellTraits<BankStruct>::Write(cells + 2, Bank(0));
    // The members the group appends must be visible in the caller's list, because most tests
    // compare its contents after the call.
    CellTraits<ScriptList<EntityRef>>::Write(cells + 3, ignore.Get());
    // Checked because an undelivered message would otherwise look just like the legitimate answer
    // "no valid state", which is null too.
    EXPECT_TRUE(Kit().Send(group, "command_get_valid_state(entity,bankstruct,list(entity)):entity", cells));
    return GetCellEntity(cells);
  }
  std::vector<std::string> Names(const OwnedList<EntityRef>& list) {
    std::vector<std::string> names;
    // A null reference becomes the text "null", so a bad entry shows up in the comparison instead
    // of being dereferenced.
    for (const EntityRef& e : list.Elements()) names.push_back(e.Get() ? e.Get()->GetName() : "null");
    return names;
  }
  std::vector<std::string> Names(const ScriptList<EntityRef>& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Size(); ++i) names.push_back(list[i].Get().Get() ? list[i].Get().Get()->GetName() : "null");
    return names;
  }
  // rand_integer(count) draws value after this seed.
  int32_t SeedDrawing(int32_t count, int32_t value) {
    // Tries seeds 1 to 999, drawing once after each, until the first draw equals the wanted value.
    // For count 3 and value 2 it stops at the first seed whose first draw is 2.
    for (int32_t seed = 1; seed < 1000; ++seed) {
      int32_t drawn = -1;
      CallScriptBuiltin(kRandSeedBuiltin, ScriptDiscard(), seed);
      CallScriptBuiltin(kRandIntegerBuiltin, drawn, count);
      if (drawn == value) {
        // The trial draw used up the value, so the generator is seeded again to make the next draw
        // repeat it. Nothing else may draw between this call and the search under test.
        CallScriptBuiltin(kRandSeedBuiltin, ScriptDiscard(), seed);
        return seed;
      }
    }
    ADD_FAILURE() << "no seed draws " << value;
    return -1;
  }
  // Calls the group's own member 7 (AddToParentGroup) with the result cell set.
  bool AddToParentGroup(Entity* group, int moduleIndex) {
    // The module index must be that of the group's own script, 383 for the variant and 270 for the
    // base, because the function is fetched from that script.
    Script* script = GetScriptHandle(moduleIndex);
    ValueCell cells[4] = {};
    // Preset to true so that reading false afterwards proves the function wrote its result.
    CellTraits<bool>::Write(cells, true);
    // Called directly because AddToParentGroup is a plain function and not a message handler.
    // Index 7 is its place in GroupMembers, counting _root as 0.
    Task::CallFunction(nullptr, script->GetMember(7)->GetFunction(), cells, group, script);
    return CellTraits<bool>::Read(cells);
  }
};

// Shared by both registration tables. The two entries with an empty name are told apart by the id
// in their last field.
const std::vector<ExpectedProperty> kGroupProperties = {
    {"m_iAnimationSystemType", "integer", "7", nullptr, 3},
    {"m_eCriteriaList", "list(Entity)", nullptr, nullptr, 3},
    {"m_eAnimStateGroup", "Entity", nullptr, nullptr, 3},
    {"", "truth", "false", "control=truth|caption=Choose Random State", 3, 0x9808de53u},
    {"m_eStatesAndGroupsList", "list(Entity)", nullptr, nullptr, 3},
    {"m_eTransitionList", "list(Entity)", nullptr, nullptr, 3},
    {"", "Entity", nullptr, nullptr, 3, 0x761caa4eu},
};
// The registered form carries the parameter names, whereas ValidState sends the same message with
// the types alone.
const char* const kGetValidState =
    "command_get_valid_state(eCharacterAnimationCtrl:entity,sBank:bankstruct,eStateIgnoreList:list(entity)):entity";
// The two scripts differ here only in the locals of AddToParentGroup, so these are passed in. The
// order of the entries counts: the fixture calls the last one by its index.
std::vector<ExpectedMember> GroupMembers(std::vector<std::string> addToParentLocals) {
  // The return slot comes after the other locals, so {"e:Entity"} becomes {"e:Entity",
  // "<return>:truth"}.
  addToParentLocals.push_back("<return>:truth");
  return {
      {"_root", EXPECT_ROOT, 3, {"i:integer", "e:Entity", "ilast:integer", "tcont:truth", "e2:Entity"}},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
      {"command_add_state_to_group(eState:entity)", EXPECT_HANDLER, 3, {"eState:Entity"}, 0},
      {"command_add_group_to_group(eGroup:entity)", EXPECT_HANDLER, 3, {"eGroup:Entity"}, 0},
      {"command_add_criteria(eCriteria:entity)", EXPECT_HANDLER, 3, {"eCriteria:Entity"}, 0},
      {"command_add_transition(eTransition:entity)", EXPECT_HANDLER, 3, {"eTransition:Entity"}, 0},
      {kGetValidState, EXPECT_HANDLER, 3,
       {"eCharacterAnimationCtrl:Entity", "sBank:BankStruct", "eStateIgnoreList:list(Entity)", "<return>:Entity"}, 0},
      {"AddToParentGroup", EXPECT_FUNCTION, 1, addToParentLocals},
  };
}

REGISTRATION_TABLE(270) {
  return {{"AnimationStateGroup", 270, "Node", nullptr, false, false}, kGroupProperties, GroupMembers({"e:Entity"})};
}

// The variant's table repeats the base's seven properties and adds m_iStateGroupID as the eighth;
// it is a full list, not just the additions.
REGISTRATION_TABLE(383) {
  std::vector<ExpectedProperty> vgProperties = kGroupProperties;
  vgProperties.push_back({"m_iStateGroupID", "integer", "0",
                          "control=autodropdown|items=ANIMATION_STATE|caption=State ID|category=Vigilor", 3});
  return {{"AnimationStateGroupVG", 383, "Node", "AnimationStateGroup", false, false}, vgProperties, GroupMembers({"tretval:truth", "e:Entity"})};
}

TEST_F(StateGroupTest, TheBaseAndTheVariantRegisterTheirVariablesAndMembers) {
  Script* group = GetScriptHandle(270);
  ASSERT_NE(nullptr, group);
  auto differences = CheckRegisteredModule(270);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  Script* vg = GetScriptHandle(383);
  ASSERT_NE(nullptr, vg);
  differences = CheckRegisteredModule(383);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
}

TEST_F(StateGroupTest, MembersAndCriteriaAreKeptOnceTransitionsAsOftenAsRegistered) {
  Entity* group = Node("AnimationStateGroup", "group");
  Entity* a = Node("AnimationState", "a");
  Entity* sub = Node("AnimationStateGroup", "sub");
  Entity* b = Node("AnimationState", "b");
  // The repeats are interleaved on purpose. A second registration must neither add an entry nor
  // move the first one, and states and sub-groups must end up in one list in order of first
  // arrival.
  Add(group, "command_add_state_to_group(entity)", a);
  Add(group, "command_add_group_to_group(entity)", sub);
  Add(group, "command_add_state_to_group(entity)", a);
  Add(group, "command_add_group_to_group(entity)", sub);
  Add(group, "command_add_state_to_group(entity)", b);
  EXPECT_EQ((std::vector<std::string>{"a", "sub", "b"}), Names(List(group, "m_eStatesAndGroupsList")));
  Entity* t = Node("AnimationTransition", "t");
  Add(group, "command_add_transition(entity)", t);
  Add(group, "command_add_transition(entity)", t);
  EXPECT_EQ((std::vector<std::string>{"t", "t"}), Names(List(group, "m_eTransitionList")));
  Entity* c = Node("AnimationCriteria", "c");
  Add(group, "command_add_criteria(entity)", c);
  Add(group, "command_add_criteria(entity)", c);
  EXPECT_EQ((std::vector<std::string>{"c"}), Names(List(group, "m_eCriteriaList")));
}

// class > outer (marked 3) > plain node > state > inner: the inner group
// registers with outer (the state and the plain node are passed over), the
// outer one with nothing but announces itself to the class; both answer false.
TEST_F(StateGroupTest, AGroupRegistersWithItsEnclosingGroupAndAMarkedVariantWithItsClass) {
  Entity* cls = Under("AnimationClassVG", "class", nullptr);
  Start(cls);
  Entity* outer = Under("AnimationStateGroupVG", "outer", cls);
  // Set before Start, since starting the group is what announces it to the class under this ID.
  Set(outer, "m_iStateGroupID", 3);
  Entity* plain = Game().MakeNode("Node", "plain", CastToNodeClass(outer));
  Entity* state = Under("AnimationState", "state", plain);
  Entity* inner = Under("AnimationStateGroupVG", "inner", state);
  Entity* unmarked = Under("AnimationStateGroupVG", "unmarked", cls);
  // The chain above > cut > below puts a class between two groups. The walk from below must end at
  // cut, so above stays without members.
  Entity* above = Under("AnimationStateGroup", "above", nullptr);
  Entity* cut = Under("AnimationClass", "cut", above);
  Entity* below = Under("AnimationStateGroup", "below", cut);
  // A known value is planted in each group before it starts, so that the check further down can
  // notice a start that overwrites it.
  for (Entity* g : {outer, inner, unmarked, below}) SetChosen(g, state);
  for (Entity* g : {outer, inner, unmarked, below}) Start(g);
  EXPECT_EQ(outer, Get<EntityRef>(inner, "m_eAnimStateGroup").Get());
  EXPECT_EQ((std::vector<std::string>{"inner"}), Names(List(outer, "m_eStatesAndGroupsList")));
  EXPECT_EQ(nullptr, Get<EntityRef>(outer, "m_eAnimStateGroup").Get()) << "the class ends the walk";
  EXPECT_EQ(nullptr, Get<EntityRef>(below, "m_eAnimStateGroup").Get()) << "no group across a class";
  EXPECT_EQ(0, List(above, "m_eStatesAndGroupsList").Size());
  const ScriptList<ScriptList<EntityRef>> marked =
      NamedPropertyRef<ScriptList<ScriptList<EntityRef>>>(cls, animationclass::kMarkedStateGroupListId, true).Get();
  // The outer list is indexed by State ID, so slot 3 has to exist before it is read; the assertion
  // stops the test otherwise.
  ASSERT_GT(marked.Size(), 3);
  EXPECT_EQ((std::vector<std::string>{"outer"}), Names(marked[3].Get()));
  int32_t total = 0;
  // Summed over all slots, slot 0 included, so a group filed under a wrong ID would raise the
  // total above 1.
  for (int32_t i = 0; i < marked.Size(); ++i) total += marked[i].Get().Size();
  EXPECT_EQ(1, total) << "groups with State ID 0 are not announced";
  // The groups' own members leave the chosen state alone.
  for (Entity* g : {outer, inner, unmarked, below}) EXPECT_EQ(state, Chosen(g).Get());
  // Registering answers false, also after a registration went through.
  EXPECT_FALSE(AddToParentGroup(inner, 383));
  EXPECT_EQ(outer, Get<EntityRef>(inner, "m_eAnimStateGroup").Get());
  // The call above registered inner a second time, and outer still holds it once because members
  // are not duplicated.
  EXPECT_EQ(1, List(outer, "m_eStatesAndGroupsList").Size());
  EXPECT_FALSE(AddToParentGroup(below, 270));
}

// Members A, B, C none of which qualifies: the ignore list shows the order
// they were tested in.
TEST_F(StateGroupTest, TheWalkVisitsEveryMemberOnceInOrderOrCircularlyFromARandomStart) {
  Entity* group = Group("group");
  for (const char* name : {"A", "B", "C"}) {
    Entity* s = State(name, group);
    // One criterion that is false fails the state, so the search must try all three members and
    // end with null.
    List(s, "m_eCriteriaList").PushBack(EntityRef(Fixed("no", false)));
  }
  struct Case {
    const char* name;
    bool random;
    int32_t start;
    std::vector<std::string> order;
  };
  // From start s the walk takes s, then the following indices, wrapping at the end. With start 2
  // of 3 the indices are 2, 0, 1, which gives C, A, B.
  const Case cases[] = {
      {"in order", false, 0, {"A", "B", "C"}},
      {"random start 2", true, 2, {"C", "A", "B"}},
      {"random start 1", true, 1, {"B", "C", "A"}},
      {"random start 0", true, 0, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRandom(group, c.random);
    // The count must equal the number of members, as the same seed may draw something else for
    // another count.
    if (c.random) SeedDrawing(3, c.start);
    // A new list for each case; with the previous one all members would already be ignored and
    // nothing would be tested.
    OwnedList<EntityRef> ignore;
    EXPECT_EQ(nullptr, ValidState(group, ignore));
    EXPECT_EQ(c.order, Names(ignore));
  }
  // The first qualifying member from the start answers; the walk stops there.
  Entity* b = List(group, "m_eStatesAndGroupsList")[1].Get().Get();
  // A state with no criteria qualifies. From start 2, C and A still fail and B answers; B is
  // listed as well, so the list holds the answer itself.
  List(b, "m_eCriteriaList").Clear();
  SetRandom(group, true);
  SeedDrawing(3, 2);
  OwnedList<EntityRef> ignore;
  EXPECT_EQ(b, ValidState(group, ignore));
  EXPECT_EQ((std::vector<std::string>{"C", "A", "B"}), Names(ignore));
  // An empty group answers null and leaves the list.
  OwnedList<EntityRef> untouched({EntityRef(b)});
  EXPECT_EQ(nullptr, ValidState(Group("empty"), untouched));
  EXPECT_EQ((std::vector<std::string>{"B"}), Names(untouched));
}

TEST_F(StateGroupTest, IgnoredAndDisabledMembersAreSkippedAndNotListed) {
  Entity* group = Group("group");
  Entity* a = State("a", group);
  Entity* b = State("b", group);
  Entity* c = State("c", group);
  OwnedList<EntityRef> ignore({EntityRef(a)});
  Set(b, "enabled", false);
  EXPECT_EQ(c, ValidState(group, ignore));
  // The a was put there by the caller and c was added as the answer. The disabled b leaves no
  // trace.
  EXPECT_EQ((std::vector<std::string>{"a", "c"}), Names(ignore));
  // Disabled in the hierarchy: a disabled parent node hides the member too.
  Entity* parent = Game().MakeNode("Node", "off parent");
  // Moving c in the node tree does not take it out of the group's member list, and its own enabled
  // flag stays true. Only the disabled parent can keep it from being chosen.
  CastToNodeClass(c)->SetParent(CastToNodeClass(parent));
  Set(parent, "enabled", false);
  // With a on the list, b disabled and c hidden by its parent, no candidate is left.
  OwnedList<EntityRef> none({EntityRef(a)});
  EXPECT_EQ(nullptr, ValidState(group, none));
  EXPECT_EQ((std::vector<std::string>{"a"}), Names(none));
}

// outer: [sub (its one member fails), x]; the sub-group's tested members
// stay in the list, the walk goes on to x; a second search with the same
// list skips them. A sub-group whose criteria (or an enclosing group's)
// fail is not entered.
TEST_F(StateGroupTest, SubGroupsAreEnteredOnlyWhenTheirCriteriaHoldAndShareTheList) {
  Entity* outer = Group("outer");
  Entity* sub = Group("sub", outer);
  Entity* inside = State("inside", sub);
  List(inside, "m_eCriteriaList").PushBack(EntityRef(Fixed("no", false)));
  Entity* x = State("x", outer);
  OwnedList<EntityRef> ignore;
  EXPECT_EQ(x, ValidState(outer, ignore));
  // A sub-group is listed before its members, and the failed inside stays listed when the walk
  // returns to outer and reaches x.
  EXPECT_EQ((std::vector<std::string>{"sub", "inside", "x"}), Names(ignore));
  EXPECT_EQ(nullptr, ValidState(outer, ignore)) << "everything tested is ignored";
  // The sub-group answers its member when it qualifies.
  List(inside, "m_eCriteriaList").Clear();
  // The first list already holds sub and inside, so a new one is needed for inside to be found.
  OwnedList<EntityRef> fresh;
  EXPECT_EQ(inside, ValidState(outer, fresh));
  // Criteria of the sub-group, then of the outer group (tested as the
  // sub-group's parent), keep it closed; its members are not listed.
  for (Entity* holder : {sub, outer}) {
    SCOPED_TRACE(holder->GetName());
    // Both lists are emptied each round, so that only the current holder can close the sub-group.
    List(sub, "m_eCriteriaList").Clear();
    List(outer, "m_eCriteriaList").Clear();
    List(holder, "m_eCriteriaList").PushBack(EntityRef(Fixed("closed", false)));
    OwnedList<EntityRef> closed;
    // In the second round outer's own criterion is false and x still answers: the criteria of the
    // group that was asked close its sub-group but do not stop its own search.
    EXPECT_EQ(x, ValidState(outer, closed));
    // The closed sub-group itself is listed although it was not entered; inside is missing because
    // it was never tested.
    EXPECT_EQ((std::vector<std::string>{"sub", "x"}), Names(closed));
  }
}

TEST_F(StateGroupTest, AForceAnimationStateIsAnsweredOnlyAsTheControllersForcedState) {
  Entity* group = Group("group");
  Entity* forced = State("forced", group);
  Entity* other = State("other", group);
  // The state has no criteria and would otherwise qualify first, so this flag alone makes the
  // search pass it over.
  Set(forced, "m_tInForceAnimGroup", true);
  OwnedList<EntityRef> ignore;
  EXPECT_EQ(other, ValidState(group, ignore));
  EXPECT_EQ((std::vector<std::string>{"forced", "other"}), Names(ignore)) << "passed over after it was listed";
  CallLib<void>(11, EntityRef(m_ctrl), EntityRef(forced));  // SetAnimationForceAnimState
  // The first search listed forced, so reusing that list would hide it whatever the controller
  // says.
  OwnedList<EntityRef> again;
  EXPECT_EQ(forced, ValidState(group, again));
  // Its own criteria still count.
  List(forced, "m_eCriteriaList").PushBack(EntityRef(Fixed("no", false)));
  OwnedList<EntityRef> third;
  // Being the controller's forced state does not override a failing criterion, so the walk goes on
  // to other.
  EXPECT_EQ(other, ValidState(group, third));
}

}  // namespace
