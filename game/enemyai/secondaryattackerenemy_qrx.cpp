// SecondaryAttackerEnemy (module 341): the movement of an attacking enemy
// that is not among the primary attackers of its target. By the distance to
// the target it backs off (inside attack distance), stands and taunts
// (inside melee range), moves out to the side where fewer allies stand
// (inside the orchestrator's engagement distance) or only turns towards the
// target. The AI brain walks the character in Goto mode towards a private
// pivot; every heading and speed sent goes through SetMovement, which
// smooths them.
#include <cmath>
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/perception_qrx.h"
#include "game/enemyai/globalaiparameters_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace secondaryattackerenemy {

using namespace behaviormovement;

// Runs one decision per frame while the behaviour has focus. The state's loop asks perception for
// the target, Measure turns it into a distance and two wanted headings, and one of four branches
// picks the goal, places the pivot and hands headings and speed to SetMovement. The wanted
// headings, their smoothed counterparts, the ally list and the pivot live in module properties,
// which the state and the private functions share. OnInit has to come first, since it creates the
// pivot and sets the turn rate, and Start then seeds the smoothed values before the first
// SetMovement.
struct SecondaryAttackerEnemy : ScriptModule<SecondaryAttackerEnemy, Behavior> {};
using M = SecondaryAttackerEnemy;

// Working list, emptied and refilled by GetAllies each time DetermineForwardHeading has a target.
// Indices into it hold only within that one call.
const M::Property<ScriptList<EntityRef>> kOtherAttackersList{"_OtherAttackersList:list(entity)", nullptr, nullptr, 0};  // 4
// Wanted heading, before smoothing. Measure points it at the pivot, and the branch that runs may
// overwrite it.
const M::Property<float> kMoveHeading{"_nMoveHeading:number", nullptr, nullptr, 0};        // 5
const M::Property<float> kFaceHeading{"_nFaceHeading:number", nullptr, nullptr, 0};        // 6
const M::Property<ScriptText> kDebugString{"_sDebugString:string", nullptr, nullptr, 0};  // 7
// Radians per second, converted from kMaxTurnDegPerSecond in OnInit: 200 degrees become about
// 3.49.
const M::Property<float> kMaxTurnRate{ScriptPropertyId{0xBF149BC4u}, nullptr, nullptr, 0};  // 8 _nMaxTurnRate
// This and the next two hold the smoothed values last worked out by SetMovement. They carry over
// from frame to frame, so a jump in a wanted value becomes a gradual change.
const M::Property<float> kPrevMoveHeading{"_nPrevMoveHeading:number", nullptr, nullptr, 0};  // 9
const M::Property<float> kPrevHeading{"_nPrevHeading:number", nullptr, nullptr, 0};          // 10
const M::Property<float> kPrevSpeed{"_nPrevSpeed:number", nullptr, nullptr, 0};              // 11
const M::Property<EntityRef> kGotoPivot{"_eGotoPivot:entity", nullptr, nullptr, 0};          // 12

// The turn allowed per second, degrees; the speed change per second.
const float kMaxTurnDegPerSecond = 200.0f;
// Very slow against kStopCut: at this rate a speed of 0.28 would need 5.6 seconds to reach 0,
// which is why a wanted stop is cut short.
const float kSpeedChangePerSecond = 0.05f;
// A wanted speed of 0 cuts a smoothed speed below this to 0 at once.
const float kStopCut = 0.3f;
// Allies more than this off the line to the target stand behind (radians).
const float kBehindAngle = 1.570796f;
// The distance added when the chosen side has no ally to move past.
const float kNoAllyDistance = 3.0f;
// SPEAK_ID___TAUNT.
const int32_t kSpeakTaunt = 1;
// The taunt mark: an arrow from 1.5 m to 3.5 m above the character.
const char* const kDebugChannel = "AI";
const float kTauntMarkFrom = 1.5f;
const float kTauntMarkTo = 3.5f;
const float kTauntMarkWidth = 0.05f;
const char* const kGotoPivotName = "Secondary Goto Target Node";

constexpr ScriptMessage<bool()> kMayMove{"command_may_move:truth"};
constexpr ScriptMessage<void(EntityRef, ScriptList<EntityRef>)> kGetAttackers{
    "command_get_attackers(eCharacterRoot:entity,returnList:list(entity))"};
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};
const ScriptNamedProperty<float> kRootFaceHeading{"m_nFaceHeading:number"};
const ScriptNamedProperty<float> kRootMoveHeading{"m_nMoveHeading:number"};
const ScriptNamedProperty<EntityRef> kRootCharacterVisual{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<int32_t> kBrainFaction{"agentFaction:integer"};
const ScriptNamedProperty<float> kDefCombatInfluenceSphere{"m_nCombatInfluenceSphere:number"};
const ScriptNamedProperty<float> kOrchestratorEngagementDist{"m_nEngagementDist:number"};

using Ctx = ScriptModuleContext<M>;
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
EntityRef Brain(const Ctx& c) { return Of(c, Character(c), kRootAIBrain); }
EntityRef Definition(const Ctx& c) { return Of(c, Inherited(c, behavior::kBehaviorHandler), kHandlerAIDef); }
float FrameTime() { return BuiltinValueOf(kTimePassedValue); }

// A zero vector stays zero instead of dividing by its length, so callers need not check for two
// characters on the same spot.
Vector Unit(const Vector& v) {
  const float length = LengthOf(v);
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

// A character's combat influence sphere: its definition's, an enemy's or a
// boss's; 0 (no sphere) for any other definition.
float InfluenceSphereOf(const Ctx& c, const EntityRef& character) {
  // The definition is reached through the character's behaviour handler. The sphere is read only
  // after the definition's kind has been checked.
  const EntityRef def = Of(c, Of(c, character, kRootBehaviorHandler), kHandlerAIDef);
  return IsDefinitionOf(def, {kEnemyDefIndex, kUnderbossDefIndex}) ? c.PropertyOf(def, kDefCombatInfluenceSphere).Get()
                                                                    : 0.0f;
}
// Falls back to the default distance when either the AI library or its global parameters entity is
// absent, so the taunt band always has a limit.
float MeleeMaxDistance(const Ctx& c) {
  Entity* library = AILib::GetLibraryEntity();
  const EntityRef globals = library ? c.PropertyOf(EntityRef(library), ailib::kGlobalAiParameters).Get() : EntityRef();
  return globals.Get() ? c.PropertyOf(globals, globalaiparameters::kMeleeMaxDistance).Get()
                       : globalaiparameters::kDefaultMeleeMaxDistance;
}
float EngagementDist(const Ctx& c) { return Of(c, WorldLibCombatOrchestrator(), kOrchestratorEngagementDist); }

struct Functions : M::Functions<Functions> {
  void GetAllies(EntityRef eTarget, ScriptList<EntityRef> Ret);
  void DetermineForwardHeading(ScriptReply<bool> out);
  void SetMovement(float nMoveHeading, float nFaceHeading, float nSpeed, bool tForce);
};
constexpr ScriptFunctionRef<&Functions::GetAllies> kGetAllies{"GetAllies(eTarget:entity,Ret:list(entity))"};
constexpr ScriptFunctionRef<&Functions::DetermineForwardHeading> kDetermineForwardHeading{"DetermineForwardHeading():truth"};
constexpr ScriptFunctionRef<&Functions::SetMovement> kSetMovement{
    "SetMovement(nMoveHeading:number,nFaceHeading:number,nSpeed:number,tForce:truth)"};

// Asks the orchestrator for the attackers of eTarget and then prunes that list in place. The
// caller reads the result through the list it passed in, so Ret must be changed itself and not
// replaced by a filtered copy.
void Functions::GetAllies(EntityRef eTarget, ScriptList<EntityRef> Ret) {
  Ret.Clear();
  HANDLER_SEND(WorldLibCombatOrchestrator(), kGetAttackers, eTarget, Ret);
  const EntityRef character = Character(*this);
  const Vector own = PositionOf(*this, character);
  int32_t i = 0;
  // The index advances only past a kept entry. After an erase the next entry has moved into slot
  // i: dropping B from A, B, C puts C at index 1, and stepping on would skip it.
  while (i < Ret.Size()) {
    const EntityRef e = Ret[i].Get();
    bool keep = true;
    if (e.Get() && PropertyOf(e, kRootOutOfPlay).Get()) {
      keep = true;
    } else if (!e.Get() || Of(*this, Of(*this, e, kRootAIBrain), kBrainFaction) == 0 || e.Get() == character.Get()) {
      // Drops empty entries, those whose brain has faction 0, and the character itself, which
      // would otherwise count as its own ally.
      keep = false;
    } else {
      // The radius is the ally's, not this character's: with a sphere of 6 an ally 5 away is kept
      // and one 7 away is dropped. For entries admitted here this also keeps the weight worked out
      // in DetermineForwardHeading from going below 0.
      keep = DistanceOf(PositionOf(*this, e), own) <= InfluenceSphereOf(*this, e);
    }
    if (keep) {
      ++i;
    } else {
      Ret.Erase(i);
    }
  }
}

// Chooses where to advance and replies whether there is such a heading. True means kMoveHeading
// has been set. False means no target or too sharp a turn, and then kMoveHeading keeps what
// Measure stored, so the caller must check the reply.
void Functions::DetermineForwardHeading(ScriptReply<bool> out) {
  out = false;
  EntityRef etarget;
  HANDLER_ASK(etarget, Inherited(*this, behavior::kPerception), kGetTarget);
  if (!etarget.Get()) return;
  HANDLER_CALL(kGetAllies, etarget, Property(kOtherAttackersList).Get());
  const EntityRef character = Character(*this);
  const Vector own = PositionOf(*this, character);
  const Vector there = PositionOf(*this, etarget);
  // With nobody to avoid, the way is straight at the target.
  if (Property(kOtherAttackersList).Size() == 0) {
    float heading = 0.0f;
    HANDLER_CALL_FOR(heading, mathlib::kToHeading, there - own);
    Property(kMoveHeading) = heading;
    Property(kFaceHeading) = heading;
    out = true;
    return;
  }
  const Vector vdir = Unit(there - own);
  // Side P is the character's right (+X), side N its left.
  float weight[2] = {0.0f, 0.0f};
  // The largest angle off the target line on each side, and below it the ally that has it.
  // Starting at 0 with a strict comparison means an ally exactly on the line adds weight but is
  // never picked as the one to move past.
  float widest[2] = {0.0f, 0.0f};
  int32_t index[2] = {-1, -1};
  for (int32_t i = 0; i < Property(kOtherAttackersList).Size(); ++i) {
    const EntityRef ally = Property(kOtherAttackersList)[i].Get();
    const Vector vallydir = PositionOf(*this, ally) - own;
    const float nallylength = LengthOf(vallydir);
    const Vector u = Unit(vallydir);
    float nangle = 0.0f;
    // Both vectors have unit length, so the arc cosine of their dot product is the angle between
    // them. It has no sign; the side is found separately below.
    HANDLER_CALL_FOR(nangle, kAcosBuiltin, Dot(u, vdir));
    if (nangle > kBehindAngle) continue;
    // An ally without a sphere has no weight (its rim would be at 0).
    const float sphere = InfluenceSphereOf(*this, ally);
    if (sphere <= 0.0f) continue;
    const float ncoefficient = -1.0f / sphere;
    // Weight falls in a straight line from 1 at the character to 0 at the rim of the ally's
    // sphere. With a sphere of 8 and a distance of 2 it is 2 * -0.125 + 1 = 0.75, so near allies
    // crowd a side more than far ones.
    const float nweight = nallylength * ncoefficient + 1.0f;
    // The sign of the cross product on the ground plane gives the side. With the target along +Z,
    // an ally along +X gives 1 and counts as right, one along -X gives -1 and counts as left.
    // Exactly on the line gives 0, which goes to the right.
    const int side = u.x * vdir.z - vdir.x * u.z >= 0.0f ? 0 : 1;
    weight[side] += nweight;
    if (nangle > widest[side]) {
      widest[side] = nangle;
      index[side] = i;
    }
  }
  // There are allies, but none that weighs on either side, for example because all stand behind.
  // The character then advances along the face heading, which Measure has pointed at the target.
  if (!(weight[0] > 0.0f) && !(weight[1] > 0.0f)) {
    Property(kMoveHeading) = Property(kFaceHeading).Get();
    out = true;
    return;
  }
  // The lighter side wins and a tie goes to the right: 0.75 on the right against 0.4 on the left
  // chooses the left.
  const int side = weight[0] <= weight[1] ? 0 : 1;
  // Without an ally to pass, the goal lies beside the target: an empty side has weight 0, so it is
  // 3 units out. Otherwise the goal lies beyond the ally with the widest angle on that side, by
  // the side's summed weight, so a more crowded side pushes the goal further out.
  Vector base = there;
  float distance = weight[side] + kNoAllyDistance;
  if (index[side] >= 0) {
    base = PositionOf(*this, Property(kOtherAttackersList)[index[side]].Get());
    distance = weight[side];
  }
  Vector sideways(0.0f, 0.0f, 0.0f);
  // The side offset is a unit step along X in the space of the character's visual, turned into
  // world space before it is added to a world position.
  HANDLER_ASK(sideways, Of(*this, character, kRootCharacterVisual), kConvertDirectionToWorldSpace,
              Vector(side == 0 ? 1.0f : -1.0f, 0.0f, 0.0f));
  const Vector vmovetopos = base + sideways * distance;
  const Vector vmovedir = Unit(vmovetopos - own);
  float turn = 0.0f;
  HANDLER_CALL_FOR(turn, kAcosBuiltin, Dot(vmovedir, vdir));
  HANDLER_CALL_FOR(turn, mathlib::kRadToDeg, turn);
  // Only a turn of less than half the definition's limit is accepted. With a limit of 90, a goal
  // 40 degrees off the target line passes (80) and one 50 degrees off is refused (100), leaving
  // the reply false.
  if (2.0f * turn >= ByName(Definition(*this), aidef::kMaxTurnDeg).Get()) return;
  float heading = 0.0f;
  HANDLER_CALL_FOR(heading, mathlib::kToHeading, vmovedir);
  Property(kMoveHeading) = heading;
  out = true;
}

// Moves the three smoothed values towards the wanted ones and sends them to the character. The
// steps are scaled by frame time, so it should run once per frame; each branch of the state calls
// it exactly once.
void Functions::SetMovement(float nMoveHeading, float nFaceHeading, float nSpeed, bool tForce) {
  // The turn allowed in this frame, in radians. At 50 frames per second it equals 4 degrees, for
  // the move and the face heading alike.
  const float turn = FrameTime() * Property(kMaxTurnRate).Get();
  HANDLER_CALL_FOR(Property(kPrevMoveHeading), mathlib::kLinearDampSignedAngle, Property(kPrevMoveHeading).Get(),
                   nMoveHeading, turn);
  HANDLER_CALL_FOR(Property(kPrevHeading), mathlib::kLinearDampSignedAngle, Property(kPrevHeading).Get(), nFaceHeading,
                   turn);
  HANDLER_CALL_FOR(Property(kPrevSpeed), mathlib::kLinearDampSignedAngle, Property(kPrevSpeed).Get(), nSpeed,
                   FrameTime() * kSpeedChangePerSecond);
  // Applies only when the wanted speed is exactly 0. A small wanted speed above 0 is still
  // approached gradually.
  if (Property(kPrevSpeed).Get() < kStopCut && nSpeed == 0.0f) Property(kPrevSpeed) = 0.0f;
  // A local copy, so that putting the idle speed in its place below leaves the smoothed speed
  // intact and the ramp goes on from there once movement is allowed again.
  float speed = Property(kPrevSpeed).Get();
  // The attack behaviour above is asked before every move, forced or not.
  bool mayMove = false;
  HANDLER_ASK(mayMove, PropertyOf(Self(), kLogicalParentProperty).Get(), kMayMove);
  const EntityRef eperception = Inherited(*this, behavior::kPerception);
  // A missing perception counts as unreachable.
  const bool reachable = eperception.Get() && ByName(eperception, perception::kIsWayfindTargetReachable).Get();
  // Force replaces only the parent's permission, not the reachability test: even a forced back-off
  // is sent at idle speed while the wayfind target cannot be reached. The headings are sent in
  // either case.
  if (!reachable || !(mayMove || tForce)) {
    HANDLER_ASK(speed, Definition(*this), aidef::kGetIdleSpeed);
  }
  HANDLER_SEND(Character(*this), characterroot::kSetMovement, Property(kPrevMoveHeading).Get(),
               Property(kPrevHeading).Get(), speed);
}

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  // The root task only sleeps. The work is started by messages, with OnGotFocus entering the
  // state.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Passes the message to the parent behaviour before its own setup. The pivot is created once
  // here and then only moved, so the state can rely on the same node throughout.
  void OnInit(EntityRef eCharacterRoot) {
    HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
    HANDLER_CALL_FOR(Property(kMaxTurnRate), mathlib::kDegToRad, kMaxTurnDegPerSecond);
    HANDLER_CALL_FOR(Property(kGotoPivot), kCreateNodeBuiltin, "PivotNode", EntityRef(Self()));
    const EntityRef pivot = Property(kGotoPivot).Get();
    if (pivot.Get()) PropertyOf(pivot, kNameProperty) = ScriptText(kGotoPivotName);
  }
  void OnGotFocus();
  // Appends one line to the text already in the box instead of replacing it, so several
  // contributors can share the box.
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (!eTextBox.Get()) return;
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    const std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() +
                             "Secondary Attacker " + Property(kDebugString).Get().CStr() + "\n";
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  }
};

// The locals hold this frame's measurements: Body fetches the target, Measure fills in the rest,
// and the branches read them. They are script locals because Body is suspended between frames.
struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(Vector, vdir);
  SCRIPT_LOCAL(float, ndistance);
  SCRIPT_LOCAL(float, nheading);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_ASK(etarget, Inherited(*this, behavior::kPerception), kGetTarget);
    SCRIPT_DO(Start());
    SCRIPT_WAIT_FRAME();
    while (true) {
      // Cleared before asking, so that last frame's target cannot linger and keep the state
      // running after the target is lost.
      etarget = EntityRef();
      SCRIPT_ASK(etarget, Inherited(*this, behavior::kPerception), kGetTarget);
      if (!etarget.Get().Get()) SCRIPT_END_BLOCK(StateActive);
      SCRIPT_DO(Measure());
      // The limits are tested from near to far, each with a strict comparison, so they need to
      // rise in this order. With limits of 2, 4 and 10, a distance of 3 taunts and exactly 4
      // flanks. An engagement distance no larger than the melee range would leave Flank
      // unreachable.
      if (ndistance.Get() < ByName(Definition(*this), aidef::kAttackDistance).Get()) {
        SCRIPT_DO(BackOff());
      } else if (ndistance.Get() < MeleeMaxDistance(*this)) {
        SCRIPT_DO(Taunt());
      } else if (ndistance.Get() < EngagementDist(*this)) {
        SCRIPT_DO(Flank());
      } else {
        SCRIPT_DO(TurnToTarget());
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  EntityRef Pivot() const { return Property(kGotoPivot).Get(); }
  Vector Own() const { return PositionOf(*this, Character(*this)); }
  // Does nothing if the pivot node does not exist.
  void PlacePivot(const Vector& at) {
    if (Pivot().Get()) PropertyOf(Pivot(), kWorldPosProperty) = at;
  }
  void Speed(float& speed, const ScriptMessage<float()>& query) {
    speed = 0.0f;
    HANDLER_ASK(speed, Definition(*this), query);
  }
  // The brain is set to wander until the first Measure switches it to Goto. Taking the previous
  // headings and speed from the character lets smoothing begin at its present motion instead of at
  // values left from an earlier run of the state.
  void Start() {
    PlacePivot(PositionOf(*this, etarget.Get()));
    const EntityRef brain = Brain(*this);
    if (brain.Get()) PropertyOf(brain, kBrainAgentType) = kWanderAgent;
    const EntityRef character = Character(*this);
    Property(kPrevMoveHeading) = Of(*this, character, kRootMoveHeading);
    Property(kPrevHeading) = Of(*this, character, kRootFaceHeading);
    Property(kPrevSpeed) = Of(*this, character, kRootMoveSpeed);
  }
  // The brain walks towards the pivot of the previous frame; the character
  // moves towards it and faces the target.
  void Measure() {
    const EntityRef brain = Brain(*this);
    if (brain.Get()) {
      // Runs before the branch places the new pivot, hence the one-frame delay in the brain's
      // destination.
      PropertyOf(brain, kBrainAgentType) = kGotoAgent;
      PropertyOf(brain, kBrainGotoPos) = PositionOf(*this, Pivot());
    }
    vdir = PositionOf(*this, etarget.Get()) - Own();
    ndistance = LengthOf(vdir.Get());
    HANDLER_CALL_FOR(nheading, mathlib::kToHeading, vdir.Get());
    // A provisional heading. It survives only when Flank gets no forward heading; the other paths
    // overwrite it.
    HANDLER_CALL_FOR(Property(kMoveHeading), mathlib::kToHeading, PositionOf(*this, Pivot()) - Own());
    Property(kFaceHeading) = nheading.Get();
  }
  void MoveAlongBrainVelocity() {
    // Takes the direction the brain is actually moving in, not the straight line to the pivot. A
    // pivot placed earlier in the same frame has not yet reached the brain.
    HANDLER_CALL_FOR(Property(kMoveHeading), mathlib::kToHeading, Of(*this, Brain(*this), kBrainVelocity));
  }
  // Inside attack distance: away from the target to the engagement
  // distance, forced, at walk speed.
  void BackOff() {
    const EntityRef character = Character(*this);
    EntityRef locked;
    HANDLER_ASK(locked, Inherited(*this, behavior::kPerception), kGetTarget);
    if (character.Get()) PropertyOf(character, kRootTargetLockEntity) = locked;
    // The goal is measured from the character, not from the target: with the target at 0, the
    // character at 1 and an engagement distance of 10, the pivot goes to 11. If both stand on one
    // spot the direction is zero and the pivot stays at the character.
    PlacePivot(Own() + Unit(Own() - PositionOf(*this, etarget.Get())) * EngagementDist(*this));
    HANDLER_DO(MoveAlongBrainVelocity());
    float walk = 0.0f;
    HANDLER_DO(Speed(walk, aidef::kGetWalkSpeed));
    HANDLER_CALL(kSetMovement, Property(kMoveHeading).Get(), Property(kFaceHeading).Get(), walk, true);
  }
  // Inside melee range: stand facing the target and taunt it.
  void Taunt() {
    const EntityRef character = Character(*this);
    if (character.Get()) PropertyOf(character, kRootTargetLockEntity) = etarget.Get();
    PlacePivot(PositionOf(*this, etarget.Get()));
    Property(kMoveHeading) = nheading.Get();
    // A wanted speed of exactly 0 triggers the stop cut, so the character does not drift on slowly
    // while taunting.
    HANDLER_CALL(kSetMovement, Property(kMoveHeading).Get(), Property(kFaceHeading).Get(), 0.0f, false);
    const int32_t speaker = Of(*this, Of(*this, character, kRootCharacterDef), kCharacterDefType);
    bool queued = false;
    // Sent on every frame spent in this band; the reply is not used here.
    HANDLER_ASK(queued, SpeakLibSpeakCtrl(), kAddSpeakEvent, kSpeakTaunt, speaker, character);
    const EntityRef annotator = BuiltinValueOf(kAnnotateValue);
    // Only the debug mark follows. Anything added below this line would be skipped whenever there
    // is no annotator.
    if (!annotator.Get()) return;
    const Vector up(0.0f, 1.0f, 0.0f);
    HANDLER_SEND(annotator, kSolidArrowMessage, kDebugChannel, Own() + up * kTauntMarkFrom, Own() + up * kTauntMarkTo,
                 kTauntMarkWidth, 0.0f, PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAnnotationBlue).Get());
  }
  // Up to the engagement distance: past the allies on the emptier side,
  // unless every runner place is taken and the character stands.
  void Flank() {
    const EntityRef orchestrator = WorldLibCombatOrchestrator();
    float idle = 0.0f;
    HANDLER_DO(Speed(idle, aidef::kGetIdleSpeed));
    float moving = 0.0f;
    HANDLER_ASK(moving, Character(*this), characterroot::kGetMoveSpeed);
    // The limit holds back only a character that is standing. With a maximum of 2 and a count of
    // 2, one at speed 0 waits while one already moving carries on, so runners are not halted
    // midway. Without an orchestrator no place counts as taken.
    const bool placesTaken = orchestrator.Get() && ByName(orchestrator, combatorchestrator::kPrevFrameCounter).Get() >=
                                                       ByName(orchestrator, combatorchestrator::kMax2ndaryRunners).Get();
    if (placesTaken && moving <= 0.0f) {
      Property(kMoveHeading) = nheading.Get();
      HANDLER_CALL(kSetMovement, Property(kMoveHeading).Get(), Property(kFaceHeading).Get(), idle, false);
      return;
    }
    const EntityRef character = Character(*this);
    // Releases the lock that BackOff or Taunt may have set. The waiting path above returns earlier
    // and leaves it as it was.
    if (character.Get()) PropertyOf(character, kRootTargetLockEntity) = EntityRef();
    bool ahead = false;
    HANDLER_CALL_FOR(ahead, kDetermineForwardHeading);
    if (!ahead) {
      HANDLER_CALL(kSetMovement, Property(kMoveHeading).Get(), Property(kFaceHeading).Get(), idle, false);
      return;
    }
    Vector forward(0.0f, 0.0f, 0.0f);
    HANDLER_CALL_FOR(forward, mathlib::kToDirection, Property(kMoveHeading).Get());
    // The chosen heading serves only to place the pivot a short step ahead. The next call replaces
    // kMoveHeading with the brain's direction, so the order of these steps matters.
    PlacePivot(Own() + forward);
    HANDLER_DO(MoveAlongBrainVelocity());
    float run = 0.0f;
    HANDLER_ASK(run, Inherited(*this, behavior::kBehaviorHandler), behaviorhandler::kGetRunSpeed);
    HANDLER_CALL(kSetMovement, Property(kMoveHeading).Get(), Property(kFaceHeading).Get(), run, false);
  }
  // Beyond the engagement distance: turn towards the target at idle speed.
  void TurnToTarget() {
    Property(kMoveHeading) = nheading.Get();
    Property(kFaceHeading) = nheading.Get();
    float idle = 0.0f;
    HANDLER_DO(Speed(idle, aidef::kGetIdleSpeed));
    HANDLER_CALL(kSetMovement, Property(kMoveHeading).Get(), Property(kFaceHeading).Get(), idle, false);
  }
};

// Defined down here because entering the state needs the full StateActive type, which is declared
// after Root.
void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

const ScriptLocalDecl kGetAlliesLocals[] = {{"i", "integer"}};
// Names and script types passed along at registration. The C++ function does not read this table;
// it keeps the left and right values in two-element arrays, with the right side at index 0.
const ScriptLocalDecl kForwardHeadingLocals[] = {
    {"etarget", "entity"},         {"nleftweight", "number"},   {"nrightweight", "number"},   {"vdir", "vector"},
    {"nleftangle", "number"},      {"nrightangle", "number"},   {"ileftindex", "integer"},    {"irightindex", "integer"},
    {"i", "integer"},              {"vallydir", "vector"},      {"nallylength", "number"},    {"nangle", "number"},
    {"ncoefficient", "number"},    {"nweight", "number"},       {"vmovedirection", "vector"}, {"nweight", "number"},
    {"nsign", "number"},           {"vmovedir", "vector"},      {"vmovetopos", "vector"},     {"vactualheading", "vector"},
};

}  // namespace secondaryattackerenemy

Script* RegisterSecondaryAttackerEnemyScript(int moduleIndex) {
  using namespace secondaryattackerenemy;
  using R = Root;
  using S = StateActive;
  // Entries wrapped in Override replace handlers of the parent Behavior, the rest are added by
  // this module. The two state handlers listed after the state block are not written in
  // StateActive itself but come from its ActiveState base.
  return RegisterScriptModule<M>(
      ScriptModuleHeader("SecondaryAttackerEnemy", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                        // 0
          Override(On<&R::OnInit>(behavior::kInit)),                       // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),               // 3
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),     // 15
          StateBlock<S>("StateActive", kAccessPrivate),                    // 24
          On<&S::OnLostFocus>(behavior::kLostFocus),                       // 25
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),       // 26
          Function(kGetAllies, kGetAlliesLocals, kAccessPrivate),          // 27
          Function(kDetermineForwardHeading, kForwardHeadingLocals, kAccessPrivate),  // 28
          Function(kSetMovement, kAccessPrivate),                          // 29
      });
}
