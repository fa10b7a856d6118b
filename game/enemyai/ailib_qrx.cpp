// ailib: the AI library (module 27): the AI enumerations, the shared AI
// services and the plain functions the AI scripts call with the library as
// self.
#include "game/enemyai/ailib_qrx.h"

#include <cmath>
#include <string>

#include "game/animationcontrol/animationlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/perception_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"

namespace ailib {

// Supplies the helpers that AI scripts share: creating behaviours, finding definitions and
// targets, judging attacks and facing, steering dodges and ending forced states. Results leave
// through the reply argument, and several functions call one another through the script runtime,
// as the target search does with ShouldAcquireNewTarget and the forced state check with
// StopForcedState. The lasting state lies in the library's variables, above all the definition
// table that RegisterAiDef fills, GetDef reads and UnRegisterAiDef empties. A character's tuning
// is reached separately, from its root through the behaviour handler to the definition that
// handler uses.
const AILib::Property<EntityRef> kGroupManager{"g_eGroupManager:entity", nullptr, nullptr, 3};
// Indexed by character type. An empty entity marks a type without a definition, so entries must
// keep their positions.
const AILib::Property<ScriptList<EntityRef>> kAiDefList{"g_eAiDefList:list(entity)", nullptr, nullptr, 3};
// The AiDef code reads this variable directly by module and index for its speeds and melee
// distance.
const AILib::Property<EntityRef> kGlobalAiParameters{"g_eGlobalAiParameters:entity", nullptr, nullptr, 3};
const AILib::Property<EntityRef> kWaypointController{"g_eWaypointController:entity", nullptr, nullptr, 3};
const AILib::Property<Vector> kInfinityPosition{"g_vInfinityPosition:vector", nullptr, nullptr, 3};

namespace {

// What the functions read of characters, handlers, definitions, physics
// nodes and hits, by property name.
const ScriptNamedProperty<int32_t> kCharacterTypeOf{"_iCharacterType:integer"};
const ScriptNamedProperty<EntityRef> kBehaviorHandlerOf{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<EntityRef> kCharacterDefOf{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kCharacterVisualOf{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<EntityRef> kCharacterPhysicsOf{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kAnimationCtrlOf{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<EntityRef> kAttackTargetOf{"m_eAttackTarget:entity"};
const ScriptNamedProperty<float> kHealthOf{"m_nHealth:number"};
// The character's out-of-play flag: set while it is dead or a placeholder.
const ScriptNamedProperty<bool> kOutOfPlayOf{"m_tIsPlaceHolder:truth"};
const ScriptNamedProperty<bool> kGlobalEnabledOf{"globalEnabled:truth"};
const ScriptNamedProperty<EntityRef> kCharacterRootOf{"m_eCharacterRoot:entity"};
const ScriptNamedProperty<EntityRef> kPerceptionOf{"m_ePerception:entity"};
const ScriptNamedProperty<EntityRef> kAIDefOf{"m_eAIDef:entity"};
const ScriptNamedProperty<float> kAttackDistanceOf{"m_nAttackDistance:number"};
const ScriptNamedProperty<float> kVisualRangeOf{"m_nVisualRange:number"};
const ScriptNamedProperty<int32_t> kAiTypeOf{"m_iaitype:integer"};
const ScriptNamedProperty<int32_t> kFactionOf{"m_iFaction:integer"};
const ScriptNamedProperty<int32_t> kAgentTypeOf{"agentType:integer"};
const ScriptNamedProperty<float> kWidthOf{"width:number"};
const ScriptNamedProperty<float> kHeightOf{"height:number"};
const ScriptNamedProperty<int32_t> kCollisionGroupOf{"collisionGroup:integer"};
const ScriptNamedProperty<ScriptList<EnemyStruct>> kKnownEnemiesOf{"m_KnownEnemyStructList:list(EnemyStruct)"};
const ScriptNamedProperty<ScriptText> kScriptOf{"script:string"};

constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};
constexpr ScriptMessage<ScriptList<PhysicsCastHitInfo>(float, float, Vector, Quat, Vector, int32_t, int32_t)> kCastCapsuleClosestHit{
    "castcapsule_closesthit(width:number,height:number,fromPos:vector,fromOrient:quaternion,toPos:vector,"
    "pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)"};

const float kPi = 3.1415927f;
// Has to agree with AGENT_BASE_TYPE___NORMAL_ENEMY in the enumeration registered at the end.
const int32_t kAgentBaseTypeNormal = 2;
const int32_t kSweepPivotSheetMask = 0x202;
const int32_t kHarmlessCollisionGroup = 2;

// An empty entity yields the world origin, not an error, and a distance measured from it looks
// like any other. Test the entity first where that matters.
Vector WorldPos(const AIFunctions& f, const EntityRef& e) { return e.Get() ? f.PropertyOf(e, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f); }
float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }
// A zero vector stays zero instead of being divided by its length, so two things at the same spot
// give a zero direction and dot products of 0.
Vector Normalised(const Vector& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return length > 0.0f ? Vector(v.x / length, v.y / length, v.z / length) : Vector(0.0f, 0.0f, 0.0f);
}
float Distance(const Vector& a, const Vector& b) {
  const Vector d(a.x - b.x, a.y - b.y, a.z - b.z);
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}
// The AI definition the character's behaviour handler uses.
EntityRef AIDefOf(const AIFunctions& f, const EntityRef& root) {
  // Either link may be missing, and the result is then empty. Callers treat that as a reach or
  // range of 0, or as a criterion that is not met.
  const EntityRef handler = root.Get() ? f.PropertyOf(root, kBehaviorHandlerOf).Get() : EntityRef();
  return handler.Get() ? f.PropertyOf(handler, kAIDefOf).Get() : EntityRef();
}
// Compares the node's own script property with the name; unlike kIsOfTypeMessage it does not ask
// the node about its type.
bool IsScriptNamed(const AIFunctions& f, const EntityRef& e, const char* name) {
  return e.Get() && f.PropertyOf(e, kScriptOf).Get() == name;
}

}  // namespace

void AIFunctions::CreateRootBehavior(ScriptReply<EntityRef> out, EntityRef eCharacterRoot, ScriptText sScript) {
  // Set first, so that the early exits answer with an empty entity.
  out = EntityRef();
  if (sScript.IsEmpty()) return;
  const EntityRef handler = eCharacterRoot.Get() ? PropertyOf(eCharacterRoot, kBehaviorHandlerOf).Get() : EntityRef();
  EntityRef behavior;
  // The node starts as a plain Node and becomes a behaviour only when its script is assigned
  // below.
  HANDLER_CALL_FOR(behavior, kCreateNodeBuiltin, "Node", handler);
  if (!behavior.Get()) return;
  PropertyOf(behavior, kScriptOf) = sScript;
  // Sent after the script is in place, since it is that script which has to receive the character
  // root.
  HANDLER_SEND(behavior, kCommandInit, eCharacterRoot);
  out = behavior;
}

// Character types outside the table have no definition.
void AIFunctions::GetDef(ScriptReply<EntityRef> out, EntityRef eCharacterRoot) {
  out = EntityRef();
  if (!eCharacterRoot.Get()) return;
  const int32_t type = PropertyOf(eCharacterRoot, kCharacterTypeOf).Get();
  // While the table is still empty, every type ends here.
  if (type < 0 || type >= Property(kAiDefList).Size()) return;
  out = Property(kAiDefList)[type].Get();
}

void AIFunctions::GetIndentation(ScriptReply<ScriptText> out, int32_t numindents) {
  // A negative count must not reach the cast: as a size_t it would become an enormous length and
  // the string constructor would throw.
  out = ScriptText(std::string(numindents > 0 ? static_cast<size_t>(numindents) : 0u, ' ').c_str());
}

void AIFunctions::FlatDist(ScriptReply<float> out, Vector v1, Vector v2) {
  // Height is left out: (0, 5, 0) and (3, 0, 4) are 5 apart. The test on sq also turns a NaN into
  // 0.
  const float sq = (v1.x - v2.x) * (v1.x - v2.x) + (v1.z - v2.z) * (v1.z - v2.z);
  out = sq > 0.0f ? std::sqrt(sq) : 0.0f;
}

void AIFunctions::TruthToStr(ScriptReply<ScriptText> out, bool t) { out = t ? "true" : "false"; }

// Rises from 0 to 1 over t in [0, 1], slowly at first: t 0.5 gives about 0.354. Values outside the
// range are clamped, so the curve stays at its ends.
void AIFunctions::HalfBell(ScriptReply<float> out, float t) {
  t = Clamp01(t);
  out = (1.0f - std::cos(kPi * t)) * std::sin(kPi * t / 2.0f) / 2.0f;
}

void AIFunctions::SymmetricHalfBell(ScriptReply<float> out, float t) {
  t = Clamp01(t);
  out = 1.0f - (std::cos(kPi * t) + 1.0f) / 2.0f;
}

// Rises to 1 at half time and falls back to 0 at totaltime, using HalfBell for both halves. For a
// total of 10, elapsed 2.5 gives about 0.354, 5 gives 1 and 7.5 gives about 0.646, so the halves
// are not mirror images. Beyond the total the clamp in HalfBell keeps the result at 0. The total
// must be above 0, because half of it is the divisor.
void AIFunctions::BellFactor(ScriptReply<float> out, float elapsed, float totaltime) {
  const float halftime = totaltime * 0.5f;
  float value = 0.0f;
  if (elapsed < halftime) {
    HANDLER_CALL_FOR(value, kHalfBell, elapsed / halftime);
    out = value;
    return;
  }
  HANDLER_CALL_FOR(value, kHalfBell, (elapsed - halftime) / halftime);
  out = 1.0f - value;
}

// Maps a character type to an AGENT_BASE_TYPE value. Types 0 and 1 are the player characters'
// value 1, type 25 is the underboss value 6, and the rest are told apart by parts of their
// enumeration name.
void AIFunctions::DeriveBaseAgentBaseType(ScriptReply<int32_t> out, int32_t iCharacterType) {
  if (iCharacterType == 0 || iCharacterType == 1) {
    out = 1;
    return;
  }
  if (iCharacterType == 25) {
    out = 6;
    return;
  }
  ScriptFunctionLocal<ScriptText> s;
  HANDLER_CALL_FOR(s, kGetEnumMemberNameFromValueFormattedBuiltin, "CHARACTER_TYPES", iCharacterType);
  // A null text becomes an empty name, which matches no part and so gives the normal type.
  const std::string name = s.Get().CStr() ? s.Get().CStr() : "";
  const auto foundAbove0 = [&name](const char* part) {
    const size_t at = name.find(part);
    // The part has to follow something: a name that begins with it does not count, and find
    // reports only the first occurrence.
    return at != std::string::npos && at > 0;
  };
  // The first match wins, so a name holding both _BIG and _LEADER gives 4, not 5. Renaming a
  // CHARACTER_TYPES member can therefore change its base type.
  out = foundAbove0("_BIG") ? 4 : foundAbove0("_FAST") ? 3 : foundAbove0("_LEADER") ? 5 : kAgentBaseTypeNormal;
}

// Keeps the dodger facing the attacker while it moves away or to the side. Both positions come
// from the visuals, and height is dropped so that the headings are level.
void AIFunctions::SetGoodDodgeDir(EntityRef eAttacker, EntityRef eDodger) {
  if (!eAttacker.Get() || !eDodger.Get()) return;
  const Vector a = WorldPos(*this, PropertyOf(eAttacker, kCharacterVisualOf).Get());
  const Vector d = WorldPos(*this, PropertyOf(eDodger, kCharacterVisualOf).Get());
  const Vector vdir = Normalised(Vector(a.x - d.x, 0.0f, a.z - d.z));
  float nfaceheading = 0.0f;
  HANDLER_CALL_FOR(nfaceheading, mathlib::kToHeading, vdir);
  // Straight back is the choice as long as the attacker is aiming at somebody else.
  Vector vdirtododge(-vdir.x, -vdir.y, -vdir.z);
  if (PropertyOf(eAttacker, kAttackTargetOf).Get().Get() == eDodger.Get()) {
    // The dodger itself is the target, so it steps at a right angle to the line between them, with
    // the random number picking the side. For vdir (0, 0, 1) the two choices are (-1, 0, 0) and
    // (1, 0, 0).
    vdirtododge = Vector(-vdir.z, 0.0f, vdir.x);
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    if (r < 0.5f) vdirtododge = Vector(vdir.z, 0.0f, -vdir.x);
  }
  float nmoveheading = 0.0f;
  HANDLER_CALL_FOR(nmoveheading, mathlib::kToHeading, vdirtododge);
  HANDLER_SEND(eDodger, characterroot::kSetMovement, nmoveheading, nfaceheading, 0.0f);
  float angle = 0.0f;
  // The animation is given the movement relative to the facing, so the difference is normalised
  // before it is passed on.
  HANDLER_CALL_FOR(angle, mathlib::kNormalizeAngle, nfaceheading - nmoveheading);
  HANDLER_CALL(animationlib::kSetAnimationValue, PropertyOf(eDodger, kAnimationCtrlOf).Get(), 2, angle);
}

// Answers true only if both characters are in play, the target is not immune to this attacker and
// the distance is within reach. The cheap property tests come before the query to the target.
void AIFunctions::MayAttack(ScriptReply<bool> out, EntityRef eAttackerCharacterRoot, EntityRef eTargetCharacterRoot) {
  out = false;
  if (!eAttackerCharacterRoot.Get() || !eTargetCharacterRoot.Get()) return;
  if (PropertyOf(eAttackerCharacterRoot, kOutOfPlayOf).Get() || PropertyOf(eTargetCharacterRoot, kOutOfPlayOf).Get()) return;
  bool immune = false;
  HANDLER_ASK(immune, eTargetCharacterRoot, characterroot::kAnimationIsImmuneToAttacks, eAttackerCharacterRoot);
  if (immune) return;
  const EntityRef def = AIDefOf(*this, eAttackerCharacterRoot);
  // Without a definition the reach is 0, which leaves only a target at exactly the same position.
  const float reach = def.Get() ? PropertyOf(def, kAttackDistanceOf).Get() : 0.0f;
  // The distance includes height, and a target exactly at the reach still counts: reach 3 accepts
  // 3.0 but not 3.1.
  out = Distance(WorldPos(*this, eAttackerCharacterRoot), WorldPos(*this, eTargetCharacterRoot)) <= reach;
}

void AIFunctions::IsPosBehind(ScriptReply<bool> out, Vector vPos, EntityRef eCharacterRoot) {
  // Leaves without writing the reply, so the caller keeps whatever value the reply held.
  if (!eCharacterRoot.Get()) return;
  Vector characterdir(0.0f, 0.0f, 0.0f);
  // Local +z is the forward axis. It is turned into world space through the visual, while the
  // position below is the character root's.
  HANDLER_ASK(characterdir, PropertyOf(eCharacterRoot, kCharacterVisualOf).Get(), kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, 1.0f));
  characterdir = Normalised(Vector(characterdir.x, 0.0f, characterdir.z));
  const Vector p = WorldPos(*this, eCharacterRoot);
  const Vector targetdir = Normalised(Vector(vPos.x - p.x, 0.0f, vPos.z - p.z));
  // Below -0.2 means more than about 101.5 degrees away from the facing direction, so a point
  // directly to the side is not behind. Facing (0, 0, 1), a direction of (0.6, 0, -0.8) gives -0.8
  // and counts. A position on the character itself gives 0 and does not.
  out = targetdir.x * characterdir.x + targetdir.y * characterdir.y + targetdir.z * characterdir.z < -0.2f;
}

void AIFunctions::IsAFacingB(ScriptReply<bool> out, EntityRef eA, EntityRef eB) {
  if (!eA.Get() || !eB.Get()) return;
  const Vector a = WorldPos(*this, eA);
  const Vector b = WorldPos(*this, eB);
  Vector local(0.0f, 0.0f, 0.0f);
  // Expresses the direction to B in the space of A's visual, where the sign of z tells front from
  // back.
  HANDLER_ASK(local, PropertyOf(eA, kCharacterVisualOf).Get(), kConvertDirectionFromWorldSpaceMessage,
              Normalised(Vector(b.x - a.x, b.y - a.y, b.z - a.z)));
  // The whole front half counts, including exactly sideways. This is wider than the complement of
  // IsPosBehind would suggest only in name: that test leaves a band beyond the side that is
  // neither behind nor faced.
  out = local.z >= 0.0f;
}

// The brain's query answers whether it was accepted; whether the position is
// reachable arrives a frame later, to the brain's own script. The probes go
// out as written, but their acceptance is no answer: the result is false.
void AIFunctions::IsReachablePosition(ScriptReply<bool> out, EntityRef eWayfind, Vector vPos, float nStepSize, int32_t iIterations) {
  out = false;
  if (!eWayfind.Get()) return;
  // The queries are made with the follow agent type. The brain's own value is saved here and put
  // back at the end, so an exit added in between would have to restore it too.
  const int32_t saved = PropertyOf(eWayfind, kAgentTypeOf).Get();
  PropertyOf(eWayfind, kAgentTypeOf) = kAgentFollow;
  bool accepted = false;
  HANDLER_ASK(accepted, eWayfind, kIsPosReachable, vPos);
  // The bound is inclusive and each round sends six probes, those of round 0 all at vPos itself.
  // With a step of 0.5 and 2 iterations the offsets are 0, 0.5 and 1, which makes 19 queries with
  // the one above. The entity is tested again each round because the messages may have removed it.
  for (int32_t i = 0; i <= iIterations && eWayfind.Get(); ++i) {
    const float o = static_cast<float>(i) * nStepSize;
    const Vector probes[] = {Vector(vPos.x, vPos.y + o, vPos.z), Vector(vPos.x, vPos.y - o, vPos.z),
                             Vector(vPos.x, vPos.y, vPos.z + o), Vector(vPos.x, vPos.y, vPos.z - o),
                             Vector(vPos.x + o, vPos.y, vPos.z), Vector(vPos.x - o, vPos.y, vPos.z)};
    for (const Vector& probe : probes) HANDLER_ASK(accepted, eWayfind, kIsPosReachable, probe);
  }
  if (eWayfind.Get()) PropertyOf(eWayfind, kAgentTypeOf) = saved;
}

// Answers true while a forced state is to go on. The criteria are bits in a mask, and the first
// one that is met ends the state; later ones are then not evaluated.
void AIFunctions::CheckForcedState(ScriptReply<bool> out, EntityRef eBehavior, ForcedStateData localState) {
  out = false;
  if (localState.iForcedState() == 0) return;
  const int32_t mask = localState.iForcedStateStopCriteriaBitMask();
  const EntityRef root = eBehavior.Get() ? PropertyOf(eBehavior, kCharacterRootOf).Get() : EntityRef();
  // A state with no criterion at all is ended at the first check.
  bool ends = mask == 0;
  if (!ends && (mask & kStopCriteriaLeaderPresent)) {
    const EntityRef def = root.Get() ? PropertyOf(root, kCharacterDefOf).Get() : EntityRef();
    bool present = false;
    HANDLER_ASK(present, WorldLibCombatOrchestrator(), kCommandLeaderPresent, def.Get() ? PropertyOf(def, kFactionOf).Get() : 0);
    // The state is held while the orchestrator reports a leader for the faction and ends once it
    // does not. Without a character definition, faction 0 is asked about.
    ends = !present;
  }
  // The stop time is a point on the game clock, not a duration, and it must have been passed, not
  // merely reached.
  if (!ends && (mask & kStopCriteriaTimer)) ends = WorldLibGameTime() > localState.nForcedStateStopTime();
  if (!ends && (mask & kStopCriteriaEnemyInMeleeRange)) {
    EntityRef etarget;
    HANDLER_ASK(etarget, PropertyOf(eBehavior, kPerceptionOf).Get(), kCommandGetTarget);
    const EntityRef def = AIDefOf(*this, root);
    // Needs both a target and a definition; lacking either, the criterion is not met. The
    // comparison is strict, unlike the one in MayAttack.
    ends = etarget.Get() && def.Get() && Distance(WorldPos(*this, etarget), WorldPos(*this, root)) < PropertyOf(def, kAttackDistanceOf).Get();
  }
  if (!ends && (mask & kStopCriteriaStateNotRunning)) {
    // A prone character keeps its state: the forced behaviour is not looked up, so running stays
    // true. The same holds when no forced behaviour is found.
    bool prone = false;
    HANDLER_ASK(prone, root, characterroot::kIsProne);
    EntityRef forced;
    if (!prone) HANDLER_ASK(forced, eBehavior, kCommandGetForcedState);
    bool running = true;
    if (forced.Get()) HANDLER_ASK(running, forced, kCommandIsBehaviorRunning);
    ends = !running;
  }
  if (ends) {
    // The reply is already false, so stopping and leaving is enough.
    HANDLER_CALL(kStopForcedState, eBehavior, localState);
    return;
  }
  out = true;
}

// Tells the behaviour to stop before the record is cleared. With iForcedState back at 0,
// CheckForcedState returns at its first test for this record.
void AIFunctions::StopForcedState(EntityRef eBehavior, ForcedStateData localState) {
  HANDLER_SEND(eBehavior, kCommandStopForcedState);
  localState.iForcedStateStopCriteriaBitMask() = 0;
  localState.nForcedStateStopTime() = -1.0f;
  localState.iForcedState() = 0;
}

void AIFunctions::ShouldAcquireNewTarget(ScriptReply<bool> out, EntityRef eTarget) {
  // The test for an empty target has to stand first, since the others read its properties. Any
  // single reason is enough: out of play, no health left, or disabled.
  out = !eTarget.Get() || PropertyOf(eTarget, kOutOfPlayOf).Get() || PropertyOf(eTarget, kHealthOf).Get() <= 0.0f ||
        !PropertyOf(eTarget, kGlobalEnabledOf).Get();
}

// Each hit is harmless when it is the target's own capsule, or an actor of
// the harmless collision group.
void AIFunctions::AttackPathClear(ScriptReply<bool> out, float nHeading, float nLength, EntityRef eCharacterRoot, EntityRef eTarget) {
  // Sweeps the character's capsule along the heading and examines what it meets. The path counts
  // as clear only if each hit is harmless, and so also when there is no hit.
  Vector vmovedir(0.0f, 0.0f, 0.0f);
  HANDLER_CALL_FOR(vmovedir, mathlib::kToDirection, nHeading);
  const EntityRef ephys = eCharacterRoot.Get() ? PropertyOf(eCharacterRoot, kCharacterPhysicsOf).Get() : EntityRef();
  const EntityRef world = WorldLibPhysicsSimulation();
  bool isWorld = false;
  if (world.Get()) HANDLER_ASK(isWorld, world, kIsOfTypeMessage, "PhysicsWorld");
  // Without a physics world or a body there is nothing to sweep, and the path is taken as clear.
  if (!isWorld || !ephys.Get()) {
    out = true;
    return;
  }
  const Vector pos = WorldPos(*this, ephys);
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> collinfolist;
  // The capsule is made 0.01 smaller in both measures than the body. The start is raised by 0.5,
  // while the end is worked out from the unraised position.
  HANDLER_ASK(collinfolist, world, kCastCapsuleClosestHit, PropertyOf(ephys, kWidthOf).Get() - 0.01f,
              PropertyOf(ephys, kHeightOf).Get() - 0.01f, Vector(pos.x, pos.y + 0.5f, pos.z),
              PropertyOf(ephys, kWorldOrientProperty).Get(),
              Vector(pos.x + vmovedir.x * nLength, pos.y + vmovedir.y * nLength, pos.z + vmovedir.z * nLength), kSweepPivotSheetMask, 0);
  bool treturn = true;
  // The first hit that blocks ends the loop, since no later hit can make the path clear again.
  for (int32_t i = 0; i < collinfolist.Get().Size() && treturn; ++i) {
    const EntityRef node = collinfolist.Get()[i]->node();
    if (IsScriptNamed(*this, node, "CharacterPhysics")) {
      // A character's capsule is judged by its owner alone: only the intended target may stand in
      // the way, and the collision group is not consulted.
      treturn = PropertyOf(node, kCharacterRootOf).Get().Get() == eTarget.Get();
    } else {
      const EntityRef actor = collinfolist.Get()[i]->actor();
      // A hit that names no actor cannot show a collision group and therefore blocks.
      treturn = actor.Get() && PropertyOf(actor, kCollisionGroupOf).Get() == kHarmlessCollisionGroup;
    }
  }
  collinfolist.Get().Clear();
  out = treturn;
}

void AIFunctions::PathClear(ScriptReply<bool> out, EntityRef, Vector) {
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> collinfolist;
  collinfolist.Get().Clear();
  out = true;
}

// The visual range is compared with squared distances as it stands.
void AIFunctions::FindClosestTargetWithTacticalOptions(ScriptReply<EntityRef> out, EntityRef eCharacterRoot, EntityRef ePerception,
                                                       int32_t iTacticalBitmask) {
  out = EntityRef();
  // Refreshes the tactical bits before they are read below, so that the filter works on current
  // values.
  HANDLER_SEND(ePerception, kCommandUpdateTacticalInfo);
  if (!ePerception.Get()) return;
  ScriptFunctionLocal<ScriptList<EntityRef>> resultlist;
  // The count is taken once while entries are fetched by index in each round, so the known enemies
  // must not become fewer during the loop.
  const int32_t count = PropertyOf(ePerception, kKnownEnemiesOf).Get().Size();
  for (int32_t i = 0; i < count; ++i) {
    const EntityRef candidate = PropertyOf(ePerception, kKnownEnemiesOf).Get()[i]->eCharacterRoot();
    const int32_t info = PropertyOf(ePerception, kKnownEnemiesOf).Get()[i]->iTacticalInfo();
    bool unusable = true;
    HANDLER_CALL_FOR(unusable, kShouldAcquireNewTarget, candidate);
    // Every requested bit has to be set. For mask 130 (2 + 128), info 146 passes and info 2 does
    // not; mask 0 lets through each usable enemy.
    if (!unusable && (info & iTacticalBitmask) == iTacticalBitmask) resultlist.Get().PushBack(candidate);
  }
  if (resultlist.Get().Size() == 0) return;
  const EntityRef def = AIDefOf(*this, eCharacterRoot);
  // Serves as the limit first and then as the best squared distance so far. A range of 25 thus
  // admits enemies nearer than 5 units, and without a definition the limit of 0 admits none.
  float nclosestdist = def.Get() ? PropertyOf(def, kVisualRangeOf).Get() : 0.0f;
  int32_t iclosestindex = -1;
  const Vector self = WorldPos(*this, eCharacterRoot);
  for (int32_t i = 0; i < resultlist.Get().Size(); ++i) {
    const Vector at = WorldPos(*this, resultlist.Get()[i].Get());
    const float dsq = (at.x - self.x) * (at.x - self.x) + (at.y - self.y) * (at.y - self.y) + (at.z - self.z) * (at.z - self.z);
    // Being strict, this keeps the earlier entry when two are equally near.
    if (dsq < nclosestdist) {
      nclosestdist = dsq;
      iclosestindex = i;
    }
  }
  if (iclosestindex >= 0) out = resultlist.Get()[iclosestindex].Get();
}

// A definition whose type lies outside the table is not entered.
void AIFunctions::RegisterAiDef(EntityRef aiDef) {
  if (!aiDef.Get()) return;
  const int32_t types = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kCharacterTypeCount).Get();
  // Sizes the table on first use, one empty slot per character type. If the project's count grows
  // later, the table is cleared and rebuilt, and definitions entered before that have to register
  // again.
  if (Property(kAiDefList).Size() < types) {
    Property(kAiDefList).Clear();
    for (int32_t i = 0; i < types; ++i) Property(kAiDefList).PushBack(EntityRef());
  }
  const int32_t type = PropertyOf(aiDef, kAiTypeOf).Get();
  if (type < 0 || type >= Property(kAiDefList).Size()) return;
  // A later definition of the same type replaces the earlier one.
  Property(kAiDefList)[type] = aiDef;
}

void AIFunctions::UnRegisterAiDef(EntityRef aiDef) {
  // Searches by entity, not by type, so it still works if the definition's type has changed since.
  // The slot is emptied, not removed, because removal would shift the types behind it. A
  // definition that has been replaced is no longer found, and its successor stays.
  const int32_t at = Property(kAiDefList).Find(aiDef);
  if (at >= 0) Property(kAiDefList)[at] = EntityRef();
}

void AIFunctions::ShowHeadingAndFacing(EntityRef, float, float) {}

}  // namespace ailib

// Lets C++ code fetch the group manager without running as the library. Before the library entity
// exists the answer is empty.
EntityRef AILibGroupManager() {
  Entity* library = AILib::GetLibraryEntity();
  return library ? PropertyRef<EntityRef>(library, ailib::kGroupManager.GetModule(), ailib::kGroupManager.GetIndex()).Get() : EntityRef();
}

// Registers the functions with their tables of locals, and the enumerations that scripts and
// property menus refer to by name. STOP_CRITERIA and TACTICAL_INFO values are single bits, to be
// combined in the masks that CheckForcedState and the target search test; IS_NOT_STUNNED_OR_PRONE
// has a bit of its own and is not the sum of the two others.
Script* RegisterAILibScript(int moduleIndex) {
  using namespace ailib;
  // These tables describe script locals by name and type for the registration; the C++ bodies
  // above do not read them.
  const ScriptLocalDecl kBehaviorLocals[] = {{"behavior", "entity"}};
  const ScriptLocalDecl kIndentLocals[] = {{"str", "string"}, {"i", "integer"}};
  const ScriptLocalDecl kT2Locals[] = {{"t2", "number"}};
  const ScriptLocalDecl kNLocals[] = {{"n", "number"}};
  const ScriptLocalDecl kBellLocals[] = {{"value", "number"}, {"halftime", "number"}};
  const ScriptLocalDecl kSLocals[] = {{"s", "string"}};
  const ScriptLocalDecl kDodgeLocals[] = {{"vdirtododge", "vector"}, {"nfaceheading", "number"}, {"nmoveheading", "number"}};
  const ScriptLocalDecl kBehindLocals[] = {{"characterdir", "vector"}, {"targetdir", "vector"}, {"dot", "number"}};
  const ScriptLocalDecl kFacingLocals[] = {{"vdir", "vector"}};
  const ScriptLocalDecl kReachLocals[] = {{"result", "vector"}, {"iagenttype", "integer"}, {"i", "integer"}, {"voffset", "vector"}};
  const ScriptLocalDecl kForcedLocals[] = {{"etarget", "entity"}};
  const ScriptLocalDecl kAttackPathLocals[] = {{"vmovedir", "vector"},  {"ephys", "entity"}, {"collinfolist", "list(physicscasthitinfo)"},
                                               {"pos", "vector"},       {"ireferencestotargetfound", "integer"},
                                               {"i", "integer"},        {"treturn", "truth"}};
  const ScriptLocalDecl kPathLocals[] = {{"vmovedir", "vector"}, {"nlength", "number"}, {"ephys", "entity"},
                                         {"collinfolist", "list(physicscasthitinfo)"}, {"pos", "vector"}};
  const ScriptLocalDecl kClosestLocals[] = {{"resultlist", "list(entity)"}, {"i", "integer"}, {"nclosestdist", "number"}, {"iclosestindex", "integer"}};
  // Shared by the two functions that maintain the definition table.
  const ScriptLocalDecl kILocals[] = {{"i", "integer"}};
  // Each enumeration's values in ascending byte order of their names.
  return RegisterScriptModule<AILib>(
      ScriptModuleHeader("AILib", moduleIndex).Base("Node").Library(),
      {
          Function(kCreateRootBehavior, kBehaviorLocals),                 // 0
          Function(kGetDef),                                              // 1
          Function(kGetIndentation, kIndentLocals),                       // 2
          Function(kFlatDist),                                            // 3
          Function(kTruthToStr),                                          // 4
          Function(kHalfBell, kT2Locals),                                 // 5
          Function(kSymmetricHalfBell, kNLocals),                         // 6
          Function(kBellFactor, kBellLocals),                             // 7
          Function(kDeriveBaseAgentBaseType, kSLocals),                   // 8
          Function(kSetGoodDodgeDir, kDodgeLocals),                       // 9
          Function(kMayAttack),                                           // 10
          Function(kIsPosBehind, kBehindLocals),                          // 11
          Function(kIsAFacingB, kFacingLocals),                           // 12
          Function(kIsReachablePosition, kReachLocals),                   // 13
          Function(kCheckForcedState, kForcedLocals),                     // 14
          Function(kStopForcedState),                                     // 15
          Function(kShouldAcquireNewTarget),                              // 16
          Function(kAttackPathClear, kAttackPathLocals),                  // 17
          Function(kPathClear, kPathLocals),                              // 18
          Function(kFindClosestTargetWithTacticalOptions, kClosestLocals),  // 19
          Function(kRegisterAiDef, kILocals),                             // 20
          Function(kUnRegisterAiDef, kILocals),                           // 21
          Function(kShowHeadingAndFacing),                                // 22
          RootBlock<SharedRoot<AILib>>(),                                 // 23
      },
      {
          {"ROOT_BEHAVIOR", "ROOT_BEHAVIOR___NONE", -1},
          {"ROOT_BEHAVIOR", "ROOT_BEHAVIOR___PRIMARY", 0},
          {"ROOT_BEHAVIOR", "ROOT_BEHAVIOR___SECONDARY", 1},
          {"STATE_OF_MIND", "STATE_OF_MIND___AGGRESSIVE", 1},
          {"STATE_OF_MIND", "STATE_OF_MIND___PASSIVE", 0},
          {"AI_DEF_TYPE", "AI_DEF_TYPE___BASE_DEF", 0},
          {"AI_DEF_TYPE", "AI_DEF_TYPE___LEADER_DEF", 1},
          {"AGENT_BASE_TYPE", "AGENT_BASE_TYPE___BIG_ENEMY", 4},
          {"AGENT_BASE_TYPE", "AGENT_BASE_TYPE___FAST_ENEMY", 3},
          {"AGENT_BASE_TYPE", "AGENT_BASE_TYPE___INVALID", 0},
          {"AGENT_BASE_TYPE", "AGENT_BASE_TYPE___LEADER", 5},
          {"AGENT_BASE_TYPE", "AGENT_BASE_TYPE___NORMAL_ENEMY", 2},
          {"AGENT_BASE_TYPE", "AGENT_BASE_TYPE___PLAYER_CHARACTER", 1},
          {"AGENT_BASE_TYPE", "AGENT_BASE_TYPE___UNDERBOSS", 6},
          {"ENEMY", "ENEMY___ATTACKING", 4},
          {"ENEMY", "ENEMY___BRAINLESS_AUTOTARGET", 6},
          {"ENEMY", "ENEMY___CHASING", 2},
          {"ENEMY", "ENEMY___FOLLOW_PIVOT", 5},
          {"ENEMY", "ENEMY___HANG_BACK", 7},
          {"ENEMY", "ENEMY___IDLING", 3},
          {"ENEMY", "ENEMY___INACTIVE", 1},
          {"ENEMY", "ENEMY___NO_STATE", 0},
          {"ENEMY", "ENEMY___RETURN_TO_COMBAT_ZONE", 8},
          {"STOP_CRITERIA", "STOP_CRITERIA___ENEMY_IN_MELEE_RANGE", 4},
          {"STOP_CRITERIA", "STOP_CRITERIA___LEADER_PRESENT", 1},
          {"STOP_CRITERIA", "STOP_CRITERIA___NONE", 0},
          {"STOP_CRITERIA", "STOP_CRITERIA___STATE_NOT_RUNNING", 8},
          {"STOP_CRITERIA", "STOP_CRITERIA___TIMER", 2},
          {"TACTICAL_INFO", "TACTICAL_INFO___CURRENT_TARGET", 8192},
          {"TACTICAL_INFO", "TACTICAL_INFO___INVALID", 0},
          {"TACTICAL_INFO", "TACTICAL_INFO___IS_ATTACKING_ME", 1},
          {"TACTICAL_INFO", "TACTICAL_INFO___IS_NOT_PRONE", 128},
          {"TACTICAL_INFO", "TACTICAL_INFO___IS_NOT_STUNNED", 32},
          {"TACTICAL_INFO", "TACTICAL_INFO___IS_NOT_STUNNED_OR_PRONE", 256},
          {"TACTICAL_INFO", "TACTICAL_INFO___IS_PRIMARY_TARGET", 65536},
          {"TACTICAL_INFO", "TACTICAL_INFO___IS_PRONE", 64},
          {"TACTICAL_INFO", "TACTICAL_INFO___IS_STUNNED", 16},
          {"TACTICAL_INFO", "TACTICAL_INFO___LOW_HEALTH", 32768},
          {"TACTICAL_INFO", "TACTICAL_INFO___NOT_CURRENT_TARGET", 16384},
          {"TACTICAL_INFO", "TACTICAL_INFO___OUTSIDE_MELEE_RANGE", 4},
          {"TACTICAL_INFO", "TACTICAL_INFO___PLACEMENT_FRONT", 512},
          {"TACTICAL_INFO", "TACTICAL_INFO___PLACEMENT_LEFT", 2048},
          {"TACTICAL_INFO", "TACTICAL_INFO___PLACEMENT_REAR", 1024},
          {"TACTICAL_INFO", "TACTICAL_INFO___PLACEMENT_RIGHT", 4096},
          {"TACTICAL_INFO", "TACTICAL_INFO___WITHIN_ATTACK_RANGE", 8},
          {"TACTICAL_INFO", "TACTICAL_INFO___WITHIN_MELEE_RANGE", 2},
          {"UNDERBOSS_PHASES", "FLEE", 0},
          {"UNDERBOSS_PHASES", "PHASE1", 1},
          {"UNDERBOSS_PHASES", "PHASE2", 2},
          {"UNDERBOSS_PHASES", "PHASE3", 3},
          {"UNDERBOSS_PHASES", "PHASE4", 4},
      });
}
