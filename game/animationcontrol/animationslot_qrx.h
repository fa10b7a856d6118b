#pragma once
// AnimationSlot: the script of the animation graph's slot nodes (the
// engine's AnimSlot, one clip each): the node kind, the criteria registered
// with it, the weight and stamp its parent blend writes (properties 2-4, at
// the blend's places and ids), the authoring values the state graph reads,
// the editor's derived texts and the root-motion debug queries.
// AnimationSlotVG caches the clip's "GamePivot" and "interact" track indices
// and offers the animation panel button.
#include "game/gamemodules.h"

struct AnimationSlot : ScriptModule<AnimationSlot> {};
struct AnimationSlotVG : ScriptModule<AnimationSlotVG, AnimationSlot> {};

namespace animationslot {

extern const AnimationSlot::Property<int32_t> kSystemType;                // 0 SLOT (2)
extern const AnimationSlot::Property<ScriptList<EntityRef>> kCriteriaList; // 1
extern const AnimationSlot::Property<float> kMyWeight;                    // 2 written by the parent blend
// 3 and 4: the weight's stamp (the data entity's id) and the frame it was
// written in (m_iWeightStampID, m_iWeightStampFrame), known by id only.
const uint32_t kWeightStampFrameId = 0xebc224eau;
extern const AnimationSlot::Property<int32_t> kUpdateDataId;              // 3 0xd5f7430e
extern const AnimationSlot::Property<int32_t> kUpdateTimeStamp;           // 4 the frame number
extern const AnimationSlot::Property<ScriptText> kDuration;               // 5 derived texts
extern const AnimationSlot::Property<ScriptText> kDistance;               // 6
extern const AnimationSlot::Property<ScriptText> kVelocity;               // 7
extern const AnimationSlot::Property<ScriptText> kDirection;              // 8
extern const AnimationSlot::Property<float> kPriority;                    // 9
extern const AnimationSlot::Property<float> kWeight;                      // 10
extern const AnimationSlot::Property<float> kParentBlendPosition;         // 11
extern const AnimationSlot::Property<float> kOffset;                      // 12
extern const AnimationSlot::Property<bool> kIsAbsolute;                   // 13
extern const AnimationSlot::Property<float> kForceStayTime;               // 14
extern const AnimationSlot::Property<bool> kAllowBlendOut;                // 15
extern const AnimationSlot::Property<int32_t> kActionLayerMode;           // 16

constexpr ScriptMessage<void(EntityRef)> kAddCriteria{"command_add_criteria(eCriteria:entity)"};
constexpr ScriptMessage<Vector()> kDebugGetMovement{"debug_get_movement:vector"};
constexpr ScriptMessage<Vector()> kDebugGetVelocity{"debug_get_velocity:vector"};

struct SlotFunctions : AnimationSlot::Functions<SlotFunctions> {
  void AddToClosestState();          // 3
  void Init(ScriptReply<bool> out);  // 4
};
using S = SlotFunctions;
constexpr ScriptFunctionRef<&S::AddToClosestState> kAddToClosestState{"AddToClosestState()"};
constexpr ScriptFunctionRef<&S::Init> kInit{"Init():truth"};

}  // namespace animationslot

namespace animationslotvg {

extern const AnimationSlotVG::Property<bool> kDebugPanelButton;   // 17 _bdebugpanel
extern const AnimationSlotVG::Property<int32_t> kGamePivotIndex;  // 18 -1: no "GamePivot" track
extern const AnimationSlotVG::Property<int32_t> kInteractIndex;   // 19 -1: no "interact" track

}  // namespace animationslotvg
