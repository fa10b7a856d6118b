// FollowPartner (module 351): the partner behaviour that keeps the
// computer-controlled hero beside the other hero. It steers a follow point
// (a PivotNode of its own) beside and a little ahead of the partner, lets the
// AI brain walk the hero to it, matches the partner's pace, stops and faces
// him when close, follows in front or behind where a corridor is too narrow,
// and falls back to the level's waypoints when the partner is far and out of
// reach. StateActive is the follow loop; FollowWaypoints runs inside it.
#include <cmath>
#include <cstdio>
#include <string>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/combat/partnerdef_qrx.h"
#include "game/combat/partnerworld.h"
#include "game/common/enginemessages.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/aiworld_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/perception_qrx.h"
#include "game/enemyai/waypointcontroller_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/scriptbuiltins.h"

// Each frame the follow loop picks a wanted spot, steps the follow point towards it, hands a
// position on the mesh to the brain as its goto target, and reads the brain's velocity back to
// choose the speed and heading sent to the hero. The follow point and the brain are the state
// shared by these steps. Root sets both up on init, before focus puts StateActive above it.
// FollowWaypoints borrows the same brain and current speed while it runs, so the loop writes its
// own target again afterwards. The geometry helpers answer through their out argument and are
// called by script reference.
struct FollowPartner : ScriptModule<FollowPartner, Behavior> {};

namespace followpartner {

using M = FollowPartner;
// The damped speed last sent to the hero. StateActive and FollowWaypoints both step it towards a
// target speed, so the pace changes gradually instead of jumping; places where the hero has no
// path set it straight to 0.
const M::Property<float> kCurrentSpeed{"nCurrentSpeed:number", nullptr, nullptr, 0};               // 4
// Filled by SetPartner while it is still empty and kept from then on; nothing here clears it.
const M::Property<EntityRef> kPartner{"_ePartner:entity", nullptr, nullptr, 0};                    // 5
const M::Property<EntityRef> kAIBrainOwn{"_eAIBrain:entity", nullptr, nullptr, 0};                 // 6
const M::Property<EntityRef> kFollowPoint{"_eFollowPoint:entity", nullptr, nullptr, 0};            // 7
const M::Property<int32_t> kSpare{"_iSpare:integer", nullptr, nullptr, 0};                         // 8
const M::Property<ScriptText> kMovementText{"_sMovementText:string", nullptr, nullptr, 0};         // 9
// Metres per second that the follow point may travel. Side mode raises it to the partner's move
// speed when that is higher, so the point can keep up with him; nothing here lowers it again, so
// it holds the highest speed met so far.
const M::Property<float> kFollowPointSpeed{"_nFollowPointSpeed:number", "4.500000", nullptr, 0};  // 10
const M::Property<float> kSpeedUnused{"_nspeed:number", nullptr, nullptr, 0};                      // 11
// The damped movement heading, carried from frame to frame. It starts from the hero's face heading
// when StateActive begins, so the first turn starts where he already looks.
const M::Property<float> kCurrentHeading{"_nCurrentHeading:number", nullptr, nullptr, 0};          // 12
const M::Property<int32_t> kShapeGroupMask{"_iShapeGroupMask:integer", nullptr, nullptr, 0};       // 13

namespace {

using namespace partnerworld;
using behavior::kBehaviorHandler;
using behavior::kCharacterRoot;
using behavior::kPerception;

constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};
constexpr ScriptMessage<Vector(Vector)> kConvertFromWorldSpace{"convertfromworldspace(vector):vector"};
const ScriptNamedProperty<float> kDefAllowedSpeedChange{"m_nAllowedSpeedChange:number"};

// The follow point and the goal float this high above the ground.
const Vector kUp(0.0f, 1.0f, 0.0f);
const float kGroundRayDepth = 10.0f;
// The lead ahead of the partner is at least this; a trailing follow point
// catches up at this speed (m/s).
const float kMinLead = 1.5f;
const float kTrailingPointSpeed = 8.0f;
const float kBodyClearance = 0.01f;
const float kCorridorCheckInterval = 3.0f;
// The stop test: a partner slower than this (m/s), nearer than this (m),
// the hero not more than this far behind him (m).
const float kPartnerAtRest = 0.1f;
const float kForceStopDistance = 4.0f;
const float kBehindTolerance = 1.0f;
const Vector kLookAbovePartner(0.0f, 1.5f, 0.0f);
const float kLookWeight = 1.0f;
// Speed matching: below this animation value the hero walks at kSlowMatch;
// the band maps onto [kMatchLow, kMatchHigh] of the movement speed scale.
const float kMatchAnimationValue = 0.6f;
const float kSlowMatch = 0.4f;
const float kMatchLow = 0.6f;
const float kMatchHigh = 1.0f;
const float kBandWidth = 0.4f;
const float kKorvaneBandMax = 4.83f;
const float kKorvaneBandMin = 3.32f;
const float kOtherBandMax = 4.77f;
const float kOtherBandMin = 2.67f;
const float kSwitchToIdleSpeed = 0.6f;
// Waypoints: beyond this distance without a path, after this wait.
const float kWaypointDistance = 20.0f;
const float kWaypointDelay = 2.0f;
const float kWaypointNear = 1.0f;
const float kWaypointWalk = 4.0f;
const float kWaypointStartTimeout = 2.0f;
const float kWaypointEarliestGiveUp = 5.0f;
const float kWanderInterval = 5.0f;
const float kMovingHeading = 0.1f;
// Heading damping, radians per second.
const float kHeadingRate = 8.0f;
// The rate for a definition of no type that declares one.
const float kDefaultSpeedChange = 1.0f;
const int32_t kMovementValue = 1;
const int32_t kShapeGroupWorld = 1;  // 2 to the power 0
const char* const kFollowWaypointsText = "Follow Waypoints";

using Ctx = ScriptModuleContext<M>;
EntityRef Me(const Ctx& c) { return EntityRef(c.Self()); }
EntityRef Mine(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(Me(c), p).Get(); }
// Reads a property of an entity that may be empty, giving none in that case. Chains such as hero,
// then brain, then velocity can therefore be written without a test at each link, and the caller
// chooses what a missing link counts as.
template <typename T>
T Of(const Ctx& c, const EntityRef& e, const ScriptNamedProperty<T>& p, const T& none) {
  return e.Get() ? c.PropertyOf(e, p).Get() : none;
}
float Now() { return WorldLibGameTime(); }
float FrameTime() { return BuiltinValueOf(kTimePassedValue); }
EntityRef Hero(const Ctx& c) { return Mine(c, kCharacterRoot); }
EntityRef Other(const Ctx& c) { return c.Property(kPartner).Get(); }
EntityRef Brain(const Ctx& c) { return c.Property(kAIBrainOwn).Get(); }
EntityRef FollowPoint(const Ctx& c) { return c.Property(kFollowPoint).Get(); }
// An empty entity reads as the world origin, so a distance to a missing partner or waypoint is a
// distance to the origin, not an error.
Vector PositionOf(const Ctx& c, const EntityRef& e) {
  return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
}
float LengthOf(const Vector& v) { return behaviormovement::LengthOf(v); }
// A zero vector stays zero instead of being divided by its length. This happens when two positions
// coincide, for instance when the hero stands exactly on the partner's position.
Vector Normalised(const Vector& v) {
  const float length = LengthOf(v);
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
// Height is left out because the follow point floats 1 m above the ground; with height counted, a
// hero standing right under it would still measure 1 m away.
float FlatDistance(const Vector& a, const Vector& b) { return LengthOf(Vector(a.x - b.x, 0.0f, a.z - b.z)); }
// The angle between two directions, degrees.
float AngleDegrees(const Vector& a, const Vector& b) {
  float dot = a.x * b.x + a.y * b.y + a.z * b.z;
  // Both inputs are expected to have unit length. Rounding can still bring the dot product
  // slightly past 1 or -1, for which acos would return NaN, so it is clamped first.
  dot = dot > 1.0f ? 1.0f : (dot < -1.0f ? -1.0f : dot);
  return std::acos(dot) * 180.0f / 3.14159265f;
}
// Moves from toward to by at most step.
Vector StepToward(const Vector& from, const Vector& to, float step) {
  const Vector d = to - from;
  const float length = LengthOf(d);
  // Returning to itself within the last step prevents overshoot, and it also covers from equal to
  // to, where the division below would be by zero. For example, 4.5 m/s over a 0.02 s frame gives
  // a step of 0.09 m; from 3 m away the point moves 0.09 m, from 0.05 m away it lands on the
  // target.
  return length <= step ? to : from + d * (step / length);
}
EntityRef Body(const Ctx& c, const EntityRef& root) { return Of(c, root, kRootCharacterPhysics, EntityRef()); }
// Falls back to the root's own position when the character has no physics body.
Vector BodyPosition(const Ctx& c, const EntityRef& root) {
  const EntityRef body = Body(c, root);
  return PositionOf(c, body.Get() ? body : root);
}
EntityRef Definition(const Ctx& c) {
  const EntityRef handler = Mine(c, kBehaviorHandler);
  return handler.Get() ? c.PropertyOf(handler, behaviorhandler::kAIDef).Get() : EntityRef();
}
// A follow tuning value of the partner definition; the Part's default
// without one.
float DefValue(const Ctx& c, const PartnerDef::Property<float>& p, float none) {
  const EntityRef def = Definition(c);
  // The fields read here belong to PartnerDef, so the definition's script is tested before the
  // property is touched; any other definition, or none, gives the caller's default.
  const bool partnerDef = def.Get() && def.Get()->GetType() && ScriptIsA(def.Get()->GetType()->GetScript(), PartnerDef::GetScript());
  return partnerDef ? c.PropertyOf(def, p).Get() : none;
}
// The speed-change rate by definition type: EnemyDef, PartnerDef, UnderbossDef.
float SpeedChangeRate(const Ctx& c) {
  const EntityRef def = Definition(c);
  using namespace behaviormovement;
  // The rate is a change per second, so callers multiply it by the frame time before damping with
  // it.
  return IsDefinitionOf(def, {kEnemyDefIndex, kPartnerDefIndex, kUnderbossDefIndex}) ? c.PropertyOf(def, kDefAllowedSpeedChange).Get()
                                                                                     : kDefaultSpeedChange;
}
// A missing perception counts as unreachable, which makes the follow loop stop the hero and the
// waypoint block wait or give up.
bool Reachable(const Ctx& c) {
  const EntityRef perception = Mine(c, kPerception);
  return perception.Get() && c.PropertyOf(perception, perception::kIsWayfindTargetReachable).Get();
}
std::string OneDecimal(float v) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(v));
  return text;
}
// Whether a hit belongs to a hero: its node or actor is his body.
bool IsHeroActor(const PhysicsCastHitInfo& hit, const EntityRef& body) {
  // Without this test an empty body would match a hit that has no node or actor, since both sides
  // would be null, and real obstacles would be skipped as if they were a hero.
  if (!body.Get()) return false;
  return hit.node().Get().Get() == body.Get() || hit.actor().Get().Get() == body.Get();
}
// The rays here start at or pass near the heroes, so their own bodies turn up among the hits. Each
// caller skips those and goes on to the next hit.
bool IsEitherHero(const Ctx& c, const PhysicsCastHitInfo& hit) {
  return IsHeroActor(hit, Body(c, Hero(c))) || IsHeroActor(hit, Body(c, Other(c)));
}

// --- The private functions (members 30-35), called through the member table.
struct Functions : M::Functions<Functions> {
  void SetPartner(ScriptReply<bool> out) {
    // The lookup goes from the behaviour handler to the behaviour root and from there to the
    // partner. An unsuccessful lookup leaves the property empty, so the next call tries again; a
    // successful one makes later calls answer at once.
    if (!Other(*this).Get()) {
      EntityRef root;
      HANDLER_ASK(root, Mine(*this, kBehaviorHandler), behaviorhandler::kGetBehavior);
      EntityRef partner;
      if (root.Get()) HANDLER_ASK(partner, root, kGetPartner);
      Property(kPartner) = partner;
    }
    out = Other(*this).Get() != nullptr;
  }
  void CalcClosestPos(ScriptReply<Vector> out) {
    const Vector partner = PositionOf(*this, Other(*this));
    const Vector vpartnertome = Normalised(PositionOf(*this, Hero(*this)) - partner);
    // The point lies on the line from the partner to the hero, at the stop distance from the
    // partner. With the default 1.5, a partner at (0, 0, 0) and a hero at (3, 0, 0) give (1.5, 1,
    // 0). If both stand on the same spot the direction is zero and the result is 1 m above the
    // partner.
    out = partner + vpartnertome * DefValue(*this, partnerdef::kStopDistTargetPartner, 1.5f) + kUp;
  }
  // In the partner's visual space: his left (1) or right (2), the move
  // distance out, then the lead along his forward axis.
  void CalcOptimalPosition(ScriptReply<Vector> out, int32_t iDIRECTION, float /*nMultiplyer*/) {
    // Any side other than 1 or 2 answers with the world origin, so callers must pass one of the
    // two.
    if (iDIRECTION != 1 && iDIRECTION != 2) {
      out = Vector(0.0f, 0.0f, 0.0f);
      return;
    }
    const EntityRef other = Other(*this);
    const EntityRef visual = Of(*this, other, kRootCharacterVisual, EntityRef());
    Vector vdirection(iDIRECTION == 1 ? -1.0f : 1.0f, 0.0f, 0.0f);
    HANDLER_ASK(vdirection, visual, kConvertDirectionToWorldSpace, vdirection);
    const Vector vposition = PositionOf(*this, other) + vdirection * DefValue(*this, partnerdef::kMoveDistTargetPartner, 2.0f);
    // The lead in metres equals the partner's speed in metres per second, which puts the spot
    // about one second of travel ahead of him. Take an unrotated partner at the origin moving at 3
    // m/s, side 1 and a move distance of 2: the result is (-2, 0, 3). At 1 m/s the lead would be
    // raised to 1.5.
    float lead = LengthOf(Of(*this, other, kRootVelocity, Vector(0.0f, 0.0f, 0.0f)));
    if (lead < kMinLead) lead = kMinLead;
    Vector ahead(0.0f, 0.0f, lead);
    HANDLER_ASK(ahead, visual, kConvertDirectionToWorldSpace, ahead);
    out = vposition + ahead;
  }
  // The ground below v1 (down to 10 m), 1 m up; the partner's body when
  // none but the heroes' own bodies is there.
  void AdjustPlacementOfFollowPoint(ScriptReply<Vector> out, Vector v1) {
    const EntityRef other = Other(*this);
    // The fallback is written before anything can return, so a missing physics world or a ray
    // without a usable hit both answer with the partner's body position.
    out = BodyPosition(*this, other);
    const EntityRef world = WorldLibPhysicsSimulation();
    if (!world.Get()) return;
    ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> collinfolist;
    // The ray begins 1 m above v1, so ground that rises slightly over the wanted spot is still met
    // from above. For v1 at height 2 it runs from 3 down to -8.
    HANDLER_ASK(collinfolist, world, kCastRayAllHitsSorted, v1 + kUp, v1 - Vector(0.0f, kGroundRayDepth, 0.0f),
                kRayPivotSheetMask, kRayNodeMask, Property(kShapeGroupMask).Get());
    for (int32_t i = 0; i < collinfolist.Get().Size(); ++i) {
      const PhysicsCastHitInfo hit = collinfolist.Get()[i].Get();
      // The cast returns its hits sorted, so the first one that is not a hero's body decides the
      // height and the rest are ignored.
      if (IsEitherHero(*this, hit)) continue;
      out = hit.vpoint().Get() + kUp;
      return;
    }
  }
  // Pulls eTarget back in front of the first obstacle between vFrom and it,
  // clear of the partner's body by half its width.
  void AdjustAcordingToCollision(ScriptReply<bool> out, Vector vFrom, EntityRef eTarget) {
    // The reply turns true only once eTarget has really been moved; callers use it to tell that
    // something stood in the way.
    out = false;
    const EntityRef world = WorldLibPhysicsSimulation();
    if (!world.Get() || !eTarget.Get()) return;
    ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> collinfolist;
    HANDLER_ASK(collinfolist, world, kCastRayAllHitsSorted, vFrom, PositionOf(*this, eTarget), kRayPivotSheetMask,
                kRayNodeMask, Property(kShapeGroupMask).Get());
    const EntityRef other = Other(*this);
    for (int32_t i = 0; i < collinfolist.Get().Size(); ++i) {
      const PhysicsCastHitInfo hit = collinfolist.Get()[i].Get();
      const Entity* actor = hit.actor().Get().Get();
      // The ray ends at the target itself, so a hit on the target's own actor is no obstacle.
      if (actor && actor == eTarget.Get()) continue;
      if (IsEitherHero(*this, hit)) continue;
      // The pull-back is measured from the partner's body, while the ray starts at vFrom. The
      // calls here pass that same body position as vFrom, which keeps the new position on the line
      // that was tested.
      const Vector body = BodyPosition(*this, other);
      Vector vdir = hit.vpoint().Get() - body;
      const float nlength = LengthOf(vdir);
      vdir = Normalised(vdir);
      const float width = Of(*this, Body(*this, other), kBodyWidth, 0.0f);
      // The target ends half a body width plus 1 cm short of the hit. With a hit 3 m from the body
      // and a width of 0.8, it is placed at 3 - (0.4 + 0.01) = 2.59 m along the same direction.
      // Without a body the width is 0 and just the 1 cm remains.
      PropertyOf(eTarget, kWorldPosProperty) = body + vdir * (nlength - (width * 0.5f + kBodyClearance));
      out = true;
      return;
    }
  }
  void IsLineFree(ScriptReply<bool> out, Vector vFrom, Vector vTo) {
    // Free is the answer until a hit on something other than the two heroes proves otherwise; with
    // no physics world to ask, the line also counts as free.
    out = true;
    const EntityRef world = WorldLibPhysicsSimulation();
    if (!world.Get()) return;
    ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> collinfolist;
    HANDLER_ASK(collinfolist, world, kCastRayAllHitsSorted, vFrom, vTo, kRayPivotSheetMask, kRayNodeMask,
                Property(kShapeGroupMask).Get());
    for (int32_t i = 0; i < collinfolist.Get().Size(); ++i) {
      const PhysicsCastHitInfo hit = collinfolist.Get()[i].Get();
      if (!IsEitherHero(*this, hit)) {
        out = false;
        return;
      }
    }
  }
};
// Each string spells out the arguments and reply type of the method it is bound to, so a change to
// a method's signature has to be made in its string as well.
constexpr ScriptFunctionRef<&Functions::SetPartner> kSetPartner{"SetPartner:truth"};
constexpr ScriptFunctionRef<&Functions::CalcClosestPos> kCalcClosestPos{"CalcClosestPos:vector"};
constexpr ScriptFunctionRef<&Functions::CalcOptimalPosition> kCalcOptimalPosition{
    "CalcOptimalPosition(iDIRECTION:integer,nMultiplyer:number):vector"};
constexpr ScriptFunctionRef<&Functions::AdjustPlacementOfFollowPoint> kAdjustPlacementOfFollowPoint{
    "AdjustPlacementOfFollowPoint(v1:vector):vector"};
constexpr ScriptFunctionRef<&Functions::AdjustAcordingToCollision> kAdjustAcordingToCollision{
    "AdjustAcordingToCollision(vFrom:vector,eTarget:entity):truth"};
constexpr ScriptFunctionRef<&Functions::IsLineFree> kIsLineFree{"IsLineFree(vFrom:vector,vTo:vector):truth"};
const ScriptLocalDecl kCalcClosestPosLocals[] = {{"vpartnertome", "vector"}};
const ScriptLocalDecl kCalcOptimalPositionLocals[] = {{"vdirection", "vector"}, {"vposition", "vector"}};
const ScriptLocalDecl kAdjustPlacementLocals[] = {{"collinfolist", "list(PhysicsCastHitInfo)"}, {"i", "integer"}};
const ScriptLocalDecl kAdjustCollisionLocals[] = {
    {"collinfolist", "list(PhysicsCastHitInfo)"}, {"i", "integer"}, {"vdir", "vector"}, {"nlength", "number"}};
const ScriptLocalDecl kIsLineFreeLocals[] = {{"collinfolist", "list(PhysicsCastHitInfo)"}, {"i", "integer"}};

struct StateActive;

// The base block of the behaviour. Its own body just waits in a loop; the work is done by the
// message handlers, which prepare the node and partner, answer whether the behaviour can run, and
// enter StateActive when focus arrives.
struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot) {
    // The parent handles the message first because Hero() below reads the character root, which is
    // a property of the parent Behavior.
    HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
    Property(kShapeGroupMask) = kShapeGroupWorld;
    EntityRef point;
    // The behaviour owns this node: it is created once here and deleted in OnDeinitialize. The
    // code using it tests for an empty reference, so a failed creation leaves the point unmoved.
    HANDLER_CALL_FOR(point, kCreateNodeBuiltin, "PivotNode", BuiltinValueOf(kSceneValue));
    Property(kFollowPoint) = point;
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, stringlib::kDebugNodeName, Hero(*this));
    // A null name is replaced by an empty one, since adding a null character pointer to a
    // std::string is undefined behaviour.
    const std::string text = std::string("FollowPartnerNode-") + (name.Get().CStr() ? name.Get().CStr() : "");
    if (point.Get()) PropertyOf(point, kNameProperty) = ScriptText(text.c_str());
    Property(kSpare) = 0;
    if (point.Get()) PropertyOf(point, kWorldPosProperty) = PositionOf(*this, Hero(*this)) + kUp;
    Property(kAIBrainOwn) = Of(*this, Hero(*this), kRootAIBrain, EntityRef());
    bool found = false;
    // The result is not looked at because the partner may not be there yet. OnCheckPreconditions
    // and the start of StateActive both ask again.
    HANDLER_CALL_FOR(found, kSetPartner);
  }
  void OnGotFocus();
  void OnCheckPreconditions(ScriptReply<bool> out) {
    // A stored partner answers at once; otherwise a fresh lookup decides, so the behaviour becomes
    // available as soon as a partner can be found. FollowWaypoints answers the same message with
    // its own handler while it runs.
    if (Other(*this).Get()) {
      out = true;
      return;
    }
    bool found = false;
    HANDLER_CALL_FOR(found, kSetPartner);
    out = found;
  }
  void OnDeinitialize() { HANDLER_CALL(kDeleteNodeBuiltin, FollowPoint(*this)); }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);
};

void Root::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  if (!eTextBox.Get()) return;
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  const std::string first = prefix.Get().CStr();
  const std::string inner = first + "  ";
  // The box holds one text, so each line is added by reading the whole text, extending it and
  // writing it back. Whatever was in the box before is kept.
  const auto append = [&](const std::string& line) {
    const std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + line;
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  };
  append(first + "BehaviorFollowPartner: \n");
  const EntityRef other = Other(*this);
  if (other.Get()) {
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_ASK(name, other, characterroot::kGetDebugName);
    append(inner + "FollowPartner: " + (name.Get().CStr() ? name.Get().CStr() : "") + "\n");
  }
  if (!Property(kMovementText).Get().IsEmpty()) append(inner + "Movement: " + Property(kMovementText).Get().CStr() + "\n");
  const EntityRef brain = Of(*this, Hero(*this), kRootAIBrain, EntityRef());
  append(inner + "Goto Distance Left: " + OneDecimal(Of(*this, brain, kBrainGotoDistanceLeft, 0.0f)) + "\n");
  Vector partnerVelocity(0.0f, 0.0f, 0.0f);
  Vector ownVelocity(0.0f, 0.0f, 0.0f);
  const EntityRef partnerCtrl = Of(*this, other, kRootAnimationCtrl, EntityRef());
  HANDLER_ASK(partnerVelocity, partnerCtrl, animationctrl::kGetVelocity);
  HANDLER_ASK(ownVelocity, Of(*this, Hero(*this), kRootAnimationCtrl, EntityRef()), animationctrl::kGetVelocity);
  float partnerValue = 0.0f;
  HANDLER_CALL_FOR(partnerValue, animationlib::kGetAnimationValue, partnerCtrl, kMovementValue);
  // The bracketed figures differ in kind: for the partner it is his movement animation value, for
  // the hero the damped speed this behaviour last set. The figure before each bracket is the
  // length of the velocity reported by the animation controller.
  append(inner + "Parter Speed: " + OneDecimal(LengthOf(partnerVelocity)) + " (" + OneDecimal(partnerValue) + "), My Speed: " +
         OneDecimal(LengthOf(ownVelocity)) + " (" + OneDecimal(Property(kCurrentSpeed).Get()) + ")\n");
}

// --- Waypoint following (member 27), a nested frame of StateActive.
struct FollowWaypoints : M::Block<FollowWaypoints> {
  SCRIPT_LOCAL(EntityRef, ewaypoint);
  SCRIPT_LOCAL(float, ntimer);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(float, nwanderagenttimer);
  SCRIPT_LOCAL(float, nspeed);

  int Body() {
    SCRIPT_BEGIN;
    // One run of this block follows one waypoint. It is cleared here so that a waypoint from an
    // earlier run is not taken up again, and once set it is not exchanged until the block ends.
    ewaypoint = EntityRef();
    SCRIPT_ASK(ewaypoint, Controller(), waypointcontroller::kGetNextWaypoint, Hero(*this));
    m_ok = false;
    // The behaviour asks itself, and while this block runs the answer comes from its own
    // OnCheckPreconditions below: false when there is no waypoint or the hero is already near it.
    SCRIPT_ASK(m_ok, Me(*this), behavior::kCheckPreconditions);
    if (!m_ok) SCRIPT_END_BLOCK(FollowWaypoints);
    Goto();
    ntimer = Now() + kWaypointStartTimeout;
    // Wait for the brain's first reachability answer.
    while (!Reachable(*this)) {
      // Both limits have to pass, and the first is compared with the game time itself, not with
      // the time spent here. A run begun at game time 1 can give up after 5, although its own
      // timeout ended at 3; one begun at 100 can give up after 102.
      if (Now() > kWaypointEarliestGiveUp && Now() > ntimer.Get()) SCRIPT_END_BLOCK(FollowWaypoints);
      SCRIPT_WAIT_FRAME();
    }
    // StateActive set the speed to 0 before calling this block, so it is taken from the brain's
    // velocity again and the damping starts from the pace the brain has now.
    Property(kCurrentSpeed) = LengthOf(Of(*this, Brain(*this), kBrainVelocity, Vector(0.0f, 0.0f, 0.0f)));
    // Game time is above -1, so the first frame without a path hands out the wander agent at once
    // instead of after a full interval.
    nwanderagenttimer = -1.0f;
    while (true) {
      m_ok = false;
      // Asked again each round, because this is how the block ends on arrival: within 1 m of the
      // waypoint the answer turns false and control returns to StateActive, which decides whether
      // another waypoint is needed.
      SCRIPT_ASK(m_ok, Me(*this), behavior::kCheckPreconditions);
      if (!m_ok) SCRIPT_END_BLOCK(FollowWaypoints);
      Goto();
      if (Reachable(*this) && LengthOf(Velocity()) > 0.0f) {
        SCRIPT_ASK(nspeed, Mine(*this, kBehaviorHandler), behaviorhandler::kGetRunSpeed);
        // The run speed is replaced by the walk speed on the last 4 m, so the hero slows down
        // before he arrives.
        if (FlatDistance(PositionOf(*this, ewaypoint.Get()), PositionOf(*this, Hero(*this))) < kWaypointWalk) {
          SCRIPT_ASK(nspeed, Mine(*this, kBehaviorHandler), behaviorhandler::kGetWalkSpeed);
        }
        // The last argument is the rate per second times the frame time, which keeps the change
        // independent of the frame rate: a rate of 1.0 and a 0.02 s frame give 0.02.
        SCRIPT_CALL_FOR(m_number, mathlib::kLinearDampNumber, Property(kCurrentSpeed).Get(), nspeed.Get(),
                        SpeedChangeRate(*this) * FrameTime());
        Property(kCurrentSpeed) = m_number;
        SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, Velocity());
        // The same heading serves as movement and facing direction, so the hero looks where he
        // walks. StateActive passes two different ones.
        SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), Property(kCurrentSpeed).Get());
        SCRIPT_WAIT_FRAME();
      } else {
        // Without a path or brain velocity the hero stops at once, undamped, and is turned towards
        // the waypoint while he waits.
        Property(kCurrentSpeed) = 0.0f;
        SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, PositionOf(*this, ewaypoint.Get()) - PositionOf(*this, Hero(*this)));
        SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), Property(kCurrentSpeed).Get());
        // At most once in 5 s the brain gets the wander agent for one frame, and then the goto
        // agent and target again. Goto must follow the wait, or the brain would be left wandering
        // until the next round.
        if (Now() > nwanderagenttimer.Get()) {
          nwanderagenttimer = Now() + kWanderInterval;
          SetAgent(behaviormovement::kWanderAgent);
          SCRIPT_WAIT_FRAME();
          Goto();
        }
        SCRIPT_WAIT_FRAME();
      }
    }
    SCRIPT_END;
  }
  // While waypoints are followed: a next waypoint at least 1 m away (flat).
  void OnCheckPreconditions(ScriptReply<bool> out) {
    // The waypoint is fetched here too if none is held yet, so the answer does not depend on the
    // body having fetched it first.
    if (!ewaypoint.Get().Get()) HANDLER_ASK(ewaypoint, Controller(), waypointcontroller::kGetNextWaypoint, Hero(*this));
    if (!ewaypoint.Get().Get()) {
      out = false;
      return;
    }
    float flat = 0.0f;
    HANDLER_CALL_FOR(flat, ailib::kFlatDist, PositionOf(*this, ewaypoint.Get()), PositionOf(*this, Hero(*this)));
    // Exactly 1 m still counts as away: 1.0 answers true, 0.99 answers false and ends the block.
    out = flat >= kWaypointNear;
  }
  // The controller is read from the AI library's entity, not from this behaviour. Being static, it
  // can also be called by StateActive to test for a controller before it enters the block.
  static EntityRef Controller() { return PropertyRef<EntityRef>(AILib::GetLibraryEntity(), ailib::kWaypointController.GetModule(), ailib::kWaypointController.GetIndex()).Get(); }
  Vector Velocity() { return Of(*this, Brain(*this), kBrainVelocity, Vector(0.0f, 0.0f, 0.0f)); }
  void SetAgent(int32_t agent) {
    if (Brain(*this).Get()) PropertyOf(Brain(*this), kBrainAgentType) = agent;
  }
  void Goto() {
    if (!Brain(*this).Get()) return;
    PropertyOf(Brain(*this), kBrainAgentType) = behaviormovement::kGotoAgent;
    PropertyOf(Brain(*this), kBrainGotoPos) = PositionOf(*this, ewaypoint.Get());
  }

private:
  // These hold a result just until the line that uses it. What has to outlast a wait, such as the
  // waypoint and the timers, is a script local.
  bool m_ok = false;
  float m_number = 0.0f;
};

// --- The follow loop (member 24).
struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(float, nfacing);
  SCRIPT_LOCAL(float, nnarrowcorridorchecktimer);
  SCRIPT_LOCAL(bool, tisincorridor);
  SCRIPT_LOCAL(bool, tisleft);
  SCRIPT_LOCAL(int32_t, itmp);
  SCRIPT_LOCAL(Vector, voptimalposition);
  // Set by the speed step of one frame and read by side mode in the next, which is why it is not a
  // working value of a single pass.
  SCRIPT_LOCAL(bool, tismatchingspeed);
  SCRIPT_LOCAL(float, nmultiplyer);
  // The game time from which waypoints may take over; -1 means that the wait has not begun.
  SCRIPT_LOCAL(float, nwaypointfollowtimer);
  SCRIPT_LOCAL(int32_t, icurrentdirection);
  SCRIPT_LOCAL(Vector, vleftposition);
  SCRIPT_LOCAL(Vector, vrightposition);
  SCRIPT_LOCAL(Vector, vwantedpos);
  SCRIPT_LOCAL(bool, tusefront);
  SCRIPT_LOCAL(float, nfollowpointmove);
  SCRIPT_LOCAL(Vector, vfront);
  SCRIPT_LOCAL(Vector, vtopoint);
  SCRIPT_LOCAL(Vector, vvalidpos);
  SCRIPT_LOCAL(float, ndisttofollowpoint);
  SCRIPT_LOCAL(bool, tfaceforward);
  SCRIPT_LOCAL(float, nspeed);
  SCRIPT_LOCAL(bool, tforcestop);
  SCRIPT_LOCAL(float, npartnerspeed);
  SCRIPT_LOCAL(float, nmaxvalue);
  SCRIPT_LOCAL(float, nminvalue);
  SCRIPT_LOCAL(float, nnoat);
  SCRIPT_LOCAL(float, nnoan);
  SCRIPT_LOCAL(float, nnob);

  int Body() {
    SCRIPT_BEGIN;
    tisincorridor = false;
    // A timer of 0 lies in the past once the game clock runs, so the first pass already makes the
    // corridor check.
    nnarrowcorridorchecktimer = 0.0f;
    while (true) {
      m_ok = false;
      // Nothing below makes sense without a partner, so the lookup is repeated once a frame until
      // it succeeds. The wait inside the loop gives other scripts their turn.
      SCRIPT_CALL_FOR(m_ok, kSetPartner);
      if (m_ok) break;
      SCRIPT_WAIT_FRAME();
    }
    MoveFollowPointTo(PositionOf(*this, Other(*this)) + kUp);
    SCRIPT_ASK(m_vector, VisualOf(Other(*this)), kConvertDirectionToWorldSpace, Vector(-1.0f, 0.0f, 0.0f));
    // The hero counts as left when his direction from the partner lies within 90 degrees of the
    // partner's left axis. With the partner facing along z and the hero at (-2, 0, 1) relative to
    // him, the angle is about 27 degrees, so side 1 is chosen.
    tisleft = AngleDegrees(m_vector, Normalised(PositionOf(*this, Hero(*this)) - PositionOf(*this, Other(*this)))) < 90.0f;
    itmp = tisleft ? 1 : 2;
    SCRIPT_CALL_FOR(voptimalposition, kCalcOptimalPosition, itmp.Get(), 0.0f);
    tismatchingspeed = false;
    nwaypointfollowtimer = -1.0f;
    Property(kCurrentHeading) = Of(*this, Hero(*this), kRootFaceHeading, 0.0f);
    SCRIPT_WAIT_FRAME();
    while (true) {
      // 1. The corridor check, at most every 3 s.
      if (Now() > nnarrowcorridorchecktimer.Get()) {
        // The result is kept until the next check, so tisincorridor can be up to 3 s old. Entering
        // or leaving a narrow place therefore takes effect with that delay.
        nnarrowcorridorchecktimer = Now() + kCorridorCheckInterval;
        SCRIPT_ASK(m_vector, VisualOf(Other(*this)), kConvertDirectionToWorldSpace, Vector(-1.0f, 0.0f, 0.0f));
        vleftposition = Probe(m_vector);
        SCRIPT_ASK(m_vector, VisualOf(Other(*this)), kConvertDirectionToWorldSpace, Vector(1.0f, 0.0f, 0.0f));
        vrightposition = Probe(m_vector);
        m_ok = true;
        SCRIPT_CALL_FOR(m_ok, kIsLineFree, PartnerBody(), vleftposition.Get());
        m_ok2 = true;
        SCRIPT_CALL_FOR(m_ok2, kIsLineFree, PartnerBody(), vrightposition.Get());
        // Both probes must be blocked; one free side is enough to stay in side mode, where the
        // follow point can change over to it. With the default distance of 2, this means an
        // obstacle within about 2 m on the left and another on the right.
        tisincorridor = !m_ok && !m_ok2;
      }
      if (tisincorridor) {
        // 2. Corridor mode: in front of or behind the partner.
        SCRIPT_ASK(m_vector, VisualOf(Other(*this)), kConvertFromWorldSpace, PositionOf(*this, Hero(*this)));
        // In the partner's space z points forward, so the hero stays on the end where he already
        // is: at z = 0.5 the spot in front is chosen, at z = -0.5 the one behind. He is not sent
        // past the partner in a space too narrow for it.
        tusefront = m_vector.z > 0.0f;
        SCRIPT_ASK(m_vector, VisualOf(Other(*this)), kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, tusefront ? 1.0f : -1.0f));
        vwantedpos = PartnerBody() + Normalised(m_vector) * DefValue(*this, partnerdef::kMinDistToPartner, 2.0f);
        m_ok = false;
        SCRIPT_CALL_FOR(m_ok, kIsLineFree, PartnerBody(), vwantedpos.Get());
        // If the wanted spot is blocked, the follow point simply stays where it was, and the later
        // steps go on working with that position.
        if (m_ok) {
          voptimalposition = vwantedpos.Get();
          MoveFollowPointTo(StepToward(FollowPointPosition(), vwantedpos.Get(), Property(kFollowPointSpeed).Get() * FrameTime()));
          SCRIPT_CALL_FOR(m_ok, kAdjustAcordingToCollision, PartnerBody(), FollowPoint(*this));
        }
      } else {
        // 3. Side mode.
        if (Of(*this, Other(*this), kRootMoveSpeed, 0.0f) > Property(kFollowPointSpeed).Get()) {
          // A partner faster than the follow point would leave it behind, so the point's speed is
          // brought up to his.
          Property(kFollowPointSpeed) = Of(*this, Other(*this), kRootMoveSpeed, 0.0f);
        }
        if (tismatchingspeed) nmultiplyer = 1.0f;
        // The preset of -1 keeps a value left in m_number from being taken for the 0 that means
        // standing.
        m_number = -1.0f;
        SCRIPT_CALL_FOR(m_number, animationlib::kGetAnimationValue, Of(*this, Hero(*this), kRootAnimationCtrl, EntityRef()), kMovementValue);
        // The forced stop in step 6 sets the movement value to 0, and as long as it stays 0 the
        // hero holds still until the partner is at least the run-walk distance away. With the
        // default of 5 m against the 4 m of the stop test, a partner moving around near that limit
        // does not make him start and stop by turns. The wait before continue is needed, or the
        // loop would never give up the frame.
        if (m_number == 0.0f && FlatDistance(PositionOf(*this, Other(*this)), PositionOf(*this, Hero(*this))) <
                                    DefValue(*this, partnerdef::kRunWalkDist, 5.0f)) {
          // The standing hold: nothing else this frame.
          SCRIPT_WAIT_FRAME();
          continue;
        }
        SCRIPT_ASK(m_vector, VisualOf(Other(*this)), kConvertFromWorldSpace, PositionOf(*this, Hero(*this)));
        // Negative x is the partner's left, matching CalcOptimalPosition, which builds side 1 from
        // (-1, 0, 0).
        tisleft = m_vector.x < 0.0f;
        icurrentdirection = tisleft ? 1 : 2;
        SCRIPT_CALL_FOR(voptimalposition, kCalcOptimalPosition, icurrentdirection.Get(), nmultiplyer.Get());
        if (FlatDistance(FollowPointPosition(), voptimalposition.Get()) != 0.0f) {
          // The computed spot may hang over a slope or lie inside one, so its height is taken from
          // the ground below before the follow point moves towards it.
          SCRIPT_CALL_FOR(voptimalposition, kAdjustPlacementOfFollowPoint, voptimalposition.Get());
          nfollowpointmove = Property(kFollowPointSpeed).Get();
          SCRIPT_ASK(vfront, VisualOf(Other(*this)), kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, 1.0f));
          vtopoint = Normalised(FollowPointPosition() - PartnerBody());
          // More than 90 degrees from the partner's forward axis means the follow point is behind
          // him. It then moves at 8 m/s, so a partner who turned round or ran past it does not
          // keep the hero trailing.
          if (AngleDegrees(vtopoint.Get(), Normalised(vfront.Get())) > 90.0f) nfollowpointmove = kTrailingPointSpeed;
          MoveFollowPointTo(StepToward(FollowPointPosition(), voptimalposition.Get(), nfollowpointmove.Get() * FrameTime()));
          // The side switch when the partner's other side is the free one.
          m_ok = false;
          SCRIPT_CALL_FOR(m_ok, kAdjustAcordingToCollision, PartnerBody(), FollowPoint(*this));
          // The point was pulled back and is now too close to the partner, so the other side is
          // tried in the same frame. With a wall 1.5 m out and a body width of 0.8 it ends about
          // 1.09 m away, below the default of 2, and side 1 becomes 2. An obstacle that leaves
          // enough room causes no switch.
          if (m_ok && FlatDistance(FollowPointPosition(), PositionOf(*this, Other(*this))) < DefValue(*this, partnerdef::kMinDistToPartner, 2.0f)) {
            if (tismatchingspeed) nmultiplyer = 1.0f;
            icurrentdirection = tisleft ? 2 : 1;
            SCRIPT_CALL_FOR(voptimalposition, kCalcOptimalPosition, icurrentdirection.Get(), nmultiplyer.Get());
            SCRIPT_CALL_FOR(voptimalposition, kAdjustPlacementOfFollowPoint, voptimalposition.Get());
            // This second step starts from the pulled-back position and uses the normal speed, so
            // the point glides across instead of jumping. The new path has its own obstacles,
            // hence the second collision pass.
            MoveFollowPointTo(StepToward(FollowPointPosition(), voptimalposition.Get(), Property(kFollowPointSpeed).Get() * FrameTime()));
            SCRIPT_CALL_FOR(m_ok, kAdjustAcordingToCollision, PartnerBody(), FollowPoint(*this));
          }
        }
      }
      // 4. The goto position, on the mesh.
      vvalidpos = FollowPointPosition();
      m_ok = true;
      SCRIPT_ASK(m_ok, WorldLibAIWorld(), aiworld::kIsInsideMesh, vvalidpos.Get());
      if (!m_ok) {
        // When the point is off the mesh, a trace from it towards the partner's last position on
        // the mesh supplies the goto position. The follow point itself is not moved, and the
        // distance test of the speed step still measures to it.
        SCRIPT_ASK(vvalidpos, WorldLibAIWorld(), aiworld::kTraceLine, FollowPointPosition(),
                   Of(*this, Other(*this), kRootLastPosOnAiMesh, Vector(0.0f, 0.0f, 0.0f)),
                   Of(*this, WorldLibAIWorld(), kAIWorldEntityRadius, 0.0f));
      }
      if (Brain(*this).Get()) {
        // Written again each pass because FollowWaypoints puts its own agent and target into the
        // same brain.
        PropertyOf(Brain(*this), kBrainAgentType) = behaviormovement::kGotoAgent;
        PropertyOf(Brain(*this), kBrainGotoPos) = vvalidpos.Get();
      }
      ndisttofollowpoint = FlatDistance(PositionOf(*this, Hero(*this)), FollowPointPosition());
      // 5. The stop test.
      tismatchingspeed = false;
      tfaceforward = false;
      nspeed = Property(kCurrentSpeed).Get();
      SCRIPT_ASK(m_vector, VisualOf(Other(*this)), kConvertFromWorldSpace, PositionOf(*this, Hero(*this)));
      // The last condition lets a hero far behind come up alongside first. With the partner at
      // rest and 3 m away, the hero stops at z = -0.5 but walks on at z = -2.
      tforcestop = Of(*this, Other(*this), kRootMoveSpeed, 0.0f) < kPartnerAtRest &&
                   behaviormovement::DistanceOf(PositionOf(*this, Hero(*this)), PositionOf(*this, Other(*this))) < kForceStopDistance &&
                   m_vector.z > -kBehindTolerance;
      // 6. The speed.
      if (DefValue(*this, partnerdef::kStopDist, 1.0f) > ndisttofollowpoint.Get() || tforcestop) {
        SCRIPT_ASK(nspeed, Mine(*this, kBehaviorHandler), behaviorhandler::kGetIdleSpeed);
        // A speed under 0.6 drops to idle at once; a higher one is left to the damping of step 7,
        // so the hero slows down instead of freezing in mid-run.
        if (Property(kCurrentSpeed).Get() < kSwitchToIdleSpeed) Property(kCurrentSpeed) = nspeed.Get();
        if (tforcestop) {
          // This zero is what the standing hold of side mode looks for in the following frames,
          // and the controller is told to update so that the change is picked up.
          SCRIPT_CALL(animationlib::kSetAnimationValue, Of(*this, Hero(*this), kRootAnimationCtrl, EntityRef()), kMovementValue, 0.0f);
          ShowOwnController();
        }
        SCRIPT_SEND(Hero(*this), characterroot::kLookAtPos, PositionOf(*this, Other(*this)) + kLookAbovePartner, kLookWeight);
        // Makes step 9 take the partner's own heading as facing, so the hero stands turned the
        // same way while his look goes to the partner.
        tfaceforward = true;
      } else if (Reachable(*this) && LengthOf(BrainVelocity()) > 0.0f) {
        // Beyond the run-walk distance the hero runs to catch up; nearer than that he copies the
        // partner's pace, so that he does not keep overtaking the follow point and stopping.
        if (DefValue(*this, partnerdef::kRunWalkDist, 5.0f) < ndisttofollowpoint.Get()) {
          SCRIPT_ASK(nspeed, Mine(*this, kBehaviorHandler), behaviorhandler::kGetRunSpeed);
        } else {
          tismatchingspeed = true;
          m_vector = Vector(0.0f, 0.0f, 0.0f);
          SCRIPT_ASK(m_vector, Of(*this, Other(*this), kRootAnimationCtrl, EntityRef()), animationctrl::kGetVelocity);
          npartnerspeed = LengthOf(m_vector);
          m_number = 0.0f;
          SCRIPT_CALL_FOR(m_number, animationlib::kGetAnimationValue, Of(*this, Other(*this), kRootAnimationCtrl, EntityRef()), kMovementValue);
          if (m_number < kMatchAnimationValue) {
            nspeed = kSlowMatch;
          } else {
            MatchPartnerSpeed();
          }
        }
      } else {
        // With no path the speed is cut to 0 without damping, so he does not slide on in a
        // direction the brain no longer gives.
        nspeed = 0.0f;
        Property(kCurrentSpeed) = 0.0f;
        if (behaviormovement::DistanceOf(PositionOf(*this, Hero(*this)), PositionOf(*this, Other(*this))) > kWaypointDistance) {
          // The first pass beyond 20 m merely starts the 2 s wait, and later ones compare against
          // it, so a short gap in the path search does not send the hero off to a waypoint.
          if (nwaypointfollowtimer.Get() == -1.0f) {
            nwaypointfollowtimer = Now() + kWaypointDelay;
          } else if (Now() > nwaypointfollowtimer.Get() && FollowWaypoints::Controller().Get()) {
            Property(kMovementText) = ScriptText(kFollowWaypointsText);
            // The loop stands still here until the block ends on its own. Resetting the timer
            // afterwards means that another run needs a new wait of 2 s.
            SCRIPT_CALL_LATENT(FollowWaypoints);
            nwaypointfollowtimer = -1.0f;
          }
        } else {
          nwaypointfollowtimer = -1.0f;
        }
      }
      // 7. Speed damping.
      SCRIPT_CALL_FOR(m_number, mathlib::kLinearDampNumber, Property(kCurrentSpeed).Get(), nspeed.Get(),
                      SpeedChangeRate(*this) * FrameTime());
      Property(kCurrentSpeed) = m_number;
      // 8. Heading, damped by the wrapped difference.
      if (!tforcestop) {
        // A velocity this small gives no dependable direction, so the heading is taken towards the
        // follow point instead.
        if (LengthOf(BrainVelocity()) <= kMovingHeading) {
          SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, FollowPointPosition() - PositionOf(*this, Hero(*this)));
        } else {
          SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, BrainVelocity());
        }
        // The limit is 8 radians per second, or 0.16 in a 0.02 s frame. Because the difference is
        // wrapped, going from 3.1 to -3.1 is a turn of about 0.08 radians and not 6.2.
        SCRIPT_CALL_FOR(m_number, mathlib::kLinearDampSignedAngle, Property(kCurrentHeading).Get(), nheading.Get(),
                        kHeadingRate * FrameTime());
        Property(kCurrentHeading) = m_number;
      }
      // 9. The move.
      nfacing = nheading.Get();
      if (Hero(*this).Get()) PropertyOf(Hero(*this), kRootTargetLockEntity) = EntityRef();
      // A forced stop skips the heading step and leaves nheading as it was. That old value is not
      // used for facing, because the branch that handles the stop also sets tfaceforward.
      if (tfaceforward) nfacing = Of(*this, Other(*this), kRootFaceHeading, 0.0f);
      // Movement follows the damped heading while facing takes the undamped one or the partner's,
      // so the hero can move one way and look another.
      SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, Property(kCurrentHeading).Get(), nfacing.Get(), Property(kCurrentSpeed).Get());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnExit() {
    const EntityRef brain = Of(*this, Hero(*this), kRootAIBrain, EntityRef());
    if (brain.Get()) PropertyOf(brain, kBrainFollowTarget) = EntityRef();
  }

  // This node's space is the one used for left, right, front and behind: x is negative on the
  // partner's left and z is positive ahead of him.
  EntityRef VisualOf(const EntityRef& root) { return Of(*this, root, kRootCharacterVisual, EntityRef()); }
  Vector PartnerBody() { return BodyPosition(*this, Other(*this)); }
  Vector FollowPointPosition() { return PositionOf(*this, FollowPoint(*this)); }
  Vector BrainVelocity() { return Of(*this, Brain(*this), kBrainVelocity, Vector(0.0f, 0.0f, 0.0f)); }
  void MoveFollowPointTo(const Vector& at) {
    if (FollowPoint(*this).Get()) PropertyOf(FollowPoint(*this), kWorldPosProperty) = at;
  }
  // A corridor probe beside the partner's body, halfway to his height.
  Vector Probe(const Vector& axis) {
    Vector probe = PartnerBody() + Normalised(axis) * DefValue(*this, partnerdef::kMinDistToPartner, 2.0f);
    // The height is the mean of the body's and the root's: with the body at 1 and the root at 0,
    // the probe lies at 0.5. The ray to it therefore slopes down and can also meet obstacles lower
    // than the body's centre.
    probe.y = (probe.y + PositionOf(*this, Other(*this)).y) * 0.5f;
    return probe;
  }
  // The partner's band, mapped onto [0.6, 1.0].
  void MatchPartnerSpeed() {
    const bool korvane = Of(*this, Other(*this), kRootCharacterType, -1) == kKorvaneType;
    nmaxvalue = korvane ? kKorvaneBandMax : kOtherBandMax;
    nminvalue = korvane ? kKorvaneBandMin : kOtherBandMin;
    nnoat = nmaxvalue.Get() - nminvalue.Get();
    nnoan = kBandWidth;
    // The offset is chosen so that the top of the band maps to 1.0 and the bottom to 0.6. For the
    // band 2.67 to 4.77 the width is 2.1 and the offset 4.77 - 2.1 / 0.4 = -0.48, so a partner at
    // 3.72 gives (3.72 + 0.48) * 0.4 / 2.1 = 0.8.
    nnob = nmaxvalue.Get() - nnoat.Get() / kBandWidth;
    float speed = (npartnerspeed.Get() - nnob.Get()) * kBandWidth / nnoat.Get();
    // Partner speeds outside the band are held at its ends, so one at 2.0 still gives 0.6 and one
    // at 6.0 gives 1.0.
    speed = speed < kMatchLow ? kMatchLow : (speed > kMatchHigh ? kMatchHigh : speed);
    nspeed = speed;
  }
  void ShowOwnController() {
    const EntityRef ctrl = Of(*this, Hero(*this), kRootAnimationCtrl, EntityRef());
    // The flag belongs to AnimationCtrl, so the controller's script type is tested before it is
    // written.
    if (ctrl.Get() && ScriptIsA(ctrl.Get()->GetType()->GetScript(), AnimationCtrl::GetScript())) {
      PropertyOf(ctrl, animationctrl::kForceUpdate) = true;
    }
  }

private:
  // Working values of one run of the body (no wait lies between a write and its read).
  bool m_ok = false;
  bool m_ok2 = false;
  float m_number = 0.0f;
  Vector m_vector;
};

// Defined down here because entering StateActive needs its complete type.
void Root::OnGotFocus() { HANDLER_ENTER_STATE_ABOVE(Root, StateActive); }

}  // namespace
}  // namespace followpartner

// The trailing numbers are the member indices that the comments above refer to. The
// check-preconditions message is bound twice, to Root and to FollowWaypoints, which lets the
// running block answer with its own rule. The two StateActive handlers listed here are not written
// in that struct; they come from its base, behavior::ActiveState.
Script* RegisterFollowPartnerScript(int moduleIndex) {
  using namespace followpartner;
  using R = Root;
  using S = StateActive;
  using W = FollowWaypoints;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<FollowPartner>(
      ScriptModuleHeader("FollowPartner", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                                            // 0
          Override(On<&R::OnInit>(behavior::kInit)),                                           // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                                   // 3
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),                         // 15
          Override(On<&R::OnCheckPreconditions>(behavior::kCheckPreconditions)),               // 16
          StateBlock<S>("StateActive", kPrivate),                                              // 24
          On<&S::OnLostFocus>(behavior::kLostFocus),                                           // 25
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),                           // 26
          StateBlock<W>("FollowWaypoints", kPrivate),                                          // 27
          On<&W::OnCheckPreconditions>(behavior::kCheckPreconditions),                         // 28
          On<&R::OnDeinitialize>(kDeinitializeMessage),                                        // 29
          Function(kSetPartner, kPrivate),                                                     // 30
          Function(kCalcClosestPos, kCalcClosestPosLocals, kPrivate),                          // 31
          Function(kCalcOptimalPosition, kCalcOptimalPositionLocals, kPrivate),                // 32
          Function(kAdjustPlacementOfFollowPoint, kAdjustPlacementLocals, kPrivate),           // 33
          Function(kAdjustAcordingToCollision, kAdjustCollisionLocals, kPrivate),              // 34
          Function(kIsLineFree, kIsLineFreeLocals, kPrivate),                                  // 35
      });
}
