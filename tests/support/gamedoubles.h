#pragma once
// The doubles of game modules that are not written yet and that several
// game issues' tests reach, one home per double kind. Each declares its
// properties at the module's cells and ids, answers from test state and
// names the issue that replaces it. A test's own doubles stay beside the
// test; a double that a second test needs moves here.
#include <string>
#include <vector>

#include "game/gamemodules.h"

class EntityType;
class GameModuleKit;

// --- WorldLib (library, module 24): a recording stand-in for the written
// library (game/levels/worldlib_qrx.h), for tests that read what its
// functions were asked. It keeps the written library's 17 variables at
// their cells and kinds, so the readers of worldlib_qrx.h reach them alike:
// 0-7 entity holders (g_ePhysicsWorld, g_eAIWorld, g_eCombatOrchestrator,
// ..., g_eKillNode); 8 the game clock and 10 the real-time (slow-motion and
// level) clock, in seconds, which GameModuleKit::Step moves; 9
// (g_iGameFramesThisSecond) the frame within the game second, which tests
// set; 13 to 16 divide the ragdoll collision groups (20, 24, 28, 32).
struct WorldLibDouble : ScriptModule<WorldLibDouble> {};
namespace worldlibdouble {
extern const WorldLibDouble::Property<float> kGameClock;  // property 8
extern const WorldLibDouble::Property<float> kRealClock;  // property 10
const char* const kReplacedBy = "the written WorldLib (game/levels/worldlib_qrx.cpp)";
}  // namespace worldlibdouble
const int kWorldLibModuleIndex = 24;
Script* RegisterWorldLibDouble(int moduleIndex);
// The two clocks of the registered WorldLib, written or double (0 without one).
float WorldLibGameClock();
float WorldLibRealClock();
void AdvanceWorldLibClocks(float gameSeconds, float realSeconds);
// The double's functions: SetTimeMultiplier and SetCollisionGroupForNode
// append "SetTimeMultiplier(0.25)" and "SetCollisionGroupForNode(<name>,5)"
// to the calls; TestIsLowViolence answers the flag. Start clears both.
namespace worldlibdouble {
std::vector<std::string>& Calls();
bool& LowViolence();
// GetVolumeBasedOnContactForce answers the contact force's length times this
// (0 after Start).
float& VolumePerForce();
}  // namespace worldlibdouble

// --- The native "Character" node (kernel/scenegraph/character), which the
// game tests do not link: a PivotNode with the settable entity property
// "physics" (its articulated body), enough for scripts on the Character base
// (chainHookup). GameModuleKit::UseCharacterNodeDouble registers it.
// It answers "GetBoneIndex(string):integer" with the bone's place in the
// bone names a test sets (-1 for another name).
EntityType* RegisterCharacterNodeDouble();
void UnregisterCharacterNodeDouble();
void SetCharacterNodeDoubleBones(const std::vector<std::string>& names);
// "GetBoneAnimModelPos(integer):vector" and "GetBoneControlledModelPos"
// answer these by bone index (zero beyond them); "numBones" is the count of
// the names.
void SetCharacterNodeDoubleBonePositions(const std::vector<Vector>& positions);
// The ragdoll side: "articulatedBody" (the same body as "physics"),
// "ragdollBlendWeight" and "movementType" are settable; the animated bone
// orientations ("GetBoneAnimModelOrient(integer):quaternion", identity
// beyond them) and parents ("GetParentBoneIndex(integer):integer", -1
// beyond them) are the test's; TransferToRagdollControl and
// TransferToAnimationControl record "TransferToRagdollControl(0.3)".
void SetCharacterNodeDoubleBoneOrients(const std::vector<Quat>& orients);
void SetCharacterNodeDoubleBoneParents(const std::vector<int32_t>& parents);
std::vector<std::string>& CharacterNodeDoubleTransfers();

// --- A collision-node "Character" double: the same type name on the
// CollisionNode base, as the engine's character is (a model with its
// articulated body), for modules that find characters through the scene's
// masked sphere query, which passes only collision nodes. Each node is in
// the scene's spatial tree with a character-sized box (0.5 wide, 1.8 high,
// standing on its position) and has node collision mask 1; its "physics" is
// the body SetCollisionCharacterBody gives it.
// GameModuleKit::UseCollisionCharacterNodeDouble registers it in place of
// the pivot double (the two share the type name).
EntityType* RegisterCollisionCharacterNodeDouble();
void UnregisterCollisionCharacterNodeDouble();
void SetCollisionCharacterBody(Entity* character, Entity* body);

// --- A recording D6 joint: the native type "RecordingD6Joint" on the real
// D6Joint (registered by GameModuleKit::UsePhysicsNodeTypes first), whose
// motor properties enableJointMotors, twistMotorType, twistMotorPower,
// orientMotorPower and orientMotorTargetOrient record each write as
// "<joint name> twistMotorPower 10" before the joint takes it. Unregister
// after its joints are gone and before the physics types.
EntityType* RegisterRecordingD6JointDouble();
void UnregisterRecordingD6JointDouble();
std::vector<std::string>& RecordedJointMotorCalls();

// --- The native "BoneAttacher" node (kernel/animation), which the game
// tests do not link: a PivotNode with the integer property "attachedBone"
// (the bone it follows). GameModuleKit::UseBoneAttacherDouble registers it.
EntityType* RegisterBoneAttacherDouble();
void UnregisterBoneAttacherDouble();

// --- The native "PhysicsWorld" node (kernel/collision/physx), which the game
// tests do not link: a Node that counts "BeginClothSimulation".
// GameModuleKit::UsePhysicsWorldDouble registers it.
EntityType* RegisterPhysicsWorldDouble();
void UnregisterPhysicsWorldDouble();
int& PhysicsWorldDoubleClothStarts();

// --- The native "SoundSystemNode" (kernel/scenegraph/sound), which the game
// tests do not link: a Node that records each
// "setListener(integer,vector,quaternion,vector)" in SoundListenerLog() as
// "listener <index> (<position>) (<orientation>) (<pan position>)", and
// each "set_listener(vector,quaternion,integer)" alike (the pan at the
// position).
// GameModuleKit::UseSoundSystemNodeDouble registers it.
EntityType* RegisterSoundSystemNodeDouble();
void UnregisterSoundSystemNodeDouble();
std::vector<std::string>& SoundListenerLog();


// --- The use trigger's neighbours: LockpickCtrl (257, written), whose entity
// scripts find in ProjectLib's g_eLockpickCtrl, and the ViewportRenderHandler
// double (267, "Levels 3"), in WorldLib's g_eViewportRenderHandler, a strict
// double that takes the viewport render handler's add and remove of a
// listener. What reaches either ("command_activate_lockpick(integer,entity,
// entity,entity,entity)", "command_pause_lockpick", "command_unpause_lockpick"
// and the listener messages) is recorded in UseTriggerNeighbourLog() as
// "<receiver>: <message>(<arguments>)"; the controller made here is not
// initialized, so it takes none of them.
// UseUseTriggerNeighbourDoubles registers the double (before Start);
// MakeUseTriggerNeighbours makes one of each and enters them in the
// libraries (after Start).
void UseUseTriggerNeighbourDoubles(GameModuleKit& kit);
void MakeUseTriggerNeighbours(GameModuleKit& kit);
std::vector<std::string>& UseTriggerNeighbourLog();
const int kLockpickCtrlModuleIndex = 257;
const int kViewportRenderHandlerModuleIndex = 267;
