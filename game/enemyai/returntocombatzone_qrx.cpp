// ReturnToCombatZone (module 326): takes an enemy that strayed from its
// combat zone back to its group's return position. With its target close it
// does not turn its back: it stands facing the target for up to eight
// seconds (StopAndTaunt), after which a target out of melee reach or inside
// the punish zone forces the return. Otherwise it walks back along the AI
// brain's path (RunBackToZone) and, once home, waits five seconds before it
// lets go. Re-entering the zone leaves it a grace time; the enemy's forced
// return skips the standing.
//
// The character is moved only through its AI brain (the goto agent towards
// the return position) and the move and face headings it is sent.
#include <string>

#include "game/animationcontrol/animationstatevg_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/debugtext.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace returntocombatzone {

using namespace behaviormovement;

struct ReturnToCombatZone : ScriptModule<ReturnToCombatZone, Behavior> {};
using M = ReturnToCombatZone;

const M::Property<EntityRef> kGroup{"_eGroup:entity", nullptr, nullptr, 0};                     // 4
const M::Property<float> kCurrentSpeed{"_ncurrentspeed:number", nullptr, nullptr, 0};           // 5
const M::Property<ScriptText> kDebugString{"_sDebugString:string", nullptr, nullptr, 0};        // 6
const M::Property<float> kReturnEndTime{ScriptPropertyId{0x7f2d0291u}, nullptr, nullptr, 0};    // 7 _nReturnEndTime
const M::Property<float> kReturnGraceTime{ScriptPropertyId{0x5414bedfu}, "10.000000", nullptr, 0};  // 8 _nReturnGraceTime
const M::Property<bool> kForceReturn{"_tForceReturn:truth", nullptr, nullptr, 0};               // 9
const M::Property<bool> kRunningBack{ScriptPropertyId{0xcc8c93e3u}, nullptr, nullptr, 0};       // 10 _tRunningBack
const M::Property<float> kTauntDistance{"m_nTauntDistance:number", "10.000000", nullptr, 3};    // 11

constexpr ScriptMessage<void()> kEnteringCombatZone{"command_entering_combat_zone"};
constexpr ScriptMessage<void()> kForceReturnMessage{"command_force_return"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetGroupEntity{"command_get_group_entity(iGroupId:integer):entity"};
constexpr ScriptMessage<EntityRef()> kGetAnimationStateEntity{"command_get_animation_state_entity:entity"};
constexpr ScriptMessage<Vector(Vector)> kConvertFromWorldSpace{"convertfromworldspace(vector):vector"};
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};

// No end time.
const float kNoEndTime = -1.0f;
const float kTauntTime = 8.0f;
const float kHomeWaitTime = 5.0f;
// Below this length the brain gives no direction to step aside along.
const float kMovingVelocity = 0.001f;

// The character's group folder: its combat zone (variable 0) and its return
// position (variable 1).
const ScriptNamedProperty<EntityRef> kGroupCombatZone{"m_ezonetrigger:entity"};
const ScriptNamedProperty<Vector> kGroupReturnPosition{"m_vreturnposition:vector"};
const ScriptNamedProperty<int32_t> kRootGroupID{"m_iGroupID:integer"};
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
// The definition's values, read by name.
const ScriptNamedProperty<float> kDefAttackDistance{"m_nAttackDistance:number"};
const ScriptNamedProperty<float> kDefChaseDist{"m_nchasedist:number"};
const ScriptNamedProperty<float> kDefPunishZone{"m_nPunishZone:number"};
const ScriptNamedProperty<float> kDefAllowedSpeedChange{"m_nAllowedSpeedChange:number"};

using Ctx = ScriptModuleContext<M>;
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
EntityRef Brain(const Ctx& c) { return Of(c, Character(c), kRootAIBrain); }
EntityRef HandlerOf(const Ctx& c) { return Inherited(c, behavior::kBehaviorHandler); }
EntityRef Perception(const Ctx& c) { return Inherited(c, behavior::kPerception); }
EntityRef Definition(const Ctx& c) { return Of(c, HandlerOf(c), kHandlerAIDef); }
float Now() { return WorldLibGameTime(); }

float DefValue(const Ctx& c, const ScriptNamedProperty<float>& p, std::initializer_list<int> types) {
  const EntityRef def = Definition(c);
  return IsDefinitionOf(def, types) ? c.PropertyOf(def, p).Get() : 0.0f;
}
float AttackDistance(const Ctx& c) {
  const EntityRef def = Definition(c);
  return Of(c, def, kDefAttackDistance);
}
// The home radius: an enemy's or a boss's chase distance; a definition of
// another kind has none.
float ChaseDist(const Ctx& c) { return DefValue(c, kDefChaseDist, {kEnemyDefIndex, kUnderbossDefIndex}); }
// Only an enemy definition has a punish zone.
float PunishZone(const Ctx& c) { return DefValue(c, kDefPunishZone, {kEnemyDefIndex}); }
float AllowedSpeedChange(const Ctx& c) {
  return DefValue(c, kDefAllowedSpeedChange, {kEnemyDefIndex, kPartnerDefIndex, kUnderbossDefIndex});
}
Vector ReturnPosition(const Ctx& c) { return Of(c, c.Property(kGroup).Get(), kGroupReturnPosition); }
float DistanceHome(const Ctx& c) { return DistanceOf(PositionOf(c, Character(c)), ReturnPosition(c)); }
void SetAgent(const Ctx& c, int32_t agent) {
  const EntityRef brain = Brain(c);
  if (brain.Get()) c.PropertyOf(brain, kBrainAgentType) = agent;
}
void GoHome(const Ctx& c) {
  const EntityRef brain = Brain(c);
  if (!brain.Get()) return;
  c.PropertyOf(brain, kBrainAgentType) = kGotoAgent;
  c.PropertyOf(brain, kBrainGotoPos) = ReturnPosition(c);
}
void LockTarget(const Ctx& c, const EntityRef& target) {
  const EntityRef character = Character(c);
  if (character.Get()) c.PropertyOf(character, kRootTargetLockEntity) = target;
}

struct Functions : M::Functions<Functions> {
  // Whether the enemy should stand and face its target rather than turn its back.
  void ShouldIStandAndTaunt(ScriptReply<bool> out) {
    EntityRef etarget;
    HANDLER_ASK(etarget, Perception(*this), kGetTarget);
    if (!etarget.Get() || Property(kForceReturn).Get()) {
      out = false;
      return;
    }
    const float ndisttotarget = DistanceBetween(*this, etarget, Character(*this));
    out = ndisttotarget < AttackDistance(*this) || ndisttotarget < Property(kTauntDistance).Get();
  }
};
constexpr ScriptFunctionRef<&Functions::ShouldIStandAndTaunt> kShouldIStandAndTaunt{"ShouldIStandAndTaunt():truth"};
const ScriptLocalDecl kShouldIStandAndTauntLocals[] = {{"etarget", "entity"}, {"ndisttotarget", "number"}};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot) {
    HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
    Property(kForceReturn) = false;
    Property(kReturnEndTime) = kNoEndTime;
  }
  void OnGotFocus();
  void OnCheckPreconditions(ScriptReply<bool> out) {
    const float end = Property(kReturnEndTime).Get();
    if (end != kNoEndTime && Now() > end) {
      out = false;
      return;
    }
    // At home; not asked while the walk back runs, so the home wait is not cut short.
    if (Property(kGroup).Get().Get() && !Property(kRunningBack).Get() && DistanceHome(*this) < ChaseDist(*this)) {
      out = false;
      return;
    }
    out = true;
  }
  void OnEnteringCombatZone() { Property(kReturnEndTime) = Now() + Property(kReturnGraceTime).Get(); }
  void OnForceReturn() { Property(kForceReturn) = true; }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (!eTextBox.Get()) return;
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    const std::string p = prefix.Get().CStr();
    std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + p + "ReturnToCombatZone : \n";
    text += p + p + Property(kDebugString).Get().CStr() + "\n";
    if (Property(kReturnEndTime).Get() > 0.0f) {
      text += p + p + FormatDebugText("Remaining Time: %n\n", g_numberType,
                                      static_cast<double>(Property(kReturnEndTime).Get() - Now()));
    }
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  }
};

struct StopAndTaunt;
struct RunBackToZone;

struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(EntityRef, etarget);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(FindGroup());
    if (!m_found) SCRIPT_END_BLOCK(StateActive);
    SCRIPT_WAIT_FRAME();
    while (true) {
      m_flag = false;
      SCRIPT_ASK(m_flag, EntityRef(Self()), behavior::kCheckPreconditions);
      if (!m_flag) break;
      etarget = EntityRef();
      SCRIPT_ASK(etarget, Perception(*this), kGetTarget);
      m_flag = false;
      if (etarget.Get().Get()) SCRIPT_CALL_FOR(m_flag, kShouldIStandAndTaunt);
      if (m_flag) {
        SCRIPT_CALL_LATENT(StopAndTaunt);
      } else {
        SCRIPT_CALL_LATENT(RunBackToZone);
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnExit() {
    Property(kForceReturn) = false;
    Property(kReturnEndTime) = kNoEndTime;
  }
  // The character's group folder, which must have a combat zone.
  void FindGroup() {
    m_found = false;
    const int32_t id = Of(*this, Character(*this), kRootGroupID);
    if (!Character(*this).Get() || id == -1) return;
    EntityRef group;
    HANDLER_ASK(group, AILibGroupManager(), kGetGroupEntity, id);
    Property(kGroup) = group;
    m_found = group.Get() && PropertyOf(group, kGroupCombatZone).Get().Get();
  }
  // Working values of one run of the body (no wait lies between a write and its read).
  bool m_flag = false;
  bool m_found = false;
};

struct StopAndTaunt : M::Block<StopAndTaunt> {
  SCRIPT_LOCAL(float, ntaunttime);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(float, nfacing);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(Vector, vlocaldir);

  int Body() {
    SCRIPT_BEGIN;
    ntaunttime = Now() + kTauntTime;
    SCRIPT_WAIT_FRAME();
    while (true) {
      SCRIPT_DO(Holds());
      if (!m_go) break;
      SCRIPT_DO(Stand());
      if (!m_go) break;
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnExit() {
    SetAgent(*this, kIdleAgent);
    Send(Character(*this), characterroot::kSetMoveSpeed, 0.0f);
    LockTarget(*this, EntityRef());
  }
  // Whether the standing goes on this frame (into m_go).
  void Holds() {
    m_go = false;
    bool wanted = false;
    HANDLER_ASK(wanted, EntityRef(Self()), behavior::kCheckPreconditions);
    if (!wanted || Property(kForceReturn).Get()) return;
    etarget = EntityRef();
    HANDLER_ASK(etarget, Perception(*this), kGetTarget);
    if (!etarget.Get().Get()) return;
    m_go = !(DistanceBetween(*this, etarget.Get(), Character(*this)) > Property(kTauntDistance).Get());
  }
  // One frame of standing: the brain keeps its way home, the character faces
  // its target (stepping sideways out of the way home while the brain moves).
  // m_go turns false when the standing ends.
  void Stand() {
    m_go = true;
    GoHome(*this);
    const EntityRef character = Character(*this);
    const Vector toTarget = PositionOf(*this, etarget.Get()) - PositionOf(*this, character);
    HANDLER_CALL_FOR(nfacing, mathlib::kToHeading, toTarget);
    nheading = nfacing.Get();
    if (LengthOf(Of(*this, Brain(*this), kBrainVelocity)) > kMovingVelocity) {
      HANDLER_ASK(vlocaldir, character, kConvertFromWorldSpace, ReturnPosition(*this));
      if (vlocaldir.Get().z > 0.0f) {
        const Vector side = vlocaldir.Get().x < 0.0f ? Vector(1.0f, 0.0f, 0.0f) : Vector(-1.0f, 0.0f, 0.0f);
        Vector world;
        HANDLER_ASK(world, character, kConvertDirectionToWorldSpace, side);
        HANDLER_CALL_FOR(nheading, mathlib::kToHeading, world);
      }
    }
    LockTarget(*this, etarget.Get());
    float idle = 0.0f;
    HANDLER_ASK(idle, HandlerOf(*this), behaviorhandler::kGetIdleSpeed);
    if (Now() >= ntaunttime.Get()) {
      float reach = 0.0f;
      HANDLER_ASK(reach, Definition(*this), aidef::kGetMaxMeleeDistance);
      const float distance = DistanceBetween(*this, etarget.Get(), character);
      if (distance > reach || distance < PunishZone(*this)) {
        Property(kForceReturn) = true;
        m_go = false;
        return;
      }
      HANDLER_SEND(character, characterroot::kSetMovement, nheading.Get(), nfacing.Get(), idle);
      return;
    }
    HANDLER_SEND(character, characterroot::kSetMovement, nfacing.Get(), nfacing.Get(), idle);
  }
  bool m_go = false;
};

struct RunBackToZone : M::Block<RunBackToZone> {
  SCRIPT_LOCAL(float, nimhomewaitingtimer);
  SCRIPT_LOCAL(float, nheading);

  int Body() {
    SCRIPT_BEGIN;
    Property(kRunningBack) = true;
    // An attack runs to its end first, standing.
    while (true) {
      SCRIPT_DO(InAttackState());
      if (!m_go) break;
      SCRIPT_SEND(Character(*this), characterroot::kSetMoveSpeed, 0.0f);
      SCRIPT_WAIT_FRAME();
    }
    SetAgent(*this, kWanderAgent);
    SCRIPT_WAIT_FRAME();
    GoHome(*this);
    nimhomewaitingtimer = -1.0f;
    SCRIPT_WAIT_FRAME();
    while (true) {
      GoHome(*this);
      SCRIPT_DO(StillWanted());
      if (!m_go) break;
      LockTarget(*this, EntityRef());
      if (DistanceHome(*this) <= ChaseDist(*this)) {
        if (nimhomewaitingtimer.Get() == -1.0f) {
          nimhomewaitingtimer = Now() + kHomeWaitTime;
          SCRIPT_SEND(Character(*this), characterroot::kSetMoveSpeed, 0.0f);
        } else if (Now() > nimhomewaitingtimer.Get()) {
          break;
        }
      } else {
        SCRIPT_DO(WalkOn());
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnExit() {
    SetAgent(*this, kIdleAgent);
    Send(Character(*this), characterroot::kSetMoveSpeed, 0.0f);
    Property(kRunningBack) = false;
    Property(kReturnEndTime) = kNoEndTime;
    if (DistanceHome(*this) < ChaseDist(*this)) Property(kForceReturn) = false;
  }
  // Whether the character's current animation state is an attack (into m_go).
  void InAttackState() {
    m_go = false;
    EntityRef state;
    HANDLER_ASK(state, Of(*this, Character(*this), kRootAnimationCtrl), kGetAnimationStateEntity);
    m_go = state.Get() && PropertyOf(state, kAnimStateIsAttackState).Get();
  }
  // Whether the walk goes on (into m_go).
  void StillWanted() {
    m_go = false;
    bool wanted = false, stand = false;
    HANDLER_ASK(wanted, EntityRef(Self()), behavior::kCheckPreconditions);
    if (!wanted) return;
    HANDLER_CALL_FOR(stand, kShouldIStandAndTaunt);
    m_go = !stand;
  }
  // One frame of walking along the brain's velocity at a ramped walk speed.
  void WalkOn() {
    HANDLER_CALL_FOR(nheading, mathlib::kToHeading, Of(*this, Brain(*this), kBrainVelocity));
    float walk = 0.0f;
    HANDLER_ASK(walk, Definition(*this), aidef::kGetWalkSpeed);
    HANDLER_CALL_FOR(Property(kCurrentSpeed), mathlib::kLinearDampNumber, Property(kCurrentSpeed).Get(), walk,
                     AllowedSpeedChange(*this) * BuiltinValueOf(kTimePassedValue));
    HANDLER_SEND(Character(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), Property(kCurrentSpeed).Get());
    Property(kDebugString) = ScriptText("Walk back to my own turf");
  }
  bool m_go = false;
};

void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

}  // namespace returntocombatzone

Script* RegisterReturnToCombatZoneScript(int moduleIndex) {
  using namespace returntocombatzone;
  using R = Root;
  using S = StateActive;
  return RegisterScriptModule<M>(
      ScriptModuleHeader("ReturnToCombatZone", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                                // 0
          Override(On<&R::OnInit>(behavior::kInit)),                               // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                       // 3
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),             // 15
          Override(On<&R::OnCheckPreconditions>(behavior::kCheckPreconditions)),   // 16
          On<&R::OnEnteringCombatZone>(kEnteringCombatZone),                       // 24
          On<&R::OnForceReturn>(kForceReturnMessage),                              // 25
          StateBlock<S>("StateActive", kAccessPrivate),                            // 26
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),               // 27
          On<&S::OnLostFocus>(behavior::kLostFocus),                               // 28
          StateBlock<StopAndTaunt>("StopAndTaunt", kAccessPrivate),                // 29
          StateBlock<RunBackToZone>("RunBackToZone", kAccessPrivate),              // 30
          Function(kShouldIStandAndTaunt, kShouldIStandAndTauntLocals, kAccessPrivate),  // 31
      });
}
