#pragma once
// AnimationCtrlVG (module 388): the game's animation controller. It drives
// a character's banks and pages as AnimationCtrl does and adds what the game
// needs on top: whether the character is worth animating this frame (heads,
// cameras, heroes, the boss), the rage speed factor, queries on the root and
// "interact" tracks of the animation that plays, the ragdoll hand-over that
// informs the character visual and shapes a thrown character's flight, the
// pelvis actor found at start and a terminate that tears the layers down.
#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/common/enginemessages.h"

struct AnimationCtrlVG : ScriptModule<AnimationCtrlVG, AnimationCtrl> {};

namespace animationctrlvg {

using V = AnimationCtrlVG;

// The 19 properties after AnimationCtrl's 59, in declaration order.
extern const V::Property<EntityRef> kPelvisActor;                // 59 _epelvisactor
extern const V::Property<bool> kPelvisStationary;                // 60 _tpelvisstationary
extern const V::Property<float> kStationaryTimer;                // 61 _nstationarytimer
extern const V::Property<bool> kIsHead;                          // 62 _tishead
extern const V::Property<bool> kHeadSet;                         // 63 _theadset
extern const V::Property<float> kStationaryTimeLimit;            // 64 m_nstationarytimelimit
extern const V::Property<float> kMaxDeltaPos;                    // 65 m_nmaxdeltapos
extern const V::Property<int32_t> kAnimationClassId;             // 66 m_ianimationclassid
extern const V::Property<float> kCharacterSpeed;                 // 67 m_ncharacterspeed
extern const V::Property<Vector> kOffset;                        // 68 _voffset
extern const V::Property<Quat> kOrientation;                     // 69 _qorientation
extern const V::Property<Quat> kUprightBasisOrient;              // 70 _quprightbasisorient
extern const V::Property<Quat> kRagdollPelvisOrientation;        // 71 _qragdollpelvisorientation
extern const V::Property<Vector> kPelvisStartPos;                // 72 _vpelvisstartpos
extern const V::Property<bool> kShownOrClose;                    // 73 _tshownorclose
extern const V::Property<bool> kIsHero;                          // 74 _tishero
extern const V::Property<bool> kInGameCameraFrustum;             // 75 _tingamecamerafrustum
extern const V::Property<bool> kInAdditionalCameraFrustum;       // 76 _tinadditionalcamerafrustum
extern const V::Property<EntityRef> kLastCollisionOwner;         // 77 _elastcollisionowner

// The messages the type adds (members 87-110).
constexpr ScriptMessage<void(PhysicsContactInfo)> kCollisionCallback{"command_collision_callback(contactInfo:physicscontactinfo)"};
constexpr ScriptMessage<void(EntityRef, EntityRef)> kGotoSlaveModeState{"command_goto_slave_mode_state(eAnimState:entity,eTempBlendSrc:entity)"};
constexpr ScriptMessage<bool()> kIsShownOrCloseMessage{"command_is_shown_or_close:truth"};
constexpr ScriptMessage<bool()> kIsInSlaveMode{"command_is_in_slave_mode:truth"};
constexpr ScriptMessage<EntityRef()> kReturnSlaveNode{"command_return_slave_node:entity"};
constexpr ScriptMessage<Vector()> kGetSlavePosOffset{"command_get_slave_pos_offset:vector"};
constexpr ScriptMessage<Vector(float)> kGetDeltaMovementAtTime{"command_get_delta_movement_at_time(nValue:number):vector"};
constexpr ScriptMessage<Vector(float)> kGetDeltaMovementAtDeltaTime{"command_get_delta_movement_at_delta_time(nValue:number):vector"};
constexpr ScriptMessage<float(float)> kGetDeltaRotationAtPlaypos{"command_get_delta_rotation_at_playpos(nPlayPos:number):number"};
constexpr ScriptMessage<Vector(float)> kGetSlavePosAtTime{"command_get_slave_pos_at_time(ntime:number):vector"};
constexpr ScriptMessage<Vector()> kGetInteractInitialPos{"command_get_interact_initial_pos:vector"};
constexpr ScriptMessage<Vector(float)> kGetInteractPos{"command_get_interact_pos(nPlayPos:number):vector"};
constexpr ScriptMessage<Quat(float)> kGetInteractOrient{"command_get_interact_orient(nPlayPos:number):quaternion"};
constexpr ScriptMessage<Quat()> kGetInteractInitialOrient{"command_get_interact_initial_orient:quaternion"};
constexpr ScriptMessage<EntityRef()> kGetMainStateMainBlendsource{"command_get_main_state_main_blendsource:entity"};
constexpr ScriptMessage<float()> kGetMainStateTimeplayed{"command_get_main_state_timeplayed:number"};
constexpr ScriptMessage<float()> kGetMainStatePlaypos{"command_get_main_state_playpos:number"};
constexpr ScriptMessage<float()> kGetMainBlendsourceTime{"command_get_main_blendsource_time:number"};
constexpr ScriptMessage<Quat()> kGetSlaveAlignment{"command_get_slave_alignment:quaternion"};
constexpr ScriptMessage<EntityRef()> kGetCharacterRoot{"command_get_character_root:entity"};
constexpr ScriptMessage<EntityRef()> kGetCharacterNode{"command_get_character_node:entity"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetRagdollBoneFromEnum{"command_get_ragdoll_bone_from_enum(iIndex:integer):entity"};
constexpr ScriptMessage<ScriptList<EntityRef>(bool)> kGetListOfTopLevelAnims{"command_get_list_of_top_level_anims(tOverrideState:truth):list(entity)"};
constexpr ScriptMessage<void()> kTerminate{"command_terminate"};

// ANIMATION_VALUE___CHARACTER_PELVIS_STATIONARY, set at start and by the
// debug tool's objects.
const int32_t kPelvisStationaryValue = 7;

}  // namespace animationctrlvg
