/*
 * Gives C++ code typed handles on AnimationCtrl: one constant for each script property, message
 * and overridable function, and the struct whose methods are the function bodies. The structs
 * declared here have no data members, so what an entity remembers between frames sits in the
 * properties. Messages and function references pair a C++ signature with the same signature
 * written as script text, so a changed parameter has to be changed in both. A frame's work is
 * split by argument: functions taking a bank, then those taking one page of it, then private
 * helpers for the steps within a page. Event times go through a clock that can be exchanged, which
 * lets a test control them.
 */
#pragma once
// AnimationCtrl: animates one character. It keeps two banks of pages (the
// main bank and the override bank), lets the states' transitions choose new
// states each frame, advances and blends the pages, and answers the
// character's queries for the animation's state and movement. Its child
// "AnimationData" (animationdata_qrx.h) holds the animation values.
//
// animationctrl_qrx.cpp holds the queries, the start-up, the frame cycle,
// the events, actions and listeners, the pages' play positions, root
// motion, blends, speeds and removal, new pages, transitions, forced states
// and slave mode; animationctrlragdoll.cpp the ragdoll tables, muscles,
// hand-over, debug skeletons and editor members.
#include "game/gamemodules.h"

// Empty because everything comes from the base: the type passes itself to ScriptModule and gets
// back the Property and Functions templates used below. Each handle is thereby tied to this
// module, and AnimationCtrl::Property<float> is a different C++ type from
// AnimationCtrl::Property<bool>, so mixing up value types is caught when compiling.
struct AnimationCtrl : ScriptModule<AnimationCtrl> {};

namespace animationctrl {

// The 59 properties in declaration order (bank list #3 and data entity #4
// are read by number by the animation library).
extern const AnimationCtrl::Property<EntityRef> kAnimationClass;  // 0 m_eanimationclass
// These constants are extern: they are defined once elsewhere and shared by all files that include
// this header. The value type in the angle brackets must be the same here and in the definition.
// Reading one from another file's static initialiser is unwise, because C++ sets no order between
// files for objects that need code to run at start-up.
extern const AnimationCtrl::Property<EntityRef> kAnimationPartner;  // 1 m_eanimationpartner
extern const AnimationCtrl::Property<float> kSpeedFactor;  // 2 m_nspeedfactor
// Position 3 is part of the contract with the animation library, as is position 4 below. A
// property inserted or removed above them would shift both, and the library would then read a
// different property under the same number.
extern const AnimationCtrl::Property<ScriptList<BankStruct>> kBankStructList;  // 3 m_bankstructlist
extern const AnimationCtrl::Property<EntityRef> kAnimationData;  // 4 m_eanimationdata
extern const AnimationCtrl::Property<bool> kUseRealTime;  // 5 m_tuserealtime
// Four lists share the RagdollMuscleStruct element type, numbers 6 to 9, so the compiler cannot
// tell when one is passed for another. The bone list after them has its own struct.
extern const AnimationCtrl::Property<ScriptList<RagdollMuscleStruct>> kAnimMuscleList;  // 6 m_animmusclelist
extern const AnimationCtrl::Property<ScriptList<RagdollMuscleStruct>> kBehaviorMuscleList;  // 7 m_behaviormusclelist
extern const AnimationCtrl::Property<ScriptList<RagdollMuscleStruct>> kBlendedMuscleList;  // 8 m_blendedmusclelist
extern const AnimationCtrl::Property<ScriptList<RagdollMuscleStruct>> kRagdollMuscleList;  // 9 m_ragdollmusclelist
extern const AnimationCtrl::Property<ScriptList<RagdollBoneStruct>> kRagdollBoneList;  // 10 m_ragdollbonelist
extern const AnimationCtrl::Property<bool> kForceUpdate;  // 11 m_tforceupdate
extern const AnimationCtrl::Property<bool> kUpdated;  // 12 m_tupdated
// From here on the script names begin with an underscore instead of m_. The letter that follows
// usually tells the value type: n number, t truth, e entity, i integer, v vector, q quaternion, s
// string. The three timers 13 to 15 are floats, the type CountDownCallback takes by reference.
extern const AnimationCtrl::Property<float> kTimeToRagdollControlCallback;  // 13 _ntimetocharactertransfertoragdollcontrolcallback
extern const AnimationCtrl::Property<float> kTimeToAnimationControlCallback;  // 14 _ntimetocharactertransfertoanimationcontrolcallback
extern const AnimationCtrl::Property<float> kTimeToBehaviorDelayCallback;  // 15 _ntimetobehaviordelaycallback
extern const AnimationCtrl::Property<bool> kRagdollBonesPlaced;  // 16 _tragdollbonesplaced
extern const AnimationCtrl::Property<EntityRef> kCharacter;  // 17 _eCharacter
extern const AnimationCtrl::Property<EntityRef> kRagdoll;  // 18 _eragdoll
// Numbers 19 to 22 are four integer lists of the same C++ type. Swapping two of them compiles
// without complaint, so check the constant's name when editing ragdoll code.
extern const AnimationCtrl::Property<ScriptList<int32_t>> kRagdollBoneIndexList;  // 19 _iragdollboneindexlist
extern const AnimationCtrl::Property<ScriptList<int32_t>> kRagdollActorIndexList;  // 20 _iragdollactorindexlist
extern const AnimationCtrl::Property<ScriptList<int32_t>> kRagdollBoneTypeList;  // 21 _iragdollbonetypelist
extern const AnimationCtrl::Property<ScriptList<int32_t>> kRagdollReservedList;  // 22 _iragdollreservedlist
extern const AnimationCtrl::Property<int32_t> kGamePivotBone;  // 23 _igamepivotbone
extern const AnimationCtrl::Property<EntityRef> kSlaveBlendSource;  // 24 _eslaveblendsource
extern const AnimationCtrl::Property<EntityRef> kFirstOverrideLayer;  // 25 _efirstoverridelayer
// Holds a place in the numbering. Deleting it would move every later property down by one:
// _playposevents would go from 27 to 26, and so on to the last, from 58 to 57.
extern const AnimationCtrl::Property<int32_t> kReserved26;  // 26 _reserved26
// A list of lists, so reaching one event takes two indexes. The inner element is the
// AnimationEventStruct that CheckPlayPosEvents receives one at a time, together with the page it
// is checked against.
extern const AnimationCtrl::Property<ScriptList<ScriptList<AnimationEventStruct>>> kPlayPosEvents;  // 27 _playposevents
// Distinct from kSpeedFactor, number 2, although the script names differ in nothing but the
// prefix: _nspeedfactor here, m_nspeedfactor there. Use the C++ constants to keep the two apart.
extern const AnimationCtrl::Property<float> kFrameSpeedFactor;  // 28 _nspeedfactor
extern const AnimationCtrl::Property<float> kTimeStep;  // 29 _ntimestep
extern const AnimationCtrl::Property<bool> kInUpdate;  // 30 _tinupdate
// Integer lists, like the action numbers that kFireAction and kUnfireAction carry.
// CopyTmpListToControlActionList takes no arguments, so what it copies has to be in the entity's
// state before it is called.
extern const AnimationCtrl::Property<ScriptList<int32_t>> kTmpControlActionList;  // 31 _itmpcontrolactionlist
extern const AnimationCtrl::Property<ScriptList<int32_t>> kTmpEventList;  // 32 _itmpeventlist
extern const AnimationCtrl::Property<float> kPlayPosLastFrame;  // 33 _nplayposlastframe
extern const AnimationCtrl::Property<float> kPlayedTimeLastFrame;  // 34 _nplayedtimelastframe
extern const AnimationCtrl::Property<bool> kFreezeLastFrame;  // 35 _tfreezelastframe
extern const AnimationCtrl::Property<bool> kRegisterForVisualization;  // 36 _tregisterforvisualization
extern const AnimationCtrl::Property<ScriptList<EntityRef>> kEventListenerList;  // 37 _eeventlistenerlist
extern const AnimationCtrl::Property<bool> kMainPageSetup;  // 38 _tmainpagesetup
// Numbers 39 to 42 are a flag, a state entity and two floats. The last three match the arguments
// of ForceToState and TransitToState in type and order: state, blend time, start position. The
// separate flag means that an empty state need not double as the sign for "no request".
extern const AnimationCtrl::Property<bool> kToStatePending;  // 39 _ttostatepending
extern const AnimationCtrl::Property<EntityRef> kToState;  // 40 _etostate
extern const AnimationCtrl::Property<float> kOverrideBlendIn;  // 41 _noverrideblendin
extern const AnimationCtrl::Property<float> kOverridePlayPos;  // 42 _noverrideplaypos
extern const AnimationCtrl::Property<bool> kForceUpdateBlends;  // 43 _tforceupdateblends
// Numbers 44 to 46 describe one skeleton as positions, orientations and parent indexes, and 47 to
// 49 do the same for the ragdoll. Each triple has the types and order of the three list parameters
// of AnnotateSkeleton, so one drawing function fits both. The lists of a triple describe the same
// bones and have to be kept in step.
extern const AnimationCtrl::Property<ScriptList<Vector>> kDebugAnimBonePosList;  // 44 _vdebuganimboneposlist
extern const AnimationCtrl::Property<ScriptList<Quat>> kDebugAnimBoneOrientList;  // 45 _qdebuganimboneorientlist
extern const AnimationCtrl::Property<ScriptList<int32_t>> kDebugAnimBoneParentList;  // 46 _idebuganimboneparentlist
extern const AnimationCtrl::Property<ScriptList<Vector>> kDebugRagdollBonePosList;  // 47 _vdebugragdollboneposlist
extern const AnimationCtrl::Property<ScriptList<Quat>> kDebugRagdollBoneOrientList;  // 48 _qdebugragdollboneorientlist
extern const AnimationCtrl::Property<ScriptList<int32_t>> kDebugRagdollBoneParentList;  // 49 _idebugragdollboneparentlist
// A quaternion list followed by two float lists, 50 to 52. Target and powers are separate lists
// rather than one struct per joint, so an entry added to one needs its counterpart in the others.
extern const AnimationCtrl::Property<ScriptList<Quat>> kJointOrientTargetList;  // 50 _qjointorienttargetlist
extern const AnimationCtrl::Property<ScriptList<float>> kJointOrientPowerList;  // 51 _njointorientpowerlist
extern const AnimationCtrl::Property<ScriptList<float>> kJointTwistPowerList;  // 52 _njointtwistpowerlist
// With number 54 it holds two places, so that the list properties 55 to 57 and the button at 58
// keep their numbers.
extern const AnimationCtrl::Property<int32_t> kReserved53;  // 53 _reserved53
extern const AnimationCtrl::Property<int32_t> kReserved54;  // 54 _reserved54
extern const AnimationCtrl::Property<ScriptList<EntityRef>> kEmptyList;  // 55 _elist
extern const AnimationCtrl::Property<ScriptList<ScriptText>> kBoneTypeNameList;  // 56 _sbonetypenamelist
extern const AnimationCtrl::Property<ScriptList<EntityRef>> kReturnList;  // 57 _eretvallist
extern const AnimationCtrl::Property<bool> kSetAsVisualizationButton;  // 58 _buttonsetasvisualization

// The messages the type answers (members 6-32, 34, 49-55, 72, 75, 76, 79-82).
constexpr ScriptMessage<void(EntityRef)> kAddAnimationMessageListener{"command_add_animation_message_listener(eListener:entity)"};
// In each message the template argument gives the C++ signature and the text gives the script one.
// The types correspond as follows: bool is truth, int32_t integer, float number, Quat quaternion,
// EntityRef entity, and a list is list(...). A void message has nothing after the closing bracket.
// Being constexpr at namespace scope, each constant exists separately in every including file, so
// its address is no good as an identity.
constexpr ScriptMessage<void(EntityRef)> kRemoveAnimationMessageListener{"command_remove_animation_message_listener(eListener:entity)"};
constexpr ScriptMessage<void(int32_t)> kFireAction{"command_fire_action(iAction:integer)"};
constexpr ScriptMessage<void(int32_t)> kUnfireAction{"command_unfire_action(iAction:integer)"};
constexpr ScriptMessage<bool()> kIsAbsolute{"command_is_absolute:truth"};
constexpr ScriptMessage<bool()> kIsVelocityDefined{"command_is_velocity_defined:truth"};
constexpr ScriptMessage<bool()> kIsAngularVelocityDefined{"command_is_angular_velocity_defined:truth"};
// State queries come in two forms, by integer id and by entity, for the main state and for the
// override state. Choose by what the caller holds; the compiler rejects an id where an entity is
// expected.
constexpr ScriptMessage<int32_t()> kGetAnimationStateId{"command_get_animation_state_id:integer"};
constexpr ScriptMessage<EntityRef()> kGetAnimationStateEntity{"command_get_animation_state_entity:entity"};
constexpr ScriptMessage<EntityRef()> kGetOverrideAnimationStateEntity{"command_get_override_animation_state_entity:entity"};
constexpr ScriptMessage<int32_t()> kGetOverrideStateId{"command_get_override_state_id:integer"};
constexpr ScriptMessage<Quat()> kGetAbsoluteOrient{"command_get_absolute_orient:quaternion"};
constexpr ScriptMessage<Vector()> kGetVelocity{"command_get_velocity:vector"};
constexpr ScriptMessage<float()> kGetAngularVelocity{"command_get_angular_velocity:number"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetRagdollBone{"command_get_ragdoll_bone(iBoneFlagID:integer):entity"};
constexpr ScriptMessage<void(int32_t)> kForceOverlayAnimIfNonePlaying{"command_force_overlay_anim_if_none_playing(iAnimState:integer)"};
// Takes the state by its integer id, whereas kForceAnimstateAlways below takes the state entity.
// The two floats after it are the same in both: blending first, start position second. As both are
// plain floats, a swapped pair compiles.
constexpr ScriptMessage<void(int32_t, float, float)> kForceAnimAlways{"command_force_anim_always(iAnimState:integer,nOverrideBlending:number,nOverrideStartPlayPos:number)"};
constexpr ScriptMessage<void(EntityRef, float, float)> kForceAnimstateAlways{"command_force_animstate_always(eAnimState:entity,nOverrideBlending:number,nOverrideStartPlayPos:number)"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kGotoSlaveMode{"command_goto_slave_mode(iAnimState:integer,eTempBlendSrc:entity)"};
// The signature includes an entity argument, so a sender has to supply one even though the
// parameter is called eDummy.
constexpr ScriptMessage<void(EntityRef)> kLeaveSlaveMode{"command_leave_slave_mode(eDummy:entity)"};
constexpr ScriptMessage<void(EntityRef)> kGotoState{"command_goto_state(eState:entity)"};
constexpr ScriptMessage<void()> kModelChanged{"command_model_changed"};
constexpr ScriptMessage<float()> kGetMainStateWeight{"command_get_main_state_weight:number"};
// From here to kGotoPhysNormalMode there are six messages, numbers 49 to 54, each with a Send
// function of the same parameters seven numbers higher. For example, 49 (EntityRef, float) goes
// with SendAnimationEvent, 56, and 54 (no arguments) with SendGotoPhysNormalMode, 61. When the
// parameters of one change, change its partner as well.
constexpr ScriptMessage<void(EntityRef, float)> kAnimationEventReceived{"command_animation_event_received(eAnimationEvent:entity,nBlendedIn:number)"};
constexpr ScriptMessage<void(EntityRef)> kAbsoluteAnimationLooped{"command_absolute_animation_looped(eState:entity)"};
constexpr ScriptMessage<void(EntityRef)> kEndAnimationState{"command_end_animation_state(eState:entity)"};
constexpr ScriptMessage<void(EntityRef)> kStartAnimationState{"command_start_animation_state(eState:entity)"};
constexpr ScriptMessage<void(EntityRef, float)> kGotoPhysAbsoluteMode{"command_goto_phys_absolute_mode(eAnimBlendSrc:entity,nBlendInTime:number)"};
constexpr ScriptMessage<void()> kGotoPhysNormalMode{"command_goto_phys_normal_mode"};
constexpr ScriptMessage<void(EntityRef)> kRequestMeAsDualAnimationPartner{"command_request_me_as_dual_animation_partner(eAnimCtrl:entity)"};
// This message and the next two carry no arguments, which is the message type CountDownCallback
// accepts. Their names pair with the timers 13, 14 and 15 in the same order.
constexpr ScriptMessage<void()> kTransferToRagdollControlCallback{"command_character_transfer_to_ragdoll_control_callback"};
constexpr ScriptMessage<void()> kTransferToAnimationControlCallback{"command_character_transfer_to_animation_control_callback"};
constexpr ScriptMessage<void()> kBehaviorDelayTimeCallback{"command_behavior_delay_time_callback"};
// This text and fill_in_animation_lists below lack the command_ prefix that the other messages
// have. Do not add it for uniformity: the text is the name the message is known by.
constexpr ScriptMessage<void()> kButtonSetAsVisualization{"button_set_as_visualization"};
constexpr ScriptMessage<ScriptList<EntityRef>(int32_t)> kFillInAnimationLists{"fill_in_animation_lists(iLayerID:integer):list(entity)"};
constexpr ScriptMessage<ScriptList<EntityRef>(int32_t)> kFillInOverrideAnimationList{"command_fill_in_override_animation_list(iLayerID:integer):list(entity)"};

// The plain functions, by member number. A derived type overrides them with
// functions of the same signatures; every call of the type's own code goes
// through the receiving entity's member table.
struct CtrlFunctions : AnimationCtrl::Functions<CtrlFunctions> {
  // Every public function returns void in C++. One that has a result sends it through the
  // ScriptReply in first place, and the script text leaves that parameter out and names the result
  // type after the colon. So TransitionPlayPos(out, eTransition, nLocalPlayPos) becomes
  // "TransitionPlayPos(eTransition:entity,nLocalPlayPos:number):number".
  void IsImportantActionPending(ScriptReply<bool> out);                                        // 0
  void IsShownOrClose(ScriptReply<bool> out);                                                  // 1
  void AllowOverlayTransitions(ScriptReply<bool> out);                                         // 2
  void GetGameSpecificSpeedFactor(ScriptReply<float> out);                                     // 3
  void GetNameFromCharacter(ScriptReply<ScriptText> out, EntityRef eCharacter);                // 4
  void TimeStamp(ScriptReply<ScriptText> out);                                                 // 8
  void DebugAnimTrans(EntityRef eToState);                                                     // 9
  // The same query also exists as the message kGetAnimationStateEntity. An override of this
  // function concerns callers that go through the member table for the function.
  void GetAnimationStateEntity(ScriptReply<EntityRef> out);                                    // 19
  // Bank number and bank struct travel together here and in several functions below. They must
  // denote the same bank, since nothing in the types ties the number to the struct.
  void Update(int32_t iBank, BankStruct sBank);                                                // 35
  void PostUpdate();                                                                           // 36
  void ForceToState(EntityRef eAnimState, float nOverrideBlending, float nOverrideStartPlayPos);  // 37
  void CopyTmpListToControlActionList();                                                       // 38
  void ClearOneFrameEvents();                                                                  // 39
  void ClearAnimationPosEvents(int32_t iBank, bool tAllowBank1);                               // 40
  void CalculateVelocity(BankStruct sBank);                                                    // 41
  // Maps a play position for one transition and replies with a number. The transition comes in as
  // an entity, so the mapping can differ from one transition to the next.
  void TransitionPlayPos(ScriptReply<float> out, EntityRef eTransition, float nLocalPlayPos);  // 42
  // The truth reply lets the caller know the outcome without comparing states before and after.
  void EvaluateTransitions(ScriptReply<bool> out, int32_t iBank, BankStruct sBank);            // 43
  void TransitToState(EntityRef eToState, float nOverrideEaseIn, float nOverrideStartPlayPos);  // 44
  void UpdatePageBlendsFaster(PageStruct sPage, bool tLastPage);                               // 45
  // Works on one layer of one page for the slots under eBlend. Two truths stand next to each
  // other, tDurationDefined and then tLastPage; tLastPage has the same name as the flag of
  // UpdatePageBlendsFaster, so keep the order in mind when passing it on.
  void SetAllSlotBlends(AnimLayerStruct sLayer, PageStruct sPage, bool tDurationDefined, bool tLastPage,
                        EntityRef eBlend);                                                     // 46
  void SynchronizePages(BankStruct sBank);                                                     // 47
  void CheckPlayPosEvents(AnimationEventStruct sEventStruct, PageStruct sPage);                // 48
  void SendAnimationEvent(EntityRef eEvent, float nBlendedIn);                                 // 56
  void SendAbsoluteAnimationLooped(EntityRef eState);                                          // 57
  void SendEndAnimationState(EntityRef eState);                                                // 58
  void SendStartAnimationState(EntityRef eState);                                              // 59
  void SendGotoPhysAbsoluteMode(EntityRef eAnimBlendSrc, float nBlendInTime);                  // 60
  void SendGotoPhysNormalMode();                                                               // 61
  // Needs the page twice, as index and as struct, and the bank likewise. After a page has been
  // removed, the indexes behind it may no longer fit the structs a caller still holds, so fetch
  // both afresh.
  void UpdatePagePlayPos(int32_t iBank, int32_t iPage, PageStruct sPage, BankStruct sBank);    // 62
  // Gets the bank as a struct without its number, while the helpers FireSlotEvents and
  // CreatePageNodes ask for iBank. The number therefore has to be worked out inside before those
  // steps can run.
  void SetupNewPage(EntityRef eState, float nStartPos, bool tSynchronized, float nMyOverrideEaseIn,
                    BankStruct sBank);                                                         // 63
  void CharacterRagdollAnimTransferControl();                                                  // 64
  void DeleteOldPages(int32_t iBank, BankStruct sBank);                                        // 65
  // The argument order is the reverse of DeleteOldPages: here the bank struct comes first and the
  // integer is a page index, there the integer comes first and is a bank number.
  void DeleteOneOldPage(BankStruct sBank, int32_t iPage);                                      // 66
  void FindAnimSlots(ScriptReply<ScriptList<EntityRef>> out, EntityRef eBlend);                // 67
  void MuscleOrientationAnim(ScriptReply<Quat> out, EntityRef eJoint);                         // 68
  void MuscleOrientationRagdoll(ScriptReply<Quat> out, EntityRef eJoint);                      // 69
  // Number 72, missing between the functions 71 and 73, belongs to a message, as do 75 and 76
  // after the hand-over back to animation. Keep these gaps when adding functions.
  void PreCharacterTransferToRagdollControl();                                                 // 70
  void CharacterTransferToRagdollControl();                                                    // 71
  void PreCharacterTransferToAnimationControl();                                               // 73
  void CharacterTransferToAnimationControl();                                                  // 74
  void InitLocal();                                                                            // 77
  void InitExternal();                                                                         // 78
  void DebugSkeletonsInit();                                                                   // 83
  void DebugSkeletonAnim();                                                                    // 84
  void DebugSkeletonRagdoll();                                                                 // 85
  // The parent list gives each bone's parent as an index, so the three lists must be in the same
  // bone order. World position and orientation are passed separately, which allows the same bone
  // lists to be drawn at another place.
  void AnnotateSkeleton(Vector vWorldPos, Quat qWorldOrient, ScriptList<Vector> vBonePosList,
                        ScriptList<Quat> qBoneOrientList, ScriptList<int32_t> iBoneParentList, float nTime,
                        int32_t iColor);                                                       // 86

private:
  // The steps of SetupNewPage and its page's nodes.
  void FireSlotEvents(EntityRef eState, PageStruct sPage, int32_t iTrigger, float nBlendedIn, int32_t iBank);
  // Hands back two values, a weight and a position, through the pointers, because both are needed
  // by the caller after the call. Give it valid addresses and set the variables beforehand, so
  // that they hold something sensible if there is no earlier page.
  void TakeOverEarlierPage(EntityRef eState, float nStartPos, BankStruct sBank, float* nStoredWeight, float* nStorePos);
  void CreatePageNodes(int32_t iBank, EntityRef eState, float nStartPos, PageStruct sPage);
  void CloneBehaviors(EntityRef eState, PageStruct sPage);
  void StartBehaviorDelay();
  EntityRef FirstBlendSource(PageStruct sPage);
  EntityRef PageTopLayer(PageStruct sPage);
  // Ragdoll muscles and hand-over (animationctrlragdoll.cpp).
  void TickBehaviors(float dt, bool tBlended);
  void DriveJoints();
  void PlaceKinematicBones();
  // Takes the timer as a property and the message as an argument, so one body can serve several
  // countdowns. Both are references to the constants above, not to an entity's value; the value is
  // looked up on the entity this function runs for.
  void CountDownCallback(const AnimationCtrl::Property<float>& timer, const ScriptMessage<void()>& message, float dt);
  // "Now" of the event times: the engine's millisecond clock in seconds.
  float Now() const;
  // Seconds as a float, from a clock that counts whole milliseconds: 2500 on the clock gives 2.5.
  void FireEvent(EntityRef eEvent, float nBlendedIn);
  void FireLeaveEvents(EntityRef eState, PageStruct sPage);
  // The helpers that follow form a chain through tFreeze: AdvancePlayPos writes it through a
  // pointer, while SetSourcePositions and RootMotion take it by value. The position must therefore
  // be advanced before the sources are placed, or they would work with an unset flag.
  void AdvancePlayPos(int32_t iBank, bool tTop, PageStruct sPage, bool* tFreeze);
  void EndOfCycle(int32_t iBank, bool tTop, PageStruct sPage, BankStruct sBank);
  // Passes the movement and rotation sums on to RootMotion for the page's sources. Since those are
  // running sums, they must be initialised before the first source is added; clearing them between
  // sources would lose what the earlier ones contributed.
  void SetSourcePositions(PageStruct sPage, float nMappedPos, bool tFreeze, Vector* vMovement, float* nRotation);
  // The root motion of one base-layer source at nNowPos into the sums; the
  // wrapped position, which the source then plays at.
  float RootMotion(EntityRef eSource, float nOffset, float nNowPos, PageStruct sPage, bool tFreeze, Vector* vMovement,
                   float* nRotation);
  void EaseWeight(int32_t iBank, bool tTop, PageStruct sPage);
  float TopLayerWeight(PageStruct sPage);
};

// The engine clock the event times are read from (GetTimeMs unless a test
// puts its own in); returns the one it replaced.
typedef uint64_t (*EventClock)();
// Takes no entity, so the exchange applies to all AnimationCtrl entities at once. Keep the
// returned clock and put it back afterwards, otherwise later code goes on reading event times from
// the replacement.
EventClock SetEventClock(EventClock clock);

using C = CtrlFunctions;
// Each reference takes the address of a member, which has two consequences. The member must be
// public, because these lines stand outside the struct; and its name must not be overloaded,
// because &C::Name would then be ambiguous. The private helpers have no reference here, so the
// member table offers no way to override them.
constexpr ScriptFunctionRef<&C::IsImportantActionPending> kIsImportantActionPending{"IsImportantActionPending():truth"};
constexpr ScriptFunctionRef<&C::IsShownOrClose> kIsShownOrClose{"IsShownOrClose():truth"};
constexpr ScriptFunctionRef<&C::AllowOverlayTransitions> kAllowOverlayTransitions{"AllowOverlayTransitions():truth"};
constexpr ScriptFunctionRef<&C::GetGameSpecificSpeedFactor> kGetGameSpecificSpeedFactor{"GetGameSpecificSpeedFactor():number"};
// The text writes the parameter as _eCharacter, while the C++ declaration says eCharacter. Type
// and position agree, which is what the call relies on; leave the text as it is.
constexpr ScriptFunctionRef<&C::GetNameFromCharacter> kGetNameFromCharacter{"GetNameFromCharacter(_eCharacter:entity):string"};
constexpr ScriptFunctionRef<&C::TimeStamp> kTimeStamp{"TimeStamp():string"};
constexpr ScriptFunctionRef<&C::DebugAnimTrans> kDebugAnimTrans{"DebugAnimTrans(eToState:entity)"};
// Ends in Fn because kGetAnimationStateEntity is already the message's constant in this namespace.
// Using the wrong one selects the message instead of the function.
constexpr ScriptFunctionRef<&C::GetAnimationStateEntity> kGetAnimationStateEntityFn{"GetAnimationStateEntity():entity"};
constexpr ScriptFunctionRef<&C::Update> kUpdate{"Update(iBank:integer,sBank:bankstruct)"};
constexpr ScriptFunctionRef<&C::PostUpdate> kPostUpdate{"PostUpdate()"};
constexpr ScriptFunctionRef<&C::ForceToState> kForceToState{"ForceToState(eAnimState:entity,nOverrideBlending:number,nOverrideStartPlayPos:number)"};
constexpr ScriptFunctionRef<&C::CopyTmpListToControlActionList> kCopyTmpListToControlActionList{"CopyTmpListToControlActionList()"};
constexpr ScriptFunctionRef<&C::ClearOneFrameEvents> kClearOneFrameEvents{"ClearOneFrameEvents()"};
constexpr ScriptFunctionRef<&C::ClearAnimationPosEvents> kClearAnimationPosEvents{"ClearAnimationPosEvents(iBank:integer,tAllowBank1:truth)"};
constexpr ScriptFunctionRef<&C::CalculateVelocity> kCalculateVelocity{"CalculateVelocity(sBank:bankstruct)"};
constexpr ScriptFunctionRef<&C::TransitionPlayPos> kTransitionPlayPos{"TransitionPlayPos(eTransition:entity,nLocalPlayPos:number):number"};
constexpr ScriptFunctionRef<&C::EvaluateTransitions> kEvaluateTransitions{"EvaluateTransitions(iBank:integer,sBank:bankstruct):truth"};
constexpr ScriptFunctionRef<&C::TransitToState> kTransitToState{"TransitToState(eToState:entity,nOverrideEaseIn:number,nOverrideStartPlayPos:number)"};
constexpr ScriptFunctionRef<&C::UpdatePageBlendsFaster> kUpdatePageBlendsFaster{"UpdatePageBlendsFaster(sPage:pagestruct,tLastPage:truth)"};
constexpr ScriptFunctionRef<&C::SetAllSlotBlends> kSetAllSlotBlends{"SetAllSlotBlends(sLayer:animlayerstruct,sPage:pagestruct,tDurationDefined:truth,tLastPage:truth,eBlend:entity)"};
constexpr ScriptFunctionRef<&C::SynchronizePages> kSynchronizePages{"SynchronizePages(sBank:bankstruct)"};
constexpr ScriptFunctionRef<&C::CheckPlayPosEvents> kCheckPlayPosEvents{"CheckPlayPosEvents(sEventStruct:animationeventstruct,sPage:pagestruct)"};
constexpr ScriptFunctionRef<&C::SendAnimationEvent> kSendAnimationEvent{"SendAnimationEvent(eEvent:entity,nBlendedIn:number)"};
constexpr ScriptFunctionRef<&C::SendAbsoluteAnimationLooped> kSendAbsoluteAnimationLooped{"SendAbsoluteAnimationLooped(eState:entity)"};
constexpr ScriptFunctionRef<&C::SendEndAnimationState> kSendEndAnimationState{"SendEndAnimationState(eState:entity)"};
constexpr ScriptFunctionRef<&C::SendStartAnimationState> kSendStartAnimationState{"SendStartAnimationState(eState:entity)"};
constexpr ScriptFunctionRef<&C::SendGotoPhysAbsoluteMode> kSendGotoPhysAbsoluteMode{"SendGotoPhysAbsoluteMode(eAnimBlendSrc:entity,nBlendInTime:number)"};
constexpr ScriptFunctionRef<&C::SendGotoPhysNormalMode> kSendGotoPhysNormalMode{"SendGotoPhysNormalMode()"};
constexpr ScriptFunctionRef<&C::UpdatePagePlayPos> kUpdatePagePlayPos{"UpdatePagePlayPos(iBank:integer,iPage:integer,sPage:pagestruct,sBank:bankstruct)"};
constexpr ScriptFunctionRef<&C::SetupNewPage> kSetupNewPage{"SetupNewPage(eState:entity,nStartPos:number,tSynchronized:truth,nMyOverrideEaseIn:number,sBank:bankstruct)"};
constexpr ScriptFunctionRef<&C::CharacterRagdollAnimTransferControl> kCharacterRagdollAnimTransferControl{"CharacterRagdollAnimTransferControl()"};
constexpr ScriptFunctionRef<&C::DeleteOldPages> kDeleteOldPages{"DeleteOldPages(iBank:integer,sBank:bankstruct)"};
constexpr ScriptFunctionRef<&C::DeleteOneOldPage> kDeleteOneOldPage{"DeleteOneOldPage(sBank:bankstruct,iPage:integer)"};
constexpr ScriptFunctionRef<&C::FindAnimSlots> kFindAnimSlots{"FindAnimSlots(eBlend:entity):list(entity)"};
constexpr ScriptFunctionRef<&C::MuscleOrientationAnim> kMuscleOrientationAnim{"MuscleOrientationAnim(eJoint:entity):quaternion"};
constexpr ScriptFunctionRef<&C::MuscleOrientationRagdoll> kMuscleOrientationRagdoll{"MuscleOrientationRagdoll(eJoint:entity):quaternion"};
constexpr ScriptFunctionRef<&C::PreCharacterTransferToRagdollControl> kPreCharacterTransferToRagdollControl{"PreCharacterTransferToRagdollControl()"};
constexpr ScriptFunctionRef<&C::CharacterTransferToRagdollControl> kCharacterTransferToRagdollControl{"CharacterTransferToRagdollControl()"};
constexpr ScriptFunctionRef<&C::PreCharacterTransferToAnimationControl> kPreCharacterTransferToAnimationControl{"PreCharacterTransferToAnimationControl()"};
constexpr ScriptFunctionRef<&C::CharacterTransferToAnimationControl> kCharacterTransferToAnimationControl{"CharacterTransferToAnimationControl()"};
constexpr ScriptFunctionRef<&C::InitLocal> kInitLocal{"InitLocal()"};
constexpr ScriptFunctionRef<&C::InitExternal> kInitExternal{"InitExternal()"};
constexpr ScriptFunctionRef<&C::DebugSkeletonsInit> kDebugSkeletonsInit{"DebugSkeletonsInit()"};
constexpr ScriptFunctionRef<&C::DebugSkeletonAnim> kDebugSkeletonAnim{"DebugSkeletonAnim()"};
constexpr ScriptFunctionRef<&C::DebugSkeletonRagdoll> kDebugSkeletonRagdoll{"DebugSkeletonRagdoll()"};
// The longest signature, with seven parameters and three kinds of list. When editing it, compare
// element by element with the declaration: list(vector), list(quaternion) and list(integer) stand
// in the order of positions, orientations and parents.
constexpr ScriptFunctionRef<&C::AnnotateSkeleton> kAnnotateSkeleton{"AnnotateSkeleton(vWorldPos:vector,qWorldOrient:quaternion,vBonePosList:list(vector),qBoneOrientList:list(quaternion),iBoneParentList:list(integer),nTime:number,iColor:integer)"};

}  // namespace animationctrl
