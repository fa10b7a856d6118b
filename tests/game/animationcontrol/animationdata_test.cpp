// AnimationData and AnimationDataVG: the lists after start, the debugger's
// saved slots, the reset button, the debugger state, the value ranges and
// the tear-down.
#include <gtest/gtest.h>

#include "game/animationcontrol/animationdata_qrx.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/support/registrationcheck.h"

namespace {

// Adds two helpers to the shared fixture. CallMember reaches a script function by its row number
// in the registration tables below, so those numbers are part of what the tests rely on. Saved
// builds a data node that no controller owns, for tests of what a node takes over from its stored
// debugger slots.
class AnimationDataTest : public AnimationFixture {
public:
  // Member index of the data's script with the data node as self.
  template <typename R, typename... A>
  R CallMember(Entity* data, int member, const A&... args) {
    // R appears only in the return type, so a caller has to name it, as in CallMember<float>(vg,
    // 24, value); the argument types are deduced.
    return CallScriptMember<R>(data, member, args...);
  }
  // A data node (no controller) with saved slots set before it starts.
  Entity* Saved(const char* script, const std::vector<std::pair<const char*, float>>& numbers,
                const std::vector<std::pair<const char*, int32_t>>& integers,
                const std::vector<const char*>& selected) {
    // The script argument picks the base type or the project variant; the node name stays the same
    // for both, since the tests hold the returned pointer.
    Entity* data = Node(script, "AnimationData");
    // Each pair is a property name and its value. The three loops stay separate because the pair
    // types differ: float for slot values, int32_t for member ids and enumeration values, and bool
    // for the selection switches.
    for (const auto& n : numbers) Set(data, n.first, n.second);
    for (const auto& i : integers) Set(data, i.first, i.second);
    for (const char* s : selected) Set(data, s, true);
    // All slots must be written by now, because this message makes the node read them. The callers
    // inspect the lists straight after it, without a step in between.
    Kit().Send(data, "initialize_local");
    return data;
  }
};

// The rows come from an include file that is expanded inside the braces, so each must be a valid
// ExpectedProperty initializer. The debugger test expands the same file into an array, where its
// order is also the order of the panel records.
std::vector<ExpectedProperty> DataProperties() {
  return {
#include "tests/game/animationcontrol/animationdata_properties.inc"
  };
}
// Rows stand in member index order and the trailing comment gives the index. The number after the
// locals is the index of the enclosing member: 0 is _root, 7 is StateDebug, which holds
// command_debug_update, and functions and states have -1. The last number is the id of the script
// that supplies the member. Inserting a row shifts the indices that the tests below use as plain
// numbers, such as 20 for ipow.
REGISTRATION_TABLE(275) {
  // The null in fourth place means no parent script; the variant's table has "AnimationData"
  // there.
  return {{"AnimationData", 275, "Node", nullptr, false, false}, DataProperties(), {
              {"_root", EXPECT_ROOT, 3, {"i:integer", "i:integer", "trest:truth"}, -1, 0, 275},  // 0
              {"button_reset", EXPECT_HANDLER, 3, {}, 0, 0xb35795a8u, 275},  // 1
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 275},  // 2
              {"InitDebugger", EXPECT_FUNCTION, 1, {"i:integer", "i:integer", "i:integer", "i:integer"}, -1, 0, 275},  // 3
              {"LoadEnum", EXPECT_FUNCTION, 1, {"tSelected:truth", "iIndex:integer", "iValue:integer"}, -1, 0, 275},  // 4
              {"LoadValue", EXPECT_FUNCTION, 1, {"tSelected:truth", "iIndex:integer", "nValue:number"}, -1, 0, 275},  // 5
              {"debug_initialize", EXPECT_HANDLER, 3, {}, 0, 0xbe1a4ce7u, 275},  // 6
              {"StateDebug", EXPECT_STATE, 1, {"isize:integer", "i:integer", "estate:Entity", "vstickpolar:vector", "vstickpolar:vector", "tchanged:truth", "estate:Entity"}, -1, 0, 275},  // 7
              {"command_debug_update", EXPECT_HANDLER, 3, {}, 7, 0x84854c80u, 275},  // 8
              {"UpdateControls", EXPECT_FUNCTION, 1, {}, -1, 0, 275},  // 9
              {"HasChanged", EXPECT_FUNCTION, 1, {"i:integer", "<return>:truth"}, -1, 0, 275},  // 10
              {"CheckValue", EXPECT_FUNCTION, 1, {"iIndex:integer", "iThis:integer", "<return>:truth"}, -1, 0, 275},  // 11
              {"CheckValues", EXPECT_FUNCTION, 1, {}, -1, 0, 275},  // 12
              {"CheckEnum", EXPECT_FUNCTION, 1, {"iIndex:integer", "iThis:integer", "<return>:truth"}, -1, 0, 275},  // 13
              {"CheckEnums", EXPECT_FUNCTION, 1, {}, -1, 0, 275},  // 14
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 275},  // 15
              {"UpdateSpecificValue", EXPECT_FUNCTION, 1, {"p:list(PropertyInstance)", "i:integer", "iIndex:integer", "tSelected:truth", "tretval:truth", "ttruth:truth", "tbutton:truth", "twhat:truth", "<return>:truth"}, -1, 0, 275},  // 16
              {"UpdateSpecificEnum", EXPECT_FUNCTION, 1, {"p:list(PropertyInstance)", "i:integer", "iIndex:integer", "tSelected:truth", "tretval:truth", "ttruth:truth", "tbutton:truth", "twhat:truth", "<return>:truth"}, -1, 0, 275},  // 17
              {"GetUnusedEnumString", EXPECT_FUNCTION, 1, {"imask:integer", "s:string", "i:integer", "<return>:string"}, -1, 0, 275},  // 18
              {"GetUnusedValueString", EXPECT_FUNCTION, 1, {"imask:integer", "s:string", "smid:string", "i:integer", "<return>:string"}, -1, 0, 275},  // 19
              {"ipow", EXPECT_FUNCTION, 1, {"i:integer", "iPow:integer", "<return>:integer"}, -1, 0, 275},  // 20
              {"UpdateValue", EXPECT_FUNCTION, 1, {"p:list(PropertyInstance)", "i:integer", "tretval:truth", "tshown:truth", "<return>:truth"}, -1, 0, 275},  // 21
              {"UpdateEnum", EXPECT_FUNCTION, 1, {"p:list(PropertyInstance)", "i:integer", "tretval:truth", "tshown:truth", "<return>:truth"}, -1, 0, 275},  // 22
              {"SetSliderInterval", EXPECT_FUNCTION, 1, {"p:list(PropertyInstance)", "i:integer", "iCriteria:integer"}, -1, 0, 275},  // 23
              {"GetAnimationValueDisplayMin", EXPECT_FUNCTION, 1, {"iAnimationValue:integer", "<return>:number"}, -1, 0, 275},  // 24
              {"GetAnimationValueDisplayMax", EXPECT_FUNCTION, 1, {"iAnimationValue:integer", "<return>:number"}, -1, 0, 275},  // 25
              {"GetAnimationValueInternalMin", EXPECT_FUNCTION, 1, {"iAnimationValue:integer", "<return>:number"}, -1, 0, 275},  // 26
              {"GetAnimationValueInternalMax", EXPECT_FUNCTION, 1, {"iAnimationValue:integer", "<return>:number"}, -1, 0, 275},  // 27
          }};
}
// The variant repeats the base rows at the same indices. Rows 0 and 24 to 27 carry 389 because the
// variant supplies its own, while the other repeated rows keep 275. Its one new member,
// command_terminate, comes last at 28, so no inherited index moves.
REGISTRATION_TABLE(389) {
  // The property list is the same call as for the base type: the variant is expected to have
  // exactly the base properties, with none added.
  return {{"AnimationDataVG", 389, "Node", "AnimationData", false, false}, DataProperties(), {
              {"_root", EXPECT_ROOT, 3, {"i:integer", "i:integer", "trest:truth"}, -1, 0, 389},  // 0
              {"button_reset", EXPECT_HANDLER, 3, {}, 0, 0xb35795a8u, 275},  // 1
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 275},  // 2
              {"InitDebugger", EXPECT_FUNCTION, 1, {"i:integer", "i:integer", "i:integer", "i:integer"}, -1, 0, 275},  // 3
              {"LoadEnum", EXPECT_FUNCTION, 1, {"tSelected:truth", "iIndex:integer", "iValue:integer"}, -1, 0, 275},  // 4
              {"LoadValue", EXPECT_FUNCTION, 1, {"tSelected:truth", "iIndex:integer", "nValue:number"}, -1, 0, 275},  // 5
              {"debug_initialize", EXPECT_HANDLER, 3, {}, 0, 0xbe1a4ce7u, 275},  // 6
              {"StateDebug", EXPECT_STATE, 1, {"isize:integer", "i:integer", "estate:Entity", "vstickpolar:vector", "vstickpolar:vector", "tchanged:truth", "estate:Entity"}, -1, 0, 275},  // 7
              {"command_debug_update", EXPECT_HANDLER, 3, {}, 7, 0x84854c80u, 275},  // 8
              {"UpdateControls", EXPECT_FUNCTION, 1, {}, -1, 0, 275},  // 9
              {"HasChanged", EXPECT_FUNCTION, 1, {"i:integer", "<return>:truth"}, -1, 0, 275},  // 10
              {"CheckValue", EXPECT_FUNCTION, 1, {"iIndex:integer", "iThis:integer", "<return>:truth"}, -1, 0, 275},  // 11
              {"CheckValues", EXPECT_FUNCTION, 1, {}, -1, 0, 275},  // 12
              {"CheckEnum", EXPECT_FUNCTION, 1, {"iIndex:integer", "iThis:integer", "<return>:truth"}, -1, 0, 275},  // 13
              {"CheckEnums", EXPECT_FUNCTION, 1, {}, -1, 0, 275},  // 14
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 275},  // 15
              {"UpdateSpecificValue", EXPECT_FUNCTION, 1, {"p:list(PropertyInstance)", "i:integer", "iIndex:integer", "tSelected:truth", "tretval:truth", "ttruth:truth", "tbutton:truth", "twhat:truth", "<return>:truth"}, -1, 0, 275},  // 16
              {"UpdateSpecificEnum", EXPECT_FUNCTION, 1, {"p:list(PropertyInstance)", "i:integer", "iIndex:integer", "tSelected:truth", "tretval:truth", "ttruth:truth", "tbutton:truth", "twhat:truth", "<return>:truth"}, -1, 0, 275},  // 17
              {"GetUnusedEnumString", EXPECT_FUNCTION, 1, {"imask:integer", "s:string", "i:integer", "<return>:string"}, -1, 0, 275},  // 18
              {"GetUnusedValueString", EXPECT_FUNCTION, 1, {"imask:integer", "s:string", "smid:string", "i:integer", "<return>:string"}, -1, 0, 275},  // 19
              {"ipow", EXPECT_FUNCTION, 1, {"i:integer", "iPow:integer", "<return>:integer"}, -1, 0, 275},  // 20
              {"UpdateValue", EXPECT_FUNCTION, 1, {"p:list(PropertyInstance)", "i:integer", "tretval:truth", "tshown:truth", "<return>:truth"}, -1, 0, 275},  // 21
              {"UpdateEnum", EXPECT_FUNCTION, 1, {"p:list(PropertyInstance)", "i:integer", "tretval:truth", "tshown:truth", "<return>:truth"}, -1, 0, 275},  // 22
              {"SetSliderInterval", EXPECT_FUNCTION, 1, {"p:list(PropertyInstance)", "i:integer", "iCriteria:integer"}, -1, 0, 275},  // 23
              {"GetAnimationValueDisplayMin", EXPECT_FUNCTION, 1, {"iAnimationValue:integer", "<return>:number"}, -1, 0, 389},  // 24
              {"GetAnimationValueDisplayMax", EXPECT_FUNCTION, 1, {"iAnimationValue:integer", "<return>:number"}, -1, 0, 389},  // 25
              {"GetAnimationValueInternalMin", EXPECT_FUNCTION, 1, {"iAnimationValue:integer", "<return>:number"}, -1, 0, 389},  // 26
              {"GetAnimationValueInternalMax", EXPECT_FUNCTION, 1, {"iAnimationValue:integer", "<return>:number"}, -1, 0, 389},  // 27
              {"command_terminate", EXPECT_HANDLER, 3, {}, 0, 0xe4c915b1u, 389},  // 28
          }};
}

TEST_F(AnimationDataTest, RegistersItsPropertiesWithTheirIdsAndDescriptorsAndTheVariantKeepsThem) {
  Script* data = GetScriptHandle(275);
  // A fatal assertion, because the handle is dereferenced further down.
  ASSERT_NE(nullptr, data);
  // The check returns a list of differences rather than a truth value, so a failure prints each
  // mismatch. The variable is reused for the variant.
  auto differences = CheckRegisteredModule(275);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  // Indices 0 to 27 of the first table; the variant has one more, for command_terminate.
  EXPECT_EQ(28, data->GetMemberCount());
  Script* vg = GetScriptHandle(389);
  ASSERT_NE(nullptr, vg);
  differences = CheckRegisteredModule(389);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  EXPECT_EQ(29, vg->GetMemberCount());
  const char* const names[] = {"GetAnimationValueDisplayMin", "GetAnimationValueDisplayMax",
                               "GetAnimationValueInternalMin", "GetAnimationValueInternalMax"};
  // 24 is the index of the first range function, so i = 0 to 3 covers rows 24 to 27 in the order
  // of names.
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(names[i], vg->GetMember(24 + i)->GetName().CStr());
    // Equal names at equal indices would also hold for plain inheritance. Different function
    // pointers show that the variant really replaces the four range functions.
    EXPECT_NE(data->GetMember(24 + i)->GetFunction(), vg->GetMember(24 + i)->GetFunction()) << names[i];
  }
  EXPECT_STREQ("command_terminate", vg->GetMember(28)->GetName().CStr());
}

TEST_F(AnimationDataTest, StartsWithItsValuesEnumerationsAndLayerLists) {
  ScriptList<float> values = Values();
  ASSERT_EQ(25, values.Size());
  // Entry 0 belongs to the member NONE and starts with 1000000 instead of 0, which is why the loop
  // below begins at 1.
  EXPECT_EQ(1000000.0f, values[0].Get());
  for (int32_t i = 1; i < 25; ++i) EXPECT_EQ(0.0f, values[i].Get()) << i;
  // Enumerations have no entry for none, which is -1 there. Index 0 is an ordinary member, so all
  // 14 entries are checked from 0.
  ScriptList<int32_t> enums = Ints("m_ienumlist");
  ASSERT_EQ(14, enums.Size());
  for (int32_t i = 0; i < 14; ++i) EXPECT_EQ(0, enums[i].Get()) << i;
  ScriptList<ScriptList<EntityRef>> layers = Get<ScriptList<ScriptList<EntityRef>>>(m_data, "m_eanimlist");
  // One entry more than the 16 layers that the debugger update refreshes.
  ASSERT_EQ(17, layers.Size());
  for (int32_t i = 0; i < 17; ++i) EXPECT_EQ(0, layers[i].Get().Size()) << i;
  // The action and event lists start with no entries, unlike the value and enumeration lists,
  // which have one per member from the start.
  EXPECT_EQ(0, Ints("m_iactionlist").Size());
  EXPECT_EQ(0, Ints("m_ieventlist").Size());
}

TEST_F(AnimationDataTest, SavedDebuggerSlotsLoadOnlyAnUnbrokenRunOfKnownMembers) {
  // Slot 1 names member 5 and overrides it with 0.3, so entry 5 of the value list must receive it.
  Entity* one = Saved("AnimationData", {{"_nvalue1", 0.3f}}, {{"_iwhatvalue1", 5}}, {"_tselectvalue1"});
  EXPECT_FLOAT_EQ(0.3f, Values(one)[5].Get());
  // Loading a slot leaves the special entry of NONE as it was.
  EXPECT_EQ(1000000.0f, Values(one)[0].Get());
  // A slot that is not selected loads nothing.
  Entity* unselected = Saved("AnimationData", {{"_nvalue1", 0.3f}}, {{"_iwhatvalue1", 5}}, {});
  EXPECT_EQ(0.0f, Values(unselected)[5].Get());
  // A gap before the slot: nothing.
  Entity* gap = Saved("AnimationData", {{"_nvalue2", 0.3f}}, {{"_iwhatvalue1", 0}, {"_iwhatvalue2", 5}},
                      {"_tselectvalue2"});
  // Slot 1 holds member 0, which is none for values, so the run ends there and the selected slot 2
  // with member 5 is never loaded.
  for (int32_t i = 1; i < 25; ++i) EXPECT_EQ(0.0f, Values(gap)[i].Get()) << i;
  // Members outside the enumerations are taken as none: nothing is indexed.
  Entity* outside = Saved("AnimationData", {{"_nvalue1", 0.3f}, {"_nvalue2", 0.6f}},
                          {{"_iwhatvalue1", 40}, {"_iwhatvalue2", 7}, {"_iwhatenum1", 20}, {"_ienum1", 2}},
                          {"_tselectvalue1", "_tselectvalue2", "_tselectenum1"});
  // Still 25 entries: member 40 has not made the list grow.
  EXPECT_EQ(25, Values(outside).Size());
  // Member 40 in slot 1 counts as none and so ends the run. That is why the 0.6 of slot 2 is
  // missing as well, although its member 7 is a valid one.
  for (int32_t i = 1; i < 25; ++i) EXPECT_EQ(0.0f, Values(outside)[i].Get()) << i;
  EXPECT_EQ(14, Ints("m_ienumlist", outside).Size());
  // Enumerations: -1 is none, 0 a member.
  Entity* enums = Saved("AnimationData", {}, {{"_iwhatenum1", 3}, {"_ienum1", 2}, {"_iwhatenum2", 0}, {"_ienum2", 1}},
                        {"_tselectenum1", "_tselectenum2"});
  // Slot 1 sets enumeration 3 to 2. Slot 2 sets enumeration 0 to 1, which would be lost if 0 meant
  // none here as it does for values.
  EXPECT_EQ(2, Ints("m_ienumlist", enums)[3].Get());
  EXPECT_EQ(1, Ints("m_ienumlist", enums)[0].Get());
}

// A saved slot is in the debugger's display units; the graph reads internal
// ones. The project variant shows DIRECTION in degrees and keeps radians;
// HEALTH's two ranges are the same, so its value loads unchanged.
TEST_F(AnimationDataTest, SavedOverridesLoadInTheGraphsUnits) {
  // The expected numbers follow from mapping the display range linearly onto the internal one. For
  // DIRECTION, 90 lies (90 + 180) / 360 = 0.75 of the way through -180..180, and 0.75 of the way
  // through -pi..pi is pi/2, or 1.5707964. For member 17 the display range is -90..90, so 45 is
  // also at 0.75, which gives pi/4.
  const struct {
    const char* script;
    int32_t value;
    float saved, loaded;
  } cases[] = {
      {"AnimationDataVG", 2, 90.0f, 1.5707964f},     // DIRECTION: degrees to radians
      {"AnimationDataVG", 2, -180.0f, -3.1415927f},
      {"AnimationDataVG", 17, 45.0f, 0.7853982f},   // HEAD_ANGLE_TO_TARGET
      {"AnimationDataVG", 5, 0.3f, 0.3f},            // HEALTH
      {"AnimationData", 2, 0.25f, 0.25f},            // the base type's ranges are equal
  };
  for (const auto& c : cases) {
    Entity* data = Saved(c.script, {{"_nvalue1", c.saved}}, {{"_iwhatvalue1", c.value}}, {"_tselectvalue1"});
    // A tolerance is used because the conversion is float arithmetic and may differ from the
    // literal in the last digits.
    EXPECT_NEAR(c.loaded, Values(data)[c.value].Get(), 1e-5f) << c.script << " " << c.value << " " << c.saved;
  }
}

TEST_F(AnimationDataTest, TheDebuggerUpdateIsLiveOnlyAfterItsStart) {
  // Send tells whether a handler took the message. This one belongs to StateDebug, which is not
  // running yet, so the message goes unhandled.
  EXPECT_FALSE(Kit().Send(m_data, "command_debug_update"));
  // The property is reached by its id. It is set to true first, so that the false read after
  // debug_initialize shows that the handler cleared it.
  NamedPropertyRef<bool>(m_data, 0x5e6cc1a4u, true) = true;
  EXPECT_TRUE(Kit().Send(m_data, "debug_initialize"));
  EXPECT_FALSE(NamedPropertyRef<bool>(m_data, 0x5e6cc1a4u, true).Get());
  // One step lies between the start and the next message; StartDebugger in the debugger test keeps
  // the same order.
  m_kit->Step(0.1f);
  EXPECT_TRUE(Kit().Send(m_data, "command_debug_update"));
}

TEST_F(AnimationDataTest, ResetForcesTheClassDefaultStateOrRefuses) {
  // The full message signature is the key by which the kit counts sent and received messages.
  const char* force = "command_force_animstate_always(entity,number,number)";
  // A controller without class: refused.
  EXPECT_TRUE(Kit().Send(m_data, "button_reset"));
  // The handler exists, so the press above counts as handled even when it refuses. Only the zero
  // count shows the refusal.
  EXPECT_EQ(0, Kit().CountReceived(m_ctrl, force));
  // No parent at all: refused.
  Entity* orphan = Node("AnimationData", "orphan");
  // Nothing is asserted for the orphan: the test only needs both messages to return when there is
  // no controller above the node.
  Kit().Send(orphan, "initialize_local");
  Kit().Send(orphan, "button_reset");
  // The default state hangs on the class and the class on the controller, so both links must be
  // set before the next press can find a state to force.
  Entity* cls = Node("AnimationClass", "class");
  Set(cls, "m_edefaultanimstate", State("default"));
  Set(m_ctrl, "m_eanimationclass", cls);
  Kit().Send(m_data, "button_reset");
  EXPECT_EQ(1, Kit().CountReceived(m_ctrl, force));
  // The count runs over the whole test, so 1 also proves that the refused first press sent
  // nothing.
  EXPECT_EQ(1, Kit().CountSent(m_data, force));
}

TEST_F(AnimationDataTest, IntegerPowersOfTheDebuggerMasks) {
  // The edge cases are power 0, which gives 1, and a negative power, which gives 0 instead of a
  // fraction. 2^31 does not fit a signed 32-bit integer and is expected to wrap to INT32_MIN.
  const struct {
    int32_t i, power, expected;
  } cases[] = {{2, 0, 1}, {2, 10, 1024}, {-2, 3, -8}, {2, 30, 1 << 30}, {2, 31, INT32_MIN}, {3, -1, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, (CallMember<int32_t>(m_data, 20, c.i, c.power))) << c.i << "^" << c.power;
}

TEST_F(AnimationDataTest, TheProjectVariantGivesAnglesTheirRangesAndEmptiesItsListsOnTearDown) {
  // The data node is made together with its controller here, because the library calls at the end
  // take the controller and reach the lists through it.
  Entity* ctrl = MakeController("AnimationCtrl", "vg ctrl", "AnimationDataVG");
  ASSERT_NE(nullptr, ctrl);
  Entity* vg = Child(ctrl);
  ASSERT_NE(nullptr, vg);
  EXPECT_EQ(25, Values(vg).Size());
  // Members 2 and 12 span a full turn, 17 and 18 half a turn, and member 5 stands for the values
  // that keep 0..1.
  const struct {
    int32_t value;
    float displayMin, displayMax, internalMin, internalMax;
  } vgCases[] = {
      {2, -180.0f, 180.0f, -3.1415927f, 3.1415927f},   // DIRECTION
      {12, -180.0f, 180.0f, -3.1415927f, 3.1415927f},  // ANGLE_TO_TARGET
      {17, -90.0f, 90.0f, -1.5707964f, 1.5707964f},    // HEAD_ANGLE_TO_TARGET
      {18, -90.0f, 90.0f, -1.5707964f, 1.5707964f},    // HEAD_VERTICAL_ANGLE_TO_TARGET
      {5, 0.0f, 1.0f, 0.0f, 1.0f},                     // HEALTH
  };
  for (const auto& c : vgCases) {
    SCOPED_TRACE(c.value);
    // Indices 24 to 27 are the four range functions in table order. The comparison is exact, so
    // the bounds must be these very float values, with no rounding allowed.
    EXPECT_EQ(c.displayMin, (CallMember<float>(vg, 24, c.value)));
    EXPECT_EQ(c.displayMax, (CallMember<float>(vg, 25, c.value)));
    EXPECT_EQ(c.internalMin, (CallMember<float>(vg, 26, c.value)));
    EXPECT_EQ(c.internalMax, (CallMember<float>(vg, 27, c.value)));
    // The base type keeps 0..1 for every value.
    EXPECT_EQ(0.0f, (CallMember<float>(m_data, 24, c.value)));
    // For the base type one display bound and one internal bound are sampled, using the same
    // member ids that have angle ranges in the variant.
    EXPECT_EQ(1.0f, (CallMember<float>(m_data, 27, c.value)));
  }
  // Tear-down empties the five lists; the accessors then read 0 and write nothing.
  Ints("m_iactionlist", vg).PushBack(3);
  // These two lists start empty, so each gets an entry first; otherwise their zero size after the
  // tear-down would prove nothing.
  Ints("m_ieventlist", vg).PushBack(4);
  EXPECT_TRUE(Kit().Send(vg, "command_terminate"));
  EXPECT_EQ(0, Values(vg).Size());
  EXPECT_EQ(0, Ints("m_ienumlist", vg).Size());
  EXPECT_EQ(0, Ints("m_iactionlist", vg).Size());
  EXPECT_EQ(0, Ints("m_ieventlist", vg).Size());
  EXPECT_EQ(0, (Get<ScriptList<ScriptList<EntityRef>>>(vg, "m_eanimlist").Size()));
  // Calls 9 and 13 try to write value 2 and enumeration 2, indices that are now past the end of
  // the emptied lists.
  CallLib<void>(9, EntityRef(ctrl), 2, 1.0f);
  CallLib<void>(13, EntityRef(ctrl), 2, 1);
  // The result is 0 rather than the 1.0 just passed in, so the write left no trace; the
  // enumeration is read back the same way.
  EXPECT_EQ(0.0f, (CallLib<float>(7, EntityRef(ctrl), 2)));
  EXPECT_EQ(0, (CallLib<int32_t>(12, EntityRef(ctrl), 2)));
  // The size is read again after the calls, to show that a write past the end does not bring
  // entries back.
  EXPECT_EQ(0, Values(vg).Size());
  // The base type has no tear-down handler.
  EXPECT_FALSE(Kit().Send(m_data, "command_terminate"));
}

}  // namespace
