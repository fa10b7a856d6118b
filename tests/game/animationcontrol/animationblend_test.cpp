// AnimationBlend and AnimationBlendVG: the registration, the weight table
// with its stamps, nested evaluation, the control values of a tree, layer
// registration and the editor's name and rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/animationcontrol/graphnodefixture.h"
#include "tests/support/registrationcheck.h"

namespace {

using BlendTest = GraphNodeFixture;

// Both blend modules are checked against this one list, so a property added to or changed in one
// must hold for the other too. A row with an empty name carries a numeric id at its end instead;
// the named rows leave that id out.
const std::vector<ExpectedProperty> kBlendProperties = {
    {"m_iAnimationSystemType", "integer", "0", nullptr, 3},
    {"m_iLayerIndex", "integer", "0", "control=autodropdown|items=ANIMATION_LAYER|caption=Layer", 3},
    {"m_nMyWeight", "number", "0.000000", nullptr, 3},
    {"", "integer", nullptr, nullptr, 3, 0xd5f7430eu},
    {"m_iupdatetimestamp", "integer", nullptr, nullptr, 3},
    {"m_ilayerweightctrlparam", "integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption=Layer weight control", 3},
    {"m_nlayerweightintervalstart", "number", "0.000000", "control=string|caption=Layer weight int. start", 3},
    {"m_nlayerweightintervalend", "number", "1.000000", "control=string|caption=Layer weight int. end", 3},
    {"m_tlayeradditive", "truth", "false", "control=truth|caption=Is additive", 3},
    {"m_tforcedpos", "truth", "false", "control=truth|caption=Force Playpos=1.0", 3},
    {"m_nParentBlendPosition", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Parent blend position", 3},
    {"m_iBlendCtrlParam", "integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption=Child blend definition", 3},
    {"m_tpolarcompensate", "truth", "false", "control=truth|caption=Polar compensation?", 3},
    {"m_iblendlogic", "integer", "0", "control=dropdown|items=MANUAL:0,VELOCITY:1,DIRECTION:2|caption=Blend logic", 3},
    {"m_nblendintervalstart", "number", "0.000000", "control=string|caption=Blend interval start", 3},
    {"m_nblendintervalend", "number", "1.000000", "control=string|caption=Blend interval end", 3},
    {"m_nweight", "number", "1.000000", "control=string|caption=Weight", 3},
    {"m_nchildpositionlist", "list(number)", nullptr, nullptr, 3},
    {"m_eChildList", "list(Entity)", nullptr, nullptr, 3},
    {"m_eeventlist", "list(Entity)", nullptr, nullptr, 3},
    {"", "list(integer)", nullptr, nullptr, 0, 0x494b3c61u},
};
// A handler is listed with its signature as part of its name, a function with its bare name. In
// both, the parameters follow as name:type, and a reply is listed among them under the name
// return.
const std::vector<ExpectedMember> kBlendMembers = {
    {"_root", EXPECT_ROOT, 3, {}},
    {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
    {"command_add_event(eEvent:entity)", EXPECT_HANDLER, 3, {"eEvent:Entity"}, 0},
    {"command_get_blend_parameters", EXPECT_HANDLER, 3, {"<return>:list(integer)"}, 0},
    {"command_evaluate_blends(eAnimationData:entity)", EXPECT_HANDLER, 3, {"eAnimationData:Entity"}, 0},
    {"SetPairedBlendWeight", EXPECT_FUNCTION, 1,
     {"eChild0:Entity", "eChild1:Entity", "nBlendValue:number", "nMyWeight:number", "eAnimationData:Entity"}},
    {"AddToClosestState", EXPECT_FUNCTION, 1, {}},
    {"Init", EXPECT_FUNCTION, 1, {"<return>:truth"}},
    {"FilterExposedProperties(p:list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},
};

REGISTRATION_TABLE(261) { return {{"AnimationBlend", 261, "Node", nullptr, false, false}, kBlendProperties, kBlendMembers}; }
// The variant differs from 261 in its name, its index and in naming AnimationBlend where 261 has
// null. Reusing both lists unchanged is what makes the test below require that the variant keeps
// all of them.
REGISTRATION_TABLE(385) {
  return {{"AnimationBlendVG", 385, "Node", "AnimationBlend", false, false}, kBlendProperties, kBlendMembers};
}

// The check returns its differences as text. Comparing them with an empty list, instead of asking
// whether the list is empty, makes a failure print each difference.
TEST_F(BlendTest, RegistersItsPropertiesAndMembersAndTheVariantKeepsThem) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(261));
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(385));
}

// One blend of weight 0.8 over its children at the positions, the control
// value 1 mapped from the interval; NAN: the child is not reached.
struct WeightCase {
  const char* name;
  std::vector<float> positions;
  // Number of the control value the blend reads; 0 means that it has none.
  int32_t ctrl;
  // The value goes into control value 1 in all cases, also where ctrl is 0. That case shows it
  // being ignored: 3 over 0..4 would map to 0.75, yet the first child gets the whole 0.8.
  float value, start, end;
  bool polar;
  float weight;
  // One weight for each position, in the same order. The check loop indexes this list by child, so
  // a list shorter than the positions would be read past its end.
  std::vector<float> expected;
};

// The value is mapped to v = (value - start) / (end - start), the two neighbouring positions give
// t, and the weight is split into weight * (1 - t) and weight * t. With 3 over 0..4, v is 0.75,
// halfway between 0.5 and 1.0, so 0.8 splits into 0.4 and 0.4. Outside the positions the nearest
// child takes the whole weight.
TEST_F(BlendTest, TheWeightTable) {
  const float n = std::numeric_limits<float>::quiet_NaN();
  // The two root factors cancel, so k * 4 in the last case is a control value of 1 but for
  // rounding, which maps to 0.25 and splits weight 1 into 0.75 and 0.25.
  const float k = 0.25f / std::sqrt(2.0f) * std::sqrt(2.0f);  // 0.25 (named for the polar case below)
  // About 0.354 instead of the uncompensated 0.25, so a weight of 0.5 splits into about 0.323 and
  // 0.177. The two still add up to 0.5: compensation moves the share between the children and
  // leaves the sum alone.
  const float polarT = 1.0f * std::sqrt(2.0f) / 4.0f;          // v = 1 scaled by sqrt(2) at weight 0.5, over 0..4
  const std::vector<WeightCase> cases = {
      {"v mapped to 0.25 between 0 and 1", {0.0f, 1.0f}, 1, 1.0f, 0.0f, 4.0f, false, 0.8f, {0.6f, 0.2f}},
      {"below the first position", {0.2f, 0.6f, 1.0f}, 1, 0.0f, 0.0f, 4.0f, false, 0.8f, {0.8f, n, n}},
      {"above the last position", {0.0f, 0.5f, 0.8f}, 1, 4.0f, 0.0f, 4.0f, false, 0.8f, {n, n, 0.8f}},
      {"exactly on an inner position: the pair below with t = 1", {0.0f, 0.5f, 1.0f}, 1, 2.0f, 0.0f, 4.0f, false, 0.8f, {0.0f, 0.8f, n}},
      {"between the second and third", {0.0f, 0.5f, 1.0f}, 1, 3.0f, 0.0f, 4.0f, false, 0.8f, {n, 0.4f, 0.4f}},
      {"control 0: the first child gets all", {0.0f, 1.0f}, 0, 3.0f, 0.0f, 4.0f, false, 0.8f, {0.8f, n}},
      {"equal interval bounds: the lower child gets all", {0.0f, 1.0f}, 1, 3.0f, 2.0f, 2.0f, false, 0.8f, {0.8f, n}},
      {"a reversed interval maps end to 0", {0.0f, 1.0f}, 1, 1.0f, 4.0f, 0.0f, false, 0.8f, {0.2f, 0.6f}},
      {"polar compensation at weight 0.5", {0.0f, 1.0f}, 1, 1.0f, 0.0f, 4.0f, true, 0.5f, {0.5f * (1.0f - polarT), 0.5f * polarT}},
      {"polar compensation at weight 1 changes nothing", {0.0f, 1.0f}, 1, k * 4.0f, 0.0f, 4.0f, true, 1.0f, {0.75f, 0.25f}},
  };
  // The cases share one fixture, so earlier blends stay around; each case builds its own blend and
  // slots and checks just those.
  for (const WeightCase& c : cases) {
    SCOPED_TRACE(c.name);
    Entity* blend = Blend("blend", nullptr, c.ctrl);
    std::vector<Entity*> slots;
    for (float p : c.positions) slots.push_back(Slot("slot", blend, p));
    Set(blend, "m_nblendintervalstart", c.start);
    Set(blend, "m_nblendintervalend", c.end);
    Set(blend, "m_tpolarcompensate", c.polar);
    Start(blend);
    // Must come after Start and before Evaluate, so that a stamp found below can only stem from
    // this evaluation.
    for (Entity* s : slots) Unstamp(s);
    SetValue(1, c.value);
    Evaluate(blend, c.weight);
    for (size_t i = 0; i < slots.size(); ++i) {
      // NAN is unequal to itself, so it has to be recognised with isnan and cannot be compared as
      // a weight.
      if (std::isnan(c.expected[i])) {
        EXPECT_FALSE(Reached(slots[i])) << "child " << i;
        // A child outside the chosen pair is not written at all, not even with 0. The marker 9
        // therefore has to survive exactly, while the blended weights below are compared with a
        // tolerance for float rounding.
        EXPECT_EQ(9.0f, Weight(slots[i])) << "child " << i;
      } else {
        EXPECT_TRUE(Reached(slots[i])) << "child " << i;
        EXPECT_NEAR(c.expected[i], Weight(slots[i]), 1e-5f) << "child " << i;
      }
    }
  }
}

TEST_F(BlendTest, StampsHoldTheDataEntitysIdAndTheFrame) {
  Entity* blend = Blend("blend", nullptr, 0);
  Entity* slot = Slot("slot", blend, 0.0f);
  Slot("other", blend, 1.0f);
  Start(blend);
  Evaluate(blend, 1.0f);
  const int32_t id = Get<int32_t>(m_data, "id");
  // Checked first because an id of 0 could match a stamp that was never written.
  EXPECT_NE(0, id);
  EXPECT_EQ(id, StampData(slot));
  EXPECT_EQ(kFrame, StampFrame(slot));
  // A second controller's data stamps its own id.
  Entity* other = MakeController("AnimationCtrl", "ctrl2");
  Entity* otherData = Child(other);
  // The frame moves on as well, so that both halves of the second stamp differ from the first and
  // a stale half would be noticed.
  Kit().SetClocks(0.0f, 0.0f, kFrame + 1, kFrame + 1);
  // Sent directly, since the Evaluate helper has no parameter for the data entity and this
  // evaluation must run for the second controller's.
  Kit().SendValues(blend, "command_evaluate_blends(entity)", EntityRef(otherData));
  EXPECT_EQ(Get<int32_t>(otherData, "id"), StampData(slot));
  EXPECT_NE(id, StampData(slot));
  EXPECT_EQ(kFrame + 1, StampFrame(slot));
}

// Shares multiply down the tree. The value 1 over 0..4 maps to 0.25, halfway between inner at 0
// and beside at 0.5, so both get 0.5; inner's own value 0.5 then halves its share into 0.25 for a
// and b.
TEST_F(BlendTest, NestedBlendsAreEvaluatedOnlyWhereTheirShareIsAboveZero) {
  // top (value 1 over 0..4) > inner (value 2 over 0..1) > two slots; a slot beside.
  Entity* top = Blend("top", nullptr, 1);
  Set(top, "m_nblendintervalend", 4.0f);
  Entity* inner = Blend("inner", top, 2);
  Set(inner, "m_nParentBlendPosition", 0.0f);
  Entity* a = Slot("a", inner, 0.0f);
  Entity* b = Slot("b", inner, 1.0f);
  Entity* beside = Slot("beside", top, 0.5f);
  Entity* last = Slot("last", top, 1.0f);
  Start(inner);
  Start(top);
  SetValue(2, 0.5f);
  for (Entity* e : {inner, a, b, beside, last}) Unstamp(e);
  SetValue(1, 1.0f);  // 0.25: inner 0.5, beside 0.5
  Evaluate(top, 1.0f);
  EXPECT_NEAR(0.5f, Weight(inner), 1e-5f);
  EXPECT_NEAR(0.25f, Weight(a), 1e-5f);
  EXPECT_NEAR(0.25f, Weight(b), 1e-5f);
  EXPECT_NEAR(0.5f, Weight(beside), 1e-5f);
  EXPECT_FALSE(Reached(last));
  for (Entity* e : {inner, a, b, beside, last}) Unstamp(e);
  SetValue(1, 2.0f);  // on 0.5: inner gets 0 and is not evaluated
  Evaluate(top, 1.0f);
  // Reached and evaluated are different things here. The value 2 maps to exactly 0.5, which
  // selects the pair inner and beside with t = 1, so inner is stamped with weight 0, but its slots
  // keep their cleared stamps.
  EXPECT_TRUE(Reached(inner));
  EXPECT_EQ(0.0f, Weight(inner));
  EXPECT_FALSE(Reached(a));
  EXPECT_FALSE(Reached(b));
  EXPECT_NEAR(1.0f, Weight(beside), 1e-5f);
}

TEST_F(BlendTest, ASingleChildIsWeighedButNotEvaluated) {
  // Kept as the blend does it: the slots under a single child blend get no weight this frame.
  Entity* top = Blend("top", nullptr, 1);
  Entity* inner = Blend("inner", top, 0);
  Entity* a = Slot("a", inner, 0.0f);
  Entity* b = Slot("b", inner, 1.0f);
  Start(inner);
  Start(top);
  for (Entity* e : {inner, a, b}) Unstamp(e);
  // With one child there is no pair to blend between, so it takes the whole 0.7. Although that is
  // above zero, inner's slots stay unstamped, unlike in the nested test, where a share of 0.5 was
  // passed on.
  Evaluate(top, 0.7f);
  EXPECT_TRUE(Reached(inner));
  EXPECT_NEAR(0.7f, Weight(inner), 1e-6f);
  EXPECT_FALSE(Reached(a));
  EXPECT_FALSE(Reached(b));
}

TEST_F(BlendTest, AControlValueWithoutChildrenDoesNothing) {
  for (int32_t ctrl : {0, 1}) {
    Entity* empty = Blend("empty", nullptr, ctrl);
    Start(empty);
    // Clearing after Start leaves just the messages of the evaluation in the log, so the empty
    // result below does not depend on what starting sends.
    Kit().ClearLog();
    SetValue(1, 0.5f);
    Evaluate(empty, 1.0f);
    EXPECT_TRUE(Kit().SentBy(empty).empty()) << ctrl;
    EXPECT_EQ(0, List(empty, "m_eChildList").Size());
  }
}

// The list of children and the list of positions run in parallel: the entry at an index in one
// belongs to the same index in the other. The plain node between the two children must leave no
// gap in either.
TEST_F(BlendTest, ChildListsTakeOnlyPositionedChildrenInOrder) {
  Entity* blend = Blend("blend");
  Entity* a = Slot("a", blend, 0.0f);
  m_kit->MakeNode("Node", "notPositioned", CastToNodeClass(blend));
  Entity* b = Blend("b", blend);
  Set(b, "m_nParentBlendPosition", 0.75f);
  Start(blend);
  const ScriptList<EntityRef> children = List(blend, "m_eChildList");
  ASSERT_EQ(2, children.Size());
  EXPECT_EQ(a, children[0].Get().Get());
  EXPECT_EQ(b, children[1].Get().Get());
  const ScriptList<float> positions = Kit().Property<ScriptList<float>>(blend, "m_nchildpositionlist");
  ASSERT_EQ(2, positions.Size());
  EXPECT_EQ(0.75f, positions[1].Get());
  // Events register once.
  Entity* ev = Node("AnimationEvent", "ev");
  // The same event is sent twice on purpose; the second one must be dropped, leaving one entry.
  Kit().SendValues(blend, "command_add_event(entity)", EntityRef(ev));
  Kit().SendValues(blend, "command_add_event(entity)", EntityRef(ev));
  EXPECT_EQ(1, List(blend, "m_eeventlist").Size());
}

// Top gives 5 for its layer weight and 1 for its own control; left repeats the 1, right adds 2,
// and the 7 of lone must not appear because lone has a single slot. The result is 5, 1, 2.
TEST_F(BlendTest, TheControlValuesOfATreeWithoutDuplicates) {
  Entity* top = Blend("top", nullptr, 1);
  Set(top, "m_ilayerweightctrlparam", 5);
  Entity* left = Blend("left", top, 1);
  Slot("l0", left, 0.0f);
  Slot("l1", left, 1.0f);
  Entity* right = Blend("right", top, 2);
  Set(right, "m_nParentBlendPosition", 1.0f);
  Slot("r0", right, 0.0f);
  Slot("r1", right, 1.0f);
  Entity* lone = Blend("lone", right, 7);
  Slot("only", lone, 0.0f);
  for (Entity* e : {lone, left, right, top}) Start(e);
  // The reply is a list built inside raw cells, so nothing releases it automatically. The numbers
  // are copied into got first, and the list is destroyed by hand before the comparison.
  ValueCell cells[4] = {};
  ASSERT_TRUE(Kit().Send(top, "command_get_blend_parameters", cells));
  const ScriptList<int32_t> result = CellTraits<ScriptList<int32_t>>::Read(cells);
  std::vector<int32_t> got;
  for (int32_t i = 0; i < result.Size(); ++i) got.push_back(result[i]);
  GetPropertyValueType(static_cast<int32_t>(animationblend::kBlendParameterListId))->DestroyValue(cells);
  // The layer's weight control, then each blend's own control once; a
  // single-child blend adds none, and blends inside blends no layer control.
  EXPECT_EQ((std::vector<int32_t>{5, 1, 2}), got);
}

// Five blends are started and two become layers: the one directly under the state and the one
// reached through a plain node. A blend above, a transition above or no parent at all keeps the
// others out.
TEST_F(BlendTest, OnlyABlendRightUnderAStateIsALayer) {
  Entity* state = Node("AnimationState", "state");
  Entity* layer = Blend("layer", state);
  Entity* nested = Blend("nested", layer);
  Entity* plain = m_kit->MakeNode("Node", "plain", CastToNodeClass(state));
  Entity* passed = Blend("passed", plain);
  Entity* transition = Node("AnimationTransition", "transition");
  Entity* underTransition = Blend("underTransition", transition);
  Entity* orphan = Blend("orphan");
  // The nested blend goes first, so it is started before the layer that contains it and must still
  // not be taken for one.
  for (Entity* e : {nested, layer, passed, underTransition, orphan}) Start(e);
  const ScriptList<ScriptList<EntityRef>> layers = Kit().Property<ScriptList<ScriptList<EntityRef>>>(state, "m_eLayerListList");
  ASSERT_EQ(1, layers.Size());
  ASSERT_EQ(2, layers[0].Get().Size());
  EXPECT_EQ(layer, layers[0].Get()[0].Get().Get());
  EXPECT_EQ(passed, layers[0].Get()[1].Get().Get());
  (void)transition;
}

TEST_F(BlendTest, TheEditorNamesTheBlendByItsRoleAndShowsItsRows) {
  // An additive layer that defines a velocity blend.
  Entity* state = Node("AnimationState", "state");
  Entity* top = Blend("~top", state, 1);
  Set(top, "m_iLayerIndex", 10);
  Set(top, "m_tlayeradditive", true);
  Set(top, "m_iblendlogic", 1);
  Set(top, "m_nblendintervalstart", 0.5f);
  Set(top, "m_nblendintervalend", 4.0f);
  Entity* inner = Blend("~inner", top, 0);
  Set(inner, "m_nParentBlendPosition", 0.5f);
  Slot("innerOnly", inner, 0.0f);
  Slot("s", top, 1.0f);
  // The order of these names matters: expectedEnabled and the index 4 used below refer to the rows
  // by their place in this list.
  const auto rows = Filter(top, {"m_ilayerindex", "m_tforcedpos", "m_nparentblendposition", "m_iblendctrlparam",
                                 "m_nblendintervalstart", "m_tpolarcompensate", "m_nweight"});
  EXPECT_EQ("ACTION_LAYER_1 (additive), velocity blend on SPEED 0.5-4", AutoName(top));
  // The entity itself ends up with the same text in braces, replacing the name it was made with.
  EXPECT_EQ("{ACTION_LAYER_1 (additive), velocity blend on SPEED 0.5-4}", std::string(top->GetName()));
  // The two false entries are the parent blend position, as top lies in no blend, and the polar
  // compensation, which needs a blend that is both a child and a parent of blending.
  const bool expectedEnabled[] = {true, true, false, true, true, false, true};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(expectedEnabled[i], rows[i].enabled) << rows[i].name;
  EXPECT_TRUE(rows[4].readonly) << "a velocity blend's interval is computed";
  // A blend inside a two-child blend with one child of its own: its position only.
  const auto innerRows = Filter(inner, {"m_ilayerindex", "m_nparentblendposition", "m_iblendctrlparam", "m_tpolarcompensate"});
  EXPECT_EQ("pos 0.5", AutoName(inner));
  EXPECT_FALSE(innerRows[0].enabled);
  EXPECT_TRUE(innerRows[1].enabled);
  EXPECT_FALSE(innerRows[2].enabled);
  EXPECT_FALSE(innerRows[3].enabled);
  // A manual blend's interval stays editable; polar compensation needs both roles.
  Set(inner, "m_iblendlogic", 0);
  // The second slot is what gives inner its second role. It now blends children of its own while
  // still having a position in top, so its name gains a blend part, with NONE for control 0 and
  // the default interval 0-1.
  Slot("second", inner, 1.0f);
  const auto both = Filter(inner, {"m_nblendintervalend", "m_tpolarcompensate"});
  EXPECT_EQ("pos 0.5, blend on NONE 0-1", AutoName(inner));
  EXPECT_FALSE(both[0].readonly);
  EXPECT_TRUE(both[1].enabled);
}

}  // namespace
