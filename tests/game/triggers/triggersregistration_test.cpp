// The thirteen trigger and game-event modules against their tables: the type
// line, every property (name, type, default text, descriptor, flags) and
// every member (name, kind, access, parameters and locals, enclosing block,
// owner), inherited parts at the parent's indices and owned by the parent;
// the enumerations they register; GameEventLib's one function.
#include <gtest/gtest.h>

#include <iterator>

#include "game/libraries/scriptresource.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/game/triggers/triggerfixture.h"
#include "tests/support/registrationcheck.h"

namespace triggertest {
namespace {

// Type text of an entity property, used in the property rows. Parameters and locals carry their
// type behind the name and a colon instead, as in eActivator:Entity.
const char* const E = "Entity";
const std::string kActivator = "eActivator:Entity";
// The five arguments of a game event in message order: integer, entity, integer, number, entity.
// The tables append them with Joined, so a change here reaches the broadcast message of module 37,
// its BroadcastGameEvent function and the command_game_event handlers of modules 367 and 260
// together.
const std::string kEventArguments[] = {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"};

// A message handler, with access 3. The name carries the lower-case parameter types in brackets
// when there are parameters, as in command_set_delay(number), while params lists name:Type with
// the type's own capitals. A result appears as a last entry <return>:type. block is the member
// index of the state that encloses the handler; 0 means top level, which cannot clash with a state
// because index 0 is the _root member.
ExpectedMember Handler(const char* name, std::vector<std::string> params, int block = 0) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), block};
}
// A script function. Unlike a handler it is listed by its bare name, without parameter types.
// params holds the parameters first, then the locals, then <return> if there is a result;
// IsConditionTrue in module 364, for example, has the locals i, iCount and t before its
// <return>:truth. Access is 1 unless given.
ExpectedMember Fn(const char* name, std::vector<std::string> params, int access = 1) {
  return ExpectedMember{name, EXPECT_FUNCTION, access, std::move(params)};
}
// A state takes no parameters, so the list holds its locals alone. Handlers that belong to a state
// are separate entries that point back at it through their block index, which means that the
// state's position in the table matters as well as its name.
ExpectedMember State(const char* name, std::vector<std::string> locals, int access = 1) {
  return ExpectedMember{name, EXPECT_STATE, access, std::move(locals)};
}
// The _root entry opens each member table, so it sits at index 0 and the inherited or own members
// count on from 1. Its list holds the locals of the root code and is empty by default.
ExpectedMember Root(std::vector<std::string> locals = {}) { return ExpectedMember{"_root", EXPECT_ROOT, 3, std::move(locals)}; }
// Every member owned by module (0: the table's members keep theirs).
std::vector<ExpectedMember> OwnedBy(std::vector<ExpectedMember> members, int module) {
  for (ExpectedMember& m : members) {
    // An owner that is already set is left alone. That lets a table mix members of a parent with
    // its own and still be passed through here, since 0 is the mark for an owner not yet given.
    if (m.ownerModule == 0) m.ownerModule = module;
  }
  return members;
}

// The two reactivation descriptors are shared by the condition base and by modules 252 and 260,
// which have no parent script and so list the same two properties themselves.
const char* const kReactivatableDescriptor = "control=truth|caption=Is Reactivatable";
const char* const kDelayDescriptor = "control=slider|min=0.0|max=60.0|caption=Reactivation delay";

// Rows are name, type, default text, descriptor and flags. A nullptr default text differs from a
// zero: m_treactivationdelay has the text 0.000000 with six decimals, while
// _nReactivationCountdown has none. The type is always written out because the prefix does not
// settle it; m_treactivationdelay is a number in spite of its t.
std::vector<ExpectedProperty> ConditionBaseProperties() {
  return {{"m_tReactivatable", "truth", "false", kReactivatableDescriptor, 3},
          {"m_treactivationdelay", "number", "0.000000", kDelayDescriptor, 3},
          {"_tIsTriggered", "truth", "false", nullptr, 3},
          {"_nReactivationCountdown", "number", nullptr, nullptr, 3},
          {"_ActionList", "list(Entity)", nullptr, nullptr, 3}};
}
// Indices, which the override lists of modules 364, 374, 366 and 367 refer to: 0 _root, 1
// initialize_local, 2 initialize_external, 3 command_condition_true, 4 UpdateReactivation, 5
// FireAction. A derived condition's own members therefore start at 6. Adding or moving an entry
// here shifts those override lists and the block numbers in the derived tables.
std::vector<ExpectedMember> ConditionBaseMembers() {
  return OwnedBy({Root({"e:Entity"}), Handler("initialize_local", {}), Handler("initialize_external", {}),
                  Handler("command_condition_true", {"<return>:truth"}), Fn("UpdateReactivation", {"<return>:truth"}),
                  Fn("FireAction", {kActivator})},
                 251);
}
// The base's members with those at the indices given owned by module.
std::vector<ExpectedMember> ConditionBaseMembersOverriddenBy(int module, std::vector<int> overridden) {
  std::vector<ExpectedMember> members = ConditionBaseMembers();
  // Only the owner changes; index, name, kind and parameters stay the parent's. For module 364
  // with {0, 2}, _root and initialize_external become owned by 364 and the other four stay with
  // 251. The index is not checked, so it must lie between 0 and 5.
  for (int i : overridden) members[i].ownerModule = module;
  return members;
}
// These five rows come first in each table derived from module 259, so the derived module's own
// properties start at index 5. The msg part of a button descriptor names the handler it sends to:
// command_debug_fire here is the last member of the base.
std::vector<ExpectedProperty> ActionBaseProperties() {
  return {{"_tIsAction", "truth", nullptr, nullptr, 0},
          {"_nDelay", "number", nullptr, "control=slider|readonly=true|caption=Delay|category=TriggerActionBase", 0},
          {"_eAuxAction", E, nullptr, "control=entityref|caption=Aux action|category=TriggerActionBase", 0},
          {"_eChildActions", "list(Entity)", nullptr, nullptr, 0},
          {"_bdebugfire", "truth", nullptr,
           "control=button|name=Fire|msg=command_debug_fire|caption= |category=TriggerActionBase|subcategory=Debug", 0}};
}
// Indices used by the override lists of the actions: 0 _root, 1 initialize_local, 2 to 4 the child
// registration and the delay pair, 5 command_fire_action, 6 command_fire_child_actions, 7
// command_debug_fire. A derived action's own members start at 8, and block numbers in its table
// are counted with these eight included.
std::vector<ExpectedMember> ActionBaseMembers() {
  return OwnedBy({Root(), Handler("initialize_local", {}), Handler("command_register_child_action(entity)", {"eChildAction:Entity"}),
                  Handler("command_get_delay_number", {"<return>:number"}), Handler("command_set_delay(number)", {"nDelay:number"}),
                  Handler("command_fire_action(entity)", {kActivator}), Handler("command_fire_child_actions(entity)", {kActivator}),
                  Handler("command_debug_fire", {})},
                 259);
}
// Appends a copy of second to first and returns the result; the caller's first list is unchanged
// because it is taken by value. second may be a vector or a plain array, since std::begin and
// std::end work on both, which is what allows kEventArguments to be passed directly after an empty
// vector.
template <typename A, typename B>
std::vector<A> Joined(std::vector<A> first, const B& second) {
  first.insert(first.end(), std::begin(second), std::end(second));
  return first;
}

// Adds nothing to TriggerTest; it gives these tests a suite name of their own. GoogleTest builds a
// new fixture object for each TEST_F, so the tests do not depend on the order in which they run.
class TriggersRegistrationTest : public TriggerTest {};

// The only table here with true in the fifth column of the type line. The order of the two members
// matters outside the table too: EnginePropertyExposed has index 1, and the test that calls it
// names it by module 5 and member 1. It is also the one function listed with access 3 instead of
// 1.
REGISTRATION_TABLE(5) {
  return {{"GameEventLib", 5, "Node", nullptr, true, false}, {{"g_eGameEventCtrl", E, nullptr, nullptr, 3}}, OwnedBy({Root(), Fn("EnginePropertyExposed", {"s:string", "<return>:truth"}, 3)}, 5)};
}

REGISTRATION_TABLE(37) {
  // A std::string so that it can be added to the literal in the last _root local; two plain
  // literals cannot be joined with +.
  const std::string list = "list(Entity)";
  // The msg of tDebugButton must match the handler command_debug_broadcast further down, at member
  // index 7. The handler command_game_event spells out its parameters instead of using
  // kEventArguments because its first one is called iEventFlag and not iEventId.
  // BroadcastGameEvent starts with the five shared arguments and then lists seven locals, the last
  // four having the types of tBroadcasting, iBroadcastIndex and the two skip lists.
  return {{"GameEventCtrl", 37, "Node", nullptr, false, false}, {{"lPendingAddListeners", "list(Entity)", nullptr, nullptr, 3},
                 {"lPendingAddEvents", "list(integer)", nullptr, nullptr, 3},
                 {"lPendingAddAllListeners", "list(Entity)", nullptr, nullptr, 3},
                 {"lPendingRemoveListeners", "list(Entity)", nullptr, nullptr, 3},
                 {"lPendingRemoveEvents", "list(integer)", nullptr, nullptr, 3},
                 {"lPendingRemoveEverywhere", "list(Entity)", nullptr, nullptr, 3},
                 {"lEventListeners", "list(list(Entity))", nullptr, nullptr, 3},
                 {"lEventIds", "list(integer)", nullptr, nullptr, 3},
                 {"lAllEventListeners", "list(Entity)", nullptr, nullptr, 3},
                 {"tBroadcasting", "truth", nullptr, nullptr, 3},
                 {"lSkipEventListeners", "list(integer)", nullptr, nullptr, 3},
                 {"iBroadcastIndex", "integer", nullptr, nullptr, 3},
                 {"lSkipAllListeners", "list(integer)", nullptr, nullptr, 3},
                 {"iDebugEvent", "integer", nullptr, "control=autodropdown|items=GAME_EVENTS", 3},
                 {"tDebugButton", "truth", nullptr, "control=button|msg=command_debug_broadcast|caption=Debug broadcast event", 3}}, OwnedBy({Root({"k:integer", "j:integer", "a:integer", "l:integer", "i:integer", "g:integer", "iEvent:integer",
                               "e:Entity", "eListener:Entity", "lNewListenerList:" + list}),
                         Handler("command_register_gameevent_listener(integer,entity)", {"iGameEvent:integer", "eListener:Entity"}),
                         Handler("command_register_gameevents_listener(entity)", {"eListener:Entity"}),
                         Handler("command_unregister_gameevent_listener(integer,entity)", {"iGameEvent:integer", "eListener:Entity"}),
                         Handler("command_unregister(entity)", {"eListener:Entity"}),
                         Handler("command_broadcast_gameevent(integer,entity,integer,number,entity)",
                                 Joined(std::vector<std::string>(), kEventArguments)),
                         Handler("command_flush", {}),
                         Handler("command_debug_broadcast", {}),
                         Handler("command_game_event(integer,entity,integer,number,entity)",
                                 {"iEventFlag:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}),
                         Handler("initialize_local", {}),
                         Fn("RegisterGameEventListener", {"iGameEvent:integer", "eListener:Entity", "k:integer"}),
                         Fn("UnregisterGameEventListener", {"iGameEvent:integer", "eListener:Entity", "k:integer"}),
                         Fn("FindEventIndex", {"iEvent:integer", "i:integer", "<return>:integer"}),
                         Fn("BroadcastGameEvent",
                            Joined(Joined(std::vector<std::string>(), kEventArguments),
                                   std::vector<std::string>{"iIndex:integer", "i:integer", "w:integer", "tOuterBroadcasting:truth",
                                                            "iOuterBroadcastIndex:integer", "lOuterSkipEventListeners:list(integer)",
                                                            "lOuterSkipAllListeners:list(integer)"}))},
                        37)};
}

// CheckRegisteredModule returns its findings as lines of text, so an empty list is the pass
// result. Comparing with Lines() instead of testing for emptiness makes GoogleTest print the
// differing lines when a table and the registration disagree.
TEST_F(TriggersRegistrationTest, GameEventLibAndControl) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(5));
  EXPECT_EQ(Lines(),
            CheckRegisteredModule(37));
}

REGISTRATION_TABLE(259) {
  return {{"TriggerActionBase", 259, "Node", nullptr, false, false}, ActionBaseProperties(), ActionBaseMembers()};
}

// Thirty-one properties: the base's five, the action type at index 5, the twenty delay slots at 6
// to 25, then five more. The order of the push_back calls is the expected order, so a new property
// has to be inserted at its registered place.
REGISTRATION_TABLE(363) {
  std::vector<ExpectedProperty> properties = ActionBaseProperties();
  properties.push_back({"m_iactiontype", "integer", "0", "control=autodropdown|items=TRIGGER_ACTION_DELAY|caption=Action", 3});
  // The names are built at run time and the rows receive only a pointer from c_str. Static storage
  // keeps the text alive after the function has returned the table; with a local array those
  // pointers would dangle before the check reads them.
  static std::string slots[20];
  // Slot numbers start at 0 and have no leading zero, so the names run from m_ndelaynumber0 to
  // m_ndelaynumber19. The rows differ in nothing but the name.
  for (int k = 0; k < 20; ++k) {
    slots[k] = "m_ndelaynumber" + std::to_string(k);
    properties.push_back({slots[k].c_str(), "number", nullptr, "control=slider|min=0.0|max=10.0|caption=Delay EMPTY", 3});
  }
  properties.push_back({"m_sstring1", "string", nullptr, "control=string", 3});
  properties.push_back({"m_eChildActionList", "list(Entity)", nullptr, nullptr, 3});
  properties.push_back({"m_eOldChildActionList", "list(Entity)", nullptr, nullptr, 3});
  properties.push_back({"_bfireaction", "truth", nullptr, "control=button|name=Fire Action|msg=button_fire_action|caption=Fire Action", 0});
  properties.push_back({"_PendingActionStructList", "list(PendingActionStruct)", nullptr, nullptr, 0});
  std::vector<ExpectedMember> members = ActionBaseMembers();
  // _root, initialize_local and command_fire_action are replaced by this module. They keep the
  // parent's indices 0, 1 and 5 and are not listed again among its own members.
  for (int i : {0, 1, 5}) members[i].ownerModule = 363;
  // The base members already have an owner, so OwnedBy is applied to the new ones alone. They take
  // the indices 8 to 19, from button_fire_action to TriggerDelay; StateMain stands at 15 and
  // encloses no handler.
  members = Joined(members, OwnedBy({Handler("button_fire_action", {}),
                                     Handler("command_add_pending_action(entity,entity,number)",
                                             {"eAction:Entity", kActivator, "nDuration:number"}),
                                     Handler("command_kill_pending_action(entity)", {kActivator}),
                                     Handler("command_rebuild_child_action_list", {}),
                                     Handler("GetDelayNumber(integer)", {"iIndex:integer", "<return>:number"}),
                                     Handler("SetDelayFromChild(integer,number)", {"iIndex:integer", "nDelay:number"}),
                                     Handler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}),
                                     State("StateMain", {"k:integer", "eAction:Entity", "eActivator:Entity", "nPassTime:number"}),
                                     Fn("Init", {}),
                                     Fn("ActionExecute", {kActivator, "k:integer", "nDelay:number", "<return>:truth"}),
                                     Fn("CheckDelayChildNodes", {"k:integer", "nDelay:number", "tSame:truth"}),
                                     Fn("TriggerDelay", {})},
                                    363));
  return {{"TriggerActionDelay", 363, "Node", "TriggerActionBase", false, false}, properties, members};
}

TEST_F(TriggersRegistrationTest, TheActionFrameAndTheDelayAction) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(259));
  EXPECT_EQ(Lines(), CheckRegisteredModule(363));
  // The name of an enumeration value is not derived from its enumeration: this one belongs to
  // TRIGGER_ACTION_DELAY but carries the TRIGGER_ACTION_GENERAL prefix. Its number 0 is also the
  // default text of m_iactiontype in module 363.
  EXPECT_EQ(Lines(), CheckEnumValues({{"TRIGGER_ACTION_DELAY", "TRIGGER_ACTION_GENERAL___DELAY", 0}}));
}

// The base's members with those at the indices given owned by module, then
// the module's own.
std::vector<ExpectedMember> ActionMembers(int module, std::vector<int> overridden, std::vector<ExpectedMember> own) {
  // Starts from a fresh copy of the base list, so marking overrides for one module cannot leak
  // into the table of another.
  std::vector<ExpectedMember> members = ActionBaseMembers();
  // Each index must be below 8, the size of the base list, as the access is unchecked. The lists
  // in use contain 0 throughout, since each derived script has its own _root, and mostly 5 for
  // command_fire_action.
  for (int i : overridden) members[i].ownerModule = module;
  return Joined(members, OwnedBy(std::move(own), module));
}
// The button sends button_fire_action, so a table using this descriptor also needs that handler
// among its members. Modules 362, 360, 359 and 368 do so, each with the handler at index 8, the
// first place after the base. The flags are not shared: 362 has 3 on the button, the other three
// have 0.
const char* const kFireActionButtonDescriptor = "control=button|name=Fire Action|msg=button_fire_action|caption=Fire Action";

REGISTRATION_TABLE(362) {
  return {{"TriggerActionGameEvent", 362, "Node", "TriggerActionBase", false, false},
          Joined(ActionBaseProperties(),
                 std::vector<ExpectedProperty>{
                     {"m_iactioneventtype", "integer", "0", "control=autodropdown|items=GAME_EVENTS|caption=Action Event", 3},
                     {"_bfireaction", "truth", nullptr, kFireActionButtonDescriptor, 3}}),
          ActionMembers(362, {0, 5},
                        {Handler("button_fire_action", {}),
                         Handler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"})})};
}

// An action that adds one property and no member: the empty list leaves it with the base's eight,
// of which _root and command_fire_action are its own. The autoflags control offers GAME_MODE_DATA,
// the same enumeration as in the condition of module 366.
REGISTRATION_TABLE(361) {
  return {{"TriggerActionGameMode", 361, "Node", "TriggerActionBase", false, false},
          Joined(ActionBaseProperties(),
                 std::vector<ExpectedProperty>{
                     {"_iGameModeType", "integer", nullptr, "control=autoflags|items=GAME_MODE_DATA|caption=Game Modes", 0}}),
          ActionMembers(361, {0, 5}, {})};
}

// Overrides initialize_local as well and adds deinitialize at index 8. The _bDebugGoto button
// sends command_restore_checkpoint, which is at index 9, so both texts have to change together.
// Its descriptor ends in an empty caption, which is part of the compared text.
REGISTRATION_TABLE(369) {
  return {{"TriggerActionCheckpoint", 369, "Node", "TriggerActionBase", false, false},
          Joined(ActionBaseProperties(),
                 std::vector<ExpectedProperty>{
                     {"_icheckpointid", "integer", nullptr, "control=string|caption=checkpoint id", 0},
                     {"_eStreamblock", E, nullptr, "control=entityref|caption=streamblock", 0},
                     {"_bDebugGoto", "truth", nullptr,
                      "control=button|msg=command_restore_checkpoint|name=Goto checkpoint|category=Debug|caption=", 0}}),
          ActionMembers(369, {0, 1, 5},
                        {Handler("deinitialize", {}), Handler("command_restore_checkpoint", {}),
                         Handler("command_get_stream_block", {"<return>:Entity"}),
                         Handler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"})})};
}

TEST_F(TriggersRegistrationTest, TheGameEventGameModeAndCheckpointActions) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(362));
  EXPECT_EQ(Lines(), CheckRegisteredModule(361));
  EXPECT_EQ(Lines(), CheckRegisteredModule(369));
}

// The own members are built in registration order, since a member is checked at its index. The
// first six take 8 to 13, the seven names of the first loop 14 to 20, ResetConditionChild 21 and
// the fifteen names of the second loop 22 to 36.
REGISTRATION_TABLE(360) {
  std::vector<ExpectedMember> own = {Handler("button_fire_action", {}), Handler("command_enable", {}),
                                     Handler("command_disable", {}), Handler("command_trig", {}),
                                     Handler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}),
                                     Fn("ActionExecute", {kActivator, "<return>:truth"})};
  for (const char* name : {"TriggerEnable", "TriggerDisable", "TriggerFlipEnable", "TriggerSetVisible", "TriggerSetInvisible",
                           "TriggerFlipVisible", "TriggerResetCondition"}) {
    own.push_back(Fn(name, {}));
  }
  // Stands between the two loops because it takes a parameter and because its place is 21. Merging
  // the loops and adding it at the end would shift the fifteen functions after it by one.
  own.push_back(Fn("ResetConditionChild", {"e:Entity"}));
  for (const char* name : {"TriggerTrig", "TriggerChangeMovementType", "TriggerPlayCutscene", "TriggerStartSequencer",
                           "TriggerStopSequencer", "TriggerResetAmount", "TriggerIncrementAmount", "TriggerDecrementAmount",
                           "TriggerFreeze", "TriggerUnfreeze", "TriggerSetImpassable", "ActivateWaypoints", "TriggerDelay",
                           "TriggerSetGxfNodeDefault", "TriggerSetGfxNodeSpecific"}) {
    own.push_back(Fn(name, {}));
  }
  return {{"TriggerActionGeneral", 360, "Node", "TriggerActionBase", false, false},
          Joined(ActionBaseProperties(),
                 std::vector<ExpectedProperty>{
                     {"m_iactiontype", "integer", "0", "control=autodropdown|items=TRIGGER_ACTION_GENERAL|caption=Action", 3},
                     {"m_etarget1", E, nullptr, "control=entityref|mode=rel|caption=empty", 3},
                     {"m_iinteger1", "integer", nullptr, "control=string|caption=empty", 3},
                     {"m_ttruth1", "truth", nullptr, "control=truth|caption=empty", 3},
                     {"m_sstring1", "string", nullptr, "control=string|caption=NOTE:", 3},
                     {"_bfireaction", "truth", nullptr, kFireActionButtonDescriptor, 0}}),
          ActionMembers(360, {0, 5}, own)};
}

TEST_F(TriggersRegistrationTest, TheGeneralAction) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(360));
  // The position in this array is the expected number, so the order is that of the enumeration and
  // not that of the functions in the table. STOP_SEQUENCER, for example, is at position 7 and
  // comes before START_SEQUENCER at 13.
  const char* const names[] = {"ENABLE", "DISABLE", "FLIP_ENABLED", "SET_VISIBLE", "SET_INVISIBLE", "FLIP_VISIBLE",
                               "RESET_CONDITION", "STOP_SEQUENCER", "TRIG", "CHANGE_MOVEMENT_TYPE", "SET_GFX_NODE_DEFAULT",
                               "SET_GFX_NODE_SPECIFIC", "PLAY_CUTSCENE", "START_SEQUENCER", "AMOUNT_RESET",
                               "AMOUNT_INCREMENT", "AMOUNT_DECREMENT", "USE_TRIGGER_FREEZE", "USE_TRIGGER_UNFREEZE",
                               "SET_IMPASSABLE", "ACTIVATE_WAYPOINTS"};
  // A plain array of fixed size never moves its strings, so a pointer taken in the loop stays good
  // while the later ones are filled in. Its size and the loop bound must both follow the number of
  // names, 21.
  static std::string values[21];
  std::vector<ExpectedEnumValue> expected;
  // Builds name and number together: v = 7 gives TRIGGER_ACTION_GENERAL___STOP_SEQUENCER with 7,
  // and v = 20 gives the ACTIVATE_WAYPOINTS entry.
  for (int32_t v = 0; v < 21; ++v) {
    values[v] = std::string("TRIGGER_ACTION_GENERAL___") + names[v];
    expected.push_back({"TRIGGER_ACTION_GENERAL", values[v].c_str(), v});
  }
  EXPECT_EQ(Lines(), CheckEnumValues(expected));
}

// The generic slots such as m_etarget1 and m_nnumber1 are registered with the caption "empty", and
// the expected text is that registered one. Six own members follow the base at 8 to 13, all at top
// level.
REGISTRATION_TABLE(359) {
  const char* const target = "control=entityref|mode=rel|caption=empty";
  const char* const number = "control=slider|min=0.0|max=20.0|caption=empty";
  return {{"TriggerActionParticle", 359, "Node", "TriggerActionBase", false, false},
          Joined(ActionBaseProperties(),
                 std::vector<ExpectedProperty>{
                     {"m_iactiontype", "integer", "0",
                      "control=autodropdown|items=TRIGGER_ACTION_CATEGORY_PARTICLE|caption=Action Particle", 3},
                     {"m_etarget1", E, nullptr, target, 3},
                     {"m_etarget2", E, nullptr, target, 3},
                     {"m_etarget3", E, nullptr, target, 3},
                     {"m_iinteger1", "integer", nullptr, "control=string|caption=empty", 3},
                     {"m_nnumber1", "number", nullptr, number, 3},
                     {"m_nnumber2", "number", nullptr, number, 3},
                     {"m_nnumber3", "number", nullptr, number, 3},
                     {"m_nnumber4", "number", nullptr, number, 3},
                     {"m_nnumber5", "number", nullptr, number, 3},
                     {"m_ttruth1", "truth", nullptr, "control=truth|caption=empty", 3},
                     {"m_vvector1", "vector", nullptr, "control=string|caption=empty", 3},
                     {"_bfireaction", "truth", nullptr, kFireActionButtonDescriptor, 0}}),
          ActionMembers(359, {0, 5},
                        {Handler("button_fire_action", {}),
                         Handler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}),
                         Fn("ActionExecute", {kActivator, "<return>:truth"}), Fn("DoParticleEffect", {kActivator}),
                         Fn("StartParticleEmitter", {kActivator}), Fn("StopParticleEmitter", {kActivator})})};
}

TEST_F(TriggersRegistrationTest, TheParticleAction) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(359));
  // The three numbers run from 0 without a gap, and 0 is the default text of m_iactiontype, so an
  // action left as it is stands on DO_PARTICLE_EFFECT.
  EXPECT_EQ(Lines(), CheckEnumValues({{"TRIGGER_ACTION_CATEGORY_PARTICLE", "TRIGGER_ACTION_CATEGORY_PARTICLE___DO_PARTICLE_EFFECT", 0},
                                      {"TRIGGER_ACTION_CATEGORY_PARTICLE", "TRIGGER_ACTION_CATEGORY_PARTICLE___START_PARTICLE", 1},
                                      {"TRIGGER_ACTION_CATEGORY_PARTICLE", "TRIGGER_ACTION_CATEGORY_PARTICLE___STOP_PARTICLE", 2}}));
}

REGISTRATION_TABLE(368) {
  const char* const target = "control=entityref|mode=rel|caption=empty";
  const char* const number = "control=slider|min=0.0|max=20.0|caption=empty";
  const char* const truth = "control=truth|caption=empty";
  // PauseSpeakSystem is a state although its name lacks the usual State prefix, so the kind cannot
  // be read off the name. It stands at index 13; the handler command_pause_speak_system is at 10
  // and outside it, with block 0.
  std::vector<ExpectedMember> own = {Handler("button_fire_action", {}), Handler("command_sound_done", {}),
                                     Handler("command_pause_speak_system(entity)", {"eTarget:Entity"}),
                                     Handler("deinitialize", {}),
                                     Handler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}),
                                     State("PauseSpeakSystem", {"eTarget:Entity", "trunning:truth"}),
                                     Fn("ActionExecute", {kActivator, "<return>:truth"}),
                                     Fn("TriggerSoundPlay", {kActivator, "tCrossFade:truth", "<return>:truth"})};
  // Eleven functions that share the single parameter eActivator, at indices 16 to 26.
  // TriggerSoundPlay is listed apart, before them, because it also has a local and a result.
  for (const char* name : {"TriggerSoundStop", "TriggerGroupStop", "TriggerGroupPause", "TriggerGroupUnpause", "TriggerAllStop",
                           "TriggerGroupSetVolume", "TriggerActivateSetMusicSetup", "TriggerActivateStopMusicSetup",
                           "TriggerActivateMusicTrackState", "TriggerActivateSetMusicIntensityDefinition",
                           "TriggerSetNextDefaultMusicState"}) {
    own.push_back(Fn(name, {kActivator}));
  }
  return {{"TriggerActionSound", 368, "Node", "TriggerActionBase", false, false},
          Joined(ActionBaseProperties(),
                 std::vector<ExpectedProperty>{
                     {"m_iactiontype", "integer", "0", "control=autodropdown|items=TRIGGER_ACTION_CATEGORY_SOUND|caption=SoundAction", 3},
                     {"m_etarget1", E, nullptr, target, 3},
                     {"m_etarget2", E, nullptr, target, 3},
                     {"m_etarget3", E, nullptr, target, 3},
                     {"m_iinteger1", "integer", nullptr, "control=string|caption=empty", 3},
                     {"m_nnumber1", "number", nullptr, number, 3},
                     {"m_nnumber2", "number", nullptr, number, 3},
                     {"m_nnumber3", "number", nullptr, number, 3},
                     {"m_nnumber4", "number", nullptr, number, 3},
                     {"m_nnumber5", "number", nullptr, number, 3},
                     {"m_ttruth1", "truth", nullptr, truth, 3},
                     {"m_ttruth2", "truth", nullptr, truth, 3},
                     {"m_ttruth3", "truth", nullptr, truth, 3},
                     {"_tchildrenafter", "truth", "false", "control=truth|caption=Children after sound?", 0},
                     {"_bfireaction", "truth", nullptr, kFireActionButtonDescriptor, 0},
                     {"_eLastActivator", E, nullptr, nullptr, 0}}),
          ActionMembers(368, {0, 5}, own)};
}

// There is no fire button among these properties and accordingly no button_fire_action among the
// members, so the first own member at index 8 is command_play_specific_anim. Besides _root and
// command_fire_action the module replaces initialize_local.
REGISTRATION_TABLE(375) {
  const char* const target = "control=entityref|mode=rel|caption=empty";
  const char* const truth = "control=truth|caption=empty";
  std::vector<ExpectedMember> own = {
      Handler("command_play_specific_anim(entity,entity,entity,integer)",
              {"eInteractPos1:Entity", "eInteractPos2:Entity", "eCharacter:Entity", "iAnimation:integer"}),
      Handler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}),
      Fn("ActionExecute", {kActivator, "<return>:truth"}),
      Fn("GetTargetCharacterRoot", {kActivator, "eEntityRef:Entity", "<return>:Entity"}),
      Fn("TeleportCharacter", {"eCharacterRoot:Entity"}),
      Fn("KillCharacter", {"eCharacterRoot:Entity"}),
      Fn("PlaySpecificAnim", {"eCharacterRoot:Entity"}),
      Fn("SetAIState", {}),
      Fn("FollowPivot", {"eCharacterRoot:Entity", "ePivot:Entity", "nDistance:number", "tAlignToZAxis:truth"}),
      Fn("RecursiveSetCharActivationState", {"eNode:Entity", "tIsEnabled:truth"})};
  // These five take neither parameters nor locals and close the table at indices 18 to 22.
  for (const char* name : {"SetPriorityLookatTarget", "RemovePriorityLookatTarget", "SetAbsAnimStart", "LockCharacterMovement",
                           "UnlockCharacterMovement"}) {
    own.push_back(Fn(name, {}));
  }
  return {{"TriggerActionCharacter", 375, "Node", "TriggerActionBase", false, false},
          Joined(ActionBaseProperties(),
                 std::vector<ExpectedProperty>{
                     {"m_iactiontype", "integer", "0",
                      "control=autodropdown|items=TRIGGER_ACTION_CATEGORY_CHARACTER|caption=CharacterAction", 3},
                     {"m_itargettype", "integer", "1", "control=autodropdown|items=TRIGGER_ACTION_CHAR_TARGETS|caption=Target type", 3},
                     {"m_etarget1", E, nullptr, target, 3},
                     {"m_etarget2", E, nullptr, target, 3},
                     {"m_etarget3", E, nullptr, target, 3},
                     {"m_iinteger1", "integer", nullptr, "control=string|caption=empty", 3},
                     {"m_nnumber1", "number", nullptr, "control=slider|min=0.0|max=20.0|caption=empty", 3},
                     {"m_ttruth1", "truth", nullptr, truth, 3},
                     {"m_ttruth2", "truth", nullptr, truth, 3}}),
          ActionMembers(375, {0, 1, 5}, own)};
}

TEST_F(TriggersRegistrationTest, TheCharacterAction) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(375));
  // Names and numbers are listed for chosen entries, so the numbers jump, as from 0 to 8 and 15.
  // ENTITYREF is 1, which is what the default text "1" of m_itargettype selects. The enumeration
  // is called TRIGGER_ACTION_CHAR_TARGETS, while its value names use the singular.
  EXPECT_EQ(Lines(), CheckEnumValues({{"TRIGGER_ACTION_CHAR_TARGETS", "TRIGGER_ACTION_CHAR_TARGET___ENTITYREF", 1},
                                      {"TRIGGER_ACTION_CHAR_TARGETS", "TRIGGER_ACTION_CHAR_TARGET___BRANNOCK", 3},
                                      {"TRIGGER_ACTION_CATEGORY_CHARACTER", "TRIGGER_ACTION_CATEGORY_CHARACTER___TELEPORT", 0},
                                      {"TRIGGER_ACTION_CATEGORY_CHARACTER", "TRIGGER_ACTION_CATEGORY_CHARACTER___DEACTIVATE", 8},
                                      {"TRIGGER_ACTION_CATEGORY_CHARACTER", "TRIGGER_ACTION_CATEGORY_CHARACTER___STOP_FORCED_STATE", 15}}));
}

REGISTRATION_TABLE(376) {
  // Block numbers are indices in the whole table, base included. The list starts at 8, so
  // StateIdle, its ninth entry, is at 16 and StateTour at 18; the handler after each one points to
  // that number. Inserting an own member before StateIdle means raising both by one.
  const std::vector<ExpectedMember> own = {
      Handler("command_set_camera(entity)", {"eCamera:Entity"}),
      Handler("deinitialize", {}),
      Handler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}),
      Fn("SetCameraDirection", {kActivator}),
      Fn("SetCamDirectionForTarget", {kActivator}),
      Fn("RecursiveFindTour", {"eNode:Entity"}),
      Fn("FindChildSequence", {}),
      Fn("SetSequenceChildEnabled", {"tEnabled:truth"}),
      State("StateIdle", {}),
      Handler("command_fire_action(entity)", {kActivator}, 16),
      State("StateTour", {kActivator, "tdone:truth", "efadectrl:Entity", "nnoskipdelay:number", "eplayerctrl:Entity",
                          "ecamera:Entity", "iundo:integer", "tanswer:truth"}),
      Handler("command_end_camera_tour", {}, 18)};
  // Index 5 is missing from the overrides on purpose of the table's shape: the top-level
  // command_fire_action stays with module 259, and this module's handler of the same name sits
  // inside StateIdle as a separate member at 17. _tunskippabletime is a number despite its prefix,
  // with the default text 0.000000.
  return {{"TriggerActionCamera", 376, "Node", "TriggerActionBase", false, false},
          Joined(ActionBaseProperties(),
                 std::vector<ExpectedProperty>{
                     {"_iAction", "integer", "0", "control=autodropdown|items=TRIGGER_ACTION_CAMERA_ACTIONS|caption=Action", 3},
                     {"_ecamera", E, nullptr, "control=entityref|caption=Camera", 0},
                     {"_eweathereffect", E, nullptr, "control=entityref|caption=Weather effect (follow cam)", 0},
                     {"m_iviewport", "integer", "2", "control=autodropdown|items=VIEWPORT_TARGET|caption=Viewport", 0},
                     {"_tdisableplayerctrl", "truth", "true", "control=truth|caption=Disable player ctrl", 0},
                     {"_tpauseenemyattack", "truth", "true", "control=truth|caption=Pause enemy attack", 0},
                     {"_tskipable", "truth", "true", "control=truth|caption=Skipable", 0},
                     {"_tunskippabletime", "number", "0.000000", "control=string|caption=- unskippable beginning (secs)", 0},
                     {"m_istarttransitionin", "integer", "1", "control=autodropdown|items=BLACK_SCREEN_TRANSITIONS|caption=Transition Start in", 0},
                     {"m_istarttransitionout", "integer", "1", "control=autodropdown|items=BLACK_SCREEN_TRANSITIONS|caption=Transition Start out", 0},
                     {"m_iendtransition", "integer", "1", "control=autodropdown|items=BLACK_SCREEN_TRANSITIONS|caption=Transition End", 0},
                     {"_eontourend", E, nullptr, "control=entityref|caption=Tour end action", 0},
                     {"_elookatnode", E, nullptr, "control=entityref|caption=Lookat Node", 0},
                     {"_talignasnode", "truth", nullptr, "control=truth|caption=Align as Node", 0},
                     {"_itarget", "integer", "0", "control=autodropdown|items=CAMERA_CAM_DIR_TARGETS|caption=Target", 0},
                     {"_eSequenceNode", E, nullptr, nullptr, 0},
                     {"_eCameraTour", E, nullptr, nullptr, 0},
                     {"_eCurrentCamera", E, nullptr, nullptr, 0},
                     {"_iPlayerId", "integer", "-1", nullptr, 0},
                     {"_tNightVisionOn", "truth", "false", nullptr, 0}}),
          ActionMembers(376, {0, 1}, own)};
}

TEST_F(TriggersRegistrationTest, TheCameraAction) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(376));
  // Samples from four enumerations that the camera's dropdown descriptors name as items.
  // CAMERA_TOUR has the number 0, which is the default text of _iAction.
  EXPECT_EQ(Lines(), CheckEnumValues({{"TRIGGER_ACTION_CAMERA_ACTIONS", "TRIGGER_ACTION_CAMERA_ACTION___CAMERA_TOUR", 0},
                                      {"TRIGGER_ACTION_CAMERA_ACTIONS", "TRIGGER_ACTION_CAMERA_ACTION___SET_CHARACTER_CAM_DIR", 3},
                                      {"BLACK_SCREEN_TRANSITIONS", "BLACK_SCREEN_TRANSITIONS___CUT", 0},
                                      {"BLACK_SCREEN_TRANSITIONS", "BLACK_SCREEN_TRANSITIONS___CUT_TO_BLACK", 2},
                                      {"CAMERA_CAM_DIR_TARGETS", "CAMERA_CAM_DIR_TARGET___KORVNAE", 1},
                                      {"CAMERA_CAM_DIR_TARGETS", "CAMERA_CAM_DIR_TARGET___BOTH", 3},
                                      {"VIEWPORT_TARGET", "VIEWPORT_TARGET___KORVANE", 0},
                                      {"VIEWPORT_TARGET", "VIEWPORT_TARGET___ACTIVATOR", 3}}));
}

TEST_F(TriggersRegistrationTest, TheSoundAction) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(368));
  // As with the general action, the position gives the number: SOUND_PLAY is 0, CROSS_FADE 4 and
  // NEXT_DEFAULT_MUSIC_STATE 12.
  const char* const names[] = {"SOUND_PLAY", "SOUND_STOP", "GROUP_STOP", "ALL_STOP", "CROSS_FADE", "GROUP_PAUSE", "GROUP_UNPAUSE",
                               "GROUP_SET_VOLUME", "ACTIVATE_MUSIC_SETUP", "ACTIVATE_MUSIC_STATE", "DEACTIVATE_MUSIC",
                               "ACTIVATE_MUSIC_INTENSITY", "NEXT_DEFAULT_MUSIC_STATE"};
  std::vector<std::string> full;
  // All names are completed before the next loop takes pointers to them. A growing vector may move
  // its strings, which can invalidate a c_str pointer obtained earlier, so the two loops must not
  // be merged.
  for (const char* name : names) full.push_back(std::string("TRIGGER_ACTION_CATEGORY_SOUND___") + name);
  std::vector<ExpectedEnumValue> values;
  for (size_t i = 0; i < full.size(); ++i) values.push_back({"TRIGGER_ACTION_CATEGORY_SOUND", full[i].c_str(), static_cast<int>(i)});
  EXPECT_EQ(Lines(), CheckEnumValues(values));
}

// Written without a parent script: the fourth column is nullptr, so the table lists its members in
// full and 158 owns each of them. The same form serves the other scripts here that have no parent.
REGISTRATION_TABLE(158) {
  return {{"SequenceTrig", 158, "PropertySequenceNode", nullptr, false, false},
          {{"_tIsPlaying", "truth", "false", nullptr, 0}},
          OwnedBy({Root(), Handler("command_trig", {}), Handler("command_start_sequence", {}), Handler("command_stop_sequence", {}),
                   Handler("command_is_playing", {"<return>:truth"})},
                  158)};
}

REGISTRATION_TABLE(193) {
  return {{"StartSequencer", 193, "PropertySequenceNode", nullptr, false, false}, {},
          OwnedBy({Root(), Handler("start", {})}, 193)};
}

// The same seven messages are expected twice, once at top level and once inside StatePlay. The
// table has 16 members: _root at 0, the seven handlers at 1 to 7, StatePlay at 8 and the inner
// seven at 9 to 15.
REGISTRATION_TABLE(285) {
  std::vector<ExpectedMember> members = {Root()};
  const char* const messages[] = {"command_play_forward", "command_play_back", "command_wanted_end", "command_wanted_start",
                                  "command_wanted_dir(number)", "command_reset_start", "command_reset_end"};
  const auto params = [](const char* message) {
    // The comparison goes through std::string because == on two character pointers would compare
    // addresses. Both branches name the vector type in full so that the conditional has one type;
    // six of the seven messages get the empty list.
    return std::string(message) == "command_wanted_dir(number)" ? std::vector<std::string>{"nDir:number"}
                                                                 : std::vector<std::string>{};
  };
  for (const char* m : messages) members.push_back(Handler(m, params(m)));
  members.push_back(State("StatePlay", {"nDirection:number", "ndir:number", "nwanteddir:number"}));
  // Block 8 is the index of StatePlay, that is _root plus the seven messages. If a message is
  // added to the array, this number must rise with it.
  for (const char* m : messages) members.push_back(Handler(m, params(m), 8));
  return {{"PlaySequence", 285, "PropertySequenceNode", nullptr, false, false}, {}, OwnedBy(members, 285)};
}

TEST_F(TriggersRegistrationTest, TheSequenceTriggers) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(158));
  EXPECT_EQ(Lines(), CheckRegisteredModule(193));
  EXPECT_EQ(Lines(), CheckRegisteredModule(285));
}

REGISTRATION_TABLE(251) {
  return {{"TriggerConditionBase", 251, "Node", nullptr, false, false}, ConditionBaseProperties(), ConditionBaseMembers()};
}

// StateFalse is at index 7 and StateTrue at 10, and both hold handlers for the same two messages,
// in opposite order. The base's command_condition_true at index 3 keeps its owner 251, because the
// module's versions are separate members inside the states. m_iConditionType has the default text
// "2" here but "0" in module 260, though both use TRIGGER_CONDITION_TYPE.
REGISTRATION_TABLE(364) {
  const char* const typeDescriptor = "control=autodropdown|items=TRIGGER_CONDITION_TYPE|caption=Condition Type";
  return {{"TriggerConditionLogical", 364, "Node", "TriggerConditionBase", false, false}, Joined(ConditionBaseProperties(),
                       std::vector<ExpectedProperty>{{"m_iConditionType", "integer", "2", typeDescriptor, 3},
                                                     {"m_iCount", "integer", "1", "control=slider|min=1|max=20|caption=Count", 3},
                                                     {"_eConditionList", "list(Entity)", nullptr, nullptr, 0}}), Joined(ConditionBaseMembersOverriddenBy(364, {0, 2}),
                       OwnedBy({Handler("command_register_condition(entity)", {"eCondition:Entity"}),
                                State("StateFalse", {"tReactivated:truth", "tTrue:truth", "nLastCallTime:number"}),
                                Handler("command_condition_true", {"<return>:truth"}, 7),
                                Handler("command_child_condition_changed", {}, 7),
                                State("StateTrue", {"tReactivated:truth", "tTrue:truth", "nLastCallTime:number"}),
                                Handler("command_child_condition_changed", {}, 10),
                                Handler("command_condition_true", {"<return>:truth"}, 10),
                                Handler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}),
                                Fn("IsConditionTrue", {"i:integer", "iCount:integer", "t:truth", "<return>:truth"})},
                               364))};
}

// Has the layout of module 364, with states at 7 and 10, but here the two inner handlers come in
// the same order in both. The _tSimulateAction button sends debug_fire_action, the top-level
// handler at index 13.
REGISTRATION_TABLE(374) {
  return {{"TriggerConditionToggle", 374, "Node", "TriggerConditionBase", false, false}, Joined(ConditionBaseProperties(),
                       std::vector<ExpectedProperty>{
                           {"_tStartState", "truth", "false", "control=truth|caption=Start state", 0},
                           {"_tFireOn", "truth", "true", "control=truth|caption=Fire actions on", 0},
                           {"_eConditionList", "list(Entity)", nullptr, nullptr, 0},
                           {"_tSimulateAction", "truth", nullptr, "control=button|msg=debug_fire_action|caption=Simulate action", 0}}), Joined(ConditionBaseMembersOverriddenBy(374, {0, 2}),
                       OwnedBy({Handler("command_register_condition(entity)", {"eCondition:Entity"}),
                                State("StateFalse", {kActivator}),
                                Handler("command_fire_action(entity)", {kActivator}, 7),
                                Handler("command_condition_true", {"<return>:truth"}, 7),
                                State("StateTrue", {kActivator}),
                                Handler("command_fire_action(entity)", {kActivator}, 10),
                                Handler("command_condition_true", {"<return>:truth"}, 10),
                                Handler("debug_fire_action", {}),
                                Handler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"})},
                               374))};
}

// Has no states, so its command_condition_true replaces the base's at index 3 and the override
// list contains 3. The filter handler at index 6 is the one member it adds.
REGISTRATION_TABLE(366) {
  return {{"TriggerConditionGameMode", 366, "Node", "TriggerConditionBase", false, false}, Joined(ConditionBaseProperties(),
                       std::vector<ExpectedProperty>{
                           {"_iGameModeType", "integer", nullptr, "control=autoflags|items=GAME_MODE_DATA|caption=Game Modes", 0},
                           {"_tistrue", "truth", "false", nullptr, 0}}), Joined(ConditionBaseMembersOverriddenBy(366, {0, 2, 3}),
                       OwnedBy({Handler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"})}, 366))};
}

TEST_F(TriggersRegistrationTest, TheConditionFrameAndItsDerivedConditions) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(251));
  EXPECT_EQ(Lines(),
            CheckRegisteredModule(364));
  EXPECT_EQ(Lines(),
            CheckRegisteredModule(374));
  EXPECT_EQ(Lines(),
            CheckRegisteredModule(366));
  // The numbers are single bits, fitting the autoflags control that edits _iGameModeType: KORVANE
  // and BRANNOCK together give 1 + 2 = 3, which is why COOP is 4 and not 3.
  EXPECT_EQ(Lines(), CheckEnumValues({{"GAME_MODE_DATA", "GAME_MODE_DATA___KORVANE", 1},
                                      {"GAME_MODE_DATA", "GAME_MODE_DATA___BRANNOCK", 2},
                                      {"GAME_MODE_DATA", "GAME_MODE_DATA___COOP", 4}}));
}

// Overrides four of the six base members and still has another command_condition_true inside
// StateActive. StateInactive is at 11 with one handler, StateActive at 13 with two; the five
// top-level handlers from 6 to 10 come before them and fix those numbers.
REGISTRATION_TABLE(367) {
  const std::string character = "eCharacter:Entity";
  return {{"TriggerConditionCollision", 367, "Node", "TriggerConditionBase", false, false},
          Joined(ConditionBaseProperties(),
                 std::vector<ExpectedProperty>{
                     {"m_itrueon", "integer", nullptr, "control=autodropdown|items=TRIGGER_CONDITION|caption=Condition True on", 3},
                     {"m_eTriggerEntity", E, nullptr, "control=entityref|mode=rel|caption=Collision node", 3},
                     {"m_iactivator", "integer", nullptr, "control=autodropdown|items=TRIGGER_ACTIVATOR_TYPE|caption=Activator Type", 3},
                     {"m_eActivatorEntity", E, nullptr, "control=entityref|mode=rel|caption=Specific Activator", 3},
                     {"m_tIgnoreInCombat", "truth", "false", "control=truth|caption=Ignore in Combat", 3},
                     {"_eIntruderList", "list(Entity)", nullptr, nullptr, 3}}),
          Joined(ConditionBaseMembersOverriddenBy(367, {0, 1, 2, 3}),
                 OwnedBy({Handler("deinitialize", {}),
                          Handler("command_point_added(physicscontactinfo)", {"contactInfo:PhysicsContactInfo"}),
                          Handler("command_point_removed(physicscontactinfo)", {"contactInfo:PhysicsContactInfo"}),
                          Handler("command_remove_character(entity)", {character}),
                          Handler("command_game_event(integer,entity,integer,number,entity)",
                                  Joined(std::vector<std::string>(), kEventArguments)),
                          State("StateInactive", {"tReactivated:truth", "nLastCallTime:number"}),
                          Handler("command_intruder_added(entity)", {character}, 11),
                          State("StateActive", {"tReactivated:truth", "eCharacterRoot:Entity", "i:integer", "nLastCallTime:number"}),
                          Handler("command_intruder_removed(entity)", {character}, 13),
                          Handler("command_condition_true", {"<return>:truth"}, 13),
                          Handler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}),
                          Fn("RemoveIntruder", {"i:integer", "eCharacterRoot:Entity"})},
                         367))};
}

// Takes the same two contact messages as module 367, with the same parameter, but has no parent
// script. Its flags are mixed: 3 for m_eActivatorList and 1 for the other three properties.
REGISTRATION_TABLE(222) {
  const std::string contact = "contactInfo:PhysicsContactInfo";
  return {{"TriggerCharacter", 222, "Node", nullptr, false, false},
          {{"m_eActivatorList", "list(Entity)", nullptr, nullptr, 3},
           {"_iActivatorType", "integer", nullptr, "control=autodropdown|items=TRIGGER_ACTIVATOR|caption=User", 1},
           {"_eCollisionListeners", "list(Entity)", nullptr, nullptr, 1},
           {"_eActivatorActorList", "list(Entity)", nullptr, nullptr, 1}},
          OwnedBy({Root(), Handler("initialize_local", {}),
                   Handler("command_register_collision_listener(entity)", {"eListener:Entity"}),
                   Handler("command_unregister_collision_listener(entity)", {"eListener:Entity"}),
                   Handler("command_get_activator_type", {"<return>:integer"}),
                   Handler("command_point_added(physicscontactinfo)", {contact}),
                   Handler("command_point_removed(physicscontactinfo)", {contact}),
                   Fn("SendEnterCollision", {"eCharacterRoot:Entity", "i:integer"}),
                   Fn("SendLeaveCollision", {"eCharacterRoot:Entity", "i:integer"})},
                  222)};
}

TEST_F(TriggersRegistrationTest, TheCollisionConditionAndTheCharacterVolume) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(367));
  EXPECT_EQ(Lines(), CheckRegisteredModule(222));
}

// The reactivation properties repeat those of the condition base, yet there is no parent here, so
// 252 owns everything. The four states stand at 5 to 8 and enclose no handlers. StateFireActions
// is a state in this module but a plain function in module 260.
REGISTRATION_TABLE(252) {
  const char* const filter = "FilterExposedProperties(list(propertyinstance))";
  return {{"TriggerConditionTrue", 252, "Node", nullptr, false, false}, {{"m_tIsTrue", "truth", "false", nullptr, 3},
                                        {"m_tReactivatable", "truth", "false", kReactivatableDescriptor, 3},
                                        {"m_treactivationdelay", "number", "0.000000", kDelayDescriptor, 3},
                                        {"_tInitialized", "truth", "false", nullptr, 0},
                                        {"_ActionList", "list(Entity)", nullptr, nullptr, 0},
                                        {"_eTriggerActivator", E, nullptr, nullptr, 0}}, OwnedBy({Root(), Handler("initialize_local", {}), Handler("initialize_external", {}),
                                                Handler("command_reset_trigger", {}), Handler(filter, {"p:list(PropertyInstance)"}),
                                                State("StateMain", {}), State("StateConditionFalse", {}),
                                                State("StateConditionTrue", {"nTime:number"}), State("StateFireActions", {}), Fn("Init", {}),
                                                Fn("ResetChildren", {})},
                                               252)};
}

// StateConditionFalse is at index 5 and encloses the next four handlers; StateConditionTrue is at
// 10 and encloses three. command_condition_true appears twice, at top level with index 4 and in
// the true state with index 13, so name and block together tell the two apart.
REGISTRATION_TABLE(260) {
  const char* const filter = "FilterExposedProperties(list(propertyinstance))";
  return {{"TriggerConditionGameEvent", 260, "Node", nullptr, false, false}, {{"m_tIsTrue", "truth", "false", nullptr, 3},
                 {"m_tReactivatable", "truth", "false", kReactivatableDescriptor, 3},
                 {"m_treactivationdelay", "number", "0.000000", kDelayDescriptor, 3},
                 {"m_itrueon", "integer", nullptr, "control=autodropdown|items=GAME_EVENTS|caption=Condition True on", 3},
                 {"m_iConditionType", "integer", "0", "control=autodropdown|items=TRIGGER_CONDITION_TYPE|caption=Condition Type", 3},
                 {"m_iamount", "integer", "1", "control=slider|min=1|max=20|caption=Amount", 3},
                 {"m_iactivator", "integer", nullptr, "control=autodropdown|items=TRIGGER_ACTIVATOR_TYPE|caption=Activator Type", 3},
                 {"m_eActivatorEntity", E, nullptr, "control=entityref|mode=rel|caption=Specific Activator", 3},
                 {"_ActionList", "list(Entity)", nullptr, nullptr, 0},
                 {"_eTriggerActivator", E, nullptr, nullptr, 0}}, OwnedBy({Root(), Handler("initialize_local", {}), Handler("initialize_external", {}), Handler("deinitialize", {}),
                         Handler("command_condition_true", {"<return>:truth"}), State("StateConditionFalse", {}),
                         Handler("command_game_event(integer,entity,integer,number,entity)",
                                 Joined(std::vector<std::string>(), kEventArguments), 5),
                         Handler("command_trig_condition(entity)", {kActivator}, 5), Handler("command_reset_trigger", {}, 5),
                         Handler("command_set_condition_true", {}, 5), State("StateConditionTrue", {"nTime:number"}),
                         Handler("command_trig_condition(entity)", {kActivator}, 10), Handler("command_reset_trigger", {}, 10),
                         Handler("command_condition_true", {"<return>:truth"}, 10), Handler(filter, {"p:list(PropertyInstance)"}),
                         Fn("StateFireActions", {}), Fn("ResetChildren", {})},
                        260)};
}

TEST_F(TriggersRegistrationTest, TheTrueAndGameEventConditions) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(252));
  EXPECT_EQ(Lines(),
            CheckRegisteredModule(260));
}

// Parameters and locals share one list, so CheckForPassedStartValue shows its four entries alike.
// The list of thresholds has flags 0, while the counter and its start value have 3.
REGISTRATION_TABLE(254) {
  return {{"TriggerCounterScript", 254, "Node", nullptr, false, false}, {{"m_iCounter", "integer", "0", nullptr, 3},
                                        {"m_iStartValue", "integer", "0", "control=slider|min=0|max=20|caption=StartValue", 3},
                                        {"_lThresholdsList", "list(Entity)", nullptr, nullptr, 0}}, OwnedBy({Root(), Handler("command_register_threshold_node(entity)", {"eThreshold:Entity"}),
                                                Handler("initialize_external", {}), Handler("command_reset", {}),
                                                Handler("command_increment", {}), Handler("command_decrement", {}),
                                                Fn("ResetCounter", {"i:integer"}),
                                                Fn("CheckForPassedStartValue", {"tDecrement:truth", "i:integer", "t:Entity", "v:integer"})},
                                               254)};
}

// The slider for m_iTrigValue has the range 0 to 20, the same as m_iStartValue in module 254, and
// both default to 0.
REGISTRATION_TABLE(230) {
  return {{"TriggerThreshold", 230, "Node", nullptr, false, false}, {{"m_iTrigValue", "integer", "0", "control=slider|min=0|max=20|caption=TrigValue", 3},
                                        {"_tPassedBelow", "truth", "false", nullptr, 3},
                                        {"_tPassedAbove", "truth", "false", nullptr, 3}}, OwnedBy({Root(), Handler("initialize_local", {})}, 230)};
}

// A script without properties still passes an empty list, so the check also states that none are
// expected.
REGISTRATION_TABLE(228) {
  return {{"TriggerSendEnableDisable", 228, "Node", nullptr, false, false}, {}, OwnedBy({Root(), Handler("command_got_enabled", {}), Handler("command_got_disabled", {}),
                                                Fn("SendCommandEnabled", {"e:Entity"}), Fn("SendCommandDisabled", {"e:Entity"})},
                                               228)};
}

TEST_F(TriggersRegistrationTest, CountersThresholdsAndSenders) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(254));
  EXPECT_EQ(Lines(), CheckRegisteredModule(230));
  EXPECT_EQ(Lines(), CheckRegisteredModule(228));
}

// GameEventLib's function is ProjectLib's EnginePropertyExposed.
TEST_F(TriggersRegistrationTest, GameEventLibExposesTheEditorsEngineProperties) {
  // Five names that must be reported as exposed and three that must not, so that a function giving
  // one fixed answer fails on either side.
  const struct {
    const char* name;
    bool exposed;
  } cases[] = {{"name", true}, {"id", true}, {"typename", true}, {"script", true}, {"enabled", true},
               {"worldPos", false}, {"visible", false}, {"", false}};
  for (const auto& c : cases) {
    // Fresh cells for each case, so that the answer to the previous name cannot be read as the
    // result of this one.
    ValueCell cells[2] = {};
    ScriptFunctionLocal<ScriptText> name;
    name = ScriptText(c.name);
    // Module 5, member 1 is EnginePropertyExposed in the table for module 5. The returned bool
    // tells whether the call went through; the script's own answer lies in cells. ASSERT ends the
    // test on a failed call, before the cells are read.
    ASSERT_TRUE(CallLibraryMemberOn<bool>(nullptr, cells, 5, 1, name.Get()));
    EXPECT_EQ(c.exposed, GetCellTruth(cells)) << c.name;
  }
}

// The control enters itself in GameEventLib when it starts; a sender finds
// it there, and the event's five arguments reach the listener unchanged.
TEST_F(TriggersRegistrationTest, TheControlIsFoundThroughTheLibraryAndPassesTheArgumentsOn) {
  // The library's property must already hold the control before anything is sent, which shows that
  // the control entered itself and was not put there by this test.
  EXPECT_EQ(m_events, Kit().Property<EntityRef>(m_kit->Library(5), "g_eGameEventCtrl").Get());
  Entity* a = Listener("A");
  Entity* x = Group("X");
  Lines lines;
  // Installed before the registration, so a message that the registration itself caused at the
  // listener would be recorded as well and break the one-line expectation below. The lambda keeps
  // a reference to lines, which must therefore outlive the sends.
  Kit().TapDeliveries({"TestListener"}, [&lines](const std::string& line) { lines.push_back(line); });
  Kit().SendValues(m_events, "command_register_gameevent_listener(integer,entity)", 610, EntityRef(a));
  // The values are chosen to be told apart: sender X and data entity A differ, and so do the
  // integer -1 and the number 2.5. Had two arguments been swapped on the way, the recorded line
  // would change.
  Kit().SendValues(m_events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", 610, EntityRef(x), -1, 2.5f,
                   EntityRef(a));
  // Exactly one delivery is expected, with the id 610 first and the entities shown by name, so a
  // second delivery of the same broadcast would fail here too.
  EXPECT_EQ((Lines{"A: command_game_event(610,X,-1,2.5,A)"}), lines);
  // The control takes its own event messages without a word.
  EXPECT_TRUE(Kit().SendValues(m_events, "command_game_event(integer,entity,integer,number,entity)", 1, EntityRef(x), 0, 0.0f,
                               EntityRef()));
}

}  // namespace
}  // namespace triggertest
