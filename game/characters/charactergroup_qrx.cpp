// CharacterGroup (module 166): the enemies placed under it, or added by a
// CharacterSpawner, as one group with a combat zone, a return position and
// an all-dead action. The zone is a trigger box the editor button builds
// with two collision conditions and two character actions; when a member
// leaves or enters it, the group tells the member's behaviour handler. Once
// no member has health left the group waits 1.5 s of game time and fires
// its all-dead action, once.
#include "game/characters/charactergroup_qrx.h"

#include "game/common/stublibraries.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"

using CG = CharacterGroup;

namespace charactergroup {

// Properties in declaration order.
const CG::Property<EntityRef> kZoneTrigger{"m_ezonetrigger:entity", nullptr, "control=entityref|caption=Combat Zone|category=Combat Zones", 3};  // 0
// Derived value: OnInitializeExternal writes it once the members are known, and
// OnFilterExposedProperties marks it read-only, so a value typed in by hand is not the source.
const CG::Property<Vector> kReturnPosition{"m_vreturnposition:vector", nullptr, "control=vector|caption=Zone Return Position|category=Combat Zones", 3};  // 1
// A snapshot, not a live counter. Both totals are recomputed in OnFilterExposedProperties and do
// not follow a death or a removal until that handler runs again.
const CG::Property<int32_t> kNumAlive{"m_inumalive:integer", nullptr, "control=static|caption=Num Alive|category=Group Information (Play mode only)", 3};  // 2
const CG::Property<int32_t> kNumDead{"m_inumdead:integer", nullptr, "control=static|caption=Num Dead|category=Group Information (Play mode only)", 3};  // 3
// Carries no state. The msg entry in its control text names the message that OnCreateZones
// answers, so the two strings have to stay the same.
const CG::Property<bool> kDummy{"_tdummy:truth", nullptr, "control=button|msg=command_create_zones|caption=Create Combat Zone|category=Combat Zones", 1};  // 4
// Optional. When it is empty, the first member's position serves as the return point.
const CG::Property<EntityRef> kReturnPoint{"_ereturnpoint:entity", nullptr, "control=entityref|caption=Return Point|category=Combat Zones", 1};  // 5
const CG::Property<EntityRef> kAllDeadAction{"_ealldeadaction:entity", nullptr, "control=entityref|caption=All dead action", 1};  // 6
// Latch for the all-dead action: FireDeadActions sets it, StateActive tests it, and nothing in
// this module clears it again.
const CG::Property<bool> kAllDeadActionsFired{"_talldeadactionsfired:truth", "false", nullptr, 1};  // 7
// Order matters here: element 0 supplies the default return position and the spot where a new zone
// box is placed.
const CG::Property<ScriptList<EntityRef>> kCharacterRootList{"_echaracterrootlist:list(entity)", nullptr, nullptr, 1};  // 8
// Passed as the shape group mask of the physics world ray. It has no default text, so
// SetPhysicsWorld has to run before it is read.
const CG::Property<int32_t> kWorldCollisionGroup{"_iworldcollisiongroup:integer", nullptr, nullptr, 1};  // 9

namespace {

template <typename S>
using Msg = ScriptMessage<S>;

constexpr Msg<void()> kCreateZones{"command_create_zones"};
constexpr Msg<void(EntityRef)> kLeavingZone{"command_leaving_zone(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef)> kEnteringZone{"command_entering_zone(eCharacterRoot:entity)"};
constexpr Msg<void()> kLeavingCombatZone{"command_leaving_combat_zone"};
constexpr Msg<void()> kEnteringCombatZone{"command_entering_combat_zone"};
constexpr Msg<void(EntityRef)> kFireAction{"command_fire_action(eActivator:entity)"};
// The physics world and the scene answer a message of the same name, but the world's form takes
// one more argument, the shape group mask. The signatures must stay separate for the right one to
// be matched.
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kWorldCastRay{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list(PhysicsCastHitInfo)"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t)> kSceneCastRay{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)"};
constexpr Msg<bool(ScriptText)> kSetPivotSheet{"SetPivotSheet(string):truth"};

// A member's properties, by name.
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
// Placeholder members stay in the list and are counted, but they are not told about zone
// crossings.
const ScriptNamedProperty<bool> kRootPlaceHolder{"m_tIsPlaceHolder:truth"};
// The zone's nodes.
const ScriptNamedProperty<int32_t> kPhysicsType{"physicsType:integer"};
const ScriptNamedProperty<float> kHeight{"height:number"};
const ScriptNamedProperty<bool> kReactivatable{"m_tReactivatable:truth"};
const ScriptNamedProperty<float> kReactivationDelay{"m_treactivationdelay:number"};
const ScriptNamedProperty<int32_t> kTrueOn{"m_itrueon:integer"};
const ScriptNamedProperty<int32_t> kActivator{"m_iactivator:integer"};
const ScriptNamedProperty<int32_t> kActionType{"m_iactiontype:integer"};
const ScriptNamedProperty<EntityRef> kTarget1{"m_etarget1:entity"};

// Used in both directions: OnCreateZones gives it to the new box, and OnInitializeLocal recognises
// an existing zone by it.
const int32_t kPhysicsTypeTrigger = 2;
const int32_t kLeavingCombatZoneAction = 11;   // TRIGGER_ACTION_CATEGORY_CHARACTER___LEAVING_COMBAT_ZONE
const int32_t kEnteringCombatZoneAction = 12;  // TRIGGER_ACTION_CATEGORY_CHARACTER___ENTERING_COMBAT_ZONE
// A single bit, 1 << 9, so the ground ray is limited to one pivot sheet.
const int32_t kGroundSheetMask = 512;
const float kAllDeadDelay = 1.5f;

using Ctx = ScriptModuleContext<CG>;

EntityRef Me(const Ctx& c) { return EntityRef(c.Self()); }

}  // namespace

// --- Plain functions.
struct GroupFunctions : CG::Functions<GroupFunctions> {
  // The latch is set before the message goes out, so anything that runs as a result of the action
  // already sees the group as having fired.
  void FireDeadActions(EntityRef eActivator) {
    Property(kAllDeadActionsFired) = true;
    HANDLER_SEND(Property(kAllDeadAction).Get(), kFireAction, eActivator);
  }
  void SetHeightAboveGround(EntityRef e, float nHeight);
  // Sets the mask that the world ray reads and answers true on every call. SetHeightAboveGround
  // treats that answer as permission to go on.
  void SetPhysicsWorld(ScriptReply<bool> out) {
    Property(kWorldCollisionGroup) = 1;
    out = true;
  }
  // A membership test in the form of a lookup: a listed entity comes back unchanged, anything else
  // comes back empty. The zone handlers and OnAddCharacterToGroup rely on the empty reply meaning
  // "not ours".
  void GetCharacter(ScriptReply<EntityRef> out, EntityRef e) {
    out = Property(kCharacterRootList).Find(e) >= 0 ? e : EntityRef();
  }
  void RecursiveFindChildCharacters(EntityRef eNode);
};

using F = GroupFunctions;
constexpr ScriptFunctionRef<&F::FireDeadActions> kFireDeadActions{"FireDeadActions(eActivator:entity)"};
constexpr ScriptFunctionRef<&F::SetHeightAboveGround> kSetHeightAboveGround{"SetHeightAboveGround(e:entity,nHeight:number)"};
constexpr ScriptFunctionRef<&F::SetPhysicsWorld> kSetPhysicsWorld{"SetPhysicsWorld():truth"};
constexpr ScriptFunctionRef<&F::GetCharacter> kGetCharacter{"GetCharacter(e:entity):entity"};
constexpr ScriptFunctionRef<&F::RecursiveFindChildCharacters> kRecursiveFindChildCharacters{"RecursiveFindChildCharacters(eNode:entity)"};

// Drops a vertical ray through the entity and puts it nHeight above the first hit. With the entity
// at y = 10, the ray runs from 10.3 to -190; a hit at y = 9 and nHeight 1.5 give y = 10.5. If
// there is no placement or no hit, the entity stays where it is.
void F::SetHeightAboveGround(EntityRef e, float nHeight) {
  bool ready = false;
  HANDLER_CALL_FOR(ready, kSetPhysicsWorld);
  if (!ready) return;
  Vector at;
  Quat orientation;
  if (!PlacementOf(*this, e, &at, &orientation)) return;
  // Starting 0.3 above the entity lets the ray cross ground that lies exactly at the entity's own
  // height.
  const Vector from = at + Vector(0.0f, 0.3f, 0.0f);
  const Vector to = at - Vector(0.0f, 200.0f, 0.0f);
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> collinfolist;
  const EntityRef world = WorldLibPhysicsSimulation();
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  // The physics world is asked only when it exists and the scene is not stopped; in the stopped
  // editor the scene itself answers the ray.
  if (world.Get() && PropertyOf(scene, kPlayModeProperty).Get() != kPlayModeStopped) {
    // The node mask -1 has all its bits set, so it filters nothing out; the sheet mask and the
    // shape group do the selecting.
    HANDLER_ASK(collinfolist, world, kWorldCastRay, from, to, kGroundSheetMask, -1, Property(kWorldCollisionGroup).Get());
  } else {
    HANDLER_ASK(collinfolist, scene, kSceneCastRay, from, to, kGroundSheetMask, -1);
  }
  if (collinfolist.Get().Size() < 1) return;
  // The hits arrive sorted, so the first is taken as the ground and the rest are ignored.
  const Vector hit = static_cast<PhysicsCastHitInfo>(collinfolist.Get()[0]).vpoint();
  PropertyOf(e, kWorldPosProperty) = hit + Vector(0.0f, nHeight, 0.0f);
}

// Depth-first walk over the logical children: a character is appended before the ones below it, so
// the list follows tree order. The start node itself is not tested, which lets the group pass
// itself in.
void F::RecursiveFindChildCharacters(EntityRef eNode) {
  EntityRef echild = PropertyOf(eNode, kFirstLogicalChildProperty).Get();
  while (echild.Get()) {
    bool character = false;
    HANDLER_ASK(character, echild, kHasScriptMessage, "CharacterRoot");
    if (character) Property(kCharacterRootList).PushBack(echild);
    // Descends into every child, character or not, so members may sit under plain grouping nodes
    // or under one another.
    HANDLER_CALL(kRecursiveFindChildCharacters, echild);
    echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get();
  }
}

// --- The blocks.

// Once per frame: when no member has health left, 1.5 s later the all-dead
// action fires and the group goes back to its root.
struct StateActive : CG::Block<StateActive> {
  SCRIPT_LOCAL(bool, talldead);
  SCRIPT_LOCAL(EntityRef, echaracterroot);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // Recomputed from true on each pass, so no result carries over from an earlier frame. An
      // empty list leaves it true: a running group whose last member has been removed counts as
      // dead.
      talldead = true;
      for (_forinlistvarindex0_ = 0; _forinlistvarindex0_ < Property(kCharacterRootList).Size(); _forinlistvarindex0_ += 1) {
        echaracterroot = Property(kCharacterRootList)[_forinlistvarindex0_].Get();
        if (PropertyOf(echaracterroot.Get(), kRootHealth).Get() > 0.0f) talldead = false;
      }
      // Once the latch is set this branch is closed, and the loop merely keeps checking once a
      // frame.
      if (talldead && !Property(kAllDeadActionsFired)) {
        // The decision is taken before the wait and health is not read again afterwards.
        SCRIPT_WAIT(kAllDeadDelay);
        // The group passes itself as the activator, since no single member stands for the whole
        // group.
        SCRIPT_CALL(kFireDeadActions, Me(*this));
        SCRIPT_END_BLOCK(StateActive);
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct GroupRoot : CG::Block<GroupRoot> {
  SCRIPT_LOCAL(EntityRef, _ezonetrigger);
  SCRIPT_LOCAL(EntityRef, _ezoneleavecondition);
  SCRIPT_LOCAL(EntityRef, _ezoneleaveaction);
  SCRIPT_LOCAL(EntityRef, _ezoneentercondition);
  SCRIPT_LOCAL(EntityRef, _ezoneenteraction);
  SCRIPT_LOCAL(EntityRef, e);
  // The script name "e" is used by more than one local, while C++ needs distinct member names; the
  // quoted name is the one the script side sees.
  SCRIPT_LOCAL_NAMED(EntityRef, e2, "e");
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(EntityRef, e3, "e");
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  // The root has no work of its own per frame. It waits in an endless loop, and everything the
  // block does is started by a message.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  void OnCreateZones();
  void OnLeavingZone(EntityRef eCharacterRoot) { TellMember(e, eCharacterRoot, kLeavingCombatZone); }
  void OnEnteringZone(EntityRef eCharacterRoot) { TellMember(e2, eCharacterRoot, kEnteringCombatZone); }
  // Shared by both zone handlers; L lets each pass its own script local. The zone conditions
  // accept any activator, so the lookup through GetCharacter is what keeps outsiders from being
  // handled as members.
  template <typename L>
  void TellMember(L& member, const EntityRef& eCharacterRoot, const Msg<void()>& message) {
    EntityRef found;
    HANDLER_CALL_FOR(found, kGetCharacter, eCharacterRoot);
    member = found;
    // The empty test comes first, so the placeholder property is read only from a real member.
    if (!member.Get().Get() || PropertyOf(member.Get(), kRootPlaceHolder).Get()) return;
    HANDLER_SEND(PropertyOf(member.Get(), kRootBehaviorHandler).Get(), message);
  }
  void OnAddCharacterToGroup(ScriptReply<bool> out, EntityRef eCharacterRoot) {
    // The refusal is set up front, so each early return below answers false and only a completed
    // append answers true.
    out = false;
    EntityRef found;
    HANDLER_CALL_FOR(found, kGetCharacter, eCharacterRoot);
    // Refusing a member that is already listed keeps additions unique, so one removal is enough to
    // take such a member out.
    if (found.Get()) return;
    bool character = false;
    HANDLER_ASK(character, eCharacterRoot, kHasScriptMessage, "CharacterRoot");
    if (!character) return;
    Property(kCharacterRootList).PushBack(eCharacterRoot);
    out = true;
  }
  // Finds the member by entity identity and answers true only if something was erased. The
  // function returns straight after Erase, so the shifted indices are never walked.
  void OnRemoveCharacterFromGroup(ScriptReply<bool> out, EntityRef eCharacterRoot) {
    out = false;
    for (i = 0; i < Property(kCharacterRootList).Size(); i += 1) {
      if (Property(kCharacterRootList)[i].Get().Get() == eCharacterRoot.Get()) {
        Property(kCharacterRootList).Erase(i);
        out = true;
        return;
      }
    }
  }
  // A zone that is already assigned wins. Otherwise the first direct child that is a trigger is
  // adopted; deeper descendants are not searched.
  void OnInitializeLocal() {
    if (Property(kZoneTrigger).Get().Get()) return;
    EntityRef child = PropertyOf(Me(*this), kFirstLogicalChildProperty).Get();
    while (child.Get()) {
      bool physics = false;
      // Children can be nodes of any kind, so the property's existence is checked before its value
      // is read.
      HANDLER_ASK(physics, child, kHasPropertyMessage, "physicstype");
      if (physics && PropertyOf(child, kPhysicsType).Get() == kPhysicsTypeTrigger) {
        Property(kZoneTrigger) = child;
        return;
      }
      child = PropertyOf(child, kNextLogicalSiblingProperty).Get();
    }
  }
  // The order is fixed: members are collected first, because the return position may come from
  // member 0, and the state that watches their health starts last.
  void OnInitializeExternal() {
    HANDLER_CALL(kRecursiveFindChildCharacters, Me(*this));
    // Without this return an empty group would enter StateActive, count as all dead at once and
    // fire its action after the delay.
    if (Property(kCharacterRootList).Size() == 0) return;
    const EntityRef point = Property(kReturnPoint).Get().Get() ? Property(kReturnPoint).Get() : Property(kCharacterRootList)[0].Get();
    Vector at;
    Quat orientation;
    // Raised half a unit above the chosen point, so y = 2 gives 2.5. If the point has no
    // transform, the old position is kept and the group still becomes active.
    if (PlacementOf(*this, point, &at, &orientation)) Property(kReturnPosition) = at + Vector(0.0f, 0.5f, 0.0f);
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p);
  // A zone condition under the box: reactivated at once, true on leaving
  // (1) or entering (0), for any activator.
  void MakeCondition(const EntityRef& condition, const char* name, int32_t trueOn) {
    if (!condition.Get()) return;
    PropertyOf(condition, kNameProperty) = ScriptText(name);
    PropertyOf(condition, kReactivatable) = true;
    PropertyOf(condition, kReactivationDelay) = 0.0f;
    PropertyOf(condition, kTrueOn) = trueOn;
    PropertyOf(condition, kActivator) = 0;
  }
  // A character action under a condition that tells this group.
  void MakeAction(const EntityRef& action, int32_t actionType) {
    if (!action.Get()) return;
    PropertyOf(action, kActionType) = actionType;
    PropertyOf(action, kTarget1) = Me(*this);
  }
};

// Builds a small tree under the group: the box, two conditions below the box, and one action below
// each condition. Each parent must exist before its child, because it is passed to the create
// call.
void GroupRoot::OnCreateZones() {
  // The scan appends to the list, so it runs only while the list is empty; otherwise known members
  // would be entered twice.
  if (Property(kCharacterRootList).Size() == 0) HANDLER_CALL(kRecursiveFindChildCharacters, Me(*this));
  // With no member there is no position to build the zone around, so nothing is created.
  if (Property(kCharacterRootList).Size() == 0) return;
  HANDLER_CALL_FOR(_ezonetrigger, kCreateNodeBuiltin, "CollisionBoxNode", Me(*this));
  const EntityRef box = _ezonetrigger.Get();
  if (!box.Get()) return;
  PropertyOf(box, kPhysicsType) = kPhysicsTypeTrigger;
  bool sheet = false;
  HANDLER_ASK(sheet, box, kSetPivotSheet, "Trigger");
  Vector at;
  Quat orientation;
  // Moves the box to the first member before the ground search, because SetHeightAboveGround casts
  // its ray from the box's current position.
  if (PlacementOf(*this, Property(kCharacterRootList)[0].Get(), &at, &orientation)) PropertyOf(box, kWorldPosProperty) = at;
  // Half the height puts the bottom face on the ground: a box of height 4 gets its centre 2 above
  // the hit.
  HANDLER_CALL(kSetHeightAboveGround, box, PropertyOf(box, kHeight).Get() * 0.5f);
  PropertyOf(box, kNameProperty) = ScriptText("Combat Zone Trigger");
  // From here on the create button is disabled and OnInitializeLocal skips its search.
  Property(kZoneTrigger) = box;
  HANDLER_CALL_FOR(_ezoneleavecondition, kCreateNodeBuiltin, "TriggerConditionCollision(Node)", box);
  MakeCondition(_ezoneleavecondition.Get(), "Leaving Zone Condition", 1);
  HANDLER_CALL_FOR(_ezoneleaveaction, kCreateNodeBuiltin, "TriggerActionCharacter(Node)", _ezoneleavecondition.Get());
  MakeAction(_ezoneleaveaction.Get(), kLeavingCombatZoneAction);
  HANDLER_CALL_FOR(_ezoneentercondition, kCreateNodeBuiltin, "TriggerConditionCollision(Node)", box);
  MakeCondition(_ezoneentercondition.Get(), "Entering Zone Condition", 0);
  HANDLER_CALL_FOR(_ezoneenteraction, kCreateNodeBuiltin, "TriggerActionCharacter(Node)", _ezoneentercondition.Get());
  MakeAction(_ezoneenteraction.Get(), kEnteringCombatZoneAction);
}

// Besides adjusting the property list, this handler has side effects: it names the group, recounts
// the members and puts the zone box back on the ground.
void GroupRoot::OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
  PropertyOf(Me(*this), kAutoNameProperty) = ScriptText("AI Group");
  HANDLER_CALL(stringlib::kAutoNameHack, Me(*this));
  int32_t alive = 0;
  int32_t dead = 0;
  for (int32_t k = 0; k < Property(kCharacterRootList).Size(); ++k) {
    // The same test as in StateActive, so exactly zero health counts as dead. Healths of 40, 0 and
    // -5 give one alive and two dead.
    if (PropertyOf(Property(kCharacterRootList)[k].Get(), kRootHealth).Get() > 0.0f) {
      ++alive;
    } else {
      ++dead;
    }
  }
  Property(kNumAlive) = alive;
  Property(kNumDead) = dead;
  for (int32_t k = 0; k < p.Size(); ++k) {
    ScriptPropertyInstance instance = p[k];
    if (instance.propertyname() == "m_vreturnposition") instance.readonly() = true;
    // The button works only while no zone is assigned, which prevents a second box from being
    // built over the first.
    if (instance.propertyname() == "_tdummy") instance.enabled() = !Property(kZoneTrigger).Get().Get();
  }
  const EntityRef box = Property(kZoneTrigger).Get();
  // The height is read afresh, so a resized box keeps its bottom on the ground: going from height
  // 3 to 5 moves the centre from 1.5 to 2.5 above it.
  if (box.Get()) HANDLER_CALL(kSetHeightAboveGround, box, PropertyOf(box, kHeight).Get() * 0.5f);
}

}  // namespace charactergroup

// Ties each message signature to its handler. The zone, membership and initialize messages are
// reachable from outside, while the state and the plain functions are registered as private.
Script* RegisterCharacterGroupScript(int moduleIndex) {
  using namespace charactergroup;
  const int kPrivate = kAccessPrivate;
  using R = GroupRoot;
  // Script-side names and types of the locals that the functions below declare, handed over at
  // registration.
  const ScriptLocalDecl kRayLocals[] = {{"collinfolist", "list(physicscasthitinfo)"}};
  const ScriptLocalDecl kIndexLocals[] = {{"i", "integer"}};
  const ScriptLocalDecl kChildLocals[] = {{"echild", "entity"}};
  return RegisterScriptModule<CharacterGroup>(ScriptModuleHeader("CharacterGroup", moduleIndex).Base("Node"), {
      RootBlock<R>(),
      On<&R::OnCreateZones>(kCreateZones),
      On<&R::OnLeavingZone>(kLeavingZone),
      On<&R::OnEnteringZone>(kEnteringZone),
      On<&R::OnAddCharacterToGroup>(charactergroup::kAddCharacterToGroup),
      On<&R::OnRemoveCharacterFromGroup>(charactergroup::kRemoveCharacterFromGroup),
      On<&R::OnInitializeLocal>(kInitializeLocalMessage),
      On<&R::OnInitializeExternal>(kInitializeExternalMessage),
      On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
      StateBlock<StateActive>("StateActive", kPrivate),
      Function(kFireDeadActions, kPrivate),
      Function(kSetHeightAboveGround, kRayLocals, kPrivate),
      Function(kSetPhysicsWorld, kPrivate),
      Function(kGetCharacter, kIndexLocals, kPrivate),
      Function(kRecursiveFindChildCharacters, kChildLocals, kPrivate),
  });
}
