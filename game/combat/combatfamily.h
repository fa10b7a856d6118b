#pragma once
// The frame the partner's three fighting behaviours (CombatHelpPartner,
// AttackKillTargetPartner, CrowdControlPartner) share: they are children of
// the combat analyser (CombatPartner), which they keep in _eCombatAnalyzer
// (property 4) and ask before they attack; a label of the current movement
// in _sMovement (5); a root block with three debug-view locals that waits for
// ever; StateActive at member 25 started on focus, left on losing it; the
// start of an attack animation handed on to the analyser (member 24).
// FrameProperties, FrameRoot and RegisterFamilyType below are that frame;
// what the types read of the heroes, brains and definitions is named here
// once.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/characters/characterroot_qrx.h"
#include "game/combat/combathelppartner_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/combat/combatpartner_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/perception_qrx.h"
#include "game/levels/worldlib_qrx.h"

namespace combatfamily {

template <typename S>
using Msg = ScriptMessage<S>;
// The analyser's messages its children send (the analyser declares them).
using combatpartner::kAttackAnimationStated;
using combatpartner::kIssueNormalAttack;
using combatpartner::kMayAttackPartnersTarget;
using combatpartner::kTimeToAttack;
// Heard by the fighting behaviours as by the analyser; they do nothing with it.
using combatpartner::kNearbyViolence;

// The member index of StateActive in every type of the family.
const int kStateActiveMember = 25;

// SPEAK_ID values the fighting behaviours say.
const int32_t kSpeakTauntSpecialMoveA = 10;
const int32_t kSpeakTauntSpecialMoveB = 11;
const int32_t kSpeakTauntTargetThrown = 15;
// CHARACTER_TYPES of the two heroes.
const int32_t kKorvane = 0;
const int32_t kBrannock = 1;
// ANIMATION_ENUM___WEAPON_ANIMATION_TYPE.
const int32_t kWeaponAnimationTypeEnum = 5;
// A combo's time-out per item, seconds.
const float kComboSecondsPerItem = 0.7f;
const int kComboSlots = 9;

// Read by name: the character, its brain, definitions and the debug text box.
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<EntityRef> kRootCharacterVisual{"m_eCharacterVisual:entity"};
// A node's direction in world space.
constexpr Msg<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};
const ScriptNamedProperty<float> kDefAttackDistance{"m_nAttackDistance:number"};
const ScriptNamedProperty<float> kDefMinDistanceToTarget{"m_nMinDistanceToTarget:number"};

using behaviormovement::DistanceOf;
using behaviormovement::LengthOf;
using behaviormovement::Of;
using behaviormovement::PositionOf;

// The four references every behaviour keeps, on the entity the code runs for.
template <typename C>
EntityRef Mine(const C& c, const Behavior::Property<EntityRef>& p) {
  return c.PropertyOf(EntityRef(c.Self()), p).Get();
}
template <typename C>
EntityRef Hero(const C& c) {
  return Mine(c, behavior::kCharacterRoot);
}
template <typename C>
EntityRef OwnPerception(const C& c) {
  return Mine(c, behavior::kPerception);
}
template <typename C>
EntityRef Brain(const C& c) {
  return Mine(c, behavior::kAIBrain);
}
template <typename C>
EntityRef Definition(const C& c) {
  return Of(c, Mine(c, behavior::kBehaviorHandler), behaviormovement::kHandlerAIDef);
}
// The hero's character type (also his speaker type), -1 without a definition.
template <typename C>
int32_t CharacterType(const C& c, const EntityRef& hero) {
  const EntityRef def = Of(c, hero, behaviormovement::kRootCharacterDef);
  return def.Get() ? c.PropertyOf(def, behaviormovement::kCharacterDefType).Get() : -1;
}
template <typename C>
float AttackDistance(const C& c) {
  return Of(c, Definition(c), kDefAttackDistance);
}
template <typename C>
float DistanceTo(const C& c, const EntityRef& e) {
  return DistanceOf(PositionOf(c, Hero(c)), PositionOf(c, e));
}
template <typename C>
void SetAgentType(const C& c, int32_t agent) {
  const EntityRef brain = Brain(c);
  if (brain.Get()) c.PropertyOf(brain, behaviormovement::kBrainAgentType) = agent;
}
template <typename C>
int32_t AgentType(const C& c) {
  return Of(c, Brain(c), behaviormovement::kBrainAgentType);
}
template <typename C>
Vector BrainVelocity(const C& c) {
  return Of(c, Brain(c), behaviormovement::kBrainVelocity);
}
// The brain follows target's brain at distance.
template <typename C>
void FollowWithBrain(const C& c, const EntityRef& target, float distance) {
  const EntityRef brain = Brain(c);
  if (!brain.Get()) return;
  c.PropertyOf(brain, behaviormovement::kBrainAgentType) = behaviormovement::kFollowAgent;
  c.PropertyOf(brain, behaviormovement::kBrainFollowTarget) = Of(c, target, behaviormovement::kRootAIBrain);
  c.PropertyOf(brain, behaviormovement::kBrainFollowDist) = distance;
}
template <typename C>
EntityRef TargetLockEntity(const C& c) {
  return Of(c, Hero(c), behaviormovement::kRootTargetLockEntity);
}
template <typename C>
void SetTargetLockEntity(const C& c, const EntityRef& e) {
  if (Hero(c).Get()) c.PropertyOf(Hero(c), behaviormovement::kRootTargetLockEntity) = e;
}
// A shared body (another type's function) registered as a member of type M.
template <typename M>
ScriptMemberEntry SharedAs(ScriptMemberEntry entry) {
  entry.module = M::Anchor();
  return entry;
}
// A line added to the debug view's text box.
template <typename C>
void AppendDebugLine(const C& c, const EntityRef& box, const std::string& line) {
  if (!box.Get()) return;
  const std::string text = std::string(c.PropertyOf(box, behaviormovement::kTextBoxText).Get().CStr()) + line;
  c.PropertyOf(box, behaviormovement::kTextBoxText) = ScriptText(text.c_str());
}
// A number as the debug view writes it.
inline std::string DebugNumber(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
  return text;
}

// --- The frame.

// Properties 4 and 5. Each type declares them first among its own:
//   const combatfamily::FrameProperties<M> kFrame;
template <typename M>
struct FrameProperties {
  const ModuleProperty<M, EntityRef> combatAnalyzer{"_eCombatAnalyzer:entity", nullptr, nullptr, 0};  // 4
  const ModuleProperty<M, ScriptText> movement{"_sMovement:string", nullptr, nullptr, 0};            // 5
};

// Properties 6 to 11 of the two types that look up the partner
// (CombatHelpPartner, CrowdControlPartner), declared right after the frame's.
// SetPartnerInfo, which both register, writes 6 to 8 by name.
template <typename M>
struct PartnerProperties {
  const ModuleProperty<M, EntityRef> partner{"_ePartner:entity", nullptr, nullptr, 0};  // 6
  const ModuleProperty<M, EntityRef> partnerBehaviorHandler{"_ePartnerBehaviorHandler:entity", nullptr, nullptr, 0};  // 7
  const ModuleProperty<M, EntityRef> partnerPerception{"_ePartnerPerception:entity", nullptr, nullptr, 0};  // 8
  const ModuleProperty<M, EntityRef> throwTarget{"_eThrowTarget:entity", nullptr, nullptr, 0};  // 9
  const ModuleProperty<M, float> specialAttackCooldown{"_nSpecialAttackCooldown:number", nullptr, nullptr, 0};  // 10
  const ModuleProperty<M, ScriptText> debugText{"_sDebugText:string", nullptr, nullptr, 0};  // 11
};

// Whether command_init looks the partner up (SetPartnerInfo) after the frame's part.
enum class PartnerLookup { kNone, kOnInit };

// The root block of a type: D is the type's root block, derived from this,
// M its module, S its StateActive, frame its properties 4 and 5. It keeps
// the debug view's locals and waits for ever; its handlers are the family's
// (D adds command_fill_debug_view and may hide any of these).
template <typename D, typename M, typename S, const FrameProperties<M>& frame,
          PartnerLookup lookup = PartnerLookup::kNone>
struct FrameRoot : M::template Block<D> {
  using Base = typename M::template Block<D>;
  using Base::GetTask;
  using Base::LeaveBlock;
  using Base::ReportUnknownLabel;
  using Base::Resume;
  using Base::StoreLabel;

  SCRIPT_LOCAL(ScriptText, prefix);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(ScriptText, s);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Behavior's command_init; the analyser is the node this one was created under.
  void OnInit(EntityRef eCharacterRoot) {
    HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
    this->Property(frame.combatAnalyzer) = this->PropertyOf(EntityRef(this->Self()), kLogicalParentProperty).Get();
    if (lookup == PartnerLookup::kOnInit) HANDLER_CALL(combathelppartner::kSetPartnerInfo);
  }
  void OnGotFocus() { HANDLER_ENTER_STATE_ABOVE(D, S); }
  void OnAttackAnimationStated() { HANDLER_SEND(this->Property(frame.combatAnalyzer).Get(), kAttackAnimationStated); }
  void OnNearbyViolence(Vector, EntityRef) {}

  // The debug view's first lines, indented by iIndentation: title, then the
  // target's name, health and stun; without a target noTarget instead, and
  // false. indent takes the indentation of the lines that follow.
  bool AppendDebugTarget(const EntityRef& eTextBox, int32_t iIndentation, const char* title, const char* noTarget,
                         std::string& indent) {
    this->CallFor(prefix, ailib::kGetIndentation, iIndentation);
    if (this->Abandoned()) return false;
    indent = prefix.Get().CStr();
    AppendDebugLine(*this, eTextBox, indent + title);
    indent += "  ";
    etarget = EntityRef();
    this->Ask(etarget, OwnPerception(*this), perception::kGetTarget);
    if (this->Abandoned()) return false;
    if (!etarget.Get().Get()) {
      AppendDebugLine(*this, eTextBox, indent + noTarget);
      return false;
    }
    bool stunned = false;
    this->Ask(stunned, etarget.Get(), characterroot::kIsStunned);
    if (this->Abandoned()) return false;
    ScriptFunctionLocal<ScriptText> name;
    this->Ask(name, etarget.Get(), characterroot::kGetDebugName);
    if (this->Abandoned()) return false;
    AppendDebugLine(*this, eTextBox,
                    indent + "Current Target: " + name.Get().CStr() + " - Health: " +
                        DebugNumber(Of(*this, etarget.Get(), kRootHealth)) + " " + (stunned ? "(STUNNED)" : "") + "\n");
    return true;
  }
};

// Registers a type of the family: over Behavior's members its root, R, with
// command_init, command_got_focus and command_fill_debug_view (0, 1, 3, 15);
// then command_attack_animation_stated (24) and StateActive, S, with its two
// focus handlers (25-27); then the type's own rows.
template <typename M, typename R, typename S>
Script* RegisterFamilyType(const char* name, int moduleIndex, std::initializer_list<ScriptMemberEntry> own) {
  std::vector<ScriptMemberEntry> members = {
      Override(RootBlock<R>()),                                     // 0
      Override(On<&R::OnInit>(behavior::kInit)),                    // 1
      Override(On<&R::OnGotFocus>(behavior::kGotFocus)),            // 3
      Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),  // 15
      On<&R::OnAttackAnimationStated>(kAttackAnimationStated),      // 24
      StateBlock<S>("StateActive", kAccessPrivate),                 // 25
      On<&S::OnLostFocus>(behavior::kLostFocus),                    // 26
      On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),    // 27
  };
  members.insert(members.end(), own);
  return RegisterScriptModule<M>(ScriptModuleHeader(name, moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
                                 members.data(), static_cast<int>(members.size()));
}

}  // namespace combatfamily
