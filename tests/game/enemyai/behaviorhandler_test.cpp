// Behavior (136) and BehaviorHandler (127): their registration; the focus
// protocol the handler plays with two root behaviours of a test type derived
// from Behavior through its standard bodies; clearing; the forwarders; the
// facing test; the run speed; the definition switch. The character is a
// written CharacterRoot on a pivot node with a real AI brain node; the AI
// definition is a double beside this test (AiDef is written by another part
// of the same issue).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace behaviorhandlertest {

const char* const kSameIssue = "issue Enemy AI 1";
const int kTestBehaviorIndex = 340;  // BehaviorIdle's place serves the test type (overridden here)
// One frame at 30 per second. The tests take a step of this length after each focus change before
// they ask whether a behaviour runs.
const float kFrame = 1.0f / 30.0f;

// --- A behaviour derived from Behavior through the standard bodies: its
// active state is member 24; it answers the attack test from a property.
struct TestBehavior : ScriptModule<TestBehavior, Behavior> {};
// Inverted on the way out: with testDodges true the behaviour answers that an attack is not
// successful. The default false lets attacks land.
const TestBehavior::Property<bool> kDodges{"testDodges:truth", "false", nullptr, 3};
// Counts entries into the active state, not frames. Losing the focus and getting it again adds
// one, which is how the focus test tells a restarted state from one that simply went on.
const TestBehavior::Property<int32_t> kActiveRuns{"testActiveRuns:integer", "0", nullptr, 3};
// Holds the answer of the last lock probe, so that the test can read it from outside as a
// property.
const TestBehavior::Property<bool> kLocked{"testLocked:truth", "false", nullptr, 3};
// Probes: the behaviour calls Behavior's private functions on itself.
constexpr ScriptMessage<void()> kProbePrepAttack{"test_prep_attack"};
// Behavior's prep, lock and stop functions have no message id (their signatures are nullptr in the
// member table below), so a test cannot send to them directly. Each probe is an ordinary message
// whose handler makes the call from inside the behaviour.
constexpr ScriptMessage<void()> kProbePrepCombo{"test_prep_combo"};
// Registered with argument names but sent by the fixture as test_lock(entity,truth); both
// spellings have to lead to the same handler.
constexpr ScriptMessage<void(EntityRef, bool)> kProbeLock{"test_lock(eTarget:entity,tForce:truth)"};
constexpr ScriptMessage<void()> kProbeStopMovement{"test_stop_movement"};
// The handlers here sit at root level, so they answer whether or not the behaviour has the focus.
// The functions fixture relies on this: it sends its probes without ever choosing a root
// behaviour.
struct TestRoot : behavior::StandardRoot<TestRoot, TestBehavior> {
  void OnIsAttackSuccessful(ScriptReply<bool> out, EntityRef) { out = !Property(kDodges).Get(); }
  // The behaviour hands itself over as the argument. The attack test later expects exactly this
  // entity in the orchestrator's orchestratorAttackBehavior.
  void OnPrepAttack() { HANDLER_CALL(behavior::kPrepAttack, EntityRef(Self())); }
  void OnPrepCombo() { HANDLER_CALL(behavior::kPrepCombo, EntityRef(Self())); }
  void OnLock(EntityRef target, bool force) {
    // The starting value is the opposite of force, so a missing answer cannot pass for a real one
    // in the telling cases. A plain lock on a null target starts at true and must end at false; a
    // forced lock on a usable target starts at false and must end at true.
    Property(kLocked) = !force;  // overwritten by the answer
    if (force) {
      // The first argument receives the function's reply; forced and plain locks differ only in
      // the function called.
      HANDLER_CALL_FOR(Property(kLocked), behavior::kForceLockTarget, target);
    } else {
      HANDLER_CALL_FOR(Property(kLocked), behavior::kLockTarget, target);
    }
  }
  void OnStopMovement() { HANDLER_CALL(behavior::kStopMovementAndResetAiBrain); }
};
// Being in this state is what running means here: the state's own handlers answer
// command_is_behavior_running and take command_lost_focus. Outside it the root-level answer
// applies, which is false.
struct StateActive : behavior::ActiveState<StateActive, TestBehavior> {
  int Body() {
    SCRIPT_BEGIN;
    // Stands before the endless wait, so it runs once for each entry. After it the body only
    // waits, and the state lasts until the lost focus leaves it.
    Property(kActiveRuns) = Property(kActiveRuns).Get() + 1;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};
// The order of this list is part of the test. The Override entries take the place of inherited
// members and add none, so the first new entry, StateActive, lands at index 24, right behind
// FilterExposedProperties at 23. A new member put before the StateBlock would move the state and
// break the check on kFirstOwnMember. The two handlers after the StateBlock belong to that state,
// the probes at the end to the root.
Script* RegisterTestBehavior(int index) {
  return RegisterScriptModule<TestBehavior>(
      ScriptModuleHeader("TestBehavior", index).Base("Node").Parent("Behavior"),
      {
          Override(RootBlock<TestRoot>()),
          Override(On<&TestRoot::OnGotFocus>(behavior::kGotFocus)),
          Override(On<&TestRoot::OnIsAttackSuccessful>(behavior::kIsAttackSuccessful)),
          StateBlock<StateActive>("StateActive"),
          On<&StateActive::OnLostFocus>(behavior::kLostFocus),
          On<&StateActive::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),
          On<&TestRoot::OnPrepAttack>(kProbePrepAttack),
          On<&TestRoot::OnPrepCombo>(kProbePrepCombo),
          On<&TestRoot::OnLock>(kProbeLock),
          On<&TestRoot::OnStopMovement>(kProbeStopMovement),
      });
}

// --- The AI definition double: speeds from its properties, a leader and a
// base definition.
struct DefDouble : ScriptModule<DefDouble> {};
// The double has no message that answers the range, so the handler can get the two bounds only
// from the properties, under these names. The defaults give the range from 0.2 up to 0.8 that the
// run speed test checks.
const DefDouble::Property<float> kMinRun{"m_nminrunspeed:number", "0.2", nullptr, 3};
const DefDouble::Property<float> kMaxRun{"m_nmaxrunspeed:number", "0.8", nullptr, 3};
// A property and not a constant, because the run speed test changes it from 0.9 to 0.7 between two
// requests to show that the value is asked for again.
const DefDouble::Property<float> kFull{"defDoubleFull:number", "0.9", nullptr, 3};
// Null until a test sets it, as is the base definition below. This gives the case where a switch
// is answered with nothing and the handler must keep the definition it has.
const DefDouble::Property<EntityRef> kLeader{"defDoubleLeader:entity", nullptr, nullptr, 3};
const DefDouble::Property<EntityRef> kBase{"defDoubleBase:entity", nullptr, nullptr, 3};
constexpr ScriptMessage<EntityRef()> kGetLeaderDef{"command_get_leader_def:entity"};
constexpr ScriptMessage<EntityRef()> kGetBaseDef{"command_get_base_def:entity"};
// Idle, walk and full speed answer 0.1, 0.4 and 0.9, three different values, so a handler that
// forwarded a request to the wrong message would be noticed.
struct DefRoot : DefDouble::Block<DefRoot> {
  void OnFull(ScriptReply<float> out) { out = Property(kFull).Get(); }
  void OnIdle(ScriptReply<float> out) { out = 0.1f; }
  void OnWalk(ScriptReply<float> out) { out = 0.4f; }
  void OnLeader(ScriptReply<EntityRef> out) { out = Property(kLeader).Get(); }
  void OnBase(ScriptReply<EntityRef> out) { out = Property(kBase).Get(); }
};
// Registers under the name AiDef, so making an "AiDef" in the fixture yields this double once the
// kit has it at that module's index.
Script* RegisterDefDouble(int index) {
  using D = DefRoot;
  return RegisterScriptModule<DefDouble>(
      ScriptModuleHeader("AiDef", index).Base("Node"),
      {RootBlock<D>(), On<&D::OnFull>(behaviorhandler::kGetFullSpeed), On<&D::OnIdle>(behaviorhandler::kGetIdleSpeed),
       On<&D::OnWalk>(behaviorhandler::kGetWalkSpeed), On<&D::OnLeader>(kGetLeaderDef), On<&D::OnBase>(kGetBaseDef)});
}

// --- The combat orchestrator as the behaviours use it: it keeps what it was
// told and answers a lock from a property.
struct OrchestratorDouble : ScriptModule<OrchestratorDouble> {};
// Attacker and behaviour keep the last registration only; the counter beside them tells how many
// there were.
const OrchestratorDouble::Property<EntityRef> kAttacker{"orchestratorAttacker:entity", nullptr, nullptr, 3};
const OrchestratorDouble::Property<EntityRef> kAttackBehavior{"orchestratorAttackBehavior:entity", nullptr, nullptr, 3};
const OrchestratorDouble::Property<int32_t> kAttacks{"orchestratorAttacks:integer", "0", nullptr, 3};
const OrchestratorDouble::Property<EntityRef> kComboRoot{"orchestratorComboRoot:entity", nullptr, nullptr, 3};
const OrchestratorDouble::Property<int32_t> kCombos{"orchestratorCombos:integer", "0", nullptr, 3};
const OrchestratorDouble::Property<int32_t> kLocks{"orchestratorLocks:integer", "0", nullptr, 3};
const OrchestratorDouble::Property<int32_t> kForceLocks{"orchestratorForceLocks:integer", "0", nullptr, 3};
// Plain and forced locks share this pair, and a later request overwrites it. Which of the two
// messages arrived can be told only from the two counters.
const OrchestratorDouble::Property<EntityRef> kLockPair0{"orchestratorLockBy:entity", nullptr, nullptr, 3};
const OrchestratorDouble::Property<EntityRef> kLockPair1{"orchestratorLockOn:entity", nullptr, nullptr, 3};
// True by default, so a false answer from a lock means either that the behaviour refused the
// target itself or that a test switched this off.
const OrchestratorDouble::Property<bool> kGrants{"orchestratorGrants:truth", "true", nullptr, 3};
// The behaviours reach the double through the ids of these signatures, so the text has to agree
// with what they send; a changed type in it would make a different message.
constexpr ScriptMessage<void(EntityRef, EntityRef)> kRegisterAttack{
    "command_register_attack(eAttackerCharacterRoot:entity,eAttackBehavior:entity)"};
constexpr ScriptMessage<void(EntityRef)> kRegisterCombo{"command_register_combo(eCharacterRoot:entity)"};
constexpr ScriptMessage<bool(EntityRef, EntityRef)> kOrchestratorLock{
    "command_lock_target(eCharacterRoot:entity,eTargetCharacterRoot:entity):truth"};
constexpr ScriptMessage<bool(EntityRef, EntityRef)> kOrchestratorForceLock{
    "command_force_lock_target(eCharacterRoot:entity,eTargetCharacterRoot:entity):truth"};
struct OrchestratorRoot : OrchestratorDouble::Block<OrchestratorRoot> {
  void OnRegisterAttack(EntityRef attacker, EntityRef behavior) {
    Property(kAttacker) = attacker;
    Property(kAttackBehavior) = behavior;
    Property(kAttacks) += 1;
  }
  void OnRegisterCombo(EntityRef root) {
    Property(kComboRoot) = root;
    Property(kCombos) += 1;
  }
  void OnLock(ScriptReply<bool> out, EntityRef by, EntityRef on) { Answer(out, by, on, kLocks); }
  void OnForceLock(ScriptReply<bool> out, EntityRef by, EntityRef on) { Answer(out, by, on, kForceLocks); }
  // Common to both lock messages. The count passed in picks the counter, kLocks or kForceLocks,
  // and the reply is taken from kGrants at the time of the request, so a test can change the
  // verdict between two locks.
  void Answer(ScriptReply<bool>& out, EntityRef by, EntityRef on, const OrchestratorDouble::Property<int32_t>& count) {
    Property(kLockPair0) = by;
    Property(kLockPair1) = on;
    Property(count) += 1;
    out = Property(kGrants).Get();
  }
};
Script* RegisterOrchestratorDouble(int index) {
  using O = OrchestratorRoot;
  return RegisterScriptModule<OrchestratorDouble>(
      ScriptModuleHeader("CombatOrchestrator", index).Base("Node"),
      {RootBlock<O>(), On<&O::OnRegisterAttack>(kRegisterAttack), On<&O::OnRegisterCombo>(kRegisterCombo),
       On<&O::OnLock>(kOrchestratorLock), On<&O::OnForceLock>(kOrchestratorForceLock)});
}
// The perception: its target from a property; how often it was asked.
struct PerceptionDouble : ScriptModule<PerceptionDouble> {};
// Null by default, which stands for a perception that has found nobody. The attack test starts
// with that case and sets a target afterwards.
const PerceptionDouble::Property<EntityRef> kTarget{"perceptionTarget:entity", nullptr, nullptr, 3};
const PerceptionDouble::Property<int32_t> kTargetAsked{"perceptionTargetAsked:integer", "0", nullptr, 3};
constexpr ScriptMessage<void(EntityRef)> kPerceptionInit{"init(eCharacterRoot:entity)"};
constexpr ScriptMessage<EntityRef()> kPerceptionGetTarget{"command_get_target:entity"};
struct PerceptionRoot : PerceptionDouble::Block<PerceptionRoot> {
  // The handler sends this to its perception during its own command_init, so the double has to
  // take the message although it has nothing to keep from it.
  void OnInit(EntityRef) {}
  void OnGetTarget(ScriptReply<EntityRef> out) {
    Property(kTargetAsked) += 1;
    out = Property(kTarget).Get();
  }
};
Script* RegisterPerceptionDouble(int index) {
  using P = PerceptionRoot;
  return RegisterScriptModule<PerceptionDouble>(
      ScriptModuleHeader("Perception", index).Base("Node"),
      {RootBlock<P>(), On<&P::OnInit>(kPerceptionInit), On<&P::OnGetTarget>(kPerceptionGetTarget)});
}

using Lines = std::vector<std::string>;

// Base fixture with one enemy, its handler, perception and definition, and two behaviours at
// indices 0 and 1. No behaviour is active after SetUp; a test gives the focus itself through
// SetRoot.
class BehaviorHandlerTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    // Node types and module replacements have to be in place before the kit starts, as everything
    // made afterwards uses what is registered then.
    m_kit->UseAINodeTypes();
    m_kit->OverrideModule(kTestBehaviorIndex, &RegisterTestBehavior);
    m_kit->OverrideWithStrictDouble(129, &RegisterDefDouble, kSameIssue);
    // The hook runs after the base replacements and before Start, the last moment at which a
    // derived fixture can still register doubles of its own.
    BeforeStart();
    ASSERT_TRUE(m_kit->Start());
    m_character = MakeCharacter("enemy");
    m_handler = Ref(m_character, "m_eBehaviorHandler");
    // Made as a child of the handler's node and before the handler's command_init. The fixture
    // never sets the handler's m_ePerception; the handler has to find the perception by itself,
    // and the parent link is what ties the two together.
    m_perception = m_kit->Make("Perception", "Perception", "Node", CastToNodeClass(m_handler));
    m_def = m_kit->Make("AiDef", "definition");
    ASSERT_TRUE(m_handler && m_perception && m_def);
    // Comes after the perception exists and before the behaviours are added, since this is the
    // call in which the handler looks for the perception and initialises it.
    Kit().SendValues(m_handler, "command_init(entity)", EntityRef(m_character));
    // The fixture sets the definition by hand, because command_init is given only the character.
    // The speed requests and both definition switches start from this reference.
    Set(m_handler, "m_eAIDef", m_def);
    // The order of these two calls fixes the indices: primary is 0 and secondary is 1 in every
    // SetRoot call of the tests.
    m_primary = AddBehavior("primary");
    m_secondary = AddBehavior("secondary");
  }
  // Ends the kit ahead of the fixture's other members. Left to the destructor it would go last,
  // after m_names, because members are destroyed in reverse order of declaration.
  void TearDown() override { m_kit.reset(); }
  // A fixture's own doubles, registered before the kit starts.
  virtual void BeforeStart() {}

  ScriptKit& Kit() { return m_kit->Kit(); }
  // The type is deduced from the argument, so callers write 50.0f for a number property and 1 for
  // an integer one. Entity pointers do not come here: for them the plain overload below is the
  // better match, and it wraps the pointer in an EntityRef.
  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    Kit().SetPropertyValue(e, name, value);
  }
  void Set(Entity* e, const char* name, Entity* value) { Kit().SetPropertyValue(e, name, EntityRef(value)); }
  // Gives nullptr for an empty reference, which the tests compare against directly.
  Entity* Ref(Entity* e, const char* name) { return Kit().Property<EntityRef>(e, name).Get(); }
  // A character on a pivot node with a handler and an AI brain of faction 1.
  Entity* MakeCharacter(const char* name) {
    // Makes and links the three entities but sends no command_init to the handler. SetUp does that
    // for the enemy, and the run speed test for its second character.
    Entity* character = m_kit->Make("CharacterRoot", name, "PivotNode");
    Entity* handler = m_kit->Make("BehaviorHandler", (std::string(name) + " handler").c_str());
    Entity* brain = m_kit->Make("CharacterAIBrain", (std::string(name) + " brain").c_str(), "AIBrainNode");
    // EXPECT and not ASSERT, because a googletest ASSERT returns without a value and so cannot
    // stand in a function that returns one. The same holds for AddBehavior.
    EXPECT_TRUE(character && handler && brain);
    // Both links have to be set before a behaviour is initialised with this character: its
    // command_init is handed only the character and must arrive at the handler and the brain from
    // there.
    Set(character, "m_eBehaviorHandler", handler);
    Set(character, "m_eAIBrain", brain);
    // The faction decides how the run speed is chosen. With 1 the character counts as an enemy and
    // draws a speed; the run speed test sets 0 to get the other case.
    Set(brain, "agentFaction", 1);
    return character;
  }
  // Without further arguments the behaviour joins the fixture's own handler and character. Its
  // index is the number of behaviours the handler held before, so the first one added after a
  // clear is 0 again.
  Entity* AddBehavior(const char* name, Entity* handler = nullptr, Entity* character = nullptr) {
    handler = handler ? handler : m_handler;
    Entity* behavior = m_kit->Make("TestBehavior", name, "Node", CastToNodeClass(handler));
    EXPECT_TRUE(behavior);
    // Recorded before the first message goes out, so that SentToBehaviors can name the receiver of
    // anything logged from here on.
    m_names[behavior] = name;
    // Initialised before it is added, so the handler never holds a behaviour whose references are
    // still empty.
    Kit().SendValues(behavior, "command_init(entity)", EntityRef(character ? character : m_character));
    Kit().SendValues(handler, "command_add_root_behavior(entity)", EntityRef(behavior));
    return behavior;
  }
  // An index outside the list, such as -1, takes the focus away without giving it to another. The
  // step afterwards lets the state change take effect before the caller looks at it.
  void SetRoot(int32_t index) {
    Kit().SendValues(m_handler, "command_set_root_behavior(integer)", index);
    m_kit->Step(kFrame);
  }
  // For messages without arguments. The reply is read from the start of the cell array, which is
  // where the receiver writes it.
  template <typename T>
  T Ask(Entity* e, const char* signature) {
    ValueCell cells[kMaxValueCells + 1] = {};
    Kit().Send(e, signature, cells);
    return CellTraits<T>::Read(cells);
  }
  // The reply's cells come first and the argument follows them, so the argument is written at an
  // offset of CellTraits<T>::kCells. The array has room for one reply and one argument of the
  // largest size, plus one cell.
  template <typename T, typename A>
  T Ask(Entity* e, const char* signature, const A& arg) {
    ValueCell cells[2 * kMaxValueCells + 1] = {};
    CellTraits<A>::Write(cells + CellTraits<T>::kCells, arg);
    Kit().Send(e, signature, cells);
    return CellTraits<T>::Read(cells);
  }
  // Answered by the active state when the behaviour is in it and by the root otherwise, so this
  // shows the state itself and not the handler's idea of who is active.
  bool Running(Entity* behavior) { return Ask<bool>(behavior, "command_is_behavior_running:truth"); }
  // What the handler sent to the behaviours since mark, as "<receiver>: <message>".
  Lines SentToBehaviors(size_t mark) {
    // Only these three messages are reported; others sent by the handler in the same span are left
    // out. None of them has arguments, so the bare name is the whole signature.
    static const std::vector<std::pair<uint32_t, const char*>> kNames = {
        {ScriptSignatureId("command_got_focus"), "command_got_focus"},
        {ScriptSignatureId("command_lost_focus"), "command_lost_focus"},
        {ScriptSignatureId("command_clear"), "command_clear"}};
    Lines lines;
    // Mark is the size of the log before the action under test, which makes it the index of the
    // first new entry.
    const auto& log = Kit().GetLog();
    for (size_t i = mark; i < log.size(); ++i) {
      // Messages sent by the test itself, such as the command_init from AddBehavior, have another
      // sender and are dropped here.
      if (log[i].sender != m_handler) continue;
      for (const auto& name : kNames)
        if (name.first == log[i].messageId) lines.push_back(m_names[log[i].receiver] + ": " + name.second);
    }
    return lines;
  }

  // Must outlive every use of the entity pointers below, which are made through it.
  std::unique_ptr<GameModuleKit> m_kit;
  std::map<const Entity*, std::string> m_names;  // the behaviours, which clearing deletes
  Entity* m_character = nullptr;
  // Not made separately: this is the handler that MakeCharacter linked to the enemy.
  Entity* m_handler = nullptr;
  Entity* m_perception = nullptr;
  Entity* m_def = nullptr;
  Entity* m_primary = nullptr;
  Entity* m_secondary = nullptr;
};

// The member tables: names in order and message ids of the signatures.
void ExpectMembers(const Script* script, const std::vector<std::pair<const char*, const char*>>& members) {
  // ASSERT is possible here because the function returns nothing, but it ends only this helper;
  // the calling test goes on with its next check.
  ASSERT_NE(nullptr, script);
  // Allows more members than the list names, which keeps the loop within range. Callers that want
  // an exact number compare GetMemberCount themselves.
  ASSERT_LE(members.size(), static_cast<size_t>(script->GetMemberCount()));
  for (size_t i = 0; i < members.size(); ++i) {
    const ScriptMember* member = script->GetMember(static_cast<int>(i));
    EXPECT_STREQ(members[i].first, member->GetName().CStr()) << "member " << i;
    // A null signature in the list means that the member must have no message id at all, as with
    // the root block and Behavior's private functions. That is a check too, not a gap in the list.
    const uint32_t id = members[i].second ? ScriptSignatureId(members[i].second) : kNoMessage;
    EXPECT_EQ(id, member->GetMessageId()) << "member " << i << " " << members[i].first;
  }
}

// The expected registration that CheckRegisteredModule(136) compares with the real one. The
// members come from BehaviorInheritedMembers and are not written out, while the test below lists
// their names and signatures.
REGISTRATION_TABLE(136) {
  const char* e = "Entity";
  return {{"Behavior", 136, "Node", nullptr, false, false}, {{"m_eCharacterRoot", e, nullptr, nullptr, 3},
                                        {"m_ePerception", e, nullptr, nullptr, 3},
                                        {"m_eBehaviorHandler", e, nullptr, nullptr, 3},
                                        {"m_eAIBrain", e, nullptr, nullptr, 3}}, BehaviorInheritedMembers()};
}

// The expected registration for CheckRegisteredModule(127). The rows stand in member order and the
// number at the end of each is the index GetMember takes, so a handler inserted in the middle
// shifts every row after it. A reply is listed as a last parameter named <return>. The -1 default
// of _nRunSpeed marks a speed that has not been drawn yet.
REGISTRATION_TABLE(127) {
  const char* e = "Entity";
  return {{"BehaviorHandler", 127, "Node", nullptr, false, false}, {{"m_eCharacterRoot", e, nullptr, nullptr, 3},
                               {"m_ePerception", e, nullptr, nullptr, 3},
                               {"m_eAIDef", e, nullptr, nullptr, 3},
                               {"_eActiveRootBehavior", e, nullptr, nullptr, 0},
                               {"_RootBehaviorList", "list(Entity)", nullptr, nullptr, 0},
                               {"_tShow", "truth", nullptr,
                                "control=button|msg=button_command_show_this_behaviorhandler|name=Set as "
                                "visualization|caption=Show",
                                0, 0xd6f5fba3u},
                               {"_nRunSpeed", "number", "-1.000000", nullptr, 3}}, {
              {"_root", EXPECT_ROOT, 3, {"ebehavior:Entity", "_forinlistvarindex0_:integer", "e:Entity", "e:Entity", "n:number", "nlowrunspeed:number"}, -1, 0, 127},  // 0
              {"command_init(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity"}, 0, 0x5cb2e0ffu, 127},  // 1
              {"command_add_root_behavior(entity)", EXPECT_HANDLER, 3, {"eBehavior:Entity"}, 0, 0x4a83c0deu, 127},  // 2
              {"command_set_root_behavior(integer)", EXPECT_HANDLER, 3, {"iIndex:integer"}, 0, 0xc7ee79ecu, 127},  // 3
              {"command_activate_current_root_behavior", EXPECT_HANDLER, 3, {}, 0, 0x4be4637cu, 127},  // 4
              {"command_deactivate_current_root_behavior", EXPECT_HANDLER, 3, {}, 0, 0xefb455a7u, 127},  // 5
              {"command_delay", EXPECT_HANDLER, 3, {}, 0, 0x2c8805bfu, 127},  // 6
              {"command_clear", EXPECT_HANDLER, 3, {}, 0, 0x79b12316u, 127},  // 7
              {"command_get_behavior:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0xb1b3542du, 127},  // 8
              {"command_character_placeholding_out(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity"}, 0, 0x45118632u, 127},  // 9
              {"command_switch_to_leader_def", EXPECT_HANDLER, 3, {}, 0, 0xd85d1a29u, 127},  // 10
              {"command_switch_to_base_def", EXPECT_HANDLER, 3, {}, 0, 0x54afc5f0u, 127},  // 11
              {"command_is_facing_speak_target(entity):truth", EXPECT_HANDLER, 3, {"eTarget:Entity", "<return>:truth"}, 0, 0xfc78e88du, 127},  // 12
              {"command_when_attacked(entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 0, 0xf17c19edu, 127},  // 13
              {"command_react_to_attack(entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 0, 0xb646e249u, 127},  // 14
              {"command_hit_by(characterdamagestruct)", EXPECT_HANDLER, 3, {"damStruct:CharacterDamageStruct"}, 0, 0xe0afb30eu, 127},  // 15
              {"command_force_update", EXPECT_HANDLER, 3, {}, 0, 0x048a1885u, 127},  // 16
              {"command_set_follow_pivot(entity,number,truth)", EXPECT_HANDLER, 3, {"ePosition:Entity", "nDistance:number", "tAlignToZAxis:truth"}, 0, 0xccff32b7u, 127},  // 17
              {"command_use(entity)", EXPECT_HANDLER, 3, {"eUseTrigger:Entity"}, 0, 0x701ff5cbu, 127},  // 18
              {"command_stop_forced_state", EXPECT_HANDLER, 3, {}, 0, 0xb420c019u, 127},  // 19
              {"command_force_step_back", EXPECT_HANDLER, 3, {}, 0, 0xba809460u, 127},  // 20
              {"command_is_attack_successful(entity):truth", EXPECT_HANDLER, 3, {"eAttacker:Entity", "<return>:truth"}, 0, 0xb9ec6e92u, 127},  // 21
              {"command_attacker_failed_combo(entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 0, 0x31eca8e8u, 127},  // 22
              {"command_attacker_finished_combo(entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 0, 0x5a1bbc74u, 127},  // 23
              {"command_fill_debug_view(entity,integer)", EXPECT_HANDLER, 3, {"eTextBox:Entity", "iIndentation:integer"}, 0, 0xc5b7befbu, 127},  // 24
              {"command_leaving_combat_zone", EXPECT_HANDLER, 3, {}, 0, 0x7f9a9940u, 127},  // 25
              {"command_entering_combat_zone", EXPECT_HANDLER, 3, {}, 0, 0xd2de900fu, 127},  // 26
              {"command_dont_move_while_animation_runs(number)", EXPECT_HANDLER, 3, {"nDurationSec:number"}, 0, 0x469f109du, 127},  // 27
              {"command_get_run_speed:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x6d15afe2u, 127},  // 28
              {"command_get_idle_speed:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0xaffa8b3bu, 127},  // 29
              {"command_get_full_speed:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0xb9166bfeu, 127},  // 30
              {"command_get_walk_speed:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x2679cee4u, 127},  // 31
              {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u, 127},  // 32
              {"command_new_enemy_group_spotted(entity)", EXPECT_HANDLER, 3, {"eTargetSpotted:Entity"}, 0, 0xebaeee8bu, 127},  // 33
              {"button_command_set_debug_target", EXPECT_HANDLER, 3, {}, 0, 0x2d700324u, 127},  // 34
          }};
}

// Checks the registration from two sides: the tables above by index, then names and full
// signatures through ExpectMembers. The second pass recomputes each message id from the signature
// with its argument names, so a wrong name order or type shows up there.
TEST_F(BehaviorHandlerTest, BothRegisterWithTheirPropertiesAndMembersAndADerivedTypeStartsAt24) {
  // The check returns its complaints as lines of text. Comparing with an empty list makes
  // googletest print them when there are any.
  EXPECT_EQ(Lines(), CheckRegisteredModule(136));
  EXPECT_EQ(Lines(),
            CheckRegisteredModule(127));
  ExpectMembers(GetScriptByModuleIndex(136),
                {{"_root", nullptr},
                 {"command_init", "command_init(eCharacterRoot:entity)"},
                 {"command_clear", "command_clear"},
                 {"command_got_focus", "command_got_focus"},
                 {"command_lost_focus", "command_lost_focus"},
                 {"command_react_to_attack", "command_react_to_attack(eAttacker:entity)"},
                 {"command_when_attacked", "command_when_attacked(eAttacker:entity)"},
                 {"command_is_behavior_running", "command_is_behavior_running:truth"},
                 {"command_attack_animation_started", "command_attack_animation_started"},
                 {"command_force_update", "command_force_update"},
                 {"command_force_step_back", "command_force_step_back"},
                 {"command_set_follow_pivot", "command_set_follow_pivot(ePosition:entity,nDistance:number,tAlignToZAxis:truth)"},
                 {"command_use", "command_use(eUseTrigger:entity)"},
                 {"command_stop_forced_state", "command_stop_forced_state"},
                 {"command_is_attack_successful", "command_is_attack_successful(eAttacker:entity):truth"},
                 {"command_fill_debug_view", "command_fill_debug_view(eTextBox:entity,iIndentation:integer)"},
                 {"command_check_preconditions", "command_check_preconditions:truth"},
                 {"command_prep_attack", nullptr},
                 {"command_prep_combo", nullptr},
                 {"command_lock_target", nullptr},
                 {"command_force_lock_target", nullptr},
                 {"TargetLock", nullptr},
                 {"StopMovementAndResetAiBrain", nullptr},
                 {"FilterExposedProperties", "FilterExposedProperties(p:list(propertyinstance))"}});
  // Exactly 24, the indices 0 to 23, because a derived type's first own member has to land at 24.
  EXPECT_EQ(24, GetScriptByModuleIndex(136)->GetMemberCount());
  ExpectMembers(GetScriptByModuleIndex(127),
                {{"_root", nullptr},
                 {"command_init", "command_init(eCharacterRoot:entity)"},
                 {"command_add_root_behavior", "command_add_root_behavior(eBehavior:entity)"},
                 {"command_set_root_behavior", "command_set_root_behavior(iIndex:integer)"},
                 {"command_activate_current_root_behavior", "command_activate_current_root_behavior"},
                 {"command_deactivate_current_root_behavior", "command_deactivate_current_root_behavior"},
                 {"command_delay", "command_delay"},
                 {"command_clear", "command_clear"},
                 {"command_get_behavior", "command_get_behavior:entity"},
                 {"command_character_placeholding_out", "command_character_placeholding_out(eCharacterRoot:entity)"},
                 {"command_switch_to_leader_def", "command_switch_to_leader_def"},
                 {"command_switch_to_base_def", "command_switch_to_base_def"},
                 {"command_is_facing_speak_target", "command_is_facing_speak_target(eTarget:entity):truth"},
                 {"command_when_attacked", "command_when_attacked(eAttacker:entity)"},
                 {"command_react_to_attack", "command_react_to_attack(eAttacker:entity)"},
                 {"command_hit_by", "command_hit_by(damStruct:characterdamagestruct)"},
                 {"command_force_update", "command_force_update"},
                 {"command_set_follow_pivot", "command_set_follow_pivot(ePosition:entity,nDistance:number,tAlignToZAxis:truth)"},
                 {"command_use", "command_use(eUseTrigger:entity)"},
                 {"command_stop_forced_state", "command_stop_forced_state"},
                 {"command_force_step_back", "command_force_step_back"},
                 {"command_is_attack_successful", "command_is_attack_successful(eAttacker:entity):truth"},
                 {"command_attacker_failed_combo", "command_attacker_failed_combo(eAttacker:entity)"},
                 {"command_attacker_finished_combo", "command_attacker_finished_combo(eAttacker:entity)"},
                 {"command_fill_debug_view", "command_fill_debug_view(eTextBox:entity,iIndentation:integer)"},
                 {"command_leaving_combat_zone", "command_leaving_combat_zone"},
                 {"command_entering_combat_zone", "command_entering_combat_zone"},
                 {"command_dont_move_while_animation_runs", "command_dont_move_while_animation_runs(nDurationSec:number)"},
                 {"command_get_run_speed", "command_get_run_speed:number"},
                 {"command_get_idle_speed", "command_get_idle_speed:number"},
                 {"command_get_full_speed", "command_get_full_speed:number"},
                 {"command_get_walk_speed", "command_get_walk_speed:number"},
                 {"deinitialize", "deinitialize"},
                 {"command_new_enemy_group_spotted", "command_new_enemy_group_spotted(eTargetSpotted:entity)"},
                 {"button_command_set_debug_target", "button_command_set_debug_target"}});
  EXPECT_EQ(35, GetScriptByModuleIndex(127)->GetMemberCount());
  // The handler's root keeps its six scratch locals, in order.
  const ScriptMember* root = GetScriptByModuleIndex(127)->GetMember(0);
  // An ASSERT, since the loop below reads six parameters and must not run past a shorter list.
  ASSERT_EQ(6, root->GetParamCount());
  const char* locals[] = {"ebehavior", "_forinlistvarindex0_", "e", "e", "n", "nlowrunspeed"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(locals[i], root->GetParam(i).m_name.CStr());
  // The derived type: Behavior's members first, its active state at 24;
  // the standard root's string local is its own.
  const Script* derived = m_primary->GetType()->GetScript();
  // The same rule is applied to the base and to a type derived from it; no lines back means that
  // it holds.
  EXPECT_EQ(Lines(), CheckBehaviorRule(GetScriptByModuleIndex(136)));
  EXPECT_EQ(Lines(), CheckBehaviorRule(derived));
  EXPECT_EQ(1, derived->GetMember(0)->GetParamCount());
  EXPECT_STREQ("StateActive", derived->GetMember(behavior::kFirstOwnMember)->GetName().CStr());
  EXPECT_STREQ("FilterExposedProperties", derived->GetMember(23)->GetName().CStr());
  // The base's answers where the derived type keeps them.
  EXPECT_FALSE(Ask<bool>(m_primary, "command_check_preconditions:truth"));
  // No behaviour has the focus yet, so the root gives this answer and not the active state.
  EXPECT_FALSE(Running(m_primary));
  // command_init filled the four references from the character.
  EXPECT_EQ(m_character, Ref(m_primary, "m_eCharacterRoot"));
  EXPECT_EQ(m_perception, Ref(m_primary, "m_ePerception"));
  EXPECT_EQ(m_handler, Ref(m_primary, "m_eBehaviorHandler"));
  EXPECT_EQ(Ref(m_character, "m_eAIBrain"), Ref(m_primary, "m_eAIBrain"));
  // Stands last so that it covers the whole test: nothing done above may have made a strict double
  // report a failure.
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

// Covers what SetUp already did; the test itself only sends the null behaviour at the end.
TEST_F(BehaviorHandlerTest, InitFindsThePerceptionAndTellsIt) {
  EXPECT_EQ(m_perception, Ref(m_handler, "m_ePerception"));
  // Exactly once: a handler that initialised its perception a second time would fail here.
  EXPECT_EQ(1, Kit().CountReceived(m_perception, "init(entity)"));
  // Index 0 must be the behaviour added first, since command_set_root_behavior chooses by position
  // in this list.
  EXPECT_EQ((std::vector<Entity*>{m_primary, m_secondary}),
            (std::vector<Entity*>{Kit().Property<ScriptList<EntityRef>>(m_handler, "_RootBehaviorList")[0].Get().Get(),
                                  Kit().Property<ScriptList<EntityRef>>(m_handler, "_RootBehaviorList")[1].Get().Get()}));
  // A null behaviour is not added; the same one twice takes two indices.
  Kit().SendValues(m_handler, "command_add_root_behavior(entity)", EntityRef());
  // Still the two from SetUp, so the null reference took no index and the later ones would not
  // shift.
  EXPECT_EQ(2, Kit().Property<ScriptList<EntityRef>>(m_handler, "_RootBehaviorList").Size());
}

TEST_F(BehaviorHandlerTest, FocusMovesToTheChosenBehaviourAndAwayWithMinusOne) {
  SetRoot(0);
  EXPECT_TRUE(Running(m_primary));
  EXPECT_EQ(m_primary, Ask<EntityRef>(m_handler, "command_get_behavior:entity").Get());
  size_t mark = Kit().GetLog().size();
  SetRoot(1);
  // Order matters: the old behaviour has to give up the focus before the new one gets it, so the
  // two never hold it together.
  EXPECT_EQ((Lines{"primary: command_lost_focus", "secondary: command_got_focus"}), SentToBehaviors(mark));
  EXPECT_FALSE(Running(m_primary)) << "the state-level lost focus leaves the active state";
  EXPECT_TRUE(Running(m_secondary));
  // The same index again: lost, then got; the state starts anew.
  mark = Kit().GetLog().size();
  SetRoot(1);
  EXPECT_EQ((Lines{"secondary: command_lost_focus", "secondary: command_got_focus"}), SentToBehaviors(mark));
  // One run from the first SetRoot(1) and one from the second. A handler that ignored a repeated
  // index would leave this at 1.
  EXPECT_EQ(2, Kit().Property<int32_t>(m_secondary, "testActiveRuns"));
  mark = Kit().GetLog().size();
  SetRoot(-1);
  EXPECT_EQ((Lines{"secondary: command_lost_focus"}), SentToBehaviors(mark));
  EXPECT_FALSE(Running(m_secondary));
  EXPECT_EQ(nullptr, Ask<EntityRef>(m_handler, "command_get_behavior:entity").Get());
  // Out of range only takes the focus away.
  SetRoot(0);
  // Two behaviours use the indices 0 and 1, so 2 is the first one past the end. Primary was given
  // the focus just before, so there is something to take away.
  SetRoot(2);
  EXPECT_EQ(nullptr, Ref(m_handler, "_eActiveRootBehavior"));
  EXPECT_FALSE(Running(m_primary));
  // With none active: the debug view says so, exactly; attacks land.
  Entity* box = m_kit->MakeNode("TextBox", "box");
  ASSERT_TRUE(box);
  // Text put in beforehand shows that the debug view appends to the box and does not replace what
  // is there.
  Kit().SetPropertyValue(box, "text", "before\n");
  Kit().SendValues(m_handler, "command_fill_debug_view(entity,integer)", EntityRef(box), 4);
  // The line has a blank before its line break and is not indented, although an indentation of 4
  // was passed.
  EXPECT_EQ("before\nAI disabled \n", Kit().TextProperty(box, "text"));
  EXPECT_TRUE(Ask<bool>(m_handler, "command_is_attack_successful(entity):truth", EntityRef(m_character)));
  // With one active, its answer.
  Set(m_primary, "testDodges", true);
  SetRoot(0);
  EXPECT_FALSE(Ask<bool>(m_handler, "command_is_attack_successful(entity):truth", EntityRef(m_character)));
  // Deactivate and activate go to the current one without changing it.
  Kit().Send(m_handler, "command_deactivate_current_root_behavior");
  m_kit->Step(kFrame);
  EXPECT_FALSE(Running(m_primary));
  Kit().Send(m_handler, "command_activate_current_root_behavior");
  m_kit->Step(kFrame);
  EXPECT_TRUE(Running(m_primary));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

// Clearing deletes both behaviours and forgets the active one with them.
TEST_F(BehaviorHandlerTest, ClearClearsAndDeletesEveryBehaviourAndLeavesNoneActive) {
  // Clearing starts with one behaviour active and one idle, so both kinds have to go.
  SetRoot(0);
  // References taken before the clear turn null once their entity is deleted. The raw pointers
  // m_primary and m_secondary would not show this and must not be followed after the clear.
  const EntityRef primary(m_primary), secondary(m_secondary);
  const size_t mark = Kit().GetLog().size();
  Kit().Send(m_handler, "command_clear");
  // One clear for each behaviour in list order. Lost focus is among the messages watched, so this
  // also fixes that the active one is cleared without being told of a lost focus first.
  EXPECT_EQ((Lines{"primary: command_clear", "secondary: command_clear"}), SentToBehaviors(mark));
  EXPECT_EQ(nullptr, primary.Get());
  EXPECT_EQ(nullptr, secondary.Get());
  EXPECT_EQ(0, Kit().Property<ScriptList<EntityRef>>(m_handler, "_RootBehaviorList").Size());
  EXPECT_EQ(nullptr, Ref(m_handler, "_eActiveRootBehavior"));
  // A behaviour added afterwards takes index 0, and nothing goes to the old ones.
  Entity* fresh = AddBehavior("fresh");
  const size_t later = Kit().GetLog().size();
  SetRoot(0);
  // No lost focus comes before it, which shows that the handler no longer takes a deleted
  // behaviour for the active one.
  EXPECT_EQ((Lines{"fresh: command_got_focus"}), SentToBehaviors(later));
  EXPECT_TRUE(Running(fresh));
}

// Every forwarder reaches the active behaviour, in order, and nothing goes
// anywhere without one; a follow pivot without a position is dropped.
TEST_F(BehaviorHandlerTest, ForwardersReachOnlyTheActiveBehaviour) {
  Entity* pivot = m_kit->MakeNode("PivotNode", "pivot");
  // Left is the message sent to the handler, right the one the behaviour has to receive. Some of
  // them, such as command_delay and the combat zone messages, are not members of Behavior; the log
  // records the send all the same, and the log is what is compared.
  const std::vector<std::pair<const char*, const char*>> forwarded = {
      {"command_delay", "command_delay"},
      {"command_when_attacked(entity)", "command_when_attacked(eAttacker:entity)"},
      {"command_react_to_attack(entity)", "command_react_to_attack(eAttacker:entity)"},
      {"command_force_update", "command_force_update"},
      {"command_use(entity)", "command_use(eUseTrigger:entity)"},
      {"command_stop_forced_state", "command_stop_forced_state"},
      {"command_force_step_back", "command_force_step_back"},
      {"command_attacker_failed_combo(entity)", "command_attacker_failed_combo(eAttacker:entity)"},
      {"command_attacker_finished_combo(entity)", "command_attacker_finished_combo(eAttacker:entity)"},
      {"command_leaving_combat_zone", "command_leaving_combat_zone"},
      {"command_entering_combat_zone", "command_entering_combat_zone"},
      {"command_new_enemy_group_spotted(entity)", "command_new_enemy_group_spotted(eTargetSpotted:entity)"},
  };
  const auto sendAll = [&] {
    for (const auto& f : forwarded) {
      // The signature decides how to send: those with an entity argument get the enemy itself,
      // which serves as a mere value here, and the others go without arguments.
      if (std::string(f.first).find("(entity)") != std::string::npos) {
        Kit().SendValues(m_handler, f.first, EntityRef(m_character));
      } else {
        Kit().Send(m_handler, f.first);
      }
    }
    // These have other arguments than a single entity and so stand outside the table.
    Kit().SendValues(m_handler, "command_dont_move_while_animation_runs(number)", 0.5f);
    Kit().SendValues(m_handler, "command_set_follow_pivot(entity,number,truth)", EntityRef(pivot), 2.0f, true);
    // A null position, which must not be passed on. The expected list below therefore has one
    // follow pivot message although two are sent.
    Kit().SendValues(m_handler, "command_set_follow_pivot(entity,number,truth)", EntityRef(), 2.0f, true);
  };
  // Collects every message from the handler to this behaviour, not just the expected ones, so an
  // extra or doubled send makes the comparison fail too.
  const auto received = [&](size_t mark, Entity* behavior) {
    std::vector<uint32_t> ids;
    const auto& log = Kit().GetLog();
    for (size_t i = mark; i < log.size(); ++i)
      if (log[i].sender == m_handler && log[i].receiver == behavior) ids.push_back(log[i].messageId);
    return ids;
  };
  size_t mark = Kit().GetLog().size();
  // First round with no active behaviour: both must stay without messages.
  sendAll();
  EXPECT_TRUE(received(mark, m_primary).empty());
  EXPECT_TRUE(received(mark, m_secondary).empty());
  SetRoot(1);
  // Taken after SetRoot, so the got focus message is not part of what is compared.
  mark = Kit().GetLog().size();
  sendAll();
  std::vector<uint32_t> expected;
  for (const auto& f : forwarded) expected.push_back(ScriptSignatureId(f.second));
  expected.push_back(ScriptSignatureId("command_dont_move_while_animation_runs(nDurationSec:number)"));
  expected.push_back(ScriptSignatureId("command_set_follow_pivot(ePosition:entity,nDistance:number,tAlignToZAxis:truth)"));
  // Fourteen ids for fifteen sends: twelve from the table, the animation wait and one follow
  // pivot. Comparing whole vectors checks number and order together.
  EXPECT_EQ(expected, received(mark, m_secondary));
  EXPECT_TRUE(received(mark, m_primary).empty());
  // The placeholding notice goes to the perception, focus or not.
  Kit().SendValues(m_handler, "command_character_placeholding_out(entity)", EntityRef(m_character));
  EXPECT_EQ(1, Kit().CountReceived(m_perception, "command_character_placeholding_out(entity)"));
}

// Facing within 25 degrees, height included; a target behind never faces.
TEST_F(BehaviorHandlerTest, FacingTestComparesTheUnwrappedAngle) {
  Entity* target = m_kit->MakeNode("PivotNode", "target");
  ASSERT_TRUE(target);
  const float kDeg = 3.14159265f / 180.0f;
  // Away from the origin, so a test that took the target's position itself for the direction would
  // go wrong. Straight ahead, for example, puts the target at (1, 0, 7).
  Set(m_character, "worldPos", Vector(1.0f, 0.0f, 2.0f));
  Set(m_character, "m_nFaceHeading", 0.0f);  // facing +z
  struct Case {
    const char* what;
    Vector offset;
    bool facing;
  };
  // The offsets around the limit lie on a circle of radius 5: 24.9 degrees gives about (2.105, 0,
  // 4.535) and faces, 25 degrees gives about (2.113, 0, 4.532) and does not, so the limit itself
  // is outside. Straight above is 90 degrees off once height counts. The hair of 0.001 over 5
  // leaves the angle about 0.01 degrees short of 180. An offset of zero has no direction and
  // answers false.
  const Case cases[] = {
      {"straight ahead", Vector(0.0f, 0.0f, 5.0f), true},
      {"24.9 degrees off", Vector(5.0f * std::sin(24.9f * kDeg), 0.0f, 5.0f * std::cos(24.9f * kDeg)), true},
      {"25 degrees off", Vector(5.0f * std::sin(25.0f * kDeg), 0.0f, 5.0f * std::cos(25.0f * kDeg)), false},
      {"straight above", Vector(0.0f, 3.0f, 0.0f), false},
      {"straight behind", Vector(0.0f, 0.0f, -5.0f), false},
      {"behind, a hair off", Vector(0.001f, 0.0f, -5.0f), false},
      {"on the spot", Vector(0.0f, 0.0f, 0.0f), false},
  };
  for (const Case& c : cases) {
    Set(target, "worldPos", Vector(1.0f, 0.0f, 2.0f) + c.offset);
    EXPECT_EQ(c.facing, Ask<bool>(m_handler, "command_is_facing_speak_target(entity):truth", EntityRef(target))) << c.what;
  }
  // No target at all is answered with false as well.
  EXPECT_FALSE(Ask<bool>(m_handler, "command_is_facing_speak_target(entity):truth", EntityRef()));
}

// An enemy keeps one run speed drawn in its definition's range; anyone else
// gets the full speed on every request.
TEST_F(BehaviorHandlerTest, EnemiesDrawOneRunSpeedEachOthersRunAtFullSpeed) {
  // A second enemy, since MakeCharacter gives faction 1; its handler shares the definition and so
  // the same range.
  Entity* other = MakeCharacter("other");
  Entity* otherHandler = Ref(other, "m_eBehaviorHandler");
  Kit().SendValues(otherHandler, "command_init(entity)", EntityRef(other));
  Set(otherHandler, "m_eAIDef", m_def);
  const float first = Ask<float>(m_handler, "command_get_run_speed:number");
  const float second = Ask<float>(otherHandler, "command_get_run_speed:number");
  // The range is half open: 0.2 may be drawn, 0.8 may not.
  for (float speed : {first, second}) {
    EXPECT_GE(speed, 0.2f);
    EXPECT_LT(speed, 0.8f);
  }
  // Each handler draws for itself. One speed kept in the shared definition would make the two
  // equal.
  EXPECT_NE(first, second);
  // The second request returns the stored value and does not draw again, hence the exact
  // comparison.
  EXPECT_EQ(first, Ask<float>(m_handler, "command_get_run_speed:number"));
  EXPECT_EQ(first, Kit().Property<float>(m_handler, "_nRunSpeed"));
  // Faction 0 (a partner): the full speed, asked every time.
  Set(Ref(other, "m_eAIBrain"), "agentFaction", 0);
  // Forgets the speed drawn while the character was an enemy, so that the check at the end can
  // show that the full speed is never stored.
  Set(otherHandler, "_nRunSpeed", -1.0f);
  EXPECT_FLOAT_EQ(0.9f, Ask<float>(otherHandler, "command_get_run_speed:number"));
  Set(m_def, "defDoubleFull", 0.7f);
  // Follows the changed definition at once, unlike an enemy, whose speed stays as first drawn.
  EXPECT_FLOAT_EQ(0.7f, Ask<float>(otherHandler, "command_get_run_speed:number"));
  EXPECT_FLOAT_EQ(-1.0f, Kit().Property<float>(otherHandler, "_nRunSpeed"));
  // The other speeds come from the definition.
  EXPECT_FLOAT_EQ(0.7f, Ask<float>(m_handler, "command_get_full_speed:number"));
  EXPECT_FLOAT_EQ(0.1f, Ask<float>(m_handler, "command_get_idle_speed:number"));
  EXPECT_FLOAT_EQ(0.4f, Ask<float>(m_handler, "command_get_walk_speed:number"));
}

// A switch asks the definition currently in use and not the one the handler began with. The test
// sets its links accordingly: the leader on m_def, the base on the leader.
TEST_F(BehaviorHandlerTest, LeaderAndBaseSwitchKeepTheDefinitionWhenAnsweredNull) {
  Entity* leader = m_kit->Make("AiDef", "leader");
  Kit().Send(m_handler, "command_switch_to_leader_def");
  EXPECT_EQ(m_def, Ref(m_handler, "m_eAIDef")) << "no leader definition";
  Set(m_def, "defDoubleLeader", leader);
  Kit().Send(m_handler, "command_switch_to_leader_def");
  EXPECT_EQ(leader, Ref(m_handler, "m_eAIDef"));
  Kit().Send(m_handler, "command_switch_to_base_def");
  EXPECT_EQ(leader, Ref(m_handler, "m_eAIDef")) << "no base definition";
  // Set on the leader, because that is the current definition at this point and the one that is
  // asked for its base.
  Set(leader, "defDoubleBase", m_def);
  Kit().Send(m_handler, "command_switch_to_base_def");
  EXPECT_EQ(m_def, Ref(m_handler, "m_eAIDef"));
}

// --- Behavior's private functions: attacks, combos and target locks go to
// the combat orchestrator only for a usable target; stopping resets the brain
// and the character.
class BehaviorFunctionsTest : public BehaviorHandlerTest {
protected:
  // Called from the base SetUp before the kit starts. The perception the base fixture makes
  // afterwards is therefore already the double, and its target can be set as a property.
  void BeforeStart() override {
    m_kit->UseWorldLibDouble();
    m_kit->OverrideWithStrictDouble(126, &RegisterOrchestratorDouble, "the combat orchestration issue");
    m_kit->OverrideWithStrictDouble(132, &RegisterPerceptionDouble, "issue Enemy AI 2");
  }
  void SetUp() override {
    BehaviorHandlerTest::SetUp();
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    ASSERT_TRUE(m_orchestrator);
    // The behaviours are never handed the orchestrator; this library global is where they get it.
    Set(m_kit->Library(24), "g_eCombatOrchestrator", m_orchestrator);
    m_target = MakeCharacter("target");
    CastToNodeClass(m_target)->SetParent(CastToNodeClass(m_kit->Scene()));
    // Together with health above zero this makes the target usable. The tests take away one of the
    // two at a time.
    Set(m_target, "m_tIsPlaceHolder", false);
    Set(m_target, "m_nHealth", 50.0f);
  }
  int Count(const char* property) { return Kit().Property<int32_t>(m_orchestrator, property); }
  // Goes straight to primary, past the handler, so no focus is needed.
  void Probe(const char* message) { Kit().Send(m_primary, message); }
  bool Lock(Entity* target, bool force) {
    // Set here as well as in the probe's handler, so that a message which never arrived would also
    // leave the opposite of force behind.
    Set(m_primary, "testLocked", !force);
    Kit().SendValues(m_primary, "test_lock(entity,truth)", EntityRef(target), force);
    return Kit().Property<bool>(m_primary, "testLocked");
  }
  Entity* m_orchestrator = nullptr;
  Entity* m_target = nullptr;
};

TEST_F(BehaviorFunctionsTest, AttacksAndCombosRegisterOnlyWithAUsableTarget) {
  // No target: nothing registered, nothing chosen.
  Probe("test_prep_attack");
  Probe("test_prep_combo");
  EXPECT_EQ(0, Count("orchestratorAttacks"));
  EXPECT_EQ(0, Count("orchestratorCombos"));
  EXPECT_EQ(nullptr, Ref(m_character, "m_eNextAttackTarget"));
  // A usable target: the character's next target, the attack with its behaviour.
  Set(m_perception, "perceptionTarget", m_target);
  Probe("test_prep_attack");
  EXPECT_EQ(1, Count("orchestratorAttacks"));
  EXPECT_EQ(m_character, Ref(m_orchestrator, "orchestratorAttacker"));
  EXPECT_EQ(m_primary, Ref(m_orchestrator, "orchestratorAttackBehavior"));
  // Preparing an attack does two things: it registers with the orchestrator and it notes the
  // target on the character.
  EXPECT_EQ(m_target, Ref(m_character, "m_eNextAttackTarget"));
  EXPECT_EQ(0, Count("orchestratorCombos"));
  // A combo registers the attack first, then the combo.
  Probe("test_prep_combo");
  // The combo counts as an attack too, so the attack counter goes from 1 to 2 while the combo
  // counter goes from 0 to 1.
  EXPECT_EQ(2, Count("orchestratorAttacks"));
  EXPECT_EQ(1, Count("orchestratorCombos"));
  EXPECT_EQ(m_character, Ref(m_orchestrator, "orchestratorComboRoot"));
  // A dead target, or one out of play, is no target.
  const struct {
    const char* what;
    const char* property;
    bool placeholder;
    float health;
  } unusable[] = {{"dead", "m_nHealth", false, 0.0f}, {"a place holder", "m_tIsPlaceHolder", true, 50.0f}};
  for (const auto& u : unusable) {
    // Both properties are written for each case, so only one reason applies at a time: the dead
    // target is no place holder, and the place holder has its health of 50 back.
    Set(m_target, "m_tIsPlaceHolder", u.placeholder);
    Set(m_target, "m_nHealth", u.health);
    Probe("test_prep_attack");
    Probe("test_prep_combo");
    // The totals from before the loop, 2 and 1, must stand after each case.
    EXPECT_EQ(2, Count("orchestratorAttacks")) << u.what;
    EXPECT_EQ(1, Count("orchestratorCombos")) << u.what;
  }
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(BehaviorFunctionsTest, LocksAskTheOrchestratorOnlyForAUsableTargetAndAnswerItsAnswer) {
  // Null or dead: false, the orchestrator is not asked.
  EXPECT_FALSE(Lock(nullptr, false));
  EXPECT_FALSE(Lock(nullptr, true));
  // The target is not a place holder, so health alone makes it unusable. A forced lock does not
  // get round that.
  Set(m_target, "m_nHealth", 0.0f);
  EXPECT_FALSE(Lock(m_target, false));
  EXPECT_FALSE(Lock(m_target, true));
  // The sum is zero only if neither kind of request reached the orchestrator; the false answers
  // alone could also have been its refusal.
  EXPECT_EQ(0, Count("orchestratorLocks") + Count("orchestratorForceLocks"));
  // Usable: the plain lock and the forced one each ask their own message.
  Set(m_target, "m_nHealth", 50.0f);
  EXPECT_TRUE(Lock(m_target, false));
  EXPECT_EQ(1, Count("orchestratorLocks"));
  EXPECT_EQ(0, Count("orchestratorForceLocks"));
  EXPECT_EQ(m_character, Ref(m_orchestrator, "orchestratorLockBy"));
  EXPECT_EQ(m_target, Ref(m_orchestrator, "orchestratorLockOn"));
  EXPECT_TRUE(Lock(m_target, true));
  // Still 1 from the plain lock before, so the forced one did not go through the plain message as
  // well.
  EXPECT_EQ(1, Count("orchestratorLocks"));
  EXPECT_EQ(1, Count("orchestratorForceLocks"));
  // The orchestrator's refusal is the answer.
  Set(m_orchestrator, "orchestratorGrants", false);
  EXPECT_FALSE(Lock(m_target, false));
  EXPECT_FALSE(Lock(m_target, true));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(BehaviorFunctionsTest, StoppingIdlesTheBrainStopsTheCharacterAndDropsItsLock) {
  Entity* brain = Ref(m_character, "m_eAIBrain");
  // Brain type, speed and lock all start at values other than those expected afterwards, so each
  // check proves a change and not a default.
  Set(brain, "agentType", 2);
  Set(m_character, "_nPrefMoveSpeed", 0.8f);
  Set(m_character, "m_eTargetLockEntity", m_target);
  Probe("test_stop_movement");
  EXPECT_EQ(0, Kit().Property<int32_t>(brain, "agentType"));
  EXPECT_FLOAT_EQ(0.0f, Kit().Property<float>(m_character, "_nPrefMoveSpeed"));
  EXPECT_EQ(nullptr, Ref(m_character, "m_eTargetLockEntity"));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

}  // namespace behaviorhandlertest
