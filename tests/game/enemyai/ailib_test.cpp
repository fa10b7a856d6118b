// AILib (module 27): its registration, the curves and the agent base types,
// the forced-state judgement, the may-attack test, the closest tactical
// target and the reachability probes, with the library entity as self,
// against the kit's doubles of the AI neighbours, the written AI modules
// (the Perception never started) and written characters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/common/stublibraries.h"
#include "game/enemyai/perception_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatype.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/aiperceptionkit.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/registrationcheck.h"

namespace ailibtest {

using characterrootdoubles::Log;
using Lines = std::vector<std::string>;
// Module index passed to CallLibraryMember and GetScriptHandle. The bare member numbers in the
// tests are positions in the member list of the registration table, counted from 0: GetIndentation
// is 2, MayAttack is 10, FindClosestTargetWithTacticalOptions is 19. Inserting a member shifts the
// numbers of those after it, and the calls here must follow.
const int kAILib = 27;

// A behaviour that keeps a forced state and asks AILib to judge it.
struct ForcedProbe : ScriptModule<ForcedProbe> {};
const ForcedProbe::Property<EntityRef> kProbeRoot{"m_eCharacterRoot:entity", nullptr, nullptr, 3};
const ForcedProbe::Property<EntityRef> kProbePerception{"m_ePerception:entity", nullptr, nullptr, 3};
const ForcedProbe::Property<EntityRef> kProbeHandler{"m_eBehaviorHandler:entity", nullptr, nullptr, 3};
const ForcedProbe::Property<EntityRef> kProbeBrain{"m_eAIBrain:entity", nullptr, nullptr, 3};
const ForcedProbe::Property<ForcedStateData> kProbeState{"probeState:ForcedStateData", nullptr, nullptr};
const ForcedProbe::Property<bool> kProbeGoesOn{"probeGoesOn:truth", "false", nullptr};
// Counts the stop commands received. The test sets it back to 0 before a check, so a 1 afterwards
// means that this check ended the state exactly once.
const ForcedProbe::Property<int32_t> kProbeStops{"probeStops:integer", "0", nullptr};
const ForcedProbe::Property<EntityRef> kProbeForced{"probeForced:entity", nullptr, nullptr};
// The three Now properties are copies of the record's fields taken after the judgement, so that
// the test can read plain values by name instead of unpacking the struct.
const ForcedProbe::Property<int32_t> kProbeStateNow{"probeStateNow:integer", "0", nullptr};
const ForcedProbe::Property<int32_t> kProbeMaskNow{"probeMaskNow:integer", "0", nullptr};
const ForcedProbe::Property<float> kProbeStopNow{"probeStopNow:number", "0", nullptr};
constexpr ScriptMessage<void(int32_t, int32_t, float)> kProbeCheck{"probe_check(forced:integer,mask:integer,stop:number)"};
struct ProbeRoot : ForcedProbe::Block<ProbeRoot> {
  void OnCheck(int32_t forced, int32_t mask, float stop) {
    Property(kProbeState)->iForcedState() = forced;
    Property(kProbeState)->iForcedStateStopCriteriaBitMask() = mask;
    Property(kProbeState)->nForcedStateStopTime() = stop;
    // Set to true first: a false found by the test must then have been written by the call and
    // cannot be the default or a leftover of the previous check.
    Property(kProbeGoesOn) = true;
    // Self goes along as the behaviour because the library sends its stop command back to that
    // entity, where OnStop counts it.
    HANDLER_CALL_FOR(Property(kProbeGoesOn), ailib::kCheckForcedState, EntityRef(Self()), Property(kProbeState).Get());
    Property(kProbeStateNow) = Property(kProbeState)->iForcedState();
    Property(kProbeMaskNow) = Property(kProbeState)->iForcedStateStopCriteriaBitMask();
    Property(kProbeStopNow) = Property(kProbeState)->nForcedStateStopTime();
  }
  void OnStop() { Property(kProbeStops) += 1; }
  void OnGetForced(ScriptReply<EntityRef> out) { out = Property(kProbeForced).Get(); }
};
Script* RegisterForcedProbe(int index) {
  using B = ProbeRoot;
  return RegisterScriptModule<ForcedProbe>(ScriptModuleHeader("ForcedProbe", index).Base("Node"),
                                           {RootBlock<B>(), On<&B::OnCheck>(kProbeCheck), On<&B::OnStop>(ailib::kCommandStopForcedState),
                                            On<&B::OnGetForced>(ailib::kCommandGetForcedState)});
}

class AILibTest : public ::testing::Test {
protected:
  // The order counts: shared double state is cleared, the kit is built, doubles and written
  // modules are put in, and then the kit starts. The probe and fixture types are registered on the
  // running kit, before entities are made from them.
  void SetUp() override {
    characterrootdoubles::ClearAll();
    m_kit.reset(new GameModuleKit());
    characterrootdoubles::UseDoubles(*m_kit);
    characterrootdoubles::UseGameAIDoubles(*m_kit);
    characterrootdoubles::UseWrittenAI(*m_kit);
    ASSERT_TRUE(m_kit->Start());
    ASSERT_NE(nullptr, RegisterForcedProbe(600));
    // The kit's scripted brain (its node accepts reachability queries) and
    // its neighbours.
    ASSERT_TRUE(aiperceptionkit::RegisterFixtureTypes(610));
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    // Library 24 holds the global reference through which the forced-state judgement finds the
    // orchestrator; without it the leader question would not reach this entity.
    Kit().SetPropertyValue(m_kit->Library(24), "g_eCombatOrchestrator", EntityRef(m_orchestrator));
    m_def = m_kit->Make("PartnerDef", "definition");
    m_handler = m_kit->Make("BehaviorHandler", "handler");
    m_perception = m_kit->Make("Perception", "perception");
    // Never started, with its next tactical refresh far ahead: the bits of
    // its known enemies stay as a test writes them.
    Kit().SetPropertyValue(m_perception, "_nNextTacticalUpdate", 1.0e9f);
    // The way from a character to its definition runs over the handler: Character stores the
    // handler, and the handler holds the definition and the perception. The attack distance and
    // visual range that tests write to m_def are found along this path.
    Kit().SetPropertyValue(m_handler, "m_eAIDef", EntityRef(m_def));
    Kit().SetPropertyValue(m_handler, "m_ePerception", EntityRef(m_perception));
    m_self = Character("self", Vector(0.0f, 0.0f, 0.0f));
  }
  // The kit goes first, while the doubles' shared state still exists, and the clearing afterwards
  // keeps that state from reaching the next test.
  void TearDown() override {
    m_kit.reset();
    characterrootdoubles::ClearAll();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  // An enemy the perception knows, with its tactical bits.
  void AddKnown(Entity* enemy, int32_t info) {
    // The list read here is a handle on the perception's own property, not a copy: Resize and the
    // field writes below change what the library sees later.
    const ScriptList<EnemyStruct> known = Kit().Property<ScriptList<EnemyStruct>>(m_perception, "m_KnownEnemyStructList");
    const int32_t at = known.Size();
    known.Resize(at + 1);
    known[at]->eCharacterRoot() = EntityRef(enemy);
    known[at]->iTacticalInfo() = info;
  }
  // The orchestrator's leader question and the perception's target
  // question, in the order they were asked since the kit's log was cleared.
  Lines Asked() {
    // Reads the kit's message log, which records receiver and signature id. It therefore shows
    // questions put to the written perception too, which Log() does not list in the forced-state
    // test.
    Lines lines;
    for (const RecordedMessage& m : Kit().GetLog()) {
      if (m.receiver == m_orchestrator && m.messageId == ScriptSignatureId("command_leader_present(integer)"))
        lines.push_back("orchestrator: command_leader_present");
      if (m.receiver == m_perception && m.messageId == ScriptSignatureId("command_get_target"))
        lines.push_back("perception: command_get_target");
    }
    return lines;
  }
  // A written character in play, with the shared handler.
  Entity* Character(const char* name, const Vector& at) {
    Entity* root = m_kit->Make("CharacterRoot", name, "PivotNode", m_kit->Scene());
    Kit().SetPropertyValue(root, "worldPos", at);
    // In play and with health above 0, as the library wants a target to be. Tests change one of
    // these two to see the target refused.
    Kit().SetPropertyValue(root, "m_tIsPlaceHolder", false);
    Kit().SetPropertyValue(root, "m_nHealth", 100.0f);
    Kit().SetPropertyValue(root, "m_eBehaviorHandler", EntityRef(m_handler));
    return root;
  }
  template <typename R, typename... A>
  R Call(int member, const A&... args) {
    ValueCell cells[32] = {};
    EXPECT_TRUE(CallLibraryMember<R>(cells, kAILib, member, args...)) << member;
    return CellTraits<R>::Read(cells);
  }
  template <typename... A>
  void Run(int member, const A&... args) {
    ValueCell cells[32] = {};
    EXPECT_TRUE(CallLibraryMember<void>(cells, kAILib, member, args...)) << member;
  }
  // Text results need their own path: the string is copied into a std::string first and released
  // with DestroyValue after. The other order would read a released string. A null text becomes an
  // empty one.
  std::string Text(int member, int32_t value) {
    ValueCell cells[8] = {};
    EXPECT_TRUE(CallLibraryMember<ScriptText>(cells, kAILib, member, value));
    const std::string text = GetCellText(cells) ? GetCellText(cells) : "";
    g_stringType->DestroyValue(cells);
    return text;
  }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_orchestrator = nullptr;
  Entity* m_def = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_perception = nullptr;
  Entity* m_self = nullptr;
};

REGISTRATION_TABLE(27) {
  const ExpectedType type{"AILib", 27, "Node", nullptr, true, false};
  const std::vector<ExpectedProperty> properties = {
      {"g_eGroupManager", "Entity", nullptr, nullptr, 3},      {"g_eAiDefList", "list(Entity)", nullptr, nullptr, 3},
      {"g_eGlobalAiParameters", "Entity", nullptr, nullptr, 3}, {"g_eWaypointController", "Entity", nullptr, nullptr, 3},
      {"g_vInfinityPosition", "vector", nullptr, nullptr, 3}};
  // Position in this list is the member number used by the calls. A signature holds the parameters
  // first, then the locals, then the return: IsReachablePosition takes four arguments, and result,
  // iagenttype, i and voffset are its locals.
  const std::vector<ExpectedMember> members = {
      {"CreateRootBehavior", EXPECT_FUNCTION, 3, {"eCharacterRoot:Entity", "sScript:string", "behavior:Entity", "<return>:Entity"}},
      {"GetDef", EXPECT_FUNCTION, 3, {"eCharacterRoot:Entity", "<return>:Entity"}},
      {"GetIndentation", EXPECT_FUNCTION, 3, {"numindents:integer", "str:string", "i:integer", "<return>:string"}},
      {"FlatDist", EXPECT_FUNCTION, 3, {"v1:vector", "v2:vector", "<return>:number"}},
      {"TruthToStr", EXPECT_FUNCTION, 3, {"t:truth", "<return>:string"}},
      {"HalfBell", EXPECT_FUNCTION, 3, {"t:number", "t2:number", "<return>:number"}},
      {"SymmetricHalfBell", EXPECT_FUNCTION, 3, {"t:number", "n:number", "<return>:number"}},
      {"BellFactor", EXPECT_FUNCTION, 3, {"elapsed:number", "totaltime:number", "value:number", "halftime:number", "<return>:number"}},
      {"DeriveBaseAgentBaseType", EXPECT_FUNCTION, 3, {"iCharacterType:integer", "s:string", "<return>:integer"}},
      {"SetGoodDodgeDir", EXPECT_FUNCTION, 3,
       {"eAttacker:Entity", "eDodger:Entity", "vdirtododge:vector", "nfaceheading:number", "nmoveheading:number"}},
      {"MayAttack", EXPECT_FUNCTION, 3, {"eAttackerCharacterRoot:Entity", "eTargetCharacterRoot:Entity", "<return>:truth"}},
      {"IsPosBehind", EXPECT_FUNCTION, 3,
       {"vPos:vector", "eCharacterRoot:Entity", "characterdir:vector", "targetdir:vector", "dot:number", "<return>:truth"}},
      {"IsAFacingB", EXPECT_FUNCTION, 3, {"eA:Entity", "eB:Entity", "vdir:vector", "<return>:truth"}},
      {"IsReachablePosition", EXPECT_FUNCTION, 3,
       {"eWayfind:Entity", "vPos:vector", "nStepSize:number", "iIterations:integer", "result:vector", "iagenttype:integer",
        "i:integer", "voffset:vector", "<return>:truth"}},
      {"CheckForcedState", EXPECT_FUNCTION, 3, {"eBehavior:Entity", "localState:ForcedStateData", "etarget:Entity", "<return>:truth"}},
      {"StopForcedState", EXPECT_FUNCTION, 3, {"eBehavior:Entity", "localState:ForcedStateData"}},
      {"ShouldAcquireNewTarget", EXPECT_FUNCTION, 3, {"eTarget:Entity", "<return>:truth"}},
      {"AttackPathClear", EXPECT_FUNCTION, 3,
       {"nHeading:number", "nLength:number", "eCharacterRoot:Entity", "eTarget:Entity", "vmovedir:vector", "ephys:Entity",
        "collinfolist:list(PhysicsCastHitInfo)", "pos:vector", "ireferencestotargetfound:integer", "i:integer", "treturn:truth",
        "<return>:truth"}},
      {"PathClear", EXPECT_FUNCTION, 3,
       {"eCharacterRoot:Entity", "vPosTo:vector", "vmovedir:vector", "nlength:number", "ephys:Entity",
        "collinfolist:list(PhysicsCastHitInfo)", "pos:vector", "<return>:truth"}},
      {"FindClosestTargetWithTacticalOptions", EXPECT_FUNCTION, 3,
       {"eCharacterRoot:Entity", "ePerception:Entity", "iTacticalBitmask:integer", "resultlist:list(Entity)", "i:integer",
        "nclosestdist:number", "iclosestindex:integer", "<return>:Entity"}},
      {"RegisterAiDef", EXPECT_FUNCTION, 3, {"aiDef:Entity", "i:integer"}},
      {"UnRegisterAiDef", EXPECT_FUNCTION, 3, {"aiDef:Entity", "i:integer"}},
      {"ShowHeadingAndFacing", EXPECT_FUNCTION, 3, {"eCharacterRoot:Entity", "nHeading:number", "nFacing:number"}},
      {"_root", EXPECT_ROOT, 3, {}}};
  return {type, properties, members};
}

TEST_F(AILibTest, RegistersItsVariablesFunctionsAndEnumerations) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(27));
  // _root follows the 23 functions numbered 0 to 22, so its block index is 23.
  EXPECT_EQ(23, GetScriptHandle(kAILib)->GetRootBlock());
  EXPECT_EQ(Lines(), CheckEnumValues({{"ROOT_BEHAVIOR", "ROOT_BEHAVIOR___NONE", -1},
                                      {"STATE_OF_MIND", "STATE_OF_MIND___AGGRESSIVE", 1},
                                      {"AI_DEF_TYPE", "AI_DEF_TYPE___LEADER_DEF", 1},
                                      {"AGENT_BASE_TYPE", "AGENT_BASE_TYPE___UNDERBOSS", 6},
                                      {"ENEMY", "ENEMY___RETURN_TO_COMBAT_ZONE", 8},
                                      {"STOP_CRITERIA", "STOP_CRITERIA___STATE_NOT_RUNNING", 8},
                                      {"TACTICAL_INFO", "TACTICAL_INFO___IS_PRIMARY_TARGET", 65536},
                                      {"UNDERBOSS_PHASES", "PHASE4", 4},
                                      {"UNDERBOSS_PHASES", "FLEE", 0}}));
}

TEST_F(AILibTest, CurvesIndentationAndAgentBaseTypes) {
  struct Curve {
    int member;
    float a;
    float b;
    float expected;
  };
  // HalfBell (5) gives 0 for -1, 1 for 2, and 0.35355 at 0.5, which is 0.5 to the power 1.5.
  // SymmetricHalfBell (6) at 0.25 gives 0.14645, which is 0.5 - 0.35355. BellFactor (7) reaches 1
  // at half the total time: 5 of 10 gives 1, and 2.5 is halfway to that point, so it gives
  // HalfBell's value for 0.5.
  const Curve curves[] = {{5, 0.5f, 0.0f, 0.35355f}, {5, 2.0f, 0.0f, 1.0f},    {5, -1.0f, 0.0f, 0.0f},
                          {6, 0.25f, 0.0f, 0.14645f}, {7, 5.0f, 10.0f, 1.0f}, {7, 2.5f, 10.0f, 0.35355f}};
  for (const Curve& c : curves) {
    const float got = c.member == 7 ? Call<float>(c.member, c.a, c.b) : Call<float>(c.member, c.a);
    EXPECT_NEAR(c.expected, got, 1e-5f) << c.member << " " << c.a;
  }
  EXPECT_EQ("", Text(2, 0));
  EXPECT_EQ("", Text(2, -3));
  EXPECT_EQ("   ", Text(2, 3));
  // Height is left out: the differences are 3 in x and 4 in z, hence 5. With the 9 in y counted it
  // would be about 10.3.
  EXPECT_FLOAT_EQ(5.0f, Call<float>(3, Vector(0.0f, 7.0f, 0.0f), Vector(3.0f, -2.0f, 4.0f)));
  // Pairs of character type and base type. Different types may share a base, as 0 and 1 do, and 26
  // and 27; type 25 gives 6, the underboss value checked in the enumeration test.
  const int32_t table[][2] = {{0, 1}, {1, 1}, {9, 4}, {10, 3}, {11, 5}, {25, 6}, {26, 2}, {27, 2}};
  for (const auto& row : table) EXPECT_EQ(row[1], Call<int32_t>(8, row[0])) << "type " << row[0];
}

TEST_F(AILibTest, ForcedStatesEndByTheirCriteriaInOrder) {
  Entity* probe = m_kit->Make("ForcedProbe", "behaviour");
  Kit().SetPropertyValue(probe, "m_eCharacterRoot", EntityRef(m_self));
  Kit().SetPropertyValue(probe, "m_ePerception", EntityRef(m_perception));
  // Runs one judgement from a clean slate and returns whether the state goes on. Both logs and the
  // stop counter are emptied first, so the expectations after a call speak about that call alone.
  const auto check = [&](int32_t forced, int32_t mask, float stop) {
    Kit().SetPropertyValue(probe, "probeStops", 0);
    Log().clear();
    Kit().ClearLog();
    Kit().SendValues(probe, "probe_check(integer,integer,number)", forced, mask, stop);
    return Kit().Property<bool>(probe, "probeGoesOn");
  };
  // No forced state: false, nothing sent.
  EXPECT_FALSE(check(0, 2, 50.0f));
  // Mask 2 with a stop time ahead would let a running state go on, so the false comes from the
  // forced state being 0. No stop command goes out, since nothing is running.
  EXPECT_EQ(0, Kit().Property<int32_t>(probe, "probeStops"));
  EXPECT_EQ(Lines(), Log());
  EXPECT_EQ(Lines(), Asked());
  // A mask of 0 ends at once and clears the record to (0, -1, 0).
  EXPECT_FALSE(check(7, 0, 50.0f));
  EXPECT_EQ(1, Kit().Property<int32_t>(probe, "probeStops"));
  EXPECT_EQ(0, Kit().Property<int32_t>(probe, "probeStateNow"));
  EXPECT_FLOAT_EQ(-1.0f, Kit().Property<float>(probe, "probeStopNow"));
  EXPECT_EQ(0, Kit().Property<int32_t>(probe, "probeMaskNow"));
  // The timer holds while the clock is not past the stop time.
  AdvanceWorldLibClocks(12.0f, 12.0f);
  // Mask 2 is the timer. The clock stands at 12 and so does the stop time: equal still counts as
  // running, and the extra 0.01 below tips it over.
  EXPECT_TRUE(check(7, 2, 12.0f));
  EXPECT_EQ(0, Kit().Property<int32_t>(probe, "probeStops"));
  AdvanceWorldLibClocks(0.01f, 0.01f);
  EXPECT_FALSE(check(7, 2, 12.0f));
  EXPECT_EQ(1, Kit().Property<int32_t>(probe, "probeStops"));
  // Leader and timer both failing: only the orchestrator is asked.
  EXPECT_FALSE(check(7, 1 | 2 | 4 | 8, 0.0f));
  // The clock is at 12.01 and the stop time is 0, so the timer alone would also end the state. The
  // single leader question and the single stop show that the judgement ends at the first criterion
  // that fails.
  EXPECT_EQ((Lines{"orchestrator: command_leader_present(0)"}), Log());
  EXPECT_EQ((Lines{"orchestrator: command_leader_present"}), Asked());
  EXPECT_EQ(1, Kit().Property<int32_t>(probe, "probeStops"));
  // A leader present and time left: the perception's target decides.
  characterrootdoubles::Answers<bool>()["orchestrator.command_leader_present"] = true;
  EXPECT_TRUE(check(7, 1 | 2 | 4, 100.0f));
  EXPECT_EQ((Lines{"orchestrator: command_leader_present(0)"}), Log());
  EXPECT_EQ((Lines{"orchestrator: command_leader_present", "perception: command_get_target"}), Asked());
}

TEST_F(AILibTest, MayAttackUpToTheAttackDistanceOfTheAttackersDefinition) {
  Kit().SetPropertyValue(m_def, "m_nAttackDistance", 3.0f);
  Entity* target = Character("target", Vector(3.0f, 0.0f, 0.0f));
  EXPECT_TRUE(Call<bool>(10, EntityRef(m_self), EntityRef(target))) << "exactly at the attack distance";
  Kit().SetPropertyValue(target, "worldPos", Vector(3.01f, 0.0f, 0.0f));
  EXPECT_FALSE(Call<bool>(10, EntityRef(m_self), EntityRef(target)));
  Kit().SetPropertyValue(target, "worldPos", Vector(1.0f, 0.0f, 0.0f));
  EXPECT_TRUE(Call<bool>(10, EntityRef(m_self), EntityRef(target)));
  EXPECT_FALSE(Call<bool>(10, EntityRef(m_self), EntityRef()));
  // The target is still 1 away, well inside the distance of 3, so the refusal comes from the
  // placeholder flag alone.
  Kit().SetPropertyValue(target, "m_tIsPlaceHolder", true);
  EXPECT_FALSE(Call<bool>(10, EntityRef(m_self), EntityRef(target))) << "out of play";
}

TEST_F(AILibTest, TheClosestTacticalTargetComparesSquaredDistancesWithThePlainRange) {
  // The squared distance is held against 9 itself, so the search reaches to 3, not 9. The near
  // enemy at 2.9 gives 8.41 and passes; the far one at 3.5 does not.
  Kit().SetPropertyValue(m_def, "m_nVisualRange", 9.0f);
  Entity* far = Character("far", Vector(3.5f, 0.0f, 0.0f));
  Entity* near = Character("near", Vector(0.0f, 0.0f, 2.9f));
  Entity* dead = Character("dead", Vector(0.5f, 0.0f, 0.0f));
  // At 0.5 this one would win on distance with 0.25, so the null answer below also shows that a
  // target without health is passed over.
  Kit().SetPropertyValue(dead, "m_nHealth", 0.0f);
  AddKnown(dead, 2 | 512);
  AddKnown(far, 2 | 512);
  EXPECT_EQ(nullptr, Call<EntityRef>(19, EntityRef(m_self), EntityRef(m_perception), 0).Get()) << "3.5 m: 12.25 is not below 9";
  EXPECT_EQ(1, Kit().CountReceived(m_perception, "command_update_tactical_info"));
  AddKnown(near, 2);
  EXPECT_EQ(near, Call<EntityRef>(19, EntityRef(m_self), EntityRef(m_perception), 2).Get());
  // A target must have both bits of the mask: 2 alone does not satisfy 2 | 512 = 514. The two
  // enemies that do carry both are ruled out by range and health.
  EXPECT_EQ(nullptr, Call<EntityRef>(19, EntityRef(m_self), EntityRef(m_perception), 2 | 512).Get()) << "near lacks 512";
}

TEST_F(AILibTest, DefinitionsByCharacterTypeWithTheTableGuarded) {
  Entity* second = m_kit->Make("PartnerDef", "second");
  Entity* stray = m_kit->Make("PartnerDef", "stray");
  Kit().SetPropertyValue(m_def, "m_iaitype", 9);
  Kit().SetPropertyValue(second, "m_iaitype", 9);
  // 28 lies outside the table. Registering this definition must leave the table as it was, and
  // asking for type 28 later still gives null.
  Kit().SetPropertyValue(stray, "m_iaitype", 28);
  Run(20, EntityRef(m_def));
  Run(20, EntityRef(second));
  Run(20, EntityRef(stray));
  Kit().SetPropertyValue(m_self, "_iCharacterType", 9);
  EXPECT_EQ(second, Call<EntityRef>(1, EntityRef(m_self)).Get()) << "the later definition replaces the earlier";
  // One below the range, one just past it and one far past it: each gives null instead of reading
  // beyond the table.
  for (int32_t type : {-1, 28, 400}) {
    Kit().SetPropertyValue(m_self, "_iCharacterType", type);
    EXPECT_EQ(nullptr, Call<EntityRef>(1, EntityRef(m_self)).Get()) << type;
  }
  Run(21, EntityRef(m_def));  // not in the table: nothing changes
  Kit().SetPropertyValue(m_self, "_iCharacterType", 9);
  EXPECT_EQ(second, Call<EntityRef>(1, EntityRef(m_self)).Get());
  // Removal goes by the entity, not by the type: m_def has type 9 as well, yet the slot empties
  // only when second is removed.
  Run(21, EntityRef(second));
  EXPECT_EQ(nullptr, Call<EntityRef>(1, EntityRef(m_self)).Get());
}

// The brain's query says whether it was accepted, not whether the position
// is reachable: the probes go out, agentType is restored, the answer is false.
TEST_F(AILibTest, ReachabilityProbesAreNotTakenForAnswers) {
  // The written brain on a node that accepts every query, as one with its
  // middleware entity in a running AI world does (the answer, which the
  // middleware would send later, never comes here); the probes it receives
  // are logged beside its writes.
  Entity* brain = m_kit->Make("ScriptedBrain", "brain", "AIBrainNode", m_kit->Scene());
  ASSERT_NE(nullptr, brain);
  characterrootdoubles::LogDeliveriesTo(*m_kit, {"ScriptedBrain"});
  Kit().SetPropertyValue(brain, "agentType", int32_t(1));
  Log().clear();
  // With -1 iterations the probe loop has no turn, so the position itself is the one query.
  EXPECT_FALSE(Call<bool>(13, EntityRef(brain), Vector(1.0f, 0.0f, 0.0f), 0.5f, int32_t(-1)));
  EXPECT_EQ((Lines{"brain: agentType=2", "brain: IsPosReachable((1,0,0))", "brain: agentType=1"}), Log());
  EXPECT_EQ(1, Kit().Property<int32_t>(brain, "agentType"));
  Log().clear();
  EXPECT_FALSE(Call<bool>(13, EntityRef(brain), Vector(1.0f, 0.0f, 0.0f), 0.5f, int32_t(0)));
  // 1 write of 2, 1 query for vPos, 6 probes and 1 write back make 9. The loop bound is inclusive,
  // as 0 iterations still gives one round.
  EXPECT_EQ(9u, Log().size()) << "vPos, then six probes for i = 0, between the two agentType writes";
}

}  // namespace ailibtest

namespace ailibtest {

// AttackPathClear sweeps the attacker's capsule through the engine's physics
// world: only the target's own capsule (or group 2) leaves the path clear.
class AttackPathTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    ASSERT_TRUE(m_kit->Start());
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    // The stone answers the sweep's sheets (2 and 512) and moves (1).
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 2u | 512u);
    PivotBookKit::SheetOf(m_physics->DefaultBook(), 0)->SetCollisionMask(1u | 2u | 512u);
    Kit().SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    m_def = m_kit->Make("CharacterDef", "def");
    Kit().SetPropertyValue(m_def, "m_icharactertype", 7);
    m_attacker = Character("attacker", Vector(0, 0.9f, 0));
    // Attacker and target share x and height and lie 3 apart along z, the direction that heading 0
    // sweeps.
    m_target = Character("target", Vector(0, 0.9f, 3));
    // One step lets the physics world take in the new capsules; the test repeats this after adding
    // a body and before sweeping again.
    m_physics->Step(1.0f / 60.0f);
  }
  void TearDown() override {
    m_physics.reset();
    m_kit.reset();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  // A character root with an activated controller capsule at the position.
  Entity* Character(const char* name, const Vector& at) {
    Entity* root = m_kit->Make("CharacterRoot", name, "PivotNode");
    Kit().SetPropertyValue(root, "m_eCharacterDef", EntityRef(m_def));
    Entity* capsule = m_physics->Capsule("CharacterPhysics", "MovementPhysics", CastToNodeClass(root), at, 4, 1);
    Kit().SetPropertyValue(root, "m_eCharacterPhysics", EntityRef(capsule));
    Kit().SendValues(capsule, "command_activate_collision(entity)", EntityRef(root));
    return root;
  }
  // Asks for a sweep along heading 0 from the attacker over the given length. Member 17 is
  // AttackPathClear; true means the path counts as clear.
  bool Clear(float length) {
    ValueCell cells[32] = {};
    EXPECT_TRUE(CallLibraryMember<bool>(cells, 27, 17, 0.0f, length, EntityRef(m_attacker), EntityRef(m_target)));
    return GetCellTruth(cells);
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_def = nullptr;
  Entity* m_attacker = nullptr;
  Entity* m_target = nullptr;
};

TEST_F(AttackPathTest, OnlyTheTargetsCapsuleLeavesThePathClear) {
  // A length of 5 reaches past the target at 3, so the sweep does meet its capsule and accepts it.
  EXPECT_TRUE(Clear(5.0f)) << "the target's own capsule";
  Character("bystander", Vector(0, 0.9f, 1.5f));
  m_physics->Step(1.0f / 60.0f);
  EXPECT_FALSE(Clear(5.0f)) << "another character first";
  EXPECT_TRUE(Clear(0.5f)) << "short of everyone";
  m_physics->Box(Vector(0, 1, 1.0f), Vector(2, 2, 0.1f));
  m_physics->Step(1.0f / 60.0f);
  EXPECT_FALSE(Clear(5.0f)) << "a wall";
}

}  // namespace ailibtest
