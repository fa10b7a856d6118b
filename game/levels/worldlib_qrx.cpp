// worldlib: the world library (module 24): the collision enumerations, the
// blackboard of the world's one-of-a-kind objects, the level clocks, the
// ragdoll group ranges and the plain functions other scripts call with the
// library as self.
#include "game/levels/worldlib_qrx.h"

#include <cmath>

#include "game/common/stublibraries.h"
#include "game/libraries/projectlib_qrx.h"

namespace worldlib {

// Holds the world's shared variables and the helpers that work on physics nodes, impact loudness
// and game speed. Scripts reach the variables through WorldLibVariable, which addresses a cell on
// the instance registered as module 24. The node helpers go from a node to its physics body and on
// to the body's actors, choosing the path by node type. The loudness helpers form a chain: contact
// force and mass become a ratio, and the ratio becomes a volume of at most 1. The functions call
// each other through their script references and keep no state of their own between calls.
const WorldLib::Property<EntityRef> kPhysicsWorld{"g_ePhysicsWorld:entity", nullptr, nullptr, 3};
const WorldLib::Property<EntityRef> kAIWorld{"g_eAIWorld:entity", nullptr, nullptr, 3};
const WorldLib::Property<EntityRef> kCombatOrchestrator{"g_eCombatOrchestrator:entity", nullptr, nullptr, 3};
const WorldLib::Property<EntityRef> kDebug{"g_eDebug:entity", nullptr, nullptr, 3};
const WorldLib::Property<EntityRef> kViewportRenderHandler{"g_eViewportRenderHandler:entity", nullptr, nullptr, 3};
const WorldLib::Property<EntityRef> kViewportEntityManager{"g_eViewportEntityManager:entity", nullptr, nullptr, 3};
const WorldLib::Property<EntityRef> kStreamBlockManager{"g_eStreamBlockManager:entity", nullptr, nullptr, 3};
const WorldLib::Property<EntityRef> kKillNode{"g_eKillNode:entity", nullptr, nullptr, 3};
const WorldLib::Property<float> kGameTimeSinceStart{"g_nGameTimeSinceStart:number", nullptr, nullptr, 3};
const WorldLib::Property<int32_t> kGameFramesThisSecond{"g_iGameFramesThisSecond:integer", nullptr, nullptr, 3};
const WorldLib::Property<float> kRealTimeSinceStart{"g_nRealTimeSinceStart:number", nullptr, nullptr, 3};
const WorldLib::Property<int32_t> kRealFramesThisSecond{"g_iRealFramesThisSecond:integer", nullptr, nullptr, 3};
const WorldLib::Property<int32_t> kFramesSinceStart{"g_iFramesSinceStart:integer", nullptr, nullptr, 3};
// These defaults split the groups above the enumerated types into half-open ranges: 20 to 23
// non-dynamic, 24 to 27 dynamic and 28 to 31 paired, with 32 as the end. Each bound is both the
// end of one range and the start of the next, so moving one resizes two ranges.
const WorldLib::Property<int32_t> kCollisionGroupTypesMaxNum{"COLLISION_GROUP_TYPES_MAX_NUM:integer", "20", nullptr, 3};
const WorldLib::Property<int32_t> kCollisionGroupDynamicRagdollBegin{"COLLISION_GROUP_DYNAMIC_RAGDOLL_BEGIN:integer", "24",
                                                                     nullptr, 3};
const WorldLib::Property<int32_t> kCollisionGroupPairedRagdollBegin{"COLLISION_GROUP_PAIRED_RAGDOLL_BEGIN:integer", "28",
                                                                    nullptr, 3};
const WorldLib::Property<int32_t> kCollisionGroupMaxNum{"COLLISION_GROUP_MAX_NUM:integer", "32", nullptr, 3};

namespace {

// These properties belong to other scripts' entities and are looked up by name, so the text must
// match the name and type declared there.
const ScriptNamedProperty<int32_t> kCollisionGroupOf{"collisionGroup:integer"};
const ScriptNamedProperty<EntityRef> kEmbeddedActorOf{"actor:entity"};
const ScriptNamedProperty<EntityRef> kNodeOwnerOf{"cNodeOwner:entity"};
const ScriptNamedProperty<int32_t> kAttachedBoneOf{"attachedBone:integer"};
const ScriptNamedProperty<int32_t> kIntegrationRateOf{"physicsIntegrationRateInHz:integer"};

// The highest group that may be assigned, one below the default of kCollisionGroupMaxNum. It is a
// separate constant, so a change to that default does not move this limit.
const int32_t kLastCollisionGroup = 31;
const int32_t kGameModeCoop = 3;

}  // namespace

// Null counts as being of no type, and an unanswered question leaves the result false. Callers can
// therefore pass a reference they have not checked, as GetPhysicsActorFromNode does with a logical
// parent.
bool WorldFunctions::IsOfType(const EntityRef& e, const char* type) {
  bool is = false;
  if (e.Get()) Ask(is, e, kIsOfTypeMessage, type);
  return is;
}

// The node's physics actor: a collision volume's own actor (which its body's
// list does not hold), else the first actor of the node's articulated body;
// null when it has none.
EntityRef WorldFunctions::FirstActorOf(const EntityRef& node) {
  if (IsOfType(node, "EmbeddedActorNode")) {
    const EntityRef own = PropertyOf(node, kEmbeddedActorOf).Get();
    if (own.Get()) return own;
  }
  // Reached also by an embedded actor node whose own actor is null, so such a node falls back to
  // its body's list.
  const EntityRef body = PropertyOf(node, kPhysicsProperty).Get();
  if (!body.Get()) return EntityRef();
  const ScriptList<EntityRef> actors = PropertyOf(body, kActorsProperty).Get();
  return actors.Size() > 0 ? actors[0].Get() : EntityRef();
}

// Assigns the group to a node's actors, with the type tests tried in order and the first match
// deciding. A node of none of the four types is left unchanged without any notice to the caller.
void WorldFunctions::SetCollisionGroupForNode(EntityRef eNode, int32_t iGroup) {
  // Groups 0 and 31 are both accepted, while -1 and 32 are rejected before anything is touched.
  if (iGroup < 0 || iGroup > kLastCollisionGroup || !eNode.Get()) return;
  if (IsOfType(eNode, "MockupBox")) {
    const EntityRef efirstactor = FirstActorOf(eNode);
    if (efirstactor.Get()) PropertyOf(efirstactor, kCollisionGroupOf) = iGroup;
  } else if (IsOfType(eNode, "Model")) {
    EntityRef efirstactor;
    HANDLER_CALL_FOR(efirstactor, kGetPhysicsActorFromNode, eNode);
    if (!efirstactor.Get()) return;
    // The body is looked up from the actor's owner, not from eNode, so the count below is that of
    // the body the actor really belongs to.
    const EntityRef owner = PropertyOf(efirstactor, kNodeOwnerOf).Get();
    const EntityRef body = owner.Get() ? PropertyOf(owner, kPhysicsProperty).Get() : EntityRef();
    // A body of several actors keeps its groups: with three actors nothing is written, with one it
    // takes iGroup. An actor whose owner or body is null passes this test and is still assigned.
    if (body.Get() && PropertyOf(body, kActorsProperty).Get().Size() > 1) return;
    PropertyOf(efirstactor, kCollisionGroupOf) = iGroup;
  } else if (IsOfType(eNode, "ConvexCollisionVolumeNode")) {
    const EntityRef efirstactor = FirstActorOf(eNode);
    if (efirstactor.Get()) PropertyOf(efirstactor, kCollisionGroupOf) = iGroup;
  } else if (IsOfType(eNode, "Character")) {
    // A character's physics property holds its ragdoll, and the group goes to every non-null actor
    // in it, unlike the other branches, which set one actor.
    const EntityRef eragdoll = PropertyOf(eNode, kPhysicsProperty).Get();
    if (!eragdoll.Get()) return;
    const ScriptList<EntityRef> actors = PropertyOf(eragdoll, kActorsProperty).Get();
    for (int32_t i = 0; i < actors.Size(); ++i) {
      const EntityRef actor = actors[i].Get();
      if (actor.Get()) PropertyOf(actor, kCollisionGroupOf) = iGroup;
    }
  }
}

// Replies with the physics entity behind a node, or null when there is none. The reply is cleared
// first, so every early return below means null.
void WorldFunctions::GetPhysicsActorFromNode(ScriptReply<EntityRef> out, EntityRef eNode) {
  out = EntityRef();
  if (!eNode.Get()) return;
  if (IsOfType(eNode, "MockupBox") || IsOfType(eNode, "Model") || IsOfType(eNode, "ConvexCollisionVolumeNode")) {
    out = FirstActorOf(eNode);
    return;
  }
  if (IsOfType(eNode, "Character")) {
    // For a character the reply is the ragdoll itself, not one of its actors; callers must not
    // treat it as a single actor.
    out = PropertyOf(eNode, kPhysicsProperty).Get();
    return;
  }
  if (!IsOfType(eNode, "BoneAttacher")) return;
  const EntityRef echaracter = PropertyOf(eNode, kLogicalParentProperty).Get();
  // Also covers an attacher without a parent, because IsOfType answers false for null.
  if (!IsOfType(echaracter, "Character")) return;
  const EntityRef eragdoll = PropertyOf(echaracter, kPhysicsProperty).Get();
  if (!eragdoll.Get()) return;
  const int32_t attachedBone = PropertyOf(eNode, kAttachedBoneOf).Get();
  const ScriptList<EntityRef> actors = PropertyOf(eragdoll, kActorsProperty).Get();
  // Actors are matched to the attached bone by name: the character translates each actor's name
  // into a bone index. If the names map to bones 3, 7 and 7 and the attacher sits on bone 7, the
  // second actor is returned. Without a match the reply stays null.
  for (int32_t i = 0; i < actors.Size(); ++i) {
    const EntityRef actor = actors[i].Get();
    const ScriptText name = actor.Get() ? PropertyOf(actor, kNameProperty).Get() : ScriptText("");
    int32_t bone = -1;
    HANDLER_ASK(bone, echaracter, kGetBoneIndexMessage, name);
    if (bone == attachedBone) {
      out = actor;
      return;
    }
  }
}

void WorldFunctions::GetNodeFromActor(ScriptReply<EntityRef> out, EntityRef eActor) {
  out = EntityRef();
  if (!eActor.Get()) return;
  bool has = false;
  // The property is read only after the actor confirms having it, so an actor without an owner
  // property yields null.
  HANDLER_ASK(has, eActor, kHasPropertyMessage, "cnodeowner");
  if (has) out = PropertyOf(eActor, kNodeOwnerOf).Get();
}

// The contact force's length over the mass of the first actor.
void WorldFunctions::GetVolumeBasedOnContactForce(ScriptReply<float> out, PhysicsContactInfo contactInfo) {
  const Vector force = contactInfo.motiondirorcontactforce();
  const float sum = force.x * force.x + force.y * force.y + force.z * force.z;
  // A force of (3, 4, 0) gives a sum of 25 and a length of 5. The comparison also turns a NaN sum
  // into length 0.
  const float length = sum > 0.0f ? std::sqrt(sum) : 0.0f;
  const EntityRef actor = contactInfo.actora();
  // A contact without a first actor counts as mass 0, which GetVolumeBasedOnMassAndForce answers
  // with full volume.
  const float mass = actor.Get() ? PropertyOf(actor, kMassProperty).Get() : 0.0f;
  float volume = 1.0f;
  HANDLER_CALL_FOR(volume, kGetVolumeBasedOnMassAndForce, mass, length);
  out = volume;
}

// A body without mass (or with a negative one) is as loud as the curve goes:
// the force over nothing has no bound, and the curve's bound is 1.
void WorldFunctions::GetVolumeBasedOnMassAndForce(ScriptReply<float> out, float nMass, float nForce) {
  // Written as a negated comparison so that a NaN mass takes this branch too and never reaches the
  // division.
  if (!(nMass > 0.0f)) {
    out = 1.0f;
    return;
  }
  float volume = 1.0f;
  // Passes on force per unit of mass: a force of 10000 on a mass of 50 gives a scale of 200.
  HANDLER_CALL_FOR(volume, kVolumeCalculation, nForce / nMass);
  out = volume;
}

// Maps a force-to-mass ratio to a volume along a fourth-root curve, which rises quickly for weak
// impacts and flattens towards 1. A scale of 0 gives x = 0.3 and a volume of about 0.74, so even
// the lightest contact is clearly audible; from a scale of about 140, x reaches 1 and the volume
// stays there.
void WorldFunctions::VolumeCalculation(ScriptReply<float> out, float nScale) {
  const float x = nScale / 200.0f + 0.3f;
  // Catches NaN, infinity and a negative x, which a scale below about -60 produces. The root of a
  // negative x would be NaN, so all of these answer 1 instead.
  if (!(x >= 0.0f) || std::isinf(x)) {
    out = 1.0f;
    return;
  }
  const float volume = std::pow(x, 0.25f);
  out = volume < 1.0f ? volume : 1.0f;
}

// Slow motion is never applied in a two-player game; restoring 1 always is.
// The physics steps on scaled time, so its rate follows the multiplier to
// keep 60 steps per real second. Without a positive multiplier the rate is
// left as it is (the controller still gets the value).
void WorldFunctions::SetTimeMultiplier(float nTimeMultiplier) {
  int32_t mode = 0;
  HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
  if (mode == kGameModeCoop && nTimeMultiplier != 1.0f) return;
  // Sent before the physics world is looked up, so the controller gets the value even when no
  // world is registered.
  HANDLER_SEND(SceneCtrlLibMasterSceneCtrl(), kCommandSetTimeMultiplier, nTimeMultiplier);
  const EntityRef world = Property(kPhysicsWorld).Get();
  if (!world.Get() || !(nTimeMultiplier > 0.0f)) return;
  // Adding 0.5 before the cast rounds to the nearest whole rate. A multiplier of 0.5 gives 120 Hz,
  // 1 gives 60, and 0.7 gives 85.7, stored as 86.
  PropertyOf(world, kIntegrationRateOf) = static_cast<int32_t>(60.0f / nTimeMultiplier + 0.5f);
}

// Forwards the builtin's answer; false is the reply when the builtin sets nothing.
void WorldFunctions::TestIsLowViolence(ScriptReply<bool> out) {
  bool low = false;
  HANDLER_CALL_FOR(low, kIsLowViolenceBuiltin);
  out = low;
}

// Sleeps for ever on the game clock: the library has no behaviour over time.
struct WorldRoot : WorldLib::Block<WorldRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

}  // namespace worldlib

namespace {
template <typename T>
CellPropertyRef<T> Variable(const WorldLib::Property<T>& decl) {
  // The cell is found by the declaration's index, not by its name, so the order of the variables
  // is part of the contract with every script that uses them. The library entity is looked up on
  // each call and not cached, so a newly registered instance is picked up.
  return CellPropertyRef<T>(GetLibraryEntityByModuleIndex(24), decl.GetIndex());
}
}  // namespace

// The template is private to this translation unit, so these overloads are what other modules can
// link to. A library variable of a new type needs its own overload here and in the header.
CellPropertyRef<EntityRef> WorldLibVariable(const WorldLib::Property<EntityRef>& decl) { return Variable(decl); }
CellPropertyRef<float> WorldLibVariable(const WorldLib::Property<float>& decl) { return Variable(decl); }
CellPropertyRef<int32_t> WorldLibVariable(const WorldLib::Property<int32_t>& decl) { return Variable(decl); }

// Registers the functions, the sleeping root block and the two enumerations. COLLISION_GROUP_TYPES
// values are plain indices that fill 0 to 19, just below the first ragdoll range at 20.
// COLLISION_TYPES values are single bits from 1 to 16384, so they can be combined in a mask:
// trigger 16 with solid 32 gives 48. A new type must take an unused bit.
Script* RegisterWorldLibScript(int moduleIndex) {
  using namespace worldlib;
  // Descriptors of the script-side locals of the first two functions. They are handed over with
  // the function entries below and are separate from the C++ locals in the bodies.
  const ScriptLocalDecl kGroupLocals[] = {{"efirstactor", "entity"}, {"eragdoll", "entity"}, {"i", "integer"}};
  const ScriptLocalDecl kActorLocals[] = {{"echaracter", "entity"}, {"eragdoll", "entity"}, {"i", "integer"}};
  // Each enumeration's values in ascending byte order of their names.
  return RegisterScriptModule<WorldLib>(ScriptModuleHeader("WorldLib", moduleIndex).Base("Node").Library(),
                                        {
                                            Function(kSetCollisionGroupForNodeFunction, kGroupLocals),  // 0
                                            Function(kGetPhysicsActorFromNode, kActorLocals),   // 1
                                            Function(kGetNodeFromActor),                        // 2
                                            Function(kGetVolumeBasedOnContactForceFunction),            // 3
                                            Function(kGetVolumeBasedOnMassAndForce),            // 4
                                            Function(kVolumeCalculation),                       // 5
                                            Function(kSetTimeMultiplierFunction),                       // 6
                                            Function(kTestIsLowViolenceFunction),                       // 7
                                            RootBlock<WorldRoot>(),                             // 8
                                        },
                                        {
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___ACTIVE_CHAR_PHYSICS", 1},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___AI_SYSTEM_WAYPOINT", 11},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___BRANNOCK_PHYSICS", 12},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___BRANNOCK_PHYSICS_TARGET", 13},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___DYNAMIC_WORLD", 5},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___EXPAND_VOLUME_PHYSICS", 7},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___INACTIVE_CHAR_PHYSICS", 2},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___KINEMATIC_RAGDOLL", 4},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___KINEMATIC_RAGDOLL_BR", 9},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___KINEMATIC_RAGDOLL_KOR", 8},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___KORVANE_PHYSICS", 14},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___KORVANE_PHYSICS_TARGET", 15},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___NOT_USED01", 6},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___RAGDOLL_BRANNOCK", 16},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___RAGDOLL_BRANNOCK_TARGET", 17},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___RAGDOLL_IN_WORLD", 3},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___RAGDOLL_KORVANE", 18},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___RAGDOLL_KORVANE_TARGET", 19},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___SIMPLE_RAGDOLL", 10},
                                            {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___WORLD", 0},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___BLOCKER_BRANNOCK", 128},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___BLOCKER_ENEMY", 256},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___BLOCKER_KORVANE", 64},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___BLOCKER_UNDERBOSS", 2048},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___CAMERA", 4},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___CHARACTER_PHYSICS", 2},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___CLOTH", 8},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___MOVEMENT_STOPPER", 512},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___RAGDOLL", 1},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___RAGDOLL_ALLY", 1024},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___SOLID", 32},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___TRIGGER", 16},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___WATER", 4096},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___WAYFIND", 8192},
                                            {"COLLISION_TYPES", "COLLISION_TYPE___WAYPOINT", 16384},
                                        });
}
