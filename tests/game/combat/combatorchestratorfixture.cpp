// The combat orchestrator's fixture; see combatorchestratorfixture.h.
#include "tests/game/combat/combatorchestratorfixture.h"

#include "game/characters/characterroot_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/scenedoubles.h"

namespace combatorchestratortest {

namespace {

// Runs one CombatOrchestrator in a small scene against characters whose answers the tests set
// through properties. SetUp starts the kit, registers the test modules, wires the scene doubles
// and creates the orchestrator; Character then builds the linked nodes of one character, which the
// orchestrator does not know until a test registers it. Requests travel as messages packed into
// value cells, and a reply comes back in cell 0. Record and the helpers on top of it read the
// orchestrator's own tables instead, so a test can compare what it answers with what it stores.
const int kFirstFixtureIndex = 720;

// A character root as the orchestrator reads it.
struct TestCharacter : ScriptModule<TestCharacter> {};
// -1 stands for "in no table"; the orchestrator writes the slot here on registration, and IndexOf
// reads it back.
const TestCharacter::Property<int32_t> kIndex{"m_iCombatOrchestratorIndex:integer", "-1", nullptr, 3};
const TestCharacter::Property<bool> kPlaceHolder{"m_tIsPlaceHolder:truth", "false", nullptr, 3};
const TestCharacter::Property<EntityRef> kAIBrain{"m_eAIBrain:entity", nullptr, nullptr, 3};
const TestCharacter::Property<EntityRef> kHandler{"m_eBehaviorHandler:entity", nullptr, nullptr, 3};
const TestCharacter::Property<float> kHealth{"m_nHealth:number", "100", nullptr, 3};
const TestCharacter::Property<int32_t> kStateOfMind{"m_iStateOfMind:integer", "0", nullptr, 3};
const TestCharacter::Property<EntityRef> kPlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr, 3};
const TestCharacter::Property<EntityRef> kAttackTarget{"m_eAttackTarget:entity", nullptr, nullptr, 3};
const TestCharacter::Property<EntityRef> kNextAttackTarget{"m_eNextAttackTarget:entity", nullptr, nullptr, 3};
// Stays null unless a test links a TestLogic node, since Character makes none.
const TestCharacter::Property<EntityRef> kLogic{"m_eLogic:entity", nullptr, nullptr, 3};
// Its answers.
const TestCharacter::Property<bool> kStunned{"testStunned:truth", "false", nullptr, 3};
const TestCharacter::Property<bool> kProne{"testProne:truth", "false", nullptr, 3};
const TestCharacter::Property<bool> kAttacking{"testAttacking:truth", "false", nullptr, 3};
const TestCharacter::Property<bool> kReady{"testReady:truth", "false", nullptr, 3};
const TestCharacter::Property<bool> kImmune{"testImmune:truth", "false", nullptr, 3};
// Its character type, by which AILib finds its AI definition.
const TestCharacter::Property<int32_t> kCharacterType{"_iCharacterType:integer", "0", nullptr, 3};
// Each handler answers from a property of the same node, so a test changes an answer by setting a
// flag and needs no new handler.
struct CharacterRoot_ : TestCharacter::Block<CharacterRoot_> {
  void OnIsStunned(ScriptReply<bool> out) { out = Property(kStunned).Get(); }
  void OnIsProne(ScriptReply<bool> out) { out = Property(kProne).Get(); }
  // Derived from the two flags, so it cannot disagree with them: with testProne alone set, this
  // and OnIsProne give true while OnIsStunned gives false.
  void OnIsStunnedOrProne(ScriptReply<bool> out) { out = Property(kStunned).Get() || Property(kProne).Get(); }
  void OnIsAttacking(ScriptReply<bool> out) { out = Property(kAttacking).Get(); }
  void OnIsReadyToAttack(ScriptReply<bool> out) { out = Property(kReady).Get(); }
  // The entity argument is ignored: the character is immune to all attackers or to none.
  void OnIsImmune(ScriptReply<bool> out, EntityRef) { out = Property(kImmune).Get(); }
  void OnGetDebugName(ScriptReply<ScriptText> out) { out = ScriptText(Self()->GetName()); }
};
struct TestBrain : ScriptModule<TestBrain> {};
// The faction lives on the brain, not on the root, so a root without a brain has no faction to
// read.
const TestBrain::Property<int32_t> kFaction{"agentFaction:integer", "0", nullptr, 3};
struct TestLogic : ScriptModule<TestLogic> {};
const TestLogic::Property<EntityRef> kCurAnimState{"m_eCurAnimState:entity", nullptr, nullptr, 3};
struct TestAnimState : ScriptModule<TestAnimState> {};
const TestAnimState::Property<int32_t> kAnimationType{"m_ianimationtype:integer", "0", nullptr, 3};
const TestAnimState::Property<int32_t> kSpecialHandling{"m_ispecialhandling:integer", "0", nullptr, 3};

// The written Perception with its tactical answers from the test.
struct TestPerception : ScriptModule<TestPerception, Perception> {};
const TestPerception::Property<int32_t> kTacticalBits{"testTacticalBits:integer", "0", nullptr, 3};
const TestPerception::Property<ScriptList<int32_t>> kIndexedBits{"testIndexedBits:list(integer)", nullptr, nullptr, 3};
// Replaces the root block and three handlers of Perception; what is not overridden here still
// comes from the parent.
struct PerceptionRoot : TestPerception::Block<PerceptionRoot> {
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(int32_t, i);
  // Shares its script name with the member above; C++ needs a different identifier, hence i2.
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iindex2, "iindex");
  // Waits in a loop and does no other work, so this body leaves the perception fields a test has
  // written untouched.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Deliberately empty: a request to refresh the tactical information must not replace the bits
  // set by the test.
  void OnUpdateTacticalInfo() {}
  // True when all bits of the mask are set, not just one. With bits 5, mask 4 gives true, mask 6
  // gives false because 5 & 6 is 4, and mask 0 gives true. The entity asked about plays no part.
  void OnTacticalQuery(ScriptReply<bool> out, EntityRef, int32_t iBitmask) {
    out = (Property(kTacticalBits).Get() & iBitmask) == iBitmask;
  }
  // Applies the same all-bits rule to one list entry. An index past the end reads as 0: with the
  // list {3}, index 0 and mask 2 give true, index 1 and mask 2 give false.
  void OnTacticalQueryIndexed(ScriptReply<bool> out, int32_t iIndex, int32_t iBitmask) {
    const int32_t bits = iIndex < Property(kIndexedBits).Size() ? Property(kIndexedBits)[iIndex].Get() : 0;
    out = (bits & iBitmask) == iBitmask;
  }
};

// Must run before Character, which makes nodes of these types by name. The modules take the
// indices 720 to 724, and the result reports the last registration, TestPerception.
bool RegisterFixtureTypes() {
  using C = CharacterRoot_;
  RegisterScriptModule<TestCharacter>(
      ScriptModuleHeader("TestCharacter", kFirstFixtureIndex).Base("PivotNode"),
      {RootBlock<C>(), On<&C::OnIsStunned>(characterroot::kIsStunned), On<&C::OnIsProne>(characterroot::kIsProne),
       On<&C::OnIsStunnedOrProne>(characterroot::kIsStunnedOrProne), On<&C::OnIsAttacking>(characterroot::kIsAttacking),
       On<&C::OnIsReadyToAttack>(characterroot::kIsReadyToAttack), On<&C::OnIsImmune>(characterroot::kAnimationIsImmuneToAttacks),
       On<&C::OnGetDebugName>(characterroot::kGetDebugName)});
  RegisterScriptModule<TestBrain>(ScriptModuleHeader("TestBrain", kFirstFixtureIndex + 1).Base("Node"), {});
  RegisterScriptModule<TestLogic>(ScriptModuleHeader("TestLogic", kFirstFixtureIndex + 2).Base("Node"), {});
  RegisterScriptModule<TestAnimState>(ScriptModuleHeader("TestAnimState", kFirstFixtureIndex + 3).Base("Node"), {});
  using P = PerceptionRoot;
  // With Perception as parent, declarations such as perception::kTarget also resolve on
  // TestPerception nodes, which Cell relies on.
  return nullptr != RegisterScriptModule<TestPerception>(
      ScriptModuleHeader("TestPerception", kFirstFixtureIndex + 4).Base("Node").Parent("Perception"),
      {Override(RootBlock<P>()), Override(On<&P::OnUpdateTacticalInfo>(perception::kUpdateTacticalInfo)),
       Override(On<&P::OnTacticalQuery>(perception::kTacticalQuery)),
       Override(On<&P::OnTacticalQueryIndexed>(perception::kTacticalQueryIndexed))});
}

// Reaches a property by the module and index of its declaration, so it also works on a node of a
// derived type. T must be the declared value type, because nothing here checks it.
template <typename T, typename D>
PropertyRef<T> Cell(Entity* e, const D& decl) {
  return PropertyRef<T>(e, decl.GetModule(), decl.GetIndex());
}

void WriteArgs(ValueCell*) {}
// Writes one entity per cell from the given cell on and recurses until the empty overload ends it.
// The caller leaves cell 0 free when the message has a reply.
template <typename... R>
void WriteArgs(ValueCell* cells, Entity* first, R... rest) {
  CellTraits<EntityRef>::Write(cells, EntityRef(first));
  WriteArgs(cells + 1, rest...);
}

}  // namespace

// Order matters: node types and doubles are chosen before Start, and modules are registered before
// any node of theirs is made. A failed ASSERT here makes gtest skip the test body.
void OrchestratorTest::SetUp() {
  m_kit.reset(new GameModuleKit());
  m_kit->UseAINodeTypes();
  scenedoubles::Use(*m_kit);
  ASSERT_TRUE(m_kit->Start());
  ASSERT_TRUE(RegisterFixtureTypes());
  const scenedoubles::Wired wired = scenedoubles::Wire(*m_kit);
  m_events = wired.events;
  // Set before the orchestrator exists, so that its initialize_local already runs at 10 s.
  SetNow(10.0f);
  m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator", "Node", m_kit->Scene());
  Kit().SendValues(m_orchestrator, "initialize_local");
}

// Links the nodes the way the orchestrator walks them: root to brain for the faction, root to
// handler, and from the handler to perception and AI definition. The result is not registered yet;
// tests call Register when they want that.
Actor OrchestratorTest::Character(const std::string& name, int32_t faction, const Vector& at) {
  Actor a;
  a.root = m_kit->Make("TestCharacter", name.c_str(), "PivotNode", m_kit->Scene());
  a.brain = m_kit->Make("TestBrain", (name + " brain").c_str());
  a.handler = m_kit->Make("BehaviorHandler", (name + " handler").c_str());
  a.perception = m_kit->Make("TestPerception", (name + " perception").c_str());
  a.def = m_kit->Make("AiDef", (name + " def").c_str());
  Kit().SetPropertyValue(a.brain, "agentFaction", faction);
  // Equal lower and upper bounds leave a single possible value, so attack times can be checked
  // exactly.
  Kit().SetPropertyValue(a.def, "m_nMinTimeBetweenAtt", 1.5f);
  Kit().SetPropertyValue(a.def, "m_nMaxTimeBetweenAtt", 1.5f);
  Kit().SetPropertyValue(a.handler, "m_ePerception", EntityRef(a.perception));
  Kit().SetPropertyValue(a.handler, "m_eAIDef", EntityRef(a.def));
  Kit().SetPropertyValue(a.root, "m_eAIBrain", EntityRef(a.brain));
  Kit().SetPropertyValue(a.root, "m_eBehaviorHandler", EntityRef(a.handler));
  Kit().SetPropertyValue(a.root, "worldPos", at);
  return a;
}

// Until this is called the maximum number of attacks is 0, which the orchestrator reports as
// pausing.
void OrchestratorTest::PushDefaults() {
  Entity* parameters = m_kit->Make("CombatOrchestratorParameters", "parameters");
  Kit().SendValues(parameters, "command_trig");
}

// Nothing in the fixture advances this clock; a test moves time by calling this again.
void OrchestratorTest::SetNow(float seconds) {
  Kit().SetPropertyValue(m_kit->Library(24), "g_nGameTimeSinceStart", seconds);
}
float OrchestratorTest::Now() { return WorldLibGameTime(); }

// For messages without a reply, so the arguments start at cell 0. A null b still fills cell 1 with
// an empty reference.
void OrchestratorTest::Send(const char* signature, Entity* a, Entity* b) {
  ValueCell cells[8] = {};
  WriteArgs(cells, a, b);
  Kit().Send(m_orchestrator, signature, cells);
}
// Cell 0 is for the reply, a goes to cell 1 and b to cell 2. The cells start zeroed, so a message
// nobody answers reads as false.
bool OrchestratorTest::AskTruth(const char* signature, Entity* a, Entity* b) {
  ValueCell cells[8] = {};
  WriteArgs(cells + 1, a, b);
  Kit().Send(m_orchestrator, signature, cells);
  return CellTraits<bool>::Read(cells);
}
int32_t OrchestratorTest::AskInteger(const char* signature, Entity* a) {
  ValueCell cells[8] = {};
  // Preset to a value no count would give, so that a missing answer is not mistaken for 0.
  SetCellInt(cells, -99);
  WriteArgs(cells + 1, a);
  Kit().Send(m_orchestrator, signature, cells);
  return CellTraits<int32_t>::Read(cells);
}
Entity* OrchestratorTest::AskEntity(const char* signature, Entity* a) {
  ValueCell cells[8] = {};
  WriteArgs(cells + 1, a);
  Kit().Send(m_orchestrator, signature, cells);
  return CellTraits<EntityRef>::Read(cells).Get();
}

// The command appends to the list it is given, so each call passes a new one; the result follows
// slot order.
std::vector<Entity*> OrchestratorTest::Faction(int32_t faction) {
  ScriptFunctionLocal<ScriptList<EntityRef>> list;
  Kit().SendValues(m_orchestrator, "command_get_faction(integer,list(entity))", faction, list.Get());
  std::vector<Entity*> out;
  for (int32_t i = 0; i < list.Get().Size(); ++i) out.push_back(list.Get()[i].Get().Get());
  return out;
}
std::vector<Entity*> OrchestratorTest::Attackers(const Actor& a) {
  ScriptFunctionLocal<ScriptList<EntityRef>> list;
  Kit().SendValues(m_orchestrator, "command_get_attackers(entity,list(entity))", EntityRef(a.root), list.Get());
  std::vector<Entity*> out;
  for (int32_t i = 0; i < list.Get().Size(); ++i) out.push_back(list.Get()[i].Get().Get());
  return out;
}

int32_t OrchestratorTest::IndexOf(const Actor& a) { return Kit().Property<int32_t>(a.root, "m_iCombatOrchestratorIndex"); }
void OrchestratorTest::Set(Entity* e, const char* property, float value) { Kit().SetPropertyValue(e, property, value); }
void OrchestratorTest::SetFlag(Entity* e, const char* property, bool value) { Kit().SetPropertyValue(e, property, value); }
void OrchestratorTest::SetEntity(Entity* e, const char* property, Entity* value) {
  Kit().SetPropertyValue(e, property, EntityRef(value));
}
Entity* OrchestratorTest::PerceptionTarget(const Actor& a) { return Cell<EntityRef>(a.perception, perception::kTarget).Get().Get(); }
// Replaces the previous list rather than adding to it; an empty vector leaves the character with
// no known enemies.
void OrchestratorTest::SetKnownEnemies(const Actor& a, const std::vector<const Actor*>& enemies) {
  // The handle refers to the property's own list, so Clear and PushBack below change the
  // perception itself.
  const ScriptList<EnemyStruct> list = Cell<ScriptList<EnemyStruct>>(a.perception, perception::kKnownEnemyStructList).Get();
  list.Clear();
  for (const Actor* enemy : enemies) {
    // A new struct for each enemy, with the character root filled in and the other fields left at
    // their defaults.
    ScriptFunctionLocal<EnemyStruct> entry;
    entry->eCharacterRoot() = EntityRef(enemy->root);
    list.PushBack(entry.Get());
  }
}
void OrchestratorTest::SetInAttackPosition(const Actor& a, bool value) {
  Cell<bool>(a.perception, perception::kIsPrimaryAttacker) = value;
}
bool OrchestratorTest::InAttackPosition(const Actor& a) { return Cell<bool>(a.perception, perception::kIsPrimaryAttacker).Get(); }
void OrchestratorTest::SetTacticalBits(const Actor& a, int32_t bits) { Kit().SetPropertyValue(a.perception, "testTacticalBits", bits); }

// Looks the record up by faction and stored slot, without sending a message.
AiInfo OrchestratorTest::Record(const Actor& a) {
  const ScriptList<ScriptList<AiInfo>> tables = Kit().Property<ScriptList<ScriptList<AiInfo>>>(m_orchestrator, "_lFactionTables");
  const int32_t faction = Kit().Property<int32_t>(a.brain, "agentFaction");
  const int32_t index = IndexOf(a);
  // An unregistered character has index -1, and after a scene reset a kept index can point past an
  // empty table. Both give a blank record, whose lists are empty, instead of an invalid access.
  if (faction < 0 || faction >= tables.Size() || index < 0 || index >= tables[faction].Get().Size()) return AiInfo();
  return tables[faction].Get()[index].Get();
}
namespace {
std::vector<Entity*> AttackersOf(const ScriptList<AttackInfo>& attacks) {
  std::vector<Entity*> out;
  for (int32_t i = 0; i < attacks.Size(); ++i) out.push_back(attacks[i]->eAttacker().Get().Get());
  return out;
}
}  // namespace
// Attacks are kept in the record of the character being attacked, so pass the target here, not the
// attacker.
std::vector<Entity*> OrchestratorTest::Waiting(const Actor& target) { return AttackersOf(Record(target).waitingToAttack().Get()); }
std::vector<Entity*> OrchestratorTest::Current(const Actor& target) { return AttackersOf(Record(target).currentAttacks().Get()); }

}  // namespace combatorchestratortest
