#pragma once
// What the boss behaviours share: the character's variables they read and
// write by name, its current animation state, its full health and the
// speaker type of its speech, whichever kind its character definition is.
#include "game/animationcontrol/animationgraph.h"
#include "game/characters/characterdef_qrx.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/behaviormovement.h"

namespace bossfight {

// The character's hit-warning flag: while it is 1 the character does not
// react to a coming hit (and takes no damage).
const ScriptNamedProperty<int32_t> kRootHitWarning{"m_iDamageState:integer"};
// The enemy a behaviour is dealing with (set before a counter-attack).
const ScriptNamedProperty<EntityRef> kRootHandledEnemy{"m_eSpareEntity:entity"};
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
// The animation state the character's logic is in.
const ScriptNamedProperty<EntityRef> kLogicCurAnimState{"m_eCurAnimState:entity"};
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};

// The maximum health of a character's definition: an AI definition's or a
// CharacterDef's; 0 for a character without either.
template <typename C>
float FullHealthOf(const C& c, const EntityRef& character) {
  const EntityRef def = behaviormovement::Of(c, character, behaviormovement::kRootCharacterDef);
  if (aidef::IsDefinitionSource(def, false)) return c.PropertyOf(def, aidef::kMaxHealth).Get();
  if (aidef::IsDefinitionSource(def, true)) return c.PropertyOf(def, characterdef::kMaxHealth).Get();
  return 0.0f;
}

// The character type of a character's definition (its first property), the
// speaker type of the character's speech; -1 without a definition.
template <typename C>
int32_t CharacterTypeOf(const C& c, const EntityRef& character) {
  const EntityRef def = behaviormovement::Of(c, character, behaviormovement::kRootCharacterDef);
  if (aidef::IsDefinitionSource(def, false)) return c.PropertyOf(def, aidef::kAiType).Get();
  if (aidef::IsDefinitionSource(def, true)) return c.PropertyOf(def, characterdef::kCharacterType).Get();
  return -1;
}

// The animation state the character's logic is in; none without one.
template <typename C>
EntityRef CurrentAnimStateOf(const C& c, const EntityRef& character) {
  const EntityRef logic = behaviormovement::Of(c, character, kRootLogic);
  return behaviormovement::Of(c, logic, kLogicCurAnimState);
}
// Its ANIMATION_STATE, -1 without a state.
template <typename C>
int32_t CurrentAnimStateIdOf(const C& c, const EntityRef& character) {
  const EntityRef state = CurrentAnimStateOf(c, character);
  return state.Get() ? c.PropertyOf(state, animationgraph::kStateId).Get() : -1;
}

}  // namespace bossfight
