#pragma once
// AnimationEvent: a marker in the animation graph (under a state, a
// transition or a blend) that registers with its owner at start; the
// controller fires it and its listeners read its fields. AnimationEventVG
// adds the parameter slots whose meaning depends on the event id, the
// editor filter that shows the slots an event uses, and the sound handlers.
// Listeners of a type they do not fix read the fields by name
// (ScriptNamedProperty with the names below).
#include "game/gamemodules.h"

struct AnimationEvent : ScriptModule<AnimationEvent> {};
struct AnimationEventVG : ScriptModule<AnimationEventVG, AnimationEvent> {};

namespace animationevent {

extern const AnimationEvent::Property<int32_t> kEventType;          // 0 m_ieventtype: ANIMATION_EVENT_TYPES
extern const AnimationEvent::Property<float> kPlayPos;              // 1 m_nplaypos: 0..1, or seconds for TOTAL_PLAY_TIME
extern const AnimationEvent::Property<int32_t> kAnimationEvent;     // 2 m_ianimationevent: ANIMATION_EVENT
extern const AnimationEvent::Property<bool> kForceUpdateBlends;     // 3 m_tforceupdateblends
extern const AnimationEvent::Property<float> kEventFireTime;        // 4 m_neventfiretime (written by the controller)

// ANIMATION_EVENT_TYPES.
enum EventTrigger { kPlayPosTrigger = 0, kEnterStateTrigger = 1, kLeaveStateTrigger = 2, kTotalPlayTimeTrigger = 3 };
// ANIMATION_EVENT members the nodes treat apart.
enum EventId { kNoEvent = 0, kSoundEvent = 9, kCameraEvent = 18, kImpactEffectsEvent = 56, kFootDownStopEvent = 77 };

// Messages an event sends and answers.
constexpr ScriptMessage<void(EntityRef)> kAddEvent{"command_add_event(eEvent:entity)"};
constexpr ScriptMessage<void(Vector)> kPlayEventSound{"command_play_event_sound(vPos:vector)"};
constexpr ScriptMessage<void(EntityRef)> kPlayEventSoundEntity{"command_play_event_sound_entity(e:entity)"};
constexpr ScriptMessage<void(Vector)> kPlayMissSound{"command_play_miss_sound(vPos:vector)"};
constexpr ScriptMessage<int32_t()> kGetSoundPosition{"command_get_sound_position:integer"};
constexpr ScriptMessage<int32_t()> kGetCameraEventType{"command_get_camera_event_type:integer"};
constexpr ScriptMessage<void(Vector)> kSoundDefPlayPos{"command_sounddef_PlayPos(vPos:vector)"};
constexpr ScriptMessage<void(EntityRef)> kSoundDefPlayPivot{"command_sounddef_PlayPivot(e:entity)"};

// The plain functions (members 2 and 3).
struct EventFunctions : AnimationEvent::Functions<EventFunctions> {
  void FindClosestRelevantParent(ScriptReply<EntityRef> out);  // 2
  void Init(ScriptReply<bool> out);                            // 3
};
using E = EventFunctions;
constexpr ScriptFunctionRef<&E::FindClosestRelevantParent> kFindClosestRelevantParent{"FindClosestRelevantParent():entity"};
constexpr ScriptFunctionRef<&E::Init> kInit{"Init():truth"};

}  // namespace animationevent

namespace animationeventvg {

// The parameter slots, properties 5-22 (what each means depends on the event id).
extern const AnimationEventVG::Property<EntityRef> kTarget00;   // 5 _etarget00
extern const AnimationEventVG::Property<EntityRef> kTarget01;   // 6 _etarget01
extern const AnimationEventVG::Property<EntityRef> kTarget02;   // 7 _etarget02
extern const AnimationEventVG::Property<int32_t> kValue00;      // 8 m_ivalue00
extern const AnimationEventVG::Property<float> kValue;          // 9 m_nvalue
extern const AnimationEventVG::Property<float> kValue02;        // 10 m_nvalue02
extern const AnimationEventVG::Property<float> kValue03;        // 11
extern const AnimationEventVG::Property<float> kValue04;        // 12
extern const AnimationEventVG::Property<float> kValue05;        // 13
extern const AnimationEventVG::Property<float> kValue06;        // 14
extern const AnimationEventVG::Property<float> kValue07;        // 15
extern const AnimationEventVG::Property<float> kValue08;        // 16
extern const AnimationEventVG::Property<float> kValue09;        // 17
extern const AnimationEventVG::Property<bool> kTruth1;          // 18 m_ttruth1
extern const AnimationEventVG::Property<bool> kTruth2;          // 19 m_ttruth2
extern const AnimationEventVG::Property<bool> kTruth3;          // 20 m_ttruth3
extern const AnimationEventVG::Property<Vector> kVector1;       // 21 m_vvalue1
extern const AnimationEventVG::Property<Vector> kVector2;       // 22 m_vvalue2

}  // namespace animationeventvg
