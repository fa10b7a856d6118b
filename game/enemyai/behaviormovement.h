#pragma once
// What the child behaviours that move a character share: the AI brain's
// movement settings, the character's properties they read and write by
// name, and positions and distances of characters.
//
// A behaviour moves its character in two ways: it sets the agent of the
// character's AI brain (agentType with followTarget and followDist, or
// gotoPos), and it sends the character its wanted move heading, face
// heading and speed along the velocity the brain produces (aiVelocity).
#include <cmath>
#include <initializer_list>

#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptroutines.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"

namespace behaviormovement {

// AIAGENTTYPE of the AI brain node.
const int32_t kIdleAgent = 0;
const int32_t kGotoAgent = 1;
const int32_t kFollowAgent = 2;
const int32_t kWanderAgent = 3;

// The AI brain node.
const ScriptNamedProperty<int32_t> kBrainAgentType{"agentType:integer"};
const ScriptNamedProperty<EntityRef> kBrainFollowTarget{"followTarget:entity"};
const ScriptNamedProperty<float> kBrainFollowDist{"followDist:number"};
const ScriptNamedProperty<Vector> kBrainGotoPos{"gotoPos:vector"};
const ScriptNamedProperty<Vector> kBrainVelocity{"aiVelocity:vector"};

// The character (CharacterRoot) and its behaviour handler.
const ScriptNamedProperty<EntityRef> kRootAIBrain{"m_eAIBrain:entity"};
const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kRootTargetLockEntity{"m_eTargetLockEntity:entity"};  // variable 21
const ScriptNamedProperty<float> kRootMoveSpeed{"m_nMoveSpeed:number"};
const ScriptNamedProperty<Vector> kRootBreadcrumb{"m_vBreadcrumbPosition:vector"};
const ScriptNamedProperty<bool> kRootOutOfPlay{"m_tIsPlaceHolder:truth"};
const ScriptNamedProperty<EntityRef> kHandlerPerception{"m_ePerception:entity"};
const ScriptNamedProperty<EntityRef> kHandlerAIDef{"m_eAIDef:entity"};
// The character definition: the character type, also the speaker type of speech.
const ScriptNamedProperty<int32_t> kCharacterDefType{"m_icharactertype:integer"};
// A text box of the debug view.
const ScriptNamedProperty<ScriptText> kTextBoxText{"text:string"};

// The perception's current target.
constexpr ScriptMessage<EntityRef()> kGetTarget{"command_get_target:entity"};
// The speech controller (SpeakLib's SpeakCtrl); its answer is not used.
constexpr ScriptMessage<bool(int32_t, int32_t, EntityRef)> kAddSpeakEvent{
    "command_add_speak_event_based_on_enum(iSpeak:integer,iSpeaker:integer,eSpeaker:entity):truth"};

// e's world position (a pivot node's or a physics actor's worldPos); the
// origin for a null entity.
template <typename C>
Vector PositionOf(const C& c, const EntityRef& e) {
  return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
}

// The distance of two positions in three dimensions.
inline float DistanceOf(const Vector& a, const Vector& b) {
  const Vector d = a - b;
  const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
  return squared > 0.0f ? std::sqrt(squared) : 0.0f;
}

template <typename C>
float DistanceBetween(const C& c, const EntityRef& a, const EntityRef& b) {
  return DistanceOf(PositionOf(c, a), PositionOf(c, b));
}

inline float LengthOf(const Vector& v) { return DistanceOf(v, Vector(0.0f, 0.0f, 0.0f)); }

// A character's property by name; nothing for a null character.
template <typename T, typename C>
T Of(const C& c, const EntityRef& e, const ScriptNamedProperty<T>& p) {
  return e.Get() ? c.PropertyOf(e, p).Get() : T();
}

// The definitions whose tuning the behaviours read by name.
const int kEnemyDefIndex = 393;
const int kPartnerDefIndex = 335;
const int kUnderbossDefIndex = 358;

// Whether def is a definition of one of the types at these module indices
// (or derived from one).
inline bool IsDefinitionOf(const EntityRef& def, std::initializer_list<int> moduleIndices) {
  if (!def.Get() || !def.Get()->GetType()) return false;
  const Script* script = def.Get()->GetType()->GetScript();
  for (int index : moduleIndices) {
    if (ScriptIsA(script, GetScriptByModuleIndex(index))) return true;
  }
  return false;
}

}  // namespace behaviormovement
