#pragma once
// AnimationData: the blackboard of one animation controller (its child node
// "AnimationData"): the animation values and enumerations, the actions and
// events of the current cycle, the forced state, feature switches and the
// settings of the animation debugger. AnimationDataVG, its project variant,
// gives the angle values their degree and radian ranges and empties the
// lists on tear-down.
#include "game/gamemodules.h"

struct AnimationData : ScriptModule<AnimationData> {};
struct AnimationDataVG : ScriptModule<AnimationDataVG, AnimationData> {};

namespace animationdata {

// The properties other modules read, in declaration order (the variant keeps
// their places and ids).
extern const AnimationData::Property<ScriptList<float>> kValueList;           // 0 0x4f5e6f98 by ANIMATION_VALUE
extern const AnimationData::Property<ScriptList<int32_t>> kEnumList;          // 1 by ANIMATION_ENUM
extern const AnimationData::Property<EntityRef> kForceAnimation;             // 2 the state game code forces
extern const AnimationData::Property<ScriptList<int32_t>> kActionList;        // 3 the pending actions
extern const AnimationData::Property<ScriptList<int32_t>> kEventList;         // 4 the events of the cycle
extern const AnimationData::Property<bool> kNoActionLayers;                  // 5
extern const AnimationData::Property<int32_t> kExceptFor;                    // 6 ACTION_LAYER_FLAG bits
extern const AnimationData::Property<bool> kNoOverrideLayers;                // 7
extern const AnimationData::Property<bool> kForceLinearTransitions;          // 8 0xa22e3954
extern const AnimationData::Property<bool> kShowAnimSkeleton;                // 9 0xcae88c28
extern const AnimationData::Property<bool> kShowRagdollSkeleton;             // 10 0x9deed510
extern const AnimationData::Property<bool> kDebugEnable;                     // 11
extern const AnimationData::Property<int32_t> kAnimationDebugVisualization;  // 12
extern const AnimationData::Property<bool> kOverridePlayPos;                 // 13
extern const AnimationData::Property<float> kPlayPos;                        // 14
extern const AnimationData::Property<ScriptList<ScriptList<EntityRef>>> kAnimList;  // 15 by layer id

// The ten value slots (properties 16-45) and ten enumeration slots (46-75)
// of the debugger, three properties each.
struct ValueSlot {
  AnimationData::Property<int32_t> what;  // the ANIMATION_VALUE id, 0: none
  AnimationData::Property<bool> select;   // the slot overrides its value
  AnimationData::Property<float> value;   // the override, in display units
};
struct EnumSlot {
  AnimationData::Property<int32_t> what;  // the ANIMATION_ENUM id, -1: none
  AnimationData::Property<bool> select;
  AnimationData::Property<int32_t> value;
};
const int kSlotCount = 10;
extern const ValueSlot kValueSlots[kSlotCount];
extern const EnumSlot kEnumSlots[kSlotCount];

extern const AnimationData::Property<ScriptList<EntityRef>> kEmptyList;        // 103 _elist
extern const AnimationData::Property<ScriptList<bool>> kValueSelected;         // 104
extern const AnimationData::Property<ScriptList<int32_t>> kCurrentValueList;   // 105
extern const AnimationData::Property<ScriptList<int32_t>> kLastValueList;      // 106
extern const AnimationData::Property<ScriptList<bool>> kEnumSelected;          // 107
extern const AnimationData::Property<ScriptList<int32_t>> kCurrentEnumList;    // 108
extern const AnimationData::Property<ScriptList<int32_t>> kLastEnumList;       // 109
extern const AnimationData::Property<bool> kDebugActive;                       // 110 0x5e6cc1a4
extern const AnimationData::Property<int32_t> kLastVisualization;              // 113 0x41593990

// The plain functions (members 3-27 of both types, by these references; the
// calls go through the receiving entity's member table).
struct DataFunctions : AnimationData::Functions<DataFunctions> {
  void InitDebugger();                                                              // 3
  void LoadEnum(bool tSelected, int32_t iIndex, int32_t iValue);                    // 4
  void LoadValue(bool tSelected, int32_t iIndex, float nValue);                     // 5
  void UpdateControls();                                                            // 9
  void HasChanged(ScriptReply<bool> out);                                           // 10
  void CheckValue(ScriptReply<bool> out, int32_t iIndex, int32_t iThis);            // 11
  void CheckValues();                                                               // 12
  void CheckEnum(ScriptReply<bool> out, int32_t iIndex, int32_t iThis);             // 13
  void CheckEnums();                                                                // 14
  void UpdateSpecificValue(ScriptReply<bool> out, ScriptList<ScriptPropertyInstance> p, int32_t i, int32_t iIndex,
                           bool tSelected);                                         // 16
  void UpdateSpecificEnum(ScriptReply<bool> out, ScriptList<ScriptPropertyInstance> p, int32_t i, int32_t iIndex,
                          bool tSelected);                                          // 17
  void GetUnusedEnumString(ScriptReply<ScriptText> out);                            // 18
  void GetUnusedValueString(ScriptReply<ScriptText> out);                           // 19
  void ipow(ScriptReply<int32_t> out, int32_t i, int32_t iPow);                     // 20
  void UpdateValue(ScriptReply<bool> out, ScriptList<ScriptPropertyInstance> p, int32_t i);  // 21
  void UpdateEnum(ScriptReply<bool> out, ScriptList<ScriptPropertyInstance> p, int32_t i);   // 22
  void SetSliderInterval(ScriptList<ScriptPropertyInstance> p, int32_t i, int32_t iCriteria);  // 23
  void GetAnimationValueDisplayMin(ScriptReply<float> out, int32_t iAnimationValue);   // 24
  void GetAnimationValueDisplayMax(ScriptReply<float> out, int32_t iAnimationValue);   // 25
  void GetAnimationValueInternalMin(ScriptReply<float> out, int32_t iAnimationValue);  // 26
  void GetAnimationValueInternalMax(ScriptReply<float> out, int32_t iAnimationValue);  // 27

private:
  // The scene's play mode (ENGINE_PLAYMODE: 0 play, 1 stop, 2 pause); play without a scene.
  int32_t PlayMode();
};

using D = DataFunctions;
constexpr ScriptFunctionRef<&D::InitDebugger> kInitDebugger{"InitDebugger()"};
constexpr ScriptFunctionRef<&D::LoadEnum> kLoadEnum{"LoadEnum(tSelected:truth,iIndex:integer,iValue:integer)"};
constexpr ScriptFunctionRef<&D::LoadValue> kLoadValue{"LoadValue(tSelected:truth,iIndex:integer,nValue:number)"};
constexpr ScriptFunctionRef<&D::UpdateControls> kUpdateControls{"UpdateControls()"};
constexpr ScriptFunctionRef<&D::HasChanged> kHasChanged{"HasChanged():truth"};
constexpr ScriptFunctionRef<&D::CheckValue> kCheckValue{"CheckValue(iIndex:integer,iThis:integer):truth"};
constexpr ScriptFunctionRef<&D::CheckValues> kCheckValues{"CheckValues()"};
constexpr ScriptFunctionRef<&D::CheckEnum> kCheckEnum{"CheckEnum(iIndex:integer,iThis:integer):truth"};
constexpr ScriptFunctionRef<&D::CheckEnums> kCheckEnums{"CheckEnums()"};
constexpr ScriptFunctionRef<&D::UpdateSpecificValue> kUpdateSpecificValue{"UpdateSpecificValue(p:list(propertyinstance),i:integer,iIndex:integer,tSelected:truth):truth"};
constexpr ScriptFunctionRef<&D::UpdateSpecificEnum> kUpdateSpecificEnum{"UpdateSpecificEnum(p:list(propertyinstance),i:integer,iIndex:integer,tSelected:truth):truth"};
constexpr ScriptFunctionRef<&D::GetUnusedEnumString> kGetUnusedEnumString{"GetUnusedEnumString():string"};
constexpr ScriptFunctionRef<&D::GetUnusedValueString> kGetUnusedValueString{"GetUnusedValueString():string"};
constexpr ScriptFunctionRef<&D::ipow> kIpow{"ipow(i:integer,iPow:integer):integer"};
constexpr ScriptFunctionRef<&D::UpdateValue> kUpdateValue{"UpdateValue(p:list(propertyinstance),i:integer):truth"};
constexpr ScriptFunctionRef<&D::UpdateEnum> kUpdateEnum{"UpdateEnum(p:list(propertyinstance),i:integer):truth"};
constexpr ScriptFunctionRef<&D::SetSliderInterval> kSetSliderInterval{"SetSliderInterval(p:list(propertyinstance),i:integer,iCriteria:integer)"};
constexpr ScriptFunctionRef<&D::GetAnimationValueDisplayMin> kGetAnimationValueDisplayMin{"GetAnimationValueDisplayMin(iAnimationValue:integer):number"};
constexpr ScriptFunctionRef<&D::GetAnimationValueDisplayMax> kGetAnimationValueDisplayMax{"GetAnimationValueDisplayMax(iAnimationValue:integer):number"};
constexpr ScriptFunctionRef<&D::GetAnimationValueInternalMin> kGetAnimationValueInternalMin{"GetAnimationValueInternalMin(iAnimationValue:integer):number"};
constexpr ScriptFunctionRef<&D::GetAnimationValueInternalMax> kGetAnimationValueInternalMax{"GetAnimationValueInternalMax(iAnimationValue:integer):number"};

// Messages the type answers.
constexpr ScriptMessage<void()> kButtonReset{"button_reset"};
constexpr ScriptMessage<void()> kDebugInitialize{"debug_initialize"};
constexpr ScriptMessage<void()> kDebugUpdate{"command_debug_update"};
constexpr ScriptMessage<void()> kTerminate{"command_terminate"};

// The value counts the lists are sized by (ProjectAnimationLib's).
int32_t AnimationValueCount();
int32_t AnimationEnumCount();

}  // namespace animationdata

// The debugger's play position and its override switch (properties 14 and
// 13), read and written by name by the character root.
const ScriptNamedProperty<float> kAnimDataPlayPos{"m_nplaypos:number"};
const ScriptNamedProperty<bool> kAnimDataOverridePlayPos{"m_toverrideplaypos:truth"};
