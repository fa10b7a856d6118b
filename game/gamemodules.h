/*
 * Declares the records that game scripts exchange and the functions that register the modules.
 * Each record derives from ScriptStruct with itself as the argument, states its type name in
 * kTypeName and lists its fields through SCRIPT_FIELD. Records used inside others come first, so
 * AnimLayerStruct, PageStruct and BankStruct stand in that order. The first letter of a field
 * mostly tells its type: n float, i integer, t truth value, e entity, s text, v vector, q
 * quaternion. The registration functions share one shape: they take the module's index and return
 * a Script pointer.
 */
#pragma once
// What every game script module includes (the authoring form, the engine's
// messages, the log), and the registration function of every game module,
// which the game script types' start-up step calls with the module's index.
#include <vector>

#include "game/common/enginemessages.h"
#include "kernel/script/runtime/authoring.h"
#include "libs/toolbox/logsink.h"

// The shared root of the game script types: every time it runs it sleeps
// until a transfer ends the wait (the root block of most modules).
template <typename M>
using SharedRoot = DefaultRootOf<M>;

// Struct types the baked script root creates, as the library modules read them.
struct DataBaseLayer : ScriptStruct<DataBaseLayer> {
  // The type name is a string of its own, so renaming the C++ struct does not change it; the two
  // have to be kept in step by hand. This holds for every record below.
  static constexpr const char* kTypeName = "DataBaseLayer";
  SCRIPT_FIELD(ScriptText, sLevelEmum);
  SCRIPT_FIELD(int32_t, iEnumMaxNumber);
  // The node type and the script are given as text rather than as references, so the compiler
  // cannot catch a wrong name.
  SCRIPT_FIELD(ScriptText, sNodeType);
  SCRIPT_FIELD(ScriptText, sScriptName);
  SCRIPT_FIELD(bool, tForceRescripting);
};
// The C++ name and the type name differ here: Ability in code, ABILITY in kTypeName. A
// case-sensitive search for one misses the other.
struct Ability : ScriptStruct<Ability> {
  static constexpr const char* kTypeName = "ABILITY";
  SCRIPT_FIELD(int32_t, iAbility);
  SCRIPT_FIELD(ScriptList<EntityRef>, eAbilityNodeList);
  // Holds integers despite its e, which on the other fields of this header marks an entity
  // reference.
  SCRIPT_FIELD(ScriptList<int32_t>, eLogicButtonList);
  SCRIPT_FIELD(int32_t, iEffectTextSlotIndex);
  SCRIPT_FIELD(int32_t, iFoundIn);
};
// The ragdoll set-up tool's tables: a bone's share of the body mass, and a
// joint's limits as (restitution, spring, damping, degrees) quadruples.
struct BoneInfo : ScriptStruct<BoneInfo> {
  static constexpr const char* kTypeName = "BoneInfo";
  // The bone is identified by its name, as text. RagdollBoneStruct carries the same field and adds
  // a type number.
  SCRIPT_FIELD(ScriptText, sBoneName);
  // A share rather than an absolute mass. The record holds no total, so whoever changes one bone's
  // share has to watch the sum over all bones.
  SCRIPT_FIELD(float, nBoneMass);
  SCRIPT_FIELD(bool, tMassAdded);
};
// Describes one joint, found by name like the bones in BoneInfo, with separate limits for two
// swings and for the low and high end of the twist.
struct JointInfo : ScriptStruct<JointInfo> {
  static constexpr const char* kTypeName = "JointInfo";
  SCRIPT_FIELD(ScriptText, sJointName);
  SCRIPT_FIELD(int32_t, iOptimalIntegrationRate);
  // Quat serves here and in the next three fields only as a holder for four floats. The values are
  // not a rotation, so normalising or interpolating them as one would spoil the limits.
  SCRIPT_FIELD(Quat, nSwing1Limits);
  SCRIPT_FIELD(Quat, nSwing2Limits);
  SCRIPT_FIELD(Quat, nLowTwistLimits);
  SCRIPT_FIELD(Quat, nHighTwistLimits);
  // Only the first swing has such a field; the second has no counterpart. Unlike the limits above
  // it is a single float.
  SCRIPT_FIELD(float, nSwing1Rotation);
};
// A highlighted model's private sheet copies: one record per render
// instance, and one record per highlighted model (the highlight controller).
struct OverrideSheetStruct : ScriptStruct<OverrideSheetStruct> {
  static constexpr const char* kTypeName = "OverrideSheetStruct";
  // Tells which render instance the two sheets below belong to. Where one number is not enough,
  // OverrideSheetStruct2 uses three.
  SCRIPT_FIELD(int32_t, iRenderInstance);
  // Kept next to the copy because the way back needs it: without this reference the record could
  // not tell which sheet was in use before the override.
  SCRIPT_FIELD(EntityRef, eOriginalSheet);
  SCRIPT_FIELD(EntityRef, eSheet);
};
// The level above OverrideSheetStruct: one model, the definition that overrides it and the list of
// its sheet records. That list is why the sheet record has to be declared first.
struct OverrideModelStruct : ScriptStruct<OverrideModelStruct> {
  static constexpr const char* kTypeName = "OverrideModelStruct";
  SCRIPT_FIELD(EntityRef, eBaseModel);
  SCRIPT_FIELD(float, nTime);
  // Only a mark. Setting it leaves the sheet list as it is, so the original sheets can still be
  // reached through the record.
  SCRIPT_FIELD(bool, tRemove);
  SCRIPT_FIELD(EntityRef, eOverrideDef);
  SCRIPT_FIELD(ScriptList<OverrideSheetStruct>, OverrideSheetStructList);
};
// The same per mesh, by (pivot, level of detail, mesh) (CloneSheet_Prototype).
struct OverrideSheetStruct2 : ScriptStruct<OverrideSheetStruct2> {
  static constexpr const char* kTypeName = "OverrideSheetStruct2";
  // Pivot, level of detail and mesh form one key and have to be compared together. The records (0,
  // 0, 1) and (0, 1, 1) share the mesh number 1 but stand for different meshes.
  SCRIPT_FIELD(int32_t, iPivot);
  SCRIPT_FIELD(int32_t, iLod);
  SCRIPT_FIELD(int32_t, iMesh);
  SCRIPT_FIELD(EntityRef, eOriginalSheet);
  SCRIPT_FIELD(EntityRef, eSheet);
};
// Matches OverrideModelStruct field for field except for the element type of the list. The
// compiler sees two unrelated types, so a field added to one does not appear in the other.
struct OverrideModelStruct2 : ScriptStruct<OverrideModelStruct2> {
  static constexpr const char* kTypeName = "OverrideModelStruct2";
  SCRIPT_FIELD(EntityRef, eBaseModel);
  SCRIPT_FIELD(float, nTime);
  SCRIPT_FIELD(bool, tRemove);
  SCRIPT_FIELD(EntityRef, eOverrideDef);
  // Has the same name as the list in OverrideModelStruct but holds OverrideSheetStruct2 records,
  // so code written for one list does not fit the other.
  SCRIPT_FIELD(ScriptList<OverrideSheetStruct2>, OverrideSheetStructList);
};
// The record every hit travels to its victim in (command_give_damage).
struct CharacterDamageStruct : ScriptStruct<CharacterDamageStruct> {
  static constexpr const char* kTypeName = "CharacterDamageStruct";
  // The dealer is one reference here, while TakeAHitStruct names an owner and a weapon. A
  // reference can be empty, so test it with Get() before use, as VibrationMotorCtrl does with its
  // character.
  SCRIPT_FIELD(EntityRef, eInflictor);
  SCRIPT_FIELD(int32_t, iDamagePos);
  SCRIPT_FIELD(float, nDamage);
  // Independent of nPushBackTime: a hit can stun for longer than it pushes, or do only one of the
  // two.
  SCRIPT_FIELD(float, nStunDuration);
  // A speed, so the distance depends on nPushBackTime as well. At a constant 4 units per second,
  // 0.5 seconds of push would move the victim 2 units.
  SCRIPT_FIELD(Vector, vPushBackSpeed);
  SCRIPT_FIELD(float, nPushBackTime);
  // Direction and position are both plain Vectors, so the compiler will not notice if they are
  // swapped.
  SCRIPT_FIELD(Vector, vImpactWorldDir);
  SCRIPT_FIELD(Vector, vImpactWorldPos);
  SCRIPT_FIELD(int32_t, iUniqueAttackId);
  SCRIPT_FIELD(bool, tRageDamage);
  SCRIPT_FIELD(bool, tIgnoreWeapon);
};

// The save-system test lobby's sample record (game/gameflow/simplelobby_qrx.cpp).
struct TestStruct : ScriptStruct<TestStruct> {
  // Brings together four field types, a vector, a quaternion, a float and a text, with one field
  // of each.
  static constexpr const char* kTypeName = "TestStruct";
  SCRIPT_FIELD(Vector, vPos);
  SCRIPT_FIELD(Quat, qOrient);
  SCRIPT_FIELD(float, nLife);
  SCRIPT_FIELD(ScriptText, sName);
};
// The test scene's record (game/devtools/testscenes_qrx.cpp).
struct estStruct : ScriptStruct<estStruct> {
  // One letter short of TestStruct in both the C++ name and the type name. The two are separate
  // types and neither can stand in for the other.
  static constexpr const char* kTypeName = "estStruct";
  SCRIPT_FIELD(Vector, vPos);
  SCRIPT_FIELD(Quat, qOrient);
  SCRIPT_FIELD(float, nLife);
  // The one field that TestStruct lacks. It stands before sName, so the name is the fifth field
  // here and the fourth there; code that goes by position cannot treat the records alike.
  SCRIPT_FIELD(ScriptList<float>, lList);
  SCRIPT_FIELD(ScriptText, sName);
};
// A body a CharacterSpawner keeps: the character it replaced and whether it
// has been deactivated since.
struct DeadEnemiesStruct : ScriptStruct<DeadEnemiesStruct> {
  static constexpr const char* kTypeName = "DeadEnemiesStruct";
  SCRIPT_FIELD(EntityRef, eCharacterRoot);
  // Setting the flag does not empty the reference above it, so the record still leads to the
  // character after deactivation.
  SCRIPT_FIELD(bool, tHasBeenDeactivated);
};

// The animation control's records. A bank is a stack of pages (the last the
// top page, the state the bank is in); a page plays one animation state
// through one layer slot per animation layer index.
struct AnimLayerStruct : ScriptStruct<AnimLayerStruct> {
  static constexpr const char* kTypeName = "AnimLayerStruct";
  // A slot has one layer and one layer blend, but its blend sources and animation slots are lists
  // and may hold several entities or none.
  SCRIPT_FIELD(EntityRef, eAnimLayer);
  SCRIPT_FIELD(ScriptList<EntityRef>, eBlendSourceList);
  SCRIPT_FIELD(EntityRef, eLayerBlend);
  SCRIPT_FIELD(ScriptList<EntityRef>, eAnimSlotList);
};
// Gathers what one page needs in order to play: its layer slots, its weight and position in time,
// the motion it yields and the behaviours that run with it.
struct PageStruct : ScriptStruct<PageStruct> {
  static constexpr const char* kTypeName = "PageStruct";
  SCRIPT_FIELD(ScriptList<AnimLayerStruct>, AnimLayerStructList);
  // A separate list beside AnimLayerStructList. Nothing in the record ties the two lengths
  // together, so code that adds or removes a slot has to look after both.
  SCRIPT_FIELD(ScriptList<int32_t>, AnimLayerStructIndexList);
  SCRIPT_FIELD(float, nWeight);
  SCRIPT_FIELD(float, nEaseInDuration);
  SCRIPT_FIELD(float, nPlayPos);
  // Holds the inverse of the duration, as the name says. A 4-second animation would have 0.25, and
  // 1 second of play multiplied by it gives a quarter of the way. A duration of 0 has no inverse.
  SCRIPT_FIELD(float, nInvDuration);
  SCRIPT_FIELD(bool, tSynchronized);
  // On the last page of a bank this is also the state of the whole bank.
  SCRIPT_FIELD(EntityRef, eState);
  // Velocity and angular velocity exist per page here and once more per bank in BankStruct. Make
  // sure which of the two a piece of code means.
  SCRIPT_FIELD(Vector, vVelocity);
  SCRIPT_FIELD(float, nAngularVelocity);
  SCRIPT_FIELD(bool, tIsLooping);
  SCRIPT_FIELD(float, nPlayedTime);
  // Kept beside nPlayPos so that the stretch covered since the last position can be worked out. In
  // a looping animation the new position can be the smaller one: from 0.9 to 0.1 is then a wrap,
  // not a step back.
  SCRIPT_FIELD(float, nLastPlayPos);
  // This list and the three Behavior lists after it are separate, and the record does not enforce
  // equal lengths. Code that uses one index for several of them has to insert and remove in all of
  // them alike.
  SCRIPT_FIELD(ScriptList<EntityRef>, eBehaviorList);
  SCRIPT_FIELD(ScriptList<float>, nBehaviorMuscleBlendInTimerList);
  SCRIPT_FIELD(ScriptList<float>, nBehaviorDelayTimerList);
  SCRIPT_FIELD(ScriptList<bool>, tBehaviorRagdollTypeList);
  SCRIPT_FIELD(ScriptList<float>, nHeldBlendValueList);
};
// The pages grow towards the end of the list: with three pages, index 2 is the top and index 0 the
// bottom. An empty list has no top page, so check the length before reading the last element.
struct BankStruct : ScriptStruct<BankStruct> {
  static constexpr const char* kTypeName = "BankStruct";
  SCRIPT_FIELD(ScriptList<PageStruct>, PageStructList);
  SCRIPT_FIELD(Vector, vVelocity);
  SCRIPT_FIELD(float, nAngularVelocity);
  SCRIPT_FIELD(float, nLeaveTime);
  SCRIPT_FIELD(bool, tAnimationDone);
};
// Keeps the firing marks outside the event entity, so two records can refer to the same event and
// each track its own firing.
struct AnimationEventStruct : ScriptStruct<AnimationEventStruct> {
  static constexpr const char* kTypeName = "AnimationEventStruct";
  SCRIPT_FIELD(EntityRef, eEvent);
  // A truth value, not a counter: it tells that the event has fired but not how often.
  SCRIPT_FIELD(bool, tAlreadyFired);
  SCRIPT_FIELD(bool, tDoExtraFire);
};
// Describes the motor of one muscle. The default and the extra power are stored apart, so the
// extra can change or drop to 0 without losing the default.
struct RagdollMuscleStruct : ScriptStruct<RagdollMuscleStruct> {
  static constexpr const char* kTypeName = "RagdollMuscleStruct";
  SCRIPT_FIELD(Quat, qMuscleMotorOrientation);
  SCRIPT_FIELD(float, nDefaultMuscleMotorPower);
  SCRIPT_FIELD(float, nExtraMuscleMotorPower);
  SCRIPT_FIELD(float, nMuscleBlendInTime);
};
// Gives a bone both a type number and a text name, so code can go by the kind of bone or look for
// a particular one.
struct RagdollBoneStruct : ScriptStruct<RagdollBoneStruct> {
  static constexpr const char* kTypeName = "RagdollBoneStruct";
  SCRIPT_FIELD(int32_t, iBoneType);
  SCRIPT_FIELD(bool, tKinematicBone);
  SCRIPT_FIELD(ScriptText, sBoneName);
};
// A behaviour's forced state: the state requested (0 none), the game time it
// stops at and the STOP_CRITERIA bits that end it (AILib.CheckForcedState).
struct ForcedStateData : ScriptStruct<ForcedStateData> {
  static constexpr const char* kTypeName = "ForcedStateData";
  // Since 0 stands for no request, no real state may use that number.
  SCRIPT_FIELD(int32_t, iForcedState);
  // A point in time, not a length: to force a state for 3 seconds at game time 100, store 103.
  // PendingActionStruct works the other way and stores the seconds still to go.
  SCRIPT_FIELD(float, nForcedStateStopTime);
  // Each bit is a reason of its own to stop, and several can be set together: 5 sets bits 0 and 2.
  // With 0 no criterion is set and only the stop time remains.
  SCRIPT_FIELD(int32_t, iForcedStateStopCriteriaBitMask);
};
// One step of a combo: the combo item and the enemy status bits it needs.
struct ComboItemStruct : ScriptStruct<ComboItemStruct> {
  static constexpr const char* kTypeName = "ComboItemStruct";
  SCRIPT_FIELD(int32_t, iComboItem);
  // A set of bits rather than one status: 6 names bits 1 and 2, and 0 names none. Comparing it for
  // equality with a single status would miss such combinations.
  SCRIPT_FIELD(int32_t, iEnemyStatusFlags);
};
// A sprite bar's colour, and its chunk records: the sprite of a broken-off
// or growing stretch of the bar and how it moves and blends.
struct SpriteColorStruct : ScriptStruct<SpriteColorStruct> {
  static constexpr const char* kTypeName = "SpriteColorStruct";
  // Carries the colour alone. Opacity has its own field, so fading a sprite leaves the colour
  // untouched.
  SCRIPT_FIELD(Vector, vColor);
  SCRIPT_FIELD(float, nAlpha);
};
// Uses SpriteColorStruct as a field type twice, which is why that record has to come first.
struct ChunkStruct : ScriptStruct<ChunkStruct> {
  static constexpr const char* kTypeName = "ChunkStruct";
  SCRIPT_FIELD(EntityRef, eSprite);
  SCRIPT_FIELD(float, nTime);
  // The colours here and the sizes at the end come in pairs, 0 and 1, which give a blend its two
  // ends. Halfway through a linear blend between the sizes 10 and 4 the chunk would measure 7.
  SCRIPT_FIELD(SpriteColorStruct, Color0);
  SCRIPT_FIELD(SpriteColorStruct, Color1);
  // Needed along with nTime: only the two together give a share, as nTime / nTotalTime. A total of
  // 0 must not be divided by.
  SCRIPT_FIELD(float, nTotalTime);
  SCRIPT_FIELD(float, nValue);
  SCRIPT_FIELD(bool, tCleared);
  SCRIPT_FIELD(Vector, vPos);
  // A rate for vPos, as nAngularSpeed is for nAngle. The step for a frame is the rate times the
  // frame's seconds: 90 per second over 0.5 seconds adds 45.
  SCRIPT_FIELD(Vector, vSpeed);
  SCRIPT_FIELD(float, nAngle);
  SCRIPT_FIELD(float, nAngularSpeed);
  SCRIPT_FIELD(Vector, vSize0);
  SCRIPT_FIELD(Vector, vSize1);
};

// A hit as an effect plays it: the damage, the dealer and the physics of the touch.
struct TakeAHitStruct : ScriptStruct<TakeAHitStruct> {
  static constexpr const char* kTypeName = "TakeAHitStruct";
  // Overlaps with CharacterDamageStruct in the amount of damage, but is a separate type without
  // stun or push-back times; a hit passed from one to the other has to be copied field by field.
  SCRIPT_FIELD(float, nDamage);
  SCRIPT_FIELD(Vector, vHitImpulse);
  SCRIPT_FIELD(EntityRef, eOwner);
  SCRIPT_FIELD(EntityRef, eWeapon);
  SCRIPT_FIELD(int32_t, iDamageType);
  SCRIPT_FIELD(int32_t, iEffectDealerTypeID);
  // The PhysInfo fields from here on belong to one contact. The node, the two actors and the
  // texture are references, and each of them may be empty and needs its own test.
  SCRIPT_FIELD(float, nPhysInfoT);
  SCRIPT_FIELD(Vector, vPhysInfoNormal);
  SCRIPT_FIELD(EntityRef, ePhysInfoNode);
  SCRIPT_FIELD(EntityRef, ePhysInfoActor);
  SCRIPT_FIELD(Vector, vPhysInfoPoint);
  SCRIPT_FIELD(EntityRef, ePhysInfoTexture);
  // The other side of the contact from ePhysInfoActor. Both have the same type, so swapping them
  // compiles but turns the roles round.
  SCRIPT_FIELD(EntityRef, ePhysInfoActorB);
  SCRIPT_FIELD(Vector, vPhysInfoContactForce);
};
// A delay action's pending firing: the child action, its activator and the
// seconds it still waits.
struct PendingActionStruct : ScriptStruct<PendingActionStruct> {
  static constexpr const char* kTypeName = "PendingActionStruct";
  // One record stands for one firing, so the same action can be pending several times, each with
  // its own activator and wait.
  SCRIPT_FIELD(EntityRef, eAction);
  // Has to be stored because the action fires later, when the call that started the delay is long
  // over.
  SCRIPT_FIELD(EntityRef, eActivator);
  // Counts down rather than naming a time to fire at: a wait of 2 seconds stands at 1.5 once half
  // a second has been taken off.
  SCRIPT_FIELD(float, nDurationLeft);
};

// The camera records: a camera's output pose (nFov the vertical field of
// view in degrees), a pending recoil and a pending sinus shake.
struct CameraData : ScriptStruct<CameraData> {
  static constexpr const char* kTypeName = "CameraData";
  SCRIPT_FIELD(Vector, vWorldPos);
  SCRIPT_FIELD(Quat, qWorldOrient);
  // The horizontal angle is not stored, as it follows from the picture's shape: 60 degrees
  // vertical on a 16:9 picture is about 91.5 degrees across. Storing a horizontal angle here would
  // make the view too wide.
  SCRIPT_FIELD(float, nFov);
};
// A combat camera cut, as an animation event describes it; the combat cuts
// camera fills in where it stands, how it is turned and whom it looks at.
struct CombatCutData : ScriptStruct<CombatCutData> {
  static constexpr const char* kTypeName = "CombatCutData";
  SCRIPT_FIELD(float, nTransitionTime);
  SCRIPT_FIELD(bool, tLookAtAttackTarget);
  SCRIPT_FIELD(int32_t, iLookAtBoneID);
  SCRIPT_FIELD(float, nLookAtHeightAboveGround);
  SCRIPT_FIELD(float, nDistanceToLookAt);
  SCRIPT_FIELD(float, nHeightAboveGround);
  SCRIPT_FIELD(float, nFov);
  SCRIPT_FIELD(float, nTimeMultiplier);
  SCRIPT_FIELD(bool, tKeepPreviousPosition);
  SCRIPT_FIELD(float, nShakeModifierTime);
  SCRIPT_FIELD(float, nShakeTimeFactor);
  SCRIPT_FIELD(float, nShakeSize);
  // This field and the two below are the ones the combat cuts camera fills in; the event describes
  // the fields above. Until the camera has done its part, do not rely on these three.
  SCRIPT_FIELD(Quat, qWorldOrient);
  SCRIPT_FIELD(Vector, vWorldPos);
  SCRIPT_FIELD(EntityRef, eLookAtTarget);
};
// Tilt and field of view each have a time of their own but share one nCurrentTime, so the two
// parts of a recoil can peak at different moments.
struct CameraRecoilStruct : ScriptStruct<CameraRecoilStruct> {
  static constexpr const char* kTypeName = "CameraRecoilStruct";
  SCRIPT_FIELD(float, nMaxTiltTime);
  SCRIPT_FIELD(float, nMaxTiltAngle);
  SCRIPT_FIELD(float, nMaxFovTime);
  SCRIPT_FIELD(float, nFovFactor);
  SCRIPT_FIELD(float, nCurrentTime);
};
// CombatCutData has similar values in nShakeModifierTime and nShakeTimeFactor, but a plain float
// nShakeSize where this record has a vector with a direction.
struct SinusShakeStruct : ScriptStruct<SinusShakeStruct> {
  static constexpr const char* kTypeName = "SinusShakeStruct";
  SCRIPT_FIELD(float, nTime);
  SCRIPT_FIELD(float, nModifierTime);
  SCRIPT_FIELD(Vector, vDirection);
  SCRIPT_FIELD(float, nTimeFactor);
};
// The character camera's records: the state manager's camera values, one
// mode entry of the camera's tuning, the distance catch-up after a
// collision and the two speed ramps (a negative nTimeLeft: idle).
struct CameraCharacterState : ScriptStruct<CameraCharacterState> {
  static constexpr const char* kTypeName = "CameraCharacterState";
  // The only integer in the record: a rank to compare, not a value to blend between two states
  // like the floats below.
  SCRIPT_FIELD(int32_t, iPriority);
  SCRIPT_FIELD(float, nLookAtOffsetY);
  SCRIPT_FIELD(float, nLookAtOffsetX);
  SCRIPT_FIELD(float, nVerticalFOV);
  SCRIPT_FIELD(float, nDistance);
  SCRIPT_FIELD(float, nPitch);
  SCRIPT_FIELD(float, nYaw);
  // The maximum comes before the minimum, here as with nMaxDist and nMinDist in
  // CameraModeProperties. Mind the order when the fields are filled one after the other.
  SCRIPT_FIELD(float, nPitchMax);
  SCRIPT_FIELD(float, nPitchMin);
};
// All 27 fields are floats, so the compiler cannot tell a height from a time or a factor. A value
// that lands in the wrong field shows up only in how the camera behaves.
struct CameraModeProperties : ScriptStruct<CameraModeProperties> {
  static constexpr const char* kTypeName = "CameraModeProperties";
  SCRIPT_FIELD(float, nWantedHeight);
  SCRIPT_FIELD(float, nWantedLookatHeight);
  SCRIPT_FIELD(float, nMinimumFloorLift);
  SCRIPT_FIELD(float, nDefaultFov);
  SCRIPT_FIELD(float, nMaxDist);
  SCRIPT_FIELD(float, nMinDist);
  // A minimum distance of its own for collisions, so tuning nMinDist does not change how close the
  // camera may come when something is in the way.
  SCRIPT_FIELD(float, nCollisionMinDist);
  SCRIPT_FIELD(float, nLookatSluggishFactor);
  SCRIPT_FIELD(float, nCatchUpSluggishFactor);
  SCRIPT_FIELD(float, nGetAwaySluggishFactor);
  SCRIPT_FIELD(float, nCollisionClipInFactor);
  SCRIPT_FIELD(float, nBlendToMinDistFactor);
  SCRIPT_FIELD(float, nBlendFromMinDistFactor);
  // Blending in and blending out are tuned apart, as with the two MinDist factors above. Only
  // equal values make the change look the same in both directions.
  SCRIPT_FIELD(float, nFovBlendInTime);
  SCRIPT_FIELD(float, nFovBlendOutTime);
  SCRIPT_FIELD(float, nPredictingTurnMaxRate);
  SCRIPT_FIELD(float, nPredictingTurnModification);
  SCRIPT_FIELD(float, nRotateSpeed);
  SCRIPT_FIELD(float, nTiltSpeed);
  // Rotation and tilt each have one factor for speeding up and one for slowing down, in line with
  // the separate acceleration and deceleration records below.
  SCRIPT_FIELD(float, nRotateAccelSluggishFactor);
  SCRIPT_FIELD(float, nRotateDecelSluggishFactor);
  SCRIPT_FIELD(float, nTiltAccelSluggishFactor);
  SCRIPT_FIELD(float, nTiltDecelSluggishFactor);
  SCRIPT_FIELD(float, nInitialBlendInTime);
  SCRIPT_FIELD(float, nAvoidCharacterScanLength);
  SCRIPT_FIELD(float, nAvoidCharacterScanWidth);
  SCRIPT_FIELD(float, nAvoidCharacterFloorLiftScale);
};
// The permission is separate from the time and the factor, so catching up can be blocked without
// losing either value.
struct CatchUpData : ScriptStruct<CatchUpData> {
  static constexpr const char* kTypeName = "CatchUpData";
  SCRIPT_FIELD(float, nAccTime);
  SCRIPT_FIELD(float, nFactor);
  SCRIPT_FIELD(bool, tAllowed);
};
// Only a negative nTimeLeft means idle, so the test has to be for less than 0. The vibration
// control differs: there a time left of 0 also means that nothing runs.
struct AccelerationData : ScriptStruct<AccelerationData> {
  static constexpr const char* kTypeName = "AccelerationData";
  // Needed beside nTimeLeft to tell how far the ramp has come: with a duration of 2 and 0.5 left,
  // 1 - 0.5 / 2 = 0.75 of it is done. A duration of 0 cannot be used as the divisor.
  SCRIPT_FIELD(float, nDuration);
  SCRIPT_FIELD(float, nTimeLeft);
  SCRIPT_FIELD(float, nTargetSpeed);
};
// The counterpart of AccelerationData: it keeps the speed the ramp starts from, where the other
// keeps the speed it leads to. The two cannot be exchanged, though their first two fields are
// alike.
struct DecelerationData : ScriptStruct<DecelerationData> {
  static constexpr const char* kTypeName = "DecelerationData";
  SCRIPT_FIELD(float, nDuration);
  SCRIPT_FIELD(float, nTimeLeft);
  SCRIPT_FIELD(float, nStartSpeed);
};

// game/libraries
Script* RegisterPublicLibScript(int moduleIndex);
// The functions from here to the end differ in name only, not in signature. The compiler therefore
// cannot notice when the registration table pairs a function with another module's index.
Script* RegisterDatabaseLibScript(int moduleIndex);
Script* RegisterProjectLibScript(int moduleIndex);
Script* RegisterMathLibScript(int moduleIndex);
Script* RegisterListLibScript(int moduleIndex);
Script* RegisterStringLibScript(int moduleIndex);
Script* RegisterEntityRefPropertyScript(int moduleIndex);
// The indices of the modules written in this tree, in the order of their
// registration table.
std::vector<int> WrittenModuleIndices();

// game/gameflow
Script* RegisterScriptUpdateLibScript(int moduleIndex);
Script* RegisterScriptUpdateCtrlScript(int moduleIndex);
Script* RegisterGameModeSelectorScript(int moduleIndex);
Script* RegisterOverrideGameModeScript(int moduleIndex);
// VibrationMotorCtrl asks for this library's entity and reads the input control from its
// kInputCtrl property.
Script* RegisterInputLibScript(int moduleIndex);
// The module that VibrationMotorCtrl sends its motor messages to, one for the left and one for the
// right motor at each change of power.
Script* RegisterInputCtrlScript(int moduleIndex);
Script* RegisterSimpleLobbyScript(int moduleIndex);
Script* RegisterInputGamepadMapScript(int moduleIndex);
Script* RegisterInputKeyboardMapScript(int moduleIndex);
Script* RegisterInputMouseMapScript(int moduleIndex);
Script* RegisterInputButtonMapScript(int moduleIndex);
Script* RegisterInputStickMapScript(int moduleIndex);
Script* RegisterInputSetModeScript(int moduleIndex);
Script* RegisterPlatformSpecificScript(int moduleIndex);
Script* RegisterAchievementCtrlScript(int moduleIndex);
Script* RegisterSaveDeviceX360CtrlScript(int moduleIndex);
Script* RegisterSignedInUserChangeX360CtrlScript(int moduleIndex);
Script* RegisterPlatformCtrlScript(int moduleIndex);
Script* RegisterPlatformStartupCtrlScript(int moduleIndex);
Script* RegisterSaveFragmentScript(int moduleIndex);
// Declared at global scope, so the definition has to stand there too: it follows the closing brace
// of namespace vibrationmotorctrl and reaches the names inside through a using directive. The
// index goes into the module header together with the module's name.
Script* RegisterVibrationMotorCtrlScript(int moduleIndex);
Script* RegisterGamePadScript(int moduleIndex);
Script* RegisterGameStateLibScript(int moduleIndex);
Script* RegisterSettingsStateScript(int moduleIndex);
Script* RegisterGameStateCtrlScript(int moduleIndex);
Script* RegisterPlayerLibScript(int moduleIndex);
Script* RegisterSceneCtrlLibScript(int moduleIndex);
Script* RegisterMenuLibScript(int moduleIndex);
Script* RegisterScreenFadeCtrlScript(int moduleIndex);
Script* RegisterMenuWidgetBaseScript(int moduleIndex);
Script* RegisterMenuWidgetButtonScript(int moduleIndex);
Script* RegisterMenuWidgetSelectorScript(int moduleIndex);
Script* RegisterMenuWidgetButtonMapScript(int moduleIndex);
Script* RegisterWarningWindowCtrlScript(int moduleIndex);
Script* RegisterMenuWindowScript(int moduleIndex);
Script* RegisterMenuCtrlScript(int moduleIndex);
Script* RegisterMenuMouseInputScript(int moduleIndex);
Script* RegisterMenuNavigationToolBarCtrlScript(int moduleIndex);
Script* RegisterMenuSoundInitScript(int moduleIndex);
Script* RegisterMenuButtonPulsateScript(int moduleIndex);
Script* RegisterMenuBackgroundScript(int moduleIndex);
Script* RegisterMenu3DSpriteScript(int moduleIndex);
// The HUD and its effects.
Script* RegisterSpriteBarScript(int moduleIndex);
Script* RegisterHudBarScript(int moduleIndex);
// The spelling Tutotial is part of the linked symbol, so declaration, definition and callers have
// to change together. The tutorial functions further down are spelled differently, and one search
// does not find them all.
Script* RegisterPlayerTutotialHUDScript(int moduleIndex);
Script* RegisterSaveHUDScript(int moduleIndex);
Script* RegisterPlayerHUDScript(int moduleIndex);
Script* RegisterComboBuildupHudScript(int moduleIndex);
Script* RegisterComboButtonHudScript(int moduleIndex);
Script* RegisterComboTextShakerScript(int moduleIndex);
Script* RegisterSpriteWobblerScript(int moduleIndex);
Script* RegisterTextBoxContentSizerScript(int moduleIndex);
Script* RegisterTextBoxTextShrinkerScript(int moduleIndex);
Script* RegisterSpriteStrecherScript(int moduleIndex);
Script* RegisterTestActualBoxSizeScript(int moduleIndex);
Script* RegisterSpriteUVRotateScript(int moduleIndex);
Script* RegisterSubtitleHUDScript(int moduleIndex);
Script* RegisterSubtitleSlotRegisterScript(int moduleIndex);
Script* RegisterMoviePlayerCtrlScript(int moduleIndex);
Script* RegisterMenuIngameCtrlScript(int moduleIndex);
Script* RegisterMainMenuSceneCtrlScript(int moduleIndex);
Script* RegisterMenuAbilityCtrlScript(int moduleIndex);
Script* RegisterMenuSettingsCtrlScript(int moduleIndex);
Script* RegisterSceneSettingsScript(int moduleIndex);
Script* RegisterSceneScopeScript(int moduleIndex);
Script* RegisterStreamBlockScript(int moduleIndex);
Script* RegisterStreamBlockManagerScript(int moduleIndex);
Script* RegisterStreamBlockTriggerScript(int moduleIndex);
// A module of its own with its own index, not a setting of the stream block trigger above.
Script* RegisterStreamBlockTriggerOneShotScript(int moduleIndex);
Script* RegisterPlayerManagerScript(int moduleIndex);
Script* RegisterPlayerTutorialFragmentScript(int moduleIndex);
Script* RegisterPlayerTutorialTriggerScript(int moduleIndex);
Script* RegisterPlayerCtrlScript(int moduleIndex);
Script* RegisterPlayerCtrlBehaviorScript(int moduleIndex);

// game/characters
Script* RegisterCharacterLibScript(int moduleIndex);
Script* RegisterCharacterDefScript(int moduleIndex);
Script* RegisterCharacterEffectDefScript(int moduleIndex);
Script* RegisterCharacterSoundDefScript(int moduleIndex);
Script* RegisterCharacterSpecialDefScript(int moduleIndex);
Script* RegisterCharacterRootFragmentScript(int moduleIndex);
// The character root is where VibrationMotorCtrl gets the health fraction for its damage rumble.
// The root fragment and the root logic next to it are registered as modules of their own.
Script* RegisterCharacterRootScript(int moduleIndex);
Script* RegisterCharacterRootLogicScript(int moduleIndex);
Script* RegisterCharacterSweepAttackScript(int moduleIndex);
Script* RegisterCharacterGroupScript(int moduleIndex);
// The spawner is the user of DeadEnemiesStruct above, so a change to that record concerns this
// module.
Script* RegisterCharacterSpawnerScript(int moduleIndex);
Script* RegisterCharacterComboItemScript(int moduleIndex);
Script* RegisterCharacterComboDefScript(int moduleIndex);
Script* RegisterCharacterComboAttackScript(int moduleIndex);
Script* RegisterCharacterComboDatabaseScript(int moduleIndex);
Script* RegisterCharacterComboStringScript(int moduleIndex);
Script* RegisterChainHookupScript(int moduleIndex);
Script* RegisterCharacterControlScript(int moduleIndex);
Script* RegisterCharacterExpandVolumeScript(int moduleIndex);
Script* RegisterCharacterSimpleScript(int moduleIndex);

// game/animationcontrol
Script* RegisterAnimationLibScript(int moduleIndex);
Script* RegisterAnimationDataScript(int moduleIndex);
// Many modules in this group come as a pair, with and without VG in the name. Each of the two has
// its own function and index, so registering one does not register the other.
Script* RegisterAnimationDataVGScript(int moduleIndex);
// BankStruct, PageStruct and AnimLayerStruct above are the animation control's records; their
// layout cannot change without regard to the code that plays the pages.
Script* RegisterAnimationCtrlScript(int moduleIndex);
Script* RegisterAnimationCtrlVGScript(int moduleIndex);
Script* RegisterAnimationPlayPosSequencerScript(int moduleIndex);
Script* RegisterAnimationPlayPosReverseScript(int moduleIndex);
Script* RegisterAnimationBlendScript(int moduleIndex);
Script* RegisterAnimationBlendVGScript(int moduleIndex);
Script* RegisterAnimationSlotScript(int moduleIndex);
Script* RegisterAnimationSlotVGScript(int moduleIndex);
Script* RegisterAnimationEventScript(int moduleIndex);
Script* RegisterAnimationEventVGScript(int moduleIndex);
Script* RegisterAnimationCriteriaScript(int moduleIndex);
Script* RegisterAnimationCriteriaVGScript(int moduleIndex);
Script* RegisterAnimationClassScript(int moduleIndex);
Script* RegisterAnimationClassVGScript(int moduleIndex);
// Appears only with VG in its name, whereas the two play position modules above appear only
// without it. Do not expect a partner for every function in this group.
Script* RegisterAnimationBranchTransitionVGScript(int moduleIndex);
Script* RegisterProjectAnimationLibScript(int moduleIndex);
Script* RegisterAnimationStateGroupScript(int moduleIndex);
Script* RegisterAnimationStateGroupVGScript(int moduleIndex);
Script* RegisterAnimationStateScript(int moduleIndex);
Script* RegisterAnimationTransitionScript(int moduleIndex);
Script* RegisterAnimationTransitionVGScript(int moduleIndex);
Script* RegisterAnimationStateVGScript(int moduleIndex);
Script* RegisterBehaviorAnimationScript(int moduleIndex);
Script* RegisterBehaviorAnimationVGScript(int moduleIndex);

// game/characterbody
Script* RegisterPhysicsSimulationScript(int moduleIndex);
Script* RegisterCharacterLodCtrlScript(int moduleIndex);
Script* RegisterCharacterVisualScript(int moduleIndex);
Script* RegisterCharacterPhysicsScript(int moduleIndex);
Script* RegisterMultiskinCharacterScript(int moduleIndex);
Script* RegisterCharacterVisualFragmentScript(int moduleIndex);
Script* RegisterCharacterVisualDefScript(int moduleIndex);
Script* RegisterCharacterModelCollectionScript(int moduleIndex);
Script* RegisterCharacterHeadModelScript(int moduleIndex);
Script* RegisterCharacterHeadCtrlScript(int moduleIndex);
Script* RegisterDynamicGetupLogicScript(int moduleIndex);
Script* RegisterRagdollBlendBugScript(int moduleIndex);
Script* RegisterRagdollTestScript(int moduleIndex);
Script* RegisterPhysicsTimepassedScript(int moduleIndex);
// Not a short form of RegisterCharacterPhysicsScript above: the two are separate functions for
// separate modules.
Script* RegisterCharPhysicsScript(int moduleIndex);
Script* RegisterCollisionBaseScript(int moduleIndex);
Script* RegisterClothPrototypeScript(int moduleIndex);
Script* RegisterClothWindPrototypeScript(int moduleIndex);
// OverrideSheetStruct2 and OverrideModelStruct2 were written for this module's sheets per mesh.
Script* RegisterCloneSheetPrototypeScript(int moduleIndex);
// BoneInfo and JointInfo above are the tables of the ragdoll set-up tool.
Script* RegisterCharacterRagdollSetupScript(int moduleIndex);
Script* RegisterCharacterRagdollPerformanceScript(int moduleIndex);
Script* RegisterDualAnimationPhysicsScript(int moduleIndex);

// game/levels
Script* RegisterWorldLibScript(int moduleIndex);
Script* RegisterMasterSceneCtrlScript(int moduleIndex);
Script* RegisterCheckpointStateScript(int moduleIndex);
Script* RegisterLevelProgressStateScript(int moduleIndex);
Script* RegisterLevelSceneCtrlScript(int moduleIndex);
Script* RegisterViewportRenderHandlerScript(int moduleIndex);
Script* RegisterViewportNodeManagerScript(int moduleIndex);
Script* RegisterLightViewportSelectorScript(int moduleIndex);
Script* RegisterCullingBoxScript(int moduleIndex);
Script* RegisterCullingGroupScript(int moduleIndex);
Script* RegisterCullingLibScript(int moduleIndex);
Script* RegisterCullingCtrlScript(int moduleIndex);
Script* RegisterCullingVisibilityGroupScript(int moduleIndex);
Script* RegisterCullingTesterScript(int moduleIndex);

// game/combat
Script* RegisterCombatOrchestratorParametersScript(int moduleIndex);
Script* RegisterCombatOrchestratorScript(int moduleIndex);
Script* RegisterCharacterAIComboManagerScript(int moduleIndex);
Script* RegisterPartnerDefScript(int moduleIndex);
Script* RegisterPartnerScript(int moduleIndex);
Script* RegisterBehaviorFollowPartnerScript(int moduleIndex);
Script* RegisterFollowPartnerScript(int moduleIndex);
// The combat analyser and its fighting children.
Script* RegisterCombatPartnerScript(int moduleIndex);
Script* RegisterCombatHelpPartnerScript(int moduleIndex);
Script* RegisterAttackKillTargetPartnerScript(int moduleIndex);
Script* RegisterCrowdControlPartnerScript(int moduleIndex);

// game/enemyai
Script* RegisterAiDefScript(int moduleIndex);
Script* RegisterGlobalAiParametersScript(int moduleIndex);
// ForcedStateData above is checked in this library, by CheckForcedState.
Script* RegisterAILibScript(int moduleIndex);
Script* RegisterBehaviorHandlerScript(int moduleIndex);
Script* RegisterBehaviorScript(int moduleIndex);
Script* RegisterWayfindCharacterScript(int moduleIndex);
Script* RegisterEnemyDefScript(int moduleIndex);
Script* RegisterAIWorldScript(int moduleIndex);
Script* RegisterGroupManagerScript(int moduleIndex);
Script* RegisterOnOffEnemiesScript(int moduleIndex);
Script* RegisterPerceptionScript(int moduleIndex);
Script* RegisterCharacterAIBrainScript(int moduleIndex);
Script* RegisterBehaviorAttackScript(int moduleIndex);
Script* RegisterHangBackScript(int moduleIndex);
Script* RegisterBehaviorIdleScript(int moduleIndex);
Script* RegisterChaseEnemyScript(int moduleIndex);
Script* RegisterBehaviorChaseScript(int moduleIndex);
Script* RegisterBehaviorBrainlessAutotargetScript(int moduleIndex);
Script* RegisterEnemyScript(int moduleIndex);
Script* RegisterLeaderEnemyScript(int moduleIndex);
Script* RegisterReturnToCombatZoneScript(int moduleIndex);
Script* RegisterWaypointControllerScript(int moduleIndex);
Script* RegisterWaypointScript(int moduleIndex);
Script* RegisterDoorPathObjectScript(int moduleIndex);
Script* RegisterTriggerStaticPathObjScript(int moduleIndex);
Script* RegisterStaticPathObjScript(int moduleIndex);
Script* RegisterVisionBlockerScript(int moduleIndex);
Script* RegisterSecondaryAttackerEnemyScript(int moduleIndex);
Script* RegisterBehaviorStepAsideScript(int moduleIndex);
Script* RegisterBehaviorMovementTestScript(int moduleIndex);
Script* RegisterAttackEnemyScript(int moduleIndex);
Script* RegisterCircleTargetEnemy02Script(int moduleIndex);
Script* RegisterUseBehaviorScript(int moduleIndex);
Script* RegisterFollowPivotBehaviorScript(int moduleIndex);
// Uses the same words as RegisterFollowPivotBehaviorScript in another order. They are two modules,
// and since the signatures match, calling the wrong one still compiles.
Script* RegisterBehaviorFollowPivotScript(int moduleIndex);

// game/devtools
Script* RegisterAnimationLogLibScript(int moduleIndex);
Script* RegisterSessionLogLibScript(int moduleIndex);
Script* RegisterAnimationLogScript(int moduleIndex);
Script* RegisterSessionLogCtrlScript(int moduleIndex);
Script* RegisterLocalizationToolScript(int moduleIndex);
Script* RegisterAnimationVisualisationMouseInputScript(int moduleIndex);
// Written with a z, while the modules before and after it have an s. C++ needs the exact spelling,
// and a search for one form misses the other.
Script* RegisterAnimationVisualizationItemScript(int moduleIndex);
Script* RegisterAnimationVisualisationCtrlScript(int moduleIndex);
Script* RegisterAnimationVisualisationCtrlVGScript(int moduleIndex);
Script* RegisterAnimationPanelScript(int moduleIndex);
Script* RegisterAnimationPanelVGScript(int moduleIndex);
Script* RegisterAnimationStopmodeVGScript(int moduleIndex);
Script* RegisterTriggerStopmodeVGScript(int moduleIndex);
Script* RegisterDebugScriptShortcutsScript(int moduleIndex);
Script* RegisterBuildSelectorScript(int moduleIndex);
Script* RegisterTempFolderScript(int moduleIndex);
Script* RegisterTempRedirectScript(int moduleIndex);
Script* RegisterDebugLibScript(int moduleIndex);
Script* RegisterDebugScreenSpaceScript(int moduleIndex);
Script* RegisterDebugScrollGraphScript(int moduleIndex);
Script* RegisterAIDebugScript(int moduleIndex);
Script* RegisterAIDebugOrchestratorScript(int moduleIndex);
Script* RegisterAIDebugOrchestratorInstanceScript(int moduleIndex);
Script* RegisterAIDebugMarkerScript(int moduleIndex);
Script* RegisterCharacterDebugScript(int moduleIndex);
Script* RegisterDebugCameraToolScript(int moduleIndex);
Script* RegisterLocalCastrayCamgunScript(int moduleIndex);
Script* RegisterInputMapperDebugScript(int moduleIndex);
Script* RegisterAnimationTestbedSpeederFollowerScript(int moduleIndex);
Script* RegisterWayfindtest01Script(int moduleIndex);
Script* RegisterSimpleWorldScript(int moduleIndex);
Script* RegisterState1Script(int moduleIndex);
// This name and State1 are very general for the global namespace. A second function with the same
// name and signature elsewhere in the program would clash when linking.
Script* RegisterState2Script(int moduleIndex);

// game/triggers
Script* RegisterGameEventLibScript(int moduleIndex);
Script* RegisterGameEventCtrlScript(int moduleIndex);
Script* RegisterTriggerSendEnableDisableScript(int moduleIndex);
Script* RegisterTriggerThresholdScript(int moduleIndex);
Script* RegisterTriggerConditionBaseScript(int moduleIndex);
Script* RegisterTriggerConditionTrueScript(int moduleIndex);
Script* RegisterTriggerCounterScriptScript(int moduleIndex);
Script* RegisterTriggerActionBaseScript(int moduleIndex);
Script* RegisterTriggerConditionGameEventScript(int moduleIndex);
// PendingActionStruct above holds the firings that a delay action still has to carry out.
Script* RegisterTriggerActionDelayScript(int moduleIndex);
Script* RegisterTriggerConditionLogicalScript(int moduleIndex);
Script* RegisterTriggerConditionGameModeScript(int moduleIndex);
Script* RegisterTriggerConditionToggleScript(int moduleIndex);
Script* RegisterTriggerActionGameEventScript(int moduleIndex);
Script* RegisterTriggerActionGameModeScript(int moduleIndex);
Script* RegisterTriggerActionCheckpointScript(int moduleIndex);
Script* RegisterTriggerActionGeneralScript(int moduleIndex);
Script* RegisterTriggerActionParticleScript(int moduleIndex);
Script* RegisterTriggerActionSoundScript(int moduleIndex);
Script* RegisterTriggerActionCharacterScript(int moduleIndex);
Script* RegisterTriggerActionCameraScript(int moduleIndex);
// Audio.
Script* RegisterSoundDefScript(int moduleIndex);
Script* RegisterSequenceTrigScript(int moduleIndex);
Script* RegisterStartSequencerScript(int moduleIndex);
Script* RegisterPlaySequenceScript(int moduleIndex);
Script* RegisterGameAreaScript(int moduleIndex);
Script* RegisterPlayerLookatTriggerScript(int moduleIndex);
Script* RegisterSubscribetocollisionScript(int moduleIndex);
Script* RegisterTriggerKillScript(int moduleIndex);
Script* RegisterDamageBoxScript(int moduleIndex);
Script* RegisterTriggerOscillateBoxScript(int moduleIndex);
Script* RegisterTriggerCharacterScript(int moduleIndex);
Script* RegisterTriggerConditionCollisionScript(int moduleIndex);
Script* RegisterTriggerUseFragmentScript(int moduleIndex);
Script* RegisterTriggerConditionVisibilityScript(int moduleIndex);
Script* RegisterTriggerUseScript(int moduleIndex);

// game/cameras
Script* RegisterCameraLibScript(int moduleIndex);
Script* RegisterCameraBaseScript(int moduleIndex);
Script* RegisterCameraAttachPointScript(int moduleIndex);
Script* RegisterCameraCtrlScript(int moduleIndex);
Script* RegisterCameraModifierBaseScript(int moduleIndex);
Script* RegisterCameraModifierHealthEffectScript(int moduleIndex);
// The recoil and the sinus shake each have a record above, CameraRecoilStruct and
// SinusShakeStruct, which describe one pending effect each.
Script* RegisterCameraModifierRecoilScript(int moduleIndex);
Script* RegisterCameraModifierSinusShakeScript(int moduleIndex);
Script* RegisterCharacterCameraScript(int moduleIndex);
Script* RegisterCharacterCameraAIScript(int moduleIndex);
// CameraCharacterState above holds the camera values of the state manager.
Script* RegisterCharacterCameraStateManagerScript(int moduleIndex);
Script* RegisterCharacterCameraDefScript(int moduleIndex);
Script* RegisterCharacterCameraDBItemScript(int moduleIndex);
Script* RegisterCameraCharacterTransitionScript(int moduleIndex);
Script* RegisterCameraDataCollectorScript(int moduleIndex);
Script* RegisterCameraCharacterCombatManipulatorScript(int moduleIndex);
Script* RegisterCameraCombatSpecialCutsScript(int moduleIndex);
Script* RegisterCameraCharacterSetPosScript(int moduleIndex);
Script* RegisterCameraCinematicScript(int moduleIndex);
Script* RegisterCameraCinematicToCharacterScript(int moduleIndex);
Script* RegisterMasterCameraCtrlScript(int moduleIndex);
Script* RegisterCutsceneCameraCtrlScript(int moduleIndex);
Script* RegisterPlayerCameraCtrlDefScript(int moduleIndex);
Script* RegisterSimpleCameraScript(int moduleIndex);
Script* RegisterCameraToolScript(int moduleIndex);
Script* RegisterAutocamScript(int moduleIndex);
Script* RegisterAutocam2Script(int moduleIndex);
// Autocam, Autocam2 and Autocam3 are three modules side by side, each with its own function and
// index; the number does not select a variant at run time.
Script* RegisterAutocam3Script(int moduleIndex);

// game/audio
Script* RegisterSoundLibScript(int moduleIndex);
Script* RegisterSoundAudioSettingsRefScript(int moduleIndex);
Script* RegisterSoundCtrlScript(int moduleIndex);
Script* RegisterSoundGrpScript(int moduleIndex);
Script* RegisterSoundEnvironmentScript(int moduleIndex);
Script* RegisterSoundTestPlayScript(int moduleIndex);
Script* RegisterLoudSpeakerScript(int moduleIndex);
Script* RegisterAmbienceGroupScript(int moduleIndex);
Script* RegisterSpeakLibScript(int moduleIndex);
Script* RegisterSpeakDefinitionScript(int moduleIndex);
Script* RegisterSpeakVoiceDefinitionScript(int moduleIndex);
Script* RegisterSpeakBuilderScript(int moduleIndex);
Script* RegisterSpeakCtrlScript(int moduleIndex);
Script* RegisterSpeakDefinitionUpdateScript(int moduleIndex);
Script* RegisterCharacterSpeakDefinitionUpdateScript(int moduleIndex);
Script* RegisterSoundPackageCtrlScript(int moduleIndex);
Script* RegisterSoundEffectTypeScript(int moduleIndex);
Script* RegisterEffectSoundScript(int moduleIndex);
Script* RegisterEffectSpeakScript(int moduleIndex);
Script* RegisterMusicIntensityDefinitionScript(int moduleIndex);
Script* RegisterMusicIntensityCtrlScript(int moduleIndex);
Script* RegisterMusicIntensityContainerScript(int moduleIndex);
Script* RegisterMusicPlayerScript(int moduleIndex);
Script* RegisterMusicSetupScript(int moduleIndex);
Script* RegisterMasterMusicCtrlScript(int moduleIndex);
Script* RegisterMusicTriggerScript(int moduleIndex);
Script* RegisterMusicOneOffSlotScript(int moduleIndex);
Script* RegisterMusicTrackCtrlScript(int moduleIndex);
Script* RegisterMusicStreamSlotScript(int moduleIndex);
Script* RegisterMusicStaticSlotScript(int moduleIndex);
Script* RegisterMusicGroupCtrlScript(int moduleIndex);
Script* RegisterMusicTestTriggerBoxScript(int moduleIndex);
Script* RegisterMusicIndicatatorScript(int moduleIndex);

// game/effects
Script* RegisterEffectsLibScript(int moduleIndex);
Script* RegisterTextureEffectsScript(int moduleIndex);
Script* RegisterModelEffectsScript(int moduleIndex);
Script* RegisterMaterialSheetScript(int moduleIndex);
Script* RegisterEffectBaseScript(int moduleIndex);
Script* RegisterEffectCtrlScript(int moduleIndex);
Script* RegisterEffectParticleScript(int moduleIndex);
Script* RegisterGFXPackageCtrlScript(int moduleIndex);
Script* RegisterGFXEffectTypeScript(int moduleIndex);
Script* RegisterGFXParticleEffectTypeScript(int moduleIndex);
Script* RegisterGFXDecalEffectTypeScript(int moduleIndex);
Script* RegisterLightFlickerScript(int moduleIndex);
Script* RegisterLightFlashScript(int moduleIndex);
Script* RegisterDelayedEmitterActivatorScript(int moduleIndex);
Script* RegisterFireResidualEffectScript(int moduleIndex);
Script* RegisterDynamicObjectsEffectCtrlScript(int moduleIndex);
Script* RegisterDynamicObjectCollectionScript(int moduleIndex);
Script* RegisterDynamicObjectsCtrlScript(int moduleIndex);
Script* RegisterTriggerFireBarrelEffectScript(int moduleIndex);
Script* RegisterTriggerUniqueEffectScript(int moduleIndex);
Script* RegisterCollisionEffectCtrlScript(int moduleIndex);
Script* RegisterFXGfxEffectCtrlScript(int moduleIndex);
Script* RegisterGfxBlenderScript(int moduleIndex);
Script* RegisterFXParticleSysRainScript(int moduleIndex);
Script* RegisterNightVisionScript(int moduleIndex);
Script* RegisterFxRotateBaseScript(int moduleIndex);
Script* RegisterFxRotateSpriteScript(int moduleIndex);
Script* RegisterFxRotateModelScript(int moduleIndex);
Script* RegisterFxRotateMockupboxScript(int moduleIndex);
Script* RegisterRotatePivotNodeScript(int moduleIndex);
Script* RegisterSearchLightScript(int moduleIndex);
Script* RegisterFXLightningEffectsLibScript(int moduleIndex);
Script* RegisterFXLightningEffectsInterfaceScript(int moduleIndex);
// Has Lighting in its name where the functions around it have Lightning. The two spellings are
// different symbols, so a search has to cover both.
Script* RegisterFXLightingScript(int moduleIndex);
Script* RegisterFXLightningEffectsBaseScript(int moduleIndex);
Script* RegisterFXLightningShowMockupBoxScript(int moduleIndex);
Script* RegisterFXLightningBlendToGFXScript(int moduleIndex);
Script* RegisterFXLightningShowSpriteScript(int moduleIndex);
Script* RegisterFXLightningShowLightScript(int moduleIndex);
Script* RegisterFXLightningPlaySoundScript(int moduleIndex);
Script* RegisterFXLightningLightUpSkyScript(int moduleIndex);
Script* RegisterFxHighlightDefScript(int moduleIndex);
// The highlight controller keeps its records in OverrideModelStruct, with one OverrideSheetStruct
// per render instance inside.
Script* RegisterFxHighlightCtrlScript(int moduleIndex);

// game/weapons
Script* RegisterWeaponLibScript(int moduleIndex);
Script* RegisterWeaponBaseScript(int moduleIndex);
Script* RegisterInflatorScript(int moduleIndex);
Script* RegisterFireVolumeScript(int moduleIndex);
Script* RegisterFireVolumeBoxScript(int moduleIndex);
Script* RegisterFireVolumeFlamethrowerScript(int moduleIndex);
Script* RegisterFireVolumeGeneralScript(int moduleIndex);
Script* RegisterLockpickCtrlScript(int moduleIndex);
Script* RegisterLockPickShakerScript(int moduleIndex);
Script* RegisterGrapplingGunScript(int moduleIndex);
Script* RegisterFlameThrowerScript(int moduleIndex);
Script* RegisterElectricArmorScript(int moduleIndex);

// game/boss
Script* RegisterUnderbossLibScript(int moduleIndex);
Script* RegisterUnderbossDefScript(int moduleIndex);
Script* RegisterUnderbossScript(int moduleIndex);
Script* RegisterUnderbossMovementScript(int moduleIndex);
Script* RegisterUnderbossMinionsRagdollAdminScript(int moduleIndex);
Script* RegisterUnderbossCombatScript(int moduleIndex);
Script* RegisterUnderbossFleeScript(int moduleIndex);
Script* RegisterUnderbossPhase1Script(int moduleIndex);
Script* RegisterUnderbossPlatformMotionScript(int moduleIndex);
// Spelled UnderBoss with a capital B, unlike its neighbours. C++ names are case-sensitive, so a
// call written like the others would not compile.
Script* RegisterUnderBossPlatformCarrierScript(int moduleIndex);
Script* RegisterUnderbossPlatformScript(int moduleIndex);

// game/sample
Script* RegisterSampleMovieScript(int moduleIndex);
Script* RegisterSampleCourseScript(int moduleIndex);
Script* RegisterSampleTextScript(int moduleIndex);
Script* RegisterSampleModelScript(int moduleIndex);
Script* RegisterSampleDoorScript(int moduleIndex);
Script* RegisterSampleInputRigScript(int moduleIndex);
Script* RegisterSampleAIWorldScript(int moduleIndex);
// A declaration alone registers nothing. One without a definition goes unnoticed as long as
// nothing uses it; the linker complains only once the function is called or its address is taken.
Script* RegisterSampleCharactersScript(int moduleIndex);
