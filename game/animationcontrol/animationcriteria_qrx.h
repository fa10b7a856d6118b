#pragma once
// AnimationCriteria: one condition of the animation graph, tested by
// AnimationLib.AnimationCriteriaMet. At start it registers with its nearest
// graph ancestor and remembers the transition or state that encloses it and
// the state groups on the way there. AnimationCriteriaVG is the project
// variant; it adds nothing.
#include "game/gamemodules.h"

struct AnimationCriteria : ScriptModule<AnimationCriteria> {};
struct AnimationCriteriaVG : ScriptModule<AnimationCriteriaVG, AnimationCriteria> {};

namespace animationcriteria {

extern const AnimationCriteria::Property<int32_t> kSystemType;                   // 0 m_iAnimationSystemType
extern const AnimationCriteria::Property<ScriptList<EntityRef>> kCriteriaList;   // 1 m_ecriterialist
extern const AnimationCriteria::Property<bool> kEntryOnly;                       // 2 m_tentryonly
extern const AnimationCriteria::Property<bool> kNot;                             // 3 m_tnot
extern const AnimationCriteria::Property<int32_t> kAnimationCriteria;            // 4 m_ianimationcriteria
extern const AnimationCriteria::Property<int32_t> kAnimationValue;               // 5 m_ianimationvalue
extern const AnimationCriteria::Property<int32_t> kIntervalType;                 // 6 m_iintervaltype
extern const AnimationCriteria::Property<float> kIntervalMin;                    // 7 m_nintervalmin
extern const AnimationCriteria::Property<float> kIntervalMax;                    // 8 m_nintervalmax
extern const AnimationCriteria::Property<int32_t> kAnimationAction;              // 9 m_ianimationaction
extern const AnimationCriteria::Property<int32_t> kAnimationEnum;                // 10 m_ianimationenum
extern const AnimationCriteria::Property<int32_t> kAnimationEnumValue;           // 11 m_ianimationenumvalue
extern const AnimationCriteria::Property<int32_t> kAnimationEvent;               // 12 m_ianimationevent
extern const AnimationCriteria::Property<EntityRef> kParentTransition;           // 13 m_eparenttransition
extern const AnimationCriteria::Property<EntityRef> kParentState;                // 14 m_eparentstate
extern const AnimationCriteria::Property<ScriptList<EntityRef>> kParentGroupList;  // 15 m_eparentgrouplist

// Sent by a criterion to its nearest graph ancestor; states, state groups,
// transitions, slots and compound criteria keep it in their criteria list.
constexpr ScriptMessage<void(EntityRef)> kAddCriteria{"command_add_criteria(eCriteria:entity)"};

// m_iintervaltype.
enum IntervalType { kInterval = 0, kLessThan = 1, kGreaterThanOrEqual = 2 };

}  // namespace animationcriteria
