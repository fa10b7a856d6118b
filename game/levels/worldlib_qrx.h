#pragma once
// worldlib: the world library (module 24). It registers the collision
// enumerations, is the blackboard through which the world's one-of-a-kind
// script objects find each other (physics world, AI world, combat
// orchestrator, viewport render handler and node manager, stream block
// manager, the level's kill node), holds the level clocks the master scene
// controller advances and the bounds of the ragdoll collision-group ranges,
// and offers the plain functions other scripts call with the library as
// self.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

struct WorldLib : ScriptModule<WorldLib> {};

namespace worldlib {

// The variables, in their cell order (scripts address them by it).
extern const WorldLib::Property<EntityRef> kPhysicsWorld;            // 0 g_ePhysicsWorld
extern const WorldLib::Property<EntityRef> kAIWorld;                 // 1 g_eAIWorld
extern const WorldLib::Property<EntityRef> kCombatOrchestrator;      // 2 g_eCombatOrchestrator
extern const WorldLib::Property<EntityRef> kDebug;                   // 3 g_eDebug
extern const WorldLib::Property<EntityRef> kViewportRenderHandler;   // 4 g_eViewportRenderHandler
extern const WorldLib::Property<EntityRef> kViewportEntityManager;   // 5 g_eViewportEntityManager
extern const WorldLib::Property<EntityRef> kStreamBlockManager;      // 6 g_eStreamBlockManager
extern const WorldLib::Property<EntityRef> kKillNode;                // 7 g_eKillNode
extern const WorldLib::Property<float> kGameTimeSinceStart;          // 8 g_nGameTimeSinceStart
extern const WorldLib::Property<int32_t> kGameFramesThisSecond;      // 9 g_iGameFramesThisSecond
extern const WorldLib::Property<float> kRealTimeSinceStart;          // 10 g_nRealTimeSinceStart
extern const WorldLib::Property<int32_t> kRealFramesThisSecond;      // 11 g_iRealFramesThisSecond
extern const WorldLib::Property<int32_t> kFramesSinceStart;          // 12 g_iFramesSinceStart
extern const WorldLib::Property<int32_t> kCollisionGroupTypesMaxNum;         // 13 (20)
extern const WorldLib::Property<int32_t> kCollisionGroupDynamicRagdollBegin;  // 14 (24)
extern const WorldLib::Property<int32_t> kCollisionGroupPairedRagdollBegin;   // 15 (28)
extern const WorldLib::Property<int32_t> kCollisionGroupMaxNum;               // 16 (32)

struct WorldFunctions : WorldLib::Functions<WorldFunctions> {
  void SetCollisionGroupForNode(EntityRef eNode, int32_t iGroup);
  void GetPhysicsActorFromNode(ScriptReply<EntityRef> out, EntityRef eNode);
  void GetNodeFromActor(ScriptReply<EntityRef> out, EntityRef eActor);
  void GetVolumeBasedOnContactForce(ScriptReply<float> out, PhysicsContactInfo contactInfo);
  void GetVolumeBasedOnMassAndForce(ScriptReply<float> out, float nMass, float nForce);
  void VolumeCalculation(ScriptReply<float> out, float nScale);
  void SetTimeMultiplier(float nTimeMultiplier);
  void TestIsLowViolence(ScriptReply<bool> out);

private:
  bool IsOfType(const EntityRef& e, const char* type);
  EntityRef FirstActorOf(const EntityRef& node);
};

using F = WorldFunctions;
constexpr ScriptFunctionRef<&F::SetCollisionGroupForNode> kSetCollisionGroupForNodeFunction{
    "SetCollisionGroupForNode(eNode:entity,iGroup:integer)"};
constexpr ScriptFunctionRef<&F::GetPhysicsActorFromNode> kGetPhysicsActorFromNode{"GetPhysicsActorFromNode(eNode:entity):entity"};
constexpr ScriptFunctionRef<&F::GetNodeFromActor> kGetNodeFromActor{"GetNodeFromActor(eActor:entity):entity"};
constexpr ScriptFunctionRef<&F::GetVolumeBasedOnContactForce> kGetVolumeBasedOnContactForceFunction{
    "GetVolumeBasedOnContactForce(contactInfo:physicscontactinfo):number"};
constexpr ScriptFunctionRef<&F::GetVolumeBasedOnMassAndForce> kGetVolumeBasedOnMassAndForce{
    "GetVolumeBasedOnMassAndForce(nMass:number,nForce:number):number"};
constexpr ScriptFunctionRef<&F::VolumeCalculation> kVolumeCalculation{"VolumeCalculation(nScale:number):number"};
constexpr ScriptFunctionRef<&F::SetTimeMultiplier> kSetTimeMultiplierFunction{"SetTimeMultiplier(nTimeMultiplier:number)"};
constexpr ScriptFunctionRef<&F::TestIsLowViolence> kTestIsLowViolenceFunction{"TestIsLowViolence():truth"};

// What the other modules call, by member name on whatever library is
// registered at module 24: this one, or the tests' recording stand-in.
const ScriptLibraryMember<void(EntityRef, int32_t)> kSetCollisionGroupForNode{
    24, "SetCollisionGroupForNode(eNode:entity,iGroup:integer)"};
const ScriptLibraryMember<float(PhysicsContactInfo)> kGetVolumeBasedOnContactForce{
    24, "GetVolumeBasedOnContactForce(contactInfo:physicscontactinfo):number"};
const ScriptLibraryMember<void(float)> kSetTimeMultiplier{24, "SetTimeMultiplier(nTimeMultiplier:number)"};
const ScriptLibraryMember<bool()> kTestIsLowViolence{24, "TestIsLowViolence():truth"};

// The message SetTimeMultiplier sends the master scene controller.
constexpr ScriptMessage<void(float)> kCommandSetTimeMultiplier{"command_set_time_multiplier(nTimeMultiplier:number)"};

// COLLISION_TYPES bits and COLLISION_GROUP_TYPES groups the callers name.
const int32_t kCollisionTypeTrigger = 16;
const int32_t kCollisionGroupWorld = 0;

}  // namespace worldlib

// The library's variables on its one instance, addressed by their order as
// scripts address them (each takes one cell), so that every script, and the
// tests' stand-in of this library, reaches them the same way; each reads
// nothing while no library with that variable there is registered.
CellPropertyRef<EntityRef> WorldLibVariable(const WorldLib::Property<EntityRef>& decl);
CellPropertyRef<float> WorldLibVariable(const WorldLib::Property<float>& decl);
CellPropertyRef<int32_t> WorldLibVariable(const WorldLib::Property<int32_t>& decl);

// The readers and writers many modules use.
inline EntityRef WorldLibPhysicsSimulation() { return WorldLibVariable(worldlib::kPhysicsWorld).Get(); }
inline CellPropertyRef<EntityRef> WorldLibPhysicsSimulationCell() { return WorldLibVariable(worldlib::kPhysicsWorld); }
inline EntityRef WorldLibAIWorld() { return WorldLibVariable(worldlib::kAIWorld).Get(); }
inline CellPropertyRef<EntityRef> WorldLibAIWorldCell() { return WorldLibVariable(worldlib::kAIWorld); }
inline EntityRef WorldLibCombatOrchestrator() { return WorldLibVariable(worldlib::kCombatOrchestrator).Get(); }
// The level's kill node: characters below its height die.
inline EntityRef WorldLibKillHeight() { return WorldLibVariable(worldlib::kKillNode).Get(); }
// Game seconds since the master scene controller's active state began.
inline float WorldLibGameTime() { return WorldLibVariable(worldlib::kGameTimeSinceStart).Get(); }
// Frames counted since the last whole second of the game clock.
inline int32_t WorldLibGameFramesThisSecond() { return WorldLibVariable(worldlib::kGameFramesThisSecond).Get(); }
// Real seconds since the active state began: the clock slow motion is timed
// on, and the level clock the input code stamps activity and repeats with.
inline float WorldLibSlowMotionTime() { return WorldLibVariable(worldlib::kRealTimeSinceStart).Get(); }
inline float WorldLibLevelClock() { return WorldLibVariable(worldlib::kRealTimeSinceStart).Get(); }
// How groups 20 to 31 are divided among ragdolls: the first non-dynamic
// group, the first dynamic group, the first paired group and the group count.
inline int32_t WorldLibFirstNonDynamicGroup() { return WorldLibVariable(worldlib::kCollisionGroupTypesMaxNum).Get(); }
inline int32_t WorldLibFirstDynamicGroup() { return WorldLibVariable(worldlib::kCollisionGroupDynamicRagdollBegin).Get(); }
inline int32_t WorldLibFirstPairedGroup() { return WorldLibVariable(worldlib::kCollisionGroupPairedRagdollBegin).Get(); }
inline int32_t WorldLibCollisionGroupCount() { return WorldLibVariable(worldlib::kCollisionGroupMaxNum).Get(); }
