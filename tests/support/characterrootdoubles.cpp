#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"

#include <cstdio>
#include <type_traits>

#include "game/gameflow/gamestatectrl_qrx.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "libs/toolbox/str.h"
#include "game/animationcontrol/animationclass_qrx.h"
#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/characters/characterroot_qrx.h"
#include "game/gameflow/achievementctrl_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/weapons/weaponbase_qrx.h"
#include "game/common/stublibraries.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"

namespace characterrootdoubles {

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  NoteAnimationEnumChanges(log);
  return log;
}
std::function<void(const std::string&)>& RecordHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}
std::vector<DamageRecord>& Damages() {
  static std::vector<DamageRecord> damages;
  return damages;
}
void SetPerceptionFlag(Entity* perception, uint32_t id, bool value) {
  ValueCell cells[kMaxValueCells] = {};
  CellTraits<bool>::Write(cells, value);
  WritePropertyById(perception, id, cells);
}
std::map<std::string, std::vector<Entity*>>& ListAnswers() {
  static std::map<std::string, std::vector<Entity*>> lists;
  return lists;
}

namespace {

std::string NameOf(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
std::string MessageName(const char* signature) {
  std::string name(signature);
  const size_t end = name.find_first_of("(:");
  return end == std::string::npos ? name : name.substr(0, end);
}

std::string Arg(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}
std::string Arg(int32_t v) { return std::to_string(v); }
std::string Arg(bool v) { return v ? "true" : "false"; }
std::string Arg(const EntityRef& e) { return NameOf(e); }
std::string Arg(const Vector& v) { return "(" + Arg(v.x) + "," + Arg(v.y) + "," + Arg(v.z) + ")"; }
std::string Arg(const Quat&) { return "q"; }
template <typename T>
std::string Arg(const T&) {
  return "...";
}
template <typename... P>
std::string Args(const P&... args) {
  std::string text;
  ((text += (text.empty() ? "" : ",") + Arg(args)), ...);
  return text;
}

void Record(Entity* self, const char* signature, const std::string& args) {
  Log().push_back(NameOf(EntityRef(self)) + ": " + MessageName(signature) + "(" + args + ")");
  if (RecordHook()) RecordHook()(Log().back());
}

// A double's block: its handlers log what they got and answer what the test
// set under "<receiver>.<message>", else leave the sender's value.
template <typename D, typename M>
struct Recording : M::template Block<D> {
  template <const auto& Message, typename... P>
  void Take(P... args) {
    Record(this->Self(), Message.GetSignature(), Args(args...));
  }
  template <const auto& Message, typename R, typename... P>
  void Answer(ScriptReply<R> out, P... args) {
    const std::string arguments = Args(args...);
    Record(this->Self(), Message.GetSignature(), arguments);
    const std::string key = NameOf(EntityRef(this->Self())) + "." + MessageName(Message.GetSignature());
    if (const R* answer = AnswerFor(Answers<R>(), key, arguments)) out = *answer;
  }
};

template <typename B, const auto& Message, typename S>
struct AcceptOf;
template <typename B, const auto& Message, typename R, typename... P>
struct AcceptOf<B, Message, ScriptMessage<R(P...)>> {
  static ScriptMemberEntry Make() {
    if constexpr (std::is_void<R>::value) {
      return On<&B::template Take<Message, P...>>(Message);
    } else {
      return On<&B::template Answer<Message, R, P...>>(Message);
    }
  }
};
template <typename B, const auto& Message>
ScriptMemberEntry Accept() {
  return AcceptOf<B, Message, std::remove_cv_t<std::remove_reference_t<decltype(Message)>>>::Make();
}

template <typename S>
using Msg = ScriptMessage<S>;
template <typename M, typename B>
Script* Register(const char* name, int index, const char* base, std::initializer_list<ScriptMemberEntry> members) {
  return RegisterScriptModule<M>(ScriptModuleHeader(name, index).Base(base), members);
}

// --- What the animation events and the melee damage send to the doubles
// (Characters 5): the modules' own messages, characterroot:: and
// characterrootlogic::.
DamageRecord DamageOf(const std::string& receiver, CharacterDamageStruct r) {
  DamageRecord d;
  d.receiver = receiver;
  d.inflictor = NameOf(r.eInflictor());
  d.pose = r.iDamagePos();
  d.damage = r.nDamage();
  d.stun = r.nStunDuration();
  d.pushSpeed = r.vPushBackSpeed();
  d.pushTime = r.nPushBackTime();
  d.dir = r.vImpactWorldDir();
  d.pos = r.vImpactWorldPos();
  d.id = r.iUniqueAttackId();
  d.rage = r.tRageDamage();
  d.ignoreWeapon = r.tIgnoreWeapon();
  return d;
}
// --- What CharacterRoot's damage, active frame and dead state send the
// doubles below.
constexpr Msg<void(EntityRef)> kHitByEntity{"command_hit_by(eEnemy:entity)"};
constexpr Msg<bool(EntityRef, EntityRef)> kForceLockTarget{"command_force_lock_target(eCharacterRoot:entity,eTargetCharacterRoot:entity):truth"};

// --- AnimationClass (278).
struct ClassD : ScriptModule<ClassD> {};
const ClassD::Property<int32_t> kClassModelType{"m_ianimationmodeltype:integer", "0", nullptr};
// The marked state groups by State ID, under the id AnimationClassVG declares them by.
const ClassD::Property<ScriptList<ScriptList<EntityRef>>> kClassStateGroups{
    ScriptPropertyId{animationclass::kMarkedStateGroupListId}, nullptr, nullptr};
Script* RegisterClass(int index) {
  return Register<ClassD, SharedRoot<ClassD>>("AnimationClass", index, "Node", {RootBlock<SharedRoot<ClassD>>()});
}
// --- CharacterRootLogic (177).
struct LogicD : ScriptModule<LogicD> {};
const LogicD::Property<bool> kLogicReverse{"m_tReverseDirection:truth", "false", nullptr};
const LogicD::Property<EntityRef> kLogicState{"m_eCurAnimState:entity", nullptr, nullptr};
const LogicD::Property<EntityRef> kLogicStoredPartner{"m_eStoredAnimationPartner:entity", nullptr, nullptr};
constexpr Msg<void()> kForceFinishingMove{"command_force_finishing_move"};
struct LogicRoot : Recording<LogicRoot, LogicD> {};
Script* RegisterLogic(int index) {
  using B = LogicRoot;
  return Register<LogicD, B>("CharacterRootLogic", index, "Node", {
      RootBlock<B>(), Accept<B, characterrootlogic::kInit>(), Accept<B, characterrootlogic::kFinalizeInitialization>(), Accept<B, characterroot::kAttackFast>(), Accept<B, characterroot::kCounterAttack>(),
      Accept<B, characterroot::kForceBeckoning>(), Accept<B, characterroot::kAttackSlow>(), Accept<B, characterroot::kAttackThrow>(), Accept<B, characterroot::kAttackStepAround>(),
      Accept<B, characterroot::kStep>(), Accept<B, characterroot::kPerformCombo>(), Accept<B, characterroot::kDodge>(), Accept<B, characterroot::kBlock>(), Accept<B, characterrootlogic::kForceCounterAttackMsg>(),
      Accept<B, characterrootlogic::kAttackCharge>(), Accept<B, characterrootlogic::kUberRage>(), Accept<B, characterrootlogic::kAttackGrenade>(), Accept<B, characterroot::kAttackElectrifyArmor>(),
      Accept<B, characterroot::kElectrifiedArmorHit>(), Accept<B, characterrootlogic::kKillCombo>(), Accept<B, characterrootlogic::kStopUberRage>(), Accept<B, characterrootlogic::kIsImmune>(),
      Accept<B, characterrootlogic::kSweepTargetDetected>(),
      // CharacterRoot's damage, frame and dead state.
      Accept<B, characterrootlogic::kUpdateComboTiming>(), Accept<B, characterrootlogic::kSetRagdollModifierDirection>(), Accept<B, characterrootlogic::kDoSpecialStateHandling>(),
      Accept<B, characterrootlogic::kClearAttacks>(),
      // PlayerCtrl's finishing-move button.
      Accept<B, kForceFinishingMove>()});
}

// --- PlayerCtrl (311), GameStateCtrl (90).
struct PlayerD : ScriptModule<PlayerD> {};
const PlayerD::Property<bool> kPlayerInputActive{"m_tIsInputActive:truth", "true", nullptr};
const PlayerD::Property<EntityRef> kPlayerTarget{"m_eTarget:entity", nullptr, nullptr};
const PlayerD::Property<float> kPlayerStickHeading{"m_nStickHeading:number", "0", nullptr};
const PlayerD::Property<float> kPlayerStickLength{"m_nStickLength:number", "0", nullptr};
const PlayerD::Property<float> kPlayerConeAngle{"m_nTargetConeAngle:number", "0", nullptr};
constexpr Msg<void()> kResetUseTrigger{"command_reset_use_trigger"};
constexpr Msg<void()> kHideTutorial{"command_hide_tutorial"};
constexpr Msg<void(EntityRef)> kLockPlayer{"command_lock_player(eKey:entity)"};
constexpr Msg<void(EntityRef)> kUnlockPlayer{"command_unlock_player(eKey:entity)"};
struct PlayerRoot : Recording<PlayerRoot, PlayerD> {};
Script* RegisterPlayer(int index) {
  using B = PlayerRoot;
  return Register<PlayerD, B>("PlayerCtrl", index, "Node", {
      RootBlock<B>(), Accept<B, kResetUseTrigger>(), Accept<B, characterroot::kTeleport>(), Accept<B, kHideTutorial>(),
      Accept<B, characterrootlogic::kGetCamera>(), Accept<B, characterrootlogic::kDoingBlockBreaker>(), Accept<B, characterrootlogic::kAttackEnemy>(), Accept<B, characterrootlogic::kReleaseDodgeLock>(),
      Accept<B, characterrootlogic::kVisualizeComboBuildup>(), Accept<B, characterrootlogic::kVisualizeCompletedCombo>(), Accept<B, characterrootlogic::kVisualizeFailedCombo>(),
      Accept<B, characterrootlogic::kFadeOutCombo>(), Accept<B, characterrootlogic::kSoundComboFinishedSoon>(), Accept<B, characterrootlogic::kDoRumbleEffect>(),
      // CharacterRoot's damage, frame and dead state.
      Accept<B, kHitByEntity>(), Accept<B, characterrootlogic::kDoDamageEffect>(),
      // The use behaviour's lock of the player.
      Accept<B, kLockPlayer>(), Accept<B, kUnlockPlayer>()});
}
// GameStateCtrl is written; the character tests keep this double so that
// ability answers come from the test, with the written control's messages.
struct GameStateD : ScriptModule<GameStateD> {};
const GameStateD::Property<ScriptList<int32_t>> kUnlocked{"gameStateDoubleUnlocked:list(integer)", nullptr, nullptr};
constexpr auto& kRegisterListener = gamestatectrl::kRegisterGameStateEventListener;
constexpr auto& kUnregisterListener = gamestatectrl::kUnregisterGameStateEventListener;
using gamestatectrl::kIsAbilityUnlocked;
struct GameStateRoot : Recording<GameStateRoot, GameStateD> {
  // Unlocked abilities are listed as playable * 100 + ability.
  void OnIsAbilityUnlocked(ScriptReply<bool> out, int32_t iPlayable, int32_t iAbility) {
    out = Property(kUnlocked).Get().Find(iPlayable * 100 + iAbility) >= 0;
  }
};
Script* RegisterGameState(int index) {
  using B = GameStateRoot;
  return Register<GameStateD, B>("GameStateCtrl", index, "Node", {
      RootBlock<B>(), Accept<B, kRegisterListener>(), Accept<B, kUnregisterListener>(),
      On<&B::OnIsAbilityUnlocked>(kIsAbilityUnlocked)});
}

// --- CombatOrchestrator (126): a registration sets the character's index.
struct OrchestratorD : ScriptModule<OrchestratorD> {};
constexpr Msg<void(EntityRef)> kRegisterSelf{"command_register_self(eCharacter:entity)"};
constexpr Msg<void(EntityRef)> kUnregisterSelf{"command_unregister_self(eCharacter:entity)"};
constexpr Msg<bool(EntityRef)> kIsInCombat{"command_is_in_combat(eCharacter:entity):truth"};
constexpr Msg<EntityRef(EntityRef)> kGetTarget{"command_get_target(eCharacter:entity):entity"};
constexpr Msg<bool(EntityRef)> kHasKnownEnemies{"command_has_known_enemies(eCharacter:entity):truth"};
const ScriptNamedProperty<int32_t> kOrchestratorIndexOf{"m_iCombatOrchestratorIndex:integer"};
// What the enemy AI asks of the orchestrator; answers through Answers<T>,
// the two list fillers append the list of ListAnswers(), both found by
// AnswerFor.
constexpr Msg<bool(EntityRef)> kAcquireTarget{"command_acquire_target(eCharacterRoot:entity):truth"};
constexpr Msg<bool(EntityRef)> kChangeTarget{"command_change_target(eCharacterRoot:entity):truth"};
constexpr Msg<void(EntityRef, EntityRef)> kRegisterAttack{"command_register_attack(eAttackerCharacterRoot:entity,eAttackBehavior:entity)"};
constexpr Msg<void(EntityRef)> kRegisterCombo{"command_register_combo(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef, EntityRef)> kRequestAttack{"command_request_attack(eCharacterRoot:entity,eBehavior:entity)"};
constexpr Msg<bool(EntityRef)> kHasRequestedAttack{"command_has_requested_attack(eCharacterRoot:entity):truth"};
constexpr Msg<void(EntityRef)> kRemoveAttackRequest{"command_remove_attack_request(eCharacterRoot:entity)"};
constexpr Msg<float(EntityRef)> kGetCoolDown{"command_get_attack_cool_down_timestamp(eCharacterRoot:entity):number"};
constexpr Msg<void(EntityRef)> kRemoveIsAttacking{"command_remove_is_attacking(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef, ScriptList<EntityRef>)> kGetAttackers{"command_get_attackers(eCharacterRoot:entity,returnList:list(entity))"};
constexpr Msg<int32_t(EntityRef)> kGetNumberOfAttackers{"command_get_number_of_attackers(eCharacterRoot:entity):integer"};
constexpr Msg<int32_t(EntityRef)> kGetNumberOfCurrentAttacks{"command_get_number_of_current_attacks(eCharacterRoot:entity):integer"};
constexpr Msg<bool()> kIsPausing{"command_is_pausing:truth"};
constexpr Msg<void(int32_t, ScriptList<EntityRef>)> kGetFaction{"command_get_faction(iFaction:integer,returnList:list(entity))"};
constexpr Msg<bool(int32_t)> kLeaderPresent{"command_leader_present(iFaction:integer):truth"};
constexpr Msg<void(int32_t)> kRegisterLeader{"command_register_leader(iFaction:integer)"};
constexpr Msg<void(int32_t)> kUnregisterLeader{"command_unregister_leader(iFaction:integer)"};
struct OrchestratorRoot : Recording<OrchestratorRoot, OrchestratorD> {
  void Fill(const char* signature, const std::string& args, ScriptList<EntityRef> list) {
    Record(Self(), signature, args);
    const std::string key = NameOf(EntityRef(Self())) + "." + MessageName(signature);
    const std::vector<Entity*>* answer = AnswerFor(ListAnswers(), key, args);
    if (answer == nullptr) return;
    for (Entity* e : *answer) list.PushBack(EntityRef(e));
  }
  void OnGetAttackers(EntityRef root, ScriptList<EntityRef> list) { Fill(kGetAttackers.GetSignature(), Args(root), list); }
  void OnGetFaction(int32_t faction, ScriptList<EntityRef> list) { Fill(kGetFaction.GetSignature(), Args(faction), list); }
  void OnRegister(EntityRef e) {
    Record(Self(), kRegisterSelf.GetSignature(), Args(e));
    PropertyOf(e, kOrchestratorIndexOf) = 0;
  }
  void OnUnregister(EntityRef e) {
    Record(Self(), kUnregisterSelf.GetSignature(), Args(e));
    PropertyOf(e, kOrchestratorIndexOf) = -1;
  }
};
Script* RegisterOrchestrator(int index) {
  using B = OrchestratorRoot;
  return Register<OrchestratorD, B>("CombatOrchestrator", index, "Node", {
      RootBlock<B>(), On<&B::OnRegister>(kRegisterSelf), On<&B::OnUnregister>(kUnregisterSelf),
      Accept<B, kIsInCombat>(), Accept<B, kGetTarget>(), Accept<B, kHasKnownEnemies>(), Accept<B, characterrootlogic::kAttackAnimationStated>(),
      Accept<B, characterrootlogic::kCharacterInRepelAttacters>(), Accept<B, characterrootlogic::kLockTarget>(),
      // CharacterRoot's damage, frame and dead state.
      Accept<B, kForceLockTarget>(),
      // The enemy AI's requests.
      Accept<B, kAcquireTarget>(), Accept<B, kChangeTarget>(), Accept<B, kRegisterAttack>(), Accept<B, kRegisterCombo>(),
      Accept<B, kRequestAttack>(), Accept<B, kHasRequestedAttack>(), Accept<B, kRemoveAttackRequest>(), Accept<B, kGetCoolDown>(),
      Accept<B, kRemoveIsAttacking>(), On<&B::OnGetAttackers>(kGetAttackers), Accept<B, kGetNumberOfAttackers>(),
      Accept<B, kGetNumberOfCurrentAttacks>(),
      Accept<B, kIsPausing>(), On<&B::OnGetFaction>(kGetFaction), Accept<B, kLeaderPresent>(), Accept<B, kRegisterLeader>(),
      Accept<B, kUnregisterLeader>(),
      // The AI combo manager beside a written logic.
      Accept<B, combatorchestrator::kComboChainEnded>()});
}

// --- Libraries the doubles stand in for.
template <typename M>
Script* Library(const char* name, int index) {
  return RegisterScriptModule<M>(ScriptModuleHeader(name, index).Base("Node").Library(), {RootBlock<SharedRoot<M>>()});
}

// --- For CharacterRootLogic's tests: CharacterRoot (179), CharacterDebug (36).
struct RootD : ScriptModule<RootD> {};
const RootD::Property<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootAIBrain{"m_eAIBrain:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootVisual{"m_eCharacterVisual:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootPhysics{"m_eCharacterPhysics:entity", nullptr, nullptr};
const RootD::Property<float> kRootHealth{"m_nHealth:number", "100", nullptr};
const RootD::Property<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootNextAttackTarget{"m_eNextAttackTarget:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootTargetLock{"m_eTargetLockEntity:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootOverrideHeadingEntity{"m_eOverrideHeadingEntity:entity", nullptr, nullptr};
const RootD::Property<Vector> kRootOverrideHeadingPos{"m_vOverrideHeadingPos:vector", nullptr, nullptr};
const RootD::Property<bool> kRootDisableRotation{"m_tDisableRotationInput:truth", "false", nullptr};
const RootD::Property<bool> kRootDisableMovement{"m_tDisableMovementInput:truth", "false", nullptr};
const RootD::Property<bool> kRootDisallowAutoAim{"m_tDisallowAutoAim:truth", "false", nullptr};
const RootD::Property<bool> kRootForceIgnoreFace{"m_tForceIgnoreFaceHeading:truth", "false", nullptr};
const RootD::Property<EntityRef> kRootWeapon{"m_eWeapon:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootBoneAttacher{"m_eBoneAttacher:entity", nullptr, nullptr};
const RootD::Property<float> kRootAlignTime{"m_nAlignTime:number", "0", nullptr};
const RootD::Property<float> kRootImpactTime{"m_nImpactTime:number", "0", nullptr};
const RootD::Property<float> kRootImpactDist{"m_nImpactDist:number", "0", nullptr};
const RootD::Property<bool> kRootIsAttacking{"m_tIsAttacking:truth", "false", nullptr};
const RootD::Property<int32_t> kRootUninterruptible{"m_iUninterruptible:integer", "0", nullptr};
const RootD::Property<ScriptList<EntityRef>> kRootAttackerList{"m_eAttackerList:list(entity)", nullptr, nullptr};
const RootD::Property<EntityRef> kRootDodgeEnemy{"m_eDodgeEnemy:entity", nullptr, nullptr};
const RootD::Property<float> kRootElectrifyTime{"m_nElectrifyTime:number", "0", nullptr};
const RootD::Property<float> kRootElectrifyPower{"m_nElectrifyPower:number", "0", nullptr};
const RootD::Property<float> kRootRage{"m_nRage:number", "0", nullptr};
const RootD::Property<float> kRootUberFactor{"m_tInRageUberDamageFactor:number", "1", nullptr};
const RootD::Property<EntityRef> kRootLogic{"m_eLogic:entity", nullptr, nullptr};
const RootD::Property<float> kRootOffsetFace{"m_nOffsetFaceHeading:number", "0", nullptr};
const RootD::Property<int32_t> kRootDamageState{"m_iDamageState:integer", "0", nullptr};
const RootD::Property<bool> kRootShortAttackMove{"m_tShortAttackMove:truth", "false", nullptr};
const RootD::Property<bool> kRootIsPlaceHolder{"m_tIsPlaceHolder:truth", "false", nullptr};
struct RootDRoot : Recording<RootDRoot, RootD> {
  // Logs the message and keeps the record; answers "<root>.command_give_damage" (else true).
  void OnGiveDamage(ScriptReply<bool> out, CharacterDamageStruct record) {
    Record(Self(), characterroot::kGiveDamage.GetSignature(), Args(record.eInflictor(), record.iDamagePos(), record.nDamage()));
    Damages().push_back(DamageOf(NameOf(EntityRef(Self())), record));
    auto found = Answers<bool>().find(NameOf(EntityRef(Self())) + ".command_give_damage");
    out = found == Answers<bool>().end() ? true : found->second;
  }
};
Script* RegisterRootDouble(int index) {
  using B = RootDRoot;
  return Register<RootD, B>("CharacterRoot", index, "PivotNode", {
      RootBlock<B>(), Accept<B, characterroot::kSetMovement>(), Accept<B, characterroot::kIsProne>(), Accept<B, characterroot::kIsOnKnee>(), Accept<B, characterroot::kIsStunned>(), Accept<B, characterroot::kIsAttacking>(),
      Accept<B, characterroot::kIsInSlaveMode>(), Accept<B, characterroot::kUpdateAnimdataPartnerModel>(), Accept<B, characterroot::kSendAttackDistToAnimationCtrl>(),
      Accept<B, characterroot::kGetDamageModifier>(), Accept<B, characterroot::kIsOnSlope>(), Accept<B, characterroot::kIsAtSameHeight>(), Accept<B, characterroot::kIsRagdoll>(),
      Accept<B, characterroot::kAnimationIsImmuneToAttacks>(), Accept<B, characterroot::kIsStunnedOrProne>(), Accept<B, characterroot::kIsDodging>(), Accept<B, characterroot::kIsBlocking>(),
      Accept<B, characterroot::kBlock>(), Accept<B, characterroot::kDodge>(), Accept<B, characterroot::kIWillHitYou>(), Accept<B, characterroot::kIWillDodgeYou>(),
      Accept<B, characterroot::kSetAggressive>(), Accept<B, characterroot::kIsBig>(), Accept<B, characterroot::kLeaveSlaveMode>(), Accept<B, characterroot::kSetAnimationPlayPos>(),
      On<&B::OnGiveDamage>(characterroot::kGiveDamage), Accept<B, characterroot::kHitSoon>(), Accept<B, characterroot::kGiveBlockDamage>(), Accept<B, characterroot::kBlockTimed>(),
      Accept<B, characterroot::kIsDead>(), Accept<B, characterroot::kAddRage>(), Accept<B, characterroot::kAddElectrifyPower>(), Accept<B, characterroot::kSetPushBackData>(),
      Accept<B, characterroot::kDelay>(), Accept<B, characterroot::kDoRecoil>(), Accept<B, characterroot::kForceAutoAlign>(), Accept<B, characterroot::kHackSetMoveheadingToFaceHeading>(),
      Accept<B, characterroot::kSetMoveAndFaceHeadingToActualHeading>(), Accept<B, characterroot::kForceDropWeapon>(), Accept<B, characterroot::kSetStunTime>(),
      Accept<B, characterroot::kElectrifiedArmorHit>(),
      // The AI combo manager beside the logic: the set-up, the bull rush and the grenade.
      Accept<B, characterroot::kBreakOffAttack>(), Accept<B, characterroot::kAttackBullRush>(),
      Accept<B, characterroot::kAttackStunGrenade>()});
}
struct DebugD : ScriptModule<DebugD> {};
const DebugD::Property<bool> kDebugUseLatestPunch{"m_tUseLatestPunch:truth", nullptr, nullptr};
const DebugD::Property<bool> kDebugEnableCombos{"m_tEnableCombos:truth", nullptr, nullptr};
Script* RegisterDebug(int index) {
  return Register<DebugD, SharedRoot<DebugD>>("CharacterDebug", index, "Node", {RootBlock<SharedRoot<DebugD>>()});
}
// An animation slot: the duration a blend source or slot gives, answered
// under "<slot>.GetDuration".
struct SlotD : ScriptModule<SlotD> {};
// As a controller's main blend source: its play position and speed, which
// the written controller reads by name.
const SlotD::Property<float> kSlotPlayPos{"playPos:number", "0", nullptr};
const SlotD::Property<float> kSlotSpeedFactor{"speedFactor:number", "1", nullptr};
struct SlotRoot : Recording<SlotRoot, SlotD> {};
Script* RegisterSlot(int index) {
  using B = SlotRoot;
  return Register<SlotD, B>("AnimationSlot", index, "Node", {RootBlock<B>(), Accept<B, characterrootlogic::kGetDuration>()});
}


// --- CharacterRoot's damage, active frame and dead state: the further
// properties of the doubles above (after their own, so their cells stay)
// and the doubles of the modules only these reach.
const PlayerD::Property<int32_t> kPlayerLastButton{"m_iLastButtonPressed:integer", "-1", nullptr};
const PlayerD::Property<int32_t> kPlayerInputId{"m_iPlayerInputId:integer", "0", nullptr};
// The written orchestrator's counters and "max 2ndary runners", which the
// characters and enemies read by name.
const OrchestratorD::Property<int32_t> kOrchestrator0{"orchestratorDouble0:integer", "0", nullptr};
const OrchestratorD::Property<int32_t> kOrchestrator1{"orchestratorDouble1:integer", "0", nullptr};
const OrchestratorD::Property<float> kOrchestratorEngagementDist{"m_nEngagementDist:number", "0", nullptr};
const OrchestratorD::Property<int32_t> kOrchestratorRunners{"_iPrevFrameCounter:integer", "0", nullptr};
const OrchestratorD::Property<int32_t> kOrchestratorUpdates{"_iFrameCounter:integer", "0", nullptr};
const OrchestratorD::Property<int32_t> kOrchestratorMaxRunners{"m_iMax2ndaryRunners:integer", "6", nullptr};
// The slot the written orchestrator gives the logic's character (its combo's tests).
const RootD::Property<int32_t> kRootCombatOrchestratorIndex{"m_iCombatOrchestratorIndex:integer", "-1", nullptr};

// AchievementCtrl (74). The written
// AchievementCtrl awards through the platform's achievement service and the
// game-state control; the characters' tests only count the deeds they report,
// so this recording double keeps them apart from both.
struct AchievementD : ScriptModule<AchievementD> {};
using achievementctrl::kSignedInPlayerReceivedDamage;
using achievementctrl::kEnemyKilledBySignedInPlayer;
constexpr const Msg<void()>& kDodgeOrBlock = achievementctrl::kDodgeOrBlockBySignedInPlayer;
struct AchievementRoot : Recording<AchievementRoot, AchievementD> {};
Script* RegisterAchievement(int index) {
  using B = AchievementRoot;
  return Register<AchievementD, B>("AchievementCtrl", index, "Node", {
      RootBlock<B>(), Accept<B, kSignedInPlayerReceivedDamage>(), Accept<B, kEnemyKilledBySignedInPlayer>(),
      Accept<B, kDodgeOrBlock>()});
}

}  // namespace

std::vector<std::string> LogOf(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& line : Log()) {
    const size_t colon = line.find(": ");
    const std::string message = line.substr(colon + 2, line.find('(', colon) - colon - 2);
    bool wanted = names.empty();
    for (const std::string& name : names) wanted = wanted || name == message;
    if (wanted) out.push_back(line);
  }
  return out;
}

void ClearAll() {
  RecordHook() = nullptr;
  Log().clear();
  Answers<bool>().clear();
  Answers<float>().clear();
  Answers<int32_t>().clear();
  Answers<EntityRef>().clear();
  Answers<Vector>().clear();
  ForgetAnimationCtrls();
  ListAnswers().clear();
  Damages().clear();
}

void UseGameAIDoubles(GameModuleKit& kit) {
  UseUseTriggerDoubles(kit);
}

void UseDoubles(GameModuleKit& kit, bool logicUnderTest) {
  kit.UseWorldLibDouble();
  kit.UseCharacterNodeDouble();
  kit.UseBoneAttacherDouble();
  const char* const kAnimation1 = "issue Animation control 1";
  const char* const kGraph1 = "issue Animation graph 1";
  // The written character body, its deliveries logged with their arguments.
  UseWrittenCharacterBody(kit);
  kit.OverrideWithStrictDouble(278, &RegisterClass, kGraph1);
  if (logicUnderTest) {
    kit.OverrideWithStrictDouble(179, &RegisterRootDouble, "CharacterRoot (written: the logic's tests stand in for it)");
    kit.OverrideModule(36, &RegisterDebug);
    kit.OverrideWithStrictDouble(272, &RegisterSlot, kAnimation1);
  } else {
    kit.OverrideWithStrictDouble(177, &RegisterLogic, "issue Characters 3");
  }
  // PlayerCtrl and GameStateCtrl are written; the character tests keep these
  // recording stand-ins apart on purpose, to see what reaches the player and
  // to answer ability questions from the test.
  kit.OverrideWithStrictDouble(311, &RegisterPlayer, "nothing (PlayerCtrl is written; the character tests record it)");
  kit.OverrideWithStrictDouble(90, &RegisterGameState, "nothing (GameStateCtrl is written; kept apart on purpose)");
  kit.OverrideWithStrictDouble(126, &RegisterOrchestrator, "the combat orchestration issue (CombatOrchestrator)");
  // The written camera controller over the kit's camera doubles; what
  // reaches it is logged as the double's deliveries were.
  UseCameraDoubles(kit);
  LogDeliveriesToWritten(kit, {"GameEventCtrl", "CameraCtrl", "SpeakCtrl", "EffectCtrl", "ElectricArmor", "WeaponBase"});
  // The boss's phase behaviour apart: what it sends those controls is logged too.
  LogDeliveriesToWritten(kit, {"UnderbossPhase1"});
  // What ProjectLib's hierarchy walks send to every node of a fragment.
  kit.AllowUnhandled("initialize_local");
  kit.AllowUnhandled("initialize_external");
  kit.AllowUnhandled("deinitialize");
  // CharacterRoot's damage, active frame and dead state.
  kit.UseAINodeTypes();
  kit.UsePhysicsWorldDouble();
  kit.OverrideWithStrictDouble(74, &RegisterAchievement, "the written AchievementCtrl (kept apart on purpose)");
  UseAnimationEventDoubles(kit, logicUnderTest);
  // The written brain, perception, AI world and group manager.
  UseWrittenAI(kit);
}

void UseWrittenCharacterBody(GameModuleKit& kit) {
  kit.UseWrittenModule(171);
  kit.UsePhysicsNodeTypes();
  kit.UseWrittenModule(151);
  kit.UseWrittenModule(388);
  LogDeliveriesTo(kit, {"CharacterPhysics", "CharacterVisual", "AnimationCtrlVG"});
}

void LogDeliveriesToWritten(GameModuleKit& kit, const std::vector<std::string>& scriptNames) {
  static const uint32_t kLifeCycle[] = {ScriptMessageId(kInitializeLocalMessage.GetSignature()),
                                        ScriptMessageId(kInitializeExternalMessage.GetSignature()),
                                        ScriptMessageId(kDeinitializeMessage.GetSignature())};
  kit.Kit().WatchDeliveries(scriptNames, [](const ScriptDelivery& delivery) {
    for (uint32_t id : kLifeCycle) {
      if (delivery.messageId == id) return;
    }
    Log().push_back(ScriptKit::DescribeDelivery(delivery.target, delivery.messageId, delivery.cells));
    if (RecordHook()) RecordHook()(Log().back());
  });
}

void LogDeliveriesTo(GameModuleKit& kit, const std::vector<std::string>& scriptNames) {
  kit.Kit().TapDeliveries(
      scriptNames,
      [](const std::string& line) {
        Log().push_back(line);
        if (RecordHook()) RecordHook()(Log().back());
      },
      false);
}

// --- Animation events and the sweep (Characters 5).
namespace {
// The root's light, weapons and power the events read.
const RootD::Property<EntityRef> kRootImpactLight{"m_eImpactLight:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootNextWeapon{"m_eNextWeapon:entity", nullptr, nullptr};
const RootD::Property<float> kRootMaxElectrifyPower{"m_nMaxElectrifyPower:number", "0", nullptr};
const RootD::Property<float> kRootMoveHeading{"m_nMoveHeading:number", "0", nullptr};

// The character type the footsteps choose their sound package by.
const RootD::Property<int32_t> kRootCharacterType{"_iCharacterType:integer", "0", nullptr};
// UnderbossBluntWeapon: the boss's club, a written WeaponBase that no other
// character keeps; registered after WeaponBase, at the index of a test tool
// these tests never reach.
struct BluntD : ScriptModule<BluntD, WeaponBase> {};
Script* RegisterBlunt(int index) {
  return RegisterScriptModule<BluntD>(ScriptModuleHeader("UnderbossBluntWeapon", index).Parent("WeaponBase"), {});
}

// AnimationEventVG (380): an event node with its values; the sound position
// is answered under "<event>.command_get_sound_position".
struct EventD : ScriptModule<EventD> {};
const EventD::Property<int32_t> kEventType{"m_ieventtype:integer", "0", nullptr};
const EventD::Property<float> kEventPlayPos{"m_nplaypos:number", "0", nullptr};
const EventD::Property<int32_t> kEventKind{"m_iAnimationEvent:integer", "0", nullptr};
const EventD::Property<bool> kEventForceUpdate{"m_tforceupdateblends:truth", "false", nullptr};
const EventD::Property<int32_t> kEventSpare{"eventDoubleSpare:integer", "0", nullptr};
const EventD::Property<EntityRef> kEventTarget00{"_etarget00:entity", nullptr, nullptr};
const EventD::Property<EntityRef> kEventTarget01{"_etarget01:entity", nullptr, nullptr};
const EventD::Property<EntityRef> kEventTarget02{"_etarget02:entity", nullptr, nullptr};
const EventD::Property<int32_t> kEventValue00{"m_ivalue00:integer", "0", nullptr};
const EventD::Property<float> kEventValue{"m_nvalue:number", "0", nullptr};
const EventD::Property<float> kEventValue02{"m_nvalue02:number", "0", nullptr};
const EventD::Property<float> kEventValue03{"m_nvalue03:number", "0", nullptr};
const EventD::Property<float> kEventValue04{"m_nvalue04:number", "0", nullptr};
const EventD::Property<float> kEventValue05{"m_nvalue05:number", "0", nullptr};
const EventD::Property<float> kEventValue06{"m_nvalue06:number", "0", nullptr};
const EventD::Property<float> kEventValue07{"m_nvalue07:number", "0", nullptr};
const EventD::Property<float> kEventValue08{"m_nvalue08:number", "0", nullptr};
const EventD::Property<float> kEventValue09{"m_nvalue09:number", "0", nullptr};
const EventD::Property<bool> kEventTruth1{"m_ttruth1:truth", "false", nullptr};
const EventD::Property<bool> kEventTruth2{"m_ttruth2:truth", "false", nullptr};
const EventD::Property<bool> kEventTruth3{"m_ttruth3:truth", "false", nullptr};
const EventD::Property<Vector> kEventVector1{"m_vvalue1:vector", nullptr, nullptr};
const EventD::Property<Vector> kEventVector2{"m_vvalue2:vector", nullptr, nullptr};
struct EventRoot : Recording<EventRoot, EventD> {};
Script* RegisterEvent(int index) {
  using B = EventRoot;
  return Register<EventD, B>("AnimationEventVG", index, "Node", {
      RootBlock<B>(), Accept<B, characterrootlogic::kGetSoundPosition>(), Accept<B, characterrootlogic::kPlayEventSound>(), Accept<B, characterrootlogic::kPlayEventSoundEntity>()});
}
// AnimationCriteria (277): a criteria node that fires an event kind.
struct CriteriaD : ScriptModule<CriteriaD> {};
const CriteriaD::Property<int32_t> kCriteriaKind{"m_iAnimationEvent:integer", "0", nullptr};
Script* RegisterCriteria(int index) {
  return Register<CriteriaD, SharedRoot<CriteriaD>>("AnimationCriteria", index, "Node", {RootBlock<SharedRoot<CriteriaD>>()});
}

// --- Footsteps and the stun grenade: a sound definition, the visual's bone
// ids, a ragdoll and the surfaces a ray meets (the casts and overlaps
// themselves run in a real physics scene; the effects library, the effect
// and collision-effect controllers and the sound effect types are written).
// A sound definition the packages' sound effect types play: the pivot or
// the position it is played at.
struct SoundD : ScriptModule<SoundD> {};
constexpr Msg<int32_t(EntityRef)> kSoundPlayPivot{"command_sounddef_PlayPivot(entity):integer"};
constexpr Msg<int32_t(Vector)> kSoundPlayPos{"command_sounddef_PlayPos(vector):integer"};
struct SoundRoot : Recording<SoundRoot, SoundD> {};
Script* RegisterSound(int index) {
  using B = SoundRoot;
  return Register<SoundD, B>("SoundDouble", index, "Node", {RootBlock<B>(), Accept<B, kSoundPlayPivot>(), Accept<B, kSoundPlayPos>()});
}
// A ragdoll (a Character's articulated body): its part actors and the part
// of a bone, answered under "<ragdoll>.GetActorIndexFromPivotIndex".
struct RagdollD : ScriptModule<RagdollD> {};
const RagdollD::Property<ScriptList<EntityRef>> kRagdollActors{"actors:list(entity)", nullptr, nullptr};
struct RagdollRoot : Recording<RagdollRoot, RagdollD> {};
Script* RegisterRagdoll(int index) {
  using B = RagdollRoot;
  return Register<RagdollD, B>("RagdollDouble", index, "Node", {RootBlock<B>(), Accept<B, characterrootlogic::kGetActorIndexFromPivotIndex>()});
}
// A surface a ray meets: a collision node's physics type and pivot sheet,
// and a sheet's collision mask (the surface flags).
struct SurfaceD : ScriptModule<SurfaceD> {};
const SurfaceD::Property<int32_t> kSurfacePhysicsType{"physicsType:integer", "1", nullptr};
const SurfaceD::Property<EntityRef> kSurfaceSheet{"pivotSheet:entity", nullptr, nullptr};
const SurfaceD::Property<int32_t> kSurfaceMask{"collisionMask:integer", "0", nullptr};
Script* RegisterSurface(int index) {
  return Register<SurfaceD, SharedRoot<SurfaceD>>("SurfaceDouble", index, "PivotNode", {RootBlock<SharedRoot<SurfaceD>>()});
}
}  // namespace

void UseBossPhaseFourDoubles(GameModuleKit& kit) {
  // What the written flamethrower is told is logged.
  LogDeliveriesToWritten(kit, {"FlameThrower"});
  // The written platform's parts log what reaches each of them, from one
  // another too (one watcher each: a watcher leaves out what its own
  // scripts send among themselves).
  for (const char* part : {"UnderbossPlatform", "UnderBossPlatformCarrier", "UnderbossPlatformMotion"}) LogDeliveriesToWritten(kit, {part});
}

void UseFootstepDoubles(GameModuleKit& kit) {
  LogDeliveriesToWritten(kit, {"CollisionEffectCtrl", "SoundEffectType"});
  kit.OverrideModule(kSoundDoubleIndex, &RegisterSound);
  kit.OverrideWithStrictDouble(kRagdollDoubleIndex, &RegisterRagdoll, "the physics issue (a Character's ArticulatedBody)");
  kit.OverrideModule(kSurfaceDoubleIndex, &RegisterSurface);
}

void UseAnimationEventDoubles(GameModuleKit& kit, bool) {
  // What the written sprite bar (the boss HUD's health fill) is given is logged.
  LogDeliveriesToWritten(kit, {"SpriteBar"});
  kit.OverrideWithStrictDouble(380, &RegisterEvent, "issue Animation control 2");
  kit.OverrideModule(277, &RegisterCriteria);
  kit.OverrideWithStrictDouble(kUnderbossBluntWeaponIndex, &RegisterBlunt, "the weapons issue (UnderbossBluntWeapon)");
}

// --- The fragment service.

struct FragmentRecord {
  std::string path;
  FragmentRecipe recipe;
  int applied = 0;
};

class FragmentsDouble::Service : public SceneFragments {
public:
  explicit Service(GameModuleKit& kit) : m_kit(kit) {}
  std::map<std::string, std::unique_ptr<FragmentRecord>> records;

  static FragmentRecord* Of(Fragment* f) { return reinterpret_cast<FragmentRecord*>(f); }
  Fragment* LoadSingleAsset(const char* path, Entity*) override {
    auto found = records.find(path ? path : "");
    return found == records.end() ? nullptr : reinterpret_cast<Fragment*>(found->second.get());
  }
  void AddUser(Fragment*, Entity*) override {}
  void Release(Fragment*, Entity*) override {}
  const char* GetPath(Fragment* f) const override { return Of(f)->path.c_str(); }
  Str GetDisplayName(Fragment* f) const override { return Str(Of(f)->path.c_str()); }
  bool IsSingleton(Fragment*) const override { return false; }
  bool IsReapplyable(Fragment*) const override { return true; }
  bool HasStream(Fragment*) const override { return true; }
  bool Apply(Fragment* f, Node* target) override {
    FragmentRecord* record = Of(f);
    ++record->applied;
    std::vector<Entity*> made;
    for (const FragmentNodeRecipe& n : record->recipe.nodes) {
      Node* parent = n.parent < 0 ? target : CastToNodeClass(made[static_cast<size_t>(n.parent)]);
      made.push_back(n.script ? m_kit.Make(n.script, n.name, n.base, parent) : m_kit.MakeNode(n.base, n.name, parent));
    }
    if (record->recipe.setup) record->recipe.setup(made);
    return true;
  }
  void FreeStream(Fragment*) override {}
  Node* GetApplyTarget(Fragment*) const override { return nullptr; }
  bool FindAppliedEntity(Fragment*, uint32_t, Entity**) const override { return false; }
  Fragment* GetApplying() const override { return nullptr; }
  Fragment* AsFragment(Entity*) const override { return nullptr; }
  // A copy of root (its type and its plain property values) under target.
  bool CaptureAndApply(Node* root, Node* target) override {
    EntityType* type = root->GetType();
    Entity* copy = type->CreateInstance(0);
    Node* node = CastToNodeClass(copy);
    if (!node) return false;
    node->SetName(root->GetName());
    for (int i = 0; i < type->GetPropertyCount(); ++i) {
      const int32_t id = type->GetPropertyIdByIndex(i);
      DataType* valueType = GetPropertyValueType(id);
      const int kind = valueType ? valueType->GetKind() : DATATYPE_NOTHING;
      if (kind != DATATYPE_NUMBER && kind != DATATYPE_INTEGER && kind != DATATYPE_TRUTH && kind != DATATYPE_VECTOR) continue;
      ValueCell value[kMaxValueCells] = {};
      root->GetPropertyByIndex(i, value);
      copy->SetProperty(id, value);
    }
    node->SetParent(target);
    return true;
  }
  Str StripDataRoot(const char* path) const override { return Str(path); }
  void ClearDeferredAssignments() override {}

private:
  GameModuleKit& m_kit;
};

FragmentsDouble::FragmentsDouble(GameModuleKit& kit) : m_service(new Service(kit)) {
  m_previous = SetSceneFragments(m_service.get());
}
FragmentsDouble::~FragmentsDouble() { SetSceneFragments(m_previous); }

void FragmentsDouble::Add(const std::string& path, FragmentRecipe recipe) {
  std::unique_ptr<FragmentRecord> record(new FragmentRecord());
  record->path = path;
  record->recipe = std::move(recipe);
  m_service->records[path] = std::move(record);
}

int FragmentsDouble::Applied(const std::string& path) const {
  auto found = m_service->records.find(path);
  return found == m_service->records.end() ? 0 : found->second->applied;
}

void UseWrittenPlayerHud(GameModuleKit& kit) {
  LogDeliveriesToWritten(kit, {"PlayerHUD"});
  // The build-up HUD's chains logged by their items: "[11,4]".
  static const uint32_t kVisualize =
      ScriptMessageId("command_visualize_combo_buildup(ComboStructList:list(comboitemstruct))");
  static const uint32_t kLifeCycle[] = {ScriptMessageId(kInitializeLocalMessage.GetSignature()),
                                        ScriptMessageId(kInitializeExternalMessage.GetSignature()),
                                        ScriptMessageId(kDeinitializeMessage.GetSignature())};
  kit.Kit().WatchDeliveries({"ComboBuildupHud"}, [](const ScriptDelivery& delivery) {
    for (uint32_t id : kLifeCycle) {
      if (delivery.messageId == id) return;
    }
    if (delivery.messageId != kVisualize) {
      Log().push_back(ScriptKit::DescribeDelivery(delivery.target, delivery.messageId, delivery.cells));
    } else {
      const ScriptList<ComboItemStruct> list = CellTraits<ScriptList<ComboItemStruct>>::Read(delivery.cells);
      std::string items;
      for (int32_t i = 0; i < list.Size(); ++i) items += (i ? "," : "") + std::to_string(list[i].Get().iComboItem());
      Log().push_back(NameOf(EntityRef(delivery.target)) + ": command_visualize_combo_buildup([" + items + "])");
    }
    if (RecordHook()) RecordHook()(Log().back());
  });
}

// --- The use triggers the player's loop offers and fires: TriggerUse (331)
// and TriggerConditionVisibility (253).
namespace {
constexpr Msg<bool(int32_t)> kCanBeUsed{"command_can_be_used(iCharacterType:integer):truth"};
constexpr Msg<bool()> kCanShowUseUi{"command_can_show_use_ui:truth"};
constexpr Msg<bool()> kIsUsed{"command_is_used:truth"};
constexpr Msg<void(EntityRef, bool)> kTriggerUseCondition{"command_trigger_use_condition(eCharacterRoot:entity,tAutoUse:truth)"};
constexpr Msg<bool(EntityRef)> kIsVisibilityTriggerAllowed{"command_is_visibility_trigger_allowed(ePlayerCtrl:entity):truth"};
struct UseTriggerD : ScriptModule<UseTriggerD> {};
const UseTriggerD::Property<int32_t> kUseTriggerType{"m_iusetype:integer", "0", nullptr};
const UseTriggerD::Property<bool> kUseTriggerAllowInCombat{"m_tallowincombat:truth", "true", nullptr};
struct UseTriggerRoot : Recording<UseTriggerRoot, UseTriggerD> {};
Script* RegisterUseTrigger(int index) {
  using B = UseTriggerRoot;
  return Register<UseTriggerD, B>("TriggerUse", index, "Node", {
      RootBlock<B>(), Accept<B, kCanBeUsed>(), Accept<B, kCanShowUseUi>(), Accept<B, kTriggerUseCondition>(),
      Accept<B, kResetUseTrigger>(), Accept<B, kIsUsed>()});
}
struct VisibilityD : ScriptModule<VisibilityD> {};
const VisibilityD::Property<int32_t> kVisibilityUseType{"visibilityDoubleUseType:integer", "0", nullptr};
struct VisibilityRoot : Recording<VisibilityRoot, VisibilityD> {};
Script* RegisterVisibility(int index) {
  using B = VisibilityRoot;
  return Register<VisibilityD, B>("TriggerConditionVisibility", index, "PivotNode", {
      RootBlock<B>(), Accept<B, kIsVisibilityTriggerAllowed>(), Accept<B, kCanShowUseUi>(), Accept<B, kTriggerUseCondition>()});
}
}  // namespace

void UseUseTriggerDoubles(GameModuleKit& kit) {
  kit.OverrideWithStrictDouble(331, &RegisterUseTrigger, "nothing (TriggerUse is written; a recording stand-in for isolation)");
  kit.OverrideWithStrictDouble(253, &RegisterVisibility,
                               "nothing (TriggerConditionVisibility is written; a recording stand-in for isolation)");
}

// --- The spawner's and the group's triggers: the zone's character actions
// and collision conditions are written; what reaches them is logged.
void UseTriggerDoubles(GameModuleKit& kit) {
  LogDeliveriesToWritten(kit, {"TriggerActionBase", "TriggerConditionCollision"});
}

}  // namespace characterrootdoubles
