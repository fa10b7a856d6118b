// The boss's phase behaviour (UnderbossPhase1 333) in the kit's boss arena
// (tests/support/bossarena.h) on a written CharacterRoot with the written
// behaviour handler, perception, boss definition, brain, movement behaviour,
// game-event control, speech control and player manager; the boss's
// animation controller is a written one (what it is told and its
// enumerations' changes logged), its logic the kit's double holding the
// animation state the test sets; the orchestrator is the kit's recording
// double; the combat behaviour above the phases is the written one (not
// started). Korvane is player-controlled, Brannock an AI partner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/characterbody/physicssimulation_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "kernel/script/runtime/scriptdeliverytap.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "libs/toolbox/quat.h"
#include "tests/support/animationctrldoubles.h"
#include "tests/support/bossarena.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/registrationcheck.h"

namespace underbossphase1test {

using characterrootdoubles::Answers;
using characterrootdoubles::Log;
using characterrootdoubles::LogOf;
using Lines = std::vector<std::string>;
const float kFrame = 0.1f;
const float kPi = 3.14159265f;

// The phase's variables the game knows by id only.
const uint32_t kCombatBehaviorId = 0xb82a77f8u, kMovementBehaviorId = 0x69d83a56u, kAttackerListId = 0x261fb6adu,
               kAttackCountListId = 0x5cbcf2a0u, kAttackTimeListId = 0x6c1138eau, kCounterAttackId = 0xf1a93522u,
               kCounterAttackTimeId = 0x658ae3ccu, kForgetAttackersTimeId = 0xbff6eec1u, kJumpLadderId = 0xc21244ffu,
               kStartPosId = 0x82b9e1e2u, kLookatPosId = 0xc341c577u, kPipeWeaponId = 0x2bbda37eu,
               kFlameThrowerId = 0xe8d5a36eu, kFlamerPointId = 0xa48ac37au, kPhase4PlatformId = 0x1129ac23u,
               kJumpPointId = 0xa1672299u, kMinionsRagdollAdminId = 0xabb36fc4u, kSidewallsId = 0xe66d9ef2u,
               kFlamethrowerLightId = 0x88d52386u, kFlamethrowerMuzzleLightId = 0x6f85badeu, kResidualLimiterId = 0x4ef3f1e0u,
               kMinionWaveId = 0x853974ddu, kEndHealthFractionId = 0xd0034c81u, kLastHitTimeId = 0xfda4dea7u,
               kWasHitId = 0x1334f9d9u, kAttackerFinishedComboId = 0xca78198fu, kDelayTimeId = 0x9ff31bcdu,
               kPhase4StepId = 0x607c6810u;
template <typename T>
T ById(Entity* e, uint32_t id) {
  return NamedPropertyRef<T>(e, id, true).Get();
}
template <typename T>
void SetById(Entity* e, uint32_t id, const T& value) {
  NamedPropertyRef<T>(e, id, true) = value;
}

// --- Registration: the whole type, its phase-four members too.
std::vector<ExpectedProperty> PhaseProperties() {
  const char* const entity = "Entity";
  return BehaviorProperties({
      {"m_iPhase", "integer", "1", "control=autodropdown|items=UNDERBOSS_PHASES|caption=phase", 3},
      {"m_iHitsBeforeCounter", "integer", "2", nullptr, 3, 0xb13886f5u},
      {"m_iHitsBeforeBlock", "integer", "3", nullptr, 3},
      {"m_eCombatBehavior", entity, nullptr, nullptr, 0, kCombatBehaviorId},
      {"m_eMovementBehavior", entity, nullptr, nullptr, 0, kMovementBehaviorId},
      {"m_eAttackerList", "list(Entity)", nullptr, nullptr, 0, kAttackerListId},
      {"m_iAttackCountList", "list(integer)", nullptr, nullptr, 0, kAttackCountListId},
      {"m_nAttackTimeList", "list(number)", nullptr, nullptr, 0, kAttackTimeListId},
      {"m_tCounterAttack", "truth", nullptr, nullptr, 0, kCounterAttackId},
      {"m_nCounterAttackTime", "number", nullptr, nullptr, 0, kCounterAttackTimeId},
      {"m_nForgetAttackersTime", "number", "0.000000", nullptr, 0, kForgetAttackersTimeId},
      {"m_nSpare1", "number", nullptr, nullptr, 0, 0x2720e800u},
      {"m_tAttackerFinishedCombo", "truth", nullptr, nullptr, 0, kAttackerFinishedComboId},
      {"m_nTargetProneTime", "number", nullptr, nullptr, 0, 0xc87fd0efu},
      {"m_eJumpLadder", entity, nullptr, nullptr, 0, kJumpLadderId},
      {"m_eStartPos", entity, nullptr, nullptr, 0, kStartPosId},
      {"m_eLookatPos", entity, nullptr, nullptr, 0, kLookatPosId},
      {"m_ePipeWeapon", entity, nullptr, nullptr, 0, kPipeWeaponId},
      {"m_nKnockdownRadius", "number", "2.500000", "control=slider|min=2.0|max=20.0|caption=Knockdown radius", 0, 0x77080c5bu},
      {"m_nDamageRadius", "number", "2.500000", "control=slider|min=2.0|max=20.0|caption=Damage radius", 0, 0x5fef04b6u},
      {"m_nShockDamage", "number", "10.000000", "control=slider|min=0.0|max=50.0|caption=Shock Damage", 0, 0x947d50e2u},
      {"m_nShockSpread", "number", "5.000000", "control=slider|min=5.0|max=50.0|caption=Shock spread (m/s)", 0, 0xe5ee8ca1u},
      {"m_eFlameThrower", entity, nullptr, nullptr, 0, kFlameThrowerId},
      {"m_eFlamerPoint", entity, nullptr, nullptr, 0, kFlamerPointId},
      {"m_ePhase4Platform", entity, nullptr, nullptr, 0, kPhase4PlatformId},
      {"m_eJumpPoint", entity, nullptr, nullptr, 0, kJumpPointId},
      {"m_eMinionsRagdollAdmin", entity, nullptr, nullptr, 0, kMinionsRagdollAdminId},
      {"m_eSidewalls", entity, nullptr, nullptr, 0, kSidewallsId},
      {"m_eFlamethrowerLight", entity, nullptr, nullptr, 0, kFlamethrowerLightId},
      {"m_eFlamethrowerMuzzleLight", entity, nullptr, nullptr, 0, kFlamethrowerMuzzleLightId},
      {"m_nSpare2", "number", nullptr, nullptr, 0, 0xef4f8f5bu},
      {"m_iPhase4Step", "integer", "0", nullptr, 0, kPhase4StepId},
      {"m_eResidualLimiter", entity, nullptr, nullptr, 0, kResidualLimiterId},
      {"m_eMinionWave", entity, nullptr, nullptr, 0, kMinionWaveId},
      {"m_nEndHealthFraction", "number", nullptr, nullptr, 0, kEndHealthFractionId},
      {"m_nDelayTime", "number", nullptr, nullptr, 0, kDelayTimeId},
      {"_tDebugRender", "truth", nullptr, "control=truth|caption=DebugRender|category=Debug", 0},
      {"_sMovement", "string", nullptr, "control=string", 0},
      {"m_iDebugProgress", "integer", "0", nullptr, 0, 0x186d9a5eu},
      {"m_nLastHitTime", "number", nullptr, nullptr, 0, kLastHitTimeId},
      {"m_tWasHit", "truth", "false", nullptr, 0, kWasHitId},
  });
}

std::vector<ExpectedMember> PhaseMembers() {
  constexpr int own = 333;
  std::vector<ExpectedMember> members = BehaviorInheritedMembers();
  for (int i : {0, 1, 3, 15}) members[i].ownerModule = own;
  members[0].params = {"prefix:string", "etarget:Entity", "s:string", "estartdir:Entity", "epipefragment:Entity",
                       "efrag:Entity", "e:Entity", "vpos:vector", "q:quaternion", "eunderbossphase4data:Entity"};
  const auto handler = [](const char* signature, std::vector<std::string> params, int block) {
    return ExpectedMember{signature, EXPECT_HANDLER, 3, params, block, 0, own};
  };
  const auto state = [](const char* name, std::vector<std::string> params) {
    return ExpectedMember{name, EXPECT_STATE, 1, params, -1, 0, own};
  };
  const std::vector<std::string> running = {"<return>:truth"};
  const std::vector<std::string> event = {"iEvent:integer"};
  const std::vector<std::string> attacker = {"eAttacker:Entity"};
  const std::vector<ExpectedMember> mine = {
      handler("command_attack_animation_stated", {}, 0),                                   // 25
      handler("command_box_can_be_hit:truth", running, 0),                                  // 26
      handler("command_get_debug_progress:truth", running, 0),                              // 27
      handler("command_hit_by(damStruct:characterdamagestruct)", {"damStruct:CharacterDamageStruct"}, 0),  // 28
      state("StateFleeToJumpPoint", {"twaitingforwakeup:truth", "ntimer:number", "nstartheight:number", "ntimesincewander:number",
                                     "nheading:number", "nspeed:number", "nheading:number", "nspeed:number"}),  // 29
      handler("command_lost_focus", {}, 28),
      handler("command_react_to_attack(eAttacker:entity)", attacker, 28),
      handler("command_is_behavior_running:truth", running, 28),
      handler("command_is_attack_successful(eAttacker:entity):truth", {"eAttacker:Entity", "<return>:truth"}, 28),
      handler("command_jump_anim_part_done(iEvent:integer)", event, 28),
      state("StateActive",
            {"nspeaktesttime:number", "nspeaktestinterval:number", "tweaponreceived:truth", "tisattackerbehind:truth", "tblockheroai:truth",
             "iindex:integer", "iattacks:integer", "itype:integer", "iindex:integer", "nhealthfractionperstage:number", "twait:truth",
             "e:Entity", "_forinlistvarindex0_:integer", "vlookdir:vector", "nheading:number", "ntimer:number", "i:integer",
             "eenemy:Entity", "itype:integer", "ispecialhandling:integer", "etarget:Entity", "ndisttotarget:number", "tdoit:truth",
             "ealigntarget:Entity", "ndisttotarget:number", "tdoattack:truth", "tisai:truth", "tallownormalattack:truth", "tdoit:truth",
             "itype:integer"}),  // 35
      handler("command_lost_focus", {}, 34),
      handler("command_is_behavior_running:truth", running, 34),
      handler("command_when_attacked(eAttacker:entity)", attacker, 34),
      handler("command_recieve_anim_support_event", {}, 34),
      handler("command_jump_anim_part_done(iEvent:integer)", event, 34),
      handler("command_attacker_finished_combo(eAttacker:entity)", attacker, 34),
      handler("command_attacker_failed_combo(eAttacker:entity)", attacker, 34),
      handler("command_delay", {}, 34),
      handler("command_react_to_attack(eAttacker:entity)", attacker, 34),
      state("StateStopAttacker", {"eAttacker:Entity", "i:integer"}),  // 45
      handler("command_is_behavior_running:truth", running, 44),
      handler("command_when_attacked(eAttacker:entity)", attacker, 44),
      state("JustAttacked", {"eAttacker:Entity", "nstunnedtime:number", "nheadingtotarget:number"}),  // 48
      handler("command_attacker_finished_combo(eAttacker:entity)", attacker, 47),
      handler("command_delay", {}, 47),
      handler("command_is_behavior_running:truth", running, 47),
      handler("command_when_attacked(eAttacker:entity)", attacker, 47),
      state("RunBackToFlamePos",
            {"tdofinalturn:truth", "vposlastframe:vector", "nstucktime:number", "ntimesincewander:number", "nheading:number",
             "nspeed:number", "vdir:vector", "tinitendpointset:truth", "vinitendpoint:vector", "nstartplaypos:number",
             "nendplaypos:number", "qstartorient:quaternion", "etmpweapon:Entity", "nplaypos:number", "vdir:vector", "q:quaternion",
             "vvel:vector", "vdir:vector", "q:quaternion", "nfraction:number"}),  // 53
      handler("command_is_behavior_running:truth", running, 52),
      handler("command_jump_anim_part_done(iEvent:integer)", event, 52),
      handler("command_debug_teleport_to_phase_4", {}, 52),
      state("StateFlameThrower", {"thasfired:truth", "ealigntarget:Entity", "itaunts:integer", "i:integer", "nheading:number",
                                  "vdir:vector", "q:quaternion"}),  // 57
      handler("command_lost_focus", {}, 56),
      handler("command_is_behavior_running:truth", running, 56),
      handler("command_box_can_be_hit:truth", running, 56),
      handler("command_box_hit(tDone:truth,tLeft:truth)", {"tDone:truth", "tLeft:truth"}, 56),
      handler("command_flamer_start", {}, 56),
      handler("command_flamer_stop", {}, 56),
      handler("command_flamer_done", {}, 56),
      handler("command_jump_anim_part_done(iEvent:integer)", event, 56),
      state("UnderBossWobble", {"tLeft:truth", "igameevent:integer", "ianim:integer", "ntimer:number"}),  // 66
      handler("command_is_behavior_running:truth", running, 65),
      handler("command_jump_anim_part_done(iEvent:integer)", event, 65),
      state("JumpOnCharacter",
            {"eWantedTarget:Entity", "etarget:Entity", "vtargetpos:vector", "nstartplaypos:number", "nendplaypos:number",
             "tmodifyposallowed:truth", "vinitendpoint:vector", "tgivingdamage:truth", "eaffectedcharacterlist:list(Entity)",
             "vposition:vector", "e:Entity", "nviolence:number", "_forinlistvarindex0_:integer", "evalidtargets:list(Entity)", "e:Entity",
             "_forinlistvarindex0_:integer", "ecurrenttarget:Entity", "igameevent:integer", "damstruct:CharacterDamageStruct",
             "ndamdist:number", "vdir:vector", "q:quaternion", "nplaypos:number", "nfraction:number", "i:integer", "etempnode:Entity",
             "enode:Entity", "etargetcharacterroot:Entity", "vdir:vector", "nlen:number"}),  // 69
      handler("command_is_behavior_running:truth", running, 68),
      handler("command_jump_anim_part_done(iEvent:integer)", event, 68),
      state("UnderBossDeath", {}),  // 72
      handler("command_is_behavior_running:truth", running, 71),
      handler("command_jump_anim_part_done(iEvent:integer)", event, 71),
      {"GetPlayerControlledAttacker", EXPECT_FUNCTION, 1,
       {"e:Entity", "epossibletargetlist:list(Entity)", "_forinlistvarindex0_:integer", "etarget:Entity", "<return>:Entity"}, -1, 0, own},
      {"ValidJumpTarget", EXPECT_FUNCTION, 1, {"eTarget:Entity", "tretval:truth", "npos:vector", "<return>:truth"}, -1, 0, own},
  };
  members.insert(members.end(), mine.begin(), mine.end());
  return members;
}

REGISTRATION_TABLE(333) { return {{"UnderbossPhase1", 333, "Node", "Behavior", false, false}, PhaseProperties(), PhaseMembers()}; }

class UnderbossPhaseTest : public EnemyAIFixture {
protected:
  // What the kit is given before it starts.
  virtual void AddToKit(GameModuleKit& kit) { characterrootdoubles::UseBossPhaseFourDoubles(kit); }
  void SetUp() override {
    ASSERT_TRUE(StartWorld([this](GameModuleKit& kit) { AddToKit(kit); }));
    m_events = m_kit->MakeGameEventCtrl("events");
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", m_orchestrator);
    m_def = m_kit->Make("UnderbossDef", "boss def");
    Set(m_def, "m_nPhase1HealthFraction", 0.7f);
    Set(m_def, "m_nPhase2HealthFraction", 0.4f);
    Set(m_def, "m_nPhase3HealthFraction", 0.2f);
    Set(m_def, "m_iFlamerDamage", 250.0f);
    Set(m_def, "m_nEnemyEngagementDist", 0.5f);
    m_characterDef = m_kit->Make("CharacterDef", "boss character def");
    Set(m_characterDef, "m_icharactertype", 25);
    Set(m_characterDef, "m_nmaxhealth", 100.0f);
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    Set(m_handler, "m_eAIDef", m_def);
    m_boss = MakeCharacter("boss", Vector(0.0f, 0.0f, 0.0f), m_handler, "boss brain");
    Set(m_boss, "m_eCharacterDef", m_characterDef);
    // The boss's body faces +z: what lies behind it is told by its visual.
    Set(m_boss, "m_eCharacterVisual", m_kit->MakeNode("PivotNode", "boss visual", m_kit->Scene()));
    m_anim = characterrootdoubles::MakeAnimationCtrl(*m_kit, "boss anim");
    Set(m_boss, "m_eAnimationCtrl", m_anim);
    m_logic = m_kit->Make("CharacterRootLogic", "boss logic");
    m_state = m_kit->Make("AnimationStateVG", "boss state");
    Set(m_logic, "m_eCurAnimState", m_state);
    Set(m_boss, "m_eLogic", m_logic);
    m_korvane = Hero("korvane", Vector(0.0f, 0.0f, 2.0f), 0);
    m_brannock = Hero("brannock", Vector(-30.0f, 0.0f, 30.0f), 1);
    Set(m_korvane, "m_ePlayerCtrl", m_kit->Make("PlayerCtrl", "korvane player"));
    ScriptFunctionLocal<ScriptList<EntityRef>> heroes;
    heroes.Get().PushBack(EntityRef(m_korvane));
    heroes.Get().PushBack(EntityRef(m_brannock));
    Kit().SetPropertyValue(m_kit->Library(26), "g_ePlayableCharacterList", heroes.Get());
    Set(m_kit->Library(21), "m_eSpeakCtrl", m_kit->Make("SpeakCtrl", "speak"));
    m_hud = m_kit->MakeNode("Node", "UnderBossHUD", m_kit->Scene());
    m_players = m_kit->Make("PlayerManager", "players");
    Kit().Send(m_players, "initialize_local");
    m_combat = m_kit->Make("UnderbossCombat", "combat");
    m_arena = BuildBossArena(*m_kit, m_kit->Scene());
    ASSERT_TRUE(m_def && m_boss && m_anim && m_logic && m_state && m_korvane && m_brannock && m_combat && m_arena.load);
  }
  Entity* Hero(const char* name, const Vector& at, int32_t type) {
    Entity* hero = MakeCharacter(name, at, nullptr, std::string(name) + " brain");
    Entity* def = m_kit->Make("CharacterDef", (std::string(name) + " def").c_str());
    Set(def, "m_icharactertype", type);
    Set(hero, "m_eCharacterDef", def);
    Entity* anim = characterrootdoubles::MakeAnimationCtrl(*m_kit, (std::string(name) + " anim").c_str());
    Set(hero, "m_eAnimationCtrl", anim);
    Entity* logic = m_kit->Make("CharacterRootLogic", (std::string(name) + " logic").c_str());
    Entity* state = m_kit->Make("AnimationStateVG", (std::string(name) + " state").c_str());
    Set(logic, "m_eCurAnimState", state);
    Set(hero, "m_eLogic", logic);
    return hero;
  }
  // A phase behaviour under the combat behaviour, numbered before its init.
  Entity* Phase(int32_t phase, const char* name = "phase") {
    Entity* p = m_kit->Make("UnderbossPhase1", name, "Node", CastToNodeClass(m_combat));
    if (!p) return nullptr;
    Set(p, "m_iPhase", phase);
    Kit().SendValues(p, "command_init(entity)", EntityRef(m_boss));
    return p;
  }
  // The animation state a character's logic holds.
  void StateOf(Entity* character, int32_t special, bool attack, int32_t type) {
    Entity* state = Ref(Ref(character, "m_eLogic"), "m_eCurAnimState");
    Set(state, "m_iSpecialHandling", special);
    Set(state, "m_tIsAttackState", attack);
    Set(state, "m_ianimationtype", type);
  }
  void Frames(int n) { m_kit->StepFrames(n, kFrame); }
  // A focused phase past its set-up, in its combat loop.
  Entity* Fighting(int32_t phase) {
    Entity* p = Phase(phase);
    Focus(p);
    Frames(3);
    return p;
  }
  float Health() { return Number(m_boss, "m_nHealth"); }
  Lines Spoken() { return LogStartingWith("speak: command_add_speak_event_based_on_enum"); }
  static std::string Speech(int32_t id, const char* speaker) {
    return "speak: command_add_speak_event_based_on_enum(" + std::to_string(id) + ",25," + speaker + ")";
  }
  Lines Events() { return LogContaining("command_broadcast_gameevent"); }
  static std::string Event(int32_t id) { return "events: command_broadcast_gameevent(" + std::to_string(id) + ",boss,0,0,null)"; }
  void Known(std::initializer_list<Entity*> enemies) {
    const ScriptList<EnemyStruct> known = Kit().Property<ScriptList<EnemyStruct>>(m_perception, "m_KnownEnemyStructList");
    known.Resize(0);
    for (Entity* e : enemies) {
      const int32_t at = known.Size();
      known.Resize(at + 1);
      known[at]->eCharacterRoot() = EntityRef(e);
    }
  }
  void Hit(Entity* phase, Entity* attacker) { Kit().SendValues(phase, "command_react_to_attack(entity)", EntityRef(attacker)); }
  std::vector<int32_t> Counts(Entity* phase) {
    std::vector<int32_t> out;
    const ScriptList<int32_t> list = NamedPropertyRef<ScriptList<int32_t>>(phase, kAttackCountListId, true).Get();
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get());
    return out;
  }
  int32_t Received(Entity* e, const char* signature) { return Kit().CountReceived(e, signature); }

  Entity* m_events = nullptr;
  Entity* m_orchestrator = nullptr;
  Entity* m_def = nullptr;
  Entity* m_characterDef = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_boss = nullptr;
  Entity* m_anim = nullptr;
  Entity* m_logic = nullptr;
  Entity* m_state = nullptr;
  Entity* m_korvane = nullptr;
  Entity* m_brannock = nullptr;
  Entity* m_hud = nullptr;
  Entity* m_players = nullptr;
  Entity* m_combat = nullptr;
  BossArena m_arena;
};

void ExpectNear(const Vector& want, const Vector& got, const std::string& what) {
  EXPECT_NEAR(want.x, got.x, 1e-4f) << what;
  EXPECT_NEAR(want.y, got.y, 1e-4f) << what;
  EXPECT_NEAR(want.z, got.z, 1e-4f) << what;
}

TEST_F(UnderbossPhaseTest, TheWholeTypeRegistersWithBehaviorsMembersFirstAndEveryMemberAtItsNumberLessOne) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(333));
  EXPECT_EQ(std::vector<std::string>(), CheckBehaviorRule(GetScriptByModuleIndex(333)));
  EXPECT_EQ(45u, PhaseProperties().size());
  EXPECT_EQ(76u, PhaseMembers().size());
  const Script* script = GetScriptByModuleIndex(333);
  ASSERT_TRUE(script);
  EXPECT_EQ(76, script->GetMemberCount());
  EXPECT_STREQ("StateActive", script->GetMember(34)->GetName().CStr()) << "member 35 at index 34";
  EXPECT_STREQ("ValidJumpTarget", script->GetMember(75)->GetName().CStr()) << "member 76 at index 75";
}

// Every named node is found (the phase-four data case-blind), the next
// phase's ladder and start position are switched off, and the flamer point
// moves onto the moving platform keeping its place in the world.
TEST_F(UnderbossPhaseTest, InitialisationFindsTheArenaNodesForEachPhase) {
  Entity* phase1 = Phase(1, "phase1");
  ASSERT_TRUE(phase1);
  EXPECT_EQ(m_combat, ById<EntityRef>(phase1, kCombatBehaviorId).Get());
  Entity* movement = ById<EntityRef>(phase1, kMovementBehaviorId).Get();
  ASSERT_TRUE(movement);
  EXPECT_EQ("UnderbossMovement", Kit().TextProperty(movement, "script"));
  EXPECT_EQ(m_boss, Ref(movement, "m_eCharacterRoot"));
  EXPECT_EQ(m_arena.phase2Ladder, ById<EntityRef>(phase1, kJumpLadderId).Get());
  EXPECT_EQ(m_arena.phase2Start, ById<EntityRef>(phase1, kStartPosId).Get());
  EXPECT_FALSE(Truth(m_arena.phase2Ladder, "enabled"));
  EXPECT_FALSE(Truth(m_arena.phase2Start, "enabled"));
  EXPECT_EQ(nullptr, ById<EntityRef>(phase1, kPipeWeaponId).Get()) << "phase 3's only";
  EXPECT_EQ(nullptr, ById<EntityRef>(phase1, kFlameThrowerId).Get()) << "phase 4's only";
  Entity* phase3 = Phase(3, "phase3");
  EXPECT_EQ(m_arena.phase4Ladder, ById<EntityRef>(phase3, kJumpLadderId).Get());
  EXPECT_EQ(m_arena.phase4Start, ById<EntityRef>(phase3, kStartPosId).Get());
  EXPECT_EQ(m_arena.pipeWeapon, ById<EntityRef>(phase3, kPipeWeaponId).Get()) << "beside PipeSetup";
  EXPECT_EQ(m_arena.lookAt, ById<EntityRef>(phase3, kLookatPosId).Get());
  // Phase 4: the flamethrower on the boss, its damage from the definition.
  const Vector flamerAt = Kit().Property<Vector>(m_arena.flamerPoint, "worldPos");
  const Quat flamerOrient = Kit().Property<Quat>(m_arena.flamerPoint, "worldOrient");
  Log().clear();
  Entity* phase4 = Phase(4, "phase4");
  Entity* flamer = ById<EntityRef>(phase4, kFlameThrowerId).Get();
  ASSERT_TRUE(flamer);
  EXPECT_EQ("FlameThrower", Kit().TextProperty(flamer, "script"));
  EXPECT_EQ(CastToNodeClass(m_boss), CastToNodeClass(flamer)->GetParent());
  EXPECT_EQ((Lines{"phase4: command_init(boss)", "null: command_init(250)"}), LogOf({"command_init"}));
  EXPECT_EQ((Lines{"UnderbossPhase4Platform: command_register_callback_node(phase4)"}), LogOf({"command_register_callback_node"}));
  EXPECT_EQ(m_arena.platform, ById<EntityRef>(phase4, kPhase4PlatformId).Get());
  EXPECT_EQ(m_arena.flamerPoint, ById<EntityRef>(phase4, kFlamerPointId).Get());
  EXPECT_EQ(m_arena.load, Ref(m_arena.flamerPoint, "transformParent"));
  ExpectNear(flamerAt, Kit().Property<Vector>(m_arena.flamerPoint, "worldPos"), "the flamer point stays where it was");
  const Quat now = Kit().Property<Quat>(m_arena.flamerPoint, "worldOrient");
  EXPECT_NEAR(1.0f, std::fabs(now.x * flamerOrient.x + now.y * flamerOrient.y + now.z * flamerOrient.z + now.w * flamerOrient.w), 1e-4f);
  EXPECT_EQ(m_arena.jumpPoint, ById<EntityRef>(phase4, kJumpPointId).Get()) << "UnderBossPhase4Data names the same node";
  EXPECT_EQ(m_arena.sidewalls, ById<EntityRef>(phase4, kSidewallsId).Get());
  EXPECT_EQ(m_arena.flamerLight, ById<EntityRef>(phase4, kFlamethrowerLightId).Get());
  EXPECT_EQ(m_arena.muzzleLight, ById<EntityRef>(phase4, kFlamethrowerMuzzleLightId).Get());
  EXPECT_FALSE(Truth(m_arena.flamerLight, "enabled"));
  EXPECT_EQ(m_arena.admin, ById<EntityRef>(phase4, kMinionsRagdollAdminId).Get());
  EXPECT_EQ(m_arena.limiter, ById<EntityRef>(phase4, kResidualLimiterId).Get());
  EXPECT_EQ(m_arena.wave, ById<EntityRef>(phase4, kMinionWaveId).Get());
  // Missing nodes stay null.
  DeleteEntity(m_arena.phase3Data);
  Entity* phase2 = Phase(2, "phase2");
  EXPECT_EQ(nullptr, ById<EntityRef>(phase2, kJumpLadderId).Get());
  EXPECT_EQ(nullptr, ById<EntityRef>(phase2, kStartPosId).Get());
  Entity* phase3Again = Phase(3, "phase3 again");
  EXPECT_EQ(nullptr, ById<EntityRef>(phase3Again, kLookatPosId).Get());
}

// Each phase restores the health it starts with and sets the floor it ends
// at; phases 1 and 2 announce themselves.
TEST_F(UnderbossPhaseTest, EachPhaseStartsAtItsHealthWithItsFloor) {
  struct Case {
    int32_t phase;
    float health, floor;
    const char* speech;
  };
  const Case cases[] = {{1, 100.0f, 0.7f, "38"}, {2, 70.0f, 0.4f, "39"}, {3, 40.0f, 0.2f, nullptr}};
  for (const Case& c : cases) {
    Set(m_boss, "m_nHealth", 5.0f);
    Log().clear();
    Entity* p = Phase(c.phase);
    Focus(p);
    EXPECT_FLOAT_EQ(c.health, Health()) << c.phase;
    EXPECT_FLOAT_EQ(c.phase == 1 ? 0.7f : c.phase == 2 ? 0.4f : 0.2f, ById<float>(p, kEndHealthFractionId)) << c.phase;
    EXPECT_EQ(c.speech ? Lines{Speech(std::stoi(c.speech), "boss")} : Lines(), Spoken()) << c.phase;
    EXPECT_TRUE(Truth(m_hud, "enabled")) << c.phase;
    Frames(2);
    if (c.phase != 3) {
      EXPECT_FLOAT_EQ(c.floor, Number(m_boss, "m_nHealthLowerBound")) << c.phase;
    }
    LoseFocus(p);
    EXPECT_FALSE(Truth(m_hud, "enabled")) << c.phase;
    EXPECT_FALSE(Running(p)) << c.phase;
  }
}

TEST_F(UnderbossPhaseTest, PhaseThreeWaitsForAHeroAtItsHeightPicksTheWeaponUpAndLooksAtThePointBeforeItFights) {
  Set(m_korvane, "worldPos", Vector(0.0f, 2.5f, 2.0f));
  Set(m_brannock, "worldPos", Vector(0.0f, -2.0f, 20.0f));
  Set(CastToNodeClass(m_arena.pipeWeapon)->GetParent(), "enabled", false);
  Set(m_boss, "m_nHealthLowerBound", -1.0f);
  Entity* p = Phase(3);
  Focus(p);
  EXPECT_TRUE(Truth(CastToNodeClass(m_arena.pipeWeapon)->GetParent(), "enabled")) << "the weapon's rack shows";
  EXPECT_EQ(1, Kit().Property<int32_t>(m_boss, "m_iDamageState"));
  Frames(20);
  EXPECT_EQ(0, Received(m_boss, "command_play_specific_anim(entity,entity,entity,integer)")) << "no hero within 2 m of height";
  Set(m_korvane, "worldPos", Vector(0.0f, 1.5f, 2.0f));
  Frames(2);
  EXPECT_EQ(1, Received(m_boss, "command_play_specific_anim(entity,entity,entity,integer)"));
  Frames(10);
  EXPECT_FLOAT_EQ(-1.0f, Number(m_boss, "m_nHealthLowerBound")) << "waiting for the weapon";
  Kit().SendValues(p, "command_jump_anim_part_done(integer)", 36);
  Frames(2);
  EXPECT_NEAR(kPi / 2.0f, std::fabs(FaceHeadingOf(m_boss)), 1e-3f) << "facing the look-at point on +x";
  EXPECT_FLOAT_EQ(0.0f, MoveSpeedOf(m_boss));
  Frames(12);
  EXPECT_FLOAT_EQ(-1.0f, Number(m_boss, "m_nHealthLowerBound")) << "still looking (1.5 s)";
  Frames(4);
  EXPECT_FLOAT_EQ(0.2f, Number(m_boss, "m_nHealthLowerBound"));
  EXPECT_EQ(0, Kit().Property<int32_t>(m_boss, "m_iDamageState"));
  // The support event takes the prop out of the world: the boss holds it.
  Kit().Send(p, "command_recieve_anim_support_event");
  EXPECT_FALSE(Truth(m_arena.pipeWeapon, "enabled"));
  EXPECT_EQ(1, Received(m_boss, "command_set_weapon(integer)"));
}

// At the phase's threshold the boss flees (phase 1: event 709, the defeat
// animation, the wake-up wait of 6 s), then the phase is idle.
TEST_F(UnderbossPhaseTest, ThePhaseEndsAtItsThresholdWithTheFlightAndThenIdles) {
  DeleteEntity(m_arena.phase2Data);
  Entity* p = Fighting(1);
  ASSERT_TRUE(Running(p));
  Log().clear();
  Set(m_boss, "m_nHealth", 70.0f);
  Frames(1);
  EXPECT_EQ((Lines{Event(709)}), Events());
  EXPECT_EQ((Lines{"boss anim: command_force_anim_always(73,-1,-1)"}), LogOf({"command_force_anim_always"}));
  EXPECT_EQ(1, Kit().Property<int32_t>(m_boss, "m_iDamageState"));
  EXPECT_TRUE(Running(p)) << "fleeing";
  Frames(58);
  EXPECT_TRUE(Running(p)) << "the wake-up wait lasts 6 s";
  Frames(4);
  EXPECT_FALSE(Running(p)) << "nowhere to go: arrived";
  EXPECT_EQ(0, Kit().Property<int32_t>(m_boss, "m_iDamageState"));
  EXPECT_FALSE(Truth(m_hud, "enabled"));
  // Phase 3 announces without the animation or the wait.
  DeleteEntity(m_arena.phase4Data);
  Entity* p3 = Phase(3);
  Set(m_korvane, "worldPos", Vector(0.0f, 0.0f, 2.0f));
  Focus(p3);
  Frames(3);
  Kit().SendValues(p3, "command_jump_anim_part_done(integer)", 36);
  Frames(20);
  Log().clear();
  Set(m_boss, "m_nHealth", 19.0f);
  Frames(1);
  EXPECT_EQ((Lines{Event(711)}), Events());
  EXPECT_EQ(Lines(), LogOf({"command_force_anim_always"}));
  EXPECT_FALSE(Running(p3));
}

TEST_F(UnderbossPhaseTest, AnAnimationEventEndsTheWakeUpWaitAndTheLegsLeadUpTheLadderToTheStartPosition) {
  Entity* p = Fighting(2);
  Set(m_boss, "m_nHealth", 39.0f);
  Frames(1);
  Log().clear();
  Frames(5);
  EXPECT_EQ(Lines(), LogStartingWith("boss brain: gotoPos")) << "still waiting to wake up";
  Kit().SendValues(p, "command_jump_anim_part_done(integer)", 66);
  Frames(2);
  EXPECT_TRUE(Truth(m_arena.phase3Ladder, "enabled"));
  ExpectNear(Vector(20.0f, 5.0f, 0.0f), Kit().Property<Vector>(Ref(m_boss, "m_eAIBrain"), "gotoPos"), "the ladder");
  // Up the ladder: 4 m up ends the leg.
  Set(m_boss, "worldPos", Vector(18.0f, 3.9f, 0.0f));
  Frames(3);
  ExpectNear(Vector(20.0f, 5.0f, 0.0f), Kit().Property<Vector>(Ref(m_boss, "m_eAIBrain"), "gotoPos"), "below 4 m");
  Set(m_boss, "worldPos", Vector(18.0f, 4.0f, 0.0f));
  Frames(2);
  ExpectNear(Vector(30.0f, 10.0f, 0.0f), Kit().Property<Vector>(Ref(m_boss, "m_eAIBrain"), "gotoPos"), "the start position");
  EXPECT_TRUE(Truth(m_arena.phase3Start, "enabled"));
  // Arrival: within 1 m of the boss raised by 1 m.
  Set(m_boss, "worldPos", Vector(30.0f, 7.5f, 0.0f));
  Frames(3);
  EXPECT_TRUE(Running(p)) << "1.5 m from the boss a metre up";
  Set(m_boss, "worldPos", Vector(30.0f, 9.0f, 0.5f));
  Frames(3);
  EXPECT_FALSE(Running(p));
}

TEST_F(UnderbossPhaseTest, AutoCompletedPhasesEndInTheFirstFrameButNotWhileTheBossIsHurt) {
  Set(m_def, "m_tAutoCompletePhases", true);
  for (int32_t phase : {1, 2}) {
    Entity* p = Phase(phase);
    Log().clear();
    Focus(p);
    Frames(2);
    EXPECT_EQ((Lines{Event(709 + phase - 1)}), Events()) << phase;
    LoseFocus(p);
  }
  // Hurt (a damage animation) the boss turns to the attacker and the test waits.
  Set(m_def, "m_tAutoCompletePhases", false);
  Entity* p = Fighting(1);
  StateOf(m_boss, 0, false, 11);
  Kit().SendValues(p, "command_when_attacked(entity)", EntityRef(m_korvane));
  Set(m_def, "m_tAutoCompletePhases", true);
  Log().clear();
  Frames(5);
  EXPECT_EQ(Lines(), Events()) << "suspended while hurt";
  EXPECT_NEAR(0.0f, FaceHeadingOf(m_boss), 1e-4f) << "turned to the attacker";
  EXPECT_FALSE(ById<bool>(p, kWasHitId));
  StateOf(m_boss, 0, false, 0);
  Frames(2);
  EXPECT_TRUE(ById<bool>(p, kWasHitId));
  EXPECT_EQ((Lines{Event(709)}), Events());
}

TEST_F(UnderbossPhaseTest, JustAttackedLastsWhileHurtAndAfterAFinishedComboAFurtherFractionOfASecond) {
  Entity* p = Fighting(2);
  Frames(25);  // more than 2 s after the last delay (none: time 0)
  StateOf(m_boss, 0, false, 11);
  Kit().SendValues(p, "command_when_attacked(entity)", EntityRef(m_korvane));
  Frames(3);
  // A finished combo: 0.8 s of the hurt animation left.
  Kit().SendValues(p, "command_attacker_finished_combo(entity)", EntityRef(m_korvane));
  EXPECT_TRUE(ById<bool>(p, kAttackerFinishedComboId));
  const float start = ById<float>(p, kLastHitTimeId);
  Frames(6);
  EXPECT_EQ(start, ById<float>(p, kLastHitTimeId)) << "0.6 s";
  Kit().SendValues(p, "command_when_attacked(entity)", EntityRef(m_korvane));  // a further hit: 0.7 s from now
  Frames(6);
  EXPECT_EQ(start, ById<float>(p, kLastHitTimeId)) << "0.6 s after the further hit";
  Frames(3);
  EXPECT_LT(start, ById<float>(p, kLastHitTimeId)) << "ended, the hit time taken";
  // A finished combo within 2 s of a delay is ignored.
  SetById(p, kAttackerFinishedComboId, false);
  Kit().Send(p, "command_delay");
  Frames(5);
  Kit().SendValues(p, "command_attacker_finished_combo(entity)", EntityRef(m_korvane));
  EXPECT_FALSE(ById<bool>(p, kAttackerFinishedComboId));
  Frames(20);
  Kit().SendValues(p, "command_attacker_finished_combo(entity)", EntityRef(m_korvane));
  EXPECT_TRUE(ById<bool>(p, kAttackerFinishedComboId));
}

// The boss taunts the hero who hits it, by hero and phase; the speaker is
// the behaviour itself.
TEST_F(UnderbossPhaseTest, HitsByTheHeroesAreTauntedByHeroAndPhase) {
  Entity* thug = MakeCharacter("thug", Vector(3.0f, 0.0f, 0.0f), nullptr, "thug brain");
  Entity* thugDef = m_kit->Make("CharacterDef", "thug def");
  Set(thugDef, "m_icharactertype", 5);
  Set(thug, "m_eCharacterDef", thugDef);
  Entity* nameless = MakeCharacter("nameless", Vector(3.0f, 0.0f, 0.0f), nullptr, "nameless brain");
  Entity* phases[4] = {Phase(1, "p1"), Phase(2, "p2"), Phase(3, "p3"), Phase(4, "p4")};
  const auto hit = [&](Entity* phase, Entity* inflictor) {
    ScriptFunctionLocal<CharacterDamageStruct> damage;
    damage.Get().eInflictor() = EntityRef(inflictor);
    Log().clear();
    Kit().SendValues(phase, "command_hit_by(characterdamagestruct)", damage.Get());
    return Spoken();
  };
  EXPECT_EQ((Lines{"speak: command_add_speak_event_based_on_enum(23,25,p1)"}), hit(phases[0], m_korvane));
  EXPECT_EQ((Lines{"speak: command_add_speak_event_based_on_enum(23,25,p3)"}), hit(phases[2], m_korvane));
  EXPECT_EQ((Lines{"speak: command_add_speak_event_based_on_enum(22,25,p1)"}), hit(phases[0], m_brannock));
  // Phases 2 and 4: a seeded draw below 0.5 gives the special-move taunt.
  for (int32_t seed : {1, 2, 3, 4, 5, 6}) {
    for (Entity* hero : {m_korvane, m_brannock}) {
      m_kit->Seed(static_cast<uint32_t>(seed));
      float r = 0.0f;
      CallScriptBuiltin(kRandNumberBuiltin, r);
      m_kit->Seed(static_cast<uint32_t>(seed));
      const bool korvane = hero == m_korvane;
      const int32_t want = r < 0.5f ? (korvane ? 11 : 10) : (korvane ? 9 : 8);
      EXPECT_EQ((Lines{"speak: command_add_speak_event_based_on_enum(" + std::to_string(want) + ",25,p" + std::to_string(2 + (seed % 2) * 2) + ")"}),
                hit(phases[1 + (seed % 2) * 2], hero))
          << seed;
    }
  }
  EXPECT_EQ(Lines(), hit(phases[0], thug)) << "another type";
  EXPECT_EQ(Lines(), hit(phases[0], nameless)) << "no character definition";
  EXPECT_EQ(Lines(), hit(phases[0], nullptr)) << "no inflictor";
}

TEST_F(UnderbossPhaseTest, TheDebugViewNamesThePhaseAndItsTarget) {
  Entity* p = Phase(2, "phase two");
  Entity* box = m_kit->MakeNode("TextBox", "debug box");
  Kit().SendValues(p, "command_fill_debug_view(entity,integer)", EntityRef(box), 2);
  EXPECT_EQ("  phase two PHASE: 2\n    Preconditions for attack kill target not met\n", Kit().TextProperty(box, "text"));
  Target(m_korvane);
  Set(m_korvane, "m_nHealth", 80.0f);
  Set(m_korvane, "_nStunTimeLeft", 1.0f);
  Set(box, "text", ScriptText(""));
  Kit().SendValues(p, "command_fill_debug_view(entity,integer)", EntityRef(box), 0);
  ValueCell name[2] = {};
  Kit().Send(m_korvane, "command_get_debug_name:string", name);
  const std::string heroName = GetCellText(name) ? GetCellText(name) : "";
  CellTraits<ScriptText>::Type()->DestroyValue(name);
  const std::string text = Kit().TextProperty(box, "text");
  EXPECT_EQ(0u, text.find("phase two PHASE: 2\n  Current Target: " + heroName + " - Health: 80.0 (STUNNED)\n")) << text;
  EXPECT_NE(std::string::npos, text.find("  UnderbossMovement\n")) << "the movement's view follows: " << text;
}

// From the front, with 3 hits before blocks and 2 more before counters:
// counts 0, 1, 2, then 3 and 4 each with a block, then a counter at every
// hit; the first hit asks for a counter 1.5 s later.
TEST_F(UnderbossPhaseTest, HitsFromTheFrontAreCountedIntoBlocksAndThenCounterAttacks) {
  Entity* p = Fighting(1);
  const float now = WorldLibGameTime();
  Hit(p, m_brannock);  // an AI partner 42 m away, in front
  EXPECT_EQ((std::vector<int32_t>{0}), Counts(p));
  EXPECT_TRUE(ById<bool>(p, kCounterAttackId));
  EXPECT_FLOAT_EQ(now + 1.5f, ById<float>(p, kCounterAttackTimeId));
  EXPECT_FLOAT_EQ(now + 3.0f, ById<float>(p, kForgetAttackersTimeId));
  const std::vector<std::vector<int32_t>> counts = {{1}, {2}, {3}, {4}};
  for (size_t n = 0; n < counts.size(); ++n) {
    Hit(p, m_brannock);
    EXPECT_EQ(counts[n], Counts(p)) << n;
    EXPECT_FALSE(ById<bool>(p, kCounterAttackId)) << n;
    EXPECT_EQ(n < 2 ? 0 : static_cast<int>(n) - 1, Received(m_boss, "command_block_timed(number)")) << n;
  }
  EXPECT_FLOAT_EQ(now + 1.0f, ById<float>(p, kForgetAttackersTimeId));
  // Every further hit: the phase-1 counter (lock, register, the slow attack).
  for (int n = 0; n < 2; ++n) {
    Log().clear();
    Hit(p, m_brannock);
    EXPECT_EQ((std::vector<int32_t>{4}), Counts(p));
    EXPECT_EQ((Lines{"orchestrator: command_lock_target(boss,brannock)", "orchestrator: command_register_attack(boss,phase)"}),
              LogOf({"command_lock_target", "command_register_attack"}));
    EXPECT_EQ((Lines{"boss anim: command_fire_action(14)", "boss anim: command_fire_action(1)", "boss anim: command_fire_action(7)",
                     "boss anim: command_unfire_action(0)"}),
              LogOf({"command_fire_action", "command_unfire_action"}));
    EXPECT_FLOAT_EQ(1.5f, characterrootdoubles::AnimationValue(m_anim, 4));
    EXPECT_EQ(m_brannock, Ref(m_boss, "m_eSpareEntity"));
  }
  EXPECT_EQ(2, Received(m_boss, "command_attack_slow"));
  EXPECT_EQ(2, Received(m_boss, "command_block_timed(number)"));
}

// A hit from behind asks for a counter-attack 3 s later without counting;
// the lists are forgotten 1 s after the last counted hit unless the boss
// blocks (its state's special case 8), and then counting starts again.
TEST_F(UnderbossPhaseTest, HitsFromBehindAskForALaterCounterAndUncountedTimeForgetsTheAttackers) {
  Entity* p = Fighting(1);
  Set(m_brannock, "worldPos", Vector(0.0f, 0.0f, -3.0f));
  const float now = WorldLibGameTime();
  Hit(p, m_brannock);
  EXPECT_TRUE(Counts(p).empty());
  EXPECT_TRUE(ById<bool>(p, kCounterAttackId));
  EXPECT_FLOAT_EQ(now + 3.0f, ById<float>(p, kCounterAttackTimeId));
  Set(m_brannock, "worldPos", Vector(0.0f, 0.0f, 3.0f));
  Hit(p, m_brannock);
  Hit(p, m_brannock);
  ASSERT_EQ((std::vector<int32_t>{1}), Counts(p));
  StateOf(m_boss, 8, false, 0);  // blocking: nothing is forgotten
  Frames(15);
  EXPECT_EQ((std::vector<int32_t>{1}), Counts(p));
  EXPECT_TRUE(ById<bool>(p, kWasHitId)) << "a block lets the boss hit back";
  StateOf(m_boss, 0, false, 0);
  Frames(2);
  EXPECT_TRUE(Counts(p).empty());
  EXPECT_EQ(1, NamedPropertyRef<ScriptList<float>>(p, kAttackTimeListId, true).Get().Size()) << "the times are kept";
  Hit(p, m_brannock);
  EXPECT_EQ((std::vector<int32_t>{0}), Counts(p)) << "a new first hit";
}

// A close enemy starting a throw while facing the boss is struck at once,
// wherever it stands around the boss, and held for at least 5 frames; one
// with its back to the boss is left alone; a finishing move aimed at the
// boss is struck from behind too.
TEST_F(UnderbossPhaseTest, CloseThrowsAndFinishingMovesAreStruckAtOnce) {
  Target(m_korvane);  // the boss's target: only the scan turns it to the thug
  Entity* p = Fighting(2);
  Entity* thug = Hero("thug", Vector(0.0f, 0.0f, 3.9f), 5);
  Known({thug});
  struct Case {
    const char* what;
    Vector at;
    Quat orient;  // the thug's facing
    int32_t type, special;
    bool aimed, struck;
  };
  const Quat towardsMinusZ(0.0f, 1.0f, 0.0f, 0.0f), towardsPlusZ(0.0f, 0.0f, 0.0f, 1.0f);
  const Case cases[] = {
      {"a throw facing the boss in front of it", Vector(0.0f, 0.0f, 3.9f), towardsMinusZ, 10, 0, false, true},
      {"a throw facing the boss behind it", Vector(0.0f, 0.0f, -3.9f), towardsPlusZ, 10, 0, false, true},
      {"a throw with its back turned", Vector(0.0f, 0.0f, 3.9f), towardsPlusZ, 10, 0, false, false},
      {"a failed throw facing it", Vector(0.0f, 0.0f, 3.9f), towardsMinusZ, 0, 14, false, true},
      {"a throw 4 m away", Vector(0.0f, 0.0f, 4.0f), towardsMinusZ, 10, 0, false, false},
      {"a finishing move aimed at the boss, turned away", Vector(0.0f, 0.0f, -3.0f), towardsMinusZ, 9, 0, true, true},
      {"a finishing move at another", Vector(0.0f, 0.0f, -3.0f), towardsMinusZ, 9, 0, false, false},
  };
  for (const Case& c : cases) {
    Set(thug, "worldPos", c.at);
    Set(thug, "worldOrient", c.orient);
    Set(thug, "m_eAttackTarget", c.aimed ? m_boss : m_korvane);
    StateOf(thug, c.special, false, c.type);
    characterrootdoubles::SetAnimationEnum(m_anim, 3, 0);
    characterrootdoubles::SetAnimationEnum(m_anim, 8, 0);
    Log().clear();
    Frames(1);
    StateOf(thug, 0, false, 0);
    if (!c.struck) {
      EXPECT_EQ(Lines(), LogContaining("command_lock_target(boss,thug)")) << c.what;
      Frames(8);
      continue;
    }
    // Combat idle, the lock before the registration, the fast strike (its
    // attack pose unless the target is in a finishing move), then the hold.
    Lines want = {"boss anim: command_leave_slave_mode(boss)", "boss anim: command_force_anim_always(9,-1,-1)",
                  "orchestrator: command_lock_target(boss,thug)", "orchestrator: command_register_attack(boss,phase)"};
    if (c.type != 9) want.push_back("AnimationLib: SetAnimationEnum(boss anim,3,1)");
    for (const char* line : {"boss anim: command_fire_action(1)", "boss anim: command_fire_action(0)", "boss anim: command_fire_action(14)",
                             "AnimationLib: SetAnimationEnum(boss anim,8,1)", "boss anim: command_leave_slave_mode(boss)"})
      want.push_back(line);
    EXPECT_EQ(want, LogOf({"command_leave_slave_mode", "command_force_anim_always", "command_lock_target", "command_register_attack",
                           "SetAnimationEnum", "command_fire_action"}))
        << c.what;
    EXPECT_FLOAT_EQ(1.5f, characterrootdoubles::AnimationValue(m_anim, 4)) << c.what;
    EXPECT_EQ(thug, Ref(m_boss, "m_eSpareEntity")) << c.what;
    EXPECT_EQ(thug, Ref(m_boss, "m_eNextAttackTarget")) << c.what;
    // Held on the thug: its attack target every frame for at least 5 frames.
    Set(m_boss, "m_eAttackTarget", m_korvane);
    for (int frame = 0; frame < 5; ++frame) {
      Frames(1);
      EXPECT_EQ(thug, Ref(m_boss, "m_eAttackTarget")) << c.what << " frame " << frame;
      EXPECT_TRUE(Running(p));
      Set(m_boss, "m_eAttackTarget", m_korvane);
    }
    Frames(3);
  }
}

// Normal targeting: an AI partner is fought only within 2.1 s of the last
// hit, then the boss turns to a player-controlled hero; a prone target is
// not struck until 4 s after the boss last saw it prone while attacking.
TEST_F(UnderbossPhaseTest, PartnersAreFoughtOnlyRightAfterAHitAndProneTargetsAreLeftAlone) {
  Set(m_brannock, "worldPos", Vector(0.0f, 0.0f, 2.0f));
  Set(m_korvane, "worldPos", Vector(0.0f, 0.0f, 3.0f));
  Target(m_brannock);
  Entity* p = Fighting(1);
  Frames(25);
  SetById(p, kLastHitTimeId, WorldLibGameTime());
  Log().clear();
  const int before = Received(m_boss, "command_attack_fast");
  Frames(1);
  EXPECT_EQ(Lines(), LogOf({"command_lock_target"})) << "right after a hit the partner is fine";
  EXPECT_EQ(before + 1, Received(m_boss, "command_attack_fast")) << "the boss attacks the partner";
  EXPECT_EQ(m_brannock, Ref(m_boss, "m_eNextAttackTarget"));
  Frames(25);
  EXPECT_EQ(m_korvane, Ref(m_boss, "m_eNextAttackTarget")) << "later a player-controlled hero";
  EXPECT_FALSE(LogContaining("command_lock_target(boss,korvane)").empty()) << "locked through the orchestrator";
  // Korvane prone (his head below his feet) while the boss attacks him: the
  // boss notes the time and strikes no normal blow until 4 s after.
  Target(m_korvane);
  Entity* korvaneAnim = Ref(m_korvane, "m_eAnimationCtrl");
  characterrootdoubles::SetAnimationValue(korvaneAnim, 14, -1.0f);
  Set(m_boss, "m_eAttackTarget", m_korvane);
  StateOf(m_boss, 0, true, 0);
  Frames(3);
  StateOf(m_boss, 0, false, 0);
  const int fast = Received(m_boss, "command_attack_fast");
  Frames(35);
  EXPECT_EQ(fast, Received(m_boss, "command_attack_fast")) << "3.5 s after it was last seen prone";
  Frames(8);
  EXPECT_LT(fast, Received(m_boss, "command_attack_fast")) << "more than 4 s after, prone or not";
  // Standing again he is struck at once.
  characterrootdoubles::SetAnimationValue(korvaneAnim, 14, -1.0f);
  Set(m_boss, "m_eAttackTarget", m_korvane);
  StateOf(m_boss, 0, true, 0);
  Frames(2);
  StateOf(m_boss, 0, false, 0);
  characterrootdoubles::SetAnimationValue(korvaneAnim, 14, 1.0f);
  const int standing = Received(m_boss, "command_attack_fast");
  Frames(2);
  EXPECT_LT(standing, Received(m_boss, "command_attack_fast"));
}


// --- Phase four: back to the flame position, the flamethrower, the wobble,
// the jump on a hero and the defeat. The boss has a written CharacterPhysics
// (a capsule in a running physics scene, whose world the WorldLib double
// holds); its current animation state carries the jump's interpolation
// events and its controller's main page the play position the test sets.

// An orientation's forward (z) axis.
Vector ForwardOf(const Quat& q) {
  return Vector(2.0f * (q.x * q.z - q.w * q.y), 2.0f * (q.y * q.z + q.w * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
}
// The angle between two orientations.
float AngleBetween(const Quat& a, const Quat& b) {
  const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) / std::sqrt(a.LengthSquared() * b.LengthSquared());
  return 2.0f * std::acos(std::min(1.0f, d));
}
Vector Flat(const Vector& v) {
  const float l = std::sqrt(v.x * v.x + v.z * v.z);
  return l > 0.0f ? Vector(v.x / l, 0.0f, v.z / l) : Vector(0.0f, 0.0f, 0.0f);
}
// The heading of a direction, as the game measures it (0 along +z, positive towards +x).
float HeadingOf(const Vector& v) { return std::atan2(v.x, v.z); }

class UnderbossPhaseFourTest : public UnderbossPhaseTest {
protected:
  void AddToKit(GameModuleKit& kit) override {
    UnderbossPhaseTest::AddToKit(kit);
    kit.UsePhysicsNodeTypes();
    kit.UseRealPhysicsWorld();
  }
  // Frames of the game, each with its physics step.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      m_kit->Step(kFrame);
      m_physics->Step(kFrame);
    }
  }
  void SetUp() override {
    UnderbossPhaseTest::SetUp();
    if (HasFatalFailure()) return;
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    // The bodies' sheet is in the characters' collision group (the landing's mask 2).
    for (PivotBook* book : {m_physics->StoneBook(), m_physics->DefaultBook()}) PivotBookKit::SheetOf(book, 0)->SetCollisionMask(1u | 2u);
    Set(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    m_body = m_physics->Capsule("CharacterPhysics", "boss physics", nullptr, Vector(0.0f, 0.9f, 0.0f), 1, 1);
    ASSERT_TRUE(m_body);
    Set(m_boss, "m_eCharacterPhysics", m_body);
    Set(m_body, "m_eCharacterRoot", m_boss);
    Set(m_body, "m_qWorldStartOrient", Quat(0.0f, 0.0f, 0.0f, 1.0f));
    Set(m_body, "m_qWorldEndOrient", Quat(0.0f, 0.0f, 0.0f, 1.0f));
    characterrootdoubles::SetMainPage(m_anim, m_state, 0.0f);
    m_effects = m_kit->Make("EffectCtrl", "effects");
    Set(m_kit->Library(22), "g_eEffectCtrl", m_effects);
    // The boss's visual with its flamer attachment at the nozzle.
    m_visual = m_kit->Make("CharacterVisual", "boss visual 4", "Character");
    ASSERT_TRUE(m_visual);
    m_nozzle = m_kit->MakeNode("PivotNode", "nozzle", m_kit->Scene());
    Set(m_visual, "m_eFlamerAttach", m_nozzle);
    Set(m_boss, "m_eCharacterVisual", m_visual);
  }
  void TearDown() override {
    m_physics.reset();
    UnderbossPhaseTest::TearDown();
  }
  // The current animation state's interpolation window: events 66 and 67 at
  // these play positions.
  void Window(float start, float end) {
    const ScriptList<EntityRef> events = Kit().Property<ScriptList<EntityRef>>(m_state, "m_eEventList");
    events.Resize(0);
    for (const auto& e : {std::make_pair(66, start), std::make_pair(67, end)}) {
      Entity* ev = m_kit->Make("AnimationEventVG", ("event " + std::to_string(e.first)).c_str());
      Set(ev, "m_ieventtype", 0);
      Set(ev, "m_nplaypos", e.second);
      Set(ev, "m_ianimationevent", e.first);
      events.PushBack(EntityRef(ev));
    }
  }
  void PlayPos(float p) { characterrootdoubles::SetMainPlayPos(m_anim, p); }
  void AnimEvent(Entity* phase, int32_t id) { Kit().SendValues(phase, "command_jump_anim_part_done(integer)", id); }
  Vector EndPos() { return Kit().Property<Vector>(m_body, "m_vWorldEndPos"); }
  Quat StartOrient() { return Kit().Property<Quat>(m_body, "m_qWorldStartOrient"); }
  Quat EndOrient() { return Kit().Property<Quat>(m_body, "m_qWorldEndOrient"); }
  bool AnimationMode() { return NamedPropertyRef<bool>(m_body, 0x439a37f8u, true).Get(); }
  void SetAnimationMode(bool on) { NamedPropertyRef<bool>(m_body, 0x439a37f8u, true) = on; }
  Vector At(Entity* e) { return Kit().Property<Vector>(e, "worldPos"); }
  int32_t Step(Entity* phase) { return ById<int32_t>(phase, kPhase4StepId); }
  void SetStep(Entity* phase, int32_t step) { SetById(phase, kPhase4StepId, step); }
  // UnderbossLib's flamer flags (known by id).
  bool FlamerActive() { return ById<bool>(m_kit->Library(28), 0x7bdc0c06u); }
  Entity* FlamerPlatform() { return ById<EntityRef>(m_kit->Library(28), 0xffa7ad85u).Get(); }
  // Phase 4 focused with the boss at the jump point: the jump set up at once.
  Entity* AtTheJumpPoint(float start = 0.2f, float end = 0.6f) {
    Window(start, end);
    Set(m_boss, "worldPos", At(m_arena.jumpPoint));
    Set(m_body, "worldPos", At(m_arena.jumpPoint) + Vector(0.0f, 0.9f, 0.0f));
    Entity* p = Phase(4, "phase4");
    Focus(p);
    Frames(1);
    return p;
  }
  // Phase 4 on the platform: the flamethrower state from the next frame.
  Entity* OnThePlatform(int32_t step = 0) {
    Entity* p = AtTheJumpPoint();
    SetStep(p, step);
    AnimEvent(p, 71);
    Frames(1);
    return p;
  }

  Lines Flamer() { return LogOf({"command_fire", "command_stop", "command_activate"}); }
  // One burst of the flame cycle, as the boss's logic reports it.
  void Burst(Entity* phase) {
    for (const char* m : {"command_flamer_start", "command_flamer_stop", "command_flamer_done"}) Kit().Send(phase, m);
  }
  Lines Equips() { return LogContaining("command_force_anim_always(52,"); }
  // Off the platform at the step given (counted as the jump starts), the
  // wanted target the perception's; the jump's window not yet reached.
  Entity* Jumping(int32_t step, Entity* wanted) {
    Entity* p = OnThePlatform(step);
    Kit().SendValues(p, "command_box_hit(truth,truth)", false, true);
    Frames(1);
    Target(wanted);
    AnimEvent(p, 12);
    Frames(1);
    return p;
  }
  // The window's end reached (66 with the play position at its end): the
  // end position is the landing point.
  void ThroughTheWindow(Entity* p) {
    PlayPos(0.6f);
    AnimEvent(p, 66);
    Frames(1);
  }
  Entity* Landed(int32_t step, Entity* wanted) {
    Entity* p = Jumping(step, wanted);
    ThroughTheWindow(p);
    Log().clear();
    AnimEvent(p, 67);
    return p;
  }
  // A character's body for the shock: its CharacterPhysics capsule (a rigid
  // kinematic body the landing's overlap finds) and a visual facing the way
  // given, both where it stands.
  void GiveBody(Entity* root, const Vector& facing) {
    const std::string name = root->GetName();
    CollisionCapsuleNode* body = m_physics->Capsule("CharacterPhysics", (name + " physics").c_str(), nullptr,
                                                    At(root) + Vector(0.0f, 0.9f, 0.0f), 1, 1);
    Set(body, "m_eCharacterRoot", root);
    Set(root, "m_eCharacterPhysics", static_cast<Entity*>(body));
    Entity* visual = m_kit->MakeNode("PivotNode", (name + " visual").c_str(), m_kit->Scene());
    Set(visual, "worldPos", At(root));
    const float half = 0.5f * HeadingOf(facing);
    Set(visual, "worldOrient", Quat(0.0f, -std::sin(half), 0.0f, std::cos(half)));
    Set(root, "m_eCharacterVisual", visual);
    WatchDamage(root);
  }
  // A character of no hero, standing at the position with its body.
  Entity* Bystander(const char* name, const Vector& at, const Vector& facing) {
    Entity* root = MakeCharacter(name, at, nullptr, std::string(name) + " brain");
    Entity* def = m_kit->Make("CharacterDef", (std::string(name) + " def").c_str());
    Set(def, "m_icharactertype", 5);
    Set(root, "m_eCharacterDef", def);
    GiveBody(root, facing);
    return root;
  }
  void MoveTo(Entity* root, const Vector& at) {
    Set(root, "worldPos", at);
    Set(Ref(root, "m_eCharacterPhysics"), "worldPos", at + Vector(0.0f, 0.9f, 0.0f));
    Set(Ref(root, "m_eCharacterVisual"), "worldPos", at);
  }
  struct Damage {
    std::string inflictor;
    int32_t pose;
    float amount, pushTime;
    Vector push;
  };
  // Every command_give_damage a character receives, its record read.
  void WatchDamage(Entity* root) {
    const uint32_t id = ScriptMessageId("command_give_damage(damStruct:CharacterDamageStruct):truth");
    const int offset = FindMessageType(id)->GetEntry(1).m_cellOffset;
    std::vector<Damage>* record = &m_damage[root];
    Kit().WatchDeliveriesTo(root, [id, offset, record](const ScriptDelivery& d) {
      if (d.messageId != id) return;
      const CharacterDamageStruct s = CellTraits<CharacterDamageStruct>::Read(d.cells + offset);
      const Entity* inflictor = s.eInflictor().Get().Get();
      record->push_back({inflictor && inflictor->GetName() ? inflictor->GetName() : "null", s.iDamagePos(), s.nDamage(),
                         s.nPushBackTime(), s.vPushBackSpeed()});
    });
  }
  const std::vector<Damage>& DamageOf(Entity* root) { return m_damage[root]; }

  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_body = nullptr;
  Entity* m_effects = nullptr;
  Entity* m_visual = nullptr;
  Entity* m_nozzle = nullptr;
  std::map<Entity*, std::vector<Damage>> m_damage;
};

// The walk: the brain's way, until the boss has been held back 0.5 s in
// all (moving slower than 1 m/s), then straight at the jump point; in a
// single-player game the minion wave wakes.
TEST_F(UnderbossPhaseFourTest, TheReturnFollowsTheBrainUntilHeldBackHalfASecondInAllThenWalksStraightAtTheJumpPoint) {
  Entity* brain = Ref(m_boss, "m_eAIBrain");
  Set(brain, "aiVelocity", Vector(1.0f, 0.0f, 0.0f));
  Set(m_boss, "worldPos", Vector(6.0f, 0.0f, 0.0f));
  Entity* p = Phase(4, "phase4");
  Log().clear();
  Focus(p);
  EXPECT_EQ((Lines{Speech(41, "boss")}), Spoken()) << "phase 4 announced";
  EXPECT_FLOAT_EQ(20.0f, Health()) << "the health phase 3 ended at";
  EXPECT_EQ(1, Received(m_arena.wave, "command_character_activate"));
  ExpectNear(At(m_arena.jumpPoint), Kit().Property<Vector>(brain, "gotoPos"), "the brain goes to the jump point");
  const float brainWay = HeadingOf(Vector(1.0f, 0.0f, 0.0f));
  const float straight = HeadingOf(At(m_arena.jumpPoint) - Vector(6.0f, 0.0f, 0.0f));
  // Held still 0.3 s, walking 0.2 s, held 0.1 s more: 0.4 s in all.
  Vector at(6.0f, 0.0f, 0.0f);
  const auto walk = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      at = at + Vector(0.0f, 0.0f, -0.5f);
      Set(m_boss, "worldPos", at);
      Frames(1);
    }
  };
  Frames(4);
  walk(2);
  Frames(1);
  EXPECT_NEAR(brainWay, MoveHeadingOf(m_boss), 1e-4f) << "0.4 s held back";
  EXPECT_NEAR(brainWay, FaceHeadingOf(m_boss), 1e-4f);
  Frames(2);
  const float now = HeadingOf(At(m_arena.jumpPoint) - at);
  EXPECT_NEAR(now, MoveHeadingOf(m_boss), 1e-4f) << "0.6 s held back in all";
  EXPECT_GT(MoveSpeedOf(m_boss), 0.0f);
  // Walking fast again does not bring the brain's way back.
  walk(2);
  EXPECT_NEAR(HeadingOf(At(m_arena.jumpPoint) - at), MoveHeadingOf(m_boss), 1e-4f);
  EXPECT_NE(straight, brainWay);
  // Within 1 m of the jump point: the side walls off and the jump.
  EXPECT_TRUE(Truth(m_arena.sidewalls, "enabled"));
  Log().clear();
  Set(m_boss, "worldPos", At(m_arena.jumpPoint) + Vector(0.0f, 0.0f, 0.9f));
  Frames(2);
  EXPECT_FALSE(Truth(m_arena.sidewalls, "enabled"));
  EXPECT_EQ((Lines{"boss anim: command_force_anim_always(47,-1,-1)"}), LogOf({"command_force_anim_always"}));
  EXPECT_TRUE(AnimationMode());
  EXPECT_TRUE(Running(p));
}

TEST_F(UnderbossPhaseFourTest, CooperativeGamesWakeNoMinionWave) {
  Set(m_kit->Library(23), "g_iGameMode", 3);
  Entity* p = AtTheJumpPoint();
  EXPECT_EQ(0, Received(m_arena.wave, "command_character_activate"));
  SetStep(p, 0);
  AnimEvent(p, 71);
  Frames(1);
  Kit().SendValues(p, "command_box_hit(truth,truth)", false, true);
  Frames(1);
  AnimEvent(p, 71);
  Frames(1);
  EXPECT_EQ(0, Received(m_arena.wave, "command_character_deactivate")) << "nor puts one to sleep";
}

// Before the window the jump's start turns from where it was towards the
// flamer point by the play position; inside it the end moves linearly from
// where the animation put it onto the flamer point; after it the end stays
// there and, once landed (68), turns to the flamer point's facing.
TEST_F(UnderbossPhaseFourTest, TheJumpTurnsItsStartByThePlayPositionAndBendsItsEndOntoTheFlamerPoint) {
  Entity* p = AtTheJumpPoint(0.2f, 0.6f);
  const Vector boss = At(m_boss);
  const Vector flamer = At(m_arena.flamerPoint);
  const Vector toFlamer = Flat(flamer - boss);
  // Half way to the window: half way round from the identity.
  PlayPos(0.1f);
  Frames(1);
  const Vector half = ForwardOf(StartOrient());
  EXPECT_NEAR(0.5f * HeadingOf(toFlamer), HeadingOf(half), 1e-4f);
  EXPECT_NEAR(0.0f, half.y, 1e-5f) << "world up kept";
  PlayPos(0.2f - 1e-4f);
  Frames(1);
  EXPECT_NEAR(HeadingOf(toFlamer), HeadingOf(ForwardOf(StartOrient())), 2e-3f);
  // The window: its first frame takes the end the animation had.
  const Vector animEnd(3.0f, 2.0f, 9.0f);
  Set(m_body, "m_vWorldEndPos", animEnd);
  struct Row {
    float playPos, fraction;
  };
  for (const Row& r : {Row{0.3f, 0.25f}, Row{0.5f, 0.75f}, Row{0.6f, 1.0f}}) {
    PlayPos(r.playPos);
    Frames(1);
    ExpectNear(animEnd * (1.0f - r.fraction) + flamer * r.fraction, EndPos(), "play position " + std::to_string(r.playPos));
  }
  const Vector endFacing = ForwardOf(EndOrient());
  EXPECT_NEAR(toFlamer.x, endFacing.x, 1e-4f) << "the landing faces the flamer point";
  EXPECT_NEAR(toFlamer.z, endFacing.z, 1e-4f);
  // After the window: pinned, and after 68 turned by 4 x the frame time a frame.
  Set(m_body, "m_vWorldEndPos", Vector(0.0f, 0.0f, 0.0f));
  PlayPos(0.8f);
  Frames(1);
  ExpectNear(flamer, EndPos(), "after the window");
  const Quat flamerOrient = Kit().Property<Quat>(m_arena.flamerPoint, "worldOrient");
  const float before = AngleBetween(EndOrient(), flamerOrient);
  Frames(2);
  EXPECT_NEAR(before, AngleBetween(EndOrient(), flamerOrient), 1e-4f) << "no final turn before 68";
  AnimEvent(p, 68);
  Frames(1);
  EXPECT_NEAR(0.6f * before, AngleBetween(EndOrient(), flamerOrient), 2e-3f);
  Frames(1);
  EXPECT_NEAR(0.36f * before, AngleBetween(EndOrient(), flamerOrient), 2e-3f);
  // 71: the flamethrower state.
  EXPECT_FALSE(Ask(p, "command_box_can_be_hit:truth"));
  AnimEvent(p, 71);
  Frames(1);
  EXPECT_TRUE(Ask(p, "command_box_can_be_hit:truth"));
}

// Events 66 and 67 at one play position: the end snaps onto the flamer point.
TEST_F(UnderbossPhaseFourTest, AWindowOfNoLengthSnapsTheEndOntoTheFlamerPoint) {
  AtTheJumpPoint(0.4f, 0.4f);
  Set(m_body, "m_vWorldEndPos", Vector(3.0f, 2.0f, 9.0f));
  PlayPos(0.4f);
  Frames(1);
  const Vector end = EndPos();
  EXPECT_TRUE(std::isfinite(end.x) && std::isfinite(end.y) && std::isfinite(end.z));
  ExpectNear(At(m_arena.flamerPoint), end, "snapped");
}

// The weapon goes at the window's middle; while its body lies still
// across the ground it is thrown (0, 1, 5) in the boss's frame.
TEST_F(UnderbossPhaseFourTest, TheWeaponIsDroppedHalfwayAndThrownForwardAndUpWhileItLiesStill) {
  CollisionCapsuleNode* pipe = m_physics->Capsule(nullptr, "pipe", nullptr, Vector(0.0f, 1.0f, 8.0f), 1, 2);
  ASSERT_TRUE(pipe);
  Set(m_boss, "m_eWeapon", static_cast<Entity*>(pipe));
  // The boss faces +x: its forward is world +x.
  Set(m_boss, "worldOrient", Quat(0.0f, -0.70710678f, 0.0f, 0.70710678f));
  Entity* p = AtTheJumpPoint(0.2f, 0.6f);
  // From here the game's frames only: the test sets the weapon's velocity itself.
  const auto velocity = [&]() {
    const EntityRef physics = Kit().Property<EntityRef>(pipe, "physics");
    const ScriptList<EntityRef> actors = Kit().Property<ScriptList<EntityRef>>(physics.Get(), "actors");
    return Kit().Property<Vector>(actors[0].Get().Get(), "linearVelocity");
  };
  {
    const EntityRef body = Kit().Property<EntityRef>(pipe, "physics");
    Set(Kit().Property<ScriptList<EntityRef>>(body.Get(), "actors")[0].Get().Get(), "linearVelocity", Vector(0.0f, 0.0f, 0.0f));
  }
  Log().clear();
  PlayPos(0.4f);  // the middle itself: not yet
  UnderbossPhaseTest::Frames(1);
  EXPECT_EQ(pipe, Ref(m_boss, "m_eWeapon"));
  ExpectNear(Vector(0.0f, 0.0f, 0.0f), velocity(), "held");
  PlayPos(0.41f);
  UnderbossPhaseTest::Frames(1);
  EXPECT_EQ(nullptr, Ref(m_boss, "m_eWeapon")) << "dropped";
  ExpectNear(Vector(5.0f, 1.0f, 0.0f), velocity(), "thrown in the boss's frame");
  // Moving across the ground it is left alone; lying still, thrown again.
  const EntityRef physics = Kit().Property<EntityRef>(pipe, "physics");
  Entity* actor = Kit().Property<ScriptList<EntityRef>>(physics.Get(), "actors")[0].Get().Get();
  Set(actor, "linearVelocity", Vector(0.0f, -2.0f, 1.0f));
  PlayPos(0.45f);
  UnderbossPhaseTest::Frames(1);
  ExpectNear(Vector(0.0f, -2.0f, 1.0f), velocity(), "moving");
  Set(actor, "linearVelocity", Vector(0.0f, -2.0f, 0.0f));
  PlayPos(0.5f);
  UnderbossPhaseTest::Frames(1);
  ExpectNear(Vector(5.0f, 1.0f, 0.0f), velocity(), "still across the ground");
  Set(actor, "linearVelocity", Vector(0.0f, 0.0f, 0.0f));
  PlayPos(0.7f);
  UnderbossPhaseTest::Frames(1);
  ExpectNear(Vector(0.0f, 0.0f, 0.0f), velocity(), "after the window nothing is thrown");
  EXPECT_TRUE(Running(p));
}

TEST_F(UnderbossPhaseFourTest, TheDebugShortcutTeleportsTheBossPhysicsToTheJumpPoint) {
  Set(m_boss, "worldPos", Vector(6.0f, 0.0f, 0.0f));
  Entity* p = Phase(4, "phase4");
  Focus(p);
  Frames(1);
  Kit().Send(p, "command_debug_teleport_to_phase_4");
  ExpectNear(At(m_arena.jumpPoint), At(m_body), "the physics moved");
}


// On the platform: the box activated, the flamer flags set while the state
// runs, the boss facing the flamer point's forward axis, pinned to the
// flamer point as the platform moves, its facing turned by 4 x the frame
// time a frame to the flamer point's and, after 68, to the target of that
// moment; 71 stops the flamer and arms it at the nozzle.
TEST_F(UnderbossPhaseFourTest, OnThePlatformTheBossIsPinnedToTheFlamerPointAndFacesItsWayThenTheTarget) {
  Entity* p = AtTheJumpPoint();
  Log().clear();
  EXPECT_FALSE(FlamerActive());
  AnimEvent(p, 71);
  Frames(1);
  EXPECT_EQ((Lines{"UnderbossPhase4Platform: command_activate()"}), LogOf({"command_activate"}));
  EXPECT_TRUE(FlamerActive());
  EXPECT_EQ(m_arena.platform, FlamerPlatform());
  EXPECT_EQ((Lines{Speech(48, "boss")}), Spoken()) << "step 0: the arrival";
  EXPECT_EQ((Lines{"boss anim: command_force_anim_always(52,-1,-1)"}), LogOf({"command_force_anim_always"}));
  const Quat flamerOrient = Kit().Property<Quat>(m_arena.flamerPoint, "worldOrient");
  const Vector forward = flamerOrient.GetNormalized().RotateUnit(Vector(0.0f, 0.0f, 1.0f));
  const Vector formula = ForwardOf(flamerOrient.GetNormalized());
  ExpectNear(forward, formula, "the forward axis");
  EXPECT_NEAR(HeadingOf(forward), FaceHeadingOf(m_boss), 1e-4f);
  EXPECT_NEAR(HeadingOf(forward), MoveHeadingOf(m_boss), 1e-4f);
  EXPECT_FLOAT_EQ(0.0f, MoveSpeedOf(m_boss));
  // Pinned: the platform moves, the end position with it.
  Set(m_arena.load, "worldPos", At(m_arena.load) + Vector(0.5f, 1.0f, 0.0f));
  Frames(1);
  ExpectNear(At(m_arena.flamerPoint), EndPos(), "riding the platform");
  ExpectNear(Vector(1.5f, 6.0f, 12.0f), At(m_arena.flamerPoint), "the flamer point rides the load");
  // Facing: by 0.4 of the way a frame at 0.1 s.
  Set(m_body, "m_qWorldEndOrient", Quat(0.0f, 0.0f, 0.0f, 1.0f));
  const float start = AngleBetween(Quat(0.0f, 0.0f, 0.0f, 1.0f), flamerOrient);
  Frames(1);
  EXPECT_NEAR(0.6f * start, AngleBetween(EndOrient(), flamerOrient), 2e-3f);
  // The animation mode: set again, with the start taken from the next pose, when it was off.
  const int sent = Received(m_body, "command_set_world_start_pos_from_next_pos_and_orient");
  Frames(1);
  EXPECT_EQ(sent, Received(m_body, "command_set_world_start_pos_from_next_pos_and_orient")) << "already on";
  SetAnimationMode(false);
  Frames(1);
  EXPECT_EQ(sent + 1, Received(m_body, "command_set_world_start_pos_from_next_pos_and_orient"));
  EXPECT_TRUE(AnimationMode());
  // 68: the target of that moment, kept.
  Set(m_korvane, "worldPos", At(m_boss) + Vector(4.0f, 0.0f, 0.0f));
  Target(m_korvane);
  AnimEvent(p, 68);
  Target(m_brannock);
  Frames(25);
  const Vector facing = ForwardOf(EndOrient());
  EXPECT_NEAR(1.0f, facing.x, 1e-3f) << "towards korvane";
  EXPECT_NEAR(0.0f, facing.z, 1e-2f);
  // 71: the flamer stopped and armed at the nozzle.
  Log().clear();
  AnimEvent(p, 71);
  EXPECT_EQ((Lines{"null: command_stop()", "null: command_activate(nozzle)"}), Flamer());
  // The box's hit ends the state and its flags.
  Kit().SendValues(p, "command_box_hit(truth,truth)", true, false);
  Frames(1);
  EXPECT_FALSE(FlamerActive());
  EXPECT_EQ(nullptr, FlamerPlatform());
  EXPECT_FALSE(Ask(p, "command_box_can_be_hit:truth"));
  EXPECT_TRUE(Running(p));
}

// The flame cycle by step: 6 - step bursts per equip with a taunt after
// each but the last (from step 5 a re-equip after every burst); the first
// shot of a visit says so; bursts are announced after the first step.
TEST_F(UnderbossPhaseFourTest, EachEquipMakesSixLessTheStepBurstsWithTauntsBetween) {
  struct Case {
    int32_t step;
    int bursts;
  };
  const std::vector<std::string> taunts = {Speech(33, "boss"), Speech(34, "boss"), Speech(25, "boss"), Speech(24, "boss"),
                                           Speech(41, "boss")};
  for (const Case& c : {Case{0, 6}, Case{1, 5}, Case{4, 2}, Case{5, 1}, Case{7, 1}}) {
    Log().clear();
    Entity* p = OnThePlatform(c.step);
    EXPECT_EQ(1u, Equips().size()) << c.step << ": the first equip";
    EXPECT_EQ(c.step == 0 ? 1u : 0u, LogContaining(Speech(48, "boss")).size()) << c.step;
    Log().clear();
    for (int cycle = 0; cycle < 2; ++cycle) {
      for (int burst = 1; burst <= c.bursts; ++burst) {
        const size_t spokenBefore = Spoken().size();
        Burst(p);
        const Lines all = Spoken();
        const Lines spoken(all.begin() + static_cast<std::ptrdiff_t>(spokenBefore), all.end());
        Lines expected;
        if (c.step > 0) expected.push_back(Speech(42, "boss"));
        expected.push_back(Speech(43, "boss"));
        const bool last = burst == c.bursts;
        ASSERT_EQ(expected.size() + (last ? 0u : 1u), spoken.size()) << c.step << " burst " << burst;
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], spoken[i]) << c.step << " burst " << burst;
        if (!last) {
          EXPECT_NE(taunts.end(), std::find(taunts.begin(), taunts.end(), spoken.back())) << spoken.back();
        }
        EXPECT_EQ(static_cast<size_t>(cycle + (last ? 1 : 0)), Equips().size()) << c.step << " burst " << burst;
      }
    }
    const Lines fires = LogOf({"command_fire"});
    ASSERT_EQ(static_cast<size_t>(2 * c.bursts), fires.size());
    EXPECT_EQ("null: command_fire(true,nozzle,FlamethrowerLight,FlamethrowerMuzzleLight)", fires[0]) << c.step;
    for (size_t i = 1; i < fires.size(); ++i) EXPECT_EQ("null: command_fire(false,nozzle,FlamethrowerLight,FlamethrowerMuzzleLight)", fires[i]);
    EXPECT_EQ(static_cast<size_t>(2 * c.bursts), LogContaining("command_stop").size()) << "each stop stops the flamer";
    LoseFocus(p);
    EXPECT_FALSE(Running(p));
    EXPECT_FALSE(FlamerActive()) << "the flags go with the state";
  }
}

// The box's hit: the wobble its side's way, its game event by step, the
// boss pulled back onto the flamer point in 1/8 s; any event of the wobble
// starts the jump above it, counting the step.
TEST_F(UnderbossPhaseFourTest, TheBoxsHitWobblesTheBossByItsSideAndStepAndAnyEventStartsTheJump) {
  struct Case {
    int32_t step;
    bool left;
    int32_t hitEvent, jumpEvent;
  };
  for (const Case& c : {Case{0, true, 712, 705}, Case{1, false, 713, 707}, Case{2, true, 714, 708}, Case{3, false, 715, 706},
                        Case{4, true, 712, 705}}) {
    Entity* p = OnThePlatform(c.step);
    Log().clear();
    const int resets = Received(m_body, "command_reset_world_start_pos");
    // The wobble's entry pass runs with the hit: 0.8 of the way at 0.1 s a frame.
    const Vector away(4.0f, 1.0f, 2.0f);
    Set(m_body, "m_vWorldEndPos", away);
    Kit().SendValues(p, "command_box_hit(truth,truth)", false, c.left);
    EXPECT_EQ((Lines{"null: command_stop()"}), Flamer()) << c.step;
    const Vector flamer = At(m_arena.flamerPoint);
    ExpectNear(away * 0.2f + flamer * 0.8f, EndPos(), "0.8 of the way at the hit");
    Frames(2);  // the next pass: 1/8 s after the hit's
    EXPECT_EQ((Lines{Speech(44, "boss")}), Spoken()) << c.step;
    EXPECT_EQ((Lines{Event(c.hitEvent)}), Events()) << c.step;
    EXPECT_EQ((Lines{std::string("boss anim: command_force_anim_always(") + (c.left ? "58" : "50") + ",-1,-1)"}),
              LogOf({"command_force_anim_always"}))
        << c.step;
    EXPECT_EQ(resets + 1, Received(m_body, "command_reset_world_start_pos"));
    ExpectNear(flamer, EndPos(), "there after 1/8 s");
    Set(m_body, "m_vWorldEndPos", away);
    Frames(1);
    ExpectNear(flamer, EndPos(), "and held there");
    EXPECT_TRUE(AnimationMode());
    // Any event: the jump.
    Log().clear();
    Set(m_body, "m_vWorldEndPos", away);
    AnimEvent(p, 12);
    ExpectNear(flamer, EndPos(), "set at the event");
    EXPECT_EQ(c.step + 1, Step(p));
    Frames(1);
    EXPECT_EQ((Lines{Event(c.jumpEvent)}), Events()) << c.step;
    EXPECT_EQ((Lines{"boss anim: command_force_anim_always(53,-1,-1)"}), LogOf({"command_force_anim_always"})) << c.step;
    LoseFocus(p);
  }
}


// The landing point: the wanted target when it is a hero the platform's
// arena allows (within 5 m of the flamer point's height, z inside
// (-4.5, 18.5)), else a random allowed hero, else the jump point; a
// character is aimed at a metre above its feet.
TEST_F(UnderbossPhaseFourTest, TheJumpLandsOnAnAllowedHeroElseOnTheJumpPoint) {
  Entity* partner = Bystander("partner", Vector(0.0f, 5.0f, 5.0f), Vector(0.0f, 0.0f, 1.0f));
  const Vector jump = At(m_arena.jumpPoint);
  struct Case {
    Vector korvane;
    bool allowed;
  };
  const Case cases[] = {
      {Vector(0.0f, 0.0f, 5.0f), false},   {Vector(0.0f, 0.01f, 5.0f), true}, {Vector(0.0f, 10.0f, 5.0f), false},
      {Vector(0.0f, 9.99f, 5.0f), true},   {Vector(0.0f, 5.0f, 18.5f), false}, {Vector(0.0f, 5.0f, 18.49f), true},
      {Vector(0.0f, 5.0f, -4.5f), false},  {Vector(0.0f, 5.0f, -4.49f), true},
  };
  for (const Case& c : cases) {
    Set(m_korvane, "worldPos", c.korvane);
    // The wanted target is no hero: a hero or the jump point instead.
    Entity* p = Jumping(0, partner);
    ThroughTheWindow(p);
    const std::string what = "korvane at (" + std::to_string(c.korvane.y) + ", " + std::to_string(c.korvane.z) + ")";
    ExpectNear(c.allowed ? c.korvane + Vector(0.0f, 1.0f, 0.0f) : jump, EndPos(), what);
    EXPECT_EQ(1, Step(p)) << what;
    LoseFocus(p);
  }
  // A wanted hero that is allowed is the one, another allowed hero beside it.
  Set(m_korvane, "worldPos", Vector(2.0f, 5.0f, 5.0f));
  Set(m_brannock, "worldPos", Vector(-2.0f, 5.0f, 5.0f));
  for (Entity* wanted : {m_korvane, m_brannock}) {
    Entity* p = Jumping(1, wanted);
    ThroughTheWindow(p);
    ExpectNear(At(wanted) + Vector(0.0f, 1.0f, 0.0f), EndPos(), wanted->GetName());
    LoseFocus(p);
  }
  // The fourth jump lands on the jump point whoever is wanted.
  Entity* p = Jumping(3, m_korvane);
  EXPECT_EQ(4, Step(p));
  ThroughTheWindow(p);
  ExpectNear(jump, EndPos(), "the final jump");
}

// Until the window the landing point follows its target and the jump's
// start turns to it by 4 x the frame time a frame; in the window the end
// moves from where the animation had it onto the landing point.
TEST_F(UnderbossPhaseFourTest, BeforeItsWindowTheJumpFollowsItsTargetAndInItBendsTheEndOntoIt) {
  Set(m_korvane, "worldPos", Vector(4.0f, 1.0f, 8.0f));
  Entity* p = Jumping(0, m_korvane);
  Set(m_body, "m_qWorldStartOrient", Quat(0.0f, 0.0f, 0.0f, 1.0f));
  const Vector boss = At(m_boss);
  const auto facing = [](const Vector& d) {
    const float half = 0.5f * HeadingOf(d);
    return Quat(0.0f, -std::sin(half), 0.0f, std::cos(half));
  };
  const float start = AngleBetween(Quat(0.0f, 0.0f, 0.0f, 1.0f), facing(Vector(4.0f, 0.0f, 0.0f)));
  const int sent = Received(m_body, "command_set_world_start_pos_from_next_pos_and_orient");
  Frames(1);
  EXPECT_NEAR(0.6f * start, AngleBetween(StartOrient(), facing(Vector(4.0f, 0.0f, 0.0f))), 2e-3f);
  EXPECT_EQ(sent + 1, Received(m_body, "command_set_world_start_pos_from_next_pos_and_orient"));
  EXPECT_TRUE(AnimationMode());
  // The hero moves: the jump follows.
  Set(m_korvane, "worldPos", Vector(0.0f, 1.0f, 3.0f));
  Frames(30);
  const Vector turned = ForwardOf(StartOrient());
  EXPECT_NEAR(0.0f, turned.x, 1e-2f);
  EXPECT_NEAR(-1.0f, turned.z, 1e-3f) << "towards the hero where he is now";
  // The window: from the end the animation had at 66 to the hero's point.
  const Vector animEnd(1.0f, 2.0f, 6.0f);
  Set(m_body, "m_vWorldEndPos", animEnd);
  PlayPos(0.3f);
  AnimEvent(p, 66);
  Set(m_korvane, "worldPos", Vector(3.0f, 1.0f, 3.0f));  // no longer followed
  Frames(1);
  const Vector target(0.0f, 2.0f, 3.0f);
  ExpectNear(animEnd * 0.75f + target * 0.25f, EndPos(), "a quarter of the window");
  PlayPos(0.7f);
  Frames(1);
  ExpectNear(target, EndPos(), "past the window: the landing point");
  EXPECT_NE(boss.x, 100.0f);
}

// The landing (67): the characters the boss's physics overlaps within the
// damage radius, each damaged once as soon as it stands within it, knocked
// down within the knockdown radius; the shared record pushes each away from
// the boss, one on top of it nowhere; the landing effect; the players'
// rumble and camera shake by distance; 68 and the step's fight.
TEST_F(UnderbossPhaseFourTest, TheLandingsShockDamagesEachCharacterItCaughtOnceWithinTheDamageRadius) {
  const Vector at = At(m_arena.jumpPoint);
  const Vector towardsBoss(-1.0f, 0.0f, 0.0f);
  Entity* near = Bystander("near", at + Vector(2.4f, 0.0f, 0.0f), towardsBoss);
  Entity* edge = Bystander("edge", at + Vector(2.6f, 0.0f, 0.0f), towardsBoss);
  Entity* far = Bystander("far", at + Vector(0.0f, 0.0f, -3.5f), Vector(0.0f, 0.0f, 1.0f));
  // Caught outside the radius; later on top of the boss, after others have
  // been pushed.
  Entity* top = Bystander("top", at + Vector(0.0f, 0.0f, -2.6f), Vector(0.0f, 0.0f, 1.0f));
  Entity* gone = Bystander("gone", at + Vector(-2.6f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f));
  Set(m_korvane, "worldPos", at + Vector(0.0f, 0.0f, 2.0f));
  GiveBody(m_korvane, Vector(0.0f, 0.0f, -1.0f));
  Set(m_brannock, "worldPos", at + Vector(0.0f, 0.0f, 60.0f));
  Entity* camera = m_kit->Make("CameraCtrl", "korvane camera", "Camera");
  Answers<EntityRef>()["korvane player.command_get_camera"] = EntityRef(camera);
  Entity* p = Landed(0, m_korvane);
  ASSERT_EQ(1u, LogOf({"command_start_effect_by_id"}).size());
  EXPECT_EQ(0u, LogOf({"command_start_effect_by_id"})[0].find("effects: command_start_effect_by_id(15,combat,(0,0,8),q,boss,0)"))
      << LogOf({"command_start_effect_by_id"})[0];
  EXPECT_EQ((Lines{"korvane player: command_do_rumble_effect(0.75,1,true)"}), LogOf({"command_do_rumble_effect"}));
  EXPECT_EQ((Lines{"korvane camera: command_start_shake(0.5,0.2,40)"}), LogOf({"command_start_shake"}));
  for (Entity* e : {near, edge, far, top, m_korvane}) EXPECT_TRUE(DamageOf(e).empty()) << e->GetName() << ": not before the shock";
  const int safe = Received(m_physics->World(), physicssimulation::kSetSafeCharacterPhysicsCollisionGroups.GetSignature());
  Frames(1);
  ASSERT_EQ(1u, DamageOf(near).size());
  EXPECT_EQ("boss", DamageOf(near)[0].inflictor);
  EXPECT_EQ(14, DamageOf(near)[0].pose) << "knocked down, facing the boss";
  EXPECT_FLOAT_EQ(10.0f, DamageOf(near)[0].amount);
  ExpectNear(Vector(1.0f, 0.0f, 0.0f), DamageOf(near)[0].push, "pushed away from the boss");
  EXPECT_FLOAT_EQ(0.3f, DamageOf(near)[0].pushTime);
  ASSERT_EQ(1u, DamageOf(m_korvane).size()) << "at 2 m";
  EXPECT_EQ(safe + 1, Received(m_physics->World(), physicssimulation::kSetSafeCharacterPhysicsCollisionGroups.GetSignature())) << "the hero's only";
  EXPECT_TRUE(DamageOf(edge).empty()) << "caught, outside the damage radius";
  EXPECT_TRUE(DamageOf(top).empty());
  EXPECT_TRUE(DamageOf(far).empty());
  // The edge comes within the radius, the far one too (it was never caught);
  // one caught character is deleted.
  DeleteEntity(Ref(gone, "m_eCharacterPhysics"));
  DeleteEntity(gone);
  MoveTo(edge, at + Vector(2.45f, 0.0f, 0.0f));
  MoveTo(far, at + Vector(0.0f, 0.0f, -1.0f));
  MoveTo(top, at + Vector(0.05f, 0.0f, 0.0f));
  Frames(3);
  ASSERT_EQ(1u, DamageOf(top).size());
  ExpectNear(Vector(0.0f, 0.0f, 0.0f), DamageOf(top)[0].push, "on top of the boss: no one else's push");
  EXPECT_FLOAT_EQ(0.0f, DamageOf(top)[0].pushTime);
  ASSERT_EQ(1u, DamageOf(edge).size());
  EXPECT_EQ(14, DamageOf(edge)[0].pose);
  EXPECT_TRUE(DamageOf(far).empty()) << "not caught by the landing";
  for (Entity* e : {near, top, m_korvane}) EXPECT_EQ(1u, DamageOf(e).size()) << e->GetName() << ": once";
  EXPECT_EQ(1u, DamageOf(edge).size());
  // 68: the fight on the ground.
  AnimEvent(p, 68);
  Frames(2);
  EXPECT_TRUE(Running(p));
  EXPECT_FALSE(Ask(p, "command_box_can_be_hit:truth"));
}

TEST_F(UnderbossPhaseFourTest, OutsideTheKnockdownRadiusTheShockIsAHeavyHit) {
  Set(m_kit->Make("UnderbossPhase1", "unused"), "m_iPhase", 4);  // a phase of its own does not matter
  const Vector at = At(m_arena.jumpPoint);
  Entity* victim = Bystander("victim", at + Vector(2.4f, 0.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f));
  Entity* p = OnThePlatform(0);
  SetById(p, 0x77080c5bu, 2.0f);  // m_nKnockdownRadius
  Kit().SendValues(p, "command_box_hit(truth,truth)", false, false);
  Frames(1);
  AnimEvent(p, 12);
  Frames(1);
  ThroughTheWindow(p);
  AnimEvent(p, 67);
  Frames(1);
  ASSERT_EQ(1u, DamageOf(victim).size());
  EXPECT_EQ(8, DamageOf(victim)[0].pose);
}

// The players' rumble and camera shake by their distance to the landing:
// full within 3 m, none from 10 m, 0.15 less a metre between.
TEST_F(UnderbossPhaseFourTest, ThePlayersFeelTheLandingByDistance) {
  Entity* camera = m_kit->Make("CameraCtrl", "korvane camera", "Camera");
  Answers<EntityRef>()["korvane player.command_get_camera"] = EntityRef(camera);
  const Vector at = At(m_arena.jumpPoint);
  struct Case {
    float distance;
    const char* rumble;
    const char* shake;
  };
  for (const Case& c : {Case{1.0f, "1", "0.2"}, Case{3.0f, "1", "0.2"}, Case{5.0f, "0.75", "0.15"}, Case{8.0f, "0.3", "0.06"},
                        Case{10.0f, "0", "0"}, Case{14.0f, "0", "0"}}) {
    Set(m_korvane, "worldPos", at + Vector(c.distance, 0.0f, 0.0f));
    Entity* p = Landed(0, m_brannock);
    EXPECT_EQ((Lines{std::string("korvane player: command_do_rumble_effect(0.75,") + c.rumble + ",true)"}),
              LogOf({"command_do_rumble_effect"}))
        << c.distance << " m; brannock has no player";
    EXPECT_EQ((Lines{std::string("korvane camera: command_start_shake(0.5,") + c.shake + ",40)"}), LogOf({"command_start_shake"}))
        << c.distance;
    LoseFocus(p);
  }
}

// The fourth landing harms no hero; others it does.
TEST_F(UnderbossPhaseFourTest, TheFinalLandingSparesTheHeroes) {
  const Vector at = At(m_arena.jumpPoint);
  Set(m_korvane, "worldPos", at + Vector(0.0f, 0.0f, 2.0f));
  GiveBody(m_korvane, Vector(0.0f, 0.0f, -1.0f));
  Entity* minion = Bystander("minion", at + Vector(2.0f, 0.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f));
  Entity* p = Jumping(3, m_korvane);
  EXPECT_EQ((Lines{Event(706)}), LogContaining("command_broadcast_gameevent(706"));
  ThroughTheWindow(p);
  AnimEvent(p, 67);
  Frames(2);
  EXPECT_TRUE(DamageOf(m_korvane).empty());
  EXPECT_EQ(1u, DamageOf(minion).size());
}

// After the landing the step's fight: its health and floor; below the
// floor the boss goes back to the platform, at a health of 1 it is defeated.
TEST_F(UnderbossPhaseFourTest, AfterTheJumpTheStepIsFoughtUntilItsFloorThenBackToThePlatformOrDefeat) {
  Set(m_def, "m_nPhase3HealthFraction", 0.8f);
  Entity* p = Landed(0, m_korvane);
  AnimEvent(p, 68);
  Frames(3);
  // Step 1 of 4: from 0.8 of full health down to 0.6.
  EXPECT_FLOAT_EQ(80.0f, Health());
  EXPECT_NEAR(0.6f, Number(m_boss, "m_nHealthLowerBound"), 1e-5f);
  Log().clear();
  Set(m_boss, "m_nHealth", 61.0f);
  Frames(2);
  EXPECT_EQ(Lines(), LogOf({"command_force_anim_always"})) << "above the floor";
  Set(m_boss, "m_nHealth", 60.0f);
  Frames(2);
  EXPECT_EQ((Lines{"boss anim: command_force_anim_always(47,-1,-1)"}), LogOf({"command_force_anim_always"}))
      << "back at the jump point: the jump onto the platform";
  EXPECT_EQ(Lines(), LogContaining("command_broadcast_gameevent(704"));
  // The next step's fight, then the defeat.
  AnimEvent(p, 71);
  Frames(1);
  Kit().SendValues(p, "command_box_hit(truth,truth)", true, true);
  Frames(1);
  AnimEvent(p, 12);
  Frames(1);
  EXPECT_EQ(2, Step(p));
  ThroughTheWindow(p);
  AnimEvent(p, 67);
  Frames(1);
  AnimEvent(p, 68);
  Frames(3);
  EXPECT_FLOAT_EQ(60.0f, Health()) << "step 2 starts at 0.6";
  Log().clear();
  Set(m_boss, "m_nHealth", 1.0f);
  Frames(2);
  EXPECT_EQ((Lines{Event(704)}), Events());
  EXPECT_TRUE(Running(p));
  AnimEvent(p, 68);
  Frames(5);
  EXPECT_EQ((Lines{Event(704)}), Events()) << "defeated once, and nothing after";
}

// Each step's health and floor share what phase 3 left among the steps:
// with phase 3 ending at 0.1 of the health, four steps of 0.025 each, the
// last ending at nothing; one step takes the whole of it.
TEST_F(UnderbossPhaseFourTest, TheStepsShareTheHealthPhaseThreeLeft) {
  const struct {
    float phase3;
    int32_t steps, step;  // the steps made before this jump
    float health, floor;
  } cases[] = {
      {0.1f, 4, 0, 10.0f, 0.075f}, {0.1f, 4, 1, 7.5f, 0.05f}, {0.1f, 4, 3, 2.5f, 0.0f},
      {0.4f, 4, 2, 20.0f, 0.1f},   {0.2f, 1, 0, 20.0f, 0.0f},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.phase3) + " in " + std::to_string(c.steps) + ", jump " + std::to_string(c.step + 1);
    Set(m_def, "m_nPhase3HealthFraction", c.phase3);
    Set(m_def, "m_iStepsInPhase4", c.steps);
    Entity* p = Landed(c.step, m_korvane);
    AnimEvent(p, 68);
    Frames(3);
    EXPECT_NEAR(c.health, Health(), 1e-3f) << what;
    EXPECT_NEAR(c.floor, Number(m_boss, "m_nHealthLowerBound"), 1e-5f) << what;
  }
}

}  // namespace underbossphase1test
