/*
 * Defines script modules that stand in for what the enemy AI talks to: its brain node, characters,
 * their definitions, the AI world, a query caller, a behaviour handler and the combat
 * orchestrator. A test sets properties on these entities; when a message arrives, a handler in the
 * module's block reads those properties and replies, or records what it was told in another
 * property. The C++ side holds no state, so an entity carries its whole setup. The modules can be
 * used only after RegisterFixtureTypes, and for the orchestrator RegisterOrchestrator, has run.
 */
#include "tests/support/aiperceptionkit.h"

#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/characteraibrain_qrx.h"
#include "game/gamemodules.h"

namespace aiperceptionkit {

namespace {

// --- The own brain: CharacterAIBrain with the node's answers scripted.
struct ScriptedBrain : ScriptModule<ScriptedBrain, CharacterAIBrain> {};
// Holds brains, not characters: Fill puts each entry into the aiagent field of an AIAgentInfo and
// reads the faction from that same entity.
const ScriptedBrain::Property<ScriptList<EntityRef>> kVisible{"testVisible:list(entity)", nullptr, nullptr, 3};
const ScriptedBrain::Property<ScriptList<EntityRef>> kSees{"testSees:list(entity)", nullptr, nullptr, 3};
const ScriptedBrain::Property<bool> kHostile{"testHostile:truth", "true", nullptr, 3};
const ScriptedBrain::Property<bool> kAccept{"testAccept:truth", "true", nullptr, 3};
// Raised by one for each IsPosReachable message and not reset here, so a test that makes several
// checks compares against an earlier reading.
const ScriptedBrain::Property<int32_t> kQueries{"testQueries:integer", "0", nullptr, 3};
// The message returns nothing; the answer travels in the list the sender passes, which the handler
// fills.
constexpr ScriptMessage<void(ScriptList<AIAgentInfo>)> kGetVisibleAIEnemies{"GetVisibleAIEnemies(agents:list(AIAgentInfo))"};
constexpr ScriptMessage<void(ScriptList<AIAgentInfo>)> kGetSeenAIEnemies{"GetSeenAIEnemies(agents:list(AIAgentInfo))"};
constexpr ScriptMessage<bool(EntityRef, EntityRef)> kIsTargetSeen{"IsTargetSeen(target:entity,seenfaketarget:entity):truth"};
constexpr ScriptMessage<bool(EntityRef)> kIsTargetHostile{"IsTargetHostile(entity):truth"};
constexpr ScriptMessage<bool(Vector)> kNativeIsPosReachable{"IsPosReachable(pos:vector):truth"};
// The node's current path: the points of "testPath" and whether it has one
// ("testHasPath", false at first, as a node without a planned path answers).
const ScriptedBrain::Property<ScriptList<Vector>> kPath{"testPath:list(vector)", nullptr, nullptr, 3};
const ScriptedBrain::Property<bool> kHasPath{"testHasPath:truth", "false", nullptr, 3};
constexpr ScriptMessage<bool(ScriptList<Vector>)> kGetCurrentPath{"GetCurrentPath(pathPoints:list(vector)):truth"};
// Looked up by name on whichever entity stands in the list, so it needs no module declaration,
// unlike the properties above.
const ScriptNamedProperty<int32_t> kAgentFaction{"agentFaction:integer"};
struct ScriptedRoot : ScriptedBrain::Block<ScriptedRoot> {
  // This block is registered with Override and takes the place of the CharacterAIBrain root, so it
  // declares the locals that root has.
  CHARACTER_AI_BRAIN_ROOT_LOCALS;
  int Body() {
    // The body does nothing but wait, over and over, so the root takes no decision of its own and
    // the node acts through its message handlers.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Appends one AIAgentInfo per brain in list order and leaves what out already holds. With out
  // empty and two brains of factions 1 and 2, out ends with two entries carrying 1 and 2; an empty
  // brain list adds nothing.
  void Fill(const ScriptList<EntityRef>& brains, ScriptList<AIAgentInfo> out) {
    for (int32_t i = 0; i < brains.Size(); ++i) {
      ScriptFunctionLocal<AIAgentInfo> info;
      info->aiagent() = brains[i].Get();
      info->faction() = PropertyOf(brains[i].Get(), kAgentFaction).Get();
      out.PushBack(info.Get());
    }
  }
  void OnVisible(ScriptList<AIAgentInfo> out) { Fill(Property(kVisible).Get(), out); }
  void OnSeen(ScriptList<AIAgentInfo> out) { Fill(Property(kSees).Get(), out); }
  // A null target is answered false before the list is searched. Find gives an index, so the test
  // is >= 0: the first entry sits at 0 and must count as seen. The search uses the list OnSeen
  // reports from, which keeps the two answers in agreement; the fake target plays no part.
  void OnIsTargetSeen(ScriptReply<bool> out, EntityRef target, EntityRef) { out = target.Get() && Property(kSees).Find(target) >= 0; }
  void OnIsTargetHostile(ScriptReply<bool> out, EntityRef) { out = Property(kHostile).Get(); }
  // The position is ignored: the reply is the same for any point until the test changes
  // "testAccept". The query is counted whether it is accepted or refused.
  void OnIsPosReachable(ScriptReply<bool> out, Vector) {
    Property(kQueries) = Property(kQueries).Get() + 1;
    out = Property(kAccept).Get();
  }
  // The points and the reply are independent. With two points in "testPath" and "testHasPath"
  // false, the sender's list still grows by two while the reply is false, so a test that wants a
  // real path must set both.
  void OnGetCurrentPath(ScriptReply<bool> out, ScriptList<Vector> pathPoints) {
    for (int32_t i = 0; i < Property(kPath).Size(); ++i) pathPoints.PushBack(Property(kPath)[i].Get());
    out = Property(kHasPath).Get();
  }
};
// Override is needed on the root because the module derives from CharacterAIBrain, which has a
// root of its own. The returned pointer doubles as the success flag in RegisterFixtureTypes.
Script* RegisterScriptedBrain(int index) {
  using B = ScriptedRoot;
  return RegisterScriptModule<ScriptedBrain>(
      ScriptModuleHeader("ScriptedBrain", index).Base("AIBrainNode").Parent("CharacterAIBrain"),
      {Override(RootBlock<B>()), On<&B::OnVisible>(kGetVisibleAIEnemies), On<&B::OnSeen>(kGetSeenAIEnemies),
       On<&B::OnIsTargetSeen>(kIsTargetSeen), On<&B::OnIsTargetHostile>(kIsTargetHostile),
       On<&B::OnIsPosReachable>(kNativeIsPosReachable), On<&B::OnGetCurrentPath>(kGetCurrentPath)});
}

// --- A character as the brain and the perception read it.
struct TestCharacter : ScriptModule<TestCharacter> {};
// The quoted text gives the property's script name and type, and lookups by name go by that text.
// Renaming the C++ constant is harmless; changing the text cuts the link to readers of the old
// name.
const TestCharacter::Property<EntityRef> kCAIBrain{"m_eAIBrain:entity", nullptr, nullptr, 3};
const TestCharacter::Property<EntityRef> kCHandler{"m_eBehaviorHandler:entity", nullptr, nullptr, 3};
const TestCharacter::Property<EntityRef> kCDef{"m_eCharacterDef:entity", nullptr, nullptr, 3};
const TestCharacter::Property<EntityRef> kCVisual{"m_eCharacterVisual:entity", nullptr, nullptr, 3};
const TestCharacter::Property<EntityRef> kCPhysics{"m_eCharacterPhysics:entity", nullptr, nullptr, 3};
const TestCharacter::Property<float> kCFace{"m_nFaceHeading:number", "0", nullptr, 3};
const TestCharacter::Property<float> kCHealth{"m_nHealth:number", "100", nullptr, 3};
const TestCharacter::Property<bool> kCPlaceHolder{"m_tIsPlaceHolder:truth", "false", nullptr, 3};
const TestCharacter::Property<EntityRef> kCAttackTarget{"m_eAttackTarget:entity", nullptr, nullptr, 3};
const TestCharacter::Property<EntityRef> kCDodgeEnemy{"m_eDodgeEnemy:entity", nullptr, nullptr, 3};
// This flag and the next two are the stored answers of CharacterRootBlock, so a change made by a
// test shows at the next message.
const TestCharacter::Property<bool> kCStunned{"testStunned:truth", "false", nullptr, 3};
const TestCharacter::Property<bool> kCProne{"testProne:truth", "false", nullptr, 3};
const TestCharacter::Property<bool> kCImmune{"testImmune:truth", "false", nullptr, 3};
constexpr ScriptMessage<bool()> kStunnedMessage{"command_is_stunned:truth"};
constexpr ScriptMessage<bool()> kProneMessage{"command_is_prone:truth"};
constexpr ScriptMessage<bool(EntityRef)> kImmune{"command_animation_is_immune_to_attacks(eRequester:entity):truth"};
// Has no Body: it exists to turn three properties into replies. OnImmune ignores who asks, so
// immunity holds against each requester alike.
struct CharacterRootBlock : TestCharacter::Block<CharacterRootBlock> {
  void OnStunned(ScriptReply<bool> out) { out = Property(kCStunned).Get(); }
  void OnProne(ScriptReply<bool> out) { out = Property(kCProne).Get(); }
  void OnImmune(ScriptReply<bool> out, EntityRef) { out = Property(kCImmune).Get(); }
};
struct TestDef : ScriptModule<TestDef> {};
const TestDef::Property<int32_t> kDFaction{"m_iFaction:integer", "1", nullptr, 3};
const TestDef::Property<float> kDAttack{"m_nAttackDistance:number", "2.0", nullptr, 3};
// Reached through a message, while the attack distance is a plain property. The defaults differ,
// 3.0 against 2.0, so a result shows which distance was used.
const TestDef::Property<float> kDMelee{"testMelee:number", "3.0", nullptr, 3};
constexpr ScriptMessage<float()> kGetMaxMelee{"command_get_max_melee_distance:number"};
struct DefBlock : TestDef::Block<DefBlock> {
  void OnMelee(ScriptReply<float> out) { out = Property(kDMelee).Get(); }
};
// A capsule's actor: its collision group.
struct TestActor : ScriptModule<TestActor> {};
const TestActor::Property<int32_t> kAGroup{"collisionGroup:integer", "1", nullptr, 3};
struct TestCapsule : ScriptModule<TestCapsule> {};
// Null until a test links an actor. The collision group sits on the actor, so reading it from a
// capsule takes two steps.
const TestCapsule::Property<EntityRef> kPActor{"actor:entity", nullptr, nullptr, 3};
// The AI world: the line to the blocked character leaves the mesh.
struct TestWorld : ScriptModule<TestWorld> {};
const TestWorld::Property<EntityRef> kWBlocked{"testBlocked:entity", nullptr, nullptr, 3};
struct WorldBlock : TestWorld::Block<WorldBlock> {
  // The null check matters: "testBlocked" is null by default, and a null destination would
  // otherwise equal it and be reported as crossing. The origin is ignored, so the line towards the
  // blocked character crosses while the line from it to another does not.
  void OnCrossing(ScriptReply<bool> out, EntityRef, EntityRef to) { out = to.Get() && to.Get() == Property(kWBlocked).Get().Get(); }
};
constexpr ScriptMessage<bool(EntityRef, EntityRef)> kCrossing{
    "command_is_trace_line_between_characters_crossing_ai_mesh(eFromCharacterRoot:entity,eToCharacterRoot:entity):truth"};
// A caller of reachability queries: the answers it heard (1 true, 0 false).
struct TestCaller : ScriptModule<TestCaller> {};
const TestCaller::Property<ScriptList<int32_t>> kAnswers{"testAnswers:list(integer)", nullptr, nullptr, 3};
struct CallerBlock : TestCaller::Block<CallerBlock> {
  // Answers are appended as they arrive, so the list shows both their number and their order:
  // true, then false, gives 1, 0.
  void OnResult(bool t) { Property(kAnswers).PushBack(t ? 1 : 0); }
};
// A behaviour handler that records the enemy groups it is told of.
struct RecordingHandler : ScriptModule<RecordingHandler, BehaviorHandler> {};
const RecordingHandler::Property<ScriptList<EntityRef>> kSpotted{"testSpotted:list(entity)", nullptr, nullptr, 3};
// Replaces the root of BehaviorHandler, as ScriptedRoot does for the brain, and likewise idles in
// its body.
struct HandlerBlock : RecordingHandler::Block<HandlerBlock> {
  SCRIPT_LOCAL(EntityRef, ebehavior);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  SCRIPT_LOCAL(EntityRef, e);
  // Two script locals are both called "e", which C++ members cannot be, so the second gets its own
  // member name and passes the script name separately.
  SCRIPT_LOCAL_NAMED(EntityRef, e2, "e");
  SCRIPT_LOCAL(float, n);
  SCRIPT_LOCAL(float, nlowrunspeed);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Appends without looking for duplicates: a group announced twice appears twice, which lets a
  // test catch repeated announcements.
  void OnSpotted(EntityRef e0) { Property(kSpotted).PushBack(e0); }
};
// The combat orchestrator: whom a character attacks; erasures of the target.
struct OrchestratorD : ScriptModule<OrchestratorD> {};
const OrchestratorD::Property<EntityRef> kOAttacker{"orchestratorDoubleAttacker:entity", nullptr, nullptr};
const OrchestratorD::Property<EntityRef> kOVictim{"orchestratorDoubleVictim:entity", nullptr, nullptr};
const OrchestratorD::Property<int32_t> kORemoved{"orchestratorDoubleRemoved:integer", "0", nullptr};
constexpr ScriptMessage<EntityRef(EntityRef)> kOGetTarget{"command_get_target(eCharacterRoot:entity):entity"};
constexpr ScriptMessage<void(EntityRef)> kORemove{"command_remove_is_attacking(eCharacterRoot:entity)"};
struct OrchestratorBlock : OrchestratorD::Block<OrchestratorBlock> {
  // Knows a single pair. The character stored as attacker gets the victim; another character gets
  // an empty reference, meaning no target.
  void OnGetTarget(ScriptReply<EntityRef> out, EntityRef e) {
    out = e.Get() == Property(kOAttacker).Get().Get() ? Property(kOVictim).Get() : EntityRef();
  }
  // Counts the requests whoever they name. The attacker and victim stay as they were, so
  // OnGetTarget goes on naming the same victim afterwards.
  void OnRemove(EntityRef) { Property(kORemoved) = Property(kORemoved).Get() + 1; }
};

}  // namespace

// Registered under the name "CombatOrchestrator" and apart from RegisterFixtureTypes, because the
// caller chooses its index separately.
Script* RegisterOrchestrator(int index) {
  using B = OrchestratorBlock;
  return RegisterScriptModule<OrchestratorD>(ScriptModuleHeader("CombatOrchestrator", index).Base("Node"),
                                             {RootBlock<B>(), On<&B::OnGetTarget>(kOGetTarget), On<&B::OnRemove>(kORemove)});
}

// Takes eight consecutive indices in the order written: with first 200, ScriptedBrain gets 200,
// TestCharacter 201 and RecordingHandler 207. A new type therefore belongs at the end with the
// next offset, and callers must keep that index free too.
bool RegisterFixtureTypes(int first) {
  using C = CharacterRootBlock;
  using H = HandlerBlock;
  // The && chain stops at the first registration that fails. Those before it stay registered and
  // those after it are not tried; the result does not tell which one failed.
  return RegisterScriptedBrain(first) &&
         RegisterScriptModule<TestCharacter>(ScriptModuleHeader("TestCharacter", first + 1).Base("PivotNode"),
                                             {RootBlock<C>(), On<&C::OnStunned>(kStunnedMessage), On<&C::OnProne>(kProneMessage),
                                              On<&C::OnImmune>(kImmune)}) &&
         RegisterScriptModule<TestDef>(ScriptModuleHeader("TestDef", first + 2).Base("Node"),
                                       {RootBlock<DefBlock>(), On<&DefBlock::OnMelee>(kGetMaxMelee)}) &&
         RegisterScriptModule<TestActor>(ScriptModuleHeader("TestActor", first + 3).Base("Node"), {}) &&
         RegisterScriptModule<TestCapsule>(ScriptModuleHeader("TestCapsule", first + 4).Base("PivotNode"), {}) &&
         RegisterScriptModule<TestWorld>(ScriptModuleHeader("TestWorld", first + 5).Base("Node"),
                                         {RootBlock<WorldBlock>(), On<&WorldBlock::OnCrossing>(kCrossing)}) &&
         RegisterScriptModule<TestCaller>(ScriptModuleHeader("TestCaller", first + 6).Base("Node"),
                                          {RootBlock<CallerBlock>(), On<&CallerBlock::OnResult>(characteraibrain::kIsPosReachableResultToCaller)}) &&
         RegisterScriptModule<RecordingHandler>(
             ScriptModuleHeader("RecordingHandler", first + 7).Base("Node").Parent("BehaviorHandler"),
             {Override(RootBlock<H>()), Override(On<&H::OnSpotted>(behaviorhandler::kNewEnemyGroupSpotted))});
}

}  // namespace aiperceptionkit
