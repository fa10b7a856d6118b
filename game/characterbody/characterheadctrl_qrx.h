#pragma once
// CharacterHeadCtrl (module 165): the "HeadCtrl" node below a character's
// visual. It carries the separate head character on the body's "Spine2"
// bone, copies the body's head and neck bones onto it every frame and turns
// the head towards what the character looks at: heading and pitch are each
// a damped point mass, handed to the body's animation controller as two
// animation values.
#include "game/gamemodules.h"

struct CharacterHeadCtrl : ScriptModule<CharacterHeadCtrl> {};

// One steered angle: radians and radians per second.
struct SimData : ScriptStruct<SimData> {
  static constexpr const char* kTypeName = "SimData";
  SCRIPT_FIELD(float, nAngle);
  SCRIPT_FIELD(float, nSpeed);
};
// A commanded look-at: a pivot node, else a position, until a level time.
struct LookAtData : ScriptStruct<LookAtData> {
  static constexpr const char* kTypeName = "LookAtData";
  SCRIPT_FIELD(EntityRef, ePivotNode);
  SCRIPT_FIELD(Vector, vPos);
  SCRIPT_FIELD(float, nEndTime);
};

namespace characterheadctrl {

using HC = CharacterHeadCtrl;

extern const HC::Property<EntityRef> kCharacterRoot;         // 0
extern const HC::Property<EntityRef> kCharacterVisual;       // 1
extern const HC::Property<EntityRef> kHeadAttach;            // 2
extern const HC::Property<EntityRef> kAnimationCtrl;         // 3
extern const HC::Property<bool> kUseSimpleCalc;              // 4
extern const HC::Property<bool> kIsHeadingEnabled;           // 5
extern const HC::Property<float> kMaxHeading;                // 6
extern const HC::Property<SimData> kCurrentHeadingData;      // 7
extern const HC::Property<bool> kIsPitchEnabled;             // 8
extern const HC::Property<float> kMaxPitch;                  // 9
extern const HC::Property<SimData> kCurrentPitchData;        // 10
extern const HC::Property<float> kDistanceWhenToStopLookingWhenBehind;  // 11
extern const HC::Property<Vector> kChestDirModelSpace;       // 12
extern const HC::Property<Vector> kHeadDirModelSpace;        // 13
extern const HC::Property<float> kCurrentMinHeading;         // 14
extern const HC::Property<float> kCurrentMaxHeading;         // 15
extern const HC::Property<float> kMass;                      // 16
extern const HC::Property<float> kMaxForce;                  // 17
extern const HC::Property<float> kMaxAcceleration;           // 18
extern const HC::Property<float> kMaxSpeed;                  // 19
extern const HC::Property<float> kSlowingDistance;           // 20
extern const HC::Property<EntityRef> kHeadCharacter;         // 21
extern const HC::Property<EntityRef> kHeadAnimBlendSource;   // 22
extern const HC::Property<LookAtData> kLookAt;               // 23
extern const HC::Property<float> kEyeHeight;                 // 24
extern const HC::Property<EntityRef> kDebugLookAtTarget;     // 27 0x3EB1CA2F
extern const HC::Property<Vector> kDir;                      // 28
extern const HC::Property<float> kTimepassed;                // 33
extern const HC::Property<ScriptList<int32_t>> kBoneMapList;  // 34 0x0C365944
extern const HC::Property<int32_t> kIndex1;                  // 35
extern const HC::Property<int32_t> kIndex2;                  // 36
extern const HC::Property<bool> kApplyStoredPose;            // 41 0x8DA41B68
extern const HC::Property<int32_t> kModelIndex;              // 42

constexpr ScriptMessage<void(EntityRef, float)> kLookAtPivotnode{"command_look_at_pivotnode(ePivotNode:entity,nDuration:number)"};
constexpr ScriptMessage<void(int32_t)> kSetCharacterModelId{"command_set_character_model_id(iIndex:integer)"};
constexpr ScriptMessage<void(Vector, float)> kLookAtPos{"command_look_at_pos(vPos:vector,nDuration:number)"};
constexpr ScriptMessage<EntityRef()> kGetAnimationCtrl{"command_get_animation_ctrl:entity"};
constexpr ScriptMessage<EntityRef()> kGetHeadCharacter{"command_get_head_character:entity"};
constexpr ScriptMessage<void()> kSetAnims{"command_set_anims"};
constexpr ScriptMessage<void()> kInit{"command_init"};
constexpr ScriptMessage<void(EntityRef)> kActivate{"command_activate(eCharacterRoot:entity)"};
constexpr ScriptMessage<void(bool, bool)> kUpdateHeadCtrl{"command_update_head_ctrl(tForceSetPosition:truth,tShow:truth)"};
constexpr ScriptMessage<void()> kDeactivate{"command_deactivate"};
constexpr ScriptMessage<void()> kTerminate{"command_terminate"};

// The animation values the head steering writes on the body's controller.
const int32_t kHeadAngleToTarget = 17;          // ANIMATION_VALUE___HEAD_ANGLE_TO_TARGET
const int32_t kHeadVerticalAngleToTarget = 18;  // ANIMATION_VALUE___HEAD_VERTICAL_ANGLE_TO_TARGET

}  // namespace characterheadctrl
