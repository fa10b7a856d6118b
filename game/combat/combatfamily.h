#pragma once
// The frame the partner's three fighting behaviours (CombatHelpPartner,
// AttackKillTargetPartner, CrowdControlPartner) share: they are children of
// the combat analyser (CombatPartner), which they keep in _eCombatAnalyzer
// (property 4) and ask before they attack; a label of the current movement
// in _sMovement (5); a root block with three debug-view locals that waits for
// ever; StateActive at member 25 started on focus, left on losing it; the
// start of an attack animation handed on to the analyser (member 24).
// What they read of the heroes, brains and definitions is named here once.
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/combat/combatpartner_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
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

}  // namespace combatfamily
