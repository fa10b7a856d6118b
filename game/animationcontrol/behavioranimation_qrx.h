#pragma once
// BehaviorAnimation (module 262) and its project variant BehaviorAnimationVG
// (399): a node below an animation state that drives the character's ragdoll
// muscles while the state plays. The authored node is a template the
// controller clones for each page; the activated copy rewrites the
// controller's muscle table and the ragdoll bones' kinematic flags every
// frame. The variant adds a one-shot impulse on chosen ragdoll bones a given
// time after activation.
#include "game/gamemodules.h"

struct BehaviorAnimation : ScriptModule<BehaviorAnimation> {};
struct BehaviorAnimationVG : ScriptModule<BehaviorAnimationVG, BehaviorAnimation> {};

namespace behavioranimation {

using B = BehaviorAnimation;
extern const B::Property<float> kBehaviorDelay;        // 0
extern const B::Property<float> kDefaultMusclePower;   // 1
extern const B::Property<float> kExtraMusclePower;     // 2
extern const B::Property<float> kMuscleBlendInTime;    // 3
extern const B::Property<int32_t> kSelectedBones;      // 4 ANIMATIION_BONE_TYPES flags, -1: all
// 5: every bone-type bit selected (set by Init); known by id only.
const uint32_t kAllBonesSelectedId = 0x9d37c92fu;
extern const B::Property<bool> kAllBonesSelected;      // 5
const int kJointScaleCount = 16;
extern const B::Property<float> kJointMusclePowerScale[kJointScaleCount];  // 6-21
extern const B::Property<EntityRef> kAnimationCtrl;    // 22 the controller that activated the copy

extern const BehaviorAnimationVG::Property<Vector> kLocalImpulseVector;   // 23
extern const BehaviorAnimationVG::Property<float> kImpulseFireTime;      // 24
extern const BehaviorAnimationVG::Property<int32_t> kLocalImpulseBones;  // 25
extern const BehaviorAnimationVG::Property<float> kCounter;              // 26
extern const BehaviorAnimationVG::Property<bool> kFired;                 // 27

constexpr ScriptMessage<void(EntityRef)> kCloneBehavior{"command_clone_behavior(eBehavior:entity)"};
constexpr ScriptMessage<void(EntityRef)> kActivate{"command_activate(eAnimationCtrl:entity)"};

// The plain functions, called through the receiver's own type.
struct BehaviorFunctions : B::Functions<BehaviorFunctions> {
  void AddToClosestState();                                        // 2
  void Init(ScriptReply<bool> out);                                // 3
  void LocalUpdatePoseStructElement(int32_t) {}                    // 7 nothing to add here
  void LocalPowersUpdated() {}                                     // 8 nothing to add here
  void LookupMusclePowerScale(ScriptReply<float> out, int32_t iIndex);  // 9
};
using F = BehaviorFunctions;
constexpr ScriptFunctionRef<&F::AddToClosestState> kAddToClosestState{"AddToClosestState()"};
constexpr ScriptFunctionRef<&F::Init> kInit{"Init():truth"};
constexpr ScriptFunctionRef<&F::LocalUpdatePoseStructElement> kLocalUpdatePoseStructElement{"LocalUpdatePoseStructElement(i:integer)"};
constexpr ScriptFunctionRef<&F::LocalPowersUpdated> kLocalPowersUpdated{"LocalPowersUpdated()"};
constexpr ScriptFunctionRef<&F::LookupMusclePowerScale> kLookupMusclePowerScale{"LookupMusclePowerScale(iIndex:integer):number"};

}  // namespace behavioranimation
