#pragma once
// AnimationStateVG (module 384): the project's animation state. It is an
// AnimationState (the same wiring, transition search and fallbacks) with the
// data the combat and movement code reads from the playing state: attack
// flags, impact and sweep data, facing compensation, idle times, the state's
// animation type, footstep settings and a second set of transitions arranged
// by branch.
#include "game/animationcontrol/animationstate_qrx.h"

struct AnimationStateVG : ScriptModule<AnimationStateVG, AnimationState> {};

namespace animationstatevg {

using V = AnimationStateVG;
// The own variables, 38 on, in declaration order (the vectors take three cells).
extern const V::Property<bool> kDebugPanelButton;             // 38 _bdebugpanel
extern const V::Property<int32_t> kSpecialHandling;           // 39 ANIMATION_SPECIAL_CASE
extern const V::Property<bool> kIsAttackState;                // 40
extern const V::Property<bool> kIgnoreFaceHeading;            // 41
extern const V::Property<float> kIgnoreFaceHeadingDirection;  // 42
extern const V::Property<bool> kCompensateDirection;          // 43
extern const V::Property<float> kCompensateStart;             // 44
extern const V::Property<float> kCompensateEnd;               // 45
extern const V::Property<float> kAssumeDirection;             // 46
extern const V::Property<bool> kIgnoreTargetLock;             // 47
extern const V::Property<bool> kImmuneToAttacks;              // 48
extern const V::Property<bool> kRepelAIs;                     // 49
extern const V::Property<bool> kDisallowAttack;               // 50
extern const V::Property<int32_t> kNumberOfImpacts;           // 51
extern const V::Property<Vector> kGamePivotZero;              // 52
extern const V::Property<float> kImpactTime;                  // 53
extern const V::Property<float> kImpactDistance;              // 54
extern const V::Property<float> kAddImpactDist;               // 55
extern const V::Property<Vector> kImpactPos;                  // 56
extern const V::Property<Vector> kImpactDirection;            // 57
extern const V::Property<int32_t> kDamagePose;                // 58 DAMAGE_POSE
extern const V::Property<int32_t> kBoneId;                    // 59
extern const V::Property<bool> kIgnoreWeaponSound;            // 60
extern const V::Property<bool> kAllowSweepAtt;                // 61
extern const V::Property<float> kSpeedDiffWithin;             // 62
extern const V::Property<float> kBeginSweepAngle;             // 63
extern const V::Property<float> kBeginSweepLength;            // 64
extern const V::Property<float> kBeginSweepPlayPos;           // 65
extern const V::Property<float> kImpactSweepAngle;            // 66
extern const V::Property<float> kImpactSweepLength;           // 67
extern const V::Property<float> kImpactSweepPlayPos;          // 68
extern const V::Property<float> kEndSweepAngle;               // 69
extern const V::Property<float> kEndSweepLength;              // 70
extern const V::Property<float> kEndSweepPlayPos;             // 71
extern const V::Property<EntityRef> kFootstepSound;           // 72
// 73: the flag after "Footstep sound" that makes the controller's velocity
// defined (AnimationCtrlVG.command_is_velocity_defined); known by id only.
const uint32_t kVelocityDefinedId = 0xaf42dfeeu;
extern const V::Property<bool> kVelocityDefined;                                  // 73
extern const V::Property<ScriptList<ScriptList<EntityRef>>> kBranchTransitionList;  // 74 by branch
extern const V::Property<bool> kHeavyAttack;                  // 75
extern const V::Property<bool> kUpperDamagePose;              // 76
extern const V::Property<float> kIdleMinimumTime;             // 77
extern const V::Property<float> kIdleMaximumTime;             // 78
extern const V::Property<bool> kComboState;                   // 79
extern const V::Property<bool> kStunLockState;                // 80
extern const V::Property<int32_t> kAnimationType;             // 81 ANIMATION_TYPE
extern const V::Property<bool> kAllowHeadCtrl;                // 82
extern const V::Property<bool> kNoPositionPrediction;         // 83
extern const V::Property<bool> kImmuneToComboSpeedup;         // 84
extern const V::Property<ScriptList<EntityRef>> kTmpBranchList;        // 85 always empty
extern const V::Property<ScriptList<EntityRef>> kAffectedFragmentsSet;  // 86
extern const V::Property<EntityRef> kAutoFootsteps;           // 87
extern const V::Property<bool> kFootstepAnalyzeButton;        // 88
extern const V::Property<bool> kImpactAnalyzeButton;          // 89
extern const V::Property<bool> kLockImpactAnalysis;           // 90

constexpr ScriptMessage<int32_t()> kDebugDetermineAnimationType{"command_debug_determine_animation_type:integer"};
constexpr ScriptMessage<int32_t(int32_t, float)> kGetEventIndex{"command_get_event_index(iEventID:integer,nPlayPos:number):integer"};
constexpr ScriptMessage<float(int32_t, int32_t)> kGetEventPlaypos{"command_get_event_playpos(iEventID:integer,iIndex:integer):number"};

// ANIMATION_TYPE values the classification gives.
enum AnimationType {
  kTypeNotSet = 0,
  kTypeLightAttack = 4,
  kTypeHeavyAttack = 5,
  kTypeBlock = 6,
  kTypeDodge = 7,
  kTypeCounterAttack = 8,
  kTypeFinishingMove = 9,
  kTypeThrow = 10,
  kTypeDamage = 11,
  kTypeStunned = 12,
  kTypeBullMove = 13,
  kTypeFlashGrenade = 15,
  kTypeElectrifyArmor = 16,
};

}  // namespace animationstatevg

// What the character types read of a character's playing state, by name
// (the state of a test's character may be a double that answers to it).
const ScriptNamedProperty<int32_t> kAnimStateSpecialHandling{"m_iSpecialHandling:integer"};  // 39
const ScriptNamedProperty<bool> kAnimStateIsAttackState{"m_tisattackstate:truth"};          // 40
const ScriptNamedProperty<bool> kAnimStateIgnoreTargetLock{"m_tIgnoreTargetLock:truth"};    // 47
const ScriptNamedProperty<bool> kAnimStateImmuneToAttacks{"m_tImmuneToAttacks:truth"};      // 48
const ScriptNamedProperty<bool> kAnimStateRepelAIs{"m_tRepelAIs:truth"};                    // 49
const ScriptNamedProperty<bool> kAnimStateDisallowAttack{"m_tdisallowattack:truth"};        // 50
const ScriptNamedProperty<int32_t> kAnimStateDamagePose{"m_iDamagePose:integer"};           // 58
const ScriptNamedProperty<int32_t> kAnimStateAnimationType{"m_ianimationtype:integer"};     // 81
