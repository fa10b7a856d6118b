// WaypointController (module 134); see waypointcontroller_qrx.h.
#include "game/enemyai/waypointcontroller_qrx.h"

#include <cmath>

#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/waypoint_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

using WC = WaypointController;

namespace waypointcontroller {

// Turns the controller's child nodes, in sibling order, into a linked path and answers path
// queries on it. WayPointInit writes ids and links onto the waypoints, and the next-waypoint query
// later climbs back over the previous links, so the linking has to run again after children are
// added or reordered. Queries gather candidates with a physics overlap, filter them by character
// type and test sight through the controller's own handler. The root block keeps its working cells
// between calls, while a separate state leads a hero along the path by sending these queries to
// the controller itself.
const WC::Property<bool> kCreateStartButton{"m_tdummy01:truth", nullptr,
    "control=button|msg=command_create_start|name=Start|caption=Start", 3};
const WC::Property<bool> kCreateEndButton{"m_tdummy02:truth", nullptr, "control=button|msg=command_create_end|name=End|caption=End", 3};
const WC::Property<bool> kAdjustButton{"m_tAdjust:truth", nullptr,
    "control=button|msg=command_adjust_all_waypoints|name=Adjust all Waypoints|caption=Adjust All waypoints", 3};
const WC::Property<bool> kDisplayWaypoints{"m_tDisplayWaypoints:truth", "false", "control=truth|Display Waypoints", 3};
const WC::Property<float> kMaxDistance{"m_nMaxDistance:number", nullptr,
    "control=slider|caption=Max Distance between waypoints|min=0.0|max=200.0", 3};
const WC::Property<EntityRef> kStart{"m_eStart:entity", nullptr, "control=entityref|caption=Start Node", 3};
const WC::Property<EntityRef> kEnd{"m_eEnd:entity", nullptr, "control=entityref|caption=End Node", 3};
const WC::Property<bool> kSpareFlag{"_tSpareFlag:truth", "false", nullptr, 0};
// Holds a bit mask, not a group number. SetPhysicsWorld fills it, so a query has to call that
// function before reading it.
const WC::Property<int32_t> kWaypointCollisionMask{"_iWaypointCollisionMask:integer", nullptr, nullptr, 0};
const WC::Property<int32_t> kWorldCollisionGroup{"_iWorldCollisionGroup:integer", nullptr, nullptr, 0};
// This list and the next two are parallel: one index names the same character in all three, so
// elements must be added and erased in all of them together.
const WC::Property<ScriptList<EntityRef>> kCashCharacterList{"_CashCharacterList:list(entity)", nullptr, nullptr, 0};
const WC::Property<ScriptList<float>> kCashTimerList{"_CashTimerList:list(number)", nullptr, nullptr, 0};
const WC::Property<ScriptList<EntityRef>> kCashWaypointList{"_CashWaypointList:list(entity)", nullptr, nullptr, 0};
const WC::Property<bool> kRecalcButton{"_tdummy:truth", nullptr,
    "control=button|caption=Recalc Waypoints|name=Recalc Waypoints|category=Calculate|msg=command_force_recalc", 0};
// Of these values, OnWaypointCheck starts a run only for 0 and 1; the default -1 starts none.
const WC::Property<int32_t> kDebugRunThroughMode{"_idebugrunthroughmode:integer", "-1",
    "control=autodropdown|caption=Runthrough Special Mode|items=PLAYABLE_CHARACTERS|category=Debug Waypoint Path", 0};
const WC::Property<bool> kDebugButton{"_tdebugtmp01:truth", nullptr,
    "control=button|name=Start|caption=Tjeck Waypoint Path|category=Debug Waypoint Path|msg=command_waypoint_check", 0};
const WC::Property<float> kDebugStepLength{"_nDebugStepLength:number", "2.000000",
    "control=slider|caption=Step Length(m)|min=0.01|max=10.0|category=Debug Waypoint Path", 0};
const WC::Property<float> kDebugStepTime{"_nDebugStepTime:number", "0.500000",
    "control=slider|min=0.01|max=1.0|caption=Step Time(m/sec)|category=Debug Waypoint Path", 0};
const WC::Property<bool> kUseTeleport{"_tUseTeleport:truth", "true", "control=truth|caption=Use Teleport|category=Debug Waypoint Path", 0};
// Created on the first debug run that gets that far and kept for later ones. It is a child of the
// controller, so loops over the children meet it too.
const WC::Property<EntityRef> kDebugBox{"_eDebugBox:entity", nullptr, nullptr, 0};
// The negative start value lets the first panel refresh draw at once; after that the timer counts
// up from zero.
const WC::Property<float> kDisplayTimer{"_nDisplayTimer:number", "-10.000000", nullptr, 0};

namespace {

template <typename S>
using Msg = ScriptMessage<S>;

// The simulation's ray takes no node mask, while the scene's ray below does. OnCanSee and
// OnAdjustWaypointHeight pick between them by play mode.
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t)> kWorldCastRay{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer):list(PhysicsCastHitInfo)"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t)> kSceneCastRay{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)"};
constexpr Msg<ScriptList<EntityRef>(Vector, float, int32_t, int32_t, int32_t)> kCheckSphereOverlap{
    "checksphereoverlap(position:vector,radius:number,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):"
    "list(entity)"};
constexpr Msg<EntityRef(ScriptText)> kGetSheet{"GetSheet(string):entity"};
constexpr Msg<void()> kFlushRewind{"flushrewind"};
constexpr Msg<void(int32_t, ScriptList<EntityRef>)> kGetFaction{"command_get_faction(iFaction:integer,returnList:list(entity))"};

const ScriptNamedProperty<ScriptText> kScriptOf{"script:string"};
const ScriptNamedProperty<int32_t> kPhysicsTypeOf{"physicsType:integer"};
const ScriptNamedProperty<EntityRef> kPivotBookAssetOf{"pivotBookAsset:entity"};
const ScriptNamedProperty<int64_t> kPivotSheetIdOf{"pivotSheet_Id:biginteger"};
const ScriptNamedProperty<int64_t> kUniqueIdOf{"uniqueID:biginteger"};
const ScriptNamedProperty<int32_t> kCollisionGroupOf{"collisionGroup:integer"};
const ScriptNamedProperty<int32_t> kSiblingOrderOf{"siblingOrder:integer"};
const ScriptNamedProperty<float> kWidthOf{"width:number"};
const ScriptNamedProperty<float> kHeightOf{"height:number"};
const ScriptNamedProperty<float> kDepthOf{"depth:number"};
const ScriptNamedProperty<EntityRef> kRootAIBrain{"m_eAIBrain:entity"};
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
// Characters with this flag set get no waypoint from the queries, and the debug run does not kill
// them.
const ScriptNamedProperty<bool> kRootOutOfPlay{"m_tIsPlaceHolder:truth"};
const ScriptNamedProperty<int32_t> kRootCharacterType{"_iCharacterType:integer"};
const ScriptNamedProperty<Vector> kBrainEyePos{"eyePos:vector"};
const ScriptNamedProperty<bool> kBrainIsReferencePoint{"isReferencePoint:truth"};
const ScriptNamedProperty<float> kBrainReferenceRadius{"referenceRadius:number"};
const ScriptNamedProperty<int32_t> kBrainAgentType{"agentType:integer"};
const ScriptNamedProperty<Vector> kBrainGotoPos{"gotoPos:vector"};

const int32_t kPlayModePlaying = 0;
const int32_t kPhysicsTypeNoCollision = 0;
const int32_t kPhysicsTypeRigidBody = 1;
const int32_t kMovementTypeStatic = 0;
const int32_t kAgentGoto = 1;
const int32_t kAgentWander = 3;
const int32_t kEnemyFaction = 1;
const int32_t kWaypointCheckAbortKey = 8;
// The ground ray starts a little above the waypoint, so that ground level with it or slightly
// higher is still hit.
const float kGroundRayUp = 0.3f;
const float kGroundRayDown = 20.0f;
const float kHeightAboveGround = 1.0f;
const float kClosestSearchMargin = 10.0f;
const float kCashLifetime = 1.0f;
const float kDisplayRedrawTime = 0.8f;
const float kTeleportDrop = 0.8f;
// The three distances nest: at 4 the walking run asks for the next waypoint, at 3 it slows down,
// and below 1 it ends if the query still gives the same waypoint.
const float kTakeNextDistance = 4.0f;
const float kEndDistance = 1.0f;
const float kSlowDownDistance = 3.0f;
const float kSlowSpeed = 0.5f;
const float kFullSpeed = 1.0f;
const float kStillVelocity = 0.01f;
// Both debug settings must exceed this. The step length is a divisor in StartLeg, and the step
// time is the wait of the teleport loop.
const float kMinDebugSetting = 0.001f;

using Ctx = ScriptModuleContext<WC>;

EntityRef Scene() { return BuiltinValueOf(kSceneValue); }
int32_t PlayMode(const Ctx& c) { return c.PropertyOf(Scene(), kPlayModeProperty).Get(); }
// Any mode other than playing counts as the editor, so this test is wider than a comparison with
// kPlayModeStopped.
bool InEditor(const Ctx& c) { return PlayMode(c) != kPlayModePlaying; }
// A null entity reads as the world origin, which looks like a real position. Callers have to test
// for null where the difference matters.
Vector PosOf(const Ctx& c, const EntityRef& e) { return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(0, 0, 0); }
Quat OrientOf(const Ctx& c, const EntityRef& e) { return e.Get() ? c.PropertyOf(e, kWorldOrientProperty).Get() : Quat(); }
float Distance(const Vector& a, const Vector& b) { return std::sqrt((b - a).LengthSquared()); }
// Compares exactly, without tolerance. This suits positions read from the same node, not positions
// that were computed in different ways.
bool SamePoint(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
EntityRef FirstChild(const Ctx& c, const EntityRef& e) { return e.Get() ? c.PropertyOf(e, kFirstLogicalChildProperty).Get() : EntityRef(); }
EntityRef NextSibling(const Ctx& c, const EntityRef& e) { return e.Get() ? c.PropertyOf(e, kNextLogicalSiblingProperty).Get() : EntityRef(); }
// Goes by the node's script name, so other children such as the debug box fail here. Null gives
// false, which lets callers pass an unchecked entity.
bool IsWaypoint(const Ctx& c, const EntityRef& e) { return e.Get() && c.PropertyOf(e, kScriptOf).Get() == ScriptText("waypoint"); }
// This helper and the two below read the waypoint's properties without a null test; callers check
// the entity first, for instance through IsWaypoint.
bool ForAll(const Ctx& c, const EntityRef& w) { return c.PropertyOf(w, waypoint::kForAll).Get(); }
int32_t Exclusive(const Ctx& c, const EntityRef& w) { return c.PropertyOf(w, waypoint::kExclusiveToCharacter).Get(); }
bool Active(const Ctx& c, const EntityRef& w) { return c.PropertyOf(w, waypoint::kActive).Get(); }
// Whether the waypoint is on the path of a character of that type.
bool Applies(const Ctx& c, const EntityRef& w, int32_t type) { return IsWaypoint(c, w) && (ForAll(c, w) || Exclusive(c, w) == type); }
EntityRef BrainOf(const Ctx& c, const EntityRef& character) {
  return character.Get() ? c.PropertyOf(character, kRootAIBrain).Get() : EntityRef();
}
EntityRef PlayerCtrlOf(const Ctx& c, const EntityRef& character) {
  return character.Get() ? c.PropertyOf(character, kRootPlayerCtrl).Get() : EntityRef();
}
// The node an overlap entry (a physics actor) belongs to.
EntityRef OwnerOf(const Ctx& c, const EntityRef& actor) { return actor.Get() ? c.PropertyOf(actor, kOwnerProperty).Get() : EntityRef(); }

// --- The private functions, called on the controller itself.
struct ControllerFunctions : WC::Functions<ControllerFunctions> {
  EntityRef Me() const { return EntityRef(Self()); }

  // The collision values the queries use; always ready.
  void SetPhysicsWorld(ScriptReply<bool> out) {
    // Turns the group number into a mask with one bit: group 3, for example, would give 8. Group 0
    // in the next line gives 1.
    Property(kWaypointCollisionMask) = static_cast<int32_t>(std::pow(2.0f, static_cast<float>(kWaypointCollisionGroup)));
    Property(kWorldCollisionGroup) = static_cast<int32_t>(std::pow(2.0f, 0.0f));
    out = true;
  }

  // Links the path: ids, previous links, the common chain and the branches.
  void WayPointInit();

  // Writes one branch link on eIn. An entity that is not a waypoint is ignored, so the caller need
  // not check the start node or a previous node first.
  void SetNextExclusiveCharacter(EntityRef eIn, EntityRef eNext, int32_t iCharacterType) {
    if (!IsWaypoint(*this, eIn)) return;
    auto list = PropertyOf(eIn, waypoint::kNextExclusiveList);
    // The list grows straight to both slots, so writing slot 1 first is valid and slot 0 stays
    // null.
    if (list.Size() == 0) list.Resize(2);
    // Any other type, -1 included, writes no link, although the list has its two slots by then.
    if (iCharacterType == 0 || iCharacterType == 1) list[iCharacterType] = eNext;
  }

  // The character's cache entry, made when missing. Entries of characters
  // that are gone are dropped first, so the lists do not keep growing.
  void GetCashIndex(ScriptReply<int32_t> out, EntityRef eCharacterRoot) {
    // Runs from the back because erasing shifts the later elements down; the indices still to be
    // visited stay valid. All three lists lose the same index, which keeps them parallel.
    for (int32_t i = Property(kCashCharacterList).Size() - 1; i >= 0; --i) {
      if (Property(kCashCharacterList)[i].Get().Get()) continue;
      Property(kCashCharacterList).Erase(i);
      Property(kCashTimerList).Erase(i);
      Property(kCashWaypointList).Erase(i);
    }
    const int32_t found = Property(kCashCharacterList).Find(eCharacterRoot);
    if (found >= 0) {
      out = found;
      return;
    }
    // The new element goes to the end of each list, so one index, the last, is right for all
    // three.
    Property(kCashCharacterList).PushBack(eCharacterRoot);
    Property(kCashTimerList).PushBack(-1.0f);
    Property(kCashWaypointList).PushBack(EntityRef());
    out = Property(kCashCharacterList).Size() - 1;
  }
};
using F = ControllerFunctions;
constexpr ScriptFunctionRef<&F::SetPhysicsWorld> kSetPhysicsWorldFn{"SetPhysicsWorld():truth"};
constexpr ScriptFunctionRef<&F::WayPointInit> kWayPointInitFn{"WayPointInit()"};
constexpr ScriptFunctionRef<&F::GetCashIndex> kGetCashIndexFn{"GetCashIndex(eCharacterRoot:entity):integer"};
constexpr ScriptFunctionRef<&F::SetNextExclusiveCharacter> kSetNextExclusiveCharacterFn{
    "SetNextExclusiveCharacter(eIn:entity,eNext:entity,iCharacterType:integer)"};
// Gives the script-side names and types of the function's locals for its registration. The C++
// code below uses ordinary variables for them.
const ScriptLocalDecl kWayPointInitLocals[] = {
    {"elastforallnode", "entity"}, {"eprev", "entity"}, {"e", "entity"}, {"icounter", "integer"}};
const ScriptLocalDecl kGetCashIndexLocals[] = {{"i", "integer"}};

// Walks the siblings after the start node once, carrying the last waypoint for everyone and the
// last waypoint of any kind. Take start S, then A for everyone, B and C for type 0, and D for
// everyone. A, B, C and D get ids 1 to 4; the common chain becomes S, A, D; slot 0 of A leads to B
// and slot 0 of B to C. The previous links run D, C, B, A, S.
void F::WayPointInit() {
  const EntityRef start = Property(kStart).Get();
  // Without a start node the path stays as it was; no link is cleared or written.
  if (!start.Get()) return;
  EntityRef elastforallnode = start;
  EntityRef eprev = start;
  HANDLER_SEND(Me(), kSetPhysicsCollissionTypeAndGroup, start);
  int32_t icounter = 1;
  EntityRef e = NextSibling(*this, start);
  while (e.Get()) {
    // Other children (the debug run's marker box) are no part of the path.
    if (!IsWaypoint(*this, e)) {
      e = NextSibling(*this, e);
      continue;
    }
    // Old outgoing links go before new ones are written. A waypoint's own successors are stored
    // when later siblings are visited, so clearing at this point does not undo work of the same
    // walk. The start node is not sent this message.
    HANDLER_SEND(e, waypoint::kDeleteSelf);
    HANDLER_SEND(Me(), kSetPhysicsCollissionTypeAndGroup, e);
    PropertyOf(e, waypoint::kWaypointId) = icounter;
    icounter += 1;
    // Written for every waypoint whatever its type, so following this link visits the path without
    // gaps, including waypoints of the other character.
    PropertyOf(e, waypoint::kPreviousWaypoint) = eprev;
    PropertyOf(e, waypoint::kPreviousAll) = elastforallnode;
    if (ForAll(*this, e)) {
      // Stored on the earlier waypoint, so exclusive ones in between are jumped over by the common
      // chain. kPreviousAll was set above, before elastforallnode moves on to this waypoint.
      PropertyOf(elastforallnode, waypoint::kNextAll) = e;
      elastforallnode = e;
    }
    const int32_t type = Exclusive(*this, e);
    if (type != -1) {
      // A branch of the same type continues from the waypoint just before. Otherwise this is the
      // first of its run, and the branch leaves from the last waypoint for everyone.
      const EntityRef from = Exclusive(*this, eprev) != type ? PropertyOf(e, waypoint::kPreviousAll).Get() : eprev;
      HANDLER_CALL(kSetNextExclusiveCharacterFn, from, e, type);
    }
    const EntityRef forced = PropertyOf(e, waypoint::kForceNext).Get();
    // The forced target goes into the slot of this waypoint's own type, so with type -1 no link is
    // stored.
    if (forced.Get()) HANDLER_CALL(kSetNextExclusiveCharacterFn, e, forced, Exclusive(*this, e));
    eprev = e;
    e = NextSibling(*this, e);
  }
}

// --- The root block: the 28 cells its handlers keep between calls.
struct Root : WC::Block<Root> {
  SCRIPT_LOCAL(ScriptList<EntityRef>, eorderlist);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL_NAMED(EntityRef, e2, "e");
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(EntityRef, e3, "e");
  SCRIPT_LOCAL(EntityRef, echaracterroot);
  SCRIPT_LOCAL(ScriptList<PhysicsCastHitInfo>, collinfolist);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL(int32_t, iignorecount);
  SCRIPT_LOCAL_NAMED(ScriptList<PhysicsCastHitInfo>, groundhits, "collinfolist");
  SCRIPT_LOCAL_NAMED(int32_t, i3, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iignorecount2, "iignorecount");
  SCRIPT_LOCAL_NAMED(EntityRef, e4, "e");
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(float, nsearchdistance);
  SCRIPT_LOCAL_NAMED(ScriptList<EntityRef>, nextcandidates, "collinfolist");
  SCRIPT_LOCAL(int32_t, icharactertype);
  SCRIPT_LOCAL_NAMED(int32_t, i4, "i");
  SCRIPT_LOCAL(EntityRef, ehigestwaypoint);
  SCRIPT_LOCAL_NAMED(float, nsearchdistance2, "nsearchdistance");
  SCRIPT_LOCAL_NAMED(ScriptList<EntityRef>, closecandidates, "collinfolist");
  SCRIPT_LOCAL_NAMED(int32_t, icharactertype2, "icharactertype");
  SCRIPT_LOCAL(EntityRef, eclosestwaypoint);
  SCRIPT_LOCAL(float, nclosestdist);
  SCRIPT_LOCAL(EntityRef, ewaypoint);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  SCRIPT_LOCAL_NAMED(int32_t, i5, "i");
  SCRIPT_LOCAL_NAMED(EntityRef, e5, "e");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }

  void OnInitializeLocal() {
    // Publishes this controller in the AI library, where OnDeinitialize takes it out again. With
    // two controllers, the one initialised last is the one found there.
    if (AILib::GetLibraryEntity()) PropertyOf(AILib::GetLibraryEntity(), ailib::kWaypointController) = Me();
    Property(kSpareFlag) = false;
    HANDLER_CALL(kWayPointInitFn);
  }
  void OnDeinitialize() {
    Property(kCashCharacterList).Clear();
    Property(kCashTimerList).Clear();
    Property(kCashWaypointList).Clear();
    if (AILib::GetLibraryEntity()) PropertyOf(AILib::GetLibraryEntity(), ailib::kWaypointController) = EntityRef();
  }

  // --- Editor members.
  void OnAddNextWaypointStopMode(ScriptReply<EntityRef> out, EntityRef ePrev) {
    // The followers are kept in a list because their sibling order is rewritten below, and walking
    // the live chain while changing it could skip or repeat nodes.
    eorderlist.Clear();
    for (EntityRef n = ePrev.Get() ? NextSibling(*this, ePrev) : EntityRef(); n.Get(); n = NextSibling(*this, n)) {
      eorderlist.PushBack(n);
    }
    // Cells keep their value between calls. Clearing this one first prevents the null test below
    // from accepting a node left from an earlier call.
    e = EntityRef();
    HANDLER_CALL_FOR(e, kCreateNodeBuiltin, "waypoint(CollisionBoxNode)", Me());
    const EntityRef created = e.Get();
    if (!created.Get()) {
      out = EntityRef();
      return;
    }
    PropertyOf(created, kWidthOf) = 0.5f;
    PropertyOf(created, kHeightOf) = 0.5f;
    PropertyOf(created, kDepthOf) = 0.5f;
    HANDLER_SEND(Me(), kSetPhysicsCollissionTypeAndGroup, created);
    if (ePrev.Get()) {
      // The new waypoint starts on top of the one it follows and takes over its character
      // settings, so it continues the same branch when the path is linked below.
      PropertyOf(created, kWorldPosProperty) = PosOf(*this, ePrev);
      PropertyOf(created, waypoint::kForAll) = ForAll(*this, ePrev);
      PropertyOf(created, waypoint::kExclusiveToCharacter) = Exclusive(*this, ePrev);
      // Renumbers everything behind the insertion point. If ePrev has order 4, the new node gets 5
      // and the followers get 6, 7 and so on, each one more than the node before it.
      PropertyOf(created, kSiblingOrderOf) = PropertyOf(ePrev, kSiblingOrderOf).Get() + 1;
      for (i = 0; i < eorderlist.Size(); i += 1) {
        const EntityRef before = i == 0 ? created : eorderlist[i - 1].Get();
        PropertyOf(eorderlist[i].Get(), kSiblingOrderOf) = PropertyOf(before, kSiblingOrderOf).Get() + 1;
      }
    }
    // Must come after the renumbering, since linking follows the sibling order.
    HANDLER_CALL(kWayPointInitFn);
    HANDLER_CALL(kEditorSelectNodeBuiltin, created, true);
    out = created;
  }
  // Asks with a null predecessor, so no position, settings or order are copied. The slot is filled
  // only after the answer, which means the linking done inside that request still sees the slot's
  // earlier value.
  void CreateEndPoint(const WC::Property<EntityRef>& slot, const char* name) {
    e2 = EntityRef();
    HANDLER_ASK(e2, Me(), kAddNextWaypointStopMode, EntityRef());
    Property(slot) = e2.Get();
    if (e2.Get().Get()) PropertyOf(e2.Get(), kNameProperty) = ScriptText(name);
  }
  void OnCreateStart() { CreateEndPoint(kStart, "Start Waypoint"); }
  void OnCreateEnd() { CreateEndPoint(kEnd, "End Waypoint"); }

  // Works in three passes: clear links and rename, link again, then draw. The first pass also
  // clears the start node's outgoing links, which WayPointInit leaves alone, and the drawing has
  // to wait until all links are written.
  void OnForceRecalc() {
    if (!InEditor(*this)) return;
    for (e3 = FirstChild(*this, Me()); e3.Get().Get(); e3 = NextSibling(*this, e3.Get())) {
      HANDLER_SEND(e3.Get(), kDeinitializeMessage);
      HANDLER_SEND(e3.Get(), waypoint::kSetName);
    }
    HANDLER_SEND(Scene(), kFlushRewind);
    HANDLER_CALL(kWayPointInitFn);
    for (e3 = FirstChild(*this, Me()); e3.Get().Get(); e3 = NextSibling(*this, e3.Get())) {
      HANDLER_SEND(e3.Get(), waypoint::kShowDebug, 5.0f);
    }
  }

  // The root's answer when no debug run is going on; the state has its own handler for the same
  // message and answers true.
  void OnIsRunningWaypointCheck(ScriptReply<bool> out) { out = false; }

  // --- The debug run's entries.
  void OnWaypointCheck();
  void OnWaypointCheckForCharacter(EntityRef eCharacterRoot, bool tUseTeleport);

  // --- Sight, ground and physics set-up.
  void OnCanSee(ScriptReply<bool> out, Vector v1, Vector v2) {
    // The length test comes first because it needs no ray. A pair exactly at the maximum distance
    // still passes.
    if (Property(kMaxDistance).Get() < Distance(v1, v2)) {
      out = false;
      return;
    }
    // A line without length has nothing in its way, so it counts as seen without a cast.
    if (SamePoint(v1, v2)) {
      out = true;
      return;
    }
    bool ready = false;
    HANDLER_CALL_FOR(ready, kSetPhysicsWorldFn);
    if (!ready) {
      out = false;
      return;
    }
    collinfolist.Clear();
    // With the game stopped the ray goes through the scene; otherwise it needs the running physics
    // simulation, and without one nothing counts as seen.
    if (PlayMode(*this) == kPlayModeStopped) {
      HANDLER_ASK(collinfolist, Scene(), kSceneCastRay, v1, v2, kSightSheetMask, -1);
    } else {
      const EntityRef world = WorldLibPhysicsSimulation();
      if (!world.Get()) {
        out = false;
        return;
      }
      HANDLER_ASK(collinfolist, world, kWorldCastRay, v1, v2, kSightSheetMask);
    }
    // Hits on the objects standing at either end (the waypoints' own boxes)
    // do not block the line.
    iignorecount = 0;
    for (i2 = 0; i2 < collinfolist.Size(); i2 += 1) {
      // A box counts as an end point only if its node sits exactly at v1 or v2, so callers should
      // pass node positions unchanged when the box there must not block.
      const Vector at = PosOf(*this, collinfolist[i2]->node().Get());
      if (SamePoint(at, v1) || SamePoint(at, v2)) iignorecount += 1;
    }
    // The line is clear when every hit was ignored. Two hits on the two end boxes give 2 of 2,
    // which is true; a wall between them makes it 2 of 3, which is false. No hits at all give 0 of
    // 0, also true.
    out = iignorecount.Get() == collinfolist.Size();
  }

  // Drops a ray and sets the waypoint 1.0 above what it hits. At height 5 over a floor at 3, the
  // ray runs from 5.3 to -15 and the result is 4; a second run hits 3 again and leaves it at 4.
  // Flying waypoints keep their height.
  void OnAdjustWaypointHeight(EntityRef we) {
    bool ready = false;
    HANDLER_CALL_FOR(ready, kSetPhysicsWorldFn);
    if (!ready || !we.Get() || PropertyOf(we, waypoint::kFlyingWaypoint).Get()) return;
    const Vector p = PosOf(*this, we);
    const Vector from = p + Vector(0.0f, kGroundRayUp, 0.0f);
    const Vector to = p - Vector(0.0f, kGroundRayDown, 0.0f);
    groundhits.Clear();
    if (PlayMode(*this) == kPlayModeStopped) {
      HANDLER_ASK(groundhits, Scene(), kSceneCastRay, from, to, kSightSheetMask, Property(kWorldCollisionGroup).Get());
    } else {
      const EntityRef world = WorldLibPhysicsSimulation();
      if (world.Get()) HANDLER_ASK(groundhits, world, kWorldCastRay, from, to, kSightSheetMask);
    }
    // The ray starts near the waypoint's own box, so leading hits on that box are skipped;
    // otherwise it would climb on itself.
    iignorecount2 = 0;
    while (iignorecount2 < groundhits.Size() && groundhits[iignorecount2]->node().Get().Get() == we.Get()) iignorecount2 += 1;
    // Nothing but its own box below: the waypoint stays where it is.
    if (iignorecount2 >= groundhits.Size()) return;
    PropertyOf(we, kWorldPosProperty) = groundhits[iignorecount2]->vpoint().Get() + Vector(0.0f, kHeightAboveGround, 0.0f);
  }

  void OnAdjustAllWaypoints() {
    for (e4 = FirstChild(*this, Me()); e4.Get().Get(); e4 = NextSibling(*this, e4.Get())) {
      HANDLER_SEND(Me(), kAdjustWaypointHeight, e4.Get());
    }
  }

  void OnSetPhysicsCollissionTypeAndGroup(EntityRef we) {
    if (!we.Get()) return;
    PropertyOf(we, kPhysicsTypeOf) = kPhysicsTypeNoCollision;
    const int32_t mode = PlayMode(*this);
    // Only a playing game gives the waypoint a body, a static one that the overlap queries can
    // find. In any other mode it keeps the no-collision type set above.
    if (mode == kPlayModeStopped) {
      PropertyOf(we, kPhysicsTypeOf) = kPhysicsTypeNoCollision;
    } else if (mode == kPlayModePlaying) {
      PropertyOf(we, kPhysicsTypeOf) = kPhysicsTypeRigidBody;
      PropertyOf(we, kMovementTypeProperty) = kMovementTypeStatic;
      const EntityRef book = PropertyOf(we, kPivotBookAssetOf).Get();
      bool isBook = false;
      if (book.Get()) HANDLER_ASK(isBook, book, kIsOfTypeMessage, "PivotBook");
      if (isBook) {
        // The sheet is looked up by name only after the asset has confirmed its type; without a
        // sheet of that name the waypoint keeps its present one.
        EntityRef sheet;
        HANDLER_ASK(sheet, book, kGetSheet, "Waypoint");
        if (sheet.Get()) PropertyOf(we, kPivotSheetIdOf) = PropertyOf(sheet, kUniqueIdOf).Get();
      }
    }
    // This is the group from which SetPhysicsWorld builds the search mask, so the two must stay in
    // step. A node without an actor gets no group from this call.
    const EntityRef actor = PropertyOf(we, kActorProperty).Get();
    if (actor.Get()) PropertyOf(actor, kCollisionGroupOf) = kWaypointCollisionGroup;
  }

  // --- The queries.
  // Why a character gets no waypoint at all (the common first checks).
  bool Refused(const EntityRef& character) {
    if (!Property(kStart).Get().Get() || !Property(kEnd).Get().Get()) return true;
    bool ready = false;
    CallFor(ready, kSetPhysicsWorldFn);
    if (Abandoned() || !ready) return true;
    if (!WorldLibPhysicsSimulation().Get()) return true;
    return !character.Get() || PropertyOf(character, kRootOutOfPlay).Get();
  }
  // A brain marked as a reference point brings its own radius; everyone else gets the common
  // search distance.
  float SearchDistanceOf(const EntityRef& character) {
    const EntityRef brain = BrainOf(*this, character);
    if (brain.Get() && PropertyOf(brain, kBrainIsReferencePoint).Get()) return PropertyOf(brain, kBrainReferenceRadius).Get();
    return kSearchDistance;
  }
  // Sight starts at the brain's eye position. A character without a brain is judged from its node
  // position instead.
  Vector EyeOf(const EntityRef& character) {
    const EntityRef brain = BrainOf(*this, character);
    return brain.Get() ? PropertyOf(brain, kBrainEyePos).Get() : PosOf(*this, character);
  }

  // Short form of the query below with tIgnoreCash set to false.
  void OnGetNextWaypoint(ScriptReply<EntityRef> out, EntityRef eCharacterRoot) {
    EntityRef answer;
    HANDLER_ASK(answer, Me(), kGetNextWaypointAdvanced, eCharacterRoot, false);
    out = answer;
  }

  // Finds the furthest waypoint along the path that the character can see. It takes the highest id
  // within the search sphere and steps back from there until sight succeeds. If ids 3, 5 and 7 are
  // in range and 7 is hidden, waypoint 6 is tried next although it lies outside the sphere. The
  // answer stays null when the walk runs out.
  void OnGetNextWaypointAdvanced(ScriptReply<EntityRef> out, EntityRef eCharacterRoot, bool tIgnoreCash) {
    out = EntityRef();
    if (Refused(eCharacterRoot) || Abandoned()) return;
    // With tIgnoreCash set, the per-character lists are neither read nor extended.
    if (!tIgnoreCash) {
      iindex = -1;
      HANDLER_CALL_FOR(iindex, kGetCashIndexFn, eCharacterRoot);
      const int32_t entry = iindex.Get();
      const EntityRef cached = Property(kCashWaypointList)[entry].Get();
      if (cached.Get() && WorldLibGameTime() > Property(kCashTimerList)[entry].Get()) {
        out = cached;
        return;
      }
      Property(kCashTimerList)[entry] = WorldLibGameTime() + kCashLifetime;
    }
    nsearchdistance = SearchDistanceOf(eCharacterRoot);
    nextcandidates.Clear();
    HANDLER_ASK(nextcandidates, WorldLibPhysicsSimulation(), kCheckSphereOverlap, PosOf(*this, eCharacterRoot),
                nsearchdistance.Get(), kSearchSheetMask, -1, Property(kWaypointCollisionMask).Get());
    if (nextcandidates.Size() == 0) return;
    icharactertype = PropertyOf(eCharacterRoot, kRootCharacterType).Get();
    ehigestwaypoint = EntityRef();
    // Any waypoint that applies will do here, active or not; it only gives the second pass an id
    // to compare with. If none applies, the query ends without an answer.
    for (i4 = 0; i4 < nextcandidates.Size() && !ehigestwaypoint.Get().Get(); i4 += 1) {
      const EntityRef w = OwnerOf(*this, nextcandidates[i4].Get());
      if (Applies(*this, w, icharactertype)) ehigestwaypoint = w;
    }
    if (!ehigestwaypoint.Get().Get()) return;
    for (i4 = 0; i4 < nextcandidates.Size(); i4 += 1) {
      const EntityRef w = OwnerOf(*this, nextcandidates[i4].Get());
      if (!IsWaypoint(*this, w)) continue;
      // An inactive waypoint for everyone may win this pass. That does no harm, because the walk
      // below tests for active again and moves on from it.
      const bool candidate = ForAll(*this, w) || (Exclusive(*this, w) == icharactertype.Get() && Active(*this, w));
      if (candidate && PropertyOf(w, waypoint::kWaypointId).Get() > PropertyOf(ehigestwaypoint.Get(), waypoint::kWaypointId).Get()) {
        ehigestwaypoint = w;
      }
    }
    // Back along the path to the furthest one the character can see.
    while (ehigestwaypoint.Get().Get()) {
      const EntityRef w = ehigestwaypoint.Get();
      if (Applies(*this, w, icharactertype) && Active(*this, w)) {
        bool seen = false;
        HANDLER_ASK(seen, Me(), kCanSee, EyeOf(eCharacterRoot), PosOf(*this, w));
        if (seen) {
          out = w;
          return;
        }
      }
      // Steps over waypoints of the other character too, since this link joins all of them. The
      // chain has to end in null for the loop to end; WayPointInit writes no previous link on the
      // start node.
      ehigestwaypoint = PropertyOf(w, waypoint::kPreviousWaypoint).Get();
    }
  }

  // Unlike the next-waypoint query, this one ignores ids and the previous links and considers only
  // what the overlap returns.
  void OnGetClosetsWaypoint(ScriptReply<EntityRef> out, EntityRef eCharacterRoot) {
    out = EntityRef();
    if (Refused(eCharacterRoot) || Abandoned()) return;
    nsearchdistance2 = SearchDistanceOf(eCharacterRoot);
    closecandidates.Clear();
    HANDLER_ASK(closecandidates, WorldLibPhysicsSimulation(), kCheckSphereOverlap, PosOf(*this, eCharacterRoot),
                nsearchdistance2.Get(), kSearchSheetMask, -1, Property(kWaypointCollisionMask).Get());
    if (closecandidates.Size() == 0) return;
    icharactertype2 = PropertyOf(eCharacterRoot, kRootCharacterType).Get();
    eclosestwaypoint = EntityRef();
    // The bound is a squared distance like the values it is compared with.
    {
      // The sphere can touch a box whose centre lies beyond the radius, and the margin keeps such
      // a waypoint in. With radius 10 the bound is 20 * 20 = 400, so a centre 11 away, squared
      // 121, is accepted.
      const float bound = nsearchdistance2.Get() + kClosestSearchMargin;
      nclosestdist = bound * bound;
    }
    const Vector at = PosOf(*this, eCharacterRoot);
    for (_forinlistvarindex0_ = 0; _forinlistvarindex0_ < closecandidates.Size(); _forinlistvarindex0_ += 1) {
      ewaypoint = OwnerOf(*this, closecandidates[_forinlistvarindex0_].Get());
      const EntityRef w = ewaypoint.Get();
      const float sq = (PosOf(*this, w) - at).LengthSquared();
      // The cheap distance test comes before the sight ray, so only waypoints nearer than the best
      // so far cost a cast. An actor without an owner is rejected by Applies.
      if (!(sq < nclosestdist.Get()) || !Applies(*this, w, icharactertype2)) continue;
      bool seen = false;
      HANDLER_ASK(seen, Me(), kCanSee, EyeOf(eCharacterRoot), PosOf(*this, w));
      if (!seen) continue;
      // The bound shrinks only after sight is confirmed; a near but hidden waypoint must not shut
      // out a visible one further away.
      nclosestdist = (PosOf(*this, w) - at).LengthSquared();
      eclosestwaypoint = w;
    }
    out = eclosestwaypoint.Get();
  }

  // --- The editor hook.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    PropertyOf(Me(), kAutoNameProperty) = ScriptText("Waypoint Controller");
    HANDLER_CALL(stringlib::kAutoNameHack, Me());
    for (i5 = 0; i5 < p.Size(); i5 += 1) {
      // The names compared here are the property names without the type suffix that their
      // declarations carry.
      const ScriptText name = p[i5]->propertyname().Get();
      // The start button is switched off once a start node exists, and the next line does the same
      // for the end button, so a second press cannot replace the node.
      if (name == ScriptText("m_tdummy01") && Property(kStart).Get().Get()) p[i5]->enabled() = false;
      if (name == ScriptText("m_tdummy02") && Property(kEnd).Get().Get()) p[i5]->enabled() = false;
      if (name == ScriptText("_idebugrunthroughmode") || name == ScriptText("_tdebugtmp01")) {
        bool running = false;
        HANDLER_ASK(running, Me(), kIsRunningWaypointCheck);
        if (name == ScriptText("_idebugrunthroughmode") && running) p[i5]->readonly() = true;
        if (name == ScriptText("_tdebugtmp01")) p[i5]->name() = ScriptText(running ? "Stop Waypoint Check" : "Start Waypoint Check");
      }
    }
    if (!Property(kDisplayWaypoints).Get() || !Property(kStart).Get().Get()) return;
    Property(kDisplayTimer) = Property(kDisplayTimer).Get() + BuiltinValueOf(kRealTimePassedValue);
    // Skips the drawing while the timer lies between 0 and 0.8. With refreshes 0.25 seconds apart
    // it reaches 0.25, 0.5 and 0.75 without drawing and draws at 1.0. A value of zero or less
    // draws at once.
    if (Property(kDisplayTimer).Get() < kDisplayRedrawTime && Property(kDisplayTimer).Get() > 0.0f) return;
    Property(kDisplayTimer) = 0.0f;
    if (InEditor(*this)) {
      HANDLER_SEND(Scene(), kFlushRewind);
      // In the editor the path is linked again before each redraw, so children that were moved or
      // reordered appear with their new links.
      HANDLER_CALL(kWayPointInitFn);
    }
    for (e5 = FirstChild(*this, Me()); e5.Get().Get(); e5 = NextSibling(*this, e5.Get())) {
      // One second outlasts the 0.8 second redraw interval, so the arrows do not flicker as long
      // as the refreshes come often.
      HANDLER_SEND(e5.Get(), waypoint::kShowDebug, 1.0f);
    }
  }
};

// --- The debug run: drives a hero along the path, by teleport steps or by
// its AI brain, killing the active enemies at every new waypoint.
struct StateRunWaypointCheck : WC::Block<StateRunWaypointCheck> {
  // Handed over by HANDLER_ENTER_STATE. OnExit uses it as well, so it must name the hero for the
  // whole run.
  SCRIPT_ARG(EntityRef, eCharacterRoot);
  SCRIPT_LOCAL(ScriptList<EntityRef>, _eenemies);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, ewaypoint);
  SCRIPT_LOCAL(float, nmultiplier);
  SCRIPT_LOCAL(int32_t, imaxstep);
  SCRIPT_LOCAL(int32_t, isubstep);
  SCRIPT_LOCAL(Vector, vdir);
  SCRIPT_LOCAL(Quat, qorientation);
  SCRIPT_LOCAL(Vector, vcurrentwaypointposition);
  SCRIPT_LOCAL(bool, tshouldgetnextwaypoint);
  SCRIPT_LOCAL(EntityRef, enextwaypoint);
  SCRIPT_LOCAL(Vector, vpos);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(float, nspeed);

  EntityRef Me() const { return EntityRef(Self()); }
  EntityRef Hero() const { return eCharacterRoot.Get(); }
  bool Teleport() const { return Property(kUseTeleport).Get(); }
  float HeroDistanceTo(const EntityRef& w) const { return Distance(PosOf(*this, Hero()), PosOf(*this, w)); }
  bool SettingsUsable() const {
    return Property(kStart).Get().Get() && Property(kEnd).Get().Get() && Property(kDebugStepLength).Get() > kMinDebugSetting &&
           Property(kDebugStepTime).Get() > kMinDebugSetting;
  }
  // The box only marks the run in the editor: it takes no part in the
  // physics, so that it blocks no sight line.
  void SizeDebugBox() {
    const EntityRef box = Property(kDebugBox).Get();
    if (!box.Get()) return;
    PropertyOf(box, kPhysicsTypeOf) = kPhysicsTypeNoCollision;
    PropertyOf(box, kWidthOf) = 1.0f;
    PropertyOf(box, kHeightOf) = 1.0f;
    PropertyOf(box, kDepthOf) = 1.0f;
  }
  // The next teleport leg from ewaypoint to enextwaypoint; false when the
  // leg is shorter than one step (the run stays and asks again).
  bool StartLeg() {
    // A leg of 7 with step length 2 gives floor(3.5) = 3 steps of 7 / 3, about 2.33 each.
    // Stretching the steps makes the last one land exactly on the waypoint.
    const Vector d = PosOf(*this, enextwaypoint.Get()) - PosOf(*this, ewaypoint.Get());
    const float length = std::sqrt(d.LengthSquared());
    vdir = d;
    imaxstep = static_cast<int32_t>(std::floor(length / Property(kDebugStepLength).Get()));
    if (imaxstep.Get() == 0) {
      // Leaves the substep above the step count, 1 against 0, so the loop asks for a waypoint
      // again on its next pass. ewaypoint is not moved on.
      isubstep = imaxstep.Get() + 1;
      return false;
    }
    nmultiplier = length / static_cast<float>(imaxstep.Get());
    vdir = length > 0.0f ? d * (1.0f / length) : Vector(0, 0, 0);
    qorientation = Quat::FromRotationArc(Vector(0.0f, 0.0f, 1.0f), vdir.Get());
    isubstep = 0;
    // The leg's origin has to be read before ewaypoint is replaced by the target in the next line.
    vcurrentwaypointposition = PosOf(*this, ewaypoint.Get());
    ewaypoint = enextwaypoint.Get();
    return true;
  }

  int Body() {
    SCRIPT_BEGIN;
    qorientation = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    // Checked before anything is created or sent, so unusable settings end the run without leaving
    // a debug box behind.
    if (!SettingsUsable()) SCRIPT_END_BLOCK(StateRunWaypointCheck);
    if (!Property(kDebugBox).Get().Get()) {
      SCRIPT_CALL_FOR(Property(kDebugBox), kCreateNodeBuiltin, "CollisionBoxNode", Me());
      SizeDebugBox();
    }
    if (!Hero().Get()) SCRIPT_END_BLOCK(StateRunWaypointCheck);
    SCRIPT_ASK(ewaypoint, Me(), kGetClosetsWaypoint, Hero());
    // The closest visible waypoint is preferred; the next-waypoint query is the fallback, and if
    // both give null there is no path to follow.
    if (!ewaypoint.Get().Get()) SCRIPT_ASK(ewaypoint, Me(), kGetNextWaypointAdvanced, Hero(), false);
    if (!ewaypoint.Get().Get()) SCRIPT_END_BLOCK(StateRunWaypointCheck);
    if (Teleport()) {
      SCRIPT_SEND(Hero(), characterroot::kTeleport, PosOf(*this, ewaypoint.Get()) + Vector(0.0f, -kTeleportDrop, 0.0f),
                  OrientOf(*this, ewaypoint.Get()));
      SCRIPT_SEND(Hero(), characterroot::kDisablePhysics);
    }
    // Starts with the substep past the step count, 9 against 8, so the first teleport pass fetches
    // a waypoint at once instead of moving along a leg that was not set up.
    imaxstep = 8;
    isubstep = 9;
    vcurrentwaypointposition = PosOf(*this, Hero());
    while (true) {
      // Step end: the end tests, then the wait.
      if (!ewaypoint.Get().Get()) SCRIPT_END_BLOCK(StateRunWaypointCheck);
      // Only the walking run polls the abort test; a teleport run is stopped through
      // OnStopWaypointCheck or by its end tests.
      if (!Teleport()) {
        tshouldgetnextwaypoint = false;
        SCRIPT_CALL_FOR(tshouldgetnextwaypoint, projectlib::kTestDebugCheckWaypoint, kWaypointCheckAbortKey);
        if (tshouldgetnextwaypoint.Get()) SCRIPT_END_BLOCK(StateRunWaypointCheck);
      }
      if (Teleport()) {
        // Every pass, including one restarted by continue below, goes through one of these waits.
        // Without them the loop would run without giving the frame back.
        SCRIPT_WAIT(Property(kDebugStepTime).Get());
      } else {
        SCRIPT_WAIT_FRAME();
      }
      // Loop head: whether to take the next waypoint.
      if (Teleport()) {
        tshouldgetnextwaypoint = isubstep.Get() >= imaxstep.Get();
      } else {
        // A walking hero changes target 4 away from the waypoint, before reaching it, so it does
        // not have to hit the exact point.
        tshouldgetnextwaypoint = !ewaypoint.Get().Get() || HeroDistanceTo(ewaypoint.Get()) < kTakeNextDistance;
      }
      if (tshouldgetnextwaypoint.Get()) {
        // Sent to the controller but handled by this state's own OnDeactivateEnemies, so enemies
        // near the path do not stop the hero on the next leg.
        SCRIPT_SEND(Me(), kDeactivateEnemies);
        enextwaypoint = EntityRef();
        SCRIPT_ASK(enextwaypoint, Me(), kGetNextWaypointAdvanced, Hero(), true);
        if (!enextwaypoint.Get().Get()) SCRIPT_END_BLOCK(StateRunWaypointCheck);
        // The same waypoint again usually means the path goes no further. The query is repeated
        // once; a teleport run then ends, while a walking run goes on until the hero is within 1
        // of it. With the last waypoint 3 away the hero keeps walking, and at 0.9 the run ends.
        if (enextwaypoint.Get().Get() == ewaypoint.Get().Get()) {
          enextwaypoint = EntityRef();
          SCRIPT_ASK(enextwaypoint, Me(), kGetNextWaypointAdvanced, Hero(), true);
          if (!enextwaypoint.Get().Get()) SCRIPT_END_BLOCK(StateRunWaypointCheck);
          if (enextwaypoint.Get().Get() == ewaypoint.Get().Get() && Teleport()) SCRIPT_END_BLOCK(StateRunWaypointCheck);
          if (HeroDistanceTo(enextwaypoint.Get()) < kEndDistance) SCRIPT_END_BLOCK(StateRunWaypointCheck);
        }
        if (Teleport()) {
          // Returns to the wait at the top of the loop instead of moving, because no leg was
          // prepared.
          if (!StartLeg()) continue;
        } else {
          ewaypoint = enextwaypoint.Get();
        }
      }
      // Move: one teleport step, or one step of the AI walk.
      if (Teleport()) {
        isubstep = isubstep.Get() + 1;
        // Computed from the leg's origin each time and not from the last position, so rounding
        // does not add up. In the leg of 7 with 3 steps, substep 2 stands 4.67 from the origin and
        // substep 3 at the full 7.
        vpos = vcurrentwaypointposition.Get() + vdir.Get() * (nmultiplier.Get() * static_cast<float>(isubstep.Get()));
        SCRIPT_SEND(Hero(), characterroot::kTeleport, vpos.Get() + Vector(0.0f, -kTeleportDrop, 0.0f), qorientation.Get());
        SCRIPT_SEND(Hero(), characterroot::kDisablePhysics);
        SCRIPT_SEND(PlayerCtrlOf(*this, Hero()), playerctrl::kUnlockPlayer, Me());
      } else if (ewaypoint.Get().Get()) {
        SCRIPT_SEND(PlayerCtrlOf(*this, Hero()), playerctrl::kLockPlayer, Me());
        if (BrainOf(*this, Hero()).Get()) {
          // Written on every pass, which also puts the brain back on its goal after the wander
          // setting further down.
          PropertyOf(BrainOf(*this, Hero()), kBrainAgentType) = kAgentGoto;
          PropertyOf(BrainOf(*this, Hero()), kBrainGotoPos) = PosOf(*this, ewaypoint.Get());
        }
        vpos = BrainOf(*this, Hero()).Get() ? PropertyOf(BrainOf(*this, Hero()), kAIVelocityProperty).Get() : Vector(0, 0, 0);
        // A brain that gives no velocity has no direction to turn into a heading, so the hero gets
        // no movement and the brain wanders until the next pass. A hero without a brain also ends
        // up here, with a zero vector.
        if (std::sqrt(vpos.Get().LengthSquared()) < kStillVelocity) {
          if (BrainOf(*this, Hero()).Get()) PropertyOf(BrainOf(*this, Hero()), kBrainAgentType) = kAgentWander;
        } else {
          SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, vpos.Get());
          // The target is normally exchanged at 4, so half speed applies when the query keeps
          // giving the same waypoint or one that already lies within 3.
          nspeed = HeroDistanceTo(ewaypoint.Get()) < kSlowDownDistance ? kSlowSpeed : kFullSpeed;
          SCRIPT_SEND(Hero(), characterroot::kSetMovement, nheading.Get(), nheading.Get(), nspeed.Get());
        }
      }
    }
    SCRIPT_END;
  }

  // Every way out gives the hero its physics and its player control back.
  void OnExit() {
    const EntityRef hero = Hero();
    if (!hero.Get()) return;
    Send(hero, characterroot::kEnablePhysics);
    Send(PlayerCtrlOf(*this, hero), playerctrl::kUnlockPlayer, Me());
  }

  void OnIsRunningWaypointCheck(ScriptReply<bool> out) { out = true; }
  // Ending the block leads through OnExit, so the hero is released here as well.
  void OnStopWaypointCheck() { HANDLER_END_BLOCK(StateRunWaypointCheck); }
  void OnDeactivateEnemies() {
    // The list is a cell of the state and still holds the enemies of the previous waypoint, so it
    // is emptied before the query fills it.
    _eenemies.Clear();
    HANDLER_SEND(WorldLibCombatOrchestrator(), kGetFaction, kEnemyFaction, _eenemies.Get());
    for (i = 0; i < _eenemies.Size(); i += 1) {
      const EntityRef enemy = _eenemies[i].Get();
      if (!enemy.Get() || PropertyOf(enemy, kRootOutOfPlay).Get()) continue;
      HANDLER_SEND(enemy, characterroot::kDebugKill);
    }
  }
};

// Works as a switch: a running check is stopped and nothing new is started. Otherwise it looks up
// the hero for mode 0 or 1 and enters the state only while the game is playing.
void Root::OnWaypointCheck() {
  int32_t platform = -1;
  HANDLER_CALL_FOR(platform, kGetPlatformIdBuiltin);
  if (platform != 0) return;
  bool running = false;
  HANDLER_ASK(running, Me(), kIsRunningWaypointCheck);
  if (running) {
    HANDLER_SEND(Me(), kStopWaypointCheck);
    return;
  }
  if (PlayMode(*this) != kPlayModePlaying) return;
  const int32_t mode = Property(kDebugRunThroughMode).Get();
  if (mode != 0 && mode != 1) return;
  echaracterroot = EntityRef();
  HANDLER_ASK(echaracterroot, Scene(), kFindNodeMessage, mode == 0 ? "{korvane}" : "{brannock}");
  if (!echaracterroot.Get().Get()) return;
  bool typed = false;
  // The type property is confirmed first, because a node found by name need not be a character; a
  // player control is required since the run locks and unlocks it.
  HANDLER_ASK(typed, echaracterroot.Get(), kHasPropertyMessage, "_icharactertype");
  if (!typed || !PlayerCtrlOf(*this, echaracterroot.Get()).Get()) return;
  HANDLER_ENTER_STATE(StateRunWaypointCheck, echaracterroot.Get());
}

// Takes the hero from the caller instead of looking it up by name. If a run is going on, even for
// another character, this call only stops it, and a second call is needed to start one.
void Root::OnWaypointCheckForCharacter(EntityRef eCharacterRoot, bool tUseTeleport) {
  bool running = false;
  HANDLER_ASK(running, Me(), kIsRunningWaypointCheck);
  if (running) {
    HANDLER_SEND(Me(), kStopWaypointCheck);
    return;
  }
  // The teleport setting and the mode are stored before the play mode is tested, so they keep the
  // new values even when no run starts.
  Property(kUseTeleport) = tUseTeleport;
  const int32_t type = eCharacterRoot.Get() ? PropertyOf(eCharacterRoot, kRootCharacterType).Get() : -1;
  if (type != 0 && type != 1) return;
  Property(kDebugRunThroughMode) = type;
  if (PlayMode(*this) != kPlayModePlaying) return;
  HANDLER_ENTER_STATE(StateRunWaypointCheck, eCharacterRoot);
}

}  // namespace
}  // namespace waypointcontroller

// The entries with R belong to the root block and those with S to the debug run.
// kIsRunningWaypointCheck appears once for each, which is how the same question gets false or true
// depending on whether the state is active.
Script* RegisterWaypointControllerScript(int moduleIndex) {
  using namespace waypointcontroller;
  using R = Root;
  using S = StateRunWaypointCheck;
  return RegisterScriptModule<WaypointController>(
      ScriptModuleHeader("WaypointController", moduleIndex).Base("Node").SecondFlag(),
      {
          RootBlock<R>(),                                                                     // 0
          On<&R::OnDeinitialize>(kDeinitializeMessage),                                       // 1
          On<&R::OnAddNextWaypointStopMode>(kAddNextWaypointStopMode),                        // 2
          On<&R::OnCreateStart>(kCreateStart),                                                // 3
          On<&R::OnCreateEnd>(kCreateEnd),                                                    // 4
          On<&R::OnForceRecalc>(kForceRecalc),                                                // 5
          On<&R::OnIsRunningWaypointCheck>(kIsRunningWaypointCheck),                          // 6
          StateBlock<S>("StateRunWaypointCheck", kAccessPrivate),                             // 7
          On<&S::OnIsRunningWaypointCheck>(kIsRunningWaypointCheck),                          // 8
          On<&S::OnStopWaypointCheck>(kStopWaypointCheck),                                    // 9
          On<&S::OnDeactivateEnemies>(kDeactivateEnemies),                                    // 10
          On<&R::OnWaypointCheck>(kWaypointCheck),                                            // 11
          On<&R::OnWaypointCheckForCharacter>(kWaypointCheckForCharacter),                    // 12
          On<&R::OnCanSee>(kCanSee),                                                          // 13
          On<&R::OnAdjustWaypointHeight>(kAdjustWaypointHeight),                              // 14
          On<&R::OnAdjustAllWaypoints>(kAdjustAllWaypoints),                                  // 15
          On<&R::OnInitializeLocal>(kInitializeLocalMessage),                                 // 16
          On<&R::OnGetNextWaypoint>(kGetNextWaypoint),                                        // 17
          On<&R::OnGetNextWaypointAdvanced>(kGetNextWaypointAdvanced),                        // 18
          On<&R::OnGetClosetsWaypoint>(kGetClosetsWaypoint),                                  // 19
          On<&R::OnSetPhysicsCollissionTypeAndGroup>(kSetPhysicsCollissionTypeAndGroup),      // 20
          Function(kSetPhysicsWorldFn, kAccessPrivate),                                       // 21
          Function(kWayPointInitFn, kWayPointInitLocals, kAccessPrivate),                     // 22
          Function(kSetNextExclusiveCharacterFn, kAccessPrivate),                          // 23
          Function(kGetCashIndexFn, kGetCashIndexLocals, kAccessPrivate),                     // 24
          On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),                 // 25
      });
}
