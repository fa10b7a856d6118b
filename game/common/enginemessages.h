#pragma once
// The engine's own messages, properties and struct types that game modules
// name, declared once with their kinds (one line each; a module that needs
// another engine message adds it here).
#include "kernel/script/runtime/authoring.h"

// Struct types the engine registers.
struct PhysicsContactInfo : ScriptStruct<PhysicsContactInfo> {
  static constexpr const char* kTypeName = "PhysicsContactInfo";
  SCRIPT_FIELD(int32_t, type);
  SCRIPT_FIELD(EntityRef, actora);
  SCRIPT_FIELD(EntityRef, actorb);
  SCRIPT_FIELD(Vector, vpoint);
  SCRIPT_FIELD(Vector, vnormal);
  SCRIPT_FIELD(float, t);
  SCRIPT_FIELD(Vector, motiondirorcontactforce);
};
// One hit of a physics world's ray or capsule cast.
struct PhysicsCastHitInfo : ScriptStruct<PhysicsCastHitInfo> {
  static constexpr const char* kTypeName = "PhysicsCastHitInfo";
  SCRIPT_FIELD(Vector, vpoint);
  SCRIPT_FIELD(Vector, vnormal);
  SCRIPT_FIELD(float, t);
  SCRIPT_FIELD(float, height);
  SCRIPT_FIELD(EntityRef, node);
  SCRIPT_FIELD(EntityRef, texture);
  SCRIPT_FIELD(EntityRef, actor);
  SCRIPT_FIELD(int32_t, id);
};
// One entry of the platform node's save list (getsavedatalist).
struct SaveInfo : ScriptStruct<SaveInfo> {
  static constexpr const char* kTypeName = "SaveInfo";
  SCRIPT_FIELD(ScriptText, filename);
  SCRIPT_FIELD(ScriptText, displayname);
};
// An AI agent an AI brain node knows (its list messages fill these).
struct AIAgentInfo : ScriptStruct<AIAgentInfo> {
  static constexpr const char* kTypeName = "AIAgentInfo";
  SCRIPT_FIELD(EntityRef, aiagent);
  SCRIPT_FIELD(int32_t, faction);
  SCRIPT_FIELD(float, dist);
  SCRIPT_FIELD(bool, isvisible);
  SCRIPT_FIELD(bool, isseen);
  SCRIPT_FIELD(bool, seesme);
  SCRIPT_FIELD(EntityRef, faketarget);
};
// AIStaticPathObjectNode: what an agent crossing the path object does next
// ("TraversePathObject" fills it in): move on with its path finder towards
// newdestination, or stay; whether it is done with the object.
struct AIPathObjectInfo : ScriptStruct<AIPathObjectInfo> {
  static constexpr const char* kTypeName = "AIPathObjectInfo";
  SCRIPT_FIELD(bool, usepathfinder);
  SCRIPT_FIELD(bool, doneusingpathobject);
  SCRIPT_FIELD(Vector, newdestination);
};

// Every node and script object.
constexpr ScriptMessage<void()> kStartMessage{"start"};
// Entity: whether it has a property of that name (names compare without regard to case).
constexpr ScriptMessage<bool(ScriptText)> kHasPropertyMessage{"HasProperty(string):truth"};
// Node.
constexpr ScriptMessage<EntityRef(ScriptText)> kFindNodeMessage{"findnode(string):entity"};
// PivotNode.
constexpr ScriptMessage<Vector(Vector)> kConvertToWorldSpaceMessage{"converttoworldspace(vector):vector"};
constexpr ScriptMessage<Vector(Vector)> kConvertFromWorldSpaceMessage{"convertfromworldspace(vector):vector"};
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionFromWorldSpaceMessage{
    "convertdirectionfromworldspace(vector):vector"};
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpaceMessage{"convertdirectiontoworldspace(vector):vector"};
// PivotNode: the closest hit of the segment on this node's own geometry, into the record.
constexpr ScriptMessage<bool(Vector, Vector, PhysicsCastHitInfo)> kLocalCastRayClosestHitMessage{
    "localcastray_closesthit(vector,vector,PhysicsCastHitInfo):truth"};
// BaseModel: its first model resource.
constexpr ScriptMessage<EntityRef()> kGetModelResOldMessage{"GetModelRes:entity"};
// ParticleSystemSlot: an emitter at a placement (attached to a node or to
// none), started when the truth is set; its index, 0 or below for none.
constexpr ScriptMessage<int32_t(Vector, Quat, EntityRef, bool)> kCreateEmitterMessage{
    "CreateEmitter(vector,quaternion,entity,truth):integer"};
constexpr ScriptMessage<void(int32_t)> kStartEmitterMessage{"StartEmitter(integer)"};
constexpr ScriptMessage<void(int32_t)> kStopEmitterMessage{"StopEmitter(integer)"};
constexpr ScriptMessage<void(int32_t)> kDeleteEmitterMessage{"DeleteEmitter(integer)"};
// Annotator: a solid arrow from p1 to p2 for duration seconds (0: one frame).
constexpr ScriptMessage<void(ScriptText, Vector, Vector, float, float, Vector)> kSolidArrowMessage{
    "SolidArrow(channel:string, p1:vector, p2:vector, diameter:number, duration:number, color:vector)"};
// Annotator: a wire sphere (editor drawing; the game draws nothing).
constexpr ScriptMessage<void(ScriptText, Vector, float, float, Vector)> kSphereMessage{
    "Sphere(channel:string, pos:vector, radius:number, duration:number, color:vector)"};
// SceneNode: a debug line for duration seconds (0: one frame) in a COLORS colour (editor drawing).
constexpr ScriptMessage<void(Vector, Vector, float, int32_t)> kAnnotateLineMessage{"AnnotateLine(vector,vector,number,integer)"};
// ControlSetup: the index of a named control (-1: none); whether it was pressed.
constexpr ScriptMessage<int32_t(ScriptText)> kGetControlIdMessage{"getcontrolid(string):integer"};
constexpr ScriptMessage<bool(int32_t)> kIsControlPressedMessage{"iscontrolpressed(integer):truth"};
// PhysicsWorld: the nearest hit along the segment, on pivot sheets of the mask (-1: all).
constexpr ScriptMessage<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t)> kCastRayClosestHitMessage{
    "castray_closesthit(from:vector,to:vector,pivotSheetMask:integer):list(PhysicsCastHitInfo)"};
// PhysicsWorld: every hit along the segment, nearest first, on pivot sheets of the mask (-1: all).
constexpr ScriptMessage<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t)> kCastRayAllHitsSortedMessage{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer):list(PhysicsCastHitInfo)"};
// PhysicsWorld: the physics objects within the sphere, on pivot sheets of the
// mask, of nodes and shape groups of the other masks (-1: all).
constexpr ScriptMessage<ScriptList<EntityRef>(Vector, float, int32_t, int32_t, int32_t)> kCheckSphereOverlapMessage{
    "checksphereoverlap(position:vector,radius:number,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list(entity)"};
// Trigger and the physics objects: the receiver gets the two callbacks by name.
constexpr ScriptMessage<void(EntityRef, ScriptText, ScriptText)> kSubscribeToCollisionInfoMessage{
    "SubscribeToCollisionInfo(receiver:entity,pointaddedcallback:string,pointremovedcallback:string):nothing"};
// CollisionNode: the same for the first contact of each report only; the receiver's entries go.
constexpr ScriptMessage<void(EntityRef, ScriptText, ScriptText)> kSubscribeToCollisionInfoFirstContactMessage{
    "SubscribeToCollisionInfoFirstContact(receiver:entity,pointaddedcallback:string,pointremovedcallback:string):"
    "nothing"};
constexpr ScriptMessage<void(EntityRef)> kUnsubscribeFromCollisionInfoFirstContactMessage{
    "UnsubscribeFromCollisionInfoFirstContact(receiver:entity):nothing"};
// CharacterController.
constexpr ScriptMessage<void(Vector, float, float, int32_t, int32_t)> kControllerMoveMessage{
    "move(displacement:vector,minDist:number,sharpness:number,pivotSheetMask:integer,nodeMask:integer):nothing"};
// BaseModel: its model resource of that index. ModelRes: the meshes of a pivot's level of detail.
constexpr ScriptMessage<EntityRef(int32_t)> kGetModelResMessage{"GetModelRes(index:integer):entity"};
constexpr ScriptMessage<int32_t(int32_t, int32_t)> kGetNumMeshesMessage{
    "GetNumMeshes(pivotIdx:integer,lodIdx:integer):integer"};
// SoundSlot: plays on a pivot (the voice follows it) into a group; the voice handle, 0 for none.
constexpr ScriptMessage<int32_t(EntityRef, EntityRef)> kPlayOnPivotMessage{
    "play(group:entity,pivotOrCtrl:entity):integer"};
// SoundSlot: the full play forms (volume and pitch factors, offset and delay in seconds), on a pivot or
// under a controller, and at a position; the voice handle, 0 for none.
constexpr ScriptMessage<int32_t(EntityRef, EntityRef, float, float, float, float)> kPlayOnPivotFullMessage{
    "play(group:entity,pivotOrCtrl:entity,volume:number,pitch:number,offsetSec:number, delay:number):integer"};
constexpr ScriptMessage<int32_t(EntityRef, Vector, float, float, float, float)> kPlayAtPositionFullMessage{
    "play(group:entity,position:vector,volume:number,pitch:number,offsetSec:number, delay:number):integer"};
// SoundSlot: plays into a group at a position; the voice handle, 0 for none.
constexpr ScriptMessage<int32_t(EntityRef, Vector)> kPlayAtPositionMessage{"play(group:entity,position:vector):integer"};
// SoundController, SoundStreamPlayer and MoviePlayer: whether what they hold plays.
constexpr ScriptMessage<bool()> kIsPlayingNowMessage{"isplaying:truth"};
// SoundController: binds a running voice (0 unbinds).
constexpr ScriptMessage<void(int32_t)> kBindToVoiceMessage{"bindToVoice(voiceId:integer)"};
// SoundController: its volume (the ramp's target), the level the bound voice plays at now (0 without one),
// position, the pivot it follows and whether unbinding stops the voice. SoundSlot: its streaming sound's name.
const ScriptNamedProperty<float> kSoundVolumeProperty{"volume:number"};
const ScriptNamedProperty<float> kSoundVoiceVolumeProperty{"voiceVolume:number"};
const ScriptNamedProperty<Vector> kSoundPositionProperty{"position:vector"};
const ScriptNamedProperty<EntityRef> kSoundPivotNodeProperty{"pivotNode:entity"};
const ScriptNamedProperty<bool> kStopVoiceOnUnbindProperty{"stopVoiceOnUnbind:truth"};
const ScriptNamedProperty<ScriptText> kStreamingSoundProperty{"streamingSound:string"};
// SceneNode: the editor's camera.
const ScriptNamedProperty<EntityRef> kEditorCameraProperty{"editorCamera:entity"};
// SoundStreamPlayer: takes a stream for the slot's streaming sound (false when it cannot); starts one of its
// tracks (group, controller, track index).
constexpr ScriptMessage<bool(EntityRef)> kAllocateStreamMessage{"allocate(entity):truth"};
constexpr ScriptMessage<void(EntityRef, EntityRef, int32_t)> kPlayStreamTrackMessage{"play(entity,entity,integer)"};
// SoundSlot: plays into a group; the voice handle, 0 for none.
constexpr ScriptMessage<int32_t(EntityRef)> kPlayInGroupMessage{"play(group:entity):integer"};
// SoundSystemNode: stops every voice and stream of the sound system; acts on
// one voice by its handle (an ended handle: not playing, nothing stopped);
// the voices following a pivot; the environment boxes (centre, orientation,
// size, fade depth, effect definition, occlusion, obstructor flag,
// obstruction), dropped all at once.
constexpr ScriptMessage<void()> kSoundSystemStopAllMessage{"stop_all"};
constexpr ScriptMessage<void(int32_t)> kSoundSystemStopMessage{"stop(integer)"};
constexpr ScriptMessage<bool(int32_t)> kSoundSystemIsPlayingMessage{"isplaying(integer):truth"};
// SoundSystemNode: the sound slot that plays a voice (none once the voice has ended).
constexpr ScriptMessage<EntityRef(int32_t)> kGetVoiceSoundSlotMessage{"get_voice_soundslot(integer):entity"};
constexpr ScriptMessage<ScriptList<int32_t>(EntityRef)> kGetAllVoicesOnPivotMessage{
    "get_all_voices_on_pivot(entity):list(integer)"};
constexpr ScriptMessage<void(Vector, Quat, Vector, float, EntityRef, float, bool, float)> kAddEnvironmentBoxMessage{
    "add_environment_box(vector,quaternion,vector,number,entity,number,truth,number)"};
constexpr ScriptMessage<void()> kClearGeometryMessage{"clear_geometry"};
// SoundGroup: ramps its volume (target, seconds); stops its voices at once;
// nests under another group; routes through a SoundEffectNode; paused or not.
constexpr ScriptMessage<void(float, float)> kSoundGroupSetVolumeMessage{"set_volume(number,number)"};
constexpr ScriptMessage<void()> kSoundGroupStopMessage{"stop"};
constexpr ScriptMessage<void(EntityRef)> kSetParentGroupMessage{"set_parent_group(entity)"};
constexpr ScriptMessage<void(EntityRef)> kSetEffectMessage{"set_effect(entity)"};
const ScriptNamedProperty<bool> kPauseProperty{"pause:truth"};
// SoundController: ramps the controlled voice's volume (target, seconds).
constexpr ScriptMessage<void(float, float)> kSoundControllerSetVolumeMessage{"setVolume(volume:number,ramp_time:number)"};
// MoviePlayer.
constexpr ScriptMessage<bool()> kPlayMovieMessage{"PlayMovie:truth"};
constexpr ScriptMessage<void()> kDeAllocateMessage{"DeAllocate"};

// The character controller a capsule node embeds.
const ScriptNamedProperty<EntityRef> kActorProperty{"actor:entity"};
// TextSlot: the text of its current piece.
const ScriptNamedProperty<ScriptText> kCurrentTextContentProperty{"currentTextContent:string"};
// Entity: its name.
const ScriptNamedProperty<ScriptText> kNameProperty{"name:string"};
// Entity: its script's name (setting it gives the entity that script). Node:
// its place among its siblings.
const ScriptNamedProperty<ScriptText> kScriptProperty{"script:string"};
const ScriptNamedProperty<int32_t> kSiblingOrderProperty{"siblingOrder:integer"};
// The editor's set-up of an object in stop mode.
constexpr ScriptMessage<void()> kStopModeInitializeLocalMessage{"stopmode_initialize_local"};
// ModelRes: its pivot and level-of-detail counts.
const ScriptNamedProperty<int32_t> kNumPivotsProperty{"numPivots:integer"};
const ScriptNamedProperty<int32_t> kNumLodLevelsProperty{"numLODLevels:integer"};
// Node: the node that holds it in the scene.
const ScriptNamedProperty<EntityRef> kLogicalParentProperty{"logicalParent:entity"};
// CollisionNode: the pivot sheet it took; PivotSheet: its friction.
const ScriptNamedProperty<EntityRef> kPivotSheetProperty{"pivotSheet:entity"};
const ScriptNamedProperty<float> kFrictionProperty{"friction:number"};
// PivotNode: its place in the world.
const ScriptNamedProperty<Vector> kWorldPosProperty{"worldPos:vector"};
const ScriptNamedProperty<Quat> kWorldOrientProperty{"worldOrient:quaternion"};
// AIBrainNode: the velocity its behaviour asks for and the collision node the middleware follows.
const ScriptNamedProperty<Vector> kAIVelocityProperty{"aiVelocity:vector"};
const ScriptNamedProperty<EntityRef> kPhysicsVolumeProperty{"physicsVolume:entity"};
// AIBrainNode: what its behaviour reports.
const ScriptNamedProperty<float> kGotoDistanceLeftProperty{"gotoDistanceLeft:number"};
const ScriptNamedProperty<float> kFollowCurrentDistProperty{"followCurrentDist:number"};
const ScriptNamedProperty<bool> kFollowHasArrivedProperty{"followHasArrived:truth"};
const ScriptNamedProperty<bool> kHideIsHiddenProperty{"hideIsHidden:truth"};
const ScriptNamedProperty<bool> kHideHasArrivedProperty{"hideHasArrived:truth"};
// PropertySequenceNode: the play position relative to the sequence's duration.
const ScriptNamedProperty<float> kRelPlayPosProperty{"relPlayPos:number"};
// PropertySequenceNode and AnimBlendSource: play from the start.
constexpr ScriptMessage<void()> kPlayMessage{"Play"};
// AIStaticPathObjectNode: its edges are blocked for agents.
const ScriptNamedProperty<bool> kImpassableProperty{"impassable:truth"};
// TextBox (a Sprite): pixel offset and size, text colour and scaling, font, drawn in 3-D or on the screen.
const ScriptNamedProperty<Vector> kSpriteOffsetProperty{"spriteOffset:vector"};
const ScriptNamedProperty<Vector> kSpriteSizeProperty{"spriteSize:vector"};
const ScriptNamedProperty<Vector> kTextColorProperty{"textColor:vector"};
const ScriptNamedProperty<Vector> kTextScalingProperty{"textScaling:vector"};
const ScriptNamedProperty<ScriptText> kFontProperty{"font:string"};
const ScriptNamedProperty<bool> kIs3dProperty{"is3D:truth"};
// Camera: the post-processing node (a GFXEffect) its view is drawn with.
const ScriptNamedProperty<EntityRef> kGfxNodeProperty{"gfxNode:entity"};
// GamepadNode, MouseNode and WiiNode: a button went down this frame.
constexpr ScriptMessage<bool(int32_t)> kDeviceButtonPressedMessage{"IsButtonPressed(button:integer):truth"};
// Node: drawn or not (its own visible flag).
const ScriptNamedProperty<bool> kVisibleProperty{"visible:truth"};

// The life-cycle messages every script object receives: construction; level
// start in two passes over the hierarchy; removal; the editor's stop mode and
// property list; the script-update control's per-bucket update.
constexpr ScriptMessage<void()> kScriptConstructMessage{"script_construct"};
constexpr ScriptMessage<void()> kInitializeLocalMessage{"initialize_local"};
constexpr ScriptMessage<void()> kInitializeExternalMessage{"initialize_external"};
constexpr ScriptMessage<void()> kDeinitializeMessage{"deinitialize"};
constexpr ScriptMessage<void()> kStopModeBeginMessage{"stopmode_begin"};
constexpr ScriptMessage<void()> kStopModeUpdateMessage{"StopModeUpdate"};
constexpr ScriptMessage<void()> kStopModeInitializeMessage{"stop_mode_initialize"};
constexpr ScriptMessage<void()> kPlayModeEndMessage{"playmode_end"};
constexpr ScriptMessage<void()> kScriptDestructMessage{"script_destruct"};
constexpr ScriptMessage<void()> kCommandUpdateMessage{"command_update"};
// The editor's double click on a node (editor only).
constexpr ScriptMessage<void()> kDoubleClickNodeMessage{"DoubleClickNode"};
// The editor's property list of an object (editor only).
struct ScriptPropertyInstance : ScriptStruct<ScriptPropertyInstance> {
  static constexpr const char* kTypeName = "PropertyInstance";
  SCRIPT_FIELD(ScriptText, propertyname);
  SCRIPT_FIELD(bool, engineproperty);
  SCRIPT_FIELD(bool, readonly);
  SCRIPT_FIELD(bool, enabled);
  SCRIPT_FIELD(ScriptText, control);
  SCRIPT_FIELD(ScriptText, category);
  SCRIPT_FIELD(ScriptText, subcategory);
  SCRIPT_FIELD(ScriptText, caption);
  SCRIPT_FIELD(ScriptText, items);
  SCRIPT_FIELD(float, min);
  SCRIPT_FIELD(float, max);
  SCRIPT_FIELD(float, delta);
  SCRIPT_FIELD(ScriptText, name);
};
constexpr ScriptMessage<void(ScriptList<ScriptPropertyInstance>)> kFilterExposedPropertiesMessage{
    "FilterExposedProperties(p:list(propertyinstance))"};
// Entity: whether the name is its script's, a parent script's, its native type's or a parent type's.
constexpr ScriptMessage<bool(ScriptText)> kIsOfTypeMessage{"IsOfType(string):truth"};
// Character: the index of the named bone (-1: none).
constexpr ScriptMessage<int32_t(ScriptText)> kGetBoneIndexMessage{"GetBoneIndex(string):integer"};
// Entity: runs its script task for one pass (Entity::RunScriptTask).
constexpr ScriptMessage<void()> kResumeScriptMessage{"ResumeScript"};
// Entity: whether its type handles the message; whether its script has that name.
constexpr ScriptMessage<bool(ScriptText)> kHasMessageMessage{"HasMessage(string):truth"};
constexpr ScriptMessage<bool(ScriptText)> kHasScriptMessage{"HasScript(string):truth"};
// SceneNode: the entity told "preScriptUpdate" and "postScriptUpdate" (null: none).
constexpr ScriptMessage<void(EntityRef)> kSetScriptUpdateHandlerMessage{"SetScriptUpdateHandler(entity)"};
// RigidBody: an impulse at the centre of mass.
constexpr ScriptMessage<void(Vector)> kApplyImpulseMessage{"applyimpulse(impulse:vector)"};
// RigidBody: the material (pivot sheet) of all its shapes.
constexpr ScriptMessage<void(EntityRef)> kSetPivotSheetEntityMessage{"SetPivotSheet(sheet:entity)"};
// SceneNode: the camera it renders through now (the editor camera when none is set).
constexpr ScriptMessage<EntityRef()> kGetCurrentCameraMessage{"GetCurrentCamera:entity"};
// PivotNode: the node whose transform it follows.
const ScriptNamedProperty<EntityRef> kTransformParentProperty{"transformParent:entity"};
// CollisionNode: its pivot book; PivotBook: a sheet by name (case ignored), none without one.
const ScriptNamedProperty<EntityRef> kPivotBookAssetProperty{"pivotBookAsset:entity"};
constexpr ScriptMessage<EntityRef(ScriptText)> kGetSheetByNameMessage{"GetSheet(string):entity"};
// MockupBox: its edge lengths, its texture (a path) and that texture's sheet.
const ScriptNamedProperty<float> kBoxWidthProperty{"width:number"};
const ScriptNamedProperty<float> kBoxDepthProperty{"depth:number"};
const ScriptNamedProperty<float> kBoxHeightProperty{"height:number"};
const ScriptNamedProperty<ScriptText> kBoxTextureProperty{"texture:string"};
constexpr ScriptMessage<EntityRef()> kGetTextureSheetMessage{"GetTextureSheet:entity"};
// PivotNode: its render instances and the texture sheet each one draws with
// (an index outside them, or a sheet that is no texture sheet, sets nothing).
constexpr ScriptMessage<int32_t()> kGetNumberOfRenderInstancesMessage{"GetNumberOfRenderInstances:integer"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetTextureSheetFromRenderInstanceMessage{
    "GetTextureSheetFromRenderInstance(renderInstanceIndex:integer):entity"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kSetTextureSheetOnRenderInstanceMessage{
    "SetTextureSheetOnRenderInstance(renderInstanceIndex:integer,textureSheet:entity)"};
// Texture: a copy of one of its sheets, added to its book; a sheet of its book removed.
constexpr ScriptMessage<EntityRef(EntityRef)> kCloneSheetMessage{"CloneSheet(entity):entity"};
constexpr ScriptMessage<void(EntityRef)> kDeleteSheetMessage{"DeleteSheet(entity)"};
// TextureSheet: the texture that owns it and the values a highlight blends.
const ScriptNamedProperty<EntityRef> kSheetTextureProperty{"texturePtr:entity"};
const ScriptNamedProperty<float> kSheetBloomPowerProperty{"bloomPower:number"};
const ScriptNamedProperty<float> kSheetSelfIlluminanceProperty{"selfIlluminance:number"};
const ScriptNamedProperty<Vector> kSheetSelfIlluminanceColorProperty{"selfIlluminanceColor:vector"};

// Entity: in the engine's per-frame script pass; runs on the real clock; its editor name.
const ScriptNamedProperty<bool> kRunScriptProperty{"runScript:truth"};
const ScriptNamedProperty<bool> kUseRealtimeProperty{"useRealtime:truth"};
const ScriptNamedProperty<ScriptText> kAutoNameProperty{"autoName:string"};
// Node: its own enabled flag (setting it switches its script update); its child links.
const ScriptNamedProperty<bool> kEnabledProperty{"enabled:truth"};
const ScriptNamedProperty<EntityRef> kFirstLogicalChildProperty{"firstLogicalChild:entity"};
const ScriptNamedProperty<EntityRef> kNextLogicalSiblingProperty{"nextLogicalSibling:entity"};
// Node: its own flag and every ancestor's are set (Node::IsEnabled).
const ScriptNamedProperty<bool> kGlobalEnabledProperty{"globalEnabled:truth"};
// AnimLayer: its blend weight.
const ScriptNamedProperty<float> kAnimLayerWeightProperty{"animLayerWeight:number"};
// AnimBlendSource: its play position (0..1 of its clip) and weight; AnimSlot and AnimBlendSource: the speed factor.
const ScriptNamedProperty<float> kPlayPosProperty{"playPos:number"};
const ScriptNamedProperty<float> kBlendSourceWeightProperty{"blendSourceWeight:number"};
const ScriptNamedProperty<float> kSpeedFactorProperty{"speedFactor:number"};
// AnimBlendSource and AnimSlot: the clip's length in seconds (0 without), its tracks sampled at a time;
// AnimBlendSource: the track of a (1-based) bone, -1 for none.
constexpr ScriptMessage<float()> kGetDurationMessage{"GetDuration:number"};
constexpr ScriptMessage<Vector(int32_t, float)> kGetTrackPosAtGivenTimeMessage{"GetTrackPosAtGivenTime(integer,number):vector"};
constexpr ScriptMessage<Quat(int32_t, float)> kGetTrackOrientAtGivenTimeMessage{
    "GetTrackOrientAtGivenTime(integer,number):quaternion"};
constexpr ScriptMessage<int32_t(int32_t)> kGetTrackIndexFromBoneIndexMessage{"GetTrackIndexFromBoneIndex(integer):integer"};
// PropertySequenceNode: its sequence asset (none without); the asset's (and a particle system asset's) duration.
constexpr ScriptMessage<EntityRef()> kGetSequenceAssetMessage{"GetSequenceAsset:entity"};
const ScriptNamedProperty<float> kSequenceDurationProperty{"duration:number"};
// Entity: an integer unique among the live entities.
const ScriptNamedProperty<int32_t> kEntityIdProperty{"id:integer"};
// SceneNode: 0 while the game is paused by the time multiplier.
const ScriptNamedProperty<float> kTimeMultiplierProperty{"timeMultiplier:number"};
// SceneNode: 0 playing, 1 stopped (the editor), 2 paused; read-only.
const ScriptNamedProperty<int32_t> kPlayModeProperty{"playMode:integer"};
const int32_t kPlayModeStopped = 1;
// Actor, ArticulatedBody, Joint: the node they belong to.
const ScriptNamedProperty<EntityRef> kOwnerProperty{"owner:entity"};
// ArticulatedBody: its part actors; Character: its articulated body.
const ScriptNamedProperty<ScriptList<EntityRef>> kActorsProperty{"actors:list(entity)"};
// Actor: STATIC 0, KINEMATIC 1, DYNAMIC 2.
const ScriptNamedProperty<int32_t> kMovementTypeProperty{"movementType:integer"};
// Actor: its collision group (0 to 31).
const ScriptNamedProperty<int32_t> kCollisionGroupProperty{"collisionGroup:integer"};
// RigidBody and CharacterController.
const ScriptNamedProperty<Vector> kLinearVelocityProperty{"linearVelocity:vector"};
const ScriptNamedProperty<Vector> kAngularVelocityProperty{"angularVelocity:vector"};
const ScriptNamedProperty<float> kMassProperty{"mass:number"};
// CollisionNode (and Character): its articulated body.
const ScriptNamedProperty<EntityRef> kPhysicsProperty{"physics:entity"};
