#pragma once
// AnimationState (module 271): one node of a character's animation graph,
// standing for one thing the character can be doing. Its children register
// with it (criteria, transitions, blend layers, events, behaviour
// animations); it registers with its nearest state group and its class, and
// answers the controller which transition may be taken now, whether its
// groups' criteria hold and which state to fall back to.
#include "game/gamemodules.h"

struct AnimationState : ScriptModule<AnimationState> {};

namespace animationstate {

using S = AnimationState;
// The variables in declaration order (read on a state with PropertyOf).
extern const S::Property<int32_t> kAnimationSystemType;                    // 0 3 (state)
extern const S::Property<ScriptList<EntityRef>> kCriteriaList;             // 1
extern const S::Property<EntityRef> kAnimStateGroup;                       // 2 the nearest enclosing group
extern const S::Property<int32_t> kStateId;                                // 3 ANIMATION_STATE
extern const S::Property<int32_t> kPriority;                               // 4
extern const S::Property<bool> kOverrideState;                             // 5
extern const S::Property<bool> kSyncPlaypos;                               // 6
extern const S::Property<bool> kIsAbsoluteAnimation;                       // 7
extern const S::Property<bool> kAnimationDefinesMovement;                  // 8
extern const S::Property<bool> kAnimationDefinesRotation;                  // 9
extern const S::Property<bool> kDisallowOverlays;                          // 10
extern const S::Property<bool> kAllowMoreThanOnce;                         // 11
extern const S::Property<int32_t> kMasterOf;                               // 12
extern const S::Property<bool> kIsLooping;                                 // 13
extern const S::Property<float> kStartPlayPos;                             // 14
extern const S::Property<float> kEaseInDuration;                           // 15
extern const S::Property<bool> kUseSoftBlend;                              // 16
extern const S::Property<float> kBlendPower;                               // 17
extern const S::Property<float> kBlendInitialPower;                        // 18
extern const S::Property<EntityRef> kFallbackState;                        // 19
extern const S::Property<float> kForceStayTime;                            // 20
extern const S::Property<bool> kHoldBlendValues;                           // 21
extern const S::Property<bool> kNoTransitionTests;                         // 22
extern const S::Property<bool> kForceMovementCalc;                         // 23
extern const S::Property<EntityRef> kAnimClass;                            // 24
extern const S::Property<bool> kInForceAnimGroup;                          // 25
extern const S::Property<bool> kTestingTransitions;                        // 26 0x0f92bc6b
extern const S::Property<ScriptList<EntityRef>> kTransitionList;           // 27
extern const S::Property<ScriptList<ScriptList<EntityRef>>> kLayerListList;  // 28 blends by layer index
extern const S::Property<ScriptList<EntityRef>> kEventList;                // 29
extern const S::Property<EntityRef> kNextState;                            // 30 0x761caa4e
extern const S::Property<ScriptList<EntityRef>> kAnimationBehaviorList;    // 31
extern const S::Property<EntityRef> kPlayPosSource;                        // 32
extern const S::Property<EntityRef> kRuntimeSlot;                          // 33
extern const S::Property<ScriptList<EntityRef>> kTmpList;                  // 34 always empty
extern const S::Property<ScriptList<EntityRef>> kStateIgnoreList;          // 35
extern const S::Property<bool> kVisualizeButton;                           // 36
extern const S::Property<bool> kStopVisualizeButton;                       // 37

constexpr ScriptMessage<void(EntityRef)> kAddTransition{"command_add_transition(eTransition:entity)"};
constexpr ScriptMessage<void(EntityRef)> kAddLayer{"command_add_layer(eLayer:entity)"};
constexpr ScriptMessage<void(EntityRef)> kAddBehavior{"command_add_behavior(eBehavior:entity)"};
constexpr ScriptMessage<EntityRef(EntityRef, BankStruct)> kGetValidFallbackTransition{
    "command_get_valid_fallback_transition(eCharacterAnimationCtrl:entity,sBank:bankstruct):entity"};
constexpr ScriptMessage<void(float, bool, EntityRef)> kVisualize{
    "command_visualize(nWeight:number,tAlways:truth,eAnimationCtrl:entity)"};
constexpr ScriptMessage<void()> kStopVisualization{"command_stop_visualization"};

// The plain functions (members 12 and 13), called through the receiver's own type.
struct StateFunctions : S::Functions<StateFunctions> {
  void AddToClass(ScriptReply<bool> out);  // 12
  void Init(ScriptReply<bool> out);        // 13
};
constexpr ScriptFunctionRef<&StateFunctions::AddToClass> kAddToClass{"AddToClass():truth"};
constexpr ScriptFunctionRef<&StateFunctions::Init> kInit{"Init():truth"};

}  // namespace animationstate

// The root block's working cells, in order (19 cells); a type derived from
// AnimationState repeats them in its own root, as the state's handlers use them.
#define ANIMATION_STATE_WORKING_CELLS                           \
  SCRIPT_LOCAL(EntityRef, ecrit);                               \
  SCRIPT_LOCAL(EntityRef, egroup);                              \
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);                  \
  SCRIPT_LOCAL(EntityRef, e);                                   \
  SCRIPT_LOCAL(EntityRef, e2);                                  \
  SCRIPT_LOCAL_NAMED(int32_t, _forinlistvarindex1_, "_forinlistvarindex0_"); \
  SCRIPT_LOCAL_NAMED(EntityRef, e3, "e");                       \
  SCRIPT_LOCAL_NAMED(EntityRef, e4, "e");                       \
  SCRIPT_LOCAL_NAMED(int32_t, _forinlistvarindex2_, "_forinlistvarindex0_"); \
  SCRIPT_LOCAL(int32_t, i);                                     \
  SCRIPT_LOCAL(bool, tshootlineshowed);                         \
  SCRIPT_LOCAL(float, nsize);                                   \
  SCRIPT_LOCAL(Vector, vstart);                                 \
  SCRIPT_LOCAL(float, n);                                       \
  SCRIPT_LOCAL(float, nstep);                                   \
  SCRIPT_LOCAL(float, nlast);                                   \
  SCRIPT_LOCAL(float, ncurrent)
