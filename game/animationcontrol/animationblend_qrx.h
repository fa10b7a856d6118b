#pragma once
// AnimationBlend: a node of the animation graph that shares its weight among
// its children (slots and further blends) by one animation value, and a
// state's layer blend when it sits directly under a state. Every evaluation
// stamps what it gives a child into the child's properties 2-4 (weight, the
// data entity's id, the frame number), which blends and slots keep at the
// same places and ids. AnimationBlendVG is the project variant: the same
// properties and members.
#include "game/gamemodules.h"

struct AnimationBlend : ScriptModule<AnimationBlend> {};
struct AnimationBlendVG : ScriptModule<AnimationBlendVG, AnimationBlend> {};

namespace animationblend {

// The properties, in declaration order.
extern const AnimationBlend::Property<int32_t> kSystemType;                  // 0 ANIMATION_BLEND (0)
extern const AnimationBlend::Property<int32_t> kLayerIndex;                  // 1 ANIMATION_LAYER
extern const AnimationBlend::Property<float> kMyWeight;                      // 2
extern const AnimationBlend::Property<int32_t> kUpdateDataId;                // 3 0xd5f7430e
extern const AnimationBlend::Property<int32_t> kUpdateTimeStamp;             // 4
extern const AnimationBlend::Property<int32_t> kLayerWeightCtrlParam;        // 5 ANIMATION_VALUE
extern const AnimationBlend::Property<float> kLayerWeightIntervalStart;      // 6
extern const AnimationBlend::Property<float> kLayerWeightIntervalEnd;        // 7
extern const AnimationBlend::Property<bool> kLayerAdditive;                  // 8
extern const AnimationBlend::Property<bool> kForcedPos;                      // 9
extern const AnimationBlend::Property<float> kParentBlendPosition;           // 10
extern const AnimationBlend::Property<int32_t> kBlendCtrlParam;              // 11 ANIMATION_VALUE, 0: first child
extern const AnimationBlend::Property<bool> kPolarCompensate;                // 12
extern const AnimationBlend::Property<int32_t> kBlendLogic;                  // 13 MANUAL 0, VELOCITY 1, DIRECTION 2
extern const AnimationBlend::Property<float> kBlendIntervalStart;            // 14
extern const AnimationBlend::Property<float> kBlendIntervalEnd;              // 15
extern const AnimationBlend::Property<float> kWeight;                        // 16
extern const AnimationBlend::Property<ScriptList<float>> kChildPositionList; // 17
extern const AnimationBlend::Property<ScriptList<EntityRef>> kChildList;     // 18
extern const AnimationBlend::Property<ScriptList<EntityRef>> kEventList;     // 19
extern const AnimationBlend::Property<ScriptList<int32_t>> kBlendParameterList;  // 20 0x494b3c61

// The stamp a blend writes into a child, blend or slot alike, by id.
const uint32_t kMyWeightId = 0x95270b49u;         // property 2 m_nMyWeight
const uint32_t kUpdateDataIdId = 0xd5f7430eu;     // property 3: the data entity's id (-1 once read)
const uint32_t kUpdateTimeStampId = 0xebc224eau;  // property 4: the frame number
const uint32_t kBlendParameterListId = 0x494b3c61u;

enum BlendLogic { kManual = 0, kVelocity = 1, kDirection = 2 };

// Messages a blend answers and sends.
constexpr ScriptMessage<void(EntityRef)> kAddEvent{"command_add_event(eEvent:entity)"};
constexpr ScriptMessage<ScriptList<int32_t>()> kGetBlendParameters{"command_get_blend_parameters:list(integer)"};
constexpr ScriptMessage<void(EntityRef)> kEvaluateBlends{"command_evaluate_blends(eAnimationData:entity)"};
constexpr ScriptMessage<void(EntityRef)> kAddLayer{"command_add_layer(Entity)"};

// The plain functions (members 5-7).
struct BlendFunctions : AnimationBlend::Functions<BlendFunctions> {
  void SetPairedBlendWeight(EntityRef eChild0, EntityRef eChild1, float nBlendValue, float nMyWeight,
                            EntityRef eAnimationData);  // 5
  void AddToClosestState();                             // 6
  void Init(ScriptReply<bool> out);                     // 7
};
using B = BlendFunctions;
constexpr ScriptFunctionRef<&B::SetPairedBlendWeight> kSetPairedBlendWeight{
    "SetPairedBlendWeight(eChild0:entity,eChild1:entity,nBlendValue:number,nMyWeight:number,eAnimationData:entity)"};
constexpr ScriptFunctionRef<&B::AddToClosestState> kAddToClosestState{"AddToClosestState()"};
constexpr ScriptFunctionRef<&B::Init> kInit{"Init():truth"};

}  // namespace animationblend
