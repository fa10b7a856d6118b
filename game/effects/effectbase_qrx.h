#pragma once
// EffectBase (module 59): a node of an effect tree. It announces itself to
// its parent effect and registers its EFFECTS id with the effect controller;
// a fire or start runs the effect's own work (in a derived type) and then
// passes the same five values on to its child effects. A start also fills
// an EffectInstance with what the tree started, for a later stop.
#include "game/gamemodules.h"

// What a start of an effect tree started: entry i of both lists belong
// together (effect i started the thing with id i).
struct EffectInstance : ScriptStruct<EffectInstance> {
  static constexpr const char* kTypeName = "EffectInstance";
  SCRIPT_FIELD(ScriptList<EntityRef>, eEffectList);
  SCRIPT_FIELD(ScriptList<int32_t>, iEffectInstanceIdList);
};
// A sound effect waiting for its delay, then playing (iSoundId -1 while it waits).
struct SoundInstance : ScriptStruct<SoundInstance> {
  static constexpr const char* kTypeName = "SoundInstance";
  SCRIPT_FIELD(int32_t, iEffectId);
  SCRIPT_FIELD(Vector, vPos);
  SCRIPT_FIELD(EntityRef, ePivotNode);
  SCRIPT_FIELD(EntityRef, eEffectSound);
  SCRIPT_FIELD(float, nCountDown);
  SCRIPT_FIELD(int32_t, iSoundId);
};

struct EffectBase : ScriptModule<EffectBase> {};

namespace effectbase {

template <typename S>
using Msg = ScriptMessage<S>;

extern const EffectBase::Property<int32_t> kEffectId;                     // 0 _iEffectid
extern const EffectBase::Property<ScriptList<EntityRef>> kChildEffects;   // 1 _eChildEffectList
extern const EffectBase::Property<bool> kDebugFireButton;                 // 2 _tDebugFire

constexpr Msg<void(EntityRef, Vector, Quat, EntityRef, float)> kFireEffect{
    "command_fire_effect(eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)"};
constexpr Msg<void(EntityRef, Vector, Quat, EntityRef, float, EffectInstance)> kStartEffect{
    "command_start_effect(eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number,"
    "effectInstance:effectinstance)"};
constexpr Msg<void(int32_t)> kStopEffect{"command_stop_effect(iId:integer)"};
constexpr Msg<void(EntityRef)> kRegisterChildEffect{"command_register_child_effect(eEffect:entity)"};
constexpr Msg<void(EntityRef)> kDebugFire{"debug_fire(eCharDef:entity)"};
constexpr Msg<void(EntityRef)> kDebugFireThis{"debug_fire_this(eCharDef:entity)"};
constexpr Msg<void()> kCommandDebugFire{"command_debug_fire"};

// EFFECTS: no effect.
const int32_t kEffectNone = -1;

}  // namespace effectbase

struct EffectCtrl : ScriptModule<EffectCtrl> {};

namespace effectctrl {

using effectbase::Msg;

extern const EffectCtrl::Property<ScriptList<SoundInstance>> kSoundInstances;  // 0 _eSoundInstanceList
extern const EffectCtrl::Property<ScriptList<EntityRef>> kEffects;            // 1 _eEffectsList
extern const EffectCtrl::Property<int32_t> kUniqueId;                         // 2 _iUniqueId

constexpr Msg<void(int32_t, EntityRef)> kRegisterEvent{"command_register_event(iEffectId:integer,eEvent:entity)"};
constexpr Msg<void(int32_t)> kUnregisterEvent{"command_unregister_event(iEffectId:integer)"};
constexpr Msg<void(EntityRef, EntityRef, Vector, Quat, EntityRef, float)> kFireEffect{
    "command_fire_effect(eEffect:entity,eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)"};
constexpr Msg<void(int32_t, EntityRef, Vector, Quat, EntityRef, float)> kFireEffectById{
    "command_fire_effect_by_id(iEffectId:integer,eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,"
    "nWeigth:number)"};
constexpr Msg<EffectInstance(EntityRef, EntityRef, Vector, Quat, EntityRef, float)> kStartEffect{
    "command_start_effect(eEffect:entity,eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,"
    "nWeigth:number):effectinstance"};
constexpr Msg<EffectInstance(int32_t, EntityRef, Vector, Quat, EntityRef, float)> kStartEffectById{
    "command_start_effect_by_id(iEffectId:integer,eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,"
    "nWeigth:number):effectinstance"};
constexpr Msg<void(EffectInstance)> kStopEffect{"command_stop_effect(effectInstance:effectinstance)"};
constexpr Msg<int32_t(EntityRef, Vector, EntityRef, float)> kStartSoundEffect{
    "command_start_sound_effect(eEffectSound:entity,vPos:vector,ePivotNode:entity,nDelay:number):integer"};

// The controller published in EffectsLib (null when none).
EntityRef Published();

}  // namespace effectctrl
