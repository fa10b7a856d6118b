#pragma once
// TriggerCharacter (module 222): a trigger volume that keeps the characters
// inside its collision node, filtered by an activator type, and tells its
// registered listeners of every entry and exit. The use trigger derives from
// it and reads its lists.
#include "game/gamemodules.h"

struct TriggerCharacter : ScriptModule<TriggerCharacter> {};

namespace triggercharacter {

template <typename S>
using Msg = ScriptMessage<S>;

// Properties 0 to 3; a derived type repeats them first. The two activator
// lists run parallel: entry i of the actor list is the physics actor whose
// contact brought character root i in.
extern const TriggerCharacter::Property<ScriptList<EntityRef>> kActivatorList;       // 0 m_eActivatorList
extern const TriggerCharacter::Property<int32_t> kActivatorType;                     // 1 _iActivatorType
extern const TriggerCharacter::Property<ScriptList<EntityRef>> kCollisionListeners;  // 2 _eCollisionListeners
extern const TriggerCharacter::Property<ScriptList<EntityRef>> kActivatorActorList;  // 3 _eActivatorActorList

constexpr Msg<void(EntityRef)> kRegisterCollisionListener{"command_register_collision_listener(eListener:entity)"};
constexpr Msg<void(EntityRef)> kUnregisterCollisionListener{"command_unregister_collision_listener(eListener:entity)"};
constexpr Msg<int32_t()> kGetActivatorType{"command_get_activator_type:integer"};
// What every listener is told, with (the trigger, the character root).
constexpr Msg<void(EntityRef, EntityRef)> kCharacterCollisionEnter{
    "command_character_collision_enter(eTrigger:entity,eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef, EntityRef)> kCharacterCollisionLeave{
    "command_character_collision_leave(eTrigger:entity,eCharacterRoot:entity)"};

// TRIGGER_ACTIVATOR.
const int32_t kActivatorKorvane = 0;
const int32_t kActivatorBrannock = 1;
const int32_t kActivatorAllyFaction = 2;
const int32_t kActivatorEnemyFaction = 3;
const int32_t kActivatorPlayerControlled = 4;
const int32_t kActivatorAnyCharacter = 5;
const int32_t kActivatorUnderboss = 6;

}  // namespace triggercharacter
