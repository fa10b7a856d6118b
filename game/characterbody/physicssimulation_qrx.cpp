// PhysicsSimulation: the level's physics-world script. The collision matrix
// at every scene start, ragdoll group allocation, safe groups for two
// characters in a paired move, and the queue of forces spread over the
// physics steps that follow.
#include "game/characterbody/physicssimulation_qrx.h"

#include <algorithm>
#include <cmath>

#include "game/characters/characterdef_qrx.h"
#include "game/common/stublibraries.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "game/gameflow/scriptupdatelib_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace physicssimulation {

using PS = PhysicsSimulation;

// Keeps the physics world's collision groups and pending forces in lists of script properties.
// Messages to Root fill them: scene startup sets the matrix and the table of taken groups, force
// requests queue up, and safe-group requests add two characters with a timeout. StateMain, entered
// on external initialisation, works through the lists each frame, pushing when physics time has
// passed and restoring groups whose time has run out. The group functions take and free entries in
// the table, so startup must fill it before a free group can be handed out.
const PS::Property<float> kPhysicsThreshold{ScriptPropertyId{0x9294E2D4u}, "0.005000", nullptr, 3};  // nPhysicsThreshold
const PS::Property<float> kSpeedOfSound{"m_nSpeedOfSound:number", "330.000000", nullptr, 3};
// Speed times scale, 330 * 0.05 = 16.5, sets how fast a blast travels: a character 33 away is
// pushed after 2 seconds.
const PS::Property<float> kSpeedOfSoundScale{"m_nSpeedOfSoundScale:number", "0.050000", nullptr, 3};
const PS::Property<ScriptList<EntityRef>> kSimulateDoneListenerList{"_eSimulateDoneListenerList:list(entity)", nullptr, nullptr, 3};
// This list and the next two run in parallel: index i is the same force in all three.
// OnRegisterSimulateForce appends to each and RemoveForce erases from each; touching one alone
// would mismatch the rest.
const PS::Property<ScriptList<ForceInfo>> kSimulateForceList{"_eSimulateForceList:list(forceinfo)", nullptr, nullptr, 3};
// The amount already pushed for each force, from 0 up to its nForce.
const PS::Property<ScriptList<float>> kForceSumList{"_nForceSumList:list(number)", nullptr, nullptr, 3};
const PS::Property<ScriptList<float>> kForceDurationLeftList{"_nForceDurationLeftList:list(number)", nullptr, nullptr, 3};
// Indexed by group number, true when taken. Groups below the ragdoll ranges are marked true at
// scene startup, so the allocators cannot hand them out.
const PS::Property<ScriptList<bool>> kUsedCollisionGroupList{"_tUsedCollisionGroupList:list(truth)", nullptr, nullptr, 3};
// Parallel to the time list that follows. Each request adds two entries, self then target, and
// nothing here looks for a character that is already listed.
const PS::Property<ScriptList<EntityRef>> kSafeRagdollCollisionGroupList{
    "_eSafeRagdollCollisionGroupList:list(entity)", nullptr, nullptr, 3};
const PS::Property<ScriptList<float>> kSafeRagdollCollisionGroupTimeList{
    "_nSafeRagdollCollisionGroupTimeList:list(number)", nullptr, nullptr, 3};
const PS::Property<ScriptList<EntityRef>> kSafeCharacterPhysicsCollisionGroupList{
    "_eSafeCharacterPhysicsCollisionGroupList:list(entity)", nullptr, nullptr, 3};
const PS::Property<ScriptList<float>> kSafeCharacterPhysicsCollisionGroupTimeList{
    "_nSafeCharacterPhysicsCollisionGroupTimeList:list(number)", nullptr, nullptr, 3};

constexpr Msg<void()> kSimulated{"command_simulated"};
constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr Msg<void(int32_t, EntityRef)> kRegisterGameEventListener{
    "command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};
constexpr Msg<void(EntityRef)> kUnregisterGameEvents{"command_unregister(eListener:entity)"};
const int32_t kGameEventSceneActivated = 1;
const int32_t kGameEventSceneDeactivating = 2;
// CHARACTER_TYPES.
const int32_t kKorvane = 0;
const int32_t kBrannock = 1;
const ScriptNamedProperty<EntityRef> kCharacterDefOf{"m_eCharacterDef:entity"};

// The collision matrix, step by step: a group, those it collides with and
// those it does not. Steps 17 to 19 (the ragdoll ranges) follow WorldLib.
struct MatrixStep {
  int32_t group;
  std::initializer_list<int32_t> allowed;
  std::initializer_list<int32_t> refused;
};
// A pair is mostly listed from one side: the row of 0 allows 5, and the row of 5 does not mention
// 0. The pairs 12 with 13 and 14 with 15 stand in both rows. To change a pair, look at the rows of
// both groups.
const MatrixStep kMatrixSteps[] = {
    {0, {1, 4, 3, 5, 7, 8, 9}, {2, 11}},
    {1, {}, {2}},
    {4, {3}, {}},
    {8, {3}, {}},
    {9, {3}, {}},
    {5, {1, 3, 7}, {2, 4, 8, 9, 11}},
    {10, {0, 5}, {1, 2, 4, 3, 7, 8, 9, 11}},
    {7, {1, 7}, {2, 4, 3, 8, 9, 11}},
    {12, {0, 1, 5, 7}, {2, 4, 3, 6, 8, 9, 11, 13}},
    {13, {0, 1, 5, 7}, {2, 4, 3, 6, 8, 9, 11, 12}},
    {14, {0, 1, 5, 7}, {2, 4, 3, 6, 8, 9, 11, 15}},
    {15, {0, 1, 5, 7}, {2, 4, 3, 6, 8, 9, 11, 14}},
    {16, {0, 4, 3, 5, 8}, {1, 2, 6, 7, 9, 11, 10}},
    {17, {0, 4, 3, 5, 8, 9}, {1, 2, 6, 7, 11, 10, 16}},
    {18, {0, 4, 3, 5, 9}, {1, 2, 6, 7, 8, 11, 10}},
    {19, {0, 4, 3, 5, 8, 9}, {1, 2, 6, 7, 11, 10, 18}},
};
// The ragdoll rows differ only in group 5, which the non-dynamic ranges refuse and the dynamic
// ones allow.
const std::initializer_list<int32_t> kNonDynamicAllowed = {0, 4, 3};
const std::initializer_list<int32_t> kNonDynamicRefused = {1, 2, 5, 6, 7, 8, 9, 11, 10};
const std::initializer_list<int32_t> kDynamicAllowed = {0, 4, 3, 5};
const std::initializer_list<int32_t> kDynamicRefused = {1, 2, 6, 7, 8, 9, 11, 10};

// The ragdoll ranges WorldLib divides groups 20 to 31 into.
struct GroupRanges {
  int32_t nonDynamic;
  int32_t dynamic;
  int32_t paired;
  int32_t count;
};
// Each range ends where the next begins, so the loops below use half-open ranges and need these
// four numbers in rising order.
GroupRanges Ranges() {
  return {WorldLibFirstNonDynamicGroup(), WorldLibFirstDynamicGroup(), WorldLibFirstPairedGroup(),
          WorldLibCollisionGroupCount()};
}

// The type of a character (CHARACTER_TYPES) behind a visual or a physics
// object: its root (m_eCharacterRoot, by the name both give it), whose
// definition tells; -1 when any link is missing.
template <typename C>
int32_t CharacterTypeOf(C& c, const EntityRef& character) {
  const EntityRef root = c.ByName(character, charactervisual::kCharacterRoot).Get();
  const EntityRef def = root.Get() ? c.PropertyOf(root, kCharacterDefOf).Get() : EntityRef();
  // The -1 matches neither known type, so the callers treat a character with a broken chain as any
  // other character.
  return def.Get() ? c.PropertyOf(def, characterdef::kCharacterType).Get() : -1;
}

// --- The group allocation and the group queries.
struct Functions : PS::Functions<Functions> {
  // The first free group of [first, end), marked taken; else end - 1, shared.
  int32_t TakeFromRange(int32_t first, int32_t end) {
    // The marks are written through this handle and never stored back, so the code counts on it
    // sharing its elements with the property.
    const ScriptList<bool> used = Property(kUsedCollisionGroupList).Get();
    // The table is empty after a scene shutdown; the size check then skips a search that would
    // read past its end.
    if (used.Size() >= end) {
      for (int32_t i = first; i < end; ++i) {
        if (!used[i]) {
          used[i] = true;
          return i;
        }
      }
    }
    // A full range is not reported. For the range 20 to 24, exclusive, with 20 and 21 taken, the
    // result is 22; with all four taken it is 23, which then has more than one holder.
    return end - 1;
  }
  void GetRagdollNonDynamicCollisionGroup(ScriptReply<int32_t> out) {
    out = TakeFromRange(Ranges().nonDynamic, Ranges().dynamic);
  }
  void GetRagdollDynamicCollisionGroup(ScriptReply<int32_t> out) {
    out = TakeFromRange(Ranges().dynamic, Ranges().paired);
  }
  // The first free pair from the paired range, both marked; else the last
  // pair of the groups, shared.
  void GetRagdollPairedCollisionGroup(ScriptReply<int32_t> out) {
    const ScriptList<bool> used = Property(kUsedCollisionGroupList).Get();
    // Steps of two keep the pairs aligned with the start of the range, and only the lower group is
    // tested. The range needs an even number of groups, or used[i + 1] would lie outside the
    // table.
    for (int32_t i = Ranges().paired; i < used.Size(); i += 2) {
      if (!used[i]) {
        used[i] = true;
        used[i + 1] = true;
        out = i;
        return;
      }
    }
    // With 32 groups this is 30, so the pair is 30 and 31.
    out = Ranges().count - 2;
  }
  void getActiveCollisionGroups(ScriptReply<ScriptList<int32_t>> out) {
    ScriptFunctionLocal<ScriptList<int32_t>> groups;
    const ScriptList<bool> used = Property(kUsedCollisionGroupList).Get();
    // The fixed groups below are marked taken for good and would otherwise count as active.
    for (int32_t i = Ranges().nonDynamic; i < used.Size(); ++i) {
      if (used[i]) groups.Get().PushBack(i);
    }
    out = groups.Get();
  }
  void getActiveCollisionGroupCount(ScriptReply<int32_t> out) {
    const ScriptList<bool> used = Property(kUsedCollisionGroupList).Get();
    int32_t count = 0;
    for (int32_t i = Ranges().nonDynamic; i < used.Size(); ++i) count += used[i] ? 1 : 0;
    out = count;
  }
  void resetCollisionGroup(ScriptReply<int32_t> out, int32_t iCollisionGroup) {
    ScriptFunctionLocal<ScriptList<int32_t>> active;
    HANDLER_CALL_FOR(active, kGetActiveCollisionGroups);
    // Only an active ragdoll group is freed, so -1, a fixed group or one already free changes
    // nothing and cannot index outside the table.
    if (active.Get().Find(iCollisionGroup) >= 0) Property(kUsedCollisionGroupList)[iCollisionGroup] = false;
    out = -1;
  }
  // Declared inside the struct because resetCollisionGroup calls through it; the references after
  // the struct do not exist yet at that point.
  static constexpr ScriptFunctionRef<&Functions::getActiveCollisionGroups> kGetActiveCollisionGroups{
      "getActiveCollisionGroups:list(integer)"};
};
constexpr ScriptFunctionRef<&Functions::resetCollisionGroup> kResetCollisionGroup{
    "resetCollisionGroup(iCollisionGroup:integer):integer"};
constexpr ScriptFunctionRef<&Functions::GetRagdollPairedCollisionGroup> kGetRagdollPairedCollisionGroup{
    "GetRagdollPairedCollisionGroup:integer"};
constexpr ScriptFunctionRef<&Functions::GetRagdollNonDynamicCollisionGroup> kGetRagdollNonDynamicCollisionGroup{
    "GetRagdollNonDynamicCollisionGroup:integer"};
constexpr ScriptFunctionRef<&Functions::GetRagdollDynamicCollisionGroup> kGetRagdollDynamicCollisionGroup{
    "GetRagdollDynamicCollisionGroup:integer"};
constexpr ScriptFunctionRef<&Functions::getActiveCollisionGroupCount> kGetActiveCollisionGroupCount{
    "getActiveCollisionGroupCount:integer"};

// --- The root: the locals the block-0 handlers share, and those handlers.
struct Root : PS::Block<Root> {
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  SCRIPT_LOCAL(Vector, vdistance);
  SCRIPT_LOCAL(float, ndistance);
  SCRIPT_LOCAL(float, ndelay);
  SCRIPT_LOCAL(ForceInfo, forceinfostruct);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, iselfragdollcollisiongroup);
  SCRIPT_LOCAL(int32_t, itargetragdollcollisiongroup);
  SCRIPT_LOCAL(int32_t, iselfcharacterphysicscollisiongroup);
  SCRIPT_LOCAL(int32_t, itargetcharacterphysicscollisiongroup);
  SCRIPT_LOCAL(int32_t, icharacterragdollcollisiongroup);
  SCRIPT_LOCAL(int32_t, iactivecollisiongrouppoweroftwo);
  // These locals share the script name "i", so their C++ members need names of their own.
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL_NAMED(int32_t, i3, "i");
  SCRIPT_LOCAL_NAMED(int32_t, i4, "i");
  int Body() {
    SCRIPT_BEGIN;
    {
      // Gives the shared record a value before a handler writes to its fields.
      ScriptFunctionLocal<ForceInfo> fresh;
      forceinfostruct = fresh.Get();
    }
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }

  // --- Start-up and shut-down.
  void OnInitializeLocal() {
    WorldLibPhysicsSimulationCell() = Me();
    // The first startup is sent here directly, so the matrix and the table do not wait for a scene
    // event.
    HANDLER_SEND(Me(), kSceneStartup);
    bool expensive = false;
    HANDLER_CALL_FOR(expensive, kGetConfigTruthBuiltin, "ExpensivePhysics");
    // With this setting the threshold drops from its default to zero.
    if (expensive) Property(kPhysicsThreshold) = 0.0f;
  }
  void OnInitializeExternal();
  void OnDeinitialize() { HANDLER_SEND(GameEventLibGameEventCtrl(), kUnregisterGameEvents, Me()); }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId == kGameEventSceneActivated) HANDLER_SEND(Me(), kSceneStartup);
    if (iEventId == kGameEventSceneDeactivating) HANDLER_SEND(Me(), kSceneShutdown);
  }
  void OnSceneStartup() {
    // Listeners do not outlive a scene start, so they must register after it.
    Property(kSimulateDoneListenerList).Clear();
    HANDLER_SEND(Me(), kSetupCollisionGroups);
    Property(kUsedCollisionGroupList).Clear();
    const GroupRanges ranges = Ranges();
    // If the first ragdoll group is 20, entries 0 to 19 become true and the rest false. Clearing
    // first keeps the index equal to the group number, and any group still held from before is
    // forgotten.
    for (int32_t group = 0; group < ranges.count; ++group) Property(kUsedCollisionGroupList).PushBack(group < ranges.nonDynamic);
  }
  void OnSceneShutdown() {
    Property(kSimulateForceList).Clear();
    Property(kForceSumList).Clear();
    Property(kForceDurationLeftList).Clear();
    Property(kUsedCollisionGroupList).Clear();
    Property(kSafeRagdollCollisionGroupList).Clear();
    Property(kSafeRagdollCollisionGroupTimeList).Clear();
    Property(kSafeCharacterPhysicsCollisionGroupList).Clear();
    Property(kSafeCharacterPhysicsCollisionGroupTimeList).Clear();
  }

  // --- The collision matrix.
  void Pairs(int32_t group, std::initializer_list<int32_t> others, bool allow) {
    for (int32_t other : others) HANDLER_SEND(Me(), kSetCollisionGroupFlag, group, other, allow);
  }
  void OnSetupCollisionGroups() {
    for (const MatrixStep& step : kMatrixSteps) {
      HANDLER_DO(Pairs(step.group, step.allowed, true));
      HANDLER_DO(Pairs(step.group, step.refused, false));
    }
    const GroupRanges ranges = Ranges();
    // These loops use the same ranges as the allocators, so a group handed out as non-dynamic or
    // dynamic already has the matching rules.
    for (int32_t group = ranges.nonDynamic; group < ranges.dynamic; ++group) {
      HANDLER_DO(Pairs(group, kNonDynamicAllowed, true));
      HANDLER_DO(Pairs(group, kNonDynamicRefused, false));
    }
    for (int32_t group = ranges.dynamic; group < ranges.paired; ++group) {
      HANDLER_DO(Pairs(group, kDynamicAllowed, true));
      HANDLER_DO(Pairs(group, kDynamicRefused, false));
    }
    for (int32_t group = ranges.paired; group < ranges.count; group += 2) {
      HANDLER_DO(Pairs(group, kDynamicAllowed, true));
      HANDLER_DO(Pairs(group, kDynamicRefused, false));
      HANDLER_DO(Pairs(group + 1, kDynamicAllowed, true));
      HANDLER_DO(Pairs(group + 1, kDynamicRefused, false));
      // The two groups of a pair follow the dynamic rules towards the rest but refuse each other,
      // so two characters in a paired move can overlap. For the pair 28 and 29 this sends 29, 28,
      // false.
      HANDLER_SEND(Me(), kSetCollisionGroupFlag, group + 1, group, false);
    }
  }

  // --- Ragdoll groups.
  void OnCreateUniqueRagdollCollisionGroup(ScriptReply<int32_t> out, bool, bool tCollideWithDynamicWorld, EntityRef) {
    int32_t group = -1;
    // The flag picks the range, and with it whether the ragdoll collides with group 5. The unnamed
    // bool and entity have no effect on the choice.
    if (tCollideWithDynamicWorld) {
      HANDLER_CALL_FOR(group, kGetRagdollDynamicCollisionGroup);
    } else {
      HANDLER_CALL_FOR(group, kGetRagdollNonDynamicCollisionGroup);
    }
    icharacterragdollcollisiongroup = group;
    out = group;
  }
  void OnUnregisterUniqueCollisionGroup(ScriptReply<int32_t> out, int32_t iCollisionGroup) {
    int32_t result = -1;
    HANDLER_CALL_FOR(result, kResetCollisionGroup, iCollisionGroup);
    out = result;
  }
  // Bit i for every taken group i from the first ragdoll group on, combined
  // as bits: a sum of powers of two would overflow at group 31.
  void OnGetActiveCollisionGroupsPowersOfTwo(ScriptReply<int32_t> out) {
    const ScriptList<bool> used = Property(kUsedCollisionGroupList).Get();
    uint32_t mask = 0;
    // The limit of 32 keeps the shift inside the mask, since a shift by its full width is
    // undefined. Groups 20 and 22 taken give 0x100000 | 0x400000 = 0x500000.
    for (int32_t group = Ranges().nonDynamic; group < used.Size() && group < 32; ++group) {
      if (used[group]) mask |= 1u << group;
    }
    // Group 31 sets the sign bit and makes the result negative, so readers must test bits and not
    // compare sizes.
    iactivecollisiongrouppoweroftwo = static_cast<int32_t>(mask);
    out = static_cast<int32_t>(mask);
  }

  // --- Safe groups for two characters.
  void SendGroups(const EntityRef& character, const Msg<void(int32_t)>& own, int32_t group) {
    // The first message records the group as the character's own, which the restore pass later
    // asks for; the second sets it as the collision group.
    HANDLER_SEND(character, own, group);
    HANDLER_SEND(character, kSetCollisionGroup, group);
  }
  // A paired move needs both characters: without a target the call is
  // ignored, since a lone entry would pair the character with nothing.
  void OnSetSafeRagdollCollisionGroups(EntityRef eCharacterSelf, EntityRef eCharacterTarget, float nTimeOut) {
    if (!eCharacterTarget.Get()) return;
    Property(kSafeRagdollCollisionGroupList).PushBack(eCharacterSelf);
    Property(kSafeRagdollCollisionGroupList).PushBack(eCharacterTarget);
    // Both entries get the same timeout, so the two characters run out together.
    Property(kSafeRagdollCollisionGroupTimeList).PushBack(nTimeOut);
    Property(kSafeRagdollCollisionGroupTimeList).PushBack(nTimeOut);
    const int32_t self = CharacterTypeOf(*this, eCharacterSelf);
    const int32_t target = CharacterTypeOf(*this, eCharacterTarget);
    if (self == kKorvane) {
      Choose(iselfragdollcollisiongroup, itargetragdollcollisiongroup, kGroupRagdollKorvane, kGroupRagdollKorvaneTarget);
    } else if (target == kKorvane) {
      // The first type wins on either side: with self a Brannock and target a Korvane, this branch
      // is taken, and the Brannock gets the Korvane target group.
      Choose(iselfragdollcollisiongroup, itargetragdollcollisiongroup, kGroupRagdollKorvaneTarget, kGroupRagdollKorvane);
    } else if (self == kBrannock) {
      Choose(iselfragdollcollisiongroup, itargetragdollcollisiongroup, kGroupRagdollBrannock, kGroupRagdollBrannockTarget);
    } else if (target == kBrannock) {
      Choose(iselfragdollcollisiongroup, itargetragdollcollisiongroup, kGroupRagdollBrannockTarget, kGroupRagdollBrannock);
    } else {
      int32_t group = -1;
      HANDLER_CALL_FOR(group, kGetRagdollPairedCollisionGroup);
      // The allocator has marked both groups, which is why group + 1 can be used without a second
      // call.
      Choose(iselfragdollcollisiongroup, itargetragdollcollisiongroup, group, group + 1);
    }
    HANDLER_DO(SendGroups(eCharacterSelf, kSetRagdollCollisionGroup, iselfragdollcollisiongroup));
    SendGroups(eCharacterTarget, kSetRagdollCollisionGroup, itargetragdollcollisiongroup);
  }
  void OnSetSafeCharacterPhysicsCollisionGroups(EntityRef eCharacterSelf, EntityRef eCharacterTarget, float nTimeOut) {
    if (!eCharacterTarget.Get()) return;
    Property(kSafeCharacterPhysicsCollisionGroupList).PushBack(eCharacterSelf);
    Property(kSafeCharacterPhysicsCollisionGroupList).PushBack(eCharacterTarget);
    Property(kSafeCharacterPhysicsCollisionGroupTimeList).PushBack(nTimeOut);
    Property(kSafeCharacterPhysicsCollisionGroupTimeList).PushBack(nTimeOut);
    const int32_t self = CharacterTypeOf(*this, eCharacterSelf);
    const int32_t target = CharacterTypeOf(*this, eCharacterTarget);
    auto& a = iselfcharacterphysicscollisiongroup;
    auto& b = itargetcharacterphysicscollisiongroup;
    if (self == kKorvane) {
      Choose(a, b, kGroupKorvanePhysics, kGroupKorvanePhysicsTarget);
    } else if (target == kKorvane) {
      Choose(a, b, kGroupKorvanePhysicsTarget, kGroupKorvanePhysics);
    } else if (self == kBrannock || target != kBrannock) {
      // The condition also takes in pairs with neither known type. Unlike the ragdoll case no pair
      // is allocated: two characters of type -1 get these same fixed groups.
      Choose(a, b, kGroupBrannockPhysics, kGroupBrannockPhysicsTarget);
    } else {
      Choose(a, b, kGroupBrannockPhysicsTarget, kGroupBrannockPhysics);
    }
    HANDLER_DO(SendGroups(eCharacterSelf, kSetSafeCollisionGroup, a));
    SendGroups(eCharacterTarget, kSetSafeCollisionGroup, b);
  }
  // A template, so that the script locals can be passed by reference without naming the type
  // behind SCRIPT_LOCAL.
  template <typename L>
  static void Choose(L& self, L& target, int32_t selfGroup, int32_t targetGroup) {
    self = selfGroup;
    target = targetGroup;
  }

  // --- Forces.
  void OnRegisterSimulateForce(ForceInfo ForceStruct) {
    Property(kSimulateForceList).PushBack(ForceStruct);
    Property(kForceSumList).PushBack(0.0f);
    Property(kForceDurationLeftList).PushBack(ForceStruct.nDuration());
  }
  // A blast at vCentrum pushes six random parts of a character, later the
  // farther they are, with less force.
  void OnRegisterDelayedSphericalForce(Vector vCentrum, EntityRef eAffectedNode) {
    vdistance = PropertyOf(eAffectedNode, kWorldPosProperty).Get() - vCentrum;
    const float length = vdistance.Get().Length();
    // The floor of 0.5 keeps the division below finite and caps the force at 250 / 0.5 = 500; at a
    // distance of 5 it is 50.
    ndistance = std::max(length, 0.5f);
    ndelay = ndistance / (Property(kSpeedOfSound) * Property(kSpeedOfSoundScale));
    {
      // A new record for each blast, so the fields not set below hold their defaults and not what
      // an earlier blast left.
      ScriptFunctionLocal<ForceInfo> fresh;
      forceinfostruct = fresh.Get();
    }
    forceinfostruct->nForce() = 250.0f / ndistance;
    // A duration of zero is shorter than a physics step, so ForcePass gives the whole force in one
    // push.
    forceinfostruct->nDuration() = 0.0f;
    // At the very centre there is no direction to normalise, and only the upward 0.2 added below
    // remains.
    const Vector direction = length > 0.0f ? vdistance.Get() / length : Vector(0.0f, 0.0f, 0.0f);
    forceinfostruct->vDirection() = direction + Vector(0.0f, 0.2f, 0.0f);
    forceinfostruct->nDelay() = ndelay;
    bool character = false;
    HANDLER_ASK(character, eAffectedNode, kIsOfTypeMessage, "Character");
    if (!character) return;
    const EntityRef body = PropertyOf(eAffectedNode, kPhysicsProperty).Get();
    // A character without actors has nothing to push.
    if (PropertyOf(body, kActorsProperty).Get().Size() == 0) return;
    // Each draw is independent, so one part can be picked more than once and then gets several
    // pushes.
    for (i = 0; i < 6; i += 1) {
      int32_t drawn = 0;
      // The result is used as an index, so it has to lie from 0 to the size less one; the return
      // above has ruled out a size of zero.
      HANDLER_CALL_FOR(drawn, kRandIntegerBuiltin, PropertyOf(body, kActorsProperty).Get().Size());
      forceinfostruct->eActor() = static_cast<EntityRef>(PropertyOf(body, kActorsProperty).Get()[drawn]);
      HANDLER_SEND(Me(), kRegisterSimulateForce, forceinfostruct.Get());
    }
  }

  // --- Listeners.
  void OnSimulateDone() {
    HANDLER_SEND(Me(), kSimulated);
    // The size is read again on each turn, so a listener added during the loop is reached as well.
    for (_forinlistvarindex0_ = 0; _forinlistvarindex0_ < Property(kSimulateDoneListenerList).Size(); _forinlistvarindex0_ += 1) {
      e = static_cast<EntityRef>(Property(kSimulateDoneListenerList)[_forinlistvarindex0_]);
      HANDLER_SEND(e.Get(), kPhysicsSimulateDone);
    }
  }
  void OnRegisterSimulateDoneListener(EntityRef eListener) { Property(kSimulateDoneListenerList).PushBack(eListener); }
  void OnPhysicsSimulateDone() {}
};

// --- The main state: the force pass when the physics stepped, then the two
// safe-group passes, every frame.
struct StateMain : PS::Block<StateMain> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(float, nfps);
  SCRIPT_LOCAL(float, nspf);
  SCRIPT_LOCAL(float, ntimepassed);
  SCRIPT_LOCAL(bool, tsimulated);
  SCRIPT_LOCAL(float, nphysicsframes);
  SCRIPT_LOCAL(float, nforce);
  int Body() {
    SCRIPT_BEGIN;
    // Read once on entering the state, so a later change of rate is not noticed here. The rate
    // must not be zero. At 50 Hz nspf is 0.02, the shortest duration that ForcePass spreads over
    // several steps.
    nfps = static_cast<float>(PropertyOf(EntityRef(Self()), kPhysicsIntegrationRateInHz).Get());
    nspf = 1.0f / nfps;
    i = 0;
    SCRIPT_WAIT_FRAME();
    while (true) {
      // Forces follow physics time, while the safe-group timers below run on frame time and so
      // count on even when physics did not step.
      if (BuiltinValueOf(kPhysicsTimePassedValue) != 0.0f) SCRIPT_DO(ForcePass());
      SCRIPT_DO(SafeRagdollPass());
      SCRIPT_DO(SafePhysicsPass());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnSimulated() { tsimulated = true; }

  void RemoveForce(int32_t at) {
    // All three erasures use the same index, which keeps the parallel lists in line.
    Property(kSimulateForceList).Erase(at);
    Property(kForceSumList).Erase(at);
    Property(kForceDurationLeftList).Erase(at);
  }
  void Push(const ForceInfo& record, float amount) {
    const EntityRef actor = record.eActor();
    bool rigid = false;
    HANDLER_ASK(rigid, actor, kIsOfTypeMessage, "RigidBody");
    // Nothing is pushed, but ForcePass still counts the share as given, so a record whose actor is
    // no rigid body runs out as usual.
    if (!rigid) return;
    if (record.tUsePoint()) {
      HANDLER_SEND(actor, kApplyImpulseAtPoint, Vector(record.vDirection()) * amount, record.vPoint());
    } else {
      HANDLER_SEND(actor, kApplyImpulseMessage, Vector(record.vDirection()) * amount);
    }
  }
  // After a removal i still advances: the record that moved into the freed
  // place waits for the next frame.
  void ForcePass() {
    const float step = BuiltinValueOf(kPhysicsTimePassedValue);
    for (i = 0; i < Property(kSimulateForceList).Size(); i += 1) {
      ForceInfo record = Property(kSimulateForceList)[i];
      if (record.nDelay() > 0.0f) {
        // The countdown may pass zero, and the push waits for the next pass. A delay of 0.03 with
        // steps of 0.02 goes to 0.01, then to -0.01, and the third pass pushes.
        Property(kSimulateForceList)[i]->nDelay() = record.nDelay() - step;
        continue;
      }
      // A duration of at least one physics step is spread out; anything shorter, zero included,
      // goes to the single push below and is never divided by.
      if (nspf <= record.nDuration()) {
        const float applied = Property(kForceSumList)[i];
        // The share of this step: force 100 over 0.5 seconds with a step of 0.02 gives 4 a pass.
        nforce = step * record.nForce() / record.nDuration();
        // The last share is cut so that the sum does not exceed nForce. Force 100 over 0.5 seconds
        // with steps of 0.2 gives 40, 40 and then 20 instead of 40; the time left falls to -0.1
        // and the record goes.
        if (applied + nforce > record.nForce()) nforce = record.nForce() - applied;
        HANDLER_DO(Push(record, nforce));
        Property(kForceDurationLeftList)[i] = Property(kForceDurationLeftList)[i] - step;
        Property(kForceSumList)[i] = applied + nforce;
        if (Property(kForceDurationLeftList)[i] <= 0.0f) RemoveForce(i);
      } else {
        HANDLER_DO(Push(record, record.nForce()));
        RemoveForce(i);
      }
    }
  }

  // Entries whose character was deleted go first.
  template <typename E, typename T>
  void Purge(const E& characters, const T& times) {
    i = 0;
    while (i < times.Size()) {
      // i stays put after an erasure, because the next entry has moved into its place. Both lists
      // must shrink together, as the loop is bounded by the times alone.
      if (!static_cast<EntityRef>(characters[i]).Get()) {
        times.Erase(i);
        characters.Erase(i);
      } else {
        i += 1;
      }
    }
  }
  void SafeRagdollPass() {
    // Has to run before the loop: both use the same i, and the loop sends messages to the
    // characters it finds.
    Purge(Property(kSafeRagdollCollisionGroupList).Get(), Property(kSafeRagdollCollisionGroupTimeList).Get());
    for (i = 0; i < Property(kSafeRagdollCollisionGroupTimeList).Size(); i += 1) {
      // An entry at exactly 0 still counts down once, so a timeout of 0 lasts one pass and is
      // restored in the next, while a negative one is restored at once.
      if (Property(kSafeRagdollCollisionGroupTimeList)[i] >= 0.0f) {
        Property(kSafeRagdollCollisionGroupTimeList)[i] =
            Property(kSafeRagdollCollisionGroupTimeList)[i] - BuiltinValueOf(kTimePassedValue);
        continue;
      }
      HANDLER_DO(RestoreRagdoll(static_cast<EntityRef>(Property(kSafeRagdollCollisionGroupList)[i])));
      // As in ForcePass, i moves on after the erasure. When self at 0 and target at 1 expire
      // together, self is restored now, target moves to 0 and is restored in the next frame.
      Property(kSafeRagdollCollisionGroupList).Erase(i);
      Property(kSafeRagdollCollisionGroupTimeList).Erase(i);
    }
  }
  // An expired visual gets its kinematic group back, unless it is a ragdoll
  // now or holds no group.
  void RestoreRagdoll(const EntityRef& c) {
    // An active ragdoll keeps its group. The caller drops the entry all the same, so nothing here
    // tries again later.
    if (ByName(c, charactervisual::kIsInRagdollMode).Get()) return;
    int32_t group = -1;
    HANDLER_ASK(group, c, kGetRagdollCollisionGroup);
    if (group == -1) return;
    HANDLER_ASK(group, c, kGetRagdollCollisionGroup);
    int32_t freed = -1;
    // The table entry is freed while the number is still known; the next message replaces the
    // character's own record of it with -1, which means no group.
    HANDLER_CALL_FOR(freed, kResetCollisionGroup, group);
    HANDLER_SEND(c, kSetRagdollCollisionGroup, -1);
    const int32_t type = CharacterTypeOf(*this, c);
    const int32_t kinematic =
        type == kKorvane ? kGroupKinematicRagdollKor : type == kBrannock ? kGroupKinematicRagdollBr : kGroupKinematicRagdoll;
    HANDLER_SEND(c, kSetCollisionGroup, kinematic);
  }
  void SafePhysicsPass() {
    Purge(Property(kSafeCharacterPhysicsCollisionGroupList).Get(), Property(kSafeCharacterPhysicsCollisionGroupTimeList).Get());
    for (i = 0; i < Property(kSafeCharacterPhysicsCollisionGroupTimeList).Size(); i += 1) {
      if (Property(kSafeCharacterPhysicsCollisionGroupTimeList)[i] >= 0.0f) {
        Property(kSafeCharacterPhysicsCollisionGroupTimeList)[i] =
            Property(kSafeCharacterPhysicsCollisionGroupTimeList)[i] - BuiltinValueOf(kTimePassedValue);
        continue;
      }
      HANDLER_DO(RestorePhysics(static_cast<EntityRef>(Property(kSafeCharacterPhysicsCollisionGroupList)[i])));
      Property(kSafeCharacterPhysicsCollisionGroupList).Erase(i);
      Property(kSafeCharacterPhysicsCollisionGroupTimeList).Erase(i);
    }
  }
  void RestorePhysics(const EntityRef& c) {
    int32_t group = -1;
    HANDLER_ASK(group, c, kGetSafeCollisionGroup);
    if (group == -1) return;
    HANDLER_ASK(group, c, kGetSafeCollisionGroup);
    int32_t freed = -1;
    // Has an effect only if the table lists the group as an active ragdoll group; other numbers
    // pass through unchanged.
    HANDLER_CALL_FOR(freed, kResetCollisionGroup, group);
    HANDLER_SEND(c, kSetSafeCollisionGroup, -1);
    // Unlike the ragdoll case, one group serves all character types here.
    HANDLER_SEND(c, kSetCollisionGroup, kGroupActiveCharPhysics);
  }
};

// Defined after StateMain because it enters that state, and Root is declared before it. The two
// event registrations are what drives scene startup and shutdown from now on; OnDeinitialize
// withdraws them.
void Root::OnInitializeExternal() {
  const EntityRef updates = PropertyOf(ScriptUpdateLib::GetLibraryEntity(), scriptupdatelib::kScriptUpdateCtrl).Get();
  HANDLER_SEND(updates, scriptupdatectrl::kRegisterManualResume, scriptupdatelib::kBucketCharacter, Me());
  HANDLER_SEND(GameEventLibGameEventCtrl(), kRegisterGameEventListener, kGameEventSceneActivated, Me());
  HANDLER_SEND(GameEventLibGameEventCtrl(), kRegisterGameEventListener, kGameEventSceneDeactivating, Me());
  HANDLER_ENTER_STATE(StateMain);
}

}  // namespace physicssimulation

Script* RegisterPhysicsSimulationScript(int moduleIndex) {
  using namespace physicssimulation;
  const int kPrivate = kAccessPrivate;
  using R = Root;
  // The tables give the script names and types of the functions' locals; the C++ bodies use
  // variables of their own.
  const ScriptLocalDecl kResetLocals[] = {{"iactivecollisiongrouplist", "list(integer)"}, {"iindexvalue", "integer"}};
  const ScriptLocalDecl kIndexLocals[] = {{"i", "integer"}};
  const ScriptLocalDecl kCountLocals[] = {{"iactivecollisiongroupcount", "integer"}, {"i", "integer"}};
  const ScriptLocalDecl kListLocals[] = {{"iactivecollisiongrouplist", "list(integer)"}, {"i", "integer"}};
  // Each message is tied to its handler here. OnSimulated is the one handler bound to StateMain;
  // the others belong to Root and share its locals.
  return RegisterScriptModule<PhysicsSimulation>(ScriptModuleHeader("PhysicsSimulation", moduleIndex).Base("PhysicsWorld"), {
      RootBlock<R>(),
      On<&R::OnSimulateDone>(kSimulateDone),
      On<&R::OnRegisterSimulateDoneListener>(kRegisterSimulateDoneListener),
      On<&R::OnRegisterSimulateForce>(kRegisterSimulateForce),
      On<&R::OnRegisterDelayedSphericalForce>(kRegisterDelayedSphericalForce),
      On<&R::OnSetSafeRagdollCollisionGroups>(kSetSafeRagdollCollisionGroups),
      On<&R::OnSetSafeCharacterPhysicsCollisionGroups>(kSetSafeCharacterPhysicsCollisionGroups),
      On<&R::OnCreateUniqueRagdollCollisionGroup>(kCreateUniqueRagdollCollisionGroup),
      On<&R::OnUnregisterUniqueCollisionGroup>(kUnregisterUniqueCollisionGroup),
      Function(kResetCollisionGroup, kResetLocals, kPrivate),
      Function(kGetRagdollPairedCollisionGroup, kIndexLocals, kPrivate),
      Function(kGetRagdollNonDynamicCollisionGroup, kIndexLocals, kPrivate),
      Function(kGetRagdollDynamicCollisionGroup, kIndexLocals, kPrivate),
      Function(kGetActiveCollisionGroupCount, kCountLocals, kPrivate),
      Function(Functions::kGetActiveCollisionGroups, kListLocals, kPrivate),
      On<&R::OnGetActiveCollisionGroupsPowersOfTwo>(kGetActiveCollisionGroupsPowersOfTwo),
      On<&R::OnPhysicsSimulateDone>(kPhysicsSimulateDone),
      StateBlock<StateMain>("StateMain", kPrivate),
      On<&StateMain::OnSimulated>(kSimulated),
      On<&R::OnGameEvent>(kGameEvent),
      On<&R::OnSetupCollisionGroups>(kSetupCollisionGroups),
      On<&R::OnSceneShutdown>(kSceneShutdown),
      On<&R::OnSceneStartup>(kSceneStartup),
      On<&R::OnInitializeLocal>(kInitializeLocalMessage),
      On<&R::OnInitializeExternal>(kInitializeExternalMessage),
      On<&R::OnDeinitialize>(kDeinitializeMessage),
  });
}
